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

// Characters the level resolution leaves out: the direction controls once
// they have opened and closed their levels, and the boundary neutrals.
bool IsRemoved(TBiDiClass C) { return C == bcBN || IsExplicitControl(C); }

// White space as rule L1 sees it: reset to the paragraph level before a
// separator and at the end of the line.
bool ResetsWithSeparator(TBiDiClass C) { return C == bcWS || IsRemoved(C); }

// --- the line's resolution, character by character -------------------------------

// One open embedding or override: its level and the class it forces (kNone
// for an embedding).
struct TEmbedding {
  uint16_t Level;
  int8_t Override;
};

// The explicit levels (rules X1 to X8): every character that stays gets the
// level of the innermost open embedding and, under an override, its class.
// An embedding that would pass kMaxExplicitLevel is not opened, and the PDF
// that matches it closes nothing.
void ResolveExplicitLevels(std::vector<TRun>& Chars, int32_t Paragraph, int8_t Override) {
  std::array<TEmbedding, kMaxExplicitLevel + 2> stack;
  size_t depth = 0;
  stack[0] = {uint16_t(Paragraph), Override};
  int32_t overflow = 0;
  for (TRun& r : Chars) {
    const TBiDiClass c = r.SourceType;
    const TEmbedding& top = stack[depth];
    r.Level = top.Level;
    if (c == bcRLE || c == bcLRE || c == bcRLO || c == bcLRO) {
      const bool rtl = c == bcRLE || c == bcRLO;
      const int32_t n = rtl ? NextOddLevel(top.Level) : NextEvenLevel(top.Level);
      if (n > kMaxExplicitLevel || overflow > 0) {
        ++overflow;
        continue;
      }
      const int8_t forced = c == bcRLO ? int8_t(bcR) : c == bcLRO ? int8_t(bcL) : kNone;
      stack[++depth] = {uint16_t(n), forced};
    } else if (c == bcPDF) {
      if (overflow > 0)
        --overflow;
      else if (depth > 0)
        --depth;
    } else if (c == bcB) {
      r.Level = uint16_t(Paragraph);
    } else if (c != bcBN && top.Override != kNone) {
      r.BiDiType = TBiDiClass(top.Override);
    }
  }
}

// One level run: the positions (into the line) of its characters, in order,
// and the directions at its two ends.
struct TLevelRun {
  std::span<const int32_t> At;
  TBiDiClass Sos, Eos;
  uint16_t Level;
};

// The working classes of one level run's characters, by their place in the
// run (the run's characters are not contiguous in the line where removed
// characters lie between them).
class TRunTypes {
 public:
  TRunTypes(std::vector<TRun>& Chars, const TLevelRun& Run) : Chars_(Chars), Run_(Run) {}
  size_t size() const { return Run_.At.size(); }
  TBiDiClass& operator[](size_t I) { return Chars_[size_t(Run_.At[I])].BiDiType; }
  // The place in the line of the run's character I.
  size_t InLine(size_t I) const { return size_t(Run_.At[I]); }

 private:
  std::vector<TRun>& Chars_;
  const TLevelRun& Run_;
};

bool IsNumber(TBiDiClass C) { return C == bcEN || C == bcAN; }
bool IsNeutral(TBiDiClass C) { return C == bcON || C == bcWS || C == bcS || C == bcB; }

// The weak types (rules W1 to W7), in order over the run.
void ResolveWeakTypes(TRunTypes T, TBiDiClass Sos) {
  const size_t n = T.size();
  TBiDiClass previous = Sos, strong = Sos;
  for (size_t i = 0; i < n; ++i) {
    if (T[i] == bcNSM) T[i] = previous;  // W1
    if (T[i] == bcL || T[i] == bcR || T[i] == bcAL) strong = T[i];
    if (T[i] == bcEN && strong == bcAL) T[i] = bcAN;  // W2
    previous = T[i];
  }
  for (size_t i = 0; i < n; ++i)
    if (T[i] == bcAL) T[i] = bcR;  // W3
  for (size_t i = 1; i + 1 < n; ++i) {  // W4: one separator between two numbers of a kind
    const TBiDiClass before = T[i - 1], after = T[i + 1];
    if (T[i] == bcES && before == bcEN && after == bcEN) T[i] = bcEN;
    if (T[i] == bcCS && before == after && IsNumber(before)) T[i] = before;
  }
  for (size_t i = 0; i < n;) {  // W5: terminators next to a European number
    if (T[i] != bcET) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && T[end] == bcET) ++end;
    if ((i > 0 && T[i - 1] == bcEN) || (end < n && T[end] == bcEN))
      for (size_t k = i; k < end; ++k) T[k] = bcEN;
    i = end;
  }
  for (size_t i = 0; i < n; ++i)
    if (T[i] == bcES || T[i] == bcET || T[i] == bcCS) T[i] = bcON;  // W6
  strong = Sos;
  for (size_t i = 0; i < n; ++i) {
    if (T[i] == bcL || T[i] == bcR) strong = T[i];
    if (T[i] == bcEN && strong == bcL) T[i] = bcL;  // W7
  }
}

