#include "gui/core/win_forms.h"

#include <algorithm>
#include <string>

#include "core/application.h"
#include "core/exceptions.h"
#include "gui/core/hooks.h"
#include "gui/core/input_types.h"
#include "gui/core/mouse_cursor.h"
#include "gui/core/screen.h"
#include "gui/core/win_application.h"
#include "os/process_launch.h"
#include "platform/kernel/system_info.h"
#include "platform/window/cursors.h"
#include "platform/window/input_messages.h"
#include "render3d/layered_window.h"

namespace gui {
namespace {

constexpr char16_t kFormsClassName[] = u"TKrForm";

constexpr uint32_t kWmDestroy = 2, kWmActivate = 6, kWmSetText = 12, kWmPaint = 15, kWmClose = 16,
                   kWmEraseBkgnd = 20, kWmCancelMode = 31, kWmSetCursor = 32, kWmMouseActivate = 33,
                   kWmWindowPosChanged = 71, kWmStyleChanging = 124, kWmNcHitTest = 132, kWmNcActivate = 134,
                   kWmImeStartComposition = 269, kWmSysCommand = 274, kWmMenuChar = 0x120, kWmSizing = 532,
                   kWmCaptureChanged = 533;
constexpr int64_t kHtClient = 1;
constexpr int32_t kNoImePosition = -2147483647;

struct TWinFormsState {
  uint16_t Atom = 0;
  uint32_t ReleaseMessage = 0;
  TWinFormController* Creating = nullptr;
  bool FactoryInstalled = false;
  TFrameMetrics Metrics;
};

TWinFormsState& FormsState() {
  static TWinFormsState state;  // trivially destructible: nothing runs in teardown
  return state;
}

uint32_t ReleaseMessage() {
  TWinFormsState& s = FormsState();
  if (!s.ReleaseMessage) s.ReleaseMessage = HookManager()->AllocMessage();
  return s.ReleaseMessage;
}

// The form colour as the form background; the system's button face when none was set.
uint32_t FormColour() {
  uint32_t colour;
  if (!GetFormColor(colour)) {
    SetFormColor(0xF0, 0xF0, 0xF0);
    GetFormColor(colour);
  }
  return colour;
}

core::TRect ToRect(const platform::TWindowRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }
platform::TWindowRect ToWindowRect(const core::TRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

// The window controller of a form still alive: an owner remembered by a
// popup may have been freed since (a form leaves the list when disposed).
TWinFormController* LiveWinController(TFormController* Controller) {
  if (!Controller) return nullptr;
  for (TKrForm* f = FirstForm(); f; f = f->Next())
    if (f->Controller() == Controller) return dynamic_cast<TWinFormController*>(Controller);
  return nullptr;
}

int32_t PlacementState(HWND Window) {
  platform::TWindowPlacement placement;
  if (!platform::GetWindowPlacement(Window, placement)) return wsNormal;
  switch (placement.ShowCmd) {
    case 2:  // shown minimised
    case 6:  // minimise
      return placement.RestoresMaximized ? wsMinimizedFromMaximized : wsMinimized;
    case 3:  // shown maximised
      return wsMaximized;
    default:
      return wsNormal;
  }
}

}  // namespace

// --- Styles and hints ---------------------------------------------------------

TFormStyles ComputeFormStyles(int32_t Kind, uint32_t BorderIcons, bool Visible, uint8_t StayOnTop,
                              int32_t WindowState) {
  TFormStyles s;
  constexpr uint32_t framed = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME;
  uint32_t icons = 0;
  switch (Kind) {
    case 0:
      s.Style = WS_POPUP;
      break;
    case 1:
      s = {framed, WS_EX_WINDOWEDGE};
      icons = BorderIcons;
      break;
    case 2:
    case 3:
      s = {framed, WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW};
      icons = BorderIcons;
      break;
    case 4:
      s = {WS_POPUP | WS_BORDER, WS_EX_WINDOWEDGE};
      break;
    case 5:
      s = {WS_CAPTION, WS_EX_WINDOWEDGE};
      icons = BorderIcons & 251;
      break;
    case 6:
      s = {WS_CAPTION, WS_EX_WINDOWEDGE};
      icons = BorderIcons & 249;
      break;
    case kPopupFormKind:
      s = {WS_POPUP, WS_EX_TOOLWINDOW};
      break;
    default:
      XYL_ASSERT(false, "winForms: form kind " + std::to_string(Kind));
  }
  s.ExStyle |= WS_EX_CONTROLPARENT;
  if (StayOnTop == 1) s.ExStyle |= WS_EX_TOPMOST;
  if (Visible) s.Style |= WS_VISIBLE;
  if (WindowState & 1) s.Style |= WS_MINIMIZE;
  if (WindowState & 2) s.Style |= WS_MAXIMIZE;
  if (icons & biSystemMenu) {
    s.Style |= WS_SYSMENU;
    if (icons & biMinimize) s.Style |= WS_MINIMIZEBOX;
    if (icons & biMaximize) s.Style |= WS_MAXIMIZEBOX;
  }
  if (icons & biHelp) s.ExStyle |= WS_EX_CONTEXTHELP;
  return s;
}

platform::TWindowManagerHints WindowManagerHintsOf(int32_t Kind, const TFormStyles& Styles, bool TakesFocus) {
  using namespace platform;
  TWindowManagerHints h;
  const uint32_t s = Styles.Style;
  const bool caption = (s & WS_CAPTION) == WS_CAPTION;
  // A kind 3 form has the sizing frame but its border answers as client area.
  h.UserResizable = (s & WS_THICKFRAME) && Kind != 3;
  h.Utility = Styles.ExStyle & WS_EX_TOOLWINDOW;
  h.Topmost = Styles.ExStyle & WS_EX_TOPMOST;
  h.TakesFocus = TakesFocus;
  h.Decorations = caption ? kWmDecorBorder | kWmDecorTitle : (s & WS_BORDER) ? kWmDecorBorder : 0;
  h.Functions = kWmFuncMove;
  if (h.UserResizable) {
    h.Functions |= kWmFuncResize;
    if (caption) h.Decorations |= kWmDecorResize;
  }
  if (s & WS_SYSMENU) {
    h.Functions |= kWmFuncClose;
    if (caption) h.Decorations |= kWmDecorMenu;
  }
  if (s & WS_MINIMIZEBOX) {
    h.Functions |= kWmFuncMinimize;
    if (caption) h.Decorations |= kWmDecorMinimize;
  }
  if (s & WS_MAXIMIZEBOX) {
    h.Functions |= kWmFuncMaximize;
    if (caption) h.Decorations |= kWmDecorMaximize;
  }
  return h;
}

TFrameMetrics GetFrameMetrics() { return FormsState().Metrics; }

core::TRect DefaultFormBounds(const core::TRect& WorkArea, const TFrameMetrics& M) {
  const int32_t w = WorkArea.Right - WorkArea.Left, h = WorkArea.Bottom - WorkArea.Top;
  const int32_t width = std::max(0, (w - M.FrameX) * 3 / 4), height = std::max(0, (h - M.FrameY + M.Caption) * 3 / 4);
  const int32_t left = WorkArea.Left + (w - width) / 2, top = WorkArea.Top + (h - height) / 2;
  return {left, top, left + width, top + height};
}

// --- Creation -----------------------------------------------------------------

// The class procedure: hands the first message of a window being made to its
// controller, which binds its method to the window from then on.
intptr_t FormCreationProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  TWinFormController* c = FormsState().Creating;
  if (!c) return 0;
  FormsState().Creating = nullptr;
  c->Window_ = Window;
  c->BoundWindow_ = Window;
  c->BoundProc_ =
      BindWindowMethod(Window, TBoundWindowMethod::Of<&TWinFormController::WindowMethod>(c));
  WndAPI->SetWindowLongPtr(Window, platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(c->BoundProc_));
  return c->BoundProc_(Window, Msg, WParam, LParam);
}

class TWinFormController::TMouseSink final : public TInputSink {
 public:
  explicit TMouseSink(TWinFormController* C) : C_(C) {}
  void KeyboardMessage(uint32_t, uint16_t&, int32_t) override {}
  void MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) override {
    C_->MouseMethod(Shift, X, Y, Button, Kind);
  }

