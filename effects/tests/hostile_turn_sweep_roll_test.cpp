// Flip, swap, clock, brooms and the page roll under hostile project values:
// every kind, made by the factory or directly with kinds and directions out
// of range, drawn on tiny, empty and very wide rectangles at hostile
// progress values, emits only finite points and a bounded number of
// triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effects/draw_filters.h"
#include "effects/roll_filter.h"
#include "effects/sweep_filters.h"
#include "core/exceptions.h"
#include "effects/turn_filters.h"

namespace effects {
namespace {

// Totals for one controller: its tiles send the points of every triangle here, and DrawEverywhere
// checks the result after drawing. NonFinite goes up once per bad point, not once per bad
// coordinate, so a vertex with NaN in both X and Y adds 1.
struct TTally {
  int64_t Triangles = 0;
  int64_t NonFinite = 0;
  void Point(float X, float Y, float A) {
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(A)) ++NonFinite;
  }
  void Vertex(const T3DVertex& V) {
    if (!std::isfinite(V.X) || !std::isfinite(V.Y) || !std::isfinite(V.Z) || !std::isfinite(V.W)) ++NonFinite;
  }
};

class TTallyTile : public TEffTile {
 public:
  TTallyTile(TEffController* C, const core::TRect& R, TTileCell Cell, TTally& Out)
      : TEffTile(C, R, Cell), Out_(Out) {}
  void Begin(bool, bool) override {}
  void AddTriangle(const TPointInfo* P, int32_t High) override { Flat(P, High, nullptr); }
  void AddColorTriangle(const TPointInfo* P, int32_t High, const raster::TFColorA* C) override { Flat(P, High, C); }
  // Both point lists go through a counting helper, so one textured triangle adds 2 to Triangles,
  // here and in the 3D version below. kMostTriangles is compared with this doubled count.
  void AddTexturedTriangle(const TPointInfo* T, int32_t High, const TPointInfo* P) override {
    Flat(T, High, nullptr);
    Flat(P, High, nullptr);
  }
  void AddColorTriangle3D(const T3DVertex* P, int32_t High, const raster::TFColorA* C) override {
    Deep(P, High);
    (void)C;
  }
  void AddTexturedTriangle3D(const TPointInfo* T, int32_t High, const T3DVertex* P) override {
    Flat(T, High, nullptr);
    Deep(P, High);
  }
  void End() override {}

 private:
  // C is accepted but not examined, so a non-finite colour does not show in the tally.
  void Flat(const TPointInfo* P, int32_t High, const raster::TFColorA* C) {
    ++Out_.Triangles;
    (void)C;
    // High is the index of the last point, so the loop includes it: High = 2 reads points 0, 1 and
    // 2.
    for (int32_t i = 0; i <= High; ++i) Out_.Point(P[i].X, P[i].Y, P[i].A);
  }
  void Deep(const T3DVertex* P, int32_t High) {
    ++Out_.Triangles;
    for (int32_t i = 0; i <= High; ++i) Out_.Vertex(P[i]);
  }
  // Refers to the Tally member of the controller that created the tile, so that controller has to
  // be alive while the tile draws.
  TTally& Out_;
};

class TTallyController : public TEffController {
 public:
  explicit TTallyController(const core::TRect& R) : Clip(R) {
    // One cell over the whole rectangle: two edges on each axis. For the rectangle 5, 5, 5, 5 the
    // edges coincide and the cell has neither width nor height.
    const float xs[2] = {float(R.Left), float(R.Right)}, ys[2] = {float(R.Top), float(R.Bottom)};
    SetGrid(xs, 1, ys, 1);
  }
  void GetClipRect(core::TRect& R) override { R = Clip; }
  TTally Tally;
  core::TRect Clip;

