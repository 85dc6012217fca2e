/*
 * Tests decoded pictures from the store up: TSysBitmapStore with its cache of mip levels and pixel
 * formats, TImage as a view of a shared store, tags on a store, the registry of loaders, and
 * orientation fixups. TCountingStore plays the decoder and shows how often the cache asks it for a
 * level; FakeLoader records which loaders were tried. Expected pixels mostly come from the raster
 * functions applied directly to seeded random bitmaps. The loader registry and g_Tried are global,
 * so the ImageLoaders fixture resets them before each of its tests.
 */
#include "graphics/raster/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "core/exceptions.h"
#include "ffmpeg_reference.h"
#include "graphics/raster/image_tags.h"
#include "graphics/raster/pixel_rows.h"
#include "graphics/raster/sys_bitmap_utils.h"
#include "graphics/raster/sys_image.h"

namespace raster {
namespace {

// The same size, format and seed give the same picture, which the last test uses to recreate an
// original. The random bytes are packed without gaps, so they are copied row by row to the
// bitmap's own scan lines.
core::TRef<TSysDirectWrapper> SysRandomBitmap(int32_t W, int32_t H, TPixelFormat* Format, uint32_t Seed) {
  core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(W, H, Format);
  const size_t row = size_t(W * Format->BytesPerPixel());
  const std::vector<uint8_t> bytes = testing::RandomBytes(row * size_t(H), Seed);
  for (int32_t y = 0; y < H; ++y) std::memcpy(b->ScanLines8(y), &bytes[row * size_t(y)], row);
  return b;
}

// A decoder's store that has level 0 only (lent to the level cache) and
// counts its loads.
class TCountingStore : public TSysBitmapStore {
 public:
  TCountingStore(TSysBitmap* Level0, const TFixupChooser& Chooser = {})
      : TSysBitmapStore(u"counting", Level0->Size(), Level0->PixelFormat(), Chooser), Level0_(Level0) {
    // This reference belongs to the store and is given back in Dispose, so the caller's own
    // reference stays untouched.
    Level0_->_AddRef();
  }
  int32_t Loads = 0;

 protected:
  TMipLevelData LoadLevel(int32_t Index) override {
    ++Loads;
    // A null bitmap says that the decoder has no such level; the base class then builds it from a
    // larger one, as the tests below rely on.
    if (Index != 0) return {nullptr, false, Index};
    return {Level0_, false, 0};  // lent: the store keeps its own reference
  }
  void Dispose() override {
    core::FreeAndNilObj(Level0_);
    TSysBitmapStore::Dispose();
  }

