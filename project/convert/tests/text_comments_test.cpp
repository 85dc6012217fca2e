// Old comments, background pictures and text measuring, against fontTools'
// reading of Liberation Sans and ImageMagick's pictures.

#include "project/convert/text_comments.h"

#include <gtest/gtest.h>

#include <sstream>

#include "project/convert/convert_numbers.h"
#include "project/convert/tests/convert_test_support.h"

namespace project {
namespace {

using namespace convert_tests;

// Checks how old comments become ini keys: text is split into lines, a position code gives a place
// on the slide, the font gives a measured size, and all three meet in the keys of a comment
// object. Tests that measure text install the vectorizer first. Documents are changed in place and
// read back as text through key paths such as "main:Comment_Align". Sizes that depend on the
// installed font come from fontTools or from a second measurement, so no pixel sizes are fixed
// here. LinesOf turns the split result into plain strings for comparison.
std::vector<std::string> LinesOf(const core::UString& Value) {
  auto lines = core::New<core::TStringList>();
  SplitTextLines(Value, lines.Get());
  std::vector<std::string> out;
  for (int32_t i = 0; i < lines->GetCount(); ++i) out.push_back(Narrow(lines->GetString(i)));
  return out;
}

TEST(TextComments, SplitTextLinesCases) {
  using V = std::vector<std::string>;
  // The outer quotes go and "^&" breaks the line, but a caret before another character is kept
  // with it.
  EXPECT_EQ(LinesOf(u"\"A^&B^xC\""), (V{"A", "B^xC"}));
  // Empty text still gives one line, a single space, so the result is not an empty list.
  EXPECT_EQ(LinesOf(u""), (V{" "}));
  EXPECT_EQ(LinesOf(u"\"\""), (V{" "}));
  EXPECT_EQ(LinesOf(u"\""), (V{"\""}));  // one character: kept
  // Two breaks in a row keep the empty line between them, and a caret with nothing after it is
  // ordinary text.
  EXPECT_EQ(LinesOf(u"a^&^&b^"), (V{"a", "", "b^"}));
  EXPECT_EQ(LinesOf(u"x^&"), (V{"x", ""}));
  // An opening quote goes even without a closing one, provided something follows it.
  EXPECT_EQ(LinesOf(u"\"q"), (V{"q"}));
}

// Codes 0 to 7 run clockwise from the top left, 8 is the centre, and an unknown code such as -1
// falls back to the centre. The offset pulls the position in from the edge at 100 while the centre
// stays on it: code 2 with offset 5 gives position 95,-95 and centre 100,-100. Negative Y is the
// top.
TEST(TextComments, PlaceByPositionTable) {
  struct TCase {
    int32_t Code;
    TPlacement Expected;
  } cases[] = {{0, {-95, -95, -100, -100}}, {1, {0, -95, 0, -100}}, {2, {95, -95, 100, -100}},
               {3, {95, 0, 100, 0}},        {4, {95, 95, 100, 100}}, {5, {0, 95, 0, 100}},
               {6, {-95, 95, -100, 100}},   {7, {-95, 0, -100, 0}},  {8, {0, 0, 0, 0}},
               {-1, {0, 0, 0, 0}}};
  for (const TCase& c : cases) {
    const TPlacement p = PlaceByPosition(c.Code, 5);
    EXPECT_EQ(p.PositionX, c.Expected.PositionX) << c.Code;
    EXPECT_EQ(p.PositionY, c.Expected.PositionY) << c.Code;
    EXPECT_EQ(p.CenterX, c.Expected.CenterX) << c.Code;
    EXPECT_EQ(p.CenterY, c.Expected.CenterY) << c.Code;
  }
}

// fontTools' OS/2 and advance arithmetic for Liberation Sans at the doubled
// size: height = round(winAscent x ppem / upem) + round(winDescent x ...),
// the width the sum of the advances each rounded to whole pixels (as the
// screen's integer advances are), both halved.
TEST(TextComments, MeasuresAsFontToolsReadsLiberationSans) {
  text::InstallWinVectorizer();
  const std::string font = Shell("fc-match -f '%{file}' 'Liberation Sans'");
  ASSERT_FALSE(font.empty());
  // The script prints one line per size and text. The pixel size is already doubled, so size 9
  // gives round(2 x 9 x 96 / 72) = 24, and the halving comes last, after the rounded parts are
  // summed.
  const char* script =
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "f = TTFont(sys.argv[1]); os2 = f['OS/2']; upem = f['head'].unitsPerEm\n"
      "cmap = f.getBestCmap(); hmtx = f['hmtx']\n"
      "def sc(u, p): return (u * p + upem // 2) // upem\n"
      "for size in (9, 12, 18, 24, 36, 72):\n"
      "    ppem = round(2 * size * 96 / 72)\n"
      "    h = sc(os2.usWinAscent, ppem) + sc(os2.usWinDescent, ppem)\n"
      "    for text in ('Wg', 'Hello world', 'The quick brown fox'):\n"
      "        w = sum(sc(hmtx[cmap[ord(c)]][0], ppem) for c in text)\n"
      "        print(size, h // 2, w // 2, text)\n";
  std::string out;
  // The "-" makes Python read its program from standard input, which leaves the font path as
  // argv[1].
  ASSERT_TRUE(core::testing_tools::RunTool("/usr/bin/python3 - '" + font + "'", script, out));
  std::istringstream lines(out);
  int32_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::istringstream in(line);
    float size = 0, width = 0;
    int32_t height = 0;
    std::string text;
    in >> size >> height >> width;
    // The sample text stands last in the line because it may hold spaces; the rest of the line is
    // taken whole.
    std::getline(in >> std::ws, text);
    // All three names must measure with the metrics of Liberation Sans.
    for (const char16_t* name : {u"Arial", u"MS Sans Serif", u"Microsoft Sans Serif"}) {
      const TTextSize m = MeasureTextValue(size, Wide(text), name, 0, 1);
      EXPECT_EQ(m.LineHeight, height) << line << " " << Narrow(name);
      EXPECT_EQ(m.Height, height) << line;
      EXPECT_NEAR(m.Width, width, 1.0) << line << " " << Narrow(name);
    }
  }
  // Six sizes by three texts. Without this count a script that printed nothing would pass, as the
  // loop would compare nothing.
  EXPECT_EQ(count, 18);
}

TEST(TextComments, LinesAddTheirSpacingAtHalfWeight) {
  text::InstallWinVectorizer();
  auto lines = core::New<core::TStringList>();
  lines->Add(u"One");
  lines->Add(u"Two");
  lines->Add(u"");
  TInParams p;
  p.Font.Name = u"Arial";
  p.Font.Size = 20;
  p.Lines = lines.Get();
  const TTextSize plain = MeasureCommentText(p);
  p.LineSpacing = 11;
  const TTextSize spaced = MeasureCommentText(p);
  // Three lines have two gaps, 2 x 11 = 22 at the doubled size. Halved with the rest, the text
  // grows by 11, not by 22.
  EXPECT_EQ(spaced.Height, (plain.Height * 2 + 22) / 2);
  // The total and the single line are halved separately, so they can drift apart: a doubled line
  // of 45 gives 135 / 2 = 67 against 3 x 22 = 66.
  EXPECT_NEAR(plain.Height, 3 * plain.LineHeight, 1.5);  // the empty line counts as one
  p.Lines = nullptr;
  EXPECT_EQ(MeasureCommentText(p).Width, 0);
  EXPECT_EQ(MeasureCommentText(p).Height, 0);
  // The line height comes from the font alone, so it stays usable as a divisor when there is no
  // text.
  EXPECT_EQ(MeasureCommentText(p).LineHeight, plain.LineHeight);
}

TEST(TextComments, ShowStyleWritesTheCommentKeys) {
  text::InstallWinVectorizer();
  auto doc = LoadFixture("comments.ini");
  ini::TIniSection* main = doc->FindSection(u"main");
  TTextCommentParams params;
  TCommentStyleResult r;
  // The last argument tells a slide's section (true) from the show's (false); with false the
  // "Comment_" keys are written to "main".
  ReadCommentStyle(doc.Get(), main, params, r, 1024, 768, false);
  EXPECT_EQ(r.PositionCode, pcRightBottom);
  EXPECT_EQ(Narrow(r.DefaultText), "<%SlideIndex%>");
  // The offset is a share of a range 200 wide, from -100 to 100: 16 / 1024 x 200 = 3.125, the text
  // expected in Comment_Offset below.
  EXPECT_EQ(r.Offset, 16.0f / 1024.0f * 200.0f);
  EXPECT_EQ(params.In.Font.Style, 3);
  EXPECT_EQ(params.In.Alignment, 2);
  EXPECT_EQ(params.In.LineSpacing, 70);  // 10 x 140 / 20
  EXPECT_EQ(params.TextColor.R, 255);
  EXPECT_EQ(params.ShadowColor.B, 255);
  // Measured with the fixture's font, size and style, because the number depends on the installed
  // font. The expectations below divide by it, hence the check that it is above zero.
  const int32_t lh = MeasureTextValue(20, u"x", u"Arial", 3, 1).LineHeight;
  ASSERT_GT(lh, 0);
  EXPECT_EQ(Key(doc.Get(), "main:opt_defcomment"), "<%SlideIndex%>");
  EXPECT_EQ(Key(doc.Get(), "main:Comment_FontStyle"), "Bold,Italic");
  EXPECT_EQ(Key(doc.Get(), "main:Comment_Align"), "right");
  EXPECT_EQ(Key(doc.Get(), "main:Comment_LinesSpacing"), "70");
  EXPECT_EQ(Key(doc.Get(), "main:Comment_FontColor"), "255");
  EXPECT_EQ(Key(doc.Get(), "main:Comment_ShadowColor"), "0,0,255");
  EXPECT_EQ(Key(doc.Get(), "main:Comment_Offset"), "3.125");
  EXPECT_EQ(Key(doc.Get(), "main:Comment_LineHeight"), Narrow(FloatKeyText(float(lh) / 768.0f * 100.0f)));
  // The distance is a percentage of the line height, divided by 3. With a line height of 24 it
  // would be 6 / 24 x 100 / 3 = 8.33.
  EXPECT_EQ(Key(doc.Get(), "main:Comment_ShadowDistance"), Narrow(FloatKeyText(6.0 / lh * 100 / 3)));
  EXPECT_EQ(Key(doc.Get(), "main:Comment_Shadow"), "0");  // "opt_hideshadow" missing reads as 1
  // The old key hides and the new one shows, so the value is inverted: 0 here must give 1.
  main->WriteValueString(u"opt_hideshadow", u"0");
  TTextCommentParams shown;
  ReadCommentStyle(doc.Get(), main, shown, r, 1024, 768, false);
  EXPECT_EQ(Key(doc.Get(), "main:Comment_Shadow"), "1");

  // The comment object of a slide, at position 4 with offset 5.
  ini::TIniSection* slide = doc->FindSection(u"Slide3");
  auto lines = core::New<core::TStringList>();
  lines->Add(u"Hello");
  params.In.Lines = lines.Get();
  AddTextComment(slide, pcRightBottom, 5, 10, 4.0f / 3.0f, params, false, false, u"Comment1");
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:KeyPoint1:Position"), "95,95");
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:KeyPoint1:CenterPos"), "100,100");
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:Text"), "\"Hello\"");
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:FitMode"), "Cover");
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:TextAlign"), "Right");
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:FontStyle"), "Bold,Italic");
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:TextColor"), "255,0,0");
  const TTextSize size = MeasureCommentText(params.In);
  // The factor that brings one measured line to the wanted height of 10. Height and width are both
  // scaled with it, so the text keeps its proportions.
  const float k = 10.0f / float(size.LineHeight);
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:BitmapSize"),
            std::to_string(size.Width) + "," + std::to_string(size.Height));
  // ScaleX is worked out from the height, not the width. For this single line the height equals
  // the line height, so it comes to about 10.
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:KeyPoint1:ScaleX"), Narrow(FloatKeyText(float(size.Height) * k)));
  // The width is also divided by the aspect ratio, 4:3 here; an aspect of 0 is covered by a later
  // test.
  EXPECT_EQ(Key(doc.Get(), "Slide3:Comment1:MaxVisibleWidth"),
            Narrow(FloatKeyText(float(size.Width) * k / (4.0f / 3.0f))));
}

