#include "graphics/raster/sys_bitmap_utils.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "core/simd_level.h"

namespace raster {
namespace {

int32_t Clamp(int32_t V, int32_t Low, int32_t High) { return V < Low ? Low : (V > High ? High : V); }

// One destination pixel of the halving filter with neighbours clamped to the
// source's edges.
template <int D>
void HalveClamped(TSysBitmap* Source, TSysBitmap* Dest, int32_t X, int32_t Y) {
  static constexpr uint32_t kWeight[3] = {1, 2, 1};
  const int32_t maxX = Source->Width() - 1, maxY = Source->Height() - 1;
  uint32_t sum[D] = {};
  for (int32_t j = 0; j < 3; ++j) {
    const uint8_t* row = Source->ScanLines8(Clamp(2 * Y - 1 + j, 0, maxY));
    for (int32_t i = 0; i < 3; ++i) {
      const uint8_t* p = row + Clamp(2 * X - 1 + i, 0, maxX) * D;
      for (int c = 0; c < D; ++c) sum[c] += p[c] * kWeight[i] * kWeight[j];
    }
  }
  uint8_t* out = Dest->ScanLines8(Y) + X * D;
  for (int c = 0; c < D; ++c) out[c] = uint8_t(sum[c] >> 4);
}

// Interior pixels X0 .. X1 - 1 of destination row Y, neighbours read directly.
template <int D>
void HalveRowDirect(const uint8_t* R0, const uint8_t* R1, const uint8_t* R2, uint8_t* Out, int32_t X0,
                    int32_t X1) {
  for (int32_t x = X0; x < X1; ++x) {
    const int32_t s = (2 * x - 1) * D;
    for (int c = 0; c < D; ++c) {
      const uint32_t v0 = R0[s + c] + 2u * R1[s + c] + R2[s + c];
      const uint32_t v1 = R0[s + D + c] + 2u * R1[s + D + c] + R2[s + D + c];
      const uint32_t v2 = R0[s + 2 * D + c] + 2u * R1[s + 2 * D + c] + R2[s + 2 * D + c];
      Out[x * D + c] = uint8_t((v0 + 2 * v1 + v2) >> 4);
    }
  }
}

// Two destination pixels per step: the vertical 1 2 1 sums of source pixels
// 2x - 1 .. 2x + 3 in 16-bit lanes, then the horizontal sums. Answers the
// first pixel it did not do.
int32_t HalveRow32Sse2(const uint8_t* R0, const uint8_t* R1, const uint8_t* R2, uint8_t* Out, int32_t X0,
                       int32_t X1) {
  const __m128i zero = _mm_setzero_si128();
  int32_t x = X0;
  for (; x + 2 <= X1; x += 2) {
    const int32_t s = (2 * x - 1) * 4;
    __m128i lo = zero, hi = zero, last = zero;
    const uint8_t* rows[3] = {R0, R1, R2};
    for (int j = 0; j < 3; ++j) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j] + s));
      int32_t tail;
      std::memcpy(&tail, rows[j] + s + 16, 4);
      const __m128i b = _mm_cvtsi32_si128(tail);
      __m128i l = _mm_unpacklo_epi8(a, zero), h = _mm_unpackhi_epi8(a, zero), t = _mm_unpacklo_epi8(b, zero);
      if (j == 1) {
        l = _mm_slli_epi16(l, 1);
        h = _mm_slli_epi16(h, 1);
        t = _mm_slli_epi16(t, 1);
      }
      lo = _mm_add_epi16(lo, l);
      hi = _mm_add_epi16(hi, h);
      last = _mm_add_epi16(last, t);
    }
    const __m128i left = _mm_unpacklo_epi64(lo, hi);
    const __m128i mid = _mm_unpackhi_epi64(lo, hi);
    const __m128i right = _mm_unpacklo_epi64(hi, last);
    __m128i sum = _mm_add_epi16(_mm_add_epi16(left, right), _mm_slli_epi16(mid, 1));
    sum = _mm_srli_epi16(sum, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + x * 4), _mm_packus_epi16(sum, zero));
  }
  return x;
}

// 24-bit interior pixels X0 .. X1 - 1 in two vector passes over the row's
// bytes: the vertical 1 2 1 sums of every byte, then the horizontal 1 2 1 sums
// of every byte with its neighbours 3 and 6 bytes on; each destination byte
// takes the one at its pixel's offset. The sums are the scalar filter's, in
// the same order. Scratch holds at least 2 * (6 * (X1 - X0) + 3) words.
template <bool Avx2>
void HalveRow24Vector(const uint8_t* R0, const uint8_t* R1, const uint8_t* R2, uint8_t* Out, int32_t X0,
                      int32_t X1, uint16_t* Scratch);

