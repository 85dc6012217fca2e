// The runtime slide and its host: timing and rescaled keyframes read from
// project nodes, backgrounds read and drawn (against numpy), the background
// picture cache and its tile bound, measuring, the mouse rule, the generated
// pictures, the "ExeGUID" key (a fixture made with printf and iconv), the
// object factory table and the main-image lookup.
#include "scene/runtime_slide.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <limits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/simd_level.h"
#include "core/tests/test_support.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "scene/box_object.h"
#include "scene/button_object.h"
#include "scene/image_object.h"
#include "scene/text_object.h"
#include "scene/video_object.h"
#include "scene/viewport_object.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/file_access_support.h"
#include "scene/tests/filter_test_support.h"
#include "scene/tests/scene_render_support.h"
#include "scene/tests/slide_test_support.h"
#include "text/glyph_cache.h"
#include "text/win_vectorizer.h"

namespace scene {
namespace {

using test_support::Document;

// The names of the test objects drawn, while a test listens.
std::vector<core::UString>* g_Drawn = nullptr;

// A test class: natural size from "TestSize", a mouse look when "TestLook=1".
class TLookObject : public TXylObject {
 public:
  using TXylObject::TXylObject;
  void Draw(render3d::T3DDrawer* Drawer) override {
    if (g_Drawn) g_Drawn->push_back(Name);
    TXylObject::Draw(Drawer);
  }
  void LoadFromIni() override {
    TXylObject::LoadFromIni();
    const core::TCommaList size = core::TCommaList::Split(
        Props->FindKey(u"TestSize") ? Props->FindKey(u"TestSize")->GetValueBytes() : core::TByteString(), ',');
    SetNaturalSize({float(size.GetFloatDef(0, 0)), float(size.GetFloatDef(1, 0))});
    Look = Props->ReadKeyBool(u"TestLook", false);
    Main = Props->ReadKeyBool(u"TestMain", false);
  }
  bool HasMouseLook() override { return Look; }
  void SetMouseLook(int32_t State) override { LookState = State; }
  bool GetMainImage(core::UString& FileName, core::TRef<raster::TImage>& Picture) override {
    if (!Main) return false;
    FileName = Name + u".jpg";
    Picture = nullptr;
    return true;
  }
  void LargestSizeChanged() override { ++SizeChanges; }
  bool Look = false, Main = false;
  int32_t LookState = -1, SizeChanges = 0;
};

core::TRef<TXylObject> MakeLookObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props) {
  if (Kind == xkUnknown) return nullptr;
  return core::New<TLookObject>(Parent, Props);
}

// A project of Main, Slide1 (with Objects in its root block) and Times.
struct TProject {
  TProject(const std::vector<std::string>& Main, const std::vector<std::string>& Slide,
           const std::vector<std::string>& Objects, const std::vector<std::string>& Times) {
    std::vector<std::string> text = {"[Main]"};
    text.insert(text.end(), Main.begin(), Main.end());
    text.push_back("[Slide1]");
    text.insert(text.end(), Slide.begin(), Slide.end());
    text.push_back("object Slide:Root");
    text.insert(text.end(), Objects.begin(), Objects.end());
    text.push_back("end");
    text.push_back("[Times]");
    text.insert(text.end(), Times.begin(), Times.end());
    Doc = Document(text);
  }
  ini::TIniList* Node(const char16_t* Name) const { return Doc->FindSection(Name); }
  core::TRef<ini::TIniFile> Doc;
};

// A slide of W x H loaded from a project, made with the test classes.
struct TRig {
  explicit TRig(const TProject& P, int32_t Index = 0, double Incoming = 0, double Outgoing = 0, float W = 1920,
                float H = 1080, core::TRef<TXylSlideHost> AHost = nullptr) {
    previous_ = SetCreateSceneObjectHook(MakeLookObject);
    Host = AHost ? AHost : test_support::MakeTestHost();
    Slide = core::New<TXylSlide>(Host.Get(), 7);
    Slide->SetNaturalSize({W, H});
    Slide->LoadSlide(P.Node(u"Main"), P.Node(u"Slide1"), P.Node(u"Times"), false, Index, Incoming, Outgoing,
                     false);
  }
  ~TRig() {
    Slide = nullptr;
    SetCreateSceneObjectHook(previous_);
  }
  TLookObject* Child(int32_t I) const { return dynamic_cast<TLookObject*>(Slide->GetChild(I)); }
  core::TRef<TXylSlideHost> Host;
  core::TRef<TXylSlide> Slide;

 private:
  TCreateSceneObjectFunc previous_;
};

const std::vector<std::string> kFiveSlides = {"opt_slidescount=5", "opt_synchpos0=0",     "opt_synchpos1=4000",
                                              "opt_synchpos2=9000", "opt_synchpos3=12000", "opt_synchpos4=20000",
                                              "opt_synchpos5=26000"};

TEST(RuntimeSlide, TimingFromTheTimesNode) {
  TProject p({}, {}, {}, kFiveSlides);
  struct {
    int32_t Index;
    double Begin, NextBegin;
  } cases[] = {{0, 0, 4000}, {1, 4000, 9000}, {4, 20000, 26000}, {5, 26000, 26000}, {-1, 0, 0}, {9, 0, 0}};
  for (const auto& c : cases) {
    TRig rig(p, c.Index, 500, 1000);
    EXPECT_EQ(rig.Slide->Begin, c.Begin) << c.Index;
    EXPECT_EQ(rig.Slide->NextBegin, c.NextBegin) << c.Index;
    EXPECT_EQ(rig.Slide->Index, c.Index);
    EXPECT_EQ(rig.Slide->GetAnchorTime(xoPrevEffectEnd), c.Begin + 500);
    EXPECT_EQ(rig.Slide->GetAnchorTime(xoSlideEnd), c.NextBegin + 1000);
    EXPECT_EQ(rig.Slide->Props->Duration, int32_t(c.NextBegin - c.Begin) + 1000);
    EXPECT_EQ(rig.Slide->Props->Outgoing(), 1000);
    EXPECT_EQ(rig.Slide->Props->Incoming(), 500);
  }
  TRig rig(p, 1);
  EXPECT_EQ(rig.Slide->Tag, 7);
  EXPECT_EQ(rig.Slide->Name, u"Slide1");
  EXPECT_THROW(rig.Slide->GetAnchorTime(4), core::EAssertionFailed);
}

// One object with a keyframe authored at 3000 ms.
const std::vector<std::string> kKeyAt3000 = {"object A:Image", "TestSize=10,10", "object KeyPoint1:KeyPoint",
                                             "Time=3000",      "Opacity=50",     "end",
                                             "end"};

TEST(RuntimeSlide, ScaleModesMoveTheKeyframes) {
  // Slide 0 lasts 14000 + 2000 outgoing = 16000 ms; made for 6000, 3000, 2000.
  const std::vector<std::string> times = {"opt_slidescount=2", "opt_synchpos0=0", "opt_synchpos1=14000"};
  struct {
    const char* Mode;
    double Want;
  } cases[] = {{"ScaleMode=1", 6000}, {"ScaleMode=2", 3000 * 14000.0 / 6000}, {"ScaleMode=0", 3000},
               {"ScaleMode=7", 3000}};
  for (const auto& c : cases) {
    TProject p({}, {c.Mode, "ScaleTimes=6000,3000,2000"}, kKeyAt3000, times);
    TRig rig(p, 0, 3000, 2000);
    ASSERT_EQ(rig.Slide->Props->ChildCount(), 1);
    EXPECT_NEAR(rig.Slide->Props->Child(0)->KeyFrame(0)->Time, c.Want, 0.5) << c.Mode;
    EXPECT_EQ(rig.Slide->Props->Duration, 16000) << c.Mode;
  }
  // A base sum of 0 disables rescaling; missing parts are 0.
  TProject zero({}, {"ScaleMode=1", "ScaleTimes=0"}, kKeyAt3000, times);
  TRig rig(zero, 0, 3000, 2000);
  EXPECT_NEAR(rig.Slide->Props->Child(0)->KeyFrame(0)->Time, 3000, 0.5);
}

TEST(RuntimeSlide, BackgroundKeys) {
  struct {
    std::vector<std::string> Main, Slide;
    uint8_t Kind;
    raster::TFColor C1, C2;
    const char16_t* File;
    float Size;
  } cases[] = {
      // Style 0 takes the main node's "opt_" keys (COLORREF: red in the low byte).
      {{"opt_bstyle=1", "opt_bcolor=255"}, {"bstyle=0"}, bkColor, {0, 0, 255}, {0, 0, 0}, u"", 100},
      {{"opt_bstyle=1", "opt_bcolor=255"}, {}, bkColor, {0, 0, 255}, {0, 0, 0}, u"", 100},
      // Style 3 with direction 0 ends reading: black, solid.
      {{}, {"bstyle=3", "bcolorstyle=0", "bcolor1=255", "bcolor2=65280"}, bkColor, {0, 0, 0}, {0, 0, 0}, u"",
       100},
      {{}, {"bstyle=3", "bcolorstyle=1", "bcolor1=255", "bcolor2=16711680"}, bkGradient2, {0, 0, 255},
       {255, 0, 0}, u"", 100},
      {{}, {"bstyle=3", "bcolorstyle=2", "bcolor1=255", "bcolor2=16711680"}, bkGradient1, {0, 0, 255},
       {255, 0, 0}, u"", 100},
      {{}, {"bstyle=2", "bfn=pic.png", "bsize=50"}, bkPicture, {0, 0, 0}, {0, 0, 0}, u"pic.png", 50},
      {{}, {"bstyle=2", "bfn="}, bkColor, {0, 0, 0}, {0, 0, 0}, u"", 100},
      {{}, {"bstyle=1", "bcolor=junk"}, bkColor, {0, 0, 0}, {0, 0, 0}, u"", 100},
      {{"opt_bstyle=3", "opt_bcolorstyle=1", "opt_bcolor1=65280"}, {}, bkGradient2, {0, 255, 0}, {0, 0, 0}, u"",
       100},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    TProject p(c.Main, c.Slide, {}, {});
    TRig rig(p);
    const TSlideBackground& b = rig.Slide->Background();
    EXPECT_EQ(b.Kind, c.Kind) << n;
    EXPECT_EQ(b.Color1.R, c.C1.R) << n;
    EXPECT_EQ(b.Color1.G, c.C1.G) << n;
    EXPECT_EQ(b.Color1.B, c.C1.B) << n;
    EXPECT_EQ(b.Color2.R, c.C2.R) << n;
    EXPECT_EQ(b.Color2.B, c.C2.B) << n;
    EXPECT_EQ(b.FileName, c.File) << n;
    EXPECT_FLOAT_EQ(b.Size, c.Size) << n;
    // Colour management off: display colours as stored.
    EXPECT_EQ(b.Display1.R, b.Color1.R) << n;
    ++n;
  }
}

TEST(RuntimeSlide, SettersMarkTheContentChanged) {
  TProject p({}, {}, {}, {});
  TRig rig(p);
  rig.Slide->MoveToTime(0, true);
  rig.Slide->StoreDrawnState(true);
  rig.Slide->SetBackgroundFile(u"");
  EXPECT_FALSE(rig.Slide->ChangedA);
  rig.Slide->SetBackgroundFile(u"A.png");
  EXPECT_TRUE(rig.Slide->ChangedA);
  rig.Slide->StoreDrawnState(true);
  rig.Slide->SetBackgroundFile(u"a.PNG");  // the same file without regard to case
  EXPECT_FALSE(rig.Slide->ChangedA);
  // A solid second background shows colour 1's display colour for both.
  rig.Slide->SetSecondBackground(2, bkColor, raster::MakeFColor(1, 2, 3), raster::MakeFColor(4, 5, 6), u"", 100);
  EXPECT_EQ(rig.Slide->SecondOpacity(), 1);
  EXPECT_EQ(rig.Slide->SecondBackground().Display2.R, rig.Slide->SecondBackground().Display1.R);
  rig.Slide->SetSecondBackground(0.5f, bkGradient1, raster::MakeFColor(1, 2, 3), raster::MakeFColor(4, 5, 6), u"",
                                 100);
  EXPECT_EQ(rig.Slide->SecondOpacity(), 0.5f);
  EXPECT_NE(rig.Slide->SecondBackground().Display2.R, rig.Slide->SecondBackground().Display1.R);
}

// ---- the ExeGUID key -------------------------------------------------------------------

class ExeGuid : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("xyl_exeguid_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    before_ = text::FontCache()->OwnerKey();
  }
  void TearDown() override {
    text::FontCache()->SetOwnerKey(before_);
    std::filesystem::remove_all(dir_);
  }
  // Runs a shell command in the fixture's folder.
  void Shell(const std::string& Command) {
    ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && " + Command).c_str()), 0) << Command;
  }
  core::TRef<TXylSlideHost> Host() {
    core::TRef<TFileAccessor> accessor = CreateRealFileAccessor();
    accessor->ProjectFolder = test_support::U(dir_.string());
    return test_support::MakeTestHost(accessor.Get());
  }
  std::filesystem::path dir_;
  core::UString before_;
};

