// The paragraph control on a control tree without a window, in DejaVu Sans
// Mono (every glyph one advance wide, so the expected boxes are multiples of
// one character's width): word wrap, the cut of words wider than the
// control, the visual order of mixed Latin, Hebrew and digits against
// fribidi, the selection of part of a right-to-left run, hit tests in
// centred text, the queries, and hostile texts in bounded time.
#include "gui/controls/multiline_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/tests/external_tool.h"
#include "core/utf8.h"
#include "graphics/raster/color_types.h"
#include "gui/core/control_styles.h"
#include "gui/core/tests/control_fixture.h"
#include "text/char_info.h"

namespace controls {
namespace {

using gui::fixture::TPaintingCanvas;
using gui::fixture::TTextDevice;

constexpr int32_t kW = 400, kH = 200;

class MultilineText : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(kW, kH);
    Text = core::Create<TFrameMultiline>(Root->CreateChildFrame());
    Text->SetBoundsRect({0, 0, kW, kH});
    Font.Name = u"DejaVu Sans Mono";
    Font.Size = 12;
    Font.Color = raster::MakeFColor(0, 0, 0);
    Font.BkColor = raster::MakeFColor(255, 255, 255);  // the text's alpha is recovered against it
    Font.Transparent = true;
    Text->SetFont(Font);
    core::TRef<text::TTextElement> one = Root->Frame->CreateTextElement(u"a", 1, 1, Font, 0);
    ASSERT_TRUE(one);
    Advance = one->GetTextWidth();
    ASSERT_GT(Advance, 2);
  }
  void TearDown() override {
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  // Paints the whole tree on a white canvas and answers it.
  std::unique_ptr<TPaintingCanvas> Paint() {
    auto canvas = std::make_unique<TPaintingCanvas>(kW, kH);
    canvas->BeginArea({0, 0, kW, kH});
    canvas->Origin = {0, 0};
    canvas->ClipRect = {0, 0, kW, kH};
    canvas->FillRect({0, 0, kW, kH}, 0xFFFFFFFFu);
    gui::PaintFrames(canvas.get(), Root->Frame, {0, 0}, {0, 0, kW, kH});
    canvas->EndArea();
    return canvas;
  }
  static uint32_t Pixel(const std::vector<uint8_t>& Rgb, int32_t X, int32_t Y) {
    const size_t at = (size_t(Y) * kW + size_t(X)) * 3;
    return uint32_t(Rgb[at]) << 16 | uint32_t(Rgb[at + 1]) << 8 | Rgb[at + 2];
  }

  core::TRef<TTextDevice> Device = core::New<TTextDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  TFrameMultiline* Text = nullptr;
  text::TFontParams Font;
  int32_t Advance = 0;
};

// The wrap cases of one paragraph, each a text, a width in characters (or
// pixels) and the lines it makes.
TEST_F(MultilineText, WrapsAtSpacesAndCutsWordsWiderThanTheControl) {
  struct TCase {
    const char* What;
    core::UString Source;
    int32_t Width;  // pixels; below 0: that many half characters
    std::vector<core::UString> Lines;
    std::vector<int32_t> Widths;  // per line, in half characters; -1: the control's width
  };
  const std::vector<TCase> cases = {
      {"two of three words fit", u"abc def ghi", -18, {u"abc def ", u"ghi"}, {14, 6}},
      {"a word wider than the control", u"abcdefghij", -9, {u"abcd", u"efgh", u"ij"}, {-1, -1, 4}},
      {"narrower than one character", u"abc", 1, {u"a", u"b", u"c"}, {0, 0, 0}},
      {"a short word, then a long one", u"ab abcdefgh", -11, {u"ab ", u"abcde", u"fgh"}, {4, -1, 6}},
      {"everything fits", u"abc def", -40, {u"abc def"}, {14}},
  };
  Text->SetWordWrap(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const int32_t width = c.Width < 0 ? -c.Width * Advance / 2 : c.Width;
    Text->SetText(c.Source);
    Text->SetSize(width, kH);
    ASSERT_EQ(Text->LineCount(), int32_t(c.Lines.size()));
    for (int32_t i = 0; i < Text->LineCount(); ++i) {
      EXPECT_EQ(Text->LineText(i), c.Lines[size_t(i)]) << i;
      const int32_t expected = c.Widths[size_t(i)] < 0 ? width : c.Widths[size_t(i)] * Advance / 2;
      EXPECT_EQ(Text->Line(i).Width, expected) << i;
    }
    EXPECT_EQ(Text->GetHeightFor(Text->Width), Text->GetLineHeight() * int32_t(c.Lines.size()));
  }
}

TEST_F(MultilineText, WithoutWrapATextIsOneLine) {
  Text->SetText(u"abc def ghi jkl");
  Text->SetSize(3 * Advance, kH);
  ASSERT_EQ(Text->LineCount(), 1);
  EXPECT_EQ(Text->Line(0).Width, 15 * Advance);
  EXPECT_EQ(Text->GetUnwrappedWidth(), 15 * Advance);
  EXPECT_EQ(Text->GetHeightFor(Text->Width), Text->GetLineHeight());
  Text->SetText(u"");
  EXPECT_EQ(Text->LineCount(), 0);
  EXPECT_EQ(Text->GetHeightFor(Text->Width), Text->GetLineHeight());
  // The height for another width than the present one counts its lines.
  Text->SetText(u"abc def ghi jkl");
  Text->SetWordWrap(true);
  EXPECT_EQ(Text->GetHeightFor(8 * Advance), 2 * Text->GetLineHeight());
  EXPECT_EQ(Text->GetHeightFor(4 * Advance), 4 * Text->GetLineHeight());
  EXPECT_EQ(Text->LineCount(), 4);  // laid out for its own width, unchanged by the question
}

TEST_F(MultilineText, SelectionIsClampedAsItsEndIsComputed) {
  Text->SetText(u"abcdef");
  Text->SetSelection(0, 6);  // the end from the start 0: characters 1 .. 5
  EXPECT_EQ(Text->GetSelStart(), 1);
  EXPECT_EQ(Text->GetSelEnd(), 6);
  EXPECT_EQ(Text->GetSelText(), u"abcde");
  Text->SetSelection(40, 3);
  EXPECT_EQ(Text->GetSelStart(), 7);
  EXPECT_EQ(Text->GetSelEnd(), 7);
  Text->SetSelection(5, 1000000);
  EXPECT_EQ(Text->GetSelText(), u"ef");
  Text->SetSelection(2, 2);
  core::UString removed;
  EXPECT_EQ(Text->ReplaceSelection(removed, u"XYZ"), 3);
  EXPECT_EQ(removed, u"bc");
  EXPECT_EQ(Text->GetText(), u"aXYZdef");
  EXPECT_EQ(Text->RunCount(), 1);
  // An insertion is cut to what the paragraph still holds, never inside a
  // surrogate pair; the selection is clamped to the text.
  Text->SetText(core::UString(TFrameMultiline::kMaxLength - 2, u'a'));
  Text->SetSelection(2, 0);
  EXPECT_EQ(Text->ReplaceSelection(removed, u"b\U0001F600\U0001F600"), 1);
  EXPECT_EQ(Text->GetText().size(), TFrameMultiline::kMaxLength - 1);
  EXPECT_EQ(Text->GetText()[1], u'b');
  Text->SetText(u"abcdef");
  Text->SetSelection(3, 4);
  EXPECT_EQ(Text->ReplaceSelection(removed, u""), 0);
  EXPECT_EQ(removed, u"cdef");
  EXPECT_EQ(Text->GetSelStart(), 3);
  EXPECT_EQ(Text->GetSelEnd(), 3);
}

// The runs drawn left to right spell what fribidi prints as the visual
// order of the same logical text.
TEST_F(MultilineText, MixedRunsArePaintedInTheVisualOrderOfFribidi) {
  if (!core::testing_tools::ToolAvailable("fribidi")) GTEST_SKIP() << "fribidi (libfribidi-bin) is not installed";
  const std::vector<std::string> sources = {
      "abc \u05d0\u05d1\u05d2 123 \u05d3\u05d4 def",
      "\u05d0\u05d1 12 \u05d2",
      "x 42 \u05d0\u05d1\u05d2\u05d3 7 y",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    std::string visual;
    ASSERT_TRUE(core::testing_tools::RunTool("fribidi --nopad --nobreak --ltr", source + "\n", visual));
    while (!visual.empty() && visual.back() == '\n') visual.pop_back();
    Text->SetText(core::UTF8ToUTF16(source));
    const auto canvas = Paint();
    std::vector<TPaintingCanvas::TTextDraw> drawn = canvas->Texts;
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const auto& A, const auto& B) { return A.Position.X < B.Position.X; });
    core::UString shown;
    int32_t x = 0;
    for (const auto& d : drawn) {
      EXPECT_EQ(d.Position.X, x) << core::UTF16ToUTF8(d.Text);  // each part right after the one before
      shown += d.Text;
      x += int32_t(d.Text.size()) * Advance;
    }
    EXPECT_EQ(core::UTF16ToUTF8(shown), visual);
  }
}

