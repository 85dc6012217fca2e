/*
 * Builds log lines and hands them to one process-wide log held in an atomic pointer. The typed
 * helpers turn their values into text and call the virtual Add, which puts the prefix, thread id
 * and time in front and passes the line to OnOutput. By default that reaches the virtual
 * WriteLine, where a subclass decides the destination. Missing-file reports are first checked for
 * repeats under a mutex, then go to the log and to an optional reporter.
 */
#include "core/log.h"

#include <charconv>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/debug_output.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "platform/kernel/system_info.h"

namespace core {
namespace {

std::atomic<uint64_t> g_LogStartTicks{GetCurrentTicks()};

// The installed log. Atomic, because the first GetLog may come from two
// threads at once: one of them installs the default log, the other frees its own.
struct TInstalledLog {
  std::atomic<TLog*> Log{nullptr};
  ~TInstalledLog() { core::Free(Log.exchange(nullptr)); }
};

// Built on first use, so logging works from another unit's static start-up; its destructor frees
// the log at exit.
TInstalledLog& Installed() {
  static TInstalledLog installed;
  return installed;
}

template <class T, class F>
UString JoinValues(const std::vector<T>& Values, F Format) {
  UString text;
  for (size_t i = 0; i < Values.size(); ++i) {
    if (i) text += u", ";
    text += Format(Values[i]);
  }
  return text;
}

}  // namespace

// Widens byte by byte, so it suits ASCII only; StopTimer sends timer names through UTF8ToUTF16
// instead.
UString AsciiToUString(const std::string& Text) { return UString(Text.begin(), Text.end()); }

UString IntToUString(int64_t Value) { return AsciiToUString(std::to_string(Value)); }

UString FloatToLogText(double Value) {
  // "." whatever the locale: log lines are compared and parsed as text.
  char buffer[512];
  // The largest double needs 309 digits, a sign, a point and 16 decimals, 327 characters in all,
  // so the buffer is always long enough.
  std::string text(buffer,
                   std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, 16).ptr);
  // 1.5 arrives as 1.5000000000000000 and leaves as 1.5; 2 loses its zeros and then the point.
  // Infinities and NaN have no point and pass unchanged.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // Negative zero, and negative values too small for 16 decimals, end up as "-0" after the
  // trimming.
  if (text == "-0") text = "0";
  return AsciiToUString(text);
}

TLog::TLog() {
  // The lambda holds this object's address, so a copy of OnOutput must not be called after the log
  // is freed.
  OnOutput = [this](const UString& Line) { WriteLine(Line); };
}

void TLog::WriteLine(const UString&) {}

void TLog::Add(const UString& Message) {
  // With an empty Prefix and both flags set, thread 0x1A2B at 1500 ms turns "ready" into "#1A2B
  // [1500] ready".
  UString line = Prefix;
  if (ShowThreadId) {
    char id[16];
    std::snprintf(id, sizeof id, "#%04X ", platform::CurrentThreadId());
    line += AsciiToUString(id);
  }
  if (ShowTime) {
    line += u'[';
    line += IntToUString(int64_t(GetCurrentTicks() - g_LogStartTicks.load(std::memory_order_relaxed)));
    line += u"] ";
  }
  line += Message;
  // An emptied OnOutput drops the line; calling an empty std::function would throw.
  if (OnOutput) OnOutput(line);
}