TEST_F(ExeGuid, SetsTheFontCacheKey) {
  // 38 code units: the count, then the text in UTF-16LE.
  Shell("printf '\\046\\000\\000\\000' > ExeGUID && printf '{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}' | "
        "iconv -f UTF-8 -t UTF-16LE >> ExeGUID");
  ASSERT_EQ(std::filesystem::file_size(dir_ / "ExeGUID"), 4u + 2 * 38);
  core::TRef<TXylSlideHost> host = Host();
  EXPECT_EQ(text::FontCache()->OwnerKey(), u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
}

TEST_F(ExeGuid, LengthsBeyondTheFileAreIgnored) {
  text::FontCache()->SetOwnerKey(u"kept");
  // 10^6 and 10^9 units claimed, 2 present; 5 claimed; a count cut short.
  // (ASSERT: a reader that trusts the count stops the test at the first.)
  for (const char* head : {"\\100\\102\\017\\000", "\\000\\312\\232\\073", "\\005\\000\\000\\000",
                           "\\001\\000"}) {
    Shell(std::string("printf '") + head + "' > ExeGUID && printf 'ab' | iconv -f UTF-8 -t UTF-16LE >> ExeGUID");
    core::TRef<TXylSlideHost> host = Host();
    ASSERT_EQ(text::FontCache()->OwnerKey(), u"kept") << head;
  }
  // No file: nothing changes.
  std::filesystem::remove(dir_ / "ExeGUID");
  core::TRef<TXylSlideHost> host = Host();
  EXPECT_EQ(text::FontCache()->OwnerKey(), u"kept");
}

// Odd files under the name: a FIFO, a folder, odd byte counts, a byte-order
// mark, bytes that are no UTF-16. Nothing hangs; whole counts are taken.
TEST_F(ExeGuid, OddFilesUnderTheName) {
  text::FontCache()->SetOwnerKey(u"kept");
  Shell("mkfifo ExeGUID");
  {
    core::TRef<TXylSlideHost> host = Host();  // a FIFO is no file: returns at once
    EXPECT_EQ(text::FontCache()->OwnerKey(), u"kept");
  }
  Shell("rm ExeGUID && mkdir ExeGUID");
  {
    core::TRef<TXylSlideHost> host = Host();
    EXPECT_EQ(text::FontCache()->OwnerKey(), u"kept");
  }
  Shell("rmdir ExeGUID");
  struct {
    const char* Bytes;
    const char16_t* Key;
  } cases[] = {
      {"\\002\\000\\000\\000a\\000b\\000c", u"ab"},  // an odd byte left over
      {"\\002\\000\\000\\000a\\000b", u"kept"},         // 3 of 4 bytes
      {"\\002\\000\\000\\000\\377\\376a\\000", u"\uFEFFa"},  // the mark is a unit like others
      {"\\001\\000\\000\\000\\000\\330", u"\xD800"},  // a lone surrogate is kept as it is
      {"\\000\\000\\000\\000", u""},
      {"", u"kept"},
      {"\\377\\377\\377\\377", u"kept"},
  };
  for (const auto& c : cases) {
    text::FontCache()->SetOwnerKey(u"kept");
    Shell(std::string("printf '") + c.Bytes + "' > ExeGUID");
    core::TRef<TXylSlideHost> host = Host();
    EXPECT_EQ(text::FontCache()->OwnerKey(), c.Key) << c.Bytes;
  }
}

// ---- generated pictures ---------------------------------------------------------------

TEST(SlideHost, GeneratedPictures) {
  int32_t asked = -1;
  core::TRef<TXylSlideHost> host =
      test_support::MakeTestHost(nullptr, 40, 20, [&](int32_t Index) -> core::TRef<raster::TImage> {
        asked = Index;
        auto bitmap = raster::CreateSysBitmap({4, 4}, raster::pfA8R8G8B8.Get());
        bitmap->FillRect({0, 0, 4, 4}, raster::MakeFColorA(10, 20, 30, 255));
        return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"res");
      });
  core::TRef<raster::TImage> blank = host->LoadGeneratedImage(u"SlideEffectBuffer:");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->Params().Name, u"zaglushka for slide-effect buffer");
  EXPECT_EQ(blank->Params().Size.Width, 40);
  EXPECT_EQ(blank->Params().Size.Height, 20);
  core::TRef<raster::TImage> res = host->LoadGeneratedImage(u"EffectResource:3");
  ASSERT_TRUE(res);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(res->Params().Name, u"effect resource");
  EXPECT_EQ(res->Params().Size.Width, 40);
  EXPECT_EQ(res->GetSysBitmap(true, false, false)->ScanLines32(10)[20] & 0xFFFFFF, 0x0A141Eu);
  EXPECT_FALSE(host->LoadGeneratedImage(u"EffectResource:x"));
  EXPECT_FALSE(host->LoadGeneratedImage(u"EffectResource:"));
  EXPECT_FALSE(host->LoadGeneratedImage(u"Something else"));
  EXPECT_FALSE(host->LoadGeneratedImage(u"text: lower case prefix"));
  // A button theme that is not loaded.
  EXPECT_FALSE(host->LoadGeneratedImage(u"Button: Skin:0:100:0:0:0"));
  core::TRef<raster::TImage> mask = host->LoadGeneratedImage(u"PresetedMask:30:20:1:10:0");
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->Params().Size.Width, 30);
  // Without the callback: nil.
  EXPECT_FALSE(test_support::MakeTestHost()->LoadGeneratedImage(u"EffectResource:1"));
}

TEST(SlideHost, MaskPicturesTakeAlphaFromTheColours) {
  core::TRef<TFileAccessor> accessor = CreateRealFileAccessor();
  core::TRef<TCallbackHandle> provider =
      accessor->Source()->AddImageProvider([](TFileSource*, const core::UString& Name) -> core::TRef<raster::TImage> {
        if (Name != u"shape.pic") return nullptr;
        auto bitmap = raster::CreateSysBitmap({2, 1}, raster::pfA8R8G8B8.Get());
        bitmap->ScanLines32(0)[0] = 0xFF204080;  // opaque: alpha from the largest component
        bitmap->ScanLines32(0)[1] = 0xFF000000;
        return raster::CreateImageFromBitmap(bitmap.Detach(), true, Name);
      });
  core::TRef<TXylSlideHost> host = test_support::MakeTestHost(accessor.Get());
  core::TRef<raster::TImage> mask = host->LoadGeneratedImage(u"Mask: shape.pic");
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->Params().Name, u"Mask: shape.pic");
  raster::TSysBitmap* b = mask->GetSysBitmap(true, false, false);
  EXPECT_EQ(b->ScanLines32(0)[0] >> 24, 0x80u);
  EXPECT_EQ(b->ScanLines32(0)[1] >> 24, 0u);
}

TEST(SlideHost, SizedTextPlaceholders) {
  int32_t w = 0, h = 0;
  core::UString text;
  EXPECT_TRUE(ParseTextWithSizeName(u"TextWithSize:120:40:a:b", w, h, text));
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 40);
  EXPECT_EQ(text, u"a:b");
  EXPECT_FALSE(ParseTextWithSizeName(u"TextWithSize:12", w, h, text));
  EXPECT_FALSE(ParseTextWithSizeName(u"TextWithSize:x:4:t", w, h, text));

  core::TRef<TXylSlideHost> host = test_support::MakeTestHost();
  core::TRef<raster::TImage> placeholder = host->LoadGeneratedImage(u"TextWithSize:120:50:Photo");
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->Params().Name, u"Sized Text Zaglushka");
  raster::TSysBitmap* b = placeholder->GetSysBitmap(true, false, false);
  ASSERT_EQ(b->Width(), 120);
  ASSERT_EQ(b->Height(), 50);
  EXPECT_EQ(b->ScanLines32(0)[0], 0xFFAAAAAAu);  // the rim, inset round(50 x 0.02) = 1
  EXPECT_EQ(b->ScanLines32(1)[1], 0xFF646464u);
  // Sizes from project names out of 1 .. 16384: no picture, no assertion.
  for (const char16_t* name : {u"TextWithSize:0:0:t", u"TextWithSize:0:10:t", u"TextWithSize:10:-3:t",
                               u"TextWithSize:16385:10:t", u"TextWithSize:2000000000:2000000000:t"})
    EXPECT_FALSE(host->LoadGeneratedImage(name)) << core::UTF16ToUTF8(name);
  // Garbage where the sizes go: no size, no picture.
  for (const char16_t* name : {u"TextWithSize:", u"TextWithSize::", u"TextWithSize:::", u"TextWithSize::4:t",
                               u"TextWithSize:4::t", u"TextWithSize:1e3:4:t", u"TextWithSize:0x10:4:t",
                               u"TextWithSize:99999999999999999999:4:t", u"TextWithSize:4.5:4:t",
                               u"TextWithSize:\uFF14:4:t", u"TextWithSize:-:4:t"})
    EXPECT_FALSE(host->LoadGeneratedImage(name)) << core::UTF16ToUTF8(name);
  // Extreme shapes and texts stay within the picture.
  const core::UString longText = u"TextWithSize:300:40:" + core::UString(20000, u'W');
  for (const core::UString& name : {core::UString(u"TextWithSize:16384:1:t"), core::UString(u"TextWithSize:1:2000:t"),
                                    core::UString(u"TextWithSize:8:8:"), longText}) {
    core::TRef<raster::TImage> picture = host->LoadGeneratedImage(name);
    EXPECT_TRUE(picture) << core::UTF16ToUTF8(name.substr(0, 40));
  }
}

