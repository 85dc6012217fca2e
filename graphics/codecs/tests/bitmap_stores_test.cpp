#include "graphics/codecs/bitmap_stores.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "core/tests/test_support.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/store_profile.h"
#include "graphics/codecs/tests/gif_test_files.h"
#include "graphics/codecs/tests/picture_samples.h"
#include "graphics/codecs/tests/png_test_support.h"
#include "graphics/raster/bmp_writer.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "tests/support/test_paths.h"

namespace codecs {
namespace {

using core::test_support::ReadFileBytes;
using core::test_support::RunCommand;
using testing::TBytes;
using testing::TGifBuilder;

core::TRef<raster::TImage> Open(const TBytes& Bytes, const char16_t* Name) {
  return raster::LoadImageStream(testing::StreamOf(Bytes).Detach(), Name, true);
}

class BitmapStores : public ::testing::Test {
 protected:
  void SetUp() override { EnsureCodecUnits(); }
};

TEST_F(BitmapStores, JpegLevelsComeFromTheDecoderAtReducedScale) {
  core::TRef<raster::TImage> image = Open(testing::SampleJpeg(203, 101), u"a.jpg");
  ASSERT_TRUE(image);
  raster::TBitmapStore* store = image->Store();
  EXPECT_EQ(image->Params().PixelFormat, raster::pfR8G8B8.Get());
  // Levels 0-3 at 1/1 .. 1/8 (the decoder rounds up); level 4 halves level 3.
  const int32_t widths[] = {203, 102, 51, 26, 13, 7}, heights[] = {101, 51, 26, 13, 7, 4};
  for (int32_t level = 0; level < 6; ++level) {
    raster::TBitmap* bitmap = store->GetMipLevel(level);
    EXPECT_EQ(bitmap->Width(), widths[level]) << level;
    EXPECT_EQ(bitmap->Height(), heights[level]) << level;
    if (level <= 3) {
      EXPECT_TRUE(dynamic_cast<raster::TDibBitmap*>(bitmap)) << "decoded " << level;
    }
  }
}

TEST_F(BitmapStores, JpegLevelsEqualDjpegAtTheSameScale) {
  core::test_support::TTempFolder folder;
  const TBytes jpeg = testing::SampleJpeg(64, 48);
  core::test_support::WriteFileBytes(folder / "a.jpg", jpeg);
  core::TRef<raster::TImage> image = Open(jpeg, u"a.jpg");
  ASSERT_TRUE(image);
  for (int32_t level = 0; level <= 3; ++level) {
    const auto ppm = RunCommand("djpeg -dct fast -scale 1/" + std::to_string(1 << level) + " '" +
                                (folder / "a.jpg") + "'");
    ASSERT_TRUE(ppm.Ok);
    raster::TBitmap* bitmap = image->Store()->GetMipLevel(level);
    // P6 header of three lines, then R, G, B.
    size_t at = 0;
    for (int lines = 0; lines < 3; ++at)
      if (ppm.Output[at] == '\n') ++lines;
    int32_t mismatches = 0;
    for (int32_t y = 0; y < bitmap->Height(); ++y)
      for (int32_t x = 0; x < bitmap->Width(); ++x, at += 3) {
        const uint32_t p = testing::PixelAt(bitmap, x, y);
        mismatches += (uint8_t(p >> 16) != ppm.Output[at] || uint8_t(p >> 8) != ppm.Output[at + 1] ||
                       uint8_t(p) != ppm.Output[at + 2]);
      }
    EXPECT_EQ(mismatches, 0) << "level " << level;
  }
}

// Data after a JPEG's end marker was copied in whole with the picture: a
// gigabyte behind a 16 x 16 picture cost a gigabyte and seconds to open or
// to measure. Of a large stream only the picture's own bytes are kept; the
// walk to its end steps over scans with restart markers, the scans of a
// progressive picture and a thumbnail (with its own end marker) inside the
// EXIF segment.
TEST_F(BitmapStores, JpegsKeepOnlyTheBytesUpToTheirEndMarker) {
  core::test_support::TTempFolder folder;
  const TBytes thumbnail = testing::SampleJpeg(8, 6);
  core::test_support::WriteFileBytes(folder / "thumb.jpg", thumbnail);
  core::test_support::WriteFileBytes(folder / "exif.jpg", testing::SampleJpeg(40, 24));
  ASSERT_TRUE(RunCommand("exiftool -q -overwrite_original '-ThumbnailImage<=" + (folder / "thumb.jpg") +
                         "' '" + (folder / "exif.jpg") + "'")
                  .Ok);
  const struct {
    const char* What;
    TBytes Jpeg;
  } cases[] = {
      {"baseline", testing::SampleJpeg(40, 24)},
      {"progressive", testing::SampleJpeg(40, 24, "-progressive")},
      {"restarts", testing::SampleJpeg(40, 24, "-restart 1B")},
      {"thumbnail", core::test_support::ReadFileBytes(folder / "exif.jpg")},
  };
  // Junk that holds markers of its own, an end marker among them; more than
  // the size from which streams are walked.
  TBytes tail(17 << 20, 0x5A);
  for (size_t i = 0; i < tail.size(); i += 4096) {
    tail[i] = 0xFF;
    tail[i + 1] = i % 8192 ? 0xD9 : 0xD8;
  }
  for (const auto& c : cases) {
    ASSERT_GT(c.Jpeg.size(), 100u) << c.What;
    TBytes withTail = c.Jpeg;
    withTail.insert(withTail.end(), tail.begin(), tail.end());
    core::TRef<raster::TImage> alone = Open(c.Jpeg, u"a.jpg"), followed = Open(withTail, u"a.jpg");
    ASSERT_TRUE(alone && followed) << c.What;
    auto* store = dynamic_cast<TJpegBitmapStore*>(followed->Store());
    ASSERT_TRUE(store) << c.What;
    EXPECT_EQ(size_t(store->Loader()->Image()->Stream.Size), c.Jpeg.size()) << c.What;
    raster::TBitmap *a = alone->GetBitmap(), *b = followed->GetBitmap();
    ASSERT_TRUE(a && b) << c.What;
    int32_t mismatches = 0;
    for (int32_t y = 0; y < a->Height(); ++y)
      for (int32_t x = 0; x < a->Width(); ++x)
        mismatches += testing::PixelAt(a, x, y) != testing::PixelAt(b, x, y);
    EXPECT_EQ(mismatches, 0) << c.What;
  }
  // A picture cut before its end marker keeps what there is.
  const TBytes& whole = cases[0].Jpeg;
  const TBytes cut(whole.begin(), whole.end() - 2);
  core::TRef<raster::TImage> image = Open(cut, u"a.jpg");
  ASSERT_TRUE(image);
  EXPECT_EQ(size_t(dynamic_cast<TJpegBitmapStore*>(image->Store())->Loader()->Image()->Stream.Size),
            cut.size());
}

TEST_F(BitmapStores, GreyJpegsComeOutThroughTheirPaletteWithEqualChannels) {
  core::TRef<raster::TImage> image = Open(testing::SampleJpeg(40, 30, "-grayscale"), u"g.jpeg");
  ASSERT_TRUE(image);
  raster::TBitmap* bitmap = image->GetBitmap();
  EXPECT_EQ(bitmap->PixelFormat()->BitsPerPixel(), 24);
  bool varied = false;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const uint32_t p = testing::PixelAt(bitmap, x, y);
      ASSERT_EQ(uint8_t(p >> 16), uint8_t(p >> 8));
      ASSERT_EQ(uint8_t(p >> 8), uint8_t(p));
      varied |= p != testing::PixelAt(bitmap, 0, 0);
    }
  EXPECT_TRUE(varied);
}

TEST_F(BitmapStores, GreyOutputIsExpandedThroughThePalette) {
  auto loader = core::New<TJpegLoader>();
  loader->PixelFormat = 1;
  auto stream = testing::StreamOf(testing::SampleJpeg(24, 16, "-grayscale"));
  loader->LoadFromStream(stream.Get(), INT32_MAX);
  auto store = core::New<TJpegBitmapStore>(u"g.jpg", loader.Get(), raster::TFixupChooser());
  EXPECT_EQ(store->Params().PixelFormat, raster::pfY8.Get());
  std::vector<float> progress;
  store->Progress = [&](float F) {
    progress.push_back(F);
    return true;
  };
  raster::TBitmap* level = store->GetMipLevel(0);
  EXPECT_EQ(level->PixelFormat()->BitsPerPixel(), 24);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 1.0f);
  ASSERT_GE(loader->PaletteCount, 1);
  auto grey = loader->Decode(0);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const raster::TFColor c = loader->Palette[grey->ScanLines8(y)[x]];
      ASSERT_EQ(testing::PixelAt(level, x, y), 0xFF000000u | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B);
    }
}

