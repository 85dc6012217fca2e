#include "graphics/raster/bmp_writer.h"

#include <vector>

#include "graphics/raster/bmp_reader.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {

namespace {

// Row Y as bytes: straight from the row storage of the bitmap classes that
// have one, else copied into Scratch through the typed row read.
const uint8_t* RowBytes(TBitmap* Bitmap, int32_t Y, std::vector<uint8_t>& Scratch) {
  if (auto* direct = dynamic_cast<TDirectBitmap*>(Bitmap)) return direct->Lines8(Y);
  if (auto* sys = dynamic_cast<TSysBitmap*>(Bitmap)) return sys->ScanLines8(Y);
  const int32_t width = Bitmap->Width();
  switch (Bitmap->PixelFormat()->BytesPerPixel()) {
    case 2:
      Bitmap->GetPixels16({reinterpret_cast<uint16_t*>(Scratch.data()), size_t(width)}, 0, 0, Y, width);
      break;
    case 3:
      Bitmap->GetPixels24({reinterpret_cast<TFColor*>(Scratch.data()), size_t(width)}, 0, 0, Y, width);
      break;
    default:
      Bitmap->GetPixels32({reinterpret_cast<uint32_t*>(Scratch.data()), size_t(width)}, 0, 0, Y, width);
      break;
  }
  return Scratch.data();
}

// The layout the file stores Format's pixels in: the layouts a BMP file holds
// as they are ("R8G8B8", "A8R8G8B8", "X1R5G5B5", "R5G6B5"); any other 24-bit
// format as "R8G8B8", any other 16- or 32-bit one (other channel orders,
// premultiplied alpha, other 16-bit fields) as "A8R8G8B8", since readers
// take plain rows in the BMP's own channel order and would show such pixels
// in the wrong colours.
TPixelFormat* StoredFormat(TPixelFormat* Format) {
  if (Format == pfR8G8B8 || Format == pfA8R8G8B8 || Format == pfX1R5G5B5 || Format == pfR5G6B5) return Format;
  return Format->BitsPerPixel() == 24 ? pfR8G8B8.Get() : pfA8R8G8B8.Get();
}

void WriteAll(core::TStream* Stream, const uint8_t* Data, int32_t Count) {
  if (Count > 0 && Stream->WriteData(Data, Count) != Count) throw core::EStreamWriteError();
}

}  // namespace

bool SaveBitmapAsBmp(TBitmap* Bitmap, core::TStream* Stream) {
  if (!Bitmap || !Stream || !Bitmap->PixelFormat()) return false;
  const int32_t sourceBits = Bitmap->PixelFormat()->BitsPerPixel();
  if (sourceBits != 16 && sourceBits != 24 && sourceBits != 32) return false;
  TPixelFormat* stored = StoredFormat(Bitmap->PixelFormat());
  TPixelConverter* converter =
      stored == Bitmap->PixelFormat() ? nullptr : GetPixelConverter(stored, Bitmap->PixelFormat());
  const int32_t bits = stored->BitsPerPixel();
  const bool fields = stored == pfR5G6B5;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  const int64_t rowBytes = int64_t(width) * (bits / 8);
  const int64_t padded = (rowBytes + 3) / 4 * 4;
  const int32_t offset = 54 + (fields ? 12 : 0);
  const int64_t imageSize = padded * height;
  // A 16-bit picture widened to 32 bits may pass what the file's 32-bit
  // sizes (and one row write) can say.
  if (padded > INT32_MAX || offset + imageSize > UINT32_MAX) return false;

  Stream->WriteWord(kBmpMagic);
  Stream->WriteCardinal(uint32_t(offset + imageSize));
  Stream->WriteInteger(0);
  Stream->WriteInteger(offset);
  Stream->WriteInteger(40);
  Stream->WriteInteger(width);
  Stream->WriteInteger(height);
  Stream->WriteWord(1);
  Stream->WriteWord(uint16_t(bits));
  Stream->WriteInteger(fields ? int32_t(platform::kBiBitFields) : int32_t(platform::kBiRgb));
  Stream->WriteCardinal(uint32_t(imageSize));
  for (int i = 0; i < 4; ++i) Stream->WriteInteger(0);  // resolutions, colours used and important
  if (fields) {
    Stream->WriteCardinal(0xF800);
    Stream->WriteCardinal(0x07E0);
    Stream->WriteCardinal(0x001F);
  }

  std::vector<uint8_t> scratch(static_cast<size_t>(int64_t(width) * Bitmap->PixelFormat()->BytesPerPixel()));
  std::vector<uint8_t> converted(converter ? static_cast<size_t>(rowBytes) : 0);
  const uint8_t zeros[4] = {};
  for (int32_t y = height - 1; y >= 0; --y) {
    const uint8_t* row = RowBytes(Bitmap, y, scratch);
    if (converter) {
      if (bits == 24)
        converter->ConvertColors24(reinterpret_cast<TFColor*>(converted.data()), row, 0, 0, width);
      else
        converter->ConvertColors32(reinterpret_cast<uint32_t*>(converted.data()), row, 0, 0, width);
      row = converted.data();
    }
    WriteAll(Stream, row, int32_t(rowBytes));
    WriteAll(Stream, zeros, int32_t(padded - rowBytes));
  }
  return true;
}

}  // namespace raster
