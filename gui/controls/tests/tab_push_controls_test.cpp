// The push controls of a tab strip on a control tree without a window: the
// image push control's states, its image rectangle and a hidden control;
// the scroll arrow's auto-repeat on a fake millisecond clock, driven by
// update ticks as the form's update step would run them.
#include "gui/controls/tab_push_controls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/ticks.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/controls/tab_control.h"
#include "gui/controls/tab_theme.h"
#include "gui/core/control_styles.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/core/tests/frame_fixture.h"
#include "os/events.h"

namespace controls {
namespace {

// Time for the code under test. It moves only when a test moves it, so the repeat counts below are
// exact.
uint32_t g_now = 1000;
uint32_t FakeClock() { return g_now; }

// Counts the arrows' scroll requests.
class TFakeStrip : public TTabStripScroller {
 public:
  int32_t Position = tpTop;
  int32_t TowardStart = 0, TowardEnd = 0;
  int32_t GetTabPosition() override { return Position; }
  void ScrollTowardStart() override { ++TowardStart; }
  void ScrollTowardEnd() override { ++TowardEnd; }
};

// A push control whose image is ImageSize at ImageAt; counts the images made.
class TTestPush : public TPushControl {
 public:
  explicit TTestPush(gui::TDrawFrame* Frame) : TPushControl(Frame) {}
  // Larger than the 20 by 20 controls of the tests and shifted up and left, so the image overhangs
  // on all four sides.
  core::TPoint ImageSize{30, 30}, ImageAt{-2, -2};
  int32_t Made = 0;
  // ImageOffset is set together with the image, so a new ImageAt or ImageSize takes effect only
  // after DropImage and another creation. Made tells a reused image from a new one.
  core::TRef<raster::TImage> CreateImage() override {
    ++Made;
    ImageOffset = ImageAt;
    core::TRef<raster::TDirectBitmap> bitmap =
        raster::TDirectBitmap::TryCreate(ImageSize.X, ImageSize.Y, raster::pfA8R8G8B8.Get());
    return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"test");
  }
};

class TCountingCanvas : public gui::fixture::TDrawerCanvas {
 public:
  TCountingCanvas() : TDrawerCanvas(100, 100) {}
  int32_t Bitmaps = 0;
  void DrawBitmap(raster::TImage*, const core::TRect&, int32_t, int32_t) override { ++Bitmaps; }
};

class TabPushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    core::SetTickSource32(&FakeClock);
    Device = core::New<gui::fixture::TRecordingDevice>();
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(200, 100);
    Styles = core::New<gui::TControlStyles>(nullptr, nullptr);
    Theme = core::New<TSimpleTabControlTheme>();
    Theme->Init(Styles.Get(), nullptr);
    // Made with 0, the arrow scrolls toward the end; a test sets Direction to 1 for the other way.
    // It is handed plain pointers to the theme and the strip, so both must outlive it.
    Arrow = core::Create<TThemedTabArrow>(Root->CreateChildFrame(), Theme.Get(), &Strip, 0);
    Arrow->SetBoundsRect({180, 0, 200, 20});
  }
  void TearDown() override {
    {
      gui::THandlerScope scope;
      core::Free(Root);
    }
    // Released after the control tree, since the arrow in it was given this theme by plain
    // pointer. The tick source is then cleared so that later tests do not run on the frozen clock.
    Theme.Reset();
    core::SetTickSource32(nullptr);
  }

  // Kind 0 is a move, 1 a press and 2 a release. The event goes straight to the control without a
  // hit test, so a control can receive a move or release outside its bounds, as it must when a
  // held button is dragged off.
  void Mouse(gui::TFrameControl* Control, int32_t Kind, bool Inside) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Kind == 0 ? 0 : 1;
    m->Hit = Inside ? 1 : 0;
    m->Pos = Inside ? core::TPoint{5, 5} : core::TPoint{-50, 5};
    Control->MouseEvent(m.Get());
  }
  // Update ticks every 16 ms until the clock reaches Until.
  void TicksUntil(uint32_t Until) {
    // Only whole 16 ms steps run Update; the final jump to Until does not. For a hold of 100 ms
    // the last tick comes at 96 ms, and the clock then stands at 100.
    while (g_now + 16 <= Until) {
      g_now += 16;
      Arrow->Update();
    }
    g_now = Until;
  }

  core::TRef<gui::fixture::TRecordingDevice> Device;
  gui::TFrameControl* Root = nullptr;
  core::TRef<gui::TControlStyles> Styles;
  core::TRef<TSimpleTabControlTheme> Theme;
  TFakeStrip Strip;
  TThemedTabArrow* Arrow = nullptr;
};

