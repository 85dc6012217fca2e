// Opens that give no project: each reason has its own message through the
// load-error hook and its own refusal in the flags, and a project far past
// the limits (a million slides, of an old revision or the current one) is
// refused from its raw text within seconds and a bounded resident size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/text_loading.h"
#include "core/utf8.h"
#include "project/convert/project_converter.h"
#include "project/convert/tests/fresh_process_support.h"
#include "project/open_project.h"
#include "project/project_load_save.h"
#include "project/slides.h"
#include "project/version_text.h"
#include "project/xyl_project.h"

namespace project {
namespace {

std::vector<std::string> g_Messages;
void RecordMessage(const core::UString&, const core::UString& Text) { g_Messages.push_back(core::UTF16ToUTF8(Text)); }

// A scratch folder with a buttons folder; the main converter installed.
class OpenRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallConverter1Factory();
    std::string templ = "/tmp/xyl-refusal-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    Root = templ;
    Buttons = Root + "/All/Buttons/";
    std::filesystem::create_directories(Buttons);
    g_Messages.clear();
    Previous_ = SetLoadErrorHook(&RecordMessage);
  }
  void TearDown() override {
    SetLoadErrorHook(Previous_);
    std::filesystem::remove_all(Root);
  }
  core::TRef<ini::TIniFile> OpenFile(const std::string& Path, TOpenProjectFlags& Flags) {
    return OpenProjectFile(core::UTF8ToUTF16(Path), core::UTF8ToUTF16(Buttons), kProgramVersionText, false, Flags,
                           false);
  }
  std::string Root, Buttons;

 private:
  TLoadErrorHook Previous_ = nullptr;
};

std::string SlideSections(int64_t From, int64_t To) {
  std::string text;
  for (int64_t i = From; i <= To; ++i) text += "[Slide" + std::to_string(i) + "]\r\n";
  return text;
}

struct TRefusalCase {
  const char* Name;
  TProjectRefusal Refusal;
};

TEST_F(OpenRefusal, EachReasonHasItsOwnMessage) {
  const TRefusalCase cases[] = {
      {"foreign", TProjectRefusal::Foreign},
      {"too large", TProjectRefusal::TooLarge},
      {"too many slides", TProjectRefusal::TooManySlides},
      {"damaged", TProjectRefusal::Damaged},
  };
  std::set<std::string> seen;
  for (const TRefusalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Root + "/" + c.Name + ".xyl";
    {
      std::ofstream out(path, std::ios::binary);
      switch (c.Refusal) {
        case TProjectRefusal::Foreign:
          out << "[Slideshow]\r\nTitle=someone else's\r\n";
          break;
        case TProjectRefusal::TooLarge:
          out << "[main]\r\nMinorVersion=33\r\nglobalversion=1\r\n";
          break;
        case TProjectRefusal::TooManySlides:
          out << "[main]\r\nMinorVersion=33\r\nglobalversion=1\r\n" << SlideSections(1, kMaxProjectSlides + 1)
              << "[Times]\r\nopt_slidescount=" << kMaxProjectSlides + 1 << "\r\n";
          break;
        default:  // a count of slides beyond the sections that hold them
          out << "[main]\r\nMinorVersion=33\r\nglobalversion=1\r\n[Slide1]\r\n[Times]\r\nopt_slidescount=5\r\n";
          break;
      }
    }
    // Over the loader's limit without writing it: a sparse file.
    if (c.Refusal == TProjectRefusal::TooLarge) std::filesystem::resize_file(path, core::MaxLoadTextSize + 2);
    g_Messages.clear();
    TOpenProjectFlags flags;
    EXPECT_FALSE(OpenFile(path, flags));
    EXPECT_EQ(int(flags.Refused), int(c.Refusal));
    ASSERT_EQ(g_Messages.size(), 1u);
    EXPECT_EQ(g_Messages[0], core::UTF16ToUTF8(ProjectRefusalText(c.Refusal)));
    seen.insert(g_Messages[0]);
  }
  EXPECT_EQ(seen.size(), std::size(cases));
  EXPECT_EQ(core::UTF16ToUTF8(ProjectRefusalText(TProjectRefusal::Foreign)),
            "The file is not a project of this program.");
}

TEST_F(OpenRefusal, AnOpenedProjectIsNoRefusal) {
  const std::string path = Root + "/show.xyl";
  std::ofstream(path, std::ios::binary) << "[main]\r\nMinorVersion=33\r\nglobalversion=1\r\n"
                                        << SlideSections(1, 3) << "[Times]\r\nopt_slidescount=3\r\n";
  TOpenProjectFlags flags;
  EXPECT_TRUE(OpenFile(path, flags));
  EXPECT_EQ(int(flags.Refused), int(TProjectRefusal::None));
  EXPECT_TRUE(g_Messages.empty());
}

