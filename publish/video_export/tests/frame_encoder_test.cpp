// The encoder window's logic over encoders that report what a test sets:
// the batch, the time and rate labels, preview runs, cancel and close, the
// post phases of the output kinds, the muxer's meta text, and what the
// window deletes at its end.
#include "publish/video_export/frame_encoder.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "os/special_folders.h"
#include "publish/video_export/encoder_process.h"

namespace publish {
namespace {

class TFakeEncoder : public TXylEncoder {
 public:
  bool Encode2(const TEncodeSettings& Settings, bool) override {
    Settings_ = Settings;
    ++Starts;
    if (!StartsOk) SetError(u"The project cannot be rendered: " + Settings.ProjectFile);
    return StartsOk;
  }
  void Stop() override { Stopped = true; }
  double GetProgress() override { return Progress; }
  uint32_t GetElapsed() override { return Elapsed; }
  bool IsFinished() override { return Finished; }
  bool IsComplete() override { return Complete; }
  bool OutputWritten() override { return Complete; }
  int32_t ShowDuration() const override { return Duration; }
  core::TRef<raster::TSysBitmap> GetPreview() override {
    ++PreviewAsks;
    return nullptr;
  }

  TEncodeSettings Settings_;
  bool StartsOk = true, Stopped = false, Finished = false, Complete = false;
  double Progress = 0;
  uint32_t Elapsed = 0;
  int32_t Duration = 10000;
  int32_t Starts = 0, PreviewAsks = 0;
};

// Fields 0 .. 22 with the given projects, kind, outputs, preview and flags;
// 640 x 360 at 30 frames a second.
std::string ParamText(const std::string& Projects, int Kind, const std::string& Outputs, int Preview = 0,
                      int Flags = 0) {
  return Projects + "|" + std::to_string(Kind) + "|" + Outputs + "|0|0|||||640|360|aac|libx264|2000|1|30|128|44100|" +
         std::to_string(Preview) + "|" + std::to_string(Flags) + "|||[desc]";
}

struct TWindow {
  TWindow() {
    W.NewEncoder = [this] {
      auto e = core::New<TFakeEncoder>();
      Encoders.push_back(e);
      e->StartsOk = NextStartsOk;
      return e;
    };
    W.OpenWebLink = [this](const core::UString& T) { Opened.push_back(core::UTF16ToUTF8(T)); };
    W.CloseForm = [this](int32_t R) { Closed.push_back(R); };
  }
  TFakeEncoder& Last() { return *Encoders.back(); }
  // A tick that acts: each a full tick period after the last.
  void Tick() { W.Tick(Now += kEncoderTickMs); }

