#include "graphics/raster/pixel_rows.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "core/simd_level.h"
#include "graphics/raster/sys_pixel_format.h"

namespace raster {
namespace {

using core::TSimdLevel;

TSimdLevel Level() { return core::SimdLevel(); }

// A plan as word operations: every mapped byte moves by a right shift, then a
// left shift, and a mask keeps it; fill bytes are ORed in. Unused terms have a
// zero mask, so the loops need no branch per byte.
struct TWordPlan {
  uint32_t Right[4] = {}, Left[4] = {}, Mask[4] = {};
  uint32_t Fill = 0;
};

TWordPlan MakeWordPlan(const TConvertByte& P) {
  TWordPlan w;
  for (int32_t k = 0; k < P.MapCount; ++k) {
    const int32_t shift = 8 * (int32_t(P.MapDest[k]) - int32_t(P.MapSource[k]));
    w.Right[k] = uint32_t(shift < 0 ? -shift : 0);
    w.Left[k] = uint32_t(shift > 0 ? shift : 0);
    w.Mask[k] = 0xFFu << (8 * P.MapDest[k]);
  }
  for (int32_t k = 0; k < P.FillCount; ++k) w.Fill |= uint32_t(P.FillValue[k]) << (8 * P.FillDest[k]);
  return w;
}

// Strides as constants, so the byte moves compile to plain loads and stores.
template <int S, int D>
void ShuffleWords(const TWordPlan& W, uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i, Source += S, Dest += D) {
    uint32_t in = 0;
    std::memcpy(&in, Source, S);  // little-endian: byte k is bits 8k..8k+7
    uint32_t out = W.Fill;
    for (int k = 0; k < 4; ++k) out |= ((in >> W.Right[k]) << W.Left[k]) & W.Mask[k];
    std::memcpy(Dest, &out, D);
  }
}

template <int S>
void ShuffleWordsTo(int32_t D, const TWordPlan& W, uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  switch (D) {
    case 1:
      ShuffleWords<S, 1>(W, Dest, Source, Count);
      break;
    case 2:
      ShuffleWords<S, 2>(W, Dest, Source, Count);
      break;
    case 3:
      ShuffleWords<S, 3>(W, Dest, Source, Count);
      break;
    default:
      ShuffleWords<S, 4>(W, Dest, Source, Count);
      break;
  }
}

void ShuffleScalar(const TConvertByte& P, uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  if (Count <= 0) return;
  const TWordPlan w = MakeWordPlan(P);
  switch (P.SourceStride) {
    case 1:
      ShuffleWordsTo<1>(P.DestStride, w, Dest, Source, Count);
      break;
    case 2:
      ShuffleWordsTo<2>(P.DestStride, w, Dest, Source, Count);
      break;
    case 3:
      ShuffleWordsTo<3>(P.DestStride, w, Dest, Source, Count);
      break;
    default:
      ShuffleWordsTo<4>(P.DestStride, w, Dest, Source, Count);
      break;
  }
}

// A 16-byte pshufb control that shuffles the four pixels of one lane, and the
// fill bytes to OR in afterwards (their control bytes are 0x80: zero).
void MakeLaneControl(const TConvertByte& P, uint8_t Control[16], uint8_t Fill[16]) {
  std::memset(Control, 0x80, 16);
  std::memset(Fill, 0, 16);
  for (int32_t p = 0; p < 4; ++p) {
    for (int32_t k = 0; k < P.MapCount; ++k)
      Control[p * 4 + P.MapDest[k]] = uint8_t(p * P.SourceStride + P.MapSource[k]);
    for (int32_t k = 0; k < P.FillCount; ++k) Fill[p * 4 + P.FillDest[k]] = P.FillValue[k];
  }
}

// Four source pixels of Stride bytes into each 128-bit lane: one 32-byte load,
// its dwords 3 .. 6 moved up for the second lane when the pixels are 3 bytes.
__attribute__((target("avx2"))) inline __m256i Load8(const uint8_t* Source, int32_t Stride) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source));
  if (Stride == 4) return v;
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
}

