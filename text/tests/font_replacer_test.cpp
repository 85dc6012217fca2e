#include "text/font_replacer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/os_version.h"
#include "platform/fonts/fonts.h"
#include "text/char_info.h"
#include "text/font_utils.h"
#include "text/win_text_element.h"

namespace text {
namespace {

struct TRunSeen {
  int32_t Position, Count;
  TFontParams Font;
  bool Covered;
};

TFontParams Font(const char16_t* Name, float Size = 12) {
  return MakeFontParams(Name, Size, 0, {}, {}, true);
}

std::vector<TRunSeen> Runs(const core::UString& Text, const TFontParams& F,
                           std::function<bool(const TRunSeen&)> Accept = nullptr) {
  std::vector<TRunSeen> runs;
  FontReplacer()->Process(Text, 1, int32_t(Text.size()), F,
                          [&](const core::UString&, int32_t Position, int32_t Count,
                              const TFontParams& RunFont, bool Covered, bool& Accepted) {
                            TRunSeen run{Position, Count, RunFont, Covered};
                            Accepted = !Accept || Accept(run);
                            if (Accepted || !Covered) runs.push_back(run);
                          });
  return runs;
}

int32_t AscentOf(const core::UString& Name, double Size) {
  TScreenDC dc;
  platform::HFONT f = CreateFontHandle(Name, 96, float(Size), 0);
  platform::SelectFont(dc, f);
  platform::TTextMetric tm;
  platform::GetTextMetricsW(dc, tm);
  platform::SelectFont(dc, nullptr);
  platform::DeleteFont(f);
  return tm.tmAscent;
}

TEST(FontReplacer, LatinInArialIsOneRun) {
  auto runs = Runs(u"Hello, world", Font(u"Arial"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Position, 1);
  EXPECT_EQ(runs[0].Count, 12);
  EXPECT_TRUE(runs[0].Covered);
  EXPECT_EQ(runs[0].Font.Name, u"Arial");
  EXPECT_EQ(runs[0].Font.Size, 12);
}

TEST(FontReplacer, ChineseFallsBackByAscent) {
  auto runs = Runs(u"ab\u4E2D\u6587", Font(u"Arial"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].Position, 3);
  EXPECT_EQ(runs[1].Count, 2);
  EXPECT_TRUE(runs[1].Covered);
  // The first listed font that covers the characters.
  EXPECT_EQ(runs[1].Font.Name, u"Malgun Gothic");
  // Its size is the first whose ascent exceeds the requested font's.
  const int32_t target = AscentOf(u"Arial", 12);
  const double size = runs[1].Font.Size;
  EXPECT_GT(AscentOf(u"Malgun Gothic", size), target);
  EXPECT_LE(AscentOf(u"Malgun Gothic", size - 0.75), target);
}

TEST(FontReplacer, SizesOfAnyMagnitudeMatchTheAscentAtOnce) {
  // Beyond the largest em every height makes the same font, so a size of
  // any magnitude matches as one just past that em does (without stepping
  // through every pixel height up to it).
  TFontItem* item = FontReplacer()->RegisterFont(Font(u"Malgun Gothic"));
  ASSERT_TRUE(item);
  const TFontMetrics target{AscentOf(u"Arial", 1e9), 0, 0};
  const auto match = [&](double Size) {
    item->MatchAscent({1, 1, 1}, Font(u"Arial"), 96);  // another target: nothing kept
    return item->MatchAscent(target, Font(u"Arial", float(Size)), 96);
  };
  const double past = match((platform::kMaxEmPixels + 2) * 72.0 / 96 - 10);
  EXPECT_GT(AscentOf(u"Malgun Gothic", past), target.Ascent);
  for (const double size : {1e5, 1e9, 1e30, double(INFINITY)}) EXPECT_EQ(match(size), past) << size;
  EXPECT_TRUE(std::isfinite(match(double(NAN))));
}

TEST(FontReplacer, MatchAscentStepsPastAnEqualAscent) {
  // The target is Noto Sans's own ascent at an em of 20 pixels (15 points):
  // that height only equals it, so the match is the next height whose ascent
  // is greater.
  TFontItem* item = FontReplacer()->RegisterFont(Font(u"Noto Sans"));
  ASSERT_TRUE(item);
  const TFontMetrics target{AscentOf(u"Noto Sans", 15), 0, 0};
  int32_t k = 1;
  while (k < 300 && AscentOf(u"Noto Sans", k * 0.75) <= target.Ascent) ++k;
  const double expected = k * 0.75;
  ASSERT_GT(expected, 15);
  // From a small requested size the match climbs through the equal height;
  // from a large one it comes down to it.
  for (const float requested : {1.0f, 4.0f, 12.0f, 40.0f}) {
    item->MatchAscent({1, 1, 1}, Font(u"Arial"), 96);  // another target: nothing kept
    const double size = item->MatchAscent(target, Font(u"Arial", requested), 96);
    EXPECT_EQ(size, expected) << requested;
    EXPECT_EQ(AscentOf(u"Noto Sans", size - 0.75), target.Ascent) << requested;
  }
}

TEST(FontReplacer, PreferredNamesComeFirstForTheLanguage) {
  auto zh = BuiltInFallbackNames(core::kLatestVersionCode, 4);
  ASSERT_EQ(zh.size(), 15u);
  EXPECT_EQ(zh[6], u"Microsoft JhengHei UI");
  EXPECT_EQ(zh[7], u"Microsoft YaHei UI");
  EXPECT_EQ(zh[8], u"EmojiOne Color");
  auto en = BuiltInFallbackNames(core::kLatestVersionCode, 9);
  EXPECT_EQ(en[6], u"EmojiOne Color");
  EXPECT_EQ(BuiltInFallbackNames(10, 9).size(), 23u);
  EXPECT_EQ(BuiltInFallbackNames(11, 9).size(), 23u);
  EXPECT_EQ(BuiltInFallbackNames(9, 9).size(), 14u);
}

TEST(FontReplacer, EmojiIsOneCodePoint) {
  auto runs = Runs(u"a\U0001F600b", Font(u"Arial"));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].Position, 2);
  EXPECT_EQ(runs[1].Count, 2);
  EXPECT_TRUE(runs[1].Covered);
  EXPECT_NE(runs[1].Font.Name, u"Arial");
  TFontItem* item = FontReplacer()->FindItem(runs[1].Font);
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->Glyphs[0]->Contains(0x1F600));
  // The code units alone are not covered.
  EXPECT_FALSE(item->Glyphs[0]->Contains(0xD83D));
}

