// Old slide objects of revisions 1 to 9 on hand-written shows, against
// goldens derived by hand from the rules, and the rules' own cases.

#include "project/convert/old_slide_objects.h"

#include <gtest/gtest.h>

#include <cmath>

#include "project/convert/tests/old_projects_test_support.h"

namespace project {
namespace {

using namespace convert_tests;

// Converts old slides into object trees and compares the result with golden files, with values
// worked out here, or with plain expected texts. Converted sends a whole fixture file through the
// older-version step; OneSlide and the direct ConvertOldSlide calls handle one section, where the
// test chooses show size, comment style and flags. SetUp installs the vectorizer ahead of each
// test, before any text is converted or measured.
class OldSlideObjects : public testing::Test {
 protected:
  void SetUp() override { text::InstallWinVectorizer(); }

  core::TRef<ini::TIniFile> Converted(const std::string& Name, TShowSize Show) {
    core::TRef<ini::TIniFile> doc = LoadFixture(Name);
    // The show size must be the one the golden was worked out for, because positions and scales
    // are percentages of it.
    ConvertOldShow(doc.Get(), u"/nowhere/show.xyl", Show);
    return doc;
  }
  // A document of one slide from its keys, converted on a show of Show.
  core::TRef<ini::TIniFile> OneSlide(const std::string& Keys, TShowSize Show, bool NotFullScreen) {
    auto doc = core::New<ini::TIniFile>();
    EXPECT_TRUE(doc->LoadFromBytes(core::TByteString::FromString("[Slide1]\r\n" + Keys)));
    TOldCommentStyle style;
    ConvertOldSlide(doc.Get(), doc->FindSection(u"Slide1"), Show, NotFullScreen, style, u"/nowhere/show.xyl", false,
                    false);
    return doc;
  }
};

TEST_F(OldSlideObjects, Revision5EqualsItsGolden) {
  core::TRef<ini::TIniFile> doc = Converted("old_rev5.ini", {800, 600});
  // Lines are compared by position and only the first difference is reported, so one extra or lost
  // line shows up at its own place and hides what follows.
  ExpectGolden(SavedText(doc.Get()), FixtureText("old_rev5.golden.ini"));
}

TEST_F(OldSlideObjects, Revision9EqualsItsGolden) {
  core::TRef<ini::TIniFile> doc = Converted("old_rev9.ini", {1000, 750});
  ExpectGolden(SavedText(doc.Get()), FixtureText("old_rev9.golden.ini"));
}

// The keys the goldens leave open: each from the text's measured size by the
// rules' arithmetic, in single precision.
TEST_F(OldSlideObjects, MeasuredTextKeysFollowTheMeasure) {
  core::TRef<ini::TIniFile> doc = Converted("old_rev5.ini", {800, 600});
  // The arguments must describe the same text as the fixture's Text0, quotes included, or the
  // expected sizes belong to another text.
  const TTextSize m = MeasureTextValue(20, u"\"A^&B\"", u"Microsoft Sans Serif", 1, 0);
  // LineHeight is a divisor below, so a zero must end the test here.
  ASSERT_GT(m.LineHeight, 0);
  ASSERT_GT(m.Height, m.LineHeight);  // two lines
  // The sums are done in float and only the result is widened for FloatKeyText; doing them in
  // double could change the last digits of the text.
  auto f = [](double V) { return Narrow(FloatKeyText(V)); };
  EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:BitmapSize"), std::to_string(m.Width) + "," + std::to_string(m.Height));
  EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:MaxVisibleWidth"), f(float(m.Width) * 100 / 800.0f));
  EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:MaxVisibleHeight"), f(float(m.Height) * 100 / 600.0f));
  EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:ShadowDistance"), f(1.0f / float(m.LineHeight) * 100 / 3));
  EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:KeyPoint1:ScaleX"), f(float(m.Height) * 100 / 600.0f));
  // The text's corner is at 100,300; half the size leads to its centre, which is then mapped to a
  // scale from -100 to 100 with 0 in the middle. A width of 200 would give cx = 200 and px = 25 x
  // 2 - 100 = -50.
  const float cx = float(m.Width) * 0.5f + 100, cy = float(m.Height) * 0.5f + 300;
  const float px = cx * 100 / 800 * 2 - 100, py = cy * 100 / 600 * 2 - 100;
  EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:KeyPoint1:Position"), Narrow(core::FloatsToByteString({px, py}, 16, ',').ToStr()));
  // The caption: its measured height over the button's.
  const TTextSize go = MeasureTextValue(10, u"\"Go\"", u"Arial", 0, 1);
  // The caption scales against its button's height of 30, not against the show's 600.
  EXPECT_EQ(Key(doc.Get(), "Slide1:Button0:Text1:KeyPoint1:ScaleX"), f(float(go.Height) * 100 / 30.0f));
}

TEST_F(OldSlideObjects, TheRulesCases) {
  core::TRef<ini::TIniFile> doc = Converted("old_rev5.ini", {800, 600});
  // Two pictures and a text, numbered per kind in the old order.
  ini::TIniSection* third = doc->FindSection(u"Slide3");
  std::vector<std::string> names;
  for (ini::TIniObject* o = third->GetFirstObject(); o; o = third->GetNextObject(o)) names.push_back(Narrow(o->GetName()));
  EXPECT_EQ(names, (std::vector<std::string>{"Image0", "Image1", "Text0"}));
  // "picture" in lower case makes nothing: slide 1 has one picture object.
  EXPECT_EQ(Key(doc.Get(), "Slide1:Image0:ImageName"), "C:\\Pics\\logo.png");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Image2:ImageName"), "<none>");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Image0:Action"), "GoToSlide(3)");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Image0:ShadowSize"), "4");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Image0:ShadowDistance"), "2");
  // Compared as a number, because the written text may carry rounding digits.
  EXPECT_NEAR(std::stod(Key(doc.Get(), "Slide1:Image0:ShadowOpacity")), 100, 1e-12);
  EXPECT_EQ(Key(doc.Get(), "Slide1:Text0:Text"), "\"A^&B\"");
  EXPECT_EQ(Key(doc.Get(), "Slide3:Text0:Text"), "\"\"");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Button0:Text1:TranspForClick"), "1");
  EXPECT_EQ(Key(doc.Get(), "Slide1:Button0:Text1:KeyPoint1:Position"), "0,0");
}

