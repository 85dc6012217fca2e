// Pictures drawn by the 3D drawer on the GL device (Mesa through EGL, off
// screen), read back: video frames of ffmpeg's test patterns and of every
// chroma pair written through the planes and converted by each video shader
// road (the matrix, with an identity volume after it), against ffmpeg's own
// conversion; photos through tiles at identity with point
// sampling against their source; the fault mends of project values (empty
// video crop, unknown deinterlace mode).
#include "render3d/image_drawing.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/tests/external_tool.h"
#include "graphics/raster/affine_drawer.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "render3d/tests/render3d_test_support.h"
#include "render3d/yuv_image.h"
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime answers this (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace render3d {
namespace {

using testing_support::TEngineFixture;
using testing_support::TLogCapture;

constexpr int32_t kLookup = 32;

class TCallItem : public TDrawItem {
 public:
  explicit TCallItem(std::function<void(T3DDrawer*)> F) : F_(std::move(F)) {}
  void Draw(T3DDrawer* Drawer) override { F_(Drawer); }

 private:
  std::function<void(T3DDrawer*)> F_;
};

// The level n of a 32-level lattice: 8n + n div 4 (0 .. 255), as the
// conversion cubes lay them out.
uint32_t LatticeLevel(int32_t N) { return uint32_t(8 * N + N / 4); }

// RGB to the same RGB (x: red, y: green, z: blue): the video's conversion
// volume without a colour profile or grade, which the video shaders look up
// with the RGB of their matrix.
class TIdentityVolume : public TCustomColoringTexture {
 public:
  using TCustomColoringTexture::TCustomColoringTexture;
  TBaseTexture* GetTexture() override {
    if (DeviceObject || !Screen->Renderer()) return DeviceObject;
    TVolumeTexture* volume = Screen->Renderer()->CreateVolumeTexture(kLookup, kLookup, kLookup);
    if (!volume) return nullptr;
    DeviceObject = volume;
    raster::TBitmap* box = volume->LockBox(0, 0, 0, 0, kLookup, kLookup, kLookup);
    if (!box) return volume;
    auto* rows = static_cast<raster::TSysBitmap*>(box);
    for (int32_t z = 0; z < kLookup; ++z)
      for (int32_t y = 0; y < kLookup; ++y)
        for (int32_t x = 0; x < kLookup; ++x)
          rows->ScanLines32(z * kLookup + y)[x] =
              0xFF000000u | LatticeLevel(x) << 16 | LatticeLevel(y) << 8 | LatticeLevel(z);
    volume->UnlockBox(0, box);
    return volume;
  }
};

class TImageDrawingTest : public TEngineFixture {
 protected:
  void SetUp() override {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    TEngineFixture::SetUp();
    InstallPictureHooks();
  }
  void TearDown() override {
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
    TEngineFixture::TearDown();
  }
  void MakeScreen(int32_t W, int32_t H) {
    Device = Engine->CreateOffscreenDevice(W, H);
    ASSERT_NE(Device, nullptr);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
    Drawer = core::New<T3DDrawer>(Screen.Get());
    Drawer->Offscreen = 1;
    TViewState view;
    view.Viewport = {0, 0, W, H};
    view.ViewRect = {0, 0, float(W), float(H)};
    view.SizeX = float(W);
    view.SizeY = float(H);
    Drawer->CurrentView = view;
  }
  // One frame: cleared to Background, then Draw; the frame read back.
  core::TRef<raster::TImage> Frame(const std::function<void(T3DDrawer*)>& Draw, uint32_t Background) {
    auto item = core::New<TCallItem>([&](T3DDrawer* D) {
      const TRect b = Screen->Bounds();
      D->ClearRect(Background, {0, 0, b.Right - b.Left, b.Bottom - b.Top});
      Draw(D);
    });
    if (!Drawer->DrawItemDirect(item.Get())) return nullptr;
    return Drawer->CaptureFrame();
  }
  core::TRef<TRendererDevice> Device;
  core::TRef<T3DScreen> Screen;
  core::TRef<T3DDrawer> Drawer;
};

// The next clear meets a lost device.
void InjectResultForLoss() {
  platform::d3d9::InjectResult(platform::d3d9::TCallKind::Clear, platform::d3d9::D3DERR_DEVICELOST, 1);
}

std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool RunCommand(const std::string& Command) {
  std::string ignored;
  return core::testing_tools::RunTool(Command, "", ignored);
}

// Writes plane Index of Frame from Rows (Width bytes a row) through the lock.
void WritePlane(T3DYUV* Frame, int32_t Index, const uint8_t* Rows, int32_t Width, int32_t Height) {
  raster::TSysBitmap* plane = Frame->GetPlane(Index);
  ASSERT_NE(plane, nullptr) << Index;
  for (int32_t y = 0; y < Height; ++y)
    std::memcpy(plane->ScanLines8(y), Rows + size_t(y) * Width, size_t(Width));
  ASSERT_TRUE(Frame->IsPlaneBitmap(Index, plane)) << Index;
}

class TColourBarsTest : public TImageDrawingTest,
                        public ::testing::WithParamInterface<std::pair<int, int>> {};

// Planes of W x H in yuv420p order with every chroma pair (U, V) of the
// studio range in turn and luma stepping through the range across each row: the
// colours at every edge of the RGB cube, where channels clamp.
std::vector<uint8_t> EveryChromaPair(int32_t W, int32_t H) {
  const int32_t cw = ChromaSide(W), ch = ChromaSide(H);
  std::vector<uint8_t> planes(size_t(W) * H + 2 * size_t(cw) * ch);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) planes[size_t(y) * W + size_t(x)] = uint8_t((x * 7 + y * 3) % 256);
  uint8_t* u = planes.data() + size_t(W) * H;
  uint8_t* v = u + size_t(cw) * ch;
  // Studio-range chroma, 16 .. 240 (ffmpeg's own sums overflow beyond it).
  for (size_t i = 0; i < size_t(cw) * ch; ++i) {
    u[i] = uint8_t(16 + i % 225);
    v[i] = uint8_t(16 + i / 225 % 225);
  }
  return planes;
}

// Frames written through the planes and drawn 1:1 on every road a plain video
// takes on the card (the matrix alone; the identity volume after it; a key
// of threshold 0, which keys nothing out), read back within 3 on every
// pixel of ffmpeg's BT.601 (TV range) conversion to bgra with chroma
// repeated per pixel pair: colour bars, ffmpeg's second test pattern, and
// every chroma pair at many luma levels.
TEST_P(TColourBarsTest, BarsMatchFfmpegsConversion) {
  if (!core::testing_tools::ToolAvailable("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
  const auto [w, h] = GetParam();
  char dir[] = "/tmp/xyl_bars_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string yuv = std::string(dir) + "/bars.yuv", bgra = std::string(dir) + "/bars.bgra";
  const int32_t cw = ChromaSide(w), ch = ChromaSide(h);
  const std::string even = std::to_string(2 * cw) + "x" + std::to_string(2 * ch);
  MakeScreen(w, h);
  auto volume = core::New<TIdentityVolume>(Screen.Get());
  const struct {
    const char* Road;
    bool Volume;
    uint8_t Key;
  } roads[] = {{"the matrix", false, 0}, {"the volume", true, 0}, {"a key of threshold 0", true, 1}};
  for (const char* source : {"smptebars", "testsrc2", ""}) {
    SCOPED_TRACE(*source ? source : "every chroma pair");
    if (*source) {
      ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f lavfi -i " + std::string(source) + "=size=" + even +
                             " -frames:v 1 -vf scale=" + std::to_string(w) + ":" + std::to_string(h) +
                             ":flags=neighbor -pix_fmt yuv420p -f rawvideo " + yuv));
    } else {
      const std::vector<uint8_t> made = EveryChromaPair(w, h);
      std::ofstream(yuv, std::ios::binary).write(reinterpret_cast<const char*>(made.data()), std::streamsize(made.size()));
    }
    const std::vector<uint8_t> planes = ReadFile(yuv);
    ASSERT_EQ(planes.size(), size_t(w) * h + 2 * size_t(cw) * ch);
    // ffmpeg's exact conversion (full chroma interpolation, accurate
    // rounding) of the frame padded to even sides, where its nearest chroma
    // sample is the pixel pair's; cut back to W x H.
    {
      std::ofstream padded(yuv, std::ios::binary);
      for (int32_t y = 0; y < 2 * ch; ++y) {
        const char* row = reinterpret_cast<const char*>(planes.data()) + size_t(std::min(y, h - 1)) * w;
        padded.write(row, w);
        if (2 * cw > w) padded.write(row + w - 1, 1);
      }
      padded.write(reinterpret_cast<const char*>(planes.data()) + size_t(w) * h, 2 * std::streamsize(cw) * ch);
    }
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + even + " -i " + yuv +
                           " -vf scale=in_color_matrix=bt601:in_range=tv:flags=neighbor+full_chroma_int+"
                           "accurate_rnd,format=bgra,crop=" +
                           std::to_string(w) + ":" + std::to_string(h) + ":0:0 -f rawvideo " + bgra));
    const std::vector<uint8_t> want = ReadFile(bgra);
    ASSERT_EQ(want.size(), size_t(w) * h * 4);

    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
    Drawer->InitShaders();
    T3DYUV* frame = Drawer->CreateYUV(w, h, 0);
    ASSERT_NE(dynamic_cast<T3DYUVImage*>(frame), nullptr);
    ASSERT_FALSE(frame->HoldsRGB);
    WritePlane(frame, 0, planes.data(), w, h);
    WritePlane(frame, 1, planes.data() + size_t(w) * h, cw, ch);
    WritePlane(frame, 2, planes.data() + size_t(w) * h + size_t(cw) * ch, cw, ch);
    frame->FrameUpdated();
    for (TCustomTexture* t : {frame->Y, frame->U, frame->V}) t->PointSampling = true;
    Screen->EndScene(false);
    for (const auto& road : roads) {
      SCOPED_TRACE(road.Road);
      TYUVDrawParams params;
      params.Crop = {0, 0, float(w), float(h)};
      if (road.Volume) params.Lookup1 = params.Lookup2 = volume.Get();
      params.ChromaKeyOn = road.Key;
      const auto draw = [&](T3DDrawer* D) {
        DrawYUV(*D, frame, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
      };
      core::TRef<raster::TImage> got = Frame(draw, 0xFF000000u);
      ASSERT_NE(got, nullptr);
      auto* sys = dynamic_cast<raster::TSysBitmap*>(got->GetBitmap());
      ASSERT_NE(sys, nullptr);
      int worst = 0, beyond = 0;
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = sys->ScanLines8(y);
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* ref = &want[(size_t(y) * w + size_t(x)) * 4];
          int d = 0;
          for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(row[x * 4 + k]) - int(ref[k])));
          worst = std::max(worst, d);
          beyond += d > 3;
          ASSERT_EQ(row[x * 4 + 3], 255) << x << ", " << y;
        }
      }
      EXPECT_LE(worst, 3) << beyond << " pixels beyond 3";
    }
    frame->Free();
  }
  RunCommand("rm -rf " + std::string(dir));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TColourBarsTest,
                         ::testing::Values(std::pair{1920, 1080}, std::pair{1921, 1081}));

