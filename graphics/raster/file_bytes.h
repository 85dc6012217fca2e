// Small helpers of the picture-file readers: little- and big-endian values
// from bytes in memory, and a forward reader that serves a stream's bytes
// from a chunk in memory (one virtual stream call per byte would dominate
// the run-length decoders and the GIF block walk).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/stream.h"

namespace raster {

// The eight bytes every PNG file starts with.
inline constexpr std::array<uint8_t, 8> kPngSignature = {137, 'P', 'N', 'G', 13, 10, 26, 10};

inline uint16_t Le16(const uint8_t* P) { return uint16_t(P[0] | (P[1] << 8)); }
inline uint32_t Le32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
inline uint32_t Be32(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | uint32_t(P[3]);
}

// Reads Count bytes; False when the stream gives fewer.
inline bool ReadExactly(core::TStream* Stream, void* Buffer, int32_t Count) {
  return Stream->ReadData(Buffer, Count) == Count;
}

// Reads ahead of the stream's position: the stream is left somewhere after
// the bytes consumed. One reader per stream at a time.
class TChunkReader {
 public:
  explicit TChunkReader(core::TStream* Stream) : Stream_(Stream) {}
  // The next byte; False at the stream's end.
  bool Next(uint8_t& Byte) {
    if (Pos_ == Size_ && !Fill()) return false;
    Byte = Chunk_[size_t(Pos_++)];
    return true;
  }
  bool Take(uint8_t* Dest, int32_t Count) {
    for (int32_t i = 0; i < Count; ++i)
      if (!Next(Dest[i])) return false;
    return true;
  }
  // Passes Count bytes (Count >= 0), seeking past what the chunk does not hold.
  void Skip(int32_t Count) {
    const int32_t inChunk = std::min(Count, Size_ - Pos_);
    Pos_ += inChunk;
    if (Count > inChunk) Stream_->SetPosition(Stream_->GetPosition() + (Count - inChunk));
  }

 private:
  bool Fill() {
    Size_ = std::max(0, Stream_->ReadData(Chunk_.data(), int32_t(Chunk_.size())));
    Pos_ = 0;
    return Size_ > 0;
  }
  core::TStream* Stream_;
  std::array<uint8_t, 8192> Chunk_{};
  int32_t Pos_ = 0, Size_ = 0;
};

}  // namespace raster
