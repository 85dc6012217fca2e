/*
 * Recolours pictures by copying them into a bitmap of known byte layout and rewriting the copy's
 * channels in place. One path looks each channel up in a table and wraps the result as a new
 * image; the other needs two passes, because its scaling depends on the strongest colour in the
 * whole picture.
 */
#include "graphics/codecs/skin_colors.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "graphics/raster/pixel_format.h"

namespace codecs {
namespace {

// A copy of the image's full-size picture in Format, or nil.
core::TRef<raster::TDirectBitmap> CopyOfImage(raster::TImage* Image, raster::TPixelFormat* Format) {
  const raster::TSize size = Image->Params().Size;
  core::TRef<raster::TDirectBitmap> copy = raster::TDirectBitmap::TryCreate(size.Width, size.Height, Format);
  if (copy) raster::CopyWholeBitmap(copy.Get(), Image->GetBitmap());
  return copy;
}

}  // namespace

core::TRef<raster::TImage> ApplyColorLut(const TColorMap& Map, core::TRef<raster::TImage> Image) {
  if (!Image || !Map.Enabled) return Image;
  raster::TPixelFormat* format = Image->Params().PixelFormat;
  const bool alpha = format && format->HasAlpha();
  core::TRef<raster::TDirectBitmap> copy =
      CopyOfImage(Image.Get(), alpha ? raster::pfA8R8G8B8 : raster::pfR8G8B8);
  if (!copy) return nullptr;
  // The name is taken before the reference is dropped, since Image cannot be used after Reset.
  const core::UString name = Image->Params().Name;
  Image.Reset();
  // With alpha the step of 4 passes over the fourth byte, which stays as copied.
  const int32_t step = alpha ? 4 : 3;
  for (int32_t y = 0; y < copy->Height(); ++y) {
    uint8_t* p = copy->Lines8(y);
    for (int32_t x = 0; x < copy->Width(); ++x, p += step) {
      p[0] = Map.Table[255 - p[0]].B;
      p[1] = Map.Table[255 - p[1]].G;
      p[2] = Map.Table[255 - p[2]].R;
    }
  }
  return raster::CreateImageFromBitmapVia(copy.Detach(), true, name);
}

core::TRef<raster::TDirectBitmap> TintBitmap(raster::TImage* Image, const raster::TFColor& Tint) {
  if (!Image) return nullptr;
  core::TRef<raster::TDirectBitmap> copy = CopyOfImage(Image, raster::pfA8R8G8B8);
  if (!copy) return nullptr;
  // First pass: lightness into blue, colourfulness into green.
  int32_t most = 0;
  for (int32_t y = 0; y < copy->Height(); ++y) {
    raster::TFColorA* p = reinterpret_cast<raster::TFColorA*>(copy->Lines8(y));
    for (int32_t x = 0; x < copy->Width(); ++x) {
      // Pure red of 200 gives l = 50 and s = 150.
      const int32_t l = (p[x].B + 2 * p[x].G + p[x].R) >> 2;
      const int32_t s = std::max({std::abs(p[x].R - l), std::abs(p[x].G - l), std::abs(p[x].B - l)});
      p[x].B = uint8_t(l);
      p[x].G = uint8_t(s);
      most = std::max(most, s);
    }
  }
  // Fixed-point scale, 0 for an all-grey picture to avoid dividing by zero. With most = 150, k is
  // 436 and s = 150 becomes 65400 >> 8 = 255.
  const int32_t k = most > 0 ? 65536 / most : 0;
  const int32_t tint[3] = {Tint.B, Tint.G, Tint.R};
  for (int32_t y = 0; y < copy->Height(); ++y) {
    raster::TFColorA* p = reinterpret_cast<raster::TFColorA*>(copy->Lines8(y));
    for (int32_t x = 0; x < copy->Width(); ++x) {
      const int32_t l = p[x].B;
      // The cap matters for nearly grey pictures: most = 1 gives k = 65536, and s = 1 would become
      // 256.
      const int32_t s = most > 0 ? std::min((p[x].G * k) >> 8, 255) : p[x].G;
      p[x].B = uint8_t(l + (tint[0] - l) * s / 256);
      p[x].G = uint8_t(l + (tint[1] - l) * s / 256);
      p[x].R = uint8_t(l + (tint[2] - l) * s / 256);
    }
  }
  return copy;
}

}  // namespace codecs
