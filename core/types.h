// Basic types shared by the whole tree: the UTF-16 string, the shared dynamic
// arrays and the unaligned little/big-endian buffer accessors.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace core {

// Text inside the program is UTF-16 (char16_t code units; wchar_t is 32-bit on
// Linux and is never used for text).
using UString = std::u16string;
using UChar = char16_t;

class TRefObject;

// Integer geometry in pixels. A rectangle's Right and Bottom are exclusive.
struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

using TDynStringArray = std::vector<UString>;
// Borrowed references: the array owns nothing.
using TDynObjectArray = std::vector<TRefObject*>;

// Buffer accessors. The caller guarantees that the bytes at Offset exist; the
// accessors do no bounds check and need no alignment.
inline uint32_t ReadUInt32(const void* Buffer, int32_t Offset) {
  uint8_t b[4];
  std::memcpy(b, static_cast<const uint8_t*>(Buffer) + Offset, 4);
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
inline uint32_t ReadUInt32BE(const void* Buffer, int32_t Offset) {
  const uint8_t* b = static_cast<const uint8_t*>(Buffer) + Offset;
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}
inline void* ReadPointer(const void* Buffer, int32_t Offset) {
  void* p;
  std::memcpy(&p, static_cast<const uint8_t*>(Buffer) + Offset, sizeof p);
  return p;
}
inline float ReadSingle(const void* Buffer, int32_t Offset) {
  float f;
  std::memcpy(&f, static_cast<const uint8_t*>(Buffer) + Offset, sizeof f);
  return f;
}
inline void WriteInt32(void* Buffer, int32_t Offset, int32_t Value) {
  const uint32_t v = uint32_t(Value);
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::memcpy(static_cast<uint8_t*>(Buffer) + Offset, b, 4);
}
inline void WritePointer(void* Buffer, int32_t Offset, const void* Value) {
  std::memcpy(static_cast<uint8_t*>(Buffer) + Offset, &Value, sizeof Value);
}
inline void WriteSingle(void* Buffer, int32_t Offset, float Value) {
  std::memcpy(static_cast<uint8_t*>(Buffer) + Offset, &Value, sizeof Value);
}

// The truncated value plus 1 when the fraction is above 0: -1.5 gives -1, 2.0 gives 2.
inline int32_t Ceil(float Value) {
  const int32_t t = int32_t(Value);
  return (Value - float(t) > 0.0f) ? t + 1 : t;
}

}  // namespace core