 private:
  TWinFormController* C_;
};

class TWinFormController::TFormWheelSink final : public TWheelSink {
 public:
  explicit TFormWheelSink(TKrForm* F) : F_(F) {}
  void WheelMessage(uint32_t Shift, core::TPoint P, int32_t Notches) override {
    F_->MouseWheelMessage(Shift, P.X, P.Y, Notches);
  }

 private:
  TKrForm* F_;
};

TWinFormController::TWinFormController(TKrForm* AForm) : TCustomWinFormController(AForm) { ReleaseMessage(); }

void TWinFormController::Dispose() {
  if (Window_) WndAPI->DestroyWindow(Window_);
  Window_ = 0;
  if (BoundProc_) UnbindWindowMethod(BoundWindow_);
  BoundProc_ = nullptr;
  TCustomWinFormController::Dispose();
}

HWND TWinFormController::OwnerWindow() {
  if (TWinFormController* owner = LiveWinController(Owner_); owner && owner->Window_) return owner->Window_;
  if (Form()->Unowned() && Form()->FormKind() != 4) return 0;
  auto* app = dynamic_cast<TWinApplication*>(core::Application.load());
  return app ? app->GetHandle() : 0;
}

TFormStyles TWinFormController::Styles() const {
  TKrForm* f = Form();
  TFormStyles s = ComputeFormStyles(f->FormKind(), f->BorderIcons(), f->Visible(), f->StayOnTop(), f->WindowState());
  if (Layered_) s.ExStyle |= WS_EX_LAYERED;
  return s;
}

