// A transition on the GL device (Mesa through EGL, off screen): the slides
// rendered into the layer pool's targets by an effecter of our own and shown
// by an overturn filter of our own, read back from the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "graphics/raster/sys_bitmap.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/tests/render3d_test_support.h"
#include "render3d/transitions.h"

namespace render3d {
namespace {

using testing_support::TEngineFixture;

constexpr int32_t kTransitionsDeviceW = 96, kTransitionsDeviceH = 64;

// Fills its whole target with one colour.
class TColourItem : public TDrawItem {
 public:
  explicit TColourItem(uint32_t Colour) : Colour_(Colour) {}
  void Draw(T3DDrawer* Drawer) override {
    if (LoseDevice) {
      LoseDevice = false;
      platform::d3d9::InjectResult(platform::d3d9::TCallKind::Clear, platform::d3d9::D3DERR_DEVICELOST, 1);
    }
    Drawer->ClearRect(Colour_, {0, 0, kTransitionsDeviceW, kTransitionsDeviceH});
  }
  bool LoseDevice = false;  // the next draw loses the device

 private:
  uint32_t Colour_;
};

// Renders an item into a target of the drawer's layer pool.
class TPoolEffecter : public TCustomD3DEffecter {
 public:
  TPoolEffecter(T3DScreen* Screen, TRenderTargetManager* Pool) : Screen_(Screen), Pool_(Pool) {}
  TRect GetViewportRect() override { return {}; }
  void SetViewportRect(const TRect&) override {}
  void SetViewRect(const TRect&) override {}
  void BeginTargets(bool) override {}
  bool RenderInto(const TRenderCallback& Callback) override { return Callback(); }
  void SwitchTarget() override {}
  void ReleaseTargets() override {
    for (TRenderTargetTexture* t : Taken_) Pool_->Release(t);
    Taken_.clear();
  }
  TCustomTexture* RenderItemTexture(const TRenderCallback& Callback, uint8_t, const TViewState&) override {
    TRenderTargetTexture* target = Pool_->Acquire(Screen_);
    Taken_.push_back(target);
    Screen_->SetRenderTarget(target->GetTexture(), 0, 0);
    Callback();
    Screen_->SetRenderTarget(nullptr, 0, 0);
    return target;
  }

 private:
  T3DScreen* Screen_;
  TRenderTargetManager* Pool_;
  std::vector<TRenderTargetTexture*> Taken_;
};
TCustomD3DEffecter* MakePoolEffecter(T3DScreen* Screen, TRenderTargetManager* Pool) {
  return core::Create<TPoolEffecter>(Screen, Pool);
}

// Shows the rendered slide over the whole view.
class TShowOverturn : public TOverturnEffect {
 public:
  explicit TShowOverturn(T3DScreen* Screen) : Screen_(Screen) {}
  void Draw(TCustomTexture* Texture) override {
    Screen_->DrawTexture(Texture, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, float(kTransitionsDeviceW), float(kTransitionsDeviceH)});
  }

