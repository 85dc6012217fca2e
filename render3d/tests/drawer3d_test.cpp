// The 3D drawer's logic on a stand-in renderer: the frame bracket and nesting,
// the blur dispatch, views and the camera, the drawn bounds, the shader set
// and stack, margins, frame capture and the hooks of higher subsystems.
#include "render3d/drawer3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "render3d/tests/fake_renderer.h"

namespace render3d {
namespace {

using testing_support::Fake;
using testing_support::TFakeScreenFixture;

// Records what the drawer does with it.
class TRecordingItem : public TDrawItem {
 public:
  // The default of 0 makes a plain item that is drawn directly, with no effect.
  explicit TRecordingItem(float Blur = 0) : Blur_(Blur) {}
  float GetBlur() override { return Blur_; }
  void EndFrame() override { ++EndFrames; }
  // The counters and the drawer's state are noted before the child or the callback runs, since
  // both can change the drawer. The throw comes last, so a failing draw has still been recorded.
  void Draw(T3DDrawer* Drawer) override {
    ++Draws;
    InEffectSeen = Drawer->InEffect;
    NestingSeen = Drawer->Nesting;
    if (Child) Drawer->DrawItem(Child);
    if (OnDraw) OnDraw(Drawer);
    if (Throw) throw std::runtime_error("draw failed");
  }
  int Draws = 0, EndFrames = 0;
  uint8_t InEffectSeen = 0;
  int32_t NestingSeen = 0;
  // A plain pointer that keeps nothing alive: the test has to hold its own reference to the child
  // while the parent draws.
  TDrawItem* Child = nullptr;
  std::function<void(T3DDrawer*)> OnDraw;
  bool Throw = false;

