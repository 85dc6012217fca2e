// The process-wide log.
//
// Callers format diagnostic lines through GetLog(); where the lines go is
// decided by whoever installs the log with SetLog. The log installed at start
// is a TDumpLog, which drops everything without formatting it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"

namespace core {

class TLog : public TRefObject {
 public:
  using TOutput = std::function<void(const UString& Line)>;

  TLog();

  // Receives every finished line (no line terminator); by default WriteLine.
  TOutput OnOutput;
  // Put in front of every line.
  UString Prefix;
  // Named start times (ms of GetCurrentTicks) for StartTimer/StopTimer.
  std::map<std::string, int32_t> Timers;
  // "#<thread id, upper-case hex, 4+ digits> " in front of each line.
  bool ShowThreadId = false;
  // "[<ms since the log unit started>] " in front of each line.
  bool ShowTime = false;

  // The default output: does nothing here.
  virtual void WriteLine(const UString& Line);
  // Builds one line from Message and passes it to OnOutput. Any thread.
  virtual void Add(const UString& Message);

  void AddInt(const UString& Prefix, int64_t Value, const UString& Suffix = {});
  void AddFloat(const UString& Prefix, double Value, const UString& Suffix = {});
  void AddFloats(const UString& Prefix, const std::vector<double>& Values, const UString& Suffix = {});
  void AddInts(const UString& Prefix, const std::vector<int64_t>& Values, const UString& Suffix = {});
  void AddBool(const UString& Prefix, bool Value, const UString& Suffix = {});
  void AddPoint(const UString& Prefix, const TPoint& Point, const UString& Suffix = {});
  void AddRect(const UString& Prefix, const TRect& Rect, const UString& Suffix = {});
  // Stores the low 32 bits of GetCurrentTicks in Start.
  void GetTime(uint32_t& Start);
  // Prefix, the ms since Start, Suffix.
  void AddTime(const UString& Prefix, uint32_t Start, const UString& Suffix = {});
  // Named timers; one thread at a time.
  void StartTimer(const std::string& Name);
  // Prefix, the ms since StartTimer(Name) (0 for a name never started), Suffix;
  // with both empty: "<Name>: " and " ms.".
  void StopTimer(const std::string& Name, const UString& Prefix = {}, const UString& Suffix = {});
};

// Drops every message without formatting it.
class TDumpLog : public TLog {
 public:
  void WriteLine(const UString& Line) override;
  void Add(const UString& Message) override;
};

// A log whose lines go to the debug output (core/debug_output.h).
class TDebugLog : public TLog {
 public:
  void WriteLine(const UString& Line) override;
};

// The installed log; never null while the process runs. Borrowed.
TLog* GetLog();
// Installs a log and takes its reference: the same object again does nothing;
// another frees the previous log; null installs a new TDumpLog. Call during
// start-up, before other threads log.
void SetLog(TLog* NewLog);
// Frees the installed log and leaves none, as at process end; the next GetLog
// installs a fresh TDumpLog.
void FinalizeLog();
// The clock value (ms of GetCurrentTicks) the time stamps count from: the log
// unit's start. Tests that replace the clock set it on the clock they installed.
uint64_t LogStartTicks();
void SetLogStartTicks(uint64_t Ticks);

// A file of the user's project that is missing or cannot be read (the show
// goes on with a placeholder or silence): "<What>: <File>" goes to the log
// and, when installed, to the reporter, once per What and File in the
// process however often the file is asked for again. Any thread.
void ReportMissingFile(const UString& What, const UString& File);
// The reporter of such lines (e.g. standard error of a process that a person
// or a script started); empty removes it. Call during start-up.
void SetMissingFileReporter(std::function<void(const UString& Line)> Reporter);

// Formatting helpers the log uses, shared with other diagnostics.
UString IntToUString(int64_t Value);
// Fixed notation with 16 decimals, trailing zeros (and a bare point) removed.
UString FloatToLogText(double Value);
UString AsciiToUString(const std::string& Text);

}  // namespace core
