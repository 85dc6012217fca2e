// The 3D drawer on the GL device (Mesa through EGL, off screen): the named
// shader set made by the device layer, and a captured frame read back and
// compared with raster's fill of the same rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/drawer3d.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::TEngineFixture;

constexpr int32_t kDrawer3dDeviceW = 96, kDrawer3dDeviceH = 64;

// Clears the target, draws two rectangles and the letterbox bars around its view.
class TRectanglesItem : public TDrawItem {
 public:
  void Draw(T3DDrawer* Drawer) override {
    Drawer->ClearRect(0xFF204060u, {0, 0, kDrawer3dDeviceW, kDrawer3dDeviceH});
    Drawer->ClearRect(0xFFFF0000u, {5, 7, 30, 20});
    Drawer->ClearRect(0xFF00FF00u, {40, 30, 90, 60});
    Drawer->FillMargins(0x102030u);
  }
};

class TDrawerDeviceTest : public TEngineFixture {
 protected:
  void SetUp() override {
    // No disk-cache writer thread still ending under the exit's leak check
    // (see gl_shader_rig.cpp); set before the process's display opens.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    TEngineFixture::SetUp();
    Device = Engine->CreateOffscreenDevice(kDrawer3dDeviceW, kDrawer3dDeviceH);
    ASSERT_NE(Device, nullptr);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
    Drawer = core::New<T3DDrawer>(Screen.Get());
    Drawer->Offscreen = 1;
  }
  void TearDown() override {
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
    TEngineFixture::TearDown();
  }
  core::TRef<TRendererDevice> Device;
  core::TRef<T3DScreen> Screen;
  core::TRef<T3DDrawer> Drawer;
};

// Every shader of the set compiles on the device.
TEST_F(TDrawerDeviceTest, ShaderSetCompilesOnTheDevice) {
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  Drawer->InitShaders();
  for (int32_t i = 0; i < NamedShaderCount; ++i) {
    TShader* shader = Drawer->Shaders[size_t(i)];
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->DeviceShader, nullptr) << NamedShaderName(NamedShaderAt(i));
    EXPECT_TRUE(shader->DeviceShader->Valid) << NamedShaderName(NamedShaderAt(i));
  }
  Screen->EndScene(false);
}

// Off screen, the captured frame equals raster's fill of the same rectangles
// (the view rectangle (8, 4)-(88, 60) leaves bars on all four sides).
TEST_F(TDrawerDeviceTest, CaptureFrameEqualsRasterFill) {
  core::TRef<TRectanglesItem> item = core::New<TRectanglesItem>();
  TViewState view;
  view.Viewport = {0, 0, kDrawer3dDeviceW, kDrawer3dDeviceH};
  view.ViewRect = {8, 4, 88, 60};
  view.SizeX = 80;
  view.SizeY = 56;
  Drawer->CurrentView = view;
  ASSERT_TRUE(Drawer->DrawItemDirect(item.Get()));
  core::TRef<raster::TImage> frame = Drawer->CaptureFrame();
  ASSERT_NE(frame, nullptr);
  raster::TBitmap* got = frame->GetBitmap();
  ASSERT_EQ(got->Width(), kDrawer3dDeviceW);
  ASSERT_EQ(got->Height(), kDrawer3dDeviceH);

  core::TRef<raster::TSysBitmap> want = raster::CreateSysBitmap({kDrawer3dDeviceW, kDrawer3dDeviceH}, raster::pfA8R8G8B8.Get());
  want->FillRect({0, 0, kDrawer3dDeviceW, kDrawer3dDeviceH}, 0xFF204060u);
  want->FillRect({5, 7, 30, 20}, 0xFFFF0000u);
  want->FillRect({40, 30, 90, 60}, 0xFF00FF00u);
  for (const core::TRect& band : {core::TRect{0, 0, kDrawer3dDeviceW, 4}, core::TRect{0, 4, 8, 60},
                                  core::TRect{88, 4, kDrawer3dDeviceW, 60}, core::TRect{0, 60, kDrawer3dDeviceW, kDrawer3dDeviceH}})
    want->FillRect(band, 0xFF102030u);
  auto* sys = dynamic_cast<raster::TSysBitmap*>(got);
  ASSERT_NE(sys, nullptr);
  for (int32_t y = 0; y < kDrawer3dDeviceH; ++y)
    for (int32_t x = 0; x < kDrawer3dDeviceW; ++x)
      ASSERT_EQ(sys->ScanLines32(y)[x], want->ScanLines32(y)[x]) << x << ", " << y;
}

