#include "text/bidi.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/exceptions.h"
#include "platform/fonts/fonts.h"

namespace text {
namespace {

// --- the class table ------------------------------------------------------------------

struct TClassRange {
  char16_t First, Last;
  TBiDiClass Class;
};

// The entries that are not ON; they do not overlap.
constexpr TClassRange kClassRanges[] = {
    {0x0020, 0x0020, bcWS},  {0x002C, 0x002C, bcCS},  {0x002E, 0x002F, bcCS},  {0x0030, 0x0039, bcEN},
    {0x0041, 0x005A, bcL},   {0x0061, 0x007A, bcL},   {0x00C0, 0x00F6, bcL},   {0x00F9, 0x02A8, bcL},
    {0x0300, 0x037F, bcNSM}, {0x0401, 0x044F, bcL},   {0x0451, 0x045C, bcL},   {0x0591, 0x05F4, bcR},
    {0x0621, 0x064A, bcAL},  {0x064B, 0x0652, bcNSM}, {0x0660, 0x0669, bcAN},  {0x066E, 0x06D3, bcAL},
    {0x06F0, 0x06F9, bcAN},  {0x202A, 0x202A, bcLRE}, {0x202B, 0x202B, bcRLE}, {0x202C, 0x202C, bcPDF},
    {0x202D, 0x202D, bcLRO}, {0x202E, 0x202E, bcRLO}, {0x202F, 0x202F, bcCS},
};

std::array<TBiDiClass, 0x10000> BuildBiDiClasses() {
  std::array<TBiDiClass, 0x10000> table;
  table.fill(bcON);
  for (const TClassRange& range : kClassRanges)
    std::fill(table.begin() + range.First, table.begin() + range.Last + 1, range.Class);
  return table;
}

// --- state machines ----------------------------------------------------------------------

// One cell of a state table: the class set for the pending runs and for the
// current run (kNone: none), whether the current run joins the pending runs,
// and the next state.
constexpr int8_t kNone = -1;
constexpr int8_t kEmbedding = -2;  // neutrals: the embedding direction of the previous level

struct TAction {
  int8_t Pending = kNone;
  int8_t Current = kNone;
  bool Add = false;
  uint8_t Next = 0;
};

constexpr TAction Go(uint8_t Next) { return {kNone, kNone, false, Next}; }
constexpr TAction Cur(TBiDiClass C, uint8_t Next) { return {kNone, int8_t(C), false, Next}; }
constexpr TAction Add(uint8_t Next) { return {kNone, kNone, true, Next}; }
constexpr TAction Run(int8_t C, uint8_t Next) { return {C, kNone, false, Next}; }
constexpr TAction RunCur(TBiDiClass P, TBiDiClass C, uint8_t Next) {
  return {int8_t(P), int8_t(C), false, Next};
}
constexpr TAction RunAdd(TBiDiClass P, uint8_t Next) { return {int8_t(P), kNone, true, Next}; }

constexpr int8_t ON = bcON, L = bcL, R = bcR, AN = bcAN;
constexpr TBiDiClass kON = bcON, kL = bcL, kR = bcR, kAN = bcAN, kEN = bcEN;

// Weak types. Columns ON, L, R, AN, EN, AL, NSM, CS, ES, ET (the class values
// 0 to 9). States 0, 1, 2 follow AL, R, L; 3, 4, 5 those with a neutral; 6, 7
// ET after R and L; 8 a number after AL; 9, 10 AN and EN after R; 11, 12 AN and
// EN after L; 13 to 17 a separator after 8 to 12; 18, 19 ET after 10 and 12.
constexpr int kWeakColumns = 10;
constexpr TAction kWeak[20][kWeakColumns] = {
    {Go(3), Go(2), Go(1), Go(8), Cur(kAN, 8), Cur(kR, 0), Cur(kR, 0), Cur(kON, 3), Cur(kON, 3), Cur(kON, 3)},
    {Go(4), Go(2), Go(1), Go(9), Cur(kEN, 10), Cur(kR, 0), Cur(kR, 1), Cur(kON, 4), Cur(kON, 4), Add(6)},
    {Go(5), Go(2), Go(1), Go(11), Cur(kL, 12), Cur(kR, 0), Cur(kL, 2), Cur(kON, 5), Cur(kON, 5), Add(7)},
    {Go(3), Go(2), Go(1), Go(8), Cur(kAN, 8), Cur(kR, 0), Cur(kON, 3), Cur(kON, 3), Cur(kON, 3), Cur(kON, 3)},
    {Go(4), Go(2), Go(1), Go(9), Cur(kEN, 10), Cur(kR, 0), Cur(kON, 4), Cur(kON, 4), Cur(kON, 4), Add(6)},
    {Go(5), Go(2), Go(1), Go(11), Cur(kL, 12), Cur(kR, 0), Cur(kON, 5), Cur(kON, 5), Cur(kON, 5), Add(7)},
    {Run(ON, 4), Run(ON, 2), Run(ON, 1), Run(ON, 9), RunCur(kEN, kEN, 10), RunCur(kON, kR, 0), Add(6),
     RunCur(kON, kON, 4), RunCur(kON, kON, 4), Add(6)},
    {Run(ON, 5), Run(ON, 2), Run(ON, 1), Run(ON, 11), RunCur(kL, kL, 12), RunCur(kON, kR, 0), Add(7),
     RunCur(kON, kON, 5), RunCur(kON, kON, 5), Add(7)},
    {Go(3), Go(2), Go(1), Go(8), Cur(kAN, 8), Cur(kR, 0), Cur(kAN, 8), Add(13), Cur(kON, 3), Cur(kON, 3)},
    {Go(4), Go(2), Go(1), Go(9), Cur(kEN, 10), Cur(kR, 0), Cur(kAN, 9), Add(14), Cur(kON, 4), Add(6)},
    {Go(4), Go(2), Go(1), Go(9), Cur(kEN, 10), Cur(kR, 0), Cur(kEN, 10), Add(15), Add(15), Cur(kEN, 18)},
    {Go(5), Go(2), Go(1), Go(11), Cur(kL, 12), Cur(kR, 0), Cur(kAN, 11), Add(16), Cur(kON, 5), Add(7)},
    {Go(5), Go(2), Go(1), Go(11), Cur(kL, 12), Cur(kR, 0), Cur(kL, 12), Add(17), Add(17), Cur(kL, 19)},
    {Run(ON, 3), Run(ON, 2), Run(ON, 1), Run(AN, 8), RunCur(kAN, kAN, 8), RunCur(kON, kR, 0),
     RunCur(kON, kON, 3), RunCur(kON, kON, 3), RunCur(kON, kON, 3), RunCur(kON, kON, 3)},
    {Run(ON, 4), Run(ON, 2), Run(ON, 1), Run(AN, 9), RunCur(kON, kEN, 10), RunCur(kON, kR, 0),
     RunCur(kON, kON, 4), RunCur(kON, kON, 4), RunCur(kON, kON, 4), RunAdd(kON, 6)},
    {Run(ON, 4), Run(ON, 2), Run(ON, 1), Run(ON, 9), RunCur(kEN, kEN, 10), RunCur(kON, kR, 0),
     RunCur(kON, kON, 4), RunCur(kON, kON, 4), RunCur(kON, kON, 4), RunAdd(kON, 6)},
    {Run(ON, 5), Run(ON, 2), Run(ON, 1), Run(AN, 11), RunCur(kON, kL, 12), RunCur(kON, kR, 0),
     RunCur(kON, kON, 5), RunCur(kON, kON, 5), RunCur(kON, kON, 5), RunAdd(kON, 7)},
    {Run(ON, 5), Run(ON, 2), Run(ON, 1), Run(ON, 11), RunCur(kL, kL, 12), RunCur(kON, kR, 0),
     RunCur(kON, kON, 5), RunCur(kON, kON, 5), RunCur(kON, kON, 5), RunAdd(kON, 7)},
    {Go(4), Go(2), Go(1), Go(9), Cur(kEN, 10), Cur(kR, 0), Cur(kEN, 18), Cur(kON, 4), Cur(kON, 4),
     Cur(kEN, 18)},
    {Go(5), Go(2), Go(1), Go(11), Cur(kL, 12), Cur(kR, 0), Cur(kL, 19), Cur(kON, 5), Cur(kON, 5),
     Cur(kL, 19)},
};

// Neutral types. Columns ON, L, R, AN, EN. State 0 follows R, 1 follows L, 2
// and 3 are neutrals after R and after L, 4 is AN after L, 5 a neutral after 4.
constexpr int8_t E = kEmbedding;
constexpr TAction kNeutral[6][5] = {
    {Add(2), Go(1), Go(0), Go(0), Go(0)},
    {Add(3), Go(1), Go(0), Go(4), Cur(kL, 1)},
    {Add(2), Run(E, 1), Run(R, 0), Run(R, 0), Run(R, 0)},
    {Add(3), Run(L, 1), Run(E, 0), Run(E, 4), RunCur(kL, kL, 1)},
    {Add(5), Go(1), Go(0), Go(4), Cur(kL, 1)},
    {Add(5), Run(E, 1), Run(R, 0), Run(R, 4), Run(E, 1)},
};

[[noreturn]] void Fail(const std::string& Message) {
  core::AssertionFailure(Message, __FILE_NAME__, __LINE__);
}

// Gives the Pending runs just before End the class C.
void SetPending(TRun* Runs, int32_t End, int32_t Pending, TBiDiClass C) {
  for (int32_t k = End - Pending; k < End; ++k) Runs[k].BiDiType = C;
}

// Explicit embeddings and overrides, by recursion; answers the runs consumed.
int32_t ResolveExplicit(TRun* Runs, int32_t Count, int32_t Level, int8_t Override, bool Nested) {
  int32_t i = 0;
  while (i < Count) {
    TRun& r = Runs[i];
    const TBiDiClass c = r.BiDiType;
    if (c == bcRLO || c == bcRLE || c == bcLRO || c == bcLRE) {
      const bool rtl = c == bcRLO || c == bcRLE;
      const int32_t n = rtl ? NextOddLevel(Level) : NextEvenLevel(Level);
      if (n > kMaxExplicitLevel) {  // not opened: the weak stage rejects the control
        ++i;
        continue;
      }
      r.Level = uint16_t(n);
      r.BiDiType = bcBN;
      const int8_t inner = c == bcRLO ? int8_t(bcR) : c == bcLRO ? int8_t(bcL) : kNone;
      i += ResolveExplicit(Runs + i + 1, Count - i - 1, n, inner, true) + 1;
    } else if (c == bcPDF) {
      r.BiDiType = bcBN;
      r.Level = uint16_t(Level);
      if (Nested) return i + 1;
      ++i;
    } else {
      r.Level = uint16_t(Level);
      if (Override != kNone && c != bcBN) r.BiDiType = TBiDiClass(Override);
      ++i;
    }
  }
  return i;
}

void ResolveWeak(TRun* Runs, int32_t Count, int32_t Level) {
  int32_t state = IsOddLevel(Level) ? 1 : 2;
  int32_t pending = 0;
  for (int32_t i = 0; i < Count; ++i) {
    TRun& r = Runs[i];
    TBiDiClass c = r.BiDiType;
    if (c == bcBN) {
      // A boundary neutral just before a level change stands for the start of
      // the next level run, as the start of a paragraph would.
      const TRun* next = i + 1 < Count ? &Runs[i + 1] : nullptr;
      if (next && next->BiDiType != bcBN && next->Level != Level) {
        if (next->Level > r.Level) r.Level = next->Level;
        r.BiDiType = c = EmbeddingDirection(next->Level);
      } else {
        ++pending;
        continue;
      }
    } else if (c == bcWS || c == bcS || c == bcB) {
      r.BiDiType = c = bcON;
    } else if (c >= kWeakColumns) {
      Fail(" Invalid charecter state ");
    }
    const TAction& a = kWeak[state][c];
    if (a.Pending != kNone) SetPending(Runs, i, pending, TBiDiClass(a.Pending));
    if (a.Pending != kNone || a.Add) pending = 0;
    if (a.Current != kNone) r.BiDiType = TBiDiClass(a.Current);
    if (a.Add) ++pending;
    state = a.Next;
  }
  for (int32_t i = Count - 1; i > 0 && Runs[i].BiDiType == bcCS; --i) Runs[i].BiDiType = bcON;
}

TBiDiClass DeferredNeutral(const TAction& A, int32_t PreviousLevel) {
  return A.Pending == kEmbedding ? EmbeddingDirection(PreviousLevel) : TBiDiClass(A.Pending);
}

void ResolveNeutrals(TRun* Runs, int32_t Count, int32_t Level) {
  int32_t state = IsOddLevel(Level) ? 0 : 1;
  int32_t pending = 0;
  int32_t previousLevel = Level;
  for (int32_t i = 0; i < Count; ++i) {
    TRun& r = Runs[i];
    const TBiDiClass c = r.BiDiType;
    if (c == bcBN) {
      if (pending > 0) ++pending;
      continue;
    }
    if (c > bcEN) Fail("Value of Runs[APos + i].BiDiType is Incorect " + std::to_string(i));
    const TAction& a = kNeutral[state][c];
    if (a.Pending != kNone) {
      SetPending(Runs, i, pending, DeferredNeutral(a, previousLevel));
      pending = 0;
    }
    if (a.Current != kNone) r.BiDiType = TBiDiClass(a.Current);
    if (a.Add) ++pending;
    state = a.Next;
    previousLevel = r.Level;
  }
  const TAction& a = kNeutral[state][EmbeddingDirection(previousLevel)];
  if (a.Pending != kNone) SetPending(Runs, Count, pending, DeferredNeutral(a, previousLevel));
}

void ResolveImplicit(TRun* Runs, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    TRun& r = Runs[i];
    const bool odd = IsOddLevel(r.Level);
    switch (r.BiDiType) {
      case bcL:
        if (odd) r.Level += 1;
        break;
      case bcR:
        if (!odd) r.Level += 1;
        break;
      case bcAN:
      case bcEN:
        r.Level += odd ? 1 : 2;
        break;
      default:
        break;
    }
  }
}

bool ValidRange(size_t Size, int32_t APos, int32_t Count) {
  return APos >= 0 && Count >= 0 && size_t(APos) <= Size && size_t(Count) <= Size - size_t(APos);
}

bool IsStrong(TBiDiClass C) { return C == bcL || C == bcR || C == bcAL; }

}  // namespace