TEST(TextComments, SlideStyleGuardsAZeroFontSizeAndShowSize) {
  text::InstallWinVectorizer();
  auto doc = LoadFixture("comments.ini");
  ini::TIniSection* slide = doc->FindSection(u"Slide1");
  TTextCommentParams params;
  TCommentStyleResult r;
  // A value that the call would not produce by itself, so that a changed offset shows.
  r.Offset = 7;
  ReadCommentStyle(doc.Get(), slide, params, r, 1024, 768, true);
  EXPECT_EQ(r.PositionCode, pcTop);
  EXPECT_EQ(r.Offset, 7);  // left as the caller has it
  EXPECT_EQ(params.In.LineSpacing, 0);  // font size 0: no spacing to scale
  EXPECT_FALSE(params.ShadowEnabled);
  // Reading a slide's style leaves the show's "Comment_" keys unwritten.
  EXPECT_EQ(Key(doc.Get(), "main:Comment_FontName"), "<none>");
  // A zero show size in show mode: offset and line height 0.
  ReadCommentStyle(doc.Get(), doc->FindSection(u"main"), params, r, 0, 0, false);
  EXPECT_EQ(r.Offset, 0);
  EXPECT_EQ(Key(doc.Get(), "main:Comment_LineHeight"), "0");
  // The line spacing, offset and line height above each had a zero divisor; this compares the
  // saved numbers with the fixture's.
  ExpectFiniteNumbers(FixtureText("comments.ini"), SavedText(doc.Get()));
}

