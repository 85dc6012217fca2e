// The viewer's surround colour and the repaint regions around its picture.
#include <gtest/gtest.h>

#include "engine/show_viewer_paint.h"

namespace engine {
namespace {

TEST(ShowViewerPaint, ClipRepaintRectCases) {
  const core::TRect V{100, 50, 420, 230};
  struct TCase {
    core::TRect Region;
    bool Changed;
    core::TRect After;
  } const Cases[] = {
      {{0, 0, 50, 40}, false, {0, 0, 50, 40}},              // misses the picture
      {{100, 50, 420, 230}, false, {100, 50, 420, 230}},    // the whole picture
      {{0, 0, 640, 480}, false, {0, 0, 640, 480}},          // covers all of it
      {{90, 40, 200, 100}, true, {90, 40, 420, 230}},       // a corner: the union
      {{150, 100, 160, 110}, true, {100, 50, 420, 230}},    // inside: the picture
      {{400, 0, 700, 60}, true, {100, 0, 700, 230}},        // overlaps an edge
      {{420, 50, 500, 230}, false, {420, 50, 500, 230}},    // touches only
  };
  for (const TCase& C : Cases) {
    core::TRect R = C.Region;
    EXPECT_EQ(ClipRepaintRect(R, V), C.Changed) << C.Region.Left << "," << C.Region.Top;
    EXPECT_EQ(R, C.After) << C.Region.Left << "," << C.Region.Top;
  }
  core::TRect Empty{};
  EXPECT_FALSE(ClipRepaintRect(Empty, V));  // an empty region meets nothing
  core::TRect R{0, 0, 10, 10};
  EXPECT_FALSE(ClipRepaintRect(R, {5, 5, 5, 5}));
}

TEST(ShowViewerPaint, TheLightSchemeDarkensTheDefaultBackground) {
  auto Styles = core::New<gui::TColorStyles>(nullptr, 1.0);
  Styles->DefaultBack = 0xFFF0E0D0u;
  const raster::TColor32 C = GetDefaultBackground(Styles.Get());
  // Each channel c becomes c * 235 / 256 (truncated), alpha stays opaque.
  EXPECT_EQ(C, 0xFF000000u | (0xF0u * 235 / 256) << 16 | (0xE0u * 235 / 256) << 8 | (0xD0u * 235 / 256));
}

}  // namespace
}  // namespace engine
