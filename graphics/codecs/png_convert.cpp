/*
 * Copies a decoded PNG image into a bitmap of the same size, and separately pulls the ICC profile
 * out of a PNG stream. ConvertPngToBitmap first checks the bitmap against GetPngPixelFormat, then
 * hands it to one of three converters by colour type. The converters rely on that check: it
 * settles the bytes per pixel and keeps transparent images out of 24-bit bitmaps.
 * ExtractPngICCProfile needs no loaded image; it walks the chunks itself and uses InflateBuffer
 * for the packed profile.
 */
#include "graphics/codecs/png_convert.h"

#include <cstring>

#include "graphics/raster/file_bytes.h"

namespace codecs {
namespace {

// Sample I of a packed row of Depth-bit samples, most significant first.
inline uint8_t PackedSample(const uint8_t* Row, int32_t I, int32_t Depth) {
  // With Depth 2 and I 5 there are four samples per byte, so the sample sits in Row[1], shifted
  // down by 8 - 2 * 2 = 4: a byte of 0x1B gives 1.
  const int32_t perByte = 8 / Depth;
  return uint8_t(Row[I / perByte] >> (8 - Depth * (I % perByte + 1)) & ((1 << Depth) - 1));
}

inline void PutPixel(uint8_t* Dst, int32_t X, int32_t Bytes, uint8_t B, uint8_t G, uint8_t R, uint8_t A) {
  uint8_t* d = Dst + X * Bytes;
  d[0] = B;
  d[1] = G;
  d[2] = R;
  if (Bytes == 4) d[3] = A;
}

void ConvertGrey(const TPNGObject& Png, const TChunkIHDR& H, raster::TDirectBitmap* Bitmap, int32_t Bytes) {
  const int32_t depth = H.BitDepth;
  // Samples of 8 bits map to themselves; 2-bit samples map to 0, 85, 170 and 255. The image buffer
  // keeps 16-bit greys as one byte per pixel, so they take the identity table too.
  uint8_t scale[256];
  for (int i = 0; i < 256; ++i) scale[i] = uint8_t(i);
  if (depth < 8)
    for (int i = 0; i < (1 << depth); ++i) scale[i] = uint8_t(i * 255 / ((1 << depth) - 1));
  for (int32_t y = 0; y < int32_t(H.Height); ++y) {
    const uint8_t* src = Png.GetRow(y);
    const uint8_t* alpha = Png.GetAlphaRow(y);
    uint8_t* dst = Bitmap->Lines8(y);
    for (int32_t x = 0; x < int32_t(H.Width); ++x) {
      const uint8_t g = scale[depth < 8 ? PackedSample(src, x, depth) : src[x]];
      PutPixel(dst, x, Bytes, g, g, g, alpha ? alpha[x] : 255);
    }
  }
}

void ConvertTrueColor(const TPNGObject& Png, const TChunkIHDR& H, raster::TDirectBitmap* Bitmap,
                      int32_t Bytes) {
  for (int32_t y = 0; y < int32_t(H.Height); ++y) {
    const uint8_t* src = Png.GetRow(y);
    const uint8_t* alpha = Png.GetAlphaRow(y);
    uint8_t* dst = Bitmap->Lines8(y);
    // A 24-bit target means an image without transparency, and its rows already have the blue,
    // green, red layout, so they are copied whole.
    if (Bytes == 3) {
      std::memcpy(dst, src, size_t(H.Width) * 3);
      continue;
    }
    for (int32_t x = 0; x < int32_t(H.Width); ++x)
      PutPixel(dst, x, 4, src[3 * x], src[3 * x + 1], src[3 * x + 2], alpha ? alpha[x] : 255);
  }
}

bool ConvertPalette(const TPNGObject& Png, const TChunkIHDR& H, raster::TDirectBitmap* Bitmap) {
  const TChunkPLTE* palette = Png.FindChunk<TChunkPLTE>();
  if (!palette || H.BitDepth > 8) return false;
  const TChunktRNS* trns = Png.FindChunk<TChunktRNS>();
  // Every entry as the pixel it gives (blue, green, red, alpha in memory),
  // built once. Each keeps its own alpha, a single semi-transparent one
  // included; the last fully transparent entry reads as transparent black.
  // The colours passed through the gamma table when the palette was read:
  // they go out as they are.
  const int32_t count = palette->Count;
  uint32_t pixels[256] = {};
  int32_t transparent = -1;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t alpha = trns ? trns->PaletteValues[size_t(i)] : 255;
    if (alpha == 0) transparent = i;
    pixels[i] = palette->GetPaletteItem(i) | alpha << 24;
  }
  if (transparent >= 0) pixels[transparent] = 0;
  for (int32_t y = 0; y < int32_t(H.Height); ++y) {
    const uint8_t* src = Png.GetRow(y);
    uint8_t* dst = Bitmap->Lines8(y);
    for (int32_t x = 0; x < int32_t(H.Width); ++x) {
      const int32_t index = H.BitDepth < 8 ? PackedSample(src, x, H.BitDepth) : src[x];
      // A 4-bit pixel can say 12 in a palette of 10 colours. The pixels before the bad one have
      // been written by then.
      if (index >= count) return false;  // an index past the palette
      std::memcpy(dst + 4 * x, &pixels[index], 4);
    }
  }
  return true;
}

}  // namespace

