// The output dialogs against careless and hostile input: a German numeric
// locale made the process's own (C and C++), odd file names, an output that
// is a link, preset files broken in every way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/tests/external_tool.h"
#include "core/tests/worker_test_support.h"
#include "os/folder_operations.h"
#include "publish/frame_server/tests/frame_server_test_support.h"
#include "publish/video_dialogs/encoder_presets.h"
#include "publish/video_dialogs/encoder_trial.h"
#include "publish/video_dialogs/html5_output_state.h"
#include "publish/video_dialogs/tests/output_test_support.h"
#include "publish/video_dialogs/video_output_state.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace publish {
namespace {

using namespace publish::test_support;
using core::test_support::ReadAll;
using core::test_support::WriteAll;

// de_DE.UTF-8 as the process's C locale (LC_NUMERIC) and C++ global locale
// while it lives. The machine need not have it installed: it is compiled with
// localedef into a private folder named by LOCPATH while it loads. Made()
// false (with Why) only when neither works; the test then fails.
class TGermanProcessLocale {
 public:
  TGermanProcessLocale() {
    const char* oldC = std::setlocale(LC_NUMERIC, nullptr);
    OldC_ = oldC ? oldC : "C";
    if (Load()) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/xyl_de_locale_XXXXXX";
    if (!mkdtemp(dir.data())) {
      Why = "no temporary folder for localedef";
      return;
    }
    std::string ignored;
    if (!core::testing_tools::RunTool("localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8'", "", ignored)) {
      Why = "de_DE.UTF-8 is not installed and localedef (package locales) could not make it";
      return;
    }
    const char* oldPath = std::getenv("LOCPATH");
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("LOCPATH", dir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();  // the C library keeps its copy of the search path
#endif
    const bool loaded = Load();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    oldPath ? (void)::setenv("LOCPATH", saved.c_str(), 1) : (void)::unsetenv("LOCPATH");
    core::testing_tools::RunTool("rm -rf '" + dir + "'", "", ignored);
    if (!loaded) Why = "de_DE.UTF-8 made by localedef does not load";
  }
  ~TGermanProcessLocale() {
    if (!Made()) return;
    std::locale::global(OldCpp_);
    std::setlocale(LC_NUMERIC, OldC_.c_str());
  }
  TGermanProcessLocale(const TGermanProcessLocale&) = delete;
  TGermanProcessLocale& operator=(const TGermanProcessLocale&) = delete;

  bool Made() const { return Why.empty() && Made_; }
  std::string Why;

 private:
  bool Load() {
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return false;
    try {
      OldCpp_ = std::locale::global(
          std::locale(std::locale::classic(), std::locale("de_DE.UTF-8"), std::locale::numeric));
    } catch (const std::runtime_error&) {
      std::setlocale(LC_NUMERIC, OldC_.c_str());
      return false;
    }
    // std::locale::global of an unnamed locale leaves the C locale alone;
    // set LC_NUMERIC again in case the library changed it.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    Made_ = true;
    return true;
  }
  std::string OldC_;
  std::locale OldCpp_;
  bool Made_ = false;
};

// The lines logged while it lives.
class TLogLines : public core::TLog {
 public:
  void WriteLine(const UString& Line) override { Lines.push_back(N(Line)); }
  std::vector<std::string> Lines;
};

class TLogCapture {
 public:
  TLogCapture() : Log(core::New<TLogLines>()) { core::SetLog(core::TRef<TLogLines>(Log).Detach()); }
  ~TLogCapture() { core::SetLog(nullptr); }
  bool Has(const std::string& Text) const {
    for (const std::string& line : Log->Lines)
      if (line.find(Text) != std::string::npos) return true;
    return false;
  }
  core::TRef<TLogLines> Log;
};

class OutputHostileInput : public ::testing::Test {
 protected:
  std::unique_ptr<TVideoOutputState> OpenVideo(int32_t Kind, const UString& Project = {},
                                               const UString& Presets = {}) {
    auto state =
        std::make_unique<TVideoOutputState>(F.Settings.Get(), F.Options.Get(), RecordingHooks(Hooks));
    state->PresetFolder = Presets.empty() ? PresetFolder() : Presets;
    state->Setup(Project.empty() ? F.Project() : Project, F("out"), Kind);
    return state;
  }
  std::unique_ptr<THTML5OutputState> OpenHTML5(const UString& Presets = {}) {
    auto state =
        std::make_unique<THTML5OutputState>(F.Settings.Get(), F.Options.Get(), RecordingHooks(Hooks));
    state->PresetFolder = Presets.empty() ? PresetFolder() : Presets;
    state->Setup(F.Project(), F("out"));
    return state;
  }
  void ChooseCustom(TVideoOutputState& S) {
    S.Preset.Select(S.Preset.Count() - 1);
    S.PresetChanged();
  }
  UString Buttons() {
    std::filesystem::create_directories(F.Temp / "All/Buttons");
    return F("All/Buttons/");
  }

