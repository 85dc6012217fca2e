// Xylomar as the "-encoder" process without a display: projects of the
// test's own exported through the whole road (render monitor, conversion,
// mix, encoder driver) and the files checked with ffprobe and ffmpeg; a stop
// and a kill in the middle; the codecs the export offers; refused targets.
// On a virtual X server: the progress window with its captions and preview,
// and its closing as a stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "editor/main/process_modes.h"
#include "editor/main/tests/mode_process.h"
#include "platform/window/tests/xvfb.h"
#include "publish/frame_server/tests/frame_server_test_support.h"

namespace editor {
namespace {

using publish::test_support::TTempFolder;
using test_modes::Output;
using test_modes::ProjectText;
using test_modes::TModeRun;
using test_modes::XylomarProgram;

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

struct TJob {
  std::string Project, Output;
  int32_t Width = 640, Height = 360;
  std::string AudioCodec = "aac", VideoCodec = "libx264";
  int32_t Kind = 0;
};

std::string ParamString(const TJob& J) {
  return J.Project + "|" + std::to_string(J.Kind) + "|" + J.Output + "|0|0|||||" + std::to_string(J.Width) + "|" +
         std::to_string(J.Height) + "|" + J.AudioCodec + "|" + J.VideoCodec + "|2000|1|30|128|44100|0|0|||[test]";
}

std::string Probe(const std::string& File, const std::string& Entries, const std::string& Stream = "v:0") {
  return Output("ffprobe -v error -count_frames -select_streams " + Stream + " -show_entries stream=" + Entries +
                " -of default=nw=1:nk=1 '" + File + "'");
}

int32_t ProbeInt(const std::string& File, const std::string& Entry, const std::string& Stream = "v:0") {
  return std::atoi(Probe(File, Entry, Stream).c_str());
}

// The RGB of pixel (X, Y) of frame N, decoded by ffmpeg.
std::array<int, 3> PixelOf(const std::string& File, int N, int X, int Y, int Width) {
  const std::string raw = Output("ffmpeg -v error -i '" + File + "' -vf 'select=eq(n\\," + std::to_string(N) +
                                 ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  const size_t at = size_t(3) * (size_t(Y) * size_t(Width) + size_t(X));
  if (raw.size() < at + 3) return {-1, -1, -1};
  return {uint8_t(raw[at]), uint8_t(raw[at + 1]), uint8_t(raw[at + 2])};
}

void ExpectColour(const std::array<int, 3>& Got, uint32_t Colour, const std::string& What) {
  const int want[3] = {int(Colour & 0xFF), int(Colour >> 8 & 0xFF), int(Colour >> 16 & 0xFF)};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(Got[size_t(c)], want[c], 3) << What << " channel " << c;
}

int RunEncoder(const TJob& Job, const std::string& ErrFile, std::string& Err, int TimeoutMs = 240000) {
  TModeRun run({XylomarProgram(), "-encoder", ParamString(Job)}, ErrFile);
  const int code = run.WaitExit(TimeoutMs);
  Err = run.Err();
  return code;
}

// The names in Folder besides those given.
std::vector<std::string> OtherNames(const std::string& Folder, const std::vector<std::string>& Known) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Folder)) {
    const std::string n = e.path().filename().string();
    if (std::find(Known.begin(), Known.end(), n) == Known.end()) names.push_back(n);
  }
  return names;
}

class EncoderProcess : public ::testing::TestWithParam<bool> {};

