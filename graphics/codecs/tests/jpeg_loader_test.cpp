#include "graphics/codecs/jpeg_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// jpeglib.h needs the standard types first.
#include <cstdio>
#include <jpeglib.h>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "graphics/codecs/tests/jpeg_test_support.h"

namespace codecs {
namespace {

using testing::MakePpm;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::StreamOf;
using testing::TTempFolder;
using testing::WriteFileBytes;

uint32_t Le32(const std::vector<uint8_t>& B, size_t At) {
  return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 | uint32_t(B[At + 3]) << 24;
}

// What djpeg writes as a BMP: the same bottom-up, 4-byte aligned rows a DIB
// holds, and for 8 bits the colour table.
struct TBmp {
  int32_t Width = 0, Height = 0, BitCount = 0;
  std::vector<uint8_t> Pixels;
  std::vector<uint8_t> Palette;  // B, G, R per entry
};

TBmp ParseBmp(const std::vector<uint8_t>& File) {
  TBmp bmp;
  if (File.size() < 54 || File[0] != 'B' || File[1] != 'M') return bmp;
  const uint32_t offset = Le32(File, 10);
  bmp.Width = int32_t(Le32(File, 18));
  bmp.Height = int32_t(Le32(File, 22));
  bmp.BitCount = File[28] | File[29] << 8;
  const uint32_t colours = Le32(File, 46);
  for (uint32_t i = 0; i < colours && 54 + i * 4 + 3 <= File.size(); ++i)
    bmp.Palette.insert(bmp.Palette.end(), &File[54 + i * 4], &File[54 + i * 4 + 3]);
  bmp.Pixels.assign(File.begin() + offset, File.end());
  return bmp;
}

std::vector<uint8_t> DibBytes(raster::TFastDIB* Dib) {
  return {Dib->Bits(), Dib->Bits() + size_t(Dib->Stride()) * size_t(Dib->AbsHeight())};
}

std::vector<uint8_t> PaletteBytes(const TJpegLoader& Loader) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < Loader.PaletteCount; ++i) {
    const raster::TFColor c = Loader.Palette[size_t(i)];
    bytes.insert(bytes.end(), {c.B, c.G, c.R});
  }
  return bytes;
}

// Each index byte replaced by its palette colour (row padding included).
std::vector<uint8_t> ExpandedColours(const std::vector<uint8_t>& Indices,
                                     const std::vector<uint8_t>& Palette) {
  std::vector<uint8_t> colours;
  for (uint8_t i : Indices) {
    for (size_t k = 0; k < 3; ++k)
      colours.push_back(size_t(i) * 3 + k < Palette.size() ? Palette[size_t(i) * 3 + k] : 0);
  }
  return colours;
}

core::TRef<TJpegLoader> LoaderFor(const std::vector<uint8_t>& File) {
  auto loader = core::New<TJpegLoader>();
  loader->LoadFromStream(StreamOf(File).Get(), 2147483647);
  return loader;
}

// Our decoding at every scale equals djpeg's with the settings the loader
// uses: fast integer DCT, one-pass ordered-dither quantising to 236 colours
// for 8-bit output, block smoothing and fancy upsampling on.
void ExpectSameAsDjpeg(const std::string& JpegPath, bool EightBit) {
  const auto file = ReadFileBytes(JpegPath);
  auto loader = LoaderFor(file);
  loader->PixelFormat = EightBit ? 1 : 0;
  for (uint8_t scale = 0; scale <= 3; ++scale) {
    SCOPED_TRACE("scale 1/" + std::to_string(1 << scale));
    auto bitmap = loader->Decode(scale);
    ASSERT_TRUE(bitmap);
    std::string options = "-dct fast -bmp -scale 1/" + std::to_string(1 << scale);
    // Grayscale output is always quantised, as 8-bit output is.
    if (EightBit || bitmap->Dib()->BitCount() == 8) options += " -colors 236 -dither ordered -onepass";
    const auto reference = RunCommand("djpeg " + options + " '" + JpegPath + "' 2>/dev/null");
    TBmp bmp = ParseBmp(reference.Output);
    ASSERT_GT(bmp.Width, 0);
    // djpeg pads its colour table to 256 entries.
    bmp.Palette.resize(std::min(bmp.Palette.size(), size_t(loader->PaletteCount) * 3));
    EXPECT_EQ(loader->Scale, 0);
    EXPECT_EQ(bitmap->Width(), bmp.Width);
    EXPECT_EQ(bitmap->Height(), bmp.Height);
    ASSERT_EQ(bitmap->Dib()->BitCount(), bmp.BitCount);
    if (bmp.BitCount == 8) {
      // The colour quantiser numbers its colours in output component order
      // (ours blue first, djpeg's red first): compare the colours.
      EXPECT_TRUE(ExpandedColours(DibBytes(bitmap->Dib()), PaletteBytes(*loader)) ==
                  ExpandedColours(bmp.Pixels, bmp.Palette));
    } else {
      EXPECT_TRUE(DibBytes(bitmap->Dib()) == bmp.Pixels);
    }
  }
}

class JpegLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes(Dir / "in.ppm", MakePpm(203, 157)); }
  std::string MakeJpeg(const std::string& Options, const std::string& Name) {
    const std::string path = Dir / Name;
    const auto result =
        RunCommand("cjpeg " + Options + " -outfile '" + path + "' '" + (Dir / "in.ppm") + "'");
    EXPECT_TRUE(result.Ok) << "cjpeg " << Options;
    return path;
  }
  TTempFolder Dir;
};

struct TCjpegCase {
  const char* Name;
  const char* Options;
};
const TCjpegCase kCjpegCases[] = {
    {"baseline", "-quality 85 -baseline"}, {"progressive", "-quality 90 -progressive"},
    {"sample420", "-sample 2x2"},          {"sample422", "-sample 2x1"},
    {"sample444", "-sample 1x1"},          {"grayscale", "-grayscale"},
    {"restart", "-restart 1 -sample 2x2"}, {"optimized", "-optimize -quality 60"},
};

TEST_F(JpegLoaderTest, EveryScaleEqualsDjpeg) {
  for (const auto& c : kCjpegCases) {
    SCOPED_TRACE(c.Name);
    ExpectSameAsDjpeg(MakeJpeg(c.Options, std::string(c.Name) + ".jpg"), false);
  }
}

TEST_F(JpegLoaderTest, EightBitOutputEqualsDjpegQuantised) {
  ExpectSameAsDjpeg(MakeJpeg("-grayscale -progressive", "gray.jpg"), true);
  ExpectSameAsDjpeg(MakeJpeg("-sample 2x2", "colour.jpg"), true);
}

TEST_F(JpegLoaderTest, GrayscaleFileGivesEightBitsAndGreyPalette) {
  auto loader = LoaderFor(ReadFileBytes(MakeJpeg("-grayscale", "g.jpg")));
  auto bitmap = loader->Decode(0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Dib()->BitCount(), 8);
  ASSERT_EQ(loader->PaletteCount, 236);
  for (int i = 0; i < loader->PaletteCount; ++i) {
    const auto c = loader->Palette[size_t(i)];
    EXPECT_TRUE(c.B == c.G && c.G == c.R);
  }
}

TEST_F(JpegLoaderTest, ScaledSizesAreCeilings) {
  RunCommand("convert -size 1000x750 xc:red '" + (Dir / "big.ppm") + "'");
  const std::string path = Dir / "big.jpg";
  ASSERT_TRUE(RunCommand("cjpeg -outfile '" + path + "' '" + (Dir / "big.ppm") + "'").Ok);
  auto loader = LoaderFor(ReadFileBytes(path));
  EXPECT_EQ(loader->GetSize(), (core::TPoint{1000, 750}));
  auto bitmap = loader->Decode(3);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Width(), 125);
  EXPECT_EQ(bitmap->Height(), 94);
  // Blue, green, red in memory; the top image row is the top bitmap row.
  const raster::TFColor pixel = bitmap->ScanLines24(0)[0];
  EXPECT_GT(pixel.R, 240);
  EXPECT_LT(pixel.B, 15);
}

