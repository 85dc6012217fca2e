// Pictures drawn through tiles on the GL device and read back: leaving out the
// tiles outside the view changes no pixel, wherever the copies of a picture
// lie round the frame (abutting it, shifted by fractions, scaled, turned,
// tilted in depth, with soft edges).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/draw_screen.h"
#include "render3d/dx_engine.h"
#include "render3d/tests/render3d_test_support.h"
#include "render3d/tiled_texture.h"

namespace render3d {
namespace {

constexpr int32_t kW = 600, kH = 400;

core::TRef<raster::TDirectBitmap> Pattern(uint32_t Seed) {
  auto b = core::New<raster::TDirectBitmap>(kW, kH, raster::pfA8R8G8B8.Get());
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      Seed = Seed * 1103515245u + 12345u;
      b->Lines32(y)[x] = 0xFF000000u | (Seed >> 8 & 0xFFFFFFu);
    }
  return b;
}

// Where the 3 x 3 copies go: copy (j, k) at Origin + j * Width * U + k *
// Height * V, U and V the picture's axes (a pixel of the picture each).
struct TGridCase {
  const char* Name;
  core::T3DPoint Origin, U, V;
  bool Antialiased;
};

class TTiledGlTest : public testing_support::TEngineFixture {
 protected:
  void SetUp() override {
    testing_support::TEngineFixture::SetUp();
    Device = Engine->CreateOffscreenDevice(kW, kH);
    ASSERT_TRUE(Device);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
    Manager = core::New<TTextureManager6>(Screen.Get());
  }
  void TearDown() override {
    SetTileCulling(true);
    Manager = nullptr;
    Screen = nullptr;
    Device = nullptr;
    testing_support::TEngineFixture::TearDown();
  }
  // The frame of the grid, drawn with culling on or off.
  core::TRef<raster::TDirectBitmap> DrawGrid(TMultiTexture6* Picture, const TGridCase& C, bool Cull) {
    SetTileCulling(Cull);
    Screen->BeginScene();
    EXPECT_TRUE(Screen->IsDeviceReady());
    Screen->Clear(0xFF102030u, true);
    Picture->AntialiasedEdges = C.Antialiased;
    for (int k = -1; k <= 1; ++k)
      for (int j = -1; j <= 1; ++j) {
        core::T3DBasis basis;
        basis.Origin = {C.Origin.X + j * kW * C.U.X + k * kH * C.V.X, C.Origin.Y + j * kW * C.U.Y + k * kH * C.V.Y,
                        C.Origin.Z + j * kW * C.U.Z + k * kH * C.V.Z};
        basis.U = C.U;
        basis.V = C.V;
        basis.W = core::CrossProduct3D(C.U, C.V);
        DrawTiledTexture(Picture, basis, {0, 0}, {kW / 2.0f, kH / 2.0f, -float(kH)}, {0, 0, kW, kH});
      }
    EXPECT_TRUE(Screen->EndScene(false));
    auto bitmap = core::New<raster::TDirectBitmap>(kW, kH, raster::pfA8R8G8B8.Get());
    T3DSurface* back = nullptr;
    EXPECT_TRUE(Screen->Renderer() && Screen->Renderer()->GetBackBuffer(back));
    if (back) {
      EXPECT_TRUE(back->CopyToBitmap(bitmap.Get()));
    }
    return bitmap;
  }
  core::TRef<TRendererDevice> Device;
  core::TRef<T3DScreen> Screen;
  core::TRef<TTextureManager6> Manager;
};

TEST_F(TTiledGlTest, CullingChangesNoPixel) {
  auto source = Pattern(7);
  auto picture = core::New<TMultiTexture6>(Manager.Get());
  picture->SetSource(source.Get(), false, {0, 0, kW, kH}, 1, 1, false, false);
  const float c = std::cos(0.3f), s = std::sin(0.3f);
  const TGridCase cases[] = {
      {"abutting", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
      {"abutting, soft edges", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},
      {"a pixel in", {-1, 1, 0}, {1, 0, 0}, {0, 1, 0}, false},
      {"half pixels", {0.5f, -0.5f, 0}, {1, 0, 0}, {0, 1, 0}, false},
      {"fractions", {37.25f, -12.625f, 0}, {1, 0, 0}, {0, 1, 0}, true},
      {"smaller", {150, 100, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, false},
      {"larger", {-100, -50, 0}, {1.3f, 0, 0}, {0, 1.3f, 0}, false},
      {"turned", {300 - 300 * c + 200 * s, 200 - 300 * s - 200 * c, 0}, {c, s, 0}, {-s, c, 0}, true},
      {"tilted", {0, 0, 0}, {1, 0, 0.4f}, {0, 1, 0}, false},
  };
  for (const TGridCase& g : cases) {
    SCOPED_TRACE(g.Name);
    auto culled = DrawGrid(picture.Get(), g, true);
    auto whole = DrawGrid(picture.Get(), g, false);
    int64_t differing = 0, background = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        differing += culled->Lines32(y)[x] != whole->Lines32(y)[x];
        background += whole->Lines32(y)[x] == 0xFF102030u;
      }
    EXPECT_EQ(differing, 0);
    // The grid covers the frame in the cases that tile it edge to edge.
    if (std::string(g.Name).rfind("abutting", 0) == 0) {
      EXPECT_EQ(background, 0);
      EXPECT_EQ(culled->Lines32(0)[0], source->Lines32(0)[0]);
      EXPECT_EQ(culled->Lines32(kH - 1)[kW - 1], source->Lines32(kH - 1)[kW - 1]);
    }
  }
}

}  // namespace
}  // namespace render3d
