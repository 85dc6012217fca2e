// Thumbnail items: the theme's geometry at scale 1, the shared shadows of the
// process-wide cache (one picture per fitted size below 1024, a larger one
// rendered for each fetch), what an item paints (a picture as wide as the
// thumbnail unscaled, others through a scale transform, the 3:2 placeholder
// without one) and the cache's release at process end.
#include "gui/lists/slide_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/controls/scroll_bar.h"
#include "gui/lists/list_view.h"
#include "gui/lists/shadow_cache.h"
#include "tests/support/allocation_count.h"
#include "tests/support/process_end_releases.h"

namespace lists {
namespace slide_item_test {

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n";

// Stands in for the form above the items: controls placed on frames below it can get their styles
// through GetControlStyles().
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  // The reference is dropped only after the base class has finished, so GetControlStyles() still
  // answers with a live object while the control is taken down.
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// Counts the shadows rendered: a cache of the selection frames' kind that
// never finds one, so every miss of the shadow cache renders.
class TCountingCache : public TImageCache {
 public:
  core::TRef<raster::TImage> Find(const core::UString&) override { return nullptr; }
  // The picture is counted but not kept. A reference held here would raise the RefCount() values
  // that the sharing tests compare.
  void Add(const core::UString&, raster::TImage*) override { ++Rendered; }
  int32_t Rendered = 0;
};

// What the item asks the canvas for.
struct TDrawCall {
  // Not counted: it serves for comparing addresses with the item's own pictures, so compare it
  // while the item still holds them.
  raster::TImage* Image;
  bool Transformed;
  core::TPoint At;
  // 1 for a plain DrawBitmap, otherwise the X component of the transform's X axis, which equals
  // the horizontal scale as long as nothing is rotated.
  float Scale;
};
// Fills are recorded and passed on to the base canvas. Bitmaps are only recorded, so no test here
// can look at their pixels.
class TRecordingCanvas : public gui::fixture::TDrawerCanvas {
 public:
  using TDrawerCanvas::TDrawerCanvas;
  void FillRect(const core::TRect& R, uint32_t Color) override {
    FillsMade.push_back({R, Color});
    TDrawerCanvas::FillRect(R, Color);
  }
  void DrawBitmap(raster::TImage* Image, const core::TRect&, int32_t X, int32_t Y) override {
    Calls.push_back({Image, false, {X, Y}, 1});
  }
  // The offset is cut to whole pixels by the casts, so a fraction in the transform's offset would
  // not show up in At.
  void DrawBitmapEx(raster::TImage* Image, const core::TRect&, render3d::TDrawTransform& T) override {
    Calls.push_back({Image, true, {int32_t(T.Offset.X), int32_t(T.Offset.Y)}, T.AxisX.X});
  }
  std::vector<std::pair<core::TRect, uint32_t>> FillsMade;
  std::vector<TDrawCall> Calls;
};

// Makes a picture whose pixels are never set, since the tests look at sizes, identity and shared
// storage. In calls such as SetSource(Picture(4, 3).Get()) the returned reference ends with the
// statement, so the item has to hold its own.
core::TRef<raster::TImage> Picture(int32_t W, int32_t H) {
  core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(W, H, raster::pfR8G8B8);
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"picture");
}

class SlideItem : public ::testing::Test {
 protected:
  void SetUp() override {
    SetShadowImageCache(&Counting);
    // The cache belongs to the process, not to the fixture. Shadows left by an earlier test would
    // turn expected misses into hits and upset the counts.
    ShadowCache()->Clear();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(800, 600);
  }
  // Goes from users to used: the root with its items first, then the handler scope, then the
  // cached shadows, and the styles last.
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    ShadowCache()->Clear();
    // Counting is a member and dies with the fixture, so the process-wide pointer to it must be
    // taken back here, or the next miss would call into a dead object.
    SetShadowImageCache(nullptr);
    Styles.Reset();
    Store.Reset();
  }
  // An item of 120 x 100 without a list view (always in view): the
  // thumbnail rectangle (6, 8)-(114, 84) at scale 1 with a caption of
  // the recording device's height 0.
  TFrameSlideItem* NewItem(int32_t W = 120, int32_t H = 100) {
    auto* item = core::Create<TFrameSlideItem>(nullptr, Root->CreateChildFrame());
    item->SetSize(W, H);
    return item;
  }
  // Calls Paint directly instead of through a frame, so the area and the clip rectangle are set by
  // hand. The clip covers the whole item and hides nothing from the recording.
  void PaintItem(TFrameSlideItem* Item, TRecordingCanvas& Canvas) {
    Canvas.BeginArea({0, 0, Item->Width, Item->Height});
    Canvas.ClipRect = {0, 0, Item->Width, Item->Height};
    Item->Paint(&Canvas);
    Canvas.EndArea();
  }