void TLog::AddInt(const UString& P, int64_t Value, const UString& S) { Add(P + IntToUString(Value) + S); }
void TLog::AddFloat(const UString& P, double Value, const UString& S) { Add(P + FloatToLogText(Value) + S); }
void TLog::AddFloats(const UString& P, const std::vector<double>& Values, const UString& S) {
  Add(P + JoinValues(Values, FloatToLogText) + S);
}
void TLog::AddInts(const UString& P, const std::vector<int64_t>& Values, const UString& S) {
  Add(P + JoinValues(Values, IntToUString) + S);
}
void TLog::AddBool(const UString& P, bool Value, const UString& S) {
  Add(P + (Value ? u"True" : u"False") + S);
}
void TLog::AddPoint(const UString& P, const TPoint& Point, const UString& S) {
  AddInts(P, {Point.X, Point.Y}, S);
}
void TLog::AddRect(const UString& P, const TRect& R, const UString& S) {
  AddInts(P, {R.Left, R.Top, R.Right, R.Bottom}, S);
}
void TLog::GetTime(uint32_t& Start) { Start = uint32_t(GetCurrentTicks()); }
void TLog::AddTime(const UString& P, uint32_t Start, const UString& S) {
  AddInt(P, int64_t(GetCurrentTicks() - Start), S);
}
// Starting a name again overwrites its earlier start time.
void TLog::StartTimer(const std::string& Name) { Timers[Name] = int32_t(uint32_t(GetCurrentTicks())); }
// The entry stays in Timers, so one timer can be read several times, each time measured from the
// same start.
void TLog::StopTimer(const std::string& Name, const UString& P, const UString& S) {
  const auto timer = Timers.find(Name);
  // The stored start is the low 32 bits of the clock: the difference is taken
  // modulo 2^32, which stays right across the 32-bit sign change (24.8 days of
  // uptime) and the wrap, where a signed difference overflowed.
  const int64_t elapsed =
      timer == Timers.end() ? 0 : int64_t(uint32_t(GetCurrentTicks()) - uint32_t(timer->second));
  if (P.empty() && S.empty())
    AddInt(UTF8ToUTF16(Name) + u": ", elapsed, u" ms.");
  else
    AddInt(P, elapsed, S);
}

void TDumpLog::WriteLine(const UString&) {}
// Skips the prefix, id and time work. The typed helpers are not virtual and still convert their
// values before they get here.
void TDumpLog::Add(const UString&) {}

void TDebugLog::WriteLine(const UString& Line) { DebugOutput(Line); }

TLog* GetLog() {
  std::atomic<TLog*>& installed = Installed().Log;
  TLog* log = installed.load(std::memory_order_acquire);
  if (log) return log;
  TLog* made = Create<TDumpLog>();
  // On failure the exchange writes the winner's pointer into log, which is what the last line
  // returns.
  if (installed.compare_exchange_strong(log, made, std::memory_order_acq_rel)) return made;
  // Another thread installed one first: its log is the one.
  made->Free();
  return log;
}

void SetLog(TLog* NewLog) {
  std::atomic<TLog*>& installed = Installed().Log;
  // Without this return the exchange would give back the same log and release a reference to it
  // while it stays installed.
  if (NewLog && NewLog == installed.load(std::memory_order_acquire)) return;
  core::Free(installed.exchange(NewLog ? NewLog : Create<TDumpLog>(), std::memory_order_acq_rel));
}

void FinalizeLog() { core::Free(Installed().Log.exchange(nullptr, std::memory_order_acq_rel)); }

uint64_t LogStartTicks() { return g_LogStartTicks.load(std::memory_order_relaxed); }

void SetLogStartTicks(uint64_t Ticks) { g_LogStartTicks.store(Ticks, std::memory_order_relaxed); }

namespace {
// Lock guards both Told and Reporter. Told keeps each distinct line until the process ends.
struct TMissingFiles {
  std::mutex Lock;
  std::set<UString> Told;
  std::function<void(const UString&)> Reporter;
};
// Never destroyed: a picture may be asked for while statics go.
TMissingFiles& MissingFiles() {
  static TMissingFiles* files = new TMissingFiles;
  return *files;
}
}  // namespace

void ReportMissingFile(const UString& What, const UString& File) {
  const UString line = What + u": " + File;
  std::function<void(const UString&)> reporter;
  {
    TMissingFiles& files = MissingFiles();
    std::lock_guard<std::mutex> guard(files.Lock);
    // The line is recorded before it is logged, so of two threads with the same file just one goes
    // on. A line told before a reporter was installed is not repeated to it.
    if (!files.Told.insert(line).second) return;
    // Copied so that it runs after the lock is released: a reporter that calls back into these
    // functions would otherwise deadlock on the mutex.
    reporter = files.Reporter;
  }
  GetLog()->Add(line);
  if (reporter) reporter(line);
}

void SetMissingFileReporter(std::function<void(const UString& Line)> Reporter) {
  TMissingFiles& files = MissingFiles();
  // A report that has already copied the old reporter may still call it after this returns.
  std::lock_guard<std::mutex> guard(files.Lock);
  files.Reporter = std::move(Reporter);
}

}  // namespace core