 private:
  float Blur_;
};

// The layer effects replaced by recorders.
class TRecordingDrawer : public T3DDrawer {
 public:
  using T3DDrawer::T3DDrawer;
  // Draws the item straight away in place of a real blur layer, so its Draw still runs and can
  // note InEffect as it stands inside the effect.
  void BlurLayer(TDrawItem* Item, double Radius) override {
    Calls.push_back("blur");
    Radii.push_back(Radius);
    DrawItemDirect(Item);
  }
  void BeginSharpenLayer() override {
    Calls.push_back("sharpen");
    T3DDrawer::BeginSharpenLayer();
  }
  void EndSharpenLayer(double Amount) override {
    Calls.push_back("end sharpen");
    // Sharpen amounts share the list with blur radii, in call order, so a test tells them apart by
    // position.
    Radii.push_back(Amount);
  }
  std::vector<std::string> Calls;
  std::vector<double> Radii;
};

class TDrawerTest : public TFakeScreenFixture {
 protected:
  void SetUp() override {
    TFakeScreenFixture::SetUp();
    Drawer = core::New<TRecordingDrawer>(Screen.Get());
  }
  void TearDown() override {
    // The drawer was made on the fixture's screen, so it is let go before the base class takes
    // that screen down.
    Drawer = nullptr;
    TFakeScreenFixture::TearDown();
  }
  // A view of the whole 64 x 48 device.
  static TViewState WholeView() {
    // View rectangle and size agree here, which gives a scale of 64 / 64 = 1. Tests change one of
    // them to get another scale.
    TViewState v;
    v.Viewport = {0, 0, 64, 48};
    v.ViewRect = {0, 0, 64, 48};
    v.SizeX = 64;
    v.SizeY = 48;
    return v;
  }
  core::TRef<TRecordingDrawer> Drawer;
};

TEST_F(TDrawerTest, BlurDispatch) {
  const struct {
    float Blur;
    const char* Call;  // "" draws directly
  } cases[] = {{0.0f, ""},     {0.000005f, ""},    {-0.0f, ""},        {0.00001f, "blur"},
               {5.0f, "blur"}, {-3.0f, "sharpen"}, {std::nanf(""), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Blur);
    Drawer->Calls.clear();
    core::TRef<TRecordingItem> item = core::New<TRecordingItem>(c.Blur);
    Drawer->DrawItem(item.Get());
    EXPECT_EQ(item->Draws, 1);
    // Looks at the first call alone, because a sharpened item also records the end of its layer.
    EXPECT_EQ(Drawer->Calls.empty() ? std::string() : Drawer->Calls.front(), c.Call);
    // The item must see the effect flag raised while it draws, and the flag must be down again
    // afterwards, or later items would lose their own effects.
    EXPECT_EQ(item->InEffectSeen, c.Call[0] ? 1 : 0);
    EXPECT_EQ(Drawer->InEffect, 0);
  }
}

TEST_F(TDrawerTest, BlurRadiusAndSharpenAmountFollowTheViewScale) {
  core::TRef<TRecordingItem> blurred = core::New<TRecordingItem>(500.0f);
  core::TRef<TRecordingItem> sharpened = core::New<TRecordingItem>(-50.0f);
  TViewState v = WholeView();
  // The view is 128 wide for a size of 64, hence the scale of 2.
  v.ViewRect = {0, 0, 128, 96};  // scale 2
  core::TRef<TRecordingItem> root = core::New<TRecordingItem>();
  root->OnDraw = [&](T3DDrawer* D) {
    D->DrawItemInView(blurred.Get(), v);
    D->DrawItemInView(sharpened.Get(), v);
  };
  Drawer->DrawItemDirect(root.Get());
  ASSERT_EQ(Drawer->Radii.size(), 2u);
  // A blur of 500 becomes 0.5 and a sharpening of -50 also becomes 0.5, so the two use different
  // divisors, 1000 and 100. The scale of 2 then brings both to 1.0, and the sharpen amount has
  // lost its sign.
  EXPECT_DOUBLE_EQ(Drawer->Radii[0], 0.5 * 2);
  EXPECT_DOUBLE_EQ(Drawer->Radii[1], 0.5 * 2);
}

// Effects do not nest: a sharpening inside a blur layer, and one while a
// sharpen layer is open, draw directly.
TEST_F(TDrawerTest, EffectsDoNotNest) {
  core::TRef<TRecordingItem> inner = core::New<TRecordingItem>(-4.0f);
  core::TRef<TRecordingItem> outer = core::New<TRecordingItem>(2.0f);
  // The child is drawn through DrawItem, which would normally choose sharpening for -4; the open
  // blur layer is what stops it.
  outer->Child = inner.Get();
  Drawer->DrawItem(outer.Get());
  EXPECT_EQ(Drawer->Calls, std::vector<std::string>{"blur"});
  EXPECT_EQ(inner->Draws, 1);

  Drawer->Calls.clear();
  core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false);
  pool->SetSize(64, 48);
  Screen->BeginScene();
  // Puts a target in SharpenLayer by hand, which is how the drawer looks while a sharpen layer is
  // open, though InEffect is not set by this test.
  Drawer->SharpenLayer = pool->Acquire(Screen.Get());
  core::TRef<TRecordingItem> sharpened = core::New<TRecordingItem>(-4.0f);
  Drawer->DrawItem(sharpened.Get());
  EXPECT_TRUE(Drawer->Calls.empty());
  EXPECT_EQ(sharpened->Draws, 1);
  pool->Release(Drawer->SharpenLayer);
  // The target has gone back to its pool, so the drawer must not go on pointing at it.
  Drawer->SharpenLayer = nullptr;
  Screen->EndScene(false);
}

TEST_F(TDrawerTest, OutermostDrawBracketsTheFrame) {
  core::TRef<TRecordingItem> child = core::New<TRecordingItem>();
  core::TRef<TRecordingItem> root = core::New<TRecordingItem>();
  root->Child = child.Get();
  EXPECT_TRUE(Drawer->DrawItemDirect(root.Get()));
  // The nesting count includes the item being drawn: 1 for the root, 2 for its child, and 0 once
  // the frame is closed.
  EXPECT_EQ(root->NestingSeen, 1);
  EXPECT_EQ(child->NestingSeen, 2);
  EXPECT_EQ(root->EndFrames, 1);
  EXPECT_EQ(child->EndFrames, 0);  // only the outermost item ends the frame
  EXPECT_EQ(Drawer->Nesting, 0);
  // Two items were drawn but the renderer began one scene, since the nested draw joins the frame
  // that is already open.
  EXPECT_EQ(Fake().RendererBeginScenes, 1);
  EXPECT_EQ(Fake().Presents, 1);  // on screen: presented
  Drawer->Offscreen = 1;
  EXPECT_TRUE(Drawer->DrawItemDirect(root.Get()));
  // The count stays at 1 from the first draw: an off-screen frame is finished without being
  // presented.
  EXPECT_EQ(Fake().Presents, 1);
}

TEST_F(TDrawerTest, NestedDrawWithoutADeviceAnswersFalse) {
  core::TRef<TRecordingItem> item = core::New<TRecordingItem>();
  ASSERT_NE(Engine->LastRenderer, nullptr);
  Engine->LastRenderer->State = dsPending;  // waiting for its device
  Drawer->Nesting = 1;                      // as inside an outer draw
  EXPECT_FALSE(Drawer->DrawItemDirect(item.Get()));
  EXPECT_EQ(item->Draws, 0);
  // The refused draw must leave the outer count alone, or the enclosing draw would no longer
  // balance its own.
  EXPECT_EQ(Drawer->Nesting, 1);
  Drawer->Nesting = 0;
}

TEST_F(TDrawerTest, FailedDrawEndsTheFrameAndRestoresTheView) {
  core::TRef<TRecordingItem> item = core::New<TRecordingItem>();
  item->Throw = true;
  // A scene is opened just to read the view that the screen starts with, as the value to compare
  // with after the failure.
  Screen->BeginScene();
  TViewState before;
  Screen->GetViewState(before);
  Screen->EndScene(false);
  TViewState inner = WholeView();
  // Differs from the screen's own viewport, so a view that was not put back would show.
  inner.Viewport = {10, 10, 42, 34};
  inner.SizeX = 32;
  inner.SizeY = 24;
  EXPECT_THROW(Drawer->DrawItemInView(item.Get(), inner), std::runtime_error);
  // The frame is ended even though Draw threw, and the exception still reaches the caller.
  EXPECT_EQ(item->EndFrames, 1);
  EXPECT_EQ(Drawer->Nesting, 0);
  EXPECT_EQ(Drawer->CurrentView.Viewport, before.Viewport);
  // The screen's scenes stayed paired: the next frame reaches the renderer.
  const int scenes = Fake().RendererBeginScenes;
  // A scene left open by the failure would make this draw a nested one, and the renderer's scene
  // count would not rise.
  core::TRef<TRecordingItem> next = core::New<TRecordingItem>();
  EXPECT_TRUE(Drawer->DrawItemDirect(next.Get()));
  EXPECT_EQ(Fake().RendererBeginScenes, scenes + 1);
}

TEST_F(TDrawerTest, DrawItemInViewSetsTheCameraFromTheViewSize) {
  core::TRef<TRecordingItem> item = core::New<TRecordingItem>();
  TViewState v = WholeView();
  v.SizeX = 40;
  v.SizeY = 30;
  v.ViewRect = {0, 0, 40, 30};
  core::TRef<TRecordingItem> root = core::New<TRecordingItem>();
  root->OnDraw = [&](T3DDrawer* D) { D->DrawItemInView(item.Get(), v); };
  Drawer->DrawItemDirect(root.Get());
  // The camera stands over the middle of the view, 40 / 2 = 20 and 30 / 2 = 15, at a distance
  // equal to the view's height. It keeps these values after the frame, which is why it can be read
  // here.
  EXPECT_FLOAT_EQ(Drawer->Camera.X, 20);
  EXPECT_FLOAT_EQ(Drawer->Camera.Y, 15);
  EXPECT_FLOAT_EQ(Drawer->Camera.Z, -30);
}

TEST_F(TDrawerTest, PrepareFrameSizesPoolsAndCamera) {
  // Odd sides show the rounding: half of 1921 x 1081 is requested as 960 x 540, while the camera
  // keeps the exact centre at 960.5 and 540.5.
  Device->SetBounds({0, 0, 1921, 1081}, {0, 0}, false);
  Screen->AssignDevice(Device.Get());
  Drawer->PrepareFrame();
  EXPECT_EQ(Drawer->Viewport, (TRect{0, 0, 1921, 1081}));
  EXPECT_EQ(Drawer->HalfSizePool->RequestedWidth(), 960);
  EXPECT_EQ(Drawer->HalfSizePool->RequestedHeight(), 540);
  EXPECT_EQ(Drawer->HalfSizePool->Width(), 1024);  // the blur centres its picture in a power of two
  EXPECT_TRUE(Drawer->HalfSizePool->PowerOfTwoSides());
  // The full-size pools add kTargetMargin to the screen's size and are not raised to a power of
  // two, unlike the half-size pool.
  EXPECT_EQ(Drawer->LayerPool->Width(), 1921 + kTargetMargin);
  EXPECT_EQ(Drawer->LayerPool->Height(), 1081 + kTargetMargin);
  EXPECT_EQ(Drawer->AccumulationPool->Width(), 1921 + kTargetMargin);
  EXPECT_TRUE(Drawer->LayerPool->Premultiplied());
  EXPECT_FALSE(Drawer->LayerPool->Wide());
  EXPECT_TRUE(Drawer->AccumulationPool->Wide());
  EXPECT_FLOAT_EQ(Drawer->Camera.X, 960.5f);
  EXPECT_FLOAT_EQ(Drawer->Camera.Y, 540.5f);
  EXPECT_FLOAT_EQ(Drawer->Camera.Z, -1081);
}

TEST_F(TDrawerTest, ViewsAndRounding) {
  TViewState source = WholeView();
  source.Viewport = {10, 20, 50, 44};
  source.Offset = {3, 4};
  TViewState out;
  // Moves the viewport's corner to zero and takes the same amount off the offset, so the picture
  // stays put relative to the viewport: 3 - 10 = -7 and 4 - 20 = -16.
  Drawer->RebaseDrawContext(source, out);
  EXPECT_EQ(out.Viewport, (TRect{0, 0, 40, 24}));
  EXPECT_FLOAT_EQ(out.Offset.X, -7);
  EXPECT_FLOAT_EQ(out.Offset.Y, -16);

  Screen->BeginScene();
  Drawer->PrepareFrame();
  Drawer->SetTargetView({2.5f, 3.5f});
  EXPECT_EQ(Drawer->CurrentView.Viewport, (TRect{2, 4, 66, 52}));  // ties to even
  EXPECT_FLOAT_EQ(Drawer->CurrentView.SizeX, 64);
  // The viewport is rounded to whole pixels, but the offset keeps its fraction.
  EXPECT_FLOAT_EQ(Drawer->CurrentView.Offset.X, 2.5f);
  Screen->EndScene(false);

  Drawer->CurrentView.ViewRect = {0.5f, 1.5f, 2.5f, 3.49f};
  // Each side is rounded separately with ties to even: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2, and
  // 3.49 gives 3.
  EXPECT_EQ(Drawer->ViewRectRounded(), (TRect{0, 2, 2, 3}));
  Drawer->CurrentView.SizeX = 0;
  // A size of zero or NaN cannot be divided by, so the scale falls back to 1.
  EXPECT_DOUBLE_EQ(Drawer->ViewScale(), 1.0);
  Drawer->CurrentView.SizeX = std::nanf("");
  EXPECT_DOUBLE_EQ(Drawer->ViewScale(), 1.0);
}

class TDrawnBoundsTest : public TDrawerTest {
 protected:
  void SetUp() override {
    TDrawerTest::SetUp();
    Drawer->PrepareFrame();
    Drawer->CurrentView = WholeView();
    // The eye is 48 in front of the plane z = 0, over the middle of the view, so points in that
    // plane project onto their own x and y.
    Drawer->Camera = {32, 24, -48};
    // Bounds are gathered while an effect is running, so the flag is raised by hand.
    Drawer->InEffect = 1;
    // An inside-out rectangle stands for "nothing drawn yet": any first corner is below the left
    // and top and above the right and bottom, so it replaces all four sides.
    Drawer->DrawnBounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  }
};

TEST_F(TDrawnBoundsTest, FlatQuadInTheScreenPlane) {
  Drawer->ExtendDrawnBounds({10, 5, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 20.5f, 10});
  // The right side is 10 + 20.5 = 30.5 and is widened to 31, so that the partly covered pixel
  // column is included.
  EXPECT_EQ(Drawer->DrawnBounds, (TRect{10, 5, 31, 15}));
}

TEST_F(TDrawnBoundsTest, NothingOutsideAnEffect) {
  Drawer->InEffect = 0;
  Drawer->ExtendDrawnBounds({10, 5, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 20, 10});
  EXPECT_EQ(Drawer->DrawnBounds, (TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
}

TEST_F(TDrawnBoundsTest, AllCornersBehindTheCameraGiveTheWholeViewport) {
  // At z = -100 the quad lies beyond the eye at z = -48 and has no usable projection, so the
  // bounds take in the whole viewport rather than miss something.
  Drawer->ExtendDrawnBounds({10, 5, -100}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 20, 10});
  EXPECT_EQ(Drawer->DrawnBounds, (TRect{0, 0, 64, 48}));
}

// A corner far out projects beyond 32 bits: the bounds reach the viewport's
// edge instead of a converted garbage value.
TEST_F(TDrawnBoundsTest, FarCornersAreLimitedToTheViewport) {
  // One axis runs far to the right and the other far upwards. The near corner at (10, 5) still
  // fixes the left and bottom sides.
  Drawer->ExtendDrawnBounds({10, 5, 0}, {0, 0}, {1e12f, 0, 0}, {0, -1e12f, 0}, {0, 0, 1, 1});
  EXPECT_EQ(Drawer->DrawnBounds.Right, 64);
  EXPECT_EQ(Drawer->DrawnBounds.Top, 0);
  EXPECT_EQ(Drawer->DrawnBounds.Left, 10);
  EXPECT_EQ(Drawer->DrawnBounds.Bottom, 5);
}

TEST_F(TDrawnBoundsTest, NearerTheEyeGrowsTowardsTheViewport) {
  // z = -24: half-way to the eye, f = 0.5.
  Drawer->ExtendDrawnBounds({20, 20, -24}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2, 2});
  // These are limits, not exact sides. A plain projection would span x 8 to 12 and y 16 to 20,
  // while the box asked for here also reaches the view's centre at (32, 24) and must stay inside
  // the viewport's width.
  const TRect& d = Drawer->DrawnBounds;
  EXPECT_LE(d.Left, 10);
  EXPECT_LE(d.Top, 10);
  EXPECT_GE(d.Right, 32);
  EXPECT_GE(d.Bottom, 24);
  EXPECT_GE(d.Left, 0);
  EXPECT_LE(d.Right, 64);
}

TEST_F(TDrawerTest, ShaderSetMadeOnceInOrder) {
  Screen->BeginScene();
  Drawer->InitShaders();
  EXPECT_EQ(Fake().ShadersMade, NamedShaderCount);
  for (int32_t i = 0; i < NamedShaderCount; ++i) {
    TShader* s = Drawer->Shaders[size_t(i)];
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Code.View(), NamedShaderCode(NamedShaderAt(i)).View()) << i;
    EXPECT_EQ(s->Kind, 0);
  }
  TShader* first = Drawer->Shaders[0];
  // A second call must make nothing new: pointers taken from the set stay good and the count of
  // shaders made does not move.
  Drawer->InitShaders();
  EXPECT_EQ(Drawer->Shaders[0], first);
  EXPECT_EQ(Fake().ShadersMade, NamedShaderCount);
  Screen->EndScene(false);
}

