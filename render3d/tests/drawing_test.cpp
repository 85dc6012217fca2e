// Drawing on a device: textures of every kind, blending, staging, volumes,
// vertex layouts, shaders, device loss and bad input, on Mesa's software
// rasteriser through the GL device layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/dx_renderer.h"
#include "render3d/tests/render3d_test_support.h"
#include "tests/support/test_paths.h"

namespace render3d {
namespace {

using namespace platform::d3d9;
using testing_support::CommandOutput;
using testing_support::TEngineFixture;
using testing_support::TLogCapture;

// The side of the device's back buffer, of the quad and of most textures here. Reference runs and
// pixel checks depend on it being 8: ffmpeg is told "8x8" in plain text, and several tests read
// fixed pixels such as (7, 7).
constexpr int32_t kSide = 8;

// Debian's interpreter, where python3-numpy lives (not a user's own python).
std::string Reference(const std::string& Arguments) {
  // The quotes keep a source path with spaces in one shell word. Arguments follows bare, so that
  // its spaces part the script's own arguments.
  return CommandOutput("/usr/bin/python3 '" + test_support::SourceDir() +
                       "/render3d/tests/data/drawing_reference.py' " + Arguments);
}

// Reading stops at the first token that is not a whole number: "12 34 x 5" gives {12, 34}, and
// empty output gives an empty vector. A failed reference run therefore shows as a short result,
// which is why callers check the size before they index.
std::vector<int> Numbers(const std::string& Text) {
  std::istringstream in(Text);
  std::vector<int> out;
  for (int v; in >> v;) out.push_back(v);
  return out;
}

// Eight upper-case digits with leading zeros and no prefix, so 0x20 becomes "00000020". The
// reference script receives its colours in this form, and the test labels use it as well.
std::string Hex(uint32_t V) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", V);
  return text;
}

// Gives each test a kSide x kSide offscreen device, a ready renderer on it and one quad that is
// refilled for every draw. Tests steer it with SetQuad, Draw and ReadBack, and make their textures
// with Filled.
class DrawingTest : public TEngineFixture {
 protected:
  // The base fixture goes first because Engine, used on the next line, comes from it.
  void SetUp() override {
    TEngineFixture::SetUp();
    Device = Engine->CreateOffscreenDevice(kSide, kSide);
    TRendererParams params;
    params.Format = D3DFMT_A8R8G8B8;
    Renderer = core::TRef<T3DRenderer9>::Adopt(
        static_cast<T3DRenderer9*>(Engine->CreateRenderer(Device.Get(), params)));
    ASSERT_TRUE(Renderer);
    // Every later call needs a usable device, so a renderer that came up in another state ends the
    // test here and not in some later pixel comparison.
    ASSERT_EQ(Renderer->State.load(), dsReady);
    // Device pixels: x to the right, y down, pixel centres on whole numbers.
    TMatrix4 p = {{2.0f / kSide, 0, 0, 0}, {0, -2.0f / kSide, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
    // With the translation in the last row, x becomes x * 2 / 8 - 1, so 0 goes to -1 and 8 to 1; y
    // is mirrored, so 0 goes to 1 and 8 to -1. Vertices can then be given in pixels.
    ASSERT_TRUE(Renderer->SetTransforms(tkProjection, p));
    ASSERT_TRUE(Renderer->SetRenderStates(true));
    // Four vertices with a diffuse colour and one set of texture coordinates.
    // BadContainersAndFillsAreRefused relies on the count of 4 for its limits.
    Quad = core::TRef<T3DVertexList>::Adopt(Renderer->CreateVertexList(4, vcDiffuse, 1));
    ASSERT_TRUE(Quad);
    SetQuad(0, 0, kSide, kSide, 0xFFFFFFFFu);
  }
  void TearDown() override {
    // Users go before what they use: the quad and the renderer before the device, and the three of
    // them before the base fixture takes down its part.
    Quad.Reset();
    Renderer.Reset();
    Device.Reset();
    TEngineFixture::TearDown();
  }

  // The quad covering pixels [X0, X1) x [Y0, Y1), texture (0, 0) to (1, 1).
  void SetQuad(float X0, float Y0, float X1, float Y1, uint32_t Diffuse) {
    // Corners run top left, top right, bottom left, bottom right, the order a two-triangle strip
    // needs. Bit 0 of the index picks the right side and bit 1 the bottom, so vertex 2 is (X0, Y1)
    // with texture coordinate (0, 1).
    TVertexData v[4];
    const float xs[4] = {X0, X1, X0, X1}, ys[4] = {Y0, Y0, Y1, Y1};
    for (int i = 0; i < 4; ++i) {
      // Pixel centres lie on whole numbers, so pixel edges lie half a pixel lower. SetQuad(2, 2,
      // 6, 6) spans 1.5 to 5.5 and covers the centres 2, 3, 4 and 5. For a full-size quad, pixel x
      // then samples at (x + 0.5) / 8, the middle of texel x, which makes the 1:1 draws exact.
      v[i].Position = {xs[i] - 0.5f, ys[i] - 0.5f, 0};
      v[i].TexCoords[0][0] = i & 1 ? 1.0f : 0.0f;
      v[i].TexCoords[0][1] = i & 2 ? 1.0f : 0.0f;
      v[i].Diffuse = Diffuse;
    }
    // A fatal assertion in a helper leaves the helper and not the test that called it: the test
    // goes on, already marked as failed.
    ASSERT_TRUE(Quad->Fill(0, v, 0, 4));
    ASSERT_TRUE(Quad->SetPrimitive(0, 2, pkTriangleStrip));
  }

  // Without a texture the count is 0, so stages bound earlier with SetTextures stay in force;
  // VolumeLookupIsTrilinear samples its volume that way.
  bool Draw(T3DTexture* Texture, uint32_t Flags) {
    T3DTexture* textures[1] = {Texture};
    return Renderer->DrawTextured(textures, Texture ? 1 : 0, Quad.Get(), Flags);
  }

  // Without an argument the back buffer is read. The result is A8R8G8B8 whatever the surface
  // holds, deep targets included, so Lines8 gives bytes in the order blue, green, red, alpha. The
  // bitmap has kSide x kSide pixels, and the surfaces passed here have that size too.
  core::TRef<raster::TDirectBitmap> ReadBack(T3DSurface* Surface = nullptr) {
    if (!Surface) Surface = Renderer->BackBuffer;
    auto bitmap = core::New<raster::TDirectBitmap>(kSide, kSide, raster::pfA8R8G8B8.Get());
    EXPECT_TRUE(Surface->CopyToBitmap(bitmap.Get()));
    return bitmap;
  }

  // A texture of Kind filled through its level surface's lock with Bytes (kSide rows).
  core::TRef<T3DTexture> Filled(TTextureKind Kind, const std::vector<uint8_t>& Bytes) {
    // The function returns a value, so it can use EXPECT but not the fatal ASSERT. Failures are
    // recorded and the early returns hand back a null or unfilled texture instead of writing
    // through a null bitmap.
    auto texture = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(Kind, kSide, kSide, 0));
    EXPECT_TRUE(texture);
    if (!texture) return texture;
    T3DSurface* level = texture->GetSurfaceLevel(0);
    raster::TBitmap* bitmap = level->LockRect({0, 0, kSide, kSide}, false);
    EXPECT_NE(bitmap, nullptr);
    if (!bitmap) return texture;
    auto* rows = static_cast<raster::TSysBitmap*>(bitmap);
    // The row length follows from the data: 256 bytes make rows of 32 for four-byte texels, 128
    // make 16 for R5G6B5 and 64 make 8 for L8. Rows are copied one by one through ScanLines8,
    // since the locked memory may keep its rows further apart than that.
    const size_t rowBytes = Bytes.size() / kSide;
    for (int32_t y = 0; y < kSide; ++y)
      std::memcpy(rows->ScanLines8(y), Bytes.data() + y * rowBytes, rowBytes);
    // The unlock takes the pointer by reference and nulls it, so a locked bitmap cannot be used by
    // accident afterwards.
    EXPECT_TRUE(level->UnlockRect(bitmap));
    EXPECT_EQ(bitmap, nullptr);
    // The lock wrote into a staging texture. The commit carries those texels over to the texture
    // itself, so it has to follow the unlock and come before any draw.
    texture->Commit();
    return texture;
  }

  core::TRef<TRendererDevice> Device;
  core::TRef<T3DRenderer9> Renderer;
  core::TRef<T3DVertexList> Quad;
};

// The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on every
// machine and a failing pixel can be reproduced. The low eight bits of each draw are taken.
std::vector<uint8_t> RandomBytes(size_t Count, uint32_t Seed) {
  std::mt19937 random(Seed);
  std::vector<uint8_t> bytes(Count);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

// A8R8G8B8, L8 and R5G6B5 written through the lock, committed and drawn 1:1
// with point sampling come back as they went in (R5G6B5 as ffmpeg widens it).
TEST_F(DrawingTest, KindsDrawnOneToOneReadBackTheirSource) {
  ASSERT_TRUE(Renderer->BeginScene());
  // Premultiplied onto transparent black: colour and alpha land unchanged.
  std::vector<uint8_t> argb = RandomBytes(kSide * kSide * 4, 1);
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
  auto image = Filled(tkImage, argb);
  // Random texels often have a colour larger than their alpha, which no real premultiplied picture
  // has. They still come through exactly, because the blend adds the source to a target of zero.
  image->Premultiplied = true;
  ASSERT_TRUE(Draw(image.Get(), dfUseTextures));
  auto back = ReadBack();
  for (int32_t y = 0; y < kSide; ++y)
    ASSERT_EQ(std::memcmp(back->Lines8(y), argb.data() + y * kSide * 4, kSide * 4), 0) << "row " << y;

  std::vector<uint8_t> grey = RandomBytes(kSide * kSide, 2);
  // No clear is needed in between: a luminance texel samples with alpha one, so this draw replaces
  // the picture below it completely.
  auto luminance = Filled(tkLuminance, grey);
  ASSERT_TRUE(Draw(luminance.Get(), dfUseTextures));
  back = ReadBack();
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      const uint8_t l = grey[size_t(y * kSide + x)];
      ASSERT_EQ(back->Lines32(y)[x], 0xFF000000u | l << 16 | l << 8 | l) << x << "," << y;
    }

  std::vector<uint8_t> packed = RandomBytes(kSide * kSide * 2, 3);
  auto rgb565 = Filled(tkRGB565, packed);
  ASSERT_TRUE(Draw(rgb565.Get(), dfUseTextures));
  back = ReadBack();
  // A writable array and not a string literal, because mkdtemp overwrites the X's in place.
  char dir[] = "/tmp/xyl_rgb565_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.raw", out = std::string(dir) + "/out.raw";
  // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
  // before ffmpeg opens the file.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
  // On a little-endian machine A8R8G8B8 lies in memory as blue, green, red, alpha. Asking for bgra
  // therefore allows a plain byte-by-byte comparison below.
  CommandOutput("ffmpeg -v error -y -f rawvideo -pix_fmt rgb565le -s 8x8 -i " + in +
                " -f rawvideo -pix_fmt bgra " + out);
  std::ifstream result(out, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. If ffmpeg wrote
  // no file the vector is empty, and the size check stops the test before the loop indexes it.
  std::vector<uint8_t> want((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  ASSERT_EQ(want.size(), size_t(kSide * kSide * 4));
  // One step of tolerance, because there are two common ways to widen 5 bits to 8: for the value
  // 3, scaling gives 3 * 255 / 31 = 24.7, rounded to 25, while repeating the top bits gives 24.
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t i = 0; i < kSide * 4; ++i)
      ASSERT_NEAR(back->Lines8(y)[i], want[size_t(y * kSide * 4 + i)], 1) << i << "," << y;
  CommandOutput("rm -rf " + std::string(dir));
  ASSERT_TRUE(Renderer->EndScene());
}

// Render-target kinds are filled by drawing into them and come back the same
// way: kind 2 keeps alpha, kind 1 reads opaque, kind 5 as 16 bits per channel.
TEST_F(DrawingTest, ReadBackIntoALargerBitmapFillsItsTopLeft) {
  // A bitmap's rows are one block: a wider and taller bitmap takes the
  // target's rows its own row length apart, and keeps the rest as it was.
  ASSERT_TRUE(Renderer->BeginScene());
  std::vector<uint8_t> argb = RandomBytes(kSide * kSide * 4, 7);
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
  auto image = Filled(tkImage, argb);
  image->Premultiplied = true;
  ASSERT_TRUE(Draw(image.Get(), dfUseTextures));
  // 11 x 10 is larger both ways. 9 x 8 differs by one pixel per row only, so a copy that packed
  // the rows without regard to the bitmap's own row length would drift one pixel further with each
  // row.
  for (const raster::TSize size : {raster::TSize{kSide + 3, kSide + 2}, raster::TSize{kSide + 1, kSide}}) {
    auto wide = core::New<raster::TDirectBitmap>(size.Width, size.Height, raster::pfA8R8G8B8.Get());
    // The marker value shows which pixels the copy touched: anything outside the top-left 8 x 8
    // has to keep it.
    for (int32_t y = 0; y < size.Height; ++y) std::fill_n(wide->Lines32(y), size.Width, 0x5A5A5A5Au);
    ASSERT_TRUE(Renderer->BackBuffer->CopyToBitmap(wide.Get()));
    for (int32_t y = 0; y < size.Height; ++y)
      for (int32_t x = 0; x < size.Width; ++x) {
        // The source is indexed by its own width of 8. Pixel (0, 1) of the wide bitmap expects
        // source pixel 8, although it is pixel 9 or 11 of the bitmap itself.
        const uint32_t want = x < kSide && y < kSide ? reinterpret_cast<const uint32_t*>(argb.data())[y * kSide + x]
                                                     : 0x5A5A5A5Au;
        ASSERT_EQ(wide->Lines32(y)[x], want) << size.Width << ": " << x << "," << y;
      }
  }
  Renderer->EndScene();
}

TEST_F(DrawingTest, TargetKindsKeepWhatWasDrawnIntoThem) {
  ASSERT_TRUE(Renderer->BeginScene());
  std::vector<uint8_t> argb = RandomBytes(kSide * kSide * 4, 4);
  auto image = Filled(tkImage, argb);
  image->Premultiplied = true;
  // Each kind is checked twice: once by reading the target directly, and once by drawing it as a
  // texture onto the back buffer and reading that.
  for (TTextureKind kind : {tkTargetRGB, tkTargetRGBA, tkTargetDeep}) {
    auto target = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(kind, kSide, kSide, 0));
    ASSERT_TRUE(target) << int(kind);
    EXPECT_EQ(target->GetSurfaceLevel(0)->LockRect({0, 0, 1, 1}, false), nullptr);  // targets are not locked
    ASSERT_TRUE(Renderer->SetRenderTarget(target->GetSurfaceLevel(0)));
    ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
    ASSERT_TRUE(Draw(image.Get(), dfUseTextures));
    auto read = ReadBack(target->GetSurfaceLevel(0));
    // The target has to be unbound before it is sampled, since a texture cannot reliably be read
    // while it is being drawn into.
    ASSERT_TRUE(Renderer->SetRenderTarget(Renderer->BackBuffer));
    ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
    // Premultiplied again, onto transparent black, so the second draw is a copy and any difference
    // comes from what the target held.
    target->Premultiplied = true;
    ASSERT_TRUE(Draw(target.Get(), dfUseTextures));
    auto back = ReadBack();
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        uint32_t want;
        std::memcpy(&want, argb.data() + (y * kSide + x) * 4, 4);
        // This kind keeps no alpha and reads as opaque, so 0x12345678 is expected back as
        // 0xFF345678.
        if (kind == tkTargetRGB) want |= 0xFF000000u;
        // Equality is fair for the deep target as well: an 8-bit value v is v * 257 in 16 bits and
        // returns to v without loss.
        ASSERT_EQ(read->Lines32(y)[x], want) << int(kind) << ": " << x << "," << y;
        ASSERT_EQ(back->Lines32(y)[x], want) << int(kind) << ": " << x << "," << y;
      }
  }
  ASSERT_TRUE(Renderer->EndScene());
}

// 600 faint white layers: 8 bits per channel stop growing where one layer's
// share rounds away; the deep target keeps adding it up.
TEST_F(DrawingTest, DeepTargetKeepsSumsThatEightBitsLose) {
  ASSERT_TRUE(Renderer->BeginScene());
  // Vertex alpha 2 of 255 makes each layer add less than one per cent of the remaining distance to
  // white.
  SetQuad(0, 0, kSide, kSide, 0x02FFFFFFu);
  // White, so that the stage takes colour and alpha from the vertex.
  auto white = Filled(tkImage, std::vector<uint8_t>(kSide * kSide * 4, 0xFF));
  // Filled in loop order: red[0] from the 8-bit target and red[1] from the deep one.
  int32_t red[2] = {};
  int i = 0;
  for (TTextureKind kind : {tkTargetRGBA, tkTargetDeep}) {
    auto target = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(kind, kSide, kSide, 0));
    ASSERT_TRUE(target);
    ASSERT_TRUE(Renderer->SetRenderTarget(target->GetSurfaceLevel(0)));
    ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0xFF000000u, 0, cfTarget));
    // On black the first layer adds 2 * 255 / 255 = 2, and later ones add 2 * (255 - v) / 255.
    // That step shrinks as v grows, until 8 bits can no longer hold it.
    for (int n = 0; n < 600; ++n)
      ASSERT_TRUE(Draw(white.Get(), dfUseTextures | dfModulateColor | dfModulateAlpha));
    // Byte 2 of a pixel is red; the pixel is the first one of row 3.
    red[i++] = ReadBack(target->GetSurfaceLevel(0))->Lines8(3)[2];
  }
  // 255 * (1 - (253 / 255) ^ 600) = 252.7; 8 bits settle where 2 * (255 - v) / 255 < 0.5.
  EXPECT_GE(red[1], 251);
  // The step falls below a half once 255 - v < 63.75, that is from v = 192 on. The limit of 200
  // leaves room for differences in rounding and is still far from the deep target's result.
  EXPECT_LE(red[0], 200);
  ASSERT_TRUE(Renderer->SetRenderTarget(Renderer->BackBuffer));
  ASSERT_TRUE(Renderer->EndScene());
}