TEST(SlideHost, Extractors) {
  core::TRef<TXylSlideHost> host = test_support::MakeTestHost();
  auto a = core::New<TAbstractExtractorWrapper>(u"clip.mp4");
  host->AddExtractor(a);
  EXPECT_EQ(host->FindExtractor(u"clip.mp4").Get(), a.Get());
  EXPECT_FALSE(host->FindExtractor(u"CLIP.mp4"));
  EXPECT_EQ(host->RemoveExtractor(a.Get()).Get(), a.Get());
  EXPECT_FALSE(host->RemoveExtractor(a.Get()));
  EXPECT_EQ(host->ExtractorCount(), 0);
  EXPECT_EQ(host->TextureScale, GetProcessTextureScale());
}

// ---- the factory and the main image -------------------------------------------------------

TEST(ObjectFactory, KindsWithoutAClassMakeNothing) {
  // The object classes register at start; the other kinds have no class.
  for (int32_t kind = 0; kind < 256; ++kind) {
    auto props = core::New<TXylObjectProps>();
    props->Kind = uint8_t(kind);
    core::TRef<TXylObject> made = CreateDefaultSceneObject(uint8_t(kind), nullptr, props.Get());
    if (kind == xkImage || kind == xkAniImage)
      EXPECT_TRUE(made && typeid(*made) == typeid(TXylImage)) << kind;
    else if (kind == xkText)
      EXPECT_TRUE(dynamic_cast<TXylText*>(made.Get())) << kind;
    else if (kind == xkButton)
      EXPECT_TRUE(dynamic_cast<TXylButton*>(made.Get())) << kind;
    else if (kind == xkFrame || kind == xkBox || kind == xkSplitter)
      EXPECT_TRUE(made && typeid(*made) == typeid(TXylBox)) << kind;
    else if (kind == xkVideo)
      EXPECT_TRUE(made && typeid(*made) == typeid(TXylVideo)) << kind;
    else if (kind == xkViewPort)
      EXPECT_TRUE(made && typeid(*made) == typeid(TXylViewPort)) << kind;
    else if (kind == xkMaskStencil)
      EXPECT_TRUE(made && typeid(*made) == typeid(TXylMaskStencil)) << kind;
    else if (kind == xkMaskContent)
      EXPECT_TRUE(made && typeid(*made) == typeid(TXylMaskContent)) << kind;
    else
      EXPECT_FALSE(made) << kind;
  }
  // A registered class is made for its kind only.
  const TCreateSceneObjectFunc before = RegisterSceneObjectClass(xkBox, MakeLookObject);
  const TCreateSceneObjectFunc hook = SetCreateSceneObjectHook(CreateDefaultSceneObject);
  TProject p({}, {}, {"object B:Box", "TestSize=5,5", "end", "object U:Nonsense", "end", "object I:Image", "end"},
             {});
  {
    core::TRef<TXylSlideHost> host = test_support::MakeTestHost();
    auto slide = core::New<TXylSlide>(host.Get());
    slide->LoadSlide(nullptr, p.Node(u"Slide1"), nullptr, false, 0, 0, 0, false);
    ASSERT_EQ(slide->GetChildCount(), 2);
    EXPECT_EQ(slide->GetChild(0)->Name, u"B");
    EXPECT_EQ(slide->GetChild(1)->Name, u"I");
    EXPECT_TRUE(dynamic_cast<TXylImage*>(slide->GetChild(1)));
    slide->MoveToTime(0, true);
  }
  SetCreateSceneObjectHook(hook);
  RegisterSceneObjectClass(xkBox, before);
  EXPECT_THROW(RegisterSceneObjectClass(12, MakeLookObject), core::EAssertionFailed);
}

TEST(ObjectFactory, MainImageDepthFirst) {
  TProject p({}, {},
             {"object A:Image", "TestSize=5,5", "object A1:Image", "TestMain=1", "end", "end", "object B:Image",
              "TestMain=1", "end"},
             {});
  TRig rig(p);
  core::UString file;
  core::TRef<raster::TImage> picture;
  TXylObject* found = FindMainImage(rig.Slide.Get(), file, picture);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name, u"A1");
  EXPECT_EQ(file, u"A1.jpg");
  EXPECT_EQ(FindMainImage(rig.Child(1), file, picture)->Name, u"B");
  TProject none({}, {}, {"object A:Image", "end"}, {});
  TRig empty(none);
  EXPECT_EQ(FindMainImage(empty.Slide.Get(), file, picture), nullptr);
  EXPECT_EQ(FindMainImage(nullptr, file, picture), nullptr);
}

// ---- measuring and time ----------------------------------------------------------------

TEST(RuntimeSlide, MeasuresLargestOnScreenSizes) {
  TProject p({}, {},
             {"object A:Image", "TestSize=400,300", "object KeyPoint1:KeyPoint", "Time=0", "ScaleX=50",
              "ScaleY=50", "end", "object KeyPoint2:KeyPoint", "Time=2000", "ScaleX=100", "ScaleY=100", "end",
              "end",
              // Pushed back by half the slide height: 1 / (1 + 540 / 2160) = 0.8.
              "object Far:Image", "TestSize=400,300", "object KeyPoint1:KeyPoint", "Time=0", "ZPos=100", "end",
              "end"},
             {"opt_slidescount=1", "opt_synchpos0=0", "opt_synchpos1=5000"});
  TRig rig(p);
  rig.Slide->MoveToTime(1000, true);
  EXPECT_TRUE(rig.Slide->Measured());
  // The largest size over the keyframe times (at 2000 ms: 1440 x 1080).
  EXPECT_NEAR(rig.Child(0)->LargestSize.X, 1440, 0.01);
  EXPECT_NEAR(rig.Child(0)->LargestSize.Y, 1080, 0.01);
  EXPECT_NEAR(rig.Child(1)->LargestSize.X, 1440 * 0.8, 0.01);
  EXPECT_NEAR(rig.Slide->LargestSize.X, 1920, 0.01);
  EXPECT_EQ(rig.Child(0)->SizeChanges, 1);
  // Measuring returned to the time asked for.
  EXPECT_NEAR(rig.Child(0)->ScaleFactorX, 3.6 * 0.75, 1e-5);
  // Measured once per load.
  rig.Slide->MoveToTime(1500, true);
  EXPECT_EQ(rig.Child(0)->SizeChanges, 1);
}

TEST(RuntimeSlide, MoveToTimeReturnsAtOnceWhenNothingChanged) {
  TProject p({}, {}, kKeyAt3000, {"opt_slidescount=1", "opt_synchpos0=0", "opt_synchpos1=5000"});
  TRig rig(p);
  rig.Slide->MoveToTime(1000, true);
  EXPECT_EQ(rig.Slide->SlideTime, 1000);
  rig.Slide->StoreDrawnState(true);
  rig.Slide->SetTime(4000, true);  // moves the values behind MoveToTime's back
  rig.Slide->MoveToTime(1000, true);
  EXPECT_EQ(rig.Slide->SlideTime, 4000);  // unchanged: nothing was redone
  rig.Slide->ForcedMove = true;
  rig.Slide->MoveToTime(1000, true);
  EXPECT_EQ(rig.Slide->SlideTime, 1000);
}

// Objects nested Depth deep in Chains chains, each with keyframes that turn,
// move and scale it, time windows and hidden sides of their own.
std::vector<std::string> NestedAnimatedObjects(int32_t Chains, int32_t Depth, uint32_t Seed) {
  auto next = [&](double Range) {
    Seed = Seed * 1664525u + 1013904223u;
    return std::to_string((double(Seed >> 8) / double(1u << 24) - 0.5) * Range);
  };
  std::vector<std::string> lines;
  for (int32_t c = 0; c < Chains; ++c) {
    for (int32_t d = 0; d < Depth; ++d) {
      lines.push_back("object O" + std::to_string(c) + "_" + std::to_string(d) + ":Image");
      lines.push_back("TestSize=" + std::to_string(100 + 40 * d) + "," + std::to_string(80 + 30 * c));
      lines.push_back("HideMode=" + std::to_string((c + d) % 4));
      lines.push_back("ChildInvis=" + std::to_string((c + d) % 3 == 0));
      lines.push_back("FitMode=" + std::to_string((c + 2 * d) % 3));
      lines.push_back("PosMode=" + std::to_string((c + d) % 2));
      lines.push_back("DeltaTime1=" + std::to_string((c * 370 + d * 50) % 900));
      lines.push_back("DeltaTime2=" + std::to_string((c * 530 + d * 110) % 900));
      for (int32_t k = 0; k < 1 + (c + d) % 4; ++k) {
        lines.push_back("object KeyPoint" + std::to_string(k + 1) + ":KeyPoint");
        lines.push_back("Time=" + std::to_string(k * 1300));
        lines.push_back("Position=" + next(60) + "," + next(60));
        lines.push_back("ZPos=" + next(40));
        lines.push_back("ScaleX=" + next(150));
        lines.push_back("ScaleY=" + next(150));
        lines.push_back("Angle=" + next(360));
        lines.push_back("AngleX=" + next(360));
        lines.push_back("AngleY=" + next(360));
        lines.push_back("Opacity=" + next(200));
        lines.push_back("CenterPos=" + next(100) + "," + next(100));
        lines.push_back("end");
      }
    }
    for (int32_t d = 0; d < Depth; ++d) lines.push_back("end");
  }
  return lines;
}

// What a placement leaves in every object of Root's tree, bit for bit.
std::vector<uint8_t> PlacedState(TXylObject* Root) {
  std::vector<uint8_t> bytes;
  auto add = [&](const auto& V) {
    const auto* b = reinterpret_cast<const uint8_t*>(&V);
    bytes.insert(bytes.end(), b, b + sizeof V);
  };
  std::function<void(TXylObject*)> visit = [&](TXylObject* O) {
    add(O->Basis());
    add(O->World);
    add(O->CenterOffset);
    add(O->FrameRect);
    add(O->ScaleFactorX);
    add(O->ScaleFactorY);
    add(O->Props->LastTime);
    const bool flags[] = {O->BasisValid(), O->InTimeWindow(), O->IsHidden(), O->ChangedB != 0};
    add(flags);
    for (TXylObject* child : O->Children) visit(child);
  };
  visit(Root);
  return bytes;
}

