/*
 * Turns compressed data from a source stream into plain bytes, either pulled piece by piece
 * through Read or pushed whole into another stream by Inflate. The pulling side keeps unread
 * compressed bytes and the zlib state between calls, and StreamPos_ records where the source must
 * stand for the next refill. Moving forward is done by reading and dropping bytes; moving back is
 * only possible by starting over from StartPos_. Both sides hold the output against an expansion
 * limit and turn negative zlib codes into exceptions.
 */
#include "core/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>
#include <vector>

#include "core/zlib_state.h"

namespace core {

namespace {

const char* const InvalidOperation = "Invalid ZStream operation!";
constexpr int32_t SkipChunk = 8192;
constexpr int32_t InflatorBuffer = 32768;

}  // namespace

const char* ZLibVersionText() {
  static const char* const version = "1.2.11";
  return version;
}

void* ZAlloc(void*, unsigned Items, unsigned Size) {
  // Dividing tests for overflow without causing it: with a 32-bit size_t, 65536 items of 65536
  // bytes compare 65536 > 65535 and give null, where the product would wrap to 0.
  if (Size != 0 && Items > std::numeric_limits<size_t>::max() / Size) return nullptr;
  return std::malloc(size_t(Items) * Size);
}

void ZFree(void*, void* Address) { std::free(Address); }

int32_t CheckCompression(int32_t Code) {
  if (Code < 0) throw EZCompressionError(zError(Code));
  return Code;
}

int32_t CheckDecompression(int32_t Code) {
  // Z_NEED_DICT is positive and passes here, so InflateInto has to map it to an error itself.
  if (Code < 0) throw EZDecompressionError(zError(Code));
  return Code;
}

std::string ExpandLimitMessage(int64_t Limit) {
  return "data expands past " + std::to_string(Limit) + " bytes";
}

void InitZState(z_stream& Z) {
  // Zeroes every field, including next_in: inflateBack takes a null next_in as no input yet and
  // asks its callback first.
  Z = z_stream();
  Z.zalloc = ZAlloc;
  Z.zfree = ZFree;
}

// --- TCustomZStream -------------------------------------------------------------

TCustomZStream::TCustomZStream(TStream* Stream)
    : Stream_(Stream), StreamPos_(Stream->GetPosition()), StartPos_(StreamPos_), ZState_(new TZState) {
  InitZState(ZState_->Z);
}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::DoProgress() {
  if (OnProgress) OnProgress(this);
}

// --- TZDecompressionStream -------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream* Source) : TCustomZStream(Source) {
  InitState(MAX_WBITS);
}

TZDecompressionStream::TZDecompressionStream(TStream* Source, int32_t WindowBits) : TCustomZStream(Source) {
  InitState(WindowBits);
}

// A negative WindowBits, as TInflateStream passes, makes zlib expect raw deflate without header or
// checksum. With avail_in at 0 the first read fetches from the source.
void TZDecompressionStream::InitState(int32_t WindowBits) {
  z_stream& z = ZState_->Z;
  z.next_in = Buffer_.data();
  z.avail_in = 0;
  CheckDecompression(inflateInit2_(&z, WindowBits, ZLibVersionText(), int(sizeof(z_stream))));
  // Reached only when the init did not throw, so Dispose never ends a state that was not set up.
  ZState_->Started = true;
}

void TZDecompressionStream::Dispose() {
  if (ZState_->Started) inflateEnd(&ZState_->Z);
  ZState_->Started = false;
  TCustomZStream::Dispose();
}

int64_t TZDecompressionStream::GetPosition() { return int64_t(ZState_->Z.total_out); }