bool TWinFormController::ShowsWithoutFocus() const { return ShowingPopup_; }

void TWinFormController::ApplyHints() {
  if (!Window_) return;
  platform::TWindowManagerHints h = WindowManagerHintsOf(Form()->FormKind(), Styles(), !ShowsWithoutFocus());
  // A popup border form shown by Show stays above the others.
  if (ShowingPopup_ && Form()->FormKind() == 4) h.Topmost = true;
  h.DarkTitle = DarkTitle_;
  const HWND owner = OwnerWindow();
  h.TransientFor = owner ? platform::TopLevelWindow(owner) : 0;
  h.MinWidth = MinWidth_;
  h.MinHeight = MinHeight_;
  platform::SetWindowManagerHints(Window_, h);
}

void TWinFormController::SetMinTrackSize(int32_t Width, int32_t Height) {
  MinWidth_ = std::max(Width, 0);
  MinHeight_ = std::max(Height, 0);
  ApplyHints();
}

void TWinFormController::HandleNeeded() {
  if (Window_) return;
  TWinFormsState& s = FormsState();
  if (!s.Atom) {
    s.Atom = WndAPI->RegisterClass({kFormsClassName, 0x0B, &FormCreationProc});
    if (!s.Atom) core::RaiseLastOSError();
  }
  TKrForm* f = Form();
  TWndCreateParams p;
  p.ClassName = kFormsClassName;
  p.Caption = f->Caption();
  const TFormStyles styles = Styles();
  // Made hidden: the window manager's hints are in place before it first maps.
  p.Style = styles.Style & ~WS_VISIBLE;
  p.ExStyle = styles.ExStyle;
  p.X = f->Bounds().Left;
  p.Y = f->Bounds().Top;
  p.Width = f->Width();
  p.Height = f->Height();
  p.Parent = OwnerWindow();
  XYL_ASSERT(!BoundProc_ || BoundWindow_, "winForms: a window binding without window");
  const HWND oldBinding = BoundProc_ ? BoundWindow_ : 0;
  BoundProc_ = nullptr;
  BoundWindow_ = 0;
  s.Creating = this;
  HWND window = 0;
  try {
    window = WndAPI->CreateWindow(p, nullptr);
  } catch (...) {
    if (oldBinding) UnbindWindowMethod(oldBinding);
    s.Creating = nullptr;
    throw;
  }
  if (oldBinding) UnbindWindowMethod(oldBinding);
  s.Creating = nullptr;
  if (!window) {
    Window_ = 0;
    core::RaiseLastOSError();
  }
  Window_ = window;
  // Decided before the window first maps: the window manager never sees a popup.
  if (f->FormKind() == kPopupFormKind) platform::SetPopupWindow(window, true);
  // A dark form colour (average of its components at most 127) asks for the dark title bar.
  const uint32_t colour = FormColour();
  DarkTitle_ = ((colour >> 16 & 0xFF) + (colour >> 8 & 0xFF) + (colour & 0xFF)) / 3 <= 127;
  ApplyHints();
  if (f->Visible()) ShowInState(f->WindowState());
}

