/*
 * Exercises the picture cache: loads of the same name from the same source share one handle and
 * its decoded picture, and both go when the last reference is dropped. The pictures are read by a
 * counting loader, so decode totals can be set against the cache's own counts of keys, handles and
 * bytes. The fixture maps %lib% to a temporary folder and expects the cache to be empty before and
 * after each case. The threaded cases then load, hold and drop the same names at once, and two
 * further tests cover the placeholder for a missing picture.
 */
#include "scene/image_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/sys_image.h"
#include "scene/file_accessor.h"
#include "scene/library_macros.h"
#include "scene/tests/file_access_support.h"
#include "text/win_vectorizer.h"

namespace scene {
namespace {

using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using TCachedImage = file_access::TXylImage;
using test_support::DecodesOf;
using test_support::FirstPixel;
using test_support::TotalDecodes;
using test_support::U;
using test_support::WriteCountingPicture;

// TearDown runs when the test body's local references are gone but both sources still live, so a
// count above zero there means that a handle outlived its users.
class ImageCacheBase : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::RegisterCountingLoader();
    // The decode counts carry over from one case to the next unless they are cleared here.
    test_support::ResetDecodes();
    // The macro list is shared beyond this fixture, so it has to be saved before it is replaced;
    // TearDown puts it back.
    GetLibraryMacros(Saved_);
    TLibraryMacroList list;
    AddLibraryMacro(list, u"%lib%", U(Temp_ / "lib"), false);
    SetLibraryMacros(list);
    // A handle left by an earlier case would falsify the counts that follow, so the case does not
    // start.
    ASSERT_EQ(ImageCacheHandleCount(), 0);
  }
  void TearDown() override {
    SetLibraryMacros(Saved_);
    // Every case gives back what it loaded.
    EXPECT_EQ(ImageCacheHandleCount(), 0);
    EXPECT_EQ(ImageCacheKeyCount(), 0);
    EXPECT_EQ(ImageCacheBytes(), 0);
  }

  TTempFolder Temp_;
  core::TRef<TRealFileSource> Source_ = core::New<TRealFileSource>();
  // Reads the same disk as Source_, but the cache keeps the pictures of the two sources apart.
  core::TRef<TRealFileSource> Other_ = core::New<TRealFileSource>();

 private:
  TLibraryMacroList Saved_;
};

class ImageCache : public ImageCacheBase {};

TEST_F(ImageCache, OneDecodePerFileAndSource) {
  WriteCountingPicture(Temp_ / "lib/a.cnt", 4, 2, 0x123456);
  core::TRef<TCachedImage> first = LoadCachedImage(Source_.Get(), U(Temp_ / "lib/a.cnt"));
  core::TRef<TCachedImage> again = LoadCachedImage(Source_.Get(), u"%LIB%/a.cnt");
  core::TRef<TCachedImage> third =
      LoadCachedImage(Source_.Get(), u"%lib%/a.cnt");  // same key as above, other case
  ASSERT_TRUE(first && again && third);
  EXPECT_EQ(FirstPixel(first.Get()), 0x123456u);
  // The first name and the macro names are different keys naming the same
  // file: the macro spellings share one handle.
  EXPECT_EQ(again->Handle(), third->Handle());
  EXPECT_EQ(again->Store(), third->Store());
  // Three loads cost two decodes: one under the full path and one under the macro name, whose two
  // spellings differ only in case. That both names lead to the same file does not join them.
  EXPECT_EQ(TotalDecodes(), 2);
  core::TRef<TCachedImage> elsewhere = LoadCachedImage(Other_.Get(), u"%lib%/a.cnt");
  EXPECT_NE(elsewhere->Handle(), third->Handle());
  EXPECT_EQ(TotalDecodes(), 3);
  // Keys stand for names and handles for a name in one source. There are two names, and the macro
  // name has a handle in each source, which makes three handles.
  EXPECT_EQ(ImageCacheKeyCount(), 2);
  EXPECT_EQ(ImageCacheHandleCount(), 3);
}

