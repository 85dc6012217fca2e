#include "core/unicode_converter.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/utf8.h"

namespace core {

namespace {

// Bytes of the sequence a lead byte starts; 0 for a byte that cannot lead.
int32_t SequenceLength(uint8_t Lead) {
  if (Lead < 0x80) return 1;
  if (Lead < 0xC0) return 0;
  if (Lead < 0xE0) return 2;
  if (Lead < 0xF0) return 3;
  if (Lead < 0xF8) return 4;
  return 0;
}

int32_t ClampEnd(std::span<const uint8_t> Bytes, int32_t End) {
  return std::clamp<int64_t>(End, 0, int64_t(Bytes.size()));
}

}  // namespace

bool CountUTF8Units(std::span<const uint8_t> Bytes, int32_t& Pos, int32_t End, int32_t& Units) {
  End = ClampEnd(Bytes, End);
  if (Pos < 0) Pos = 0;
  Units = 0;
  while (Pos < End) {
    const int32_t length = SequenceLength(Bytes[size_t(Pos)]);
    if (length == 0) return false;
    if (length > End - Pos) return true;
    Units += length == 4 ? 2 : 1;
    Pos += length;
  }
  return true;
}

bool UTF8ToUnicode(std::span<const uint8_t> Bytes, int32_t& Pos, int32_t End, UString& Text) {
  End = ClampEnd(Bytes, End);
  if (Pos < 0) Pos = 0;
  // One pass: no sequence yields more units than it has bytes, so the range's
  // length is room enough; the text is cut to what was decoded.
  Text.resize(size_t(std::max(End - Pos, 0)));
  char16_t* out = Text.data();
  const uint8_t* data = Bytes.data();
  bool ok = true;
  while (Pos < End) {
    const uint8_t lead = data[Pos];
    if (lead < 0x80) {
      *out++ = lead;
      ++Pos;
      continue;
    }
    const int32_t length = SequenceLength(lead);
    if (length == 0) {
      ok = false;
      break;
    }
    if (length > End - Pos) break;  // cut by the end: not decoded, not an error
    uint32_t value = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    int32_t k = 1;
    for (; k < length && (data[Pos + k] & 0xC0) == 0x80; ++k) value = value << 6 | (data[Pos + k] & 0x3F);
    if (k < length || (length == 4 && (value < 0x10000 || value > 0x10FFFF))) {
      ok = false;
      break;
    }
    if (length == 4) {
      EncodeSurrogates(value, out[0], out[1]);
      out += 2;
    } else {
      *out++ = char16_t(value);
    }
    Pos += length;
  }
  Text.resize(size_t(out - Text.data()));
  return ok;
}

void EncodeSurrogates(uint32_t CodePoint, char16_t& High, char16_t& Low) {
  XYL_ASSERT(CodePoint >= 0x10000 && CodePoint <= 0x10FFFF, "Illegal char range for surrogates");
  CodePointToUTF16(CodePoint, High, Low);
}

}  // namespace core