// Characters 3 .. 5 of a right-to-left run: their boxes, where hb-shape
// places their glyphs, are exactly what the selection covers.
TEST_F(MultilineText, PartOfARightToLeftRunHighlightsExactlyItsBoxes) {
  const std::string hebrew = "\u05d0\u05d1\u05d2\u05d3\u05d4\u05d5\u05d6";  // 7 letters, 2 bytes each
  // The visual slot of each logical character, from the clusters hb-shape
  // lists left to right (byte offsets into the UTF-8 text).
  std::vector<int32_t> slot(7, -1);
  if (core::testing_tools::ToolAvailable("hb-shape")) {
    std::string out;
    ASSERT_TRUE(core::testing_tools::RunTool(
        "hb-shape --no-glyph-names --no-positions --text-file=/dev/stdin "
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        hebrew, out));
    int32_t visual = 0;
    // "[gid=cluster|...]", clusters counting characters.
    for (size_t at = out.find('='); at != std::string::npos; at = out.find('=', at + 1)) {
      const int32_t cluster = std::stoi(out.substr(at + 1));
      ASSERT_TRUE(cluster >= 0 && cluster < 7) << out;
      slot[size_t(cluster)] = visual++;
    }
    ASSERT_EQ(visual, 7) << out;
  } else {
    for (int32_t k = 0; k < 7; ++k) slot[size_t(k)] = 6 - k;
  }
  Text->SetText(core::UTF8ToUTF16(hebrew));
  ASSERT_EQ(Text->RunCount(), 1);
  EXPECT_TRUE(Text->IsRunRightToLeft(0));
  for (int32_t k = 1; k <= 7; ++k) {
    const core::TRect r = Text->CharRect(k);
    EXPECT_EQ(r.Left, slot[size_t(k - 1)] * Advance) << k;
    EXPECT_EQ(r.Right, (slot[size_t(k - 1)] + 1) * Advance) << k;
  }
  Text->SetSelection(3, 3);
  const auto canvas = Paint();
  const std::vector<uint8_t> rgb = canvas->RgbBytes();
  const uint32_t back = Text->GetControlStyles()->SelTextBack & 0xFFFFFFu;
  int32_t left = kW, right = -1;
  for (int32_t x = 0; x < kW; ++x)
    for (int32_t y = 0; y < Text->GetLineHeight(); ++y)
      if (Pixel(rgb, x, y) == back) {
        left = std::min(left, x), right = std::max(right, x);
        break;
      }
  const int32_t lo = std::min({slot[2], slot[3], slot[4]}), hi = std::max({slot[2], slot[3], slot[4]});
  EXPECT_EQ(left, lo * Advance);
  EXPECT_EQ(right, (hi + 1) * Advance - 1);
  EXPECT_EQ(hi - lo, 2);  // three neighbouring boxes
}

