// Drawn forms without a window: a form whose controller applies nothing,
// painting into a memory drawer.
#include "gui/core/draw_forms.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/application.h"
#include "core/exceptions.h"
#include "core/tests/worker_test_support.h"
#include "gui/core/frame_controls.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/frame_fixture.h"
#include "render3d/sys_dev_drawer.h"

namespace gui {
namespace {

class TFakeController : public TFormController {
 public:
  explicit TFakeController(TKrForm* Form) : TFormController(Form) {}
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {0, 0, 100, 100}; }
  bool SetBounds(const core::TRect&) override { return false; }
  bool SetCaption(const core::UString&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetUnowned(bool) override { return false; }
  bool SetWindowState(int32_t) override { return false; }
  bool SetFormKind(int32_t) override { return false; }
  bool SetBorderIcons(uint32_t) override { return false; }
  void GetClientRect(core::TRect& Rect) override { Rect = {0, 0, Form()->Width(), Form()->Height()}; }
  core::TPoint ClientToScreen(core::TPoint P) override {
    return {P.X + Form()->Bounds().Left, P.Y + Form()->Bounds().Top};
  }
  core::TPoint ScreenToClient(core::TPoint P) override {
    return {P.X - Form()->Bounds().Left, P.Y - Form()->Bounds().Top};
  }
  uintptr_t GetHandle() override { return 0; }
};

void MakeFake(TKrForm* Form) { new TFakeController(Form); }

class TTestForm : public TDrawFrameForm {
 public:
  TTestForm() : TDrawFrameForm(false, &MakeFake) {}
  int32_t Repaints = 0;
  void PaintSurface(TDevDrawSurface* Surface) override {
    ++Repaints;
    TDrawFrameForm::PaintSurface(Surface);
  }
};

// Fills its bounds; may invalidate itself while painting; logs moves.
class TProbe : public fixture::TColorControl {
 public:
  using TColorControl::TColorControl;
  std::function<void()> OnPaint;
  std::function<void()> OnMouse;
  int32_t Paints = 0;
  std::vector<std::string> Moves;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override {
    ++Paints;
    TColorControl::Paint(Canvas);
    if (OnPaint) OnPaint();
  }
  void MouseEvent(TMouseEx* M) override {
    if (M->Kind == 0) Moves.push_back(std::to_string(M->Pos.X) + "," + std::to_string(M->Pos.Y));
    if (OnMouse) OnMouse();
  }
  int32_t HitTest(TMouseEx*) override { return 1; }
};

// Records the rectangle each paint cycle changed.
class TRecordingDrawer : public render3d::TMemoryDevDrawer {
 public:
  std::vector<core::TRect> Changed;
  void EndPaint(core::TRect& R) override {
    render3d::TMemoryDevDrawer::EndPaint(R);
    Changed.push_back(R);
  }
};

class DrawForms : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    Form = core::Create<TTestForm>();
    Form->SetBounds({100, 50, 300, 200});
    ASSERT_TRUE(Form->TakeDrawer(Drawer.Get()));
    Form->SetVisible(true);
    // The root control takes over a reference of its own to the form's root frame.
    core::AddRef(Form->RootFrame());
    Root = core::Create<TFrameControl>(Form->RootFrame());
    Root->SetSize(200, 150);
    Probe = core::Create<TProbe>(Root->CreateChildFrame(), 0xFF0000FFu);
    Probe->SetBoundsRect({10, 10, 50, 30});
    Form->Enter();
    Form->Leave();
    Form->Repaints = 0;
    Probe->Paints = 0;
  }
  void TearDown() override {
    core::Free(Root);
    core::Free(Form);
    ReleaseSharedControlStyles();
  }

  raster::TSysBitmap* DIB() {
    return static_cast<render3d::TSysDevDrawer*>(Form->Surface()->Drawer())->DIB();
  }

  core::TRef<TRecordingDrawer> Drawer = core::New<TRecordingDrawer>();
  TTestForm* Form = nullptr;
  TFrameControl* Root = nullptr;
  TProbe* Probe = nullptr;
};

TEST(DrawFormTiming, TheTickFollowsTheRefreshRateClampedTo60To1000) {
  const std::pair<int32_t, int32_t> cases[] = {{60, 16}, {75, 13}, {144, 6}, {30, 16}, {0, 16},
                                               {-5, 16}, {1000, 1}, {5000, 1}, {120, 8},
                                               {INT32_MIN, 16}, {INT32_MAX, 1}};
  for (const auto& [rate, period] : cases) EXPECT_EQ(AnimationTickPeriodMs(rate), period) << rate << " Hz";
}

