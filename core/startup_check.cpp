#include "core/startup_check.h"

#include <cstdlib>
#include <cstring>

#include "core/hook_registry.h"

namespace core {

bool StartupCheckAsked() {
  const char* value = std::getenv("XYL_STARTUP_CHECK");
  return value && std::strcmp(value, "1") == 0;
}

bool ReportUninstalledHooks(std::FILE* Out, const std::vector<std::string>& LeftToDefault) {
  const std::vector<std::string> missing = UninstalledHooks(LeftToDefault);
  for (const std::string& name : missing) std::fprintf(Out, "%s\n", name.c_str());
  return missing.empty();
}

void RunStartupCheckIfAsked(const std::vector<std::string>& LeftToDefault) {
  if (!StartupCheckAsked()) return;
  const bool whole = ReportUninstalledHooks(stderr, LeftToDefault);
  // The mark that the check ran: a program that ended before it (no display,
  // a refused command line) must not pass for a whole one.
  std::fprintf(stdout, "%s\n", kStartupCheckDone);
  std::fflush(stdout);
  std::fflush(stderr);
  // No orderly shut-down: the check stops the start half-way, with units
  // started and nothing of the program's own end run (whose leak report
  // would name the units' registrations as leaks).
  std::_Exit(whole ? 0 : 1);
}

}  // namespace core