TEST(TextComments, FindsTheCommentDepthFirstOutsideKeyframes) {
  auto doc = core::New<ini::TIniFile>();
  const std::string text =
      "[S]\r\nobject A:Image\r\nobject K:KeyPoint\r\nobject InKey:Text\r\nIsComment=1\r\nend\r\nend\r\n"
      "object Deep:Text\r\nIsComment=1\r\nend\r\nend\r\nobject Top:text\r\nIsComment=1\r\nend\r\n"
      "object Plain:Text\r\nend\r\n";
  ASSERT_TRUE(doc->LoadFromBytes(ini::BytesOf(text.data(), int32_t(text.size()))));
  // InKey comes first in the text but lies inside a keyframe. Deep wins over Top because the
  // search goes down into A before it moves on to A's neighbours.
  ini::TIniObject* found = FindCommentObject(doc->FindSection(u"S"));
  ASSERT_TRUE(found);
  EXPECT_EQ(Narrow(found->GetName()), "Deep");
  EXPECT_EQ(FindCommentObject(nullptr), nullptr);
  // Plain has neither the mark nor objects below it, so the search ends without a result.
  EXPECT_EQ(FindCommentObject(doc->FindSection(u"S")->FindObject(u"Plain")), nullptr);
}

TEST(TextComments, AnExistingCommentKeepsItsStyleUnlessAsked) {
  text::InstallWinVectorizer();
  auto doc = core::New<ini::TIniFile>();
  ini::TIniSection* s = doc->GetOrAddSection(u"S");
  ini::TIniObject* c = ini::TIniObject::Create(s, u"Old", u"Text");
  c->WriteValueString(u"IsComment", u"1");
  c->WriteValueString(u"FontName", u"Kept");
  c->WriteValueString(u"Text", u"given");
  // The type is written in lower case and must still be taken as the comment's keyframe.
  ini::TIniObject* k = ini::TIniObject::Create(c, u"Key", u"keypoint");
  k->WriteValueString(u"Position", u"1,2");
  TTextCommentParams params;
  params.In.Font.Name = u"Arial";
  params.In.Font.Size = 18;
  // With the first flag false, the object marked IsComment is reused and its present values stay;
  // keys it lacks, such as Opacity, are filled in. No "Comment1" is made beside it.
  AddTextComment(s, pcLeft, 5, 10, 0, params, false, true, u"Comment1");
  EXPECT_EQ(s->FindObject(u"Comment1"), nullptr);
  EXPECT_EQ(Key(doc.Get(), "S:Old:FontName"), "Kept");
  EXPECT_EQ(Key(doc.Get(), "S:Old:Text"), "given");
  EXPECT_EQ(Key(doc.Get(), "S:Old:Key:Position"), "1,2");
  EXPECT_EQ(Key(doc.Get(), "S:Old:Key:Opacity"), "100");
  EXPECT_EQ(Key(doc.Get(), "S:Old:MaxVisibleWidth"), "0");  // aspect 0: no width
  EXPECT_EQ(Key(doc.Get(), "S:Old:BitmapSize"), "0,0");  // no lines
  // The same call with the first flag true replaces the style and the place. The left position
  // with offset 5 gives -95,0.
  AddTextComment(s, pcLeft, 5, 10, 1, params, true, true, u"Comment1");
  EXPECT_EQ(Key(doc.Get(), "S:Old:FontName"), "Arial");
  EXPECT_EQ(Key(doc.Get(), "S:Old:Key:Position"), "-95,0");
  EXPECT_EQ(Key(doc.Get(), "S:Old:Key:CenterPos"), "-100,0");
}

