#include <gtest/gtest.h>

#include <cstdlib>

#include "core/linked_units.h"
#include "core/ref_object.h"
#include "tests/support/hang_report.h"

// The leak checker's suppressions for every test program, in this one place
// (a library must not define the hook: a second definition breaks the link,
// and the suppression would hide leaks in every program that links it).
// Only libraries of the system are named, so our own leaks and races stay
// visible; only the sanitizer runtimes call these hooks.
// - fontconfig loses a few hundred bytes while it parses its configuration
//   files, once per process.
// - SDL's video start connects to the session bus once per process and keeps
//   that connection until SDL_Quit, which would also end the audio that other
//   parts of a program may run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

// The leak checker must not follow its own record of the thread blocks that
// loaded libraries (Mesa's code generator) get on first use: to find a block's
// extent it reads a header in front of every block that starts 16 bytes into a
// page, a header this C library does not write. The block is then an ordinary
// heap allocation of a few dozen bytes, and one of them lands there whenever
// the heap happens to place it so (any change in the number of small
// allocations made before moves it), so the final pass scanned a made-up range
// and crashed at exit in a run out of two. Without that record the blocks are
// still found: they are heap allocations that the thread's block table points
// to, so what they point to stays reachable. LSAN_OPTIONS still overrides it.
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }

// Mesa's software rasteriser runs its own worker threads and fences, built
// without ThreadSanitizer: their synchronisation is invisible to it. Only
// reports whose racing access lies inside the driver are dropped.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }

int main(int argc, char** argv) {
  // Leaks in tests are the sanitizer's to report; the report file and its
  // viewer stay out of test runs (tests that check the report write it themselves).
  core::LeakReportOff = true;
  core::KeepInstanceChain = true;  // tests count live objects
  core::SetLeakReportViewer({});
  // Mesa's shader disk cache writes from a thread of its own that may still be
  // finishing at exit, under the leak checker's final pass; it would also fill
  // the user's home folder from test runs. Tests compile their shaders afresh.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  // The units of the libraries this program links, as a program of ours
  // starts them.
  core::StartLinkedUnits();
  testing::InitGoogleTest(&argc, argv);
  testing_support::StartHangReport();
  return RUN_ALL_TESTS();
}
