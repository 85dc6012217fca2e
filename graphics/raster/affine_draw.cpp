/*
 * Draws a bitmap through an affine map by walking destination rows. BuildAffineOutline must have
 * answered true first; it sets up the basis and the four edges, from which OutlineRowSpan finds
 * the columns of a row. DrawRows maps pixel centres back to the source and either starts a run,
 * which advances by a constant fixed-point step, or draws one pixel with clamped taps. DrawAffine
 * checks the formats, cuts the clip to the destination and picks the template for the kind of
 * source.
 */
#include "graphics/raster/affine_draw.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/exceptions.h"
#include "core/simd_level.h"
#include "graphics/raster/fixed_point.h"

namespace raster {

namespace {

// NaN becomes 0 and values out of range stop at the int32_t limits, because casting either
// directly is undefined in C++.
int32_t ToInt(double V) {
  if (!(V == V)) return 0;
  return int32_t(std::clamp(V, -2147483648.0, 2147483647.0));
}

enum class TSourceKind { Opaque24, Premultiplied, Straight };

// LastX and LastY are the indexes of the last source column and row. A position whose integer part
// reaches them has no right or lower neighbour.
struct TRunParams {
  TFixedPoint Step;
  const TSysBitmap* Source;
  int32_t LastX, LastY;
  int32_t Opacity;
  core::TSimdLevel Level;  // read once per draw
};

// A sample as premultiplied colour and alpha.
struct TSample {
  uint32_t C[3];
  uint32_t A;
};

template <TSourceKind Kind>
TSample SampleAt(const TSysBitmap* S, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, TFixedPoint P,
                 bool Clamped) {
  constexpr int Bytes = Kind == TSourceKind::Opaque24 ? 3 : 4;
  const TBilinearWeights w = BilinearWeights(uint32_t(P.X) & 0xFFFF, uint32_t(P.Y) & 0xFFFF);
  const uint8_t *r0 = S->ScanLines8(Y0), *r1 = S->ScanLines8(Y1);
  const uint8_t *p00 = r0 + X0 * Bytes, *p10 = r0 + X1 * Bytes, *p01 = r1 + X0 * Bytes,
                *p11 = r1 + X1 * Bytes;
  TSample s;
  s.A = Bytes == 3 ? 255 : BilinearSum(w, p00[3], p10[3], p01[3], p11[3]) >> 16;
  for (int k = 0; k < 3; ++k) {
    if constexpr (Kind == TSourceKind::Straight) {
      if (s.A == 255) {
        // Opaque taps only: premultiplying keeps the colour, as every
        // straight-to-premultiplied copy does (a * c shr 24 would lose a level).
        s.C[k] = BilinearSum(w, p00[k], p10[k], p01[k], p11[k]) >> 16;
      } else if (Clamped) {
        // Edge taps are premultiplied one by one.
        const uint64_t bottom = uint64_t(w.W01) * p01[3] * p01[k] + uint64_t(w.W11) * p11[3] * p11[k];
        const uint64_t top = uint64_t(w.W00) * p00[3] * p00[k] + uint64_t(w.W10) * p10[3] * p10[k];
        // A transparent tap has the factor 0, so its colour does not bleed into the edge.
        s.C[k] = uint32_t(((bottom >> 8) + (top >> 8)) >> 16);
      } else {
        // The averaged colour is multiplied by the averaged alpha: with A = 128 and a weighted
        // colour of 200 * 65536 the result is 128 * 200 / 256 = 100.
        s.C[k] = uint32_t((uint64_t(s.A) * BilinearSum(w, p00[k], p10[k], p01[k], p11[k])) >> 24);
      }
    } else {
      s.C[k] = BilinearSum(w, p00[k], p10[k], p01[k], p11[k]) >> 16;
    }
  }
  return s;
}

// Below full opacity the premultiplied sample is scaled and laid over.
void CompositeScaled(uint8_t* D, TSample S, int32_t Opacity) {
  // Opacity 128 and sample alpha 200 give a = 100. A colour of 160 over 80 then becomes (155 * 80
  // >> 8) + (160 * 128 >> 8) = 48 + 80 = 128. While colour does not exceed alpha the sum cannot
  // pass 255.
  const uint32_t a = (S.A * uint32_t(Opacity)) >> 8;
  if (a == 0) return;
  for (int k = 0; k < 3; ++k) D[k] = uint8_t((((255 - a) * D[k]) >> 8) + ((S.C[k] * uint32_t(Opacity)) >> 8));
  D[3] = uint8_t((((255 - a) * D[3]) >> 8) + a);
}

template <TSourceKind Kind>
void CompositeRun(uint8_t* D, const TSample& S, int32_t Opacity) {
  if (Opacity < 255) return CompositeScaled(D, S, Opacity);
  if (S.A == 0) return;
  if (S.A == 255) {
    D[0] = uint8_t(S.C[0]), D[1] = uint8_t(S.C[1]), D[2] = uint8_t(S.C[2]), D[3] = 255;
    return;
  }
  const uint32_t v[4] = {S.C[0], S.C[1], S.C[2], S.A};
  for (int k = 0; k < 4; ++k) {
    if constexpr (Kind == TSourceKind::Straight) {
      // The old value is weighted by (256 - A) / 256 here but by (255 - A) / 256 in the other
      // branch: with A = 128 an old value of 200 keeps 100 here and 99 there.
      D[k] = uint8_t(v[k] + (((65536 - 256 * S.A) * D[k]) >> 16));
    } else {
      D[k] = uint8_t((((255 - S.A) * D[k]) >> 8) + v[k]);
    }
  }
}

void CompositeEdge(uint8_t* D, const TSample& S, int32_t Opacity) {
  if (Opacity < 255) return CompositeScaled(D, S, Opacity);
  if (S.A == 0) return;
  // At A = 255 m is still 511, so an old value of 255 adds 1 to the new one; the min below keeps
  // 255 + 1 from wrapping to 0.
  const uint32_t m = 65536 - 255 * S.A;
  const uint32_t v[4] = {S.C[0], S.C[1], S.C[2], S.A};
  for (int k = 0; k < 4; ++k) D[k] = uint8_t(std::min<uint32_t>(255, ((m * D[k]) >> 16) + v[k]));
}

// The unsigned view makes one comparison cover both ends: -0.5 is 0xFFFF8000, whose upper half
// 65535 is beyond any LastX. A source one pixel wide has LastX = 0, so each position stops and the
// whole image is drawn by EdgePixel.
bool RunStops(TFixedPoint T, const TRunParams& P) {
  return uint32_t(T.X) / 65536 >= uint32_t(P.LastX) || uint16_t(uint32_t(T.Y) >> 16) >= uint32_t(P.LastY);
}

// The pixels a run covers from T: the first is drawn (the caller checked it),
// then each next position until one stops the run or Count is reached.
int32_t RunLength(TFixedPoint T, int32_t Count, const TRunParams& P) {
  int32_t n = 1;
  for (; n < Count; ++n) {
    T = AddFixed(T, P.Step);
    if (RunStops(T, P)) break;
  }
  return n;
}

// The premultiplied run at full opacity in SSE2, one pixel per step with its
// four channels in lanes (BilinearSampleSse2: the scalar sums bit for bit).
// Stores wrap to a byte like the scalar stores.
void RunPremultipliedSse2(uint8_t* D, TFixedPoint T, int32_t Count, const TRunParams& P) {
  const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(0xFF);
  const TSysBitmap* source = P.Source;
  for (int32_t n = 0; n < Count; ++n, D += 4, T = AddFixed(T, P.Step)) {
    // Each load takes 8 bytes, the pixels x and x + 1. RunLength has already ended the run before
    // the last column and row, so neither the second pixel nor row y + 1 lies outside the source.
    const uint32_t x = uint32_t(T.X) >> 16, y = uint32_t(T.Y) >> 16;
    const uint8_t* r0 = source->ScanLines8(int32_t(y)) + 4 * x;
    const uint8_t* r1 = source->ScanLines8(int32_t(y) + 1) + 4 * x;
    const __m128i sample = BilinearSampleSse2(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1)),
                                              uint32_t(T.X) & 0xFFFF, uint32_t(T.Y) & 0xFFFF);
    const uint32_t a = uint32_t(_mm_extract_epi16(sample, 3));
    if (a == 0) continue;
    __m128i out = sample;
    if (a != 255) {
      int32_t pixel;
      std::memcpy(&pixel, D, 4);
      const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(pixel), zero);
      // Here a is at least 1, so the product is at most 254 * 255 = 64770 and fits an unsigned
      // 16-bit lane.
      out = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(int16_t(255 - a))), 8), sample);
      // Without the mask packus would saturate a sum of 260 to 255, where the scalar cast stores
      // 4.
      out = _mm_and_si128(out, low);
    }
    const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(out, zero));
    std::memcpy(D, &packed, 4);
  }
}

