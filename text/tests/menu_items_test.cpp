/*
 * Measures and paints menu items with a fixed theme, then reads single pixels back to see which
 * colour went where. TTarget puts a pixel array behind a screen DC, so whatever is drawn through
 * the DC can be looked up with At. Pixel turns a theme colour into the value a fill leaves there,
 * and kUntouched marks the places no painting reached.
 */
#include "text/menu_items.h"

#include <gtest/gtest.h>

#include <vector>

namespace text {
namespace {

// The six colours all differ, so a pixel's value alone tells which of them was used.
TMenuTheme Theme() {
  TMenuTheme t;
  t.MenuFont = MakeFontParams(u"Arial", 9, 0, raster::MakeFColor(0, 0, 0), raster::MakeFColor(10, 20, 30), false);
  t.DisabledText = raster::MakeFColor(128, 128, 128);
  t.HighlightText = raster::MakeFColor(255, 255, 255);
  t.HighlightBackground = raster::MakeFColor(0, 90, 200);
  t.MenuBackground = raster::MakeFColor(240, 240, 240);
  return t;
}

uint32_t Pixel(raster::TFColor C) { return 0xFF000000u | uint32_t(C.R) << 16 | uint32_t(C.G) << 8 | C.B; }

// A 240 x 40 target of one colour that no painting uses.
struct TTarget {
  // The top byte is 0x12, while Pixel gives 0xFF there, so no expected colour can equal it.
  static constexpr uint32_t kUntouched = 0x12345678;
  std::vector<uint32_t> Pixels = std::vector<uint32_t>(240 * 40, kUntouched);
  platform::HDC DC = platform::GetScreenDC();
  // The DC draws straight into Pixels, with rows of 960 bytes, so the vector must keep its size
  // while the target lives. The destructor's body releases the DC before the vector goes.
  TTarget() { platform::SetDrawTarget(DC, reinterpret_cast<uint8_t*>(Pixels.data()), 240, 40, 240 * 4); }
  ~TTarget() { platform::ReleaseDC(DC); }
  uint32_t At(int32_t X, int32_t Y) const { return Pixels[size_t(Y * 240 + X)]; }
};

TEST(MenuItems, MeasureWithoutAmpersands) {
  const TMenuTheme theme = Theme();
  // All three ampersands go, the doubled pair too, which leaves two spaces and 10 of the 13
  // characters.
  const TMenuItemSize size = MeasureMenuItem(theme, u"&File && more");
  TScreenDC dc;
  TSelectedFont selected(dc, theme.MenuFont);
  int32_t left = 0, right = 0;
  EXPECT_EQ(size.Width, MeasureTextRun(dc, u"File  more", 1, 10, left, right));
  EXPECT_GT(size.Width, 0);
  EXPECT_EQ(size.Height, platform::GetSystemMetrics(platform::kSmCyMenu));
  EXPECT_EQ(size.Height, 20);
  EXPECT_EQ(MenuCaptionText(u"&Open&"), u"Open");
}

TEST(MenuItems, LastVisibleItem) {
  const bool visible[] = {true, false, true, false, false};
  EXPECT_TRUE(IsLastVisibleMenuItem(visible, 2));
  EXPECT_FALSE(IsLastVisibleMenuItem(visible, 0));
  // Index 3 is hidden, so it does not count even though no visible item follows it; -1 and 5 are
  // out of range and answer false.
  EXPECT_FALSE(IsLastVisibleMenuItem(visible, 3));
  EXPECT_FALSE(IsLastVisibleMenuItem(visible, -1));
  EXPECT_FALSE(IsLastVisibleMenuItem(visible, 5));
}

TEST(MenuItems, PaintFillsAndCentresTheCaption) {
  const TMenuTheme theme = Theme();
  const core::TRect rect{10, 10, 110, 30};
  struct TCase {
    TMenuItemState State;
    raster::TFColor Background, Text;
  } cases[] = {
      {{true, false, true, 200}, theme.HighlightBackground, theme.HighlightText},
      {{false, false, false, 200}, theme.MenuBackground, theme.MenuFont.Color},
      {{false, true, true, 200}, theme.MenuBackground, theme.DisabledText},
      // A disabled item that is selected fills with the menu font's own background.
      {{true, true, false, 200}, theme.MenuFont.BkColor, theme.DisabledText},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.State.Selected << c.State.Disabled << c.State.LastVisible);
    TTarget t;
    PaintMenuItem(t.DC, rect, theme, u"&Edit", c.State);
    EXPECT_EQ(t.At(10, 10), Pixel(c.Background));
    EXPECT_EQ(t.At(109, 29), Pixel(c.Background));
    EXPECT_EQ(t.At(9, 20), TTarget::kUntouched);
    EXPECT_EQ(t.At(50, 30), TTarget::kUntouched);
    // The item ends at x = 110 and its state carries 200. Only the last visible item fills the
    // strip between them with the menu background, and 205 stays untouched in every case.
    EXPECT_EQ(t.At(150, 20), c.State.LastVisible ? Pixel(theme.MenuBackground) : TTarget::kUntouched);
    EXPECT_EQ(t.At(205, 20), TTarget::kUntouched);
    // The ink: in the text colour where fully covered, centred in the item.
    int32_t minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    bool textColour = false;
    for (int32_t y = rect.Top; y < rect.Bottom; ++y)
      for (int32_t x = rect.Left; x < rect.Right; ++x)
        if (t.At(x, y) != Pixel(c.Background)) {
          minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
          textColour = textColour || t.At(x, y) == Pixel(c.Text);
        }
    EXPECT_TRUE(textColour);
    // Without any ink maxX is still -1 and the position checks below would mean nothing.
    ASSERT_GE(maxX, 0);
    TMenuItemSize size = MeasureMenuItem(theme, u"&Edit");
    const int32_t penX = rect.Left + (100 - size.Width) / 2;
    EXPECT_GE(minX, penX - 1);
    EXPECT_LE(maxX, penX + size.Width + 1);
    // Compares sums to avoid halving: the edges add up to 10 + 110 = 120, and a difference of 4 is
    // 2 pixels at the centre.
    EXPECT_LE(std::abs((minX + maxX) - (rect.Left + rect.Right)), 4);
  }
}

TEST(MenuItems, CaptionIsClippedToTheItem) {
  const TMenuTheme theme = Theme();
  TTarget t;
  PaintMenuItem(t.DC, {20, 5, 60, 15}, theme, u"A caption far wider than its item", {});
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 240; ++x) {
      const bool inside = x >= 20 && x < 60 && y >= 5 && y < 15;
      if (!inside) {
        ASSERT_EQ(t.At(x, y), TTarget::kUntouched) << x << ", " << y;
      }
    }
}

