/*
 * Pins the results of the pixel-colour helpers: packing, conversion, mixing, averaging,
 * premultiplying, compositing and text output. Most tests compare one call with a literal worked
 * out by hand, so a change in rounding shows up as a mismatch. BlendColorOver is also compared
 * with a floating-point model, and ColorToStr is read back through the parser in core. A TColor32
 * holds alpha in its top byte, then red, green and blue, while a colour ref has blue above green
 * above red. The tests share no state and can run in any order.
 */
#include "graphics/raster/color_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/byte_string_lists.h"
#include "core/exceptions.h"

namespace raster {
namespace {

TEST(ColorTypes, RecordsHaveTheirPixelLayout) {
  const TFColor row[2] = {MakeFColor(1, 2, 3), MakeFColor(4, 5, 6)};
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
  // Two records fill exactly 6 bytes, so there is no padding and bytes[3] is already the blue of
  // the second pixel.
  EXPECT_EQ(sizeof row, 6u);
  EXPECT_EQ(bytes[0], 3);  // blue first
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(bytes[3], 6);
  const TColor32 c = MakeFColorA(0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(c, 0x44112233u);
  TFColorA record;
  std::memcpy(&record, &c, 4);  // little-endian memory order B, G, R, A
  EXPECT_EQ(record.B, 0x33);
  EXPECT_EQ(record.A, 0x44);
}

TEST(ColorTypes, ColorRefConversions) {
  EXPECT_EQ(FColorToColorRef(MakeFColor(1, 2, 3)), 0x030201u);
  const TFColor t = ColorToRGBTriple(0x030201);
  EXPECT_EQ(t.R, 1);
  EXPECT_EQ(t.G, 2);
  EXPECT_EQ(t.B, 3);
  EXPECT_EQ(ColorRefToFColorA(0x030201, 0x80), 0x80010203u);
  // The top byte is dropped and red and blue change places: 0x7F010203 becomes 0x030201.
  EXPECT_EQ(ColorToColorRef(0x7F010203), 0x030201u);
  const TFColor f = ColorToFColor(0x7F010203);
  EXPECT_EQ(f.R, 1);
  EXPECT_EQ(f.B, 3);
  EXPECT_EQ(FColorToFColorA(MakeFColor(1, 2, 3), 9), 0x09010203u);
}

TEST(ColorTypes, AlphaAndInversion) {
  struct {
    // Alpha is signed here so that values outside a byte can be passed: 300 is limited to 255 and
    // -5 to 0. The old alpha 0x99 leaves no trace.
    int32_t Alpha;
    uint32_t Result;
  } cases[] = {{300, 0xFF123456}, {255, 0xFF123456}, {0, 0x00123456}, {128, 0x80123456}, {-5, 0x00123456}};
  for (const auto& c : cases) EXPECT_EQ(ColorWithAlpha(0x99123456, c.Alpha), c.Result) << c.Alpha;
  EXPECT_EQ(ColorNoAlpha(0x99123456), 0x00123456u);
  // Only the colour bytes are inverted, 0x10 to 0xEF for example; alpha 0x80 stays.
  EXPECT_EQ(InvertColor(0x80102030), 0x80EFDFCFu);
  const TFColor i = InvertFColor(MakeFColor(0, 10, 255));
  EXPECT_EQ(i.R, 255);
  EXPECT_EQ(i.G, 245);
  EXPECT_EQ(i.B, 0);
}

TEST(ColorTypes, MixTruncatesTowardZero) {
  const TFColor a = MakeFColor(10, 0, 200), b = MakeFColor(0, 255, 100);
  // The weight runs from 0 to 256, not 255, so both ends give back an input exactly.
  EXPECT_TRUE(SameFColor(MixFColor(a, b, 0), a));
  EXPECT_TRUE(SameFColor(MixFColor(a, b, 256), b));
  EXPECT_EQ(MixFColor(a, b, 128).R, 5);  // 10 + (-1280 div 256)
  EXPECT_EQ(MixFColor(a, b, 1).G, 0);    // 255 div 256
  EXPECT_EQ(MixFColor(a, b, 1).B, 200);  // -100 div 256 rounds toward A
  // Alpha is mixed like the colour channels: 255 * 128 div 256 = 127, which is 0x7F.
  EXPECT_EQ(MixColor32(0x00000000, 0xFF0000FF, 128), 0x7F00007Fu);
  EXPECT_EQ(MixColor32(0x12345678, 0x9ABCDEF0, 256), 0x9ABCDEF0u);
}

TEST(ColorTypes, AveragesRoundDown) {
  const TFColor a = AverageFColor(MakeFColor(255, 0, 3), MakeFColor(254, 1, 4));
  EXPECT_EQ(a.R, 254);
  EXPECT_EQ(a.G, 0);
  EXPECT_EQ(a.B, 3);
  // Each byte is halved on its own. Alpha gives (255 + 254) div 2 = 254, and the lost half must
  // not spill into red as an extra 128.
  EXPECT_EQ(AverageColor32(0xFF00FF01, 0xFE01FF02), 0xFE00FF01u);
}

TEST(ColorTypes, SameColorWithTransparentEquality) {
  // With the flag set, two pixels of alpha 0 are equal whatever their colour bytes hold. Alpha 1
  // against alpha 0 still differs.
  EXPECT_TRUE(SameColor32(0x00123456, 0x00654321, true));
  EXPECT_FALSE(SameColor32(0x00123456, 0x00654321, false));
  EXPECT_TRUE(SameColor32(0x80123456, 0x80123456, false));
  EXPECT_TRUE(SameColor32(0x80123456, 0x80123456, true));
  EXPECT_FALSE(SameColor32(0x01123456, 0x00123456, true));
}

TEST(ColorTypes, Premultiply) {
  EXPECT_EQ(PremultiplyColor32(0x80FF0000), 0x80800000u);  // 255 * 128 div 255
  EXPECT_EQ(PremultiplyColor32(0x00FFFFFF), 0u);
  EXPECT_EQ(PremultiplyColor32(0xFF123456), 0xFF123456u);
  EXPECT_EQ(PremultiplyColor32(0x01FFFFFF), 0x01010101u);
}

TEST(BlendColorOver, SpecialAlphas) {
  struct {
    uint32_t Pixel, Color, Result;
  } cases[] = {
      {0x00123456, 0x80ABCDEF, 0x80ABCDEF},  // over transparent: replaced
      {0x80123456, 0x00ABCDEF, 0x80123456},  // transparent colour: unchanged
      {0x80123456, 0xFFABCDEF, 0xFFABCDEF},  // opaque colour: replaced
      {0xFF102030, 0x80F0E0D0, 0xFF808080},  // opaque pixel stays opaque
      {0xFFFFFFFF, 0x01000000, 0xFFFEFEFE},
      {0x80FF0000, 0x800000FF, 0xC05500A9},  // a = b = 128: alpha 192
      {0x40123456, 0xC0ABCDEF, 0xD09FC1E3},
      {0xFE000000, 0xFEFFFFFF, 0xFFFDFDFD},  // e = 256 is limited to 255
  };
  // In the last case 254 + 254 - (254 * 254 div 256) = 256, one more than the alpha byte can hold,
  // hence the limit.
  for (const auto& c : cases) {
    uint32_t pixel = c.Pixel;
    BlendColorOver(pixel, c.Color);
    EXPECT_EQ(pixel, c.Result) << std::hex << c.Pixel << " " << c.Color;
  }
}

// The integer compositing stays near straight-alpha "over" computed in floating
// point; its shifts divide by 256 where the exact rule divides by 255, which
// costs up to 8.4 levels at the lowest alphas.
TEST(BlendColorOver, FollowsFloatingPointOver) {
  // Alphas 0 and 255 are left out because the table above covers them exactly. Starting at 1 also
  // keeps the divisor out above zero.
  for (uint32_t a = 1; a < 255; a += 23)
    for (uint32_t b = 1; b < 255; b += 19)
      for (uint32_t s = 0; s < 256; s += 51)
        for (uint32_t d = 0; d < 256; d += 85) {
          uint32_t pixel = b << 24 | d << 16 | d << 8 | d;
          BlendColorOver(pixel, a << 24 | s << 16 | s << 8 | s);
          const double fa = a / 255.0, fb = b / 255.0;
          const double out = fa + fb * (1 - fa);
          // The weighted sum is divided by the combined alpha because the stored result is
          // straight, not premultiplied. All three channels get equal inputs, so checking the
          // lowest byte is enough.
          const double channel = (s * fa + d * fb * (1 - fa)) / out;
          EXPECT_NEAR(double(pixel & 0xFF), channel, 9.0) << a << " " << b << " " << s << " " << d;
          EXPECT_NEAR(double(pixel >> 24), out * 255, 2.0);
        }
}

std::string Text(const core::TByteString& S) {
  return std::string(reinterpret_cast<const char*>(S.Data()), size_t(S.Length()));
}

TEST(ColorToStr, Formats) {
  // Format 0 prints the colour ref as a decimal number: 255 + 128 * 256 = 33023. Formats 1 and 2
  // print red, green, blue in hex and in decimal. The alpha suffix is decimal in each format and
  // appears only when asked for and below 255.
  const TColor32 orange = MakeFColorA(255, 128, 0, 255), halfOrange = MakeFColorA(255, 128, 0, 128);
  struct {
    TColor32 Color;
    int32_t Format;
    bool WithAlpha;
    const char* Text;
  } cases[] = {
      {orange, 0, false, "33023"},
      {orange, 1, false, "#FF8000"},
      {orange, 2, false, "255,128,0"},
      {orange, 1, true, "#FF8000"},  // opaque: no alpha suffix
      {halfOrange, 1, true, "#FF8000,128"},
      {halfOrange, 0, true, "33023,128"},
      {halfOrange, 2, false, "255,128,0"},
      {MakeFColorA(5, 10, 255, 255), 1, false, "#050AFF"},
      {0, 2, true, "0,0,0,0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(ColorToStr(c.Color, c.Format, c.WithAlpha)), c.Text);
  EXPECT_THROW(ColorToStr(orange, 3, false), core::EAssertionFailed);
}

// Every format read back by the colour-text parser gives the colour again
// (alpha included when written).
TEST(ColorToStr, RoundTripsThroughTheParser) {
  for (TColor32 color : {0xFFFF8000u, 0x80FF8000u, 0x00000000u, 0xFF010203u, 0x7FFEFDFCu, 0x01FFFFFFu}) {
    for (int32_t format = 0; format <= 2; ++format) {
      // The second argument equals none of the expected colours, so getting it back would fail the
      // test. Opaque colours are written without a suffix even here, which works because the
      // parser takes missing alpha as 255.
      EXPECT_EQ(core::ByteStringToColor(ColorToStr(color, format, true), 0x12345678), color)
          << std::hex << color << " format " << format;
      EXPECT_EQ(core::ByteStringToColor(ColorToStr(color, format, false), 0x12345678), color | 0xFF000000u);
    }
  }
}

}  // namespace
}  // namespace raster
