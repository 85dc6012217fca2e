// The 3D drawer's bookkeeping on the stand-in engine: the dirty and present
// rectangles around Setup, what fills become, the clip as the viewport, the
// present, and the form-drawer hook with its fall-backs to the GDI drawer.
// Its pixels are checked in the table both drawers share
// (dev_drawer_paint_test.cpp).
#include "render3d/dev3d_drawer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "graphics/raster/raster_units.h"
#include "render3d/draw_screen.h"
#include "render3d/sys_dev_drawer.h"
#include "render3d/tests/fake_renderer.h"
#include "render3d/tests/paint_case_support.h"
#include "render3d/tests/render3d_test_support.h"
#include "render3d/tiled_texture.h"

namespace render3d {
namespace {

using testing_support::Fake;
using testing_support::TFakeEngineFixture;
using testing_support::TLogCapture;

class TTestForm : public TDrawnForm {
 public:
  TWindowHandle FormWindow() const override { return 7; }
  TPoint FormClientToScreen(TPoint P) const override { return {P.X + 100, P.Y + 50}; }
  bool TakeDrawer(TDevDrawer* D) override {
    if (Refuses) return false;
    Drawer = core::TRef<TDevDrawer>(D);
    return true;
  }
  core::TRef<TDevDrawer> Drawer;
  bool Refuses = false;
  bool WindowForm = true;  // the stand-in GDI hook serves window forms only
};

class Dev3DDrawerTest : public TFakeEngineFixture {
 protected:
  void SetUp() override {
    TFakeEngineFixture::SetUp();
    raster::EnsureRasterUnits();
    Drawer = core::New<TDev3DDrawer>(core::Create<TDrawDevice2>(&Form));
  }
  void TearDown() override {
    Drawer = nullptr;
    TFakeEngineFixture::TearDown();
  }
  TRect Paint(const TRect& Invalid) {
    Drawer->BeginPaint();
    Drawer->InvalidateRect(Invalid);
    TRect shown;
    Drawer->EndPaint(shown);
    return shown;
  }
  TTestForm Form;
  core::TRef<TDev3DDrawer> Drawer;
};

TEST_F(Dev3DDrawerTest, SetupPlacesTheDeviceOnTheDesktop) {
  Drawer->Setup(9, {10, 20, 810, 620});
  EXPECT_TRUE(Drawer->IsAccelerated());
  EXPECT_EQ(Drawer->GetBoundsRect(), (TRect{10, 20, 810, 620}));
  EXPECT_EQ(Drawer->Device()->WindowHandle, 9u);
  EXPECT_EQ(Drawer->Device()->Bounds, (TRect{10, 20, 810, 620}));
  EXPECT_EQ(Drawer->Device()->Origin, (TPoint{110, 70}));
  EXPECT_FALSE(Drawer->Device()->Exclusive);
  EXPECT_EQ(Drawer->PresentRect(), (TRect{0, 0, 800, 600}));
  EXPECT_EQ(Drawer->PresentCountdown(), 1);
}

// A renderer that keeps no frame: the second and third EndPaint after Setup
// report the whole area, the fourth only what was invalidated.
TEST_F(Dev3DDrawerTest, WholeAreaReportedTwiceAfterSetup) {
  Drawer->Setup(7, {0, 0, 800, 600});
  const TRect small{10, 10, 20, 20}, all{0, 0, 800, 600};
  EXPECT_EQ(Paint(small), small);
  EXPECT_TRUE(Drawer->RepaintPresented());
  EXPECT_EQ(Paint(small), all);
  EXPECT_EQ(Paint(small), all);
  EXPECT_EQ(Paint(small), small);
}

// A renderer that keeps its frame: the bookkeeping is idle.
TEST_F(Dev3DDrawerTest, KeptFramesReportOnlyWhatWasInvalidated) {
  Fake().FullRepaint = false;
  Drawer->Setup(7, {0, 0, 800, 600});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Paint({10, 10, 20, 20}), (TRect{10, 10, 20, 20}));
  EXPECT_FALSE(Drawer->RepaintPresented());
}

TEST_F(Dev3DDrawerTest, EmptyInvalidationsChangeNothing) {
  Drawer->InvalidateRect({5, 5, 5, 9});
  EXPECT_EQ(Drawer->DirtyRect, TRect{});
  Drawer->InvalidateRect({1, 2, 3, 4});
  Drawer->InvalidateRect({8, 8, 8, 8});
  EXPECT_EQ(Drawer->DirtyRect, (TRect{1, 2, 3, 4}));
}

// Red over the whole area: alpha 255 clears, alpha 128 draws one quad in that
// colour, alpha 0 does nothing.
TEST_F(Dev3DDrawerTest, FillsClearDrawOrSkip) {
  Drawer->Setup(7, {0, 0, 64, 48});
  Drawer->BeginPaint();
  ASSERT_TRUE(IsScreenReady(Drawer->Screen()));
  const int clears = Fake().Clears, draws = Fake().DrawCalls;
  Drawer->FillRect({0, 0, 64, 48}, 0xFFFF0000u);
  EXPECT_EQ(Fake().Clears, clears + 1);
  EXPECT_EQ(Fake().DrawCalls, draws);
  Drawer->FillRect({0, 0, 64, 48}, 0x00FF0000u);
  EXPECT_EQ(Fake().Clears, clears + 1);
  EXPECT_EQ(Fake().DrawCalls, draws);
  Drawer->FillRect({0, 0, 64, 48}, 0x80FF0000u);
  EXPECT_EQ(Fake().Clears, clears + 1);
  ASSERT_EQ(Fake().DrawCalls, draws + 1);
  for (const TVertexData& v : Fake().DrawVertices.back()) EXPECT_EQ(v.Diffuse, 0x80FF0000u);
  // Opaque but not the whole area: a quad too.
  Drawer->FillRect({1, 0, 64, 48}, 0xFFFF0000u);
  EXPECT_EQ(Fake().Clears, clears + 1);
  EXPECT_EQ(Fake().DrawCalls, draws + 2);
  TRect shown;
  Drawer->EndPaint(shown);
}

// The clip is the viewport, cut to the area; a clip outside it leaves the
// view and draws nothing; a fill outside the clip resets it.
TEST_F(Dev3DDrawerTest, ClipNarrowsTheViewport) {
  Drawer->Setup(7, {0, 0, 64, 48});
  Drawer->BeginPaint();
  EXPECT_EQ(Drawer->ClipRect(), (TRect{0, 0, 64, 48}));
  Drawer->SetClip({10, 5, 100, 30});
  EXPECT_EQ(Drawer->ClipRect(), (TRect{10, 5, 64, 30}));
  TViewState view;
  Drawer->Screen()->GetViewState(view);
  EXPECT_EQ(view.Viewport, (TRect{10, 5, 64, 30}));
  EXPECT_EQ(view.SizeX, 54.0f);
  EXPECT_EQ(view.SizeY, 25.0f);

  core::TRef<raster::TImage> image = testing_support::GradientImage(8, 8, false);
  TDrawTransform t = testing_support::Placement(2, 2);
  const int draws = Fake().DrawCalls;
  Drawer->DrawBitmap(image.Get(), {70, 0, 90, 10}, t);
  EXPECT_EQ(Drawer->ClipRect(), TRect{});
  EXPECT_EQ(Fake().DrawCalls, draws);
  Drawer->Screen()->GetViewState(view);
  EXPECT_EQ(view.Viewport, (TRect{10, 5, 64, 30}));  // left as it was
  Drawer->DrawBitmap(image.Get(), {0, 0, 64, 48}, t);
  EXPECT_GT(Fake().DrawCalls, draws);
  Drawer->SetClip({2, 2, 6, 6});
  Drawer->FillRect({0, 0, 10, 10}, 0x80000000u);
  EXPECT_EQ(Drawer->ClipRect(), (TRect{0, 0, 64, 48}));
  TRect shown;
  Drawer->EndPaint(shown);
}

TEST_F(Dev3DDrawerTest, PresentsThroughTheScreen) {
  SetScreenSleep([](uint32_t) {});
  EXPECT_FALSE(Drawer->Present(nullptr));
  core::TRef<TRefreshParams> params = core::New<TRefreshParams>(7, TRect{0, 0, 10, 10});
  EXPECT_FALSE(Drawer->Present(params.Get()));  // no renderer before the first paint
  Drawer->Setup(7, {0, 0, 64, 48});
  Paint({0, 0, 64, 48});
  EXPECT_TRUE(Drawer->Present(params.Get()));
  EXPECT_EQ(Fake().Presents, 1);
  Fake().PresentResult = false;
  EXPECT_FALSE(Drawer->Present(params.Get()));
  SetScreenSleep(nullptr);
}

TEST_F(Dev3DDrawerTest, TextureManagerIsMadeOnce) {
  TTextureManager6* manager = Drawer->GetTextureManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(Drawer->GetTextureManager(), manager);
  EXPECT_EQ(manager->Screen, Drawer->Screen());
}

TEST(Dev3DDrawer, NeedsADevice) { EXPECT_THROW(core::New<TDev3DDrawer>(nullptr), core::EAssertionFailed); }

// --- the hook ------------------------------------------------------------------------

std::vector<bool> g_GdiCalls;
// The GDI hook as the GUI core installs it: a form keeps the drawer it has,
// else a window form gets a GDI drawer.
bool StandInGdiHook(TDrawnForm* Form, bool Accelerated) {
  g_GdiCalls.push_back(Accelerated);
  auto* form = static_cast<TTestForm*>(Form);
  if (!form) return false;
  if (form->Drawer) return true;  // a form keeps the drawer it has
  if (!form->WindowForm) return false;
  core::TRef<TDevDrawer> gdi = core::New<TMemoryDevDrawer>();
  return form->TakeDrawer(gdi.Get());
}

bool HardwarePresent() { return true; }
bool HardwareAbsent() { return false; }

class FormDrawerHookTest : public TFakeEngineFixture {
 protected:
  void SetUp() override {
    TFakeEngineFixture::SetUp();
    g_GdiCalls.clear();
    SavedHook_ = InstallFormDrawerHook(&StandInGdiHook);
    SavedCheck_ = Check3DHardware.exchange(&HardwarePresent);
    InstallDirect3DFormDrawerHook();
  }
  void TearDown() override {
    Form.Drawer = nullptr;
    RemoveDirect3DFormDrawerHook();
    InstallFormDrawerHook(SavedHook_);
    Check3DHardware.store(SavedCheck_);
    TFakeEngineFixture::TearDown();
  }
  bool Ask(bool Accelerated) { return FormDrawerHook()(&Form, Accelerated); }
  TTestForm Form;