TEST_F(OldSlideObjects, GroupEdgesFromPercentTexts) {
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(
      "[s]\r\nGroupsCount=3\r\nGroup1_Left=50,5\r\nGroup1_Width=100\r\nGroup1_Top=1.2345\r\nGroup1_Height=10\r\n"
      "Group2_Left=nan\r\nGroup2_Top=1,2,3\r\nGroup3_Left=100\r\nGroup3_Width=2000\r\n")));
  // A percentage places a group within the room left beside it, not within the full show: Group1
  // has 1000 - 100 = 900 to move in, and 50.5 % of that is 454.5. The comma counts as a decimal
  // point. Group3 has 1000 - 2000 = -1000, so 100 % puts it at -1000.
  const TGroupRects g = ReadGroupRects(doc->FindSection(u"s"), {1000, 600});
  ASSERT_EQ(g.size(), size_t(3));
  EXPECT_FLOAT_EQ(g[0].Left, 454.5f);
  EXPECT_FLOAT_EQ(g[0].Right, 554.5f);
  EXPECT_FLOAT_EQ(g[0].Top, 590 * 1.234f / 100);  // cut three characters after the point
  EXPECT_FLOAT_EQ(g[0].Bottom, g[0].Top + 10);
  EXPECT_EQ(g[1].Left, 0);  // no number
  EXPECT_EQ(g[1].Top, 0);
  EXPECT_FLOAT_EQ(g[2].Left, -1000);  // wider than the show: left of it
}

TEST_F(OldSlideObjects, WholePixelCentresOnlyWhenNotFullScreen) {
  const std::string keys = "ObjectsCount=1\r\nObject1_Style=Picture\r\nobject1_Width=101\r\nobject1_Height=10\r\n";
  // With no left edge given, a width of 101 puts the centre at 50.5. Full screen keeps it: 50.5 x
  // 100 / 1000 x 2 - 100 = -89.9. Otherwise it becomes the whole pixel 50, which gives -90.
  core::TRef<ini::TIniFile> window = OneSlide(keys, {1000, 750}, true);
  core::TRef<ini::TIniFile> full = OneSlide(keys, {1000, 750}, false);
  const std::string a = Key(window.Get(), "Slide1:Image0:KeyPoint1:Position");
  const std::string b = Key(full.Get(), "Slide1:Image0:KeyPoint1:Position");
  EXPECT_EQ(a.substr(0, a.find(',')), "-90");
  EXPECT_EQ(std::stof(b.substr(0, b.find(','))), -89.9f);
  EXPECT_EQ(Key(window.Get(), "Slide1:Image0:Antialiased"), "0");
  EXPECT_EQ(Key(full.Get(), "Slide1:Image0:Antialiased"), "1");
}