TEST_F(ImageCache, NamesApartOnlyByCaseShareOnlyTheSameFile) {
  WriteCountingPicture(Temp_ / "lib/dup.cnt", 1, 1, 0x0000FF);
  // This needs a file system that tells case apart; otherwise the second write would replace the
  // first picture.
  WriteCountingPicture(Temp_ / "lib/DUP.cnt", 1, 1, 0xFF0000);
  WriteCountingPicture(Temp_ / "lib/linked.cnt", 1, 1, 0x00FF00);
  std::filesystem::create_symlink(Temp_ / "lib/linked.cnt", Temp_ / "lib/LINKED.cnt");
  core::TRef<TCachedImage> lower = LoadCachedImage(Source_.Get(), u"%lib%/dup.cnt");
  core::TRef<TCachedImage> upper = LoadCachedImage(Source_.Get(), u"%lib%/DUP.cnt");
  // Both names fall under one key, yet the files differ, so the key has to carry two handles.
  EXPECT_NE(lower->Handle(), upper->Handle());
  EXPECT_EQ(FirstPixel(lower.Get()), 0x0000FFu);
  EXPECT_EQ(FirstPixel(upper.Get()), 0xFF0000u);
  core::TRef<TCachedImage> linked = LoadCachedImage(Source_.Get(), u"%lib%/linked.cnt");
  core::TRef<TCachedImage> link = LoadCachedImage(Source_.Get(), u"%lib%/LINKED.cnt");
  // The link resolves to the same file, so here the two spellings do share a handle.
  EXPECT_EQ(linked->Handle(), link->Handle());
  // The decodes are dup, DUP and linked. The keys counted below are two, as spellings that differ
  // in case share one.
  EXPECT_EQ(TotalDecodes(), 3);
  EXPECT_EQ(ImageCacheKeyCount(), 2);
}

TEST_F(ImageCache, KeyGoesWithItsLastHandleAndComesBackDecodedAgain) {
  WriteCountingPicture(Temp_ / "lib/a.cnt", 2, 2, 0x010203);
  core::TRef<TCachedImage> image = LoadCachedImage(Source_.Get(), u"%lib%/a.cnt");
  // The clone is a new image object on the same handle, not a second decode.
  core::TRef<raster::TImage> copy = image->Clone();
  auto* shared = dynamic_cast<TCachedImage*>(copy.Get());
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->Handle(), image->Handle());
  // The original goes first, so the clone alone has to keep the handle and its key alive.
  image.Reset();
  EXPECT_EQ(ImageCacheKeyCount(), 1);  // the copy holds the handle
  copy.Reset();
  EXPECT_EQ(ImageCacheHandleCount(), 0);
  EXPECT_EQ(ImageCacheKeyCount(), 0);
  image = LoadCachedImage(Source_.Get(), u"%lib%/a.cnt");
  // Nothing is remembered after the last release, so loading the name again decodes the file a
  // second time.
  EXPECT_EQ(TotalDecodes(), 2);
  EXPECT_EQ(ImageCacheKeyCount(), 1);
}

