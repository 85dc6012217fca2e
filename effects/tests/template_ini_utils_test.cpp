/*
 * Checks the text helpers behind template ini data, from single names up to whole object blocks.
 * Most tests run a table of inputs against expected results, with malformed, empty and 32-bit edge
 * values beside the ordinary ones. The later tests parse a small ini document from a string, look
 * up its section and objects, and then read, rewrite or move them in place. Order matters inside
 * those tests: a write changes the block that the next expectation reads. Texts are mostly
 * compared as UTF-8.
 */
#include "effects/template_ini_utils.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "core/tests/german_locale.h"
#include "effects/tests/effects_test_support.h"

namespace effects {
namespace {

using test_support::Document;
using test_support::Utf8;

// --- Names ---------------------------------------------------------------------------

TEST(TemplateNames, EscapeTable) {
  // An escape is "&" and four hex digits, with the letters K to P standing for 10 to 15. "=" is
  // 0x3D, so it becomes "&003N" (N is 13); "_" is 0x5F and becomes "&005P". A blank becomes "_",
  // which is why a real "_" has to be escaped itself.
  const struct {
    const char16_t* Name;
    const char16_t* Escaped;
  } cases[] = {
      {u"a b", u"a_b"},
      {u"x=1", u"x&003N1"},
      {u"&", u"&0026"},
      {u";", u"&003L"},
      {u"_", u"&005P"},
      {u"[x]", u"&005Lx]"},
      {u"\t", u"&0009"},
      {u"\x1F", u"&001P"},
      {u"caf\u00E9 \u4E2D", u"caf\u00E9_\u4E2D"},  // above 127: copied
      {u"", u""},
  };
  // Each row is checked in both directions, so a change to one of the two functions alone shows up
  // here.
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8(EscapeFileName(c.Name)), Utf8(c.Escaped)) << Utf8(c.Name);
    EXPECT_EQ(Utf8(UnescapeFileName(c.Escaped)), Utf8(c.Name)) << Utf8(c.Escaped);
  }
}

// Reading is more lenient than writing: K to P, a to f and A to F are all meant as hex digits. N,
// d and D each give 13 here, and so the same "=".
TEST(TemplateNames, UnescapeReadsEveryDigitForm) {
  EXPECT_EQ(Utf8(UnescapeFileName(u"x_y")), "x y");
  EXPECT_EQ(Utf8(UnescapeFileName(u"x&003N1")), "x=1");
  EXPECT_EQ(Utf8(UnescapeFileName(u"x&003d1")), "x=1");
  EXPECT_EQ(Utf8(UnescapeFileName(u"x&003D1")), "x=1");
  EXPECT_EQ(Utf8(UnescapeFileName(u"ends in &0041")), "ends in A");
  // Any other character counts as 0, and so does a position past the end:
  // the text is never read beyond its last character.
  EXPECT_EQ(Utf8(UnescapeFileName(u"&00z1")), "\x01");
  // The three missing digits count as 0, so "&4" reads as 0x4000, not as 4.
  EXPECT_EQ(UnescapeFileName(u"ab&4"), (core::UString{u'a', u'b', char16_t(0x4000)}));
  // An "&" with nothing after it still yields one character, of value 0. The expected text is
  // built from a list because a literal would end at that zero.
  EXPECT_EQ(UnescapeFileName(u"&"), (core::UString{char16_t(0)}));
}

TEST(TemplateNames, RandomTextsRoundTrip) {
  // The fixed seed repeats the same generator sequence in each run, so a failing text can be
  // reproduced.
  std::mt19937 random(5);
  // Digits and K to P are included so that ordinary text often follows an escape and looks like
  // more of its digits. Halves of the surrogate pair are picked separately, so unpaired ones occur
  // too.
  const char16_t alphabet[] = u"ab Z_&;=[]\t\x01\x1F:#%\u00E9\u4E2D\U0001F600\uFFFF0123456789KLMNOP";
  // The distribution includes both bounds: subtracting 2 leaves out the literal's closing zero as
  // well as the off-by-one. Length 0 tests the empty text.
  std::uniform_int_distribution<int> pick(0, int(std::size(alphabet)) - 2), length(0, 24);
  for (int n = 0; n < 100000; ++n) {
    core::UString text(size_t(length(random)), u' ');
    for (char16_t& c : text) c = alphabet[pick(random)];
    const core::UString escaped = EscapeFileName(text);
    // These are characters the escaped form must not contain. "]" is not among them, since it is
    // copied as it is.
    ASSERT_EQ(escaped.find_first_of(u" ;=[\t"), core::UString::npos) << Utf8(text);
    ASSERT_EQ(UnescapeFileName(escaped), text) << Utf8(text);
  }
}

