/*
 * Reads just enough of a picture file to learn its width and height. For PNG, GIF and BMP,
 * ProbeFile opens the file, hands the stream to that format's probe and turns a refusal or an
 * exception into 0 by 0. JPEG goes through the registered image loader instead and takes the size
 * the image reports. GetImageFileSize picks by extension alone, so a PNG file named .gif fails the
 * signature check and answers 0 by 0.
 */
#include "graphics/raster/image_size_probe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "core/case_folding.h"
#include "graphics/raster/file_bytes.h"
#include "graphics/raster/image.h"
#include "os/file_stream.h"
#include "os/path_strings.h"

namespace raster {

namespace {

// Opens the file and runs Probe on it; any failure leaves 0 by 0.
template <class TProbe>
void ProbeFile(const core::UString& FileName, uint32_t& Width, uint32_t& Height, TProbe Probe) {
  Width = Height = 0;
  try {
    core::TRef<os::TFileStream> stream = os::OpenFileStreamRead(FileName);
    if (stream && !Probe(stream.Get(), Width, Height)) Width = Height = 0;
  } catch (const std::exception&) {
    Width = Height = 0;
  }
}

bool ProbePng(core::TStream* Stream, uint32_t& Width, uint32_t& Height) {
  // The 8-byte signature, then the first chunk's 4-byte length and 4-byte type, put the width at
  // offset 16 and the height at 20.
  uint8_t b[24] = {};
  if (!ReadExactly(Stream, b, 24) || std::memcmp(b, kPngSignature.data(), 8) != 0) return false;
  Width = Be32(b + 16);
  Height = Be32(b + 20);
  return true;
}

bool ProbeGif(core::TStream* Stream, uint32_t& Width, uint32_t& Height) {
  uint8_t header[13];
  if (!ReadExactly(Stream, header, 13) || std::memcmp(header, "GIF", 3) != 0) return false;
  TChunkReader in(Stream);
  // The low three bits n give a table of 2^(n+1) colours of 3 bytes: n = 7 skips 3 << 8 = 768
  // bytes.
  if (header[10] & 0x80) in.Skip(3 << ((header[10] & 7) + 1));
  for (;;) {
    uint8_t block;
    if (!in.Next(block)) return false;
    if (block == 0x2C) {
      // Left, top, width and height are 16-bit little-endian, then a flags byte; this is the first
      // frame's size, which can be smaller than the screen size in the header.
      uint8_t d[9];
      if (!in.Take(d, 9)) return false;
      Width = Le16(d + 4);
      Height = Le16(d + 6);
      return true;
    }
    if (block != 0x21) return false;  // the trailer, or not a block at all
    uint8_t label, length = 0;
    if (!in.Next(label)) return false;
    // Sub-blocks up to their zero terminator; a stream ending first ends the probe.
    for (;;) {
      if (!in.Next(length)) return false;
      if (length == 0) break;
      in.Skip(length);
    }
  }
}

bool ProbeBmp(core::TStream* Stream, uint32_t& Width, uint32_t& Height) {
  uint8_t b[14 + 12];
  if (!ReadExactly(Stream, b, 26) || Le16(b) != 0x4D42) return false;
  const uint32_t headerSize = Le32(b + 14);
  if (headerSize == 12) {
    Width = Le16(b + 18);
    Height = Le16(b + 20);
    return true;
  }
  uint8_t rest[40 - 12];  // the information header is read whole
  // Of the 40 bytes, 12 are already in b, width and height among them; the other 28 are read only
  // to refuse a file cut short.
  if (headerSize < 40 || !ReadExactly(Stream, rest, sizeof rest)) return false;
  const int32_t width = int32_t(Le32(b + 18)), height = int32_t(Le32(b + 22));
  // INT32_MIN is refused because negating it below would overflow; a height of -480 answers 480.
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  Width = uint32_t(width);
  Height = uint32_t(height < 0 ? -height : height);
  return true;
}

}  // namespace

uint16_t ReadWordBigEndian(core::TStream* Stream) { return Stream->ReadWordBE(); }

void GetPngFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height) {
  ProbeFile(FileName, Width, Height, ProbePng);
}

void GetGifFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height) {
  ProbeFile(FileName, Width, Height, ProbeGif);
}

void GetBmpFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height) {
  ProbeFile(FileName, Width, Height, ProbeBmp);
}

void GetJpegFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height) {
  Width = Height = 0;
  try {
    core::TRef<TImage> image = LoadImageFile(FileName);
    if (!image) return;
    // A negative side would otherwise wrap to a huge unsigned value.
    Width = uint32_t(std::max(0, image->Params().Size.Width));
    Height = uint32_t(std::max(0, image->Params().Size.Height));
  } catch (const std::exception&) {
    Width = Height = 0;
  }
}

void GetImageFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height) {
  Width = Height = 0;
  const core::UString ext = os::ExtractFileExt(FileName);
  auto is = [&](const char16_t* E) { return core::SameText(ext, E); };
  if (is(u".jpg") || is(u".jpeg") || is(u".jpe"))
    GetJpegFileSize(FileName, Width, Height);
  else if (is(u".png"))
    GetPngFileSize(FileName, Width, Height);
  else if (is(u".gif"))
    GetGifFileSize(FileName, Width, Height);
  else if (is(u".bmp"))
    GetBmpFileSize(FileName, Width, Height);
}

}  // namespace raster