const TBiDiClass* BiDiClasses() {
  static const std::array<TBiDiClass, 0x10000> table = BuildBiDiClasses();
  return table.data();
}

bool IsRightToLeftText(std::u16string_view Text, int32_t Start, int32_t Count) {
  const int64_t first = std::max<int64_t>(Start, 1);
  const int64_t last = std::min<int64_t>(int64_t(Start) + Count - 1, int64_t(Text.size()));
  for (int64_t i = first; i <= last; ++i) {
    const TBiDiClass c = BiDiClassOf(Text[size_t(i - 1)]);
    if (IsStrong(c)) return c != bcL;
  }
  return false;
}

int32_t FirstStrongLevel(std::span<const TRun> Runs, int32_t APos, int32_t Count) {
  if (!ValidRange(Runs.size(), APos, Count)) return 0;
  for (const TRun& r : Runs.subspan(size_t(APos), size_t(Count)))
    if (IsStrong(r.BiDiType)) return r.BiDiType == bcL ? 0 : 1;
  return 0;
}

int32_t ResolveLevels(std::span<TRun> Runs, int32_t APos, int32_t Count, int32_t Direction) {
  if (!ValidRange(Runs.size(), APos, Count)) return 0;
  int32_t level = 0;
  int8_t override = kNone;
  switch (Direction) {
    case bdLtrEmbedding:
      level = NextEvenLevel(0);
      break;
    case bdRtlEmbedding:
      level = NextOddLevel(0);
      break;
    case bdLtrOverride:
      level = NextEvenLevel(0);
      override = bcL;
      break;
    case bdRtlOverride:
      level = NextOddLevel(0);
      override = bcR;
      break;
    default:
      level = FirstStrongLevel(Runs, APos, Count);
      break;
  }
  TRun* runs = Runs.data() + APos;
  try {
    ResolveExplicit(runs, Count, level, override, false);
    ResolveWeak(runs, Count, level);
    ResolveNeutrals(runs, Count, level);
    ResolveImplicit(runs, Count);
  } catch (const core::EAssertionFailed&) {
    return 0;
  }
  return Count;
}