// Five seconds at 30 fps: 150 frames, a red slide then a blue one; with
// music the audio ends within one AAC frame (1024 samples) of the video.
TEST_P(EncoderProcess, FiveSecondsAt640x360) {
  const bool music = GetParam();
  TTempFolder folder;
  ASSERT_FALSE(folder.Path.empty());
  std::string tone;
  if (music) {
    tone = folder.Path + "/tone.wav";
    ASSERT_EQ(std::system(("sox -D -n -r 44100 -c 2 -b 16 '" + tone + "' synth 6 sine 440 vol 0.5").c_str()), 0);
  }
  TJob job;
  job.Project = folder.Write("show.xyl", ProjectText({{2500, kRed}, {5000, kBlue}}, tone, music ? 6000 : 0));
  job.Output = folder.Path + "/out.mp4";
  std::string err;
  ASSERT_EQ(RunEncoder(job, folder.Path + "/err.txt", err), ecOk) << err;
  EXPECT_EQ(ProbeInt(job.Output, "nb_read_frames"), 150);
  EXPECT_EQ(Probe(job.Output, "color_space"), "smpte170m\n");
  const std::string audio = Probe(job.Output, "codec_name", "a");
  EXPECT_EQ(audio, music ? "aac\n" : "");
  if (music) {
    const std::string pcm = Output("ffmpeg -v error -i '" + job.Output + "' -map 0:a -f s16le -ac 2 -ar 44100 -");
    const double audioEnd = double(pcm.size() / 4) / 44100;
    EXPECT_NEAR(audioEnd, 5.0, 1024.0 / 44100) << pcm.size();
  }
  ExpectColour(PixelOf(job.Output, 10, 320, 180, 640), kRed, "frame 10");
  ExpectColour(PixelOf(job.Output, 120, 320, 180, 640), kBlue, "frame 120");
  // The window's figures, once a second.
  EXPECT_NE(err.find("%, frame "), std::string::npos) << err;
  EXPECT_NE(err.find(" fps, time left "), std::string::npos) << err;
  EXPECT_NE(err.find("done: 100 %"), std::string::npos) << err;
  EXPECT_EQ(OtherNames(folder.Path, {"show.xyl", "out.mp4", "err.txt", "tone.wav"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Music, EncoderProcess, ::testing::Bool());

// Pictures and music that are gone: the export runs without them and the
// log (here on stderr) names each missing file once.
TEST(EncoderProcessMedia, MissingFilesAreSaidOnceEachAndTheShowIsExported) {
  TTempFolder folder;
  const std::string picture = folder.Path + "/gone picture \xC3\xA9.jpg", music = folder.Path + "/gone.mp3";
  std::string text = ProjectText({{1000, kRed}, {2000, kBlue}, {3000, kGreen}}, music, 3000);
  for (const char* slide : {"[Slide1]\r\nbstyle=1", "[Slide3]\r\nbstyle=1"}) {
    const size_t at = text.find(slide);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen(slide), std::string(slide, 8) + "\r\nbstyle=2\r\nbfn=" + picture);
  }
  TJob job;
  job.Project = folder.Write("show.xyl", text);
  job.Output = folder.Path + "/out.mp4";
  ::setenv("XYL_DEBUG_OUTPUT", "1", 1);
  std::string err;
  const int code = RunEncoder(job, folder.Path + "/err.txt", err);
  ::unsetenv("XYL_DEBUG_OUTPUT");
  ASSERT_EQ(code, ecOk) << err;
  EXPECT_EQ(ProbeInt(job.Output, "nb_read_frames"), 90);
  ExpectColour(PixelOf(job.Output, 45, 320, 180, 640), kBlue, "the slide between");
  const std::string missing[] = {"the file \"" + picture + "\" is missing",
                                 "the music file \"" + music + "\" is missing"};
  for (const std::string& said : missing) {
    const size_t at = err.find(said);
    EXPECT_NE(at, std::string::npos) << said << "\n" << err;
    EXPECT_EQ(err.find(said, at + 1), std::string::npos) << said << " once\n" << err;
  }
  EXPECT_EQ(err.find("the file \"" + music), std::string::npos) << "the music is said by the mix\n" << err;
}

// A batch whose first item fails ends in failure though its last is made.
TEST(EncoderProcessBatch, AFailedEarlierItemFailsTheProcess) {
  TTempFolder folder;
  TJob job;
  job.Project = folder.Path + "/gone.xyl?" + folder.Write("show.xyl", ProjectText({{1000, kRed}}));
  job.Output = folder.Path + "/a.mp4?" + folder.Path + "/b.mp4";
  std::string err;
  EXPECT_EQ(RunEncoder(job, folder.Path + "/err.txt", err), ecFailed) << err;
  EXPECT_NE(err.find("not every video was made: The project cannot be rendered: " + folder.Path + "/gone.xyl"),
            std::string::npos)
      << err;
  EXPECT_EQ(ProbeInt(folder.Path + "/b.mp4", "nb_read_frames"), 30);
}

// HD frames carry the BT.709 matrix and say so.
TEST(EncoderProcessHd, FramesAreBt709AndTaggedSo) {
  TTempFolder folder;
  TJob job;
  job.Project = folder.Write("show.xyl", ProjectText({{1000, kGreen}}));
  job.Output = folder.Path + "/hd.mp4";
  job.Width = 1280;
  job.Height = 720;
  std::string err;
  ASSERT_EQ(RunEncoder(job, folder.Path + "/err.txt", err), ecOk) << err;
  EXPECT_EQ(Probe(job.Output, "color_space"), "bt709\n");
  EXPECT_EQ(ProbeInt(job.Output, "nb_read_frames"), 30);
  ExpectColour(PixelOf(job.Output, 15, 640, 360, 1280), kGreen, "frame 15");
}

// Each codec the export offers gets frames in a pixel format it takes.
TEST(EncoderProcessCodecs, EveryOfferedCodecEncodesWhatFfprobeReads) {
  const struct {
    const char* Codec;
    const char* File;
    const char* Audio;
    const char* Probed;
    const char* PixelFormat;
  } cases[] = {
      {"libx264", "v.mp4", "aac", "h264", "yuv420p"},        {"mpeg4", "v.avi", "libmp3lame", "mpeg4", "yuv420p"},
      {"huffyuv", "v.avi", "pcm_s16le", "huffyuv", "yuv422p"}, {"libvpx", "v.webm", "libvorbis", "vp8", "yuv420p"},
      {"mpeg2video", "v.mpg", "mp2", "mpeg2video", "yuv420p"},
  };
  for (const auto& c : cases) {
    TTempFolder folder;
    TJob job;
    job.Project = folder.Write("show.xyl", ProjectText({{1000, kRed}}));
    job.Output = folder.Path + "/" + c.File;
    job.VideoCodec = c.Codec;
    job.AudioCodec = c.Audio;
    std::string err;
    ASSERT_EQ(RunEncoder(job, folder.Path + "/err.txt", err), ecOk) << c.Codec << "\n" << err;
    EXPECT_EQ(Probe(job.Output, "codec_name"), std::string(c.Probed) + "\n") << c.Codec;
    EXPECT_EQ(Probe(job.Output, "pix_fmt"), std::string(c.PixelFormat) + "\n") << c.Codec;
    EXPECT_EQ(ProbeInt(job.Output, "nb_read_frames"), 30) << c.Codec;
    ExpectColour(PixelOf(job.Output, 15, 320, 180, 640), kRed, c.Codec);
  }
}

// SIGTERM stops the encode as Cancel does: the file is finished with its
// trailer and put in place, and plays.
TEST(EncoderProcessStop, AStopMidEncodeLeavesAPlayableFile) {
  TTempFolder folder;
  TJob job;
  job.Project = folder.Write("show.xyl", ProjectText({{60000, kRed}}));
  job.Output = folder.Path + "/out.mp4";
  TModeRun run({XylomarProgram(), "-encoder", ParamString(job)}, folder.Path + "/err.txt");
  // Stopped once a progress line counts a frame encoded: a fixed wait after the
  // first line was not always enough on a loaded machine, and a stop before the
  // first frame rightly leaves no file.
  const std::regex encoded(", frame [1-9][0-9]* of ");
  ASSERT_TRUE(run.WaitUntilErr([&](const std::string& E) { return std::regex_search(E, encoded); }, 120000))
      << run.Err();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitExit(60000), ecFailed) << run.Err();
  ASSERT_TRUE(std::filesystem::exists(job.Output)) << run.Err();
  const int32_t frames = ProbeInt(job.Output, "nb_read_frames");
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 1800);
  EXPECT_EQ(Output("ffmpeg -v error -i '" + job.Output + "' -f null - 2>&1"), "");
  EXPECT_NE(run.Err().find("stopping"), std::string::npos) << run.Err();
  EXPECT_EQ(OtherNames(folder.Path, {"show.xyl", "out.mp4", "err.txt"}), std::vector<std::string>{});
}

