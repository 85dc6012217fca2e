#include "core/string_utils.h"

#include <algorithm>
#include <random>

#include "core/utf8.h"

namespace core {

UString TrimSpaces(std::u16string_view S) {
  const size_t first = S.find_first_not_of(u' ');
  if (first == S.npos) return {};
  return UString(S.substr(first, S.find_last_not_of(u' ') - first + 1));
}

UString TrimRight(std::u16string_view S) {
  size_t end = S.size();
  while (end > 0 && S[end - 1] <= u' ') --end;
  return UString(S.substr(0, end));
}

namespace {

// Forward scan of From .. To for the first character whose membership equals
// Wanted; Fail when there is none.
int32_t ScanForward(std::u16string_view S, const TCharSet& Set, int32_t From, int32_t To, bool Wanted,
                    int32_t Fail) {
  const int64_t last = std::min<int64_t>(To, int64_t(S.size()));
  for (int64_t p = std::max(From, 1); p <= last; ++p)
    if (Set.Contains(S[p - 1]) == Wanted) return int32_t(p);
  return Fail;
}

int32_t ScanBackward(std::u16string_view S, const TCharSet& Set, int32_t From, int32_t To, bool Wanted) {
  const int64_t first = std::max(From, 1);
  for (int64_t p = std::min<int64_t>(To, int64_t(S.size())); p >= first; --p)
    if (Set.Contains(S[p - 1]) == Wanted) return int32_t(p);
  return From - 1;
}

int32_t ScanRange(std::u16string_view S, const TCharSet& Set, int32_t From, int32_t To, bool Backward,
                  bool Wanted) {
  if (Backward) return ScanBackward(S, Set, From, To, Wanted);
  return ScanForward(S, Set, From, To, Wanted, To + 1);
}

int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

[[noreturn]] void RaiseNotAnInteger(std::u16string_view S) {
  throw EConvertError(UTF16ToUTF8(FormatPercent(u"\"%1\" is not a valid integer value", {UString(S)})));
}

bool IsSpaceOrTab(char16_t C) { return C == u' ' || C == u'\t'; }

}  // namespace

int32_t SkipCharsInSetW(std::u16string_view S, const TCharSet& Set, int32_t From) {
  return ScanForward(S, Set, From, INT32_MAX, false, int32_t(S.size()) + 1);
}
int32_t FindCharInSetW(std::u16string_view S, const TCharSet& Set, int32_t From) {
  return ScanForward(S, Set, From, INT32_MAX, true, int32_t(S.size()) + 1);
}
int32_t SkipCharsInSetRangeW(std::u16string_view S, const TCharSet& Set, int32_t From, int32_t To,
                             bool Backward) {
  return ScanRange(S, Set, From, To, Backward, false);
}
int32_t FindCharInSetRangeW(std::u16string_view S, const TCharSet& Set, int32_t From, int32_t To,
                            bool Backward) {
  return ScanRange(S, Set, From, To, Backward, true);
}

UString FormatPercent(std::u16string_view Template, const std::vector<UString>& Args) {
  UString out;
  out.reserve(Template.size());
  size_t i = 0;
  while (i < Template.size()) {
    if (Template[i] != u'%') {
      out += Template[i++];
      continue;
    }
    size_t end = i + 1;
    uint64_t n = 0;
    while (end < Template.size() && Template[end] >= u'0' && Template[end] <= u'9') {
      if (n <= Args.size()) n = n * 10 + (Template[end] - u'0');  // past the arguments it can only fail
      ++end;
    }
    const size_t removed = end - i;
    i = end;
    if (n >= 1 && n <= Args.size()) {
      out += Args[n - 1];
      continue;
    }
    // No argument: what follows is copied unscanned for as many characters as
    // were removed.
    const size_t copy = std::min(removed, Template.size() - i);
    out.append(Template.substr(i, copy));
    i += copy;
  }
  return out;
}

bool TryStrToInt64(std::u16string_view S, int64_t& Value, int64_t Min, int64_t Max) {
  size_t i = 0;
  while (i < S.size() && IsSpaceOrTab(S[i])) ++i;
  bool negative = false;
  if (i < S.size() && (S[i] == u'+' || S[i] == u'-')) negative = S[i++] == u'-';
  if (i == S.size()) return false;
  // Accumulate toward the sign so INT64_MIN is reachable.
  int64_t v = 0;
  for (; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (c < u'0' || c > u'9') return false;
    const int digit = c - u'0';
    if (negative ? v < (INT64_MIN + digit) / 10 : v > (INT64_MAX - digit) / 10) return false;
    v = v * 10 + (negative ? -digit : digit);
  }
  if (v < Min || v > Max) return false;
  Value = v;
  return true;
}

int32_t StrToIntStrict(std::u16string_view S) {
  int64_t v;
  if (!TryStrToInt64(S, v, INT32_MIN, INT32_MAX)) RaiseNotAnInteger(S);
  return int32_t(v);
}

int64_t StrToInt64Strict(std::u16string_view S) {
  int64_t v;
  if (!TryStrToInt64(S, v)) RaiseNotAnInteger(S);
  return v;
}

int32_t StrToIntDef(std::u16string_view S, int32_t Default) {
  int64_t v;
  return TryStrToInt64(S, v, INT32_MIN, INT32_MAX) ? int32_t(v) : Default;
}

bool NextCommaItem(std::u16string_view S, int32_t& Pos, int32_t& Start, int32_t& Len, bool Trim) {
  if (Pos < 1) Pos = 1;
  if (size_t(Pos) > S.size()) return false;
  size_t first = size_t(Pos) - 1;
  const size_t comma = std::min(S.find(u',', first), S.size());
  size_t end = comma;
  if (Trim) {
    while (first < end && IsSpaceOrTab(S[first])) ++first;
    while (end > first && IsSpaceOrTab(S[end - 1])) --end;
  }
  Start = int32_t(first) + 1;
  Len = int32_t(end - first);
  Pos = int32_t(comma) + 2;
  return true;
}

int32_t CountCommaItems(std::u16string_view S, bool Trim) {
  int32_t pos = 1, start, len, count = 0;
  while (NextCommaItem(S, pos, start, len, Trim)) ++count;
  return count;
}

std::vector<int32_t> StrToIntArray(std::u16string_view S) {
  std::vector<int32_t> values;
  int32_t pos = 1, start, len;
  while (NextCommaItem(S, pos, start, len, true)) values.push_back(StrToIntStrict(S.substr(start - 1, len)));
  return values;
}

bool HexToInt(std::u16string_view S, int32_t Pos, int32_t Count, uint32_t& Value) {
  if (Pos < 1 || Count < 0 || int64_t(Pos) - 1 + Count > int64_t(S.size())) return false;
  uint32_t v = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const int digit = HexDigit(S[Pos - 1 + i]);
    if (digit < 0) return false;
    v = v << 4 | uint32_t(digit);
  }
  Value = v;
  return true;
}

