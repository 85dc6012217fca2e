#include "graphics/codecs/png_unfilter.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstdlib>
#include <cstring>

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

// ---- SSE2: Up over 16 bytes at a time; Sub, Average and Paeth one pixel
// of 3 to 8 bytes at a time, as the left neighbour is the previous result ----

inline __m128i LoadPixel(const uint8_t* P, int32_t Bpp) {
  uint64_t v = 0;
  std::memcpy(&v, P, size_t(Bpp));
  return _mm_cvtsi64_si128(int64_t(v));
}
inline void StorePixel(uint8_t* P, __m128i V, int32_t Bpp) {
  const uint64_t v = uint64_t(_mm_cvtsi128_si64(V));
  std::memcpy(P, &v, size_t(Bpp));
}
inline __m128i Abs16(__m128i V) { return _mm_max_epi16(V, _mm_sub_epi16(_mm_setzero_si128(), V)); }
inline __m128i Select(__m128i Mask, __m128i A, __m128i B) {
  return _mm_or_si128(_mm_and_si128(Mask, A), _mm_andnot_si128(Mask, B));
}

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

// Whole pixels of Sub, Average or Paeth; answers the bytes done.
int32_t PixelsSSE2(uint8_t Type, uint8_t* Row, const uint8_t* Above, int32_t Count, int32_t Bpp) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero, c = zero;  // left and upper-left, 0 before the row
  int32_t i = 0;
  for (; i + Bpp <= Count; i += Bpp) {
    __m128i x = LoadPixel(Row + i, Bpp);
    if (Type == 1) {
      x = _mm_add_epi8(x, a);
    } else {
      const __m128i b = LoadPixel(Above + i, Bpp);
      if (Type == 3) {
        // Floor of the mean: the rounded-up mean less the odd bit.
        const __m128i mean =
            _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        x = _mm_add_epi8(x, mean);
      } else {
        const __m128i a16 = _mm_unpacklo_epi8(a, zero), b16 = _mm_unpacklo_epi8(b, zero),
                      c16 = _mm_unpacklo_epi8(c, zero);
        const __m128i pa = Abs16(_mm_sub_epi16(b16, c16)), pb = Abs16(_mm_sub_epi16(a16, c16));
        const __m128i pc = Abs16(_mm_add_epi16(_mm_sub_epi16(b16, c16), _mm_sub_epi16(a16, c16)));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i nearest =
            Select(_mm_cmpeq_epi16(smallest, pa), a16, Select(_mm_cmpeq_epi16(smallest, pb), b16, c16));
        x = _mm_add_epi8(x, _mm_packus_epi16(nearest, nearest));
        c = b;
      }
    }
    StorePixel(Row + i, x, Bpp);
    a = x;
  }
  return i;
}

}  // namespace

void UnfilterPngRow(uint8_t Type, uint8_t* Row, const uint8_t* Above, int32_t Count, int32_t Bpp) {
  const core::TSimdLevel level = core::SimdLevel();
  int32_t done = 0;
  if (level != core::TSimdLevel::Scalar) {
    if (Type == 2)
      done = level == core::TSimdLevel::AVX2 ? UpAVX2(Row, Above, Count) : UpSSE2(Row, Above, Count);
    else if ((Type == 1 || Type == 3 || Type == 4) && Bpp >= 3)
      done = PixelsSSE2(Type, Row, Above, Count, Bpp);
  }
  UnfilterScalar(Type, Row, Above, Count, Bpp, done);
}

}  // namespace codecs
