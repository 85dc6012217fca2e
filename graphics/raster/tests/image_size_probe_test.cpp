#include "graphics/raster/image_size_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "picture_files.h"

namespace raster {
namespace {

using testing::PictureFilesDir;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::WriteFileBytes;

core::UString ProbeU(const std::string& S) { return core::UTF8ToUTF16(S); }

struct TProbed {
  uint32_t Width = 7, Height = 7;
};
TProbed Probe(const std::string& Path) {
  TProbed p;
  GetImageFileSize(ProbeU(Path), p.Width, p.Height);
  return p;
}

class ImageSizeProbe : public testing::TPictureFileTest {};

// The sizes identify reports for the first picture of each file.
TEST_F(ImageSizeProbe, AgreesWithIdentify) {
  for (const char* name :
       {"png_small.png", "icon256.png", "gif_256.gif", "gif_comment.gif", "gif_anim.gif", "bmp_core.bmp",
        "bmp_24bit.bmp", "bmp_32bit.bmp", "bmp_rle8.bmp", "bmp_topdown24.bmp", "bmp_1bit.bmp"}) {
    SCOPED_TRACE(name);
    const auto identify = RunCommand("identify -format '%w %h' '" + Dir + name + "[0]'");
    ASSERT_TRUE(identify.Ok);
    const TProbed p = Probe(Dir + name);
    EXPECT_EQ(std::to_string(p.Width) + " " + std::to_string(p.Height),
              std::string(identify.Output.begin(), identify.Output.end()));
  }
}

// Wider than identify's default limits; the size is the IHDR's, all 32 bits of it.
TEST_F(ImageSizeProbe, SizesKeepAllTheirBits) {
  const TProbed p = Probe(Dir + "png_wide.png");
  EXPECT_EQ(p.Width, 70000u);
  EXPECT_EQ(p.Height, 2u);
}

// A comma inside an extension block is not an image separator: the blocks
// are walked by their lengths.
TEST_F(ImageSizeProbe, GifExtensionsAreSkippedByTheirLength) {
  const std::vector<uint8_t> file = ReadFileBytes(Dir + "gif_comment.gif");
  const std::string text(file.begin(), file.end());
  const size_t comment = text.find("a,comma");
  const size_t descriptor = text.find(',');
  ASSERT_NE(comment, std::string::npos);
  ASSERT_LT(descriptor, comment + 2);  // the first comma byte lies inside the comment
  EXPECT_EQ(Probe(Dir + "gif_comment.gif").Width, 37u);
  // A global table of 256 entries: the blocks start at 13 + 768.
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0xF7, 0, 0};
  gif.resize(13 + 768, 0x2C);
  const uint8_t image[] = {0x2C, 0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56, 0, 2, 2, 0x4C, 1, 0, 0x3B};
  gif.insert(gif.end(), image, image + sizeof image);
  WriteFileBytes(Dir + "table256.gif", gif);
  const TProbed p = Probe(Dir + "table256.gif");
  EXPECT_EQ(p.Width, 0x1234u);
  EXPECT_EQ(p.Height, 0x5678u);
  gif.resize(13 + 700);  // the table is cut short
  WriteFileBytes(Dir + "short.gif", gif);
  EXPECT_EQ(Probe(Dir + "short.gif").Width, 0u);
}

// A stream ending inside an extension (right after its label, or inside its
// sub-blocks) gives no size; the probe reads nothing it did not get.
TEST_F(ImageSizeProbe, GifEndingInsideAnExtensionGivesNoSize) {
  const std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a', 5, 0, 6, 0, 0, 0, 0};
  for (const std::vector<uint8_t>& tail : std::vector<std::vector<uint8_t>>{
           {0x21}, {0x21, 0xF9}, {0x21, 0xFE, 3, 'a', 'b'}, {0x21, 0xFE, 1, 'a'}}) {
    std::vector<uint8_t> gif = head;
    gif.insert(gif.end(), tail.begin(), tail.end());
    WriteFileBytes(Dir + "cut.gif", gif);
    uint32_t w = 7, h = 7;
    GetGifFileSize(ProbeU(Dir + "cut.gif"), w, h);
    EXPECT_EQ(w, 0u) << tail.size();
    EXPECT_EQ(h, 0u) << tail.size();
  }
}

TEST_F(ImageSizeProbe, BmpHeadersAreChecked) {
  std::vector<uint8_t> bmp = ReadFileBytes(Dir + "bmp_24bit.bmp");
  bmp[0] = 'X';  // not "BM"
  WriteFileBytes(Dir + "notbm.bmp", bmp);
  EXPECT_EQ(Probe(Dir + "notbm.bmp").Width, 0u);
  // The core header's 16-bit fields: width at 18, height at 20.
  std::vector<uint8_t> core = ReadFileBytes(Dir + "bmp_core.bmp");
  ASSERT_EQ(core[14], 12);
  const TProbed p = Probe(Dir + "bmp_core.bmp");
  EXPECT_EQ(p.Width, 37u);
  EXPECT_EQ(p.Height, 19u);
  bmp = ReadFileBytes(Dir + "bmp_24bit.bmp");
  bmp.resize(40);
  WriteFileBytes(Dir + "short.bmp", bmp);
  EXPECT_EQ(Probe(Dir + "short.bmp").Height, 0u);
}

TEST_F(ImageSizeProbe, OtherFilesAnswerZero) {
  for (const std::string& name :
       {Dir + "png_named.gif", Dir + "missing.png", Dir + "missing.gif", Dir + "missing.bmp",
        Dir + "missing.jpg", Dir + "icons.rc", Dir + "png_small.krgfx", Dir + "bmp_24bit.bmp/"}) {
    const TProbed p = Probe(name);
    EXPECT_EQ(p.Width, 0u) << name;
    EXPECT_EQ(p.Height, 0u) << name;
  }
  uint32_t w = 1, h = 1;
  GetPngFileSize(ProbeU(Dir + "gif_256.gif"), w, h);
  EXPECT_EQ(w + h, 0u);
  GetGifFileSize(ProbeU(Dir + "png_small.png"), w, h);
  EXPECT_EQ(w + h, 0u);
  GetBmpFileSize(ProbeU(Dir), w, h);  // a folder
  EXPECT_EQ(w + h, 0u);
  // No JPEG loader is registered in this library: its size cannot be read.
  GetJpegFileSize(ProbeU(Dir + "png_small.png"), w, h);
  EXPECT_EQ(w + h, 0u);
}

}  // namespace
}  // namespace raster