bool HexToWord(std::u16string_view S, int32_t Pos, int32_t Count, uint16_t& Value) {
  uint32_t v;
  if (!HexToInt(S, Pos, Count, v)) return false;
  Value = uint16_t(v);
  return true;
}

bool HexToByte(std::u16string_view S, int32_t Pos, int32_t Count, uint8_t& Value) {
  uint32_t v;
  if (!HexToInt(S, Pos, Count, v)) return false;
  Value = uint8_t(v);
  return true;
}

bool TryStringToGUID(std::u16string_view S, TGuid& G) {
  if (S.size() != 38 || S[0] != u'{' || S[37] != u'}') return false;
  for (size_t dash : {9, 14, 19, 24})
    if (S[dash] != u'-') return false;
  if (!HexToInt(S, 2, 8, G.D1) || !HexToWord(S, 11, 4, G.D2) || !HexToWord(S, 16, 4, G.D3)) return false;
  static constexpr int32_t kBytePositions[8] = {21, 23, 26, 28, 30, 32, 34, 36};
  for (int i = 0; i < 8; ++i)
    if (!HexToByte(S, kBytePositions[i], 2, G.D4[i])) return false;
  return true;
}

UString GUIDToString(const TGuid& G) {
  // Made for every block of every pasted slide: digit by digit, not through
  // a formatted print.
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  UString text(38, u'-');
  const auto put = [&](size_t At, uint32_t Value, int Digits) {
    for (int i = Digits - 1; i >= 0; --i, Value >>= 4) text[At + size_t(i)] = kDigits[Value & 0xF];
  };
  text[0] = u'{';
  put(1, G.D1, 8);
  put(10, G.D2, 4);
  put(15, G.D3, 4);
  static constexpr size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) put(kBytePositions[i], G.D4[i], 2);
  text[37] = u'}';
  return text;
}

}  // namespace core

namespace core {

TGuid CreateGUID() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const uint64_t a = random(), b = random();
  TGuid g;
  g.D1 = uint32_t(a);
  g.D2 = uint16_t(a >> 32);
  g.D3 = uint16_t((a >> 48 & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.D4[i] = uint8_t(b >> (8 * i));
  g.D4[0] = uint8_t((g.D4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace core
