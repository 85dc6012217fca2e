#include <gtest/gtest.h>

#include "core/ref_object.h"

// The leak checker's suppressions for every test program, in this one place
// (a library must not define the hook: a second definition breaks the link,
// and the suppression would hide leaks in every program that links it).
// fontconfig loses a few hundred bytes while it parses its configuration
// files, once per process; nothing else is suppressed, so our own leaks stay
// visible. Only the sanitizer runtime calls this hook.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  // Leaks in tests are the sanitizer's to report; the report file and its
  // viewer stay out of test runs (tests that check the report write it themselves).
  core::LeakReportOff = true;
  core::KeepInstanceChain = true;  // tests count live objects
  core::SetLeakReportViewer({});
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
