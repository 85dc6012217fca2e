// The layer effects on the GL device (Mesa through EGL, off screen), read back
// and compared with the blends computed here in double precision: group
// opacity, masked drawing and motion-blur accumulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "graphics/raster/sys_bitmap.h"
#include "render3d/drawer3d.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::TEngineFixture;

// The two sides differ, so a mix-up of width and height in a loop or a rectangle would show. Tests
// also use the sizes for bounds such as 62 and 63, the last two columns.
constexpr int32_t kLayerEffectsDeviceW = 64, kLayerEffectsDeviceH = 48;
// Opaque, with red 32, green 64 and blue 96. The three differ, so a swapped channel fails the
// comparison.
constexpr uint32_t kBack = 0xFF204060u;

// Runs a function as the item's drawing.
class TFuncItem : public TDrawItem {
 public:
  // The item keeps its own copy of the function, but the lambdas passed in capture locals by
  // reference, so an item must not be drawn after those locals have gone out of scope.
  explicit TFuncItem(std::function<void(T3DDrawer*)> F) : F_(std::move(F)) {}
  void Draw(T3DDrawer* D) override { F_(D); }

 private:
  std::function<void(T3DDrawer*)> F_;
};

// Takes one byte of an ARGB colour as a fraction from 0 to 1: shift 24 is alpha, 16 red, 8 green,
// 0 blue. For 0xC0906030 and shift 24 it gives 192 / 255, about 0.753. The shift binds tighter
// than the mask, so no parentheses are needed.
double LayerEffectsDeviceChannel(uint32_t C, int Shift) { return double(C >> Shift & 0xFF) / 255.0; }

// Holds a device, a screen on it and a drawer on the screen, built anew for each test. A test
// hands its drawing to Frame, gets the read-back image and compares it pixel by pixel through At.
// The texture pools belong to the drawer, so their counts add up over all frames drawn within one
// test.
class TLayerEffectsDeviceTest : public TEngineFixture {
 protected:
  void SetUp() override {
    // The last argument 0 leaves a value already in the environment as it is. The call comes
    // before the base SetUp so that the variable is in place before the engine and the device are
    // used.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    TEngineFixture::SetUp();
    Device = Engine->CreateOffscreenDevice(kLayerEffectsDeviceW, kLayerEffectsDeviceH);
    // A fatal failure here leaves SetUp at once. GoogleTest then skips the test body but still
    // runs TearDown, which copes with the members that are still null.
    ASSERT_NE(Device, nullptr);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
    Drawer = core::New<T3DDrawer>(Screen.Get());
    Drawer->Offscreen = 1;
    // The shaders are set up inside a scene, after the check that the device is ready, and the
    // scene is closed again so that the first Frame starts outside one.
    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
    Drawer->InitShaders();
    Screen->EndScene(false);
  }
  void TearDown() override {
    // Released in the reverse order of creation: the drawer was built on the screen and the screen
    // was given the device, so each goes before what it was built on.
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
    TEngineFixture::TearDown();
  }
  // One frame whose root item runs Draw, read back.
  core::TRef<raster::TImage> Frame(const std::function<void(T3DDrawer*)>& Draw) {
    core::TRef<TFuncItem> root = core::New<TFuncItem>(Draw);
    // EXPECT is used because a fatal ASSERT needs a function returning void. A failed draw
    // therefore still reaches the capture, and the callers check the returned image for null
    // before they read it.
    EXPECT_TRUE(Drawer->DrawItemDirect(root.Get()));
    return Drawer->CaptureFrame();
  }
  // Reads pixel X of row Y as 32-bit ARGB. Neither the bitmap's class nor the coordinates are
  // checked, so callers must stay within the frame they drew.
  static uint32_t At(raster::TImage* Image, int32_t X, int32_t Y) {
    return static_cast<raster::TSysBitmap*>(Image->GetBitmap())->ScanLines32(Y)[X];
  }
  core::TRef<TRendererDevice> Device;
  core::TRef<T3DScreen> Screen;
  core::TRef<T3DDrawer> Drawer;
};