template <>
void HalveRow24Vector<false>(const uint8_t* R0, const uint8_t* R1, const uint8_t* R2, uint8_t* Out,
                             int32_t X0, int32_t X1, uint16_t* Scratch) {
  const int32_t base = (2 * X0 - 1) * 3, length = 6 * (X1 - X0) + 3;
  uint16_t* v = Scratch;
  uint16_t* h = Scratch + length;
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R0 + base + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R1 + base + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(R2 + base + i));
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero)),
                                     _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 1));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero)),
                                     _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i + 8), hi);
  }
  for (; i < length; ++i) v[i] = uint16_t(R0[base + i] + 2 * R1[base + i] + R2[base + i]);
  const int32_t sums = length - 6;
  int32_t j = 0;
  for (; j + 8 <= sums; j += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j + 3));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j + 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + j),
                     _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, c), _mm_slli_epi16(b, 1)), 4));
  }
  for (; j < sums; ++j) h[j] = uint16_t((v[j] + 2 * v[j + 3] + v[j + 6]) >> 4);
  uint8_t* out = Out + X0 * 3;
  for (int32_t k = 0; k < X1 - X0; ++k, out += 3)
    out[0] = uint8_t(h[6 * k]), out[1] = uint8_t(h[6 * k + 1]), out[2] = uint8_t(h[6 * k + 2]);
}

template <>
__attribute__((target("avx2"))) void HalveRow24Vector<true>(const uint8_t* R0, const uint8_t* R1,
                                                            const uint8_t* R2, uint8_t* Out, int32_t X0,
                                                            int32_t X1, uint16_t* Scratch) {
  const int32_t base = (2 * X0 - 1) * 3, length = 6 * (X1 - X0) + 3;
  uint16_t* v = Scratch;
  uint16_t* h = Scratch + length;
  int32_t i = 0;
  for (; i + 16 <= length; i += 16) {
    auto widen = [&](const uint8_t* R) __attribute__((target("avx2"))) {
      return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(R + base + i)));
    };
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(widen(R0), widen(R2)), _mm256_slli_epi16(widen(R1), 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + i), sum);
  }
  for (; i < length; ++i) v[i] = uint16_t(R0[base + i] + 2 * R1[base + i] + R2[base + i]);
  const int32_t sums = length - 6;
  int32_t j = 0;
  for (; j + 16 <= sums; j += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + j + 3));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + j + 6));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(h + j),
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a, c), _mm256_slli_epi16(b, 1)), 4));
  }
  for (; j < sums; ++j) h[j] = uint16_t((v[j] + 2 * v[j + 3] + v[j + 6]) >> 4);
  uint8_t* out = Out + X0 * 3;
  for (int32_t k = 0; k < X1 - X0; ++k, out += 3)
    out[0] = uint8_t(h[6 * k]), out[1] = uint8_t(h[6 * k + 1]), out[2] = uint8_t(h[6 * k + 2]);
}

template <int D>
bool HalveBitmap(TSysBitmap* Source, TSysBitmap* Dest) {
  XYL_ASSERT(Source && Dest && Source->BytesPerPixel() == D && Dest->BytesPerPixel() == D, "");
  const int32_t dw = Dest->Width(), dh = Dest->Height();
  const int32_t ix = std::min(dw, Source->Width() / 2), iy = std::min(dh, Source->Height() / 2);
  const core::TSimdLevel level = core::SimdLevel();
  // The 24-bit vector passes keep two words per source byte of a row.
  std::vector<uint16_t> scratch;
  if (D == 3 && level != core::TSimdLevel::Scalar && ix > 1) scratch.resize(size_t(2 * (6 * (ix - 1) + 3)));
  for (int32_t y = 1; y < iy; ++y) {
    if (!Source->Progress(float(y) / float(dh))) return false;
    const uint8_t* r0 = Source->ScanLines8(2 * y - 1);
    const uint8_t* r1 = Source->ScanLines8(2 * y);
    const uint8_t* r2 = Source->ScanLines8(2 * y + 1);
    uint8_t* out = Dest->ScanLines8(y);
    int32_t x = 1;
    if constexpr (D == 4) {
      if (level != core::TSimdLevel::Scalar) x = HalveRow32Sse2(r0, r1, r2, out, 1, ix);
    } else {
      if (level == core::TSimdLevel::AVX2 && ix > 1) {
        HalveRow24Vector<true>(r0, r1, r2, out, 1, ix, scratch.data());
        x = ix;
      } else if (level == core::TSimdLevel::SSE2 && ix > 1) {
        HalveRow24Vector<false>(r0, r1, r2, out, 1, ix, scratch.data());
        x = ix;
      }
    }
    HalveRowDirect<D>(r0, r1, r2, out, x, ix);
  }
  if (dh > 0)
    for (int32_t x = 0; x < dw; ++x) HalveClamped<D>(Source, Dest, x, 0);
  if (dw > 0)
    for (int32_t y = 1; y < dh; ++y) HalveClamped<D>(Source, Dest, 0, y);
  for (int32_t y = 1; y < dh; ++y)
    for (int32_t x = std::max(ix, 1); x < dw; ++x) HalveClamped<D>(Source, Dest, x, y);
  for (int32_t y = std::max(iy, 1); y < dh; ++y)
    for (int32_t x = 1; x < std::min(ix, dw); ++x) HalveClamped<D>(Source, Dest, x, y);
  return Source->Progress(1.0f);
}

