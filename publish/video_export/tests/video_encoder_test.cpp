// The video encoder's parts that need no rendering: the frame conversion
// into each planar layout (chroma the mean of each block, the BT.709 turn
// computed apart here from the two standards' coefficients), the preview's RGB, the matrix by height and
// the refusal of output names that are no plain file.
#include "publish/video_export/video_encoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/simd_level.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"

namespace publish {
namespace {

// A frame whose pixel (x, y) holds Cr, Cb, Y of a pattern.
core::TRef<raster::TSysBitmap> PatternFrame(int32_t W, int32_t H) {
  // In the 6 x 4 frame the sweep uses, Cr runs 40 to 149, Cb 104 to 200 and Y 16 to 158. No cast
  // wraps, and the BT.709 result needs no clamping, so plain doubles can serve as the expected
  // values.
  auto frame = raster::CreateSysBitmap({W, H}, raster::pfR8G8B8.Get());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* p = frame->ScanLines8(y) + 3 * x;
      p[0] = uint8_t(40 + 20 * x + 3 * y);  // Cr
      p[1] = uint8_t(200 - 15 * x - 7 * y);  // Cb
      p[2] = uint8_t(16 + 11 * x + 29 * y);  // Y
    }
  return frame;
}

// BT.601 limited YCbCr -> R'G'B' (0..1) -> BT.709 limited YCbCr, in doubles.
void To709(double Y, double Cb, double Cr, double Out[3]) {
  // Limited range puts luma on 219 steps above 16 and chroma on 224 steps around 128. A grey pixel
  // has pb = pr = 0, so r, g and b all equal y and it comes out unchanged.
  const double y = (Y - 16) / 219, pb = (Cb - 128) / 224, pr = (Cr - 128) / 224;
  const double r = y + 2 * (1 - 0.299) * pr;
  const double b = y + 2 * (1 - 0.114) * pb;
  // Green has no colour difference of its own: it is the BT.601 luma equation solved for g once r
  // and b are known.
  const double g = (y - 0.299 * r - 0.114 * b) / 0.587;
  const double y7 = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  Out[0] = 16 + 219 * y7;
  // The divisor is the largest value b - y7 can reach, doubled, which brings the difference back
  // to -0.5 .. 0.5 before it is scaled to 224 steps.
  Out[1] = 128 + 224 * (b - y7) / (2 * (1 - 0.0722));
  Out[2] = 128 + 224 * (r - y7) / (2 * (1 - 0.2126));
}

struct TLayoutCase {
  int32_t Layout;
  int32_t XStep, YStep;  // pixels per chroma sample
  // True when Cb and Cr alternate in Data[1], with Data[2] left null; false when each has its own
  // plane.
  bool Interleaved;
};

// The rounded mean of byte Byte over the chroma block whose top-left pixel
// is (X, Y): a block cut by the frame's right or bottom edge repeats its last
// column or row, so every block sums four values.
uint8_t BlockMean(const raster::TSysBitmap& Frame, const TLayoutCase& C, int32_t X, int32_t Y, int32_t Byte) {
  // With a step of 1, x1 is X itself and the pixel counts twice. In a frame 15 wide, the 2-wide
  // block at X = 14 has x1 = min(15, 14) = 14, so its only column counts twice as well.
  const int32_t x1 = std::min(X + C.XStep - 1, Frame.Width() - 1);
  const int32_t y1 = std::min(Y + C.YStep - 1, Frame.Height() - 1);
  const auto at = [&](int32_t Px, int32_t Py) { return int32_t(Frame.ScanLines8(Py)[3 * Px + Byte]); };
  // Adding 2 before the division rounds halves up: a sum of 10 gives 12 / 4 = 3. For a 2 x 1 block
  // this equals (a + b + 1) / 2, and for a 1 x 1 block the byte itself.
  return uint8_t((at(X, Y) + at(x1, Y) + at(X, y1) + at(x1, y1) + 2) / 4);
}

class FrameConversion : public ::testing::TestWithParam<std::tuple<TLayoutCase, bool>> {};

TEST_P(FrameConversion, LumaOfEveryPixelAndChromaOfEachBlocksMean) {
  const auto [c, bt709] = GetParam();
  constexpr int32_t W = 6, H = 4;
  auto frame = PatternFrame(W, H);
  // The 0xEE filling marks bytes that were never written. The second plane is twice as large
  // because the interleaved layout keeps both chroma values there.
  std::vector<uint8_t> y(size_t(8 * H), 0xEE), u(size_t(16 * H), 0xEE), v(size_t(8 * H), 0xEE);
  TYuvPlanes planes;
  planes.Layout = c.Layout;
  planes.Data[0] = y.data();
  planes.Data[1] = u.data();
  planes.Data[2] = c.Interleaved ? nullptr : v.data();
  // The line is 8 bytes for 6 pixels, so a conversion that confuses the width with the line size
  // misplaces the second row or overwrites the padding.
  planes.LineSize[0] = 8;
  planes.LineSize[1] = c.Interleaved ? 16 : 8;
  planes.LineSize[2] = 8;
  ASSERT_TRUE(ConvertFrameToPlanes(*frame, planes, bt709));
  for (int32_t py = 0; py < H; ++py)
    for (int32_t px = 0; px < W; ++px) {
      const uint8_t* s = frame->ScanLines8(py) + 3 * px;
      double want[3] = {double(s[2]), double(s[1]), double(s[0])};
      if (bt709) To709(s[2], s[1], s[0], want);
      // A tolerance of one step is needed because the conversion yields rounded integers while the
      // expected value is an unrounded double.
      EXPECT_NEAR(y[size_t(py * 8 + px)], want[0], 1.0) << px << "," << py;
      // A chroma sample belongs to a whole block, so it is checked once, at the block's top-left
      // pixel.
      if (px % c.XStep != 0 || py % c.YStep != 0) continue;
      // The 709 colour differences are those of the 601 ones alone.
      const double cb601 = BlockMean(*frame, c, px, py, 1), cr601 = BlockMean(*frame, c, px, py, 0);
      want[1] = cb601;
      want[2] = cr601;
      // The luma passed here does not affect the two chroma results: it adds the same amount to r,
      // g and b, and the BT.709 weights sum to 1, so it cancels in b - y7 and r - y7.
      if (bt709) To709(s[2], cb601, cr601, want);
      const size_t row = size_t(py / c.YStep), col = size_t(px / c.XStep);
      // Interleaved samples sit in pairs, Cb at 2 * col and Cr right after it, on lines of 16
      // bytes; planar ones use lines of 8.
      const double cb = c.Interleaved ? u[row * 16 + 2 * col] : u[row * 8 + col];
      const double cr = c.Interleaved ? u[row * 16 + 2 * col + 1] : v[row * 8 + col];
      EXPECT_NEAR(cb, want[1], 1.0) << px << "," << py;
      EXPECT_NEAR(cr, want[2], 1.0) << px << "," << py;
    }
  // Nothing past the planes' rows of the frame's width.
  EXPECT_EQ(y[6], 0xEE);
  // The first byte after the chroma of row 0: three Cb, Cr pairs fill 6 bytes, a halved planar row
  // fills 3 and a full one 6.
  EXPECT_EQ(u[size_t(c.Interleaved ? 6 : W / c.XStep)], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameConversion,
                         ::testing::Combine(::testing::Values(TLayoutCase{ylYuv420, 2, 2, false},
                                                              TLayoutCase{ylNv12, 2, 2, true},
                                                              TLayoutCase{ylYuv422, 2, 1, false},
                                                              TLayoutCase{ylYuv444, 1, 1, false}),
                                            ::testing::Bool()));

// The fixed-point BT.601 -> BT.709 sums, written apart: every level of the
// conversion must give exactly these bytes (the encoded video is the same
// whatever the processor).
uint8_t Fixed709(int32_t Channel, int32_t Y, int32_t Cb, int32_t Cr) {
  // The factors carry 16 fraction bits, so 65536 stands for 1 and 32768 is the half that rounds.
  // For Y 100, Cb 138, Cr 118 the luma sum is -75730 + 136270 + 32768 = 93308, which shifts to 1
  // and gives 101.
  const int64_t b = Cb - 128, r = Cr - 128;
  int64_t v = 0;
  if (Channel == 0) v = Y + ((-7573 * b - 13627 * r + 32768) >> 16);
  if (Channel == 1) v = 128 + ((66758 * b + 7512 * r + 32768) >> 16);
  if (Channel == 2) v = 128 + ((4918 * b + 67196 * r + 32768) >> 16);
  // Saturated chroma can leave the byte range: Cr 255 with Cb 128 gives 128 + 130 = 258, which
  // must become 255 and not wrap to 2.
  return uint8_t(std::clamp<int64_t>(v, 0, 255));
}

TEST(FrameConversion, EveryLevelGivesTheExactBytesOfAnyFrame) {
  // Random bytes (extremes included) at widths around the vector steps and
  // an odd height; and a 512 x 512 frame whose block (i, j) holds Cb i, Cr j
  // in all its pixels: every chroma pair once, so that no rounding edge goes
  // untried.
  std::mt19937 random(7);
  // The generator's fixed seed gives the same frames on every run, so a failing width can be
  // reproduced.
  for (const int32_t w : {1, 15, 16, 17, 33, 1923, 512}) {
    // With five rows the last one has no row below it, which exercises the edge of the layouts
    // that halve the height.
    const int32_t H = w == 512 ? 512 : 5;
    auto frame = raster::CreateSysBitmap({w, H}, raster::pfR8G8B8.Get());
    for (int32_t y = 0; y < H; ++y)
      for (int32_t i = 0; i < 3 * w; ++i) {
        uint8_t& b = frame->ScanLines8(y)[i];
        // About a quarter of the bytes are forced to 0 or 255, so clamping is met far more often
        // than plain random bytes would bring it about.
        b = uint8_t(random() % 4 == 0 ? (random() % 2) * 255 : random());
        if (w == 512 && i % 3 == 0) b = uint8_t(y / 2);  // Cr
        // Here i counts bytes, three to a pixel, so i / 6 is the pixel column halved: the last Cb
        // byte, i = 1534, gives 255. Luma stays random.
        if (w == 512 && i % 3 == 1) b = uint8_t(i / 6);  // Cb
      }
    for (const TLayoutCase c : {TLayoutCase{ylYuv420, 2, 2, false}, TLayoutCase{ylNv12, 2, 2, true},
                                TLayoutCase{ylYuv422, 2, 1, false}, TLayoutCase{ylYuv444, 1, 1, false}})
      for (const bool bt709 : {false, true})
        for (const core::TSimdLevel level : {core::TSimdLevel::Scalar, core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
          // The level has to be set before the conversion is called. Each level is held against
          // the same expected bytes, not against another level's output.
          core::TSimdLevelScope scope(level);
          // Eight spare bytes a row leave room to notice a vector store that runs past the last
          // sample.
          const int32_t line = w + 8;
          std::vector<uint8_t> y(size_t(line * H), 0xEE), u(size_t(2 * line * H), 0xEE), v(size_t(line * H), 0xEE);
          TYuvPlanes planes;
          planes.Layout = c.Layout;
          planes.Data[0] = y.data();
          planes.Data[1] = u.data();
          planes.Data[2] = c.Interleaved ? nullptr : v.data();
          planes.LineSize[0] = line;
          planes.LineSize[1] = c.Interleaved ? 2 * line : line;
          planes.LineSize[2] = line;
          ASSERT_TRUE(ConvertFrameToPlanes(*frame, planes, bt709));
          // Mismatches are counted and reported once per combination; an expectation per sample
          // could print many thousands of lines for one wrong factor.
          int32_t wrong = 0;
          for (int32_t py = 0; py < H; ++py)
            for (int32_t px = 0; px < w; ++px) {
              const uint8_t* s = frame->ScanLines8(py) + 3 * px;
              // Channel 0 is luma, taken from the pixel itself; 1 and 2 are Cb and Cr, taken from
              // the block. The mean is rounded first and the matrix applied after it; the other
              // order could differ by a step.
              const auto want = [&](int32_t Channel) {
                if (Channel == 0) return bt709 ? Fixed709(0, s[2], s[1], s[0]) : s[2];
                const uint8_t cb = BlockMean(*frame, c, px, py, 1), cr = BlockMean(*frame, c, px, py, 0);
                return bt709 ? Fixed709(Channel, s[2], cb, cr) : Channel == 1 ? cb : cr;
              };
              wrong += y[size_t(py * line + px)] != want(0);
              if (px % c.XStep != 0 || py % c.YStep != 0) continue;
              const size_t row = size_t(py / c.YStep), col = size_t(px / c.XStep);
              wrong += (c.Interleaved ? u[row * 2 * line + 2 * col] : u[row * line + col]) != want(1);
              wrong += (c.Interleaved ? u[row * 2 * line + 2 * col + 1] : v[row * line + col]) != want(2);
            }
          EXPECT_EQ(wrong, 0) << "width " << w << ", layout " << c.Layout << ", 709 " << bt709 << ", level "
                              << core::SimdLevelName(level);
          // Nothing written past the row's samples.
          EXPECT_EQ(y[size_t(w)], 0xEE);
          // Odd widths round up to a whole block: 15 pixels give 8 samples in a halved plane, or
          // 16 bytes when interleaved.
          EXPECT_EQ(u[size_t(c.Interleaved ? 2 * ((w + 1) / 2) : (w + c.XStep - 1) / c.XStep)], 0xEE);
        }
  }
}

TEST(FrameConversion, RefusesAnUnknownLayoutAndAFrameThatIsNot24Bit) {
  auto frame = PatternFrame(2, 2);
  uint8_t plane[16] = {};
  TYuvPlanes planes;
  planes.Layout = 2;  // packed RGB: no planes to fill
  planes.Data[0] = planes.Data[1] = planes.Data[2] = plane;
  planes.LineSize[0] = planes.LineSize[1] = planes.LineSize[2] = 4;
  EXPECT_FALSE(ConvertFrameToPlanes(*frame, planes, false));
  // The layout is now a valid one, so the pixel format alone can cause the refusal.
  auto argb = raster::CreateSysBitmap({2, 2}, raster::pfA8R8G8B8.Get());
  planes.Layout = ylYuv420;
  EXPECT_FALSE(ConvertFrameToPlanes(*argb, planes, false));
}

TEST(FramePreview, LimitedRangeBt601ToRgbTruncatedAndClamped) {
  auto frame = raster::CreateSysBitmap({3, 1}, raster::pfR8G8B8.Get());
  // The first pixel tries truncation and the lower clamp: l = 1.1644 * 65 = 75.69, red is 254.44
  // and becomes 254, green is -0.51 and blue -1.00, both 0. White reaches 255.004 and is cut to
  // 255.
  const uint8_t crcby[3][3] = {{240, 90, 81}, {128, 128, 235}, {128, 128, 16}};  // red-ish, white, black
  for (int i = 0; i < 3; ++i) std::copy(crcby[i], crcby[i] + 3, frame->ScanLines8(0) + 3 * i);
  auto rgb = raster::CreateSysBitmap({3, 1}, raster::pfR8G8B8.Get());
  ConvertFrameToRgb(*frame, *rgb);
  for (int i = 0; i < 3; ++i) {
    const double cr = crcby[i][0] - 128.0, cb = crcby[i][1] - 128.0, l = 1.1644 * (crcby[i][2] - 16.0);
    auto cut = [](double x) { return x < 0 ? 0 : x > 255 ? 255 : int(x); };
    const uint8_t* p = rgb->ScanLines8(0) + 3 * i;
    // The RGB bitmap stores blue, green, red in that byte order, while the source bytes are Cr,
    // Cb, Y.
    EXPECT_EQ(p[2], cut(l + 1.596 * cr)) << i;
    EXPECT_EQ(p[1], cut(l - 0.813 * cr - 0.391 * cb)) << i;
    EXPECT_EQ(p[0], cut(l + 2.018 * cb)) << i;
  }
}

// A frame whose pixels are constant over Block x Block squares, each square
// its own colour (Cr, Cb, Y).
core::TRef<raster::TSysBitmap> BlockFrame(raster::TSize Size, int32_t Block) {
  auto frame = raster::CreateSysBitmap(Size, raster::pfR8G8B8.Get());
  for (int32_t y = 0; y < Size.Height; ++y)
    for (int32_t x = 0; x < Size.Width; ++x) {
      uint8_t* p = frame->ScanLines8(y) + 3 * x;
      const int32_t bx = x / Block, by = y / Block;
      // The remainders keep chroma within 16 .. 239 and luma within 16 .. 235. Square (1, 1) gets
      // 64, 58, 76.
      p[0] = uint8_t(16 + (bx * 37 + by * 11) % 224);
      p[1] = uint8_t(16 + (bx * 13 + by * 29) % 224);
      p[2] = uint8_t(16 + (bx * 7 + by * 53) % 220);
    }
  return frame;
}

TEST(FramePreview, FitsTheBoxKeepingProportionsAndNeverGrows) {
  const struct {
    raster::TSize Frame, Box, Got;
  } cases[] = {
      {{1920, 1080}, {320, 180}, {320, 180}}, {{3840, 2160}, {320, 180}, {320, 180}},
      {{640, 480}, {320, 180}, {240, 180}},   {{1080, 1920}, {320, 180}, {101, 180}},
      {{100, 50}, {320, 180}, {100, 50}},     {{4000, 3}, {320, 180}, {320, 1}},
      {{1, 1000}, {320, 180}, {1, 180}},      {{1, 1}, {320, 180}, {1, 1}},
  };
  // The smaller ratio decides, capped at 1: 1080 x 1920 scales by 0.09375, so 101.25 becomes 101.
  // For 4000 x 3 the height of 0.24 rounds to 0 and is raised to 1, as a bitmap needs at least one
  // row.
  for (const auto& c : cases) {
    auto frame = raster::CreateSysBitmap(c.Frame, raster::pfR8G8B8.Get());
    core::TRef<raster::TSysBitmap> preview = FramePreview(*frame, c.Box);
    ASSERT_TRUE(preview) << c.Frame.Width << "x" << c.Frame.Height;
    EXPECT_EQ(preview->Width(), c.Got.Width) << c.Frame.Width << "x" << c.Frame.Height;
    EXPECT_EQ(preview->Height(), c.Got.Height) << c.Frame.Width << "x" << c.Frame.Height;
    EXPECT_EQ(preview->PixelFormat(), raster::pfR8G8B8.Get());
  }
  auto frame = raster::CreateSysBitmap({4, 4}, raster::pfR8G8B8.Get());
  // A box with no area yields a null reference instead of a bitmap.
  EXPECT_FALSE(FramePreview(*frame, {0, 180}));
  EXPECT_FALSE(FramePreview(*frame, {320, -1}));
  auto argb = raster::CreateSysBitmap({4, 4}, raster::pfA8R8G8B8.Get());
  EXPECT_FALSE(FramePreview(*argb, {320, 180}));
}

TEST(FramePreview, EachPixelIsTheRgbOfTheMeanOfTheFramePixelsItCovers) {
  // 1920 x 1080 into 320 x 180: each preview pixel covers one 6 x 6 square.
  auto frame = BlockFrame({1920, 1080}, 6);
  core::TRef<raster::TSysBitmap> preview = FramePreview(*frame, {kPreviewWidth, kPreviewHeight});
  ASSERT_TRUE(preview);
  ASSERT_EQ(preview->Width(), 320);
  auto squares = raster::CreateSysBitmap({320, 180}, raster::pfR8G8B8.Get());
  // One pixel per square is enough: the mean of 36 equal bytes is that byte, (36 * v + 18) / 36 =
  // v. Row 6 * y and byte 18 * x are the square's top-left corner.
  for (int32_t y = 0; y < 180; ++y)
    for (int32_t x = 0; x < 320; ++x)
      std::copy_n(frame->ScanLines8(6 * y) + 18 * x, 3, squares->ScanLines8(y) + 3 * x);
  auto want = raster::CreateSysBitmap({320, 180}, raster::pfR8G8B8.Get());
  // The expected image takes the same path as FramePreview, shrinking in YCbCr first and
  // converting after, so the bytes can be compared exactly.
  ConvertFrameToRgb(*squares, *want);
  int32_t wrong = 0;
  for (int32_t y = 0; y < 180; ++y)
    wrong += !std::equal(want->ScanLines8(y), want->ScanLines8(y) + 960, preview->ScanLines8(y));
  EXPECT_EQ(wrong, 0);
  // Two columns of different colours into one pixel: their rounded mean.
  auto pair = raster::CreateSysBitmap({2, 1}, raster::pfR8G8B8.Get());
  // The sums are 231, 270 and 131; the two odd ones end in a half, so truncating instead of
  // rounding would give 115 and 65.
  const uint8_t left[3] = {100, 150, 50}, right[3] = {131, 120, 81};
  std::copy_n(left, 3, pair->ScanLines8(0));
  std::copy_n(right, 3, pair->ScanLines8(0) + 3);
  core::TRef<raster::TSysBitmap> one = FramePreview(*pair, {1, 1});
  ASSERT_TRUE(one);
  auto mean = raster::CreateSysBitmap({1, 1}, raster::pfR8G8B8.Get());
  const uint8_t m[3] = {116, 135, 66};  // each (left + right + 1) / 2
  std::copy_n(m, 3, mean->ScanLines8(0));
  auto meanRgb = raster::CreateSysBitmap({1, 1}, raster::pfR8G8B8.Get());
  ConvertFrameToRgb(*mean, *meanRgb);
  EXPECT_TRUE(std::equal(meanRgb->ScanLines8(0), meanRgb->ScanLines8(0) + 3, one->ScanLines8(0)));
}

TEST(ColorMatrix, Bt709FromHdHeightOn) {
  EXPECT_EQ(ColorMatrixForHeight(360), 601);
  EXPECT_EQ(ColorMatrixForHeight(576), 601);
  // 720 is the first height on the BT.709 side. The encoder passes this number to its driver and
  // also compares it with 709 to choose the conversion, so both must agree.
  EXPECT_EQ(ColorMatrixForHeight(720), 709);
  EXPECT_EQ(ColorMatrixForHeight(1080), 709);
}

TEST(OutputTarget, OnlyAbsentNamesAndPlainFilesAreTaken) {
  const std::string dir = (std::filesystem::temp_directory_path() / "xyl-target-XXXXXX").string();
  std::string path = dir;
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable string; the
  // folder is then known as path, not dir.
  ASSERT_NE(::mkdtemp(path.data()), nullptr);
  std::ofstream(path + "/plain.mp4") << "x";
  std::filesystem::create_directory(path + "/folder.mp4");
  std::filesystem::create_symlink("/etc/hostname", path + "/link.mp4");
  // This link leads to an accepted file in the same folder and must still be refused: lstat judges
  // the link, not what it points to.
  std::filesystem::create_symlink(path + "/plain.mp4", path + "/near.mp4");
  // Opening a pipe for writing can block until a reader comes, so the check has to work from the
  // file's type without opening it.
  ASSERT_EQ(::mkfifo((path + "/pipe.mp4").c_str(), 0600), 0);
  struct TCase {
    std::string Name;
    bool Taken;
    const char* Says;
  } cases[] = {
      {path + "/new.mp4", true, ""},          {path + "/plain.mp4", true, ""},
      {path + "/folder.mp4", false, "folder"}, {path + "/link.mp4", false, "symbolic link"},
      {path + "/near.mp4", false, "symbolic link"}, {path + "/pipe.mp4", false, "not a plain file"},
      {"/dev/null", false, "not a plain file"},
  };
  for (const TCase& c : cases) {
    const std::string why = core::UTF16ToUTF8(OutputTargetProblem(core::UTF8ToUTF16(c.Name)));
    // An empty answer means the name is accepted; otherwise the text is the reason shown to the
    // user.
    EXPECT_EQ(why.empty(), c.Taken) << c.Name << ": " << why;
    EXPECT_NE(why.find(c.Says), std::string::npos) << c.Name << ": " << why;
  }
  // Links are removed as links, so /etc/hostname is not touched.
  std::filesystem::remove_all(path);
}

TEST(EncodeSettings, TheFlagBitsGoToTheirBooleans) {
  TEncoderParams p;
  p.Flags = efQualityMode | efMotionBlur | efColorCorrection;
  p.FrameWidth = 640;
  p.FrameHeight = 360;
  // The time base is the length of a frame in seconds, 1001 / 30000, which the encoder inverts to
  // about 29.97 frames a second.
  p.TimeBaseNum = 1001;
  p.TimeBaseDen = 30000;
  const TEncodeSettings s = EncodeSettingsOf(p, u"a.xyl", u"b.mp4");
  EXPECT_TRUE(s.QualityMode && s.MotionBlur && s.ColorCorrection);
  // The flags left out must stay false, which catches a bit that lands in the wrong boolean.
  EXPECT_FALSE(s.Lossless || s.OptionA || s.OptionB || s.Fill);
  EXPECT_EQ(s.FrameSize.Width, 640);
  EXPECT_EQ(s.TimeBaseDen, 30000);
  // The project and output names are neighbouring arguments of the same type, so a swap would
  // compile; this catches it.
  EXPECT_EQ(s.OutputFile, u"b.mp4");
}

}  // namespace
}  // namespace publish