// Draws from D while the taps need no clamping; answers the pixels drawn
// (at least 1: the caller checked the first position).
template <TSourceKind Kind>
int32_t Run(uint8_t* D, TFixedPoint T, int32_t Count, const TRunParams& P) {
  if constexpr (Kind == TSourceKind::Premultiplied) {
    if (P.Opacity == 255 && P.Level != core::TSimdLevel::Scalar) {
      const int32_t n = RunLength(T, Count, P);
      RunPremultipliedSse2(D, T, n, P);
      return n;
    }
  }
  int32_t n = 0;
  while (n < Count) {
    const int32_t x = int32_t(uint32_t(T.X) >> 16), y = int32_t(uint32_t(T.Y) >> 16);
    CompositeRun<Kind>(D, SampleAt<Kind>(P.Source, x, x + 1, y, y + 1, T, false), P.Opacity);
    ++n, D += 4;
    T = AddFixed(T, P.Step);
    if (RunStops(T, P)) break;
  }
  return n;
}

template <TSourceKind Kind>
void EdgePixel(uint8_t* D, TFixedPoint T, const TRunParams& P) {
  int32_t x0, x1, y0, y1;
  // The signed cast turns an integer part of 65535 back into -1, the half pixel before the first
  // sample centre.
  ClampedTaps(int16_t(uint32_t(T.X) >> 16), P.LastX, x0, x1);
  ClampedTaps(int16_t(uint32_t(T.Y) >> 16), P.LastY, y0, y1);
  CompositeEdge(D, SampleAt<Kind>(P.Source, x0, x1, y0, y1, T, true), P.Opacity);
}

