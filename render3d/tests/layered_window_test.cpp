// Layered-window images: the opacity arithmetic and the recorded image.
#include "render3d/layered_window.h"

#include <gtest/gtest.h>

#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_bitmap.h"
#include "platform/window/layered_windows.h"

namespace render3d {
namespace {

class LayeredWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    platform::TWindowParams params;
    params.Rect = {100, 50, 104, 51};
    Window = platform::CreateWindowHandle(params);
    ASSERT_TRUE(Window);
    // Opaque white, alpha 200 white, alpha 0 and an opaque colour.
    Bitmap = raster::CreateWrappedBitmap(4, 1, raster::pfA8R8G8B8);
    uint32_t* row = Bitmap->ScanLines32(0);
    row[0] = 0xFFFFFFFF, row[1] = 0xC8FFFFFF, row[2] = 0x00FFFFFF, row[3] = 0xFF204080;
  }
  void TearDown() override { platform::DestroyWindowHandle(Window); }

  std::vector<uint32_t> Shown(int32_t Opacity) {
    EXPECT_TRUE(UpdateLayeredWindowImage(Window, Bitmap.Get(), Opacity, false));
    platform::TLayeredImage image;
    EXPECT_TRUE(platform::GetLayeredImage(Window, image));
    EXPECT_EQ(image.Position, (platform::TWindowPoint{100, 50}));
    EXPECT_EQ(image.Width, 4);
    return image.Pixels;
  }

  platform::TWindowHandle Window = 0;
  core::TRef<raster::TSysDirectWrapper> Bitmap;
};

TEST_F(LayeredWindow, FullOpacityKeepsTheImage) {
  const std::vector<uint32_t> p = Shown(256);
  EXPECT_EQ(p[0], 0xFFFFFFFFu);
  // Alpha 200: colours scaled by 200 / 256.
  const uint32_t c = 255 * 200 / 256;
  EXPECT_EQ(p[1], 0xC8000000u | c | c << 8 | c << 16);
  EXPECT_EQ(p[2], 0u);
  EXPECT_EQ(p[3], 0xFF204080u);
}

// As a layered window shows its image, it takes the image's size where it stands.
TEST_F(LayeredWindow, WindowTakesTheImagesSize) {
  ASSERT_TRUE(platform::SetWindowRect(Window, {100, 50, 140, 90}));
  Shown(256);
  platform::TWindowRect rect;
  ASSERT_TRUE(platform::GetWindowRect(Window, rect));
  EXPECT_EQ(rect.Left, 100);
  EXPECT_EQ(rect.Top, 50);
  EXPECT_EQ(rect.Right, 104);
  EXPECT_EQ(rect.Bottom, 51);
}

TEST_F(LayeredWindow, HalfOpacity) {
  const std::vector<uint32_t> p = Shown(128);
  EXPECT_EQ(p[0], 0x7F7E7E7Eu);  // alpha 127, colours 126
}

// Callers with an alpha of 0 .. 255 map 255 to 256: an opaque form stays opaque.
TEST_F(LayeredWindow, OpaqueAlphaStaysOpaque) {
  EXPECT_EQ(LayeredOpacityOfAlpha(255), 256);
  EXPECT_EQ(LayeredOpacityOfAlpha(128), 128);
  EXPECT_EQ(Shown(LayeredOpacityOfAlpha(255))[3], 0xFF204080u);
  EXPECT_NE(Shown(255)[3], 0xFF204080u);   // the raw 255 would dim it
  EXPECT_EQ(Shown(-5)[0], 0u);             // clamped to 0
  EXPECT_EQ(Shown(1000)[0], 0xFFFFFFFFu);  // clamped to 256
}

TEST_F(LayeredWindow, StyleIsReplaced) {
  ASSERT_TRUE(platform::SetWindowExStyle(Window, 0x8));
  ASSERT_TRUE(UpdateLayeredWindowImage(Window, Bitmap.Get(), 256, true));
  EXPECT_EQ(platform::GetWindowExStyle(Window), platform::WS_EX_LAYERED | platform::WS_EX_TRANSPARENT);
  ASSERT_TRUE(UpdateLayeredWindowImage(Window, Bitmap.Get(), 256, false));
  EXPECT_EQ(platform::GetWindowExStyle(Window), platform::WS_EX_LAYERED);
}

TEST_F(LayeredWindow, FailuresAnswerFalse) {
  EXPECT_FALSE(UpdateLayeredWindowImage(0xDEAD, Bitmap.Get(), 256, false));
  EXPECT_FALSE(UpdateLayeredWindowImage(Window, nullptr, 256, false));
  platform::TLayeredImage image;
  EXPECT_FALSE(platform::GetLayeredImage(Window, image));
  // A window that is not layered takes no image.
  image.Width = 1, image.Height = 1, image.Pixels = {1};
  EXPECT_FALSE(platform::UpdateLayeredWindow(Window, image));
}

// Opacities at and past the ends of 0 .. 256, and an empty image: no
// overflow in the arithmetic, no image for nothing.
TEST_F(LayeredWindow, ExtremeOpacitiesAndAnEmptyImage) {
  struct TCase {
    int32_t Opacity;
    uint32_t OpaqueWhite, Alpha200White;
  };
  const uint32_t c200 = 255 * 200 / 256;
  const TCase cases[] = {
      {INT32_MIN, 0u, 0u},
      {0, 0u, 0u},
      {1, 0u, 0u},  // alpha 255 * 1 div 256 = 0
      {255, 0xFEFDFDFDu, 0xC7000000u | 0x00C6C6C6u},
      {256, 0xFFFFFFFFu, 0xC8000000u | c200 | c200 << 8 | c200 << 16},
      {257, 0xFFFFFFFFu, 0xC8000000u | c200 | c200 << 8 | c200 << 16},
      {INT32_MAX, 0xFFFFFFFFu, 0xC8000000u | c200 | c200 << 8 | c200 << 16},
  };
  for (const TCase& c : cases) {
    const std::vector<uint32_t> p = Shown(c.Opacity);
    EXPECT_EQ(p[0], c.OpaqueWhite) << c.Opacity;
    EXPECT_EQ(p[1], c.Alpha200White) << c.Opacity;
  }
  core::TRef<raster::TSysDirectWrapper> empty = raster::CreateWrappedBitmap(0, 0, raster::pfA8R8G8B8);
  if (empty) {
    EXPECT_FALSE(UpdateLayeredWindowImage(Window, empty.Get(), 256, false));
  }
  platform::TLayeredImage image;
  ASSERT_TRUE(platform::GetLayeredImage(Window, image));
  EXPECT_EQ(image.Width, 4);  // the last image shown stays
}

}  // namespace
}  // namespace render3d