int32_t ReorderRuns(std::span<const TRun> Runs, int32_t APos, int32_t Count, std::span<int32_t> Order) {
  if (Count <= 0 || !ValidRange(Runs.size(), APos, Count) || Order.size() < size_t(Count)) return 0;
  const std::span<const TRun> runs = Runs.subspan(size_t(APos), size_t(Count));
  int32_t top = 0;
  for (const TRun& r : runs) top = std::max<int32_t>(top, r.Level);
  for (int32_t i = 0; i < Count; ++i) Order[size_t(i)] = APos + i;
  for (int32_t j = top; j >= 1; --j) {
    for (int32_t i = 0; i < Count;) {
      if (runs[size_t(i)].Level < j) {
        ++i;
        continue;
      }
      int32_t end = i;
      while (end < Count && runs[size_t(end)].Level >= j) ++end;
      std::reverse(Order.begin() + i, Order.begin() + end);
      i = end;
    }
  }
  return Count;
}

namespace {

static_assert(int(platform::kBidiON) == bcON && int(platform::kBidiL) == bcL && int(platform::kBidiR) == bcR &&
              int(platform::kBidiAN) == bcAN && int(platform::kBidiEN) == bcEN && int(platform::kBidiAL) == bcAL &&
              int(platform::kBidiNSM) == bcNSM && int(platform::kBidiCS) == bcCS && int(platform::kBidiES) == bcES &&
              int(platform::kBidiET) == bcET && int(platform::kBidiBN) == bcBN && int(platform::kBidiS) == bcS &&
              int(platform::kBidiWS) == bcWS && int(platform::kBidiB) == bcB && int(platform::kBidiRLO) == bcRLO &&
              int(platform::kBidiRLE) == bcRLE && int(platform::kBidiLRO) == bcLRO &&
              int(platform::kBidiLRE) == bcLRE && int(platform::kBidiPDF) == bcPDF);

// Calls Visit(index, class) for every code unit of the line, in order (a
// surrogate pair gets its code point's class, on both units); stops early
// when Visit answers false.
template <typename F>
void ForEachClass(std::u16string_view Text, F&& Visit) {
  const platform::TBidiCharClass* const bmp = platform::BmpBidiCharClasses();
  const size_t n = Text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = Text[i];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < n && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF;
    if (!pair) {
      if (!Visit(i, TBiDiClass(bmp[c]))) return;
      continue;
    }
    c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00u);
    const auto k = TBiDiClass(platform::GetBidiCharClass(c));
    if (!Visit(i, k) || !Visit(i + 1, k)) return;
    ++i;
  }
}