TEST_F(DrawingTest, DeepKindWithoutSupportIsEightBit) {
  // The flag is consulted when a texture is created, so changing it affects the next CreateTexture
  // on the same renderer and leaves existing textures alone.
  Engine->SupportsDeepTextures = false;
  auto target = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkTargetDeep, 4, 4, 0));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->GetSurfaceLevel(0)->GetPixelFormat(), raster::pfA8R8G8B8.Get());
  Engine->SupportsDeepTextures = true;
  auto deep = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkTargetDeep, 4, 4, 0));
  EXPECT_EQ(deep->GetSurfaceLevel(0)->GetPixelFormat(), raster::GetPixelFormat("A16B16G16R16"));
}

// The blend table: modes 0 to 3, plain and premultiplied textures and
// targets, MODULATE and SELECTARG stage operations, vertex alpha, against the
// interface's equations computed apart.
TEST_F(DrawingTest, BlendCasesMatchTheEquations) {
  // One row of the table: three colours as 0xAARRGGBB, whether texture and target hold
  // premultiplied colour, whether the stage modulates by the vertex, and the blend mode.
  struct TCase {
    uint32_t Texture, Target, Vertex;
    bool PremultTexture, PremultTarget, Modulate;
    TBlendMode Mode;
  };
  // For the first case the red channel is 255 * 128 / 255 + 16 * 127 / 255, about 136: the texture
  // weighted by its alpha, and the target by the rest.
  const TCase cases[] = {
      {0x80FF8040, 0xFF102030, 0xFFFFFFFF, false, false, false, bmNormal},
      {0x80FF8040, 0xFF102030, 0x80FFFFFF, false, false, true, bmNormal},
      {0x40402010, 0xFF102030, 0xFFFFFFFF, true, false, false, bmNormal},
      {0x40402010, 0x80102030, 0xC0808080, true, false, true, bmNormal},
      {0x80FF8040, 0x80102030, 0xFFFFFFFF, false, true, false, bmNormal},
      {0x80FF8040, 0x40102030, 0x60FF00FF, false, true, true, bmNormal},
      {0x80FF8040, 0xC0A020F0, 0xFFFFFFFF, false, false, false, bmMaximum},
      {0x30FF8040, 0xC0A020F0, 0xFF80FF80, false, false, true, bmMaximum},
      {0x80FF8040, 0x80102030, 0xFFFFFFFF, false, false, false, bmSeparateAlpha},
      {0xC0FF8040, 0x20102030, 0x80FFFFFF, false, false, true, bmSeparateAlpha},
      {0x80FF8040, 0xFF102030, 0xFFFFFFFF, false, false, false, bmOpaque},
      {0x40402010, 0x80102030, 0xC0808080, true, false, true, bmOpaque},
  };
  ASSERT_TRUE(Renderer->BeginScene());
  for (const TCase& c : cases) {
    SCOPED_TRACE(Hex(c.Texture) + " on " + Hex(c.Target) + " vertex " + Hex(c.Vertex) + " mode " +
                 std::to_string(int(c.Mode)));
    std::vector<uint8_t> pixels(kSide * kSide * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &c.Texture, 4);
    auto texture = Filled(tkImage, pixels);
    texture->Premultiplied = c.PremultTexture;
    auto target = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkTargetRGBA, kSide, kSide, 0));
    // The target's flag takes part in the choice of blend factors as the texture's does, so both
    // are set before the draw.
    target->Premultiplied = c.PremultTarget;
    ASSERT_TRUE(Renderer->SetRenderTarget(target->GetSurfaceLevel(0)));
    ASSERT_TRUE(Renderer->Clear(nullptr, 0, c.Target, 0, cfTarget));
    SetQuad(2, 2, 6, 6, c.Vertex);  // a 4 x 4 quad
    // The mode stays on the renderer until it is changed, hence the return to bmNormal after the
    // loop.
    Renderer->SetBlendMode(c.Mode);
    ASSERT_TRUE(Draw(texture.Get(), dfUseTextures | (c.Modulate ? dfModulateColor | dfModulateAlpha : 0)));
    auto read = ReadBack(target->GetSurfaceLevel(0));
    const std::vector<int> want =
        Numbers(Reference("blend " + Hex(c.Texture) + " " + Hex(c.Target) + " " + Hex(c.Vertex) + " " +
                          std::to_string(c.PremultTexture) + " " + std::to_string(c.PremultTarget) + " " +
                          std::to_string(c.Modulate) + " " + std::to_string(int(c.Mode))));
    ASSERT_EQ(want.size(), 4u);
    // The script prints its four numbers in memory order, blue first, so they line up with the
    // bytes of each pixel. One step of difference is allowed for rounding.
    for (int32_t y = 2; y < 6; ++y)
      for (int32_t x = 2; x < 6; ++x)
        for (int ch = 0; ch < 4; ++ch)
          ASSERT_NEAR(read->Lines8(y)[x * 4 + ch], want[size_t(ch)], 1) << x << "," << y;
    EXPECT_EQ(read->Lines32(0)[0], c.Target);  // outside the quad
  }
  Renderer->SetBlendMode(bmNormal);
  ASSERT_TRUE(Renderer->SetRenderTarget(Renderer->BackBuffer));
  ASSERT_TRUE(Renderer->EndScene());
}