// MoveToTime walks the tree once, timing and placing each object before its
// children; what it leaves equals timing the whole tree and then placing it,
// also after the tree changed between moves and while the slide measures.
TEST(RuntimeSlide, MoveToTimeEqualsTimingThenPlacingTheTree) {
  const std::vector<std::string> times = {"opt_slidescount=1", "opt_synchpos0=0", "opt_synchpos1=4000"};
  const TProject first({}, {}, NestedAnimatedObjects(4, 5, 54), times);
  const TProject second({}, {}, NestedAnimatedObjects(3, 7, 45), times);
  TRig walked(first), reference(first);
  const double moves[] = {-250, 0, 100, 1300, 1299.75, 2600, 3999, 4000, 4200, 1e9, 700};
  for (int32_t round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {  // another tree: the walk's remembered addresses are out of date
      for (TRig* rig : {&walked, &reference})
        rig->Slide->LoadSlide(second.Node(u"Main"), second.Node(u"Slide1"), second.Node(u"Times"), false, 0,
                              0, 0, false);
    }
    if (round == 2) {  // the same tree measured again
      walked.Slide->InvalidateSlideMeasure();
      reference.Slide->InvalidateSlideMeasure();
    }
    for (size_t i = 0; i < std::size(moves); ++i) {
      SCOPED_TRACE(moves[i]);
      walked.Slide->MoveToTime(moves[i], true);
      reference.Slide->SetTime(moves[i], true);
      reference.Slide->UpdatePlacement(true);
      ASSERT_EQ(PlacedState(walked.Slide.Get()), PlacedState(reference.Slide.Get()));
      if (i % 3 == 2) {
        walked.Slide->StoreDrawnState(true);
        reference.Slide->StoreDrawnState(true);
      }
    }
  }
}

// Every number a placement leaves in Root's tree, widened to double (exact)
// and as bits; a NaN counts as one value whatever its sign and payload (the
// compiler's choice among equal operand orders decides those).
std::vector<uint64_t> PlacedNumbers(TXylObject* Root) {
  std::vector<uint64_t> bits;
  auto add = [&](double V) {
    if (std::isnan(V)) V = std::numeric_limits<double>::quiet_NaN();
    uint64_t b;
    std::memcpy(&b, &V, sizeof b);
    bits.push_back(b);
  };
  auto point = [&](const core::T3DPoint& P) { add(P.X), add(P.Y), add(P.Z); };
  std::function<void(TXylObject*)> visit = [&](TXylObject* O) {
    const core::T3DBasis& b = O->Basis();
    point(b.Origin), point(b.U), point(b.V), point(b.W), add(b.InvDet);
    for (const auto& row : O->World)
      for (float v : row) add(v);
    for (double v : {O->SinX, O->CosX, O->SinY, O->CosY, O->SinZ, O->CosZ, O->ScaleFactorX, O->ScaleFactorY})
      add(v);
    add(O->CenterOffset.X), add(O->CenterOffset.Y);
    add(O->FrameRect.Left), add(O->FrameRect.Top), add(O->FrameRect.Right), add(O->FrameRect.Bottom);
    bits.push_back(uint64_t(O->BasisValid()) | uint64_t(O->IsHidden()) << 1);
    for (TXylObject* child : O->Children) visit(child);
  };
  visit(Root);
  return bits;
}

// Every object under Root, parents before their children.
std::vector<TXylObject*> Descendants(TXylObject* Root) {
  std::vector<TXylObject*> objects;
  std::function<void(TXylObject*)> collect = [&](TXylObject* O) {
    for (TXylObject* child : O->Children) {
      objects.push_back(child);
      collect(child);
    }
  };
  collect(Root);
  return objects;
}

// Places Slide's tree at each instruction-set level from scalar up and
// expects every level to leave the scalar code's numbers.
void ExpectPlacedAlikeAtEveryLevel(TXylObject* Slide) {
  std::vector<uint64_t> scalar;
  for (int32_t level = 0; level <= int32_t(core::MaxSimdLevel()); ++level) {
    SCOPED_TRACE(core::SimdLevelName(core::TSimdLevel(level)));
    const core::TSimdLevelScope scope{core::TSimdLevel(level)};
    Slide->UpdatePlacement(true);
    if (level == 0)
      scalar = PlacedNumbers(Slide);
    else
      ASSERT_EQ(PlacedNumbers(Slide), scalar);
  }
}

// The placement takes the same values to the same results at every
// instruction-set level: ordinary keyframed values, and values no keyframe
// gives (NaN, infinities, denormals, signed zeros, the float range's ends,
// huge angles) written into the sets and natural sizes.
TEST(RuntimeSlide, PlacementEqualsScalarAtEveryLevel) {
  const std::vector<std::string> times = {"opt_slidescount=1", "opt_synchpos0=0", "opt_synchpos1=4000"};
  const TProject project({}, {}, NestedAnimatedObjects(4, 5, 91), times);
  TRig rig(project);
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                       1e-40f, -1e-45f, -0.0f, 0.0f, 1e30f, -1e30f, 3.4e38f, -3.4e38f, 1.17549435e-38f,
                       123456789.f, -720.f, 90.f, 1.f, -1.f, 0.5f, 37.f};
  const int32_t params[] = {xpPosX,   xpPosY,  xpPosZ,   xpScaleX, xpScaleY,  xpAngle,
                            xpAngleX, xpAngleY, xpCenterX, xpCenterY, xpOpacity};
  uint32_t seed = 17;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const std::vector<TXylObject*> objects = Descendants(rig.Slide.Get());
  for (int32_t step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    rig.Slide->SetTime(step * 97.0, true);
    if (step >= 10)  // the first steps keep the keyframes' values
      for (TXylObject* o : objects) {
        for (int32_t p : params)
          if (next() >> 29 < 3) o->Props->Values[p] = odd[(next() >> 8) % std::size(odd)];
        if (next() >> 29 == 0) o->SetNaturalSize({odd[(next() >> 8) % std::size(odd)], 300});
      }
    ASSERT_NO_FATAL_FAILURE(ExpectPlacedAlikeAtEveryLevel(rig.Slide.Get()));
  }
}

// Right angles and their halves give axes with equal, opposite and almost-zero
// components; with huge scales and positions the placement's sums then cancel
// to a remainder that depends on the order of their terms: the lanes must keep
// the scalar code's order, which values in general position cannot tell.
TEST(RuntimeSlide, PlacementEqualsScalarWhenSumsCancel) {
  const std::vector<std::string> times = {"opt_slidescount=1", "opt_synchpos0=0", "opt_synchpos1=4000"};
  const TProject project({}, {}, NestedAnimatedObjects(3, 4, 12), times);
  TRig rig(project);
  const float angles[] = {0, 45, 90, 135, 180, -45, -90, 270};
  const float sizes[] = {1e20f, -1e20f, 3e19f, 1, -1, 3, 0.5f, 100, 0};
  uint32_t seed = 5;
  auto pick = [&](const auto& Values) {
    seed = seed * 1664525u + 1013904223u;
    return Values[(seed >> 8) % std::size(Values)];
  };
  const std::vector<TXylObject*> objects = Descendants(rig.Slide.Get());
  rig.Slide->SetTime(0, true);
  for (int32_t step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    for (TXylObject* o : objects) {
      o->FitMode = fmNone, o->PosMode = pmAbsolute;
      for (int32_t p : {xpAngle, xpAngleX, xpAngleY}) o->Props->Values[p] = pick(angles);
      for (int32_t p : {xpPosX, xpPosY, xpPosZ, xpScaleX, xpScaleY}) o->Props->Values[p] = pick(sizes);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectPlacedAlikeAtEveryLevel(rig.Slide.Get()));
  }
}

// Objects freed and made between moves leave the walk's remembered addresses
// out of date (a new object may even take a freed one's address): the walk
// still places the tree as timing and then placing it does, and never reads
// through an address it remembered (the sanitized build would stop there).
TEST(RuntimeSlide, MoveToTimeAfterObjectsFreedAndMadeBetweenMoves) {
  const std::vector<std::string> times = {"opt_slidescount=1", "opt_synchpos0=0", "opt_synchpos1=4000"};
  const TProject project({}, {}, NestedAnimatedObjects(4, 5, 77), times);
  TRig walked(project), reference(project);
  const double moves[] = {0, 1300, 2600, 700};
  const auto move = [&] {
    for (double t : moves) {
      SCOPED_TRACE(t);
      walked.Slide->MoveToTime(t, true);
      reference.Slide->SetTime(t, true);
      reference.Slide->UpdatePlacement(true);
      ASSERT_EQ(PlacedState(walked.Slide.Get()), PlacedState(reference.Slide.Get()));
    }
  };
  move();
  std::vector<core::TRef<TXylObject>> made;
  for (TRig* rig : {&walked, &reference}) {
    // Freed with its subtree cut off: the set was its only holder.
    TXylObject* freed = rig->Slide->GetChild(1)->Children[0];
    TXylObjectProps* props = freed->Props;
    props->Bind(nullptr);
    ASSERT_TRUE(rig->Slide->GetChild(1)->Children.empty());
    // Its set under another parent, deeper in the tree and earlier in the walk.
    made.push_back(core::New<TLookObject>(rig->Slide->GetChild(0)->Children[0], props));
  }
  move();
  // And freed again: the walk is shorter than its remembered addresses.
  for (core::TRef<TXylObject>& object : made) object->Props->Bind(nullptr);
  made.clear();
  move();
}

