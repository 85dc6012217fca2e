// Selection frames: the shared selection picture (one picture for frames of
// one size, colour and kind; a resize renders anew while the other frame
// keeps its reference; kind 0 releases), the skins' masks, the factory, and
// what a frame paints on a recording canvas.
#include "gui/lists/selection_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"

namespace lists {
namespace selection_frames_test {

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n";

class SelectionFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseSelectionSkins();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Styles = core::New<gui::TControlStyles>(Store.Get(), nullptr);
  }
  void TearDown() override {
    ReleaseSelectionSkins();
    Styles.Reset();
    Store.Reset();
  }
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::TControlStyles> Styles;
};

TEST_F(SelectionFrames, FramesOfOneSizeColourAndKindShareOnePicture) {
  core::TRef<raster::TImage> a, b;
  const int32_t before = SelectionImagesRendered();
  EXPECT_TRUE(GetSelectionImage(a, 40, 20, true, true, true, Styles.Get()));
  EXPECT_TRUE(GetSelectionImage(b, 40, 20, true, true, true, Styles.Get()));
  ASSERT_TRUE(a);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(SelectionImagesRendered(), before + 1);
  EXPECT_FALSE(GetSelectionImage(a, 40, 20, true, true, true, Styles.Get()));  // same key: unchanged
  // Resizing one renders anew; the other keeps its reference to the old.
  raster::TImage* old = b.Get();
  EXPECT_TRUE(GetSelectionImage(a, 41, 20, true, true, true, Styles.Get()));
  EXPECT_NE(a.Get(), old);
  EXPECT_EQ(b.Get(), old);
  EXPECT_EQ(SelectionImagesRendered(), before + 2);
  EXPECT_EQ(a->Params().Size.Width, 41);
  EXPECT_EQ(b->Params().Size.Width, 40);
  // Kind 0 (neither current nor filled) and a side below 1 release it.
  EXPECT_TRUE(GetSelectionImage(a, 41, 20, true, false, false, Styles.Get()));
  EXPECT_FALSE(a);
  EXPECT_FALSE(GetSelectionImage(a, 41, 20, true, false, false, Styles.Get()));
  EXPECT_TRUE(GetSelectionImage(b, 0, 20, true, true, true, Styles.Get()));
  EXPECT_FALSE(b);
}

TEST_F(SelectionFrames, PictureKeyAndTintFollowTheColourAndKind) {
  core::TRef<raster::TImage> p;
  ASSERT_TRUE(GetSelectionImage(p, 30, 12, false, true, false, Styles.Get()));
  const std::string key = std::to_string(Styles->Shadow3D) + ",30,12,1";
  EXPECT_EQ(p->Params().Name, core::UString(key.begin(), key.end()));
  // Kind 1 is the outline: transparent inside, opaque on the edge, the tint's colour.
  raster::TDirectBitmap* bits = p->GetDirectBitmap();
  ASSERT_TRUE(bits);
  const uint32_t edge = bits->Lines32(6)[0], inside = bits->Lines32(6)[15];
  EXPECT_EQ(inside >> 24, 0u);
  EXPECT_EQ(edge >> 24, 246u);
  EXPECT_EQ(edge & 0xFFFFFFu, Styles->Shadow3D & 0xFFFFFFu);
  // Kind 2 is the filled skin at 200/256 of kind 3's alpha.
  core::TRef<raster::TImage> two, three;
  ASSERT_TRUE(GetSelectionImage(two, 30, 12, false, false, true, Styles.Get()));
  raster::TDirectBitmap* b2 = two->GetDirectBitmap();
  const uint32_t a2 = b2->Lines32(6)[0] >> 24, i2 = b2->Lines32(6)[15] >> 24;
  ASSERT_TRUE(GetSelectionImage(three, 30, 12, false, true, true, Styles.Get()));
  raster::TDirectBitmap* b3 = three->GetDirectBitmap();
  EXPECT_EQ(a2, (b3->Lines32(6)[0] >> 24) * 200 / 256);
  EXPECT_GT(i2, 0u);
  EXPECT_GT(b3->Lines32(6)[15] >> 24, i2);
}

TEST_F(SelectionFrames, FactoriesMakeTheirKindsAndFramesAreNeverHit) {
  core::TRef<gui::fixture::TRecordingDevice> device = core::New<gui::fixture::TRecordingDevice>();
  gui::THandlerScope scope;
  auto* root = core::Create<gui::TFrameControl>(device->CreateRootFrame().Detach());
  root->SetSize(200, 100);
  TVirtualSelection* item = CreateSelectionFrame(root, {3, 4}, {20, 10});
  EXPECT_TRUE(dynamic_cast<TDrawSelection*>(item));
  EXPECT_FALSE(dynamic_cast<TMouseDrawSelection*>(item));
  EXPECT_EQ(item->GetPosition(), (core::TPoint{3, 4}));
  EXPECT_EQ(item->Width, 20);
  EXPECT_FALSE(item->QueryOwner());
  EXPECT_TRUE(item->Shown);
  EXPECT_FALSE(item->ContainsPoint(5, 5));
  TVirtualSelection* band = NewDrawSelection(root, {0, 0}, {5, 5});
  EXPECT_TRUE(band->QueryOwner());
  TVirtualSelection* xyl = NewXylSelection(root, {0, 0}, {5, 5});
  EXPECT_TRUE(dynamic_cast<TXylSelection*>(xyl));
  EXPECT_EQ(NewDrawSelection(nullptr, {}, {}), nullptr);
  // A frame subscribed to a control follows its size and position.
  auto* followed = core::Create<gui::TFrameControl>(root->CreateChildFrame());
  followed->GetEvents()->AddCodes({gui::ceResized, gui::ceMoved}, item);
  followed->SetSize(33, 17);
  followed->SetPosition(7, 9);
  EXPECT_EQ(item->Width, 33);
  EXPECT_EQ(item->Height, 17);
  EXPECT_EQ(item->GetPosition(), (core::TPoint{7, 9}));
  followed->GetEvents()->RemoveHandler(item);
  core::Free(root);
}

