#include "graphics/raster/rasterizer.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/exceptions.h"
#include "core/sorting.h"

namespace raster {

namespace {

int32_t LimitToInt(double V) {
  if (!(V == V)) return 0;
  return int32_t(std::clamp(V, -2147483647.0, 2147483647.0));
}

int32_t Compare(int64_t A, int64_t B) { return A < B ? -1 : A > B ? 1 : 0; }

// Round to nearest, ties to even, in single precision: the conversion
// instruction under the default rounding mode, without a library call per
// edge and sub-scan-line. Out-of-range values saturate.
int64_t RoundSingle(float V) {
  if (!(std::fabs(V) < 2147483648.0f)) return V != V ? 0 : V < 0 ? -2147483648ll : 2147483648ll;
  return _mm_cvtss_si32(_mm_set_ss(V));
}

}  // namespace

int32_t FloatToFixed4(float V) { return LimitToInt(std::nearbyint(double(V) * 16.0)); }

// --- TOutline ---------------------------------------------------------------------

TOutline::TOutline() { Edges.reserve(16); }

void TOutline::Reset() {
  EdgeCount = 0;
  Closed = true;
}

void TOutline::MoveTo(const core::TFloatPoint& Point) {
  if (!Closed) LineTo(StartPoint);
  StartPoint = Point;
  LastPoint = {FloatToFixed4(Point.X), FloatToFixed4(Point.Y)};
  Closed = false;
}

void TOutline::LineTo(const core::TFloatPoint& Point) {
  XYL_ASSERT(!Closed, "TOutline.AddPoint Error: No Start Point or Closed Outline");
  const TFixed4Point q{FloatToFixed4(Point.X), FloatToFixed4(Point.Y)};
  AddEdge(LastPoint, q);
  LastPoint = q;
}

void TOutline::AddEdge(TFixed4Point P, TFixed4Point Q) {
  const int64_t dy = int64_t(Q.Y) - P.Y;
  if (dy == 0) return;
  TOutlineEdge e;
  if (dy < 0) {
    e.StartX = Q.X, e.StartY = Q.Y;
    e.Slope = float(double(int64_t(P.X) - Q.X) / double(int64_t(P.Y) - Q.Y));
  } else {
    e.StartX = P.X, e.StartY = P.Y;
    e.Slope = float(double(int64_t(Q.X) - P.X) / double(dy));
  }
  // Both ends lie within +-2^31, so the difference fits once limited.
  e.DY = int32_t(std::clamp<int64_t>(dy, -INT32_MAX, INT32_MAX));
  if (Edges.size() <= size_t(EdgeCount)) Edges.resize(std::max<size_t>(16, Edges.size() * 2));
  Edges[size_t(EdgeCount++)] = e;
}

void TOutline::Sort() {
  if (!Closed) LineTo(StartPoint);
  Closed = true;
  Order.resize(size_t(EdgeCount));
  for (int32_t i = 0; i < EdgeCount; ++i) Order[size_t(i)] = i;
  auto compare = [this](int32_t I, int32_t J) {
    const int32_t a = Order[size_t(I)], b = Order[size_t(J)];
    const int32_t byY = Compare(Edges[size_t(a)].StartY, Edges[size_t(b)].StartY);
    return byY != 0 ? byY : Compare(a, b);
  };
  auto exchange = [this](int32_t I, int32_t J) { std::swap(Order[size_t(I)], Order[size_t(J)]); };
  core::SortIndexRange(core::MakeSortCallbacks(compare, exchange), 0, EdgeCount - 1);
}

// --- TRasterizer -------------------------------------------------------------------

void TRasterizer::Rasterize(TOutline* Outline, int32_t Width, int32_t Height) {
  if (!Outline) return;
  Outline->Sort();
  if (!Outline->SpanCallback || Outline->EdgeCount == 0 || Width <= 0 || Height <= 0) return;
  Outline_ = Outline;
  Mask_ = Outline->EvenOdd != 0 ? 1 : -1;
  RightLimit_ = int32_t(std::min<int64_t>(int64_t(Width) * 16, INT32_MAX));
  if (Coverage_.size() < size_t(Width)) {
    Coverage_.resize(std::max(size_t(Width), Coverage_.size() * 2), 0);
    Steps_.resize(Coverage_.size(), 0);
    Cells_.resize(Coverage_.size(), 0);
  }
  Active_.Reserve(Outline->EdgeCount);
  ActiveCount_ = 0;
  FirstEnd_ = INT64_MAX;
  MinPixel_ = INT32_MAX, MaxPixel_ = 0;
  const int64_t limit = int64_t(Height) * 16;
  // With every coordinate below 2^30 in size, the intersections of four edges
  // at a time can be computed in 32-bit lanes without any limiting.
  Small_ = limit < (int64_t(1) << 30);
  for (int32_t i = 0; Small_ && i < Outline->EdgeCount; ++i) {
    const TOutlineEdge& e = Outline->Edges[size_t(i)];
    Small_ =
        std::abs(int64_t(e.StartX)) < (int64_t(1) << 30) && std::abs(int64_t(e.StartY)) < (int64_t(1) << 30);
  }
  int32_t next = 0;
  int64_t y = std::max<int64_t>(0, Outline->Edges[size_t(Outline->Order[0])].StartY);
  while (y < limit) {
    Activate(int32_t(y), next);
    if (ActiveCount_ > 0) {
      SortActive();
      Accumulate();
    }
    const bool done = ActiveCount_ == 0 && next >= Outline->EdgeCount;
    if ((y + 1) % 16 == 0 || done) Flush(int32_t(y / 16));
    if (done) break;
    ++y;
    // Between shapes nothing is covered: go straight to the next edge's row
    // once the pending row is out.
    if (ActiveCount_ == 0 && MinPixel_ > MaxPixel_)
      y = std::max<int64_t>(y, Outline->Edges[size_t(Outline->Order[size_t(next)])].StartY);
  }
  if (MinPixel_ <= MaxPixel_) Flush(int32_t(std::min<int64_t>(y, limit - 1) / 16));
  Outline_ = nullptr;
}

void TRasterizer::TActiveList::Reserve(int32_t Count) {
  if (StartX.size() >= size_t(Count)) return;
  // Room for a whole group of four past the last edge.
  const size_t n = size_t(Count) + 4;
  StartX.resize(n), StartY.resize(n), Slope.resize(n), Direction.resize(n), End.resize(n), X.resize(n);
}

void TRasterizer::TActiveList::Move(int32_t From, int32_t To) {
  StartX[size_t(To)] = StartX[size_t(From)], StartY[size_t(To)] = StartY[size_t(From)];
  Slope[size_t(To)] = Slope[size_t(From)], Direction[size_t(To)] = Direction[size_t(From)];
  End[size_t(To)] = End[size_t(From)], X[size_t(To)] = X[size_t(From)];
}

void TRasterizer::TActiveList::Exchange(int32_t I, int32_t J) {
  std::swap(StartX[size_t(I)], StartX[size_t(J)]), std::swap(StartY[size_t(I)], StartY[size_t(J)]);
  std::swap(Slope[size_t(I)], Slope[size_t(J)]), std::swap(Direction[size_t(I)], Direction[size_t(J)]);
  std::swap(End[size_t(I)], End[size_t(J)]), std::swap(X[size_t(I)], X[size_t(J)]);
}

void TRasterizer::Activate(int32_t Y, int32_t& Next) {
  const TOutline& o = *Outline_;
  TActiveList& a = Active_;
  while (Next < o.EdgeCount && o.Edges[size_t(o.Order[size_t(Next)])].StartY <= Y) {
    const TOutlineEdge& e = o.Edges[size_t(o.Order[size_t(Next++)])];
    const size_t k = size_t(ActiveCount_++);
    a.StartX[k] = e.StartX, a.StartY[k] = e.StartY, a.Slope[k] = e.Slope;
    a.Direction[k] = e.DY < 0 ? -1 : 1;
    a.End[k] = int64_t(e.StartY) + (e.DY < 0 ? -int64_t(e.DY) : int64_t(e.DY));
    FirstEnd_ = std::min(FirstEnd_, a.End[k]);
  }
  // An edge leaves once (Y - StartY) reaches |DY|; the list is compacted only
  // on the sub-scan-lines where some edge ends.
  if (Y >= FirstEnd_) {
    int32_t kept = 0;
    FirstEnd_ = INT64_MAX;
    for (int32_t i = 0; i < ActiveCount_; ++i) {
      if (Y >= a.End[size_t(i)]) continue;
      FirstEnd_ = std::min(FirstEnd_, a.End[size_t(i)]);
      a.Move(i, kept++);
    }
    ActiveCount_ = kept;
  }
  ComputeX(Y);
}

void TRasterizer::ComputeX(int32_t Y) {
  TActiveList& a = Active_;
  int32_t i = 0;
  if (Small_) {
    // Four edges per step: (Y - StartY + 0.5) * Slope in single precision,
    // rounded to even by the conversion; a group with a product of 2^30 or
    // more is left to the limiting path below.
    const __m128i y = _mm_set1_epi32(Y);
    const __m128 half = _mm_set1_ps(0.5f), big = _mm_set1_ps(1073741824.0f);
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (; i + 4 <= ActiveCount_; i += 4) {
      const __m128i startY = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.StartY[size_t(i)]));
      const __m128 along = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(_mm_sub_epi32(y, startY)), half),
                                      _mm_loadu_ps(&a.Slope[size_t(i)]));
      if (_mm_movemask_ps(_mm_cmpge_ps(_mm_andnot_ps(sign, along), big)) != 0) break;
      const __m128i startX = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.StartX[size_t(i)]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&a.X[size_t(i)]),
                       _mm_add_epi32(startX, _mm_cvtps_epi32(along)));
    }
  }
  for (; i < ActiveCount_; ++i) {
    const float along = (float(int64_t(Y) - a.StartY[size_t(i)]) + 0.5f) * a.Slope[size_t(i)];
    a.X[size_t(i)] = int32_t(
        std::clamp<int64_t>(int64_t(a.StartX[size_t(i)]) + RoundSingle(along), -INT32_MAX, INT32_MAX));
  }
}

