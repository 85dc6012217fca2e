// UTF-8 text handed to us by the system libraries (fontconfig names, SDL text
// input) as the program's UTF-16. Header-only, so a platform library that does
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
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && extra == 0) c = 0xFFFD;
    if (extra) c &= 0x3Fu >> extra;
    for (; extra > 0; --extra) {
      if ((*p & 0xC0) != 0x80) {
        c = 0xFFFD;
        break;
      }
      c = c << 6 | (*p++ & 0x3F);
    }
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

}  // namespace platform