// The blend table at every pixel: random texels from pictures and from X8 and
// A8 render targets (plain and premultiplied), drawn 1:1 onto X8 and A8
// targets (plain and premultiplied), with colour and alpha modulation each on
// and off, in every blend mode, against the stage and blend equations of the
// device interface computed in numpy. A wrong alpha rule for render-target
// sources shows as soon as texel alpha differs from the vertex's.
TEST_F(DrawingTest, BlendTableOfRandomTexelsMatchesTheEquations) {
  struct TSource {
    TTextureKind Kind;
    int Code;  // the reference's: 0 picture, 1 X8 target, 2 A8 target
    bool Premultiplied;
  };
  // Codes 1 and 2 are textures that were rendered into. Their alpha rules can differ from a
  // picture's, so the same texels go through all three kinds.
  const TSource sources[] = {{tkImage, 0, false},        {tkImage, 0, true},       {tkTargetRGB, 1, false},
                             {tkTargetRGB, 1, true},     {tkTargetRGBA, 2, false}, {tkTargetRGBA, 2, true}};
  struct TTarget {
    TTextureKind Kind;
    int Code;  // 1 X8, 2 A8
    bool Premultiplied;
  };
  // The six sources, three targets, four modulations and four modes make 288 cases.
  const TTarget targets[] = {{tkTargetRGB, 1, false}, {tkTargetRGBA, 2, false}, {tkTargetRGBA, 2, true}};
  const uint32_t modulations[] = {0, dfModulateColor, dfModulateAlpha, dfModulateColor | dfModulateAlpha};
  const TBlendMode modes[] = {bmNormal, bmMaximum, bmSeparateAlpha, bmOpaque};

  const std::vector<uint8_t> texels = RandomBytes(kSide * kSide * 4, 47);
  auto picture = Filled(tkImage, texels);
  ASSERT_TRUE(Renderer->BeginScene());
  SetQuad(0, 0, kSide, kSide, 0xFFFFFFFFu);
  // Render-target sources hold the texels too: drawn in premultiplied onto
  // transparent black they land unchanged (X8 with alpha one).
  core::TRef<T3DTexture> sourceTextures[std::size(sources)];
  for (size_t i = 0; i < std::size(sources); ++i) {
    // Both picture entries share one texture object. What tells them apart is the Premultiplied
    // flag, which the case loop sets again before each draw.
    if (sources[i].Kind == tkImage) {
      sourceTextures[i] = picture;
      continue;
    }
    sourceTextures[i] = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(sources[i].Kind, kSide, kSide, 0));
    ASSERT_TRUE(sourceTextures[i]);
    ASSERT_TRUE(Renderer->SetRenderTarget(sourceTextures[i]->GetSurfaceLevel(0)));
    ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
    picture->Premultiplied = true;
    Renderer->SetBlendMode(bmNormal);
    ASSERT_TRUE(Draw(picture.Get(), dfUseTextures));
  }

  // The pixels of a case, kept until the end so that the script can run once for the whole table.
  // The order of this list has to match that of caseLines, because the expected numbers are found
  // by position.
  struct TDrawn {
    std::string Case;
    std::vector<uint8_t> Pixels;
  };
  std::vector<TDrawn> drawn;
  std::ostringstream caseLines;
  std::mt19937 random(4747);
  for (size_t s = 0; s < std::size(sources); ++s)
    for (const TTarget& t : targets)
      for (uint32_t modulation : modulations)
        for (TBlendMode mode : modes) {
          // The declarators are evaluated from left to right, so clear and vertex take fixed
          // places in the random sequence and every case has the same colours on each run.
          const uint32_t clear = random(), vertex = random();
          T3DTexture* source = sourceTextures[s].Get();
          // Set here for every case, since the set-up loop left the shared picture premultiplied
          // and earlier cases changed it.
          source->Premultiplied = sources[s].Premultiplied;
          auto target = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(t.Kind, kSide, kSide, 0));
          ASSERT_TRUE(target);
          target->Premultiplied = t.Premultiplied;
          ASSERT_TRUE(Renderer->SetRenderTarget(target->GetSurfaceLevel(0)));
          ASSERT_TRUE(Renderer->Clear(nullptr, 0, clear, 0, cfTarget));
          SetQuad(0, 0, kSide, kSide, vertex);
          Renderer->SetBlendMode(mode);
          ASSERT_TRUE(Draw(source, dfUseTextures | modulation));
          auto read = ReadBack(target->GetSurfaceLevel(0));
          std::ostringstream line;
          // The same line is the script's input and the label of a failure. Its nine fields are
          // read by position, so a change of order here needs the same change in the script.
          line << sources[s].Code << ' ' << sources[s].Premultiplied << ' ' << t.Code << ' ' << t.Premultiplied
               << ' ' << bool(modulation & dfModulateColor) << ' ' << bool(modulation & dfModulateAlpha) << ' '
               << int(mode) << ' ' << Hex(clear) << ' ' << Hex(vertex);
          caseLines << line.str() << '\n';
          TDrawn d{line.str(), std::vector<uint8_t>(size_t(kSide * kSide * 4))};
          for (int32_t y = 0; y < kSide; ++y) std::memcpy(&d.Pixels[size_t(y * kSide * 4)], read->Lines8(y), kSide * 4);
          drawn.push_back(std::move(d));
        }
  Renderer->SetBlendMode(bmNormal);
  ASSERT_TRUE(Renderer->SetRenderTarget(Renderer->BackBuffer));
  ASSERT_TRUE(Renderer->EndScene());

  char dir[] = "/tmp/xyl_blend_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string texelFile = std::string(dir) + "/texels.raw", caseFile = std::string(dir) + "/cases.txt";
  std::ofstream(texelFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(texels.data()), std::streamsize(texels.size()));
  // As with the texels, the temporary stream is closed by the end of the statement, before the
  // script reads the file.
  std::ofstream(caseFile) << caseLines.str();
  const std::vector<int> want = Numbers(Reference("blendtable " + texelFile + " " + caseFile));
  CommandOutput("rm -rf " + std::string(dir));
  // 288 cases of 256 bytes make 73728 numbers. The check comes before the loop because want is
  // indexed without a further test.
  ASSERT_EQ(want.size(), drawn.size() * size_t(kSide * kSide * 4));
  int32_t wrong = 0;
  for (size_t c = 0; c < drawn.size(); ++c)
    for (size_t i = 0; i < drawn[c].Pixels.size(); ++i) {
      const int have = drawn[c].Pixels[i], expected = want[c * drawn[c].Pixels.size() + i];
      // The counter goes up only when a byte is off, because && skips it otherwise. The first
      // eight mismatches are printed and the rest just counted. Byte 37, for example, is reported
      // as pixel 1,1 byte 1.
      if (std::abs(have - expected) > 1 && wrong++ < 8)
        ADD_FAILURE() << "case " << drawn[c].Case << ": pixel " << i / 4 % kSide << "," << i / 4 / kSide
                      << " byte " << i % 4 << " is " << have << ", not " << expected;
    }
  EXPECT_EQ(wrong, 0) << "bytes off by more than 1";
}

