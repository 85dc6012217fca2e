/*
 * Gathers a whole bitmap in memory as PNG scanlines, compresses them with zlib, then emits the
 * signature and three chunks. The pixels are deflated before the first byte goes out, so a refused
 * conversion or a failed compression returns false with the stream untouched. A short write after
 * that point throws and can leave a partial file behind.
 */
#include "graphics/codecs/png_writer.h"

#include <zlib.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "graphics/raster/pixel_format.h"

namespace codecs {

namespace {

void WriteAll(core::TStream* Stream, const void* Data, size_t Count) {
  if (Count > size_t(INT32_MAX) || Stream->WriteData(Data, int32_t(Count)) != int32_t(Count))
    throw core::EStreamWriteError("PNG: short write");
}

// Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
void PutBE32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int shift = 24; shift >= 0; shift -= 8) Out.push_back(uint8_t(V >> shift));
}

// Length, type, data and the CRC over type and data.
void WriteChunk(core::TStream* Stream, const char* Type, const std::vector<uint8_t>& Data) {
  std::vector<uint8_t> chunk;
  // The 12 extra bytes are the length, the type and the CRC, 4 each.
  chunk.reserve(Data.size() + 12);
  PutBE32(chunk, uint32_t(Data.size()));
  chunk.insert(chunk.end(), Type, Type + 4);
  chunk.insert(chunk.end(), Data.begin(), Data.end());
  const uLong crc = crc32(crc32(0, nullptr, 0), chunk.data() + 4, uInt(chunk.size() - 4));
  PutBE32(chunk, uint32_t(crc));
  WriteAll(Stream, chunk.data(), chunk.size());
}

}  // namespace

bool SaveBitmapAsPng(raster::TBitmap* Bitmap, core::TStream* Stream) {
  if (!Bitmap || !Stream || !Bitmap->PixelFormat() || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return false;
  const bool alpha = Bitmap->PixelFormat() == raster::pfA8R8G8B8.Get();
  core::TRef<raster::TBitmap> source(Bitmap);
  if (!alpha && Bitmap->PixelFormat() != raster::pfR8G8B8.Get()) {
    source = Bitmap->CreateConverted(raster::pfR8G8B8.Get(), nullptr);
    if (!source) return false;
  }
  const int32_t w = source->Width(), h = source->Height(), channels = alpha ? 4 : 3;
  // One byte more than the pixels for the filter type: 5 RGB pixels take 16 bytes.
  const size_t rowBytes = size_t(w) * size_t(channels) + 1;
  // Every row with its filter byte, then deflated in one go.
  std::vector<uint8_t> raw(rowBytes * size_t(h));
  std::vector<uint32_t> row32(alpha ? size_t(w) : 0);
  std::vector<raster::TFColor> row24(alpha ? 0 : size_t(w));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = &raw[rowBytes * size_t(y)];
    *out++ = 0;
    if (alpha) {
      // Each pixel is a word with alpha on top, while PNG wants R, G, B, A: 0x80FF4020 goes out as
      // FF 40 20 80.
      source->GetPixels32(row32, 0, 0, y, w);
      for (uint32_t p : row32)
        *out++ = uint8_t(p >> 16), *out++ = uint8_t(p >> 8), *out++ = uint8_t(p), *out++ = uint8_t(p >> 24);
    } else {
      source->GetPixels24(row24, 0, 0, y, w);
      for (const raster::TFColor& p : row24) *out++ = p.R, *out++ = p.G, *out++ = p.B;
    }
  }
  // The bound covers incompressible data, so compress2 has room enough; it then replaces
  // packedSize with the real length.
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return false;
  packed.resize(packedSize);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  WriteAll(Stream, kSignature, sizeof kSignature);
  std::vector<uint8_t> header;
  PutBE32(header, uint32_t(w));
  PutBE32(header, uint32_t(h));
  // Bit depth 8, the colour type, then zeros for deflate, the standard filter set and no
  // interlacing.
  header.insert(header.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0});
  WriteChunk(Stream, "IHDR", header);
  WriteChunk(Stream, "IDAT", packed);
  WriteChunk(Stream, "IEND", {});
  return true;
}

}  // namespace codecs
