/*
 * Owns the drawer for one screen and draws a root item through it at the current viewport.
 * InitDevice has to make the drawer before DrawRoot can draw. A loss notice travels from the
 * screen's listener through the messenger to RndLost, which sets an atomic flag that GetState
 * reports and later clears.
 */
#include "engine/draw_controller.h"

#include <algorithm>
#include <cstdint>

#include "core/exceptions.h"
#include "core/log.h"

namespace engine {

void TDeviceKilledMessenger2::Notify(render3d::T3DScreen* Sender, int32_t Code) {
  // Held during the call into the controller, so Detach waits for a running notice and none
  // reaches the controller afterwards.
  std::lock_guard<std::mutex> guard(Lock_);
  if (Controller_) Controller_->RndLost(Sender, Code);
}

void TDeviceKilledMessenger2::Detach() {
  std::lock_guard<std::mutex> guard(Lock_);
  Controller_ = nullptr;
}

TXylDrawController::TXylDrawController(render3d::T3DScreen* Target)
    : Target_(Target), Messenger_(core::New<TDeviceKilledMessenger2>(this)) {}

void TXylDrawController::Dispose() {
  // Detached first: the listener's callback holds its own reference to the messenger and may still
  // fire while the members below are released.
  if (Messenger_) Messenger_->Detach();
  LostListener_ = nullptr;  // unlinks itself from the screen
  Drawer_ = nullptr;
  Messenger_ = nullptr;
  Target_ = nullptr;
  {
    std::lock_guard<std::mutex> guard(ViewportLock_);
    Listeners_.clear();
  }
  core::TRefObject::Dispose();
}

bool TXylDrawController::InitDevice() {
  if (!Target_) return false;
  if (!Drawer_) Drawer_ = core::New<render3d::T3DDrawer>(Target_.Get());
  // Registered again: the new listener heads the screen's list.
  LostListener_ = core::New<render3d::TScreenEvent>(Target_.Get());
  // The callback captures the messenger, not the controller, so it neither keeps the controller
  // alive nor calls one that is gone.
  core::TRef<TDeviceKilledMessenger2> messenger = Messenger_;
  LostListener_->OnScreenEvent = [messenger](render3d::T3DScreen* Screen, int32_t Code, int64_t) {
    messenger->Notify(Screen, Code);
  };
  try {
    Drawer_->InitShaders();
  } catch (const core::TCommonException& E) {
    core::GetLog()->Add(u"TXylDrawController.InitDevice: " + core::AsciiToUString(E.what()));
    return false;
  }
  return true;
}

void TXylDrawController::RndLost(render3d::T3DScreen*, int32_t Code) {
  if (Code != render3d::seRendererReleased) return;
  DeviceLost_.store(true);
  core::GetLog()->Add(u"TXylDrawController.RndLost");
}

uint32_t TXylDrawController::GetState() {
  uint32_t state = 0;
  if (render3d::IsScreenReady(Target_.Get())) state |= dsDeviceUsable;
  // The exchange stands first so that it always runs; after the || it would be skipped once screen
  // and drawer exist, and the request would stay pending.
  if (RedrawRequested_.exchange(false) || (Target_ && Drawer_)) state |= dsRedraw;
  // Read before the flag is cleared below, so the loss is still reported on recovery: with
  // everything ready again one call returns 15 and the next 13.
  if (DeviceLost_.load()) state |= dsDeviceLost;
  if (Drawer_ && render3d::IsScreenReady(Drawer_->Screen)) {
    state |= dsDrawerUsable;
    if (DeviceLost_.exchange(false)) core::GetLog()->Add(u"TXylDrawController.GetState: Inited, not Reinited");
  }
  return state;
}

core::TRect TXylDrawController::GetViewport() const {
  std::lock_guard<std::mutex> guard(ViewportLock_);
  return Viewport_;
}

void TXylDrawController::SetViewport(const core::TRect& Viewport) {
  std::lock_guard<std::mutex> guard(ViewportLock_);
  // An unchanged viewport wakes no listener.
  if (Viewport == Viewport_) return;
  Viewport_ = Viewport;
  for (const core::TRef<core::TEvent>& e : Listeners_) e->SetEvent();
}

void TXylDrawController::AddViewportListener(core::TEvent* Event) {
  if (!Event) return;
  std::lock_guard<std::mutex> guard(ViewportLock_);
  // An event added twice is held twice; one removal drops both entries.
  Listeners_.emplace_back(Event);
}

void TXylDrawController::RemoveViewportListener(core::TEvent* Event) {
  std::lock_guard<std::mutex> guard(ViewportLock_);
  std::erase_if(Listeners_, [Event](const core::TRef<core::TEvent>& E) { return E.Get() == Event; });
}

bool TXylDrawController::DrawRoot(render3d::TDrawItem* Item) {
  if (!Drawer_ || !Item) return false;
  const core::TRect r = GetViewport();
  // In 64 bits: the corners of a hostile rectangle may be any ints.
  const int64_t w = int64_t(r.Right) - r.Left, h = int64_t(r.Bottom) - r.Top;
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  render3d::TViewState view;
  view.Viewport = r;
  // The view starts at 0, 0 wherever the viewport lies: 100 .. 740 by 50 .. 530 gives a view of
  // 640 by 480.
  view.ViewRect = {0, 0, float(w), float(h)};
  view.SizeX = float(w);
  view.SizeY = float(h);
  return Drawer_->DrawItemInView(Item, view);
}

}  // namespace engine
