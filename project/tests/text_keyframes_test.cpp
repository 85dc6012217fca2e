#include "project/text_keyframes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "core/tests/external_tool.h"
#include "ini/ini_bytes.h"
#include "text/vector_text.h"
#include "text/win_vectorizer.h"

namespace project {
namespace {

core::TRef<ini::TIniFile> TextKeyframesLoad(const std::string& Text) {
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(ini::BytesOf(Text.data(), int32_t(Text.size())));
  return doc;
}

// A text object "T" with Keys, two keyframes (one with scales, one without),
// a lower-case "keypoint" and a block of another type.
core::TRef<ini::TIniFile> TextObject(const std::string& Keys) {
  return TextKeyframesLoad("[S]\r\nobject T:Text\r\n" + Keys +
              "object K1:KeyPoint\r\nScaleX=50\r\nScaleY=80\r\nend\r\n"
              "object K2:KeyPoint\r\nTime=1\r\nend\r\n"
              "object K3:keypoint\r\nScaleX=10\r\nend\r\n"
              "object O:Other\r\nScaleX=10\r\nend\r\nend\r\n");
}

ini::TIniObject* Object(ini::TIniFile* Doc) { return Doc->FindSection(u"S")->FindObject(u"T"); }

double Scale(ini::TIniFile* Doc, const char16_t* Block, const char16_t* Key) {
  ini::TIniItem* item = Object(Doc)->FindObject(Block)->FindValue(Key);
  return item ? ini::GetFloat(item, -1) : -1;
}

core::TRef<core::TStringList> RepeatedLines(int32_t N) {
  auto lines = core::New<core::TStringList>();
  for (int32_t i = 0; i < N; ++i) lines->Add(u"A");
  return lines;
}

// The line height of the default font (Liberation Sans for "Arial", 72
// points on a 96 dpi screen: 96 pixels an em) from its OS/2 table, read by
// fontTools: each extra line of the same glyphs adds exactly this.
double LineHeightByFontTools() {
  std::string file, out;
  if (!core::testing_tools::RunTool("fc-match -f '%{file}' Arial", "", file)) return 0;
  const std::string script =
      "import sys\nfrom fontTools.ttLib import TTFont\nf=TTFont(sys.argv[1]); o=f[\"OS/2\"]; "
      "u=f[\"head\"].unitsPerEm\n"
      "print(round(o.usWinAscent*96/u)+round(o.usWinDescent*96/u))\n";
  if (!core::testing_tools::RunTool("/usr/bin/python3 -c '" + script + "' '" + file + "'", "", out)) return 0;
  return std::stod(out);
}

class TextKeyframes : public ::testing::Test {
 protected:
  void SetUp() override { text::InstallWinVectorizer(); }
};

TEST_F(TextKeyframes, NewLinesScaleEveryKeyframeByTheirHeight) {
  const double line = LineHeightByFontTools();
  ASSERT_GT(line, 50);
  struct TCase {
    std::string Keys;
    int32_t NewLines;
    double Extra;  // height added, in line heights
  } cases[] = {
      {"Text=\"A\"\r\n", 2, 1},
      {"Text=\"A\"\r\n", 3, 2},
      {"Text=\"A\"\r\nLineSpacing=200\r\n", 2, 2},  // each spacing unit adds half a percent
      {"Text=\"A\"\r\n", 1, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys + std::to_string(c.NewLines));
    auto doc = TextObject(c.Keys);
    const double old = TextObjectHeight(Object(doc.Get()), nullptr);
    ASSERT_GT(old, 0);
    const double f = (old + c.Extra * line) / old;
    ASSERT_TRUE(ScaleTextKeyframesToLines(Object(doc.Get()), RepeatedLines(c.NewLines).Get()));
    EXPECT_NEAR(Scale(doc.Get(), u"K1", u"ScaleX"), 50 * f, 1e-5);
    EXPECT_NEAR(Scale(doc.Get(), u"K1", u"ScaleY"), 80 * f, 1e-5);
    EXPECT_NEAR(Scale(doc.Get(), u"K2", u"ScaleX"), 100 * f, 1e-5);  // added
    EXPECT_NEAR(Scale(doc.Get(), u"K2", u"ScaleY"), 100 * f, 1e-5);
    EXPECT_NEAR(Scale(doc.Get(), u"K3", u"ScaleX"), 10 * f, 1e-5);
    EXPECT_EQ(Scale(doc.Get(), u"O", u"ScaleX"), 10);
    EXPECT_EQ(Scale(doc.Get(), u"O", u"ScaleY"), -1);
  }
}

// The second object's text height over the reference's, each in its own font.
TEST_F(TextKeyframes, ObjectScaledByTheReferenceText) {
  const double line = LineHeightByFontTools();
  auto reference = TextObject("Text=\"A\"\r\n");
  auto doc = TextObject("Text=\"A\"\r\n");
  Object(doc.Get())->FindValue(u"Text")->SetValue(u"\"A\r\nA\r\nA\"");
  const double old = TextObjectHeight(Object(reference.Get()), nullptr);
  ASSERT_TRUE(ScaleTextKeyframesToObject(Object(reference.Get()), Object(doc.Get())));
  EXPECT_NEAR(Scale(doc.Get(), u"K1", u"ScaleY"), 80 * (old + 2 * line) / old, 1e-5);
  EXPECT_EQ(Scale(reference.Get(), u"K1", u"ScaleY"), 80);  // the reference stays
  // Another font of the reference: its own heights.
  auto big = TextObject("Text=\"A\"\r\nFontName=Liberation Serif\r\nFontStyle=Bold\r\n");
  auto same = TextObject("Text=\"A\"\r\nFontName=Liberation Serif\r\nFontStyle=Bold\r\n");
  ASSERT_TRUE(ScaleTextKeyframesToObject(Object(big.Get()), Object(same.Get())));
  EXPECT_NEAR(Scale(same.Get(), u"K1", u"ScaleX"), 50, 1e-5);
}

TEST_F(TextKeyframes, FailuresChangeNothing) {
  auto doc = TextObject("Text=\"A\"\r\nLineSpacing=2000000000\r\n");
  const std::string before = std::string(doc->SaveToBytes(false).View());
  EXPECT_FALSE(ScaleTextKeyframesToLines(nullptr, RepeatedLines(2).Get()));
  EXPECT_FALSE(ScaleTextKeyframesToLines(Object(doc.Get()), nullptr));
  EXPECT_FALSE(ScaleTextKeyframesToObject(nullptr, Object(doc.Get())));
  EXPECT_FALSE(ScaleTextKeyframesToObject(Object(doc.Get()), nullptr));
  text::SetCreateVectorizer(nullptr);  // no fonts to lay out with
  EXPECT_FALSE(ScaleTextKeyframesToLines(Object(doc.Get()), RepeatedLines(2).Get()));
  text::InstallWinVectorizer();
  ScaleKeyframes(Object(doc.Get()), std::nan(""));
  ScaleKeyframes(Object(doc.Get()), 0);
  ScaleKeyframes(Object(doc.Get()), -2);
  ScaleKeyframes(Object(doc.Get()), INFINITY);
  EXPECT_EQ(std::string(doc->SaveToBytes(false).View()), before);
  // A hostile spacing is bounded as the text object bounds it; a stored
  // scale beyond the doubles stays.
  Object(doc.Get())->FindObject(u"K1")->FindValue(u"ScaleX")->SetValue(u"1e308");
  ASSERT_TRUE(ScaleTextKeyframesToLines(Object(doc.Get()), RepeatedLines(2).Get()));
  EXPECT_EQ(Scale(doc.Get(), u"K1", u"ScaleX"), 1e308);
  EXPECT_TRUE(std::isfinite(Scale(doc.Get(), u"K1", u"ScaleY")));
  EXPECT_GT(Scale(doc.Get(), u"K1", u"ScaleY"), 80);
}

// A text without characters has no height: rescaling from or to one changes
// nothing (its one-pixel bitmap floor would give factors of a hundred). A
// missing font lays out in the fallback font.
TEST_F(TextKeyframes, EmptyTextsAndMissingFontsKeepSensibleScales) {
  for (const char* keys : {"Text=\"\"\r\n", ""}) {
    SCOPED_TRACE(keys);
    auto doc = TextObject(keys);
    EXPECT_EQ(TextObjectHeight(Object(doc.Get()), nullptr), 0);
    EXPECT_FALSE(ScaleTextKeyframesToLines(Object(doc.Get()), RepeatedLines(2).Get()));
    EXPECT_EQ(Scale(doc.Get(), u"K1", u"ScaleX"), 50);
    auto reference = TextObject("Text=\"A\"\r\n");
    EXPECT_FALSE(ScaleTextKeyframesToObject(Object(doc.Get()), Object(reference.Get())));
    EXPECT_EQ(Scale(reference.Get(), u"K1", u"ScaleX"), 50);
  }
  auto doc = TextObject("Text=\"A\"\r\n");
  EXPECT_FALSE(ScaleTextKeyframesToLines(Object(doc.Get()), RepeatedLines(0).Get()));
  auto blanks = core::New<core::TStringList>();
  blanks->Add(u"");
  blanks->Add(u"");
  EXPECT_FALSE(ScaleTextKeyframesToLines(Object(doc.Get()), blanks.Get()));
  EXPECT_EQ(Scale(doc.Get(), u"K1", u"ScaleX"), 50);
  auto missing = TextObject("Text=\"A\"\r\nFontName=No Such Font Anywhere\r\n");
  EXPECT_GT(TextObjectHeight(Object(missing.Get()), nullptr), 50);
  ASSERT_TRUE(ScaleTextKeyframesToLines(Object(missing.Get()), RepeatedLines(1).Get()));
  EXPECT_NEAR(Scale(missing.Get(), u"K1", u"ScaleX"), 50, 1e-5);
}

}  // namespace
}  // namespace project
