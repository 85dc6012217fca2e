// The overturn and two-slides filters on a recording controller: the ease,
// the black background, the turned quad edge-on at the middle, the shading,
// the two slides undisplaced at the ends, the reflection of the horizontal
// swaps, the call count restarted by every frame, and the factory's kinds.
#include "effects/turn_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "effects/draw_filters.h"

namespace effects {
namespace {

// One recorded triangle: T holds the texture points with the brightness in A, P the 3D positions
// they are drawn at. Corner k of T belongs to corner k of P, which is what lets the tests compare
// the two point by point.
struct TTextured {
  TPointInfo T[3];
  T3DVertex P[3];
};

// One Draw's record: the black triangles and the textured 3D ones.
struct TCall {
  int32_t Black = 0;
  std::vector<TTextured> Textured;
};

// Writes into the last record of Out_, so a record has to be pushed before a filter draws;
// DrawOnce does this. With no record, back() on the empty vector would be undefined.
class TTurnFiltersRecordingTile : public TEffTile {
 public:
  TTurnFiltersRecordingTile(TEffController* C, const core::TRect& R, TTileCell Cell, std::vector<TCall>& Out)
      : TEffTile(C, R, Cell), Out_(Out) {}
  void Begin(bool, bool) override {}
  void AddTriangle(const TPointInfo*, int32_t) override {}
  void AddColorTriangle(const TPointInfo*, int32_t, const raster::TFColorA* C) override {
    EXPECT_EQ(C[0].A, 255);
    // The OR of the three channels is 0 only when each of them is 0, so this and the alpha check
    // ask for opaque black. Only the colour of the first corner is looked at.
    EXPECT_EQ(C[0].R | C[0].G | C[0].B, 0);
    ++Out_.back().Black;
  }
  void AddTexturedTriangle(const TPointInfo*, int32_t, const TPointInfo*) override {}
  void AddColorTriangle3D(const T3DVertex*, int32_t, const raster::TFColorA*) override {}
  // The points are copied into the record, so it does not depend on the caller's arrays after the
  // call.
  void AddTexturedTriangle3D(const TPointInfo* T, int32_t, const T3DVertex* P) override {
    Out_.back().Textured.push_back({{T[0], T[1], T[2]}, {P[0], P[1], P[2]}});
  }
  void End() override {}

 private:
  // Refers to the controller's vector itself and not to one record, so it stays valid when a push
  // moves the records.
  std::vector<TCall>& Out_;
};

// A 2 x 2 grid over R.
class TTurnFiltersRecordingController : public TEffController {
 public:
  // For kTurnFiltersRect the edges are x = 10, 42, 74 and y = 20, 44, 68: four cells of 32 x 24.
  explicit TTurnFiltersRecordingController(const core::TRect& R) {
    const float xs[3] = {float(R.Left), float(R.Left + R.Right) / 2, float(R.Right)};
    const float ys[3] = {float(R.Top), float(R.Top + R.Bottom) / 2, float(R.Bottom)};
    SetGrid(xs, 2, ys, 2);
  }
  void GetClipRect(core::TRect& R) override { R = {}; }
  std::vector<TCall> Calls;