  TXylFrameEncoder W;
  std::vector<core::TRef<TFakeEncoder>> Encoders;
  std::vector<std::string> Opened;
  std::vector<int32_t> Closed;
  bool NextStartsOk = true;
  uint64_t Now = 1000;
};

TEST(EncoderWindow, TwoItemBatchShowsHalfWhenTheSecondStarts) {
  TWindow t;
  ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl?/p/b.xyl", 0, "/o/a.mp4?/o/b.mp4"))));
  EXPECT_TRUE(t.W.View().BatchVisible);
  EXPECT_EQ(t.W.View().CaptionLabel, u"/o/a.mp4");
  EXPECT_EQ(t.Last().Settings_.ProjectFile, u"/p/a.xyl");
  t.Last().Progress = 50;
  t.Tick();
  EXPECT_DOUBLE_EQ(t.W.View().BatchBar, 25);
  t.Last().Finished = t.Last().Complete = true;
  t.Tick();
  ASSERT_EQ(t.Encoders.size(), 2u);
  EXPECT_DOUBLE_EQ(t.W.View().BatchBar, 50);
  EXPECT_DOUBLE_EQ(t.W.View().ItemBar, 0);
  EXPECT_EQ(t.W.View().CaptionLabel, u"/p/b.xyl");
  EXPECT_EQ(t.Last().Settings_.OutputFile, u"/o/b.mp4");
  t.Last().Finished = t.Last().Complete = true;
  t.Tick();
  EXPECT_TRUE(t.W.PostPhase());
  EXPECT_TRUE(t.W.Success());
  EXPECT_TRUE(t.W.View().CloseVisible);
  EXPECT_FALSE(t.W.View().CancelVisible);
  EXPECT_TRUE(t.W.View().PlayVisible);
  EXPECT_TRUE(t.W.View().CompletionShown);
}

// The window's success is the last item's; what failed before it is kept.
TEST(EncoderWindow, AFailedEarlierItemOfABatchIsKept) {
  TWindow t;
  t.NextStartsOk = false;
  ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl?/p/b.xyl?/p/c.xyl", 0, "/o/a.mp4?/o/b.mp4?/o/c.mp4"))));
  t.NextStartsOk = true;
  t.Tick();
  ASSERT_EQ(t.Encoders.size(), 2u);
  t.Last().Finished = true;  // stopped: not complete
  t.Tick();
  ASSERT_EQ(t.Encoders.size(), 3u);
  t.Last().Finished = t.Last().Complete = true;
  t.Tick();
  EXPECT_TRUE(t.W.PostPhase());
  EXPECT_TRUE(t.W.Success());
  EXPECT_EQ(t.W.EarlierItemFailure(), u"The project cannot be rendered: /p/a.xyl");
}

TEST(EncoderWindow, TicksActAtMostEvery200Ms) {
  TWindow t;
  ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 0, "/o/a.mp4"))));
  t.W.Tick(1000);
  t.Last().Progress = 10;
  t.W.Tick(1199);
  EXPECT_DOUBLE_EQ(t.W.View().ItemBar, 0);
  t.W.Tick(1200);
  EXPECT_DOUBLE_EQ(t.W.View().ItemBar, 10);
}

TEST(EncoderWindow, TimeAndRateLabels) {
  TWindow t;
  ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 0, "/o/a.mp4"))));
  EXPECT_EQ(t.W.View().ElapsedLabel, u"Time elapsed: 00:00:00");
  EXPECT_EQ(t.W.View().RateLabel, u"0 FPS");
  // 25 % after 60 s: three more minutes; 10 s of show at 30 fps, a quarter
  // of its 300 frames in 60 s is 1.25 frames a second.
  t.Last().Progress = 25;
  t.Last().Elapsed = 60000;
  t.Tick();
  EXPECT_EQ(t.W.View().ElapsedLabel, u"Time elapsed: 00:01:00");
  EXPECT_EQ(t.W.View().RemainingLabel, u"Time remaining: 00:03:00");
  EXPECT_EQ(t.W.View().RateLabel, u"1.25 FPS");
  EXPECT_EQ(t.Last().PreviewAsks, 1);
  // Not a second later: the labels stay.
  t.Last().Progress = 26;
  t.Last().Elapsed = 60900;
  t.Tick();
  EXPECT_EQ(t.W.View().ElapsedLabel, u"Time elapsed: 00:01:00");
}

TEST(EncoderWindow, TimeAndRateTexts) {
  EXPECT_EQ(EncoderTimeText(0), u"00:00:00");
  EXPECT_EQ(EncoderTimeText(3599999), u"00:59:59");
  EXPECT_EQ(EncoderTimeText(uint64_t(100) * 3600000 + 61000), u"100:01:01");
  EXPECT_EQ(EncoderRateText(29.97), u"29.97");
  EXPECT_EQ(EncoderRateText(30), u"30");
  EXPECT_EQ(EncoderRateText(12.5), u"12.5");
  EXPECT_EQ(EncoderRateText(1.005), u"1");  // 1.00 after two decimals (binary 1.00499..)
}