void TWinFormController::RecreateHandle() {
  if (Window_) WndAPI->DestroyWindow(Window_);
  Window_ = 0;
  Painted_ = false;
  HandleNeeded();
}

// --- The window method --------------------------------------------------------

intptr_t TWinFormController::WindowMethod(TWindowMessage& M) {
  // Nothing escapes a window's procedure: the window manager's reports reach
  // it from inside the loop's wait, where no handler of the loop would catch
  // it. A failure (an internal assertion included) is reported and the
  // message answers 0.
  try {
    return HandleWindowMessage(M);
  } catch (...) {
    core::ShowCurrentExceptionMessage();
    return 0;
  }
}

intptr_t TWinFormController::HandleWindowMessage(TWindowMessage& M) {
  if (M.Msg == ReleaseMessage()) {
    core::Free(Form());  // the form's last reference: this controller goes with it
    return 0;
  }
  // A handler may free the form (a paint or a click that closes it), and the
  // form frees this controller: both stay until the message is handled. A
  // form already being disposed (its window's last messages) is not held.
  struct THold {
    TKrForm* Form;
    bool Held;
    ~THold() {
      if (Held) core::Free(Form);
    }
  } hold{Form(), Form() && Form()->TryAddRef()};
  THookMessage hook{M.Msg, M.WParam, M.LParam, 0};
  bool handled = false;
  HookManager()->Dispatch(this, this, hook, handled);
  intptr_t result = intptr_t(hook.Result);
  if (!handled) handled = HandleMessage(M, result);
  if (!handled) {
    result = WndAPI->DefWindowProc(M.Window, M.Msg, M.WParam, M.LParam);
    AfterDefault(M, result);
  }
  hook.Result = result;
  HookManager()->DispatchAfter(this, this, hook);
  return intptr_t(hook.Result);
}

bool TWinFormController::HandleMessage(TWindowMessage& M, intptr_t& Result) {
  // Input first: a decoded message ends the handling (the default procedure still runs).
  TMouseSink mouse(this);
  if (DecodeMouseMessage(M.Window, M.Msg, M.WParam, M.LParam, mouse)) return false;
  TFormWheelSink wheel(Form());
  if (DecodeMouseWheel(M.Window, M.Msg, M.WParam, M.LParam, wheel)) return false;
  if (DecodeKeyMessage(M.Window, M.Msg, M.WParam, M.LParam, *Form(), KeyState_, true)) return KeyState_.Suppressed;
  TKrForm* f = Form();
  switch (M.Msg) {
    case kWmDestroy:
      Window_ = 0;
      return false;
    case kWmActivate: {
      TFormUpdate u[2];
      u[0].Kind = fuVisible;
      u[0].Visible = platform::IsWindowShown(M.Window);
      u[1].Kind = fuWindowState;
      u[1].WindowState = PlacementState(M.Window);
      f->ApplyUpdates(u, 2);
      return false;
    }
    case kWmPaint:
      if (PaintHook) {
        PaintHook(M);
      } else {
        core::TRect client;
        GetClientRect(client);
        f->Paint(client);
      }
      Painted_ = true;
      return false;
    case kWmClose:
      Close();
      Result = 0;
      return true;
    case kWmEraseBkgnd:
      if (!Painted_) return false;
      Result = 1;
      return true;
    case kWmSetCursor:
      if ((M.LParam & 0xFFFF) != kHtClient) return false;
      SetCursorById(f->Cursor());
      Result = 1;
      return true;
    case kWmMouseActivate:
      if (!f->Popup() && !ShowingPopup_) return false;
      Result = 3;  // no activation
      return true;
    case kWmWindowPosChanged:
      ReportBounds();
      return false;
    case kWmStyleChanging: {
      if (Flags_ & 1) return false;
      auto* change = reinterpret_cast<platform::TStyleChange*>(M.LParam);
      if (!change) return false;
      const bool exStyle = int32_t(uint32_t(M.WParam)) == platform::GWL_EXSTYLE;
      const TFormStyles computed = Styles();
      const uint32_t mask = exStyle ? kManagedExStyleMask : kManagedStyleMask;
      change->New = (exStyle ? computed.ExStyle : computed.Style) | (change->New & ~mask);
      return false;
    }
    case 161:
    case 164:
    case 167:
    case 171:
      f->DoCommand(fuNonClientButton);
      return false;
    case kWmImeStartComposition: {
      TImeState again{true, ImePosition_, ImeFace_, ImeSize_, ImeStyle_};
      ImePosition_ = {kNoImePosition, kNoImePosition};
      SetImeState(again);
      return false;
    }
    case kWmSysCommand:
      if (f->FormKind() != 3 || (M.WParam & 0xFFF0) != 0xF000) return false;
      Result = 0;  // a kind 3 form is not sized from its menu
      return true;
    case kWmMenuChar:
      Result = 0x10000;
      return true;
    case kWmSizing:
      if (auto* r = reinterpret_cast<platform::TWindowRect*>(M.LParam)) {
        core::TRect rect = ToRect(*r);
        f->AdjustBounds(rect);
        *r = ToWindowRect(rect);
      }
      return false;
    case kWmCaptureChanged:
      f->DoCommand(fuCaptureChanged);
      return false;
    default:
      return false;
  }
}

