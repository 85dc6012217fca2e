// The two pixel records of the raster path and the small value functions over
// them.
//
// A "32-bit colour" is a TFColorA read as a little-endian uint32_t:
// A << 24 | R << 16 | G << 8 | B (the "A8R8G8B8" layout). Alpha 255 is opaque,
// 0 transparent; colours are straight (not premultiplied) unless a function says
// otherwise. A colour reference (COLORREF) is R | G << 8 | B << 16 with a zero
// top byte; it appears only in one text form and at the GDI boundary.
//
// Every function is pure (BlendColorOver updates only the pixel it is given);
// channel arithmetic is per byte on integers and keeps the low 8 bits.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/byte_string.h"

namespace raster {

#pragma pack(push, 1)
// One pixel of a 24-bit row: exactly 3 bytes, blue first. Both records are
// trivial, so rows of them can be copied and mapped over raw pixel memory.
struct TFColor {
  uint8_t B, G, R;
};
#pragma pack(pop)
static_assert(sizeof(TFColor) == 3);

// One pixel of a 32-bit row, blue first.
struct TFColorA {
  uint8_t B, G, R, A;
};
static_assert(sizeof(TFColorA) == 4);
static_assert(std::is_trivial_v<TFColor> && std::is_trivial_v<TFColorA>);

using TColor32 = uint32_t;
using TColorRef = uint32_t;

TFColor MakeFColor(uint8_t R, uint8_t G, uint8_t B);
TColor32 MakeFColorA(uint8_t R, uint8_t G, uint8_t B, uint8_t A);
TColor32 FColorToFColorA(const TFColor& C, uint8_t Alpha);
// The colour's low 24 bits with Alpha, limited to 0 .. 255.
TColor32 ColorWithAlpha(TColor32 Color, int32_t Alpha);
TColorRef FColorToColorRef(const TFColor& C);
// The bytes of V in reverse: B := bits 16-23, G := bits 8-15, R := bits 0-7. Of a
// COLORREF this is the TFColor of that colour.
TFColor ColorToRGBTriple(uint32_t V);
TColor32 ColorRefToFColorA(TColorRef Ref, uint8_t Alpha);
// Alpha dropped.
TFColor ColorToFColor(TColor32 Color);
TColorRef ColorToColorRef(TColor32 Color);
// The low 24 bits, alpha 0.
TColor32 ColorNoAlpha(TColor32 Color);
TFColor InvertFColor(const TFColor& C);
// R, G, B inverted, alpha kept.
TColor32 InvertColor(TColor32 Color);

// Composites the straight-alpha Color over the straight-alpha Pixel in place.
void BlendColorOver(TColor32& Pixel, TColor32 Color);

// Per channel (a + b) div 2.
TFColor AverageFColor(const TFColor& A, const TFColor& B);
// Per byte, alpha included.
TColor32 AverageColor32(TColor32 A, TColor32 B);
// Per channel A + ((B - A) * T) div 256, truncated toward zero; T is a weight out
// of 256 (0 gives A, 256 gives B) and is not clamped.
TFColor MixFColor(const TFColor& A, const TFColor& B, int32_t T);
// The same on all four bytes.
TColor32 MixColor32(TColor32 A, TColor32 B, int32_t T);
bool SameFColor(const TFColor& A, const TFColor& B);
// Equal integers, or, with TransparentEqual, both alphas 0.
bool SameColor32(TColor32 A, TColor32 B, bool TransparentEqual);
// Alpha 255 unchanged, alpha 0 gives 0, else each channel * alpha div 255.
TColor32 PremultiplyColor32(TColor32 Color);

// The colour as UTF-8 text. Format 0: the decimal COLORREF ("33023" for red
// 255, green 128); 1: "#RRGGBB" in upper-case hexadecimal; 2: "R,G,B" in
// decimal. With WithAlpha a colour that is not opaque gets "," and its decimal
// alpha. Another format is a programming error (an assertion).
core::TByteString ColorToStr(TColor32 Color, int32_t Format, bool WithAlpha);

}  // namespace raster
