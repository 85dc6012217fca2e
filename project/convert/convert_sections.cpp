#include "project/convert/convert_sections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

std::vector<int32_t> ExistingIndexedKeys(const ini::TIniList* List, const char* Prefix, int64_t Count) {
  std::vector<int32_t> indices;
  if (!List || Count <= 0) return indices;
  const int32_t prefixLength = int32_t(std::strlen(Prefix));
  for (const ini::TIniItem* item : List->Items()) {
    if (!item->IsValue()) continue;
    const core::TByteString& name = item->GetNameBytes();
    const int32_t digits = name.Length() - prefixLength;
    if (digits < 1 || digits > 10) continue;
    bool matches = true;
    for (int32_t i = 0; i < prefixLength && matches; ++i) matches = LowerAscii(name.GetByte(i)) == LowerAscii(uint8_t(Prefix[i]));
    // Plain decimal as the index is written: digits only, no leading zero.
    if (!matches || (digits > 1 && name.GetByte(prefixLength) == '0')) continue;
    int64_t index = 0;
    for (int32_t i = prefixLength; i < name.Length() && matches; ++i) {
      const uint8_t c = name.GetByte(i);
      matches = c >= '0' && c <= '9';
      index = index * 10 + (c - '0');
    }
    if (matches && index < Count && index <= INT32_MAX) indices.push_back(int32_t(index));
  }
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

void RemoveIndexedKeys(ini::TIniList* List, const char* Prefix, const std::vector<int32_t>& Indices) {
  if (!List || Indices.empty()) return;
  const std::u16string prefix(Prefix, Prefix + std::strlen(Prefix));
  std::vector<ini::TIniItem*> doomed;
  for (ini::TIniItem* item : List->Items()) {
    if (!item->IsValue()) continue;
    const std::string_view name = item->GetNameBytes().View();
    // The index as IntToUString writes it: digits, no leading zero.
    size_t digits = 0;
    while (digits < name.size() && digits < 11 && name[name.size() - 1 - digits] >= '0' &&
           name[name.size() - 1 - digits] <= '9')
      ++digits;
    if (digits < 1 || digits > 10 || (digits > 1 && name[name.size() - digits] == '0')) continue;
    const int64_t index = std::strtoll(std::string(name.substr(name.size() - digits)).c_str(), nullptr, 10);
    if (index > INT32_MAX || !std::binary_search(Indices.begin(), Indices.end(), int32_t(index))) continue;
    if (SameKeyName(core::TByteString::FromString(name.substr(0, name.size() - digits)), prefix))
      doomed.push_back(item);
  }
  List->DeleteItems(doomed);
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

}  // namespace project