TEST_F(TabPushTest, ArrowRepeatOnTheClock) {
  struct TCase {
    const char* Name;
    uint32_t HoldMs;
    bool MoveOff;
    int32_t WhileHeld, AtRelease;
  };
  // The counts fit a 120 ms interval measured from the tick that last scrolled: 128, then 256 (248
  // is due), then 384 (376 is due), and 504 is past the 500 ms hold. Measured from the press
  // instead, ticks at 128, 240, 368 and 480 would give four.
  const TCase cases[] = {
      {"click", 100, false, 0, 1},
      {"hold 300 ms", 300, false, 2, 1},
      {"hold 119 ms", 119, false, 0, 1},
      {"press, move off, release", 50, true, 0, 0},
      {"hold 500 ms on 16 ms ticks", 500, false, 3, 1},  // at 128, 256 and 384 ms
  };
  for (const TCase& c : cases) {
    // TowardEnd starts afresh for each case, but the clock runs on, so times are taken relative to
    // start. TowardStart is not reset, and the check after the loop covers all the cases.
    Strip.TowardEnd = 0;
    const uint32_t start = g_now;
    Mouse(Arrow, 0, true);
    Mouse(Arrow, 1, true);
    EXPECT_TRUE(Arrow->Held) << c.Name;
    EXPECT_EQ(Strip.TowardEnd, 0) << c.Name << ": a press does not scroll";
    if (c.MoveOff) {
      Mouse(Arrow, 0, false);
      Arrow->MouseLeave();
      EXPECT_FALSE(Arrow->Held) << c.Name;
    }
    TicksUntil(start + c.HoldMs);
    EXPECT_EQ(Strip.TowardEnd, c.WhileHeld) << c.Name;
    Mouse(Arrow, 2, !c.MoveOff);
    EXPECT_EQ(Strip.TowardEnd, c.WhileHeld + c.AtRelease) << c.Name;
    EXPECT_FALSE(Arrow->Pressed) << c.Name;
    // Long enough for three more repeats, so a repeat that survived the release would show.
    TicksUntil(g_now + 400);
    EXPECT_EQ(Strip.TowardEnd, c.WhileHeld + c.AtRelease) << c.Name << ": nothing after the release";
    Arrow->MouseLeave();
  }
  EXPECT_EQ(Strip.TowardStart, 0);
}

TEST_F(TabPushTest, AnArrowHiddenWhileHeldStopsRepeating) {
  // The row came to fit while the button was down: the arrow goes, and
  // with it the repeat and the update ticks it asked for.
  Mouse(Arrow, 0, true);
  Mouse(Arrow, 1, true);
  // Eight ticks, the last at 128 ms, give exactly one repeat. No release follows: hiding alone has
  // to end the hold.
  TicksUntil(g_now + 130);
  EXPECT_EQ(Strip.TowardEnd, 1);
  Arrow->SetShown(false);
  TicksUntil(g_now + 400);
  EXPECT_EQ(Strip.TowardEnd, 1);
  EXPECT_FALSE(Arrow->Held);
  EXPECT_FALSE(Arrow->Pressed);
}

TEST_F(TabPushTest, LeftArrowScrollsTowardTheStart) {
  Arrow->Direction = 1;
  Mouse(Arrow, 0, true);
  Mouse(Arrow, 1, true);
  Mouse(Arrow, 2, true);
  EXPECT_EQ(Strip.TowardStart, 1);
  EXPECT_EQ(Strip.TowardEnd, 0);
}

