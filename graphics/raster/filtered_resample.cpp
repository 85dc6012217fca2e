/*
 * Resizes a one-byte-per-pixel bitmap with a chosen filter kernel, in two separable passes.
 * ResampleFiltered builds a tap list for the destination columns, filters the source rows into a
 * 16-bit intermediate image (destination width by source height), builds the list for the
 * destination rows, and sums intermediate rows into the destination. With AVX2 the loops take
 * whole blocks and scalar loops finish the remainder of the same image, so both must add and round
 * in the same order. The progress callback runs throughout and may abort; the destination stays
 * untouched until the vertical pass.
 */
#include "graphics/raster/filtered_resample.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/exceptions.h"
#include "core/simd_level.h"

namespace raster {
namespace {

// Byte 255 becomes 65525 in the intermediate image; 65525 / 257 is 254.96, which rounds back to
// 255.
constexpr float kToWord = 256.9607849121094f;
constexpr float kWordToByte = 1.0f / 257.0f;
// Maps 0 .. 65535 onto the indices 0 .. 4095 of an output table. An intermediate 65525 gives
// 4094.4, so index 4094; sums above about 65527 reach 4095.
constexpr float kWordToTable = 4095.0f / 65535.0f;

// sinc(X) * sinc(X / 3) with one sine: sin(3a) = sin(a) (3 - 4 sin(a)^2).
double Lanczos3(double X) {
  // The limit at 0, where the formula below would divide 0 by 0.
  if (X == 0) return 1;
  const double a = X * std::numbers::pi / 3, s = std::sin(a);
  return s * (3 - 4 * s * s) * s / (3 * a * a);
}

// Source taps of each destination position: Index[Start[i] .. Start[i + 1]).
struct TContributors {
  // Start has one entry more than there are destination positions, so the end of the last list can
  // be read the same way; Weight runs parallel to Index.
  std::vector<int32_t> Start, Index;
  std::vector<float> Weight;
};

// Reflects a tap position outside 0 .. N - 1 back into the source. The two ends differ: below 0
// the edge pixel is not repeated (-1 gives 1), above it is (with N = 10, 10 gives 9 and 11 gives
// 8).
int32_t Mirror(int64_t J, int32_t N) {
  if (J < 0) J = -J;
  // One reflection can overshoot the other end: with N = 4, J = 9 gives -2, which the clamp turns
  // into 0.
  if (J >= N) J = 2 * int64_t(N) - J - 1;
  // Very small scales reach further than one mirror image: keep inside.
  return int32_t(std::clamp<int64_t>(J, 0, N - 1));
}

// Fills C for one axis. Scale alone sets the mapping from destination to source; DestSize is just
// the number of positions and SourceSize the mirror limit. False means the callback aborted, and C
// then lacks the later positions and must not be used.
bool BuildContributors(TContributors& C, int32_t DestSize, int32_t SourceSize, TResampleFilter Filter,
                       float Support, float Scale, core::TRefObject* Sender,
                       const TResampleProgress& Progress) {
  C.Start.assign(1, 0);
  C.Index.clear();
  C.Weight.clear();
  const double s = Scale;
  // When shrinking, the kernel is stretched by 1 / s and its weights multiplied by s, so that
  // their sum stays near 1. Triangle with Support 1 and s = 0.5: position 3 has centre 6 and
  // window 4 .. 8; the weights at 5, 6 and 7 are 0.25, 0.5 and 0.25, and those at 4 and 8 are 0.
  const double width = s >= 1 ? double(Support) : double(Support) / s;
  const double factor = s >= 1 ? 1.0 : s;
  for (int32_t i = 0; i < DestSize; ++i) {
    const double centre = double(i) / s;
    const int64_t left = int64_t(std::floor(centre - width)), right = int64_t(std::ceil(centre + width));
    for (int64_t j = left; j <= right; ++j) {
      const double w = ResampleFilterWeight(Filter, (centre - double(j)) * factor) * factor;
      // Window ends are rounded outward, so zero weights are common there and dropping them saves
      // work in each row. Should no tap remain, the list is empty and the passes sum to 0.
      if (w == 0) continue;
      C.Index.push_back(Mirror(j, SourceSize));
      C.Weight.push_back(float(w));
    }
    // Pushed even for an empty list, since position i is looked up by Start[i] and Start[i + 1].
    C.Start.push_back(int32_t(C.Index.size()));
    if (Progress) {
      bool abort = false;
      Progress(Sender, abort);
      if (abort) return false;
    }
  }
  return true;
}

// The rounding of both passes: to nearest, ties to even (the default mode,
// as the vector conversions do).
inline int32_t RoundInt(float V) { return int32_t(std::nearbyint(V)); }

// The limit comes before the conversion because kernels with negative lobes (Lanczos3, Mitchell)
// can give sums below 0 or above 255, which would wrap in 16 bits.
inline uint16_t HorizontalValue(float Sum) {
  return uint16_t(RoundInt(std::min(std::max(Sum, 0.0f), 255.0f) * kToWord));
}

inline uint8_t VerticalValue(float Sum, const uint8_t* Table) {
  // This limit also keeps the table index within 0 .. 4095.
  const float v = std::min(std::max(Sum, 0.0f), 65535.0f);
  return Table ? Table[RoundInt(v * kWordToTable)] : uint8_t(RoundInt(v * kWordToByte));
}

// --- Scalar loops ---------------------------------------------------------------

// The horizontal sums run as two partial sums, of the taps at even and at
// odd positions of the contributor list, added at the end: two dependency
// chains for the vector loop, and the same order here.
void HorizontalRowScalar(const uint8_t* Source, uint16_t* Out, const TContributors& C, int32_t DestWidth) {
  for (int32_t i = 0; i < DestWidth; ++i) {
    float even = 0, odd = 0;
    int32_t t = C.Start[size_t(i)];
    const int32_t end = C.Start[size_t(i) + 1];
    for (; t + 2 <= end; t += 2) {
      even = even + C.Weight[size_t(t)] * float(Source[C.Index[size_t(t)]]);
      odd = odd + C.Weight[size_t(t) + 1] * float(Source[C.Index[size_t(t) + 1]]);
    }
    // An odd last tap joins the even sum, as in HorizontalBlockAvx2. With five taps, even holds
    // taps 0, 2 and 4, odd holds 1 and 3.
    if (t < end) even = even + C.Weight[size_t(t)] * float(Source[C.Index[size_t(t)]]);
    Out[i] = HorizontalValue(even + odd);
  }
}

// Computes columns First .. Last - 1 of one destination row. Mid is addressed by rows of MidWidth
// values, and Index names rows of it. The taps go into a single running sum in list order,
// matching the vector loops, so the column where those stop leaves no seam.
void VerticalRowScalar(const uint16_t* Mid, int32_t MidWidth, int32_t First, int32_t Last,
                       const int32_t* Index, const float* Weight, int32_t Taps, uint8_t* Out,
                       const uint8_t* Table) {
  for (int32_t i = First; i < Last; ++i) {
    float sum = 0;
    for (int32_t t = 0; t < Taps; ++t)
      sum = sum + Weight[t] * float(Mid[size_t(Index[t]) * size_t(MidWidth) + size_t(i)]);
    Out[i] = VerticalValue(sum, Table);
  }
}

// --- AVX2 loops -------------------------------------------------------------------

// Eight source rows side by side as floats: Block[j * 8 + r] = row r, column j.
__attribute__((target("avx2"))) void InterleaveRowsAvx2(const uint8_t* const* Rows, int32_t Width,
                                                        float* Block) {
  int32_t j = 0;
  // Each load reads eight bytes, so the loop stops while a whole group still lies inside the row;
  // the loop at the end does the remaining columns one by one.
  for (; j + 8 <= Width; j += 8) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Rows[k] + j));
    // A byte transpose in three steps: pairs of rows, then groups of four rows, then all eight.
    // Afterwards c[k] holds column j + 2k in its low half and column j + 2k + 1 in its high half,
    // rows 0 to 7 in order. One tap can then load eight rows at once from consecutive floats.
    const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                          _mm_unpackhi_epi32(b1, b3)};
    for (int k = 0; k < 4; ++k) {
      _mm256_storeu_ps(Block + size_t(j + 2 * k) * 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(c[k])));
      _mm256_storeu_ps(Block + size_t(j + 2 * k + 1) * 8,
                       _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(c[k], 8))));
    }
  }
  for (; j < Width; ++j)
    for (int k = 0; k < 8; ++k) Block[size_t(j) * 8 + size_t(k)] = float(Rows[k][j]);
}

