// UTF-8 text handed to us by the system libraries (fontconfig names, SDL text
// input) as the program's UTF-16, and the program's text as UTF-8 for them. Header-only, so a platform library that does
// not link the kernel library can use it too.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A NUL-ended UTF-8 string as UTF-16; a malformed byte, a surrogate or a code
// point past U+10FFFF becomes U+FFFD. Never reads past the terminating NUL.
inline std::u16string Utf8ToUtf16(const char* Text) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(Text);
  while (*p) {
    uint32_t c = *p++;
    // F8-FF lead nothing; a continuation byte alone is no character either.
    const int length = c >= 0xF8 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && length == 0) c = 0xFFFD;
    if (length) c &= 0x3Fu >> length;
    for (int extra = length; extra > 0; --extra) {
      if ((*p & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = c << 6 | (*p++ & 0x3F);
    }
    // An overlong form (C0 80 for U+0000) would let a NUL or a slash through
    // in disguise.
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (c != 0xFFFD && c < kLeast[length]) c = 0xFFFD;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      out += char16_t(0xD800 + ((c - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

// UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string Utf16ToUtf8(const std::u16string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace platform
