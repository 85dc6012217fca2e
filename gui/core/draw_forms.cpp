/*
 * Connects a window form to a drawing surface and a tree of frames, and decides when the tree is
 * updated and painted. Events enter through the message methods, the timers or the postman
 * notifier, and run between Enter and Leave. Invalidations made meanwhile collect in the drawer's
 * dirty rectangle and the device's pending flags, and the outermost Leave turns them into one
 * Repaint. Repaint calls back into PaintSurface, which paints the frames and clears the flags.
 * Handlers may free the form, so these paths hold a reference to it while they run.
 */
#include "gui/core/draw_forms.h"

#include <algorithm>
#include <string>

#include "core/application.h"
#include "core/exceptions.h"
#include "core/float_geometry.h"
#include "core/ticks.h"
#include "gui/core/input_types.h"
#include "gui/core/screen.h"
#include "text/text_element.h"

namespace gui {

using core::TPoint;
using core::TRect;

namespace {

TRect Moved(const TRect& R, TPoint By) { return OffsetRect(R, By.X, By.Y); }

TRect DrawerArea(const render3d::TDevDrawer* Drawer) { return {0, 0, Drawer->Width, Drawer->Height}; }

bool HasMouseButton(uint32_t Shift) { return (Shift & (ssLeft | ssRight | ssMiddle)) != 0; }

}  // namespace

int32_t AnimationTickPeriodMs(int32_t RefreshRate) {
  // A rate of 60 gives 16 ms, 144 gives 6 and 1000 gives 1. The bounds also cover a reported rate
  // of 0, which would otherwise divide by zero.
  const int32_t rate = std::clamp(RefreshRate, 60, 1000);
  return int32_t(1000.0 / rate);
}

namespace {

core::TRef<core::TLog>& TraceLogSlot() {
  // Leaked on purpose: forms may tick during static teardown.
  static auto* log = [] {
    auto* slot = new core::TRef<core::TLog>(core::New<core::TDumpLog>());
    core::ReleaseAtProcessEnd([slot] { slot->Reset(); });
    return slot;
  }();
  return *log;
}

// The tick count is cut to 32 bits and wraps; users must subtract two values rather than compare
// them.
uint32_t NowMs() { return uint32_t(core::GetCurrentTicks()); }

}  // namespace

core::TLog* DrawFormsTraceLog() { return TraceLogSlot().Get(); }

void SetDrawFormsTraceLog(core::TLog* Log) {
  // Passing nil installs a fresh dump log, so the slot is not left empty.
  TraceLogSlot() = Log ? core::TRef<core::TLog>(Log) : core::TRef<core::TLog>(core::New<core::TDumpLog>());
}

// --- the surface ------------------------------------------------------------------

TDevDrawSurface::TDevDrawSurface(render3d::TDevDrawer* Drawer)
    : Drawer_(Drawer), RefreshParams_(core::New<render3d::TRefreshParams>(0, TRect{})) {
  XYL_ASSERT(Drawer, "a draw surface needs a drawer");
  core::InitIdentityTransform2D(Transform);
}

void TDevDrawSurface::Dispose() {
  core::ReleaseOwnedObject(Transform);
  Drawer_.Reset();
  RefreshParams_.Reset();
  render3d::TDrawSurfaceEx::Dispose();
}

// The result is in drawer coordinates. Callers move their rectangles by Origin before intersecting
// with it.
TRect TDevDrawSurface::VisibleArea() const { return render3d::IntersectDrawRects(ClipRect, Drawer_->DirtyRect); }

bool TDevDrawSurface::IsRectVisible(const TRect& R) {
  return !IsEmptyRect(render3d::IntersectDrawRects(Moved(R, Origin), VisibleArea()));
}

void TDevDrawSurface::FillRect(const TRect& R, uint32_t Color) {
  const TRect r = render3d::IntersectDrawRects(Moved(R, Origin), VisibleArea());
  if (!IsEmptyRect(r)) Drawer_->FillRect(r, Color);
}

// The colour argument is ignored because the parts are ready-made images. An element of another
// type fails the assertion before anything is drawn.
void TDevDrawSurface::DrawText(text::TTextElement* Element, TPoint Position, uint32_t /*Color*/) {
  if (!Element) return;
  auto* element = dynamic_cast<text::TImageTextElement*>(Element);
  XYL_ASSERT(element, "Wrong TextElement type: " + Element->ClassName());
  const TRect visible = VisibleArea();
  if (IsEmptyRect(visible)) return;
  for (int32_t i = 0; i < element->GetPartCount(); ++i) {
    TPoint offset;
    raster::TImage* image = element->GetPartImage(i, offset);
    if (!image) continue;
    const raster::TSize size = image->Params().Size;
    const TPoint at{Origin.X + Position.X + offset.X, Origin.Y + Position.Y + offset.Y};
    // Parts that miss the visible area are skipped before the transform is copied or the drawer is
    // called.
    if (IsEmptyRect(render3d::IntersectDrawRects({at.X, at.Y, at.X + size.Width, at.Y + size.Height}, visible)))
      continue;
    render3d::TDrawTransform t = Transform;
    t.Link = nullptr;  // the surface's cache slot is not shared with parts
    // The part's position replaces the translation of the surface's transform, while the rest of
    // the transform still applies.
    t.Offset = {float(at.X), float(at.Y)};
    Drawer_->DrawBitmap(image, visible, t);
    core::ReleaseOwnedObject(t);
  }
}

void TDevDrawSurface::DrawBitmap(raster::TImage* Image, const TRect& Clip, int32_t X, int32_t Y) {
  render3d::TDrawTransform t;
  core::InitIdentityTransform2D(t);
  t.Offset = {float(X), float(Y)};
  DrawBitmapEx(Image, Clip, t);
  core::ReleaseOwnedObject(t);
}

void TDevDrawSurface::DrawBitmapEx(raster::TImage* Image, const TRect& Clip, render3d::TDrawTransform& T) {
  if (!Image) return;
  const raster::TSize size = Image->Params().Size;
  // The bounds are still in the caller's coordinates, as Clip is. T is moved by Origin only after
  // both tests, so comparing them directly is valid.
  const TRect bounds = core::TransformedBounds(T, size.Width, size.Height);
  TRect clip = VisibleArea();
  // Clip narrows the drawing area only when the picture sticks out of it. A picture that lies
  // wholly inside is drawn with the visible area alone.
  if (!render3d::DrawRectInside(bounds, Clip)) clip = render3d::IntersectDrawRects(clip, Moved(Clip, Origin));
  if (IsEmptyRect(render3d::IntersectDrawRects(clip, Moved(bounds, Origin)))) return;
  core::TranslateTransform(T, float(Origin.X), float(Origin.Y));
  Drawer_->DrawBitmap(Image, clip, T);
  // T belongs to the caller, so the shift by Origin is taken back. Without this, drawing again
  // with the same transform would land further away each time.
  core::TranslateTransform(T, -float(Origin.X), -float(Origin.Y));
}

void TDevDrawSurface::Refresh(const TRect& R) {
  if (IsEmptyRect(R)) return;
  // The parameter object is reused from one call to the next, so both fields are set before it is
  // presented.
  RefreshParams_->WindowHandle = Drawer_->WindowHandle;
  RefreshParams_->Rect = R;
  Drawer_->Present(RefreshParams_.Get());
}

void TDevDrawSurface::SetupDrawer(render3d::TWindowHandle Window, const TRect& Bounds) {
  Drawer_->Setup(Window, Bounds);
}

void TDevDrawSurface::Repaint(const TRect& R) {
  // Origin and ClipRect are reset because the previous paint may have left others. The whole
  // drawer area is the starting clip; the dirty rectangle narrows it.
  Origin = {0, 0};
  ClipRect = DrawerArea(Drawer_.Get());
  Drawer_->BeginPaint();
  // An empty R adds no dirt, so the call then paints just what was invalidated before. Leave
  // relies on this.
  if (!IsEmptyRect(R)) Drawer_->InvalidateRect(render3d::IntersectDrawRects(R, ClipRect));
  if (PaintCallback) PaintCallback(this);
  TRect changed;
  Drawer_->EndPaint(changed);
  // With an empty clip the visible area is empty, so fills, text and pictures drawn between two
  // paints have no effect.
  ClipRect = {};
  Refresh(changed);
}

// --- the drawn form ---------------------------------------------------------------

TDrawForm::TDrawForm(bool Accelerated, TControllerFactory Factory) : TKrForm(Factory) {
  // The hook supplies the drawer. If there is no hook, or it hands over no drawer, Surface_ stays
  // nil, which is why the other methods test it.
  if (const render3d::TFormDrawerHook hook = render3d::FormDrawerHook()) hook(this, Accelerated);
}

void TDrawForm::Dispose() {
  // The surface goes first because its paint callback points at this form.
  SetSurface(nullptr);
  TKrForm::Dispose();
  // The last form gone: nothing is left for the user to act on.
  if (FormCount() == 0) {
    const core::TApplicationGuard app;
    if (app.Get()) app.Get()->Terminate();
  }
}

void TDrawForm::SetSurface(TDevDrawSurface* Surface) {
  if (Surface_) {
    // Someone else may still hold the surface after this form lets go, so the callback that
    // captured this form is cut before the release.
    Surface_->PaintCallback = nullptr;
    core::FreeAndNilObj(Surface_);
  }
  Surface_ = Surface;
  if (Surface_) Surface_->PaintCallback = [this](TDevDrawSurface* S) { PaintSurface(S); };
}

bool TDrawForm::TakeDrawer(render3d::TDevDrawer* Drawer) {
  if (!Drawer) return false;
  // A nil drawer is refused before this, so a surface the form already has survives a failed
  // handover.
  SetSurface(core::Create<TDevDrawSurface>(Drawer));
  return true;
}

bool TDrawForm::IsAccelerated() { return Surface_ && Surface_->Drawer()->IsAccelerated(); }

void TDrawForm::SetAccelerated(bool Accelerated) {
  // Nothing is rebuilt when the surface already has the wanted kind. A form without a surface
  // passes this test and so tries the hook again.
  if (Surface_ && Surface_->Drawer()->IsAccelerated() == Accelerated) return;
  SetSurface(nullptr);
  if (const render3d::TFormDrawerHook hook = render3d::FormDrawerHook()) hook(this, Accelerated);
  // The new drawer knows neither window nor size until this call sets it up.
  ResizeSurface(Visible());
}

render3d::TWindowHandle TDrawForm::FormWindow() const {
  return Controller() ? render3d::TWindowHandle(Controller()->GetHandle()) : 0;
}

TPoint TDrawForm::FormClientToScreen(TPoint Client) const {
  return Controller() ? Controller()->ClientToScreen(Client) : Client;
}

void TDrawForm::ResizeSurface(bool Repaint) {
  if (!Surface_) return;
  const TPoint size = ClientSize();
  Surface_->SetupDrawer(FormWindow(), {0, 0, size.X, size.Y});
  if (Repaint) Surface_->Repaint(DrawerArea(Surface_->Drawer()));
}

// The surface is resized before the base class handles the command, so code running there already
// finds it at the current size.
void TDrawForm::DoCommand(int32_t Kind) {
  const core::TRef<TDrawForm> keep(this);  // a handler may free the form
  if (Kind == fuVisible || Kind == fuSize || Kind == fuWindowState)
    ResizeSurface(Visible());
  else if (Kind == fuPosition)
    Moved();
  TKrForm::DoCommand(Kind);
}

// The rectangle from the window system is not used; the whole form is marked dirty.
void TDrawForm::Paint(const TRect& /*R*/) {
  const core::TRef<TDrawForm> keep(this);  // a handler may free the form
  if (Surface_) Surface_->Repaint({0, 0, Width(), Height()});
}

void TDrawForm::GetCloseAction(int32_t& Action) {
  Hide();
  Action = caFree;
}

// --- the frame device ---------------------------------------------------------------

TFormDevice::TFormDevice(TDrawFrameForm* AForm, float PixelsPerInchX, float PixelsPerInchY)
    : TFrameDevice(PixelsPerInchX, PixelsPerInchY), Form(AForm) {}

// The animation timer follows the device's pending updates, so it stops when no work is left.
void TFormDevice::UpdatesPendingChanged(bool Pending) {
  if (Form) Form->SetAnimating(Pending);
}

TPoint TFormDevice::GetRootOrigin(TDrawFrame* /*Root*/) {
  return Form ? Form->FormClientToScreen({0, 0}) : TPoint{0, 0};
}

void TFormDevice::InvalidateRect(const TRect& R) {
  TDevDrawSurface* surface = Form ? Form->Surface() : nullptr;
  // Requests made while frames are being painted are dropped. PaintSurface clears the pending
  // flags at its end, so they could not lead to another paint anyway.
  if (!surface || PaintDepth > 0) return;
  // An empty rectangle asks for a new exposure pass over the frame tree and marks no pixels dirty.
  // PaintSurface runs that pass before it reads the dirty area.
  if (IsEmptyRect(R)) {
    FullPassPending = 1;
    return;
  }
  surface->Origin = {0, 0};
  render3d::TDevDrawer* drawer = surface->Drawer();
  const TRect r = render3d::IntersectDrawRects(R, DrawerArea(drawer));
  if (IsEmptyRect(r)) return;
  drawer->InvalidateRect(r);
  AreaPending = 1;
}

core::TRef<text::TTextElement> TFormDevice::CreateTextElement(const core::UString& Text, int32_t Start,
                                                              int32_t Count, const text::TFontParams& Font,
                                                              int32_t Direction) {
  return render3d::NewTextElement(Text, Start, Count, Font, Direction);
}

text::TFontMetrics TFormDevice::GetFontMetrics(const text::TFontParams& Font) {
  text::TFontMetrics metrics{};
  render3d::QueryFontMetrics(metrics, Font);
  return metrics;
}

// --- the drawn frame form ------------------------------------------------------------

TDrawFrameForm::TDrawFrameForm(bool Accelerated, TControllerFactory Factory) : TDrawForm(Accelerated, Factory) {
  const TPoint ppi = GetScreen()->GetPixelsPerInch();
  {
    const core::TApplicationGuard app;
    // Without an application there is no animation timer, so the methods that use it test for nil.
    if (app.Get()) {
      AnimationTimer_ = core::TRef<core::TThreadTimer>::Adopt(core::Create<core::TThreadTimer>(app.Get(), 0, core::kNoEventId));
      AnimationTimer_->SetInterval(AnimationTickPeriodMs(GetScreen()->GetRefreshRate()));
      AnimationTimer_->SetOnTimer(core::TCustomTimer::TTimerEvent::Of<&TDrawFrameForm::AnimationTick>(this));
    }
  }
  PollTimer_.Interval = kPointerPollMs;
  PollTimer_.OnTimer = core::TMultiTimerEvent::TCallback::Of<&TDrawFrameForm::PollTick>(this);
  // The device has to exist before the root frame, which it creates.
  Device_ = core::Create<TFormDevice>(this, float(ppi.X), float(ppi.Y));
  RootFrame_ = Device_->CreateRootFrame();
  Notifier_ = core::TRef<core::TPostmanEventNotifier>::Adopt(core::Create<core::TPostmanEventNotifier>(
      core::Postman(), core::TCallbackNotifyItem::TCallback::Of<&TDrawFrameForm::NotifierEvent>(this)));
}

// The sources of events are shut off before the objects they work on go away: first the notifier,
// then both timers, then the frames and the device.
void TDrawFrameForm::Dispose() {
  if (Notifier_) Notifier_->Callback = nullptr;
  Notifier_.Reset();
  ExtraDraw_.clear();
  if (AnimationTimer_) {
    // A tick on its way holds the timer: it must find no handler.
    AnimationTimer_->SetEnabled(false);
    AnimationTimer_->SetOnTimer(nullptr);
    AnimationTimer_.Reset();
  }
  PollTimer_.Done();
  RootFrame_.Reset();
  // The device may outlive the form if someone else holds it. With Form nil its methods do nothing
  // or answer a default.
  if (Device_) Device_->Form = nullptr;
  core::FreeAndNilObj(Device_);
  TDrawForm::Dispose();
}

int32_t TDrawFrameForm::AddExtraDraw(TExtraDraw Callback) {
  // Ids count upwards and are not reused after a removal, so a stale id cannot remove a later
  // callback.
  const int32_t id = NextExtraDrawId_++;
  ExtraDraw_.emplace_back(id, std::move(Callback));
  return id;
}

void TDrawFrameForm::RemoveExtraDraw(int32_t Id) {
  std::erase_if(ExtraDraw_, [Id](const auto& E) { return E.first == Id; });
}

// Calls nest and must be paired with Leave, also when an exception passes through. The handler
// scope is opened and closed along with the count.
void TDrawFrameForm::Enter() {
  ++LockCount_;
  BeginHandlerScope();
}

void TDrawFrameForm::Leave() {
  XYL_ASSERT(LockCount_ >= 1, "a drawn form left more often than entered");
  const core::TRef<TDrawFrameForm> keep(this);  // a handler may free the form
  // The count is still 1 while updates and painting run. An Enter inside them raises it to 2, so
  // the matching Leave does not start a second paint within the first.
  if (LockCount_ == 1 && Device_ && (Device_->FullPassPending || Device_->AreaPending)) {
    Device_->ProcessUpdates();
    if (Surface() && Visible()) Surface()->Repaint({});
    // AnimationTick measures its distance from the last paint with this time.
    LastPaintTick_ = NowMs();
  }
  EndHandlerScope();
  --LockCount_;
}

int32_t TDrawFrameForm::FlushLock() {
  const int32_t former = LockCount_;
  // With a count of 3, the count is set to 1 so that Leave does the pending work, and it ends at
  // 0. The caller gets 3 and must hand it to RestoreLock, because the three outer Leave calls are
  // still to come.
  if (former > 0) {
    LockCount_ = 1;
    BeginHandlerScope();  // the Leave below ends one scope of its own
    Leave();
  }
  return former;
}

void TDrawFrameForm::SetAnimating(bool On) {
  if (AnimationTimer_) AnimationTimer_->SetEnabled(On);
}

void TDrawFrameForm::AnimationTick(core::TCustomTimer* /*Sender*/) {
  const core::TRef<TDrawFrameForm> keep(this);  // an update may free the form
  Enter();
  try {
    const uint32_t now = NowMs();
    // Unsigned subtraction stays right across the wrap: from 0xFFFFFFFB to 5 is 10 ms.
    const int32_t sincePaint = int32_t(now - LastPaintTick_), sinceTick = int32_t(now - LastTick_);
    LastTick_ = now;
    // At a period of 16 ms, a paint 5 ms ago makes this tick skip its work, as 16 is not below 10;
    // a paint 9 ms ago lets it run, as 16 is below 18.
    const int64_t period = AnimationTimer_ ? AnimationTimer_->Interval() : 0;
    // A repaint younger than half a period makes this tick's work wait for
    // the next: a slow paint does not queue ticks behind it.
    if (Device_ && period < 2 * int64_t(sincePaint)) {
      DrawFormsTraceLog()->AddInt(u"ani time : ", sinceTick);
      Device_->ProcessUpdates();
    } else {
      DrawFormsTraceLog()->AddInt(u"skip --- : ", sinceTick);
    }
  } catch (...) {
    // The count must return to its former value before the exception goes on, or no later Leave
    // would be the outermost and the form would stop painting.
    Leave();
    throw;
  }
  Leave();
}

void TDrawFrameForm::NotifierEvent(int32_t Code, void* /*Param*/) {
  // Work the postman delivers runs as an event of this form: what it
  // invalidates is painted when the delivery ends.
  if (Code == 1) {
    // The delivery may free the form: it is held till the delivery's end,
    // whose Leave closes the handler scope this Enter opens.
    if (!TryAddRef()) return;
    Enter();
    ++NotifierDepth_;
  } else if (Code == 2) {
    // A form made during the delivery hears its end without its start.
    if (NotifierDepth_ == 0) return;
    --NotifierDepth_;
    // This takes over the reference added at the start of the delivery. It is declared before
    // Leave runs, so the form is released after Leave has finished with it.
    const core::TRef<TDrawFrameForm> held = core::TRef<TDrawFrameForm>::Adopt(this);
    Leave();
  } else {
    XYL_ASSERT(false, "Unknown Notifier event");
  }
}

void TDrawFrameForm::StartPoll() {
  // A mouse message: the pointer moves or is pressed, so the quick poll again.
  PollsAtRest_ = 0;
  // The interval is reset even when the timer is already on, since a resting pointer may have
  // slowed it down.
  PollTimer_.SetInterval(kPointerPollMs);
  // The poll rides on the application's timers; without them it never runs.
  if (PollTimer_.GetEnabled() || !core::TimerFactory) return;
  const core::TApplicationGuard app;
  if (app.Get()) PollTimer_.SetEnabled(true);
}

void TDrawFrameForm::PollTick(core::TTimerEvent* /*Sender*/) { PollPointer(); }

void TDrawFrameForm::PollPointer() {
  // A poll that falls into a running mouse dispatch, or into a modal child's time, does nothing
  // and leaves the timer on for the next round.
  if (InputLocked || MouseDepth > 0 || !Device_) return;
  const core::TRef<TDrawFrameForm> keep(this);  // a handler may free the form
  const TPoint screen = GetScreen()->GetCursorPos();
  const TPoint origin = Device_->GetRootOrigin(RootFrame_.Get());
  const TPoint client{AddClamped(screen.X, -origin.X), AddClamped(screen.Y, -origin.Y)};
  const bool inClient = InClient(client);
  // Raising MouseDepth keeps mouse, wheel and keyboard messages that arrive during the call from
  // being handled inside it. Both counters are restored on an exception too.
  auto dispatch = [&](auto&& Call) {
    Enter();
    ++MouseDepth;
    try {
      Call();
    } catch (...) {
      --MouseDepth;
      Leave();
      throw;
    }
    --MouseDepth;
    Leave();
  };
  if (Captured_ && !IsMouseCaptured()) {
    // Another window took the capture: the release it swallowed is given here.
    Captured_ = false;
    dispatch([&] {
      Device_->DefaultCursor = FormCursor;
      // The release is reported with no buttons held and with the button that began the capture,
      // so the frames see the press they got come to an end.
      SetCursor(Device_->DispatchMouse(RootFrame_.Get(), client, screen, 0, 2, CaptureButton_, inClient));
    });
  }
  if (!Captured_ && !inClient && Device_) {
    // Polling stops once the pointer is outside without a capture; the next mouse message starts
    // it again through StartPoll. During a capture it goes on outside the client area, to notice a
    // lost capture.
    PollTimer_.SetEnabled(false);
    dispatch([&] { Device_->DispatchMouseLeave(RootFrame_.Get(), client, screen); });
    return;
  }
  // A pointer resting inside without a press changes nothing round after
  // round: the poll slows down and the process sleeps.
  PollsAtRest_ = Captured_ || screen.X != PollPlace_.X || screen.Y != PollPlace_.Y ? 0 : PollsAtRest_ + 1;
  PollPlace_ = screen;
  if (PollsAtRest_ >= kPointerRestPolls) PollTimer_.SetInterval(kPointerRestPollMs);
}

void TDrawFrameForm::PaintSurface(TDevDrawSurface* Surface) {
  if (!Device_ || !Surface) return;
  render3d::TDevDrawer* drawer = Surface->Drawer();
  // Repaint may have marked dirt directly at the drawer, as a paint request from the window system
  // does. That sets no flag on the device, so it is set here.
  if (!IsEmptyRect(drawer->DirtyRect)) Device_->AreaPending = 1;
  if (Device_->FullPassPending) UpdateExposure(RootFrame_.Get(), {0, 0}, DrawerArea(drawer));
  // The dirty rectangle is read after the exposure pass, so it includes whatever that pass
  // invalidated.
  TRect area = drawer->DirtyRect;
  if (Device_->AreaPending && !IsEmptyRect(area)) {
    bool widened = false;
    // The callback stands before the or, so the remaining callbacks still run after one has
    // widened the area.
    for (auto& [id, callback] : ExtraDraw_) widened = callback(area) || widened;
    if (widened) {
      // The widened area goes through the device, which cuts it to the drawer, and is then read
      // back. This must happen before PaintDepth rises, because the device ignores invalidations
      // from then on.
      Device_->InvalidateRect(area);
      area = drawer->DirtyRect;
    }
    uint32_t color = 0;
    GetFormColor(color);
    Surface->ClipRect = area;
    // The background is made opaque and laid under the frames; the clip just set limits it to the
    // dirty area.
    Surface->FillRect({0, 0, Width(), Height()}, 0xFF000000u | color);
    ++Device_->PaintDepth;
    try {
      PaintFrames(Surface, RootFrame_.Get(), {0, 0}, area);
    } catch (...) {
      --Device_->PaintDepth;
      throw;
    }
    --Device_->PaintDepth;
  }
  Device_->FullPassPending = 0;
  Device_->AreaPending = 0;
}

void TDrawFrameForm::ResizeSurface(bool Repaint) {
  const core::TRef<TDrawFrameForm> keep(this);  // a handler may free the form
  Enter();
  // The base class is told not to repaint. The paint waits for Leave, so changes made by OnResized
  // are included in the same one.
  TDrawForm::ResizeSurface(false);
  if (Repaint && Device_) {
    const TPoint size = ClientSize();
    Device_->InvalidateRect({0, 0, size.X, size.Y});
    // A new size can change which parts of frames are exposed, so marking the area dirty is not
    // enough.
    Device_->FullPassPending = 1;
  }
  if (OnResized) {
    const TPoint size = ClientSize();
    OnResized(size.X, size.Y);
  }
  Leave();
}

void TDrawFrameForm::Moved() {
  if (!OnMoved) return;
  const core::TRef<TDrawFrameForm> keep(this);  // a handler may free the form
  // Whatever the handler invalidates is painted by Leave.
  Enter();
  OnMoved(1, 0, 0);
  Leave();
}

bool TDrawFrameForm::InClient(TPoint Client) {
  if (Client.X < 0 || Client.Y < 0) return false;
  const TPoint size = ClientSize();
  if (Client.X >= size.X || Client.Y >= size.Y) return false;
  // The bounds test comes first because it needs no question to the window. Right and bottom edges
  // are outside: at width 100, X 99 passes and 100 does not.
  return IsPointInClient(ClientToScreen(Client));
}

void TDrawFrameForm::MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) {
  // Messages arriving while another is dispatched are dropped, not queued; the base class does not
  // see them either.
  if (InputLocked || MouseDepth > 0) return;
  const core::TRef<TDrawFrameForm> keep(this);  // a handler may free the form
  Enter();
  ++MouseDepth;
  try {
    const TPoint origin = Device_->GetRootOrigin(RootFrame_.Get());
    const TPoint screen{AddClamped(X, origin.X), AddClamped(Y, origin.Y)};
    // After a press inside and a drag outside, the release clears Captured_ at a point where
    // inClient is false. The remembered value still lets that release reach the frames.
    const bool wasCaptured = Captured_;
    if (Captured_ && !HasMouseButton(Shift)) Captured_ = false;
    const bool inClient = InClient({X, Y});
    if (!Captured_ && Kind == 1 && (Button == 1 || Button == 4 || Button == 5)) {
      // A press outside the client area starts no capture. The button is kept so that PollPointer
      // can supply its release if the capture is lost.
      Captured_ = inClient;
      CaptureButton_ = Button;
    }
    if (Captured_ || inClient || wasCaptured) {
      Device_->DefaultCursor = FormCursor;
      const int32_t cursor =
          Device_->DispatchMouse(RootFrame_.Get(), {X, Y}, screen, int32_t(Shift), Kind, Button, inClient);
      SetCursor(cursor);
      if (Captured_ || inClient) StartPoll();
    }
    // The base class gets the message even when the frames did not.
    TKrForm::MouseMessage(Shift, X, Y, Button, Kind);
  } catch (...) {
    --MouseDepth;
    Leave();
    throw;
  }
  --MouseDepth;
  Leave();
}

