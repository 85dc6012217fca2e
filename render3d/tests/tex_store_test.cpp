// The texture store of images: keys, one texture per image, key and device,
// and the store going with its image.
#include "render3d/tex_store.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "render3d/draw_screen.h"
#include "render3d/tests/fake_renderer.h"

namespace render3d {
namespace {

using testing_support::TFakeEngineFixture;

TEST(TexKey, ComparedFieldByField) {
  const struct {
    TTexKey A, B;
    bool Same;
  } cases[] = {
      {{0, 1, 2, false, false}, {0, 1, 2, false, false}, true},
      {{0, 1, 2, false, false}, {0, 9, 7, false, false}, true},  // params ignored without HasParams
      {{0, 1, 2, true, false}, {0, 9, 2, true, false}, false},
      {{0, 1, 2, true, false}, {0, 1, 3, true, false}, false},
      {{0, 1, 2, true, false}, {0, 1, 2, true, false}, true},
      {{0, 0, 0, true, false}, {0, 0, 0, false, false}, false},
      {{1, 0, 0, false, false}, {0, 0, 0, false, false}, false},
      {{1, 0, 0, false, true}, {1, 0, 0, false, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameTexKey(c.A, c.B), c.Same);
}

class TTexStoreTest : public TFakeEngineFixture {
 protected:
  void SetUp() override {
    TFakeEngineFixture::SetUp();
    Screen = core::New<T3DScreen>();
    Bitmap = raster::CreateWrappedBitmap(64, 48, raster::pfA8R8G8B8.Get());
    Image = raster::CreateImageFromBitmap(Bitmap.Get(), false, u"store");
    ASSERT_TRUE(Image);
  }
  void TearDown() override {
    Image = nullptr;
    Bitmap = nullptr;
    Screen = nullptr;
    TFakeEngineFixture::TearDown();
  }
  core::TRef<T3DScreen> Screen;
  core::TRef<raster::TSysDirectWrapper> Bitmap;  // the image borrows it
  core::TRef<raster::TImage> Image;
};

TEST_F(TTexStoreTest, OneTexturePerImageKeyAndDevice) {
  auto mine = core::New<TImageTextureSource>(Screen.Get());
  auto theirs = core::New<TImageTextureSource>(Screen.Get());
  EXPECT_EQ(GetTexStore(Image.Get(), false), nullptr);
  TMultiTexture6* t = mine->GetTexture(Image.Get(), {});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->SourceView()->Width(), 64);
  TTexStore* store = GetTexStore(Image.Get(), false);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(GetTexStore(Image.Get(), true), store);

  EXPECT_EQ(mine->GetTexture(Image.Get(), {}), t);
  EXPECT_EQ(mine->GetTexture(Image.Get(), {0, 5, 6, false, false}), t);  // ParamA ignored
  TMultiTexture6* level1 = mine->GetTexture(Image.Get(), {1, 0, 0, false, false});
  EXPECT_NE(level1, t);
  EXPECT_EQ(level1->SourceView()->Width(), 32);
  TMultiTexture6* other = theirs->GetTexture(Image.Get(), {});
  EXPECT_NE(other, t);
  EXPECT_EQ(other->Manager, theirs->Manager.Get());
  TMultiTexture6* atlas = mine->GetTexture(Image.Get(), {0, 2, 2, true, false});
  EXPECT_NE(atlas, t);
  EXPECT_EQ(atlas->SourceView()->Width(), 64 + 4);  // a border per cell
  EXPECT_EQ(store->ItemCount(), 4);
  EXPECT_EQ(mine->GetTexture(Image.Get(), {-1, 0, 0, false, false}), nullptr);
  EXPECT_EQ(mine->GetTexture(nullptr, {}), nullptr);

  // The image takes its store and the textures with it.
  Image = nullptr;
  EXPECT_EQ(mine->Manager->MultiTextures()->Count(), 0);
  EXPECT_EQ(theirs->Manager->MultiTextures()->Count(), 0);
}

TEST_F(TTexStoreTest, LevelsBeyondTheSmallestAreTheSmallest) {
  auto mine = core::New<TImageTextureSource>(Screen.Get());
  // 64 x 48 halves to 1 x 1 at level 6; a level from a far-off scale must
  // neither recurse nor grow the level table without end.
  for (const int32_t level : {6, 7, 40, 1 << 20, INT32_MAX}) {
    TMultiTexture6* t = mine->GetTexture(Image.Get(), {level, 0, 0, false, false});
    ASSERT_NE(t, nullptr) << level;
    EXPECT_EQ(t->SourceView()->Width(), 1) << level;
    EXPECT_EQ(t->SourceView()->Height(), 1) << level;
  }
}

TEST_F(TTexStoreTest, ItemsOfAGoneSourceLeaveTheStore) {
  // A drawer made again (a new setup) must not find, nor keep alive, what its
  // predecessor made: those items have no texture manager left to cut tiles.
  auto first = core::New<TImageTextureSource>(Screen.Get());
  first->PrepareImage(Image.Get(), {});
  first = nullptr;
  for (int round = 0; round < 3; ++round) {
    auto next = core::New<TImageTextureSource>(Screen.Get());
    TMultiTexture6* t = next->GetTexture(Image.Get(), {});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Manager, next->Manager.Get());
    t->Preload();
    EXPECT_GT(t->Tiles()->Count(), 0);
    EXPECT_EQ(GetTexStore(Image.Get(), false)->ItemCount(), 1) << round;
  }
}

TEST_F(TTexStoreTest, DrawersOnTwoThreadsShareTheStore) {
  auto a = core::New<TImageTextureSource>(Screen.Get());
  auto b = core::New<TImageTextureSource>(Screen.Get());
  TMultiTexture6 *ta = nullptr, *tb = nullptr;
  for (int round = 0; round < 20; ++round) {
    std::thread first([&] { ta = a->GetTexture(Image.Get(), {round, 0, 0, false, false}); });
    std::thread second([&] { tb = b->GetTexture(Image.Get(), {round, 0, 0, false, false}); });
    first.join();
    second.join();
    ASSERT_NE(ta, nullptr);
    ASSERT_NE(tb, nullptr);
    EXPECT_NE(ta, tb);
    EXPECT_EQ(a->GetTexture(Image.Get(), {round, 0, 0, false, false}), ta);
  }
  EXPECT_EQ(GetTexStore(Image.Get(), false)->ItemCount(), 40);
}

// An image's textures go with its last reference, on whichever thread drops
// it, and a drawer's look-up drops the items of drawers that went: a drawer
// cutting tiles on its own thread meanwhile keeps its pools whole, and a
// drawer going on one thread while another's look-up drops its items is seen
// only once it has gone.
TEST_F(TTexStoreTest, ImagesAndDrawersGoingOnOtherThreadsLeaveThePoolsWhole) {
  auto picture = raster::CreateWrappedBitmap(1100, 600, raster::pfA8R8G8B8.Get());
  const auto image = [&] { return raster::CreateImageFromBitmap(picture.Get(), false, u"shared"); };
  constexpr int kBatch = 24;
  auto mine = core::New<TImageTextureSource>(Screen.Get());
  for (int round = 0; round < 12; ++round) {
    std::vector<core::TRef<raster::TImage>> gone(kBatch), shared(kBatch);
    for (auto& g : gone) {
      g = image();
      mine->GetTexture(g.Get(), {})->Preload();
    }
    // Their tiles go back to my pools from another thread while I cut new ones.
    std::thread other([&] {
      for (auto& g : gone) g = nullptr;
    });
    for (int i = 0; i < kBatch; ++i) {
      core::TRef<raster::TImage> kept = image();
      mine->GetTexture(kept.Get(), {})->Preload();
    }
    other.join();

    auto theirs = core::New<TImageTextureSource>(Screen.Get());
    for (auto& s : shared) {
      s = image();
      theirs->GetTexture(s.Get(), {})->Preload();
    }
    // Their drawer goes while my look-ups drop what it left in the stores.
    std::thread going([&] { theirs = nullptr; });
    for (auto& s : shared) {
      // No ASSERT while the other thread runs: leaving would end the process.
      TMultiTexture6* t = mine->GetTexture(s.Get(), {});
      EXPECT_NE(t, nullptr);
      if (t) {
        EXPECT_EQ(t->Manager, mine->Manager.Get());
      }
    }
    going.join();
  }
  for (int32_t i = 0; i < mine->Manager->TileManagerCount(); ++i)
    if (TTileManager* m = mine->Manager->TileManager(i)) {
      // Every free tile once: a tile given back twice would be freed twice.
      std::set<void*> seen;
      for (int32_t k = 0; k < m->FreeTiles()->Count(); ++k)
        EXPECT_TRUE(seen.insert(m->FreeTiles()->GetItem(k)).second) << i;
    }
}

}  // namespace
}  // namespace render3d
