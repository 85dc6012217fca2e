// The drawing screen on the GL device, read back and compared with values
// computed here: coverage of a quad, the colour blend of its two triangles,
// textures 1:1 and scaled, soft-edged meshes, and a frame after device loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/device_texture.h"
#include "render3d/draw_screen.h"
#include "render3d/dx_engine.h"
#include "render3d/screen_events.h"
#include "render3d/tests/render3d_test_support.h"
#include "render3d/vertex_buffer.h"

namespace render3d {
namespace {

using core::T3DPoint;

// A texture whose content is a copy of a bitmap; counts its fills.
class TBitmapTexture : public TCustomTexture {
 public:
  TBitmapTexture(T3DScreen* Screen, raster::TDirectBitmap* Source) : TCustomTexture(Screen), Source_(Source) {
    SetSize(Source->Width(), Source->Height());
  }
  void FillTexture(raster::TBitmap* Bitmap) override {
    ++Fills;
    auto* rows = dynamic_cast<raster::TSysBitmap*>(Bitmap);
    ASSERT_NE(rows, nullptr);
    for (int32_t y = 0; y < Source_->Height(); ++y)
      std::memcpy(rows->ScanLines32(y), Source_->Lines32(y), size_t(Source_->Width()) * 4);
  }
  int Fills = 0;

 private:
  raster::TDirectBitmap* Source_;  // borrowed
};

core::TRef<raster::TDirectBitmap> ScreenPattern(int32_t W, int32_t H, uint32_t Seed) {
  auto b = core::New<raster::TDirectBitmap>(W, H, raster::pfA8R8G8B8.Get());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      Seed = Seed * 1103515245u + 12345u;
      b->Lines32(y)[x] = 0xFF000000u | (Seed >> 8 & 0xFFFFFFu);
    }
  return b;
}

int Channel(uint32_t P, int C) { return int(P >> (8 * C) & 255u); }

class TScreenGlTest : public testing_support::TEngineFixture {
 protected:
  void Open(int32_t W, int32_t H) {
    Device = Engine->CreateOffscreenDevice(W, H);
    ASSERT_TRUE(Device);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
    Width = W;
    Height = H;
  }
  void TearDown() override {
    Screen = nullptr;
    Device = nullptr;
    testing_support::TEngineFixture::TearDown();
  }
  // Begins a frame cleared to Colour; false when the device is not ready.
  bool Frame(uint32_t Colour) {
    Screen->BeginScene();
    if (!Screen->IsDeviceReady()) {
      Screen->EndScene(false);
      return false;
    }
    Screen->Clear(Colour, false);
    return true;
  }
  core::TRef<raster::TDirectBitmap> EndAndRead() {
    EXPECT_TRUE(Screen->EndScene(false));
    auto bitmap = core::New<raster::TDirectBitmap>(Width, Height, raster::pfA8R8G8B8.Get());
    T3DSurface* back = nullptr;
    EXPECT_TRUE(Screen->Renderer() && Screen->Renderer()->GetBackBuffer(back));
    if (back) {
      EXPECT_TRUE(back->CopyToBitmap(bitmap.Get()));
    }
    return bitmap;
  }
  core::TRef<TRendererDevice> Device;
  core::TRef<T3DScreen> Screen;
  int32_t Width = 0, Height = 0;
};

TEST_F(TScreenGlTest, QuadCoversExactlyItsPixels) {
  Open(40, 30);
  ASSERT_TRUE(Frame(0xFF000000u));
  Screen->DrawColoredQuad({10, 10, 0}, {20, 10, 0}, {10, 20, 0}, {20, 20, 0}, 0xFFFF0000u, 0xFFFF0000u,
                          0xFFFF0000u, 0xFFFF0000u);
  auto b = EndAndRead();
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
      ASSERT_EQ(b->Lines32(y)[x], inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
    }
}

// A view rectangle inside the viewport at half scale: the drawing of view size
// (64 x 48) lands on the rectangle (16, 8)-(48, 32) and nowhere else.
TEST_F(TScreenGlTest, ViewRectangleIsWhereTheDrawingLands) {
  Open(64, 48);
  ASSERT_TRUE(Frame(0xFF000000u));
  TViewState v;
  Screen->GetViewState(v);
  v.ViewRect = {16, 8, 48, 32};
  Screen->SetViewState(v);
  const uint32_t red = 0xFFFF0000u;
  Screen->DrawColoredQuad({0, 0, 0}, {64, 0, 0}, {0, 48, 0}, {64, 48, 0}, red, red, red, red);
  auto b = EndAndRead();
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const bool inside = x >= 16 && x < 48 && y >= 8 && y < 32;
      ASSERT_EQ(b->Lines32(y)[x], inside ? red : 0xFF000000u) << x << "," << y;
    }
}

