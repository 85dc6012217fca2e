/*
 * Forwards calls to the inner stream, adding Shift_ to positions going in and subtracting it from
 * positions and sizes coming out. With a shift of 100, inner position 150 shows as 50.
 */
#include "media/mp3_shift_stream.h"

#include "core/exceptions.h"

namespace media {

TMp3ShiftStream::TMp3ShiftStream(core::TStream* Inner, int32_t Shift) : Inner_(Inner), Shift_(Shift) {
  Inner_->SetPosition(Shift_);
}

int64_t TMp3ShiftStream::GetPosition() { return Inner_->GetPosition() - Shift_; }
void TMp3ShiftStream::SetPosition(int64_t Position) { Inner_->SetPosition(Position + Shift_); }
int64_t TMp3ShiftStream::GetSize() { return Inner_->GetSize() - Shift_; }
void TMp3ShiftStream::SetSize(int64_t) { XYL_ASSERT(false, "TMp3ShiftStream.SetSize"); }

// No shift is applied here: the view has no cursor of its own and reads on from wherever the inner
// stream stands.
int32_t TMp3ShiftStream::Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) {
  return Inner_->Read(Buffer, Offset, Count);
}

int32_t TMp3ShiftStream::Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  return Inner_->Write(Buffer, Offset, Count);
}

}  // namespace media