int32_t TZDecompressionStream::InflateInto(uint8_t* Out, int32_t Count) {
  z_stream& z = ZState_->Z;
  z.next_out = Out;
  z.avail_out = uInt(Count);
  while (z.avail_out > 0 && !Ended_) {
    if (z.avail_in == 0) {
      const int32_t n = Stream_->ReadData(Buffer_.data(), BufferSize);
      if (n > 0) {
        z.next_in = Buffer_.data();
        z.avail_in = uInt(n);
        // Recorded after each refill, so that Read can tell when another user has moved the
        // source.
        StreamPos_ = Stream_->GetPosition();
        DoProgress();
      }
    }
    // With the source at its end zlib may still hold bits it took earlier:
    // the rest of a long match, or the end-of-block code. It is asked once
    // more; only when it can make no progress is the data cut short.
    int code = inflate(&z, Z_NO_FLUSH);
    // A short count is the only sign of truncation here. Ended_ stays false, so a later call asks
    // the source again.
    if (code == Z_BUF_ERROR && z.avail_in == 0) break;
    // Data that asks for a preset dictionary cannot go on: without this it
    // would answer the same forever.
    if (code == Z_NEED_DICT) code = Z_DATA_ERROR;
    CheckDecompression(code);
    Ended_ = code == Z_STREAM_END;
  }
  if (Ended_ && z.avail_in > 0) {
    StreamPos_ = Stream_->GetPosition();
    z.avail_in = 0;
  }
  return Count - int32_t(z.avail_out);
}

int32_t TZDecompressionStream::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  if (!ClampTransfer(Buffer.size(), Offset, Count) || Ended_) return 0;
  // Several streams may share one source.
  if (Stream_->GetPosition() != StreamPos_) Stream_->SetPosition(StreamPos_);
  // total_out can already lie above the limit, after a probe byte or a lowered limit; the max
  // keeps room from going negative.
  const int64_t room = std::max<int64_t>(0, ExpandLimit_ - int64_t(ZState_->Z.total_out));
  const int32_t allowed = int32_t(std::min<int64_t>(Count, room));
  const int32_t got = allowed > 0 ? InflateInto(Buffer.data() + Offset, allowed) : 0;
  // With a limit of 100, 90 bytes out and Count 30, allowed is 10. Fewer than 10 means the source
  // ran dry; exactly 10 leaves open whether more follows, so the probe decides.
  if (got == Count || Ended_ || got < allowed) return got;
  // At the limit with more asked for: the data may end right here, but one
  // more byte means it expands past what may be held.
  uint8_t probe;
  if (InflateInto(&probe, 1) == 1) throw EZDecompressionError(ExpandLimitMessage(ExpandLimit_));
  return got;
}

int32_t TZDecompressionStream::Write(TConstByteSpan, int32_t, int32_t) {
  throw EZDecompressionError(InvalidOperation);
}

// With ToEnd, Count plays no part and the first empty read stops the loop, so truncated data ends
// it quietly. Otherwise Count 10000 is read as 8192 and then 1808, and a short read raises.
void TZDecompressionStream::Skip(int64_t Count, bool ToEnd) {
  uint8_t scratch[SkipChunk];
  while (ToEnd || Count > 0) {
    const int32_t ask = ToEnd ? SkipChunk : int32_t(std::min<int64_t>(Count, SkipChunk));
    const int32_t got = ReadData(scratch, ask);
    if (ToEnd) {
      if (got == 0) return;
    } else if (got < ask) {
      throw EStreamReadError();
    }
    Count -= got;
  }
}

// An absolute target must lie beyond total_out: with 100 bytes out, Seek(250, 0) drops 150, while
// Seek(100, 0) raises. TInflateStream::SetPosition therefore returns early when the position is
// unchanged.
int64_t TZDecompressionStream::Seek(int64_t Offset, int32_t Origin) {
  z_stream& z = ZState_->Z;
  if (Offset == 0 && Origin == 0) {
    // The reset keeps the window size but sets total_out back to 0, so the expansion limit counts
    // afresh after a restart.
    CheckDecompression(inflateReset(&z));
    z.next_in = Buffer_.data();
    z.avail_in = 0;
    Ended_ = false;
    Stream_->SetPosition(StartPos_);
    StreamPos_ = StartPos_;
  } else if ((Offset >= 0 && Origin == 1) || (Origin == 0 && Offset - int64_t(z.total_out) > 0)) {
    Skip(Origin == 1 ? Offset : Offset - int64_t(z.total_out), false);
  } else if (Offset == 0 && Origin == 2) {
    Skip(0, true);
  } else {
    throw EZDecompressionError(InvalidOperation);
  }
  return int64_t(z.total_out);
}

