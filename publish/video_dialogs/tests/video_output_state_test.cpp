// The video output dialog's state over the shipped presets: parameter
// strings of presets, custom sizes, low compression, loss-less, the bit-rate
// mode, a preview and Trim against strings written by hand and read back by
// the encoder's reader; the hardware trial on this machine; the settings'
// round trip through "Settings.ini"; the size lock; the visibility rules;
// OK, Preview, Cancel and what they leave behind.
#include "publish/frame_server/tests/frame_server_test_support.h"
#include "publish/video_dialogs/video_output_state.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/tests/worker_test_support.h"
#include "media/ffmpeg_video_source.h"
#include "os/folder_operations.h"
#include "core/string_utils.h"
#include "os/file_stream.h"
#include "publish/audio/ffmpeg_encoder.h"
#include "publish/video_dialogs/encoder_presets.h"
#include "publish/video_dialogs/encoder_trial.h"
#include "publish/video_dialogs/tests/output_test_support.h"

namespace publish {
namespace {

using namespace publish::test_support;
using core::test_support::ReadAll;
using core::test_support::WriteAll;

// Linux keeps one entry per thread of the process in /proc/self/task; names that begin with a dot
// are "." and "..", not threads. The result is 0 when the folder cannot be opened. Callers compare
// the counts before and after a trial.
int32_t ThreadCount() {
  int32_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

// The lines logged while it is installed.
class TLinesLog : public core::TLog {
 public:
  void WriteLine(const UString& Line) override { Lines.push_back(N(Line)); }
  // Looks for Text anywhere inside a line, so a caller can give just the part that matters and
  // ignore what stands around it.
  bool Has(const std::string& Text) const {
    for (const std::string& line : Lines)
      if (line.find(Text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> Lines;
};

class TVideoOutputStateLogCapture {
 public:
  // SetLog receives a reference of its own: a second TRef is made and detached, while Log keeps
  // the first. The lines therefore stay readable through Log as long as the capture lives.
  TVideoOutputStateLogCapture() : Log(core::New<TLinesLog>()) { core::SetLog(core::TRef<TLinesLog>(Log).Detach()); }
  // The log is set to null, not back to an earlier one, so captures must not be nested.
  ~TVideoOutputStateLogCapture() { core::SetLog(nullptr); }
  core::TRef<TLinesLog> Log;
};

// F points TMPDIR and the Videos and configuration folders into a scratch folder, which keeps
// previews and settings of a test inside it. States refer to Hooks and to F's stores, so they must
// be gone before the fixture is.
class VideoOutputState : public ::testing::Test {
 protected:
  // A state set up over the shipped presets for Kind.
  std::unique_ptr<TVideoOutputState> Open(int32_t Kind, const UString& Project = {}) {
    auto state = std::make_unique<TVideoOutputState>(F.Settings.Get(), F.Options.Get(), RecordingHooks(Hooks));
    state->PresetFolder = PresetFolder();
    // An empty Project stands for the scratch folder's Trip.xyl. Output names are built from the
    // project's name in "out", such as out/Trip.mp4.
    state->Setup(Project.empty() ? F.Project() : Project, F("out"), Kind);
    return state;
  }
  void ChooseCustom(TVideoOutputState& S) {
    // The custom entry is the last of every preset list used here, so its index follows from the
    // count.
    S.Preset.Select(S.Preset.Count() - 1);
    S.PresetChanged();
  }
  // The parameter string with its project and output paths named P and O.
  static std::string Shown(const UString& Text, const UString& Project, const UString& Output) {
    std::vector<UString> f = Fields(Text);
    // An ASSERT cannot be used in a function that returns a value. The size is therefore checked
    // softly, and the next line guards the access to fields 0 and 2.
    EXPECT_EQ(f.size(), size_t(kEncoderParamCount));
    if (f.size() < 3) return {};
    EXPECT_EQ(f[0], Project);
    EXPECT_EQ(f[2], Output);
    f[0] = u"P";
    f[2] = u"O";
    UString joined;
    // The fields are joined again after the two paths are replaced, so the expected texts do not
    // depend on where the scratch folder lies.
    for (size_t i = 0; i < f.size(); ++i) joined += (i ? u"|" : u"") + f[i];
    return N(joined);
  }

  // The button folder the project opener asks for.
  UString Buttons() {
    // Creating a folder that exists already is no error, so this may be called for each trial.
    std::filesystem::create_directories(F.Temp / "All/Buttons");
    return F("All/Buttons/");
  }
  // The built-in trial with the test's button folder.
  void UseBuiltInTrial() {
    // The arguments arrive as const, so the button folder is set in a copy. The installed function
    // holds this fixture's address, and SetEncoderTrial returns the one it replaces for TearDown
    // to put back.
    Previous_ = SetEncoderTrial([this](const TEncoderTrialArgs& A) {
      TEncoderTrialArgs args = A;
      args.ButtonsFolder = Buttons();
      return OpenEncoderTrial(args);
    });
  }
  void TearDown() override {
    // Previous_ is filled by UseBuiltInTrial alone; tests that never call it have nothing to
    // restore. Without this step the global trial would go on pointing at a destroyed fixture.
    if (Previous_) SetEncoderTrial(std::move(Previous_));
  }

  publish::test_support::TRenderingScope Rendering;
  TOutputFolder F;
  THookLog Hooks;
  TEncoderTrial Previous_;
  core::testing_support::TTestApplication App;
};

TEST_F(VideoOutputState, PresetCustomBitrateLowCompressionAndLosslessStrings) {
  // One state is changed step by step, and each string is compared whole, so a step that moves a
  // field it should not touch is noticed too. The order of the steps matters, as later strings
  // build on earlier choices.
  auto s = Open(vkHD);
  const UString out = F("out/Trip.mp4");
  EXPECT_EQ(s->OutputFile.Text, out);
  // The HD preset file's defaults: Full HD, high quality, 30 fps.
  EXPECT_EQ(Shown(s->BuildParamString(false), F.Project(), out),
            "P|0|O|||||||1920|1080|aac|libx264|200|100|2997|256|44100|0|67|-crf|-preset medium|"
            "[1920x1080, High quality]");
  // The handler writes the chosen quality's numbers into the custom edits as well, though these
  // are hidden while a preset is chosen.
  s->QualityList.Select(2);
  s->QualityChanged();
  EXPECT_EQ(s->Quality.Text, u"43");
  EXPECT_EQ(s->AudioBitrate.Caption, u"128");
  // Quality 43: trunc(43 x -14 x 0.1) + 340 = 280.
  EXPECT_EQ(Shown(s->BuildParamString(false), F.Project(), out),
            "P|0|O|||||||1920|1080|aac|libx264|280|100|2997|128|44100|0|67|-crf|-preset medium|"
            "[1920x1080, Low quality]");

  ChooseCustom(*s);
  s->EditWidth(u"1280");
  EXPECT_EQ(s->Height.Text, u"720");
  s->CustomFps.Select(1);
  // The custom rate is carried over to the main list's caption, and the string takes it as 2500
  // over a time base of 100, which is 25 frames a second.
  s->CustomFpsChanged();
  EXPECT_EQ(s->Fps.Caption, u"25p");
  s->Quality.Text = u"50";
  s->SampleRate.Caption = u"48000";
  s->AudioBitrate.Caption = u"192";
  EXPECT_EQ(Shown(s->BuildParamString(false), F.Project(), out),
            "P|0|O|||||||1280|720|aac|libx264|270|100|2500|192|48000|0|67|-crf|-preset medium|"
            "[1280x720, Quality: 50]");

  // In bit-rate mode field 13 holds the bit rate itself, and the flags lose the quality-mode bit:
  // 67 - 64 = 3.
  s->Mode.Select(1);
  s->ModeChanged();
  s->Bitrate.Text = u"5000";
  EXPECT_EQ(Shown(s->BuildParamString(false), F.Project(), out),
            "P|0|O|||||||1280|720|aac|libx264|5000|100|2500|192|48000|0|3|-crf|-preset medium|"
            "[1280x720, Bitrate: 5000]");

  s->Lossless.Checked = true;
  s->LosslessChecked();
  EXPECT_FALSE(s->Bitrate.Enabled);
  EXPECT_FALSE(s->Mode.Enabled);
  // The list is disabled for the user, but the state still accepts a choice. Back in quality mode
  // the flags are 67 + 32 for loss-less = 99, and the rate is 270 again.
  s->Mode.Select(0);
  s->ModeChanged();
  EXPECT_EQ(Shown(s->BuildParamString(false), F.Project(), out),
            "P|0|O|||||||1280|720|aac|libx264|270|100|2500|192|48000|0|99|-crf|-preset medium|"
            "[1280x720, Quality: 50]");
  s->Lossless.Checked = false;
  s->LosslessChecked();
  EXPECT_TRUE(s->Bitrate.Enabled);

  // Low compression: MP4 cannot hold the codec, so the job writes Matroska.
  s->Codec.Select(1);
  s->CodecChanged();
  const UString mkv = F("out/Trip.mkv");
  EXPECT_EQ(s->JobOutputFile(), mkv);
  const UString text = s->BuildParamString(false);
  // The mode is still set to quality, yet the rate is 0, the quality bit and the video options are
  // gone and the description is empty after the comma: none of them applies to this codec.
  EXPECT_EQ(Shown(text, F.Project(), mkv),
            "P|0|O|||||||1280|720|aac|huffyuv|0|100|2500|192|48000|0|3|-crf||[1280x720, ]");

  // The encoder reads the same values back.
  TEncoderParams p;
  SplitEncoderParams(text, p);
  EXPECT_EQ(p.Projects, F.Project());
  EXPECT_EQ(p.Outputs, mkv);
  EXPECT_EQ(p.FrameWidth, 1280);
  EXPECT_EQ(p.FrameHeight, 720);
  EXPECT_EQ(p.VideoCodec, u"huffyuv");
  // A time base of 100 / 2500 is 1/25 s for each frame.
  EXPECT_EQ(p.TimeBaseNum, 100);
  EXPECT_EQ(p.TimeBaseDen, 2500);
  EXPECT_EQ(p.SampleRate, 48000);
  EXPECT_EQ(p.Flags, 3);
  EXPECT_EQ(EncoderVideoBitRate(p), 0);
}

// Asks ffprobe for the codec and the number of frames of the first video stream. It counts by
// decoding, so a damaged file shows a wrong number. The result is one line such as "huffyuv,5", or
// empty when the tool gives nothing. File stands in single quotes for the shell and must not
// contain one.
std::string Probe(const std::string& File) {
  std::string out;
  const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=codec_name,nb_read_frames -of csv=p=0 '" + File + "'";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  return out;
}

// Encodes Frames frames of the job's codec, size and rate into File through
// the encoder driver; false when it cannot open.
bool EncodeJob(const std::vector<UString>& F, const UString& File, int32_t Frames) {
  auto encoder = core::New<TFFEncoder>();
  encoder->VideoCodec = F[12];
  // The numbers come out of the parameter string: 9 and 10 are the size, 14 and 15 the time base.
  // A field that is no number becomes 0.
  encoder->Width = core::StrToIntDef(F[9], 0);
  encoder->Height = core::StrToIntDef(F[10], 0);
  encoder->TimeBaseNum = core::StrToIntDef(F[14], 0);
  encoder->TimeBaseDen = core::StrToIntDef(F[15], 0);
  encoder->PixelFormat = 4;  // planar 4:2:2, which the low-compression codec takes
  // Frames are numbered from 0, so with Frames = 5 the numbers 0 to 4 are accepted and 5 ends the
  // job. The picture is left as it comes, since its content does not matter here.
  encoder->OnGetVideoFrame = [Frames](TFFEncoder&, AVFrame*, int32_t N) { return N < Frames; };
  auto file = os::TFileStream::CreateReadWrite(File);
  if (!encoder->CreateFile(file.Get(), File, F[21], {}, TFFEncoder::modeVideo, true)) return false;
  // Encode does one step and returns false when there is nothing more to do. CloseFile then
  // finishes the file and decides the result.
  while (encoder->Encode()) {
  }
  return encoder->CloseFile(true);
}

// The low-compression codec cannot go into MP4, which the HD preset names:
// the job writes Matroska, and a file encoded so plays.
TEST_F(VideoOutputState, TheLowCompressionChoiceWritesAFileThatPlays) {
  auto s = Open(vkHD);
  ChooseCustom(*s);
  s->EditWidth(u"320");
  s->Codec.Select(1);
  s->CodecChanged();
  const std::vector<UString> f = Fields(s->BuildParamString(false));
  ASSERT_EQ(f[12], u"huffyuv");
  EXPECT_EQ(f[2], F("out/Trip.mkv"));
  ASSERT_TRUE(EncodeJob(f, f[2], 5));
  EXPECT_EQ(Probe(N(f[2])), "huffyuv,5\n");
  // The same job with just another file name fails to open, which shows that the change to
  // Matroska is needed.
  EXPECT_FALSE(EncodeJob(f, F("out/Trip.mp4"), 5)) << "MP4 takes the codec after all";
}

TEST_F(VideoOutputState, APreviewWritesATemporaryFileOfItsLength) {
  auto s = Open(vkMobile);
  s->PreviewLength.Text = u"7";
  const std::vector<UString> f = Fields(s->BuildParamString(true));
  ASSERT_EQ(f.size(), size_t(kEncoderParamCount));
  const UString tmp = F("tmp/");
  EXPECT_EQ(f[2].substr(0, tmp.size()), tmp);
  // A GUID has 36 characters, and the two braces make 38.
  EXPECT_EQ(f[2].size(), tmp.size() + 38 + 4) << N(f[2]);  // braced GUID + ".mp4"
  EXPECT_EQ(f[2].substr(f[2].size() - 4), u".mp4");
  EXPECT_EQ(f[1], u"2");
  EXPECT_EQ(f[18], u"7");
  EXPECT_EQ(f[12], u"libx264");
  EXPECT_NE(Fields(s->BuildParamString(true))[2], f[2]) << "each preview gets a new file";
  // A text that is no number gives the default length of 10 seconds, while a full output has 0 in
  // this field whatever the edit holds.
  s->PreviewLength.Text = u"many";
  EXPECT_EQ(Fields(s->BuildParamString(true))[18], u"10");
  EXPECT_EQ(Fields(s->BuildParamString(false))[18], u"0");
}

TEST_F(VideoOutputState, AviRatesAreBitRates) {
  auto s = Open(vkAVI);
  EXPECT_FALSE(s->HardwareEncoding.Visible);
  const std::vector<UString> f = Fields(s->BuildParamString(false));
  // HD 1280 x 720 at 25 fps, medium quality 71: factor 6000 + 6000 x 21 / 50 =
  // 8520; 1280 x 8520 x 720 x 25 / 23592960 = 8320.3125.
  EXPECT_EQ(f[9] + u"x" + f[10], u"1280x720");
  // The fraction is dropped, and the field holds a bit rate even though a quality was chosen.
  EXPECT_EQ(f[13], u"8320");
  EXPECT_EQ(f[12], u"mpeg4");
  EXPECT_EQ(f[19], u"3") << "no quality-mode flag for AVI";
  EXPECT_EQ(s->OutputFile.Text, F("out/Trip.avi"));
}

TEST_F(VideoOutputState, TheHardwareTrialFallsBackToTheSoftwareCodec) {
  // The prefix stands for the graphics adapter found on the machine. It selects the adapter's own
  // entries, here h264_nvenc with its option "-cq".
  Hooks.Prefix = u"NVidia_";
  auto s = Open(vkHD);
  s->HardwareEncoding.Checked = true;
  // A trial that succeeds keeps the hardware codec and its quality option.
  std::vector<TEncoderTrialArgs> trials;
  // The replacement records what it is asked and reports success, so this half of the test needs
  // no adapter.
  TEncoderTrial old = SetEncoderTrial([&](const TEncoderTrialArgs& A) {
    trials.push_back(A);
    return true;
  });
  std::vector<UString> f = Fields(s->BuildParamString(false));
  ASSERT_EQ(trials.size(), 1u);
  EXPECT_EQ(trials[0].VideoCodec, u"h264_nvenc");
  EXPECT_EQ(trials[0].QualityOption, u"-cq");
  EXPECT_EQ(trials[0].AudioBitRate, 256);
  EXPECT_TRUE(trials[0].QualityMode);
  EXPECT_TRUE(trials[0].Fill);
  EXPECT_TRUE(trials[0].ColorCorrection);
  EXPECT_EQ(f[12], u"h264_nvenc");
  EXPECT_EQ(f[13], u"220");  // the NVidia range 36, 22 at quality 100
  EXPECT_EQ(f[20], u"-cq");
  EXPECT_EQ(f[22], u"[1920x1080, High quality, HW]");
  // The recording function is taken out before the built-in trial goes in. Otherwise
  // UseBuiltInTrial would save it as the previous one, and TearDown would install a function that
  // refers to the local list of this test.
  SetEncoderTrial(std::move(old));
  UseBuiltInTrial();

  // The built-in trial on this machine: the NVIDIA encoder cannot open (no
  // driver), so the software codec is used and the encoder is told.
  const int32_t threads = ThreadCount();
  {
    // The capture ends with this block, so the log is already uninstalled when the thread count is
    // checked.
    TVideoOutputStateLogCapture capture;
    f = Fields(s->BuildParamString(false));
    EXPECT_TRUE(capture.Log->Has("Encoder trial: The encoder could not be opened for h264_nvenc"));
    // The project itself opened and could be drawn, so the codec alone made the trial fail.
    EXPECT_FALSE(capture.Log->Has("cannot be rendered"));
    EXPECT_TRUE(capture.Log->Has("paramsstr=" + N(F.Project()) + "|0|"));
  }
  EXPECT_EQ(f[12], u"libx264");
  EXPECT_EQ(f[13], u"200");
  // Bit 1024 tells the encoder that hardware was wanted but could not be used.
  EXPECT_EQ(f[19], u"1091");  // 1 + 2 + 64 + 1024
  EXPECT_EQ(f[20], u"-crf");
  EXPECT_EQ(f[22], u"[1920x1080, High quality, no hardware encoder]");
  // A trial starts a real encoder, whose threads must have ended by the time it returns.
  EXPECT_EQ(ThreadCount(), threads) << "the trial left a thread running";
  // Nothing was written where the output goes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(F.Temp / "out"),
                          std::filesystem::directory_iterator()),
            0);
  // The low-compression codec is a software codec: no trial, no prefix.
  ChooseCustom(*s);
  // Hardware encoding is still checked here. Flags of 3 show that neither the hardware nor the
  // fallback bit is set for this codec.
  s->Codec.Select(1);
  s->CodecChanged();
  f = Fields(s->BuildParamString(false));
  EXPECT_EQ(f[12], u"huffyuv");
  EXPECT_EQ(f[19], u"3");
}

// The built-in trial opens a software encoder and its container, and leaves
// nothing behind; a container that cannot hold the codec fails it.
TEST_F(VideoOutputState, TheBuiltInTrialOpensWhatARealStartOpens) {
  TEncoderTrialArgs args;
  args.ProjectFile = F.Project();
  args.OutputFile = F("out/Trip.mp4");
  args.VideoCodec = u"libx264";
  args.AudioCodec = u"aac";
  args.VideoOptions = u"-preset medium";
  args.QualityOption = u"-crf";
  args.Width = 1280;
  args.Height = 720;
  // The quality is given in tenths: 230 is passed on as 23.0.
  args.RateNumber = 230;
  args.TimeBaseNum = 100;
  args.TimeBaseDen = 2997;
  args.QualityMode = true;
  args.ButtonsFolder = Buttons();
  const int32_t threads = ThreadCount();
  {
    TVideoOutputStateLogCapture capture;
    EXPECT_TRUE(OpenEncoderTrial(args)) << testing::PrintToString(capture.Log->Lines);
  }
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_FALSE(os::FileExists(args.OutputFile));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(F.Temp / "out"),
                          std::filesystem::directory_iterator()),
            0);
  args.VideoCodec = u"huffyuv";
  // The audio codec and the x264 options are removed so that the pair of container and video codec
  // is what decides the result.
  args.AudioCodec.clear();
  args.VideoOptions.clear();
  args.QualityMode = false;
  EXPECT_FALSE(OpenEncoderTrial(args)) << "MP4 cannot hold the low-compression codec";
  args.ProjectFile = F("projects/none.xyl");
  // The software codec is put back, so the missing project is what makes the next trial fail.
  args.VideoCodec = u"libx264";
  EXPECT_FALSE(OpenEncoderTrial(args));
  args.ProjectFile = F.Project();
  args.OutputFile = F("gone/Trip.mp4");
  EXPECT_FALSE(OpenEncoderTrial(args)) << "no folder to write into";
  // What a real start refuses, the trial refuses too.
  args.OutputFile = F("out/Trip.mp4");
  args.TimeBaseDen = 0;
  EXPECT_FALSE(OpenEncoderTrial(args)) << "no frame rate";
  args.TimeBaseDen = 2997;
  // The link leads to a file that does not exist. If the trial wrote through it, that file would
  // appear, which the last check rules out. The frame rate was restored first, so it cannot be the
  // reason for the refusal.
  std::filesystem::create_symlink(F.Temp / "elsewhere.mp4", F.Temp / "out/Link.mp4");
  args.OutputFile = F("out/Link.mp4");
  EXPECT_FALSE(OpenEncoderTrial(args)) << "a link would be written through";
  EXPECT_FALSE(std::filesystem::exists(F.Temp / "elsewhere.mp4"));
}

TEST_F(VideoOutputState, SettingsRoundTripThroughTheSettingsFile) {
  auto s = Open(vkHD);
  s->Preset.Select(2);
  s->PresetChanged();
  s->QualityList.Select(1);
  s->Fps.Select(4);
  s->FpsChanged();
  s->Codec.Select(1);
  s->MotionBlurList.Select(2);
  s->MotionBlurListChanged();
  s->CustomFps.Select(0);
  s->Mode.Select(1);
  // Setting the texts directly goes past the size lock, so 1000 x 500 can be stored; EditWidth
  // would have changed the height.
  s->Width.Text = u"1000";
  s->Height.Text = u"500";
  s->Quality.Text = u"66";
  s->Bitrate.Text = u"7000";
  s->AudioBitrate.Caption = u"320";
  s->SampleRate.Caption = u"48000";
  s->PanScanChosen(1);
  s->PreviewLength.Text = u"33";
  s->Lossless.Checked = true;
  s->HardwareEncoding.Checked = true;
  s->SizeLock.Checked = false;
  s->MotionFreq.Text = u"12";
  s->MotionDecay.Text = u"44";
  s->OutputFile.Text = F("out/Other.mp4");
  // A copy taken before Dispose keeps the captions to compare with.
  const TVideoOutputState before = *s;
  // Dispose must come before the document is replaced below: the state was given a bare pointer to
  // the old one and writes its choices there.
  s->Dispose();
  const UString file = F("config/Settings.ini");
  ASSERT_TRUE(F.Settings->SaveToFile(file));
  // A new document filled from the file makes every value pass through text, instead of being
  // found in memory.
  F.Settings = core::New<ini::TIniFile>();
  ASSERT_TRUE(F.Settings->LoadFromFile(file));
  // The output path belongs to the project and goes into its option store, not into the settings
  // file.
  EXPECT_EQ(F.Options->ReadString(u"::opt_vidmp4fn:"), F("out/Other.mp4"));

  auto again = Open(vkHD);
  EXPECT_EQ(again->Preset.Caption, before.Preset.Caption);
  EXPECT_EQ(again->QualityList.Caption, before.QualityList.Caption);
  EXPECT_EQ(again->Fps.Caption, u"60p");
  EXPECT_EQ(again->Codec.Index(), 1);
  EXPECT_EQ(again->MotionBlurList.Index(), 2);
  EXPECT_EQ(again->CustomFps.Index(), 0);
  EXPECT_EQ(again->Mode.Index(), 1);
  EXPECT_EQ(again->Width.Text, u"1000");
  EXPECT_EQ(again->Height.Text, u"500");
  EXPECT_EQ(again->Quality.Text, u"66");
  EXPECT_EQ(again->Bitrate.Text, u"7000");
  EXPECT_EQ(again->AudioBitrate.Caption, u"320");
  EXPECT_EQ(again->SampleRate.Caption, u"48000");
  EXPECT_FALSE(again->PanScan);
  EXPECT_EQ(again->PanScanText, u"Show whole");
  EXPECT_EQ(again->PreviewLength.Text, u"33");
  EXPECT_TRUE(again->Lossless.Checked);
  EXPECT_TRUE(again->HardwareEncoding.Checked);
  EXPECT_FALSE(again->SizeLock.Checked);
  // The check box was never set directly; it follows from choosing entry 2 of the motion blur
  // list.
  EXPECT_TRUE(again->MotionBlur.Checked);
  EXPECT_EQ(again->MotionFreq.Text, u"12");
  EXPECT_EQ(again->MotionDecay.Text, u"44");
  EXPECT_EQ(again->OutputFile.Text, F("out/Other.mp4"));
  again->Dispose();
}

TEST_F(VideoOutputState, StoredValuesOutOfRangeComeBackIntoRange) {
  const UString section = u"EncoderOptions_HD";
  // A preset or frame rate index outside its list gives way to the preset file's default, while a
  // number outside its range moves to the nearer limit: a width of 5 becomes 320, and a quality of
  // 900 becomes 150.
  F.Settings->WriteInteger(section, u"PresetIdx", 17);
  F.Settings->WriteInteger(section, u"QualityIdx", -4);
  F.Settings->WriteInteger(section, u"FPSIdx", 99);
  F.Settings->WriteString(section, u"Width", u"5");
  F.Settings->WriteString(section, u"Height", u"1000000");
  F.Settings->WriteString(section, u"PreviewLen", u"0");
  F.Settings->WriteString(section, u"Quality", u"900");
  F.Settings->WriteString(section, u"MotionBlurFreq", u"1");
  auto s = Open(vkHD);
  EXPECT_EQ(s->Preset.Index(), 1) << "the preset file's SzPres";
  EXPECT_EQ(s->QualityList.Index(), 0);
  EXPECT_EQ(s->Fps.Caption, u"30p");
  EXPECT_EQ(s->Width.Text, u"320");
  EXPECT_EQ(s->Height.Text, u"99999");
  EXPECT_EQ(s->PreviewLength.Text, u"1");
  EXPECT_EQ(s->Quality.Text, u"150");
  EXPECT_EQ(s->MotionFreq.Text, u"2");
  // Texts that are no numbers stay, and fall back when the string is made.
  ChooseCustom(*s);
  s->Width.Text = u"wide";
  s->Quality.Text = u"good";
  const std::vector<UString> f = Fields(s->BuildParamString(false));
  EXPECT_EQ(f[9], u"1920");
  // The fallback of 50 gives trunc(50 x -14 x 0.1) + 340 = 270.
  EXPECT_EQ(f[13], u"270");  // quality 50
}

TEST_F(VideoOutputState, TheSizeLockFollowsWithoutLooping) {
  auto s = Open(vkHD);
  ChooseCustom(*s);
  ASSERT_TRUE(s->SizeLock.Checked);
  EXPECT_DOUBLE_EQ(s->Aspect(), 16.0 / 9.0);
  s->EditWidth(u"1280");
  EXPECT_EQ(s->Width.Text, u"1280");
  EXPECT_EQ(s->Height.Text, u"720");
  // The lock works in both directions, 360 x 16 / 9 = 640, and the size it fills in does not set
  // off a change of the edit that was typed in.
  s->EditHeight(u"360");
  EXPECT_EQ(s->Width.Text, u"640");
  EXPECT_EQ(s->Height.Text, u"360");
  s->EditWidth(u"1001");  // 563.0625
  EXPECT_EQ(s->Height.Text, u"563");
  s->EditWidth(u"x");
  EXPECT_EQ(s->Height.Text, u"1080") << "an unparsable width counts as 1920";
  // The click turns the lock off, so the next width leaves the height at 1080.
  s->SizeLockClicked();
  s->EditWidth(u"800");
  EXPECT_EQ(s->Height.Text, u"1080") << "unlocked";
  s->Height.Text = u"600";
  // Locking again takes the ratio from the two edits as they stand, 800 x 600, and not from the
  // preset. That is why a height of 300 gives a width of 400.
  s->SizeLockClicked();
  EXPECT_DOUBLE_EQ(s->Aspect(), 800.0 / 600.0);
  s->EditHeight(u"300");
  EXPECT_EQ(s->Width.Text, u"400");
  // A preset writes its size into the hidden edits.
  s->Preset.Select(3);
  s->PresetChanged();
  EXPECT_EQ(s->Width.Text + u"x" + s->Height.Text, u"854x480");
  EXPECT_DOUBLE_EQ(s->Aspect(), 854.0 / 480.0);
}

TEST_F(VideoOutputState, VisibilityRules) {
  // Custom, lowcomp, bitrate, trim, HD, motion blur checked -> what is shown.
  struct {
    // The six inputs stand in the order in which VideoVisibility takes them. Members of V that a
    // row does not name are false, so each row also states what is hidden.
    bool Custom, LowComp, Bitrate, Trim, HD, Blur;
    TVideoVisibility V;
  } cases[] = {
      // A preset: its lists; no size, rate or custom controls.
      {false, false, false, false, true, true, {.QualityList = true, .FpsList = true, .MotionBlurList = true}},
      {false, true, true, true, false, false, {.QualityList = true}},
      // Custom, normal codec, quality mode, HD: mode, loss-less and quality edit.
      {true, false, false, false, true, false,
       {.CustomSize = true, .CustomFps = true, .MotionBlurCheck = true, .ModeList = true, .Lossless = true,
        .QualityEdit = true}},
      // The same in bitrate mode with motion blur, for mobile: no loss-less.
      {true, false, true, false, false, true,
       {.CustomSize = true, .CustomFps = true, .MotionBlurCheck = true, .MotionEdits = true, .ModeList = true,
        .BitrateEdit = true}},
      // Low compression hides every rate control.
      {true, true, true, false, true, true,
       {.CustomSize = true, .CustomFps = true, .MotionBlurCheck = true, .MotionEdits = true}},
      // Trim: no frame rate or motion blur of its own.
      {true, false, false, true, false, true,
       {.CustomSize = true, .ModeList = true, .QualityEdit = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Custom << c.LowComp << c.Bitrate << c.Trim << c.HD << c.Blur);
    // The whole set is compared, so a control shown by mistake fails a row just as a missing one
    // does.
    EXPECT_TRUE(VideoVisibility(c.Custom, c.LowComp, c.Bitrate, c.Trim, c.HD, c.Blur) == c.V);
  }
  // The state applies them as soon as it is loaded and on every change.
  auto s = Open(vkHD);
  EXPECT_TRUE(s->QualityList.Visible);
  EXPECT_FALSE(s->Width.Visible);
  EXPECT_FALSE(s->Codec.Visible);
  ChooseCustom(*s);
  EXPECT_FALSE(s->QualityList.Visible);
  EXPECT_TRUE(s->Width.Visible && s->AudioBitrate.Visible && s->Mode.Visible && s->Lossless.Visible);
  EXPECT_TRUE(s->Quality.Visible);
  EXPECT_FALSE(s->Bitrate.Visible);
  s->Mode.Select(1);
  s->ModeChanged();
  EXPECT_TRUE(s->Bitrate.Visible);
  EXPECT_FALSE(s->Quality.Visible);
  // Going back to a preset must also hide the controls that the custom choice and the bit-rate
  // mode have shown.
  s->Preset.Select(0);
  s->PresetChanged();
  EXPECT_TRUE(s->QualityList.Visible);
  EXPECT_FALSE(s->Width.Visible || s->Mode.Visible || s->Bitrate.Visible);
  auto mobile = Open(vkMobile);
  ChooseCustom(*mobile);
  EXPECT_FALSE(mobile->Lossless.Visible) << "loss-less is for HD only";
  EXPECT_TRUE(mobile->PreviewShown);
  EXPECT_FALSE(mobile->CropShown);
}

TEST_F(VideoOutputState, OkAsksBeforeReplacingAndStartsTheEncoderWithAnArgumentVector) {
  auto s = Open(vkHD);
  // The file has to exist before the click, because that is what makes the dialog ask.
  WriteAll(F.Temp / "out/Trip.mp4", "old");
  Hooks.Answer = false;
  EXPECT_EQ(s->ClickOK(), 0);
  ASSERT_EQ(Hooks.Questions.size(), 1u);
  // Eleven characters: the eight of the name, two quotes and the line break. The question gives
  // the file's name without its folder.
  EXPECT_EQ(Hooks.Questions[0].substr(0, 11), u"\"Trip.mp4\"\r");
  EXPECT_TRUE(Hooks.Launches.empty());
  EXPECT_TRUE(s->OkEnabled);
  Hooks.Answer = true;
  EXPECT_EQ(s->ClickOK(), 1);
  ASSERT_EQ(Hooks.Launches.size(), 1u);
  const std::vector<UString>& argv = Hooks.Launches[0];
  // Program, switch and parameter string are separate arguments, so spaces and quotes in a path
  // need no escaping for a shell.
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[0], u"/opt/xylomar/bin/Xylomar");
  EXPECT_EQ(argv[1], u"-encoder");
  EXPECT_EQ(Fields(argv[2])[0], F.Project());
  EXPECT_EQ(Fields(argv[2])[18], u"0");
  // OK is disabled once the encoder has started, so a second click cannot start another for the
  // same output.
  EXPECT_FALSE(s->OkEnabled);
  EXPECT_TRUE(s->Started());
  s->Dispose();
  EXPECT_TRUE(os::FileExists(F.Project())) << "the started encoder owns the copy";
  // The dialog does not touch the old file. Replacing it is left to the encoder, whose launch is
  // merely recorded here.
  EXPECT_EQ(ReadAll(F.Temp / "out/Trip.mp4"), "old");
}

TEST_F(VideoOutputState, PathsTheStringCannotCarryAreRefused) {
  // "|" separates the fields of the string and "?" the entries of a list inside a field, so a path
  // with either would be read back as something else.
  for (const char* name : {"out/a|b.mp4", "out/what?.mp4"}) {
    auto s = Open(vkHD);
    s->OutputFile.Text = F(name);
    Hooks.Errors.clear();
    EXPECT_EQ(s->ClickOK(), 0) << name;
    EXPECT_FALSE(s->ClickPreview()) << name;
    // One message for each of the two buttons. The log is shared by all passes, which is why it is
    // cleared before the clicks.
    EXPECT_EQ(Hooks.Errors.size(), 2u);
    EXPECT_NE(Hooks.Errors[0].find(F(name)), UString::npos);
    EXPECT_TRUE(Hooks.Launches.empty());
  }
  // A project path holding "|" would shift every field.
  const std::string odd = "projects/Road|Trip.xyl";
  WriteAll(F.Temp / odd, SmallProjectText());
  auto s = Open(vkHD, F(odd));
  Hooks.Errors.clear();
  EXPECT_EQ(s->ClickOK(), 0);
  EXPECT_EQ(Hooks.Errors.size(), 1u);
  EXPECT_TRUE(Hooks.Launches.empty());
}

TEST_F(VideoOutputState, PreviewStartsAnEncoderAndTheDialogStays) {
  auto s = Open(vkHD);
  EXPECT_TRUE(s->ClickPreview());
  ASSERT_EQ(Hooks.Launches.size(), 1u);
  EXPECT_EQ(Fields(Hooks.Launches[0][2])[18], u"10");
  // Unlike OK, a preview leaves the dialog open and unstarted, so the user can change a choice and
  // try again.
  EXPECT_TRUE(s->OkEnabled);
  EXPECT_FALSE(s->Started());
}

TEST_F(VideoOutputState, CancelDeletesOnlyATemporaryProjectCopy) {
  const UString copy = F("tmp/Trip.xyl");
  WriteAll(F.Temp / "tmp/Trip.xyl", SmallProjectText());
  auto s = Open(vkHD, copy);
  EXPECT_EQ(s->ClickCancel(), 1);
  // The copy may go because no encoder was started that would still have to read it.
  s->Dispose();
  EXPECT_FALSE(os::FileExists(copy));
  EXPECT_TRUE(Hooks.Launches.empty());
  // A project elsewhere is the user's: it stays.
  s = Open(vkHD);
  s->Dispose();
  EXPECT_TRUE(os::FileExists(F.Project()));
  // A link in the temporary folder is not followed.
  std::filesystem::create_symlink(F.Temp / "projects/Trip.xyl", F.Temp / "tmp/Link.xyl");
  s = Open(vkHD, F("tmp/Link.xyl"));
  s->Dispose();
  EXPECT_TRUE(os::FileExists(F.Project()));
}

TEST_F(VideoOutputState, SampleProjectOutputsAreReplacedByTheDefaultName) {
  std::filesystem::create_directories(F.Temp / "Main/All/Examples/Sample Project");
  // A path inside the installed sample project is not used as the output: the dialog falls back to
  // its default name in "out".
  F.Options->WriteString(u"::opt_vidmp4fn:", F("Main/All/Examples/Sample Project/Trip.mp4"));
  auto s = Open(vkHD);
  EXPECT_EQ(s->OutputFile.Text, F("out/Trip.mp4"));
  // Folder and name of a remembered output are kept, and just the extension changes to the one the
  // preset writes.
  F.Options->WriteString(u"::opt_vidmp4fn:", F("out/Kept.mov"));
  s = Open(vkHD);
  EXPECT_EQ(s->OutputFile.Text, F("out/Kept.mp4")) << "the preset's extension";
}

TEST_F(VideoOutputState, MotionBlurGoesIntoTheProjectFile) {
  auto s = Open(vkHD);
  // Called for what it does besides returning the string: motion blur travels in the project file,
  // not in the parameters. With no blur chosen, nothing is written there.
  s->BuildParamString(false);
  EXPECT_EQ(ReadAll(F.Temp / "projects/Trip.xyl").find("opt_motion_blur"), std::string::npos);
  s->MotionBlurList.Select(2);
  s->MotionBlurListChanged();
  EXPECT_TRUE(s->MotionBlur.Checked);
  EXPECT_EQ(s->MotionFreq.Text, u"30");
  s->BuildParamString(false);
  auto project = core::New<ini::TIniFile>();
  ASSERT_TRUE(project->LoadFromFile(F.Project()));
  EXPECT_EQ(project->ReadInteger(u"Main", u"opt_motion_blur_frames", 0), 30);
  EXPECT_EQ(project->ReadInteger(u"Main", u"opt_motion_blur_fade", 0), 30);
  ChooseCustom(*s);
  s->MotionFreq.Text = u"7";
  // An empty text falls back to 10 when the project is written, while the frequency of 7 goes in
  // as typed.
  s->MotionDecay.Text = u"";
  s->BuildParamString(false);
  ASSERT_TRUE(project->LoadFromFile(F.Project()));
  EXPECT_EQ(project->ReadInteger(u"Main", u"opt_motion_blur_frames", 0), 7);
  EXPECT_EQ(project->ReadInteger(u"Main", u"opt_motion_blur_fade", 0), 10);
}

TEST_F(VideoOutputState, TrimTakesTheClipsSizeAndRate) {
  // Must come before Setup, which opens the clip to learn its size, rate and length.
  media::StartFFmpegVideoSourceUnit();
  const std::string clip = F.Temp / "projects/clip.mp4";
  // Makes one second of a test picture, 1280 x 720 at 25 frames a second. The ffmpeg program has
  // to be on the path.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25 -t 1 -pix_fmt yuv420p '" +
                         clip + "'")
                            .c_str()),
            0);
  std::string text = SmallProjectText();
  const std::string slide = "[Slide1]\r\nbstyle=1\r\nbcolor=255\r\n";
  // Without this check a changed project text would make replace throw instead of failing with a
  // clear message.
  ASSERT_NE(text.find(slide), std::string::npos);
  // The clip sits inside a group, so the dialog has to look below the slide's top level. Its bare
  // file name is resolved against the project's folder.
  text.replace(text.find(slide), slide.size(),
               "[Slide1]\r\nobject Frame:Group\r\nobject Clip:Video\r\nFileName=clip.mp4\r\nend\r\nend\r\n");
  WriteAll(F.Temp / "projects/Trim.xyl", text);
  auto s = Open(vkTrim, F("projects/Trim.xyl"));
  // The preset follows from the clip's size instead of the preset file's default.
  EXPECT_EQ(s->Preset.Caption, u"HD (1280x720)");
  EXPECT_EQ(s->Width.Text + u"x" + s->Height.Text, u"1280x720");
  EXPECT_FALSE(s->PreviewShown);
  EXPECT_TRUE(s->CropShown);
  EXPECT_FALSE(s->Fps.Visible);
  EXPECT_EQ(s->OutputFile.Text, F("out/Trim.converted.mp4"));
  EXPECT_EQ(s->SaveDialogFilter(), u"Video files (*.mp4)|*.mp4|All Files|*.*");
  const std::string info = N(s->SourceInfo);
  EXPECT_EQ(info.substr(0, 20), "clip.mp4   |   Durat") << info;
  EXPECT_NE(info.find(": 00:01   |   Size: "), std::string::npos) << info;
  const std::vector<UString> f = Fields(s->BuildParamString(false));
  EXPECT_EQ(f[1], u"6");
  EXPECT_EQ(f[9] + u"x" + f[10], u"1280x720");
  // The rate comes from the clip as 1/25, not in hundredths as the rates of the list do
  // (100/2500).
  EXPECT_EQ(f[14] + u"/" + f[15], u"1/25");
}

