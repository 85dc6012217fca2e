// Drag windows on a real desktop (Xvfb and openbox): the cross shows in one
// 32 x 32 window centred on the asked point, with the picture's opaque
// pixels on the screen as ImageMagick reads them from the file, without
// taking the focus; a second drag form reuses that window; every pool window
// is gone before the window layer stops. Every wait is bounded.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/tests/test_support.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/lists/drag_drop.h"
#include "gui/lists/drag_window.h"
#include "platform/window/sdl_backend.h"
#include "tests/support/test_paths.h"

namespace lists {
namespace {

using namespace gui::x11_desktop;

void DragWindowMakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }
gui::TFormServices* AllocWindowServices(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &DragWindowMakeController);
}

class DragWindowX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(0); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    StartApplication();
    Previous = gui::SetAllocFormFunc(&AllocWindowServices);
  }
  void TearDown() override {
    if (!App) return;
    FreeDragWindow(First);
    FreeDragWindow(Second);
    // The pool's windows go while the window layer still runs.
    ReleaseDragWindows();
    EXPECT_EQ(gui::TFormServices::LiveCount(), 0);
    gui::SetAllocFormFunc(Previous);
    Pump(100);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  static unsigned long XOf(TDragForm* F) {
    auto* s = static_cast<gui::TDrawFormServices*>(F->Window());
    return s && s->Form ? (unsigned long)platform::X11WindowOf(s->Form->Controller()->GetHandle()) : 0;
  }
  static bool Viewable(unsigned long X) {
    return Shell("xwininfo -id " + std::to_string(X)).find("IsViewable") != std::string::npos;
  }
  // Moves as a drag following the mouse does, one pixel off and back, then
  // lets the window layer catch up.
  void FollowTo(TDragForm* F, core::TPoint P) {
    Pump(200);
    F->MoveToXY(P.X + 1, P.Y);
    F->MoveToXY(P.X, P.Y);
    Pump(300);
  }
  // How many of this program's windows in the whole tree are 32 x 32 with
  // their top-left corner at (Left, Top) of the screen (xwininfo's lines
  // name the window's class, end in its size and place in its parent, then
  // its absolute place; the window manager's frame parts name none).
  static int32_t WindowsAt(int32_t Left, int32_t Top) {
    const std::string tree = Shell("xwininfo -root -tree");
    const std::string place = " +" + std::to_string(Left) + "+" + std::to_string(Top);
    const std::string ownClass = std::string("(\"") + program_invocation_short_name + "\"";
    int32_t n = 0;
    size_t start = 0;
    while (start < tree.size()) {
      size_t end = tree.find('\n', start);
      if (end == std::string::npos) end = tree.size();
      const std::string line = tree.substr(start, end - start);
      if (line.find(" 32x32+") != std::string::npos && line.find(ownClass) != std::string::npos &&
          line.size() >= place.size() && line.compare(line.size() - place.size(), place.size(), place) == 0)
        ++n;
      start = end + 1;
    }
    return n;
  }

  gui::TAllocFormFunc Previous = nullptr;
  TDragForm* First = nullptr;
  TDragForm* Second = nullptr;
};

