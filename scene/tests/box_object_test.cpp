// The box object: its keys and the tables of fill modes and alphas, the
// size that follows the slide, and solid and gradient fills rendered against
// numpy's interpolation of the corner colours.
#include "scene/box_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/raster/sys_bitmap.h"
#include "scene/runtime_slide.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/scene_render_support.h"
#include "scene/tests/slide_test_support.h"

namespace scene {
namespace {

using test_support::TSlideRig;

// Mode names match whatever their case, as "Solid" and "hgradient" show. An unknown name such as
// "Diagonal", or an empty one, falls back to solid.
TEST(BoxObject, FillModeTable) {
  struct TCase {
    const char* Text;
    uint8_t Mode, Kind;
  } cases[] = {
      {"Solid", bfSolid, 8},
      {"hgradient", bfHGradient, 6},
      {"vgradient", bfVGradient, 5},
      {"TLBRGradient", bfTLBRGradient, 0},
      {"trblgradient", bfTRBLGradient, 1},
      {"Diagonal", bfSolid, 8},
      {"", bfSolid, 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TSlideRig rig({"object B:Box", "Size=10,10", std::string("FillMode=") + c.Text, "Color1=#102030",
                   "Color2=#405060", "end"});
    TXylBox* b = rig.Child<TXylBox>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->FillMode(), c.Mode);
    EXPECT_EQ(BoxFillKind(b->FillMode()), c.Kind);
    const render3d::TBoxParams p = b->GetBoxParams();
    EXPECT_EQ(p.Gradient, c.Kind);
    EXPECT_EQ(p.Colour1, 0xFF102030u);
    // A solid fill has one colour.
    EXPECT_EQ(p.Colour2, c.Kind == 8 ? 0xFF102030u : 0xFF405060u);
  }
}

// Alphas keep their low byte: 300 is stored as 300 - 256 = 44, -1 as 255 and 256 as 0. A solid box
// is invisible once its first alpha is 0, while a gradient needs both at 0, so the row that stores
// 255 and 0 still shows.
TEST(BoxObject, AlphaAndVisibilityTable) {
  struct TCase {
    const char* Mode;
    const char* Alpha1;
    const char* Alpha2;
    uint8_t Stored1, Stored2;
    bool Invisible;
  } cases[] = {
      {"Solid", "300", "255", 44, 255, false},  // one byte
      {"Solid", "0", "255", 0, 255, true},      // the second colour does not count
      {"HGradient", "0", "255", 0, 255, false},
      {"VGradient", "0", "0", 0, 0, true},
      {"TRBLGradient", "-1", "256", 255, 0, false},
      {"Solid", "x", "", 255, 255, false},  // no number: the default
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Mode) + " " + c.Alpha1 + " " + c.Alpha2);
    TSlideRig rig({"object B:Box", "Size=10,10", std::string("FillMode=") + c.Mode,
                   std::string("Alpha1=") + c.Alpha1, std::string("Alpha2=") + c.Alpha2, "end"});
    rig.MoveTo(0);
    TXylBox* b = rig.Child<TXylBox>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Color1().Alpha, c.Stored1);
    EXPECT_EQ(b->Color2().Alpha, c.Stored2);
    EXPECT_EQ(b->IsInvisible(), c.Invisible);
  }
  // An opacity of 0 hides any box.
  TSlideRig faded(
      {"object B:Box", "Size=10,10", "object KeyPoint1:KeyPoint", "Time=0", "Opacity=0", "end", "end"});
  // The slide is moved to the key point's time before the box is asked. Both alphas keep their
  // opaque defaults, so only the opacity can hide it.
  faded.MoveTo(0);
  EXPECT_TRUE(faded.Child<TXylBox>()->IsInvisible());
}