  TCountingCache Counting;
  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::TControlStyles> Styles;
  // Held by a plain pointer so that TearDown can end it at a chosen point, after the root and
  // before the styles, and not when the members are destroyed.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
};

TEST_F(SlideItem, TheDefaultThemeGivesMarginsOf6886AtScale1) {
  TFrameSlideItem* item = NewItem();
  ASSERT_TRUE(item->Theme);
  EXPECT_EQ(item->Theme->Margins, (core::TRect{6, 8, 6, 8}));
  EXPECT_EQ(item->Theme->Values[3], 4.0 / 3.0);
  EXPECT_EQ(item->GetThumbRect(), (core::TRect{6, 8, 114, 84}));  // 100 - 8 - (0 + 8)
  // The caption starts 8 below the thumbnail, 84 + 8 = 92, and is empty because the recording
  // device's text height is 0.
  EXPECT_EQ(item->GetCaptionRect(), (core::TRect{6, 92, 114, 92}));
  // Written straight into the theme with no update call after it: GetThumbRect() works from the
  // current theme values, and the bottom moves to 100 - 8 = 92.
  item->Theme->ShowCaption = 0;
  EXPECT_EQ(item->GetThumbRect(), (core::TRect{6, 8, 114, 92}));
  EXPECT_EQ(item->GetTextSize(), (core::TPoint{0, 0}));
}

TEST_F(SlideItem, TwoItemsOfOneFittedSizeShareOneCachedShadow) {
  TFrameSlideItem* a = NewItem();
  TFrameSlideItem* b = NewItem();
  // Both hold the placeholder's 108 x 72 shadow so far.
  EXPECT_EQ(a->Shadow.Picture.Get(), b->Shadow.Picture.Get());
  const int32_t stored = ShadowCache()->StoredCount();
  // Sets aside the rendering already done for the placeholder, so that the check below counts only
  // the new size.
  Counting.Rendered = 0;
  // 400 x 300 and 200 x 150 both fit 108 x 76 as 101 x 76.
  a->SetSource(Picture(400, 300).Get());
  // The height governs in both cases: 400 * 76 / 300 and 200 * 76 / 150 are both 101.33, cut to
  // 101. The cache goes by the fitted size, so different pictures meet in one entry.
  b->SetSource(Picture(200, 150).Get());
  ASSERT_TRUE(a->Shadow.Picture);
  EXPECT_EQ(a->ShadowSize, (core::TPoint{101, 76}));
  EXPECT_EQ(a->Shadow.Picture.Get(), b->Shadow.Picture.Get());
  EXPECT_EQ(a->Shadow.Picture->RefCount(), 3);  // the cache's and one each
  // Exactly one more: the placeholder's 108 x 72 shadow stays stored although neither item uses it
  // any longer.
  EXPECT_EQ(ShadowCache()->StoredCount(), stored + 1);
  EXPECT_EQ(Counting.Rendered, 1);
  // The shadow's offset: 8 pixels above and left of the picture.
  EXPECT_EQ(a->Shadow.Offset, (core::TPoint{-8, -8}));
  // The shadow picture is 20 larger each way, 101 + 20 and 76 + 20. With 8 of that above and to
  // the left, 12 remain to the right and below.
  EXPECT_EQ(a->Shadow.Picture->Params().Size, (raster::TSize{121, 96}));
}

