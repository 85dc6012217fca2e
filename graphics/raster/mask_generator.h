// The built-in soft masks of slide objects: a rectangle with radiused corners
// or an ellipse, white inside and black outside with an eased soft edge. A mask
// is described by TMaskParams, whose text form "PresetedMask:W:H:Kind:
// Softness:CornerRadius" stands where a mask file name would.
//
// Names come from project files: the sides read from them are limited to
// 1 .. kMaxMaskSide, and a soft edge of width 0 gives a hard edge. Generation
// runs on the calling thread.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"

namespace raster {

struct TMaskParams {
  uint8_t Kind = 0;  // 0 rectangle with radiused corners, 1 ellipse
  float Softness =
      0;  // soft edge, percent of the corner radius (kind 0) or of half the smaller side (kind 1)
  float CornerRadius = 0;          // kind 0: percent of half the smaller side
  uint32_t Width = 0, Height = 0;  // pixels
};

inline constexpr char16_t kMaskNamePrefix[] = u"PresetedMask:";
constexpr uint32_t kMaxMaskSide = 8192;

// "PresetedMask:" W ":" H ":" Kind ":" Softness ":" CornerRadius; the singles
// in fixed notation with 16 decimals, trailing zeros and a bare point removed,
// "." as the separator whatever the locale.
core::UString MaskParamsToName(const TMaskParams& Params);
// Reads the fields after the 13-character prefix (not compared) split at ":";
// leading spaces of a field are skipped. Width and Height: 512 when not an
// integer, limited to 1 .. kMaxMaskSide; Kind: 0 unless 0 or 1; the floats: 0
// when not a finite number. Missing fields leave Params unchanged.
void NameToMaskParams(const core::UString& Name, TMaskParams& Params);
// Kind, sides and Softness equal and, unless Kind is 1, CornerRadius too.
bool SameMaskParams(const TMaskParams& A, const TMaskParams& B);

using TMaskProgress = std::function<void(core::TRefObject* Sender, bool& Cancel)>;

class TMaskGenerator : public core::TRefObject {
 public:
  // Called after every row; setting Cancel stops the generation (rows not
  // reached stay black).
  TMaskProgress OnProgress;

  // A new image (keyed by the mask's name) of a Width x Height 24-bit bitmap
  // made by the bitmap factory; nil when the size is refused. Another kind
  // than 0 or 1 is an assertion.
  core::TRef<TImage> Generate(const TMaskParams& Params);
};

// The edge profile: 255 inside (D < R - E), 0 outside (D > R), eased in
// between; E <= 0 is a hard edge (255 below R, else 0).
uint8_t MaskEdgeValue(double D, double R, double E);

}  // namespace raster
