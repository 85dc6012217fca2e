// Transitions on a stand-in renderer: which item is drawn or rendered into a
// texture for each filter kind, role and progress, the cached filter across
// resizes, the video transition's targets, flags and scale factors, and the
// views the items are given.
#include "render3d/transitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/window/monitors.h"
#include "render3d/tests/fake_renderer.h"

namespace render3d {
namespace {

using testing_support::Fake;
using testing_support::TFakeEngineFixture;

std::vector<std::string> Log;

// Logs "1" when drawn directly and "t1" when rendered for the effecter.
class TLogItem : public TDrawItem {
 public:
  explicit TLogItem(std::string Name) : Name_(std::move(Name)) {}
  void Draw(T3DDrawer* D) override {
    Log.push_back((D->TransitionItem == this ? "t" : "") + Name_);
    Seen = D->CurrentView;
    FlagSeen = TransitionFlag;
    In3DSeen = D->In3DTransition;
    ScaleSeen = {float(D->ScaleX), float(D->ScaleY)};
    if (OnDraw) OnDraw(D);
    if (Throw) throw std::runtime_error("draw failed");
  }
  TViewState Seen;
  uint8_t FlagSeen = 0, In3DSeen = 0;
  core::TFloatPoint ScaleSeen;
  std::function<void(T3DDrawer*)> OnDraw;
  bool Throw = false;

 private:
  std::string Name_;
};

class TTransitionsTestEffecter : public TCustomD3DEffecter {
 public:
  explicit TTransitionsTestEffecter(T3DScreen* Screen) : Texture(core::Create<TCustomTexture>(Screen)) {}
  TRect GetViewportRect() override { return ViewportRect; }
  void SetViewportRect(const TRect& R) override { ViewportRect = R; }
  void SetViewRect(const TRect&) override {}
  void BeginTargets(bool Two) override { Log.push_back(Two ? "targets 2" : "targets 1"); }
  bool RenderInto(const TRenderCallback& Callback) override { return Callback(); }
  void SwitchTarget() override { Log.push_back("switch"); }
  void ReleaseTargets() override { Log.push_back("release"); }
  TCustomTexture* RenderItemTexture(const TRenderCallback& Callback, uint8_t M, const TViewState&) override {
    Mode = M;
    Callback();
    return Texture;
  }
  TRect ViewportRect;
  uint8_t Mode = 0;
  TCustomTexture* Texture;

 protected:
  void Dispose() override {
    core::FreeAndNilObj(Texture);
    TCustomD3DEffecter::Dispose();
  }
};
TCustomD3DEffecter* MakeEffecter(T3DScreen* Screen, TRenderTargetManager*) {
  return core::Create<TTransitionsTestEffecter>(Screen);
}

int FiltersMade = 0, FiltersFreed = 0;
TRect LastRect;
enum TKind { kOther, kOverturn, kTwoSlides, kPush, kSlide };
TKind NextKind = kOther;
float NextLength = 1000;

template <class Base>
class TTestFilter : public Base {
 public:
  void Draw(TCustomTexture* Texture) override {
    Log.push_back(Texture ? "show" : "show nothing");
    PositionsShown.push_back(this->Position);
  }
  std::vector<float> PositionsShown;