// A stop before the first frame leaves the output's name as it was (here
// an older file); the rare stop after it a playable file.
TEST(EncoderProcessStop, AStopBeforeTheFirstFrameKeepsTheOlderFile) {
  TTempFolder folder;
  TJob job;
  job.Project = folder.Write("show.xyl", ProjectText({{60000, kRed}}));
  job.Output = folder.Write("out.mp4", "the older export");
  TModeRun run({XylomarProgram(), "-encoder", ParamString(job)}, folder.Path + "/err.txt");
  ASSERT_TRUE(run.WaitForErr("Xylomar -encoder: Video", 120000)) << run.Err();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitExit(60000), ecFailed) << run.Err();
  std::ifstream in(job.Output);
  std::string text;
  std::getline(in, text);
  if (text != "the older export") {
    EXPECT_GT(ProbeInt(job.Output, "nb_read_frames"), 0) << run.Err();
    EXPECT_EQ(Output("ffmpeg -v error -i '" + job.Output + "' -f null - 2>&1"), "");
  }
  EXPECT_EQ(run.Err().find("could not be finished"), std::string::npos) << run.Err();
  EXPECT_EQ(OtherNames(folder.Path, {"show.xyl", "out.mp4", "err.txt"}), std::vector<std::string>{});
}

// A killed encoder leaves nothing under the output's name (an MP4 without
// its index would look like a video); the next export of that name removes
// the unfinished temporary.
TEST(EncoderProcessStop, AKilledEncodeLeavesNoFileUnderTheOutputName) {
  TTempFolder folder;
  TJob job;
  job.Project = folder.Write("show.xyl", ProjectText({{60000, kRed}}));
  job.Output = folder.Path + "/out.mp4";
  {
    TModeRun run({XylomarProgram(), "-encoder", ParamString(job)}, folder.Path + "/err.txt");
    ASSERT_TRUE(run.WaitForErr("%, frame ", 120000)) << run.Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run.Signal(SIGKILL);
    EXPECT_EQ(run.WaitExit(10000), -1);
  }
  EXPECT_FALSE(std::filesystem::exists(job.Output));
  EXPECT_EQ(OtherNames(folder.Path, {"show.xyl", "err.txt"}).size(), 1u);  // the temporary
  job.Project = folder.Write("short.xyl", ProjectText({{1000, kRed}}));
  std::string err;
  ASSERT_EQ(RunEncoder(job, folder.Path + "/err.txt", err), ecOk) << err;
  EXPECT_EQ(ProbeInt(job.Output, "nb_read_frames"), 30);
  EXPECT_EQ(OtherNames(folder.Path, {"show.xyl", "short.xyl", "out.mp4", "err.txt"}), std::vector<std::string>{});
}

