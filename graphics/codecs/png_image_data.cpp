// The image-data decoder: inflates the zlib stream that the run of
// consecutive IDAT chunks carries, removes the row filters and places the
// rows (plainly or through the seven Adam7 passes) into the header's buffers.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "core/zlib_state.h"
#include "graphics/codecs/png_image.h"
#include "graphics/codecs/png_unfilter.h"

namespace codecs {
namespace {

constexpr int32_t kInputBufferSize = 65535;

int64_t RowBytesFor(const TChunkIHDR& H, int64_t Pixels) {
  const int64_t d = H.BitDepth;
  switch (H.ColorType) {
    case 0:
    case 3:
      return (Pixels * d + 7) / 8;
    case 2:
      return Pixels * d * 3 / 8;
    case 4:
      return Pixels * d * 2 / 8;
    case 6:
      return Pixels * d * 4 / 8;
    default:
      return 0;
  }
}

int32_t PixelOffsetFor(const TChunkIHDR& H) {
  const int32_t d = H.BitDepth;
  switch (H.ColorType) {
    case 0:
      return d == 16 ? 2 : 1;
    case 3:
      return 1;
    case 2:
      return 3 * d / 8;
    case 4:
      return 2 * d / 8;
    case 6:
      return 4 * d / 8;
    default:
      return 0;
  }
}

// Stream as a memory stream whose memory is its bytes, else nil. Only the
// class itself: a derived one may keep other bytes there (a block cache
// over a slower source) or give its reads a meaning of their own.
core::TMemoryStream* PlainMemoryStream(core::TStream* Stream) {
  return typeid(*Stream) == typeid(core::TMemoryStream) ? static_cast<core::TMemoryStream*>(Stream) : nullptr;
}

class TImageDecoder {
 public:
  TImageDecoder(TPNGObject* Owner, core::TStream* Stream, int32_t Size)
      : Owner_(Owner),
        H_(*Owner->GetHeader()),
        Stream_(Stream),
        Memory_(PlainMemoryStream(Stream)) {
    core::InitZState(Z_);
    ChunkEnd_ = Stream->GetPosition() + Size;
    PixelOffset_ = PixelOffsetFor(H_);
    if (const auto* trns = Owner->FindChunk<TChunktRNS>()) HasKey_ = trns->ColorKey(Key_);
    if (HasKey_) H_.EnsureAlphaPlane();
    for (int i = 0; i < 256; ++i) GammaIdentity_ = GammaIdentity_ && Owner->GammaTable[size_t(i)] == i;
    const int64_t rowBytes = RowBytesFor(H_, H_.Width);
    Rows_[0].assign(size_t(rowBytes) + 1, 0);
    Rows_[1].assign(size_t(rowBytes) + 1, 0);
  }
  ~TImageDecoder() {
    if (ZStarted_) inflateEnd(&Z_);
  }
  TImageDecoder(const TImageDecoder&) = delete;
  TImageDecoder& operator=(const TImageDecoder&) = delete;

  // Rows the data does not reach stay zero: a row that comes back short
  // ends the decoding (a truncated picture), since every later row would
  // otherwise be read shifted.
  void Decode() {
    if (Owner_->InterlaceMethod == 0)
      DecodePass(0, 0, 1, 1);
    else
      for (int p = 0; p < 7 && !Truncated_; ++p) DecodePass(kRowStart[p], kColStart[p], kRowStep[p], kColStep[p]);
  }

  // The CRC of the last IDAT chunk used lies at the chunk's end, even when
  // the rows were complete before its last bytes (the zlib checksum) were
  // read.
  void ReadFinalCrc() {
    if (Stream_->GetPosition() < ChunkEnd_) Stream_->SetPosition(ChunkEnd_);
    Stream_->ReadIntegerBE();
  }

 private:
  static constexpr int32_t kRowStart[7] = {0, 0, 4, 0, 2, 0, 1};
  static constexpr int32_t kColStart[7] = {0, 4, 0, 2, 0, 1, 0};
  static constexpr int32_t kRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
  static constexpr int32_t kColStep[7] = {8, 8, 4, 4, 2, 2, 1};