// A premultiplied layer at alpha 128 over an opaque background: premul4's
// colour (c / c.a) * a with a = c.a * 128 / 255, blended as premultiplied.
TEST_F(TLayerEffectsDeviceTest, EndLayerBlendsAtItsAlpha) {
  // Alpha 192 with red 144, green 96 and blue 48. Each colour byte is at most the alpha, as
  // premultiplied colours require; the unpremultiplied red is 144 / 192 = 0.75.
  const uint32_t colour = 0xC0906030u;  // premultiplied
  const TRect box{8, 6, 40, 30};
  for (uint8_t alpha : {uint8_t(128), uint8_t(255), uint8_t(0)}) {
    SCOPED_TRACE(int(alpha));
    // Stays -1 if the ASSERT inside the lambda fails, since that returns from the lambda alone;
    // the check after the frame then fails too.
    int freeAfter = -1;
    core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
      D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
      TViewState view;
      // The view state is taken before BeginLayer redirects the drawing, and EndLayer gets it back
      // to place the layer in that same view.
      D->Screen->GetViewState(view);
      TRenderTargetTexture* layer = D->BeginLayer();
      ASSERT_NE(layer, nullptr);
      D->ClearRect(colour, box);
      D->ResetRenderTarget();
      // Counted while the layer is still in use, so the difference after EndLayer is that call's
      // doing, whatever earlier rounds left in the pool.
      const int freeBefore = D->LayerPool->FreeList()->Count();
      D->EndLayer(layer, alpha, view);
      freeAfter = D->LayerPool->FreeList()->Count() - freeBefore;
      // The layer is pooled, so an opacity left at 128 or 0 would carry over to whoever takes it
      // next.
      EXPECT_EQ(layer->Opacity, 255);  // restored after the draw
    });
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(freeAfter, 1);  // the layer went back to its pool
    const double ca = LayerEffectsDeviceChannel(colour, 24), a = ca * alpha / 255.0;
    for (int32_t y = 0; y < kLayerEffectsDeviceH; ++y)
      for (int32_t x = 0; x < kLayerEffectsDeviceW; ++x) {
        const bool inside = x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom;
        for (int shift : {0, 8, 16}) {
          const double back = LayerEffectsDeviceChannel(kBack, shift);
          // For red at alpha 128, a is 192 x 128 / 255 / 255, about 0.378, which gives 0.75 x
          // 0.378 x 255 + 32 x 0.622, about 92. At alpha 255 it is about 152, and at 0 the
          // background's 32 remains.
          const double want = inside ? LayerEffectsDeviceChannel(colour, shift) / ca * a + back * (1 - a) : back;
          ASSERT_NEAR(double(At(frame.Get(), x, y) >> shift & 0xFF), want * 255, 1.0)
              << x << ", " << y << " shift " << shift;
        }
      }
  }
}

// premul3 of the mask over the premultiplied content, then the blend of
// separate alpha onto the opaque background, computed here.
double MaskedChannel(uint32_t Mask, uint32_t Content, double VertexAlpha, int Shift, double Back) {
  const double r = LayerEffectsDeviceChannel(Mask, 16), g = LayerEffectsDeviceChannel(Mask, 8), b = LayerEffectsDeviceChannel(Mask, 0);
  // Is 1 when the three channels are equal and falls to 0 when two of them are a full 1 apart, as
  // red and blue are in 0xFFFF8000.
  const double grey = (1 - std::abs(r - g)) * (1 - std::abs(g - b)) * (1 - std::abs(b - r));
  const double m = LayerEffectsDeviceChannel(Mask, Shift);
  // A grey mask gives k = 1 and leaves the colour alone, acting through ka; a strongly coloured
  // one tints each channel by its own value. 0xFF808080 gives k = 1 and ka = 0.502, while
  // 0xFFFF8000 gives ka = 1 and k = 1, 0.502 and 0 for red, green and blue.
  const double k = grey + (1 - grey) * m, ka = std::max({r, g, b});
  const double ca = LayerEffectsDeviceChannel(Content, 24);
  // The content is unpremultiplied here and weighted again by outAlpha below. Where there is no
  // content, ca is 0; the guard avoids the division and the result is Back.
  const double out = ca > 0 ? LayerEffectsDeviceChannel(Content, Shift) * k / ca : 0;
  const double outAlpha = ca * ka * VertexAlpha;
  return out * outAlpha + Back * (1 - outAlpha);
}

