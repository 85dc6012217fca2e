// The scroll bar on a control tree without a window: its values, its part
// rectangles and thumb layout computed here from the sizes, the thumb drag,
// the arrow images, paging, and the auto-repeat on a fake millisecond clock
// ticked at 60 Hz; the wheel goes through bar and thumb to the owner.
#include "gui/controls/scroll_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/stream.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "gui/controls/control_creators.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace scroll_test {

// Square boxes, so that the thumb is hit on its whole rectangle.
constexpr char kScrollStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[icons]\nobject Arrow:vi\n  size=5,9\n  object vl\n    pos=0,0\n    scale=1,1\n"
    "    path=m 0,0 l 5,4.5 l -5,4.5 l 0,-9\n  end\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object down\n  fone=#606060\n  frame=0\n  round=0\nend\n"
    "object disabled\n  fone=#F0F0F0\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

constexpr int32_t kLeftHeld = 0x10;

// The fake clock the bar reads through the system's millisecond counter.
uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

int32_t Nearest(double V) { return int32_t(std::nearbyint(V)); }

// Colours equal within the icon painter's edge blending (4 per channel).
bool Close(uint32_t A, uint32_t B) {
  for (int32_t shift : {0, 8, 16})
    if (std::abs(int32_t((A >> shift) & 0xFF) - int32_t((B >> shift) & 0xFF)) > 4) return false;
  return true;
}

// A root control that answers its own style set and, as the owner of the
// bar, scrolls it on the wheel.
class TOwnerRoot : public gui::TFrameControl {
 public:
  TOwnerRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  void MouseEvent(gui::TMouseEx* Mouse) override {
    TFrameControl::MouseEvent(Mouse);
    if (Mouse->Kind != 4 || !Bar) return;
    ++Wheels;
    Bar->SetScrollPos(Bar->Position - 0.05f * float(Mouse->WheelDelta));
  }
  core::TRef<gui::TControlStyles> Styles;
  TFrameScrollBar* Bar = nullptr;
  int32_t Wheels = 0;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// Counts the events of one code and notes the clock at each.
class TCounter : public os::TEventHandler {
 public:
  std::vector<uint32_t> Times;
  void HandleEvent(core::TRefObject*, int32_t, void*) override { Times.push_back(g_Now); }
  int32_t Count() const { return int32_t(Times.size()); }
};

class ScrollBar : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Now = 1000;
    core::SetTickSource32(&FakeNow);
    StartScrollBarUnit();
  }
  // A form at PixelsPerInch (96: T = 16, 102: T = 17).
  void Make(float PixelsPerInch = 96) {
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kScrollStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Device = core::New<gui::fixture::TTextDevice>(PixelsPerInch);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TOwnerRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(600, 400);
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
    core::SetTickSource32(nullptr);
  }
  TStyledScrollBar* Bar(int32_t Kind, int32_t Length, float Position, float Page) {
    gui::TFrameControl* made = Kind == 3
                                   ? CreateHorzScrollBar(Root->CreateChildFrame(), u"bar")
                                   : ControlCreators().ScrollBar(Root->CreateChildFrame(), Kind, u"bar");
    auto* bar = dynamic_cast<TStyledScrollBar*>(made);
    EXPECT_TRUE(bar);
    bar->SetPosition(100, 50);
    bar->SetSize(Length, Length);  // the thickness wins across
    bar->SetValues(Position, Page, false);
    bar->GetEvents()->Add(gui::ceChanged, Changes.Get());
    bar->GetEvents()->Add(gui::ceUpdate, Ticks.Get());
    Root->Bar = bar;
    return bar;
  }
  // A mouse event at a point of the bar through the device, as a form sends it.
  void Mouse(TStyledScrollBar* B, int32_t Kind, int32_t X, int32_t Y, int32_t Shift = 0) {
    const core::TPoint p{X + 100, Y + 50};
    Device->DispatchMouse(Root->Frame, p, p, Shift, Kind, Kind == 4 ? 1 : Kind == 0 ? 0 : 1, true);
    (void)B;
  }
  // 60 Hz ticks up to Until (ms on the fake clock).
  void TickUntil(uint32_t Until) {
    while (int32_t(Until - g_Now) > 0) {
      ++TickIndex;
      g_Now = TickBase + uint32_t(std::lround(TickIndex * 1000.0 / 60));
      Device->ProcessUpdates();
    }
  }
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::fixture::TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TOwnerRoot* Root = nullptr;
  core::TRef<TCounter> Changes = core::New<TCounter>();
  core::TRef<TCounter> Ticks = core::New<TCounter>();
  uint32_t TickBase = 1000;
  int64_t TickIndex = 0;
};

