// The image object: its keys and their bounds, the frame of a sprite sheet at
// a time, the picture names it asks for, framing rendered against
// ImageMagick's crop and border, the colour table against Little CMS (and an
// Adobe RGB picture drawn through it against transicc), and a
// keyframed zoom drawn per frame against a numpy evaluation of its path.
#include "scene/image_object.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "scene/color_grading.h"
#include "scene/runtime_slide.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/filter_test_support.h"
#include "scene/tests/scene_render_support.h"
#include "scene/tests/slide_test_support.h"

namespace scene {
namespace {

using core::test_support::TTempFolder;
using test_support::Document;

// A slide of W x H built from the blocks of Lines with the scene's own factory.
class TImageRig {
 public:
  explicit TImageRig(const std::vector<std::string>& Lines, float W = 1920, float H = 1080,
                     int32_t Duration = 3000, int32_t DesignW = 1920, int32_t DesignH = 1080) {
    std::vector<std::string> text = {"[Slide1]", "object Slide:Root"};
    text.insert(text.end(), Lines.begin(), Lines.end());
    text.push_back("end");
    Doc = Document(text);
    Host = test_support::MakeTestHost(nullptr, DesignW, DesignH);
    Host->DesignWidth = DesignW;
    Host->DesignHeight = DesignH;
    SlideRef = core::New<TXylSlide>(Host.Get());
    Slide = SlideRef.Get();
    Slide->Props->LoadFromIni(Doc->FindSection(u"Slide1")->FindObject(u"Slide"), Duration, 0, 0);
    Slide->SetNaturalSize({W, H});
    Slide->NextBegin = Duration;
    Slide->Bind(Slide->Props, false);
  }
  TXylImage* Image(size_t I = 0) const {
    return I < Slide->Children.size() ? dynamic_cast<TXylImage*>(Slide->Children[I]) : nullptr;
  }
  void MoveTo(double Time) { Slide->MoveToTime(Time, true); }