// The paired brackets of the character database (all in the basic plane):
// each opening bracket with its closing one.
struct TBracketPair {
  char16_t Open, Close;
};
constexpr TBracketPair kBracketPairs[] = {
    {0x0028, 0x0029}, {0x005B, 0x005D}, {0x007B, 0x007D}, {0x0F3A, 0x0F3B}, {0x0F3C, 0x0F3D}, {0x169B, 0x169C},
    {0x2045, 0x2046}, {0x207D, 0x207E}, {0x208D, 0x208E}, {0x2308, 0x2309}, {0x230A, 0x230B}, {0x2329, 0x232A},
    {0x2768, 0x2769}, {0x276A, 0x276B}, {0x276C, 0x276D}, {0x276E, 0x276F}, {0x2770, 0x2771}, {0x2772, 0x2773},
    {0x2774, 0x2775}, {0x27C5, 0x27C6}, {0x27E6, 0x27E7}, {0x27E8, 0x27E9}, {0x27EA, 0x27EB}, {0x27EC, 0x27ED},
    {0x27EE, 0x27EF}, {0x2983, 0x2984}, {0x2985, 0x2986}, {0x2987, 0x2988}, {0x2989, 0x298A}, {0x298B, 0x298C},
    {0x298D, 0x2990}, {0x298F, 0x298E}, {0x2991, 0x2992}, {0x2993, 0x2994}, {0x2995, 0x2996}, {0x2997, 0x2998},
    {0x29D8, 0x29D9}, {0x29DA, 0x29DB}, {0x29FC, 0x29FD}, {0x2E22, 0x2E23}, {0x2E24, 0x2E25}, {0x2E26, 0x2E27},
    {0x2E28, 0x2E29}, {0x2E55, 0x2E56}, {0x2E57, 0x2E58}, {0x2E59, 0x2E5A}, {0x2E5B, 0x2E5C}, {0x3008, 0x3009},
    {0x300A, 0x300B}, {0x300C, 0x300D}, {0x300E, 0x300F}, {0x3010, 0x3011}, {0x3014, 0x3015}, {0x3016, 0x3017},
    {0x3018, 0x3019}, {0x301A, 0x301B}, {0xFE59, 0xFE5A}, {0xFE5B, 0xFE5C}, {0xFE5D, 0xFE5E}, {0xFF08, 0xFF09},
    {0xFF3B, 0xFF3D}, {0xFF5B, 0xFF5D}, {0xFF5F, 0xFF60}, {0xFF62, 0xFF63},
};

// A bracket's pair, named by its opening bracket (the angle brackets
// U+2329 and U+232A are the same pair as U+3008 and U+3009, their canonical
// forms); 0 for a character that is no bracket. Opens tells which side.
char16_t BracketPairOf(char16_t C, bool& Opens) {
  if (C < 0x28 || (C > 0x7D && C < 0x0F3A)) return 0;
  for (const TBracketPair& p : kBracketPairs)
    if (C == p.Open || C == p.Close) {
      Opens = C == p.Open;
      return p.Open == 0x2329 ? char16_t(0x3008) : p.Open;
    }
  return 0;
}

// The strong direction a bracket pair sees in a type: L, or R for R and the
// numbers; bcON for none.
TBiDiClass BracketSide(TBiDiClass C) { return C == bcL ? bcL : C == bcR || IsNumber(C) ? bcR : bcON; }

