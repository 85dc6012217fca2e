// TMp3ShiftStream: a view of a stream that hides its first Shift bytes, so
// MP3 data stored inside a RIFF file can be decoded as if it began at 0.
// Holds a reference to the inner stream. Not thread-safe (use it through
// StreamWrapper).
#pragma once

#include "core/stream.h"

namespace media {

class TMp3ShiftStream : public core::TStream {
 public:
  // Positions Inner at Shift.
  TMp3ShiftStream(core::TStream* Inner, int32_t Shift);
  int64_t GetPosition() override;
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override;
  // Asserts: the view never changes the size of what it shows.
  void SetSize(int64_t NewSize) override;
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;
  core::TStream* Inner() const { return Inner_.Get(); }

 private:
  core::TRef<core::TStream> Inner_;
  int32_t Shift_;
};

}  // namespace media