TEST_F(DrawForms, ThePaintedControlReachesTheBackBuffer) {
  ASSERT_TRUE(DIB());
  EXPECT_EQ(DIB()->Width(), 200);
  const raster::TFColor c = DIB()->ScanLines24(20)[20];
  EXPECT_EQ(c.B, 0xFF);
  EXPECT_EQ(c.R, 0);
  const raster::TFColor bg = DIB()->ScanLines24(5)[5];  // the form colour around it
  EXPECT_NE(bg.B, 0xFF);
}

TEST_F(DrawForms, NestedEventsRepaintOnceAtTheOutermostLeave) {
  Form->Enter();
  Form->Enter();
  Probe->Invalidate();
  Form->Leave();
  EXPECT_EQ(Form->Repaints, 0);
  Probe->Color = 0xFF00FF00u;
  Probe->Invalidate();
  Form->Leave();
  EXPECT_EQ(Form->Repaints, 1);
  EXPECT_EQ(Probe->Paints, 1);
  EXPECT_EQ(DIB()->ScanLines24(20)[20].G, 0xFF);
  Form->Enter();
  Form->Leave();  // nothing pending: no paint
  EXPECT_EQ(Form->Repaints, 1);
}

TEST_F(DrawForms, AnInvalidationInsidePaintIsDropped) {
  Probe->OnPaint = [this] {
    Probe->Invalidate();
    Form->Device()->InvalidateRect({150, 100, 160, 110});
  };
  Drawer->Changed.clear();
  Form->Enter();
  Probe->Invalidate();
  Form->Leave();
  EXPECT_EQ(Probe->Paints, 1);
  ASSERT_EQ(Drawer->Changed.size(), 1u);
  EXPECT_EQ(Drawer->Changed[0], (core::TRect{10, 10, 50, 30}));  // the control only
  EXPECT_EQ(Form->Device()->AreaPending, 0);
  EXPECT_EQ(Form->Device()->FullPassPending, 0);
  Probe->OnPaint = nullptr;
  Form->Enter();
  Form->Leave();
  EXPECT_EQ(Probe->Paints, 1);  // nothing was queued
}

TEST_F(DrawForms, ALeaveWithoutEnterIsAnInternalError) {
  EXPECT_THROW(Form->Leave(), core::EAssertionFailed);
}

TEST_F(DrawForms, FlushLockPaintsWhatIsPendingAndKeepsTheCount) {
  Form->Enter();
  Form->Enter();
  Probe->Invalidate();
  const int32_t former = Form->FlushLock();
  EXPECT_EQ(former, 2);
  EXPECT_EQ(Form->Repaints, 1);
  Form->RestoreLock(former);
  Form->Leave();
  Form->Leave();
  EXPECT_EQ(Form->LockCount(), 0);
}

TEST_F(DrawForms, AShiftKeyGivesTheControlUnderThePointerAFreshMove) {
  Form->OnKeyboard = [](TKeyboardData*) {};
  Form->MouseMessage(0, 20, 15, 0, 0);
  ASSERT_EQ(Probe->Moves, (std::vector<std::string>{"10,5"}));  // in the control's coordinates
  uint16_t key = 16;
  Form->KeyboardMessage(0, key, 1);
  EXPECT_EQ(Probe->Moves, (std::vector<std::string>{"10,5", "10,5"}));
  key = 16;
  Form->KeyboardMessage(0, key, 1);  // already down: no change, no move
  EXPECT_EQ(Probe->Moves.size(), 2u);
}

TEST_F(DrawForms, AHandledKeyIsConsumed) {
  Form->OnKeyboard = [](TKeyboardData* D) { D->Handled = D->Key == 9; };
  uint16_t key = 9;
  Form->KeyboardMessage(0, key, 1);
  EXPECT_EQ(key, 0);
  key = 'A';
  Form->KeyboardMessage(0, key, 1);
  EXPECT_EQ(key, 'A');
}

TEST_F(DrawForms, InputIsIgnoredWhileAModalChildRuns) {
  Form->MouseDepth = 1;
  Form->MouseMessage(0, 20, 15, 0, 0);
  EXPECT_TRUE(Probe->Moves.empty());
  Form->MouseDepth = 0;
}

// A handler may free the form it runs in: the form lives until the entry
// point it was called from returns, and freeing the last form then ends the
// application once.
class DrawFormsFreedInAHandler : public DrawForms {
 protected:
  void FreeAll() {
    core::Free(Root);
    Root = nullptr;
    core::Free(Form);
    Form = nullptr;
    EXPECT_FALSE(core::Application.load()->Terminated());  // still running the event
  }
  core::testing_support::TTestApplication App;
};

TEST_F(DrawFormsFreedInAHandler, InsideAKeyHandler) {
  Form->OnKeyboard = [this](TKeyboardData* D) {
    D->Handled = 1;
    FreeAll();
  };
  uint16_t key = 'A';
  Form->KeyboardMessage(0, key, 1);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(FormCount(), 0);
  EXPECT_TRUE(App->Terminated());
}

