// The video object: the video time at a slide time, its keys and bounds,
// frames of an ffmpeg-made H.264 clip drawn against the frames ffmpeg
// decodes there, clips turned upright, the readiness and hand-out rules with
// a scripted extractor, the placeholder of missing or broken videos, and the
// clip entry written back.
#include "scene/video_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/sys_bitmap.h"
#include "scene/image_cache.h"
#include "scene/runtime_slide.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/scene_render_support.h"
#include "scene/tests/slide_test_support.h"
#include "scene/text_object.h"
#include "text/win_vectorizer.h"

namespace scene {
namespace {

using test_support::Document;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- the video time -------------------------------------------------------------------

TEST(VideoTime, Table) {
  struct TCase {
    const char* Name;
    double T, D, S, V, M, A, Shift, Length, Want;
  } cases[] = {
      {"before the start: the first frame", 500, 3000, 1000, 200, 1, 0, 0, 0, 200},
      {"before the appear time", 1500, 3000, 0, 200, 1, 2000, 0, 0, 200},
      {"running", 1500, 3000, 1000, 200, 1, 0, 0, 0, 700},
      {"after the end: the last frame held", 5000, 3000, 1000, 200, 1, 0, 0, 0, 3200},
      {"twice the speed", 1500, 3000, 1000, 0, 2, 0, 0, 0, 1000},
      {"twice the speed, held from start + D / M", 2600, 3000, 1000, 0, 2, 0, 0, 0, 3000},
      {"clip from slide 3 shown on slide 5", 500, 60000, 0, 0, 1, 0, 20000 - 10000, 0, 10500},
      {"multiplier 0 counts as 1", 1500, 3000, 1000, 0, 0, 0, 0, 0, 500},
      {"multiplier -1 counts as 1", 1500, 3000, 1000, 0, -1, 0, 0, 0, 500},
      {"multiplier NaN counts as 1", 1500, 3000, 1000, 0, kNaN, 0, 0, 0, 500},
      {"a clip starting later never asks for a negative time", 2000, 3000, 1000, 0, 1, 0, -5000, 0, 0},
      {"kept inside the length", 9000, 5000, 0, 9000, 1, 0, 0, 10000, 10000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_DOUBLE_EQ(VideoTimeAt(c.T, c.D, c.S, c.V, c.M, c.A, c.Shift, c.Length), c.Want);
  }
  EXPECT_EQ(EffectiveFPSMultiplier(std::numeric_limits<double>::infinity()), 1);
  EXPECT_EQ(EffectiveFPSMultiplier(0.5), 0.5);
}

// ---- clips made by ffmpeg ---------------------------------------------------------------

std::string VideoObjectQuote(const std::string& Path) { return "'" + Path + "'"; }

// 64 x 48, 25 frames a second, 30 frames of smooth moving content; turned
// copies carry a display rotation only (the frames are the same).
class TClips {
 public:
  static TClips& Get() {
    static TClips clips;
    return clips;
  }
  std::string Path(const std::string& Name) const { return Dir.Path() + "/" + Name; }
  // Frame K as ffmpeg decodes it (turned upright as ffmpeg does by default),
  // BT.601 to RGB.
  std::string Frame(const std::string& Name, int32_t K) const {
    return test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -i " + VideoObjectQuote(Path(Name)) +
                                       " -vf 'select=eq(n\\," + std::to_string(K) +
                                       "),scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags="
                                       "bilinear+full_chroma_int+accurate_rnd,format=rgb24'"
                                       " -frames:v 1 -f rawvideo -");
  }
  core::test_support::TTempFolder Dir;

 private:
  TClips() {
    test_support::CommandOutput(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"nullsrc=s=64x48:r=25:d=1.2,"
        "geq=lum='128+40*sin(X/10+N/5)':cb='128+16*sin(Y/9+N/9)':cr='128+16*cos(X/11+N/7)'\" "
        "-c:v libx264 -pix_fmt yuv420p -g 6 -crf 8 " +
        VideoObjectQuote(Path("clip.mp4")) + " 2>&1");
    for (int32_t r : {90, 180, 270})
      test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -y -i " + VideoObjectQuote(Path("clip.mp4")) +
                                  " -c copy -metadata:s:v:0 rotate=" + std::to_string(r) + " " +
                                  VideoObjectQuote(Path("r" + std::to_string(r) + ".mp4")) + " 2>&1");
    // The first 3000 bytes: a broken file.
    std::ifstream in(Path("clip.mp4"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(Path("truncated.mp4"), std::ios::binary)
        << bytes.substr(0, std::min<size_t>(3000, bytes.size() / 2));
    std::ofstream(Path("text.mp4")) << "not a video at all\n";
  }
};

// A slide of W x H with the blocks of Lines; the project's "Tracks" and
// "Times" sections come from Project (may be empty).
class TVideoRig {
 public:
  TVideoRig(const std::vector<std::string>& Lines, float W = 64, float H = 48,
            const std::vector<std::string>& Project = {}, int32_t Index = 0, double Begin = 0) {
    std::vector<std::string> text = Project;
    text.insert(text.end(), {"[Slide1]", "object Slide:Root"});
    text.insert(text.end(), Lines.begin(), Lines.end());
    text.push_back("end");
    Doc = Document(text);
    ini::TIniFile* doc = Doc.Get();
    Host = core::New<TXylSlideHost>(
        CreateRealFileAccessor().Get(), true, u"",
        [](int32_t& Width, int32_t& Height) {
          Width = 64;
          Height = 48;
        },
        [doc](const core::UString& Name) -> ini::TIniList* { return doc->FindSection(Name); });
    Host->DesignWidth = 1920;
    Host->DesignHeight = 1080;
    SlideRef = core::New<TXylSlide>(Host.Get());
    Slide = SlideRef.Get();
    Slide->Index = Index;
    Slide->Begin = Begin;
    Slide->Props->LoadFromIni(Doc->FindSection(u"Slide1")->FindObject(u"Slide"), 3000, 0, 0);
    Slide->SetNaturalSize({W, H});
    Slide->NextBegin = Begin + 3000;
    Slide->Bind(Slide->Props, false);
  }
  TXylVideo* Video(size_t I = 0) const {
    return I < Slide->Children.size() ? dynamic_cast<TXylVideo*>(Slide->Children[I]) : nullptr;
  }
  // Slide time.
  void MoveTo(double Time) { Slide->MoveToTime(Slide->Begin + Time, true); }

  core::TRef<ini::TIniFile> Doc;
  core::TRef<TXylSlideHost> Host;
  core::TRef<TXylSlide> SlideRef;
  TXylSlide* Slide;
};

std::vector<std::string> VideoBlock(const std::string& File, const std::vector<std::string>& Keys = {}) {
  std::vector<std::string> lines = {"object V:Video", "FileName=" + File, "Duration=1200", "FitMode=None"};
  lines.insert(lines.end(), Keys.begin(), Keys.end());
  lines.push_back("end");
  return lines;
}

// ---- keys -----------------------------------------------------------------------------

TEST(VideoObject, KeysAndBounds) {
  TClips& clips = TClips::Get();
  struct TCase {
    std::vector<std::string> Keys;
    double Duration, StartVideo, Multiplier;
  } cases[] = {
      {{"Duration=5000", "StartVideoTime=300"}, 1200, 300, 1},  // beyond the length: the length
      {{"StartVideoTime=5000"}, 0, 0, 1},                       // beyond it: 0; no duration
      {{"Duration=-4", "StartVideoTime=-1"}, 1200, 0, 1},       // below 0
      {{"Duration=400", "FPSMultiplier=0"}, 400, 0, 1},
      {{"FPSMultiplier=-1"}, 0, 0, 1},
      {{"FPSMultiplier=2.5"}, 0, 0, 2.5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys[0]);
    std::vector<std::string> lines = {"object V:Video", "FileName=" + clips.Path("clip.mp4")};
    lines.insert(lines.end(), c.Keys.begin(), c.Keys.end());
    lines.push_back("end");
    TVideoRig rig(lines);
    TXylVideo* v = rig.Video();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->Wrapper(), nullptr);
    EXPECT_EQ(v->Wrapper()->State(), TExtractorWrapper::wsOpen);
    EXPECT_EQ(v->Wrapper()->Length(), 1200);
    EXPECT_EQ(v->Duration(), c.Duration);
    EXPECT_EQ(v->StartVideoTime(), c.StartVideo);
    EXPECT_EQ(v->FPSMultiplier(), c.Multiplier);
    // A 4:3 clip is stretched by 48 x 1.333333 / 64.
    EXPECT_NEAR(v->NaturalSize.X, 64, 1e-4);
    EXPECT_EQ(v->NaturalSize.Y, 48);
  }
  TVideoRig rig({"object V:Video", "DeinterlaceType=bobodd", "Chromakey=10,20", "ChromaEnable=1", "end",
                 "object W:Video", "DeinterlaceType=Bob", "Chromakey=10,20,30", "ImageIndex=3", "end"});
  TXylVideo* v = rig.Video(0);
  TXylVideo* w = rig.Video(1);
  ASSERT_TRUE(v && w);
  EXPECT_EQ(v->Deinterlace(), diBobOdd);
  EXPECT_EQ(w->Deinterlace(), diAuto);
  EXPECT_TRUE(v->Chroma().Enable);
  EXPECT_EQ(v->Chroma().Key.X, 0);  // two numbers: 0,0,0
  EXPECT_EQ(w->Chroma().Key.Z, 30);
  EXPECT_EQ(v->ImageIndex(), TXylVideo::kNoImageIndex);
  EXPECT_EQ(w->ImageIndex(), 3);
  // Default duration of an object without a file.
  EXPECT_EQ(v->Wrapper()->State(), TExtractorWrapper::wsMissing);
}

// ---- drawn ------------------------------------------------------------------------------

class VideoDrawing : public test_support::TRenderFixture {
 protected:
  // Draws the slide at slide time T, reads it back, and ends the frame.
  core::TRef<raster::TImage> DrawAt(TVideoRig& Rig, double T) {
    Rig.MoveTo(T);
    Rig.Slide->PrepareFrame(Drawer.Get(), T);
    core::TRef<raster::TImage> frame =
        Frame([&](render3d::T3DDrawer* D) { D->DrawItem(Rig.Slide); }, 0xFF000000u);
    Rig.Slide->EndFrame();
    return frame;
  }
  static uint32_t Pixel(raster::TImage* Image, int32_t X, int32_t Y) {
    auto* rows = dynamic_cast<raster::TSysBitmap*>(Image->GetBitmap());
    return rows ? rows->ScanLines32(Y)[X] & 0xFFFFFF : 0xDEADBEEF;
  }
  // Largest channel difference to an RGB picture of W x H at (X0, Y0),
  // Inset pixels from each side left out.
  static int32_t Worst(raster::TImage* Frame, const std::string& Want, int32_t X0, int32_t Y0, int32_t W,
                       int32_t H, int32_t Inset = 0) {
    int32_t worst = 0;
    for (int32_t y = Inset; y < H - Inset; ++y)
      for (int32_t x = Inset; x < W - Inset; ++x) {
        const uint32_t got = Pixel(Frame, X0 + x, Y0 + y);
        const auto* w = reinterpret_cast<const uint8_t*>(Want.data()) + (size_t(y) * W + x) * 3;
        worst = std::max({worst, std::abs(int32_t(got >> 16 & 255) - w[0]),
                          std::abs(int32_t(got >> 8 & 255) - w[1]), std::abs(int32_t(got & 255) - w[2])});
      }
    return worst;
  }
  static bool AnyLit(raster::TImage* Frame, int32_t W, int32_t H) {
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x)
        if (Pixel(Frame, x, y) != 0) return true;
    return false;
  }
};

// 20 times across the clip, forwards, then backwards: the frame ffmpeg
// selects at each time's index, within 3 (drawn through the fixed matrix: the
// output profile is sRGB).
TEST_F(VideoDrawing, FramesEqualFfmpeg) {
  MakeScreen(64, 48);
  TClips& clips = TClips::Get();
  TVideoRig rig(VideoBlock(clips.Path("clip.mp4"), {"Antialiased=0"}));
  TXylVideo* v = rig.Video();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->Wrapper()->Source(), nullptr);
  std::vector<double> times;
  for (int32_t i = 0; i < 14; ++i) times.push_back(10 + i * 85.0);                 // 10 .. 1115 ms
  for (double t : {1190.0, 700.0, 450.0, 170.0, 20.0, 990.0}) times.push_back(t);  // backwards and about
  for (double t : times) {
    SCOPED_TRACE(t);
    const int32_t k = std::min(29, int32_t(std::floor(t * 25 / 1000)));
    core::TRef<raster::TImage> frame = DrawAt(rig, t);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(v->LastDrawnIndex, k);
    const std::string want = clips.Frame("clip.mp4", k);
    ASSERT_EQ(want.size(), size_t(64) * 48 * 3) << "ffmpeg";
    // The first row on its own too: its filtered chroma reaches half a
    // texel above the plane.
    EXPECT_LE(Worst(frame.Get(), want, 0, 0, 64, 48), 3);
    EXPECT_LE(Worst(frame.Get(), want.substr(0, 64 * 3), 0, 0, 64, 1), 3) << "first row";
    EXPECT_FALSE(v->LastDrawnThroughVolume);
    // Every hand-out was given back at the end of the frame.
    EXPECT_EQ(v->Wrapper()->HandedOut(), 0);
  }
}

