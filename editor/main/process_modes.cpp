#include "editor/main/process_modes.h"

#include <cstdio>

#include "core/application.h"
#include "core/custom_win_application.h"
#include "core/log.h"
#include "core/utf8.h"
#include "effects/d3d_effects.h"
#include "effects/draw_filters.h"
#include "os/file_stream.h"
#include "publish/frame_server/render_monitor.h"
#include "render3d/dev3d_drawer.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "scene/root_item.h"
#include "scene/shadow_generator.h"

namespace editor {

void InstallProgramHooks() {
  os::InstallFileStreamHooks();
  render3d::InstallPictureHooks();
  render3d::InstallDirect3DFormDrawerHook();
  scene::InstallRootItemHook();
  scene::InstallShadowHooks();
  effects::InstallD3DEffectHooks();
  effects::InstallDrawFilterHook();
}

namespace {

int Usage(const char* Why) {
  std::fprintf(stderr, "Xylomar: %s\nusage: Xylomar -frameserver <frame-server parameter string>\n", Why);
  return ecUsage;
}

int RunFrameServer(const std::string& Params) {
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
    app->Run();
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