TEST_F(BitmapStores, PngLevelZeroEqualsLibpngAndFreesTheDecodedImage) {
  for (int colorType :
       {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_GRAY}) {
    png_test::TPngRecipe recipe;
    recipe.ColorType = colorType;
    recipe.Trns = colorType == PNG_COLOR_TYPE_PALETTE;
    const TBytes file = png_test::WritePng(recipe);
    int w = 0, h = 0;
    const TBytes reference = png_test::DecodeWithLibpng(file, w, h);
    core::TRef<raster::TImage> image = Open(file, u"a.png");
    ASSERT_TRUE(image) << colorType;
    EXPECT_TRUE(dynamic_cast<TPngBitmapStore*>(image->Store()));
    const bool alpha = image->Params().PixelFormat->HasAlpha();
    EXPECT_EQ(alpha, colorType == PNG_COLOR_TYPE_RGB_ALPHA || colorType == PNG_COLOR_TYPE_PALETTE)
        << colorType;
    raster::TBitmap* bitmap = image->GetBitmap();
    int32_t mismatches = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* r = &reference[(size_t(y) * w + x) * 4];
        const uint32_t expected =
            uint32_t(alpha ? r[3] : 255) << 24 | uint32_t(r[2]) << 16 | uint32_t(r[1]) << 8 | r[0];
        // A fully transparent pixel has no colour to compare.
        const uint32_t pixel = testing::PixelAt(bitmap, x, y);
        mismatches += expected >> 24 == 0 ? pixel >> 24 != 0 : pixel != expected;
      }
    EXPECT_EQ(mismatches, 0) << colorType;
  }
}