 private:
  TSysBitmap* Level0_;
};

// Sides are halved rounding up: 101 x 51, 51 x 26, 26 x 13.
TEST(BitmapStore, MipLevelIsHalvedAndCached) {
  core::TRef<TSysDirectWrapper> level0 = SysRandomBitmap(101, 51, pfA8R8G8B8, 1);
  auto store = core::New<TCountingStore>(level0.Get());
  TBitmap* level1 = store->GetMipLevel(1);
  EXPECT_EQ(level1->Size(), (TSize{51, 26}));
  EXPECT_EQ(level1->PixelFormat(), pfA8R8G8B8.Get());  // straight again
  // Taken after the first request, so later equality proves that neither the repeat nor the other
  // format asked the decoder again.
  const int32_t loads = store->Loads;
  EXPECT_EQ(store->GetMipLevel(1), level1);  // served from the store
  EXPECT_EQ(store->Loads, loads);

  // The level is the premultiplied picture halved, then un-premultiplied.
  core::TRef<TSysDirectWrapper> premultiplied = CreateWrappedBitmap(101, 51, pfA8r8g8b8);
  // Alpha must be multiplied in before halving, or the colour of transparent pixels would bleed
  // into their neighbours; CopyFrom converts between the two formats.
  premultiplied->CopyFrom(level0.Get());
  core::TRef<TSysDirectWrapper> halved = CreateWrappedBitmap(51, 26, pfA8r8g8b8);
  HalveBitmap32(premultiplied.Get(), halved.Get());
  for (int32_t y = 0; y < 26; ++y) {
    std::vector<uint8_t> expected(51 * 4);
    UnpremultiplyPixels(expected.data(), halved->ScanLines8(y), 51);
    std::vector<uint8_t> got(51 * 4);
    level1->GetPixels(got, 0, 0, y, 51);
    ASSERT_EQ(got, expected) << y;
  }

  // Another format of the same level is a second cached bitmap.
  TBitmap* asPremultiplied = store->GetMipLevel(1, pfA8r8g8b8, nullptr);
  EXPECT_NE(asPremultiplied, level1);
  EXPECT_EQ(asPremultiplied->PixelFormat(), pfA8r8g8b8.Get());
  EXPECT_EQ(store->GetMipLevel(1, pfA8r8g8b8, nullptr), asPremultiplied);
  EXPECT_EQ(store->Loads, loads);
  EXPECT_EQ(store->GetMipLevel(2)->Size(), (TSize{26, 13}));
  EXPECT_THROW(store->GetMipLevel(-1), core::EAssertionFailed);
}

TEST(BitmapStore, CountsTheBytesOfEveryLevelItHolds) {
  core::TRef<TSysDirectWrapper> level0 = SysRandomBitmap(101, 51, pfA8R8G8B8, 3);
  auto store = core::New<TCountingStore>(level0.Get());
  EXPECT_EQ(store->DecodedBytes(), 0);
  store->GetMipLevel(0);
  int64_t expected = 101 * 51 * 4;
  EXPECT_EQ(store->DecodedBytes(), expected);
  store->GetMipLevel(1);  // level 1 (51 x 26), made through its premultiplied level-0 variant
  // A lower bound of 20604 + 5304 bytes, because the premultiplied level 0 made on the way is held
  // as well.
  EXPECT_GE(store->DecodedBytes(), expected + 51 * 26 * 4);
  expected = store->DecodedBytes();
  store->GetMipLevel(1);  // served from the store: nothing new
  EXPECT_EQ(store->DecodedBytes(), expected);
  store->GetMipLevel(1, pfR8G8B8, nullptr);
  // Exact this time: the 24-bit variant adds 3978 bytes, counted without row padding, and no
  // further intermediate stays behind.
  EXPECT_EQ(store->DecodedBytes(), expected + 51 * 26 * 3);
}

TEST(BitmapStore, ThreadsShareEachVariant) {
  core::TRef<TSysDirectWrapper> level0 = SysRandomBitmap(64, 32, pfA8R8G8B8, 7);
  auto store = core::New<TCountingStore>(level0.Get());
  TBitmap* seen[8][3] = {};
  std::vector<std::thread> threads;
  // t is captured by value, as the loop changes it while the threads run; each thread writes only
  // its own row of seen, which is read after the joins.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      seen[t][0] = store->GetMipLevel(2);
      seen[t][1] = store->GetMipLevel(1, pfR8G8B8, TSysBitmap::StaticClass());
      seen[t][2] = store->GetMipLevel(0, pfA8r8g8b8, nullptr);
    });
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < 8; ++t)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(seen[t][k], seen[0][k]);
  EXPECT_EQ(store->Loads, 3);  // levels 0, 1 and 2 asked of the decoder once each
}

TEST(BitmapStore, WithoutAlphaHalvesIn24Bit) {
  core::TRef<TSysDirectWrapper> level0 = SysRandomBitmap(9, 5, pfR8G8B8, 2);
  auto store = core::New<TCountingStore>(level0.Get());
  TBitmap* level1 = store->GetMipLevel(1, nullptr, TSysBitmap::StaticClass());
  EXPECT_EQ(level1->PixelFormat(), pfR8G8B8.Get());
  core::TRef<TSysDirectWrapper> halved = CreateWrappedBitmap(5, 3, pfR8G8B8);
  HalveBitmap24(level0.Get(), halved.Get());
  auto* sys = static_cast<TSysBitmap*>(level1);
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(sys->ScanLines8(y), halved->ScanLines8(y), 15), 0);
}