// Sixteen rows at once from two interleaved blocks of eight: lane r of the
// first sum is row r, of the second row 8 + r. The two sums share each tap's
// index and weight.
__attribute__((target("avx2"))) void HorizontalBlockAvx2(const float* Block0, const float* Block1,
                                                         uint16_t* const* Out, const TContributors& C,
                                                         int32_t DestWidth) {
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f), toWord = _mm256_set1_ps(kToWord);
  alignas(32) uint16_t lanes[16];
  const int32_t* index = C.Index.data();
  const float* weight = C.Weight.data();
  for (int32_t i = 0; i < DestWidth; ++i) {
    __m256 even0 = zero, odd0 = zero, even1 = zero, odd1 = zero;
    int32_t t = C.Start[size_t(i)];
    const int32_t end = C.Start[size_t(i) + 1];
    // Multiply and add stay separate here and in HorizontalRowScalar; a fused multiply-add in just
    // one of them would round differently and make the last rows of an image deviate from the
    // blocks above.
    for (; t + 2 <= end; t += 2) {
      const size_t at = size_t(index[t]) * 8, next = size_t(index[t + 1]) * 8;
      const __m256 w = _mm256_broadcast_ss(weight + t), v = _mm256_broadcast_ss(weight + t + 1);
      even0 = _mm256_add_ps(even0, _mm256_mul_ps(w, _mm256_loadu_ps(Block0 + at)));
      even1 = _mm256_add_ps(even1, _mm256_mul_ps(w, _mm256_loadu_ps(Block1 + at)));
      odd0 = _mm256_add_ps(odd0, _mm256_mul_ps(v, _mm256_loadu_ps(Block0 + next)));
      odd1 = _mm256_add_ps(odd1, _mm256_mul_ps(v, _mm256_loadu_ps(Block1 + next)));
    }
    if (t < end) {
      const size_t at = size_t(index[t]) * 8;
      const __m256 w = _mm256_broadcast_ss(weight + t);
      even0 = _mm256_add_ps(even0, _mm256_mul_ps(w, _mm256_loadu_ps(Block0 + at)));
      even1 = _mm256_add_ps(even1, _mm256_mul_ps(w, _mm256_loadu_ps(Block1 + at)));
    }
    const __m256 sum0 = _mm256_add_ps(even0, odd0), sum1 = _mm256_add_ps(even1, odd1);
    const __m256i w0 =
        _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(sum0, zero), top), toWord));
    const __m256i w1 =
        _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(sum1, zero), top), toWord));
    // Packing the two 128-bit halves keeps the lanes in row order; a 256-bit pack would interleave
    // its halves. Values are at most 65525, so the unsigned saturation changes nothing.
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                    _mm_packus_epi32(_mm256_castsi256_si128(w0), _mm256_extracti128_si256(w0, 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8),
                    _mm_packus_epi32(_mm256_castsi256_si128(w1), _mm256_extracti128_si256(w1, 1)));
    for (int r = 0; r < 16; ++r) Out[r][i] = lanes[r];
  }
}