template <TSourceKind Kind>
void DrawRows(const TAffineOutline& O, TSysBitmap* Dest, const core::TRect& C, const TRunParams& P) {
  const int32_t top = std::max(C.Top, O.Bounds.Top), bottom = std::min(O.Bounds.Bottom, C.Bottom);
  for (int32_t y = top; y < bottom; ++y) {
    int32_t left, right;
    if (!OutlineRowSpan(O, y, left, right)) continue;
    left = std::max(left, C.Left);
    right = std::min(right, C.Right - 1);
    uint8_t* row = Dest->ScanLines8(y);
    for (int32_t x = left; x <= right;) {
      // The position is computed afresh after each run or single pixel, so the rounding error of
      // the fixed step does not carry over from one run to the next.
      const TFixedPoint p =
          PointToFixed(core::PointToFlatBasis(O.Basis, core::FloatPoint(float(x) + 0.5f, float(y) + 0.5f)));
      const int32_t ix = p.X >> 16, iy = p.Y >> 16;
      // The span holds every column the edges touch, so a pixel at its ends can have its centre
      // outside the source.
      if (ix < 0 || iy < 0 || ix >= O.SourceWidth || iy >= O.SourceHeight) {
        ++x;
        continue;
      }
      // Sample centres lie at half positions, so half a pixel is taken off to get tap indexes. In
      // a source 4 wide, 2.75 becomes 2.25 and mixes columns 2 and 3, while 3.5 becomes 3.0,
      // equals LastX and goes to EdgePixel.
      const TFixedPoint t = AddFixed(p, {-32768, -32768});
      if (!RunStops(t, P)) {
        x += Run<Kind>(row + 4 * int64_t(x), t, right - x + 1, P);
        continue;
      }
      EdgePixel<Kind>(row + 4 * int64_t(x), t, P);
      ++x;
    }
  }
}

}  // namespace

