#include "player/run_log.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "core/date_time.h"
#include "core/ticks.h"
#include "os/command_line.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/file_utils.h"
#include "os/path_strings.h"
#include "player/started_show.h"
#include "platform/kernel/file_io.h"

namespace player {
namespace {

struct TStart {
  core::TSystemTime Time;
  uint64_t Ticks = 0;
  TStart() {
    core::GetSystemLocalTime(Time);
    Ticks = core::GetCurrentTicks();
  }
};

TStart& Start() {
  static TStart start;
  return start;
}
// Taken when the unit starts, before the main program runs.
[[maybe_unused]] const TStart& g_StartAtLoad = Start();

constexpr char kMark[] = "\xEF\xBB\xBF";

UString DateTimeText(const core::TSystemTime& Time) {
  return core::FormatDate(Time, u"DD.MM.YYYY") + u' ' +
         core::FormatTime(Time, core::ftHours | core::ftMinutes | core::ftSeconds | core::ftMilliseconds);
}

// Runs Body with the log's prefixes off, restoring them also when it raises.
template <class F>
void WithoutPrefixes(core::TLog* Log, F Body) {
  struct TRestore {
    core::TLog* Log;
    bool ThreadId, Time;
    ~TRestore() {
      Log->ShowThreadId = ThreadId;
      Log->ShowTime = Time;
    }
  } restore{Log, Log->ShowThreadId, Log->ShowTime};
  Log->ShowThreadId = false;
  Log->ShowTime = false;
  Body();
}

// The log installed when the program ends, kept from then on: other threads
// (the engine's, the loader's) may still log while the statics go, and the
// installed log would otherwise be freed under them. A global, so that it
// stays reachable to the leak checker; `used`, or an optimising compiler drops
// it (nothing reads it) and the log counts as leaked.
[[gnu::used]] core::TLog* g_KeptAtExit = nullptr;

void KeepInstalledLogAtExit() {
  core::TLog* log = core::GetLog();
  core::AddRef(log);
  g_KeptAtExit = log;
  // Dropped after the statics, before the leak report.
  core::ReleaseAtProcessEnd([log] { core::Free(log); });
  if (auto* stream = dynamic_cast<TStreamLog*>(log)) stream->Flush();
}

// Registered after the installed log's holder exists (GetLog makes it), so
// that it runs before that holder frees the log.
void KeepLogAtExit() {
  static const bool registered = [] {
    core::GetLog();
    return std::atexit(&KeepInstalledLogAtExit) == 0;
  }();
  (void)registered;
}

}  // namespace

void AppendUtf8(std::string& Out, std::u16string_view Text) {
  const size_t n = Text.size();
  const size_t start = Out.size();
  Out.resize(start + n * 3);  // the most a UTF-16 unit takes
  char* const base = Out.data();
  char* p = base + start;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = Text[i];
    if (c < 0x80) {
      *p++ = char(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
      ++i;  // two units, four bytes: within the room of two
      *p++ = char(0xF0 | c >> 18);
      *p++ = char(0x80 | (c >> 12 & 0x3F));
      *p++ = char(0x80 | (c >> 6 & 0x3F));
      *p++ = char(0x80 | (c & 0x3F));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate
    if (c < 0x800) {
      *p++ = char(0xC0 | c >> 6);
      *p++ = char(0x80 | (c & 0x3F));
    } else {
      *p++ = char(0xE0 | c >> 12);
      *p++ = char(0x80 | (c >> 6 & 0x3F));
      *p++ = char(0x80 | (c & 0x3F));
    }
  }
  Out.resize(size_t(p - base));
}

const core::TSystemTime& ProcessStartTime() { return Start().Time; }
uint64_t ProcessStartTicks() { return Start().Ticks; }

// --- TStdLog -----------------------------------------------------------------

void TStdLog::WriteLine(const UString& Line) {
  std::string text;
  text.reserve(Line.size() + 1);
  AppendUtf8(text, Line);
  text += '\n';
  // One write: lines of several threads do not interleave within a line.
  platform::WriteFull(STDERR_FILENO, text.data(), text.size());
}

// --- TExclLog ----------------------------------------------------------------

TExclLog::TExclLog() : Lock_(core::Create<core::TCriticalSection>()) {}

void TExclLog::Add(const UString& Message) {
  Lock_->Enter();
  try {
    // Without prefixes the message is the line: no copy of it is made.
    if (Prefix.empty() && !ShowThreadId && !ShowTime && OnOutput)
      OnOutput(Message);
    else
      core::TLog::Add(Message);
  } catch (...) {
    Lock_->Leave();
    throw;
  }
  Lock_->Leave();
}

void TExclLog::Dispose() {
  core::FreeAndNilObj(Lock_);
  core::TLog::Dispose();
}

// --- TStreamLog --------------------------------------------------------------

void TStreamLog::SetStream(core::TStream* Stream, bool Owns) {
  Lock_->Enter();
  FlushLocked();
  core::TStream* old = Stream_;
  const bool ownedOld = Owns_;
  Stream_ = Stream;
  Owns_ = Stream && Owns;
  DiscardWritten_ = false;
  Lock_->Leave();
  if (old && old != Stream && ownedOld) old->Free();
}

void TStreamLog::Flush() {
  Lock_->Enter();
  FlushLocked();
  Lock_->Leave();
}

void TStreamLog::FlushLocked() {
  if (Buffer_.empty()) return;
  LastFlush_ = core::TimeGetTime();
  if (Stream_) {
    try {
      // The mark when the stream is still empty (so also after someone else
      // emptied the file).
      if (Stream_->GetSize() == 0) Stream_->WriteData(kMark, 3);
      Stream_->WriteData(Buffer_.data(), int32_t(Buffer_.size()));
      if (DiscardWritten_) Stream_->SetSize(0);
    } catch (const std::exception&) {
      // A full disk or a vanished file: the lines are lost, logging goes on.
    }
  }
  Buffer_.clear();  // keeps its memory for the next lines
}

TStreamLog::TStreamLog() {
  OnOutput = TOwnOutput{this};
  KeepLogAtExit();
}

void TStreamLog::AppendLocked(const std::string& Bytes) {
  if (!Stream_) return;
  if (Buffer_.capacity() < BufferLimit) Buffer_.reserve(BufferLimit + 4096);
  const bool waited = !Buffer_.empty();
  Buffer_ += Bytes;
  const uint32_t now = core::TimeGetTime();  // the low 32 bits of the clock
  if (Buffer_.size() >= BufferLimit || now - LastFlush_ >= FlushInterval)
    FlushLocked();
  else if (!waited)
    WakeWriterLocked();  // once per batch, not per line
}

void TStreamLog::WakeWriterLocked() {
  {
    std::lock_guard<std::mutex> guard(WriterMutex_);
    WriterDue_ = true;
    if (WriterStop_) return;
  }
  // A forked child has no writer of its own yet (the parent's thread is
  // not there): it starts one.
  if (Writer_ && WriterPid_ != int(::getpid())) Writer_ = nullptr;
  if (!Writer_) {
    try {
      Writer_ = new std::thread(&TStreamLog::WriterLoop, this);
      WriterPid_ = int(::getpid());
    } catch (const std::system_error&) {
      Writer_ = nullptr;  // no thread to be had: lines wait for the next write
    }
    return;
  }
  WriterWake_.notify_one();
}

void TStreamLog::WriterLoop() {
  std::unique_lock<std::mutex> lock(WriterMutex_);
  for (;;) {
    WriterWake_.wait(lock, [this] { return WriterDue_ || WriterStop_; });
    if (WriterStop_) return;
    // Lines that follow within the interval join the same write.
    WriterWake_.wait_for(lock, std::chrono::milliseconds(FlushInterval), [this] { return WriterStop_; });
    if (WriterStop_) return;
    WriterDue_ = false;
    lock.unlock();
    Flush();
    lock.lock();
  }
}

void TStreamLog::StopWriter() {
  if (!Writer_) return;
  {
    std::lock_guard<std::mutex> guard(WriterMutex_);
    WriterStop_ = true;
  }
  WriterWake_.notify_one();
  // In a forked child the thread is the parent's: nothing to join there.
  if (WriterPid_ == int(::getpid())) {
    if (Writer_->get_id() != std::this_thread::get_id())
      Writer_->join();
    else
      Writer_->detach();
    delete Writer_;
  }
  Writer_ = nullptr;
}

void TStreamLog::WriteLine(const UString& Line) {
  std::string bytes;
  AppendUtf8(bytes, Line);
  bytes += "\r\n";
  // Add holds the lock already; a direct call takes it here (re-entrant).
  Lock_->Enter();
  AppendLocked(bytes);
  Lock_->Leave();
}

void TStreamLog::Add(const UString& Message) {
  if (!Prefix.empty() || ShowThreadId || ShowTime || !OnOutput.target<TOwnOutput>()) {
    TExclLog::Add(Message);
    return;
  }
  thread_local std::string bytes;
  bytes.clear();
  AppendUtf8(bytes, Message);
  bytes += "\r\n";
  Lock_->Enter();
  AppendLocked(bytes);
  Lock_->Leave();
  // A very long line does not keep its memory in the thread.
  if (bytes.capacity() > 65536) std::string().swap(bytes);
}

void TStreamLog::Dispose() {
  StopWriter();
  SetStream(nullptr, false);
  TExclLog::Dispose();
}

// --- TFileLog ----------------------------------------------------------------

TFileLog::TFileLog(const UString& FileName, bool Append)
    : FileName_(FileName.empty() ? os::ChangeFileExt(ShowProgramFile(), u".log") : FileName) {
  core::TRef<core::TStream> stream = OpenLogFile(FileName_, Append);
  const bool opened = bool(stream);
  if (!opened) stream = core::New<core::TMemoryStream>();
  SetStream(stream.Detach(), true);
  DiscardWritten_ = !opened;
}

core::TRef<core::TStream> OpenLogFile(const UString& FileName, bool Append) {
  if (FileName.empty()) return {};
  try {
    auto stream =
        core::New<os::TFileStream>(FileName, os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ,
                                   Append ? os::OPEN_ALWAYS : os::CREATE_ALWAYS);
    if (Append) stream->SetPosition(stream->GetSize());
    const int64_t position = stream->GetPosition();
    const int64_t size = stream->GetSize();
    const char space = ' ';
    if (stream->WriteData(&space, 1) != 1) return {};
    stream->SetPosition(position);
    stream->SetSize(size);
    return core::TRef<core::TStream>(std::move(stream));
  } catch (const std::exception&) {
    return {};
  }
}

void LogStart(core::TLog* Log) {
  if (!Log) return;
  WithoutPrefixes(Log, [&] {
    Log->Add(u"");
    Log->Add(UString(64, u'='));
    Log->Add(u"Program : " + ShowProgramFile());
    Log->Add(u"started : " + DateTimeText(ProcessStartTime()));
    Log->Add(UString(64, u'='));
  });
}

void LogStop(core::TLog* Log) {
  if (!Log) return;
  WithoutPrefixes(Log, [&] {
    core::TSystemTime now;
    core::GetSystemLocalTime(now);
    Log->Add(u"");
    Log->Add(UString(64, u'-'));
    Log->Add(u"Program stoped : " + DateTimeText(now) + u" (work time : " +
             core::IntToUString(int64_t(core::GetCurrentTicks() - ProcessStartTicks())) + u" ms)");
    Log->Add(UString(64, u'-'));
  });
  if (auto* stream = dynamic_cast<TStreamLog*>(Log)) stream->Flush();
}

void ApplyLogSwitches(os::TCommandsStorage* Commands) {
  KeepLogAtExit();
  if (!Commands) Commands = os::Commands();
  if (Commands->FindCommand(u"filelog"))
    core::SetLog(core::Create<TFileLog>(UString(), false));
  else if (Commands->FindCommand(u"log"))
    core::SetLog(core::Create<TStdLog>());
  LogStart(core::GetLog());
}

}  // namespace player