// An untextured draw (vertex colour and blending, as the drawing screen fills
// shapes) takes its alpha from the vertices whatever a textured draw left in
// the stages: on fresh stages, after a draw that selected the texture's
// alpha, and after one that modulated it.
TEST_F(DrawingTest, UntexturedDrawsBlendWithTheVertexAlpha) {
  // BeforeFlags of 0 means that no textured draw comes first.
  struct TCase {
    const char* Before;
    uint32_t BeforeFlags, Vertex;
  };
  const TCase cases[] = {
      {"fresh stages", 0, 0x80FF8040},
      {"after a selecting draw", dfUseTextures, 0x80FFFFFF},
      {"after a modulating draw", dfUseTextures | dfModulateColor | dfModulateAlpha, 0x80FF8040},
  };
  std::vector<uint8_t> opaque(kSide * kSide * 4, 0xFF);
  auto texture = Filled(tkImage, opaque);
  const uint32_t target = 0xFF102030;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Before);
    ASSERT_TRUE(Renderer->BeginScene());
    ASSERT_TRUE(Renderer->Clear(nullptr, 0, target, 0, cfTarget));
    if (c.BeforeFlags) {
      SetQuad(0, 0, 1, 1, 0xFFFFFFFF);  // one pixel, away from the one read
      ASSERT_TRUE(Draw(texture.Get(), c.BeforeFlags));
    }
    SetQuad(2, 2, 6, 6, c.Vertex);
    // The modulate flags are given without dfUseTextures, so there is no texel to modulate with
    // and the vertex colour and alpha have to come through by themselves.
    ASSERT_TRUE(Draw(nullptr, dfModulateColor | dfModulateAlpha));
    ASSERT_TRUE(Renderer->EndScene());
    // Pixel (3, 3) lies inside the quad, which covers 2 to 5, and (7, 7) lies outside both quads
    // and has to keep the clear colour.
    auto read = ReadBack();
    // A white texel modulated by the vertex is the vertex colour itself.
    const std::vector<int> want =
        Numbers(Reference("blend FFFFFFFF " + Hex(target) + " " + Hex(c.Vertex) + " 0 0 1 0"));
    ASSERT_EQ(want.size(), 4u);
    for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(read->Lines8(3)[3 * 4 + ch], want[size_t(ch)], 1) << ch;
    EXPECT_EQ(read->Lines32(7)[7], target);
  }
}

TEST_F(DrawingTest, SameSizedTexturesShareOneStagingTexture) {
  // Equal kind and equal size are what lets the two textures use one staging texture in turn.
  auto first = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkImage, 16, 8, 0));
  auto second = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkImage, 16, 8, 0));
  auto* a = static_cast<T3DTexture9*>(first.Get());
  auto* b = static_cast<T3DTexture9*>(second.Get());
  raster::TBitmap* bitmap = a->GetSurfaceLevel(0)->LockRect({0, 0, 16, 8}, false);
  ASSERT_NE(bitmap, nullptr);
  // The lock attached the staging texture. Its address is remembered, so that later checks can
  // tell reuse from a new texture of the same size.
  T3DTexture9* staging = a->Staging;
  ASSERT_NE(staging, nullptr);
  EXPECT_TRUE(a->GetSurfaceLevel(0)->UnlockRect(bitmap));
  // A second lock before the commit writes into the same staging texture.
  bitmap = a->GetSurfaceLevel(0)->LockRect({2, 2, 4, 4}, false);
  EXPECT_EQ(a->Staging, staging);
  EXPECT_TRUE(a->GetSurfaceLevel(0)->UnlockRect(bitmap));
  EXPECT_TRUE(a->Dirty);
  // The pool may already hold staging textures, so the count is compared with the one just before
  // the commit and not with a fixed number.
  const int32_t pooled = PooledStagingCount();
  // The commit uploads the texels, clears Dirty, lets go of the staging texture and puts it in the
  // pool, where the lock of the second texture finds it.
  a->Commit();
  EXPECT_FALSE(a->Dirty);
  EXPECT_EQ(a->Staging, nullptr);
  EXPECT_EQ(PooledStagingCount(), pooled + 1);
  bitmap = b->GetSurfaceLevel(0)->LockRect({0, 0, 16, 8}, false);
  EXPECT_EQ(b->Staging, staging);
  EXPECT_TRUE(b->GetSurfaceLevel(0)->UnlockRect(bitmap));
}

TEST(StagingKeys, DenseIndicesAndTheBucketRule) {
  // Keys are numbered in the order they are first seen, and the table outlives a single renderer.
  // The a + 1 below holds because nothing asks for a key in between, and it needs both of these
  // keys to be new to the process.
  const int32_t a = StagingKeyIndex(tkImage, 640, 480, false);
  EXPECT_EQ(StagingKeyIndex(tkImage, 640, 480, false), a);
  const int32_t b = StagingKeyIndex(tkImage, 640, 480, true);
  EXPECT_EQ(b, a + 1);
  // The rule with its numbers: 15 + 20 + 60 + 1 = 96, the last term being the flag.
  EXPECT_EQ(StagingKeyBucket(tkLuminance, 10, 20, true), (5 * 3 + 2 * 10 + 3 * 20 + 1) % 512);
  // More keys than the first capacity: the table doubles and keeps every index.
  std::vector<int32_t> indices;
  // The indices are collected first and compared in a second pass, so every key is looked up again
  // after the table has grown.
  for (int32_t i = 0; i < 100; ++i) indices.push_back(StagingKeyIndex(tkRGB565, i + 1, 7, false));
  for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(StagingKeyIndex(tkRGB565, i + 1, 7, false), indices[size_t(i)]);
  EXPECT_GE(StagingKeyCapacity(), 100);
  // Sizes whose sums wrap stay in range.
  EXPECT_LT(StagingKeyBucket(tkTargetDeep, INT32_MAX, INT32_MAX, true), 512);
  // Three times INT32_MAX does not fit in 32 bits. A signed remainder of a wrapped sum could be
  // negative, so the lower bound needs its own check.
  EXPECT_GE(StagingKeyBucket(tkTargetDeep, INT32_MAX, INT32_MAX, true), 0);
}

