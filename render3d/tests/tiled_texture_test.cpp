// Tiled large images: the choice of tile shapes, the cut of pictures into
// tiles, each tile's content and border against its source, the pools, and
// the textures kept in an image's store.
#include "render3d/tiled_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/load_callback.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "render3d/draw_screen.h"
#include "render3d/tests/fake_renderer.h"
#include "render3d/vertex_buffer.h"

namespace render3d {
namespace {

using testing_support::TFakeEngineFixture;

// Every pixel its own value: x in the low 16 bits, y in the high.
core::TRef<raster::TSysDirectWrapper> Numbered(int32_t W, int32_t H) {
  auto b = raster::CreateWrappedBitmap(W, H, raster::pfA8R8G8B8.Get());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b->ScanLines32(y)[x] = uint32_t(y) << 16 | uint32_t(x);
  return b;
}

class TTiledTest : public TFakeEngineFixture {
 protected:
  void SetUp() override {
    TFakeEngineFixture::SetUp();
    Screen = core::New<T3DScreen>();  // no device: tiles are cut but get no texture
    Manager = core::New<TTextureManager6>(Screen.Get());
  }
  void TearDown() override {
    Manager = nullptr;
    Screen = nullptr;
    TFakeEngineFixture::TearDown();
  }
  core::TRef<T3DScreen> Screen;
  core::TRef<TTextureManager6> Manager;
};

struct TTileCase {
  int32_t TileW, TileH, X, Y, UsedW, UsedH;
  bool operator==(const TTileCase&) const = default;
};

std::vector<TTileCase> Cut(TMultiTexture6* M) {
  std::vector<TTileCase> out;
  for (int32_t i = 0; i < M->Tiles()->Count(); ++i) {
    TTextureTile* t = M->Tile(i);
    out.push_back(
        {t->RequestedWidth, t->RequestedHeight, t->Position.X, t->Position.Y, t->UsedWidth, t->UsedHeight});
  }
  return out;
}

TEST_F(TTiledTest, ShapesInOrder) {
  const int32_t shapes[][2] = {{512, 512}, {512, 256}, {256, 512}, {256, 256}, {256, 128},
                               {128, 256}, {256, 64},  {64, 256},  {64, 64}};
  ASSERT_EQ(Manager->TileManagerCount(), 9);
  for (int32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(Manager->TileManager(i)->TileWidth, shapes[i][0]);
    EXPECT_EQ(Manager->TileManager(i)->TileHeight, shapes[i][1]);
  }
}

TEST_F(TTiledTest, AllocTileTakesMostAreaThenLeastWaste) {
  const struct {
    int32_t W, H, TileW, TileH;
  } cases[] = {{102, 40, 256, 64},   {102, 102, 256, 128}, {64, 64, 64, 64},   {65, 65, 256, 128},
               {602, 602, 512, 512}, {92, 512, 256, 512},  {40, 200, 64, 256}, {2000, 10, 512, 256}};
  for (const auto& c : cases) {
    TTextureTile* t = Manager->AllocTile(c.W, c.H);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->RequestedWidth, c.TileW) << c.W << "x" << c.H;
    EXPECT_EQ(t->RequestedHeight, c.TileH) << c.W << "x" << c.H;
    EXPECT_EQ(t->UsedWidth, std::min(c.W, c.TileW));
    EXPECT_EQ(t->UsedHeight, std::min(c.H, c.TileH));
    ReturnTile(t);
  }
  EXPECT_EQ(Manager->AllocTile(0, 10), nullptr);
}

TEST_F(TTiledTest, AllocTileOfEmptyNegativeAndHugeAreas) {
  const struct {
    int32_t W, H;
    bool Tile;
  } cases[] = {{0, 0, false},
               {-1, 5, false},
               {5, -1, false},
               {INT32_MIN, INT32_MIN, false},
               {-1, -5, false},
               {INT32_MIN, 3, false},
               {1, 1, true},
               {INT32_MAX, 1, true},
               {INT32_MAX, INT32_MAX, true}};
  for (const auto& c : cases) {
    TTextureTile* t = Manager->AllocTile(c.W, c.H);
    EXPECT_EQ(t != nullptr, c.Tile) << c.W << "x" << c.H;
    if (!t) continue;
    EXPECT_LE(t->UsedWidth, t->RequestedWidth);
    EXPECT_LE(t->UsedHeight, t->RequestedHeight);
    ReturnTile(t);
  }
}

TEST_F(TTiledTest, ThinPicturesAreCutIntoBorderedTiles) {
  const struct {
    int32_t W, H;
    int32_t Tiles;
  } cases[] = {{1, 1, 1}, {1, 5000, 10}, {5000, 1, 10}, {2, 2, 1}, {511, 1, 2}};
  for (const auto& c : cases) {
    auto m = core::New<TMultiTexture6>(Manager.Get());
    auto source = Numbered(c.W, c.H);
    m->SetSource(source.Get(), false, {0, 0, c.W, c.H}, 1, 1, false, false);
    m->Prepare();
    EXPECT_EQ(m->Tiles()->Count(), c.Tiles) << c.W << "x" << c.H;
    int64_t area = 0;
    for (const TTileCase& t : Cut(m.Get())) area += int64_t(t.UsedW - 2) * (t.UsedH - 2);
    EXPECT_EQ(area, int64_t(c.W) * c.H) << c.W << "x" << c.H;
  }
}

TEST_F(TTiledTest, TileTables) {
  const struct {
    int32_t W, H;
    std::vector<TTileCase> Tiles;
  } cases[] = {
      {100, 100, {{256, 128, -1, -1, 102, 102}}},
      {62, 62, {{64, 64, -1, -1, 64, 64}}},
      {63, 63, {{256, 128, -1, -1, 65, 65}}},
      {600,
       600,
       {{512, 512, -1, -1, 512, 512},
        {256, 512, 509, -1, 92, 512},
        {512, 256, -1, 509, 512, 92},
        {256, 128, 509, 509, 92, 92}}},
      {1000, 300, {{512, 512, -1, -1, 512, 302}, {512, 512, 509, -1, 492, 302}}},
      {1920,
       1080,
       {{512, 512, -1, -1, 512, 512},
        {512, 512, 509, -1, 512, 512},
        {512, 512, 1019, -1, 512, 512},
        {512, 512, 1529, -1, 392, 512},
        {512, 512, -1, 509, 512, 512},
        {512, 512, 509, 509, 512, 512},
        {512, 512, 1019, 509, 512, 512},
        {512, 512, 1529, 509, 392, 512},
        {512, 256, -1, 1019, 512, 62},
        {512, 256, 509, 1019, 512, 62},
        {512, 256, 1019, 1019, 512, 62},
        {512, 256, 1529, 1019, 392, 62}}},
  };
  for (const auto& c : cases) {
    auto m = core::New<TMultiTexture6>(Manager.Get());
    auto source = Numbered(c.W, c.H);
    m->SetSource(source.Get(), false, {0, 0, c.W, c.H}, 1, 1, false, false);
    m->Prepare();
    EXPECT_EQ(Cut(m.Get()), c.Tiles) << c.W << "x" << c.H;
  }
}

// Each tile holds its part of the picture, and its border is the neighbour's
// edge inside the picture or the picture's own edge outside it.
TEST_F(TTiledTest, TileContentIsTheSourceClampedToItsEdge) {
  for (const auto& size : {raster::TSize{600, 600}, raster::TSize{1000, 300}, raster::TSize{63, 63}}) {
    auto source = Numbered(size.Width, size.Height);
    auto m = core::New<TMultiTexture6>(Manager.Get());
    m->SetSource(source.Get(), false, {0, 0, size.Width, size.Height}, 1, 1, false, false);
    m->Prepare();
    for (int32_t i = 0; i < m->Tiles()->Count(); ++i) {
      TTextureTile* t = m->Tile(i);
      auto level =
          raster::CreateWrappedBitmap(t->RequestedWidth, t->RequestedHeight, raster::pfA8R8G8B8.Get());
      t->FillTexture(level.Get());
      EXPECT_FALSE(t->Dirty);
      int bad = 0;
      for (int32_t y = 0; y < t->UsedHeight; ++y)
        for (int32_t x = 0; x < t->UsedWidth; ++x) {
          const int32_t sx = std::clamp(t->Position.X + x, 0, size.Width - 1);
          const int32_t sy = std::clamp(t->Position.Y + y, 0, size.Height - 1);
          if (level->ScanLines32(y)[x] != (uint32_t(sy) << 16 | uint32_t(sx))) ++bad;
        }
      EXPECT_EQ(bad, 0) << size.Width << "x" << size.Height << " tile " << i;
    }
  }
}

TEST_F(TTiledTest, CropOfTheBitmapIsThePicture) {
  auto source = Numbered(300, 200);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(source.Get(), false, {40, 30, 140, 130}, 1, 1, false, false);
  m->Prepare();
  ASSERT_EQ(m->Tiles()->Count(), 1);
  TTextureTile* t = m->Tile(0);
  auto level = raster::CreateWrappedBitmap(t->RequestedWidth, t->RequestedHeight, raster::pfA8R8G8B8.Get());
  t->FillTexture(level.Get());
  EXPECT_EQ(level->ScanLines32(0)[0], uint32_t(30) << 16 | 40u);  // border repeats the crop's corner
  EXPECT_EQ(level->ScanLines32(1)[1], uint32_t(30) << 16 | 40u);  // content starts at (1, 1)
  EXPECT_EQ(level->ScanLines32(101)[101], uint32_t(129) << 16 | 139u);
}

TEST_F(TTiledTest, LoadCallbackStopLeavesTheTileDirty) {
  auto source = Numbered(50, 50);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(source.Get(), false, {0, 0, 50, 50}, 1, 1, false, false);
  m->Prepare();
  TTextureTile* t = m->Tile(0);
  auto level = raster::CreateWrappedBitmap(t->RequestedWidth, t->RequestedHeight, raster::pfA8R8G8B8.Get());
  core::SetLoadCallbackMode(3);
  t->FillTexture(level.Get());
  core::SetLoadCallbackMode(0);
  EXPECT_TRUE(t->Dirty);
  EXPECT_EQ(level->ScanLines32(1)[1], 0u);
}

TEST(ExtendTileEdges, ClampsOutsideTheValidRectangle) {
  auto b = raster::CreateWrappedBitmap(7, 6, raster::pfA8R8G8B8.Get());
  const core::TRect valid{2, 1, 5, 4};
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const bool inside = x >= valid.Left && x < valid.Right && y >= valid.Top && y < valid.Bottom;
      b->ScanLines32(y)[x] = inside ? uint32_t(y * 16 + x) : 0xDEADBEEFu;
    }
  ExtendTileEdges(b.Get(), valid);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 7; ++x)
      EXPECT_EQ(b->ScanLines32(y)[x], uint32_t(std::clamp(y, 1, 3) * 16 + std::clamp(x, 2, 4)))
          << x << "," << y;
}

