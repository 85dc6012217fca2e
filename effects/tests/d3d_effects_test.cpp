// The transition effecter, its tiles and the box antialiaser on the GL device
// (Mesa's llvmpipe through EGL, off screen): copies within a target against a
// CPU copy, the border extension, mask triangles widened at the left and top
// edges, the grid and batch misuse checks.
#include "effects/d3d_effects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/box_drawing.h"
#include "scene/tests/scene_render_support.h"

namespace effects {
namespace {

using render3d::TRenderTargetTexture;

class TD3DEffectsTest : public scene::test_support::TRenderFixture {
 protected:
  void SetUp() override {
    TRenderFixture::SetUp();
    InstallD3DEffectHooks();
  }

  // The target's pixels (W x H from its top-left).
  std::vector<uint32_t> ReadTarget(TRenderTargetTexture* T, int32_t W, int32_t H) {
    auto bitmap = core::New<raster::TDirectBitmap>(W, H, raster::pfA8R8G8B8.Get());
    render3d::T3DSurface* s = T->GetTexture()->GetSurfaceLevel(0);
    EXPECT_TRUE(s->CopyToBitmap(bitmap.Get()));
    std::vector<uint32_t> out(size_t(W) * size_t(H));
    for (int32_t y = 0; y < H; ++y) std::memcpy(&out[size_t(y) * size_t(W)], bitmap->Lines32(y), size_t(W) * 4);
    return out;
  }

  // Random opaque pixels into the whole target, through an image texture.
  void FillRandom(TRenderTargetTexture* T, uint32_t Seed) {
    render3d::T3DRenderer* renderer = Screen->Renderer();
    const int32_t w = T->RequestedWidth, h = T->RequestedHeight;
    auto image =
        core::TRef<render3d::T3DTexture>::Adopt(renderer->CreateTexture(render3d::tkImage, w, h, 0));
    ASSERT_TRUE(image);
    render3d::T3DSurface* level = image->GetSurfaceLevel(0);
    raster::TBitmap* bitmap = level->LockRect({0, 0, w, h}, false);
    ASSERT_NE(bitmap, nullptr);
    std::mt19937 rng(Seed);
    auto* rows = static_cast<raster::TSysBitmap*>(bitmap);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) rows->ScanLines32(y)[x] = rng() | 0xFF000000u;
    ASSERT_TRUE(level->UnlockRect(bitmap));
    const render3d::TRect all{0, 0, w, h};
    ASSERT_TRUE(renderer->StretchRect(level, T->GetTexture()->GetSurfaceLevel(0), &all, &all, 1));
  }

  // The drawer's effecter after one frame sized it.
  TCustomD3DEffecter* Effecter() {
    Frame([](render3d::T3DDrawer*) {}, 0xFF000000u);
    return dynamic_cast<TCustomD3DEffecter*>(Drawer->Effecter);
  }
};

TEST_F(TD3DEffectsTest, CopyTargetRectEqualsACpuCopy) {
  MakeScreen(1024, 1024);
  TCustomD3DEffecter* e = Effecter();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Rect, (core::TRect{0, 0, 1024, 1024}));
  Screen->BeginScene();
  e->AcquireTargets(false);
  TRenderTargetTexture* t = e->Targets[0];
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->RequestedWidth, 1024);
  ASSERT_EQ(t->RequestedHeight, 1024);
  FillRandom(t, 5);
  std::vector<uint32_t> want = ReadTarget(t, 1024, 1024);
  // 600 x 300 in blocks of 256: several batches through the scratch target.
  const int32_t sx = 13, sy = 27, dx = 401, dy = 350, w = 600, h = 300;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      want[size_t(dy + y) * 1024 + size_t(dx + x)] = want[size_t(sy + y) * 1024 + size_t(sx + x)];
  ASSERT_TRUE(e->CopyTargetRect(t, sx, sy, w, h, dx, dy));
  const std::vector<uint32_t> got = ReadTarget(t, 1024, 1024);
  size_t differing = 0;
  for (size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i];
  EXPECT_EQ(differing, 0u);
  e->ReleaseTargets();
  Screen->EndScene(false);
}

TEST_F(TD3DEffectsTest, ExtendBorderRepeatsTheRightColumnAndBottomRow) {
  MakeScreen(256, 128);
  TCustomD3DEffecter* e = Effecter();
  ASSERT_NE(e, nullptr);
  Screen->BeginScene();
  e->AcquireTargets(false);
  TRenderTargetTexture* t = e->Targets[0];
  ASSERT_NE(t, nullptr);
  const int32_t tw = t->RequestedWidth, th = t->RequestedHeight;
  FillRandom(t, 9);
  std::vector<uint32_t> want = ReadTarget(t, tw, th);
  const core::TRect r{20, 10, 100, 50};
  for (int32_t y = r.Top; y < r.Bottom; ++y) want[size_t(y * tw + r.Right)] = want[size_t(y * tw + r.Right - 1)];
  for (int32_t x = r.Left; x <= r.Right; ++x)
    want[size_t(r.Bottom * tw + x)] = want[size_t((r.Bottom - 1) * tw + x)];
  e->ExtendBorder(t, r);
  EXPECT_EQ(ReadTarget(t, tw, th), want);
  // Content that fills the whole target has nowhere to grow.
  const std::vector<uint32_t> before = ReadTarget(t, tw, th);
  e->ExtendBorder(t, {0, 0, tw, th});
  EXPECT_EQ(ReadTarget(t, tw, th), before);
  e->ReleaseTargets();
  Screen->EndScene(false);
}

