// The show viewer on a drawn form without a window (its controller applies
// every change itself, no 3D screen): the engine made on the first open only,
// the paused state before it, positioning, the engine's viewport following
// the control and its ancestors, the repaint region, the surround colour and
// sharpening handed to the engine, and a viewer freed while it plays.
#include "engine/show_viewer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/draw_controller.h"
#include "engine/show_viewer_paint.h"
#include "engine/tests/engine_rig.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "platform/window/monitors.h"

namespace engine {
namespace {

using test_support::ShowDocument;

class TApplyingController : public gui::TFormController {
 public:
  explicit TApplyingController(gui::TKrForm* Form) : TFormController(Form) {}
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {0, 0, 400, 300}; }
  bool SetBounds(const core::TRect&) override { return false; }
  bool SetCaption(const core::UString&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetUnowned(bool) override { return false; }
  bool SetWindowState(int32_t) override { return false; }
  bool SetFormKind(int32_t) override { return false; }
  bool SetBorderIcons(uint32_t) override { return false; }
  void GetClientRect(core::TRect& Rect) override { Rect = {0, 0, Form()->Width(), Form()->Height()}; }
  core::TPoint ClientToScreen(core::TPoint P) override { return P; }
  core::TPoint ScreenToClient(core::TPoint P) override { return P; }
  bool IsPointInClient(core::TPoint) override { return true; }
  uintptr_t GetHandle() override { return 0; }
  void Close() override {}
};

void MakeApplying(gui::TKrForm* Form) { core::Create<TApplyingController>(Form); }
gui::TFormServices* AllocTestServices(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &MakeApplying);
}

class ShowViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    Previous = gui::SetAllocFormFunc(&AllocTestServices);
    platform::SetVirtualMonitors({{{0, 0, 1920, 1040}, 60}});
    gui::GetScreen()->Refresh();
    Services = gui::CreateForm(0, false);
    Services->SetBoundsRect({0, 0, 400, 300});
  }
  void TearDown() override {
    App->ProcessMessages();
    Services.Reset();
    gui::SetAllocFormFunc(Previous);
    platform::SetVirtualMonitors({});
    gui::GetScreen()->Refresh();
    gui::ReleaseSharedControlStyles();
  }
  gui::TFrameControl* Root() const { return Services->RootControl; }
  // A viewer at (X, Y) of Parent, W x H.
  TFrameShowViewer* MakeViewer(gui::TFrameControl* Parent, core::TRect Bounds) {
    TFrameShowViewer* V = CreateShowViewer(Parent);
    V->SetBoundsRect(Bounds);
    return V;
  }

  core::testing_support::TTestApplication App;
  test_support::TFakeDeviceScope Device;
  gui::TAllocFormFunc Previous = nullptr;
  core::TRef<gui::TFormServices> Services;
};

TEST_F(ShowViewer, BeforeTheFirstOpenThereIsNoEngineAndNothingUnpauses) {
  TFrameShowViewer* V = MakeViewer(Root(), {0, 0, 160, 120});
  EXPECT_EQ(V->Engine(), nullptr);
  EXPECT_TRUE(V->Paused());
  V->SetPaused(false);
  EXPECT_TRUE(V->Paused());
  V->StartAt(500, false);
  EXPECT_TRUE(V->Paused());
  EXPECT_EQ(V->Engine(), nullptr);
  EXPECT_TRUE(V->Animator()->Paused());
  core::TRect R{0, 0, 10, 10};
  EXPECT_FALSE(V->ClipRepaintRect(R));
  EXPECT_TRUE(V->TrackMoves());
  EXPECT_EQ(V->BackgroundColor(), GetDefaultBackground(V->GetControlStyles()));
  // No 3D drawer on this form.
  EXPECT_EQ(V->GetScreen3D(), nullptr);
}