TEST_F(SlideItem, ShadowsOf1024OrMoreAreRenderedForEachFetchAndNeverStored) {
  struct TCase {
    int32_t W, H;
    bool Stored;
  };
  // The middle cases pin the bound: 1023 on both sides is still stored, while 1024 on one side is
  // enough to prevent it, however short the other side is.
  const TCase cases[] = {{1500, 900, false}, {1023, 1023, true}, {1024, 10, false}, {10, 1024, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.W << " x " << c.H);
    // Taken anew for each case, because a stored shadow stays in the cache and both counts run on
    // through the loop.
    const int32_t stored = ShadowCache()->StoredCount(), rendered = Counting.Rendered;
    TItemShadow first, second;
    ShadowCache()->Fetch(first, c.W, c.H);
    ShadowCache()->Fetch(second, c.W, c.H);
    ASSERT_TRUE(first.Picture);
    EXPECT_EQ(ShadowCache()->StoredCount(), stored + (c.Stored ? 1 : 0));
    EXPECT_EQ(Counting.Rendered, rendered + (c.Stored ? 1 : 2));
    EXPECT_EQ(first.Picture.Get() == second.Picture.Get(), c.Stored);
    // Three holders when stored: the cache, first and second. Otherwise each fetch has a picture
    // of its own, held by its TItemShadow alone.
    EXPECT_EQ(first.Picture->RefCount(), c.Stored ? 3 : 1);
  }
  // No shadow for an empty size, nor for one no screen shows (bounded
  // memory for a hostile item size).
  for (const core::TPoint size : {core::TPoint{0, 50}, core::TPoint{50, -3}, core::TPoint{8193, 10},
                                  core::TPoint{10, 2000000000}}) {
    TItemShadow none;
    ShadowCache()->Fetch(none, size.X, size.Y);
    EXPECT_FALSE(none.Picture) << size.X << " x " << size.Y;
  }
}

TEST_F(SlideItem, APictureAsWideAsTheThumbnailIsDrawnUnscaledOnItsBottom) {
  TFrameSlideItem* item = NewItem();
  core::TRef<raster::TImage> picture = Picture(108, 50);
  item->SetSource(picture.Get());
  TRecordingCanvas canvas(120, 100);
  PaintItem(item, canvas);
  // The order matters: the shadow has to come first so that the picture covers it.
  ASSERT_EQ(canvas.Calls.size(), 2u);
  EXPECT_EQ(canvas.Calls[0].Image, item->Shadow.Picture.Get());
  EXPECT_EQ(canvas.Calls[0].At, (core::TPoint{6 - 8, 34 - 8}));
  // What is painted is Drawn, the picture the item prepares for itself, not the Source it was
  // given.
  EXPECT_EQ(canvas.Calls[1].Image, item->Drawn.Get());
  EXPECT_FALSE(canvas.Calls[1].Transformed);
  EXPECT_EQ(canvas.Calls[1].At, (core::TPoint{6, 34}));  // 84 - 50
  // Without a caption the picture stands in the middle.
  item->Theme->ShowCaption = 0;
  canvas.Calls.clear();
  PaintItem(item, canvas);
  ASSERT_EQ(canvas.Calls.size(), 2u);
  // The thumbnail now reaches from 8 to 92, so the 50 high picture has 84 - 50 = 34 to spare and
  // starts at 8 + 17 = 25. The shadow is still drawn, hence two calls again.
  EXPECT_EQ(canvas.Calls[1].At, (core::TPoint{6, 8 + (84 - 50) / 2}));
}

TEST_F(SlideItem, AnotherPictureIsScaledToItsFittedPlace) {
  TFrameSlideItem* item = NewItem();
  item->SetSource(Picture(400, 300).Get());  // fits as 101 x 76 at (9, 8)
  TRecordingCanvas canvas(120, 100);
  PaintItem(item, canvas);
  ASSERT_EQ(canvas.Calls.size(), 2u);
  EXPECT_TRUE(canvas.Calls[1].Transformed);
  EXPECT_EQ(canvas.Calls[1].At, (core::TPoint{9, 8}));
  // The scale comes from the governing side, 76 / 300 = 0.2533, and not from the rounded width,
  // 101 / 400 = 0.2525.
  EXPECT_FLOAT_EQ(canvas.Calls[1].Scale, 76.0f / 300.0f);
  // The spare width 108 - 101 = 7 is halved and cut to 3, so the picture runs from 6 + 3 = 9 to 9
  // + 101 = 110.
  EXPECT_EQ(item->GetImageRect(), (core::TRect{9, 8, 110, 84}));
}