// Values from a project file: an unknown deinterlace mode draws as mode 0 and
// an empty crop draws nothing, each told once in the log.
TEST_F(TImageDrawingTest, UnknownDeinterlaceAndEmptyCropDrawSoundly) {
  constexpr int32_t kW = 64, kH = 48;
  MakeScreen(kW, kH);
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  Drawer->InitShaders();
  T3DYUV* frame = Drawer->CreateYUV(kW, kH, 0);
  ASSERT_NE(frame, nullptr);
  // Luma changing from row to row, so a deinterlaced draw would differ.
  std::vector<uint8_t> luma(size_t(kW) * kH), chroma(size_t(kW / 2) * (kH / 2), 128);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = uint8_t(16 + (i / kW % 2) * 150 + i % kW);
  WritePlane(frame, 0, luma.data(), kW, kH);
  WritePlane(frame, 1, chroma.data(), kW / 2, kH / 2);
  WritePlane(frame, 2, chroma.data(), kW / 2, kH / 2);
  frame->FrameUpdated();
  Screen->EndScene(false);
  auto volume = core::New<TIdentityVolume>(Screen.Get());
  TYUVDrawParams params;
  params.Crop = {0, 0, float(kW), float(kH)};
  params.Lookup1 = params.Lookup2 = volume.Get();
  const auto draw = [&](T3DDrawer* D) {
    DrawYUV(*D, frame, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
  };
  core::TRef<raster::TImage> plain = Frame(draw, 0xFF000000u);
  ASSERT_NE(plain, nullptr);
  auto* plainBits = dynamic_cast<raster::TSysBitmap*>(plain->GetBitmap());

  TLogCapture log;
  const auto told = [&](const std::string& What) {
    int n = 0;
    for (const std::string& line : log.Lines()) n += line.find(What) != std::string::npos;
    return n;
  };
  params.Deinterlace = 7;
  for (int twice = 0; twice < 2; ++twice) {
    core::TRef<raster::TImage> odd = Frame(draw, 0xFF000000u);
    ASSERT_NE(odd, nullptr);
    auto* oddBits = dynamic_cast<raster::TSysBitmap*>(odd->GetBitmap());
    for (int32_t y = 0; y < kH; ++y)
      ASSERT_EQ(std::memcmp(oddBits->ScanLines8(y), plainBits->ScanLines8(y), size_t(kW) * 4), 0)
          << "row " << y;
  }
  EXPECT_EQ(told("unknown deinterlace mode"), 1);

  params.Deinterlace = 0;
  params.Crop = {10, 10, 10, 40};
  for (int twice = 0; twice < 2; ++twice) {
    core::TRef<raster::TImage> empty = Frame(draw, 0xFF123456u);
    ASSERT_NE(empty, nullptr);
    auto* emptyBits = dynamic_cast<raster::TSysBitmap*>(empty->GetBitmap());
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) ASSERT_EQ(emptyBits->ScanLines32(y)[x], 0xFF123456u) << x << ", " << y;
  }
  EXPECT_EQ(told("empty crop"), 1);
  frame->Free();
}