// A view whose viewport reaches past the target's left and top edges (a
// preview scrolled half out of its form): what lies inside is drawn in place,
// not squeezed into the previous viewport. The drawing (64 x 48, red on the
// left and top, blue at the bottom right) has its viewport at (-32, -24): the
// target shows the blue quarter from its corner and nothing beyond.
TEST_F(TScreenGlTest, AViewportPartlyOutsideTheTargetDrawsItsInsideInPlace) {
  Open(64, 48);
  ASSERT_TRUE(Frame(0xFF000000u));
  TViewState v;
  v.Viewport = {-32, -24, 32, 24};
  v.ViewRect = {0, 0, 64, 48};
  v.SizeX = 64;
  v.SizeY = 48;
  v.Offset = {-32, -24};
  Screen->SetViewState(v);
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
  Screen->DrawColoredQuad({0, 0, 0}, {64, 0, 0}, {0, 48, 0}, {64, 48, 0}, red, red, red, red);
  Screen->DrawColoredQuad({32, 24, 0}, {64, 24, 0}, {32, 48, 0}, {64, 48, 0}, blue, blue, blue, blue);
  auto b = EndAndRead();
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const bool inside = x < 32 && y < 24;
      ASSERT_EQ(b->Lines32(y)[x], inside ? blue : 0xFF000000u) << x << "," << y;
    }
}

// A view far larger than the target (a preview zoomed far in) reaching past
// its right and bottom: the renderer's viewport has a largest size, and a
// view beyond it must not be squeezed into it. One view unit per pixel: the
// blue square at (32, 24) stays at that pixel, at either view size.
TEST_F(TScreenGlTest, AViewportFarPastTheTargetsRightAndBottomKeepsItsScale) {
  for (const int32_t Side : {100, 40000, 1000000}) {
    Open(64, 48);
    ASSERT_TRUE(Frame(0xFF000000u));
    TViewState v;
    v.Viewport = {0, 0, Side, Side};
    v.ViewRect = {0, 0, float(Side), float(Side)};
    v.SizeX = float(Side);
    v.SizeY = float(Side);
    Screen->SetViewState(v);
    const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    Screen->DrawColoredQuad({0, 0, 0}, {64, 0, 0}, {0, 48, 0}, {64, 48, 0}, red, red, red, red);
    Screen->DrawColoredQuad({32, 24, 0}, {40, 24, 0}, {32, 32, 0}, {40, 32, 0}, blue, blue, blue, blue);
    auto b = EndAndRead();
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) {
        const bool inside = x >= 32 && x < 40 && y >= 24 && y < 32;
        ASSERT_EQ(b->Lines32(y)[x], inside ? blue : red) << x << "," << y << " at side " << Side;
      }
  }
}

// A view wholly outside the target (past each edge in turn) draws nothing:
// not into the viewport of the view set before it.
TEST_F(TScreenGlTest, AViewportWhollyOutsideTheTargetDrawsNothing) {
  const TRect Outside[] = {{-64, 0, 0, 48}, {64, 0, 128, 48}, {0, -48, 64, 0}, {0, 48, 64, 96}};
  for (const TRect& Where : Outside) {
    Open(64, 48);
    ASSERT_TRUE(Frame(0xFF000000u));
    TViewState v;
    v.Viewport = {0, 0, 64, 48};
    v.ViewRect = {0, 0, 64, 48};
    v.SizeX = 64;
    v.SizeY = 48;
    Screen->SetViewState(v);
    v.Viewport = Where;
    v.Offset = {float(Where.Left), float(Where.Top)};
    Screen->SetViewState(v);
    const uint32_t blue = 0xFF0000FFu;
    Screen->DrawColoredQuad({0, 0, 0}, {64, 0, 0}, {0, 48, 0}, {64, 48, 0}, blue, blue, blue, blue);
    auto b = EndAndRead();
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x)
        ASSERT_EQ(b->Lines32(y)[x], 0xFF000000u) << x << "," << y << " viewport at " << Where.Left << ","
                                                 << Where.Top;
  }
}

