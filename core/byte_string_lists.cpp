#include "core/byte_string_lists.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/utf8.h"

namespace core {

namespace {

constexpr uint32_t kPackedFlag = 0x80000000u;
constexpr uint8_t CR = 13, LF = 10;

bool IsPacked(uint32_t Count) { return Count == 0 || (Count & kPackedFlag); }

int32_t PackedSeparatorCount(uint32_t Count) {
  int32_t k = 0;
  while (k < 5 && ((Count >> (6 * k)) & 63) != 0) ++k;
  return k;
}

bool IsLineBreak(uint8_t B) { return B == CR || B == LF; }
bool IsControlOrSpaceByte(uint8_t B) { return B <= 32; }

}  // namespace

// --- TCommaList ---

void TCommaList::AddSeparator(int32_t P) {
  if (!IsPacked(PackedCount)) {
    if (int32_t(PackedCount) == int32_t(Positions.size())) Positions.resize(Positions.size() * 2);
    XYL_ASSERT(int32_t(PackedCount) < int32_t(Positions.size()), "");
    Positions[PackedCount++] = P;
    return;
  }
  const int32_t k = PackedSeparatorCount(PackedCount);
  if (k == 5 || P >= 63) {
    Positions.assign(8, 0);
    for (int32_t i = 0; i < k; ++i) Positions[size_t(i)] = int32_t((PackedCount >> (6 * i)) & 63) - 1;
    Positions[size_t(k)] = P;
    PackedCount = uint32_t(k + 1);
    return;
  }
  PackedCount |= uint32_t(P + 1) << (6 * k) | kPackedFlag;
}

TCommaList TCommaList::Split(const TByteString& S, uint8_t Separator) {
  TCommaList list;
  list.Source = S;
  const uint8_t* data = S.Data();
  for (int32_t i = 0; i < S.Length(); ++i)
    if (data[i] == Separator) list.AddSeparator(i);
  return list;
}

TCommaList TCommaList::SplitStr(std::u16string_view S, uint8_t Separator) {
  return Split(StrToByteString(S), Separator);
}

int32_t TCommaList::SeparatorCount() const {
  return IsPacked(PackedCount) ? PackedSeparatorCount(PackedCount) : int32_t(PackedCount);
}

int32_t TCommaList::SeparatorAt(int32_t I) const {
  if (IsPacked(PackedCount)) return int32_t((PackedCount >> (6 * I)) & 63) - 1;
  return Positions[size_t(I)];
}

int32_t TCommaList::Count() const { return Source.Length() == 0 ? 0 : SeparatorCount() + 1; }

bool TCommaList::GetRange(int32_t N, int32_t& From, int32_t& Len) const {
  const int32_t separators = SeparatorCount();
  if (N < 0 || N > separators || Source.Length() == 0) {
    From = N < 0 ? 0 : Source.Length();
    Len = 0;
    return false;
  }
  From = N == 0 ? 0 : SeparatorAt(N - 1) + 1;
  const int32_t end = N < separators ? SeparatorAt(N) : Source.Length();
  Len = end - From;
  return Len > 0;
}

UString TCommaList::GetStr(int32_t N) const {
  int32_t from, len;
  UString text;
  if (GetRange(N, from, len) && !TryUTF8ToUTF16(Source.Data(), Source.Length() - 1, from, len, text))
    text.clear();
  return text;
}

UString TCommaList::GetStrDef(int32_t N, const UString& Default) const {
  int32_t from, len;
  return GetRange(N, from, len) ? GetStr(N) : Default;
}

TByteString TCommaList::GetByteString(int32_t N) const {
  int32_t from, len;
  return GetRange(N, from, len) ? Source.Copy(from, len) : EmptyByteString();
}

int32_t TCommaList::GetIntDef(int32_t N, int32_t Default) const {
  int32_t from, len;
  return GetRange(N, from, len) ? Source.ToIntDef(Default, from, len) : Default;
}

double TCommaList::GetFloatDef(int32_t N, double Default) const {
  int32_t from, len;
  return GetRange(N, from, len) ? Source.ToFloatDef(Default, from, len) : Default;
}

bool TCommaList::GetBoolDef(int32_t N, bool Default) const {
  int32_t from, len;
  return GetRange(N, from, len) ? Source.ToBoolDef(Default, from, len) : Default;
}

bool TCommaList::GetIntOrHexDef(int32_t N, int32_t Default, int32_t& Value) const {
  int32_t from, len;
  if (GetRange(N, from, len) && Source.GetByte(from) == '#') {
    Value = int32_t(Source.ToHexDef(uint32_t(Default), from + 1, len - 1));
    return true;
  }
  Value = GetIntDef(N, Default);
  return false;
}

// --- parts and lines ---

bool ReplaceCommaPart(TByteString& S, int32_t N, const TByteString& Part, uint8_t Separator) {
  if (N < 0) return false;
  const uint8_t* data = S.Data();
  const int32_t length = S.Length();
  int32_t separators = 0, start = 0, end = -1;
  for (int32_t i = 0; i < length; ++i) {
    if (data[i] != Separator) continue;
    if (separators == N) {
      end = i;
      break;
    }
    ++separators;
    start = i + 1;
  }
  TByteStringBuilder out;
  if (end < 0 && separators == N) end = length;  // the last part
  if (end >= 0) {
    out.Reset(start + Part.Length() + (length - end));
    out.InsertByteString(-1, S, 0, start);
    out.InsertByteString(-1, Part);
    out.InsertByteString(-1, S, end, length - end);
  } else {
    const int32_t missing = N - separators;
    out.Reset(length + missing + Part.Length());
    out.InsertByteString(-1, S);
    out.InsertSpace(-1, missing, Separator);
    out.InsertByteString(-1, Part);
  }
  S = out.ToByteString();
  return true;
}

void GetLineLength(const TByteString& S, int32_t Pos, int32_t& Len) {
  Len = 0;
  if (Pos < 0) return;
  const uint8_t* data = S.Data();
  for (int32_t i = Pos; i < S.Length() && !IsLineBreak(data[i]); ++i) ++Len;
}

bool NextLine(const TByteString& S, int32_t& Pos, int32_t& Len) {
  int32_t at = Pos + Len;
  if (at >= S.Length()) {
    Pos = at;
    return false;
  }
  const uint8_t first = S.GetByte(at);
  XYL_ASSERT(IsLineBreak(first), "");
  ++at;
  if (at < S.Length() && IsLineBreak(S.GetByte(at)) && S.GetByte(at) != first) ++at;
  Pos = at;
  GetLineLength(S, Pos, Len);
  return true;
}

// --- arrays and key values ---

int32_t TByteStringArray::NewSlot() {
  if (Count == int32_t(Items.size())) Items.resize(Items.empty() ? 16 : Items.size() * 2);
  return Count++;
}

int32_t TByteStringArray::Add(const TByteString& S) {
  const int32_t i = NewSlot();
  Items[size_t(i)] = S;
  return i;
}

void TKeyValueKeys::AddKey(std::u16string_view Name, int32_t Index) {
  XYL_ASSERT(Index > LastValueIndex, "");
  const int32_t position = Keys.Add(StrToByteString(Name));
  if (IndexMap.empty() && Index != position) {
    IndexMap.resize(size_t(position));
    for (int32_t i = 0; i < position; ++i) IndexMap[size_t(i)] = i;
  }
  if (!IndexMap.empty()) IndexMap.push_back(Index);
  LastValueIndex = Index;
}

int32_t TKeyValueKeys::ValueIndex(int32_t KeyPosition) const {
  return IndexMap.empty() ? KeyPosition : IndexMap[size_t(KeyPosition)];
}

int32_t ParseKeyValues(const TKeyValueKeys& Keys, std::vector<TByteString>& Values, const TByteString& Text,
                       uint8_t KeyEnd, uint8_t PairEnd) {
  Values.assign(size_t(Keys.LastValueIndex + 1), EmptyByteString());
  const uint8_t* data = Text.Data();
  const int32_t length = Text.Length();
  auto skipBlanks = [&](int32_t P) {
    while (P < length && IsControlOrSpaceByte(data[P])) ++P;
    return P;
  };
  auto trimmedEnd = [&](int32_t From, int32_t End) {
    while (End > From && IsControlOrSpaceByte(data[End - 1])) --End;
    return End;
  };
  int32_t pairs = 0, m = 0, f = 0;
  while (f < length) {
    f = skipBlanks(f);
    int32_t keyEnd = f;
    while (keyEnd < length && data[keyEnd] != KeyEnd) ++keyEnd;
    if (keyEnd >= length) return ~f;
    const int32_t keyLength = trimmedEnd(f, keyEnd) - f;
    while (m < Keys.Keys.Count) {
      const TByteString& key = Keys.Keys.Items[size_t(m)];
      if (CompareUTF8RangesNoCase(key.Data(), key.Length() - 1, 0, key.Length(), data, length - 1, f,
                                  keyLength) == 0)
        break;
      ++m;
    }
    if (m >= Keys.Keys.Count) return ~f;
    const int32_t valueStart = skipBlanks(keyEnd + 1);
    int32_t valueEnd = valueStart;
    while (valueEnd < length && data[valueEnd] != PairEnd) ++valueEnd;
    const int32_t trimmed = trimmedEnd(valueStart, valueEnd);
    if (trimmed > valueStart)
      Values[size_t(Keys.ValueIndex(m))] = Text.Copy(valueStart, trimmed - valueStart);
    ++pairs;
    f = valueEnd < length ? valueEnd + 1 : length;
  }
  return pairs;
}

// --- colours and integer arrays ---

namespace {

int32_t ClampByte(int64_t V) { return int32_t(std::clamp<int64_t>(V, 0, 255)); }

uint32_t PackColor(uint32_t R, uint32_t G, uint32_t B, uint32_t A) {
  return (A & 255) << 24 | (R & 255) << 16 | (G & 255) << 8 | (B & 255);
}

}  // namespace

uint32_t ByteStringToColor(const TByteString& S, uint32_t Default) {
  const TCommaList parts = TCommaList::Split(S, ',');
  const int32_t count = parts.Count();
  if (count == 0 || count >= 5) return Default;
  if (count >= 3) {
    return PackColor(uint32_t(parts.GetIntDef(0, 0)), uint32_t(parts.GetIntDef(1, 0)),
                     uint32_t(parts.GetIntDef(2, 0)), uint32_t(parts.GetIntDef(3, 255)));
  }
  int32_t alpha = 255;
  parts.GetIntOrHexDef(1, 255, alpha);
  alpha = ClampByte(alpha);
  int32_t from, len;
  if (parts.GetRange(0, from, len) && S.GetByte(from) == '#') {
    const uint32_t rgb = S.ToHexDef(0, from + 1, len - 1);
    return PackColor(rgb >> 16, rgb >> 8, rgb, uint32_t(alpha));
  }
  // A COLORREF holds red in its low byte (the byte order the raster colour
  // functions call an RGB triple).
  const int64_t unset = int64_t(INT32_MIN) - 1;
  const int64_t ref = parts.GetRange(0, from, len) ? S.ToInt64Def(unset, from, len) : unset;
  if (ref == unset) return Default;
  return PackColor(uint32_t(ref), uint32_t(ref) >> 8, uint32_t(ref) >> 16, uint32_t(alpha));
}

uint32_t ByteStringToColorDefault(const TByteString& S) { return ByteStringToColor(S, 0); }
uint32_t StrToColor(std::u16string_view S) { return ByteStringToColorDefault(StrToByteString(S)); }

void ParseIntArrayFill(const TByteString& S, TIntArrayFill& Target) {
  const int32_t n = std::max(Target.Count, 0);
  Target.Values.assign(size_t(n), 100);
  const TCommaList parts = TCommaList::Split(S, ',');
  const int32_t count = parts.Count();
  if (count == 0) return;
  for (int32_t i = 0; i < n; ++i) Target.Values[size_t(i)] = parts.GetIntDef(std::min(i, count - 1), 0);
}

}  // namespace core
