/*
 * Cuts version texts into three integers and compares them part by part, so 10.0 ranks above 9.5,
 * unlike in a character comparison.
 */
#include "project/version_text.h"

#include <string_view>
#include <tuple>

#include "core/string_utils.h"

namespace project {

TVersionNumber ParseVersionText(const core::UString& Text) {
  std::u16string_view rest(Text);
  size_t end = 0;
  while (end < rest.size() && rest[end] > 32) ++end;
  // A leading space leaves nothing here, giving 0, 0, 0.
  rest = rest.substr(0, end);
  int32_t parts[3] = {0, 0, 0};
  for (int32_t& part : parts) {
    if (rest.empty()) break;
    const size_t dot = rest.find(u'.');
    part = core::StrToIntDef(rest.substr(0, dot), 0);
    // After the last dot-free part the rest is empty, ending the loop: "10.2" gives 10, 2, 0.
    rest = dot == std::u16string_view::npos ? std::u16string_view() : rest.substr(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

bool IsVersionNewer(const core::UString& A, const core::UString& B) {
  const TVersionNumber a = ParseVersionText(A), b = ParseVersionText(B);
  return std::tie(a.Major, a.Minor, a.Build) > std::tie(b.Major, b.Minor, b.Build);
}

}  // namespace project