// A disk that fills (here a file size limit) ends the encode with its
// reason and a failure, and leaves neither the output nor its temporary.
TEST(EncoderProcessStop, AFullDiskSaysSoAndLeavesNoFile) {
  TTempFolder folder;
  TJob job;
  job.Project = folder.Write("show.xyl", ProjectText({{20000, kRed}}));
  job.Output = folder.Path + "/out.mp4";
  constexpr rlim_t kLimit = 8 * 1024;
  {
    std::string err;
    ASSERT_EQ(RunEncoder(job, folder.Path + "/err.txt", err), ecOk) << err;
    ASSERT_GT(std::filesystem::file_size(job.Output), kLimit) << "the video must not fit in the limit";
    std::filesystem::remove(job.Output);
  }
  TModeRun run({XylomarProgram(), "-encoder", ParamString(job)}, folder.Path + "/err.txt", kLimit);
  EXPECT_EQ(run.WaitExit(240000), ecFailed) << run.Err();
  const std::string said = "The video could not be finished: " + job.Output + "\n";
  const size_t at = run.Err().find(said);
  EXPECT_NE(at, std::string::npos) << run.Err();
  EXPECT_EQ(run.Err().find(said, at + 1), std::string::npos) << "said once\n" << run.Err();
  EXPECT_EQ(run.Err().find("stopped"), std::string::npos) << run.Err();
  EXPECT_EQ(OtherNames(folder.Path, {"show.xyl", "err.txt"}), std::vector<std::string>{});
}

