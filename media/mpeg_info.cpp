/*
 * Describes an MPEG audio stream without decoding it. Parse skips a leading ID3 tag, searches for
 * two frame headers that follow each other, and looks inside the first frame for a VBR header. The
 * duration comes from that header's frame count if there is one, otherwise from the data size and
 * a bitrate. The header functions work on the raw field values that Decode extracts, so codes such
 * as Version 3 for MPEG-1 run through all of them.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "media/media_headers.h"
#include "media/stream_wrapper.h"

namespace media {
namespace {

// Junk before the first frame is searched this far at most, so a hostile
// file cannot make the description cost seconds.
constexpr int64_t kMaxFrameSearch = 4 << 20;

// In kbit/s, indexed by version group, layer row and the header's bitrate index. Indexes 0 and 15
// give 0, and IsFrameHeader rejects both, so a header it accepted has a nonzero bitrate to divide
// by.
constexpr int32_t kBitrates[2][3][16] = {
    // MPEG-1: Layer I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

uint32_t BigEndian32(const uint8_t* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}

int32_t ReadAt(core::TStream* Stream, int64_t Position, void* Buffer, int32_t Count) {
  StreamWrapper::Seek(Stream, Position, 0);
  return StreamWrapper::Read(Stream, Buffer, Count);
}

// Reads the stream in windows so the byte-by-byte frame search costs no seek
// per byte.
class TWindowReader {
 public:
  explicit TWindowReader(core::TStream* Stream) : Stream_(Stream) {}
  // True when 4 bytes at Position came.
  bool Read4(int64_t Position, uint8_t* Out) {
    // The search moves forward a byte at a time, so one refill serves about 64K positions. A short
    // read shrinks the window to the bytes that came, which keeps the range test true near the end
    // of the stream.
    if (Position < Start_ || Position + 4 > Start_ + int64_t(Window_.size())) {
      Window_.resize(65536);
      int32_t got = ReadAt(Stream_, Position, Window_.data(), int32_t(Window_.size()));
      Window_.resize(size_t(std::max(got, 0)));
      Start_ = Position;
      if (got < 4) return false;
    }
    std::memcpy(Out, Window_.data() + (Position - Start_), 4);
    return true;
  }
  // As Read4, but leaves the window where it is (look-ahead to the next frame).
  bool Peek4(int64_t Position, uint8_t* Out) {
    // Refilling at the next frame would put the window past the search position, and the following
    // Read4 would have to load it again. A look-ahead outside the window therefore reads its 4
    // bytes directly.
    if (Position >= Start_ && Position + 4 <= Start_ + int64_t(Window_.size())) return Read4(Position, Out);
    return ReadAt(Stream_, Position, Out, 4) == 4;
  }

 private:
  core::TStream* Stream_;
  std::vector<uint8_t> Window_;
  int64_t Start_ = 0;
};

// Counts the 4 header bytes plus the layer III side information: 4 + 32 = 36 for MPEG-1 stereo, 4
// + 17 = 21 for MPEG-1 mono or MPEG-2 stereo, 4 + 9 = 13 for MPEG-2 mono.
int32_t SideInfoOffset(const TMpegHeader& H) {
  bool mono = H.ChannelMode == 3;
  if (H.Version == 3) return mono ? 21 : 36;
  return mono ? 13 : 21;
}

struct TVbrHeader {
  bool Found = false;
  char Tag[4] = {};
  int32_t Frames = 0;
  int32_t Bytes = 0;
  uint8_t Extra[9] = {};
};

TVbrHeader FindVbrHeader(const uint8_t* Frame, int32_t Size, const TMpegHeader& H) {
  TVbrHeader vbr;
  int32_t at = SideInfoOffset(H);
  if (at + 4 > Size) return vbr;
  const uint8_t* p = Frame + at;
  // "Info" is the Xing header as encoders write it for a constant rate.
  if ((std::memcmp(p, "Xing", 4) == 0 || std::memcmp(p, "Info", 4) == 0) && at + 16 <= Size) {
    vbr.Found = true;
    vbr.Frames = int32_t(BigEndian32(p + 8));
    vbr.Bytes = int32_t(BigEndian32(p + 12));
    if (at + 128 <= Size) std::memcpy(vbr.Extra, p + 119, 9);
  } else if (std::memcmp(p, "VBRI", 4) == 0 && at + 18 <= Size) {
    vbr.Found = true;
    vbr.Frames = int32_t(BigEndian32(p + 14));
    vbr.Bytes = int32_t(BigEndian32(p + 10));
    vbr.Extra[0] = p[9];
  }
  if (vbr.Found) std::memcpy(vbr.Tag, p, 4);
  return vbr;
}

}  // namespace

namespace TMpegInfo {

// Splits the 4 bytes into fields without checking them. FF FB 90 64 gives Version 3, Layer 1,
// BitrateIndex 9, RateIndex 0 and ChannelMode 1: MPEG-1 Layer III, 128 kbit/s, 44100 Hz, two
// channels.
TMpegHeader Decode(const uint8_t* B) {
  TMpegHeader h;
  std::memcpy(h.Raw, B, 4);
  h.Version = (B[1] >> 3) & 3;
  h.Layer = (B[1] >> 1) & 3;
  h.Protection = (B[1] & 1) == 0;
  h.BitrateIndex = B[2] >> 4;
  h.RateIndex = (B[2] >> 2) & 3;
  h.Padding = (B[2] >> 1) & 1;
  h.Private = B[2] & 1;
  h.ChannelMode = B[3] >> 6;
  h.ModeExtension = (B[3] >> 4) & 3;
  h.Flags = (B[3] >> 2) & 3;
  h.Emphasis = B[3] & 3;
  return h;
}

bool IsFrameHeader(const uint8_t* B) {
  // The first 11 bits must all be set. Audio data can match that by chance, so reserved field
  // values are rejected too, and Parse also wants a second header.
  if (B[0] != 0xFF || B[1] < 0xE0) return false;
  TMpegHeader h = Decode(B);
  return h.Version != 1 && h.Layer != 0 && h.BitrateIndex != 0 && h.BitrateIndex != 15 && h.RateIndex != 3 &&
         h.Emphasis != 2;
}

int32_t Bitrate(const TMpegHeader& H) {
  // Layer 0 would select row 3, past the end of the table.
  if (H.Layer == 0 || H.Version == 1) return 0;
  return kBitrates[H.Version == 3 ? 0 : 1][3 - H.Layer][H.BitrateIndex & 15];
}

int32_t SampleRate(const TMpegHeader& H) {
  static constexpr int32_t kRates[3] = {44100, 48000, 32000};
  if (H.RateIndex == 3 || H.Version == 1) return 0;
  int32_t base = kRates[H.RateIndex];
  if (H.Version == 3) return base;
  return H.Version == 2 ? base / 2 : base / 4;
}

int32_t SamplesPerFrame(const TMpegHeader& H) {
  if (H.Layer == 3) return 384;
  if (H.Layer == 2) return 1152;
  return H.Version == 3 ? 1152 : 576;
}

int32_t FrameLength(const TMpegHeader& H) {
  int32_t rate = SampleRate(H);
  if (rate == 0) return 0;
  int32_t padding = H.Padding ? (H.Layer == 3 ? 4 : 1) : 0;
  // At 128 kbit/s and 44100 Hz, MPEG-1 Layer III gives 128 * 144 * 1000 / 44100 = 417 bytes, or
  // 418 with padding. The product is taken in 64 bits before the division.
  return int32_t(int64_t(Bitrate(H)) * (SamplesPerFrame(H) / 8) * 1000 / rate) + padding;
}

bool Parse(core::TStream* Stream, TWaveInfo& Info, int64_t RiffBitrate) {
  const int64_t size = StreamWrapper::GetSize(Stream);
  uint8_t head[10] = {};
  int64_t tagSize = 0;
  if (ReadAt(Stream, 0, head, 10) == 10 && std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF &&
      head[4] != 0xFF) {
    // A syncsafe size carries 7 bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257, so the search
    // starts at 267 with the 10-byte tag header. If a high bit is set the size counts as 0 and the
    // search starts right after that header.
    bool syncsafe = ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0;
    tagSize =
        10 +
        (syncsafe ? (int64_t(head[6]) << 21 | int64_t(head[7]) << 14 | int64_t(head[8]) << 7 | head[9]) : 0);
  }
  TWindowReader reader(Stream);
  int64_t p = tagSize;
  uint8_t bytes[4], next[4];
  TMpegHeader header;
  for (;; ++p) {
    // The limit counts from the end of the tag, so a large embedded picture does not use it up.
    if (p - tagSize > kMaxFrameSearch || !reader.Read4(p, bytes)) return false;
    if (!IsFrameHeader(bytes)) continue;
    header = Decode(bytes);
    int32_t length = FrameLength(header);
    if (!reader.Peek4(p + length, next)) return false;
    if (length > 0 && IsFrameHeader(next)) break;
  }
  const int64_t dataOffset = p;
  int64_t dataSize = size - p;
  uint8_t frame[1729] = {};
  int32_t got = std::max(ReadAt(Stream, p, frame, int32_t(sizeof(frame))), 0);
  TVbrHeader vbr = FindVbrHeader(frame, got, header);
  uint8_t tail[4] = {};
  // An ID3v1 tag fills the last 128 bytes and is not audio, so it must not lengthen the duration.
  if (size >= 128 && ReadAt(Stream, size - 128, tail, 4) == 4 && std::memcmp(tail, "TAG", 3) == 0)
    dataSize -= 128;
  if (dataSize < 0) dataSize = 0;

  const int32_t rate = SampleRate(header);
  const int32_t spf = SamplesPerFrame(header);
  int64_t durationMs, fileDurationMs;
  if (vbr.Found && vbr.Frames > 0) {
    // 1000 frames of 1152 samples at 44100 Hz last 26122 ms.
    durationMs = int64_t(std::nearbyint(double(vbr.Frames) * spf / rate * 1000.0));
    fileDurationMs = durationMs;
  } else {
    // A RIFF byte rate below 125 would be 0 kbit/s: use the frame's own rate.
    int64_t kbits = RiffBitrate / 1000;
    if (kbits <= 0) kbits = Bitrate(header);
    // Bits divided by kbit/s give milliseconds: 1,600,000 bytes at 128 kbit/s last 100,000 ms. The
    // file duration uses the whole stream size, tags included.
    durationMs = dataSize * 8 / kbits;
    fileDurationMs = size * 8 / kbits;
  }
  const uint16_t channels = header.ChannelMode == 3 ? 1 : 2;
  // The format describes the PCM a decoder will deliver, not the compressed data.
  Info.Format = Pcm16Format(channels, uint32_t(rate));
  Info.Kind = kindMp3;
  Info.DataOffset = int32_t(std::min<int64_t>(dataOffset, INT32_MAX));
  Info.DataSize = uint32_t(std::min<int64_t>(dataSize, UINT32_MAX));
  Info.DurationMs = int32_t(std::min<int64_t>(durationMs, INT32_MAX));
  Info.FileDurationMs = int32_t(std::min<int64_t>(fileDurationMs, INT32_MAX));
  Info.Mp3.VbrHeader = vbr.Found ? -1 : 0;
  Info.FrameSize = FrameLength(header);
  if (vbr.Found) {
    Info.FrameMs = vbr.Frames == 0 ? 26.0 : double(Info.DurationMs) / vbr.Frames;
  } else if (dataSize == 0) {
    Info.FrameMs = 26.0;
  } else {
    // Padding makes frame lengths differ by a slot, so FrameSize becomes the largest among the
    // first few frames. FrameMs is then the time that many bytes take at the average rate.
    int64_t at = dataOffset;
    for (int i = 0; i < 3 && reader.Read4(at, bytes); ++i) {
      if (IsFrameHeader(bytes)) {
        int32_t length = FrameLength(Decode(bytes));
        Info.FrameSize = std::max(int32_t(Info.FrameSize), length);
        at += std::max(length, 1);
      } else {
        at += 1;
      }
    }
    Info.FrameMs = double(Info.FrameSize) * Info.DurationMs / double(dataSize);
  }
  return true;
}

}  // namespace TMpegInfo
}  // namespace media