 protected:
  void Dispose() override {
    ++FiltersFreed;
    Base::Dispose();
  }
};

// The scene's video filter: logs its operations; its item is a TLogItem "video".
class TTestSlideFilter : public TTestFilter<TSlideEffFilter> {
 public:
  TTestSlideFilter() {
    Flag = 7;
    RootItem = core::Create<TLogItem>("video");
  }
  void Prepare(TCustomD3DEffecter*) override { Log.push_back("prepare"); }
  void Finish() override { Log.push_back("finish"); }
  void LoadResources(core::TRefObject*) override {}
  void SetProgress(float P) override {
    Log.push_back("progress");
    Progress = P;
  }
  void SetItems(TDrawItem* A, TDrawItem* B) override {
    Log.push_back("items");
    First = A;
    Second = B;
  }
  float Progress = -1;
  TDrawItem *First = nullptr, *Second = nullptr;
};

TDrawFilter* MakeFilter(const TRect& Rect, core::TRefObject*, double, float, TDrawItem*) {
  ++FiltersMade;
  LastRect = Rect;
  TDrawFilter* f = nullptr;
  switch (NextKind) {
    case kOther:
      f = core::Create<TTestFilter<TDrawFilter>>();
      break;
    case kOverturn:
      f = core::Create<TTestFilter<TOverturnEffect>>();
      break;
    case kTwoSlides:
      f = core::Create<TTestFilter<TTwoSlidesEffect>>();
      break;
    case kPush:
      f = core::Create<TTestFilter<TPushFilter>>();
      break;
    case kSlide:
      f = core::Create<TTestSlideFilter>();
      break;
  }
  f->Length = NextLength;
  f->ReciprocalLength = 1.0 / NextLength;
  f->RenderMode = 3;
  return f;
}

class TTransitionTest : public TFakeEngineFixture {
 protected:
  void SetUp() override {
    TFakeEngineFixture::SetUp();
    Log.clear();
    FiltersMade = FiltersFreed = 0;
    NextKind = kOther;
    NextLength = 1000;
    CreateD3DEffecterHook = &MakeEffecter;
    CreateDrawFilterHook = &MakeFilter;
    Device = core::New<TDrawDevice>(TWindowHandle(7));
    Device->SetBounds({0, 0, 64, 48}, {0, 0}, false);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
    Drawer = core::New<T3DDrawer>(Screen.Get());
    Drawer->PrepareFrame();
    Item1 = core::New<TLogItem>("1");
    Item2 = core::New<TLogItem>("2");
    Transition = core::New<TTransition>();
    Transition->Duration = 1000;
    // The root item of the scene draws the transition for every frame.
    Root = core::New<TLogItem>("root");
    Root->OnDraw = [this](T3DDrawer* D) {
      D->DrawTransition(Item1.Get(), Item2.Get(), Transition.Get(), View, Size);
    };
  }
  void TearDown() override {
    Root = nullptr;
    Transition = nullptr;
    Item1 = Item2 = nullptr;
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
    CreateD3DEffecterHook = nullptr;
    CreateDrawFilterHook = nullptr;
    platform::SetVirtualMonitors({});
    TFakeEngineFixture::TearDown();
  }
  // One frame at Position; the log without the root's own entry.
  std::vector<std::string> Frame(double Position) {
    Transition->Position = Position;
    Log.clear();
    Drawer->DrawItemDirect(Root.Get());
    Log.erase(Log.begin());
    return Log;
  }
  TTestSlideFilter* SlideFilter() { return dynamic_cast<TTestSlideFilter*>(Transition->Filter); }