TEST_F(DrawFormsFreedInAHandler, InsideAMouseHandler) {
  Probe->OnMouse = [this] { FreeAll(); };
  Form->MouseMessage(0, 20, 15, 0, 0);
  EXPECT_EQ(FormCount(), 0);
  EXPECT_TRUE(App->Terminated());
}

TEST_F(DrawFormsFreedInAHandler, InsidePaintAtTheOutermostLeave) {
  Probe->OnPaint = [this] { FreeAll(); };
  TTestForm* form = Form;
  form->Enter();
  form->Enter();
  Probe->Invalidate();
  form->Leave();
  form->Leave();  // paints: the control frees the form
  EXPECT_EQ(FormCount(), 0);
  EXPECT_TRUE(App->Terminated());
}

TEST_F(DrawFormsFreedInAHandler, InsideAMoveHandler) {
  Form->OnMoved = [this](int32_t, intptr_t, intptr_t) { FreeAll(); };
  Form->DoCommand(fuPosition);
  EXPECT_EQ(FormCount(), 0);
}

TEST_F(DrawFormsFreedInAHandler, InsideAResizeHandler) {
  Form->OnResized = [this](int32_t, int32_t) { FreeAll(); };
  Form->DoCommand(fuSize);
  EXPECT_EQ(FormCount(), 0);
}

// Empty, inverted and huge client areas: the form resizes, paints and takes
// input without a crash or an unbounded back buffer.
TEST_F(DrawForms, OddClientSizesAreSafe) {
  const core::TRect cases[] = {{0, 0, 0, 0},        {10, 10, -50, -50},          {0, 0, 100000, 100000},
                               {0, 0, 1, 70000},    {-20000, -20000, 5, 5},       {0, 0, 1 << 20, 1 << 20},
                               {100, 50, 300, 200}};
  for (const core::TRect& r : cases) {
    Form->SetBounds(r);
    Form->DoCommand(fuSize);
    Form->Enter();
    Probe->Invalidate();
    Form->Device()->InvalidateRect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    Form->Leave();
    Form->MouseMessage(ssLeft, INT32_MAX, INT32_MIN, 1, 1);
    Form->MouseMessage(0, INT32_MIN, INT32_MAX, 1, 2);
    Form->Paint({});
    EXPECT_EQ(Form->LockCount(), 0) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
  ASSERT_TRUE(DIB());
  EXPECT_EQ(DIB()->ScanLines24(20)[20].B, 0xFF);
}

// A child whose modal run is a test's function.
std::function<void()> g_ModalRun;
class TModalController : public TFakeController {
 public:
  using TFakeController::TFakeController;
  void ExecuteModal(TFormController*) override {
    if (g_ModalRun) g_ModalRun();
  }
};
void MakeModalFake(TKrForm* Form) { new TModalController(Form); }

TEST_F(DrawFormsFreedInAHandler, AModalChildFromAKeyHandlerFlushesAndLocksItsOwner) {
  auto* child = core::Create<TDrawFrameForm>(false, &MakeModalFake);
  g_ModalRun = [this] {
    EXPECT_EQ(Form->Repaints, 1);  // what the handler invalidated is painted first
    EXPECT_EQ(Form->LockCount(), 0);
    EXPECT_EQ(Form->MouseDepth, 1);
    Form->MouseMessage(0, 20, 15, 0, 0);  // the owner takes no input meanwhile
    EXPECT_TRUE(Probe->Moves.empty());
  };
  Form->OnKeyboard = [this, child](TKeyboardData*) {
    Probe->Invalidate();
    child->ShowModal(Form);
  };
  uint16_t key = 'A';
  Form->KeyboardMessage(0, key, 1);
  EXPECT_EQ(Form->LockCount(), 0);
  EXPECT_EQ(Form->MouseDepth, 0);
  g_ModalRun = nullptr;
  core::Free(child);
}

TEST_F(DrawFormsFreedInAHandler, TheOwnerFreedWhileItsModalChildRuns) {
  auto* child = core::Create<TDrawFrameForm>(false, &MakeModalFake);
  g_ModalRun = [this] { FreeAll(); };
  child->ShowModal(Form);
  g_ModalRun = nullptr;
  EXPECT_EQ(FormCount(), 1);
  EXPECT_FALSE(App->Terminated());
  core::Free(child);
  EXPECT_TRUE(App->Terminated());
}

// A repaint of R fills only R, and with an origin the canvas moves.
TEST(DevDrawSurface, DrawingIsClippedToTheUpdateAreaAndTheClip) {
  raster::EnsureRasterUnits();
  core::TRef<render3d::TMemoryDevDrawer> drawer = core::New<render3d::TMemoryDevDrawer>();
  core::TRef<TDevDrawSurface> surface = core::New<TDevDrawSurface>(drawer.Get());
  surface->SetupDrawer(0, {0, 0, 10, 10});
  surface->PaintCallback = [](TDevDrawSurface* S) {
    S->FillRect({0, 0, 10, 10}, 0xFF000000u);
    S->Origin = {1, 1};
    EXPECT_TRUE(S->IsRectVisible({1, 1, 2, 2}));
    EXPECT_FALSE(S->IsRectVisible({9, 9, 12, 12}));
    S->FillRect({0, 0, 10, 10}, 0xFFFF0000u);
  };
  surface->Repaint({0, 0, 10, 10});
  surface->PaintCallback = [](TDevDrawSurface* S) {
    S->Origin = {1, 1};
    S->FillRect({0, 0, 10, 10}, 0xFF00FF00u);
  };
  surface->Repaint({2, 2, 4, 4});
  std::string rows;
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      const raster::TFColor c = drawer->DIB()->ScanLines24(y)[x];
      rows += c.G ? 'g' : c.R ? 'r' : '.';
    }
    rows += '/';
  }
  EXPECT_EQ(rows, "....../.rrrrr/.rggrr/.rggrr/.rrrrr/.rrrrr/");
  EXPECT_EQ(surface->ClipRect, core::TRect{});  // closed after the cycle
}

