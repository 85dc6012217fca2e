#include "graphics/codecs/picture_loaders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/tests/test_support.h"
#include "graphics/codecs/bitmap_stores.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/gfx_image.h"
#include "graphics/codecs/music_icons.h"
#include "graphics/codecs/tests/picture_samples.h"
#include "graphics/codecs/tests/png_test_support.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"

namespace codecs {
namespace {

using core::test_support::StreamOf;
using core::test_support::TTempFolder;
using core::test_support::WriteFileBytes;
using testing::TBytes;

enum class TKind { None, Gfx, Jpeg, Png, Bmp, GifFrame, GifAtlas, MusicIcon };

const char* KindName(TKind Kind) {
  static const char* const names[] = {"none", "gfx",       "jpeg",      "png",
                                      "bmp",  "gif frame", "gif atlas", "music icon"};
  return names[int(Kind)];
}

// Which of our stores opened a picture.
TKind KindOf(raster::TImage* Image) {
  if (!Image) return TKind::None;
  raster::TBitmapStore* store = Image->Store();
  if (dynamic_cast<TGfxBitmapStore*>(store)) return TKind::Gfx;
  if (dynamic_cast<TJpegBitmapStore*>(store)) return TKind::Jpeg;
  if (dynamic_cast<TPngBitmapStore*>(store)) return TKind::Png;
  if (dynamic_cast<TMusIcoStore*>(store)) return TKind::MusicIcon;
  if (store->FindTag<TTilesTag>()) return TKind::GifAtlas;
  // A wrapper store: BMP pictures keep the reader's format, GIF frames 32 bits.
  return Image->Params().Size.Width == 4 && Image->Params().Size.Height == 3 ? TKind::GifFrame : TKind::Bmp;
}

class PictureLoaders : public ::testing::Test {
 protected:
  void SetUp() override { EnsureCodecUnits(); }
};

TEST_F(PictureLoaders, TheTableSendsEachNameToItsLoader) {
  const TBytes jpeg = testing::SampleJpeg(16, 8), png = testing::SamplePng(16, 8);
  const TBytes bmp = testing::SampleBmp(16, 8, raster::pfR8G8B8), gfx = testing::SampleGfx(16, 8);
  const TBytes gif = testing::SampleAnimatedGif({5, 5, 5});
  ASSERT_FALSE(jpeg.empty());
  struct TCase {
    const char16_t* Name;
    const TBytes* Data;
    TKind Expected;
  } cases[] = {
      {u"a.jpg", &jpeg, TKind::Jpeg},
      {u"a.JPEG", &jpeg, TKind::Jpeg},
      {u"a.jfif", &jpeg, TKind::Jpeg},
      {u"a.png", &png, TKind::Png},
      {u"a.bmp", &bmp, TKind::Bmp},
      {u"a.DIB", &bmp, TKind::Bmp},
      // PNG data under .bmp is redirected, but only for the lower-case name.
      {u"a.bmp", &png, TKind::Png},
      {u"a.BMP", &png, TKind::None},
      {u"a.dib", &png, TKind::None},
      // Converted pictures open under the names of the files they replace.
      {u"a.png", &gfx, TKind::Gfx},
      {u"a.bmp", &gfx, TKind::Gfx},
      {u"a.krgfx", &gfx, TKind::Gfx},
      {u"a.KRGFX", &gfx, TKind::Gfx},
      {u"a.gif|framesatlas", &gfx, TKind::Gfx},
      {u"a.krgfx", &png, TKind::None},
      {u"a.jpg", &gfx, TKind::None},
      // The GIF names.
      {u"a.gif", &gif, TKind::GifFrame},
      {u"a.gif_first_frame", &gif, TKind::GifFrame},
      {u"a.gif|framesatlas", &gif, TKind::GifAtlas},
      {u"a.GIF|FRAMESATLAS", &gif, TKind::GifAtlas},
      {u"a.gif", &png, TKind::None},
      // No extension lets every loader try; an unknown one none.
      {u"", &jpeg, TKind::Jpeg},
      {u"", &gif, TKind::GifFrame},
      // A music name gives the icon whatever the bytes; an unknown name nothing.
      {u"a.mp3", &jpeg, TKind::MusicIcon},
      {u"a.xyz", &jpeg, TKind::None},
  };
  for (const TCase& c : cases) {
    core::TRef<raster::TImage> image = raster::LoadImageStream(StreamOf(*c.Data).Detach(), c.Name, true);
    EXPECT_EQ(KindName(KindOf(image.Get())), std::string(KindName(c.Expected)))
        << std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name));
  }
}

TEST_F(PictureLoaders, DecliningLeavesTheStreamWhereItWasAndTheReferenceWithTheCaller) {
  using TLoad = raster::TImageLoadFunc;
  const TLoad loaders[] = {&LoadGfxStore, &LoadJpegStore, &LoadBmpStore,
                           &LoadPngStore, &LoadGifStore,  &LoadGifAtlasStore};
  // Each loader gets a file of another format, and one of its own cut short.
  const TBytes gfx = testing::SampleGfx(4, 4), jpeg = testing::SampleJpeg(8, 8);
  auto cut = [](TBytes Bytes, size_t Size) {
    Bytes.resize(Size);
    return Bytes;
  };
  const TBytes other[] = {jpeg, gfx, jpeg, jpeg, jpeg, jpeg};
  const TBytes own[] = {cut(gfx, 9),
                        cut(jpeg, 3),
                        cut(testing::SampleBmp(4, 4, raster::pfR8G8B8), 20),
                        cut(testing::SamplePng(4, 4), 20),
                        cut(testing::SampleAnimatedGif({1}), 6),
                        cut(testing::SampleAnimatedGif({1}), 6)};
  for (size_t i = 0; i < std::size(loaders); ++i) {
    for (const TBytes& data : {other[i], own[i]}) {
      TBytes prefixed{1, 2, 3};
      prefixed.insert(prefixed.end(), data.begin(), data.end());
      auto stream = StreamOf(prefixed);
      stream->SetPosition(3);
      EXPECT_FALSE(loaders[i](stream.Get(), u"x", true, raster::TFixupChooser())) << "loader " << i;
      EXPECT_EQ(stream->GetPosition(), 3) << "loader " << i;
      EXPECT_EQ(stream->RefCount(), 1) << "loader " << i;
    }
  }
}