// A plain name is neither empty nor holds a backslash or a colon. In these cases the marker is
// replaced only if the first run of "#" is exactly two long; otherwise the text comes back
// unchanged.
TEST(TemplateNames, PlainNamesAndDoubleHash) {
  EXPECT_TRUE(IsPlainName(u"Style"));
  EXPECT_FALSE(IsPlainName(u""));
  EXPECT_FALSE(IsPlainName(u"\\Style"));
  EXPECT_FALSE(IsPlainName(u"C:Style"));
  EXPECT_EQ(Utf8(ReplaceDoubleHash(u"Slide ## of", u"3")), "Slide 3 of");
  EXPECT_EQ(Utf8(ReplaceDoubleHash(u"##", u"x")), "x");
  EXPECT_EQ(Utf8(ReplaceDoubleHash(u"a#b##", u"x")), "a#b##");  // the first "#" stands alone
  EXPECT_EQ(Utf8(ReplaceDoubleHash(u"a###", u"x")), "a###");
  EXPECT_EQ(Utf8(ReplaceDoubleHash(u"none", u"x")), "none");
}

// --- Lists -----------------------------------------------------------------------------

TEST(TemplateLists, SplitCommaText) {
  // The array is reused by the calls below, so an expected empty part also shows that an older
  // value was overwritten.
  std::array<core::UString, 4> parts;
  // Blanks before a part are dropped and those after it are kept, hence "2 " below.
  EXPECT_EQ(SplitCommaText(u" 1, 2 ,3", parts), 3);
  EXPECT_EQ(Utf8(parts[0]), "1");
  EXPECT_EQ(Utf8(parts[1]), "2 ");
  EXPECT_EQ(Utf8(parts[2]), "3");
  // Empty text is one empty part here, while SplitColonPath counts none for it.
  EXPECT_EQ(SplitCommaText(u"", parts), 1);
  EXPECT_EQ(Utf8(parts[0]), "");
  parts = {};
  EXPECT_EQ(SplitCommaText(u"a,\tb,c,d,e,f", std::span(parts).first(2)), 6);  // counted past what fits
  EXPECT_EQ(Utf8(parts[1]), "b");
  // The array was cleared before the call, so this shows that nothing was written past the span of
  // two.
  EXPECT_EQ(Utf8(parts[2]), "");
  // A trailing comma opens one more, empty part, unlike a trailing colon in a path.
  EXPECT_EQ(SplitCommaText(u"a,", parts), 2);
}

// A colon at the very end closes a part without opening another: "Obj:" has one part and "::" has
// two empty ones.
TEST(TemplateLists, SplitColonPath) {
  const struct {
    const char16_t* Text;
    int32_t Count;
    const char* First;
    const char* Second;
  } cases[] = {
      {u"Obj:X", 2, "Obj", "X"}, {u"Obj:", 1, "Obj", ""}, {u"", 0, "", ""},
      {u"::", 2, "", ""},        {u"A", 1, "A", ""},      {u":B", 2, "", "B"},
  };
  for (const auto& c : cases) {
    std::array<core::UString, 2> parts;
    EXPECT_EQ(SplitColonPath(c.Text, parts), c.Count) << Utf8(c.Text);
    EXPECT_EQ(Utf8(parts[0]), c.First) << Utf8(c.Text);
    EXPECT_EQ(Utf8(parts[1]), c.Second) << Utf8(c.Text);
  }
  std::array<core::UString, 1> one;
  // As with commas, the result counts all parts even when the span holds fewer, so a caller can
  // tell that some were left out.
  EXPECT_EQ(SplitColonPath(u"a:b:c", one), 3);
  EXPECT_EQ(Utf8(one[0]), "a");
}

