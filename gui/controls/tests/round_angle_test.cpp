// The round angle picker on a control tree without a window: the pointer's
// angles around the centre, reports only from the mouse, the needle painted
// at 30 degrees against pixman's bilinear affine OVER of the same images,
// the ring shared across scales, and the value-less options prop.
#include "gui/controls/round_angle.h"

#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <vector>

#include "graphics/raster/bitmap.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/control_fixture.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace round_angle_tests {

constexpr double kPi = std::numbers::pi;

class RoundAngle : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    Root = MakeRoot(Device.Get());
  }
  void TearDown() override {
    for (gui::TFrameControl* r : Roots) core::Free(r);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  gui::TFrameControl* MakeRoot(gui::TFrameDevice* D) {
    core::TRef<gui::TDrawFrame> frame = D->CreateRootFrame();
    gui::TFrameControl* root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    root->SetSize(200, 200);
    Roots.push_back(root);
    return root;
  }
  void Press(TFrameRoundAngle* Dial, int32_t Kind, int32_t X, int32_t Y) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = gui::mbLeft;
    m->Pos = {X, Y};
    Dial->MouseEvent(m.Get());
  }

  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  std::vector<gui::TFrameControl*> Roots;
};

TEST_F(RoundAngle, PressesAroundTheCentreGiveTheirAngles) {
  TFrameRoundAngle* dial = CreateFrameRoundAngle(Root->CreateChildFrame());
  ASSERT_TRUE(dial->DialImage);
  EXPECT_EQ(dial->Width, 40);
  EXPECT_EQ(dial->Height, 40);
  std::vector<double> reported;
  dial->OnAngleChange = [&](double A) { reported.push_back(A); };
  struct TCase {
    const char* What;
    int32_t DX, DY;
    double Want;
  };
  const TCase cases[] = {{"right on the centre's row", 7, 0, 2 * kPi}, {"left on the row", -7, 0, kPi},
                         {"the centre itself", 0, 0, 2 * kPi},         {"straight below", 0, 9, kPi / 2},
                         {"straight above", 0, -9, 3 * kPi / 2},       {"below right", 5, 5, kPi / 4},
                         {"above right", 5, -5, 2 * kPi - kPi / 4}};
  const int32_t cx = dial->Width / 2, cy = dial->Height / 2;
  for (const TCase& c : cases) {
    reported.clear();
    Press(dial, gui::maDown, cx + c.DX, cy + c.DY);
    EXPECT_NEAR(dial->Angle, c.Want, 1e-12) << c.What;
    Press(dial, gui::maUp, cx + c.DX, cy + c.DY);
    ASSERT_EQ(reported.size(), 1u) << c.What << ": the press reports, the release does not";
    EXPECT_NEAR(reported[0], c.Want, 1e-12) << c.What;
  }
  // A drag reports every move; a move without the button reports nothing.
  reported.clear();
  Press(dial, gui::maMove, cx, cy + 5);
  EXPECT_TRUE(reported.empty());
  Press(dial, gui::maDown, cx + 5, cy + 1);
  Press(dial, gui::maMove, cx, cy + 5);
  Press(dial, gui::maUp, cx, cy + 5);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_NEAR(reported[1], kPi / 2, 1e-12);
  reported.clear();
  dial->SetAngle(1.0);
  EXPECT_EQ(dial->Angle, 1.0);
  EXPECT_TRUE(reported.empty()) << "SetAngle reports nothing";
}

// Straight alpha to pixman's premultiplied a8r8g8b8.
std::vector<uint32_t> Premultiplied(raster::TImage* Image) {
  raster::TDirectBitmap* b = Image->GetDirectBitmap();
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const uint32_t p = b->Lines32(y)[x], a = p >> 24;
      auto ch = [&](int s) { return ((((p >> s) & 0xFF) * a + 127) / 255) << s; };
      out.push_back(a << 24 | ch(16) | ch(8) | ch(0));
    }
  return out;
}

