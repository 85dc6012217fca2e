#include "graphics/raster/bitmap_resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/exceptions.h"

namespace raster {

namespace {

struct TResizeEntry {
  int32_t Index0, Index1;
  int32_t Weight;  // share of Index1 in 1/65536, 0 to 65535
};

// The entries of the visible destination offsets First .. Last of an axis.
struct TResizeAxis {
  int64_t First = 0, Last = -1;       // offsets into the destination rectangle
  std::vector<TResizeEntry> Entries;  // Entries[j - First]
};

// The nearest integer, ties to even, of Num / Den (Den > 0).
int64_t RoundHalfEven(int64_t Num, int64_t Den) {
  int64_t q = Num / Den, r = Num % Den;
  if (r < 0) r += Den, --q;  // floor
  if (2 * r > Den || (2 * r == Den && (q & 1))) ++q;
  return q;
}

// Destination extent DLen at DPos over a destination of DSize; source span
// SPos .. SEnd (exclusive) cut to a source of SSize. False when no source
// pixel is usable. The position t = j * (source span - 1) / (DLen - 1) is
// kept as an exact fraction (whole part and remainder): in floating point,
// j / n * n can fall just below j, which turned equal sizes into a blend of
// neighbours. 64 and 128-bit sums: rectangles at the int32 extremes must not
// wrap.
bool BuildAxis(TResizeAxis& Axis, int32_t DPos, int64_t DLen, int32_t DSize, int32_t SPos, int32_t SEnd,
               int32_t SSize) {
  const int64_t n = DLen - 1;
  const int64_t lastSource = int64_t(std::min(SEnd, SSize)) - 1;
  if (lastSource < 0) return false;
  const int32_t m = int32_t(lastSource);
  const int64_t first = std::max<int64_t>(0, -int64_t(DPos));
  const int64_t last = std::min<int64_t>(n, int64_t(DSize) - DPos - 1);
  Axis.Entries.clear();
  if (first > last) {
    Axis.First = 0, Axis.Last = -1;
    return true;
  }
  Axis.First = first;
  Axis.Last = last;
  const int64_t span = int64_t(SEnd) - SPos - 1;
  Axis.Entries.reserve(size_t(last - first + 1));
  for (int64_t j = first; j <= last; ++j) {
    int64_t whole = 0, rem = 0;
    if (n >= 1) {
      const __int128 t = __int128(j) * span;
      whole = int64_t(t / n);  // toward zero, as truncating t does
      rem = int64_t(t - __int128(whole) * n);
    }
    const int32_t i0 = int32_t(std::clamp<int64_t>(whole + SPos, 0, m));
    // Weight = nearest(frac(t) * 65536 - 0.5) = nearest((2 * 65536 * rem - n) / 2n);
    // a negative fraction (a reversed source span) clamps to 0 below.
    const int64_t weight = rem <= 0 ? 0 : RoundHalfEven(2 * 65536 * rem - n, 2 * n);
    Axis.Entries.push_back({i0, std::min(i0 + 1, m), int32_t(std::clamp<int64_t>(weight, 0, 65535))});
  }
  return true;
}

// C0 + ((C1 - C0) * W) / 65536 with the quotient rounded toward zero.
inline int32_t Lerp16(int32_t C0, int32_t C1, int32_t W) {
  const int32_t p = (C1 - C0) * W;
  return C0 + ((p + ((p >> 31) & 0xFFFF)) >> 16);
}

// Walks the visible destination pixels; Put(destination pixel, B, G, R, A).
template <class TPut>
void Resize(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& D, const core::TRect& S, TPut Put) {
  TResizeAxis cols, rows;
  if (!BuildAxis(cols, D.Left, int64_t(D.Right) - D.Left, Dest->Width(), S.Left, S.Right, Source->Width()) ||
      !BuildAxis(rows, D.Top, int64_t(D.Bottom) - D.Top, Dest->Height(), S.Top, S.Bottom, Source->Height()))
    return;
  const int32_t bpp = Dest->BytesPerPixel();
  for (int64_t i = rows.First; i <= rows.Last; ++i) {
    const TResizeEntry& r = rows.Entries[size_t(i - rows.First)];
    const uint8_t* up = Source->ScanLines8(r.Index0);
    const uint8_t* down = Source->ScanLines8(r.Index1);
    uint8_t* out = Dest->ScanLines8(int32_t(int64_t(D.Top) + i)) + (int64_t(D.Left) + cols.First) * bpp;
    for (const TResizeEntry& c : cols.Entries) {
      const uint8_t *a = up + 4 * c.Index0, *b = up + 4 * c.Index1;
      const uint8_t *e = down + 4 * c.Index0, *f = down + 4 * c.Index1;
      uint8_t px[4];
      for (int k = 0; k < 4; ++k)
        px[k] = uint8_t(Lerp16(Lerp16(a[k], b[k], c.Weight), Lerp16(e[k], f[k], c.Weight), r.Weight));
      Put(out, px);
      out += bpp;
    }
  }
}

}  // namespace

void ResizeBitmap32(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& DestRect,
                    const core::TRect& SourceRect, TColor32 Background) {
  XYL_ASSERT(Dest && Source && Dest->PixelFormat() == pfA8R8G8B8 && Source->PixelFormat() == pfA8R8G8B8, "");
  Resize(Dest, Source, DestRect, SourceRect, [Background](uint8_t* D, const uint8_t* P) {
    if (P[3] == 0) {
      std::memcpy(D, &Background, 4);
    } else {
      std::memcpy(D, P, 4);
    }
  });
}

void ResizeBitmap32To24(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& DestRect,
                        const core::TRect& SourceRect) {
  XYL_ASSERT(Dest && Source && Dest->PixelFormat() == pfR8G8B8 && Source->PixelFormat() == pfA8R8G8B8, "");
  Resize(Dest, Source, DestRect, SourceRect, [](uint8_t* D, const uint8_t* P) {
    const int32_t a = P[3];
    for (int k = 0; k < 3; ++k) D[k] = a == 255 ? P[k] : uint8_t(D[k] + a * (int32_t(P[k]) - D[k]) / 256);
  });
}

}  // namespace raster