// 8 pixels of 3 or 4 bytes to 8 pixels of 4 bytes per step: each 128-bit lane
// takes four source pixels from its own load, so the in-lane shuffle suffices.
__attribute__((target("avx2"))) int32_t ShuffleToQuadAvx2(const TConvertByte& P, uint8_t* Dest,
                                                          const uint8_t* Source, int32_t Count) {
  alignas(16) uint8_t control[16], fill[16];
  MakeLaneControl(P, control, fill);
  const __m128i c128 = _mm_load_si128(reinterpret_cast<const __m128i*>(control));
  const __m128i f128 = _mm_load_si128(reinterpret_cast<const __m128i*>(fill));
  const __m256i c = _mm256_broadcastsi128_si256(c128);
  const __m256i f = _mm256_broadcastsi128_si256(f128);
  const int32_t s = P.SourceStride;
  // The 32-byte load of 8 pixels must end inside the source.
  int32_t i = 0;
  // Two blocks per step keep more loads in flight.
  for (; i + 16 <= Count && (Count - i) * s >= 8 * s + 32; i += 16) {
    const __m256i a = Load8(Source + i * s, s), b = Load8(Source + (i + 8) * s, s);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + i * 4),
                        _mm256_or_si256(_mm256_shuffle_epi8(a, c), f));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + i * 4 + 32),
                        _mm256_or_si256(_mm256_shuffle_epi8(b, c), f));
  }
  for (; i + 8 <= Count && (Count - i) * s >= 32; i += 8) {
    const __m256i r = _mm256_or_si256(_mm256_shuffle_epi8(Load8(Source + i * s, s), c), f);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + i * 4), r);
  }
  return i;
}

// A word plan in SSE2 registers, applied to four 4-byte pixels at once.
class TSse2WordPlan {
 public:
  explicit TSse2WordPlan(const TConvertByte& P) {
    const TWordPlan w = MakeWordPlan(P);
    for (int k = 0; k < 4; ++k) {
      Right_[k] = _mm_cvtsi32_si128(int32_t(w.Right[k]));
      Left_[k] = _mm_cvtsi32_si128(int32_t(w.Left[k]));
      Mask_[k] = _mm_set1_epi32(int32_t(w.Mask[k]));
    }
    Fill_ = _mm_set1_epi32(int32_t(w.Fill));
  }
  __m128i Apply(__m128i V) const {
    __m128i r = Fill_;
    for (int k = 0; k < 4; ++k)
      r = _mm_or_si128(r, _mm_and_si128(_mm_sll_epi32(_mm_srl_epi32(V, Right_[k]), Left_[k]), Mask_[k]));
    return r;
  }

 private:
  __m128i Right_[4], Left_[4], Mask_[4], Fill_;
};

// 4-byte to 4-byte shuffles on the SSE2 baseline: every mapped byte is a
// shift of the 32-bit pixel and a mask; fill bytes are ORed in.
int32_t ShuffleQuadSse2(const TConvertByte& P, uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  const TSse2WordPlan plan(P);
  int32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + i * 4), plan.Apply(v));
  }
  return i;
}

// 3-byte to 4-byte shuffles on the SSE2 baseline: four 3-byte pixels are
// spread into four dwords by byte shifts of one load (dword i takes bytes
// 3i .. 3i + 2), then moved like 4-byte pixels.
int32_t ShuffleTriToQuadSse2(const TConvertByte& P, uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  const TSse2WordPlan plan(P);
  const __m128i low3 = _mm_set_epi32(0, 0, 0, 0xFFFFFF);
  int32_t i = 0;
  // Each load reads 16 bytes for 12: it must end inside the source.
  for (; i + 4 <= Count && (Count - i) * 3 >= 16; i += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + i * 3));
    const __m128i v = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(x, low3), _mm_and_si128(_mm_slli_si128(x, 1), _mm_slli_si128(low3, 4))),
        _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 2), _mm_slli_si128(low3, 8)),
                     _mm_and_si128(_mm_slli_si128(x, 3), _mm_slli_si128(low3, 12))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + i * 4), plan.Apply(v));
  }
  return i;
}