TEST_F(VideoOutputState, CropWritesTheClipsLengthAsTheSlidesEnd) {
  const std::string text =
      "[Main]\r\nMinorVersion=33\r\n[Times]\r\nopt_slidescount=1\r\nopt_synchpos1=9000\r\n"
      "[Slide1]\r\nobject Clip:Video\r\nFileName=missing.mp4\r\nDuration=4000\r\nend\r\n";
  WriteAll(F.Temp / "projects/Trim.xyl", text);
  std::vector<std::string> shown;
  TOutputDialogHooks hooks = RecordingHooks(Hooks);
  // Takes the place of the window for the clip's times: it notes which object it was given and
  // shortens the clip from 4000 to 2500.
  hooks.ShowVideoTimes = [&](ini::TIniObject* Video) {
    shown.push_back(N(Video->GetName()));
    ini::GetOrAddValue(Video, u"Duration")->SetInteger(2500);
  };
  // Built by hand, since Open supplies hooks without this change.
  TVideoOutputState s(F.Settings.Get(), F.Options.Get(), hooks);
  s.PresetFolder = PresetFolder();
  s.Setup(F("projects/Trim.xyl"), F("out"), vkTrim);
  // After the hook returns, the clip's new length becomes the end of the slide, 9000 to 2500, and
  // the project file is saved. The clip itself need not exist for this.
  EXPECT_TRUE(s.ClickCrop());
  EXPECT_EQ(shown, std::vector<std::string>{"Clip"});
  auto project = core::New<ini::TIniFile>();
  ASSERT_TRUE(project->LoadFromFile(F("projects/Trim.xyl")));
  EXPECT_EQ(project->ReadInteger(u"Times", u"opt_synchpos1", 0), 2500);
  auto hd = Open(vkHD);
  EXPECT_FALSE(hd->ClickCrop()) << "only Trim crops";
}

