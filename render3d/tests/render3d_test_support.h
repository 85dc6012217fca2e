// Helpers of the rendering tests: the engine of one test, log capture and a
// virtual X server.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/utf8.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/monitors.h"
#include "platform/window/tests/xvfb.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "tests/support/log_capture.h"

namespace render3d::testing_support {

using ::test_support::TLogCapture;

// The unit started and the engine made for one test; everything process-wide
// is put back at the end.
class TEngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDirect3DUnit();
    Engine = dynamic_cast<T3DEngine9*>(Get3DEngine());
    ASSERT_NE(Engine, nullptr);
  }
  void TearDown() override {
    Release3DEngine();
    FinalizeDirect3DUnit();
    platform::d3d9::ResetTestHooks();
    platform::SetVirtualMonitors({});
    platform::SetWorkstationLocked(false);
  }
  T3DEngine9* Engine = nullptr;
};

using platform::testing_support::TXvfb;

// The standard output of a shell command line (built by the test from fixed text).
std::string CommandOutput(const std::string& Command);

// What a run of this test program ended with.
struct TRun {
  int Status = -1;     // the exit code, -1 when it did not exit normally
  std::string Output;  // standard output and error together
};
// Runs this program's disabled test Name alone in a new process, its command
// line behind Prefix (e.g. "env -u DISPLAY").
TRun RunThisProgram(const std::string& Name, const std::string& Prefix);

}  // namespace render3d::testing_support
