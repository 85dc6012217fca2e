// List themes: the factory chain, the row colours of the plain and the
// gradient theme, the scheme mapping, and the gradient theme's row frame.
// Expected colours come from styles_reference.py (computed apart).
#include "gui/core/list_theme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/tests/test_support.h"

#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"

namespace gui {
namespace {

using raster::TColor32;

core::TRef<TStylesStore> BuiltIn(int32_t Scheme) {
  RegisterStylesResource();
  core::TRef<core::TStream> stream = core::ReadFile(u"RES:STYLES");
  return core::New<TStylesStore>(stream.Get(), StylesSchemeName(Scheme));
}

TColor32 Rgb(const raster::TFColor& C) { return raster::FColorToFColorA(C, 0); }

TEST(ListTheme, SchemeMappingMatchesTheReference) {
  core::TRef<TStylesStore> light = BuiltIn(0), dark = BuiltIn(1);
  const struct {
    TColor32 In, Light, Dark;
  } cases[] = {
      {0xFFDCEBFCu, 0xFFD1DEEDu, 0xFF51463Au}, {0x807DA2CEu, 0x807E9EC5u, 0x80967B5Bu},
      {0x40AFC7E3u, 0x40AABFD7u, 0x4072604Cu}, {0xFF000000u, 0xFF101010u, 0xFFF0F0F0u},
      {0x00FFFFFFu, 0x00F0F0F0u, 0x00383838u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapToSchemeColor(c.In, light->Ramp.data()), c.Light) << std::hex << c.In;
    EXPECT_EQ(MapToSchemeColor(c.In, dark->Ramp.data()), c.Dark) << std::hex << c.In;
  }
  EXPECT_EQ(MapToSchemeColor(0x12345678u, nullptr), 0x12345678u);
}

TEST(ListTheme, FactoryChainAndSharing) {
  core::TRef<TStylesStore> light = BuiltIn(0), dark = BuiltIn(1);
  core::TRef<TControlStyles> a = core::New<TControlStyles>(light.Get(), nullptr);
  core::TRef<TControlStyles> b = core::New<TControlStyles>(light.Get(), nullptr);
  TListTheme* theme = GetListTheme(a.Get());
  ASSERT_TRUE(theme);
  EXPECT_TRUE(dynamic_cast<TMyListTheme*>(theme));
  EXPECT_EQ(GetListTheme(b.Get()), theme);  // one per item "list"
  EXPECT_EQ(theme->Styles, a.Get());
  EXPECT_EQ(theme->ItemTextColor, a->TextColor);
  // On a dark store the factory installed before is asked first: the plain theme.
  core::TRef<TControlStyles> d = core::New<TControlStyles>(dark.Get(), nullptr);
  TListTheme* darkTheme = GetListTheme(d.Get());
  ASSERT_TRUE(darkTheme);
  EXPECT_FALSE(dynamic_cast<TMyListTheme*>(darkTheme));
  EXPECT_FALSE(GetListTheme(nullptr));
  core::TRef<TControlStyles> bare = core::New<TControlStyles>(nullptr, nullptr);
  EXPECT_FALSE(GetListTheme(bare.Get()));
}

// The theme is shared by every set of the store; the set it was made for
// may end first, and the theme still draws for the next one.
TEST(ListTheme, TheFirstSetMayEndBeforeTheSharedTheme) {
  core::TRef<TStylesStore> light = BuiltIn(0);
  core::TRef<TControlStyles> first = core::New<TControlStyles>(light.Get(), nullptr);
  TListTheme* made = GetListTheme(first.Get());
  ASSERT_TRUE(made);
  first.Reset();
  core::TRef<TControlStyles> next = core::New<TControlStyles>(light.Get(), nullptr);
  auto* theme = dynamic_cast<TMyListTheme*>(GetListTheme(next.Get()));
  ASSERT_EQ(theme, made);
  EXPECT_EQ(theme->RowColor(0x7DA2CE, true, true), MapToSchemeColor(0xFF7DA2CEu, light->Ramp.data()));
  text::TFontParams font;
  TColor32 frame = 0;
  EXPECT_TRUE(theme->GetItemColors(true, true, 0, font, frame));
  EXPECT_EQ(Rgb(font.Color), next->TextColor & 0x00FFFFFFu);
}

TEST(ListTheme, PlainRowColours) {
  core::TRef<TStylesStore> light = BuiltIn(0);
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(light.Get(), nullptr);
  core::TRef<TListTheme> theme = NewListTheme(styles.Get());
  text::TFontParams font;
  TColor32 frame = 0;
  EXPECT_FALSE(theme->GetItemColors(true, true, 0, font, frame));
  EXPECT_TRUE(theme->GetItemColors(true, false, 0, font, frame));
  EXPECT_EQ(Rgb(font.Color), styles->Light3D & 0xFFFFFFu);
  EXPECT_EQ(frame, raster::FColorToFColorA(font.BkColor, 255));
  EXPECT_TRUE(theme->GetItemColors(true, true, kListRowSelected, font, frame));
  EXPECT_EQ(Rgb(font.BkColor), styles->SelTextBack & 0xFFFFFFu);
  // Inactive: halfway towards Shadow3D, and again towards TextBack when not current.
  const raster::TFColor half = raster::AverageFColor(raster::ColorToFColor(styles->TextBack),
                                                     raster::ColorToFColor(styles->Shadow3D));
  EXPECT_TRUE(theme->GetItemColors(false, true, kListRowCurrent | kListRowSelected, font, frame));
  EXPECT_EQ(Rgb(font.BkColor), Rgb(half));
  EXPECT_TRUE(theme->GetItemColors(false, true, kListRowSelected, font, frame));
  EXPECT_EQ(Rgb(font.BkColor), Rgb(raster::AverageFColor(half, raster::ColorToFColor(styles->TextBack))));
  EXPECT_EQ(frame, raster::FColorToFColorA(raster::MixFColor(font.BkColor, font.Color, 64), 255));
}

// Three selected rows draw one outline: a top line on the first only, the
// side and bottom lines on each.
TEST(ListTheme, PlainRowsJoinIntoOneOutline) {
  core::TRef<TStylesStore> light = BuiltIn(0);
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(light.Get(), nullptr);
  core::TRef<TListTheme> theme = NewListTheme(styles.Get());
  fixture::TDrawerCanvas canvas(20, 30);
  canvas.BeginArea({0, 0, 20, 30});
  canvas.ClipRect = {0, 0, 20, 30};
  uint32_t prev = 0;
  for (int32_t row = 0; row < 3; ++row) {
    theme->DrawItemBackground(true, true, kListRowSelected, prev, kListRowSelected, &canvas,
                              {0, row * 10, 20, row * 10 + 10});
    prev = kListRowSelected;
  }
  canvas.EndArea();
  const std::vector<uint8_t> rgb = canvas.RgbBytes();
  auto at = [&](int32_t X, int32_t Y) {
    const size_t i = size_t(Y * 20 + X) * 3;
    return TColor32(rgb[i]) << 16 | TColor32(rgb[i + 1]) << 8 | rgb[i + 2];
  };
  text::TFontParams font;
  TColor32 frame = 0;
  ASSERT_TRUE(theme->GetItemColors(true, true, kListRowSelected, font, frame));
  const TColor32 back = Rgb(font.BkColor), line = frame & 0xFFFFFFu;
  ASSERT_NE(back, line);
  EXPECT_EQ(at(10, 0), line);   // the first row's top
  EXPECT_EQ(at(10, 10), back);  // the second row's top stays open
  EXPECT_EQ(at(10, 20), back);
  for (int32_t y : {9, 19, 29}) EXPECT_EQ(at(10, y), line) << y;  // each bottom
  for (int32_t y : {5, 10, 15, 25}) {
    EXPECT_EQ(at(0, y), line) << y;
    EXPECT_EQ(at(19, y), line) << y;
  }
  EXPECT_EQ(at(10, 5), back);
}

// Records where the gradient theme draws its bitmap.
class TBitmapRecorder : public render3d::TDrawSurfaceEx {
 public:
  void FillRect(const core::TRect&, uint32_t) override {}
  void DrawText(text::TTextElement*, core::TPoint, uint32_t) override {}
  void DrawBitmap(raster::TImage*, const core::TRect&, int32_t, int32_t) override {}
  void DrawBitmapEx(raster::TImage* Image, const core::TRect& Clip, render3d::TDrawTransform& Transform) override {
    ++Draws;
    Drawn = Image;
    LastClip = Clip;
    Last = Transform;
  }
  int32_t Draws = 0;
  raster::TImage* Drawn = nullptr;
  core::TRect LastClip;
  render3d::TDrawTransform Last;
};

TEST(ListTheme, GradientIsStretchedInsideTheRow) {
  core::TRef<TStylesStore> light = BuiltIn(0);
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(light.Get(), nullptr);
  core::TRef<TMyListTheme> theme = core::New<TMyListTheme>(styles.Get());
  core::TRef<TBitmapRecorder> canvas = core::New<TBitmapRecorder>();
  theme->DrawItemBackground(false, true, kListRowSelected, 1, 1, canvas.Get(), {10, 40, 140, 58});
  ASSERT_EQ(canvas->Draws, 1);
  EXPECT_EQ(canvas->Drawn, theme->SelectionImage(false, false, 18));
  EXPECT_EQ(canvas->LastClip, (core::TRect{10, 40, 140, 58}));
  EXPECT_FLOAT_EQ(canvas->Last.Offset.X, 11);
  EXPECT_FLOAT_EQ(canvas->Last.Offset.Y, 40);
  EXPECT_FLOAT_EQ(canvas->Last.AxisX.X, 128.0f / 64.0f);
  EXPECT_FLOAT_EQ(canvas->Last.AxisY.Y, 1);
  // A current row without the selected bit draws its frame only.
  theme->DrawItemBackground(false, true, kListRowCurrent, 1, 1, canvas.Get(), {10, 40, 140, 58});
  EXPECT_EQ(canvas->Draws, 1);
}

TEST(ListTheme, GradientThemeRowsAndFrame) {
  core::TRef<TStylesStore> light = BuiltIn(0);
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(light.Get(), nullptr);
  core::TRef<TMyListTheme> theme = core::New<TMyListTheme>(styles.Get());
  text::TFontParams font;
  TColor32 frame = 0;
  EXPECT_FALSE(theme->GetItemColors(true, true, kListRowSelected, font, frame));
  EXPECT_TRUE(theme->GetItemColors(true, true, kListRowCurrent, font, frame));
  EXPECT_EQ(Rgb(font.Color), styles->TextColor & 0xFFFFFFu);
  // The colour rule: alpha by activity, grey at half alpha for a row that is not current.
  EXPECT_EQ(theme->RowColor(0x7DA2CE, false, true), 0x807E9EC5u);
  EXPECT_EQ(theme->RowColor(0x7DA2CE, false, false), 0x40A0A0A0u);
  EXPECT_EQ(theme->RowColor(0xDCEBFC, true, true), 0xFFD1DEEDu);

  // The kept gradient is made again only when the row height changes.
  raster::TImage* image = theme->SelectionImage(true, true, 20);
  ASSERT_TRUE(image);
  EXPECT_EQ(theme->SelectionImage(true, true, 20), image);
  raster::TDirectBitmap* bitmap = image->GetDirectBitmap();
  EXPECT_EQ(bitmap->Width(), 64);
  EXPECT_EQ(bitmap->Height(), 20);
  EXPECT_EQ(bitmap->Lines32(0)[0], theme->RowColor(0xDCEBFC, true, true));
  EXPECT_EQ(bitmap->Lines32(9)[63], theme->RowColor(0xD1E5FC, true, true));
  EXPECT_EQ(bitmap->Lines32(10)[5], theme->RowColor(0xD1E5FC, true, true));
  EXPECT_EQ(bitmap->Lines32(19)[5], theme->RowColor(0xC2DCFC, true, true));
  EXPECT_EQ(theme->SelectionImage(true, true, 21)->GetDirectBitmap()->Height(), 21);
  EXPECT_FALSE(theme->SelectionImage(true, true, 0));

  // The frame of an active current row: corner pixels one inside the corners.
  fixture::TDrawerCanvas canvas(20, 10);
  canvas.BeginArea({0, 0, 20, 10});
  canvas.ClipRect = {0, 0, 20, 10};
  canvas.FillRect({0, 0, 20, 10}, 0xFF000000u);
  theme->DrawItemBackground(true, true, kListRowCurrent, 1, 1, &canvas, {0, 0, 20, 10});
  canvas.EndArea();
  const std::vector<uint8_t> rgb = canvas.RgbBytes();
  auto at = [&](int32_t X, int32_t Y) {
    const size_t i = size_t(Y * 20 + X) * 3;
    return TColor32(rgb[i]) << 16 | TColor32(rgb[i + 1]) << 8 | rgb[i + 2];
  };
  const TColor32 line = theme->RowColor(0x7DA2CE, true, true) & 0xFFFFFFu;
  const TColor32 corner = theme->RowColor(0xAFC7E3, true, true) & 0xFFFFFFu;
  EXPECT_EQ(at(0, 0), 0u);
  EXPECT_EQ(at(1, 0), corner);
  EXPECT_EQ(at(10, 0), line);
  EXPECT_EQ(at(18, 9), corner);
  EXPECT_EQ(at(0, 5), line);
  EXPECT_EQ(at(19, 5), line);
  EXPECT_EQ(at(10, 5), 0u);  // no gradient without the selected bit
  // Nothing for a row drawn as not selected or an empty rectangle.
  const int32_t fills = canvas.Fills;
  theme->DrawItemBackground(true, false, kListRowCurrent, 0, 0, &canvas, {0, 0, 20, 10});
  theme->DrawItemBackground(true, true, kListRowCurrent, 0, 0, &canvas, {5, 5, 5, 9});
  EXPECT_EQ(canvas.Fills, fills);
}

// A device that measures every font with a fixed line height and records
// the font it was asked about.
class TFixedMetricsDevice : public fixture::TRecordingDevice {
 public:
  text::TFontMetrics GetFontMetrics(const text::TFontParams& Font) override {
    Asked = Font;
    ++Calls;
    text::TFontMetrics m;
    m.Ascent = 12;
    m.Descent = 4;
    m.Height = 16;
    return m;
  }
  text::TFontParams Asked;
  int32_t Calls = 0;
};

// A descendant that changes the plain row's font: the height is measured on it.
class TBigFontTheme : public TListTheme {
 public:
  using TListTheme::TListTheme;
  bool GetItemColors(bool Active, bool Enabled, uint32_t ItemState, text::TFontParams& Font,
                     TColor32& FrameColor) override {
    const bool answer = TListTheme::GetItemColors(Active, Enabled, ItemState, Font, FrameColor);
    Font.Size = 31;
    return answer;
  }
};

TEST(ListTheme, TextItemHeightIsTheLineHeightPlusTheMargins) {
  core::TRef<TStylesStore> light = BuiltIn(0);
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(light.Get(), nullptr);
  core::TRef<TListTheme> theme = NewListTheme(styles.Get());
  EXPECT_EQ(theme->GetTextItemHeight(nullptr), 0);
  THandlerScope scope;  // frames are freed when it ends
  core::TRef<TFixedMetricsDevice> device = core::New<TFixedMetricsDevice>();
  core::TRef<TDrawFrame> frame = device->CreateRootFrame();
  EXPECT_EQ(theme->GetTextItemHeight(frame.Get()), 22);
  EXPECT_EQ(device->Calls, 1);
  EXPECT_EQ(device->Asked.Size, styles->TextFont.Size);
  // Margins count as they stand (unscaled).
  theme->ItemMargins[1] = 5;
  theme->ItemMargins[3] = 0;
  EXPECT_EQ(theme->GetTextItemHeight(frame.Get()), 21);
  core::TRef<TBigFontTheme> big = core::New<TBigFontTheme>(styles.Get());
  EXPECT_EQ(big->GetTextItemHeight(frame.Get()), 22);
  EXPECT_EQ(device->Asked.Size, 31);
}

std::string Hex(TColor32 C) {
  char text[16];
  std::snprintf(text, sizeof text, "#%06X", unsigned(C & 0xFFFFFFu));
  return text;
}

// Three selected rows, the middle one current, in an active and an inactive
// list, against ImageMagick drawing the same row rules: the fill, then the
// outline, the top line only on the first row of the run.
TEST(ListTheme, ThreeSelectedRowsEqualImageMagicksDrawing) {
  core::TRef<TStylesStore> light = BuiltIn(0);
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(light.Get(), nullptr);
  core::TRef<TListTheme> theme = NewListTheme(styles.Get());
  constexpr int32_t kW = 24, kRow = 9, kH = 3 * kRow;
  const uint32_t states[3] = {kListRowSelected, kListRowSelected | kListRowCurrent, kListRowSelected};
  for (bool active : {true, false}) {
    fixture::TDrawerCanvas canvas(kW, kH);
    canvas.BeginArea({0, 0, kW, kH});
    canvas.ClipRect = {0, 0, kW, kH};
    canvas.FillRect({0, 0, kW, kH}, 0xFF000000u);
    std::string draw = "convert -size " + std::to_string(kW) + "x" + std::to_string(kH) +
                       " xc:black +antialias -stroke none";
    auto rect = [&](TColor32 C, int32_t L, int32_t T, int32_t R, int32_t B) {  // R, B exclusive
      if (L >= R || T >= B) return;
      draw += " -fill '" + Hex(C) + "' -draw 'rectangle " + std::to_string(L) + "," + std::to_string(T) +
              " " + std::to_string(R - 1) + "," + std::to_string(B - 1) + "'";
    };
    uint32_t prev = 0;
    for (int32_t row = 0; row < 3; ++row) {
      const int32_t top = row * kRow, bottom = top + kRow;
      theme->DrawItemBackground(active, true, states[row], prev, row < 2 ? states[row + 1] : 0, &canvas,
                                {0, top, kW, bottom});
      text::TFontParams font;
      TColor32 frame = 0;
      ASSERT_TRUE(theme->GetItemColors(active, true, states[row], font, frame));
      const TColor32 back = Rgb(font.BkColor);
      ASSERT_NE(back, frame & 0xFFFFFFu);
      rect(back, 0, top, kW, bottom);
      if (row == 0) rect(frame, 0, top, kW, top + 1);
      rect(frame, 0, top + (row == 0), 1, bottom - 1);
      rect(frame, kW - 1, top + (row == 0), kW, bottom - 1);
      rect(frame, 0, bottom - 1, kW, bottom);
      prev = states[row];
    }
    canvas.EndArea();
    const core::test_support::TCommandResult expected =
        core::test_support::RunCommand(draw + " -depth 8 rgb:-");
    ASSERT_TRUE(expected.Ok) << draw;
    const std::vector<uint8_t> ours = canvas.RgbBytes();
    ASSERT_EQ(expected.Output.size(), ours.size());
    int32_t differing = 0;  // ImageMagick's AE: pixels that differ
    for (size_t i = 0; i < ours.size(); i += 3)
      differing += ours[i] != expected.Output[i] || ours[i + 1] != expected.Output[i + 1] ||
                   ours[i + 2] != expected.Output[i + 2];
    EXPECT_EQ(differing, 0) << (active ? "active" : "inactive");
  }
}

}  // namespace
}  // namespace gui