// In centred (and right-aligned) text the glyphs lie where the hit test
// looks for them: every column with ink maps to a boundary of the
// character painted there, and every character's box has ink.
TEST_F(MultilineText, EachColumnOfAlignedTextHitsTheCharacterPaintedThere) {
  for (const uint8_t alignment : {TFrameMultiline::taCenter, TFrameMultiline::taRight}) {
    SCOPED_TRACE(int(alignment));
    Text->Alignment = alignment;
    Text->SetText(u"HHHHHH");
    const auto canvas = Paint();
    const std::vector<uint8_t> rgb = canvas->RgbBytes();
    const int32_t x0 = Text->LineOriginX(0);
    EXPECT_EQ(x0, alignment == TFrameMultiline::taCenter ? (kW - 6 * Advance) / 2 : kW - 6 * Advance);
    std::vector<int32_t> inkPerChar(6, 0);
    int32_t inkColumns = 0;
    for (int32_t x = 0; x < kW; ++x) {
      bool ink = false;
      for (int32_t y = 0; y < Text->GetLineHeight() && !ink; ++y) ink = Pixel(rgb, x, y) != 0xFFFFFFu;
      if (!ink) continue;
      ++inkColumns;
      int32_t c = -1;
      for (int32_t k = 1; k <= 6; ++k) {
        const core::TRect r = Text->CharRect(k);
        if (x >= r.Left && x < r.Right) c = k;
      }
      ASSERT_GE(c, 1) << "ink outside every character's box at " << x;
      ++inkPerChar[size_t(c - 1)];
      int32_t offset = -1;
      bool past = false;
      ASSERT_TRUE(Text->CharAtPoint(Text->ClientToDevice(x, 2), offset, past));
      EXPECT_TRUE(offset == c - 1 || offset == c) << "column " << x << " character " << c << " offset " << offset;
    }
    EXPECT_GT(inkColumns, 0);
    for (int32_t k = 0; k < 6; ++k) EXPECT_GT(inkPerChar[size_t(k)], 0) << k;
    Text->Alignment = TFrameMultiline::taLeft;
  }
}