TEST(FontReplacer, MarksStayWithTheirBase) {
  // Liberation Sans has "a" but not the Lao mark U+0EB4, DejaVu Sans has both:
  // the whole cluster moves.
  auto runs = Runs(u"xa\u0EB4y", Font(u"Arial"));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].Position, 2);
  EXPECT_EQ(runs[1].Count, 2);
  EXPECT_EQ(runs[1].Font.Name, u"Segoe UI");
}

TEST(FontReplacer, AFallbackThatCoversOnlyALaterCharacterKeepsIt) {
  // The requested CJK face has neither letter, and the first fallback, Arial,
  // has the Hebrew one only: the Arabic letter before it goes on to a later
  // fallback, and the Hebrew one still to Arial.
  TFontItem* arial = FontReplacer()->GetFontItem(Font(u"Arial"), false);
  TFontItem* cjk = FontReplacer()->GetFontItem(Font(u"Malgun Gothic"), false);
  ASSERT_TRUE(arial && cjk);
  arial->BuildGlyphSets();
  cjk->BuildGlyphSets();
  ASSERT_TRUE(arial->Glyphs[0]->Contains(0x05D0));
  ASSERT_FALSE(arial->Glyphs[0]->Contains(0x0645));
  ASSERT_FALSE(cjk->Glyphs[0]->Contains(0x05D0));
  ASSERT_FALSE(cjk->Glyphs[0]->Contains(0x0645));
  auto runs = Runs(u"\u0645\u05D0", Font(u"Malgun Gothic"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Position, 1);
  EXPECT_TRUE(runs[0].Covered);
  EXPECT_NE(runs[0].Font.Name, u"Arial");
  EXPECT_EQ(runs[1].Position, 2);
  EXPECT_EQ(runs[1].Font.Name, u"Arial");
}

TEST(FontReplacer, UncoveredCharacter) {
  // A private-use code point that no installed font has.
  auto runs = Runs(u"a\U0010FFFD", Font(u"Arial"));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_FALSE(runs[1].Covered);
  EXPECT_EQ(runs[1].Font.Name, u"Arial");
}

TEST(FontReplacer, AFontRegisteredLaterCoversWhatNoneCoveredBefore) {
  // No font of the built-in list has Balinese; once its face is registered,
  // the same text falls back to it (the characters' earlier answers are not
  // kept past the list's growth). In a process of its own: a family laid out
  // before as a requested font (the font thread lays out every family) has
  // an item already, and registering it finds that one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const core::UString text = u"a\u1B05\u1B13";
        auto before = Runs(text, Font(u"Arial"));
        bool ok = before.size() == 2 && !before[1].Covered;
        ok = ok && FontReplacer()->RegisterFont(Font(u"Noto Sans Balinese"));
        auto after = Runs(text, Font(u"Arial"));
        ok = ok && after.size() == 2 && after[1].Covered && after[1].Font.Name == u"Noto Sans Balinese" &&
             after[1].Position == 2 && after[1].Count == 2;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FontReplacer, AReceiverThatSubstitutesAnotherTextKeepsItsRunsFont) {
  // The receiver of a fallback run lays out another text in another size
  // before it reads the font it was given: that font is still its own.
  std::vector<std::pair<core::UString, float>> seen;
  FontReplacer()->Process(
      u"\u4E2Da", 1, 2, Font(u"Arial"),
      [&](const core::UString&, int32_t, int32_t, const TFontParams& RunFont, bool, bool& Accepted) {
        Accepted = true;
        const core::UString name = RunFont.Name;
        const float size = RunFont.Size;
        Runs(u"\uD55C\uAE00 \u0E44\u0E17\u0E22", Font(u"Times New Roman", 31));
        EXPECT_EQ(RunFont.Name, name);
        EXPECT_EQ(RunFont.Size, size);
        seen.emplace_back(RunFont.Name, RunFont.Size);
      });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, Runs(u"\u4E2D", Font(u"Arial"))[0].Font.Name);
  EXPECT_EQ(seen[1].first, u"Arial");
}