  core::TRef<ini::TIniFile> Doc;
  core::TRef<TXylSlideHost> Host;
  core::TRef<TXylSlide> SlideRef;
  TXylSlide* Slide;
};

std::string Quote(const std::string& Path) { return "'" + Path + "'"; }

// ---- values ----------------------------------------------------------------------------

TEST(ImageAnimation, IntervalList) {
  EXPECT_EQ(ParseAnimIntervals(u"40,60", 4), (std::vector<int32_t>{40, 60, 60, 60}));
  EXPECT_EQ(ParseAnimIntervals(u"", 3), (std::vector<int32_t>{100, 100, 100}));
  EXPECT_EQ(ParseAnimIntervals(u"10,20,30", 2), (std::vector<int32_t>{10, 20}));
  // Not a number, or 0: one millisecond, so a frame always takes time.
  EXPECT_EQ(ParseAnimIntervals(u"x,0,-5", 3), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(ParseAnimIntervals(u"40, 60", 3), (std::vector<int32_t>{40, 60, 60}));
  EXPECT_TRUE(ParseAnimIntervals(u"40", 0).empty());
  EXPECT_EQ(ParseAnimIntervals(u"40", 1000000000).size(), size_t(kMaxAnimCells));
}

// The frame at a time: walked by hand over 40, 60, 60, 60 (period 220).
TEST(ImageAnimation, FrameAtTimeTable) {
  TImageAnimationParams a;
  a.AnimEnable = true;
  a.AnimColumns = 2;
  a.AnimRows = 2;
  a.AnimCount = 4;
  a.Intervals = ParseAnimIntervals(u"40,60", 4);
  struct {
    int32_t Rep;
    double Time;
    int32_t Frame;
  } cases[] = {{0, -5, 0},  {0, 0, 0},   {0, 40, 0},       {0, 40.5, 1},      {0, 100, 1},
               {0, 101, 2}, {0, 220, 3}, {0, 221, 0},      {0, 440, 3},       {0, 441, 0},
               {2, 440, 3}, {2, 441, 3}, {2, 1e12, 3},     {0, 220e9 + 1, 0}, {0, 220e9, 3},
               {1, 221, 3}, {0, NAN, 0}, {0, INFINITY, 0}, {3, INFINITY, 3}};
  for (const auto& c : cases) {
    a.AnimRepCount = c.Rep;
    EXPECT_EQ(AnimationFrameAt(a, c.Time), c.Frame) << "rep " << c.Rep << " t " << c.Time;
  }
  // Checked against the walk frame by frame over many passes.
  a.AnimRepCount = 0;
  for (int32_t t = 0; t < 2000; t += 7) {
    int32_t i = 0;
    double end = a.Intervals[0];
    while (t > end) {
      i = i == 3 ? 0 : i + 1;
      end += a.Intervals[size_t(i)];
    }
    ASSERT_EQ(AnimationFrameAt(a, t), i) << t;
  }
}

TEST(ImageAnimation, CellsAndNames) {
  const core::TFloatRect c = FrameCellRect(100, 50, 3, 2, 2, 1);
  EXPECT_FLOAT_EQ(c.Left, 200.0f / 3);
  EXPECT_FLOAT_EQ(c.Top, 25);
  EXPECT_FLOAT_EQ(c.Right, 100);
  EXPECT_FLOAT_EQ(c.Bottom, 50);
  EXPECT_EQ(ImageSourceName(u"a/b.gif", false, true), u"a/b.gif|framesatlas");
  // The extension test is exact.
  EXPECT_EQ(ImageSourceName(u"a/b.GIF", false, true), u"a/b.GIF");
  EXPECT_EQ(ImageSourceName(u"a/b.gif", false, false), u"a/b.gif");
  EXPECT_EQ(ImageSourceName(u"m.png", true, false), u"Mask: m.png");
  EXPECT_EQ(EffectBufferName(1, 1920, 1080, false), u"EffectResource:1, 1920, 1080");
  EXPECT_EQ(EffectBufferName(7, 640, 480, true), u"SlideEffectBuffer:7, 640, 480");
}

// Keys as read, with the defaults of an object that has none.
TEST(ImageObject, KeysAndDefaults) {
  TImageRig none({"object A:Image", "end"});
  TXylImage* a = none.Image();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->Antialiased());
  EXPECT_EQ(a->Filtering(), ifDefault);
  EXPECT_EQ(a->ImageIndex(), TXylImage::kNoImageIndex);
  EXPECT_EQ(a->MipLodBias(), 0);
  EXPECT_FALSE(a->Animation().AnimEnable);

  TImageRig rig({"object A:Image", "Filtering=bilinear", "ReplaceWithEffectBuffer=257", "CropRect=1,2,3",
                 "EnableCrop=1", "AnimColumns=4", "AnimRows=2", "AnimCount=5", "AnimInterval=40,60", "end",
                 "object B:Image", "Filtering=Smooth", "end"});
  a = rig.Image(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Filtering(), ifBilinear);
  EXPECT_EQ(rig.Image(1)->Filtering(), ifDefault);
  EXPECT_EQ(a->EffectBuffer(), 1);
  // Three numbers are no crop.
  EXPECT_EQ(a->BorderParams().CropRect.Left, 0);
  EXPECT_EQ(a->BorderParams().CropRect.Right, 0);
  EXPECT_EQ(a->Animation().Intervals, (std::vector<int32_t>{40, 60, 60, 60, 60}));
}

// Values that once divided by zero, looped for ever or sized lists without bound.
TEST(ImageObject, HostileAnimationKeys) {
  TImageRig rig({"object A:Image", "AnimEnable=1", "AnimColumns=0", "AnimRows=-3", "AnimCount=1000000000",
                 "AnimInterval=0", "end", "object B:Image", "AnimEnable=1", "AnimColumns=2147483647",
                 "AnimRows=2147483647", "AnimCount=1000000000", "AnimInterval=0,0", "AnimRepCount=0", "end"});
  TXylImage* a = rig.Image(0);
  TXylImage* b = rig.Image(1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Animation().AnimColumns, 1);
  EXPECT_EQ(a->Animation().AnimRows, 1);
  EXPECT_EQ(a->Animation().AnimCount, 1);
  EXPECT_LE(int64_t(b->Animation().AnimColumns) * b->Animation().AnimRows, kMaxAnimCells);
  EXPECT_LE(b->Animation().AnimCount, kMaxAnimCells);
  const auto start = std::chrono::steady_clock::now();
  for (double t : {0.0, 1.0, 1e9, 1e15}) {
    rig.MoveTo(t);
    EXPECT_EQ(a->CurrentFrame(), 0);
    const int32_t f = b->CurrentFrame();
    EXPECT_GE(f, 0);
    EXPECT_LT(f, b->Animation().AnimCount);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// ---- pictures ------------------------------------------------------------------------

// Pictures made by ImageMagick for a test.
class TPictures {
 public:
  // Runs convert with Arguments, writing Name; the path.
  std::string Make(const std::string& Name, const std::string& Arguments) {
    const std::string path = Dir / Name;
    test_support::CommandOutput("convert " + Arguments + " " + Quote(path) + " 2>&1");
    return path;
  }
  // The RGB bytes of a picture file as ImageMagick decodes it.
  static std::string Rgb(const std::string& Path) {
    return test_support::CommandOutput("convert " + Quote(Path) + " -depth 8 rgb:-");
  }
  TTempFolder Dir;
};

// "ReplaceWithEffectBuffer" 257 asks the host for "EffectResource:1, 1920,
// 1080" (the value modulo 256, the design size), served at the buffer's size.
TEST(ImageObject, EffectBufferTakesTheDesignSize) {
  std::vector<int32_t> asked;
  auto resources = [&asked](int32_t Index) -> core::TRef<raster::TImage> {
    asked.push_back(Index);
    auto bitmap = raster::CreateSysBitmap({8, 8}, raster::pfA8R8G8B8.Get());
    bitmap->FillRect({0, 0, 8, 8}, 0xFF00FF00u);
    return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
  };
  std::vector<std::string> text = {
      "[Slide1]", "object Slide:Root", "object A:Image", "ReplaceWithEffectBuffer=257", "end", "end"};
  core::TRef<ini::TIniFile> doc = Document(text);
  core::TRef<TXylSlideHost> host = test_support::MakeTestHost(nullptr, 320, 180, resources);
  host->DesignWidth = 1920;
  host->DesignHeight = 1080;
  auto slide = core::New<TXylSlide>(host.Get());
  slide->Props->LoadFromIni(doc->FindSection(u"Slide1")->FindObject(u"Slide"), 3000, 0, 0);
  slide->SetNaturalSize({1920, 1080});
  slide->NextBegin = 3000;
  slide->Bind(slide->Props, false);
  slide->MoveToTime(0, true);
  auto* a = dynamic_cast<TXylImage*>(slide->Children.at(0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->EffectBuffer(), 1);
  EXPECT_EQ(a->ImageName(), u"1920, 1080");
  EXPECT_EQ(asked, std::vector<int32_t>{1});
  ASSERT_NE(a->Picture(), nullptr);
  EXPECT_EQ(a->PictureSize().Width, 320);  // the output buffer's size
  float m = 0;
  const core::TFloatPoint size = a->GetNaturalSize(m);
  EXPECT_EQ(size.X, 1920);
  EXPECT_EQ(size.Y, 1080);
}

class ImageDrawing : public test_support::TRenderFixture {
 protected:
  core::TRef<raster::TImage> DrawSlide(TImageRig& Rig, uint32_t Background = 0xFF000000u) {
    return Frame([&](render3d::T3DDrawer* D) { D->DrawItem(Rig.Slide); }, Background);
  }
  static uint32_t Pixel(raster::TImage* Image, int32_t X, int32_t Y) {
    auto* rows = dynamic_cast<raster::TSysBitmap*>(Image->GetBitmap());
    return rows ? rows->ScanLines32(Y)[X] & 0xFFFFFF : 0xDEADBEEF;
  }
};

// Crop, border and aspect drawn 1:1 equal ImageMagick's crop and border of
// the picture, pixel by pixel within 2.
TEST_F(ImageDrawing, FramingEqualsImageMagick) {
  MakeScreen(160, 120);
  TPictures pictures;
  const std::string source = pictures.Make("p.png",
                                           "-size 64x48 gradient:'#ff2000'-'#0030ff' -fill '#20c040' "
                                           "-draw 'circle 30,20 40,28'");
  struct TCase {
    const char* Name;
    std::vector<std::string> Keys;
    const char* Magick;
    int32_t W, H;
  } cases[] = {
      {"crop", {"EnableCrop=1", "CropRect=25,12.5,12.5,25"}, "-crop 40x30+16+6 +repage", 40, 30},
      {"border",
       {"EnableBorder=1", "BorderWidth=12.5", "BorderColor=#FF0000"},
       "-bordercolor '#ff0000' -border 6",
       76,
       60},
      {"crop and border",
       {"EnableCrop=1", "CropRect=25,12.5,12.5,25", "EnableBorder=1", "BorderWidth=12.5",
        "BorderColor=#00FF00"},
       "-crop 40x30+16+6 +repage -bordercolor '#00ff00' -border 6",
       52,
       42},
      {"aspect", {"EnableAspect=1", "Aspect=1"}, "-gravity center -crop 48x48+0+0 +repage", 48, 48},
      {"own aspect, zoom ignored", {"EnableAspect=1", "Aspect=0"}, "", 64, 48},
      // A crop reaching past the picture is cut to it, as ImageMagick cuts
      // a crop box; one that leaves nothing shows the whole picture.
      {"crop beyond the picture",
       {"EnableCrop=1", "CropRect=-25,0,50,0"},
       "-crop 48x48-16+0 +repage",
       32,
       48},
      {"crop leaving nothing", {"EnableCrop=1", "CropRect=60,0,60,0"}, "", 64, 48},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> lines = {"object A:Image", "ImageName=" + source, "FitMode=None",
                                      "Antialiased=0", "Filtering=Nearest"};
    lines.insert(lines.end(), c.Keys.begin(), c.Keys.end());
    lines.push_back("end");
    TImageRig rig(lines, 160, 120);
    rig.MoveTo(0);
    TXylImage* a = rig.Image();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->Picture(), nullptr);
    EXPECT_EQ(a->NaturalSize.X, c.W);
    EXPECT_EQ(a->NaturalSize.Y, c.H);
    const std::string ref = pictures.Make(std::string("ref.png"), Quote(source) + " " + c.Magick);
    const std::string want = TPictures::Rgb(ref);
    ASSERT_EQ(want.size(), size_t(c.W) * c.H * 3);
    core::TRef<raster::TImage> frame = DrawSlide(rig);
    ASSERT_NE(frame, nullptr);
    const int32_t x0 = 80 - c.W / 2, y0 = 60 - c.H / 2;
    int32_t worst = 0;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const uint32_t got = Pixel(frame.Get(), x0 + x, y0 + y);
        const auto* w = reinterpret_cast<const uint8_t*>(want.data()) + (size_t(y) * c.W + x) * 3;
        worst = std::max({worst, std::abs(int32_t(got >> 16 & 255) - w[0]),
                          std::abs(int32_t(got >> 8 & 255) - w[1]), std::abs(int32_t(got & 255) - w[2])});
      }
    EXPECT_LE(worst, 2);
    // Nothing drawn outside.
    EXPECT_EQ(Pixel(frame.Get(), x0 - 2, y0 + c.H / 2), 0u);
    EXPECT_EQ(Pixel(frame.Get(), x0 + c.W + 1, y0 + c.H / 2), 0u);
  }
}

// With colour management on, the table is the identity cube through the
// transform from the picture's profile to the output profile, entry by entry
// as Little CMS converts it.
TEST(ImageObject, ColorTableEqualsLcms) {
  codecs::StartIccColorProfileUnit();
  raster::SetColorManagementEnabled(true);
  raster::TColorProfile* adobe = raster::BuiltinColorProfile(u"AdobeRGB");
  ASSERT_NE(adobe, nullptr);
  TPictures pictures;
  const std::string icc = pictures.Dir / "adobe.icc";
  {
    std::ofstream out(icc, std::ios::binary);
    out.write(reinterpret_cast<const char*>(adobe->Data.Data()), std::streamsize(adobe->Data.Length()));
  }
  const std::string path = pictures.Make("tagged.jpg", "-size 16x16 xc:'#808080' -profile " + Quote(icc));
  TImageRig rig({"object A:Image", "ImageName=" + path, "end"}, 160, 120);
  rig.Host->OutputProfile = core::TRef<raster::TColorProfile>(raster::SRGBColorProfile());
  rig.MoveTo(0);
  TXylImage* a = rig.Image();
  ASSERT_NE(a->Picture(), nullptr);
  raster::TSysBitmap* table = a->GetColorTable();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->Size().Width, kCubeLevels);
  ASSERT_EQ(table->Size().Height, kCubeRows);
  // Little CMS over the identity cube, apart.
  core::TRef<raster::TSysBitmap> cube =
      raster::CreateSysBitmapVia(kCubeLevels, kCubeRows, raster::pfR8G8B8.Get());
  FillIdentityColorCube(cube.Get());
  std::vector<uint8_t> pixels(size_t(kCubeRows) * kCubeLevels * 3);
  for (int32_t row = 0; row < kCubeRows; ++row)
    std::memcpy(&pixels[size_t(row) * kCubeLevels * 3], cube->ScanLines8(row), kCubeLevels * 3);
  raster::TColorProfile* srgb = raster::SRGBColorProfile();
  cmsHPROFILE in = cmsOpenProfileFromMem(adobe->Data.Data(), cmsUInt32Number(adobe->Data.Length()));
  cmsHPROFILE out = cmsOpenProfileFromMem(srgb->Data.Data(), cmsUInt32Number(srgb->Data.Length()));
  ASSERT_TRUE(in && out);
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(t, nullptr);
  cmsDoTransform(t, pixels.data(), pixels.data(), cmsUInt32Number(kCubeRows * kCubeLevels));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  int32_t changed = 0;
  for (int32_t row = 0; row < kCubeRows; ++row)
    for (int32_t k = 0; k < kCubeLevels * 3; ++k) {
      const int32_t got = table->ScanLines8(row)[k], want = pixels[size_t(row) * kCubeLevels * 3 + size_t(k)];
      ASSERT_LE(std::abs(got - want), 1) << "row " << row << " byte " << k;
      changed += got != cube->ScanLines8(row)[k];
    }
  EXPECT_GT(changed, 0);
  // Off: no table.
  raster::SetColorManagementEnabled(false);
  TImageRig off({"object A:Image", "ImageName=" + path, "end"}, 160, 120);
  off.MoveTo(0);
  EXPECT_EQ(off.Image()->GetColorTable(), nullptr);
  raster::SetColorManagementEnabled(true);
}

// A 2-pixel black line at x = 1500 on grey, zoomed 100 -> 110 percent over 90
// frames, drawn per frame: the line's intensity-weighted position follows the
// exact path and moves by even steps, by frame-zoom keys and by scale keys.
// A picture in Adobe RGB drawn with colour management on shows the colours
// Little CMS's transicc gives for it in the output profile: the object's
// 24-bit colour table reaches the 32-bit grade texture (a table the texture
// refused drew the picture unconverted).
TEST_F(ImageDrawing, AnAdobeRgbPictureIsDrawnConvertedAsTransicc) {
  const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!std::ifstream(adobe).good()) GTEST_SKIP() << "colord's profiles are missing";
  codecs::StartIccColorProfileUnit();
  raster::SetColorManagementEnabled(true);
  MakeScreen(160, 120);
  TPictures pictures;
  // Four patches of 32 x 32, kept inside both gamuts.
  const char* colours[] = {"#c05878", "#7090b8", "#a8a058", "#6a6a6a"};
  std::string args = "-size 64x64 xc:black";
  for (int32_t i = 0; i < 4; ++i)
    args += std::string(" -fill '") + colours[i] + "' -draw 'rectangle " + std::to_string(i % 2 * 32) + "," +
            std::to_string(i / 2 * 32) + " " + std::to_string(i % 2 * 32 + 31) + "," + std::to_string(i / 2 * 32 + 31) +
            "'";
  const std::string path = pictures.Make("adobe.jpg", args + " -quality 100 -profile " + Quote(adobe));
  // The output profile's own bytes, for transicc.
  raster::TColorProfile* srgb = raster::SRGBColorProfile();
  const std::string srgbPath = pictures.Dir / "srgb.icc";
  {
    std::ofstream out(srgbPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(srgb->Data.Data()), std::streamsize(srgb->Data.Length()));
  }
  // One keyframe, as the editor writes every object: none of them grades colour.
  TImageRig rig({"object A:Image", "ImageName=" + path, "FitMode=None", "Antialiased=0",
                 "object KeyPoint1:KeyPoint", "Time=0", "end", "end"},
                160, 120);
  rig.Host->OutputProfile = core::TRef<raster::TColorProfile>(srgb);
  rig.MoveTo(0);
  ASSERT_NE(rig.Image()->GetColorTable(), nullptr);
  core::TRef<raster::TImage> frame = DrawSlide(rig);
  ASSERT_NE(frame, nullptr);
  // The picture as decoded (no conversion), patch by patch.
  const std::string decoded = TPictures::Rgb(path);
  ASSERT_EQ(decoded.size(), size_t(64 * 64 * 3));
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(colours[i]);
    const int32_t x = i % 2 * 32 + 16, y = i / 2 * 32 + 16;
    const auto* in = reinterpret_cast<const uint8_t*>(decoded.data()) + (size_t(y) * 64 + x) * 3;
    const std::string answer = test_support::CommandOutput(
        "echo " + std::to_string(in[0]) + " " + std::to_string(in[1]) + " " + std::to_string(in[2]) +
        " | transicc -t0 -i " + Quote(adobe) + " -o " + Quote(srgbPath) + " 2>&1");
    double r = -1, g = -1, b = -1;
    const size_t at = answer.rfind("R=");
    ASSERT_NE(at, std::string::npos) << answer;
    ASSERT_EQ(std::sscanf(answer.c_str() + at, "R=%lf G=%lf B=%lf", &r, &g, &b), 3) << answer;
    const uint32_t got = Pixel(frame.Get(), 80 - 32 + x, 60 - 32 + y);
    EXPECT_NEAR(double(got >> 16 & 255), r, 3) << answer;
    EXPECT_NEAR(double(got >> 8 & 255), g, 3) << answer;
    EXPECT_NEAR(double(got & 255), b, 3) << answer;
  }
}

