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

// A side that is a power of two is the pool's side; any other gets the clear
// margin; a pool made for the blur's half-size layers rounds up to a power of
// two. Beyond 2^30 (or at a side of 0 or less) there is no pool side.
TEST(RenderTargetPoolSize, SidesAsAskedWithTheirMargin) {
  constexpr int32_t m = kTargetMargin;
  const struct {
    int32_t Side, Exact, PowerOfTwo;
  } cases[] = {{1, 1, 1},
               {17, 17 + m, 32},
               {9, 9 + m, 16},
               {1920, 1920 + m, 2048},
               {1080, 1080 + m, 2048},
               {4096, 4096, 4096},
               {2160, 2160 + m, 4096},
               {1024, 1024, 1024},
               {1025, 1025 + m, 2048},
               {960, 960 + m, 1024},
               {540, 540 + m, 1024},
               {0, 0, 0},
               {-3, 0, 0},
               {1 << 30, 1 << 30, 1 << 30},
               {(1 << 30) - 1, 0, 1 << 30},
               {(1 << 30) + 1, 0, 0},
               {std::numeric_limits<int32_t>::max(), 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(TRenderTargetManager::PoolSide(c.Side, false), c.Exact) << c.Side;
    EXPECT_EQ(TRenderTargetManager::PoolSide(c.Side, true), c.PowerOfTwo) << c.Side;
    for (const bool pot : {false, true}) {
      core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false, pot);
      pool->SetSize(c.Side, 5);
      EXPECT_EQ(pool->Width(), pot ? c.PowerOfTwo : c.Exact) << c.Side;
      EXPECT_EQ(pool->Height(), pot ? 8 : 5 + m);
      EXPECT_EQ(pool->RequestedWidth(), c.Side);
    }
  }
}

// The device texture a pool hands out is the pool's size, texel for texel:
// a 1080p layer holds 1924 x 1084 texels, not 2048 x 2048.
TEST_F(TPoolTest, TargetsAreThePoolsSizeOnTheDevice) {
  const struct {
    int32_t W, H;
  } cases[] = {{1, 1}, {17, 9}, {1920, 1080}, {4096, 2160}, {1280, 720}, {64, 2048}};
  for (const auto& c : cases) {
    core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false);
    pool->SetSize(c.W, c.H);
    TRenderTargetTexture* t = pool->Acquire(Screen.Get());
    ASSERT_NE(t->DeviceTexture, nullptr) << c.W;
    EXPECT_EQ(t->TexWidth, pool->Width()) << c.W;
    EXPECT_EQ(t->TexHeight, pool->Height()) << c.H;
    EXPECT_EQ(t->RequestedWidth, pool->Width());
    EXPECT_DOUBLE_EQ(t->InvTexWidth, 1.0 / pool->Width());
    pool->Release(t);
  }
  core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false);
  pool->SetSize(1920, 1080);
  TRenderTargetTexture* t = pool->Acquire(Screen.Get());
  EXPECT_EQ(int64_t(t->TexWidth) * t->TexHeight * 4, int64_t(1924) * 1084 * 4);  // was 2048 x 2048 x 4
  pool->Release(t);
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
    EXPECT_EQ(t->RequestedWidth, 100 + kTargetMargin);
    EXPECT_EQ(t->RequestedHeight, 50 + kTargetMargin);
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

TEST_F(TPoolTest, SameSizeKeepsTheFreeTextures) {
  core::TRef<TRenderTargetManager> pool = core::New<TRenderTargetManager>(true, false);
  pool->SetSize(1920, 1080);
  pool->Release(pool->Acquire(Screen.Get()));
  pool->SetSize(1920, 1080);
  EXPECT_EQ(pool->FreeList()->Count(), 1);
  EXPECT_EQ(Fake().LiveTextures, 1);
  pool->SetSize(1921, 1080);
  EXPECT_EQ(pool->FreeList()->Count(), 0);
  EXPECT_EQ(Fake().LiveTextures, 0);
  // A half-size pool keeps them while the sides stay under the same powers of two.
  core::TRef<TRenderTargetManager> half = core::New<TRenderTargetManager>(true, false, true);
  half->SetSize(960, 540);
  half->Release(half->Acquire(Screen.Get()));
  half->SetSize(1000, 600);
  EXPECT_EQ(half->FreeList()->Count(), 1);
  half->SetSize(1025, 600);
  EXPECT_EQ(half->FreeList()->Count(), 0);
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
