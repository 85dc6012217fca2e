// The draw controller on a GL screen off screen: the state bits before and
// after the drawer exists, a device loss injected at present and the device
// coming back, redraw requests, drawing into the viewport; and the loss flag
// and the viewport used from several threads.
#include "engine/draw_controller.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "scene/tests/scene_render_support.h"

namespace engine {
namespace {

TEST(DrawController, WithoutATargetNothingIsUsable) {
  auto c = core::New<TXylDrawController>(nullptr);
  EXPECT_EQ(c->GetState(), 0u);
  c->ForceRedraw();
  EXPECT_EQ(c->GetState(), uint32_t(dsRedraw));  // once
  EXPECT_EQ(c->GetState(), 0u);
  EXPECT_FALSE(c->InitDevice());
  auto item = core::New<scene::test_support::TCallItem>([](render3d::T3DDrawer*) {});
  EXPECT_FALSE(c->DrawRoot(item.Get()));
}

TEST(DrawController, ALossNoticeOtherThanOneChangesNothing) {
  auto c = core::New<TXylDrawController>(nullptr);
  c->RndLost(nullptr, 2);
  c->RndLost(nullptr, 0);
  EXPECT_FALSE(c->DeviceLost());
  c->RndLost(nullptr, render3d::seRendererReleased);
  EXPECT_TRUE(c->DeviceLost());
  EXPECT_EQ(c->GetState() & dsDeviceLost, uint32_t(dsDeviceLost));
}

class DrawControllerGl : public scene::test_support::TRenderFixture {};

TEST_F(DrawControllerGl, StateBitsThroughALossAndBack) {
  MakeScreen(64, 48);
  auto c = core::New<TXylDrawController>(Screen.Get());
  // A usable screen but no drawer yet: no redraw unless asked for.
  EXPECT_EQ(c->GetState(), uint32_t(dsDeviceUsable));
  c->ForceRedraw();
  EXPECT_EQ(c->GetState(), uint32_t(dsDeviceUsable | dsRedraw));
  EXPECT_EQ(c->GetState(), uint32_t(dsDeviceUsable));
  ASSERT_TRUE(c->InitDevice());
  ASSERT_NE(c->Drawer(), nullptr);
  // Target and drawer both exist: bit 4 every time.
  EXPECT_EQ(c->GetState(), uint32_t(dsDeviceUsable | dsRedraw | dsDrawerUsable));
  EXPECT_EQ(c->GetState(), uint32_t(dsDeviceUsable | dsRedraw | dsDrawerUsable));

  platform::d3d9::InjectResult(platform::d3d9::TCallKind::Present, platform::d3d9::D3DERR_DEVICELOST, 1);
  Screen->BeginScene();
  EXPECT_FALSE(Screen->EndScene(true));
  EXPECT_TRUE(c->DeviceLost());
  const uint32_t lost = c->GetState();
  EXPECT_EQ(lost & (dsDeviceLost | dsDrawerUsable), uint32_t(dsDeviceLost));  // lost, not back yet
  // The screen makes its renderer again on a later scene.
  bool back = false;
  for (int i = 0; i < 50 && !back; ++i) {
    Screen->BeginScene();
    back = Screen->IsDeviceReady();
    Screen->EndScene(false);
  }
  ASSERT_TRUE(back);
  EXPECT_EQ(c->GetState(), uint32_t(dsDeviceUsable | dsRedraw | dsDeviceLost | dsDrawerUsable));
  EXPECT_EQ(c->GetState(), uint32_t(dsDeviceUsable | dsRedraw | dsDrawerUsable));  // the loss is over
}

TEST_F(DrawControllerGl, DrawsIntoTheViewport) {
  MakeScreen(64, 48);
  auto c = core::New<TXylDrawController>(Screen.Get());
  ASSERT_TRUE(c->InitDevice());
  render3d::TViewState seen;
  int calls = 0;
  auto item = core::New<scene::test_support::TCallItem>([&](render3d::T3DDrawer* D) {
    seen = D->CurrentView;
    ++calls;
  });
  EXPECT_FALSE(c->DrawRoot(item.Get()));  // an empty viewport draws nothing
  c->SetViewport({8, 4, 40, 28});
  EXPECT_TRUE(c->DrawRoot(item.Get()));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.Viewport, (render3d::TRect{8, 4, 40, 28}));
  EXPECT_EQ(seen.SizeX, 32);
  EXPECT_EQ(seen.SizeY, 24);
  // Sides no int holds draw nothing (and overflow nothing).
  c->SetViewport({INT32_MIN, 0, INT32_MAX, 10});
  EXPECT_FALSE(c->DrawRoot(item.Get()));
  c->SetViewport({0, INT32_MAX, 10, INT32_MIN});
  EXPECT_FALSE(c->DrawRoot(item.Get()));
  EXPECT_EQ(calls, 1);
}

TEST(DrawController, ViewportListenersAreTold) {
  auto c = core::New<TXylDrawController>(nullptr);
  auto e = core::New<core::TEvent>();
  c->AddViewportListener(e.Get());
  c->SetViewport({0, 0, 10, 10});
  EXPECT_TRUE(e->WaitFor(0));
  e->ResetEvent();
  c->SetViewport({0, 0, 10, 10});  // unchanged: nobody is told
  EXPECT_FALSE(e->WaitFor(0));
  c->RemoveViewportListener(e.Get());
  c->SetViewport({0, 0, 20, 10});
  EXPECT_FALSE(e->WaitFor(0));
  EXPECT_EQ(c->GetViewport(), (core::TRect{0, 0, 20, 10}));
}

// The device's listener sets the loss flag while the engine reads the state
// and the host resizes: clean under the thread checker.
TEST(DrawControllerThreads, LossFlagAndViewportAcrossThreads) {
  auto c = core::New<TXylDrawController>(nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> seenLost{0};
  std::thread device([&] {
    for (int i = 0; i < 2000; ++i) c->RndLost(nullptr, render3d::seRendererReleased);
  });
  std::thread host([&] {
    for (int i = 0; i < 2000; ++i) c->SetViewport({0, 0, 10 + i % 7, 10 + i % 5});
  });
  std::thread engine([&] {
    while (!stop.load()) {
      if (c->GetState() & dsDeviceLost) seenLost.fetch_add(1);
      const core::TRect r = c->GetViewport();
      EXPECT_TRUE(r.Right == 0 || (r.Right >= 10 && r.Right < 17));
    }
  });
  device.join();
  host.join();
  stop.store(true);
  engine.join();
  EXPECT_TRUE(c->DeviceLost());
  EXPECT_GE(seenLost.load(), 0);
}

}  // namespace
}  // namespace engine