  publish::test_support::TRenderingScope Rendering;
  TOutputFolder F;
  THookLog Hooks;
  core::testing_support::TTestApplication App;
};

// Every number of the strings is the same under a decimal comma, and the
// trial's encoder still reads a quality in tenths ("25.2") as FFmpeg parses
// option values with the C library's number reader.
TEST_F(OutputHostileInput, AGermanProcessLocaleChangesNoStringAndNoTrial) {
  auto hd = OpenVideo(vkHD);
  ChooseCustom(*hd);
  hd->Quality.Text = u"58";  // trunc(58 x -14 x 0.1) + 340 = 259: "-crf 25.9"
  hd->EditWidth(u"1600");
  const UString plainHD = hd->BuildParamString(false);
  auto html = OpenHTML5();
  const UString plainHTML = html->BuildParamString();
  auto avi = OpenVideo(vkAVI);
  const UString plainAVI = avi->BuildParamString(false);

  TEncoderTrialArgs args;
  args.ProjectFile = F.Project();
  args.OutputFile = F("out/trial.mp4");
  args.VideoCodec = u"libx264";
  args.AudioCodec = u"aac";
  args.QualityOption = u"-crf";
  args.VideoOptions = u"-preset medium";
  args.RateNumber = 259;
  args.QualityMode = true;
  args.Width = 320;
  args.Height = 240;
  args.AudioBitRate = 128;
  args.SampleRate = 44100;
  args.ButtonsFolder = Buttons();
  ASSERT_TRUE(OpenEncoderTrial(args)) << "in the C locale";

  TGermanProcessLocale german;
  ASSERT_TRUE(german.Made()) << german.Why;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", 1.5);
  ASSERT_STREQ(text, "1,5") << "the C library uses the decimal comma";
  EXPECT_EQ(N(hd->BuildParamString(false)), N(plainHD));
  EXPECT_EQ(N(html->BuildParamString()), N(plainHTML));
  EXPECT_EQ(N(avi->BuildParamString(false)), N(plainAVI));
  EXPECT_EQ(Fields(plainHD)[13], u"259");
  TLogCapture capture;
  EXPECT_TRUE(OpenEncoderTrial(args));
  EXPECT_TRUE(capture.Has("av_opt_set(video, crf,25.9) Result: 0"))
      << "a quality in tenths under a decimal comma: " << testing::PrintToString(capture.Log->Lines);
  EXPECT_FALSE(std::filesystem::exists(F.Temp / "out/trial.mp4"));
}

// The encoder raises an odd frame size to even when it reads the string, so
// the trial opens what that start would: an odd custom size is no reason to
// drop the hardware codec.
TEST_F(OutputHostileInput, AnOddFrameSizeTrialsAsTheEncoderWouldStart) {
  TEncoderTrialArgs args;
  args.ProjectFile = F.Project();
  args.OutputFile = F("out/odd.mp4");
  args.VideoCodec = u"libx264";
  args.AudioCodec = u"aac";
  args.QualityOption = u"-crf";
  args.RateNumber = 200;
  args.QualityMode = true;
  args.Width = 321;
  args.Height = 241;
  args.AudioBitRate = 128;
  args.SampleRate = 44100;
  args.ButtonsFolder = Buttons();
  TLogCapture capture;
  EXPECT_TRUE(OpenEncoderTrial(args)) << testing::PrintToString(capture.Log->Lines);
}

// Spaces, a leading "-", UTF-8 and quotes reach the encoder as they stand.
TEST_F(OutputHostileInput, OddNamesReachTheEncoderAsTheyStand) {
  const std::string folder = "projects/my shows \xC3\xBC 'x' \"y\"";
  std::filesystem::create_directories(F.Temp / folder);
  const std::string project = folder + "/-Reise \xE2\x82\xAC 2 -o.xyl";
  WriteAll(F.Temp / project, SmallProjectText());
  auto s = OpenVideo(vkHD, F(project));
  EXPECT_EQ(s->OutputFile.Text, F("out/-Reise \xE2\x82\xAC 2 -o.mp4"));
  s->OutputFile.Text = F("out/ -lead space \xF0\x9F\x8E\xAC.mp4");
  EXPECT_EQ(s->ClickOK(), 1);
  ASSERT_EQ(Hooks.Launches.size(), 1u);
  ASSERT_EQ(Hooks.Launches[0].size(), 3u);
  TEncoderParams p;
  SplitEncoderParams(Hooks.Launches[0][2], p);
  EXPECT_EQ(N(p.Projects), N(F(project)));
  EXPECT_EQ(N(p.Outputs), N(F("out/ -lead space \xF0\x9F\x8E\xAC.mp4")));
  EXPECT_EQ(p.FrameWidth, 1920);
}

// A preview is written into the temporary folder: a "?" or "|" in its name
// would split or shift the string's fields as one in the output would.
TEST_F(OutputHostileInput, APreviewIntoATemporaryFolderTheStringCannotCarryIsRefused) {
  auto s = OpenVideo(vkHD);
  for (const char* name : {"tmp?x", "tmp|x"}) {
    std::filesystem::create_directories(F.Temp / name);
    TEnv tmp("TMPDIR", F.Temp / name);
    Hooks.Errors.clear();
    EXPECT_FALSE(s->ClickPreview()) << name;
    EXPECT_TRUE(Hooks.Launches.empty()) << name;
    ASSERT_EQ(Hooks.Errors.size(), 1u) << name;
    EXPECT_NE(Hooks.Errors[0].find(F(name)), UString::npos) << N(Hooks.Errors[0]);
  }
  EXPECT_TRUE(s->ClickPreview()) << "the test's own temporary folder";
  ASSERT_EQ(Hooks.Launches.size(), 1u);
  TEncoderParams p;
  SplitEncoderParams(Hooks.Launches[0][2], p);
  EXPECT_EQ(SplitEncoderList(p.Outputs).size(), 1u);
}

// An output that is a link: replacing it is asked like replacing a file,
// also when the link leads nowhere; the trial, like the encoder's start,
// refuses it and leaves the link and what it leads to as they were.
TEST_F(OutputHostileInput, AnOutputThatIsALinkIsAskedAboutAndLeftAlone) {
  std::filesystem::create_directories(F.Temp / "elsewhere");
  WriteAll(F.Temp / "elsewhere/real.mp4", "old video");
  std::filesystem::create_symlink(F.Temp / "elsewhere/real.mp4", F.Temp / "out/Linked.mp4");
  std::filesystem::create_symlink(F.Temp / "elsewhere/none.mp4", F.Temp / "out/Dangling.mp4");
  for (const char* name : {"out/Linked.mp4", "out/Dangling.mp4"}) {
    auto s = OpenVideo(vkHD);
    s->OutputFile.Text = F(name);
    Hooks.Questions.clear();
    Hooks.Launches.clear();
    Hooks.Answer = false;
    EXPECT_EQ(s->ClickOK(), 0) << name;
    EXPECT_EQ(Hooks.Questions.size(), 1u) << name;
    EXPECT_TRUE(Hooks.Launches.empty()) << name;
  }

  TEncoderTrialArgs args;
  args.ProjectFile = F.Project();
  args.OutputFile = F("out/Linked.mp4");
  args.VideoCodec = u"libx264";
  args.AudioCodec = u"aac";
  args.QualityOption = u"-crf";
  args.RateNumber = 200;
  args.QualityMode = true;
  args.Width = 320;
  args.Height = 240;
  args.AudioBitRate = 128;
  args.SampleRate = 44100;
  args.ButtonsFolder = Buttons();
  // The trial is the encoder's own start, which refuses to write over a link
  // (it would replace the link, or write where the link leads).
  EXPECT_FALSE(OpenEncoderTrial(args));
  EXPECT_TRUE(std::filesystem::is_symlink(F.Temp / "out/Linked.mp4"));
  EXPECT_EQ(ReadAll(F.Temp / "elsewhere/real.mp4"), "old video");
  args.OutputFile = F("out/Dangling.mp4");
  EXPECT_FALSE(OpenEncoderTrial(args));
  EXPECT_TRUE(std::filesystem::is_symlink(F.Temp / "out/Dangling.mp4"));
  EXPECT_FALSE(std::filesystem::exists(F.Temp / "elsewhere/none.mp4"));
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(F.Temp / "out")) left += !entry.is_symlink();
  EXPECT_EQ(left, 0u) << "the trial's temporary file is gone";
  left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(F.Temp / "elsewhere"))
    left += !entry.is_symlink();
  EXPECT_EQ(left, 1u) << "only the file the link leads to";
}