// The bracket pairs of the run, in the order of their opening brackets: an
// opening bracket waits on a stack of 63; a closing one pairs with the
// nearest waiting opener of its pair, and the openers above that one are
// dropped; a 64th waiting opener ends the search.
void FindBracketPairs(TRunTypes T, std::u16string_view Text, std::vector<std::pair<size_t, size_t>>& Pairs) {
  struct TOpener {
    char16_t Pair;
    size_t At;
  };
  std::array<TOpener, 63> waiting;
  size_t depth = 0;
  Pairs.clear();
  for (size_t i = 0; i < T.size(); ++i) {
    bool opens = false;
    const char16_t pair = T[i] == bcON ? BracketPairOf(Text[T.InLine(i)], opens) : 0;
    if (pair == 0) continue;
    if (opens) {
      if (depth == waiting.size()) break;
      waiting[depth++] = {pair, i};
      continue;
    }
    for (size_t k = depth; k-- > 0;)
      if (waiting[k].Pair == pair) {
        Pairs.emplace_back(waiting[k].At, i);
        depth = k;
        break;
      }
  }
  std::sort(Pairs.begin(), Pairs.end());
}

// Paired brackets (rule N0): a pair with a strong type of the embedding
// direction inside takes that direction; one with only the other direction
// inside takes it when the strong type before the pair (or the run's start)
// is of it too, else the embedding direction; a pair with no strong type
// inside stays neutral. Combining marks after a bracket follow it.
void ResolveBracketPairs(TRunTypes T, const TLevelRun& Run, std::u16string_view Text,
                         const std::vector<TRun>& Chars) {
  thread_local std::vector<std::pair<size_t, size_t>> pairs;
  FindBracketPairs(T, Text, pairs);
  const TBiDiClass embedding = EmbeddingDirection(Run.Level);
  for (const auto& [open, close] : pairs) {
    bool same = false, other = false;
    for (size_t k = open + 1; k < close; ++k) {
      const TBiDiClass side = BracketSide(T[k]);
      same = same || side == embedding;
      other = other || (side != bcON && side != embedding);
    }
    if (!same && !other) continue;
    TBiDiClass to = embedding;
    if (!same) {
      TBiDiClass before = Run.Sos;
      for (size_t k = open; k-- > 0;)
        if (BracketSide(T[k]) != bcON) {
          before = BracketSide(T[k]);
          break;
        }
      if (before != embedding) to = before;
    }
    for (const size_t bracket : {open, close}) {
      T[bracket] = to;
      for (size_t k = bracket + 1; k < T.size() && Chars[T.InLine(k)].SourceType == bcNSM; ++k) T[k] = to;
    }
  }
  if (pairs.capacity() > 4096) std::vector<std::pair<size_t, size_t>>().swap(pairs);
}

// The direction a neutral sees in a strong or number type (rule N1).
TBiDiClass NeutralSide(TBiDiClass C) { return C == bcL ? bcL : bcR; }