template <int D>
void Rotate180(TSysBitmap* Bitmap) {
  XYL_ASSERT(Bitmap && Bitmap->BytesPerPixel() == D, "");
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  const float step = h > 0 ? 2.0f / float(h) : 0.0f;
  float fraction = 0;
  for (int32_t top = 0, bottom = h - 1; top <= bottom; ++top, --bottom, fraction += step) {
    if (!Bitmap->Progress(fraction)) return;
    uint8_t* a = Bitmap->ScanLines8(top);
    uint8_t* b = Bitmap->ScanLines8(bottom);
    // The middle row of an odd height is reversed in its own halves.
    const int32_t count = top == bottom ? w / 2 : w;
    for (int32_t x = 0; x < count; ++x) {
      uint8_t t[D];
      std::memcpy(t, a + x * D, D);
      std::memcpy(a + x * D, b + (w - 1 - x) * D, D);
      std::memcpy(b + (w - 1 - x) * D, t, D);
    }
  }
}

// Writes go in tiles of kRotateTile source rows: each destination row then
// receives kRotateTile neighbouring pixels per visit instead of one, so the
// cache lines written stay in cache while they fill. Progress is reported per
// source row as before, at the start of each band of rows.
constexpr int32_t kRotateTile = 32;

template <int D, bool Clockwise>
void RotateQuarter(TSysBitmap* Source, TSysBitmap* Dest) {
  XYL_ASSERT(Source && Dest && Source->BytesPerPixel() == D && Dest->BytesPerPixel() == D, "");
  const int32_t w = Source->Width(), h = Source->Height();
  XYL_ASSERT(Dest->Width() == h && Dest->Height() == w, "");
  for (int32_t band = 0; band < h; band += kRotateTile) {
    const int32_t bandEnd = std::min(h, band + kRotateTile);
    for (int32_t sy = band; sy < bandEnd; ++sy)
      if (!Source->Progress(float(sy) / float(h))) return;
    for (int32_t column = 0; column < w; column += kRotateTile) {
      const int32_t columnEnd = std::min(w, column + kRotateTile);
      for (int32_t sx = column; sx < columnEnd; ++sx) {
        uint8_t* out = Dest->ScanLines8(Clockwise ? sx : w - 1 - sx);
        for (int32_t sy = band; sy < bandEnd; ++sy) {
          const int32_t dx = Clockwise ? h - 1 - sy : sy;
          std::memcpy(out + int64_t(dx) * D, Source->ScanLines8(sy) + int64_t(sx) * D, D);
        }
      }
    }
  }
}

void Grayscale(TSysBitmap* Bitmap, bool Fade) {
  if (!Bitmap || Bitmap->BytesPerPixel() != 4) return;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* p = Bitmap->ScanLines8(y);
    for (int32_t x = 0; x < Bitmap->Width(); ++x, p += 4) {
      const uint8_t grey = uint8_t((p[0] + p[1] + p[2]) / 3);
      p[0] = p[1] = p[2] = grey;
      if (Fade) p[3] = uint8_t(p[3] >> 2);
    }
  }
}

}  // namespace

bool HalveBitmap24(TSysBitmap* Source, TSysBitmap* Dest) { return HalveBitmap<3>(Source, Dest); }
bool HalveBitmap32(TSysBitmap* Source, TSysBitmap* Dest) { return HalveBitmap<4>(Source, Dest); }

