/*
 * Resizes pixel rows in two linear passes: a destination row first blends two source rows into a
 * buffer, then a row procedure stretches the result to the destination width through a precomputed
 * column map. The bitmap entry point turns both bitmaps into row views and picks a routine by
 * depth; that routine hands its lerp, copy and fill procedures to one shared driver, which chooses
 * among them by size. Map and buffer sit in the parameter object and are rebuilt or grown only
 * when sizes require it. Views hold bare row pointers, so the pixels must outlive them.
 */
#include "graphics/raster/bilinear_utils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/exceptions.h"

namespace raster {

// Receives weights from 0 to 256 and, at the last source row, the same row as both Next and
// Current; a replacement has to handle both.
TBlendRowsProc BlendRowsProc = &BlendRows;

int32_t BitsToBytes(int32_t BitsPerPixel) { return (BitsPerPixel - 1) / 8 + 1; }

namespace {

constexpr int32_t kMaxMapSourceWidth = 65536;

// The fraction of V in 1/256, rounded to nearest with ties to even (the
// default rounding mode).
int32_t FractionWeight(double V) { return int32_t(std::nearbyint((V - std::trunc(V)) * 256.0)); }

// Reads the mapped pixel and its right neighbour, so Index + 1 must lie within the row even where
// the weight is 0. Example: 100 beside 50 at weight 64 gives -3200 >> 8 = -13, hence 87.
template <int Bytes>
void LerpRow(uint8_t* Dest, const uint8_t* Source, const TMap* Map, int32_t, int32_t DestWidth) {
  for (int32_t i = 0; i < DestWidth; ++i, Dest += Bytes) {
    const uint8_t* p = Source + size_t(Map[i].Index) * Bytes;
    const int32_t w = Map[i].Weight;
    // The shift of a negative product floors, as the mapping requires.
    for (int c = 0; c < Bytes; ++c) Dest[c] = uint8_t(p[c] + (((int32_t(p[c + Bytes]) - p[c]) * w) >> 8));
  }
}

template <int Bytes>
void CopyRow(uint8_t* Dest, const uint8_t* Source, const TMap*, int32_t, int32_t DestWidth) {
  std::memcpy(Dest, Source, size_t(DestWidth) * Bytes);
}

template <int Bytes>
void RepeatPixel(uint8_t* Dest, const uint8_t* Source, const TMap*, int32_t, int32_t DestWidth) {
  for (int32_t i = 0; i < DestWidth; ++i, Dest += Bytes) std::memcpy(Dest, Source, Bytes);
}

// Filled by position in the depth routines, so the field order matters.
struct TRowProcs {
  TRowProc Lerp, Copy, Fill;
};

void Resample(const TBitmapParams& Dest, const TBitmapParams& Source, const TRowProcs& Procs) {
  if (Dest.Width < 1 || Dest.Height < 1 || Source.Width < 1 || Source.Height < 1) return;
  if (Source.Width > kMaxMapSourceWidth) return;
  TBilinearParams params;
  if (Source.Height == 1) {
    // Every destination row is the same interpolated row. A one-pixel source
    // has no right neighbour to interpolate with, so it is repeated instead.
    TBitmapParams line;
    std::vector<uint8_t> buffer;
    // Stretching into a one-row view first means the interpolation runs once and the destination
    // rows are then plain copies.
    AllocBitmapParams(line, Dest.Width, 1, Source.BitsPerPixel, buffer);
    params.RowProc = Source.Width == 1 ? Procs.Fill : Procs.Lerp;
    ResampleRows(params, line, Source);
    params.RowProc = Procs.Copy;
    ResampleRows(params, Dest, line);
    return;
  }
  // Equal widths are tested first, so one pixel to one pixel copies. Lerp is left with sources at
  // least two pixels wide, which its read of the right neighbour needs.
  params.RowProc = Source.Width == Dest.Width ? Procs.Copy : Source.Width == 1 ? Procs.Fill : Procs.Lerp;
  ResampleRows(params, Dest, Source);
}

}  // namespace

// These wrappers fix the pixel size and give each row procedure an external name. MapHigh is
// accepted to match TRowProc but ignored by all of them.
void LerpRow8(uint8_t* D, const uint8_t* S, const TMap* M, int32_t H, int32_t W) {
  LerpRow<1>(D, S, M, H, W);
}
void LerpRow24(uint8_t* D, const uint8_t* S, const TMap* M, int32_t H, int32_t W) {
  LerpRow<3>(D, S, M, H, W);
}
void LerpRow32(uint8_t* D, const uint8_t* S, const TMap* M, int32_t H, int32_t W) {
  LerpRow<4>(D, S, M, H, W);
}
void CopyRow8(uint8_t* D, const uint8_t* S, const TMap* M, int32_t H, int32_t W) {
  CopyRow<1>(D, S, M, H, W);
}
void CopyRow24(uint8_t* D, const uint8_t* S, const TMap* M, int32_t H, int32_t W) {
  CopyRow<3>(D, S, M, H, W);
}
void CopyRow32(uint8_t* D, const uint8_t* S, const TMap* M, int32_t H, int32_t W) {
  CopyRow<4>(D, S, M, H, W);
}
void FillRow8(uint8_t* D, const uint8_t* S, const TMap* M, int32_t H, int32_t W) {
  RepeatPixel<1>(D, S, M, H, W);
}
void FillRow24(uint8_t* D, const uint8_t* S, const TMap* M, int32_t H, int32_t W) {
  RepeatPixel<3>(D, S, M, H, W);
}
void FillRow32(uint8_t* D, const uint8_t* S, const TMap* M, int32_t H, int32_t W) {
  RepeatPixel<4>(D, S, M, H, W);
}

// Example: 3 source to 5 destination columns gives step 0.5, so column 1 gets index 0, weight 128
// and column 2 gets index 1, weight 0. The last gets index 1, weight 256, which reaches source
// column 2 while keeping Index + 1 inside the row. A one-column source maps everything to index 0,
// weight 0.
void BuildColumnMap(TMap* Map, int32_t DestWidth, int32_t SourceWidth) {
  const double s = DestWidth < 2 ? 0.0 : double(SourceWidth - 1) / double(DestWidth - 1);
  for (int32_t i = 0; i < DestWidth; ++i) {
    const double x = i * s;
    Map[i].Index = uint16_t(int32_t(x));
    Map[i].Weight = uint16_t(FractionWeight(x));
  }
  // The last column samples the last source column exactly, whatever the
  // rounding of the step left.
  if (SourceWidth > 1 && DestWidth > 0) Map[DestWidth - 1] = TMap{uint16_t(SourceWidth - 2), 256};
}

void BlendRows(uint8_t* Output, const uint8_t* Next, const uint8_t* Current, int32_t Count, int32_t Weight) {
  // Blends two channels held in bits 0-7 and 16-23; the gaps take the upper channel's fraction,
  // which the mask then drops. The packed product can exceed 32 bits, hence int64_t. Example: 100
  // and 10 towards 200 and 20 at weight 128 give 150 and 15.
  auto lane = [Weight](uint32_t N, uint32_t C) {
    int64_t d = (int64_t(N) - int64_t(C)) * Weight;
    d = (d < 0 ? d + 255 : d) >> 8;
    return uint32_t(d + C) & 0x00FF00FFu;
  };
  int32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    uint32_t n, c;
    std::memcpy(&n, Next + i, 4);
    std::memcpy(&c, Current + i, 4);
    const uint32_t out =
        lane(n & 0x00FF00FFu, c & 0x00FF00FFu) | lane((n >> 8) & 0x00FF00FFu, (c >> 8) & 0x00FF00FFu) << 8;
    std::memcpy(Output + i, &out, 4);
  }
  for (; i < Count; ++i) Output[i] = uint8_t(Current[i] + (int32_t(Next[i]) - Current[i]) * Weight / 256);
}

