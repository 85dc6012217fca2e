// The row loops behind the converters, the premultiply modes of bitmap copies
// and the video encoder's turn of frames into YCbCr planes.
//
// Every routine works on Count pixels of 4-byte B, G, R, A (or any byte plan,
// for the shuffle; 3-byte Cr, Cb, Y for the YCbCr rows) and reads and writes
// only those pixels' bytes. Dest may equal Source (in place); other overlaps
// are not allowed.
//
// Vectorised: the shuffle of 3- or 4-byte pixels into 4-byte pixels, the drop
// of the fourth byte (AVX2 only), both premultiplies and un-premultiply, the
// BT.709 turn of YCbCr rows with half-width chroma, block means included
// (AVX2 only), the BT.601 matrix of BGRA rows (AVX2 only), each at the level core::SimdLevel() answers (AVX2, SSE2 or
// scalar), with identical results at every level. The other shuffles are
// branch-free word loops.
// Thread-safe: no state but the level, read once a call.
#pragma once

#include <cstdint>

namespace raster {

struct TConvertByte;

// The byte shuffle of a TByteConvertor plan.
void ShuffleBytesRow(const TConvertByte& Plan, uint8_t* Dest, const uint8_t* Source, int32_t Count);

// Count 4-byte pixels into 3-byte ones: each pixel's first three bytes, the
// fourth dropped (alpha out of a 32-bit row). Dest may be Source.
void DropFourthBytesRow(uint8_t* Dest, const uint8_t* Source, int32_t Count);

// Colour bytes c of pixels with alpha a below 255 become (c * a) shr 8; alpha
// 0 gives all four bytes 0; alpha 255 pixels are copied unchanged.
void PremultiplyPixelsFast(uint8_t* Dest, const uint8_t* Source, int32_t Count);
// The same with c * a div 255 (exact).
void PremultiplyPixelsExact(uint8_t* Dest, const uint8_t* Source, int32_t Count);
// Colour bytes c of pixels with alpha a in 1..254 become
// min(255, ((65280 div a) * c) shr 8); alpha 0 and 255 pixels are copied.
void UnpremultiplyPixels(uint8_t* Dest, const uint8_t* Source, int32_t Count);

// Count 4-byte pixels B, G, R, A into 3-byte Cr, Cb, Y, alpha dropped: the
// studio-range BT.601 luma and colour differences of full-range RGB, what
// the export's GPU conversion wrote before this moved to the read-back:
//   Y  = 15.9375 + 0.8588 * (0.299 R + 0.587 G + 0.114 B)
//   Cb = 127.5 + 0.4955 * (B - luma),  Cr = 127.5 + 0.6266 * (R - luma)
// in 16.16 fixed point, rounded half up (every result lies in 15 .. 240, so
// nothing is clamped). Dest may be Source.
void BgraRowToYcbcr601(uint8_t* Dest, const uint8_t* Source, int32_t Count);

// How a row of YCbCr pixels is laid into planes.
struct TYcbcrPlaneRow {
  // Turn the BT.601 values into BT.709 ones (both limited range): Y' + the
  // 16.16 fixed-point sums of the 709 matrix times the inverse 601 one over
  // Cb - 128 and Cr - 128, rounded half up, clamped to 0 .. 255: for every
  // byte triple within one step (in fact 0.51) of the exact values, clamped.
  // Off: every byte is kept.
  bool Bt709 = false;
  // Pixels across per chroma sample: 1 or 2. A sample is the rounded mean of
  // its block: the run's pixels in the row and in the row below it (a run cut
  // short by the row's end counts its last pixel twice). The mean, not one
  // pixel of the block, is what a decoder's upsampling assumes: picking one
  // pixel shifts and aliases the colour of every fine detail.
  int32_t ChromaStep = 2;
  // Cb, Cr pairs into U (V is not used), else Cb into U and Cr into V.
  bool Interleaved = false;
};

// Count 3-byte pixels of Source (bytes Cr, Cb, Y) into the planes of one
// row: the luma of every pixel into Y[0 .. Count - 1] and, when Chroma, the
// (Count + ChromaStep - 1) / ChromaStep chroma samples into U and V (pairs
// into U when interleaved). Below is the next row of the chroma block (its
// first Count pixels are read), or nil when a block is one row high (4:2:2,
// 4:4:4, or the last row of a frame of odd height): Source then stands for
// both rows. Each sample is (sum of the block's four values + 2) div 4, then
// turned when Bt709. Nothing else is written. The planes must not overlap
// Source, Below or each other.
void YcbcrRowToPlanes(const TYcbcrPlaneRow& Layout, const uint8_t* Source, const uint8_t* Below, int32_t Count,
                      bool Chroma, uint8_t* Y, uint8_t* U, uint8_t* V);

}  // namespace raster