TEST_F(ScrollBar, SetValuesClampsNotifiesOnceAndThenDoesNothing) {
  Make();
  TStyledScrollBar* b = Bar(2, 200, 0.5f, 0.5f);
  EXPECT_FALSE(b->AcceptsWheel);
  EXPECT_FALSE(b->Thumb->AcceptsWheel);
  EXPECT_FLOAT_EQ(b->SmallChange, 0.01f);
  EXPECT_FLOAT_EQ(b->LargeChange, 0.1f);
  struct TCase {
    float Position, Page;
    float WantPosition, WantPage;
    int32_t Events;
  };
  const TCase cases[] = {
      {1.5f, -0.2f, 1, 0, 1}, {1.5f, -0.2f, 1, 0, 1},  // the same again: nothing
      {1, 0, 1, 0, 1},        {NAN, 2, 0, 1, 2},      {0.25f, 0.5f, 0.25f, 0.5f, 3},
  };
  for (const TCase& c : cases) {
    b->SetValues(c.Position, c.Page, true);
    EXPECT_EQ(b->Position, c.WantPosition);
    EXPECT_EQ(b->PageSize, c.WantPage);
    EXPECT_EQ(Changes->Count(), c.Events);
  }
  b->SetValues(0.75f, 0.5f, false);  // stored, but the owner is not told
  EXPECT_EQ(b->Position, 0.75f);
  EXPECT_EQ(Changes->Count(), 3);
  b->SetSmallChange(0.01f);
  EXPECT_EQ(Changes->Count(), 3);
  b->SetSmallChange(0.02f);
  EXPECT_EQ(Changes->Count(), 4);
}

// The table of part rectangles and the thumb layout, computed here from T,
// the bar's size and the values.
TEST_F(ScrollBar, PartRectanglesOfBothKindsFollowTheThumb) {
  struct TCase {
    float PixelsPerInch;
    int32_t T, Kind, Length;
    float Position, Page;
  };
  for (const TCase& c : {TCase{96, 16, 2, 200, 0.5f, 0.25f}, TCase{96, 16, 0, 333, 1, 0.1f},
                         TCase{96, 16, 3, 250, 0.3f, 0.6f}, TCase{96, 16, 1, 120, 0, 0.02f},
                         TCase{102, 17, 2, 211, 0.7f, 0.3f}, TCase{102, 17, 3, 190, 0.45f, 0.05f}}) {
    SCOPED_TRACE(testing::Message() << c.PixelsPerInch << " " << c.Kind << " " << c.Length);
    Make(c.PixelsPerInch);
    TStyledScrollBar* b = Bar(c.Kind, c.Length, c.Position, c.Page);
    const int32_t t = c.T, h = c.T / 2, len = c.Length;
    const bool vertical = c.Kind == 0 || c.Kind == 2;
    EXPECT_EQ(b->IsVertical(), vertical);
    const int32_t size = std::max(Nearest((len - 2 * t) * double(c.Page)), t);
    const int32_t start = t + Nearest((len - size - 2 * t) * double(c.Position));
    const int32_t end = start + size;
    if (vertical) {
      EXPECT_EQ(b->Width, t);
      EXPECT_EQ(b->Height, len);
      EXPECT_EQ(b->Thumb->GetBoundsRect(), (core::TRect{0, start, t, end}));
      EXPECT_EQ(b->GetPartRect(1), (core::TRect{0, 0, t, t}));
      EXPECT_EQ(b->GetPartRect(2), (core::TRect{0, len - t, t, len}));
      EXPECT_EQ(b->GetPartRect(3), (core::TRect{0, t - h, t, start + h}));
      EXPECT_EQ(b->GetPartRect(4), (core::TRect{0, end - h, t, len - t + h}));
    } else {
      EXPECT_EQ(b->Height, t);
      EXPECT_EQ(b->Width, len);
      EXPECT_EQ(b->Thumb->GetBoundsRect(), (core::TRect{start, 0, end, t}));
      EXPECT_EQ(b->GetPartRect(1), (core::TRect{0, 0, t, t}));
      EXPECT_EQ(b->GetPartRect(2), (core::TRect{len - t, 0, len, t}));
      EXPECT_EQ(b->GetPartRect(3), (core::TRect{t - h, 0, start + h, t}));
      EXPECT_EQ(b->GetPartRect(4), (core::TRect{end - h, 0, len - t + h, t}));
    }
    // The hit test: arrows first, then the page areas; none over the thumb.
    auto at = [&](int32_t along) { return vertical ? b->PartAt(3, along) : b->PartAt(along, 3); };
    EXPECT_EQ(at(0), 1);
    EXPECT_EQ(at(t - 1), 1);
    EXPECT_EQ(at(len - 1), 2);
    if (start > t) {
      EXPECT_EQ(at(t), 3);
    }
    EXPECT_EQ(at(start), 0);
    EXPECT_EQ(at(end - 1), 0);
    if (end < len - t) {
      EXPECT_EQ(at(end), 4);
    }
    EXPECT_EQ(vertical ? b->PartAt(t, 3) : b->PartAt(3, t), 0);  // outside
    EXPECT_EQ(at(-1), 0);
    core::Free(Root);
    Root = nullptr;
  }
}

