// The geometry rules of old slide objects on hand-written sections, against
// ImageMagick's sizes and Python's float32 arithmetic.

#include "project/convert/object_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "project/convert/convert_numbers.h"
#include "project/convert/tests/convert_test_support.h"
#include "project/convert/text_comments.h"

namespace project {
namespace {

using namespace convert_tests;

// Builds small sections in memory or loads a fixture, runs the geometry conversions on them and
// compares the keys they leave as text. A scratch project supplies the folder for pictures and the
// converter, whose FileName anchors old paths and whose FixedSizeFound flag the geometry step
// sets. Pictures have to be on disk before a conversion measures them. Since conversions rewrite
// the document in place, a test that needs the old state again loads the fixture anew. Obj casts
// without checking, so its path has to lead to an object and not to a plain key.
ini::TIniObject* Obj(ini::TIniFile* Doc, const std::string& Path) {
  return static_cast<ini::TIniObject*>(
      Doc->ResolvePath(Wide(Path), u':', false));
}

TEST(ObjectGeometry, NaturalSizesEqualIdentify) {
  TScratchProject P;
  auto doc = core::New<ini::TIniFile>();
  ini::TIniSection* s = doc->GetOrAddSection(u"S");
  for (const char* ext : {"png", "jpg", "gif", "bmp"}) {
    SCOPED_TRACE(ext);
    // The sides differ, so a reader that swaps width and height fails.
    const std::string file = P.Picture(std::string("p.") + ext, 321, 123);
    std::istringstream wh(Shell("identify -format '%w %h' '" + file + "'"));
    int w = 0, h = 0;
    wh >> w >> h;
    // Named after the extension, so the four pictures are separate objects of one section.
    ini::TIniObject* o = ini::TIniObject::Create(s, Wide(ext), u"image");
    o->WriteValueString(u"ImageName", Wide(file));
    EXPECT_EQ(GetNaturalSize(P.Converter.Get(), o), (TObjectSize{w, h}));
  }
  ini::TIniObject* box = ini::TIniObject::Create(s, u"B", u"Frame");
  box->WriteValueString(u"Size", u"7");
  EXPECT_EQ(GetNaturalSize(P.Converter.Get(), box), (TObjectSize{0, 0}));  // not two parts
  box->WriteValueString(u"Size", u"7,9");
  EXPECT_EQ(GetNaturalSize(P.Converter.Get(), box), (TObjectSize{7, 9}));
  ini::TIniObject* junk = ini::TIniObject::Create(s, u"J", u"image");
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // size is asked for.
  std::ofstream(P.Dir + "/junk.png") << "not a picture";
  junk->WriteValueString(u"ImageName", Wide(P.Dir + "/junk.png"));
  EXPECT_EQ(GetNaturalSize(P.Converter.Get(), junk), (TObjectSize{0, 0}));
}

TEST(ObjectGeometry, ResolvesOldNamesBesideTheProjectAndRelativeToItsOldFolder) {
  TScratchProject P;
  std::filesystem::create_directories(P.Dir + "/media/sub");
  std::ofstream(P.Dir + "/media/sub/a.png") << "x";
  std::ofstream(P.Dir + "/b.png") << "x";
  const core::UString project = P.Converter->FileName;
  EXPECT_EQ(ResolveOldPath(Wide(P.Dir + "/b.png"), project, u""), Wide(P.Dir + "/b.png"));
  // Nothing exists at the old place, so the last part of the name is looked up beside the project;
  // the next check does the same with forward slashes.
  EXPECT_EQ(ResolveOldPath(u"D:\\old\\b.png", project, u""), Wide(P.Dir + "/b.png"));
  EXPECT_EQ(ResolveOldPath(u"D:/old/b.png", project, u""), Wide(P.Dir + "/b.png"));
  // The old folder is cut off the front and the rest, media/sub/a.png, is taken from the project's
  // folder. No a.png lies directly beside the project, so the bare name would not find it.
  EXPECT_EQ(ResolveOldPath(u"/old/show/media/sub/a.png", project, u"/old/show/"),
            Wide(P.Dir + "/media/sub/a.png"));
  // A file found nowhere still gives a name: the old one, with its backslashes turned into
  // slashes.
  EXPECT_EQ(ResolveOldPath(u"D:\\gone\\c.png", project, u"/old/"), u"D:/gone/c.png");
}

TEST(ObjectGeometry, PartCasesOnTheFixture) {
  TScratchProject P;
  P.Picture("pic800.png", 800, 600);
  auto doc = LoadFixture("geometry.ini");
  ini::TIniSection* slide = doc->FindSection(u"Slide1");
  ASSERT_TRUE(slide);
  // Asked before the conversion, which replaces the "None" that makes the placement fixed; the
  // same question after it gives false.
  EXPECT_TRUE(HasFixedPlacement(slide));
  ConvertGeometry(P.Converter.Get(), slide, {1920, 1080});
  EXPECT_TRUE(P.Converter->FixedSizeFound);
  // 800 x 600 "None" in 1920 x 1080: 600 x 100 / 1080 in single precision.
  EXPECT_EQ(Key(doc.Get(), "Slide1:Pic:FitMode"), "PlaceInto");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Pic:PosMode"), "Percent");
  // The digits are those of the float nearest to 55.5555..., written out in full. Arithmetic in
  // double would give 55.55555555555556 and fail here.
  EXPECT_EQ(Key(doc.Get(), "Slide1:Pic:KeyPoint1:ScaleX"), "55.55555725097656");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Moved:KeyPoint1:Position"), "10,10");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Moved:KeyPoint1:ScaleX"), "70");  // not "None": scales kept
  EXPECT_EQ(Key(doc.Get(), "Slide1:Moved:FitMode"), "<none>");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Percent:FitMode"), "Cover");
  // Nested in its 400 x 300 parent: equal ratios scale by the height.
  EXPECT_EQ(Key(doc.Get(), "Slide1:Outer:Inner:KeyPoint1:ScaleX"), "10");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Outer:Inner:KeyPoint1:ScaleY"), "5");
  EXPECT_FALSE(HasFixedPlacement(slide));

