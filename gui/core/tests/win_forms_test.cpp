// The form controller over the window layer without a display: styles and
// window manager hints of each form kind, the default bounds, styles set
// from outside, notifications, the layered road, failures reported instead
// of escaping a window procedure, and command texts run for a form.
#include "gui/core/win_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "gui/core/hooks.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_bitmap.h"
#include "platform/window/layered_windows.h"
#include "platform/window/window_manager_hints.h"
#include "platform/window/window_system.h"

namespace gui {
namespace {

// Passed to the form's constructor as its controller factory. The new controller is not returned,
// so the form gets it through the construction itself, and Controller() hands it out later.
void WinFormsMakeController(TKrForm* Form) { core::Create<TWinFormController>(Form); }

// The cast is unchecked, so it holds only for forms built with the factory above.
TWinFormController* WinFormControllerOf(TKrForm* Form) {
  return static_cast<TWinFormController*>(Form->Controller());
}

// Each row gives kind, icons, visible, stay on top and state, then the two style words expected.
// Icon bit 1 brings the system menu, and without it the box bits count for nothing (icons 6).
// State works as bits: 1 adds 0x20000000, 2 adds 0x01000000, and the row with 3 has both.
TEST(WinFormStyles, EachKindHasTheStylesOfItsTable) {
  struct TCase {
    int32_t Kind;
    uint32_t Icons;
    bool Visible;
    uint8_t StayOnTop;
    int32_t State;
    uint32_t Style, ExStyle;
  };
  constexpr uint32_t framed = 0x06C40000, menu = 0x80000, minBox = 0x20000, maxBox = 0x10000;
  const TCase cases[] = {
      {0, 7, false, 0, 0, 0x80000000, 0x10000},
      {1, 7, false, 0, 0, framed | menu | minBox | maxBox, 0x10100},
      {1, 6, false, 0, 0, framed, 0x10100},  // no system menu: no boxes either
      {1, 9, true, 1, 0, framed | menu | 0x10000000, 0x10100 | 0x400 | 8},
      {2, 7, false, 0, 0, framed | menu | minBox | maxBox, 0x10180},
      {3, 1, false, 0, 2, framed | menu | 0x01000000, 0x10180},
      {4, 7, false, 0, 0, 0x80000000 | 0x00800000, 0x10100},
      {5, 7, false, 0, 1, 0x00C00000 | menu | minBox | 0x20000000, 0x10100},  // no maximise box
      {6, 15, false, 0, 0, 0x00C00000 | menu, 0x10100 | 0x400},               // neither box
      {0, 15, false, 2, 3, 0x80000000 | 0x20000000 | 0x01000000, 0x10000},  // stay on top 2 is not topmost
      {kPopupFormKind, 7, false, 0, 0, 0x80000000, 0x10080},  // a popup: unframed, no icons
  };
  for (const TCase& c : cases) {
    // Several rows share kind 1, so the trace names the icons too; otherwise a failure would not
    // say which row it came from.
    SCOPED_TRACE("kind " + std::to_string(c.Kind) + " icons " + std::to_string(c.Icons));
    const TFormStyles s = ComputeFormStyles(c.Kind, c.Icons, c.Visible, c.StayOnTop, c.State);
    EXPECT_EQ(s.Style, c.Style);
    EXPECT_EQ(s.ExStyle, c.ExStyle);
  }
  // Kinds run from 0 to kPopupFormKind. The nearest value on either side must throw rather than
  // fall back to some default style.
  EXPECT_THROW(ComputeFormStyles(kPopupFormKind + 1, 0, false, 0, 0), core::EAssertionFailed);
  EXPECT_THROW(ComputeFormStyles(-1, 0, false, 0, 0), core::EAssertionFailed);
}

// The hints depend on the kind and on the computed styles together. Kind 1 with icons 0 loses the
// menu and both boxes, and with them the close, minimise and maximise functions, but stays
// resizable. Kinds 2 and 3 with the same icons 1 differ in resizing.
TEST(WinFormStyles, TheWindowManagerIsAskedForWhatTheKindMeans) {
  using namespace platform;
  struct TCase {
    int32_t Kind;
    uint32_t Icons;
    uint8_t StayOnTop;
    uint32_t Decorations, Functions;
    bool Resizable, Utility, Topmost;
  };
  constexpr uint32_t allDecor =
      kWmDecorBorder | kWmDecorTitle | kWmDecorResize | kWmDecorMenu | kWmDecorMinimize | kWmDecorMaximize;
  constexpr uint32_t allFunc = kWmFuncMove | kWmFuncResize | kWmFuncClose | kWmFuncMinimize | kWmFuncMaximize;
  const TCase cases[] = {
      {0, 7, 0, 0, kWmFuncMove, false, false, false},
      {1, 7, 0, allDecor, allFunc, true, false, false},
      {1, 0, 1, kWmDecorBorder | kWmDecorTitle | kWmDecorResize, kWmFuncMove | kWmFuncResize, true, false, true},
      {2, 1, 0, kWmDecorBorder | kWmDecorTitle | kWmDecorResize | kWmDecorMenu,
       kWmFuncMove | kWmFuncResize | kWmFuncClose, true, true, false},
      {3, 1, 0, kWmDecorBorder | kWmDecorTitle | kWmDecorMenu, kWmFuncMove | kWmFuncClose, false, true, false},
      {4, 7, 0, kWmDecorBorder, kWmFuncMove, false, false, false},
      {5, 7, 0, kWmDecorBorder | kWmDecorTitle | kWmDecorMenu | kWmDecorMinimize,
       kWmFuncMove | kWmFuncClose | kWmFuncMinimize, false, false, false},
      {6, 7, 0, kWmDecorBorder | kWmDecorTitle | kWmDecorMenu, kWmFuncMove | kWmFuncClose, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.Kind));
    // The last argument says whether the window takes the focus. It is true for the whole table,
    // and the check after the loop covers false.
    const TWindowManagerHints h =
        WindowManagerHintsOf(c.Kind, ComputeFormStyles(c.Kind, c.Icons, false, c.StayOnTop, 0), true);
    EXPECT_EQ(h.Decorations, c.Decorations);
    EXPECT_EQ(h.Functions, c.Functions);
    EXPECT_EQ(h.UserResizable, c.Resizable);
    EXPECT_EQ(h.Utility, c.Utility);
    EXPECT_EQ(h.Topmost, c.Topmost);
    EXPECT_TRUE(h.TakesFocus);
  }
  EXPECT_FALSE(WindowManagerHintsOf(1, ComputeFormStyles(1, 7, false, 0, 0), false).TakesFocus);
}

// The size is three quarters of the work area, corrected by the frame metrics. In the first row
// 1920 gives 1440 and 1040 gives 780; the expected 1437 and 794 are 3 less and 14 more. The second
// row has the same corrections: 960 - 3 and 540 + 14. The third shows that the work area's own
// origin is added to the position.
TEST(WinFormStyles, DefaultBoundsFollowTheWorkArea) {
  struct TCase {
    core::TRect WorkArea;
    TFrameMetrics Metrics;
    core::TRect Expected;
  };
  const TCase cases[] = {
      {{0, 0, 1920, 1040}, {4, 4, 23}, {241, 123, 241 + 1437, 123 + 794}},
      {{0, 0, 1280, 720}, {4, 4, 23}, {161, 83, 161 + 957, 83 + 554}},
      {{100, 24, 1380, 744}, {1, 5, 20}, {100 + 160, 24 + 84, 100 + 160 + 959, 24 + 84 + 551}},
      {{0, 0, 0, 0}, {4, 4, 23}, {0, -7, 0, 7}},  // no work area: no negative width
  };
  for (const TCase& c : cases) EXPECT_EQ(DefaultFormBounds(c.WorkArea, c.Metrics), c.Expected);
}

class WinForms : public ::testing::Test {
 protected:
  // The form colour is set by a free function and not per form, so a dark colour left by one test
  // would reach the next without this reset.
  void SetUp() override { SetFormColor(0xE0, 0xE0, 0xE0); }
  // Frees what NewForm and the tests put in the list. A test that frees a form itself must also
  // take it out of the list, or it would be freed twice here.
  void TearDown() override {
    for (TKrForm* f : Forms) core::Free(f);
  }
  // The form enters the list before anything else is set, so it is freed even if a later call
  // throws. The bounds make it 300 by 200, and no window exists yet when this returns.
  TKrForm* NewForm(int32_t Kind = 1) {
    TKrForm* f = core::Create<TKrForm>(&WinFormsMakeController);
    Forms.push_back(f);
    f->SetFormKind(Kind);
    f->SetBounds({10, 20, 310, 220});
    return f;
  }
  std::vector<TKrForm*> Forms;
};

TEST_F(WinForms, TheWindowIsMadeOnFirstNeedWithTheFormsState) {
  TKrForm* f = NewForm(2);
  TWinFormController* c = WinFormControllerOf(f);
  // Setting the kind and the bounds must not make the window; GetHandle on the next line does.
  EXPECT_FALSE(c->HandleAllocated());
  const HWND w = HWND(c->GetHandle());
  ASSERT_NE(w, 0u);
  EXPECT_EQ(platform::GetWindowClassName(w), "TKrForm");
  // The expected style is computed with icons 7, hidden, not on top and state 0, so this also pins
  // down the defaults of a new form.
  EXPECT_EQ(uint32_t(platform::GetWindowLongPtr(w, platform::GWL_STYLE)), ComputeFormStyles(2, 7, false, 0, 0).Style);
  EXPECT_EQ(platform::GetWindowExStyle(w), 0x10180u);
  platform::TWindowManagerHints h;
  ASSERT_TRUE(platform::GetWindowManagerHints(w, h));
  EXPECT_TRUE(h.Utility);
  EXPECT_FALSE(h.DarkTitle);  // a light form colour
  core::TRect client;
  c->GetClientRect(client);
  // The client area starts at its own origin and has the full 300 by 200 of the bounds, with
  // nothing taken off for a frame.
  EXPECT_EQ(client, (core::TRect{0, 0, 300, 200}));
  EXPECT_EQ(c->SetTaskbarProgress(1, 0.5), false);  // no task bar list here
  // After a call with 1 the controller answers 2, so the number passed in and the number read back
  // must not be taken for the same scale.
  EXPECT_EQ(c->ProgressState(), 2);
  EXPECT_FALSE(c->SetTaskbarProgress(4, 0.5));
}

// For a grey, 0x7F still counts as dark and 0x80 as light. The second form is made after the
// colour changes, so each window is checked against the colour in force when it was made.
TEST_F(WinForms, ADarkFormColourAsksForTheDarkTitleBar) {
  SetFormColor(0x7F, 0x7F, 0x7F);
  TKrForm* f = NewForm();
  platform::TWindowManagerHints h;
  ASSERT_TRUE(platform::GetWindowManagerHints(HWND(f->Controller()->GetHandle()), h));
  EXPECT_TRUE(h.DarkTitle);
  EXPECT_TRUE(WinFormControllerOf(f)->DarkTitleBar());
  SetFormColor(0x80, 0x80, 0x80);
  TKrForm* light = NewForm();
  // Called only for its effect of making the window; the handle itself is not needed.
  light->Controller()->GetHandle();
  EXPECT_FALSE(WinFormControllerOf(light)->DarkTitleBar());
}

TEST_F(WinForms, AStyleSetFromOutsideKeepsTheManagedBits) {
  TKrForm* f = NewForm(2);
  const HWND w = HWND(f->Controller()->GetHandle());
  const uint32_t style = uint32_t(platform::GetWindowLongPtr(w, platform::GWL_STYLE));
  // Clearing everything and setting an unmanaged bit: only the unmanaged bit changes.
  platform::SetWindowLongPtr(w, platform::GWL_STYLE, 0x00000001);
  EXPECT_EQ(uint32_t(platform::GetWindowLongPtr(w, platform::GWL_STYLE)), style | 0x1);
  // Sets every bit except 0x10000000, the one the styles table adds for a visible form. Only the
  // managed bits are compared afterwards, since the others may well have changed.
  platform::SetWindowLongPtr(w, platform::GWL_STYLE, intptr_t(0xFFFFFFFFu & ~0x10000000u));
  const uint32_t after = uint32_t(platform::GetWindowLongPtr(w, platform::GWL_STYLE));
  EXPECT_EQ(after & kManagedStyleMask, style & kManagedStyleMask);
  platform::SetWindowLongPtr(w, platform::GWL_EXSTYLE, 0);
  EXPECT_EQ(platform::GetWindowExStyle(w) & kManagedExStyleMask, 0x10180u);
  // The controller's own change goes through.
  f->SetFormKind(0);
  // Going from kind 2 to kind 0 must pass the same guard that held back the outside changes, and
  // the extended style drops from 0x10180 to 0x10000.
  EXPECT_EQ(uint32_t(platform::GetWindowLongPtr(w, platform::GWL_STYLE)) & kManagedStyleMask, WS_POPUP);
  EXPECT_EQ(platform::GetWindowExStyle(w), 0x10000u);
}

TEST_F(WinForms, BorderIconsOfAVisibleWindowChangeInPlaceAndNotifyTwice) {
  TKrForm* f = NewForm(1);
  f->SetVisible(true);
  EXPECT_TRUE(f->Visible());
  const HWND w = HWND(f->Controller()->GetHandle());
  struct TCount : os::TEventHandler {
    int32_t Icons = 0;
    // The comparison yields 0 or 1, so only events with this tag are counted.
    void HandleEvent(core::TRefObject*, int32_t Tag, void*) override { Icons += Tag == fuBorderIcons + 1; }
  };
  core::TRef<TCount> count = core::New<TCount>();
  // The form lives until TearDown while the counter ends with the test body, so the handler is
  // removed again at the end of the test.
  f->Events()->Add(fuBorderIcons + 1, count.Get());
  f->SetBorderIcons(biSystemMenu);
  EXPECT_EQ(count->Icons, 2);
  EXPECT_EQ(HWND(f->Controller()->GetHandle()), w);  // the same window
  // The boxes must go from the window's style and from the window manager's hints, because the two
  // are kept separately.
  EXPECT_EQ(uint32_t(platform::GetWindowLongPtr(w, platform::GWL_STYLE)) & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u);
  platform::TWindowManagerHints h;
  ASSERT_TRUE(platform::GetWindowManagerHints(w, h));
  EXPECT_EQ(h.Functions & platform::kWmFuncMaximize, 0u);
  f->Events()->Remove(fuBorderIcons + 1, count.Get());
}

TEST_F(WinForms, ShowMapsWithoutFocusAndAClickDoesNotActivate) {
  TKrForm* f = NewForm(4);
  f->Show(nullptr);
  const HWND w = HWND(f->Controller()->GetHandle());
  platform::TWindowManagerHints h;
  ASSERT_TRUE(platform::GetWindowManagerHints(w, h));
  EXPECT_FALSE(h.TakesFocus);
  // In the hints table kind 4 without stay on top is not topmost, so this comes from the form or
  // its controller and not from the kind's hints alone.
  EXPECT_TRUE(h.Topmost);  // a border popup stays on top
  EXPECT_EQ(platform::SendMessage(w, 33, 0, 0), 3);  // WM_MOUSEACTIVATE: no activation
  f->Hide();
  f->SetVisible(true);  // shown normally: it takes the focus again
  // The hints are a copy taken at the time of the call, so they are read again after the form is
  // shown the second time.
  ASSERT_TRUE(platform::GetWindowManagerHints(w, h));
  EXPECT_TRUE(h.TakesFocus);
}

TEST_F(WinForms, APopupOutlivesTheOwnerItWasShownFor) {
  TKrForm* owner = NewForm(1);
  owner->SetVisible(true);
  TKrForm* popup = NewForm(4);
  popup->Show(owner);
  const HWND w = HWND(popup->Controller()->GetHandle());
  platform::TWindowManagerHints h;
  ASSERT_TRUE(platform::GetWindowManagerHints(w, h));
  // Read while the owner still exists, because the comparison after it is freed needs the old
  // value.
  const platform::TWindowHandle ownerTop = platform::TopLevelWindow(HWND(owner->Controller()->GetHandle()));
  EXPECT_EQ(h.TransientFor, ownerTop);
  // The owner goes first; the popup is hidden and shown again, now without it.
  core::Free(owner);
  // The owner was made first and so stands at the front. Without this erase TearDown would free it
  // a second time.
  Forms.erase(Forms.begin());
  popup->Hide();
  popup->SetVisible(true);
  EXPECT_TRUE(popup->Visible());
  // The handle is asked for again instead of reusing the earlier one, so the check holds even if
  // showing the popup made a new window.
  ASSERT_TRUE(platform::GetWindowManagerHints(HWND(popup->Controller()->GetHandle()), h));
  EXPECT_NE(h.TransientFor, ownerTop);
  EXPECT_EQ(WinFormControllerOf(popup)->OwnerWindow(), 0u);  // no application window in this test
}

TEST_F(WinForms, WindowManagerResizesReachTheFormThroughItsBoundsHandler) {
  TKrForm* f = NewForm(1);
  f->SetVisible(true);
  const HWND w = HWND(f->Controller()->GetHandle());
  // A listener that keeps the width at most 250.
  struct TClamp : os::TEventHandler {
    void HandleEvent(core::TRefObject*, int32_t, void* Param) override {
      auto* d = static_cast<TAdjustBoundsData*>(Param);
      // The handler changes the rectangle in place and keeps the left edge. The report of 15 to
      // 415 is 400 wide and becomes 15 to 265; the later one from 40 to 290 is exactly 250 wide
      // and passes unchanged.
      if (d->Rect.Right - d->Rect.Left > 250) d->Rect.Right = d->Rect.Left + 250;
    }
  };
  core::TRef<TClamp> clamp = core::New<TClamp>();
  f->Events()->Add(feAdjustBounds, clamp.Get());
  // Stands in for the window manager: it reports a new rectangle for the system window, which must
  // pass through the form's handler before it becomes the form's bounds.
  platform::ReportSystemWindowRect(w, {15, 25, 415, 125});
  EXPECT_EQ(f->Bounds(), (core::TRect{15, 25, 265, 125}));
  platform::ReportSystemWindowRect(w, {40, 50, 290, 150});  // a move
  EXPECT_EQ(f->Bounds(), (core::TRect{40, 50, 290, 150}));
  f->Events()->Remove(feAdjustBounds, clamp.Get());
}

TEST_F(WinForms, KindThreeFormsAreNotSizedFromTheirMenu) {
  TKrForm* f = NewForm(3);
  const HWND w = HWND(f->Controller()->GetHandle());
  EXPECT_EQ(platform::SendMessage(w, 274, 0xF002, 0), 0);
  TKrForm* g = NewForm(1);
  const HWND v = HWND(g->Controller()->GetHandle());
  // The answer is 1 in the high word and 0 in the low word. It is asked of a kind 1 form, so it is
  // not tied to kind 3.
  EXPECT_EQ(platform::SendMessage(v, 0x120, 0, 0), 0x10000);  // WM_MENUCHAR: no beep
}

// A window that asks for per-pixel alpha is made with the layered style, so
// the system window gets the visual that blends by alpha when it is made.
struct TCreatedLog {
  // The log is static because the back end's Created hook is a plain function without a context
  // pointer. The test therefore has to clear it before use.
  static inline std::vector<bool> PerPixelAlpha;
  static void Created(platform::TWindowHandle, const platform::TWindowParams& Params) {
    PerPixelAlpha.push_back(Params.PerPixelAlpha);
  }
};

TEST_F(WinForms, ALayeredImageMakesTheWindowAgainWithTheAlphaVisual) {
  const platform::TWindowBackend saved = platform::GetWindowBackend();
  platform::TWindowBackend fake;
  fake.Created = &TCreatedLog::Created;
  // Installed before the form exists, so that the first making of its window is logged as well.
  platform::SetWindowBackend(fake);
  TCreatedLog::PerPixelAlpha.clear();
  TKrForm* f = NewForm(0);
  f->SetVisible(true);
  TWinFormController* c = WinFormControllerOf(f);
  const HWND first = c->Window();
  raster::EnsureRasterUnits();
  core::TRef<raster::TBitmap> image = raster::CreateWrappedBitmap(4, 3, raster::pfA8R8G8B8);
  // The result is only kept here and checked later, so the saved back end is put back before any
  // check runs.
  const bool shown = c->SetLayeredImage(image.Get(), 256);
  platform::SetWindowBackend(saved);
  EXPECT_TRUE(shown);
  EXPECT_NE(c->Window(), first);
  // Exactly two windows were made: the first without per-pixel alpha when the form was shown, the
  // second with it for the image.
  EXPECT_EQ(TCreatedLog::PerPixelAlpha, (std::vector<bool>{false, true}));
  platform::TLayeredImage layered;
  ASSERT_TRUE(platform::GetLayeredImage(c->Window(), layered));
  EXPECT_EQ(layered.Width, 4);
}

TEST_F(WinForms, AFailureInAWindowMessageIsReportedNotThrownThroughTheWindowSystem) {
  // Answers a close action of 7, which the controller rejects with an assertion, and so gives the
  // test a failure that starts inside a window message.
  class TBadClose : public TKrForm {
   public:
    TBadClose() : TKrForm(&WinFormsMakeController) {}
    void GetCloseAction(int32_t& Action) override { Action = 7; }
  };
  auto* f = core::Create<TBadClose>();
  // This form is not made by NewForm, so it is added by hand for TearDown to free.
  Forms.push_back(f);
  // Static because the lambda below captures nothing and could not reach an ordinary local. It is
  // cleared since it keeps its contents if the test runs again in the same process.
  static std::vector<std::string> reports;
  reports.clear();
  core::SetExceptionPresenter([](const std::string& Message) { reports.push_back(Message); });
  const HWND w = HWND(f->Controller()->GetHandle());
  EXPECT_NO_THROW(platform::SendMessage(w, 16, 0, 0));  // WM_CLOSE
  // Taken out before the first ASSERT, because an early return would leave the presenter in place
  // for later tests.
  core::SetExceptionPresenter(nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("winForms: close action 7"), std::string::npos) << reports[0];
  EXPECT_TRUE(platform::IsWindow(w));  // the window lives on
  // Called directly, the same failures are the core's exceptions.
  EXPECT_THROW(f->Controller()->Close(), core::EAssertionFailed);
  TKrForm* g = NewForm();
  EXPECT_THROW(g->Controller()->Activate(), core::EAssertionFailed);  // no window yet
}

TEST_F(WinForms, ACommandTextForAFormShowsItsCaptionInactiveFirst) {
  TKrForm* f = NewForm();
  TWinFormController* c = WinFormControllerOf(f);
  struct TSeen {
    int32_t NcActivate = 0;
    // Counts only message 134 with a zero WParam, the inactive form of the caption message.
    void Hook(core::TRefObject*, THookMessage& M, bool&) { NcActivate += M.Msg == 134 && M.WParam == 0; }
  } seen;
  const THookMethod method = THookMethod::Of<&TSeen::Hook>(&seen);
  HookManager()->AddHooks(c, {134}, method);
  RunCommandTextForForm(f, u"", u"");  // nothing to run
  RunCommandTextForForm(nullptr, u"", u"");
  // The hook method points to a local object, so it must be removed, with the same method value,
  // before that object ends.
  HookManager()->RemoveHooks(c, {134}, method);
  // One message comes from the call with the form. The empty command text does not stop it, and
  // the call with a null form adds none.
  EXPECT_EQ(seen.NcActivate, 1);
  // Nothing in this test asks for the handle, so the window was made on the way.
  EXPECT_TRUE(c->HandleAllocated());
}

}  // namespace
}  // namespace gui