TEST_F(MultilineText, RunAndLineQueries) {
  Text->SetText(core::UTF8ToUTF16("ab \u05d0\u05d1 12"));  // runs: ab, space, alef bet, space, 12
  ASSERT_EQ(Text->RunCount(), 5);
  int32_t run = -1, line = -1;
  const struct {
    int32_t Index, Run;
  } runs[] = {{1, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 2}, {8, 4}, {9, 4}, {100, 4}};
  for (const auto& c : runs) {
    ASSERT_TRUE(Text->RunOfPos(c.Index, run)) << c.Index;
    EXPECT_EQ(run, c.Run) << c.Index;
  }
  EXPECT_FALSE(Text->RunOfPos(0, run));
  EXPECT_TRUE(Text->IsRunRightToLeft(2));
  EXPECT_FALSE(Text->IsRunRightToLeft(0));
  EXPECT_FALSE(Text->IsRunRightToLeft(4));  // digits are not
  EXPECT_FALSE(Text->IsRunRightToLeft(5));
  EXPECT_EQ(Text->Run(1).Class, text::ckSeparator);
  EXPECT_TRUE(Text->NextRun(1, run));
  EXPECT_EQ(run, 1);
  EXPECT_FALSE(Text->NextRun(8, run));
  EXPECT_TRUE(Text->PrevRun(3, run));  // its run's first character: the run before
  EXPECT_EQ(run, 0);
  EXPECT_TRUE(Text->PrevRun(5, run));
  EXPECT_EQ(run, 2);
  EXPECT_FALSE(Text->PrevRun(1, run));
  Text->SetWordWrap(true);
  Text->SetSize(4 * Advance, kH);
  ASSERT_EQ(Text->LineCount(), 3);
  EXPECT_TRUE(Text->LineOfOffset(0, line));
  EXPECT_EQ(line, 0);
  EXPECT_TRUE(Text->LineOfOffset(3, line));
  EXPECT_EQ(line, 1);
  EXPECT_TRUE(Text->LineOfOffset(Text->GetTextLength(), line));
  EXPECT_EQ(line, 3);
  EXPECT_FALSE(Text->LineOfOffset(-1, line));
  EXPECT_FALSE(Text->LineOfOffset(Text->GetTextLength() + 1, line));
  EXPECT_EQ(Text->FitCount(1, 4 * Advance), 3);
  EXPECT_EQ(Text->FitCount(1, 100 * Advance), Text->GetTextLength());
  EXPECT_EQ(Text->FitCount(Text->GetTextLength() + 1, 100), 0);
  // A point right of a wrapped line's end lands after its last character.
  int32_t offset = -1;
  bool past = false;
  ASSERT_TRUE(Text->CharAtPoint(Text->ClientToDevice(4 * Advance - 1, 1), offset, past));
  EXPECT_EQ(offset, 3);
  EXPECT_TRUE(past);
  ASSERT_TRUE(Text->CharAtPoint(Text->ClientToDevice(kW, kH), offset, past));  // below the text: the last line
  EXPECT_EQ(offset, Text->GetTextLength());
  EXPECT_FALSE(past);
}