 private:
  TFormDrawerHook SavedHook_ = nullptr;
  TCheck3DHardwareFunc SavedCheck_ = nullptr;
};

TEST_F(FormDrawerHookTest, AcceleratedFormGetsThe3DDrawer) {
  EXPECT_EQ(FormDrawerHook(), &Direct3DFormDrawerHook);
  ASSERT_TRUE(Ask(true));
  ASSERT_TRUE(Form.Drawer);
  EXPECT_TRUE(Form.Drawer->IsAccelerated());
  auto* d3 = dynamic_cast<TDev3DDrawer*>(Form.Drawer.Get());
  ASSERT_NE(d3, nullptr);
  EXPECT_EQ(d3->Device()->Form, &Form);
  EXPECT_EQ(d3->Device()->WindowHandle, 7u);
  EXPECT_EQ(g_GdiCalls, std::vector<bool>{true});  // the GDI hook after it, same arguments
}

TEST_F(FormDrawerHookTest, UnacceleratedFormGetsTheGdiDrawer) {
  ASSERT_TRUE(Ask(false));
  ASSERT_TRUE(Form.Drawer);
  EXPECT_FALSE(Form.Drawer->IsAccelerated());
  EXPECT_EQ(g_GdiCalls, std::vector<bool>{false});
}

TEST_F(FormDrawerHookTest, NoHardwareFallsBackToGdi) {
  TLogCapture log;
  Check3DHardware.store(&HardwareAbsent);
  ASSERT_TRUE(Ask(true));
  ASSERT_TRUE(Form.Drawer);
  EXPECT_FALSE(Form.Drawer->IsAccelerated());
  EXPECT_TRUE(log.Contains("no 3D hardware; the form draws through GDI"));
}

// The hardware check passes but no engine can be made: GDI, logged, no error.
TEST_F(FormDrawerHookTest, NoEngineFallsBackToGdi) {
  TLogCapture log;
  Release3DEngine();
  const TCreate3DEngineFunc factory = Create3DEngine.exchange(nullptr);
  EXPECT_NO_THROW(Ask(true));
  Create3DEngine.store(factory);
  ASSERT_TRUE(Form.Drawer);
  EXPECT_FALSE(Form.Drawer->IsAccelerated());
  EXPECT_TRUE(log.Contains("no 3D engine; the form draws through GDI"));
}

// No GDI drawer for this form without acceleration: the hook tries again as
// if acceleration had been asked for.
TEST_F(FormDrawerHookTest, FormWithoutGdiDrawerRetriesAccelerated) {
  Form.WindowForm = false;
  EXPECT_TRUE(Ask(false));
  ASSERT_TRUE(Form.Drawer);
  EXPECT_TRUE(Form.Drawer->IsAccelerated());
  EXPECT_EQ(g_GdiCalls, (std::vector<bool>{false, true}));
}

// A form that takes no drawer at all: false, after one retry, no loop.
TEST_F(FormDrawerHookTest, FormTakingNoDrawerIsFalse) {
  Form.WindowForm = false;
  Form.Refuses = true;
  EXPECT_FALSE(Ask(false));
  EXPECT_FALSE(Form.Drawer);
  EXPECT_EQ(g_GdiCalls, (std::vector<bool>{false, true}));
}

TEST_F(FormDrawerHookTest, InstallsOnceAndRemovesToThePrevious) {
  InstallDirect3DFormDrawerHook();  // already current: the GDI hook stays the one it calls
  ASSERT_TRUE(Ask(true));
  EXPECT_EQ(g_GdiCalls.size(), 1u);
  RemoveDirect3DFormDrawerHook();
  EXPECT_EQ(FormDrawerHook(), &StandInGdiHook);
  RemoveDirect3DFormDrawerHook();  // not current: nothing
  EXPECT_EQ(FormDrawerHook(), &StandInGdiHook);
}

// Two threads installing at once, many times: the hook never comes to call
// itself, and one removal puts the GDI hook back.
TEST_F(FormDrawerHookTest, InstallsFromTwoThreadsWithoutCallingItself) {
  RemoveDirect3DFormDrawerHook();
  constexpr int kRounds = 2000;
  std::barrier sync(2);
  std::atomic<int> selfCalling{0}, gdiLost{0};
  auto run = [&](bool Checks) {
    for (int round = 0; round < kRounds; ++round) {
      sync.arrive_and_wait();
      InstallDirect3DFormDrawerHook();
      sync.arrive_and_wait();
      if (Checks) {
        RemoveDirect3DFormDrawerHook();
        if (FormDrawerHook() == &Direct3DFormDrawerHook) selfCalling.fetch_add(1);
        if (FormDrawerHook() != &StandInGdiHook) gdiLost.fetch_add(1);
        InstallFormDrawerHook(&StandInGdiHook);
        RemoveDirect3DFormDrawerHook();
      }
    }
  };
  std::thread other(run, false);
  run(true);
  other.join();
  EXPECT_EQ(selfCalling.load(), 0);
  EXPECT_EQ(gdiLost.load(), 0);
  InstallDirect3DFormDrawerHook();
}

}  // namespace
}  // namespace render3d