#if defined(__SANITIZE_ADDRESS__)
// The leak checker at the program's exit keeps no record of the GL driver's
// thread blocks (its final pass once crashed on one after a finished export,
// turning it into a failure): the program's own default, which the sanitizer
// prints with help=1.
TEST(EncoderProcessRefusals, TheLeakCheckerKeepsNoRecordOfThreadBlocks) {
  TTempFolder folder;
  TModeRun run({XylomarProgram(), "-nosuchmode"}, folder.Path + "/err.txt", 0, "", {"ASAN_OPTIONS=help=1"});
  EXPECT_EQ(run.WaitExit(60000), 2);
  EXPECT_NE(run.Err().find("Intercept __tls_get_addr. (Current Value: false)"), std::string::npos) << run.Err();
}
#endif

// What cannot be exported says why and ends (no wait at 0 %): an output that
// is no plain file, a project that cannot be opened, lists that differ.
TEST(EncoderProcessRefusals, EachSaysWhyAndEnds) {
  TTempFolder folder;
  const std::string project = folder.Write("show.xyl", ProjectText({{1000, kRed}}));
  const std::string empty = folder.Write("empty.xyl", ProjectText({}));
  const std::string blink = folder.Write("blink.xyl", ProjectText({{20, kRed}}));  // 0.6 frames
  const std::string elsewhere = folder.Write("elsewhere.txt", "keep me");
  std::filesystem::create_directory(folder.Path + "/folder.mp4");
  std::filesystem::create_symlink(elsewhere, folder.Path + "/link.mp4");
  const struct {
    std::string Project, Output, Says;
  } cases[] = {
      {project, folder.Path + "/folder.mp4", "is a folder"},
      {project, folder.Path + "/link.mp4", "symbolic link"},
      {project, "/dev/null", "not a plain file"},
      {folder.Path + "/gone.xyl", folder.Path + "/out.mp4", "cannot be rendered"},
      {project + "?" + project, folder.Path + "/out.mp4", "differ in length"},
      {empty, folder.Path + "/out.mp4", "shorter than one frame"},
      {blink, folder.Path + "/out.mp4", "shorter than one frame"},
  };
  for (const auto& c : cases) {
    TJob job;
    job.Project = c.Project;
    job.Output = c.Output;
    std::string err;
    EXPECT_EQ(RunEncoder(job, folder.Path + "/err.txt", err, 60000), ecFailed) << c.Says << "\n" << err;
    EXPECT_NE(err.find(c.Says), std::string::npos) << err;
  }
  std::ifstream in(elsewhere);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
  EXPECT_FALSE(std::filesystem::exists(folder.Path + "/out.mp4"));
  EXPECT_EQ(OtherNames(folder.Path, {"show.xyl", "empty.xyl", "blink.xyl", "elsewhere.txt", "folder.mp4",
                                     "link.mp4", "err.txt"}),
            std::vector<std::string>{});
}

// The window of a display's encode: "xwininfo" finds it under the job's
// title at 560 x 400; ImageMagick's shot shows the preview's colour and the
// caption lines' dark text on the light form; the export is whole.
class EncoderProcessWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Server.Display().empty()) << "Xvfb did not start"; }
  std::string Tool(const std::string& Command) const {
    return Output("DISPLAY=" + Server.Display() + " " + Command + " 2>/dev/null");
  }
  // The window's id as xwininfo names it; empty while there is none.
  std::string WindowId(const std::string& Title) const {
    const std::string tree = Tool("xwininfo -root -tree");
    const size_t at = tree.find("\"" + Title + "\"");
    if (at == std::string::npos) return {};
    const size_t start = tree.rfind("0x", at);
    return start == std::string::npos ? std::string() : tree.substr(start, tree.find(' ', start) - start);
  }
  std::string WaitForWindow(const std::string& Title, int TimeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      const std::string id = WindowId(Title);
      if (!id.empty()) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  platform::testing_support::TXvfb Server;
};