// 4 pixels per step: colour words times the alpha word, shifted right by 8;
// Exact divides by 255 as (x + 1 + (x >> 8)) >> 8, which equals x div 255 for
// every product of two bytes. Alpha bytes and opaque pixels keep their value.
template <bool Exact>
int32_t PremultiplySse2(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i one = _mm_set1_epi16(1);
  int32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + i * 4));
    __m128i halves[2] = {_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero)};
    for (__m128i& h : halves) {
      const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(h, 0xFF), 0xFF);
      __m128i x = _mm_mullo_epi16(h, a);
      if constexpr (Exact) x = _mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8));
      h = _mm_srli_epi16(x, 8);
    }
    __m128i r = _mm_packus_epi16(halves[0], halves[1]);
    const __m128i alpha = _mm_and_si128(v, alphaMask);
    r = _mm_or_si128(_mm_andnot_si128(alphaMask, r), alpha);
    const __m128i opaque = _mm_cmpeq_epi32(alpha, alphaMask);
    r = _mm_or_si128(_mm_and_si128(opaque, v), _mm_andnot_si128(opaque, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + i * 4), r);
  }
  return i;
}

// The same, 8 pixels per step.
template <bool Exact>
__attribute__((target("avx2"))) int32_t PremultiplyAvx2(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaMask = _mm256_set1_epi32(int32_t(0xFF000000u));
  const __m256i one = _mm256_set1_epi16(1);
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source + i * 4));
    __m256i halves[2] = {_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero)};
    for (__m256i& h : halves) {
      const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(h, 0xFF), 0xFF);
      __m256i x = _mm256_mullo_epi16(h, a);
      if constexpr (Exact) x = _mm256_add_epi16(_mm256_add_epi16(x, one), _mm256_srli_epi16(x, 8));
      h = _mm256_srli_epi16(x, 8);
    }
    __m256i r = _mm256_packus_epi16(halves[0], halves[1]);
    const __m256i alpha = _mm256_and_si256(v, alphaMask);
    r = _mm256_or_si256(_mm256_andnot_si256(alphaMask, r), alpha);
    r = _mm256_blendv_epi8(r, v, _mm256_cmpeq_epi32(alpha, alphaMask));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + i * 4), r);
  }
  return i;
}

template <bool Exact>
int32_t PremultiplyVector(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  switch (Level()) {
    case TSimdLevel::AVX2:
      return PremultiplyAvx2<Exact>(Dest, Source, Count);
    case TSimdLevel::SSE2:
      return PremultiplySse2<Exact>(Dest, Source, Count);
    default:
      return 0;
  }
}

template <bool Exact>
void PremultiplyTail(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i, Dest += 4, Source += 4) {
    const uint32_t a = Source[3];
    if (a == 255) {
      std::memmove(Dest, Source, 4);
      continue;
    }
    for (int32_t k = 0; k < 3; ++k) {
      const uint32_t x = Source[k] * a;
      Dest[k] = uint8_t(Exact ? x / 255 : x >> 8);
    }
    Dest[3] = uint8_t(a);
  }
}

struct TUnpremultiplyTable {
  uint32_t Factor[256];
  TUnpremultiplyTable() {
    Factor[0] = 0;
    for (uint32_t a = 1; a < 256; ++a) Factor[a] = 65280 / a;
  }
};
const TUnpremultiplyTable g_Unpremultiply;

// Colour c times the 16-bit factor f, shr 8, saturated, in 16-bit lanes: the
// product has 24 bits, so its high word is non-zero exactly when the result
// passes 255.
inline __m128i UnpremultiplyWords(__m128i C, __m128i F) {
  const __m128i hi = _mm_mulhi_epu16(C, F), lo = _mm_mullo_epi16(C, F);
  const __m128i over = _mm_andnot_si128(_mm_cmpeq_epi16(hi, _mm_setzero_si128()), _mm_set1_epi16(255));
  return _mm_or_si128(_mm_srli_epi16(lo, 8), over);
}

// Alpha bytes stay; pixels of alpha 0 or 255 are kept whole.
inline __m128i KeepAlphaAndEnds(__m128i R, __m128i V) {
  const __m128i alphaMask = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i alpha = _mm_and_si128(V, alphaMask);
  const __m128i keep =
      _mm_or_si128(_mm_cmpeq_epi32(alpha, _mm_setzero_si128()), _mm_cmpeq_epi32(alpha, alphaMask));
  R = _mm_or_si128(_mm_andnot_si128(alphaMask, R), alpha);
  return _mm_or_si128(_mm_and_si128(keep, V), _mm_andnot_si128(keep, R));
}

