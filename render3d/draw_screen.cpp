#include "render3d/draw_screen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/sys_lock.h"
#include "core/ticks.h"
#include "platform/window/monitors.h"
#include "render3d/device_texture.h"
#include "render3d/screen_events.h"
#include "render3d/vertex_buffer.h"

namespace render3d {

namespace {

void RealSleep(uint32_t Ms) { core::SleepMs(Ms); }

std::atomic<TScreenSleepFunc> ScreenSleep{&RealSleep};

void LogRect(const char16_t* Prefix, const TRect& R) { core::GetLog()->AddRect(Prefix, R); }

bool SameBounds(const TRect& A, const TRect& B) { return A == B || (IsEmptyRect(A) && IsEmptyRect(B)); }

void SetIdentity(TMatrix4& M) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) M[r][c] = r == c ? 1.0f : 0.0f;
}

// An identity matrix of singles filled from doubles; Finite turns false when
// an entry is NaN, infinite or beyond a single's range (converting such a
// double to a single is undefined).
struct TMatrixBuilder {
  TMatrix4 M;
  bool Finite = true;
  TMatrixBuilder() { SetIdentity(M); }
  void Set(int R, int C, double Value) {
    if (!(std::fabs(Value) <= double(std::numeric_limits<float>::max()))) {
      Finite = false;
      Value = 0;
    }
    M[R][C] = float(Value);
  }
};

// A scale the transforms can divide by, whose inverse (edge rings are that
// many drawing units wide per pixel) a single can hold.
bool UsableScale(double K) {
  constexpr double maxSingle = std::numeric_limits<float>::max();
  return std::isfinite(K) && K != 0 && std::fabs(1 / K) <= maxSingle;
}

}  // namespace

void SetScreenSleep(TScreenSleepFunc Sleep) { ScreenSleep.store(Sleep ? Sleep : &RealSleep); }

uint32_t FrameIntervalForRate(int32_t RefreshRate) {
  if (RefreshRate <= 60) return 15;
  return uint32_t(std::max(1000 / RefreshRate - 1, 1));
}

// ---- creation and destruction ---------------------------------------------------------

T3DScreen::T3DScreen() {
  DeviceObjects_ = core::Create<core::TList>();
  // Room for the nesting a frame uses, so that its pushes take nothing from the heap.
  TargetStack_.reserve(8);
  VertexBuffer_ = core::Create<TVertexBuffer>(this);
  platform::TMonitorInfo primary;
  FrameInterval = FrameIntervalForRate(platform::GetMonitorInfo(0, primary) ? primary.RefreshRate : 0);
}

void T3DScreen::Dispose() {
  for (TScreenEvent* e = FirstEvent_; e;) {
    TScreenEvent* next = e->Next;
    e->Screen = nullptr;
    e->Next = nullptr;
    e = next;
  }
  FirstEvent_ = nullptr;
  if (Device_ && Messenger_) {
    TDeviceKilledMessenger* messenger = Messenger_;
    {
      TDirect3DGuard guard(Direct3DLock());
      Device_->Attachments->Remove(messenger);
    }
    messenger->Free();  // clears Device_ and Messenger_ through DetachScreenFromDevice
  }
  Device_ = nullptr;
  Messenger_ = nullptr;
  if (Renderer_) Renderer_->OnKilled = nullptr;
  core::FreeAndNilObj(Renderer_);
  FreeDeadRenderer();
  core::FreeAndNilObj(VertexBuffer_);
  ClearTargetStack();
  for (int32_t i = 0; i < DeviceObjects_->Count(); ++i) {
    auto* object = static_cast<core::TRefObject*>(DeviceObjects_->GetItem(i));
    if (auto* t = dynamic_cast<TCustomTexture*>(object))
      t->Screen = nullptr;
    else if (auto* c = dynamic_cast<TCustomColoringTexture*>(object))
      c->Screen = nullptr;
    else if (auto* b = dynamic_cast<TVertexBuffer*>(object))
      b->Screen = nullptr;
    else if (auto* s = dynamic_cast<TShader*>(object))
      s->Screen = nullptr;
  }
  core::FreeAndNilObj(DeviceObjects_);
  TRefObject::Dispose();
}

void T3DScreen::DetachScreenFromDevice() {
  Device_ = nullptr;
  Messenger_ = nullptr;
}

void T3DScreen::RegisterDeviceObject(core::TRefObject* Object) {
  if (DeviceObjects_ && Object) DeviceObjects_->Add(Object);
}

void T3DScreen::UnregisterDeviceObject(core::TRefObject* Object) {
  if (DeviceObjects_) DeviceObjects_->Remove(Object);
}