TEST_F(DrawingTest, TwoSliceLockBoxStacksTheSlices) {
  auto volume = core::TRef<TVolumeTexture>::Adopt(Renderer->CreateVolumeTexture(4, 4, 4));
  ASSERT_TRUE(volume);
  // The box runs from (1, 1, 1) to (3, 4, 3), the far corner excluded: 2 wide, 3 high, 2 deep. The
  // slices lie one below the other in the bitmap, hence a height of 3 * 2 = 6.
  raster::TBitmap* bitmap = volume->LockBox(0, 1, 1, 1, 3, 4, 3);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->Width(), 2);
  EXPECT_EQ(bitmap->Height(), 6);
  auto* rows = static_cast<raster::TSysBitmap*>(bitmap);
  // Row 3 is row 1 of the box in its second slice: one slice (64 bytes) after row 0.
  EXPECT_EQ(rows->ScanLines8(3) - rows->ScanLines8(0), 64);
  // Rows keep the pitch of the whole volume, 4 texels of 4 bytes, and not the 8 bytes of the box.
  // The step from row 2 to row 3 is larger than the others, so rows have to be reached through
  // ScanLines8 and not by adding one stride.
  EXPECT_EQ(rows->ScanLines8(1) - rows->ScanLines8(0), 16);
  EXPECT_TRUE(volume->UnlockBox(0, bitmap));
  EXPECT_EQ(volume->LockBox(0, 0, 0, 0, 5, 1, 1), nullptr);  // outside
  EXPECT_EQ(volume->LockBox(0, 2, 0, 0, 2, 1, 1), nullptr);  // empty
}

// Builds the container that CreateShader takes: the source length in four bytes, lowest first,
// then the source without a terminator. "abc" becomes 3, 0, 0, 0, 'a', 'b', 'c'.
std::vector<uint8_t> ShaderCode(const std::string& Source) {
  std::vector<uint8_t> code(4 + Source.size());
  const auto n = uint32_t(Source.size());
  for (int i = 0; i < 4; ++i) code[size_t(i)] = uint8_t(n >> (8 * i));
  std::memcpy(code.data() + 4, Source.data(), Source.size());
  return code;
}

TEST_F(DrawingTest, VolumeLookupIsTrilinear) {
  auto volume = core::TRef<TVolumeTexture>::Adopt(Renderer->CreateVolumeTexture(4, 4, 4));
  ASSERT_TRUE(volume);
  const std::vector<uint8_t> texels = RandomBytes(4 * 4 * 4 * 4, 7);
  raster::TBitmap* bitmap = volume->LockBox(0, 0, 0, 0, 4, 4, 4);
  ASSERT_NE(bitmap, nullptr);
  // With the full box locked, the 16 bitmap rows are the 4 slices of 4 rows in order: row r is
  // line r % 4 of slice r / 4. The file written below has the same order.
  for (int32_t r = 0; r < 16; ++r)
    std::memcpy(static_cast<raster::TSysBitmap*>(bitmap)->ScanLines8(r), texels.data() + r * 16, 16);
  ASSERT_TRUE(volume->UnlockBox(0, bitmap));
  // The lookup point is a constant, so every pixel of the quad gets the same result and reading
  // one is enough. Alpha one keeps the old contents of the back buffer out of it.
  auto shader = core::TRef<T3DShader>::Adopt(Renderer->CreateShader(
      ShaderCode("uniform sampler3D s0;\nvoid main() { oC0 = vec4(texture(s0, c[0].xyz).rgb, 1.0); }"),
      false));
  ASSERT_TRUE(shader);
  char path[] = "/tmp/xyl_volume_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, texels.data(), texels.size()), ssize_t(texels.size()));
  close(fd);
  ASSERT_TRUE(Renderer->BeginScene());
  // Draw below passes no texture of its own, so the volume bound here at stage 0 is what s0
  // samples.
  ASSERT_TRUE(Renderer->SetTextures(0, volume.Get()));
  ASSERT_TRUE(Renderer->SetShader(shader.Get()));
  // The points fall between texel centres: 0.3 lies at 0.3 * 4 - 0.5 = 0.7, so texel 1 weighs 70
  // per cent along x. With 0.9 and 0.05 the position is 3.1 and -0.3, beyond the outer centres,
  // which brings in the handling of the edges.
  const float points[][3] = {{0.3f, 0.6f, 0.45f}, {0.1f, 0.9f, 0.7f}, {0.55f, 0.2f, 0.05f}};
  for (const auto& p : points) {
    ASSERT_TRUE(Renderer->SetShaderConstants(0, p, 1, false));
    ASSERT_TRUE(Draw(nullptr, 0));
    auto back = ReadBack();
    char args[96];
    std::snprintf(args, sizeof args, "trilinear 4 4 4 %.6f %.6f %.6f %s", p[0], p[1], p[2], path);
    const std::vector<int> want = Numbers(Reference(args));
    ASSERT_EQ(want.size(), 4u);
    // Alpha is left out because the shader sets it itself.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(back->Lines8(4)[4 * 4 + ch], want[size_t(ch)], 1) << ch;
  }
  unlink(path);
  // The shader and the volume belong to this test, so both are unbound before their references go.
  ASSERT_TRUE(Renderer->SetShader(nullptr));
  ASSERT_TRUE(Renderer->SetTextures(0, nullptr));
  ASSERT_TRUE(Renderer->EndScene());
}

// The container's byte count is checked against what follows it and the cap.
TEST(ShaderContainer, SourceLiesInsideTheGivenBytes) {
  struct TCase {
    std::vector<uint8_t> Code;
    size_t Want;  // source bytes found; 0 when refused
  };
  const TCase cases[] = {
      {{}, 0},
      {{3, 0, 0}, 0},
      {{0, 0, 0, 0, 'x'}, 0},
      {{1, 0, 0, 0, 'x'}, 1},
      {{1, 0, 0, 0, 'x', 'y'}, 1},  // bytes after the source are ignored
      {{2, 0, 0, 0, 'x'}, 0},
      {{0xFF, 0xFF, 0xFF, 0xFF, 'x'}, 0},
      {{0xFC, 0xFF, 0xFF, 0xFF, 'x'}, 0},  // 4 + count wraps around 32 bits
  };
  for (const TCase& c : cases) {
    // The span points into the given bytes and copies nothing, as the check of data() shows. The
    // container therefore has to outlive it.
    const std::span<const uint8_t> source = ShaderSourceOf(c.Code);
    EXPECT_EQ(source.size(), c.Want) << c.Code.size();
    if (c.Want) {
      EXPECT_EQ(source.data(), c.Code.data() + 4);
    }
  }
  // One byte more than the cap needs, so that the second count, cap + 1, still fits the bytes that
  // are there and can be refused for exceeding the cap alone.
  std::vector<uint8_t> atCap(4 + kMaxShaderBytes + 1, 'x');
  std::memcpy(atCap.data(), &kMaxShaderBytes, 4);  // little-endian machine
  EXPECT_EQ(ShaderSourceOf(atCap).size(), kMaxShaderBytes);
  const uint32_t above = kMaxShaderBytes + 1;
  std::memcpy(atCap.data(), &above, 4);
  EXPECT_TRUE(ShaderSourceOf(atCap).empty());
}

TEST(VertexLayout, OffsetsAndStrides) {
  // Normal, Diffuse and Specular hold 0 where the component is absent; the loop makes the same
  // replacement before it compares.
  struct TCase {
    uint32_t Components;
    int32_t Tex;
    uint32_t Format;
    int32_t Stride, Normal, Diffuse, Specular, TexOffset;
  };
  // A position takes 12 bytes, a normal 12, each colour 4 and each texture coordinate pair 8. The
  // first row is 12 + 4 + 2 * 8 = 32, the fourth 12 + 4 + 8 * 8 = 80. Without coordinates
  // TexOffset equals the stride.
  const TCase cases[] = {
      {vcDiffuse, 2, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX(2), 32, 0, 12, 0, 16},
      {vcNormal | vcDiffuse | vcSpecular, 0, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR,
       32, 12, 24, 28, 32},
      {0, 0, D3DFVF_XYZ, 12, 0, 0, 0, 12},
      {vcSpecular, 8, D3DFVF_XYZ | D3DFVF_SPECULAR | D3DFVF_TEX(8), 80, 0, 0, 12, 16},
      {vcDiffuse, 9, D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, 0, 12, 0, 16},  // a count outside 0 .. 8: none
      {vcDiffuse, -1, D3DFVF_XYZ | D3DFVF_DIFFUSE, 16, 0, 12, 0, 16},
  };
  for (const TCase& c : cases) {
    const TVertexLayout l = ComputeVertexLayout(c.Components, c.Tex);
    EXPECT_EQ(l.Format, c.Format) << c.Components << "/" << c.Tex;
    EXPECT_EQ(l.Stride, c.Stride) << c.Components << "/" << c.Tex;
    EXPECT_EQ(l.HasNormal ? l.NormalOffset : 0, c.Normal);
    EXPECT_EQ(l.HasDiffuse ? l.DiffuseOffset : 0, c.Diffuse);
    EXPECT_EQ(l.HasSpecular ? l.SpecularOffset : 0, c.Specular);
    EXPECT_EQ(l.TexOffset, c.TexOffset);
  }
}

