// Video frames in device textures: plane and lock sizes (odd pictures
// included), the padding beyond the picture, the textures made per device
// capability, content lost with the device, and disposal waiting for a plane
// a decoder still holds.
#include "render3d/yuv_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "core/exceptions.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/draw_screen.h"
#include "render3d/tests/fake_renderer.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::TFakeScreenFixture;

TEST(YUVSizes, LockSideAndChroma) {
  const struct {
    int32_t Side, Lock, Chroma;
  } cases[] = {{1920, 1928, 960},
               {1080, 1088, 540},
               {1921, 1929, 961},
               {1081, 1089, 541},
               {1024, 1024, 512},
               {512, 512, 256},
               {7, 8, 4},
               {1, 1, 1},
               {0, 0, 0},
               {33, 41, 17},
               // huge sides stay inside 32 bits
               {INT32_MAX, INT32_MAX, 1073741824},
               {(1 << 30) + 1, (1 << 30) + 9, (1 << 29) + 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(YUVLockSide(c.Side), c.Lock) << c.Side;
    EXPECT_EQ(ChromaSide(c.Side), c.Chroma) << c.Side;
  }
}

TEST(YUVSizes, PadRepeatsTheLastColumnAndRow) {
  auto b = raster::CreateWrappedBitmap(6, 5, raster::pfY8.Get());
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) b->ScanLines8(y)[x] = uint8_t(x < 3 && y < 2 ? 10 * y + x : 99);
  PadBeyondPicture(b.Get(), 3, 2);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(b->ScanLines8(y)[x], 10 * std::min(y, 1) + std::min(x, 2)) << x << y;
  PadBeyondPicture(b.Get(), 0, 2);    // an empty picture writes nothing
  PadBeyondPicture(b.Get(), 60, 50);  // cut to the bitmap
}

class TYUVTest : public TFakeScreenFixture {
 protected:
  void SetUp() override {
    TFakeScreenFixture::SetUp();
    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
  }
};

TEST_F(TYUVTest, PlanesOfAnOddPicture) {
  auto image = core::New<T3DYUVImage>(Screen.Get(), 1921, 1081, false, true);
  ASSERT_NE(image->PlaneY, nullptr);
  EXPECT_FALSE(image->Grey);
  EXPECT_EQ(image->RGBATexture, nullptr);
  EXPECT_EQ(image->TexWidth, 1929);
  EXPECT_EQ(image->TexHeight, 1089);
  EXPECT_EQ(image->PlaneU->RequestedWidth, 961);
  EXPECT_EQ(image->PlaneV->RequestedHeight, 541);
  EXPECT_EQ(image->PlaneY->TexWidth, 2048);
  EXPECT_EQ(image->PlaneY->Kind, tkLuminance);
  // Y over twice the chroma rows, so the picture starts alike in all three.
  const struct { int32_t Plane, W, H; } planes[] = {{0, 1929, 1090}, {1, 965, 545}, {2, 965, 545}};
  for (const auto& p : planes) {
    raster::TSysBitmap* b = image->GetPlane(p.Plane);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), p.W);
    EXPECT_EQ(b->Height(), p.H);
    EXPECT_EQ(image->LockCount, 1);
    EXPECT_TRUE(image->ReleasePlane(p.Plane, b));
    EXPECT_EQ(image->LockCount, 0);
  }
  EXPECT_EQ(image->GetPlane(3), nullptr);
  EXPECT_EQ(image->GetPlane(4), nullptr);
  image->Commit();
}

// The video shaders sample all planes at one coordinate: the Y texture is
// twice the chroma textures also for pictures below the smallest texture.
TEST_F(TYUVTest, LumaTextureIsTwiceTheChromaTextures) {
  for (const auto& [w, h] : {std::pair{10, 6}, std::pair{33, 17}, std::pair{64, 64}, std::pair{200, 90}}) {
    auto image = core::New<T3DYUVImage>(Screen.Get(), w, h, false, true);
    ASSERT_NE(image->PlaneY, nullptr);
    EXPECT_EQ(image->PlaneY->TexWidth, 2 * image->PlaneU->TexWidth) << w;
    EXPECT_EQ(image->PlaneY->TexHeight, 2 * image->PlaneV->TexHeight) << h;
    EXPECT_EQ(image->Y, image->PlaneY);
    EXPECT_EQ(image->U, image->PlaneU);
    EXPECT_FALSE(image->HoldsRGB);
  }
}

