// Render windows in real windows: SDL on a virtual X server started for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "core/tests/worker_test_support.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/windows.h"
#include "render3d/dx_engine.h"
#include "render3d/dx_renderer.h"
#include "render3d/tests/render3d_test_support.h"
#include "render3d/win_panel.h"

namespace render3d {
namespace {

using testing_support::CommandOutput;
using testing_support::TXvfb;

struct TReceived {
  uint32_t Message = 0;
  platform::TWindowPoint Point;
};

// Gives each test a private X server, the SDL backend, a GUI application, the engine and a visible
// form with a ready windowed renderer. The renderer draws into a 200 x 150 area at (100, 50) of
// the form, and the form records the messages it receives.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_unique<TXvfb>();
    ASSERT_FALSE(Server->Display().empty()) << "Xvfb did not start";
    // Both variables must be set before the backend starts, since SDL reads them when it picks and
    // opens its video driver.
    setenv("DISPLAY", Server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(platform::StartSdlBackend());
    App = std::make_unique<core::testing_support::TTestApplication>();
    InitDirect3DUnit();
    Engine = Get3DEngine();
    ASSERT_NE(Engine, nullptr);
    platform::TWindowParams params;
    params.Rect = {0, 0, 400, 300};
    params.Visible = true;
    params.ClassName = "TestForm";
    params.Proc = [this](platform::TWindowHandle, uint32_t Message, uint64_t, int64_t LParam) -> intptr_t {
      // Paint messages are left out, so that a repaint does not end the click test's wait for a
      // first message.
      if (Message != platform::WM_PAINT) Received.push_back({Message, platform::PointOfParam(LParam)});
      return 0;
    };
    Form = platform::CreateWindowHandle(params);
    Device = core::New<TDrawDevice>(Form);
    // The same area as left, top, right, bottom: 300 - 100 = 200 wide and 200 - 50 = 150 high.
    Device->SetBounds({100, 50, 300, 200}, {100, 50}, false);
    TRendererParams rp;
    rp.Format = 22;  // X8R8G8B8
    Renderer = core::TRef<T3DRenderer>::Adopt(Engine->CreateRenderer(Device.Get(), rp));
    ASSERT_TRUE(Renderer);
    ASSERT_EQ(Renderer->State.load(), dsReady);
    // Lets the new window's pending events be handled before a test draws or clicks.
    Pump(300);
  }
  void TearDown() override {
    // Takes things down in the reverse order of SetUp. GoogleTest calls this even when an
    // assertion stopped SetUp early, hence the check on Form. The X server is a member and is
    // destroyed after this returns, so it outlives the backend that is connected to it.
    Renderer.Reset();
    Device.Reset();
    if (Form) platform::DestroyWindowHandle(Form);
    Release3DEngine();
    FinalizeDirect3DUnit();
    App.reset();
    platform::StopSdlBackend();
  }
  // Runs the GUI loop for about Ms milliseconds.
  void Pump(int Ms) {
    // Rounds of 10 ms each: 300 gives 30 rounds, and anything below 10 gives none.
    for (int i = 0; i < Ms / 10; ++i) (*App)->WaitAndProcessMessage(10);
  }
  // The form's X window, not the panel's, so the command line tools below work in form
  // coordinates.
  std::string Xid() const { return std::to_string(platform::X11WindowOf(Form)); }

