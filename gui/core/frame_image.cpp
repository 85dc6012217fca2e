/*
 * Draws a picture inside a control through an offset, an origin and two axes, over an optional
 * background colour. The setters keep the placement in Basis and Offset, and UpdateDrawTransform
 * turns these into DrawTransform, which painting and the bounds read; LocalToBitmap goes the other
 * way, from a control point to a picture point, for the hit test. The opacity and the drawer's
 * cached object also live in DrawTransform, so they must survive each rebuild. The half-alpha copy
 * drawn while the control is disabled is made at first need and lasts until the picture is
 * replaced.
 */
#include "gui/core/frame_image.h"

#include <algorithm>
#include <cmath>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "render3d/draw_surface.h"

namespace gui {

namespace {

constexpr float kIdentityTolerance = 1e-6f;

// A NaN in either axis fails its comparison, so such axes never pass for identity.
bool NearIdentity(const core::TFlatVector& X, const core::TFlatVector& Y) {
  return std::fabs(X.X - 1) <= kIdentityTolerance && std::fabs(X.Y) <= kIdentityTolerance &&
         std::fabs(Y.X) <= kIdentityTolerance && std::fabs(Y.Y - 1) <= kIdentityTolerance;
}

// NaN answers 0 and larger values stop at the ends of int32, because converting a double outside
// the target's range is undefined.
int32_t ClampToInt(double V) {
  if (!(V == V)) return 0;
  return int32_t(std::clamp(V, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

TFrameImage::TFrameImage(TDrawFrame* AFrame) : TFrameControl(AFrame) {
  core::InitFlatBasis(Basis, {}, {1, 0}, {0, 1});
  UpdateDrawTransform();
}

TFrameImage* NewImage(TDrawFrame* Frame) { return core::Create<TFrameImage>(Frame); }

// An owned Bitmap is used up either way: freed here when there is no frame to show it on,
// otherwise handed to the new image. The caller must not release it afterwards.
TFrameImage* AddImage(TFrameControl* Control, raster::TImage* Bitmap, bool Owned) {
  TDrawFrame* frame = Control ? Control->CreateChildFrame() : nullptr;
  if (!frame) {
    if (Owned) core::Free(Bitmap);
    return nullptr;
  }
  TFrameImage* image = NewImage(frame);
  image->SetBitmap(Bitmap, Owned, TFrameImage::smFitControl);
  return image;
}

// --- Picture and placement ----------------------------------------------------

void TFrameImage::ReleaseBitmap() {
  // The drawer's copy made for the old picture (a scaled one) is known by the
  // picture's address only: a new picture made at that address would be drawn
  // from it.
  if (core::TRefObject* link = std::exchange(DrawTransform.Link, nullptr)) core::Free(link);
  // This copy holds the old picture's pixels; GetGreyedBitmap would go on returning it for the new
  // picture.
  GreyedBitmap.Reset();
  raster::TImage* old = std::exchange(Bitmap, nullptr);
  if (OwnsBitmap) core::Free(old);
  OwnsBitmap = 0;
}

// Passing the current picture again keeps what was derived from it, but Owned and SizeMode still
// take effect.
void TFrameImage::SetBitmap(raster::TImage* B, bool Owned, int32_t SizeMode) {
  if (B != Bitmap) {
    ReleaseBitmap();
    Bitmap = B;
  }
  OwnsBitmap = B && Owned;
  if (SizeMode == smFitControl || SizeMode == smResetTransform) {
    Offset = {};
    core::InitFlatBasis(Basis, {}, {1, 0}, {0, 1});
    Invertible = 1;
    Shifted = 0;
    UpdateDrawTransform();
  }
  if (SizeMode == smFitControl) {
    // Without a picture the size asked for is 0 x 0.
    const raster::TSize size = B ? B->Params().Size : raster::TSize{};
    SetSize(size.Width, size.Height);
  }
  Invalidate();
}

// Must run after every change of Basis or Offset. With Origin (100, 50), axes (2, 0) and (0, 2)
// and Offset (10, 10), the picture's corner lands at (100 - 2 * 10, 50 - 2 * 10) = (80, 30).
void TFrameImage::UpdateDrawTransform() {
  // The opacity and the drawer's cache slot (whose object is the image's to
  // release) stay.
  const float opacity = DrawTransform.Scale;
  core::TRefObject* link = DrawTransform.Link;
  DrawTransform = {};
  DrawTransform.Scale = opacity;
  DrawTransform.Link = link;
  const bool axes = !NearIdentity(Basis.U, Basis.V);
  // The picture's (0, 0) in control coordinates.
  DrawTransform.Offset = {Basis.Origin.X - Basis.U.X * Offset.X - Basis.V.X * Offset.Y,
                          Basis.Origin.Y - Basis.U.Y * Offset.X - Basis.V.Y * Offset.Y};
  if (axes) {
    DrawTransform.AxisX = Basis.U;
    DrawTransform.AxisY = Basis.V;
    // 1 when the axes only scale or mirror, 2 when they also rotate or shear. Kind 0 still carries
    // the Offset, so a picture can be shifted without having axes.
    DrawTransform.Kind = Basis.U.Y == 0 && Basis.V.X == 0 ? 1 : 2;
  } else {
    DrawTransform.AxisX = {1, 0};
    DrawTransform.AxisY = {0, 1};
    DrawTransform.Kind = 0;
  }
}

void TFrameImage::SetTransform(core::TFloatPoint AOffset, core::TFloatPoint Origin, core::TFlatVector AxisX,
                               core::TFlatVector AxisY) {
  // Invalidated before and after the change, since the picture's bounds move with the placement.
  Invalidate();
  Offset = AOffset;
  if (NearIdentity(AxisX, AxisY)) AxisX = {1, 0}, AxisY = {0, 1};
  // A placement with a value that is not finite cannot be inverted either:
  // nothing is drawn or hit through it.
  const bool finite = std::isfinite(AOffset.X) && std::isfinite(AOffset.Y) && std::isfinite(Origin.X) &&
                      std::isfinite(Origin.Y) && std::isfinite(AxisX.X) && std::isfinite(AxisX.Y) &&
                      std::isfinite(AxisY.X) && std::isfinite(AxisY.Y);
  // InitFlatBasis stands first so that it runs whatever finite says: UpdateDrawTransform reads
  // Basis next.
  Invertible = core::InitFlatBasis(Basis, Origin, AxisX, AxisY) && finite && std::isfinite(Basis.InvDet) ? 1 : 0;
  // Set even when Origin and Offset cancel each other out; Paint then just takes the general path.
  Shifted = Origin.X != 0 || Origin.Y != 0 || Offset.X != 0 || Offset.Y != 0;
  UpdateDrawTransform();
  Invalidate();
}

// Factors of 0.5 centre the picture: 100 x 60 at Zoom 2 in a 300 x 200 control gives Offset (50,
// 30) and Origin (150, 100), so its corner is at (50, 40) and its 200 x 120 pixels leave equal
// margins.
void TFrameImage::SetZoom(float Zoom, float ControlFactor, float BitmapFactor) {
  const raster::TSize size = Bitmap ? Bitmap->Params().Size : raster::TSize{};
  SetTransform({float(size.Width) * BitmapFactor, float(size.Height) * BitmapFactor},
               {float(Width) * ControlFactor, float(Height) * ControlFactor}, {Zoom, 0}, {0, Zoom});
}

void TFrameImage::ScaleToStyles(bool Force) {
  if (!Bitmap) return;
  const TControlStyles* styles = GetControlStyles();
  const double factor = styles ? styles->ScaleFactorX : 1;
  // Size and zoom stay as they are here, so a picture scaled earlier needs Force to return to
  // factor 1.
  if (!Force && std::fabs(factor - 1) < 0.0001) return;
  const raster::TSize size = Bitmap->Params().Size;
  // Rounded up so that the last partial pixel fits: 33 pixels at 1.5 are 49.5, so 50. The zero
  // factors below pin the picture's top-left to the control's.
  SetSize(ClampToInt(std::ceil(size.Width * factor)), ClampToInt(std::ceil(size.Height * factor)));
  SetZoom(float(factor), 0, 0);
}

void TFrameImage::SetOpacity(float AOpacity) {
  if (AOpacity == DrawTransform.Scale) return;
  DrawTransform.Scale = AOpacity;
  Invalidate();
}

void TFrameImage::SetBackgroundColor(uint32_t ARGB) {
  if (raster::SameColor32(ARGB, BackgroundColor, false)) return;
  BackgroundColor = ARGB;
  Invalidate();
}

// Undoes the placement. At Zoom 2 with Origin (50, 40) and no Offset, control point (60, 50) is
// picture point (5, 5). Without axes a subtraction is enough and no inverse is used.
core::TFloatPoint TFrameImage::LocalToBitmap(float X, float Y) {
  if (!HasAxes()) return {X - Basis.Origin.X + Offset.X, Y - Basis.Origin.Y + Offset.Y};
  if (!Invertible) return {};
  const core::TFloatPoint ab = core::PointToFlatBasis(Basis, {X, Y});
  return {ab.X + Offset.X, ab.Y + Offset.Y};
}

core::TRect TFrameImage::GetBitmapBounds() {
  if (!Bitmap) return {};
  const raster::TSize size = Bitmap->Params().Size;
  return core::TransformedBounds(DrawTransform, size.Width, size.Height);
}

// A failure answers nil and caches nothing, so the next call tries again.
raster::TImage* TFrameImage::GetGreyedBitmap() {
  if (GreyedBitmap || !Bitmap) return GreyedBitmap.Get();
  raster::TDirectBitmap* source = Bitmap->GetDirectBitmap();
  if (!source) return nullptr;
  const int32_t w = source->Width(), h = source->Height();
  core::TRef<raster::TDirectBitmap> grey = raster::TDirectBitmap::TryCreateUncleared(w, h, raster::pfA8R8G8B8);
  if (!grey) return nullptr;
  const bool alpha = source->PixelFormat() && source->PixelFormat()->HasAlpha();
  for (int32_t y = 0; y < h; ++y) {
    uint32_t* out = grey->Lines32(y);
    if (alpha) {
      const uint32_t* in = source->Lines32(y);
      // Shifting by 25 drops the lowest alpha bit: 255 becomes 127 and 1 becomes 0. The colours
      // stay as they are.
      for (int32_t x = 0; x < w; ++x) out[x] = (in[x] & 0x00FFFFFFu) | ((in[x] >> 25) << 24);
    } else {
      // A source without alpha is read as three bytes a pixel and gets 0x7F, the half of an opaque
      // 255.
      const uint8_t* in = source->Lines8(y);
      for (int32_t x = 0; x < w; ++x, in += 3)
        out[x] = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | 0x7Fu << 24;
    }
  }
  GreyedBitmap = raster::CreateImageFromBitmap(grey.Detach(), true, Bitmap->Params().Name);
  return GreyedBitmap.Get();
}

// --- Painting and input -------------------------------------------------------

void TFrameImage::GetPaintRect(core::TRect& R) {
  if (BackgroundColor >> 24) RectUnion(R, {0, 0, Width, Height});
  if (Bitmap && Opacity() > 0) RectUnion(R, GetBitmapBounds());
}

void TFrameImage::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (BackgroundColor >> 24) Canvas->FillRect({0, 0, Width, Height}, BackgroundColor);
  // The negated comparison also turns away an opacity that is NaN.
  if (!Bitmap || !Invertible || !(Opacity() > 0)) return;
  raster::TImage* picture = DisabledLook || GetEnabled() ? Bitmap : GetGreyedBitmap();
  if (!picture) return;
  const core::TRect bounds = GetBitmapBounds();
  // The plain call carries neither placement nor opacity, so it is right only when there is none
  // to apply.
  if (!HasAxes() && !Shifted && Opacity() >= 1)
    Canvas->DrawBitmap(picture, bounds, 0, 0);
  else
    Canvas->DrawBitmapEx(picture, bounds, DrawTransform);
}

void TFrameImage::EnabledChanged() {
  TFrameControl::EnabledChanged();
  if (!DisabledLook) Invalidate();
}

// A hit needs alpha times opacity to reach the threshold: at threshold 128, alpha 200 passes at
// opacity 1 but gives 100 at opacity 0.5 and misses. The alpha comes from the normal picture, also
// while the halved one is drawn.
bool TFrameImage::ContainsPoint(int32_t X, int32_t Y) {
  if (HitAlphaThreshold >= 256) return false;
  if (!TFrameControl::ContainsPoint(X, Y)) return false;
  if (HitAlphaThreshold <= 0) return true;
  // The background is painted without the opacity, so its alpha is compared as it is.
  if (int32_t(BackgroundColor >> 24) >= HitAlphaThreshold) return true;
  // Nothing is drawn through a placement that cannot be inverted.
  if (!Bitmap || !Invertible || !(Opacity() > 0)) return false;
  // The pixel nearest to the point's centre.
  const core::TFloatPoint b = LocalToBitmap(float(X) + 0.5f, float(Y) + 0.5f);
  // Floored and range-checked as doubles, before any conversion to int: huge values and NaN fail
  // the check and never index a row.
  const double bx = std::floor(double(b.X)), by = std::floor(double(b.Y));
  const raster::TSize size = Bitmap->Params().Size;
  if (!(bx >= 0 && by >= 0 && bx < size.Width && by < size.Height)) return false;
  raster::TDirectBitmap* pixels = Bitmap->GetDirectBitmap();
  if (!pixels) return false;
  int32_t alpha = 255;
  if (pixels->PixelFormat() && pixels->PixelFormat()->HasAlpha())
    alpha = int32_t(pixels->Lines32(int32_t(by))[int32_t(bx)] >> 24);
  const double opacity = std::min(1.0, double(Opacity()));
  return int32_t(std::lround(alpha * opacity)) >= HitAlphaThreshold;
}

void TFrameImage::Dispose() {
  ReleaseBitmap();
  TFrameControl::Dispose();
}

}  // namespace gui
