// The drawing screen's logic on a stand-in renderer: pacing, scenes, view
// states and transforms, projections, monitors, device objects, the vertex
// buffer's batches, the primitives' triangles, textures and their recovery,
// the messenger and screen events.
#include "render3d/draw_screen.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cmath>
#include <limits>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "platform/window/monitors.h"
#include "render3d/device_texture.h"
#include "render3d/screen_events.h"
#include "render3d/tests/fake_renderer.h"
#include "render3d/tests/render3d_test_support.h"
#include "render3d/vertex_buffer.h"

namespace render3d {
namespace {

using core::T3DPoint;
using core::TFloatPoint;
using testing_support::Fake;
using testing_support::TFakeEngineFixture;
using testing_support::TLogCapture;

// ---- a fake clock and sleep for the pacing ----
uint32_t g_Now = 1000;
std::vector<uint32_t> g_Sleeps;
uint32_t FakeNow() { return g_Now; }
void FakeSleep(uint32_t Ms) {
  g_Sleeps.push_back(Ms);
  g_Now += Ms;
}

class TScreenTest : public TFakeEngineFixture {
 protected:
  void SetUp() override {
    TFakeEngineFixture::SetUp();
    Device = core::New<TDrawDevice>(TWindowHandle(7));
    Device->SetBounds({0, 0, 64, 48}, {0, 0}, false);
    Screen = core::New<T3DScreen>();
  }
  void TearDown() override {
    Screen = nullptr;
    Device = nullptr;
    core::SetTickSource32(nullptr);
    SetScreenSleep(nullptr);
    platform::SetVirtualMonitors({});
    TFakeEngineFixture::TearDown();
  }
  // A screen bound to Device with one scene begun.
  void Begin() {
    Screen->AssignDevice(Device.Get());
    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
  }
  core::TRef<TDrawDevice> Device;
  core::TRef<T3DScreen> Screen;
};

// A texture whose content is one colour; counts its fills.
class TSolidTexture : public TCustomTexture {
 public:
  using TCustomTexture::TCustomTexture;
  void FillTexture(raster::TBitmap* B) override {
    ++Fills;
    FillSize = {B->Width(), B->Height()};
    FillPremultiplied = B->PixelFormat()->Premultiplied();
  }
  int Fills = 0;
  raster::TSize FillSize;
  bool FillPremultiplied = false;
};

TEST(FrameInterval, Table) {
  const struct {
    int32_t Rate;
    uint32_t Ms;
  } cases[] = {{-5, 15}, {0, 15},  {30, 15}, {60, 15},  {75, 12}, {120, 7},
               {144, 5}, {240, 3}, {500, 1}, {1000, 1}, {4000, 1}};
  for (const auto& c : cases) EXPECT_EQ(FrameIntervalForRate(c.Rate), c.Ms) << c.Rate;
}

TEST_F(TScreenTest, FrameIntervalFollowsThePrimaryDisplay) {
  platform::SetVirtualMonitors({{{0, 0, 800, 600}, 144}, {{800, 0, 1600, 600}, 60}});
  EXPECT_EQ(core::New<T3DScreen>()->FrameInterval, 5u);
}

TEST_F(TScreenTest, PresentSleepsTheRestOfTheInterval) {
  core::SetTickSource32(&FakeNow);
  SetScreenSleep(&FakeSleep);
  g_Sleeps.clear();
  Begin();
  Screen->FrameInterval = 15;
  EXPECT_TRUE(Screen->EndScene(true));  // long after the last present: no sleep
  EXPECT_TRUE(g_Sleeps.empty());
  g_Now += 3;
  EXPECT_TRUE(Screen->Present({0, 0, 64, 48}, true));
  ASSERT_EQ(g_Sleeps.size(), 1u);
  EXPECT_EQ(g_Sleeps[0], 11u);
  g_Now += 15;  // a whole interval: no sleep
  Screen->Present({0, 0, 64, 48}, true);
  EXPECT_EQ(g_Sleeps.size(), 1u);
  // A failed present still moves the pacing tick.
  Fake().PresentResult = false;
  g_Now += 20;
  EXPECT_FALSE(Screen->Present({0, 0, 64, 48}, true));
  g_Now += 5;
  Screen->Present({0, 0, 64, 48}, true);
  ASSERT_EQ(g_Sleeps.size(), 2u);
  EXPECT_EQ(g_Sleeps[1], 9u);
}

// The time of the last present that succeeded, on the steady clock: after
// the pacing sleep (the swap is done then); a failed present keeps it.
TEST_F(TScreenTest, PresentedAtIsWhenTheLastGoodPresentReturned) {
  SetScreenSleep([](uint32_t) {});
  Begin();
  EXPECT_EQ(Screen->PresentedAt(), 0);
  const auto Now = [] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  const double Before = Now();
  ASSERT_TRUE(Screen->Present({0, 0, 64, 48}, true));
  const double First = Screen->PresentedAt();
  EXPECT_GE(First, Before);
  EXPECT_LE(First, Now());
  Fake().PresentResult = false;
  EXPECT_FALSE(Screen->Present({0, 0, 64, 48}, true));
  EXPECT_EQ(Screen->PresentedAt(), First);
  Fake().PresentResult = true;
  ASSERT_TRUE(Screen->Present({0, 0, 64, 48}, true));
  EXPECT_GE(Screen->PresentedAt(), First);
}

// The pacing tick is 32-bit: a clock that wraps keeps the interval, one that
// jumps back or far ahead sleeps nothing; no sleep is ever longer than the
// interval.
TEST_F(TScreenTest, PacingSurvivesClockWrapsAndJumps) {
  core::SetTickSource32(&FakeNow);
  SetScreenSleep(&FakeSleep);
  Begin();
  Screen->EndScene(false);
  Screen->FrameInterval = 15;
  const struct {
    uint32_t Last, Now, Sleep;  // tick of the previous present, tick now, the sleep (0: none)
  } cases[] = {
      {0xFFFFFFF8u, 2, 4},            // 10 ms across the wrap
      {5000, 4000, 0},                // the clock went back
      {5000, 5000 + 0x80000000u, 0},  // far ahead
      {5000, 5014, 0},                // 14 ms: a sleep of 0 is none
      {5000, 5000, 14},
  };
  for (const auto& c : cases) {
    // Two presents far apart (no sleep either time) leave the tick at c.Last.
    g_Now = c.Last + 0x40000000u;
    Screen->Present({0, 0, 64, 48}, true);
    g_Now = c.Last;
    Screen->Present({0, 0, 64, 48}, true);
    g_Sleeps.clear();
    g_Now = c.Now;
    Screen->Present({0, 0, 64, 48}, true);
    const uint32_t slept = g_Sleeps.empty() ? 0 : g_Sleeps[0];
    EXPECT_EQ(slept, c.Sleep) << c.Last << " " << c.Now;
    EXPECT_LE(g_Sleeps.size(), 1u);
  }
}

// A frame loop whose device is not ready (lost, or not made yet) still keeps
// the frame interval at EndScene (true): it does not spin while it waits.
TEST_F(TScreenTest, EndSceneWithoutADeviceStillPaces) {
  core::SetTickSource32(&FakeNow);
  SetScreenSleep(&FakeSleep);
  g_Sleeps.clear();
  g_Now = 100000;
  Fake().DeviceState = false;  // "Can't init": no renderer
  Screen->AssignDevice(Device.Get());
  Screen->FrameInterval = 15;
  for (int frame = 0; frame < 3; ++frame) {
    Screen->BeginScene();
    EXPECT_FALSE(Screen->IsDeviceReady());
    EXPECT_FALSE(Screen->EndScene(true));
  }
  ASSERT_EQ(g_Sleeps.size(), 2u);  // the first frame came long after the (never made) last present
  EXPECT_EQ(g_Sleeps[0], 14u);
  EXPECT_EQ(g_Sleeps[1], 14u);
  Screen->BeginScene();
  EXPECT_FALSE(Screen->EndScene(false));  // no present asked: no sleep
  EXPECT_EQ(g_Sleeps.size(), 2u);
}

// The renderer dies inside a nested scene, and again right after the next
// renderer was made: the brackets stay balanced and each loss comes back.
TEST_F(TScreenTest, LossInsideANestedSceneAndTwiceInARow) {
  Begin();
  TSolidTexture* texture = core::Create<TSolidTexture>(Screen.Get());
  texture->SetSize(16, 16);
  ASSERT_NE(texture->GetTexture(), nullptr);
  Screen->BeginScene();  // nested
  Engine->LastRenderer->Kill();
  texture->ReleaseTexture();  // what the device store's loss does to every device texture
  EXPECT_FALSE(Screen->IsDeviceReady());
  Screen->DrawColoredQuad({0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {8, 8, 0}, 1, 2, 3, 4);
  Screen->DrawTexture(texture, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 16, 16});
  EXPECT_EQ(texture->GetTexture(), nullptr);
  EXPECT_TRUE(Screen->EndScene(true));   // inner
  EXPECT_FALSE(Screen->EndScene(true));  // outer: no device
  EXPECT_EQ(Fake().DrawCalls, 0);
  for (int round = 2; round <= 3; ++round) {
    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
    EXPECT_EQ(Fake().Renderers, round);
    ASSERT_NE(texture->GetTexture(), nullptr);
    EXPECT_EQ(texture->Fills, round);
    Engine->LastRenderer->Kill();  // again, before anything was drawn
    texture->ReleaseTexture();
    EXPECT_FALSE(Screen->EndScene(false));
  }
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  Screen->DrawTexture(texture, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 16, 16});
  EXPECT_EQ(Fake().DrawCalls, 1);
  EXPECT_EQ(texture->Fills, 4);
  EXPECT_TRUE(Screen->EndScene(false));
  EXPECT_THROW(Screen->EndScene(false), core::EAssertionFailed);  // balanced: nothing left open
  texture->Free();
}

TEST_F(TScreenTest, NestedScenesReachTheRendererOnce) {
  Begin();
  Screen->BeginScene();
  EXPECT_TRUE(Screen->EndScene(true));  // inner
  EXPECT_EQ(Fake().Presents, 0);
  EXPECT_EQ(Fake().RendererBeginScenes, 1);
  Fake().PresentResult = false;
  EXPECT_FALSE(Screen->EndScene(true));  // the present's answer, not the scene's
  EXPECT_EQ(Fake().Presents, 1);
  EXPECT_THROW(Screen->EndScene(false), core::EAssertionFailed);
}

TEST_F(TScreenTest, InnerEndSceneIsTrueWithoutADevice) {
  Fake().DeviceState = false;  // the engine cannot make devices now
  TLogCapture log;
  Screen->AssignDevice(Device.Get());
  EXPECT_TRUE(log.Contains("Can't init"));
  Screen->BeginScene();
  Screen->BeginScene();
  EXPECT_FALSE(Screen->IsDeviceReady());
  EXPECT_TRUE(Screen->EndScene(false));
  EXPECT_FALSE(Screen->EndScene(false));
  // The next frame retries.
  Fake().DeviceState = true;
  Screen->BeginScene();
  EXPECT_TRUE(Screen->IsDeviceReady());
  EXPECT_TRUE(Screen->EndScene(false));
}

TEST_F(TScreenTest, AssignSameDeviceOnlyLogs) {
  Screen->AssignDevice(Device.Get());
  T3DRenderer* renderer = Screen->Renderer();
  TLogCapture log;
  Screen->AssignDevice(Device.Get());
  EXPECT_TRUE(log.Contains("T3DScreen.AssignDevice, bounds= 0, 0, 64, 48"));
  EXPECT_EQ(Screen->Renderer(), renderer);
  EXPECT_EQ(Fake().Renderers, 1);
  EXPECT_THROW(Screen->AssignDevice(nullptr), core::EAssertionFailed);
}

TEST_F(TScreenTest, BeginSceneFollowsTheDeviceSize) {
  Begin();
  Screen->EndScene(false);
  Device->SetBounds({0, 0, 100, 50}, {0, 0}, false);
  TLogCapture log;
  Screen->BeginScene();
  EXPECT_TRUE(log.Contains("T3DScreen.BeginScene, R= 0, 0, 100, 50"));
  EXPECT_EQ(Fake().Renderers, 2);
  TViewState v;
  Screen->GetViewState(v);
  EXPECT_EQ(v.Viewport, (TRect{0, 0, 100, 50}));
  Screen->EndScene(false);
}

TEST(BestMonitor, Table) {
  platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 60}, {{1920, 0, 3840, 1080}, 60}});
  const struct {
    TRect Rect, Expected;
  } cases[] = {
      {{1620, 0, 2020, 1080}, {0, 0, 1920, 1080}},     // 300 x 1080 against 100 x 1080
      {{1820, 0, 2220, 1080}, {1920, 0, 3840, 1080}},  // 100 against 300
      {{1720, 0, 2120, 1080}, {0, 0, 1920, 1080}},     // a tie: the earlier
      {{5000, 5000, 6000, 6000}, {0, 0, 1920, 1080}},  // outside all: the first
      {{2000, 100, 2100, 200}, {1920, 0, 3840, 1080}},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBestMonitorRect(c.Rect), c.Expected);
  platform::SetVirtualMonitors({});
}

