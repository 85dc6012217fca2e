/*
 * Checks that mask parameters survive the trip through their text name and that generated masks
 * have the right grey value at each pixel. The drawing tests compare images with Profile, an
 * independent statement of the soft edge, reading them through Pixel; Kind 1 is an ellipse and
 * Kind 0 a rounded rectangle. Each test builds its own generator, so no drawing state passes
 * between them. The one shared thing is the process locale, which the locale test switches and
 * puts back.
 */
#include "graphics/raster/mask_generator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/exceptions.h"
#include "graphics/raster/svg_path.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {
namespace {

// Reads three bytes for one pixel and expects them equal, since a mask is pure grey. The check is
// non-fatal, so the first channel is returned even for a coloured pixel.
int Pixel(TImage* Image, int X, int Y) {
  TBitmap* b = Image->GetBitmap();
  uint8_t px[3];
  b->GetPixels(px, 0, X, Y, 1);
  EXPECT_TRUE(px[0] == px[1] && px[1] == px[2]);
  return px[0];
}

// The edge profile written out from its definition.
int Profile(double D, double R, double E) {
  // D is the distance from the centre, R the outer radius and E the width of the fade inside it. E
  // must be above zero wherever D can equal R, or t becomes 0 / 0.
  if (D < R - E) return 255;
  if (D > R) return 0;
  // Two parabolas joined at t = 0.5, flat at both ends. With R = 20, E = 3 and D = 18.5, t and
  // eased are 0.5; 127.5 rounds to the even 128 and the result is 127.
  const double t = (D - R + E) / E, eased = t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  return 255 - int(std::nearbyint(255 * eased));
}

TEST(MaskGeneratorTest, NamesRoundTrip) {
  // The fields are Kind, Softness, CornerRadius, Width, Height, whereas the name puts Width and
  // Height first.
  TMaskParams p{1, 25.5f, 0, 200, 100};
  EXPECT_EQ(MaskParamsToName(p), u"PresetedMask:200:100:1:25.5:0");
  const TMaskParams cases[] = {
      {0, 0, 0, 1, 1}, {0, 12.25f, 50, 640, 480}, {1, 100, 0, 17, 3999}, {0, 0.1f, 33.3f, 8192, 2}};
  for (const TMaskParams& c : cases) {
    TMaskParams back{};
    NameToMaskParams(MaskParamsToName(c), back);
    EXPECT_TRUE(SameMaskParams(back, c))
        << std::string(MaskParamsToName(c).begin(), MaskParamsToName(c).end());
    // SameMaskParams skips the corner radius for ellipses, so it is compared here on its own.
    EXPECT_EQ(back.CornerRadius, c.CornerRadius);
  }
  // 0.1f is not exactly 0.1: the name carries the float's own value to 16 significant digits, so
  // reading it back gives the same float.
  EXPECT_EQ(MaskParamsToName({0, 0.1f, 0, 5, 5}), u"PresetedMask:5:5:0:0.1000000014901161:0");
}

TEST(MaskGeneratorTest, NameFieldsFallBackAndAreBounded) {
  TMaskParams p{0, 7, 8, 9, 10};
  // Unreadable width gives 512, a leading space is accepted, kind 5 ends as 0, and an unreadable
  // softness gives 0 rather than keeping the earlier 7.
  NameToMaskParams(u"PresetedMask:wide: 300:5:x:2.5", p);
  EXPECT_EQ(p.Width, 512u);
  EXPECT_EQ(p.Height, 300u);
  EXPECT_EQ(p.Kind, 0);
  EXPECT_EQ(p.Softness, 0);
  EXPECT_EQ(p.CornerRadius, 2.5f);
  TMaskParams q{1, 7, 8, 9, 10};
  NameToMaskParams(u"PresetedMask:20", q);  // the fields not there are kept
  EXPECT_EQ(q.Width, 20u);
  EXPECT_EQ(q.Height, 10u);
  EXPECT_EQ(q.Kind, 1);
  EXPECT_EQ(q.Softness, 7);
  // Sizes from project files cannot ask for gigabytes.
  TMaskParams big{};
  // The second size does not even fit in 32 bits, so it must be clamped and not wrapped.
  NameToMaskParams(u"PresetedMask:4000000000:99999999999:1:nan:inf", big);
  EXPECT_EQ(big.Width, kMaxMaskSide);
  EXPECT_EQ(big.Height, kMaxMaskSide);
  EXPECT_EQ(big.Softness, 0);
  EXPECT_EQ(big.CornerRadius, 0);
  NameToMaskParams(u"PresetedMask:-5:0:1:1:1", big);
  EXPECT_EQ(big.Width, 1u);
  EXPECT_EQ(big.Height, 1u);
}

TEST(MaskGeneratorTest, SameMaskParamsIgnoresTheCornerOfEllipses) {
  EXPECT_TRUE(SameMaskParams({1, 5, 10, 4, 4}, {1, 5, 90, 4, 4}));
  EXPECT_FALSE(SameMaskParams({0, 5, 10, 4, 4}, {0, 5, 90, 4, 4}));
  EXPECT_FALSE(SameMaskParams({1, 5, 10, 4, 4}, {1, 6, 10, 4, 4}));
  EXPECT_FALSE(SameMaskParams({1, 5, 10, 4, 4}, {1, 5, 10, 5, 4}));
}

TEST(MaskGeneratorTest, EllipseFollowsTheEdgeProfile) {
  core::TRef<TMaskGenerator> g = core::New<TMaskGenerator>();
  const TMaskParams p{1, 30, 0, 41, 21};
  core::TRef<TImage> image = g->Generate(p);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Name, MaskParamsToName(p));
  const double cx = 20, cy = 10, e = 10 * 30 / 100.0;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 41; ++x) {
      // Rows are scaled by the aspect ratio so that one radius, cx, serves both axes. Pixel (20,
      // 0) is at 41 / 21 * 10 = 19.52, inside the fade from 17 to 20, and comes out as 13.
      const double d = std::sqrt(std::pow(41.0 / 21 * (y - cy), 2) + (x - cx) * (x - cx));
      ASSERT_EQ(Pixel(image.Get(), x, y), Profile(d, cx, e)) << x << "," << y;
    }
}

