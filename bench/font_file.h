// The benchmarks' way to find the file of a font family through fontconfig,
// so a reference library opens the very face our layer chose.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>

namespace bench {

// The path of the best match for Family; empty when fontconfig has none.
inline std::string FontFile(const std::string& Family) {
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(Family.c_str()));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult r;
  FcPattern* m = FcFontMatch(nullptr, p, &r);
  FcChar8* file = nullptr;
  std::string out;
  if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch)
    out = reinterpret_cast<const char*>(file);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return out;
}

}  // namespace bench
