/*
 * Checks the BMP writer by saving small bitmaps filled with random bytes and examining the result
 * in three ways: header fields and rows at fixed offsets, a round trip through the BMP reader, and
 * decoding by ffmpeg and ImageMagick run as external commands. Pictures for the tools go through a
 * file in the picture directory, and the tools' raw output is compared with the bitmap's own
 * bytes. Refused arguments and streams that run out of room are covered as well. The fixture
 * prepares the raster units before each test body runs.
 */
#include "graphics/raster/bmp_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffmpeg_reference.h"
#include "graphics/raster/bmp_reader.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_bitmap.h"
#include "picture_files.h"

namespace raster {
namespace {

using testing::BitmapBytes;
using testing::BytesOf;
using testing::PictureFilesDir;
using testing::RandomBytes;
using testing::RunCommand;
using testing::WriteFileBytes;

using testing::Get32;

core::TRef<TDirectBitmap> RandomBitmapOfFormat(int32_t Width, int32_t Height, TPixelFormat* Format,
                                               uint32_t Seed) {
  core::TRef<TDirectBitmap> bitmap = core::New<TDirectBitmap>(Width, Height, Format);
  const std::vector<uint8_t> bytes = RandomBytes(size_t(bitmap->RowBytes()) * size_t(Height), Seed);
  // Each row is copied through its own Lines8 pointer, so nothing here depends on how rows follow
  // one another in memory.
  for (int32_t y = 0; y < Height; ++y)
    std::copy_n(&bytes[size_t(y) * size_t(bitmap->RowBytes())], bitmap->RowBytes(), bitmap->Lines8(y));
  return bitmap;
}

// A failed save is recorded but does not stop the test; the caller then gets whatever bytes
// reached the stream.
std::vector<uint8_t> Save(TBitmap* Bitmap) {
  core::TRef<core::TMemoryStream> stream = core::New<core::TMemoryStream>();
  EXPECT_TRUE(SaveBitmapAsBmp(Bitmap, stream.Get()));
  return BytesOf(stream.Get());
}

class BmpWriter : public ::testing::Test {
 protected:
  void SetUp() override { EnsureRasterUnits(); }
};

TEST_F(BmpWriter, RowsArePaddedAndStoredBottomUp) {
  core::TRef<TDirectBitmap> bitmap = RandomBitmapOfFormat(3, 2, pfR8G8B8, 1);
  const std::vector<uint8_t> file = Save(bitmap.Get());
  // Three 24-bit pixels take 9 bytes and are padded to 12, so two rows make 24 after the 54 header
  // bytes (14 for the file header, 40 for the info header).
  ASSERT_EQ(file.size(), 54u + 24u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Get32(file, 2), 78u);
  EXPECT_EQ(Get32(file, 10), 54u);
  EXPECT_EQ(Get32(file, 14), 40u);
  // A positive height is what marks the rows as bottom-up in a BMP.
  EXPECT_EQ(Get32(file, 22), 2u);
  EXPECT_EQ(file[28], 24);
  EXPECT_EQ(Get32(file, 30), 0u);
  EXPECT_EQ(Get32(file, 34), 24u);
  // Row 1 fills bytes 54 to 62, its padding 63 to 65, and row 0 starts at 66.
  EXPECT_TRUE(std::equal(file.begin() + 54, file.begin() + 63, bitmap->Lines8(1)));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 63, file.begin() + 66), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_TRUE(std::equal(file.begin() + 66, file.begin() + 75, bitmap->Lines8(0)));
}

TEST_F(BmpWriter, OtherDepthsAreRefusedWithoutWriting) {
  core::TRef<TDirectBitmap> grey = core::New<TDirectBitmap>(2, 2, pfY8);
  core::TRef<core::TMemoryStream> stream = core::New<core::TMemoryStream>();
  EXPECT_FALSE(SaveBitmapAsBmp(grey.Get(), stream.Get()));
  EXPECT_FALSE(SaveBitmapAsBmp(nullptr, stream.Get()));
  EXPECT_FALSE(SaveBitmapAsBmp(grey.Get(), nullptr));
  // The stream is shared by the calls above, so one check at the end covers them together.
  EXPECT_EQ(stream->GetSize(), 0);
}

// A 5-6-5 picture written as plain 16-bit rows would read back as 5-5-5 in
// every reader: it carries bit-field masks instead.
TEST_F(BmpWriter, FiveSixFiveCarriesItsMasks) {
  core::TRef<TDirectBitmap> bitmap = RandomBitmapOfFormat(5, 3, pfR5G6B5, 2);
  const std::vector<uint8_t> file = Save(bitmap.Get());
  EXPECT_EQ(Get32(file, 30), 3u);
  // The masks follow the 54 header bytes as red, green, blue, four bytes each; green, at offset 4,
  // covers six bits (0x07E0), which tells 5-6-5 from 5-5-5.
  EXPECT_EQ(Get32(file, 54 + 4), 0x07E0u);
  core::TRef<TDirectBitmap> back = LoadBmpFromStream(testing::StreamOf(file).Get(), false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->PixelFormat(), pfR5G6B5);
  EXPECT_EQ(BitmapBytes(back.Get()), BitmapBytes(bitmap.Get()));
  core::TRef<TDirectBitmap> five = RandomBitmapOfFormat(5, 3, pfX1R5G5B5, 3);
  EXPECT_EQ(Get32(Save(five.Get()), 30), 0u);
}

// What we write, ffmpeg and ImageMagick read as the pixels we hold.
TEST_F(BmpWriter, FfmpegAndImageMagickReadWhatWeWrite) {
  const std::string& dir = PictureFilesDir();
  // File names are appended straight to dir, so an empty one would put the pictures in the working
  // directory.
  ASSERT_FALSE(dir.empty());
  // The tools name channels in memory order, while the pf names start from the high bits:
  // little-endian pfR8G8B8 is therefore "bgr24".
  const struct {
    TPixelFormat* Format;
    const char* FfmpegFormat;
    const char* MagickFormat;  // nil: ImageMagick reads 16-bit pixels as 8-bit channels
  } cases[] = {
      {pfR8G8B8, "bgr24", "bgr"},
      {pfA8R8G8B8, "bgra", "bgra"},
      {pfX1R5G5B5, "rgb555le", nullptr},
      {pfR5G6B5, "rgb565le", nullptr},
  };
  uint32_t seed = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FfmpegFormat);
    // An odd width of 13 makes padding matter: 39 bytes become 40 at 24 bits and 26 become 28 at
    // 16 bits, while 52 at 32 bits needs none.
    core::TRef<TDirectBitmap> bitmap = RandomBitmapOfFormat(13, 7, c.Format, seed++);
    // Through a wrapper too: the system bitmaps are written from their own rows.
    core::TRef<TSysDirectWrapper> wrapper = core::New<TSysDirectWrapper>(bitmap.Get(), false);
    const std::vector<uint8_t> file = Save(wrapper.Get());
    EXPECT_EQ(file, Save(bitmap.Get()));
    const std::string path = dir + "written_" + c.FfmpegFormat + ".bmp";
    WriteFileBytes(path, file);
    // The final "-" sends raw pixels to standard output, which RunCommand captures; they arrive
    // top row first and without padding, the form BitmapBytes has to match.
    const auto ffmpeg = RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -f rawvideo -pix_fmt " +
                                   c.FfmpegFormat + " -");
    ASSERT_TRUE(ffmpeg.Ok);
    EXPECT_TRUE(ffmpeg.Output == BitmapBytes(bitmap.Get()));
    if (c.MagickFormat) {
      const auto magick = RunCommand("convert '" + path + "' -depth 8 " + c.MagickFormat + ":-");
      ASSERT_TRUE(magick.Ok);
      EXPECT_TRUE(magick.Output == BitmapBytes(bitmap.Get()));
    } else {
      // ImageMagick widens 5-bit fields to 8 bits; ffmpeg's widening is the reference.
      const auto widened = RunCommand("ffmpeg -nostdin -loglevel error -i '" + path +
                                      "' -f rawvideo -pix_fmt bgr24 -sws_flags +accurate_rnd+bitexact -");
      const auto magick = RunCommand("convert '" + path + "' -depth 8 bgr:-");
      ASSERT_TRUE(widened.Ok && magick.Ok);
      // The loop below indexes both outputs by the first one's size, so unequal sizes must end the
      // test here.
      ASSERT_EQ(magick.Output.size(), widened.Output.size());
      int32_t worst = 0;
      for (size_t i = 0; i < magick.Output.size(); ++i)
        worst = std::max(worst, std::abs(int32_t(magick.Output[i]) - int32_t(widened.Output[i])));
      EXPECT_LE(worst, 4);  // the two tools round 5- and 6-bit fields to 8 bits differently
    }
  }
}