TEST_F(ImageCache, CountsTheBytesOfDecodedLevels) {
  WriteCountingPicture(Temp_ / "lib/a.cnt", 10, 5, 0x010203);
  WriteCountingPicture(Temp_ / "lib/b.cnt", 4, 4, 0x010203);
  core::TRef<TCachedImage> a = LoadCachedImage(Source_.Get(), u"%lib%/a.cnt");
  core::TRef<TCachedImage> b = LoadCachedImage(Source_.Get(), u"%lib%/b.cnt");
  a->GetBitmap();
  b->GetBitmap();
  // Decoded pixels count four bytes each: 200 for the 10 x 5 picture and 64 for the 4 x 4 one.
  EXPECT_EQ(a->Handle()->DecodedBytes(), 10 * 5 * 4);
  EXPECT_EQ(b->Handle()->DecodedBytes(), 4 * 4 * 4);
  EXPECT_EQ(ImageCacheBytes(), 10 * 5 * 4 + 4 * 4 * 4);
  a->Store()->GetMipLevel(1);  // another level, made on request (5 x 3)
  // The half-size level adds at least 60 bytes to the 264 already counted. The check is a lower
  // bound because the store may make more than the level asked for.
  EXPECT_GE(ImageCacheBytes(), 10 * 5 * 4 + 4 * 4 * 4 + 5 * 3 * 4);
  core::TRef<TCachedImage> second = LoadCachedImage(Source_.Get(), u"%lib%/b.cnt");
  EXPECT_EQ(b->Handle()->DecodedBytes(), 4 * 4 * 4);  // shared, counted once
  // Dropping the picture takes all its levels out of the total, the one made on request included,
  // which leaves the 64 bytes of the other.
  a.Reset();
  EXPECT_EQ(ImageCacheBytes(), 4 * 4 * 4);
  b.Reset();
  second.Reset();
  EXPECT_EQ(ImageCacheBytes(), 0);
}

TEST_F(ImageCache, MissingAndUndecodableFilesGiveCachedPlaceholders) {
  WriteAll(Temp_ / "lib/broken.png", "not a picture at all");
  core::TRef<TCachedImage> missing = LoadCachedImage(Source_.Get(), u"%lib%/none.jpg");
  core::TRef<TCachedImage> broken = LoadCachedImage(Source_.Get(), u"%lib%/broken.png");
  ASSERT_TRUE(missing && broken);
  // A placeholder belongs to its name; failed loads do not share a common one.
  EXPECT_NE(missing->Store(), broken->Store());
  // Cached like real pictures.
  core::TRef<TCachedImage> again = LoadCachedImage(Source_.Get(), u"%lib%/none.jpg");
  EXPECT_EQ(again->Store(), missing->Store());
  // Three references, two names: the repeated miss took up the placeholder that was already held.
  EXPECT_EQ(ImageCacheHandleCount(), 2);
  // Grey: the background of the text.
  EXPECT_EQ(FirstPixel(missing.Get()), 0x646464u);
}

TEST_F(ImageCache, ProvidersAnswerBeforeTheFile) {
  WriteCountingPicture(Temp_ / "lib/a.cnt", 2, 2, 0x010203);
  // Declared before the provider's handle, so it is destroyed after it; the callback refers to it.
  std::atomic<int32_t> asked{0};
  core::TRef<TCallbackHandle> provider =
      Source_->AddImageProvider([&asked](TFileSource*, const UString& Name) -> core::TRef<raster::TImage> {
        ++asked;
        // Returning null declines the name, and the load goes on to the file.
        if (Name.rfind(u"Made: ", 0) != 0) return nullptr;
        core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(3, 1, raster::pfA8R8G8B8);
        raster::FillBitmapRect(bitmap.Get(), {0, 0, 3, 1}, raster::MakeFColorA(9, 8, 7, 255));
        return raster::CreateImageFromBitmap(bitmap.Detach(), true, Name);
      });
  core::TRef<TCachedImage> made = LoadCachedImage(Source_.Get(), u"Made: 1");
  core::TRef<TCachedImage> madeAgain = LoadCachedImage(Source_.Get(), u"MADE: 1");
  EXPECT_EQ(FirstPixel(made.Get()), 0x090807u);
  EXPECT_EQ(made->Store(), madeAgain->Store());
  // The second spelling was answered from the cache. The provider compares its prefix with case,
  // so had it been asked for "MADE: 1" it would have declined.
  EXPECT_EQ(asked.load(), 1);
  core::TRef<TCachedImage> file = LoadCachedImage(Source_.Get(), u"%lib%/a.cnt");
  EXPECT_EQ(FirstPixel(file.Get()), 0x010203u);
  // The provider is asked about the file's name too, before the file is read.
  EXPECT_EQ(asked.load(), 2);
  // Another source has its own providers.
  core::TRef<TCachedImage> notMade = LoadCachedImage(Other_.Get(), u"Made: 1");
  // No provider and no such file: this source gives a placeholder, and the count below stays at 2
  // because the other source's provider was not asked.
  EXPECT_NE(notMade->Store(), made->Store());
  EXPECT_EQ(asked.load(), 2);
}

