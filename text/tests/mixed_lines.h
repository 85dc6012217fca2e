// Random lines of mixed scripts for the comparisons of the visual order with
// the reference tool: right-to-left words (Hebrew, Arabic), Latin words,
// signed numbers in European and Arabic digits with decimal separators,
// currency signs, percent and degree signs, and the separators between words.
// No combining marks: the tool moves them in the visual order, which the
// text element does.
#pragma once

#include <random>
#include <vector>

#include "core/types.h"

namespace text::test_support {

inline core::UString RandomMixedLine(std::mt19937& Random) {
  const std::vector<core::UString> hebrew = {u"\u05E9\u05DC\u05D5\u05DD", u"\u05D0\u05D1",
                                             u"\u05E2\u05D5\u05DC\u05DD", u"\u05D2\u05D3"};
  const std::vector<core::UString> arabic = {u"\u0633\u0644\u0627\u0645", u"\u0628\u064A\u062A",
                                             u"\u0645\u0631\u062D\u0628\u0627", u"\u0643\u062A\u0628"};
  const std::vector<core::UString> latin = {u"abc", u"Hello", u"x", u"Total", u"de"};
  const std::vector<core::UString> signs = {u"", u"", u"-", u"+", u"$", u"\u20AC", u"\u20AA", u"#"};
  const std::vector<core::UString> after = {u"", u"", u"%", u"\u066A", u"$", u"\u00B0"};
  const std::vector<core::UString> separators = {u" ",  u" ",   u" ",   u", ", u". ",
                                                 u": ", u" / ", u" - ", u"  ", u" ; "};
  auto pick = [&](const std::vector<core::UString>& From) { return From[Random() % From.size()]; };
  core::UString line;
  const int words = 2 + int(Random() % 7);
  for (int w = 0; w < words; ++w) {
    if (w > 0) line += pick(separators);
    switch (Random() % 5) {
      case 0:
        line += pick(hebrew);
        break;
      case 1:
        line += pick(arabic);
        break;
      case 2:
        line += pick(latin);
        break;
      default: {
        core::UString number = pick(signs);
        const bool arabicDigits = Random() % 6 == 0;
        const int digits = 1 + int(Random() % 4);
        for (int d = 0; d < digits; ++d) number += char16_t((arabicDigits ? 0x0660 : u'0') + Random() % 10);
        if (Random() % 4 == 0) {
          number += Random() % 2 ? u'.' : u',';
          for (int d = 0; d < 2; ++d) number += char16_t((arabicDigits ? 0x0660 : u'0') + Random() % 10);
        }
        line += number + pick(after);
        break;
      }
    }
  }
  return line;
}

// A random line of 1 to 12 characters drawn from the signs, terminators,
// separators, brackets and other neutrals, digits of both kinds, letters of
// the three scripts, tabs, joiners and direction controls, in any order: the weak and
// neutral rules meet each other's cases here as words seldom make them.
inline core::UString RandomSignsAndNumbersLine(std::mt19937& Random) {
  static const core::UString kCharacters =
      u"\u202A\u202B\u202C\u202D\u202E\u200D\u00AD\t0123+-$%#\u20AC\u20AA\u00B0\u066A,.:/; ;  "
      u"ab\u05D0\u05D1\u0633\u0644\u0661\u0662!\"&*\u00A0\u2212()[]";
  core::UString line;
  const int length = 1 + int(Random() % 12);
  for (int i = 0; i < length; ++i) line += kCharacters[Random() % kCharacters.size()];
  return line;
}

}  // namespace text::test_support