void TWinFormController::AfterDefault(const TWindowMessage& M, intptr_t& Result) {
  TFormUpdate u;
  switch (M.Msg) {
    case kWmActivate:
    case kWmCancelMode: {
      const bool active = M.Msg == kWmActivate ? M.WParam != 0 : IsForeground();
      u.Kind = active ? fuActivated : fuDeactivated;
      Form()->ApplyUpdates(&u, 1);
      break;
    }
    case kWmSetText:
      u.Kind = fuCaption;
      WndAPI->GetWindowText(u.Caption, M.Window);
      platform::SetSystemWindowTitle(M.Window, u.Caption);
      Form()->ApplyUpdates(&u, 1);
      break;
    case kWmNcHitTest:
      // A kind 3 form cannot be resized by its border.
      if (Form()->FormKind() == 3 && Result >= 10 && Result <= 17) Result = kHtClient;
      break;
    default:
      break;
  }
}

void TWinFormController::MouseMethod(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) {
  bool release = false;
  if (AutoCapture) {
    if (Kind == maDown && !IsMouseCaptured()) CaptureMouse();
    if (Kind == maUp && !(Shift & kShiftButtonsMask)) release = true;
  }
  int32_t x = X, y = Y;
  platform::TWindowPoint origin;
  if (int32_t cx, cy; platform::GetCursorPos(cx, cy) && platform::ClientOrigin(Window_, origin)) {
    x = cx - origin.X;
    y = cy - origin.Y;
  }
  const HWND window = Window_;
  Form()->MouseMessage(Shift, x, y, Button, Kind);
  if (release && window && platform::GetCapture() == window) platform::ReleaseCapture();
}

void TWinFormController::ReportBounds() {
  if (!Window_) return;
  const platform::TWindowRect r = WndAPI->GetWindowBounds(Window_);
  TFormUpdate u[4];
  u[0].Kind = fuPosition;
  u[0].Position = {r.Left, r.Top};
  u[1].Kind = fuSize;
  u[1].Width = r.Right - r.Left;
  u[1].Height = r.Bottom - r.Top;
  u[2].Kind = fuStayOnTop;
  u[2].StayOnTop = (platform::GetWindowExStyle(Window_) & WS_EX_TOPMOST) ? 1 : 0;
  u[3].Kind = fuWindowState;
  u[3].WindowState = PlacementState(Window_);
  Form()->ApplyUpdates(u, 4);
  // The frame the window manager drew, for the default bounds of later forms.
  if (platform::TWindowRect e; Form()->FormKind() == 1 && platform::GetWindowFrameExtents(Window_, e)) {
    FormsState().Metrics = {e.Left, e.Bottom, e.Top - e.Bottom};
  }
}

// --- Setters ------------------------------------------------------------------

bool TWinFormController::SetBounds(const core::TRect& Rect) {
  if (!Window_) return false;
  platform::SetWindowRect(Window_, ToWindowRect(Rect));
  ReportBounds();
  return true;
}

bool TWinFormController::SetCaption(const core::UString& Caption) {
  return Window_ && WndAPI->SetWindowText(Window_, Caption);
}

