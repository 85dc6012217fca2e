/*
 * Checks the conversion between RGB and hue, saturation and lightness on a 0 to 255 scale, and the
 * bitmap shift that goes with it. Fixed cases pin the rounding, then a million colours are
 * compared with bytes written by a Python script, first converted one by one and then shifted as
 * pixels of a bitmap. The later cases vary the rectangle, the pixel format, the kind of bitmap and
 * the loading mode, and mostly compare with a second copy of the same generated pattern.
 */
#include "scene/hsl_adjust.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/load_callback.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "scene/scene_units.h"
#include "scene/tests/calc_test_support.h"
#include "text/color_adjust.h"

namespace scene {
namespace {

using test_support::RunReference;

// Holds hue, saturation and lightness when it comes from ToHsl, and red, green and blue when it
// comes from ToRgb.
struct THsl {
  int32_t A, B, C;
  bool operator==(const THsl&) const = default;
};
// The conversion overwrites its arguments, so the by-value parameters serve as scratch copies and
// the caller's numbers stay as they were.
THsl ToHsl(int32_t R, int32_t G, int32_t B) {
  RGBToHSL255(R, G, B);
  return {R, G, B};
}
THsl ToRgb(int32_t H, int32_t S, int32_t L) {
  HSLToRGB255(H, S, L);
  return {H, S, L};
}

TEST(HslConversion, CasesOfTheModel) {
  EXPECT_EQ(ToHsl(255, 0, 0), (THsl{0, 255, 128}));  // 127.5 rounds to even
  // At full saturation the smallest channel is twice the lightness less 255, here 2 * 128 - 255 =
  // 1, so pure red does not survive the round trip.
  EXPECT_EQ(ToRgb(0, 255, 128), (THsl{255, 1, 1}));  // the rounded lightness stays
  EXPECT_EQ(ToHsl(128, 128, 128), (THsl{0, 0, 128}));
  EXPECT_EQ(ToRgb(0, 0, 128), (THsl{128, 128, 128}));
  // A full turn of hue is 255 steps: green lies at a third, 85, and blue at two thirds, 170.
  EXPECT_EQ(ToHsl(0, 255, 0), (THsl{85, 255, 128}));
  EXPECT_EQ(ToHsl(0, 0, 255), (THsl{170, 255, 128}));
  // Yellow is a sixth of a turn, 255 / 6 = 42.5, and magenta five sixths, 212.5. Rounding halves
  // up would give 43 and 213.
  EXPECT_EQ(ToHsl(255, 255, 0).A, 42);   // 42.5 to even
  EXPECT_EQ(ToHsl(255, 0, 255).A, 212);  // 212.5 to even
  // Hues outside the scale wrap by 255: 300 - 255 = 45 and -10 + 255 = 245.
  EXPECT_EQ(HueToRGB255(0, 1, 300), HueToRGB255(0, 1, 45));
  EXPECT_EQ(HueToRGB255(0, 1, -10), HueToRGB255(0, 1, 245));
}

// The conversions and the shift against a transcription of their rules in
// Python (numpy, double precision, halves to even) over a million colours.
TEST(HslConversion, AgainstPythonTranscription) {
  constexpr int32_t kCount = 1000000, kSide = 1000;
  // The process id keeps test runs going on at the same time from overwriting each other's
  // reference file.
  const std::string path = testing::TempDir() + "/hsl_reference." + std::to_string(getpid()) + ".bin";
  RunReference("hsl_reference.py", std::to_string(kCount) + " '" + path + "'");
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> want((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  // Nine bytes belong to a colour: its HSL, the RGB converted back from that, and the shifted RGB.
  // A missing or short file stops here, before the loops index into it.
  ASSERT_EQ(want.size(), size_t(kCount) * 9) << "/usr/bin/python3 with numpy";
  // Hue is in degrees and may pass a full turn, as 725 and -1000 do.
  const int32_t shifts[5][3] = {{30, 0, -10}, {-90, 20, 0}, {360, -100, 0}, {725, -30, 15}, {-1000, 50, 120}};
  core::TRef<raster::TDirectBitmap> bitmap =
      raster::TDirectBitmap::TryCreate(kSide, kSide, raster::pfA8R8G8B8);
  int32_t wrong = 0;
  for (int32_t i = 0; i < kCount; ++i) {
    // The multiplier is odd, so modulo 2^24 the million colours are all different. The script has
    // to produce the same sequence, since its answers are matched by index.
    const uint32_t c = uint32_t((uint64_t(i) * 2654435761u) % (1u << 24));
    const int32_t r = int32_t(c >> 16), g = int32_t((c >> 8) & 255), b = int32_t(c & 255);
    const uint8_t* w = &want[size_t(i) * 9];
    const THsl hsl = ToHsl(r, g, b);
    const THsl back = ToRgb(hsl.A, hsl.B, hsl.C);
    if (hsl != THsl{w[0], w[1], w[2]} || back != THsl{w[3], w[4], w[5]}) {
      // Only the first nine mismatches are printed, and the count carries on into the pixel loop
      // below.
      if (++wrong < 10) ADD_FAILURE() << "colour " << r << "," << g << "," << b;
    }
    // The bitmap receives the original colour, not the converted one. Alpha 0x5A is a marker that
    // the shift has to leave alone.
    bitmap->Lines32(i / kSide)[i % kSide] = 0x5A000000u | c;
  }
  // Rows of 1000 pixels: each row takes the shift of its thousand colours.
  for (int32_t y = 0; y < kSide; ++y) {
    const int32_t* s = shifts[y % 5];
    AdjustBitmapHSL(bitmap.Get(), {0, y, kSide, y + 1}, nullptr, s[0], s[1], s[2]);
  }
  for (int32_t i = 0; i < kCount; ++i) {
    const auto& p = reinterpret_cast<const raster::TFColorA*>(bitmap->Lines32(i / kSide))[i % kSide];
    const uint8_t* w = &want[size_t(i) * 9 + 6];
    if (p.R != w[0] || p.G != w[1] || p.B != w[2] || p.A != 0x5A) {
      if (++wrong < 10) ADD_FAILURE() << "shifted pixel " << i;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The same size gives the same pixels, so a second call supplies an untouched copy to compare
// with. At 16 x 8, the largest size used here, the last pixel has red 15 * 3 + 7 * 17 = 164, so no
// channel carries into the next.
core::TRef<raster::TDirectBitmap> Pattern(int32_t Width, int32_t Height) {
  core::TRef<raster::TDirectBitmap> bitmap =
      raster::TDirectBitmap::TryCreate(Width, Height, raster::pfA8R8G8B8);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x)
      bitmap->Lines32(y)[x] = 0x80000000u | uint32_t(x * 0x030507 + y * 0x110D03);
  return bitmap;
}

// Copies Width pixels from each row pointer, so a gap between rows would stay out of the
// comparison.
std::vector<uint32_t> Pixels(raster::TDirectBitmap* Bitmap) {
  std::vector<uint32_t> all;
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    all.insert(all.end(), Bitmap->Lines32(y), Bitmap->Lines32(y) + Bitmap->Width());
  return all;
}

// A rectangle reaching past the bitmap shifts what lies on it and nothing else.
TEST(AdjustBitmapHSL, RectangleIsCutToTheBitmap) {
  const core::TRef<raster::TDirectBitmap> bitmap = Pattern(16, 8);
  const std::vector<uint32_t> before = Pixels(bitmap.Get());
  // Left -100 is cut to 0 and bottom 1000 to 8, so the result has to equal a shift of {0, 3, 12,
  // 8}.
  AdjustBitmapHSL(bitmap.Get(), {-100, 3, 12, 1000}, nullptr, 90, 10, -20);
  const std::vector<uint32_t> after = Pixels(bitmap.Get());
  const core::TRef<raster::TDirectBitmap> inside = Pattern(16, 8);
  AdjustBitmapHSL(inside.Get(), {0, 3, 12, 8}, nullptr, 90, 10, -20);
  EXPECT_EQ(after, Pixels(inside.Get()));
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const size_t i = size_t(y * 16 + x);
      if (y < 3 || x >= 12)
        EXPECT_EQ(after[i], before[i]) << x << "," << y;
      else
        EXPECT_EQ(after[i] >> 24, before[i] >> 24);
    }
  // These last calls only have to return: the extreme bounds must not overflow while being cut,
  // the second rectangle lies wholly outside, and the third has no bitmap.
  AdjustBitmapHSL(bitmap.Get(), {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, nullptr, INT32_MAX, INT32_MIN,
                  5);
  AdjustBitmapHSL(bitmap.Get(), {20, 20, 40, 40}, nullptr, 10, 10, 10);
  AdjustBitmapHSL(nullptr, {0, 0, 1, 1}, nullptr, 10, 10, 10);
}

TEST(AdjustBitmapHSL, NothingForNoShiftOrAnotherFormat) {
  const core::TRef<raster::TDirectBitmap> bitmap = Pattern(8, 4);
  const std::vector<uint32_t> before = Pixels(bitmap.Get());
  AdjustBitmapHSL(bitmap.Get(), {0, 0, 8, 4}, nullptr, 0, 0, 0);
  EXPECT_EQ(Pixels(bitmap.Get()), before);
  const core::TRef<raster::TDirectBitmap> other = raster::TDirectBitmap::TryCreate(8, 4, raster::pfA8B8G8R8);
  other->Lines32(0)[0] = 0xFF102030u;
  AdjustBitmapHSL(other.Get(), {0, 0, 8, 4}, nullptr, 50, 0, 0);
  EXPECT_EQ(other->Lines32(0)[0], 0xFF102030u);
  // A full turn of hue moves H by 256 and wraps back to it.
  AdjustBitmapHSL(bitmap.Get(), {0, 0, 8, 4}, nullptr, 360, 0, 0);
  EXPECT_EQ(Pixels(bitmap.Get()), before);
}

TEST(AdjustBitmapHSL, SystemBitmapRows) {
  const core::TRef<raster::TDirectBitmap> direct = Pattern(8, 4);
  const core::TRef<raster::TDirectBitmap> expected = Pattern(8, 4);
  // The shift goes through the wrapper but the pixels are read from the bitmap under it, so both
  // have to refer to the same memory.
  const core::TRef<raster::TSysDirectWrapper> wrapper =
      core::New<raster::TSysDirectWrapper>(direct.Get(), false);
  AdjustBitmapHSL(wrapper.Get(), {1, 1, 7, 3}, nullptr, -45, 30, 5);
  AdjustBitmapHSL(expected.Get(), {1, 1, 7, 3}, nullptr, -45, 30, 5);
  EXPECT_EQ(Pixels(direct.Get()), Pixels(expected.Get()));
  // Without this the test would also pass if neither call changed anything.
  EXPECT_NE(Pixels(direct.Get()), Pixels(Pattern(8, 4).Get()));
}

// The loading policy is asked once per row of the cut rectangle; "stop"
// ends the shift after the row it was asked at.
TEST(AdjustBitmapHSL, RowHook) {
  const core::TRef<raster::TDirectBitmap> bitmap = Pattern(8, 6);
  const std::vector<uint32_t> before = Pixels(bitmap.Get());
  // Under mode 3 the first question is answered with "stop", so row 2 is shifted and rows 3 to 5
  // are not. Mode 0 is set again before anything else runs.
  core::SetLoadCallbackMode(3);
  AdjustBitmapHSL(bitmap.Get(), {0, 2, 8, 6}, nullptr, 0, 0, 40);
  core::SetLoadCallbackMode(0);
  const std::vector<uint32_t> after = Pixels(bitmap.Get());
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const size_t i = size_t(y * 8 + x);
      if (y == 2)
        EXPECT_NE(after[i], before[i]) << x;
      else
        EXPECT_EQ(after[i], before[i]) << x << "," << y;
    }
}

// The scene model installs the shift as the text layer's colour-shift hook.
TEST(AdjustBitmapHSL, InstalledForButtonPictures) {
  // The hook has to be in place before the text layer's call below can reach the shift.
  EnsureSceneUnits();
  const core::TRef<raster::TDirectBitmap> bitmap = Pattern(10, 5);
  const core::TRef<raster::TDirectBitmap> expected = Pattern(10, 5);
  text::AdjustHueSaturationLightness(bitmap.Get(), {-5, 1, 50, 4}, 30, 0, -10);
  AdjustBitmapHSL(expected.Get(), {0, 1, 10, 4}, nullptr, 30, 0, -10);
  EXPECT_EQ(Pixels(bitmap.Get()), Pixels(expected.Get()));
}

}  // namespace
}  // namespace scene