int32_t UnpremultiplySse2(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  const __m128i zero = _mm_setzero_si128();
  const uint32_t* factor = g_Unpremultiply.Factor;
  int32_t i = 0;
  for (; i + 4 <= Count; i += 4) {
    const uint8_t* s = Source + i * 4;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i f = _mm_setr_epi32(int32_t(factor[s[3]]), int32_t(factor[s[7]]), int32_t(factor[s[11]]),
                               int32_t(factor[s[15]]));
    f = _mm_or_si128(f, _mm_slli_epi32(f, 16));
    const __m128i lo = UnpremultiplyWords(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi32(f, f));
    const __m128i hi = UnpremultiplyWords(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi32(f, f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + i * 4), KeepAlphaAndEnds(_mm_packus_epi16(lo, hi), v));
  }
  return i;
}

__attribute__((target("avx2"))) inline __m256i UnpremultiplyWords(__m256i C, __m256i F) {
  const __m256i hi = _mm256_mulhi_epu16(C, F), lo = _mm256_mullo_epi16(C, F);
  const __m256i over =
      _mm256_andnot_si256(_mm256_cmpeq_epi16(hi, _mm256_setzero_si256()), _mm256_set1_epi16(255));
  return _mm256_or_si256(_mm256_srli_epi16(lo, 8), over);
}

__attribute__((target("avx2"))) int32_t UnpremultiplyAvx2(uint8_t* Dest, const uint8_t* Source,
                                                          int32_t Count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphaMask = _mm256_set1_epi32(int32_t(0xFF000000u));
  const int* factor = reinterpret_cast<const int*>(g_Unpremultiply.Factor);
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source + i * 4));
    __m256i f = _mm256_i32gather_epi32(factor, _mm256_srli_epi32(v, 24), 4);
    f = _mm256_or_si256(f, _mm256_slli_epi32(f, 16));
    const __m256i lo = UnpremultiplyWords(_mm256_unpacklo_epi8(v, zero), _mm256_unpacklo_epi32(f, f));
    const __m256i hi = UnpremultiplyWords(_mm256_unpackhi_epi8(v, zero), _mm256_unpackhi_epi32(f, f));
    __m256i r = _mm256_packus_epi16(lo, hi);
    const __m256i alpha = _mm256_and_si256(v, alphaMask);
    r = _mm256_or_si256(_mm256_andnot_si256(alphaMask, r), alpha);
    const __m256i keep =
        _mm256_or_si256(_mm256_cmpeq_epi32(alpha, zero), _mm256_cmpeq_epi32(alpha, alphaMask));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + i * 4), _mm256_blendv_epi8(r, v, keep));
  }
  return i;
}

// 16 pixels of 4 bytes to 48 bytes per step: each 16-byte load packs its
// four pixels' first three bytes at its low end, and byte shifts join them.
// A step stores only below where the next one loads, so in place works too.
__attribute__((target("avx2"))) int32_t DropFourthBytesAvx2(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t i = 0;
  for (; i + 16 <= Count; i += 16) {
    const uint8_t* s = Source + size_t(i) * 4;
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), pack);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), pack);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), pack);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), pack);
    uint8_t* o = Dest + size_t(i) * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  return i;
}

// ---- BGRA rows to BT.601 YCbCr ----

constexpr int32_t Fixed(double V) { return int32_t(V * 65536.0 + (V < 0 ? -0.5 : 0.5)); }

// The studio-range matrix in 16.16 with the rounding half folded into the
// offsets. Every sum stays positive, so the shift is a floor.
struct T601 {
  static constexpr int32_t YR = Fixed(0.8588 * 0.299), YG = Fixed(0.8588 * 0.587), YB = Fixed(0.8588 * 0.114);
  static constexpr int32_t Y0 = Fixed(15.9375) + 32768;
  static constexpr int32_t UR = Fixed(-0.4955 * 0.299), UG = Fixed(-0.4955 * 0.587), UB = Fixed(0.4955 * 0.886);
  static constexpr int32_t VR = Fixed(0.6266 * 0.701), VG = Fixed(-0.6266 * 0.587), VB = Fixed(-0.6266 * 0.114);
  static constexpr int32_t C0 = Fixed(127.5) + 32768;
};

