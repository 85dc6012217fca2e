#include "text/border_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace text {
namespace {

struct TFrame {
  uint8_t Border = 0, Crop = 0, Aspect = 0;
  float AspectValue = 0, Zoom = 100;
  core::TFloatPoint Pan{};
  core::TFloatRect CropRect{};
  float BorderWidth = 1.5f;
};

TBorderParams Params(const TFrame& F) {
  TBorderParams p = DefaultBorderParams();
  p.EnableBorder = F.Border;
  p.EnableCrop = F.Crop;
  p.EnableAspect = F.Aspect;
  p.Aspect = F.AspectValue;
  p.Zoom = F.Zoom;
  p.Pan = F.Pan;
  p.CropRect = F.CropRect;
  p.BorderWidth = F.BorderWidth;
  return p;
}

std::string Text(const core::TFloatRect& R) {
  return "(" + std::to_string(R.Left) + ", " + std::to_string(R.Top) + ", " + std::to_string(R.Right) + ", " +
         std::to_string(R.Bottom) + ")";
}

TEST(BorderParams, Defaults) {
  const TBorderParams d = DefaultBorderParams();
  EXPECT_EQ(d.EnableBorder + d.EnableCrop + d.EnableAspect, 0);
  EXPECT_TRUE(d.Text.empty());
  EXPECT_EQ(d.BorderWidth, 1.5f);
  EXPECT_EQ(d.BorderColor.A & d.BorderColor.R & d.BorderColor.G & d.BorderColor.B, 0xFF);
  EXPECT_TRUE(core::SameFloatRect(d.CropRect, {0, 0, 0, 0}));
  EXPECT_EQ(d.Aspect, 0);
  EXPECT_EQ(d.Zoom, 100);
  EXPECT_TRUE(core::SameFloatPoint(d.Pan, {0, 0}));
}

TEST(BorderParams, Same) {
  const TBorderParams base = DefaultBorderParams();
  EXPECT_TRUE(SameBorderParams(base, base));
  TBorderParams text = base;
  text.Text = u"other";
  EXPECT_TRUE(SameBorderParams(base, text));  // the text is not compared
  auto changed = [&](auto Change) {
    TBorderParams p = base;
    Change(p);
    return !SameBorderParams(base, p) && !SameBorderParams(p, base);
  };
  EXPECT_TRUE(changed([](TBorderParams& p) { p.EnableBorder = 1; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.EnableCrop = 1; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.EnableAspect = 1; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.BorderWidth = 2; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.BorderColor.A = 0xFE; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.BorderColor.B = 0; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.CropRect.Bottom = 1; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.CropRect.Left = 1; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.Aspect = 1; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.Zoom = 50; }));
  EXPECT_TRUE(changed([](TBorderParams& p) { p.Pan.Y = 1; }));
  TBorderParams nan = base;
  nan.Zoom = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(SameBorderParams(nan, nan));
}

// The framing table: picture size, pixel aspect, settings, source rectangle
// and border width.
TEST(BorderParams, ComputeBorderRect) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct {
    const char* Name;
    int32_t W, H;
    float P;
    TFrame Frame;
    core::TFloatRect Source;
    float Border;
  } cases[] = {
      {"all off: the whole picture", 400, 300, 1, {}, {0, 0, 400, 300}, 0},
      {"border only", 400, 300, 1, {.Border = 1}, {0, 0, 400, 300}, 4.5f},
      {"square of 400 x 300", 400, 300, 1, {.Aspect = 1, .AspectValue = 1}, {50, 0, 350, 300}, 0},
      {"square, pan right",
       400,
       300,
       1,
       {.Aspect = 1, .AspectValue = 1, .Pan = {100, 0}},
       {100, 0, 400, 300},
       0},
      {"square, pan beyond 100",
       400,
       300,
       1,
       {.Aspect = 1, .AspectValue = 1, .Pan = {250, -300}},
       {100, 0, 400, 300},
       0},
      {"square, pan left",
       400,
       300,
       1,
       {.Aspect = 1, .AspectValue = 1, .Pan = {-100, 0}},
       {0, 0, 300, 300},
       0},
      {"square, zoom 50", 400, 300, 1, {.Aspect = 1, .AspectValue = 1, .Zoom = 50}, {125, 75, 275, 225}, 0},
      {"square, zoom 50, pan",
       400,
       300,
       1,
       {.Aspect = 1, .AspectValue = 1, .Zoom = 50, .Pan = {100, 100}},
       {250, 150, 400, 300},
       0},
      {"zoom 0 and above 100 count as 100",
       400,
       300,
       1,
       {.Aspect = 1, .AspectValue = 1, .Zoom = 0},
       {50, 0, 350, 300},
       0},
      {"zoom 150", 400, 300, 1, {.Aspect = 1, .AspectValue = 1, .Zoom = 150}, {50, 0, 350, 300}, 0},
      {"zoom NaN", 400, 300, 1, {.Aspect = 1, .AspectValue = 1, .Zoom = nan}, {50, 0, 350, 300}, 0},
      {"wide aspect: full width", 400, 300, 1, {.Aspect = 1, .AspectValue = 2}, {0, 50, 400, 250}, 0},
      {"own aspect (0)", 400, 300, 1, {.Aspect = 1, .AspectValue = 0, .Zoom = 50}, {100, 75, 300, 225}, 0},
      {"aspect with border: of the framed height",
       400,
       300,
       1,
       {.Border = 1, .Aspect = 1, .AspectValue = 2, .BorderWidth = 10},
       {0, 50, 400, 250},
       20},
      {"crop 10 % left and right",
       400,
       300,
       1,
       {.Crop = 1, .CropRect = {10, 0, 10, 0}},
       {40, 0, 360, 300},
       0},
      {"crop all sides", 400, 300, 1, {.Crop = 1, .CropRect = {10, 20, 30, 40}}, {40, 60, 280, 180}, 0},
      {"crop of the zoomed square",
       400,
       300,
       1,
       {.Crop = 1, .Aspect = 1, .AspectValue = 1, .Zoom = 50, .CropRect = {10, 10, 0, 0}},
       {140, 90, 275, 225},
       0},
      {"crop leaving no width: one pixel",
       400,
       300,
       1,
       {.Crop = 1, .CropRect = {50, 0, 50, 0}},
       {200, 0, 201, 300},
       0},
      {"crop leaving no width at the right edge",
       400,
       300,
       1,
       {.Crop = 1, .CropRect = {100, 0, 0, 0}},
       {399, 0, 400, 300},
       0},
      {"crop leaving no height", 400, 300, 1, {.Crop = 1, .CropRect = {0, 50, 0, 50}}, {0, 150, 400, 151}, 0},
      {"crop outside the picture: whole",
       400,
       300,
       1,
       {.Crop = 1, .CropRect = {120, 0, -20, 0}},
       {0, 0, 400, 300},
       0},
      {"crops crossing over: whole",
       400,
       300,
       1,
       {.Crop = 1, .CropRect = {60, 0, 60, 0}},
       {0, 0, 400, 300},
       0},
      {"negative crop: clipped", 400, 300, 1, {.Crop = 1, .CropRect = {-10, 0, 10, 0}}, {0, 0, 360, 300}, 0},
      {"NaN crop: whole", 400, 300, 1, {.Crop = 1, .CropRect = {nan, 0, 0, 0}}, {0, 0, 400, 300}, 0},
      {"pixel aspect 2", 200, 300, 2, {.Aspect = 1, .AspectValue = 1}, {25, 0, 175, 300}, 0},
      {"pixel aspect 2, crop", 200, 300, 2, {.Crop = 1, .CropRect = {10, 0, 10, 0}}, {20, 0, 180, 300}, 0},
      {"pixel aspect 0 counts as 1", 400, 300, 0, {.Aspect = 1, .AspectValue = 1}, {50, 0, 350, 300}, 0},
      {"pixel aspect NaN counts as 1", 400, 300, nan, {.Aspect = 1, .AspectValue = 1}, {50, 0, 350, 300}, 0},
      {"infinite aspect: a one-pixel row",
       400,
       300,
       1,
       {.Aspect = 1, .AspectValue = inf},
       {0, 150, 400, 151},
       0},
      {"NaN aspect counts as the own",
       400,
       300,
       1,
       {.Aspect = 1, .AspectValue = nan, .Zoom = 50},
       {100, 75, 300, 225},
       0},
      {"empty picture", 0, 300, 1, {.Aspect = 1, .AspectValue = 1}, {0, 0, 0, 300}, 0},
      {"zero height", 400, 0, 1, {.Border = 1, .Aspect = 1}, {0, 0, 400, 0}, 0},
  };
  for (const auto& c : cases) {
    const TBorderRect r = ComputeBorderRect(Params(c.Frame), c.W, c.H, c.P);
    EXPECT_TRUE(core::SameFloatRect(r.Source, c.Source)) << c.Name << ": " << Text(r.Source);
    EXPECT_FLOAT_EQ(r.BorderWidth, c.Border) << c.Name;
  }
}

TEST(BorderParams, FitRectInBounds) {
  const core::TFloatRect bounds{0, 0, 100, 50};
  struct {
    core::TFloatRect In;
    bool Ok;
    core::TFloatRect Out;
  } cases[] = {
      {{10, 10, 20, 20}, true, {10, 10, 20, 20}},      {{-10, -5, 120, 60}, true, {0, 0, 100, 50}},
      {{30, 10, 30, 20}, true, {30, 10, 31, 20}},      {{99.5f, 10, 99.5f, 20}, true, {98.5f, 10, 99.5f, 20}},
      {{10, 50, 20, 50}, true, {10, 49, 20, 50}},      {{20, 10, 10, 20}, false, {20, 10, 10, 20}},
      {{200, 10, 300, 20}, false, {200, 10, 300, 20}}, {{0, 0, 0, 0}, true, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    core::TFloatRect r = c.In;
    EXPECT_EQ(FitRectInBounds(r, bounds), c.Ok) << Text(c.In);
    if (c.Ok) {
      EXPECT_TRUE(core::SameFloatRect(r, c.Out)) << Text(c.In) << " -> " << Text(r);
    }
  }
}

}  // namespace
}  // namespace text
