/*
 * Runs the bytes given to Write through one zlib deflate state into a fixed buffer and passes that
 * buffer on to the destination. The constructor starts the state with the buffer empty, Write
 * passes full buffers on, Finish drains what zlib still holds, and Dispose finishes and then frees
 * the state. Between calls next_out and avail_out describe the free part of the buffer, so
 * compressed bytes may wait there until a later Write or Finish.
 */
#include "graphics/codecs/zlib_pack.h"

#include "core/zlib_state.h"

namespace codecs {
namespace {
const char* const kInvalidOperation = "Invalid ZStream operation!";
}

int32_t ZLibLevelOf(TCompressionLevel Level) {
  switch (Level) {
    case TCompressionLevel::None:
      return 0;
    case TCompressionLevel::Fastest:
      return 1;
    case TCompressionLevel::Max:
      return 9;
    default:
      return -1;
  }
}

TZCompressionStream::TZCompressionStream(core::TStream* Dest, TCompressionLevel Level)
    : TZCompressionStream(Dest, Level, MAX_WBITS) {}

TZCompressionStream::TZCompressionStream(core::TStream* Dest, TCompressionLevel Level, int32_t WindowBits)
    : TCustomZStream(Dest) {
  z_stream& z = ZState_->Z;
  z.next_out = Buffer_.data();
  z.avail_out = uInt(BufferSize);
  core::CheckCompression(deflateInit2_(&z, ZLibLevelOf(Level), Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY,
                                       core::ZLibVersionText(), int(sizeof(z_stream))));
  // Set after deflateInit2_ has succeeded, so Dispose calls deflateEnd just for a state that was
  // initialised.
  ZState_->Started = true;
}

TDeflateStream::TDeflateStream(core::TStream* Dest, TCompressionLevel Level)
    : TZCompressionStream(Dest, Level, -15) {}

int64_t TZCompressionStream::GetPosition() { return int64_t(ZState_->Z.total_in); }

void TZCompressionStream::SetPosition(int64_t Position) {
  if (Position != GetPosition()) throw core::EZCompressionError(kInvalidOperation);
}

void TZCompressionStream::SetSize(int64_t) { throw core::EZCompressionError(kInvalidOperation); }

int32_t TZCompressionStream::Read(core::TByteSpan, int32_t, int32_t) {
  throw core::EZCompressionError(kInvalidOperation);
}

void TZCompressionStream::WriteOut(int32_t Count) {
  if (Count > 0 && Stream_->WriteData(Buffer_.data(), Count) != Count) throw core::EStreamWriteError();
  ZState_->Z.next_out = Buffer_.data();
  ZState_->Z.avail_out = uInt(BufferSize);
  StreamPos_ = Stream_->GetPosition();
}

int32_t TZCompressionStream::Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  if (Finished_) throw core::EZCompressionError(kInvalidOperation);
  z_stream& z = ZState_->Z;
  z.next_in = const_cast<Bytef*>(Buffer.data() + Offset);
  z.avail_in = uInt(Count);
  while (z.avail_in > 0) {
    core::CheckCompression(deflate(&z, Z_NO_FLUSH));
    // A buffer filled by the last input byte is emptied here too, so the next deflate call starts
    // with room for output.
    if (z.avail_out == 0) {
      WriteOut(BufferSize);
      DoProgress();
    }
  }
  return Count;
}

void TZCompressionStream::Finish() {
  if (Finished_) return;
  // Set before the work: if a write below throws, the Finish call in Dispose returns at once
  // instead of trying again.
  Finished_ = true;
  z_stream& z = ZState_->Z;
  z.next_in = nullptr;
  z.avail_in = 0;
  while (core::CheckCompression(deflate(&z, Z_FINISH)) != Z_STREAM_END)
    WriteOut(BufferSize - int32_t(z.avail_out));
  WriteOut(BufferSize - int32_t(z.avail_out));
}

void TZCompressionStream::Dispose() {
  try {
    Finish();
  } catch (...) {
    // Dispose has no one to tell; writers that must know call Finish().
  }
  if (ZState_->Started) deflateEnd(&ZState_->Z);
  ZState_->Started = false;
  TCustomZStream::Dispose();
}

}  // namespace codecs
