// Readers of Windows device-independent bitmaps: whole BMP files
// (LoadBmpFromStream) and the bitmap of one icon image with its 1-bit
// transparency mask (LoadIconDib), with the row readers and run-length
// decoders they share.
//
// Every value of the data is little-endian and treated as hostile:
//   - width and height are checked in 64-bit arithmetic against the bitmap
//     rules (BitmapSizeAllowed) and against the data the stream really holds
//     (kBmpBytesPerDataByte, for run-length data kBmpRleBytesPerDataByte);
//   - a short read of a header, palette or mask table gives nil (nothing is
//     raised out of the loaders);
//   - missing 16-, 24- and 32-bit pixel rows stay 0 (black, alpha 0) and the
//     picture still loads: callers that must tell such a partial picture
//     apart pass Truncated.
// The loaders keep no state: any number of threads may run them at once,
// each on its own stream.
#pragma once

#include <cstdint>
#include <span>

#include "core/ref_object.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "platform/gdi/gdi.h"

namespace raster {

struct TBmpFileHeader {
  uint16_t Type = 0;  // 0x4D42, "BM"
  uint32_t FileSize = 0;
  uint16_t Reserved1 = 0, Reserved2 = 0;
  uint32_t PixelOffset = 0;  // from the header's start
};

constexpr uint16_t kBmpMagic = 0x4D42;
// A decoded picture of plain rows may take at most this many bytes of memory
// per byte of pixel data in the stream (a 1-bit row expands 24 times into
// 24-bit pixels), or kBmpMinBudget bytes whatever the data, so small pictures
// always load. A picture's bytes count kBmpRowCost more for each row (every
// row is an allocation of its own), so a tall narrow picture is weighed by
// what it costs.
constexpr int64_t kBmpBytesPerDataByte = 1024;
constexpr int64_t kBmpMinBudget = int64_t(1) << 20;
constexpr int64_t kBmpRowCost = 32;
// Run-length data may rightly be thousands of times smaller than its picture
// (an end-of-line code per blank row, an early end code), so run-length
// pictures get a budget of their own: kBmpRleBytesPerDataByte bytes per byte
// of data (an encoder's runs give at most about 400), or kBmpRleMinBudget
// whatever the data (a 22-megapixel blank page ended early still loads). A
// few hundred bytes claiming a picture of hundreds of megabytes are refused.
constexpr int64_t kBmpRleBytesPerDataByte = 4096;
constexpr int64_t kBmpRleMinBudget = int64_t(64) << 20;

// The bytes a picture of Width x Height pixels of BytesPerPixel each is
// weighed at against the budgets above (rows and their cost).
constexpr int64_t BmpPictureCost(int64_t Width, int64_t Height, int64_t BytesPerPixel) {
  return Height * (Width * BytesPerPixel + kBmpRowCost);
}

// Reads the 14-byte file header at the stream's position. False when fewer
// than 14 bytes remain or the type is not "BM".
bool ReadBmpFileHeader(core::TStream* Stream, TBmpFileHeader& Header);
// Reads the first 40 bytes of an information header at the stream's
// position. False when fewer than 40 bytes remain or the header is not
// valid: header size below 40, bit count 0 (unless compression 4 or 5),
// width <= 0, height 0 or -2^31, planes other than 1, compression above 5.
bool ReadBmpInfoHeader(core::TStream* Stream, platform::TBitmapInfoHeader& Header);

// A BMP file from the stream's position (the file header's start): 1-, 4-
// and 8-bit palette rows (run-length coded 8- and 4-bit too) give "R8G8B8",
// 16-bit "X1R5G5B5" or, with bit fields of green mask 0x7E0, "R5G6B5"
// (pixels as stored), 24-bit "R8G8B8", 32-bit "A8R8G8B8" (rows taken as
// blue, green, red, alpha, or red, green, blue, alpha where the bit fields
// say red is the first byte and blue the third). With FixEmptyAlpha
// a 32-bit picture whose alpha bytes are all 0 becomes opaque. Nil for
// anything refused. Truncated, when given, tells whether pixel rows were
// missing from the stream.
core::TRef<TDirectBitmap> LoadBmpFromStream(core::TStream* Stream, bool FixEmptyAlpha,
                                            bool* Truncated = nullptr);
// The bitmap of an icon image from the stream's position (an information
// header whose height counts colour and mask rows together), in "A8R8G8B8":
// the 1-bit mask gives the alpha unless the picture is 32-bit with some
// non-zero alpha of its own. Nil for anything refused.
core::TRef<TDirectBitmap> LoadIconDib(core::TStream* Stream);

// True when the fourth byte of every pixel of a 4-byte bitmap is 0.
bool AllAlphaZero(TDirectBitmap* Bitmap);

// Each fills Indices[0 .. Width-1] with one palette index per pixel from one
// row of the stream; False when the stream gives fewer bytes than the row
// needs. Indices holds at least Width bytes (asserted).
bool Read1BitRow(core::TStream* Stream, std::span<uint8_t> Indices, int32_t Width);  // (W + 7) div 8 bytes
bool Read4BitRow(core::TStream* Stream, std::span<uint8_t> Indices, int32_t Width);  // (W + 1) div 2 bytes
bool Read8BitRow(core::TStream* Stream, std::span<uint8_t> Indices, int32_t Width);  // W bytes

// Dest[i] := the palette entry of Indices[Start + i] for Count pixels, as
// blue, green, red (24-bit) or as the whole 4-byte entry (32-bit). The
// palette has 256 entries, so every index is inside it.
void MapPaletteRow24(std::span<const uint8_t> Indices, int32_t Start, const platform::TRgbQuad* Palette,
                     TFColor* Dest, int32_t Count);
void MapPaletteRow32(std::span<const uint8_t> Indices, int32_t Start, const platform::TRgbQuad* Palette,
                     uint32_t* Dest, int32_t Count);

// Decode BMP run-length data from the stream into Buffer, one palette index
// per byte, row r (in file order) at r * Stride; Buffer holds Stride * Height
// bytes (asserted). False when a run or literal would end outside the buffer
// or the data ends before its end code; True at the end code or once the
// rows reach Height. Pixels the data skips keep what Buffer held.
bool DecodeRle8(core::TStream* Stream, std::span<uint8_t> Buffer, int32_t Stride, int32_t Height);
bool DecodeRle4(core::TStream* Stream, std::span<uint8_t> Buffer, int32_t Stride, int32_t Height);

}  // namespace raster
