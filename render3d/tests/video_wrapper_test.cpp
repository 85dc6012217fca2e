// The draw proxy and the video wrapper on the GL device (Mesa through EGL, off
// screen): frames rendered through a root item of the test's own, converted
// by the wrapper's shaders and read back, against values computed here and
// against ffmpeg's own RGB to YUV conversion.
#include "render3d/video_wrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "os/file_stream.h"
#include "render3d/named_shaders.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::TEngineFixture;

// A root that selects whatever it is asked for and paints through a function.
class TTestRoot : public TRootItem {
 public:
  bool SelectSlides(core::TRefObject*, uint8_t, double Time, int32_t) override {
    LastTime = Time;
    ++Selections;
    return Answer;
  }
  void Draw(T3DDrawer* Drawer) override {
    if (Paint) Paint(Drawer);
  }
  std::function<void(T3DDrawer*)> Paint;
  bool Answer = true;
  double LastTime = -1;
  int32_t Selections = 0;
};

TRootItem* MakeTestRoot(uint8_t) { return core::Create<TTestRoot>(); }

// A picture of the test's own, point sampled, filled from ARGB pixels.
class TPixelTexture : public TCustomTexture {
 public:
  TPixelTexture(T3DScreen* Screen, int32_t W, int32_t H, std::vector<uint32_t> Pixels)
      : TCustomTexture(Screen), W_(W), Pixels_(std::move(Pixels)) {
    SetSize(W, H);
    PointSampling = true;
  }
  void FillTexture(raster::TBitmap* Bitmap) override {
    auto* sys = dynamic_cast<raster::TSysBitmap*>(Bitmap);
    ASSERT_NE(sys, nullptr);
    for (int32_t y = 0; y < Bitmap->Height(); ++y)
      for (int32_t x = 0; x < Bitmap->Width(); ++x) sys->ScanLines32(y)[x] = Pixels_[size_t(y * W_ + x)];
  }

 private:
  int32_t W_;
  std::vector<uint32_t> Pixels_;
};

// Draws Texture 1:1 at the origin of the current view (a picture's content
// sits in the bottom rows of its texture).
void DrawPicture(T3DDrawer* Drawer, TCustomTexture* Texture, int32_t W, int32_t H) {
  const float top = float(TextureSideFor(H) - H);
  Drawer->Screen->DrawTexture(Texture, {0, 0, 0}, {0, top}, {1, 0, 0}, {0, 1, 0},
                              {0, top, float(W), top + float(H)});
}

uint32_t VideoWrapperChannel(uint32_t Pixel, int32_t Shift) { return Pixel >> Shift & 0xFF; }

// The wrapper's YUV of a full-range colour (channels 0 ... 1): Y, Cb, Cr on 0 ... 255.
void YUVOf(double R, double G, double B, double Out[3]) {
  const double y = 0.299 * R + 0.587 * G + 0.114 * B;
  Out[0] = (y * 0.8588 + 0.0625) * 255;
  Out[1] = ((B - y) * 0.4955 + 0.5) * 255;
  Out[2] = ((R - y) * 0.6266 + 0.5) * 255;
}

TViewState OutputView(int32_t W, int32_t H) {
  TViewState v;
  v.Viewport = {0, 0, W, H};
  v.ViewRect = {0, 0, float(W), float(H)};
  v.SizeX = float(W);
  v.SizeY = float(H);
  return v;
}

struct TOutput {
  bool TwoFields = false, Smoothing = false, Swapped = false, YUV = false, Studio = false;
};

class TVideoWrapperTest : public TEngineFixture {
 protected:
  void SetUp() override {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    TEngineFixture::SetUp();
    CreateRootItemHook = &MakeTestRoot;
  }
  void TearDown() override {
    Proxy = nullptr;
    CreateRootItemHook = nullptr;
    TEngineFixture::TearDown();
  }
  // A proxy from the installed factory, set up for W x H as the frame server does.
  void Open(int32_t W, int32_t H, const TOutput& O) {
    TCreateDrawProxyFunc make = CreateDrawProxyHook.load();
    ASSERT_NE(make, nullptr);
    Proxy = core::TRef<TDrawProxy>::Adopt(make(0, 0));
    const TRect rect{0, 0, W, H};
    ASSERT_TRUE(Proxy->NeedsSetup(rect));
    ASSERT_TRUE(Proxy->Setup(rect, OutputView(W, H)));
    ASSERT_TRUE(Proxy->Wrapper->SetParams(W, H, O.TwoFields, O.Smoothing, O.Swapped, O.YUV, O.Studio));
    SetWrapperOffscreen(Proxy->Wrapper, 1);
    Frame = raster::CreateSysBitmap({W, H}, raster::pfA8R8G8B8.Get());
    Proxy->Wrapper->Target = Frame.Get();
    Root = dynamic_cast<TTestRoot*>(Proxy->Root);
    ASSERT_NE(Root, nullptr);
  }
  // One frame (Mode 0), or the field of Mode.
  bool Render(uint8_t Mode = 0) {
    Proxy->Wrapper->Mode = Mode;
    return Proxy->Render(nullptr, Mode, 40.0, 0);
  }
  // The test root clears to a solid colour.
  void PaintSolid(uint32_t Colour) {
    Root->Paint = [Colour](T3DDrawer* Drawer) { Drawer->ClearRect(Colour, {0, 0, 4096, 4096}); };
  }
  uint32_t Pixel(int32_t X, int32_t Y) const { return Frame->ScanLines32(Y)[X]; }

