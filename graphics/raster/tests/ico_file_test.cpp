#include "graphics/raster/ico_file.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "picture_files.h"

namespace raster {
namespace {

using testing::BitmapBytes;
using testing::PictureFilesDir;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::StreamOf;

core::UString U(const std::string& S) { return core::UTF8ToUTF16(S); }

core::TRef<TIcoFile> OpenIco(const std::string& Path) { return LoadIconFile(U(Path)); }

// ImageMagick's pixels of image Index of an icon file, as B, G, R, A bytes.
std::vector<uint8_t> MagickPixels(const std::string& Path, int32_t Index) {
  const auto result = RunCommand("convert '" + Path + "[" + std::to_string(Index) + "]' -depth 8 bgra:-");
  EXPECT_TRUE(result.Ok);
  return result.Output;
}

class IcoFile : public testing::TPictureFileTest {
 protected:
  void SetUp() override {
    ClearImageLoaders();
    testing::RegisterTestPngLoader();
    TPictureFileTest::SetUp();
  }
  void TearDown() override { ClearImageLoaders(); }
};

// Every image of the tool-made icon and cursor files decodes to
// ImageMagick's pixels: palette and true-colour images with their masks,
// 32-bit images with their own alpha, PNG entries.
TEST_F(IcoFile, ImagesDecodeLikeImageMagick) {
  for (const char* name :
       {"ico_icotool.ico", "ico_depths.ico", "ico_magick.ico", "ico_png256.ico", "cur_icotool.cur"}) {
    SCOPED_TRACE(name);
    core::TRef<TIcoFile> file = OpenIco(Dir + name);
    ASSERT_TRUE(file);
    ASSERT_GT(file->Count(), 0);
    for (int32_t i = 0; i < file->Count(); ++i) {
      SCOPED_TRACE(i);
      core::TRef<TImage> image = file->LoadImage(i);
      ASSERT_TRUE(image);
      TDirectBitmap* bitmap = image->GetDirectBitmap();
      EXPECT_EQ(bitmap->Width(), file->Entries[size_t(i)].Width ? file->Entries[size_t(i)].Width : 256);
      EXPECT_TRUE(BitmapBytes(bitmap) == MagickPixels(Dir + name, i));
    }
  }
  EXPECT_FALSE(OpenIco(Dir + "ico_icotool.ico")->LoadImage(3));
  EXPECT_FALSE(OpenIco(Dir + "ico_icotool.ico")->LoadImage(-1));
}

TEST_F(IcoFile, CursorsKeepTheirHotSpot) {
  core::TRef<TIcoFile> cursor = OpenIco(Dir + "cur_icotool.cur");
  ASSERT_TRUE(cursor);
  EXPECT_TRUE(cursor->IsCursor());
  EXPECT_EQ(cursor->Entries[0].Planes, 3);
  EXPECT_EQ(cursor->Entries[0].BitCount, 5);
  EXPECT_FALSE(OpenIco(Dir + "ico_icotool.ico")->IsCursor());
}

TEST_F(IcoFile, BestImageIsTheSmallestNotBelowTheLimits) {
  core::TRef<TIcoFile> file = OpenIco(Dir + "ico_icotool.ico");  // 16, 32, 48 pixels, 32 bits each
  ASSERT_TRUE(file);
  const struct {
    int32_t Max, Expected;
  } cases[] = {{32, 32}, {64, 48}, {16, 16}, {8, 16}, {33, 48}, {17, 32}, {1000, 48}};
  for (const auto& c : cases) {
    core::TRef<TImage> best = file->GetBestImage(c.Max, c.Max, false);
    ASSERT_TRUE(best) << c.Max;
    EXPECT_EQ(best->Params().Size.Width, c.Expected) << c.Max;
  }
}

TEST_F(IcoFile, MoreBitsWinAmongEqualSizes) {
  core::TRef<TIcoFile> file = OpenIco(Dir + "ico_depths.ico");  // 32@8, 32@32, 16@4, 32@24
  ASSERT_TRUE(file);
  core::TRef<TImage> best = file->GetBestImage(32, 32, false);
  ASSERT_TRUE(best);
  EXPECT_TRUE(BitmapBytes(best->GetDirectBitmap()) == MagickPixels(Dir + "ico_depths.ico", 1));
}

// A 256-pixel image is stored with width 0: it counts as 255 and so is below
// a 256 x 256 limit, and still the one loaded.
TEST_F(IcoFile, TheLargestPngEntryIsLoadedForItsOwnSize) {
  core::TRef<TIcoFile> file = OpenIco(Dir + "ico_png256.ico");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->Entries[1].Width, 0);
  core::TRef<TImage> best = file->GetBestImage(256, 256, false);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->Params().Size.Width, 256);
}