 protected:
  TEffTile* CreateTile(const core::TRect& R, TTileCell Cell) override {
    return core::Create<TTurnFiltersRecordingTile>(this, R, Cell, Calls);
  }
};

// The tests below use numbers worked out from this rectangle (centre 42, 44, bottom edge 68,
// height 48); change them together.
const core::TRect kTurnFiltersRect{10, 20, 74, 68};  // 64 x 48

// Takes over the reference of a newly created filter and prepares it for a run of 1000, so
// position 0 is the start, 500 the middle and 1000 the end. Rect is set by hand because the tests
// call Draw directly.
template <class T>
core::TRef<T> PreparedTurn(T* Raw) {
  auto f = core::TRef<T>::Adopt(Raw);
  f->PrepareForRect(kTurnFiltersRect, 1000, 0);
  f->Rect = kTurnFiltersRect;
  return f;
}

// Opens a fresh record, draws into it and returns a copy, which a later DrawOnce cannot invalidate
// by growing Calls.
template <class T>
TCall DrawOnce(T* F, TTurnFiltersRecordingController* C) {
  C->Calls.emplace_back();
  F->Draw(static_cast<TEffController*>(C));
  return C->Calls.back();
}

TEST(TurnFilters, Ease2) {
  EXPECT_FLOAT_EQ(Ease2(0.25f), 0.125f);
  EXPECT_FLOAT_EQ(Ease2(0.75f), 0.875f);
  EXPECT_EQ(Ease2(0), 0.0f);
  EXPECT_EQ(Ease2(0.5f), 0.5f);
  EXPECT_EQ(Ease2(1), 1.0f);
  EXPECT_EQ(TurnBrightness(0), 255);
  EXPECT_EQ(TurnBrightness(std::numbers::pi / 2), 100);
  EXPECT_EQ(TurnBrightness(std::numbers::pi / 4), 210);  // 155 / sqrt 2 + 100 = 209.6
}

TEST(TurnFilters, OverturnFlatAtTheStartEdgeOnInTheMiddleShadedBetween) {
  for (int32_t direction = 1; direction <= 4; ++direction)
    for (bool spin : {false, true}) {
      SCOPED_TRACE(std::to_string(direction) + (spin ? " spin" : ""));
      auto f = PreparedTurn(core::Create<TOverturnEffect>(direction, 0.5f, spin, false));
      // Directions 1 and 2 turn about a vertical axis, so the width shrinks; 3 and 4 turn about a
      // horizontal one and the height shrinks.
      const bool vertical = direction <= 2;
      auto c = core::New<TTurnFiltersRecordingController>(kTurnFiltersRect);
      // At the start each corner is drawn where its texture point lies, at depth 0 and full
      // brightness.
      f->SetPosition(0);
      TCall start = DrawOnce(f.Get(), c.Get());
      EXPECT_EQ(start.Black, 8);  // two a tile
      ASSERT_EQ(start.Textured.size(), 8u);
      for (const TTextured& t : start.Textured)
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(t.P[k].X, t.T[k].X, 1e-3);
          EXPECT_NEAR(t.P[k].Y, t.T[k].Y, 1e-3);
          EXPECT_NEAR(t.P[k].Z, 0, 1e-3);
          EXPECT_EQ(t.T[k].A, 255);
        }
      // Half of the run is a turn of pi / 2: the quad collapses onto the centre line, x = (10 +
      // 74) / 2 = 42 or y = (20 + 68) / 2 = 44, and the brightness is at its low of 100.
      f->SetPosition(500);
      TCall middle = DrawOnce(f.Get(), c.Get());
      ASSERT_EQ(middle.Textured.size(), 8u);
      for (const TTextured& t : middle.Textured)
        for (int k = 0; k < 3; ++k) {
          // Zero width across the turning axis, the picture's extent along it.
          if (vertical) {
            EXPECT_NEAR(t.P[k].X, 42, 1e-3);
            EXPECT_EQ(t.P[k].Y, t.T[k].Y);
          } else {
            EXPECT_NEAR(t.P[k].Y, 44, 1e-3);
            EXPECT_EQ(t.P[k].X, t.T[k].X);
          }
          EXPECT_EQ(t.T[k].A, 100);
        }
      // A quarter of the run is a turn of pi / 4 without easing, hence the 210 of the Ease2 test.
      f->SetPosition(250);
      TCall quarter = DrawOnce(f.Get(), c.Get());
      for (const TTextured& t : quarter.Textured) {
        EXPECT_EQ(t.T[0].A, 210);
        // Nothing nearer than depth 0 unless it spins about its centre.
        if (!spin) {
          for (int k = 0; k < 3; ++k) EXPECT_GE(t.P[k].Z, -1e-3);
        }
      }
    }
}

TEST(TurnFilters, OverturnIsNeverMirrored) {
  // Past the middle the quad runs from the same side again: the left texture
  // edge stays left of the right one.
  auto f = PreparedTurn(core::Create<TOverturnEffect>(1, 0.5f, false, false));
  auto c = core::New<TTurnFiltersRecordingController>(kTurnFiltersRect);
  // Two positions on each side of the middle. 500 itself is left out: the width is zero there and
  // the strict comparison below could not hold.
  for (int32_t pos : {100, 400, 600, 900}) {
    f->SetPosition(float(pos));
    TCall call = DrawOnce(f.Get(), c.Get());
    for (const TTextured& t : call.Textured)
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
          if (t.T[a].X < t.T[b].X) {
            EXPECT_LT(t.P[a].X, t.P[b].X) << pos;
          }
  }
}

TEST(TurnFilters, OverturnNonlinearEases) {
  auto f = PreparedTurn(core::Create<TOverturnEffect>(1, 0.5f, false, true));
  auto c = core::New<TTurnFiltersRecordingController>(kTurnFiltersRect);
  f->SetPosition(250);
  // Ease2(0.25) = 0.125: a turn of pi / 8.
  EXPECT_EQ(DrawOnce(f.Get(), c.Get()).Textured[0].T[0].A, TurnBrightness(std::numbers::pi / 8));
}

TEST(TurnFilters, TwoSlidesUndisplacedAtTheEnds) {
  for (int32_t direction = 1; direction <= 4; ++direction)
    for (int32_t pos : {0, 1000}) {
      SCOPED_TRACE(std::to_string(direction) + " at " + std::to_string(pos));
      auto f = PreparedTurn(core::Create<TTwoSlidesEffect>(direction, 4.0f, 1.0f, 60.0f));
      auto c = core::New<TTurnFiltersRecordingController>(kTurnFiltersRect);
      f->SetPosition(float(pos));
      // One frame is two Draw calls, one for each slide. The declarators of one declaration are
      // evaluated from left to right, so first really is drawn before second.
      const TCall first = DrawOnce(f.Get(), c.Get()), second = DrawOnce(f.Get(), c.Get());
      EXPECT_EQ(first.Black, 8);
      // Only the first call lays the black background; a second one would cover the slide already
      // drawn.
      EXPECT_EQ(second.Black, 0);
      // Horizontal swaps add a reflection to each tile, vertical ones none.
      const size_t perTile = direction <= 2 ? 4 : 2;
      ASSERT_EQ(first.Textured.size(), 4 * perTile);
      ASSERT_EQ(second.Textured.size(), 4 * perTile);
      for (const TCall* call : {&first, &second})
        for (size_t i = 0; i < call->Textured.size(); ++i) {
          // Within each group of four, indices 0 and 1 are the picture and 2 and 3 the reflection,
          // which is displaced even at the ends.
          if (perTile == 4 && i % 4 >= 2) continue;  // the reflection
          const TTextured& t = call->Textured[i];
          for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(t.P[k].X, t.T[k].X, 1e-3);
            EXPECT_NEAR(t.P[k].Y, t.T[k].Y, 1e-3);
          }
        }
      // The slide drawn second is the one in front, at depth 0; the first
      // is about a full depth (4 slide heights) behind, tilted.
      for (const TTextured& t : second.Textured)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(t.P[k].Z, 0, 1e-3);
      // The full depth is 4 * 48 = 192; the margin of 32 leaves room for the tilt, so each corner
      // has to lie beyond 160. The reflections are included.
      for (const TTextured& t : first.Textured)
        for (int k = 0; k < 3; ++k) EXPECT_GT(t.P[k].Z, 4 * 48 - 32);
    }
}