// ---- device and renderer --------------------------------------------------------------

TRect T3DScreen::DeviceBounds() const {
  if (!Device_->Exclusive) return Device_->Bounds;
  return GetBestMonitorRect(Device_->GetScreenRect());
}

void T3DScreen::AssignDevice(TDrawDevice* Device) {
  XYL_ASSERT(Device != nullptr, "DrawDevice=nil");
  TDrawDevice* old = Device_;
  Device_ = Device;  // DeviceBounds reads the new device
  const TRect r = DeviceBounds();
  Device_ = old;
  LogRect(u"T3DScreen.AssignDevice, bounds= ", r);
  if (Device == Device_ && Device->Exclusive == MonitorMode_ && SameBounds(r, Bounds_)) return;
  const bool changed = Device != Device_;
  if (changed) {
    TDirect3DGuard guard(Direct3DLock());
    if (!Messenger_)
      Messenger_ = core::Create<TDeviceKilledMessenger>(this);
    else if (Device_)
      Device_->Attachments->Remove(Messenger_);
    Device->Attachments->Add(Messenger_);
  }
  if (changed || MonitorMode_ || Device->Exclusive) ReleaseDeviceObjects();
  Bounds_ = r;
  Device_ = Device;
  MonitorMode_ = Device->Exclusive;
  DeviceHandle_ = Device->WindowHandle;
  InitRenderer();
}

void T3DScreen::InitRenderer() {
  FreeDeadRenderer();
  if (IsEmptyRect(Bounds_)) return;
  const int32_t w = Bounds_.Right - Bounds_.Left, h = Bounds_.Bottom - Bounds_.Top;
  View_.Viewport = {0, 0, w, h};
  View_.ViewRect = core::RectToFloatRect(Bounds_);
  View_.SizeX = float(w);
  View_.SizeY = float(h);
  ReleaseRenderer();
  if (!Device_) {
    core::GetLog()->Add(u"No window to draw");
    return;
  }
  T3DEngine* engine = Get3DEngine();
  if (!engine || !engine->CheckDeviceState()) {
    core::GetLog()->Add(u"Can't init");
    return;
  }
  Adapter = engine->GetAdapterForRect(Device_->GetScreenRect());
  TDisplayModeInfo mode;
  if (!engine->GetDisplayMode(mode, Adapter)) {
    core::GetLog()->Add(u"Can't GetDisplayMode");
    return;
  }
  TRendererParams params;
  params.Bounds = mode.Bounds;
  params.RefreshRate = mode.RefreshRate;
  params.Format = mode.Format;
  params.Adapter = Adapter;
  Renderer_ = engine->CreateRenderer(Device_, params);
  if (Renderer_) Renderer_->OnKilled = [this] { RendererKilled(); };
}

bool T3DScreen::IsDeviceReady() const { return Renderer_ && Renderer_->State.load() != dsPending; }

bool IsScreenReady(const T3DScreen* Screen) { return Screen && Screen->IsDeviceReady(); }

void T3DScreen::ReleaseRenderer() {
  if (Renderer_) Renderer_->OnKilled = nullptr;
  core::FreeAndNilObj(Renderer_);
  WasReady_ = false;
  ClearTargetStack();
  NotifyScreenEvents(FirstEvent_, seRendererReleased, 0);
}

void T3DScreen::RendererKilled() {
  // Called from inside a call of the renderer: it is freed when the screen is next entered.
  FreeDeadRenderer();
  DeadRenderer_ = Renderer_;
  if (DeadRenderer_) DeadRenderer_->OnKilled = nullptr;
  Renderer_ = nullptr;
  ReleaseRenderer();
}

void T3DScreen::FreeDeadRenderer() { core::FreeAndNilObj(DeadRenderer_); }

void T3DScreen::ClearTargetStack() {
  TargetStack_.clear();
}

void T3DScreen::ReleaseDeviceObjects() {
  for (int32_t i = 0; i < DeviceObjects_->Count(); ++i) {
    auto* object = static_cast<core::TRefObject*>(DeviceObjects_->GetItem(i));
    if (auto* b = dynamic_cast<TVertexBuffer*>(object))
      b->ReleaseDevice();
    else if (auto* t = dynamic_cast<TCustomTexture*>(object))
      t->ReleaseTexture();
    else if (auto* c = dynamic_cast<TCustomColoringTexture*>(object))
      c->Release();
    else if (auto* s = dynamic_cast<TShader*>(object))
      s->Release();
  }
}