  core::TRef<TDrawProxy> Proxy;
  core::TRef<raster::TSysBitmap> Frame;
  TTestRoot* Root = nullptr;
};

// Every output's shader, by the flags that choose it.
TEST(ConversionShaders, ChosenByTheOutputFlags) {
  using enum TConversionShader;
  struct TCase {
    bool Fields, Smooth, Studio, YUV;
    TConversionShader Want;
  };
  const TCase cases[] = {
      {true, true, false, false, FieldsSmooth}, {true, true, true, true, FieldsSmoothYUV},
      {true, false, true, false, Fields},       {true, false, false, true, FieldsYUV},
      {false, true, true, false, Smooth},       {false, true, false, true, SmoothYUV},
      {false, false, true, false, Studio},      {false, false, true, true, StudioYUV},
      {false, false, false, true, YUV},         {false, false, false, false, Copy},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ConversionShaderFor(c.Fields, c.Smooth, c.Studio, c.YUV), c.Want)
        << c.Fields << c.Smooth << c.Studio << c.YUV;
  for (int32_t i = 0; i < ConversionShaderCount; ++i)
    EXPECT_FALSE(ShaderResourceCode(ConversionShaderName(TConversionShader(i))).IsEmpty())
        << ConversionShaderName(TConversionShader(i));
}

// A conversion shader the program does not carry is an error naming it, not
// a wrapper that fails every frame in silence.
TEST_F(TVideoWrapperTest, ConversionShaderWithoutCodeIsAnErrorNamingIt) {
  TCreateDrawProxyFunc make = CreateDrawProxyHook.load();
  ASSERT_NE(make, nullptr);
  Proxy = core::TRef<TDrawProxy>::Adopt(make(0, 0));
  ASSERT_TRUE(Proxy->Setup({0, 0, 32, 16}, OutputView(32, 16)));
  const std::string name(ConversionShaderName(ConversionShaderFor(false, false, false, true)));
  static const uint8_t nothing[1] = {0};
  os::RegisterResource(core::UTF8ToUTF16("SHADER_" + name), os::RT_RCDATA, nothing, 0);
  try {
    Proxy->Wrapper->SetParams(32, 16, false, false, false, true, false);
    ADD_FAILURE() << "set up without its shader";
  } catch (const EShaderMissing& e) {
    EXPECT_NE(std::string(e.what()).find('"' + name + '"'), std::string::npos) << e.what();
  }
  // Nothing of the failed set-up is left to draw with: the wrapper is not ready.
  EXPECT_EQ(Proxy->Wrapper->Ready, 0);
  RegisterShaderResources();
  EXPECT_TRUE(Proxy->Wrapper->SetParams(32, 16, false, false, false, true, false));
}

TEST(ConversionShaders, BoundsOf720x576In1024x1024) {
  const TConversionConstants k = ConversionConstantsFor(1024, 1024, 720, 576);
  EXPECT_FLOAT_EQ(k.TxSz[0], 1024);
  EXPECT_FLOAT_EQ(k.TxSz[1], 1024);
  EXPECT_FLOAT_EQ(k.Offs[0], 1.0f / 1024);
  EXPECT_FLOAT_EQ(k.Offs[1], 1.0f / 1024);
  EXPECT_FLOAT_EQ(k.Bounds[0], 719.0f / 1024);
  EXPECT_FLOAT_EQ(k.Bounds[1], 575.0f / 1024);
}

// Without any Setup there is no device: nothing is selected or drawn.
TEST(DrawProxy, RenderBeforeSetupAnswersFalse) {
  CreateRootItemHook = &MakeTestRoot;
  core::TRef<TDrawProxy> proxy = core::TRef<TDrawProxy>::Adopt(CreateProxy3D(0, 0));
  CreateRootItemHook = nullptr;
  EXPECT_TRUE(proxy->NeedsSetup({0, 0, 64, 32}));
  EXPECT_FALSE(proxy->Render(nullptr, 0, 0, 0));
  EXPECT_EQ(dynamic_cast<TTestRoot*>(proxy->Root)->Selections, 0);
}

