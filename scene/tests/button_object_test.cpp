// The button object: widths by the caption, themes as plain folder names
// with the "aqua" fallback, the host's loader kept inside the buttons folder,
// the three state pictures switched and dropped on edits, and a button without
// a theme showing the missing-picture text of its key.
#include "scene/button_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "scene/image_cache.h"
#include "scene/runtime_slide.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/filter_test_support.h"
#include "scene/tests/scene_render_support.h"
#include "scene/text_object.h"
#include "text/button_producer.h"
#include "text/win_vectorizer.h"

namespace scene {
namespace {

using core::test_support::TTempFolder;
using test_support::Document;

// A 100 x 40 skin with bands of 10 pixels over the template File.
std::string SkinIni(const std::string& File, const std::string& Colour = "#00FF00") {
  const std::string f = File + ",";
  return "[NormalState]\nLeftTop=" + f + "0,0,10,10\nTop=" + f + "10,0,90,10\nRightTop=" + f +
         "90,0,100,10\nRight=" + f + "90,10,100,30\nRightBottom=" + f + "90,30,100,40\nBottom=" + f +
         "10,30,90,40\nLeftBottom=" + f + "0,30,10,40\nLeft=" + f + "0,10,10,30\nCenter=" + f +
         "10,10,90,30\n[HoverState]\nCenter=" + f + "10,10,90,30\nLeft=" + f +
         "0,10,10,30\n[ClickState]\nCenter=" + f + "10,10,90,30\n[TextParams]\nColor=" + Colour +
         "\nBtnOffset=20\nBtnMinWidth=150\n";
}

// Buttons folder with the themes "aqua" and "blue", and a theme "x" beside
// the folder that no button may reach.
class TButtonFolder {
 public:
  TButtonFolder() {
    for (const char* theme : {"buttons/aqua", "buttons/blue", "x"}) {
      std::filesystem::create_directories(Dir / theme);
      test_support::CommandOutput("convert -size 100x40 xc:'#4060a0' '" + (Dir / theme) + "/t.png'");
      std::ofstream(Dir / (std::string(theme) + "/btn.ini")) << SkinIni("t.png");
    }
    test_support::CommandOutput("convert -size 100x40 xc:'#ff0000' '" + (Dir / "secret.png") + "'");
  }
  // The template pictures stay in the producers' process-wide cache (and so
  // in the image cache) after the buttons are gone; they go with the folder,
  // so that later cases find the caches as they were.
  ~TButtonFolder() {
    text::EndHashBitmaps();
    text::RestartHashBitmaps();
  }
  core::UString Buttons() const { return Dir(std::string("buttons/")); }
  TTempFolder Dir;
};

class TButtonRig {
 public:
  TButtonRig(const TButtonFolder& Folder, const std::vector<std::string>& Lines)
      : TButtonRig(Folder.Buttons(), Lines) {}
  TButtonRig(const core::UString& Buttons, const std::vector<std::string>& Lines) {
    text::InstallWinVectorizer();
    std::vector<std::string> text = {"[Slide1]", "object Slide:Root"};
    text.insert(text.end(), Lines.begin(), Lines.end());
    text.push_back("end");
    Doc = Document(text);
    Host = core::New<TXylSlideHost>(
        CreateRealFileAccessor().Get(), true, Buttons,
        [](int32_t& W, int32_t& H) {
          W = 640;
          H = 360;
        },
        [](const core::UString&) -> ini::TIniList* { return nullptr; });
    SlideRef = core::New<TXylSlide>(Host.Get());
    Slide = SlideRef.Get();
    Slide->Props->LoadFromIni(Doc->FindSection(u"Slide1")->FindObject(u"Slide"), 3000, 0, 0);
    Slide->SetNaturalSize({640, 360});
    Slide->NextBegin = 3000;
    Slide->Bind(Slide->Props, false);
  }
  TXylButton* Button(size_t I = 0) const {
    return I < Slide->Children.size() ? dynamic_cast<TXylButton*>(Slide->Children[I]) : nullptr;
  }
  core::TRef<ini::TIniFile> Doc;
  core::TRef<TXylSlideHost> Host;
  core::TRef<TXylSlide> SlideRef;
  TXylSlide* Slide;
};

TEST(ButtonObject, WidthTable) {
  struct {
    int32_t H;
    double Offset, Margin, MinWidth, A;
    int32_t Want;
  } cases[] = {
      {40, 100, 20, 0, 3, 136},     // 40 + (40 - 8) x 3
      {10, 25, 0, 0, 0, 10},        // never narrower than its height
      {3, 50, 0, 0, 1, 4},          // n(4.5): ties to even
      {5, 50, 0, 0, 1, 8},          // n(7.5)
      {10, 0, 25, 0, 1.5, 12},      // the margin n(2.5) = 2 first: (10 - 2) x 1.5
      {40, 100, 0, 300, 0.5, 120},  // the minimum width
      {40, NAN, INFINITY, NAN, NAN, 40},
      {40, 1e30, 0, 0, 1e30, 16384},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ButtonWidth(c.H, c.Offset, c.Margin, c.MinWidth, c.A), c.Want)
        << c.H << " " << c.Offset << " " << c.Margin << " " << c.MinWidth << " " << c.A;
}

TEST(ButtonObject, PlainThemeNames) {
  for (const char16_t* good : {u"aqua", u"My theme", u"a.b", u"..a"}) EXPECT_TRUE(PlainThemeName(good));
  for (const char16_t* bad : {u"", u".", u"..", u"../x", u"..\\x", u"a/b", u"/etc", u"c:x", u"a\\b"})
    EXPECT_FALSE(PlainThemeName(bad)) << core::UTF16ToUTF8(bad);
  for (const char16_t* inside : {u"aqua\\t.png", u"aqua/sub/t.png", u"a..b\\t.png"})
    EXPECT_TRUE(InsideFolderName(inside));
  for (const char16_t* outside : {u"aqua\\..\\..\\secret.png", u"../secret.png", u"/etc/passwd", u"\\x",
                                  u"aqua\\c:\\x.png", u"", u"aqua/../../x"})
    EXPECT_FALSE(InsideFolderName(outside)) << core::UTF16ToUTF8(outside);
}

// A missing theme, and a theme name that walks out of the buttons folder,
// both load "aqua"; the stored name in other letters loads nothing again.
TEST(ButtonObject, ThemeFallbackAndNoEscape) {
  TButtonFolder folder;
  TButtonRig rig(folder, {"object A:Button", "Theme=missing", "end", "object B:Button", "Theme=../x", "end",
                          "object C:Button", "Theme=blue", "end"});
  ASSERT_TRUE(rig.Button(0) && rig.Button(1) && rig.Button(2));
  EXPECT_EQ(rig.Button(0)->Theme(), u"aqua");
  EXPECT_EQ(rig.Button(1)->Theme(), u"aqua");
  EXPECT_EQ(rig.Host->FindButtonTheme(u"../x"), nullptr);
  EXPECT_EQ(rig.Button(2)->Theme(), u"blue");
  // Without a caption a button keeps its theme's size.
  EXPECT_EQ(rig.Button(2)->ButtonSize().Width, 100);
  EXPECT_EQ(rig.Button(2)->ButtonSize().Height, 40);
  rig.Slide->MoveToTime(0, true);
  ASSERT_NE(rig.Button(2)->Picture(), nullptr);
  EXPECT_EQ(rig.Button(2)->PictureSize().Width, 100);
  const bool regenerate = rig.Button(2)->Regenerate();
  rig.Button(2)->SetTheme(u"BLUE");
  EXPECT_EQ(rig.Button(2)->Theme(), u"blue");
  EXPECT_EQ(rig.Button(2)->Regenerate(), regenerate);
  EXPECT_NE(rig.Button(2)->Picture(), nullptr);
}

// A button with no theme to load (no "Theme" key; a missing theme where
// "aqua" is missing too) shows what the file access gives for its key: the
// missing-picture text, which is wider than high, and the button takes that
// picture's size (it is not held to any other rectangle).
TEST(ButtonObject, WithoutAThemeItShowsTheMissingPictureOfItsKey) {
  TTempFolder empty;
  std::filesystem::create_directories(empty / "buttons");
  struct {
    std::vector<std::string> Lines;
    const char16_t* Key;
  } cases[] = {
      {{"object A:Button", "Action=next", "end"}, u"Button: :0:0:0:0:0"},
      {{"object A:Button", "Theme=missing", "end"}, u"Button: aqua:0:0:0:0:0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::UTF16ToUTF8(c.Key));
    TButtonRig rig(empty(std::string("buttons/")), c.Lines);
    ASSERT_TRUE(rig.Button());
    rig.Slide->MoveToTime(0, true);
    raster::TImage* picture = rig.Button()->Picture();
    ASSERT_NE(picture, nullptr);
    const core::TRef<raster::TImage> missing = CreateMissingImageBitmap(c.Key, false, false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(picture->Params().Size, missing->Params().Size);
    EXPECT_GT(picture->Params().Size.Width, picture->Params().Size.Height);
    EXPECT_EQ(rig.Button()->PictureSize(), missing->Params().Size);
    EXPECT_EQ(rig.Button()->NaturalSize.X, float(missing->Params().Size.Width));
    EXPECT_EQ(rig.Button()->NaturalSize.Y, float(missing->Params().Size.Height));
  }
}

// A skin whose "btn.ini" names a file outside the buttons folder gets
// nothing for it from the host's loader.
TEST(ButtonObject, LoaderStaysInsideTheButtonsFolder) {
  TButtonFolder folder;
  TButtonRig rig(folder, {});
  const auto& load = rig.Host->ButtonHost()->OnLoadImage;
  EXPECT_NE(load(u"aqua\\t.png"), nullptr);
  EXPECT_NE(load(u"aqua/t.png"), nullptr);
  EXPECT_EQ(load(u"aqua\\..\\..\\secret.png"), nullptr);
  EXPECT_EQ(load(u"aqua/../../secret.png"), nullptr);
}

class ButtonDrawing : public test_support::TRenderFixture {};

// After the resources are loaded a state change switches between the three
// cached pictures; an edit of the hue drops them and makes new ones.
TEST_F(ButtonDrawing, StatesSwitchCachedPicturesAndEditsDropThem) {
  MakeScreen(640, 360);
  TButtonFolder folder;
  TButtonRig rig(folder, {"object A:Button", "Theme=aqua", "end"});
  TXylButton* b = rig.Button();
  ASSERT_NE(b, nullptr);
  rig.Slide->MoveToTime(0, true);
  Screen->BeginScene();
  rig.Slide->LoadResources(Drawer.Get());
  Screen->EndScene(false);
  raster::TImage* normal = b->StatePicture(bsNormal);
  raster::TImage* hover = b->StatePicture(bsHover);
  raster::TImage* click = b->StatePicture(bsClick);
  ASSERT_TRUE(normal && hover && click);
  EXPECT_NE(normal, hover);
  EXPECT_NE(hover, click);
  EXPECT_EQ(b->Picture(), normal);
  b->SetState(bsHover);
  EXPECT_EQ(b->Picture(), hover);
  b->SetState(bsHover);  // the same state opens nothing
  EXPECT_EQ(b->Picture(), hover);
  b->SetState(bsClick);
  EXPECT_EQ(b->Picture(), click);
  b->SetState(bsNormal);
  EXPECT_EQ(b->Picture(), normal);
  const core::UString before = normal->Params().Name;
  // A later edit shows: the cached pictures go, the new one has the new hue.
  b->SetHue(40);
  EXPECT_EQ(b->StatePicture(bsHover), nullptr);
  b->SetState(bsHover);
  ASSERT_NE(b->Picture(), nullptr);
  EXPECT_NE(b->Picture(), hover);
  EXPECT_NE(before, b->Picture()->Params().Name);
}

// A caption sizes the button: at least its height wide, and its width
// follows the caption's aspect.
TEST(ButtonObject, CaptionSizesTheButton) {
  TButtonFolder folder;
  TButtonRig rig(folder, {"object A:Button",
                          "Theme=aqua",
                          "object T:Text",
                          "Text=\"Go\"",
                          "object KeyPoint1:KeyPoint",
                          "Time=0",
                          "ScaleX=80",
                          "ScaleY=80",
                          "end",
                          "end",
                          "end",
                          "object B:Button",
                          "Theme=aqua",
                          "object T:Text",
                          "Text=\"A much longer caption\"",
                          "object KeyPoint1:KeyPoint",
                          "Time=0",
                          "ScaleX=80",
                          "ScaleY=80",
                          "end",
                          "end",
                          "end"});
  rig.Slide->MoveToTime(0, true);
  TXylButton* a = rig.Button(0);
  TXylButton* b = rig.Button(1);
  ASSERT_TRUE(a && b);
  ASSERT_NE(a->Caption(), nullptr);
  EXPECT_TRUE(a->Caption()->IsCaption());
  EXPECT_TRUE(a->Caption()->TranspForClick);
  EXPECT_FALSE(a->Caption()->ShadowEnabled);
  // The theme's text colour and margin reach the caption.
  EXPECT_EQ(a->Caption()->Color(0).G, 255);
  EXPECT_FLOAT_EQ(a->CaptionMargin(), 20);
  EXPECT_GE(a->ButtonSize().Width, a->ButtonSize().Height);
  EXPECT_GT(b->ButtonSize().Width, a->ButtonSize().Width);
  const core::TFloatPoint l = b->Caption()->LayoutSize();
  ASSERT_GT(l.Y, 0);
  EXPECT_EQ(b->ButtonSize().Width, ButtonWidth(40, b->Offset(), 20, b->MinWidth(), double(l.X) / l.Y));
}

// A caption keeps only its first line, and its edits reach the button.
TEST(ButtonObject, CaptionKeepsOneLine) {
  TButtonFolder folder;
  TButtonRig rig(folder, {"object A:Button", "Theme=aqua", "object T:Text", "Text=\"one\\ntwo\\nthree\"",
                          "object KeyPoint1:KeyPoint", "Time=0", "end", "end", "end"});
  rig.Slide->MoveToTime(0, true);
  TXylButton* a = rig.Button();
  ASSERT_NE(a->Caption(), nullptr);
  EXPECT_EQ(a->Caption()->RawLines()->GetCount(), 1);
  EXPECT_EQ(a->Caption()->RawLines()->GetString(0), u"one");
  a->Caption()->SetLineCount(3);
  EXPECT_EQ(a->Caption()->RawLines()->GetCount(), 1);
  a->Caption()->SetLine(1, u"x");
  EXPECT_EQ(a->Caption()->RawLines()->GetCount(), 1);
  a->Caption()->SetLine(0, u"a much longer caption than before");
  a->Caption()->CaptionChanged();
  EXPECT_TRUE(a->Regenerate());
  const int32_t before = a->ButtonSize().Width;
  rig.Slide->MoveToTime(0, true);
  EXPECT_GT(a->ButtonSize().Width, before);
  EXPECT_EQ(a->PictureSize().Width, a->ButtonSize().Width);
}

}  // namespace
}  // namespace scene
