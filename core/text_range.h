// Clamping of the (start, count) ranges that text routines take. Ranges are
// clamped, never rejected: a range that lies outside the data becomes empty.
#pragma once

#include <algorithm>
#include <cstdint>

namespace core {

// A clamped range as a 0-based offset and a length, both within the data.
struct TTextRange {
  int32_t Offset = 0;
  int32_t Length = 0;
};

// A range of UTF-16 code units: Start is 1-based and counts as 1 when lower.
inline TTextRange ClampUTF16Range(int64_t DataLength, int64_t Start, int64_t Count) {
  const int64_t from = std::max<int64_t>(Start, 1) - 1;
  if (from >= DataLength || Count <= 0) return {int32_t(std::min(from, DataLength)), 0};
  return {int32_t(from), int32_t(std::min(Count, DataLength - from))};
}

// A range of bytes: From is 0-based and counts as 0 when negative.
inline TTextRange ClampByteRange(int64_t DataLength, int64_t From, int64_t Count) {
  return ClampUTF16Range(DataLength, std::max<int64_t>(From, 0) + 1, Count);
}

}  // namespace core