TEST_F(TLayerEffectsDeviceTest, MaskedDrawingFollowsTheMaskFormula) {
  const uint32_t content = 0xC0603090u;  // premultiplied
  // The boxes overlap in part, so one frame holds all four cases: content under the mask, content
  // beside it (x from 4 to 15), mask without content (y from 40 to 43), and neither.
  const TRect contentBox{4, 4, 56, 40}, maskBox{16, 8, 48, 44};
  const struct {
    uint32_t Mask;
    double Opacity;
  } cases[] = {{0xFF000000u, 100}, {0xFFFFFFFFu, 100}, {0xFF808080u, 100}, {0xFFFF8000u, 100},
               {0xFF40C0FFu, 100}, {0xFFFFFFFFu, 50},  {0xFF808080u, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mask);
    SCOPED_TRACE(c.Opacity);
    core::TRef<TFuncItem> contentItem =
        core::New<TFuncItem>([&](T3DDrawer* D) { D->ClearRect(content, contentBox); });
    core::TRef<TFuncItem> maskItem = core::New<TFuncItem>([&](T3DDrawer* D) { D->ClearRect(c.Mask, maskBox); });
    core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
      D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
      D->DrawMasked(maskItem.Get(), contentItem.Get(), nullptr, c.Opacity);
    });
    ASSERT_NE(frame, nullptr);
    // Opacity is a percentage, turned into a whole byte value first: 100 gives 255 and so 1. For
    // 50 and 30 the product lies at about 127.5 and 76.5; rounding to either neighbour moves a
    // pixel by less than the tolerance of 2.
    const double vertexAlpha = std::round(c.Opacity * 2.55) / 255.0;
    for (int32_t y = 0; y < kLayerEffectsDeviceH; ++y)
      for (int32_t x = 0; x < kLayerEffectsDeviceW; ++x) {
        const bool inContent = x >= contentBox.Left && x < contentBox.Right && y >= contentBox.Top &&
                               y < contentBox.Bottom;
        const bool inMask = x >= maskBox.Left && x < maskBox.Right && y >= maskBox.Top && y < maskBox.Bottom;
        for (int shift : {0, 8, 16}) {
          const double back = LayerEffectsDeviceChannel(kBack, shift);
          // Outside its box the mask counts as black, so ka is 0 and the background stays. Content
          // outside its box is transparent. With red under the 0xFF808080 mask at 100 percent the
          // result is 0.5 x 0.378 x 255 + 32 x 0.622, about 68.
          const double want = MaskedChannel(inMask ? c.Mask : 0xFF000000u, inContent ? content : 0,
                                            vertexAlpha, shift, back);
          ASSERT_NEAR(double(At(frame.Get(), x, y) >> shift & 0xFF), want * 255, 2.0)
              << x << ", " << y << " shift " << shift;
        }
      }
  }
}