TEST(FontReplacer, ReceiversNestedDeepAndOneThatThrowsKeepTheirRunsFonts) {
  // Each receiver substitutes the next text inside its callback, deeper than
  // any text nests in practice; the deepest throws, a middle one catches.
  // Every receiver still reads its own font afterwards, and later texts get
  // the runs they got before.
  const core::UString texts[] = {u"\u4E2Da", u"\uD55C\uAE00b", u"\u0E44\u0E17c"};
  const auto plain = Runs(texts[0], Font(u"Arial"));
  constexpr int kDepth = 40, kCatcher = 25;
  int wrong = 0, caught = 0;
  std::function<void(int)> nest = [&](int Depth) {
    bool nested = false;  // only a text's first run nests the next text
    FontReplacer()->Process(
        texts[Depth % 3], 1, 3, Font(u"Arial", float(10 + Depth)),
        [&, Depth](const core::UString&, int32_t, int32_t, const TFontParams& RunFont, bool, bool& Accepted) {
          Accepted = true;
          if (std::exchange(nested, true)) return;
          const core::UString name = RunFont.Name;
          const float size = RunFont.Size;
          if (Depth == kDepth) throw std::runtime_error("deepest");
          try {
            nest(Depth + 1);
          } catch (const std::runtime_error&) {
            if (Depth != kCatcher) throw;
            ++caught;
          }
          wrong += RunFont.Name != name || RunFont.Size != size;
        });
  };
  EXPECT_NO_THROW(nest(0));
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(caught, 0);
  const auto again = Runs(texts[0], Font(u"Arial"));
  ASSERT_EQ(again.size(), plain.size());
  for (size_t r = 0; r < plain.size(); ++r) {
    EXPECT_EQ(again[r].Font.Name, plain[r].Font.Name);
    EXPECT_EQ(again[r].Font.Size, plain[r].Font.Size);
    EXPECT_EQ(again[r].Position, plain[r].Position);
  }
}