TEST_F(TScreenGlTest, ColoredQuadBlendsItsTwoTriangles) {
  Open(64, 48);
  ASSERT_TRUE(Frame(0xFF000000u));
  const float L = 4, T = 4, R = 60, B = 44;
  const uint32_t c[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  Screen->DrawColoredQuad({L, T, 0}, {R, T, 0}, {L, B, 0}, {R, B, 0}, c[0], c[1], c[2], c[3]);
  auto b = EndAndRead();
  int worst = 0;
  for (int32_t y = int32_t(T); y < int32_t(B); ++y)
    for (int32_t x = int32_t(L); x < int32_t(R); ++x) {
      const double u = (x + 0.5 - L) / (R - L), v = (y + 0.5 - T) / (B - T);
      for (int ch = 0; ch < 3; ++ch) {
        const double c1 = Channel(c[0], ch), c2 = Channel(c[1], ch), c3 = Channel(c[2], ch),
                     c4 = Channel(c[3], ch);
        // (p1, p2, p3) above the diagonal p2-p3, (p2, p4, p3) below it.
        const double e =
            u + v <= 1 ? c1 + u * (c2 - c1) + v * (c3 - c1) : c4 + (1 - u) * (c3 - c4) + (1 - v) * (c2 - c4);
        worst = std::max(worst, int(std::fabs(Channel(b->Lines32(y)[x], ch) - e) + 0.5));
      }
    }
  EXPECT_LE(worst, 1);
}

TEST_F(TScreenGlTest, TextureOneToOneEqualsItsSource) {
  Open(100, 64);
  auto square = ScreenPattern(64, 64, 7);
  auto odd = ScreenPattern(36, 20, 11);  // 64 x 32 texture: the content sits in its bottom rows
  auto* t1 = core::Create<TBitmapTexture>(Screen.Get(), square.Get());
  auto* t2 = core::Create<TBitmapTexture>(Screen.Get(), odd.Get());
  ASSERT_TRUE(Frame(0xFF000000u));
  Screen->DrawTexture(t1, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 64, 64});
  Screen->DrawTexture(t2, {64, 0, 0}, {0, 12}, {1, 0, 0}, {0, 1, 0}, {0, 12, 36, 32});
  auto b = EndAndRead();
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(b->Lines32(y)[x], square->Lines32(y)[x]) << x << "," << y;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 36; ++x) ASSERT_EQ(b->Lines32(y)[64 + x], odd->Lines32(y)[x]) << x << "," << y;
  EXPECT_EQ(t1->Fills, 1);
  t1->Free();
  t2->Free();
}

// A texture drawn 1:1 in the mode that selects the texture colour, then a
// coloured quad: the quad shows its vertex colour, not the white of the
// absent texture the texture draw's stage operation would read.
TEST_F(TScreenGlTest, ColoredQuadAfterASelectingTextureDrawKeepsItsColour) {
  Open(64, 32);
  auto source = ScreenPattern(32, 32, 5);
  auto* t = core::Create<TBitmapTexture>(Screen.Get(), source.Get());
  ASSERT_TRUE(Frame(0xFF000000u));
  TVertexBuffer* vb = Screen->VertexBuffer();
  TCustomTexture* stage[1] = {t};
  vb->SetTextures(stage, 1);
  const core::TFloatPoint ta[1] = {{0, 0}}, tb[1] = {{32, 0}}, tc[1] = {{0, 32}}, td[1] = {{32, 32}};
  vb->AddTriangle({0, 0, 0}, {32, 0, 0}, {0, 32, 0}, ta, tb, tc, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1);
  vb->AddTriangle({32, 0, 0}, {32, 32, 0}, {0, 32, 0}, tb, td, tc, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1);
  vb->Flush();
  const uint32_t colour = 0xFF2080C0u;
  Screen->DrawColoredQuad({32, 0, 0}, {64, 0, 0}, {32, 32, 0}, {64, 32, 0}, colour, colour, colour, colour);
  auto b = EndAndRead();
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      ASSERT_EQ(b->Lines32(y)[x], source->Lines32(y)[x]) << x << "," << y;
      ASSERT_EQ(b->Lines32(y)[32 + x], colour) << 32 + x << "," << y;
    }
  t->Free();
}

