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

// The sub-pixels From .. To - 1 of one sub-scan-line: the end pixels get
// their share, the whole pixels between them a step up and a step down that
// the flush sums (the same counts at a cost per span instead of per pixel).
inline void CountSpan(int32_t* Cells, int32_t* Steps, int32_t From, int32_t To, int32_t& MinPixel,
                      int32_t& MaxPixel) {
  const int32_t p0 = From >> 4, p1 = (To - 1) >> 4;
  if (p0 == p1) {
    Cells[p0] += To - From;
  } else {
    Cells[p0] += 16 - (From & 15);
    Steps[p0 + 1] += 16;
    Steps[p1] -= 16;
    Cells[p1] += ((To - 1) & 15) + 1;
  }
  MinPixel = std::min(MinPixel, p0);
  MaxPixel = std::max(MaxPixel, p1);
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
    if (RowBatching && y % 16 == 0 && y + 16 <= limit && BatchRow(int32_t(y), next)) {
      Flush(int32_t(y / 16));
      y += 16;
      continue;
    }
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
  for (; i < ActiveCount_; ++i) a.X[size_t(i)] = EdgeX(i, Y);
}

// One edge at one sub-scan-line: (Y - StartY + 0.5) * Slope in single
// precision, rounded to even, added to StartX and limited.
int32_t TRasterizer::EdgeX(int32_t I, int32_t Y) const {
  const float along = (float(int64_t(Y) - Active_.StartY[size_t(I)]) + 0.5f) * Active_.Slope[size_t(I)];
  return int32_t(
      std::clamp<int64_t>(int64_t(Active_.StartX[size_t(I)]) + RoundSingle(along), -INT32_MAX, INT32_MAX));
}

void TRasterizer::RowIntersections(int32_t I, int32_t Y, int32_t* Out) const {
  int32_t k = 0;
  if (Small_) {
    // Four sub-scan-lines per step, by the same single-precision rule.
    const __m128 half = _mm_set1_ps(0.5f), big = _mm_set1_ps(1073741824.0f), sign = _mm_set1_ps(-0.0f);
    const __m128 slope = _mm_set1_ps(Active_.Slope[size_t(I)]);
    const __m128i startX = _mm_set1_epi32(Active_.StartX[size_t(I)]);
    const __m128i base = _mm_set1_epi32(Y - Active_.StartY[size_t(I)]);
    for (; k < 16; k += 4) {
      const __m128i diff = _mm_add_epi32(base, _mm_setr_epi32(k, k + 1, k + 2, k + 3));
      const __m128 along = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(diff), half), slope);
      if (_mm_movemask_ps(_mm_cmpge_ps(_mm_andnot_ps(sign, along), big)) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + k), _mm_add_epi32(startX, _mm_cvtps_epi32(along)));
    }
  }
  for (; k < 16; ++k) Out[k] = EdgeX(I, Y + k);
}