TEST_F(BitmapStores, EmbeddedProfilesBecomeTheStoresProfile) {
  // ImageMagick embeds a profile of Debian's set; the store carries its bytes.
  const std::string icc = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  const TBytes profile = ReadFileBytes(icc);
  ASSERT_FALSE(profile.empty()) << icc;
  core::test_support::TTempFolder folder;
  for (const char* ext : {"jpg", "png"}) {
    const std::string file = folder / (std::string("p.") + ext);
    ASSERT_TRUE(RunCommand("convert -size 8x8 xc:red -profile '" + icc + "' '" + file + "'").Ok);
    const std::string name = std::string("p.") + ext;
    core::TRef<raster::TImage> image =
        Open(ReadFileBytes(file), core::UString(name.begin(), name.end()).c_str());
    ASSERT_TRUE(image) << ext;
    raster::TColorProfile* stored = GetStoreColorProfile(image->Store());
    ASSERT_TRUE(stored) << ext;
    EXPECT_EQ(TBytes(stored->Data.Data(), stored->Data.Data() + stored->Data.Length()), profile) << ext;
    EXPECT_EQ(stored->Name, core::UString(name.begin(), name.end())) << ext;
    // The readers of the profile table give the same.
    core::TRef<raster::TColorProfile> read = raster::LoadColorProfile(
        testing::StreamOf(ReadFileBytes(file)).Get(), core::UString(name.begin(), name.end()));
    ASSERT_TRUE(read) << ext;
    EXPECT_EQ(read->Data.Length(), int32_t(profile.size())) << ext;
  }
  // Without one, none.
  EXPECT_EQ(GetStoreColorProfile(Open(testing::SampleJpeg(8, 8), u"n.jpg")->Store()), nullptr);
}

TEST_F(BitmapStores, BmpPicturesWithAnEmptyAlphaBecomeOpaque) {
  auto bitmap = core::New<raster::TDirectBitmap>(5, 4, raster::pfA8R8G8B8);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) bitmap->Lines32(y)[x] = 0x00112233u + uint32_t(x);
  auto stream = core::New<core::TMemoryStream>();
  ASSERT_TRUE(raster::SaveBitmapAsBmp(bitmap.Get(), stream.Get()));
  core::TRef<raster::TImage> image = Open(testing::BytesOf(stream.Get()), u"a.bmp");
  ASSERT_TRUE(image);
  EXPECT_EQ(testing::PixelAt(image->GetBitmap(), 4, 3), 0xFF112237u);
  EXPECT_EQ(GetStoreColorProfile(image->Store()), nullptr);
}