TEST(Projection, ProjectPoint3D) {
  const T3DPoint camera{50, 50, -100};
  TFloatPoint p = ProjectPoint3D({10, 20, 0}, camera, 0.5);
  EXPECT_FLOAT_EQ(p.X, 10);
  EXPECT_FLOAT_EQ(p.Y, 20);
  p = ProjectPoint3D({10, 20, 200}, camera, 0.5);
  EXPECT_FLOAT_EQ(p.X, 30);
  EXPECT_FLOAT_EQ(p.Y, 35);
  // A point at the eye's depth stays finite.
  p = ProjectPoint3D({10, 20, 200}, camera, -0.5);
  EXPECT_TRUE(std::isfinite(p.X) && std::isfinite(p.Y));
}

TEST(Projection, UnprojectToPlaneInvertsTheProjection) {
  core::T3DBasis plane;
  core::Init3DBasis(plane, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const T3DPoint camera{320, 240, -480};
  for (const TFloatPoint s : {TFloatPoint{10, 20}, TFloatPoint{320, 240}, TFloatPoint{600, 5}}) {
    T3DPoint p;
    UnprojectToPlane(p, s, plane, camera, PerspectiveFactor);
    EXPECT_NEAR(p.Z, 0, 1e-3);
    const TFloatPoint back = ProjectPoint3D(p, camera, PerspectiveFactor);
    EXPECT_NEAR(back.X, s.X, 1e-3);
    EXPECT_NEAR(back.Y, s.Y, 1e-3);
  }
  T3DPoint p;
  EXPECT_THROW(UnprojectToPlane(p, {1, 1}, plane, {0, 0, 0}, PerspectiveFactor), core::EAssertionFailed);
}

TEST(Projection, PlaneFacing) {
  core::T3DBasis plane;
  core::Init3DBasis(plane, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  EXPECT_TRUE(IsPlaneFacingAway(plane, {0, 0, -100}));
  EXPECT_FALSE(IsPlaneFacingAway(plane, {0, 0, 100}));
}

// Where the three transforms put a point, in target pixels (pixel centres on .5).
TFloatPoint Transformed(const TMatrix4& W, const TMatrix4& V, const TMatrix4& P, const TRect& Vp,
                        const T3DPoint& Q) {
  double v[4] = {Q.X, Q.Y, Q.Z, 1};
  for (const TMatrix4* m : {&W, &V, &P}) {
    double r[4] = {};
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) r[c] += v[k] * (*m)[k][c];
    std::copy(r, r + 4, v);
  }
  const double x = v[0] / v[3], y = v[1] / v[3];
  // Device pixel centres are whole numbers; +0.5 names pixel columns from their left edge.
  return {float(Vp.Left + (x + 1) / 2 * (Vp.Right - Vp.Left) + 0.5),
          float(Vp.Top + (1 - y) / 2 * (Vp.Bottom - Vp.Top) + 0.5)};
}

TEST_F(TScreenTest, DefaultViewMapsDrawingCoordinatesToPixels) {
  Begin();
  EXPECT_DOUBLE_EQ(Screen->ScaleX(), 1);
  EXPECT_DOUBLE_EQ(Screen->ScaleY(), 1);
  const TRect vp{0, 0, 64, 48};
  for (const T3DPoint q : {T3DPoint{10, 10, 0}, T3DPoint{0, 0, 0}, T3DPoint{63.5f, 47.25f, 0}}) {
    const TFloatPoint p = Transformed(Fake().World, Fake().View, Fake().Projection, vp, q);
    EXPECT_NEAR(p.X, q.X, 1e-3);
    EXPECT_NEAR(p.Y, q.Y, 1e-3);
  }
  // Depth: the eye sits in front of the viewport's centre, so the projection
  // predicts the drawn point; the pixel offset's depth term moves it by less
  // than half a pixel.
  const T3DPoint camera{32, 24, -48};
  for (const T3DPoint q : {T3DPoint{10, 10, 40}, T3DPoint{50, 5, 200}, T3DPoint{30, 40, -20}}) {
    const TFloatPoint p = Transformed(Fake().World, Fake().View, Fake().Projection, vp, q);
    const TFloatPoint e = ProjectPoint3D(q, camera, PerspectiveFactor);
    EXPECT_NEAR(p.X, e.X, 0.5);
    EXPECT_NEAR(p.Y, e.Y, 0.5);
  }
  Screen->EndScene(false);
}

// Views that are not the default one: the three transforms and where they put
// points, against the same formulas evaluated apart in numpy (float32 matrix
// entries, double products). The drawing of view size lands on the view
// rectangle at scale view rectangle size / view size (rows 2 and 3: drawing
// (0, 0) at the rectangle's top-left, (64, 48) at its bottom-right, less
// half a pixel at any scale), not the other way round. The pixel offset is
// divided by the scale before the projection multiplies by it.
TEST_F(TScreenTest, ViewRectangleAndOffsetMatchTransformsComputedApart) {
  struct TCase {
    TViewState View;
    float World[4][4], ViewM[4][4], Projection[4][4];
    float Points[5][2];  // window coordinates (pixel edges on whole numbers)
  };
  const TCase cases[] = {
      {{{8, 4, 72, 52}, {20, 10, 52, 34}, 64, 48, {3, -2}, 1.5, 2.5},
       {{0.03125, 0, 0, 0},
        {0, -0.0416666679, 0, 0},
        {-0.000651041686, 0.000868055562, 0.0120281307, 0},
        {-1.1875, 1.29166663, 1, 1}},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.25, 0.166666672, 1, 0}, {1.5, -2.5, 0, 1}},
       {{0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 1, 1}, {0, 0, -0.00999999978, 0}},
       {{49.00000, 40.50000},
        {54.00000, 50.50000},
        {81.00000, 64.50000},
        {57.22193, 39.55951},
        {54.15006, 71.70269}}},
      {{{0, 0, 64, 48}, {-16, -12, 80, 60}, 64, 48, {0, 0}, 0, 0},
       {{0.03125, 0, 0, 0},
        {0, -0.0416666679, 0, 0},
        {-0.000217013891, 0.000289351854, 0.0120281307, 0},
        {-1.01041663, 1.01388884, 1, 1}},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {5.55111512e-17, -5.55111512e-17, 1, 0}, {0, 0, 0, 1}},
       {{1.5, 0, 0, 0}, {0, 1.5, 0, 0}, {0, 0, 1, 1}, {0, 0, -0.00999999978, 0}},
       {{-16.50000, -12.50000},
        {-1.50000, 17.50000},
        {79.50000, 59.50000},
        {29.35562, 11.22818},
        {-21.71301, 55.21829}}},
      {{{0, 0, 64, 48}, {16, 8, 48, 32}, 64, 48, {0, 0}, 0, 0},
       {{0.03125, 0, 0, 0},
        {0, -0.0416666679, 0, 0},
        {-0.000651041686, 0.000868055562, 0.0120281307, 0},
        {-1.03125, 1.04166663, 1, 1}},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0.333333343, 1, 0}, {0, 0, 0, 1}},
       {{0.5, 0, 0, 0}, {0, 0.5, 0, 0}, {0, 0, 1, 1}, {0, 0, -0.00999999978, 0}},
       {{15.50000, 7.50000},
        {20.50000, 17.50000},
        {47.50000, 31.50000},
        {30.70594, 15.33013},
        {13.83963, 30.15006}}},
      {{{10, 0, 74, 48}, {4, 2, 68, 26}, 128, 96, {10, 0}, 0, 0},
       {{0.03125, 0, 0, 0},
        {0, -0.0416666679, 0, 0},
        {-0.000651041686, 0.00173611112, 0.00601406535, 0},
        {-1.03125, 1.08333337, 1, 1}},
       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.25, 1.66666663, 1, 0}, {0, 0, 0, 1}},
       {{0.5, 0, 0, 0}, {0, 0.25, 0, 0}, {0, 0, 1, 1}, {0, 0, -0.00999999978, 0}},
       {{29.50000, 7.50000},
        {34.50000, 12.50000},
        {61.50000, 19.50000},
        {44.45500, 10.84283},
        {30.32264, 18.21536}}},
  };
  const T3DPoint points[5] = {{0, 0, 0}, {10, 20, 0}, {64, 48, 0}, {30, 12, 40}, {5, 40, -20}};
  Begin();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.View.ViewRect.Left);
    Screen->SetViewState(c.View);
    // A viewport past the 64 x 48 target is cut to it, the projection
    // carrying the rest: the points still land where computed apart.
    const TRect cut{c.View.Viewport.Left, c.View.Viewport.Top, std::min(c.View.Viewport.Right, 64),
                    std::min(c.View.Viewport.Bottom, 48)};
    EXPECT_EQ(Fake().Viewport, cut);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(Fake().World[r][k], c.World[r][k], 1e-6) << r << k;
        EXPECT_NEAR(Fake().View[r][k], c.ViewM[r][k], 1e-6) << r << k;
        if (cut == c.View.Viewport) {
          EXPECT_NEAR(Fake().Projection[r][k], c.Projection[r][k], 1e-6) << r << k;
        }
      }
    for (int i = 0; i < 5; ++i) {
      const TFloatPoint p = Transformed(Fake().World, Fake().View, Fake().Projection, cut, points[i]);
      EXPECT_NEAR(p.X - 0.5, c.Points[i][0], 1e-3) << i;
      EXPECT_NEAR(p.Y - 0.5, c.Points[i][1], 1e-3) << i;
    }
  }
  Screen->EndScene(false);
}

