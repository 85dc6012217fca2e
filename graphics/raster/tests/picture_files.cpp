/*
 * Gives the picture tests a private, writable copy of the fixture folder, plus helpers that turn
 * streams and bitmaps into plain byte vectors for comparison. The first call of PictureFilesDir
 * makes the copy, and later calls share it until static destruction removes it. A failed setup
 * shows up as an empty path, which SetUp turns into a test failure. The PNG loader takes effect
 * only after RegisterTestPngLoader has been called.
 */
#include "picture_files.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "graphics/raster/image.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_image.h"
#include "tests/support/test_paths.h"

namespace raster::testing {

namespace {

// The process's copy of the fixture, removed when the test program ends.
struct TPictureFolder {
  std::string Path;
  TPictureFolder() {
    const std::string fixture = test_support::FixtureDir("picture_files");
    if (fixture.empty()) {
      std::fprintf(stderr, "the picture_files fixture of the build tree is missing\n");
      return;
    }
    // The process id keeps test programs running at the same time out of each other's folder.
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("xyl_picture_files_" + std::to_string(getpid()))).string();
    std::error_code error;
    // A leftover folder with the same process id must go first: copy, without an overwrite option,
    // reports an error on files that already exist.
    std::filesystem::remove_all(dir, error);
    std::filesystem::copy(fixture, dir, std::filesystem::copy_options::recursive, error);
    if (!error)
      Path = dir + "/";
    else
      std::fprintf(stderr, "copying %s to %s failed: %s\n", fixture.c_str(), dir.c_str(), error.message().c_str());
  }
  ~TPictureFolder() {
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
};

core::TRef<TBitmapStore> LoadPngForTest(core::TStream* Stream, const core::UString& Name, bool OwnsStream,
                                        const TFixupChooser&) {
  std::vector<uint8_t> data(size_t(Stream->GetRemaining()));
  // Shrinks the buffer to what was really read, so libpng never parses the zero filling after a
  // short read.
  data.resize(size_t(Stream->ReadData(data.data(), int32_t(data.size()))));
  if (OwnsStream) Stream->Free();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return nullptr;
  // BGRA byte order is the memory layout of pfA8R8G8B8, so rows can be copied unconverted.
  image.format = PNG_FORMAT_BGRA;
  core::TRef<TDirectBitmap> bitmap =
      TDirectBitmap::TryCreate(int32_t(image.width), int32_t(image.height), pfA8R8G8B8);
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!bitmap || !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    // Needed when the bitmap is null, since finish_read, which otherwise releases the decoder
    // state, was then skipped.
    png_image_free(&image);
    return nullptr;
  }
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    std::copy_n(&pixels[size_t(y) * size_t(bitmap->RowBytes())], bitmap->RowBytes(), bitmap->Lines8(y));
  return core::New<TWrapperBitmapStore>(Name, bitmap.Detach(), true, TFixupChooser());
}

}  // namespace

void TPictureFileTest::SetUp() {
  EnsureRasterUnits();
  Dir = PictureFilesDir();
  ASSERT_FALSE(Dir.empty());
}

const std::string& PictureFilesDir() {
  static TPictureFolder folder;
  return folder.Path;
}

std::vector<uint8_t> BytesOf(core::TMemoryStream* Stream) {
  return {Stream->Memory(), Stream->Memory() + Stream->Size()};
}

// Copying row by row leaves out any row padding: 3 x 2 pixels of 3 bytes give 18 bytes, the second
// row starting at 9.
std::vector<uint8_t> BitmapBytes(TBitmap* Bitmap) {
  const int32_t rowBytes = Bitmap->Width() * Bitmap->PixelFormat()->BytesPerPixel();
  std::vector<uint8_t> out(size_t(rowBytes) * size_t(Bitmap->Height()));
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    Bitmap->GetPixels({out.data() + size_t(y) * size_t(rowBytes), size_t(rowBytes)}, 0, 0, y,
                      Bitmap->Width());
  return out;
}

void RegisterTestPngLoader() { RegisterImageLoader(&LoadPngForTest, {u".png"}); }

}  // namespace raster::testing