 protected:
  TEffTile* CreateTile(const core::TRect& R, TTileCell Cell) override {
    return core::Create<TTallyTile>(this, R, Cell, Tally);
  }
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const core::TRect kRects[] = {{0, 0, 1, 1}, {0, 0, 0, 40}, {5, 5, 5, 5}, {0, 0, 16384, 16}, {0, 0, 64, 48}};
// DrawEverywhere multiplies these by 1000, giving positions 0, 500, 1000, -500, 2000 and NaN.
const double kProgress[] = {0, 0.5, 1, -0.5, 2, std::numeric_limits<double>::quiet_NaN()};
// Far above what any kind needs on a 16384 x 16 slide; an unbounded fan or
// strip count passes it.
constexpr int64_t kMostTriangles = 200000;

core::TRef<scene::TXylEffect> HostileTurnSweepRollEffect(int32_t Kind, std::vector<uint8_t> Flags, std::vector<int32_t> Ints,
                                     std::vector<float> Singles) {
  auto e = core::New<scene::TXylEffect>(Kind);
  e->BoolParams = std::move(Flags);
  // Shorter flag lists are padded with zeros to 16 entries. Ints and Singles keep the length they
  // came with, so the flip effects below carry one float and no ints.
  e->BoolParams.resize(16, 0);
  e->IntParams = std::move(Ints);
  e->FloatParams = std::move(Singles);
  e->VariantCount = 1;
  return e;
}

// The kinds' own Draw on a controller (not virtual).
bool DrawOn(TDrawFilter* F, TEffController* C) {
  // The comma operator runs Draw and then yields true. A filter class that is not in this chain
  // falls through to false, which DrawEverywhere reports as a failure, so a new kind needs its own
  // line here.
  if (auto* f = dynamic_cast<TOverturnEffect*>(F)) return f->Draw(C), true;
  if (auto* f = dynamic_cast<TTwoSlidesEffect*>(F)) return f->Draw(C), true;
  if (auto* f = dynamic_cast<TClockEffect*>(F)) return f->Draw(C), true;
  if (auto* f = dynamic_cast<TBroomEffect*>(F)) return f->Draw(C), true;
  if (auto* f = dynamic_cast<TRollEffect2*>(F)) return f->Draw(C), true;
  return false;
}

// Goes through the 30 pairs of rectangle and progress with a new filter and a new controller for
// each, so nothing left over from one progress value can affect the next.
void DrawEverywhere(const std::string& Name, const std::function<TDrawFilter*(const core::TRect&)>& Make,
                    bool AssertsAllowed = false) {
  for (const core::TRect& r : kRects) {
    for (double p : kProgress) {
      SCOPED_TRACE(Name + " rect " + std::to_string(r.Right - r.Left) + "x" + std::to_string(r.Bottom - r.Top) +
                   " progress " + std::to_string(p));
      // Make returns a raw pointer and Adopt takes it over. This call and SetPosition stand
      // outside the try, so an assertion raised in them is not accepted even with AssertsAllowed.
      auto f = core::TRef<TDrawFilter>::Adopt(Make(r));
      if (!f) continue;
      auto c = core::New<TTallyController>(r);
      f->SetPosition(float(p * 1000));
      try {
        EXPECT_TRUE(DrawOn(f.Get(), c.Get()));
        // Twice: the second frame uses what the first one made.
        DrawOn(f.Get(), c.Get());
      } catch (const core::EAssertionFailed&) {
        // A kind no project can give (the factory makes only valid ones):
        // the filter refuses it.
        if (!AssertsAllowed) ADD_FAILURE() << "assertion on a factory-made filter";
      }
      // Also reached after an accepted assertion, so points emitted before the refusal must be
      // finite too. The tally covers both draws, so the limit applies to the two frames together.
      EXPECT_EQ(c->Tally.NonFinite, 0);
      EXPECT_LE(c->Tally.Triangles, kMostTriangles);
    }
  }
}

// For filters constructed directly instead of by CreateFilterForRect. It prepares them with the
// same 1000 and 0 that the factory calls below pass, and returns the pointer for DrawEverywhere to
// adopt.
TDrawFilter* PreparedForRect(TDrawFilter* F, const core::TRect& R) {
  if (!F) return nullptr;
  F->PrepareForRect(R, 1000, 0);
  F->Rect = R;
  return F;
}

const float kHostileSingles[] = {0, -1, -5, 1e9f, 1e30f, kInf, -kInf, kNaN};

TEST(HostileTransitions, FactoryKindsDrawFinitePointsInBoundedCount) {
  for (float a : kHostileSingles) {
    for (float b : {0.0f, kInf, kNaN}) {
      const std::string values = " singles " + std::to_string(a) + ", " + std::to_string(b);
      // Flip: the four directions, spin centre and non-linear, "3dvolume" hostile.
      for (size_t d = 0; d < 4; ++d) {
        std::vector<uint8_t> flags(6, 0);
        flags[d] = 1;
        flags[4] = flags[5] = 1;
        auto e = HostileTurnSweepRollEffect(scene::tkFlip, flags, {}, {a});
        DrawEverywhere("flip" + values, [&](const core::TRect& r) {
          return CreateFilterForRect(r, e.Get(), 1000, 0, nullptr);
        });
        auto s = HostileTurnSweepRollEffect(scene::tkSwap, flags, {}, {a, b, a});
        DrawEverywhere("swap" + values, [&](const core::TRect& r) {
          return CreateFilterForRect(r, s.Get(), 1000, 0, nullptr);
        });
      }
      // Hour hand: the clock and every broom cell, both ways, the pivot offset hostile.
      for (size_t cell : {2, 3, 4, 5, 6, 7, 8, 9, 10}) {
        for (bool back : {false, true}) {
          // Slots 2 to 10 select the cell and slot 1 the direction, so setting back leaves the
          // chosen cell alone.
          std::vector<uint8_t> flags(12, 0);
          flags[cell] = 1;
          flags[1] = back;
          auto e = HostileTurnSweepRollEffect(scene::tkHourhand, flags, {}, {a});
          DrawEverywhere("hourhand" + values, [&](const core::TRect& r) {
            return CreateFilterForRect(r, e.Get(), 1000, 0, nullptr);
          });
        }
      }
      // Curling: every cell, pipe, coloured back with colours out of range, the lift on;
      // "radius" and "3dvolume" hostile.
      for (size_t cell = 2; cell < 10; ++cell) {
        for (int32_t colour : {-1, 0x1ff00ff}) {
          std::vector<uint8_t> flags(12, 0);
          flags[cell] = 1;
          flags[10] = flags[11] = 1;
          auto e = HostileTurnSweepRollEffect(scene::tkCurling, flags, {1, colour}, {a, b});
          DrawEverywhere("curling" + values, [&](const core::TRect& r) {
            return CreateFilterForRect(r, e.Get(), 1000, 0, nullptr);
          });
        }
      }
    }
  }
}

TEST(HostileTransitions, KindsAndDirectionsOutOfRangeDrawFinitePointsInBoundedCount) {
  for (int32_t k : {-1, 0, 9, 1000, std::numeric_limits<int32_t>::min()}) {
    for (float v : {0.0f, -5.0f, 1e30f, kInf, kNaN}) {
      const std::string what = " kind " + std::to_string(k) + " value " + std::to_string(v);
      DrawEverywhere(
          "overturn" + what,
          [&](const core::TRect& r) {
            return PreparedForRect(core::Create<TOverturnEffect>(k, v, true, true), r);
          },
          true);
      DrawEverywhere(
          "two slides" + what,
          [&](const core::TRect& r) {
            return PreparedForRect(core::Create<TTwoSlidesEffect>(k, v, v, v), r);
          },
          true);
      DrawEverywhere(
          "broom" + what,
          [&](const core::TRect& r) { return PreparedForRect(core::Create<TBroomEffect>(k, v), r); }, true);
      DrawEverywhere(
          "clock" + what,
          [&](const core::TRect& r) { return PreparedForRect(core::Create<TClockEffect>(v, v, k < 0), r); },
          true);
      // k goes in as direction and radius, and in the third round as the shape too. The smallest
      // int32_t is a radius whose negation does not fit in the type.
      for (int32_t shape : {14, 15, k}) {
        DrawEverywhere("roll" + what, [&](const core::TRect& r) {
          auto* f = core::Create<TRollEffect2>(shape, k);
          f->RollRadius = int32_t(k);
          f->UseVolume = true;
          f->Volume = v;
          f->UseColor = true;
          // The radius, volume and colour switches are set before this call, so preparation
          // already sees the hostile values.
          return PreparedForRect(f, r);
        }, true);
      }
    }
  }
}

}  // namespace
}  // namespace effects