// The 30-frame animation of make_gif_atlas.sh, made once per build tree (read only).
const std::string& AtlasFolder() {
  static const std::string folder = test_support::FixtureDir("gif_atlas");
  return folder;
}

TEST_F(BitmapStores, AThirtyFrameAtlasHasImageMagicksFramesAndDelays) {
  ASSERT_FALSE(AtlasFolder().empty()) << "the gif_atlas fixture of the build tree is missing";
  const TBytes gif = ReadFileBytes(AtlasFolder() + "atlas.gif");
  core::TRef<raster::TImage> image = Open(gif, u"atlas.gif|framesatlas");
  ASSERT_TRUE(image);
  TFramesAtlasInfo info;
  ASSERT_TRUE(GetFramesAtlasInfo(image.Get(), info));
  EXPECT_EQ(info.FrameCount, 30);
  EXPECT_EQ(info.Columns, 30);
  EXPECT_EQ(info.Rows, 1);
  EXPECT_EQ(info.LoopCount, 0);
  // identify's %T is in hundredths.
  const TBytes delayText = ReadFileBytes(AtlasFolder() + "atlas.delays");
  std::istringstream delays(std::string(delayText.begin(), delayText.end()));
  std::string expected;
  int64_t total = 0;
  for (int hundredths; delays >> hundredths;) {
    expected += (expected.empty() ? "" : ",") + std::to_string(hundredths * 10);
    total += hundredths * 10;
  }
  EXPECT_EQ(std::string(info.Durations.View()), expected);
  auto* tag = image->Store()->FindTag<TTilesTag>();
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->TotalDuration, total);
  EXPECT_EQ(tag->MeanDuration, total / 30);
  EXPECT_EQ(tag->TileWidth, 40);
  EXPECT_EQ(tag->TileHeight, 30);
  EXPECT_EQ(raster::GetTilesTag(image.Get()), tag);
  raster::TBitmap* atlas = image->GetBitmap();
  ASSERT_EQ(atlas->Width(), 30 * 40);
  ASSERT_EQ(atlas->Height(), 30);
  for (int frame = 0; frame < 30; ++frame) {
    const TBytes rgba = ReadFileBytes(AtlasFolder() + "atlas-" + std::to_string(frame) + ".rgba");
    ASSERT_EQ(rgba.size(), size_t(40 * 30 * 4));
    int32_t mismatches = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const uint8_t* p = &rgba[(size_t(y) * 40 + x) * 4];
        const uint32_t pixel = testing::PixelAt(atlas, frame * 40 + x, y);
        // Where a frame is transparent only the alpha counts.
        const uint32_t expected =
            p[3] == 0 ? 0 : uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        mismatches += (p[3] == 0 ? pixel >> 24 : pixel) != expected;
      }
    EXPECT_EQ(mismatches, 0) << "frame " << frame;
  }
  // Opened as a plain GIF the same file is its first frame alone.
  core::TRef<raster::TImage> first = Open(gif, u"atlas.gif");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetBitmap()->Width(), 40);
  EXPECT_FALSE(first->Store()->FindTag<TTilesTag>());
  TFramesAtlasInfo none;
  EXPECT_FALSE(GetFramesAtlasInfo(first.Get(), none));
}

TEST_F(BitmapStores, FrameDelaysOfZeroCountAsFiftyMilliseconds) {
  EXPECT_EQ(GifFrameDelay(0), 50);
  EXPECT_EQ(GifFrameDelay(7), 70);
  core::TRef<raster::TImage> image = Open(testing::SampleAnimatedGif({0, 7, 2}), u"a.gif|framesatlas");
  ASSERT_TRUE(image);
  TFramesAtlasInfo info;
  ASSERT_TRUE(GetFramesAtlasInfo(image.Get(), info));
  EXPECT_EQ(std::string(info.Durations.View()), "50,70,20");
  EXPECT_EQ(image->Store()->FindTag<TTilesTag>()->MeanDuration, 140 / 3);
}

