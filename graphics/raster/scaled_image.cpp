/*
 * Scales an image into a new one that fits a box and keeps its proportions. CreateScaledImage
 * picks the target size with FitSize, creates a bitmap with or without alpha, and draws the whole
 * source into it through the 32-bit or 24-bit entry point. Both share DrawImageScaled, which takes
 * a suitable mip level from the image's store and resamples the rest of the way.
 */
#include "graphics/raster/scaled_image.h"

#include <cmath>
#include <limits>

#include "core/exceptions.h"
#include "graphics/raster/bilinear_utils.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"

namespace raster {

namespace {

int32_t RoundSide(double V) {
  // The tests come before the conversion because casting NaN or an out-of-range double to an
  // integer is undefined.
  if (!(V == V) || V <= 0) return 0;
  if (V >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(std::nearbyint(V));
}

void DrawImageScaled(TDirectBitmap* Dest, TImage* Image, const core::TRect& DestRect,
                     const core::TRect& SourceRect, bool UseMipLevels,
                     void (*Resample)(const TBitmapParams&, const TBitmapParams&)) {
  int32_t level = 0;
  // Goes down a level while both source sides are at least twice the destination's, so the level
  // is not smaller than the target. 1000 x 800 drawn to 200 x 100 passes 500 x 400 and stops at
  // 250 x 200, level 2, since 250 is below 400. An empty destination stays at level 0.
  if (UseMipLevels) {
    const int32_t dw = DestRect.Right - DestRect.Left, dh = DestRect.Bottom - DestRect.Top;
    int64_t sw = int64_t(SourceRect.Right) - SourceRect.Left,
            sh = int64_t(SourceRect.Bottom) - SourceRect.Top;
    while (dw > 0 && dh > 0 && sw >= 2 * int64_t(dw) && sh >= 2 * int64_t(dh)) sw /= 2, sh /= 2, ++level;
  }
  auto* source = dynamic_cast<TSysBitmap*>(
      Image->Store()->GetMipLevel(level, Dest->PixelFormat(), TSysBitmap::StaticClass()));
  XYL_ASSERT(source, "");
  // Level n halves the image n times (sides rounded up): the source
  // rectangle in its pixels is the one that covers the same part.
  auto down = [level](int32_t V) { return int32_t(int64_t(V) >> level); };
  // Negating around the shift rounds up where down rounds down: at level 2, columns 5 to 11 become
  // 1 to 3.
  auto up = [level](int32_t V) { return int32_t(-((-int64_t(V)) >> level)); };
  const core::TRect levelRect{down(SourceRect.Left), down(SourceRect.Top), up(SourceRect.Right),
                              up(SourceRect.Bottom)};
  TBitmapParams s, d;
  GetSysBitmapParamsRect(s, source, levelRect);
  GetDirectBitmapParamsRect(d, Dest, DestRect);
  Resample(d, s);
}

}  // namespace

void DrawImageScaled32(TDirectBitmap* Dest, TImage* Image, const core::TRect& DestRect,
                       const core::TRect& SourceRect, bool UseMipLevels) {
  XYL_ASSERT(Dest && Image && Dest->PixelFormat()->BitsPerPixel() == 32, "");
  DrawImageScaled(Dest, Image, DestRect, SourceRect, UseMipLevels, &ResampleBitmap32);
}

void DrawImageScaled24(TDirectBitmap* Dest, TImage* Image, const core::TRect& DestRect,
                       const core::TRect& SourceRect, bool UseMipLevels) {
  XYL_ASSERT(Dest && Image && Dest->PixelFormat()->BitsPerPixel() == 24, "");
  DrawImageScaled(Dest, Image, DestRect, SourceRect, UseMipLevels, &ResampleBitmap24);
}

TSize FitSize(int32_t W, int32_t H, int32_t BoxWidth, int32_t BoxHeight) {
  // The ratios divide by the picture's sides: an empty picture has no
  // aspect of its own and takes the 3:2 of a missing one.
  if (W <= 0 || H <= 0) W = 3, H = 2;
  // The smaller ratio decides which side fills the box: 400 x 300 in 100 x 100 has ratios 0.25 and
  // 0.33 and gives 100 x 75. A very thin picture can round to a side of 0.
  const double ry = double(BoxHeight) / H, rx = double(BoxWidth) / W;
  if (ry > rx) return {BoxWidth, std::min(RoundSide(H * rx), BoxHeight)};
  return {std::min(RoundSide(W * ry), BoxWidth), BoxHeight};
}

bool IsFittedSize(TSize Size, TSize Box) {
  return Size.Width <= Box.Width && Size.Height <= Box.Height &&
         (Size.Width == Box.Width || Size.Height == Box.Height);
}

core::TRef<TImage> CreateScaledImage(TImage* Image, bool ReleaseSource, int32_t BoxWidth, int32_t BoxHeight,
                                     bool NoEnlarge, const core::UString& Name) {
  if (!Image) return nullptr;
  // Holds the caller's reference when it is handed over, so every way out
  // releases it.
  core::TRef<TImage> released = ReleaseSource ? core::TRef<TImage>::Adopt(Image) : nullptr;
  if (BoxWidth <= 0 || BoxHeight <= 0) return nullptr;
  const TSize size = Image->Params().Size;
  if (size.Width < 1 || size.Height < 1) return nullptr;  // nothing to scale
  // A picture that already touches the box on one side and fits on the other is not redrawn; Name
  // is not used on this path.
  if (IsFittedSize(size, {BoxWidth, BoxHeight})) return ReleaseSource ? released : Image->Clone();
  TSize target = FitSize(size.Width, size.Height, BoxWidth, BoxHeight);
  // A 50 x 40 picture in a 100 x 100 box would become 100 x 80; with NoEnlarge it is drawn at 50 x
  // 40.
  if (NoEnlarge && size.Width < target.Width && size.Height < target.Height) target = size;
  if (target.Width < 1 || target.Height < 1) return nullptr;
  // A missing pixel format counts as having no alpha. This flag selects both the bitmap format and
  // the draw function, which must agree on bits per pixel.
  const bool alpha = Image->Params().PixelFormat && Image->Params().PixelFormat->HasAlpha();
  core::TRef<TDirectBitmap> bitmap =
      TDirectBitmap::TryCreate(target.Width, target.Height, alpha ? pfA8R8G8B8 : pfR8G8B8);
  if (!bitmap) return nullptr;
  const core::TRect whole{0, 0, target.Width, target.Height}, source{0, 0, size.Width, size.Height};
  if (alpha) {
    DrawImageScaled32(bitmap.Get(), Image, whole, source, true);
  } else {
    DrawImageScaled24(bitmap.Get(), Image, whole, source, true);
  }
  return CreateImageFromBitmap(bitmap.Detach(), true, Name);
}

}  // namespace raster