// A word far wider than the control is cut line after line by a search
// over prefix widths: the units measured grow with the text, not with its
// square (one length at a time measures every line hundreds of times).
TEST_F(MultilineText, AHugeWordIsCutByBisection) {
  Text->SetWordWrap(true);
  Text->SetSize(300, kH);
  const int64_t before = Device->UnitsMeasured;
  const int32_t n = 16384;
  Text->SetText(core::UString(size_t(n), u'w'));
  const int64_t measured = Device->UnitsMeasured - before;
  const int32_t perLine = 300 / Advance;
  ASSERT_EQ(Text->LineCount(), (n + perLine - 1) / perLine);
  for (int32_t i = 0; i + 1 < Text->LineCount(); ++i) {
    EXPECT_EQ(int32_t(Text->LineText(i).size()), perLine) << i;
    EXPECT_EQ(Text->Line(i).Width, 300) << i;
  }
  EXPECT_LT(measured, int64_t(n) * 32) << "units measured for " << n;
  // A paint draws the lines in view only, each one part.
  const auto canvas = Paint();
  const int32_t inView = (kH + Text->GetLineHeight() - 1) / Text->GetLineHeight();
  EXPECT_EQ(int32_t(canvas->Texts.size()), inView);
  for (const auto& drawn : canvas->Texts) EXPECT_EQ(int32_t(drawn.Text.size()), perLine);
}

// The pens hb-shape gives Text (BMP only: its clusters count code points)
// shaped left to right in the face file at an em of Pixels, one per unit and
// one after the last glyph; a unit that starts no glyph has the pen before it.
std::vector<int32_t> HbPens(const std::string& FontFile, int32_t Pixels, const core::UString& Text) {
  std::string out;
  const std::string command = "hb-shape --font-funcs=ot --cluster-level=1 --direction=ltr --no-glyph-names "
                              "--font-size=" + std::to_string(Pixels) + " --text-file=/dev/stdin '" + FontFile + "'";
  if (!core::testing_tools::RunTool(command, core::UTF16ToUTF8(Text), out))
    return {};
  std::vector<int32_t> pens(Text.size() + 1, -1);
  int32_t pen = 0;
  // "[gid=cluster@dx,dy+advance|...]": the offsets only when not zero.
  for (size_t at = out.find('='); at != std::string::npos; at = out.find('=', at + 1)) {
    const size_t cluster = std::stoul(out.substr(at + 1));
    const size_t plus = out.find('+', at);
    if (cluster >= Text.size() || plus == std::string::npos) return {};
    if (pens[cluster] < 0) pens[cluster] = pen;
    pen += std::stoi(out.substr(plus + 1));
  }
  pens.back() = pen;
  for (size_t k = 0; k < Text.size(); ++k)
    if (pens[k] < 0) pens[k] = k > 0 ? pens[k - 1] : 0;
  return pens;
}