// A picture whose embedded profile is broken (its signature or its tag
// count) is drawn as decoded, as an untagged one: no transform from bytes
// Little CMS may not read safely, and no failure.
TEST_F(ImageDrawing, APictureWithABrokenProfileIsDrawnAsDecoded) {
  const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!std::ifstream(adobe).good()) GTEST_SKIP() << "colord's profiles are missing";
  codecs::StartIccColorProfileUnit();
  raster::SetColorManagementEnabled(true);
  MakeScreen(160, 120);
  TPictures pictures;
  const std::string tagged =
      pictures.Make("adobe.jpg", "-size 64x64 xc:'#c05878' -quality 100 -profile " + Quote(adobe));
  std::string bytes;
  {
    std::ifstream in(tagged, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t marker = bytes.find(std::string("ICC_PROFILE\0", 12));
  ASSERT_NE(marker, std::string::npos);
  const size_t profile = marker + 14;  // after the chunk's number and count
  for (const int32_t breakage : {0, 1}) {
    SCOPED_TRACE(breakage);
    std::string broken = bytes;
    if (breakage == 0)
      broken.replace(profile + 36, 4, "xxxx");  // no "acsp"
    else
      broken[profile + 128] = char(0x7f);  // a tag count far past the profile's end
    const std::string path = pictures.Dir / ("broken" + std::to_string(breakage) + ".jpg");
    std::ofstream(path, std::ios::binary) << broken;
    TImageRig rig({"object A:Image", "ImageName=" + path, "FitMode=None", "Antialiased=0",
                   "object KeyPoint1:KeyPoint", "Time=0", "end", "end"},
                  160, 120);
    rig.Host->OutputProfile = core::TRef<raster::TColorProfile>(raster::SRGBColorProfile());
    rig.MoveTo(0);
    ASSERT_NE(rig.Image()->Picture(), nullptr);
    core::TRef<raster::TImage> frame = DrawSlide(rig);
    ASSERT_NE(frame, nullptr);
    const std::string decoded = TPictures::Rgb(path);
    ASSERT_EQ(decoded.size(), size_t(64 * 64 * 3));
    const auto* in = reinterpret_cast<const uint8_t*>(decoded.data()) + (size_t(32) * 64 + 32) * 3;
    const uint32_t got = Pixel(frame.Get(), 80, 60);
    EXPECT_NEAR(double(got >> 16 & 255), in[0], 2);
    EXPECT_NEAR(double(got >> 8 & 255), in[1], 2);
    EXPECT_NEAR(double(got & 255), in[2], 2);
  }
}

TEST_F(ImageDrawing, PanAndZoomMovesEvenly) {
  MakeScreen(1920, 1080);
  TPictures pictures;
  const std::string line = pictures.Make(
      "line.png", "-size 1920x1080 xc:'rgb(128,128,128)' -fill black -draw 'rectangle 1500,0 1501,1079'");
  std::istringstream path(test_support::RunReference("pan_zoom_path.py", "1920 1501 90 100 110"));
  std::vector<double> want;
  for (double v; path >> v;) want.push_back(v);
  ASSERT_EQ(want.size(), 91u) << "/usr/bin/python3 with numpy";
  for (const char* keys : {"Zoom", "Scale"}) {
    SCOPED_TRACE(keys);
    const bool zoom = std::string(keys) == "Zoom";
    const std::string k0 = zoom ? "Zoom=100" : "ScaleX=100", k1 = zoom ? "Zoom=110" : "ScaleX=110";
    const std::string k0y = zoom ? "Zoom=100" : "ScaleY=100", k1y = zoom ? "Zoom=110" : "ScaleY=110";
    TImageRig rig({"object A:Image", "ImageName=" + line, "object KeyPoint1:KeyPoint", "Time=0", k0, k0y,
                   "end", "object KeyPoint2:KeyPoint", "Time=3000", k1, k1y, "end", "end"},
                  1920, 1080, 3000);
    std::vector<double> got;
    double worst = 0;
    for (int32_t frame = 0; frame <= 90; ++frame) {
      rig.MoveTo(frame * 3000.0 / 90);
      core::TRef<raster::TImage> image = DrawSlide(rig);
      ASSERT_NE(image, nullptr);
      auto* rows = dynamic_cast<raster::TSysBitmap*>(image->GetBitmap());
      ASSERT_NE(rows, nullptr);
      double sum = 0, moment = 0;
      for (int32_t y : {300, 540, 800}) {
        const uint32_t* row = rows->ScanLines32(y);
        for (int32_t x = 1480; x < 1640; ++x) {
          const double dark = std::max(0.0, 128.0 - double(row[x] & 255));
          sum += dark;
          moment += dark * (x + 0.5);
        }
      }
      ASSERT_GT(sum, 0) << "frame " << frame;
      got.push_back(moment / sum);
      worst = std::max(worst, std::fabs(got.back() - want[size_t(frame)]));
    }
    EXPECT_LE(worst, 0.1);
    std::vector<double> steps;
    for (size_t i = 1; i < got.size(); ++i) steps.push_back(got[i] - got[i - 1]);
    double mean = 0, var = 0;
    for (double s : steps) mean += s / double(steps.size());
    for (double s : steps) var += (s - mean) * (s - mean) / double(steps.size());
    EXPECT_LE(std::sqrt(var), 0.06);
  }
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// A sprite sheet with hostile keys draws a frame and comes back.
TEST_F(ImageDrawing, HostileSpriteSheetDraws) {
  MakeScreen(160, 120);
  TPictures pictures;
  const std::string sheet =
      pictures.Make("sheet.png", "-size 40x20 xc:'#ff0000' -fill '#0000ff' -draw 'rectangle 20,0 39,19'");
  TImageRig rig({"object A:Image",
                 "ImageName=" + sheet,
                 "FitMode=None",
                 "AnimEnable=1",
                 "AnimColumns=0",
                 "AnimRows=0",
                 "AnimCount=1000000000",
                 "AnimInterval=0",
                 "end",
                 "object B:Image",
                 "ImageName=" + sheet,
                 "FitMode=None",
                 "AnimEnable=1",
                 "AnimColumns=2",
                 "AnimCount=2",
                 "AnimInterval=0",
                 "object KeyPoint1:KeyPoint",
                 "Time=0",
                 "Position=50,0",
                 "end",
                 "end"},
                160, 120);
  for (double t : {0.0, 1.5, 2500.0}) {
    rig.MoveTo(t);
    core::TRef<raster::TImage> frame = DrawSlide(rig);
    ASSERT_NE(frame, nullptr);
  }
  // One 1 ms frame each: at 2.5 s the two-cell sheet shows a cell of its own.
  const int32_t f = rig.Image(1)->CurrentFrame();
  EXPECT_TRUE(f == 0 || f == 1);
  EXPECT_EQ(rig.Image(0)->CurrentFrame(), 0);
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// Border widths that are no numbers never reach the framing: the default
// width is used and every size stays finite.
TEST(ImageObject, BorderWidthIsAlwaysFinite) {
  TTempFolder dir;
  const std::string path = dir / "p.png";
  test_support::CommandOutput("convert -size 40x20 xc:'#808080' '" + path + "'");
  for (const char* width : {"nan", "inf", "-inf", "1e999"}) {
    SCOPED_TRACE(width);
    TImageRig rig(
        {"object A:Image", "ImageName=" + path, "EnableBorder=1", std::string("BorderWidth=") + width, "end"},
        160, 120);
    rig.MoveTo(0);
    TXylImage* a = rig.Image();
    ASSERT_NE(a->Picture(), nullptr);
    EXPECT_EQ(a->BorderParams().BorderWidth, 1.5f);
    EXPECT_FLOAT_EQ(a->BorderOffset(), 0.3f);
    EXPECT_TRUE(std::isfinite(a->NaturalSize.X) && std::isfinite(a->NaturalSize.Y));
  }
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// The texture level follows the largest size the object reaches on screen:
// a 4000 x 2000 picture in a 640 x 360 slide (drawn 640 x 320) is drawn from
// level 2 (1000 x 500, the deepest still larger than 853 x 427 at the texture
// scale 4 / 3). The slide measures at keyframe times, before the picture is
// open: the opened picture has it measured again.
TEST(ImageObject, TextureLevelFollowsTheLargestSize) {
  TTempFolder dir;
  const std::string path = dir / "big.png";
  test_support::CommandOutput("convert -size 4000x2000 xc:'#808080' '" + path + "'");
  TImageRig rig({"object A:Image", "ImageName=" + path, "object KeyPoint1:KeyPoint", "Time=0", "end", "end"},
                640, 360);
  rig.Host->TextureScale = 4.0 / 3;
  rig.MoveTo(0);
  rig.MoveTo(0);
  TXylImage* a = rig.Image();
  ASSERT_NE(a->Picture(), nullptr);
  EXPECT_NEAR(a->LargestSize.X, 640, 1);
  EXPECT_EQ(a->MipLevel(), 2);
}

}  // namespace
}  // namespace scene

namespace scene {
namespace {

// A sprite sheet drawn from a reduced texture level shows its current cell
// whole: the margins between the cells count at that level, so a late cell
// neither shows the end of the one before it nor the transparent margin
// between them (a line of the background through the picture). Eight cells
// of 640 x 480 drawn 160 x 120 come from a reduced level; the reference is
// ImageMagick's crop of the sheet.
TEST_F(ImageDrawing, SpriteCellsFromAReducedLevelShowWhole) {
  MakeScreen(160, 120);
  TPictures pictures;
  const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00",
                           "#ff00ff", "#00ffff", "#ff8000", "#8000ff"};
  std::string cells = "-size 640x480";
  for (const char* c : colours) cells += std::string(" xc:'") + c + "'";
  const std::string sheet = pictures.Make("sheet.png", cells + " +append");
  TImageRig rig(
      {"object A:Image", "ImageName=" + sheet, "AnimEnable=1", "AnimColumns=8", "AnimRows=1", "AnimCount=8",
       "AnimInterval=100,100,100,100,100,100,100,100", "object KeyPoint1:KeyPoint", "Time=0", "end", "end"},
      160, 120);
  for (int32_t cell : {1, 4, 7}) {
    SCOPED_TRACE(cell);
    rig.MoveTo(cell * 100.0 + 50);
    rig.MoveTo(cell * 100.0 + 50);
    TXylImage* a = rig.Image();
    ASSERT_NE(a->Picture(), nullptr);
    ASSERT_EQ(a->CurrentFrame(), cell);
    core::TRef<raster::TImage> frame = DrawSlide(rig);
    ASSERT_NE(frame, nullptr);
    ASSERT_GE(a->MipLevel(), 1);
    const std::string want = TPictures::Rgb(pictures.Make(
        "cell.png", Quote(sheet) + " -crop 640x480+" + std::to_string(640 * cell) + "+0 +repage -scale 1x1"));
    ASSERT_EQ(want.size(), size_t(3));
    const auto* w = reinterpret_cast<const uint8_t*>(want.data());
    int32_t worst = 0;
    // Every pixel but the outermost ring, which the edge filtering blends.
    for (int32_t y = 1; y < 119; ++y)
      for (int32_t x = 1; x < 159; ++x) {
        const uint32_t got = Pixel(frame.Get(), x, y);
        worst = std::max({worst, std::abs(int32_t(got >> 16 & 255) - w[0]),
                          std::abs(int32_t(got >> 8 & 255) - w[1]), std::abs(int32_t(got & 255) - w[2])});
      }
    EXPECT_LE(worst, 2);
  }
}

}  // namespace
}  // namespace scene