// An opaque noise picture, filled into the texture's level 0.
class TNoiseTexture : public TCustomTexture {
 public:
  explicit TNoiseTexture(T3DScreen* Screen) : TCustomTexture(Screen) {
    SetSize(32, 32);
    PointSampling = true;
  }
  static uint32_t Pixel(int32_t X, int32_t Y) {
    uint32_t h = uint32_t(X) * 73856093u ^ uint32_t(Y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return 0xFF000000u | (h & 0x00FFFFFFu);
  }
  void FillTexture(raster::TBitmap* Bitmap) override {
    auto* sys = dynamic_cast<raster::TSysBitmap*>(Bitmap);
    ASSERT_NE(sys, nullptr);
    for (int32_t y = 0; y < Bitmap->Height(); ++y)
      for (int32_t x = 0; x < Bitmap->Width(); ++x) sys->ScanLines32(y)[x] = Pixel(x, y);
  }
};

// "gauss_blur_h7" drawn through the screen's primitives with the drawer's
// shader pushed and its constants set on the renderer: the read-back equals
// the seven clamped taps computed here, within 1.
TEST_F(TDrawerDeviceTest, BlurPassThroughTheDeviceLayer) {
  Device = Engine->CreateOffscreenDevice(32, 32);
  Screen->AssignDevice(Device.Get());
  core::TRef<TNoiseTexture> texture = core::New<TNoiseTexture>(Screen.Get());
  const float weights[4] = {0.036f, 0.11f, 0.216f, 0.276f}, step[4] = {1.0f / 32, 0, 0, 0};
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  Drawer->InitShaders();
  Screen->Clear(0xFF000000u, false);
  Drawer->PushShader(Drawer->Shader(TNamedShader::GaussBlurH7));
  Screen->Renderer()->SetShaderConstants(shader_register::data1, weights, 1, false);
  Screen->Renderer()->SetShaderConstants(shader_register::data2, step, 1, false);
  Screen->DrawTexture(texture.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 32});
  Drawer->PopShader();
  Screen->EndScene(false);
  core::TRef<raster::TImage> frame = Drawer->CaptureFrame();
  ASSERT_NE(frame, nullptr);
  auto* got = dynamic_cast<raster::TSysBitmap*>(frame->GetBitmap());
  ASSERT_NE(got, nullptr);
  const float w[7] = {weights[0], weights[1], weights[2], weights[3], weights[2], weights[1], weights[0]};
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x)
      for (int32_t shift : {0, 8, 16}) {
        double sum = 0;
        for (int32_t k = -3; k <= 3; ++k)
          sum += w[k + 3] * double(TNoiseTexture::Pixel(std::clamp(x + k, 0, 31), y) >> shift & 0xFF);
        const int32_t have = int32_t(got->ScanLines32(y)[x] >> shift & 0xFF);
        ASSERT_NEAR(have, sum, 1.0) << x << ", " << y << " shift " << shift;
      }
}

// A 32 x 32 x 32 lookup volume of hashed A8R8G8B8 texels, texel (x, y, z) at
// row y + 32 z.
uint32_t LookupTexel(int32_t X, int32_t Y, int32_t Z, uint32_t Seed) {
  uint32_t h = (uint32_t(X) * 2654435761u ^ uint32_t(Y) * 40503u ^ uint32_t(Z) * 97u) + Seed;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return 0xFF000000u | (h & 0x00FFFFFFu);
}

core::TRef<TVolumeTexture> RandomLookupVolume(T3DRenderer* Renderer, uint32_t Seed) {
  auto volume = core::TRef<TVolumeTexture>::Adopt(Renderer->CreateVolumeTexture(32, 32, 32));
  if (!volume) return nullptr;
  raster::TBitmap* box = volume->LockBox(0, 0, 0, 0, 32, 32, 32);
  if (!box) return nullptr;
  auto* rows = static_cast<raster::TSysBitmap*>(box);
  for (int32_t z = 0; z < 32; ++z)
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x) rows->ScanLines32(y + 32 * z)[x] = LookupTexel(x, y, z, Seed);
  return volume->UnlockBox(0, box) ? volume : nullptr;
}

