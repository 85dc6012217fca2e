#include "render3d/draw_surface.h"

#include <algorithm>

#include "graphics/raster/image.h"
#include "text/font_utils.h"

namespace render3d {

namespace {
// The grid line at or before V. The quotient is floored: truncating it would
// start right of V when V lies before the origin and leave a strip uncovered.
int64_t FirstGridLine(int32_t V, int32_t Origin, int32_t Step) {
  const int64_t delta = int64_t(V) - Origin;
  const int64_t q = delta / Step - (delta % Step < 0 ? 1 : 0);
  return Origin + Step * q;
}
}  // namespace

bool TDrawSurface::IsRectVisible(const TRect&) { return true; }

bool TDrawSurfaceEx::IsRectVisible(const TRect& R) {
  // In 64 bits: a rectangle moved past the end of the int32 range must not
  // wrap round into the clip.
  const int64_t left = std::max<int64_t>(int64_t(R.Left) + Origin.X, ClipRect.Left);
  const int64_t top = std::max<int64_t>(int64_t(R.Top) + Origin.Y, ClipRect.Top);
  const int64_t right = std::min<int64_t>(int64_t(R.Right) + Origin.X, ClipRect.Right);
  const int64_t bottom = std::min<int64_t>(int64_t(R.Bottom) + Origin.Y, ClipRect.Bottom);
  return left < right && top < bottom;
}

void TDrawSurfaceEx::TileBitmap(const TRect& R, raster::TImage* Image, TPoint GridOrigin) {
  // The clip in canvas coordinates, in 64 bits as in IsRectVisible.
  const int64_t left = std::max<int64_t>(R.Left, int64_t(ClipRect.Left) - Origin.X);
  const int64_t top = std::max<int64_t>(R.Top, int64_t(ClipRect.Top) - Origin.Y);
  const int64_t right = std::min<int64_t>(R.Right, int64_t(ClipRect.Right) - Origin.X);
  const int64_t bottom = std::min<int64_t>(R.Bottom, int64_t(ClipRect.Bottom) - Origin.Y);
  if (left >= right || top >= bottom) return;
  // Inside R, so within the int32 range.
  TDrawSurface::TileBitmap({int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)}, Image, GridOrigin);
}

void TDrawSurface::TileBitmap(const TRect& R, raster::TImage* Image, TPoint Origin) {
  if (!Image) return;
  const int32_t w = Image->Params().Size.Width, h = Image->Params().Size.Height;
  if (w < 1 || h < 1) return;  // no grid: nothing to lay
  for (int64_t y = FirstGridLine(R.Top, Origin.Y, h); y < R.Bottom; y += h)
    for (int64_t x = FirstGridLine(R.Left, Origin.X, w); x < R.Right; x += w)
      DrawBitmap(Image, R, int32_t(x), int32_t(y));
}

void QueryFontMetrics(text::TFontMetrics& Metrics, const text::TFontParams& Font) {
  if (text::TFontUtils* utils = text::FontUtils())
    utils->GetFontMetrics(Metrics, Font);
  else
    Metrics = {};
}

core::TRef<text::TTextElement> NewTextElement(const core::UString& Text, int32_t Start, int32_t Count,
                                              const text::TFontParams& Font, int32_t Direction) {
  if (!text::FontUtils()) return nullptr;
  return core::New<text::TImageTextElement>(Text, Start, Count, Font, Direction);
}

}  // namespace render3d