// The weighted sum of eight columns from I on, limited to 0 .. 65535.
__attribute__((target("avx2"))) inline __m256 VerticalSum(const uint16_t* Mid, size_t MidWidth, size_t I,
                                                          const int32_t* Index, const float* Weight,
                                                          int32_t Taps) {
  __m256 sum = _mm256_setzero_ps();
  for (int32_t t = 0; t < Taps; ++t) {
    const __m128i w16 =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(Mid + size_t(Index[t]) * MidWidth + I));
    sum = _mm256_add_ps(
        sum, _mm256_mul_ps(_mm256_broadcast_ss(Weight + t), _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(w16))));
  }
  return _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(65535.0f));
}

// Writes exactly eight bytes. Limited must already lie in 0 .. 65535: the table lookup has no
// bounds check of its own.
__attribute__((target("avx2"))) inline void StoreVertical(__m256 Limited, uint8_t* Out,
                                                          const uint8_t* Table) {
  if (Table) {
    alignas(32) int32_t entries[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(entries),
                       _mm256_cvtps_epi32(_mm256_mul_ps(Limited, _mm256_set1_ps(kWordToTable))));
    for (int k = 0; k < 8; ++k) Out[k] = Table[entries[k]];
    return;
  }
  // At most 65535 / 257 = 255, so both packs keep the values as they are.
  const __m256i v = _mm256_cvtps_epi32(_mm256_mul_ps(Limited, _mm256_set1_ps(kWordToByte)));
  const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), _mm_packus_epi16(w, w));
}