// Text placed in an action must not end its quoted argument early. Web and mail texts have a quote
// encoded as %27, and a line break in a web address becomes %0A; a program name with a quote or
// carriage return gives an empty action instead. A slide target must be a plain number, so -1 and
// an empty text yield nothing, as do the action numbers 0, 13 and -1.
TEST_F(OldSlideObjects, ActionTexts) {
  const struct {
    int32_t Action;
    const char16_t* Text;
    const char* Expected;
  } cases[] = {
      {1, u"", "Exit"},
      {2, u"", "NextSlide"},
      {3, u"", "PrevSlide"},
      {4, u"", "Help"},
      {5, u"", "GoToFirstSlide"},
      {6, u"3", "GoToSlide(3)"},
      {6, u"12", "GoToSlide(12)"},
      {6, u"3);Exit(", ""},
      {6, u"-1", ""},
      {6, u"", ""},
      {7, u"", "Pause"},
      {8, u"http://a.b/?x='1'", "OpenWebsite('http://a.b/?x=%271%27')"},
      {8, u"a\nb", "OpenWebsite('a%0Ab')"},
      {9, u"me@x.org", "WriteEmail('me@x.org')"},
      {9, u"a')", "WriteEmail('a%27)')"},
      {10, u"C:\\calc.exe", "RunApp('C:\\calc.exe')"},
      {10, u"calc.exe'),Exit('", ""},
      {10, u"calc\".exe", ""},
      {10, u"calc\r.exe", ""},
      {11, u"", "Print"},
      {12, u"view.exe", "RunAppAndExit('view.exe')"},
      {12, u"x'", ""},
      {0, u"x", ""},
      {13, u"", ""},
      {-1, u"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(OldActionText(c.Action, c.Text)), c.Expected) << c.Action << " " << Narrow(c.Text);
}

TEST_F(OldSlideObjects, PauseRules) {
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(
      "[a]\r\nObjectsCount=0\r\n[b]\r\nUsePersonal=1\r\nPers_Timing=1\r\n[c]\r\nUsePersonal=1\r\nPers_Timing=1\r\n"
      "TimeMS=5\r\n")));
  TOldCommentStyle style;
  // Section a has no UsePersonal, so the first switch writes it together with the pause.
  ConvertOldSlide(doc.Get(), doc->FindSection(u"a"), {800, 600}, false, style, u"", true, false);
  EXPECT_EQ(Key(doc.Get(), "a:UsePersonal"), "1");
  EXPECT_EQ(Key(doc.Get(), "a:Pers_EndAction"), "pause");
  // The second switch acts on a slide with personal timing but no time of its own: b gets the
  // pause and a Time of 4, while c, whose TimeMS is 5, gets no pause.
  ConvertOldSlide(doc.Get(), doc->FindSection(u"b"), {800, 600}, false, style, u"", false, true);
  EXPECT_EQ(Key(doc.Get(), "b:Pers_EndAction"), "pause");
  EXPECT_EQ(Key(doc.Get(), "b:Time"), "4");
  ConvertOldSlide(doc.Get(), doc->FindSection(u"c"), {800, 600}, false, style, u"", false, true);
  EXPECT_EQ(Key(doc.Get(), "c:Pers_EndAction"), "<none>");  // timed in ms
}

TEST_F(OldSlideObjects, DefaultCommentTextReplacesTheLines) {
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString("[s]\r\nCommentsCount=2\r\nComment1=a\r\nComment2=b\r\n[t]\r\n")));
  auto lines = core::New<core::TStringList>();
  TOldCommentStyle style;
  style.Params.In.Lines = lines.Get();
  style.DefaultText = u"<%SlideIndex%>";
  ConvertOldSlide(doc.Get(), doc->FindSection(u"s"), {800, 600}, false, style, u"", false, false);
  // Both old lines, a and b, give way to one comment object; the placeholder is stored as it
  // stands, inside quotes.
  EXPECT_EQ(Key(doc.Get(), "s:TextComment:Text"), "\"<%SlideIndex%>\"");
  // Without comment lines a slide gets no comment, whatever the default text.
  ConvertOldSlide(doc.Get(), doc->FindSection(u"t"), {800, 600}, false, style, u"", false, false);
  EXPECT_EQ(doc->FindSection(u"t")->GetFirstObject(), nullptr);
}

}  // namespace
}  // namespace project