TEST(MenuItems, TextColorsAndColorRefs) {
  EXPECT_EQ(RGBToColorRef(0x00112233), 0x00332211u);
  // Red and blue change places, and the top byte is dropped rather than carried over.
  EXPECT_EQ(RGBToColorRef(int32_t(0xFF112233u)), 0x00332211u);
  // An opaque font fills the text's cell with its background; a transparent
  // one draws over what is there.
  for (const bool transparent : {false, true}) {
    TTarget t;
    TFontParams font = MakeFontParams(u"Arial", 20, 0, raster::MakeFColor(200, 0, 0),
                                      raster::MakeFColor(0, 0, 255), transparent);
    // Declared after t, so it is destroyed first, while the DC is not yet released.
    TSelectedFont selected(t.DC, font);
    ApplyTextColors(t.DC, font);
    platform::ExtTextOutW(t.DC, 5, 5, 0, nullptr, u"HH", 2);
    // (5, 6) lies at the left edge of the text's cell, one row below its top, where the background
    // shows and not the ink.
    EXPECT_EQ(t.At(5, 6), transparent ? TTarget::kUntouched : Pixel(font.BkColor));
    bool red = false;
    // (text output leaves the alpha byte as it was)
    for (uint32_t p : t.Pixels) red = red || (p & 0xFFFFFF) == (Pixel(font.Color) & 0xFFFFFF);
    EXPECT_TRUE(red);
  }
}

}  // namespace
}  // namespace text