TEST_F(TVideoWrapperTest, NeedsSetupOnlyForAnotherOutput) {
  ASSERT_NO_FATAL_FAILURE(Open(64, 32, {}));
  EXPECT_FALSE(Proxy->NeedsSetup({0, 0, 64, 32}));
  EXPECT_TRUE(Proxy->NeedsSetup({0, 0, 64, 33}));
  EXPECT_FALSE(Proxy->Setup({0, 0, 0, 10}, OutputView(0, 10)));
  EXPECT_TRUE(Proxy->NeedsSetup({0, 0, 64, 32}));
}

// Outputs of absurd sizes (an encoder setting of a damaged project) make no
// device and no frame, at once.
TEST_F(TVideoWrapperTest, HugeOutputsSetUpNothing) {
  core::TRef<TDrawProxy> proxy = core::TRef<TDrawProxy>::Adopt(CreateProxy3D(0, 0));
  for (const TRect& rect : {TRect{0, 0, 1 << 20, 1 << 20}, TRect{0, 0, 1 << 30, 4},
                            TRect{INT32_MIN, 0, INT32_MAX, 8}, TRect{5, 5, 5, 9}}) {
    EXPECT_FALSE(proxy->Setup(rect, OutputView(16, 16))) << rect.Left << " " << rect.Right;
    EXPECT_TRUE(proxy->NeedsSetup(rect));
    EXPECT_FALSE(proxy->Render(nullptr, 0, 0, 0));
  }
}

TEST_F(TVideoWrapperTest, RenderBeforeSetupAnswersFalse) {
  core::TRef<TDrawProxy> proxy = core::TRef<TDrawProxy>::Adopt(CreateProxy3D(0, 0));
  EXPECT_FALSE(proxy->Render(nullptr, 0, 0, 0));
  EXPECT_EQ(dynamic_cast<TTestRoot*>(proxy->Root)->Selections, 0);
}

TEST_F(TVideoWrapperTest, TargetsOf720x576AreTexturesOfThatSize) {
  ASSERT_NO_FATAL_FAILURE(Open(720, 576, {.YUV = true}));
  auto* wrapper = dynamic_cast<T3DWrapper*>(Proxy->Wrapper);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->TargetA->TexWidth, 720);
  EXPECT_EQ(wrapper->TargetA->TexHeight, 576);
  EXPECT_EQ(wrapper->TargetB, nullptr);
  EXPECT_EQ(wrapper->Conversion, TConversionShader::YUV);
}

// White and black through the YUV, studio and studio-YUV outputs, against
// the formulas (Y in red, Cb in green, Cr in blue).
TEST_F(TVideoWrapperTest, WhiteAndBlackThroughEachRange) {
  struct TCase {
    TOutput Output;
    uint32_t Colour;
    double Want[4];  // red, green, blue, alpha on 0 ... 255
  };
  const TCase cases[] = {
      {{.YUV = true}, 0xFFFFFFFFu, {0.9213 * 255, 127.5, 127.5, 255}},
      {{.YUV = true}, 0xFF000000u, {0.0625 * 255, 127.5, 127.5, 255}},
      // The shader compresses alpha too, but the frame read back is opaque.
      {{.Studio = true}, 0xFFFFFFFFu, {0.9213 * 255, 0.9213 * 255, 0.9213 * 255, 255}},
      {{.Studio = true}, 0xFF000000u, {0.0625 * 255, 0.0625 * 255, 0.0625 * 255, 255}},
      // YUV is studio range already: the studio flag compresses nothing twice.
      {{.YUV = true, .Studio = true}, 0xFFFFFFFFu, {0.9213 * 255, 127.5, 127.5, 255}},
      {{.YUV = true, .Studio = true}, 0xFF000000u, {0.0625 * 255, 127.5, 127.5, 255}},
      {{}, 0xFF336699u, {0x33, 0x66, 0x99, 255}},
  };
  for (const TCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Open(48, 20, c.Output));
    PaintSolid(c.Colour);
    ASSERT_TRUE(Render());
    EXPECT_EQ(Root->LastTime, 40.0);
    for (int32_t y : {0, 9, 19})
      for (int32_t x : {0, 30, 47}) {
        const uint32_t p = Pixel(x, y);
        EXPECT_NEAR(VideoWrapperChannel(p, 16), c.Want[0], 1.0) << std::hex << c.Colour;
        EXPECT_NEAR(VideoWrapperChannel(p, 8), c.Want[1], 1.0) << std::hex << c.Colour;
        EXPECT_NEAR(VideoWrapperChannel(p, 0), c.Want[2], 1.0) << std::hex << c.Colour;
        EXPECT_NEAR(VideoWrapperChannel(p, 24), c.Want[3], 1.0) << std::hex << c.Colour;
      }
  }
}

