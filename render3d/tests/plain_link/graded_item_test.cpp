// A program linked against the render library the plain way (static
// libraries, nothing linked whole): the shader code still reaches the device,
// so a graded item draws graded, and a shader without code is an error that
// names it rather than an item drawn unshaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/raster/sys_bitmap.h"
#include "os/file_stream.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/named_shaders.h"

namespace render3d {
namespace {

constexpr int32_t kSide = 32;
constexpr uint32_t kPicture = 0xFFFFFFFFu;  // what an unshaded draw would leave
// Each channel differs between the two volumes and from the white picture, so a swapped, missing
// or unmixed lookup gives a colour outside the test's tolerance.
constexpr uint32_t kLookup1 = 0xFF102030u, kLookup2 = 0xFFF0C080u;
constexpr float kT = 0.25f;  // the weight of lookup 2

class TSolidTexture : public TCustomTexture {
 public:
  explicit TSolidTexture(T3DScreen* Screen) : TCustomTexture(Screen) {
    SetSize(kSide, kSide);
    PointSampling = true;
  }
  void FillTexture(raster::TBitmap* Bitmap) override {
    auto* rows = dynamic_cast<raster::TSysBitmap*>(Bitmap);
    ASSERT_NE(rows, nullptr);
    rows->FillRect({0, 0, Bitmap->Width(), Bitmap->Height()}, kPicture);
  }
};

// A 32 x 32 x 32 lookup volume of one colour.
core::TRef<TVolumeTexture> SolidVolume(T3DRenderer* Renderer, uint32_t Colour) {
  auto volume = core::TRef<TVolumeTexture>::Adopt(Renderer->CreateVolumeTexture(32, 32, 32));
  if (!volume) return nullptr;
  raster::TBitmap* box = volume->LockBox(0, 0, 0, 0, 32, 32, 32);
  if (!box) return nullptr;
  auto* rows = static_cast<raster::TSysBitmap*>(box);
  // The locked box is written as one tall bitmap: 32 slices of 32 rows make 1024 rows of 32
  // pixels. With a single colour the order of the slices does not matter.
  for (int32_t y = 0; y < 32 * 32; ++y)
    for (int32_t x = 0; x < 32; ++x) rows->ScanLines32(y)[x] = Colour;
  // A failed create, lock or unlock ends in null, which the test's ASSERT_NE turns into a failure.
  return volume->UnlockBox(0, box) ? volume : nullptr;
}

// The picture through "color_grading" with its two lookup volumes.
class TGradedItem : public TDrawItem {
 public:
  TGradedItem(TCustomTexture* Picture, TVolumeTexture* Lookup1, TVolumeTexture* Lookup2)
      : Picture_(Picture), Lookup1_(Lookup1), Lookup2_(Lookup2) {}
  void Draw(T3DDrawer* Drawer) override {
    T3DScreen* screen = Drawer->Screen;
    T3DRenderer* renderer = screen->Renderer();
    // Black is far from the expected grade, so pixels the draw missed fail the comparison too.
    screen->Clear(0xFF000000u, false);
    // The first float carries the weight; the zeros fill up the four-float constant.
    const float t[4] = {kT, 0, 0, 0};
    Drawer->PushShader(Drawer->Shader(TNamedShader::ColorGrading));
    renderer->SetShaderConstants(shader_register::t, t, 1, false);
    renderer->SetTextures(1, Lookup1_);
    renderer->SetTextures(2, Lookup2_);
    screen->DrawTexture(Picture_, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, kSide, kSide});
    Drawer->PopShader();
    // The volumes are unbound again, so that the renderer is not left pointing at textures the
    // test is about to drop.
    renderer->SetTextures(1, nullptr);
    renderer->SetTextures(2, nullptr);
  }

