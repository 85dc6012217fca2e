#include "editor/main/process_modes.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "core/app_postman.h"
#include "core/application.h"
#include "core/custom_win_application.h"
#include "core/log.h"
#include "core/multi_timer.h"
#include "core/startup_check.h"
#include "core/utf8.h"
#include "effects/d3d_effects.h"
#include "effects/draw_filters.h"
#include "engine/engine_units.h"
#include "graphics/codecs/music_icons.h"
#include "gui/core/form_services.h"
#include "gui/core/mouse_cursor.h"
#include "gui/core/screen.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/core/win_menu_services.h"
#include "ini/localisation.h"
#include "os/file_stream.h"
#include "os/http_get.h"
#include "platform/window/sdl_backend.h"
#include "project/convert/project_converter.h"
#include "project/file_kinds.h"
#include "project/resource_cache.h"
#include "publish/audio/ffmpeg_audio_converter.h"
#include "publish/frame_server/render_monitor.h"
#include "publish/video_export/audio_server.h"
#include "publish/video_export/encoder_process.h"
#include "render3d/dev3d_drawer.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "render3d/support_routines.h"
#include "scene/root_item.h"
#include "scene/runtime_slide.h"
#include "scene/shadow_generator.h"
#include "text/extension_label.h"
#include "text/font_utils.h"
#include "text/win_vectorizer.h"