TEST_F(ScrollBar, ABarWithoutRoomForATrackHasAThumbOfTAndDragsToZero) {
  Make();
  TStyledScrollBar* b = Bar(2, 17, 0.5f, 0.5f);
  EXPECT_EQ(b->Thumb->Height, 16);
  EXPECT_EQ(b->Thumb->Width, 16);
  for (int32_t y : {-40, 0, 16, 30, 500}) {
    int32_t x = 7, yy = y;
    b->ThumbDrag(x, yy);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(b->Position, 0);
  }
}

TEST_F(ScrollBar, ArrowImagesKeepTheParityOfT) {
  struct TCase {
    float PixelsPerInch;
    int32_t T, Side;
  };
  for (const TCase& c : {TCase{96, 16, 8}, TCase{102, 17, 9}, TCase{144, 24, 12}}) {
    Make(c.PixelsPerInch);
    TStyledScrollBar* b = Bar(2, 200, 0, 0.5f);
    EXPECT_EQ(b->Thickness(), c.T);
    EXPECT_EQ(b->Width, c.T);
    EXPECT_EQ(b->Style->ArrowSize(), c.Side);
    for (int32_t direction = 0; direction < 4; ++direction)
      for (bool full : {false, true}) {
        raster::TImage* arrow = b->Style->GetArrowImage(direction, full);
        ASSERT_TRUE(arrow);
        // The 5 x 9 icon fitted into the square, turned: left and right
        // arrows stand, up and down arrows lie.
        const int32_t across = Nearest(c.Side * 5.0 / 9.0);
        const bool lying = direction == 1 || direction == 3;
        EXPECT_EQ(arrow->Params().Size,
                  (lying ? raster::TSize{c.Side, across} : raster::TSize{across, c.Side}));
        EXPECT_EQ(b->Style->GetArrowImage(direction, full), arrow);  // made once
      }
    EXPECT_FALSE(b->Style->GetArrowImage(4, true));
    core::Free(Root);
    Root = nullptr;
  }
}

