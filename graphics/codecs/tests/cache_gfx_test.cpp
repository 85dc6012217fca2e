// The converted-files cache as programs get it: the codecs' start-up installs
// the cached-graphics writer, so a picture converted by the cache opens again
// through the loaders with the pixels of its source.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/files_cache.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"

namespace codecs {
namespace {

using core::test_support::RunCommand;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;

TEST(CacheGfx, ConvertedPictureOpensWithTheSourcePixels) {
  EnsureCodecUnits();
  TTempFolder work;
  const std::string src = work / "photo.png";
  ASSERT_TRUE(RunQuietly("convert -size 7x5 gradient:red-blue -alpha off -depth 8 'PNG24:" + src + "'"));
  auto cache = core::New<TCacheConvertor>(core::UTF8ToUTF16(work / "cache"));
  const core::UString path = cache->GetCachedFile(core::UTF8ToUTF16(src));
  cache->Unlock();
  ASSERT_FALSE(path.empty()) << "the cache converted nothing: no writer installed";
  ASSERT_TRUE(std::filesystem::is_regular_file(core::UTF16ToUTF8(path)));

  auto image = raster::LoadImageFile(path);
  ASSERT_TRUE(image);
  raster::TDirectBitmap* bitmap = image->GetDirectBitmap();
  ASSERT_EQ(bitmap->Width(), 7);
  ASSERT_EQ(bitmap->Height(), 5);
  // ImageMagick decodes the source apart from our loaders.
  const auto expected = RunCommand("convert '" + src + "' -depth 8 bgr:-");
  ASSERT_TRUE(expected.Ok);
  ASSERT_EQ(expected.Output.size(), size_t(7 * 5 * 3));
  const int32_t bytesPerPixel = bitmap->PixelFormat()->BytesPerPixel();
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(bitmap->Lines8(y)[x * bytesPerPixel + c], expected.Output[size_t((y * 7 + x) * 3 + c)])
            << "x " << x << " y " << y << " channel " << c;
}

}  // namespace
}  // namespace codecs