void Ycbcr601Scalar(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i, Dest += 3, Source += 4) {
    const int32_t b = Source[0], g = Source[1], r = Source[2];
    const int32_t y = (T601::YR * r + T601::YG * g + T601::YB * b + T601::Y0) >> 16;
    const int32_t cb = (T601::UR * r + T601::UG * g + T601::UB * b + T601::C0) >> 16;
    const int32_t cr = (T601::VR * r + T601::VG * g + T601::VB * b + T601::C0) >> 16;
    Dest[0] = uint8_t(cr);
    Dest[1] = uint8_t(cb);
    Dest[2] = uint8_t(y);
  }
}

// (Kr R + Kg G + Kb B + K0) >> 16 in each 32-bit lane.
__attribute__((target("avx2"))) inline __m256i MatrixRow(__m256i R, __m256i G, __m256i B, __m256i Kr, __m256i Kg,
                                                          __m256i Kb, __m256i K0) {
  const __m256i s = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(Kr, R), _mm256_mullo_epi32(Kg, G)),
                                     _mm256_add_epi32(_mm256_mullo_epi32(Kb, B), K0));
  return _mm256_srai_epi32(s, 16);
}

// 8 pixels a step in 32-bit lanes, the scalar sums exactly. Each 128-bit
// half packs its four pixels into 12 bytes and stores 16: the 4 bytes past
// the step land where later pixels are written (and, in place, where the
// step has read already), so the loop leaves the row's last pixels to the
// scalar tail.
__attribute__((target("avx2"))) int32_t Ycbcr601Avx2(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  const __m256i yr = _mm256_set1_epi32(T601::YR), yg = _mm256_set1_epi32(T601::YG),
                yb = _mm256_set1_epi32(T601::YB), y0 = _mm256_set1_epi32(T601::Y0);
  const __m256i ur = _mm256_set1_epi32(T601::UR), ug = _mm256_set1_epi32(T601::UG),
                ub = _mm256_set1_epi32(T601::UB);
  const __m256i vr = _mm256_set1_epi32(T601::VR), vg = _mm256_set1_epi32(T601::VG),
                vb = _mm256_set1_epi32(T601::VB), c0 = _mm256_set1_epi32(T601::C0);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t i = 0;
  for (; i + 10 <= Count; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source + size_t(i) * 4));
    const __m256i b = _mm256_and_si256(p, byteMask);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), byteMask);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(p, 16), byteMask);
    const __m256i y = MatrixRow(r, g, b, yr, yg, yb, y0), cb = MatrixRow(r, g, b, ur, ug, ub, c0),
                  cr = MatrixRow(r, g, b, vr, vg, vb, c0);
    const __m256i px = _mm256_or_si256(cr, _mm256_or_si256(_mm256_slli_epi32(cb, 8), _mm256_slli_epi32(y, 16)));
    uint8_t* o = Dest + size_t(i) * 3;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(_mm256_castsi256_si128(px), pack));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm_shuffle_epi8(_mm256_extracti128_si256(px, 1), pack));
  }
  return i;
}

// ---- YCbCr rows into planes ----

uint8_t Clamp8(int32_t V) { return uint8_t(std::clamp(V, 0, 255)); }

// BT.601 limited-range YCbCr to BT.709 limited-range YCbCr, 16.16 fixed
// point: the 709 matrix times the inverse 601 one, with the luma scale 219
// and the chroma scale 224 of studio range on both sides.
struct T709 {
  static uint8_t Y(int32_t Y, int32_t Cb, int32_t Cr) {
    return Clamp8(Y + ((-7573 * (Cb - 128) - 13627 * (Cr - 128) + 32768) >> 16));
  }
  static uint8_t Cb(int32_t Cb, int32_t Cr) {
    return Clamp8(128 + ((66758 * (Cb - 128) + 7512 * (Cr - 128) + 32768) >> 16));
  }
  static uint8_t Cr(int32_t Cb, int32_t Cr) {
    return Clamp8(128 + ((4918 * (Cb - 128) + 67196 * (Cr - 128) + 32768) >> 16));
  }
};

// The scalar rows are written for the compiler to vectorise: the luma of a
// row and its chroma are separate loops without branches, the layout a
// template argument, the pointers unaliased.
template <bool Bt709>
void LumaRow(const uint8_t* __restrict Src, int32_t From, int32_t Width, uint8_t* __restrict Y) {
  for (int32_t x = From; x < Width; ++x) {
    const uint8_t* s = Src + 3 * x;
    if constexpr (Bt709) Y[x] = T709::Y(s[2], s[1], s[0]);
    else Y[x] = s[2];
  }
}