TEST(BitmapStore, WrapperNeverFreesABorrowedBitmap) {
  core::TRef<TSysDirectWrapper> bitmap = SysRandomBitmap(4, 4, pfA8R8G8B8, 3);
  {
    auto store = core::New<TWrapperBitmapStore>(u"w", bitmap.Get(), false, TFixupChooser());
    EXPECT_EQ(store->GetMipLevel(0), bitmap.Get());
    // Makes the store hold a second variant beside the borrowed bitmap; after the block the
    // borrowed one must be back at one reference.
    store->GetMipLevel(0, pfR8G8B8, nullptr);
  }
  EXPECT_EQ(bitmap->RefCount(), 1);
}

TEST(Image, ViewsOfLevelZero) {
  auto direct = core::New<TDirectBitmap>(3, 2, pfA8R8G8B8);
  direct->Lines32(1)[2] = 0x40FFFFFF;
  core::TRef<TImage> image = CreateImageFromBitmapVia(direct.Get(), false, u"pic");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Name, u"pic");
  EXPECT_EQ(image->Params().Size, (TSize{3, 2}));
  // The wrapper's inner bitmap serves the TDirectBitmap request.
  EXPECT_EQ(image->GetDirectBitmap(), direct.Get());
  EXPECT_EQ(image->GetBitmap()->ClassType(), TSysDirectWrapper::StaticClass());
  EXPECT_EQ(image->GetSysBitmap(true, false, false)->PixelFormat(), pfA8R8G8B8.Get());
  EXPECT_EQ(image->GetSysBitmap(true, false, true)->PixelFormat(), pfA8r8g8b8.Get());
  // With the first flag off the alpha is dropped: 24-bit comes back although the last flag is set.
  EXPECT_EQ(image->GetSysBitmap(false, false, true)->PixelFormat(), pfR8G8B8.Get());
  EXPECT_EQ(GetImageAlpha(image.Get(), 2, 1), 0x40);
  EXPECT_EQ(GetImageAlpha(image.Get(), 3, 1), 0);
  EXPECT_EQ(GetImageAlpha(nullptr, 0, 0), 0);
  core::TRef<TImage> clone = image->Clone();
  EXPECT_EQ(clone->Store(), image->Store());
  // Image and clone share one store, so both must go before the references it holds on the bitmap
  // are released.
  image.Reset();
  clone.Reset();
  EXPECT_EQ(direct->RefCount(), 1);  // not owned: left to the caller

  core::TRef<TSysDirectWrapper> rgb = SysRandomBitmap(2, 2, pfR8G8B8, 4);
  core::TRef<TImage> opaque = CreateImageFromBitmap(rgb.Get(), false, u"");
  EXPECT_EQ(opaque->GetBitmap(), rgb.Get());  // a TSysBitmap is used as it is
  EXPECT_EQ(GetImageAlpha(opaque.Get(), 1, 1), 255);
}

TEST(Image, MipLevelForSize) {
  EXPECT_EQ(MipLevelForSize({1000, 1000}, 300, 300), 1);
  // A level is taken only while it stays larger than the size asked for: level 1 is exactly 500 x
  // 500 here, and level 0 is the answer. For 100 x 100 below, level 4 of 4000 x 3000 is 250 x 188,
  // while level 5 would be only 94 high.
  EXPECT_EQ(MipLevelForSize({1000, 1000}, 500, 500), 0);
  EXPECT_EQ(MipLevelForSize({1000, 1000}, 2000, 2000), 0);
  EXPECT_EQ(MipLevelForSize({4000, 3000}, 100, 100), 4);
  EXPECT_THROW(MipLevelForSize({10, 10}, 0, 5), core::EAssertionFailed);
}

TEST(Image, Tags) {
  core::TRef<TSysDirectWrapper> bitmap = SysRandomBitmap(2, 2, pfR8G8B8, 5);
  core::TRef<TImage> image = CreateImageFromBitmap(bitmap.Get(), false, u"");
  EXPECT_EQ(GetTilesTag(image.Get()), nullptr);
  TTilesTag* tiles = core::Create<TTilesTag>(image->Store());
  EXPECT_EQ(GetTilesTag(image.Get()), tiles);
  // Unlike GetTilesTag, which returned null above, this creates its tag on first use; the second
  // call finds the same one.
  TImageTexStore* textures = GetImageTexStore(image.Get());
  ASSERT_NE(textures, nullptr);
  EXPECT_EQ(GetImageTexStore(image.Get()), textures);
  EXPECT_EQ(GetImageTexStore(nullptr), nullptr);
  // RemoveTag only detaches: the second try finds nothing, and the tag is left for the test to
  // free.
  EXPECT_TRUE(image->Store()->RemoveTag(tiles));
  EXPECT_FALSE(image->Store()->RemoveTag(tiles));
  tiles->Free();
}

