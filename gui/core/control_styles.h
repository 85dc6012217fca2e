// The style set shared by the drawn controls of a form: the scale factors of
// its device and the default font. Colours and the per-class states come from
// the styles store.
//
// Scale factors are device pixels per inch / 96, made finite and bounded
// (kMinScaleFactor .. kMaxScaleFactor; anything not finite or not positive
// counts as 1) before any pixel size is derived from them, so that a broken
// setting or display report never makes an integer conversion undefined or
// a layout of absurd size.
// Threads: the GUI thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "text/font_params.h"

namespace gui {

class TFrameDevice;
class TStylesStore;

class TControlStyles : public core::TRefObject {
 public:
  static constexpr double kMinScaleFactor = 0.5;
  static constexpr double kMaxScaleFactor = 8.0;

  // Store: the styles store the colours come from (borrowed; may be nil).
  // Device: its pixels per inch give the factors (nil: 96 on both axes).
  TControlStyles(TStylesStore* Store, TFrameDevice* Device);

  // The factor of a pixels-per-inch value, bounded as above.
  static double ScaleFactorOf(double PixelsPerInch);

  TStylesStore* Store = nullptr;  // borrowed
  double ScaleFactorX = 1, ScaleFactorY = 1;
  // The font of every control that does not own one; its size is scaled by ScaleFactorX.
  text::TFontParams DefaultFont;

  // V times the factor, to the nearest integer with ties to even, clamped to
  // the 32-bit range.
  int32_t ScaleX(int32_t V) const;
  int32_t ScaleY(int32_t V) const;
};

}  // namespace gui