// ffmpeg's test card in RGB through the YUV, studio-YUV and studio-RGB
// outputs, against ffmpeg's BT.601 studio-range conversion of the same card
// (planes Y, U, V = red, green, blue) and its levels filter mapping 0 ... 255
// to 16 ... 235.
TEST_F(TVideoWrapperTest, TestCardMatchesFfmpegYuv444p) {
  constexpr int32_t kW = 160, kH = 120;
  core::test_support::TTempFolder temp;
  const std::string card = temp / "card.rgb", yuvRef = temp / "card.yuv", studioRef = temp / "studio.rgb";
  const std::string size = std::to_string(kW) + "x" + std::to_string(kH);
  const std::string input = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt rgb24 -s " + size + " -i '" + card + "'";
  ASSERT_TRUE(core::test_support::RunQuietly("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                                             " -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + card + "'"));
  ASSERT_TRUE(core::test_support::RunQuietly(
      input + " -vf scale=out_color_matrix=bt601:out_range=tv:flags=accurate_rnd,format=yuv444p -f rawvideo '" +
      yuvRef + "'"));
  ASSERT_TRUE(core::test_support::RunQuietly(
      // Planar: this ffmpeg's levels filter mangles packed RGB when it runs in slices.
      input + " -vf format=gbrp,colorlevels=romin=16/255:gomin=16/255:bomin=16/255:romax=235/255:gomax=235/255:bomax=235/255" +
      " -pix_fmt rgb24 -f rawvideo '" + studioRef + "'"));
  const std::vector<uint8_t> rgb = core::test_support::ReadFileBytes(card);
  const std::vector<uint8_t> yuv = core::test_support::ReadFileBytes(yuvRef);
  const std::vector<uint8_t> studio = core::test_support::ReadFileBytes(studioRef);
  const size_t plane = size_t(kW * kH);
  ASSERT_EQ(rgb.size(), 3 * plane);
  ASSERT_EQ(yuv.size(), 3 * plane);
  ASSERT_EQ(studio.size(), 3 * plane);
  std::vector<uint32_t> pixels(plane);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = 0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
  // VideoWrapperChannel k (red, green, blue) of pixel i in the reference.
  auto planar = [&](size_t I, int32_t K) { return int32_t(yuv[size_t(K) * plane + I]); };
  auto packed = [&](size_t I, int32_t K) { return int32_t(studio[3 * I + size_t(K)]); };
  struct TCase {
    TOutput Output;
    std::function<int32_t(size_t, int32_t)> Want;
  };
  const TCase cases[] = {{{.YUV = true}, planar}, {{.YUV = true, .Studio = true}, planar},
                         {{.Studio = true}, packed}};
  for (const TCase& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Open(kW, kH, c.Output));
    auto texture = core::New<TPixelTexture>(Proxy->Wrapper->Drawer->Screen, kW, kH, pixels);
    Root->Paint = [&](T3DDrawer* Drawer) { DrawPicture(Drawer, texture.Get(), kW, kH); };
    ASSERT_TRUE(Render());
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const size_t i = size_t(y * kW + x);
        const uint32_t p = Pixel(x, y);
        for (int32_t k = 0; k < 3; ++k)
          ASSERT_NEAR(int32_t(VideoWrapperChannel(p, 16 - 8 * k)), c.Want(i, k), 1)
              << "channel " << k << " at " << x << ", " << y << " yuv " << c.Output.YUV;
      }
    Root->Paint = nullptr;
  }
}

