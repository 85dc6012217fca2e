// Simple Unicode case folding (Unicode 6.1, CaseFolding statuses C and S) and
// the case-insensitive comparisons built on it; simple upper- and lower-casing.
//
// Case-insensitive comparison of names, keys and list entries uses this table,
// never the locale. Folding maps one code point to one code point of the same
// plane, so folded UTF-16 text keeps its length in code units.
//
// Ranges of UTF-16 strings are (Start, Count), Start 1-based (below 1 counts as
// 1), Count clamped to the string. The tables are built on first use (thread-
// safe) and read-only afterwards; every routine may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "core/utf8.h"

namespace core {

// One page (256 code points) of a code-point map. The pages live as long as
// the process and are freed at its end; they are plain objects, not TRefObject
// descendants, so that tables made on first use never show among the live
// objects that leak checks count while the program runs.
class TCharPage {
 public:
  // Low 16 bits of the mapped code point of each code point of the page.
  uint16_t Map[256];
  // The next page in the chain of all pages of one table (borrowed; the table owns its pages).
  const TCharPage* NextPage = nullptr;
  int32_t PageIndex = 0;  // code point shr 8
  int32_t PlaneBase = 0;  // code point and FF0000
  // Full (multi-character) foldings of the code points MultiBase ..
  // MultiBase + MultiCount - 1; an empty entry has none. Kept for
  // completeness; the comparisons use only the simple folding.
  int32_t MultiBase = 0;
  int32_t MultiCount = 0;
  std::vector<UString> MultiFold;

  explicit TCharPage(int32_t Index);
  TCharPage(const TCharPage&) = delete;
  TCharPage& operator=(const TCharPage&) = delete;

  // The mapped value of C; a nil page maps C to itself.
  static uint32_t MapChar(const TCharPage* Page, uint32_t C) {
    return Page ? uint32_t(Page->PlaneBase) + Page->Map[C & 0xFF] : C;
  }
};

constexpr int32_t kCharPageCount = 0x110000 >> 8;  // 4352

// The folding page table: kCharPageCount entries, nil where nothing folds.
const TCharPage* const* CaseFoldingPages();
// The simple folding of one code point (C beyond 10FFFF maps to itself).
inline uint32_t FoldChar(uint32_t C) {
  return C < 0x110000 ? TCharPage::MapChar(CaseFoldingPages()[C >> 8], C) : C;
}

// The folded copy of a range: pairs are folded as one code point, lone
// surrogates stand for themselves.
UString FoldCase(std::u16string_view S, int32_t Start = 1, int32_t Count = kWholeText);
// Same number of code units and equal when folded.
bool SameText(std::u16string_view A, std::u16string_view B);
// Folded comparison of two ranges: the difference of the first differing folded
// code points; when one range is a folded prefix of the other, CountA - CountB.
int32_t CompareTextRange(std::u16string_view A, std::u16string_view B, int32_t StartA = 1, int32_t StartB = 1,
                         int32_t CountA = kWholeText, int32_t CountB = kWholeText);
// S with every occurrence of Find replaced, left to right, without overlaps.
// IgnoreCase finds folded occurrences. An empty Find, or one longer than S,
// gives S unchanged.
UString ReplaceText(std::u16string_view S, std::u16string_view Find, std::u16string_view Replacement,
                    bool IgnoreCase);

// Upper- and lower-casing code unit by code unit: ASCII through the ASCII
// tables, every other unit through the simple mappings of the Basic
// Multilingual Plane (surrogates unchanged). The Range forms answer the range
// only.
UString UnicodeUpperCase(std::u16string_view S);
UString UnicodeUpperCaseRange(std::u16string_view S, int32_t Start, int32_t Count);
UString UnicodeLowerCase(std::u16string_view S);
UString UnicodeLowerCaseRange(std::u16string_view S, int32_t Start, int32_t Count);
char16_t UnicodeUpperChar(char16_t C);
char16_t UnicodeLowerChar(char16_t C);

// IgnoreCase: CompareTextRange of the whole strings; otherwise the difference
// of the first differing code units, else the length difference.
int32_t CompareStrings(std::u16string_view A, std::u16string_view B, bool IgnoreCase);

// ASCII case tables: entries 0..127 map a-z to A-Z, entries 128..255 map the
// byte B - 128 with A-Z to a-z; every other byte to itself.
constexpr std::array<uint8_t, 256> MakeAsciiCaseTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 128; ++i) {
    table[i] = uint8_t(i >= 'a' && i <= 'z' ? i - 32 : i);
    table[128 + i] = uint8_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
  }
  return table;
}
inline constexpr std::array<uint8_t, 256> AsciiCaseTable = MakeAsciiCaseTable();
inline uint8_t AsciiUpper(uint8_t C) { return C < 0x80 ? AsciiCaseTable[C] : C; }
inline uint8_t AsciiLower(uint8_t C) { return C < 0x80 ? AsciiCaseTable[C + 128] : C; }

}  // namespace core
