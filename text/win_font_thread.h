// The platform's font enumeration thread: the family list comes from the
// platform font layer (fontconfig's families, platform/fonts/fonts.h), the
// warm-up builds a TWinTextElement per family.
//
// The worker starts as soon as the object is made (New or Create, or the
// CreateFontThread factory, which this unit installs).
#pragma once

#include "core/string_list.h"
#include "text/font_thread.h"

namespace text {

class TWinFontThread : public TFontThread {
 public:
  TWinFontThread() = default;
  void AfterConstruction() override;

 private:
  void Execute();
};

// Adds every installed family to Names (sorted, ignoring case) once, with its
// TFontInfo (one reference, the list's): the first 31 characters of its name;
// names that are empty or begin with "@" are left out, and so is a name the
// list holds already.
void AddFontFamilies(core::TStringList* Names);

// The text shown by the warm-up's sample elements, its size in pixels, and
// the size the fonts are first measured at.
inline constexpr char16_t kFontSampleText[] = u"Sample";
inline constexpr int32_t kFontSampleHeight = 22;
inline constexpr float kFontSampleSize = 9;

}  // namespace text