TEST_F(TDrawerTest, ShaderStack) {
  Screen->BeginScene();
  Drawer->InitShaders();
  // Popping an empty stack is allowed and does nothing.
  Drawer->PopShader();  // empty: nothing
  Drawer->PushShader(Drawer->Shader(TNamedShader::Premul4));
  Drawer->PushShader(Drawer->Shader(TNamedShader::Unsharp));
  EXPECT_EQ(Drawer->ShaderStack->Count(), 2);
  Drawer->PopShader();
  EXPECT_EQ(Drawer->ShaderStack->Last(), Drawer->Shader(TNamedShader::Premul4));
  Drawer->PopShader();
  EXPECT_EQ(Drawer->ShaderStack->Count(), 0);
  Screen->EndScene(false);
}

TEST_F(TDrawerTest, FillMarginsClearsTheFourBands) {
  Screen->BeginScene();
  // The screen is 64 x 48 and each band reaches one pixel past it. A view ending exactly at the
  // top and bottom edges therefore still leaves two thin bands there, and a view has to run from
  // -1 to 65 and -1 to 49 to leave none.
  const struct {
    core::TFloatRect View;
    int Clears;
  } cases[] = {{{8, 0, 56, 48}, 4},     // a pillar box: the bands reach a pixel beyond the screen
               {{8, 4, 56, 44}, 4},     // a window box
               {{-1, -1, 65, 49}, 0},   // the view covers every band
               {{-1, 10, 65, 49}, 1}};  // only the top band
  for (const auto& c : cases) {
    Drawer->CurrentView.ViewRect = c.View;
    const int before = Fake().Clears;
    Drawer->FillMargins(0x123456);
    EXPECT_EQ(Fake().Clears - before, c.Clears) << c.View.Left << ", " << c.View.Top;
  }
  Screen->EndScene(false);
}

