// The limits of a project: the one verdict on its counts, the counts read
// from the raw text, and the main converter refusing a project past them
// before its steps run.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/stream.h"
#include "project/convert/project_converter.h"
#include "project/convert/project_limits.h"
#include "project/convert/tests/convert_test_support.h"

namespace project {
namespace {

using R = TProjectRefusal;

struct TCountCase {
  int64_t Sections;
  int64_t Slides;
  R Loaded;     // CheckProjectCounts
  R Converted;  // CheckConvertedCounts
};

TEST(ProjectLimits, OneVerdictOnTheCounts) {
  const TCountCase cases[] = {
      {0, 0, R::None, R::None},
      {3, 2, R::None, R::None},
      {3, 3, R::None, R::None},
      {3, 4, R::Damaged, R::None},  // a count beyond the sections: old formats read it as the sections
      {3, -1, R::Damaged, R::None},
      {kMaxProjectSlides + 5, kMaxProjectSlides, R::None, R::None},
      {kMaxProjectSlides + 5, kMaxProjectSlides + 1, R::TooManySlides, R::TooManySlides},
      {kMaxProjectSectionCount, 0, R::None, R::None},
      {kMaxProjectSectionCount + 1, 0, R::TooManySlides, R::TooManySlides},
      {kMaxProjectSectionCount + 1, int64_t(1) << 40, R::TooManySlides, R::TooManySlides},
      {10, 2147483647, R::Damaged, R::None},
      {1000001, 1000000, R::TooManySlides, R::TooManySlides},
  };
  for (const TCountCase& c : cases) {
    EXPECT_EQ(CheckProjectCounts(c.Sections, c.Slides), c.Loaded) << c.Sections << " / " << c.Slides;
    EXPECT_EQ(CheckConvertedCounts(c.Sections, c.Slides), c.Converted) << c.Sections << " / " << c.Slides;
  }
}

struct TTextCase {
  const char* Text;
  int64_t Sections;
  int64_t Slides;
};

TEST(ProjectLimits, CountsReadFromTheRawText) {
  const TTextCase cases[] = {
      {"", 0, 0},
      {"[main]\r\nopt_slidescount=7\r\n[Slide1]\r\n", 2, 7},
      {"\xEF\xBB\xBF[Main]\nOPT_SLIDESCOUNT = 12 \n", 1, 12},
      {"[main]\r\nopt_slidescount=3\r\n[Times]\r\nopt_slidescount=9\r\n", 2, 9},  // the larger of the two
      {"[Times]\ropt_slidescount=4\r[Slide1]\r[Slide2]\r", 3, 4},                  // lone CRs
      {"[main]\r\nobject M:Music\r\nopt_slidescount=99\r\nend\r\nopt_slidescount=2\r\n", 1, 2},  // not in blocks
      {"[main]\r\nopt_slidescount=2\r\nopt_slidescount=50\r\n", 1, 2},  // the first, as the document reads
      {"[Slide1]\r\nopt_slidescount=50\r\n", 1, 0},                       // another section's key is no count
      {"[main]\r\nopt_slidescount=many\r\n", 1, 0},
      {"[main]\r\nopt_slidescount=-5\r\n", 1, 0},
      {"[main]\r\nopt_slidescount=99999999999999999999999\r\n", 1, INT64_MAX},
      {"[main]\r\nopt_slidescount=-99999999999999999999999\r\n", 1, 0},
      {"  [a]\r\n[b\r\nx=[c]\r\n;[d]\r\n[e]tail\r\n", 2, 0},  // "[" without "]" and "[" inside a value are no headers
  };
  for (const TTextCase& c : cases) {
    auto stream = core::New<core::TMemoryStream>();
    const std::string text = c.Text;
    stream->WriteData(text.data(), int32_t(text.size()));
    const TProjectTextCounts counts = CountProjectText(stream.Get());
    EXPECT_EQ(counts.Sections, c.Sections) << c.Text;
    EXPECT_EQ(counts.Slides, c.Slides) << c.Text;
    EXPECT_EQ(stream->GetPosition(), 0) << c.Text;
  }
}

std::string ManySlides(int Revision, int64_t Slides, bool InTimes) {
  std::string text = "[main]\r\nMinorVersion=" + std::to_string(Revision) + "\r\nglobalversion=1\r\n";
  if (!InTimes) text += "opt_slidescount=" + std::to_string(Slides) + "\r\n";
  for (int64_t i = 1; i <= Slides; ++i) text += "[Slide" + std::to_string(i) + "]\r\n";
  if (InTimes) text += "[Times]\r\nopt_slidescount=" + std::to_string(Slides) + "\r\n";
  return text;
}

// The converter refuses a parsed old project past the limits before its
// steps: no converted text, and in far less time than the steps would take.
TEST(ProjectLimits, ConverterRefusesBeforeItsSteps) {
  struct TCase {
    int Revision;
    int64_t Slides;
    bool InTimes;
    bool Converts;
  };
  const TCase cases[] = {
      {5, 20, false, true},
      {5, kMaxProjectSlides + 1, false, false},
      {25, kMaxProjectSlides + 1, true, false},
      {25, 20, true, true},
  };
  for (const TCase& c : cases) {
    const std::string text = ManySlides(c.Revision, c.Slides, c.InTimes);
    auto stream = core::New<core::TMemoryStream>();
    stream->WriteData(text.data(), int32_t(text.size()));
    stream->SetPosition(0);
    const auto params = [](uint8_t Kind) -> core::UString { return Kind == 0 ? u"/nowhere/Buttons/" : u"0"; };
    core::TRef<TXylConverter> converter = CreateConverter1(stream.Get(), u"/nowhere/show.xyl", TConverterParams(params));
    ASSERT_TRUE(converter);
    auto out = core::New<core::TMemoryStream>();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(converter->Convert(out.Get()), c.Converts) << c.Revision << " / " << c.Slides;
    EXPECT_EQ(out->GetSize() > 0, c.Converts);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
  }
}

}  // namespace
}  // namespace project