  void DecodePass(int32_t RowStart, int32_t ColStart, int32_t RowStep, int32_t ColStep) {
    if (ColStart >= int32_t(H_.Width)) return;
    const int32_t pixels = (int32_t(H_.Width) - ColStart + ColStep - 1) / ColStep;
    const int32_t rowBytes = int32_t(RowBytesFor(H_, pixels));
    if (rowBytes == 0) return;
    uint8_t* above = Rows_[Current_ ^ 1].data();
    std::memset(above, 0, size_t(rowBytes) + 1);
    for (int32_t y = RowStart; y < int32_t(H_.Height); y += RowStep) {
      uint8_t* row = Rows_[Current_].data();
      if (ReadImageBytes(row, rowBytes + 1) != rowBytes + 1) {
        Truncated_ = true;
        return;
      }
      UnfilterPngRow(row[0], row + 1, Rows_[Current_ ^ 1].data() + 1, rowBytes, PixelOffset_);
      PlaceRow(row + 1, pixels, y, ColStart, ColStep);
      Current_ ^= 1;
    }
  }

  // Converts Pixels samples of a filtered-free row to the buffer's layout at
  // columns ColStart, ColStart + ColStep, ... of image row Y.
  void PlaceRow(const uint8_t* Src, int32_t Pixels, int32_t Y, int32_t ColStart, int32_t ColStep) {
    uint8_t* dst = Owner_->GetRow(Y);
    uint8_t* alpha = Owner_->GetAlphaRow(Y);
    const auto& g = Owner_->GammaTable;
    const int32_t depth = H_.BitDepth;
    switch (H_.ColorType) {
      case 0:
      case 3:
        if (depth < 8) {
          PlacePacked(Src, dst, alpha, Pixels, ColStart, ColStep);
        } else {
          const int32_t step = depth / 8;
          for (int32_t i = 0, x = ColStart; i < Pixels; ++i, x += ColStep) {
            dst[x] = Src[i * step];
            if (alpha) alpha[x] = KeyAlpha(depth == 16 ? uint16_t(Src[2 * i] << 8 | Src[2 * i + 1]) : Src[i]);
          }
        }
        break;
      case 2: {
        const int32_t step = depth / 8;
        if (step == 1 && !alpha && GammaIdentity_ && ColStep == 1) {
          // The common photo case: a plain byte swap.
          SwapRgbRow(Src, dst + 3 * ColStart, Pixels);
          break;
        }
        if (step == 1 && !alpha && GammaIdentity_) {
          for (int32_t i = 0, x = ColStart; i < Pixels; ++i, x += ColStep) {
            dst[3 * x] = Src[3 * i + 2];
            dst[3 * x + 1] = Src[3 * i + 1];
            dst[3 * x + 2] = Src[3 * i];
          }
          break;
        }
        for (int32_t i = 0, x = ColStart; i < Pixels; ++i, x += ColStep) {
          const uint8_t* s = Src + 3 * step * i;
          uint8_t* d = dst + 3 * x;
          d[0] = g[s[2 * step]];
          d[1] = g[s[step]];
          d[2] = g[s[0]];
          if (alpha)
            alpha[x] = step == 2 ? KeyAlpha(uint16_t(s[0] << 8 | s[1]), uint16_t(s[2] << 8 | s[3]),
                                            uint16_t(s[4] << 8 | s[5]))
                                 : KeyAlpha(s[0], s[1], s[2]);
        }
        break;
      }
      case 4: {
        const int32_t step = depth / 8;
        for (int32_t i = 0, x = ColStart; i < Pixels; ++i, x += ColStep) {
          dst[x] = Src[2 * step * i];
          alpha[x] = Src[2 * step * i + step];
        }
        break;
      }
      case 6: {
        const int32_t step = depth / 8;
        for (int32_t i = 0, x = ColStart; i < Pixels; ++i, x += ColStep) {
          const uint8_t* s = Src + 4 * step * i;
          uint8_t* d = dst + 3 * x;
          d[0] = g[s[2 * step]];
          d[1] = g[s[step]];
          d[2] = g[s[0]];
          alpha[x] = s[3 * step];
        }
        break;
      }
      default:
        break;
    }
  }

  void PlacePacked(const uint8_t* Src, uint8_t* Dst, uint8_t* Alpha, int32_t Pixels, int32_t ColStart,
                   int32_t ColStep) {
    const int32_t depth = H_.BitDepth;
    const int32_t perByte = 8 / depth;
    const uint8_t mask = uint8_t((1 << depth) - 1);
    if (ColStep == 1 && !Alpha) {
      std::memcpy(Dst, Src, size_t((int64_t(Pixels) * depth + 7) / 8));
      return;
    }
    for (int32_t i = 0, x = ColStart; i < Pixels; ++i, x += ColStep) {
      const uint8_t sample = uint8_t(Src[i / perByte] >> (8 - depth * (i % perByte + 1)) & mask);
      Dst[x / perByte] |= uint8_t(sample << (8 - depth * (x % perByte + 1)));
      if (Alpha) Alpha[x] = KeyAlpha(sample);
    }
  }

