#include "graphics/codecs/music_icons.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/video_preview.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"

namespace codecs {
namespace {

using core::test_support::StreamOf;

core::TRef<raster::TImage> Icon(const core::UString& Name) {
  return raster::LoadImageStream(StreamOf(std::vector<uint8_t>{1, 2, 3}).Detach(), Name, true);
}

// A label renderer standing in for the text layer: a solid bar as wide as
// 20 pixels per character and 50 high.
core::TRef<raster::TImage> BarLabel(const core::UString& Text) {
  auto bar = core::New<raster::TDirectBitmap>(int32_t(Text.size()) * 20, 50, raster::pfA8R8G8B8.Get());
  for (int32_t y = 0; y < 50; ++y) std::fill_n(bar->Lines32(y), bar->Width(), 0xFF626262u);
  return raster::CreateImageFromBitmap(bar.Detach(), true, u"label");
}

TEST(MusicIcons, EveryMusicExtensionGivesTheIcon) {
  EnsureCodecUnits();
  for (const char16_t* e : kMusicIconExtensions) {
    core::TRef<raster::TImage> image = Icon(u"song." + core::UString(e));
    ASSERT_TRUE(image) << core::UTF16ToUTF8(e);
    EXPECT_NE(dynamic_cast<TMusIcoStore*>(image->Store()), nullptr);
    EXPECT_EQ(image->Params().Size.Width, 256);
    EXPECT_EQ(image->Params().Size.Height, 256);
  }
}

// The loader answers only for a name whose extension is a music one, in any case:
// not for a name without an extension, one ending in its dot, a dot alone, a music
// extension before another one, or a music name inside a longer extension.
TEST(MusicIcons, OnlyMusicExtensionsAreTaken) {
  EnsureCodecUnits();
  const auto Taken = [](const core::UString& Name) {
    return bool(LoadMusicIconStore(StreamOf(std::vector<uint8_t>{1, 2, 3}).Detach(), Name, true, {}));
  };
  for (const char16_t* Name : {u"a.mp3", u"A.MP3", u".mp3", u"x.Flac", u"..ogg", u"dir.wav/a.m4a",
                               u"\u00e9t\u00e9.WMA", u"\u00e9.m4a"})
    EXPECT_TRUE(Taken(Name)) << core::UTF16ToUTF8(Name);
  for (const char16_t* Name : {u"", u".", u"x.", u"mp3", u"a.mp3.", u"a.mp3.png", u"a.mp", u"a.mp33",
                               u"a.mp3 ", u"a..mp3x", u"dir.mp3/a", u"dir.mp3\\a", u"a.\u00e9mp3",
                               u"a.\u00ddp3"})
    EXPECT_FALSE(Taken(Name)) << core::UTF16ToUTF8(Name);
  const core::UString Long(100000, u'a');
  EXPECT_TRUE(Taken(Long + u".mp3"));
  EXPECT_FALSE(Taken(u"a." + Long));
  EXPECT_FALSE(Taken(Long));
}

// Extensions that differ only in case share one store; a store whose last
// holder let go is the same store at the next request (the cache keeps it).
TEST(MusicIcons, OneStorePerExtension) {
  EnsureCodecUnits();
  raster::TBitmapStore* first;
  {
    core::TRef<raster::TImage> a = Icon(u"a.MP3");
    core::TRef<raster::TImage> b = Icon(u"b.mp3");
    EXPECT_EQ(a->Store(), b->Store());
    EXPECT_NE(a->Store(), Icon(u"c.wav")->Store());
    first = a->Store();
  }
  core::TRef<raster::TImage> again = Icon(u"d.Mp3");
  EXPECT_EQ(again->Store(), first);
  // Still a whole store: its level is made and read.
  raster::TDirectBitmap* bitmap = again->GetDirectBitmap();
  ASSERT_EQ(bitmap->Width(), 256);
  EXPECT_EQ(bitmap->Lines32(128)[60], 0xFFFFFFFFu);  // the page
  EXPECT_EQ(bitmap->Lines32(2)[2] >> 24, 0u);        // transparent outside it
}

TEST(MusicIcons, LabelSitsAboveTheBottom) {
  EnsureCodecUnits();
  const TExtensionLabelRenderer old = SetExtensionLabelRenderer(BarLabel);
  core::TRef<raster::TImage> image = Icon(u"x.flac");
  raster::TDirectBitmap* b = image->GetDirectBitmap();
  SetExtensionLabelRenderer(old);
  // "FLAC": 80 wide, centred: columns 88..167, rows 185..234.
  EXPECT_EQ(b->Lines32(200)[88], 0xFF626262u);
  EXPECT_EQ(b->Lines32(200)[167], 0xFF626262u);
  EXPECT_NE(b->Lines32(200)[87], 0xFF626262u);
  EXPECT_EQ(b->Lines32(185)[120], 0xFF626262u);
  EXPECT_NE(b->Lines32(184)[120], 0xFF626262u);
  EXPECT_NE(b->Lines32(235)[120], 0xFF626262u);
}

// Threads taking and dropping icons of the same extensions at once: every
// store they get is alive and whole.
TEST(MusicIconsThreads, TakeAndDropConcurrently) {
  EnsureCodecUnits();
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 300; ++i) {
        core::TRef<raster::TImage> image = Icon((i + t) % 2 ? u"t.ogg" : u"t.OGG");
        if (!image || image->Params().Size.Width != 256) ++bad;
        if (i % 50 == 0 && image->GetDirectBitmap()->Width() != 256) ++bad;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(VideoPreviewDecoration, BandsAtTheSides) {
  struct {
    int32_t W, H;
    int32_t Band;  // columns replaced at each side
  } cases[] = {{160, 120, 16}, {235, 100, 19}};
  for (const auto& c : cases) {
    auto frame = core::New<raster::TDirectBitmap>(c.W, c.H, raster::pfA8R8G8B8.Get());
    for (int32_t y = 0; y < c.H; ++y) std::fill_n(frame->Lines32(y), c.W, 0xFF00FF00u);
    core::TRef<raster::TSysBitmap> out = DecorateVideoPreview(frame.Get(), false);
    ASSERT_TRUE(out);
    auto* b = static_cast<raster::TSysDirectWrapper*>(out.Get())->Bitmap();
    EXPECT_NE(b, frame.Get());
    int32_t left = 0;
    while (left < c.W && b->Lines32(c.H / 2)[left] != 0xFF00FF00u) ++left;
    EXPECT_NEAR(left, c.Band, 1) << c.W << "x" << c.H;
    EXPECT_NE(b->Lines32(c.H / 2)[c.W - 1], 0xFF00FF00u);
    EXPECT_EQ(b->Lines32(c.H / 2)[c.W / 2], 0xFF00FF00u);
  }
}

TEST(VideoPreviewYuv, OddWidthAndDarkGreenWhenEmpty) {
  TVideoParams p;
  p.Width = 5;
  p.Height = 3;
  core::TRef<TDirectYUVImage> image = core::New<TDirectYUVImage>(p);
  // Never filled: every byte 0 converts to opaque dark green.
  core::TRef<raster::TDirectBitmap> empty = image->ToBitmap();
  EXPECT_EQ(empty->Lines32(0)[0], 0xFF008700u);
  auto plane = [&](int i) { return static_cast<raster::TSysDirectWrapper*>(image->GetPlane(i))->Bitmap(); };
  EXPECT_EQ(plane(0)->Width(), 5);
  EXPECT_EQ(plane(1)->Width(), 3);
  EXPECT_EQ(plane(2)->Height(), 2);
  EXPECT_EQ(image->GetPlane(4), image->GetPlane(0));
  for (int y = 0; y < 3; ++y) std::fill_n(plane(0)->Lines8(y), 5, uint8_t(128));
  for (int i = 1; i <= 2; ++i)
    for (int y = 0; y < 2; ++y) std::fill_n(plane(i)->Lines8(y), 3, uint8_t(128));
  plane(2)->Lines8(0)[2] = 240;  // the last chroma sample: red
  core::TRef<raster::TDirectBitmap> b = image->ToBitmap();
  EXPECT_EQ(b->Lines32(0)[0], 0xFF828282u);
  EXPECT_GT((b->Lines32(0)[4] >> 16) & 255, 200u);
  EXPECT_EQ(b->Lines32(0)[3], 0xFF828282u);
}

}  // namespace
}  // namespace codecs
