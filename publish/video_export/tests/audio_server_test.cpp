// The audio server in this process with a reader of the test's own: the
// size, then the mix in pieces of 4096 bytes, byte for byte what the WAV
// writer makes of the project at 48000 Hz; a reader that closes after the
// size; a silent project; a reader that is gone while the ring is full.
#include "publish/video_export/audio_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/stream.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "os/folder_operations.h"
#include "project/open_project.h"
#include "project/version_text.h"
#include "publish/audio/project_audio_source.h"
#include "publish/audio/wav_writer.h"
#include "publish/video_export/tests/channel_reader.h"
#include "publish/video_export/tests/export_projects.h"

namespace publish {
namespace {

using test_support::ProjectText;
using test_support::TChannelReader;

class AudioServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string path = (std::filesystem::temp_directory_path() / "xyl-audserver-XXXXXX").string();
    ASSERT_NE(::mkdtemp(path.data()), nullptr);
    Dir_ = path;
    std::filesystem::create_directories(Dir_ + "/All/Buttons");
  }
  void TearDown() override { std::filesystem::remove_all(Dir_); }

  // A project of Ms with (Music) a tone of as long.
  std::string Project(int32_t Ms, bool Music) {
    std::string tone;
    if (Music) {
      tone = Dir_ + "/tone.wav";
      const std::string sox = "sox -D -n -r 44100 -c 2 -b 16 '" + tone + "' synth " + std::to_string(Ms / 1000.0) +
                              " sine 440 sine 660 vol 0.5";
      EXPECT_EQ(std::system(sox.c_str()), 0);
    }
    const std::string file = Dir_ + "/show.xyl";
    std::ofstream(file, std::ios::binary) << ProjectText({{Ms, 0x0000FF}}, tone, Ms);
    return file;
  }

  core::TRef<TAudioServer> Start(const TChannelReader& Reader, const std::string& ProjectFile) {
    auto server = core::New<TAudioServer>();
    server->ButtonsFolder = Buttons();
    EXPECT_TRUE(server->Setup(core::UTF8ToUTF16(Reader.Spec()), core::UTF8ToUTF16(ProjectFile)))
        << core::UTF16ToUTF8(server->LastError());
    return server;
  }

  core::UString Buttons() const { return core::UTF8ToUTF16(Dir_ + "/All/Buttons/"); }

  std::string Dir_;
};

// The WAV writer's bare data of the project's mix at 48000 Hz, made apart.
std::vector<uint8_t> WriterData(const std::string& ProjectFile, const core::UString& Buttons) {
  project::TOpenProjectFlags flags;
  auto doc = project::OpenProjectFile(core::UTF8ToUTF16(ProjectFile), Buttons,
                                      project::kProgramVersionText, false, flags, false);
  auto source = CreateProjectAudioSource(doc.Get(), 48000);
  if (!source) return {};
  auto stream = core::New<core::TMemoryStream>();
  if (!WriteWavFile(stream.Get(), source.Get(), 48000, {}, false)) return {};
  return {stream->Memory(), stream->Memory() + stream->Size()};
}

TEST_F(AudioServer, TenSecondsGoAsTheSizeThen468PiecesAndOneOf3072) {
  const std::string project = Project(10000, true);
  TChannelReader reader(65536);
  ASSERT_TRUE(reader.Ready());
  auto server = Start(reader, project);
  const std::vector<uint8_t> got = reader.Read();
  server->WaitFor();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(TChannelReader::SizeOf(got), 1920000u);
  EXPECT_EQ(got.size(), 4u + 1920000u);
  EXPECT_EQ(server->PiecesSent(), 469);
  EXPECT_EQ(server->LastPiece(), 3072);
  const std::vector<uint8_t> want = WriterData(project, Buttons());
  ASSERT_EQ(want.size(), 1920000u);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + 4));
  EXPECT_TRUE(reader.Closed());
}

TEST_F(AudioServer, AReaderClosingAfterTheSizeStopsItWithinOnePiece) {
  const std::string project = Project(10000, true);
  TChannelReader reader(8192);
  auto server = Start(reader, project);
  const std::vector<uint8_t> size = reader.Read(4);
  EXPECT_EQ(TChannelReader::SizeOf(size), 1920000u);
  const auto start = std::chrono::steady_clock::now();
  server->WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // What was in the ring (8192) and the piece that saw the close.
  EXPECT_LE(server->BytesSent(), 8192 + kAudioServerPiece);
}

