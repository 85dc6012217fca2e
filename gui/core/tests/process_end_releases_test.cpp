// The GUI core's process-wide objects, kept through static teardown (forms
// may tick and hooks unlink while the statics go), are released at the
// process's end: a debug program's leak report does not list them.
#include <gtest/gtest.h>

#include "gui/core/draw_forms.h"
#include "gui/core/hooks.h"
#include "gui/core/screen.h"
#include "tests/support/process_end_releases.h"

namespace gui {
namespace {

TEST(ProcessEndReleasesDeathTest, TheGuiCoresProcessWideObjectsAreReleased) {
  ::test_support::ExpectReleasedAtProcessEnd({
      {"the screen", [] { GetScreen(); }, {"TScreen"}},
      {"the hook manager", [] { HookManager(); }, {"TPrivateHookManager", "TCriticalSection"}},
      {"the forms' trace log", [] { DrawFormsTraceLog(); }, {"TDumpLog"}},
  });
}

}  // namespace
}  // namespace gui
