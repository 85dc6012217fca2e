// Copying files and folder trees through a large buffer, with progress,
// overwrite questions, filtering, attributes and file times; a counting mode
// that only adds up sizes; and the time texts of the editor's time displays.
//
// Links: a folder walk copies no link (neither a linked file nor a linked
// folder is followed), so nothing from outside the source tree is read, also
// when an entry is swapped for a link while the walk runs (the walk goes by
// descriptors); a target that is a link is replaced by the copied file,
// never written through. A target inside the source tree is refused.
// Names that are not UTF-8 are copied under their own bytes.
//
// Threads: one copier on one thread at a time; its handlers are called on
// the copying thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "os/folder_listing.h"

namespace platform {
struct TFileFacts;
}

namespace os {

using core::UString;

// Result codes of TFileCopier::CopyFile.
enum TCopyResult : int32_t {
  crCopied = 0,       // copied, or counted in CountOnly mode
  crSkipped = 1,      // the overwrite handler refused, or the progress handler cancelled
  crSourceError = 2,  // missing, a folder, or cannot be opened or measured
  crTargetError = 3,  // a folder, exists and may not be overwritten, read-only for good, or cannot be created
  crReadError = 4,    // nothing read before the end, or an error
  crWriteError = 5,   // a short write or an error
};

class TFileCopier : public core::TRefObject {
 public:
  using TOverwriteEvent =
      std::function<bool(TFileCopier* Sender, const UString& Source, const UString& Target)>;
  using TProgressEvent = std::function<void(TFileCopier* Sender, const UString& Source, const UString& Target,
                                            int64_t Done, int64_t Total, bool& Cancel)>;
  using TFilterEvent = std::function<bool(TFileCopier* Sender, const UString& Folder, TFileInfo* Entry)>;

  static constexpr int32_t kMinBuffer = 16384;
  static constexpr int32_t kMaxBuffer = 16777216;

  std::vector<uint8_t> Buffer;  // sized at the first copy
  int32_t BufferSize = 65536;   // bytes; clamped to kMinBuffer .. kMaxBuffer when used
  bool CopyAttributes = true;   // the read-only flag
  bool CopyTimes = true;        // access and write times (creation time where the system keeps one)
  bool Overwrite = false;
  bool CountOnly = false;  // nothing is copied or created; sizes go to TotalBytes
  int32_t FilesCopied = 0;
  int64_t TotalBytes = 0;       // bytes copied (or counted)
  TOverwriteEvent OnOverwrite;  // true: overwrite the existing target
  TProgressEvent OnProgress;    // Cancel: stop this file (result crSkipped)
  TFilterEvent OnFilter;        // true: copy the entry; none: every entry

  // Copies Source's contents into Target (made with its parents). Resets the
  // counters. False when Target cannot be made, lies inside Source, or any
  // entry failed (the others are copied all the same). A missing or
  // unreadable Source raises the listing's folder error.
  bool CopyFolder(const UString& Source, const UString& Target);

  // Source and Target end with a separator; the entries read are added to
  // List and taken out again (freed) at the end.
  virtual bool CopyFolderContents(const UString& Source, const UString& Target, core::TList* List);
  // One file; a TCopyResult. The copy is written to a temporary file beside
  // Target and renamed over it when complete: a failed or cancelled copy (or
  // one killed midway) leaves Target as it was, and the next copy onto Target
  // removes what a killed one left.
  virtual int32_t CopyFile(const UString& Source, const UString& Target);

 protected:
  void Dispose() override;

 private:
  // Copies the contents of the open folder Dir; NativeTarget is Target as
  // the file system names it (the entries' own bytes appended).
  bool CopyTreeAt(int Dir, const UString& Source, const UString& Target, const std::string& NativeTarget,
                  core::TList* List);
  // One file from the open SourceFd to target (native); Source and Target
  // are the names the handlers are given.
  int32_t CopyOpenFile(int SourceFd, const std::string& target, const UString& Source, const UString& Target);
  int32_t CopyData(int SourceFd, int TargetFd, int64_t Size, const UString& Source, const UString& Target);
  void CarryOver(const std::string& Target, const platform::TFileFacts& From, bool IsFolder);
  core::TList* Entries_ = nullptr;  // owned, made on first use
};

// A copier with these options; its CopyFile result.
int32_t CopyOneFile(const UString& Source, const UString& Target, bool CopyAttributes, bool CopyTimes,
                    bool Overwrite);
// A copier with these options; its CopyFolder result.
bool CopyFolderTree(const UString& Source, const UString& Target, bool CopyAttributes, bool CopyTimes,
                    bool Overwrite);
// The creation, access and write times of a file (local time).
bool GetFileTimes(const UString& FileName, core::TSystemTime& Created, core::TSystemTime& Accessed,
                  core::TSystemTime& Written);

// "1.5", "1:01.23", "1:02:05.1": seconds with Decimals (0..3) digits of
// fraction, at least MinDecimals kept, trailing zeros dropped beyond them;
// minutes (and hours) in front when asked for and reached.
UString FormatMsTime(int64_t Milliseconds, int32_t Decimals, int32_t MinDecimals, bool WithMinutes,
                     bool WithHours);
// "1:02:05" from one hour on, else "01:05"; "-" in front of negative values.
UString FormatDurationMs(int64_t Milliseconds);
// N with a leading "0" below 10.
UString TwoDigits(int64_t N);

}  // namespace os
