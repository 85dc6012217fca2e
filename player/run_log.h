// The player's run log: where the process-wide log (core/log.h) writes.
//
// By default the installed log drops everything. The switch "-log" installs
// a TStdLog (standard error), "-filelog" a TFileLog on the file named like
// the program with the extension ".log", started anew each run; the file log
// wins when both are given. LogStart and LogStop frame a run with lines that
// tell several runs in one file apart.
//
// Log file: UTF-8, a new or empty file begins with EF BB BF, every line ends
// with CR LF. Text that is not valid UTF-16 (a lone surrogate) is written as
// U+FFFD, so the file always holds valid UTF-8.
//
// Threads: TExclLog and its descendants take lines from any thread; a line is
// formatted and written under one lock, so lines never mix. SetStream and
// Flush may run on any thread too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/date_time.h"
#include "core/log.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/threads.h"
#include "core/types.h"

namespace os {
class TCommandsStorage;
}

namespace player {

using core::UString;

// Every line to standard error, one write per line (UTF-8, LF).
class TStdLog : public core::TLog {
 public:
  void WriteLine(const UString& Line) override;
};

// A log that formats and writes each message while it holds its lock.
class TExclLog : public core::TLog {
 public:
  TExclLog();
  void Add(const UString& Message) override;

 protected:
  void Dispose() override;
  core::TCriticalSection* Lock_ = nullptr;
};

// Lines go to a stream as UTF-8 with CR LF; the byte-order mark first when
// the stream is empty. Lines are gathered in a buffer that is written to
// the stream when it passes BufferLimit bytes, on Flush, SetStream and when
// the log is freed, and at the latest about FlushInterval ms after a line
// came: a writer thread of the log's own, started with the first line that
// waits, writes what waits then (it sleeps while nothing waits). A run
// killed or hung later keeps its lines.
// At process end (before the statics go) the process-wide log is written
// out and kept, not freed: threads still running may log until the end.
class TStreamLog : public TExclLog {
 public:
  static constexpr size_t BufferLimit = 32 * 1024;
  static constexpr uint32_t FlushInterval = 50;

  // Replaces the stream (nil: none; lines are then dropped); the old one is
  // flushed first and released when it was owned. Owns: the log takes the
  // caller's reference; otherwise Stream is borrowed.
  TStreamLog();

  void SetStream(core::TStream* Stream, bool Owns);
  core::TStream* Stream() const { return Stream_; }
  // Writes what is buffered.
  void Flush();
  void WriteLine(const UString& Line) override;
  // A line without prefixes, to the log's own output, is converted to UTF-8
  // before the lock is taken and only added to the buffer under it: the
  // threads do not wait for each other's conversions, and lines still never
  // mix. Any other message goes the locked way of TExclLog.
  void Add(const UString& Message) override;

 protected:
  void Dispose() override;

 private:
  struct TOwnOutput {
    TStreamLog* Log;
    void operator()(const UString& Line) const { Log->WriteLine(Line); }
  };
  // Under the lock: Bytes (UTF-8 with CR LF) into the buffer, written out
  // when due.
  void AppendLocked(const std::string& Bytes);
  void FlushLocked();
  // Wakes the writer thread when a line starts to wait; under the lock.
  void WakeWriterLocked();
  void WriterLoop();
  void StopWriter();
  core::TStream* Stream_ = nullptr;
  bool Owns_ = false;
  // The writer thread, made by process WriterPid_ (a forked child does not
  // own it), and its wake-up, under WriterMutex_.
  std::thread* Writer_ = nullptr;
  int WriterPid_ = 0;
  std::mutex WriterMutex_;
  std::condition_variable WriterWake_;
  bool WriterDue_ = false, WriterStop_ = false;

 protected:
  // The stream is a stand-in whose bytes go nowhere: it is emptied after
  // each write (set by TFileLog; SetStream clears it).
  bool DiscardWritten_ = false;

 private:
  // The stream size seen empty and nothing written yet: the mark goes first.
  std::string Buffer_;
  uint32_t LastFlush_ = 0;
};

// A stream log on a file.
class TFileLog : public TStreamLog {
 public:
  // FileName empty: the program's full path with the extension ".log".
  // Append keeps what the file holds and writes after it; otherwise the file
  // starts empty. A file that cannot be opened leaves a memory stream in its
  // place that keeps nothing, so logging goes on (and goes nowhere).
  TFileLog(const UString& FileName, bool Append);
  const UString& FileName() const { return FileName_; }

 private:
  UString FileName_;
};

// Opens FileName for reading and writing, others may read it. Append: an
// existing file is kept (a missing one made) and the position is its end;
// otherwise the file is made empty. The file is proved writable by writing
// one byte at the position and setting position and size back. Nil when it
// cannot be opened or written.
core::TRef<core::TStream> OpenLogFile(const UString& FileName, bool Append);

// The frame lines of a run, written without the thread-id and time prefixes
// (the log's flags are restored afterwards).
void LogStart(core::TLog* Log);
void LogStop(core::TLog* Log);

// The process's start (local time, taken when the unit starts) and the tick
// the work time counts from.
const core::TSystemTime& ProcessStartTime();
uint64_t ProcessStartTicks();

// Installs the log the switches ask for ("filelog" before "log") and writes
// LogStart to whatever log is then installed. Commands nil: the process's.
void ApplyLogSwitches(os::TCommandsStorage* Commands = nullptr);

// UTF-8 of Text appended to Out, a lone surrogate as U+FFFD.
void AppendUtf8(std::string& Out, std::u16string_view Text);

}  // namespace player
