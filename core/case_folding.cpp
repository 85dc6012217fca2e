#include "core/case_folding.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/case_tables.h"
#include "core/text_range.h"

namespace core {

TCharPage::TCharPage(int32_t Index) : PageIndex(Index), PlaneBase((Index << 8) & 0xFF0000) {
  for (int32_t i = 0; i < 256; ++i) Map[i] = uint16_t((Index << 8) | i);
}

namespace {

// One code-point map: its page table and the pages it owns.
struct TCharMap {
  TCharPage* Pages[kCharPageCount] = {};
  std::vector<std::unique_ptr<TCharPage>> Owned;

  TCharPage* PageFor(uint32_t C) {
    TCharPage*& page = Pages[C >> 8];
    if (!page) {
      page = new TCharPage(int32_t(C >> 8));
      page->NextPage = Owned.empty() ? nullptr : Owned.back().get();
      Owned.emplace_back(page);
    }
    return page;
  }

  template <size_t N>
  void AddRuns(const case_tables::TCaseRun (&Runs)[N]) {
    uint32_t c = 0;
    for (const case_tables::TCaseRun& run : Runs) {
      const uint32_t step = run.StepDelta & 0xFFFF, delta = run.StepDelta >> 16;
      for (int32_t k = std::abs(int32_t(run.Run)); k > 0; --k) {
        c += step;
        const uint32_t target = run.Run > 0 ? c + delta : c - delta;
        // The folded text keeps its length only while no mapping leaves its plane.
        XYL_ASSERT(target >> 16 == c >> 16, "");
        PageFor(c)->Map[c & 0xFF] = uint16_t(target);
      }
    }
  }