void T3DScreen::RemakeShaders() {
  for (int32_t i = 0; i < DeviceObjects_->Count(); ++i)
    if (auto* s = dynamic_cast<TShader*>(static_cast<core::TRefObject*>(DeviceObjects_->GetItem(i))))
      s->Remake();
}

// ---- scenes and presenting ------------------------------------------------------------

void T3DScreen::PushScreenTarget() {
  TargetStack_.push_back({core::TPoint{0, 0}, Renderer_->GetRenderTarget()});
}

void T3DScreen::BeginScene() {
  FreeDeadRenderer();
  if (++SceneNesting_ > 1) return;
  if (Device_) {
    const TRect r = DeviceBounds();
    if (!(Renderer_ && SameBounds(r, Bounds_) && DeviceHandle_ == Device_->WindowHandle &&
          MonitorMode_ == Device_->Exclusive)) {
      LogRect(u"T3DScreen.BeginScene, R= ", r);
      if (MonitorMode_ || Device_->Exclusive) ReleaseDeviceObjects();
      MonitorMode_ = Device_->Exclusive;
      Bounds_ = r;
      DeviceHandle_ = Device_->WindowHandle;
      InitRenderer();
    }
  }
  const bool ready = IsDeviceReady();
  if (ready && !WasReady_) RemakeShaders();
  WasReady_ = ready;
  if (!ready) return;
  // Quads are drawn from either side (mirrored layers, planes turned away).
  Renderer_->SetRenderStates(true);
  VertexBuffer_->EnsureCapacity(32, 2);
  if (!Renderer_) return;  // the device went while the list was made
  if (TargetStack_.empty()) {
    PushScreenTarget();
    TViewState v = View_;
    v.ShiftX = v.ShiftY = 0;
    SetViewState(v);
  }
  if (Renderer_) Renderer_->BeginScene();
}

bool T3DScreen::EndScene(bool DoPresent) {
  XYL_ASSERT(SceneNesting_ >= 1, "EndScene without BeginScene");
  if (--SceneNesting_ > 0) return true;
  if (!IsDeviceReady()) {
    // A frame loop waiting for its device keeps the interval instead of spinning.
    if (DoPresent) {
      SleepUntilFrameDue();
      LastPresent_ = uint32_t(core::GetElapsedMs());
    }
    return false;
  }
  bool result = Renderer_->EndScene();
  if (DoPresent) result = Present({0, 0, Bounds_.Right - Bounds_.Left, Bounds_.Bottom - Bounds_.Top}, true);
  return result;
}

void T3DScreen::SleepUntilFrameDue() {
  // Unsigned: a tick that wrapped still measures the gap; one that went back
  // or jumped far ahead gives a large gap and no sleep.
  const uint32_t elapsed = uint32_t(core::GetElapsedMs()) - LastPresent_;
  if (FrameInterval > elapsed) ScreenSleep.load()(FrameInterval - elapsed - 1);
}

bool T3DScreen::Present(const TRect& Rect, bool /*Flag*/) {
  FreeDeadRenderer();
  SleepUntilFrameDue();
  const bool result = Renderer_ && Renderer_->Present(&Rect, &Rect);
  LastPresent_ = uint32_t(core::GetElapsedMs());
  if (result)
    PresentedAt_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return result;
}

void T3DScreen::Clear(uint32_t Colour, bool WithDepth) {
  if (!IsDeviceReady()) return;
  const TRect r{-1, -1, Bounds_.Right - Bounds_.Left + 1, Bounds_.Bottom - Bounds_.Top + 1};
  Renderer_->Clear(&r, 1, Colour, 1.0f, WithDepth ? cfTarget | cfZBuffer : cfTarget);
}

void T3DScreen::ClearRect(uint32_t Colour, const TRect& Rect) {
  if (IsDeviceReady()) Renderer_->Clear(&Rect, 1, Colour, 0.0f, cfTarget);
}

// ---- render targets -------------------------------------------------------------------

TRect T3DScreen::GetRenderTargetRect() {
  TRect r{0, 0, Bounds_.Right - Bounds_.Left, Bounds_.Bottom - Bounds_.Top};
  if (!IsDeviceReady()) return r;
  if (T3DSurface* s = Renderer_->GetRenderTarget()) {
    const uint64_t size = s->GetSize();
    r = {TargetOrigin_.X, TargetOrigin_.Y, TargetOrigin_.X + int32_t(uint32_t(size)),
         TargetOrigin_.Y + int32_t(uint32_t(size >> 32))};
  }
  return r;
}

