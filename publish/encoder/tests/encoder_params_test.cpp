/*
 * Checks how a bar-separated parameter string becomes encoder settings. The tests build their
 * input by field index with Join, or write it out by hand, and parse it into a TEncoderParams,
 * mostly through Split. They then compare either the parsed fields or what helpers derive from
 * them: output kind, frame rate, bit rate, option text and job lists. No state passes from one
 * test to the next, and the field indices in Join are the positions the parser counts, so moving a
 * field in the format means renumbering these lists.
 */
#include "publish/encoder/encoder_params.h"

#include <gtest/gtest.h>

#include <string>

#include "core/exceptions.h"
#include "core/utf8.h"

namespace publish {
namespace {

using core::UTF8ToUTF16;

// Starts from a fresh TEncoderParams, so a field the text doesn't reach keeps its initial value.
// Tests that need earlier contents to survive call SplitEncoderParams themselves.
TEncoderParams Split(const std::string& Text) {
  TEncoderParams p;
  SplitEncoderParams(UTF8ToUTF16(Text), p);
  return p;
}

// Fields 0 to 22 joined by "|", from a list of the fields that differ from empty.
std::string Join(std::initializer_list<std::pair<int, std::string>> Fields, int Count = kEncoderParamCount) {
  // Indices and Count must stay within kEncoderParamCount, since neither is checked here. If an
  // index is listed twice, the later text wins.
  std::string fields[kEncoderParamCount];
  for (const auto& [index, text] : Fields) fields[index] = text;
  std::string joined;
  // The bar goes before each field but the first, so Count fields give Count - 1 bars and an empty
  // field still holds its place: Count 3 with only field 1 set to "4" gives "|4|".
  for (int i = 0; i < Count; ++i) joined += (i ? "|" : "") + fields[i];
  return joined;
}

TEST(EncoderParams, HdQualityModeStringReadsAsTheDialogMeantIt) {
  const TEncoderParams p = Split(Join({{0, "/shows/a.xyl"}, {1, "0"}, {2, "/out/a.mp4"}, {9, "1920"},
                                       {10, "1080"}, {11, "aac"}, {12, "libx264"}, {13, "1300"}, {14, "100"},
                                       {15, "2997"}, {16, "192"}, {17, "48000"}, {18, "0"}, {19, "64"},
                                       {20, "-crf"}, {21, ""}, {22, "[1920x1080, q]"}}));
  EXPECT_EQ(EncoderOutputKind(p.Kind), okHD);
  EXPECT_EQ(p.FrameWidth, 1920);
  EXPECT_EQ(p.FrameHeight, 1080);
  // Field 15 over field 14: 2997 / 100 = 29.97.
  EXPECT_DOUBLE_EQ(EncoderFrameRate(p), 29.97);
  EXPECT_TRUE(p.HasFlag(efQualityMode));
  // Flag 64 turns field 13 from a bit rate into a quality in tenths, so 1300 yields no bit rate
  // here and "130" in the option text below. The trailing space there precedes the empty field 21.
  EXPECT_EQ(EncoderVideoBitRate(p), 0);
  EXPECT_EQ(EncoderVideoOptionText(p), u" -crf 130 ");
  EXPECT_EQ(p.AudioCodec, u"aac");
  EXPECT_EQ(p.VideoCodec, u"libx264");
  EXPECT_EQ(p.AudioBitRate, 192);
  EXPECT_EQ(p.SampleRate, 48000);
  // A written "0" is a valid integer and stays 0; the default of 10 is only for text that cannot
  // be read as one.
  EXPECT_EQ(p.PreviewLength, 0);
  EXPECT_EQ(p.Projects, u"/shows/a.xyl");
  EXPECT_EQ(p.Outputs, u"/out/a.mp4");
  EXPECT_EQ(p.Description, u"[1920x1080, q]");
}

TEST(EncoderParams, IntegerFieldsThatAreNotIntegersTakeTheirDefaults) {
  // Every integer field empty: the defaults of the reader.
  const TEncoderParams p = Split(Join({}));
  EXPECT_EQ(p.Kind, 0);
  EXPECT_EQ(p.PageWidth, 854);
  EXPECT_EQ(p.PageHeight, 480);
  EXPECT_EQ(p.FrameWidth, 1920);
  EXPECT_EQ(p.FrameHeight, 1080);
  EXPECT_EQ(p.RateNumber, 1300);
  EXPECT_EQ(p.TimeBaseNum, 1);
  EXPECT_EQ(p.TimeBaseDen, 30);
  EXPECT_EQ(p.AudioBitRate, 256);
  EXPECT_EQ(p.SampleRate, 44100);
  EXPECT_EQ(p.PreviewLength, 10);
  EXPECT_EQ(p.Flags, 0);
  EXPECT_EQ(EncoderVideoBitRate(p), 1300000);
}

TEST(EncoderParams, FrameSizesAreEvenAndNotNumbersAreTheDefault) {
  // Odd sizes go up to the next even number: 1279 gives 1280 and -3 gives -2. 2147483647 goes down
  // instead, as one more would not fit 32 bits. 99999999999 does not fit either and counts as not
  // a number, so it takes the default of 1920.
  struct Case {
    const char* Width;
    const char* Height;
    int32_t ExpectedWidth, ExpectedHeight;
  } cases[] = {
      {"1279", "719", 1280, 720}, {"abc", "", 1920, 1080},       {"1280", "720", 1280, 720},
      {" 641", "-3", 642, -2},    {"2147483647", "x1", 2147483646, 1080}, {"99999999999", "0", 1920, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Width) + " x " + c.Height);
    const TEncoderParams p = Split(Join({{9, c.Width}, {10, c.Height}}));
    EXPECT_EQ(p.FrameWidth, c.ExpectedWidth);
    EXPECT_EQ(p.FrameHeight, c.ExpectedHeight);
  }
}

TEST(EncoderParams, PageSizeIsTextForKindThreeOnly) {
  // With kind 3 the texts are kept untrimmed and the integers stay 0. With the other kinds here
  // the texts stay empty, and a size that is no integer becomes 854 or 480.
  struct Case {
    const char* Kind;
    const char* W;
    const char* H;
    int32_t Width, Height;  // as integers
    const char16_t* WidthText;
    const char16_t* HeightText;
  } cases[] = {
      {"3", "abc", " 12 ", 0, 0, u"abc", u" 12 "},
      {"4", "640", "360", 640, 360, u"", u""},
      {"4", "abc", "", 854, 480, u"", u""},
      {"0", "wide", "tall", 854, 480, u"", u""},
      {"x", "320", "240", 320, 240, u"", u""},  // kind reads as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    const TEncoderParams p = Split(Join({{1, c.Kind}, {3, c.W}, {4, c.H}}));
    EXPECT_EQ(p.PageWidth, c.Width);
    EXPECT_EQ(p.PageHeight, c.Height);
    EXPECT_EQ(p.PageWidthText, c.WidthText);
    EXPECT_EQ(p.PageHeightText, c.HeightText);
  }
}

TEST(EncoderParams, OutputKindsOutsideTheKnownOnesReadAsHd) {
  const std::pair<int32_t, TEncoderOutputKind> cases[] = {
      {0, okHD}, {1, okAVI}, {2, okMobile}, {3, okYouTube}, {4, okHTML5}, {5, okBluRay}, {6, okHD}, {-1, okHD}};
  for (const auto& [kind, expected] : cases) EXPECT_EQ(EncoderOutputKind(kind), expected) << kind;
}

TEST(EncoderParams, TenFieldsLeaveTheRestAsTheCallerHadThem) {
  TEncoderParams p;
  // Ten fields end at index 9, so the height at index 10 is missing rather than empty: it stays 0
  // and does not become 1080.
  SplitEncoderParams(UTF8ToUTF16(Join({{0, "p"}, {1, "4"}, {2, "o"}, {9, "641"}}, 10)), p);
  EXPECT_EQ(p.FrameWidth, 642);
  EXPECT_EQ(p.FrameHeight, 0);
  EXPECT_EQ(p.RateNumber, 0);
  EXPECT_EQ(p.TimeBaseNum, 0);
  EXPECT_EQ(p.TimeBaseDen, 0);
  EXPECT_EQ(p.SampleRate, 0);
  EXPECT_EQ(p.Flags, 0);
  EXPECT_EQ(p.AudioCodec, u"");
  EXPECT_EQ(p.QualityOption, u"");
  EXPECT_EQ(p.Description, u"");
  // What the caller put in before stays too.
  TEncoderParams kept;
  kept.SampleRate = 22050;
  kept.Description = u"before";
  SplitEncoderParams(u"a|1", kept);
  EXPECT_EQ(kept.SampleRate, 22050);
  EXPECT_EQ(kept.Description, u"before");
  EXPECT_EQ(kept.Kind, 1);
}

TEST(EncoderParams, FieldsPastTheLastAreIgnoredAndTextsAreNotTrimmed) {
  const TEncoderParams p = Split(Join({{20, " -q:v %quality% "}, {22, " d "}}) + "|extra|0|1");
  EXPECT_EQ(p.QualityOption, u" -q:v %quality% ");
  EXPECT_EQ(p.Description, u" d ");
}

TEST(EncoderParams, ABarInsideAFileNameShiftsEveryLaterField) {
  // The extra bar moves later values up by one index, so the 640 meant as width at 9 arrives at 10
  // and is read as height.
  const TEncoderParams p = Split(Join({{0, "/shows/a|b.xyl"}, {1, "4"}, {2, "/out/a.mp4"}, {9, "640"}}));
  EXPECT_EQ(p.Projects, u"/shows/a");
  EXPECT_EQ(p.Kind, 0);  // "b.xyl" is not an integer
  EXPECT_EQ(p.Outputs, u"4");
  EXPECT_EQ(p.PageWidth, 854);  // "/out/a.mp4"
  EXPECT_EQ(p.FrameWidth, 1920);  // field 9 now holds the empty field 8
  EXPECT_EQ(p.FrameHeight, 640);
}

TEST(EncoderParams, ProjectAndOutputListsSplitAtQuestionMarks) {
  struct Case {
    const char* Projects;
    const char* Outputs;
    size_t Count;
  } cases[] = {{"a.xyl?b.xyl", "a.mp4?b.mp4", 2}, {"a.xyl", "a.mp4", 1}, {"", "", 0}, {"?", "x?", 2}};
  // An empty text means no jobs, while "?" means two jobs with empty paths: separators count even
  // with nothing around them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Projects);
    std::vector<UString> projects, outputs;
    SplitEncoderJobs(Split(Join({{0, c.Projects}, {2, c.Outputs}})), projects, outputs);
    ASSERT_EQ(projects.size(), c.Count);
    ASSERT_EQ(outputs.size(), c.Count);
  }
  std::vector<UString> projects, outputs;
  SplitEncoderJobs(Split(Join({{0, "a.xyl?b.xyl"}, {2, "a.mp4?b.mp4"}})), projects, outputs);
  EXPECT_EQ(projects[1], u"b.xyl");
  EXPECT_EQ(outputs[0], u"a.mp4");
  // The first item of an empty list is an empty path.
  EXPECT_EQ(EncoderListItem(SplitEncoderList(u""), 0), u"");
  // Two separators make three items; the empty ones at both ends are kept.
  EXPECT_EQ(SplitEncoderList(u"?a?").size(), 3u);
  // One output for two projects.
  EXPECT_THROW(SplitEncoderJobs(Split(Join({{0, "a.xyl?b.xyl"}, {2, "a.mp4"}})), projects, outputs),
               core::EAssertionFailed);
}

