// The music player through SDL's disk driver at 44.1 kHz: a slide's comment
// sounds in the written PCM at its slide's begin after show time 0, within
// one device pass, and entered mid-way it sounds from the matching place of
// its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "engine/tests/engine_rig.h"
#include "engine/tests/engine_test_support.h"
#include "engine/xyl_music_player.h"
#include "media/channel_killer.h"
#include "media/music_classes.h"
#include "media/tests/audio_test_util.h"
#include "media/tests/music_test_util.h"
#include "media/win_timer_channel.h"

namespace engine {
namespace {

using test_support::ShowDocument;

constexpr int64_t kXylMusicPlayerDiskPass = 1024;  // device frames of one mixing pass
// The thread checker slows the player's steps: allow it three passes.
#if defined(__SANITIZE_THREAD__)
constexpr double kXylMusicPlayerDiskSlack = 3 * kXylMusicPlayerDiskPass;
#else
constexpr double kXylMusicPlayerDiskSlack = kXylMusicPlayerDiskPass;
#endif

struct TDiskRun {
  int64_t ZeroFrame = -1;  // the device frame of show time 0 (-1: unknown)
  std::vector<int16_t> Played;
};

// Plays the show of 3 x 5000 ms whose slide 2 carries a comment of the tone
// Wav, from show time From until the clock reaches Until.
TDiskRun PlayThroughDisk(const std::string& Wav, const std::string& Raw, double From, double Until) {
  TDiskRun Run;
  media_test::UseDriver("disk", Raw);
  {
    core::testing_support::TTestApplication App;
    const std::string Comment =
        "object Music:Music\nobject C:TSoundComment\nFileName=" + Wav + "\nDuration=3000\nend\nend\n";
    auto Doc = ShowDocument({5000, 5000, 5000}, {"opt_repeat=close"}, {"", Comment, ""});
    auto Accessor = scene::CreateRealFileAccessor();
    auto Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
    auto* Player = core::Create<TXylMusicPlayer>(Source.Get(), false);
    EXPECT_NE(Player->Device(), nullptr);
    Player->Start();
    Player->Seek(From, 100000);
    EXPECT_TRUE(core::testing_support::Eventually([&] { return Player->IsReady(); }));
    Player->SetPlaying(true);
    EXPECT_TRUE(core::testing_support::Eventually([&] { return Player->ClockRunning(); }));
    // Show time 0 in device frames: where the clock's buffer began, plus the
    // clock base (device time at show time 0).
    auto* Device = dynamic_cast<media::TMusicPlayerClass*>(Player->Device());
    auto* Timer = Device ? dynamic_cast<media::TwinTimerChannel*>(Device->Timer()) : nullptr;
    if (Timer && Timer->DirectSoundBuffer()) {
      const double Base = Player->DeviceTime() - Player->GetTime();
      Run.ZeroFrame = Timer->DirectSoundBuffer()->StartedAtFrame() + std::llround(Base * 44.1);
    }
    EXPECT_TRUE(core::testing_support::Eventually([&] { return Player->GetTime() >= Until; }, 30000));
    Player->Stop();
    Player->Free();
  }
  media::ShutdownChannelKiller();
  Run.Played = media_test::AsInt16(media_test::ReadBytes(Raw));
  return Run;
}

// The first frame that is not silent, or -1.
int64_t FirstSound(const std::vector<int16_t>& Samples) {
  auto It = std::find_if(Samples.begin(), Samples.end(), [](int16_t S) { return std::abs(S) > 8; });
  return It == Samples.end() ? -1 : int64_t(It - Samples.begin()) / 2;
}

TEST(MusicPlayerDisk, ACommentSoundsAtItsSlidesBegin) {
  media_test::TScratch Scratch;
  const std::string Wav = Scratch.Path("comment.wav"), Raw = Scratch.Path("out.raw");
  ASSERT_TRUE(media_test::MakeTone(Wav, "-r 44100 -c 2 -b 16", 4, "sine 440 vol 0.5"));
  // The comment starts at the player's first step past its begin: a loaded
  // machine may hold that step back, and a second run decides then (a fault
  // of the player is in every run).
  double Error = 0;
  int64_t Onset = -1;
  for (int32_t Attempt = 1; Attempt <= 2; ++Attempt) {
    const TDiskRun Run = PlayThroughDisk(Wav, Raw, 0, 6000);
    ASSERT_GE(Run.ZeroFrame, 0);
    Onset = FirstSound(Run.Played);
    ASSERT_GE(Onset, 0);
    Error = double(Onset - Run.ZeroFrame) - 220500.0;
    RecordProperty("run" + std::to_string(Attempt) + "_onset_error", std::to_string(int64_t(Error)));
    if (std::abs(Error) <= kXylMusicPlayerDiskSlack) break;
  }
  EXPECT_LE(std::abs(Error), kXylMusicPlayerDiskSlack) << "onset " << Onset << ", " << Error << " frames from 220500";
}

// Entered at 6000 ms, a second into the comment: its first sound is the
// file's from 1000 ms (compared by cross-correlation over 0.2 s).
TEST(MusicPlayerDisk, EnteredMidWayItSoundsFromTheMatchingPlace) {
  media_test::TScratch Scratch;
  const std::string Wav = Scratch.Path("comment.wav"), Raw = Scratch.Path("out.raw");
  ASSERT_TRUE(media_test::MakeTone(Wav, "-r 44100 -c 2 -b 16", 4, "sine 200-2000 vol 0.5"));
  const TDiskRun Run = PlayThroughDisk(Wav, Raw, 6000, 7000);
  const int64_t Onset = FirstSound(Run.Played);
  ASSERT_GE(Onset, 0);
  const std::string Ref = test_support::CommandOutput("ffmpeg -v quiet -i '" + Wav + "' -f s16le -ac 2 -ar 44100 -");
  std::vector<int16_t> File(Ref.size() / 2);
  std::memcpy(File.data(), Ref.data(), File.size() * 2);
  // After the 10 ms fade-in, 0.2 s of the left channel against the file
  // around 1000 ms: the best lag is within one pass of 44100 frames.
  constexpr int64_t kSkip = 882, kLength = 8820;
  ASSERT_GE(int64_t(Run.Played.size()) / 2, Onset + kSkip + kLength);
  int64_t BestLag = 0;
  double Best = -2;
  for (int64_t At = 44100 - 4 * kXylMusicPlayerDiskPass; At <= 44100 + 4 * kXylMusicPlayerDiskPass; ++At) {
    double Sab = 0, Saa = 0, Sbb = 0;
    for (int64_t I = 0; I < kLength; I += 2) {
      const double A = Run.Played[size_t(2 * (Onset + kSkip + I))];
      const double B = File[size_t(2 * (At + kSkip + I))];
      Sab += A * B;
      Saa += A * A;
      Sbb += B * B;
    }
    const double R = Sab / std::sqrt(Saa * Sbb + 1e-9);
    if (R > Best) {
      Best = R;
      BestLag = At;
    }
  }
  EXPECT_GT(Best, 0.9);
  EXPECT_NEAR(double(BestLag), 44100.0, kXylMusicPlayerDiskSlack) << "correlation " << Best;
}

}  // namespace
}  // namespace engine