// Views far out, infinite or NaN, on a screen away from the desktop's origin:
// the integer sides stay ordered and nothing overflows (the sanitizer build
// stops on a signed overflow).
TEST_F(TDrawerTest, HostileViewsStayInRange) {
  // Same 64 x 48 size, but with a corner away from zero, so that moving between desktop and screen
  // coordinates adds a real offset to the extreme values.
  Device->SetBounds({100, 50, 164, 98}, {0, 0}, false);
  Screen->BeginScene();
  Drawer->PrepareFrame();
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const core::TFloatRect views[] = {
      {-1e30f, -1e30f, 1e30f, 1e30f}, {-inf, -inf, inf, inf}, {nan, nan, nan, nan}, {3e9f, 3e9f, 4e9f, 4e9f}};
  for (const core::TFloatRect& view : views) {
    Drawer->CurrentView.ViewRect = view;
    Drawer->FillMargins(0x123456);
    const TRect r = Drawer->ViewRectRounded();
    EXPECT_LE(r.Left, r.Right);
    EXPECT_LE(r.Top, r.Bottom);
  }
  for (const core::TFloatPoint p : {core::TFloatPoint{3e9f, -3e9f}, core::TFloatPoint{inf, -inf},
                                    core::TFloatPoint{nan, nan}, core::TFloatPoint{2147483600.0f, 0}}) {
    Drawer->SetTargetView(p);
    const TRect v = Drawer->CurrentView.Viewport;
    // The viewport must keep its full size even at the edge of the range, where left + 64 would
    // pass INT32_MAX. The subtraction is done in 64 bits so that the check itself cannot overflow.
    EXPECT_EQ(int64_t(v.Right) - v.Left, 64) << p.X;
    EXPECT_EQ(int64_t(v.Bottom) - v.Top, 48) << p.Y;
  }
  Screen->EndScene(false);
  // A view spanning the whole 32-bit range rebases to the largest size there is.
  TViewState wide = WholeView(), out;
  wide.Viewport = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  Drawer->RebaseDrawContext(wide, out);
  // The true extent is 2^32 - 1, which a 32-bit side cannot hold, so it is cut to INT32_MAX.
  EXPECT_EQ(out.Viewport, (TRect{0, 0, INT32_MAX, INT32_MAX}));
}