// --- TInflateStream ----------------------------------------------------------------

TInflateStream::TInflateStream(TStream* Source, int64_t Size)
    : TZDecompressionStream(Source, -MAX_WBITS), Size_(Size) {}

int32_t TInflateStream::Read(TByteSpan Buffer, int32_t Offset, int32_t Count) {
  const int32_t n = TZDecompressionStream::Read(Buffer, Offset, Count);
  // Added only after the base read returned: a read that throws leaves Position_ as it was, and
  // the limit's probe byte is never counted.
  Position_ += n;
  return n;
}

void TInflateStream::SetPosition(int64_t Position) {
  if (Position == Position_) return;
  // Seek reads through this stream's Read, which keeps Position_ in step.
  if (Position == 0) {
    Seek(0, 0);
    // Starting over reads nothing, so Read does not adjust Position_ and it has to be cleared by
    // hand.
    Position_ = 0;
    return;
  }
  Seek(Position, 0);
}

void TInflateStream::SetSize(int64_t) { throw EZDecompressionError(InvalidOperation); }

// --- TInflator ---------------------------------------------------------------------

namespace {

// The run of one Inflate call, handed to zlib's callbacks.
struct TInflateRun {
  TInflator* Inflator;
  TStream* Source;
  TStream* Dest;
  std::vector<uint8_t> InBuffer;
  std::exception_ptr Failure;  // an exception of a callback, raised after zlib returns
  int64_t Delivered = 0;

  void Progress() {
    if (Inflator->OnProgress) Inflator->OnProgress(Source);
  }
};

// Exceptions must not cross zlib's C frames: they are caught here and raised
// again once zlib has returned.
unsigned InflateInput(void* Context, unsigned char** Buffer) {
  auto* run = static_cast<TInflateRun*>(Context);
  try {
    const int32_t n = run->Source->ReadData(run->InBuffer.data(), InflatorBuffer);
    *Buffer = run->InBuffer.data();
    run->Progress();
    // Answering 0 tells zlib there is no more input; inflateBack then stops with Z_BUF_ERROR if
    // the data has not ended.
    return n > 0 ? unsigned(n) : 0;
  } catch (...) {
    run->Failure = std::current_exception();
    return 0;
  }
}

int InflateOutput(void* Context, unsigned char* Buffer, unsigned Length) {
  auto* run = static_cast<TInflateRun*>(Context);
  try {
    // Counted before writing, so a block that crosses the limit is not written even in part: with
    // a limit of 100000 and full blocks of 32768, three are written and the fourth raises.
    run->Delivered += Length;
    if (run->Delivered > run->Inflator->ExpandLimit)
      throw EZDecompressionError(ExpandLimitMessage(run->Inflator->ExpandLimit));
    const int32_t written = run->Dest->WriteData(Buffer, int32_t(Length));
    run->Progress();
    return written < int32_t(Length) ? 1 : 0;
  } catch (...) {
    run->Failure = std::current_exception();
    return 1;
  }
}

}  // namespace

void TInflator::Inflate(TStream* Source, TStream* Dest) {
  TInflateRun run{this, Source, Dest, std::vector<uint8_t>(InflatorBuffer), nullptr, 0};
  // zlib needs a window of 2 to the power of MAX_WBITS (15) bytes, which is 32768, and hands its
  // output to InflateOutput straight from it.
  std::vector<uint8_t> window(InflatorBuffer);
  z_stream z;
  InitZState(z);
  CheckDecompression(
      inflateBackInit_(&z, MAX_WBITS, window.data(), ZLibVersionText(), int(sizeof(z_stream))));
  const int code = inflateBack(&z, InflateInput, &run, InflateOutput, &run);
  // Freed before either throw below, so no failure leaks the state.
  inflateBackEnd(&z);
  // Comes before the code check: a failed callback also makes zlib answer Z_BUF_ERROR, which would
  // hide the real cause.
  if (run.Failure) std::rethrow_exception(run.Failure);
  if (code != Z_OK && code != Z_STREAM_END) CheckDecompression(code);
}

}  // namespace core