// The rate and the figures the encoder process writes keep "." as the point
// in a locale of decimal commas.
TEST(EncoderWindow, RateAndFiguresIgnoreTheLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  core::testing_tools::TGermanNumbers numbers(german);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  ASSERT_EQ(std::string(probe), "0,5") << "the locale is not in use";
  EXPECT_EQ(EncoderRateText(31.594), u"31.59");
  EXPECT_EQ(EncoderRateText(12.5), u"12.5");
  TEncoderProcess process(stderr);
  EXPECT_EQ(process.FiguresLine(), "0.0 %, frame 0 of 0, 0 fps, time left 00:00:00");
}

// The export's process keeps its memory off huge pages from its start, also
// when its string is refused (in a child: the flag stays with a process).
// An accepted string would start the tick, which needs an application.
TEST(EncoderWindow, TheProcessKeepsOffHugePagesFromItsStart) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int before = ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
    int after = -1;
    if (FILE* out = std::fopen("/dev/null", "w")) {
      {
        TEncoderProcess process(out);
        process.Start(u"");
        after = ::prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0);
      }
      std::fclose(out);
    }
    ::_exit(before == 0 && after == 1 ? 0 : 10 + before * 2 + after);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "before and after: " << WEXITSTATUS(status) - 10;
}

TEST(EncoderWindow, PreviewWithSuccessOpensTheOutputOnceAndKeepsTheProject) {
  const std::string temp = core::UTF16ToUTF8(os::GetTempFolder(true));
  const std::string project = temp + "xyl-preview-test.xyl";
  std::ofstream(project) << "[Main]\n";
  {
    TWindow t;
    ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText(project, 0, "/o/a.mp4", 10))));
    EXPECT_EQ(t.W.View().CaptionLabel, core::UTF8ToUTF16(project));
    EXPECT_EQ(t.Last().Settings_.PreviewLength, 10);
    t.Last().Finished = t.Last().Complete = true;
    t.Tick();
    t.Tick();
    EXPECT_EQ(t.Opened, std::vector<std::string>{"/o/a.mp4"});
  }
  EXPECT_TRUE(std::filesystem::exists(project));
  // Not a preview: a project in the temporary folder goes with the window.
  {
    TWindow t;
    ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText(project, 0, "/o/a.mp4"))));
    t.Last().Finished = t.Last().Complete = true;
    t.Tick();
    EXPECT_TRUE(t.Opened.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(project));
}

TEST(EncoderWindow, CancelAnsweredContinueChangesNothingTerminateStops) {
  TWindow t;
  ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 0, "/o/a.mp4"))));
  t.W.Cancel(false);
  EXPECT_FALSE(t.Last().Stopped);
  EXPECT_TRUE(t.W.View().CancelVisible);
  EXPECT_FALSE(t.W.View().CloseVisible);
  t.W.Cancel(true);
  EXPECT_TRUE(t.Last().Stopped);
  EXPECT_FALSE(t.W.View().CancelVisible);
  EXPECT_TRUE(t.W.View().CloseVisible);
  EXPECT_FALSE(t.W.View().ProgressVisible);
  EXPECT_TRUE(UploadCancelled());
  SetUploadCancelled(false);
}

TEST(EncoderWindow, CloseWhileEncodingAsksAndClosesAtThePostPhase) {
  TWindow t;
  ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 0, "/o/a.mp4"))));
  EXPECT_FALSE(t.W.RequestClose(false));  // answered No
  EXPECT_FALSE(t.Last().Stopped);
  EXPECT_FALSE(t.W.RequestClose(true));  // Yes: stops, closes once the file is finished
  EXPECT_TRUE(t.Last().Stopped);
  EXPECT_TRUE(t.Closed.empty());
  t.Last().Finished = true;
  t.Tick();
  EXPECT_TRUE(t.W.PostPhase());
  EXPECT_FALSE(t.W.Success());
  EXPECT_EQ(t.Closed, std::vector<int32_t>{1});
  SetUploadCancelled(false);
}