// The class of every code unit of the line (a surrogate pair's on both).
void ClassifyLine(std::u16string_view Text, std::vector<TRun>& Runs) {
  Runs.resize(Text.size());
  ForEachClass(Text, [&](size_t I, TBiDiClass K) {
    Runs[I] = {0, K, K};
    return true;
  });
}

// Classes that make a line anything but one level throughout.
bool MovesText(TBiDiClass C) {
  switch (C) {
    case bcR:
    case bcAL:
    case bcAN:
    case bcRLO:
    case bcRLE:
    case bcLRO:
    case bcLRE:
    case bcPDF:
      return true;
    default:
      return false;
  }
}

bool NeedsResolving(const std::vector<TRun>& Runs) {
  return std::any_of(Runs.begin(), Runs.end(), [](const TRun& R) { return MovesText(R.SourceType); });
}

bool NeedsResolving(std::u16string_view Text) {
  bool moves = false;
  ForEachClass(Text, [&](size_t, TBiDiClass K) { return !(moves = MovesText(K)); });
  return moves;
}

bool IsExplicitControl(TBiDiClass C) { return C >= bcRLO && C <= bcPDF; }

// White space as rule L1 sees it: reset to the paragraph level before a
// separator and at the end of the line.
bool ResetsWithSeparator(TBiDiClass C) {
  return C == bcWS || C == bcBN || IsExplicitControl(C);
}

}  // namespace