TEST(FontReplacer, RefusedRunsGoToTheNextFont) {
  std::vector<core::UString> offered;
  auto runs = Runs(u"\u4E2D", Font(u"Arial"), [&](const TRunSeen& Run) {
    offered.push_back(Run.Font.Name);
    return false;
  });
  // Every CJK font of the list is offered once, then the run is uncovered.
  EXPECT_GE(offered.size(), 2u);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].Covered);
}

TEST(FontReplacer, NamesAreTrimmedAndRegisteredOnce) {
  TFontItem* a = FontReplacer()->RegisterFont(Font(u"DejaVu Serif"));
  ASSERT_TRUE(a);
  EXPECT_EQ(FontReplacer()->RegisterFont(Font(u"dejavu serif")), a);
  EXPECT_EQ(FontReplacer()->RegisterFont(Font(u"\tDejaVu Serif")), a);
  EXPECT_EQ(FontReplacer()->FindItem(Font(u"DejaVu Serif\t")), a);
  // A family the machine lacks is measured in its stand-in face, but only a
  // requested font gets such an item: as a fallback it would repeat a face.
  TFontItem* absent = FontReplacer()->GetFontItem(Font(u"No Such Family Here"), false);
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->Font.Name, u"No Such Family Here");
  EXPECT_EQ(FontReplacer()->RegisterFont(Font(u"No Such Family Here")), absent);
  EXPECT_EQ(FontReplacer()->RegisterFont(Font(u"Another Missing Family")), nullptr);
}

TEST(FontUnicodeChars, PagesAndSharedFullPage) {
  auto set = core::New<TFontUnicodeChars>();
  set->AddRange(0x41, 0x1FF);
  EXPECT_EQ(set->Pages().size(), 4u);
  EXPECT_TRUE(set->Contains(0x41));
  EXPECT_FALSE(set->Contains(0x40));
  EXPECT_TRUE(set->Contains(0x1FF));
  EXPECT_FALSE(set->Contains(0x200));
  EXPECT_EQ(set->Pages()[1].Get(), SharedFullPage());  // 0x100..0x1FF ends a page exactly
  EXPECT_NE(set->Pages()[0].Get(), SharedFullPage());
  set->AddRange(0x0, 0x40);  // added into the existing page
  EXPECT_TRUE(set->Contains(0));
  auto whole = core::New<TFontUnicodeChars>();
  whole->AddRange(0, 0xFFFF);
  int32_t full = 0;
  for (const auto& page : whole->Pages()) full += page.Get() == SharedFullPage();
  EXPECT_EQ(full, 256);
  whole->AddRange(0x10000, 0x10000);
  EXPECT_EQ(whole->Pages().size(), 512u);
  EXPECT_FALSE(whole->Contains(0x10FFFF));
}

}  // namespace
}  // namespace text