TEST_F(TYUVTest, PictureOf1920x1080) {
  auto image = core::New<T3DYUVImage>(Screen.Get(), 1920, 1080, false, true);
  EXPECT_EQ(image->TexWidth, 1928);
  EXPECT_EQ(image->TexHeight, 1088);
  EXPECT_EQ(image->PlaneY->TexWidth, 2048);
  EXPECT_EQ(image->PlaneY->TexHeight, 2048);
  auto exact = core::New<T3DYUVImage>(Screen.Get(), 1024, 512, false, true);
  EXPECT_EQ(exact->TexWidth, 1024);
  EXPECT_EQ(exact->TexHeight, 512);
}

TEST_F(TYUVTest, TexturesPerCapability) {
  auto rgba = core::New<T3DYUVImage>(Screen.Get(), 100, 50, true, true);
  EXPECT_EQ(rgba->PlaneY, nullptr);
  ASSERT_NE(rgba->RGBATexture, nullptr);
  EXPECT_EQ(rgba->RGBATexture->Kind, tkImage);
  EXPECT_FALSE(rgba->Grey);
  raster::TSysBitmap* b = rgba->GetPlane(4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 108);
  EXPECT_TRUE(rgba->ReleasePlane(4, b));

  auto grey = core::New<T3DYUVImage>(Screen.Get(), 100, 50, false, false);
  EXPECT_EQ(grey->PlaneY, nullptr);
  ASSERT_NE(grey->GrayTexture, nullptr);
  EXPECT_EQ(grey->GrayTexture->Kind, tkRGB565);
  EXPECT_TRUE(grey->Grey);
}

TEST_F(TYUVTest, CallerFaultsAreAssertions) {
  auto image = core::New<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  EXPECT_THROW(image->GetPlane(5), core::EAssertionFailed);
  EXPECT_THROW(image->GetPlane(-1), core::EAssertionFailed);
  auto b = raster::CreateWrappedBitmap(8, 8, raster::pfY8.Get());
  EXPECT_THROW(image->ReleasePlane(0, b.Get()), core::EAssertionFailed);
}

TEST_F(TYUVTest, DeviceLossSetsContentLost) {
  auto image = core::New<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  EXPECT_FALSE(image->ContentLost);
  image->PlaneU->ReleaseTexture();  // what the device-gone event does
  EXPECT_TRUE(image->ContentLost);
  EXPECT_EQ(image->GetPlane(1), nullptr);
  ASSERT_NE(image->PlaneU->GetTexture(), nullptr);  // made again for the next frame
  raster::TSysBitmap* b = image->GetPlane(1);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(image->ReleasePlane(1, b));
}

TEST_F(TYUVTest, PlaneHeldAcrossADeviceLossIsGivenBackAndTakenAgain) {
  auto image = core::New<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  for (const int32_t plane : {0, 1}) {
    raster::TSysBitmap* b = image->GetPlane(plane);
    ASSERT_NE(b, nullptr);
    TVideoTexture* t = plane == 0 ? image->PlaneY : image->PlaneU;
    // The device went while the decoder wrote: nothing of it reaches the device.
    t->ReleaseTexture();
    EXPECT_FALSE(image->ReleasePlane(plane, b));
    EXPECT_EQ(image->LockCount, 0);
    // Left marked out, the plane could never be taken again.
    ASSERT_NE(t->GetTexture(), nullptr);
    raster::TSysBitmap* again = image->GetPlane(plane);
    ASSERT_NE(again, nullptr) << plane;
    EXPECT_TRUE(image->ReleasePlane(plane, again));
  }
}

TEST_F(TYUVTest, DisposeWaitsForAHeldPlane) {
  T3DYUVImage* image = core::Create<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  std::atomic<bool> held{false}, released{false};
  bool disposedCalled = false;
  image->OnDispose = [&](T3DYUVImage*) { disposedCalled = true; };
  std::thread decoder([&] {
    raster::TSysBitmap* b = image->GetPlane(0);
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    released = true;
    image->ReleasePlane(0, b);
  });
  while (!held) std::this_thread::yield();
  image->Free();  // waits for the decoder
  EXPECT_TRUE(released);
  EXPECT_TRUE(disposedCalled);
  decoder.join();
}

TEST_F(TYUVTest, DisposeAfterALossWaitsForTheDecodersPlane) {
  T3DYUVImage* image = core::Create<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  std::atomic<bool> held{false};
  bool givenBack = true;
  std::thread decoder([&] {
    raster::TSysBitmap* b = image->GetPlane(1);
    held = true;
    std::memset(b->ScanLines8(0), 77, size_t(b->Width()));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    givenBack = image->ReleasePlane(1, b);
  });
  while (!held) std::this_thread::yield();
  image->PlaneU->ReleaseTexture();  // a loss on the render thread
  image->Free();                    // waits for the decoder
  decoder.join();
  EXPECT_FALSE(givenBack);
}

