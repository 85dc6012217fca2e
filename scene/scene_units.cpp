/*
 * Wires the scene's hooks and object factories into the registries that other units read. The
 * hooks and the macro expander go in first, then each object kind gets its factory function, and
 * the root item comes last. Several kinds share one factory, as frame, box and splitter do.
 */
#include "scene/scene_units.h"

#include <mutex>

#include "scene/box_object.h"
#include "scene/button_object.h"
#include "scene/hsl_adjust.h"
#include "scene/image_object.h"
#include "scene/library_macros.h"
#include "scene/object_mods.h"
#include "scene/root_item.h"
#include "scene/runtime_slide.h"
#include "scene/shadow_generator.h"
#include "scene/text_object.h"
#include "scene/video_object.h"
#include "scene/viewport_object.h"
#include "text/color_adjust.h"

namespace scene {
namespace {

std::once_flag g_Started;

void AdjustButtonHSL(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, int32_t Hue, int32_t Saturation,
                     int32_t Lightness) {
  // The same bitmap is passed twice, so the shift works in place within Rect.
  AdjustBitmapHSL(Bitmap, Rect, Bitmap, Hue, Saturation, Lightness);
}

}  // namespace

void EnsureSceneUnits() {
  // Threads arriving during the first run wait for its end. If a step throws, the flag stays unset
  // and the next call repeats the whole list.
  std::call_once(g_Started, [] {
    RegisterModifierFunctions();
    text::SetAdjustHueSaturationLightnessHook(&AdjustButtonHSL);
    InstallLibraryMacroExpander();
    InstallShadowHooks();
    RegisterSceneObjectClass(xkFrame, &MakeBoxObject);
    RegisterSceneObjectClass(xkBox, &MakeBoxObject);
    RegisterSceneObjectClass(xkSplitter, &MakeBoxObject);
    RegisterSceneObjectClass(xkVideo, &MakeVideoObject);
    RegisterSceneObjectClass(xkViewPort, &MakeViewPortObject);
    RegisterSceneObjectClass(xkMaskStencil, &MakeViewPortObject);
    RegisterSceneObjectClass(xkMaskContent, &MakeViewPortObject);
    RegisterSceneObjectClass(xkImage, &MakeImageObject);
    RegisterSceneObjectClass(xkAniImage, &MakeImageObject);
    RegisterSceneObjectClass(xkText, &MakeTextObject);
    RegisterSceneObjectClass(xkButton, &MakeButtonObject);
    InstallRootItemHook();
  });
}

}  // namespace scene