// Press the thumb, drag it past the top, then past the bottom: it stops at
// the arrow buttons, and every move that changed the value is one event 1.
TEST_F(ScrollBar, DraggingPastEitherEndStopsAtTheArrows) {
  Make();
  for (int32_t kind : {2, 3}) {
    SCOPED_TRACE(kind);
    const bool vertical = kind == 2;
    TStyledScrollBar* b = Bar(kind, 200, 0.5f, 0.25f);
    // A point (along the bar, 5 across) in bar coordinates.
    auto mouse = [&](int32_t Kind, int32_t Along, int32_t Shift) {
      if (vertical)
        Mouse(b, Kind, 5, Along, Shift);
      else
        Mouse(b, Kind, Along, 5, Shift);
    };
    auto thumbStart = [&] { return vertical ? b->Thumb->GetPosition().Y : b->Thumb->GetPosition().X; };
    const int32_t thumbSize = vertical ? b->Thumb->Height : b->Thumb->Width;
    const int32_t start = thumbStart();
    mouse(0, start + 10, 0);
    mouse(1, start + 10, kLeftHeld);
    EXPECT_EQ(b->PressedPart, 0);  // the thumb took the press
    int32_t expected = 0;
    float last = b->Position;
    for (int32_t along : {start + 20, start + 20, start - 50, -100, -300, start + 5, 400, 900, 150}) {
      mouse(0, along, kLeftHeld);
      if (b->Position != last) ++expected;
      last = b->Position;
      EXPECT_EQ(vertical ? b->Thumb->GetPosition().X : b->Thumb->GetPosition().Y, 0);
      EXPECT_GE(thumbStart(), 16);
      EXPECT_LE(thumbStart() + thumbSize, 200 - 16);
      if (along <= -100) {
        EXPECT_EQ(b->Position, 0);
        EXPECT_EQ(thumbStart(), 16);
      }
      if (along >= 400) {
        EXPECT_EQ(b->Position, 1);
        EXPECT_EQ(thumbStart() + thumbSize, 200 - 16);
      }
    }
    EXPECT_EQ(Changes->Count(), expected);
    EXPECT_GE(expected, 5);
    mouse(2, 150, 0);
    EXPECT_FALSE(b->Thumb->Flags & TStyledThumb::kPressed);
    mouse(0, 10, 0);  // a move without the button drags nothing
    EXPECT_EQ(Changes->Count(), expected);
    core::Free(b);
    Changes = core::New<TCounter>();
  }
}

// Holding the first arrow: a step at once, repeats from a little after
// 450 ms about every 67 ms at 60 Hz; the release stops them, and a bar with
// nothing held asks for no tick.
TEST_F(ScrollBar, AutoRepeatRunsOnTheFormsTicks) {
  Make();
  TStyledScrollBar* b = Bar(2, 200, 1, 0.1f);
  b->SmallChange = 0.001f;
  TickUntil(1100);
  EXPECT_EQ(Ticks->Count(), 0);  // nothing held: no tick was asked for
  const uint32_t pressed = g_Now;
  Mouse(b, 0, 5, 5);
  EXPECT_TRUE(b->ArrowHot);
  Mouse(b, 1, 5, 5, kLeftHeld);
  EXPECT_EQ(b->PressedPart, 1);
  ASSERT_EQ(Changes->Count(), 1);  // at once
  EXPECT_EQ(Changes->Times[0], pressed);
  TickUntil(pressed + 1200);
  ASSERT_GE(Changes->Count(), 3);
  EXPECT_GT(Changes->Times[1] - pressed, 450u);
  EXPECT_LT(Changes->Times[1] - pressed, 450u + 17u + 1u);
  for (size_t i = 2; i < Changes->Times.size(); ++i) {
    const uint32_t gap = Changes->Times[i] - Changes->Times[i - 1];
    EXPECT_GE(gap, 66u);
    EXPECT_LE(gap, 67u);
  }
  const int32_t held = Changes->Count();
  EXPECT_NEAR(held, 1 + 1 + (1200 - 467) / 66.7, 1.0);
  Mouse(b, 2, 5, 5);
  EXPECT_EQ(b->PressedPart, 0);
  EXPECT_EQ(b->RepeatCount, 0);
  const int32_t ticksAtRelease = Ticks->Count();
  TickUntil(g_Now + 2000);
  EXPECT_EQ(Changes->Count(), held);
  EXPECT_LE(Ticks->Count(), ticksAtRelease + 1);  // at most the tick already asked for
  const int32_t settled = Ticks->Count();
  Mouse(b, 0, 5, 100);  // hover and moves ask for none either
  TickUntil(g_Now + 500);
  EXPECT_EQ(Ticks->Count(), settled);
}