TEST_F(TDrawerTest, CopyFrameOnScreenLeavesTheBitmap) {
  core::TRef<raster::TSysBitmap> bitmap = raster::CreateSysBitmap({4, 4}, raster::pfA8R8G8B8.Get());
  uint32_t* first = bitmap->ScanLines32(0);
  // A marker pixel: on screen the call reports success, yet the bitmap must come back untouched.
  first[0] = 0xDEADBEEF;
  EXPECT_TRUE(Drawer->CopyFrameToBitmap(bitmap.Get()));
  EXPECT_EQ(first[0], 0xDEADBEEFu);
  // Off screen the stand-in's back buffer cannot be read: no frame.
  Drawer->Offscreen = 1;
  Screen->BeginScene();
  EXPECT_FALSE(Drawer->CopyFrameToBitmap(bitmap.Get()));
  EXPECT_EQ(Drawer->CaptureFrame(), nullptr);
  Screen->EndScene(false);
}

TEST_F(TDrawerTest, ShaderCapableIsTheHardwareLevel) { EXPECT_EQ(Drawer->IsShaderCapable(), 2); }

// ---- the hooks of higher subsystems ----

class TTestYUV : public T3DYUV {};
// Ignores the requested size and returns a bare pointer, which the test gives back with Free.
T3DYUV* MakeTestYUV(T3DScreen*, int32_t, int32_t, uint8_t) { return core::Create<TTestYUV>(); }

