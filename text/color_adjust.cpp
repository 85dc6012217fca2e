/*
 * Holds one process-wide function pointer in an atomic and forwards colour shifts to it, so
 * installing and calling can happen on different threads without a lock.
 */
#include "text/color_adjust.h"

#include <atomic>

#include "core/hook_registry.h"

namespace text {
namespace {

std::atomic<TAdjustHueSaturationLightnessHook> g_Hook{nullptr};

}  // namespace

XYL_DECLARE_HOOK(g_AdjustHslHook, "text::SetAdjustHueSaturationLightnessHook");
TAdjustHueSaturationLightnessHook SetAdjustHueSaturationLightnessHook(
    TAdjustHueSaturationLightnessHook Hook) {
  if (Hook) g_AdjustHslHook.MarkInstalled();
  return g_Hook.exchange(Hook);
}

void AdjustHueSaturationLightness(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, int32_t Hue,
                                  int32_t Saturation, int32_t Lightness) {
  if (!Bitmap || (Hue == 0 && Saturation == 0 && Lightness == 0)) return;
  // Loaded once into a local, so another thread clearing the hook cannot null it between test and
  // call.
  if (const TAdjustHueSaturationLightnessHook hook = g_Hook.load())
    hook(Bitmap, Rect, Hue, Saturation, Lightness);
}

}  // namespace text