void TDrawFrameForm::MouseWheelMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Notches) {
  if (InputLocked || MouseDepth > 0) return;
  const core::TRef<TDrawFrameForm> keep(this);  // a handler may free the form
  Enter();
  try {
    // No position is passed along, so the device has to pick the receiver from what it already
    // knows. The base class gets the position as well.
    Device_->DispatchWheel(RootFrame_.Get(), int32_t(Shift), Notches);
    TKrForm::MouseWheelMessage(Shift, X, Y, Notches);
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
}

void TDrawFrameForm::KeyboardMessage(uint32_t Shift, uint16_t& Key, int32_t Kind) {
  if (MouseDepth > 0 || !OnKeyboard) return;
  const core::TRef<TDrawFrameForm> keep(this);  // a handler may free the form
  Enter();
  try {
    if (Kind == 0 || Kind == 1) {
      int32_t bit = 0;
      switch (Key) {
        case 16: bit = 0x02; break;
        case 17: bit = 0x08; break;
        case 18: bit = 0x04; break;
        case 91:
        case 92: bit = 0x01; break;
        default: break;
      }
      // Keys that match no case leave bit at 0 and change no modifier. The answer is kept in a
      // field and acted on after the handler has run.
      if (bit) RecheckPending_ = Device_->SetModifierKey(bit, Kind == 1);
    }
    TKeyboardData* data = KeyboardData_.Get();
    // One data object serves successive messages, so Handled must be cleared or the answer to an
    // earlier key would swallow this one.
    data->Key = Key, data->Shift = int32_t(Shift), data->Kind = Kind, data->Handled = 0;
    OnKeyboard(data);
    // Key is the caller's variable; setting it to 0 tells the caller that the key was used.
    if (data->Handled) Key = 0;
    if (RecheckPending_) {
      RecheckPending_ = false;
      // The recheck follows the handler, so the frames under the pointer are judged with the new
      // modifier state and with any changes the handler made.
      Device_->RecheckMouse(RootFrame_.Get());
    }
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
}

void TDrawFrameForm::ShowModal(TKrForm* Owner) {
  const core::TRef<TDrawFrameForm> keep(this);
  const core::TRef<TDrawFrameForm> owner(dynamic_cast<TDrawFrameForm*>(Owner));  // the child may free it
  int32_t lock = 0;
  if (owner) {
    // The owner's pending paint is done now, and its count drops to 0. While the child runs,
    // events of the owner can therefore reach an outermost Leave and paint; with the old count
    // they would not.
    lock = owner->FlushLock();
    // The raised depth makes the owner ignore mouse, wheel and keyboard messages and pointer polls
    // while the child is shown.
    ++owner->MouseDepth;
  }
  try {
    TDrawForm::ShowModal(Owner);
  } catch (...) {
    if (owner) --owner->MouseDepth, owner->RestoreLock(lock);
    throw;
  }
  // The count is put back to what FlushLock returned, so the Leave calls still open around this
  // one find the value they expect. An owner of another form type is nil here and is passed to the
  // base class alone.
  if (owner) --owner->MouseDepth, owner->RestoreLock(lock);
}

}  // namespace gui
