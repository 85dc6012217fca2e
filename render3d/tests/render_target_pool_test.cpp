// The render-target pool on a stand-in renderer: sizes, kinds, reuse order and
// what happens to textures given back after the pool changed or went.
#include "render3d/render_target_pool.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/exceptions.h"
#include "render3d/draw_screen.h"
#include "render3d/tests/fake_renderer.h"

namespace render3d {
namespace {

using testing_support::Fake;
using testing_support::TFakeScreenFixture;

class TPoolTest : public TFakeScreenFixture {
 protected:
  void SetUp() override {
    TFakeScreenFixture::SetUp();
    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
  }
  void TearDown() override {
    Screen->EndScene(false);
    TFakeScreenFixture::TearDown();
  }
};

TEST(RenderTargetPoolSize, PowersOfTwo) {
  const struct {
    int32_t W, H, PoolW, PoolH;
  } cases[] = {{1920, 1080, 2048, 2048},
               {1024, 1024, 1024, 1024},
               {1025, 1, 2048, 1},
               {960, 540, 1024, 1024},
               {0, 5, 0, 8},
               {-3, 3, 0, 4},
               {1 << 30, 1, 1 << 30, 1},
               {(1 << 30) + 1, std::numeric_limits<int32_t>::max(), 0, 0}};
  for (const auto& c : cases) {
    core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false);
    pool->SetSize(c.W, c.H);
    EXPECT_EQ(pool->Width(), c.PoolW) << c.W;
    EXPECT_EQ(pool->Height(), c.PoolH) << c.H;
  }
}

TEST_F(TPoolTest, KindsByFlags) {
  const struct {
    bool Premultiplied, Wide;
    TTextureKind Kind;
  } cases[] = {{true, false, tkTargetRGBA},
               {false, false, tkTargetRGB},
               {true, true, tkTargetDeep},
               {false, true, tkTargetDeep}};
  for (const auto& c : cases) {
    core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(c.Premultiplied, c.Wide);
    pool->SetSize(100, 50);
    TRenderTargetTexture* t = pool->Acquire(Screen.Get());
    EXPECT_EQ(t->Kind, c.Kind);
    EXPECT_EQ(t->Premultiplied, c.Premultiplied);
    EXPECT_EQ(t->RequestedWidth, 128);
    EXPECT_EQ(t->RequestedHeight, 64);
    EXPECT_EQ(t->Owner, pool.Get());
    EXPECT_NE(t->DeviceTexture, nullptr);  // made on taking
    pool->Release(t);
    EXPECT_EQ(t->Owner, nullptr);
  }
}

TEST_F(TPoolTest, LastReleasedFirstReused) {
  core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false);
  pool->SetSize(1920, 1080);
  TRenderTargetTexture* a = pool->Acquire(Screen.Get());
  TRenderTargetTexture* b = pool->Acquire(Screen.Get());
  EXPECT_NE(a, b);
  EXPECT_EQ(Fake().TexturesMade, 2);
  pool->Release(a);
  pool->Release(b);
  EXPECT_EQ(pool->FreeList()->Count(), 2);
  EXPECT_EQ(pool->Acquire(Screen.Get()), b);
  EXPECT_EQ(pool->Acquire(Screen.Get()), a);
  EXPECT_EQ(Fake().TexturesMade, 2);
  pool->Release(nullptr);  // nothing
  pool->Release(a);
  pool->Release(b);
}

TEST_F(TPoolTest, SameRoundedSizeKeepsTheFreeTextures) {
  core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false);
  pool->SetSize(1920, 1080);
  pool->Release(pool->Acquire(Screen.Get()));
  pool->SetSize(1500, 2000);
  EXPECT_EQ(pool->FreeList()->Count(), 1);
  EXPECT_EQ(Fake().LiveTextures, 1);
  pool->SetSize(2049, 2000);
  EXPECT_EQ(pool->FreeList()->Count(), 0);
  EXPECT_EQ(Fake().LiveTextures, 0);
}

// A texture taken before the pool was resized does not fit it any more: given
// back, it is freed instead of failing an internal check.
TEST_F(TPoolTest, TextureGivenBackAfterAResizeIsFreed) {
  core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false);
  pool->SetSize(640, 480);
  TRenderTargetTexture* t = pool->Acquire(Screen.Get());
  pool->SetSize(1920, 1080);
  EXPECT_NO_THROW(pool->Release(t));
  EXPECT_EQ(pool->FreeList()->Count(), 0);
  EXPECT_EQ(Fake().LiveTextures, 0);
}

// Its last reference dropped while in use, a texture is destroyed and the pool
// forgets it, before and after a resize.
TEST_F(TPoolTest, LastReleaseWhileInUse) {
  core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false);
  pool->SetSize(640, 480);
  pool->Acquire(Screen.Get())->Free();
  TRenderTargetTexture* t = pool->Acquire(Screen.Get());
  pool->SetSize(1920, 1080);
  EXPECT_NO_THROW(t->Free());
  EXPECT_EQ(Fake().LiveTextures, 0);
  pool = nullptr;  // nothing dangles
}

TEST_F(TPoolTest, PoolGoesBeforeItsTexture) {
  core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(false, false);
  pool->SetSize(64, 64);
  pool->Release(pool->Acquire(Screen.Get()));
  TRenderTargetTexture* t = pool->Acquire(Screen.Get());
  TRenderTargetTexture* spare = pool->Acquire(Screen.Get());
  pool->Release(spare);
  pool = nullptr;
  EXPECT_EQ(t->Owner, nullptr);
  EXPECT_EQ(Fake().LiveTextures, 1);
  t->Free();
  EXPECT_EQ(Fake().LiveTextures, 0);
}

TEST_F(TPoolTest, TextureOfTheOtherKindIsAnInternalError) {
  core::TRef<TRenderTargetManager> plain = core::New<TRenderTargetManager>(false, false);
  core::TRef<TRenderTargetManager> premultiplied = core::New<TRenderTargetManager>(true, false);
  plain->SetSize(64, 64);
  premultiplied->SetSize(64, 64);
  TRenderTargetTexture* t = plain->Acquire(Screen.Get());
  EXPECT_THROW(premultiplied->Release(t), core::EAssertionFailed);
  plain->Release(t);
}

// The drawer keeps several pools of one kind (layers and half-size layers):
// a texture given back to a pool of its size other than the one it came from
// is kept there, and the pool it came from no longer counts it as in use (it
// would otherwise touch the texture after it is gone).
TEST_F(TPoolTest, TextureGivenBackToAnotherPoolOfItsSize) {
  core::TRef<TRenderTargetManager> layers = core::New<TRenderTargetManager>(true, false);
  core::TRef<TRenderTargetManager> other = core::New<TRenderTargetManager>(true, false);
  layers->SetSize(64, 64);
  other->SetSize(64, 64);
  TRenderTargetTexture* t = layers->Acquire(Screen.Get());
  other->Release(t);
  EXPECT_EQ(other->FreeList()->Count(), 1);
  EXPECT_EQ(t->Owner, nullptr);
  other->SetSize(1920, 1080);  // frees it
  EXPECT_EQ(Fake().LiveTextures, 0);
  layers = nullptr;  // must not reach the freed texture
  other = nullptr;
}

}  // namespace
}  // namespace render3d