TEST(TemplateLists, BarListsAndTrims) {
  // One list serves all rows, so the counts hold only if SplitBarList replaces the old items
  // instead of adding to them.
  const core::TRef<core::TStringList> list = core::New<core::TStringList>();
  const struct {
    const char16_t* Text;
    const char* Joined;
    int32_t Count;
  } cases[] = {
      {u"a|b", "a|b", 2}, {u"a|b|", "a|b|", 2}, {u"|", "|", 1}, {u"", "", 0},
      {u"a||b", "a||b", 3}, {u"|a", "|a", 2},   {u"a|", "a|", 1},
  };
  // Joining must give back the very text that was split, including a bar at the end.
  for (const auto& c : cases) {
    SplitBarList(c.Text, list.Get());
    EXPECT_EQ(list->GetCount(), c.Count) << Utf8(c.Text);
    EXPECT_EQ(Utf8(JoinWithBar(list.Get())), c.Joined) << Utf8(c.Text);
  }
  SplitBarList(u"a|b|", list.Get());
  // The final bar stays in the last item instead of opening an empty one; that is how joining can
  // restore it.
  EXPECT_EQ(Utf8(list->GetString(1)), "b|");
  // Control characters such as 0x01 are trimmed like blanks, but only at the ends: the blank
  // between x and y stays.
  EXPECT_EQ(Utf8(TrimBlanks(u" \t\x01x y\r\n ")), "x y");
  EXPECT_EQ(Utf8(TrimBlanks(u" \t ")), "");
  // Positions count from 1. PosChar reports a missing character as the length plus 1, here 4,
  // whereas PosCharFrom reports 0.
  EXPECT_EQ(PosChar(u"abc", u'b'), 2);
  EXPECT_EQ(PosChar(u"abc", u'x'), 4);
  EXPECT_EQ(PosCharFrom(u"abcb", u'b', 3), 4);
  // A start before the text searches from its first character; one past the end finds nothing.
  EXPECT_EQ(PosCharFrom(u"abcb", u'b', -5), 2);
  EXPECT_EQ(PosCharFrom(u"abcb", u'b', 9), 0);
  EXPECT_EQ(PosCharFrom(u"abc", u'x', 1), 0);
}

// --- Compound values -----------------------------------------------------------------------

TEST(TemplateValues, ParseAspectRatio) {
  // A refused text still sets the ratio, to 4:3. Both numbers must be present, fit 32 bits and be
  // followed by nothing else, and the second must not be 0.
  const struct {
    const char16_t* Text;
    bool Ok;
    double Ratio;
  } cases[] = {
      {u"16:9", true, 1.7777777777777777},
      {u"4:3", true, 4.0 / 3.0},
      {u"-3:2", true, -1.5},
      {u"16", false, 4.0 / 3.0},
      {u"16:0", false, 4.0 / 3.0},
      {u"16:", false, 4.0 / 3.0},
      {u":9", false, 4.0 / 3.0},
      {u"16:9x", false, 4.0 / 3.0},
      {u"2147483647:1", true, 2147483647.0},
      {u"2147483648:1", false, 4.0 / 3.0},  // beyond 32 bits
      {u"1:-2147483649", false, 4.0 / 3.0},
      {u"99999999999999999999:1", false, 4.0 / 3.0},
  };
  for (const auto& c : cases) {
    // Starting from 0 shows that the 4:3 of a refused text was written by the call.
    double ratio = 0;
    EXPECT_EQ(ParseAspectRatio(c.Text, ratio), c.Ok) << Utf8(c.Text);
    EXPECT_EQ(ratio, c.Ratio) << Utf8(c.Text);
  }
}

