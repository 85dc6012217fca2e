// The device-context layer the raster code draws through: DIB sections in plain
// memory, memory device contexts that select them, and the blits the system
// uses (BitBlt, StretchDIBits, AlphaBlend, TransparentBlt), all done by our own
// blitters. Presenting a device context on a window belongs to the window layer.
//
// Handles are pointers to objects of this layer; nil is "no handle". Every
// call checks its handles and rectangles: a nil or unusable handle, a
// rectangle that leaves nothing after clipping or a format the blitter does
// not read is a false (or 0) result, never a write outside a bitmap.
//
// Pixel layouts are the DIB ones: rows padded to 4 bytes, bottom-up when the
// header's height is positive, blue first; 16-bit pixels 5-5-5 unless bit-field
// masks say otherwise; 1-, 4- and 8-bit pixels index the colour table.
// Destinations must be 16, 24 or 32 bits per pixel.
//
// Threads: a device context and its bitmap belong to one thread at a time.
#pragma once

#include <cstdint>

namespace platform {

// BITMAPINFOHEADER: 40 bytes, little-endian, as stored in BMP files.
struct TBitmapInfoHeader {
  uint32_t Size = 40;
  int32_t Width = 0;
  int32_t Height = 0;  // positive: bottom-up rows; negative: top-down
  uint16_t Planes = 1;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t SizeImage = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
  uint32_t ClrUsed = 0;
  uint32_t ClrImportant = 0;
};
static_assert(sizeof(TBitmapInfoHeader) == 40);

struct TRgbQuad {
  uint8_t Blue, Green, Red, Reserved;
};

// The header and a full colour table; with bit fields the first three entries
// hold the red, green and blue masks.
struct TBitmapInfo {
  TBitmapInfoHeader Header;
  TRgbQuad Colors[256];
};

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;

constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kDibRgbColors = 0;
// AlphaBlend's per-pixel flag: the source's alpha byte takes part.
constexpr uint8_t kAcSrcAlpha = 1;

struct TBlendFunction {
  uint8_t BlendOp = 0;  // 0: over
  uint8_t BlendFlags = 0;
  uint8_t SourceConstantAlpha = 255;
  uint8_t AlphaFormat = 0;  // 0 or kAcSrcAlpha (premultiplied source)
};

class TGdiBitmap;
class TDeviceContext;
using THBitmap = TGdiBitmap*;
using THdc = TDeviceContext*;

// Bytes per row of a DIB of that width and bit count (rows padded to 4 bytes);
// 0 for an unknown bit count or a row beyond 2^31 - 1 bytes.
int32_t DibStride(int32_t Width, int32_t BitCount);

// A DIB section: zeroed pixel memory laid out as Info describes (Info must be
// a whole TBitmapInfo when the bit count is 8 or less or the compression is
// bit fields). *Bits receives the memory. Nil (and *Bits nil) for a size of
// 0, more than 1 GiB, an unknown bit count, a compressed layout or a failed
// allocation.
THBitmap CreateDIBSection(const TBitmapInfo* Info, void** Bits);
// Frees a bitmap that no device context selects; False otherwise.
bool DeleteObject(THBitmap Bitmap);

// A memory device context (the argument is ignored: every context is
// compatible with every other), with no bitmap selected.
THdc CreateCompatibleDC(THdc Dc);
// Selects Bitmap (nil deselects); answers the previously selected one. A
// bitmap selected elsewhere is refused (nil answer, nothing changes).
THBitmap SelectObject(THdc Dc, THBitmap Bitmap);
// Frees the context; its bitmap stays and may be deleted afterwards.
bool DeleteDC(THdc Dc);
THBitmap SelectedBitmap(THdc Dc);

// The screen's bits per pixel: the layer presents 32-bit pixels.
int32_t ScreenBitsPerPixel();

// Copies a W x H block (SRCCOPY only) from Source at (SX, SY) to Dest at
// (X, Y), converting pixel layouts; the block is clipped to both bitmaps.
bool BitBlt(THdc Dest, int32_t X, int32_t Y, int32_t W, int32_t H, THdc Source, int32_t SX, int32_t SY,
            uint32_t Rop);
// Draws the (SX, SY, SW, SH) block of the DIB Bits / Info (top-left origin,
// whatever the row order) into (X, Y, W, H) of Dest, nearest pixel when the
// sizes differ (negative W or H mirror). Answers the rows drawn (0 on failure).
int32_t StretchDIBits(THdc Dest, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SX, int32_t SY,
                      int32_t SW, int32_t SH, const void* Bits, const TBitmapInfo* Info, uint32_t Usage,
                      uint32_t Rop);
// Composites (SX, SY, SW, SH) of Source over (X, Y, W, H) of Dest, nearest
// pixel when the sizes differ. With kAcSrcAlpha the source is 32-bit
// premultiplied: d = s * C / 255 + d * (255 - a * C / 255) / 255 with C the
// constant alpha; without it every channel mixes by C alone. Rectangles that
// do not lie inside their bitmaps are refused, as the system's call does.
bool AlphaBlend(THdc Dest, int32_t X, int32_t Y, int32_t W, int32_t H, THdc Source, int32_t SX, int32_t SY,
                int32_t SW, int32_t SH, TBlendFunction Blend);
// Copies (SX, SY, SW, SH) of Source into (X, Y, W, H) of Dest, nearest pixel,
// leaving out source pixels whose colour (R | G << 8 | B << 16) is Transparent.
// Rectangles must lie inside their bitmaps.
bool TransparentBlt(THdc Dest, int32_t X, int32_t Y, int32_t W, int32_t H, THdc Source, int32_t SX,
                    int32_t SY, int32_t SW, int32_t SH, uint32_t Transparent);

// Pixel access in colour-reference form (R | G << 8 | B << 16); GetPixel
// answers 0xFFFFFFFF (CLR_INVALID) outside the bitmap or without one.
uint32_t GetPixel(THdc Dc, int32_t X, int32_t Y);
bool SetPixel(THdc Dc, int32_t X, int32_t Y, uint32_t Color);

}  // namespace platform
