// The publisher (the xylpublish tool, in a child process) and the video
// export (the encoder's trial start, in this process) over one table of
// project files: each file is taken by both or refused by both, and a file
// both refuse gets the one text of the opener's refusal from each.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/utf8.h"
#include "media/ffmpeg_loader.h"
#include "project/convert/project_limits.h"
#include "project/open_project.h"
#include "publish/frame_server/tests/frame_server_test_support.h"
#include "publish/video_export/tests/export_projects.h"
#include "publish/video_export/video_encoder.h"
#include "tests/support/test_paths.h"

namespace publish {
namespace {

core::UString U(const std::string& S) { return core::UTF8ToUTF16(S); }

// The slides and times of a two-slide show, below a [Main] of the case's own.
std::string ShowBody(int32_t Slides = 2) {
  std::string s = "[Times]\r\nopt_slidescount=" + std::to_string(Slides) +
                  "\r\nopt_synchpos1=1000\r\nopt_synchpos2=2000\r\n";
  s += "[Slide1]\r\nbstyle=1\r\nbcolor=255\r\n[Slide2]\r\nbstyle=1\r\nbcolor=65280\r\n";
  return s;
}

struct TOpeningCase {
  const char* Name;
  std::string Text;
  project::TProjectRefusal Refusal;  // None: both take it
};

// A scratch folder inside the build tree (the tool is linked there, not
// copied) holding the tool beside a small stand-in player, as an installed
// program folder would.
class OutputProjectOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::LoadFFmpegLibraries());
    const std::string tool = ::test_support::BuiltFile(XYL_PUBLISH_TOOL);
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
    std::string templ = ::test_support::BuildDir() + "/xyl-opening-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    Dir = templ;
    std::filesystem::create_directories(Dir + "/prog/All/Buttons");
    std::filesystem::create_directories(Dir + "/out");
    std::filesystem::create_hard_link(tool, Dir + "/prog/xylpublish");
    std::filesystem::copy_file("/usr/bin/true", Dir + "/prog/XylplayX");
  }
  void TearDown() override {
    std::error_code e;
    std::filesystem::remove_all(Dir, e);
  }

  // The tool's standard error; Status its exit status.
  std::string Publish(const std::string& Project, int* Status) {
    const std::string command = "LC_ALL=C.UTF-8 '" + Dir + "/prog/xylpublish' '" + Project + "' '" + Dir +
                                "/out/Show' 0 2>&1 </dev/null";
    std::string said;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "no shell";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) said.append(buffer, n);
    const int rc = ::pclose(pipe);
    *Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return said;
  }

  // The export's start without its frames: true when it would export;
  // Error its reason otherwise.
  bool Export(const std::string& Project, std::string& Error) {
    TEncodeSettings s;
    s.ProjectFile = U(Project);
    s.OutputFile = U(Dir + "/out/show.mp4");
    s.VideoCodec = u"mpeg4";
    s.AudioCodec = u"aac";
    s.FrameSize = {320, 180};
    s.RateNumber = 200;
    s.TimeBaseNum = 1;
    s.TimeBaseDen = 25;
    s.AudioBitRate = 128;
    s.ButtonsFolder = U(Dir + "/prog/All/Buttons/");
    auto encoder = core::New<TXylEncoder>();
    const bool started = encoder->Encode2(s, true);
    Error = core::UTF16ToUTF8(encoder->LastError());
    return started;
  }

  publish::test_support::TRenderingScope Rendering;
  std::string Dir;
};

TEST_F(OutputProjectOpening, PublisherAndExportTakeAndRefuseTheSameFiles) {
  using project::TProjectRefusal;
  const std::string ours = "[Main]\r\nfiletype=Project file of Xylomar\r\nglobalversion=1\r\nminorversion=33\r\n"
                           "opt_scr_width=640\r\nopt_scr_height=360\r\n";
  const TOpeningCase cases[] = {
      {"saved by the editor", ours + ShowBody(), TProjectRefusal::None},
      // The export benchmark's projects: the format revision and no other header key.
      {"no header but the revision", test_support::ProjectText({{1000, 255}, {2000, 65280}}), TProjectRefusal::None},
      {"an older revision", "[Main]\r\nMinorVersion=21\r\nopt_scr_width=640\r\nopt_scr_height=360\r\n" + ShowBody(),
       TProjectRefusal::None},
      {"a newer program's", "[Main]\r\nMinorVersion=40\r\nglobalversion=1\r\n" + ShowBody(), TProjectRefusal::None},
      {"more slides than sections", ours + ShowBody(5), TProjectRefusal::Damaged},
      {"a header that says it is none", "[Main]\r\nglobalversion=0\r\nMinorVersion=33\r\n" + ShowBody(),
       TProjectRefusal::Foreign},
      {"an empty file", "", TProjectRefusal::Foreign},
      {"another program's settings", "[Other]\r\nname=1\r\n[Times]\r\nopt_slidescount=0\r\n",
       TProjectRefusal::Foreign},
  };
  int index = 0;
  for (const TOpeningCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Dir + "/case" + std::to_string(++index) + ".xyl";
    std::ofstream(file, std::ios::binary) << c.Text;
    int status = -1;
    const std::string said = Publish(file, &status);
    std::string error;
    const bool exported = Export(file, error);
    if (c.Refusal == TProjectRefusal::None) {
      EXPECT_EQ(status, 0) << said;
      EXPECT_TRUE(exported) << error;
      continue;
    }
    const std::string text = core::UTF16ToUTF8(project::ProjectNotOpenedText(c.Refusal, U(file)));
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, "xylpublish: " + text + "\n");
    EXPECT_FALSE(exported);
    EXPECT_EQ(error, text);
  }
}

}  // namespace
}  // namespace publish