// A project without sound has no mix: the size 0, then the closed channel.
TEST_F(AudioServer, ASilentProjectSendsSizeZeroAndCloses) {
  const std::string project = Project(3000, false);
  TChannelReader reader(4096);
  auto server = Start(reader, project);
  const std::vector<uint8_t> got = reader.Read();
  server->WaitFor();
  EXPECT_EQ(got, std::vector<uint8_t>(4, 0));
  EXPECT_TRUE(reader.Closed());
  EXPECT_EQ(server->PiecesSent(), 0);
}

// Nobody empties the ring: the write waits, and ends once the owner says the
// reader is gone.
TEST_F(AudioServer, AbandonEndsAWriteThatWaitsForRoom) {
  const std::string project = Project(10000, true);
  TChannelReader reader(8192);
  auto server = Start(reader, project);
  for (int i = 0; i < 500 && reader.Fill() < 8192; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(reader.Fill(), 8192);
  const auto start = std::chrono::steady_clock::now();
  server->Abandon();
  server->WaitFor();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_LE(server->BytesSent(), 8192);
}

TEST_F(AudioServer, NoChannelOrNoProjectStartsNothing) {
  auto server = core::New<TAudioServer>();
  EXPECT_FALSE(server->Setup(u"4096:{00000000-0000-0000-0000-000000000000}", u"/x.xyl"));
  EXPECT_NE(core::UTF16ToUTF8(server->LastError()).find("no channel"), std::string::npos);
  TChannelReader reader(4096);
  auto second = core::New<TAudioServer>();
  second->ButtonsFolder = Buttons();
  EXPECT_FALSE(second->Setup(core::UTF8ToUTF16(reader.Spec()), core::UTF8ToUTF16(Dir_ + "/gone.xyl")));
  EXPECT_NE(core::UTF16ToUTF8(second->LastError()).find("not found"), std::string::npos);
  // The reader waiting for the size learns that none comes.
  EXPECT_TRUE(reader.Closed());
  EXPECT_EQ(second->State(), core::TActiveMonitor::stNeverStarted);
}

// The "-audserver" mode: its hidden form holds the server. The mix sent
// (here a silent one), the completion ends the form with result 1 and the
// application; a form released while the write waits for room stops it; the
// released form frees the server and what it held.
class AudioServerMode : public AudioServer {
 protected:
  void SetUp() override {
    AudioServer::SetUp();
    // The mode opens projects with the button folder beside the program, as
    // the build makes it beside the programs (not beside the test programs).
    std::error_code e;
    std::filesystem::create_directories(core::UTF16ToUTF8(os::ExePath()) + "All/Buttons", e);
  }
  core::testing_support::TTestApplication App;
};

TEST_F(AudioServerMode, TheSentMixEndsTheFormWithResultOne) {
  const std::string project = Project(3000, false);
  TChannelReader reader(4096);
  core::TRef<gui::TFormServices> form = RunAudioServerMode(core::UTF8ToUTF16(reader.Spec() + "|" + project));
  ASSERT_NE(form, nullptr);
  core::TRef<TAudioServer> server(ServerOf<TAudioServer>(form.Get()));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(reader.Read(), std::vector<uint8_t>(4, 0));
  EXPECT_TRUE(core::testing_support::ProcessUntil(App, [&] { return App->GetTerminated(); }));
  EXPECT_EQ(ServerFormResult(form.Get()), 1);
  form.Reset();
  EXPECT_EQ(server->RefCount(), 1);  // the panel let go of its reference
  EXPECT_EQ(server->State(), core::TActiveMonitor::stDone);
}

TEST_F(AudioServerMode, ReleasingTheFormStopsAWriteThatWaitsForRoom) {
  const std::string project = Project(10000, true);
  TChannelReader reader(8192);
  core::TRef<gui::TFormServices> form = RunAudioServerMode(core::UTF8ToUTF16(reader.Spec() + "|" + project));
  ASSERT_NE(form, nullptr);
  core::TRef<TAudioServer> server(ServerOf<TAudioServer>(form.Get()));
  ASSERT_NE(server, nullptr);
  for (int i = 0; i < 500 && reader.Fill() < 8192; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(reader.Fill(), 8192);
  const auto start = std::chrono::steady_clock::now();
  form.Reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(server->RefCount(), 1);
  EXPECT_EQ(server->State(), core::TActiveMonitor::stDone);
  EXPECT_LE(server->BytesSent(), 8192);
}

// A refused start makes no form and ends the application at once.
TEST_F(AudioServerMode, ARefusedStartMakesNoForm) {
  EXPECT_EQ(RunAudioServerMode(u"4096:{00000000-0000-0000-0000-000000000000}|/x.xyl"), nullptr);
  EXPECT_TRUE(core::testing_support::ProcessUntil(App, [&] { return App->GetTerminated(); }));
}

}  // namespace
}  // namespace publish
