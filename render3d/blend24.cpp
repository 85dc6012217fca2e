#include "render3d/blend24.h"

#include <immintrin.h>

#include "core/exceptions.h"
#include "core/simd_level.h"

namespace render3d {

namespace {

// p + (k * (s - p)) div 256, the quotient truncated toward zero.
inline uint8_t Mix(int32_t P, int32_t S, int32_t K) { return uint8_t(P + K * (S - P) / 256); }

// Alpha weight of a pixel: the alpha itself at full opacity, else scaled.
inline int32_t AlphaWeight(int32_t Alpha, int32_t D) { return D > 255 ? Alpha : Alpha * D / 256; }

void ConstRowScalar(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t D) {
  for (int32_t i = 0; i < 3 * Count; ++i) Dest[i] = Mix(Dest[i], Source[i], D);
}

void AlphaRowScalar(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t D) {
  for (int32_t i = 0; i < Count; ++i, Dest += 3, Source += 4) {
    const int32_t k = AlphaWeight(Source[3], D);
    if (k == 0) continue;
    for (int c = 0; c < 3; ++c) Dest[c] = Mix(Dest[c], Source[c], k);
  }
}

// The vector form of Mix, exact for k in 0 .. 256: with d := |s - p|, p
// moves toward s by (k * d) shr 8, which is the truncated quotient on either
// side; it is the high half of the 16 x 16-bit product of d * 256 and k.
inline __m128i MixBytes(__m128i P, __m128i S, __m128i KLo, __m128i KHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mx = _mm_max_epu8(P, S);
  const __m128i diff = _mm_sub_epi8(mx, _mm_min_epu8(P, S));
  const __m128i up = _mm_cmpeq_epi8(mx, S);  // s >= p
  const __m128i qlo = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, diff), KLo);
  const __m128i qhi = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, diff), KHi);
  const __m128i q = _mm_packus_epi16(qlo, qhi);
  return _mm_or_si128(_mm_and_si128(up, _mm_add_epi8(P, q)), _mm_andnot_si128(up, _mm_sub_epi8(P, q)));
}

// Four 4-byte pixels to their first three bytes each, packed into bytes
// 0 .. 11 (12 .. 15 zero), with SSE2 shifts only.
inline __m128i Pack4To3(__m128i X) {
  const __m128i a = _mm_and_si128(X, _mm_set1_epi32(0x00FFFFFF));
  const __m128i lowDword = _mm_set1_epi64x(0xFFFFFFFFll);
  const __m128i q =
      _mm_or_si128(_mm_and_si128(a, lowDword), _mm_srli_epi64(_mm_andnot_si128(lowDword, a), 8));
  const __m128i lane0 = _mm_set_epi64x(0, -1);
  return _mm_or_si128(_mm_and_si128(q, lane0), _mm_srli_si128(_mm_andnot_si128(lane0, q), 2));
}

// Sixteen 4-byte pixels (four registers) as 48 bytes of 3-byte pixels.
inline void Pack16To3(const __m128i* X, __m128i* Out) {
  const __m128i r0 = Pack4To3(X[0]), r1 = Pack4To3(X[1]), r2 = Pack4To3(X[2]), r3 = Pack4To3(X[3]);
  Out[0] = _mm_or_si128(r0, _mm_slli_si128(r1, 12));
  Out[1] = _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8));
  Out[2] = _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4));
}

// The weight of each pixel in its three colour bytes (byte 3 zero).
inline __m128i WeightBytes(__m128i X, int32_t D) {
  __m128i k = _mm_srli_epi32(X, 24);
  if (D <= 255) k = _mm_srli_epi32(_mm_mullo_epi16(k, _mm_set1_epi32(D)), 8);
  return _mm_or_si128(k, _mm_or_si128(_mm_slli_epi32(k, 8), _mm_slli_epi32(k, 16)));
}

// Sixteen source pixels: their colour bytes and weights in destination layout.
inline void LoadAlpha16(const uint8_t* Source, int32_t D, __m128i* Colors, __m128i* Weights) {
  __m128i x[4], k[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16 * i));
    k[i] = WeightBytes(x[i], D);
  }
  Pack16To3(x, Colors);
  Pack16To3(k, Weights);
}

int32_t ConstRowSse2(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t D) {
  const __m128i k = _mm_set1_epi16(int16_t(D));
  const int32_t blocks = Count / 16;
  for (int32_t b = 0; b < blocks; ++b, Dest += 48, Source += 48) {
    for (int i = 0; i < 3; ++i) {
      auto* d = reinterpret_cast<__m128i*>(Dest + 16 * i);
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16 * i));
      _mm_storeu_si128(d, MixBytes(_mm_loadu_si128(d), s, k, k));
    }
  }
  return blocks * 16;
}