// Clips of other sample layouts and of full range are drawn as ffmpeg
// converts them (honouring the clip's own range): 4:2:0 studio range within
// 3; the others reach the studio-range 4:2:0 planes through the decoder's
// scaler, which rounds once more (within 4), 10-bit samples and full-range
// 4:4:4 among them. Full range is not drawn as studio range (that was off by
// 22).
TEST_F(VideoDrawing, SampleLayoutsAndRangesEqualFfmpeg) {
  MakeScreen(64, 48);
  TClips& clips = TClips::Get();
  const struct {
    const char* Format;
    int32_t Bound;
  } cases[] = {{"yuv420p", 3},  {"yuv422p", 4},  {"yuv444p", 4},     {"yuvj420p", 4},
               {"yuvj422p", 4}, {"yuvj444p", 4}, {"yuv420p10le", 4}, {"yuv444p10le", 4}};
  for (const auto& c : cases) {
    const std::string format = c.Format;
    SCOPED_TRACE(format);
    const std::string name = format + ".mp4";
    test_support::CommandOutput(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"nullsrc=s=64x48:r=25:d=0.4,"
        "geq=lum='128+100*sin(X/10+N/5)':cb='128+16*sin(Y/9+N/9)':cr='128+16*cos(X/11+N/7)'\" "
        "-c:v libx264 -pix_fmt " +
        format + " -g 6 -crf 8 " + VideoObjectQuote(clips.Path(name)) + " 2>&1");
    TVideoRig rig(VideoBlock(clips.Path(name), {"Antialiased=0", "Duration=400"}));
    ASSERT_NE(rig.Video(), nullptr);
    ASSERT_NE(rig.Video()->Wrapper()->Source(), nullptr);
    for (int32_t k : {0, 4, 9}) {
      SCOPED_TRACE(k);
      core::TRef<raster::TImage> frame = DrawAt(rig, k * 40.0 + 10);
      ASSERT_NE(frame, nullptr);
      const std::string want =
          test_support::CommandOutput("ffmpeg -hide_banner -loglevel error -i " + VideoObjectQuote(clips.Path(name)) +
                                      " -vf 'select=eq(n\\," + std::to_string(k) +
                                      "),scale=in_color_matrix=bt601:out_range=pc:flags=bilinear+full_chroma_"
                                      "int+accurate_rnd,format=rgb24'"
                                      " -frames:v 1 -f rawvideo -");
      ASSERT_EQ(want.size(), size_t(64) * 48 * 3) << "ffmpeg";
      EXPECT_LE(Worst(frame.Get(), want, 0, 0, 64, 48), c.Bound);
    }
  }
}