TEST(ExtendTileEdges, ProgressFalseStopsAtOnce) {
  auto b = raster::CreateWrappedBitmap(4, 4, raster::pfA8R8G8B8.Get());
  b->ScanLines32(1)[1] = 7;
  int asked = 0;
  b->OnProgress = [&](float) { return ++asked < 2; };
  ExtendTileEdges(b.Get(), {1, 1, 2, 2});
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(b->ScanLines32(1)[0], 7u);  // the first row handled
  EXPECT_EQ(b->ScanLines32(1)[2], 0u);  // the second was refused
}

TEST(ExtendTileEdges, RefusesOtherDepths) {
  auto b = raster::CreateWrappedBitmap(4, 4, raster::pfR8G8B8.Get());
  EXPECT_THROW(ExtendTileEdges(b.Get(), {1, 1, 2, 2}), core::EAssertionFailed);
}

TEST_F(TTiledTest, ReturnedTilesAreReusedByTheNextPicture) {
  auto source = Numbered(600, 600);
  auto first = core::New<TMultiTexture6>(Manager.Get());
  first->SetSource(source.Get(), false, {0, 0, 600, 600}, 1, 1, false, false);
  first->Prepare();
  std::vector<TTextureTile*> tiles;
  for (int32_t i = 0; i < 4; ++i) tiles.push_back(first->Tile(i));
  first = nullptr;
  EXPECT_EQ(Manager->TileManager(0)->FreeTiles()->Count(), 1);
  EXPECT_TRUE(tiles[0]->Dirty);
  EXPECT_EQ(tiles[0]->Owner, nullptr);
  auto second = core::New<TMultiTexture6>(Manager.Get());
  second->SetSource(source.Get(), false, {0, 0, 600, 600}, 1, 1, false, false);
  second->Prepare();
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(second->Tile(i), tiles[size_t(i)]);
  EXPECT_EQ(Manager->TileManager(0)->AllTiles()->Count(), 1);
}