// Params.RowProc must be set beforehand. Changing it between calls does not disturb the cached
// map, which depends on the two widths alone.
void ResampleRows(TBilinearParams& Params, const TBitmapParams& Dest, const TBitmapParams& Source) {
  if (Dest.Width < 1 || Dest.Height < 1 || Source.Width < 1 || Source.Height < 1) return;
  if (Source.Width > kMaxMapSourceWidth) return;
  const int32_t rowBytes = BitsToBytes(Source.BitsPerPixel) * Source.Width;
  // The lerp procedures read one pixel past the mapped one.
  const size_t bufferBytes = size_t(Source.Width == 1 ? 2 * rowBytes : rowBytes);
  if (Params.Buffer.size() < bufferBytes) Params.Buffer.resize(bufferBytes);
  if (Params.Map.empty() || Params.MapDestWidth != Dest.Width || Params.MapSourceWidth != Source.Width) {
    if (Params.Map.size() < size_t(Dest.Width)) Params.Map.resize(size_t(Dest.Width));
    BuildColumnMap(Params.Map.data(), Dest.Width, Source.Width);
    Params.MapDestWidth = Dest.Width;
    Params.MapSourceWidth = Source.Width;
  }
  const TMap* map = Params.Map.data();
  const int32_t high = Dest.Width - 1;
  uint8_t* buffer = Params.Buffer.data();
  const double t = Dest.Height < 2 ? 0.0 : double(Source.Height - 1) / double(Dest.Height - 1);
  for (int32_t y = 0; y < Dest.Height; ++y) {
    uint8_t* out = Dest.ScanLines[size_t(y)];
    // A one-row source was already blended into the buffer at y = 0, so later rows reuse it.
    if (y > 0 && Source.Height <= 1) {
      Params.RowProc(out, buffer, map, high, Dest.Width);
      continue;
    }
    const double v = y * t;
    const int32_t r = int32_t(v);
    // Rounding can yield 256: a last row computed as 2.9999999 gives r = 2 and weight 256, which
    // is exactly row 3.
    const int32_t w = FractionWeight(v);
    // At weight 0 the source row is used directly, without a blend. One-pixel-wide sources are
    // excluded because a lerp would read past their row; the buffer has room for that second
    // pixel, and its weight of 0 cancels whatever it holds.
    if (w <= 0 && Source.Height != 1 && Source.Width != 1) {
      Params.RowProc(out, Source.ScanLines[size_t(r)], map, high, Dest.Width);
      continue;
    }
    const int32_t r2 = r < Source.Height - 1 ? r + 1 : r;
    BlendRowsProc(buffer, Source.ScanLines[size_t(r2)], Source.ScanLines[size_t(r)], rowBytes, w);
    Params.RowProc(out, buffer, map, high, Dest.Width);
  }
}

