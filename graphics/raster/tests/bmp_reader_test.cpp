#include "graphics/raster/bmp_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/raster/raster_units.h"
#include "picture_files.h"

namespace raster {
namespace {

using testing::BitmapBytes;
using testing::PictureFilesDir;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::StreamOf;

using testing::Put16;
using testing::Put32;

// A BMP file: file header, 40-byte information header, Table (palette or
// masks), Pixels. The file size field is the real size.
std::vector<uint8_t> MakeBmp(int32_t Width, int32_t Height, uint16_t Bits, uint32_t Compression,
                             const std::vector<uint8_t>& Table, const std::vector<uint8_t>& Pixels,
                             uint32_t ColorsUsed = 0) {
  std::vector<uint8_t> b(54);
  b[0] = 'B', b[1] = 'M';
  Put32(b, 10, uint32_t(54 + Table.size()));
  Put32(b, 14, 40);
  Put32(b, 18, uint32_t(Width));
  Put32(b, 22, uint32_t(Height));
  Put16(b, 26, 1);
  Put16(b, 28, Bits);
  Put32(b, 30, Compression);
  Put32(b, 46, ColorsUsed);
  b.insert(b.end(), Table.begin(), Table.end());
  b.insert(b.end(), Pixels.begin(), Pixels.end());
  Put32(b, 2, uint32_t(b.size()));
  return b;
}

std::vector<uint8_t> Masks(uint32_t R, uint32_t G, uint32_t B) {
  std::vector<uint8_t> m(12);
  Put32(m, 0, R), Put32(m, 4, G), Put32(m, 8, B);
  return m;
}

core::TRef<TDirectBitmap> LoadBmpFile(const std::vector<uint8_t>& File, bool FixEmptyAlpha = false,
                                      bool* Truncated = nullptr) {
  return LoadBmpFromStream(StreamOf(File).Get(), FixEmptyAlpha, Truncated);
}

class BmpReader : public ::testing::Test {
 protected:
  void SetUp() override { EnsureRasterUnits(); }
};

// Every kind of BMP the tools write decodes to ffmpeg's pixels, in the
// format the reader promises (16-bit pixels keep their stored layout).
TEST_F(BmpReader, ToolMadeFilesDecodeLikeFfmpeg) {
  const std::string& dir = PictureFilesDir();
  ASSERT_FALSE(dir.empty());
  const struct {
    const char* File;
    uint16_t Bits;
    uint32_t Compression;
    TPixelFormat* Format;
    const char* FfmpegFormat;
  } cases[] = {
      {"bmp_1bit.bmp", 1, 0, pfR8G8B8, "bgr24"},       {"bmp_4bit.bmp", 4, 0, pfR8G8B8, "bgr24"},
      {"bmp_8bit.bmp", 8, 0, pfR8G8B8, "bgr24"},       {"bmp_rle8.bmp", 8, 1, pfR8G8B8, "bgr24"},
      {"bmp_rle4.bmp", 4, 2, pfR8G8B8, "bgr24"},       {"bmp_565.bmp", 16, 3, pfR5G6B5, "rgb565le"},
      {"bmp_555.bmp", 16, 3, pfX1R5G5B5, "rgb555le"},  {"bmp_555rgb.bmp", 16, 0, pfX1R5G5B5, "rgb555le"},
      {"bmp_24bit.bmp", 24, 0, pfR8G8B8, "bgr24"},     {"bmp_32bit.bmp", 32, 3, pfA8R8G8B8, "bgra"},
      {"bmp_topdown24.bmp", 24, 0, pfR8G8B8, "bgr24"}, {"bmp_topdown8.bmp", 8, 0, pfR8G8B8, "bgr24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::vector<uint8_t> file = ReadFileBytes(dir + c.File);
    ASSERT_GT(file.size(), 54u);
    // The file is of the kind the row says.
    EXPECT_EQ(file[28] | file[29] << 8, c.Bits);
    EXPECT_EQ(file[30], c.Compression);
    const auto reference = RunCommand("ffmpeg -nostdin -loglevel error -i '" + dir + c.File +
                                      "' -f rawvideo -pix_fmt " + c.FfmpegFormat + " -");
    ASSERT_TRUE(reference.Ok);
    core::TRef<TDirectBitmap> bitmap = LoadBmpFile(file);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->PixelFormat(), c.Format);
    EXPECT_EQ(bitmap->Width(), 37);
    EXPECT_EQ(bitmap->Height(), 19);
    EXPECT_TRUE(BitmapBytes(bitmap.Get()) == reference.Output);
  }
}

TEST_F(BmpReader, RowOrderFollowsTheSignOfTheHeight) {
  // Two rows of two pixels; the file's first row is (1,2,3) (4,5,6).
  const std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  core::TRef<TDirectBitmap> up = LoadBmpFile(MakeBmp(2, 2, 24, 0, {}, rows));
  core::TRef<TDirectBitmap> down = LoadBmpFile(MakeBmp(2, -2, 24, 0, {}, rows));
  ASSERT_TRUE(up && down);
  EXPECT_EQ(std::vector<uint8_t>(up->Lines8(1), up->Lines8(1) + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(std::vector<uint8_t>(down->Lines8(0), down->Lines8(0) + 6),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(down->Height(), 2);
}

TEST_F(BmpReader, PaletteEntriesBeyondColorsUsedAreBlack) {
  const std::vector<uint8_t> palette = {10, 20, 30, 0, 40, 50, 60, 0};
  const std::vector<uint8_t> row = {0x40, 0, 0, 0};  // pixels 0 and 1
  core::TRef<TDirectBitmap> both = LoadBmpFile(MakeBmp(2, 1, 1, 0, palette, row, 0));
  core::TRef<TDirectBitmap> one = LoadBmpFile(MakeBmp(2, 1, 1, 0, palette, row, 1));
  ASSERT_TRUE(both && one);
  EXPECT_EQ(std::vector<uint8_t>(both->Lines8(0), both->Lines8(0) + 6),
            (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(std::vector<uint8_t>(one->Lines8(0), one->Lines8(0) + 6),
            (std::vector<uint8_t>{10, 20, 30, 0, 0, 0}));
}

TEST_F(BmpReader, SixteenBitMasksChooseTheLayout) {
  const std::vector<uint8_t> row = {0x34, 0x12, 0, 0};
  core::TRef<TDirectBitmap> b565 = LoadBmpFile(MakeBmp(1, 1, 16, 3, Masks(0xF800, 0x07E0, 0x001F), row));
  core::TRef<TDirectBitmap> b555 = LoadBmpFile(MakeBmp(1, 1, 16, 3, Masks(0x7C00, 0x03E0, 0x001F), row));
  ASSERT_TRUE(b565 && b555);
  EXPECT_EQ(b565->PixelFormat(), pfR5G6B5);
  EXPECT_EQ(b555->PixelFormat(), pfX1R5G5B5);
  EXPECT_EQ(b565->Lines16(0)[0], 0x1234);
  EXPECT_FALSE(LoadBmpFile(MakeBmp(1, 1, 16, 3, Masks(0xF000, 0x0FF0, 0x000F), row)));
  EXPECT_FALSE(LoadBmpFile(MakeBmp(1, 1, 16, 1, {}, row)));  // run-length 16-bit data does not exist
}

TEST_F(BmpReader, EmptyAlphaIsOpaqueOnlyWhenAskedFor) {
  const std::vector<uint8_t> row = {1, 2, 3, 0, 4, 5, 6, 0};
  core::TRef<TDirectBitmap> fixed = LoadBmpFile(MakeBmp(2, 1, 32, 0, {}, row), true);
  core::TRef<TDirectBitmap> kept = LoadBmpFile(MakeBmp(2, 1, 32, 0, {}, row), false);
  ASSERT_TRUE(fixed && kept);
  EXPECT_EQ(fixed->Lines8(0)[3], 255);
  EXPECT_EQ(fixed->Lines8(0)[7], 255);
  EXPECT_EQ(kept->Lines8(0)[3], 0);
  EXPECT_TRUE(AllAlphaZero(kept.Get()));
}

TEST_F(BmpReader, RunLengthFourBitCodes) {
  const std::vector<uint8_t> data = {0x04, 0x12, 0x00, 0x03, 0x34, 0x50, 0x00, 0x00, 0x03, 0xAB, 0x00, 0x01};
  std::vector<uint8_t> buffer(2 * 8);
  ASSERT_TRUE(DecodeRle4(StreamOf(data).Get(), buffer, 8, 2));
  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 0, 10, 11, 10, 0, 0, 0, 0, 0}));
}

TEST_F(BmpReader, RunsPastTheBufferFailTheLoad) {
  std::vector<uint8_t> palette(256 * 4);
  // 4 x 2 pixels: a stride of 4, 8 bytes; a run of 9 from the start passes the end.
  EXPECT_FALSE(LoadBmpFile(MakeBmp(4, 2, 8, 1, palette, {9, 1, 0, 1})));
  EXPECT_TRUE(LoadBmpFile(MakeBmp(4, 2, 8, 1, palette, {8, 1, 0, 1})));
  EXPECT_FALSE(LoadBmpFile(MakeBmp(4, 2, 8, 1, palette, {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0})));  // literal
  EXPECT_FALSE(LoadBmpFile(MakeBmp(4, 2, 8, 1, palette, {2, 1, 0, 0})));  // the data ends before its end code
  EXPECT_FALSE(LoadBmpFile(MakeBmp(4, 2, 4, 1, palette, {2, 1, 0, 1})));  // 4-bit rows under the 8-bit code
}

TEST_F(BmpReader, RowsCutShortStayBlackAndAreReported) {
  std::vector<uint8_t> file = MakeBmp(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 0x77));
  Put32(file, 2, 54);       // a file size field that the cut file still satisfies
  file.resize(54 + 8 + 3);  // the first file row and half a pixel of the second
  bool truncated = false;
  core::TRef<TDirectBitmap> bitmap = LoadBmpFile(file, false, &truncated);
  ASSERT_TRUE(bitmap);
  EXPECT_TRUE(truncated);
  EXPECT_EQ(bitmap->Lines8(1)[5], 0x77);  // the first file row is the bottom row
  EXPECT_EQ(bitmap->Lines8(0)[2], 0x77);
  EXPECT_EQ(bitmap->Lines8(0)[3], 0);
  bool complete = true;
  ASSERT_TRUE(LoadBmpFile(MakeBmp(2, 2, 24, 0, {}, std::vector<uint8_t>(16)), false, &complete));
  EXPECT_FALSE(complete);
}

TEST_F(BmpReader, HeadersAreRefusedWhenInvalid) {
  const std::vector<uint8_t> good = MakeBmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
  ASSERT_TRUE(LoadBmpFile(good));
  auto with = [&](size_t At, uint32_t Value, bool Wide = true) {
    std::vector<uint8_t> b = good;
    Wide ? Put32(b, At, Value) : Put16(b, At, uint16_t(Value));
    return b;
  };
  EXPECT_FALSE(LoadBmpFile(with(0, 0x4D41, false)));  // not "BM"
  EXPECT_FALSE(LoadBmpFile(with(2, 1000)));           // a file size beyond the data
  EXPECT_FALSE(LoadBmpFile(with(18, 0)));             // width 0
  EXPECT_FALSE(LoadBmpFile(with(22, 0)));             // height 0
  EXPECT_FALSE(LoadBmpFile(with(22, 0x80000000u)));   // height -2^31 has no row count
  EXPECT_FALSE(LoadBmpFile(with(26, 2, false)));      // planes
  EXPECT_FALSE(LoadBmpFile(with(28, 12, false)));     // bit count
  EXPECT_FALSE(LoadBmpFile(with(30, 6)));             // compression
  EXPECT_FALSE(LoadBmpFile(with(14, 12)));            // a core header is not read
  EXPECT_FALSE(LoadBmpFile(std::vector<uint8_t>(good.begin(), good.begin() + 40)));
}

// The size a header asks for is weighed against the data behind it: a file
// of a hundred bytes cannot make the reader allocate hundreds of megabytes.
TEST_F(BmpReader, TinyFilesCannotAskForHugePictures) {
  EXPECT_FALSE(LoadBmpFile(MakeBmp(16000, 16000, 24, 0, {}, std::vector<uint8_t>(64))));
  EXPECT_FALSE(LoadBmpFile(MakeBmp(16000, -16000, 32, 0, {}, std::vector<uint8_t>(64))));
  std::vector<uint8_t> palette(256 * 4);
  // Run-length pictures are bounded by the bitmap rules: the 24-bit picture
  // counts, not only the index buffer.
  EXPECT_FALSE(LoadBmpFile(MakeBmp(20000, 20000, 8, 1, palette, {0, 1})));
  EXPECT_FALSE(LoadBmpFile(MakeBmp(0x7FFFFFFF, 1, 32, 0, {}, std::vector<uint8_t>(64))));
  // Small pictures load whatever their data: a run-length end code alone.
  core::TRef<TDirectBitmap> small = LoadBmpFile(MakeBmp(300, 200, 8, 1, palette, {0, 1}));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->Width(), 300);
}

// A 4000 x 3000 drawing on a blank page, as encoders write it: a short run
// on the first row, then an end-of-line code for every blank row. Its few
// kilobytes of data describe a 36 MB picture; it is the user's picture all
// the same and loads, as does one that ends early on its end code.
TEST_F(BmpReader, SparseRunLengthPicturesLoad) {
  std::vector<uint8_t> palette(256 * 4);
  Put32(palette, 0, 0xFFFFFF);  // index 0: white, what skipped pixels show
  Put32(palette, 4, 0xFF0000);  // index 1: red
  std::vector<uint8_t> rle = {10, 1};
  for (int32_t row = 0; row < 3000; ++row) rle.insert(rle.end(), {0, 0});
  rle.insert(rle.end(), {0, 1});
  for (const auto& data : {rle, std::vector<uint8_t>{10, 1, 0, 1}}) {
    core::TRef<TDirectBitmap> bitmap = LoadBmpFile(MakeBmp(4000, 3000, 8, 1, palette, data));
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Height(), 3000);
    // File row 0 is the bottom row.
    const TFColor* bottom = bitmap->Lines24(2999);
    EXPECT_EQ(bottom[0].R, 255);
    EXPECT_EQ(bottom[9].G, 0);
    EXPECT_EQ(bottom[10].G, 255);
    EXPECT_EQ(bitmap->Lines24(0)[3999].B, 255);
  }
}

// Run-length pictures are weighed against their data too, loosely: a few
// hundred bytes claiming 100 M x 2 pixels (600 MB) or 20 M one-pixel rows
// (each an allocation) are refused at once, while a picture past the floor
// whose rows are written out as encoders do loads.
TEST_F(BmpReader, RunLengthPicturesAreWeighedAgainstTheirData) {
  std::vector<uint8_t> palette(16 * 4);
  Put32(palette, 4, 0xFF0000);
  std::vector<uint8_t> runs;
  for (int k = 0; k < 100; ++k) runs.insert(runs.end(), {255, 0x11});
  runs.insert(runs.end(), {0, 1});
  const auto wide = MakeBmp(100'663'296, 2, 4, 2, palette, runs);
  ASSERT_LT(wide.size(), size_t(400));
  EXPECT_FALSE(LoadBmpFile(wide));
  std::vector<uint8_t> palette256(256 * 4);
  EXPECT_FALSE(LoadBmpFile(MakeBmp(1, 20'000'000, 8, 1, palette256, {1, 1, 0, 1})));

  // 6000 x 4000 (72 MB): every row in runs of 255 and an end-of-line code.
  std::vector<uint8_t> rows;
  for (int32_t row = 0; row < 4000; ++row) {
    for (int32_t x = 0; x < 6000; x += 255) rows.insert(rows.end(), {uint8_t(std::min(255, 6000 - x)), 1});
    rows.insert(rows.end(), {0, 0});
  }
  rows.insert(rows.end(), {0, 1});
  Put32(palette256, 4, 0x00FF00);
  core::TRef<TDirectBitmap> full = LoadBmpFile(MakeBmp(6000, 4000, 8, 1, palette256, rows));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Lines24(1234)[5999].G, 255);
  // The same picture ended by its end code at once is past the floor.
  EXPECT_FALSE(LoadBmpFile(MakeBmp(6000, 4000, 8, 1, palette256, {10, 1, 0, 1})));
  EXPECT_GT(BmpPictureCost(6000, 4000, 3), kBmpRleMinBudget);
}

