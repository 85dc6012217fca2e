#include "scene/scene_units.h"

#include <mutex>

#include "scene/hsl_adjust.h"
#include "scene/library_macros.h"
#include "scene/object_mods.h"
#include "scene/root_item.h"
#include "scene/shadow_generator.h"
#include "text/color_adjust.h"

namespace scene {
namespace {

std::once_flag g_Started;

void AdjustButtonHSL(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, int32_t Hue, int32_t Saturation,
                     int32_t Lightness) {
  AdjustBitmapHSL(Bitmap, Rect, Bitmap, Hue, Saturation, Lightness);
}

// The hook is a constant-initialised atomic and the registry is made on first
// use, so the order of static start-up does not matter.
struct TSceneUnits {
  TSceneUnits() { EnsureSceneUnits(); }
} g_SceneUnits;

}  // namespace

void EnsureSceneUnits() {
  std::call_once(g_Started, [] {
    RegisterModifierFunctions();
    text::SetAdjustHueSaturationLightnessHook(&AdjustButtonHSL);
    InstallLibraryMacroExpander();
    InstallShadowHooks();
    InstallRootItemHook();
  });
}

}  // namespace scene

extern "C" {
// Referenced by the link options of xyl_scene so that the unit start above is
// never dropped from a static link.
int xyl_scene_units = 0;
}
