// Slide text comments: the comment object's keys, its removal and
// recreation, restyling, its scales, and the style preview against the
// text producer's own rendering and the shadow formula evaluated in numpy.
#include "project/slide_comments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "ini/ini_document.h"
#include "project/convert/text_comments.h"
#include "project/slides.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"
#include "text/vector_text.h"
#include "text/win_vectorizer.h"

namespace project {
namespace {

using testing_support::AddSlides;
using testing_support::TInstalledProgram;

// gtest streams and std::stod take narrow strings, so the project's UTF-16 values pass through
// here first.
std::string SlideCommentsU8(const UString& S) { return core::UTF16ToUTF8(S); }

// An empty argument gives a list with no lines at all, which differs from a list holding one empty
// line; the removal test passes both.
core::TRef<core::TStringList> LinesOf(std::initializer_list<const char16_t*> Texts) {
  core::TRef<core::TStringList> l = core::New<core::TStringList>();
  for (const char16_t* t : Texts) l->Add(t);
  return l;
}

// Each test gets a fresh project with two slides, so 0 and 1 are the valid indexes and 2 is the
// first one past the end.
class SlideComments : public ::testing::Test {
 protected:
  void SetUp() override {
    text::InstallWinVectorizer();
    AddSlides(Project.Get(), {3000, 3000});
  }
  ini::TIniObject* Root(int32_t I) { return Project->GetSlides()->GetItem(I)->GetRootObject(); }
  // Searches the tree again on each call, so a test sees null after a removal and the new object
  // after a recreation instead of holding on to an old pointer.
  ini::TIniObject* Comment(int32_t I) { return FindCommentObject(Root(I)); }
  // A missing key is read as "nan", which std::stod turns into NaN. NaN fails EXPECT_NEAR and
  // EXPECT_EQ, so an absent scale cannot pass for a number such as 0.
  static double Float(ini::TIniList* L, const char16_t* Key) {
    return std::stod(SlideCommentsU8(L->ReadValueString(Key, u"nan")));
  }

