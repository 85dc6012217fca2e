// TBoxGenerator: the box images of a control state (a filled rectangle with an
// optional frame and rounded corners) at one display scale, drawn with the
// raster drawer and kept per size.
//
// FrameWidth and Radius are unscaled pixels; the image multiplies them by
// Scale. Colours are 32-bit straight-alpha colours (A << 24 | R << 16 |
// G << 8 | B). Values that are not finite or are negative count as 0, and
// the radius is limited to half the box's shorter side less the frame.
// GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"

namespace gui {

class TBoxGenerator : public core::TRefObject {
 public:
  // Sizes kept at once; asking for another size drops the oldest image.
  static constexpr size_t kKeptSizes = 16;

  // Scale: display scale, above 0 (anything else counts as 1).
  explicit TBoxGenerator(float Scale);

  float Scale = 1;
  raster::TColor32 FillColor = 0;
  raster::TColor32 FrameColor = 0;
  float FrameWidth = 0;  // unscaled pixels
  float Radius = 0;      // unscaled pixels

  // The image of Width x Height pixels, made on the first request of that
  // size and kept (the caller gets a reference of its own). Nil when both
  // colours are fully transparent, for a size below 1 or one that the
  // bitmap rules refuse. Changing the fields afterwards needs Reset.
  core::TRef<raster::TImage> GetImage(int32_t Width, int32_t Height);
  // A new image every call (what GetImage keeps).
  core::TRef<raster::TImage> CreateImage(int32_t Width, int32_t Height) const;
  // Drops the kept images.
  void Reset() { Kept_.clear(); }
  size_t KeptCount() const { return Kept_.size(); }

 protected:
  void Dispose() override;

 private:
  struct TKept {
    int32_t Width, Height;
    core::TRef<raster::TImage> Image;
  };
  std::vector<TKept> Kept_;  // oldest first
};

}  // namespace gui
