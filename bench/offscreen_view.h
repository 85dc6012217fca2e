// A GL device off screen with its drawing screen and 3D drawer, whose view
// shows W x H drawing units on W x H pixels, shaders ready: what the
// benchmarks that draw whole slides and read them back draw on.
#pragma once

#include "core/ref_object.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"

namespace bench {

struct TOffscreenView {
  TOffscreenView(render3d::T3DEngine* Engine, int W, int H) {
    Device = Engine->CreateOffscreenDevice(W, H);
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
    Drawer->InitShaders();
    Screen->EndScene(false);
  }
  // Freed in reverse: the drawer, its screen, then the device.
  core::TRef<render3d::TRendererDevice> Device;
  core::TRef<render3d::T3DScreen> Screen;
  core::TRef<render3d::T3DDrawer> Drawer;
};

}  // namespace bench