// One channel (Shift 0 blue, 8 green, 16 red) of the volume read trilinearly at
// the lattice point R * 31, G * 31, B * 31 (red along x), in double precision.
double TrilinearOfSeed(uint32_t Seed, double R, double G, double B, int32_t Shift) {
  const double p[3] = {R * 31, G * 31, B * 31};
  int32_t i0[3];
  double f[3];
  for (int k = 0; k < 3; ++k) {
    i0[k] = std::min(int32_t(std::floor(p[k])), 30);
    f[k] = p[k] - i0[k];
  }
  double sum = 0;
  for (int corner = 0; corner < 8; ++corner) {
    double w = 1;
    int32_t at[3];
    for (int k = 0; k < 3; ++k) {
      const int bit = corner >> k & 1;
      at[k] = i0[k] + bit;
      w *= bit ? f[k] : 1 - f[k];
    }
    sum += w * double(LookupTexel(at[0], at[1], at[2], Seed) >> Shift & 0xFF);
  }
  return sum;
}

// "color_grading" through the device layer: the picture on stage 0, two lookup
// volumes bound to stages 1 and 2 by the renderer, t through the constant
// registers; the read-back is the two volumes' mix evaluated here, within 2.
TEST_F(TDrawerDeviceTest, GradingThroughTheDeviceLayer) {
  Device = Engine->CreateOffscreenDevice(32, 32);
  Screen->AssignDevice(Device.Get());
  core::TRef<TNoiseTexture> texture = core::New<TNoiseTexture>(Screen.Get());
  const float t[4] = {0.35f, 0, 0, 0};
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  T3DRenderer* renderer = Screen->Renderer();
  core::TRef<TVolumeTexture> lookup1 = RandomLookupVolume(renderer, 1),
                             lookup2 = RandomLookupVolume(renderer, 2);
  ASSERT_NE(lookup1, nullptr);
  ASSERT_NE(lookup2, nullptr);
  Drawer->InitShaders();
  Screen->Clear(0xFF000000u, false);
  Drawer->PushShader(Drawer->Shader(TNamedShader::ColorGrading));
  ASSERT_TRUE(renderer->SetShaderConstants(shader_register::t, t, 1, false));
  ASSERT_TRUE(renderer->SetTextures(1, lookup1.Get()));
  ASSERT_TRUE(renderer->SetTextures(2, lookup2.Get()));
  Screen->DrawTexture(texture.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 32});
  Drawer->PopShader();
  renderer->SetTextures(1, nullptr);
  renderer->SetTextures(2, nullptr);
  Screen->EndScene(false);
  core::TRef<raster::TImage> frame = Drawer->CaptureFrame();
  ASSERT_NE(frame, nullptr);
  auto* got = dynamic_cast<raster::TSysBitmap*>(frame->GetBitmap());
  ASSERT_NE(got, nullptr);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const uint32_t c = TNoiseTexture::Pixel(x, y);
      const double r = (c >> 16 & 0xFF) / 255.0, g = (c >> 8 & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
      for (int32_t shift : {0, 8, 16}) {
        const double want =
            0.35 * TrilinearOfSeed(2, r, g, b, shift) + 0.65 * TrilinearOfSeed(1, r, g, b, shift);
        const int32_t have = int32_t(got->ScanLines32(y)[x] >> shift & 0xFF);
        ASSERT_NEAR(have, want, 2.0) << x << ", " << y << " shift " << shift;
      }
    }
}

// On screen the frame is presented, not read: the bitmap stays as it was.
TEST_F(TDrawerDeviceTest, CopyFrameOnScreenAnswersTrue) {
  Drawer->Offscreen = 0;
  core::TRef<raster::TSysBitmap> bitmap = raster::CreateSysBitmap({kDrawer3dDeviceW, kDrawer3dDeviceH}, raster::pfA8R8G8B8.Get());
  bitmap->FillRect({0, 0, kDrawer3dDeviceW, kDrawer3dDeviceH}, 0x11223344u);
  EXPECT_TRUE(Drawer->CopyFrameToBitmap(bitmap.Get()));
  EXPECT_EQ(bitmap->ScanLines32(3)[3], 0x11223344u);
}

}  // namespace
}  // namespace render3d
