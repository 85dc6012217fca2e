// A test entry that nears the time limit ctest kills it at prints the stacks
// of all its threads first, so a hang seen once on a loaded machine can be read
// afterwards instead of showing only "Timeout".
//
// ctest entries carry their limit in XYL_ENTRY_TIMEOUT (seconds,
// cmake/XylListCases.cmake). At the limit less a tenth of it (at least 10 s
// before, never before 1 s) a one-shot timer signal starts gdb on this
// process; its output goes to standard error. No thread is started. Without
// the variable (or with one that is not a number of seconds), or without
// gdb, nothing happens.
#pragma once

namespace testing_support {

// Call once, from main, before any test runs. Threads: any.
void StartHangReport();

// The largest limit taken (a week); larger ones are junk like any other.
inline constexpr int kMaxHangReportLimitSeconds = 7 * 24 * 3600;

// The limit XYL_ENTRY_TIMEOUT's text Text gives: a whole number of seconds in
// decimal digits and nothing else, up to kMaxHangReportLimitSeconds; 0 (no
// report) for nil, empty, signed, out of range or otherwise junk text.
int HangReportLimitSeconds(const char* Text);

// The seconds after the start at which the stacks are printed, for a limit of
// LimitSeconds; 0 for no report (LimitSeconds < 1).
int HangReportDelaySeconds(int LimitSeconds);

}  // namespace testing_support
