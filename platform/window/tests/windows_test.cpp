// The window table and what it hands to a windowing backend.
#include "platform/window/windows.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform {
namespace {

// What the backend was asked to do, by window.
std::vector<TWindowHandle>& Calls() {
  static std::vector<TWindowHandle> calls;
  return calls;
}

class BackendCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    Calls().clear();
    TWindowBackend backend;
    backend.Created = [](TWindowHandle Window, const TWindowParams&) { Calls().push_back(Window); };
    backend.Destroyed = [](TWindowHandle Window) { Calls().push_back(Window); };
    backend.Moved = [](TWindowHandle Window, const TWindowRect&) { Calls().push_back(Window); };
    backend.Shown = [](TWindowHandle Window, bool) { Calls().push_back(Window); };
    SetWindowBackend(backend);
  }
  void TearDown() override { SetWindowBackend({}); }
};

TEST_F(BackendCalls, TopLevelWindowsReachTheBackendAndBareOnesNever) {
  TWindowParams params;
  params.Rect = {0, 0, 10, 10};
  const TWindowHandle form = CreateWindowHandle(params);
  params.Parent = form;
  const TWindowHandle child = CreateWindowHandle(params);
  ASSERT_NE(child, 0u);
  EXPECT_TRUE(SetWindowRect(child, {1, 1, 5, 5}));
  EXPECT_TRUE(ShowWindowHandle(form, true));
  EXPECT_EQ(Calls(), (std::vector<TWindowHandle>{form, form}));  // created, shown; never the child
  Calls().clear();
  {
    TDumbWindow hidden;
    hidden.SetBounds({0, 0, 16, 16});
    hidden.SetBounds({0, 0, 32, 32});
    ASSERT_NE(hidden.Handle(), 0u);
    EXPECT_TRUE(IsWindowHandle(hidden.Handle()));
    EXPECT_EQ(GetWindowClassName(hidden.Handle()), "TDumbWindow");
    EXPECT_TRUE(ShowWindowHandle(hidden.Handle(), false));
    TWindowRect r;
    EXPECT_TRUE(GetWindowRect(hidden.Handle(), r));
    EXPECT_EQ(r, (TWindowRect{0, 0, 32, 32}));
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(DestroyWindowHandle(form));
  EXPECT_EQ(Calls(), (std::vector<TWindowHandle>{form}));
  EXPECT_FALSE(IsWindowHandle(child));
}

}  // namespace
}  // namespace platform
