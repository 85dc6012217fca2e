/*
 * Checks the worker thread that finds a media file's width, height and duration and hands them to
 * the GUI thread through a callback. The fixture owns the worker and records each answer as one
 * text of name, width, height and milliseconds. Most tests send a request and then process the
 * application's messages until an answer arrives, since nothing is delivered without that.
 * Expected values come from the identify and ffprobe tools, so both must be installed.
 */
#include "project/image_size_thread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "media/ffmpeg_video_source.h"
#include "media/media_units.h"
#include "tests/support/test_paths.h"

namespace project {
namespace {

using core::test_support::CommandText;
using core::testing_support::Eventually;
using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;

std::string MediaFixture(const std::string& Name) {
  return test_support::FixtureDir("single_media") + "/" + Name;
}
UString SizeU(const std::string& S) { return core::UTF8ToUTF16(S); }

// ffprobe prints seconds as a decimal number; 1.5 becomes 1500. The result is rounded, as cutting
// off could be one millisecond short.
int32_t FfprobeMs(const std::string& File) {
  return int32_t(std::lround(
      std::stod(CommandText("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + File + "'")) *
      1000));
}

// The worker's answers as the GUI thread receives them.
class ImageInfoThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    media::StartFFmpegVideoSourceUnit();
    media::EnsureMediaUnits();
    Info = core::Create<TThreadImageInfo>(true);
    // The callback captures the fixture, so the worker must be gone before the fixture is;
    // TearDown sees to that.
    Info->OnInfo = [this](TThreadImageInfo* Sender, uint16_t W, uint16_t H, int32_t Ms, const UString& Name) {
      EXPECT_EQ(Sender, Info);
      Answers.push_back(core::UTF16ToUTF8(Name) + " " + std::to_string(W) + " " + std::to_string(H) + " " +
                        std::to_string(Ms));
    };
  }
  // One test frees the worker itself and leaves Info null, so this call has to accept null.
  void TearDown() override { core::TerminateAndFree(Info); }
  // Waits for the number of answers to grow, not for a certain name, so no other request may be
  // outstanding. On a timeout the test fails and an empty text comes back.
  std::string Ask(const std::string& File) {
    const size_t before = Answers.size();
    Info->Request(SizeU(File));
    EXPECT_TRUE(ProcessUntil(app, [&] { return Answers.size() > before; }));
    return Answers.size() > before ? Answers.back() : std::string();
  }

  TTestApplication app;
  TThreadImageInfo* Info = nullptr;
  std::vector<std::string> Answers;
};

// A picture has duration 0, and a sound has width and height 0.
TEST_F(ImageInfoThreads, AnswersMatchTheTools) {
  const std::string png = MediaFixture("big.png"), mp4 = MediaFixture("clip2.mp4"),
                    wav = MediaFixture("tone.wav");
  EXPECT_EQ(Ask(png), png + " " + CommandText("identify -format '%w %h' '" + png + "'") + " 0");
  std::string size = CommandText(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
      "-of csv=s=x:p=0 '" +
      mp4 + "'");
  // ffprobe joins the two sizes with an x, as in 640x480; the recorded answers use a space.
  size[size.find('x')] = ' ';
  EXPECT_EQ(Ask(mp4), mp4 + " " + size + " " + std::to_string(FfprobeMs(mp4)));
  EXPECT_EQ(Ask(wav), wav + " 0 0 " + std::to_string(FfprobeMs(wav)));
}

// A failed probe still sends an answer, so the asker is not left waiting.
TEST_F(ImageInfoThreads, AMissingFileOrAFolderGivesZeros) {
  const std::string missing = ::testing::TempDir() + "no such picture.png";
  EXPECT_EQ(Ask(missing), missing + " 0 0 0");
  const std::string folder = test_support::FixtureDir("single_media");
  EXPECT_EQ(Ask(folder), folder + " 0 0 0");
}

// A pipe under a picture's, a sound's or a video's name is no file to probe:
// opening it would wait for a writer that never comes.
TEST_F(ImageInfoThreads, APipeUnderAMediaNameGivesZeros) {
  // The process id keeps test runs at the same time out of each other's folder.
  const std::string folder = ::testing::TempDir() + "xyl_info_pipe_" + std::to_string(::getpid());
  ::mkdir(folder.c_str(), 0700);
  for (const char* name : {"/p.png", "/p.jpg", "/p.wav", "/p.mp4"}) {
    const std::string pipe = folder + name;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(Ask(pipe), pipe + " 0 0 0");
    ::unlink(pipe.c_str());
  }
  ::rmdir(folder.c_str());
}

// A newer request replaces the older ones, even when their probing has already begun. Repeating
// the round five times gives the threads a chance to interleave differently.
TEST_F(ImageInfoThreads, OnlyTheLatestOfQuickRequestsIsDelivered) {
  const std::string a = MediaFixture("big.png"), b = MediaFixture("tone.wav"), c = MediaFixture("clip2.mp4");
  for (int round = 0; round < 5; ++round) {
    Answers.clear();
    Info->Request(SizeU(a));
    Info->Request(SizeU(b));
    Info->Request(SizeU(c));
    ASSERT_TRUE(ProcessUntil(app, [&] { return !Answers.empty(); }));
    // Whatever was probed of A or B meanwhile arrives and is dropped.
    core::SleepMs(50);
    // Processes messages once more after the pause, so that a late answer for A or B would show up
    // in the count below.
    app->ProcessMessages();
    ASSERT_EQ(Answers.size(), 1u);
    EXPECT_EQ(Answers[0].substr(0, c.size()), c);
  }
}

// A second request for the same name must not be swallowed as a duplicate.
TEST_F(ImageInfoThreads, ARepeatedRequestIsAnsweredAgain) {
  const std::string png = MediaFixture("big.png");
  const std::string first = Ask(png);
  EXPECT_EQ(Ask(png), first);
  EXPECT_EQ(Answers.size(), 2u);
}

// The pause lets the probe finish, so its answer meets the empty callback when the messages are
// processed.
TEST_F(ImageInfoThreads, WithoutACallbackAnswersAreDropped) {
  Info->OnInfo = nullptr;
  Info->Request(SizeU(MediaFixture("big.png")));
  core::SleepMs(100);
  app->ProcessMessages();
  EXPECT_TRUE(Answers.empty());
}

// The worker is freed with no request made; no message or object may stay queued for it
// afterwards.
TEST_F(ImageInfoThreads, StoppingWhileWaitingPostsNothing) {
  core::TerminateAndFree(Info);
  Info = nullptr;
  app->ProcessMessages();
  EXPECT_TRUE(Answers.empty());
  EXPECT_EQ(core::Postman()->PendingCount(), 0);
  EXPECT_EQ(app->PendingObjectCount(), 0);
}

// Calls the probe directly, without a thread or an application.
TEST(ImageInfoProbe, ANewInfoHoldsZerosAndAnEmptyNameProbesNothing) {
  TImageInfo info;
  EXPECT_EQ(info.Width, 0);
  EXPECT_EQ(info.Duration, 0);
  EXPECT_TRUE(info.FileName.empty());
  info.FileName = u"";
  TThreadImageInfo::Probe(info);
  EXPECT_EQ(info.Width + info.Height + info.Duration, 0);
}

}  // namespace
}  // namespace project