TEST(EncoderParams, VideoOptionsByMode) {
  struct Case {
    int32_t Flags;
    int32_t Rate;
    const char* Quality;
    const char* Options;
    const char16_t* Expected;
  } cases[] = {
      {64, 235, "-crf", "-preset slow", u" -crf 23.5 -preset slow"},
      {64, 230, "-crf", "", u" -crf 23 "},
      {64, 5, "-q:v %quality% -qmin %quality%", "-x", u" -q:v 0.5 -qmin 0.5 -x"},
      {64, -15, "-cq", "", u" -cq -1.5 "},
      {64 | 32, 235, "-crf", "-tune film", u"-crf 0 -tune film"},
      {32, 0, "", "", u"-crf 0 "},
      {0, 5000, "-crf", "-g 50", u"-g 50"},
      {64 | 2048, 200, "-crf", "", u" -crf 20 "},  // bits above 10 mean nothing
  };
  // The quality is field 13 divided by ten, without a needless decimal: 235 gives 23.5, 230 gives
  // 23. It replaces each %quality% in the option, or follows the option when there is none. Flag
  // 32 takes precedence over 64 and gives "-crf 0 " with no leading space; with neither flag, only
  // field 21 remains.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Quality);
    const TEncoderParams p = Split(Join({{13, std::to_string(c.Rate)}, {19, std::to_string(c.Flags)},
                                         {20, c.Quality}, {21, c.Options}}));
    EXPECT_EQ(EncoderVideoOptionText(p), c.Expected);
  }
}