// A held page area pages until the thumb is under the mouse, then stops
// although the button stays down.
TEST_F(ScrollBar, PagingStopsWhenTheThumbReachesTheMouse) {
  Make();
  TStyledScrollBar* b = Bar(2, 300, 0, 0.2f);
  const int32_t y = 200;
  EXPECT_EQ(b->PartAt(5, y), 4);
  Mouse(b, 1, 5, y, kLeftHeld);
  EXPECT_EQ(b->PressedPart, 4);
  TickUntil(g_Now + 3000);
  EXPECT_EQ(b->PressedPart, 0);
  EXPECT_EQ(b->RepeatCount, 0);
  const core::TRect thumb = b->Thumb->GetBoundsRect();
  EXPECT_LE(thumb.Top, y);
  EXPECT_GT(thumb.Bottom, y);
  EXPECT_LT(b->Position, 1);
  const int32_t events = Changes->Count();
  EXPECT_GE(events, 2);
  TickUntil(g_Now + 1000);
  Mouse(b, 0, 5, y, kLeftHeld);  // still held, over the thumb now
  EXPECT_EQ(Changes->Count(), events);
  Mouse(b, 2, 5, y);
}

// The wheel passes bar and thumb and reaches the owner, which scrolls.
TEST_F(ScrollBar, TheWheelOverBarOrThumbScrollsTheOwner) {
  Make();
  TStyledScrollBar* b = Bar(2, 200, 0.5f, 0.25f);
  const int32_t thumbY = b->Thumb->GetPosition().Y + 5;
  for (int32_t y : {3, 30, thumbY, 195}) {
    const int32_t before = Root->Wheels;
    const float position = b->Position;
    Mouse(b, 0, 5, y);
    Mouse(b, 4, 5, y);
    EXPECT_EQ(Root->Wheels, before + 1) << y;
    EXPECT_LT(b->Position, position) << y;
  }
  EXPECT_EQ(b->PressedPart, 0);
}

// Painted: the page areas in the form's background, the arrow buttons'
// flat "disabled" box with the arrow in the middle, the thumb in its look.
// A styles document without the "Arrow" icon paints the buttons bare.
TEST_F(ScrollBar, PaintsPageAreasButtonsArrowsAndTheThumbsLook) {
  for (bool withIcon : {true, false}) {
    SCOPED_TRACE(withIcon);
    Make();
    if (!withIcon) {
      std::string text = kScrollStyles;
      text.replace(text.find("object Arrow"), 5, "xxxxx");  // no longer found
      core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(text);
      core::Free(Root);
      Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
      Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
      Root = core::Create<TOwnerRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
      Root->SetSize(600, 400);
    }
    TStyledScrollBar* b = Bar(2, 200, 0.5f, 0.25f);
    gui::fixture::TPaintingCanvas canvas(600, 400);
    auto pixel = [&](int32_t X, int32_t Y) {
      const std::vector<uint8_t> rgb = canvas.RgbBytes();
      const size_t i = (size_t(Y + 50) * 600 + size_t(X + 100)) * 3;
      return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    };
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 600, 400);
    const uint32_t back = Styles->DefaultBack & 0xFFFFFF;
    EXPECT_EQ(pixel(8, 30), back);   // page area before the thumb
    EXPECT_EQ(pixel(8, 175), back);  // after it
    const int32_t thumbY = b->Thumb->GetPosition().Y;
    EXPECT_EQ(pixel(8, thumbY + 3), 0xC0C0C0u);  // "def"
    EXPECT_EQ(pixel(0, 0), 0xF0F0F0u);           // the button's corner
    EXPECT_EQ(pixel(15, 199), 0xF0F0F0u);
    // The arrow (half strength, not hot) in the middle of each button.
    const uint32_t half = Store->GradientColor(0.5f) & 0xFFFFFF;
    if (withIcon) {
      EXPECT_PRED2(Close, pixel(8, 7), half);
      EXPECT_PRED2(Close, pixel(8, 192), half);
    } else {
      EXPECT_EQ(pixel(8, 7), 0xF0F0F0u);
      EXPECT_FALSE(b->Style->GetArrowImage(1, true));
    }
    Mouse(b, 0, 8, thumbY + 3);
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 600, 400);
    EXPECT_EQ(pixel(8, thumbY + 3), 0xA0A0A0u);  // "hot"
    Mouse(b, 1, 8, thumbY + 3, kLeftHeld);
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 600, 400);
    EXPECT_EQ(pixel(8, thumbY + 3), 0x606060u);  // "down"
    Mouse(b, 2, 8, thumbY + 3);
    core::Free(Root);
    Root = nullptr;
  }
}

