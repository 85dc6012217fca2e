// Section and key walks shared by the conversion steps: the run of slide
// sections, the test for a slide section's name, the numbered keys that an
// old count announces, and key texts taken as bytes.
// Threads: the thread that converts the document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_string.h"
#include "core/log.h"  // IntToUString
#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

// Calls Visit(i, section) for "Slide1", "Slide2", ... (i from 1) up to the
// first missing number.
template <typename TVisit>
void ForEachSlideSection(ini::TIniFile* Document, TVisit&& Visit) {
  for (int32_t i = 1; i < INT32_MAX; ++i) {
    ini::TIniSection* slide = Document->FindSection(u"Slide" + core::IntToUString(i));
    if (!slide) return;
    Visit(i, slide);
  }
}

// Whether a section name's first five characters are "slide" in any case.
bool IsSlideSectionName(const core::TByteString& Name);

// The indices I below Count, ascending, for which List (nil allowed) holds a
// key named Prefix + I in decimal (as FindValueIndexed finds it). An old
// count may announce any number of keys; this costs one pass over List.
std::vector<int32_t> ExistingIndexedKeys(const ini::TIniList* List, const char* Prefix, int64_t Count);

// Removes every line of the keys named Prefix + I in decimal for I in
// Indices (ascending, as ExistingIndexedKeys gives them) from List (nil
// allowed), names compared as RemoveKey does: one pass over List, where
// RemoveKey for each would cost the keys after every line it removes.
void RemoveIndexedKeys(ini::TIniList* List, const char* Prefix, const std::vector<int32_t>& Indices);

// Whether a key's name bytes equal Text without case, as the lookups compare.
bool SameKeyName(const core::TByteString& Name, std::u16string_view Text);
// The key Name of List as FindValue finds it (the last of that name), by a
// scan: for the small lists of keyframes, where a lookup would first build
// the list's name hash.
ini::TIniItem* FindKeyByScan(const ini::TIniList* List, std::u16string_view Name);

// The value bytes of the key (empty when List is nil or lacks it).
std::string KeyText(const ini::TIniList* List, const core::UString& Name);
// The same, and the key is gone afterwards (every line of that name).
std::string TakeKeyText(ini::TIniList* List, const core::UString& Name);
// Sets the key's value bytes, adding the key when missing.
void SetKeyText(ini::TIniList* List, const core::UString& Name, std::string_view Text);
// The text as a finite double; Default when it is no number or not finite.
double TextToDouble(std::string_view Text, double Default);

}  // namespace project