TEST_F(ImageCache, AccessorLoadsThroughItsSource) {
  WriteCountingPicture(Temp_ / "lib/a.cnt", 2, 2, 0x0A0B0C);
  core::TRef<TFileAccessor> accessor = core::New<TFileAccessor>(Source_.Get());
  // The call goes through the text layer's base class and still has to end in the same cache entry
  // as the direct load below.
  core::TRef<raster::TImage> viaText =
      static_cast<text::TFileAccessor*>(accessor.Get())->LoadImage(u"%lib%/a.cnt");
  core::TRef<TCachedImage> direct = LoadImage(accessor.Get(), u"%lib%/a.cnt");
  EXPECT_EQ(viaText->Store(), direct->Store());
  EXPECT_EQ(FirstPixel(viaText.Get()), 0x0A0B0Cu);
  // The decoder reports progress to the load policy and always goes on.
  ASSERT_TRUE(direct->Store()->Progress);
  EXPECT_TRUE(direct->Store()->Progress(0.5f));
}

TEST(MissingImage, LinesNameTheKindAndTheFile) {
  struct TCase {
    bool LoadError, Video;
    const char16_t* First;
  };
  const TCase cases[] = {{false, false, u" Image not found "},
                         {true, false, u" Image load error: "},
                         {false, true, u" Video not found "},
                         {true, true, u" Video load error: "}};
  for (const TCase& c : cases) {
    // LoadError picks the wording and Video the noun. The second line keeps only what follows the
    // last backslash, with a space on either side.
    const std::vector<UString> lines =
        MissingImageLines(u"C:\\shows\\clips\\holiday.mp4", c.LoadError, c.Video);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.First);
    EXPECT_EQ(lines[1], u" holiday.mp4 ");
  }
  // A hostile name is cut.
  const std::vector<UString> cut = MissingImageLines(UString(100000, u'x'), false, false);
  EXPECT_LT(cut[1].size(), 300u);
}

TEST(MissingImage, TextIsLightGreyOnDarkGrey) {
  // Needed before the placeholder is made, since its text is drawn through the vectorizer.
  text::InstallWinVectorizer();
  core::TRef<raster::TImage> image = CreateMissingImageBitmap(u"pics/a.jpg", false, false);
  ASSERT_TRUE(image);
  raster::TBitmap* bitmap = image->GetBitmap();
  EXPECT_GT(bitmap->Width(), 16);  // the text, not the fallback square
  // One pixel of exactly the text colour is enough. Blended edge pixels do not count, and alpha is
  // masked off before comparing.
  bool light = false;
  for (int32_t y = 0; y < bitmap->Height() && !light; ++y) {
    std::vector<uint32_t> row(size_t(bitmap->Width()));
    bitmap->GetPixels32(row, 0, 0, y, bitmap->Width());
    for (uint32_t p : row) light = light || (p & 0xFFFFFF) == 0xE6E6E6;
  }
  EXPECT_TRUE(light);
  EXPECT_EQ(FirstPixel(image.Get()), 0x646464u);
}

// --- Threads -------------------------------------------------------------------------

class ImageCacheThreads : public ImageCacheBase {};