// The rounded mean chroma of each block of XStep pixels of the row and the
// row below it, from sample From on: into U and V, or with Interleaved as
// Cb, Cr pairs into U. A run cut short by the row's end repeats its pixel.
template <bool Bt709, int32_t XStep, bool Interleaved>
void ChromaRow(const uint8_t* __restrict Src, const uint8_t* __restrict Below, int32_t From, int32_t Width,
               uint8_t* __restrict U, uint8_t* __restrict V) {
  const int32_t samples = (Width + XStep - 1) / XStep;
  for (int32_t c = From; c < samples; ++c) {
    const int32_t x0 = XStep * c, x1 = std::min(x0 + XStep - 1, Width - 1);
    const uint8_t *a = Src + 3 * x0, *b = Src + 3 * x1, *d = Below + 3 * x0, *e = Below + 3 * x1;
    const int32_t cr = (a[0] + b[0] + d[0] + e[0] + 2) >> 2, cb = (a[1] + b[1] + d[1] + e[1] + 2) >> 2;
    const uint8_t outCb = Bt709 ? T709::Cb(cb, cr) : uint8_t(cb);
    const uint8_t outCr = Bt709 ? T709::Cr(cb, cr) : uint8_t(cr);
    if constexpr (Interleaved) {
      U[2 * c] = outCb;
      U[2 * c + 1] = outCr;
    } else {
      U[c] = outCb;
      V[c] = outCr;
    }
  }
}

// The BT.709 turn with half-width chroma, 16 pixels a step: the same
// fixed-point sums as T709. The chroma factors 66758 and 67196 do not fit 16
// bits, so their 65536 part is added as the difference itself (an arithmetic
// shift of a sum with a multiple of 65536 in it is that multiple plus the
// shift of the rest). Packing saturates as Clamp8 clamps.

// The shuffle that picks channel Channel (0 Cr, 1 Cb, 2 Y) of every Step-th
// pixel of 16 out of the 16 bytes of 48 that register Part holds; lanes
// beyond Count pixels and those of other registers stay 0.
constexpr std::array<uint8_t, 16> PickMask(int32_t Channel, int32_t Part, int32_t Step) {
  std::array<uint8_t, 16> m{};
  for (int32_t j = 0; j < 16; ++j) {
    const int32_t byte = 3 * Step * j + Channel;
    m[size_t(j)] = j < 16 / Step && byte / 16 == Part ? uint8_t(byte % 16) : uint8_t(0x80);
  }
  return m;
}

struct TPickMasks {
  alignas(16) std::array<uint8_t, 16> M[3][2][3];  // channel, step 1 or 2, register
};
constexpr TPickMasks MakePickMasks() {
  TPickMasks p{};
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t s = 0; s < 2; ++s)
      for (int32_t r = 0; r < 3; ++r) p.M[c][s][r] = PickMask(c, r, s + 1);
  return p;
}
constexpr TPickMasks kPickMasks = MakePickMasks();

__attribute__((target("avx2"))) inline __m128i Pick(const __m128i (&Parts)[3], int32_t Channel, int32_t Step) {
  const auto& m = kPickMasks.M[Channel][Step - 1];
  __m128i r = _mm_setzero_si128();
  for (int32_t i = 0; i < 3; ++i)
    r = _mm_or_si128(r, _mm_shuffle_epi8(Parts[i], _mm_load_si128(reinterpret_cast<const __m128i*>(m[size_t(i)].data()))));
  return r;
}

// Base + ((A x Ca + B x Cb + 32768) >> 16) for the 8 (low) 16-bit lanes of
// A, B and Base, saturated to bytes in the low 8 bytes.
__attribute__((target("avx2"))) inline __m128i Sum8(__m128i A, __m128i B, __m128i Base, __m128i Coefficients) {
  const __m128i round = _mm_set1_epi32(32768);
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(A, B), Coefficients), round), 16);
  const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(A, B), Coefficients), round), 16);
  const __m128i sum = _mm_adds_epi16(_mm_packs_epi32(lo, hi), Base);
  return _mm_packus_epi16(sum, sum);
}

inline __m128i Pair(int16_t A, int16_t B) {
  return _mm_set1_epi32(int32_t(uint32_t(uint16_t(A)) | (uint32_t(uint16_t(B)) << 16)));
}

