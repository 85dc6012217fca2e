#include "platform/fonts/fonts.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

std::string RunCommand(const std::string& Command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(Command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

TLogFont MakeLogFont(const char16_t* Name, int32_t Height) {
  TLogFont lf;
  lf.lfHeight = Height;
  for (int i = 0; Name[i] && i < 31; ++i) lf.lfFaceName[i] = Name[i];
  return lf;
}

struct TDCFont {
  HDC DC = GetScreenDC();
  HFONT Font;
  explicit TDCFont(const char16_t* Name, int32_t Height = -16)
      : Font(CreateFontIndirectW(MakeLogFont(Name, Height))) {
    SelectFont(DC, Font);
  }
  ~TDCFont() {
    SelectFont(DC, nullptr);
    DeleteFont(Font);
    ReleaseDC(DC);
  }
};

std::string FileOf(const char* Family) {
  return RunCommand(std::string("fc-match -f '%{file}' '") + Family + "'");
}

// The advances hb-shape reports for Text at an em size of Size pixels.
std::vector<int32_t> HbShapeAdvances(const std::string& File, const std::string& Text, int32_t Size) {
  std::string out = RunCommand("hb-shape --font-size=" + std::to_string(Size) +
                               " --no-glyph-names --no-clusters '" + File + "' '" + Text + "'");
  // hb-shape prints [g+adv|g+adv...] when positions are left out only the advance remains
  std::vector<int32_t> advances;
  for (size_t p = out.find('+'); p != std::string::npos; p = out.find('+', p + 1))
    advances.push_back(std::stoi(out.substr(p + 1)));
  return advances;
}

TEST(Fonts, ArialIsLiberationSans) {
  TDCFont f(u"Arial");
  ASSERT_NE(f.Font, nullptr);
  EXPECT_TRUE(FontFaceInstalled(f.Font));
  TDCFont g(u"\tArial ");
  EXPECT_TRUE(FontFaceInstalled(g.Font));
  TDCFont missing(u"No Such Family Here");
  ASSERT_NE(missing.Font, nullptr);  // the mapper always answers a face
  EXPECT_FALSE(FontFaceInstalled(missing.Font));
}

TEST(Fonts, AdvancesEqualHbShape) {
  const std::string file = FileOf("Liberation Sans");
  for (int32_t size : {12, 16, 33}) {
    TDCFont f(u"Arial", -size);
    const char16_t text[] = u"Hello, AVAWorld";
    std::vector<int32_t> dx(64);
    std::vector<uint16_t> glyphs(64);
    std::vector<uint32_t> order(15);
    TGcpResults r;
    r.lpDx = dx.data();
    r.lpGlyphs = glyphs.data();
    r.lpOrder = order.data();
    r.nGlyphs = 64;
    ASSERT_NE(GetCharacterPlacementW(f.DC, text, 15, 0, r, kGcpReorder | kGcpGlyphShape), 0u);
    dx.resize(r.nGlyphs);
    EXPECT_EQ(dx, HbShapeAdvances(file, "Hello, AVAWorld", size)) << size;
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(GetTextExtentPoint32W(f.DC, text, 15, cx, cy));
    int32_t sum = 0;
    for (int32_t d : dx) sum += d;
    EXPECT_EQ(cx, sum);
  }
}

TEST(Fonts, CoverageEqualsFcQuery) {
  for (const char* family : {"Liberation Sans", "DejaVu Sans", "WenQuanYi Micro Hei"}) {
    const std::string file = FileOf(family);
    std::u16string name(family, family + std::char_traits<char>::length(family));
    TDCFont f(name.c_str());
    std::vector<TWCRange> ranges;
    ASSERT_GT(GetFontUnicodeRanges(f.DC, ranges), 0u) << family;
    // fc-query prints ranges as "lo-hi" or "lo" in hex, separated by spaces.
    std::string expected = RunCommand("fc-query --index 0 --format '%{charset}' '" + file + "'");
    std::string ours;
    for (size_t i = 0; i < ranges.size(); ++i) {
      uint32_t lo = ranges[i].wcLow, hi = lo + ranges[i].cGlyphs - 1;
      while (i + 1 < ranges.size() && ranges[i + 1].wcLow == hi + 1) hi += ranges[++i].cGlyphs;
      char text[32];
      if (lo == hi)
        std::snprintf(text, sizeof text, "%x", lo);
      else
        std::snprintf(text, sizeof text, "%x-%x", lo, hi);
      ours += (ours.empty() ? "" : " ") + std::string(text);
    }
    EXPECT_EQ(ours, expected) << family;
  }
}

TEST(Fonts, MetricsFollowTheWindowsTable) {
  TDCFont f(u"Arial", -100);
  TTextMetric tm;
  ASSERT_TRUE(GetTextMetricsW(f.DC, tm));
  // Liberation Sans: usWinAscent 1854, usWinDescent 434, 2048 units per em.
  EXPECT_EQ(tm.tmAscent, 91);
  EXPECT_EQ(tm.tmDescent, 21);
  EXPECT_EQ(tm.tmHeight, 112);
  EXPECT_TRUE(tm.tmPitchAndFamily & kTmpfFixedPitchClear);
  TDCFont mono(u"Courier New", -100);
  ASSERT_TRUE(GetTextMetricsW(mono.DC, tm));
  EXPECT_FALSE(tm.tmPitchAndFamily & kTmpfFixedPitchClear);
}

TEST(Fonts, ExtremeHeightsAreClampedEmSizes) {
  // Liberation Sans at its largest em (16384 pixels): 1854 and 434 of 2048 units.
  struct TCase {
    int32_t Height;
    int32_t Ascent, Descent;
  } cases[] = {
      {INT32_MIN, 14832, 3472},
      {INT32_MIN + 1, 14832, 3472},
      {-16385, 14832, 3472},
      {INT32_MAX, 14832, 3472},
      {-1, 1, 0},
  };
  for (const TCase& c : cases) {
    TDCFont f(u"Arial", c.Height);
    ASSERT_NE(f.Font, nullptr) << c.Height;
    TTextMetric tm;
    ASSERT_TRUE(GetTextMetricsW(f.DC, tm));
    EXPECT_EQ(tm.tmAscent, c.Ascent) << c.Height;
    EXPECT_EQ(tm.tmDescent, c.Descent) << c.Height;
  }
}

TEST(Fonts, HugeGlyphsDrawOnlyWhatTheTargetShows) {
  // Under the address sanitizer no allocation may pass 32 MiB here: a glyph
  // of a 16384-pixel em drawn as one image would need some 180 MiB.
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string saved = old ? old : "";
  setenv("ASAN_OPTIONS", (saved + ":allocator_may_return_null=1:max_allocation_size_mb=32").c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TDCFont f(u"Arial", -16384);
        std::vector<uint8_t> pixels(16 * 16 * 4, 255);
        SetDrawTarget(f.DC, pixels.data(), 16, 16, 16 * 4);
        SetTextColor(f.DC, 0x00102030);
        // The target lies inside the stem of the H (x from 0.08 to 0.2 em,
        // y up to 0.73 em above the baseline).
        ExtTextOutW(f.DC, -1500, -5000, u"H", 1);
        bool all = true;
        for (size_t i = 0; i < pixels.size(); i += 4)
          all =
              all && pixels[i] == 0x10 && pixels[i + 1] == 0x20 && pixels[i + 2] == 0x30;  // blue, green, red
        std::_Exit(all ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  setenv("ASAN_OPTIONS", saved.c_str(), 1);
}

// UTF-8 of text of the Basic Multilingual Plane.
std::string Utf8Of(const std::u16string& Text) {
  std::string out;
  for (char16_t c : Text) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(Fonts, ReorderedPlacementKeepsNumbersInOrderAsFribidi) {
  // Numbers, their separators and terminators, neutrals between scripts,
  // marks and Arabic text, in left-to-right and (an embedding mark in front)
  // right-to-left lines.
  const std::u16string strings[] = {
      u"abc \u05D0\u05D1\u05D2 123 \u05D3\u05D4 def",
      u"\u05D0\u05D1\u05D2 123 \u05D3\u05D4",
      u"\u05E9\u05DC\u05D5\u05DD 1,234.56 \u05E2\u05D5\u05DC\u05DD",
      u"\u05D0\u05D1\u05D2 10% \u05D3\u05D4",
      u"\u05D0\u05D1\u05D2 $5 \u05D3\u05D4",
      u"\u05D0\u05D1\u05D2 1-2 \u05D3\u05D4 3+4",
      u"\u05D0\u05D1\u05D2 1--2 \u05D3\u05D4",
      u"123 \u05D0\u05D1\u05D2",
      u"abc 123 def",
      u"\u05D0\u05D1\u05D2 (abc) \u05D3\u05D4",
      u"abc, \u05D0\u05D1\u05D2, \u05D3\u05D4.",
      // (marks on Latin letters only: the tool shows marks on right-to-left
      // letters after their base, a choice of its own)
      u"e\u0301 \u05D0\u05D1 x\u0301y 1\u0301",
      u"\u05E9\u05DC\u05D5\u05DD \u2605 \u05E2\u05D5\u05DC\u05DD",
      u"\u0645\u0631\u062D\u0628\u0627 123 \u0639\u0627\u0644\u0645",
      u"\u0645\u0631\u062D\u0628\u0627 \u0661\u0662\u0663 abc",
      u"\u0627\u0644\u0633\u0639\u0631 12.5% \u0641\u0642\u0637",
      u"\u05D0 1/2 \u05D1 12:30",
      u"abc   ",
      u"\u05D0\u05D1   ",
  };
  char path[] = "/tmp/xyl_placement_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string lines;
  for (const std::u16string& s : strings) lines += Utf8Of(s) + "\n";
  ASSERT_EQ(write(fd, lines.data(), lines.size()), ssize_t(lines.size()));
  close(fd);
  TDCFont f(u"Arial");
  for (const bool rtl : {false, true}) {
    const std::string out = RunCommand(std::string("fribidi --nopad --nobreak --novisual --ltov ") +
                                       (rtl ? "--rtl " : "--ltr ") + path);
    std::istringstream tool(out);
    for (const std::u16string& s : strings) {
      std::string line;
      ASSERT_TRUE(std::getline(tool, line)) << "is fribidi installed (scripts/install-deps.sh)?";
      std::vector<uint32_t> expected;
      std::istringstream fields(line);
      for (uint32_t v; fields >> v;) expected.push_back(v);
      const std::u16string text = rtl ? u"\u202B" + s : s;
      std::vector<uint32_t> order(text.size() + 1, 0);
      TGcpResults r;
      r.lpOrder = order.data();
      ASSERT_NE(GetCharacterPlacementW(f.DC, text.data(), int32_t(text.size()), 0, r, kGcpReorder), 0u);
      order.resize(text.size());
      if (rtl) {
        // Without the mark in front: the others keep their relative places.
        const uint32_t mark = order[0];
        order.erase(order.begin());
        for (uint32_t& v : order)
          if (v > mark) --v;
      }
      EXPECT_EQ(order, expected) << (rtl ? "right to left: " : "left to right: ") << Utf8Of(s);
    }
  }
  std::remove(path);
}

TEST(Fonts, MissingGlyphsAreMarked) {
  TDCFont f(u"Arial");
  const char16_t text[] = u"A\u4E2D";
  uint16_t glyphs[2];
  ASSERT_EQ(GetGlyphIndicesW(f.DC, text, 2, glyphs, kGgiMarkNonexistingGlyphs), 2u);
  EXPECT_NE(glyphs[0], kMissingGlyphMark);
  EXPECT_EQ(glyphs[1], kMissingGlyphMark);
  ASSERT_EQ(GetGlyphIndicesW(f.DC, text, 2, glyphs, 0), 2u);
  EXPECT_EQ(glyphs[1], 0);
}

TEST(Fonts, NilHandlesFail) {
  TTextMetric tm;
  EXPECT_FALSE(GetTextMetricsW(nullptr, tm));
  HDC dc = GetScreenDC();
  EXPECT_FALSE(GetTextMetricsW(dc, tm));
  TGcpResults r;
  EXPECT_EQ(GetCharacterPlacementW(dc, u"a", 1, 0, r, 0), 0u);
  ReleaseDC(dc);
  EXPECT_FALSE(IsDirectWriteUsable());
}

// Faces are shared by the handles of every thread: shaping (HarfBuzz), ABC
// widths (kept per sized font) and drawing (FreeType) run at once on faces
// that are loaded for the first time here, and every thread gets what one
// thread alone gets.
TEST(FontThreads, SharedFacesShapeAndDrawAtOnce) {
  const char16_t* families[] = {u"DejaVu Serif", u"Liberation Serif", u"Noto Sans Thai", u"DejaVu Sans Mono"};
  const char16_t text[] = u"ffi AVA \u0E01\u0E33\u0E48 0123";
  const int32_t count = int32_t(std::char_traits<char16_t>::length(text));
  struct TResult {
    int32_t Cx = 0;
    std::vector<int32_t> Dx;
    std::vector<int32_t> Abc;  // A, B, C of each glyph placed
    std::vector<uint8_t> Pixels;
  };
  auto run = [&](const char16_t* Family, TResult& Result) {
    TDCFont f(Family, -20);
    int32_t cy = 0;
    Result.Dx.assign(64, 0);
    Result.Pixels.assign(200 * 30 * 4, 255);
    for (int pass = 0; pass < 10; ++pass) {
      GetTextExtentPoint32W(f.DC, text, count, Result.Cx, cy);
      TGcpResults r;
      std::vector<uint16_t> glyphs(64);
      r.lpDx = Result.Dx.data();
      r.lpGlyphs = glyphs.data();
      r.nGlyphs = uint32_t(Result.Dx.size());
      GetCharacterPlacementW(f.DC, text, count, 0, r, kGcpReorder | kGcpGlyphShape);
      std::vector<TABC> abc(r.nGlyphs + 1);
      GetCharABCWidthsI(f.DC, 0, r.nGlyphs, glyphs.data(), abc.data());
      GetCharABCWidthsW(f.DC, u'A', u'A', &abc[r.nGlyphs]);
      Result.Abc.clear();
      for (const TABC& w : abc) Result.Abc.insert(Result.Abc.end(), {w.abcA, int32_t(w.abcB), w.abcC});
      SetDrawTarget(f.DC, Result.Pixels.data(), 200, 30, 200 * 4);
      ExtTextOutW(f.DC, 0, 0, text, count);
    }
  };
  constexpr int kThreads = 8;
  std::vector<TResult> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(run, families[t % 4], std::ref(results[size_t(t)]));
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    TResult alone;
    run(families[t % 4], alone);
    EXPECT_EQ(results[size_t(t)].Cx, alone.Cx) << t;
    EXPECT_EQ(results[size_t(t)].Dx, alone.Dx) << t;
    EXPECT_EQ(results[size_t(t)].Abc, alone.Abc) << t;
    EXPECT_TRUE(results[size_t(t)].Pixels == alone.Pixels) << t;
  }
}

struct TFamilyRecord {
  std::u16string Name;
  uint32_t Type;
  uint8_t Pitch;
};

int32_t CollectFamily(const TLogFont& LogFont, const TTextMetric& Metric, uint32_t FontType, void* Data) {
  size_t n = 0;
  while (n < 32 && LogFont.lfFaceName[n]) ++n;
  EXPECT_LT(n, 32u);  // always terminated
  EXPECT_EQ((Metric.tmPitchAndFamily & kTmpfFixedPitchClear) != 0,
            (LogFont.lfPitchAndFamily & kFixedPitch) == 0);
  static_cast<std::vector<TFamilyRecord>*>(Data)->push_back(
      {std::u16string(LogFont.lfFaceName, n), FontType, LogFont.lfPitchAndFamily});
  return 1;
}

// Through the C library's converter, not ours.
std::u16string Utf8To16(const std::string& S) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  if (cd == iconv_t(-1)) return {};
  std::string in = S;
  std::u16string out(S.size() + 1, u'\0');
  char* source = in.data();
  char* target = reinterpret_cast<char*>(out.data());
  size_t left = in.size(), room = out.size() * 2;
  iconv(cd, &source, &left, &target, &room);
  iconv_close(cd);
  out.resize((out.size() * 2 - room) / 2);
  return out;
}

// The families are the distinct first names that fc-list prints, each once.
TEST(Fonts, FamiliesAreTheFirstNamesOfFcList) {
  std::vector<TFamilyRecord> families;
  EXPECT_EQ(EnumFontFamiliesW(nullptr, &CollectFamily, &families), 1);
  std::set<std::u16string> expected;
  std::istringstream lines(RunCommand("fc-list : family"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::u16string first = Utf8To16(line.substr(0, line.find(',')));
    expected.insert(first.substr(0, 31));
  }
  ASSERT_FALSE(expected.empty()) << "fc-list lists no font";
  std::set<std::u16string> names;
  for (const TFamilyRecord& f : families) EXPECT_TRUE(names.insert(f.Name).second) << "listed twice";
  EXPECT_EQ(names, expected);
  // What the families are.
  auto find = [&](const std::u16string& Name) -> const TFamilyRecord* {
    for (const TFamilyRecord& f : families)
      if (f.Name == Name) return &f;
    return nullptr;
  };
  const TFamilyRecord* mono = find(u"DejaVu Sans Mono");
  const TFamilyRecord* sans = find(u"DejaVu Sans");
  ASSERT_TRUE(mono && sans);
  EXPECT_EQ(mono->Pitch, kFixedPitch);
  EXPECT_EQ(mono->Type, kTrueTypeFontType);
  EXPECT_EQ(sans->Pitch, kVariablePitch);
  EXPECT_EQ(sans->Type, kTrueTypeFontType);
}

int32_t StopAfterTwo(const TLogFont&, const TTextMetric&, uint32_t, void* Data) {
  return ++*static_cast<int*>(Data) < 2 ? 1 : 0;
}

TEST(Fonts, FamilyEnumerationStopsWhenAsked) {
  int calls = 0;
  EXPECT_EQ(EnumFontFamiliesW(nullptr, &StopAfterTwo, &calls), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(EnumFontFamiliesW(nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace platform
