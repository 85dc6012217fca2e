#include "text/bidi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "text/tests/mixed_lines.h"
#include "text/tests/run_command.h"

namespace text {
namespace {

using test_support::RunCommand;

std::vector<TRun> MakeRuns(std::initializer_list<TBiDiClass> Classes) {
  std::vector<TRun> runs;
  for (TBiDiClass c : Classes) runs.push_back({0, c, c});
  return runs;
}

// One run per code unit, as the comparison with the reference tool needs.
std::vector<TRun> RunsOfText(std::u16string_view Text) {
  std::vector<TRun> runs;
  for (char16_t c : Text) runs.push_back({0, BiDiClassOf(c), BiDiClassOf(c)});
  return runs;
}

std::vector<int32_t> Levels(const std::vector<TRun>& Runs) {
  std::vector<int32_t> levels;
  for (const TRun& r : Runs) levels.push_back(r.Level);
  return levels;
}

std::vector<int32_t> Types(const std::vector<TRun>& Runs) {
  std::vector<int32_t> types;
  for (const TRun& r : Runs) types.push_back(r.BiDiType);
  return types;
}

std::vector<int32_t> VisualOrder(std::vector<TRun>& Runs, int32_t Direction) {
  const int32_t n = int32_t(Runs.size());
  EXPECT_EQ(ResolveLevels(Runs, 0, n, Direction), n);
  std::vector<int32_t> order(Runs.size());
  ReorderRuns(Runs, 0, n, order);
  return order;
}

TEST(BiDi, ClassTable) {
  struct {
    char16_t C;
    TBiDiClass Class;
  } cases[] = {
      {0x0000, bcON},  {0x0009, bcON},  {0x0020, bcWS},  {0x0021, bcON},  {0x002B, bcON}, {0x002C, bcCS},
      {0x002D, bcON},  {0x002E, bcCS},  {0x002F, bcCS},  {0x0030, bcEN},  {0x0039, bcEN}, {0x003A, bcON},
      {0x0040, bcON},  {0x0041, bcL},   {0x005A, bcL},   {0x005B, bcON},  {0x0061, bcL},  {0x007A, bcL},
      {0x00A0, bcON},  {0x00BF, bcON},  {0x00C0, bcL},   {0x00D7, bcL},   {0x00F6, bcL},  {0x00F7, bcON},
      {0x00F8, bcON},  {0x00F9, bcL},   {0x02A8, bcL},   {0x02A9, bcON},  {0x02FF, bcON}, {0x0300, bcNSM},
      {0x037F, bcNSM}, {0x0380, bcON},  {0x03B1, bcON},  {0x0400, bcON},  {0x0401, bcL},  {0x044F, bcL},
      {0x0450, bcON},  {0x0451, bcL},   {0x045C, bcL},   {0x045D, bcON},  {0x0590, bcON}, {0x0591, bcR},
      {0x05D0, bcR},   {0x05F4, bcR},   {0x05F5, bcON},  {0x0620, bcON},  {0x0621, bcAL}, {0x064A, bcAL},
      {0x064B, bcNSM}, {0x0652, bcNSM}, {0x0653, bcON},  {0x065F, bcON},  {0x0660, bcAN}, {0x0669, bcAN},
      {0x066A, bcON},  {0x066D, bcON},  {0x066E, bcAL},  {0x06D3, bcAL},  {0x06D4, bcON}, {0x06EF, bcON},
      {0x06F0, bcAN},  {0x06F9, bcAN},  {0x06FA, bcON},  {0x0E01, bcON},  {0x2029, bcON}, {0x202A, bcLRE},
      {0x202B, bcRLE}, {0x202C, bcPDF}, {0x202D, bcLRO}, {0x202E, bcRLO}, {0x202F, bcCS}, {0x2030, bcON},
      {0x4E00, bcON},  {0xFFFF, bcON},
  };
  for (const auto& c : cases) EXPECT_EQ(BiDiClassOf(c.C), c.Class) << std::hex << int(c.C);
  // The whole table: every class's count from the listed ranges.
  std::array<int32_t, 19> counts{};
  for (uint32_t c = 0; c < 0x10000; ++c) ++counts[BiDiClassOf(char16_t(c))];
  const int32_t l =
      26 + 26 + (0xF6 - 0xC0 + 1) + (0x2A8 - 0xF9 + 1) + (0x44F - 0x401 + 1) + (0x45C - 0x451 + 1);
  EXPECT_EQ(counts[bcL], l);
  EXPECT_EQ(counts[bcR], 0x5F4 - 0x591 + 1);
  EXPECT_EQ(counts[bcAL], (0x64A - 0x621 + 1) + (0x6D3 - 0x66E + 1));
  EXPECT_EQ(counts[bcNSM], (0x37F - 0x300 + 1) + (0x652 - 0x64B + 1));
  EXPECT_EQ(counts[bcAN], 20);
  EXPECT_EQ(counts[bcEN], 10);
  EXPECT_EQ(counts[bcCS], 4);
  EXPECT_EQ(counts[bcWS], 1);
  for (TBiDiClass c : {bcES, bcET, bcBN, bcS, bcB}) EXPECT_EQ(counts[c], 0) << int(c);
  for (TBiDiClass c : {bcRLO, bcRLE, bcLRO, bcLRE, bcPDF}) EXPECT_EQ(counts[c], 1) << int(c);
}

TEST(BiDi, LevelFunctions) {
  struct {
    int32_t Level, NextOdd, NextEven;
    bool Odd;
    TBiDiClass Direction;
  } cases[] = {
      {0, 1, 2, false, bcL},   {1, 3, 2, true, bcR},     {2, 3, 4, false, bcL},
      {61, 63, 62, true, bcR}, {62, 63, 64, false, bcL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextOddLevel(c.Level), c.NextOdd) << c.Level;
    EXPECT_EQ(NextEvenLevel(c.Level), c.NextEven) << c.Level;
    EXPECT_EQ(IsOddLevel(c.Level), c.Odd) << c.Level;
    EXPECT_EQ(EmbeddingDirection(c.Level), c.Direction) << c.Level;
  }
}

// The resolved levels and classes of runs, one case per line.
TEST(BiDi, LevelTable) {
  struct {
    const char* Name;
    int32_t Direction;
    std::vector<TRun> Runs;
    std::vector<int32_t> Levels, Types;
  } cases[] = {
      {"ltr embedding: L", bdLtrEmbedding, MakeRuns({bcL}), {2}, {bcL}},
      {"ltr embedding: R", bdLtrEmbedding, MakeRuns({bcR}), {3}, {bcR}},
      {"ltr embedding: EN after R", bdLtrEmbedding, MakeRuns({bcR, bcEN}), {3, 4}, {bcR, bcEN}},
      {"ltr embedding: EN after L", bdLtrEmbedding, MakeRuns({bcL, bcEN}), {2, 2}, {bcL, bcL}},
      {"rtl embedding: L", bdRtlEmbedding, MakeRuns({bcL}), {2}, {bcL}},
      {"rtl embedding: R", bdRtlEmbedding, MakeRuns({bcR}), {1}, {bcR}},
      {"rtl embedding: EN", bdRtlEmbedding, MakeRuns({bcEN}), {2}, {bcEN}},
      {"rtl embedding: AN", bdRtlEmbedding, MakeRuns({bcAN}), {2}, {bcAN}},
      {"auto, no strong run: level 0", bdAuto, MakeRuns({bcON, bcWS}), {0, 0}, {bcL, bcL}},
      {"auto, EN only: level 0, L", bdAuto, MakeRuns({bcEN}), {0}, {bcL}},
      {"auto, first strong R", bdAuto, MakeRuns({bcON, bcR, bcL}), {1, 1, 2}, {bcR, bcR, bcL}},
      {"auto, first strong AL", bdAuto, MakeRuns({bcAL, bcEN}), {1, 2}, {bcR, bcAN}},
      {"unknown direction counts as auto", 7, MakeRuns({bcR}), {1}, {bcR}},
      {"ON between L and R takes the paragraph's L",
       bdAuto,
       MakeRuns({bcL, bcON, bcR}),
       {0, 0, 1},
       {bcL, bcL, bcR}},
      {"ON between two R runs becomes R", bdAuto, MakeRuns({bcR, bcON, bcR}), {1, 1, 1}, {bcR, bcR, bcR}},
      {"EN CS EN after L become L",
       bdAuto,
       MakeRuns({bcL, bcEN, bcCS, bcEN}),
       {0, 0, 0, 0},
       {bcL, bcL, bcL, bcL}},
      {"AN CS AN: the separator becomes AN",
       bdRtlEmbedding,
       MakeRuns({bcAN, bcCS, bcAN}),
       {2, 2, 2},
       {bcAN, bcAN, bcAN}},
      {"trailing CS after a number becomes a neutral",
       bdAuto,
       MakeRuns({bcL, bcEN, bcCS}),
       {0, 0, 0},
       {bcL, bcL, bcL}},
      {"NSM takes the class before it",
       bdAuto,
       MakeRuns({bcR, bcNSM, bcL, bcNSM}),
       {1, 1, 2, 2},
       {bcR, bcR, bcL, bcL}},
      {"EN after AL becomes AN",
       bdAuto,
       MakeRuns({bcAL, bcEN, bcCS, bcEN}),
       {1, 2, 2, 2},
       {bcR, bcAN, bcAN, bcAN}},
      {"RLE text PDF at level 2", bdLtrEmbedding, MakeRuns({bcRLE, bcL, bcPDF}), {3, 4, 3}, {bcR, bcL, bcBN}},
      {"PDF without an embedding", bdAuto, MakeRuns({bcL, bcPDF, bcR}), {0, 0, 1}, {bcL, bcBN, bcR}},
      {"RLO forces R",
       bdAuto,
       MakeRuns({bcL, bcRLO, bcL, bcEN, bcPDF, bcL}),
       {0, 1, 1, 1, 1, 0},
       {bcL, bcR, bcR, bcR, bcBN, bcL}},
      {"LRO in an rtl paragraph",
       bdRtlEmbedding,
       MakeRuns({bcR, bcLRO, bcR, bcPDF}),
       {1, 2, 2, 2},
       {bcR, bcL, bcL, bcBN}},
      {"rtl override", bdRtlOverride, MakeRuns({bcL, bcEN, bcON}), {1, 1, 1}, {bcR, bcR, bcR}},
      {"ltr override", bdLtrOverride, MakeRuns({bcR, bcAL, bcAN}), {2, 2, 2}, {bcL, bcL, bcL}},
      {"white space between R runs", bdLtrEmbedding, MakeRuns({bcR, bcWS, bcR}), {3, 3, 3}, {bcR, bcR, bcR}},
      {"numbers between R and L",
       bdAuto,
       MakeRuns({bcL, bcWS, bcR, bcWS, bcEN, bcWS, bcL}),
       {0, 0, 1, 1, 2, 0, 0},
       {bcL, bcL, bcR, bcR, bcEN, bcL, bcL}},
  };
  for (auto& c : cases) {
    ASSERT_EQ(ResolveLevels(c.Runs, 0, int32_t(c.Runs.size()), c.Direction), int32_t(c.Runs.size()))
        << c.Name;
    EXPECT_EQ(Levels(c.Runs), c.Levels) << c.Name;
    EXPECT_EQ(Types(c.Runs), c.Types) << c.Name;
    for (const TRun& r : c.Runs) EXPECT_LE(r.Level, kMaxExplicitLevel + 2) << c.Name;
  }
}

TEST(BiDi, ResolvesOnlyItsRange) {
  std::vector<TRun> runs = MakeRuns({bcR, bcL, bcR, bcR});
  ASSERT_EQ(ResolveLevels(runs, 1, 2, bdAuto), 2);
  EXPECT_EQ(Levels(runs), (std::vector<int32_t>{0, 0, 1, 0}));
  EXPECT_EQ(runs[3].BiDiType, bcR);
  EXPECT_EQ(FirstStrongLevel(runs, 2, 2), 1);
  EXPECT_EQ(FirstStrongLevel(runs, 0, 0), 0);
  // Ranges outside the runs fail without touching anything.
  for (auto [pos, count] : {std::pair{-1, 1}, {0, 5}, {3, 2}, {5, 0}, {0, -1}}) {
    std::vector<TRun> copy = MakeRuns({bcR, bcL, bcR, bcR});
    EXPECT_EQ(ResolveLevels(copy, pos, count, bdAuto), 0) << pos << "," << count;
    EXPECT_EQ(Levels(copy), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(FirstStrongLevel(copy, pos, count), 0);
  }
}

TEST(BiDi, EmbeddingsDeeperThan62Fail) {
  // 31 left-to-right embeddings reach level 62; the 32nd is not opened.
  std::vector<TRun> runs;
  for (int i = 0; i < 32; ++i) runs.push_back({0, bcLRE, bcLRE});
  runs.push_back({0, bcR, bcR});
  EXPECT_EQ(ResolveLevels(runs, 0, int32_t(runs.size()), bdAuto), 0);
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(runs[size_t(i)].Level, 2 * (i + 1)) << i;
    EXPECT_NE(runs[size_t(i)].BiDiType, bcLRE) << i;
  }
  EXPECT_EQ(runs[31].BiDiType, bcLRE);  // kept its class
  EXPECT_EQ(runs[31].Level, 0);
  EXPECT_EQ(runs[32].Level, 62);  // the explicit stage's level

  // 62 levels exactly still resolve: right-to-left embeddings 1, 3, ... 61,
  // then one left-to-right embedding to 62.
  runs.clear();
  for (int i = 0; i < 31; ++i) runs.push_back({0, bcRLE, bcRLE});
  runs.push_back({0, bcLRE, bcLRE});
  runs.push_back({0, bcL, bcL});
  runs.push_back({0, bcR, bcR});
  ASSERT_EQ(ResolveLevels(runs, 0, int32_t(runs.size()), bdAuto), int32_t(runs.size()));
  EXPECT_EQ(runs[32].Level, 62);
  EXPECT_EQ(runs[33].Level, 63);
}

TEST(BiDi, SeparatorBeforeTrailingControlsFails) {
  std::vector<TRun> runs = MakeRuns({bcL, bcEN, bcCS, bcPDF});
  EXPECT_EQ(ResolveLevels(runs, 0, 4, bdAuto), 0);
  EXPECT_EQ(Types(runs), (std::vector<int32_t>{bcL, bcL, bcCS, bcBN}));  // the weak stage's results stay
}

TEST(BiDi, ReorderRuns) {
  struct {
    std::vector<uint16_t> Levels;
    std::vector<int32_t> Order;
  } cases[] = {
      {{2, 3, 3, 2}, {0, 2, 1, 3}}, {{1, 1}, {1, 0}},
      {{0, 0, 0}, {0, 1, 2}},       {{0, 1, 1, 2, 2, 1, 0}, {0, 5, 3, 4, 2, 1, 6}},
      {{1, 2, 1}, {2, 1, 0}},       {{4}, {0}},
  };
  for (const auto& c : cases) {
    std::vector<TRun> runs;
    for (uint16_t level : c.Levels) runs.push_back({level, bcON, bcON});
    std::vector<int32_t> order(runs.size(), -1);
    EXPECT_EQ(ReorderRuns(runs, 0, int32_t(runs.size()), order), int32_t(runs.size()));
    EXPECT_EQ(order, c.Order);
  }
  // A range inside a longer array: indexes into the array.
  std::vector<TRun> runs = {{0, bcL, bcL}, {1, bcR, bcR}, {1, bcR, bcR}, {0, bcL, bcL}};
  std::vector<int32_t> order(2, -1);
  EXPECT_EQ(ReorderRuns(runs, 1, 2, order), 2);
  EXPECT_EQ(order, (std::vector<int32_t>{2, 1}));
  // Empty, outside or too short an order: nothing written.
  order.assign(4, -1);
  EXPECT_EQ(ReorderRuns(runs, 0, 0, order), 0);
  EXPECT_EQ(ReorderRuns(runs, 3, 2, order), 0);
  EXPECT_EQ(ReorderRuns(runs, 0, 4, std::span<int32_t>(order.data(), 3)), 0);
  EXPECT_EQ(order, (std::vector<int32_t>(4, -1)));
}

TEST(BiDi, DirectionOverride) {
  struct {
    TBiDiClass Source, Resolved;
    int32_t Direction;
  } cases[] = {
      {bcON, bcR, bdRtlOverride}, {bcAL, bcL, bdLtrOverride}, {bcR, bcL, bdLtrOverride},
      {bcEN, bcEN, bdAuto},       {bcR, bcR, bdAuto},         {bcAL, bcR, bdAuto},
      {bcL, bcL, bdAuto},         {bcL, bcR, bdRtlOverride},  {bcWS, bcL, bdAuto},
  };
  for (const auto& c : cases) {
    TRun run{0, c.Resolved, c.Source};
    EXPECT_EQ(DirectionOverride(run), c.Direction) << int(c.Source) << "->" << int(c.Resolved);
  }
}

TEST(BiDi, IsRightToLeftText) {
  struct {
    std::u16string Text;
    int32_t Start, Count;
    bool Rtl;
  } cases[] = {
      {u"abc\u05D0", 1, 4, false},   {u"\u05D0abc", 1, 4, true},
      {u"12 34", 1, 5, false},       {u"12 \u0627", 1, 4, true},
      {u"ab\u05D0", 3, 1, true},     {u"ab\u05D0", 3, 100, true},
      {u"ab\u05D0", -5, 8, false},   {u"", 1, 1, false},
      {u"\u05D0", 1, 0, false},      {u"\u05D0", 2, 5, false},
      {u"\u03B1\u05D0", 1, 2, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsRightToLeftText(c.Text, c.Start, c.Count), c.Rtl) << c.Start << "," << c.Count;
}

// --- against the reference tool ----------------------------------------------------------

// Characters whose class in our table is their Unicode class: Latin and
// Cyrillic letters, Hebrew letters, Arabic letters and digits, combining marks,
// European digits, space, the separators and some other neutrals (no brackets,
// which the full algorithm pairs and mirrors).
const std::u16string kAlphabet =
    u"abZ\u00E9\u0436 ,./\u202F129\u05D0\u05D1\u05E9\u0627\u0628\u0644\u0661\u0663\u0301\u064E!?&*;\"";
const std::u16string kControls = u"\u202A\u202B\u202C\u202D\u202E";

bool IsControl(char16_t C) { return C >= 0x202A && C <= 0x202E; }

std::vector<std::u16string> MakeStrings(int32_t Count, bool WithControls, bool WithArabic, bool WithMarks) {
  std::vector<std::u16string> strings;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::u16string alphabet;
  for (char16_t c : kAlphabet) {
    const TBiDiClass k = BiDiClassOf(c);
    if (!WithArabic && (k == bcAL || k == bcAN || c == 0x064E)) continue;
    if (!WithMarks && k == bcNSM) continue;
    alphabet += c;
  }
  while (int32_t(strings.size()) < Count) {
    std::u16string s;
    const uint32_t length = 1 + next(14);
    for (uint32_t i = 0; i < length; ++i) {
      if (WithControls && next(5) == 0)
        s += kControls[next(uint32_t(kControls.size()))];
      else
        s += alphabet[next(uint32_t(alphabet.size()))];
    }
    strings.push_back(s);
  }
  return strings;
}

// Text, one embedding or override closed by PDF, text: each part of one to
// five characters, the last one not white space (which the full algorithm
// moves to the paragraph level). The four characters next to the two controls
// are strong: where a neutral or a number meets a control, the full
// algorithm's level runs and ours differ (it resolves them against the
// levels on both sides, we by the runs before and after).
std::vector<std::u16string> MakeEmbeddedStrings(int32_t Count) {
  const std::vector<std::u16string> parts = MakeStrings(3 * Count, false, true, false);
  const std::u16string strong = u"aZ\u00E9\u0436\u05D0\u05E9\u0627\u0644";
  std::vector<std::u16string> strings;
  uint32_t seed = 777;
  auto next = [&seed](size_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int32_t i = 0; i < Count; ++i) {
    std::u16string before = parts[size_t(3 * i)].substr(0, 5), inner = parts[size_t(3 * i + 1)].substr(0, 5),
                   after = parts[size_t(3 * i + 2)].substr(0, 5);
    before.back() = strong[next(strong.size())];
    inner.front() = strong[next(strong.size())];
    inner.back() = strong[next(strong.size())];
    after.front() = strong[next(strong.size())];
    if (after.back() == u' ') after.back() = u'a';
    const char16_t control = kControls[std::array{0, 1, 3, 4}[next(4)]];
    strings.push_back(before + control + inner + u'\u202C' + after);
  }
  return strings;
}

// The tool's answer for every string, one output line per input line.
std::vector<std::string> RunFribidi(const std::vector<std::u16string>& Strings, const std::string& Options) {
  char path[] = "/tmp/xyl_bidi_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream file(path, std::ios::binary);
    for (const std::u16string& s : Strings) file << core::UTF16ToUTF8(s) << "\n";
  }
  const std::string out = RunCommand("fribidi --nopad --nobreak " + Options + " " + path);
  std::remove(path);
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

struct TToolDirection {
  int32_t Direction;
  const char* Option;
};
constexpr TToolDirection kToolDirections[] = {
    {bdAuto, ""}, {bdLtrEmbedding, "--ltr"}, {bdRtlEmbedding, "--rtl"}};

// The logical indexes of the visible characters in visual order.
std::vector<int32_t> VisibleOrder(const std::u16string& Text, const std::vector<int32_t>& Order) {
  std::vector<int32_t> visible;
  for (int32_t i : Order)
    if (!IsControl(Text[size_t(i)])) visible.push_back(i);
  return visible;
}

void CompareOrderWithFribidi(const std::vector<std::u16string>& strings) {
  for (const TToolDirection& d : kToolDirections) {
    const std::vector<std::string> lines = RunFribidi(strings, std::string("--novisual --vtol ") + d.Option);
    ASSERT_EQ(lines.size(), strings.size()) << "is fribidi installed (scripts/install-deps.sh)?";
    int32_t mismatches = 0;
    for (size_t k = 0; k < strings.size(); ++k) {
      std::vector<int32_t> expected;
      std::istringstream fields(lines[k]);
      for (int32_t i; fields >> i;) expected.push_back(i);
      std::vector<TRun> runs = RunsOfText(strings[k]);
      const std::vector<int32_t> ours = VisualOrder(runs, d.Direction);
      if (VisibleOrder(strings[k], ours) != VisibleOrder(strings[k], expected) && ++mismatches <= 5)
        ADD_FAILURE() << "direction " << d.Direction << ": \"" << core::UTF16ToUTF8(strings[k])
                      << "\" fribidi " << lines[k] << " ours " << testing::PrintToString(ours);
    }
    EXPECT_EQ(mismatches, 0) << "direction " << d.Direction;
  }
}

TEST(BiDi, VisualOrderAsFribidi) { CompareOrderWithFribidi(MakeStrings(400, false, true, false)); }

TEST(BiDi, VisualOrderWithEmbeddingsAsFribidi) { CompareOrderWithFribidi(MakeEmbeddedStrings(400)); }

// The levels, combining marks included (the tool moves a mark after its base
// in the visual order, which we leave to the text element). A paragraph we
// start at level 2 is the tool's left-to-right one, two levels up.
TEST(BiDi, LevelsAsFribidi) {
  const std::vector<std::u16string> strings = MakeStrings(400, false, true, true);
  for (const TToolDirection& d : kToolDirections) {
    const std::vector<std::string> lines =
        RunFribidi(strings, std::string("--novisual --levels ") + d.Option);
    ASSERT_EQ(lines.size(), strings.size()) << "is fribidi installed (scripts/install-deps.sh)?";
    const int32_t shift = d.Direction == bdLtrEmbedding ? 2 : 0;
    for (size_t k = 0; k < strings.size(); ++k) {
      std::vector<int32_t> expected;
      std::istringstream fields(lines[k]);
      for (int32_t i; fields >> i;) expected.push_back(i + shift);
      std::vector<TRun> runs = RunsOfText(strings[k]);
      ASSERT_EQ(ResolveLevels(runs, 0, int32_t(runs.size()), d.Direction), int32_t(runs.size()));
      EXPECT_EQ(Levels(runs), expected)
          << "direction " << d.Direction << ": \"" << core::UTF16ToUTF8(strings[k]) << "\"";
    }
  }
}

// The visual strings themselves (no Arabic: the tool shapes it).
TEST(BiDi, VisualTextAsFribidi) {
  const std::vector<std::u16string> strings = MakeStrings(300, false, false, false);
  for (const TToolDirection& d : kToolDirections) {
    const std::vector<std::string> lines = RunFribidi(strings, d.Option);
    ASSERT_EQ(lines.size(), strings.size()) << "is fribidi installed (scripts/install-deps.sh)?";
    for (size_t k = 0; k < strings.size(); ++k) {
      std::vector<TRun> runs = RunsOfText(strings[k]);
      std::u16string visual;
      for (int32_t i : VisualOrder(runs, d.Direction)) visual += strings[k][size_t(i)];
      EXPECT_EQ(core::UTF16ToUTF8(visual), lines[k])
          << "direction " << d.Direction << ": \"" << core::UTF16ToUTF8(strings[k]) << "\"";
    }
  }
}

// Lines of numbers with their separators and terminators, neutrals between
// scripts, marks, Arabic text and trailing white space: the visual position
// of every code unit, from the line's levels, is the tool's.
TEST(LineLevels, VisualPositionsEqualFribidi) {
  const std::vector<std::u16string> strings = {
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
      u"\u0633\u0644\u0627\u0645 -3 \u05D0\u05D1",
      u"\u05D0\u05D1 12 -3 \u05D2\u05D3",
      u"\u0628\u064A\u062A \u0633\u0644\u0627\u0645 $7 $7 \u05E2\u05D5\u05DC\u05DD 12%",
      u"a\tb \u05D0\t\u05D1 ",
      u"\u0643\u062A\u0628  Total  \u0667%",
      u"\u0645\u0631\u062D\u0628\u0627 \u0662\u0663%  Total: \u20AC06 - \u20AC\u0664\u0666\u0663\u066A $\u0662%",
      // punctuation of the right-to-left scripts, the tatweel, the minus sign
      // and full-width forms, as the character database classes them
      u"Hello \u0633\u0644\u0627\u0645\u061F",
      u"abc \u0633\u0644\u0627\u0645\u061B def",
      u"\u0633\u0640\u0644\u0627\u0645 abc",
      u"abc \u05D0\u05D1\u05BE\u05D2 def",
      u"\u05D0\u05D1 \u22123 \u05D2\u05D3",
      u"\u05D0 \uFF11\uFF12\uFF05 abc",
      // joiners, soft hyphens and zero-width spaces inside numbers and words
      u"a \u05D0 1\u200D2 \u00AD3",
      u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 12% abc",
      u"abc \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u0661\u200D\u0662 $3",
      u"\u05D0\u200B1\u200B2\u200B abc",
  };
  for (const TToolDirection& d : kToolDirections) {
    const std::vector<std::string> lines = RunFribidi(strings, std::string("--novisual --ltov ") + d.Option);
    ASSERT_EQ(lines.size(), strings.size()) << "is fribidi installed (scripts/install-deps.sh)?";
    std::vector<uint8_t> levels;
    std::vector<uint32_t> order;
    for (size_t k = 0; k < strings.size(); ++k) {
      std::vector<uint32_t> expected;
      std::istringstream fields(lines[k]);
      for (uint32_t v; fields >> v;) expected.push_back(v);
      ResolveLineLevels(strings[k], d.Direction, levels);
      ASSERT_EQ(levels.size(), strings[k].size());
      VisualPositions(levels, order);
      EXPECT_EQ(order, expected) << "(" << d.Option << ") " << core::UTF16ToUTF8(strings[k]);
    }
  }
}

// The table of mixed lines: 5,200 random lines, half of them Hebrew, Arabic
// and Latin words with signed numbers, currency and percent signs between
// separators, half short mixes of signs, numbers, brackets and other
// neutrals, letters and controls in any order, each in the three paragraph directions (15,600
// lines): the visual position of every code unit is the tool's.
TEST(LineLevels, TableOfMixedLinesEqualsFribidi) {
  std::mt19937 random(135);
  std::vector<std::u16string> strings = {u"12% -3 ; \u05D0\u05D1", u"\u05D0 -3",        u"\u05D0 12% -3",
                                         u"\u05D0 3- \u05D1",      u"\u0633 +5 \u05D0", u"\u05D0 $-3 x"};
  while (strings.size() < 5200)
    strings.push_back(strings.size() % 2 ? test_support::RandomMixedLine(random)
                                         : test_support::RandomSignsAndNumbersLine(random));
  int32_t lines = 0, differing = 0;
  std::vector<uint8_t> levels;
  std::vector<uint32_t> order;
  for (const TToolDirection& d : kToolDirections) {
    const std::vector<std::string> out = RunFribidi(strings, std::string("--novisual --ltov ") + d.Option);
    ASSERT_EQ(out.size(), strings.size()) << "is fribidi installed (scripts/install-deps.sh)?";
    for (size_t k = 0; k < strings.size(); ++k, ++lines) {
      std::vector<uint32_t> expected;
      std::istringstream fields(out[k]);
      for (uint32_t v; fields >> v;) expected.push_back(v);
      ResolveLineLevels(strings[k], d.Direction, levels);
      VisualPositions(levels, order);
      if (order != expected && ++differing <= 5)
        ADD_FAILURE() << "(" << d.Option << ") \"" << core::UTF16ToUTF8(strings[k]) << "\" fribidi " << out[k]
                      << " ours " << testing::PrintToString(order);
    }
  }
  EXPECT_EQ(lines, 15600);
  EXPECT_EQ(differing, 0) << "of " << lines << " lines";
}

// The conformance cases of the Unicode Character Database (BidiTest.txt of
// Debian's unicode-data): sequences of classes, each spelled here by one
// character of the class, with their levels and visual order in each
// paragraph direction they name. Left out: the cases with isolate controls
// (neutrals to us) and those whose embeddings pass our deepest level.
TEST(LineLevels, UnicodeConformanceCases) {
  std::ifstream in("/usr/share/unicode/BidiTest.txt");
  ASSERT_TRUE(in) << "is unicode-data installed (scripts/install-deps.sh)?";
  const std::map<std::string, char16_t> spelling = {
      {"L", u'a'},       {"R", u'\u05D0'},   {"AL", u'\u0627'},  {"EN", u'1'},        {"ES", u'+'},
      {"ET", u'$'},      {"AN", u'\u0661'},  {"CS", u','},        {"NSM", u'\u0301'}, {"BN", u'\u00AD'},
      {"B", u'\u2029'}, {"S", u'\t'},       {"WS", u' '},        {"ON", u'!'},        {"LRE", u'\u202A'},
      {"RLE", u'\u202B'}, {"PDF", u'\u202C'}, {"LRO", u'\u202D'}, {"RLO", u'\u202E'}};
  std::vector<std::string> expectedLevels, expectedOrder;
  int32_t cases = 0, differing = 0;
  std::vector<uint8_t> levels;
  std::vector<uint32_t> positions;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string>* fields = line.rfind("@Levels:", 0) == 0    ? &expectedLevels
                                       : line.rfind("@Reorder:", 0) == 0 ? &expectedOrder
                                                                         : nullptr;
    if (fields) {
      fields->clear();
      std::istringstream f(line.substr(line.find(':') + 1));
      for (std::string t; f >> t;) fields->push_back(t);
      continue;
    }
    const size_t semicolon = line.find(';');
    std::istringstream classes(line.substr(0, semicolon));
    std::u16string text;
    bool spelled = true;
    for (std::string t; classes >> t && spelled;) {
      const auto it = spelling.find(t);
      spelled = it != spelling.end();
      if (spelled) text += it->second;
    }
    int32_t deepest = 0;
    for (const std::string& l : expectedLevels)
      if (l != "x") deepest = std::max(deepest, std::stoi(l));
    if (!spelled || deepest + 2 > kMaxExplicitLevel) continue;
    const int32_t directions = std::stoi(line.substr(semicolon + 1));  // 1 auto, 2 left to right, 4 right to left
    for (const int32_t d : {bdAuto, bdLtrEmbedding, bdRtlEmbedding}) {
      if ((directions & (1 << d)) == 0) continue;
      ++cases;
      ResolveLineLevels(text, d, levels);
      VisualPositions(levels, positions);
      const int32_t shift = d == bdLtrEmbedding ? 2 : 0;  // our left-to-right paragraph is at level 2
      bool same = levels.size() == expectedLevels.size();
      std::vector<std::pair<uint32_t, size_t>> visible;  // (position, index) of the characters with a level
      for (size_t i = 0; i < expectedLevels.size() && same; ++i) {
        if (expectedLevels[i] == "x") continue;
        same = levels[i] == std::stoi(expectedLevels[i]) + shift;
        visible.emplace_back(positions[i], i);
      }
      std::sort(visible.begin(), visible.end());
      std::vector<std::string> order;
      for (const auto& v : visible) order.push_back(std::to_string(v.second));
      if ((!same || order != expectedOrder) && ++differing <= 5)
        ADD_FAILURE() << "direction " << d << ": " << line << "; ours "
                      << testing::PrintToString(std::vector<int32_t>(levels.begin(), levels.end()));
    }
  }
  EXPECT_GT(cases, 350000);
  EXPECT_EQ(differing, 0) << "of " << cases << " cases";
}

// The conformance cases of the character database given as characters
// (BidiCharacterTest.txt): paired brackets, numbers, marks and controls in
// each paragraph direction. Left out: the cases with isolate controls and
// those beyond the basic plane (which the file counts by code point).
TEST(LineLevels, UnicodeCharacterConformanceCases) {
  std::ifstream in("/usr/share/unicode/BidiCharacterTest.txt");
  ASSERT_TRUE(in) << "is unicode-data installed (scripts/install-deps.sh)?";
  int32_t cases = 0, differing = 0;
  std::vector<uint8_t> levels;
  std::vector<uint32_t> positions;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;  // code points; direction; paragraph level; levels; order
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, ';');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 5u) << line;
    std::istringstream codes(fields[0]);
    std::u16string text;
    bool kept = true;
    for (std::string c; codes >> c;) {
      const unsigned long code = std::stoul(c, nullptr, 16);
      kept = kept && code <= 0xFFFF && !(code >= 0x2066 && code <= 0x2069);
      text += char16_t(code);
    }
    if (!kept) continue;
    ++cases;
    const int32_t direction = std::array{bdLtrEmbedding, bdRtlEmbedding, bdAuto}[size_t(std::stoi(fields[1]))];
    const int32_t shift = direction == bdLtrEmbedding ? 2 : 0;
    const int32_t paragraph = ResolveLineLevels(text, direction, levels);
    VisualPositions(levels, positions);
    bool same = paragraph == std::stoi(fields[2]) + shift;
    std::istringstream expected(fields[3]);
    std::vector<std::pair<uint32_t, size_t>> visible;
    size_t i = 0;
    for (std::string l; expected >> l && same; ++i) {
      if (l == "x") continue;
      same = i < levels.size() && levels[i] == std::stoi(l) + shift;
      visible.emplace_back(positions[i], i);
    }
    std::sort(visible.begin(), visible.end());
    std::string order;
    for (const auto& v : visible) order += (order.empty() ? "" : " ") + std::to_string(v.second);
    std::istringstream expectedOrder(fields[4]);
    std::string wanted;
    for (std::string o; expectedOrder >> o;) wanted += (wanted.empty() ? "" : " ") + o;
    if ((!same || order != wanted) && ++differing <= 5)
      ADD_FAILURE() << line << "; ours " << testing::PrintToString(std::vector<int32_t>(levels.begin(), levels.end()))
                    << " order " << order;
  }
  EXPECT_GT(cases, 50000);
  EXPECT_EQ(differing, 0) << "of " << cases << " cases";
}