// Each kind keeps its choices in its own section and its output in its own
// project option; Trim has none.
TEST_F(VideoOutputState, EachKindHasItsSectionAndOutputOption) {
  struct {
    int32_t Kind;
    const char16_t *Section, *Option, *Ext;
  } cases[] = {{vkHD, u"EncoderOptions_HD", u"::opt_vidmp4fn:", u".mp4"},
               {vkAVI, u"EncoderOptions_Avi", u"::opt_vidavifn:", u".avi"},
               {vkMobile, u"EncoderOptions_Mobile", u"::opt_vidmobilefn:", u".mp4"},
               {vkTrim, u"EncoderOptions_Trim", nullptr, u".mp4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    auto s = Open(c.Kind);
    EXPECT_EQ(s->SectionName(), c.Section);
    EXPECT_EQ(s->OutputFile.Text.substr(s->OutputFile.Text.size() - 4), c.Ext);
    // The section and the option are checked after Dispose, because that is when the state writes
    // them.
    s->Dispose();
    EXPECT_NE(F.Settings->FindSection(c.Section), nullptr);
    // Trim remembers no output, so it has no option to compare.
    if (c.Option) {
      EXPECT_EQ(F.Options->ReadString(c.Option), s->OutputFile.Text);
    }
  }
  // The option is kept in the project's document under its name without the colons. A missing
  // entry would come back as "?".
  EXPECT_EQ(F.ProjectDoc->ReadString(u"", u"opt_vidmp4fn", u"?"), F("out/Trip.mp4"));
  EXPECT_THROW(Open(okHTML5), core::EAssertionFailed) << "HTML5 has a dialog of its own";
}

}  // namespace
}  // namespace publish
