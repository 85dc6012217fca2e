#include "graphics/raster/filtered_resample.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/exceptions.h"
#include "core/simd_level.h"

namespace raster {
namespace {

constexpr float kToWord = 256.9607849121094f;
constexpr float kWordToByte = 1.0f / 257.0f;
constexpr float kWordToTable = 4095.0f / 65535.0f;

double Sinc(double X) {
  if (X == 0) return 1;
  const double a = X * std::numbers::pi;
  return std::sin(a) / a;
}

// Source taps of each destination position: Index[Start[i] .. Start[i + 1]).
struct TContributors {
  std::vector<int32_t> Start, Index;
  std::vector<float> Weight;
};

int32_t Mirror(int64_t J, int32_t N) {
  if (J < 0) J = -J;
  if (J >= N) J = 2 * int64_t(N) - J - 1;
  // Very small scales reach further than one mirror image: keep inside.
  return int32_t(std::clamp<int64_t>(J, 0, N - 1));
}

bool BuildContributors(TContributors& C, int32_t DestSize, int32_t SourceSize, TResampleFilter Filter,
                       float Support, float Scale, core::TRefObject* Sender,
                       const TResampleProgress& Progress) {
  C.Start.assign(1, 0);
  C.Index.clear();
  C.Weight.clear();
  const double s = Scale;
  const double width = s >= 1 ? double(Support) : double(Support) / s;
  const double factor = s >= 1 ? 1.0 : s;
  for (int32_t i = 0; i < DestSize; ++i) {
    const double centre = double(i) / s;
    const int64_t left = int64_t(std::floor(centre - width)), right = int64_t(std::ceil(centre + width));
    for (int64_t j = left; j <= right; ++j) {
      const double w = ResampleFilterWeight(Filter, (centre - double(j)) * factor) * factor;
      if (w == 0) continue;
      C.Index.push_back(Mirror(j, SourceSize));
      C.Weight.push_back(float(w));
    }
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

inline uint16_t HorizontalValue(float Sum) {
  return uint16_t(RoundInt(std::min(std::max(Sum, 0.0f), 255.0f) * kToWord));
}

inline uint8_t VerticalValue(float Sum, const uint8_t* Table) {
  const float v = std::min(std::max(Sum, 0.0f), 65535.0f);
  return Table ? Table[RoundInt(v * kWordToTable)] : uint8_t(RoundInt(v * kWordToByte));
}

// --- Scalar loops ---------------------------------------------------------------

void HorizontalRowScalar(const uint8_t* Source, uint16_t* Out, const TContributors& C, int32_t DestWidth) {
  for (int32_t i = 0; i < DestWidth; ++i) {
    float sum = 0;
    for (int32_t t = C.Start[size_t(i)]; t < C.Start[size_t(i) + 1]; ++t)
      sum = sum + C.Weight[size_t(t)] * float(Source[C.Index[size_t(t)]]);
    Out[i] = HorizontalValue(sum);
  }
}

void VerticalRowScalar(const std::vector<uint16_t>& Mid, int32_t MidWidth, int32_t First, int32_t Last,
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
  for (; j + 8 <= Width; j += 8) {
    __m128i r[8];
    for (int k = 0; k < 8; ++k) r[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Rows[k] + j));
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

// Eight rows at once: lane r of the sum is row r.
__attribute__((target("avx2"))) void HorizontalBlockAvx2(const float* Block, uint16_t* const* Out,
                                                         const TContributors& C, int32_t DestWidth) {
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f), toWord = _mm256_set1_ps(kToWord);
  alignas(16) uint16_t lanes[8];
  for (int32_t i = 0; i < DestWidth; ++i) {
    __m256 sum = zero;
    for (int32_t t = C.Start[size_t(i)]; t < C.Start[size_t(i) + 1]; ++t) {
      const __m256 v = _mm256_loadu_ps(Block + size_t(C.Index[size_t(t)]) * 8);
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(C.Weight[size_t(t)]), v));
    }
    const __m256i words =
        _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(sum, zero), top), toWord));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                    _mm_packus_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    for (int r = 0; r < 8; ++r) Out[r][i] = lanes[r];
  }
}

// Eight destination columns at once; answers the first column not done.
__attribute__((target("avx2"))) int32_t VerticalRowAvx2(const std::vector<uint16_t>& Mid, int32_t MidWidth,
                                                        const int32_t* Index, const float* Weight,
                                                        int32_t Taps, uint8_t* Out, const uint8_t* Table) {
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f);
  const __m256 toByte = _mm256_set1_ps(kWordToByte), toTable = _mm256_set1_ps(kWordToTable);
  int32_t i = 0;
  alignas(32) int32_t entries[8];
  for (; i + 8 <= MidWidth; i += 8) {
    __m256 sum = zero;
    for (int32_t t = 0; t < Taps; ++t) {
      const __m128i w16 = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(Mid.data() + size_t(Index[t]) * size_t(MidWidth) + size_t(i)));
      const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(w16));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(Weight[t]), v));
    }
    const __m256 limited = _mm256_min_ps(_mm256_max_ps(sum, zero), top);
    if (Table) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(entries),
                         _mm256_cvtps_epi32(_mm256_mul_ps(limited, toTable)));
      for (int k = 0; k < 8; ++k) Out[i + k] = Table[entries[k]];
    } else {
      const __m256i v = _mm256_cvtps_epi32(_mm256_mul_ps(limited, toByte));
      const __m128i w = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + i), _mm_packus_epi16(w, w));
    }
  }
  return i;
}