TEST_F(TD3DEffectsTest, MaskTriangleIsWidenedAtTheLeftAndTopEdges) {
  MakeScreen(64, 64);
  TCustomD3DEffecter* e = Effecter();
  ASSERT_NE(e, nullptr);
  core::TRef<raster::TImage> frame = Frame(
      [&](render3d::T3DDrawer* D) {
        e->AcquireTargets(false);
        TEffController* c = e->RenderSlideToTarget([&] {
          D->ClearRect(0xFF00FF00u, {0, 0, 64, 64});
          return true;
        }, false);
        ASSERT_EQ(c, e->Controller);
        ASSERT_EQ(ControllerForTexture(e->Targets[0]), c);
        TEffTile* tile = c->GetTile(0, 0);
        tile->Begin(true, false);
        // Moved out to (-2, -2), (20, -2), (-2, 20): the long side then runs
        // along x + y = 18.
        const TPointInfo tri[3] = {{0, 0, 255}, {20, 0, 255}, {0, 20, 255}};
        tile->AddTriangle(tri, 2);
        tile->End();
        e->ReleaseTargets();
      },
      0xFF0000FFu);
  ASSERT_NE(frame, nullptr);
  auto* got = dynamic_cast<raster::TSysBitmap*>(frame->GetBitmap());
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->ScanLines32(0)[0], 0xFF00FF00u);
  EXPECT_EQ(got->ScanLines32(8)[8], 0xFF00FF00u);
  EXPECT_EQ(got->ScanLines32(8)[10], 0xFF0000FFu);  // inside x + y < 20, outside x + y < 18
  EXPECT_EQ(got->ScanLines32(40)[40], 0xFF0000FFu);
}

TEST_F(TD3DEffectsTest, MisuseIsAnAssertion) {
  MakeScreen(64, 64);
  TCustomD3DEffecter* e = Effecter();
  ASSERT_NE(e, nullptr);
  EXPECT_THROW(e->Controller->GetTile(-1, 0), core::EAssertionFailed);
  EXPECT_THROW(e->Controller->GetTile(0, 1), core::EAssertionFailed);
  EXPECT_THROW(e->GetTarget(2), core::EAssertionFailed);
  TEffTile* tile = e->Controller->GetTile(0, 0);
  EXPECT_EQ(e->Controller->GetTile(0, 0), tile);
  EXPECT_EQ(tile->CellRect, (core::TRect{0, 0, 64, 64}));
  EXPECT_THROW(tile->End(), core::EAssertionFailed);
  tile->Begin(false, false);
  EXPECT_THROW(tile->Begin(false, false), core::EAssertionFailed);
  tile->End();
  TMultiTile* multi = e->Controller->GetMultiTile();
  ASSERT_NE(multi, nullptr);
  const TPointInfo p[3] = {};
  EXPECT_THROW(multi->AddTexturedTriangle(p, 2, p), core::EAssertionFailed);
  EXPECT_THROW(core::New<TCustomD3DEffecter>(nullptr, nullptr), core::EAssertionFailed);
}

// A white box with all four edges smoothed on black: through our antialiaser,
// opaque inside, black well outside, in between on the edge pixels' ring.
TEST_F(TD3DEffectsTest, BoxAntialiaserSmoothsTheEdges) {
  MakeScreen(32, 32);
  render3d::TBoxParams box;
  box.Colour1 = box.Colour2 = 0xFFFFFFFFu;
  box.EdgeLeft = box.EdgeTop = box.EdgeRight = box.EdgeBottom = 1;
  box.Width = box.Height = 16;
  core::TRef<raster::TImage> frame = Frame(
      [&](render3d::T3DDrawer* D) { render3d::DrawBox(*D, {8, 8, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, box); },
      0xFF000000u);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(dynamic_cast<TBoxAntialiaser*>(Drawer->BoxAntialiaser), nullptr);
  auto* got = dynamic_cast<raster::TSysBitmap*>(frame->GetBitmap());
  ASSERT_NE(got, nullptr);
  const auto green = [&](int32_t X, int32_t Y) { return int32_t(got->ScanLines32(Y)[X] >> 8 & 0xFF); };
  EXPECT_EQ(green(16, 16), 255);
  EXPECT_EQ(green(9, 16), 255);
  EXPECT_EQ(green(2, 2), 0);
  EXPECT_EQ(green(28, 16), 0);
  // The one-pixel ring outside each edge fades.
  for (const auto& [x, y] : {std::pair{7, 16}, std::pair{24, 16}, std::pair{16, 7}, std::pair{16, 24}}) {
    EXPECT_GT(green(x, y), 0) << x << ", " << y;
    EXPECT_LT(green(x, y), 255) << x << ", " << y;
  }
}

}  // namespace
}  // namespace effects
