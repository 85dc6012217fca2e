// The style set's scale factors and default font.
#include "gui/core/control_styles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/core/tests/frame_fixture.h"
#include "text/font_utils.h"

namespace gui {
namespace {

TEST(ControlStyles, FactorsArePixelsPerInchOver96) {
  core::TRef<fixture::TRecordingDevice> device = core::New<fixture::TRecordingDevice>(144);
  // The vertical value is set apart from the horizontal one so that swapped axes would show: 144 /
  // 96 = 1.5 across, 120 / 96 = 1.25 down.
  device->PixelsPerInchY = 120;
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(nullptr, device.Get());
  EXPECT_DOUBLE_EQ(styles->ScaleFactorX, 1.5);
  EXPECT_DOUBLE_EQ(styles->ScaleFactorY, 1.25);
  // 15 * 1.5 = 22.5 is a tie and goes to the even 22; rounding half up would give 23.
  EXPECT_EQ(styles->ScaleX(15), 22);
  EXPECT_EQ(styles->ScaleY(2), 2);  // 2.5 to the even neighbour
  text::TFontParams builtIn;
  text::GetBuiltInDefaultFont(builtIn);
  // The font follows the horizontal factor, 1.5, not the vertical 1.25.
  EXPECT_FLOAT_EQ(styles->DefaultFont.Size, builtIn.Size * 1.5f);
  EXPECT_EQ(styles->DefaultFont.Name, builtIn.Name);
}

TEST(ControlStyles, WithoutDeviceTheFactorsAreOne) {
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(nullptr, nullptr);
  EXPECT_EQ(styles->ScaleFactorX, 1.0);
  EXPECT_EQ(styles->ScaleX(15), 15);
}

// Pixels per inch from settings or a display report may be anything: the
// factors stay finite and bounded, and scaled sizes stay defined.
TEST(ControlStyles, BrokenPixelsPerInchGiveFiniteBoundedFactors) {
  const float inf = std::numeric_limits<float>::infinity();
  // NaN, infinite, zero and negative values count as no scaling. Other values are divided by 96
  // and held within 0.5 to 8: 12 / 96 = 0.125 is raised to 0.5, 768 / 96 = 8 just reaches the
  // bound.
  const struct {
    float Ppi;
    double Factor;
  } cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), 1.0},
      {inf, 1.0},
      {-inf, 1.0},
      {0, 1.0},
      {-96, 1.0},
      {1e-30f, 0.5},
      {12, 0.5},
      {3e38f, 8.0},
      {100000, 8.0},
      {768, 8.0},
      {192, 2.0},
  };
  for (const auto& c : cases) {
    core::TRef<fixture::TRecordingDevice> device = core::New<fixture::TRecordingDevice>(c.Ppi);
    core::TRef<TControlStyles> styles = core::New<TControlStyles>(nullptr, device.Get());
    EXPECT_EQ(styles->ScaleFactorX, c.Factor) << c.Ppi;
    EXPECT_EQ(styles->ScaleFactorY, c.Factor) << c.Ppi;
    EXPECT_TRUE(std::isfinite(styles->DefaultFont.Size)) << c.Ppi;
    // 100 times each factor is a whole number, so the cast drops nothing and rounding plays no
    // part.
    EXPECT_EQ(styles->ScaleX(100), int32_t(100 * c.Factor)) << c.Ppi;
  }
  core::TRef<fixture::TRecordingDevice> huge = core::New<fixture::TRecordingDevice>(768);
  core::TRef<TControlStyles> styles = core::New<TControlStyles>(nullptr, huge.Get());
  // Eight times either limit does not fit in 32 bits; the result must stop at the limit, not wrap.
  EXPECT_EQ(styles->ScaleX(INT32_MAX), INT32_MAX);
  EXPECT_EQ(styles->ScaleY(INT32_MIN), INT32_MIN);
}

}  // namespace
}  // namespace gui