// The format revision makes a text a project; the header key the project
// load asks for follows the opener's verdict, so every document it gives
// loads, and one it refuses is refused once, with one message.
TEST_F(OpenRefusal, TheOpenerDecidesWhatTheLoadTakes) {
  const std::string body = SlideSections(1, 2) + "[Times]\r\nopt_slidescount=2\r\n";
  const struct {
    const char* Name;
    std::string Head;
    TProjectRefusal Refusal;
  } cases[] = {
      {"no globalversion", "[Main]\r\nMinorVersion=33\r\n", TProjectRefusal::None},
      {"no globalversion, an older revision", "[Main]\r\nMinorVersion=21\r\n", TProjectRefusal::None},
      {"globalversion 1", "[Main]\r\nglobalversion=1\r\nMinorVersion=33\r\n", TProjectRefusal::None},
      {"globalversion 0", "[Main]\r\nglobalversion=0\r\nMinorVersion=33\r\n", TProjectRefusal::Foreign},
      {"globalversion empty", "[Main]\r\nglobalversion=\r\nMinorVersion=33\r\n", TProjectRefusal::Foreign},
      {"no revision", "[Main]\r\nglobalversion=1\r\n", TProjectRefusal::Foreign},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = Root + "/header.xyl";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.Head << body;
    g_Messages.clear();
    TOpenProjectFlags flags;
    core::TRef<ini::TIniFile> document = OpenFile(path, flags);
    EXPECT_EQ(int(flags.Refused), int(c.Refusal));
    if (c.Refusal != TProjectRefusal::None) {
      EXPECT_FALSE(document);
      ASSERT_EQ(g_Messages.size(), 1u);
      EXPECT_EQ(g_Messages[0], core::UTF16ToUTF8(ProjectRefusalText(c.Refusal)));
      continue;
    }
    ASSERT_TRUE(document);
    auto project = core::New<TXylProject>();
    EXPECT_TRUE(project->LoadFromIni(document.Get(), core::UTF8ToUTF16(path)));
    // The older revision's slides are the conversion's business.
    if (c.Head.find("=33") != std::string::npos) {
      EXPECT_EQ(project->GetSlides()->GetCount(), 2);
    }
    EXPECT_TRUE(g_Messages.empty()) << g_Messages[0];
  }
}

// A million empty slides: the old formats keep the count in "main", the
// newer ones in "Times".
void WriteMillionSlides(const std::string& Path, int Revision) {
  std::ofstream out(Path, std::ios::binary);
  out << "[main]\r\nMinorVersion=" << Revision << "\r\nglobalversion=1\r\n";
  if (Revision < 20) out << "opt_slidescount=1000000\r\n";
  out << SlideSections(1, 1000000);
  if (Revision >= 20) out << "[Times]\r\nopt_slidescount=1000000\r\n";
}

// The child's side of AMillionSlidesIsRefusedWithinBounds (nothing to do
// when run alone).
TEST_F(OpenRefusal, MillionChildSide) {
  const char* project = std::getenv("XYL_MILLION_PROJECT");
  if (!project || !fresh_process::InFreshCase()) return;
  TOpenProjectFlags flags;
  EXPECT_FALSE(OpenFile(project, flags));
  EXPECT_EQ(int(flags.Refused), int(TProjectRefusal::TooManySlides));
  fresh_process::ReportFreshPeak();
}

TEST_F(OpenRefusal, AMillionSlidesIsRefusedWithinBounds) {
  for (int revision : {5, 25, 33}) {
    SCOPED_TRACE(revision);
    const std::string path = Root + "/million" + std::to_string(revision) + ".xyl";
    WriteMillionSlides(path, revision);
    const fresh_process::TRun run =
        fresh_process::RunFreshCase("OpenRefusal.MillionChildSide", {{"XYL_MILLION_PROJECT", path}}, 60);
    EXPECT_TRUE(run.Exited && run.Status == 0) << "the child failed or was ended (processor time limit?)";
    EXPECT_GT(run.PeakKiB, 0) << "no peak reported";
    EXPECT_LT(run.PeakKiB, 300 * 1024) << "peak resident KiB";
    EXPECT_LT(run.Seconds, 5.0);
    std::printf("revision %d: refused in %.2f s, peak %lld KiB\n", revision, run.Seconds,
                static_cast<long long>(run.PeakKiB));
  }
}

// A document handed to the load straight (not opened from a file) is refused
// for the same reasons, each with its own message.
TEST_F(OpenRefusal, TheLoadTellsTheSameReasons) {
  const std::string head = "[main]\r\nglobalversion=1\r\n";
  const struct {
    std::string Text;
    TProjectRefusal Refusal;
  } cases[] = {
      {head + SlideSections(1, 1) + "[Times]\r\nopt_slidescount=5\r\n", TProjectRefusal::Damaged},
      {head + SlideSections(1, 1) + "[Times]\r\nopt_slidescount=-1\r\n", TProjectRefusal::Damaged},
      {head + SlideSections(1, kMaxProjectSlides + 1) + "[Times]\r\nopt_slidescount=" +
           std::to_string(kMaxProjectSlides + 1) + "\r\n",
       TProjectRefusal::TooManySlides},
      {head + SlideSections(1, kMaxProjectSectionCount), TProjectRefusal::TooManySlides},
  };
  for (const auto& c : cases) {
    auto document = core::New<ini::TIniFile>();
    ASSERT_TRUE(document->LoadFromBytes(core::TByteString::FromString(c.Text)));
    g_Messages.clear();
    auto project = core::New<TXylProject>();
    EXPECT_FALSE(project->LoadFromIni(document.Get(), core::UString()));
    ASSERT_EQ(g_Messages.size(), 1u);
    EXPECT_EQ(g_Messages[0], core::UTF16ToUTF8(ProjectRefusalText(c.Refusal)));
  }
}

}  // namespace
}  // namespace project