 private:
  // Plain pointers, not references: the test declares the volumes and the picture before the item,
  // so they outlive it.
  TCustomTexture* Picture_;
  TVolumeTexture *Lookup1_, *Lookup2_;
};

class TPlainLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDirect3DUnit();
    T3DEngine* engine = Get3DEngine();
    ASSERT_NE(engine, nullptr);
    Device = engine->CreateOffscreenDevice(kSide, kSide);
    ASSERT_NE(Device, nullptr);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
    Drawer = core::New<T3DDrawer>(Screen.Get());
    Drawer->Offscreen = 1;
  }
  // Runs even after a failed assertion, so a shader replaced by one test cannot leak into the
  // next. Drawer, screen and device go in the reverse of their creation, before the engine is
  // released.
  void TearDown() override {
    RegisterShaderResources();  // whatever a test took away
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
    Release3DEngine();
    FinalizeDirect3DUnit();
    platform::d3d9::ResetTestHooks();
  }
  core::TRef<TRendererDevice> Device;
  core::TRef<T3DScreen> Screen;
  core::TRef<T3DDrawer> Drawer;
};

TEST_F(TPlainLinkTest, ProgramCarriesEveryShader) {
  for (int32_t i = 0; i < NamedShaderCount; ++i)
    EXPECT_FALSE(NamedShaderCode(NamedShaderAt(i)).IsEmpty()) << NamedShaderName(NamedShaderAt(i));
}

TEST_F(TPlainLinkTest, GradedItemDrawsGraded) {
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  core::TRef<TVolumeTexture> lookup1 = SolidVolume(Screen->Renderer(), kLookup1);
  core::TRef<TVolumeTexture> lookup2 = SolidVolume(Screen->Renderer(), kLookup2);
  ASSERT_NE(lookup1, nullptr);
  ASSERT_NE(lookup2, nullptr);
  Drawer->InitShaders();
  Screen->EndScene(false);
  core::TRef<TSolidTexture> picture = core::New<TSolidTexture>(Screen.Get());
  core::TRef<TGradedItem> item = core::New<TGradedItem>(picture.Get(), lookup1.Get(), lookup2.Get());
  ASSERT_TRUE(Drawer->DrawItemDirect(item.Get()));
  core::TRef<raster::TImage> frame = Drawer->CaptureFrame();
  ASSERT_NE(frame, nullptr);
  auto* got = dynamic_cast<raster::TSysBitmap*>(frame->GetBitmap());
  ASSERT_NE(got, nullptr);
  for (int32_t shift : {0, 8, 16}) {
    // A linear mix weighted by kT. Blue (shift 0) gives 0.25 * 128 + 0.75 * 48 = 68; green and red
    // both come to 72. The ungraded picture would read 255. Alpha is not compared.
    const double want = kT * double(kLookup2 >> shift & 0xFF) + (1 - kT) * double(kLookup1 >> shift & 0xFF);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        ASSERT_NEAR(double(got->ScanLines32(y)[x] >> shift & 0xFF), want, 1.0) << x << ", " << y << " shift " << shift;
  }
}

TEST_F(TPlainLinkTest, ShaderWithoutCodeIsAnErrorNamingIt) {
  // An array needs at least one element, so the emptiness comes from the length 0 passed below.
  static const uint8_t nothing[1] = {0};
  os::RegisterResource(u"SHADER_premul3", os::RT_RCDATA, nothing, 0);
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  try {
    Drawer->InitShaders();
    ADD_FAILURE() << "a shader without code was made";
  } catch (const EShaderMissing& e) {
    // The quotes are part of the search, so a longer name that merely contains premul3 does not
    // pass.
    EXPECT_NE(std::string(e.what()).find("\"premul3\""), std::string::npos) << e.what();
  }
  // Reached whether or not InitShaders threw EShaderMissing, so the scene opened above is closed.
  Screen->EndScene(false);
  // Registered again, the set is whole.
  RegisterShaderResources();
  // A second call after the failed one has to fill every entry, with no null left behind.
  Drawer->InitShaders();
  for (TShader* shader : Drawer->Shaders) EXPECT_NE(shader, nullptr);
}

}  // namespace
}  // namespace render3d
