/*
 * Puts the generic family and language into one fontconfig pattern, matches it, and returns an
 * empty string if any step fails.
 */
#include "platform/fonts/language_fonts.h"

#include <fontconfig/fontconfig.h>

namespace platform {

std::string MatchLanguageFamily(const std::string& Generic, const std::string& Lang) {
  // c_str() readers stop at the first NUL, so "ja\0x" would otherwise be matched as "ja".
  if (Generic.empty() || Lang.empty() || Generic.find('\0') != std::string::npos ||
      Lang.find('\0') != std::string::npos)
    return {};
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return {};
  std::string family;
  FcLangSet* langs = FcLangSetCreate();
  if (langs && FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(Lang.c_str())) &&
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Generic.c_str())) &&
      FcPatternAddLangSet(pattern, FC_LANG, langs)) {
    // As fc-match does: the configuration's substitutions, then the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* name = nullptr;
      // The name belongs to match, so it is copied before match is destroyed.
      if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
        family = reinterpret_cast<const char*>(name);
      FcPatternDestroy(match);
    }
  }
  // The pattern holds its own copy of the set, so each is freed separately, also after a failed
  // add.
  if (langs) FcLangSetDestroy(langs);
  FcPatternDestroy(pattern);
  return family;
}

}  // namespace platform
