// The root draw item: which slides and transition it selects for a time
// from the slide containers, when it reports a change, the sub-frames of its
// motion blur (their average against numpy's), the loop offset of a repeated
// show's sub-frames, and the bands around the slide area.
#include "scene/root_item.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/raster/sys_bitmap.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/scene_render_support.h"
#include "scene/tests/slide_test_support.h"

namespace scene {
namespace {

class TFixedClock : public ITiming {
 public:
  double GetTime() override { return Now; }
  double Now = 0;
};

// A slide that records the times it is moved to and draws two colours that
// follow the last one: the left half (40 + 2 t', 200 - t', 90), the right
// half (250 - 3 t', 10 + t', 30), with t' the time less 1000.
class TTimedSlide : public TXylSlide {
 public:
  explicit TTimedSlide(TXylSlideHost* Host) : TXylSlide(Host) {}
  void MoveToTime(double Time, bool) override {
    Times.push_back(Time);
    Last = Time;
  }
  void Draw(render3d::T3DDrawer* Drawer) override {
    const int32_t t = int32_t(Last - 1000);
    const int32_t w = int32_t(NaturalSize.X), h = int32_t(NaturalSize.Y);
    Drawer->ClearRect(Argb(40 + 2 * t, 200 - t, 90), {0, 0, w / 2, h});
    Drawer->ClearRect(Argb(250 - 3 * t, 10 + t, 30), {w / 2, 0, w, h});
  }
  static uint32_t Argb(int32_t R, int32_t G, int32_t B) {
    return 0xFF000000u | uint32_t(R) << 16 | uint32_t(G) << 8 | uint32_t(B);
  }
  std::vector<double> Times;
  double Last = 0;
};

struct TShowRig {
  TShowRig() : Host(test_support::MakeTestHost()), Clock(core::New<TFixedClock>()) {}
  // A container of a new slide with Timing, LoopOffset and, when Effect, a
  // transition with a description.
  TDrawContainer* Add(TSlideTiming Timing, bool WithTransition = false, bool Effect = true, double LoopOffset = 0) {
    auto c = core::New<TDrawContainer>();
    auto slide = core::New<TTimedSlide>(Host.Get());
    slide->SetNaturalSize({32, 16});
    slide->Begin = Timing.Start - LoopOffset;
    slide->NextBegin = Timing.NextStart - LoopOffset;
    slide->IncomingTime = Timing.EffectTime;
    slide->OutgoingTime = Timing.NextEffectTime;
    c->Slide = slide;
    c->Timing = Clock;
    c->SlideTiming = Timing;
    c->LoopOffset = LoopOffset;
    c->Index = int32_t(Containers.size());
    if (WithTransition) {
      c->Transition = core::New<TXylFilter>();
      if (Effect) c->Transition->SetEffect(core::New<TXylEffect>(tkDissolve));
    }
    Containers.push_back(c);
    Pointers.push_back(c.Get());
    return c.Get();
  }
  TTimedSlide* Slide(int32_t I) const { return static_cast<TTimedSlide*>(Containers[size_t(I)]->Slide.Get()); }
  bool Select(TRootItem& Root, double Now, render3d::TDrawItem* Overlay = nullptr) {
    Clock->Now = Now;
    return Root.SelectSlides(Pointers.data(), int32_t(Pointers.size()), Overlay);
  }
  core::TRef<TXylSlideHost> Host;
  core::TRef<TFixedClock> Clock;
  std::vector<core::TRef<TDrawContainer>> Containers;
  std::vector<TDrawContainer*> Pointers;
};

class TOverlay : public render3d::TDrawItem {
 public:
  void Draw(render3d::T3DDrawer*) override {}
};

TEST(RootItem, SelectionCases) {
  TShowRig rig;
  rig.Add({0, 3000, 0, 1000});
  rig.Add({3000, 7000, 1000, 1000}, true);
  auto overlay = core::New<TOverlay>();
  TRootItem root;
  // Exactly at the second slide's start: its transition begins.
  ASSERT_TRUE(rig.Select(root, 3000, overlay.Get()));
  EXPECT_TRUE(root.InTransition);
  ASSERT_EQ(root.Children->Count(), 3);
  EXPECT_EQ(root.Child(0), rig.Slide(0));
  EXPECT_EQ(root.Child(1), rig.Slide(1));
  EXPECT_EQ(root.Child(2), overlay.Get());
  EXPECT_EQ(root.Transition, rig.Containers[1]->Transition.Get());
  // A millisecond earlier: the first slide alone.
  ASSERT_TRUE(rig.Select(root, 2999, overlay.Get()));
  EXPECT_FALSE(root.InTransition);
  ASSERT_EQ(root.Children->Count(), 2);
  EXPECT_EQ(root.Child(0), rig.Slide(0));
  EXPECT_EQ(root.Child(1), overlay.Get());
  EXPECT_EQ(root.Transition, nullptr);
  EXPECT_EQ(root.Time, 2999);
  // Inside the transition: both move to the time, the filter's position is
  // the time since the incoming slide's start.
  ASSERT_TRUE(rig.Select(root, 3500));
  EXPECT_EQ(rig.Slide(0)->Last, 3500);
  EXPECT_EQ(rig.Slide(1)->Last, 3500);
  EXPECT_EQ(root.TransitionPosition, 500);
  EXPECT_EQ(root.Child(2), nullptr);
  // After the last slide's end the incoming slide's time is held there.
  ASSERT_TRUE(rig.Select(root, 9000));
  EXPECT_EQ(rig.Slide(1)->Last, 8000);
  EXPECT_EQ(root.Time, 8000);
  EXPECT_EQ(root.Child(0), rig.Slide(1));
  // Before the first slide and without containers: nothing.
  EXPECT_FALSE(rig.Select(root, -1));
  EXPECT_EQ(root.Children->Count(), 0);
  EXPECT_FALSE(root.SelectSlides(nullptr, 0, overlay.Get()));
  EXPECT_EQ(root.Children->Count(), 0);
  // The proxy's form without a supply of containers.
  EXPECT_FALSE(root.SelectSlides(static_cast<core::TRefObject*>(nullptr), 0, 0.0, 0));
}

// The draw proxy's form selects from what the owner's feed supplies.
TEST(RootItem, ProxyFormAsksTheFeed) {
  TShowRig rig;
  rig.Add({0, 3000, 0, 0});
  TRootItem root;
  double asked = -1;
  root.Feed = [&](core::TRefObject*, double Time, std::vector<TDrawContainer*>& Containers,
                  render3d::TDrawItem*& Overlay) {
    asked = Time;
    rig.Clock->Now = Time;
    Containers = rig.Pointers;
    Overlay = nullptr;
    return true;
  };
  EXPECT_TRUE(root.SelectSlides(static_cast<core::TRefObject*>(nullptr), 0, 1200.0, 0));
  EXPECT_EQ(asked, 1200);
  EXPECT_EQ(root.Child(0), rig.Slide(0));
  EXPECT_EQ(rig.Slide(0)->Last, 1200);
}

// Frame after frame the selection reuses its lists and the feed's list: it
// allocates nothing per frame.
TEST(RootItem, SelectionKeepsItsListsFromFrameToFrame) {
  TShowRig rig;
  rig.Add({0, 3000, 0, 1000});
  rig.Add({3000, 7000, 1000, 1000}, true);
  auto overlay = core::New<TOverlay>();
  TRootItem root;
  ASSERT_TRUE(rig.Select(root, 3500, overlay.Get()));
  ASSERT_TRUE(rig.Select(root, 3600, overlay.Get()));
  root.Reset();
  EXPECT_GE(root.Children->Capacity(), 3);
  EXPECT_GE(root.PrevChildren->Capacity(), 3);
  EXPECT_EQ(root.Children->Count(), 0);
  EXPECT_EQ(root.PrevChildren->Count(), 3);
  EXPECT_EQ(root.PrevChildren->GetItem(2), overlay.Get());
  // The proxy's form hands its feed the list of the frame before, emptied.
  std::vector<size_t> capacities;
  bool emptied = true;
  root.Feed = [&](core::TRefObject*, double Time, std::vector<TDrawContainer*>& Containers,
                  render3d::TDrawItem*& Overlay) {
    capacities.push_back(Containers.capacity());
    emptied = emptied && Containers.empty();
    rig.Clock->Now = Time;
    Containers.insert(Containers.end(), rig.Pointers.begin(), rig.Pointers.end());
    Overlay = nullptr;
    return true;
  };
  for (double t : {3700.0, 3800.0, 3900.0})
    EXPECT_TRUE(root.SelectSlides(static_cast<core::TRefObject*>(nullptr), 0, t, 0));
  EXPECT_TRUE(emptied);
  ASSERT_EQ(capacities.size(), 3u);
  EXPECT_GE(capacities[1], 2u);
  EXPECT_GE(capacities[2], 2u);
  EXPECT_EQ(root.Child(1), rig.Slide(1));
}

TEST(RootItem, TransitionWithoutEffectKeepsTheOutgoingSlide) {
  TShowRig rig;
  rig.Add({0, 3000, 0, 1000});
  rig.Add({3000, 7000, 1000, 1000}, true, false);
  TRootItem root;
  ASSERT_TRUE(rig.Select(root, 3999));
  EXPECT_FALSE(root.InTransition);
  EXPECT_EQ(root.Child(0), rig.Slide(0));
  EXPECT_EQ(root.Transition, nullptr);
  ASSERT_TRUE(rig.Select(root, 4001));
  EXPECT_EQ(root.Child(0), rig.Slide(1));
}

// At the very instant a cut's outgoing slide ends it still shows (its end
// is its last visible moment); only the blank slide before the show gives
// way then, so that the show's first frame, at 0, shows the first slide.
TEST(RootItem, AtTheInstantOfACutOnlyTheBlankBeforeTheShowGivesWay) {
  TShowRig rig;
  rig.Add({0, 3000, 0, 1000});
  rig.Add({3000, 7000, 1000, 1000}, true, false);
  TRootItem root;
  ASSERT_TRUE(rig.Select(root, 4000));
  EXPECT_EQ(root.Child(0), rig.Slide(0)) << "a cut at its end";
  TShowRig show;
  show.Add({-1073741824.0, 0, 0, 0})->Index = -1;  // the blank slide before the show
  show.Add({0, 3000, 0, 0}, true, false);
  ASSERT_TRUE(show.Select(root, 0));
  EXPECT_EQ(root.Child(0), show.Slide(1)) << "the show's first frame";
  ASSERT_TRUE(show.Select(root, -1));
  EXPECT_EQ(root.Child(0), show.Slide(0));
}

TEST(RootItem, ChangedFollowsChildrenAndPosition) {
  TShowRig rig;
  rig.Add({0, 3000, 0, 1000});
  rig.Add({3000, 7000, 1000, 1000}, true);
  TRootItem root;
  rig.Select(root, 3500);
  EXPECT_TRUE(root.Changed);
  rig.Select(root, 3500);
  EXPECT_FALSE(root.Changed);
  rig.Select(root, 3600);
  EXPECT_TRUE(root.Changed);  // the transition moved
  rig.Select(root, 5000);
  EXPECT_TRUE(root.Changed);  // the children changed
  rig.Select(root, 5001);
  EXPECT_FALSE(root.Changed);
  // A container without a slide leaves its place empty.
  rig.Containers[1]->Slide = nullptr;
  rig.Select(root, 5002);
  EXPECT_EQ(root.Child(0), nullptr);
  EXPECT_TRUE(root.Changed);
}

TEST(RootItem, MotionBlurSettings) {
  TRootItem root;
  root.SetMotionBlur(3, 90);
  EXPECT_EQ(root.BlurWeightBase, 4);
  root.SetMotionBlur(1 << 30, -5);
  EXPECT_EQ(root.BlurFrames, kMaxBlurFrames);
  EXPECT_EQ(root.BlurWeightBase, 64);
  EXPECT_EQ(root.BlurSpan, 0);
  root.SetMotionBlur(0, 0);
  EXPECT_EQ(root.BlurWeightBase, 1);
}

TEST(RootItem, InstalledAsTheProxysRoot) {
  render3d::TCreateRootItemFunc make = render3d::CreateRootItemHook.load();
  ASSERT_NE(make, nullptr);
  render3d::TRootItem* root = make(1);
  EXPECT_NE(dynamic_cast<TRootItem*>(root), nullptr);
  core::FreeAndNilObj(root);
}

class RootItemDrawing : public test_support::TRenderFixture {
 protected:
  static constexpr int32_t kW = 32, kH = 16;