 private:
  T3DScreen* Screen_;
};
T3DScreen* FilterScreen = nullptr;
TDrawFilter* MakeOverturn(const TRect&, core::TRefObject*, double, float, TDrawItem*) {
  TDrawFilter* f = core::Create<TShowOverturn>(FilterScreen);
  f->Length = 1000;
  f->ReciprocalLength = 0.001;
  return f;
}

class TTransitionDeviceTest : public TEngineFixture {
 protected:
  void SetUp() override {
    // No disk-cache writer thread still ending under the exit's leak check.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    TEngineFixture::SetUp();
    CreateD3DEffecterHook = &MakePoolEffecter;
    CreateDrawFilterHook = &MakeOverturn;
    Device = Engine->CreateOffscreenDevice(kTransitionsDeviceW, kTransitionsDeviceH);
    ASSERT_NE(Device, nullptr);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
    FilterScreen = Screen.Get();
    Drawer = core::New<T3DDrawer>(Screen.Get());
    Drawer->Offscreen = 1;
  }
  void TearDown() override {
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
    CreateD3DEffecterHook = nullptr;
    CreateDrawFilterHook = nullptr;
    TEngineFixture::TearDown();
  }
  // The last frame read back holds Colour at nine points across it.
  void ExpectFrameOf(uint32_t Colour) {
    core::TRef<raster::TImage> frame = Drawer->CaptureFrame();
    ASSERT_NE(frame, nullptr);
    auto* got = dynamic_cast<raster::TSysBitmap*>(frame->GetBitmap());
    ASSERT_NE(got, nullptr);
    for (int32_t y : {8, kTransitionsDeviceH / 2, kTransitionsDeviceH - 8})
      for (int32_t x : {8, kTransitionsDeviceW / 2, kTransitionsDeviceW - 8}) EXPECT_EQ(got->ScanLines32(y)[x], Colour) << x << ", " << y;
  }
  core::TRef<TRendererDevice> Device;
  core::TRef<T3DScreen> Screen;
  core::TRef<T3DDrawer> Drawer;
};

// Draws the transition at Position and answers the frame's centre pixel.
class TTransitionRoot : public TDrawItem {
 public:
  void Draw(T3DDrawer* D) override {
    D->ClearRect(0xFF000000u, {0, 0, kTransitionsDeviceW, kTransitionsDeviceH});
    TViewState view;
    view.Viewport = {0, 0, kTransitionsDeviceW, kTransitionsDeviceH};
    view.ViewRect = {0, 0, float(kTransitionsDeviceW), float(kTransitionsDeviceH)};
    view.SizeX = kTransitionsDeviceW;
    view.SizeY = kTransitionsDeviceH;
    D->DrawTransition(First.Get(), Second.Get(), Transition.Get(), view, {float(kTransitionsDeviceW), float(kTransitionsDeviceH)});
  }
  core::TRef<TColourItem> First = core::New<TColourItem>(0xFFFF0000u);
  core::TRef<TColourItem> Second = core::New<TColourItem>(0xFF00FF00u);
  core::TRef<TTransition> Transition = core::New<TTransition>();
};

// Overturn shows the first slide before the middle and the second from it on.
TEST_F(TTransitionDeviceTest, OverturnShowsTheSecondSlideFromTheMiddle) {
  core::TRef<TTransitionRoot> root = core::New<TTransitionRoot>();
  const struct {
    double Position;
    uint32_t Colour;
  } cases[] = {{0, 0xFFFF0000u}, {499, 0xFFFF0000u}, {500, 0xFF00FF00u}, {999, 0xFF00FF00u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Position);
    root->Transition->Position = c.Position;
    ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
    ExpectFrameOf(c.Colour);
  }
}

// The device lost while the second slide renders into its target: that frame
// fails, and the next one shows the transition again.
TEST_F(TTransitionDeviceTest, TransitionComesBackAfterADeviceLossMidFrame) {
  core::TRef<TTransitionRoot> root = core::New<TTransitionRoot>();
  root->Transition->Position = 600;
  ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
  root->Second->LoseDevice = true;
  EXPECT_FALSE(Drawer->DrawItemDirect(root.Get()));
  ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
  ExpectFrameOf(0xFF00FF00u);
  EXPECT_EQ(Drawer->TransitionItem, nullptr);
}

// A cross-fade as the effects library's: the second slide's share is its
// progress in 256 steps; the pictures hold while Holds says so.
class TTestMix : public TDrawFilter {
 public:
  void Draw(TCustomTexture*) override {}
  bool MixWeight(float& Weight) const override {
    Weight = float(int(255.0 * Position / Length)) / 255.0f;
    return true;
  }
  bool PictureHolds(TDrawItem*) const override { return Holds; }
  bool Holds = true;
};
TDrawFilter* MakeMix(const TRect&, core::TRefObject*, double, float, TDrawItem*) {
  TDrawFilter* f = core::Create<TTestMix>();
  f->PrepareForRect({0, 0, kTransitionsDeviceW, kTransitionsDeviceH}, 1000, 0);
  return f;
}

// The mixed frame: every channel of the two stills mixed by the share,
// within one level of rounding.
TEST_F(TTransitionDeviceTest, CrossFadeIsOneMixOfTheTwoPictures) {
  CreateDrawFilterHook = &MakeMix;
  Drawer->InitShaders();
  core::TRef<TTransitionRoot> root = core::New<TTransitionRoot>();
  root->First = core::New<TColourItem>(0xFFC83214u);
  root->Second = core::New<TColourItem>(0xFF1E78F0u);
  const uint32_t a = 0xFFC83214u, b = 0xFF1E78F0u;
  for (double position : {0.0, 250.0, 500.0, 999.0, 1000.0}) {
    SCOPED_TRACE(position);
    root->Transition->Position = position;
    ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
    const double w = position >= 1000 ? 1.0 : int(255.0 * position / 1000) / 255.0;
    core::TRef<raster::TImage> frame = Drawer->CaptureFrame();
    ASSERT_NE(frame, nullptr);
    auto* got = dynamic_cast<raster::TSysBitmap*>(frame->GetBitmap());
    ASSERT_NE(got, nullptr);
    for (int32_t y : {0, kTransitionsDeviceH / 2, kTransitionsDeviceH - 1})
      for (int32_t x : {0, kTransitionsDeviceW / 2, kTransitionsDeviceW - 1})
        for (int shift : {0, 8, 16}) {
          const double expected = (1 - w) * double(a >> shift & 255) + w * double(b >> shift & 255);
          EXPECT_NEAR(double(got->ScanLines32(y)[x] >> shift & 255), expected, 1.0) << x << ", " << y;
        }
  }
}

// Slides whose pictures hold are drawn once for the whole transition; when
// they do not, every frame draws both again.
TEST_F(TTransitionDeviceTest, HeldPicturesAreDrawnOncePerTransition) {
  CreateDrawFilterHook = &MakeMix;
  Drawer->InitShaders();
  core::TRef<TTransitionRoot> root = core::New<TTransitionRoot>();
  for (double position : {100.0, 200.0, 300.0, 400.0}) {
    root->Transition->Position = position;
    ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
  }
  ASSERT_NE(Drawer->EffectItem, nullptr);
  EXPECT_EQ(Drawer->EffectItem->HeldDraws, 2);
  static_cast<TTestMix*>(root->Transition->Filter)->Holds = false;
  for (double position : {500.0, 600.0}) {
    root->Transition->Position = position;
    ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
  }
  EXPECT_EQ(Drawer->EffectItem->HeldDraws, 6);
}

// A push as the effects library's: the second slide's picture half a width
// to the right over the first's, which has moved half a width left.
class TTestShift : public TDrawFilter {
 public:
  void Draw(TCustomTexture*) override {}
  bool PictureOffsets(int32_t Width, int32_t, core::TFloatPoint& Under, core::TFloatPoint& Over) const override {
    Under = {-float(Width / 2), 0};
    Over = {float(Width / 2), 0};
    return true;
  }
  bool PictureHolds(TDrawItem*) const override { return true; }
};
TDrawFilter* MakeShift(const TRect&, core::TRefObject*, double, float, TDrawItem*) {
  TDrawFilter* f = core::Create<TTestShift>();
  f->PrepareForRect({0, 0, kTransitionsDeviceW, kTransitionsDeviceH}, 1000, 0);
  return f;
}

// The transition, then (when Veil) black at half opacity over the whole frame.
class TVeiledTransition : public TTransitionRoot {
 public:
  void Draw(T3DDrawer* D) override {
    TTransitionRoot::Draw(D);
    if (!Veil) return;
    const float w = kTransitionsDeviceW, h = kTransitionsDeviceH;
    const uint32_t halfBlack = 0x80000000u;
    D->Screen->DrawColoredQuad({0, 0, 0}, {w, 0, 0}, {0, h, 0}, {w, h, 0}, halfBlack, halfBlack, halfBlack,
                               halfBlack);
  }
  bool Veil = false;
};

// The mixed and the shifted frames are drawn without blending (their pictures
// are opaque), and what the frame draws after them blends again: a veil of
// half-opaque black halves every channel of the transition's frame.
TEST_F(TTransitionDeviceTest, WhatFollowsAnOpaqueTransitionPassBlends) {
  Drawer->InitShaders();
  const struct {
    const char* Name;
    TCreateDrawFilterFunc Make;
  } roads[] = {{"mixed", &MakeMix}, {"shifted", &MakeShift}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    CreateDrawFilterHook = road.Make;
    core::TRef<TVeiledTransition> root = core::New<TVeiledTransition>();
    root->First = core::New<TColourItem>(0xFFC83214u);
    root->Second = core::New<TColourItem>(0xFF1E78F0u);
    root->Transition->Position = 500;
    ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
    ASSERT_NE(Drawer->EffectItem, nullptr);
    const int64_t heldFrames = Drawer->EffectItem->HeldFrames;
    core::TRef<raster::TImage> bare = Drawer->CaptureFrame();
    root->Veil = true;
    ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
    EXPECT_EQ(Drawer->EffectItem->HeldFrames, heldFrames + 1);  // the frame came from the kept pictures
    core::TRef<raster::TImage> veiled = Drawer->CaptureFrame();
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(veiled, nullptr);
    auto* b = dynamic_cast<raster::TSysBitmap*>(bare->GetBitmap());
    auto* v = dynamic_cast<raster::TSysBitmap*>(veiled->GetBitmap());
    ASSERT_NE(b, nullptr);
    ASSERT_NE(v, nullptr);
    for (int32_t y : {0, kTransitionsDeviceH / 2, kTransitionsDeviceH - 1})
      for (int32_t x : {0, kTransitionsDeviceW / 4, kTransitionsDeviceW * 3 / 4, kTransitionsDeviceW - 1})
        for (int shift : {0, 8, 16}) {
          const int under = int(b->ScanLines32(y)[x] >> shift & 255);
          EXPECT_NEAR(int(v->ScanLines32(y)[x] >> shift & 255), under * 127 / 255, 1)
              << x << ", " << y << " under " << under;
        }
  }
}

}  // namespace
}  // namespace render3d
