// The show frame renderer on the GL device off screen (Mesa through EGL):
// frames of shows of solid-colour slides read back and compared with the
// slides' colours (and their YCbCr computed here), the frames that are not
// drawn again, the picture's place in the target and the show's logo in it.
#include "publish/frame_server/video_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/byte_string.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "publish/frame_server/tests/frame_server_test_support.h"
#include "scene/file_accessor.h"

namespace publish {
namespace {

using test_support::ShowText;

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

class VideoTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::StartRendering();
    Accessor = scene::CreateRealFileAccessor();
  }
  void TearDown() override {
    Renderer = nullptr;
    Project = nullptr;
    test_support::StopRendering();
  }
  // A renderer of the show in Text for a picture of W x H at View.
  void Open(const std::string& Text, int32_t W, int32_t H, core::TFloatRect View, bool Fill = false,
            bool MotionBlur = false, bool InProcess = false) {
    Project = core::New<ini::TIniFile>();
    ASSERT_TRUE(Project->LoadFromBytes(core::StrToByteString(core::UTF8ToUTF16(Text))));
    Renderer = core::New<TXylVideoTransform>(MotionBlur, false, false, false, InProcess);
    ASSERT_TRUE(Renderer->Setup(Accessor.Get(), Project.Get(), Fill, {W, H}, View));
    Frame = raster::CreateSysBitmap(Renderer->TargetSize(), raster::pfR8G8B8.Get());
  }
  raster::TFColor Pixel(int32_t X, int32_t Y) const { return Frame->ScanLines24(Y)[X]; }
  // Every pixel of the frame within Tolerance of the 8-bit colour (B, G, R bytes).
  int32_t WorstDifference(int32_t B, int32_t G, int32_t R) const {
    int32_t worst = 0;
    for (int32_t y = 0; y < Frame->Height(); ++y)
      for (int32_t x = 0; x < Frame->Width(); ++x) {
        const raster::TFColor c = Pixel(x, y);
        worst = std::max({worst, std::abs(c.B - B), std::abs(c.G - G), std::abs(c.R - R)});
      }
    return worst;
  }

  core::TRef<scene::TFileAccessor> Accessor;
  core::TRef<ini::TIniFile> Project;
  core::TRef<TXylVideoTransform> Renderer;
  core::TRef<raster::TSysBitmap> Frame;
};

TEST_F(VideoTransformTest, FramesShowTheSlideOfTheirTime) {
  Open(ShowText({{5000, kRed}, {10000, kBlue}}), 64, 48, {0, 0, 64, 48});
  EXPECT_EQ(Renderer->TargetSize(), (raster::TSize{64, 48}));
  ASSERT_TRUE(Renderer->Render(1000, 0, Frame.Get()));
  EXPECT_LE(WorstDifference(0, 0, 255), 1);
  ASSERT_TRUE(Renderer->Render(8000, 0, Frame.Get()));
  EXPECT_LE(WorstDifference(255, 0, 0), 1);
  // Back again: the cache is positioned at the earlier time.
  ASSERT_TRUE(Renderer->Render(2000, 0, Frame.Get()));
  EXPECT_LE(WorstDifference(0, 0, 255), 1);
  // The exported show does not loop.
  EXPECT_EQ(Project->ReadString(u"Main", u"opt_repeat", u""), u"stop");
}

// The encoder of this process takes YCbCr: bytes Cr, Cb, Y.
TEST_F(VideoTransformTest, InProcessFramesAreYCbCr) {
  Open(ShowText({{5000, 0x3C78B4}}), 32, 24, {0, 0, 32, 24}, false, false, true);
  ASSERT_TRUE(Renderer->Render(1000, 0, Frame.Get()));
  double want[3];
  test_support::YCbCrOf(0xB4, 0x78, 0x3C, want);
  const raster::TFColor c = Pixel(16, 12);
  EXPECT_NEAR(c.B, want[0], 1.5);
  EXPECT_NEAR(c.G, want[1], 1.5);
  EXPECT_NEAR(c.R, want[2], 1.5);
}