void InitOutlineEdge(TAffineOutlineEdge& Edge, const core::TFloatPoint& A, const core::TFloatPoint& B) {
  const bool downFromB = A.Y >= B.Y;
  Edge.Start = downFromB ? B : A;
  Edge.MinY = ToInt(std::floor(downFromB ? B.Y : A.Y));
  Edge.MaxY = ToInt(std::ceil(downFromB ? A.Y : B.Y));
  Edge.SlopeX = A.Y == B.Y ? 0.0f : (B.X - A.X) / (B.Y - A.Y);
  Edge.MinX = ToInt(std::floor(std::min(A.X, B.X)));
  Edge.MaxX = ToInt(std::ceil(std::max(A.X, B.X)));
}

bool BuildAffineOutline(TAffineOutline& Outline, int32_t SourceWidth, int32_t SourceHeight,
                        const core::TFloatPoint& Origin, const core::TFlatVector& U,
                        const core::TFlatVector& V) {
  if (!core::InitFlatBasis(Outline.Basis, Origin, U, V)) return false;
  Outline.SourceWidth = SourceWidth;
  Outline.SourceHeight = SourceHeight;
  const float w = float(SourceWidth), h = float(SourceHeight);
  const core::TFloatPoint corners[4] = {core::FlatBasisToPoint(Outline.Basis, core::FloatPoint(0, 0)),
                                        core::FlatBasisToPoint(Outline.Basis, core::FloatPoint(w, 0)),
                                        core::FlatBasisToPoint(Outline.Basis, core::FloatPoint(w, h)),
                                        core::FlatBasisToPoint(Outline.Basis, core::FloatPoint(0, h))};
  for (int32_t i = 0; i < 4; ++i) InitOutlineEdge(Outline.Edges[i], corners[i], corners[(i + 1) % 4]);
  core::TRect& b = Outline.Bounds;
  b = {Outline.Edges[0].MinX, Outline.Edges[0].MinY, Outline.Edges[0].MaxX, Outline.Edges[0].MaxY};
  for (const TAffineOutlineEdge& e : Outline.Edges) {
    b.Left = std::min(b.Left, e.MinX), b.Top = std::min(b.Top, e.MinY);
    b.Right = std::max(b.Right, e.MaxX), b.Bottom = std::max(b.Bottom, e.MaxY);
  }
  return true;
}

bool EdgeRowSpan(const TAffineOutlineEdge& Edge, int32_t Y0, int32_t Y1, int32_t& Left, int32_t& Right) {
  if (Y0 >= Edge.MaxY || Edge.MinY >= Y1) return false;
  const double x0 = (double(Y0) - Edge.Start.Y) * Edge.SlopeX + Edge.Start.X;
  const double x1 = (double(Y1) - Edge.Start.Y) * Edge.SlopeX + Edge.Start.X;
  // The row limits can lie beyond the ends of the edge, so the result is held within MinX and
  // MaxX. For an edge from (0.5, 0.5) to (8.5, 2.5) the slope is 4 and row 0 gives x from -1.5 to
  // 2.5: Left rises from -2 to 0 and Right is 3 - 1 = 2.
  Left = std::max(ToInt(std::floor(std::min(x0, x1))), Edge.MinX);
  // In 64 bits: an edge far left of every pixel ends before INT32_MIN.
  const int64_t right = std::min<int64_t>(ToInt(std::ceil(std::max(x0, x1))), Edge.MaxX) - 1;
  Right = int32_t(std::max<int64_t>(right, INT32_MIN));
  return true;
}