int32_t AlphaRowSse2(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t D) {
  const int32_t blocks = Count / 16;
  const __m128i zero = _mm_setzero_si128();
  for (int32_t b = 0; b < blocks; ++b, Dest += 48, Source += 64) {
    __m128i s[3], k[3];
    LoadAlpha16(Source, D, s, k);
    for (int i = 0; i < 3; ++i) {
      auto* d = reinterpret_cast<__m128i*>(Dest + 16 * i);
      const __m128i p = _mm_loadu_si128(d);
      _mm_storeu_si128(d, MixBytes(p, s[i], _mm_unpacklo_epi8(k[i], zero), _mm_unpackhi_epi8(k[i], zero)));
    }
  }
  return blocks * 16;
}

__attribute__((target("avx2"))) inline __m256i MixBytes256(__m256i P, __m256i S, __m256i KLo, __m256i KHi) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i mx = _mm256_max_epu8(P, S);
  const __m256i diff = _mm256_sub_epi8(mx, _mm256_min_epu8(P, S));
  const __m256i up = _mm256_cmpeq_epi8(mx, S);
  // unpack and pack both work within 128-bit lanes, so the order comes back.
  const __m256i qlo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, diff), KLo);
  const __m256i qhi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, diff), KHi);
  const __m256i q = _mm256_packus_epi16(qlo, qhi);
  return _mm256_or_si256(_mm256_and_si256(up, _mm256_add_epi8(P, q)),
                         _mm256_andnot_si256(up, _mm256_sub_epi8(P, q)));
}

__attribute__((target("avx2"))) int32_t ConstRowAvx2(uint8_t* Dest, const uint8_t* Source, int32_t Count,
                                                     int32_t D) {
  const __m256i k = _mm256_set1_epi16(int16_t(D));
  const int32_t blocks = Count / 32;
  for (int32_t b = 0; b < blocks; ++b, Dest += 96, Source += 96) {
    for (int i = 0; i < 3; ++i) {
      auto* d = reinterpret_cast<__m256i*>(Dest + 32 * i);
      const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source + 32 * i));
      _mm256_storeu_si256(d, MixBytes256(_mm256_loadu_si256(d), s, k, k));
    }
  }
  return blocks * 32;
}

// Four 4-byte pixels to their first three bytes each, in bytes 0 .. 11
// (12 .. 15 zero): Pack4To3 in one shuffle.
__attribute__((target("avx2"))) inline __m128i Pack4To3Shuffle(__m128i X) {
  return _mm_shuffle_epi8(X, _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
}

// WeightBytes followed by Pack4To3: each pixel's weight in its three colour
// bytes, packed like the colours. At full opacity the weight is the alpha
// byte itself, spread by the shuffle.
__attribute__((target("avx2"))) inline __m128i PackedWeights4(__m128i X, int32_t D) {
  if (D > 255)
    return _mm_shuffle_epi8(X, _mm_setr_epi8(3, 3, 3, 7, 7, 7, 11, 11, 11, 15, 15, 15, -1, -1, -1, -1));
  const __m128i k = _mm_srli_epi32(_mm_mullo_epi16(_mm_srli_epi32(X, 24), _mm_set1_epi32(D)), 8);
  return _mm_shuffle_epi8(k, _mm_setr_epi8(0, 0, 0, 4, 4, 4, 8, 8, 8, 12, 12, 12, -1, -1, -1, -1));
}

// Twelve-byte groups (bytes 12 .. 15 zero) joined into 48 contiguous bytes.
__attribute__((target("avx2"))) inline void Join4Groups(const __m128i* R, __m128i* Out) {
  Out[0] = _mm_or_si128(R[0], _mm_slli_si128(R[1], 12));
  Out[1] = _mm_or_si128(_mm_srli_si128(R[1], 4), _mm_slli_si128(R[2], 8));
  Out[2] = _mm_or_si128(_mm_srli_si128(R[2], 8), _mm_slli_si128(R[3], 4));
}

// The blended bytes of 32 pixels (96 bytes) from the destination's present
// ones, not stored; false when every weight is 0: those bytes stay as they
// are (text pictures are mostly such pixels), so nothing need be written.
__attribute__((target("avx2"))) inline bool Blend32(const uint8_t* Dest, const uint8_t* Source, int32_t D,
                                                    __m256i* Out) {
  __m128i colors[8], weights[8];
  for (int i = 0; i < 8; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16 * i));
    colors[i] = Pack4To3Shuffle(x);
    weights[i] = PackedWeights4(x, D);
  }
  __m128i any = weights[0];
  for (int i = 1; i < 8; ++i) any = _mm_or_si128(any, weights[i]);
  if (_mm_testz_si128(any, any)) return false;
  __m128i s[6], k[6];
  Join4Groups(colors, s);
  Join4Groups(colors + 4, s + 3);
  Join4Groups(weights, k);
  Join4Groups(weights + 4, k + 3);
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < 3; ++i) {
    const __m256i sv = _mm256_set_m128i(s[2 * i + 1], s[2 * i]);
    const __m256i kv = _mm256_set_m128i(k[2 * i + 1], k[2 * i]);
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Dest + 32 * i));
    Out[i] = MixBytes256(p, sv, _mm256_unpacklo_epi8(kv, zero), _mm256_unpackhi_epi8(kv, zero));
  }
  return true;
}