  void SetUp() override {
    TRenderFixture::SetUp();
    MakeScreen(kW, kH);
    Root.Context = Drawer->CurrentView;
  }
  void TearDown() override {
    Rig = {};
    TRenderFixture::TearDown();
  }
  // The root's frame after selecting at Now, as "R G B" per pixel.
  std::vector<std::array<int32_t, 3>> Draw(double Now) {
    Rig.Select(Root, Now);
    core::TRef<raster::TImage> frame = Frame([&](render3d::T3DDrawer* D) { Root.Draw(D); }, 0xFF000000);
    return Pixels(frame.Get());
  }
  static std::vector<std::array<int32_t, 3>> Pixels(raster::TImage* Frame) {
    std::vector<std::array<int32_t, 3>> out;
    if (!Frame) return out;
    raster::TSysBitmap* b = Frame->GetSysBitmap(true, false, false);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint32_t p = b->ScanLines32(y)[x];
        out.push_back({int32_t(p >> 16 & 0xFF), int32_t(p >> 8 & 0xFF), int32_t(p & 0xFF)});
      }
    return out;
  }
  // The slide drawn alone at Time, written as raw RGB to a new file.
  std::string SubFrameFile(TTimedSlide* Slide, double Time) {
    Slide->Last = Time;
    core::TRef<raster::TImage> frame = Frame([&](render3d::T3DDrawer* D) { Slide->Draw(D); }, 0xFF000000);
    char path[] = "/tmp/xyl_subframe_XXXXXX";
    const int fd = mkstemp(path);
    for (const auto& px : Pixels(frame.Get())) {
      const uint8_t rgb[3] = {uint8_t(px[0]), uint8_t(px[1]), uint8_t(px[2])};
      if (write(fd, rgb, 3) != 3) break;
    }
    close(fd);
    return path;
  }
  static int32_t Worst(const std::vector<std::array<int32_t, 3>>& Got, const std::string& Want) {
    std::istringstream want(Want);
    int32_t worst = 0;
    size_t n = 0;
    for (const auto& px : Got) {
      int32_t w[3];
      if (!(want >> w[0] >> w[1] >> w[2])) return 1000;
      for (int32_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(px[size_t(c)] - w[c]));
      ++n;
    }
    return n == size_t(kW) * kH ? worst : 1000;
  }