// Embedding and override controls, matched and closing nothing, between
// strong characters and numbers: the visual order of the visible characters
// is the tool's. A control shows nothing, so it must not cut the run of the
// characters around it (a stray PDF among Latin words of a right-to-left
// line would swap the words).
TEST(LineLevels, ControlsDoNotCutTheRunsAroundThem) {
  const std::vector<std::u16string> strings = {
      u"\u05D0\u05D1 ab\u202Ccd",
      u"12 a\u202Cbc",
      u"ab\u202Ccd \u05D0",
      u"\u05D0\u202C\u05D1 abc",
      u"abc \u05D0\u05D1\u202C\u05D2 def",
      u"x\u202Cy\u202Cz \u05E9",
      u"\u0627\u0644\u202C\u0633 12",
      u"ab\u202B\u05D0\u05D1\u202Ccd",
      u"\u05D0\u202Aab\u202C\u05D1",
      u"ab\u202Ecd\u202Cef \u05D0",
      u"\u05D0\u202Dab\u202C\u05D1",
      u"\u05D0 1\u202C2 \u05D1",
  };
  for (const TToolDirection& d : kToolDirections) {
    const std::vector<std::string> lines = RunFribidi(strings, std::string("--novisual --vtol ") + d.Option);
    ASSERT_EQ(lines.size(), strings.size()) << "is fribidi installed (scripts/install-deps.sh)?";
    std::vector<uint8_t> levels;
    std::vector<uint32_t> positions;
    for (size_t k = 0; k < strings.size(); ++k) {
      std::vector<int32_t> expected;
      std::istringstream fields(lines[k]);
      for (int32_t i; fields >> i;) expected.push_back(i);
      ResolveLineLevels(strings[k], d.Direction, levels);
      VisualPositions(levels, positions);
      std::vector<int32_t> ours(positions.size());
      for (size_t i = 0; i < positions.size(); ++i) ours[positions[i]] = int32_t(i);
      EXPECT_EQ(VisibleOrder(strings[k], ours), VisibleOrder(strings[k], expected))
          << "(" << d.Option << ") " << core::UTF16ToUTF8(strings[k]);
    }
  }
}

