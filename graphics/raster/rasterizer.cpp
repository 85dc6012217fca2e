#include "graphics/raster/rasterizer.h"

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
  if (Coverage_.size() < size_t(Width)) Coverage_.resize(std::max(size_t(Width), Coverage_.size() * 2), 0);
  if (ActiveEdges_.size() < size_t(Outline->EdgeCount)) {
    ActiveEdges_.resize(size_t(Outline->EdgeCount));
    ActiveX_.resize(size_t(Outline->EdgeCount));
  }
  ActiveCount_ = 0;
  MinPixel_ = INT32_MAX, MaxPixel_ = 0;
  const int64_t limit = int64_t(Height) * 16;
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

void TRasterizer::Activate(int32_t Y, int32_t& Next) {
  const TOutline& o = *Outline_;
  while (Next < o.EdgeCount && o.Edges[size_t(o.Order[size_t(Next)])].StartY <= Y)
    ActiveEdges_[size_t(ActiveCount_++)] = o.Order[size_t(Next++)];
  int32_t kept = 0;
  for (int32_t i = 0; i < ActiveCount_; ++i) {
    const int32_t index = ActiveEdges_[size_t(i)];
    const TOutlineEdge& e = o.Edges[size_t(index)];
    const uint32_t dy = uint32_t(e.DY < 0 ? -int64_t(e.DY) : e.DY);
    if (uint32_t(int64_t(Y) - e.StartY) >= dy) continue;
    const float along = (float(int64_t(Y) - e.StartY) + 0.5f) * e.Slope;
    ActiveEdges_[size_t(kept)] = index;
    ActiveX_[size_t(kept++)] = LimitToInt(double(e.StartX) + std::nearbyint(along));
  }
  ActiveCount_ = kept;
}

void TRasterizer::SortActive() {
  int32_t inversions = 0;
  int32_t largest = ActiveX_[0];
  for (int32_t i = 1; i < ActiveCount_; ++i) {
    if (ActiveX_[size_t(i)] < largest) ++inversions;
    largest = std::max(largest, ActiveX_[size_t(i)]);
  }
  if (inversions == 0) return;
  auto compare = [this](int32_t I, int32_t J) { return Compare(ActiveX_[size_t(I)], ActiveX_[size_t(J)]); };
  auto exchange = [this](int32_t I, int32_t J) {
    std::swap(ActiveX_[size_t(I)], ActiveX_[size_t(J)]);
    std::swap(ActiveEdges_[size_t(I)], ActiveEdges_[size_t(J)]);
  };
  const core::TSortCallbacks callbacks = core::MakeSortCallbacks(compare, exchange);
  if (inversions < 5) {
    core::ShakerSortRange(callbacks, 0, ActiveCount_ - 1);
  } else {
    core::SortIndexRange(callbacks, 0, ActiveCount_ - 1);
  }
}

void TRasterizer::Accumulate() {
  int32_t lastX = 0, winding = 0, first = 0;
  for (int32_t i = 0; i < ActiveCount_; ++i) {
    const int32_t x = ActiveX_[size_t(i)];
    const int32_t d = Outline_->Edges[size_t(ActiveEdges_[size_t(i)])].DY < 0 ? -1 : 1;
    const int32_t m = std::min(x, RightLimit_);
    if (winding == 0) first = d;
    if (lastX < m && ((winding * first) & Mask_) > 0) AddCoverage(lastX, m);
    // Spans never reach left of column 0.
    lastX = std::max(lastX, m);
    winding += d;
    if (x >= RightLimit_) break;
  }
}

void TRasterizer::AddCoverage(int32_t From, int32_t To) {
  const int32_t p0 = From >> 4, p1 = (To - 1) >> 4;
  int16_t* c = Coverage_.data();
  if (p0 == p1) {
    c[p0] = int16_t(c[p0] + (To - From));
  } else {
    c[p0] = int16_t(c[p0] + 16 - (From & 15));
    for (int32_t p = p0 + 1; p < p1; ++p) c[p] = int16_t(c[p] + 16);
    c[p1] = int16_t(c[p1] + ((To - 1) & 15) + 1);
  }
  MinPixel_ = std::min(MinPixel_, p0);
  MaxPixel_ = std::max(MaxPixel_, p1);
}

void TRasterizer::Flush(int32_t Row) {
  int16_t* c = Coverage_.data();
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