TEST_F(TDrawerTest, YUVImagesLeaveTheListAndOutliveTheDrawer) {
  EXPECT_EQ(Drawer->CreateYUV(16, 16, 0), nullptr);  // no hook installed
  // The hook is read at each CreateYUV call, so the drawer that has just answered null can use it
  // at once.
  CreateYUVHook = &MakeTestYUV;
  T3DYUV* a = Drawer->CreateYUV(16, 16, 0);
  T3DYUV* b = Drawer->CreateYUV(16, 16, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Drawer->YUVImages->Count(), 2);
  // An image that is freed takes itself out of the drawer's list, so the list holds no dead
  // pointer.
  a->Free();
  EXPECT_EQ(Drawer->YUVImages->Count(), 1);
  // The drawer goes first while b is still alive. It has to cut b's link to the list, or the Free
  // that follows would reach into a destroyed one.
  Drawer = nullptr;
  b->Free();  // detached: touches no list
  // The hooks are global, so one left set would carry over into later tests.
  CreateYUVHook = nullptr;
}

class TTestTextureSource : public TTextureSource {
 public:
  void PrepareImage(raster::TImage*, const TTextureKey& Key) override {
    ++Prepared;
    LastKey = Key;
  }
  // Static because the drawer makes the source through the hook and the test holds no pointer to
  // that object.
  static inline int Prepared = 0;
  static inline TTextureKey LastKey;
};
TTextureSource* MakeTestSource(T3DScreen*) { return core::Create<TTestTextureSource>(); }