TEST_F(JpegLoaderTest, TruncatedFileDecodesWhatItCanLikeDjpeg) {
  for (const char* options : {"-baseline", "-progressive"}) {
    SCOPED_TRACE(options);
    auto file = ReadFileBytes(MakeJpeg(options, "whole.jpg"));
    file.resize(file.size() * 6 / 10);
    WriteFileBytes(Dir / "cut.jpg", file);
    auto loader = LoaderFor(file);
    core::TRef<raster::TDibBitmap> bitmap;
    EXPECT_NO_THROW(bitmap = loader->Decode(0));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width(), 203);
    EXPECT_EQ(bitmap->Height(), 157);
    const TBmp bmp =
        ParseBmp(RunCommand("djpeg -dct fast -bmp '" + (Dir / "cut.jpg") + "' 2>/dev/null").Output);
    EXPECT_TRUE(DibBytes(bitmap->Dib()) == bmp.Pixels);
  }
}

TEST_F(JpegLoaderTest, CmykFilesDecodeToImageMagicksColours) {
  // ImageMagick writes CMYK with an Adobe marker, inverted; without the
  // conversion through a row buffer the library's 4-byte rows overran the
  // 3-byte bitmap rows.
  const std::string path = Dir / "cmyk.jpg";
  ASSERT_TRUE(
      RunCommand("convert '" + (Dir / "in.ppm") + "' -colorspace CMYK -quality 95 '" + path + "'").Ok);
  const auto reference = RunCommand("convert '" + path + "' -colorspace sRGB -depth 8 rgb:-");
  ASSERT_EQ(reference.Output.size(), size_t(203 * 157 * 3));
  auto loader = LoaderFor(ReadFileBytes(path));
  loader->HighQuality = true;  // the accurate DCT, as ImageMagick decodes
  auto bitmap = loader->Decode(0);
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(bitmap->Dib()->BitCount(), 24);
  int worst = 0;
  for (int y = 0; y < 157; ++y) {
    const raster::TFColor* row = bitmap->ScanLines24(y);
    for (int x = 0; x < 203; ++x) {
      const uint8_t* want = &reference.Output[size_t(y * 203 + x) * 3];
      worst = std::max(
          {worst, std::abs(row[x].R - want[0]), std::abs(row[x].G - want[1]), std::abs(row[x].B - want[2])});
    }
  }
  EXPECT_LE(worst, 3);
}

// A plain CMYK file with an Adobe marker of transform 0, as written by
// libjpeg itself: its samples are stored inverted (255 = no ink), the
// convention of such files, and must be read so.
std::vector<uint8_t> AdobeCmykJpeg(int Width, int Height, const std::vector<std::array<uint8_t, 4>>& Inks) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(Width);
  info.image_height = JDIMENSION(Height);
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, JCS_CMYK);  // no transform: Adobe transform 0
  jpeg_set_quality(&info, 100, TRUE);
  info.write_Adobe_marker = TRUE;
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(size_t(Width) * 4);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const auto& ink = Inks[size_t(x * int(Inks.size()) / Width)];
      for (int k = 0; k < 4; ++k) row[size_t(x * 4 + k)] = JSAMPLE(255 - ink[size_t(k)]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> file(buffer, buffer + size);
  free(buffer);
  return file;
}

