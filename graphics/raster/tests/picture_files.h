// The picture files of the file-reader tests, made once per build tree by
// tests/data/make/make_picture_files.sh with ImageMagick, icoutils and
// mingw-w64 binutils (a build step), and the reference tools' answers on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/tests/test_support.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/file_bytes.h"

namespace raster::testing {

// The folder holding the files (with a trailing '/'): a copy of the build
// tree's fixture for this process, since some tests add files of their own;
// empty when the fixture is missing (the calling test fails then).
const std::string& PictureFilesDir();

using core::test_support::ReadFileBytes;
using core::test_support::RunCommand;
using core::test_support::StreamOf;
using core::test_support::TCommandResult;
using core::test_support::WriteFileBytes;
// The bytes a memory stream holds.
std::vector<uint8_t> BytesOf(core::TMemoryStream* Stream);

// The rows of Bitmap, one after another, Width * bytes per pixel each.
std::vector<uint8_t> BitmapBytes(TBitmap* Bitmap);

// Little-endian values into a byte array (which holds them).
inline void Put16(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  B[At] = uint8_t(V), B[At + 1] = uint8_t(V >> 8);
}
inline void Put32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + size_t(i)] = uint8_t(V >> (8 * i));
}

inline uint32_t Get32(const std::vector<uint8_t>& B, size_t At) { return Le32(&B[At]); }

// The base of the tests that read the generated files: the raster units
// started and Dir set (the test fails when the files could not be made).
class TPictureFileTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::string Dir;
};

// Registers a ".png" image loader backed by libpng (the codecs' PNG decoder
// is not part of this library); ClearImageLoaders removes it.
void RegisterTestPngLoader();

}  // namespace raster::testing
