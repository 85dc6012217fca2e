/*
 * Keeps the unread bytes packed at the front of one vector: producers write at Filled_, consumers
 * drop from the start. Of the calls that add bytes, Append makes room by itself, while AppendFrom
 * and ReadFrom work within the space already there.
 */
#include "media/local_buffer.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "media/stream_wrapper.h"

namespace media {

void TLocalBuffer::Grow(uint32_t N) {
  Capacity_ += N;
  Memory_.resize(Capacity_);
}

void TLocalBuffer::Reserve(uint32_t N) {
  // With capacity 100 and 90 bytes filled, Reserve(30) grows by 20 to 120. Growing may move the
  // block, so earlier Data() and WritePtr() pointers go stale.
  if (FreeSpace() < N) Grow(N - FreeSpace());
}

void TLocalBuffer::Consume(uint32_t N) {
  N = std::min(N, Filled_);
  Filled_ -= N;
  // memmove, since the two ranges overlap when N is smaller than what remains.
  if (Filled_ != 0) std::memmove(Memory_.data(), Memory_.data() + N, Filled_);
}

bool TLocalBuffer::AppendFrom(TLocalBuffer& Other) {
  uint32_t n = Other.Filled_;
  XYL_ASSERT(n <= FreeSpace(), "Buffer overrun");
  if (n != 0) std::memcpy(WritePtr(), Other.Data(), n);
  Filled_ += n;
  Other.Consume(n);
  return n > 0;
}

void TLocalBuffer::Append(const void* Bytes, uint32_t Count) {
  Reserve(Count);
  if (Count != 0) std::memcpy(WritePtr(), Bytes, Count);
  Filled_ += Count;
}

bool TLocalBuffer::ReadFrom(core::TStream* Stream, int64_t EndPosition) {
  int64_t n = EndPosition - StreamWrapper::GetPosition(Stream);
  if (n < 0) return false;
  int32_t want = int32_t(std::min<int64_t>(FreeSpace(), n));
  int32_t got = StreamWrapper::Read(Stream, WritePtr(), want);
  Filled_ += uint32_t(std::max(got, 0));
  return got > 0;
}

void TLocalBuffer::SetFilled(uint32_t N) {
  XYL_ASSERT(N <= Capacity_, "Buffer overrun");
  Filled_ = N;
}

}  // namespace media