// A 24-bit frame of a plain output (YUV in either range, or the copy) is
// read straight from its target and turned on the CPU: the bytes of the
// 32-bit frame the conversion pass gives, each within one step.
TEST_F(TVideoWrapperTest, PlainOutputsRead24BitFramesAsThePassWritesThem) {
  constexpr int32_t kW = 70, kH = 33;  // an odd height, a width of no vector's multiple
  std::vector<uint32_t> pixels(size_t(kW * kH));
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      pixels[size_t(y * kW + x)] = 0xFF000000u | uint32_t(x * 37 + y) % 256 << 16 |
                                   uint32_t(y * 7 + x * x) % 256 << 8 | uint32_t(x * y * 3) % 256;
  for (const TOutput output : {TOutput{.YUV = true}, TOutput{.YUV = true, .Studio = true}, TOutput{}}) {
    ASSERT_NO_FATAL_FAILURE(Open(kW, kH, output));
    auto texture = core::New<TPixelTexture>(Proxy->Wrapper->Drawer->Screen, kW, kH, pixels);
    Root->Paint = [&](T3DDrawer* Drawer) { DrawPicture(Drawer, texture.Get(), kW, kH); };
    ASSERT_TRUE(Render());
    core::TRef<raster::TSysBitmap> frame24 = raster::CreateSysBitmap({kW, kH}, raster::pfR8G8B8.Get());
    Proxy->Wrapper->Target = frame24.Get();
    // Without its shader the pass could not be drawn: the frame comes anyway.
    auto* wrapper = dynamic_cast<T3DWrapper*>(Proxy->Wrapper);
    ASSERT_NE(wrapper, nullptr);
    core::FreeAndNilObj(wrapper->DeviceShader);
    ASSERT_TRUE(Render());
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        for (int32_t k = 0; k < 3; ++k)
          ASSERT_NEAR(int32_t(frame24->ScanLines8(y)[3 * x + k]), int32_t(VideoWrapperChannel(Pixel(x, y), 8 * k)),
                      output.YUV ? 1 : 0)
              << "byte " << k << " at " << x << ", " << y << " yuv " << output.YUV << " studio " << output.Studio;
    Root->Paint = nullptr;
    Proxy->Wrapper->Target = Frame.Get();
  }
}

// Two fields: the first call renders field 1 (red), the second field 2
// (green) and weaves them; even rows come from the first field, or from the
// second when the order is swapped.
// Odd heights leave an odd number of texture rows below the picture: rows
// still count from the picture's top.
TEST_F(TVideoWrapperTest, TwoFieldsWeaveEvenRowsFromTheFirstUnlessSwapped) {
  for (int32_t h : {24, 23, 1, 577})
    for (bool swapped : {false, true}) {
      ASSERT_NO_FATAL_FAILURE(Open(40, h, {.TwoFields = true, .Swapped = swapped}));
      PaintSolid(0xFFFF0000u);
      ASSERT_TRUE(Render(1));
      PaintSolid(0xFF00FF00u);
      ASSERT_TRUE(Render(2));
      for (int32_t y = 0; y < h; ++y) {
        const bool first = (y % 2 == 0) != swapped;
        for (int32_t x : {0, 17, 39})
          ASSERT_EQ(Pixel(x, y) & 0xFFFFFFu, first ? 0xFF0000u : 0x00FF00u)
              << "height " << h << " row " << y << " swapped " << swapped;
      }
    }
}

// Horizontal stripes of a grey per row (and a brighter last column): smoothing
// averages each row with the one below; the last row and column stay inside
// the picture, so the last row averages with itself.
TEST_F(TVideoWrapperTest, SmoothingAveragesEachRowWithTheNext) {
  constexpr int32_t kW = 40, kH = 24;  // in a 64 x 32 texture
  auto grey = [](int32_t X, int32_t Y) { return uint32_t(Y * 10 + (X == kW - 1 ? 5 : 0)); };
  std::vector<uint32_t> pixels(size_t(kW * kH));
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t g = grey(x, y);
      pixels[size_t(y * kW + x)] = 0xFF000000u | g << 16 | g << 8 | g;
    }
  ASSERT_NO_FATAL_FAILURE(Open(kW, kH, {.Smoothing = true}));
  auto texture = core::New<TPixelTexture>(Proxy->Wrapper->Drawer->Screen, kW, kH, pixels);
  Root->Paint = [&](T3DDrawer* Drawer) {
    Drawer->ClearRect(0xFFFFFFFFu, {0, 0, 4096, 4096});
    DrawPicture(Drawer, texture.Get(), kW, kH);
  };
  ASSERT_TRUE(Render());
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x : {0, 20, kW - 1}) {
      const double want = (grey(x, y) + grey(x, std::min(y + 1, kH - 1))) * 0.5;
      ASSERT_NEAR(VideoWrapperChannel(Pixel(x, y), 8), want, 1.0) << x << ", " << y;
    }
  texture = nullptr;
}