namespace editor {

void InstallProgramHooks() {
  engine::EnsureLibraryUnits(true);
  project::InstallResourceCacheHook();
  publish::StartFFmpegAudioConverterUnit();
  // The program's own hooks.
  render3d::InstallPictureHooks();
  gui::InstallDrawFormHooks();  // the window drawer, the Direct3D one above it
  scene::InstallRootItemHook();
  scene::InstallShadowHooks();
  effects::InstallD3DEffectHooks();
  effects::InstallDrawFilterHook();
  text::InstallWinVectorizer();  // text objects and button captions
  gui::InstallWinMenuServices();
  render3d::StartWinOsDragDrop();
  project::InstallStyleMediaTests();
  // The music icons' extension label is drawn by the text layer, above the codecs.
  codecs::SetExtensionLabelRenderer(&text::RenderExtensionLabelPicture);
  // The editor sizes picture textures for their on-screen size itself.
  scene::SetProcessTextureScale(1.0);
}

namespace {

// The hooks the process modes leave at their default on purpose (the start-up
// check); Windows: the mode's forms show on a display.
std::vector<std::string> ModesLeftToDefault(bool Windows) {
  std::vector<std::string> names = {
      "os::SetCommandConfirmation",              // nobody to ask: a command needing consent is refused,
      "os::SetCommandMessageHook",               // its message logged
      "project::SetAddMediaObject",              // the object editor's builders: no editor window here
      "project::SetArchiveWriterFactory",        // the modes write no project archive
      "project::SetAudioDurationHook",           // the media layer's header readers
      "project::SetFinishedConversionHook",      // the modes convert no videos
      "project::SetLoadErrorHook",               // no message box: the modes report on stderr
      "project::SetMusicDurationHook",           // the music-times cache
      "project::SetProjectUndoFactory",          // the editor's undo: no editor window here
      "project::SetResourceManagerFactory",      // the plain resource cache
      "project::SetSyncVideoClipsHook",          // the project's own clip sync
  };
  if (!Windows) {
    // No window system: the headless loop, no form, menu, drop target or caption fonts.
    names.insert(names.end(),
                 {"gui::CreateMenuServicesHook", "gui::CreateShellMenuHook", "gui::SetControllerFactory",
                  "os::SetDropTargetFactory", "platform::SetEventLoopFactory", "text::InstallFontUtils"});
  }
  return names;
}

int Usage(const char* Why) {
  std::fprintf(stderr,
               "Xylomar: %s\nusage: Xylomar -frameserver <frame-server parameter string>\n"
               "       Xylomar -encoder <encoder parameter string>\n"
               "       Xylomar -audserver <capacity>:<block name>|<project file>\n",
               Why);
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

// The process's set-up and tear-down around one mode's message loop.
// Whether the process has a display to show windows on.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

// The application of a process mode. With Windows (and a window system that
// starts) a GUI application whose forms show on the display; else one
// without windows, its rendering off screen.
class TModeProcess {
 public:
  explicit TModeProcess(bool Windows = false) {
    InstallProgramHooks();
    core::SetLog(core::Create<core::TDebugLog>());
    // The project's missing or unreadable files are named on the terminal
    // (once each): the export goes on without them.
    core::SetMissingFileReporter([](const core::UString& Line) {
      std::fprintf(stderr, "Xylomar: %s\n", core::UTF16ToUTF8(Line).c_str());
    });
    Windows_ = Windows && platform::StartSdlBackend();
    if (Windows_)
      App_ = core::Create<gui::TWinApplication>();
    else
      App_ = core::Create<core::TCustomWinApplication>();
    App_->Initialize();
    if (Windows_) {
      // The captions' text pictures are laid out by the font service.
      text::InstallFontUtils();
      gui::GetScreen()->Refresh();
      gui::InstallWinFormControllers();
    }
  }
  ~TModeProcess() {
    render3d::Release3DEngine();
    render3d::FinalizeDirect3DUnit();
    if (!App_->Finalised()) App_->Finalize();
    App_->Free();
    if (Windows_) {
      core::FreeMultiTimer();
      core::FreePostman();
      gui::ReleaseSharedControlStyles();
      platform::StopSdlBackend();
    }
  }
  TModeProcess(const TModeProcess&) = delete;
  TModeProcess& operator=(const TModeProcess&) = delete;
  core::TCustomWinApplication* App() const { return App_; }
  // Whether forms show on the display.
  bool Windows() const { return Windows_; }

 private:
  bool Windows_ = false;
  core::TCustomWinApplication* App_;
};

int RunFrameServer(const std::string& Params) {
  const pid_t parent = ::getppid();
  // The frame server's log goes to the debugger output (written when a
  // debugger is attached or XYL_DEBUG_OUTPUT is set).
  TModeProcess mode;
  core::RunStartupCheckIfAsked(ModesLeftToDefault(mode.Windows()));
  // The completion of the loop ends the hidden form and with it the
  // application (a refused set-up terminates it at once), which ends the
  // message loop below.
  core::TRef<gui::TFormServices> form = publish::RunFrameServerMode(core::UTF8ToUTF16(Params));
  publish::TRenderMonitor* monitor = publish::ServerOf<publish::TRenderMonitor>(form.Get());
  std::optional<TParentWatch> watch;
  // Stopping the pool ends the loop, whose completion ends the message loop.
  if (monitor) watch.emplace(parent, [monitor] { monitor->Stop(); });
  mode.App()->Run();
  watch.reset();
  // Refused before anything ran: whoever started it learns that here, the
  // reason being in the log.
  if (!monitor) std::fprintf(stderr, "Xylomar -frameserver: not started\n");
  const int code = !monitor || monitor->Failed() ? ecFailed : ecOk;
  form.Reset();  // the panel stops the monitor, waits for its worker and frees it
  return code;
}

// SIGTERM, SIGINT and SIGHUP as a request: blocked in every thread (set
// before any starts) and taken by one thread, which calls OnSignal. The
// encoder then finishes its file instead of leaving it unfinished.
class TStopSignals {
 public:
  explicit TStopSignals(std::function<void()> OnSignal) {
    sigemptyset(&Set_);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&Set_, s);
    sigaddset(&Set_, SIGUSR2);  // the end of this watch
    pthread_sigmask(SIG_BLOCK, &Set_, nullptr);
    Thread_ = std::thread([this, OnSignal = std::move(OnSignal)] {
      for (;;) {
        int s = 0;
        if (sigwait(&Set_, &s) != 0) continue;
        if (s == SIGUSR2) return;
        OnSignal();
      }
    });
  }
  ~TStopSignals() {
    pthread_kill(Thread_.native_handle(), SIGUSR2);
    Thread_.join();
  }
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

 private:
  sigset_t Set_;
  std::thread Thread_;
};

int RunEncoder(const std::string& Params) {
  // A file size limit would otherwise kill the process in the middle of a
  // write, with no word said and its temporary left behind; ignored, the
  // write fails and the encode ends as on a full disk.
  ::signal(SIGXFSZ, SIG_IGN);
  // The window's figures go to stderr; on a display the window shows too,
  // without one the rendering goes off screen (EGL surfaceless).
  // A request kept until the encoder exists: the set-up before it (the
  // display, the fonts) can take seconds, and a stop then must still count.
  std::atomic<publish::TEncoderProcess*> process{nullptr};
  std::atomic<bool> stopAsked{false};
  TStopSignals signals([&process, &stopAsked] {
    stopAsked = true;
    if (publish::TEncoderProcess* p = process.load()) p->Stop();
  });
  int code = ecFailed;
  {
    TModeProcess mode(HasDisplay());
    core::RunStartupCheckIfAsked(ModesLeftToDefault(mode.Windows()));
    publish::TEncoderProcess encoder(stderr);
    process = &encoder;
    // A request that came before the encoder existed still counts (either
    // this or the signal's thread sees the other's store).
    if (stopAsked) encoder.Stop();
    if (encoder.Start(core::UTF8ToUTF16(Params))) {
      if (mode.Windows() && !encoder.ShowWindow())
        std::fprintf(stderr, "Xylomar -encoder: the window could not be shown; the encode goes on\n");
      mode.App()->Run();
    }
    code = encoder.ExitCode() == 0 ? ecOk : ecFailed;
    encoder.Window().CleanUp();
    process = nullptr;
  }
  return code;
}

int RunAudioServer(const std::string& Params) {
  const pid_t reader = ::getppid();
  int code = ecOk;
  TModeProcess mode;
  core::RunStartupCheckIfAsked(ModesLeftToDefault(mode.Windows()));
  {
    core::TRef<gui::TFormServices> form = publish::RunAudioServerMode(core::UTF8ToUTF16(Params));
    publish::TAudioServer* server = publish::ServerOf<publish::TAudioServer>(form.Get());
    // The reader started this process: once it is gone (even killed, with
    // the ring full) nobody frees room, and the loop would wait for ever.
    std::optional<TParentWatch> watch;
    if (server) watch.emplace(reader, [server] { server->Abandon(); });
    mode.App()->Run();
    watch.reset();
    if (!server) {
      std::fprintf(stderr, "Xylomar -audserver: not started\n");
      code = ecFailed;
    }
    form.Reset();  // the panel stops the server, waits for its worker and frees it
  }
  return code;
}

}  // namespace

// Whether Text is UTF-8 throughout: the modes read their parameter strings as
// text, whose conversion throws on stray bytes.
bool IsUTF8Text(const std::string& Text) {
  core::UString converted;
  return core::TryUTF8ToUTF16(reinterpret_cast<const uint8_t*>(Text.data()), int32_t(Text.size()) - 1, 0,
                              int32_t(Text.size()), converted);
}

int RunProgram(const std::vector<std::string>& Args) {
  if (Args.empty()) return Usage("the editor itself is not part of this program; give a process mode");
  if (Args.size() >= 2 && !IsUTF8Text(Args[1])) return Usage("the parameter string is not UTF-8 text");
  if (Args[0] == "-frameserver") {
    if (Args.size() < 2) return Usage("-frameserver needs its parameter string");
    return RunFrameServer(Args[1]);
  }
  if (Args[0] == "-encoder") {
    if (Args.size() < 2) return Usage("-encoder needs its parameter string");
    return RunEncoder(Args[1]);
  }
  if (Args[0] == "-audserver") {
    if (Args.size() < 2) return Usage("-audserver needs its parameter string");
    return RunAudioServer(Args[1]);
  }
  return Usage("unknown process mode");
}

}  // namespace editor
