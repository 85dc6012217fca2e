/*
 * Fills the hooks and factories of the libraries and the engine with their implementations.
 * EnsureLibraryUnits runs the installers from the lowest layer up and ends in EnsureEngineUnits.
 * The order of the calls is part of the contract.
 */
#include "engine/engine_units.h"

#include <mutex>

#include "core/custom_win_application.h"
#include "effects/effects_units.h"
#include "engine/music_options_reader.h"
#include "engine/show_color_management.h"
#include "engine/show_overlay.h"
#include "engine/video_extractor.h"
#include "engine/video_nav_bar.h"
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
#include "project/convert/conversion_steps.h"
#include "project/convert/project_converter.h"
#include "render3d/dx_engine.h"
#include "scene/scene_units.h"

namespace engine {

void EnsureEngineUnits() {
  // Callers arriving during the first start wait in call_once until it is done. If an installer
  // throws, the flag stays unset and the next call runs the whole list again.
  static std::once_flag started;
  std::call_once(started, [] {
    InstallVideoExtractor();
    CreateThirdSlide.store(&MakeShowOverlay);
    CreateThirdSlideEntry.MarkInstalled();
    InstallShowColorTransformFactory();
    project::SetOldMusicConverter(&ConvertOldMusicOptions);
    RegisterVideoNavBar();
  });
}

void EnsureLibraryUnits(bool Drawing) {
  // No once flag guards this list: a second call runs it again, so an installer added here must
  // bear repetition.
  core::InstallApplicationTimerFactory();
  os::InstallFileStreamHooks();
  os::InstallHTTPClientFactory();
  ini::InstallLngStringTranslationHook();  // the libraries' texts through the language files
  ini::SetDecimalSeparatorFromLocale();  // number fields show the user's separator; stored numbers keep "."
  raster::EnsureRasterUnits();  // the bitmap and pixel-format hooks, under every picture
  media::EnsureMediaUnits();  // and the codecs' units above it
  gui::InstallWinApplicationFactory();
  gui::InstallCursorHooks();
  gui::InstallMyListThemeFactory();
  gui::StartWinIconUtilsUnit();
  gui::InstallDesktopTabletModeQuery();
  // The first call has to pass the right value: a later one with Drawing set would start Direct3D
  // after the scene's units.
  if (Drawing) render3d::InitDirect3DUnit();
  scene::EnsureSceneUnits();
  effects::EnsureEffectsUnits();
  project::InstallConverter1Factory();
  EnsureEngineUnits();
}

}  // namespace engine