// Long runs (kerned pairs, marks, right-to-left letters, plain letters) in a
// proportional font, cut at several widths: each run is as wide as its
// element measures it, and every line holds the longest piece whose width
// (hb-shape's pens across it, widened by its end characters' overhangs)
// fits, with exactly that piece width; a piece measured on its own differs from
// it by no more than the kerning across its cuts.
TEST_F(MultilineText, ALongRunIsCutAtThePensHbShapeGivesIt) {
  if (!core::testing_tools::ToolAvailable("hb-shape")) GTEST_SKIP() << "hb-shape (libharfbuzz-bin) is not installed";
  std::string file;
  ASSERT_TRUE(core::testing_tools::RunTool("fc-match -f '%{file}' 'DejaVu Sans'", "", file));
  text::TFontParams font = Font;
  font.Name = u"DejaVu Sans";
  Text->SetFont(font);  // 12 points: an em of 16 pixels
  const auto repeat = [](const core::UString& Piece, int N) {
    core::UString s;
    for (int i = 0; i < N; ++i) s += Piece;
    return s;
  };
  // Slack: how far a piece measured on its own may be from its width in the
  // run (-1: not compared; a piece that starts with a mark is shaped with a
  // placeholder base on its own).
  struct TCase {
    const char* What;
    core::UString Source;
    int32_t Slack;
  };
  const std::vector<TCase> cases = {
      {"kerned pairs", repeat(u"AVATaWAYToLTVAyo", 12), 4},
      {"marks", repeat(u"e\u0301a\u0308o\u0323", 30), -1},
      {"right to left", repeat(u"\u05d0\u05d1\u05d2\u05d3\u05d4\u05d5\u05d6\u05d7\u05d8\u05d9", 20), 0},
      {"plain", repeat(u"abcdefghijklmnopqrstuvwxyz", 8), 0},
  };
  Text->SetWordWrap(true);
  text::TScreenDC dc;
  text::TSelectedFont selected(dc, font);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const core::UString& source = c.Source;
    Text->SetText(source);
    ASSERT_EQ(Text->RunCount(), 1);
    const int32_t n = int32_t(source.size());
    ASSERT_GT(n, text::kMaxCachedWidthUnits);
    const bool rtl = Text->IsRunRightToLeft(0);
    EXPECT_EQ(rtl, source[0] >= 0x0590);
    // The element's units: a right-to-left run's in display order.
    const core::UString shown = rtl ? core::UString(source.rbegin(), source.rend()) : source;
    const std::vector<int32_t> pens = HbPens(file, 16, shown);
    ASSERT_EQ(pens.size(), shown.size() + 1);
    const auto over = [&](int32_t V) { return std::max(0, -V); };
    // The width of logical characters [A, B).
    const auto width = [&](int32_t A, int32_t B) {
      const int32_t s = rtl ? n - B : A, e = rtl ? n - A : B;
      return pens[size_t(e)] - pens[size_t(s)] + over(text::GetCharABC(dc, shown[size_t(s)]).abcA) +
             over(text::GetCharABC(dc, shown[size_t(e - 1)]).abcC);
    };
    const auto measured = [&](int32_t A, int32_t B) {
      const int32_t s = rtl ? n - B : A;
      return core::New<text::TImageTextElement>(shown, s + 1, B - A, font, text::tdNone)->GetTextWidth();
    };
    EXPECT_EQ(Text->Run(0).Width, width(0, n));
    EXPECT_EQ(Text->Run(0).Width, measured(0, n));
    for (const int32_t w : {97, 150, 233}) {
      SCOPED_TRACE(w);
      Text->SetSize(w, kH);
      int32_t a = 0, line = 0;
      for (; a < n; ++line) {
        int32_t b = a;
        while (b < n && width(a, b + 1) <= w) ++b;
        ASSERT_GT(b, a);
        ASSERT_LT(line, Text->LineCount());
        EXPECT_EQ(Text->Line(line).Start, a + 1) << line;
        // A line that ends inside the word is as wide as the control.
        EXPECT_EQ(Text->Line(line).Width, b < n ? w : width(a, b)) << line;
        ASSERT_EQ(Text->Line(line).PieceWidths.size(), 1u) << line;
        EXPECT_EQ(Text->Line(line).PieceWidths[0], width(a, b)) << line;
        if (c.Slack >= 0) {
          EXPECT_LE(std::abs(measured(a, b) - width(a, b)), c.Slack) << line;
        }
        a = b;
      }
      EXPECT_EQ(Text->LineCount(), line);
    }
  }
}