void ResampleBitmap8(const TBitmapParams& Dest, const TBitmapParams& Source) {
  XYL_ASSERT(Dest.BitsPerPixel >= 1 && Dest.BitsPerPixel <= 8 && Source.BitsPerPixel >= 1 &&
                 Source.BitsPerPixel <= 8,
             "");
  Resample(Dest, Source, {&LerpRow8, &CopyRow8, &FillRow8});
}

void ResampleBitmap24(const TBitmapParams& Dest, const TBitmapParams& Source) {
  XYL_ASSERT(Dest.BitsPerPixel >= 17 && Dest.BitsPerPixel <= 24 && Source.BitsPerPixel >= 17 &&
                 Source.BitsPerPixel <= 24,
             "");
  Resample(Dest, Source, {&LerpRow24, &CopyRow24, &FillRow24});
}

void ResampleBitmap32(const TBitmapParams& Dest, const TBitmapParams& Source) {
  XYL_ASSERT(Dest.BitsPerPixel >= 25 && Dest.BitsPerPixel <= 32 && Source.BitsPerPixel >= 25 &&
                 Source.BitsPerPixel <= 32,
             "");
  Resample(Dest, Source, {&LerpRow32, &CopyRow32, &FillRow32});
}

// One shared format means one depth, so switching on the source's is enough. True says that a
// routine ran; it may still have left the destination untouched, as with empty views.
bool ResampleBitmap(TBitmap* Dest, TBitmap* Source) {
  if (!Dest || !Source || Dest->PixelFormat() != Source->PixelFormat()) return false;
  TBitmapParams d, s;
  if (!GetBitmapParams(d, Dest) || !GetBitmapParams(s, Source)) return false;
  switch (s.BitsPerPixel) {
    case 8:
      ResampleBitmap8(d, s);
      return true;
    case 24:
      ResampleBitmap24(d, s);
      return true;
    case 32:
      ResampleBitmap32(d, s);
      return true;
    default:
      return false;
  }
}