// Frames inside a still slide are drawn once: the bitmap keeps the picture.
TEST_F(VideoTransformTest, AStillSlideIsNotDrawnAgain) {
  Open(ShowText({{5000, kRed}, {10000, kGreen}}), 64, 48, {0, 0, 64, 48});
  // (At 0 the blank slide before the show still holds the time.)
  ASSERT_TRUE(Renderer->Render(40, 0, Frame.Get()));
  const int32_t first = Renderer->DrawCount();
  EXPECT_EQ(first, 1);
  for (double t = 80; t < 4000; t += 40) {
    ASSERT_TRUE(Renderer->Render(t, 0, Frame.Get()));
    ASSERT_EQ(Renderer->DrawCount(), first) << "drawn again at " << t;
  }
  EXPECT_LE(WorstDifference(0, 0, 255), 1);
  // The next slide is drawn, once.
  ASSERT_TRUE(Renderer->Render(6000, 0, Frame.Get()));
  ASSERT_TRUE(Renderer->Render(6040, 0, Frame.Get()));
  EXPECT_EQ(Renderer->DrawCount(), first + 1);
  EXPECT_LE(WorstDifference(0, 255, 0), 1);
}

// Motion blur over several frames draws every frame.
TEST_F(VideoTransformTest, MultiFrameMotionBlurDrawsEveryFrame) {
  Open(ShowText({{5000, kRed}}, 1024, 768, "opt_motion_blur_frames=3\r\n"), 32, 24, {0, 0, 32, 24});
  EXPECT_EQ(Renderer->MotionBlurFrames, 3);
  EXPECT_EQ(Renderer->BlurSampleCount, 4);
  for (int32_t i = 0; i < 4; ++i) ASSERT_TRUE(Renderer->Render(100 + 40 * i, 0, Frame.Get()));
  EXPECT_EQ(Renderer->DrawCount(), 4);
}

// The two-pass blur: a frame that changes is drawn at t (pass 1) and at t2
// (pass 2); one that does not is not drawn at all.
TEST_F(VideoTransformTest, TwoPassMotionBlurDrawsChangedFramesTwice) {
  Open(ShowText({{5000, kRed}, {10000, kBlue}}, 1024, 768, "opt_motion_blur_frames=3\r\n"), 32, 24,
       {0, 0, 32, 24}, false, true);
  EXPECT_EQ(Renderer->MotionBlurFrames, 0);  // the two passes replace it
  ASSERT_TRUE(Renderer->Render(1000, 1020, Frame.Get()));
  EXPECT_EQ(Renderer->DrawCount(), 2);
  EXPECT_LE(WorstDifference(0, 0, 255), 1);
  ASSERT_TRUE(Renderer->Render(1040, 1060, Frame.Get()));
  EXPECT_EQ(Renderer->DrawCount(), 2);
}

// Fill: a 4:3 picture covering a 16:9 frame overhangs it above and below; the
// target is the frame, the slide covers all of it.
TEST_F(VideoTransformTest, AFilledPictureCoversTheWholeTarget) {
  // 1024 x 768 filling 64 x 36: 64 x 48 at top -6.
  Open(ShowText({{5000, kBlue}}), 64, 48, {0, -6, 64, 42}, true);
  EXPECT_EQ(Renderer->TargetSize(), (raster::TSize{64, 36}));
  ASSERT_TRUE(Renderer->Render(1000, 0, Frame.Get()));
  EXPECT_LE(WorstDifference(255, 0, 0), 1);
}