// Lines with no right-to-left letter that still leave the paragraph's level:
// direction controls around Latin letters, the right-to-left mark and Arabic
// digits, in a paragraph of either direction. The levels are the tool's.
TEST(LineLevels, LinesThatMoveWithoutRightToLeftLetters) {
  const std::vector<std::u16string> strings = {
      u"abc 12",     u"a\u202Bb c\u202Cd", u"a\u202Eb c\u202C", u"a\u202Ab\u202C c", u"a\u202Db\u202C",
      u"a \u200F b", u"a\u200Fb",          u"a \u0661\u0662",   u"\u202Eabc",
  };
  std::vector<uint8_t> levels;
  for (const TToolDirection& d : kToolDirections) {
    const std::vector<std::string> lines =
        RunFribidi(strings, std::string("--novisual --levels ") + d.Option);
    ASSERT_EQ(lines.size(), strings.size()) << "is fribidi installed (scripts/install-deps.sh)?";
    const int32_t shift = d.Direction == bdLtrEmbedding ? 2 : 0;
    for (size_t k = 0; k < strings.size(); ++k) {
      std::vector<uint8_t> expected;
      std::istringstream fields(lines[k]);
      for (int32_t i; fields >> i;) expected.push_back(uint8_t(i + shift));
      ResolveLineLevels(strings[k], d.Direction, levels);
      EXPECT_EQ(levels, expected) << "(" << d.Option << ") " << core::UTF16ToUTF8(strings[k]);
    }
  }
  // Beyond the basic plane (our encoder writes such a character as two
  // surrogates, which the tool does not read: its levels for these lines,
  // taken apart, are written out, a pair's on both units): an Adlam letter
  // and a Rumi digit.
  struct TCase {
    std::u16string Text;
    int32_t Direction;
    std::vector<uint8_t> Levels;
  } cases[] = {
      {u"\U0001E900 a", bdAuto, {1, 1, 1, 2}},
      {u"\U0001E900 a", bdLtrEmbedding, {3, 3, 2, 2}},
      {u"\U0001E900 a", bdRtlEmbedding, {1, 1, 1, 2}},
      {u"a \U00010E60", bdAuto, {0, 0, 2, 2}},
      {u"a \U00010E60", bdLtrEmbedding, {2, 2, 4, 4}},
      {u"a \U00010E60", bdRtlEmbedding, {2, 1, 2, 2}},
      // A paragraph overridden to one direction: every character takes it.
      {u"ab 1", bdRtlOverride, {1, 1, 1, 1}},
      {u"ab 1", bdLtrOverride, {2, 2, 2, 2}},
  };
  for (const TCase& c : cases) {
    ResolveLineLevels(c.Text, c.Direction, levels);
    EXPECT_EQ(levels, c.Levels) << c.Direction << " " << testing::PrintToString(c.Text);
  }
}

