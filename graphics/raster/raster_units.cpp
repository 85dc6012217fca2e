#include "graphics/raster/raster_units.h"

#include <cstdlib>
#include <mutex>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "graphics/raster/sys_pixel_format.h"

namespace raster {
namespace {

void EndRasterUnits() {
  EndSysImageUnit();
  EndFastDibUnit();
  EndSysBitmapUnit();
  EndBitmapUnit();
  EndPixelFormatUnit();
}

void StartRasterUnits() {
  StartPixelFormatUnit();
  StartBitmapUnit();
  StartSysBitmapUnit();
  StartFastDibUnit();
  StartSysImageUnit();
  // Registered after the object root's leak report was set up, so it runs
  // first and the formats and converters are not reported as leaks.
  std::atexit(&EndRasterUnits);
}

std::once_flag g_UnitsStarted;

}  // namespace

void EnsureRasterUnits() { std::call_once(g_UnitsStarted, &StartRasterUnits); }

}  // namespace raster
