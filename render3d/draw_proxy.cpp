#include "render3d/draw_proxy.h"

#include "core/exceptions.h"
#include "render3d/engine_access.h"

namespace render3d {

std::atomic<TCreateRootItemFunc> CreateRootItemHook{nullptr};
XYL_DEFINE_SHARED_HOOK(CreateRootItemHookEntry, "render3d::CreateRootItemHook");
std::atomic<TCreateDrawProxyFunc> CreateDrawProxyHook{nullptr};
XYL_DEFINE_SHARED_HOOK(CreateDrawProxyHookEntry, "render3d::CreateDrawProxyHook");

namespace {

bool SameOutput(const TRect& A, const TRect& B) { return A == B || (IsEmptyRect(A) && IsEmptyRect(B)); }

bool DrawerReady(const TDeviceWrapper* Wrapper) {
  return Wrapper->Drawer && IsScreenReady(Wrapper->Drawer->Screen);
}

// Off the GUI thread a new device is made there, later: answering at once
// would always say "not ready", keep no rectangle, and the next frame's set-up
// would throw the device away again, so the export would never get one. The
// GUI thread tells the renderer when the device is made or has failed; making
// it compiles its shaders, which on a busy machine without a GPU takes
// seconds, and an export can afford the wait.
void WaitWhilePending(const TDeviceWrapper* Wrapper) {
  if (!Wrapper->Drawer || !Wrapper->Drawer->Screen) return;
  // Read once: a creation failing on the GUI thread takes the renderer off the
  // screen there (it stays alive, lost, until this thread next enters the screen).
  if (T3DRenderer* renderer = Wrapper->Drawer->Screen->Renderer()) renderer->WaitWhilePending();
}

}  // namespace

// ---- TDeviceWrapper -------------------------------------------------------------------

bool TDeviceWrapper::SetParams(int32_t Width_, int32_t Height_, bool Flag1_, bool Flag2_, bool Flag3_, bool,
                               bool) {
  Width = Width_;
  Height = Height_;
  Flag1 = Flag1_;
  Flag2 = Flag2_;
  Flag3 = Flag3_;
  return true;
}

void TDeviceWrapper::Dispose() {
  core::FreeAndNilObj(Drawer);
  TRefObject::Dispose();
}

void SetWrapperOffscreen(TDeviceWrapper* Wrapper, uint8_t Flag) {
  if (Wrapper && Wrapper->Drawer) Wrapper->Drawer->Offscreen = Flag;
}

// ---- TDrawProxy -----------------------------------------------------------------------

TDrawProxy::TDrawProxy(TDeviceWrapper* Wrapper_) : Wrapper(Wrapper_) {
  XYL_ASSERT(Wrapper != nullptr, "XylDrawProxy3: no wrapper");
  if (TCreateRootItemFunc make = CreateRootItemHook.load()) Root = make(1);
}

void TDrawProxy::Dispose() {
  core::FreeAndNilObj(Root);
  core::FreeAndNilObj(Wrapper);
  Device = nullptr;
  TRefObject::Dispose();
}

bool TDrawProxy::NeedsSetup(const TRect& Rect_) const {
  return !DrawerReady(Wrapper) || !SameOutput(Rect_, Rect);
}

bool TDrawProxy::Setup(const TRect& Rect_, const TViewState& View_) {
  Device = nullptr;
  const int64_t w = int64_t(Rect_.Right) - Rect_.Left, h = int64_t(Rect_.Bottom) - Rect_.Top;
  T3DEngine* engine = Get3DEngine();
  // An empty or inverted output has no device (and a side beyond 32 bits none either).
  if (!engine || w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
  Device = engine->CreateOffscreenDevice(int32_t(w), int32_t(h));
  if (!Device) return false;
  Wrapper->AssignDevice(Device.Get());
  WaitWhilePending(Wrapper);
  if (!DrawerReady(Wrapper)) return false;
  Rect = Rect_;
  View = View_;
  Wrapper->View = View_;
  return true;
}

bool TDrawProxy::Render(core::TRefObject* Source, uint8_t Mode, double Time, int32_t Option) {
  if (!DrawerReady(Wrapper) || !Root) return false;
  bool ok = Root->SelectSlides(Source, Mode, Time, Option);
  Root->View = View;
  if (ok) ok = Wrapper->Draw(Root);
  return ok;
}

}  // namespace render3d