TEST_F(EncoderProcessWindow, ShowsTheProgressWhileTheExportRuns) {
  TTempFolder folder;
  TJob job;
  job.Project = folder.Write("show.xyl", ProjectText({{60000, kRed}}));
  job.Output = folder.Path + "/out.mp4";
  TModeRun run({XylomarProgram(), "-encoder", ParamString(job)}, folder.Path + "/err.txt", 0,
               Server.Display());
  const std::string id = WaitForWindow("Video [test]", 120000);
  ASSERT_FALSE(id.empty()) << run.Err();
  EXPECT_NE(Tool("xwininfo -id " + id).find("Width: 560"), std::string::npos);
  // Once the figures run, the preview (taken every half second) is red and
  // the captions are drawn: dark pixels left of the preview's right edge,
  // below it.
  ASSERT_TRUE(run.WaitForErr("%, frame ", 120000)) << run.Err();
  bool red = false, text = false;
  std::array<int, 3> seen{};
  int dark = 0, shots = 0;
  // Shots while the window is there (the encode may end within seconds).
  while (!(red && text) && !WindowId("Video [test]").empty()) {
    // Bounded: a shot of a window that goes away meanwhile may never end.
    const std::string rgb = Tool("timeout 10 import -window " + id + " -depth 8 rgb:-");
    if (rgb.size() != size_t(560) * 400 * 3) continue;
    ++shots;
    auto pixel = [&](int X, int Y) {
      const size_t at = (size_t(Y) * 560 + size_t(X)) * 3;
      return std::array<int, 3>{uint8_t(rgb[at]), uint8_t(rgb[at + 1]), uint8_t(rgb[at + 2])};
    };
    seen = pixel(172, 130);
    red = seen[0] > 200 && seen[1] < 60 && seen[2] < 60;
    dark = 0;
    for (int y = 230; y < 300; ++y)
      for (int x = 12; x < 300; ++x)
        if (const auto p = pixel(x, y); p[0] < 160 && p[1] < 160 && p[2] < 160) ++dark;
    // Three lines of small anti-aliased text: about a thousand.
    text = dark > 300;
  }
  EXPECT_TRUE(red) << "the preview: " << seen[0] << " " << seen[1] << " " << seen[2];
  EXPECT_TRUE(text) << "the captions: " << dark << " dark pixels in " << shots << " shots";
  EXPECT_EQ(run.WaitExit(240000), ecOk) << run.Err();
  EXPECT_EQ(ProbeInt(job.Output, "nb_read_frames"), 1800);
  ExpectColour(PixelOf(job.Output, 900, 320, 180, 640), kRed, "frame 900");
}

// Closing the window (the window manager's delete request, sent here by
// python3-xlib) stops the encode as SIGTERM does: a playable, shorter file.
TEST_F(EncoderProcessWindow, ClosingTheWindowStopsTheEncode) {
  TTempFolder folder;
  TJob job;
  job.Project = folder.Write("show.xyl", ProjectText({{60000, kRed}}));
  job.Output = folder.Path + "/out.mp4";
  TModeRun run({XylomarProgram(), "-encoder", ParamString(job)}, folder.Path + "/err.txt", 0,
               Server.Display());
  const std::string id = WaitForWindow("Video [test]", 120000);
  ASSERT_FALSE(id.empty()) << run.Err();
  ASSERT_TRUE(run.WaitForErr("%, frame ", 120000)) << run.Err();
  // Past the first frames (a stop before the first keeps no file): a
  // figures line counting some, however slowly a loaded machine encodes.
  auto framesSaid = [&run] {
    const std::string err = run.Err();
    const size_t at = err.rfind(", frame ");
    return at == std::string::npos ? 0 : std::atoi(err.c_str() + at + 8);
  };
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       framesSaid() < 10 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(framesSaid(), 10) << run.Err();
  const std::string script = folder.Write(
      "close.py",
      "import sys\n"
      "from Xlib import display, X\n"
      "from Xlib.protocol import event\n"
      "d = display.Display()\n"
      "w = d.create_resource_object('window', int(sys.argv[1], 16))\n"
      "protocols = d.intern_atom('WM_PROTOCOLS')\n"
      "e = event.ClientMessage(window=w, client_type=protocols, data=(32, [d.intern_atom('WM_DELETE_WINDOW'), "
      "X.CurrentTime, 0, 0, 0]))\n"
      "w.send_event(e)\n"
      "d.sync()\n");
  Tool("/usr/bin/python3 '" + script + "' " + id);
  EXPECT_EQ(run.WaitExit(60000), ecFailed) << run.Err();
  EXPECT_NE(run.Err().find("stopping"), std::string::npos) << run.Err();
  const int32_t frames = ProbeInt(job.Output, "nb_read_frames");
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 1800);
}