  TViewState View = [] {
    TViewState v;
    v.Viewport = {0, 0, 64, 48};
    v.ViewRect = {4, 3, 60, 45};
    v.SizeX = 56;
    v.SizeY = 42;
    return v;
  }();
  core::TFloatPoint Size{28, 21};
  core::TRef<TDrawDevice> Device;
  core::TRef<T3DScreen> Screen;
  core::TRef<T3DDrawer> Drawer;
  core::TRef<TLogItem> Item1, Item2, Root;
  core::TRef<TTransition> Transition;
};

using TLog = std::vector<std::string>;

// Which items are drawn directly ("1"), rendered into the texture ("t1") and
// shown through the filter ("show"), by kind, role and progress.
TEST_F(TTransitionTest, RolesByKindAndProgress) {
  const struct {
    TKind Kind;
    uint8_t Reversed;
    double Position;  // of 1000
    TLog Expected;
  } cases[] = {
      {kOverturn, 0, 499, {"targets 1", "t1", "show", "release"}},
      {kOverturn, 0, 500, {"targets 1", "t2", "show", "release"}},
      {kOverturn, 1, 499, {"targets 1", "t2", "show", "release"}},
      {kOverturn, 1, 500, {"targets 1", "t1", "show", "release"}},
      {kTwoSlides, 0, 0, {"targets 1", "t2", "show", "t1", "show", "release"}},
      {kTwoSlides, 0, 500, {"targets 1", "t1", "show", "t2", "show", "release"}},
      {kTwoSlides, 1, 0, {"targets 1", "t1", "show", "t2", "show", "release"}},
      {kTwoSlides, 1, 999, {"targets 1", "t2", "show", "t1", "show", "release"}},
      {kPush, 0, 250, {"targets 1", "t1", "show", "t2", "show", "release"}},
      // Reversed, a push has no role of its own: the other filters' order.
      {kPush, 1, 250, {"targets 1", "2", "t1", "show", "release"}},
      {kOther, 0, 0, {"targets 1", "1", "t2", "show", "release"}},
      {kOther, 1, 700, {"targets 1", "2", "t1", "show", "release"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " reversed " << int(c.Reversed) << " at "
                                    << c.Position);
    core::FreeAndNilObj(Transition->Filter);
    NextKind = c.Kind;
    Frame(0);  // makes the filter
    Transition->Filter->Reversed = c.Reversed;
    EXPECT_EQ(Frame(c.Position), c.Expected);
    EXPECT_EQ(Drawer->TransitionItem, nullptr);
    EXPECT_EQ(Drawer->EffectItem->Filter, nullptr);
  }
}

// A slide that draws a transition of its own while it is rendered for the
// outer one (a show within a slide): both filters show their pictures, and
// the outer transition's state is whole again afterwards.
TEST_F(TTransitionTest, TransitionInsideARenderedSlideLeavesTheOuterOneWhole) {
  NextKind = kTwoSlides;
  core::TRef<TLogItem> a = core::New<TLogItem>("a"), b = core::New<TLogItem>("b");
  core::TRef<TTransition> inner = core::New<TTransition>();
  inner->Duration = 1000;
  inner->Position = 500;
  TDrawItem* outerItem = nullptr;
  Item2->OnDraw = [&](T3DDrawer* D) {
    if (D->TransitionItem != Item2.Get()) return;
    D->DrawTransition(a.Get(), b.Get(), inner.Get(), View, Size);
    outerItem = D->TransitionItem;
  };
  EXPECT_EQ(Frame(0), (TLog{"targets 1", "t2", "targets 1", "ta", "show", "tb", "show", "release", "show",
                            "t1", "show", "release"}));
  EXPECT_EQ(outerItem, Item2.Get());
  EXPECT_EQ(Drawer->TransitionItem, nullptr);
  EXPECT_EQ(Drawer->EffectItem->Filter, nullptr);
}

// The first slide of a push is rendered with the filter reversed (position
// and direction), which is undone before the second.
TEST_F(TTransitionTest, PushRendersTheFirstSlideReversed) {
  NextKind = kPush;
  Frame(250);
  auto* push = dynamic_cast<TTestFilter<TPushFilter>*>(Transition->Filter);
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->PositionsShown, (std::vector<float>{750, 250}));
  EXPECT_EQ(push->Position, 250);
  EXPECT_EQ(push->Direction, 1);
  auto* effecter = static_cast<TTransitionsTestEffecter*>(Drawer->Effecter);
  EXPECT_EQ(effecter->Mode, 3);  // the filter's render mode
}

TEST_F(TTransitionTest, PushReverseSwapsDirections) {
  const struct { uint8_t Direction, Reversed; } cases[] = {{1, 2}, {2, 1}, {3, 4}, {4, 3}, {0, 0}, {9, 9}};
  for (const auto& c : cases) {
    core::TRef<TTestFilter<TPushFilter>> push = core::New<TTestFilter<TPushFilter>>();
    push->Length = 10;
    push->Position = 3;
    push->Direction = c.Direction;
    push->Reverse();
    EXPECT_EQ(push->Direction, c.Reversed);
    EXPECT_EQ(push->Position, 7);
  }
}

// At and past the end only the second slide is drawn, in its own centred
// layout; position 0 already draws the transition.
TEST_F(TTransitionTest, PositionAtTheLengthDrawsTheSecondItemOnly) {
  EXPECT_EQ(Frame(1000), (TLog{"2"}));
  EXPECT_EQ(Item2->Seen.SizeX, 28);
  EXPECT_EQ(Item2->Seen.SizeY, 21);
  EXPECT_EQ(Item2->Seen.Offset.X, (64 - 28) * 0.5f);
  EXPECT_EQ(Item2->Seen.Offset.Y, (48 - 21) * 0.5f);
  EXPECT_EQ(Frame(5000), (TLog{"2"}));
  EXPECT_EQ(Frame(std::numeric_limits<double>::infinity()), (TLog{"2"}));
  EXPECT_EQ(Frame(1e300), (TLog{"2"}));
  EXPECT_EQ(Frame(999.9), (TLog{"targets 1", "1", "t2", "show", "release"}));
  EXPECT_EQ(Frame(0), (TLog{"targets 1", "1", "t2", "show", "release"}));
  // Before the start and NaN count as the start.
  EXPECT_EQ(Frame(-5), (TLog{"targets 1", "1", "t2", "show", "release"}));
  EXPECT_EQ(Frame(std::nan("")), (TLog{"targets 1", "1", "t2", "show", "release"}));
  EXPECT_EQ(FiltersMade, 1);
}

// Filters whose length a project made unusable show the second slide.
TEST_F(TTransitionTest, FilterOfNoUsableLengthDrawsTheSecondItem) {
  for (float length : {0.0f, -1.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(length);
    core::FreeAndNilObj(Transition->Filter);
    NextLength = length;
    EXPECT_EQ(Frame(0.5), (TLog{"2"}));
  }
}

TEST_F(TTransitionTest, WithoutTransitionTheFirstItemDrawsInTheViewGiven) {
  Root->OnDraw = [this](T3DDrawer* D) { D->DrawTransition(Item1.Get(), Item2.Get(), nullptr, View, Size); };
  EXPECT_EQ(Frame(0), (TLog{"1"}));
  EXPECT_EQ(Item1->Seen.SizeX, View.SizeX);
  EXPECT_EQ(Item1->Seen.Offset.X, View.Offset.X);
  EXPECT_EQ(Item1->Seen.Offset.Y, View.Offset.Y);
  EXPECT_EQ(FiltersMade, 0);
}

// Without a filter factory or an effecter the second slide stands alone.
TEST_F(TTransitionTest, WithoutFactoryOrEffecterTheSecondItemDraws) {
  CreateDrawFilterHook = nullptr;
  EXPECT_EQ(Frame(500), (TLog{"2"}));
  CreateDrawFilterHook = &MakeFilter;
  core::FreeAndNilObj(Drawer->Effecter);
  CreateD3DEffecterHook = nullptr;
  EXPECT_EQ(Frame(500), (TLog{"2"}));
}

// A resize remakes a 2D filter for the new rectangle; the video filter stays.
TEST_F(TTransitionTest, ResizeRemakesA2DFilterButKeepsASlideFilter) {
  Frame(100);
  Frame(200);
  EXPECT_EQ(FiltersMade, 1);
  EXPECT_EQ(LastRect, (TRect{4, 3, 60, 45}));
  View.ViewRect = {0, 0, 64, 40};
  Frame(300);
  EXPECT_EQ(FiltersMade, 2);
  EXPECT_EQ(FiltersFreed, 1);
  EXPECT_EQ(LastRect, (TRect{0, 0, 64, 40}));
  EXPECT_EQ(Transition->Filter->Rect, (TRect{0, 0, 64, 40}));
  // Two empty rectangles are the same.
  View.ViewRect = {5, 5, 5, 9};
  Frame(300);
  View.ViewRect = {9, 9, 2, 2};
  Frame(300);
  EXPECT_EQ(FiltersMade, 3);

  core::FreeAndNilObj(Transition->Filter);
  NextKind = kSlide;
  FiltersMade = 0;
  Frame(100);
  View.ViewRect = {0, 0, 32, 24};
  Frame(200);
  EXPECT_EQ(FiltersMade, 1);
  EXPECT_EQ(Transition->Filter->Rect, (TRect{9, 9, 2, 2}));  // the rectangle it was made for
}

// A video transition: both slides into the two targets with the filter's
// flag, then the filter's own item at the slide-to-target ratio.
TEST_F(TTransitionTest, VideoTransitionRendersBothSlidesThenTheEffectItem) {
  NextKind = kSlide;
  const int clears = Fake().Clears;
  EXPECT_EQ(Frame(250), (TLog{"targets 2", "t1", "switch", "t2", "switch", "progress", "items", "prepare",
                              "video", "finish", "release"}));
  TTestSlideFilter* f = SlideFilter();
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->Progress, 0.25f);
  EXPECT_EQ(f->First, Item1.Get());
  EXPECT_EQ(f->Second, Item2.Get());
  EXPECT_EQ(Fake().Clears, clears + 1);  // the second slide's viewport to black
  for (TLogItem* item : {Item1.Get(), Item2.Get()}) {
    EXPECT_EQ(item->FlagSeen, 7);
    EXPECT_EQ(item->In3DSeen, 1);
    EXPECT_EQ(item->Seen.Viewport, (TRect{0, 0, 64, 48}));
    EXPECT_EQ(item->Seen.ViewRect.Right, 56);  // the rectangle's size at the origin
    EXPECT_EQ(item->Seen.ViewRect.Bottom, 42);
    EXPECT_EQ(item->TransitionFlag, 0);
  }
  EXPECT_EQ(Item2->Seen.SizeX, 28);
  auto* video = static_cast<TLogItem*>(f->RootItem);
  EXPECT_EQ(video->ScaleSeen.X, 28.0f / 56);
  EXPECT_EQ(video->ScaleSeen.Y, 21.0f / 42);
  EXPECT_EQ(video->In3DSeen, 0);
  EXPECT_EQ(video->Seen.SizeX, 28);
  EXPECT_EQ(Drawer->In3DTransition, 0);
  EXPECT_EQ(Drawer->TransitionItem, nullptr);
}

// The ratios belong to the effect's item: every later frame crops at 1.0
// again (they used to stay at the last video transition's values).
TEST_F(TTransitionTest, ScaleFactorsReturnToOneAfterAVideoTransition) {
  NextKind = kSlide;
  Frame(250);
  EXPECT_EQ(Drawer->ScaleX, 1.0);
  EXPECT_EQ(Drawer->ScaleY, 1.0);
  Frame(1000);  // the next slide alone
  EXPECT_EQ(Item2->ScaleSeen.X, 1.0f);
  EXPECT_EQ(Item2->ScaleSeen.Y, 1.0f);
}

// A failing item leaves no flag, target, scale or transition item behind.
TEST_F(TTransitionTest, VideoTransitionCleansUpWhenAnItemFails) {
  NextKind = kSlide;
  Frame(0);
  static_cast<TLogItem*>(SlideFilter()->RootItem)->Throw = true;
  EXPECT_THROW(Frame(250), std::runtime_error);
  EXPECT_EQ(Log, (TLog{"root", "targets 2", "t1", "switch", "t2", "switch", "progress", "items", "prepare",
                       "video", "finish", "release"}));
  EXPECT_EQ(Drawer->ScaleX, 1.0);
  static_cast<TLogItem*>(SlideFilter()->RootItem)->Throw = false;
  Item1->Throw = true;
  Log.clear();
  EXPECT_THROW(Drawer->DrawItemDirect(Root.Get()), std::runtime_error);
  EXPECT_EQ(Log, (TLog{"root", "targets 2", "t1", "release"}));
  EXPECT_EQ(Item1->TransitionFlag, 0);
  EXPECT_EQ(Item2->TransitionFlag, 0);
  EXPECT_EQ(Drawer->In3DTransition, 0);
  EXPECT_EQ(Drawer->TransitionItem, nullptr);
  EXPECT_EQ(Drawer->Nesting, 0);
}

// A transition whose viewport lies beside the screen draws nothing at all.
TEST_F(TTransitionTest, ItemOutsideTheViewportDrawsNothing) {
  for (TKind kind : {kOther, kOverturn, kSlide}) {
    core::FreeAndNilObj(Transition->Filter);
    NextKind = kind;
    View.Viewport = {64, 0, 128, 48};
    EXPECT_EQ(Frame(500), TLog{});
    View.Viewport = {-2000000000, -2000000000, -1999999936, -1999999952};
    EXPECT_EQ(Frame(500), TLog{});
    View.Viewport = {0, 0, 64, 48};
  }
}

// The screen takes a new size when its frame begins, after the drawer has
// sized itself: the first frame after a restore from nothing (a minimised
// window) must still show the transition, which lies on the new screen.
TEST_F(TTransitionTest, FirstFrameAfterTheScreenGrowsShowsTheTransition) {
  for (TKind kind : {kOther, kSlide}) {
    SCOPED_TRACE(kind);
    core::FreeAndNilObj(Transition->Filter);
    NextKind = kind;
    Device->SetBounds({0, 0, 0, 0}, {0, 0}, false);
    Frame(500);
    Device->SetBounds({0, 0, 64, 48}, {0, 0}, false);
    EXPECT_FALSE(Frame(500).empty());
  }
}

TEST_F(TTransitionTest, CenterInTargetCentresTheViewRectangle) {
  TViewState in;
  in.Viewport = {10, 20, 110, 220};
  in.ViewRect = {5, 5, 45, 25};
  in.SizeX = 80;
  in.SizeY = 40;
  in.Offset = {3, 4};
  TViewState out;
  Drawer->CenterInTarget(out, in);
  EXPECT_EQ(out.Viewport, in.Viewport);
  EXPECT_EQ(out.Offset.X, 10);
  EXPECT_EQ(out.Offset.Y, 20);
  EXPECT_EQ(out.ViewRect.Left, 30);
  EXPECT_EQ(out.ViewRect.Top, 90);
  EXPECT_EQ(out.ViewRect.Right, 70);
  EXPECT_EQ(out.ViewRect.Bottom, 110);
  EXPECT_EQ(out.SizeX, 40);
  EXPECT_EQ(out.SizeY, 20);
}

// The rendered item draws in its view moved to the origin of its viewport.
TEST_F(TTransitionTest, RenderItemForFilterDrawsInTheRebasedView) {
  TViewState in;
  in.Viewport = {10, 20, 50, 40};
  in.ViewRect = {0, 0, 40, 20};
  in.SizeX = 40;
  in.SizeY = 20;
  in.Offset = {12, 24};
  Root->OnDraw = [&](T3DDrawer* D) {
    EXPECT_EQ(D->RenderItemForFilter(Item1.Get(), 5, in), static_cast<TTransitionsTestEffecter*>(D->Effecter)->Texture);
  };
  Frame(0);
  EXPECT_EQ(Item1->Seen.Viewport, (TRect{0, 0, 40, 20}));
  EXPECT_EQ(Item1->Seen.Offset.X, 2);
  EXPECT_EQ(Item1->Seen.Offset.Y, 4);
  EXPECT_EQ(static_cast<TTransitionsTestEffecter*>(Drawer->Effecter)->Mode, 5);
  EXPECT_EQ(Drawer->TransitionItem, nullptr);
  EXPECT_FALSE(Drawer->DrawTransitionItem());  // nothing to draw outside a render
}

TDrawFilter* ThrowingFactory(const TRect&, core::TRefObject*, double, float, TDrawItem*) {
  throw std::runtime_error("factory failed");
}
TDrawFilter* NilFactory(const TRect&, core::TRefObject*, double, float, TDrawItem*) { return nullptr; }
class TThrowingPush : public TTestFilter<TPushFilter> {
 public:
  void Draw(TCustomTexture*) override { throw std::runtime_error("filter failed"); }
};
TDrawFilter* MakeThrowingPush(const TRect&, core::TRefObject*, double, float, TDrawItem*) {
  TDrawFilter* f = core::Create<TThrowingPush>();
  f->Length = 1000;
  f->ReciprocalLength = 0.001;
  return f;
}

// A factory that raises caches nothing, one that answers nil shows the second
// slide, and a filter raising while it shows the first slide of a push leaves
// the push as it was and the targets returned.
TEST_F(TTransitionTest, FailingFactoryOrFilterLeavesNothingBehind) {
  CreateDrawFilterHook = &ThrowingFactory;
  EXPECT_THROW(Frame(500), std::runtime_error);
  EXPECT_EQ(Transition->Filter, nullptr);
  EXPECT_EQ(Drawer->Nesting, 0);
  CreateDrawFilterHook = &NilFactory;
  EXPECT_EQ(Frame(500), (TLog{"2"}));
  CreateDrawFilterHook = &MakeThrowingPush;
  EXPECT_THROW(Frame(300), std::runtime_error);
  EXPECT_EQ(Log.back(), "release");
  auto* push = dynamic_cast<TPushFilter*>(Transition->Filter);
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->Position, 300);
  EXPECT_EQ(push->Direction, 1);
  EXPECT_EQ(Drawer->EffectItem->Filter, nullptr);
  EXPECT_EQ(Drawer->EffectItem->Texture, nullptr);
  EXPECT_EQ(Drawer->TransitionItem, nullptr);
  // A cached filter outlives a factory that fails from now on.
  CreateDrawFilterHook = &ThrowingFactory;
  EXPECT_THROW(Frame(300), std::runtime_error);
  EXPECT_EQ(Transition->Filter, push);
}

}  // namespace
}  // namespace render3d