// Keeps the record of the last Present, so a record made per refresh could
// not take the old one's address.
class TPresentDrawer : public render3d::TMemoryDevDrawer {
 public:
  core::TRef<render3d::TRefreshParams> Last;
  int32_t Records = 0;
  bool Present(render3d::TRefreshParams* Params) override {
    if (Params != Last.Get()) ++Records;
    Last = core::TRef<render3d::TRefreshParams>(Params);
    return true;
  }
};

TEST(DevDrawSurface, EveryRefreshReusesOneRecord) {
  raster::EnsureRasterUnits();
  core::TRef<TPresentDrawer> drawer = core::New<TPresentDrawer>();
  core::TRef<TDevDrawSurface> surface = core::New<TDevDrawSurface>(drawer.Get());
  surface->SetupDrawer(0, {0, 0, 10, 10});
  surface->PaintCallback = [](TDevDrawSurface* S) { S->FillRect({0, 0, 10, 10}, 0xFF000000u); };
  for (int32_t i = 0; i < 3; ++i) surface->Repaint({0, 0, 10, 10});
  EXPECT_EQ(drawer->Records, 1);
  ASSERT_TRUE(drawer->Last);
  EXPECT_EQ(drawer->Last->Rect, (core::TRect{0, 0, 10, 10}));
}

TEST(DrawFormLifetime, FreeingTheLastDrawnFormTerminatesTheApplication) {
  raster::EnsureRasterUnits();
  core::testing_support::TTestApplication app;
  ASSERT_EQ(FormCount(), 0);
  auto* first = core::Create<TTestForm>();
  auto* second = core::Create<TTestForm>();
  core::Free(first);
  EXPECT_FALSE(core::Application.load()->Terminated());  // another is left
  core::Free(second);
  EXPECT_TRUE(core::Application.load()->Terminated());
}

// A drawer that says whether it draws by hardware.
class TFlagDrawer : public render3d::TMemoryDevDrawer {
 public:
  explicit TFlagDrawer(bool A) : Accelerated(A) {}
  bool Accelerated;
  bool IsAccelerated() override { return Accelerated; }
};

std::vector<bool> g_HookCalls;
bool GiveFlagDrawer(render3d::TDrawnForm* Form, bool Accelerated) {
  g_HookCalls.push_back(Accelerated);
  return Form->TakeDrawer(core::New<TFlagDrawer>(Accelerated).Get());
}

TEST(DrawFormLifetime, TheHookChainGivesTheSurfaceAndRunsAgainOnlyForAnotherWish) {
  raster::EnsureRasterUnits();
  g_HookCalls.clear();
  const render3d::TFormDrawerHook previous = render3d::InstallFormDrawerHook(&GiveFlagDrawer);
  auto* form = core::Create<TTestForm>();
  ASSERT_TRUE(form->Surface());
  EXPECT_FALSE(form->IsAccelerated());
  form->SetAccelerated(false);  // already so: the chain does not run
  EXPECT_EQ(g_HookCalls, (std::vector<bool>{false}));
  form->SetAccelerated(true);
  EXPECT_TRUE(form->IsAccelerated());
  EXPECT_EQ(g_HookCalls, (std::vector<bool>{false, true}));
  core::Free(form);
  render3d::InstallFormDrawerHook(previous);
}

}  // namespace
}  // namespace gui
