// A program's start-up check: run right after the program's start list, it
// names every declared hook (core/hook_registry.h) that nothing installed and
// ends the process, before any window opens or show runs. Asked for by the
// environment variable "XYL_STARTUP_CHECK" set to "1"; otherwise it does
// nothing and the program goes on.
//
// Threads: the program's main thread, while no other thread of the program
// runs work that must finish (the process ends at once, no clean-up).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace core {

// The line RunStartupCheckIfAsked writes to stdout once it has checked.
inline constexpr char kStartupCheckDone[] = "startup check done";

// Whether "XYL_STARTUP_CHECK" is "1".
bool StartupCheckAsked();

// Writes each declared hook that nothing installed, less LeftToDefault, one
// name a line to Out. True when there is none.
bool ReportUninstalledHooks(std::FILE* Out, const std::vector<std::string>& LeftToDefault);

// When StartupCheckAsked(): writes the report to stderr, kStartupCheckDone to
// stdout, and ends the process with 0 when every hook is installed (or left to default), 1 otherwise.
// LeftToDefault: the hooks the program leaves at their default on purpose,
// beside those every program leaves (test seams, slots filled where they are
// defined; listed in the .cpp).
void RunStartupCheckIfAsked(const std::vector<std::string>& LeftToDefault);

}  // namespace core