TEST(TextComments, BackgroundPictureSizes) {
  TScratchProject P;
  P.Picture("back800.png", 800, 600);
  P.Picture("small20.png", 20, 20);
  auto doc = LoadFixture("comments.ini");
  ConvertBackgroundPicture(doc->FindSection(u"main"), P.Converter->FileName, 1024, 768, false);
  // Both sides agree here: 800 / 1024 and 600 / 768 are each 78.125 percent.
  EXPECT_EQ(Key(doc.Get(), "main:opt_bsize"), "78.125");
  // The last argument also picks the key: "bsize" in a slide, "opt_bsize" in "main".
  ConvertBackgroundPicture(doc->FindSection(u"Slide1"), P.Converter->FileName, 1920, 1080, true);
  EXPECT_EQ(Key(doc.Get(), "Slide1:bsize"), "10");
  ConvertBackgroundPicture(doc->FindSection(u"Slide2"), P.Converter->FileName, 1920, 1080, true);
  EXPECT_EQ(Key(doc.Get(), "Slide2:bsize"), "5");
  ConvertBackgroundPicture(doc->FindSection(u"Slide3"), P.Converter->FileName, 1920, 1080, true);
  EXPECT_EQ(Key(doc.Get(), "Slide3:bsize"), "10");
  // A zero show side: the other decides; both zero give the default.
  ConvertBackgroundPicture(doc->FindSection(u"main"), P.Converter->FileName, 0, 768, false);
  // The height alone gives 600 / 768 = 78.125 percent, with no division by the zero width.
  EXPECT_EQ(Key(doc.Get(), "main:opt_bsize"), "78.125");
  ConvertBackgroundPicture(doc->FindSection(u"main"), P.Converter->FileName, 0, 0, false);
  EXPECT_EQ(Key(doc.Get(), "main:opt_bsize"), "10");
}

}  // namespace
}  // namespace project