void ScaleNearest32(TSysBitmap* Source, TSysBitmap* Dest) {
  XYL_ASSERT(Source && Dest && Source->BytesPerPixel() == 4 && Dest->BytesPerPixel() == 4, "");
  const int32_t dw = Dest->Width(), dh = Dest->Height();
  if (dw <= 0 || dh <= 0 || Source->Width() <= 0 || Source->Height() <= 0) return;
  // 64-bit steps: the 16.16 form of sides above 65535 would overflow.
  const int64_t sx = (int64_t(Source->Width()) << 16) / dw, sy = (int64_t(Source->Height()) << 16) / dh;
  int64_t fy = 0;
  for (int32_t i = 0; i < dh; ++i, fy += sy) {
    const int32_t row = int32_t(fy >> 16);
    if (!Source->Progress(float(row) / float(Source->Height()))) return;
    const uint32_t* src = Source->ScanLines32(row);
    uint32_t* dst = Dest->ScanLines32(i);
    int64_t fx = 0;
    for (int32_t j = 0; j < dw; ++j, fx += sx) dst[j] = src[fx >> 16];
  }
}

void SetAlphaInRect(TSysBitmap* Bitmap, const core::TRect& Rect, uint8_t Alpha) {
  XYL_ASSERT(Bitmap && Bitmap->BytesPerPixel() == 4, "");
  const int32_t left = std::max(Rect.Left, 0), right = std::min(Rect.Right, Bitmap->Width());
  const int32_t top = std::max(Rect.Top, 0), bottom = std::min(Rect.Bottom, Bitmap->Height());
  for (int32_t y = top; y < bottom; ++y) {
    if (!Bitmap->Progress(float(y - top) / float(bottom - top))) return;
    uint8_t* p = Bitmap->ScanLines8(y);
    for (int32_t x = left; x < right; ++x) p[x * 4 + 3] = Alpha;
  }
}

void BlendOver24(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& DestRect, core::TPoint SourcePos) {
  XYL_ASSERT(Dest && Source && Dest->BytesPerPixel() == 3 && Source->BytesPerPixel() == 4, "");
  int32_t dx = DestRect.Left, dy = DestRect.Top, sx = SourcePos.X, sy = SourcePos.Y;
  int32_t w = DestRect.Right - DestRect.Left, h = DestRect.Bottom - DestRect.Top;
  if (!ClipBlitRect(dx, dy, w, h, sx, sy, Dest->Size(), Source->Size())) return;
  for (int32_t k = 0; k < h; ++k) {
    uint8_t* d = Dest->ScanLines8(dy + k) + dx * 3;
    const uint8_t* s = Source->ScanLines8(sy + k) + sx * 4;
    for (int32_t x = 0; x < w; ++x, d += 3, s += 4)
      for (int c = 0; c < 3; ++c) d[c] = uint8_t(d[c] + ((int32_t(s[c]) - d[c]) * s[3]) / 256);
  }
}

bool IsOpaque(TSysBitmap* Bitmap) {
  if (!Bitmap) return false;
  if (!Bitmap->PixelFormat()->HasAlpha()) return true;
  if (Bitmap->BytesPerPixel() != 4) return false;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const uint8_t* p = Bitmap->ScanLines8(y);
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      if (p[x * 4 + 3] != 255) return false;
  }
  return true;
}

void LuminanceToAlpha(TSysBitmap* Bitmap) {
  XYL_ASSERT(Bitmap && Bitmap->PixelFormat() == pfA8R8G8B8.Get(), "");
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    if (!Bitmap->Progress(float(y) / float(Bitmap->Height()))) return;
    uint8_t* p = Bitmap->ScanLines8(y);
    for (int32_t x = 0; x < Bitmap->Width(); ++x, p += 4) {
      const int32_t b = p[0], g = p[1], r = p[2];
      p[3] = uint8_t(std::max({b, g, r}));
      const int32_t d1 = std::abs(b - g), d2 = std::abs(g - r), d3 = std::abs(r - b);
      if (d1 + d2 == 0) {
        p[0] = p[1] = p[2] = 255;
        continue;
      }
      const int64_t weight = int64_t(255 - d1) * (255 - d2) * (255 - d3);
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] + weight * (255 - p[c]) / 16581375);
    }
  }
}

void Rotate180Bitmap32(TSysBitmap* Bitmap) { Rotate180<4>(Bitmap); }
void Rotate180Bitmap24(TSysBitmap* Bitmap) { Rotate180<3>(Bitmap); }
void RotateClockwise32(TSysBitmap* Source, TSysBitmap* Dest) { RotateQuarter<4, true>(Source, Dest); }
void RotateClockwise24(TSysBitmap* Source, TSysBitmap* Dest) { RotateQuarter<3, true>(Source, Dest); }
void RotateCounterClockwise32(TSysBitmap* Source, TSysBitmap* Dest) { RotateQuarter<4, false>(Source, Dest); }
void RotateCounterClockwise24(TSysBitmap* Source, TSysBitmap* Dest) { RotateQuarter<3, false>(Source, Dest); }