// An opaque photo-like picture: gradients with hashed noise.
core::TRef<raster::TImage> Photo(int32_t W, int32_t H, uint32_t Seed) {
  auto bitmap = raster::CreateSysBitmap({W, H}, raster::pfA8R8G8B8.Get());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t n = (uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ Seed) * 2654435761u >> 24;
      const uint32_t r = (uint32_t(x) * 255 / uint32_t(W) + n) & 255,
                     g = (uint32_t(y) * 255 / uint32_t(H)) & 255, b = n;
      bitmap->ScanLines32(y)[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
}

// A photo larger than one tile drawn at identity with point sampling reads
// back equal to its source, seams included.
TEST_F(TImageDrawingTest, PhotoThroughTilesAtIdentityEqualsSource) {
  constexpr int32_t kW = 1100, kH = 700;
  MakeScreen(kW + 20, kH + 10);
  core::TRef<raster::TImage> photo = Photo(kW, kH, 5);
  TImageDrawParams params;
  params.Smoothing = 0;
  core::TRef<raster::TImage> got = Frame(
      [&](T3DDrawer* D) {
        DrawImage(*D, photo.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
      },
      0xFF000000u);
  ASSERT_NE(got, nullptr);
  auto* sys = dynamic_cast<raster::TSysBitmap*>(got->GetBitmap());
  auto* source = dynamic_cast<raster::TSysBitmap*>(photo->GetBitmap());
  ASSERT_NE(sys, nullptr);
  ASSERT_NE(source, nullptr);
  TMultiTexture6* item = ImageTextureItem(*Drawer, photo.Get(), params);
  ASSERT_NE(item, nullptr);
  EXPECT_GT(item->Tiles()->Count(), 1);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      ASSERT_EQ(sys->ScanLines32(y)[x], source->ScanLines32(y)[x]) << x << ", " << y;
  // Nothing beyond the picture.
  EXPECT_EQ(sys->ScanLines32(kH + 2)[5], 0xFF000000u);
  EXPECT_EQ(sys->ScanLines32(5)[kW + 2], 0xFF000000u);
}

// A photo scaled by 0.7 and turned by 30 degrees reads back within 2 of
// raster's bilinear affine drawer wherever both sample inside the picture:
// no seam at the tile borders (a wrong border texel would show as an error of
// the pattern's slope).
TEST_F(TImageDrawingTest, TurnedPhotoMatchesRastersBilinearDrawer) {
  constexpr int32_t kW = 900, kH = 700, kDW = 810, kDH = 760;
  MakeScreen(kDW, kDH);
  auto bitmap = raster::CreateSysBitmap({kW, kH}, raster::pfA8R8G8B8.Get());
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const auto wave = [](double A, double B) {
        return uint32_t(std::lround(128 + 100 * std::sin(A) * std::cos(B)));
      };
      bitmap->ScanLines32(y)[x] =
          0xFF000000u | wave(x / 5.0, y / 7.0) << 16 | wave(y / 6.0, x / 9.0) << 8 | uint32_t(x * 255 / kW);
    }
  core::TRef<raster::TImage> photo = raster::CreateImageFromBitmap(bitmap.Get(), false, u"");
  const double a = 30 * 3.14159265358979323846 / 180, k = 0.7;
  const core::T3DPoint ax{float(k * std::cos(a)), float(k * std::sin(a)), 0};
  const core::T3DPoint ay{float(-k * std::sin(a)), float(k * std::cos(a)), 0};
  const core::T3DPoint o{250, 10, 0};
  core::TRef<raster::TImage> got = Frame(
      [&](T3DDrawer* D) {
        DrawImage(*D, photo.Get(), o, {0, 0}, ax, ay, TImageDrawParams{});
      },
      0xFF000000u);
  ASSERT_NE(got, nullptr);
  auto* sys = dynamic_cast<raster::TSysBitmap*>(got->GetBitmap());
  ASSERT_NE(sys, nullptr);
  TMultiTexture6* item = ImageTextureItem(*Drawer, photo.Get(), TImageDrawParams{});
  ASSERT_NE(item, nullptr);
  EXPECT_GT(item->Tiles()->Count(), 3);

  auto want = raster::CreateSysBitmap({kDW, kDH}, raster::pfR8G8B8.Get());
  want->FillRect({0, 0, kDW, kDH}, 0xFF000000u);
  core::TRef<raster::TBilinearDrawer> reference = core::New<raster::TBilinearDrawer>(8, 8);
  reference->SetSource(bitmap.Get(), false);
  reference->Prepare({0, 0, kDW, kDH}, {o.X, o.Y}, {ax.X, ax.Y}, {ay.X, ay.Y});
  reference->Draw(want.Get());

  int worst = 0, worstX = 0, worstY = 0, compared = 0;
  const double margin = 2 / k;
  for (int32_t y = 0; y < kDH; ++y)
    for (int32_t x = 0; x < kDW; ++x) {
      // The source point at this pixel's centre (the axes are a scaled turn).
      const double dx = x + 0.5 - o.X, dy = y + 0.5 - o.Y;
      const double u = (dx * std::cos(a) + dy * std::sin(a)) / k,
                   v = (-dx * std::sin(a) + dy * std::cos(a)) / k;
      if (u < margin || v < margin || u > kW - margin || v > kH - margin) continue;
      ++compared;
      for (int c = 0; c < 3; ++c) {
        const int d = std::abs(int(sys->ScanLines8(y)[x * 4 + c]) - int(want->ScanLines8(y)[x * 3 + c]));
        if (d > worst) std::tie(worst, worstX, worstY) = std::tuple(d, x, y);
      }
    }
  EXPECT_GT(compared, kW * kH * k * k * 0.9);
  EXPECT_LE(worst, 2) << "at " << worstX << ", " << worstY;
}

// Without a sanitizer the allocator's own keeping is pinned first: after the
// first large block (a full-size photo) is given back, glibc raises its
// mapping threshold above it, so later photos of that size come from the
// heap, whose freed pages stay resident; the growth then said where those
// blocks fell (10.5 to 11.8 MB), not whether anything was kept. With the
// threshold fixed at its default every large block is mapped and unmapped,
// and the growth is under 2 MB.
void PinMallocMapping() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

// The process's memory: its resident bytes, or under a sanitizer, whose
// quarantine and shadow memory make residency say nothing about leaks, the
// live heap as the sanitizer's allocator counts it (the GL driver's
// allocations among it).
int64_t ProcessMemoryBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return int64_t(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
#endif
}

// 1000 photos of mixed sizes up to 1600 pixels, one a frame through one
// drawer and each released after its frame, beside a video frame drawn every
// time: the stand-in's texture bytes and the process's memory stay flat from the 50th on, within one
// photo's size. A loss midway sets the frame's content-lost flag and the
// frame is written again after the next frame.
TEST_F(TImageDrawingTest, ThousandPhotosKeepMemoryFlat) {
  constexpr int32_t kSide = 128, kMaxPhoto = 1600, kPhotos = 1000;
  constexpr int64_t kPhotoBytes = int64_t(kMaxPhoto) * kMaxPhoto * 4;
  PinMallocMapping();
  MakeScreen(kSide, kSide);
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  Drawer->InitShaders();
  auto* frame = dynamic_cast<T3DYUVImage*>(Drawer->CreateYUV(32, 32, 0));
  ASSERT_NE(frame, nullptr);
  const std::vector<uint8_t> grey(32 * 32, 128);
  int writes = 0;
  const auto writeFrame = [&] {
    WritePlane(frame, 0, grey.data(), 32, 32);
    WritePlane(frame, 1, grey.data(), 16, 16);
    WritePlane(frame, 2, grey.data(), 16, 16);
    frame->FrameUpdated();
    frame->ContentLost = false;
    ++writes;
  };
  writeFrame();
  Screen->EndScene(false);
  auto volume = core::New<TIdentityVolume>(Screen.Get());
  TYUVDrawParams video;
  video.Crop = {0, 0, 32, 32};
  video.Lookup1 = video.Lookup2 = volume.Get();

  int64_t textures50 = 0, resident50 = 0, texturesMax = 0, residentMax = 0;
  bool lostSeen = false;
  for (int32_t i = 0; i < kPhotos; ++i) {
    // Mostly small pictures, a full-size one every 100th (the first among them).
    const int32_t w = i % 100 == 0 ? kMaxPhoto : 16 + (i * 37) % 300;
    const int32_t h = i % 100 == 0 ? kMaxPhoto - (i / 100) * 40 : 16 + (i * 53) % 200;
    auto bitmap = raster::CreateSysBitmap({w, h}, raster::pfA8R8G8B8.Get());
    bitmap->FillRect({0, 0, w, h}, 0xFF000000u | uint32_t(i) * 2654435761u >> 8);
    core::TRef<raster::TImage> photo = raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
    const float scale = float(kSide) / float(std::max(w, h));
    if (i == kPhotos / 2) InjectResultForLoss();
    auto item = core::New<TCallItem>([&](T3DDrawer* D) {
      D->ClearRect(0xFF000000u, {0, 0, kSide, kSide});
      DrawImage(*D, photo.Get(), {0, 0, 0}, {0, 0}, {scale, 0, 0}, {0, scale, 0}, TImageDrawParams{});
      DrawYUV(*D, frame, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, video);
    });
    Drawer->DrawItemDirect(item.Get());
    if (frame->ContentLost) {
      lostSeen = true;
      // The next frame made the planes' textures again: the decoder writes.
      if (frame->Y->DeviceTexture) {
        Screen->BeginScene();
        writeFrame();
        Screen->EndScene(false);
      }
    }
    photo = nullptr;
    const int64_t textures = platform::d3d9::VideoMemoryInUse(), resident = ProcessMemoryBytes();
    if (i == 50) {
      textures50 = textures;
      resident50 = resident;
    } else if (i > 50) {
      texturesMax = std::max(texturesMax, textures);
      residentMax = std::max(residentMax, resident);
    }
  }
  EXPECT_TRUE(lostSeen);
  EXPECT_EQ(writes, 2);
  EXPECT_FALSE(frame->ContentLost);
  EXPECT_LE(texturesMax - textures50, kPhotoBytes) << textures50 << " then " << texturesMax;
  EXPECT_LE(residentMax - resident50, kPhotoBytes) << resident50 << " then " << residentMax;
  frame->Free();
}

// Values from project files that make no sense (not a number, infinite, huge,
// negative) and pictures of one or two pixels draw something or nothing, but
// never fail; tiny video frames take their planes as decoders write them.
TEST_F(TImageDrawingTest, HostileValuesAndTinyPicturesDrawSoundly) {
  MakeScreen(64, 48);
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  Drawer->InitShaders();
  Screen->EndScene(false);
  const float nan = std::nanf(""), inf = INFINITY;
  const float values[] = {nan, inf, -inf, 1e30f, -1e30f, -5, 0, 3e9f};
  for (const auto& size : {std::pair{1, 1}, std::pair{2, 1}, std::pair{1, 2}, std::pair{3, 3}}) {
    core::TRef<raster::TImage> photo = Photo(size.first, size.second, 9);
    T3DYUV* frame = Drawer->CreateYUV(size.first, size.second, 0);
    ASSERT_NE(frame, nullptr);
    const int32_t cw = ChromaSide(size.first), ch = ChromaSide(size.second);
    std::vector<uint8_t> luma(size_t(size.first) * size.second, 200), chroma(size_t(cw) * ch, 128);
    WritePlane(frame, 0, luma.data(), size.first, size.second);
    WritePlane(frame, 1, chroma.data(), cw, ch);
    WritePlane(frame, 2, chroma.data(), cw, ch);
    frame->FrameUpdated();
    TImageDrawParams exact;
    exact.Smoothing = 0;
    core::TRef<raster::TImage> plain = Frame(
        [&](T3DDrawer* D) {
          DrawImage(*D, photo.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, exact);
        },
        0xFF000000u);
    ASSERT_NE(plain, nullptr);
    auto* got = dynamic_cast<raster::TSysBitmap*>(plain->GetBitmap());
    auto* source = dynamic_cast<raster::TSysBitmap*>(photo->GetBitmap());
    for (int32_t y = 0; y < size.second; ++y)
      for (int32_t x = 0; x < size.first; ++x)
        ASSERT_EQ(got->ScanLines32(y)[x], source->ScanLines32(y)[x]) << x << ", " << y;
    EXPECT_EQ(got->ScanLines32(size.second)[size.first], 0xFF000000u);
    for (const float v : values) {
      SCOPED_TRACE(testing::Message() << size.first << "x" << size.second << " value " << v);
      TImageDrawParams image;
      image.Opacity = v;
      image.Crop = {v, 0, 1, v};
      image.LevelOfDetail = int32_t(std::isfinite(v) ? std::clamp(v, -1e9f, 1e9f) : 0);
      image.ItemSingle = v;
      image.Antialiased = 1;
      TYUVDrawParams video;
      video.Opacity = v;
      video.Crop = {0, 0, std::isnan(v) ? 1 : std::fabs(v), 1};
      video.ChromaKeyOn = 1;
      video.ChromaThreshold = v;
      video.KeyU = video.KeyV = v;
      video.Antialiased = 1;
      const core::T3DPoint o{v, 0, 0}, ax{1, v, 0}, ay{0, 1, v};
      core::TRef<raster::TImage> got = Frame(
          [&](T3DDrawer* D) {
            DrawImage(*D, photo.Get(), o, {v, v}, ax, ay, image);
            DrawImage(*D, photo.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, image);
            DrawYUV(*D, frame, o, {v, 0}, ax, ay, video);
            DrawYUV(*D, frame, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, video);
          },
          0xFF000000u);
      ASSERT_NE(got, nullptr);
    }
    frame->Free();
  }
}

// Pictures kept by the program (a cache, a static) may go after the drawer,
// the screen, the device and even the engine: their textures then have
// nobody to give themselves back to, and must go quietly.
TEST_F(TImageDrawingTest, PicturesOutliveDrawerScreenAndEngine) {
  for (const bool engineToo : {false, true}) {
    SCOPED_TRACE(engineToo ? "engine gone too" : "engine kept");
    MakeScreen(96, 64);
    Screen->BeginScene();
    ASSERT_TRUE(Screen->IsDeviceReady());
    Drawer->InitShaders();
    Screen->EndScene(false);
    core::TRef<raster::TImage> photo = Photo(600, 40, 3), small = Photo(7, 5, 4);
    T3DYUV* frame = Drawer->CreateYUV(33, 17, 0);
    T3DYUV* rgba = Drawer->CreateYUV(9, 9, 1);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(rgba, nullptr);
    raster::TSysBitmap* held = frame->GetPlane(1);  // a decoder's, never given back
    ASSERT_NE(held, nullptr);
    TYUVDrawParams video;
    video.Crop = {0, 0, 33, 17};
    ASSERT_NE(Frame(
                  [&](T3DDrawer* D) {
                    DrawImage(*D, photo.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {});
                    DrawImage(*D, small.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {});
                    DrawYUV(*D, rgba, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, video);
                  },
                  0xFF000000u),
              nullptr);
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
    if (engineToo) TEngineFixture::TearDown();
    auto* image = dynamic_cast<T3DYUVImage*>(frame);
    ASSERT_NE(image, nullptr);
    frame->Free();
    rgba->Free();
    small = nullptr;
    photo = nullptr;
  }
}

// An atlas grid from a project file: negative, zero, more cells than pixels
// and the extremes, at several levels of detail, draw something or nothing but
// never fail.
TEST_F(TImageDrawingTest, HostileAtlasGridsDrawSoundly) {
  MakeScreen(64, 48);
  Screen->BeginScene();
  ASSERT_TRUE(Screen->IsDeviceReady());
  Drawer->InitShaders();
  Screen->EndScene(false);
  core::TRef<raster::TImage> photo = Photo(7, 5, 9);
  const int32_t counts[] = {INT32_MIN, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, INT32_MAX};
  for (int32_t c : counts)
    for (int32_t r : counts) {
      SCOPED_TRACE(testing::Message() << c << " x " << r);
      TImageDrawParams image;
      image.Atlas = 1;
      image.AtlasColumns = c;
      image.AtlasRows = r;
      image.Antialiased = 1;
      for (int32_t level : {0, 1, 3}) {
        image.LevelOfDetail = level;
        core::TRef<raster::TImage> got = Frame(
            [&](T3DDrawer* D) {
              DrawImage(*D, photo.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, image);
            },
            0xFF000000u);
        ASSERT_NE(got, nullptr);
      }
    }
}

// A picture of 2 x 2 tiles laid in a plane by its two axes: at (1, 0), (0, 1)
// it reads back as its source; with the first axis reversed, mirrored; only
// the asked part of it is drawn; the plane's normal is the axes' cross product.
TEST_F(TImageDrawingTest, PictureInAPlaneOfTwoAxes) {
  constexpr int32_t kW = 600, kH = 520, kX = 10, kY = 5;
  MakeScreen(kW + 20, kH + 10);
  core::TRef<raster::TImage> photo = Photo(kW, kH, 9);
  TImageDrawParams params;
  params.Smoothing = 0;
  TMultiTexture6* item = ImageTextureItem(*Drawer, photo.Get(), params);
  ASSERT_NE(item, nullptr);
  item->NearestSampling = true;
  auto* source = dynamic_cast<raster::TSysBitmap*>(photo->GetBitmap());
  ASSERT_NE(source, nullptr);
  struct {
    core::TFloatPoint Origin, AxisA, AxisB;
    core::TFloatRect Part;
    bool Mirrored;
  } cases[] = {
      {{kX, kY}, {1, 0}, {0, 1}, {0, 0, kW, kH}, false},
      {{kX + kW, kY}, {-1, 0}, {0, 1}, {0, 0, kW, kH}, true},
      {{kX, kY}, {1, 0}, {0, 1}, {100, 60, 550, 500}, false},
  };
  for (const auto& c : cases) {
    core::TRef<raster::TImage> got =
        Frame([&](T3DDrawer* D) { DrawMultiTextureInPlane(item, c.Origin, *D, c.Part, c.AxisA, c.AxisB); },
              0xFF000000u);
    ASSERT_NE(got, nullptr);
    ASSERT_GT(item->Tiles()->Count(), 3);
    auto* sys = dynamic_cast<raster::TSysBitmap*>(got->GetBitmap());
    ASSERT_NE(sys, nullptr);
    const float wantZ = c.AxisA.X * c.AxisB.Y - c.AxisA.Y * c.AxisB.X;
    EXPECT_EQ(item->Normal.X, 0);
    EXPECT_EQ(item->Normal.Y, 0);
    EXPECT_EQ(item->Normal.Z, wantZ);
    int worst = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const bool inside = x >= c.Part.Left && x < c.Part.Right && y >= c.Part.Top && y < c.Part.Bottom;
        const uint32_t want = inside ? source->ScanLines32(y)[x] : 0xFF000000u;
        const int32_t sx = c.Mirrored ? kX + kW - 1 - x : kX + x;
        const uint32_t have = sys->ScanLines32(kY + y)[sx];
        for (int k = 0; k < 32; k += 8)
          worst = std::max(worst, std::abs(int((have >> k) & 0xFF) - int((want >> k) & 0xFF)));
      }
    EXPECT_LE(worst, 1) << c.Origin.X << " " << c.Part.Left;
  }
  // The normal follows any pair of axes.
  DrawMultiTextureInPlane(item, {0, 0}, *Drawer, {0, 0, 0, 0}, {2, 1}, {-1, 3});
  EXPECT_EQ(item->Normal.Z, 2 * 3 - 1 * -1);
  DrawMultiTextureInPlane(nullptr, {0, 0}, *Drawer, {0, 0, 1, 1}, {1, 0}, {0, 1});  // nothing
}

}  // namespace
}  // namespace render3d