  std::unique_ptr<TXvfb> Server;
  std::unique_ptr<core::testing_support::TTestApplication> App;
  T3DEngine* Engine = nullptr;
  platform::TWindowHandle Form = 0;
  core::TRef<TDrawDevice> Device;
  core::TRef<T3DRenderer> Renderer;
  std::vector<TReceived> Received;
};

TEST_F(WindowTest, PresentedFrameEqualsScreenshot) {
  const TRect corner{0, 0, 50, 30};
  ASSERT_TRUE(Renderer->BeginScene());
  ASSERT_TRUE(Renderer->Clear(nullptr, 0, 0xFF2040C0u, 1.0f, cfTarget));
  // Painted over the full clear in the top left 50 x 30 pixels only; two colours make a shifted or
  // flipped picture show up as mismatches.
  ASSERT_TRUE(Renderer->Clear(&corner, 1, 0xFFFF8000u, 1.0f, cfTarget));
  ASSERT_TRUE(Renderer->EndScene());
  ASSERT_TRUE(Renderer->Present(nullptr, nullptr));
  Pump(200);
  T3DSurface* back = nullptr;
  ASSERT_TRUE(Renderer->GetBackBuffer(back));
  auto frame = core::New<raster::TDirectBitmap>(200, 150, raster::pfA8R8G8B8.Get());
  ASSERT_TRUE(back->CopyToBitmap(frame.Get()));
  // ImageMagick reads the window's pixels from the X server as raw R, G, B.
  const std::string shot = CommandOutput("import -display " + Server->Display() + " -window " + Xid() +
                                         " -crop 200x150+100+50 +repage -depth 8 rgb:-");
  // 90000 bytes. This has to hold before the loop, which indexes the string without further
  // checks.
  ASSERT_EQ(shot.size(), size_t(200 * 150 * 3));
  int mismatches = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      // A8R8G8B8 lies in memory as B, G, R, A, while the screenshot is R, G, B, so indexes 0 and 2
      // are swapped in the comparison. Alpha is not compared.
      const uint8_t* bgra = frame->Lines8(y) + x * 4;
      const auto* rgb = reinterpret_cast<const uint8_t*>(shot.data()) + (y * 200 + x) * 3;
      // Adds one per differing pixel, so a bad frame gives one failure with a count rather than up
      // to 30000.
      mismatches += rgb[0] != bgra[2] || rgb[1] != bgra[1] || rgb[2] != bgra[0];
    }
  EXPECT_EQ(mismatches, 0);
  // Equal pictures could still both be wrong, so one pixel inside the corner and one outside are
  // checked against the cleared colours.
  EXPECT_EQ(frame->Lines32(0)[0] & 0xFFFFFF, 0xFF8000u);
  EXPECT_EQ(frame->Lines32(149)[199] & 0xFFFFFF, 0x2040C0u);
}

TEST_F(WindowTest, ClickInThePanelReachesTheParent) {
  // Form point (110, 60) is (10, 10) inside the panel, so the form sees the click only if the
  // panel passes it on, converted back to (110, 60).
  CommandOutput("xdotool mousemove --window " + Xid() + " 110 60 click 1 2>&1");
  // The click arrives through the X server, so the loop polls. It stops at the first message of
  // any kind, which may be just the pointer move.
  for (int i = 0; i < 500 && Received.empty(); ++i) (*App)->WaitAndProcessMessage(20);
  bool down = false;
  for (const TReceived& r : Received)
    if (r.Message == platform::WM_LBUTTONDOWN) {
      down = true;
      EXPECT_EQ(r.Point, (platform::TWindowPoint{110, 60}));
    }
  // Goes on for up to 100 more rounds when the button message was not yet among those received.
  for (int i = 0; i < 100 && !down; ++i) {
    (*App)->WaitAndProcessMessage(20);
    for (const TReceived& r : Received)
      if (r.Message == platform::WM_LBUTTONDOWN) {
        down = true;
        EXPECT_EQ(r.Point, (platform::TWindowPoint{110, 60}));
      }
  }
  EXPECT_TRUE(down);
}

TEST_F(WindowTest, MonitorsComeFromTheDisplay) {
  EXPECT_EQ(platform::GetMonitorCount(), 1);
  platform::TMonitorInfo info;
  ASSERT_TRUE(platform::GetMonitorInfo(0, info));
  EXPECT_EQ(info.Bounds, (platform::TMonitorRect{0, 0, 1280, 720}));
  TDisplayModeInfo mode;
  // The engine must report the same screen as the window layer.
  ASSERT_TRUE(Engine->GetDisplayMode(mode, 0));
  EXPECT_EQ(mode.Bounds, (TRect{0, 0, 1280, 720}));
}