// Preset files broken in every way: a clear error naming the file, or a
// dialog whose string still has 23 fields of sound numbers. Never a crash.
TEST_F(OutputHostileInput, BrokenPresetFilesGiveAnErrorOrSoundStrings) {
  struct TCase {
    const char* Name;
    std::string Text;
    bool Loads;
  };
  const std::string huge(1 << 20, '9');
  const TCase cases[] = {
      {"empty", "", false},
      {"binary", std::string("\0\xff\xfe\x01[main\x00]", 12), false},
      {"no main", "[Defaults]\nSz=1920x1080\n", false},
      {"main only", "[main]\n", true},
      {"empty lists", "[main]\nFPS=\nAudRate=\nSampleRate=\n[Defaults]\n", true},
      {"bad numbers",
       "[main]\nFPS=abc,0,-5,99999,,\nAudRate=x\nQualityRange=a,b\nQualityVidHigh=-9\nQualityAudHigh=999999\n"
       "MotionBlurFreqNorm=0\nMotionBlurDecayNorm=-4\nCodecV=libx264\n"
       "object Odd:Preset\nSz=ax-b\nend\nobject Zero:Preset\nSz=0x0\nend\nobject NoSz:Preset\nend\n"
       "[Defaults]\nSz=x\nFPS=-1\nSzPres=-7\nQualityCombo=99\nMode=5\nPreview=-3\nQuality=9999\nVidrate=-1\n",
       true},
      {"huge numbers",
       "[main]\nFPS=" + huge + "\nQualityRange=" + huge + "," + huge + "\n[Defaults]\nSz=" + huge + "x" +
           huge + "\nQuality=" + huge + "\n",
       true},
      {"unclosed block", "[main]\nobject HD:Preset\nSz=1280x720\n", true},
      {"odd extension", "[main]\nExt=../../x|y\nCodecV=libx264\n", true},
  };
  std::filesystem::create_directories(F.Temp / "presets");
  const UString folder = F("presets/");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* file : {"encoder-hd.ini", "encoder-avi.ini", "encoder-html5.ini"})
      WriteAll(F.Temp / ("presets/" + std::string(file)), c.Text);
    for (int32_t kind : {int32_t(vkHD), int32_t(vkAVI), -1}) {
      std::vector<UString> fields;
      try {
        if (kind < 0) {
          auto s = OpenHTML5(folder);
          s->Preset.Select(s->Preset.Count() - 1);
          s->PresetChanged();
          fields = Fields(s->BuildParamString());
        } else {
          auto s = OpenVideo(kind, {}, folder);
          fields = Fields(s->BuildParamString(true));
          ChooseCustom(*s);
          fields = Fields(s->BuildParamString(false));
          EXPECT_EQ(s->ClickOK(), 1);
        }
      } catch (const EPresetFileError& e) {
        EXPECT_FALSE(c.Loads) << e.what();
        EXPECT_NE(std::string(e.what()).find(N(folder)), std::string::npos) << e.what();
        continue;
      }
      EXPECT_TRUE(c.Loads);
      ASSERT_EQ(fields.size(), size_t(kEncoderParamCount));
      for (int32_t i : {9, 10, 13, 14, 15, 18, 19}) {
        int64_t v = -1;
        EXPECT_TRUE(core::TryStrToInt64(fields[size_t(i)], v)) << i << ": " << N(fields[size_t(i)]);
        if (i != 13 && i != 18) {
          EXPECT_GT(v, 0) << i;
        }
      }
      EXPECT_EQ(fields[2].find(u'|'), UString::npos);
      EXPECT_EQ(N(fields[2]).substr(0, N(F("out/")).size()), N(F("out/"))) << "stays in the output folder";
    }
  }
}

}  // namespace
}  // namespace publish