// Formats a BMP file cannot hold as they are (other channel orders,
// premultiplied alpha, other 16-bit fields) are written in its own layout:
// ffmpeg and ImageMagick read the colours the bitmap holds, which are the
// same bitmap converted to "R8G8B8" / "A8R8G8B8" by the pixel converters.
TEST_F(BmpWriter, OtherLayoutsAreWrittenInTheFileOwnOrder) {
  const std::string& dir = PictureFilesDir();
  ASSERT_FALSE(dir.empty());
  const struct {
    const char* Name;
    const char* Tool;  // ffmpeg and ImageMagick pixel format of the file
    int Bits;
  } cases[] = {
      {"B8G8R8", "bgr24", 24},  {"A8B8G8R8", "bgra", 32}, {"X8B8G8R8", "bgra", 32},
      {"A8r8g8b8", "bgra", 32}, {"A4R4G4B4", "bgra", 32},
  };
  uint32_t seed = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    core::TRef<TDirectBitmap> bitmap = RandomBitmapOfFormat(11, 5, GetPixelFormat(c.Name), seed++);
    core::TRef<TDirectBitmap> expected =
        core::New<TDirectBitmap>(11, 5, c.Bits == 24 ? pfR8G8B8.Get() : pfA8R8G8B8.Get());
    // The converter supplies the reference pixels. All four bytes are compared in the 32-bit
    // cases, so for X8B8G8R8 the writer's fourth byte must also equal the one the conversion
    // gives.
    CopyWholeBitmap(expected.Get(), bitmap.Get());
    const std::vector<uint8_t> file = Save(bitmap.Get());
    // Byte 28 is the low byte of the 16-bit depth field, enough to hold 24 or 32.
    EXPECT_EQ(file[28], c.Bits);
    const std::string path = dir + "written_" + c.Name + ".bmp";
    WriteFileBytes(path, file);
    const auto ffmpeg =
        RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -f rawvideo -pix_fmt " + c.Tool + " -");
    const std::string magickFormat = c.Bits == 24 ? "bgr" : "bgra";
    const auto magick = RunCommand("convert '" + path + "' -depth 8 " + magickFormat + ":-");
    ASSERT_TRUE(ffmpeg.Ok && magick.Ok);
    EXPECT_TRUE(ffmpeg.Output == BitmapBytes(expected.Get()));
    EXPECT_TRUE(magick.Output == BitmapBytes(expected.Get()));
  }
}