TEST_F(TScreenGlTest, TextureAtOneAndAHalfIsBilinear) {
  Open(48, 48);
  auto source = ScreenPattern(32, 32, 3);
  auto* t = core::Create<TBitmapTexture>(Screen.Get(), source.Get());
  ASSERT_TRUE(Frame(0xFF000000u));
  Screen->DrawTexture(t, {0, 0, 0}, {0, 0}, {1.5f, 0, 0}, {0, 1.5f, 0}, {0, 0, 32, 32});
  auto b = EndAndRead();
  auto texel = [&](int x, int y, int ch) {
    return double(Channel(source->Lines32(std::clamp(y, 0, 31))[std::clamp(x, 0, 31)], ch));
  };
  int worst = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 48; ++x) {
      const double tx = (x + 0.5) / 1.5 - 0.5, ty = (y + 0.5) / 1.5 - 0.5;
      const int ix = int(std::floor(tx)), iy = int(std::floor(ty));
      const double fx = tx - ix, fy = ty - iy;
      for (int ch = 0; ch < 3; ++ch) {
        const double e = (texel(ix, iy, ch) * (1 - fx) + texel(ix + 1, iy, ch) * fx) * (1 - fy) +
                         (texel(ix, iy + 1, ch) * (1 - fx) + texel(ix + 1, iy + 1, ch) * fx) * fy;
        worst = std::max(worst, int(std::fabs(Channel(b->Lines32(y)[x], ch) - e) + 0.5));
      }
    }
  EXPECT_LE(worst, 2);
  t->Free();
}

TEST_F(TScreenGlTest, SoftEdgesFadeOutsideTheFlaggedEdgesOnly) {
  Open(48, 32);
  ASSERT_TRUE(Frame(0xFF000000u));
  core::T3DBasis basis;
  core::Init3DBasis(basis, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const T3DPoint camera{24, 16, -32 / float(PerspectiveFactor)};
  TEdgeMesh mesh;
  // A white picture tinted by the corner colours, as images are drawn.
  auto white = core::New<raster::TDirectBitmap>(32, 32, raster::pfA8R8G8B8.Get());
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) white->Lines32(y)[x] = 0xFFFFFFFFu;
  auto* texture = core::Create<TBitmapTexture>(Screen.Get(), white.Get());
  TCustomTexture* stages[1] = {texture};
  const uint32_t colour = 0xFFFF8000u;
  Screen->BuildEdgeMesh(mesh, basis, {0, 0}, camera, {10, 10, 30, 20}, efLeft | efTop);
  Screen->DrawMesh(stages, 1, mesh, colour, colour, colour, colour, efLeft | efTop);
  auto b = EndAndRead();
  // The back buffer has no alpha: the fade shows as the colour blended over black.
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) {
      const uint32_t p = b->Lines32(y)[x] & 0xFFFFFFu;
      const bool inside = x >= 10 && x < 30 && y >= 10 && y < 20;
      const bool leftRing = x == 9 && y >= 9 && y < 20, topRing = y == 9 && x >= 9 && x < 30;
      if (inside) {
        ASSERT_EQ(p, colour & 0xFFFFFFu) << x << "," << y;
      } else if (leftRing || topRing) {
        ASSERT_GT(Channel(p, 2), 0) << x << "," << y;  // partly covered
        ASSERT_LT(Channel(p, 2), 255) << x << "," << y;
      } else {
        ASSERT_EQ(p, 0u) << x << "," << y;  // nothing beyond one pixel, nothing at the hard edges
      }
    }
  // Seen edge-on the quad is a line: no ring around it.
  ASSERT_TRUE(Frame(0xFF000000u));
  core::Init3DBasis(basis, {24, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
  Screen->BuildEdgeMesh(mesh, basis, {0, 0}, {24, 16, -55}, {0, 5, 20, 25}, 15);
  Screen->DrawMesh(stages, 1, mesh, colour, colour, colour, colour, 15);
  auto edgeOn = EndAndRead();
  texture->Free();
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) ASSERT_EQ(edgeOn->Lines32(y)[x] & 0xFFFFFFu, 0u) << x << "," << y;
}

