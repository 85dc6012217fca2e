// Resizing one bitmap into another of any size by separable linear
// interpolation with 8-bit weights, for 8-, 24- and 32-bit pixels.
//
// The mapping is corner-aligned: destination column (row) 0 samples source
// column (row) 0 and the last samples the last. Every channel, alpha included,
// is interpolated on its own (no premultiplication). Work is done on views of
// pixel rows (TBitmapParams), which own no pixels.
//
// Failure: depths outside a routine's range are assertions; zero-sized views
// do nothing; a source wider than 65,536 pixels (beyond the column map's
// 16-bit indexes) is left alone and the destination untouched.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {

struct TBitmapParams {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  TScanLines ScanLines;  // one row start per row, top row first
};

// (BitsPerPixel - 1) div 8 + 1.
int32_t BitsToBytes(int32_t BitsPerPixel);

struct TMap {
  uint16_t Index;   // left source column of the interpolated pair
  uint16_t Weight;  // share of the right column in 1/256, 0 to 256
};

// Writes DestWidth pixels from the source row through the map.
using TRowProc = void (*)(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh,
                          int32_t DestWidth);

// The working state of one resampling call; reusable between calls.
struct TBilinearParams {
  TRowProc RowProc = nullptr;
  std::vector<uint8_t> Buffer;  // one vertically blended source row
  std::vector<TMap> Map;        // one entry per destination column
  int32_t MapSourceWidth = 0;
  int32_t MapDestWidth = 0;
};

// Whole source into whole destination: False (nothing changed) unless both
// have the same format object, both give a view and the depth is 8, 24 or 32.
bool ResampleBitmap(TBitmap* Dest, TBitmap* Source);
// Between two views of one depth; asserted BitsPerPixel in 1..8, 17..24 and
// 25..32 respectively.
void ResampleBitmap8(const TBitmapParams& Dest, const TBitmapParams& Source);
void ResampleBitmap24(const TBitmapParams& Dest, const TBitmapParams& Source);
void ResampleBitmap32(const TBitmapParams& Dest, const TBitmapParams& Source);
// The two passes with Params.RowProc as the horizontal one.
void ResampleRows(TBilinearParams& Params, const TBitmapParams& Dest, const TBitmapParams& Source);

// Map[0 .. DestWidth - 1] for a source of SourceWidth columns (Map holds at
// least DestWidth entries).
void BuildColumnMap(TMap* Map, int32_t DestWidth, int32_t SourceWidth);
// Output := Current + (Next - Current) * Weight / 256 over Count bytes, two
// channels per 32-bit word (quotients rounded toward zero).
void BlendRows(uint8_t* Output, const uint8_t* Next, const uint8_t* Current, int32_t Count, int32_t Weight);
using TBlendRowsProc = void (*)(uint8_t* Output, const uint8_t* Next, const uint8_t* Current, int32_t Count,
                                int32_t Weight);
// The vertical blend every resampling calls (BlendRows unless replaced).
extern TBlendRowsProc BlendRowsProc;

void LerpRow8(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh, int32_t DestWidth);
void LerpRow24(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh, int32_t DestWidth);
void LerpRow32(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh, int32_t DestWidth);
void CopyRow8(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh, int32_t DestWidth);
void CopyRow24(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh, int32_t DestWidth);
void CopyRow32(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh, int32_t DestWidth);
void FillRow8(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh, int32_t DestWidth);
void FillRow24(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh, int32_t DestWidth);
void FillRow32(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t MapHigh, int32_t DestWidth);

// A view over Buffer, made Width * Height * bytes-per-pixel zero bytes with
// rows back to back. Negative sizes become 0, BitsPerPixel <= 0 becomes 1.
void AllocBitmapParams(TBitmapParams& Params, int32_t Width, int32_t Height, int32_t BitsPerPixel,
                       std::vector<uint8_t>& Buffer);
// A view of the whole bitmap for a TSysBitmap or a TDirectBitmap; False for
// any other class.
bool GetBitmapParams(TBitmapParams& Params, TBitmap* Bitmap);
// Views of Rect cut to the bitmap; an empty cut is the view (0, 0, 0, 0).
void GetSysBitmapParamsRect(TBitmapParams& Params, TSysBitmap* Bitmap, const core::TRect& Rect);
void GetDirectBitmapParams(TBitmapParams& Params, TDirectBitmap* Bitmap);
void GetDirectBitmapParamsRect(TBitmapParams& Params, TDirectBitmap* Bitmap, const core::TRect& Rect);

}  // namespace raster