TEST_F(TabPushTest, ArrowImageFollowsTheState) {
  Arrow->EnsureImage(false);
  ASSERT_TRUE(Arrow->Image);
  EXPECT_EQ(Arrow->Image->Params().Size, (raster::TSize{20, 20}));
  // Not pressed: the box's outer top line is the face colour.
  raster::TDirectBitmap* plain = Arrow->Image->GetDirectBitmap();
  // The OR sets the alpha byte to 255, so the style colour compares equal to an opaque pixel
  // whatever alpha it carries.
  EXPECT_EQ(plain->Lines32(0)[5], Styles->DefaultBack | 0xFF000000u);
  Mouse(Arrow, 0, true);
  EXPECT_FALSE(Arrow->Image) << "a state change drops the image";
  Mouse(Arrow, 1, true);
  Arrow->EnsureImage(false);
  ASSERT_TRUE(Arrow->Image);
  EXPECT_EQ(Arrow->Image->GetDirectBitmap()->Lines32(0)[5], Styles->Shadow3D | 0xFF000000u) << "pressed look";
  EXPECT_EQ(Arrow->ImageOffset, (core::TPoint{0, 0}));
  Arrow->SetSize(0, 20);
  // Drops the picture made at 20 by 20, so that EnsureImage has to decide again at zero width.
  Arrow->DropImage(false);
  Arrow->EnsureImage(false);
  EXPECT_FALSE(Arrow->Image) << "no image at an empty size";
}

// The arrow painted by the frame tree into a memory drawer: its box and
// triangle land at the arrow's place, and a pressed arrow looks sunken.
TEST_F(TabPushTest, ArrowPaintsAtItsPlace) {
  // Four distinct greys, set before the first paint, let each line of the box be told from its
  // neighbours.
  Styles->DefaultBack = 0xFFC0C0C0;
  Styles->HiLight3D = 0xFFFFFFFF;
  Styles->Shadow3D = 0xFF808080;
  Styles->DkShadow3D = 0xFF404040;
  gui::fixture::TPaintingCanvas canvas(200, 100);
  auto pixel = [&](int32_t X, int32_t Y) {
    const raster::TFColor c = canvas.Drawer->DIB()->ScanLines24(Y)[X];
    return 0xFF000000u | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
  };
  // The memory drawer blends pictures with alpha through a premultiplied
  // copy that may round an opaque channel down by one level.
  auto near = [&](int32_t X, int32_t Y, uint32_t Want) {
    const uint32_t got = pixel(X, Y);
    for (int32_t shift : {0, 8, 16}) {
      const int32_t d = int32_t((got >> shift) & 255) - int32_t((Want >> shift) & 255);
      if (d < -1 || d > 1) return false;
    }
    return true;
  };
  auto paint = [&] {
    // The black ground is laid first, so a pixel still black beside the arrow shows that nothing
    // was painted there.
    canvas.Drawer->FillRect({0, 0, 200, 100}, 0xFF000000);
    Root->Invalidate();
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 200, 100);
  };
  paint();
  EXPECT_EQ(canvas.BitmapDraws, 1);
  EXPECT_PRED3(near, 179, 10, 0xFF000000u) << "left of the arrow";
  EXPECT_PRED3(near, 180, 10, 0xFFC0C0C0u) << "outer left line";
  EXPECT_PRED3(near, 181, 10, 0xFFFFFFFFu) << "inner left line";
  EXPECT_PRED3(near, 199, 10, 0xFF404040u) << "outer right line";
  // The arrow starts at x = 180, so the widest row covers its columns 8 to 12, and 193 is face
  // colour again.
  EXPECT_PRED3(near, 188, 10, 0xFF000000u) << "the triangle's widest row";
  EXPECT_PRED3(near, 192, 10, 0xFF000000u);
  EXPECT_PRED3(near, 193, 10, 0xFFC0C0C0u);
  Mouse(Arrow, 0, true);
  Mouse(Arrow, 1, true);
  paint();
  EXPECT_PRED3(near, 180, 10, 0xFF808080u) << "pressed: outer left line in the shadow colour";
  EXPECT_PRED3(near, 189, 11, 0xFF000000u) << "pressed: the triangle moves by one pixel";
  // The shift is one pixel both right and down, so (188, 10), the left end of the widest row
  // before, now shows the face colour.
  EXPECT_PRED3(near, 188, 10, 0xFFC0C0C0u);
}

