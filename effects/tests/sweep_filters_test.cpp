// The clock hand and the brooms on a recording controller: the ease table,
// every broom covering nothing at progress 0 and everything at 1, the spans
// of a pivot on the edge or corner, the mask halfway against a numpy
// evaluation of the angle rule from each pivot, each broom's own wrap past
// 12 o'clock, the clock's halves and its pass through 6 o'clock, and the
// factory's hour-hand cells.
#include "effects/sweep_filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "effects/draw_filters.h"
#include "effects/tests/effects_test_support.h"

namespace effects {
namespace {

constexpr double kPi = std::numbers::pi;

struct TTri {
  TPointInfo P[3];
};

class TSweepRecordingTile : public TEffTile {
 public:
  TSweepRecordingTile(TEffController* C, const core::TRect& R, TTileCell Cell, std::vector<TTri>& Out)
      : TEffTile(C, R, Cell), Out_(Out) {}
  void Begin(bool, bool) override {}
  void AddTriangle(const TPointInfo* P, int32_t) override { Out_.push_back({{P[0], P[1], P[2]}}); }
  void AddColorTriangle(const TPointInfo*, int32_t, const raster::TFColorA*) override {}
  void AddTexturedTriangle(const TPointInfo*, int32_t, const TPointInfo*) override {}
  void AddColorTriangle3D(const T3DVertex*, int32_t, const raster::TFColorA*) override {}
  void AddTexturedTriangle3D(const TPointInfo*, int32_t, const T3DVertex*) override {}
  void End() override {}

 private:
  std::vector<TTri>& Out_;
};

class TSweepRecordingController : public TEffController {
 public:
  explicit TSweepRecordingController(const core::TRect& R) {
    const float xs[2] = {float(R.Left), float(R.Right)}, ys[2] = {float(R.Top), float(R.Bottom)};
    SetGrid(xs, 1, ys, 1);
  }
  void GetClipRect(core::TRect& R) override { R = {}; }
  std::vector<TTri> Triangles;

