// The "Deflate" pack method: raw deflate data (window bits -15, memory level
// 8, default strategy) written to Dest in blocks of 1 MiB.
//
// Levels: -1 (zlib's default), 0, 1, then 2..5 map to zlib levels 3, 5, 7, 9;
// other values are clamped into -1 .. 5.
//
// The data is complete after Finish(), which reports a failed write by
// raising EStreamWriteError. Disposing an unfinished stream finishes it too,
// but cannot report a failure: a writer that must know calls Finish().
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/pack_method.h"

namespace core {

struct TZState;

class TDeflateStream : public TPackStream {
 public:
  static constexpr int32_t OutBufferSize = 1048576;

  TDeflateStream(TStream* Dest, int8_t Level);
  ~TDeflateStream() override;
  static TRef<TPackStream> Create(TStream* Dest, int8_t Level);

  // Takes all Count bytes (answers Count); compressed blocks go to Dest as the
  // output buffer fills. A short write to Dest raises EStreamWriteError.
  int32_t Write(TConstByteSpan Buffer, int32_t Offset, int32_t Count) override;
  // Deflates all of Source from its start.
  void LoadFromStream(TStream* Source) override;
  // Flushes the last block to Dest; further writes raise EPackError.
  void Finish();

  static int32_t ZLibLevel(int8_t Level);

 protected:
  void Dispose() override;

 private:
  void FlushOut(int32_t Count);

  TStream* Dest_;
  int64_t DestPos_;
  std::unique_ptr<TZState> ZState_;
  std::unique_ptr<uint8_t[]> OutBuffer_;
  bool Finished_ = false;
};

}  // namespace core