TEST_F(ImageCacheThreads, EightThreadsShareOneDecodePerFileAndSource) {
  constexpr int32_t kFiles = 100, kThreads = 8;
  std::vector<UString> names;
  for (int32_t i = 0; i < kFiles; ++i) {
    WriteCountingPicture(Temp_ / ("lib/f" + std::to_string(i) + ".cnt"), 3, 2, uint32_t(i) * 0x010101);
    names.push_back(u"%lib%/f" + U(std::to_string(i)) + u".cnt");
  }
  WriteCountingPicture(Temp_ / "lib/case.cnt", 1, 1, 0x0000FF);
  WriteCountingPicture(Temp_ / "lib/CASE.cnt", 1, 1, 0xFF0000);
  WriteAll(Temp_ / "lib/broken.cnt", "CNT");  // too short to decode
  // Lets no thread pass until all eight have arrived, each holding all of its pictures.
  std::barrier holding(kThreads);
  // The threads only count what went wrong; the total is checked once they have joined.
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<core::TRef<TCachedImage>> held;
      for (int32_t k = 0; k < kFiles; ++k) {
        // Thread 1 starts at file 13, thread 2 at file 26 and so on, so loads of different files
        // overlap. Cutting five characters below removes "%lib%" from the name so that the other
        // spelling can replace it.
        const int32_t i = (k + t * 13) % kFiles;  // each thread in its own order
        // The macro in either case: the same key.
        const UString name = t % 2 ? names[size_t(i)] : u"%LIB%" + names[size_t(i)].substr(5);
        for (TRealFileSource* source : {Source_.Get(), Other_.Get()}) {
          core::TRef<TCachedImage> image = LoadCachedImage(source, name);
          if (!image || FirstPixel(image.Get()) != uint32_t(i) * 0x010101) ++wrong;
          held.push_back(std::move(image));
        }
      }
      // Two files under one key, looked up by all threads at once: neither may be handed out for
      // the other.
      core::TRef<TCachedImage> lower = LoadCachedImage(Source_.Get(), u"%lib%/case.cnt");
      core::TRef<TCachedImage> upper = LoadCachedImage(Source_.Get(), u"%lib%/CASE.cnt");
      if (FirstPixel(lower.Get()) != 0x0000FF || FirstPixel(upper.Get()) != 0xFF0000) ++wrong;
      core::TRef<TCachedImage> missing = LoadCachedImage(Source_.Get(), u"%lib%/missing.cnt");
      core::TRef<TCachedImage> broken = LoadCachedImage(Source_.Get(), u"%lib%/broken.cnt");
      if (!missing || !broken || missing->Store() == broken->Store()) ++wrong;
      held.push_back(std::move(lower));
      held.push_back(std::move(upper));
      held.push_back(std::move(missing));
      held.push_back(std::move(broken));
      // Clearing before this point would let a handle die while another thread still had to load
      // it, and the file would be decoded again.
      holding.arrive_and_wait();  // every thread holds every picture now
      held.clear();
      // Then pictures die and come back while others look them up.
      for (int32_t round = 0; round < 20; ++round)
        for (int32_t k = 0; k < 10; ++k) {
          // Dropped at the end of each pass. Thread 1 in round 0 asks for the same files as thread
          // 0 in round 1, so releases and lookups of one name keep meeting.
          core::TRef<TCachedImage> image =
              LoadCachedImage(Source_.Get(), names[size_t((k * 7 + t + round) % kFiles)]);
          if (!image) ++wrong;
        }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // Decoded once per source while all were held.
  for (int32_t i = 0; i < kFiles; ++i) EXPECT_GE(DecodesOf(names[size_t(i)]), 2) << i;
  EXPECT_EQ(DecodesOf(u"%lib%/case.cnt"),
            2);  // the two files apart by case, counted under one upper-cased name
  // Checked here as well as in TearDown, so that a leak is reported next to the case that made it.
  EXPECT_EQ(ImageCacheHandleCount(), 0);
  EXPECT_EQ(ImageCacheKeyCount(), 0);
  EXPECT_EQ(ImageCacheBytes(), 0);
}

