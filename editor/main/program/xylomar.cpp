// The program Xylomar: the process-mode dispatch (see editor/main/process_modes.h).
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "editor/main/process_modes.h"

int main(int argc, char** argv) {
  // The process-wide registrations of the libraries live to the end: no leak report.
  core::LeakReportOff = true;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return editor::RunProgram(args);
}
