// One X session for a suite of real-window tests: an Xvfb server at a given
// resolution (the server's own when Dpi is 0), openbox managing its
// windows, and the SDL backend on it (DISPLAY and SDL_VIDEODRIVER set while
// it lives). Start in SetUpTestSuite, Stop in TearDownTestSuite; Ready
// tells whether all three came up. Threads: the test's thread.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/core/tests/x11_desktop.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace gui::x11_desktop {

class TX11Session {
 public:
  void Start(int Dpi) {
    Server_ = std::make_unique<platform::testing_support::TXvfb>(
        Dpi > 0 ? std::vector<std::string>{"-dpi", std::to_string(Dpi)} : std::vector<std::string>{});
    if (Server_->Display().empty()) return;
    setenv("DISPLAY", Server_->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Manager_ = std::make_unique<TWindowManager>(Server_->Display());
    Ready_ = Manager_->WaitReady() && platform::StartSdlBackend();
  }
  void Stop() {
    if (Ready_) platform::StopSdlBackend();
    Manager_.reset();
    Server_.reset();
    Ready_ = false;
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
  }
  bool Ready() const { return Ready_; }
  // The server's display name (":N"); empty before Start or when it failed.
  std::string Display() const { return Server_ ? Server_->Display() : std::string(); }

 private:
  std::unique_ptr<platform::testing_support::TXvfb> Server_;
  std::unique_ptr<TWindowManager> Manager_;
  bool Ready_ = false;
};

}  // namespace gui::x11_desktop