TEST_F(JpegLoaderTest, AdobeCmykWithTransformZeroIsReadInverted) {
  // Cyan, magenta, yellow, black and a light mix, as ink amounts.
  const std::vector<std::array<uint8_t, 4>> inks = {
      {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}, {40, 80, 120, 20}};
  const auto file = AdobeCmykJpeg(80, 16, inks);
  // The Adobe segment says transform 0.
  bool sawAdobe = false;
  for (size_t i = 0; i + 16 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xEE && std::memcmp(&file[i + 4], "Adobe", 5) == 0) {
      sawAdobe = true;
      EXPECT_EQ(file[i + 15], 0);
      break;
    }
  ASSERT_TRUE(sawAdobe);
  auto loader = LoaderFor(file);
  auto bitmap = loader->Decode(0);
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(bitmap->Dib()->BitCount(), 24);
  for (size_t i = 0; i < inks.size(); ++i) {
    SCOPED_TRACE(i);
    const int x = int(i) * 16 + 8;
    const auto& ink = inks[i];
    // The light each ink lets through, times what black lets through.
    auto light = [&](int Ink) { return (255 - Ink) * (255 - ink[3]) / 255; };
    const raster::TFColor got = bitmap->ScanLines24(8)[x];
    EXPECT_NEAR(got.R, light(ink[0]), 3);
    EXPECT_NEAR(got.G, light(ink[1]), 3);
    EXPECT_NEAR(got.B, light(ink[2]), 3);
  }
}

TEST_F(JpegLoaderTest, CmykAtReducedScaleAndAsEightBitStaysInBounds) {
  const std::string path = Dir / "cmyk.jpg";
  ASSERT_TRUE(RunCommand("convert '" + (Dir / "in.ppm") + "' -colorspace CMYK '" + path + "'").Ok);
  auto loader = LoaderFor(ReadFileBytes(path));
  loader->PixelFormat = 1;
  loader->Grayscale = true;
  for (uint8_t scale = 0; scale <= 3; ++scale) {
    auto bitmap = loader->Decode(scale);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Dib()->BitCount(), 24);
  }
}

TEST(JpegLoader, TextFileRaisesJpegErrorAndKeepsNoSize) {
  const std::string text = "This is not a picture at all, only some words.";
  auto loader = core::New<TJpegLoader>();
  try {
    loader->LoadFromStream(StreamOf({text.begin(), text.end()}).Get(), 2147483647);
    FAIL() << "no exception";
  } catch (const core::EAssertionFailed& e) {
    EXPECT_EQ(e.Text().rfind("JPEG error #", 0), 0u) << e.Text();
  }
  EXPECT_EQ(loader->GetSize(), (core::TPoint{0, 0}));
  EXPECT_THROW(loader->Decode(0), core::EAssertionFailed);
}

TEST(JpegLoader, EmptyStreamGivesNoSizeWithoutError) {
  auto loader = core::New<TJpegLoader>();
  EXPECT_NO_THROW(loader->LoadFromStream(StreamOf({}).Get(), 2147483647));
  EXPECT_EQ(loader->GetSize(), (core::TPoint{0, 0}));
}

TEST_F(JpegLoaderTest, RaisingProgressHandlerMakesDecodeAnswerNil) {
  auto loader = LoaderFor(ReadFileBytes(MakeJpeg("-progressive", "p.jpg")));
  std::vector<int> stages;
  auto handler = [&stages](TJpegLoader*, uint8_t Stage, uint8_t, bool, const core::TRect&,
                           const core::UString&) {
    stages.push_back(Stage);
    if (Stage == 0) throw std::runtime_error("stop");
  };
  loader->OnProgress = handler;
  EXPECT_FALSE(loader->Decode(1));
  EXPECT_EQ(loader->Scale, 0);
  loader->OnProgress = {};
  EXPECT_TRUE(loader->Decode(1));
}

TEST_F(JpegLoaderTest, ProgressEventsStartAndEnd) {
  auto loader = LoaderFor(ReadFileBytes(MakeJpeg("-sample 2x2", "s.jpg")));
  std::vector<int> stages;
  auto handler = [&stages](TJpegLoader* Sender, uint8_t Stage, uint8_t Percent, bool, const core::TRect&,
                           const core::UString& Note) {
    EXPECT_TRUE(Sender != nullptr);
    EXPECT_LE(Percent, 100);
    EXPECT_TRUE(Note.empty());
    stages.push_back(Stage);
  };
  loader->OnProgress = handler;
  ASSERT_TRUE(loader->Decode(0));
  ASSERT_GE(stages.size(), 2u);
  EXPECT_EQ(stages.front(), 0);
  EXPECT_EQ(stages.back(), 2);
}