// Two constants with count 1 read as (a, b, 0, 0); the alpha is 1 - w, so a
// non-zero w would show.
TEST_F(DrawingTest, ShortConstantsArePaddedWithZeros) {
  auto shader = core::TRef<T3DShader>::Adopt(
      Renderer->CreateShader(ShaderCode("void main() { oC0 = vec4(c[0].xyz, 1.0 - c[0].w); }"), false));
  ASSERT_TRUE(shader);
  ASSERT_TRUE(Renderer->BeginScene());
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0xFF000000u, 0, cfTarget));
  // A previous call leaves garbage in the register first.
  const float junk[4] = {0.9f, 0.9f, 0.9f, 0.9f};
  ASSERT_TRUE(Renderer->SetShaderConstants(0, junk, 1, false));
  const float two[2] = {0.2f, 0.6f};
  // Count 1 promises a register of four floats while the array has two; the missing z and w have
  // to be written as zeros.
  ASSERT_TRUE(Renderer->SetShaderConstants(0, two, 1, false));
  ASSERT_TRUE(Renderer->SetShader(shader.Get()));
  ASSERT_TRUE(Draw(nullptr, 0));
  // 0.2 * 255 = 51 = 0x33 and 0.6 * 255 = 153 = 0x99. Leftover junk would show as blue above zero
  // and an alpha below FF.
  EXPECT_EQ(ReadBack()->Lines32(3)[3], 0xFF339900u);
  ASSERT_TRUE(Renderer->SetShader(nullptr));
  ASSERT_TRUE(Renderer->EndScene());
}

TEST_F(DrawingTest, SetShaderNilClearsBothShaders) {
  auto pixel =
      core::TRef<T3DShader>::Adopt(Renderer->CreateShader(ShaderCode("void main() { oC0 = v0; }"), false));
  auto vertex = core::TRef<T3DShader>::Adopt(
      Renderer->CreateShader(ShaderCode("void main() { oPos = iPosition; oD0 = iDiffuse; }"), true));
  ASSERT_TRUE(pixel && vertex);
  IDirect3DDevice9Ex* device = Renderer->Store->Device;
  // The vertex shader is set first and the pixel shader second, so the checks show that setting
  // one kind leaves the other bound.
  ASSERT_TRUE(Renderer->SetShader(vertex.Get()));
  ASSERT_TRUE(Renderer->SetShader(pixel.Get()));
  IDirect3DPixelShader9* ps = nullptr;
  IDirect3DVertexShader9* vs = nullptr;
  device->GetPixelShader(&ps);
  device->GetVertexShader(&vs);
  EXPECT_EQ(ps, static_cast<T3DShader9*>(pixel.Get())->PixelShader);
  EXPECT_EQ(vs, static_cast<T3DShader9*>(vertex.Get())->VertexShader);  // kept by the pixel shader
  // The getters add a reference to what they return, as COM getters do, so each shader found has
  // to be released once. After SetShader(nullptr) they return null and there is nothing to
  // release.
  ps->Release();
  vs->Release();
  ASSERT_TRUE(Renderer->SetShader(nullptr));
  device->GetPixelShader(&ps);
  device->GetVertexShader(&vs);
  EXPECT_EQ(ps, nullptr);
  EXPECT_EQ(vs, nullptr);
}

// A vertex shader places the vertices itself (device clip space, y up) and
// gives the colour; the fixed pixel stages pass the colour on.
TEST_F(DrawingTest, VertexShaderPlacesAndColoursTheQuad) {
  // The formula does the fixture's projection by hand: x = -0.5 becomes -1.125 and x = 3.5 becomes
  // -0.125, so the quad covers pixels 0 to 3.
  auto vertex = core::TRef<T3DShader>::Adopt(Renderer->CreateShader(
      ShaderCode("void main() { oPos = vec4(iPosition.x * 0.25 - 1.0, 1.0 - iPosition.y * 0.25, 0.0, 1.0);"
                 " oD0 = vec4(c[3].x, 1.0, 0.0, 1.0); }"),
      true));
  ASSERT_TRUE(vertex);
  ASSERT_TRUE(Renderer->BeginScene());
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0xFF000000u, 0, cfTarget));
  const float half[4] = {0.5f, 0, 0, 0};
  // The last argument picks the vertex shader's registers; with false the value would go to the
  // pixel shader's.
  ASSERT_TRUE(Renderer->SetShaderConstants(3, half, 1, true));
  ASSERT_TRUE(Renderer->SetShader(vertex.Get()));
  SetQuad(0, 0, 4, 4, 0xFFFFFFFFu);
  ASSERT_TRUE(Draw(nullptr, dfModulateColor));
  auto back = ReadBack();
  // 0.5 * 255 = 127.5 rounds up to 0x80. Pixels (1, 1) and (3, 3) are inside the quad, and (4, 4)
  // is the first one past its corner.
  EXPECT_EQ(back->Lines32(1)[1], 0xFF80FF00u);
  EXPECT_EQ(back->Lines32(3)[3], 0xFF80FF00u);
  EXPECT_EQ(back->Lines32(4)[4], 0xFF000000u);
  ASSERT_TRUE(Renderer->SetShader(nullptr));
  ASSERT_TRUE(Renderer->EndScene());
}

// Containers whose length exceeds their bytes, a vertex fill past either
// array, sources that do not compile: refused, nothing read or written past an end.
TEST_F(DrawingTest, BadContainersAndFillsAreRefused) {
  std::vector<uint8_t> code = ShaderCode("void main() { oC0 = v0; }");
  // The source is 25 bytes long, so adding one to the lowest length byte needs no carry and makes
  // the count 26.
  code[0] = uint8_t(code[0] + 1);  // one byte more than there is
  EXPECT_EQ(Renderer->CreateShader(code, false), nullptr);
  EXPECT_EQ(Renderer->LastResult, drInvalid);
  // Three bytes do not even hold the length field.
  EXPECT_EQ(Renderer->CreateShader(std::span<const uint8_t>(code.data(), 3), false), nullptr);
  const std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 'x'};
  EXPECT_EQ(Renderer->CreateShader(huge, false), nullptr);
  EXPECT_EQ(Renderer->CreateShader(ShaderCode("void main() { this is not GLSL }"), false), nullptr);
  EXPECT_EQ(Renderer->LastResult, drInvalid);
  // The explicit length of 19 takes the string past its embedded zero. A constructor without it
  // would stop there and leave a shader text with nothing wrong in this respect.
  EXPECT_EQ(Renderer->CreateShader(ShaderCode(std::string("void main() {}\0junk", 19)), false), nullptr);

  // Fill takes the first vertex in the list, the array, the first element in the array and the
  // count. Both ranges have to fit: 1 + 4 is past the list, 2 + 3 past the array, and 2 + 2 ends
  // exactly at the end of both.
  TVertexData v[4];
  EXPECT_FALSE(Quad->Fill(1, v, 0, 4));                                   // past the list's 4 vertices
  EXPECT_FALSE(Quad->Fill(0, std::span<const TVertexData>(v, 3), 0, 4));  // past the array
  EXPECT_FALSE(Quad->Fill(0, v, 2, 3));
  EXPECT_FALSE(Quad->Fill(-1, v, 0, 1));
  EXPECT_TRUE(Quad->Fill(2, v, 2, 2));
  EXPECT_FALSE(Renderer->SetShaderConstants(0, {}, -1, false));
  EXPECT_FALSE(Renderer->SetShaderConstants(31, {}, 2, false));  // past the pixel registers
  // 31 + 1 reaches the end of the 32 pixel registers and is accepted, where 31 + 2 was refused. An
  // empty array is no error, since missing values are filled with zeros.
  EXPECT_TRUE(Renderer->SetShaderConstants(31, {}, 1, false));
}

TEST_F(DrawingTest, BadSizesTargetsAndLocksFailWithTheirKind) {
  // Zero, negative and oversized sides, each in one dimension while the other is valid, so that
  // both dimensions are seen to be checked.
  const int32_t sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {kMaxTextureSide + 1, 4}, {4, 100000}};
  for (const auto& s : sizes) {
    EXPECT_EQ(Renderer->CreateTexture(tkImage, s[0], s[1], 0), nullptr) << s[0] << "x" << s[1];
    EXPECT_EQ(Renderer->LastResult, drInvalid);
    EXPECT_EQ(Renderer->CreateVolumeTexture(s[0], s[1], 2), nullptr);
    EXPECT_EQ(Renderer->LastResult, drInvalid);
  }
  EXPECT_EQ(Renderer->CreateTexture(TTextureKind(6), 4, 4, 0), nullptr);
  EXPECT_EQ(Renderer->CreateVertexList(0, vcDiffuse, 1), nullptr);
  EXPECT_EQ(Renderer->CreateVertexList(kMaxVertexCount + 1, vcDiffuse, 1), nullptr);
  EXPECT_FALSE(Renderer->SetRenderTarget(nullptr));
  EXPECT_EQ(Renderer->LastResult, drInvalid);
  auto texture = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkImage, 8, 8, 0));
  T3DSurface* level = texture->GetSurfaceLevel(0);
  EXPECT_EQ(texture->GetSurfaceLevel(1), nullptr);
  EXPECT_EQ(texture->GetSurfaceLevel(-1), nullptr);
  // In order: past the right edge, starting before the left edge, empty because left equals right,
  // and turned inside out.
  for (const TRect& r : {TRect{0, 0, 9, 8}, TRect{-1, 0, 4, 4}, TRect{4, 4, 4, 6}, TRect{5, 5, 2, 2}})
    EXPECT_EQ(level->LockRect(r, false), nullptr)
        << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  raster::TBitmap* none = nullptr;
  EXPECT_FALSE(level->UnlockRect(none));
  // Over the video-memory budget.
  SetVideoMemoryBudget(VideoMemoryInUse() + 1000);
  // 64 * 64 texels of 4 bytes are 16384 bytes, far above the 1000 left in the budget. The result
  // has to differ from drInvalid, so that a caller can tell a lack of memory from a bad size.
  EXPECT_EQ(Renderer->CreateTexture(tkImage, 64, 64, 0), nullptr);
  EXPECT_EQ(Renderer->LastResult, drOutOfVideoMemory);
  EXPECT_EQ(Renderer->CreateTexture(tkTargetRGBA, 64, 64, 0), nullptr);
  EXPECT_EQ(Renderer->LastResult, drOutOfVideoMemory);
  // The budget belongs to no single renderer, so it is set again here and the small limit does not
  // reach the tests that follow.
  SetVideoMemoryBudget(-1);
}