bool Report(core::TRefObject* Sender, const TResampleProgress& Progress) {
  if (!Progress) return true;
  bool abort = false;
  Progress(Sender, abort);
  return !abort;
}

bool HorizontalPass(TDirectBitmap* Source, std::vector<uint16_t>& Mid, int32_t DestWidth,
                    const TContributors& C, core::TRefObject* Sender, const TResampleProgress& Progress) {
  const int32_t height = Source->Height();
  int32_t y = 0;
  if (core::SimdLevel() >= core::TSimdLevel::AVX2) {
    std::vector<float> block(size_t(Source->Width()) * 8);
    for (; y + 8 <= height; y += 8) {
      const uint8_t* rows[8];
      uint16_t* out[8];
      for (int k = 0; k < 8; ++k) {
        rows[k] = Source->Lines8(y + k);
        out[k] = Mid.data() + size_t(y + k) * size_t(DestWidth);
      }
      InterleaveRowsAvx2(rows, Source->Width(), block.data());
      HorizontalBlockAvx2(block.data(), out, C, DestWidth);
      for (int k = 0; k < 8; ++k)
        if (!Report(Sender, Progress)) return false;
    }
  }
  for (; y < height; ++y) {
    HorizontalRowScalar(Source->Lines8(y), Mid.data() + size_t(y) * size_t(DestWidth), C, DestWidth);
    if (!Report(Sender, Progress)) return false;
  }
  return true;
}

void VerticalPass(const std::vector<uint16_t>& Mid, TDirectBitmap* Dest, const TContributors& C,
                  const uint8_t* Table, core::TRefObject* Sender, const TResampleProgress& Progress) {
  const int32_t width = Dest->Width();
  const bool avx2 = core::SimdLevel() >= core::TSimdLevel::AVX2;
  for (int32_t y = 0; y < Dest->Height(); ++y) {
    const int32_t first = C.Start[size_t(y)], taps = C.Start[size_t(y) + 1] - first;
    const int32_t* index = C.Index.data() + first;
    const float* weight = C.Weight.data() + first;
    uint8_t* out = Dest->Lines8(y);
    const int32_t done = avx2 ? VerticalRowAvx2(Mid, width, index, weight, taps, out, Table) : 0;
    VerticalRowScalar(Mid, width, done, width, index, weight, taps, out, Table);
    if (!Report(Sender, Progress)) return;
  }
}

}  // namespace

double ResampleFilterWeight(TResampleFilter Filter, double X) {
  const double a = std::fabs(X);
  switch (Filter) {
    case TResampleFilter::Box:
      return X > -0.5 && X <= 0.5 ? 1 : 0;
    case TResampleFilter::Triangle:
      return a < 1 ? 1 - a : 0;
    case TResampleFilter::Hermite:
      return a < 1 ? (2 * a - 3) * X * X + 1 : 0;
    case TResampleFilter::Bell:
      if (a < 0.5) return 0.75 - X * X;
      return a < 1.5 ? 0.5 * (a - 1.5) * (a - 1.5) : 0;
    case TResampleFilter::BSpline:
      if (a < 1) return 0.5 * a * a * a - X * X + 2.0 / 3.0;
      return a < 2 ? (2 - a) * (2 - a) * (2 - a) / 6 : 0;
    case TResampleFilter::Lanczos3:
      return a < 3 ? Sinc(X) * Sinc(X / 3) : 0;
    case TResampleFilter::Mitchell:
      if (a < 1) return (7 * a * a * a - 12 * X * X + 16.0 / 3.0) / 6;
      return a < 2 ? (-7.0 / 3.0 * a * a * a + 12 * X * X - 20 * a + 32.0 / 3.0) / 6 : 0;
  }
  return 0;
}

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

void ResampleFiltered(TDirectBitmap* Source, TDirectBitmap* Dest, TResampleFilter Filter, float Support,
                      float Scale, core::TRefObject* Sender, std::span<const uint8_t> OutputTable,
                      const TResampleProgress& Progress) {
  XYL_ASSERT(Source && Dest, "");
  XYL_ASSERT(Source->Width() >= 2 && Source->Height() >= 2, "Source bitmap too small");
  XYL_ASSERT(Source->PixelFormat()->BytesPerPixel() == 1 && Dest->PixelFormat()->BytesPerPixel() == 1, "");
  XYL_ASSERT(std::isfinite(Support) && Support > 0 && std::isfinite(Scale) && Scale > 0, "");
  XYL_ASSERT(OutputTable.empty() || OutputTable.size() == 4096, "");
  TContributors columns, rows;
  if (!BuildContributors(columns, Dest->Width(), Source->Width(), Filter, Support, Scale, Sender, Progress))
    return;
  std::vector<uint16_t> mid(size_t(Dest->Width()) * size_t(Source->Height()));
  if (!HorizontalPass(Source, mid, Dest->Width(), columns, Sender, Progress)) return;
  if (!BuildContributors(rows, Dest->Height(), Source->Height(), Filter, Support, Scale, Sender, Progress))
    return;
  VerticalPass(mid, Dest, rows, OutputTable.empty() ? nullptr : OutputTable.data(), Sender, Progress);
}

}  // namespace raster