TEST_F(PictureLoaders, AcceptingLoadersTakeOverAnOwnedStream) {
  const TBytes files[] = {testing::SampleGfx(4, 4), testing::SampleJpeg(8, 8),
                          testing::SampleBmp(4, 4, raster::pfR8G8B8), testing::SamplePng(4, 4),
                          testing::SampleAnimatedGif({1, 2})};
  const char16_t* names[] = {u"a.krgfx", u"a.jpg", u"a.bmp", u"a.png", u"a.gif|framesatlas"};
  for (size_t i = 0; i < std::size(files); ++i) {
    auto stream = StreamOf(files[i]);
    core::AddRef(stream.Get());  // the reference the call takes over
    core::TRef<raster::TImage> image = raster::LoadImageStream(stream.Get(), names[i], true);
    ASSERT_TRUE(image) << i;
    // Only the stores that decode later keep the stream's bytes; none keeps the stream itself.
    EXPECT_EQ(stream->RefCount(), 1) << i;
    EXPECT_TRUE(image->GetBitmap()) << i;
  }
}

TEST_F(PictureLoaders, FilesOpenByNameThroughTheRegistry) {
  TTempFolder folder;
  WriteFileBytes(folder / "p.jpg", testing::SampleJpeg(20, 10));
  WriteFileBytes(folder / "p.gif", testing::SampleAnimatedGif({3, 4}));
  core::TRef<raster::TImage> jpeg = raster::LoadImageFile(folder("p.jpg"));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->GetBitmap()->Width(), 20);
  core::TRef<raster::TImage> gif = raster::LoadImageFile(folder("p.gif"));
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->GetBitmap()->Width(), 4);
}

// A FIFO under a picture's name (a folder's listing holds anything) opens as
// nothing at once: no thumbnail thread may wait for a writer that never
// comes. Each name runs in a child bounded by an alarm, so a wait shows as a
// failure rather than a hung test.
TEST_F(PictureLoaders, AFifoNamedLikeAPictureGivesNothingWithoutWaiting) {
  TTempFolder folder;
  for (const char* name : {"f.png", "f.krgfx", "f.jpg", "f.gif", "f"}) {
    ASSERT_EQ(mkfifo((folder / name).c_str(), 0600), 0) << name;
    const core::UString path = folder(name);
    for (int sizeOnly = 0; sizeOnly < 2; ++sizeOnly) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        alarm(60);
        uint16_t w = 1, h = 1;
        if (sizeOnly) GetImageFileSize(path, w, h);
        const bool nothing = sizeOnly ? w == 0 && h == 0 : !raster::LoadImageFile(path);
        _exit(nothing ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << name << (sizeOnly ? " size" : " load") << (WIFSIGNALED(status) ? ": waited until killed" : "");
    }
  }
}

TEST_F(PictureLoaders, FileSizesComeFromTheHeadersCutTo16Bits) {
  TTempFolder folder;
  using namespace png_test;
  WriteFileBytes(folder / "wide.png", CraftPng(IhdrData(70000, 3, 8, 2), Compress(TBytes(10, 0))));
  WriteFileBytes(folder / "p.jpg", testing::SampleJpeg(33, 17));
  WriteFileBytes(folder / "p.jpe", testing::SampleJpeg(33, 17));
  WriteFileBytes(folder / "p.jfif", testing::SampleJpeg(33, 17));
  WriteFileBytes(folder / "p.gif", testing::SampleAnimatedGif({1}));
  WriteFileBytes(folder / "p.bmp", testing::SampleBmp(7, 5, raster::pfR8G8B8));
  WriteFileBytes(folder / "p.dib", testing::SampleBmp(7, 5, raster::pfR8G8B8));
  // A header that says 640 x 480 over data that would never inflate: the size
  // is read without touching it.
  TBytes gfx = testing::SampleGfx(640, 480);
  auto header = StreamOf(gfx);
  ASSERT_TRUE(core::New<TGfxImage>()->ReadHeader(header.Get(), u"x", true));
  gfx.resize(size_t(header->GetPosition()));
  gfx.insert(gfx.end(), {0xFF, 0xFF, 0xFF});
  WriteFileBytes(folder / "p.krgfx", gfx);
  struct TCase {
    const char* Name;
    uint16_t Width, Height;
  } cases[] = {{"wide.png", 70000 - 65536, 3},
               {"p.jpg", 33, 17},
               {"p.jpe", 33, 17},
               {"p.jfif", 0, 0},
               {"p.gif", 4, 3},
               {"p.bmp", 7, 5},
               {"p.dib", 0, 0},
               {"p.krgfx", 640, 480},
               {"missing.png", 0, 0},
               {"p.gif|framesatlas", 0, 0}};
  for (const TCase& c : cases) {
    uint16_t w = 1, h = 1;
    GetImageFileSize(folder(c.Name), w, h);
    EXPECT_EQ(w, c.Width) << c.Name;
    EXPECT_EQ(h, c.Height) << c.Name;
  }
}

}  // namespace
}  // namespace codecs
