// Small text, colour and bitmap helpers of the caption, panel and image
// controls that other parts of the program call too.
//
// Text positions here are 0-based UTF-16 code units unless said otherwise;
// rectangles are (left, top, right, bottom) in pixels, right and bottom
// exclusive. Bitmaps are written only where they are 24- or 32-bit.
// Threads: pure functions of their arguments, any thread; CheckerBitmap
// (which keeps its picture on a control) the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"

namespace gui {

// Called for each run: its start and length (code units) and its class.
using TTextRunCallback = std::function<void(int32_t Start, int32_t Length, int32_t Info)>;

// Walks Text[Start .. Start + Count - 1] (clipped to the text) and calls
// Callback for every run of characters of one bidirectional class; marks
// (class 6) join the run before them. Answers the number of units walked.
int32_t SplitTextRuns(std::u16string_view Text, int32_t Start, int32_t Count, const TTextRunCallback& Callback);

// Order := Start .. Start + Count - 1 (positions into Levels), then, from the
// highest level down to 1, every maximal run of positions whose level is at
// least that level is reversed: Order[visual index] = logical position.
// A range outside Levels gives an empty Order.
void ReorderByLevels(std::span<const uint8_t> Levels, int32_t Start, int32_t Count, std::vector<int32_t>& Order);

// For a packed character property (major class in the top byte, minor in the
// next): major 2 or 5 answers 3 for minor 1, else 0; any other major answers
// 4 for minor 2, else 0.
int32_t ClassifyCharProps(uint32_t P);

// The colour of V's low 24 bits (blue lowest).
raster::TFColor IntToFColor(uint32_t V);

// The length of a zero-terminated text (0 for nil), and its terminator.
int32_t WideLength(const char16_t* P);
const char16_t* WideEnd(const char16_t* P);

// Fills (L, T, R, B) intersected with Clip and the bitmap; ARGB Color (its
// alpha written as is into 32-bit pixels).
void FillRectClipped(raster::TDirectBitmap* Bitmap, int32_t L, int32_t T, int32_t R, int32_t B, uint32_t Color,
                     const core::TRect& Clip);
// A one-pixel outline of R: left and top in Light, right and bottom in Dark.
void DrawFrameRect3D(raster::TDirectBitmap* Bitmap, const core::TRect& R, uint32_t Light, uint32_t Dark);
// Fills R (clipped to Clip and the bitmap) row by row, each channel (alpha
// too in 32-bit pixels) stepping linearly in 16.16 fixed point from Top on
// R's first row to Bottom on its last.
void FillVerticalGradient(raster::TDirectBitmap* Bitmap, const core::TRect& R, const core::TRect& Clip,
                          uint32_t Top, uint32_t Bottom);

class TFrameControl;

// The colour of the checker pattern (behind transparent pictures) of a
// control without a styles store.
inline constexpr uint32_t kCheckerColor = 0xFFCCCCCC;

// The checker colour of Control: its styles store's ramp colour at 1.0, or
// kCheckerColor without a store.
uint32_t CheckerColorOf(TFrameControl* Control);

// A 32 x 32 picture whose pixels alternate, each row shifted by one, between
// transparent and CheckerColorOf (the top-left pixel coloured); made once per
// control and kept by it (a tag). Nil for nil.
raster::TImage* CheckerBitmap(TFrameControl* Control);

}  // namespace gui
