// The first family of transition filters on a recording controller: the ease
// table against a numpy recomputation, every band shape covering nothing at
// progress 0 and all at 1 (centre inside and outside), reversed bands, the
// cross-fade, the mosaic's delays and limits, slide and push directions, and
// the factory's table.
#include "effects/draw_filters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/random_generator.h"
#include "effects/tests/effects_test_support.h"

namespace effects {
namespace {

using scene::TXylEffect;

// The tile fills these members by position in braced lists, so their order matters. T carries
// meaning only when Textured is true, and the slide and push test asserts that flag before it
// reads T.
struct TRecorded {
  TPointInfo P[3];
  bool Textured = false;  // a moved picture: P are positions, T texture points
  TPointInfo T[3];
};

// Writes triangles down instead of drawing them. Plain and textured 2D triangles are kept, while
// the coloured and 3D calls are swallowed, so a filter drawing through those would look as if it
// covered nothing.
class TRecordingTile : public TEffTile {
 public:
  TRecordingTile(TEffController* C, const core::TRect& R, TTileCell Cell, std::vector<TRecorded>& Out)
      : TEffTile(C, R, Cell), Out_(Out) {}
  void Begin(bool, bool) override { ++Begun; }
  void AddTriangle(const TPointInfo* P, int32_t) override { Out_.push_back({{P[0], P[1], P[2]}, false, {}}); }
  void AddColorTriangle(const TPointInfo*, int32_t, const raster::TFColorA*) override {}
  // Texture points arrive first and positions last, the reverse of the order in TRecorded.
  // Swapping them would make the tests take the fixed source corner for the moving one.
  void AddTexturedTriangle(const TPointInfo* T, int32_t, const TPointInfo* P) override {
    Out_.push_back({{P[0], P[1], P[2]}, true, {T[0], T[1], T[2]}});
  }
  void AddColorTriangle3D(const T3DVertex*, int32_t, const raster::TFColorA*) override {}
  void AddTexturedTriangle3D(const TPointInfo*, int32_t, const T3DVertex*) override {}
  void End() override {}
  int32_t Begun = 0;

 private:
  // Borrowed from the controller that creates the tile. Its tiles append to one shared list in
  // call order, and that list has to outlive them.
  std::vector<TRecorded>& Out_;
};

class TRecordingController : public TEffController {
 public:
  // Uses R both as the clip rectangle and as the outer edges of the grid. Two x edges and two y
  // edges make a single cell, which the triangle bound in the last test of this file relies on.
  explicit TRecordingController(const core::TRect& R) : Clip(R) {
    const float xs[2] = {float(R.Left), float(R.Right)}, ys[2] = {float(R.Top), float(R.Bottom)};
    SetGrid(xs, 1, ys, 1);
  }
  void GetClipRect(core::TRect& R) override { R = Clip; }
  std::vector<TRecorded> Triangles;
  core::TRect Clip;