// The device puts pixel centres on whole numbers; the drawer's offset takes
// that back by half a pixel of the target whatever the view's scale, so a
// flat drawing lands on the view rectangle with its pixel edges on the
// grid: drawing x at ViewRect.Left + x * scale from the left edge of the
// target (the expected places are that formula, not the transforms).
// Scales above, below and across 1, unequal in x and y, and a view
// rectangle reaching past the target (its viewport cut).
TEST_F(TScreenTest, FlatDrawingLandsOnPixelEdgesAtEveryScale) {
  struct TCase {
    TRect Viewport;
    core::TFloatRect ViewRect;
  };
  const TCase cases[] = {
      {{0, 0, 64, 48}, {0, 0, 64, 48}},     {{0, 0, 64, 48}, {16, 8, 48, 32}},
      {{0, 0, 64, 48}, {0, 0, 16, 12}},     {{0, 0, 64, 48}, {2, 3, 23.3333f, 19}},
      {{0, 0, 64, 48}, {-32, -24, 96, 72}}, {{0, 0, 64, 48}, {5, 1, 197, 37}},
      {{0, 0, 96, 72}, {-8, -4, 120, 100}}, {{0, 0, 64, 48}, {10, 6, 10.5f, 6.375f}},
  };
  const T3DPoint points[] = {{0, 0, 0}, {1, 1, 0}, {10, 20, 0}, {33.5f, 7.25f, 0}, {64, 48, 0}};
  Begin();
  for (const TCase& c : cases) {
    TViewState v;
    v.Viewport = c.Viewport;
    v.ViewRect = c.ViewRect;
    // The view of the viewport's size: its drawing fills ViewRect.
    v.SizeX = float(c.Viewport.Right - c.Viewport.Left);
    v.SizeY = float(c.Viewport.Bottom - c.Viewport.Top);
    Screen->SetViewState(v);
    const double kx = (double(c.ViewRect.Right) - c.ViewRect.Left) / v.SizeX;
    const double ky = (double(c.ViewRect.Bottom) - c.ViewRect.Top) / v.SizeY;
    SCOPED_TRACE(testing::Message() << "scale " << kx << " x " << ky);
    for (const T3DPoint& q : points) {
      const TFloatPoint p = Transformed(Fake().World, Fake().View, Fake().Projection, Fake().Viewport, q);
      EXPECT_NEAR(p.X, c.ViewRect.Left + q.X * kx, 2e-3) << q.X;
      EXPECT_NEAR(p.Y, c.ViewRect.Top + q.Y * ky, 2e-3) << q.Y;
    }
  }
  Screen->EndScene(false);
}