TEST_F(DrawingTest, LightingIsRefusedAndTheDrawLeftUndone) {
  TLogCapture log;
  ASSERT_TRUE(Renderer->BeginScene());
  EXPECT_FALSE(Draw(nullptr, dfLighting));
  EXPECT_EQ(Renderer->LastResult, drInvalid);
  // The refusal concerns that one draw: the renderer and the scene stay usable, and the next draw
  // succeeds.
  EXPECT_TRUE(Draw(nullptr, 0));
  ASSERT_TRUE(Renderer->EndScene());
}

// The fixed-function stages compile once per distinct state, not per draw.
TEST_F(DrawingTest, FixedFunctionProgramsAreCachedByState) {
  std::vector<uint8_t> argb = RandomBytes(kSide * kSide * 4, 9);
  auto texture = Filled(tkImage, argb);
  ASSERT_TRUE(Renderer->BeginScene());
  // One draw in each of the two states, so that both programs exist before they are counted.
  ASSERT_TRUE(Draw(texture.Get(), dfUseTextures | dfModulateColor));
  ASSERT_TRUE(Draw(texture.Get(), dfUseTextures));
  const int32_t made = FixedFunctionProgramCount();
  // The states alternate, so every draw differs from the one before. A cache that remembered just
  // the last program would make new ones here.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(Draw(texture.Get(), dfUseTextures | dfModulateColor));
    ASSERT_TRUE(Draw(texture.Get(), dfUseTextures));
  }
  EXPECT_EQ(FixedFunctionProgramCount(), made);
  ASSERT_TRUE(Renderer->EndScene());
}

// ---- Device loss ----

struct TCounts {
  // Killed counts renderers that were told of the loss, Released counts resources that were told
  // to let go.
  int Killed = 0, Released = 0;
};

TEST_F(DrawingTest, InjectedLossTellsEveryUserOnceAndTheNextRendererGetsANewDevice) {
  TLogCapture log;
  TCounts counts;
  TRendererParams params;
  params.Format = D3DFMT_A8R8G8B8;
  // Made on the same device, this renderer shares the first one's store, which is why a loss met
  // by one has to reach the other too.
  auto second = core::TRef<T3DRenderer>::Adopt(Engine->CreateRenderer(Device.Get(), params));
  ASSERT_TRUE(second);
  IDirect3DDevice9Ex* before = Renderer->Store->Device;
  EXPECT_EQ(static_cast<T3DRenderer9*>(second.Get())->Store, Renderer->Store);
  Renderer->OnKilled = [&] { ++counts.Killed; };
  second->OnKilled = [&] { ++counts.Killed; };
  auto texture = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkImage, 8, 8, 0));
  auto volume = core::TRef<TVolumeTexture>::Adopt(Renderer->CreateVolumeTexture(2, 2, 2));
  auto shader =
      core::TRef<T3DShader>::Adopt(Renderer->CreateShader(ShaderCode("void main() { oC0 = v0; }"), false));
  texture->OnRelease = [&] { ++counts.Released; };
  volume->OnRelease = [&] { ++counts.Released; };
  Quad->OnRelease = [&] { ++counts.Released; };
  shader->OnRelease = [&] { ++counts.Released; };
  // A staging texture waiting in the pool goes with the store.
  raster::TBitmap* bitmap = texture->GetSurfaceLevel(0)->LockRect({0, 0, 8, 8}, false);
  ASSERT_TRUE(texture->GetSurfaceLevel(0)->UnlockRect(bitmap));
  texture->Commit();
  EXPECT_GE(PooledStagingCount(), 1);
  // Armed before the call: the next Clear gets the lost-device answer, and the renderer treats it
  // as a real loss.
  InjectResult(TCallKind::Clear, D3DERR_DEVICELOST, 1);
  ASSERT_TRUE(Renderer->BeginScene());
  EXPECT_FALSE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
  // Both renderers, although only one of them met the failure. The four releases are the texture,
  // the volume, the shader and the fixture's quad.
  EXPECT_EQ(counts.Killed, 2);
  EXPECT_EQ(counts.Released, 4);
  EXPECT_EQ(Renderer->State.load(), dsLost);
  EXPECT_EQ(Renderer->Store, nullptr);
  EXPECT_EQ(PooledStagingCount(), 0);
  EXPECT_EQ(Device->FindAttachment<TDevStore>(), nullptr);
  int lost = 0;
  // The loss is logged once for the shared store and not once per renderer.
  for (const std::string& line : log.Lines())
    lost += line.find("T3DRenderer9: DEVICE LOST!") != std::string::npos;
  EXPECT_EQ(lost, 1);
  // Later calls on the dead renderer fail quietly and tell nobody again.
  EXPECT_FALSE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
  EXPECT_EQ(Renderer->CreateTexture(tkImage, 4, 4, 0), nullptr);
  EXPECT_EQ(counts.Killed, 2);
  // The texture object is still alive through its reference, but what it held on the device is
  // gone, so it has no level to give.
  EXPECT_EQ(texture->GetSurfaceLevel(0), nullptr);
  // The second dead renderer is dropped and the injected results are cleared, so the next renderer
  // starts without either.
  second.Reset();
  ResetTestHooks();
  auto next = core::TRef<T3DRenderer9>::Adopt(
      static_cast<T3DRenderer9*>(Engine->CreateRenderer(Device.Get(), params)));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->State.load(), dsReady);
  EXPECT_NE(next->Store->Device, nullptr);
  (void)before;  // the old device may be freed and its address reused: only liveness is checked
  EXPECT_TRUE(next->BeginScene());
  EXPECT_TRUE(next->EndScene());
}

TEST_F(DrawingTest, NewRendererOnTheSameWindowedDeviceKeepsDeviceAndTextures) {
  TCounts counts;
  auto texture = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkImage, 8, 8, 0));
  texture->OnRelease = [&] { ++counts.Released; };
  // The store hangs on the device and not on the renderer, so these pointers stay valid across the
  // Reset below and can be compared afterwards.
  TDevStore* store = Renderer->Store;
  IDirect3DDevice9Ex* device = store->Device;
  Renderer.Reset();
  TRendererParams params;
  params.Format = D3DFMT_A8R8G8B8;
  Renderer = core::TRef<T3DRenderer9>::Adopt(
      static_cast<T3DRenderer9*>(Engine->CreateRenderer(Device.Get(), params)));
  ASSERT_TRUE(Renderer);
  EXPECT_EQ(Renderer->Store, store);
  EXPECT_EQ(Renderer->Store->Device, device);
  EXPECT_EQ(counts.Released, 0);
  EXPECT_NE(texture->GetSurfaceLevel(0), nullptr);
  // The quad was made by the renderer that is now gone. Drawing it together with the old texture
  // shows that both resources depend on the store alone.
  T3DTexture* textures[1] = {texture.Get()};
  ASSERT_TRUE(Renderer->BeginScene());
  EXPECT_TRUE(Renderer->DrawTextured(textures, 1, Quad.Get(), dfUseTextures));
  ASSERT_TRUE(Renderer->EndScene());
}

// The fault mended: a staging texture locked by a decoder when its store goes
// lives until the unlock, which answers false and uploads nothing.
TEST_F(DrawingTest, StagingLockedWhenTheStoreGoesLivesUntilItsUnlock) {
  auto texture = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkImage, 8, 8, 0));
  T3DSurface* level = texture->GetSurfaceLevel(0);
  raster::TBitmap* bitmap = nullptr;
  // Locked on another thread but joined at once: the owner of the lock is a different thread,
  // while the order of lock, loss and unlock stays fixed.
  std::thread decoder([&] { bitmap = level->LockRect({0, 0, 8, 8}, false); });
  decoder.join();
  ASSERT_NE(bitmap, nullptr);
  Renderer->OnKilled = [] {};
  InjectResult(TCallKind::Clear, D3DERR_DEVICELOST, 1);
  EXPECT_FALSE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
  ASSERT_EQ(Renderer->Store, nullptr);
  // The decoder goes on writing into memory that is still there, then unlocks.
  bool unlocked = true;
  std::thread finish([&] {
    auto* rows = static_cast<raster::TSysBitmap*>(bitmap);
    // Eight rows of 8 texels with 4 bytes each, the whole of the locked area.
    for (int32_t y = 0; y < 8; ++y) std::memset(rows->ScanLines8(y), 0x7F, 32);
    unlocked = level->UnlockRect(bitmap);
  });
  finish.join();
  EXPECT_FALSE(unlocked);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_FALSE(static_cast<T3DTexture9*>(texture.Get())->Dirty);
  EXPECT_EQ(static_cast<T3DTexture9*>(texture.Get())->Staging, nullptr);
}

