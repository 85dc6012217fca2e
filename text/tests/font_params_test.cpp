/*
 * Checks the font helpers by calling them directly: conversion between font parameters and a
 * logical font, run measurement, alpha recovery, rendering to an image, and the comparison and
 * style-bit functions. Sizes convert at 96 dots per inch, so pixels are points times 96/72, and
 * positions in a text count from 1. Expected values are either fixed numbers or taken from a
 * second route, such as GetTextBounds for what RenderText returns. Some steps reuse a variable on
 * purpose, so their order matters.
 */
#include "text/font_params.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>

#include "text/font_utils.h"
#include "text/vector_text.h"

namespace text {
namespace {

TFontParams Arial(float Size, uint8_t Style = 0) {
  return MakeFontParams(u"Arial", Size, Style, raster::MakeFColor(0, 0, 0), raster::MakeFColor(255, 255, 255),
                        true);
}

TEST(FontParams, LogFontRules) {
  platform::TLogFont lf;
  EXPECT_TRUE(FontParamsToLogFont(lf, 96, u"Arial", 9, 0));
  // 9 points * 96 / 72 = 12 pixels; a positive size gives a negative height.
  EXPECT_EQ(lf.lfHeight, -12);
  FontParamsToLogFont(lf, 96, u"Arial", 8.25f, fsBold | fsItalic | fsUnderline | fsStrikeOut);
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfItalic + lf.lfUnderline + lf.lfStrikeOut, 3);
  EXPECT_EQ(lf.lfCharSet, 1);
  EXPECT_EQ(lf.lfQuality, 2);
  // Forty characters do not fit the face name, so the name from the previous call stays in lf
  // while height and style are still written. A fresh lf here would break the next check.
  FontParamsToLogFont(lf, 96, core::UString(40, u'x'), 12, fsItalic);
  EXPECT_EQ(core::UString(lf.lfFaceName), u"Arial");
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_EQ(lf.lfItalic, 1);
  // 31 characters is the longest name that fits, as the 32nd place holds the terminator.
  FontParamsToLogFont(lf, 96, core::UString(31, u'y'), 12, 0);
  EXPECT_EQ(core::UString(lf.lfFaceName), core::UString(31, u'y'));

  TFontParams back;
  // Clears the flags and name left by the calls above, so that only the fields set next can reach
  // the style.
  lf = {};
  lf.lfHeight = -12;
  lf.lfWeight = 700;
  lf.lfItalic = 1;
  const char16_t name[] = u"DejaVu Sans";
  std::copy(std::begin(name), std::end(name), lf.lfFaceName);
  LogFontToFontParams(lf, 96, back);
  EXPECT_EQ(back.Name, u"DejaVu Sans");
  EXPECT_FLOAT_EQ(back.Size, 9);
  EXPECT_EQ(back.Style, fsBold | fsItalic);
}

TEST(FontParams, SizesOutOfRangeGiveHeightsInRange) {
  struct TCase {
    float Size;
    // Infinite and huge sizes stop at INT32_MAX on either side, never INT32_MIN, so a height can
    // always be negated. NaN becomes 0.
    int32_t Height;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), -INT32_MAX},
      {-std::numeric_limits<float>::infinity(), INT32_MAX},
      {1e30f, -INT32_MAX},
      {-1e30f, INT32_MAX},
      {12, -16},
      {-12, 16},
  };
  for (const TCase& c : cases) {
    platform::TLogFont lf;
    FontParamsToLogFont(lf, 96, u"Arial", c.Size, 0);
    EXPECT_EQ(lf.lfHeight, c.Height) << c.Size;
    // And every such font measures without fault.
    EXPECT_GE(InstallFontUtils()->MeasureText(MakeFontParams(u"Arial", c.Size, 0, {}, {}, true), u"ab", 1, 2),
              0);
  }
}

TEST(FontParams, MeasureTextRunRanges) {
  TScreenDC dc;
  TSelectedFont font(dc, Arial(12));
  // Both start at 1 so that the zero check below proves they were written, even for a position
  // before the text.
  int32_t l = 1, r = 1;
  EXPECT_EQ(MeasureTextRun(dc, u"Hello", 0, 3, l, r), 0);
  EXPECT_EQ(l | r, 0);
  EXPECT_EQ(MeasureTextRun(dc, u"Hello", 1, 0, l, r), 0);
  int32_t whole = MeasureTextRun(dc, u"Hello", 1, 5, l, r);
  EXPECT_GT(whole, 0);
  // A count past the end is cut to what remains: 99 from position 1 measures the same five
  // characters, and from position 3 just "llo".
  EXPECT_EQ(MeasureTextRun(dc, u"Hello", 1, 99, l, r), whole);
  EXPECT_EQ(MeasureTextRun(dc, u"Hello", 3, 99, l, r), MeasureTextRun(dc, u"llo", 1, 3, l, r));
}

TEST(FontParams, OverhangsWidenTheExtent) {
  // An italic "f" hangs out on both sides in DejaVu Serif Italic.
  TFontParams f = MakeFontParams(u"DejaVu Serif", 48, fsItalic, {}, {}, true);
  TScreenDC dc;
  TSelectedFont font(dc, f);
  platform::TABC first = GetCharABC(dc, u'f');
  int32_t l = 0, r = 0;
  int32_t w = MeasureTextRun(dc, u"ff", 1, 2, l, r);
  int32_t cx = 0, cy = 0;
  platform::GetTextExtentPoint32W(dc, u"ff", 2, cx, cy);
  // Only negative A and C widths count as overhang. Both characters are the same, so one
  // measurement serves the left edge and the right.
  EXPECT_EQ(l, std::min(first.abcA, 0));
  EXPECT_EQ(r, std::min(first.abcC, 0));
  // l and r are zero or negative, so subtracting them widens the advance: 40 with -3 and -5 would
  // give 48.
  EXPECT_EQ(w, cx - l - r);
  // Without a real overhang in this face the checks above would hold with plain zeros.
  EXPECT_LT(l + r, 0);
}