raster::TPixelFormat* GetPngPixelFormat(const TPNGObject& Png, bool Want32) {
  try {
    const TChunkIHDR* h = Png.GetHeader();
    if (h->ColorType == 3 || Png.GetTransparencyKind() != tkNone || Want32) return raster::pfA8R8G8B8;
    return raster::pfR8G8B8;
  } catch (const core::TCommonException&) {
    return nullptr;
  }
}

bool ConvertPngToBitmap(const TPNGObject& Png, raster::TDirectBitmap* Bitmap) {
  try {
    if (!Bitmap || !Png.HeaderPresent() || Bitmap->Width() != Png.GetWidth() ||
        Bitmap->Height() != Png.GetHeight())
      return false;
    const bool is32 = Bitmap->PixelFormat()->BitsPerPixel() == 32;
    // A palette image or one with transparency demands A8R8G8B8 whatever is32 says, so a 24-bit
    // bitmap is refused for it here. ConvertPalette counts on this when it writes four bytes per
    // pixel.
    if (Bitmap->PixelFormat() != GetPngPixelFormat(Png, is32)) return false;
    const TChunkIHDR& h = *Png.GetHeader();
    const int32_t bytes = is32 ? 4 : 3;
    switch (h.ColorType) {
      case 0:
      case 4:
        ConvertGrey(Png, h, Bitmap, bytes);
        return true;
      case 2:
      case 6:
        ConvertTrueColor(Png, h, Bitmap, bytes);
        return true;
      case 3:
        return ConvertPalette(Png, h, Bitmap);
      default:
        return false;
    }
  } catch (const core::TCommonException&) {
    return false;
  }
}

void ExtractPngICCProfile(std::vector<uint8_t>& Profile, core::TStream* Stream) {
  uint8_t signature[8];
  if (Stream->ReadData(signature, 8) != 8 || std::memcmp(signature, raster::kPngSignature.data(), 8) != 0) {
    Profile.clear();
    return;
  }
  // Twelve bytes are the smallest chunk: length, type and CRC with no data.
  while (Stream->GetSize() - Stream->GetPosition() >= 12) {
    int64_t length = uint32_t(Stream->ReadIntegerBE()) & 0x7FFFFFFFu;
    char type[4];
    if (Stream->ReadData(type, 4) != 4) return;
    if (std::memcmp(type, "iCCP", 4) != 0) {
      Stream->SetPosition(Stream->GetPosition() + length + 4);
      continue;
    }
    Profile.clear();
    uint8_t head[81];
    const int32_t got = Stream->ReadData(head, int32_t(length < 81 ? length : 81));
    // The search leaves out the last byte read, so the method byte after the zero is known to be
    // in head. For the name "sRGB" nameEnd is 4, the method is head[5] and the packed data starts
    // at offset 6, to which the stream is moved back.
    const void* zero = got > 1 ? std::memchr(head, 0, size_t(got - 1)) : nullptr;
    if (!zero) return;
    const int32_t nameEnd = int32_t(static_cast<const uint8_t*>(zero) - head);
    const uint8_t method = head[nameEnd + 1];
    Stream->SetPosition(Stream->GetPosition() - got + nameEnd + 2);
    length -= nameEnd + 2;
    // The profile is inflated in memory: a length past what the file holds
    // cannot be real.
    if (method != 0 || length > Stream->GetSize() - Stream->GetPosition()) return;
    std::vector<uint8_t> packed(static_cast<size_t>(length));
    if (Stream->ReadData(packed.data(), int32_t(length)) != int32_t(length)) return;
    std::string error;
    InflateBuffer(packed.data(), int32_t(length), Profile, error);
    return;
  }
  Profile.clear();
}

}  // namespace codecs