// Render threads make offscreen devices: their hidden windows are handles
// only, so no thread but the GUI thread ever creates a system window, and
// presenting an offscreen frame draws into no window.
TEST_F(WindowTest, HiddenWindowsAreHandlesWithoutASystemWindow) {
  core::TRef<TRendererDevice> device;
  // Starts nonzero, so a 0 afterwards proves that the worker stored it.
  uint64_t workerXid = 1;
  std::thread worker([&] {
    device = Engine->CreateOffscreenDevice(32, 16);
    workerXid = platform::X11WindowOf(device->WindowHandle);
  });
  // The join comes before device and workerXid are read, as the worker writes both without a lock.
  worker.join();
  ASSERT_TRUE(device);
  ASSERT_NE(device->WindowHandle, 0u);
  EXPECT_EQ(workerXid, 0u);
  EXPECT_EQ(platform::X11WindowOf(SharedHiddenWindow().Handle()), 0u);
  platform::TWindowRect viewport;
  EXPECT_EQ(platform::NativeWindowOf(device->WindowHandle, viewport), 0u);
  // The device still draws and reads back.
  TRendererParams params;
  params.Format = 21;  // A8R8G8B8
  auto renderer = core::TRef<T3DRenderer>::Adopt(Engine->CreateRenderer(device.Get(), params));
  ASSERT_TRUE(renderer);
  ASSERT_TRUE(renderer->BeginScene());
  ASSERT_TRUE(renderer->Clear(nullptr, 0, 0xFF10E020u, 1.0f, cfTarget));
  ASSERT_TRUE(renderer->EndScene());
  ASSERT_TRUE(renderer->Present(nullptr, nullptr));
  T3DSurface* back = nullptr;
  ASSERT_TRUE(renderer->GetBackBuffer(back));
  auto frame = core::New<raster::TDirectBitmap>(32, 16, raster::pfA8R8G8B8.Get());
  ASSERT_TRUE(back->CopyToBitmap(frame.Get()));
  // The last pixel, (31, 15), compared with its alpha, which this format keeps; the X8R8G8B8 frame
  // above is masked to its colour bits.
  EXPECT_EQ(frame->Lines32(15)[31], 0xFF10E020u);
  renderer.Reset();
  device.Reset();
}

// Exclusive mode is the window full screen for as long as its device lives;
// freeing the renderer gives the window back its placement.
TEST_F(WindowTest, ExclusiveDeviceShowsItsWindowFullScreenUntilReleased) {
  // Takes the fixture's windowed renderer and device off the form first, so that the exclusive
  // pair is alone on it.
  Renderer.Reset();
  Device.Reset();
  EXPECT_FALSE(platform::IsFullScreen(Form));
  auto exclusive = core::New<TDrawDevice>(Form);
  exclusive->SetBounds({0, 0, 400, 300}, {0, 0}, true);
  TRendererParams rp;
  rp.Format = 22;  // X8R8G8B8
  // The whole virtual screen, whose size MonitorsComeFromTheDisplay checks.
  rp.Bounds = {0, 0, 1280, 720};
  rp.RefreshRate = 60;
  auto renderer = core::TRef<T3DRenderer>::Adopt(Engine->CreateRenderer(exclusive.Get(), rp));
  ASSERT_TRUE(renderer);
  ASSERT_EQ(renderer->State.load(), dsReady);
  // The cast reaches the Exclusive member through the concrete renderer class.
  EXPECT_TRUE(static_cast<T3DRenderer9*>(renderer.Get())->Exclusive);
  EXPECT_TRUE(platform::IsFullScreen(Form));
  ASSERT_TRUE(renderer->BeginScene());
  ASSERT_TRUE(renderer->Clear(nullptr, 0, 0xFF3060A0u, 1.0f, cfTarget));
  ASSERT_TRUE(renderer->EndScene());
  ASSERT_TRUE(renderer->Present(nullptr, nullptr));
  renderer.Reset();  // on the GUI thread: the device goes at once
  EXPECT_FALSE(platform::IsFullScreen(Form));
  platform::TWindowRect placement;
  ASSERT_TRUE(platform::GetWindowRect(Form, placement));
  EXPECT_EQ(placement, (platform::TWindowRect{0, 0, 1280, 720}));
  exclusive.Reset();
}

}  // namespace
}  // namespace render3d