TEST_F(IcoFile, MipLevelsStopBelowTwiceTheLimit) {
  core::TRef<TImage> reduced;
  {
    core::TRef<TIcoFile> file = OpenIco(Dir + "ico_magick.ico");  // 48, 32, 16
    ASSERT_TRUE(file);
    reduced = file->GetBestImage(5, 5, true);  // the 16-pixel image halved once: 8 < 2 x 5
    core::TRef<TImage> same = file->GetBestImage(16, 16, true);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->Params().Size.Width, 16);
    // Limits below 1 end at the last level instead of asking past it.
    core::TRef<TImage> tiny = file->GetBestImage(0, 0, true);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->GetBitmap()->Width(), 1);
  }
  ASSERT_TRUE(reduced);
  // The level outlives the icon file and the first image: the image holds them.
  EXPECT_EQ(reduced->GetBitmap()->Width(), 8);
  EXPECT_EQ(reduced->GetBitmap()->Height(), 8);
}

TEST_F(IcoFile, InvalidDirectoriesHaveNoEntries) {
  const std::vector<uint8_t> good = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 22, 0, 0, 0};
  auto count = [](std::vector<uint8_t> Bytes) {
    return core::New<TIcoFile>(StreamOf(Bytes).Detach(), true, u"x")->Count();
  };
  EXPECT_EQ(count(good), 1);
  std::vector<uint8_t> bad = good;
  bad[0] = 1;  // reserved
  EXPECT_EQ(count(bad), 0);
  bad = good;
  bad[2] = 3;  // type
  EXPECT_EQ(count(bad), 0);
  bad = good;
  bad[4] = 0;  // count
  EXPECT_EQ(count(bad), 0);
  bad = good;
  bad[4] = 2;  // a second entry the file does not hold
  EXPECT_EQ(count(bad), 0);
  // The image itself is missing: no image, no error.
  core::TRef<TIcoFile> file = core::New<TIcoFile>(StreamOf(good).Detach(), true, u"x");
  EXPECT_FALSE(file->LoadImage(0));
  EXPECT_FALSE(file->GetBestImage(16, 16, true));
}

TEST_F(IcoFile, LocationsNameFilesAndGroups) {
  const std::string dll = Dir + "icons.dll";
  // Groups in directory order: the named ones ("MAINICON", "OTHER"), then number 2;
  // "-1" names a group numbered 1, which does not exist.
  const struct {
    std::string Spec;
    int32_t Images;  // 0: nil
  } cases[] = {
      {Dir + "ico_depths.ico", 4},
      {dll, 3},
      {dll + ",0", 3},
      {dll + ",1", 2},
      {dll + ",2", 4},
      {dll + ",3", 0},
      {dll + ",x", 3},
      {dll + ",-1", 0},
      {dll + ",-2", 4},
      {dll + ",-OTHER", 2},
      {dll + ",-", 3},
      {dll + ",-NONE", 0},
      {Dir + "icons.rc", 0},
      {Dir + "icons.rc,0", 0},
      {Dir + "missing.ico", 0},
      {Dir + "missing.dll,0", 0},
  };
  for (const auto& c : cases) {
    core::TRef<TIcoFile> file = OpenIco(c.Spec);
    EXPECT_EQ(file ? file->Count() : 0, c.Images) << c.Spec;
  }
  core::TRef<TImage> image = LoadIconImage(U(dll + ",1"), 300, 300, false);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Size.Width, 256);
  EXPECT_FALSE(LoadIconImage(U(dll + ",7"), 32, 32, false));
}

TEST_F(IcoFile, SystemIconLibrariesAreNotHere) {
  EXPECT_FALSE(LoadIconFile(u"%SystemRoot%\\system32\\imageres.dll,3"));
  EXPECT_FALSE(LoadIconFile(u"%SystemRoot%\\system32\\imageres.dll,-2"));
  EXPECT_FALSE(LoadIconImage(u"%SystemRoot%\\system32\\shell32.dll,4", 32, 32, true));
  EXPECT_EQ(MapImageresIndex(2), 1);
  EXPECT_EQ(MapImageresIndex(23), 116);
  EXPECT_EQ(MapImageresIndex(143), 172);
  EXPECT_EQ(MapImageresIndex(174), 4);
  EXPECT_EQ(MapImageresIndex(3), 5);
}

// The icon loaders of the file lists run on worker threads.
TEST_F(IcoFile, LocationsLoadOnSeveralThreads) {
  const std::string dll = Dir + "icons.dll";
  std::vector<std::thread> threads;
  std::vector<int32_t> widths(4);
  for (size_t t = 0; t < widths.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        core::TRef<TImage> image = LoadIconImage(U(dll + ",0"), 20, 20, true);
        widths[t] = image ? image->GetBitmap()->Width() : 0;
        LoadIconFile(u"%SystemRoot%\\system32\\imageres.dll,1");
      }
    });
  for (std::thread& t : threads) t.join();
  for (int32_t w : widths) EXPECT_EQ(w, 32);
}

TEST_F(IcoFile, IconFileNames) {
  EXPECT_TRUE(IsIconFileName(u".ico"));
  EXPECT_TRUE(IsIconFileName(u".CuR"));
  EXPECT_FALSE(IsIconFileName(u".dll"));
  EXPECT_FALSE(IsIconFileName(u"ico"));
}

}  // namespace
}  // namespace raster
