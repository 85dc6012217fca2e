/*
 * Converts between packed 32-bit colours, 3-byte pixels and colour references, and does the
 * integer arithmetic that blends, averages, mixes and premultiplies them. Byte takes one channel
 * out of a packed value and Pack joins four into one, so the blending and mixing of packed colours
 * unpacks, computes per channel and repacks. No state is shared. Rounding differs by function:
 * MixByte truncates toward zero, while the shifts in BlendColorOver round down.
 */
#include "graphics/raster/color_types.h"

#include "core/exceptions.h"

namespace raster {

namespace {

uint8_t Byte(uint32_t V, int Shift) { return uint8_t(V >> Shift); }
// The masks keep a value wider than a byte from spilling into the neighbouring channel; it wraps
// instead of saturating, so callers limit it first.
TColor32 Pack(uint32_t B, uint32_t G, uint32_t R, uint32_t A) {
  return (A & 0xFF) << 24 | (R & 0xFF) << 16 | (G & 0xFF) << 8 | (B & 0xFF);
}
// A + (B - A) * T / 256 with the division truncating toward zero, so a falling
// channel rounds toward A rather than down.
uint8_t MixByte(int32_t A, int32_t B, int32_t T) { return uint8_t(A + int64_t(B - A) * T / 256); }

}  // namespace

TFColor MakeFColor(uint8_t R, uint8_t G, uint8_t B) { return TFColor{B, G, R}; }
TColor32 MakeFColorA(uint8_t R, uint8_t G, uint8_t B, uint8_t A) { return Pack(B, G, R, A); }
TColor32 FColorToFColorA(const TFColor& C, uint8_t Alpha) { return Pack(C.B, C.G, C.R, Alpha); }
TColor32 ColorWithAlpha(TColor32 Color, int32_t Alpha) {
  // A negative alpha would otherwise wrap to an arbitrary byte.
  const uint32_t a = Alpha < 0 ? 0 : Alpha < 255 ? uint32_t(Alpha) : 255;
  return (Color & 0xFFFFFF) | a << 24;
}
TColorRef FColorToColorRef(const TFColor& C) {
  return uint32_t(C.R) | uint32_t(C.G) << 8 | uint32_t(C.B) << 16;
}
TFColor ColorToRGBTriple(uint32_t V) { return TFColor{Byte(V, 16), Byte(V, 8), Byte(V, 0)}; }
TColor32 ColorRefToFColorA(TColorRef Ref, uint8_t Alpha) {
  return FColorToFColorA(ColorToRGBTriple(Ref), Alpha);
}
TFColor ColorToFColor(TColor32 Color) { return TFColor{Byte(Color, 0), Byte(Color, 8), Byte(Color, 16)}; }
TColorRef ColorToColorRef(TColor32 Color) { return FColorToColorRef(ColorToFColor(Color)); }
TColor32 ColorNoAlpha(TColor32 Color) { return Color & 0xFFFFFF; }
TFColor InvertFColor(const TFColor& C) {
  return TFColor{uint8_t(255 - C.B), uint8_t(255 - C.G), uint8_t(255 - C.R)};
}
// For a byte, XOR with 255 equals 255 minus the value; the zero top byte of the mask keeps alpha.
TColor32 InvertColor(TColor32 Color) { return Color ^ 0xFFFFFF; }

void BlendColorOver(TColor32& Pixel, TColor32 Color) {
  const int32_t a = Byte(Color, 24), b = Byte(Pixel, 24);
  if (a == 0) return;
  if (a == 255 || b == 0) {
    Pixel = Color;
    return;
  }
  uint32_t channels[3];
  if (b == 255) {
    for (int i = 0; i < 3; ++i) {
      const int32_t s = Byte(Color, 8 * i), d = Byte(Pixel, 8 * i);
      // With d = 255, s = 0 and a = 128 the product -32640 shifts to -128, giving 127.
      channels[i] = uint32_t(d + (((s - d) * a) >> 8));  // arithmetic shift: floor
    }
    Pixel = Pack(channels[0], channels[1], channels[2], 255);
    return;
  }
  // Combined coverage: a = b = 128 gives 256 - 64 = 192. Both alphas are at least 1 here, so e is
  // at least 2 and the division below cannot be by zero.
  const int32_t e = a + b - ((a * b) >> 8);
  const int64_t f = 65536 / e;
  for (int i = 0; i < 3; ++i) {
    const int32_t s = Byte(Color, 8 * i), d = Byte(Pixel, 8 * i);
    // Scales by the reciprocal f in 1/65536 units instead of dividing by e. For a = b = 128, s =
    // 255, d = 0: f = 341 and 32640 * 341 >> 16 = 169.
    channels[i] = uint32_t((f * (a * (s - ((b * d) >> 8)) + b * d)) >> 16);
  }
  // Alphas of 254 and 254 give e = 256, which Pack would mask to 0, fully transparent.
  Pixel = Pack(channels[0], channels[1], channels[2], e < 256 ? uint32_t(e) : 255);
}

TFColor AverageFColor(const TFColor& A, const TFColor& B) {
  return TFColor{uint8_t((A.B + B.B) >> 1), uint8_t((A.G + B.G) >> 1), uint8_t((A.R + B.R) >> 1)};
}
TColor32 AverageColor32(TColor32 A, TColor32 B) {
  // Per-byte halves without carries between bytes.
  return (A & B) + (((A ^ B) >> 1) & 0x7F7F7F7F);
}
TFColor MixFColor(const TFColor& A, const TFColor& B, int32_t T) {
  return TFColor{MixByte(A.B, B.B, T), MixByte(A.G, B.G, T), MixByte(A.R, B.R, T)};
}
TColor32 MixColor32(TColor32 A, TColor32 B, int32_t T) {
  return Pack(MixByte(Byte(A, 0), Byte(B, 0), T), MixByte(Byte(A, 8), Byte(B, 8), T),
              MixByte(Byte(A, 16), Byte(B, 16), T), MixByte(Byte(A, 24), Byte(B, 24), T));
}
bool SameFColor(const TFColor& A, const TFColor& B) { return A.B == B.B && A.G == B.G && A.R == B.R; }
bool SameColor32(TColor32 A, TColor32 B, bool TransparentEqual) {
  return A == B || (TransparentEqual && (A >> 24) == 0 && (B >> 24) == 0);
}
TColor32 PremultiplyColor32(TColor32 Color) {
  const uint32_t a = Color >> 24;
  if (a == 255) return Color;
  if (a == 0) return 0;
  return Pack(Byte(Color, 0) * a / 255, Byte(Color, 8) * a / 255, Byte(Color, 16) * a / 255, a);
}

core::TByteString ColorToStr(TColor32 Color, int32_t Format, bool WithAlpha) {
  XYL_ASSERT(Format >= 0 && Format <= 2, "");
  core::TByteStringBuilder text;
  const TFColor c = ColorToFColor(Color);
  if (Format == 0) {
    text.InsertInt64(-1, FColorToColorRef(c));
  } else if (Format == 1) {
    text.AppendByte('#');
    for (uint8_t channel : {c.R, c.G, c.B}) text.InsertHex(-1, channel, 2);
  } else {
    text.InsertInt(-1, c.R);
    text.AppendByte(',');
    text.InsertInt(-1, c.G);
    text.AppendByte(',');
    text.InsertInt(-1, c.B);
  }
  const uint8_t alpha = Byte(Color, 24);
  // Alpha is decimal in each format, so 0x80FF0000 reads "#FF0000,128" in format 1.
  if (WithAlpha && alpha != 255) {
    text.AppendByte(',');
    text.InsertInt(-1, alpha);
  }
  return text.ToByteString();
}

}  // namespace raster
