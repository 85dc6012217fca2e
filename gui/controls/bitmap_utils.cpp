#include "gui/controls/bitmap_utils.h"

#include <cmath>
#include <limits>

#include "graphics/raster/bilinear_utils.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/sys_image.h"

namespace controls {

namespace {

// The caller's reference passes to the call with FreeSource: dropped on
// every path that does not hand the image back.
void ReleaseSource(raster::TImage* Image, bool FreeSource) {
  if (FreeSource && Image) Image->Free();
}

}  // namespace

core::TRef<raster::TImage> ResizeBitmap(raster::TImage* Image, int32_t Width, int32_t Height,
                                        bool FreeSource) {
  if (!Image) return nullptr;
  const raster::TImageParams& params = Image->Params();
  if (FreeSource && params.Size.Width == Width && params.Size.Height == Height)
    return core::TRef<raster::TImage>::Adopt(Image);
  raster::TPixelFormat* format = params.PixelFormat;
  // TryCreate refuses what the bitmap rules refuse (a side below 1, too many
  // bytes): a size from a file or a factor must not reach an assertion.
  core::TRef<raster::TDirectBitmap> dest = raster::TDirectBitmap::TryCreate(Width, Height, format);
  core::TRef<raster::TImage> result;
  if (dest && params.Size.Width >= 1 && params.Size.Height >= 1) {
    const int32_t level = raster::MipLevelForSize(params.Size, Width, Height);
    raster::TBitmap* source = Image->Store()->GetMipLevel(level, format);
    if (raster::ResampleBitmap(dest.Get(), source))
      result = raster::CreateImageFromBitmap(dest.Detach(), true, params.Name);
  }
  ReleaseSource(Image, FreeSource);
  return result;
}

int32_t ScaledSide(int32_t Side, double Factor) {
  if (!std::isfinite(Factor)) return 0;
  const double side = std::nearbyint(double(Side) * Factor);
  // Beyond int32 the bitmap rules refuse the size anyway; clamp so that the
  // conversion stays defined.
  if (side >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return std::max(1, int32_t(side));
}

core::TRef<raster::TImage> ScaleBitmap(raster::TImage* Image, double Factor, bool FreeSource) {
  if (!Image) return nullptr;
  if (FreeSource && std::fabs(Factor - 1.0) <= 0.0001) return core::TRef<raster::TImage>::Adopt(Image);
  const raster::TSize size = Image->Params().Size;
  return ResizeBitmap(Image, ScaledSide(size.Width, Factor), ScaledSide(size.Height, Factor), FreeSource);
}

void ClearNinePatchList(raster::T9PatchList& List) {
  const int32_t count = std::min<int32_t>(List.Count, int32_t(List.Items.size()));
  for (int32_t i = count - 1; i >= 0; --i) raster::Clear9Patch(List.Items[size_t(i)]);
  List.Count = 0;
}

}  // namespace controls