TEST_F(BitmapStores, TheAtlasStopsAtItsPixelCap) {
  // 1000 x 1000 screens with 30 one-pixel frames: 26 fit in 26,214,400 pixels.
  TGifBuilder gif;
  gif.Header(1000, 1000, 2, {255, 0, 0, 0, 255, 0}).Loop(0);
  for (int i = 0; i < 30; ++i) gif.Control(1, -1, 2).Image(uint16_t(i), 0, 1, 1, {uint8_t(i % 2)});
  core::TRef<raster::TImage> image = Open(gif.End(), u"big.gif|framesatlas");
  ASSERT_TRUE(image);
  TFramesAtlasInfo info;
  ASSERT_TRUE(GetFramesAtlasInfo(image.Get(), info));
  EXPECT_EQ(info.FrameCount, 26);
  EXPECT_EQ(image->Params().Size.Width, 26000);
}

// The cap is inclusive: 1024 x 1024 screens fit exactly 25 times.
TEST_F(BitmapStores, AnAtlasReachingItsCapExactlyKeepsTheLastFrame) {
  static_assert(int64_t(1024) * 1024 * 25 == kGifAtlasMaxPixels);
  TGifBuilder gif;
  gif.Header(1024, 1024, 2, {255, 0, 0, 0, 255, 0}).Loop(0);
  for (int i = 0; i < 30; ++i) gif.Control(1, -1, 2).Image(uint16_t(i), 0, 1, 1, {uint8_t(i % 2)});
  core::TRef<raster::TImage> image = Open(gif.End(), u"exact.gif|framesatlas");
  ASSERT_TRUE(image);
  TFramesAtlasInfo info;
  ASSERT_TRUE(GetFramesAtlasInfo(image.Get(), info));
  EXPECT_EQ(info.FrameCount, 25);
  EXPECT_EQ(image->Params().Size.Width, 25 * 1024);
}

// Frames claiming rectangles far beyond a small screen: each would be decoded
// at its own size, so a file of many such frames cost a decoding of each for
// an atlas of 16 x 16 cells (minutes for a file under a megabyte). The
// frames read are bounded by what the screen shows, with some room.
TEST_F(BitmapStores, FramesFarLargerThanTheScreenEndTheAtlasEarly) {
  const uint16_t fw = 2100, fh = 2000;
  static_assert(int64_t(fw) * fh > 2 * 16 * 16 + kGifAtlasDecodeSlack);
  const std::vector<uint8_t> indexes(size_t(fw) * fh, 1);
  TGifBuilder gif;
  gif.Header(16, 16, 2, {255, 0, 0, 0, 255, 0}).Loop(0);
  for (int i = 0; i < 3; ++i) gif.Control(1, -1, 2).Image(0, 0, fw, fh, indexes);
  core::TRef<raster::TImage> image = Open(gif.End(), u"wide.gif|framesatlas");
  ASSERT_TRUE(image);
  TFramesAtlasInfo info;
  ASSERT_TRUE(GetFramesAtlasInfo(image.Get(), info));
  EXPECT_EQ(info.FrameCount, 1);
  EXPECT_EQ(image->Params().Size.Width, 16);
  // The cell shows the part of the frame inside the screen.
  raster::TDirectBitmap* atlas = image->GetDirectBitmap();
  ASSERT_TRUE(atlas);
  EXPECT_EQ(atlas->Lines32(15)[15], 0xFF00FF00u);

  // Frames a little larger than the screen, as some encoders write them, all stay.
  TGifBuilder loose;
  loose.Header(100, 100, 2, {255, 0, 0, 0, 255, 0}).Loop(0);
  for (int i = 0; i < 40; ++i) loose.Control(1, -1, 2).Image(0, 0, 120, 120, std::vector<uint8_t>(14400, 1));
  image = Open(loose.End(), u"loose.gif|framesatlas");
  ASSERT_TRUE(image);
  ASSERT_TRUE(GetFramesAtlasInfo(image.Get(), info));
  EXPECT_EQ(info.FrameCount, 40);
}