// The same for 16 pixels (48 bytes).
__attribute__((target("avx2"))) inline bool Blend16(const uint8_t* Dest, const uint8_t* Source, int32_t D,
                                                    __m128i* Out) {
  __m128i colors[4], weights[4];
  for (int i = 0; i < 4; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16 * i));
    colors[i] = Pack4To3Shuffle(x);
    weights[i] = PackedWeights4(x, D);
  }
  const __m128i any =
      _mm_or_si128(_mm_or_si128(weights[0], weights[1]), _mm_or_si128(weights[2], weights[3]));
  if (_mm_testz_si128(any, any)) return false;
  __m128i s[3], k[3];
  Join4Groups(colors, s);
  Join4Groups(weights, k);
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 3; ++i) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Dest + 16 * i));
    Out[i] = MixBytes(p, s[i], _mm_unpacklo_epi8(k[i], zero), _mm_unpackhi_epi8(k[i], zero));
  }
  return true;
}

// The same for 8 pixels (24 bytes: Out[0] all 16, the low 8 of Out[1]).
__attribute__((target("avx2"))) inline bool Blend8(const uint8_t* Dest, const uint8_t* Source, int32_t D,
                                                   __m128i* Out) {
  const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source));
  const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16));
  const __m128i k0 = PackedWeights4(x0, D), k1 = PackedWeights4(x1, D);
  const __m128i any = _mm_or_si128(k0, k1);
  if (_mm_testz_si128(any, any)) return false;
  const __m128i c0 = Pack4To3Shuffle(x0), c1 = Pack4To3Shuffle(x1);
  const __m128i s[2] = {_mm_or_si128(c0, _mm_slli_si128(c1, 12)), _mm_srli_si128(c1, 4)};
  const __m128i k[2] = {_mm_or_si128(k0, _mm_slli_si128(k1, 12)), _mm_srli_si128(k1, 4)};
  const __m128i p[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(Dest)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Dest + 16))};
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 2; ++i)
    Out[i] = MixBytes(p[i], s[i], _mm_unpacklo_epi8(k[i], zero), _mm_unpackhi_epi8(k[i], zero));
  return true;
}

// Rows of 8 pixels or more, in steps of 32, then one of 16 and one of 8
// where they fit. A row whose length is no multiple of 8 takes one more step
// of 8 ending at the row's end: it overlaps the step before, so it is worked
// out from the bytes as they were before any step ran and stored after all
// of them; its overlap then holds what the earlier step stored there (each
// pixel's result depends only on its own bytes). Shorter rows are left to the
// scalar loop (answers 0).
__attribute__((target("avx2"))) int32_t AlphaRowAvx2(uint8_t* Dest, const uint8_t* Source, int32_t Count,
                                                     int32_t D) {
  if (Count < 8) return 0;
  const int32_t at = Count - 8;
  __m128i last[2];
  const bool lastChanged = Count % 8 != 0 && Blend8(Dest + 3 * at, Source + 4 * at, D, last);
  int32_t i = 0;
  for (; i + 32 <= Count; i += 32) {
    __m256i out[3];
    if (Blend32(Dest + 3 * i, Source + 4 * i, D, out))
      for (int j = 0; j < 3; ++j)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dest + 3 * i + 32 * j), out[j]);
  }
  if (i + 16 <= Count) {
    __m128i out[3];
    if (Blend16(Dest + 3 * i, Source + 4 * i, D, out))
      for (int j = 0; j < 3; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 3 * i + 16 * j), out[j]);
    i += 16;
  }
  if (i + 8 <= Count) {
    __m128i out[2];
    if (Blend8(Dest + 3 * i, Source + 4 * i, D, out)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 3 * i), out[0]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(Dest + 3 * i + 16), out[1]);
    }
  }
  if (lastChanged) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 3 * at), last[0]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Dest + 3 * at + 16), last[1]);
  }
  return Count;
}