TEST_F(SlideItem, WithoutAPictureADark3By2PlaceholderStandsOnTheBottom) {
  TFrameSlideItem* item = NewItem();
  item->UpdateContent();
  TRecordingCanvas canvas(120, 100);
  PaintItem(item, canvas);
  // 3 x 2 in 108 x 76: 108 x 72, on the bottom at 84.
  ASSERT_EQ(canvas.FillsMade.size(), 1u);
  EXPECT_EQ(canvas.FillsMade[0].first, (core::TRect{6, 12, 114, 84}));
  EXPECT_EQ(canvas.FillsMade[0].second, Styles->DkShadow3D);
  // The placeholder itself is a fill, so the one bitmap call left is its shadow.
  ASSERT_EQ(canvas.Calls.size(), 1u);  // the shadow: captions are shown
  EXPECT_EQ(canvas.Calls[0].At, (core::TPoint{6 - 8, 12 - 8}));
}

TEST_F(SlideItem, SetSourceIfFitsTakesOnlyPicturesAsLargeAsTheThumbnail) {
  TFrameSlideItem* item = NewItem();
  core::TRef<raster::TImage> small = Picture(50, 50);
  // The decision rests on the size passed in, not on the picture's own 50 x 50: a width of 107 is
  // one short of the thumbnail's 108 and is refused, and Source stays empty.
  EXPECT_FALSE(item->SetSourceIfFits(small.Get(), {107, 76}, false));
  EXPECT_FALSE(item->Source);
  EXPECT_TRUE(item->SetSourceIfFits(small.Get(), {108, 76}, false));
  // With true as the last argument the picture is taken whatever size is given.
  EXPECT_TRUE(item->SetSourceIfFits(small.Get(), {1, 1}, true));
  EXPECT_EQ(item->Source.Get(), small.Get());
}

TEST_F(SlideItem, SizeCallbacksHearTheThumbnailSizeSecondOneFirst) {
  std::vector<std::string> heard;
  TFrameSlideItem* item = NewItem();
  item->SetOwnerValue(7);
  // Captures nothing, so that it can serve as a plain callback. The list to write to arrives
  // through Data, and Owner carries the value set with SetOwnerValue().
  auto note = [](void* Data, TFrameSlideItem*, intptr_t Owner, core::TPoint Size) {
    static_cast<std::vector<std::string>*>(Data)->push_back(std::to_string(Owner) + ":" + std::to_string(Size.X) +
                                                             "x" + std::to_string(Size.Y));
  };
  item->OnSize1 = {note, &heard};
  item->OnSize2 = {[](void* Data, TFrameSlideItem*, intptr_t, core::TPoint) {
                     static_cast<std::vector<std::string>*>(Data)->push_back("second");
                   },
                   &heard};
  // The callbacks were set after NewItem() had sized the item, so only this change is heard. The
  // thumbnail is 60 - 12 = 48 wide and 50 - 8 - 8 - 8 = 26 high.
  item->SetSize(60, 50);
  EXPECT_EQ(heard, (std::vector<std::string>{"second", "7:48x26"}));
}

TEST_F(SlideItem, CloneCopiesCaptionSourceSizeAndThemeValues) {
  TFrameSlideItem* item = NewItem();
  item->Name = "slide";
  item->SetCaption(u"one");
  // Moved off its default, so that a clone which merely loaded the default theme again would be
  // caught.
  item->Theme->Values[1] = 2.5;
  core::TRef<raster::TImage> picture = Picture(40, 30);
  item->SetSource(picture.Get());
  TFrameSlideItem* copy = item->Clone(Root->CreateChildFrame());
  EXPECT_EQ(copy->Name, "slide");
  EXPECT_EQ(copy->Caption, u"one");
  EXPECT_EQ(copy->Theme->Values[1], 2.5);
  ASSERT_TRUE(copy->Source);
  EXPECT_NE(copy->Source.Get(), picture.Get());
  // The clone has an image object of its own but shares the pixel store with the original, so no
  // pixels are duplicated.
  EXPECT_EQ(copy->Source->Store(), picture->Store());
  EXPECT_EQ(copy->Width, 120);
}

