// The scene's process-wide objects, kept through static teardown (pictures
// may load while the statics go), are released at the process's end: a
// debug program's leak report does not list them.
#include <gtest/gtest.h>

#include "graphics/raster/raster_units.h"
#include "scene/color_grading.h"
#include "scene/file_accessor.h"
#include "scene/image_cache.h"
#include "tests/support/process_end_releases.h"

namespace scene {
namespace {

TEST(ProcessEndReleasesDeathTest, TheScenesProcessWideObjectsAreReleased) {
  ::test_support::ExpectReleasedAtProcessEnd({
      {"the default file accessor", [] { DefaultFileAccessor(); }, {"TFileAccessor", "TRealFileSource"}},
      {"the image cache's table", [] { ImageCacheKeyCount(); }, {"THashList"}},
      {"the colour conversion cubes",
       [] {
         raster::EnsureRasterUnits();
         ASSERT_TRUE(GetConversionCube(true, nullptr));
         ASSERT_TRUE(GetConversionCube(false, nullptr));
       },
       {"TSysDirectWrapper", "TDirectBitmap"}},
  });
}

}  // namespace
}  // namespace scene