// A listening socket that accepts connections and never answers: a display
// server that is stopped or wedged, as its clients meet it.
class TSilentServer {
 public:
  // An X display over TCP on this machine ("127.0.0.1:N").
  static TSilentServer X() {
    TSilentServer s(AF_INET);
    for (int n = 50; n < 400 && s.Name_.empty(); ++n) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(6000 + n));
      if (::bind(s.Fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s.Fd_, 8) == 0)
        s.Name_ = "127.0.0.1:" + std::to_string(n);
    }
    return s;
  }
  // A Wayland socket at Path (its absolute name).
  static TSilentServer Wayland(const std::string& Path) {
    TSilentServer s(AF_UNIX);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", Path.c_str());
    if (::bind(s.Fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s.Fd_, 8) == 0) s.Name_ = Path;
    return s;
  }
  TSilentServer(TSilentServer&& O) noexcept : Fd_(O.Fd_), Name_(std::move(O.Name_)) { O.Fd_ = -1; }
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;
  ~TSilentServer() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  // The display's name; empty when no socket could listen.
  const std::string& Name() const { return Name_; }

 private:
  explicit TSilentServer(int Family) : Fd_(::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  int Fd_;
  std::string Name_;
};

// Whether the process Pid blocks SIGTERM (the encoder's stop watch is set).
bool BlocksStopSignal(pid_t Pid) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
  return false;
}

// A display that is named but does not answer (a stopped X server, a
// socket nobody serves, over X or Wayland) is gone without: the export
// runs whole as without a display, within the probe's few seconds.
TEST(EncoderProcessDisplays, ADisplayThatDoesNotAnswerIsGoneWithout) {
  TTempFolder folder;
  platform::testing_support::TXvfb stopped;
  ASSERT_FALSE(stopped.Display().empty());
  ASSERT_EQ(::kill(stopped.Pid(), SIGSTOP), 0);
  struct TResume {
    int Pid;
    ~TResume() { ::kill(Pid, SIGCONT); }
  } resume{stopped.Pid()};
  TSilentServer x = TSilentServer::X();
  TSilentServer wayland = TSilentServer::Wayland(folder.Path + "/wayland-9");
  ASSERT_FALSE(x.Name().empty());
  ASSERT_FALSE(wayland.Name().empty());
  const struct {
    std::string Display;
    std::vector<std::string> Environment;
  } cases[] = {{stopped.Display(), {}},
               {x.Name(), {}},
               {"", {"WAYLAND_DISPLAY=" + wayland.Name(), "XDG_RUNTIME_DIR=" + folder.Path}}};
  for (const auto& c : cases) {
    const std::string name = c.Display.empty() ? c.Environment[0] : c.Display;
    TJob job;
    job.Project = folder.Write("show.xyl", ProjectText({{2000, kRed}}));
    job.Output = folder.Path + "/out.mp4";
    std::filesystem::remove(job.Output);
    TModeRun run({XylomarProgram(), "-encoder", ParamString(job)}, folder.Path + "/err.txt", 0, c.Display,
                 c.Environment);
    EXPECT_EQ(run.WaitExit(60000), ecOk) << name << ": " << run.Err();
    EXPECT_NE(run.Err().find("does not answer"), std::string::npos) << name << ": " << run.Err();
    EXPECT_EQ(ProbeInt(job.Output, "nb_read_frames"), 60) << name;
  }
}

// A stop asked while the process still sets up (here: waits for a display
// that does not answer) is kept until the encode starts, and ends it.
TEST(EncoderProcessStop, AStopDuringTheSetUpCounts) {
  TTempFolder folder;
  TSilentServer x = TSilentServer::X();
  ASSERT_FALSE(x.Name().empty());
  TJob job;
  job.Project = folder.Write("show.xyl", ProjectText({{60000, kRed}}));
  job.Output = folder.Path + "/out.mp4";
  TModeRun run({XylomarProgram(), "-encoder", ParamString(job)}, folder.Path + "/err.txt", 0, x.Name());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!BlocksStopSignal(run.Pid()) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(BlocksStopSignal(run.Pid()));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.WaitExit(120000), ecFailed) << run.Err();
  EXPECT_NE(run.Err().find("stopping"), std::string::npos) << run.Err();
  EXPECT_EQ(run.Err().find("done: 100 %"), std::string::npos) << run.Err();
}

}  // namespace
}  // namespace editor