// Colours up to the edges of the range, where red, green or blue clamp: a
// luma ramp across, and each frame another pair of chroma levels (a 5 x 5
// grid over the whole range, the blue one rising gently down the frame). Every way a plain video is drawn (the matrix alone, or
// through the conversion cube as a key of threshold 0 needs it) is within 3
// of ffmpeg's BT.601 on every pixel; a cube looked up by (V, U, Y) was up to
// 7 off where its cells straddle the clamp.
TEST_F(VideoDrawing, ClampedColoursEqualFfmpegThroughMatrixAndCube) {
  MakeScreen(64, 48);
  TClips& clips = TClips::Get();
  const std::string name = clips.Path("ramps.mp4");
  test_support::CommandOutput(
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"nullsrc=s=64x48:r=25:d=1,"
      "geq=lum='16+219*X/63':cb='16+54*mod(N,5)+Y/6':cr='16+56*floor(N/5)'\" -c:v libx264 -qp 0 -pix_fmt yuv420p " +
      VideoObjectQuote(name) + " 2>&1");
  const struct {
    const char* Road;
    std::vector<std::string> Keys;
    bool ThroughCube;
  } cases[] = {
      {"the matrix", {"Antialiased=0", "Duration=1000"}, false},
      {"the cube", {"Antialiased=0", "Duration=1000", "ChromaEnable=1", "ChromaDelta=0"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Road);
    TVideoRig rig(VideoBlock(name, c.Keys));
    ASSERT_NE(rig.Video(), nullptr);
    ASSERT_NE(rig.Video()->Wrapper()->Source(), nullptr);
    for (int32_t k = 0; k < 25; ++k) {
      SCOPED_TRACE(k);
      core::TRef<raster::TImage> frame = DrawAt(rig, k * 40.0 + 10);
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(rig.Video()->LastDrawnThroughVolume, c.ThroughCube);
      const std::string want = test_support::CommandOutput(
          "ffmpeg -hide_banner -loglevel error -i " + VideoObjectQuote(name) + " -vf 'select=eq(n\\," +
          std::to_string(k) +
          "),scale=in_color_matrix=bt601:in_range=tv:out_range=pc:flags=bilinear+full_chroma_int+accurate_rnd,"
          "format=rgb24' -frames:v 1 -f rawvideo -");
      ASSERT_EQ(want.size(), size_t(64) * 48 * 3) << "ffmpeg";
      EXPECT_LE(Worst(frame.Get(), want, 0, 0, 64, 48), 3);
    }
  }
}

// The fixed matrix is drawn when the conversion cube would be the plain one
// (colour management off, or an output profile of the video's own bytes),
// and equals the drawing through that cube within 2 (the cube's entries are
// truncated, up to 1 below, and its trilinear mix adds up to 1). A key of
// threshold 0 keys nothing out but needs the volumes, so it draws through
// the cube.
TEST_F(VideoDrawing, PlainConversionWithoutCubeEqualsTheCube) {
  MakeScreen(64, 48);
  TClips& clips = TClips::Get();
  struct TColourManagementGuard {
    ~TColourManagementGuard() { raster::SetColorManagementEnabled(true); }
  } restore;
  raster::SetColorManagementEnabled(false);
  TVideoRig plain(VideoBlock(clips.Path("clip.mp4"), {"Antialiased=0"}));
  TVideoRig keyed(VideoBlock(clips.Path("clip.mp4"), {"Antialiased=0", "ChromaEnable=1", "ChromaDelta=0"}));
  ASSERT_TRUE(plain.Video() && keyed.Video());
  for (double t : {10.0, 410.0, 1115.0}) {
    SCOPED_TRACE(t);
    core::TRef<raster::TImage> a = DrawAt(plain, t), b = DrawAt(keyed, t);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(plain.Video()->LastDrawnThroughVolume);
    EXPECT_TRUE(keyed.Video()->LastDrawnThroughVolume);
    int32_t worst = 0;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x)
        for (int32_t shift : {0, 8, 16})
          worst = std::max(worst, std::abs(int32_t(Pixel(a.Get(), x, y) >> shift & 255) -
                                           int32_t(Pixel(b.Get(), x, y) >> shift & 255)));
    EXPECT_LE(worst, 2);
  }
  // Management on: the output profile decides.
  raster::SetColorManagementEnabled(true);
  DrawAt(plain, 500);
  EXPECT_FALSE(plain.Video()->LastDrawnThroughVolume) << "sRGB output";
  plain.Host->OutputProfile = core::TRef(raster::BuiltinColorProfile(u"AdobeRGB"));
  DrawAt(plain, 540);
  EXPECT_TRUE(plain.Video()->LastDrawnThroughVolume) << "AdobeRGB output";
}

