// Boxes on the GL device (Mesa off screen), read back: a box of one opaque
// colour that covers the view is drawn as a clear of it, and must give the
// pixels the blended quad gives (every one in the colour, alpha included);
// boxes that leave any pixel out, are not opaque or vary are drawn as quads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/box_drawing.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

constexpr int32_t kBoxW = 160, kBoxH = 90;
constexpr uint32_t kBoxUnder = 0xFF102030u;

struct TBoxCase {
  const char* Name;
  core::TFloatPoint P, Q, R;  // the parallelogram P, Q, Q + R - P, R
  uint32_t Colour;
  // What every pixel must be: the colour, or (when the box leaves pixels
  // out or blends) the value computed here for the pixel's centre.
  bool Covers;
};

class TBoxGlTest : public testing_support::TEngineFixture {
 protected:
  void SetUp() override {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    testing_support::TEngineFixture::SetUp();
    Device = Engine->CreateOffscreenDevice(kBoxW, kBoxH);
    ASSERT_TRUE(Device);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
    Drawer = core::New<T3DDrawer>(Screen.Get());
  }
  void TearDown() override {
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
    testing_support::TEngineFixture::TearDown();
  }
  // The frame after a clear to kBoxUnder and the box.
  core::TRef<raster::TDirectBitmap> Draw(const TBoxCase& C) {
    Screen->BeginScene();
    EXPECT_TRUE(Screen->IsDeviceReady());
    Screen->Clear(kBoxUnder, true);
    DrawParallelogram(*Drawer, C.P, C.Q, C.R, C.Colour);
    EXPECT_TRUE(Screen->EndScene(false));
    auto bitmap = core::New<raster::TDirectBitmap>(kBoxW, kBoxH, raster::pfA8R8G8B8.Get());
    T3DSurface* back = nullptr;
    EXPECT_TRUE(Screen->Renderer() && Screen->Renderer()->GetBackBuffer(back));
    if (back) {
      EXPECT_TRUE(back->CopyToBitmap(bitmap.Get()));
    }
    return bitmap;
  }
  core::TRef<TRendererDevice> Device;
  core::TRef<T3DScreen> Screen;
  core::TRef<T3DDrawer> Drawer;
};