namespace text {
namespace {

TEST(FontReplacer, ShutdownFreesTheReplacer) {
  // In a child process: the shutdown is for the rest of the process.
  EXPECT_EXIT(
      {
        bool ok = FontReplacer() != nullptr;
        ShutdownFontReplacer();
        ok = ok && FontReplacer() == nullptr;
        // Elements built afterwards keep their text in one run of their own font.
        auto e = core::New<TWinTextElement>(Font(u"Arial"), tdNone);
        e->InsertText(1, u"ab\u4E2D", 1, 3);
        ok = ok && e->Runs().size() == 1 && e->Runs()[0].Font.Name == u"Arial" && e->GetTextWidth() > 0;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace text

namespace text {
namespace {

TEST(FontReplacer, ShutdownLeavesNothingAlive) {
  // A fresh process: the counts start from a replacer never made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const size_t before = core::LiveInstanceCount();
        InstallFontUtils();
        auto e = core::New<TWinTextElement>(Font(u"Arial"), tdNone);
        e->InsertText(1, u"ab\u4E2D\u0E01 \U0001F600", 1, 8);
        ShutdownFontReplacer();
        ShutdownFontUtils();
        // Twice is harmless, and an element made before still measures.
        ShutdownFontReplacer();
        ShutdownFontUtils();
        bool ok = e->GetTextWidth() > 0;
        e->InsertText(1, u"x", 1, 1);
        ok = ok && e->Runs().size() == 1;
        e = nullptr;
        const size_t after = core::LiveInstanceCount();
        std::fprintf(stderr, "%zu %zu\n%s", before, after, core::BuildLeakReportText().c_str());
        // exit, not _Exit: static teardown runs after the shutdown.
        std::exit(ok && after == before ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FontReplacer, NoShutdownIsSafeAtExit) {
  // Static teardown with the replacer and the service still alive and in use.
  EXPECT_EXIT(
      {
        InstallFontUtils();
        auto e = core::New<TWinTextElement>(Font(u"Arial"), tdNone);
        e->InsertText(1, u"ab\u4E2D", 1, 3);
        static core::TRef<TWinTextElement> kept = e;
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace text

namespace text {
namespace {

TEST(FontReplacer, NoFontsAtAllIsNoFault) {
  // fontconfig with an empty configuration knows no font: every font handle
  // fails, and text still lays out, measures and renders (to nothing).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char path[] = "/tmp/xyl_empty_fonts_XXXXXX";
        int fd = mkstemp(path);
        const char config[] = "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
        bool ok = fd >= 0 && write(fd, config, sizeof config - 1) == ssize_t(sizeof config - 1);
        if (fd >= 0) close(fd);
        setenv("FONTCONFIG_FILE", path, 1);
        ok = ok && CreateFontHandle(u"Arial", 96, 12, 0) == nullptr;
        InstallFontUtils();
        auto e = core::New<TWinTextElement>(Font(u"Arial"), tdNone);
        e->InsertText(1, u"ab\u4E2D\u05E9", 1, 4);
        e->GetTextWidth();
        for (int32_t i = 0; i <= e->Count(); ++i) e->GetCharBounds(i);
        ok = ok && FontUtils()->MeasureText(Font(u"Arial"), u"abc", 1, 3) == 0;
        core::TPoint origin;
        ok = ok && RenderTextImage(Font(u"Arial"), u"abc", 1, 3, origin) == nullptr;
        unlink(path);
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace text

namespace text {
namespace {

// Thousands of characters that fall back, in four styles and two requested
// fonts of either pitch (whose fallback chains differ), more than the kept
// answers have room for: every line gets the runs it got on its own first,
// whatever was asked before it and on whichever thread.
TEST(TextThreads, FallbackRunsDoNotDependOnWhatWasAskedBefore) {
  std::vector<char16_t> pool;
  for (char16_t c = 0x4E00; c < 0x4E00 + 3 * 900; c += 3) pool.push_back(c);     // CJK
  for (char16_t c = 0xAC00; c < 0xAC00 + 5 * 600; c += 5) pool.push_back(c);     // Hangul
  for (char16_t c = 0x0E01; c <= 0x0E2E; ++c) pool.push_back(c);                 // Thai
  for (char16_t c = 0x0905; c <= 0x0939; ++c) pool.push_back(c);                 // Devanagari
  for (char16_t c = 0x1200; c < 0x1200 + 200; ++c) pool.push_back(c);            // Ethiopic
  for (char16_t c = 0x10D0; c <= 0x10FA; ++c) pool.push_back(c);                 // Georgian
  // And characters that a fallback font maps in some styles only, so that
  // one character falls back to different fonts by style.
  size_t styled = 0;
  for (TFontItem* item : FontReplacer()->FallbackList()) {
    item->BuildGlyphSets();
    for (uint32_t c = 0x20; c < 0xD800 && styled < 300; ++c) {
      int in = 0;
      for (int style = 0; style < 4; ++style) in += item->Glyphs[style] && item->Glyphs[style]->Contains(c);
      if (in > 0 && in < 4 && CharInfo(char16_t(c)).Kind != ckMark) pool.push_back(char16_t(c)), ++styled;
    }
  }
  std::vector<core::UString> lines;
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int i = 0; i < 200; ++i) {
    core::UString line;
    for (int k = 0; k < 6; ++k) line += pool[next() % pool.size()];
    if (i % 3 == 0) line += u" ab";
    lines.push_back(line);
  }
  std::vector<TFontParams> fonts;
  for (const char16_t* name : {u"Arial", u"Liberation Mono"})
    for (uint8_t style = 0; style < 4; ++style) fonts.push_back(MakeFontParams(name, 12, style, {}, {}, true));
  const auto seen = [&](size_t Line, size_t F) {
    std::string out;
    for (const TRunSeen& r : Runs(lines[Line], fonts[F]))
      out += std::to_string(r.Position) + "," + std::to_string(r.Count) + "," +
             std::string(r.Font.Name.begin(), r.Font.Name.end()) + "," + std::to_string(r.Font.Style) +
             (r.Covered ? "+" : "-") + ";";
    return out;
  };
  // Each line in each font once, font by font.
  std::vector<std::string> first(lines.size() * fonts.size());
  for (size_t f = 0; f < fonts.size(); ++f)
    for (size_t l = 0; l < lines.size(); ++l) first[l * fonts.size() + f] = seen(l, f);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Line by line from the end, the fonts in another order on each thread.
      for (size_t l = lines.size(); l-- > 0;)
        for (size_t k = 0; k < fonts.size(); ++k) {
          const size_t f = (k * 3 + t + l) % fonts.size();
          if (seen(l, f) != first[l * fonts.size() + f]) wrong.fetch_add(1);
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TextThreads, ReplacerMadeOnceWhileManyThreadsAskForIt) {
  // A fresh process, so that the threads race to make the replacer: all get
  // the one made, with its fallback fonts, and lay out alike; the shutdown
  // afterwards frees it. The starts are spread, so that some threads wait
  // for the making and others find the replacer already made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const core::UString text = u"Hi \u4E2D\u6587 \u0645\u0631\u062D\u0628\u0627 \u0E01\u0E33 \u05E9\u05DC";
        constexpr int32_t kThreads = 16;
        std::atomic<bool> go{false};
        std::vector<TFontReplacer*> seen(kThreads);
        std::vector<std::vector<TTextRun>> runs(kThreads);
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < kThreads; ++t)
          threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(t));
            seen[size_t(t)] = FontReplacer();
            auto e = core::New<TWinTextElement>(Font(u"Arial"), tdNone);
            e->InsertText(1, text, 1, int32_t(text.size()));
            runs[size_t(t)] = e->Runs();
          });
        go.store(true);
        for (auto& t : threads) t.join();
        bool ok = seen[0] != nullptr && !seen[0]->FallbackList().empty() && runs[0].size() > 2;
        for (int32_t t = 1; t < kThreads; ++t) {
          ok = ok && seen[size_t(t)] == seen[0] && runs[size_t(t)].size() == runs[0].size();
          for (size_t r = 0; ok && r < runs[0].size(); ++r)
            ok = runs[size_t(t)][r].Font.Name == runs[0][r].Font.Name &&
                 runs[size_t(t)][r].Start == runs[0][r].Start && runs[size_t(t)][r].Length == runs[0][r].Length;
        }
        ShutdownFontReplacer();
        ok = ok && FontReplacer() == nullptr;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace text
