#include "gui/controls/round_angle.h"

#include <cmath>
#include <numbers>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_helper.h"
#include "graphics/raster/rasterizer_types.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

struct TDialLook {
  double Scale = 1;
  uint32_t Color = 0xFF808080u;
};

TDialLook DialLookOf(gui::TFrameControl* Control) {
  TDialLook look;
  if (const gui::TControlStyles* styles = Control->GetControlStyles()) {
    if (styles->ScaleFactorX > 0 && std::isfinite(styles->ScaleFactorX)) look.Scale = styles->ScaleFactorX;
    if (styles->Store) look.Color = styles->Store->GradientColor(0.8f) | 0xFF000000u;
  }
  return look;
}

// The ring and the centre dot, drawn with the vector rasterizer.
core::TRef<raster::TImage> MakeDialImage(const TDialLook& Look) {
  const int32_t d = std::max<int32_t>(1, int32_t(std::lround(40 * Look.Scale)));
  const float r = float(d) / 2, w = float(1.5 * Look.Scale);
  core::TRef<raster::TRasterHelper> helper = core::New<raster::TRasterHelper>();
  helper->BeginPaint(d, d);
  helper->Colour = Look.Color;
  raster::TPath ring;
  raster::AddEllipsePath(ring, r, r, r, r);
  raster::AddEllipsePath(ring, r, r, r - w, r - w);
  helper->DrawPath(ring, 1);
  raster::TPath dot;
  raster::AddEllipsePath(dot, r, r, w, w);
  helper->DrawPath(dot, 0);
  core::TRef<raster::TDirectBitmap> bitmap = helper->EndPaint();
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"RoundAngleDial");
}

core::TRef<raster::TImage> MakeNeedleImage(const TDialLook& Look) {
  const int32_t w = std::max<int32_t>(2, int32_t(std::lround(20 * Look.Scale)));
  const int32_t h = int32_t(std::lround(1.5 * Look.Scale)) + 2;
  core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(w, h, raster::pfA8R8G8B8.Get());
  if (!bitmap) return {};
  raster::FillBitmapRect(bitmap.Get(), {0, 0, w, h}, 0);
  raster::FillBitmapRect(bitmap.Get(), {1, 1, w - 1, h - 1}, Look.Color);
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"RoundAngleNeedle");
}

// The ring of the first dial, kept for the program's life.
raster::TImage* SharedDialImage(const TDialLook& Look) {
  static core::TRef<raster::TImage> image = MakeDialImage(Look);
  return image.Get();
}

}  // namespace

TFrameRoundAngle::TFrameRoundAngle(gui::TDrawFrame* AFrame) : TFrameControl(AFrame) {
  const TDialLook look = DialLookOf(this);
  DialImage = SharedDialImage(look);
  NeedleImage = MakeNeedleImage(look);
  core::InitIdentityTransform2D(NeedleTransform);
  if (DialImage) SetSize(DialImage->Params().Size.Width, DialImage->Params().Size.Height);
}

void TFrameRoundAngle::Dispose() {
  NeedleImage.Reset();
  core::ReleaseOwnedObject(NeedleTransform);
  TFrameControl::Dispose();
}

void TFrameRoundAngle::SetAngle(double Radians) {
  Angle = Radians;
  Invalidate();
}

double TFrameRoundAngle::PointAngle(int32_t X, int32_t Y, int32_t CX, int32_t CY) {
  // In doubles: a pointer held far outside the control must not overflow.
  // (CY - Y, not -(Y - CY): on the centre's row the sign of zero picks pi.)
  const double dx = double(X) - double(CX);
  if (Y > CY) return std::atan2(double(Y) - double(CY), dx);
  return 2 * std::numbers::pi - std::atan2(double(CY) - double(Y), dx);
}

void TFrameRoundAngle::UpdateNeedleTransform() {
  const double h = NeedleImage ? NeedleImage->Params().Size.Height : 0;
  const double w = DialImage ? DialImage->Params().Size.Width : Width;
  const double hh = DialImage ? DialImage->Params().Size.Height : Height;
  const double s = std::sin(Angle), c = std::cos(Angle);
  NeedleTransform.Offset = {float(w / 2 + h / 2 * s), float(hh / 2 - h / 2 * c)};
  NeedleTransform.AxisX = {float(c), float(s)};
  NeedleTransform.AxisY = {float(-s), float(c)};
  NeedleTransform.Kind = 2;
}

void TFrameRoundAngle::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Canvas) return;
  const core::TRect r{0, 0, Width, Height};
  if (DialImage) Canvas->DrawBitmap(DialImage, r, 0, 0);
  if (!NeedleImage) return;
  UpdateNeedleTransform();
  Canvas->DrawBitmapEx(NeedleImage.Get(), r, NeedleTransform);
}

void TFrameRoundAngle::MouseEvent(gui::TMouseEx* Mouse) {
  TFrameControl::MouseEvent(Mouse);
  if (!Mouse) return;
  if (Mouse->Kind == gui::maDown) Dragging = 1;
  if (Mouse->Kind == gui::maUp) Dragging = 0;
  if (!Dragging) return;
  const int32_t w = DialImage ? DialImage->Params().Size.Width : Width;
  const int32_t h = DialImage ? DialImage->Params().Size.Height : Height;
  Angle = PointAngle(Mouse->Pos.X, Mouse->Pos.Y, w / 2, h / 2);
  Invalidate();
  if (OnAngleChange) OnAngleChange(Angle);
}

TFrameRoundAngle* CreateFrameRoundAngle(gui::TDrawFrame* Frame) {
  if (!Frame) return nullptr;
  return core::Create<TFrameRoundAngle>(Frame);
}

lists::TOptionsProp* CreateRoundAngleProp(gui::TDrawFrame* Frame) {
  if (!Frame) return nullptr;
  auto* prop = core::Create<TOptionsPropProxy>(Frame);
  prop->SetControls(CreateFrameRoundAngle(prop->CreateChildFrame()), nullptr);
  return prop;
}

}  // namespace controls