TEST(TemplateValues, ParseReference) {
  // The prefix is matched in any case. The first number is required; the second may be missing or
  // empty and is then 0.
  const struct {
    const char16_t* Text;
    bool Ok;
    int32_t A, B;
  } cases[] = {
      {u"%reference%5", true, 5, 0},
      {u"%REFERENCE%-2,7", true, -2, 7},
      {u"%Reference%3,", true, 3, 0},
      {u"%reference%x", false, 0, 0},
      {u"%reference%", false, 0, 0},
      {u"%reference%,4", false, 0, 0},
      {u"%reference%1,x", false, 0, 0},
      {u"reference%1", false, 0, 0},
      {u"%reference%2147483647,-2147483648", true, 2147483647, -2147483647 - 1},
      {u"%reference%2147483648", false, 0, 0},  // beyond 32 bits
      {u"%reference%1,2147483648", false, 0, 0},
      {u"%reference%-99999999999999999999", false, 0, 0},
  };
  for (const auto& c : cases) {
    // 77 is in no row, so the zeros expected after a failure must have been written.
    // "%reference%1,x" thus clears the first number too, although it was readable.
    int32_t a = 77, b = 77;
    EXPECT_EQ(ParseReference(c.Text, a, b), c.Ok) << Utf8(c.Text);
    EXPECT_EQ(a, c.A) << Utf8(c.Text);
    EXPECT_EQ(b, c.B) << Utf8(c.Text);
  }
}

TEST(TemplateValues, AspectParams) {
  // A is complete, B is switched off, C has one number too few and D has none.
  const auto doc = Document(
      "[S]\nobject A:Image\n  EnableAspect=1\n  AspectParams=1.5,80,10,-20\nend\n"
      "object B:Image\n  EnableAspect=0\n  AspectParams=1,2,3,4\nend\n"
      "object C:Image\n  EnableAspect=1\n  AspectParams=1,2,3\nend\n"
      "object D:Image\n  EnableAspect=1\nend\n");
  ini::TIniSection* s = doc->FindSection(u"S");
  double aspect = -1, scale = -1;
  core::TFloatPoint offset{-1, -1};
  ASSERT_TRUE(GetAspectParams(s->FindObject(u"A"), aspect, scale, offset));
  EXPECT_EQ(aspect, 1.5);
  // The last three numbers are percentages: 80 gives a scale of 0.8, and 10 and -20 give offsets
  // of 0.1 and -0.2.
  EXPECT_DOUBLE_EQ(scale, 0.8);
  EXPECT_FLOAT_EQ(offset.X, 0.1f);
  EXPECT_FLOAT_EQ(offset.Y, -0.2f);
  EXPECT_FALSE(GetAspectParams(s->FindObject(u"B"), aspect, scale, offset));
  EXPECT_FALSE(GetAspectParams(s->FindObject(u"D"), aspect, scale, offset));
  ASSERT_TRUE(GetAspectParams(s->FindObject(u"C"), aspect, scale, offset));  // three numbers: zeros
  EXPECT_EQ(aspect, 0);
  EXPECT_EQ(scale, 0);
  EXPECT_EQ(offset.X, 0);

  ini::TIniObject* b = s->FindObject(u"B");
  // Writing also switches the block on, as B had EnableAspect=0. The aspect is rounded to three
  // decimals, and the others become percentages again: 0.755 is written as 75.5.
  SetAspectParams(b, 1.3333333, 0.755, core::TFloatPoint{0.5f, -0.125f});
  EXPECT_EQ(Utf8(b->ReadValueString(u"EnableAspect", {})), "1");
  EXPECT_EQ(Utf8(b->ReadValueString(u"AspectParams", {})), "1.333,75.5,50,-12.5");
  ASSERT_TRUE(GetAspectParams(b, aspect, scale, offset));
  EXPECT_DOUBLE_EQ(scale, 0.755);
}

