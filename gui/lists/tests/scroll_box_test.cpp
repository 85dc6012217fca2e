// The scroll box on a control tree without a window: which bars a content
// size brings, where bars and view go, the bars' state and values and the
// content's offset, each against numbers worked out by hand from the bar
// thickness (16 pixels at 96 pixels per inch); the scroll by a bar, the
// steps, the top panel and a content of the largest height.
#include "gui/lists/scroll_box.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "core/stream.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"

namespace lists {
namespace scroll_box_test {

constexpr int32_t T = 16;  // the bars' thickness at 96 pixels per inch
constexpr int32_t kMin = TFrameScrollBox::kMinBarLength;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

// A root control that answers its own style set.
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

class TCounter : public os::TEventHandler {
 public:
  int32_t Count = 0;
  void HandleEvent(core::TRefObject*, int32_t, void*) override { ++Count; }
};

class ScrollBox : public ::testing::Test {
 protected:
  void SetUp() override {
    controls::StartScrollBarUnit();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Device = core::New<gui::fixture::TTextDevice>(96);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(800, 600);
    Box = CreateFrameScrollBox(Root, u"box");
    Box->GetEvents()->Add(gui::ceChanged, Changes.Get());
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
  }

  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::fixture::TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  TFrameScrollBox* Box = nullptr;
  core::TRef<TCounter> Changes = core::New<TCounter>();
};

TEST_F(ScrollBox, MadeWithItsPanelsAndChildrenLandInTheContent) {
  EXPECT_EQ(Box->GetName(), u"box");
  EXPECT_EQ(Box->Parent, Root);
  EXPECT_TRUE(Box->AutoScrollBars);
  EXPECT_EQ(Box->HorzSteps, (TFrameScrollBox::TSteps{8, 64}));
  EXPECT_EQ(Box->VertSteps, (TFrameScrollBox::TSteps{8, 64}));
  ASSERT_TRUE(Box->ViewPanel && Box->ContentPanel);
  EXPECT_EQ(Box->ViewPanel->Parent, Box);
  EXPECT_EQ(Box->ContentPanel->Parent, Box->ViewPanel);
  EXPECT_TRUE(Box->ViewPanel->Frame->GetClipped());
  EXPECT_FALSE(Box->ContainsPoint(1, 1));
  EXPECT_FALSE(Box->ViewPanel->ContainsPoint(1, 1));
  EXPECT_FALSE(Box->ContentPanel->ContainsPoint(1, 1));
  auto* child = core::Create<gui::TFrameControl>(Box->CreateChildFrame());
  EXPECT_EQ(child->Parent, Box->ContentPanel);
  Box->SetSize(120, 80);
  EXPECT_TRUE(Box->Frame->GetClipped());
  EXPECT_EQ(Box->Frame->ClipRect, (core::TRect{0, 0, 120, 80}));
  EXPECT_EQ(CreateFrameScrollBox(nullptr, u"x"), nullptr);
}

struct TLayoutCase {
  const char* Name;
  int32_t BoxW, BoxH;
  int32_t ContentW, ContentH;
  int32_t FixedBits;       // -1: automatic
  core::TPoint ContentAt;  // placed before the layout
  // Expected:
  int32_t Bits;
  int32_t ViewW, ViewH;
  core::TRect HorzBar, VertBar;  // empty: no bar
  bool HorzEnabled, VertEnabled;
  core::TPoint ContentPos;
};

// Every expected number below is worked out by hand from the case's sizes and T.
// clang-format off
const TLayoutCase kLayoutCases[] = {
    {"content equal to the view, automatic", 200, 100, 200, 100, -1, {0, 0}, 0, 200, 100, {}, {}, false, false,
     {0, 0}},
    // Fixed bits take T on each side: a content of the remaining view has
    // nothing to scroll, so both bars are there but disabled, at offset 0.
    {"content equal to the view, fixed bits", 200, 100, 200 - T, 100 - T, 3, {-5, -7}, 3, 200 - T, 100 - T,
     {0, 100 - T, 200 - T, 100}, {200 - T, 0, 200, 100 - T}, false, false, {0, 0}},
    {"fixed horizontal bit only", 200, 100, 150, 150, 1, {0, -20}, 1, 200, 100 - T, {0, 100 - T, 200, 100}, {},
     false, false, {0, -20}},
    // 250 > 200 brings the horizontal bar; 90 > 100 - T brings the vertical
    // one; 250 > 200 - T holds already.
    {"wider but not taller brings both", 200, 100, 250, 90, -1, {0, 0}, 3, 200 - T, 100 - T,
     {0, 100 - T, 200 - T, 100}, {200 - T, 0, 200, 100 - T}, true, true, {0, 0}},
    // 84 fits beneath the horizontal bar: only that one.
    {"wider, as tall as what is left", 200, 100, 250, 100 - T, -1, {0, 0}, 1, 200, 100 - T, {0, 100 - T, 200, 100},
     {}, true, false, {0, 0}},
    // Taller first: the vertical bar narrows the view under 190.
    {"taller, the vertical bar brings the horizontal", 200, 100, 190, 150, -1, {0, 0}, 3, 200 - T, 100 - T,
     {0, 100 - T, 200 - T, 100}, {200 - T, 0, 200, 100 - T}, true, true, {0, 0}},
    {"taller only", 200, 100, 180, 400, -1, {0, -50}, 2, 200 - T, 100, {}, {200 - T, 0, 200, 100}, false, true,
     {0, -50}},
    // A 30 x 30 box: bars of 48 pixels, reaching past the box; the view is what is left.
    {"48-pixel bars on a 30 x 30 box", 30, 30, 100, 100, -1, {0, 0}, 3, 30 - T, 30 - T, {0, 30 - T, 48, 30},
     {30 - T, 0, 30, 48}, true, true, {0, 0}},
    {"offset past the range is pulled back", 200, 100, 180, 400, -1, {0, -1000}, 2, 200 - T, 100, {},
     {200 - T, 0, 200, 100}, false, true, {0, -300}},
    {"positive offset is pulled to 0", 200, 100, 250, 50, -1, {30, 0}, 1, 200, 100 - T, {0, 100 - T, 200, 100}, {},
     true, false, {0, 0}},
    // Degenerate sizes: nothing to scroll is no bar at all, never a crash.
    {"empty content", 200, 100, 0, 0, -1, {0, 0}, 0, 200, 100, {}, {}, false, false, {0, 0}},
    {"content of negative size", 200, 100, -50, -50, -1, {-5, -5}, 0, 200, 100, {}, {}, false, false, {0, 0}},
    // A box of no size: both bars, at their shortest, hang outside it; the view is empty.
    {"a box of no size", 0, 0, 10, 10, -1, {0, 0}, 3, 0, 0, {0, -T, kMin, 0}, {-T, 0, 0, kMin}, true, true,
     {0, 0}},
};
// clang-format on

TEST_F(ScrollBox, LayoutTable) {
  for (const TLayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.Name);
    Box->SetAutoScrollBars(true);
    Box->SetSize(c.BoxW, c.BoxH);
    Box->ContentPanel->SetSize(c.ContentW, c.ContentH);
    Box->ContentPanel->SetPositionPt(c.ContentAt);
    if (c.FixedBits >= 0) {
      Box->SetAutoScrollBars(false);
      Box->SetScrollBars(c.FixedBits);
      Box->UpdateScrollBars();
    }
    EXPECT_EQ(Box->ScrollBars, c.Bits);
    EXPECT_EQ(Box->ViewPanel->Width, c.ViewW);
    EXPECT_EQ(Box->ViewPanel->Height, c.ViewH);
    EXPECT_EQ(Box->ViewPanel->GetPosition(), (core::TPoint{0, 0}));
    EXPECT_EQ(Box->ContentPanel->GetPosition(), c.ContentPos);
    EXPECT_EQ(bool(Box->HorzScrollBar), !gui::IsEmptyRect(c.HorzBar));
    EXPECT_EQ(bool(Box->VertScrollBar), !gui::IsEmptyRect(c.VertBar));
    int32_t bars = 0;
    for (gui::TFrameControl* child : Box->Children)
      if (dynamic_cast<controls::TFrameScrollBar*>(child)) ++bars;
    EXPECT_EQ(bars, int32_t(bool(Box->HorzScrollBar)) + int32_t(bool(Box->VertScrollBar)));
    if (Box->HorzScrollBar) {
      EXPECT_FALSE(Box->HorzScrollBar->IsVertical());
      EXPECT_EQ(Box->HorzScrollBar->GetBoundsRect(), c.HorzBar);
      EXPECT_EQ(Box->HorzScrollBar->GetEnabled(), c.HorzEnabled);
    }
    if (Box->VertScrollBar) {
      EXPECT_TRUE(Box->VertScrollBar->IsVertical());
      EXPECT_EQ(Box->VertScrollBar->GetBoundsRect(), c.VertBar);
      EXPECT_EQ(Box->VertScrollBar->GetEnabled(), c.VertEnabled);
    }
    if (Box->VertScrollBar && c.VertEnabled) {
      const double range = c.ContentH - c.ViewH;
      EXPECT_FLOAT_EQ(Box->VertScrollBar->Position, float(-c.ContentPos.Y / range));
      EXPECT_FLOAT_EQ(Box->VertScrollBar->PageSize, float(double(c.ViewH) / c.ContentH));
      EXPECT_FLOAT_EQ(Box->VertScrollBar->SmallChange, float(8 / range));
      EXPECT_FLOAT_EQ(Box->VertScrollBar->LargeChange, float(64 / range));
    }
    if (Box->HorzScrollBar && c.HorzEnabled) {
      const double range = c.ContentW - c.ViewW;
      EXPECT_FLOAT_EQ(Box->HorzScrollBar->Position, float(-c.ContentPos.X / range));
      EXPECT_FLOAT_EQ(Box->HorzScrollBar->PageSize, float(double(c.ViewW) / c.ContentW));
    }
  }
}

TEST_F(ScrollBox, ShrinkingTheContentBelowTheOffsetMovesItBack) {
  Box->SetSize(200, 100);
  Box->ContentPanel->SetSize(180, 400);
  Box->VertScrollBar->SetScrollPos(250.0f / 300);
  EXPECT_EQ(Box->ContentPanel->GetPosition(), (core::TPoint{0, -250}));
  // Range now 200 - 100: the offset may be 100 at most.
  Box->ContentPanel->SetSize(180, 200);
  EXPECT_EQ(Box->ContentPanel->GetPosition(), (core::TPoint{0, -100}));
  EXPECT_FLOAT_EQ(Box->VertScrollBar->Position, 1.0f);
  EXPECT_FLOAT_EQ(Box->VertScrollBar->PageSize, 0.5f);
  // Below the view: the bar goes, the content returns to 0.
  Box->ContentPanel->SetSize(180, 60);
  EXPECT_EQ(Box->VertScrollBar, nullptr);
  EXPECT_EQ(Box->ContentPanel->GetPosition(), (core::TPoint{0, 0}));
}

TEST_F(ScrollBox, ABarScrollsTheContentByTheRoundedOffset) {
  Box->SetSize(200, 100);
  Box->ContentPanel->SetSize(503, 100 - T);  // horizontal range 303
  ASSERT_TRUE(Box->HorzScrollBar);
  ASSERT_FALSE(Box->VertScrollBar);
  const int32_t before = Changes->Count;
  struct TStepCase {
    float Position;
    int32_t X;
  };
  for (const TStepCase& s : {TStepCase{0.5f, -152},  // 151.5 to the even neighbour
                             TStepCase{0.25f, -76}, TStepCase{1, -303}, TStepCase{0, 0}}) {
    Box->HorzScrollBar->SetScrollPos(s.Position);
    EXPECT_EQ(Box->ContentPanel->GetPosition().X, s.X) << s.Position;
  }
  EXPECT_EQ(Changes->Count - before, 4);  // each move of the content
  Box->SetHorzScrollSteps(10, 101);
  EXPECT_FLOAT_EQ(Box->HorzScrollBar->SmallChange, float(10.0 / 303));
  EXPECT_FLOAT_EQ(Box->HorzScrollBar->LargeChange, float(101.0 / 303));
  EXPECT_EQ(Box->HorzSteps, (TFrameScrollBox::TSteps{10, 101}));
}

TEST_F(ScrollBox, FixedBitsAreKeptAndOnlyChangesNotify) {
  Box->SetSize(200, 100);
  Box->ContentPanel->SetSize(50, 50);
  Box->SetScrollBars(3);  // ignored while automatic
  EXPECT_EQ(Box->ScrollBars, 0);
  Box->SetAutoScrollBars(false);
  int32_t before = Changes->Count;
  Box->SetScrollBars(2);
  EXPECT_EQ(Box->ScrollBars, 2);
  EXPECT_EQ(Changes->Count - before, 1);
  ASSERT_TRUE(Box->VertScrollBar);
  EXPECT_FALSE(Box->VertScrollBar->GetEnabled());
  before = Changes->Count;
  Box->SetScrollBars(2);  // equal
  EXPECT_EQ(Changes->Count, before);
  // A larger content keeps the bits and enables the bar.
  Box->ContentPanel->SetSize(500, 500);
  EXPECT_EQ(Box->ScrollBars, 2);
  EXPECT_FALSE(Box->HorzScrollBar);
  EXPECT_TRUE(Box->VertScrollBar->GetEnabled());
  Box->SetAutoScrollBars(true);
  EXPECT_EQ(Box->ScrollBars, 3);
}

TEST_F(ScrollBox, TheTopPanelSitsAboveTheViewAndFollowsItsWidth) {
  Box->SetSize(200, 100);
  Box->ContentPanel->SetSize(180, 70);
  EXPECT_EQ(Box->ScrollBars, 0);
  TTopPanel* top = Box->GetTopPanel();
  ASSERT_TRUE(top);
  EXPECT_EQ(Box->GetTopPanel(), top);
  EXPECT_EQ(top->Parent, Box);
  EXPECT_FALSE(top->ContainsPoint(1, 1));
  top->SetSize(5, 40);  // the width follows the view
  // 100 - 40 = 60 < 70: the vertical bar, and the view narrows under the panel.
  EXPECT_EQ(Box->ScrollBars, 2);
  EXPECT_EQ(top->GetBoundsRect(), (core::TRect{0, 0, 200 - T, 40}));
  EXPECT_EQ(Box->ViewPanel->GetBoundsRect(), (core::TRect{0, 40, 200 - T, 100}));
  EXPECT_EQ(Box->VertScrollBar->GetBoundsRect(), (core::TRect{200 - T, 0, 200, 100}));
  top->SetSize(5, 20);
  EXPECT_EQ(Box->ScrollBars, 0);
  EXPECT_EQ(top->GetBoundsRect(), (core::TRect{0, 0, 200, 20}));
  EXPECT_EQ(Box->ViewPanel->GetBoundsRect(), (core::TRect{0, 20, 200, 100}));
}

// Extents near the int32 limit: the range and the offset are taken in 64
// bits, so a content of the largest height scrolls to its end.
TEST_F(ScrollBox, TheLargestContentScrollsToItsEnd) {
  Box->SetSize(200, 100);
  Box->ContentPanel->SetSize(100, INT32_MAX);
  ASSERT_TRUE(Box->VertScrollBar);
  EXPECT_TRUE(Box->VertScrollBar->GetEnabled());
  Box->VertScrollBar->SetScrollPos(1);
  const int32_t end = -(INT32_MAX - 100);
  // Within what the bar's single-precision position can tell apart.
  EXPECT_NEAR(double(Box->ContentPanel->GetPosition().Y), double(end), 256.0);
  Box->ContentPanel->SetPosition(0, INT32_MIN);  // past the end
  EXPECT_EQ(Box->ContentPanel->GetPosition().Y, end);
  EXPECT_FLOAT_EQ(Box->VertScrollBar->Position, 1.0f);
}

// Painted: the content shows only inside the view, shifted by the offset;
// the (transparent) top panel, the bars' strips and the outside of the box
// keep none of it.
TEST_F(ScrollBox, TheViewClipsTheScrolledContent) {
  constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
  Box->SetPosition(10, 10);
  Box->SetSize(100, 100);
  Box->GetTopPanel()->SetSize(0, 20);
  Box->ContentPanel->SetSize(300, 300);
  auto* fill = core::Create<gui::fixture::TColorControl>(Box->CreateChildFrame(), kRed);
  fill->SetSize(300, 300);
  auto* mark = core::Create<gui::fixture::TColorControl>(Box->CreateChildFrame(), kGreen);
  mark->SetBoundsRect({60, 60, 70, 70});
  // The view: 100 - T wide, 100 - 20 - T high, at y 20 of the box.
  ASSERT_EQ(Box->ViewPanel->GetBoundsRect(), (core::TRect{0, 20, 100 - T, 100 - T}));
  Box->HorzScrollBar->SetScrollPos(50.0f / (300 - (100 - T)));
  Box->VertScrollBar->SetScrollPos(50.0f / (300 - (80 - T)));
  ASSERT_EQ(Box->ContentPanel->GetPosition(), (core::TPoint{-50, -50}));
  gui::fixture::TPaintingCanvas canvas(200, 200);
  gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, 200, 200);
  const std::vector<uint8_t> rgb = canvas.RgbBytes();
  const auto at = [&](int32_t X, int32_t Y) {
    const size_t i = size_t(Y * 200 + X) * 3;
    return uint32_t(0xFF000000u | rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  };
  // On the form the view spans (10, 30) to (94, 94); the mark sits at
  // (10 + 60 - 50, 30 + 60 - 50).
  EXPECT_EQ(at(10, 30), kRed);
  EXPECT_EQ(at(93, 93), kRed);
  EXPECT_EQ(at(20, 40), kGreen);
  EXPECT_EQ(at(29, 49), kGreen);
  EXPECT_EQ(at(30, 50), kRed);
  for (core::TPoint p :
       {core::TPoint{50, 10}, core::TPoint{50, 29}, core::TPoint{95, 50}, core::TPoint{50, 95},
        core::TPoint{9, 50}, core::TPoint{150, 150}, core::TPoint{111, 40}})
    EXPECT_NE(at(p.X, p.Y), kRed) << p.X << "," << p.Y;
}

// Through the device as a form sends it: the mouse passes the box and its
// panels to the content's controls or to the box's parent, and presses on
// the bar step the content by the line and page steps.
TEST_F(ScrollBox, TheMouseReachesTheContentAndTheBarStepsByPixels) {
  Box->SetSize(200, 100);
  Box->ContentPanel->SetSize(180, 400);  // vertical range 300
  auto* child = core::Create<gui::TFrameControl>(Box->CreateChildFrame());
  child->SetBoundsRect({10, 10, 50, 30});
  core::TRef<TCounter> childMouse = core::New<TCounter>(), rootMouse = core::New<TCounter>();
  child->GetEvents()->Add(gui::ceMouseEvent, childMouse.Get());
  Root->GetEvents()->Add(gui::ceMouseEvent, rootMouse.Get());
  constexpr int32_t kLeftHeld = 0x10;
  const auto click = [&](int32_t X, int32_t Y) {
    Device->DispatchMouse(Root->Frame, {X, Y}, {X, Y}, kLeftHeld, 1, 1, true);
    Device->DispatchMouse(Root->Frame, {X, Y}, {X, Y}, 0, 2, 1, true);
  };
  click(20, 20);
  EXPECT_EQ(childMouse->Count, 2);
  EXPECT_EQ(rootMouse->Count, 0);
  click(150, 60);  // inside the box, over no control of the content
  EXPECT_EQ(rootMouse->Count, 2);
  ASSERT_TRUE(Box->VertScrollBar);
  // The lower arrow (the bar's last T pixels): one line of 8 pixels.
  click(200 - T / 2, 100 - T / 2);
  EXPECT_EQ(Box->ContentPanel->GetPosition(), (core::TPoint{0, -8}));
  // Below the thumb: one page of 64.
  click(200 - T / 2, 60);
  EXPECT_EQ(Box->ContentPanel->GetPosition(), (core::TPoint{0, -72}));
}

TEST_F(ScrollBox, ATableWithoutABarCreatorFailsClearly) {
  controls::TScrollBarCreator saved = controls::ControlCreators().ScrollBar;
  controls::ControlCreators().ScrollBar = nullptr;
  Box->BarCreator = nullptr;
  Box->SetSize(100, 100);
  EXPECT_THROW(Box->ContentPanel->SetSize(500, 50), core::EAssertionFailed);
  controls::ControlCreators().ScrollBar = saved;
  Box->ContentPanel->SetSize(500, 60);
  EXPECT_TRUE(Box->HorzScrollBar);
}

}  // namespace scroll_box_test
}  // namespace lists