// A photo slide drawn one to one: the frame matches the picture (written by
// Python as a PNG) within PSNR 35 dB.
TEST_F(VideoTransformTest, APhotoSlideMatchesItsPicture) {
  test_support::TTempFolder folder;
  ASSERT_FALSE(folder.Path.empty());
  const std::string png = folder.Path + "/photo.png";
  // Smooth ramps and a diagonal: 64 x 48, red x * 4, green y * 5, blue (x + y) * 2.
  const std::string script =
      "import struct,zlib\n"
      "w,h=64,48\n"
      "raw=b''.join(b'\\0'+bytes(v for x in range(w) for v in (x*4,y*5,(x+y)*2)) for y in range(h))\n"
      "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
      "open('" +
      png +
      "','wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
      "+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b''))\n";
  const std::string py = folder.Write("make.py", script);
  ASSERT_EQ(std::system(("python3 '" + py + "'").c_str()), 0);
  std::string text = ShowText({{5000, kRed}}, 64, 48);
  text.replace(text.find("bstyle=1"), 8, "bstyle=2\r\nbfn=" + png);
  Open(text, 64, 48, {0, 0, 64, 48});
  ASSERT_TRUE(Renderer->Render(1000, 0, Frame.Get()));
  double squares = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const raster::TFColor c = Pixel(x, y);
      const double d[3] = {double(c.R) - x * 4, double(c.G) - y * 5, double(c.B) - (x + y) * 2};
      for (double v : d) squares += v * v;
    }
  const double mse = squares / (64 * 48 * 3);
  const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
  EXPECT_GE(psnr, 35) << "mse " << mse;
}

// A picture placed on the slide as an image object shows from the show's
// first frame on, also when that frame is the first one rendered.
TEST_F(VideoTransformTest, AnImageObjectShowsFromTheFirstFrame) {
  test_support::TTempFolder folder;
  ASSERT_FALSE(folder.Path.empty());
  const std::string png = folder.Path + "/blue.png";
  ASSERT_EQ(std::system(("convert -size 64x48 xc:'#0000FF' '" + png + "'").c_str()), 0);
  std::string text = ShowText({{3000, kRed}}, 64, 48);
  text += "object Slide:Root\r\nobject A:Image\r\nImageName=" + png + "\r\nend\r\nend\r\n";
  for (const double first : {0.0, 1000.0}) {
    Open(text, 64, 48, {0, 0, 64, 48});
    ASSERT_TRUE(Renderer->Render(first, 0, Frame.Get()));
    EXPECT_LE(WorstDifference(255, 0, 0), 1) << "the first frame rendered, at " << first << " ms";
    ASSERT_TRUE(Renderer->Render(first + 33, 0, Frame.Get()));
    EXPECT_LE(WorstDifference(255, 0, 0), 1) << "the next frame, at " << first + 33 << " ms";
  }
}

// The show's logo in the frame where the player puts it: "opt_logo_size" % of
// the show's height, placed at "opt_logo_pos" with "opt_logo_offset" in the
// show's design rectangle, which is mapped onto the picture (with fill the
// picture overhanging the frame). The logo is green above, blue below; the
// slide is red. Show 1024 x 768, logo picture 40 x 30.
struct TLogoCase {
  const char* Name;
  std::string Main;  // the logo's keys of [Main]
  bool Fill;
  core::TFloatRect View;
  struct TSample {
    int32_t X, Y;
    uint32_t Colour;  // COLORREF
  };
  std::vector<TSample> Samples;
};

