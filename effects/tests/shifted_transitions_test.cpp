// The push and slide drawn from the two kept pictures in one pass give the
// frames the filters' own road gives (each item drawn again and moved by the
// effecter's tiles), on the GL device, for every direction, both roles and
// progress values that land between pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "effects/d3d_effects.h"
#include "effects/draw_filters.h"
#include "effects/effects_units.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/transitions.h"
#include "scene/tests/scene_render_support.h"

namespace effects {
namespace {

constexpr int32_t kShiftW = 96, kShiftH = 64;

// Bands of colour across and down the target, so that every move and every
// sampled fraction shows.
class TBandsItem : public render3d::TDrawItem {
 public:
  explicit TBandsItem(uint32_t Seed) : Seed_(Seed) {}
  void Draw(render3d::T3DDrawer* D) override {
    for (int32_t i = 0; i < 12; ++i) {
      const uint32_t c = 0xFF000000u | ((Seed_ * 2654435761u + uint32_t(i) * 40503u) & 0x00FFFFFFu);
      const int32_t x = i * kShiftW / 12, y = i * kShiftH / 12;
      D->ClearRect(c, {x, 0, x + kShiftW / 12, kShiftH});
      D->ClearRect(c ^ 0x00FFFFFFu, {0, y, kShiftW, y + 3});
    }
  }

 private:
  uint32_t Seed_;
};

class TShiftedTransitionsTest : public scene::test_support::TRenderFixture {
 protected:
  void SetUp() override {
    TRenderFixture::SetUp();
    EnsureEffectsUnits();
    MakeScreen(kShiftW, kShiftH);
  }
  void TearDown() override {
    render3d::DrawFromHeldPictures = true;
    TRenderFixture::TearDown();
  }
  // One frame of Transition between the two items, on the road asked for.
  core::TRef<raster::TImage> TransitionFrame(render3d::TTransition* Transition, bool Held) {
    render3d::DrawFromHeldPictures = Held;
    return Frame(
        [&](render3d::T3DDrawer* D) {
          render3d::TViewState view;
          view.Viewport = {0, 0, kShiftW, kShiftH};
          view.ViewRect = {0, 0, float(kShiftW), float(kShiftH)};
          view.SizeX = kShiftW;
          view.SizeY = kShiftH;
          D->DrawTransition(First.Get(), Second.Get(), Transition, view, {float(kShiftW), float(kShiftH)});
        },
        0xFF000000u);
  }
  core::TRef<TBandsItem> First = core::New<TBandsItem>(7), Second = core::New<TBandsItem>(11);
};

// The largest difference of any channel of any pixel of two frames.
int32_t LargestDifference(raster::TImage* A, raster::TImage* B) {
  auto* a = dynamic_cast<raster::TSysBitmap*>(A->GetBitmap());
  auto* b = dynamic_cast<raster::TSysBitmap*>(B->GetBitmap());
  if (!a || !b) return 256;
  int32_t worst = 0;
  for (int32_t y = 0; y < kShiftH; ++y)
    for (int32_t x = 0; x < kShiftW; ++x)
      for (int shift : {0, 8, 16}) {
        const int32_t d = std::abs(int32_t(a->ScanLines32(y)[x] >> shift & 255) -
                                   int32_t(b->ScanLines32(y)[x] >> shift & 255));
        worst = std::max(worst, d);
      }
  return worst;
}

TEST_F(TShiftedTransitionsTest, KeptPicturesGiveTheFiltersFrames) {
  for (int kind = 0; kind < 2; ++kind)
    for (uint8_t direction = 1; direction <= 4; ++direction)
      for (uint8_t reversed : {0, 1}) {
        const std::string name = std::string(kind ? "push " : "slide ") + std::to_string(direction) +
                                 (reversed ? " reversed" : "");
        SCOPED_TRACE(name);
        auto transition = core::New<render3d::TTransition>();
        render3d::TDrawFilter* f =
            kind ? static_cast<render3d::TDrawFilter*>(core::Create<TPushFilter>(direction))
                 : static_cast<render3d::TDrawFilter*>(core::Create<TSlideFilter>(direction));
        f->PrepareForRect({0, 0, kShiftW, kShiftH}, 1000, 0);
        f->Rect = {0, 0, kShiftW, kShiftH};
        f->Reversed = reversed;
        transition->Filter = f;
        transition->Duration = 1000;
        for (double position : {0.0, 123.4, 500.0, 777.7, 999.0}) {
          SCOPED_TRACE(position);
          transition->Position = position;
          core::TRef<raster::TImage> own = TransitionFrame(transition.Get(), false);
          const int64_t before = Drawer->EffectItem ? Drawer->EffectItem->HeldFrames : 0;
          core::TRef<raster::TImage> held = TransitionFrame(transition.Get(), true);
          ASSERT_TRUE(own && held);
          ASSERT_NE(Drawer->EffectItem, nullptr);
          EXPECT_EQ(Drawer->EffectItem->HeldFrames, before + 1) << "not drawn from the kept pictures";
          EXPECT_LE(LargestDifference(own.Get(), held.Get()), 1);
        }
      }
}

}  // namespace
}  // namespace effects