// Outside text of every kind: far longer than a paragraph holds, with NULs,
// lone surrogates, embeddings nested past their limit, long runs of one
// class and runs of one character; laid out and painted in bounded time,
// never beyond the paragraph's length.
TEST_F(MultilineText, HostileTextIsLaidOutInBoundedTime) {
  Text->SetWordWrap(true);
  Text->SetSize(300, kH);
  const std::vector<std::pair<const char*, core::UString>> pieces = {
      {"nul", core::UString(1, u'\0')},
      {"lone high surrogate", core::UString(1, char16_t(0xD800))},
      {"lone low surrogate", core::UString(1, char16_t(0xDC00))},
      {"embeddings", core::UString(100, char16_t(0x202B))},
      {"a pair", u"\U0001F600"},
      {"alternating", u"a \u05d0 1 "},
      {"a long word", core::UString(3000, u'x')},
  };
  for (const auto& [what, piece] : pieces) {
    SCOPED_TRACE(what);
    core::UString paste;
    while (paste.size() < (16u << 20) / 2) paste += piece;  // 16 MB of UTF-16
    const auto start = std::chrono::steady_clock::now();
    Text->SetSelection(1, Text->GetTextLength());
    core::UString removed;
    const int32_t inserted = Text->ReplaceSelection(removed, paste);
    Text->SetSelection(1, 10);
    const auto canvas = Paint();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(size_t(Text->GetTextLength()), TFrameMultiline::kMaxLength);
    EXPECT_EQ(inserted, Text->GetTextLength());
    EXPECT_GE(size_t(Text->GetTextLength()), TFrameMultiline::kMaxLength - 1);
    EXPECT_GT(Text->LineCount(), 0);
    EXPECT_LT(seconds, 30.0);
    // The lines cover the text once, in order.
    int32_t expected = 1;
    for (int32_t i = 0; i < Text->LineCount(); ++i) {
      ASSERT_EQ(Text->Line(i).Start, expected) << i;
      expected += int32_t(Text->LineText(i).size());
    }
    EXPECT_EQ(expected, Text->GetTextLength() + 1);
    for (int32_t i = 0; i < Text->RunCount(); ++i) ASSERT_LE(Text->Run(i).Length, TFrameMultiline::kMaxRunLength);
  }
}

TEST_F(MultilineText, TheControlNeverClaimsAPoint) {
  Text->SetText(u"abc");
  EXPECT_FALSE(Text->ContainsPoint(1, 1));
  text::TFontParams font;
  Text->GetFont(font);
  EXPECT_EQ(font.Name, u"DejaVu Sans Mono");
}

}  // namespace
}  // namespace controls