void GrayscaleBitmap32(TSysBitmap* Bitmap) { Grayscale(Bitmap, false); }
void GrayscaleFadeBitmap32(TSysBitmap* Bitmap) { Grayscale(Bitmap, true); }

namespace {
// The phase as 0 .. Size - 1 (any phase and its remainder lay the same tiles).
int64_t PhaseInRange(int64_t V, int64_t Size) { return (V % Size + Size) % Size; }

// The phase in 64 bits: a clip's distance from a far rectangle corner does
// not fit 32.
void TileWithPhase(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& Clip,
                   const core::TRect& SourceRect, int64_t PhaseX, int64_t PhaseY) {
  XYL_ASSERT(Dest && Source && Dest->BytesPerPixel() == 4 && Source->BytesPerPixel() == 4, "");
  const int64_t sw = int64_t(SourceRect.Right) - SourceRect.Left,
                sh = int64_t(SourceRect.Bottom) - SourceRect.Top;
  if (sw <= 0 || sh <= 0) return;  // a zero tile would never advance
  // The tiles are laid from the clip's corner with the phase, but only those
  // that meet the destination are copied: a clip far larger than the
  // destination must not cost a copy call per tile it spans.
  const int64_t px = PhaseInRange(PhaseX, sw), py = PhaseInRange(PhaseY, sh);
  const int64_t cutLeft = std::max<int64_t>(Clip.Left, 0), cutTop = std::max<int64_t>(Clip.Top, 0);
  const int64_t cutRight = std::min<int64_t>(Clip.Right, Dest->Width());
  const int64_t cutBottom = std::min<int64_t>(Clip.Bottom, Dest->Height());
  if (cutLeft >= cutRight || cutTop >= cutBottom) return;
  // The first tile origin at or left of (above) the cut's corner.
  auto firstOrigin = [](int64_t Start, int64_t Phase, int64_t Size, int64_t Cut) {
    const int64_t origin = Start + Phase - Size;
    return origin + (Cut - origin) / Size * Size;
  };
  const int64_t x0 = firstOrigin(Clip.Left, px, sw, cutLeft), y0 = firstOrigin(Clip.Top, py, sh, cutTop);
  for (int64_t y = y0; y < cutBottom; y += sh) {
    for (int64_t x = x0; x < cutRight; x += sw) {
      const int32_t left = int32_t(std::max<int64_t>(x, cutLeft)),
                    top = int32_t(std::max<int64_t>(y, cutTop));
      const int32_t right = int32_t(std::min<int64_t>(x + sw, cutRight));
      const int32_t bottom = int32_t(std::min<int64_t>(y + sh, cutBottom));
      if (left >= right || top >= bottom) continue;
      Dest->CopyRect({left, top, right, bottom}, Source,
                     {int32_t(SourceRect.Left + left - x), int32_t(SourceRect.Top + top - y)}, 0);
    }
  }
}

}  // namespace

void TileSysBitmap(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& Clip,
                   const core::TRect& SourceRect, core::TPoint Phase) {
  TileWithPhase(Dest, Source, Clip, SourceRect, Phase.X, Phase.Y);
}

void TileSysBitmapClipped(TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& DestRect,
                          const core::TRect& SourceRect, const core::TRect& Clip) {
  const core::TRect cut{std::max(DestRect.Left, Clip.Left), std::max(DestRect.Top, Clip.Top),
                        std::min(DestRect.Right, Clip.Right), std::min(DestRect.Bottom, Clip.Bottom)};
  if (cut.Left >= cut.Right || cut.Top >= cut.Bottom) return;
  TileWithPhase(Dest, Source, cut, SourceRect, int64_t(DestRect.Left) - cut.Left,
                int64_t(DestRect.Top) - cut.Top);
}

// --- Compositing table -------------------------------------------------------------

namespace {
std::unique_ptr<TBlendEntry[]> g_BlendTable;
std::once_flag g_BlendTableBuilt;

void BuildBlendTable() {
  g_BlendTable.reset(new TBlendEntry[65536]());
  for (uint32_t i = 0; i < 256; ++i) {
    for (uint32_t j = 0; j < 256; ++j) {
      TBlendEntry& e = g_BlendTable[i << 8 | j];
      e.Alpha = 255 - ((255 - j) * (255 - i)) / 255;
      e.Weight = (i * (255 - j)) / 255;
      if (e.Alpha > 0) {
        e.Reciprocal = 1.0f / float(e.Alpha);
        e.Reciprocal20 = uint32_t(std::lround(double(1 << 20) / e.Alpha));
        if (e.Reciprocal20 == 4112) e.Reciprocal20 = 4113;
      }
    }
  }
}
}  // namespace

void InitBlendTable() { std::call_once(g_BlendTableBuilt, &BuildBlendTable); }

