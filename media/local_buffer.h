// TLocalBuffer: one contiguous byte block that converters read into and write
// out of. Valid bytes always sit at the start (0 <= Filled <= Capacity).
// Not thread-safe: owned by one converter, used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "media/wave_info.h"

namespace media {

class TLocalBuffer {
 public:
  // Capacity += N, keeping the contents.
  void Grow(uint32_t N);
  // Makes sure at least N bytes are free.
  void Reserve(uint32_t N);
  uint32_t FreeSpace() const { return Capacity_ - Filled_; }
  uint8_t* Data() { return Memory_.data(); }
  uint8_t* WritePtr() { return Memory_.data() + Filled_; }
  // Drops the first N bytes (N is cut to Filled); the rest moves to the front.
  void Consume(uint32_t N);
  // Moves every byte of Other to the end of this buffer. True when more than
  // zero bytes moved. Asserts "Buffer overrun" (copying nothing) when the free
  // space is too small.
  bool AppendFrom(TLocalBuffer& Other);
  // Appends Count bytes, growing when needed.
  void Append(const void* Bytes, uint32_t Count);
  // Reads min(FreeSpace, EndPosition - position) bytes of Stream through the
  // stream wrapper. False when the stream is past EndPosition or gave nothing.
  bool ReadFrom(core::TStream* Stream, int64_t EndPosition);

  uint32_t Capacity() const { return Capacity_; }
  uint32_t Filled() const { return Filled_; }
  void SetFilled(uint32_t N);
  void Clear() { Filled_ = 0; }

  TWaveFormatEx Format;  // describes the PCM held; all zero at creation

 private:
  std::vector<uint8_t> Memory_;
  uint32_t Capacity_ = 0;
  uint32_t Filled_ = 0;
};

}  // namespace media