int32_t ResolveLineLevels(std::u16string_view Text, int32_t Direction, std::vector<uint8_t>& Levels) {
  // Most lines hold nothing that moves: found in one scan, without the
  // working arrays. Their paragraph is left to right (no strong right-to-left
  // character comes first), the level of every character.
  if (Direction != bdRtlEmbedding && Direction != bdRtlOverride && !NeedsResolving(Text)) {
    const int32_t paragraph = Direction == bdLtrEmbedding || Direction == bdLtrOverride ? NextEvenLevel(0) : 0;
    Levels.assign(Text.size(), uint8_t(paragraph));
    return paragraph;
  }
  thread_local std::vector<TRun> all, runs;
  ClassifyLine(Text, all);
  const int32_t n = int32_t(all.size());
  int32_t paragraph = 0;
  switch (Direction) {
    case bdLtrEmbedding:
    case bdLtrOverride:
      paragraph = NextEvenLevel(0);
      break;
    case bdRtlEmbedding:
    case bdRtlOverride:
      paragraph = NextOddLevel(0);
      break;
    default:
      paragraph = FirstStrongLevel(all, 0, n);
      break;
  }
  Levels.resize(size_t(n));
  const bool plain = paragraph != 1 && Direction != bdRtlOverride && !NeedsResolving(all);
  // Boundary neutrals (joiners, soft hyphens, other format characters) take
  // no part in the resolution, as the algorithm removes them: the weak and
  // neutral stages would count them among the characters still pending and
  // hand a later class to the wrong ones. Each takes the level of the
  // character before it. The embedding and override controls are resolved
  // (they open and close the levels) and then removed alike: the level they
  // were given is not shown, since a control left at an outer level (a PDF
  // that closes nothing) would cut the run of characters around it in two.
  runs.clear();
  if (!plain)
    for (const TRun& r : all)
      if (r.SourceType != bcBN) runs.push_back(r);
  const int32_t m = int32_t(runs.size());
  // The end of the line stands as a strong character of the paragraph's
  // direction after it, so that weak characters still pending there (a
  // terminator after an Arabic number) and the neutrals before it resolve
  // against it, as the algorithm's end of sequence has them.
  const TBiDiClass end = EmbeddingDirection(paragraph);
  if (!plain) runs.push_back({0, end, end});
  if (plain || ResolveLevels(runs, 0, m + 1, Direction) != m + 1) {
    std::fill(Levels.begin(), Levels.end(), uint8_t(paragraph));
  } else {
    uint8_t previous = uint8_t(paragraph);
    for (int32_t i = 0, k = 0; i < n; ++i) {
      const TBiDiClass c = all[size_t(i)].SourceType;
      if (c != bcBN) {
        const uint8_t level = uint8_t(runs[size_t(k++)].Level);
        if (!IsExplicitControl(c)) previous = level;
      }
      Levels[size_t(i)] = previous;
    }
    // Separators, with the white space before them, and the white space at
    // the end of the line are at the paragraph level.
    bool reset = true;  // the end of the line resets as a separator does
    for (int32_t i = n - 1; i >= 0; --i) {
      const TBiDiClass c = all[size_t(i)].SourceType;
      if (c == bcS || c == bcB) {
        reset = true;
      } else if (!ResetsWithSeparator(c)) {
        reset = false;
        continue;
      }
      if (reset) Levels[size_t(i)] = uint8_t(paragraph);
    }
  }
  for (std::vector<TRun>* v : {&all, &runs})
    if (v->capacity() > (1u << 16)) std::vector<TRun>().swap(*v);
  return paragraph;
}