// The covering cases are the slide background's quad (the frame widened by
// two pixels), larger ones and a turned one; the others reach the frame's
// edge only, miss a corner, or are not one opaque colour.
TEST_F(TBoxGlTest, AFillOfTheWholeViewGivesTheQuadsPixels) {
  const TBoxCase cases[] = {
      {"frame widened by 2", {-2, -2}, {kBoxW + 2, -2}, {-2, kBoxH + 2}, 0xFF8040C0u, true},
      {"far larger", {-5000, -3000}, {5000, -3000}, {-5000, 3000}, 0xFF00FF7Fu, true},
      {"beyond any rasteriser", {-1e30f, -1e30f}, {1e30f, -1e30f}, {-1e30f, 1e30f}, 0xFF00FF7Fu, true},
      {"turned, larger", {-60, 20}, {150, -80}, {20, 200}, 0xFFFFFFFFu, true},
      {"black", {-2, -2}, {kBoxW + 2, -2}, {-2, kBoxH + 2}, 0xFF000000u, true},
      {"frame's edge only", {0, 0}, {kBoxW, 0}, {0, kBoxH}, 0xFF8040C0u, true},
      {"the bottom rows left out", {-2, -2}, {kBoxW + 2, -2}, {-2, kBoxH - 20}, 0xFF8040C0u, false},
      {"half transparent", {-2, -2}, {kBoxW + 2, -2}, {-2, kBoxH + 2}, 0x808040C0u, false},
  };
  for (const TBoxCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto frame = Draw(c);
    int64_t wrong = 0;
    for (int32_t y = 0; y < kBoxH; ++y)
      for (int32_t x = 0; x < kBoxW; ++x) {
        const uint32_t got = frame->Lines32(y)[x];
        if (c.Covers) {
          wrong += got != c.Colour;
          continue;
        }
        if (c.Colour >> 24 != 255) {
          // Blended over kBoxUnder: each channel within one of the mix.
          const uint32_t a = c.Colour >> 24;
          for (int shift : {0, 8, 16}) {
            const int want = int(((c.Colour >> shift & 0xFF) * a + (kBoxUnder >> shift & 0xFF) * (255 - a)) / 255);
            wrong += std::abs(int(got >> shift & 0xFF) - want) > 1;
          }
          continue;
        }
        // The pixel centres (x, y) below the box's lower edge keep kBoxUnder.
        const bool inside = y < kBoxH - 20 - 1;
        const bool outside = y > kBoxH - 20;
        if (inside) wrong += got != c.Colour;
        if (outside) wrong += got != kBoxUnder;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Under views other than the whole frame (a viewport inside the target, one
// reaching past its edge, a view rectangle at half scale) and for boxes at
// the edge of what is certain (huge, not a number, alpha 254), the box gives
// every pixel the blended quad of the same corners gives.
TEST_F(TBoxGlTest, UnderAnyViewTheBoxGivesTheQuadsPixels) {
  // Larger, and the quad itself loses a triangle on this rasteriser (the
  // clear does not: see the first table).
  constexpr float kHuge = 1e6f;
  const float nan = std::nanf("");
  const struct {
    const char* Name;
    TRect Viewport;
    core::TFloatRect ViewRect;
    float SizeX, SizeY;
    core::TFloatPoint P, Q, R;
    uint32_t Colour;
  } cases[] = {
      {"viewport inside the target, covered", {40, 20, 120, 70}, {0, 0, 80, 50}, 80, 50, {-2, -2}, {82, -2}, {-2, 52},
       0xFF8040C0u},
      {"viewport inside the target, half covered", {40, 20, 120, 70}, {0, 0, 80, 50}, 80, 50, {-2, -2}, {40, -2},
       {-2, 52}, 0xFF8040C0u},
      {"viewport past the left and top", {-40, -30, 80, 60}, {0, 0, 120, 90}, 120, 90, {-2, -2}, {122, -2},
       {-2, 92}, 0xFF00FF7Fu},
      {"viewport past the left and top, its visible part only", {-40, -30, 80, 60}, {0, 0, 120, 90}, 120, 90,
       {38, 28}, {122, 28}, {38, 92}, 0xFF00FF7Fu},
      {"viewport past the left and top, the hidden part only", {-40, -30, 80, 60}, {0, 0, 120, 90}, 120, 90,
       {-2, -2}, {42, -2}, {-2, 32}, 0xFF00FF7Fu},
      {"viewport past the right and bottom", {100, 50, 260, 140}, {0, 0, 160, 90}, 160, 90, {-2, -2}, {162, -2},
       {-2, 92}, 0xFFFFFFFFu},
      {"half-scale view rectangle", {0, 0, kBoxW, kBoxH}, {40, 20, 120, 65}, kBoxW, kBoxH, {-2, -2},
       {kBoxW + 2, -2}, {-2, kBoxH + 2}, 0xFF8040C0u},
      {"huge", {0, 0, kBoxW, kBoxH}, {0, 0, kBoxW, kBoxH}, kBoxW, kBoxH, {-kHuge, -kHuge}, {kHuge, -kHuge},
       {-kHuge, kHuge}, 0xFF8040C0u},
      {"not a number", {0, 0, kBoxW, kBoxH}, {0, 0, kBoxW, kBoxH}, kBoxW, kBoxH, {nan, -2}, {kBoxW + 2, -2},
       {-2, kBoxH + 2}, 0xFF8040C0u},
      {"alpha 254", {0, 0, kBoxW, kBoxH}, {0, 0, kBoxW, kBoxH}, kBoxW, kBoxH, {-2, -2}, {kBoxW + 2, -2},
       {-2, kBoxH + 2}, 0xFE8040C0u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TViewState view;
    view.Viewport = c.Viewport;
    view.ViewRect = c.ViewRect;
    view.SizeX = c.SizeX;
    view.SizeY = c.SizeY;
    view.Offset = {float(c.Viewport.Left), float(c.Viewport.Top)};
    core::TRef<raster::TDirectBitmap> frames[2];
    for (int quad = 0; quad < 2; ++quad) {
      Screen->BeginScene();
      ASSERT_TRUE(Screen->IsDeviceReady());
      Screen->Clear(kBoxUnder, true);
      Screen->SetViewState(view);
      if (quad) {
        const core::T3DPoint p{c.P.X, c.P.Y, 0}, q{c.Q.X, c.Q.Y, 0}, r{c.R.X, c.R.Y, 0};
        const core::T3DPoint s{c.Q.X + c.R.X - c.P.X, c.Q.Y + c.R.Y - c.P.Y, 0};
        Screen->DrawColoredQuad(p, q, r, s, c.Colour, c.Colour, c.Colour, c.Colour);
      } else {
        DrawParallelogram(*Drawer, c.P, c.Q, c.R, c.Colour);
      }
      EXPECT_TRUE(Screen->EndScene(false));
      frames[quad] = core::New<raster::TDirectBitmap>(kBoxW, kBoxH, raster::pfA8R8G8B8.Get());
      T3DSurface* back = nullptr;
      ASSERT_TRUE(Screen->Renderer() && Screen->Renderer()->GetBackBuffer(back));
      ASSERT_TRUE(back->CopyToBitmap(frames[quad].Get()));
    }
    int64_t wrong = 0;
    for (int32_t y = 0; y < kBoxH; ++y)
      for (int32_t x = 0; x < kBoxW; ++x) wrong += frames[0]->Lines32(y)[x] != frames[1]->Lines32(y)[x];
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace render3d
