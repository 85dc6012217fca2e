/*
 * Turns UTF-8 bytes into UTF-16 text, decoding the whole run at once and going character by
 * character only when that fails.
 */
#include "ini/ini_bytes.h"

#include "core/utf8.h"

namespace ini {

core::UString DecodeIniBytes(const uint8_t* Data, int32_t Count) {
  core::UString text;
  if (Count <= 0) return text;
  if (core::TryUTF8ToUTF16(Data, Count - 1, 0, Count, text)) return text;
  // The failed attempt may have left text behind, so the slow pass starts from empty.
  text.clear();
  text.reserve(size_t(Count));
  int32_t pos = 0;
  while (pos < Count) {
    const int32_t c = core::DecodeUTF8Char(Data, Count - 1, pos);
    if (c < 0 || c > 0x10FFFF) {
      text.push_back(u'\xFFFD');
      continue;
    }
    char16_t high, low;
    if (core::CodePointToUTF16(uint32_t(c), high, low) == 2) {
      text.push_back(high);
      text.push_back(low);
    } else {
      text.push_back(high);
    }
  }
  return text;
}

core::UString DecodeIniBytes(const core::TByteString& Bytes) {
  return DecodeIniBytes(Bytes.Data(), Bytes.Length());
}

}  // namespace ini
