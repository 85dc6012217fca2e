#include "publish/tools/tool_start.h"

#include "core/custom_win_application.h"
#include "effects/effects_units.h"
#include "engine/engine_units.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/list_theme.h"
#include "gui/core/mouse_cursor.h"
#include "gui/core/tablet_mode.h"
#include "gui/core/win_application.h"
#include "gui/core/win_icon_utils.h"
#include "ini/localisation.h"
#include "media/media_units.h"
#include "os/file_stream.h"
#include "os/http_get.h"
#include "project/convert/project_converter.h"
#include "project/file_kinds.h"
#include "project/resource_cache.h"
#include "publish/audio/ffmpeg_audio_converter.h"
#include "scene/scene_units.h"

namespace publish {

void StartToolUnits() {
  core::InstallApplicationTimerFactory();
  os::InstallFileStreamHooks();
  os::InstallHTTPClientFactory();
  ini::InstallLngStringTranslationHook();  // the libraries' texts through the language files
  raster::EnsureRasterUnits();  // the bitmap and pixel-format hooks, under every picture
  media::EnsureMediaUnits();  // and the codecs' units above it
  gui::InstallWinApplicationFactory();
  gui::InstallCursorHooks();
  gui::InstallMyListThemeFactory();
  gui::StartWinIconUtilsUnit();
  gui::InstallDesktopTabletModeQuery();
  scene::EnsureSceneUnits();
  effects::EnsureEffectsUnits();
  project::InstallConverter1Factory();
  engine::EnsureEngineUnits();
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