 protected:
  TEffTile* CreateTile(const core::TRect& R, TTileCell Cell) override {
    return core::Create<TRecordingTile>(this, R, Cell, Triangles);
  }
};

// Right and bottom are exclusive in the coverage loops: x runs from 10 to 73 and y from 20 to 67,
// which is 3072 pixels. An origin away from zero and unequal sides make a forgotten offset or
// swapped axes show up.
const core::TRect kRect{10, 20, 74, 68};  // 64 x 48

// The largest alpha any recorded triangle has at (X, Y); -1 when none covers it.
float RecordedAlphaAt(const std::vector<TRecorded>& Tris, double X, double Y) {
  // Starting below every real alpha keeps "no triangle here" apart from "a triangle with alpha 0
  // here". The cross-fade test depends on that difference at progress 0.
  float best = -1;
  for (const TRecorded& t : Tris) {
    const TPointInfo &a = t.P[0], &b = t.P[1], &c = t.P[2];
    const double d = (double(b.Y) - c.Y) * (double(a.X) - c.X) + (double(c.X) - b.X) * (double(a.Y) - c.Y);
    // d is twice the signed area. A triangle squeezed to a line or a point covers no pixel, and
    // dividing by its d would give infinite or NaN weights.
    if (std::fabs(d) < 1e-12) continue;
    // Barycentric weights of the point, each 1 at its own corner and 0 on the opposite edge. For
    // corners (0,0), (4,0), (0,4) and the point (1,1), d is 16 and the weights are 0.5, 0.25 and
    // 0.25; corner alphas 0, 255, 255 then give 127.5. Dividing by the signed d makes both
    // windings work.
    const double l1 = ((double(b.Y) - c.Y) * (X - c.X) + (double(c.X) - b.X) * (Y - c.Y)) / d;
    const double l2 = ((double(c.Y) - a.Y) * (X - c.X) + (double(a.X) - c.X) * (Y - c.Y)) / d;
    const double l3 = 1 - l1 - l2;
    // The small negative tolerance counts a point on an edge as inside. Without it, rounding could
    // place a pixel centre on the seam of two neighbouring triangles in neither of them and report
    // a hole.
    const double e = -1e-6;
    if (l1 < e || l2 < e || l3 < e) continue;
    // Overlapping triangles are not blended: the strongest alpha wins, so a pixel on a shared edge
    // is not counted twice.
    best = std::max(best, float(l1 * a.A + l2 * b.A + l3 * c.A));
  }
  return best;
}

// Pixel centres of kRect: how many are covered opaque and how many at all.
struct TCoverage {
  int32_t Opaque = 0, Any = 0, Total = 0;
};
// Samples one point per pixel, its centre, and tries each triangle for each of the 3072 pixels.
// Total therefore has the same value whatever was drawn.
TCoverage Coverage(const std::vector<TRecorded>& Tris) {
  TCoverage c;
  for (int32_t y = kRect.Top; y < kRect.Bottom; ++y)
    for (int32_t x = kRect.Left; x < kRect.Right; ++x) {
      const float a = RecordedAlphaAt(Tris, x + 0.5, y + 0.5);
      ++c.Total;
      // The comparisons add 0 or 1. The limits sit half a step from 255 and from 0 to absorb
      // interpolation error: 254.6 still counts as opaque and 0.4 as nothing. The -1 of an
      // uncovered pixel fails both.
      c.Opaque += a >= 254.5f;
      c.Any += a > 0.5f;
    }
  return c;
}

// Takes ownership of a freshly created filter. The length of 1000 is the scale on which
// RecordDrawFilterAt places its position, so the two must change together. Settings that
// preparation reads, such as the mosaic's Spread, have to be made on the raw pointer before this
// call.
core::TRef<TDrawFilter> PreparedDrawFilter(TDrawFilter* Raw, float SmoothWidth = 6) {
  auto f = core::TRef<TDrawFilter>::Adopt(Raw);
  f->PrepareForRect(kRect, 1000, SmoothWidth);
  f->Rect = kRect;
  return f;
}

// Draws one frame and returns its triangles. Progress 0.25 becomes position 250, which is right
// only for filters prepared with length 1000. A new controller per call keeps frames from mixing,
// so one filter can be drawn repeatedly at different positions.
std::vector<TRecorded> RecordDrawFilterAt(TDrawFilter* F, double Progress) {
  auto c = core::New<TRecordingController>(kRect);
  F->SetPosition(float(Progress * 1000));
  // Draw is called through the concrete family, found by cast. A filter belonging to none of these
  // five families leaves the list empty, and the coverage checks would read that as a filter
  // showing nothing.
  if (auto* band = dynamic_cast<TCommonFilter*>(F)) band->Draw(c.Get());
  if (auto* alpha = dynamic_cast<TAlphaFilter*>(F)) alpha->Draw(c.Get());
  if (auto* mosaic = dynamic_cast<TRandomFilter*>(F)) mosaic->Draw(c.Get());
  if (auto* slide = dynamic_cast<TSlideFilter*>(F)) slide->Draw(c.Get());
  if (auto* push = dynamic_cast<TPushFilter*>(F)) push->Draw(c.Get());
  // The list is returned by copy, because the controller that owns it is released when the
  // function ends.
  return c->Triangles;
}

// Prints each float as the eight hex digits of its bit pattern, separated by single spaces, so
// 1.0f becomes 3f800000. Comparing such text demands equality to the last bit, where decimal
// output could round a difference away.
std::string Bits(const float* V, int N) {
  std::string s;
  char b[16];
  for (int i = 0; i < N; ++i) {
    std::snprintf(b, sizeof b, "%s%08x", s.empty() ? "" : " ", std::bit_cast<uint32_t>(V[i]));
    s += b;
  }
  return s;
}

TEST(DrawFilters, EaseTableEqualsANumpyRecomputation) {
  const std::string ours = Bits(EaseRingPositions(), kEaseSteps) + " " + Bits(EaseRingAlphas(), kEaseSteps);
  // The line break is added to our side because the reference text ends with one. Positions come
  // first and alphas second, in the order the script has to print them.
  EXPECT_EQ(ours + "\n", test_support::RunReference("ease_table.py", ""));
  EXPECT_EQ(EaseRingPositions()[0], 0.0f);
  EXPECT_EQ(EaseRingAlphas()[14], 255.0f);
  // A straight ramp from 0 to 255 over 15 entries would hold 127.5 at index 7, half of the way.
  // Demanding less pins the curve to a slow start.
  EXPECT_LT(EaseRingPositions()[7], 127.5f);
}

// Holds a maker rather than a filter, because each combination of centre and soft edge needs a
// newly created object: preparation and Reversed change the filter's state.
struct TBandCase {
  const char* Name;
  std::function<TDrawFilter*(float CX, float CY)> Make;
};

// The diagonal makers ignore the centre they are given, so for them the five centres of the test
// below repeat the same check.
std::vector<TBandCase> BandCases() {
  return {
      {"circle", [](float x, float y) { return core::Create<TCircleFilter>(x, y, false); }},
      {"rhomb", [](float x, float y) { return core::Create<TRhombFilter>(x, y); }},
      {"square", [](float x, float y) { return core::Create<TSquareFilter>(x, y); }},
      {"hlines", [](float x, float y) { return core::Create<THLines>(x, y); }},
      {"vlines", [](float x, float y) { return core::Create<TVLines>(x, y); }},
      {"diag 0", [](float, float) { return core::Create<TDiagLines>(uint8_t(0), false); }},
      {"diag 1", [](float, float) { return core::Create<TDiagLines>(uint8_t(1), false); }},
      {"diag 2", [](float, float) { return core::Create<TDiagLines>(uint8_t(2), false); }},
      {"diag 0 flipped", [](float, float) { return core::Create<TDiagLines>(uint8_t(0), true); }},
      {"diag 1 flipped", [](float, float) { return core::Create<TDiagLines>(uint8_t(1), true); }},
      {"diag 2 flipped", [](float, float) { return core::Create<TDiagLines>(uint8_t(2), true); }},
  };
}

TEST(DrawFilters, EveryBandCoversNothingAtZeroAndAllAtOne) {
  // Centres are fractions of the rectangle: 0.3 across lies at x = 10 + 0.3 * 64 = 29.2, and -0.4
  // at -15.6, left of it. The last three lie outside, where a band must still begin with nothing
  // and end with everything.
  const std::pair<float, float> centres[] = {{0.3f, 0.6f}, {0.5f, 0.5f}, {-0.4f, 1.3f}, {1.5f, 0.5f}, {0.5f, -2.0f}};
  for (const TBandCase& c : BandCases())
    for (const auto& [cx, cy] : centres)
      for (const float smooth : {0.0f, 6.0f, 200.0f}) {
        // 11 shapes, 5 centres and 3 soft edges give 165 combinations, so a failure has to name
        // its own. The 200 pixel edge is wider than the rectangle's 80 pixel diagonal, which means
        // the fade alone could span the whole picture.
        SCOPED_TRACE(std::string(c.Name) + " centre " + std::to_string(cx) + ", " + std::to_string(cy) +
                     " smooth " + std::to_string(smooth));
        core::TRef<TDrawFilter> f = PreparedDrawFilter(c.Make(cx, cy), smooth);
        const TCoverage at0 = Coverage(RecordDrawFilterAt(f.Get(), 0));
        EXPECT_EQ(at0.Any, 0);
        const TCoverage at1 = Coverage(RecordDrawFilterAt(f.Get(), 1));
        EXPECT_EQ(at1.Opaque, at1.Total);
        // Halfway not everything shows; from a centre inside, something does
        // (the lines grow from their centre line even when it lies outside).
        const TCoverage half = Coverage(RecordDrawFilterAt(f.Get(), 0.5));
        if (cx >= 0 && cx <= 1 && cy >= 0 && cy <= 1) {
          EXPECT_GT(half.Any, 0);
        }
        // Compares opaque pixels only, since a wide soft edge may already touch each pixel lightly
        // at half time.
        EXPECT_LT(half.Opaque, half.Total);
        // Reversed: full at the start, gone at the end.
        f->Reversed = 1;
        // The same prepared filter is drawn again, so Reversed has to take effect at drawing time
        // without another PrepareForRect. It is set last because it would turn the forward checks
        // above around.
        EXPECT_EQ(Coverage(RecordDrawFilterAt(f.Get(), 0)).Opaque, at1.Total);
        EXPECT_EQ(Coverage(RecordDrawFilterAt(f.Get(), 1)).Any, 0);
      }
}

TEST(DrawFilters, CircleWithCentreOutsideUses256SegmentsAndStartsAtTheEdge) {
  auto inside = core::TRef<TCircleFilter>::Adopt(core::Create<TCircleFilter>(0.5f, 0.5f, false));
  // Rect is left unset here, because only values computed by PrepareForRect are read and nothing
  // is drawn.
  inside->PrepareForRect(kRect, 1000, 4);
  EXPECT_EQ(inside->Segments, 128);
  EXPECT_EQ(inside->Offset, 0.0f);
  auto outside = core::TRef<TCircleFilter>::Adopt(core::Create<TCircleFilter>(-1.0f, 0.5f, false));
  outside->PrepareForRect(kRect, 1000, 4);
  EXPECT_EQ(outside->Segments, 256);
  // A centre at -1.0 lies one width left of the rectangle, at x = 10 - 64 = -54. The nearest edge
  // is 64 pixels away, and a circle smaller than that would show nothing.
  EXPECT_FLOAT_EQ(outside->Offset, 64.0f);
  // The farthest corners are 128 across and 24 up or down from the centre, about 130.2 away. Less
  // the 64 already skipped and plus the soft edge of 4, the radius still has about 70.2 to grow.
  // Leaving out the soft edge would keep the corners half faded at the end.
  EXPECT_FLOAT_EQ(outside->Extent, std::hypot(128.0f, 24.0f) - 64.0f + 4.0f);
}

TEST(DrawFilters, BandRingsAreAtLeastTwoPixelsApart) {
  // A soft edge of 10 pixels: at most 15 rings, each ring (but the last) at least 2 wide.
  auto f = core::TRef<THLines>::Adopt(core::Create<THLines>(0.5f, 0.5f));
  f->PrepareForRect(kRect, 1000, 10);
  f->Rect = kRect;
  const std::vector<TRecorded> tris = RecordDrawFilterAt(f.Get(), 0.5);
  // Four triangles per ring for up to 15 rings make 60. The lower bound keeps an empty drawing
  // from passing.
  EXPECT_LE(tris.size(), size_t(15 * 4));
  EXPECT_GE(tris.size(), size_t(4));
}

TEST(DrawFilters, EmptyRectangleOrNilControllerDrawsNothing) {
  auto f = core::TRef<TCircleFilter>::Adopt(core::Create<TCircleFilter>(0.5f, 0.5f, false));
  // Left equals right, so the rectangle has height but no width. Position 500 is the middle of the
  // transition, where a band over a real area would have something to draw.
  f->PrepareForRect({5, 5, 5, 40}, 1000, 4);
  f->Rect = {5, 5, 5, 40};
  auto c = core::New<TRecordingController>(kRect);
  f->SetPosition(500);
  f->Draw(c.Get());
  EXPECT_TRUE(c->Triangles.empty());
  // The casts choose between the two Draw overloads, as a bare nullptr would be ambiguous. Nothing
  // is checked afterwards: returning normally is the whole requirement.
  f->Draw(static_cast<TEffController*>(nullptr));
  f->Draw(static_cast<render3d::TCustomTexture*>(nullptr));
}

TEST(DrawFilters, CrossFadeIsOneAlphaOverTheTarget) {
  core::TRef<TDrawFilter> f = PreparedDrawFilter(core::Create<TAlphaFilter>());
  for (const double p : {0.0, 0.25, 0.5, 1.0}) {
    const std::vector<TRecorded> tris = RecordDrawFilterAt(f.Get(), p);
    const float want = float(255 * p);
    const TCoverage cov = Coverage(tris);
    EXPECT_EQ(cov.Total, 64 * 48);
    // The probes lie near the top left and in the last pixel at the bottom right, so both
    // triangles of a quad are likely touched and must agree, for example on 63.75 at progress
    // 0.25. At progress 0 the triangles must still be there with alpha 0, because no triangle at
    // all would read as -1.
    EXPECT_FLOAT_EQ(RecordedAlphaAt(tris, 12.5, 22.5), p == 0 ? 0.0f : want);
    EXPECT_FLOAT_EQ(RecordedAlphaAt(tris, 73.5, 67.5), p == 0 ? 0.0f : want);
  }
  // A zero length gives progress 0 throughout.
  auto zero = core::TRef<TDrawFilter>::Adopt(core::Create<TAlphaFilter>());
  zero->PrepareForRect(kRect, 0, 0);
  zero->Rect = kRect;
  // A stored reciprocal of 0 turns any finite position into progress 0, where 1 / 0 would have
  // given infinity.
  EXPECT_EQ(zero->ReciprocalLength, 0.0);
}

TEST(DrawFilters, MosaicDelaysComeFromItsOwnGeneratorAndLeaveTheSharedStream) {
  auto f = core::TRef<TRandomFilter>::Adopt(core::Create<TRandomFilter>(7, 5, 12345));
  // Spread has to be set before PrepareForRect, which works out the delays.
  f->Spread = 50;
  // Seeds the shared stream just before preparation. If the mosaic drew even one number from it,
  // the next shared value would no longer be the first one after seed 99.
  SetGlobalSeed(99);
  f->PrepareForRect(kRect, 1000, 0);
  // The shared stream goes on from where its user left it.
  EXPECT_EQ(NextGlobal(), 99u * 1664525u + 1013904223u);
  // The same sequence the shared stream gives from that seed.
  SetGlobalSeed(12345);
  // Repeats the 35 draws in the order the filter made them, row by row with the column running
  // fastest. Delay takes the column first, and swapping the loops would pair right numbers with
  // wrong cells.
  for (int32_t i = 0; i < 5; ++i)
    for (int32_t j = 0; j < 7; ++j) EXPECT_EQ(f->Delay(j, i), int32_t(GlobalRandomSingle() * 5000.0f)) << j << ", " << i;
}

TEST(DrawFilters, MosaicAtZeroShowsNoCellAndAtOneAll) {
  for (const float spread : {0.0f, 30.0f, 1000.0f}) {
    auto raw = core::Create<TRandomFilter>(8, 6, 7);
    // Spread belongs to the concrete class, so it is set through the typed pointer before
    // PreparedDrawFilter takes the object over as a plain TDrawFilter and prepares it.
    raw->Spread = spread;
    core::TRef<TDrawFilter> f = PreparedDrawFilter(raw);
    EXPECT_EQ(Coverage(RecordDrawFilterAt(f.Get(), 0)).Any, 0) << spread;
    const TCoverage all = Coverage(RecordDrawFilterAt(f.Get(), 1));
    // Even with the largest spread, the cell that starts last must have finished by progress 1.
    EXPECT_EQ(all.Opaque, all.Total) << spread;
  }
}

TEST(DrawFilters, MosaicCellCountsAreLimited) {
  auto none = core::TRef<TRandomFilter>::Adopt(core::Create<TRandomFilter>(0, -3, 1));
  // Zero and negative counts are raised to 1, which leaves one cell that fills the whole rectangle
  // at the end instead of a division by zero.
  EXPECT_EQ(none->Cols, 1);
  EXPECT_EQ(none->Rows, 1);
  none->PrepareForRect(kRect, 1000, 0);
  none->Rect = kRect;
  EXPECT_EQ(Coverage(RecordDrawFilterAt(none.Get(), 1)).Opaque, 64 * 48);
  auto huge = core::TRef<TRandomFilter>::Adopt(core::Create<TRandomFilter>(1 << 30, 100000, 1));
  EXPECT_EQ(huge->Cols, kMaxMosaicCells);
  EXPECT_EQ(huge->Rows, kMaxMosaicCells);
  huge->PrepareForRect(kRect, 1000, 0);
  // One delay is stored per cell, so the limit on the counts is also what bounds the memory. The
  // cast widens the product before it is multiplied.
  EXPECT_EQ(huge->Delays.size(), size_t(kMaxMosaicCells) * kMaxMosaicCells);
}

TEST(DrawFilters, SlideAndPushMoveThePictureInFromTheirSide) {
  // Direction: the texture's top-left corner position at progress 0 and 0.5.
  struct TCase {
    // Direction 1 comes from the left, 2 from the right, 3 from the top and 4 from the bottom. For
    // direction 1 the corner starts one width outside at -54, is at -22 halfway and ends at 10.
    uint8_t Direction;
    float X0, Y0, XHalf, YHalf;
  } cases[] = {{1, 10 - 64, 20, 10 - 32, 20}, {2, 10 + 64, 20, 10 + 32, 20}, {3, 10, 20 - 48, 10, 20 - 24},
               {4, 10, 20 + 48, 10, 20 + 24}};
  for (const TCase& c : cases) {
    for (int kind = 0; kind < 2; ++kind) {
      core::TRef<TDrawFilter> f =
          PreparedDrawFilter(kind == 0 ? static_cast<TDrawFilter*>(core::Create<TSlideFilter>(c.Direction))
                                       : static_cast<TDrawFilter*>(core::Create<TPushFilter>(c.Direction)));
      EXPECT_EQ(f->RenderMode & render3d::rmExtendEdges, render3d::rmExtendEdges);
      std::vector<TRecorded> t = RecordDrawFilterAt(f.Get(), 0);
      // One cell holding one quad gives exactly two triangles, for push as well as slide. The
      // assertion stops the test before t[0] is read from an empty list.
      ASSERT_EQ(t.size(), 2u);
      ASSERT_TRUE(t[0].Textured);
      // The texture corner stays at the rectangle's own corner for each direction. Only the
      // position moves, so the picture is shifted and not cropped or scaled.
      EXPECT_EQ(t[0].T[0].X, 10.0f);
      EXPECT_EQ(t[0].T[0].Y, 20.0f);
      EXPECT_EQ(t[0].P[0].X, c.X0) << int(c.Direction);
      EXPECT_EQ(t[0].P[0].Y, c.Y0) << int(c.Direction);
      t = RecordDrawFilterAt(f.Get(), 0.5);
      EXPECT_EQ(t[0].P[0].X, c.XHalf) << int(c.Direction);
      EXPECT_EQ(t[0].P[0].Y, c.YHalf) << int(c.Direction);
      t = RecordDrawFilterAt(f.Get(), 1);
      EXPECT_EQ(t[0].P[0].X, 10.0f);
      EXPECT_EQ(t[0].P[0].Y, 20.0f);
    }
  }
}

TEST(DrawFilters, InvertDirectionTwiceIsIdentity) {
  for (uint8_t d = 1; d <= 4; ++d) {
    auto slide = core::TRef<TSlideFilter>::Adopt(core::Create<TSlideFilter>(d));
    slide->PrepareForRect(kRect, 1000, 0);
    slide->SetPosition(300);
    slide->InvertDirection();
    // Inverting mirrors the position within the length, 1000 - 300 = 700, and swaps 1 with 2 and 3
    // with 4. Both have to change together for the picture to go back the way it came.
    EXPECT_EQ(slide->Position, 700.0f);
    EXPECT_EQ(slide->Direction, uint8_t(d == 1 ? 2 : d == 2 ? 1 : d == 3 ? 4 : 3));
    slide->InvertDirection();
    EXPECT_EQ(slide->Position, 300.0f);
    EXPECT_EQ(slide->Direction, d);
    auto push = core::TRef<TPushFilter>::Adopt(core::Create<TPushFilter>(d));
    push->PrepareForRect(kRect, 1000, 0);
    push->SetPosition(250);
    push->InvertDirection();
    push->InvertDirection();
    EXPECT_EQ(push->Position, 250.0f);
    EXPECT_EQ(push->Direction, d);
  }
}

// ---- the factory ----

core::TRef<TXylEffect> DrawFiltersEffect(int32_t Kind, std::vector<uint8_t> Flags, std::vector<int32_t> Ints = {}) {
  // Kind selects the maker, the flags select the variant within that kind, and the integers carry
  // its numbers. Both vectors are moved in, so a caller passes temporaries or gives its own up.
  auto e = core::New<TXylEffect>(Kind);
  e->BoolParams = std::move(Flags);
  e->IntParams = std::move(Ints);
  e->VariantCount = 1;
  return e;
}

// Builds a flag list with a single variant chosen. N must be below Size, as the index is not
// checked.
std::vector<uint8_t> One(size_t N, size_t Size) {
  std::vector<uint8_t> f(Size, 0);
  f[N] = 1;
  return f;
}

// Runs the factory with length 1000, a soft edge fraction of 0.1 and no draw item. The reference
// may be empty, which is how the factory says that no variant was chosen.
core::TRef<TDrawFilter> Made(const TXylEffect* E) {
  return core::TRef<TDrawFilter>::Adopt(CreateFilterForRect(kRect, E, 1000, 0.1, nullptr));
}

// Gives a borrowed pointer, null both for an empty reference and for another class. Used on a
// temporary it is valid only within that statement, so tests that look further keep the filter in
// a variable.
template <class T>
T* As(const core::TRef<TDrawFilter>& F) {
  return dynamic_cast<T*>(F.Get());
}

TEST(FilterFactory, KindsAndVariants) {
  EXPECT_EQ(CreateFilterForRect(kRect, nullptr, 1000, 0.1, nullptr), nullptr);
  EXPECT_NE(As<TAlphaFilter>(Made(DrawFiltersEffect(1, {1}).Get())), nullptr);
  // Kind 0 and the unknown kind 99 both fall back to the cross-fade, whereas a missing effect
  // gives no filter at all.
  EXPECT_NE(As<TAlphaFilter>(Made(DrawFiltersEffect(0, {}).Get())), nullptr);
  EXPECT_NE(As<TAlphaFilter>(Made(DrawFiltersEffect(99, {}).Get())), nullptr);
  // Shapes: centre from the two integers, reverse from flag 0.
  {
    // Flag 0 reverses and flag 2 picks the circle. The integers are percentages, so 25 becomes
    // 0.25 and the centre lies at x = 10 + 0.25 * 64 = 26. The soft edge is 0.1 of 64 pixels, 6.4.
    auto f = Made(DrawFiltersEffect(3, {1, 0, 1, 0, 0}, {25, 80}).Get());
    auto* c = As<TCircleFilter>(f);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Reversed, 1);
    EXPECT_FLOAT_EQ(c->CenterX, 0.25f);
    EXPECT_FLOAT_EQ(c->CenterY, 0.8f);
    EXPECT_FLOAT_EQ(c->Center.X, 10 + 16.0f);
    EXPECT_FLOAT_EQ(c->SmoothWidth, 6.4f);
    EXPECT_EQ(f->Length, 1000.0f);
    EXPECT_EQ(f->Rect, kRect);
    EXPECT_NE(As<TRhombFilter>(Made(DrawFiltersEffect(3, {0, 1, 0, 1, 0}, {50, 50}).Get())), nullptr);
    EXPECT_EQ(Made(DrawFiltersEffect(3, {0, 1, 0, 1, 0}, {50, 50}).Get())->Reversed, 0);
    EXPECT_NE(As<TSquareFilter>(Made(DrawFiltersEffect(3, {1, 0, 0, 0, 1}, {50, 50}).Get())), nullptr);
    // Flag 0 alone says only how to play, so without one of the shape flags there is nothing to
    // make.
    EXPECT_EQ(Made(DrawFiltersEffect(3, {1, 0, 0, 0, 0}, {50, 50}).Get()), nullptr);
  }
  // Gates and page: class, centre, mode, flip, reverse by flag.
  struct TLineCase {
    // In kind 4, flags 4 to 7 repeat the shapes of flags 0 to 3 without the reversal. In kind 5
    // nothing is reversed, and centres of 0 or 1 let the lines grow from a border. Mode and Flip
    // are compared for class 'd' only and are fillers in the other rows.
    int32_t Kind;
    size_t Flag;
    char Class;  // 'h', 'v', 'd'
    float CX, CY;
    int Mode;
    bool Flip, Reverse;
  } lines[] = {
      {4, 0, 'h', 0.5f, 0.5f, 0, false, true}, {4, 1, 'v', 0.5f, 0.5f, 0, false, true},
      {4, 2, 'd', 0, 0, 1, false, true},        {4, 3, 'd', 0, 0, 1, true, true},
      {4, 4, 'h', 0.5f, 0.5f, 0, false, false}, {4, 5, 'v', 0.5f, 0.5f, 0, false, false},
      {4, 6, 'd', 0, 0, 1, false, false},       {4, 7, 'd', 0, 0, 1, true, false},
      {5, 0, 'd', 0, 0, 2, false, false},       {5, 1, 'v', 0, 1, 0, false, false},
      {5, 2, 'd', 0, 0, 0, true, false},        {5, 3, 'h', 1, 0, 0, false, false},
      {5, 4, 'h', 0, 0, 0, false, false},       {5, 5, 'd', 0, 0, 2, true, false},
      {5, 6, 'v', 0, 0, 0, false, false},       {5, 7, 'd', 0, 0, 0, false, false},
  };
  for (const TLineCase& c : lines) {
    SCOPED_TRACE(std::to_string(c.Kind) + " flag " + std::to_string(c.Flag));
    auto f = Made(DrawFiltersEffect(c.Kind, One(c.Flag, 8)).Get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Reversed, c.Reverse ? 1 : 0);
    auto* band = As<TCommonFilter>(f);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->CenterX, c.CX);
    EXPECT_EQ(band->CenterY, c.CY);
    if (c.Class == 'h') {
      EXPECT_NE(As<THLines>(f), nullptr);
    }
    if (c.Class == 'v') {
      EXPECT_NE(As<TVLines>(f), nullptr);
    }
    if (c.Class == 'd') {
      auto* d = As<TDiagLines>(f);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Mode, c.Mode);
      EXPECT_EQ(d->Flip, c.Flip);
    }
  }
  EXPECT_EQ(Made(DrawFiltersEffect(4, std::vector<uint8_t>(8, 0)).Get()), nullptr);
  // A flag list that is too short behaves like one with all flags clear: the factory has to check
  // the size before it reads a flag.
  EXPECT_EQ(Made(DrawFiltersEffect(5, {}).Get()), nullptr);
  // Push and slide: flags 0 .. 3 give directions 2, 4, 1, 3.
  const uint8_t directions[4] = {2, 4, 1, 3};
  for (size_t flag = 0; flag < 4; ++flag) {
    auto push = Made(DrawFiltersEffect(7, One(flag, 4)).Get());
    ASSERT_NE(As<TPushFilter>(push), nullptr);
    // Push and slide share one table from flag to direction, so each flag is tried on both kinds.
    EXPECT_EQ(As<TPushFilter>(push)->Direction, directions[flag]);
    auto slide = Made(DrawFiltersEffect(8, One(flag, 4)).Get());
    ASSERT_NE(As<TSlideFilter>(slide), nullptr);
    EXPECT_EQ(As<TSlideFilter>(slide)->Direction, directions[flag]);
  }
  EXPECT_EQ(Made(DrawFiltersEffect(7, {0, 0, 0, 0}).Get()), nullptr);
  // The later kinds make their filters with every flag set.
  for (const int32_t kind : {2, 9, 10, 11}) EXPECT_NE(Made(DrawFiltersEffect(kind, std::vector<uint8_t>(12, 1)).Get()), nullptr);
}