TEST_F(VideoTransformTest, TheLogoLandsWhereThePlayerPutsIt) {
  test_support::TTempFolder folder;
  ASSERT_FALSE(folder.Path.empty());
  const std::string png = folder.Path + "/logo.png";
  ASSERT_EQ(std::system(
                ("convert -size 40x15 xc:'#00FF00' -size 40x15 xc:'#0000FF' -append '" + png + "'").c_str()),
            0);
  const std::string logo = "opt_logo=1\r\nopt_logo_fn=" + png + "\r\n";
  const TLogoCase cases[] = {
      // 50 %: 512 x 384 of the show at its right-bottom corner, a quarter in
      // the 256 x 192 picture: (128, 96) .. (256, 192), the colours meeting at 144.
      {"right-bottom",
       logo + "opt_logo_pos=7\r\nopt_logo_offset=0\r\nopt_logo_size=50\r\n",
       false,
       {0, 0, 256, 192},
       {{192, 120, kGreen}, {192, 170, kBlue}, {64, 48, kRed}, {120, 150, kRed}, {192, 90, kRed}}},
      // A margin of 20 at the left-top: 20 / 200 of the show inward, (102, 77)
      // of the show (rounded), (25.5, 19.25) .. (153.5, 115.25) of the picture.
      {"left-top with a margin",
       logo + "opt_logo_pos=5\r\nopt_logo_offset=20\r\nopt_logo_size=50\r\n",
       false,
       {0, 0, 256, 192},
       {{89, 40, kGreen}, {89, 100, kBlue}, {10, 10, kRed}, {89, 125, kRed}, {200, 150, kRed}}},
      // Filled into 256 x 144: the picture 256 x 192 at top -24, the logo
      // (128, 72) .. (256, 168) of the frame, the colours meeting at 120 (the
      // frame alone would have put them at 108).
      {"right-bottom, filled",
       logo + "opt_logo_pos=7\r\nopt_logo_offset=0\r\nopt_logo_size=50\r\n",
       true,
       {0, -24, 256, 168},
       {{192, 114, kGreen}, {192, 126, kBlue}, {64, 40, kRed}, {192, 66, kRed}}},
      // A logo file that is not there, or a size of 0: the slide alone.
      {"missing file",
       "opt_logo=1\r\nopt_logo_fn=" + folder.Path + "/none.png\r\nopt_logo_pos=7\r\n",
       false,
       {0, 0, 256, 192},
       {{192, 120, kRed}, {192, 170, kRed}}},
      {"size 0", logo + "opt_logo_pos=7\r\nopt_logo_size=0\r\n", false, {0, 0, 256, 192}, {{192, 120, kRed}}},
      // Switched off: the slide alone.
      {"switched off",
       "opt_logo=0\r\nopt_logo_fn=" + png + "\r\nopt_logo_pos=7\r\nopt_logo_size=50\r\n",
       false,
       {0, 0, 256, 192},
       {{192, 120, kRed}, {192, 170, kRed}}},
  };
  for (const TLogoCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Open(ShowText({{5000, kRed}}, 1024, 768, c.Main), 256, 192, c.View, c.Fill);
    ASSERT_TRUE(Renderer->Render(1000, 0, Frame.Get()));
    for (const TLogoCase::TSample& s : c.Samples) {
      const raster::TFColor p = Pixel(s.X, s.Y);
      const int32_t r = int32_t(s.Colour & 0xFF), g = int32_t(s.Colour >> 8 & 0xFF),
                    b = int32_t(s.Colour >> 16);
      EXPECT_LE(std::max({std::abs(p.R - r), std::abs(p.G - g), std::abs(p.B - b)}), 12)
          << "at (" << s.X << ", " << s.Y << "): " << int(p.R) << " " << int(p.G) << " " << int(p.B);
    }
  }
}

TEST_F(VideoTransformTest, WithoutTheSceneRootNothingIsSetUp) {
  render3d::CreateRootItemHook = nullptr;
  auto project = core::New<ini::TIniFile>();
  auto renderer = core::New<TXylVideoTransform>(false, false, false, false, true);
  EXPECT_FALSE(renderer->Setup(Accessor.Get(), project.Get(), false, {32, 24}, {0, 0, 32, 24}));
  // An empty picture neither.
  scene::InstallRootItemHook();
  renderer = core::New<TXylVideoTransform>(false, false, false, false, true);
  EXPECT_FALSE(renderer->Setup(Accessor.Get(), project.Get(), false, {0, 24}, {0, 0, 0, 24}));
}

}  // namespace
}  // namespace publish