// A text made again measures the slide when its measure is out of date; a
// picture of another size put it out of date earlier in the same move, so
// the measure runs in the middle of the walk and leaves the tree at the
// slide's time, 0 at the earliest. The objects after the text stay at that
// time too, as when the tree is timed and then placed: none is left at the
// time asked for, out of its time window, beside objects at 0.
TEST(RuntimeSlide, MeasureInTheMiddleOfAMoveLeavesTheTreeAtOneTime) {
  text::InstallWinVectorizer();
  const std::vector<std::string> lines = {
      "object A:Image", "ImageName=TextWithSize:100:50:a", "end",
      "object T:Text", "Text=\"x\"", "object U:Image", "ImageName=TextWithSize:20:20:u", "end", "end",
      "object B:Image", "ImageName=TextWithSize:80:40:b",
      "object KeyPoint1:KeyPoint", "Time=0", "Position=0,0", "end",
      "object KeyPoint2:KeyPoint", "Time=1000", "Position=50,50", "end",
      "object C:Box", "Size=10,10", "end", "end"};
  struct TCase {
    double Time;  // of the move after the edits
    double Left;  // the slide time the tree is left at
  };
  const TCase cases[] = {{-400, 0}, {-0.5, 0}, {1700, 1700}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Time);
    test_support::TSlideRig walked(lines), reference(lines);
    const auto timeThenPlace = [&](double Time) {
      reference.Slide->SetTime(Time, true);
      reference.Slide->UpdatePlacement(true);
    };
    for (double t : {1000.0, 1500.0, 1600.0}) {
      walked.MoveTo(t);
      timeThenPlace(t);
    }
    ASSERT_TRUE(walked.Slide->Measured());
    for (test_support::TSlideRig* rig : {&walked, &reference}) {
      auto* a = rig->Child<TXylImage>(0);
      auto* t = rig->Child<TXylText>(1);
      ASSERT_TRUE(a && t && rig->Child<TXylImage>(2));
      a->SetImageName(u"TextWithSize:300:70:c");
      t->SetLine(0, u"y");
    }
    walked.MoveTo(c.Time);
    timeThenPlace(c.Time);
    std::function<void(TXylObject*)> left = [&](TXylObject* O) {
      EXPECT_EQ(O->Props->LastTime, c.Left) << core::UTF16ToUTF8(O->Name);
      for (TXylObject* child : O->Children) left(child);
    };
    left(walked.Slide);
    EXPECT_TRUE(walked.Slide->Measured());
    EXPECT_EQ(PlacedState(walked.Slide), PlacedState(reference.Slide));
  }
}

// ---- the mouse ------------------------------------------------------------------------------

TEST(RuntimeSlide, MouseStateRule) {
  TProject p({}, {},
             {"object Btn:Button", "TestSize=400,300", "TestLook=1", "Action=next", "end", "object Other:Image",
              "TestSize=100,100", "FitMode=None", "Action=x", "object KeyPoint1:KeyPoint", "Time=0", "Position=-80,-80", "end",
              "end"},
             {"opt_slidescount=1", "opt_synchpos0=0", "opt_synchpos1=5000"});
  TRig rig(p);
  rig.Slide->MoveToTime(0, true);
  TLookObject* btn = rig.Child(0);
  core::UString action;
  // Only bit 4 (16) alone, or nothing, in the low 8 bits finds anything.
  struct {
    uint32_t State;
    bool Finds;
  } states[] = {{0, true}, {16, true}, {0x100, true}, {0x110, true}, {1, false}, {17, false}, {32, false},
                {0x80, false}, {0xFF, false}};
  for (const auto& s : states)
    EXPECT_EQ(rig.Slide->HandleMouse(s.State, 960, 540, 0, 0, action, true) == btn, s.Finds) << s.State;
  EXPECT_EQ(rig.Slide->HandleMouse(0, 960, 540, 1, 0, action, false), nullptr);
  EXPECT_EQ(rig.Slide->HandleMouse(0, 5, 5, 1, 0, action, true), nullptr);  // the slide is never hit
  // Hover, held, pressed, released: the action comes out once.
  rig.Slide->HandleMouse(0, 960, 540, 0, 0, action, true);
  EXPECT_EQ(btn->LookState, 1);
  rig.Slide->HandleMouse(16, 960, 540, 0, 0, action, true);
  EXPECT_EQ(btn->LookState, 2);
  rig.Slide->HandleMouse(16, 960, 540, 1, 1, action, true);
  EXPECT_TRUE(btn->Pressed);
  EXPECT_TRUE(action.empty());
  rig.Slide->HandleMouse(0, 960, 540, 1, 2, action, true);
  EXPECT_EQ(action, u"next");
  EXPECT_FALSE(btn->Pressed);
  EXPECT_EQ(btn->LookState, 1);
  rig.Slide->HandleMouse(0, 960, 540, 1, 2, action, true);  // a release without a press
  EXPECT_TRUE(action.empty());
  // Moving elsewhere returns the look to normal.
  rig.Slide->HandleMouse(0, 5, 5, 0, 0, action, true);
  EXPECT_EQ(btn->LookState, 0);
  // Other objects are marked pressed on release.
  TLookObject* other = rig.Child(1);
  EXPECT_EQ(rig.Slide->HandleMouse(0, 960 - 768, 540 - 432, 1, 2, action, true), other);
  EXPECT_TRUE(other->Pressed);
  EXPECT_TRUE(action.empty());
}

TEST(RuntimeSlide, NeighbourObjectsBeforeTheSplitter) {
  TProject p({}, {}, {"object A:Image", "end", "object B:Image", "end", "object S:Splitter", "end"}, {});
  TRig prev(p), next(p), mid(p);
  prev.Child(2)->SplitterMark = true;
  mid.Slide->SetNeighbourObjects(prev.Slide.Get(), next.Slide.Get());
  ASSERT_EQ(mid.Slide->PreviousObjects().size(), 2u);
  EXPECT_EQ(mid.Slide->PreviousObjects()[1]->Name, u"B");
  EXPECT_TRUE(mid.Slide->NextObjects().empty());  // no splitter: nothing carried
  mid.Slide->SetNeighbourObjects(nullptr, nullptr);
  EXPECT_EQ(mid.Slide->PreviousObjects().size(), 2u);  // nil leaves a side as it was
  // A carrier freed first, the neighbour loaded again and freed after; a slide carrying its own.
  {
    TRig carrier(p);
    carrier.Slide->SetNeighbourObjects(prev.Slide.Get(), prev.Slide.Get());
    carrier.Slide->SetNeighbourObjects(mid.Slide.Get(), carrier.Slide.Get());
  }
  prev.Slide->LoadSlide(p.Node(u"Main"), p.Node(u"Slide1"), p.Node(u"Times"), false, 0, 0, 0, false);
  ASSERT_EQ(mid.Slide->PreviousObjects().size(), 2u);  // the reloaded neighbour's objects (kept blocks)
  EXPECT_EQ(mid.Slide->PreviousObjects()[0], prev.Slide->GetChild(0));
  next.Slide->SetNeighbourObjects(next.Slide.Get(), next.Slide.Get());
}

// Objects remember their slide: a changed parent link anywhere above makes
// them look again, so a carried object's child does not answer a slide that
// was freed.
TEST(RuntimeSlide, RememberedSlideFollowsTheTree) {
  TProject p({}, {}, {"object A:Image", "object C:Image", "end", "end", "object S:Splitter", "end"}, {});
  TRig mid(p);
  TXylObject* c = nullptr;
  {
    TRig prev(p);
    prev.Child(1)->SplitterMark = true;
    mid.Slide->SetNeighbourObjects(prev.Slide.Get(), nullptr);
    ASSERT_EQ(mid.Slide->PreviousObjects().size(), 1u);
    c = mid.Slide->PreviousObjects()[0]->GetChild(0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetSlide(), prev.Slide.Get());
    EXPECT_EQ(mid.Child(0)->GetChild(0)->GetSlide(), mid.Slide.Get());
  }
  // The slide that lent A and C is gone, and the carrier let them go with it; the
  // carrier's own objects still find their slide, not the freed one they were asked after.
  EXPECT_TRUE(mid.Slide->PreviousObjects().empty());
  EXPECT_EQ(mid.Child(0)->GetChild(0)->GetSlide(), mid.Slide.Get());
}

// ---- background tiles and pictures --------------------------------------------------------

TEST(BackgroundTiles, GridAndItsBound) {
  double dw = 960, dh = 540;
  int32_t j, k;
  ASSERT_TRUE(BackgroundTileGrid(1920, 1080, dw, dh, j, k));
  EXPECT_EQ(j, 1);
  EXPECT_EQ(k, 1);
  // "bsize" 0.001: tiles of 0.0192 x 0.0108 would ask for 10^10 a frame.
  dw = 0.0192, dh = 0.0108;
  ASSERT_TRUE(BackgroundTileGrid(1920, 1080, dw, dh, j, k));
  EXPECT_LE(j, kMaxTilesPerSide / 2 + 1);
  EXPECT_LE(k, kMaxTilesPerSide / 2 + 1);
  EXPECT_NEAR(dw / dh, 0.0192 / 0.0108, 1e-9);  // grown by one factor
  for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    dw = bad, dh = 10;
    EXPECT_FALSE(BackgroundTileGrid(1920, 1080, dw, dh, j, k)) << bad;
  }
}

// A picture source with pictures made in memory: "tile<W>x<H>.pic", pixel
// (x, y) = (5x, 7y, 100).
class TPictureRig {
 public:
  TPictureRig() {
    Accessor = CreateRealFileAccessor();
    Provider = Accessor->Source()->AddImageProvider(
        [this](TFileSource*, const core::UString& Name) -> core::TRef<raster::TImage> {
          int32_t w, h;
          if (std::sscanf(core::UTF16ToUTF8(Name).c_str(), "tile%dx%d.pic", &w, &h) != 2) return nullptr;
          ++Loads;
          auto bitmap = raster::CreateSysBitmap({w, h}, raster::pfA8R8G8B8.Get());
          for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
              bitmap->ScanLines32(y)[x] = raster::MakeFColorA(uint8_t(5 * x), uint8_t(7 * y), 100, 255);
          return raster::CreateImageFromBitmap(bitmap.Detach(), true, Name);
        });
    Host = test_support::MakeTestHost(Accessor.Get());
  }
  core::TRef<TFileAccessor> Accessor;
  core::TRef<TCallbackHandle> Provider;
  core::TRef<TXylSlideHost> Host;
  int32_t Loads = 0;
};

TEST(BackgroundPictures, CacheKeepsTwoAndReduces) {
  TPictureRig pictures;
  TProject p({}, {}, {}, {});
  TRig rig(p, 0, 0, 0, 1920, 1080, pictures.Host);
  TSlideBackground b;
  b.Kind = bkPicture;
  b.FileName = u"tile192x108.pic";
  double dw, dh;
  core::TRef<raster::TImage> full = rig.Slide->BackgroundPicture(b, dw, dh);
  ASSERT_TRUE(full);
  EXPECT_DOUBLE_EQ(dw, 1920);
  EXPECT_DOUBLE_EQ(dh, 1080);
  b.Size = 5;  // tiles of 96 x 54: the picture halves once (twice 96 x 54 fits in 192 x 108)
  core::TRef<raster::TImage> small = rig.Slide->BackgroundPicture(b, dw, dh);
  EXPECT_DOUBLE_EQ(dw, 96);
  EXPECT_EQ(small->Params().Size.Width, 96);
  EXPECT_EQ(small->Params().Name, u"SlideBg: 5:tile192x108.pic");
  EXPECT_EQ(rig.Slide->BackgroundCacheCount(), 2);
  // Both sizes stay cached apart; a third picture drops the oldest.
  EXPECT_EQ(rig.Slide->BackgroundPicture(b, dw, dh).Get(), small.Get());
  b.FileName = u"tile20x20.pic";
  ASSERT_TRUE(rig.Slide->BackgroundPicture(b, dw, dh));
  EXPECT_DOUBLE_EQ(dh, 96);  // a square picture on a wide slide: by the width, 5 % of 1920
  EXPECT_EQ(rig.Slide->BackgroundCacheCount(), 2);
  b.FileName = u"tile192x108.pic";
  b.Size = 100;
  const int32_t loads = pictures.Loads;
  rig.Slide->BackgroundPicture(b, dw, dh);
  EXPECT_GE(pictures.Loads, loads);  // the dropped one is looked up again
  b.Size = 0;
  EXPECT_FALSE(rig.Slide->BackgroundPicture(b, dw, dh));
}

