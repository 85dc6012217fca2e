#include "render3d/dev3d_drawer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>

#include "core/exceptions.h"
#include "core/log.h"
#include "graphics/raster/image.h"
#include "graphics/raster/image_tags.h"
#include "render3d/draw_screen.h"
#include "render3d/engine_access.h"
#include "render3d/sys_dev_drawer.h"  // RoundHalfEven
#include "render3d/tiled_texture.h"

namespace render3d {

namespace {

bool SameClip(const TRect& A, const TRect& B) { return A == B || (IsEmptyRect(A) && IsEmptyRect(B)); }

// A picture's alpha for an opacity: round(opacity * 255), halves to even,
// from 0 to 255 (NaN draws nothing).
int32_t OpacityAlpha(float Opacity) {
  if (!(Opacity > 0)) return 0;
  return RoundHalfEven(std::fmin(Opacity, 1.0f) * 255.0f);
}

// The plane of a placed picture: picture pixel (u, v) at Offset + u * AxisX +
// v * AxisY on z = 0.
core::T3DBasis PlacementBasis(const TDrawTransform& T) {
  core::T3DBasis basis;
  const float normal = T.AxisX.X * T.AxisY.Y - T.AxisX.Y * T.AxisY.X;
  core::Init3DBasis(basis, {T.Offset.X, T.Offset.Y, 0}, {T.AxisX.X, T.AxisX.Y, 0}, {T.AxisY.X, T.AxisY.Y, 0},
                    {0, 0, normal});
  return basis;
}

}  // namespace

TDev3DDrawer::TDev3DDrawer(TDrawDevice2* Device) {
  XYL_ASSERT(Device != nullptr, "TDev3DDrawer: Device=nil");
  Device_ = Device;
  Screen_ = core::Create<T3DScreen>();
  Screen_->AssignDevice(Device_);
}

void TDev3DDrawer::Dispose() {
  core::FreeAndNilObj(TextureManager_);
  core::FreeAndNilObj(Screen_);
  core::FreeAndNilObj(Device_);
  TDevDrawer::Dispose();
}

void TDev3DDrawer::Setup(TWindowHandle Handle, const TRect& Bounds) {
  TDevDrawer::Setup(Handle, Bounds);
  Device_->WindowHandle = Handle;
  const TPoint topLeft{Bounds.Left, Bounds.Top};
  const TPoint origin = Device_->Form ? Device_->Form->FormClientToScreen(topLeft) : topLeft;
  Device_->SetBounds(Bounds, origin, false);
  // The drawer's own pixels: with the area away from the window's corner the
  // bounds would name another part of the back buffer.
  PresentRect_ = {0, 0, Width, Height};
  PresentCountdown_ = 1;
}

TTextureManager6* TDev3DDrawer::GetTextureManager() {
  if (!TextureManager_) TextureManager_ = core::Create<TTextureManager6>(Screen_);
  return TextureManager_;
}

void TDev3DDrawer::SetClip(const TRect& R) {
  if (SameClip(R, ClipRect_)) return;
  ClipRect_ = IntersectDrawRects(R, {0, 0, Width, Height});
  if (IsEmptyRect(ClipRect_)) return;
  const int32_t w = ClipRect_.Right - ClipRect_.Left, h = ClipRect_.Bottom - ClipRect_.Top;
  TViewState view;
  view.Viewport = ClipRect_;
  view.ViewRect = {0, 0, float(w), float(h)};
  view.SizeX = float(w);
  view.SizeY = float(h);
  view.Offset = {0, 0};
  Screen_->SetViewState(view);
}

void TDev3DDrawer::ResetClip() { SetClip({0, 0, Width, Height}); }

void TDev3DDrawer::BeginPaint() {
  Screen_->BeginScene();
  ClipRect_ = {};
  ResetClip();
  RepaintPresented_ = Screen_->Renderer() && Screen_->Renderer()->NeedsFullRepaint();
}

void TDev3DDrawer::InvalidateRect(const TRect& R) {
  TDevDrawer::InvalidateRect(R);
  if (RepaintPresented_) PresentRect_ = UniteDrawRects(PresentRect_, R);
}

void TDev3DDrawer::EndPaint(TRect& R) {
  Screen_->EndScene(false);
  TDevDrawer::EndPaint(R);
  if (!RepaintPresented_) return;
  // The back buffer lost what was drawn: the next paint reports it again.
  if (!IsEmptyRect(PresentRect_)) DirtyRect = UniteDrawRects(DirtyRect, PresentRect_);
  if (PresentCountdown_ <= 0)
    PresentRect_ = {};
  else
    --PresentCountdown_;
}

void TDev3DDrawer::FillRect(const TRect& R, uint32_t Color) {
  // An empty rectangle (right before left, bottom above top) fills nothing,
  // as on the GDI drawer: its quad would show turned over.
  if (Color < 0x01000000u || IsEmptyRect(R) || !IsScreenReady(Screen_)) return;
  if (!DrawRectInside(R, ClipRect_)) ResetClip();
  if (Color >> 24 == 255 && R.Left <= 0 && R.Top <= 0 && R.Right >= Width && R.Bottom >= Height) {
    Screen_->ClearRect(Color, R);
    return;
  }
  const float l = float(R.Left), t = float(R.Top), r = float(R.Right), b = float(R.Bottom);
  Screen_->DrawColoredQuad({l, t, 0}, {r, t, 0}, {l, b, 0}, {r, b, 0}, Color, Color, Color, Color);
}

void TDev3DDrawer::DrawBitmap(raster::TImage* Image, const TRect& Clip, TDrawTransform& Transform) {
  if (!Image || !IsScreenReady(Screen_)) return;
  if (!SameClip(Clip, ClipRect_)) SetClip(Clip);
  // A clip outside the area leaves the viewport of the last draw: draw nothing
  // rather than outside the clip.
  if (IsEmptyRect(ClipRect_) || IsEmptyRect(Clip)) return;
  raster::TImageTexStore* store = raster::GetImageTexStore(Image);
  TImageTex* item = store ? GetImageTexture(store, GetTextureManager(), Image) : nullptr;
  if (!item) return;
  item->Alpha = OpacityAlpha(Transform.Scale);
  item->NearestSampling = Transform.Flag;
  item->Mipmapped = true;
  item->AntialiasedEdges = false;
  item->TintOn = false;
  const float cw = float(int64_t(Clip.Right) - Clip.Left), ch = float(int64_t(Clip.Bottom) - Clip.Top);
  const core::T3DPoint camera{cw / 2, ch / 2, -ch};
  DrawTiledTexture(item, PlacementBasis(Transform), {0, 0}, camera, core::RectToFloatRect(item->SourceRect));
}

bool TDev3DDrawer::Present(TRefreshParams* Params) { return Params && Screen_->Present(Params->Rect, true); }

// ---- the form-drawer hook --------------------------------------------------------------

namespace {

std::atomic<TFormDrawerHook> g_PreviousHook{nullptr};
// Installing and removing each test the current hook and then change it: two
// threads doing so at once would remember this hook as its own previous one
// (which then calls itself without end) or lose the GDI hook.
std::mutex g_HookChange;

void LogFallback(const char16_t* Why) {
  core::GetLog()->Add(core::UString(u"Direct3D form drawer: ") + Why + u"; the form draws through GDI");
}

// Offers Form a new 3D drawer; false (logged) when none could be made or the
// form did not take it.
bool GiveDev3DDrawer(TDrawnForm* Form) {
  if (!Get3DEngine()) {
    LogFallback(u"no 3D engine");
    return false;
  }
  try {
    core::TRef<TDev3DDrawer> drawer = core::New<TDev3DDrawer>(core::Create<TDrawDevice2>(Form));
    return Form->TakeDrawer(drawer.Get());
  } catch (const std::exception& e) {
    // The message's ASCII is enough to tell the failure; nothing here may throw again.
    core::UString why = u"the drawer could not be made: ";
    for (const char* c = e.what(); *c; ++c) why += char16_t(uint8_t(*c) < 128 ? *c : '?');
    LogFallback(why.c_str());
    return false;
  }
}

}  // namespace

bool Direct3DFormDrawerHook(TDrawnForm* Form, bool Accelerated) {
  bool result = false;
  if (Form && Accelerated) {
    if (Check3DHardwareNow())
      result = GiveDev3DDrawer(Form);
    else
      LogFallback(u"no 3D hardware");
  }
  if (const TFormDrawerHook previous = g_PreviousHook.load()) result = previous(Form, Accelerated);
  // Runs at most twice: the second run asks for acceleration.
  if (!result && !Accelerated) return Direct3DFormDrawerHook(Form, true);
  return result;
}

void InstallDirect3DFormDrawerHook() {
  const std::lock_guard<std::mutex> lock(g_HookChange);
  if (FormDrawerHook() == &Direct3DFormDrawerHook) return;
  g_PreviousHook.store(InstallFormDrawerHook(&Direct3DFormDrawerHook));
}

void RemoveDirect3DFormDrawerHook() {
  const std::lock_guard<std::mutex> lock(g_HookChange);
  if (FormDrawerHook() != &Direct3DFormDrawerHook) return;
  InstallFormDrawerHook(g_PreviousHook.exchange(nullptr));
}

}  // namespace render3d