TEST_F(ShowViewer, TheEngineIsMadeOnceAndTheDocumentCopiedUnlessShared) {
  TFrameShowViewer* V = MakeViewer(Root(), {0, 0, 160, 120});
  int32_t Created = 0;
  std::vector<ini::TIniFile*> Seen;
  V->OnEngineCreated = [&](TFrameShowViewer* S) {
    ++Created;
    EXPECT_EQ(S, V);
    EXPECT_NE(S->Engine(), nullptr);
  };
  V->OnBeforeOpen = [&](TFrameShowViewer*, ini::TIniFile* Ini) { Seen.push_back(Ini); };
  core::TRef<ini::TIniFile> Doc = ShowDocument({1000, 1000}, {});
  V->LoadShow(scene::DefaultFileAccessor(), Doc.Get(), 0);
  TXylEngine* Engine = V->Engine();
  ASSERT_NE(Engine, nullptr);
  V->OpenShow(scene::DefaultFileAccessor(), Doc.Get(), true, true, 0);
  V->OpenShow(scene::DefaultFileAccessor(), Doc.Get(), false, false, 0);
  EXPECT_EQ(V->Engine(), Engine);
  EXPECT_EQ(Created, 1);
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_NE(Seen[0], Doc.Get());  // a copy
  EXPECT_EQ(Seen[1], Doc.Get());  // shared
  // The engine was made paused, with the host's surround colour.
  EXPECT_TRUE(Engine->Paused());
  EXPECT_TRUE(Engine->HiderColorOverride);
}

TEST_F(ShowViewer, ANegativeStartOnlyChangesThePausedState) {
  TFrameShowViewer* V = MakeViewer(Root(), {0, 0, 160, 120});
  core::TRef<ini::TIniFile> Doc = ShowDocument({1000, 1000}, {});
  V->LoadShow(nullptr, Doc.Get(), 0);
  ASSERT_NE(V->Engine(), nullptr);
  const int32_t Requests = V->Engine()->RequestCounter();
  V->StartAt(-1, false);
  EXPECT_EQ(V->Engine()->RequestCounter(), Requests);
  EXPECT_FALSE(V->Paused());
  EXPECT_FALSE(V->Engine()->Paused());
  EXPECT_FALSE(V->Animator()->Paused());
  V->StartAt(700, true);
  EXPECT_EQ(V->Engine()->RequestCounter(), Requests + 1);
  EXPECT_TRUE(V->Paused());
  EXPECT_TRUE(V->Engine()->Paused());
  EXPECT_TRUE(V->Animator()->Paused());
  V->Restart(-5);
  EXPECT_TRUE(V->Paused());
  EXPECT_EQ(V->Engine()->RequestCounter(), Requests + 1);
}

TEST_F(ShowViewer, TheViewportFollowsTheControlAndItsAncestors) {
  auto* Panel = gui::CreateComponent<gui::TFormComponent>(Root(), false, false, false);
  Panel->SetBoundsRect({10, 20, 310, 220});
  auto* Inner = gui::CreateComponent<gui::TFormComponent>(Panel, false, false, false);
  Inner->SetBoundsRect({3, 4, 203, 154});
  TFrameShowViewer* V = MakeViewer(Inner, {5, 7, 69, 55});
  core::TRef<ini::TIniFile> Doc = ShowDocument({1000}, {});
  V->LoadShow(nullptr, Doc.Get(), 0);
  ASSERT_NE(V->Engine(), nullptr);
  TXylDrawController* C = V->Engine()->DrawController();
  EXPECT_EQ(C->GetViewport(), (core::TRect{18, 31, 82, 79}));
  Panel->SetPosition(30, 40);  // an ancestor two levels up
  EXPECT_EQ(C->GetViewport(), (core::TRect{38, 51, 102, 99}));
  Inner->SetPosition(0, 0);
  EXPECT_EQ(C->GetViewport(), (core::TRect{35, 47, 99, 95}));
  V->SetBoundsRect({1, 2, 101, 82});  // moved and resized
  EXPECT_EQ(C->GetViewport(), (core::TRect{31, 42, 131, 122}));
  // A repaint region meeting the picture only in part grows to all of it.
  core::TRect R{0, 0, 40, 50};
  EXPECT_TRUE(V->ClipRepaintRect(R));
  EXPECT_EQ(R, (core::TRect{0, 0, 131, 122}));
  core::TRect Whole{0, 0, 400, 300};
  EXPECT_FALSE(V->ClipRepaintRect(Whole));
  EXPECT_EQ(Whole, (core::TRect{0, 0, 400, 300}));
}