TEST(FontParams, TransparentAlphaRecovery) {
  const uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
  uint32_t pixels[] = {0xFF000000, 0xFFFFFFFF, 0xFF808080, 0x00808080};
  RecoverTextAlpha(pixels, 4, black, white);
  EXPECT_EQ(pixels[0], 0xFF000000u);
  EXPECT_EQ(pixels[1] >> 24, 0u);
  EXPECT_EQ(pixels[2], 0x7F000000u);  // alpha 127, colour bytes 0
  EXPECT_EQ(pixels[3], 0x7F000000u);  // the alpha byte is ignored on input
  (void)black, (void)white;
}

TEST(FontParams, RenderText) {
  auto owner = core::New<TWinFontUtils>();
  TWinFontUtils& utils = *owner;
  // A non-zero start shows that a call without a picture resets the origin.
  core::TPoint origin{5, 5};
  EXPECT_FALSE(utils.RenderText(Arial(12), u"Hi", 1, 0, origin));
  EXPECT_EQ(origin, (core::TPoint{0, 0}));
  auto image = utils.RenderText(Arial(12), u"Hi", 1, 2, origin);
  ASSERT_TRUE(image);
  core::TRect r;
  utils.GetTextBounds(r, Arial(12), u"Hi", 1, 2);
  EXPECT_EQ(origin, (core::TPoint{r.Left, r.Top}));
  TFontParams font;
  TFontUtils* base = &utils;
  // The qualified name bypasses virtual dispatch, so the base class's own default is tested.
  base->TFontUtils::GetDefaultFont(font);
  EXPECT_EQ(font.Name, u"Arial");
  EXPECT_EQ(font.Size, 9);
}

// A text whose picture would pass the bitmap caps has none (a long line
// alone would take gigabytes); the bounds of one just inside are drawn.
TEST(FontParams, RenderTextStaysWithinTheBitmapCaps) {
  auto utils = core::New<TWinFontUtils>();
  const struct {
    float Size;
    int32_t Repeat;
  } cases[] = {{12, 4000}, {12, 20000}, {3000, 200}, {1e7f, 1}, {1e7f, 150000}};
  for (const auto& c : cases) {
    const core::UString text(size_t(c.Repeat), u'W');
    core::TRect r;
    utils->GetTextBounds(r, Arial(c.Size), text, 1, c.Repeat);
    // The area is multiplied in 64 bits, since two long sides could overflow 32.
    const bool fits = r.Right - r.Left <= kMaxTextBitmapSide && r.Bottom - r.Top <= kMaxTextBitmapSide &&
                      int64_t(r.Right - r.Left) * (r.Bottom - r.Top) <= kMaxTextBitmapPixels;
    core::TPoint origin{5, 5};
    auto image = utils->RenderText(Arial(c.Size), text, 1, c.Repeat, origin);
    EXPECT_EQ(bool(image), fits && r.Right > r.Left && r.Bottom > r.Top) << c.Size << " x " << c.Repeat;
    if (!image) {
      EXPECT_EQ(origin, (core::TPoint{0, 0}));
    }
  }
  core::TPoint origin;
  // A line of 300 must have a picture; the loop alone would also pass if no case fitted.
  EXPECT_TRUE(utils->RenderText(Arial(12), core::UString(300, u'W'), 1, 300, origin));
}

TEST(FontParams, SameFontParamsComparesFaceAndFill) {
  const raster::TFColor black = raster::MakeFColor(0, 0, 0), white = raster::MakeFColor(255, 255, 255),
                        red = raster::MakeFColor(255, 0, 0);
  const TFontParams base = MakeFontParams(u"Arial", 12, fsBold, black, white, true);
  struct {
    TFontParams Other;
    bool Same;
  } cases[] = {
      {base, true},
      {MakeFontParams(u"Arial", 12, fsBold, black, red, true),
       true},  // the second colour unused when transparent
      {MakeFontParams(u"arial", 12, fsBold, black, white, true), false},  // names exactly
      {MakeFontParams(u"Arial", 12.5f, fsBold, black, white, true), false},
      {MakeFontParams(u"Arial", 12, fsItalic, black, white, true), false},
      {MakeFontParams(u"Arial", 12, fsBold, red, white, true), false},
      {MakeFontParams(u"Arial", 12, fsBold, black, white, false), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(SameFontParams(base, cases[i].Other), cases[i].Same) << i;
  // Opaque: the second colour counts.
  const TFontParams opaque = MakeFontParams(u"Arial", 12, 0, black, white, false);
  EXPECT_FALSE(SameFontParams(opaque, MakeFontParams(u"Arial", 12, 0, black, red, false)));
}

TEST(FontParams, StyleBitsAsNumbersKeepTheLowFour) {
  // The cases cover bits above the low four and the sign: 16 gives 0, 0x1F gives 15, -1 gives 15
  // and 0x7FFFFFF0 gives 0.
  for (int32_t v : {0, 1, 5, 15, 16, 0x1F, -1, 0x7FFFFFF0}) {
    EXPECT_EQ(IntToFontStyle(v), uint8_t(v & 15)) << v;
    EXPECT_EQ(FontStyleToInt(IntToFontStyle(v)), v & 15) << v;
  }
  EXPECT_EQ(FontStyleToInt(fsBold | fsItalic | fsUnderline | fsStrikeOut | 0xF0), 15);
}

}  // namespace
}  // namespace text