TEST(MaskGeneratorTest, EllipseWithoutSoftnessHasAHardEdge) {
  core::TRef<TMaskGenerator> g = core::New<TMaskGenerator>();
  core::TRef<TImage> image = g->Generate({1, 0, 0, 5, 5});
  // (0, 2) lies exactly on the edge: outside, not a division by zero.
  EXPECT_EQ(Pixel(image.Get(), 0, 2), 0);
  EXPECT_EQ(Pixel(image.Get(), 1, 2), 255);
  EXPECT_EQ(Pixel(image.Get(), 2, 2), 255);
  EXPECT_EQ(Pixel(image.Get(), 0, 0), 0);
}

TEST(MaskGeneratorTest, RoundedRectangleBands) {
  core::TRef<TMaskGenerator> g = core::New<TMaskGenerator>();
  const TMaskParams p{0, 50, 40, 30, 20};
  core::TRef<TImage> image = g->Generate(p);
  const int r = 4;  // trunc(10 * 40 / 100)
  const double e = r * 50 / 100.0 + 1, cx = 14.5, cy = 9.5;
  // The arc centres sit at columns 4 and 25 and rows 4 and 15.
  const int right = 30 - r - 1, bottom = 20 - r - 1;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      int expected;
      const bool cornerRows = y < r || y > bottom, sideColumns = x < r || x > right;
      // Corners measure from the nearest arc centre, the strips between them from the middle line.
      // Row 0 is 9.5 away and black; row 3 is 6.5 away, exactly R - E, so it is already 255 and
      // joins the white body without a step.
      if (cornerRows && sideColumns)
        expected = Profile(std::hypot(x - (x < r ? r : right), y - (y < r ? r : bottom)), r, e);
      else if (cornerRows)
        expected = Profile(std::fabs(y - cy), cy, e);
      else if (sideColumns)
        expected = Profile(std::fabs(x - cx), cx, e);
      else
        expected = 255;
      ASSERT_EQ(Pixel(image.Get(), x, y), expected) << x << "," << y;
    }
}