// A display rotation turns the picture upright, as ffmpeg shows it.
TEST_F(VideoDrawing, AutoRotateTurnsClipsUpright) {
  TClips& clips = TClips::Get();
  for (int32_t r : {90, 180, 270}) {
    SCOPED_TRACE(r);
    const bool side = r != 180;
    const int32_t w = side ? 48 : 64, h = side ? 64 : 48;
    MakeScreen(w, h);
    const std::string name = "r" + std::to_string(r) + ".mp4";
    // Placed into the slide, which has the turned picture's size.
    TVideoRig rig({"object V:Video", "FileName=" + clips.Path(name), "Duration=1200", "AutoRotate=1",
                   "Antialiased=0", "end"},
                  float(w), float(h));
    TXylVideo* v = rig.Video();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->Wrapper()->Params(), nullptr);
    // The tag names the turn the other way round from the source's rotation.
    ASSERT_EQ(codecs::GetVideoRotation(*v->Wrapper()->Params()), (360 - r) % 360);
    // The content keeps the height and takes the turned aspect.
    EXPECT_FLOAT_EQ(v->NaturalSize.X, side ? 36.f : 64.f);
    EXPECT_FLOAT_EQ(v->NaturalSize.Y, 48);
    core::TRef<raster::TImage> frame = DrawAt(rig, 410);
    ASSERT_NE(frame, nullptr);
    const std::string want = clips.Frame(name, 10);
    ASSERT_EQ(want.size(), size_t(w) * h * 3) << "ffmpeg";
    // Every pixel, the side the first picture row turns into too.
    EXPECT_LE(Worst(frame.Get(), want, 0, 0, w, h, 0), 3);
    Drawer = nullptr;
    Screen = nullptr;
    Device = nullptr;
  }
}