// The dial at 30 degrees on white, painted by us (the GDI drawer's affine
// path) and by pixman (the ring OVER at identity, the needle OVER through
// the inverse transform, bilinear). Tolerance: both sample at pixel centres
// but round the edge coverage differently (fixed point against pixman's
// filter), so every channel is within 24 of pixman's and the mean
// difference below 1.0 per channel (measured: 15 and 0.45).
TEST_F(RoundAngle, TheNeedleMatchesPixmansAffineComposite) {
  TFrameRoundAngle* dial = CreateFrameRoundAngle(Root->CreateChildFrame());
  dial->SetAngle(kPi / 6);
  const int32_t w = dial->Width, h = dial->Height;
  gui::fixture::TPaintingCanvas canvas(w, h);
  canvas.Origin = {0, 0};
  canvas.ClipRect = {0, 0, w, h};
  canvas.BeginArea({0, 0, w, h});
  canvas.FillRect({0, 0, w, h}, 0xFFFFFFFFu);
  dial->Paint(&canvas);
  canvas.EndArea();
  const std::vector<uint8_t> ours = canvas.RgbBytes();

  std::vector<uint32_t> theirs(size_t(w * h), 0xFFFFFFFFu);
  pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, theirs.data(), w * 4);
  std::vector<uint32_t> ringBytes = Premultiplied(dial->DialImage);
  const raster::TSize rs = dial->DialImage->Params().Size;
  pixman_image_t* ring =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, rs.Width, rs.Height, ringBytes.data(), rs.Width * 4);
  pixman_image_composite32(PIXMAN_OP_OVER, ring, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
  std::vector<uint32_t> needleBytes = Premultiplied(dial->NeedleImage.Get());
  const raster::TSize ns = dial->NeedleImage->Params().Size;
  pixman_image_t* needle =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, ns.Width, ns.Height, needleBytes.data(), ns.Width * 4);
  dial->UpdateNeedleTransform();
  const core::TAxisTransform& t = dial->NeedleTransform;
  pixman_f_transform f;
  pixman_f_transform_init_identity(&f);
  pixman_f_transform_translate(&f, nullptr, -double(t.Offset.X), -double(t.Offset.Y));
  pixman_f_transform_rotate(&f, nullptr, std::cos(-kPi / 6), std::sin(-kPi / 6));
  pixman_transform pt;
  pixman_transform_from_pixman_f_transform(&pt, &f);
  pixman_image_set_transform(needle, &pt);
  pixman_image_set_filter(needle, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_OVER, needle, nullptr, dest, 0, 0, 0, 0, 0, 0, w, h);
  pixman_image_unref(needle);
  pixman_image_unref(ring);
  pixman_image_unref(dest);

  int32_t worst = 0, needlePixels = 0;
  double sum = 0;
  for (int32_t i = 0; i < w * h; ++i) {
    const uint32_t p = theirs[size_t(i)];
    const int32_t want[3] = {int32_t(p >> 16 & 0xFF), int32_t(p >> 8 & 0xFF), int32_t(p & 0xFF)};
    for (int k = 0; k < 3; ++k) {
      const int32_t d = std::abs(int32_t(ours[size_t(i * 3 + k)]) - want[k]);
      worst = std::max(worst, d);
      sum += d;
    }
  }
  // The needle really is drawn: pixels along the 30 degree ray away from the ring are dark.
  for (int32_t r = 4; r < 15; ++r) {
    const int32_t x = w / 2 + int32_t(std::lround(r * std::cos(kPi / 6)));
    const int32_t y = h / 2 + int32_t(std::lround(r * std::sin(kPi / 6)));
    needlePixels += ours[size_t((y * w + x) * 3)] < 200;
  }
  EXPECT_GE(needlePixels, 10);
  EXPECT_LE(worst, 24);
  EXPECT_LT(sum / (w * h * 3), 1.0);
  std::printf("needle vs pixman: worst channel difference %d, mean %.3f\n", worst, sum / (w * h * 3));
}

TEST_F(RoundAngle, ADialMadeAfterAScaleChangeShowsTheFirstRing) {
  TFrameRoundAngle* first = CreateFrameRoundAngle(Root->CreateChildFrame());
  core::TRef<gui::fixture::TTextDevice> hiDpi = core::New<gui::fixture::TTextDevice>(192);
  gui::TFrameControl* other = MakeRoot(hiDpi.Get());
  ASSERT_DOUBLE_EQ(other->GetControlStyles()->ScaleFactorX, 2.0);
  TFrameRoundAngle* second = CreateFrameRoundAngle(other->CreateChildFrame());
  EXPECT_EQ(second->DialImage, first->DialImage);
  EXPECT_EQ(second->Width, first->Width);
  EXPECT_EQ(second->Height, first->Height);
  // The needle is each dial's own, at its own scale.
  EXPECT_EQ(first->NeedleImage->Params().Size.Width, 20);
  EXPECT_EQ(first->NeedleImage->Params().Size.Height, 4);
  EXPECT_EQ(second->NeedleImage->Params().Size.Width, 40);
  EXPECT_EQ(second->NeedleImage->Params().Size.Height, 5);
  core::Free(other);
  Roots.pop_back();
}

