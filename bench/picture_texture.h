// A device texture filled from a picture held in memory (32-bit pixels, rows
// top first), as the rendering benchmarks upload their pictures, and the
// picture of the cross-fade benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/raster/sys_bitmap.h"
#include "render3d/device_texture.h"

namespace bench {

// An opaque pattern of Width x Height that differs by Seed.
inline std::vector<uint32_t> PatternPicture(int Width, int Height, uint32_t Seed) {
  std::vector<uint32_t> p(size_t(Width) * size_t(Height));
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x)
      p[size_t(y) * size_t(Width) + size_t(x)] = 0xFF000000u | uint32_t(x * Seed + y * 7) << 4;
  return p;
}

// Pixels is borrowed and must hold Width x Height pixels while the texture lives.
class TPictureTexture : public render3d::TCustomTexture {
 public:
  TPictureTexture(render3d::T3DScreen* Screen, const std::vector<uint32_t>* Pixels, int Width, int Height)
      : TCustomTexture(Screen), Pixels_(Pixels), Width_(Width), Height_(Height) {
    SetSize(Width, Height);
  }
  void FillTexture(raster::TBitmap* Bitmap) override {
    ++Fills;
    auto* rows = static_cast<raster::TSysBitmap*>(Bitmap);
    for (int y = 0; y < Height_; ++y)
      std::memcpy(rows->ScanLines32(y), &(*Pixels_)[size_t(y) * size_t(Width_)], size_t(Width_) * 4);
  }

  int Fills = 0;  // uploads of the picture: 1 when the texture is kept between frames

 private:
  const std::vector<uint32_t>* Pixels_;
  int Width_, Height_;
};

}  // namespace bench