// Missing, broken and frameless files show their placeholder; nothing
// crashes or hangs, and readiness does not wait for them.
TEST_F(VideoDrawing, BrokenVideosShowThePlaceholder) {
  MakeScreen(320, 120);
  TClips& clips = TClips::Get();
  struct TCase {
    std::string File;
    uint8_t State;
    const char* Line;
  } cases[] = {
      {clips.Path("missing.mp4"), TExtractorWrapper::wsMissing, "Video not found"},
      {clips.Path("truncated.mp4"), TExtractorWrapper::wsNoVideo, "Video load error:"},
      {clips.Path("text.mp4"), TExtractorWrapper::wsNoVideo, "Video load error:"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    TVideoRig rig(VideoBlock(c.File), 320, 120);
    TXylVideo* v = rig.Video();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Wrapper()->State(), c.State);
    ASSERT_NE(v->Placeholder(), nullptr);
    EXPECT_EQ(MissingImageLines(core::UTF8ToUTF16(c.File), c.State == TExtractorWrapper::wsNoVideo, true)[0],
              u" " + core::UTF8ToUTF16(c.Line) + u" ");
    core::TRef<raster::TImage> frame = DrawAt(rig, 100);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(AnyLit(frame.Get(), 320, 120));
    EXPECT_EQ(rig.Slide->GetReadiness(Drawer.Get(), 100), rdReady);
  }
}

// ---- a scripted extractor ----------------------------------------------------------------

// Frames 0 .. 9 of 100 ms; the queue and the validity of frames are the test's.
class TScriptedExtractor : public TXylVideoExtractor {
 public:
  void Stop() override {}
  void AddFrameSlot(render3d::T3DYUV* Buffer) override {
    Buffers.push_back(core::TRef<render3d::T3DYUV>(Buffer));
  }
  int32_t FrameAt(double VideoTime) override {
    return std::clamp(int32_t(std::floor(VideoTime / 100)), 0, 9);
  }
  void FrameInterval(int32_t Index, double& Start, double& End) override {
    Start = Index * 100.0;
    End = Start + 100;
  }
  void RequestFrame(double VideoTime, bool Force) override { Requests.push_back({VideoTime, Force}); }
  int32_t QueuedCount() override { return int32_t(Queue.size()); }
  TExtractedFrame* QueuedFrame(int32_t K) override { return &Queue[size_t(K)]; }
  bool GetFrame(TExtractedFrame*& Frame, double, double) override {
    Frame = Queue.empty() ? nullptr : &Queue.front();
    if (Frame) ++Out;
    return Frame != nullptr;
  }
  void ReleaseFrame(TExtractedFrame*) override { --Out; }

  std::vector<TExtractedFrame> Queue;
  std::vector<std::pair<double, bool>> Requests;
  std::vector<core::TRef<render3d::T3DYUV>> Buffers;
  int32_t Out = 0;
};

TScriptedExtractor* g_Scripted = nullptr;
core::TRef<TXylVideoExtractor> MakeScripted(codecs::TFrameSource*, bool) {
  auto e = core::New<TScriptedExtractor>();
  g_Scripted = e.Get();
  return e;
}

struct TScriptedGuard {
  TScriptedGuard() { Before = SetVideoExtractorCreator(&MakeScripted); }
  ~TScriptedGuard() {
    SetVideoExtractorCreator(Before);
    g_Scripted = nullptr;
  }
  TCreateVideoExtractorFunc Before;
};