class SlideBackgroundDrawing : public test_support::TRenderFixture {
 protected:
  static constexpr int32_t kW = 96, kH = 64;

  // The slide drawn once on a new kW x kH view, read back as "R G B" rows.
  std::vector<std::array<int32_t, 3>> Draw(TXylSlide* Slide) {
    MakeScreen(kW, kH);
    return DrawAgain(Slide);
  }
  // The same on the screen made last (what the slide keeps for it is reused).
  std::vector<std::array<int32_t, 3>> DrawAgain(TXylSlide* Slide) {
    Slide->MoveToTime(0, true);
    core::TRef<raster::TImage> frame = Frame([&](render3d::T3DDrawer* D) { D->DrawItem(Slide); }, 0xFF000000);
    std::vector<std::array<int32_t, 3>> out;
    if (!frame) return out;
    raster::TSysBitmap* b = frame->GetSysBitmap(true, false, false);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint32_t p = b->ScanLines32(y)[x];
        out.push_back({int32_t(p >> 16 & 0xFF), int32_t(p >> 8 & 0xFF), int32_t(p & 0xFF)});
      }
    return out;
  }
  // The worst difference from the numpy reference.
  int32_t Worst(const std::vector<std::array<int32_t, 3>>& Got, const std::string& Arguments) {
    std::istringstream want(test_support::RunReference("slide_background.py", Arguments));
    int32_t worst = 0;
    size_t n = 0;
    for (const auto& px : Got) {
      int32_t w[3];
      if (!(want >> w[0] >> w[1] >> w[2])) return 1000;
      for (int32_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(px[size_t(c)] - w[c]));
      ++n;
    }
    return n == size_t(kW) * kH ? worst : 1000;
  }
};

TEST_F(SlideBackgroundDrawing, ColourAndGradientsEqualNumpy) {
  struct {
    std::vector<std::string> Keys;
    std::string Reference;
  } cases[] = {
      {{"bstyle=1", "bcolor=" + std::to_string(0x3C78B4)}, "colour 96 64 180 120 60"},
      // Direction 2: colour 1 on the left; direction 1: at the top.
      {{"bstyle=3", "bcolorstyle=2", "bcolor1=255", "bcolor2=" + std::to_string(0xFF8000)},
       "gradient 96 64 h 255 0 0 0 128 255"},
      {{"bstyle=3", "bcolorstyle=1", "bcolor1=" + std::to_string(0x00FF00), "bcolor2=" + std::to_string(0x4000C0)},
       "gradient 96 64 v 0 255 0 192 0 64"},
  };
  for (const auto& c : cases) {
    TProject p({}, c.Keys, {}, {});
    TRig rig(p, 0, 0, 0, kW, kH);
    const auto got = Draw(rig.Slide.Get());
    ASSERT_EQ(got.size(), size_t(kW) * kH);
    EXPECT_LE(Worst(got, c.Reference), 2) << c.Reference;
    TearDown();
    SetUp();
  }
}

TEST_F(SlideBackgroundDrawing, HalfSizeTilesMakeAThreeByThreeGrid) {
  TPictureRig pictures;
  TProject p({}, {"bstyle=2", "bfn=tile48x32.pic", "bsize=50"}, {}, {});
  TRig rig(p, 0, 0, 0, kW, kH, pictures.Host);
  const auto got = Draw(rig.Slide.Get());
  ASSERT_EQ(got.size(), size_t(kW) * kH);
  EXPECT_LE(Worst(got, "tiles 96 64 48 32 50"), 2);
}

TEST_F(SlideBackgroundDrawing, TinyTilesDrawBounded) {
  TPictureRig pictures;
  TProject p({}, {"bstyle=2", "bfn=tile48x32.pic", "bsize=0.001"}, {}, {});
  TRig rig(p, 0, 0, 0, kW, kH, pictures.Host);
  const auto got = Draw(rig.Slide.Get());  // returns: at most 65 x 65 tiles
  ASSERT_EQ(got.size(), size_t(kW) * kH);
}

// Neighbours are freed in any order: a freed neighbour empties its side.
TEST_F(SlideBackgroundDrawing, CarriedObjectsOutliveTheirFreedSlide) {
  const std::vector<std::string> objects = {"object A:Image", "TestSize=20,20", "FitMode=None", "end",
                                            "object S:Splitter", "end"};
  TProject p({}, {"bstyle=1", "bcolor=" + std::to_string(0x3C78B4)}, objects, {});
  TRig mid(p, 0, 0, 0, kW, kH);
  {
    TRig prev(p, 0, 0, 0, kW, kH), next(p, 0, 0, 0, kW, kH);
    prev.Child(1)->SplitterMark = true;
    next.Child(1)->SplitterMark = true;
    mid.Slide->SetNeighbourObjects(prev.Slide.Get(), next.Slide.Get());
    ASSERT_EQ(mid.Slide->PreviousObjects().size(), 1u);
    ASSERT_EQ(mid.Slide->NextObjects().size(), 1u);
    ASSERT_EQ(Draw(mid.Slide.Get()).size(), size_t(kW) * kH);
    TearDown();
    SetUp();
  }  // both neighbours freed before the slide that carries their objects
  EXPECT_TRUE(mid.Slide->PreviousObjects().empty());
  EXPECT_TRUE(mid.Slide->NextObjects().empty());
  const auto got = Draw(mid.Slide.Get());
  ASSERT_EQ(got.size(), size_t(kW) * kH);
  EXPECT_LE(Worst(got, "colour 96 64 180 120 60"), 2);  // nothing of the freed slides drawn
}

// A neighbour loaded again (its carried objects released) and then freed:
// the carrier draws nothing of it, and takes the new objects when reloaded.
TEST_F(SlideBackgroundDrawing, CarriedObjectsOfANeighbourLoadedAgain) {
  const std::vector<std::string> objects = {"object A:Image", "TestSize=20,20", "FitMode=None", "end",
                                            "object S:Splitter", "end"};
  TProject p({}, {"bstyle=1", "bcolor=" + std::to_string(0x3C78B4)}, objects, {});
  TProject other({}, {}, {"object B:Image", "end", "object S:Splitter", "end"}, {});
  TRig mid(p, 0, 0, 0, kW, kH);
  {
    TRig prev(p, 0, 0, 0, kW, kH);
    prev.Child(1)->SplitterMark = true;
    mid.Slide->SetNeighbourObjects(prev.Slide.Get(), nullptr);
    ASSERT_EQ(mid.Slide->PreviousObjects().size(), 1u);
    prev.Slide->LoadSlide(other.Node(u"Main"), other.Node(u"Slide1"), other.Node(u"Times"), false, 0, 0, 0,
                          false);
    prev.Child(1)->SplitterMark = true;
    mid.Slide->SetNeighbourObjects(prev.Slide.Get(), nullptr);
    ASSERT_EQ(mid.Slide->PreviousObjects().size(), 1u);
    EXPECT_EQ(mid.Slide->PreviousObjects()[0]->Name, u"B");
    prev.Slide->LoadSlide(p.Node(u"Main"), p.Node(u"Slide1"), p.Node(u"Times"), false, 0, 0, 0, false);
  }  // loaded again, then freed
  const auto got = Draw(mid.Slide.Get());
  ASSERT_EQ(got.size(), size_t(kW) * kH);
  EXPECT_LE(Worst(got, "colour 96 64 180 120 60"), 2);
}

// The slide loaded again from its own custom drawing (between the
// backgrounds and the objects): the new objects are drawn.
TEST_F(SlideBackgroundDrawing, LoadedAgainWhileDrawing) {
  TProject p({}, {"bstyle=1", "bcolor=" + std::to_string(0x3C78B4)},
             {"object A:Image", "end", "object S:Splitter", "end"}, {});
  TProject other({}, {}, {"object B:Image", "end"}, {});
  TRig rig(p, 0, 0, 0, kW, kH);
  rig.Child(1)->SplitterMark = true;
  rig.Slide->SetNeighbourObjects(rig.Slide.Get(), rig.Slide.Get());
  int32_t draws = 0;
  rig.Slide->OnCustomDraw = [&](TXylSlide* Slide, render3d::T3DDrawer*) {
    ++draws;
    Slide->LoadSlide(other.Node(u"Main"), other.Node(u"Slide1"), other.Node(u"Times"), false, 0, 0, 0, false);
  };
  ASSERT_EQ(Draw(rig.Slide.Get()).size(), size_t(kW) * kH);
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(rig.Slide->GetChildCount(), 1);
  EXPECT_TRUE(rig.Slide->PreviousObjects().empty());  // B is no splitter's neighbour
}

// Hostile slide keys (read under a decimal comma): loading, moving, measuring
// and drawing get through with sane values.
TEST_F(SlideBackgroundDrawing, HostileSlideKeys) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  core::testing_tools::TGermanNumbers scope(german);
  const std::vector<std::string> huge = {"opt_slidescount=3", "opt_synchpos0=0", "opt_synchpos1=-2147483648",
                                         "opt_synchpos2=2147483647", "opt_synchpos3=5"};
  struct {
    std::vector<std::string> Slide;
    std::vector<std::string> Times;
    float W, H;
  } cases[] = {
      {{"ScaleMode=1", "ScaleTimes=2147483647,2147483647,2147483647"}, kFiveSlides, kW, kH},
      {{"ScaleMode=2", "ScaleTimes=-2147483648,2147483647,-2147483648"}, huge, kW, kH},
      {{"ScaleMode=1", "ScaleTimes=nan,inf,1e300"}, kFiveSlides, kW, kH},
      {{"ScaleMode=2", "ScaleTimes=-6000,3000,-2000"}, kFiveSlides, kW, kH},
      {{"ScaleMode=99999999999", "ScaleTimes=1,1,1"}, huge, kW, kH},
      {{"bstyle=99", "bcolorstyle=-7"}, {}, kW, kH},
      {{"bstyle=-1"}, {}, kW, kH},
      {{"bstyle=3", "bcolorstyle=2147483647", "bcolor1=99999999999", "bcolor2=-1"}, {}, kW, kH},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=1e300"}, {}, kW, kH},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=-50"}, {}, kW, kH},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=nan"}, {}, kW, kH},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=inf"}, {}, kW, kH},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=1e-40"}, {}, kW, kH},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=50,5"}, {}, kW, kH},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=50"}, {}, 0, 0},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=50"}, {}, 0, kH},
      {{"bstyle=3", "bcolorstyle=1"}, {}, std::numeric_limits<float>::quiet_NaN(), kH},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=50"}, {}, -kW, -kH},
      {{"bstyle=2", "bfn=tile48x32.pic", "bsize=50"}, {}, 1e30f, 1e30f},
  };
  const std::vector<std::string> objects = {"object A:Image", "TestSize=20,20", "object KeyPoint1:KeyPoint",
                                            "Time=0", "end", "object KeyPoint2:KeyPoint", "Time=1000",
                                            "Position=10,10", "end", "end"};
  int32_t n = 0;
  for (const auto& c : cases) {
    TPictureRig pictures;
    TProject p({}, c.Slide, objects, c.Times);
    TRig rig(p, 1, 500, 700, c.W, c.H, pictures.Host);
    rig.Slide->MeasureSizes();
    rig.Slide->UpdatePlacement(true);
    EXPECT_EQ(Draw(rig.Slide.Get()).size(), size_t(kW) * kH) << n;
    core::UString action;
    rig.Slide->HandleMouse(0, 48, 32, 1, 2, action, true);
    ++n;
  }
}