// The 16 bytes of 48 pixel bytes at S.
__attribute__((target("avx2"))) inline void LoadPixels16(const uint8_t* S, __m128i (&Parts)[3]) {
  for (int32_t i = 0; i < 3; ++i) Parts[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + 16 * i));
}

// Minus 128 of the rounded means of the 2 x 2 blocks of channel Channel of
// 16 pixels of a row and the row below: 8 16-bit lanes, as ChromaRow sums.
__attribute__((target("avx2"))) inline __m128i BlockMeanLess128(const __m128i (&Row)[3], const __m128i (&Below)[3],
                                                                int32_t Channel) {
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(Pick(Row, Channel, 1), ones),
                                    _mm_maddubs_epi16(Pick(Below, Channel, 1), ones));
  return _mm_sub_epi16(_mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2), _mm_set1_epi16(128));
}

// Pixels 0 .. 16 x n - 1 of a row; answers how many were done.
template <bool Interleaved>
__attribute__((target("avx2"))) int32_t Bt709HalfChromaRowAvx2(const uint8_t* Src, const uint8_t* Below,
                                                                int32_t Width, uint8_t* Y, uint8_t* U, uint8_t* V,
                                                                bool Chroma) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
  const __m128i lumaK = Pair(-7573, -13627), cbK = Pair(1222, 7512), crK = Pair(4918, 1660);
  int32_t x = 0;
  for (; x + 16 <= Width; x += 16) {
    __m128i parts[3];
    LoadPixels16(Src + 3 * x, parts);
    const __m128i y = Pick(parts, 2, 1), cb = Pick(parts, 1, 1), cr = Pick(parts, 0, 1);
    const __m128i dCbLo = _mm_sub_epi16(_mm_unpacklo_epi8(cb, zero), c128);
    const __m128i dCbHi = _mm_sub_epi16(_mm_unpackhi_epi8(cb, zero), c128);
    const __m128i dCrLo = _mm_sub_epi16(_mm_unpacklo_epi8(cr, zero), c128);
    const __m128i dCrHi = _mm_sub_epi16(_mm_unpackhi_epi8(cr, zero), c128);
    const __m128i yLo = Sum8(dCbLo, dCrLo, _mm_unpacklo_epi8(y, zero), lumaK);
    const __m128i yHi = Sum8(dCbHi, dCrHi, _mm_unpackhi_epi8(y, zero), lumaK);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Y + x), _mm_unpacklo_epi64(yLo, yHi));
    if (!Chroma) continue;
    // The 8 blocks' mean chroma.
    __m128i below[3];
    LoadPixels16(Below + 3 * x, below);
    const __m128i dCb = BlockMeanLess128(parts, below, 1), dCr = BlockMeanLess128(parts, below, 0);
    const __m128i outCb = Sum8(dCb, dCr, _mm_add_epi16(dCb, c128), cbK);
    const __m128i outCr = Sum8(dCb, dCr, _mm_add_epi16(dCr, c128), crK);
    if constexpr (Interleaved) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(U + x), _mm_unpacklo_epi8(outCb, outCr));
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(U + x / 2), outCb);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(V + x / 2), outCr);
    }
  }
  return x;
}

template <bool Bt709, int32_t XStep, bool Interleaved>
void YcbcrRow(const uint8_t* Src, const uint8_t* Below, int32_t Width, bool Chroma, uint8_t* Y, uint8_t* U,
              uint8_t* V) {
  int32_t done = 0;
  if constexpr (Bt709 && XStep == 2)
    if (Level() == TSimdLevel::AVX2)
      done = Bt709HalfChromaRowAvx2<Interleaved>(Src, Below, Width, Y, U, V, Chroma);
  LumaRow<Bt709>(Src, done, Width, Y);
  if (Chroma) ChromaRow<Bt709, XStep, Interleaved>(Src, Below, done / XStep, Width, U, V);
}

template <bool Bt709>
void YcbcrRowOfLayout(const TYcbcrPlaneRow& L, const uint8_t* Src, const uint8_t* Below, int32_t Width,
                      bool Chroma, uint8_t* Y, uint8_t* U, uint8_t* V) {
  if (L.ChromaStep == 1) {
    if (L.Interleaved) YcbcrRow<Bt709, 1, true>(Src, Below, Width, Chroma, Y, U, V);
    else YcbcrRow<Bt709, 1, false>(Src, Below, Width, Chroma, Y, U, V);
  } else if (L.Interleaved) {
    YcbcrRow<Bt709, 2, true>(Src, Below, Width, Chroma, Y, U, V);
  } else {
    YcbcrRow<Bt709, 2, false>(Src, Below, Width, Chroma, Y, U, V);
  }
}

}  // namespace