// A cross-fade of two textured layers through the proxy: the second drawn at
// alpha 96 over the first, converted to YUV, against the blend and the
// formulas computed here.
TEST_F(TVideoWrapperTest, CrossFadeOfTwoLayersConvertedToYuv) {
  constexpr int32_t kW = 64, kH = 36;
  std::vector<uint32_t> a(size_t(kW * kH)), b(size_t(kW * kH));
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      a[size_t(y * kW + x)] = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 7) << 8 | 0x40u;
      b[size_t(y * kW + x)] = 0xFF000000u | 0x20u << 16 | uint32_t(255 - x * 3) << 8 | uint32_t(y * 5);
    }
  ASSERT_NO_FATAL_FAILURE(Open(kW, kH, {.YUV = true}));
  T3DScreen* screen = Proxy->Wrapper->Drawer->Screen;
  auto first = core::New<TPixelTexture>(screen, kW, kH, a),
       second = core::New<TPixelTexture>(screen, kW, kH, b);
  second->Opacity = 96;
  Root->Paint = [&](T3DDrawer* Drawer) {
    Drawer->ClearRect(0xFF000000u, {0, 0, 4096, 4096});
    DrawPicture(Drawer, first.Get(), kW, kH);
    DrawPicture(Drawer, second.Get(), kW, kH);
  };
  ASSERT_TRUE(Render());
  const double t = 96 / 255.0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t pa = a[size_t(y * kW + x)], pb = b[size_t(y * kW + x)];
      double mix[3];
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t shift = 16 - 8 * k;
        // The blend lands in an 8-bit target before the pass reads it.
        mix[k] = std::round(VideoWrapperChannel(pb, shift) * t + VideoWrapperChannel(pa, shift) * (1 - t)) / 255.0;
      }
      double want[3];
      YUVOf(mix[0], mix[1], mix[2], want);
      const uint32_t p = Pixel(x, y);
      // 1 for the output's rounding, half of one for the blend's rounding in
      // the target (a channel one off moves Y, Cb or Cr by up to 0.63).
      ASSERT_NEAR(VideoWrapperChannel(p, 16), want[0], 1.5) << x << ", " << y;
      ASSERT_NEAR(VideoWrapperChannel(p, 8), want[1], 1.5) << x << ", " << y;
      ASSERT_NEAR(VideoWrapperChannel(p, 0), want[2], 1.5) << x << ", " << y;
    }
  first = nullptr;
  second = nullptr;
}

// A set-up for an output without pixels fails and leaves the wrapper not
// ready: frames answer false until a good set-up, after which they draw again.
TEST_F(TVideoWrapperTest, FailedSetParamsDrawsNothingUntilTheNextGoodOne) {
  ASSERT_NO_FATAL_FAILURE(Open(32, 16, {.YUV = true}));
  PaintSolid(0xFFFFFFFFu);
  ASSERT_TRUE(Render());
  EXPECT_FALSE(Proxy->Wrapper->SetParams(0, 16, false, false, false, true, false));
  EXPECT_FALSE(Render());
  ASSERT_TRUE(Proxy->Wrapper->SetParams(32, 16, false, false, false, true, false));
  Frame->FillRect({0, 0, 32, 16}, 0);
  ASSERT_TRUE(Render());
  EXPECT_NEAR(VideoWrapperChannel(Pixel(3, 3), 16), 0.9213 * 255, 1.0);
}

// A wrapper whose device capability the test decides.
class TCapabilityWrapper : public T3DWrapper {
 public:
  bool IsCapable() override { return Capable; }
  bool Capable = true;
};

// A device that cannot run the conversion refuses the set-up, and the targets
// of the last good one draw no frames for the new output.
TEST_F(TVideoWrapperTest, IncapableDeviceLeavesTheWrapperNotReady) {
  auto* wrapper = core::Create<TCapabilityWrapper>();
  Proxy = core::TRef<TDrawProxy>::Adopt(core::Create<TDrawProxy>(wrapper));
  ASSERT_TRUE(Proxy->Setup({0, 0, 32, 16}, OutputView(32, 16)));
  ASSERT_TRUE(wrapper->SetParams(32, 16, false, false, false, true, false));
  SetWrapperOffscreen(wrapper, 1);
  Frame = raster::CreateSysBitmap({32, 16}, raster::pfA8R8G8B8.Get());
  wrapper->Target = Frame.Get();
  Root = dynamic_cast<TTestRoot*>(Proxy->Root);
  ASSERT_NE(Root, nullptr);
  PaintSolid(0xFFFFFFFFu);
  ASSERT_TRUE(Render());
  wrapper->Capable = false;
  EXPECT_FALSE(wrapper->SetParams(32, 16, false, false, false, false, true));
  EXPECT_FALSE(Render());
}

// A root that selects nothing gives no frame; the wrapper is not asked.
TEST_F(TVideoWrapperTest, NothingSelectedDrawsNothing) {
  ASSERT_NO_FATAL_FAILURE(Open(32, 32, {.YUV = true}));
  Frame->FillRect({0, 0, 32, 32}, 0x11223344u);
  Root->Answer = false;
  EXPECT_FALSE(Render());
  EXPECT_EQ(Pixel(5, 5), 0x11223344u);
}