// The row pointers point into Buffer, so resizing or destroying it invalidates the view.
void AllocBitmapParams(TBitmapParams& Params, int32_t Width, int32_t Height, int32_t BitsPerPixel,
                       std::vector<uint8_t>& Buffer) {
  Params.Width = std::max(Width, 0);
  Params.Height = std::max(Height, 0);
  Params.BitsPerPixel = BitsPerPixel <= 0 ? 1 : BitsPerPixel;
  const size_t stride = size_t(Params.Width) * size_t(BitsToBytes(Params.BitsPerPixel));
  Buffer.assign(stride * size_t(Params.Height), 0);
  Params.ScanLines.resize(size_t(Params.Height));
  for (int32_t y = 0; y < Params.Height; ++y)
    Params.ScanLines[size_t(y)] = Buffer.data() + stride * size_t(y);
}

// A null Bitmap fails both casts and returns false, leaving Params unchanged.
bool GetBitmapParams(TBitmapParams& Params, TBitmap* Bitmap) {
  if (auto* sys = dynamic_cast<TSysBitmap*>(Bitmap)) {
    Params.Width = sys->Width();
    Params.Height = sys->Height();
    Params.BitsPerPixel = sys->PixelFormat()->BitsPerPixel();
    Params.ScanLines = sys->ScanLines();
    return true;
  }
  if (auto* direct = dynamic_cast<TDirectBitmap*>(Bitmap)) {
    GetDirectBitmapParams(Params, direct);
    return true;
  }
  return false;
}

namespace {

// Rect cut to (0, 0, Width, Height); an empty cut is (0, 0, 0, 0).
core::TRect CutRectOrEmpty(const core::TRect& R, int32_t Width, int32_t Height) {
  // Example: (-10, 5, 30, 80) on a 100 x 50 bitmap becomes (0, 5, 30, 50). A rectangle starting at
  // 120 would end up with Right 100 below Left 120, and the next test keeps that negative width
  // from reaching the views.
  core::TRect c{std::max(R.Left, 0), std::max(R.Top, 0), std::min(R.Right, Width),
                std::min(R.Bottom, Height)};
  if (c.Right <= c.Left || c.Bottom <= c.Top) return {};
  return c;
}

// RowOf hides the differing row accessors of the bitmap classes; it takes a row number of the
// whole bitmap and is not called for an empty cut.
template <class TRowOf>
void RectView(TBitmapParams& Params, TBitmap* Bitmap, const core::TRect& Rect, TRowOf RowOf) {
  const core::TRect c = CutRectOrEmpty(Rect, Bitmap->Width(), Bitmap->Height());
  Params.Width = c.Right - c.Left;
  Params.Height = c.Bottom - c.Top;
  Params.BitsPerPixel = Bitmap->PixelFormat()->BitsPerPixel();
  // Byte offset of the left edge: column 10 at 24 bits is 30 bytes into each row.
  const size_t left = size_t(c.Left) * size_t(BitsToBytes(Params.BitsPerPixel));
  Params.ScanLines.resize(size_t(Params.Height));
  for (int32_t i = 0; i < Params.Height; ++i) Params.ScanLines[size_t(i)] = RowOf(c.Top + i) + left;
}

}  // namespace

void GetSysBitmapParamsRect(TBitmapParams& Params, TSysBitmap* Bitmap, const core::TRect& Rect) {
  RectView(Params, Bitmap, Rect, [Bitmap](int32_t Y) { return Bitmap->ScanLines8(Y); });
}

void GetDirectBitmapParams(TBitmapParams& Params, TDirectBitmap* Bitmap) {
  GetDirectBitmapParamsRect(Params, Bitmap, {0, 0, Bitmap->Width(), Bitmap->Height()});
}

void GetDirectBitmapParamsRect(TBitmapParams& Params, TDirectBitmap* Bitmap, const core::TRect& Rect) {
  RectView(Params, Bitmap, Rect, [Bitmap](int32_t Y) { return Bitmap->Lines8(Y); });
}

}  // namespace raster