 protected:
  TEffTile* CreateTile(const core::TRect& R, TTileCell Cell) override {
    return core::Create<TSweepRecordingTile>(this, R, Cell, Triangles);
  }
};

const core::TRect kSweepRect{10, 20, 74, 68};  // 64 x 48
constexpr int32_t kW = 64, kH = 48;

// The mask's alpha at (X, Y); -1 where no triangle lies.
float SweepAlphaAt(const std::vector<TTri>& Tris, double X, double Y) {
  for (const TTri& t : Tris) {
    const TPointInfo &a = t.P[0], &b = t.P[1], &c = t.P[2];
    const double d = (double(b.Y) - c.Y) * (double(a.X) - c.X) + (double(c.X) - b.X) * (double(a.Y) - c.Y);
    if (std::fabs(d) < 1e-12) continue;
    const double l1 = ((double(b.Y) - c.Y) * (X - c.X) + (double(c.X) - b.X) * (Y - c.Y)) / d;
    const double l2 = ((double(c.Y) - a.Y) * (X - c.X) + (double(a.X) - c.X) * (Y - c.Y)) / d;
    const double l3 = 1 - l1 - l2;
    if (l1 < -1e-6 || l2 < -1e-6 || l3 < -1e-6) continue;
    return float(l1 * a.A + l2 * b.A + l3 * c.A);
  }
  return -1;
}

// Alphas at every pixel centre of kSweepRect, row by row (uncovered: 0).
std::vector<float> Mask(const std::vector<TTri>& Tris) {
  std::vector<float> m;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      m.push_back(std::max(0.0f, SweepAlphaAt(Tris, kSweepRect.Left + x + 0.5, kSweepRect.Top + y + 0.5)));
  return m;
}

template <class T>
core::TRef<T> PreparedSweep(T* Raw, float SmoothWidth) {
  auto f = core::TRef<T>::Adopt(Raw);
  f->PrepareForRect(kSweepRect, 1000, SmoothWidth);
  f->Rect = kSweepRect;
  return f;
}

template <class T>
std::vector<float> MaskAt(T* F, double Progress) {
  auto c = core::New<TSweepRecordingController>(kSweepRect);
  F->SetPosition(float(Progress * 1000));
  F->Draw(static_cast<TEffController*>(c.Get()));
  return Mask(c->Triangles);
}

float Lowest(const std::vector<float>& M) { return *std::min_element(M.begin(), M.end()); }
float Highest(const std::vector<float>& M) { return *std::max_element(M.begin(), M.end()); }

TEST(SweepFilters, EaseTable) {
  const float* e = E256();
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[127], 126);
  EXPECT_EQ(e[128], 129);
  EXPECT_EQ(e[255], 255);
  EXPECT_EQ(e[64], 32);
  // One table, made once: every generator reads the same.
  auto arrow =
      core::TRef<TArrow>::Adopt(core::Create<TArrow>(TSweepRect{0, 48, 0, 64}, 32.0f, 24.0f, 4.0f, nullptr));
  EXPECT_EQ(E256(), e);
  EXPECT_EQ(EaseAlpha(127.4), 126);
  EXPECT_EQ(EaseAlpha(-3), 0);
  EXPECT_EQ(EaseAlpha(1e9), 255);
  EXPECT_EQ(EaseAlpha(NAN), 0);
}

TEST(SweepFilters, EveryBroomShowsTheOutgoingSlideAtTheStartAndTheIncomingAtTheEnd) {
  for (int32_t variant = 1; variant <= 16; ++variant)
    for (float offset : {0.0f, 10.0f, 200.0f}) {
      SCOPED_TRACE(std::to_string(variant) + " offset " + std::to_string(offset));
      auto f = PreparedSweep(core::Create<TBroomEffect>(variant, offset), 6.4f);
      const bool reversed = variant > 8;
      EXPECT_EQ(f->Reversed, reversed ? 1 : 0);
      const std::vector<float> start = MaskAt(f.Get(), 0), end = MaskAt(f.Get(), 1);
      // Reversed, the drawer draws the outgoing slide through the mask.
      EXPECT_NEAR(Highest(reversed ? end : start), 0, 0.5);
      EXPECT_NEAR(Lowest(reversed ? start : end), 255, 0.5);
    }
}

TEST(SweepFilters, APivotOnTheEdgeSpansHalfATurnAndOnTheCornerAQuarter) {
  for (int32_t variant = 1; variant <= 8; ++variant) {
    SCOPED_TRACE(variant);
    auto f = PreparedSweep(core::Create<TBroomEffect>(variant, 0.0f), 6.4f);
    MaskAt(f.Get(), 0.5);
    ASSERT_NE(f->Broom, nullptr);
    const double soft = f->Broom->SoftAngle;
    const double d = variant <= 4 ? (variant % 2 == 1 ? kH / 2.0 : kW / 2.0) : std::hypot(kW / 2.0, kH / 2.0);
    EXPECT_NEAR(soft, 2 * std::atan(3.2 / d), 1e-6);
    EXPECT_NEAR(f->Span, (variant <= 4 ? kPi : kPi / 2) + soft, 1e-5);
  }
}

TEST(SweepFilters, BroomsHalfwayFollowTheAngleRuleFromTheirPivots) {
  const std::string folder =
      std::filesystem::temp_directory_path().string() + "/xyl_broom_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  for (int32_t variant = 1; variant <= 16; ++variant)
    for (float offset : {0.0f, 12.0f})
      for (double progress : {0.5, 0.8}) {
        SCOPED_TRACE(std::to_string(variant) + " offset " + std::to_string(offset) + " at " +
                     std::to_string(progress));
        auto f = PreparedSweep(core::Create<TBroomEffect>(variant, offset), 6.4f);
        const std::vector<float> m = MaskAt(f.Get(), progress);
        const std::string path = folder + "/mask.f32";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(m.data()), std::streamsize(m.size() * sizeof(float)));
        EXPECT_EQ(
            test_support::RunReference("broom_angles.py", "10 20 64 48 " + std::to_string(variant) + " " +
                                                              std::to_string(offset) + " 6.4 " +
                                                              std::to_string(progress) + " '" + path + "'"),
            "ok\n");
      }
  std::filesystem::remove_all(folder);
}