// An embedding that would pass level 62 opens nothing and the PDF that
// matches it closes nothing; the rest of the line resolves as usual.
TEST(LineLevels, EmbeddingsBeyondTheDeepestLevelOpenNothing) {
  const std::u16string deep = u"a" + std::u16string(31, u'\u202B') + u"\u202A";  // levels 1, 3, ..., 61, 62
  struct TCase {
    std::u16string Tail;
    std::vector<uint8_t> Levels;  // of the tail's characters
  } cases[] = {
      // an RLE too deep, a Hebrew letter still at 62, its PDF, one more at
      // 62, the PDF of the LRE, a last one at 61 (a control takes the level
      // of the character before it)
      {u"\u202B\u05D0\u202C\u05D0\u202C\u05D0", {0, 63, 63, 63, 63, 61}},
      // two overrides too deep: the letter is not forced; two PDFs close
      // them, the third the LRE
      {u"\u202E\u202Db\u202C\u202C\u202C\u05D0", {0, 0, 62, 62, 62, 62, 61}},
      // within the limit the PDFs close the LRE and the innermost RLE
      {u"\u202C\u202C1\u05D0", {0, 0, 60, 59}},
  };
  std::vector<uint8_t> levels;
  for (const TCase& c : cases) {
    EXPECT_EQ(ResolveLineLevels(deep + c.Tail, bdAuto, levels), 0);
    ASSERT_EQ(levels.size(), deep.size() + c.Tail.size());
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(std::vector<uint8_t>(levels.begin() + std::ptrdiff_t(deep.size()), levels.end()), c.Levels)
        << testing::PrintToString(c.Tail);
  }
}

TEST(LineLevels, LeftToRightLinesAndParagraphLevels) {
  std::vector<uint8_t> levels;
  EXPECT_EQ(ResolveLineLevels(u"abc 12", bdAuto, levels), 0);
  EXPECT_EQ(levels, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ResolveLineLevels(u"abc", bdLtrEmbedding, levels), 2);
  EXPECT_EQ(levels, (std::vector<uint8_t>{2, 2, 2}));
  EXPECT_EQ(ResolveLineLevels(u"\u05D0 ", bdAuto, levels), 1);
  EXPECT_EQ(levels, (std::vector<uint8_t>{1, 1}));
  // Arabic digits alone are numbers at a higher level.
  EXPECT_EQ(ResolveLineLevels(u"a \u0661", bdAuto, levels), 0);
  EXPECT_EQ(levels, (std::vector<uint8_t>{0, 0, 2}));
  // An emoji's two code units share its class.
  EXPECT_EQ(ResolveLineLevels(u"\u05D0 \U0001F600 \u05D1", bdAuto, levels), 1);
  EXPECT_EQ(levels, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(ResolveLineLevels(u"", bdAuto, levels), 0);
  EXPECT_TRUE(levels.empty());
}

}  // namespace
}  // namespace text