TEST(EncoderParams, VideoBitRate) {
  EXPECT_EQ(EncoderVideoBitRate(Split(Join({{12, "libx264"}, {13, "8000"}}))), 8000000);
  EXPECT_EQ(EncoderVideoBitRate(Split(Join({{12, "huffyuv"}, {13, "8000"}}))), 0);
  EXPECT_EQ(EncoderVideoBitRate(Split(Join({{12, "libx264"}, {13, "250"}, {19, "64"}}))), 0);
  // The rate is multiplied by 1000, which here exceeds 32 bits, so the result must be 64-bit.
  EXPECT_EQ(EncoderVideoBitRate(Split(Join({{13, "2147483647"}}))), 2147483647000);
  // The lowest integer has no positive 32-bit counterpart, so formatting must not simply negate it
  // in that width.
  EXPECT_EQ(EncoderQualityValue(INT32_MIN), u"-214748364.8");
  EXPECT_DOUBLE_EQ(EncoderFrameRate(Split(Join({{14, "1001"}, {15, "24000"}}))), 24000.0 / 1001.0);
  // A zero divisor in field 14 gives a rate of 0, not infinity.
  EXPECT_EQ(EncoderFrameRate(Split(Join({{14, "0"}, {15, "25"}}))), 0.0);
}

}  // namespace
}  // namespace publish