TEST_F(BitmapStores, AScreenLargerThanTheCapStillGivesAOneFrameAtlas) {
  TGifBuilder gif;
  gif.Header(5200, 5100, 2, {255, 0, 0, 0, 255, 0}).Loop(0);
  for (int i = 0; i < 3; ++i) gif.Control(1, -1, 3).Image(0, 0, 1, 1, {uint8_t(i % 2)});
  core::TRef<raster::TImage> image = Open(gif.End(), u"huge.gif|framesatlas");
  ASSERT_TRUE(image);
  TFramesAtlasInfo info;
  ASSERT_TRUE(GetFramesAtlasInfo(image.Get(), info));
  EXPECT_EQ(info.FrameCount, 1);
  EXPECT_EQ(std::string(info.Durations.View()), "30");
  EXPECT_EQ(image->Params().Size.Width, 5200);
}

// A screen of which two do not fit under the cap: the one-cell atlas is the
// first composed screen itself, so the pixels are those of the first frame
// opened alone and no cell is copied (a copy and an atlas would triple the
// memory of a screen that may be a gigabyte).
TEST_F(BitmapStores, AOneCellAtlasIsTheFirstScreenWithoutCopies) {
  TGifBuilder gif;
  gif.Header(3700, 3600, 2, {255, 0, 0, 0, 255, 0}).Loop(0);
  gif.Control(1, -1, 3).Image(5, 7, 2, 1, {1, 0});
  gif.Control(1, -1, 3).Image(0, 0, 1, 1, {1});
  const TBytes file = gif.End();
  const int64_t copiedBefore = GifCellPixelsCopied();
  core::TRef<raster::TImage> atlas = Open(file, u"a.gif|framesatlas");
  ASSERT_TRUE(atlas);
  EXPECT_EQ(GifCellPixelsCopied(), copiedBefore);
  TFramesAtlasInfo info;
  ASSERT_TRUE(GetFramesAtlasInfo(atlas.Get(), info));
  EXPECT_EQ(info.FrameCount, 1);
  EXPECT_EQ(std::string(info.Durations.View()), "30");
  core::TRef<raster::TImage> still = Open(file, u"a.gif");
  ASSERT_TRUE(still);
  raster::TDirectBitmap* a = atlas->GetDirectBitmap();
  raster::TDirectBitmap* b = still->GetDirectBitmap();
  ASSERT_EQ(a->Width(), 3700);
  ASSERT_EQ(a->Height(), 3600);
  ASSERT_EQ(b->Width(), 3700);
  ASSERT_EQ(b->Height(), 3600);
  for (int32_t y = 0; y < 3600; ++y) ASSERT_EQ(std::memcmp(a->Lines32(y), b->Lines32(y), 3700 * 4), 0) << y;
  EXPECT_EQ(testing::PixelAt(a, 5, 7), 0xFF00FF00u);
  EXPECT_EQ(testing::PixelAt(a, 6, 7), 0xFFFF0000u);
  // Atlases of several cells still copy each composed screen once.
  const int64_t before = GifCellPixelsCopied();
  ASSERT_TRUE(Open(testing::SampleAnimatedGif({1, 2, 3}), u"b.gif|framesatlas"));
  EXPECT_GT(GifCellPixelsCopied(), before);
}