// Eight sub-frames of a bar moving 4 pixels a frame, weighted 1/16 with the
// last scaled by 16/8: the mean of the eight, which the 16-bit accumulator
// keeps within 1.
TEST_F(TLayerEffectsDeviceTest, MotionSubFramesAverage) {
  // The tolerance of 1 below relies on the deep accumulator, so the test stops here on a device
  // without such textures.
  ASSERT_TRUE(Engine->SupportsDeepTextures);
  const uint32_t bar = 0xFFFFC080u;
  constexpr int kFrames = 8;
  constexpr double kFactor = 16;
  core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
    D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
    D->BeginMotionFrame();
    for (int i = 0; i < kFrames; ++i) {
      // Each sub-frame starts from black, so the previous bar does not stay in the target and
      // columns that no bar touches come out as 0, not as kBack.
      D->ClearRect(0xFF000000u, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
      D->ClearRect(bar, {4 + 4 * i, 0, 14 + 4 * i, kLayerEffectsDeviceH});
      // The scale multiplies the whole sum so far, so it stays 1 until the last sub-frame. Eight
      // weights of 1/16 add up to 1/2, and the final factor 2 makes that the mean. Scaling earlier
      // would multiply the older sub-frames more than once.
      D->AccumulateMotionFrame(1 / kFactor, i + 1 < kFrames ? 1 : kFactor / kFrames);
    }
    D->EndMotion();
  });
  ASSERT_NE(frame, nullptr);
  for (int32_t x = 0; x < kLayerEffectsDeviceW; ++x) {
    int covered = 0;
    // Counts the sub-frames whose bar covers this column. At x = 12 these are i = 0, 1 and 2, so
    // green is expected at 192 x 3 / 8 = 72.
    for (int i = 0; i < kFrames; ++i) covered += x >= 4 + 4 * i && x < 14 + 4 * i;
    for (int shift : {0, 8, 16}) {
      const double want = LayerEffectsDeviceChannel(bar, shift) * 255 * covered / kFrames;
      for (int32_t y : {0, kLayerEffectsDeviceH / 2, kLayerEffectsDeviceH - 1})
        ASSERT_NEAR(double(At(frame.Get(), x, y) >> shift & 0xFF), want, 1.0) << x << ", " << y;
    }
  }
  // EndMotion must let go of both working textures; the three free ones in the pool show that the
  // number of textures does not grow with the eight sub-frames.
  EXPECT_EQ(Drawer->MotionFrame, nullptr);
  EXPECT_EQ(Drawer->MotionAccumulator, nullptr);
  EXPECT_EQ(Drawer->AccumulationPool->FreeList()->Count(), 3);
}

// One sub-frame: (frame x weight + black) x scale.
TEST_F(TLayerEffectsDeviceTest, SingleMotionSubFrame) {
  const uint32_t bar = 0xFFC86432u;  // 200, 100, 50
  core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
    D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
    D->BeginMotionFrame();
    D->ClearRect(bar, {10, 5, 30, 25});
    D->AccumulateMotionFrame(0.5, 1.5);
    D->EndMotion();
  });
  ASSERT_NE(frame, nullptr);
  for (int32_t y = 0; y < kLayerEffectsDeviceH; ++y)
    for (int32_t x = 0; x < kLayerEffectsDeviceW; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 5 && y < 25;
      for (int shift : {0, 8, 16}) {
        // The weights multiply to 0.75, so the bar comes out as 150, 75 and 37.5. Outside it 0 is
        // expected although kBack was cleared before BeginMotionFrame: that earlier content is no
        // part of the motion result.
        const double want = inside ? LayerEffectsDeviceChannel(bar, shift) * 255 * 0.5 * 1.5 : 0;
        ASSERT_NEAR(double(At(frame.Get(), x, y) >> shift & 0xFF), want, 1.0) << x << ", " << y;
      }
    }
}