// --- Loaders ---------------------------------------------------------------------

std::vector<std::string> g_Tried;

template <int Which>
core::TRef<TBitmapStore> FakeLoader(core::TStream* Stream, const core::UString&, bool OwnsStream,
                                    const TFixupChooser&) {
  g_Tried.push_back(Which == 0 ? "png" : Which == 1 ? "bmp" : "any");
  // Declines without touching the stream, so the next loader can still read it and its ownership
  // stays with the caller.
  if (Which == 2) return nullptr;
  // Takes the data as one grey-less pixel whose blue byte is the first byte.
  uint8_t first = 0;
  // Reads from the current position, so a stream not rewound after the signature test would show
  // in the pixel.
  Stream->Read({&first, 1}, 0, 1);
  core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(1, 1, pfR8G8B8);
  b->ScanLines8(0)[0] = first;
  if (OwnsStream) Stream->Free();  // done with the data
  return core::New<TWrapperBitmapStore>(u"fake", b.Detach(), true, TFixupChooser());
}

class ImageLoaders : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearImageLoaders();
    g_Tried.clear();
    // Registered first, so a load without a name has to pass this one before it gets to png.
    RegisterImageLoader(&FakeLoader<2>, {u"*.any"});
    RegisterImageLoader(&FakeLoader<0>, {u"png"});
    RegisterImageLoader(&FakeLoader<1>, {u" .bmp", u"*.DIB"});
  }
  void TearDown() override { ClearImageLoaders(); }
};

TEST_F(ImageLoaders, ExtensionsAreNormalised) {
  EXPECT_EQ(NormaliseImageExtension(u"*.png"), u".png");
  EXPECT_EQ(NormaliseImageExtension(u"png"), u".png");
  EXPECT_EQ(NormaliseImageExtension(u" .png"), u".png");
  EXPECT_EQ(NormaliseImageExtension(u"*png"), u".png");
}

TEST_F(ImageLoaders, ChosenByExtensionAndSignature) {
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "rest";
  const struct {
    const char16_t* Name;
    std::string Data;
    std::vector<std::string> Tried;
  } cases[] = {
      {u"x.bmp", png, {"png"}},  // PNG data under .bmp goes to the PNG loader
      {u"X.BMP", png, {"bmp"}},  // the signature test is case-sensitive
      {u"x.dib", png, {"bmp"}},  // and only for .bmp
      {u"a/b.c/x.bmp", "BM..", {"bmp"}},
      {u"", "data", {"any", "png"}},  // no name: every loader in order
      {u"x.gif", "GIF8", {}},         // nobody's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Data));
    g_Tried.clear();
    core::TRef<TImage> image = LoadImageData(c.Data, c.Name);
    EXPECT_EQ(g_Tried, c.Tried);
    EXPECT_EQ(bool(image), !c.Tried.empty());
    // The loader read from the start: the signature test put the position back.
    if (image) {
      EXPECT_EQ(static_cast<TSysBitmap*>(image->GetBitmap())->ScanLines8(0)[0], uint8_t(c.Data[0]));
    }
  }
}

TEST_F(ImageLoaders, StreamOwnership) {
  auto stream = core::New<core::TStringStream>(std::string("zzz"));
  EXPECT_FALSE(LoadImageFromStream(stream.Get(), u"x.gif"));
  EXPECT_EQ(stream->RefCount(), 1);  // the caller keeps it
  // Stands for the reference that a call with true takes over; the count is back at 1 whether
  // loading fails, as here, or succeeds, as below.
  stream->_AddRef();
  EXPECT_FALSE(LoadImageStream(stream.Get(), u"x.gif", true));
  EXPECT_EQ(stream->RefCount(), 1);  // the passed reference was released
  stream->_AddRef();
  EXPECT_TRUE(LoadImageStream(stream.Get(), u"x.png", true));
  EXPECT_EQ(stream->RefCount(), 1);  // taken by the loader (which let it go)
  EXPECT_FALSE(LoadImageFile(u"/nonexistent/folder/picture.png"));
}