// Pointers far outside the control (a drag held beyond the screen's edge)
// and the 32-bit ends of the position give finite angles in (0, 2 pi]
// without overflowing on the way.
TEST_F(RoundAngle, PointersAtThe32BitEndsGiveFiniteAngles) {
  TFrameRoundAngle* dial = CreateFrameRoundAngle(Root->CreateChildFrame());
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  struct TCase {
    int32_t X, Y;
    double Want;
  };
  const TCase cases[] = {{kMax, 20, 2 * kPi},     {kMin, 20, kPi},       {20, kMax, kPi / 2},
                         {20, kMin, 3 * kPi / 2}, {kMax, kMax, kPi / 4}, {kMin, kMin, 2 * kPi - 3 * kPi / 4}};
  for (const TCase& c : cases) {
    Press(dial, gui::maDown, c.X, c.Y);
    EXPECT_NEAR(dial->Angle, c.Want, 1e-6) << c.X << "," << c.Y;
    Press(dial, gui::maUp, c.X, c.Y);
  }
  EXPECT_NEAR(TFrameRoundAngle::PointAngle(kMin, kMax, kMax, kMin), 3 * kPi / 4, 1e-9);
  EXPECT_NEAR(TFrameRoundAngle::PointAngle(kMax, kMin, kMin, kMax), 2 * kPi - kPi / 4, 1e-9);
}

// Angles that are no numbers and sizes from nothing to huge paint in
// bounded time and never outside the surface; many dials share one ring.
TEST_F(RoundAngle, HostileAnglesSizesAndManyDials) {
  TFrameRoundAngle* dial = CreateFrameRoundAngle(Root->CreateChildFrame());
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct TCase {
    double Angle;
    int32_t W, H;
  };
  const TCase cases[] = {{nan, 40, 40},   {inf, 40, 40},   {-inf, 40, 40}, {1e300, 40, 40},
                         {kPi / 6, 0, 0}, {kPi / 6, 1, 1}, {nan, 1, 1},    {kPi / 3, 1 << 30, 1 << 30}};
  for (const TCase& c : cases) {
    dial->SetAngle(c.Angle);
    dial->SetSize(c.W, c.H);
    gui::fixture::TPaintingCanvas canvas(40, 40);
    canvas.Origin = {0, 0};
    canvas.ClipRect = {0, 0, 40, 40};
    canvas.BeginArea({0, 0, 40, 40});
    dial->Paint(&canvas);
    canvas.EndArea();
    EXPECT_EQ(canvas.RgbBytes().size(), 40u * 40u * 3u);
  }
  std::vector<TFrameRoundAngle*> many;
  for (int i = 0; i < 500; ++i) many.push_back(CreateFrameRoundAngle(Root->CreateChildFrame()));
  for (TFrameRoundAngle* d : many) {
    EXPECT_EQ(d->DialImage, dial->DialImage);
    EXPECT_NE(d->NeedleImage.Get(), dial->NeedleImage.Get());
  }
  for (TFrameRoundAngle* d : many) core::Free(d);
}

TEST_F(RoundAngle, TheProxyPropHoldsADialAndNoValue) {
  lists::TOptionsProp* prop = CreateRoundAngleProp(Root->CreateChildFrame());
  EXPECT_TRUE(dynamic_cast<TOptionsPropProxy*>(prop));
  ASSERT_TRUE(prop);
  EXPECT_FALSE(prop->HasValue());
  auto* dial = dynamic_cast<TFrameRoundAngle*>(prop->GetControl());
  ASSERT_TRUE(dial);
  EXPECT_EQ(dial->Parent, prop);
  EXPECT_EQ(CreateRoundAngleProp(nullptr), nullptr);
}

}  // namespace round_angle_tests
}  // namespace controls