// A set-up that fails after a good one releases the device: no frame until
// the next good set-up.
TEST_F(TVideoWrapperTest, RenderAfterAFailedSetupAnswersFalse) {
  ASSERT_NO_FATAL_FAILURE(Open(32, 16, {.YUV = true}));
  PaintSolid(0xFFFFFFFFu);
  ASSERT_TRUE(Render());
  EXPECT_FALSE(Proxy->Setup({0, 0, 0, 16}, OutputView(0, 16)));
  EXPECT_TRUE(Proxy->NeedsSetup({0, 0, 32, 16}));
  EXPECT_FALSE(Render());
}

// One proxy set up again and again for other outputs, odd and tiny ones
// included, draws each at its own size.
TEST_F(TVideoWrapperTest, OneProxyThroughChangingSizes) {
  ASSERT_NO_FATAL_FAILURE(Open(64, 32, {.YUV = true}));
  for (auto [w, h] : {std::pair{721, 577}, {1, 1}, {33, 17}, {64, 32}}) {
    const TRect rect{0, 0, w, h};
    ASSERT_TRUE(Proxy->NeedsSetup(rect));
    ASSERT_TRUE(Proxy->Setup(rect, OutputView(w, h)));
    ASSERT_TRUE(Proxy->Wrapper->SetParams(w, h, false, true, false, true, false));
    Frame = raster::CreateSysBitmap({w, h}, raster::pfA8R8G8B8.Get());
    Proxy->Wrapper->Target = Frame.Get();
    PaintSolid(0xFFFFFFFFu);
    ASSERT_TRUE(Render()) << w << "x" << h;
    for (int32_t y : {0, h - 1})
      for (int32_t x : {0, w - 1}) EXPECT_NEAR(VideoWrapperChannel(Pixel(x, y), 16), 0.9213 * 255, 1.0) << w << "x" << h;
  }
}

// A lost device gives no frames and asks for a set-up, after which frames come again.
TEST_F(TVideoWrapperTest, AfterADeviceLossTheNextSetUpDrawsAgain) {
  ASSERT_NO_FATAL_FAILURE(Open(32, 16, {.YUV = true}));
  PaintSolid(0xFFFFFFFFu);
  ASSERT_TRUE(Render());
  platform::d3d9::InjectResult(platform::d3d9::TCallKind::Draw, platform::d3d9::D3DERR_DEVICELOST, 1);
  EXPECT_FALSE(Render());
  EXPECT_FALSE(Render());
  ASSERT_TRUE(Proxy->NeedsSetup({0, 0, 32, 16}));
  ASSERT_TRUE(Proxy->Setup({0, 0, 32, 16}, OutputView(32, 16)));
  ASSERT_TRUE(Proxy->Wrapper->SetParams(32, 16, false, false, false, true, false));
  Frame->FillRect({0, 0, 32, 16}, 0);
  ASSERT_TRUE(Render());
  EXPECT_NEAR(VideoWrapperChannel(Pixel(3, 3), 16), 0.9213 * 255, 1.0);
}