TEST_F(ShowViewer, SurroundColourAndSharpeningReachTheEngine) {
  TFrameShowViewer* V = MakeViewer(Root(), {0, 0, 160, 120});
  V->SetBackgroundColor(0xFF102030u);  // kept until the engine exists
  V->SetSharpenAmount(0.25f);
  core::TRef<ini::TIniFile> Doc = ShowDocument({1000}, {});
  V->LoadShow(nullptr, Doc.Get(), 0);
  TXylEngine* E = V->Engine();
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->HiderColor[0], 0x10);
  EXPECT_EQ(E->HiderColor[1], 0x20);
  EXPECT_EQ(E->HiderColor[2], 0x30);
  V->SetBackgroundColor(0xFFA0B0C0u);
  EXPECT_EQ(E->HiderColor[0], 0xA0);
  EXPECT_EQ(E->HiderColor[2], 0xC0);
  V->SetSharpenAmount(0.5f);
  EXPECT_EQ(E->UnsharpOverride, 2);
  EXPECT_EQ(E->UnsharpAmount, 0.5f);
}

// Freed while it plays, its animator's run queued: nothing is left behind
// (the leak checker) and the queued run does not reach the freed viewer.
TEST_F(ShowViewer, AViewerFreedWhilePlayingLeavesNothingBehind) {
  TFrameShowViewer* V = MakeViewer(Root(), {0, 0, 160, 120});
  core::TRef<ini::TIniFile> Doc = ShowDocument({1000, 1000}, {});
  std::vector<int32_t> Times;
  V->OnTimeChanged = [&](TFrameShowViewer*, int32_t T, int32_t, bool) { Times.push_back(T); };
  V->LoadShow(nullptr, Doc.Get(), 0);
  V->StartAt(0, false);
  ASSERT_FALSE(V->Paused());
  ASSERT_TRUE(V->Animator()->Posted());
  V->Free();
  App->ProcessMessages();
}

// Its form freed from inside a tick of the running animator (the owner
// closes the preview while it plays): the run ends, and the viewer, its
// engine and its animator go without a trace (the leak checker), the run
// touching nothing freed (the address checker).
TEST_F(ShowViewer, ItsFormFreedInsideATickEndsTheRunCleanly) {
  TFrameShowViewer* V = MakeViewer(Root(), {0, 0, 160, 120});
  core::TRef<ini::TIniFile> Doc = ShowDocument({1000, 1000}, {});
  V->LoadShow(nullptr, Doc.Get(), 0);
  V->StartAt(0, false);
  ASSERT_TRUE(V->Animator()->Posted());
  int32_t Ticks = 0;
  const auto Tick = V->Animator()->OnTick;
  V->Animator()->OnTick = [this, &Ticks, Tick](double T, bool P) {
    Tick(T, P);
    if (++Ticks == 3) Services.Reset();
  };
  for (int32_t I = 0; I < 5 && Services; ++I) App->ProcessMessages();
  EXPECT_FALSE(Services);
  EXPECT_EQ(Ticks, 3);
  App->ProcessMessages();
}

// Freed by its owner from inside the engine's time notice (a preview closed
// when its show reports a time): the engine is not freed under its own notice.
TEST_F(ShowViewer, AViewerFreedInsideTheEnginesTimeNoticeGoesCleanly) {
  TFrameShowViewer* V = MakeViewer(Root(), {0, 0, 160, 120});
  core::TRef<ini::TIniFile> Doc = ShowDocument({300, 300}, {});
  int32_t Notices = 0;
  V->OnTimeChanged = [&](TFrameShowViewer* Sender, int32_t, int32_t, bool) {
    if (++Notices == 1) Sender->Free();
  };
  V->LoadShow(nullptr, Doc.Get(), 0);
  // The show clock (the fake sound device's) goes on 20 ms a tick, and the
  // engine steps (this form draws nothing: no 3D screen).
  const auto End = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto Tick = V->Animator()->OnTick;
  V->Animator()->OnTick = [&, Tick](double T, bool P) {
    Tick(T, P);
    test_support::FakeClock = test_support::FakeClock.load() + 20;
    V->Engine()->Update();
    if (std::chrono::steady_clock::now() > End) V->SetPaused(true);
  };
  V->StartAt(0, false);
  while (Notices == 0 && std::chrono::steady_clock::now() < End) App->ProcessMessages();
  EXPECT_EQ(Notices, 1);
  EXPECT_LT(std::chrono::steady_clock::now(), End) << "the run did not end";
  App->ProcessMessages();
}

}  // namespace
}  // namespace engine