// The comma separates the fields of AspectParams, so a decimal comma from the locale would split
// one number into two.
TEST(TemplateValues, AspectParamsIgnoreTheLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  const core::testing_tools::TGermanNumbers numbers(german);
  char c_text[16];
  std::snprintf(c_text, sizeof c_text, "%.2f", 0.25);
  // Without this check the test could pass under a locale that uses the point, and prove nothing.
  ASSERT_STREQ(c_text, "0,25");  // the C library follows the locale now
  const auto doc = Document("[S]\nobject A:Image\n  EnableAspect=1\n  AspectParams=1.5,80.25,10,-20.5\nend\n");
  ini::TIniObject* a = doc->FindSection(u"S")->FindObject(u"A");
  double aspect = -1, scale = -1;
  core::TFloatPoint offset{-1, -1};
  ASSERT_TRUE(GetAspectParams(a, aspect, scale, offset));
  EXPECT_EQ(aspect, 1.5);
  EXPECT_DOUBLE_EQ(scale, 0.8025);
  EXPECT_FLOAT_EQ(offset.Y, -0.205f);
  SetAspectParams(a, 1.3333333, 0.755, core::TFloatPoint{0.5f, -0.125f});
  EXPECT_EQ(Utf8(a->ReadValueString(u"AspectParams", {})), "1.333,75.5,50,-12.5");
  double ratio = 0;
  EXPECT_TRUE(ParseAspectRatio(u"16:9", ratio));
  EXPECT_EQ(ratio, 16.0 / 9.0);
}

// A duration is the position minus the one before it, with 0 before the first: 2500 - 1000 = 1500.
// Negative results become 0, and a missing key or section reads as 0.
TEST(TemplateValues, SyncPositions) {
  const auto doc = Document("[S]\nopt_synchpos0=1000\nopt_synchpos1=2500\nopt_synchpos2=2000\n"
                            "opt_synchpos3=2147483647\nopt_synchpos4=-2147483648\n");
  ini::TIniSection* s = doc->FindSection(u"S");
  EXPECT_EQ(GetSyncPos(s, 1), 2500);
  EXPECT_EQ(GetSyncPos(s, 9), 0);
  EXPECT_EQ(GetSyncPos(nullptr, 1), 0);
  EXPECT_EQ(GetSyncDuration(s, 1), 1500);
  EXPECT_EQ(GetSyncDuration(s, 2), 0);  // negative
  EXPECT_EQ(GetSyncDuration(s, 0), 1000);
  EXPECT_EQ(GetSyncDuration(s, 3), 2147483647 - 2000);
  // The true difference is far below zero; in wrapping 32-bit arithmetic it would come out as 1.
  EXPECT_EQ(GetSyncDuration(s, 4), 0);
  EXPECT_EQ(GetSyncDuration(s, 5), 2147483647);  // 0 - (-2^31) saturates
}

// --- Keypoints ---------------------------------------------------------------------------------