// A project's view may hold anything: states whose transforms would not be
// finite in singles are ignored like an empty viewport.
TEST_F(TScreenTest, ViewStatesWithoutFiniteTransformsChangeNothing) {
  Begin();
  TMatrix4 world, view;
  std::memcpy(world, Fake().World, sizeof world);
  std::memcpy(view, Fake().View, sizeof view);
  TViewState good;
  Screen->GetViewState(good);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  const double dinf = std::numeric_limits<double>::infinity();
  TViewState bad[10];
  for (TViewState& v : bad) v = good;
  bad[0].Offset = {nan, 0};
  bad[1].Offset = {0, inf};
  bad[2].ShiftX = std::numeric_limits<double>::quiet_NaN();
  bad[3].ShiftY = dinf;
  bad[4].ShiftX = 1e300;  // beyond a single
  bad[5].ViewRect = {-inf, 0, inf, 48};
  bad[6].ViewRect = {0, nan, 64, nan};
  bad[7].SizeX = 1e-38f;                 // a scale of 6.4e39 overflows a single
  bad[8].ViewRect = {-big, 0, big, 48};  // the width overflows a single
  // A tiny scale whose terms cancel in the transforms, but whose inverse (the
  // width of an edge ring in drawing units) a single cannot hold.
  bad[9].ViewRect = {32 - 1.0f / 1024, 0, 32 + 1.0f / 1024, 48};
  bad[9].SizeX = 3e38f;
  for (const TViewState& v : bad) {
    Screen->SetViewState(v);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        ASSERT_TRUE(std::isfinite(Fake().World[r][c]) && std::isfinite(Fake().View[r][c]) &&
                    std::isfinite(Fake().Projection[r][c]))
            << &v - bad << ": " << r << c;
      }
    EXPECT_EQ(std::memcmp(world, Fake().World, sizeof world), 0) << &v - bad;
    EXPECT_EQ(std::memcmp(view, Fake().View, sizeof view), 0) << &v - bad;
    TViewState now;
    Screen->GetViewState(now);
    EXPECT_EQ(std::memcmp(&now, &good, sizeof now), 0) << &v - bad;
  }
  Screen->EndScene(false);
}