// Thirty-two, then eight destination columns at once; answers the first
// column not done. The wide step shares each tap's row and weight among four
// sums, each computed exactly as the narrow step does.
__attribute__((target("avx2"))) int32_t VerticalRowAvx2(const uint16_t* Mid, int32_t MidWidth,
                                                        const int32_t* Index, const float* Weight,
                                                        int32_t Taps, uint8_t* Out, const uint8_t* Table) {
  const uint16_t* mid = Mid;
  const size_t width = size_t(MidWidth);
  int32_t i = 0;
  // For a width of 45 this loop does columns 0 .. 31, the next one 32 .. 39, and the answer 40
  // leaves five columns to VerticalRowScalar.
  for (; i + 32 <= MidWidth; i += 32) {
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    for (int32_t t = 0; t < Taps; ++t) {
      const uint16_t* row = mid + size_t(Index[t]) * width + size_t(i);
      const __m256 w = _mm256_broadcast_ss(Weight + t);
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 16));
      s0 = _mm256_add_ps(
          s0, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(a)))));
      s1 = _mm256_add_ps(
          s1, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(a, 1)))));
      s2 = _mm256_add_ps(
          s2, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(b)))));
      s3 = _mm256_add_ps(
          s3, _mm256_mul_ps(w, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(b, 1)))));
    }
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f);
    StoreVertical(_mm256_min_ps(_mm256_max_ps(s0, zero), top), Out + i, Table);
    StoreVertical(_mm256_min_ps(_mm256_max_ps(s1, zero), top), Out + i + 8, Table);
    StoreVertical(_mm256_min_ps(_mm256_max_ps(s2, zero), top), Out + i + 16, Table);
    StoreVertical(_mm256_min_ps(_mm256_max_ps(s3, zero), top), Out + i + 24, Table);
  }
  for (; i + 8 <= MidWidth; i += 8)
    StoreVertical(VerticalSum(mid, width, size_t(i), Index, Weight, Taps), Out + i, Table);
  return i;
}

// The taps of one axis: Dest positions times a window of 2 x Support / Scale
// source positions when shrinking. A scale near 0 would ask for gigabytes of
// taps and minutes of work for a tiny result, so the total is bounded; the
// largest real uses (a 65536-pixel side into one pixel, a shadow of a large
// radius) stay far below the bound.
constexpr double kMaxTapsPerAxis = double(1 << 23);