TEST_F(TYUVTest, PlaneGivenBackTwiceIsACallerFaultWhileAnotherIsOut) {
  T3DYUVImage* image = core::Create<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  raster::TSysBitmap* y = image->GetPlane(0);
  raster::TSysBitmap* u = image->GetPlane(1);
  ASSERT_NE(y, nullptr);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(image->GetPlane(0), nullptr);  // already out
  EXPECT_TRUE(image->ReleasePlane(0, y));
  // Counting planes alone let this through and disposal then freed U under
  // the decoder.
  EXPECT_THROW(image->ReleasePlane(0, y), core::EAssertionFailed);
  EXPECT_EQ(image->LockCount, 1);
  EXPECT_TRUE(image->ReleasePlane(1, u));
  image->Free();
}

TEST_F(TYUVTest, DisposeByTheThreadHoldingAPlaneEnds) {
  T3DYUVImage* image = core::Create<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  ASSERT_NE(image->GetPlane(2), nullptr);
  image->Free();  // waited forever before
}

TEST_F(TYUVTest, DisposeTakesBackAPlaneOfAThreadThatEnded) {
  T3DYUVImage* image = core::Create<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  std::thread decoder([&] { ASSERT_NE(image->GetPlane(0), nullptr); });  // ends holding it
  decoder.join();
  testing_support::TLogCapture log;
  image->Free();  // nobody is left to give it back
  EXPECT_TRUE(log.Contains("still out"));
}

// A decoder thread that ends holding two planes while disposal already waits
// for them: nobody can give them back any more, so disposal takes them back
// once the thread has gone, instead of waiting for ever.
TEST_F(TYUVTest, DisposeTakesBackThePlanesOfAHolderEndingDuringTheWait) {
  T3DYUVImage* image = core::Create<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  std::atomic<bool> held{false};
  std::thread decoder([&] {
    const bool both = image->GetPlane(0) && image->GetPlane(1);
    held = true;
    EXPECT_TRUE(both);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  });
  while (!held) std::this_thread::yield();
  testing_support::TLogCapture log;
  image->Free();
  decoder.join();
  EXPECT_TRUE(log.Contains("2 plane(s) still out"));
}

// A slow decoder holds the Y plane far longer than any fixed wait and then
// writes a row into it: disposal must wait for it (a plane taken back after
// a bounded wait was freed under the writer), logging the long wait once.
TEST_F(TYUVTest, DisposeWaitsForASlowDecoderWithoutBound) {
  T3DYUVImage* image = core::Create<T3DYUVImage>(Screen.Get(), 64, 64, false, true);
  std::atomic<bool> held{false}, released{false};
  std::thread decoder([&] {
    raster::TSysBitmap* b = image->GetPlane(0);
    held = true;
    std::this_thread::sleep_for(std::chrono::seconds(12));
    std::memset(b->ScanLines8(b->Height() - 1), 0x5a, size_t(b->Width()));
    released = true;
    image->ReleasePlane(0, b);
  });
  while (!held) std::this_thread::yield();
  testing_support::TLogCapture log;
  image->Free();
  EXPECT_TRUE(released);
  decoder.join();
  int32_t waitLines = 0;
  for (const std::string& line : log.Lines()) waitLines += line.find("waited over a second") != std::string::npos;
  EXPECT_EQ(waitLines, 1);
  EXPECT_FALSE(log.Contains("still out"));
}

// Sides come from a video file's header: empty, negative, one pixel and far
// beyond any texture make an image that hands out no plane or a plane it can
// give back, never a failure or a plane of gigabytes.
TEST_F(TYUVTest, HostileSidesFromAVideoHeaderNeverFail) {
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{-7, 5}, std::pair{1, 1}, std::pair{3, INT32_MAX},
                             std::pair{INT32_MAX, INT32_MAX}, std::pair{INT32_MIN, 2}, std::pair{70000, 2}}) {
    for (bool rgba : {false, true}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (rgba ? " rgba" : ""));
      auto image = core::New<T3DYUVImage>(Screen.Get(), w, h, rgba, true);
      for (int32_t p = 0; p <= 4; ++p)
        if (raster::TSysBitmap* b = image->GetPlane(p)) {
          EXPECT_LT(int64_t(b->Width()) * b->Height(), int64_t(1) << 24);
          image->ReleasePlane(p, b);
        }
      image->Commit();
    }
  }
}

}  // namespace
}  // namespace render3d
