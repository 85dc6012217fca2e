/*
 * Holds the shared part of devices and renderers: the hooks through which an implementation
 * installs itself, the list that ties renderers to their device, and the wait for a device still
 * being made. Either side may die first, so each cuts the link under Direct3DLock.
 */
#include "render3d/dev3d_core.h"

#include "platform/d3d9/d3d9.h"

namespace render3d {

std::recursive_mutex& Direct3DLock() {
  // The device layer's own lock: one lock for the engine, renderers and the GL calls under them.
  return platform::d3d9::DeviceLock();
}

namespace {
bool NoHardware() { return false; }
}  // namespace

// Starts with a real function, so Check3DHardwareNow calls it without a test; a null must not be
// stored here.
std::atomic<TCheck3DHardwareFunc> Check3DHardware{&NoHardware};
XYL_DEFINE_SHARED_HOOK(Check3DHardwareEntry, "render3d::Check3DHardware");
std::atomic<TCreate3DEngineFunc> Create3DEngine{nullptr};
XYL_DEFINE_SHARED_HOOK(Create3DEngineEntry, "render3d::Create3DEngine");

bool Check3DHardwareNow() { return Check3DHardware.load()(); }

TDrawDevice::TDrawDevice(TWindowHandle Handle) : WindowHandle(Handle) {
  Renderers = core::Create<core::TList>();
  Attachments = core::Create<core::TList>();
}

void TDrawDevice::SetBounds(const TRect& Rect, const TPoint& NewOrigin, bool NewExclusive) {
  TDirect3DGuard guard(Direct3DLock());
  if (NewOrigin == Origin && NewExclusive == Exclusive &&
      (Rect == Bounds || (IsEmptyRect(Rect) && IsEmptyRect(Bounds))))
    return;
  // Stored before the loop because the renderers' SetBounds takes no arguments.
  Bounds = Rect;
  Origin = NewOrigin;
  Exclusive = NewExclusive;
  for (int32_t i = 0; i < Renderers->Count(); ++i)
    static_cast<T3DRenderer*>(Renderers->GetItem(i))->SetBounds();
}

TRect TDrawDevice::GetScreenRect() const {
  return {Origin.X, Origin.Y, Origin.X + (Bounds.Right - Bounds.Left),
          Origin.Y + (Bounds.Bottom - Bounds.Top)};
}

uint64_t TDrawDevice::GetSize() const {
  // The casts through uint32_t keep a negative width from spreading its sign into the height's
  // half.
  return uint64_t(uint32_t(Bounds.Right - Bounds.Left)) | uint64_t(uint32_t(Bounds.Bottom - Bounds.Top))
                                                              << 32;
}

void TDrawDevice::Dispose() {
  TDirect3DGuard guard(Direct3DLock());
  // The list is empty while its items go: an attachment that looks for
  // another (the device store for the rectangle wrapper) finds none rather
  // than one already freed.
  Attachments->ClearThenFreeItems();
  core::FreeAndNilObj(Attachments);
  // A renderer that outlives the device then skips the list in its own Dispose, as that list is
  // freed next.
  for (int32_t i = 0; i < Renderers->Count(); ++i)
    static_cast<T3DRenderer*>(Renderers->GetItem(i))->Device = nullptr;
  core::FreeAndNilObj(Renderers);
  TRefObject::Dispose();
}

T3DRenderer::T3DRenderer(TDrawDevice* OnDevice) : Device(OnDevice) {
  TDirect3DGuard guard(Direct3DLock());
  if (Device) Device->Renderers->Add(this);
}

void T3DRenderer::MarkPending() {
  std::lock_guard lock(PendingLock_);
  Pending_ = true;
  State = dsPending;
}

void T3DRenderer::WaitWhilePending() {
  std::unique_lock lock(PendingLock_);
  // The predicate covers spurious wakes and a settlement that came before the wait.
  PendingDone_.wait(lock, [this] { return !Pending_; });
}

void T3DRenderer::PendingSettled() {
  {
    std::lock_guard lock(PendingLock_);
    Pending_ = false;
  }
  // Notified after the lock is released, so a woken thread need not block on it again.
  PendingDone_.notify_all();
}

void T3DRenderer::Dispose() {
  {
    TDirect3DGuard guard(Direct3DLock());
    // Device is tested under the lock because the device's Dispose clears it under the same one.
    if (Device) Device->Renderers->Remove(this);
    Device = nullptr;
  }
  TRefObject::Dispose();
}

}  // namespace render3d
