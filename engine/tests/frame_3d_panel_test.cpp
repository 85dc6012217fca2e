// The 3D panel's view drawn on the GL device off screen: drawing units are
// the panel's pixels with (0, 0) at its top-left, also for a panel reaching
// past the target's edges (its viewport cut to the clip before the screen
// gets it), where only the part inside is drawn, in place.
#include "engine/frame_3d_panel.h"

#include <gtest/gtest.h>

#include "scene/tests/scene_render_support.h"

namespace engine {
namespace {

class Frame3DPanelView : public scene::test_support::TRenderFixture {};

TEST_F(Frame3DPanelView, TheViewPutsThePanelsPixelsInPlace) {
  MakeScreen(160, 120);
  const uint32_t Back = 0xFF000000u, Red = 0xFFFF0000u, Blue = 0xFF0000FFu;
  struct TCase {
    const char* Name;
    core::TRect Rect;
    core::TRect Red;   // the panel's drawing units painted red (then blue over the next)
    core::TRect Blue;
    core::TRect WantBlue;  // target pixels
  } const Cases[] = {
      {"inside", {40, 30, 120, 90}, {0, 0, 80, 60}, {20, 10, 40, 30}, {60, 40, 80, 60}},
      {"past the left and top", {-40, -30, 80, 60}, {0, 0, 120, 90}, {40, 30, 120, 90}, {0, 0, 80, 60}},
      {"past the right and bottom", {100, 60, 180, 140}, {0, 0, 80, 80}, {50, 50, 80, 80}, {150, 110, 160, 120}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const core::TRect Clip{0, 0, 160, 120};
    core::TRef<raster::TImage> F = Frame(
        [&](render3d::T3DDrawer* D) {
          D->Screen->SetViewState(PanelViewState(C.Rect, Clip));
          const auto Quad = [&](const core::TRect& R, uint32_t Colour) {
            const float L = float(R.Left), T = float(R.Top), Rt = float(R.Right), B = float(R.Bottom);
            D->Screen->DrawColoredQuad({L, T, 0}, {Rt, T, 0}, {L, B, 0}, {Rt, B, 0}, Colour, Colour, Colour, Colour);
          };
          Quad(C.Red, Red);
          Quad(C.Blue, Blue);
        },
        Back);
    ASSERT_NE(F, nullptr);
    auto* Rows = dynamic_cast<raster::TSysBitmap*>(F->GetBitmap());
    ASSERT_NE(Rows, nullptr);
    const core::TRect Panel{std::max(C.Rect.Left, 0), std::max(C.Rect.Top, 0), std::min(C.Rect.Right, 160),
                            std::min(C.Rect.Bottom, 120)};
    int32_t Wrong = 0;
    for (int32_t Y = 0; Y < 120; ++Y)
      for (int32_t X = 0; X < 160; ++X) {
        const auto In = [&](const core::TRect& R) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; };
        const uint32_t Want = In(C.WantBlue) ? Blue : In(Panel) ? Red : Back;
        if ((Rows->ScanLines32(Y)[X] | 0xFF000000u) != Want && ++Wrong < 5)
          ADD_FAILURE() << X << "," << Y << ": " << std::hex << Rows->ScanLines32(Y)[X];
      }
    EXPECT_EQ(Wrong, 0);
  }
}

}  // namespace
}  // namespace engine