  void AddFullFolds() {
    for (const case_tables::TFullFold& fold : case_tables::kFullFolds) {
      TCharPage* page = PageFor(fold.Code);
      const int32_t code = fold.Code;
      if (page->MultiCount == 0) page->MultiBase = code;
      const int32_t first = std::min(page->MultiBase, code);
      const int32_t last = std::max(page->MultiBase + page->MultiCount - 1, code);
      page->MultiFold.insert(page->MultiFold.begin(), size_t(page->MultiBase - first), UString());
      page->MultiFold.resize(size_t(last - first + 1));
      page->MultiBase = first;
      page->MultiCount = last - first + 1;
      page->MultiFold[size_t(code - first)] = fold.Folded;
    }
  }
};

struct TCaseTables {
  TCharMap Fold, Upper, Lower;
  TCaseTables() {
    Fold.AddRuns(case_tables::kFoldRunsC);
    Fold.AddRuns(case_tables::kFoldRunsS);
    Fold.AddFullFolds();
    Upper.AddRuns(case_tables::kUpperRuns);
    Lower.AddRuns(case_tables::kLowerRuns);
  }
};

// Built on first use; freed at exit.
const TCaseTables& Tables() {
  static const TCaseTables tables;
  return tables;
}

// A code point read at I within N units; pairs inside the range form one.
inline uint32_t CodePointAt(const char16_t* S, int32_t I, int32_t N, int32_t& Units) {
  const uint32_t c = S[I];
  if (IsHighSurrogate(c) && I + 1 < N && IsLowSurrogate(S[I + 1])) {
    Units = 2;
    return CombineSurrogates(c, S[I + 1]);
  }
  Units = 1;
  return c;
}

// Upper- or lower-casing of one code unit; AsciiOffset selects the half of the ASCII table.
inline char16_t MapUnit(const TCharMap& Map, uint8_t AsciiOffset, char16_t C) {
  return C < 0x80 ? AsciiCaseTable[C + AsciiOffset] : char16_t(TCharPage::MapChar(Map.Pages[C >> 8], C));
}

UString MapUnits(std::u16string_view S, int32_t Start, int32_t Count, const TCharMap& Map,
                 uint8_t AsciiOffset) {
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  UString out(S.substr(size_t(r.Offset), size_t(r.Length)));
  for (char16_t& c : out) c = MapUnit(Map, AsciiOffset, c);
  return out;
}

}  // namespace

const TCharPage* const* CaseFoldingPages() { return Tables().Fold.Pages; }

UString FoldCase(std::u16string_view S, int32_t Start, int32_t Count) {
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  const char16_t* s = S.data() + r.Offset;
  const int32_t n = r.Length;
  const TCharPage* const* pages = CaseFoldingPages();
  UString out(size_t(n), u'\0');
  for (int32_t i = 0; i < n;) {
    int32_t units;
    const uint32_t c = CodePointAt(s, i, n, units);
    const uint32_t folded = TCharPage::MapChar(pages[c >> 8], c);
    if (units == 1) {
      out[size_t(i)] = char16_t(folded);
    } else {
      XYL_ASSERT(folded <= 0x10FFFF, "Illegal char range for surrogates");
      CodePointToUTF16(folded, out[size_t(i)], out[size_t(i) + 1]);
    }
    i += units;
  }
  return out;
}

bool SameText(std::u16string_view A, std::u16string_view B) {
  return A.size() == B.size() && CompareTextRange(A, B) == 0;
}

int32_t CompareTextRange(std::u16string_view A, std::u16string_view B, int32_t StartA, int32_t StartB,
                         int32_t CountA, int32_t CountB) {
  const TTextRange ra = ClampUTF16Range(int64_t(A.size()), StartA, CountA);
  const TTextRange rb = ClampUTF16Range(int64_t(B.size()), StartB, CountB);
  const char16_t* a = A.data() + ra.Offset;
  const char16_t* b = B.data() + rb.Offset;
  const int32_t common = std::min(ra.Length, rb.Length);
  // Equal prefixes are common (sorted keys); skip them without folding.
  int32_t i = 0;
  while (i < common && a[i] == b[i]) ++i;
  if (i == common) return ra.Length - rb.Length;
  if (i > 0 && IsHighSurrogate(a[i - 1])) --i;
  const TCharPage* const* pages = CaseFoldingPages();
  while (i < common) {
    int32_t unitsA, unitsB;
    const uint32_t ca = CodePointAt(a, i, ra.Length, unitsA);
    const uint32_t cb = CodePointAt(b, i, rb.Length, unitsB);
    const uint32_t fa = TCharPage::MapChar(pages[ca >> 8], ca);
    const uint32_t fb = TCharPage::MapChar(pages[cb >> 8], cb);
    if (fa != fb) return int32_t(fa) - int32_t(fb);
    // Equal folded values lie in one plane, so both sides read as many units.
    i += unitsA;
  }
  return ra.Length - rb.Length;
}

UString ReplaceText(std::u16string_view S, std::u16string_view Find, std::u16string_view Replacement,
                    bool IgnoreCase) {
  const size_t m = Find.size();
  if (m == 0 || m > S.size()) return UString(S);
  UString foldedS, foldedFind;
  if (IgnoreCase) {
    foldedS = FoldCase(S);
    foldedFind = FoldCase(Find);
  }
  const std::u16string_view text = IgnoreCase ? std::u16string_view(foldedS) : S;
  const std::u16string_view find = IgnoreCase ? std::u16string_view(foldedFind) : Find;
  uint32_t findSum = 0;
  for (char16_t c : find) findSum += c;
  UString out;
  out.reserve(S.size());
  size_t copied = 0;  // S is copied up to here
  size_t windowStart = 0;
  uint32_t sum = 0;
  for (size_t end = 0; end < text.size(); ++end) {
    sum += text[end];
    if (end + 1 - windowStart > m) sum -= text[windowStart++];
    if (end + 1 - windowStart < m || sum != findSum || text.compare(windowStart, m, find) != 0) continue;
    out.append(S.substr(copied, windowStart - copied)).append(Replacement);
    copied = windowStart = end + 1;
    sum = 0;
  }
  out.append(S.substr(copied));
  return out;
}

UString UnicodeUpperCase(std::u16string_view S) { return UnicodeUpperCaseRange(S, 1, kWholeText); }
UString UnicodeUpperCaseRange(std::u16string_view S, int32_t Start, int32_t Count) {
  return MapUnits(S, Start, Count, Tables().Upper, 0);
}
UString UnicodeLowerCase(std::u16string_view S) { return UnicodeLowerCaseRange(S, 1, kWholeText); }
UString UnicodeLowerCaseRange(std::u16string_view S, int32_t Start, int32_t Count) {
  return MapUnits(S, Start, Count, Tables().Lower, 128);
}
char16_t UnicodeUpperChar(char16_t C) { return MapUnit(Tables().Upper, 0, C); }
char16_t UnicodeLowerChar(char16_t C) { return MapUnit(Tables().Lower, 128, C); }

int32_t CompareStrings(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  if (IgnoreCase) return CompareTextRange(A, B);
  const size_t common = std::min(A.size(), B.size());
  for (size_t i = 0; i < common; ++i)
    if (A[i] != B[i]) return int32_t(A[i]) - int32_t(B[i]);
  return int32_t(A.size()) - int32_t(B.size());
}

}  // namespace core