// A progressive file with its last scan repeated Times times more.
std::vector<uint8_t> WithLastScanRepeated(const std::vector<uint8_t>& File, int Times) {
  size_t last = 0;
  for (size_t i = 0; i + 1 < File.size(); ++i)
    if (File[i] == 0xFF && File[i + 1] == 0xDA) last = i;
  const std::vector<uint8_t> scan(File.begin() + std::ptrdiff_t(last), File.end() - 2);
  std::vector<uint8_t> out(File.begin(), File.end() - 2);
  for (int k = 0; k < Times; ++k) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Each scan costs a pass over all coefficients: a few bytes repeated make a
// small file decode for minutes unless the scan count is capped.
TEST_F(JpegLoaderTest, ProgressiveFileWithTooManyScansIsRefused) {
  const auto file = ReadFileBytes(MakeJpeg("-progressive", "p.jpg"));
  auto within = LoaderFor(WithLastScanRepeated(file, 20));
  EXPECT_TRUE(within->Decode(3));
  auto beyond = LoaderFor(WithLastScanRepeated(file, JpegMaxProgressiveScans));
  EXPECT_EQ(beyond->GetSize(), (core::TPoint{203, 157}));
  EXPECT_FALSE(beyond->Decode(3));
}

// A grey progressive file of Width x Height made of Scans DC scans of eight
// bytes each: a Huffman table of one code, every block's DC difference 0.
std::vector<uint8_t> GreyDcScans(uint16_t Width, uint16_t Height, int Scans) {
  std::vector<uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  f.insert(f.end(), 64, 1);
  f.insert(f.end(), {0xFF, 0xC2, 0, 11, 8, uint8_t(Height >> 8), uint8_t(Height), uint8_t(Width >> 8),
                     uint8_t(Width), 1, 1, 0x11, 0});
  f.insert(f.end(), {0xFF, 0xC4, 0, 20, 0x00, 1});
  f.insert(f.end(), 15, 0);
  f.push_back(0);
  for (int k = 0; k < Scans; ++k) {
    f.insert(f.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 0, 0x00});
    f.insert(f.end(), 8, 0);
  }
  f.insert(f.end(), {0xFF, 0xD9});
  return f;
}