// An item that cannot start says why and reaches the end instead of waiting
// at 0 % for ever.
TEST(EncoderWindow, AnItemThatCannotStartShowsWhyAndEnds) {
  TWindow t;
  t.NextStartsOk = false;
  ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/gone.xyl", 0, "/o/a.mp4"))));
  EXPECT_NE(core::UTF16ToUTF8(t.W.View().ErrorText).find("/p/gone.xyl"), std::string::npos);
  t.Tick();
  EXPECT_TRUE(t.W.PostPhase());
  EXPECT_FALSE(t.W.Success());
  EXPECT_TRUE(t.W.View().CloseVisible);
  EXPECT_FALSE(t.W.View().PlayVisible);
}

TEST(EncoderWindow, ListsOfDifferentLengthAreAClearError) {
  TWindow t;
  EXPECT_FALSE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl?/p/b.xyl", 0, "/o/a.mp4"))));
  EXPECT_NE(core::UTF16ToUTF8(t.W.View().ErrorText).find("differ in length (2 and 1"), std::string::npos);
  EXPECT_TRUE(t.Encoders.empty());
}

TEST(EncoderWindow, CaptionsOfTheKinds) {
  const struct {
    int Kind;
    const char16_t* Caption;
  } cases[] = {{0, u"Video [desc]"}, {4, u"Video [desc]"}, {9, u"Video [desc]"}};
  for (const auto& c : cases) {
    TWindow t;
    ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", c.Kind, "/o/a.mp4"))));
    EXPECT_EQ(t.W.View().FormCaption, c.Caption) << c.Kind;
  }
}

// The YouTube kind waits for an upload nothing makes: its output is all the
// user has of the encode and stays, also in the temporary folder.
TEST(EncoderWindow, YouTubeKindKeepsItsOutput) {
  const std::string temp = core::UTF16ToUTF8(os::GetTempFolder(true));
  const std::string out = temp + "xyl-youtube-test.mp4";
  std::ofstream(out) << "video";
  {
    TWindow t;
    ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 3, out))));
    t.Last().Finished = t.Last().Complete = true;
    t.Tick();
    EXPECT_TRUE(t.W.PostPhase());
    EXPECT_TRUE(t.W.View().CancelVisible);  // waiting for the upload
  }
  EXPECT_TRUE(std::filesystem::exists(out));
  // What an unfinished encode of another kind left in the temporary folder is removed.
  {
    TWindow t;
    ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 0, out))));
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A finished export that the user had written straight into the temporary
// folder is theirs: it stays when the window goes. A preview's video there goes.
TEST(EncoderWindow, AFinishedExportIntoTheTemporaryFolderStays) {
  const std::string temp = core::UTF16ToUTF8(os::GetTempFolder(true));
  const struct {
    int32_t PreviewLength;
    bool Stays;
  } cases[] = {{0, true}, {5, false}};
  for (const auto& c : cases) {
    const std::string out = temp + "xyl-finished-export-test.mp4";
    {
      TWindow t;
      ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 0, out, c.PreviewLength))));
      std::ofstream(out) << "video";
      t.Last().Finished = t.Last().Complete = true;
      t.Tick();
      EXPECT_TRUE(t.W.Success()) << c.PreviewLength;
    }
    EXPECT_EQ(std::filesystem::exists(out), c.Stays) << c.PreviewLength;
    std::filesystem::remove(out);
  }
}

// HTML5 after success: the page beside the video, no completion picture.
TEST(EncoderWindow, Html5KindWritesThePageBesideTheVideo) {
  const std::string dir = (std::filesystem::temp_directory_path() / "xyl-html5-XXXXXX").string();
  std::string path = dir;
  ASSERT_NE(::mkdtemp(path.data()), nullptr);
  const std::string video = path + "/clip.mp4";
  std::ofstream(video) << "video";
  {
    TWindow t;
    ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 4, video))));
    t.Last().Finished = t.Last().Complete = true;
    t.Tick();
    EXPECT_TRUE(t.W.Success());
    EXPECT_FALSE(t.W.View().CompletionShown);
    EXPECT_TRUE(t.W.View().ErrorText.empty()) << core::UTF16ToUTF8(t.W.View().ErrorText);
  }
  EXPECT_TRUE(std::filesystem::exists(path + "/clip.html"));
  std::filesystem::remove_all(path);
}