const TBlendEntry& BlendTableEntry(uint8_t I, uint8_t J) { return g_BlendTable[uint32_t(I) << 8 | J]; }

namespace {

// The row blend computes each table entry from its two alphas instead of
// reading 16 bytes of a 1 MB table per pixel: x div 255 of a product of two
// bytes is (x + 1 + (x shr 8)) shr 8, and only the rounded reciprocal of the
// result's alpha (one of 256) comes from a small table. The channel sum
// d * Weight + a * s is at most 255 * Alpha (Weight + a <= Alpha), so its
// product with the reciprocal stays below 2^29: 32-bit lanes suffice.
struct TReciprocals {
  uint32_t Of[256];
  TReciprocals() {
    Of[0] = 0;
    for (uint32_t a = 1; a < 256; ++a) {
      Of[a] = uint32_t(std::lround(double(1 << 20) / a));
      if (Of[a] == 4112) Of[a] = 4113;  // as the table entry
    }
  }
};
const TReciprocals g_Reciprocals;

inline uint32_t Div255(uint32_t X) { return (X + 1 + (X >> 8)) >> 8; }

inline uint32_t BlendPixel(uint32_t S, uint32_t D) {
  const uint32_t a = S >> 24, b = D >> 24;
  if (a == 0) return D;
  if (a == 255 || b == 0) return S;
  const uint32_t alpha = 255 - Div255((255 - a) * (255 - b)), weight = Div255(b * (255 - a));
  const uint32_t r = g_Reciprocals.Of[alpha];
  uint32_t out = alpha << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t mixed = (((D >> shift) & 255) * weight + a * ((S >> shift) & 255)) * r;
    // The rounded reciprocal can lift a full channel to 256; it saturates.
    out |= std::min<uint32_t>(mixed >> 20, 255) << shift;
  }
  return out;
}

// The vector rows work on 16-bit channel lanes: the channel sum is at most
// 255 * 255, and with the reciprocal split as rh * 65536 + rl,
// (sum * r) shr 20 = (sum * rh + ((sum * rl) shr 16)) shr 4 exactly, every
// term below 2^16 (the whole product is below 2^29). The per-pixel values
// (weight, source alpha, rh, rl) sit in 32-bit lanes and are spread over the
// pixel's four 16-bit channel lanes.
inline void SpreadSse2(__m128i V, __m128i& Low, __m128i& High) {
  const __m128i twice = _mm_or_si128(V, _mm_slli_epi32(V, 16));
  Low = _mm_unpacklo_epi32(twice, twice);
  High = _mm_unpackhi_epi32(twice, twice);
}

inline __m128i Div255Sse2(__m128i X) {
  return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(X, _mm_set1_epi32(1)), _mm_srli_epi32(X, 8)), 8);
}

// Channels of two pixels in 16-bit lanes.
inline __m128i MixSse2(__m128i D, __m128i S, __m128i W, __m128i A, __m128i RH, __m128i RL) {
  const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(D, W), _mm_mullo_epi16(S, A));
  const __m128i c = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(sum, RH), _mm_mulhi_epu16(sum, RL)), 4);
  return _mm_min_epi16(c, _mm_set1_epi16(255));
}

// Over an opaque destination the result's alpha is 255, its weight 255 - a
// and its reciprocal 4113 (below 2^16: rh is 0), so the general rule reduces
// to min(255, (d * (255 - a) + s * a) * 4113 shr 20) per channel, which also
// gives s for a = 255 and d for a = 0. The frame under a layer is opaque, so
// most blocks of a full-frame blend take this.
inline __m128i OverOpaqueSse2(__m128i D, __m128i S, __m128i A) {
  const __m128i zero = _mm_setzero_si128(), byte = _mm_set1_epi16(255), r = _mm_set1_epi16(4113);
  __m128i a0, a1;
  SpreadSse2(A, a0, a1);
  auto mix = [&](__m128i D16, __m128i S16, __m128i A16) {
    const __m128i sum =
        _mm_add_epi16(_mm_mullo_epi16(D16, _mm_sub_epi16(byte, A16)), _mm_mullo_epi16(S16, A16));
    return _mm_min_epi16(_mm_srli_epi16(_mm_mulhi_epu16(sum, r), 4), byte);
  };
  const __m128i lo = mix(_mm_unpacklo_epi8(D, zero), _mm_unpacklo_epi8(S, zero), a0);
  const __m128i hi = mix(_mm_unpackhi_epi8(D, zero), _mm_unpackhi_epi8(S, zero), a1);
  return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(int32_t(0xFF000000u)));
}