  TShowRig Rig;
  TRootItem Root;
};

TEST_F(RootItemDrawing, ThreeSubFramesAverageAsNumpy) {
  ASSERT_GE(Drawer->IsShaderCapable(), 2);
  Rig.Add({0, 10000, 0, 0});
  Root.SetMotionBlur(3, 90);
  EXPECT_EQ(Root.BlurWeightBase, 4);
  const auto got = Draw(1000);
  TTimedSlide* slide = Rig.Slide(0);
  // The selection's move, then one per sub-frame.
  EXPECT_EQ(slide->Times, (std::vector<double>{1000, 1000, 1030, 1060}));
  std::string files;
  std::vector<std::string> paths;
  for (double t : {1000.0, 1030.0, 1060.0}) {
    paths.push_back(SubFrameFile(slide, t));
    files += " " + paths.back();
  }
  const std::string want = test_support::RunReference(
      "motion_average.py", std::to_string(kW) + " " + std::to_string(kH) + files);
  for (const std::string& p : paths) unlink(p.c_str());
  // Three accumulations of 8-bit targets, each rounding once.
  EXPECT_LE(Worst(got, want), 3);
}

// Sub-frame counts that are not powers of two: the sum, weighed 1 over the
// next power of two and scaled at the last, is still the plain average.
TEST_F(RootItemDrawing, OddSubFrameCountsAverageAsNumpy) {
  ASSERT_GE(Drawer->IsShaderCapable(), 2);
  for (int32_t frames : {5, 7, 63}) {
    Rig = {};
    Rig.Add({0, 10000, 0, 0});
    Root.SetMotionBlur(frames, 100);
    const auto got = Draw(1000);
    TTimedSlide* slide = Rig.Slide(0);
    ASSERT_EQ(slide->Times.size(), size_t(frames) + 1) << frames;  // the selection's move, then the sub-frames
    std::string files;
    std::vector<std::string> paths;
    for (size_t i = 1; i < slide->Times.size(); ++i) {
      paths.push_back(SubFrameFile(slide, slide->Times[i]));
      files += " " + paths.back();
    }
    const std::string want = test_support::RunReference(
        "motion_average.py", std::to_string(kW) + " " + std::to_string(kH) + files);
    for (const std::string& p : paths) unlink(p.c_str());
    EXPECT_LE(Worst(got, want), 3) << frames;
  }
}

// Sub-frames without a time span all show the frame itself, at its full
// brightness.
TEST_F(RootItemDrawing, BlurWithoutSpanKeepsTheFrame) {
  ASSERT_GE(Drawer->IsShaderCapable(), 2);
  Rig.Add({0, 10000, 0, 0});
  Root.SetMotionBlur(3, 0);
  const auto got = Draw(1000);
  const std::string path = SubFrameFile(Rig.Slide(0), 1000);
  const std::string want =
      test_support::RunReference("motion_average.py", std::to_string(kW) + " " + std::to_string(kH) + " " + path);
  unlink(path.c_str());
  EXPECT_LE(Worst(got, want), 3);
}

// In a later pass of a repeating show the sub-frames run from the slide's
// own time, not from the shifted show time.
TEST_F(RootItemDrawing, SubFramesOfARepeatedPass) {
  ASSERT_GE(Drawer->IsShaderCapable(), 2);
  Rig.Add({20000, 30000, 0, 0}, false, true, 20000);  // pass 2 of a show of 10000 ms
  Root.SetMotionBlur(3, 90);
  Draw(21000);
  EXPECT_EQ(Rig.Slide(0)->Times, (std::vector<double>{1000, 1000, 1030, 1060}));
}

// Sharpening leaves the inside of each even half as it was.
TEST_F(RootItemDrawing, SharpenedPassKeepsEvenAreas) {
  ASSERT_GE(Drawer->IsShaderCapable(), 2);
  Rig.Add({0, 10000, 0, 0});
  Root.SharpenAmount = 80;
  const auto got = Draw(1000);
  ASSERT_EQ(got.size(), size_t(kW) * kH);
  const auto& left = got[size_t(8 * kW + 4)];
  const auto& right = got[size_t(8 * kW + 28)];
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_NEAR(left[size_t(c)], (std::array<int32_t, 3>{40, 200, 90})[size_t(c)], 2);
    EXPECT_NEAR(right[size_t(c)], (std::array<int32_t, 3>{250, 10, 30})[size_t(c)], 2);
  }
}

