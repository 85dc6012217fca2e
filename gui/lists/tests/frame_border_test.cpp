// The frame border on a control tree without a window: the strips it paints
// in each mode (read back as pixels of the memory drawer), its setters, its
// transparency to the mouse and how it follows its parent's size.
#include "gui/lists/frame_border.h"

#include <gtest/gtest.h>

#include <string>

#include "gui/core/tests/frame_fixture.h"

namespace lists {
namespace {

using gui::fixture::TDrawerCanvas;
using gui::fixture::TRecordingDevice;

constexpr int32_t kWidth = 60, kHeight = 40;
constexpr uint32_t kBackground = 0xFF20A040u;

class FrameBorder : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();  // the root control owns its frame now
    Root->SetSize(kWidth, kHeight);
  }
  void TearDown() override {
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  // Paints the tree over the background; the drawer's pixel at (X, Y) as 0xRRGGBB.
  void Paint() {
    Canvas.Drawer->FillRect({0, 0, kWidth, kHeight}, kBackground);
    Root->Invalidate();
    for (gui::TFrameControl* c = Root->FirstChild(); c; c = c->NextSibling()) c->Invalidate();
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &Canvas, kWidth, kHeight);
  }
  uint32_t Pixel(int32_t X, int32_t Y) {
    const raster::TFColor c = Canvas.Drawer->DIB()->ScanLines24(Y)[X];
    return uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
  }
  core::TRef<TRecordingDevice> Device = core::New<TRecordingDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  TDrawerCanvas Canvas{kWidth, kHeight};
};

TEST_F(FrameBorder, TakesItsParentsSizeAndItsDefaults) {
  TFrameBorder* border = CreateFrameBorder(Root);
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(border->Width, kWidth);
  EXPECT_EQ(border->Height, kHeight);
  EXPECT_EQ(border->Thickness, 1);
  EXPECT_EQ(border->Sides, 0);
  EXPECT_EQ(border->ColorMode, TFrameBorder::cmNone);
  EXPECT_EQ(border->OwnColor, Root->GetControlStyles()->DefaultColor);
  EXPECT_EQ(CreateFrameBorder(nullptr), nullptr);
}

// Sides 5 (left and right) raised: the left strip in the light 3D colour,
// the right in the shadow colour, nothing between or above.
TEST_F(FrameBorder, EachModePaintsItsColoursOnTheChosenSides) {
  const gui::TControlStyles* styles = Root->GetControlStyles();
  ASSERT_NE(styles, nullptr);
  const uint32_t light = styles->Light3D & 0xFFFFFF, shadow = styles->Shadow3D & 0xFFFFFF;
  ASSERT_NE(light, shadow) << "the styles' 3D colours must differ for this test";
  const uint32_t own = 0xFFC01080u, back = kBackground & 0xFFFFFF;
  ASSERT_NE(light, back);
  ASSERT_NE(shadow, back);
  struct TCase {
    const char* What;
    int32_t Mode, Sides, Thickness;
    // Expected colours at the middle of the left, top, right and bottom edges and the centre.
    uint32_t Left, Top, Right, Bottom, Centre;
  };
  const TCase cases[] = {
      {"raised, left and right", TFrameBorder::cmRaised, 5, 5, light, back, shadow, back, back},
      {"sunken, all sides", TFrameBorder::cmSunken, 15, 3, shadow, shadow, light, light, back},
      {"own colour, top and bottom", TFrameBorder::cmOwnColor, 10, 2, back, own & 0xFFFFFF, back, own & 0xFFFFFF,
       back},
      {"mode none", TFrameBorder::cmNone, 15, 5, back, back, back, back, back},
      {"no sides", TFrameBorder::cmRaised, 0, 5, back, back, back, back, back},
      {"thickness -3", TFrameBorder::cmRaised, 15, -3, back, back, back, back, back},
  };
  TFrameBorder* border = CreateFrameBorder(Root);
  border->SetOwnColor(own);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    border->SetColorMode(c.Mode);
    border->SetSides(c.Sides);
    border->SetThickness(c.Thickness);
    Paint();
    const int32_t t = std::max(c.Thickness, 0);
    EXPECT_EQ(Pixel(0, kHeight / 2), c.Left);
    if (t > 0) {
      EXPECT_EQ(Pixel(t - 1, kHeight / 2), c.Left);
    }
    EXPECT_EQ(Pixel(t, kHeight / 2), c.Centre);
    EXPECT_EQ(Pixel(kWidth / 2, 0), c.Top);
    EXPECT_EQ(Pixel(kWidth - 1, kHeight / 2), c.Right);
    if (t > 0) {
      EXPECT_EQ(Pixel(kWidth - t, kHeight / 2), c.Right);
    }
    EXPECT_EQ(Pixel(kWidth - t - 1, kHeight / 2), c.Centre);
    EXPECT_EQ(Pixel(kWidth / 2, kHeight - 1), c.Bottom);
    EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), c.Centre);
  }
  EXPECT_EQ(border->Thickness, 0);  // stored as 0
}

// The right and bottom strips are drawn after the left and top ones: the
// corners they share take the second colour.
TEST_F(FrameBorder, TheLaterSidesPaintTheSharedCorners) {
  TFrameBorder* border = CreateFrameBorder(Root);
  border->SetColorMode(TFrameBorder::cmRaised);
  border->SetSides(15);
  border->SetThickness(4);
  Paint();
  const gui::TControlStyles* styles = Root->GetControlStyles();
  EXPECT_EQ(Pixel(0, 0), styles->Light3D & 0xFFFFFF);
  EXPECT_EQ(Pixel(kWidth - 1, 0), styles->Shadow3D & 0xFFFFFF);
  EXPECT_EQ(Pixel(0, kHeight - 1), styles->Shadow3D & 0xFFFFFF);
}

TEST_F(FrameBorder, NeverTakesTheMouseAndFollowsItsParentWhenAsked) {
  TFrameBorder* border = CreateFrameBorder(Root);
  border->SetSides(15);
  border->SetColorMode(TFrameBorder::cmRaised);
  core::TPoint local;
  gui::TFrameControl* hit = nullptr;
  ASSERT_TRUE(gui::ControlAtPoint(Root, 0, 0, local, hit));
  EXPECT_EQ(hit, Root);
  EXPECT_FALSE(border->ContainsPoint(kWidth / 2, kHeight / 2));

  Root->SetSize(100, 80);  // not followed
  EXPECT_EQ(border->Width, kWidth);
  border->SetFollowParent(true);  // taken at once
  EXPECT_EQ(border->Width, 100);
  EXPECT_EQ(border->Height, 80);
  Root->SetSize(120, 30);
  EXPECT_EQ(border->Width, 120);
  EXPECT_EQ(border->Height, 30);
  border->SetFollowParent(false);
  Root->SetSize(50, 50);
  EXPECT_EQ(border->Width, 120);
}

}  // namespace
}  // namespace lists