// The 2 allows for rounding the window outward at both ends. Lanczos3 from 65536 pixels to one
// needs 1 * (2 * 196608 + 2) = 393218 and fits; 1000 positions at Support 1 and Scale 0.0001 need
// 20002000 and do not. The doubles avoid integer overflow, and Scale must be above 0.
bool WindowFits(float Support, float Scale, int32_t DestSize) {
  const double window = Scale >= 1 ? double(Support) : double(Support) / double(Scale);
  return double(DestSize) * (2 * window + 2) <= kMaxTapsPerAxis;
}

// Without a callback the work goes on. The flag starts False on each call, so a callback that
// leaves it alone continues.
bool Report(core::TRefObject* Sender, const TResampleProgress& Progress) {
  if (!Progress) return true;
  bool abort = false;
  Progress(Sender, abort);
  return !abort;
}

// Writes source row y to Mid at y * DestWidth, for all source rows. False means an abort, with Mid
// partly unwritten.
bool HorizontalPass(TDirectBitmap* Source, uint16_t* Mid, int32_t DestWidth, const TContributors& C,
                    core::TRefObject* Sender, const TResampleProgress& Progress) {
  const int32_t height = Source->Height();
  int32_t y = 0;
  if (core::SimdLevel() >= core::TSimdLevel::AVX2) {
    const size_t blockSize = size_t(Source->Width()) * 8;
    std::vector<float> blocks(2 * blockSize);
    // Sixteen rows go through two interleaved blocks; of 40 rows, 32 are done here and 8 by the
    // scalar loop below.
    for (; y + 16 <= height; y += 16) {
      const uint8_t* rows[16];
      uint16_t* out[16];
      for (int k = 0; k < 16; ++k) {
        rows[k] = Source->Lines8(y + k);
        out[k] = Mid + size_t(y + k) * size_t(DestWidth);
      }
      InterleaveRowsAvx2(rows, Source->Width(), blocks.data());
      InterleaveRowsAvx2(rows + 8, Source->Width(), blocks.data() + blockSize);
      HorizontalBlockAvx2(blocks.data(), blocks.data() + blockSize, out, C, DestWidth);
      // One call per row here too, so the number of reports does not depend on the processor,
      // though they come in bursts of sixteen.
      for (int k = 0; k < 16; ++k)
        if (!Report(Sender, Progress)) return false;
    }
  }
  for (; y < height; ++y) {
    HorizontalRowScalar(Source->Lines8(y), Mid + size_t(y) * size_t(DestWidth), C, DestWidth);
    if (!Report(Sender, Progress)) return false;
  }
  return true;
}

// Dest's width must be the width Mid was built with, since it serves as Mid's row length. An abort
// returns at once and leaves the rows already written in Dest.
void VerticalPass(const uint16_t* Mid, TDirectBitmap* Dest, const TContributors& C, const uint8_t* Table,
                  core::TRefObject* Sender, const TResampleProgress& Progress) {
  const int32_t width = Dest->Width();
  const bool avx2 = core::SimdLevel() >= core::TSimdLevel::AVX2;
  for (int32_t y = 0; y < Dest->Height(); ++y) {
    const int32_t first = C.Start[size_t(y)], taps = C.Start[size_t(y) + 1] - first;
    const int32_t* index = C.Index.data() + first;
    const float* weight = C.Weight.data() + first;
    uint8_t* out = Dest->Lines8(y);
    // Without AVX2 nothing is done yet, and the scalar loop starts at column 0.
    const int32_t done = avx2 ? VerticalRowAvx2(Mid, width, index, weight, taps, out, Table) : 0;
    VerticalRowScalar(Mid, width, done, width, index, weight, taps, out, Table);
    if (!Report(Sender, Progress)) return;
  }
}

}  // namespace