void T3DScreen::SetRenderTarget(T3DTexture* Texture, int32_t X, int32_t Y) {
  if (!IsDeviceReady()) return;
  if (TargetStack_.empty()) PushScreenTarget();
  if (Texture) {
    TargetOrigin_ = {X, Y};
    T3DSurface* surface = Texture->GetSurfaceLevel(0);
    TargetStack_.push_back({TargetOrigin_, surface});
    Renderer_->SetRenderTarget(surface);
  } else {
    // The screen's own target is never popped.
    if (TargetStack_.size() > 1) TargetStack_.pop_back();
    const TRenderTargetWrapper& top = TargetStack_.back();
    Renderer_->SetRenderTarget(top.Surface);
    TargetOrigin_ = top.Origin;
  }
  if (!IsDeviceReady()) return;
  TRect r = GetRenderTargetRect();
  r = {0, 0, r.Right - r.Left, r.Bottom - r.Top};
  TViewState v = View_;
  v.Viewport = r;
  v.ShiftX = v.ShiftY = 0;
  SetViewState(v);
}

// ---- view state -----------------------------------------------------------------------

void T3DScreen::GetViewState(TViewState& View) const { View = View_; }

void T3DScreen::SetViewState(const TViewState& V) {
  if (!IsDeviceReady() || IsEmptyRect(V.Viewport)) return;
  const double aw = double(V.ViewRect.Right - V.ViewRect.Left),
               ah = double(V.ViewRect.Bottom - V.ViewRect.Top);
  const double kx = aw / double(V.SizeX), ky = ah / double(V.SizeY);
  // A zero view size or view rectangle has no usable scale: ignored like an empty viewport.
  if (!UsableScale(kx) || !UsableScale(ky)) return;
  const double vw = double(V.Viewport.Right) - V.Viewport.Left,
               vh = double(V.Viewport.Bottom) - V.Viewport.Top;
  const double iw = 1 / vw, ih = 1 / vh;
  const double ikx = 1 / kx, iky = 1 / ky;
  const double cx = V.ViewRect.Left - 0.5 * kx * vw + 0.5 * aw;
  const double cy = V.ViewRect.Top - 0.5 * ky * vh + 0.5 * ah;
  const core::TFloatPoint px = Renderer_->GetPixelOffset();
  const double t = PerspectiveFactor;

  TMatrixBuilder world, view, projection;
  world.Set(0, 0, 2 * iw);
  world.Set(1, 1, -2 * ih);
  // The projection scales by (kx, ky) after this: the pixel offset is taken
  // back by it, so that it stays half a pixel of the target at any view scale.
  const double ox = px.X * ikx, oy = px.Y * iky;
  world.Set(2, 0, -2 * ox * iw * ih);
  world.Set(2, 1, 2 * oy * ih * ih);
  world.Set(2, 2, vh * t / double(V.SizeY) * ih);
  world.Set(3, 0, -2 * ox * iw - 2 * double(float(V.Viewport.Left) - V.Offset.X) * iw - 1);
  world.Set(3, 1, 2 * (V.Viewport.Top - double(V.Offset.Y)) * ih + 2 * oy * ih + 1);
  world.Set(3, 2, 1);

  view.Set(2, 0, 2 * cx * iw * ikx + (1 - ikx));
  view.Set(2, 1, (iky - 1) - 2 * cy * ih * iky);
  view.Set(3, 0, V.ShiftX);
  view.Set(3, 1, -V.ShiftY);

  constexpr double n = 0.01, f = 1000000.0;
  projection.Set(0, 0, kx);
  projection.Set(1, 1, ky);
  projection.Set(2, 2, f / (f - n));
  projection.Set(2, 3, 1);
  projection.Set(3, 2, -n * f / (f - n));
  projection.Set(3, 3, 0);
  // A project's view may hold anything: transforms that singles cannot hold
  // (NaN, infinite or out of range) are ignored like an empty viewport.
  if (!world.Finite || !view.Finite || !projection.Finite) return;

  // The renderer takes no viewport reaching left of or above its target (it
  // refused it and kept the one before, under transforms made for this one:
  // a view partly outside, such as a preview scrolled half out of its form,
  // was squeezed into the old viewport), and the device has a largest
  // viewport (a view past it, such as a preview zoomed far in, was squeezed
  // into that size). The viewport is cut to the target and the projection
  // maps the whole view onto the cut part, so that what is visible stays in
  // place. A view wholly outside gets an empty viewport: nothing it draws
  // lands in the viewport of the view before.
  const TRect target = GetRenderTargetRect();
  const int32_t tw = target.Right - target.Left, th = target.Bottom - target.Top;
  TRect cut{std::max(V.Viewport.Left, 0), std::max(V.Viewport.Top, 0),
            tw > 0 ? std::min(V.Viewport.Right, tw) : V.Viewport.Right,
            th > 0 ? std::min(V.Viewport.Bottom, th) : V.Viewport.Bottom};
  if (IsEmptyRect(cut)) {
    Renderer_->SetViewport({0, 0, 0, 0}, 0.0f, 1.0f);
    View_ = V;
    return;
  }
  if (!(cut == V.Viewport)) {
    const double cw = double(cut.Right) - cut.Left, ch = double(cut.Bottom) - cut.Top;
    // Clip space of the view to that of the cut: x' = a x + b w, y' = c y + d w
    // (w is the view depth, the projection's fourth column).
    const double a = vw / cw, b = (2 * (double(V.Viewport.Left) - cut.Left) + vw) / cw - 1;
    const double c = vh / ch, d = 1 - (2 * (double(V.Viewport.Top) - cut.Top) + vh) / ch;
    for (int r = 0; r < 4; ++r) {
      const double w = projection.M[r][3];
      projection.Set(r, 0, a * projection.M[r][0] + b * w);
      projection.Set(r, 1, c * projection.M[r][1] + d * w);
    }
    if (!projection.Finite) return;
  }

  Renderer_->SetViewport(cut, 0.0f, 1.0f);
  InverseWidth_ = iw;
  InverseHeight_ = ih;
  View_ = V;
  ScaleX_ = kx;
  ScaleY_ = ky;
  InverseScaleX_ = ikx;
  InverseScaleY_ = iky;
  CenterX_ = cx;
  CenterY_ = cy;
  std::memcpy(WorldM_, world.M, sizeof WorldM_);
  std::memcpy(ViewM_, view.M, sizeof ViewM_);
  std::memcpy(ProjectionM_, projection.M, sizeof ProjectionM_);
  Renderer_->SetTransforms(tkWorld, WorldM_);
  Renderer_->SetTransforms(tkView, ViewM_);
  Renderer_->SetTransforms(tkProjection, ProjectionM_);
}