// A background picture that is missing, a FIFO or a folder: drawing returns.
TEST_F(SlideBackgroundDrawing, PictureThatIsNoFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("xyl_slide_bg_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "folder.png");
  ASSERT_EQ(std::system(("mkfifo '" + (dir / "fifo.png").string() + "'").c_str()), 0);
  for (const char* name : {"missing.png", "fifo.png", "folder.png"}) {
    TProject p({}, {"bstyle=2", "bfn=" + (dir / name).string(), "bsize=50"}, {}, {});
    TRig rig(p, 0, 0, 0, kW, kH);
    EXPECT_EQ(Draw(rig.Slide.Get()).size(), size_t(kW) * kH) << name;
  }
  std::filesystem::remove_all(dir);
}

// In the split pass of a transition that took the backgrounds over, a slide
// draws only its objects after its first splitter (the ones before it travel
// with the background, drawn by the slide that carries them); outside that
// pass, and without a splitter, it draws them all.
TEST_F(SlideBackgroundDrawing, SplitPassDrawsTheObjectsAfterTheSplitter) {
  TProject p({}, {},
             {"object A:Image", "end", "object B:Image", "end", "object S:Splitter", "end", "object C:Image", "end",
              "object D:Image", "end"},
             {});
  struct {
    bool Marked;
    uint8_t TakenOver, Split;
    std::u16string Want;
  } cases[] = {
      {true, 0, 0, u"ABSCD"}, {true, 1, 0, u"ABSCD"}, {true, 0, 1, u"ABSCD"},
      {true, 1, 1, u"CD"},    {false, 1, 1, u"ABSCD"},
  };
  MakeScreen(kW, kH);
  for (const auto& c : cases) {
    TRig rig(p, 0, 0, 0, kW, kH);
    rig.Child(2)->SplitterMark = c.Marked;
    rig.Slide->MoveToTime(0, true);
    std::vector<core::UString> drawn;
    g_Drawn = &drawn;
    core::TRef<raster::TImage> frame = Frame(
        [&](render3d::T3DDrawer* D) {
          D->SplitPass = c.Split;
          rig.Slide->TransitionFlag = c.TakenOver;
          D->DrawItem(rig.Slide.Get());
          D->SplitPass = 0;
        },
        0xFF000000);
    g_Drawn = nullptr;
    ASSERT_NE(frame, nullptr);
    core::UString got;
    for (const core::UString& name : drawn) got += name;
    EXPECT_EQ(core::UTF16ToUTF8(got), core::UTF16ToUTF8(c.Want))
        << "marked " << c.Marked << " taken over " << int(c.TakenOver) << " split " << int(c.Split);
  }
}

// A filter that plays an item of its own, recording the loads it is asked for.
class TPlayingFilter : public render3d::TSlideEffFilter {
 public:
  void Prepare(render3d::TCustomD3DEffecter*) override {}
  void Finish() override {}
  void LoadResources(core::TRefObject* Argument) override { Loads.push_back(Argument); }
  void SetProgress(float) override {}
  void SetItems(render3d::TDrawItem*, render3d::TDrawItem*) override {}
  std::vector<core::TRefObject*> Loads;
};
class TPictureFilter : public render3d::TDrawFilter {
 public:
  void Draw(render3d::TCustomTexture*) override {}
};
struct TFilterRequest {
  core::TRect Rect;
  core::TRefObject* Effect;
  double Duration;
  float Parameter;
  render3d::TDrawItem* Second;
};
std::vector<TFilterRequest> g_FilterRequests;
bool g_MakePlaying = true;
render3d::TDrawFilter* RecordingFilterMaker(const core::TRect& Rect, core::TRefObject* Effect, double Duration,
                                            float Parameter, render3d::TDrawItem* Second) {
  g_FilterRequests.push_back({Rect, Effect, Duration, Parameter, Second});
  if (g_MakePlaying) return core::Create<TPlayingFilter>();
  return core::Create<TPictureFilter>();
}

// A custom transition's filter is made when the slide's resources are
// loaded, from the slide's transition and for the drawer's viewport, and kept
// in the transition; a filter that plays an item of its own is sized to the
// viewport and loads that item's resources with the drawer. Other kinds wait
// for their first frame (their filters depend on the drawn rectangle).
TEST_F(SlideBackgroundDrawing, CustomTransitionFilterMadeAhead) {
  const render3d::TCreateDrawFilterFunc previous = render3d::CreateDrawFilterHook.exchange(&RecordingFilterMaker);
  MakeScreen(kW, kH);
  TProject p({}, {}, {}, {});
  struct {
    int32_t Kind;
    bool Playing;
    size_t Requests;
  } cases[] = {{tkCustom, true, 1}, {tkCustom, false, 1}, {tkDissolve, true, 0}, {tkPush, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    g_FilterRequests.clear();
    g_MakePlaying = c.Playing;
    TRig rig(p, 0, 0, 0, kW, kH);
    TXylFilter* transition = (rig.Slide->Transition = core::New<TXylFilter>()).Get();
    transition->SetEffect(core::New<TXylEffect>(c.Kind));
    transition->Duration = 1500;
    transition->Parameter = 0.25f;
    rig.Slide->LoadResources(Drawer.Get());
    ASSERT_EQ(g_FilterRequests.size(), c.Requests);
    if (c.Requests == 0) {
      EXPECT_EQ(transition->Filter, nullptr);
      continue;
    }
    const TFilterRequest& r = g_FilterRequests[0];
    EXPECT_TRUE(r.Rect == Drawer->Viewport);
    EXPECT_EQ(Drawer->Viewport.Right, kW);
    EXPECT_EQ(r.Effect, transition->GetEffect());
    EXPECT_EQ(r.Duration, 1500);
    EXPECT_EQ(r.Parameter, 0.25f);
    EXPECT_EQ(r.Second, rig.Slide.Get());
    ASSERT_NE(transition->Filter, nullptr);
    auto* playing = dynamic_cast<TPlayingFilter*>(transition->Filter);
    EXPECT_EQ(playing != nullptr, c.Playing);
    if (playing) {
      EXPECT_TRUE(playing->Rect == Drawer->Viewport);
      EXPECT_EQ(playing->Loads, std::vector<core::TRefObject*>{Drawer.Get()});
    }
    // Loaded again for the same drawer: nothing more; the kept filter is used.
    render3d::TDrawFilter* kept = transition->Filter;
    rig.Slide->LoadResources(Drawer.Get());
    EXPECT_EQ(g_FilterRequests.size(), 1u);
    EXPECT_EQ(transition->Filter, kept);
    if (playing) {
      EXPECT_EQ(playing->Loads.size(), 1u);
    }
  }
  // Without a filter factory: no filter, no failure.
  render3d::CreateDrawFilterHook.store(nullptr);
  {
    TRig rig(p, 0, 0, 0, kW, kH);
    rig.Slide->Transition = core::New<TXylFilter>();
    rig.Slide->Transition->SetEffect(core::New<TXylEffect>(tkCustom));
    rig.Slide->LoadResources(Drawer.Get());
    EXPECT_EQ(rig.Slide->Transition->Filter, nullptr);
  }
  render3d::CreateDrawFilterHook.store(previous);
}

// A 96 x 64 JPEG of one colour at Path, tagged with the ICC file Profile
// (empty: untagged), made by ImageMagick.
void MakeTaggedPicture(const std::string& Path, const std::string& Profile) {
  const std::string tag = Profile.empty() ? "" : " -profile '" + Profile + "'";
  test_support::CommandOutput("convert -size 96x64 xc:'#c05878' -quality 100" + tag + " '" + Path + "' 2>&1");
}
// Profile's bytes written to Path (for transicc).
void WriteProfile(const std::string& Path, raster::TColorProfile* Profile) {
  std::ofstream out(Path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(Profile->Data.Data()), std::streamsize(Profile->Data.Length()));
}

// A background picture tagged Adobe RGB, drawn while colour management is on,
// shows the colour Little CMS's transicc gives for it in the output profile
// (the slide's grade table through its first colour-grade wrapper); while it
// is off the slide has no table and the picture is drawn as decoded.
TEST_F(SlideBackgroundDrawing, TaggedPictureDrawnThroughTheGradeTable) {
  const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!std::ifstream(adobe).good()) GTEST_SKIP() << "colord's profiles are missing";
  codecs::StartIccColorProfileUnit();
  core::test_support::TTempFolder dir;
  const std::string path = dir / "adobe.jpg";
  MakeTaggedPicture(path, adobe);
  raster::TColorProfile* srgb = raster::SRGBColorProfile();
  const std::string srgbPath = dir / "srgb.icc";
  WriteProfile(srgbPath, srgb);
  const std::string decoded = test_support::CommandOutput("convert '" + path + "' -depth 8 rgb:-");
  ASSERT_EQ(decoded.size(), size_t(kW) * kH * 3);
  const auto* in = reinterpret_cast<const uint8_t*>(decoded.data()) + (size_t(32) * kW + 48) * 3;
  const std::string answer = test_support::CommandOutput(
      "echo " + std::to_string(in[0]) + " " + std::to_string(in[1]) + " " + std::to_string(in[2]) +
      " | transicc -t0 -i '" + adobe + "' -o '" + srgbPath + "' 2>&1");
  double want[3] = {-1, -1, -1};
  const size_t at = answer.rfind("R=");
  ASSERT_NE(at, std::string::npos) << answer;
  ASSERT_EQ(std::sscanf(answer.c_str() + at, "R=%lf G=%lf B=%lf", &want[0], &want[1], &want[2]), 3) << answer;
  // The conversion moves the colour well beyond the tolerance.
  ASSERT_GT(std::abs(want[0] - in[0]) + std::abs(want[1] - in[1]) + std::abs(want[2] - in[2]), 12);
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    raster::SetColorManagementEnabled(on);
    TProject p({}, {"bstyle=2", "bfn=" + path}, {}, {});
    TRig rig(p, 0, 0, 0, kW, kH);
    rig.Host->OutputProfile = core::TRef<raster::TColorProfile>(srgb);
    const auto got = Draw(rig.Slide.Get());
    ASSERT_EQ(got.size(), size_t(kW) * kH);
    EXPECT_EQ(rig.Slide->BackgroundGradeTable() != nullptr, on);
    for (const size_t i : {size_t(32) * kW + 48, size_t(5) * kW + 5, size_t(60) * kW + 90})
      for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(got[i][size_t(k)], on ? want[k] : double(in[k]), on ? 3 : 2) << answer << " at " << i;
    TearDown();
    SetUp();
  }
  raster::SetColorManagementEnabled(true);
}

