/*
 * Walks both strings in step, cutting one run from each per round and stopping at the first pair
 * that differs. Two digit runs compare as numbers; every other pairing, including digits against
 * text, compares as text. For "file2" and "file10" the first round ties, then "2" against "10"
 * gives a negative result.
 */
#include "core/natural_compare.h"

#include <algorithm>

#include "core/case_folding.h"

namespace core {
namespace {

inline bool IsDigitChar16(char16_t C) { return C >= u'0' && C <= u'9'; }

// The run at Pos: digits or not, and its length. An exhausted string gives an
// empty run of the kind of its previous run.
struct TRun {
  bool Digits = false;
  int32_t Length = 0;
};
TRun NextRun(std::u16string_view S, int32_t Pos, bool PreviousDigits) {
  if (Pos >= int32_t(S.size())) return {PreviousDigits, 0};
  const bool digits = IsDigitChar16(S[size_t(Pos)]);
  int32_t end = Pos + 1;
  while (end < int32_t(S.size()) && IsDigitChar16(S[size_t(end)]) == digits) ++end;
  return {digits, end - Pos};
}

// The first differing code unit, else the length difference.
int32_t CompareUnits(std::u16string_view A, std::u16string_view B) {
  const size_t common = std::min(A.size(), B.size());
  for (size_t i = 0; i < common; ++i)
    if (A[i] != B[i]) return int32_t(A[i]) - int32_t(B[i]);
  return int32_t(A.size()) - int32_t(B.size());
}

std::u16string_view SkipZeros(std::u16string_view Digits) {
  const size_t first = Digits.find_first_not_of(u'0');
  // A run of zeros only becomes empty, so "0" and "00" have equal values.
  return first == std::u16string_view::npos ? std::u16string_view() : Digits.substr(first);
}

int32_t CompareDigitRuns(std::u16string_view A, std::u16string_view B) {
  if (A.size() == B.size()) return CompareUnits(A, B);
  const std::u16string_view a = SkipZeros(A), b = SkipZeros(B);
  // Without leading zeros the longer run is the larger number. Nothing is converted to an integer,
  // so long runs cannot overflow. "007" and "7" tie here and by value, then 1 - 3 puts "007"
  // first.
  if (a.size() != b.size()) return int32_t(a.size()) - int32_t(b.size());
  const int32_t byValue = CompareUnits(a, b);
  // The same value: more leading zeros sort first.
  return byValue ? byValue : int32_t(B.size()) - int32_t(A.size());
}

int32_t CompareTextRuns(std::u16string_view A, std::u16string_view B) {
  if (A.empty() && B.empty()) return 0;
  const int32_t folded = CompareTextRange(A, B);
  // Case breaks the tie within this run, before later runs are seen: "A2" sorts before "a1".
  return folded ? folded : CompareUnits(A, B);
}

}  // namespace

int32_t NaturalCompareText(std::u16string_view A, std::u16string_view B) {
  int32_t ia = 0, ib = 0;
  TRun runA, runB;
  while (ia < int32_t(A.size()) || ib < int32_t(B.size())) {
    runA = NextRun(A, ia, runA.Digits);
    runB = NextRun(B, ib, runB.Digits);
    const std::u16string_view a = A.substr(size_t(ia), size_t(runA.Length));
    const std::u16string_view b = B.substr(size_t(ib), size_t(runB.Length));
    const int32_t result = runA.Digits && runB.Digits ? CompareDigitRuns(a, b) : CompareTextRuns(a, b);
    if (result) return result;
    ia += runA.Length;
    ib += runB.Length;
  }
  return 0;
}

}  // namespace core