TEST_F(ImageLoaders, FilesOpenThroughTheFileHook) {
  // A name of this process's own: two test runs may share the temporary folder.
  const std::string path = ::testing::TempDir() + "xyl_raster_picture_" + std::to_string(getpid()) + ".bmp";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("Q-data", f);
    std::fclose(f);
  }
  core::TRef<TImage> image = LoadImageFile(core::UString(path.begin(), path.end()));
  ASSERT_TRUE(image);
  EXPECT_EQ(g_Tried, std::vector<std::string>{"bmp"});
  EXPECT_EQ(static_cast<TSysBitmap*>(image->GetBitmap())->ScanLines8(0)[0], 'Q');
  std::remove(path.c_str());
}

TEST(OrientationFixups, ChooserRotatesLevelZero) {
  core::TRef<TSysDirectWrapper> level0 = SysRandomBitmap(5, 3, pfA8R8G8B8, 6);
  const TOrientationFixups fixups = GetOrientationFixups();
  ASSERT_NE(fixups.RotateClockwise, nullptr);
  struct Case {
    TLevelFixup Fixup;
    bool Swaps;
  };
  const Case cases[] = {
      {fixups.RotateClockwise, true}, {fixups.RotateCounterClockwise, true}, {fixups.Rotate180, false}};
  for (const Case& c : cases) {
    // For a quarter turn the chooser swaps the sides itself, since the store reports its size from
    // these parameters before a level is loaded.
    TFixupChooser chooser = [&c](TImageParams& P) {
      if (c.Swaps) std::swap(P.Size.Width, P.Size.Height);
      return c.Fixup;
    };
    auto store = core::New<TCountingStore>(level0.Get(), chooser);
    EXPECT_EQ(store->Params().Size, c.Swaps ? (TSize{3, 5}) : (TSize{5, 3}));
    auto* turned = static_cast<TSysBitmap*>(store->GetMipLevel(0));
    core::TRef<TSysDirectWrapper> expected =
        CreateWrappedBitmap(c.Swaps ? 3 : 5, c.Swaps ? 5 : 3, pfA8R8G8B8);
    // The expected picture uses the same raster functions, so this checks that the right fixup is
    // applied to level 0, not the turning itself.
    if (c.Fixup == fixups.RotateClockwise) RotateClockwise32(level0.Get(), expected.Get());
    if (c.Fixup == fixups.RotateCounterClockwise) RotateCounterClockwise32(level0.Get(), expected.Get());
    if (c.Fixup == fixups.Rotate180) {
      expected->CopyFrom(level0.Get());
      Rotate180Bitmap32(expected.Get());
    }
    ASSERT_EQ(turned->Size(), expected->Size());
    for (int32_t y = 0; y < turned->Height(); ++y)
      EXPECT_EQ(std::memcmp(turned->ScanLines8(y), expected->ScanLines8(y), size_t(turned->Width() * 4)), 0);
    // Levels are halved after the turn: 3 x 5 gives 2 x 3, 5 x 3 gives 3 x 2.
    EXPECT_EQ(store->GetMipLevel(1)->Size(), c.Swaps ? (TSize{2, 3}) : (TSize{3, 2}));
  }
  // The decoder's own bitmap was borrowed by the half turn: it is unchanged.
  core::TRef<TSysDirectWrapper> again = SysRandomBitmap(5, 3, pfA8R8G8B8, 6);
  // Row 2 is the last of three and 20 bytes are its 5 pixels; a half turn in place would have
  // swapped it with row 0, reversed.
  EXPECT_EQ(std::memcmp(level0->ScanLines8(2), again->ScanLines8(2), 20), 0);
}

}  // namespace
}  // namespace raster