TEST(TurnFilters, TwoSlidesReflectionFadesBelowTheBottomEdge) {
  auto f = PreparedTurn(core::Create<TTwoSlidesEffect>(1, 4.0f, 1.0f, 60.0f));
  auto c = core::New<TTurnFiltersRecordingController>(kTurnFiltersRect);
  f->SetPosition(0);
  const TCall call = DrawOnce(f.Get(), c.Get());
  // Steps over the groups of four and takes the last two triangles of each, the reflection.
  for (size_t i = 2; i < call.Textured.size(); i += 4)
    for (size_t j : {i, i + 1})
      for (int k = 0; k < 3; ++k) {
        const TTextured& t = call.Textured[j];
        // The reflection uses the picture only from about a third of its height down: 20 + 0.33 *
        // 48 = 35.84.
        EXPECT_GE(t.T[k].Y, 20 + 0.33f * 48 - 1e-3);
        EXPECT_GE(t.P[k].Y, 68 - 1e-3);  // below the bottom edge
        // Brightness falls with the texture row: 192 - 64 = 128 at the bottom edge, y = 68, and
        // about 37 at y = 35.84. The formula takes y itself, not the distance from the top of the
        // rectangle.
        EXPECT_NEAR(t.T[k].A, std::max(0.0f, 192.0f * t.T[k].Y / 68 - 64), 1e-3);
      }
}

// A frame drawn only once (the drawer stopped between the two slides) must
// not swap the roles of the two calls in every later frame.
TEST(TurnFilters, TwoSlidesCallCountRestartsEveryFrame) {
  auto f = PreparedTurn(core::Create<TTwoSlidesEffect>(3, 4.0f, 1.0f, 60.0f));
  auto c = core::New<TTurnFiltersRecordingController>(kTurnFiltersRect);
  // This is the frame that stops after one slide. If the count ran on, the next frame's first call
  // would be taken for a second one and come without its background.
  f->SetPosition(100);
  DrawOnce(f.Get(), c.Get());
  for (int frame = 0; frame < 3; ++frame) {
    f->SetPosition(float(200 + frame));
    const TCall first = DrawOnce(f.Get(), c.Get()), second = DrawOnce(f.Get(), c.Get());
    EXPECT_EQ(first.Black, 8) << frame;
    EXPECT_EQ(second.Black, 0) << frame;
    // Before the middle the slide going back (far) comes first.
    EXPECT_GT(first.Textured[0].P[0].Z, second.Textured[0].P[0].Z) << frame;
  }
}