// The neutrals (rules N1 and N2): a sequence of them between two sides of
// one direction takes it, any other the run's embedding direction.
void ResolveNeutralTypes(TRunTypes T, const TLevelRun& Run) {
  const size_t n = T.size();
  for (size_t i = 0; i < n;) {
    if (!IsNeutral(T[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && IsNeutral(T[end])) ++end;
    const TBiDiClass before = i > 0 ? NeutralSide(T[i - 1]) : Run.Sos;
    const TBiDiClass after = end < n ? NeutralSide(T[end]) : Run.Eos;
    const TBiDiClass to = before == after ? before : EmbeddingDirection(Run.Level);
    for (size_t k = i; k < end; ++k) T[k] = to;
    i = end;
  }
}

// The implicit levels (rules I1 and I2).
void ResolveImplicitLevels(std::vector<TRun>& Chars, std::span<const int32_t> At) {
  for (const int32_t i : At) {
    TRun& r = Chars[size_t(i)];
    const bool odd = IsOddLevel(r.Level);
    if (r.BiDiType == bcL)
      r.Level = uint16_t(r.Level + (odd ? 1 : 0));
    else if (r.BiDiType == bcR)
      r.Level = uint16_t(r.Level + (odd ? 0 : 1));
    else if (IsNumber(r.BiDiType))
      r.Level = uint16_t(r.Level + (odd ? 1 : 2));
  }
}

// Rules X9 to I2 (N0 too) over the characters that stay (Kept: their positions), level
// run by level run; each run's ends take the direction of the higher level
// of the run and of the one next to it (the paragraph's at the line's ends).
void ResolveLevelRuns(std::vector<TRun>& Chars, const std::vector<int32_t>& Kept, int32_t Paragraph,
                      std::u16string_view Text) {
  const size_t n = Kept.size();
  for (size_t i = 0; i < n;) {
    const uint16_t level = Chars[size_t(Kept[i])].Level;
    size_t end = i;
    while (end < n && Chars[size_t(Kept[end])].Level == level) ++end;
    const int32_t before = i > 0 ? Chars[size_t(Kept[i - 1])].Level : Paragraph;
    const int32_t after = end < n ? Chars[size_t(Kept[end])].Level : Paragraph;
    const TLevelRun run{std::span<const int32_t>(Kept).subspan(i, end - i),
                        EmbeddingDirection(std::max<int32_t>(level, before)),
                        EmbeddingDirection(std::max<int32_t>(level, after)), level};
    ResolveWeakTypes(TRunTypes(Chars, run), run.Sos);
    ResolveBracketPairs(TRunTypes(Chars, run), run, Text, Chars);
    ResolveNeutralTypes(TRunTypes(Chars, run), run);
    i = end;
  }
  // The implicit levels only after every run is resolved: each run's ends
  // were taken from the explicit levels of its neighbours.
  ResolveImplicitLevels(Chars, Kept);
}

// Separators, with the white space before them, and the white space at the
// end of the line are at the paragraph level (rule L1).
void ResetSeparatorsAndTrailingSpace(const std::vector<TRun>& Chars, int32_t Paragraph,
                                     std::vector<uint8_t>& Levels) {
  bool reset = true;  // the end of the line resets as a separator does
  for (size_t i = Chars.size(); i-- > 0;) {
    const TBiDiClass c = Chars[i].SourceType;
    if (c == bcS || c == bcB) {
      reset = true;
    } else if (!ResetsWithSeparator(c)) {
      reset = false;
      continue;
    }
    if (reset) Levels[i] = uint8_t(Paragraph);
  }
}

int32_t ParagraphLevel(const std::vector<TRun>& Chars, int32_t Direction) {
  switch (Direction) {
    case bdLtrEmbedding:
    case bdLtrOverride:
      return NextEvenLevel(0);
    case bdRtlEmbedding:
    case bdRtlOverride:
      return NextOddLevel(0);
    default:
      return FirstStrongLevel(Chars, 0, int32_t(Chars.size()));
  }
}

int8_t ParagraphOverride(int32_t Direction) {
  return Direction == bdLtrOverride ? int8_t(bcL) : Direction == bdRtlOverride ? int8_t(bcR) : kNone;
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
  thread_local std::vector<TRun> all;
  thread_local std::vector<int32_t> kept;
  ClassifyLine(Text, all);
  const int32_t paragraph = ParagraphLevel(all, Direction);
  Levels.resize(all.size());
  if (paragraph != 1 && Direction != bdRtlOverride && !NeedsResolving(all)) {
    std::fill(Levels.begin(), Levels.end(), uint8_t(paragraph));
    return paragraph;
  }
  ResolveExplicitLevels(all, paragraph, ParagraphOverride(Direction));
  // The direction controls and the boundary neutrals (joiners, soft hyphens,
  // other format characters) take no part in what follows: a separator
  // between two digits stays between them with a joiner beside it, and a
  // control, which shows nothing, does not cut the run of characters around
  // it in two. Each takes the level of the character before it (the
  // paragraph's at the start).
  kept.clear();
  for (size_t i = 0; i < all.size(); ++i)
    if (!IsRemoved(all[i].SourceType)) kept.push_back(int32_t(i));
  ResolveLevelRuns(all, kept, paragraph, Text);
  uint8_t previous = uint8_t(paragraph);
  for (size_t i = 0; i < all.size(); ++i) {
    if (!IsRemoved(all[i].SourceType)) previous = uint8_t(all[i].Level);
    Levels[i] = previous;
  }
  ResetSeparatorsAndTrailingSpace(all, paragraph, Levels);
  if (all.capacity() > (1u << 16)) std::vector<TRun>().swap(all);
  if (kept.capacity() > (1u << 16)) std::vector<int32_t>().swap(kept);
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
