#include "publish/tools/tool_start.h"

#include "engine/engine_units.h"
#include "project/file_kinds.h"
#include "project/resource_cache.h"
#include "publish/audio/ffmpeg_audio_converter.h"

namespace publish {

void StartToolUnits() {
  engine::EnsureLibraryUnits(false);  // the tools draw nothing on a screen
  project::InstallStyleMediaTests();  // which names are pictures and videos
  project::InstallResourceCacheHook();
  publish::StartFFmpegAudioConverterUnit();
}

std::vector<std::string> ToolsLeftToDefault() {
  return {
      "gui::CreateMenuServicesHook",             // no window system: no menus,
      "gui::CreateShellMenuHook",
      "gui::SetControllerFactory",               // no forms,
      "os::SetDropTargetFactory",                // nothing to drop on,
      "platform::SetEventLoopFactory",           // the headless loop
      "os::SetCommandConfirmation",              // nobody to ask: a command needing consent is refused,
      "os::SetCommandMessageHook",               // its message logged
      "project::SetAddMediaObject",              // the object editor's builders: no editor here
      "project::SetAudioDurationHook",           // the media layer's header readers
      "project::SetLoadErrorHook",               // no message box: the tool reports on stderr
      "project::SetMusicDurationHook",           // the music-times cache
      "project::SetProjectUndoFactory",          // the editor's undo: no editor here
      "project::SetResourceManagerFactory",      // the plain resource cache
      "project::SetSyncVideoClipsHook",          // the project's own clip sync
      "render3d::CreateTextureSourceHook",       // the tool draws nothing on a screen
      "render3d::CreateYUVHook",
      "render3d::Check3DHardware",
      "render3d::Create3DEngine",
      "render3d::CreateDrawProxyHook",
      "render3d::InstallFormDrawerHook",
      "codecs::SetExtensionLabelRenderer",       // the tool draws no music icons
      "text::InstallFontUtils",                  // nor a user interface of its own
  };
}

}  // namespace publish
