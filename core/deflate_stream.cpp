#include "core/deflate_stream.h"

#include <algorithm>

#include "core/zlib_state.h"

namespace core {

namespace {

constexpr int32_t LoadChunk = 1048576;
constexpr int MemoryLevel = 8;

}  // namespace

int32_t TDeflateStream::ZLibLevel(int8_t Level) {
  static const int32_t levels[] = {-1, 0, 1, 3, 5, 7, 9};
  return levels[std::clamp<int>(Level, -1, 5) + 1];
}

TDeflateStream::TDeflateStream(TStream* Dest, int8_t Level)
    : Dest_(Dest), DestPos_(Dest->GetPosition()), ZState_(new TZState),
      // Not zero-filled: a stream per archive entry would clear 1 MiB for each small file.
      OutBuffer_(std::make_unique_for_overwrite<uint8_t[]>(OutBufferSize)) {
  z_stream& z = ZState_->Z;
  InitZState(z);
  z.next_out = OutBuffer_.get();
  z.avail_out = OutBufferSize;
  CheckCompression(deflateInit2_(&z, ZLibLevel(Level), Z_DEFLATED, -MAX_WBITS, MemoryLevel,
                                 Z_DEFAULT_STRATEGY, ZLibVersionText(), int(sizeof(z_stream))));
  ZState_->Started = true;
}

TDeflateStream::~TDeflateStream() = default;

TRef<TPackStream> TDeflateStream::Create(TStream* Dest, int8_t Level) {
  return New<TDeflateStream>(Dest, Level);
}

void TDeflateStream::FlushOut(int32_t Count) {
  z_stream& z = ZState_->Z;
  if (Count > 0) {
    if (Dest_->GetPosition() != DestPos_) Dest_->SetPosition(DestPos_);
    const int32_t written = Dest_->WriteData(OutBuffer_.get(), Count);
    DestPos_ += written;
    // A short write would lose compressed data while the entry looks whole.
    if (written != Count) throw EStreamWriteError();
  }
  z.next_out = OutBuffer_.get();
  z.avail_out = OutBufferSize;
}

int32_t TDeflateStream::Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (Finished_) throw EPackError("Invalid Operation");
  if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
  z_stream& z = ZState_->Z;
  z.next_in = const_cast<Bytef*>(Buffer.data() + Offset);
  z.avail_in = uInt(Count);
  while (z.avail_in > 0) {
    CheckCompression(deflate(&z, Z_NO_FLUSH));
    if (z.avail_out == 0) FlushOut(OutBufferSize);
  }
  Advance(Count);
  DoProgress();
  return Count;
}

void TDeflateStream::LoadFromStream(TStream* Source) {
  Source->SetPosition(0);
  std::vector<uint8_t> chunk(LoadChunk);
  for (;;) {
    const int32_t n = Source->ReadData(chunk.data(), LoadChunk);
    if (n < 1) break;
    WriteData(chunk.data(), n);
  }
}

void TDeflateStream::Finish() {
  if (Finished_) return;
  Finished_ = true;
  z_stream& z = ZState_->Z;
  z.next_in = nullptr;
  z.avail_in = 0;
  int code;
  do {
    code = CheckCompression(deflate(&z, Z_FINISH));
    FlushOut(OutBufferSize - int32_t(z.avail_out));
  } while (code != Z_STREAM_END);
}

void TDeflateStream::Dispose() {
  try {
    Finish();
  } catch (...) {
    // Dispose has no one to tell; writers that must know call Finish().
  }
  if (ZState_->Started) deflateEnd(&ZState_->Z);
  ZState_->Started = false;
  OutBuffer_.reset();
  TPackStream::Dispose();
}

}  // namespace core