TEST_F(TScreenTest, UnusableViewStatesChangeNothing) {
  Begin();
  TMatrix4 world;
  std::memcpy(world, Fake().World, sizeof world);
  const int calls = Fake().ViewportCalls;
  TViewState good;
  Screen->GetViewState(good);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const TViewState bad[] = {
      {{10, 10, 10, 20}, good.ViewRect, good.SizeX, good.SizeY, {}, 0, 0},  // empty viewport
      {good.Viewport, good.ViewRect, 0, good.SizeY, {}, 0, 0},              // zero view size
      {good.Viewport, good.ViewRect, good.SizeX, 0, {}, 0, 0},
      {good.Viewport, {5, 5, 5, 40}, good.SizeX, good.SizeY, {}, 0, 0},  // zero-width view rectangle
      {good.Viewport, good.ViewRect, nan, good.SizeY, {}, 0, 0},
  };
  for (const TViewState& v : bad) {
    Screen->SetViewState(v);
    EXPECT_EQ(Fake().ViewportCalls, calls);
    EXPECT_EQ(std::memcmp(world, Fake().World, sizeof world), 0);
    TViewState now;
    Screen->GetViewState(now);
    EXPECT_EQ(now.Viewport, good.Viewport);
    EXPECT_TRUE(std::isfinite(Screen->InverseScaleX()) && std::isfinite(Screen->InverseScaleY()));
  }
  Screen->EndScene(false);
}

TEST_F(TScreenTest, RenderTargetStack) {
  Begin();
  TSolidTexture* target = core::Create<TSolidTexture>(Screen.Get());
  target->SetKind(tkTargetRGBA);
  target->SetSize(32, 16);
  T3DTexture* t = target->GetTexture();
  ASSERT_NE(t, nullptr);
  Screen->SetRenderTarget(t, 5, 6);
  EXPECT_EQ(Screen->GetRenderTargetRect(), (TRect{5, 6, 37, 22}));  // a target is its size
  EXPECT_EQ(Fake().Viewport, (TRect{0, 0, 32, 16}));                // the texture's whole surface
  Screen->SetRenderTarget(nullptr, 0, 0);
  EXPECT_EQ(Screen->GetRenderTargetRect(), (TRect{0, 0, 64, 48}));
  // Popping the screen's own target keeps it and resets the view to it.
  Screen->SetRenderTarget(nullptr, 0, 0);
  EXPECT_EQ(Screen->GetRenderTargetRect(), (TRect{0, 0, 64, 48}));
  EXPECT_EQ(Fake().Viewport, (TRect{0, 0, 64, 48}));
  Screen->EndScene(false);
  target->Free();
}

// ---- device loss, messenger and events ----

TEST_F(TScreenTest, LossReleasesTheRendererAndTheNextSceneMakesOne) {
  Begin();
  Screen->EndScene(false);
  int fired = 0;
  TScreenEvent* e = core::Create<TScreenEvent>(Screen.Get());
  e->OnScreenEvent = [&](T3DScreen* S, int32_t Code, int64_t Param) {
    EXPECT_EQ(S, Screen.Get());
    EXPECT_EQ(Code, seRendererReleased);
    EXPECT_EQ(Param, 0);
    ++fired;
  };
  TShader* shader = core::Create<TShader>(Screen.Get(), core::TByteString::FromString("code"), 0);
  EXPECT_NE(shader->DeviceShader, nullptr);
  Engine->LastRenderer->Kill();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(Screen->IsDeviceReady());
  shader->Release();  // what the store's loss does to every device shader
  Screen->BeginScene();
  EXPECT_TRUE(Screen->IsDeviceReady());
  EXPECT_EQ(Fake().Renderers, 2);
  EXPECT_NE(shader->DeviceShader, nullptr);  // made again by the first ready scene
  EXPECT_EQ(Fake().ShadersMade, 2);
  Screen->EndScene(false);
  shader->Free();
  e->Free();
}

TEST_F(TScreenTest, ScreenEventsFireNewestFirst) {
  std::vector<int> order;
  TScreenEvent* e1 = core::Create<TScreenEvent>(Screen.Get());
  TScreenEvent* e2 = core::Create<TScreenEvent>(Screen.Get());
  e1->OnScreenEvent = [&](T3DScreen*, int32_t, int64_t) { order.push_back(1); };
  e2->OnScreenEvent = [&](T3DScreen*, int32_t, int64_t) { order.push_back(2); };
  NotifyScreenEvents(Screen->FirstEvent(), 1, 0);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  e2->Free();
  EXPECT_EQ(Screen->FirstEvent(), e1);
  // An event whose screen is gone never fires and ends any walk it sits in.
  TScreenEvent* e3 = core::Create<TScreenEvent>(Screen.Get());
  Screen = nullptr;
  EXPECT_EQ(e1->Screen, nullptr);
  EXPECT_EQ(e3->Next, nullptr);
  order.clear();
  e3->Next = e1;
  NotifyScreenEvents(e3, 1, 0);
  EXPECT_TRUE(order.empty());
  e3->Next = nullptr;
  e3->Free();
  e1->Free();
}

TEST_F(TScreenTest, MessengerMovesBetweenDevices) {
  auto other = core::New<TDrawDevice>(TWindowHandle(8));
  other->SetBounds({0, 0, 32, 32}, {0, 0}, false);
  Screen->AssignDevice(Device.Get());
  TDeviceKilledMessenger* m = Screen->Messenger();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Device->FindAttachment<TDeviceKilledMessenger>(), m);
  Screen->AssignDevice(other.Get());
  EXPECT_EQ(Screen->Messenger(), m);
  EXPECT_EQ(Device->FindAttachment<TDeviceKilledMessenger>(), nullptr);
  EXPECT_EQ(other->FindAttachment<TDeviceKilledMessenger>(), m);
  Device = nullptr;  // the old device dies: the screen keeps its device
  EXPECT_EQ(Screen->Device(), other.Get());
  other = nullptr;  // the bound device dies: no device, no messenger
  EXPECT_EQ(Screen->Device(), nullptr);
  EXPECT_EQ(Screen->Messenger(), nullptr);
  Screen->BeginScene();  // nothing to re-initialise from
  Screen->EndScene(false);
  // A new device gets a new messenger.
  auto third = core::New<TDrawDevice>(TWindowHandle(9));
  third->SetBounds({0, 0, 16, 16}, {0, 0}, false);
  Screen->AssignDevice(third.Get());
  ASSERT_NE(Screen->Messenger(), nullptr);
  EXPECT_EQ(third->FindAttachment<TDeviceKilledMessenger>(), Screen->Messenger());
  // The screen goes first: it takes its messenger out of the device.
  Screen = nullptr;
  EXPECT_EQ(third->FindAttachment<TDeviceKilledMessenger>(), nullptr);
}

