#include "graphics/codecs/png_unfilter.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdlib>

#include "core/simd_level.h"

namespace codecs {
namespace {

// The predictor nearest to left + above - upper-left; ties go to left, then
// above.
inline uint8_t Paeth(int A, int B, int C) {
  const int pa = std::abs(B - C), pb = std::abs(A - C), pc = std::abs(A + B - 2 * C);
  if (pa <= pb && pa <= pc) return uint8_t(A);
  return pb <= pc ? uint8_t(B) : uint8_t(C);
}

// Bytes Start .. Count - 1; the left neighbour of bytes before Bpp is 0.
void UnfilterScalar(uint8_t Type, uint8_t* Row, const uint8_t* Above, int32_t Count, int32_t Bpp,
                    int32_t Start) {
  switch (Type) {
    case 1:
      for (int32_t i = Start < Bpp ? Bpp : Start; i < Count; ++i) Row[i] = uint8_t(Row[i] + Row[i - Bpp]);
      break;
    case 2:
      for (int32_t i = Start; i < Count; ++i) Row[i] = uint8_t(Row[i] + Above[i]);
      break;
    case 3:
      for (int32_t i = Start; i < Count; ++i)
        Row[i] = uint8_t(Row[i] + (((i >= Bpp ? Row[i - Bpp] : 0) + Above[i]) >> 1));
      break;
    case 4:
      for (int32_t i = Start; i < Count; ++i)
        Row[i] = i >= Bpp ? uint8_t(Row[i] + Paeth(Row[i - Bpp], Above[i], Above[i - Bpp]))
                          : uint8_t(Row[i] + Above[i]);
      break;
    default:
      break;
  }
}

// ---- Up over 16 (SSE2) or 32 (AVX2) bytes at a time. Sub, Average and
// Paeth stay scalar: each byte needs the one just produced to its left, and a
// pixel-at-a-time vector form measured slower than the scalar loop here ----

int32_t UpSSE2(uint8_t* Row, const uint8_t* Above, int32_t Count) {
  int32_t i = 0;
  for (; i + 16 <= Count; i += 16) {
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Row + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Above + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Row + i), _mm_add_epi8(r, a));
  }
  return i;
}

__attribute__((target("avx2"))) int32_t UpAVX2(uint8_t* Row, const uint8_t* Above, int32_t Count) {
  int32_t i = 0;
  for (; i + 32 <= Count; i += 32) {
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Row + i));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Above + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Row + i), _mm256_add_epi8(r, a));
  }
  return i;
}

void SwapRgbScalar(const uint8_t* Src, uint8_t* Dst, int32_t Start, int32_t Pixels) {
  for (int32_t i = Start; i < Pixels; ++i) {
    Dst[3 * i] = Src[3 * i + 2];
    Dst[3 * i + 1] = Src[3 * i + 1];
    Dst[3 * i + 2] = Src[3 * i];
  }
}

// Five pixels per 16-byte load and store; the store's last byte (the next
// pixel's first) is written again by the next step or the scalar tail, and
// loads and stores stay inside the rows. Answers the pixels done.
__attribute__((target("avx2"))) int32_t SwapRgbAVX2(const uint8_t* Src, uint8_t* Dst, int32_t Pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int32_t i = 0;
  for (; 3 * i + 16 <= 3 * Pixels; i += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 3 * i), _mm_shuffle_epi8(v, order));
  }
  return i;
}

}  // namespace

void SwapRgbRow(const uint8_t* Src, uint8_t* Dst, int32_t Pixels) {
  const int32_t done = core::SimdLevel() == core::TSimdLevel::AVX2 ? SwapRgbAVX2(Src, Dst, Pixels) : 0;
  SwapRgbScalar(Src, Dst, done, Pixels);
}

void UnfilterPngRow(uint8_t Type, uint8_t* Row, const uint8_t* Above, int32_t Count, int32_t Bpp) {
  const core::TSimdLevel level = core::SimdLevel();
  int32_t done = 0;
  if (level != core::TSimdLevel::Scalar && Type == 2)
    done = level == core::TSimdLevel::AVX2 ? UpAVX2(Row, Above, Count) : UpSSE2(Row, Above, Count);
  UnfilterScalar(Type, Row, Above, Count, Bpp, done);
}

}  // namespace codecs
