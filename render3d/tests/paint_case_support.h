// Pictures and placements the device drawer tests paint with.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/raster/affine_draw.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/sys_image.h"
#include "render3d/dev_drawer.h"

namespace render3d::testing_support {

// A smooth picture (gradients), so that two bilinear samplers placed a
// fraction of a pixel apart differ by a step or two at most.
inline core::TRef<raster::TImage> GradientImage(int32_t W, int32_t H, bool Alpha) {
  core::TRef<raster::TSysDirectWrapper> b =
      raster::CreateWrappedBitmap(W, H, Alpha ? raster::pfA8R8G8B8.Get() : raster::pfR8G8B8.Get());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = b->ScanLines8(y) + x * b->BytesPerPixel();
      p[0] = uint8_t(x * 2), p[1] = uint8_t(y * 2), p[2] = uint8_t(100 + x + y);
      if (Alpha) p[3] = uint8_t(std::min(255, 60 + x + y));
    }
  return raster::CreateImageFromBitmap(b.Detach(), true, Alpha ? u"alpha" : u"opaque");
}

// Offset (X, Y), the axes, the opacity; the kind that matches the axes.
inline TDrawTransform Placement(float X, float Y, core::TFlatVector AX = {1, 0},
                                core::TFlatVector AY = {0, 1}, float Opacity = 1) {
  TDrawTransform t;
  core::InitIdentityTransform2D(t);
  raster::SetLinearTransform(t, AX, AY);
  t.Offset = {X, Y};
  t.Scale = Opacity;
  return t;
}

}  // namespace render3d::testing_support
