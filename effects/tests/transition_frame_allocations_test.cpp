// Flip, swap, clock, brooms and the page roll allocate nothing per frame:
// once a filter has drawn each progress of a run, drawing the run again on
// the same controller takes no memory from the heap (counted through the
// sanitizer's allocator hooks, on the drawing thread only).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effects/draw_filters.h"
#include "effects/roll_filter.h"
#include "effects/sweep_filters.h"
#include "effects/turn_filters.h"
#include "tests/support/allocation_count.h"

namespace effects {
namespace {

#if XYL_COUNTS_ALLOCATIONS

// Takes the triangles without keeping them, so that only the filter's own
// work can allocate.
class TCountingTile : public TEffTile {
 public:
  TCountingTile(TEffController* C, const core::TRect& R, TTileCell Cell, int64_t& Count)
      : TEffTile(C, R, Cell), Count_(Count) {}
  void Begin(bool, bool) override {}
  void AddTriangle(const TPointInfo*, int32_t) override { ++Count_; }
  void AddColorTriangle(const TPointInfo*, int32_t, const raster::TFColorA*) override { ++Count_; }
  void AddTexturedTriangle(const TPointInfo*, int32_t, const TPointInfo*) override { ++Count_; }
  void AddColorTriangle3D(const T3DVertex*, int32_t, const raster::TFColorA*) override { ++Count_; }
  void AddTexturedTriangle3D(const TPointInfo*, int32_t, const T3DVertex*) override { ++Count_; }
  void End() override {}

 private:
  int64_t& Count_;
};

// A 2 x 2 grid over R, as the drawer's tiles split a view.
class TCountingController : public TEffController {
 public:
  explicit TCountingController(const core::TRect& R) : Clip(R) {
    const float xs[3] = {float(R.Left), float(R.Left + R.Right) / 2, float(R.Right)};
    const float ys[3] = {float(R.Top), float(R.Top + R.Bottom) / 2, float(R.Bottom)};
    SetGrid(xs, 2, ys, 2);
  }
  void GetClipRect(core::TRect& R) override { R = Clip; }
  int64_t Triangles = 0;
  core::TRect Clip;

 protected:
  TEffTile* CreateTile(const core::TRect& R, TTileCell Cell) override {
    return core::Create<TCountingTile>(this, R, Cell, Triangles);
  }
};

// The kinds' own Draw on a controller (not virtual).
bool TransitionFrameAllocationsDrawOn(TDrawFilter* F, TEffController* C) {
  if (auto* f = dynamic_cast<TOverturnEffect*>(F)) return f->Draw(C), true;
  if (auto* f = dynamic_cast<TTwoSlidesEffect*>(F)) return f->Draw(C), true;
  if (auto* f = dynamic_cast<TClockEffect*>(F)) return f->Draw(C), true;
  if (auto* f = dynamic_cast<TBroomEffect*>(F)) return f->Draw(C), true;
  if (auto* f = dynamic_cast<TRollEffect2*>(F)) return f->Draw(C), true;
  return false;
}

struct TKind {
  std::string Name;
  core::TRef<scene::TXylEffect> Effect;
};

core::TRef<scene::TXylEffect> TransitionFrameAllocationsEffect(int32_t Kind, std::vector<size_t> Set, std::vector<int32_t> Ints,
                                     std::vector<float> Singles) {
  auto e = core::New<scene::TXylEffect>(Kind);
  e->BoolParams.assign(16, 0);
  for (size_t i : Set) e->BoolParams[i] = 1;
  e->IntParams = std::move(Ints);
  e->FloatParams = std::move(Singles);
  e->VariantCount = 1;
  return e;
}

// Every variant the factory makes of the four kinds.
std::vector<TKind> Kinds() {
  std::vector<TKind> kinds;
  for (size_t d = 0; d < 4; ++d) {
    kinds.push_back({"flip " + std::to_string(d), TransitionFrameAllocationsEffect(scene::tkFlip, {d}, {}, {1})});
    kinds.push_back({"flip spun eased " + std::to_string(d), TransitionFrameAllocationsEffect(scene::tkFlip, {d, 4, 5}, {}, {1})});
    kinds.push_back({"swap " + std::to_string(d), TransitionFrameAllocationsEffect(scene::tkSwap, {d}, {}, {20, 10, 30})});
  }
  for (size_t cell : {2, 3, 4, 5, 6, 7, 8, 9, 10})
    for (bool back : {false, true}) {
      std::vector<size_t> set = {cell};
      if (back) set.push_back(1);
      kinds.push_back({"hourhand " + std::to_string(cell) + (back ? " back" : ""),
                       TransitionFrameAllocationsEffect(scene::tkHourhand, set, {}, {0.25f})});
    }
  for (size_t cell = 2; cell < 10; ++cell)
    for (bool dressed : {false, true}) {
      std::vector<size_t> set = {cell};
      if (dressed) set.insert(set.end(), {1, 10, 11});
      kinds.push_back({"curling " + std::to_string(cell) + (dressed ? " back colour lift" : ""),
                       TransitionFrameAllocationsEffect(scene::tkCurling, set, {dressed ? 1 : 0, 0x336699}, {0.15f, 2})});
    }
  return kinds;
}

TEST(TransitionFrames, DrawWithoutAllocating) {
  ASSERT_TRUE(::test_support::InstallAllocationHooks());
  const core::TRect rect{0, 0, 640, 360};
  for (const TKind& k : Kinds()) {
    SCOPED_TRACE(k.Name);
    auto f = core::TRef<TDrawFilter>::Adopt(CreateFilterForRect(rect, k.Effect.Get(), 1000, 0, nullptr));
    ASSERT_TRUE(f);
    auto c = core::New<TCountingController>(rect);
    const auto run = [&] {
      for (int32_t t = 0; t <= 1000; t += 50) {
        f->SetPosition(float(t));
        ASSERT_TRUE(TransitionFrameAllocationsDrawOn(f.Get(), c.Get()));
      }
    };
    run();  // the first run makes the tiles and whatever the frames reuse
    const int64_t drawn = c->Triangles;
    EXPECT_GT(drawn, 0);
    ::test_support::ArmAllocationCount();
    run();
    ::test_support::DisarmAllocationCount();
    EXPECT_EQ(::test_support::AllocationCount(), 0);
    EXPECT_EQ(c->Triangles, 2 * drawn);
  }
}

#endif

}  // namespace
}  // namespace effects