// A blurred opaque quad: at radius 2 (a half-size copy, intensity 0) and 14
// (one full pass pair) its middle keeps its colour and the background far
// from it stays; at 14 the edge pixel lies between the two.
TEST_F(TLayerEffectsDeviceTest, BlurredQuadKeepsItsMiddleAndPlace) {
  const uint32_t colour = 0xFFE08020u;
  class TBlurredQuad : public TDrawItem {
   public:
    TBlurredQuad(float Blur, uint32_t Colour) : Blur_(Blur), Colour_(Colour) {}
    float GetBlur() override { return Blur_; }
    void Draw(T3DDrawer* D) override {
      // The quad is drawn straight through the screen, so the item reports its extent itself. A 32
      // x 24 rectangle from (16, 12) matches the corners drawn below; change both together.
      D->ExtendDrawnBounds({16, 12, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 32, 24});
      D->Screen->DrawColoredQuad({16, 12, 0}, {48, 12, 0}, {16, 36, 0}, {48, 36, 0}, Colour_, Colour_, Colour_,
                                 Colour_);
    }

   private:
    float Blur_;
    uint32_t Colour_;
  };
  // The blur value is in thousandths of the radius, so these are radius 2 and 14. Both rounds use
  // the same drawer, which the pool counts at the end depend on.
  for (float blur : {2000.0f, 14000.0f}) {
    SCOPED_TRACE(blur);
    core::TRef<TBlurredQuad> quad = core::New<TBlurredQuad>(blur, colour);
    core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
      D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
      D->DrawItem(quad.Get());
    });
    ASSERT_NE(frame, nullptr);
    for (int shift : {0, 8, 16}) {
      // This block lies at least 8 pixels inside the quad, far enough from its edges for the blur
      // to leave the colour within 2.
      for (int32_t y = 20; y < 28; ++y)
        for (int32_t x = 26; x < 38; ++x)
          ASSERT_NEAR(double(At(frame.Get(), x, y) >> shift & 0xFF), LayerEffectsDeviceChannel(colour, shift) * 255, 2.0)
              << x << ", " << y;
      // These columns are 13 pixels or more from the quad, which spans x from 16 to 47, and must
      // show the plain background.
      for (int32_t y = 0; y < kLayerEffectsDeviceH; ++y)
        for (int32_t x : {0, 1, 2, kLayerEffectsDeviceW - 2, kLayerEffectsDeviceW - 1})
          ASSERT_NEAR(double(At(frame.Get(), x, y) >> shift & 0xFF), LayerEffectsDeviceChannel(kBack, shift) * 255, 1.0)
              << x << ", " << y;
    }
    if (blur > 10000) {
      // The quad's first column at half its height. Its red must lie between 42 and 214, clear of
      // both the background's 32 and the quad's 224, which shows that the edge was really
      // softened.
      const double edge = double(At(frame.Get(), 16, 24) >> 16 & 0xFF);
      EXPECT_GT(edge, LayerEffectsDeviceChannel(kBack, 16) * 255 + 10);
      EXPECT_LT(edge, LayerEffectsDeviceChannel(colour, 16) * 255 - 10);
    }
  }
  // Two blurred frames leave one layer and two half-size textures free, so the second round reused
  // those of the first.
  EXPECT_EQ(Drawer->LayerPool->FreeList()->Count(), 1);
  EXPECT_EQ(Drawer->HalfSizePool->FreeList()->Count(), 2);
}

