// TConvertMonitor: follows the outside converter's "converted.log" and
// answers whether a converted copy of a video exists.
//
// The log holds lines (ended by CR, LF or both) of the source path (UTF-8),
// a comma, the converted path, and optionally more fields after a further
// comma. One worker reads the log every 50 ms, holding the monitor's lock
// while it indexes (not while it waits for the log to open); the lines present when it started are indexed silently,
// every later one posts event 1 (a TConvertFileInfo) to the GUI thread.
// Event 0 (no object) is sent when the monitor goes. A log that cannot be
// opened within 5 s or that becomes shorter stops the worker for good;
// FindConverted then answers from what was indexed. So does a log that
// grows beyond kMaxConvertLogBytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/app_postman.h"
#include "core/monitors.h"
#include "core/types.h"
#include "os/events.h"
#include "publish/video_dialogs/convert_log_index.h"

namespace publish {

using core::UString;

// The parameter of event 1.
class TConvertFileInfo : public core::TRefObject {
 public:
  UString Source;
  UString Converted;
};

class TConvertMonitor : public core::TActiveMonitor {
 public:
  enum : int32_t { evDestroyed = 0, evConverted = 1 };

  // Follows LogPath; the worker starts with Start.
  explicit TConvertMonitor(const UString& LogPath);
  bool Start();

  // Converted is the last path the log gave for Source (compared without
  // case); true when that file exists and is not hidden. A source the log
  // does not name answers false and leaves Converted as it was; so does any
  // failure. Any thread but the worker.
  bool FindConverted(const UString& Source, UString& Converted);
  // Asks the worker to stop and waits until its thread has ended (it then
  // holds no reference: the caller's release disposes the monitor).
  void StopAndWait();

  // Subscribers hear events 0 and 1 on the GUI thread (owned by the monitor).
  os::TEvents* Events() const { return Events_.Get(); }
  bool Failed() const { return Failed_.load(); }
  bool Finished() const { return Finished_.load(); }

 protected:
  void Dispose() override;

 private:
  void Execute();
  // One read of the log; false when the worker must end.
  bool Pass(int32_t N);
  void DeliverEvent(int32_t Id, core::TRefObject* Data);

  core::TRef<os::TEvents> Events_;
  core::TRef<core::TAppPostBox> PostBox_;
  UString LogPath_;
  std::string Text_;  // the log read so far; only grows, only on the worker
  std::string Tail_;  // worker only: the bytes one pass read
  TConvertLogIndex Index_;  // source key to the 1-based start of its converted path
  std::string Key_;          // worker only: the key of the line being indexed
  std::string LookupKey_;    // under the lock: the key a lookup asks for
  std::atomic<bool> Failed_{false};
  std::atomic<bool> Finished_{false};
};

// Monitor's lookup (FindConverted); false for a nil monitor.
bool FindConvertedFile(TConvertMonitor* Monitor, const UString& SourceFile, UString& ConvertedFile);

// The process's monitor on the converter's log, made and started on the
// first call. It is stopped and released by StopConvertMonitor when the
// application's message loop ends (its event 0), or else when the process
// exits, before anything it uses is torn down. GUI thread.
TConvertMonitor* GetConvertMonitor();
// Stops, waits for and releases the process's monitor when there is one.
void StopConvertMonitor();

// The most of a log that is read (bytes); a longer one is refused whole, so
// that a hostile or runaway file never costs more memory than this, and
// every position in it fits an int32_t.
constexpr int64_t kMaxConvertLogBytes = int64_t(128) << 20;
// Reads what Path holds beyond Text into Text: 0 read (also when nothing was
// new), 1 no such file, 2 not opened within TimeoutMs, 3 shorter than Text,
// 4 longer than kMaxConvertLogBytes (Text is left as it was).
int32_t ReadFileTail(const UString& Path, uint32_t TimeoutMs, std::string& Text);
// The same for a caller that holds Known bytes elsewhere: Tail gets only the
// new bytes (cleared first).
int32_t ReadFileTailFrom(const UString& Path, uint32_t TimeoutMs, int64_t Known, std::string& Tail);
// The next line of Text from Start (1-based; CR and LF skipped first): its
// start and length; false at the end.
bool NextLogLine(const std::string& Text, int32_t& Start, int32_t& Length);
// The converted name of a log entry that begins at Position (1-based) of
// Text: up to the first CR, LF or "," after it, or to the end of the text.
// False, Name unchanged, for a position outside the text or an empty or
// undecodable name.
bool ConvertedNameAt(const std::string& Text, int32_t Position, UString& Name);
// True when Path's attributes can be read and include the hidden bit (on
// this system: a name starting with a dot).
bool IsHiddenFile(const UString& Path);

}  // namespace publish