TEST_F(ImageCacheThreads, DyingHandlesAreNeverTakenUp) {
  // One picture loaded and dropped at once by every thread: its handle dies
  // again and again while others look it up.
  WriteCountingPicture(Temp_ / "lib/one.cnt", 2, 2, 0x405060);
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int32_t i = 0; i < 2000; ++i) {
        core::TRef<TCachedImage> image = LoadCachedImage(Source_.Get(), u"%lib%/one.cnt");
        // A count below 1 would mean that the lookup returned a handle whose last reference had
        // already gone.
        if (!image || image->Handle()->RefCount() < 1 || FirstPixel(image.Get()) != 0x405060) ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Set by the dropping thread and polled by the test's own thread, hence atomic.
std::atomic<bool> g_Dying{false};
// Raises the flag before sleeping, so the test's thread wakes while the disposal is still under
// way and has 200 ms for its lookup.
void SlowDeath(file_access::TImageHandle*) {
  g_Dying = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST_F(ImageCacheThreads, LookupDuringALastReleaseMakesANewHandle) {
  WriteCountingPicture(Temp_ / "lib/one.cnt", 2, 2, 0x405060);
  core::TRef<TCachedImage> image = LoadCachedImage(Source_.Get(), u"%lib%/one.cnt");
  g_Dying = false;
  file_access::SetHandleDisposeHook(&SlowDeath);
  // Drops the only reference, so the disposal and its hook run on this thread. The variable is not
  // touched elsewhere until the join.
  std::thread dropper([&image] { image.Reset(); });
  while (!g_Dying) std::this_thread::yield();
  // Taken off while the first call still sleeps, so only that one disposal is slowed and not the
  // one at the end of the test.
  file_access::SetHandleDisposeHook(nullptr);
  // The handle is going: the lookup waits for it and loads afresh.
  core::TRef<TCachedImage> again = LoadCachedImage(Source_.Get(), u"%lib%/one.cnt");
  // The old handle has to be fully gone before the handles are counted below.
  dropper.join();
  ASSERT_TRUE(again);
  EXPECT_EQ(FirstPixel(again.Get()), 0x405060u);
  // One decode for each life of the handle; taking up the dying one would leave the count at 1.
  EXPECT_EQ(DecodesOf(u"%lib%/one.cnt"), 2);
  EXPECT_EQ(ImageCacheHandleCount(), 1);
  again.Reset();
}

TEST_F(ImageCacheThreads, HeldPicturesAreDecodedExactlyOncePerSource) {
  constexpr int32_t kFiles = 100, kThreads = 8;
  for (int32_t i = 0; i < kFiles; ++i)
    WriteCountingPicture(Temp_ / ("lib/g" + std::to_string(i) + ".cnt"), 2, 2, uint32_t(i));
  std::barrier holding(kThreads);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<core::TRef<TCachedImage>> held;
      for (int32_t k = 0; k < kFiles; ++k) {
        // Even and odd threads spell the macro differently, which must not lead to a second key or
        // a second decode.
        const UString name =
            (t % 2 ? u"%lib%/g" : u"%Lib%/g") + U(std::to_string((k + t * 29) % kFiles)) + u".cnt";
        held.push_back(LoadCachedImage(Source_.Get(), name));
        held.push_back(LoadCachedImage(Other_.Get(), name));
        // Loading alone already counts as a decode, so asking for the pixels must not add another.
        held.back()->GetBitmap();
      }
      // The pictures are dropped only when the thread's function ends, after all threads have
      // loaded everything. No file can therefore be decoded twice for one source, and the total is
      // exactly 2 * 100 = 200.
      holding.arrive_and_wait();
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(TotalDecodes(), 2 * kFiles);
  for (int32_t i = 0; i < kFiles; ++i)
    EXPECT_EQ(DecodesOf(u"%lib%/g" + U(std::to_string(i)) + u".cnt"), 2) << i;
}

}  // namespace
}  // namespace scene