TEST(VideoExtractor, ReadinessBits) {
  TClips& clips = TClips::Get();
  TScriptedGuard guard;
  TVideoRig rig(VideoBlock(clips.Path("clip.mp4")));
  TXylVideo* v = rig.Video();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(g_Scripted, nullptr);
  TExtractorWrapper* w = v->Wrapper();
  struct TCase {
    const char* Name;
    std::vector<int32_t> Queued;
    double Time;
    int32_t Want;
    double AskedAt;  // -1: nothing asked for
  } cases[] = {
      {"nothing queued: not ready, the frame asked for", {}, 250, rdNotReady, 250},
      {"only the next: not ready", {3}, 250, rdNotReady, 250},
      {"the frame alone: partly, the next asked for at its middle", {2}, 250, rdPartly, 350},
      {"the frame and the next: ready", {3, 2}, 250, rdReady, -1},
      // The clip has 30 frames: at 1200 ms (frame 30 at 25 a second) none follows.
      {"the last frame alone: ready", {9}, 1200, rdReady, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    g_Scripted->Queue.clear();
    for (int32_t i : c.Queued) g_Scripted->Queue.push_back({nullptr, i, false, i * 100.0, i * 100.0 + 100});
    g_Scripted->Requests.clear();
    w->ReleaseFrame();  // no pending request
    EXPECT_EQ(w->ReadinessAt(c.Time), c.Want);
    if (c.AskedAt < 0) {
      EXPECT_TRUE(g_Scripted->Requests.empty());
    } else {
      ASSERT_EQ(g_Scripted->Requests.size(), 1u);
      EXPECT_DOUBLE_EQ(g_Scripted->Requests[0].first, c.AskedAt);
    }
  }
  // An invalid frame does not count.
  g_Scripted->Queue = {{nullptr, 2, true, 200, 300}, {nullptr, 3, false, 300, 400}};
  EXPECT_EQ(w->ReadinessAt(250), rdNotReady);
}

// Readiness asked again and again before anything is drawn (a show waiting
// to start): once the frame asked for has come, the next is asked for, so
// the video becomes ready without a frame ever being handed out.
TEST(VideoExtractor, ReadinessAloneAsksForTheNextFrameOnceTheFirstHasCome) {
  TClips& clips = TClips::Get();
  TScriptedGuard guard;
  TVideoRig rig(VideoBlock(clips.Path("clip.mp4")));
  TXylVideo* v = rig.Video();
  ASSERT_TRUE(v && g_Scripted);
  TExtractorWrapper* w = v->Wrapper();
  g_Scripted->Queue.clear();
  g_Scripted->Requests.clear();
  EXPECT_EQ(w->ReadinessAt(250), rdNotReady);
  EXPECT_EQ(w->ReadinessAt(250), rdNotReady);  // still pending: not asked twice
  ASSERT_EQ(g_Scripted->Requests.size(), 1u);
  EXPECT_DOUBLE_EQ(g_Scripted->Requests[0].first, 250);
  g_Scripted->Queue.push_back({nullptr, 2, false, 200, 300});  // served
  EXPECT_EQ(w->ReadinessAt(250), rdPartly);
  ASSERT_EQ(g_Scripted->Requests.size(), 2u) << "the next frame was never asked for";
  EXPECT_DOUBLE_EQ(g_Scripted->Requests[1].first, 350);
  EXPECT_EQ(w->ReadinessAt(250), rdPartly);  // pending: not asked again
  EXPECT_EQ(g_Scripted->Requests.size(), 2u);
  g_Scripted->Queue.push_back({nullptr, 3, false, 300, 400});
  EXPECT_EQ(w->ReadinessAt(250), rdReady);
  EXPECT_EQ(g_Scripted->Out, 0);
}

// The extractor gives only invalid frames, even after the forced request:
// nothing is handed out, so the wrapper's frame is not pinned.
TEST(VideoExtractor, NoValidFrameIsNeverCounted) {
  TClips& clips = TClips::Get();
  TScriptedGuard guard;
  TVideoRig rig(VideoBlock(clips.Path("clip.mp4")));
  TXylVideo* v = rig.Video();
  ASSERT_TRUE(v && g_Scripted);
  TExtractorWrapper* w = v->Wrapper();
  g_Scripted->Queue = {{nullptr, 4, true, 400, 500}};
  EXPECT_EQ(w->GetFrame(450, 60), nullptr);
  EXPECT_EQ(w->HandedOut(), 0);
  EXPECT_EQ(g_Scripted->Out, 0);
  ASSERT_FALSE(g_Scripted->Requests.empty());
  EXPECT_TRUE(g_Scripted->Requests.back().second);  // the forced request was made
  // A valid frame once there is one: counted per hand-out, given back at none.
  g_Scripted->Queue = {{nullptr, 4, false, 400, 500}};
  EXPECT_NE(w->GetFrame(450, 60), nullptr);
  EXPECT_NE(w->GetFrame(450, 60), nullptr);
  EXPECT_EQ(w->HandedOut(), 2);
  EXPECT_EQ(g_Scripted->Out, 1);  // one frame shared by both
  w->ReleaseFrame();
  w->ReleaseFrame();
  EXPECT_EQ(w->HandedOut(), 0);
  EXPECT_EQ(g_Scripted->Out, 0);
  EXPECT_EQ(w->Current(), nullptr);
}

// A frame further from the wanted one than a display period holds frames
// (ceil(25 / 60) = 1 here) asks for another drawing at the end of the frame;
// a frame that near does not.
TEST_F(VideoDrawing, ALateFrameAsksForAnotherDrawing) {
  MakeScreen(64, 48);
  TClips& clips = TClips::Get();
  TScriptedGuard guard;
  TVideoRig rig(VideoBlock(clips.Path("clip.mp4"), {"Antialiased=0"}));
  TXylVideo* v = rig.Video();
  ASSERT_TRUE(v && g_Scripted);
  const struct {
    int32_t Delivered;
    uint8_t Changed;
  } cases[] = {{2, 0}, {1, 0}, {3, 0}, {0, 1}, {4, 1}, {9, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Delivered);
    render3d::T3DYUV* slot = g_Scripted->Buffers.empty() ? nullptr : g_Scripted->Buffers[0].Get();
    g_Scripted->Queue = {{slot, c.Delivered, false, c.Delivered * 100.0, c.Delivered * 100.0 + 100}};
    rig.MoveTo(250);  // frame 2 wanted
    rig.Slide->PrepareFrame(Drawer.Get(), 250);
    Frame([&](render3d::T3DDrawer* D) { D->DrawItem(rig.Slide); }, 0xFF000000u);
    EXPECT_EQ(v->WantedIndex(), 2);
    EXPECT_EQ(v->DrawnIndex(), c.Delivered);
    v->ChangedB = 1 - c.Changed;
    rig.Slide->EndFrame();
    EXPECT_EQ(v->ChangedB, c.Changed);
    EXPECT_EQ(v->DrawnIndex(), -2);
    EXPECT_EQ(g_Scripted->Out, 0);
  }
}

// The engine prepares and asks readiness at the slide's time (ms since its
// begin): a slide that begins late in the show asks for the frame of that
// time, not of the time less the slide's begin (which held the first frame,
// and readiness then waited for a frame never drawn).
TEST_F(VideoDrawing, PreparedAndReadyAtTheSlidesTime) {
  MakeScreen(64, 48);
  TClips& clips = TClips::Get();
  const struct {
    double Begin, Time;
  } cases[] = {{0, 250}, {3600, 250}, {3600, 900}, {10000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "begin " << c.Begin << ", slide time " << c.Time);
    TScriptedGuard guard;
    TVideoRig rig(VideoBlock(clips.Path("clip.mp4")), 64, 48, {}, 0, c.Begin);
    TXylVideo* v = rig.Video();
    ASSERT_TRUE(v && g_Scripted);
    rig.MoveTo(c.Time);
    g_Scripted->Requests.clear();
    rig.Slide->PrepareFrame(Drawer.Get(), c.Time);
    ASSERT_EQ(g_Scripted->Requests.size(), 1u);
    EXPECT_DOUBLE_EQ(g_Scripted->Requests[0].first, c.Time);
    EXPECT_TRUE(g_Scripted->Requests[0].second);
    // Nothing decoded: not ready, and the frame of that time asked for.
    g_Scripted->Queue.clear();
    v->Wrapper()->ReleaseFrame();  // the forced request is over
    g_Scripted->Requests.clear();
    EXPECT_EQ(rig.Slide->GetReadiness(Drawer.Get(), c.Time), rdNotReady);
    ASSERT_EQ(g_Scripted->Requests.size(), 1u);
    EXPECT_DOUBLE_EQ(g_Scripted->Requests[0].first, c.Time);
  }
}

// ---- the main picture's size ---------------------------------------------------------------

// A video as the slide's main picture gives the size macros its frame size,
// as ffprobe reports the clip's width and height; the text with them is
// expanded once, not again every frame.
TEST(VideoObject, MainPictureSizeMacrosTellTheClipsSize) {
  text::InstallWinVectorizer();
  TClips& clips = TClips::Get();
  {
    const std::string file = clips.Path("clip.mp4");
    int32_t w = 0, h = 0;
    ASSERT_EQ(std::sscanf(test_support::CommandOutput(
                              "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of "
                              "default=noprint_wrappers=1:nokey=1 " +
                              VideoObjectQuote(file))
                              .c_str(),
                          "%d %d", &w, &h),
              2);
    const std::string probed = std::to_string(w) + "x" + std::to_string(h);
    TVideoRig rig({"object T:Text", "Text=\"<%MainImg.Width%>x<%MainImg.Height%>\"", "end", "object V:Video",
                   "FileName=" + file, "Duration=1200", "ImageIndex=0", "end"});
    auto* t = dynamic_cast<TXylText*>(rig.Slide->Children[0]);
    ASSERT_NE(t, nullptr);
    rig.MoveTo(0);
    rig.MoveTo(40);
    ASSERT_EQ(t->Lines()->GetCount(), 1);
    EXPECT_EQ(core::UTF16ToUTF8(t->Lines()->GetString(0)), probed);
    EXPECT_FALSE(t->ValuesPending());
  }
}

// A main picture whose file is missing has no size to wait for: the text
// with the size macros is expanded once and its values are final rather than
// asked for again every frame. The video tells no size (its frame never
// comes); the image tells the size of the placeholder it shows.
TEST(VideoObject, MainPictureWithAMissingFileMakesItsSizeMacrosFinal) {
  text::InstallWinVectorizer();
  core::TRef<raster::TImage> placeholder = CreateMissingImageBitmap(u"/nonexistent/none.jpg", false, false);
  ASSERT_NE(placeholder, nullptr);
  const raster::TSize shown = placeholder->Params().Size;
  struct TCase {
    std::vector<std::string> Main;
    std::string Told;
  };
  const std::vector<TCase> cases = {
      {{"object V:Video", "FileName=/nonexistent/none.mp4", "Duration=1200", "ImageIndex=0", "end"}, "x"},
      {{"object P:Image", "ImageName=/nonexistent/none.jpg", "ImageIndex=0", "end"},
       std::to_string(shown.Width) + "x" + std::to_string(shown.Height)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Main[0]);
    std::vector<std::string> lines = {"object T:Text", "Text=\"<%MainImg.Width%>x<%MainImg.Height%>\"", "end"};
    lines.insert(lines.end(), c.Main.begin(), c.Main.end());
    TVideoRig rig(lines);
    auto* t = dynamic_cast<TXylText*>(rig.Slide->Children[0]);
    ASSERT_NE(t, nullptr);
    for (int32_t frame = 0; frame < 10; ++frame) rig.MoveTo(frame * 40);
    ASSERT_EQ(t->Lines()->GetCount(), 1);
    EXPECT_EQ(core::UTF16ToUTF8(t->Lines()->GetString(0)), c.Told);
    EXPECT_FALSE(t->ValuesPending());
  }
}

// ---- a source without a picture size ------------------------------------------------------

class TSizelessSource : public codecs::TFrameSource {
 public:
  TSizelessSource() {
    VideoParams_.Width = 0;
    VideoParams_.Height = 48;
    VideoParams_.FrameRate = 25;
    VideoParams_.FrameCount = 10;
  }
  bool SeekFrame(int32_t) override { return true; }
  bool ReadFrame(codecs::TYUVImage*) override { return true; }
  bool ReadFrameBitmap(raster::TDirectBitmap*) override { return true; }
};

core::TRef<codecs::TFrameSource> MakeSizeless(core::TStream* Stream, bool OwnsStream, const core::UString&,
                                              bool, bool) {
  if (OwnsStream) core::Free(Stream);
  return core::New<TSizelessSource>();
}

// The options the last source was asked for.
bool g_AskedHardware = false, g_AskedThreads = false;
core::TRef<codecs::TFrameSource> MakeRecorded(core::TStream* Stream, bool OwnsStream, const core::UString&,
                                              bool Hardware, bool AllowThreads) {
  g_AskedHardware = Hardware;
  g_AskedThreads = AllowThreads;
  if (OwnsStream) core::Free(Stream);
  return core::New<TSizelessSource>();
}

// A video opens its source with its slide host's two video options.
TEST(VideoObject, SourcesOpenWithTheHostsVideoOptions) {
  TClips& clips = TClips::Get();
  const codecs::TFrameSourceFactory before = codecs::SetFrameSourceFactory(&MakeRecorded);
  for (const auto& [hardware, threads] :
       {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    TVideoRig rig({});
    rig.Host->VideoHardware = hardware;
    rig.Host->VideoThreads = threads;
    g_AskedHardware = !hardware;
    g_AskedThreads = !threads;
    auto wrapper = core::New<TExtractorWrapper>(u"w", rig.Host.Get());
    wrapper->SetFileName(core::UTF8ToUTF16(clips.Path("clip.mp4")), false);
    EXPECT_EQ(g_AskedHardware, hardware);
    EXPECT_EQ(g_AskedThreads, threads);
  }
  codecs::SetFrameSourceFactory(before);
}

TEST_F(VideoDrawing, ASourceWithoutSizeShowsThePlaceholder) {
  MakeScreen(320, 120);
  TClips& clips = TClips::Get();
  const codecs::TFrameSourceFactory before = codecs::SetFrameSourceFactory(&MakeSizeless);
  {
    TVideoRig rig(VideoBlock(clips.Path("clip.mp4")), 320, 120);
    TXylVideo* v = rig.Video();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Wrapper()->State(), TExtractorWrapper::wsNoVideo);
    EXPECT_NE(v->Placeholder(), nullptr);
    EXPECT_TRUE(std::isfinite(v->NaturalSize.X) && std::isfinite(v->NaturalSize.Y));
    core::TRef<raster::TImage> frame = DrawAt(rig, 100);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(AnyLit(frame.Get(), 320, 120));
  }
  codecs::SetFrameSourceFactory(before);
}

// ---- clips of "Tracks" ----------------------------------------------------------------------

TEST(VideoClip, TimingFromTheEntryAndWriteBack) {
  TClips& clips = TClips::Get();
  const std::vector<std::string> project = {
      "[Tracks]",
      "object C1:VideoClip",
      "ClipGUID={AB12}",
      "FileName=" + clips.Path("clip.mp4"),
      "Duration=1000",
      "StartVideoTime=100",
      "StartXYLTime=0",
      "FPSMultiplier=1",
      "StartSlideIdx=3",
      "ClipCaption=Walk",
      "end",
      "[Times]",
      "opt_synchpos3=10000",
  };
  // Shown on a slide beginning at 10400 ms: 400 ms into the clip.
  TVideoRig rig(
      {"object V:Video", "ClipGUID={ab12}", "FileName=elsewhere.mp4", "Duration=50", "end", "object W:Video",
       "ClipGUID={NONE}", "FileName=" + clips.Path("clip.mp4"), "Duration=700", "end"},
      64, 48, project, 5, 10400);
  TXylVideo* v = rig.Video(0);
  TXylVideo* w = rig.Video(1);
  ASSERT_TRUE(v && w);
  ASSERT_NE(v->Clip(), nullptr);
  EXPECT_EQ(v->Clip()->StartInShow, 10000);
  EXPECT_EQ(v->Wrapper()->State(), TExtractorWrapper::wsOpen);  // the clip's file
  EXPECT_DOUBLE_EQ(v->VideoTimeAt(0), 100 + 400);
  EXPECT_DOUBLE_EQ(v->VideoTimeAt(200), 100 + 600);
  // A GUID without its entry is dropped; the object runs on its own values.
  EXPECT_TRUE(w->ClipGUID().empty());
  EXPECT_EQ(w->Clip(), nullptr);
  EXPECT_EQ(w->Duration(), 700);

  v->SetDuration(5000);  // beyond the length: the length
  v->SetStartVideoTime(250);
  const core::TByteString saved =
      rig.Doc->FindSection(u"Tracks")->FindObject(u"C1") ? rig.Doc->SaveToBytes(false) : core::TByteString();
  const std::string text(reinterpret_cast<const char*>(saved.Data()), size_t(saved.Length()));
  const std::string tracks = text.substr(0, text.find("[Times]"));
  const std::string golden =
      "[Tracks]\r\nobject C1:VideoClip\r\n  ClipGUID={AB12}\r\n  FileName=" + clips.Path("clip.mp4") +
      "\r\n  Duration=1200\r\n  StartVideoTime=250\r\n  StartXYLTime=0\r\n"
      "  FPSMultiplier=1\r\n  StartSlideIdx=3\r\n  ClipCaption=Walk\r\n"
      "  LoadFromDisk=0\r\n  Mute=0\r\nend\r\n";
  EXPECT_EQ(tracks, golden);
}

}  // namespace
}  // namespace scene
