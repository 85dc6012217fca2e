#include "platform/fonts/fonts.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tool_locale.h"

namespace platform {
namespace {

// A reference tool's output; the tool runs in the tools' locale (it is given UTF-8 text).
std::string RunCommand(const std::string& Command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(::test_support::InToolLocale(Command).c_str(), "r"), pclose);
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

// A long run at the largest em passes the 32-bit range of pixels: its width
// is held at kMaxTextExtent (more than any picture or line), so the callers'
// sums with overhangs and pens stay in range.
TEST(Fonts, TheExtentOfAHugeRunIsHeldInRange) {
  TDCFont f(u"Arial", -kMaxEmPixels);
  int32_t one = 0, cy = 0;
  ASSERT_TRUE(GetTextExtentPoint32W(f.DC, u"W", 1, one, cy));
  ASSERT_GT(one, 10000);
  for (int32_t count : {1000, 150000, 1000000}) {
    const std::u16string text(size_t(count), u'W');
    int32_t cx = 0;
    ASSERT_TRUE(GetTextExtentPoint32W(f.DC, text.data(), count, cx, cy));
    EXPECT_EQ(cx, int32_t(std::min<int64_t>(int64_t(one) * count, kMaxTextExtent))) << count;
  }
}

// The first glyph of every code unit of Text in Family, as the placement
// answers it.
std::vector<uint32_t> FirstGlyphs(const char16_t* Family, const std::u16string& Text) {
  TDCFont f(Family);
  std::vector<uint32_t> order(Text.size(), 0);
  std::vector<uint16_t> glyphs(Text.size() * 4 + 8, 0);
  TGcpResults r;
  r.lpOrder = order.data();
  r.lpGlyphs = glyphs.data();
  r.nGlyphs = uint32_t(glyphs.size());
  EXPECT_NE(GetCharacterPlacementW(f.DC, Text.data(), int32_t(Text.size()), 0, r, kGcpGlyphShape), 0u);
  return order;
}

TEST(Fonts, MarksKeepGlyphsOfTheirOwnAfterAHugeRun) {
  // Marks with no precomposed form: each keeps a glyph of its own (hb-shape's
  // clusters at --cluster-level=1), also once a run too long to keep has had
  // the thread's shaping buffer made anew.
  const std::string file = FileOf("DejaVu Sans");
  const std::u16string text = u"x\u0301\u0302q\u0323\u0307";
  const std::string out = RunCommand("hb-shape --cluster-level=1 --no-glyph-names --no-positions '" + file +
                                     "' 'x\u0301\u0302q\u0323\u0307'");
  std::vector<uint32_t> expected;
  for (size_t p = out.find('='); p != std::string::npos; p = out.find('=', p + 1))
    expected.push_back(uint32_t(std::stoul(out.substr(p + 1))));
  ASSERT_EQ(expected, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5})) << out;
  EXPECT_EQ(FirstGlyphs(u"DejaVu Sans", text), expected);
  {
    TDCFont f(u"DejaVu Sans");
    const std::u16string huge(200000, u'W');
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(GetTextExtentPoint32W(f.DC, huge.data(), int32_t(huge.size()), cx, cy));
  }
  EXPECT_EQ(FirstGlyphs(u"DejaVu Sans", text), expected);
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

TEST(Fonts, ReorderedPlacementFollowsTheCallersLevels) {
  // Runs of one level are shaped in its direction and put in visual order by
  // the levels (the text layer resolves them); without levels, or without
  // kGcpReorder, the line keeps its logical order.
  const std::u16string text = u"ab\u05D0\u05D1\u05D2 12";
  const uint8_t levels[] = {0, 0, 1, 1, 1, 1, 2, 2};
  TDCFont f(u"Arial");
  struct TCase {
    const uint8_t* Levels;
    uint32_t Flags;
    std::vector<uint32_t> Order;
  } cases[] = {
      {levels, kGcpReorder, {0, 1, 7, 6, 5, 4, 2, 3}},
      {levels, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
      {nullptr, kGcpReorder, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const TCase& c : cases) {
    std::vector<uint32_t> order(text.size(), 0);
    std::vector<uint8_t> classes(32, 0);
    std::vector<uint16_t> glyphs(32, 0);
    TGcpResults r;
    r.lpLevels = c.Levels;
    r.lpOrder = order.data();
    r.lpClass = classes.data();
    r.lpGlyphs = glyphs.data();
    r.nGlyphs = 32;
    ASSERT_NE(GetCharacterPlacementW(f.DC, text.data(), int32_t(text.size()), 0, r, c.Flags | kGcpGlyphShape),
              0u);
    EXPECT_EQ(order, c.Order) << c.Flags << (c.Levels ? " with levels" : "");
    // The class of each glyph is its run's direction.
    const bool rtl = c.Levels && (c.Flags & kGcpReorder);
    EXPECT_EQ(classes[order[2]], rtl ? kGcpClassRtl : kGcpClassLatin);
    EXPECT_EQ(classes[order[0]], kGcpClassLatin);
  }
}

TEST(Fonts, BidiClassesOfTheUnicodeData) {
  struct TCase {
    uint32_t C;
    TBidiCharClass Class;
  } cases[] = {
      {u'a', kBidiL},      {0x05D0, kBidiR},   {0x0627, kBidiAL},  {u'7', kBidiEN},    {0x0663, kBidiAN},
      {u'-', kBidiES},     {u'+', kBidiES},    {u'$', kBidiET},    {u'%', kBidiET},    {0x20AC, kBidiET},
      {u',', kBidiCS},     {u'.', kBidiCS},    {u' ', kBidiWS},    {u'\t', kBidiS},    {u'\n', kBidiB},
      {0x2029, kBidiB},    {0x200D, kBidiBN},  {0x0301, kBidiNSM}, {0x4E2D, kBidiL},   {0x202B, kBidiRLE},
      {0x202C, kBidiPDF},  {0x202D, kBidiLRO}, {0x202E, kBidiRLO}, {0x202A, kBidiLRE}, {u'!', kBidiON},
      {0x1F600, kBidiON},  {0x10900, kBidiR},  {0x03B1, kBidiL},
  };
  for (const TCase& c : cases) EXPECT_EQ(GetBidiCharClass(c.C), c.Class) << std::hex << c.C;
}

// Every code point against the database's own file (Debian's unicode-data,
// scripts/install-deps.sh), its defaults for unassigned code points included:
// Arabic and Hebrew punctuation, the tatweel, the minus sign, full-width forms.
TEST(Fonts, BidiClassesEqualTheDatabase) {
  std::ifstream file("/usr/share/unicode/extracted/DerivedBidiClass.txt");
  ASSERT_TRUE(file) << "is unicode-data installed (scripts/install-deps.sh)?";
  const std::map<std::string, TBidiCharClass> names = {
      {"ON", kBidiON},   {"L", kBidiL},     {"R", kBidiR},     {"AN", kBidiAN},   {"EN", kBidiEN},
      {"AL", kBidiAL},   {"NSM", kBidiNSM}, {"CS", kBidiCS},   {"ES", kBidiES},   {"ET", kBidiET},
      {"BN", kBidiBN},   {"S", kBidiS},     {"WS", kBidiWS},   {"B", kBidiB},     {"RLO", kBidiRLO},
      {"RLE", kBidiRLE}, {"LRO", kBidiLRO}, {"LRE", kBidiLRE}, {"PDF", kBidiPDF}, {"LRI", kBidiON},
      {"RLI", kBidiON},  {"FSI", kBidiON},  {"PDI", kBidiON},  {"Left_To_Right", kBidiL},
      {"Right_To_Left", kBidiR}, {"Arabic_Letter", kBidiAL}, {"European_Terminator", kBidiET},
      {"Boundary_Neutral", kBidiBN}};
  std::vector<TBidiCharClass> expected(0x110000, kBidiL);
  std::vector<std::string> assigned;
  const auto apply = [&](const std::string& Span, const std::string& Name) {
    const auto k = names.find(Name);
    ASSERT_NE(k, names.end()) << Name;
    const size_t dots = Span.find("..");
    const auto first = uint32_t(std::stoul(Span.substr(0, dots), nullptr, 16));
    const auto last = dots == std::string::npos ? first : uint32_t(std::stoul(Span.substr(dots + 2), nullptr, 16));
    for (uint32_t c = first; c <= last && c < expected.size(); ++c) expected[c] = k->second;
  };
  for (std::string line; std::getline(file, line);) {
    const size_t missing = line.find("@missing:");
    std::string body = missing != std::string::npos ? line.substr(missing + 9) : line.substr(0, line.find('#'));
    const size_t semi = body.find(';');
    if (semi == std::string::npos) continue;
    const auto trim = [](std::string S) {
      S.erase(0, S.find_first_not_of(" \t"));
      S.erase(S.find_last_not_of(" \t") + 1);
      return S;
    };
    const std::string span = trim(body.substr(0, semi)), name = trim(body.substr(semi + 1));
    if (missing != std::string::npos)
      apply(span, name);  // the defaults come first in the file, before any assignment
    else
      assigned.push_back(span + ";" + name);
  }
  for (const std::string& a : assigned) apply(a.substr(0, a.find(';')), a.substr(a.find(';') + 1));
  int32_t wrong = 0;
  for (uint32_t c = 0; c < expected.size(); ++c)
    if (GetBidiCharClass(c) != expected[c] && ++wrong <= 10)
      ADD_FAILURE() << std::hex << "U+" << c << ": " << int(GetBidiCharClass(c)) << ", the database "
                    << int(expected[c]);
  EXPECT_EQ(wrong, 0);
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

// Widths measured for the first time by some threads while others read
// those found before (and make and drop handles of the same size): every
// thread reads each glyph's one width, also for glyph ids past the face's.
TEST(FontThreads, GlyphWidthsMeasuredAndReadAtOnceAgree) {
  constexpr int kThreads = 6, kSizes = 6;
  constexpr uint32_t kGlyphs = 3000;  // past the face's glyphs, over many pages
  std::vector<uint16_t> ids(kGlyphs);
  for (uint32_t i = 0; i < kGlyphs; ++i) ids[i] = uint16_t(i);
  auto widths = [](const std::vector<TABC>& Abc) {
    std::vector<int32_t> out;
    for (const TABC& w : Abc) out.insert(out.end(), {w.abcA, int32_t(w.abcB), w.abcC});
    return out;
  };
  std::vector<std::vector<int32_t>> seen(size_t(kThreads) * kSizes);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Each size is new to the process: its widths are first measured here.
      // Even threads read one glyph at a time (a glyph another thread has
      // just measured is then read without the lock), odd ones in slices.
      const uint32_t step = t % 2 ? 5 + uint32_t(t) * 11 : 1;
      for (int size = 0; size < kSizes; ++size) {
        std::vector<TABC> all(kGlyphs);
        TDCFont f(u"Liberation Serif", -53 - size);
        for (uint32_t at = (uint32_t(t) * 389) % kGlyphs, done = 0; done < kGlyphs;) {
          const uint32_t n = std::min(step, kGlyphs - at);
          EXPECT_TRUE(GetCharABCWidthsI(f.DC, 0, n, ids.data() + at, all.data() + at));
          done += n;
          at = (at + n) % kGlyphs;
        }
        seen[size_t(t) * kSizes + size_t(size)] = widths(all);
      }
    });
  for (auto& t : threads) t.join();
  for (int size = 0; size < kSizes; ++size) {
    TDCFont f(u"Liberation Serif", -53 - size);
    std::vector<TABC> again(kGlyphs);
    ASSERT_TRUE(GetCharABCWidthsI(f.DC, 0, kGlyphs, ids.data(), again.data()));
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[size_t(t) * kSizes + size_t(size)], widths(again)) << t;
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