bool OutlineRowSpan(const TAffineOutline& Outline, int32_t Y, int32_t& Left, int32_t& Right) {
  // The 64-bit sum cannot overflow at INT32_MAX, and past this test Y is below Bottom, so the
  // plain Y + 1 in the loop cannot either.
  if (!(Outline.Bounds.Top < int64_t(Y) + 1 && Y < Outline.Bounds.Bottom)) return false;
  bool found = false;
  for (const TAffineOutlineEdge& e : Outline.Edges) {
    int32_t l, r;
    if (!EdgeRowSpan(e, Y, Y + 1, l, r)) continue;
    Left = found ? std::min(Left, l) : l;
    Right = found ? std::max(Right, r) : r;
    found = true;
  }
  // Within Bounds some edge always meets the row; a NaN corner is the only
  // way to miss, and such a row is not drawn.
  return found;
}

void DrawAffine(const TAffineOutline& Outline, TSysBitmap* Dest, TSysBitmap* Source, const core::TRect& Clip,
                int32_t Opacity) {
  XYL_ASSERT(Dest && Dest->PixelFormat()->BitsPerPixel() == 32, "");
  XYL_ASSERT(
      Source && (Source->PixelFormat()->BitsPerPixel() == 24 || Source->PixelFormat()->BitsPerPixel() == 32),
      "");
  XYL_ASSERT(Source->Width() >= Outline.SourceWidth && Source->Height() >= Outline.SourceHeight, "");
  if (Opacity < 1 || Outline.SourceWidth < 1 || Outline.SourceHeight < 1) return;
  if (Outline.SourceWidth > 32767 || Outline.SourceHeight > 32767) return;
  TRunParams p;
  p.Source = Source;
  p.LastX = Outline.SourceWidth - 1;
  p.LastY = Outline.SourceHeight - 1;
  p.Opacity = std::min(Opacity, 255);
  p.Level = core::SimdLevel();
  // The origin maps to (0, 0), so the point one pixel to its right maps to the step itself. With U
  // = (2, 0) and V = (0, 2), a twofold enlargement, Step.X is 0.5, or 32768.
  p.Step =
      PointToFixed(core::PointToFlatBasis(Outline.Basis, core::OffsetFloatPoint(Outline.Basis.Origin, 1, 0)));
  // The destination is written within its own bounds whatever the clip says.
  const core::TRect c{std::max(Clip.Left, 0), std::max(Clip.Top, 0), std::min(Clip.Right, Dest->Width()),
                      std::min(Clip.Bottom, Dest->Height())};
  const TPixelFormat* f = Source->PixelFormat();
  if (f->BitsPerPixel() == 24 || !f->HasAlpha()) {
    XYL_ASSERT(f->BitsPerPixel() == 24, "");
    DrawRows<TSourceKind::Opaque24>(Outline, Dest, c, p);
  } else if (f->Premultiplied()) {
    DrawRows<TSourceKind::Premultiplied>(Outline, Dest, c, p);
  } else {
    DrawRows<TSourceKind::Straight>(Outline, Dest, c, p);
  }
}

// Offset keeps its value, here and in SetLinearTransform.
void ResetLinearTransform(core::TAxisTransform& T) {
  T.AxisX = core::FlatVector(1, 0);
  T.AxisY = core::FlatVector(0, 1);
  T.Kind = 0;
}

void SetLinearTransform(core::TAxisTransform& T, const core::TFlatVector& AxisX,
                        const core::TFlatVector& AxisY) {
  T.AxisX = AxisX;
  T.AxisY = AxisY;
  // Axes (2, 0) and (0, 2) give kind 1, as does the mirror (-1, 0) and (0, 1); a quarter turn
  // gives 2. Offset plays no part, so kind 0 can still carry a translation.
  const bool axisAligned = std::fabs(AxisX.Y) < 1e-6f && std::fabs(AxisY.X) < 1e-6f;
  const bool unit = std::fabs(AxisX.X - 1) < 1e-6f && std::fabs(AxisY.Y - 1) < 1e-6f;
  T.Kind = axisAligned ? (unit ? 0 : 1) : 2;
}

void TranslateLinearTransform(core::TAxisTransform& T, float DX, float DY) {
  T.Offset = core::OffsetFloatPoint(T.Offset, DX, DY);
}

}  // namespace raster
