// The viewport and its masks: which children are the stencil and the
// content, what is drawn without them, and a masked content rendered against
// numpy's product of the content and the stencil's coverage.
#include "scene/viewport_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/raster/sys_bitmap.h"
#include "scene/box_object.h"
#include "scene/runtime_slide.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/scene_render_support.h"
#include "scene/tests/slide_test_support.h"

namespace scene {
namespace {

using test_support::TSlideRig;

TEST(ViewPort, KeysAndSizes) {
  TSlideRig rig({"object V:ViewPort", "Size=1920,1080", "object S:MaskStencil", "end", "object C:MaskContent",
                 "TranspForClick=0", "end", "end", "object W:ViewPort", "end"},
                800, 450);
  auto* v = rig.Child<TXylViewPort>(0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->NaturalSize.X, 800);
  EXPECT_EQ(v->NaturalSize.Y, 450);
  ASSERT_EQ(v->GetChildCount(), 2);
  auto* s = dynamic_cast<TXylMaskStencil*>(v->GetChild(0));
  auto* c = dynamic_cast<TXylMaskContent*>(v->GetChild(1));
  ASSERT_TRUE(s && c);
  // The masks take their parent's size; clicks go through unless told.
  EXPECT_EQ(s->NaturalSize.X, 800);
  EXPECT_EQ(c->NaturalSize.Y, 450);
  EXPECT_TRUE(s->TranspForClick);
  EXPECT_FALSE(c->TranspForClick);
  // Without a "Size" a viewport has no size.
  EXPECT_EQ(rig.Child<TXylViewPort>(1)->NaturalSize.X, 0);
}

class ViewPortDrawing : public test_support::TRenderFixture {
 protected:
  core::TRef<raster::TImage> DrawSlide(TSlideRig& Rig) {
    return Frame([&](render3d::T3DDrawer* D) { D->DrawItem(Rig.Slide); }, 0xFF000000u);
  }
  static uint32_t Pixel(raster::TImage* Image, int32_t X, int32_t Y) {
    auto* rows = dynamic_cast<raster::TSysBitmap*>(Image->GetBitmap());
    return rows ? rows->ScanLines32(Y)[X] & 0xFFFFFF : 0xDEADBEEF;
  }
};

// Content: a horizontal gradient box over the whole viewport; stencil: a
// grey box over the middle. numpy: content x stencil grey / 255, black
// outside the stencil.
TEST_F(ViewPortDrawing, MaskedContentEqualsNumpy) {
  MakeScreen(160, 120);
  std::vector<std::string> lines = {"object V:ViewPort",
                                    "Size=160,120",
                                    "FitMode=None",
                                    "object S:MaskStencil",
                                    "object SB:Box",
                                    "Size=80,60",
                                    "Color1=#C0C0C0",
                                    "FitMode=None",
                                    "end",
                                    "end",
                                    "object C:MaskContent",
                                    "object CB:Box",
                                    "Size=160,120",
                                    "FillMode=HGradient",
                                    "Color1=#FF8000",
                                    "Color2=#0040FF",
                                    "FitMode=None",
                                    "end",
                                    "end",
                                    "end"};
  TSlideRig masked(lines, 160, 120);
  masked.MoveTo(0);
  auto* v = masked.Child<TXylViewPort>();
  ASSERT_NE(v, nullptr);
  core::TRef<raster::TImage> frame = DrawSlide(masked);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(v->Stencil(), nullptr);
  ASSERT_NE(v->Content(), nullptr);
  const std::string content = test_support::RunReference("box_fill.py", "160 120 1 FFFF8000 FF0040FF");
  ASSERT_EQ(content.size(), size_t(160) * 120 * 3) << "/usr/bin/python3 with numpy";
  int32_t worst = 0;
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x) {
      // Two pixels of slack around the stencil's edges.
      const bool inside = x >= 42 && x < 118 && y >= 32 && y < 88;
      const bool outside = x < 38 || x >= 122 || y < 28 || y >= 92;
      if (!inside && !outside) continue;
      const double coverage = inside ? 192.0 / 255 : 0;
      const auto* c = reinterpret_cast<const uint8_t*>(content.data()) + (size_t(y) * 160 + x) * 3;
      const uint32_t got = Pixel(frame.Get(), x, y);
      const int32_t want[3] = {int32_t(c[0] * coverage + 0.5), int32_t(c[1] * coverage + 0.5),
                               int32_t(c[2] * coverage + 0.5)};
      worst = std::max({worst, std::abs(int32_t(got >> 16 & 255) - want[0]),
                        std::abs(int32_t(got >> 8 & 255) - want[1]), std::abs(int32_t(got & 255) - want[2])});
    }
  EXPECT_LE(worst, 2);
}

// Of two stencils the later one is used.
TEST_F(ViewPortDrawing, TheLaterStencilWins) {
  MakeScreen(64, 48);
  TSlideRig rig({"object V:ViewPort",
                 "Size=64,48",
                 "FitMode=None",
                 "object S1:MaskStencil",
                 "object A:Box",
                 "Size=64,48",
                 "Color1=#FFFFFF",
                 "FitMode=None",
                 "end",
                 "end",
                 "object C:MaskContent",
                 "object CB:Box",
                 "Size=64,48",
                 "Color1=#00FF00",
                 "FitMode=None",
                 "end",
                 "end",
                 "object S2:MaskStencil",
                 "end",
                 "end"},
                64, 48);
  rig.MoveTo(0);
  auto* v = rig.Child<TXylViewPort>();
  ASSERT_NE(v, nullptr);
  core::TRef<raster::TImage> frame = DrawSlide(rig);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(v->Stencil(), nullptr);
  EXPECT_EQ(v->Stencil()->Name, u"S2");
  // The empty later stencil hides everything.
  EXPECT_EQ(Pixel(frame.Get(), 32, 24), 0u);
}

// Without a content (or a stencil) nothing is drawn and nothing stored; the
// stencil's own objects never draw on their own.
TEST_F(ViewPortDrawing, WithoutAContentNothingIsDrawn) {
  MakeScreen(64, 48);
  const std::vector<std::vector<std::string>> cases = {
      {"object V:ViewPort", "Size=64,48", "FitMode=None", "object S:MaskStencil", "object A:Box",
       "Size=64,48", "Color1=#FFFFFF", "FitMode=None", "end", "end", "end"},
      {"object V:ViewPort", "Size=64,48", "FitMode=None", "object C:MaskContent", "object A:Box",
       "Size=64,48", "Color1=#FFFFFF", "FitMode=None", "end", "end", "end"},
      {"object V:ViewPort", "end"},
  };
  for (const auto& c : cases) {
    TSlideRig rig(c, 64, 48);
    rig.MoveTo(0);
    auto* v = rig.Child<TXylViewPort>();
    ASSERT_NE(v, nullptr);
    v->ChangedB = 1;
    core::TRef<raster::TImage> frame = DrawSlide(rig);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Pixel(frame.Get(), 32, 24), 0u);
    // The drawn state was left alone.
    EXPECT_EQ(v->ChangedB, 1);
    EXPECT_TRUE(v->Stencil() == nullptr || v->Content() == nullptr);
  }
}

}  // namespace
}  // namespace scene