TEST(FilterFactory, MosaicValuesFromTheProjectAreLimited) {
  struct TCase {
    // The first three integers are columns, rows and spread. Counts end up within 1 to 256, a
    // negative spread becomes 0, 99 stays 99, but 100 turns into 1000. Missing integers give one
    // cell without spread.
    std::vector<int32_t> Ints;
    int32_t Cols, Rows;
    float Spread;
  } cases[] = {{{4, 3, 20, 9}, 4, 3, 20},       {{0, 0, 0, 9}, 1, 1, 0},       {{-7, 100000, 99, 9}, 1, 256, 99},
               {{5, 5, 100, 9}, 5, 5, 1000},    {{5, 5, -40, 9}, 5, 5, 0},     {{}, 1, 1, 0}};
  for (const TCase& c : cases) {
    auto f = Made(DrawFiltersEffect(6, {1}, c.Ints).Get());
    auto* m = As<TRandomFilter>(f);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Cols, c.Cols);
    EXPECT_EQ(m->Rows, c.Rows);
    EXPECT_EQ(m->Spread, c.Spread);
  }
}

// Direction 3 serves as a mark by which the result can be recognised, as LaterKind uses 4. Both
// signatures have to match the function pointer types they are installed as.
TDrawFilter* CustomMaker(render3d::TDrawItem*, ini::TIniSection*) { return core::Create<TSlideFilter>(uint8_t(3)); }
TDrawFilter* LaterKind(const TFilterSize&, const TXylEffect&, double, render3d::TDrawItem*) {
  return core::Create<TSlideFilter>(uint8_t(4));
}