void TRasterizer::SortActive() {
  const int32_t* xs = Active_.X.data();
  int32_t inversions = 0;
  int32_t largest = xs[0];
  for (int32_t i = 1; i < ActiveCount_; ++i) {
    inversions += xs[i] < largest;
    largest = std::max(largest, xs[i]);
  }
  if (inversions == 0) return;
  auto compare = [this](int32_t I, int32_t J) { return Compare(Active_.X[size_t(I)], Active_.X[size_t(J)]); };
  auto exchange = [this](int32_t I, int32_t J) { Active_.Exchange(I, J); };
  const core::TSortCallbacks callbacks = core::MakeSortCallbacks(compare, exchange);
  if (inversions < 5) {
    core::ShakerSortRange(callbacks, 0, ActiveCount_ - 1);
  } else {
    core::SortIndexRange(callbacks, 0, ActiveCount_ - 1);
  }
}

void TRasterizer::Accumulate() {
  const int32_t* xs = Active_.X.data();
  const int32_t* directions = Active_.Direction.data();
  int32_t* c = Cells_.data();
  int32_t* steps = Steps_.data();
  int32_t minPixel = MinPixel_, maxPixel = MaxPixel_;
  int32_t lastX = 0, winding = 0, first = 0;
  for (int32_t i = 0; i < ActiveCount_; ++i) {
    const int32_t x = xs[i];
    const int32_t d = directions[i];
    const int32_t m = std::min(x, RightLimit_);
    if (winding == 0) first = d;
    if (lastX < m && ((winding * first) & Mask_) > 0) {
      // The sub-pixels lastX .. m - 1: the end pixels get their share, the
      // whole pixels between them a step up and a step down that the flush
      // sums (the same counts at a cost per span instead of per pixel).
      const int32_t p0 = lastX >> 4, p1 = (m - 1) >> 4;
      if (p0 == p1) {
        c[p0] += m - lastX;
      } else {
        c[p0] += 16 - (lastX & 15);
        steps[p0 + 1] += 16;
        steps[p1] -= 16;
        c[p1] += ((m - 1) & 15) + 1;
      }
      minPixel = std::min(minPixel, p0);
      maxPixel = std::max(maxPixel, p1);
    }
    // Spans never reach left of column 0.
    lastX = std::max(lastX, m);
    winding += d;
    if (x >= RightLimit_) break;
  }
  MinPixel_ = minPixel, MaxPixel_ = maxPixel;
}

void TRasterizer::Flush(int32_t Row) {
  int16_t* c = Coverage_.data();
  int32_t step = 0;
  for (int32_t p = MinPixel_; p <= MaxPixel_; ++p) {
    step += Steps_[size_t(p)];
    c[p] = int16_t(Cells_[size_t(p)] + step);
    Steps_[size_t(p)] = 0;
    Cells_[size_t(p)] = 0;
  }
  for (int32_t p = MinPixel_; p <= MaxPixel_;) {
    if (c[p] == 0) {
      ++p;
      continue;
    }
    const int32_t first = p;
    while (p <= MaxPixel_ && c[p] != 0) ++p;
    Outline_->SpanCallback(Row, first, p - 1, c);
    std::memset(c + first, 0, size_t(p - first) * sizeof(int16_t));
  }
  MinPixel_ = INT32_MAX, MaxPixel_ = 0;
}

}  // namespace raster