TEST_F(TabPushTest, ImageRectIsCutToTheControl) {
  auto* push = core::Create<TTestPush>(Root->CreateChildFrame());
  push->SetBoundsRect({10, 10, 30, 30});
  // Starts non-zero to prove that the rectangle is cleared even when the answer is false.
  core::TRect r{1, 1, 1, 1};
  EXPECT_FALSE(push->GetImageRect(r));
  EXPECT_EQ(r, (core::TRect{0, 0, 0, 0}));
  core::TRect paint{};
  push->GetPaintRect(paint);
  EXPECT_EQ(paint, (core::TRect{0, 0, 20, 20})) << "without an image: the control's rectangle";
  push->EnsureImage(false);
  EXPECT_TRUE(push->GetImageRect(r));
  EXPECT_EQ(r, (core::TRect{0, 0, 20, 20}));
  paint = {};
  push->GetPaintRect(paint);
  // Unlike the image rectangle, the paint rectangle is not cut: 30 by 30 at (-2, -2) reaches to
  // 28, past the control's edge at 20.
  EXPECT_EQ(paint, (core::TRect{-2, -2, 28, 28}));
  // The image would span x from 40 to 70, clear of the control's 0 to 20, so the cut leaves
  // nothing.
  push->ImageAt = {40, 0};
  push->DropImage(false);
  push->EnsureImage(false);
  EXPECT_FALSE(push->GetImageRect(r)) << "an image beside the control";
}

TEST_F(TabPushTest, HiddenControlDrawsNothingAndLetsTheMouseThrough) {
  auto* push = core::Create<TTestPush>(Root->CreateChildFrame());
  push->SetBoundsRect({10, 10, 30, 30});
  TCountingCanvas canvas;
  // Paint makes the missing image itself; no EnsureImage call comes before it.
  push->Paint(&canvas);
  EXPECT_EQ(canvas.Bitmaps, 1);
  EXPECT_EQ(push->Made, 1);
  core::TPoint local;
  gui::TFrameControl* hit = nullptr;
  ASSERT_TRUE(gui::ControlAtPoint(Root, 15, 15, local, hit));
  EXPECT_EQ(hit, push);

  push->SetShown(false);
  EXPECT_FALSE(push->Image);
  push->Paint(&canvas);
  EXPECT_EQ(canvas.Bitmaps, 1);
  EXPECT_EQ(push->Made, 1) << "a hidden control makes no image";
  EXPECT_FALSE(push->ContainsPoint(5, 5));
  hit = nullptr;
  ASSERT_TRUE(gui::ControlAtPoint(Root, 15, 15, local, hit));
  EXPECT_EQ(hit, Root);

  push->SetShown(true);
  EXPECT_TRUE(push->Image) << "shown again: the image is made at once";
  push->SetShown(true);
  // One image came from the first paint and one from showing the control again; the repeated call
  // adds none.
  EXPECT_EQ(push->Made, 2) << "unchanged: nothing";
}

TEST_F(TabPushTest, ClickNeedsHotAtRelease) {
  auto* push = core::Create<TTestPush>(Root->CreateChildFrame());
  push->SetBoundsRect({10, 10, 30, 30});
  int32_t clicks = 0;
  struct TCounter : os::TEventHandler {
    int32_t* Count;
    explicit TCounter(int32_t* C) : Count(C) {}
    void HandleEvent(core::TRefObject*, int32_t Tag, void*) override {
      if (Tag == gui::ceClick) ++*Count;
    }
  };
  core::TRef<TCounter> counter = core::New<TCounter>(&clicks);
  push->GetEvents()->Add(gui::ceClick, counter.Get());
  Mouse(push, 0, true);
  EXPECT_TRUE(push->Hot);
  Mouse(push, 1, true);
  EXPECT_TRUE(push->Pressed);
  Mouse(push, 2, true);
  EXPECT_EQ(clicks, 1);
  Mouse(push, 1, true);
  Mouse(push, 0, false);
  EXPECT_FALSE(push->Hot);
  // This release outside gives no click but still ends the press, which is why the release inside
  // that follows does not count either.
  Mouse(push, 2, false);
  EXPECT_EQ(clicks, 1);
  Mouse(push, 2, true);
  EXPECT_EQ(clicks, 1) << "a release without a press";
}

}  // namespace
}  // namespace controls