// A sharpened opaque quad (blur -5000: amount 0.5) against the unsharp mask
// computed here on the premultiplied layer (transparent around the quad),
// blended as premultiplied onto the background: edges overshoot, the middle
// and the background stay.
TEST_F(TLayerEffectsDeviceTest, SharpenedQuadFollowsTheUnsharpMask) {
  const uint32_t colour = 0xFF80A040u;
  const TRect box{12, 10, 40, 30};
  class TSharpenedQuad : public TDrawItem {
   public:
    TSharpenedQuad(uint32_t Colour, const TRect& Box) : Colour_(Colour), Box_(Box) {}
    // A negative value sharpens. The amount is its size over 10000, the 0.5 in the expected
    // formula below.
    float GetBlur() override { return -5000.0f; }
    void Draw(T3DDrawer* D) override { D->ClearRect(Colour_, Box_); }

   private:
    uint32_t Colour_;
    TRect Box_;
  };
  core::TRef<TSharpenedQuad> quad = core::New<TSharpenedQuad>(colour, box);
  core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
    D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
    D->DrawItem(quad.Get());
  });
  ASSERT_NE(frame, nullptr);
  // The layer's content before sharpening: the quad's channel inside the box and 0 around it, as
  // the quad is drawn into a transparent layer of its own.
  auto layer = [&](int32_t X, int32_t Y, int Shift) {
    const bool inside = X >= box.Left && X < box.Right && Y >= box.Top && Y < box.Bottom;
    return inside ? LayerEffectsDeviceChannel(colour, Shift) : 0.0;
  };
  // The outermost ring is left out so that the eight neighbours of each tested pixel lie within
  // the view.
  for (int32_t y = 1; y + 1 < kLayerEffectsDeviceH; ++y)
    for (int32_t x = 1; x + 1 < kLayerEffectsDeviceW; ++x) {
      // The unsharpened alpha suffices: it is 1 inside and 0 outside, and sharpening followed by
      // clamping would give the same two values.
      const double alpha = layer(x, y, 24);
      for (int shift : {0, 8, 16}) {
        const double c = layer(x, y, shift);
        const double n = layer(x - 1, y, shift) + layer(x + 1, y, shift) + layer(x, y - 1, shift) +
                         layer(x, y + 1, shift);
        const double k = layer(x - 1, y - 1, shift) + layer(x + 1, y - 1, shift) +
                         layer(x - 1, y + 1, shift) + layer(x + 1, y + 1, shift);
        // The blur weighs the centre 4, the sides 2 and the corners 1, over 16. On the left edge
        // away from the corners, n is 3c and k is 2c, so the blur is 0.75c and red rises from 128
        // to 144. Just outside, the result is negative and clamps to 0, leaving the background.
        const double out = std::clamp(c + 0.5 * (c - (4 * c + 2 * n + k) / 16), 0.0, 1.0);
        const double want = out + LayerEffectsDeviceChannel(kBack, shift) * (1 - alpha);
        ASSERT_NEAR(double(At(frame.Get(), x, y) >> shift & 0xFF), std::min(want, 1.0) * 255, 2.0)
            << x << ", " << y << " shift " << shift;
      }
    }
  EXPECT_EQ(Drawer->SharpenLayer, nullptr);
  EXPECT_EQ(Drawer->LayerPool->FreeList()->Count(), 1);
}

// A solid 16 x 16 picture to tile under masked content.
class TLayerEffectsDeviceSolidTexture : public TCustomTexture {
 public:
  // One colour throughout means this picture cannot show where a tile begins; TPatternPicture
  // serves for that.
  TLayerEffectsDeviceSolidTexture(T3DScreen* Screen, uint32_t Colour, int32_t Side = 16) : TCustomTexture(Screen), Colour_(Colour) { SetSize(Side, Side); }
  void FillTexture(raster::TBitmap* Bitmap) override {
    auto* sys = dynamic_cast<raster::TSysBitmap*>(Bitmap);
    // A bitmap of another class fails the test here instead of being written through a null
    // pointer.
    ASSERT_NE(sys, nullptr);
    sys->FillRect({0, 0, Bitmap->Width(), Bitmap->Height()}, Colour_);
  }

 private:
  uint32_t Colour_;
};

// With a pattern and a white mask, the pattern shows wherever the content
// leaves the layer transparent, and the content (unpremultiplied) elsewhere.
TEST_F(TLayerEffectsDeviceTest, MaskedPatternFillsAroundTheContent) {
  // Content, pattern and mask are all opaque, so each pixel is exactly one of two colours and
  // kBack must not show through anywhere.
  const uint32_t content = 0xFF603090u, pattern = 0xFF10C070u;
  const TRect contentBox{10, 8, 30, 40};
  core::TRef<TLayerEffectsDeviceSolidTexture> tile = core::New<TLayerEffectsDeviceSolidTexture>(Screen.Get(), pattern);
  core::TRef<TFuncItem> contentItem = core::New<TFuncItem>([&](T3DDrawer* D) { D->ClearRect(content, contentBox); });
  core::TRef<TFuncItem> maskItem = core::New<TFuncItem>([&](T3DDrawer* D) { D->ClearRect(0xFFFFFFFFu, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH}); });
  core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
    D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
    D->DrawMasked(maskItem.Get(), contentItem.Get(), tile.Get(), 100);
  });
  ASSERT_NE(frame, nullptr);
  for (int32_t y = 0; y < kLayerEffectsDeviceH; ++y)
    for (int32_t x = 0; x < kLayerEffectsDeviceW; ++x) {
      const bool inside = x >= contentBox.Left && x < contentBox.Right && y >= contentBox.Top && y < contentBox.Bottom;
      for (int shift : {0, 8, 16})
        ASSERT_NEAR(double(At(frame.Get(), x, y) >> shift & 0xFF), LayerEffectsDeviceChannel(inside ? content : pattern, shift) * 255,
                    2.0)
            << x << ", " << y << " shift " << shift;
    }
}