  // A nested "None" alone does not make the show's size fixed.
  TScratchProject Q;
  auto nested = LoadFixture("geometry.ini");
  // A fresh copy, because the first document has already lost its old FitMode values. The second
  // converter is needed too: the flag on the first is already set.
  ini::TIniSection* s = nested->FindSection(u"Slide1");
  Obj(nested.Get(), "Slide1:Pic")->WriteValueString(u"FitMode", u"Cover");
  ConvertGeometry(Q.Converter.Get(), s, {1920, 1080});
  EXPECT_FALSE(Q.Converter->FixedSizeFound);
}

TEST(ObjectGeometry, CropBorderButtonsAndShadows) {
  TScratchProject P;
  P.Picture("pic1000.png", 1000, 500);
  auto doc = LoadFixture("geometry.ini");
  ConvertCropAndBorder(P.Converter.Get(), doc->FindSection(u"Crop"));
  EXPECT_EQ(Key(doc.Get(), "Crop:Pic:CropRect"), "20,10,20,10");
  EXPECT_EQ(Key(doc.Get(), "Crop:Pic:BorderWidth"), "4");
  EXPECT_EQ(Key(doc.Get(), "Crop:Whole:CropRect"), "0,0,0,0");
  EXPECT_EQ(Key(doc.Get(), "Crop:Whole:BorderWidth"), "4");
  EXPECT_EQ(Key(doc.Get(), "Crop:Missing:CropRect"), "0,0,0,0");
  EXPECT_EQ(Key(doc.Get(), "Crop:Missing:BorderWidth"), "3.4");

  ini::TIniSection* buttons = doc->FindSection(u"Buttons");
  EXPECT_TRUE(HasButton(buttons));
  EXPECT_FALSE(HasButton(doc->FindSection(u"Crop")));
  ini::TIniObject* b = Obj(doc.Get(), "Buttons:B");
  // H 40; q = 20; r = 4: W = 40 + 20 x 4.
  EXPECT_EQ(GetButtonSize(P.Converter.Get(), b), (TObjectSize{120, 40}));
  ConvertShadowSizes(P.Converter.Get(), buttons);
  // The 120 x 40 button gives sqrt(120 x 40) / 40 = sqrt(3), the factor applied to the old shadow
  // size 16.
  EXPECT_EQ(Key(doc.Get(), "Buttons:B:ShadowSize"), Narrow(FloatKeyText(std::sqrt(3.0f) * 16)));
  ConvertButtonScale(P.Converter.Get(), buttons, {1920, 1080});
  // t = 1920 x 40 / 120 = 640; 100 x 640 / 1080.
  EXPECT_EQ(Key(doc.Get(), "Buttons:B:KeyPoint1:ScaleX"), Narrow(FloatKeyText(100.0f * 640.0f / 1080.0f)));
  // Both axes get the one percentage, about 59.26, so the button keeps its 3 to 1 shape.
  EXPECT_EQ(Key(doc.Get(), "Buttons:B:KeyPoint1:ScaleY"), Key(doc.Get(), "Buttons:B:KeyPoint1:ScaleX"));
}