// The kernel's value at distance X, in source pixels when enlarging. It must be 0 beyond the
// radius that ResampleFilterSupport gives for the same filter, so change the two together.
double ResampleFilterWeight(TResampleFilter Filter, double X) {
  const double a = std::fabs(X);
  switch (Filter) {
    case TResampleFilter::Box:
      // Open at one end so that a centre halfway between two pixels takes just one: at 2.5, pixel
      // 2 (X = 0.5) counts and pixel 3 (X = -0.5) does not.
      return X > -0.5 && X <= 0.5 ? 1 : 0;
    case TResampleFilter::Triangle:
      return a < 1 ? 1 - a : 0;
    case TResampleFilter::Hermite:
      return a < 1 ? (2 * a - 3) * X * X + 1 : 0;
    case TResampleFilter::Bell:
      // The pieces meet: at 0.5 both give 0.5. Those of BSpline likewise both give 1/6 at 1.
      if (a < 0.5) return 0.75 - X * X;
      return a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0;
    case TResampleFilter::BSpline:
      if (a < 1) return 0.5 * a * a * a - X * X + 2.0 / 3.0;
      return a < 2 ? (2 - a) * (2 - a) * (2 - a) / 6 : 0;
    case TResampleFilter::Lanczos3:
      return a < 3 ? Lanczos3(X) : 0;
    case TResampleFilter::Mitchell:
      if (a < 1) return (7 * a * a * a - 12 * X * X + 16.0 / 3.0) / 6;
      return a < 2 ? (-7.0 / 3.0 * a * a * a + 12 * X * X - 20 * a + 32.0 / 3.0) / 6 : 0;
  }
  return 0;
}

// The kernel's radius at scale 1, for callers to pass as Support. A larger Support just adds zero
// weights, which are dropped; a smaller one cuts off real taps.
float ResampleFilterSupport(TResampleFilter Filter) {
  switch (Filter) {
    case TResampleFilter::Box:
      return 0.5f;
    case TResampleFilter::Triangle:
    case TResampleFilter::Hermite:
      return 1;
    case TResampleFilter::Bell:
      return 1.5f;
    case TResampleFilter::BSpline:
    case TResampleFilter::Mitchell:
      return 2;
    case TResampleFilter::Lanczos3:
      return 3;
  }
  return 1;
}

// Unless aborted, Progress is called Dest width + Source height + 2 * Dest height times: once per
// position of each tap list and once per row of each pass.
void ResampleFiltered(TDirectBitmap* Source, TDirectBitmap* Dest, TResampleFilter Filter, float Support,
                      float Scale, core::TRefObject* Sender, std::span<const uint8_t> OutputTable,
                      const TResampleProgress& Progress) {
  XYL_ASSERT(Source && Dest, "");
  XYL_ASSERT(Source->Width() >= 2 && Source->Height() >= 2, "Source bitmap too small");
  XYL_ASSERT(Source->PixelFormat()->BytesPerPixel() == 1 && Dest->PixelFormat()->BytesPerPixel() == 1, "");
  // Checked before WindowFits, which divides by Scale; isfinite also refuses NaN.
  XYL_ASSERT(std::isfinite(Support) && Support > 0 && std::isfinite(Scale) && Scale > 0, "");
  // 4096 entries because the largest index StoreVertical and VerticalValue form is 4095.
  XYL_ASSERT(OutputTable.empty() || OutputTable.size() == 4096, "");
  XYL_ASSERT(WindowFits(Support, Scale, Dest->Width()) && WindowFits(Support, Scale, Dest->Height()),
             "Resampling window too large");
  TContributors columns, rows;
  if (!BuildContributors(columns, Dest->Width(), Source->Width(), Filter, Support, Scale, Sender, Progress))
    return;
  // Every value is written by the horizontal pass before it is read.
  std::unique_ptr<uint16_t[]> mid(new uint16_t[size_t(Dest->Width()) * size_t(Source->Height())]);
  // Source pixels are last read in this pass, and Dest is first written in VerticalPass.
  if (!HorizontalPass(Source, mid.get(), Dest->Width(), columns, Sender, Progress)) return;
  if (!BuildContributors(rows, Dest->Height(), Source->Height(), Filter, Support, Scale, Sender, Progress))
    return;
  VerticalPass(mid.get(), Dest, rows, OutputTable.empty() ? nullptr : OutputTable.data(), Sender, Progress);
}

}  // namespace raster
