#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/byte_string.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "media/media_units.h"
#include "os/file_api.h"
#include "publish/audio/project_audio_source.h"
#include "publish/audio/tests/export_audio_test_util.h"
#include "publish/audio/wav_writer.h"
#include "tests/support/log_capture.h"

namespace publish {
namespace {

using publish_test::ReadBytes;
using publish_test::Sounds;
using publish_test::WavSamples;

std::string Shell(const std::string& Command) {
  std::string out;
  if (FILE* pipe = popen((Command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string MusicItem(const std::string& Name, const std::string& File, int32_t Duration) {
  return "    object " + Name + ":TMusicItem\n      FileName=" + File + "\n      StartTime=0\n      Duration=" +
         std::to_string(Duration) + "\n    end\n";
}

// A project of slides ending at Ends (ms), the soundtrack of Items (one
// track), Repeat, and per slide the extra text of Slides.
std::string ProjectText(const std::vector<int32_t>& Ends, const std::string& Items, bool Repeat,
                        const std::vector<std::string>& Slides = {}) {
  std::string S = "[Main]\nobject Music:Music\n  object Track1:TMusicTrack\n" + Items +
                  "  end\n  object MusicOptions:TMusicOptions\n    IsRepeat=" + (Repeat ? "1" : "0") +
                  "\n  end\nend\n[Times]\n";
  for (size_t I = 0; I < Ends.size(); ++I)
    S += "opt_synchpos" + std::to_string(I + 1) + "=" + std::to_string(Ends[I]) + "\n";
  S += "opt_slidescount=" + std::to_string(Ends.size()) + "\n";
  for (size_t I = 0; I < Ends.size(); ++I)
    S += "[Slide" + std::to_string(I + 1) + "]\n" + (I < Slides.size() ? Slides[I] : std::string());
  return S;
}

std::string SoundComment(const std::string& File, int32_t Duration) {
  return "object Music:Music\n  object SoundComment:TSoundComment\n    FileName=" + File +
         "\n    StartTime=0\n    Duration=" + std::to_string(Duration) + "\n  end\nend\n";
}

core::TRef<ini::TIniFile> Load(const std::string& Text) {
  core::TRef<ini::TIniFile> Doc = core::New<ini::TIniFile>();
  EXPECT_TRUE(Doc->LoadFromBytes(core::TByteString::FromString(Text)));
  return Doc;
}

class ProjectAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    media::EnsureMediaUnits();
    char pattern[] = "/tmp/xyl_projaudio_XXXXXX";
    Dir_ = mkdtemp(pattern);
  }
  void TearDown() override { [[maybe_unused]] int r = std::system(("rm -rf '" + Dir_ + "'").c_str()); }
  std::string Dir_;
};

struct TPlaced {
  int32_t Start, Length;
};

std::vector<TPlaced> Parse(ini::TIniFile* Doc, TXylAudioParser& Parser) {
  Parser.SetProject(Doc);
  Parser.Parse(Doc);
  std::vector<TPlaced> Out;
  for (int32_t I = 0; I < Parser.Count(); ++I) Out.push_back({Parser.Item(I).Start, Parser.Item(I).Length});
  return Out;
}

// The soundtrack over the show: repeated, cut at the end, and the lay-out
// stops when less than 3 ms remain.
TEST_F(ProjectAudio, LayOutTable) {
  struct TCase {
    const char* Name;
    int32_t Show, Track;
    bool Repeat;
    std::vector<std::pair<int32_t, int32_t>> Expected;
  } Cases[] = {
      {"repeat, last copy cut", 2500, 1000, true, {{0, 1000}, {1000, 1000}, {2000, 500}}},
      {"no repeat: once", 2500, 1000, false, {{0, 1000}}},
      {"longer than the show: cut", 700, 1000, true, {{0, 700}}},
      {"2 ms left: stops", 2002, 1000, true, {{0, 1000}, {1000, 1000}}},
      {"3 ms left: one more", 2003, 1000, true, {{0, 1000}, {1000, 1000}, {2000, 3}}},
  };
  for (const TCase& C : Cases) {
    core::TRef<ini::TIniFile> Doc = Load(ProjectText({C.Show}, MusicItem("Item1", Sounds() + "a.wav", C.Track), C.Repeat));
    TXylAudioParser Parser;
    const std::vector<TPlaced> Got = Parse(Doc.Get(), Parser);
    ASSERT_EQ(Got.size(), C.Expected.size()) << C.Name;
    for (size_t I = 0; I < Got.size(); ++I) {
      EXPECT_EQ(Got[I].Start, C.Expected[I].first) << C.Name << " #" << I;
      EXPECT_EQ(Got[I].Length, C.Expected[I].second) << C.Name << " #" << I;
    }
    EXPECT_EQ(Parser.Duration(), C.Show);
  }
}

// A hostile project: a 1 ms soundtrack repeated over a show of 24 days is
// laid out a bounded number of times, at once.
TEST_F(ProjectAudio, RepeatsAreBounded) {
  core::TRef<ini::TIniFile> Doc =
      Load(ProjectText({INT32_MAX}, MusicItem("Item1", Sounds() + "a.wav", 1), true));
  test_support::TLogCapture log;
  TXylAudioParser Parser;
  const std::vector<TPlaced> Got = Parse(Doc.Get(), Parser);
  EXPECT_EQ(int64_t(Got.size()), kMaxSoundtrackCopies);
  EXPECT_EQ(log.Count("the soundtrack repeats too often"), 1);
}

TEST_F(ProjectAudio, NoSlideCountGivesNoTracks) {
  core::TRef<ini::TIniFile> Doc = Load("[Main]\nobject Music:Music\n  object Track1:TMusicTrack\n" +
                                       MusicItem("Item1", Sounds() + "a.wav", 1000) + "  end\nend\n[Slide1]\n");
  TXylAudioParser Parser;
  EXPECT_TRUE(Parse(Doc.Get(), Parser).empty());
  EXPECT_EQ(CreateProjectAudioSource(Doc.Get(), 44100), nullptr);
}

// A slide's sounds start where the slide does: slide 3 at the end of slide 2.
TEST_F(ProjectAudio, SlideSoundsStartWithTheirSlide) {
  core::TRef<ini::TIniFile> Doc =
      Load(ProjectText({1000, 2500, 4000}, "", false, {"", "", SoundComment(Sounds() + "b.wav", 800)}));
  TXylAudioParser Parser;
  const std::vector<TPlaced> Got = Parse(Doc.Get(), Parser);
  ASSERT_EQ(Got.size(), 1u);
  EXPECT_EQ(Got[0].Start, 2500);
  EXPECT_EQ(Got[0].Length, 800);
}

// A MIDI file (named in capitals) and a missing file of the soundtrack are
// logged and left out; the soundtrack's other file and the slide's own sound
// still sound.
TEST_F(ProjectAudio, MidiAndMissingMusicFilesAreSkippedWithAWarning) {
  const std::string midi = Dir_ + "/SONG.MID";
  std::ofstream(midi) << "MThd";
  const std::string items = MusicItem("Item1", Sounds() + "a.wav", 1000) + MusicItem("Item2", midi, 1000) +
                            MusicItem("Item3", Dir_ + "/gone.wav", 1000);
  core::TRef<ini::TIniFile> Doc =
      Load(ProjectText({1000, 3000}, items, false, {"", SoundComment(Sounds() + "b.wav", 900)}));
  test_support::TLogCapture log;
  TXylAudioParser Parser;
  const std::vector<TPlaced> Got = Parse(Doc.Get(), Parser);
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_EQ(Got[0].Start, 0);
  EXPECT_EQ(Got[1].Start, 1000);
  EXPECT_EQ(Got[1].Length, 900);
  EXPECT_EQ(log.Count("SONG.MID\" is MIDI"), 1);
  EXPECT_EQ(log.Count("gone.wav\" is missing"), 1);
  EXPECT_EQ(Parser.SkippedFiles().size(), 2u);
  // The mix holds the first file's tone in the first second and the slide's
  // sound in the second.
  core::TRef<TXylAudioSource> Source = CreateProjectAudioSource(Doc.Get(), 44100);
  ASSERT_NE(Source, nullptr);
  std::vector<int16_t> Mix(size_t(Source->Size() / 2));
  ASSERT_EQ(Source->Read(Mix.data(), int32_t(Source->Size())), Source->Size());
  const std::vector<int16_t> A = WavSamples(Sounds() + "a.wav"), B = WavSamples(Sounds() + "b.wav");
  // Away from the fades the mix is the files themselves.
  for (size_t F : {size_t(22050), size_t(30000)}) EXPECT_NEAR(Mix[F * 2], A[F * 2], 2) << F;
  for (size_t F : {size_t(20000), size_t(30000)}) EXPECT_NEAR(Mix[(44100 + F) * 2], B[F * 2], 2) << F;
}

// One second of a tone: 44 + 176400 bytes, as soxi and Python's wave module
// read them, and the samples are the tone's.
TEST_F(ProjectAudio, OneSecondProjectAsWav) {
  core::TRef<ini::TIniFile> Doc = Load(ProjectText({1000}, MusicItem("Item1", Sounds() + "a.wav", 1000), false));
  const std::string out = Dir_ + "/mix.wav";
  int64_t last = 0;
  EXPECT_EQ(RenderProjectAudioToFile(Doc.Get(), os::FromNativePath(out), true, 0,
                                     [&](TAudioSource*, int64_t Position, int64_t, bool&) { last = Position; }),
            1000);
  EXPECT_EQ(last, 176400);
  EXPECT_EQ(ReadBytes(out).size(), 44u + 176400u);
  EXPECT_EQ(Shell("soxi -r '" + out + "'"), "44100\n");
  EXPECT_EQ(Shell("soxi -b '" + out + "'"), "16\n");
  EXPECT_EQ(Shell("soxi -c '" + out + "'"), "2\n");
  EXPECT_EQ(Shell("soxi -s '" + out + "'"), "44100\n");
  // Python's reader: the frame count and a sample in the middle, compared
  // with the tone file it came from.
  const std::string py = "python3 -c \"import wave,struct;w=wave.open('" + out +
                         "');n=w.getnframes();d=w.readframes(n);print(n,w.getnchannels(),w.getsampwidth(),"
                         "struct.unpack_from('<h',d,22050*4)[0])\"";
  const std::vector<int16_t> A = WavSamples(Sounds() + "a.wav");
  EXPECT_EQ(Shell(py), "44100 2 2 " + std::to_string(A[22050 * 2]) + "\n");
}

TEST_F(ProjectAudio, OneSecondProjectAsMp3) {
  core::TRef<ini::TIniFile> Doc = Load(ProjectText({1000}, MusicItem("Item1", Sounds() + "a.wav", 1000), false));
  const std::string out = Dir_ + "/mix.mp3";
  EXPECT_EQ(RenderProjectAudioToFile(Doc.Get(), os::FromNativePath(out), false, 128000, {}), 1000);
  const std::string probe = Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                                out + "'");
  EXPECT_EQ(probe, "mp3,44100,2\n");
}

// A render cancelled midway leaves no file, and an older file of that name
// as it was.
TEST_F(ProjectAudio, CancelledRenderLeavesNoFile) {
  core::TRef<ini::TIniFile> Doc = Load(ProjectText({1000}, MusicItem("Item1", Sounds() + "a.wav", 1000), false));
  for (bool wav : {true, false}) {
    const std::string out = Dir_ + (wav ? "/c.wav" : "/c.mp3");
    auto cancel = [](TAudioSource*, int64_t Position, int64_t, bool& Cancel) { Cancel = Position > 50000; };
    EXPECT_EQ(RenderProjectAudioToFile(Doc.Get(), os::FromNativePath(out), wav, 128000, cancel), 0);
    EXPECT_NE(access(out.c_str(), F_OK), 0) << out;
    std::ofstream(out) << "old";
    EXPECT_EQ(RenderProjectAudioToFile(Doc.Get(), os::FromNativePath(out), wav, 128000, cancel), 0);
    EXPECT_EQ(ReadBytes(out).size(), 3u) << out;
    EXPECT_EQ(Shell("ls -a '" + Dir_ + "' | grep -c '~xyl'"), "0\n");
  }
}

TEST_F(ProjectAudio, ProjectWithoutSoundWritesNothing) {
  core::TRef<ini::TIniFile> Doc = Load("[Times]\nopt_synchpos1=1000\nopt_slidescount=1\n[Slide1]\n");
  const std::string out = Dir_ + "/none.wav";
  EXPECT_EQ(RenderProjectAudioToFile(Doc.Get(), os::FromNativePath(out), true, 0, {}), 0);
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace publish
