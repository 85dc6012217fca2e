#include "core/hashing.h"

#include <algorithm>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/text_range.h"
#include "core/utf8.h"

namespace core {

namespace {

template <class TChar>
uint32_t ElfHash(std::basic_string_view<TChar> S) {
  uint32_t h = 0;
  for (TChar c : S) {
    h = (h << 4) + uint8_t(c);  // UTF-16: only the low byte takes part
    // The top nibble G folded back in (h ^= G >> 24, then G cleared), without
    // the usual "when G is not 0" test, which a zero G makes a no-op, and with
    // the clearing mask beside the shift rather than after the XOR: one step
    // less on the chain from byte to byte.
    h = (h & 0x0FFFFFFFu) ^ ((h >> 24) & 0xF0u);
  }
  return h;
}

std::u16string_view TextRange(std::u16string_view S, int32_t Start, int32_t Count) {
  const TTextRange r = ClampUTF16Range(int64_t(S.size()), Start, Count);
  return S.substr(size_t(r.Offset), size_t(r.Length));
}

// The case-insensitive step: ASCII by the one-byte rule, the rest through the
// folding table.
uint32_t HashFoldedCodePoint(uint32_t H, uint32_t C) {
  if (C < 0x80) return HashStep(H, uint8_t(C >= 'A' && C <= 'Z' ? C + 32 : C));
  return C <= 0x10FFFF ? HashCodePoint(H, FoldChar(C)) : H;
}

template <uint32_t (*Feed)(uint32_t, uint32_t)>
uint32_t HashUTF8(const uint8_t* Buffer, int32_t Length, int32_t From, int32_t To) {
  From = std::max(From, 0);
  To = std::min(To, Length);
  uint32_t h = 0;
  int32_t pos = From;
  while (pos < To) {
    if (Buffer[pos] < 0x80) {  // the common case, without the decoder
      h = Feed(h, Buffer[pos++]);
      continue;
    }
    const int32_t c = DecodeUTF8Char(Buffer, To - 1, pos);
    if (c >= 0) h = Feed(h, uint32_t(c));
  }
  return h;
}

}  // namespace

uint32_t HashAnsi(std::string_view S) { return ElfHash(S); }
uint32_t HashWide(std::u16string_view S) { return ElfHash(S); }
uint32_t HashWideMod(std::u16string_view S, uint32_t N) {
  XYL_ASSERT(N != 0, "");
  return HashWide(S) % N;
}

uint32_t HashCodePoint(uint32_t H, uint32_t C) {
  if (C < 0x80) return HashStep(H, uint8_t(C));
  if (C < 0x800) return HashStep(HashStep(H, uint8_t(C >> 6 | 0xC0)), uint8_t((C & 0x3F) | 0x80));
  if (C < 0x10000) {
    H = HashStep(H, uint8_t(C >> 12 | 0xE0));
    H = HashStep(H, uint8_t((C >> 6 & 0x3F) | 0x80));
    return HashStep(H, uint8_t((C & 0x3F) | 0x80));
  }
  if (C > 0x10FFFF) return H;
  H = HashCodePoint(H, 0xD800 + ((C - 0x10000) >> 10));
  return HashCodePoint(H, 0xDC00 + (C & 0x3FF));
}

uint32_t HashText(std::u16string_view S, int32_t Start, int32_t Count) {
  uint32_t h = 0;
  for (char16_t c : TextRange(S, Start, Count)) h = HashCodePoint(h, c);
  return h;
}

uint32_t HashTextNoCase(std::u16string_view S, int32_t Start, int32_t Count) {
  const std::u16string_view range = TextRange(S, Start, Count);
  uint32_t h = 0;
  for (size_t i = 0; i < range.size(); ++i) {
    uint32_t c = range[i];
    if (IsHighSurrogate(c) && i + 1 < range.size() && IsLowSurrogate(range[i + 1])) {
      c = CombineSurrogates(c, range[++i]);
    }
    h = HashFoldedCodePoint(h, c);
  }
  return h;
}

uint32_t HashBytes(const uint8_t* Buffer, int32_t Length, int32_t From, int32_t To) {
  return HashUTF8<HashCodePoint>(Buffer, Length, From, To);
}

uint32_t HashBytesNoCase(const uint8_t* Buffer, int32_t Length, int32_t From, int32_t To) {
  return HashUTF8<HashFoldedCodePoint>(Buffer, Length, From, To);
}

}  // namespace core
