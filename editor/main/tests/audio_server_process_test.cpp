// Xylomar as the "-audserver" process: a reader of the test's own makes the
// channel block and takes the stream (the size, then exactly the WAV
// writer's data of the project at 48000 Hz); a reader that closes after the
// size ends the server; a reader killed while the ring is full ends it too.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/stream.h"
#include "core/utf8.h"
#include "editor/main/process_modes.h"
#include "editor/main/tests/mode_process.h"
#include "project/open_project.h"
#include "project/version_text.h"
#include "publish/audio/project_audio_source.h"
#include "publish/audio/wav_writer.h"
#include "publish/frame_server/tests/frame_server_test_support.h"
#include "publish/video_export/tests/channel_reader.h"

namespace editor {
namespace {

using publish::test_support::TChannelReader;
using publish::test_support::TTempFolder;
using test_modes::ProjectText;
using test_modes::TModeRun;
using test_modes::XylomarProgram;

// A show of Ms with a tone of as long.
std::string MusicProject(const TTempFolder& Folder, int32_t Ms) {
  const std::string tone = Folder.Path + "/tone.wav";
  const std::string sox = "sox -D -n -r 44100 -c 2 -b 16 '" + tone + "' synth " + std::to_string(Ms / 1000.0) +
                          " sine 440 sine 660 vol 0.5";
  EXPECT_EQ(std::system(sox.c_str()), 0);
  return Folder.Write("show.xyl", ProjectText({{Ms, 0x0000FF}}, tone, Ms));
}

std::vector<uint8_t> WriterData(const std::string& ProjectFile) {
  std::filesystem::create_directories(std::filesystem::path(ProjectFile).parent_path() / "All/Buttons");
  project::TOpenProjectFlags flags;
  const core::UString buttons =
      core::UTF8ToUTF16((std::filesystem::path(ProjectFile).parent_path() / "All/Buttons/").string());
  auto doc = project::OpenProjectFile(core::UTF8ToUTF16(ProjectFile), buttons, project::kProgramVersionText, false,
                                      flags, false);
  auto source = publish::CreateProjectAudioSource(doc.Get(), 48000);
  if (!source) return {};
  auto stream = core::New<core::TMemoryStream>();
  if (!publish::WriteWavFile(stream.Get(), source.Get(), 48000, {}, false)) return {};
  return {stream->Memory(), stream->Memory() + stream->Size()};
}

TEST(AudioServerProcess, SendsTheSizeThenTheWriterDataAt48000) {
  TTempFolder folder;
  const std::string project = MusicProject(folder, 10000);
  TChannelReader reader(65536);
  ASSERT_TRUE(reader.Ready());
  TModeRun server({XylomarProgram(), "-audserver", reader.Spec() + "|" + project}, folder.Path + "/err.txt");
  const std::vector<uint8_t> got = reader.Read();
  EXPECT_EQ(server.WaitExit(60000), ecOk) << server.Err();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(TChannelReader::SizeOf(got), 1920000u);
  const std::vector<uint8_t> want = WriterData(project);
  ASSERT_EQ(want.size(), 1920000u);
  ASSERT_EQ(got.size(), 4 + want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + 4));
}

TEST(AudioServerProcess, AReaderClosingAfterTheSizeEndsTheServer) {
  TTempFolder folder;
  const std::string project = MusicProject(folder, 10000);
  TChannelReader reader(8192);
  TModeRun server({XylomarProgram(), "-audserver", reader.Spec() + "|" + project}, folder.Path + "/err.txt");
  EXPECT_EQ(TChannelReader::SizeOf(reader.Read(4)), 1920000u);
  EXPECT_EQ(server.WaitExit(20000), ecOk) << server.Err();
}

TEST(AudioServerProcess, ABadChannelOrProjectEndsAtOnce) {
  TTempFolder folder;
  TChannelReader reader(4096);
  TModeRun bad({XylomarProgram(), "-audserver", "4096:{00000000-0000-0000-0000-000000000000}|x"},
               folder.Path + "/err1.txt");
  EXPECT_EQ(bad.WaitExit(20000), ecFailed);
  TModeRun gone({XylomarProgram(), "-audserver", reader.Spec() + "|" + folder.Path + "/gone.xyl"},
                folder.Path + "/err2.txt");
  EXPECT_EQ(gone.WaitExit(20000), ecFailed);
  EXPECT_TRUE(reader.Read().empty());  // closed at once, no size
}

// The reader starts the server and is killed while the ring is full: nobody
// will free room again, and the server must not wait for it. The test
// adopts the orphaned server (a subreaper) to see it end.
TEST(AudioServerProcess, AReaderKilledWhileTheRingIsFullEndsTheServer) {
  TTempFolder folder;
  const std::string project = MusicProject(folder, 10000);
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string program = XylomarProgram();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t readerPid = ::fork();
  if (readerPid == 0) {
    ::close(fds[0]);
    TChannelReader reader(8192);
    const std::string params = reader.Spec() + "|" + project;
    const pid_t server = ::fork();
    if (server == 0) {
      ::execl(program.c_str(), program.c_str(), "-audserver", params.c_str(), nullptr);
      ::_exit(127);
    }
    // The size and nothing more: the ring fills and stays full.
    (void)reader.Read(4, false);
    const std::string pid = std::to_string(server) + "\n";
    if (::write(fds[1], pid.data(), pid.size()) < 0) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  char text[32] = {};
  ASSERT_GT(::read(fds[0], text, sizeof text - 1), 0);
  ::close(fds[0]);
  const pid_t serverPid = std::atoi(text);
  ASSERT_GT(serverPid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the ring is full by now
  ::kill(readerPid, SIGKILL);
  ::waitpid(readerPid, nullptr, 0);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = ::waitpid(serverPid, &status, WNOHANG) == serverPid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(serverPid, SIGKILL);
    ::waitpid(serverPid, nullptr, 0);
  }
  EXPECT_TRUE(ended) << "the server still waits for its reader";
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace editor
