// The video previews' film strip, kept through static teardown (a loading
// thread may still decorate then), is released at the process's end: a debug
// program's leak report does not list it.
#include <gtest/gtest.h>

#include "graphics/codecs/video_preview.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_bitmap.h"
#include "tests/support/process_end_releases.h"

namespace codecs {
namespace {

TEST(ProcessEndReleasesDeathTest, TheFilmStripIsReleased) {
  ::test_support::ExpectReleasedAtProcessEnd({
      {"the film strip",
       [] {
         raster::EnsureRasterUnits();
         // Decorated and dropped: what stays alive is the strip.
         auto frame = core::New<raster::TDirectBitmap>(160, 120, raster::pfA8R8G8B8.Get());
         ASSERT_TRUE(DecorateVideoPreview(frame.Get(), false));
       },
       {"TDirectBitmap"}},
  });
}

}  // namespace
}  // namespace codecs