// Colour transforms asked for while a test counts them (passed on to the
// library's own factory).
std::atomic<int32_t> g_TransformsAsked{0};
raster::TColorTransformHook g_NextTransformHook = nullptr;
core::TRef<raster::TColorTransform> CountingTransformHook(raster::TColorProfile* Source,
                                                          raster::TColorProfile* Target) {
  g_TransformsAsked.fetch_add(1);
  return g_NextTransformHook ? g_NextTransformHook(Source, Target) : nullptr;
}

// A tagged background picture whose tile size is not positive ("bsize" 0 or
// below) is never drawn: no frame builds a grade table for it (a colour
// transform and a cube each frame), and the slide keeps none.
TEST_F(SlideBackgroundDrawing, UntiledTaggedPictureMakesNoGradeTableEachFrame) {
  const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!std::ifstream(adobe).good()) GTEST_SKIP() << "colord's profiles are missing";
  codecs::StartIccColorProfileUnit();
  core::test_support::TTempFolder dir;
  const std::string path = dir / "adobe.jpg";
  MakeTaggedPicture(path, adobe);
  ASSERT_TRUE(std::filesystem::is_regular_file(path));
  raster::SetColorManagementEnabled(true);
  g_NextTransformHook = raster::SetColorTransformHook(&CountingTransformHook);
  for (const char* size : {"bsize=0", "bsize=-50"}) {
    SCOPED_TRACE(size);
    TProject p({}, {"bstyle=2", "bfn=" + path, size}, {}, {});
    TRig rig(p, 0, 0, 0, kW, kH);
    rig.Host->OutputProfile = core::TRef<raster::TColorProfile>(raster::SRGBColorProfile());
    g_TransformsAsked.store(0);
    for (int32_t frame = 0; frame < 4; ++frame) ASSERT_EQ(Draw(rig.Slide.Get()).size(), size_t(kW) * kH);
    EXPECT_EQ(g_TransformsAsked.load(), 0);
    EXPECT_EQ(rig.Slide->BackgroundGradeTable(), nullptr);
  }
  raster::SetColorTransformHook(g_NextTransformHook);
  g_NextTransformHook = nullptr;
}

// The slide's background picture changed after it was drawn on the same
// screen: each picture is drawn through its own profile's conversion
// (transicc's answer), or as decoded when it carries no profile, never
// through the grading texture kept from the one before it.
TEST_F(SlideBackgroundDrawing, ChangedBackgroundPictureDrawnThroughItsOwnTable) {
  const std::string colord = "/usr/share/color/icc/colord/";
  if (!std::ifstream(colord + "AdobeRGB1998.icc").good() || !std::ifstream(colord + "SwappedRedAndGreen.icc").good())
    GTEST_SKIP() << "colord's profiles are missing";
  codecs::StartIccColorProfileUnit();
  core::test_support::TTempFolder dir;
  raster::TColorProfile* srgb = raster::SRGBColorProfile();
  const std::string srgbPath = dir / "srgb.icc";
  WriteProfile(srgbPath, srgb);
  struct TPicture {
    std::string Profile;  // empty: none
    std::string Path;
    double Want[3];
  } pictures[] = {{"AdobeRGB1998.icc", "", {}}, {"SwappedRedAndGreen.icc", "", {}}, {"", "", {}},
                  {"AdobeRGB1998.icc", "", {}}};
  for (size_t i = 0; i < std::size(pictures); ++i) {
    TPicture& q = pictures[i];
    q.Path = dir / ("p" + std::to_string(i) + ".jpg");
    MakeTaggedPicture(q.Path, q.Profile.empty() ? "" : colord + q.Profile);
    const std::string decoded = test_support::CommandOutput("convert '" + q.Path + "' -depth 8 rgb:-");
    ASSERT_EQ(decoded.size(), size_t(kW) * kH * 3);
    const auto* in = reinterpret_cast<const uint8_t*>(decoded.data()) + (size_t(32) * kW + 48) * 3;
    for (int32_t k = 0; k < 3; ++k) q.Want[k] = in[k];
    if (q.Profile.empty()) continue;
    const std::string answer = test_support::CommandOutput(
        "echo " + std::to_string(in[0]) + " " + std::to_string(in[1]) + " " + std::to_string(in[2]) +
        " | transicc -t0 -i '" + colord + q.Profile + "' -o '" + srgbPath + "' 2>&1");
    const size_t at = answer.rfind("R=");
    ASSERT_NE(at, std::string::npos) << answer;
    ASSERT_EQ(std::sscanf(answer.c_str() + at, "R=%lf G=%lf B=%lf", &q.Want[0], &q.Want[1], &q.Want[2]), 3);
  }
  // The two profiles move the colour apart, well beyond the tolerance.
  ASSERT_GT(std::abs(pictures[0].Want[0] - pictures[1].Want[0]), 12);
  raster::SetColorManagementEnabled(true);
  TProject p({}, {"bstyle=2", "bfn=" + pictures[0].Path}, {}, {});
  TRig rig(p, 0, 0, 0, kW, kH);
  rig.Host->OutputProfile = core::TRef<raster::TColorProfile>(srgb);
  MakeScreen(kW, kH);
  for (const TPicture& q : pictures) {
    SCOPED_TRACE(q.Path + " " + q.Profile);
    rig.Slide->SetBackgroundFile(core::UTF8ToUTF16(q.Path));
    const auto got = DrawAgain(rig.Slide.Get());
    ASSERT_EQ(got.size(), size_t(kW) * kH);
    EXPECT_EQ(rig.Slide->BackgroundGradeTable() != nullptr, !q.Profile.empty());
    for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(got[size_t(32) * kW + 48][size_t(k)], q.Want[k], 3) << k;
  }
}

// A background picture whose embedded profile was damaged (counts, offsets
// and sizes out of range, another colour space, a singular matrix, zeroed
// data), drawn while colour management is on: the frame is drawn and the
// picture shows (no crash; ASan watches the reads).
TEST_F(SlideBackgroundDrawing, DamagedPictureProfilesStillDraw) {
  const std::string adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
  if (!std::ifstream(adobe).good()) GTEST_SKIP() << "colord's profiles are missing";
  codecs::StartIccColorProfileUnit();
  raster::SetColorManagementEnabled(true);
  core::test_support::TTempFolder dir;
  const std::string good = dir / "good.jpg";
  MakeTaggedPicture(good, adobe);
  ASSERT_TRUE(std::filesystem::is_regular_file(good));
  // Python over the file's bytes d, h being where the profile starts.
  const char* damages[] = {
      "d[h+128:h+132] = b'\\xff' * 4",                                     // tag count
      "d[h:h+4] = b'\\xff' * 4",                                           // declared size
      "\nfor t in range(13): d[h+136+12*t:h+140+12*t] = b'\\x7f\\xff\\xff\\xf0'",  // tag offsets
      "\nfor t in range(13): d[h+140+12*t:h+144+12*t] = b'\\xff' * 4",     // tag sizes
      "d[h+16:h+20] = b'GRAY'",
      "d[h+16:h+20] = b'CMYK'",
      "d[h+12:h+16] = b'abst'",
      "d[h+300:h+9000] = b'\\0' * 8700",
      "d[h+128:h+132] = b'\\0' * 4",
  };
  int32_t n = 0;
  for (const char* damage : damages) {
    SCOPED_TRACE(damage);
    const std::string path = dir / ("bad" + std::to_string(n++) + ".jpg");
    test_support::CommandOutput("/usr/bin/python3 -c \"import sys\nd = bytearray(open(sys.argv[1], 'rb').read())\n"
                                "h = d.find(b'acsp') - 36\n" + std::string(damage) +
                                "\nopen(sys.argv[2], 'wb').write(d)\" '" + good + "' '" + path + "' 2>&1");
    const auto bytes = [](const std::string& Name) {
      std::ifstream in(Name, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_NE(bytes(path), bytes(good));
    TProject p({}, {"bstyle=2", "bfn=" + path}, {}, {});
    TRig rig(p, 0, 0, 0, kW, kH);
    rig.Host->OutputProfile = core::TRef<raster::TColorProfile>(raster::SRGBColorProfile());
    const auto got = Draw(rig.Slide.Get());
    ASSERT_EQ(got.size(), size_t(kW) * kH);
    const auto& centre = got[size_t(32) * kW + 48];
    EXPECT_GT(centre[0] + centre[1] + centre[2], 0);
  }
}

// Slides and hosts left alive in statics are freed at exit, after the
// process-wide caches: the process ends cleanly.
[[noreturn]] void ExitWithSlidesAlive() {
  SetCreateSceneObjectHook(MakeLookObject);
  static TProject p({}, {"bstyle=2", "bfn=tile48x32.pic", "bsize=50"},
                    {"object A:Image", "TestSize=20,20", "end", "object S:Splitter", "end"}, {});
  static TPictureRig pictures;
  static core::TRef<TXylSlide> first = core::New<TXylSlide>(pictures.Host.Get());
  static core::TRef<TXylSlide> second = core::New<TXylSlide>(pictures.Host.Get());
  for (TXylSlide* slide : {first.Get(), second.Get()}) {
    slide->SetNaturalSize({96, 64});
    slide->LoadSlide(p.Node(u"Main"), p.Node(u"Slide1"), p.Node(u"Times"), true, 0, 0, 0, false);
    slide->MoveToTime(0, true);
  }
  first->GetChild(1)->SplitterMark = true;
  second->SetNeighbourObjects(first.Get(), first.Get());
  double dw, dh;
  const bool ok = first->BackgroundPicture(first->Background(), dw, dh) != nullptr &&
                  pictures.Host->LoadGeneratedImage(u"TextWithSize:40:20:exit") != nullptr;
  std::exit(ok ? 0 : 3);
}

TEST(RuntimeSlide, SlidesAliveAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithSlidesAlive(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace scene
