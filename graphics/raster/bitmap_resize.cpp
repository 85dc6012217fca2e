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
  int32_t First = 0, Last = -1;
  std::vector<TResizeEntry> Entries;  // Entries[j - First]
};

// Destination extent DLen at DPos over a destination of DSize; source span
// SPos .. SEnd (exclusive) cut to a source of SSize. False when no source
// pixel is usable.
bool BuildAxis(TResizeAxis& Axis, int32_t DPos, int32_t DLen, int32_t DSize, int32_t SPos, int32_t SEnd,
               int32_t SSize) {
  const int32_t n = DLen - 1;
  const double a = n < 1 ? 0.0 : 1.0 / n;
  const int32_t m = std::min(SEnd, SSize) - 1;
  if (m < 0) return false;
  Axis.First = std::max(0, -DPos);
  Axis.Last = int32_t(std::min<int64_t>(n, int64_t(DSize) - DPos - 1));
  Axis.Entries.clear();
  const double span = double(int64_t(SEnd) - SPos - 1);
  for (int32_t j = Axis.First; j <= Axis.Last; ++j) {
    const double t = j * a * span;
    const double whole = std::trunc(t);
    const int32_t i0 = int32_t(std::clamp<double>(whole + SPos, 0, m));
    const int32_t weight = int32_t(std::nearbyint((t - whole) * 65536.0 - 0.5));
    Axis.Entries.push_back({i0, std::min(i0 + 1, m), std::clamp(weight, 0, 65535)});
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
  if (!BuildAxis(cols, D.Left, D.Right - D.Left, Dest->Width(), S.Left, S.Right, Source->Width()) ||
      !BuildAxis(rows, D.Top, D.Bottom - D.Top, Dest->Height(), S.Top, S.Bottom, Source->Height()))
    return;
  const int32_t bpp = Dest->BytesPerPixel();
  for (int32_t i = rows.First; i <= rows.Last; ++i) {
    const TResizeEntry& r = rows.Entries[size_t(i - rows.First)];
    const uint8_t* up = Source->ScanLines8(r.Index0);
    const uint8_t* down = Source->ScanLines8(r.Index1);
    uint8_t* out = Dest->ScanLines8(D.Top + i) + int64_t(D.Left + cols.First) * bpp;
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