// ---- camera and projection ------------------------------------------------------------

core::TFloatPoint ProjectPoint3D(const core::T3DPoint& P, const core::T3DPoint& C, double K) {
  const double d = double(P.Z) * K - C.Z;
  const double inv = std::fabs(d) < 0.000001 ? 1000000.0 : 1 / d;
  const float dx = (C.X - P.X) * C.Z, dy = (C.Y - P.Y) * C.Z;
  return {float(dx * inv + C.X), float(dy * inv + C.Y)};
}

void UnprojectToPlane(core::T3DPoint& P, const core::TFloatPoint& S, const core::T3DBasis& Plane,
                      const core::T3DPoint& C, double K) {
  XYL_ASSERT(C.Z != 0, "  Camera.Z = 0  ");
  const core::T3DPoint& U = Plane.U;
  const core::T3DPoint& V = Plane.V;
  const core::T3DPoint& O = Plane.Origin;
  const float nx = U.Y * V.Z - U.Z * V.Y, ny = U.Z * V.X - U.X * V.Z, nz = U.X * V.Y - U.Y * V.X;
  const double a = nx * K, b = ny * K;
  const double mz = -double(C.Z);
  double den = (S.X - C.X) / mz * a + nz + (S.Y - C.Y) / mz * b;
  if (std::fabs(den) < 0.000001) den = 0.000001;
  const double z = ((O.X - S.X) * a + (O.Y - S.Y) * b + O.Z * nz * K) / den;
  P.Z = float(z);
  P.X = float((S.X - C.X) * (double(P.Z) - C.Z) / mz + C.X);
  P.Y = float((S.Y - C.Y) * (double(P.Z) - C.Z) / mz + C.Y);
}

bool IsPlaneFacingAway(const core::T3DBasis& Plane, const core::T3DPoint& Camera) {
  return core::PointTo3DBasisZScaled(Plane, Camera, PerspectiveFactor).Z < 0;
}

TRect GetBestMonitorRect(const TRect& Rect) {
  const std::vector<platform::TMonitorInfo> monitors = platform::GetMonitors();
  if (monitors.empty()) return Rect;
  const platform::TMonitorRect r{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
  size_t best = 0;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t area = platform::OverlapArea(r, monitors[i].Bounds);
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  const platform::TMonitorRect& m = monitors[best].Bounds;
  return {m.Left, m.Top, m.Right, m.Bottom};
}

}  // namespace render3d
