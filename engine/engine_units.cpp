// Start of the engine's units: the threaded video extractor replaces the
// scene's decoding one in every program that links the library, and the
// show overlay fills the engine's overlay hook.
#include "engine/show_color_management.h"
#include "engine/show_overlay.h"
#include "engine/video_extractor.h"

namespace engine {
namespace {

struct TEngineUnits {
  TEngineUnits() {
    InstallVideoExtractor();
    CreateThirdSlide.store(&MakeShowOverlay);
    InstallShowColorTransformFactory();
  }
} g_EngineUnits;

}  // namespace
}  // namespace engine

extern "C" {
// Referenced by the link options of xyl_engine so that the unit start above
// is never dropped from a static link.
int xyl_engine_units = 0;
}
