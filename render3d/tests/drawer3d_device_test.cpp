// The 3D drawer on the GL device (Mesa through EGL, off screen): the named
// shader set made by the device layer, and a captured frame read back and
// compared with raster's fill of the same rectangles.
#include <gtest/gtest.h>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/drawer3d.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::TEngineFixture;

constexpr int32_t kW = 96, kH = 64;

// Clears the target, draws two rectangles and the letterbox bars around its view.
class TRectanglesItem : public TDrawItem {
 public:
  void Draw(T3DDrawer* Drawer) override {
    Drawer->ClearRect(0xFF204060u, {0, 0, kW, kH});
    Drawer->ClearRect(0xFFFF0000u, {5, 7, 30, 20});
    Drawer->ClearRect(0xFF00FF00u, {40, 30, 90, 60});
    Drawer->FillMargins(0x102030u);
  }
};

class TDrawerDeviceTest : public TEngineFixture {
 protected:
  void SetUp() override {
    TEngineFixture::SetUp();
    Device = Engine->CreateOffscreenDevice(kW, kH);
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
  view.Viewport = {0, 0, kW, kH};
  view.ViewRect = {8, 4, 88, 60};
  view.SizeX = 80;
  view.SizeY = 56;
  Drawer->CurrentView = view;
  ASSERT_TRUE(Drawer->DrawItemDirect(item.Get()));
  core::TRef<raster::TImage> frame = Drawer->CaptureFrame();
  ASSERT_NE(frame, nullptr);
  raster::TBitmap* got = frame->GetBitmap();
  ASSERT_EQ(got->Width(), kW);
  ASSERT_EQ(got->Height(), kH);

  core::TRef<raster::TSysBitmap> want = raster::CreateSysBitmap({kW, kH}, raster::pfA8R8G8B8.Get());
  want->FillRect({0, 0, kW, kH}, 0xFF204060u);
  want->FillRect({5, 7, 30, 20}, 0xFFFF0000u);
  want->FillRect({40, 30, 90, 60}, 0xFF00FF00u);
  for (const core::TRect& band : {core::TRect{0, 0, kW, 4}, core::TRect{0, 4, 8, 60},
                                  core::TRect{88, 4, kW, 60}, core::TRect{0, 60, kW, kH}})
    want->FillRect(band, 0xFF102030u);
  auto* sys = dynamic_cast<raster::TSysBitmap*>(got);
  ASSERT_NE(sys, nullptr);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      ASSERT_EQ(sys->ScanLines32(y)[x], want->ScanLines32(y)[x]) << x << ", " << y;
}

// On screen the frame is presented, not read: the bitmap stays as it was.
TEST_F(TDrawerDeviceTest, CopyFrameOnScreenAnswersTrue) {
  Drawer->Offscreen = 0;
  core::TRef<raster::TSysBitmap> bitmap = raster::CreateSysBitmap({kW, kH}, raster::pfA8R8G8B8.Get());
  bitmap->FillRect({0, 0, kW, kH}, 0x11223344u);
  EXPECT_TRUE(Drawer->CopyFrameToBitmap(bitmap.Get()));
  EXPECT_EQ(bitmap->ScanLines32(3)[3], 0x11223344u);
}

}  // namespace
}  // namespace render3d
