#include "graphics/raster/raster_units.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/hook_registry.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "graphics/raster/sys_pixel_format.h"

namespace raster {
namespace {

std::atomic<TRasterUnitStepFunc> g_StepHook{nullptr};
// Set when the last unit has started: a hook set before then may still be
// part of a chain the next units complete.
std::atomic<bool> g_UnitsReady{false};
// On the starting thread: the units read each other's hooks while they start
// (a converter's formats, the chain's previous link), which are set by then;
// waiting for the start there would never end.
thread_local bool t_Starting = false;

void EndRasterUnits() {
  EndSysImageUnit();
  EndFastDibUnit();
  EndSysBitmapUnit();
  EndBitmapUnit();
  EndPixelFormatUnit();
}

void StartRasterUnits() {
  struct TStarting {
    TStarting() { t_Starting = true; }
    ~TStarting() { t_Starting = false; }
  } starting;
  using TStart = void (*)();
  static constexpr TStart kStarts[RasterUnitCount] = {
      &StartPixelFormatUnit, &StartBitmapUnit, &StartSysBitmapUnit, &StartFastDibUnit, &StartSysImageUnit};
  for (int32_t i = 0; i < RasterUnitCount; ++i) {
    kStarts[i]();
    if (TRasterUnitStepFunc step = g_StepHook.load()) step(i + 1);
  }
  // Registered after the object root's leak report was set up, so it runs
  // first and the formats and converters are not reported as leaks.
  std::atexit(&EndRasterUnits);
  g_UnitsReady.store(true, std::memory_order_release);
}

std::once_flag g_UnitsStarted;

}  // namespace

void EnsureRasterUnits() {
  if (g_UnitsReady.load(std::memory_order_acquire) || t_Starting) return;
  std::call_once(g_UnitsStarted, &StartRasterUnits);
}

XYL_DECLARE_HOOK(g_RasterUnitStepHook, "raster::SetRasterUnitStepHook");
void SetRasterUnitStepHook(TRasterUnitStepFunc Hook) {
  if (Hook) g_RasterUnitStepHook.MarkInstalled();
  g_StepHook.store(Hook);
}

}  // namespace raster