TEST(TemplateKeyPoints, TimesOfEachAnchor) {
  const auto doc = Document(
      "[S]\nobject Obj:Image\n"
      "  object K1:KeyPoint\n    Origin=SlideEnd\n    Time=-500\n  end\n"
      "  object K2:KeyPoint\n    Origin=prevEFFECTend\n    Time=250\n  end\n"
      "  object K3:KeyPoint\n    Origin=NextEffectBegin\n    Time=10\n  end\n"
      "  object K4:KeyPoint\n    Origin=Elsewhere\n    Time=70.9\n  end\n"
      "  object K5:KeyPoint\n    Origin=SlideEnd\n    Time=2147483647\n  end\n"
      "end\n");
  ini::TIniObject* obj = doc->FindSection(u"S")->FindObject(u"Obj");
  // The slide ends at 4000 + 1000 = 5000, so -500 from there is 4500. The 300 is the end of the
  // previous effect and the 4000 the start of the next.
  EXPECT_EQ(GetKeyPointTime(obj->FindObject(u"K1"), 300, 4000, 1000), 4500);
  EXPECT_EQ(GetKeyPointTime(obj->FindObject(u"K2"), 300, 4000, 1000), 550);
  EXPECT_EQ(GetKeyPointTime(obj->FindObject(u"K3"), 300, 4000, 1000), 4010);
  // An unknown origin counts from 0, and the fraction of the time is cut off, not rounded.
  EXPECT_EQ(GetKeyPointTime(obj->FindObject(u"K4"), 300, 4000, 1000), 70);
  EXPECT_EQ(GetKeyPointTime(obj->FindObject(u"K5"), 300, 4000, 1000), 2147483647);  // saturated
  EXPECT_EQ(GetKeyPointTime(nullptr, 300, 4000, 1000), 0);

  ini::TIniObject* k1 = obj->FindObject(u"K1");
  // The time equals the slide's end, 4000 + 1000, so it is stored as that anchor with offset 0.
  ASSERT_TRUE(SetKeyPointTime(5000, 300, 4000, 1000, k1));
  EXPECT_EQ(Utf8(k1->ReadValueString(u"Origin", {})), "SlideEnd");
  EXPECT_EQ(Utf8(k1->ReadValueString(u"Time", {})), "0");
  ASSERT_TRUE(SetKeyPointTime(300, 300, 4000, 1000, k1));
  EXPECT_EQ(Utf8(k1->ReadValueString(u"Origin", {})), "PrevEffectEnd");
  ASSERT_TRUE(SetKeyPointTime(0, 0, 4000, 1000, k1));  // no previous effect: stays relative
  EXPECT_EQ(Utf8(k1->ReadValueString(u"Origin", {})), "SlideBegin");
  ASSERT_TRUE(SetKeyPointTime(4000, 300, 4000, 1000, k1));  // NextEffectBegin is never written
  EXPECT_EQ(Utf8(k1->ReadValueString(u"Origin", {})), "SlideBegin");
  EXPECT_EQ(Utf8(k1->ReadValueString(u"Time", {})), "4000");
  EXPECT_FALSE(SetKeyPointTime(1, 0, 0, 0, nullptr));
}

TEST(TemplateKeyPoints, AbsoluteAndAnchoredAgain) {
  const auto doc = Document(
      "[S]\nobject Obj:Image\n"
      "  object K1:KeyPoint\n    Origin=SlideEnd\n    Time=-500\n  end\n"
      "  object K2:KeyPoint\n    Origin=PrevEffectEnd\n  end\n"
      "  object Child:Text\n    object K1:KeyPoint\n      Time=5000\n    end\n  end\n"
      "end\n");
  ini::TIniSection* s = doc->FindSection(u"S");
  // K2 has no Time and counts as 0 after its anchor, giving 300. The child's K1 has no Origin and
  // stays at 5000, which also shows that nested blocks are reached.
  MakeKeyPointsAbsolute(s, 300, 4000, 1000);
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:K1:Origin", false)->GetValue()), "SlideBegin");
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:K1:Time", false)->GetValue()), "4500");
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:K2:Time", false)->GetValue()), "300");
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:Child:K1:Time", false)->GetValue()), "5000");
  // Only times that meet an anchor get one: 300 and 5000 do, 4500 does not. K1 therefore does not
  // return to SlideEnd with -500.
  ReanchorKeyPoints(s, 300, 4000, 1000);
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:K1:Origin", false)->GetValue()), "SlideBegin");
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:K1:Time", false)->GetValue()), "4500");
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:K2:Origin", false)->GetValue()), "PrevEffectEnd");
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:K2:Time", false)->GetValue()), "0");
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:Child:K1:Origin", false)->GetValue()), "SlideEnd");
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"Obj:Child:K1:Time", false)->GetValue()), "0");
}

// --- Paths and walks -------------------------------------------------------------------------------