// Scans are weighed by the picture as well: an 8K header over two kilobytes
// of empty scans gets twelve of them (what the work floor allows), not a
// hundred; a photo with its data, or a small picture, keeps them all.
TEST_F(JpegLoaderTest, ProgressiveScansAreWeighedByThePictureAndItsData) {
  const struct {
    int64_t Pixels, ScanBytes;
    int Limit;
  } limits[] = {{8192 * 4096, 1900, 12},       {8192 * 4096, 0, 12},           {4096 * 4096, 1900, 24},
                {2048 * 2048, 1900, 96},       {1024 * 1024, 0, 100},          {16 * 16, 0, 100},
                {24 << 20, 6 << 20, 100},      {100'000'000, 6'250'000, 100},
                {60'000'000, 50'000, 54},   {int64_t(1) << 32, 0, 1}};
  for (const auto& c : limits)
    EXPECT_EQ(JpegProgressiveScanLimit(c.Pixels, c.ScanBytes), c.Limit) << c.Pixels << " " << c.ScanBytes;

  for (int scans : {12, 13, 100}) {
    SCOPED_TRACE(scans);
    const auto file = GreyDcScans(8192, 4096, scans);
    ASSERT_LT(file.size(), size_t(2500));
    auto loader = LoaderFor(file);
    ASSERT_EQ(loader->GetSize(), (core::TPoint{8192, 4096}));
    EXPECT_EQ(bool(loader->Decode(3)), scans <= 12);
  }
  auto small = LoaderFor(GreyDcScans(256, 256, JpegMaxProgressiveScans));
  auto bitmap = small->Decode(0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Width(), 256);
}

// Smooth pictures past the floor hold little data for their size: a real
// file of many scans (cjpeg with a scan script of 68) still decodes, equal
// to djpeg.
TEST_F(JpegLoaderTest, LargeSmoothPictureOfManyScansDecodesLikeDjpeg) {
  std::string script = "0,1,2: 0-0, 0, 1 ;\n0,1,2: 0-0, 1, 0 ;\n";
  for (int k = 1; k < 64; ++k) script += "0: " + std::to_string(k) + "-" + std::to_string(k) + ", 0, 1 ;\n";
  script += "0: 1-63, 1, 0 ;\n1: 1-63, 0, 0 ;\n2: 1-63, 0, 0 ;\n";
  WriteFileBytes(Dir / "many.scans", std::vector<uint8_t>(script.begin(), script.end()));
  ASSERT_TRUE(RunCommand("convert -size 8000x4500 gradient:navy-skyblue '" + (Dir / "sky.ppm") + "'").Ok);
  const std::string path = Dir / "sky.jpg";
  ASSERT_TRUE(RunCommand("cjpeg -optimize -scans '" + (Dir / "many.scans") + "' -outfile '" + path + "' '" +
                         (Dir / "sky.ppm") + "'")
                  .Ok);
  const auto file = ReadFileBytes(path);
  ASSERT_LT(file.size(), size_t(400'000));
  auto loader = LoaderFor(file);
  ASSERT_EQ(loader->GetSize(), (core::TPoint{8000, 4500}));
  auto bitmap = loader->Decode(3);
  ASSERT_TRUE(bitmap);
  const TBmp bmp = ParseBmp(RunCommand("djpeg -dct fast -bmp -scale 1/8 '" + path + "' 2>/dev/null").Output);
  EXPECT_EQ(bitmap->Width(), bmp.Width);
  EXPECT_TRUE(DibBytes(bitmap->Dib()) == bmp.Pixels);
}

// The frame header's height and width written over with others.
std::vector<uint8_t> WithClaimedSize(std::vector<uint8_t> File, uint16_t Width, uint16_t Height) {
  for (size_t i = 2; i + 9 < File.size(); ++i) {
    const uint8_t m = File[i + 1];
    if (File[i] == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA)) {
      File[i + 5] = uint8_t(Height >> 8), File[i + 6] = uint8_t(Height);
      File[i + 7] = uint8_t(Width >> 8), File[i + 8] = uint8_t(Width);
      return File;
    }
  }
  ADD_FAILURE() << "no frame header";
  return File;
}

// True when the header is refused with a library error and no size is kept.
bool HeaderRefused(const std::vector<uint8_t>& File) {
  auto loader = core::New<TJpegLoader>();
  try {
    loader->LoadFromStream(StreamOf(File).Get(), 2147483647);
  } catch (const core::EAssertionFailed& e) {
    EXPECT_EQ(e.Text().rfind("JPEG error #", 0), 0u) << e.Text();
    EXPECT_EQ(loader->GetSize(), (core::TPoint{0, 0}));
    return true;
  }
  return false;
}

// A few hundred bytes claiming 60000 x 60000 would decode seconds of filler
// at any scale. Solid pictures, the most compressible real files, still open.
TEST_F(JpegLoaderTest, HeaderClaimingMoreThanItsScanDataCanHoldIsRefused) {
  ASSERT_TRUE(RunCommand("convert -size 4000x3000 xc:gray50 '" + (Dir / "solid.ppm") + "'").Ok);
  for (const char* options : {"-baseline", "-progressive -optimize", "-grayscale -progressive -optimize",
                              "-sample 1x1 -optimize", "-arithmetic"}) {
    SCOPED_TRACE(options);
    const std::string path = Dir / "solid.jpg";
    ASSERT_TRUE(
        RunCommand(std::string("cjpeg ") + options + " -outfile '" + path + "' '" + (Dir / "solid.ppm") + "'")
            .Ok);
    const auto file = ReadFileBytes(path);
    EXPECT_FALSE(HeaderRefused(file));
    EXPECT_EQ(LoaderFor(file)->GetSize(), (core::TPoint{4000, 3000}));
    EXPECT_TRUE(HeaderRefused(WithClaimedSize(file, 60000, 60000)));
  }
  // Arithmetic coding is held to the pixel cap only.
  const auto arithmetic = ReadFileBytes(MakeJpeg("-arithmetic", "a.jpg"));
  EXPECT_FALSE(HeaderRefused(WithClaimedSize(arithmetic, 16384, 16384)));
  EXPECT_TRUE(HeaderRefused(WithClaimedSize(arithmetic, 16384, 16385)));
  const auto huffman = ReadFileBytes(MakeJpeg("-baseline", "b.jpg"));
  EXPECT_TRUE(HeaderRefused(WithClaimedSize(huffman, 16384, 16384)));
}

// The offset where the scan data of the first scan starts.
size_t ScanDataStart(const std::vector<uint8_t>& File) {
  for (size_t i = 2; i + 3 < File.size(); ++i)
    if (File[i] == 0xFF && File[i + 1] == 0xDA) return i + 2 + size_t(File[i + 2] << 8 | File[i + 3]);
  ADD_FAILURE() << "no scan";
  return File.size();
}

// A real photo cut early in its scan still opens at its full size, with grey
// below what the data reached, exactly as djpeg decodes the same bytes.
TEST_F(JpegLoaderTest, PhotoCutEarlyInItsScanDecodesAtFullSizeLikeDjpeg) {
  WriteFileBytes(Dir / "photo.ppm", MakePpm(2400, 1600));
  const std::string whole = Dir / "photo.jpg";
  ASSERT_TRUE(RunCommand("cjpeg -quality 90 -outfile '" + whole + "' '" + (Dir / "photo.ppm") + "'").Ok);
  auto file = ReadFileBytes(whole);
  file.resize(ScanDataStart(file) + 1536);
  WriteFileBytes(Dir / "cut.jpg", file);
  auto loader = core::New<TJpegLoader>();
  ASSERT_NO_THROW(loader->LoadFromStream(StreamOf(file).Get(), 2147483647));
  EXPECT_EQ(loader->GetSize(), (core::TPoint{2400, 1600}));
  auto bitmap = loader->Decode(0);
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(bitmap->Width(), 2400);
  ASSERT_EQ(bitmap->Height(), 1600);
  const TBmp bmp = ParseBmp(RunCommand("djpeg -dct fast -bmp '" + (Dir / "cut.jpg") + "' 2>/dev/null").Output);
  EXPECT_TRUE(DibBytes(bitmap->Dib()) == bmp.Pixels);
  const raster::TFColor bottom = bitmap->ScanLines24(1599)[1200];
  EXPECT_EQ(bottom.R, 128);
  EXPECT_EQ(bottom.G, 128);
  EXPECT_EQ(bottom.B, 128);
}

// A clock a second further on at every reading, so that the library's every
// progress call reports and a handler raising mid-decode is really reached.
uint32_t g_FastTicks = 0;
uint32_t FastClock() { return g_FastTicks += 1000; }

TEST_F(JpegLoaderTest, HandlerRaisingWhileTheLibraryRunsMakesDecodeAnswerNil) {
  for (const char* options : {"-progressive", "-baseline"}) {
    SCOPED_TRACE(options);
    auto loader = LoaderFor(ReadFileBytes(MakeJpeg(options, "r.jpg")));
    std::vector<int> stages;
    // The message is long enough to live on the heap: a lost exception shows as a leak.
    auto handler = [&stages](TJpegLoader*, uint8_t Stage, uint8_t, bool, const core::TRect&,
                             const core::UString&) {
      stages.push_back(Stage);
      if (Stage == 1) throw std::runtime_error(std::string(200, 'x'));
    };
    loader->OnProgress = handler;
    g_FastTicks = core::TimeGetTime();  // keeps the elapsed time since start-up positive
    core::SetTickSource32(FastClock);
    const auto bitmap = loader->Decode(0);
    core::SetTickSource32(nullptr);
    EXPECT_FALSE(bitmap);
    EXPECT_EQ(loader->Scale, 0);
    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(stages[1], 1);
    EXPECT_EQ(stages.back(), 2);
    loader->OnProgress = {};
    EXPECT_TRUE(loader->Decode(0));
  }
}
}  // namespace
}  // namespace codecs