// A stream that takes only so many bytes, as a full disk does.
class TFullStream : public core::TMemoryStream {
 public:
  // A limit on the stream position, not a count of bytes left; it starts at 0, so nothing fits
  // until a test sets it.
  int64_t Room = 0;
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override {
    // With Room 60 and the position at 54, a 12-byte write is cut to 6, and the next one to 0. The
    // inner max keeps a position past Room from giving a negative count.
    const int32_t n = int32_t(std::min<int64_t>(Count, std::max<int64_t>(0, Room - GetPosition())));
    return TMemoryStream::Write(Buffer, Offset, n);
  }
};

TEST_F(BmpWriter, ShortWritesRaise) {
  core::TRef<TDirectBitmap> bitmap = RandomBitmapOfFormat(3, 2, pfR8G8B8, 4);
  // The whole file would be 78 bytes: 10 runs out inside the file header, 60 inside the first
  // stored row (54 to 65) and 70 inside the second (66 to 77).
  for (int64_t room : {10, 60, 70}) {
    core::TRef<TFullStream> stream = core::New<TFullStream>();
    stream->Room = room;
    // Running out of room must throw, unlike an unsupported bitmap or a null argument, which
    // returns false.
    EXPECT_THROW(SaveBitmapAsBmp(bitmap.Get(), stream.Get()), core::EStreamWriteError) << room;
  }
}

}  // namespace
}  // namespace raster