bool TRasterizer::BatchRow(int32_t Y, int32_t Next) {
  // A whole pixel row at once when no edge joins or leaves within it (else
  // False: the sub-scan-lines go one by one). When moreover no two edges
  // cross, the order and the inside gaps are those of every sub-scan-line and
  // only the intersections differ, so the row is walked once.
  const int32_t n = ActiveCount_;
  if (n < 2 || FirstEnd_ < int64_t(Y) + 16) return false;
  const TOutline& o = *Outline_;
  if (Next < o.EdgeCount && o.Edges[size_t(o.Order[size_t(Next)])].StartY < Y + 16) return false;
  if (RowX_.size() < size_t(n) * 16) RowX_.resize(size_t(n) * 16);
  int32_t* xs = RowX_.data();
  for (int32_t i = 0; i < n; ++i) RowIntersections(i, Y, xs + size_t(i) * 16);
  bool ordered = true;
  for (int32_t i = 0; ordered && i + 1 < n; ++i)
    for (int32_t k = 0; k < 16; ++k)
      ordered = ordered && xs[size_t(i) * 16 + size_t(k)] <= xs[size_t(i + 1) * 16 + size_t(k)];
  if (!ordered) {
    // Edges cross within the row: each sub-scan-line is sorted and walked,
    // from the intersections already at hand until a sort moves the edges.
    bool moved = false;
    for (int32_t k = 0; k < 16; ++k) {
      if (moved) {
        ComputeX(Y + k);
      } else {
        for (int32_t i = 0; i < n; ++i) Active_.X[size_t(i)] = xs[size_t(i) * 16 + size_t(k)];
      }
      moved = SortActive() || moved;
      Accumulate();
    }
    return true;
  }
  int32_t* c = Cells_.data();
  int32_t* steps = Steps_.data();
  int32_t minPixel = MinPixel_, maxPixel = MaxPixel_;
  int32_t winding = 0, first = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t d = Active_.Direction[size_t(i)];
    if (winding == 0) first = d;
    if (i > 0 && ((winding * first) & Mask_) > 0) {
      const int32_t* left = xs + size_t(i - 1) * 16;
      const int32_t* right = xs + size_t(i) * 16;
      for (int32_t k = 0; k < 16; ++k) {
        // As the walk of one sub-scan-line: the previous edge, cut to the
        // row, starts the span; this one, cut to the right limit, ends it.
        const int32_t from = std::clamp(left[k], 0, RightLimit_), to = std::min(right[k], RightLimit_);
        if (from < to) CountSpan(c, steps, from, to, minPixel, maxPixel);
      }
    }
    winding += d;
  }
  MinPixel_ = minPixel, MaxPixel_ = maxPixel;
  return true;
}

bool TRasterizer::SortActive() {
  const int32_t* xs = Active_.X.data();
  int32_t inversions = 0;
  int32_t largest = xs[0];
  for (int32_t i = 1; i < ActiveCount_; ++i) {
    inversions += xs[i] < largest;
    largest = std::max(largest, xs[i]);
  }
  if (inversions == 0) return false;
  auto compare = [this](int32_t I, int32_t J) { return Compare(Active_.X[size_t(I)], Active_.X[size_t(J)]); };
  auto exchange = [this](int32_t I, int32_t J) { Active_.Exchange(I, J); };
  const core::TSortCallbacks callbacks = core::MakeSortCallbacks(compare, exchange);
  if (inversions < 5) {
    core::ShakerSortRange(callbacks, 0, ActiveCount_ - 1);
  } else {
    core::SortIndexRange(callbacks, 0, ActiveCount_ - 1);
  }
  return true;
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
    if (lastX < m && ((winding * first) & Mask_) > 0) CountSpan(c, steps, lastX, m, minPixel, maxPixel);
    // Spans never reach left of column 0.
    lastX = std::max(lastX, m);
    winding += d;
    if (x >= RightLimit_) break;
  }
  MinPixel_ = minPixel, MaxPixel_ = maxPixel;
}

void TRasterizer::Flush(int32_t Row) {
  // One pass: the counts are summed into Coverage_ and every maximal run of
  // non-zero coverage goes to the callback as soon as it ends.
  int16_t* c = Coverage_.data();
  int32_t* cells = Cells_.data();
  int32_t* steps = Steps_.data();
  int32_t step = 0, first = -1;
  auto emit = [&](int32_t Last) {
    Outline_->SpanCallback(Row, first, Last, c);
    std::memset(c + first, 0, size_t(Last - first + 1) * sizeof(int16_t));
    first = -1;
  };
  for (int32_t p = MinPixel_; p <= MaxPixel_; ++p) {
    step += steps[p];
    const int32_t v = cells[p] + step;
    steps[p] = 0;
    cells[p] = 0;
    if (v != 0) {
      c[p] = int16_t(v);
      if (first < 0) first = p;
    } else if (first >= 0) {
      emit(p - 1);
    }
  }
  if (first >= 0) emit(MaxPixel_);
  MinPixel_ = INT32_MAX, MaxPixel_ = 0;
}

}  // namespace raster