TEST_F(DragWindowX11, TheCrossShowsInOneUnfocusedWindowThatTheNextDragReuses) {
  const unsigned long before = ActiveWindow();
  First = core::Create<TDragForm>(GetDragCrossPicture());
  ASSERT_EQ(First->Size, (core::TPoint{32, 32}));
  First->MoveTo({300, 200}, true);
  const unsigned long x = XOf(First);
  ASSERT_NE(x, 0u);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(x); }, 10000));
  // The drag's mouse moves keep it there.
  FollowTo(First, {300, 200});
  EXPECT_EQ(WinInfo(x, "Absolute upper-left X"), 284);
  EXPECT_EQ(WinInfo(x, "Absolute upper-left Y"), 184);
  EXPECT_EQ(WinInfo(x, "Width"), 32);
  EXPECT_EQ(WinInfo(x, "Height"), 32);
  EXPECT_EQ(WindowsAt(284, 184), 1);
  EXPECT_EQ(ActiveWindow(), before);  // shown without taking the focus

  // The opaque pixels of the picture, as ImageMagick reads the file, are on the screen.
  const std::string path = test_support::SourceDir() + "/gui/lists/resources/drag_cross.png";
  const std::vector<uint8_t> want = CommandBytes("convert " + path + " -depth 8 rgba:-");
  const std::vector<uint8_t> shown =
      CommandBytes("timeout 10 import -window " + std::to_string(x) + " -depth 8 rgb:-");
  ASSERT_EQ(want.size(), size_t(32 * 32 * 4));
  ASSERT_EQ(shown.size(), size_t(32 * 32 * 3));
  int32_t compared = 0;
  for (size_t i = 0; i < size_t(32 * 32); ++i) {
    if (want[i * 4 + 3] != 255) continue;
    for (size_t c = 0; c < 3; ++c)
      ASSERT_NEAR(int(shown[i * 3 + c]), int(want[i * 4 + c]), 1) << "pixel " << i << " channel " << c;
    ++compared;
  }
  EXPECT_GT(compared, 200);

  // Given back, the window hides; the next drag form shows in it elsewhere.
  const int32_t made = DragWindowsMade();
  FreeDragWindow(First);
  EXPECT_TRUE(PumpUntil([&] { return !Viewable(x); }, 5000));
  EXPECT_EQ(PooledDragWindowCount(), 1);
  Second = core::Create<TDragForm>(GetDragCrossPicture());
  Second->MoveTo({500, 300}, true);
  EXPECT_EQ(XOf(Second), x);
  EXPECT_EQ(DragWindowsMade(), made);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(x); }, 10000));
  FollowTo(Second, {500, 300});
  EXPECT_EQ(WinInfo(x, "Absolute upper-left X"), 484);
  EXPECT_EQ(WinInfo(x, "Absolute upper-left Y"), 284);
  EXPECT_EQ(WindowsAt(484, 284), 1);
  EXPECT_EQ(WindowsAt(284, 184), 0);
}

// A new pool window shows where it is asked at once, before any move (the
// window manager does not move it elsewhere afterwards); so does a window
// taken from the pool for another place.
TEST_F(DragWindowX11, AWindowShowsAtTheAskedPlaceBeforeAnyMove) {
  ReleaseDragWindows();
  for (const core::TPoint at : {core::TPoint{420, 260}, core::TPoint{150, 380}}) {
    SCOPED_TRACE(at.X);
    First = core::Create<TDragForm>(GetDragCrossPicture());
    First->MoveTo(at, true);
    const unsigned long x = XOf(First);
    ASSERT_NE(x, 0u);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(x); }, 10000));
    Pump(300);
    EXPECT_EQ(WinInfo(x, "Absolute upper-left X"), at.X - 16);
    EXPECT_EQ(WinInfo(x, "Absolute upper-left Y"), at.Y - 16);
    EXPECT_EQ(WindowsAt(at.X - 16, at.Y - 16), 1);
    FreeDragWindow(First);
    ASSERT_TRUE(PumpUntil([&] { return !Viewable(x); }, 5000));
  }
  EXPECT_EQ(PooledDragWindowCount(), 1);
}

// The end of a program with drag windows left: one in the pool, one held by
// the manager's drag image. The program stops the window layer as a program
// does (application, timers, postman, then the window system) and exits:
// nothing is used after it went and nothing leaks (the sanitizer's exit
// code would say).
TEST_F(DragWindowX11, DragWindowsLeftAtProgramEndGoCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        core::TRef<gui::TMouseEx> mouse = core::New<gui::TMouseEx>();
        GetDragDropManager()
            ->StartDragDrop(nullptr, nullptr, mouse.Get(), nullptr, nullptr)
            ->SetImage(GetDragCrossPicture(), {300, 300});
        TDragForm* pooled = core::Create<TDragForm>(GetDragCrossPicture());
        pooled->MoveTo({200, 200}, true);
        Pump(200);
        FreeDragWindow(pooled);
        Pump(100);
        const bool ok = PooledDragWindowCount() == 1 && GetDragDropManager()->DragForm &&
                        GetDragDropManager()->DragForm->IsVisible();
        gui::SetAllocFormFunc(Previous);
        gui::ReleaseSharedControlStyles();
        if (!App->Finalised()) App->Finalize();
        App->Free();
        App = nullptr;
        core::FreeMultiTimer();
        core::FreePostman();
        platform::StopSdlBackend();
        std::fputs("[stopped]", stderr);
        std::exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0),
      "\\[stopped\\]");
}

}  // namespace
}  // namespace lists