TEST(ObjectGeometry, TextShadowFollowsTheWgHeight) {
  TScratchProject P;
  text::InstallWinVectorizer();
  auto doc = core::New<ini::TIniFile>();
  ini::TIniSection* s = doc->GetOrAddSection(u"S");
  // Liberation Sans: 2 x 15 pt is 40 pixels, 40 x 2288 / 2048 rounds to 45.
  // Find the size whose "Wg" is 40 pixels high.
  float size = 0;
  // Tries half-point steps and stops at the first match. Zero means that none was found, and the
  // assertion below then ends the test before a meaningless size is used.
  for (float f = 10; f < 60 && size == 0; f += 0.5f)
    if (MeasureTextValue(f, u"x", u"Arial", 0, 1).LineHeight == 40) size = f;
  ASSERT_GT(size, 0);
  ini::TIniObject* t = ini::TIniObject::Create(s, u"T", u"Text");
  t->WriteValueString(u"BitmapSize", u"400,100");
  t->WriteValueString(u"ShadowSize", u"16");
  // Half steps are exact in binary and need one decimal, so the key stands for the very size
  // measured above.
  t->WriteValueString(u"FontSize", FloatKeyText(size));
  ConvertShadowSizes(P.Converter.Get(), s);
  // 16 x sqrt(400 x 100) / 40 = 16 x 200 / 40 = 80: the mean side of the bitmap over the height of
  // "Wg".
  EXPECT_EQ(Key(doc.Get(), "S:T:ShadowSize"), "80");
}

// A theme that names a path reads as "aqua"; a missing one as height 0.
TEST(ObjectGeometry, ThemesNamingPathsReadAsTheDefault) {
  TScratchProject P;
  std::filesystem::create_directories(P.Dir + "/x");
  // This theme's numbers differ from the 40 x 40 expected below, so the default cannot be mistaken
  // for it.
  std::ofstream(P.Dir + "/x/btn.ini") << "[NormalState]\r\nRightBottom=rb.png,0,0,10,90\r\n";
  auto doc = core::New<ini::TIniFile>();
  ini::TIniSection* s = doc->GetOrAddSection(u"S");
  ini::TIniObject* b = ini::TIniObject::Create(s, u"B", u"Button");
  // Covers both separators, a climb hidden behind an ordinary folder name, and the bare parent
  // folder.
  for (const char16_t* theme : {u"../x", u"..\\x", u"a/../../x", u".."}) {
    b->WriteValueString(u"Theme", theme);
    EXPECT_EQ(GetButtonSize(P.Converter.Get(), b), (TObjectSize{40, 40})) << Narrow(theme);
  }
  // A plain name without a theme is not replaced by the default. The size is then zero, so code
  // that divides by the button's height has to check it first.
  b->WriteValueString(u"Theme", u"missing");
  EXPECT_EQ(GetButtonSize(P.Converter.Get(), b), (TObjectSize{0, 0}));
}

// Zero heights, "nan" and "1e308": every rule keeps its keys or writes its
// default; nothing non-finite is written, the same under a decimal comma.
TEST(ObjectGeometry, HostileValuesKeepKeysAndStayFinite) {
  TScratchProject P;
  text::InstallWinVectorizer();
  // Loads the fixture on every call, so the run under the other locale starts from the same input
  // as the first.
  auto convert = [&] {
    auto doc = LoadFixture("hostile.ini");
    ini::TIniSection* s = doc->FindSection(u"Slide1");
    ConvertShadowSizes(P.Converter.Get(), s);
    ConvertGeometry(P.Converter.Get(), s, {1920, 1080});
    // A frame without height comes before the real one: it must not leave a value that spoils the
    // next call.
    ConvertButtonScale(P.Converter.Get(), s, {1920, 0});
    ConvertButtonScale(P.Converter.Get(), s, {1920, 1080});
    ConvertCropAndBorder(P.Converter.Get(), s);
    ConvertGeometry(P.Converter.Get(), s, {0, 0});
    return doc;
  };
  auto doc = convert();
  const std::string text = SavedText(doc.Get());
  // The input is passed along with the output because untouched keys, such as the "nan" checked
  // next, remain in the saved text.
  ExpectFiniteNumbers(FixtureText("hostile.ini"), text);
  EXPECT_EQ(Key(doc.Get(), "Slide1:Zero:KeyPoint1:ScaleX"), "nan");  // zero size: untouched
  EXPECT_EQ(Key(doc.Get(), "Slide1:Zero:Child:KeyPoint1:ScaleX"), "1e308");  // zero parent height
  EXPECT_EQ(Key(doc.Get(), "Slide1:NoTheme:ShadowSize"), "16");
  EXPECT_EQ(Key(doc.Get(), "Slide1:T:ShadowSize"), "1e308");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Escape:ShadowSize"), "16");  // "aqua": 40 x 40
  const locale_t german = GermanNumbers();
  ASSERT_TRUE(german != locale_t(0));
  core::testing_tools::TGermanNumbers numbers(german);
  // Shows that the comma is really in force; otherwise the last comparison would pass without
  // testing anything.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  // The document returned by the lambda lives until the end of this full expression, so the raw
  // pointer stays valid while it is saved.
  EXPECT_EQ(SavedText(convert().Get()), text);
}

}  // namespace
}  // namespace project