TEST_F(BitmapStores, RestoreToBackgroundOverTheWholeScreenLeavesTheNextCellTransparentWhereItsFrameIs) {
  // Frame 0 paints red with disposal 2; frame 1 paints green except where transparent.
  TGifBuilder gif;
  gif.Header(2, 2, 2, {255, 0, 0, 0, 255, 0}).Loop(0);
  gif.Control(2, -1, 1).Image(0, 0, 2, 2, {0, 0, 0, 0});
  gif.Control(1, 3, 1).Image(0, 0, 2, 2, {1, 3, 3, 1});
  core::TRef<raster::TImage> image = Open(gif.End(), u"d.gif|framesatlas");
  ASSERT_TRUE(image);
  raster::TBitmap* atlas = image->GetBitmap();
  ASSERT_EQ(atlas->Width(), 4);
  EXPECT_EQ(testing::PixelAt(atlas, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(testing::PixelAt(atlas, 2, 0), 0xFF00FF00u);
  EXPECT_EQ(testing::PixelAt(atlas, 3, 0) >> 24, 0u);
  EXPECT_EQ(testing::PixelAt(atlas, 2, 1) >> 24, 0u);
}

TEST_F(BitmapStores, FramesReachingPastTheScreenStayInTheirCell) {
  // Frame 0 lies half off a 2 x 1 screen; frame 1 is transparent.
  TGifBuilder gif;
  gif.Header(2, 1, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255}).Loop(0);
  gif.Control(1, 3, 1).Image(1, 0, 3, 1, {0, 1, 2});
  gif.Control(1, 3, 1).Image(0, 0, 2, 1, {3, 3});
  core::TRef<raster::TImage> image = Open(gif.End(), u"o.gif|framesatlas");
  ASSERT_TRUE(image);
  raster::TBitmap* atlas = image->GetBitmap();
  ASSERT_EQ(atlas->Width(), 4);
  const uint32_t expected[4] = {0, 0xFFFF0000u, 0, 0xFFFF0000u};
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(testing::PixelAt(atlas, x, 0), expected[x]) << x;
}

// A frame whose rectangle runs past the right and the bottom edge of the
// screen is cut at the screen: nothing of it lands in the next cell or below
// the atlas. ImageMagick composes the same file for comparison.
TEST_F(BitmapStores, FramesRunningPastTheScreensCornerAreCutAtTheScreenAsImageMagickDoes) {
  // A white screen (ImageMagick paints the background where no frame has),
  // a frame past the bottom-right corner, a transparent one, one past the
  // right edge.
  TGifBuilder gif;
  gif.Header(3, 2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}).Loop(0);
  gif.Control(1, -1, 1).Image(0, 0, 3, 2, {3, 3, 3, 3, 3, 3});
  gif.Control(1, -1, 1).Image(1, 1, 4, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2});
  gif.Control(1, 3, 1).Image(0, 0, 3, 2, {3, 3, 3, 3, 3, 3});
  gif.Control(1, -1, 1).Image(2, 0, 3, 1, {1, 0, 2});
  const TBytes bytes = gif.End();
  core::TRef<raster::TImage> image = Open(bytes, u"c.gif|framesatlas");
  ASSERT_TRUE(image);
  raster::TBitmap* atlas = image->GetBitmap();
  ASSERT_EQ(atlas->Width(), 12);
  ASSERT_EQ(atlas->Height(), 2);
  const uint32_t r = 0xFFFF0000u, g = 0xFF00FF00u, w = 0xFFFFFFFFu;
  const uint32_t expected[2][12] = {{w, w, w, w, w, w, w, w, w, w, w, g},
                                    {w, w, w, w, r, g, w, r, g, w, r, g}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 12; ++x)
      EXPECT_EQ(testing::PixelAt(atlas, x, y), expected[y][x]) << x << "," << y;

  core::test_support::TTempFolder folder;
  core::test_support::WriteFileBytes(folder / "c.gif", bytes);
  const auto frames = RunCommand("convert '" + (folder / "c.gif") +
                                 "' -coalesce +adjoin -depth 8 'rgba:" + (folder / "f-%d") + "'");
  ASSERT_TRUE(frames.Ok);
  for (int32_t frame = 0; frame < 4; ++frame) {
    const TBytes rgba = ReadFileBytes(folder / ("f-" + std::to_string(frame)));
    ASSERT_EQ(rgba.size(), size_t(3 * 2 * 4)) << frame;
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) {
        const uint8_t* p = &rgba[size_t(y * 3 + x) * 4];
        const uint32_t theirs = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        EXPECT_EQ(testing::PixelAt(atlas, frame * 3 + x, y), theirs) << frame << ": " << x << "," << y;
      }
  }
}

TEST_F(BitmapStores, GifsThatFailAfterTheFirstFrameKeepTheFramesRead) {
  TBytes bytes = testing::SampleAnimatedGif({1, 1, 1, 1});
  bytes.resize(bytes.size() - 12);  // the last frame's data cut off
  core::TRef<raster::TImage> image = Open(bytes, u"c.gif|framesatlas");
  ASSERT_TRUE(image);
  TFramesAtlasInfo info;
  ASSERT_TRUE(GetFramesAtlasInfo(image.Get(), info));
  EXPECT_GE(info.FrameCount, 3);
  // A signature without a readable first frame gives nothing.
  TBytes headerOnly = testing::SampleAnimatedGif({1});
  headerOnly.resize(13 + 12);
  EXPECT_FALSE(Open(headerOnly, u"c.gif"));
}

}  // namespace
}  // namespace codecs
