/*
 * Checks the size-fitting functions and the conversions from double to int32_t against fixed
 * values. The fitting cases sit in one table whose rows name the function to call, and Fit turns
 * that name into the call. The conversions are checked directly, including halves, NaN, infinities
 * and values beyond the 32-bit range.
 */
#include "render3d/draw_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace render3d {
namespace {

using core::TPoint;

struct TFitCase {
  const char* Function;
  TPoint Size, Box, Expected;
};

// A name other than "keep" or "noenlarge" falls through to the fill function, so a misspelt row
// would test that one.
TPoint Fit(const TFitCase& Case) {
  const std::string f = Case.Function;
  if (f == "keep") return FitSizeKeepAspect(Case.Size, Case.Box);
  if (f == "noenlarge") return FitSizeNoEnlarge(Case.Size, Case.Box);
  return FillSizeKeepAspect(Case.Size, Case.Box);
}

TEST(FitSize, Table) {
  // Keeping 1920 x 1080 within 800 x 800 gives a height of 800 * 1080 / 1920 = 450; filling the
  // same box gives a width of 800 * 1920 / 1080 = 1422.2, so 1422.
  const TFitCase cases[] = {
      {"keep", {1920, 1080}, {800, 800}, {800, 450}},
      {"keep", {1080, 1920}, {800, 800}, {450, 800}},
      {"keep", {400, 300}, {800, 800}, {800, 600}},
      {"noenlarge", {400, 300}, {800, 800}, {400, 300}},
      {"noenlarge", {1920, 1080}, {800, 800}, {800, 450}},
      {"noenlarge", {300, 400}, {800, 200}, {150, 200}},
      {"fill", {1920, 1080}, {800, 800}, {1422, 800}},
      {"fill", {1080, 1920}, {800, 800}, {800, 1422}},
      // Equal aspects: the box's height governs.
      {"keep", {16, 9}, {32, 18}, {32, 18}},
      // Halves round to even: 3 x 1 / 2 = 1.5 gives 2; 5 x 1 / 2 = 2.5 gives 2.
      {"keep", {3, 2}, {5, 1}, {2, 1}},
      {"keep", {5, 2}, {10, 1}, {2, 1}},
      // A side of 0 or below, in the size or in the box, gives no size.
      {"keep", {0, 100}, {800, 800}, {0, 0}},
      {"keep", {100, 0}, {800, 800}, {0, 0}},
      {"noenlarge", {100, 100}, {0, 800}, {0, 0}},
      {"fill", {100, 100}, {800, -1}, {0, 0}},
      // A result beyond 32 bits is clamped, not converted undefined.
      {"fill", {1, 2147483647}, {2147483647, 1}, {2147483647, 2147483647}},
  };
  for (const TFitCase& c : cases) {
    const TPoint got = Fit(c);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(got, c.Expected) << c.Function << " (" << c.Size.X << ", " << c.Size.Y << ") into (" << c.Box.X
                               << ", " << c.Box.Y << ") gave (" << got.X << ", " << got.Y << ")";
  }
}

// A plain cast of NaN or an out-of-range double to int32_t is undefined in C++, so these results
// have to come from explicit handling: 0 for NaN, the nearest limit otherwise.
TEST(DrawConversions, ClampAndRoundToEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_EQ(RoundToInt32(3.5), 4);
  EXPECT_EQ(RoundToInt32(-2.5), -2);
  EXPECT_EQ(RoundToInt32(nan), 0);
  EXPECT_EQ(RoundToInt32(1e300), INT32_MAX);
  EXPECT_EQ(RoundToInt32(-inf), INT32_MIN);
  EXPECT_EQ(TruncToInt32(-1.5), -1);
  EXPECT_EQ(TruncToInt32(4e9), INT32_MAX);
  EXPECT_EQ(CeilToInt32(1.25), 2);
  EXPECT_EQ(CeilToInt32(-1.25), -1);
  EXPECT_EQ(CeilToInt32(inf), INT32_MAX);
  EXPECT_EQ(CeilToInt32(nan), 0);
}

}  // namespace
}  // namespace render3d
