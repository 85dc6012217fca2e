#include "graphics/raster/bmp_reader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/exceptions.h"
#include "graphics/raster/file_bytes.h"

namespace raster {

namespace {

using platform::TBitmapInfoHeader;
using platform::TRgbQuad;
using TPalette = std::array<TRgbQuad, 256>;

// Bytes of one file row of Width pixels at BitCount bits, padded to 4 bytes.
int64_t FileStride(int64_t BitCount, int64_t Width) { return (BitCount * Width + 31) / 32 * 4; }

// True when a picture of Bytes bytes is not out of proportion to the pixel
// data the stream holds from DataStart on.
bool WithinBudget(core::TStream* Stream, int64_t DataStart, int64_t Bytes, int64_t Floor = kBmpMinBudget,
                  int64_t PerDataByte = kBmpBytesPerDataByte) {
  const int64_t available = std::max<int64_t>(0, Stream->GetSize() - DataStart);
  return Bytes <= std::max(Floor, available * PerDataByte);
}

// What the headers say about the pixels, once palette or masks are read.
struct TPixelLayout {
  TPixelFormat* Format = nullptr;  // of the rows as stored (palette rows: nil)
  bool Palette = false;
  TPalette Colors{};
};

// Reads the palette (1, 4, 8 bits) or the bit-field masks (16 bits) that
// follow the header at the stream's position; nil Format and no palette for a
// refused bit count or compression.
// Headers of 52 bytes and more hold the masks themselves, at offset 40 of
// the header (HeaderStart); shorter ones are followed by them.
bool ReadMasks(core::TStream* Stream, const TBitmapInfoHeader& Info, int64_t HeaderStart,
               uint8_t (&Masks)[12]) {
  const int64_t next = Stream->GetPosition();
  if (Info.Size >= 52) Stream->SetPosition(HeaderStart + 40);
  if (!ReadExactly(Stream, Masks, 12)) return false;
  if (Info.Size >= 52) Stream->SetPosition(next);
  return true;
}

bool ReadLayout(core::TStream* Stream, const TBitmapInfoHeader& Info, int64_t HeaderStart,
                TPixelLayout& Layout) {
  switch (Info.BitCount) {
    case 1:
    case 4:
    case 8: {
      const uint32_t entries = 1u << Info.BitCount;
      const uint32_t count = (Info.ClrUsed == 0 || Info.ClrUsed > entries) ? entries : Info.ClrUsed;
      Layout.Palette = true;
      return ReadExactly(Stream, Layout.Colors.data(), int32_t(count * sizeof(TRgbQuad)));
    }
    case 16:
      if (Info.Compression == platform::kBiRgb) {
        Layout.Format = pfX1R5G5B5;
        return true;
      }
      if (Info.Compression == platform::kBiBitFields) {
        uint8_t masks[12];
        if (!ReadMasks(Stream, Info, HeaderStart, masks)) return false;
        const uint32_t green = Le32(masks + 4);
        if (green == 0x3E0) Layout.Format = pfX1R5G5B5;
        if (green == 0x7E0) Layout.Format = pfR5G6B5;
        return Layout.Format != nullptr;
      }
      return false;
    case 24:
      Layout.Format = pfR8G8B8;
      return true;
    case 32: {
      if (Info.Compression != platform::kBiRgb && Info.Compression != platform::kBiBitFields) return false;
      Layout.Format = pfA8R8G8B8;
      // Pixels are taken as blue, green, red, alpha, except where the masks
      // say red is the first byte and blue the third: those rows are read
      // in that order and converted, or the picture would show red as blue.
      uint8_t masks[12];
      if (Info.Compression == platform::kBiBitFields && ReadMasks(Stream, Info, HeaderStart, masks) &&
          Le32(masks) == 0xFF && Le32(masks + 4) == 0xFF00 && Le32(masks + 8) == 0xFF0000)
        Layout.Format = pfA8B8G8R8;
      return true;
    }
    default:
      return false;
  }
}

// The bitmap row that file row I belongs to.
int32_t BitmapRow(const TBitmapInfoHeader& Info, int32_t AbsHeight, int32_t I) {
  return Info.Height > 0 ? AbsHeight - 1 - I : I;
}

bool ReadIndexRow(core::TStream* Stream, int32_t BitCount, std::span<uint8_t> Indices, int32_t Width) {
  if (BitCount == 1) return Read1BitRow(Stream, Indices, Width);
  if (BitCount == 4) return Read4BitRow(Stream, Indices, Width);
  return Read8BitRow(Stream, Indices, Width);
}

// Reads |height| rows of Stride bytes from RowsStart into Bitmap: palette
// rows through MapRow, other rows as the bytes they hold (missing bytes stay
// 0). False on a short palette row; Truncated tells of short raw rows.
template <class TMapRow>
bool ReadRows(core::TStream* Stream, const TBitmapInfoHeader& Info, const TPixelLayout& Layout,
              int64_t RowsStart, TDirectBitmap* Bitmap, bool& Truncated, TMapRow MapRow) {
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  const int64_t stride = FileStride(Info.BitCount, width);
  std::vector<uint8_t> indices(Layout.Palette ? size_t(width) : 0);
  for (int32_t i = 0; i < height; ++i) {
    Stream->SetPosition(RowsStart + i * stride);
    const int32_t row = BitmapRow(Info, height, i);
    if (Layout.Palette) {
      if (!ReadIndexRow(Stream, Info.BitCount, indices, width)) return false;
      MapRow(indices, row);
    } else if (Stream->Read({Bitmap->Lines8(row), size_t(Bitmap->RowBytes())}, 0, Bitmap->RowBytes()) !=
               Bitmap->RowBytes()) {
      Truncated = true;
    }
  }
  return true;
}

// Run-length data: decoded into an index buffer, then mapped row by row.
core::TRef<TDirectBitmap> LoadRleRows(core::TStream* Stream, const TBitmapInfoHeader& Info,
                                      const TPixelLayout& Layout, int64_t DataStart, int32_t AbsHeight) {
  const int64_t stride = FileStride(8, Info.Width);
  // Run-length data rightly describes large pictures in a few bytes (an
  // end-of-line code per blank row, deltas, an early end code): a picture of
  // one colour is no smaller a picture. So the data bounds the size only
  // loosely here (the run-length budget); the index buffer comes from
  // calloc, whose pages the data never reaches cost no memory.
  if (stride * AbsHeight > INT32_MAX ||
      !WithinBudget(Stream, DataStart, BmpPictureCost(Info.Width, AbsHeight, 3), kBmpRleMinBudget,
                    kBmpRleBytesPerDataByte))
    return nullptr;
  core::TRef<TDirectBitmap> bitmap = TDirectBitmap::TryCreate(Info.Width, AbsHeight, pfR8G8B8);
  if (!bitmap) return nullptr;
  const size_t bufferBytes = static_cast<size_t>(stride * AbsHeight);
  const std::unique_ptr<uint8_t, decltype(&std::free)> zeroed(
      static_cast<uint8_t*>(std::calloc(bufferBytes, 1)), &std::free);
  if (!zeroed) return nullptr;
  const std::span<uint8_t> buffer(zeroed.get(), bufferBytes);
  Stream->SetPosition(DataStart);
  const bool decoded = Info.BitCount == 8 ? DecodeRle8(Stream, buffer, int32_t(stride), AbsHeight)
                                          : DecodeRle4(Stream, buffer, int32_t(stride), AbsHeight);
  if (!decoded) return nullptr;
  // Rows the data left blank (all index 0) are filled by copying, so that a
  // sparse picture costs little more than its memory.
  const std::vector<uint8_t> blank(static_cast<size_t>(Info.Width));
  const TRgbQuad& first = Layout.Colors[0];
  const TColor32 firstColor = uint32_t(first.Blue) | uint32_t(first.Green) << 8 | uint32_t(first.Red) << 16;
  const uint8_t* filled = nullptr;  // the first blank row, once filled
  for (int32_t r = 0; r < AbsHeight; ++r) {
    const int32_t row = BitmapRow(Info, AbsHeight, r);
    if (std::memcmp(&buffer[size_t(r * stride)], blank.data(), blank.size()) != 0) {
      MapPaletteRow24(buffer, int32_t(r * stride), Layout.Colors.data(), bitmap->Lines24(row), Info.Width);
    } else if (firstColor != 0) {  // the bitmap starts black
      if (filled) {
        std::memcpy(bitmap->Lines8(row), filled, size_t(bitmap->RowBytes()));
      } else {
        FillBitmapRect(bitmap.Get(), core::TRect{0, row, Info.Width, row + 1}, firstColor);
        filled = bitmap->Lines8(row);
      }
    }
  }
  return bitmap;
}

core::TRef<TDirectBitmap> LoadBmp(core::TStream* Stream, bool FixEmptyAlpha, bool& Truncated) {
  const int64_t start = Stream->GetPosition();
  TBmpFileHeader file;
  if (!ReadBmpFileHeader(Stream, file) || Stream->GetSize() - start < int64_t(file.FileSize)) return nullptr;
  TBitmapInfoHeader info;
  if (!ReadBmpInfoHeader(Stream, info)) return nullptr;
  Stream->SetPosition(start + 14 + int64_t(info.Size));
  TPixelLayout layout;
  if (!ReadLayout(Stream, info, start + 14, layout)) return nullptr;
  const int32_t absHeight = info.Height < 0 ? -info.Height : info.Height;
  const int64_t dataStart = start + int64_t(file.PixelOffset);

  const bool rle = info.Compression == platform::kBiRle8 || info.Compression == platform::kBiRle4;
  if (layout.Palette && rle) {
    const bool matches = (info.BitCount == 8 && info.Compression == platform::kBiRle8) ||
                         (info.BitCount == 4 && info.Compression == platform::kBiRle4);
    return matches ? LoadRleRows(Stream, info, layout, dataStart, absHeight) : nullptr;
  }
  TPixelFormat* format = layout.Palette ? pfR8G8B8.Get() : layout.Format;
  if (!BitmapSizeAllowed(info.Width, absHeight, format) ||
      !WithinBudget(Stream, dataStart, BmpPictureCost(info.Width, absHeight, format->BytesPerPixel())))
    return nullptr;
  core::TRef<TDirectBitmap> bitmap = TDirectBitmap::TryCreate(info.Width, absHeight, format);
  if (!bitmap) return nullptr;
  const bool read =
      ReadRows(Stream, info, layout, dataStart, bitmap.Get(), Truncated,
               [&](std::span<const uint8_t> Indices, int32_t Row) {
                 MapPaletteRow24(Indices, 0, layout.Colors.data(), bitmap->Lines24(Row), info.Width);
               });
  if (!read) return nullptr;
  if (format == pfA8B8G8R8) {
    core::TRef<TDirectBitmap> converted = TDirectBitmap::TryCreate(info.Width, absHeight, pfA8R8G8B8);
    if (!converted) return nullptr;
    CopyWholeBitmap(converted.Get(), bitmap.Get());
    bitmap = converted;
    format = pfA8R8G8B8;
  }
  if (FixEmptyAlpha && format == pfA8R8G8B8 && AllAlphaZero(bitmap.Get()))
    for (int32_t y = 0; y < absHeight; ++y)
      for (int32_t x = 0; x < info.Width; ++x) bitmap->Lines8(y)[4 * x + 3] = 255;
  return bitmap;
}

// The mask of an icon image: bit 0 opaque, bit 1 transparent. Mask row i is
// bitmap row Height - 1 - i whatever the header's sign; rows the stream does
// not hold count as opaque.
void ApplyIconMask(core::TStream* Stream, int64_t MaskStart, TDirectBitmap* Bitmap) {
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  const int32_t stride = int32_t(FileStride(1, width));
  std::vector<uint8_t> bits(static_cast<size_t>(stride));
  for (int32_t i = 0; i < height; ++i) {
    std::fill(bits.begin(), bits.end(), 0);
    Stream->SetPosition(MaskStart + int64_t(i) * stride);
    Stream->ReadData(bits.data(), stride);
    uint8_t* row = Bitmap->Lines8(height - 1 - i);
    for (int32_t x = 0; x < width; ++x)
      row[4 * x + 3] = (bits[size_t(x >> 3)] >> (7 - (x & 7))) & 1 ? 0 : 255;
  }
}

core::TRef<TDirectBitmap> LoadIcon(core::TStream* Stream) {
  const int64_t start = Stream->GetPosition();
  TBitmapInfoHeader info;
  if (!ReadBmpInfoHeader(Stream, info)) return nullptr;
  Stream->SetPosition(start + int64_t(info.Size));
  TPixelLayout layout;
  if (!ReadLayout(Stream, info, start, layout)) return nullptr;
  const int32_t height = (info.Height < 0 ? -info.Height : info.Height) / 2;
  TPixelFormat* format = layout.Palette ? pfA8R8G8B8.Get() : layout.Format;
  const int64_t colorStart = Stream->GetPosition();
  if (height < 1 || !BitmapSizeAllowed(info.Width, height, pfA8R8G8B8) ||
      !WithinBudget(Stream, colorStart, BmpPictureCost(info.Width, height, 4)))
    return nullptr;
  core::TRef<TDirectBitmap> bitmap = TDirectBitmap::TryCreate(info.Width, height, format);
  if (!bitmap) return nullptr;
  bool truncated = false;
  TBitmapInfoHeader colorInfo = info;
  colorInfo.Height = info.Height < 0 ? -height : height;
  const bool read =
      ReadRows(Stream, colorInfo, layout, colorStart, bitmap.Get(), truncated,
               [&](std::span<const uint8_t> Indices, int32_t Row) {
                 MapPaletteRow32(Indices, 0, layout.Colors.data(), bitmap->Lines32(Row), info.Width);
               });
  if (!read) return nullptr;
  if (format != pfA8R8G8B8) {
    core::TRef<TDirectBitmap> converted = TDirectBitmap::TryCreate(info.Width, height, pfA8R8G8B8);
    if (!converted) return nullptr;
    CopyWholeBitmap(converted.Get(), bitmap.Get());
    bitmap = converted;
  }
  if (info.BitCount < 32 || AllAlphaZero(bitmap.Get()))
    ApplyIconMask(Stream, colorStart + height * FileStride(info.BitCount, info.Width), bitmap.Get());
  return bitmap;
}

// Both depths: Run fills Count indices from a value byte, Literal reads N
// indices; each answers false for data outside the buffer or a short read.
template <int Bits>
bool DecodeBmpRle(core::TStream* Stream, std::span<uint8_t> Buffer, int32_t Stride, int32_t Height) {
  XYL_ASSERT(Stride >= 0 && Height >= 0 && Buffer.size() >= size_t(int64_t(Stride) * Height), "");
  const int64_t size = int64_t(Stride) * Height;
  TChunkReader in(Stream);
  int64_t row = 0, column = 0;
  uint8_t count, code;
  while (row < Height) {
    if (!in.Next(count) || !in.Next(code)) return false;
    const int64_t pos = row * Stride + column;
    if (count > 0) {
      if (pos + count > size) return false;
      if constexpr (Bits == 8) {
        std::memset(&Buffer[size_t(pos)], code, count);
      } else {
        for (int32_t k = 0; k < count; ++k) Buffer[size_t(pos + k)] = k & 1 ? code & 15 : code >> 4;
      }
      column += count;
      continue;
    }
    switch (code) {
      case 0:
        column = 0, ++row;
        break;
      case 1:
        return true;
      case 2: {
        uint8_t dx, dy;
        if (!in.Next(dx) || !in.Next(dy)) return false;
        column += dx, row += dy;
        break;
      }
      default: {
        const int32_t bytes = Bits == 8 ? code : (code + 1) / 2;
        const int32_t padded = bytes + (bytes & 1);
        if (pos + (Bits == 8 ? padded : code) > size) return false;
        if constexpr (Bits == 8) {
          if (!in.Take(&Buffer[size_t(pos)], code)) return false;
        } else {
          for (int32_t k = 0; k < code; k += 2) {
            uint8_t b;
            if (!in.Next(b)) return false;
            Buffer[size_t(pos + k)] = b >> 4;
            if (k + 1 < code) Buffer[size_t(pos + k + 1)] = b & 15;
          }
        }
        uint8_t pad;
        if (padded > bytes && !in.Next(pad)) return false;
        column += code;
        break;
      }
    }
  }
  return true;
}

}  // namespace

bool ReadBmpFileHeader(core::TStream* Stream, TBmpFileHeader& Header) {
  uint8_t b[14];
  if (Stream->GetRemaining() < 14 || !ReadExactly(Stream, b, 14)) return false;
  Header.Type = Le16(b);
  Header.FileSize = Le32(b + 2);
  Header.Reserved1 = Le16(b + 6);
  Header.Reserved2 = Le16(b + 8);
  Header.PixelOffset = Le32(b + 10);
  return Header.Type == kBmpMagic;
}

bool ReadBmpInfoHeader(core::TStream* Stream, TBitmapInfoHeader& Header) {
  uint8_t b[40];
  if (Stream->GetRemaining() < 40 || !ReadExactly(Stream, b, 40)) return false;
  Header.Size = Le32(b);
  Header.Width = int32_t(Le32(b + 4));
  Header.Height = int32_t(Le32(b + 8));
  Header.Planes = Le16(b + 12);
  Header.BitCount = Le16(b + 14);
  Header.Compression = Le32(b + 16);
  Header.SizeImage = Le32(b + 20);
  Header.XPelsPerMeter = int32_t(Le32(b + 24));
  Header.YPelsPerMeter = int32_t(Le32(b + 28));
  Header.ClrUsed = Le32(b + 32);
  Header.ClrImportant = Le32(b + 36);
  // -2^31 has no positive row count.
  return Header.Size >= 40 && (Header.BitCount != 0 || Header.Compression == 4 || Header.Compression == 5) &&
         Header.Width > 0 && Header.Height != 0 && Header.Height != INT32_MIN && Header.Planes == 1 &&
         Header.Compression < 6;
}

core::TRef<TDirectBitmap> LoadBmpFromStream(core::TStream* Stream, bool FixEmptyAlpha, bool* Truncated) {
  bool truncated = false;
  core::TRef<TDirectBitmap> bitmap;
  // A stream failing inside a read is a file we cannot read: no picture.
  try {
    bitmap = LoadBmp(Stream, FixEmptyAlpha, truncated);
  } catch (const core::EStreamError&) {
    bitmap = nullptr;
  }
  if (Truncated) *Truncated = bitmap && truncated;
  return bitmap;
}

core::TRef<TDirectBitmap> LoadIconDib(core::TStream* Stream) {
  try {
    return LoadIcon(Stream);
  } catch (const core::EStreamError&) {
    return nullptr;
  }
}

bool AllAlphaZero(TDirectBitmap* Bitmap) {
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const uint8_t* row = Bitmap->Lines8(y);
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      if (row[4 * x + 3]) return false;
  }
  return true;
}

