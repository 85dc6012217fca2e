// TBoxGenerator: the stage images of a control state that is a box (a filled
// rectangle with an optional frame and rounded corners) at one display scale;
// views of a size are shared through TStageGenerator.
//
// FrameWidth and Radius are unscaled pixels; the image multiplies them by
// Scale. Colours are 32-bit straight-alpha colours (A << 24 | R << 16 |
// G << 8 | B). Values that are not finite or are negative count as 0, and
// the radius is limited to half the box's shorter side less the frame.
// A square box with a whole-pixel frame is filled and framed pixel by pixel
// (24-bit when the fill is opaque, else premultiplied 32-bit "A8r8g8b8");
// any other box is rasterised with antialiasing into "A8R8G8B8".
// Changing the fields affects images made afterwards only: views already
// holding an image keep it. GUI thread only.
#pragma once

#include <cstdint>

#include "gui/core/stage_generator.h"

namespace gui {

class TBoxGenerator : public TStageGenerator {
 public:
  // Scale: display scale, above 0 (anything else counts as 1).
  explicit TBoxGenerator(float Scale);

  raster::TColor32 FillColor = 0;
  raster::TColor32 FrameColor = 0;
  float FrameWidth = 0;  // unscaled pixels
  float Radius = 0;      // unscaled pixels

  // A square box (Radius 0) is hit everywhere inside, even where it is clear.
  core::TRef<TStageView> CreateView(int32_t Width, int32_t Height) override;
  // The largest box made, in pixels: a full 8K screen (7680 x 4320). A
  // control laid out larger (a careless size) draws no box rather than
  // spending seconds and most of a gigabyte on one.
  static constexpr int64_t kMaxPixels = int64_t(1) << 25;

  // A new image every call: nil when both colours are fully transparent, for
  // a size below 1, above kMaxPixels or one that the bitmap rules refuse.
  core::TRef<raster::TImage> CreateImage(int32_t Width, int32_t Height) override;

 private:
  core::TRef<raster::TImage> CreateSquareImage(int32_t Width, int32_t Height, int32_t Band) const;
  core::TRef<raster::TImage> CreateRasterImage(int32_t Width, int32_t Height) const;
};

}  // namespace gui
