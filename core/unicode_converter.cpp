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
  if (Pos < 0) Pos = 0;
  int32_t stop = Pos, units = 0;
  const bool counted = CountUTF8Units(Bytes, stop, End, units);
  Text.resize(size_t(units));
  int32_t out = 0;
  while (Pos < stop) {
    const uint8_t lead = Bytes[size_t(Pos)];
    const int32_t length = SequenceLength(lead);
    uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (int32_t k = 1; k < length; ++k) {
      const uint8_t next = Bytes[size_t(Pos + k)];
      if ((next & 0xC0) != 0x80) {
        Text.resize(size_t(out));
        return false;
      }
      value = value << 6 | (next & 0x3F);
    }
    if (length == 4) {
      if (value < 0x10000 || value > 0x10FFFF) {  // not a character: no pair for it
        Text.resize(size_t(out));
        return false;
      }
      EncodeSurrogates(value, Text[size_t(out)], Text[size_t(out) + 1]);
      out += 2;
    } else {
      Text[size_t(out++)] = char16_t(value);
    }
    Pos += length;
  }
  XYL_ASSERT(out == units, "");
  return counted;
}

void EncodeSurrogates(uint32_t CodePoint, char16_t& High, char16_t& Low) {
  XYL_ASSERT(CodePoint >= 0x10000 && CodePoint <= 0x10FFFF, "Illegal char range for surrogates");
  CodePointToUTF16(CodePoint, High, Low);
}

}  // namespace core