TEST_F(SlideItem, AnItemOutOfViewReleasesItsDrawnPictureAndMakesItAgainWhenBack) {
  controls::StartScrollBarUnit();
  auto* view = core::Create<TFrameListView>(Root->CreateChildFrame());
  view->SetSize(300, 250);
  view->SetItemSize(120, 100);
  core::TRef<raster::TImage> picture = Picture(160, 120);
  std::vector<TFrameSlideItem*> items;
  view->BeginUpdate();
  for (int32_t i = 0; i < 30; ++i) {
    // Given the list view, unlike the items from NewItem(), so whether it is in view depends on
    // the scroll position.
    auto* item = core::Create<TFrameSlideItem>(view, view->AddItem(i));
    item->SetSize(120, 100);
    item->SetSource(picture.Get());
    items.push_back(item);
  }
  view->EndUpdate();
  ASSERT_GT(view->Container->Height, 1000);  // two columns of 15 rows
  EXPECT_TRUE(items[0]->InView());
  EXPECT_TRUE(items[0]->Drawn);
  EXPECT_FALSE(items[29]->InView());
  EXPECT_FALSE(items[29]->Drawn);
  view->ScrollToItem(29, 0);
  EXPECT_FALSE(items[0]->InView());
  EXPECT_FALSE(items[0]->Drawn);
  EXPECT_TRUE(items[29]->Drawn);
  // Out of view it paints white and prepares nothing.
  TRecordingCanvas canvas(120, 100);
  PaintItem(items[0], canvas);
  ASSERT_EQ(canvas.FillsMade.size(), 1u);
  EXPECT_EQ(canvas.FillsMade[0], std::make_pair(core::TRect{0, 0, 120, 100}, 0xFFFFFFFFu));
  EXPECT_TRUE(canvas.Calls.empty());
  view->ScrollToItem(0, 0);
  EXPECT_TRUE(items[0]->Drawn);
  // The picture made again still shares the source's pixel store, so scrolling back costs no copy
  // of the pixels.
  EXPECT_EQ(items[0]->Drawn->Store(), picture->Store());
  EXPECT_FALSE(items[29]->Drawn);
#if XYL_COUNTS_ALLOCATIONS
  // A look again with nothing entering or leaving (each scroll step's work
  // for every item) allocates nothing.
  ASSERT_TRUE(test_support::InstallAllocationHooks());
  // Counting covers just the loop. It is switched off before the check so that the test
  // framework's own allocations stay out of the number.
  test_support::ArmAllocationCount();
  for (TFrameSlideItem* item : items) item->UpdateContent();
  test_support::DisarmAllocationCount();
  EXPECT_EQ(test_support::AllocationCount(), 0);
#endif
  // The padding widens what counts as in view.
  view->SetPadding({0, 0, 0, 2000});
  // Item 29 is in the last row, which starts at 14 * 100 = 1400. The view is 250 high and back at
  // the top, so only the 2000 of padding brings the item within reach.
  items[29]->UpdateContent();
  EXPECT_TRUE(items[29]->InView());
}

TEST_F(SlideItem, AHugeItemFitsItsPictureWithoutAShadow) {
  TFrameSlideItem* item = NewItem(200000, 150000);
  item->SetSource(Picture(4, 3).Get());
  // At this size the cache hands out no shadow, and the item must cope with an empty one while
  // still preparing its picture.
  EXPECT_FALSE(item->Shadow.Picture);
  EXPECT_TRUE(item->Drawn);
  // 4:3 in 199988 x 149976: the height governs.
  const core::TRect r = item->GetImageRect();
  // The full width would need a height of 199988 * 3 / 4 = 149991, more than there is, so the
  // width follows from the height: 149976 * 4 / 3 = 199968.
  EXPECT_EQ(r.Right - r.Left, 199968);
  EXPECT_EQ(r.Bottom - r.Top, 149976);
}

TEST(ShadowCacheEnd, TheProcessWideCacheAndItsPicturesGoAtProcessEnd) {
  test_support::ExpectReleasedAtProcessEnd({{"the cache",
                                             [] {
                                               TItemShadow shadow;
                                               // A size below 1024, so the picture is stored and
                                               // the cache is not empty when the process ends. The
                                               // local shadow gives up its reference on return,
                                               // which leaves the cache as the holder.
                                               ShadowCache()->Fetch(shadow, 40, 30);
                                             },
                                             {"TShadowCache"}}});
}

}  // namespace slide_item_test
}  // namespace lists