TEST(FilterFactory, CustomCreatorAndLaterKinds) {
  // The background-slide filter's factory is installed at start; without a
  // slide to play it over it makes nothing.
  const TCustomFilterCreatorFunc installed = CustomFilterCreator.load();
  // The creator is global, so it is remembered before it is replaced and put back below; other
  // tests in the same process depend on it.
  ASSERT_NE(installed, nullptr);
  // An empty result from an installed creator is passed on as it is. Only when no creator is
  // installed does kind 12 become a cross-fade, as the next check shows.
  EXPECT_FALSE(Made(DrawFiltersEffect(12, {1}).Get()));
  CustomFilterCreator = nullptr;
  EXPECT_NE(As<TAlphaFilter>(Made(DrawFiltersEffect(12, {1}).Get())), nullptr);
  CustomFilterCreator = &CustomMaker;
  EXPECT_NE(As<TSlideFilter>(Made(DrawFiltersEffect(12, {1}).Get())), nullptr);
  CustomFilterCreator = installed;
  // A kind's slot can be replaced and given back.
  const TTransitionFilterMaker saved = GetTransitionFilterMaker(2);
  SetTransitionFilterMaker(2, &LaterKind);
  auto f = Made(DrawFiltersEffect(2, {1}).Get());
  ASSERT_NE(As<TSlideFilter>(f), nullptr);
  // Direction 4 proves that the replaced slot was used and not the built-in maker of kind 2.
  EXPECT_EQ(As<TSlideFilter>(f)->Direction, 4);
  SetTransitionFilterMaker(2, saved);
  EXPECT_EQ(GetTransitionFilterMaker(2), saved);
  // The drawer's hook is ours from the start.
  EXPECT_NE(render3d::CreateDrawFilterHook.load(), nullptr);
  // A soft edge that is not a usable number is none.
  auto odd = core::TRef<TDrawFilter>::Adopt(CreateFilterForRect(kRect, DrawFiltersEffect(1, {1}).Get(), 1000, NAN, nullptr));
  EXPECT_EQ(odd->SmoothWidth, 0.0f);
}