TEST(EncoderWindow, TheNoHardwareFlagShowsItsNote) {
  TWindow plain, noHw;
  ASSERT_TRUE(plain.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 0, "/o/a.mp4"))));
  ASSERT_TRUE(noHw.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 0, "/o/a.mp4", 0, efNoHardware))));
  EXPECT_TRUE(plain.W.View().NoteMemo.empty());
  EXPECT_FALSE(noHw.W.View().NoteMemo.empty());
}

TEST(BluRayAuthoring, MetaTextByteForByte) {
  const std::vector<core::UString> outs = {u"/v/a.m2ts", u"/v/b.m2ts"};
  EXPECT_EQ(BluRayMetaText(outs, true),
            "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray --vbr  --insertBlankPL --auto-chapters=5 "
            "--vbv-len=500\n"
            "V_MPEG4/ISO/AVC, \"/v/a.m2ts\"+\"/v/b.m2ts\", insertSEI, contSPS, track=256\n"
            "A_AAC, \"/v/a.m2ts\"+\"/v/b.m2ts\", timeshift=-22ms, track=257");
  const std::string avchd = BluRayMetaText({u"/v/\u00e9.m2ts"}, false);
  EXPECT_NE(avchd.find("--avchd --vbr"), std::string::npos);
  EXPECT_EQ(avchd.find("--blu-ray"), std::string::npos);
  EXPECT_NE(avchd.find("\"/v/\xc3\xa9.m2ts\""), std::string::npos);  // UTF-8
  EXPECT_NE(avchd.back(), '\n');
}

TEST(BluRayAuthoring, NoMuxerOrAQuotedNameIsAClearError) {
  {
    TWindow t;
    t.W.MuxerProgram = [] { return std::string(); };
    ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 5, "/o/a.m2ts"))));
    t.Last().Finished = t.Last().Complete = true;
    t.Tick();
    EXPECT_NE(core::UTF16ToUTF8(t.W.View().ErrorText).find("tsMuxeR was not found"), std::string::npos);
    EXPECT_TRUE(t.W.AuthoringDone());
    EXPECT_FALSE(t.W.Success());
    EXPECT_FALSE(t.W.View().CompletionShown);
  }
  {
    TWindow t;
    t.W.MuxerProgram = [] { return std::string("/bin/true"); };
    ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 5, "/o/a\".m2ts"))));
    t.Last().Finished = t.Last().Complete = true;
    t.Tick();
    EXPECT_NE(core::UTF16ToUTF8(t.W.View().ErrorText).find("double quote"), std::string::npos);
    EXPECT_EQ(t.W.Authoring(), nullptr);
  }
}

// The muxer takes the output folder as an argument: a relative one that
// begins with '-' goes as "./-...", never as an option.
TEST(BluRayAuthoring, AFolderBeginningWithADashIsNoOption) {
  TWindow t;
  t.W.MuxerProgram = [] { return std::string("/bin/true"); };
  ASSERT_TRUE(t.W.Start(core::UTF8ToUTF16(ParamText("/p/a.xyl", 5, "-disc/a.m2ts"))));
  t.Last().Finished = t.Last().Complete = true;
  t.Tick();
  ASSERT_NE(t.W.Authoring(), nullptr) << core::UTF16ToUTF8(t.W.View().ErrorText);
  ASSERT_EQ(t.W.Authoring()->Argv().size(), 3u);
  EXPECT_EQ(t.W.Authoring()->Argv()[2], "./-disc");
}

}  // namespace
}  // namespace publish