void DropFourthBytesRow(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  if (Count <= 0) return;
  const int32_t done = Level() == TSimdLevel::AVX2 ? DropFourthBytesAvx2(Dest, Source, Count) : 0;
  const uint8_t* s = Source + size_t(done) * 4;
  uint8_t* d = Dest + size_t(done) * 3;
  for (int32_t i = done; i < Count; ++i, s += 4, d += 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
}

void ShuffleBytesRow(const TConvertByte& Plan, uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  if (Count <= 0) return;
  int32_t done = 0;
  // In place is allowed only for equal strides; the vector loops load a block
  // before storing it, which is safe then.
  const TSimdLevel level = Level();
  if (level == TSimdLevel::AVX2 && Plan.DestStride == 4 &&
      (Plan.SourceStride == 3 || Plan.SourceStride == 4) && (Dest != Source || Plan.SourceStride == 4))
    done = ShuffleToQuadAvx2(Plan, Dest, Source, Count);
  else if (level >= TSimdLevel::SSE2 && Plan.DestStride == 4 && Plan.SourceStride == 4)
    done = ShuffleQuadSse2(Plan, Dest, Source, Count);
  else if (level >= TSimdLevel::SSE2 && Plan.DestStride == 4 && Plan.SourceStride == 3 && Dest != Source)
    done = ShuffleTriToQuadSse2(Plan, Dest, Source, Count);
  ShuffleScalar(Plan, Dest + done * Plan.DestStride, Source + done * Plan.SourceStride, Count - done);
}

void PremultiplyPixelsFast(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  if (Count <= 0) return;
  const int32_t done = PremultiplyVector<false>(Dest, Source, Count);
  PremultiplyTail<false>(Dest + done * 4, Source + done * 4, Count - done);
}

void PremultiplyPixelsExact(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  if (Count <= 0) return;
  const int32_t done = PremultiplyVector<true>(Dest, Source, Count);
  PremultiplyTail<true>(Dest + done * 4, Source + done * 4, Count - done);
}

void UnpremultiplyPixels(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  if (Count <= 0) return;
  const TSimdLevel level = Level();
  const int32_t done = level == TSimdLevel::AVX2   ? UnpremultiplyAvx2(Dest, Source, Count)
                       : level == TSimdLevel::SSE2 ? UnpremultiplySse2(Dest, Source, Count)
                                                   : 0;
  Dest += done * 4;
  Source += done * 4;
  for (int32_t i = done; i < Count; ++i, Dest += 4, Source += 4) {
    const uint32_t a = Source[3];
    if (a == 0 || a == 255) {
      std::memmove(Dest, Source, 4);
      continue;
    }
    const uint32_t f = g_Unpremultiply.Factor[a];
    for (int32_t k = 0; k < 3; ++k) {
      // A colour above its alpha (not a valid premultiplied pixel) would pass
      // 255 here; it saturates instead of wrapping to a dark value.
      const uint32_t c = (f * Source[k]) >> 8;
      Dest[k] = uint8_t(c > 255 ? 255 : c);
    }
    Dest[3] = uint8_t(a);
  }
}

void BgraRowToYcbcr601(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  if (Count <= 0) return;
  const int32_t done = Level() == TSimdLevel::AVX2 ? Ycbcr601Avx2(Dest, Source, Count) : 0;
  Ycbcr601Scalar(Dest + size_t(done) * 3, Source + size_t(done) * 4, Count - done);
}

void YcbcrRowToPlanes(const TYcbcrPlaneRow& Layout, const uint8_t* Source, const uint8_t* Below, int32_t Count,
                      bool Chroma, uint8_t* Y, uint8_t* U, uint8_t* V) {
  if (Count <= 0) return;
  if (!Below) Below = Source;
  if (Layout.Bt709) YcbcrRowOfLayout<true>(Layout, Source, Below, Count, Chroma, Y, U, V);
  else YcbcrRowOfLayout<false>(Layout, Source, Below, Count, Chroma, Y, U, V);
}

}  // namespace raster