int32_t BlendRow32Sse2(uint32_t* Dest, const uint32_t* Source, int32_t Count) {
  const __m128i zero = _mm_setzero_si128(), byte = _mm_set1_epi32(255), low16 = _mm_set1_epi32(0xFFFF);
  const __m128i colour = _mm_set1_epi32(0xFFFFFF);
  int32_t k = 0;
  for (; k + 4 <= Count; k += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + k));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dest + k));
    const __m128i a = _mm_srli_epi32(s, 24), b = _mm_srli_epi32(d, 24);
    // Whole blocks of opaque or transparent source pixels (most of a layer)
    // are a copy or nothing, as pixel by pixel.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, byte)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + k), s);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) continue;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(b, byte)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + k), OverOpaqueSse2(d, s, a));
      continue;
    }
    const __m128i alpha =
        _mm_sub_epi32(byte, Div255Sse2(_mm_mullo_epi16(_mm_sub_epi32(byte, a), _mm_sub_epi32(byte, b))));
    const __m128i weight = Div255Sse2(_mm_mullo_epi16(b, _mm_sub_epi32(byte, a)));
    // As ReciprocalsAvx2: single precision gives the table's integers.
    const __m128i r =
        _mm_sub_epi32(_mm_cvtps_epi32(_mm_div_ps(_mm_set1_ps(1048576.0f), _mm_cvtepi32_ps(alpha))),
                      _mm_cmpeq_epi32(alpha, byte));
    __m128i w0, w1, a0, a1, h0, h1, l0, l1;
    SpreadSse2(weight, w0, w1);
    SpreadSse2(a, a0, a1);
    SpreadSse2(_mm_srli_epi32(r, 16), h0, h1);
    SpreadSse2(_mm_and_si128(r, low16), l0, l1);
    const __m128i lo = MixSse2(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), w0, a0, h0, l0);
    const __m128i hi = MixSse2(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), w1, a1, h1, l1);
    __m128i out = _mm_or_si128(_mm_and_si128(_mm_packus_epi16(lo, hi), colour), _mm_slli_epi32(alpha, 24));
    // Transparent sources keep the destination; opaque sources and empty
    // destinations take the source.
    const __m128i keep = _mm_cmpeq_epi32(a, zero);
    const __m128i take = _mm_or_si128(_mm_cmpeq_epi32(a, byte), _mm_cmpeq_epi32(b, zero));
    out = _mm_or_si128(_mm_and_si128(take, s), _mm_andnot_si128(take, out));
    out = _mm_or_si128(_mm_and_si128(keep, d), _mm_andnot_si128(keep, out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + k), out);
  }
  return k;
}

__attribute__((target("avx2"))) inline void SpreadAvx2(__m256i V, __m256i& Low, __m256i& High) {
  const __m256i twice = _mm256_or_si256(V, _mm256_slli_epi32(V, 16));
  Low = _mm256_unpacklo_epi32(twice, twice);
  High = _mm256_unpackhi_epi32(twice, twice);
}

__attribute__((target("avx2"))) inline __m256i Div255Avx2(__m256i X) {
  return _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_add_epi32(X, _mm256_set1_epi32(1)), _mm256_srli_epi32(X, 8)), 8);
}

__attribute__((target("avx2"))) inline __m256i MixAvx2(__m256i D, __m256i S, __m256i W, __m256i A, __m256i RH,
                                                       __m256i RL) {
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(D, W), _mm256_mullo_epi16(S, A));
  const __m256i c =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(sum, RH), _mm256_mulhi_epu16(sum, RL)), 4);
  return _mm256_min_epi16(c, _mm256_set1_epi16(255));
}

// The table's reciprocals computed: 2^20 / alpha in single precision rounds
// to the same integers as the double-precision table for every alpha 1 .. 255
// (the blend test checks all), 255 patched to 4113 as in the table. Cheaper
// than a gather.
__attribute__((target("avx2"))) inline __m256i ReciprocalsAvx2(__m256i Alpha) {
  const __m256i r = _mm256_cvtps_epi32(_mm256_div_ps(_mm256_set1_ps(1048576.0f), _mm256_cvtepi32_ps(Alpha)));
  return _mm256_sub_epi32(r, _mm256_cmpeq_epi32(Alpha, _mm256_set1_epi32(255)));
}