// A picture whose every pixel differs, some of them half transparent.
class TPatternPicture : public TCustomTexture {
 public:
  TPatternPicture(T3DScreen* Screen, int32_t W, int32_t H) : TCustomTexture(Screen) { SetSize(W, H); }
  // Static, so that the test computes its expectation from the same function that fills the
  // texture. Alpha alternates like a chessboard and the colours wrap at 256. The colours are not
  // premultiplied: Pixel(0, 0) is 0xFF281EC8 and Pixel(1, 0) is 0x805A1EDC.
  static uint32_t Pixel(int32_t X, int32_t Y) {
    const uint32_t a = (X + Y) % 2 ? 0x80u : 0xFFu;
    return a << 24 | uint32_t(40 + 50 * X) % 256 << 16 | uint32_t(30 + 35 * Y) % 256 << 8 |
           uint32_t(200 + 20 * X + 10 * Y) % 256;
  }
  void FillTexture(raster::TBitmap* Bitmap) override {
    auto* sys = dynamic_cast<raster::TSysBitmap*>(Bitmap);
    ASSERT_NE(sys, nullptr);
    for (int32_t y = 0; y < Bitmap->Height(); ++y)
      for (int32_t x = 0; x < Bitmap->Width(); ++x) sys->ScanLines32(y)[x] = Pixel(x, y);
  }
};

// Under empty content and a white mask every pixel shows the pattern's pixel
// (x mod width, y mod height) blended onto the background, computed here; of
// every size, also one pixel and pictures wider or taller than the view.
TEST_F(TLayerEffectsDeviceTest, MaskedPatternRepeatsFromTheOrigin) {
  core::TRef<TFuncItem> nothing = core::New<TFuncItem>([](T3DDrawer*) {});
  core::TRef<TFuncItem> white = core::New<TFuncItem>([](T3DDrawer* D) { D->ClearRect(0xFFFFFFFFu, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH}); });
  const struct {
    int32_t W, H;
  } sizes[] = {{1, 1}, {3, 5}, {4, 4}, {2, 1}, {1, 3}, {70, 2}, {3, 50}};
  // The sizes mix odd and even sides and single rows and columns; 70 exceeds the view's width of
  // 64 and 50 its height of 48, so those pictures are cut off instead of repeated in that
  // direction.
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.W) + " x " + std::to_string(s.H));
    core::TRef<TPatternPicture> picture = core::New<TPatternPicture>(Screen.Get(), s.W, s.H);
    core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
      D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
      D->DrawMasked(white.Get(), nothing.Get(), picture.Get(), 100);
    });
    ASSERT_NE(frame, nullptr);
    for (int32_t y = 0; y < kLayerEffectsDeviceH; ++y)
      for (int32_t x = 0; x < kLayerEffectsDeviceW; ++x) {
        const uint32_t p = TPatternPicture::Pixel(x % s.W, y % s.H);
        const double a = LayerEffectsDeviceChannel(p, 24);
        for (int shift : {0, 8, 16}) {
          // The pattern's pixel is weighted by its own alpha here. For Pixel(1, 0) red is 90 x
          // 0.502 + 32 x 0.498, about 61.
          const double want = LayerEffectsDeviceChannel(p, shift) * a + LayerEffectsDeviceChannel(kBack, shift) * (1 - a);
          ASSERT_NEAR(double(At(frame.Get(), x, y) >> shift & 0xFF), want * 255, 2.0)
              << x << ", " << y << " shift " << shift;
        }
      }
    // Stays at 2 through all the sizes, so each round takes its layers from the pool again.
    EXPECT_EQ(Drawer->LayerPool->FreeList()->Count(), 2);
  }
}


