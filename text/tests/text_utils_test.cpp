#include "text/text_utils.h"

#include <gtest/gtest.h>

#include "core/case_folding.h"
#include "text/font_utils.h"
#include "text/text_bitmap_store.h"

namespace text {
namespace {

core::TRef<core::TStringList> MakeLines(std::initializer_list<const char16_t*> Lines) {
  auto list = core::New<core::TStringList>();
  for (const char16_t* l : Lines) list->Add(l);
  return list;
}

std::vector<core::UString> UtilStrings(core::TStringList* List) {
  std::vector<core::UString> out;
  for (int32_t i = 0; i < List->GetCount(); ++i) out.push_back(List->GetString(i));
  return out;
}

TEST(TextUtils, FontStyleWords) {
  EXPECT_EQ(FontStyleToStr(15), u"Bold,Italic,Underline,StrikeOut");
  EXPECT_EQ(FontStyleToStr(6), u"Italic,Underline");
  EXPECT_EQ(FontStyleToStr(0), u"");
  EXPECT_EQ(StrToFontStyle(u"Italic,bold"), 2);
  EXPECT_EQ(StrToFontStyle(u"Bold,StrikeOut"), 9);
  EXPECT_EQ(StrToFontStyle(u" Bold"), 0);  // untrimmed
  EXPECT_EQ(StrToFontStyle(u""), 0);
}

TEST(TextUtils, QuotedLinesRoundTrip) {
  auto lines = MakeLines({u"a", u"b"});
  EXPECT_EQ(LinesToQuotedText(lines.Get()), u"\"a\r\nb\"");
  auto back = core::New<core::TStringList>();
  QuotedTextToLines(u"\"a\r\nb\"", back.Get());
  EXPECT_EQ(UtilStrings(back.Get()), (std::vector<core::UString>{u"a", u"b"}));
  auto empty = core::New<core::TStringList>();
  EXPECT_EQ(LinesToQuotedText(empty.Get()), u"\"\"");
  QuotedTextToLines(u"\"\"", empty.Get());
  EXPECT_EQ(empty->GetCount(), 0);
}

TEST(TextUtils, QuotedTextToLinesCases) {
  struct TCase {
    const char16_t* Text;
    std::vector<core::UString> Lines;
  } cases[] = {
      {u"\"", {u"\""}},  // a lone quote stays
      {u"", {}},
      {u"x\ny", {u"x", u"y"}},
      {u"x\n\ry", {u"x", u"y"}},
      {u"x\r\r\ny", {u"x", u"", u"y"}},
      {u"\"x\r\n\"", {u"x", u""}},  // a final break adds an empty line
      {u"\"in\"side\"", {u"in\"side"}},
  };
  for (const TCase& c : cases) {
    auto list = MakeLines({u"keep"});
    QuotedTextToLines(c.Text, list.Get());
    std::vector<core::UString> want{u"keep"};
    want.insert(want.end(), c.Lines.begin(), c.Lines.end());
    EXPECT_EQ(UtilStrings(list.Get()), want);
  }
}

TEST(TextUtils, CaseEncodingRoundTripsAndSeparatesCase) {
  EXPECT_EQ(EncodeLineCase(u"AbC<d"), u"<A>b<C><<d");
  const char16_t* lines[] = {u"",   u"AbC<d", u"<",          u">",     u"<<",
                             u">>", u"<A>",   u"ÄÖü straße", u"X>Y<Z", u"ABC"};
  auto list = core::New<core::TStringList>();
  for (const char16_t* l : lines) list->Add(l);
  core::TRef<core::TStringList> encoded = core::TRef<core::TStringList>::Adopt(EncodeTextCase(list.Get()));
  ASSERT_EQ(encoded->GetCount(), list->GetCount());
  for (int32_t i = 0; i < list->GetCount(); ++i)
    EXPECT_EQ(DecodeTextCase(encoded->GetString(i)), list->GetString(i));
  EXPECT_NE(core::UnicodeLowerCase(EncodeLineCase(u"Abc")), core::UnicodeLowerCase(EncodeLineCase(u"abc")));
  EXPECT_EQ(DecodeTextCase(u"a<"), u"a<");  // a trailing marker is copied
}

TEST(TextUtils, BlurPassHalvesRowsThenColumnsBottomUp) {
  // 2 x 2 pixels, one channel of interest: 200 at (0, 0).
  uint8_t px[16] = {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  BlurShadowPass(px, 2, 2, 8);
  // Row pass: (0,0) = 100; column pass: row 1 := (row1 + row0) / 2 = 50.
  EXPECT_EQ(px[0], 100);
  EXPECT_EQ(px[8], 50);
  EXPECT_EQ(px[4], 0);
}

TEST(TextUtils, ShadowRebuildsOnEverySetting) {
  InstallFontUtils();
  TTextShadow shadow;
  TFontParams font = MakeFontParams(u"Arial", 12, 0, {}, {}, true);
  shadow.SetFont(font);
  shadow.SetShadowColor(raster::MakeFColor(255, 0, 0));
  shadow.SetText(u"Caption");
  ASSERT_TRUE(shadow.Image);
  EXPECT_GT(shadow.TextWidth, 0);
  EXPECT_GT(shadow.Metrics.Height, 0);
  // References held, so that a new image cannot take a freed one's address.
  const core::TRef<raster::TImage> first = shadow.Image;
  const int32_t x = shadow.OffsetX, y = shadow.OffsetY;
  // A red shadow: colour channels are the shadow colour wherever there is alpha.
  raster::TDirectBitmap* b = shadow.Image->GetDirectBitmap();
  bool sawAlpha = false;
  for (int32_t r = 0; r < b->Height(); ++r)
    for (int32_t c = 0; c < b->Width(); ++c) {
      const uint32_t p = b->Lines32(r)[c];
      if (p >> 24) {
        sawAlpha = true;
        EXPECT_EQ(p & 0xFFFFFF, 0xFF0000u);
      }
    }
  EXPECT_TRUE(sawAlpha);
  shadow.SetStrong(true);
  EXPECT_NE(shadow.Image.Get(), first.Get());
  EXPECT_EQ(shadow.OffsetX, x + 1);
  EXPECT_EQ(shadow.OffsetY, y - 1);
  const core::TRef<raster::TImage> second = shadow.Image;
  shadow.SetShadowColor(raster::MakeFColor(0, 0, 255));
  EXPECT_NE(shadow.Image.Get(), second.Get());
  const core::TRef<raster::TImage> third = shadow.Image;
  font.Size = 20;
  shadow.SetFont(font);
  EXPECT_NE(shadow.Image.Get(), third.Get());
  const core::TPoint p = shadow.GetDrawPos({10, 20, 110, 70});
  EXPECT_EQ(p.X, (100 - shadow.TextWidth) / 2 + 10 + shadow.OffsetX);
  EXPECT_EQ(p.Y, (50 - shadow.Metrics.Height) / 2 + 20 + shadow.OffsetY);
  shadow.Clear();
  EXPECT_FALSE(shadow.Image);
  EXPECT_EQ(shadow.Metrics.Height, 0);
}

TEST(TextUtils, ShadowOffsetsFromTheRenderedText) {
  // The shadow is the rendered text copied at (4, 4) into a bitmap 8 pixels
  // larger, placed 3 left and 5 up of the rendering's origin (one pixel right
  // of and one above the text); a strong one one pixel further right and up.
  InstallFontUtils();
  TFontParams font = MakeFontParams(u"Arial", 14, 1, raster::MakeFColor(0, 128, 0), {}, true);
  TFontParams rendered = font;
  rendered.Color = raster::MakeFColor(0, 0, 0);
  rendered.BkColor = raster::MakeFColor(255, 255, 255);
  core::TPoint origin;
  const core::TRef<raster::TImage> text = FontUtils()->RenderText(rendered, u"Shadow", 1, 6, origin);
  ASSERT_TRUE(text);
  for (const bool strong : {false, true}) {
    TTextShadow shadow;
    shadow.SetFont(font);
    shadow.SetStrong(strong);
    shadow.SetText(u"Shadow");
    ASSERT_TRUE(shadow.Image);
    EXPECT_EQ(shadow.OffsetX, origin.X - 3 + (strong ? 1 : 0)) << strong;
    EXPECT_EQ(shadow.OffsetY, origin.Y - 5 - (strong ? 1 : 0)) << strong;
    EXPECT_EQ(shadow.Image->GetDirectBitmap()->Width(), text->GetDirectBitmap()->Width() + 8);
    EXPECT_EQ(shadow.Image->GetDirectBitmap()->Height(), text->GetDirectBitmap()->Height() + 8);
    shadow.Clear();
  }
}

// --- Text keys ------------------------------------------------------------------

TEST(TextKeys, DefaultKeyAndRoundTrip) {
  auto lines = MakeLines({u"Text"});
  EXPECT_EQ(BuildTextKey(DefaultTextParams(), lines.Get()), u"Text: Arial:1:0:0::1:1:0:\"Text\"");
  TTextParams p = DefaultTextParams();
  p.FontName = u"Liberation Serif";
  p.Scale = 1.5;
  p.Offset = {-0.25f, 3};
  p.Style = fsBold | fsUnderline;
  p.Align = 2;
  p.RelativeSize = 0.125;
  p.LineSpacing = 40;
  auto colons = MakeLines({u"a:b", u"::c:"});
  const core::UString key = BuildTextKey(p, colons.Get());
  EXPECT_EQ(key, u"Text: Liberation Serif:1.5:-0.25:3:Bold,Underline:2:0.125:40:\"a:b\r\n::c:\"");
  TTextParams q = DefaultTextParams();
  auto back = core::New<core::TStringList>();
  ParseTextKey(key, back.Get(), q);
  EXPECT_EQ(UtilStrings(back.Get()), UtilStrings(colons.Get()));
  EXPECT_EQ(q.FontName, p.FontName);
  EXPECT_EQ(q.Scale, p.Scale);
  EXPECT_EQ(q.Offset.X, p.Offset.X);
  EXPECT_EQ(q.Offset.Y, p.Offset.Y);
  EXPECT_EQ(q.Style, p.Style);
  EXPECT_EQ(q.Align, p.Align);
  EXPECT_EQ(q.RelativeSize, p.RelativeSize);
  EXPECT_EQ(q.LineSpacing, p.LineSpacing);
  EXPECT_EQ(TextKeyToVectorTextKey(key), u"VectTxt2: Liberation Serif:Bold,Underline:\"a:b\r\n::c:\"");
}

TEST(TextKeys, BadNumbersFallBackAndScalesAreBounded) {
  struct TCase {
    const char16_t* Key;
    double Scale;
    double RelativeSize;
    int32_t LineSpacing;
  } cases[] = {
      {u"Text: Arial:abc:0:0::1:x:y:\"t\"", 1.0, 1.0, 0},
      {u"Text: Arial:nan:0:0::1:inf:5:\"t\"", 1.0, 1.0, 5},
      {u"Text: Arial:1e300:0:0::1:1:99999999:\"t\"", 1.0, 1.0, kMaxTextKeyLineSpacing},
      {u"Text: Arial:-2:0:0::1:1:-99999:\"t\"", 1.0, 1.0, kMinTextKeyLineSpacing},
      {u"Text: Arial:0:0:0::1:1:1.5:\"t\"", 1.0, 1.0, 0},
      {u"Text: Arial:2.5:0:0::1:0.5:7:\"t\"", 2.5, 0.5, 7},
  };
  for (const TCase& c : cases) {
    TTextParams p = DefaultTextParams();
    p.Scale = 3;  // a valid-number field must overwrite, an invalid one fall back to the default
    auto lines = core::New<core::TStringList>();
    ParseTextKey(c.Key, lines.Get(), p);
    EXPECT_EQ(p.Scale, c.Scale) << core::UString(c.Key).size();
    EXPECT_EQ(p.RelativeSize, c.RelativeSize);
    EXPECT_EQ(p.LineSpacing, c.LineSpacing);
  }
  // Fewer fields leave the rest unchanged.
  TTextParams p = DefaultTextParams();
  p.Align = 2;
  auto lines = core::New<core::TStringList>();
  ParseTextKey(u"Text: Verdana:2", lines.Get(), p);
  EXPECT_EQ(p.FontName, u"Verdana");
  EXPECT_EQ(p.Scale, 2);
  EXPECT_EQ(p.Align, 2);
  EXPECT_EQ(lines->GetCount(), 0);
}

TEST(TextKeys, NumbersIgnoreTheLocale) {
  EXPECT_EQ(FormatKeyNumber(1.0, 6), u"1");
  EXPECT_EQ(FormatKeyNumber(0.1234567, 6), u"0.123457");
  EXPECT_EQ(FormatKeyNumber(-0.0000001, 6), u"0");
  EXPECT_EQ(FormatKeyNumber(12.5, 2), u"12.5");
  EXPECT_EQ(FormatKeyNumber(100, 2), u"100");
}

TEST(TextKeys, FontParamsTakeNameAndStyle) {
  TFontParams f = MakeFontParams(u"X", 33, 0, raster::MakeFColor(1, 2, 3), {}, false);
  TTextParams p = DefaultTextParams();
  p.FontName = u"Liberation Mono";
  p.Style = fsItalic;
  FontParamsFromTextParams(f, p);
  EXPECT_EQ(f.Name, u"Liberation Mono");
  EXPECT_EQ(f.Style, fsItalic);
  EXPECT_EQ(f.Size, 33);
  EXPECT_EQ(f.Color.G, 2);
}

}  // namespace
}  // namespace text
