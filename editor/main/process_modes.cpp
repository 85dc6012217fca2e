#include "editor/main/process_modes.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "core/application.h"
#include "core/custom_win_application.h"
#include "core/log.h"
#include "core/utf8.h"
#include "effects/d3d_effects.h"
#include "effects/draw_filters.h"
#include "graphics/codecs/music_icons.h"
#include "os/file_stream.h"
#include "publish/frame_server/render_monitor.h"
#include "render3d/dev3d_drawer.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "scene/root_item.h"
#include "scene/runtime_slide.h"
#include "scene/shadow_generator.h"
#include "text/extension_label.h"

namespace editor {

void InstallProgramHooks() {
  os::InstallFileStreamHooks();
  render3d::InstallPictureHooks();
  render3d::InstallDirect3DFormDrawerHook();
  scene::InstallRootItemHook();
  scene::InstallShadowHooks();
  effects::InstallD3DEffectHooks();
  effects::InstallDrawFilterHook();
  // The music icons' extension label is drawn by the text layer, above the codecs.
  codecs::SetExtensionLabelRenderer(&text::RenderExtensionLabelPicture);
  // The editor sizes picture textures for their on-screen size itself.
  scene::SetProcessTextureScale(1.0);
}

namespace {

int Usage(const char* Why) {
  std::fprintf(stderr, "Xylomar: %s\nusage: Xylomar -frameserver <frame-server parameter string>\n", Why);
  return ecUsage;
}

// The consumer that started this process: when it ends, even killed, nobody
// reads the pool any more and the loop would wait for a free slot for ever.
// A thread sleeps on the parent's process handle (no timer) and then calls
// OnEnd once.
class TParentWatch {
 public:
  TParentWatch(pid_t Parent, std::function<void()> OnEnd) {
    Wake_ = ::eventfd(0, EFD_CLOEXEC);
    const int pidFd = int(::syscall(SYS_pidfd_open, Parent, 0));
    // Ended before the watch began: this process has another parent by now.
    if (pidFd < 0 || ::getppid() != Parent) {
      if (pidFd >= 0) ::close(pidFd);
      if (Parent != 1) OnEnd();
      return;
    }
    Thread_ = std::thread([this, pidFd, OnEnd = std::move(OnEnd)] {
      pollfd p[2] = {{pidFd, POLLIN, 0}, {Wake_, POLLIN, 0}};
      int r;
      do r = ::poll(p, Wake_ >= 0 ? 2 : 1, -1);
      while (r < 0 && errno == EINTR);
      if (r > 0 && (p[0].revents & POLLIN)) OnEnd();
      ::close(pidFd);
    });
  }
  ~TParentWatch() {
    if (Thread_.joinable()) {
      const uint64_t one = 1;
      if (Wake_ >= 0 && ::write(Wake_, &one, sizeof one) == ssize_t(sizeof one)) Thread_.join();
      else Thread_.detach();
    }
    if (Wake_ >= 0) ::close(Wake_);
  }
  TParentWatch(const TParentWatch&) = delete;
  TParentWatch& operator=(const TParentWatch&) = delete;

 private:
  int Wake_ = -1;
  std::thread Thread_;
};

int RunFrameServer(const std::string& Params) {
  const pid_t parent = ::getppid();
  // The frame server's log goes to the debugger output (written when a
  // debugger is attached or XYL_DEBUG_OUTPUT is set).
  core::SetLog(core::Create<core::TDebugLog>());
  core::TCustomWinApplication* app = core::Create<core::TCustomWinApplication>();
  app->Initialize();
  render3d::InitDirect3DUnit();
  InstallProgramHooks();
  int code = ecOk;
  {
    // The completion of the loop (or a refused set-up) terminates the
    // application, which ends the message loop below.
    core::TRef<publish::TRenderMonitor> monitor = publish::RunFrameServerMode(core::UTF8ToUTF16(Params));
    std::optional<TParentWatch> watch;
    // Stopping the pool ends the loop, whose completion ends the message loop.
    if (monitor) watch.emplace(parent, [m = monitor.Get()] { m->Stop(); });
    app->Run();
    watch.reset();
    if (!monitor || monitor->Failed()) code = ecFailed;
    if (monitor) {
      monitor->Stop();
      monitor->WaitFor();
    }
  }
  render3d::Release3DEngine();
  render3d::FinalizeDirect3DUnit();
  if (!app->Finalised()) app->Finalize();
  app->Free();
  return code;
}

}  // namespace

int RunProgram(const std::vector<std::string>& Args) {
  if (Args.empty()) return Usage("the editor itself is not part of this program; give a process mode");
  if (Args[0] == "-frameserver") {
    if (Args.size() < 2) return Usage("-frameserver needs its parameter string");
    return RunFrameServer(Args[1]);
  }
  if (Args[0] == "-encoder" || Args[0] == "-audserver")
    return Usage("this process mode is not part of this program");
  return Usage("unknown process mode");
}

}  // namespace editor