TEST_F(TScreenTest, ObjectsOutliveTheirScreen) {
  TSolidTexture* t = core::Create<TSolidTexture>(Screen.Get());
  TShader* s = core::Create<TShader>(Screen.Get(), core::TByteString::FromString("x"), 0);
  Screen = nullptr;
  EXPECT_EQ(t->Screen, nullptr);
  EXPECT_EQ(s->Screen, nullptr);
  t->SetSize(8, 8);
  EXPECT_EQ(t->GetTexture(), nullptr);
  t->Free();
  s->Free();
}

// ---- textures ----

TEST_F(TScreenTest, TextureSizes) {
  Begin();
  const struct {
    int32_t W, H, TexW, TexH;
  } cases[] = {{100, 20, 128, 32},        {1, 1, 32, 32},
               {32, 33, 32, 64},          {0, 10, 0, 32},
               {-4, 10, 0, 32},           {1 << 30, 1, 1 << 30, 32},
               {(1 << 30) + 1, 1, 0, 32}, {std::numeric_limits<int32_t>::max(), 5, 0, 32}};
  for (const auto& c : cases) {
    TSolidTexture* t = core::Create<TSolidTexture>(Screen.Get());
    t->SetSize(c.W, c.H);
    EXPECT_EQ(t->TexWidth, c.TexW) << c.W;
    EXPECT_EQ(t->TexHeight, c.TexH) << c.H;
    EXPECT_DOUBLE_EQ(t->InvTexWidth, c.TexW > 0 ? 1.0 / c.TexW : 0);
    EXPECT_DOUBLE_EQ(t->InvTexHeight, c.TexH > 0 ? 1.0 / c.TexH : 0);
    if (c.TexW == 0) {
      EXPECT_EQ(t->GetTexture(), nullptr);
    }
    t->Free();
  }
  Screen->EndScene(false);
}

TEST_F(TScreenTest, TextureAboveTheAdapterMaximumMakesNone) {
  Fake().MaxTexSide = 4096;
  Begin();
  TSolidTexture* t = core::Create<TSolidTexture>(Screen.Get());
  t->SetSize(5000, 10);
  EXPECT_EQ(t->GetTexture(), nullptr);
  EXPECT_EQ(Fake().TexturesMade, 0);
  t->SetSize(4096, 10);
  EXPECT_NE(t->GetTexture(), nullptr);
  Screen->EndScene(false);
  t->Free();
}

TEST_F(TScreenTest, TextureLifecycle) {
  Begin();
  TSolidTexture* t = core::Create<TSolidTexture>(Screen.Get());
  t->SetSize(100, 20);
  T3DTexture* first = t->GetTexture();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(t->ContentValid);
  t->SetSize(100, 20);  // unchanged: kept
  EXPECT_EQ(t->DeviceTexture, first);
  t->SetMipmapped(true);  // the first switch of a filled texture releases it
  EXPECT_EQ(t->DeviceTexture, nullptr);
  ASSERT_NE(t->GetTexture(), nullptr);
  const int made = Fake().TexturesMade;
  t->SetMipmapped(false);
  t->SetMipmapped(true);
  EXPECT_NE(t->DeviceTexture, nullptr);
  EXPECT_EQ(Fake().TexturesMade, made);
  // The device texture's release event marks the content stale.
  t->DeviceTexture->OnRelease();
  EXPECT_EQ(t->DeviceTexture, nullptr);
  EXPECT_FALSE(t->ContentValid);
  // Releasing the screen's device objects: the texture stays registered and comes back.
  t->GetTexture();
  Screen->ReleaseDeviceObjects();
  EXPECT_EQ(t->DeviceTexture, nullptr);
  EXPECT_NE(t->GetTexture(), nullptr);
  Screen->EndScene(false);
  t->Free();
}

TEST_F(TScreenTest, EveryMipLevelSitsAtTheBottomLeftOfItsLevel) {
  Begin();
  const struct {
    int32_t W, H, Levels;
    std::vector<std::pair<int32_t, TRect>> Rects;  // top-down rows of each level
  } cases[] = {
      // 128 x 32: level 1 is 64 x 16 with 50 x 10 of content in its bottom rows.
      {100, 20, 4, {{0, {0, 12, 100, 32}}, {1, {0, 6, 50, 16}}, {2, {0, 3, 25, 8}}, {3, {0, 2, 12, 4}}}},
      // A tile: every level is whole.
      {64, 32, 3, {{0, {0, 0, 64, 32}}, {1, {0, 0, 32, 16}}, {2, {0, 0, 16, 8}}}},
  };
  for (const auto& c : cases) {
    Fake().Levels = c.Levels;
    Fake().LockRects.clear();
    TSolidTexture* t = core::Create<TSolidTexture>(Screen.Get());
    t->SetSize(c.W, c.H);
    t->SetMipmapped(true);
    t->SetPremultiplied(true);
    ASSERT_NE(t->GetTexture(), nullptr);
    EXPECT_EQ(Fake().LockRects, c.Rects);
    EXPECT_EQ(t->Fills, 1);
    EXPECT_EQ(t->FillSize, (raster::TSize{c.W, c.H}));
    EXPECT_TRUE(t->FillPremultiplied);
    EXPECT_TRUE(t->ContentValid);
    t->Free();
  }
  Screen->EndScene(false);
}

TEST_F(TScreenTest, RenderTargetTextureIsNeverFilled) {
  Begin();
  TSolidTexture* t = core::Create<TSolidTexture>(Screen.Get());
  t->SetKind(tkTargetRGBA);
  t->SetSize(64, 64);
  TLogCapture log;
  ASSERT_NE(t->GetTexture(), nullptr);
  EXPECT_TRUE(t->ContentValid);
  EXPECT_EQ(t->Fills, 0);
  EXPECT_TRUE(log.Contains("Rt Create First Attempt Ok= True"));
  Screen->EndScene(false);
  t->Free();
}

struct TRecoveryCase {
  int Managed;  // managed textures alive
  int Budget;   // textures the stand-in holds
  std::vector<std::string> Lines;
  bool Made;
};