// A running transition goes through the drawer's transition drawing: without
// a filter maker installed there, the incoming slide shows alone.
TEST_F(RootItemDrawing, TransitionWithoutFilterShowsTheIncomingSlide) {
  render3d::TCreateDrawFilterFunc saved = render3d::CreateDrawFilterHook.exchange(nullptr);
  Rig.Add({0, 3000, 0, 1000});
  Rig.Add({3000, 7000, 1000, 1000}, true);
  const auto got = Draw(3200);
  render3d::CreateDrawFilterHook.store(saved);
  ASSERT_TRUE(Root.InTransition);
  const std::string path = SubFrameFile(Rig.Slide(1), 3200);
  const std::string want =
      test_support::RunReference("motion_average.py", std::to_string(kW) + " " + std::to_string(kH) + " " + path);
  unlink(path.c_str());
  EXPECT_LE(Worst(got, want), 1);
}

// Without an overlay the view outside the slide area is painted in the
// border colour.
TEST_F(RootItemDrawing, BandsAroundTheSlide) {
  Root.Context.ViewRect = {8, 0, 24, float(kH)};
  Root.BorderColor[0] = 200;
  Root.BorderColor[1] = 100;
  Root.BorderColor[2] = 50;
  const auto got = Draw(0);  // no containers: nothing selected
  ASSERT_EQ(got.size(), size_t(kW) * kH);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const auto& px = got[size_t(y * kW + x)];
      const bool band = x < 8 || x >= 24;
      EXPECT_EQ(px, (band ? std::array<int32_t, 3>{200, 100, 50} : std::array<int32_t, 3>{0, 0, 0}))
          << x << "," << y;
    }
}

}  // namespace
}  // namespace scene