bool TWinFormController::SetCursor(int32_t Cursor) {
  TFormUpdate u;
  u.Kind = fuCursor;
  u.Cursor = Cursor;
  Form()->ApplyUpdates(&u, 1);
  if (!Window_) return false;
  int32_t x, y;
  if (platform::GetCursorPos(x, y)) {
    const HWND under = platform::WindowFromPoint({x, y});
    if (under == Window_)
      SetCursorById(Cursor);
    else if (under)
      RefreshCursorUnderPointer();
  }
  return true;
}

void TWinFormController::ShowInState(int32_t State) {
  if (State == wsMinimizedFromMaximized) {
    platform::TWindowPlacement placement;
    platform::GetWindowPlacement(Window_, placement);
    placement.ShowCmd = 2;
    placement.RestoresMaximized = true;
    platform::SetWindowPlacement(Window_, placement);
    platform::ShowWindow(Window_, 2);
  } else {
    WndAPI->ShowWindow(Window_, ShowingPopup_ ? 10 : (State & 1) ? 7 : (State & 2) ? 6 : 11, true);
  }
}

bool TWinFormController::SetVisible(bool Visible) {
  TKrForm* f = Form();
  if (f->Visible() == Visible) return false;
  TFormUpdate u;
  u.Kind = fuVisible;
  u.Visible = Visible;
  if (Visible) {
    ShowingPopup_ = false;
    HandleNeeded();
    ApplyHints();
    ShowInState(f->WindowState());
  } else {
    if (Window_) platform::ReleasePopupInput(Window_);
    if (!Window_) return false;
    if (TWinFormController* owner = LiveWinController(Owner_); owner && owner->Window_) {
      platform::EnableWindow(owner->Window_, true);
      platform::ActivateSystemWindow(owner->Window_);
    }
    WndAPI->ShowWindow(Window_, 0, true);
  }
  f->ApplyUpdates(&u, 1);
  if (Visible) GrabForPopup();
  return true;
}

bool TWinFormController::SetUnowned(bool Unowned) {
  TFormUpdate u;
  u.Kind = fuUnowned;
  u.Unowned = Unowned;
  Form()->ApplyUpdates(&u, 1);
  if (Window_) RecreateHandle();
  return true;
}

bool TWinFormController::SetZOrder(uint8_t StayOnTop) {
  TFormUpdate u;
  u.Kind = fuStayOnTop;
  u.StayOnTop = StayOnTop;
  Form()->ApplyUpdates(&u, 1);
  if (!Window_) return false;
  ApplyStyles();
  return true;
}

bool TWinFormController::SetWindowState(int32_t State) {
  if (!Window_ || !platform::IsWindowShown(Window_)) return false;
  TFormUpdate u;
  u.Kind = fuWindowState;
  u.WindowState = State;
  Form()->ApplyUpdates(&u, 1);
  ShowInState(State);
  return true;
}

void TWinFormController::ApplyStyles() {
  Flags_ |= 1;
  struct TClear {
    uint8_t& Flags;
    ~TClear() { Flags &= uint8_t(~1); }
  } clear{Flags_};
  const TFormStyles s = Styles();
  WndAPI->SetWindowLongPtr(Window_, platform::GWL_STYLE, intptr_t(s.Style));
  WndAPI->SetWindowLongPtr(Window_, platform::GWL_EXSTYLE, intptr_t(s.ExStyle));
  ApplyHints();
}

bool TWinFormController::SetFormKind(int32_t Kind) {
  if (!Window_) return false;
  XYL_ASSERT(Kind >= 0 && Kind <= kPopupFormKind, "winForms: form kind " + std::to_string(Kind));
  TFormUpdate u;
  u.Kind = fuFormKind;
  u.FormKind = Kind;
  Form()->ApplyUpdates(&u, 1);
  ApplyStyles();
  Form()->DoCommand(fuFormKind);
  return true;
}

bool TWinFormController::SetBorderIcons(uint32_t Icons) {
  if (!Window_) return false;
  TFormUpdate u;
  u.Kind = fuBorderIcons;
  u.BorderIcons = Icons;
  Form()->ApplyUpdates(&u, 1);
  ApplyStyles();
  Form()->DoCommand(fuBorderIcons);
  return true;
}

// --- Other operations ---------------------------------------------------------

void TWinFormController::Flash() {
  if (Window_) platform::FlashWindowForAttention(Window_);
}