TEST_F(TScreenTest, RenderTargetRecoveryReleasesManagedTextures) {
  const TRecoveryCase cases[] = {
      {10,
       0,
       {"Released Managed Texs from 9 to 5; Rt Create 1nd Attempt Ok= False",
        "Released Managed Texs from 4 to 2; Rt Create 2nd Attempt Ok= False",
        "Released Managed Texs from 1 to 1; Rt Create 3nd Attempt Ok= False",
        "Released Managed Texs from 0 to 0; Rt Create 4nd Attempt Ok= False"},
       false},
      {10,
       1,
       {"Released Managed Texs from 9 to 5; Rt Create 1nd Attempt Ok= False",
        "Released Managed Texs from 4 to 2; Rt Create 2nd Attempt Ok= False",
        "Released Managed Texs from 1 to 1; Rt Create 3nd Attempt Ok= False",
        "Released Managed Texs from 0 to 0; Rt Create 4nd Attempt Ok= True"},
       true},
      {10, 7, {"Released Managed Texs from 9 to 5; Rt Create 1nd Attempt Ok= True"}, true},
      {1, 1, {}, false},  // 1 is not above 2^0: no attempt
  };
  for (const TRecoveryCase& c : cases) {
    Fake().TextureBudget = -1;
    Begin();
    std::vector<TSolidTexture*> managed;
    for (int i = 0; i < c.Managed; ++i) {
      managed.push_back(core::Create<TSolidTexture>(Screen.Get()));
      managed.back()->SetSize(16, 16);
      ASSERT_NE(managed.back()->GetTexture(), nullptr);
    }
    Fake().TextureBudget = c.Budget;
    TSolidTexture* target = core::Create<TSolidTexture>(Screen.Get());
    target->SetKind(tkTargetRGB);
    target->SetSize(256, 256);
    TLogCapture log;
    EXPECT_EQ(target->GetTexture() != nullptr, c.Made) << c.Managed << "/" << c.Budget;
    std::vector<std::string> lines;
    for (const std::string& l : log.Lines())
      if (l.rfind("Released", 0) == 0) lines.push_back(l);
    EXPECT_EQ(lines, c.Lines) << c.Managed << "/" << c.Budget;
    EXPECT_TRUE(log.Contains("Rt Create First Attempt Ok= False"));
    EXPECT_TRUE(log.Contains("tmpTexListcount= " + std::to_string(c.Managed)));
    Screen->EndScene(false);
    target->Free();
    for (TSolidTexture* t : managed) t->Free();
  }
}

// ---- vertex buffer and primitives ----

TEST(EdgeParallel, Table) {
  const struct {
    core::TFlatVector A, B;
    bool Parallel;
  } cases[] = {
      {{10, 0}, {10, 1}, true},  // 100^2 / (100 * 101) > 0.99
      {{10, 0}, {0, 10}, false},
      {{0.05f, 0.05f}, {3, 7}, true},  // degenerate edge
      {{3, 7}, {0, 0}, true},
      {{10, 0}, {-10, 0.5f}, true},  // antiparallel counts
      {{10, 0}, {10, 2}, false},     // 100^2 / (100 * 104) < 0.99
      // Corners a project placed at NaN or infinity: degenerate, so such a mesh gets no ring.
      {{std::numeric_limits<float>::quiet_NaN(), 0}, {0, 10}, true},
      {{0, 10}, {std::numeric_limits<float>::infinity(), 0}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(AreNearlyParallel(c.A, c.B), c.Parallel) << c.A.X << "," << c.A.Y;
}

TEST_F(TScreenTest, OverfullSingleStageBatchIsSplit) {
  Begin();
  TSolidTexture* t = core::Create<TSolidTexture>(Screen.Get());
  t->SetSize(32, 32);
  TVertexBuffer* vb = Screen->VertexBuffer();
  EXPECT_EQ(vb->Limit(), 32);
  TCustomTexture* stages[2] = {t, t};
  vb->SetTextures(stages, 1);
  const TFloatPoint c[1] = {{1, 2}};
  for (int i = 0; i < 40; ++i) vb->AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c, c, c, ~0u, ~0u, ~0u, 1);
  vb->Flush();
  ASSERT_EQ(Fake().DrawCalls, 2);
  EXPECT_EQ(Fake().DrawVertices[0].size(), 96u);
  EXPECT_EQ(Fake().DrawVertices[1].size(), 24u);
  // Coordinates are texel positions scaled by the inverse texture size.
  EXPECT_FLOAT_EQ(Fake().DrawVertices[1][0].TexCoords[0][0], 1.0f / 32);
  EXPECT_FLOAT_EQ(Fake().DrawVertices[1][0].TexCoords[0][1], 2.0f / 32);
  // Two stages must fit.
  vb->SetTextures(stages, 2);
  const TFloatPoint c2[2] = {{1, 2}, {3, 4}};
  EXPECT_THROW(
      for (int i = 0; i < 40; ++i) vb->AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c2, c2, c2, 0, 0, 0, 2),
      core::EAssertionFailed);
  vb->Flush();
  EXPECT_THROW(vb->AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c2, c2, c, 0, 0, 0, 2),
               core::EAssertionFailed);
  Screen->EndScene(false);
  t->Free();
}

TEST_F(TScreenTest, ColoredQuadIsTwoTrianglesOnTheDiagonal) {
  Begin();
  const T3DPoint p1{10, 10, 0}, p2{20, 10, 0}, p3{10, 20, 0}, p4{20, 20, 0};
  Screen->DrawColoredQuad(p1, p2, p3, p4, 1, 2, 3, 4);
  ASSERT_EQ(Fake().DrawCalls, 1);
  EXPECT_EQ(Fake().DrawModes[0], DrawModeNoTexture);
  const auto& v = Fake().DrawVertices[0];
  ASSERT_EQ(v.size(), 6u);
  const uint32_t colours[6] = {1, 2, 3, 2, 4, 3};
  const T3DPoint points[6] = {p1, p2, p3, p2, p4, p3};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[size_t(i)].Diffuse, colours[i]);
    EXPECT_FLOAT_EQ(v[size_t(i)].Position.X, points[i].X);
    EXPECT_FLOAT_EQ(v[size_t(i)].Position.Y, points[i].Y);
  }
  Screen->EndScene(false);
}

TEST_F(TScreenTest, DrawTextureOpacity) {
  Begin();
  TSolidTexture* t = core::Create<TSolidTexture>(Screen.Get());
  t->SetSize(64, 64);
  t->Opacity = 0;
  const core::TFloatRect r{0, 0, 64, 64};
  Screen->DrawTexture(t, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, r);
  EXPECT_EQ(Fake().DrawCalls, 0);
  t->Opacity = 128;
  Screen->DrawTexture(t, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, r);
  ASSERT_EQ(Fake().DrawCalls, 1);
  EXPECT_EQ(Fake().DrawModes[0], DrawModeBlended);
  for (const TVertexData& v : Fake().DrawVertices[0]) EXPECT_EQ(v.Diffuse, 0x80FFFFFFu);
  EXPECT_FALSE(Screen->VertexBuffer()->ForcedBlend);
  EXPECT_THROW(Screen->DrawTexture(nullptr, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, r),
               core::EAssertionFailed);
  Screen->EndScene(false);
  t->Free();
}