// The arrow shows full strength while the mouse is over an arrow button
// and moves a pixel while pressed; a disabled bar ignores the mouse and
// shows half strength. A bar freed while a part is held leaves no tick.
TEST_F(ScrollBar, ArrowStrengthPressAndTheDisabledBar) {
  Make();
  TStyledScrollBar* b = Bar(2, 200, 0.5f, 0.25f);
  gui::fixture::TPaintingCanvas canvas(600, 400);
  auto pixel = [&](int32_t X, int32_t Y) {
    const std::vector<uint8_t> rgb = canvas.RgbBytes();
    const size_t i = (size_t(Y + 50) * 600 + size_t(X + 100)) * 3;
    return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
  };
  auto paint = [&] { gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 600, 400); };
  const uint32_t full = Store->GradientColor(1.0f) & 0xFFFFFF, half = Store->GradientColor(0.5f) & 0xFFFFFF;
  // The up arrow of T = 16: 8 x 4 at (4, 6), nudged up by 1, so rows 5..8.
  paint();
  EXPECT_PRED2(Close, pixel(8, 8), half);
  Mouse(b, 0, 3, 3);
  paint();
  EXPECT_PRED2(Close, pixel(8, 8), full);
  EXPECT_EQ(pixel(8, 9), 0xF0F0F0u);
  Mouse(b, 1, 3, 3, kLeftHeld);
  paint();
  EXPECT_PRED2(Close, pixel(9, 9), full);  // a pixel right and down
  Mouse(b, 2, 3, 3);
  paint();
  EXPECT_EQ(pixel(8, 9), 0xF0F0F0u);
  const int32_t events = Changes->Count();
  EXPECT_EQ(events, 1);

  b->SetEnabled(false);
  paint();
  EXPECT_PRED2(Close, pixel(8, 8), half);
  Mouse(b, 0, 3, 190);
  Mouse(b, 1, 3, 190, kLeftHeld);
  EXPECT_EQ(b->PressedPart, 0);
  Mouse(b, 2, 3, 190);
  EXPECT_EQ(Changes->Count(), events);
  EXPECT_EQ(b->Thumb->LookState, b->Style->GetStyleState(u"disabled"));

  b->SetEnabled(true);
  Mouse(b, 1, 3, 190, kLeftHeld);
  EXPECT_EQ(b->PressedPart, 2);
  core::Free(b);
  Root->Bar = nullptr;
  TickUntil(g_Now + 1000);  // nothing reaches the freed bar (ASan)
  Mouse(nullptr, 2, 3, 190);
}

// --- The styled thumb on its own ------------------------------------------------

class StyledThumb : public ScrollBar {
 protected:
  TStyledThumb* Thumb(uint8_t ClickMode) {
    Make();
    auto* style = GetCustomStyle<TScrollStyle>(Root, u"scroll");
    EXPECT_TRUE(style);
    auto* thumb = core::Create<TStyledThumb>(Root->CreateChildFrame(), style);
    thumb->SetPosition(100, 50);  // where Mouse() puts the bar's origin
    thumb->SetSize(20, 20);
    thumb->ClickMode = ClickMode;
    thumb->Cursor = 7;
    thumb->GetEvents()->Add(gui::ceClick, Clicks.Get());
    return thumb;
  }
  std::string Look(TStyledThumb* T) {
    for (const char16_t* name : {u"def", u"hot", u"press", u"down", u"disabled"})
      if (T->LookState == T->Style->GetStyleState(name)) return core::UTF16ToUTF8(name);
    return "?";
  }
  core::TRef<TCounter> Clicks = core::New<TCounter>();
};