void TWinFormController::Activate() {
  XYL_ASSERT(Window_, "winForms: Activate without window");
  platform::ActivateSystemWindow(Window_);
}

void TWinFormController::Close() {
  // The close query may free the form's last holder: the form (and this
  // controller) live until the close is done.
  const core::TRef<TKrForm> keep(Form());
  int32_t action = caHide;
  Form()->GetCloseAction(action);
  if (ModalChild()) action = caNone;
  switch (action) {
    case caNone:
      break;
    case caHide:
      Form()->SetVisible(false);
      break;
    case caFree:
      Form()->SetVisible(false);
      if (Window_) WndAPI->PostMessage(Window_, ReleaseMessage(), 0, 0);
      break;
    case caMinimize:
      Form()->SetWindowState(wsMinimized);
      break;
    default:
      XYL_ASSERT(false, "winForms: close action " + std::to_string(action));
  }
}

void TWinFormController::CaptureMouse() {
  XYL_ASSERT(Window_, "winForms: CaptureMouse without window");
  platform::SetCapture(Window_);
  if (platform::GetCapture() == Window_) Form()->DoCommand(fuCaptureChanged);
}

void TWinFormController::ReleaseMouse() {
  XYL_ASSERT(Window_, "winForms: ReleaseMouse without window");
  if (platform::GetCapture() == Window_) platform::ReleaseCapture();
}

void TWinFormController::InvalidateAll() {
  XYL_ASSERT(Window_, "winForms: InvalidateAll without window");
  WndAPI->PostMessage(Window_, kWmPaint, 0, 0);
}

void TWinFormController::InvalidateRect(const core::TRect&) {
  XYL_ASSERT(Window_, "winForms: InvalidateRect without window");
  WndAPI->PostMessage(Window_, kWmPaint, 0, 0);
}

void TWinFormController::GetClientRect(core::TRect& Rect) {
  HandleNeeded();
  platform::TWindowRect r;
  platform::GetClientRect(Window_, r);
  Rect = {0, 0, r.Right, r.Bottom};
}

core::TPoint TWinFormController::ClientToScreen(core::TPoint P) {
  HandleNeeded();
  platform::TWindowPoint o;
  platform::ClientOrigin(Window_, o);
  return {P.X + o.X, P.Y + o.Y};
}

core::TPoint TWinFormController::ScreenToClient(core::TPoint P) {
  HandleNeeded();
  platform::TWindowPoint o;
  platform::ClientOrigin(Window_, o);
  return {P.X - o.X, P.Y - o.Y};
}

core::TPoint TWinFormController::GetClientOffset() {
  const core::TPoint origin = ClientToScreen({0, 0});
  return {origin.X - Form()->Bounds().Left, origin.Y - Form()->Bounds().Top};
}

uintptr_t TWinFormController::GetHandle() {
  HandleNeeded();
  return Window_;
}

bool TWinFormController::IsForeground() { return Window_ && Form()->Active(); }

bool TWinFormController::IsPointInClient(core::TPoint P) {
  if (!TFormController::IsPointInClient(P)) return false;
  const HWND under = platform::WindowFromPoint({P.X, P.Y});
  // A child window inside the form is the form's, whichever thread made it
  // (the 3D device's panel window is made where the device is).
  const HWND top = under ? platform::TopLevelWindow(under) : 0;
  return top && top == Window_ && platform::GetWindowThreadId(top) == platform::CurrentThreadId();
}

bool TWinFormController::IsKeyDown(uint32_t VirtualKey) { return platform::GetKeyState(VirtualKey) < 0; }

bool TWinFormController::IsMouseCaptured() { return Window_ && platform::GetCapture() == Window_; }

uint32_t TWinFormController::GetSystemAccentColor() { return 0xFF000000u | FormColour(); }

void TWinFormController::GetDefaultBounds(core::TRect& Rect) {
  core::TRect work{0, 0, 1024, 768};
  GetScreen()->GetWorkArea(work);
  Rect = DefaultFormBounds(work, GetFrameMetrics());
}

bool TWinFormController::SetTaskbarProgress(int32_t State, double Fraction) {
  static const uint8_t kFlags[4] = {0, 2, 4, 8};
  if (State < 0 || State > 3) return false;
  ProgressState_ = kFlags[State];
  ProgressFraction_ = float(Fraction);
  return false;  // this desktop offers no task bar list
}

