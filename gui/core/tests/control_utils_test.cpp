/*
 * Checks the helpers for text order, character classes, clipped drawing and the checker image.
 * Reordering and gradients are also compared with independent libraries, ICU and pixman, while the
 * other results are compared with values worked out by hand. The drawing tests paint into small
 * bitmaps and read single pixels back, after setting up the raster units that supply the pixel
 * formats. The checker test builds two controls in one frame tree, because the image belongs to a
 * control and not to the device.
 */
#include "gui/core/control_utils.h"

#include <gtest/gtest.h>
#include <pixman.h>
#include <unicode/ubidi.h>

#include <cstdlib>
#include <random>
#include <tuple>
#include <vector>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"

namespace gui {
namespace {

TEST(ControlUtils, ReorderByLevelsSmallCases) {
  // Runs are reversed from the highest level down. For 0 2 2 1 0, level 2 turns positions 1 2 into
  // 2 1, then level 1 and above turns 2 1 3 into 3 1 2, giving 0 3 1 2 4. A range that leaves the
  // array gives an empty order; it is not cut to fit.
  struct TCase {
    std::vector<uint8_t> Levels;
    int32_t Start, Count;
    std::vector<int32_t> Order;
  } cases[] = {
      {{0, 1, 1, 0}, 0, 4, {0, 2, 1, 3}},
      {{1, 1, 1}, 0, 3, {2, 1, 0}},
      {{0, 2, 2, 1, 0}, 0, 5, {0, 3, 1, 2, 4}},
      {{9, 0, 1, 1, 9}, 1, 3, {1, 3, 2}},  // positions into the whole array
      {{0, 1}, 1, 5, {}},                   // past the end
      {{0, 1}, -1, 1, {}},
      {{}, 0, 0, {}},
  };
  for (const TCase& c : cases) {
    // The old entry shows that the order is replaced, and emptied for a bad range, not appended
    // to.
    std::vector<int32_t> order{42};
    ReorderByLevels(c.Levels, c.Start, c.Count, order);
    EXPECT_EQ(order, c.Order);
  }
}

// The same order as ICU's ubidi_reorderVisual on 10,000 random level arrays.
TEST(ControlUtils, ReorderByLevelsEqualsIcu) {
  // A fixed seed makes a failing round repeatable by its number.
  std::mt19937 random(69);
  std::vector<uint8_t> levels;
  std::vector<int32_t> order, icu;
  for (int32_t round = 0; round < 10000; ++round) {
    const int32_t length = 1 + int32_t(random() % 40);
    // Every third round may go up to level 125, the deepest the bidirectional algorithm allows;
    // the others stay at 5 or below, where longer runs of nested levels are likelier.
    const int32_t top = 1 + int32_t(random() % (round % 3 == 0 ? 125 : 5));
    levels.resize(size_t(length));
    for (uint8_t& l : levels) l = uint8_t(random() % uint32_t(top + 1));
    // -1 is no valid position, so an entry ICU did not write cannot match.
    icu.assign(size_t(length), -1);
    ubidi_reorderVisual(levels.data(), length, icu.data());
    ReorderByLevels(levels, 0, length, order);
    ASSERT_EQ(order, icu) << "round " << round;
  }
}

TEST(ControlUtils, SplitTextRunsByDirectionClass) {
  const std::u16string text = u"ab \u05D0\u05D1\u05B0c1";
  std::vector<std::tuple<int32_t, int32_t, int32_t>> runs;
  // The callback gets start, length and class. The count of 100 is cut at the end of the text, and
  // the return value is the number of units walked.
  const int32_t walked = SplitTextRuns(text, 0, 100, [&](int32_t S, int32_t L, int32_t I) {
    runs.emplace_back(S, L, I);
  });
  EXPECT_EQ(walked, int32_t(text.size()));
  // The point (a mark) joins the Hebrew run before it.
  const std::vector<std::tuple<int32_t, int32_t, int32_t>> expected = {
      {0, 2, 1}, {2, 1, 12}, {3, 3, 2}, {6, 1, 1}, {7, 1, 4}};
  EXPECT_EQ(runs, expected);
  runs.clear();
  // The digit at 7 lies outside the range, so only the letter at 6 is reported.
  EXPECT_EQ(SplitTextRuns(text, 6, 1, [&](int32_t S, int32_t L, int32_t I) { runs.emplace_back(S, L, I); }), 1);
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_EQ(SplitTextRuns(text, 50, 3, nullptr), 0);
  EXPECT_EQ(SplitTextRuns(text, 2, -4, nullptr), 0);
}

TEST(ControlUtils, SmallHelpers) {
  // The two upper bytes decide together: 0x01 in the second gives 3 after 0x02 or 0x05 but 0 after
  // 0x01.
  EXPECT_EQ(ClassifyCharProps(0x02010000u), 3);
  EXPECT_EQ(ClassifyCharProps(0x05010000u), 3);
  EXPECT_EQ(ClassifyCharProps(0x02020000u), 0);
  EXPECT_EQ(ClassifyCharProps(0x01020000u), 4);
  EXPECT_EQ(ClassifyCharProps(0x01010000u), 0);
  const raster::TFColor c = IntToFColor(0xAA112233u);
  EXPECT_EQ(c.R, 0x11);
  EXPECT_EQ(c.G, 0x22);
  EXPECT_EQ(c.B, 0x33);
  EXPECT_EQ(WideLength(nullptr), 0);
  EXPECT_EQ(WideLength(u"abc"), 3);
  const char16_t* s = u"xy";
  EXPECT_EQ(WideEnd(s), s + 2);
  EXPECT_EQ(WideEnd(nullptr), nullptr);
}

TEST(ControlUtils, FillsAndFramesAreClipped) {
  raster::EnsureRasterUnits();
  for (raster::TPixelFormat* format : {static_cast<raster::TPixelFormat*>(raster::pfA8R8G8B8),
                                       static_cast<raster::TPixelFormat*>(raster::pfR8G8B8)}) {
    auto b = raster::TDirectBitmap::TryCreate(10, 10, format);
    auto at = [&](int32_t x, int32_t y) {
      // The top byte is masked off so that both formats compare as the same 0xRRGGBB value.
      if (format->BytesPerPixel() == 4) return b->Lines32(y)[x] & 0xFFFFFFu;
      const raster::TFColor p = b->Lines24(y)[x];
      return uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
    };
    // Right and bottom edges are exclusive: the clip ending at 4 paints 3 but not 4.
    FillRectClipped(b.Get(), -5, -5, 20, 20, 0xFF010203, {2, 2, 4, 4});
    EXPECT_EQ(at(2, 2), 0x010203u);
    EXPECT_EQ(at(3, 3), 0x010203u);
    EXPECT_EQ(at(4, 4), 0u);
    EXPECT_EQ(at(1, 2), 0u);
    // The numbers are corners, not sizes: right 2 lies left of 5. Taken as a width and height they
    // would paint (6, 6), which must still be 0 below.
    FillRectClipped(b.Get(), 5, 5, 2, 8, 0xFFFFFFFF, {0, 0, 10, 10});  // empty: nothing
    FillRectClipped(nullptr, 0, 0, 1, 1, 0, {0, 0, 1, 1});
    // The rectangle covers pixels 5 to 8. The first colour takes the top row and left column
    // including their far ends, (8, 5) and (5, 8); the second takes the rest of the right and
    // bottom edges.
    DrawFrameRect3D(b.Get(), {5, 5, 9, 9}, 0xFF00FF00, 0xFF0000FF);
    EXPECT_EQ(at(5, 5), 0x00FF00u);
    EXPECT_EQ(at(5, 8), 0x00FF00u);
    EXPECT_EQ(at(8, 5), 0x00FF00u);
    EXPECT_EQ(at(8, 6), 0x0000FFu);
    EXPECT_EQ(at(6, 8), 0x0000FFu);
    EXPECT_EQ(at(6, 6), 0u);
    DrawFrameRect3D(b.Get(), {8, 8, 30, 30}, 0xFFFFFFFF, 0xFFFFFFFF);  // off the edge: no crash
  }
}

// Each channel within 1 of pixman's linear gradient from R's first row to
// its last (pixel centres), in 32 and 24 bits, also when clipped.
TEST(ControlUtils, FillVerticalGradientMatchesPixman) {
  raster::EnsureRasterUnits();
  // The cases include a clip well inside R and an R starting above the bitmap: the colours must
  // still run over the whole of R, not over its visible part.
  struct TCase {
    core::TRect R, Clip;
    uint32_t Top, Bottom;
  } cases[] = {
      {{0, 0, 16, 256}, {0, 0, 64, 300}, 0xFF000000, 0xFFFFFFFF},
      {{3, 10, 40, 47}, {0, 0, 64, 300}, 0xFF10E020, 0xFFF01080},
      {{0, 5, 64, 7}, {0, 0, 64, 300}, 0xFF336699, 0xFF000000},
      {{0, 0, 64, 300}, {10, 100, 30, 120}, 0xFFFF0000, 0xFF0000FF},
      {{0, 2, 8, 4}, {0, 0, 64, 300}, 0xFFFFFFFF, 0xFF000000},
      {{0, -50, 64, 250}, {0, 0, 64, 300}, 0xFF00FF00, 0xFFFF00FF},
  };
  for (const TCase& c : cases) {
    auto ours = raster::TDirectBitmap::TryCreate(64, 300, raster::pfA8R8G8B8);
    auto ours24 = raster::TDirectBitmap::TryCreate(64, 300, raster::pfR8G8B8);
    FillVerticalGradient(ours.Get(), c.R, c.Clip, c.Top, c.Bottom);
    FillVerticalGradient(ours24.Get(), c.R, c.Clip, c.Top, c.Bottom);
    std::vector<uint32_t> theirs(64 * 300, 0);
    pixman_image_t* dest = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 300, theirs.data(), 64 * 4);
    auto colour = [](uint32_t C) {
      // pixman takes 16 bits per channel; 257 repeats the byte, so 0xFF becomes 0xFFFF and 0x10
      // becomes 0x1010.
      auto ch = [&](int s) { return uint16_t(((C >> s) & 0xFF) * 257); };
      return pixman_color_t{ch(16), ch(8), ch(0), ch(24)};
    };
    pixman_gradient_stop_t stops[2] = {{pixman_double_to_fixed(0), colour(c.Top)},
                                       {pixman_double_to_fixed(1), colour(c.Bottom)}};
    // The end points sit on the centres of the first and last rows: for rows 10 to 46 they are
    // 10.5 and 46.5, so these rows get the pure end colours.
    pixman_point_fixed_t p1{pixman_double_to_fixed(0), pixman_double_to_fixed(c.R.Top + 0.5)};
    pixman_point_fixed_t p2{pixman_double_to_fixed(0), pixman_double_to_fixed(c.R.Bottom - 0.5)};
    pixman_image_t* gradient = pixman_image_create_linear_gradient(&p1, &p2, stops, 2);
    // Without padding pixman gives transparent pixels beyond the end points, and the outer rows
    // lie right on them.
    pixman_image_set_repeat(gradient, PIXMAN_REPEAT_PAD);
    const int32_t l = std::max(c.R.Left, c.Clip.Left), t = std::max({c.R.Top, c.Clip.Top, 0});
    const int32_t r = std::min(c.R.Right, c.Clip.Right), b = std::min({c.R.Bottom, c.Clip.Bottom, 300});
    // Source and destination share the same offset, so the gradient is sampled in bitmap
    // coordinates even when clipped.
    pixman_image_composite32(PIXMAN_OP_SRC, gradient, nullptr, dest, l, t, 0, 0, l, t, r - l, b - t);
    pixman_image_unref(gradient);
    pixman_image_unref(dest);
    int32_t worst = 0, filled = 0;
    for (int32_t y = 0; y < 300; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const uint32_t a = ours->Lines32(y)[x], e = theirs[size_t(y) * 64 + size_t(x)];
        const raster::TFColor p = ours24->Lines24(y)[x];
        const uint32_t a24 = uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
        // Every case has opaque end colours, so even a black painted pixel is non-zero and the
        // count must equal the clipped area.
        filled += a != 0;
        for (int s = 0; s < 32; s += 8) {
          worst = std::max(worst, std::abs(int32_t((a >> s) & 0xFF) - int32_t((e >> s) & 0xFF)));
          if (s < 24) worst = std::max(worst, std::abs(int32_t((a24 >> s) & 0xFF) - int32_t((e >> s) & 0xFF)));
        }
      }
    EXPECT_LE(worst, 1) << c.R.Top << ".." << c.R.Bottom;
    EXPECT_EQ(filled, (r - l) * (b - t));
  }
  // One row is the top colour; an empty R fills nothing.
  auto one = raster::TDirectBitmap::TryCreate(4, 4, raster::pfA8R8G8B8);
  // First and last row coincide, leaving no distance to interpolate over.
  FillVerticalGradient(one.Get(), {0, 1, 4, 2}, {0, 0, 4, 4}, 0x80102030, 0xFFFFFFFF);
  EXPECT_EQ(one->Lines32(1)[3], 0x80102030u);
  EXPECT_EQ(one->Lines32(0)[0], 0u);
  FillVerticalGradient(one.Get(), {0, 3, 4, 3}, {0, 0, 4, 4}, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(one->Lines32(3)[0], 0u);
}

TEST(ControlUtils, CheckerBitmapIsMadeOncePerControl) {
  raster::EnsureRasterUnits();
  EXPECT_EQ(CheckerBitmap(nullptr), nullptr);
  core::TRef<fixture::TRecordingDevice> device = core::New<fixture::TRecordingDevice>();
  TFrameControl* root = core::Create<TFrameControl>(device->CreateRootFrame().Detach());
  TFrameControl* other = core::Create<TFrameControl>(root->CreateChildFrame());
  raster::TImage* checker = CheckerBitmap(root);
  ASSERT_TRUE(checker);
  EXPECT_EQ(CheckerBitmap(root), checker);
  EXPECT_NE(CheckerBitmap(other), checker);
  raster::TDirectBitmap* pixels = checker->GetDirectBitmap();
  ASSERT_EQ(pixels->Width(), 32);
  ASSERT_EQ(pixels->Height(), 32);
  // The store's ramp colour at 1.0.
  const uint32_t color = root->GetControlStyles()->Store->GradientColor(1.0f);
  EXPECT_EQ(CheckerColorOf(root), color);
  // If the store's colour equalled the fallback for a null control, the check above could not tell
  // which one was used.
  EXPECT_NE(color, kCheckerColor);
  EXPECT_EQ(CheckerColorOf(nullptr), kCheckerColor);
  // Pixels whose x + y is even hold the colour and the others are wholly zero: (0, 0) is coloured,
  // (1, 0) is transparent.
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(pixels->Lines32(y)[x], (x + y) % 2 ? 0u : color);
  THandlerScope scope;
  root->Free();
}

}  // namespace
}  // namespace gui