TEST(MaskGeneratorTest, RoundedRectangleWithoutCornerRadiusFadesAtItsSides) {
  // Corner radius 0: square corners, the first and last rows and columns on
  // the soft edge (one pixel wide: E = 0 * Softness / 100 + 1) and white within.
  core::TRef<TMaskGenerator> g = core::New<TMaskGenerator>();
  const TMaskParams p{0, 50, 0, 12, 8};
  core::TRef<TImage> image = g->Generate(p);
  const double cx = 5.5, cy = 3.5;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) {
      const int expected = std::min(Profile(std::fabs(x - cx), cx, 1), Profile(std::fabs(y - cy), cy, 1));
      ASSERT_EQ(Pixel(image.Get(), x, y), expected) << x << "," << y;
    }
  EXPECT_EQ(Pixel(image.Get(), 0, 3), 0);
  EXPECT_EQ(Pixel(image.Get(), 5, 0), 0);
  EXPECT_EQ(Pixel(image.Get(), 5, 3), 255);
}

// Switches the process to a German locale (decimal comma), generating it
// into a private directory when the machine has none.
bool UseGermanLocale() {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
  const std::string dir = ::testing::TempDir() + "xyl_raster_locales";
  ::mkdir(dir.c_str(), 0755);
  const std::string command = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  // Only a failure to start the command is caught here; a failing localedef shows up in the
  // setlocale call below.
  if (std::system(command.c_str()) == -1) return false;
  ::setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(MaskGeneratorTest, NamesAndPathNumbersIgnoreTheLocale) {
  ASSERT_TRUE(UseGermanLocale());
  // Without a decimal comma in force, the rest of the test would prove nothing.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  const core::UString name = MaskParamsToName({1, 25.5f, 0.125f, 200, 100});
  TMaskParams back;
  NameToMaskParams(name, back);
  TPath path;
  const int32_t stop = ParseSvgPath(u"M0.5,1.5 L2.25e1,3", path, false);
  // Restored before the results are checked, because a failing ASSERT leaves the test at once and
  // later tests would run with the German locale.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(name, u"PresetedMask:200:100:1:25.5:0.125");
  EXPECT_EQ(back.Softness, 25.5f);
  EXPECT_EQ(back.CornerRadius, 0.125f);
  ASSERT_EQ(stop, 0);
  ASSERT_EQ(path.Count, 2);
  EXPECT_EQ(path.Points[0].X, 0.5f);
  EXPECT_EQ(path.Points[0].Y, 1.5f);
  EXPECT_EQ(path.Points[1].X, 22.5f);
}

TEST(MaskGeneratorTest, CancellingStopsAfterTheRowItWasSetIn) {
  core::TRef<TMaskGenerator> g = core::New<TMaskGenerator>();
  int calls = 0;
  g->OnProgress = [&](core::TRefObject*, bool& Cancel) {
    ++calls;
    Cancel = true;
  };
  core::TRef<TImage> ellipse = g->Generate({1, 10, 0, 10, 10});
  ASSERT_TRUE(ellipse);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Pixel(ellipse.Get(), 5, 5), 0);  // rows not reached stay black
  // Each band of the rectangle still fills its first row: 0, bottom + 1, r.
  calls = 0;
  // The bands start at rows 0, 15 and 5, and each calls OnProgress once before stopping, hence
  // three calls.
  core::TRef<TImage> rect = g->Generate({0, 10, 50, 20, 20});  // r = 5, bottom = 14
  EXPECT_EQ(calls, 3);
  for (int y = 0; y < 20; ++y) {
    int lit = 0;
    for (int x = 0; x < 20; ++x) lit += Pixel(rect.Get(), x, y) != 0;
    // Row 0 is left unchecked: it lies on the outer edge, where the profile is 0 even when the row
    // has been drawn.
    if (y == 5 || y == 15) {
      EXPECT_GT(lit, 0) << y;
    } else if (y != 0) {
      EXPECT_EQ(lit, 0) << y;
    }
  }
  EXPECT_EQ(Pixel(rect.Get(), 10, 5), 255);
}

TEST(MaskGeneratorTest, UnknownKindIsAnAssertion) {
  core::TRef<TMaskGenerator> g = core::New<TMaskGenerator>();
  EXPECT_THROW(g->Generate({2, 0, 0, 4, 4}), core::EAssertionFailed);
}

}  // namespace
}  // namespace raster