void VisualPositions(std::span<const uint8_t> Levels, std::vector<uint32_t>& Order) {
  const size_t n = Levels.size();
  thread_local std::vector<uint32_t> visual;  // logical index at each visual place
  visual.resize(n);
  uint8_t highest = 0, lowestOdd = UINT8_MAX;
  for (size_t i = 0; i < n; ++i) {
    visual[i] = uint32_t(i);
    highest = std::max(highest, Levels[i]);
    if (Levels[i] & 1) lowestOdd = std::min(lowestOdd, Levels[i]);
  }
  for (int32_t l = highest; l >= int32_t(lowestOdd); --l)
    for (size_t i = 0; i < n;) {
      if (Levels[visual[i]] < l) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < n && Levels[visual[j]] >= l) ++j;
      std::reverse(visual.begin() + std::ptrdiff_t(i), visual.begin() + std::ptrdiff_t(j));
      i = j;
    }
  Order.resize(n);
  for (size_t v = 0; v < n; ++v) Order[visual[v]] = uint32_t(v);
  if (visual.capacity() > (1u << 16)) std::vector<uint32_t>().swap(visual);
}

int32_t DirectionOverride(const TRun& Run) {
  const bool rtlSource = Run.SourceType == bcR || Run.SourceType == bcAL;
  if (rtlSource && Run.BiDiType == bcL) return bdLtrOverride;
  if (!rtlSource && Run.BiDiType == bcR) return bdRtlOverride;
  return bdAuto;
}

}  // namespace text
