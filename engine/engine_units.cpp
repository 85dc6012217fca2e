#include "engine/engine_units.h"

#include <mutex>

#include "engine/music_options_reader.h"
#include "engine/show_color_management.h"
#include "engine/show_overlay.h"
#include "engine/video_extractor.h"
#include "engine/video_nav_bar.h"
#include "project/convert/conversion_steps.h"

namespace engine {

void EnsureEngineUnits() {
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

}  // namespace engine