  uint8_t KeyAlpha(uint16_t Grey) const { return Grey == Key_[0] ? 0 : 255; }
  uint8_t KeyAlpha(uint16_t R, uint16_t G, uint16_t B) const {
    return R == Key_[0] && G == Key_[1] && B == Key_[2] ? 0 : 255;
  }

  // Up to Count decompressed bytes from the run of IDAT chunks; fewer when
  // the data ends.
  int32_t ReadImageBytes(uint8_t* Buffer, int32_t Count) {
    Z_.next_out = Buffer;
    Z_.avail_out = uInt(Count);
    while (Z_.avail_out > 0) {
      // Empty IDAT chunks inside the run are valid: step over them all.
      while (Z_.avail_in == 0 && Stream_->GetPosition() == ChunkEnd_)
        if (!NextChunk()) return Count - int32_t(Z_.avail_out);
      if (Z_.avail_in == 0 && !FeedInput()) return Count - int32_t(Z_.avail_out);
      if (!ZStarted_) {
        if (inflateInit(&Z_) != Z_OK)
          throw EPNGZLIBError(std::string(kPngZLibErrorText) + zError(Z_MEM_ERROR));
        ZStarted_ = true;
      }
      int code = inflate(&Z_, Z_NO_FLUSH);
      // Data that asks for a preset dictionary cannot go on: it would answer
      // the same forever.
      if (code == Z_NEED_DICT) code = Z_DATA_ERROR;
      if (code < 0) throw EPNGZLIBError(std::string(kPngZLibErrorText) + zError(code));
      if (code == Z_STREAM_END) return Count - int32_t(Z_.avail_out);
    }
    return Count;
  }

  // Gives inflate the next bytes of the chunk: straight from a memory
  // stream's bytes (the stream stays unchanged while the rows decode), else
  // through the input buffer. False when the stream has none left.
  bool FeedInput() {
    const int64_t position = Stream_->GetPosition();
    const int64_t left = ChunkEnd_ - position;
    const int32_t want = int32_t(left < kInputBufferSize ? left : kInputBufferSize);
    if (want <= 0) return false;
    if (Memory_) {
      const int32_t got = int32_t(std::min<int64_t>(want, Memory_->GetSize() - position));
      if (got <= 0) return false;
      Z_.next_in = Memory_->Memory() + position;
      Z_.avail_in = uInt(got);
      Stream_->SetPosition(position + got);
      return true;
    }
    if (Input_.empty()) Input_.resize(kInputBufferSize);
    const int32_t got = Stream_->ReadData(Input_.data(), want);
    if (got <= 0) return false;
    Z_.next_in = Input_.data();
    Z_.avail_in = uInt(got);
    return true;
  }

  // Moves into the next IDAT chunk; false when the stream ends first.
  bool NextChunk() {
    uint8_t head[12];
    if (Stream_->ReadData(head, 12) != 12) return false;  // the reads come back short
    if (std::memcmp(head + 8, "IDAT", 4) != 0) throw EPNGMissingMultipleIDAT(kPngMissingMultipleIDATText);
    const uint32_t length =
        uint32_t(head[4]) << 24 | uint32_t(head[5]) << 16 | uint32_t(head[6]) << 8 | head[7];
    if (length > 0x7FFFFFFFu) throw EPNGMissingMultipleIDAT(kPngMissingMultipleIDATText);
    ChunkEnd_ = Stream_->GetPosition() + length;
    return true;
  }

  TPNGObject* Owner_;
  TChunkIHDR& H_;
  core::TStream* Stream_;
  core::TMemoryStream* Memory_;  // Stream_ when it is one
  z_stream Z_;
  bool ZStarted_ = false;
  std::vector<uint8_t> Input_;
  int64_t ChunkEnd_ = 0;
  int32_t PixelOffset_ = 0;
  std::vector<uint8_t> Rows_[2];
  int Current_ = 1;
  bool Truncated_ = false;
  bool HasKey_ = false;
  bool GammaIdentity_ = true;
  uint16_t Key_[3] = {0, 0, 0};
};

}  // namespace

bool TChunkIDAT::LoadFromStream(core::TStream* Stream, const std::string&, int32_t Size) {
  TImageDecoder decoder(Owner_, Stream, Size);
  decoder.Decode();
  decoder.ReadFinalCrc();
  return true;
}

}  // namespace codecs
