#include "text/border_params.h"

#include <algorithm>
#include <cmath>

namespace text {
namespace {

// Pan in percent, clamped; not a number counts as 0.
double ClampPan(float V) { return std::isnan(V) ? 0.0 : std::clamp(double(V), -100.0, 100.0); }

// A dimension below 0.001 becomes one pixel: towards the far edge while there is
// room for it, else towards the near one.
void WidenEdge(float& Near, float& Far, float BoundFar) {
  if (!(std::fabs(Far - Near) < 0.001f)) return;
  if (BoundFar - Far >= 1.01f)
    Far = Near + 1;
  else
    Near = Far - 1;
}

// The aspect-fitted, zoomed and panned area of a W x H picture (W already
// widened by the pixel aspect), and its width and height before panning.
core::TFloatRect FramedArea(const TBorderParams& Params, double W, double H, double& FW, double& FH) {
  if (!Params.EnableAspect) {
    FW = W;
    FH = H;
    return {0, 0, float(W), float(H)};
  }
  const double own = W / H;
  const double r = Params.Aspect > 0.001f ? double(Params.Aspect) : own;
  double left = 0, top = 0, width = W, height = H;
  if (r <= own) {
    width = H * r;
    left = (W - width) / 2;
  } else {
    height = W / r;
    top = (H - height) / 2;
  }
  const double zoom = Params.Zoom >= 0.001f && Params.Zoom <= 100 ? double(Params.Zoom) : 100.0;
  FW = width * zoom / 100;
  FH = height * zoom / 100;
  left += (width - FW) / 2 + (W - FW) / 2 * ClampPan(Params.Pan.X) / 100;
  top += (height - FH) / 2 + (H - FH) / 2 * ClampPan(Params.Pan.Y) / 100;
  return {float(left), float(top), float(left + FW), float(top + FH)};
}

}  // namespace

bool SameBorderParams(const TBorderParams& A, const TBorderParams& B) {
  const auto color = [](raster::TFColorA C) {
    return uint32_t(C.A) << 24 | uint32_t(C.R) << 16 | uint32_t(C.G) << 8 | C.B;
  };
  return A.BorderWidth == B.BorderWidth && color(A.BorderColor) == color(B.BorderColor) &&
         core::SameFloatRect(A.CropRect, B.CropRect) && A.EnableBorder == B.EnableBorder &&
         A.EnableCrop == B.EnableCrop && A.EnableAspect == B.EnableAspect && A.Aspect == B.Aspect &&
         A.Zoom == B.Zoom && core::SameFloatPoint(A.Pan, B.Pan);
}

TBorderRect ComputeBorderRect(const TBorderParams& Params, int32_t Width, int32_t Height, float PixelAspect) {
  const core::TFloatRect whole{0, 0, float(Width), float(Height)};
  TBorderRect result{whole, 0};
  if (Width <= 0 || Height <= 0) return result;  // nothing to frame (and no ratio to take)
  const double p = PixelAspect > 0.001f ? double(PixelAspect) : 1.0;
  double fw = 0, fh = 0;
  core::TFloatRect f = FramedArea(Params, double(Width) * p, double(Height), fw, fh);
  if (Params.EnableBorder) result.BorderWidth = float(double(f.Bottom - f.Top) * Params.BorderWidth / 100);
  if (Params.EnableCrop) {
    f.Left = float(f.Left + Params.CropRect.Left / 100 * fw);
    f.Right = float(f.Right - Params.CropRect.Right / 100 * fw);
    f.Top = float(f.Top + Params.CropRect.Top / 100 * fh);
    f.Bottom = float(f.Bottom - Params.CropRect.Bottom / 100 * fh);
  }
  f.Left = float(f.Left / p);
  f.Right = float(f.Right / p);
  if (FitRectInBounds(f, whole)) result.Source = f;
  return result;
}

bool FitRectInBounds(core::TFloatRect& Rect, const core::TFloatRect& Bounds) {
  WidenEdge(Rect.Left, Rect.Right, Bounds.Right);
  WidenEdge(Rect.Top, Rect.Bottom, Bounds.Bottom);
  if (!(Rect.Right > Rect.Left && Rect.Bottom > Rect.Top)) return false;
  core::TFloatRect clipped;
  if (!core::IntersectFloatRect(clipped, Rect, Bounds)) return false;
  Rect = clipped;
  return true;
}

}  // namespace text
