// The character table: for every UTF-16 code unit its simple upper- and
// lower-case forms and its kind, as of Unicode 3.0, in one indexed read.
//
// The table is expanded from compact lists on first use (thread-safe static
// initialisation) and is read-only afterwards, so any thread may read it.
// Only the Basic Multilingual Plane is described: a surrogate code unit is
// looked up as itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace text {

enum TCharKind : uint8_t {
  ckNone = 0,
  ckLetter = 1,
  ckMark = 2,
  ckNumber = 3,
  ckSeparator = 4,
  ckOther = 5,
  ckPunctuation = 6,
  ckSymbol = 7,
};

struct TWideCharInfo {
  uint16_t Upper;
  uint16_t Lower;
  TCharKind Kind;
};

// The 65,536 records, indexed by code unit.
const TWideCharInfo* CharInfoTable();

inline const TWideCharInfo& CharInfo(char16_t C) { return CharInfoTable()[C]; }

// The number of code units of the grapheme cluster that starts at Position
// (1-based) of Text, never reaching past Last (Position <= Last <= length): a
// surrogate pair, then every mark that follows. The first unit is not tested,
// so a mark at Position starts a cluster of its own.
// Inline: font substitution asks it of every cluster, once per fallback face
// (and passes the table it got once, Table = CharInfoTable()).
inline int32_t ClusterLength(const TWideCharInfo* Table, std::u16string_view Text, int32_t Position,
                             int32_t Last) {
  if (Position >= Last) return 1;
  const int32_t length = int32_t(Text.size());
  if (Last > length) Last = length;
  int32_t n = 1;
  if (Position >= 1 && Position < length && Text[size_t(Position - 1)] >= 0xD800 &&
      Text[size_t(Position - 1)] <= 0xDBFF && Text[size_t(Position)] >= 0xDC00 && Text[size_t(Position)] <= 0xDFFF)
    n = 2;
  while (Position + n <= Last && Table[Text[size_t(Position + n - 1)]].Kind == ckMark) ++n;
  return n;
}
inline int32_t ClusterLength(std::u16string_view Text, int32_t Position, int32_t Last) {
  return ClusterLength(CharInfoTable(), Text, Position, Last);
}

}  // namespace text
