// Decompressing streams over zlib: TZDecompressionStream (zlib-format data),
// TInflateStream (raw deflate data, as the show container stores entries
// packed with method 1) and TInflator (a whole raw-deflate stream into
// another stream in one call), with the zlib helpers they share.
//
// Failure: zlib errors raise EZDecompressionError / EZCompressionError with
// zlib's text for the code ("data error", "buffer error", ...); a stream is
// unusable after that. Truncated input to the streams gives short reads (the
// reads simply stop); TInflator raises "buffer error" for it. Bad input never
// reads outside the buffers or loops without end.
//
// A decompressing stream holds no reference to its source: it must be
// disposed before the source. Positions are 64-bit.
//
// Expansion bound: a few MiB of deflate data can stand for gigabytes. The
// streams and TInflator deliver at most ExpandLimit bytes (DefaultExpandLimit,
// 128 MiB, unless the caller sets another); data that goes on past it raises
// EZDecompressionError "data expands past <ExpandLimit> bytes" (for the
// default: "data expands past 134217728 bytes") instead of filling memory.
// The default lies at a quarter of the memory stream's limit, so that a
// memory stream growing to hold the data (its old and new block, and what an
// allocator keeps of blocks freed on the way) stays well under 600 MiB.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/stream.h"

namespace core {

XYL_DECLARE_EXCEPTION(EZLibError, TCommonException);
XYL_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
XYL_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

// Called with the stream after each block that moved through the source or
// destination.
using TStreamProgress = std::function<void(TStream* Sender)>;

// The version text handed to zlib's initialisation calls.
const char* ZLibVersionText();
// zlib's allocation callbacks: Items x Size bytes from the process heap
// (null when that overflows or memory runs out).
void* ZAlloc(void* Opaque, unsigned Items, unsigned Size);
void ZFree(void* Opaque, void* Address);
// A negative zlib result raises with zlib's text for it; other results are
// returned unchanged.
int32_t CheckCompression(int32_t Code);
int32_t CheckDecompression(int32_t Code);

constexpr int64_t DefaultExpandLimit = int64_t(128) << 20;
// "data expands past <Limit> bytes".
std::string ExpandLimitMessage(int64_t Limit);

// The zlib state, kept apart so that zlib's header stays in the sources.
struct TZState;

class TCustomZStream : public TStream {
 public:
  static constexpr int32_t BufferSize = 65536;

  TStreamProgress OnProgress;

 protected:
  explicit TCustomZStream(TStream* Stream);
  ~TCustomZStream() override;
  virtual void DoProgress();

  TStream* Stream_;  // not owned
  int64_t StreamPos_;
  int64_t StartPos_;
  std::unique_ptr<TZState> ZState_;
  std::array<uint8_t, BufferSize> Buffer_;
};

// Reads zlib-format data from the source's current position on.
class TZDecompressionStream : public TCustomZStream {
 public:
  explicit TZDecompressionStream(TStream* Source);

  // Delivers up to Count uncompressed bytes; fewer when the data ends (or the
  // source runs out first).
  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // Raises EZDecompressionError "Invalid ZStream operation!".
  int32_t Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // Uncompressed bytes delivered so far.
  int64_t GetPosition() override;
  void SetPosition(int64_t Position) override { Seek(Position, 0); }
  // -1: the size is not known ahead.
  int64_t GetSize() override { return -1; }
  void SetSize(int64_t) override {}

  // Origin 0 from the start, 1 from here, 2 from the end. Offset 0 from the
  // start starts over from the first compressed byte; a forward move reads
  // and drops the bytes between (EStreamReadError when the data ends first);
  // 0 from the end reads to the end. Anything else raises
  // EZDecompressionError "Invalid ZStream operation!". Answers the position.
  int64_t Seek(int64_t Offset, int32_t Origin);

  // The most uncompressed bytes delivered before the data counts as a bomb.
  int64_t ExpandLimit() const { return ExpandLimit_; }
  void SetExpandLimit(int64_t Limit) { ExpandLimit_ = Limit; }
  // True once the data's end mark was read: data that was cut short only
  // stops delivering, and this tells the two apart.
  bool Ended() const { return Ended_; }

 protected:
  TZDecompressionStream(TStream* Source, int32_t WindowBits);
  void Dispose() override;

 private:
  void InitState(int32_t WindowBits);
  void Skip(int64_t Count, bool ToEnd);
  // Inflates into Out until Count bytes came, the data ended or the source
  // ran dry; answers the bytes produced.
  int32_t InflateInto(uint8_t* Out, int32_t Count);

  bool Ended_ = false;
  int64_t ExpandLimit_ = DefaultExpandLimit;
};

// Raw deflate data (no header or checksum), with the uncompressed size the
// creator gives (-1 when it does not know it).
class TInflateStream : public TZDecompressionStream {
 public:
  TInflateStream(TStream* Source, int64_t Size);

  int32_t Read(TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  int64_t GetPosition() override { return Position_; }
  // Nothing when Position is the current one; otherwise Seek(Position, 0).
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override { return Size_; }
  // Raises EZDecompressionError "Invalid ZStream operation!".
  void SetSize(int64_t NewSize) override;

 private:
  int64_t Size_;
  int64_t Position_ = 0;
};

// Inflates a whole raw-deflate stream through zlib's callback interface.
class TInflator : public TRefObject {
 public:
  TStreamProgress OnProgress;
  // Inflate raises "data expands past <ExpandLimit> bytes" before Dest gets
  // a byte beyond it.
  int64_t ExpandLimit = DefaultExpandLimit;

  // All raw-deflate data from Source's position into Dest. Truncated input
  // or a short write to Dest raises EZDecompressionError "buffer error",
  // corrupt data "data error"; exceptions of Source, Dest or OnProgress pass
  // through unchanged.
  void Inflate(TStream* Source, TStream* Dest);
};

}  // namespace core