// 32-bit rows with bit fields naming red as the first byte and blue as the
// third read in the colours ffmpeg gives; the usual masks (and plain rows)
// read as blue, green, red. ffmpeg has no alpha mask here to compare with:
// the fourth byte stays the alpha, as for every 32-bit picture.
TEST_F(BmpReader, ThirtyTwoBitMasksGiveTheChannelOrder) {
  const std::string& dir = PictureFilesDir();
  ASSERT_FALSE(dir.empty());
  const std::vector<uint8_t> pixels = {10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 1};
  for (const bool swapped : {true, false}) {
    SCOPED_TRACE(swapped);
    const std::vector<uint8_t> file =
        MakeBmp(3, 1, 32, 3, swapped ? Masks(0xFF, 0xFF00, 0xFF0000) : Masks(0xFF0000, 0xFF00, 0xFF), pixels);
    const std::string path = dir + (swapped ? "masks_rgb32.bmp" : "masks_bgr32.bmp");
    testing::WriteFileBytes(path, file);
    const auto ffmpeg =
        RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -f rawvideo -pix_fmt bgr24 -");
    ASSERT_TRUE(ffmpeg.Ok);
    core::TRef<TDirectBitmap> bitmap = LoadBmpFile(file);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->PixelFormat(), pfA8R8G8B8);
    std::vector<uint8_t> colours, alpha;
    for (int32_t x = 0; x < 3; ++x) {
      colours.insert(colours.end(), bitmap->Lines8(0) + 4 * x, bitmap->Lines8(0) + 4 * x + 3);
      alpha.push_back(bitmap->Lines8(0)[4 * x + 3]);
    }
    EXPECT_EQ(colours, ffmpeg.Output);
    EXPECT_EQ(alpha, (std::vector<uint8_t>{255, 128, 1}));
  }
}