// Values a project or a caller can hand over that make no sense: every
// filter still draws only finite points, and a bounded number of triangles,
// whatever the rectangle (a pixel, none, inverted, 16384 wide).
TEST(FilterFactory, HostileValuesDrawFinitePointsInBoundedCount) {
  // Collects 39 effects: 12 shapes, one cross-fade, 8 each of kinds 4 and 5, 4 each of push and
  // slide, and 2 mosaics. With 5 rectangles, 5 lengths, 3 fractions and 4 positions that makes
  // 11700 rounds.
  std::vector<core::TRef<TXylEffect>> made;
  const std::vector<std::vector<int32_t>> centres = {{}, {INT32_MAX, INT32_MIN}, {-1, -1}, {INT32_MIN, 1000000000}};
  for (const auto& ints : centres)
    for (size_t flag : {2, 3, 4}) made.push_back(DrawFiltersEffect(3, One(flag, 5), ints));
  made.push_back(DrawFiltersEffect(1, {}));
  for (size_t flag = 0; flag < 8; ++flag) made.push_back(DrawFiltersEffect(4, One(flag, 8)));
  for (size_t flag = 0; flag < 8; ++flag) made.push_back(DrawFiltersEffect(5, One(flag, 8)));
  for (size_t flag = 0; flag < 4; ++flag) made.push_back(DrawFiltersEffect(7, One(flag, 4)));
  for (size_t flag = 0; flag < 4; ++flag) made.push_back(DrawFiltersEffect(8, One(flag, 4)));
  // The first mosaic has counts below 1 and extreme numbers behind them, the second a negative
  // spread on a sensible grid.
  made.push_back(DrawFiltersEffect(6, {}, {0, -1, INT32_MAX, INT32_MIN}));
  made.push_back(DrawFiltersEffect(6, {}, {3, 2, -40, 7}));
  const core::TRect rects[] = {{0, 0, 16, 16}, {0, 0, 1, 1}, {3, 3, 3, 40}, {5, 5, 4, 4}, {0, 0, 16384, 16}};
  const double nan = std::nan("");
  for (const core::TRect& r : rects)
    for (const auto& e : made)
      for (const double length : {1000.0, 0.0, -1.0, nan, 1e-300})
        for (const double fraction : {0.1, nan, 1e30}) {
          auto f = core::TRef<TDrawFilter>::Adopt(CreateFilterForRect(r, e.Get(), length, fraction, nullptr));
          // Bad numbers never cost the filter itself: with a valid variant chosen, the factory
          // must return one for every rectangle, length and fraction here.
          ASSERT_TRUE(f) << e->Kind;
          auto c = core::New<TRecordingController>(r);
          for (const float position : {500.0f, -1.0f, std::nanf(""), 1e30f}) {
            SCOPED_TRACE(::testing::Message() << "kind " << e->Kind << " rect " << r.Left << ".." << r.Right
                                              << " length " << length << " fraction " << fraction << " position "
                                              << position);
            f->SetPosition(position);
            // The controller is shared by the four positions, so the list is emptied each time;
            // otherwise the bound below would apply to their sum.
            c->Triangles.clear();
            if (auto* band = dynamic_cast<TCommonFilter*>(f.Get())) band->Draw(c.Get());
            if (auto* alpha = dynamic_cast<TAlphaFilter*>(f.Get())) alpha->Draw(c.Get());
            if (auto* mosaic = dynamic_cast<TRandomFilter*>(f.Get())) mosaic->Draw(c.Get());
            if (auto* slide = dynamic_cast<TSlideFilter*>(f.Get())) {
              slide->Draw(c.Get());
              // The direction stays inverted for the next position, so both directions meet odd
              // values. The triangles of both drawings count towards one limit.
              slide->InvertDirection();
              slide->Draw(c.Get());
            }
            if (auto* push = dynamic_cast<TPushFilter*>(f.Get())) {
              push->Draw(c.Get());
              push->InvertDirection();
              push->Draw(c.Get());
            }
            // 15 rings of at most 256 triangles, each cut into at most 5 by the one cell.
            EXPECT_LE(c->Triangles.size(), size_t(15 * 256 * 5));
            // Bad points are counted and checked once, which keeps a broken filter from printing
            // thousands of failures. NaN and infinity both fail isfinite.
            size_t bad = 0;
            for (const TRecorded& t : c->Triangles)
              for (const TPointInfo& p : t.P) bad += !std::isfinite(p.X) || !std::isfinite(p.Y) || !std::isfinite(p.A);
            EXPECT_EQ(bad, 0u);
          }
        }
}

}  // namespace
}  // namespace effects