TEST_F(TScreenGlTest, FrameAfterLossEqualsTheFrameBefore) {
  Open(64, 32);
  auto a = ScreenPattern(32, 32, 5), c = ScreenPattern(32, 32, 9);
  auto* ta = core::Create<TBitmapTexture>(Screen.Get(), a.Get());
  auto* tc = core::Create<TBitmapTexture>(Screen.Get(), c.Get());
  auto draw = [&] {
    Screen->DrawTexture(ta, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 32});
    Screen->DrawTexture(tc, {32, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 32});
    Screen->DrawColoredQuad({4, 4, 0}, {60, 4, 0}, {4, 28, 0}, {60, 28, 0}, 0x80FF0000u, 0x8000FF00u,
                            0x800000FFu, 0x80FFFFFFu);
  };
  ASSERT_TRUE(Frame(0xFF000000u));
  draw();
  auto before = EndAndRead();
  int released = 0;
  TScreenEvent* e = core::Create<TScreenEvent>(Screen.Get());
  e->OnScreenEvent = [&](T3DScreen*, int32_t, int64_t) { ++released; };
  platform::d3d9::InjectResult(platform::d3d9::TCallKind::Present, platform::d3d9::D3DERR_DEVICELOST, 1);
  ASSERT_TRUE(Frame(0xFF000000u));
  EXPECT_FALSE(Screen->EndScene(true));  // the present meets the loss
  bool drawn = false;
  for (int i = 0; i < 50 && !drawn; ++i) {
    if (!Frame(0xFF000000u)) continue;
    draw();
    drawn = true;
  }
  ASSERT_TRUE(drawn);
  auto after = EndAndRead();
  EXPECT_GE(released, 1);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x)
      ASSERT_EQ(after->Lines32(y)[x], before->Lines32(y)[x]) << x << "," << y;
  EXPECT_EQ(ta->Fills, 2);
  EXPECT_EQ(tc->Fills, 2);
  e->Free();
  ta->Free();
  tc->Free();
}

// Two losses in a row: each comes back to the same frame, each texture
// refilled once per loss.
TEST_F(TScreenGlTest, TwoLossesInARowComeBackEachTime) {
  Open(64, 32);
  auto a = ScreenPattern(32, 32, 21);
  auto* ta = core::Create<TBitmapTexture>(Screen.Get(), a.Get());
  auto draw = [&] { Screen->DrawTexture(ta, {8, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 32}); };
  ASSERT_TRUE(Frame(0xFF000000u));
  draw();
  auto before = EndAndRead();
  for (int loss = 1; loss <= 2; ++loss) {
    SCOPED_TRACE(loss);
    platform::d3d9::InjectResult(platform::d3d9::TCallKind::Present, platform::d3d9::D3DERR_DEVICELOST, 1);
    ASSERT_TRUE(Frame(0xFF000000u));
    draw();
    EXPECT_FALSE(Screen->EndScene(true));
    bool drawn = false;
    for (int i = 0; i < 50 && !drawn; ++i) {
      if (!Frame(0xFF000000u)) continue;
      draw();
      drawn = true;
    }
    ASSERT_TRUE(drawn);
    auto after = EndAndRead();
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x)
        ASSERT_EQ(after->Lines32(y)[x], before->Lines32(y)[x]) << x << "," << y;
    EXPECT_EQ(ta->Fills, 1 + loss);
  }
  ta->Free();
}

// The program ends with a screen, its device, a texture and a shader alive:
// once through exit, once through static destruction.
TEST(ScreenExitChild, DISABLED_ExitWithAScreenAlive) {
  InitDirect3DUnit();
  T3DEngine* engine = Get3DEngine();
  ASSERT_NE(engine, nullptr);
  TRendererDevice* device = engine->CreateOffscreenDevice(32, 32).Detach();
  ASSERT_NE(device, nullptr);
  auto* screen = core::Create<T3DScreen>();
  screen->AssignDevice(device);
  static core::TRef<raster::TDirectBitmap> picture = ScreenPattern(32, 32, 3);
  auto* texture = core::Create<TBitmapTexture>(screen, picture.Get());
  core::Create<TShader>(screen, core::TByteString::FromString("not a shader"), 0);
  screen->BeginScene();
  ASSERT_TRUE(screen->IsDeviceReady());
  screen->BeginScene();  // a nested scene left open
  screen->Clear(0xFF000000u, false);
  screen->DrawTexture(texture, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 32});
  std::fputs("drawn\n", stdout);
  std::fflush(stdout);
  if (std::getenv("XYL_EXIT_NOW")) std::exit(0);
  // Else the objects go with the program's statics.
  static core::TRef<T3DScreen> keptScreen = core::TRef<T3DScreen>::Adopt(screen);
  static core::TRef<TRendererDevice> keptDevice = core::TRef<TRendererDevice>::Adopt(device);
}

