// Soft drop shadows made from an alpha channel: TDropShadow blurs a mask by
// shrinking it with the B-spline filter by the factor radius + 1 and enlarging
// it back (two resamplings instead of a convolution of the radius' size),
// optionally reshaping the values through a contour curve; TShadowProducer
// colours that mask into the shadow image of an image.
//
// The shadow is larger than the source by the margin ceil((radius + 1) * 2.5)
// on every side. A progress method (the sender and an abort flag) is called
// after each row of each step; aborting leaves partly computed bitmaps, which
// callers discard. Objects run on the calling thread and share nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/filtered_resample.h"
#include "graphics/raster/image.h"
#include "graphics/raster/tone_curves.h"

namespace raster {

class TDropShadow : public core::TRefObject {
 public:
  explicit TDropShadow(TResampleProgress Progress = {});

  core::TRef<TDirectBitmap> Small;  // "A8": the shrunken mask of the last computation
  double RadiusPlusOne = 3;
  TCurvesData Curves;
  core::TRef<TDirectBitmap> Mask;  // "A8": the result, kept until the next computation
  TResampleProgress Progress;

  double GetRadius() const { return RadiusPlusOne - 1; }
  void SetRadius(double Radius) { RadiusPlusOne = Radius + 1; }

  // Fills Mask from the source's bytes (1 byte per pixel) or alpha bytes (4
  // bytes per pixel; other depths are an assertion). Mask stays nil when the
  // margin bitmap's size is refused.
  void Compute(TBitmap* Source);

 protected:
  void Dispose() override;

 private:
  core::TRef<TDirectBitmap> Framed_;  // the source inside its zero margins
  int32_t FramedMargin_ = 0;
};

// The 4096-entry output table the enlarging step reads its 16-bit values
// through when the curve is not "Linear": entry i interpolates the curve
// linearly between p = trunc(i * 255 / 4095) and q = min(p + 1, 255), the
// ratios 255 / 4095 and 4095 / 255 as single-precision constants, rounded to
// nearest. The last entry (p = q = 255) has both weights 0 and is 0; the
// resampler's values stay below it (255 * 256.96 = 65525 maps to 4094).
std::vector<uint8_t> DropShadowCurveTable(const TCurvesData& Curves);

// One TDropShadow for the shadow dialog.
class TDropShadowWrapper : public core::TRefObject {
 public:
  explicit TDropShadowWrapper(TResampleProgress Progress = {});
  TDropShadow* DropShadow() const { return DropShadow_.Get(); }

 protected:
  void Dispose() override;

 private:
  core::TRef<TDropShadow> DropShadow_;
};

class TShadowProducer : public core::TRefObject {
 public:
  explicit TShadowProducer(TResampleProgress Progress = {});

  TResampleProgress Progress;
  TColor32 Colour = 0xFF000000;  // shadow colour and opacity, straight alpha
  double Radius = 2;             // pixels

  TCurvesData& GetCurves() { return DropShadow_->Curves; }
  TDropShadow* DropShadow() const { return DropShadow_.Get(); }
  // A new image (named as the source) of the coloured shadow of Image's
  // level 0; nil when the shadow could not be made (a refused size, abort).
  core::TRef<TImage> MakeShadow(TImage* Image);

 protected:
  void Dispose() override;

 private:
  core::TRef<TDropShadow> DropShadow_;
};

}  // namespace raster