// The broom below the slide sweeps through 12 o'clock; the wrap of its
// directions is its own, so a broom made after it is not changed, nor one
// made before.
TEST(SweepFilters, EachBroomKeepsItsOwnWrap) {
  const TSweepRect r{20, 48, 10, 64};
  auto record = [](TBroom* B, float Angle) {
    std::vector<float> alphas;
    B->Sink = [&](const TPointInfo* P) {
      for (int k = 0; k < 3; ++k) alphas.push_back(P[k].A);
    };
    B->Sweep(Angle);
    B->Sink = nullptr;
    return alphas;
  };
  auto up = core::TRef<TBroom>::Adopt(CreateBroom(1, r, 10, 6.4f));
  const std::vector<float> before = record(up.Get(), 2.5f);
  auto down = core::TRef<TBroom>::Adopt(CreateBroom(3, r, 10, 6.4f));
  EXPECT_TRUE(down->WrapBelowPi);
  EXPECT_FALSE(up->WrapBelowPi);
  EXPECT_EQ(record(up.Get(), 2.5f), before);
  // And the broom below is not unwrapped by one made later.
  const std::vector<float> downBefore = record(down.Get(), float(2 * kPi));
  auto left = core::TRef<TBroom>::Adopt(CreateBroom(4, r, 10, 6.4f));
  EXPECT_EQ(record(down.Get(), float(2 * kPi)), downBefore);
}

TEST(SweepFilters, ClockHalfwayShowsTheRightHalfOrTheLeftCounterClockwise) {
  for (bool ccw : {false, true}) {
    SCOPED_TRACE(ccw);
    auto f = PreparedSweep(core::Create<TClockEffect>(0.5f, 0.5f, ccw), 4.0f);
    const std::vector<float> m = MaskAt(f.Get(), 0.5);
    int32_t checked = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const double dx = x + 0.5 - kW / 2.0;
        if (std::fabs(dx) < 4.0) continue;  // the soft bands about the vertical centre line
        const bool right = dx > 0;
        EXPECT_NEAR(m[size_t(y) * kW + size_t(x)], right != ccw ? 255 : 0, 0.5) << x << "," << y;
        ++checked;
      }
    EXPECT_GT(checked, kW * kH * 3 / 4);
    // Nothing at the start, the whole slide at the end.
    EXPECT_NEAR(Highest(MaskAt(f.Get(), 0)), 0, 0.5);
    EXPECT_NEAR(Lowest(MaskAt(f.Get(), 1)), 255, 0.5);
  }
}

// Along the bottom edge the hand's crossing moves smoothly through 6
// o'clock: at angle x it crosses where the ray from the centre meets the
// bottom row.
TEST(SweepFilters, ClockPassesSixOClockWithoutAJump) {
  auto f = PreparedSweep(core::Create<TClockEffect>(0.5f, 0.5f, false), 2.0f);
  const double cx = kW / 2.0, cy = kH / 2.0, rowY = kH - 0.5;
  for (double p : {0.45, 0.48, 0.5, 0.52, 0.55}) {
    SCOPED_TRACE(p);
    const std::vector<float> m = MaskAt(f.Get(), p);
    const double x = p * 2 * kPi;
    const double crossing = cx + (rowY - cy) * std::tan(kPi - x);
    // Swept (incoming) to the right of the crossing, not yet to its left.
    for (int32_t col = 0; col < kW; ++col) {
      const double px = col + 0.5;
      if (std::fabs(px - crossing) < 2.5) continue;
      EXPECT_NEAR(m[size_t(kH - 1) * kW + size_t(col)], px > crossing ? 255 : 0, 0.5) << col;
    }
  }
}