// A decoder thread locking, writing and unlocking a texture over and over
// while the render thread meets a loss: every lock either fails or lasts until
// its unlock, and nothing is touched after it went.
TEST_F(DrawingTest, LossWhileAnotherThreadKeepsLockingTheStaging) {
  auto texture = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkImage, 8, 8, 0));
  T3DSurface* level = texture->GetSurfaceLevel(0);
  // Tells the main thread that a lock has succeeded, so that the loss cannot come before the
  // decoder has begun.
  std::atomic<bool> lockedOnce{false};
  std::atomic<int32_t> locks{0}, unlocks{0};
  std::thread decoder([&] {
    for (int i = 0; i < 300; ++i) {
      raster::TBitmap* bitmap = level->LockRect({0, 0, 8, 8}, false);
      // Once the store is gone each lock returns null. The loop is bounded by its count and not by
      // success, so the thread ends either way.
      if (!bitmap) continue;
      ++locks;
      lockedOnce = true;
      auto* rows = static_cast<raster::TSysBitmap*>(bitmap);
      for (int32_t y = 0; y < 8; ++y) std::memset(rows->ScanLines8(y), i & 0xFF, 32);
      // The answer is not checked, because the loss may fall between lock and unlock and then
      // false is correct. What has to hold either way is that the pointer is nulled.
      level->UnlockRect(bitmap);
      ++unlocks;
      EXPECT_EQ(bitmap, nullptr);
    }
  });
  while (!lockedOnce) std::this_thread::yield();
  Renderer->OnKilled = [] {};
  InjectResult(TCallKind::Clear, D3DERR_DEVICELOST, 1);
  EXPECT_FALSE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
  decoder.join();
  EXPECT_EQ(Renderer->Store, nullptr);
  // Read after the join, when neither counter can change any more.
  EXPECT_EQ(locks.load(), unlocks.load());
  EXPECT_EQ(static_cast<T3DTexture9*>(texture.Get())->Staging, nullptr);
}

TEST_F(DrawingTest, ClearWithCountZeroClearsTheViewportAndDepthAloneNothing) {
  ASSERT_TRUE(Renderer->BeginScene());
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0xFF112233u, 0, cfTarget));
  // The call succeeds though it clears nothing visible: the colour is left alone because the flags
  // do not name the target.
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0xFF445566u, 0, cfZBuffer));
  EXPECT_EQ(ReadBack()->Lines32(5)[5], 0xFF112233u);
  // The rectangle gives left, top, right and bottom, so the viewport covers columns 2 and 3 and
  // rows 2 to 5.
  ASSERT_TRUE(Renderer->SetViewport({2, 2, 4, 6}, 0, 1));
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0xFF00FF00u, 0, cfTarget));
  const TRect wide{0, 0, kSide, 3};
  ASSERT_TRUE(Renderer->Clear(&wide, 1, 0xFF0000FFu, 0, cfTarget));  // cut to the viewport too
  // The wide rectangle covers rows 0 to 2 and, cut to the viewport, leaves pixels (2, 2) and (3,
  // 2) to turn blue. Row 3 stays green, and column 5 and row 6 lie outside the viewport and keep
  // the first colour.
  auto back = ReadBack();
  EXPECT_EQ(back->Lines32(1)[1], 0xFF112233u);
  EXPECT_EQ(back->Lines32(2)[2], 0xFF0000FFu);
  EXPECT_EQ(back->Lines32(3)[3], 0xFF00FF00u);
  EXPECT_EQ(back->Lines32(2)[5], 0xFF112233u);
  EXPECT_EQ(back->Lines32(6)[3], 0xFF112233u);
  ASSERT_TRUE(Renderer->EndScene());
}

TEST_F(DrawingTest, StretchRectCopiesBetweenTargets) {
  ASSERT_TRUE(Renderer->BeginScene());
  auto target = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkTargetRGBA, kSide, kSide, 0));
  ASSERT_TRUE(Renderer->SetRenderTarget(target->GetSurfaceLevel(0)));
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0x80FF0000u, 0, cfTarget));
  const TRect corner{0, 0, 2, 2};
  ASSERT_TRUE(Renderer->Clear(&corner, 1, 0xFF00FF00u, 0, cfTarget));
  ASSERT_TRUE(Renderer->SetRenderTarget(Renderer->BackBuffer));
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0, 0, cfTarget));
  const TRect source{0, 0, 4, 4}, dest{4, 4, 8, 8};
  // Source and destination are both 4 x 4, so pixels move by (4, 4) without scaling: (0, 0) from
  // the green corner lands on (4, 4), and (3, 3) on (7, 7). The alpha of 0x80 arrives unchanged,
  // so this is a copy and not a blend.
  ASSERT_TRUE(Renderer->StretchRect(target->GetSurfaceLevel(0), Renderer->BackBuffer, &source, &dest, 1));
  auto back = ReadBack();
  EXPECT_EQ(back->Lines32(4)[4], 0xFF00FF00u);
  EXPECT_EQ(back->Lines32(7)[7], 0x80FF0000u);
  EXPECT_EQ(back->Lines32(0)[0], 0u);
  // The rectangle reaches 12 on a target of 8 and is refused instead of being cut to fit.
  const TRect outside{6, 6, 12, 12};
  EXPECT_FALSE(Renderer->StretchRect(target->GetSurfaceLevel(0), Renderer->BackBuffer, &source, &outside, 1));
  ASSERT_TRUE(Renderer->EndScene());
}

}  // namespace
}  // namespace render3d

namespace render3d {
namespace {

// Built on the engine fixture alone, because DrawingTest would bring up its own offscreen device
// and renderer while this test needs a device with screen bounds.
class ExclusiveLossTest : public TEngineFixture {};

// A loss of an exclusive device while devices are usable: the next renderer
// comes up windowed, its first BeginScene discards the store and answers
// false, and the renderer after that is exclusive again.
TEST_F(ExclusiveLossTest, ComesBackWindowedThenExclusive) {
  TLogCapture log;
  core::TRef<TDrawDevice> device = core::New<TDrawDevice>(0);
  device->SetBounds({0, 0, 64, 32}, {0, 0}, true);
  TRendererParams params;
  params.Bounds = {0, 0, 64, 32};
  int killed = 0;
  // Makes a renderer on the one device each time, so that what a loss leaves attached to that
  // device carries over to the next. Every renderer counts into the same variable.
  auto make = [&] {
    auto r = core::TRef<T3DRenderer9>::Adopt(
        static_cast<T3DRenderer9*>(Engine->CreateRenderer(device.Get(), params)));
    if (r) r->OnKilled = [&] { ++killed; };
    return r;
  };
  auto first = make();
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->Exclusive);
  InjectResult(TCallKind::Clear, D3DERR_DEVICELOST, 1);
  EXPECT_FALSE(first->Clear(nullptr, 0, 0, 0, cfTarget));
  EXPECT_EQ(killed, 1);
  // The dead renderer is let go before the next one is made on the device, and the same is done
  // with the second below.
  first.Reset();
  auto second = make();
  ASSERT_TRUE(second);
  // The wish for exclusive mode is kept apart from the mode obtained. The difference between the
  // two is what the first BeginScene acts on.
  EXPECT_FALSE(second->Exclusive);
  EXPECT_TRUE(second->ExclusiveWanted);
  EXPECT_FALSE(second->BeginScene());
  // Discarding the windowed store tells its renderer as a loss would, so the count rises to two
  // and the device has no store left. The third renderer has to build a new one.
  EXPECT_EQ(killed, 2);
  EXPECT_EQ(device->FindAttachment<TDevStore>(), nullptr);
  second.Reset();
  auto third = make();
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->Exclusive);
  EXPECT_TRUE(third->BeginScene());
  EXPECT_TRUE(third->EndScene());
  // The log line checked next is written when the exclusive renderer goes, so the reset has to
  // come first.
  third.Reset();
  EXPECT_TRUE(log.Contains("Dispose FullScreen, R= (0, 0, 64, 32)"));
}

// The bitmaps of locks name the channel order the device keeps: red in the
// high bits of R5G6B5 and the low 16 bits of A16B16G16R16.
TEST_F(DrawingTest, LockedBitmapsNameTheirTrueChannelOrder) {
  auto texture = core::TRef<T3DTexture>::Adopt(Renderer->CreateTexture(tkRGB565, 4, 4, 0));
  T3DSurface* level = texture->GetSurfaceLevel(0);
  EXPECT_EQ(level->GetPixelFormat(), raster::pfR5G6B5.Get());
  raster::TBitmap* bitmap = level->LockRect({0, 0, 4, 4}, false);
  ASSERT_NE(bitmap, nullptr);
  auto* rows = static_cast<raster::TSysBitmap*>(bitmap);
  rows->FillRect({0, 0, 4, 4}, 0xFFFF0000u);  // opaque red
  // Full red fills the top five bits: 31 << 11 = 0xF800. If the bitmap named blue as the high
  // channel, the same fill would leave 0x001F.
  EXPECT_EQ(rows->ScanLines16(0)[0], 0xF800u);
  EXPECT_TRUE(level->UnlockRect(bitmap));
}

}  // namespace
}  // namespace render3d
