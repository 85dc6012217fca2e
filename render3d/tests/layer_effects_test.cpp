// The layer effects' logic on a stand-in renderer: the blur passes a radius
// costs (recorded), the limit on huge and infinite radii, and every layer
// going back to its pool with the render targets paired.
#include "render3d/layer_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "render3d/drawer3d.h"
#include "render3d/tests/fake_renderer.h"

namespace render3d {
namespace {

using testing_support::Fake;
using testing_support::TFakeScreenFixture;

struct TPass {
  TRenderTargetTexture *Source, *Target;
  double Step;
  bool Vertical;
  double Intensity;
};

// Records the blur passes and mixes, then does them.
class TPassRecordingDrawer : public T3DDrawer {
 public:
  using T3DDrawer::T3DDrawer;
  void BlurPass(TRenderTargetTexture* Source, TRenderTargetTexture* Target, double Step, bool Vertical,
                double Intensity) override {
    Passes.push_back({Source, Target, Step, Vertical, Intensity});
    T3DDrawer::BlurPass(Source, Target, Step, Vertical, Intensity);
  }
  void GaussMix(TRenderTargetTexture* Big, TRenderTargetTexture* Small, double Alpha) override {
    Mixes.push_back(Alpha);
    T3DDrawer::GaussMix(Big, Small, Alpha);
  }
  std::vector<TPass> Passes;
  std::vector<double> Mixes;
};

// A coloured quad at (X, Y) of 20 x 16 pixels with its blur, extending the drawn bounds.
class TQuadItem : public TDrawItem {
 public:
  TQuadItem(float Blur, float X, float Y) : Blur_(Blur), X_(X), Y_(Y) {}
  float GetBlur() override { return Blur_; }
  void Draw(T3DDrawer* D) override {
    const int before = Fake().DrawCalls;
    D->ExtendDrawnBounds({X_, Y_, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 20, 16});
    D->Screen->DrawColoredQuad({X_, Y_, 0}, {X_ + 20, Y_, 0}, {X_, Y_ + 16, 0}, {X_ + 20, Y_ + 16, 0},
                               0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u);
    OwnDraws += Fake().DrawCalls - before;
  }
  int OwnDraws = 0;

 private:
  float Blur_, X_, Y_;
};

// Draws its child through the dispatcher inside one frame.
class TTestRootItem : public TDrawItem {
 public:
  explicit TTestRootItem(TDrawItem* Child) : Child_(Child) {}
  void Draw(T3DDrawer* D) override { D->DrawItem(Child_); }