void TWinFormController::SetImeState(const TImeState& S) {
  bool changed = false;
  if (S.Enabled) {
    if (S.Position != ImePosition_) {
      ImePosition_ = S.Position;
      changed = true;
    }
    if (S.FontFace != ImeFace_ || S.FontSize != ImeSize_ || S.FontStyle != ImeStyle_) {
      ImeFace_ = S.FontFace;
      ImeSize_ = S.FontSize;
      ImeStyle_ = S.FontStyle;
      changed = true;
    }
  } else if (ImePosition_.X != kNoImePosition) {
    ImePosition_ = {kNoImePosition, kNoImePosition};
    changed = true;
  }
  if (!changed || !Window_) return;
  if (ImePosition_.X == kNoImePosition) {
    platform::SetTextInputPlace(Window_, {});
  } else {
    const int32_t height = ImeSize_ > 0 ? ImeSize_ : 1;
    platform::SetTextInputPlace(Window_, {ImePosition_.X, ImePosition_.Y, ImePosition_.X + 1, ImePosition_.Y + height});
  }
}

bool TWinFormController::SetLayeredImage(raster::TBitmap* Bitmap, int32_t Alpha) {
  if (!Layered_) {
    Layered_ = true;
    if (Window_) RecreateHandle();
  }
  HandleNeeded();
  return render3d::UpdateLayeredWindowImage(Window_, Bitmap, Alpha, false);
}

void TWinFormController::Show(TFormController* Owner) {
  if (auto* owner = dynamic_cast<TWinFormController*>(Owner); owner && Owner_ != Owner) {
    Owner_ = Owner;
    if (Window_) RecreateHandle();
  }
  ShowingPopup_ = true;
  HandleNeeded();
  ApplyHints();
  WndAPI->ShowWindow(Window_, 10, true);
  TFormUpdate u;
  u.Kind = fuVisible;
  u.Visible = true;
  Form()->ApplyUpdates(&u, 1);
  GrabForPopup();
}

void TWinFormController::GrabForPopup() {
  if (!Window_ || Form()->FormKind() != kPopupFormKind || !Form()->Visible()) return;
  const TWinFormController* owner = LiveWinController(Owner_);
  // Without the input (another program holds the pointer or the keys) the
  // popup would never see the press outside that closes it: it goes again.
  if (!platform::GrabPopupInput(Window_, owner ? owner->Window_ : 0)) Form()->SetVisible(false);
}

void TWinFormController::ExecuteModal(TFormController* Owner) {
  if (const HWND capture = platform::GetCapture()) WndAPI->SendMessage(capture, kWmCancelMode, 0, 0);
  auto* owner = dynamic_cast<TWinFormController*>(Owner);
  if (!owner) {
    TFormController::ExecuteModal(Owner);
    return;
  }
  TFormController* previous = Owner_;
  Owner_ = Owner;
  RecreateHandle();
  const HWND ownerWindow = owner->Window_;
  if (ownerWindow) platform::EnableWindow(ownerWindow, false);
  struct TRestore {
    TWinFormController* Self;
    TWinFormController* Owner;
    TFormController* Previous;
    ~TRestore() {
      if (LiveWinController(Owner) && Owner->Window_) platform::EnableWindow(Owner->Window_, true);
      Self->Owner_ = Previous;
    }
  } restore{this, owner, previous};
  TFormController::ExecuteModal(Owner);
}

// --- Module -------------------------------------------------------------------

namespace {
void MakeWinFormController(TKrForm* Form) { core::Create<TWinFormController>(Form); }
}  // namespace

void InstallWinFormControllers() {
  if (FormsState().FactoryInstalled) return;
  FormsState().FactoryInstalled = true;
  SetControllerFactory(&MakeWinFormController);
}

void RunCommandTextForForm(TKrForm* Form, const core::UString& CommandText, const core::UString& Folder) {
  HWND owner = 0;
  if (auto* c = Form ? dynamic_cast<TWinFormController*>(Form->Controller()) : nullptr) {
    owner = HWND(c->GetHandle());
    WndAPI->SendMessage(owner, kWmNcActivate, 0, 0);  // the caption shows inactive meanwhile
  }
  os::RunCommandText(CommandText, Folder, owner);
}

}  // namespace gui