// In a view one pixel tall there is no half-size layer: a blurred quad
// shows unblurred, in its place.
TEST_F(TLayerEffectsDeviceTest, BlurInAOnePixelTallViewShowsTheItem) {
  // The fixture's 48-row set is dropped first, drawer before screen, and then rebuilt in the steps
  // of SetUp on a device with a single row, whose half is 0 rows in whole numbers.
  Drawer = nullptr;
  Screen = nullptr;
  Device = Engine->CreateOffscreenDevice(kLayerEffectsDeviceW, 1);
  ASSERT_NE(Device, nullptr);
  Screen = core::New<T3DScreen>();
  Screen->AssignDevice(Device.Get());
  Drawer = core::New<T3DDrawer>(Screen.Get());
  Drawer->Offscreen = 1;
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  Drawer->InitShaders();
  Screen->EndScene(false);
  const uint32_t colour = 0xFFE08020u;
  class TBlurredBar : public TDrawItem {
   public:
    explicit TBlurredBar(uint32_t Colour) : Colour_(Colour) {}
    float GetBlur() override { return 14000; }
    void Draw(T3DDrawer* D) override {
      D->ExtendDrawnBounds({16, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 20, 1});
      D->ClearRect(Colour_, {16, 0, 36, 1});
    }

   private:
    uint32_t Colour_;
  };
  core::TRef<TBlurredBar> bar = core::New<TBlurredBar>(colour);
  core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
    D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, 1});
    D->DrawItem(bar.Get());
  });
  ASSERT_NE(frame, nullptr);
  // A blur of radius 14 would spread the colour over the neighbouring columns. The tolerance of 1
  // right up to x = 16 and 36 therefore proves that the bar is unblurred and in its place.
  for (int32_t x = 0; x < kLayerEffectsDeviceW; ++x)
    for (int shift : {0, 8, 16})
      ASSERT_NEAR(double(At(frame.Get(), x, 0) >> shift & 0xFF),
                  LayerEffectsDeviceChannel(x >= 16 && x < 36 ? colour : kBack, shift) * 255, 1.0)
          << x << " shift " << shift;
}


// An infinite sharpening (blur -inf in a project) sharpens like the largest
// finite one: edges saturate, the flat middle and the background keep their
// colours (an infinite amount made the middle NaN: black).
TEST_F(TLayerEffectsDeviceTest, InfiniteSharpeningKeepsTheFlatMiddle) {
  const uint32_t colour = 0xFF80A040u;
  class TSharpenedQuad : public TDrawItem {
   public:
    TSharpenedQuad(float Blur, uint32_t Colour) : Blur_(Blur), Colour_(Colour) {}
    float GetBlur() override { return Blur_; }
    void Draw(T3DDrawer* D) override { D->ClearRect(Colour_, {12, 10, 40, 30}); }

   private:
    float Blur_;
    uint32_t Colour_;
  };
  // The largest finite value serves as the reference, and the infinite one must pass the same
  // checks.
  for (float blur : {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(blur);
    core::TRef<TSharpenedQuad> quad = core::New<TSharpenedQuad>(blur, colour);
    core::TRef<raster::TImage> frame = Frame([&](T3DDrawer* D) {
      D->ClearRect(kBack, {0, 0, kLayerEffectsDeviceW, kLayerEffectsDeviceH});
      D->DrawItem(quad.Get());
    });
    ASSERT_NE(frame, nullptr);
    // In the flat middle the pixel minus its blur is 0, since (4c + 8c + 4c) / 16 is c. Zero times
    // a finite amount is 0, but zero times infinity is NaN, so the amount has to be finite for
    // this exact match, alpha included.
    EXPECT_EQ(At(frame.Get(), 25, 20), colour);
    EXPECT_EQ(At(frame.Get(), 2, 2), kBack);
    EXPECT_EQ(Drawer->LayerPool->FreeList()->Count(), 1);
  }
}

}  // namespace
}  // namespace render3d