// OverOpaqueSse2 in AVX2.
__attribute__((target("avx2"))) inline __m256i OverOpaqueAvx2(__m256i D, __m256i S, __m256i A) {
  const __m256i zero = _mm256_setzero_si256(), byte = _mm256_set1_epi16(255), r = _mm256_set1_epi16(4113);
  __m256i a0, a1;
  SpreadAvx2(A, a0, a1);
  const __m256i lo = _mm256_unpacklo_epi8(D, zero), hi = _mm256_unpackhi_epi8(D, zero);
  const __m256i slo = _mm256_unpacklo_epi8(S, zero), shi = _mm256_unpackhi_epi8(S, zero);
  const __m256i sumLo =
      _mm256_add_epi16(_mm256_mullo_epi16(lo, _mm256_sub_epi16(byte, a0)), _mm256_mullo_epi16(slo, a0));
  const __m256i sumHi =
      _mm256_add_epi16(_mm256_mullo_epi16(hi, _mm256_sub_epi16(byte, a1)), _mm256_mullo_epi16(shi, a1));
  const __m256i cLo = _mm256_min_epi16(_mm256_srli_epi16(_mm256_mulhi_epu16(sumLo, r), 4), byte);
  const __m256i cHi = _mm256_min_epi16(_mm256_srli_epi16(_mm256_mulhi_epu16(sumHi, r), 4), byte);
  return _mm256_or_si256(_mm256_packus_epi16(cLo, cHi), _mm256_set1_epi32(int32_t(0xFF000000u)));
}

__attribute__((target("avx2"))) int32_t BlendRow32Avx2(uint32_t* Dest, const uint32_t* Source,
                                                       int32_t Count) {
  const __m256i zero = _mm256_setzero_si256(), byte = _mm256_set1_epi32(255);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF), colour = _mm256_set1_epi32(0xFFFFFF);
  int32_t k = 0;
  for (; k + 8 <= Count; k += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source + k));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Dest + k));
    const __m256i a = _mm256_srli_epi32(s, 24), b = _mm256_srli_epi32(d, 24);
    // Whole blocks of opaque or transparent source pixels (most of a layer)
    // are a copy or nothing, as pixel by pixel.
    const int opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, byte));
    if (opaque == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + k), s);
      continue;
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, zero)) == -1) continue;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(b, byte)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + k), OverOpaqueAvx2(d, s, a));
      continue;
    }
    const __m256i alpha = _mm256_sub_epi32(
        byte, Div255Avx2(_mm256_mullo_epi16(_mm256_sub_epi32(byte, a), _mm256_sub_epi32(byte, b))));
    const __m256i weight = Div255Avx2(_mm256_mullo_epi16(b, _mm256_sub_epi32(byte, a)));
    const __m256i r = ReciprocalsAvx2(alpha);
    __m256i w0, w1, a0, a1, h0, h1, l0, l1;
    SpreadAvx2(weight, w0, w1);
    SpreadAvx2(a, a0, a1);
    SpreadAvx2(_mm256_srli_epi32(r, 16), h0, h1);
    SpreadAvx2(_mm256_and_si256(r, low16), l0, l1);
    const __m256i lo = MixAvx2(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), w0, a0, h0, l0);
    const __m256i hi = MixAvx2(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), w1, a1, h1, l1);
    __m256i out =
        _mm256_or_si256(_mm256_and_si256(_mm256_packus_epi16(lo, hi), colour), _mm256_slli_epi32(alpha, 24));
    const __m256i keep = _mm256_cmpeq_epi32(a, zero);
    const __m256i take = _mm256_or_si256(_mm256_cmpeq_epi32(a, byte), _mm256_cmpeq_epi32(b, zero));
    out = _mm256_blendv_epi8(out, s, take);
    out = _mm256_blendv_epi8(out, d, keep);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + k), out);
  }
  return k;
}

}  // namespace

void BlendRow32(uint32_t* Dest, const uint32_t* Source, int32_t Count) {
  int32_t done = 0;
  switch (core::SimdLevel()) {
    case core::TSimdLevel::AVX2:
      done = BlendRow32Avx2(Dest, Source, Count);
      break;
    case core::TSimdLevel::SSE2:
      done = BlendRow32Sse2(Dest, Source, Count);
      break;
    default:
      break;
  }
  for (int32_t k = done; k < Count; ++k) Dest[k] = BlendPixel(Source[k], Dest[k]);
}

bool BlendOver32(TSysBitmap* Dest, int32_t DX, int32_t DY, int32_t W, int32_t H, TSysBitmap* Source,
                 int32_t SX, int32_t SY) {
  XYL_ASSERT(Dest && Source && Dest->BytesPerPixel() == 4 && Source->BytesPerPixel() == 4, "");
  if (!ClipBlitRect(DX, DY, W, H, SX, SY, Dest->Size(), Source->Size())) return false;
  for (int32_t k = 0; k < H; ++k)
    BlendRow32(Dest->ScanLines32(DY + k) + DX, Source->ScanLines32(SY + k) + SX, W);
  return true;
}

}  // namespace raster