// Hostile sizes and lifetimes: frames of no, negative and the largest
// size paint without a picture (the largest is more than a bitmap may be);
// frames sharing one picture go in any order, before and after the skins
// do, and a storm of sizes leaves each frame one picture.
TEST_F(SelectionFrames, HostileSizesAndFramesFreedInAnyOrder) {
  core::TRef<gui::fixture::TRecordingDevice> device = core::New<gui::fixture::TRecordingDevice>();
  gui::THandlerScope scope;
  auto* root = core::Create<gui::TFrameControl>(device->CreateRootFrame().Detach());
  root->SetSize(400, 300);
  gui::fixture::TDrawerCanvas canvas(400, 300);
  const auto paint = [&](TVirtualSelection* F) {
    canvas.BeginArea({0, 0, 400, 300});
    F->Paint(&canvas);
    canvas.EndArea();
  };
  std::vector<TXylSelection*> frames;
  for (int32_t i = 0; i < 12; ++i) {
    auto* f = static_cast<TXylSelection*>(NewXylSelection(root, {0, 0}, {60, 20}));
    f->SetActive(true);
    paint(f);
    ASSERT_TRUE(f->FrameImage);
    frames.push_back(f);
  }
  for (TXylSelection* f : frames) EXPECT_EQ(f->FrameImage.Get(), frames[0]->FrameImage.Get());
  struct TSize {
    int32_t W, H;
    bool Picture;
  };
  for (const TSize& z : {TSize{0, 0, false}, TSize{-5, -7, false}, TSize{40000, 40000, false},
                         TSize{40000, 1, true}, TSize{1, 1, true}}) {
    SCOPED_TRACE(std::to_string(z.W) + " x " + std::to_string(z.H));
    frames[3]->SetSize(z.W, z.H);
    paint(frames[3]);
    EXPECT_EQ(bool(frames[3]->FrameImage), z.Picture);
    EXPECT_GE(frames[3]->Width, 0);
  }
  // The skins and the shared picture go while frames still hold it.
  ReleaseSelectionSkins();
  for (int32_t w = 1; w <= 400; ++w) {
    frames[5]->SetSize(w, 30);
    paint(frames[5]);
  }
  EXPECT_EQ(frames[5]->FrameImage->Params().Size.Width, 400);
  EXPECT_EQ(frames[5]->FrameImage->RefCount(), 2);  // the frame's and the shared slot's
  const int32_t order[] = {7, 0, 11, 5, 2, 9, 1, 3, 10, 4, 8, 6};
  for (int32_t i : order) {
    if (i == 4) ReleaseSelectionSkins();
    core::Free(frames[size_t(i)]);
  }
  core::Free(root);
}

TEST_F(SelectionFrames, ItemShadowsShareCachedPicturesAndAResizeStormDoesNotGrowTheCache) {
  TItemShadow a, b;
  EXPECT_TRUE(UpdateSlideItemShadow(a, {100, 50, 180, 110}));
  ASSERT_TRUE(a.Picture);
  EXPECT_EQ(a.Picture->Params().Size, (raster::TSize{80 + 20, 60 + 20}));
  EXPECT_EQ(a.Offset, (core::TPoint{92, 42}));
  EXPECT_EQ(a.Picture->Params().Name, u"100,80");
  EXPECT_FALSE(UpdateSlideItemShadow(a, {100, 50, 180, 110}));  // nothing changed
  EXPECT_TRUE(UpdateSlideItemShadow(b, {0, 0, 80, 60}));
  EXPECT_EQ(a.Picture.Get(), b.Picture.Get());  // one cached picture for one size
  EXPECT_EQ(LeastImageCacheCount(), 1);
  // The shadow is soft: opaque nowhere, darkest inside, clear at the corner.
  raster::TDirectBitmap* bits = a.Picture->GetDirectBitmap();
  ASSERT_TRUE(bits);
  EXPECT_EQ(bits->Lines32(0)[0] >> 24, 0u);
  EXPECT_GT(bits->Lines32(40)[50] >> 24, 0u);
  EXPECT_LT(bits->Lines32(40)[50] >> 24, 255u);
  // A moved item keeps its picture and answers the new offset.
  EXPECT_TRUE(UpdateSlideItemShadow(b, {10, 0, 90, 60}));
  EXPECT_EQ(b.Offset, (core::TPoint{2, -8}));
  // A storm of sizes: each size's entry goes with its picture.
  for (int32_t w = 1; w <= 300; ++w) UpdateItemShadow(b, {0, 0, w, 40}, {8, 8, 12, 12});
  EXPECT_EQ(LeastImageCacheCount(), 2);  // a's and b's current pictures only
  // Too small a side: no picture; both sides negative: released.
  EXPECT_TRUE(UpdateItemShadow(b, {0, 0, -20, 10}, {8, 8, 12, 12}));
  EXPECT_FALSE(b.Picture);
  EXPECT_TRUE(UpdateItemShadow(a, {0, 0, -30, -30}, {8, 8, 12, 12}));
  EXPECT_FALSE(a.Picture);
  EXPECT_EQ(LeastImageCacheCount(), 0);
}

}  // namespace selection_frames_test
}  // namespace lists