TEST(TemplatePaths, FindIniItemByPathThroughNestedBlocks) {
  const auto doc = Document(
      "[S]\nA:B:Key=flat\nobject A:Frame\n  Key=a\n  object B:Box\n    Other=1\n  end\n"
      "  object B:Box\n    Key=second\n  end\nend\n");
  ini::TIniSection* s = doc->FindSection(u"S");
  // An empty path names the section itself.
  EXPECT_EQ(FindIniItemByPath(s, u"", false), s);
  EXPECT_EQ(FindIniItemByPath(nullptr, u"A", false), nullptr);
  // Every block of a name is tried in order: the first B lacks Key.
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"a:b:key", false)->GetValue()), "second");
  EXPECT_EQ(Utf8(FindIniItemByPath(s, u"A:Key", false)->GetValue()), "a");
  EXPECT_EQ(FindIniItemByPath(s, u"A", false)->Kind(), ini::TIniKind::Object);
  // When the path ends at a block, the first of that name is taken, even though the lookup of a
  // key went on to the second.
  EXPECT_EQ(FindIniObjectByPath(s, u"A:B"), s->FindObject(u"A")->GetFirstObject());
  EXPECT_EQ(FindIniObjectByPath(s, u"A:Key"), nullptr);
  // No block C: the key named by the whole path.
  EXPECT_EQ(FindIniItemByPath(s, u"C:Key", false), nullptr);
  const auto flat = Document("[S]\nC:Key=flat\n");
  EXPECT_EQ(Utf8(FindIniItemByPath(flat->FindSection(u"S"), u"C:Key", false)->GetValue()), "flat");
  // With creation on, the missing item becomes one key directly in the section, named by the whole
  // path; no block C is made.
  ini::TIniItem* made = FindIniItemByPath(s, u"C:Key", true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Parent(), s);
  EXPECT_EQ(Utf8(made->GetName()), "C:Key");
}

TEST(TemplatePaths, WalksAndMoves) {
  const auto doc = Document(
      "[S]\nobject A:Frame\n  object K:KeyPoint\n  end\n  object B:Box\n    object K2:keypoint\n    end\n  end\nend\n"
      "object C:KeyPoint\nend\n");
  ini::TIniSection* s = doc->FindSection(u"S");
  std::string seen;
  // Type names match in any case. The walk returns false because no callback asked it to stop.
  EXPECT_FALSE(ForEachObjectOfType(s, u"KEYPOINT", [&](ini::TIniObject* Block, bool&) {
    seen += Utf8(Block->GetName()) + ",";
  }));
  EXPECT_EQ(seen, "K,K2,C,");
  seen.clear();
  // Inner blocks are visited before the block that holds them, so a full walk would go K, K2, B,
  // A, C.
  EXPECT_TRUE(ForEachObject(s, [&](ini::TIniObject* Block, bool& Stop) {
    seen += Utf8(Block->GetName()) + ",";
    Stop = Block->GetName() == u"K2";
  }));
  EXPECT_EQ(seen, "K,K2,");  // B and A are skipped: their inner walk stopped
  seen.clear();
  EXPECT_TRUE(ForEachObjectOfType(s, u"Box", [&](ini::TIniObject* Block, bool& Stop) {
    seen += Utf8(Block->GetName());
    Stop = true;
  }));
  EXPECT_EQ(seen, "B");
  // Only the section's direct blocks are searched, so K and K2 inside A are passed over. A null
  // start means from the first block.
  EXPECT_EQ(FindNextObjectOfType(s, u"keypoint", nullptr), s->FindObject(u"C"));
  EXPECT_EQ(FindNextObjectOfType(s, u"keypoint", s->FindObject(u"C")), nullptr);
  EXPECT_EQ(FindNextObjectOfType(s, u"frame", nullptr), s->FindObject(u"A"));

  const auto target = Document("[T]\nkey=1\n");
  ini::TIniSection* t = target->FindSection(u"T");
  MoveObjectBlocks(s, t);
  EXPECT_EQ(s->GetFirstObject(), nullptr);
  ASSERT_NE(t->FindObject(u"A"), nullptr);
  // The moved blocks keep their order, with C still after A.
  EXPECT_EQ(t->GetNextObject(t->FindObject(u"A")), t->FindObject(u"C"));
  // Into a block of its own: refused, nothing lost.
  ini::TIniObject* a = t->FindObject(u"A");
  // A holds B, so moving A into B would make it a block inside itself and cut it off from the
  // section.
  MoveObjectBlocks(t, a->FindObject(u"B"));
  EXPECT_EQ(a->Parent(), t);
}

}  // namespace
}  // namespace effects