// A proxy kept in a static is freed at exit, after the engine and the unit
// have gone: the process ends cleanly.
TEST_F(TVideoWrapperTest, StaticProxyFreedAtExitAfterTheEngine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static core::TRef<raster::TSysBitmap> frame = raster::CreateSysBitmap({32, 16}, raster::pfA8R8G8B8.Get());
        static core::TRef<TDrawProxy> proxy = core::TRef<TDrawProxy>::Adopt(CreateProxy3D(0, 0));
        bool ok = proxy->Setup({0, 0, 32, 16}, OutputView(32, 16)) &&
                  proxy->Wrapper->SetParams(32, 16, true, true, false, true, false);
        SetWrapperOffscreen(proxy->Wrapper, 1);
        proxy->Wrapper->Target = frame.Get();
        proxy->Wrapper->Mode = 1;
        ok = ok && proxy->Render(nullptr, 1, 0, 0);
        Release3DEngine();
        FinalizeDirect3DUnit();
        std::exit(ok ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// The frame server's protocol on render threads of its own, with the GUI
// thread running its loop (devices are made there): the first set-up waits for
// its device, and every later frame draws without another set-up. Two
// exports at once, each with a proxy from the installed factory.
class TVideoRenderThreadTest : public TVideoWrapperTest {
 protected:
  void SetUp() override {
    App = std::make_unique<core::testing_support::TTestApplication>();
    TVideoWrapperTest::SetUp();
  }
  void TearDown() override {
    TVideoWrapperTest::TearDown();
    App.reset();
  }
  std::unique_ptr<core::testing_support::TTestApplication> App;
};

struct TExportRun {
  int32_t W, H;
  int32_t Setups = 0, Frames = 0;
  uint32_t LastPixel = 0;
};

// Up to six frames, as the frame server drives them; stops after three drawn.
void RunExport(TExportRun& Run) {
  core::TRef<TDrawProxy> proxy = core::TRef<TDrawProxy>::Adopt(CreateDrawProxyHook.load()(0, 0));
  // As the frame server does: no frame bitmap, no export (the wrapper's
  // target must be set before every frame).
  core::TRef<raster::TSysBitmap> frame = raster::CreateSysBitmap({Run.W, Run.H}, raster::pfA8R8G8B8.Get());
  auto* root = dynamic_cast<TTestRoot*>(proxy->Root);
  if (!frame || !root) {
    ADD_FAILURE() << "no frame bitmap or no root for " << Run.W << "x" << Run.H;
    return;
  }
  root->Paint = [](T3DDrawer* Drawer) { Drawer->ClearRect(0xFFFFFFFFu, {0, 0, 4096, 4096}); };
  const TRect rect{0, 0, Run.W, Run.H};
  for (int32_t i = 0; i < 6 && Run.Frames < 3; ++i) {
    if (proxy->NeedsSetup(rect)) {
      ++Run.Setups;
      proxy->Setup(rect, OutputView(Run.W, Run.H));
      proxy->Wrapper->SetParams(Run.W, Run.H, false, false, false, true, false);
    }
    SetWrapperOffscreen(proxy->Wrapper, 1);
    proxy->Wrapper->Target = frame.Get();
    if (proxy->Render(nullptr, 0, 40.0, 0)) ++Run.Frames;
  }
  Run.LastPixel = frame->ScanLines32(Run.H - 1)[Run.W - 1];
}

// The GUI thread may be busy far longer than any fixed wait (a modal dialog,
// a slow shader compile): the set-up waits until the device is made, woken
// by the GUI thread rather than polling.
TEST_F(TVideoRenderThreadTest, SetUpWaitsForABusyGuiThreadWithoutBound) {
  std::atomic<bool> ended{false};
  bool setUp = false;
  std::thread render([&] {
    core::TRef<TDrawProxy> proxy = core::TRef<TDrawProxy>::Adopt(CreateDrawProxyHook.load()(0, 0));
    setUp = proxy->Setup({0, 0, 32, 16}, OutputView(32, 16));
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::seconds(31));  // the GUI thread serves nothing meanwhile
  EXPECT_FALSE(ended) << "the set-up gave up while the GUI thread was busy";
  while (!ended) {
    (*App)->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  render.join();
  (*App)->ProcessMessages();
  EXPECT_TRUE(setUp);
}

// A program that ends while an export is setting up: the GUI loop ends and
// drains what was posted, so the set-up returns, and one begun after the
// drain returns too (its request is refused or served), never waiting on.
TEST_F(TVideoRenderThreadTest, SetUpReturnsWhenTheGuiLoopEndsWithoutServingIt) {
  std::atomic<bool> ended{false};
  std::thread render([&] {
    core::TRef<TDrawProxy> proxy = core::TRef<TDrawProxy>::Adopt(CreateDrawProxyHook.load()(0, 0));
    proxy->Setup({0, 0, 32, 16}, OutputView(32, 16));
    ended = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request is queued, unserved
  (*App)->Terminate();
  (*App)->Finalize();  // what the loop does when it ends
  render.join();
  EXPECT_TRUE(ended);
  std::thread late([] {
    core::TRef<TDrawProxy> proxy = core::TRef<TDrawProxy>::Adopt(CreateDrawProxyHook.load()(0, 0));
    proxy->Setup({0, 0, 40, 16}, OutputView(40, 16));
  });
  late.join();
}

TEST_F(TVideoRenderThreadTest, SetUpOnRenderThreadsWaitsForTheDevice) {
  TExportRun runs[2] = {{64, 32}, {33, 17}};
  std::atomic<int32_t> running{2};
  auto work = [&running](TExportRun* Run) {
    RunExport(*Run);
    --running;
  };
  std::thread first(work, &runs[0]), second(work, &runs[1]);
  while (running.load() > 0) {
    (*App)->ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  first.join();
  second.join();
  (*App)->ProcessMessages();
  for (const TExportRun& run : runs) {
    EXPECT_EQ(run.Setups, 1) << run.W << "x" << run.H;
    EXPECT_EQ(run.Frames, 3) << run.W << "x" << run.H;
    EXPECT_NEAR(VideoWrapperChannel(run.LastPixel, 16), 0.9213 * 255, 1.0) << run.W << "x" << run.H;
  }
}

}  // namespace
}  // namespace render3d