TEST_F(TDrawerTest, PrepareImageAsksTheTextureSource) {
  Drawer->PrepareImage(nullptr, {});  // no source: nothing
  CreateTextureSourceHook = &MakeTestSource;
  // A new drawer is needed: the fixture's was built before the hook was set and has no source.
  core::TRef<T3DDrawer> drawer = core::New<T3DDrawer>(Screen.Get());
  core::TRef<raster::TSysBitmap> bitmap = raster::CreateSysBitmap({2, 2}, raster::pfA8R8G8B8.Get());
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
  ASSERT_NE(image, nullptr);
  TTextureKey key;
  key.LevelOfDetail = 2;
  drawer->PrepareImage(image.Get(), key);
  EXPECT_EQ(TTestTextureSource::Prepared, 1);
  EXPECT_EQ(TTestTextureSource::LastKey.LevelOfDetail, 2);
  CreateTextureSourceHook = nullptr;
}

class TTestEffecter : public TCustomD3DEffecter {
 public:
  TRect GetViewportRect() override { return ViewportRect; }
  // Counts the calls as well as storing the rectangle, so that a needless repeat can be noticed.
  void SetViewportRect(const TRect& R) override {
    ViewportRect = R;
    ++ViewportSets;
  }
  void SetViewRect(const TRect& R) override { ViewRect = R; }
  void BeginTargets(bool) override {}
  // Runs the callback at once with no target switch and passes its answer on.
  bool RenderInto(const TRenderCallback& Callback) override { return Callback(); }
  void SwitchTarget() override {}
  void ReleaseTargets() override {}
  TCustomTexture* RenderItemTexture(const TRenderCallback&, uint8_t, const TViewState&) override {
    return nullptr;
  }
  TRect ViewportRect, ViewRect;
  int ViewportSets = 0;
};
TCustomD3DEffecter* MakeTestEffecter(T3DScreen*, TRenderTargetManager*) {
  return core::Create<TTestEffecter>();
}

TEST_F(TDrawerTest, EffecterFollowsTheViewport) {
  CreateD3DEffecterHook = &MakeTestEffecter;
  // Half-pixel sides show the rounding to even: 0.5 goes to 0 and 63.5 to 64, so the effecter
  // receives the full width.
  Drawer->CurrentView.ViewRect = {0.5f, 0, 63.5f, 48};
  Drawer->PrepareFrame();
  // The second call, with nothing changed, is what the count of viewport sets below depends on.
  Drawer->PrepareFrame();
  // The cast holds because the hook installed above makes this type.
  auto* effecter = static_cast<TTestEffecter*>(Drawer->Effecter);
  ASSERT_NE(effecter, nullptr);
  EXPECT_EQ(effecter->ViewportRect, (TRect{0, 0, 64, 48}));
  EXPECT_EQ(effecter->ViewportSets, 1);  // the same viewport is not set again
  EXPECT_EQ(effecter->ViewRect, (TRect{0, 0, 64, 48}));
  CreateD3DEffecterHook = nullptr;
}

}  // namespace
}  // namespace render3d
