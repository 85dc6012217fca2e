// ResampleFiltered: the two-pass filtered resampler of 8-bit bitmaps (one
// byte per pixel, such as "A8" masks) with seven published reconstruction
// filters, mirrored edges, a 16-bit intermediate and an optional 4096-entry
// output table.
//
// Sample positions: destination column i is centred on source column i /
// Scale (rows alike); one Scale serves both axes and the whole source goes
// into the whole destination, whatever their sizes. Weights are not
// normalised: for Scale < 1 the filter is widened by 1 / Scale and its weights
// scaled by Scale. The horizontal pass stores each sum, limited to 0 .. 255,
// times 256.9607849121094 rounded to nearest; the vertical pass limits its sum
// to 0 .. 65535 and writes it times 1/257 rounded, or through the table at
// round(value * 4095 / 65535).
//
// The loops are vectorised for the level core::SimdLevel() answers (AVX2;
// SSE2 runs the scalar loop); every level gives the same bytes. Rounding is
// to nearest, ties to even. Runs on the calling thread; shares nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/ref_object.h"
#include "graphics/raster/bitmap.h"

namespace raster {

enum class TResampleFilter : int32_t { Box, Triangle, Hermite, Bell, BSpline, Lanczos3, Mitchell };
constexpr int32_t kResampleFilterCount = 7;

// The filter's weight at distance X (0 outside its support), in double
// precision, and its support.
double ResampleFilterWeight(TResampleFilter Filter, double X);
float ResampleFilterSupport(TResampleFilter Filter);

// Called after each contributor row and each row of a pass with the sender;
// setting Abort stops the work (the destination stays partly filled).
using TResampleProgress = std::function<void(core::TRefObject* Sender, bool& Abort)>;

// Resamples the whole Source into the whole Dest. Asserted: both assigned and
// 1 byte per pixel, Source at least 2 x 2 ("Source bitmap too small"), Support
// and Scale positive and finite, OutputTable empty or of 4096 entries, and
// at most 8 Mi filter taps per axis: destination side x (2 x Support / Scale
// + 2) when shrinking ("Resampling window too large", for scales near 0).
void ResampleFiltered(TDirectBitmap* Source, TDirectBitmap* Dest, TResampleFilter Filter, float Support,
                      float Scale, core::TRefObject* Sender, std::span<const uint8_t> OutputTable,
                      const TResampleProgress& Progress);

}  // namespace raster