TEST_F(TTiledTest, ManagerListSwapsTheLastIntoTheGap) {
  auto a = core::New<TMultiTexture6>(Manager.Get());
  auto b = core::New<TMultiTexture6>(Manager.Get());
  auto c = core::New<TMultiTexture6>(Manager.Get());
  EXPECT_EQ(c->Index, 2);
  a = nullptr;
  EXPECT_EQ(Manager->MultiTextures()->Count(), 2);
  EXPECT_EQ(c->Index, 0);
  EXPECT_EQ(Manager->MultiTextures()->GetItem(0), c.Get());
}

TEST_F(TTiledTest, MultiTextureOutlivingItsManagerFreesItsTiles) {
  auto source = Numbered(600, 600);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(source.Get(), false, {0, 0, 600, 600}, 1, 1, false, false);
  m->Prepare();
  Manager = nullptr;
  EXPECT_EQ(m->Manager, nullptr);
  EXPECT_EQ(m->Tile(0)->TileManager, nullptr);
  m->ReleaseTiles();  // freed, not pooled (the leak check and ASan watch)
  m->Prepare();       // no manager: nothing is cut
  EXPECT_EQ(m->Tiles()->Count(), 0);
}

// The preview's and the export's managers never wait for each other: a tile
// of one is taken and given back while the other's pools are locked (as
// throughout a teardown or a tile taken on its thread).
TEST_F(TTiledTest, ManagersOfTwoScreensDoNotShareALock) {
  auto exportScreen = core::New<T3DScreen>();
  auto exportManager = core::New<TTextureManager6>(exportScreen.Get());
  std::atomic<bool> done{false};
  std::unique_lock previewBusy(*Manager->PoolLock());
  std::thread exporter([&] {
    if (TTextureTile* tile = exportManager->AllocTile(64, 64)) ReturnTile(tile);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done) << "the export's tile waited for the preview's pools";
  previewBusy.unlock();
  exporter.join();
  // Everything pointing at a manager shares its lock.
  auto m = core::New<TMultiTexture6>(exportManager.Get());
  EXPECT_EQ(m->PoolLock, exportManager->PoolLock());
  EXPECT_NE(m->PoolLock, Manager->PoolLock());
  m = nullptr;
  exportManager = nullptr;
  exportScreen = nullptr;
}

// Two screens draw the same picture on their own threads, each through its
// own manager, while multi-textures of the first are dropped on the second's
// thread (as an image store going there drops them) and the first's manager
// goes meanwhile: every pool, list and manager field is reached under the
// lock it is guarded by (run under ThreadSanitizer).
TEST_F(TTiledTest, TwoScreensOnTwoThreadsShareAPicture) {
  auto source = Numbered(700, 300);
  auto exportScreen = core::New<T3DScreen>();
  auto exportManager = core::New<TTextureManager6>(exportScreen.Get());
  constexpr int kRounds = 40;
  std::vector<core::TRef<TMultiTexture6>> handedOver(kRounds);
  std::atomic<int> made{0};
  std::thread exporter([&] {
    for (int round = 0; round < kRounds; ++round) {
      auto m = core::New<TMultiTexture6>(exportManager.Get());
      m->SetSource(source.Get(), false, {0, 0, 700, 300}, 1, 1, false, false);
      m->Prepare();
      // One of the preview's, dropped here.
      while (made.load() <= round) std::this_thread::yield();
      handedOver[size_t(round)] = nullptr;
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    auto m = core::New<TMultiTexture6>(Manager.Get());
    m->SetSource(source.Get(), false, {0, 0, 700, 300}, 1, 1, false, false);
    m->Prepare();
    handedOver[size_t(round)] = m;
    if (round == kRounds / 2) Manager = nullptr;  // the preview's manager goes; its textures live on
    ++made;
    if (!Manager) break;
  }
  made = kRounds;
  exporter.join();
  EXPECT_EQ(exportManager->MultiTextures()->Count(), 0);
  exportManager = nullptr;
  exportScreen = nullptr;
}

TEST_F(TTiledTest, AtlasCellsGetBordersOfTheirOwn) {
  auto source = Numbered(20, 10);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(source.Get(), false, {0, 0, 20, 10}, 2, 1, false, true);
  EXPECT_EQ(m->SourceView()->Width(), 24);
  EXPECT_EQ(m->SourceView()->Height(), 12);
}

TEST_F(TTiledTest, ImageStoreKeepsOneTexturePerManager) {
  auto bitmap = Numbered(40, 30);
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmap(bitmap.Get(), false, u"pattern");
  ASSERT_TRUE(image);
  raster::TImageTexStore* store = raster::GetImageTexStore(image.Get());
  auto other = core::New<TTextureManager6>(Screen.Get());
  TImageTex* mine = GetImageTexture(store, Manager.Get(), image.Get());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(GetImageTexture(store, Manager.Get(), image.Get()), mine);
  TImageTex* theirs = GetImageTexture(store, other.Get(), image.Get());
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(store->Count(), 2);
  EXPECT_EQ(mine->SourceView()->Width(), 40);

  other = nullptr;  // its entry is dropped by the next look-up that walks past it
  auto third = core::New<TTextureManager6>(Screen.Get());
  EXPECT_EQ(FindImageTex(store, third.Get()), nullptr);
  EXPECT_EQ(store->Count(), 1);
  EXPECT_EQ(FindImageTex(store, Manager.Get()), mine);
  EXPECT_EQ(mine->StoreIndex, 0);
  // The image goes with its store: the entry is detached and freed.
  image = nullptr;
  EXPECT_EQ(Manager->MultiTextures()->Count(), 0);
}

}  // namespace
}  // namespace render3d

namespace render3d {
namespace {

TEST_F(TTiledTest, ImageAndManagerFreedInEitherOrder) {
  for (const bool imageFirst : {true, false}) {
    auto bitmap = Numbered(700, 30);
    core::TRef<raster::TImage> image = raster::CreateImageFromBitmap(bitmap.Get(), false, u"order");
    ASSERT_TRUE(image);
    auto manager = core::New<TTextureManager6>(Screen.Get());
    TImageTex* tex = GetImageTexture(raster::GetImageTexStore(image.Get()), manager.Get(), image.Get());
    ASSERT_NE(tex, nullptr);
    tex->Prepare();
    if (imageFirst) {
      image = nullptr;
      EXPECT_EQ(manager->MultiTextures()->Count(), 0);
      manager = nullptr;
    } else {
      manager = nullptr;  // the entry stays in the store, its tiles with it
      EXPECT_EQ(tex->Manager, nullptr);
      image = nullptr;
    }
  }
}

TEST_F(TTiledTest, EachTileAntialiasesOnlyThePicturesOwnEdges) {
  auto source = Numbered(600, 600);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(source.Get(), false, {0, 0, 600, 600}, 1, 1, false, false);
  m->Prepare();
  ASSERT_EQ(m->Tiles()->Count(), 4);
  const struct {
    uint32_t Flags;
    core::TFloatRect Part;
  } want[] = {{efLeft | efTop, {1, 1, 511, 511}},
              {efTop | efRight, {1, 1, 91, 511}},
              {efLeft | efBottom, {1, 1, 511, 91}},
              {efRight | efBottom, {1, 1, 91, 91}}};
  for (int32_t i = 0; i < 4; ++i) {
    core::TFloatRect part;
    uint32_t flags = 99;
    ASSERT_TRUE(TileDrawPart(*m->Tile(i), {0, 0, 600, 600}, true, false, part, flags));
    EXPECT_EQ(flags, want[i].Flags) << i;
    EXPECT_FLOAT_EQ(part.Left, want[i].Part.Left);
    EXPECT_FLOAT_EQ(part.Right, want[i].Part.Right) << i;
    EXPECT_FLOAT_EQ(part.Bottom, want[i].Part.Bottom) << i;
    ASSERT_TRUE(TileDrawPart(*m->Tile(i), {0, 0, 600, 600}, true, true, part, flags));
    EXPECT_EQ(flags, 0u);  // nearest sampling: no soft edges
  }
  core::TFloatRect part;
  uint32_t flags = 0;
  // A crop inside the first tile: the others show nothing; its edges are the crop's.
  EXPECT_TRUE(TileDrawPart(*m->Tile(0), {10, 10, 100, 100}, true, false, part, flags));
  EXPECT_EQ(flags, efLeft | efTop | efRight | efBottom);
  EXPECT_FALSE(TileDrawPart(*m->Tile(1), {10, 10, 100, 100}, true, false, part, flags));
  EXPECT_FALSE(TileDrawPart(*m->Tile(3), {10, 10, 100, 100}, true, false, part, flags));
}

class TTiledDrawTest : public TTiledTest {
 protected:
  void SetUp() override {
    TTiledTest::SetUp();
    Device = core::New<TDrawDevice>(TWindowHandle(7));
    // Large enough that every picture these tests draw lies in the frame.
    Device->SetBounds({0, 0, 1024, 768}, {0, 0}, false);
    Screen->AssignDevice(Device.Get());
    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
  }
  void TearDown() override {
    Screen->EndScene(false);
    TTiledTest::TearDown();
    Device = nullptr;
  }
  core::TRef<TDrawDevice> Device;
};

TEST_F(TTiledDrawTest, TilesDrawTheirPartsWhereTheyBelong) {
  auto source = Numbered(600, 600);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(source.Get(), false, {0, 0, 600, 600}, 1, 1, false, false);
  core::T3DBasis basis;
  basis.Origin = {100, 50, 0};
  basis.U = {1, 0, 0};
  basis.V = {0, 1, 0};
  const int before = testing_support::Fake().DrawCalls;
  m->Alpha = 0;
  DrawTiledTexture(m.Get(), basis, {0, 0}, {0, 0, -1000}, {0, 0, 600, 600});
  EXPECT_EQ(testing_support::Fake().DrawCalls, before);
  m->Alpha = 200;
  DrawTiledTexture(m.Get(), basis, {0, 0}, {0, 0, -1000}, {0, 0, 600, 600});
  ASSERT_EQ(testing_support::Fake().DrawCalls, before + 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(m->Tile(i)->Dirty) << i;
    EXPECT_TRUE(m->Tile(i)->Uploaded) << i;
    EXPECT_EQ(m->Tile(i)->Opacity, 200);
  }
  // The second tile: tile pixels 1 .. 91 land on picture columns 510 .. 600.
  const auto& v = testing_support::Fake().DrawVertices[size_t(before + 1)];
  ASSERT_EQ(v.size(), 6u);
  float minX = 1e9f, maxX = -1e9f;
  for (const auto& x : v) {
    minX = std::min(minX, x.Position.X);
    maxX = std::max(maxX, x.Position.X);
    EXPECT_EQ(x.Diffuse, 0xC8FFFFFFu);
  }
  EXPECT_FLOAT_EQ(minX, 100 + 510);
  EXPECT_FLOAT_EQ(maxX, 100 + 600);
}

// A tile wholly inside the picture goes to its texture from the picture's own
// rows, in one upload; a tile at an edge (it needs clamped borders) and every
// tile of a picture that needs converting is filled through a lock.
TEST_F(TTiledDrawTest, TilesInsideThePictureUploadFromItsRows) {
  struct TCase {
    raster::TPixelFormat* Format;
    bool Premultiplied;
    int Direct;  // tiles expected to go straight
  };
  // 1600 x 1100: tiles at x -1, 509, 1019, 1529 and y -1, 509, 1019; those at
  // (509, 509) and (1019, 509) are 512 x 512 and inside.
  const TCase cases[] = {{raster::pfA8R8G8B8.Get(), false, 2},
                         {raster::pfA8R8G8B8.Get(), true, 0},
                         {raster::pfA8r8g8b8.Get(), false, 0}};
  for (const TCase& c : cases) {
    auto source = raster::CreateWrappedBitmap(1600, 1100, c.Format);
    ASSERT_TRUE(source);
    auto m = core::New<TMultiTexture6>(Manager.Get());
    m->SetSource(source.Get(), false, {0, 0, 1600, 1100}, 1, 1, c.Premultiplied, false);
    testing_support::Fake().Uploads.clear();
    const int locks = testing_support::Fake().Locks;
    m->Prepare();
    const auto& uploads = testing_support::Fake().Uploads;
    ASSERT_EQ(int(uploads.size()), c.Direct) << (c.Premultiplied ? "premultiplied" : "plain");
    EXPECT_EQ(testing_support::Fake().Locks - locks, m->Tiles()->Count() - c.Direct);
    size_t u = 0;
    for (int32_t i = 0; i < m->Tiles()->Count(); ++i) {
      TTextureTile* t = m->Tile(i);
      EXPECT_FALSE(t->Dirty) << i;
      const bool inside = t->Position.X >= 0 && t->Position.Y >= 0 && t->UsedWidth == 512 &&
                          t->UsedHeight == 512 && t->Position.X + 512 <= 1600 && t->Position.Y + 512 <= 1100;
      if (!inside || c.Direct == 0) continue;
      ASSERT_LT(u, uploads.size());
      EXPECT_EQ(uploads[u].Level, 0);
      EXPECT_EQ(uploads[u].Rows, source->ScanLines8(t->Position.Y) + t->Position.X * 4) << i;
      EXPECT_EQ(uploads[u].Pitch, 1600 * 4);
      ++u;
    }
    EXPECT_EQ(u, uploads.size());
  }
}

// Rows that do not lie evenly (a picture made of rows from anywhere) are
// filled through a lock, as is a tile asked to stop.
TEST_F(TTiledDrawTest, UnevenRowsAndAStopTakeTheLock) {
  auto block = raster::CreateWrappedBitmap(1600, 1100, raster::pfA8R8G8B8.Get());
  ASSERT_TRUE(block);
  raster::TScanLines rows = block->ScanLines();
  std::swap(rows[700], rows[701]);
  auto uneven = core::New<raster::TSysBitmap>(raster::TSize{1600, 1100}, raster::pfA8R8G8B8.Get(), rows, 0);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(uneven.Get(), false, {0, 0, 1600, 1100}, 1, 1, false, false);
  testing_support::Fake().Uploads.clear();
  m->Prepare();
  EXPECT_TRUE(testing_support::Fake().Uploads.empty());

  auto even = core::New<TMultiTexture6>(Manager.Get());
  even->SetSource(block.Get(), false, {0, 0, 1600, 1100}, 1, 1, false, false);
  core::SetLoadCallbackMode(3);
  even->Prepare();
  core::SetLoadCallbackMode(0);
  EXPECT_TRUE(testing_support::Fake().Uploads.empty());
}

}  // namespace
}  // namespace render3d

namespace render3d {
namespace {

// A premultiplied picture blends with its colour as it is: the tiles' vertex
// colour carries the opacity in its colour too (white at alpha 200 is 200, 200, 200).
TEST_F(TTiledDrawTest, PremultipliedTilesCarryTheirOpacityInTheColour) {
  auto source = Numbered(100, 100);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(source.Get(), false, {0, 0, 100, 100}, 1, 1, true, false);
  core::T3DBasis basis;
  basis.U = {1, 0, 0};
  basis.V = {0, 1, 0};
  const uint32_t want[][2] = {{255, 0xFFFFFFFFu}, {200, 0xC8C8C8C8u}, {1, 0x01010101u}};
  for (const auto& w : want) {
    const size_t before = testing_support::Fake().DrawVertices.size();
    m->Alpha = int32_t(w[0]);
    DrawTiledTexture(m.Get(), basis, {0, 0}, {0, 0, -1000}, {0, 0, 100, 100});
    ASSERT_GT(testing_support::Fake().DrawVertices.size(), before);
    for (const auto& x : testing_support::Fake().DrawVertices[before]) EXPECT_EQ(x.Diffuse, w[1]) << w[0];
  }
  m->TintOn = true;
  m->TintRed = 255, m->TintGreen = 100, m->TintBlue = 0;
  m->Alpha = 128;
  const size_t before = testing_support::Fake().DrawVertices.size();
  DrawTiledTexture(m.Get(), basis, {0, 0}, {0, 0, -1000}, {0, 0, 100, 100});
  ASSERT_GT(testing_support::Fake().DrawVertices.size(), before);
  EXPECT_EQ(testing_support::Fake().DrawVertices[before][0].Diffuse, 0x80803200u);
}

}  // namespace
}  // namespace render3d

namespace render3d {
namespace {

core::T3DBasis PlainBasis(float X, float Y) {
  core::T3DBasis basis;
  basis.Origin = {X, Y, 0};
  basis.U = {1, 0, 0};
  basis.V = {0, 1, 0};
  return basis;
}

// A picture of one tile (100 x 100) placed round the 1024 x 768 frame: drawn
// while it reaches a pixel centre of the frame (they lie at x + 0.5: the
// frame's pixel i spans i .. i + 1), not handed to the renderer once it lies
// wholly beyond them; antialiased, its outer ring reaches a pixel further.
TEST_F(TTiledDrawTest, PicturesOutsideTheFrameAreNotDrawn) {
  auto source = Numbered(100, 100);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(source.Get(), false, {0, 0, 100, 100}, 1, 1, false, false);
  const struct {
    float X, Y;
    int Draws, AntialiasedDraws;
  } cases[] = {
      {10, 10, 1, 1},      {-99, 10, 1, 1},    {-99.5f, 10, 1, 1},  {-100, 10, 0, 1},   {-101, 10, 0, 0},
      {-102, 10, 0, 0},    {1023, 10, 1, 1},   {1023.5f, 10, 1, 1}, {1024, 10, 0, 1},   {1026, 10, 0, 0},
      {10, -99, 1, 1},     {10, -100, 0, 1},   {10, -102, 0, 0},    {10, 767, 1, 1},    {10, 768, 0, 1},
      {10, 770, 0, 0},     {-100, -100, 0, 1}, {-99, -99, 1, 1},    {1024, 768, 0, 1},  {-5000, 300, 0, 0},
      {300, 1e6f, 0, 0},
  };
  for (const auto& c : cases) {
    for (const bool antialiased : {false, true}) {
      m->AntialiasedEdges = antialiased;
      const int before = testing_support::Fake().DrawCalls;
      DrawTiledTexture(m.Get(), PlainBasis(c.X, c.Y), {0, 0}, {512, 384, -768}, {0, 0, 100, 100});
      EXPECT_EQ(testing_support::Fake().DrawCalls - before, antialiased ? c.AntialiasedDraws : c.Draws)
          << c.X << ", " << c.Y << (antialiased ? " antialiased" : "");
    }
  }
}

// A picture laid 3 x 3 times round the frame, the middle copy filling it (as a
// background picture of the slide's size is): the copies off the frame cost
// no draw call, so the whole grid costs what one copy does.
TEST_F(TTiledDrawTest, AGridOfCopiesCostsTheCopyInTheFrame) {
  auto source = Numbered(1024, 768);
  auto m = core::New<TMultiTexture6>(Manager.Get());
  m->SetSource(source.Get(), false, {0, 0, 1024, 768}, 1, 1, false, false);
  int one = 0, grid = 0;
  {
    const int before = testing_support::Fake().DrawCalls;
    DrawTiledTexture(m.Get(), PlainBasis(0, 0), {0, 0}, {512, 384, -768}, {0, 0, 1024, 768});
    one = testing_support::Fake().DrawCalls - before;
  }
  const int before = testing_support::Fake().DrawCalls;
  for (int k = -1; k <= 1; ++k)
    for (int j = -1; j <= 1; ++j)
      DrawTiledTexture(m.Get(), PlainBasis(float(j * 1024), float(k * 768)), {0, 0}, {512, 384, -768},
                       {0, 0, 1024, 768});
  grid = testing_support::Fake().DrawCalls - before;
  EXPECT_EQ(one, m->Tiles()->Count());
  EXPECT_GT(one, 1);
  EXPECT_EQ(grid, one);
}

// The test itself, on quads: beyond one edge by more than the margin is
// outside; beyond two different edges (a quad crossing a corner's diagonal)
// is not; a corner behind the camera's plane never is.
TEST_F(TTiledDrawTest, QuadOutsideViewTable) {
  const struct {
    core::T3DPoint Q[4];
    bool Outside;
  } cases[] = {
      {{{-50, 0, 0}, {-3, 0, 0}, {-3, 10, 0}, {-50, 10, 0}}, true},
      {{{-50, 0, 0}, {0.75f, 0, 0}, {0.75f, 10, 0}, {-50, 10, 0}}, false},
      {{{-50, 0, 0}, {0.2f, 0, 0}, {0.2f, 10, 0}, {-50, 10, 0}}, true},
      {{{-50, -50, 0}, {-3, -50, 0}, {-3, 2000, 0}, {-50, 2000, 0}}, true},
      // One corner left of the frame, the next above it: the quad crosses the frame's corner.
      {{{-20, 5, 0}, {5, -20, 0}, {-10, -30, 0}, {-30, -10, 0}}, false},
      {{{10, 10, 0}, {20, 10, 0}, {20, 20, 0}, {10, 20, 0}}, false},
      {{{2000, 10, 0}, {3000, 10, 0}, {3000, 20, 0}, {2000, 20, 0}}, true},
      {{{2000, 10, -5000}, {3000, 10, 0}, {3000, 20, 0}, {2000, 20, 0}}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(IsQuadOutsideView(Screen.Get(), cases[i].Q, false), cases[i].Outside) << i;
}

// Covering the view (1024 x 768): every pixel centre, widened by a pixel, strictly
// inside a convex quad, turning either way; a quad that only reaches the frame's
// edges, leaves a corner out, folds over itself, is flat or reaches behind the
// camera does not.
TEST_F(TTiledDrawTest, QuadCoveringViewTable) {
  const struct {
    const char* Name;
    core::T3DPoint Q[4];
    bool Covers;
  } cases[] = {
      {"widened by 2", {{-2, -2, 0}, {1026, -2, 0}, {1026, 770, 0}, {-2, 770, 0}}, true},
      {"the other way round", {{-2, -2, 0}, {-2, 770, 0}, {1026, 770, 0}, {1026, -2, 0}}, true},
      {"far larger", {{-1e5f, -1e5f, 0}, {1e5f, -1e5f, 0}, {1e5f, 1e5f, 0}, {-1e5f, 1e5f, 0}}, true},
      {"turned", {{-800, 300, 0}, {700, -900, 0}, {1900, 500, 0}, {300, 1700, 0}}, true},
      {"turned, a corner out", {{-400, 300, 0}, {700, -500, 0}, {1500, 600, 0}, {300, 1400, 0}}, false},
      {"the frame's edges", {{0, 0, 0}, {1024, 0, 0}, {1024, 768, 0}, {0, 768, 0}}, false},
      {"short of the right", {{-2, -2, 0}, {1020, -2, 0}, {1020, 770, 0}, {-2, 770, 0}}, false},
      {"a corner cut", {{-2, -2, 0}, {1026, -2, 0}, {1026, 700, 0}, {900, 770, 0}}, false},
      {"folded", {{-2, -2, 0}, {1026, 770, 0}, {1026, -2, 0}, {-2, 770, 0}}, false},
      {"flat", {{-2, -2, 0}, {1026, 770, 0}, {2054, 1542, 0}, {-1030, -774, 0}}, false},
      {"behind the camera", {{-2, -2, -5000}, {1026, -2, 0}, {1026, 770, 0}, {-2, 770, 0}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsQuadCoveringView(Screen.Get(), c.Q), c.Covers) << c.Name;
  EXPECT_FALSE(IsQuadCoveringView(nullptr, cases[0].Q));
}

// Without a view state there is nothing to test against: everything draws.
TEST_F(TTiledTest, NothingIsCulledWithoutAView) {
  const core::T3DPoint far[4] = {{-5000, 0, 0}, {-4000, 0, 0}, {-4000, 10, 0}, {-5000, 10, 0}};
  EXPECT_FALSE(IsQuadOutsideView(Screen.Get(), far, false));
  EXPECT_FALSE(IsQuadOutsideView(nullptr, far, false));
}

}  // namespace
}  // namespace render3d