// One row at the given level (read once per bitmap by BlendAlpha24).
void AlphaRow(core::TSimdLevel Level, uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t D) {
  int32_t done = 0;
  switch (Level) {
    case core::TSimdLevel::AVX2:
      done = AlphaRowAvx2(Dest, Source, Count, D);
      break;
    case core::TSimdLevel::SSE2:
      done = AlphaRowSse2(Dest, Source, Count, D);
      break;
    case core::TSimdLevel::Scalar:
      break;
  }
  AlphaRowScalar(Dest + 3 * done, Source + 4 * done, Count - done, D);
}

void CheckBlendArea(raster::TSysBitmap* Dest, raster::TSysBitmap* Source, const core::TRect& Rect,
                    core::TPoint Offset) {
  XYL_ASSERT(Dest && Source, "Blend24: nil bitmap");
  const int64_t w = int64_t(Rect.Right) - Rect.Left, h = int64_t(Rect.Bottom) - Rect.Top;
  XYL_ASSERT(Offset.X >= 0 && Offset.X + w <= Source->Width(), "Blend24: source columns outside");
  XYL_ASSERT(Offset.Y >= 0 && Offset.Y + h <= Source->Height(), "Blend24: source rows outside");
  XYL_ASSERT(Rect.Left >= 0 && Rect.Top >= 0 && Rect.Right <= Dest->Width() && Rect.Bottom <= Dest->Height(),
             "Blend24: rectangle outside the destination");
}

}  // namespace

void BlendConstRow24(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t D) {
  XYL_ASSERT(D >= 0 && D <= 256, "BlendConst24: weight outside 0 .. 256");
  int32_t done = 0;
  switch (core::SimdLevel()) {
    case core::TSimdLevel::AVX2:
      done = ConstRowAvx2(Dest, Source, Count, D);
      break;
    case core::TSimdLevel::SSE2:
      done = ConstRowSse2(Dest, Source, Count, D);
      break;
    case core::TSimdLevel::Scalar:
      break;
  }
  ConstRowScalar(Dest + 3 * done, Source + 3 * done, Count - done, D);
}

void BlendAlphaRow24(uint8_t* Dest, const uint8_t* Source, int32_t Count, int32_t D) {
  XYL_ASSERT(D >= 0, "BlendAlpha24: negative weight");
  AlphaRow(core::SimdLevel(), Dest, Source, Count, D);
}

void BlendConst24(raster::TSysBitmap* Dest, raster::TSysBitmap* Source, const core::TRect& Rect,
                  core::TPoint Offset, int32_t D) {
  CheckBlendArea(Dest, Source, Rect, Offset);
  XYL_ASSERT(Dest->BytesPerPixel() == 3 && Source->BytesPerPixel() == 3, "BlendConst24: not 24-bit");
  const int32_t w = Rect.Right - Rect.Left;
  for (int32_t y = Rect.Top; y < Rect.Bottom; ++y)
    BlendConstRow24(Dest->ScanLines8(y) + 3 * int64_t(Rect.Left),
                    Source->ScanLines8(Offset.Y + y - Rect.Top) + 3 * int64_t(Offset.X), w, D);
}

void BlendAlpha24(raster::TSysBitmap* Dest, raster::TSysBitmap* Source, const core::TRect& Rect,
                  core::TPoint Offset, int32_t D) {
  CheckBlendArea(Dest, Source, Rect, Offset);
  XYL_ASSERT(Dest->BytesPerPixel() == 3 && Source->BytesPerPixel() == 4, "BlendAlpha24: wrong depths");
  // As the row routine, which each row would call: only when there is a row.
  XYL_ASSERT(Rect.Top >= Rect.Bottom || D >= 0, "BlendAlpha24: negative weight");
  const core::TSimdLevel level = core::SimdLevel();
  const int32_t w = Rect.Right - Rect.Left;
  for (int32_t y = Rect.Top; y < Rect.Bottom; ++y)
    AlphaRow(level, Dest->ScanLines8(y) + 3 * int64_t(Rect.Left),
             Source->ScanLines8(Offset.Y + y - Rect.Top) + 4 * int64_t(Offset.X), w, D);
}

}  // namespace render3d