core::T3DBasis FlatBasis(float X, float Y) {
  core::T3DBasis b;
  core::Init3DBasis(b, {X, Y, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  return b;
}

TEST_F(TScreenTest, EdgeMeshRingLiesOnePixelOutside) {
  Begin();
  TEdgeMesh m;
  const T3DPoint camera{32, 24, -48 / float(PerspectiveFactor)};
  Screen->BuildEdgeMesh(m, FlatBasis(0, 0), {0, 0}, camera, {10, 10, 30, 20},
                        efLeft | efTop | efRight | efBottom);
  EXPECT_FLOAT_EQ(m.Points[5].X, 10);
  EXPECT_FLOAT_EQ(m.Points[10].Y, 20);
  EXPECT_NEAR(m.Points[4].X, 9, 1e-5);    // left
  EXPECT_NEAR(m.Points[1].Y, 9, 1e-5);    // top
  EXPECT_NEAR(m.Points[7].X, 31, 1e-5);   // right
  EXPECT_NEAR(m.Points[14].Y, 21, 1e-5);  // bottom
  EXPECT_NEAR(m.Points[0].X, 9, 1e-5);
  EXPECT_NEAR(m.Points[0].Y, 9, 1e-5);
  EXPECT_FLOAT_EQ(m.Coords[0].X, 10);
  EXPECT_FLOAT_EQ(m.Coords[15].Y, 20);
  // Only the flagged edge moves.
  Screen->BuildEdgeMesh(m, FlatBasis(0, 0), {0, 0}, camera, {10, 10, 30, 20}, efTop);
  EXPECT_NEAR(m.Points[1].Y, 9, 1e-5);
  EXPECT_FLOAT_EQ(m.Points[4].X, 10);
  EXPECT_FLOAT_EQ(m.Points[7].X, 30);
  Screen->EndScene(false);
}

TEST_F(TScreenTest, EdgeOnMeshHasNoRing) {
  Begin();
  TEdgeMesh m;
  // A plane seen exactly edge-on: its screen edges are parallel.
  core::T3DBasis b;
  core::Init3DBasis(b, {32, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
  const T3DPoint camera{32, 24, -83};
  Screen->BuildEdgeMesh(m, b, {0, 0}, camera, {0, 10, 20, 20}, 15);
  const int corner[16] = {5, 5, 6, 6, 5, 5, 6, 6, 9, 9, 10, 10, 9, 9, 10, 10};
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(m.Points[i].X, m.Points[corner[i]].X) << i;
    EXPECT_FLOAT_EQ(m.Points[i].Y, m.Points[corner[i]].Y) << i;
    EXPECT_FLOAT_EQ(m.Points[i].Z, m.Points[corner[i]].Z) << i;
  }
  Screen->EndScene(false);
}

// Whether the drawn vertices sit on the given mesh points, in order.
void ExpectMeshPoints(const TEdgeMesh& M, const std::vector<TVertexData>& V, const std::vector<int>& Points) {
  ASSERT_EQ(V.size(), Points.size());
  for (size_t i = 0; i < V.size(); ++i) {
    EXPECT_FLOAT_EQ(V[i].Position.X, M.Points[Points[i]].X) << i;
    EXPECT_FLOAT_EQ(V[i].Position.Y, M.Points[Points[i]].Y) << i;
  }
}

TEST_F(TScreenTest, DrawMeshStrips) {
  Begin();
  TEdgeMesh m;
  const T3DPoint camera{32, 24, -48 / float(PerspectiveFactor)};
  const core::T3DBasis b = FlatBasis(0, 0);
  const struct {
    uint32_t Flags;
    std::vector<int> Points;
  } cases[] = {
      {0, {9, 5, 10, 10, 5, 6}},
      {efTop, {1, 2, 5, 5, 2, 6, 5, 6, 9, 9, 6, 10}},
      {efTop | efLeft, {4, 0, 5, 5, 0, 1, 5, 1, 6, 6, 1, 2, 8, 4, 9, 9, 4, 5, 9, 5, 10, 10, 5, 6}},
  };
  for (const auto& c : cases) {
    Fake().DrawVertices.clear();
    Screen->BuildEdgeMesh(m, b, {0, 0}, camera, {10, 10, 30, 20}, c.Flags);
    Screen->DrawMesh(nullptr, 0, m, 0xFF112233u, 0xFF445566u, 0xFF778899u, 0xFFAABBCCu, c.Flags);
    ASSERT_EQ(Fake().DrawVertices.size(), 1u);
    const auto& v = Fake().DrawVertices[0];
    ExpectMeshPoints(m, v, c.Points);
    // Alpha only at the quad's own corners.
    for (size_t i = 0; i < v.size(); ++i) {
      const int p = c.Points[i];
      const bool corner = p == 5 || p == 6 || p == 9 || p == 10;
      EXPECT_EQ(v[i].Diffuse >> 24, corner ? 0xFFu : 0u) << p;
    }
  }
  EXPECT_THROW(Screen->DrawMesh(nullptr, 2, m, 0, 0, 0, 0, 0), core::EAssertionFailed);
  Screen->EndScene(false);
}

TEST_F(TScreenTest, ThreeStageMeshCarriesHalfCoordinates) {
  Begin();
  TSolidTexture* t[3] = {core::Create<TSolidTexture>(Screen.Get()), core::Create<TSolidTexture>(Screen.Get()),
                         core::Create<TSolidTexture>(Screen.Get())};
  for (TSolidTexture* x : t) x->SetSize(64, 64);
  TCustomTexture* stages[3] = {t[0], t[1], t[2]};
  TEdgeMesh m;
  Screen->BuildEdgeMesh(m, FlatBasis(0, 0), {0, 0}, {32, 24, -83}, {0, 0, 64, 64}, 0);
  Screen->DrawMesh(stages, 3, m, ~0u, ~0u, ~0u, ~0u, 0);
  ASSERT_EQ(Fake().DrawCalls, 1);
  EXPECT_EQ(Fake().DrawCounts[0], 3);
  const TVertexData& v = Fake().DrawVertices[0][0];  // point 9: (0, 64)
  EXPECT_FLOAT_EQ(v.TexCoords[0][1], 1.0f);
  EXPECT_FLOAT_EQ(v.TexCoords[1][1], 0.5f);
  EXPECT_FLOAT_EQ(v.TexCoords[2][1], 0.5f);
  Screen->EndScene(false);
  for (TSolidTexture* x : t) x->Free();
}

}  // namespace
}  // namespace render3d
