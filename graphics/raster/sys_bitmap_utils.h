// Pixel routines over TSysBitmap rows: the 2:1 mip filter, quarter-turn
// rotations, nearest scaling, tiling, blending, alpha from brightness and
// grey scale.
//
// "24-bit" and "32-bit" mean 3 and 4 bytes per pixel in B, G, R (A) order.
// Preconditions marked "asserted" fail an assertion without text. Long
// routines report progress through the bitmap's Progress and stop where they
// are when it answers False.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {

// 2:1 reduction with the 1 2 1 / 2 4 2 / 1 2 1 filter (sum div 16, every
// byte, edges clamped) into a destination of normally ((W + 1) div 2,
// (H + 1) div 2). Asserted 24-bit (32-bit) both. Answers the last progress
// answer. The 32-bit interior runs in SSE2.
bool HalveBitmap24(TSysBitmap* Source, TSysBitmap* Dest);
bool HalveBitmap32(TSysBitmap* Source, TSysBitmap* Dest);

// Nearest-neighbour resampling of the whole source onto the whole destination
// (32-bit both; 16.16 steps without half-pixel offset).
void ScaleNearest32(TSysBitmap* Source, TSysBitmap* Dest);
// Alpha of every pixel of Rect (cut to the bitmap) := Alpha. Asserted 32-bit.
void SetAlphaInRect(TSysBitmap* Bitmap, const core::TRect& Rect, uint8_t Alpha);
// Straight-alpha 32-bit Source over 24-bit Dest: d + ((s - d) * a) div 256.
void BlendOver24(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& DestRect, core::TPoint SourcePos);
// False for nil; True without alpha; else True when every alpha is 255.
bool IsOpaque(TSysBitmap* Bitmap);
// Alpha from brightness on an "A8R8G8B8" bitmap (asserted).
void LuminanceToAlpha(TSysBitmap* Bitmap);

// In place, half a turn.
void Rotate180Bitmap32(TSysBitmap* Bitmap);
void Rotate180Bitmap24(TSysBitmap* Bitmap);
// Quarter turns into Dest (asserted: same bytes per pixel, sides exchanged).
// Clockwise: Dest (x, y) = Source (y, H - 1 - x).
void RotateClockwise32(TSysBitmap* Source, TSysBitmap* Dest);
void RotateClockwise24(TSysBitmap* Source, TSysBitmap* Dest);
// Counter-clockwise: Dest (x, y) = Source (W - 1 - y, x).
void RotateCounterClockwise32(TSysBitmap* Source, TSysBitmap* Dest);
void RotateCounterClockwise24(TSysBitmap* Source, TSysBitmap* Dest);

// B, G, R := (B + G + R) div 3 (nothing for nil or not 4 bytes per pixel).
void GrayscaleBitmap32(TSysBitmap* Bitmap);
// The same, and alpha := alpha shr 2.
void GrayscaleFadeBitmap32(TSysBitmap* Bitmap);

// Tiles SourceRect of Source over Clip of Dest from Phase (both 32-bit).
void TileSysBitmap(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& Clip,
                   const core::TRect& SourceRect, core::TPoint Phase);
// DestRect cut by Clip, tiled with the phase of DestRect's corner.
void TileSysBitmapClipped(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& DestRect,
                          const core::TRect& SourceRect, const core::TRect& Clip);

// One entry of the compositing table, for destination alpha i, source alpha j.
struct TBlendEntry {
  uint32_t Alpha;         // 255 - ((255 - j) * (255 - i)) div 255
  uint32_t Weight;        // (i * (255 - j)) div 255
  float Reciprocal;       // 1 / Alpha
  uint32_t Reciprocal20;  // 2^20 / Alpha rounded (4113 for Alpha 255)
};
// Builds the process-wide table (65536 entries) once.
void InitBlendTable();
// The table entry for (i, j); InitBlendTable must have run.
const TBlendEntry& BlendTableEntry(uint8_t I, uint8_t J);
// Composites Count straight-alpha source pixels over the destination pixels,
// with the values of the table's entries computed per pixel (the table is not
// needed): vectorised at the level core::SimdLevel() answers, every level
// giving the same pixels.
void BlendRow32(uint32_t* Dest, const uint32_t* Source, int32_t Count);
// Composites W x H of Source at (SX, SY) onto Dest at (DX, DY), clipped; False
// when nothing is left.
bool BlendOver32(TSysBitmap* Dest, int32_t DX, int32_t DY, int32_t W, int32_t H, TSysBitmap* Source,
                 int32_t SX, int32_t SY);

}  // namespace raster
