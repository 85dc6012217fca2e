#include "text/text_element.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "core/utf8.h"
#include "text/font_utils.h"
#include "text/tests/mixed_lines.h"
#include "text/tests/run_command.h"
#include "text/win_text_element.h"

namespace text {
namespace {

using test_support::RandomMixedLine;
using test_support::RunCommand;

// hb-shape's advances for Text in Family at an em size of Pixels.
std::vector<int32_t> HbAdvances(const char* Family, const core::UString& Text, int32_t Pixels) {
  std::string file = RunCommand(std::string("fc-match -f '%{file}' '") + Family + "'");
  std::string out =
      RunCommand("hb-shape --font-size=" + std::to_string(Pixels) + " --no-glyph-names --no-clusters '" +
                 file + "' '" + core::UTF16ToUTF8(Text) + "'");
  std::vector<int32_t> advances;
  for (size_t p = out.find('+'); p != std::string::npos; p = out.find('+', p + 1))
    advances.push_back(std::stoi(out.substr(p + 1)));
  return advances;
}

TFontParams ElementFont(const char16_t* Name, float Size = 12, uint8_t Style = 0) {
  return MakeFontParams(Name, Size, Style, raster::MakeFColor(0, 0, 0), raster::MakeFColor(255, 255, 255),
                        true);
}

core::TRef<TWinTextElement> Element(const core::UString& Text, const TFontParams& F,
                                    int32_t Direction = tdNone) {
  auto e = core::New<TWinTextElement>(F, Direction);
  e->InsertText(1, Text, 1, int32_t(Text.size()));
  return e;
}

TEST(WinTextElement, Empty) {
  auto e = core::New<TWinTextElement>(ElementFont(u"Arial"), tdNone);
  EXPECT_EQ(e->Runs().size(), 0u);
  EXPECT_EQ(e->GetTextWidth(), 0);
  EXPECT_EQ(e->CaretPos(), std::vector<int32_t>{0});
  EXPECT_EQ(e->GetCharBounds(0), (std::pair<int32_t, int32_t>{0, 0}));
  e->InsertText(1, u"", 1, 5);
  EXPECT_EQ(e->Count(), 0);
  auto sized = core::New<TWinTextElement>(ElementFont(u"Arial", 0), tdNone);
  EXPECT_EQ(sized->Font().Size, 8);
}

TEST(WinTextElement, AdvancesEqualHbShape) {
  // 12 points at 96 dpi is an em of 16 pixels.
  const core::UString text = u"Typography, AVA 0123";
  auto e = Element(text, ElementFont(u"Arial"));
  std::vector<int32_t> hb = HbAdvances("Liberation Sans", text, 16);
  ASSERT_EQ(e->GetGlyphCount(), int32_t(hb.size()));
  int32_t x = 0;
  for (int32_t k = 0; k < e->GetGlyphCount(); ++k) {
    TGlyphInfo info;
    e->GetGlyphInfo(k, info);
    EXPECT_EQ(info.X, x) << k;
    EXPECT_EQ(info.ID.FontId, u"Arial:");
    EXPECT_EQ(info.Height, info.Ascent + info.Descent);
    x += hb[size_t(k)];
    EXPECT_EQ(e->GetCharBounds(k + 1).second, x) << k;
  }
  EXPECT_EQ(e->GetTextWidth(), x);
  EXPECT_EQ(e->MeasureRange(1, e->Count()), x);
  EXPECT_EQ(e->MeasureWidth(1, e->Count()), x);
  TGlyphInfo beyond;
  e->GetGlyphInfo(999, beyond);
  EXPECT_EQ(beyond.X, x);
  EXPECT_EQ(beyond.Advance, 0);
}

// Vowel signs typed without their consonant each become three glyphs (the
// sign's two parts round a dotted circle): a run of far more glyphs than
// characters is still shaped, glyph for glyph as hb-shape shapes it.
TEST(WinTextElement, RunsOfManyGlyphsPerCharacterAreShaped) {
  const core::UString text(20, u'\u0DDD');
  auto e = Element(text, ElementFont(u"Noto Sans Sinhala"));
  ASSERT_EQ(e->Runs().size(), 1u);
  std::vector<int32_t> hb = HbAdvances("Noto Sans Sinhala", text, 16);
  ASSERT_GT(hb.size(), text.size() * 2);
  ASSERT_EQ(e->GetGlyphCount(), int32_t(hb.size()));
  int32_t x = 0;
  for (int32_t k = 0; k < e->GetGlyphCount(); ++k) {
    TGlyphInfo info;
    e->GetGlyphInfo(k, info);
    EXPECT_EQ(info.X, x) << k;
    x += hb[size_t(k)];
  }
  EXPECT_EQ(e->GetTextWidth(), x);
}

TEST(WinTextElement, LigatureSharesOneGlyph) {
  // DejaVu Sans ligates "fi".
  const core::UString text = u"afib";
  auto e = Element(text, ElementFont(u"DejaVu Sans"));
  std::vector<int32_t> hb = HbAdvances("DejaVu Sans", text, 16);
  ASSERT_EQ(hb.size(), 3u);
  EXPECT_EQ(e->GetGlyphCount(), 3);
  EXPECT_EQ(e->CharGlyph()[1], e->CharGlyph()[2]);
  EXPECT_TRUE(e->IsClusterContinuation(3));
  EXPECT_FALSE(e->IsClusterContinuation(2));
  EXPECT_FALSE(e->IsClusterContinuation(1));
  // Both characters of the ligature start at its caret.
  EXPECT_EQ(e->CaretPos()[1], hb[0]);
  EXPECT_EQ(e->CaretPos()[2], hb[0]);
  EXPECT_EQ(e->CaretPos()[4], hb[0] + hb[1] + hb[2]);
}

TEST(WinTextElement, RightToLeftRunsInVisualOrder) {
  // Latin, then Hebrew: the Hebrew run is shaped right to left and comes second.
  const core::UString text = u"ab \u05D0\u05D1";
  auto e = Element(text, ElementFont(u"Arial"));
  ASSERT_GE(e->Runs().size(), 2u);
  const auto& carets = e->CaretPos();
  // The caret before a right-to-left character lies at its right edge.
  EXPECT_GT(carets[3], carets[4]);
  EXPECT_EQ(carets[4] - carets[5] > 0, true);
  int32_t width = e->GetTextWidth();
  EXPECT_EQ(carets[3], width);
}

TEST(WinTextElement, NumbersInRightToLeftTextKeepTheirOrder) {
  // Hebrew, a number, Hebrew: the letters right to left, the digits of the
  // number left to right between them.
  struct TCase {
    const char16_t* Text;
    int32_t Direction;
    int32_t First, Last;  // the number's characters
  } cases[] = {
      {u"\u05D0\u05D1 123 \u05D2", tdNone, 3, 5},
      {u"\u05D0\u05D1 1,234.5 \u05D2", tdNone, 3, 9},
      {u"\u05D0 12% \u05D1", tdRtlEmbedding, 2, 4},
      {u"abc 42", tdRtlEmbedding, 4, 5},
  };
  for (const TCase& c : cases) {
    auto e = Element(c.Text, ElementFont(u"Arial"), c.Direction);
    const auto& glyph = e->CharGlyph();
    const auto& carets = e->CaretPos();
    for (int32_t i = c.First; i < c.Last; ++i) {
      EXPECT_LT(glyph[size_t(i)], glyph[size_t(i + 1)]) << core::UTF16ToUTF8(c.Text) << " at " << i;
      EXPECT_LT(carets[size_t(i)], carets[size_t(i + 1)]) << core::UTF16ToUTF8(c.Text) << " at " << i;
    }
  }
  // The letters before the number are shown after it (to its right).
  auto e = Element(u"\u05D0\u05D1 123 \u05D2", ElementFont(u"Arial"));
  EXPECT_GT(e->CharGlyph()[0], e->CharGlyph()[5]);
  EXPECT_LT(e->CharGlyph()[7], e->CharGlyph()[3]);
}

// fribidi's visual position of every code unit of each line (--ltov), with
// the paragraph direction Option ("--ltr", "--rtl").
std::vector<std::vector<uint32_t>> FribidiPositions(const std::vector<core::UString>& Lines,
                                                    const char* Option) {
  char path[] = "/tmp/xyl_fribidi_XXXXXX";
  const int fd = mkstemp(path);
  std::string all;
  for (const core::UString& line : Lines) all += core::UTF16ToUTF8(line) + "\n";
  const bool written = fd >= 0 && write(fd, all.data(), all.size()) == ssize_t(all.size());
  if (fd >= 0) close(fd);
  std::vector<std::vector<uint32_t>> positions;
  if (written) {
    std::istringstream out(RunCommand(std::string("fribidi --nopad --nobreak --novisual --ltov ") + Option +
                                      " " + path));
    for (std::string line; std::getline(out, line);) {
      std::istringstream fields(line);
      positions.emplace_back();
      for (uint32_t v; fields >> v;) positions.back().push_back(v);
    }
  }
  std::remove(path);
  return positions;
}

bool IsLetterOrDigit(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') ||
         (C >= 0x05D0 && C <= 0x05EA) || (C >= 0x0620 && C <= 0x064A) || (C >= 0x0660 && C <= 0x0669);
}

TEST(WinTextElement, MixedLinesInTheVisualOrderOfFribidi) {
  // The element's visual order of letters and digits (the order of the glyphs
  // that show them) equals the tool's, for either paragraph direction.
  std::mt19937 random(46);
  std::vector<core::UString> lines = {u"\u0633\u0644\u0627\u0645 -3 \u05D0\u05D1",
                                      u"\u05D0\u05D1 12 -3 \u05D2\u05D3",
                                      u"\u0628\u064A\u062A \u0633\u0644\u0627\u0645 $7 $7 "
                                      u"\u05E2\u05D5\u05DC\u05DD 12%"};
  while (lines.size() < 500) lines.push_back(RandomMixedLine(random));
  struct TDirection {
    const char* Option;
    int32_t Direction;
  };
  for (const TDirection d : {TDirection{"--ltr", tdLtrEmbedding}, TDirection{"--rtl", tdRtlEmbedding}}) {
    const auto expected = FribidiPositions(lines, d.Option);
    ASSERT_EQ(expected.size(), lines.size()) << "is fribidi installed (scripts/install-deps.sh)?";
    int failures = 0;
    for (size_t l = 0; l < lines.size() && failures < 5; ++l) {
      const core::UString& line = lines[l];
      ASSERT_EQ(expected[l].size(), line.size()) << core::UTF16ToUTF8(line);
      auto e = Element(line, ElementFont(u"Arial"), d.Direction);
      const auto& glyph = e->CharGlyph();
      // Every pair of letters and digits in one order; a pair that shares a
      // glyph (a ligature) has none.
      bool same = true;
      for (size_t i = 0; i < line.size() && same; ++i)
        for (size_t j = i + 1; j < line.size() && same; ++j) {
          if (!IsLetterOrDigit(line[i]) || !IsLetterOrDigit(line[j]) || glyph[i] == glyph[j]) continue;
          same = (glyph[i] < glyph[j]) == (expected[l][i] < expected[l][j]);
        }
      if (!same) ++failures;
      EXPECT_TRUE(same) << d.Option << ": " << core::UTF16ToUTF8(line);
    }
  }
}

// Punctuation of the right-to-left scripts, the tatweel, the minus sign and
// the invisible format characters (joiners, soft hyphens) inside words and
// numbers: every visible character in the tool's order.
TEST(WinTextElement, PunctuationAndFormatCharactersInTheVisualOrderOfFribidi) {
  const std::vector<core::UString> lines = {
      u"Hello \u0633\u0644\u0627\u0645\u061F",
      u"abc \u0633\u0644\u0627\u0645\u061B def",
      u"\u0633\u0640\u0644\u0627\u0645 abc",
      u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 12% abc",
      u"a \u05D0 1\u200D2 \u00AD3",
      u"\u05D0\u05D1 \u22123 \u05D2\u05D3",
  };
  const auto visible = [](char16_t C) { return C != u' ' && C != 0x00AD && !(C >= 0x200B && C <= 0x200D); };
  for (const auto& [option, direction] : {std::pair{"--ltr", tdLtrEmbedding}, std::pair{"--rtl", tdRtlEmbedding}}) {
    const auto expected = FribidiPositions(lines, option);
    ASSERT_EQ(expected.size(), lines.size()) << "is fribidi installed (scripts/install-deps.sh)?";
    for (size_t l = 0; l < lines.size(); ++l) {
      const core::UString& line = lines[l];
      ASSERT_EQ(expected[l].size(), line.size()) << core::UTF16ToUTF8(line);
      auto e = Element(line, ElementFont(u"Arial"), direction);
      const auto& glyph = e->CharGlyph();
      bool same = true;
      for (size_t i = 0; i < line.size() && same; ++i)
        for (size_t j = i + 1; j < line.size() && same; ++j) {
          if (!visible(line[i]) || !visible(line[j]) || glyph[i] == glyph[j]) continue;
          same = (glyph[i] < glyph[j]) == (expected[l][i] < expected[l][j]);
        }
      EXPECT_TRUE(same) << option << ": " << core::UTF16ToUTF8(line);
    }
  }
}

TEST(WinTextElement, CjkGetsItsOwnRun) {
  auto e = Element(u"ab\u4E2D", ElementFont(u"Arial"));
  ASSERT_EQ(e->Runs().size(), 2u);
  EXPECT_EQ(e->Runs()[1].Font.Name, u"Malgun Gothic");
  EXPECT_TRUE(e->Runs()[1].Covered);
  TGlyphInfo info;
  e->GetGlyphInfo(2, info);
  EXPECT_EQ(info.ID.FontId, u"Malgun Gothic:");
  EXPECT_EQ(info.X, e->Runs()[0].Width);
}

TEST(WinTextElement, UncoveredRunIsWingdings) {
  auto e = Element(u"a\U0010FFFD", ElementFont(u"Arial"));
  ASSERT_EQ(e->Runs().size(), 2u);
  EXPECT_FALSE(e->Runs()[1].Covered);
  EXPECT_EQ(e->Runs()[1].Font.Name, u"Wingdings");
}

// The ascent of Name at Size points on the screen.
int32_t AscentAt(const core::UString& Name, double Size) {
  TScreenDC dc;
  TSelectedFont selected(dc, ElementFont(Name.c_str(), float(Size)));
  TFontMetrics m;
  GetDCFontMetrics(m, dc);
  return m.Ascent;
}

TEST(WinTextElement, AbsentFamiliesKeepTheirFallbacks) {
  // Projects name fonts of other machines: such a family is drawn in the
  // mapper's stand-in face, and what that lacks still finds its fallback.
  const core::UString text = u"Hello \u4E2D\u6587 \u0645\u0631\u062D\u0628\u0627 \u05E9\u05DC\u05D5\u05DD";
  for (const char16_t* family : {u"Calibri", u"Segoe Print", u"Candara", u"Xylomar Made Up Face"}) {
    SCOPED_TRACE(core::UTF16ToUTF8(family));
    {
      TScreenDC dc;
      TSelectedFont selected(dc, ElementFont(family));
      ASSERT_FALSE(platform::FontFaceInstalled(selected.Font()));
    }
    auto e = Element(text, ElementFont(family));
    ASSERT_FALSE(e->Runs().empty());
    bool sawCjk = false;
    for (const TTextRun& run : e->Runs()) {
      EXPECT_TRUE(run.Covered) << run.Start;
      if (run.Start == 6) {
        sawCjk = true;
        EXPECT_EQ(run.Length, 2);
        EXPECT_EQ(run.Font.Name, u"Malgun Gothic");
        // The first size whose ascent exceeds the requested font's.
        const int32_t target = AscentAt(family, 12);
        EXPECT_GT(AscentAt(u"Malgun Gothic", run.Font.Size), target);
        EXPECT_LE(AscentAt(u"Malgun Gothic", run.Font.Size - 0.75), target);
      }
    }
    EXPECT_TRUE(sawCjk);
    for (uint16_t g : e->GlyphIds()) EXPECT_NE(g, 0);
    EXPECT_EQ(int32_t(e->GlyphIds().size()), e->GetGlyphCount());
  }
}

TEST(WinTextElement, CheckRunRefusesFonts) {
  auto e = core::New<TWinTextElement>(ElementFont(u"Arial"), tdNone);
  std::vector<core::UString> offered;
  e->OnCheckRun = [&](const core::UString&, int32_t, int32_t, const TFontParams& F, bool, bool& Accepted) {
    offered.push_back(F.Name);
    Accepted = F.Name != u"Arial";
  };
  int32_t gets = 0;
  e->OnGetDC = [&] {
    ++gets;
    return platform::GetScreenDC();
  };
  e->OnReleaseDC = [](platform::HDC DC) { platform::ReleaseDC(DC); };
  e->InsertText(1, u"xyz", 1, 3);
  ASSERT_GE(offered.size(), 2u);
  EXPECT_EQ(offered[0], u"Arial");
  EXPECT_NE(e->Runs()[0].Font.Name, u"Arial");
  EXPECT_GT(gets, 0);
  auto part = e->CreatePart(2, 1);
  auto* win = static_cast<TWinTextElement*>(part.Get());
  EXPECT_TRUE(win->OnGetDC);
  EXPECT_FALSE(win->OnCheckRun);
  EXPECT_EQ(win->Text(), u"y");
}

TEST(WinTextElement, GlyphInfoPlacesEachRunOnce) {
  // A vector text asks for every glyph's info several times: each run is
  // placed once for it, not once per question (which made long lines
  // quadratic), and the answers are those of a fresh element.
  core::UString text;
  for (int i = 0; i < 40; ++i) text += u"word \u05D0\u05D1 \u4E2D 12 ";
  auto e = core::New<TWinTextElement>(ElementFont(u"Arial"), tdNone);
  int32_t gets = 0;
  e->OnGetDC = [&] {
    ++gets;
    return platform::GetScreenDC();
  };
  e->OnReleaseDC = [](platform::HDC DC) { platform::ReleaseDC(DC); };
  e->InsertText(1, text, 1, int32_t(text.size()));
  ASSERT_GT(e->Runs().size(), 3u);
  auto fresh = Element(text, ElementFont(u"Arial"));
  gets = 0;
  for (int pass = 0; pass < 3; ++pass)
    for (int32_t j = 0; j <= e->GetGlyphCount(); ++j) {
      TGlyphInfo a, b;
      e->GetGlyphInfo(j, a);
      fresh->GetGlyphInfo(j, b);
      ASSERT_EQ(a.ID.FontId, b.ID.FontId) << j;
      ASSERT_EQ(a.ID.GlyphIndex, b.ID.GlyphIndex) << j;
      ASSERT_EQ(a.ID.Size, b.ID.Size) << j;
      ASSERT_EQ(std::tie(a.A, a.B, a.C, a.Advance, a.Ascent, a.Descent, a.Height, a.X),
                std::tie(b.A, b.B, b.C, b.Advance, b.Ascent, b.Descent, b.Height, b.X))
          << j;
    }
  EXPECT_LE(gets, int32_t(e->Runs().size()));
}

TEST(TextElement, RangeCachesFitAndCarets) {
  auto e = Element(u"Hello world", ElementFont(u"Arial"));
  int32_t calls = 0;
  TStepBack back = [&](TTextElement&, int32_t Count, int32_t) {
    ++calls;
    return Count - 1;
  };
  EXPECT_EQ(e->FitCount(1, e->GetTextWidth(), back), 11);
  EXPECT_EQ(calls, 0);
  const int32_t hello = e->MeasureRange(1, 5);
  EXPECT_EQ(e->MeasureRange(1, 5), hello);
  EXPECT_EQ(e->FitCount(1, hello, back), 5);
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(e->MeasureRange(7, 99), e->MeasureWidth(7, 5));
  EXPECT_EQ(e->MeasureRange(12, 1), 0);
  EXPECT_EQ(e->MeasureRange(3, 0), 0);
  int32_t index = -1;
  auto [lo, hi] = e->GetCharBounds(1);
  ASSERT_TRUE(e->NearestCaretIndex((lo + hi) / 2 + ((hi - lo) % 2 ? 0 : 0), index));
  if ((hi - lo) % 2 == 0) {
    EXPECT_EQ(index, 0);  // exactly between two carets: the lower index
  }
  ASSERT_TRUE(e->NearestCaretIndex(-50, index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(e->NearestCaretIndex(100000, index));
  EXPECT_EQ(index, 11);
}

TEST(TextElement, DrawRects) {
  auto e = Element(u"Hello", ElementFont(u"Arial"));
  core::TRect draw, bounds;
  e->GetBoundsRect(bounds, {10, 20});
  TFontMetrics m;
  e->GetFontMetrics(m);
  EXPECT_EQ(bounds, (core::TRect{10, 20, 10 + e->GetTextWidth(), 20 + m.Height}));
  e->GetDrawRect(draw, {10, 20});
  TWidthInfo w;
  e->GetWidthInfo(w);
  EXPECT_EQ(draw.Left, 10 + w.Left);
  EXPECT_EQ(draw.Right, draw.Left + w.Inner + 2);
  auto underlined = Element(u"Hello", ElementFont(u"Arial", 12, fsUnderline));
  underlined->GetDrawRect(draw, {0, 0});
  underlined->GetFontMetrics(m);
  EXPECT_GE(draw.Bottom, m.Ascent - underlined->GetUnderlinePosition() + underlined->GetUnderlineSize());
}

TEST(ImageTextElement, MeasuresThroughFontUtils) {
  InstallFontUtils();
  auto e = core::New<TImageTextElement>(u"xxHello", 3, 99, ElementFont(u"Arial"), tdNone);
  EXPECT_EQ(e->Text(), u"Hello");
  EXPECT_EQ(e->Count(), 5);
  EXPECT_FALSE(e->IsClusterContinuation(2));
  EXPECT_EQ(e->GetCharBounds(0), (std::pair<int32_t, int32_t>{0, 0}));
  EXPECT_EQ(e->GetCharBounds(5).second, e->MeasureWidth(1, 5));
  EXPECT_EQ(e->GetTextWidth(), FontUtils()->MeasureText(ElementFont(u"Arial"), u"Hello", 1, 5));
  auto part = e->CreatePart(2, 3);
  EXPECT_EQ(static_cast<TImageTextElement*>(part.Get())->Text(), u"ell");
  EXPECT_EQ(e->GetPartCount(), 1);
}

// Short texts take their widths from the per-thread cache: each answer
// equals the service's own measurement of the text in its font, whichever
// texts and fonts were measured before (kerned pairs, marks, right-to-left
// letters, a surrogate pair, the longest cached text and one unit more).
TEST(ImageTextElement, CachedShortWidthsEqualTheMeasurement) {
  InstallFontUtils();
  const std::vector<core::UString> texts = {
      u"AV", u"To", u"VA", u"e\u0301", u"\u05e9\u05dc\u05d5\u05dd", u"\U0001F600", u" ", u"  ",
      core::UString(size_t(kMaxCachedWidthUnits), u'W'), core::UString(size_t(kMaxCachedWidthUnits) + 1, u'W')};
  const std::vector<TFontParams> fonts = {ElementFont(u"DejaVu Sans"), ElementFont(u"DejaVu Sans", 12, fsBold),
                                          ElementFont(u"DejaVu Sans", 30), ElementFont(u"DejaVu Serif"),
                                          ElementFont(u"Arial", 9, fsItalic)};
  for (int pass = 0; pass < 2; ++pass)
    for (const TFontParams& f : fonts)
      for (const core::UString& t : texts) {
        SCOPED_TRACE(core::UTF16ToUTF8(f.Name) + " " + std::to_string(f.Size) + " " + core::UTF16ToUTF8(t));
        int32_t left = 0, right = 0;
        const int32_t measured = FontUtils()->MeasureTextEx(f, t, 1, int32_t(t.size()), left, right);
        TWidthInfo info;
        core::New<TImageTextElement>(t, 1, int32_t(t.size()), f, tdNone)->GetWidthInfo(info);
        EXPECT_EQ(info.Width, measured);
        EXPECT_EQ(info.Left, left);
        EXPECT_EQ(info.Right, right);
        EXPECT_EQ(info.Inner, measured - left - right);
      }
  // The fonts differ where the test expects them to.
  const auto width = [](const TFontParams& F) {
    return core::New<TImageTextElement>(u"AVATAR", 1, 6, F, tdNone)->GetTextWidth();
  };
  EXPECT_NE(width(fonts[0]), width(fonts[2]));
  EXPECT_NE(width(fonts[0]), width(fonts[1]));
}

// A hostile paste of a million distinct words: the cache keeps its fixed
// slots, and the widths stay right for the words measured last.
TEST(ImageTextElement, ShortWidthCacheIsBoundedUnderDistinctWords) {
  InstallFontUtils();
  const TFontParams f = ElementFont(u"DejaVu Sans");
  core::UString word(6, u'a');
  for (int32_t i = 0; i < 1000000; ++i) {
    for (int32_t k = 0, v = i; k < 6; ++k, v /= 26) word[size_t(k)] = char16_t(u'a' + v % 26);
    core::New<TImageTextElement>(word, 1, 6, f, tdNone)->GetTextWidth();
    if (i % 65536 == 0) {
      ASSERT_LE(CachedShortWidthCount(), kCachedWidthSlots) << i;
    }
  }
  EXPECT_LE(CachedShortWidthCount(), kCachedWidthSlots);
  EXPECT_GT(CachedShortWidthCount(), kCachedWidthSlots / 2);
  EXPECT_EQ(core::New<TImageTextElement>(word, 1, 6, f, tdNone)->GetTextWidth(),
            FontUtils()->MeasureText(f, word, 1, 6));
}

TEST(ImageTextElement, RangesAtIntegerExtremes) {
  struct TCase {
    int32_t Start, Count;
    const char16_t* Text;
  } cases[] = {
      {INT32_MIN, INT32_MAX, u""},
      {INT32_MIN, -1, u""},
      {0, 3, u"He"},
      {-1, 4, u"He"},
      {1, INT32_MAX, u"Hello"},
      {INT32_MAX, 5, u""},
      {INT32_MAX, INT32_MAX, u""},
      {3, INT32_MIN, u""},
  };
  for (const TCase& c : cases) {
    auto e = core::New<TImageTextElement>(u"Hello", c.Start, c.Count, ElementFont(u"Arial"), tdNone);
    EXPECT_EQ(e->Text(), c.Text) << c.Start << " " << c.Count;
  }
}

// A font service that counts renderings.
class TCountingUtils : public TWinFontUtils {
 public:
  core::TRef<raster::TImage> RenderText(const TFontParams& ElementFont, const core::UString& Text, int32_t Start,
                                        int32_t Count, core::TPoint& Origin) override {
    ++Renders;
    return TWinFontUtils::RenderText(ElementFont, Text, Start, Count, Origin);
  }
  int32_t Renders = 0;
};

TEST(ImageTextElement, KeepsThreeImages) {
  InstallFontUtils();
  auto e = core::New<TImageTextElement>(u"Hi", 1, 2, ElementFont(u"Arial"), tdNone);
  core::TPoint origin;
  ASSERT_TRUE(e->GetPartImage(0, origin));
  EXPECT_EQ(e->ImageCount(), 1);
  auto empty = core::New<TImageTextElement>(u"", 1, 0, ElementFont(u"Arial"), tdNone);
  EXPECT_EQ(empty->GetPartImage(0, origin), nullptr);
  EXPECT_EQ(empty->GetPartCount(), 0);
}

TEST(ImageTextElement, ColoursChangeAndTheCacheKeepsThree) {
  // A hover or disabled caption is one element in other colours: three
  // fills are three renderings, the first fill again comes from the cache.
  InstallFontUtils();
  auto e = core::New<TImageTextElement>(u"Hover", 1, 5, ElementFont(u"Arial"), tdNone);
  const raster::TFColor white = raster::MakeFColor(255, 255, 255);
  const TColorFill fills[] = {MakeColorFill(raster::MakeFColor(200, 0, 0), white, true),
                              MakeColorFill(raster::MakeFColor(0, 150, 0), white, true),
                              MakeColorFill(raster::MakeFColor(0, 0, 250), white, true)};
  std::vector<raster::TImage*> images;
  for (const TColorFill& fill : fills) {
    e->SetColors(fill);
    core::TPoint origin;
    images.push_back(e->GetPartImage(0, origin));
    ASSERT_TRUE(images.back());
  }
  EXPECT_EQ(e->ImageCount(), 3);
  EXPECT_NE(images[0], images[1]);
  EXPECT_NE(images[1], images[2]);
  EXPECT_NE(images[0], images[2]);
  // Each rendering is in its own colour: its most opaque pixel is that colour.
  for (size_t i = 0; i < 3; ++i) {
    auto* bitmap = images[i]->GetDirectBitmap();
    ASSERT_TRUE(bitmap);
    uint32_t best = 0;
    for (int32_t y = 0; y < bitmap->Height(); ++y)
      for (int32_t x = 0; x < bitmap->Width(); ++x) {
        const uint32_t p = bitmap->Lines32(y)[x];
        if ((p >> 24) > (best >> 24)) best = p;
      }
    const raster::TFColor c = fills[i].Color;
    EXPECT_EQ(best & 0xFFFFFF, uint32_t(c.B) | uint32_t(c.G) << 8 | uint32_t(c.R) << 16) << i;
  }
  e->SetColors(fills[0]);
  core::TPoint origin;
  EXPECT_EQ(e->GetPartImage(0, origin), images[0]);
  EXPECT_EQ(e->ImageCount(), 3);
}

}  // namespace
}  // namespace text

namespace text {
namespace {

TEST(WinTextElement, LayoutReadsOnlyTheGlyphsMade) {
  // Short runs leave far fewer glyphs than the trailing-glyph scan's bound of
  // length * 3 / 2 + 16 slots; the scan must stop at the glyphs made.
  for (const char16_t* text : {u"a", u"fi", u"\u05D0", u"a\u0301", u"x\u4E2Dy"}) {
    auto e = Element(text, ElementFont(u"DejaVu Sans"));
    EXPECT_EQ(int32_t(e->GlyphIds().size()), e->GetGlyphCount()) << core::UTF16ToUTF8(text);
    for (int32_t c : e->CharGlyph()) EXPECT_LT(c, e->GetGlyphCount());
  }
}

// Elements are built on several threads at once (the substitution lock, the
// replacer, shared font faces) while the service measures and renders on
// others; each thread's answers equal those of one thread alone.
// Elements of one font and size share the process's handle of it: laid out,
// measured and asked for glyph info on several threads at once, each answers
// as it does alone.
// Everything an element answers about its text, for comparing two layouts.
std::string Fingerprint(TWinTextElement& E) {
  std::ostringstream out;
  out << E.Count() << " glyphs " << E.GetGlyphCount() << " runs";
  for (const TTextRun& run : E.Runs())
    out << " [" << run.Start << "+" << run.Length << " " << core::UTF16ToUTF8(run.Font.Name) << " "
        << run.Font.Size << " " << run.GlyphCount << " " << run.Width << " " << run.Covered << "]";
  TWidthInfo w;
  E.GetWidthInfo(w);
  out << " widths " << w.Left << " " << w.Inner << " " << w.Right << " " << w.Width << " carets";
  for (int32_t c : E.CaretPos()) out << " " << c;
  out << " char glyphs";
  for (int32_t g : E.CharGlyph()) out << " " << g;
  out << " continuations";
  for (int32_t i = 1; i <= E.Count(); ++i) out << E.IsClusterContinuation(i);
  out << " glyphs";
  for (int32_t k = 0; k < E.GetGlyphCount(); ++k) {
    TGlyphInfo info;
    E.GetGlyphInfo(k, info);
    out << " " << info.ID.GlyphIndex << "@" << info.X << ":" << info.A << "," << info.B << "," << info.C;
  }
  return out.str();
}

TEST(WinTextElement, ResultsDoNotDependOnTheTextsLaidOutBefore) {
  // The working arrays a thread keeps between layouts must leave nothing of
  // one text in the next: each text laid out after all the others (long
  // before short, right-to-left before plain, other fonts between) answers as
  // it does on a thread that laid out nothing before it.
  core::UString longMixed;
  for (int i = 0; i < 300; ++i) longMixed += u"\u05E9\u05DC\u05D5\u05DD -3 Hi \u0645\u0631\u062D\u0628\u0627 ffi ";
  struct TCase {
    core::UString Text;
    const char16_t* Family;
    int32_t Direction;
  };
  const std::vector<TCase> cases = {
      {longMixed, u"Arial", tdNone},
      {u"x", u"Arial", tdNone},
      {u"", u"Arial", tdNone},
      {u"e\u0301\u0302a", u"Times New Roman", tdNone},
      {u"\u0301", u"Arial", tdNone},
      {u"a\U0001F600b\U00010348", u"Verdana", tdNone},
      {u"\u05E9\u05DC\u05D5\u05DD 12 abc", u"Arial", tdRtlEmbedding},
      {u"abc", u"Arial", tdNone},
      {u"\u0645\u0631\u062D\u0628\u0627", u"Made Up Family 7", tdNone},
      {u"\u4E2D\u6587 and \uE000\uFFFF", u"Calibri", tdNone},
      {u"ab", u"Arial", tdRtlOverride},
      {u"ffi", u"Arial", tdNone},
  };
  const auto answer = [&](const TCase& C) {
    auto e = Element(C.Text, ElementFont(C.Family, 12), C.Direction);
    return Fingerprint(*e);
  };
  std::vector<std::string> fresh(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) std::thread([&, i] { fresh[i] = answer(cases[i]); }).join();
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answer(cases[i]), fresh[i]) << i << " round " << round;
  // Backwards too: every short text right after the long one.
  for (size_t i = cases.size(); i-- > 0;) {
    answer(cases[0]);
    EXPECT_EQ(answer(cases[i]), fresh[i]) << i;
  }
}

TEST(WinTextElement, MeasuresWhileItsThreadEnds) {
  // A thread's own objects may measure a font as they go at the thread's end,
  // after the screen device context the elements keep per thread (made later)
  // is gone: they get one of their own.
  TFontMetrics last;
  std::thread([&last] {
    struct TLastWords {
      TFontMetrics* Metrics;
      ~TLastWords() { core::New<TWinTextElement>(ElementFont(u"Arial"), tdNone)->GetFontMetrics(*Metrics); }
    };
    thread_local TLastWords lastWords{&last};
    TFontMetrics first;
    core::New<TWinTextElement>(ElementFont(u"Arial"), tdNone)->GetFontMetrics(first);
    EXPECT_GT(first.Height, 0);
  }).join();
  TFontMetrics here;
  core::New<TWinTextElement>(ElementFont(u"Arial"), tdNone)->GetFontMetrics(here);
  EXPECT_EQ(last.Height, here.Height);
  EXPECT_EQ(last.Ascent, here.Ascent);
}

TEST(TextThreads, OneFontOnManyThreads) {
  const core::UString text = u"Hi \u4E2D\u6587 \u0645\u0631\u062D\u0628\u0627 -3 \u05E9\u05DC ffi 12%";
  struct TAnswer {
    int32_t Width = 0;
    std::vector<int32_t> Carets, X;
  };
  auto work = [&](TAnswer& A) {
    for (int pass = 0; pass < 4; ++pass) {
      auto e = Element(text, ElementFont(u"Arial", 13));
      A.Width = e->GetTextWidth();
      A.Carets = e->CaretPos();
      A.X.clear();
      TGlyphInfo info;
      for (int32_t i = 0; i < e->GetGlyphCount(); ++i) {
        e->GetGlyphInfo(i, info);
        A.X.push_back(info.X + info.A);
      }
    }
  };
  constexpr int32_t kThreads = 6;
  std::vector<TAnswer> answers(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) threads.emplace_back(work, std::ref(answers[size_t(t)]));
  for (auto& t : threads) t.join();
  TAnswer alone;
  work(alone);
  EXPECT_GT(alone.Width, 0);
  for (int32_t t = 0; t < kThreads; ++t) {
    EXPECT_EQ(answers[size_t(t)].Width, alone.Width) << t;
    EXPECT_EQ(answers[size_t(t)].Carets, alone.Carets) << t;
    EXPECT_EQ(answers[size_t(t)].X, alone.X) << t;
  }
}

TEST(TextThreads, FontsMadeWhileOthersFindThem) {
  // Each thread asks for the same sizes in its own order, so that handles are
  // made by one thread while the others look them up.
  constexpr int32_t kThreads = 6, kSizes = 8;
  std::vector<std::vector<int32_t>> widths(kThreads, std::vector<int32_t>(kSizes));
  auto work = [&](int32_t T) {
    for (int32_t k = 0; k < kSizes; ++k) {
      const int32_t s = (k * 3 + T) % kSizes;
      widths[size_t(T)][size_t(s)] = Element(u"Abc \u05E9\u05DC", ElementFont(u"DejaVu Sans", float(31 + s)))->GetTextWidth();
    }
  };
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (auto& t : threads) t.join();
  for (int32_t t = 1; t < kThreads; ++t) EXPECT_EQ(widths[size_t(t)], widths[0]) << t;
  for (int32_t s = 1; s < kSizes; ++s) EXPECT_GE(widths[0][size_t(s)], widths[0][size_t(s - 1)]) << s;
}

TEST(TextThreads, ElementsAndTheServiceOnManyThreads) {
  InstallFontUtils();
  const core::UString text = u"Hi \u4E2D\u6587 \u0E01\u0E33 \u05E9\u05DC ffi";
  struct TAnswer {
    int32_t Width = 0, Measured = 0;
    std::vector<int32_t> Carets;
  };
  auto work = [&](int32_t T, TAnswer& A) {
    for (int pass = 0; pass < 4; ++pass) {
      auto e = Element(text, ElementFont(T % 2 ? u"Arial" : u"Times New Roman", float(10 + T)));
      A.Width = e->GetTextWidth();
      A.Carets = e->CaretPos();
      A.Measured =
          FontUtils()->MeasureText(ElementFont(u"Courier New", float(9 + T)), text, 1, int32_t(text.size()));
      core::TPoint origin;
      RenderTextImage(ElementFont(u"Verdana", 11), text, 1, int32_t(text.size()), origin);
    }
  };
  constexpr int32_t kThreads = 6;
  std::vector<TAnswer> answers(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t) threads.emplace_back(work, t, std::ref(answers[size_t(t)]));
  for (auto& t : threads) t.join();
  for (int32_t t = 0; t < kThreads; ++t) {
    TAnswer alone;
    work(t, alone);
    EXPECT_EQ(answers[size_t(t)].Width, alone.Width) << t;
    EXPECT_EQ(answers[size_t(t)].Carets, alone.Carets) << t;
    EXPECT_EQ(answers[size_t(t)].Measured, alone.Measured) << t;
    EXPECT_GT(alone.Width, 0);
  }
}

}  // namespace
}  // namespace text