bool Read1BitRow(core::TStream* Stream, std::span<uint8_t> Indices, int32_t Width) {
  XYL_ASSERT(Width >= 0 && Indices.size() >= size_t(Width), "");
  std::vector<uint8_t> bytes(static_cast<size_t>((Width + 7) / 8));
  if (!ReadExactly(Stream, bytes.data(), int32_t(bytes.size()))) return false;
  for (int32_t x = 0; x < Width; ++x) Indices[size_t(x)] = (bytes[size_t(x >> 3)] >> (7 - (x & 7))) & 1;
  return true;
}

bool Read4BitRow(core::TStream* Stream, std::span<uint8_t> Indices, int32_t Width) {
  XYL_ASSERT(Width >= 0 && Indices.size() >= size_t(Width), "");
  std::vector<uint8_t> bytes(static_cast<size_t>((Width + 1) / 2));
  if (!ReadExactly(Stream, bytes.data(), int32_t(bytes.size()))) return false;
  for (int32_t x = 0; x < Width; ++x)
    Indices[size_t(x)] = x & 1 ? bytes[size_t(x >> 1)] & 15 : bytes[size_t(x >> 1)] >> 4;
  return true;
}

bool Read8BitRow(core::TStream* Stream, std::span<uint8_t> Indices, int32_t Width) {
  XYL_ASSERT(Width >= 0 && Indices.size() >= size_t(Width), "");
  return ReadExactly(Stream, Indices.data(), Width);
}

void MapPaletteRow24(std::span<const uint8_t> Indices, int32_t Start, const TRgbQuad* Palette, TFColor* Dest,
                     int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    const TRgbQuad& c = Palette[Indices[size_t(Start + i)]];
    Dest[i] = TFColor{c.Blue, c.Green, c.Red};
  }
}

void MapPaletteRow32(std::span<const uint8_t> Indices, int32_t Start, const TRgbQuad* Palette, uint32_t* Dest,
                     int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) std::memcpy(&Dest[i], &Palette[Indices[size_t(Start + i)]], 4);
}

bool DecodeRle8(core::TStream* Stream, std::span<uint8_t> Buffer, int32_t Stride, int32_t Height) {
  return DecodeBmpRle<8>(Stream, Buffer, Stride, Height);
}

bool DecodeRle4(core::TStream* Stream, std::span<uint8_t> Buffer, int32_t Stride, int32_t Height) {
  return DecodeBmpRle<4>(Stream, Buffer, Stride, Height);
}

}  // namespace raster
