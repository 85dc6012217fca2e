#include "project/convert/convert_sections.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "project/convert/convert_numbers.h"

namespace project {

namespace {

char LowerAscii(uint8_t C) { return char(C >= 'A' && C <= 'Z' ? C + 32 : C); }

}  // namespace

bool IsSlideSectionName(const core::TByteString& Name) {
  static constexpr char kSlide[] = "slide";
  if (Name.Length() < 5) return false;
  for (int32_t i = 0; i < 5; ++i)
    if (LowerAscii(Name.GetByte(i)) != kSlide[i]) return false;
  return true;
}

int64_t IndexedKeyNumber(const core::TByteString& Name, const char* Prefix) {
  const int32_t prefixLength = int32_t(std::strlen(Prefix));
  const int32_t digits = Name.Length() - prefixLength;
  if (digits < 1 || digits > 10) return -1;
  for (int32_t i = 0; i < prefixLength; ++i)
    if (LowerAscii(Name.GetByte(i)) != LowerAscii(uint8_t(Prefix[i]))) return -1;
  // Plain decimal as the index is written: digits only, no leading zero.
  if (digits > 1 && Name.GetByte(prefixLength) == '0') return -1;
  int64_t index = 0;
  for (int32_t i = prefixLength; i < Name.Length(); ++i) {
    const uint8_t c = Name.GetByte(i);
    if (c < '0' || c > '9') return -1;
    index = index * 10 + (c - '0');
  }
  return index;
}

std::vector<int32_t> ExistingIndexedKeys(const ini::TIniList* List, const char* Prefix, int64_t Count) {
  std::vector<int32_t> indices;
  if (!List || Count <= 0) return indices;
  for (const ini::TIniItem* item : List->Items()) {
    if (!item->IsValue()) continue;
    const int64_t index = IndexedKeyNumber(item->GetNameBytes(), Prefix);
    if (index >= 0 && index < Count && index <= INT32_MAX) indices.push_back(int32_t(index));
  }
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

bool SameKeyName(const core::TByteString& Name, std::u16string_view Text) {
  const int32_t n = Name.Length(), t = int32_t(Text.size());
  // A name folding to Text has 1 to 3 UTF-8 bytes per code unit of it (the
  // Kelvin sign folds to "k"); an ASCII first letter must match it.
  if (n < t || n > 3 * t || t == 0) return false;
  const uint8_t* bytes = Name.Data();
  if (n == t) {  // spelt exactly as Text, the common case
    int32_t i = 0;
    while (i < t && Text[i] < 0x80 && bytes[i] == Text[i]) ++i;
    if (i == t) return true;
  }
  const uint8_t first = bytes[0];
  if (first < 0x80 && Text[0] < 0x80 && LowerAscii(first) != LowerAscii(uint8_t(Text[0]))) return false;
  return ini::SameNameText(Name, Text.data(), t);
}

ini::TIniItem* FindKeyByScan(const ini::TIniList* List, std::u16string_view Name) {
  ini::TIniItem* found = nullptr;
  if (!List) return found;
  // Keys are the plain items (lists answer no to IsValue); an empty name
  // never matches.
  for (ini::TIniItem* item : List->Items())
    if (item->Kind() == ini::TIniKind::Item && SameKeyName(item->GetNameBytes(), Name)) found = item;
  return found;
}

std::string KeyText(const ini::TIniList* List, const core::UString& Name) {
  const ini::TIniItem* item = List ? List->FindValue(Name) : nullptr;
  return item ? std::string(item->GetValueBytes().View()) : std::string();
}

std::string TakeKeyText(ini::TIniList* List, const core::UString& Name) {
  std::string text = KeyText(List, Name);
  RemoveKey(List, Name);
  return text;
}

void SetKeyText(ini::TIniList* List, const core::UString& Name, std::string_view Text) {
  if (List) List->GetOrAddValue(Name)->SetValueBytes(core::TByteString::FromString(Text));
}

double TextToDouble(std::string_view Text, double Default) {
  const double v = core::TByteString::FromString(Text).ToFloatDef(Default);
  return std::isfinite(v) ? v : Default;
}

void RemoveKeysWhere(ini::TIniList* List, const std::function<bool(const ini::TIniItem*)>& Remove) {
  if (!List) return;
  int32_t first = 0;
  while (first < List->Count() && !(List->Item(first)->IsValue() && Remove(List->Item(first)))) ++first;
  if (first == List->Count()) return;
  // Taken from the end (no shifting), then the kept ones put back in order.
  std::vector<core::TRef<ini::TIniItem>> tail;
  tail.reserve(size_t(List->Count() - first));
  while (List->Count() > first) tail.push_back(List->Extract(List->Count() - 1));
  // The list takes over the reference of each kept item; the others go.
  for (auto it = tail.rbegin(); it != tail.rend(); ++it)
    if (!((*it)->IsValue() && Remove(it->Get()))) List->Add(it->Detach());
}

}  // namespace project