 private:
  TDrawItem* Child_;
};

class TLayerEffectsTest : public TFakeScreenFixture {
 protected:
  void SetUp() override {
    TFakeScreenFixture::SetUp();
    Drawer = core::New<TPassRecordingDrawer>(Screen.Get());
  }
  void TearDown() override {
    Drawer = nullptr;
    TFakeScreenFixture::TearDown();
  }
  // Draws a quad with Blur (the radius is Blur / 1000 at view scale 1) in one frame.
  void DrawBlurred(float Blur, float X = 10, float Y = 12) {
    Drawer->Passes.clear();
    Drawer->Mixes.clear();
    core::TRef<TQuadItem> item = core::New<TQuadItem>(Blur, X, Y);
    core::TRef<TTestRootItem> root = core::New<TTestRootItem>(item.Get());
    const int before = Fake().DrawCalls;
    ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
    ItemDraws = item->OwnDraws;
    LayerDraws = Fake().DrawCalls - before - ItemDraws;
  }
  // Every layer is back in its pool and the screen draws on its own target again.
  void ExpectLayersBack(int Half) {
    EXPECT_EQ(Drawer->LayerPool->FreeList()->Count(), 1);
    EXPECT_EQ(Drawer->HalfSizePool->FreeList()->Count(), Half);
    T3DSurface* back = nullptr;
    ASSERT_TRUE(Engine->LastRenderer->GetBackBuffer(back));
    EXPECT_EQ(Engine->LastRenderer->GetRenderTarget(), back);
  }
  core::TRef<TPassRecordingDrawer> Drawer;
  int ItemDraws = 0, LayerDraws = 0;
};

TEST(BlurPlanTest, PassesForRadii) {
  const struct {
    double X;  // half-size pixels
    bool Mix;
    double Alpha;
    int32_t Full;
    double Final;
  } cases[] = {
      {1, false, 0, 0, 0},
      {1.00005, false, 0, 0, 0.00005 / 6},
      {7, false, 0, 0, 1},
      {4, false, 0, 0, 0.5},
      {14, false, 0, 1, 1},
      {28, false, 0, 2, 1},
      {10, false, 0, 1, std::log2(10.0 / 7)},
      {0.5, true, (0.5 - 0.00001) / 0.99999, 0, 0},
      {0.00001, true, 0, 0, 0},
      {0.000005, false, 0, 0, 0},
      {std::nan(""), false, 0, 0, 0},
      {-3, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.X);
    const TBlurPlan p = PlanBlur(c.X, 1024);
    EXPECT_EQ(p.Mix, c.Mix);
    EXPECT_NEAR(p.MixAlpha, c.Alpha, 1e-12);
    EXPECT_EQ(p.FullPasses, c.Full);
    EXPECT_NEAR(p.FinalIntensity, c.Final, 1e-12);
  }
}

// The weights of intensity 1 are a normalised Gaussian; intensity 0 copies.
TEST(BlurPlanTest, WeightsSumToOne) {
  for (double i : {0.0, 0.3, 1.0}) {
    const std::array<float, 4> w = BlurWeights(i);
    EXPECT_NEAR(2 * (w[0] + w[1] + w[2]) + w[3], 1.0, 1e-6) << i;
  }
  EXPECT_EQ(BlurWeights(0), (std::array<float, 4>{0, 0, 0, 1}));
}

// A radius far beyond the layer costs what the layer's own side costs: a huge
// or infinite blur value made one pass pair per doubling up to ~2^128, and
// infinity was turned into an integer (undefined).
TEST(BlurPlanTest, HugeRadiiAreLimitedToTheLayer) {
  const TBlurPlan side = PlanBlur(512, 512);
  for (double x : {1e6, 1e30, double(std::numeric_limits<float>::max()), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(x);
    const TBlurPlan p = PlanBlur(x, 512);
    EXPECT_EQ(p.FullPasses, side.FullPasses);
    EXPECT_DOUBLE_EQ(p.FinalIntensity, side.FinalIntensity);
    EXPECT_LE(p.FullPasses, 7);  // log2(512 / 7) = 6.2
  }
}

TEST(BlurPlanTest, SourceRectangleIsTheContentGrownByTheReach) {
  const THalfPlacement p = PlaceHalf({10, 12, 30, 28}, 32, 32);  // 20 x 16 halved: 10 x 8
  EXPECT_DOUBLE_EQ(p.HalfWidth, 10);
  EXPECT_DOUBLE_EQ(p.HalfHeight, 8);
  EXPECT_FLOAT_EQ(p.Corner.X, 11);
  EXPECT_FLOAT_EQ(p.Corner.Y, 12);
  auto expectRect = [](const core::TFloatRect& R, float L, float T, float Ri, float B) {
    EXPECT_FLOAT_EQ(R.Left, L);
    EXPECT_FLOAT_EQ(R.Top, T);
    EXPECT_FLOAT_EQ(R.Right, Ri);
    EXPECT_FLOAT_EQ(R.Bottom, B);
  };
  expectRect(BlurSourceRect(p, 1, 32, 32), 4, 5, 28, 27);
  expectRect(BlurSourceRect(p, 4, 32, 32), 0, 0, 32, 32);  // reach 28: clipped to the texture
  EXPECT_TRUE(IsEmptyDrawn({INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
  EXPECT_FALSE(IsEmptyDrawn({0, 0, 1, 1}));
}

// The recorded passes of the drawer for the radii of the table: count, steps,
// directions, intensities and the ping-pong between the two half-size layers
// ending on the target below the layers.
TEST_F(TLayerEffectsTest, BlurPassTables) {
  const struct {
    float Blur;
    std::vector<std::pair<double, double>> Pairs;  // (step, intensity) of each pass pair
  } cases[] = {
      {2000, {{1, 0}}},
      {2000.1f, {{1, (2000.1f / 2000.0 - 1) / 6}}},
      {14000, {{1, 1}}},
      {28000, {{1, 1}, {2, 1}}},
      {56000, {{1, 1}, {2, 1}, {4, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Blur);
    DrawBlurred(c.Blur);
    EXPECT_TRUE(Drawer->Mixes.empty());
    ASSERT_EQ(Drawer->Passes.size(), 2 * c.Pairs.size());
    TRenderTargetTexture* h1 = Drawer->Passes[0].Source;
    TRenderTargetTexture* h2 = Drawer->Passes[0].Target;
    ASSERT_NE(h1, nullptr);
    ASSERT_NE(h2, nullptr);
    ASSERT_NE(h1, h2);
    for (size_t i = 0; i < c.Pairs.size(); ++i) {
      const TPass& h = Drawer->Passes[2 * i];
      const TPass& v = Drawer->Passes[2 * i + 1];
      const bool last = i + 1 == c.Pairs.size();
      EXPECT_FALSE(h.Vertical);
      EXPECT_TRUE(v.Vertical);
      EXPECT_EQ(h.Step, c.Pairs[i].first);
      EXPECT_EQ(v.Step, c.Pairs[i].first);
      EXPECT_NEAR(h.Intensity, c.Pairs[i].second, 1e-6);
      EXPECT_NEAR(v.Intensity, c.Pairs[i].second, 1e-6);
      EXPECT_EQ(h.Source, h1);
      EXPECT_EQ(h.Target, h2);
      EXPECT_EQ(v.Source, h2);
      EXPECT_EQ(v.Target, last ? nullptr : h1);
    }
    // Downsample, then one draw per pass.
    EXPECT_EQ(LayerDraws, 1 + int(Drawer->Passes.size()));
    ExpectLayersBack(2);
  }
}

// Radius 1 is half a half-size pixel: no pass, one mix of the full-size and
// half-size pictures.
TEST_F(TLayerEffectsTest, SubPixelRadiusOnlyMixes) {
  DrawBlurred(1000);
  EXPECT_TRUE(Drawer->Passes.empty());
  ASSERT_EQ(Drawer->Mixes.size(), 1u);
  EXPECT_DOUBLE_EQ(Drawer->Mixes[0], (0.5 - 0.00001) / 0.99999);
  EXPECT_EQ(LayerDraws, 2);  // downsample and mix
  ExpectLayersBack(1);
}

// An item drawn entirely outside the viewport leaves the drawn bounds
// inverted: nothing past the item's own draw into the layer.
TEST_F(TLayerEffectsTest, ItemOutsideTheViewportDrawsNothing) {
  for (float blur : {1000.0f, 2000.0f, 28000.0f}) {
    SCOPED_TRACE(blur);
    DrawBlurred(blur, -500, -400);
    EXPECT_EQ(ItemDraws, 1);
    EXPECT_EQ(LayerDraws, 0);
    EXPECT_TRUE(Drawer->Passes.empty());
    EXPECT_TRUE(Drawer->Mixes.empty());
    EXPECT_GE(Drawer->LayerPool->FreeList()->Count(), 1);
  }
}

// The largest and the infinite blur value cost the passes of a radius as wide
// as the half-size layer (32 pixels here: 3 full pairs and the final one).
TEST_F(TLayerEffectsTest, HugeAndInfiniteBlurCostTheLayersPasses) {
  DrawBlurred(64000);  // x = 32, the half-size layer's side
  const std::vector<TPass> side = Drawer->Passes;
  ASSERT_EQ(side.size(), 8u);
  for (float blur : {1e20f, std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(blur);
    DrawBlurred(blur);
    ASSERT_EQ(Drawer->Passes.size(), side.size());
    for (size_t i = 0; i < side.size(); ++i) {
      EXPECT_EQ(Drawer->Passes[i].Step, side[i].Step);
      EXPECT_DOUBLE_EQ(Drawer->Passes[i].Intensity, side[i].Intensity);
    }
    ExpectLayersBack(2);
  }
}

// Layers the device cannot make are not pushed: the screen's own target stays
// current and the pools get every layer back.
TEST_F(TLayerEffectsTest, UnmadeLayersKeepTheTargetsPaired) {
  core::TRef<TQuadItem> item = core::New<TQuadItem>(0, 10, 12);
  class TLayersItem : public TDrawItem {
   public:
    explicit TLayersItem(TDrawItem* Child) : Child_(Child) {}
    void Draw(T3DDrawer* D) override {
      Fake().TextureBudget = 0;  // from here on no texture can be made
      TViewState view;
      D->Screen->GetViewState(view);
      TRenderTargetTexture* layer = D->BeginLayer();
      D->DrawItem(Child_);
      D->ResetRenderTarget();
      D->EndLayer(layer, 128, view);
      D->BeginMotionFrame();
      D->AccumulateMotionFrame(1, 1);
      D->EndMotion();
      D->BeginSharpenLayer();
      D->EndSharpenLayer(-20);
      D->DrawMasked(Child_, Child_, nullptr, 100);
    }

   private:
    TDrawItem* Child_;
  };
  core::TRef<TLayersItem> root = core::New<TLayersItem>(item.Get());
  ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
  EXPECT_EQ(Drawer->PairedDepth, 0);
  EXPECT_EQ(Drawer->MotionFrame, nullptr);
  EXPECT_EQ(Drawer->MotionAccumulator, nullptr);
  EXPECT_EQ(Drawer->SharpenLayer, nullptr);
  T3DSurface* back = nullptr;
  ASSERT_TRUE(Engine->LastRenderer->GetBackBuffer(back));
  EXPECT_EQ(Engine->LastRenderer->GetRenderTarget(), back);
  EXPECT_EQ(Drawer->LayerPool->FreeList()->Count(), 1);  // one layer, taken and given back by each
  EXPECT_EQ(Drawer->AccumulationPool->FreeList()->Count(), 1);  // the unmade frame, given back at once
  Fake().TextureBudget = -1;
}

// Group-opacity layers nested past 16 are not pushed (nil: their content
// draws onto the layer below), so nesting in a project costs at most 16
// layers; every pop still meets its push.
TEST_F(TLayerEffectsTest, DeeplyNestedLayersStopAtSixteen) {
  class TNestedItem : public TDrawItem {
   public:
    void Draw(T3DDrawer* D) override {
      TViewState view;
      D->Screen->GetViewState(view);
      std::vector<TRenderTargetTexture*> layers;
      for (int i = 0; i < 20; ++i) layers.push_back(D->BeginLayer());
      for (int i = 0; i < 20; ++i) Made += layers[size_t(i)] != nullptr;
      for (int i = 19; i >= 0; --i) {
        D->ResetRenderTarget();
        D->EndLayer(layers[size_t(i)], 200, view);
      }
    }
    int Made = 0;
  };
  core::TRef<TNestedItem> root = core::New<TNestedItem>();
  ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
  EXPECT_EQ(root->Made, 16);
  EXPECT_EQ(Drawer->PairedDepth, 0);
  EXPECT_EQ(Drawer->LayerPool->FreeList()->Count(), 16);  // no texture made past the limit
  T3DSurface* back = nullptr;
  ASSERT_TRUE(Engine->LastRenderer->GetBackBuffer(back));
  EXPECT_EQ(Engine->LastRenderer->GetRenderTarget(), back);
}

// A picture of W x H pixels for the masked drawing's pattern (its content does not matter here).
class TPatternTexture : public TCustomTexture {
 public:
  TPatternTexture(T3DScreen* Screen, int32_t W, int32_t H) : TCustomTexture(Screen) { SetSize(W, H); }
  void FillTexture(raster::TBitmap*) override {}
};

// A pattern of any size under masked content costs a bounded number of draws:
// one copy drawn per tile made a 1 x 1 picture over a 1080p layer (1924 x 1084
// texels) about two million draw calls.
TEST_F(TLayerEffectsTest, TinyPatternCostsBoundedDraws) {
  for (const TRect& bounds : {TRect{0, 0, 1920, 1080}, TRect{0, 0, 1921, 1081}}) {
    Device->SetBounds(bounds, {0, 0}, false);
    core::TRef<TQuadItem> warmUp = core::New<TQuadItem>(0, 10, 12);
    ASSERT_TRUE(Drawer->DrawItemDirect(warmUp.Get()));  // the screen takes its new size
    const struct {
      int32_t W, H;
    } patterns[] = {{1, 1}, {3, 7}, {16, 16}, {1, 2000}, {5000, 1}};
    for (const auto& p : patterns) {
      SCOPED_TRACE(std::to_string(bounds.Right) + ": " + std::to_string(p.W) + " x " + std::to_string(p.H));
      core::TRef<TPatternTexture> pattern = core::New<TPatternTexture>(Screen.Get(), p.W, p.H);
      core::TRef<TQuadItem> item = core::New<TQuadItem>(0, 10, 12);
      int draws = 0;
      class TMaskedItem : public TDrawItem {
       public:
        TMaskedItem(TDrawItem* Child, TCustomTexture* Pattern, int& Draws)
            : Child_(Child), Pattern_(Pattern), Draws_(Draws) {}
        void Draw(T3DDrawer* D) override {
          const int before = Fake().DrawCalls;
          D->DrawMasked(Child_, Child_, Pattern_, 100);
          Draws_ = Fake().DrawCalls - before;
        }

       private:
        TDrawItem* Child_;
        TCustomTexture* Pattern_;
        int& Draws_;
      };
      core::TRef<TMaskedItem> root = core::New<TMaskedItem>(item.Get(), pattern.Get(), draws);
      ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
      // Content, mask and composite, and about two draws per doubling of
      // the pattern across and down the layer.
      EXPECT_GT(draws, 3);
      EXPECT_LE(draws, 3 + 1 + 2 * (11 + 11));
      EXPECT_EQ(Drawer->LayerPool->Width(), bounds.Right + kTargetMargin);
      EXPECT_EQ(Drawer->LayerPool->Height(), bounds.Bottom + kTargetMargin);
      EXPECT_EQ(Drawer->LayerPool->FreeList()->Count(), 2);
      T3DSurface* back = nullptr;
      ASSERT_TRUE(Engine->LastRenderer->GetBackBuffer(back));
      EXPECT_EQ(Engine->LastRenderer->GetRenderTarget(), back);
    }
  }
}


// An item that raises in its draw, with its blur (negative: sharpened).
class TThrowingItem : public TDrawItem {
 public:
  explicit TThrowingItem(float Blur) : Blur_(Blur) {}
  float GetBlur() override { return Blur_; }
  void Draw(T3DDrawer* D) override {
    D->Screen->DrawColoredQuad({0, 0, 0}, {8, 0, 0}, {0, 8, 0}, {8, 8, 0}, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u,
                               0xFFFF0000u);
    throw std::runtime_error("item failed");
  }

 private:
  float Blur_;
};

// A blurred or sharpened item that raises leaves no layer open: the next
// frame draws onto the screen's own target again and may sharpen again.
TEST_F(TLayerEffectsTest, RaisingItemLeavesNoLayerOpen) {
  for (float blur : {-5000.0f, 14000.0f}) {
    SCOPED_TRACE(blur);
    core::TRef<TThrowingItem> item = core::New<TThrowingItem>(blur);
    core::TRef<TTestRootItem> root = core::New<TTestRootItem>(item.Get());
    EXPECT_THROW(Drawer->DrawItemDirect(root.Get()), std::runtime_error);
    EXPECT_EQ(Drawer->SharpenLayer, nullptr);
    EXPECT_EQ(Drawer->PairedDepth, 0);
    EXPECT_EQ(Drawer->InEffect, 0);
    EXPECT_EQ(Drawer->LayerPool->FreeList()->Count(), 1);
    T3DSurface* back = nullptr;
    ASSERT_TRUE(Engine->LastRenderer->GetBackBuffer(back));
    EXPECT_EQ(Engine->LastRenderer->GetRenderTarget(), back);
  }
}


// Runs a function as the item's drawing.
class TLayerEffectsFuncItem : public TDrawItem {
 public:
  explicit TLayerEffectsFuncItem(std::function<void(T3DDrawer*)> F) : F_(std::move(F)) {}
  void Draw(T3DDrawer* D) override { F_(D); }

 private:
  std::function<void(T3DDrawer*)> F_;
};

// The device goes while each kind of layer is open: the layer's end still
// pairs, every layer goes back to its pool, and the next frame draws onto the
// new renderer's own target.
TEST_F(TLayerEffectsTest, DeviceLossInsideOpenLayers) {
  core::TRef<TQuadItem> quad = core::New<TQuadItem>(0, 10, 12);
  core::TRef<TPatternTexture> pattern = core::New<TPatternTexture>(Screen.Get(), 3, 3);
  for (int where = 0; where < 7; ++where) {
    SCOPED_TRACE(where);
    auto lose = [&](T3DDrawer* D, int Here) {
      if (Here != where) return;
      Engine->LastRenderer->Kill();
      D->Screen->ReleaseDeviceObjects();  // what the device store does on loss
    };
    core::TRef<TLayerEffectsFuncItem> root = core::New<TLayerEffectsFuncItem>([&](T3DDrawer* D) {
      TViewState view;
      D->Screen->GetViewState(view);
      TRenderTargetTexture* layer = D->BeginLayer();
      lose(D, 0);
      D->DrawItem(quad.Get());
      D->ResetRenderTarget();
      lose(D, 1);
      D->EndLayer(layer, 128, view);
      D->BeginMotionFrame();
      lose(D, 2);
      D->AccumulateMotionFrame(0.5, 1);
      lose(D, 3);
      D->AccumulateMotionFrame(0.5, 1);
      D->EndMotion();
      D->BeginSharpenLayer();
      lose(D, 4);
      D->EndSharpenLayer(-20);
      core::TRef<TLayerEffectsFuncItem> losing = core::New<TLayerEffectsFuncItem>([&](T3DDrawer* D2) { lose(D2, 5); });
      D->DrawMasked(quad.Get(), losing.Get(), pattern.Get(), 100);
      core::TRef<TQuadItem> blurred = core::New<TQuadItem>(14000, 10, 12);
      core::TRef<TLayerEffectsFuncItem> blurLosing = core::New<TLayerEffectsFuncItem>([&](T3DDrawer* D2) {
        D2->DrawItem(blurred.Get());
        lose(D2, 6);
      });
      D->DrawItem(blurLosing.Get());
    });
    Drawer->DrawItemDirect(root.Get());
    EXPECT_EQ(Drawer->PairedDepth, 0);
    EXPECT_EQ(Drawer->MotionFrame, nullptr);
    EXPECT_EQ(Drawer->MotionAccumulator, nullptr);
    EXPECT_EQ(Drawer->SharpenLayer, nullptr);
    // The next frame: a layer and a blur on the new renderer, back on its own target.
    const int before = Fake().DrawCalls;
    core::TRef<TLayerEffectsFuncItem> next = core::New<TLayerEffectsFuncItem>([&](T3DDrawer* D) {
      TViewState view;
      D->Screen->GetViewState(view);
      TRenderTargetTexture* layer = D->BeginLayer();
      EXPECT_NE(layer, nullptr);
      D->DrawItem(quad.Get());
      D->ResetRenderTarget();
      D->EndLayer(layer, 128, view);
    });
    ASSERT_TRUE(Drawer->DrawItemDirect(next.Get()));
    EXPECT_EQ(Fake().DrawCalls - before, 2);  // the quad into the layer, the layer onto the target
    EXPECT_EQ(Drawer->PairedDepth, 0);
    T3DSurface* back = nullptr;
    ASSERT_TRUE(Engine->LastRenderer->GetBackBuffer(back));
    EXPECT_EQ(Engine->LastRenderer->GetRenderTarget(), back);
  }
}


// Views of no pixel and of one pixel: every layer kind pairs and goes back.
TEST_F(TLayerEffectsTest, TinyViews) {
  core::TRef<TPatternTexture> pattern = core::New<TPatternTexture>(Screen.Get(), 1, 1);
  for (const TRect& bounds : {TRect{0, 0, 0, 0}, TRect{0, 0, 1, 1}, TRect{0, 0, 1, 3}, TRect{0, 0, 5, 1}}) {
    SCOPED_TRACE(std::to_string(bounds.Right) + " x " + std::to_string(bounds.Bottom));
    Device->SetBounds(bounds, {0, 0}, false);
    core::TRef<TQuadItem> quad = core::New<TQuadItem>(0, 0, 0);
    ASSERT_NO_THROW(Drawer->DrawItemDirect(quad.Get()));
    for (float blur : {1000.0f, 2000.0f, 14000.0f, 1e30f, -5000.0f}) {
      SCOPED_TRACE(blur);
      core::TRef<TQuadItem> item = core::New<TQuadItem>(blur, 0, 0);
      int shown = -1;
      core::TRef<TLayerEffectsFuncItem> root = core::New<TLayerEffectsFuncItem>([&](T3DDrawer* D) {
        const int before = Fake().DrawCalls;
        D->DrawItem(item.Get());
        shown = Fake().DrawCalls - before - item->OwnDraws;
        TViewState view;
        D->Screen->GetViewState(view);
        TRenderTargetTexture* layer = D->BeginLayer();
        D->DrawItem(item.Get());
        D->ResetRenderTarget();
        D->EndLayer(layer, 128, view);
        D->BeginMotionFrame();
        D->AccumulateMotionFrame(0.5, 1);
        D->EndMotion();
        D->DrawMasked(item.Get(), item.Get(), pattern.Get(), 100);
      });
      Drawer->DrawItemDirect(root.Get());
      EXPECT_EQ(Drawer->PairedDepth, 0);
      EXPECT_EQ(Drawer->SharpenLayer, nullptr);
      EXPECT_EQ(Drawer->MotionFrame, nullptr);
      if (bounds.Right > 0 && bounds.Bottom > 0) {
        // The item shows: through its layers, or drawn plainly.
        EXPECT_GE(shown, 1);
        T3DSurface* back = nullptr;
        ASSERT_TRUE(Engine->LastRenderer->GetBackBuffer(back));
        EXPECT_EQ(Engine->LastRenderer->GetRenderTarget(), back);
      }
    }
  }
}


// A blur whose second half-size layer cannot be made shows the item unblurred.
TEST_F(TLayerEffectsTest, BlurWithoutItsSecondHalfLayerShowsTheItem) {
  core::TRef<TQuadItem> item = core::New<TQuadItem>(14000, 10, 12);
  int shown = -1;
  core::TRef<TLayerEffectsFuncItem> root = core::New<TLayerEffectsFuncItem>([&](T3DDrawer* D) {
    Fake().TextureBudget = Fake().LiveTextures + 2;  // the layer and one half-size layer
    const int before = Fake().DrawCalls;
    D->DrawItem(item.Get());
    shown = Fake().DrawCalls - before - item->OwnDraws;
  });
  ASSERT_TRUE(Drawer->DrawItemDirect(root.Get()));
  Fake().TextureBudget = -1;
  EXPECT_EQ(shown, 2);  // the downsample, then the layer as it is
  ExpectLayersBack(2);
}

}  // namespace
}  // namespace render3d
