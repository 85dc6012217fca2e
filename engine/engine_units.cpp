// Start of the engine's units: the threaded video extractor replaces the
// scene's decoding one in every program that links the library, and the
// show overlay fills the engine's overlay hook, and the old music options
// converter serves the project conversion.
#include "engine/music_options_reader.h"
#include "engine/show_color_management.h"
#include "engine/show_overlay.h"
#include "engine/video_extractor.h"
#include "project/convert/conversion_steps.h"

namespace engine {
namespace {

struct TEngineUnits {
  TEngineUnits() {
    InstallVideoExtractor();
    CreateThirdSlide.store(&MakeShowOverlay);
    InstallShowColorTransformFactory();
    project::SetOldMusicConverter(&ConvertOldMusicOptions);
  }
} g_EngineUnits;

}  // namespace
}  // namespace engine

extern "C" {
// Referenced by the link options of xyl_engine so that the unit start above
// is never dropped from a static link.
int xyl_engine_units = 0;
}
