#include "platform/kernel/utf8_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

// UTF-8 from the system libraries: what Python's decoder makes of each byte
// string with errors="replace", runs of U+FFFD counted as one (the two
// decoders cut bad bytes into replacements differently).
TEST(Utf8Text, Utf8ToUtf16ReplacesWhatIsNoUtf8AsPythonDoes) {
  // The bytes in hex: plain, two- and four-byte forms, an F8 lead, FF FE,
  // overlong NUL, slash and four-byte forms, a surrogate, a stray
  // continuation, a cut sequence and a code point past U+10FFFF.
  const char* cases[] = {"706c61696e", "636166c3a9",   "f09f9880",   "61f88880808062", "61fffe62",
                         "61c08062",   "61e080af62",   "61f08080af62", "61eda08062",     "618062",
                         "61c3",       "f4908080"};
  const auto squeeze = [](std::u16string Text) {
    std::u16string out;
    for (char16_t c : Text)
      if (c != 0xFFFD || out.empty() || out.back() != 0xFFFD) out += c;
    return out;
  };
  for (const char* hexText : cases) {
    SCOPED_TRACE(hexText);
    std::string hex, in;
    for (const char* h = hexText; *h; ++h)
      if (*h != ' ') hex += *h;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) in += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    FILE* pipe = ::popen(("/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(bytes.fromhex('" + hex +
                          "').decode('utf-8', 'replace').encode('utf-16-le'))\"")
                             .c_str(),
                         "r");
    ASSERT_NE(pipe, nullptr);
    std::string bytes;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0);
    std::u16string expected;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      expected += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    EXPECT_EQ(squeeze(Utf8ToUtf16(in.c_str())), squeeze(expected));
  }
}

}  // namespace
}  // namespace platform
