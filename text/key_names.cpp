#include "text/key_names.h"

#include "core/case_folding.h"

namespace text {

core::UString KeyNameCase(const core::UString& Name) {
  if (Name.empty()) return Name;
  const size_t k = Name.find(u'_');
  const int32_t length = int32_t(Name.size());
  if (k == core::UString::npos) return Name.substr(0, 1) + core::FoldCase(Name, 2, length - 1);
  if (k == 0) {
    // The "_" stays as the first character; the next one is kept as it is.
    core::UString out = u"_";
    if (length > 1) out += Name[1];
    if (length > 2) out += core::FoldCase(Name, 3, length - 2);
    return out;
  }
  core::UString out = Name.substr(0, 1) + core::FoldCase(Name, 2, int32_t(k) - 1);
  if (int32_t(k) + 1 < length) out += Name[k + 1];
  if (int32_t(k) + 2 < length) out += core::FoldCase(Name, int32_t(k) + 3, length - int32_t(k) - 2);
  return out;
}

}  // namespace text
