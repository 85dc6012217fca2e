#include "effects/effect_names.h"

#include <algorithm>
#include <string>

#include "core/case_folding.h"
#include "core/ref_object.h"

namespace effects {

core::UString DecimalText(int64_t Value) {
  const std::string digits = std::to_string(Value);
  return core::UString(digits.begin(), digits.end());
}

bool SameName(const core::UString& A, const core::UString& B) { return core::SameText(A, B); }

void CopyContents(ini::TIniList* Target, const ini::TIniList* Source) {
  if (!Target || !Source || Target == Source) return;
  if (Target->Contains(Source) || Source->Contains(Target)) {
    // Emptying the one would free or change the other while it is copied.
    const core::TRef<ini::TIniItem> copy = Source->Clone();
    Target->Assign(copy.Get());
    return;
  }
  Target->Assign(Source);
}

std::vector<std::pair<int32_t, ini::TIniItem*>> NumberedItems(const ini::TIniList* List,
                                                              const core::UString& Prefix, int64_t Count) {
  std::vector<std::pair<int32_t, ini::TIniItem*>> found;
  if (!List || Count < 1) return found;
  const size_t prefix = Prefix.size();
  for (ini::TIniItem* item : List->Items()) {
    if (!item->IsValue()) continue;
    const core::UString name = item->GetName();
    if (name.size() <= prefix || name.size() > prefix + 10) continue;
    if (!core::SameText(std::u16string_view(name).substr(0, prefix), Prefix)) continue;
    // Digits as FindValueIndexed matches them: the decimal form, no sign, no leading zero.
    if (name[prefix] == u'0') continue;
    int64_t n = 0;
    size_t at = prefix;
    for (; at < name.size() && name[at] >= u'0' && name[at] <= u'9'; ++at) n = n * 10 + (name[at] - u'0');
    if (at != name.size() || n > Count) continue;
    found.emplace_back(int32_t(n), item);
  }
  // Stable: of equal numbers the later item stays last, and wins below.
  std::stable_sort(found.begin(), found.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  std::vector<std::pair<int32_t, ini::TIniItem*>> unique;
  for (const auto& entry : found) {
    if (!unique.empty() && unique.back().first == entry.first)
      unique.back() = entry;
    else
      unique.push_back(entry);
  }
  return unique;
}

}  // namespace effects