  // Declared before Project, so it is constructed first and destroyed last; the project lives
  // entirely within the installation.
  TInstalledProgram Installed;
  core::TRef<TXylProject> Project = core::New<TXylProject>();
};

// Starts from a slide without a comment and changes no setting beforehand, so the expected values
// are the defaults a new comment gets.
TEST_F(SlideComments, SettingTheTextCreatesTheCommentWithEveryKey) {
  SetSlideCommentText(Project.Get(), 0, u"Hello");
  ini::TIniObject* c = Comment(0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetValue(), u"Text");
  struct TKey {
    const char16_t* Name;
    const char16_t* Value;
  };
  // The values are compared as stored strings. Text is held with its quotes here, while
  // GetSlideCommentText returns the same text without them.
  const TKey keys[] = {{u"IsComment", u"1"},     {u"FitMode", u"Cover"},       {u"PosMode", u"Percent"},
                       {u"CenterMode", u"Percent"}, {u"DeltaTime1", u"0"},      {u"DeltaTime2", u"0"},
                       {u"ShadowEnable", u"1"},  {u"ShadowSize", u"16"},       {u"ShadowColor", u"0,0,0"},
                       {u"ShadowOpacity", u"59"}, {u"ShadowDistance", u"1.5"}, {u"ShadowAngle", u"45"},
                       {u"ShadowSpreadIndex", u"0"}, {u"TextColor", u"255,255,255"}, {u"FontName", u"Arial"},
                       {u"FontStyle", u""},      {u"TextAlign", u"Center"},    {u"LineSpacing", u"0"},
                       {u"Text", u"\"Hello\""}};
  // The default "<missing>" separates an absent key from an empty one: FontStyle must exist and be
  // empty, which a default of "" could not show.
  for (const TKey& k : keys) EXPECT_EQ(c->ReadValueString(k.Name, u"<missing>"), k.Value) << SlideCommentsU8(k.Name);
  // A GUID in braces has 38 characters: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(c->ReadValueString(u"GUID", u"").size(), 38u);
  ini::TIniObject* key = c->FindObject(u"KeyPoint1");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetValue(), u"KeyPoint");
  EXPECT_EQ(key->ReadValueString(u"Time", u""), u"0");
  EXPECT_EQ(key->ReadValueString(u"Origin", u""), u"SlideBegin");
  EXPECT_EQ(key->ReadValueString(u"Angle", u""), u"0");
  EXPECT_EQ(key->ReadValueString(u"Opacity", u""), u"100");
  // "Top" with the offset 3 on the overlay's -100 .. 100 scale.
  EXPECT_EQ(key->ReadValueString(u"Position", u""), u"0,-97");
  // The offset shows in Position alone: -100 + 3 = -97 there, while CenterPos keeps the plain
  // -100.
  EXPECT_EQ(key->ReadValueString(u"CenterPos", u""), u"0,-100");
  // The two defaults differ on purpose: with both keys missing, "" is compared with "?" and the
  // check fails.
  EXPECT_EQ(key->ReadValueString(u"ScaleX", u""), key->ReadValueString(u"ScaleY", u"?"));
  EXPECT_EQ(GetSlideCommentText(Project.Get(), 0), u"Hello");
  // A slide that has no comment reads as empty text; it is not an error.
  EXPECT_EQ(GetSlideCommentText(Project.Get(), 1), u"");
}

TEST_F(SlideComments, OneEmptyLineRemovesTheCommentAndTheNextTextMakesANewOne) {
  SetSlideCommentText(Project.Get(), 0, u"First");
  // Copied as a string, because the object it is read from is gone after the next call.
  const UString guid = Comment(0)->ReadValueString(u"GUID", u"");
  SetSlideCommentLines(Project.Get(), 0, LinesOf({u""}).Get());
  EXPECT_EQ(Comment(0), nullptr);
  SetSlideCommentText(Project.Get(), 0, u"Again");
  ASSERT_NE(Comment(0), nullptr);
  // A different GUID shows that a new object was made and the removed one was not brought back.
  EXPECT_NE(Comment(0)->ReadValueString(u"GUID", u""), guid);
  SetSlideCommentLines(Project.Get(), 0, LinesOf({}).Get());
  EXPECT_EQ(Comment(0), nullptr);
}

// Builds the tree root > Plain > K > Hidden, then adds Inner under Plain and Later under root.
// Before Inner exists nothing counts: Plain has no IsComment, and Hidden has it but lies inside a
// key point.
TEST_F(SlideComments, OnlyTheFirstCommentOutsideKeyframesCounts) {
  ini::TIniObject* root = Root(1);
  ini::TIniObject* plain = ini::TIniObject::Create(root, u"Plain", u"Text");
  ini::TIniObject* key = ini::TIniObject::Create(plain, u"K", u"KeyPoint");
  ini::TIniObject* hidden = ini::TIniObject::Create(key, u"Hidden", u"Text");
  hidden->WriteValueString(u"IsComment", u"1");
  EXPECT_EQ(FindCommentObject(root), nullptr);
  // The type is written in capitals to show that it is matched without regard to case.
  ini::TIniObject* inner = ini::TIniObject::Create(plain, u"Inner", u"TEXT");
  inner->WriteValueString(u"IsComment", u"1");
  inner->WriteValueString(u"Text", u"\"in\"");
  ini::TIniObject* later = ini::TIniObject::Create(root, u"Later", u"Text");
  later->WriteValueString(u"IsComment", u"1");
  // Inner is nested and was created before Later, but it wins by its place in the tree: Plain's
  // children are searched before root's next child.
  EXPECT_EQ(FindCommentObject(root), inner);
  EXPECT_EQ(GetSlideCommentText(Project.Get(), 1), u"in");
}

TEST_F(SlideComments, RestyleTakesTheNewFontAndKeepsTheText) {
  SetSlideCommentLines(Project.Get(), 0, LinesOf({u"One", u"Two"}).Get());
  // The stored form is kept, quotes and line separation included, so the later comparison also
  // notices a change in how the text is written.
  const UString text = Comment(0)->ReadValueString(u"Text", u"");
  const double before = Float(Comment(0)->FindObject(u"KeyPoint1"), u"ScaleX");
  // These settings belong to the project. The existing comment is checked for them after
  // RestyleSlideComment has run.
  Project->WriteString(u"::Comment_FontName:", u"Liberation Mono");
  Project->WriteString(u"::Comment_LinesSpacing:", u"40");
  RestyleSlideComment(Project.Get(), 0);
  EXPECT_EQ(Comment(0)->ReadValueString(u"FontName", u""), u"Liberation Mono");
  EXPECT_EQ(Comment(0)->ReadValueString(u"LineSpacing", u""), u"40");
  EXPECT_EQ(Comment(0)->ReadValueString(u"Text", u""), text);
  // The scale is worked out from the text's measurements, so another font and line spacing must
  // change it even though the text is the same.
  EXPECT_NE(Float(Comment(0)->FindObject(u"KeyPoint1"), u"ScaleX"), before);
}

// Two lines at height 4 each make 2 * 4 = 8. The tolerance of a tenth leaves room for the font's
// own measurements.
TEST_F(SlideComments, TwoLinesAtHeightFourScaleAboutEight) {
  SetSlideCommentLines(Project.Get(), 0, LinesOf({u"One", u"Two"}).Get());
  ini::TIniObject* key = Comment(0)->FindObject(u"KeyPoint1");
  EXPECT_NEAR(Float(key, u"ScaleX"), 8, 0.8);
  EXPECT_EQ(Float(key, u"ScaleX"), Float(key, u"ScaleY"));
  // Adding a line without restyling scales the keyframes with the text.
  const double two = Float(key, u"ScaleY");
  // key is read again after this call, so changing the lines must update the key point in place.
  // Rebuilding the comment would leave the pointer dangling.
  SetSlideCommentLines(Project.Get(), 0, LinesOf({u"One", u"Two", u"Three"}).Get());
  // Three lines against two give 3 / 2 = 1.5, so a scale near 8 grows to about 12.
  EXPECT_NEAR(Float(key, u"ScaleY") / two, 1.5, 0.1);
}

// With two slides, 2 is just past the end and -1 just before the start. A null list for the result
// is refused in the same way, even with a valid index.
TEST_F(SlideComments, IndexesOutsideTheListAreInternalErrors) {
  EXPECT_THROW(GetSlideCommentText(Project.Get(), 2), core::EAssertionFailed);
  EXPECT_THROW(SetSlideCommentText(Project.Get(), -1, u"x"), core::EAssertionFailed);
  EXPECT_THROW(GetSlideCommentLines(Project.Get(), 0, nullptr), core::EAssertionFailed);
  EXPECT_THROW(RestyleSlideComment(Project.Get(), 5), core::EAssertionFailed);
}

// Filling with 0 makes every pixel fully transparent, so a nonzero alpha later means that
// something was drawn there. Callers pass positive sizes.
core::TRef<raster::TSysBitmap> Canvas(int32_t W, int32_t H) {
  core::TRef<raster::TSysBitmap> b = raster::CreateSysBitmap({W, H}, raster::pfA8R8G8B8.Get());
  b->FillRect({0, 0, W, H}, 0);
  return b;
}

// A Scale of 0 is the preview's answer for "nothing drawn". One canvas serves several refused
// calls and is examined once at the end.
TEST_F(SlideComments, APreviewIntoNothingOrAtNoLineHeightDrawsNothing) {
  TCommentStyle style;
  style.Lines->Add(u"Text");
  core::TRef<raster::TSysBitmap> b = Canvas(64, 32);
  EXPECT_EQ(DrawCommentPreview(style, 0, 64, 32, b.Get()).Scale, 0);
  // NaN needs its own case because it compares false with everything: a test such as "height <= 0"
  // would let it through.
  EXPECT_EQ(DrawCommentPreview(style, std::nan(""), 64, 32, b.Get()).Scale, 0);
  core::TRef<raster::TSysBitmap> empty = raster::CreateSysBitmap({0, 0}, raster::pfA8R8G8B8.Get());
  // A bitmap of size 0 by 0 may not be created at all; the case runs only where there is one to
  // pass.
  if (empty) {
    EXPECT_EQ(DrawCommentPreview(style, 10, 0, 0, empty.Get()).Scale, 0);
  }
  // One empty line is a list with an entry but without anything to draw, so it must be refused
  // like a missing height.
  TCommentStyle blank;
  blank.Lines->Add(u"");
  EXPECT_EQ(DrawCommentPreview(blank, 10, 64, 32, b.Get()).Scale, 0);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(b->ScanLines32(y)[x], 0u);
}

// Two comparisons in turn: the text pixel by pixel against a picture rendered here with the same
// producer, then the shadow's offset and blur against numbers computed outside the program.
TEST_F(SlideComments, ThePreviewIsTheProducersTextAndTheShadowSitsWhereTheFormulaSays) {
  TCommentStyle style;
  style.Lines->Add(u"Preview");
  style.Lines->Add(u"Two");
  // Three different channel values, so swapped channels show up as different pixels.
  style.TextColor.R = 40;
  style.TextColor.G = 200;
  style.TextColor.B = 120;
  // The angle 30, distance 20 and size 10 stand again as literals in the Python script below;
  // change them in both places.
  style.ShadowAngle = 30;
  style.ShadowDistance = 20;
  style.ShadowSize = 10;
  const int32_t W = 400, H = 300;
  // The text alone first: the target holds exactly the producer's picture.
  style.ShadowEnabled = false;
  core::TRef<raster::TSysBitmap> plain = Canvas(W, H);
  const TCommentPreview p = DrawCommentPreview(style, 12, W, H, plain.Get());
  ASSERT_GT(p.Scale, 0);
  core::TRef<text::TSimpleVectorText> vector = text::CreateVectorText(
      [] {
        text::TFontParams f = text::DefaultFontParams();
        f.Name = u"Arial";
        return f;
      }(),
      style.Lines.Get());
  ASSERT_TRUE(vector);
  // Read before the vector text is handed to the producer, as vector holds nothing after Detach.
  const double line = vector->GetLineHeight(1);
  // The line height is a percentage of the picture height: 300 * 12 * 0.01 = 36 pixels per line,
  // divided by the unscaled line height.
  EXPECT_DOUBLE_EQ(p.Scale, H * 12 * 0.01 / line);
  core::TRef<text::TTextProducer> producer = core::New<text::TTextProducer>();
  producer->SetVectorText(vector.Detach(), true);
  // The two lines differ in width, so with another alignment the shorter one would land elsewhere
  // and the pixels would not match.
  producer->Align = 1;
  core::TRef<raster::TImage> own =
      producer->RenderBitmapEx(raster::MakeFColorA(40, 200, 120, 255), raster::MakeFColorA(40, 200, 120, 0), p.Scale,
                               false, false, {0, 0}, u"");
  raster::TSysBitmap* reference = own->GetSysBitmap(true, false, false);
  // The sizes must agree first, because the loops below index the reference by the preview's width
  // and height.
  ASSERT_EQ(reference->Width(), p.TextWidth);
  ASSERT_EQ(reference->Height(), p.TextHeight);
  // Counts the pixels really compared. Two blank pictures would match everywhere, and the check
  // after the loops rules that out.
  int32_t inked = 0;
  for (int32_t y = 0; y < std::min(H, p.TextHeight); ++y)
    for (int32_t x = 0; x < std::min(W, p.TextWidth); ++x) {
      const uint32_t want = reference->ScanLines32(y)[x];
      const uint32_t got = plain->ScanLines32(y)[x];
      // Fully transparent pixels carry no colour worth comparing.
      if ((want >> 24) == 0) {
        ASSERT_EQ(got >> 24, 0u) << x << "," << y;
        continue;
      }
      ++inked;
      ASSERT_EQ(got, want) << x << "," << y;
    }
  EXPECT_GT(inked, 100);

  // With the shadow: its place by the formula, in numpy.
  style.ShadowEnabled = true;
  core::TRef<raster::TSysBitmap> shadowed = Canvas(W, H);
  const TCommentPreview s = DrawCommentPreview(style, 12, W, H, shadowed.Get());
  ASSERT_TRUE(s.Shadow);
  char script[512];
  // Worked numbers: line * scale is 36, so d = 36 * 20 * 0.01 = 7.2, and the cosine and sine of 30
  // degrees give 6 and 4 after rounding. A text of 200 by 50 pixels has b = 10 * 100 * 0.01 * 0.25
  // = 2.5, and ceil(2.5 * b) = 7 is subtracted for the blurred border, which puts the shadow at
  // -1, -3. The format %.17g carries the doubles over without loss.
  std::snprintf(script, sizeof script,
                "/usr/bin/python3 -c \"import numpy as np; w,h,line,scale=%d,%d,%.17g,%.17g; "
                "b=10*np.sqrt(np.float64(w)*h)*0.01*0.25; a=30*np.pi/180; d=line*scale*20*0.01; "
                "print(int(np.round(np.cos(a)*d)-np.ceil(2.5*b)), int(np.round(np.sin(a)*d)-np.ceil(2.5*b)), repr(b))\"",
                s.TextWidth, s.TextHeight, line, s.Scale);
  // Needs python3 with numpy on the machine; without them the test fails, it is not skipped.
  const core::test_support::TCommandResult r = core::test_support::RunCommand(script);
  ASSERT_TRUE(r.Ok);
  const std::string out(r.Output.begin(), r.Output.end());
  int32_t dx = 0, dy = 0;
  double blur = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %lf", &dx, &dy, &blur), 3) << out;
  EXPECT_EQ(s.ShadowX, dx);
  EXPECT_EQ(s.ShadowY, dy);
  EXPECT_DOUBLE_EQ(s.Blur, blur);
  // Shadow under the text: some pixel the text alone left empty is dark now.
  bool darkened = false;
  // Both loop conditions test the flag, so the search ends at the first such pixel.
  for (int32_t y = 0; y < H && !darkened; ++y)
    for (int32_t x = 0; x < W && !darkened; ++x)
      darkened = (plain->ScanLines32(y)[x] >> 24) == 0 && (shadowed->ScanLines32(y)[x] >> 24) != 0;
  EXPECT_TRUE(darkened);
}

TEST_F(SlideComments, AShadowTooLargeOrTooFarForAnyPictureIsLeftOutAndTheTextDrawn) {
  // The project's values as they stand: no overflow of the pixel offsets.
  struct TCase {
    float Size;
    double Distance;
  };
  // Sizes near the top of the float range and distances far beyond int32. With lines of 3.2
  // pixels, a distance of -1e12 gives 3.2 * -1e12 * 0.01 = -3.2e10, well below the int32 minimum
  // of about -2.1e9.
  for (const TCase& c : {TCase{1e30f, 1.5}, TCase{3e38f, 1.5}, TCase{16, 1e300}, TCase{16, -1e12}}) {
    TCommentStyle style;
    style.Lines->Add(u"Text");
    style.ShadowEnabled = true;
    style.ShadowSize = c.Size;
    style.ShadowDistance = c.Distance;
    core::TRef<raster::TSysBitmap> b = Canvas(64, 32);
    const TCommentPreview p = DrawCommentPreview(style, 10, 64, 32, b.Get());
    EXPECT_GT(p.Scale, 0) << c.Size << " " << c.Distance;
    // Only the shadow is given up: the scale stays positive, and Shadow reports that it was left
    // out.
    EXPECT_FALSE(p.Shadow) << c.Size << " " << c.Distance;
  }
}

}  // namespace
}  // namespace project