// A stream that fails inside a read, as a file on a failing device does.
class TFailingStream : public core::TMemoryStream {
 public:
  int32_t FailAfter = 0;
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    if (GetPosition() + Count > FailAfter) throw core::EStreamReadError();
    return TMemoryStream::Read(Buffer, Offset, Count);
  }
};

TEST_F(BmpReader, StreamErrorsGiveNoPicture) {
  const std::vector<uint8_t> file = MakeBmp(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 5));
  for (int32_t failAfter : {10, 30, 60}) {
    core::TRef<TFailingStream> stream = core::New<TFailingStream>();
    stream->WriteData(file.data(), int32_t(file.size()));
    stream->SetPosition(0);
    stream->FailAfter = failAfter;
    core::TRef<TDirectBitmap> bitmap;
    EXPECT_NO_THROW(bitmap = LoadBmpFromStream(stream.Get(), false));
    EXPECT_FALSE(bitmap);
    stream->SetPosition(14);
    EXPECT_NO_THROW(bitmap = LoadIconDib(stream.Get()));
    EXPECT_FALSE(bitmap);
  }
}

// An icon image of 16 x 32 rows at 4 bits: 16 x 16 colour rows, then the mask.
TEST_F(BmpReader, IconImagesTakeTheirAlphaFromTheMask) {
  std::vector<uint8_t> dib(40);
  Put32(dib, 0, 40);
  Put32(dib, 4, 16);
  Put32(dib, 8, 32);
  Put16(dib, 12, 1);
  Put16(dib, 14, 4);
  for (int i = 0; i < 16; ++i) {  // palette: entry i is (i, 2i, 3i)
    const uint8_t entry[4] = {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 0};
    dib.insert(dib.end(), entry, entry + 4);
  }
  for (int row = 0; row < 16; ++row)
    for (int x = 0; x < 8; ++x) dib.push_back(uint8_t((row & 15) << 4 | (x & 15)));
  for (int row = 0; row < 16; ++row) {  // mask rows: the left half of the bottom row is transparent
    const uint8_t m[4] = {uint8_t(row == 0 ? 0xFF : 0), 0, 0, 0};
    dib.insert(dib.end(), m, m + 4);
  }
  core::TRef<TDirectBitmap> icon = LoadIconDib(StreamOf(dib).Get());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->PixelFormat(), pfA8R8G8B8);
  EXPECT_EQ(icon->Width(), 16);
  EXPECT_EQ(icon->Height(), 16);
  const uint8_t* bottom = icon->Lines8(15);
  EXPECT_EQ(bottom[3], 0);  // mask bit 1
  EXPECT_EQ(bottom[4 * 8 + 3], 255);
  EXPECT_EQ(bottom[4 * 2 + 0], 0);       // pixel 2 of file row 0: index 0
  EXPECT_EQ(bottom[4 * 3 + 2], 3);       // pixel 3: index 1
  const uint8_t* top = icon->Lines8(0);  // file row 15, first pixel index 15 << 4 | 0 -> 15
  EXPECT_EQ(top[0], 15);
  EXPECT_EQ(top[2], 45);
  EXPECT_EQ(top[3], 255);
}

TEST_F(BmpReader, RowReadersAnswerFalseOnShortRows) {
  std::vector<uint8_t> indices(16);
  EXPECT_TRUE(Read1BitRow(StreamOf({0xA5, 0x80}).Get(), indices, 9));
  EXPECT_EQ(std::vector<uint8_t>(indices.begin(), indices.begin() + 9),
            (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 1}));
  EXPECT_FALSE(Read1BitRow(StreamOf({0xA5}).Get(), indices, 9));
  EXPECT_TRUE(Read4BitRow(StreamOf({0x12, 0x30}).Get(), indices, 3));
  EXPECT_EQ(std::vector<uint8_t>(indices.begin(), indices.begin() + 3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(Read4BitRow(StreamOf({0x12}).Get(), indices, 3));
  EXPECT_FALSE(Read8BitRow(StreamOf({1, 2}).Get(), indices, 3));
}

}  // namespace
}  // namespace raster
