// The compressing zlib stream wrappers: write-only streams that deflate what
// is written to them into a destination stream (which they do not own).
// TZCompressionStream writes zlib-wrapped data, TDeflateStream raw deflate
// data (window bits -15, memory level 8, default strategy).
//
// The destination sees whole 65536-byte blocks as the internal buffer fills,
// and the rest when the data is finished. The data is complete after Finish()
// (which raises EStreamWriteError for a short write to the destination);
// disposing an unfinished stream finishes it but cannot report a failure.
// Read, SetSize and SetPosition to any other than the current position raise
// EZCompressionError "Invalid ZStream operation!"; zlib errors raise it with
// zlib's message. One thread at a time.
#pragma once

#include <cstdint>

#include "core/zlib_stream.h"

namespace codecs {

// zlib levels 0 (store), 1 (fastest), -1 (default, 6) and 9 (best).
enum class TCompressionLevel { None = 0, Fastest = 1, Default = 2, Max = 3 };
int32_t ZLibLevelOf(TCompressionLevel Level);

class TZCompressionStream : public core::TCustomZStream {
 public:
  TZCompressionStream(core::TStream* Dest, TCompressionLevel Level);

  // Uncompressed bytes taken so far.
  int64_t GetPosition() override;
  void SetPosition(int64_t Position) override;
  int64_t GetSize() override { return -1; }
  void SetSize(int64_t NewSize) override;
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // Takes all Count bytes and answers Count.
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // Ends the compressed data; later writes raise EZCompressionError.
  void Finish();

 protected:
  // Raw deflate when WindowBits is -15.
  TZCompressionStream(core::TStream* Dest, TCompressionLevel Level, int32_t WindowBits);
  void Dispose() override;

 private:
  void WriteOut(int32_t Count);
  bool Finished_ = false;
};

class TDeflateStream : public TZCompressionStream {
 public:
  TDeflateStream(core::TStream* Dest, TCompressionLevel Level);
};

}  // namespace codecs