core::TRef<scene::TXylEffect> Hourhand(size_t Cell, bool Back, float Offset) {
  auto e = core::New<scene::TXylEffect>(scene::tkHourhand);
  e->BoolParams.assign(11, 0);
  e->BoolParams[Back ? 1 : 0] = 1;
  e->BoolParams[2 + Cell] = 1;
  e->FloatParams = {Offset};
  e->VariantCount = 1;
  return e;
}

TEST(SweepFilters, TheFactoryMakesClockAndBrooms) {
  // Cells of the 3 x 3 grid, row by row: the broom's variant, 0 for the clock.
  const int32_t variants[9] = {8, 1, 5, 4, 0, 2, 7, 3, 6};
  for (size_t cell = 0; cell < 9; ++cell)
    for (bool back : {false, true}) {
      SCOPED_TRACE(std::to_string(cell) + (back ? " back" : ""));
      auto f = core::TRef<TDrawFilter>::Adopt(
          CreateFilterForRect(kSweepRect, Hourhand(cell, back, 0.25f).Get(), 1000, 0.1, nullptr));
      if (variants[cell] == 0) {
        auto* clock = dynamic_cast<TClockEffect*>(f.Get());
        ASSERT_NE(clock, nullptr);
        EXPECT_EQ(clock->CounterClockwise, back);
        continue;
      }
      auto* broom = dynamic_cast<TBroomEffect*>(f.Get());
      ASSERT_NE(broom, nullptr);
      EXPECT_EQ(broom->Variant, variants[cell]);
      EXPECT_EQ(broom->Reversed, back ? 1 : 0);
      EXPECT_FLOAT_EQ(broom->PivotOffset, (64 + 48) * 0.5f * 0.25f);
    }
  auto none = core::New<scene::TXylEffect>(scene::tkHourhand);
  none->BoolParams = {1, 0};
  EXPECT_EQ(CreateFilterForRect(kSweepRect, none.Get(), 1000, 0.1, nullptr), nullptr);
}

TEST(SweepFilters, NothingWithoutAControllerOrWithAnEmptyRectangle) {
  auto b = PreparedSweep(core::Create<TBroomEffect>(1, 0.0f), 6.4f);
  b->Draw(static_cast<TEffController*>(nullptr));
  auto c = PreparedSweep(core::Create<TClockEffect>(0.5f, 0.5f, false), 4.0f);
  c->Draw(static_cast<TEffController*>(nullptr));
  auto bad = PreparedSweep(core::Create<TBroomEffect>(17, 0.0f), 6.4f);  // variant 9 after the backwards flag
  auto rec = core::New<TSweepRecordingController>(kSweepRect);
  bad->Variant = 0;
  bad->Draw(static_cast<TEffController*>(rec.Get()));
  EXPECT_TRUE(rec->Triangles.empty());
}

// Offsets from the project that are huge, negative or not numbers still
// draw a bounded fan (or nothing) without failing.
TEST(SweepFilters, OddOffsetsDrawABoundedFan) {
  for (float offset : {1e30f, -20.0f, NAN, INFINITY})
    for (int32_t variant : {1, 3, 6}) {
      SCOPED_TRACE(std::to_string(variant) + " offset " + std::to_string(offset));
      auto f = PreparedSweep(core::Create<TBroomEffect>(variant, offset), 6.4f);
      auto rec = core::New<TSweepRecordingController>(kSweepRect);
      f->SetPosition(500);
      f->Draw(static_cast<TEffController*>(rec.Get()));
      EXPECT_LT(rec->Triangles.size(), 20000u);
    }
}

}  // namespace
}  // namespace effects