TEST_F(StyledThumb, LooksFollowHoverPressAndTheEnabledState) {
  TStyledThumb* t = Thumb(0);
  EXPECT_EQ(Look(t), "def");
  Mouse(nullptr, 0, 5, 5);
  EXPECT_EQ(Look(t), "hot");
  EXPECT_EQ(Device->Mouse->Cursor, 7);  // announced while enabled
  Mouse(nullptr, 1, 5, 5, kLeftHeld);
  EXPECT_EQ(Look(t), "down");
  Mouse(nullptr, 0, 60, 5, kLeftHeld);  // off it, still held (no drag callback)
  EXPECT_EQ(Look(t), "press");
  EXPECT_EQ(t->GetPosition(), (core::TPoint{100, 50}));
  Mouse(nullptr, 2, 60, 5);
  EXPECT_EQ(Look(t), "def");
  t->SetEnabled(false);
  EXPECT_EQ(Look(t), "disabled");
  Mouse(nullptr, 0, 5, 5);
  EXPECT_EQ(Device->Mouse->Cursor, 0);
  EXPECT_EQ(Look(t), "disabled");
}

// Clicks by mode, and a disabled thumb takes no press at all.
TEST_F(StyledThumb, ClickModes) {
  struct TCase {
    uint8_t Mode;
    bool Enabled;
    int32_t ReleaseX;  // 5: over the thumb, 60: off it
    int32_t AtPress, AtRelease;
  };
  const TCase cases[] = {
      {0, true, 5, 0, 0},  {1, true, 5, 0, 1},  {1, true, 60, 0, 0}, {2, true, 5, 1, 1},
      {2, true, 60, 1, 1}, {2, false, 5, 0, 0}, {1, false, 5, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Mode) << " " << c.Enabled << " " << c.ReleaseX);
    TStyledThumb* t = Thumb(c.Mode);
    t->SetEnabled(c.Enabled);
    Mouse(nullptr, 0, 5, 5);
    Mouse(nullptr, 1, 5, 5, kLeftHeld);
    EXPECT_EQ(Clicks->Count(), c.AtPress);
    EXPECT_EQ(bool(t->Flags & TStyledThumb::kPressed), c.Enabled);
    Mouse(nullptr, 0, c.ReleaseX, 5, kLeftHeld);
    Mouse(nullptr, 2, c.ReleaseX, 5);
    EXPECT_EQ(Clicks->Count(), c.AtRelease);
    EXPECT_FALSE(t->Flags & TStyledThumb::kPressed);
    core::Free(Root);
    Root = nullptr;
    Clicks = core::New<TCounter>();
  }
}

TEST_F(StyledThumb, TheOverlayIsHeldOnceAndReleasedWhenReplaced) {
  TStyledThumb* t = Thumb(0);
  core::TRef<raster::TImage> first = Store->GetIcon(u"Arrow", 9, 9, 0xFF000000, 0);
  core::TRef<raster::TImage> second = Store->GetIcon(u"Arrow", 5, 9, 0xFF000000, 0);
  ASSERT_TRUE(first && second);
  t->SetOverlay(first.Get());
  EXPECT_EQ(first->RefCount(), 2);
  t->SetOverlay(second.Get());
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(second->RefCount(), 2);
  core::Free(Root);  // the thumb goes with its parent
  Root = nullptr;
  EXPECT_EQ(second->RefCount(), 1);
}

TEST_F(ScrollBar, TheCreatorsMakeStyledBarsOfTheirKinds) {
  Make();
  EXPECT_EQ(dynamic_cast<TFrameScrollBar*>(CreateHorzScrollBar(Root->CreateChildFrame(), u"h"))->Kind, 3);
  auto* v = dynamic_cast<TFrameScrollBar*>(CreateVertScrollBar(Root->CreateChildFrame(), u"v"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Kind, 2);
  EXPECT_EQ(v->GetName(), u"v");
  EXPECT_FALSE(CreateScrollBar(nullptr, 2, u"none"));
}

}  // namespace scroll_test
}  // namespace controls