TEST(ScreenExit, EndingTheProgramWithAScreenAliveIsClean) {
  for (const char* prefix : {"env XYL_EXIT_NOW=1", "env"}) {
    const testing_support::TRun run =
        testing_support::RunThisProgram("ScreenExitChild.DISABLED_ExitWithAScreenAlive", prefix);
    EXPECT_EQ(run.Status, 0) << prefix << run.Output;
    EXPECT_NE(run.Output.find("drawn"), std::string::npos) << prefix << run.Output;
    EXPECT_EQ(run.Output.find("Sanitizer"), std::string::npos) << prefix << run.Output;
  }
}

// The drawing device goes while its screen lives on: the screen forgets it
// and draws nothing until it is given a device again.
TEST_F(TScreenGlTest, DeviceFreedUnderALiveScreen) {
  Open(32, 32);
  auto a = ScreenPattern(32, 32, 4);
  auto* ta = core::Create<TBitmapTexture>(Screen.Get(), a.Get());
  ASSERT_TRUE(Frame(0xFF000000u));
  Screen->DrawTexture(ta, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 32});
  EndAndRead();
  Device = nullptr;
  EXPECT_EQ(Screen->Device(), nullptr);
  for (int i = 0; i < 2; ++i) {
    Screen->BeginScene();
    Screen->Clear(0xFF000000u, false);
    Screen->DrawTexture(ta, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 32});
    Screen->EndScene(true);
  }
  Device = Engine->CreateOffscreenDevice(32, 32);
  ASSERT_TRUE(Device);
  Screen->AssignDevice(Device.Get());
  ASSERT_TRUE(Frame(0xFF000000u));
  Screen->DrawTexture(ta, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 32});
  auto b = EndAndRead();
  EXPECT_EQ(b->Lines32(5)[7], a->Lines32(5)[7]);
  ta->Free();
}

TEST_F(TScreenGlTest, RenderTargetOverTheBudgetReleasesManagedTextures) {
  Open(32, 32);
  auto picture = ScreenPattern(64, 64, 13);
  std::vector<TBitmapTexture*> managed;
  ASSERT_TRUE(Frame(0xFF000000u));
  for (int i = 0; i < 10; ++i) {
    managed.push_back(core::Create<TBitmapTexture>(Screen.Get(), picture.Get()));
    managed.back()->PrepareTexture();
  }
  // Room for the render target only once every managed texture is gone.
  const int64_t used = platform::d3d9::VideoMemoryInUse();
  platform::d3d9::SetVideoMemoryBudget(used - 10 * 64 * 64 * 4 + 128 * 128 * 4);
  auto* target = core::Create<TBitmapTexture>(Screen.Get(), ScreenPattern(1, 1, 1).Get());
  target->SetKind(tkTargetRGBA);
  target->SetSize(128, 128);
  testing_support::TLogCapture log;
  EXPECT_NE(target->GetTexture(), nullptr);
  std::vector<std::string> lines;
  for (const std::string& l : log.Lines())
    if (l.rfind("Released", 0) == 0) lines.push_back(l);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Released Managed Texs from 9 to 5; Rt Create 1nd Attempt Ok= False",
                                      "Released Managed Texs from 4 to 2; Rt Create 2nd Attempt Ok= False",
                                      "Released Managed Texs from 1 to 1; Rt Create 3nd Attempt Ok= False",
                                      "Released Managed Texs from 0 to 0; Rt Create 4nd Attempt Ok= True"}));
  Screen->EndScene(false);
  platform::d3d9::SetVideoMemoryBudget(-1);
  target->Free();
  for (TBitmapTexture* t : managed) t->Free();
}

}  // namespace
}  // namespace render3d