// Frame, Splitter and Box sections all build a TXylBox, and SplitterMark tells the splitter apart.
// Child indexes follow the order of the sections.
TEST(BoxObject, KeysAndKinds) {
  TSlideRig rig({"object F:Frame", "Size=7,9", "Antialiased=1", "end", "object S:Splitter", "Size=5,5", "end",
                 "object B:Box", "end"});
  TXylBox* f = rig.Child<TXylBox>(0);
  TXylBox* s = rig.Child<TXylBox>(1);
  TXylBox* b = rig.Child<TXylBox>(2);
  ASSERT_TRUE(f && s && b);
  EXPECT_EQ(f->NaturalSize.X, 7);
  EXPECT_EQ(f->NaturalSize.Y, 9);
  EXPECT_FALSE(f->SplitterMark);
  EXPECT_TRUE(s->SplitterMark);
  const render3d::TBoxParams p = f->GetBoxParams();
  EXPECT_EQ(p.EdgeLeft + p.EdgeTop + p.EdgeRight + p.EdgeBottom, 4);
  EXPECT_EQ(b->GetBoxParams().EdgeLeft, 0);
  // Defaults: black, opaque, solid, no size.
  EXPECT_EQ(b->GetBoxParams().Colour1, 0xFF000000u);
  EXPECT_EQ(b->NaturalSize.X, 0);
}

// The design size stands for the slide's exact size; one pixel less does not.
TEST(BoxObject, DesignSizeFollowsTheSlide) {
  TSlideRig rig({"object A:Box", "Size=1920,1080", "end", "object B:Box", "Size=1919,1080", "end",
                 "object C:Box", "Size=-5,abc", "end"},
                1000.5f, 562.25f);
  // Both slide sizes are exact in binary, so plain equality holds and would catch a rounding to
  // whole pixels.
  EXPECT_EQ(rig.Child<TXylBox>(0)->NaturalSize.X, 1000.5f);
  EXPECT_EQ(rig.Child<TXylBox>(0)->NaturalSize.Y, 562.25f);
  EXPECT_EQ(rig.Child<TXylBox>(1)->NaturalSize.X, 1919);
  EXPECT_EQ(rig.Child<TXylBox>(1)->NaturalSize.Y, 1080);
  // A negative number and text that is no number both end as 0.
  EXPECT_EQ(rig.Child<TXylBox>(2)->NaturalSize.X, 0);
  EXPECT_EQ(rig.Child<TXylBox>(2)->NaturalSize.Y, 0);
}

// ---- drawn ------------------------------------------------------------------------------

class BoxDrawing : public test_support::TRenderFixture {
 protected:
  // Draws the slide as the last MoveTo left it, so callers move the rig first. Pixels that nothing
  // covers are expected to stay black.
  core::TRef<raster::TImage> DrawSlide(TSlideRig& Rig) {
    return Frame([&](render3d::T3DDrawer* D) { D->DrawItem(Rig.Slide); }, 0xFF000000u);
  }
  // Drops the alpha byte and returns 0xRRGGBB. Another bitmap type gives 0xDEADBEEF, which is
  // above 0xFFFFFF and so equals no real pixel. X and Y are not checked and must lie inside the
  // image.
  static uint32_t Pixel(raster::TImage* Image, int32_t X, int32_t Y) {
    auto* rows = dynamic_cast<raster::TSysBitmap*>(Image->GetBitmap());
    return rows ? rows->ScanLines32(Y)[X] & 0xFFFFFF : 0xDEADBEEF;
  }
  // Largest channel difference inside the box less Inset pixels on each side.
  static int32_t Worst(raster::TImage* Frame, const std::string& Want, int32_t X0, int32_t Y0, int32_t W,
                       int32_t H, int32_t Inset) {
    int32_t worst = 0;
    for (int32_t y = Inset; y < H - Inset; ++y)
      for (int32_t x = Inset; x < W - Inset; ++x) {
        const uint32_t got = Pixel(Frame, X0 + x, Y0 + y);
        // Want holds three bytes per pixel, red first, with no row padding: at W = 96, pixel (2,
        // 1) starts at (96 + 2) x 3 = 294. The bytes are read unsigned because a plain char may
        // turn values above 127 negative.
        const auto* w = reinterpret_cast<const uint8_t*>(Want.data()) + (size_t(y) * W + x) * 3;
        worst = std::max({worst, std::abs(int32_t(got >> 16 & 255) - w[0]),
                          std::abs(int32_t(got >> 8 & 255) - w[1]), std::abs(int32_t(got & 255) - w[2])});
      }
    return worst;
  }
};