TEST(TurnFilters, NothingWithoutAController) {
  auto o = PreparedTurn(core::Create<TOverturnEffect>(1, 0.5f, false, false));
  // There is nothing to compare here; the test passes when the calls return normally.
  o->Draw(static_cast<TEffController*>(nullptr));
  auto s = PreparedTurn(core::Create<TTwoSlidesEffect>(1, 4.0f, 1.0f, 60.0f));
  s->Draw(static_cast<TEffController*>(nullptr));
  // An empty rectangle draws nothing either.
  auto c = core::New<TTurnFiltersRecordingController>(kTurnFiltersRect);
  o->Rect = {};
  EXPECT_TRUE(DrawOnce(o.Get(), c.Get()).Textured.empty());
}

// Builds the stored form of an effect, from which the factory reads the direction and options in
// BoolParams and the measures in FloatParams.
core::TRef<scene::TXylEffect> TurnFiltersEffect(int32_t Kind, std::vector<uint8_t> Flags, std::vector<float> Singles) {
  auto e = core::New<scene::TXylEffect>(Kind);
  e->BoolParams = std::move(Flags);
  e->FloatParams = std::move(Singles);
  e->VariantCount = 1;
  return e;
}

TEST(TurnFilters, TheFactoryMakesFlipAndSwap) {
  // The direction expected for each of the first four flags: flag 0 gives 2, flag 1 gives 4, flag
  // 2 gives 1 and flag 3 gives 3.
  const int32_t directions[4] = {2, 4, 1, 3};
  for (size_t flag = 0; flag < 4; ++flag) {
    std::vector<uint8_t> flags(6, 0);
    flags[flag] = 1;
    // The factory hands back a raw pointer that the caller adopts. The temporary effect lives
    // until the end of the full expression, so its Get() stays valid throughout the call.
    auto plain = core::TRef<TDrawFilter>::Adopt(
        CreateFilterForRect(kTurnFiltersRect, TurnFiltersEffect(10, flags, {0.5f}).Get(), 1000, 0, nullptr));
    auto* o = dynamic_cast<TOverturnEffect*>(plain.Get());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Direction, directions[flag]);
    EXPECT_FALSE(o->Nonlinear);
    EXPECT_EQ(o->Volume, 0.5f);
    // Flags 4 and 5 are set together: the direction moves up by 4, to 5 .. 8, and the easing is
    // switched on.
    flags[4] = flags[5] = 1;
    auto spun = core::TRef<TDrawFilter>::Adopt(
        CreateFilterForRect(kTurnFiltersRect, TurnFiltersEffect(10, flags, {0.5f}).Get(), 1000, 0, nullptr));
    auto* os = dynamic_cast<TOverturnEffect*>(spun.Get());
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->Direction, directions[flag] + 4);
    EXPECT_TRUE(os->Nonlinear);
    // Kind 11 gets just the four direction flags. Its three numbers arrive as depth, distance and
    // an angle in degrees, 90 becoming pi / 2.
    auto swap = core::TRef<TDrawFilter>::Adopt(CreateFilterForRect(
        kTurnFiltersRect, TurnFiltersEffect(11, std::vector<uint8_t>(flags.begin(), flags.begin() + 4), {4, 1, 90}).Get(), 1000, 0,
        nullptr));
    auto* s = dynamic_cast<TTwoSlidesEffect*>(swap.Get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Direction, directions[flag]);
    EXPECT_EQ(s->Depth, 4.0f);
    EXPECT_EQ(s->Distance, 1.0f);
    EXPECT_FLOAT_EQ(s->Angle, float(std::numbers::pi / 2));
    EXPECT_EQ(s->RenderMode & render3d::rmExtendEdges, render3d::rmExtendEdges);
  }
  // Without a direction flag there is no filter, even with both options set. Empty parameter lists
  // give null as well, so the factory has to cope with lists shorter than it expects.
  EXPECT_EQ(CreateFilterForRect(kTurnFiltersRect, TurnFiltersEffect(10, {0, 0, 0, 0, 1, 1}, {0.5f}).Get(), 1000, 0, nullptr),
            nullptr);
  EXPECT_EQ(CreateFilterForRect(kTurnFiltersRect, TurnFiltersEffect(11, {}, {}).Get(), 1000, 0, nullptr), nullptr);
}

}  // namespace
}  // namespace effects
