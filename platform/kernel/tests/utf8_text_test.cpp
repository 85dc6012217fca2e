#include "platform/kernel/utf8_text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// UTF-16 to UTF-8 for the system libraries: every length of sequence, pairs
// joined, and an unpaired surrogate (alone, at the end, reversed) as U+FFFD.
TEST(Utf8Text, Utf16ToUtf8EncodesEveryLengthAndReplacesUnpairedSurrogates) {
  struct TCase {
    std::u16string In;
    std::string Out;
  };
  const TCase cases[] = {
      {u"", ""},
      {u"A\u00e9\u20ac", "A\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::u16string{u'x', char16_t(0xD83D), u'y'}, "x\xEF\xBF\xBDy"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Utf16ToUtf8(c.In), c.Out);
  // Back again unchanged.
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(u"Z\u00fc\U0001F600").c_str()), u"Z\u00fc\U0001F600");
}

}  // namespace
}  // namespace platform