TEST_F(BoxDrawing, FillsEqualNumpy) {
  MakeScreen(160, 120);
  // The box is centred on the screen: x0 = 80 - 48 = 32 and y0 = 60 - 32 = 28, so it covers
  // columns 32 to 127 and rows 28 to 91.
  const int32_t w = 96, h = 64, x0 = 80 - w / 2, y0 = 60 - h / 2;
  const char* modes[] = {"Solid", "HGradient", "VGradient", "TLBRGradient", "TRBLGradient"};
  for (int32_t m = 0; m < 5; ++m)
    for (const char* aa : {"0", "1"}) {
      SCOPED_TRACE(std::string(modes[m]) + " antialiased " + aa);
      TSlideRig rig({"object B:Box", "Size=96,64", "FitMode=None", std::string("FillMode=") + modes[m],
                     "Color1=#F03010", "Alpha1=200", "Color2=#20C0E0", "Alpha2=90",
                     std::string("Antialiased=") + aa, "end"},
                    160, 120);
      rig.MoveTo(0);
      core::TRef<raster::TImage> frame = DrawSlide(rig);
      ASSERT_NE(frame, nullptr);
      char args[96];
      // Each colour's leading byte is its alpha in hex (C8 is 200, 5A is 90), so these must change
      // together with the keys above. The mode is passed as its index in modes, so that order
      // matters. Antialiasing is not passed: both runs are held to the same reference.
      std::snprintf(args, sizeof args, "%d %d %d C8F03010 5A20C0E0", w, h, m);
      const std::string want = test_support::RunReference("box_fill.py", args);
      // This has to hold before Worst runs, which indexes the string without a bounds check; 96 x
      // 64 x 3 is 18432 bytes.
      ASSERT_EQ(want.size(), size_t(w) * h * 3) << "/usr/bin/python3 with numpy";
      // Away from the edges (the antialiased ones fade over a pixel or two).
      EXPECT_LE(Worst(frame.Get(), want, x0, y0, w, h, 2), 2);
      // Nothing outside.
      EXPECT_EQ(Pixel(frame.Get(), x0 - 3, 60), 0u);
      EXPECT_EQ(Pixel(frame.Get(), x0 + w + 2, 60), 0u);
      EXPECT_EQ(Pixel(frame.Get(), 80, y0 - 3), 0u);
    }
}

TEST_F(BoxDrawing, InvisibleBoxesAndSplittersDrawNothing) {
  MakeScreen(64, 48);
  const std::vector<std::vector<std::string>> blocks = {
      {"object S:Splitter", "Size=40,30", "Color1=#FFFFFF", "end"},
      {"object B:Box", "Size=40,30", "Color1=#FFFFFF", "Alpha1=0", "Alpha2=255", "end"},
      {"object B:Box", "Size=0,30", "Color1=#FFFFFF", "end"},
      {"object B:Box", "Size=40,30", "Color1=#FFFFFF", "object KeyPoint1:KeyPoint", "Time=0", "Opacity=0",
       "end", "end"},
  };
  for (const auto& block : blocks) {
    // The trace reads block[3], so each block needs at least four lines; the splitter has exactly
    // four.
    SCOPED_TRACE(block[0] + " " + block[1] + " " + block[3]);
    TSlideRig rig(block, 64, 48);
    rig.MoveTo(0);
    core::TRef<raster::TImage> frame = DrawSlide(rig);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Pixel(frame.Get(), 32, 24), 0u);
  }
  // A gradient from nothing to white is drawn.
  TSlideRig rig({"object B:Box", "Size=40,30", "FitMode=None", "FillMode=HGradient", "Color1=#FFFFFF",
                 "Alpha1=0", "Color2=#FFFFFF", "Alpha2=255", "end"},
                64, 48);
  rig.MoveTo(0);
  core::TRef<raster::TImage> frame = DrawSlide(rig);
  ASSERT_NE(frame, nullptr);
  // The 40 pixel box spans columns 12 to 51 and its alpha grows from left to right. Column 50 lies
  // at about 38.5 / 40, or 245 of 255 over black, and column 13 at 1.5 / 40, or about 10, so both
  // bounds leave some room.
  EXPECT_GT(Pixel(frame.Get(), 50, 24) & 255, 200u);
  EXPECT_LT(Pixel(frame.Get(), 13, 24) & 255, 20u);
}

}  // namespace
}  // namespace scene
