// The scene's drawing tests: a GL device off screen (Mesa through EGL), its
// drawing screen and 3D drawer, and frames drawn and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "graphics/raster/image.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"

namespace scene::test_support {

class TCallItem : public render3d::TDrawItem {
 public:
  explicit TCallItem(std::function<void(render3d::T3DDrawer*)> F) : F_(std::move(F)) {}
  void Draw(render3d::T3DDrawer* Drawer) override { F_(Drawer); }

 private:
  std::function<void(render3d::T3DDrawer*)> F_;
};

class TRenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    render3d::InitDirect3DUnit();
    Engine = render3d::Get3DEngine();
    ASSERT_NE(Engine, nullptr);
    render3d::InstallPictureHooks();
  }
  void TearDown() override {
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
    render3d::Release3DEngine();
    render3d::FinalizeDirect3DUnit();
    platform::d3d9::ResetTestHooks();
  }
  // A screen of W x H device pixels whose view shows W x H drawing units.
  void MakeScreen(int32_t W, int32_t H) {
    Device = Engine->CreateOffscreenDevice(W, H);
    ASSERT_NE(Device, nullptr);
    Screen = core::New<render3d::T3DScreen>();
    Screen->AssignDevice(Device.Get());
    Drawer = core::New<render3d::T3DDrawer>(Screen.Get());
    Drawer->Offscreen = 1;
    render3d::TViewState view;
    view.Viewport = {0, 0, W, H};
    view.ViewRect = {0, 0, float(W), float(H)};
    view.SizeX = float(W);
    view.SizeY = float(H);
    Drawer->CurrentView = view;
    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
    Drawer->InitShaders();
    Screen->EndScene(false);
  }
  // One frame: cleared to Background (ARGB), then Draw; read back (nil on failure).
  core::TRef<raster::TImage> Frame(const std::function<void(render3d::T3DDrawer*)>& Draw, uint32_t Background) {
    auto item = core::New<TCallItem>([&](render3d::T3DDrawer* D) {
      const render3d::TRect b = Screen->Bounds();
      D->ClearRect(Background, {0, 0, b.Right - b.Left, b.Bottom - b.Top});
      Draw(D);
    });
    if (!Drawer->DrawItemDirect(item.Get())) return nullptr;
    return Drawer->CaptureFrame();
  }

  render3d::T3DEngine* Engine = nullptr;
  core::TRef<render3d::TRendererDevice> Device;
  core::TRef<render3d::T3DScreen> Screen;
  core::TRef<render3d::T3DDrawer> Drawer;
};

}  // namespace scene::test_support
