// Programs that link the window layer but never open a window: no window
// system is started or contacted. And a program that ends with a window and
// its GL context still alive ends cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/tests/worker_test_support.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/windows.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::RunThisProgram;
using testing_support::TXvfb;

// Makes an offscreen renderer, clears it and reads the colour back.
void ClearOffscreenAndReadBack() {
  InitDirect3DUnit();
  T3DEngine* engine = Get3DEngine();
  ASSERT_NE(engine, nullptr);
  {
    core::TRef<TRendererDevice> device = engine->CreateOffscreenDevice(7, 3);
    core::TRef<T3DRenderer> renderer(engine->CreateRenderer(device.Get(), TRendererParams{}));
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->Clear(nullptr, 0, 0xFF336699u, 1.0f, cfTarget));
    T3DSurface* back = nullptr;
    ASSERT_TRUE(renderer->GetBackBuffer(back));
    auto bitmap = core::New<raster::TDirectBitmap>(7, 3, raster::pfA8R8G8B8.Get());
    ASSERT_TRUE(back->CopyToBitmap(bitmap.Get()));
    EXPECT_EQ(bitmap->Lines32(2)[6], 0xFF336699u);
  }
  Release3DEngine();
  FinalizeDirect3DUnit();
}

// Run only as children of the tests below.
TEST(HeadlessChild, DISABLED_EngineWithoutWindowSystem) { ClearOffscreenAndReadBack(); }

TEST(HeadlessChild, DISABLED_SdlRefusesADeadDisplay) {
  EXPECT_FALSE(platform::StartSdlBackend());
  ClearOffscreenAndReadBack();
}

TEST(HeadlessChild, DISABLED_ExitWithWindowAndContextAlive) {
  ASSERT_TRUE(platform::StartSdlBackend());
  // Everything below is left alive on purpose: the program ends with it. The
  // application is held in static storage, which the leak checker reads: a
  // local that an optimised build keeps in no register or stack slot would
  // leave it unreferenced, reported as leaked; `used` keeps the compiler from
  // dropping a static that nothing reads.
  [[gnu::used]] static auto* app = new core::testing_support::TTestApplication;
  InitDirect3DUnit();
  T3DEngine* engine = Get3DEngine();
  ASSERT_NE(engine, nullptr);
  platform::TWindowParams params;
  params.Rect = {0, 0, 64, 48};
  params.Visible = true;
  const platform::TWindowHandle form = platform::CreateWindowHandle(params);
  auto* device = core::Create<TDrawDevice>(form);
  device->SetBounds({0, 0, 64, 48}, {0, 0}, false);
  T3DRenderer* renderer = engine->CreateRenderer(device, TRendererParams{});
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(renderer->Clear(nullptr, 0, 0xFF00FF00u, 1.0f, cfTarget));
  ASSERT_TRUE(renderer->Present(nullptr, nullptr));
  std::fputs("presented\n", stdout);
  std::fflush(stdout);
  std::exit(0);
}

TEST(HeadlessChild, DISABLED_TerminateAfterTheBackendStarted) {
  ASSERT_TRUE(platform::StartSdlBackend());
  raise(SIGTERM);
  std::fputs("survived\n", stdout);
  platform::StopSdlBackend();
}

// Listens where an X client of display :N connects first (the abstract
// socket); a free N is picked. Nothing answers, so a client that connected
// would hang or fail, and the test sees the connection.
class TSilentDisplay {
 public:
  TSilentDisplay() {
    for (int n = 20000 + getpid() % 20000, tries = 0; tries < 200; ++n, ++tries) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
      std::memcpy(address.sun_path + 1, name.data(), name.size());
      const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      if (access(name.c_str(), F_OK) != 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
          listen(fd, 8) == 0) {
        Fd_ = fd;
        Display_ = ":" + std::to_string(n);
        return;
      }
      close(fd);
    }
  }
  ~TSilentDisplay() {
    if (Fd_ >= 0) close(Fd_);
  }
  const std::string& Display() const { return Display_; }
  bool Contacted() const {
    const int client = accept(Fd_, nullptr, nullptr);
    if (client < 0) return false;
    close(client);
    return true;
  }

 private:
  int Fd_ = -1;
  std::string Display_;
};

TEST(Headless, NoDisplayAtAll) {
  const testing_support::TRun run = RunThisProgram("HeadlessChild.DISABLED_EngineWithoutWindowSystem",
                                                   "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("[  PASSED  ] 1 test"), std::string::npos) << run.Output;
}

TEST(Headless, DisplayThatIsNeverContacted) {
  TSilentDisplay display;
  ASSERT_FALSE(display.Display().empty());
  const testing_support::TRun run = RunThisProgram("HeadlessChild.DISABLED_EngineWithoutWindowSystem",
                                                   "env -u WAYLAND_DISPLAY DISPLAY=" + display.Display());
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("[  PASSED  ] 1 test"), std::string::npos) << run.Output;
  EXPECT_FALSE(display.Contacted()) << "a program that opens no window connected to the display";
}

TEST(Headless, SdlOnADeadDisplayFailsAndTheEngineStillWorks) {
  // A display number nobody listens on: bound and closed again.
  std::string dead;
  {
    TSilentDisplay display;
    dead = display.Display();
  }
  ASSERT_FALSE(dead.empty());
  const testing_support::TRun run =
      RunThisProgram("HeadlessChild.DISABLED_SdlRefusesADeadDisplay",
                     "env -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 DISPLAY=" + dead);
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("[  PASSED  ] 1 test"), std::string::npos) << run.Output;
}

TEST(Headless, ExitWithWindowAndContextAliveIsClean) {
  TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  const testing_support::TRun run = RunThisProgram("HeadlessChild.DISABLED_ExitWithWindowAndContextAlive",
                                                   "env SDL_VIDEODRIVER=x11 DISPLAY=" + server.Display());
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("presented"), std::string::npos) << run.Output;
  EXPECT_EQ(run.Output.find("Sanitizer"), std::string::npos) << run.Output;
}

// Starting the window system leaves the process's signals alone.
TEST(Headless, TerminateStillEndsAProgramWithWindows) {
  TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  const testing_support::TRun run = RunThisProgram("HeadlessChild.DISABLED_TerminateAfterTheBackendStarted",
                                                   "env SDL_VIDEODRIVER=x11 DISPLAY=" + server.Display());
  EXPECT_EQ(run.Output.find("survived"), std::string::npos) << run.Output;
  // Ended by the signal (the shell in between reports it as 128 + the signal).
  EXPECT_TRUE(run.Status == -1 || run.Status == 128 + SIGTERM) << run.Status << run.Output;
}

}  // namespace
}  // namespace render3d
