// Pictures and sound in step through SDL's disk driver: a 60 s script of plays,
// pauses, seeks and resumes of a show whose soundtrack runs in sync mode;
// for every frame the engine makes while it plays, the sound written at the
// device position of that moment is the soundtrack at the frame's show time
// within one device pass (found by cross-correlation with the decoded file);
// under load one frame in a hundred may miss it.
// Frames are taken just after the output takes a pass, when its position is
// known to the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ticks.h"
#include "engine/tests/engine_rig.h"
#include "engine/tests/engine_test_support.h"
#include "media/channel_killer.h"
#include "media/music_classes.h"
#include "media/tests/audio_test_util.h"
#include "media/tests/music_test_util.h"
#include "media/win_timer_channel.h"

namespace engine {
namespace {

using test_support::ShowDocument;

constexpr int64_t kPass = 1024;
// One pass, plus what the measure adds: the device position is read at most
// 1 ms (44 frames) after the pass that set it.
// After a start the sound needs a moment (the sequence's channels are
// rebuilt and opened on the loader's thread): frames that soon are not
// compared.
constexpr int64_t kSlack = kPass + 44;
constexpr uint64_t kSettleMs = 150;

struct TFrame {
  int64_t DeviceFrame;
  double ShowTime;
};

// The device frame the output is taking now (the clock buffer plays from
// its first use on), or -1.
int64_t DeviceFrameNow(TXylMusicPlayer* Player) {
  auto* Device = dynamic_cast<media::TMusicPlayerClass*>(Player->Device());
  if (!Device) return -1;
  Device->GetClockTime();  // under the clock's lock: the timer it made is seen whole
  auto* Timer = dynamic_cast<media::TwinTimerChannel*>(Device->Timer());
  platform::TSoundBuffer* Buffer = Timer ? Timer->DirectSoundBuffer() : nullptr;
  if (!Buffer || Buffer->StartedAtFrame() < 0) return -1;
  return Buffer->StartedAtFrame() + int64_t(Buffer->PlayedFrames());
}

TEST(EngineAudioVideo, EveryFrameHearsItsShowTime) {
  media_test::TScratch Scratch;
  const std::string Wav = Scratch.Path("music.wav"), Raw = Scratch.Path("out.raw");
  ASSERT_TRUE(media_test::MakeTone(Wav, "-r 44100 -c 2 -b 16", 40, "whitenoise vol 0.5"));
  const std::string Soundtrack = "object Music:Music\nobject T:TMusicTrack\nobject I:TMusicItem\nFileName=" + Wav +
                                 "\nDuration=40000\nend\nend\nend";
  media_test::UseDriver("disk", Raw);
  std::vector<TFrame> Frames;
  {
    test_support::TEngineRig Rig;
    media::MusicPlayerFactory = Rig.Device.Saved;  // the real output
    Rig.Open(ShowDocument({10000, 10000, 10000, 10000},
                          {"opt_repeat=repeat", "opt_syncmode=1", "opt_pausewheninactive=0", Soundtrack})
                 .Get());
    // (elapsed ms, what happens): 1 play, 2 pause, 3 seek.
    struct TStep {
      uint64_t At;
      int32_t What;
      double Time;
    } Script[] = {{0, 1, 0},         {4000, 2, 0},      {5000, 3, 20000},  {5000, 1, 0},   {9000, 3, 3000},
                  {12000, 2, 0},     {13000, 1, 0},     {17000, 3, 30000}, {21000, 2, 0},  {22500, 1, 0},
                  {26000, 3, 38000}, {31000, 3, 12500}, {34000, 2, 0},     {35000, 1, 0},  {38000, 3, 100},
                  {42000, 2, 0},     {43000, 3, 25000}, {44000, 1, 0},     {49000, 3, 7000}, {53000, 2, 0},
                  {54000, 1, 0},     {60000, 2, 0}};
    const uint64_t Begin = core::GetCurrentTicks();
    size_t Next = 0;
    uint64_t SettledAfter = 0;
    for (;;) {
      const uint64_t Now = core::GetCurrentTicks() - Begin;
      while (Next < std::size(Script) && Script[Next].At <= Now) {
        const TStep& S = Script[Next++];
        if (S.What == 1) Rig.Engine->SetPause(false);
        if (S.What == 2) Rig.Engine->SetPause(true);
        if (S.What == 3) Rig.Engine->SetPosition(S.Time);
        SettledAfter = Now + kSettleMs;  // past the start of the sound and its fade-in
      }
      if (Next == std::size(Script)) break;
      // A frame just after the output took a pass: the device position is
      // known to the frame then (between passes it stands still).
      TXylMusicPlayer* Player = Rig.Engine->MusicPlayer();
      const int64_t Before = Player ? DeviceFrameNow(Player) : -1;
      for (int32_t Wait = 0; Wait < 40 && Player && DeviceFrameNow(Player) == Before; ++Wait) core::SleepMs(1);
      Rig.Pass();
      Player = Rig.Engine->MusicPlayer();
      if (Now >= SettledAfter && Rig.Engine->Active() && Player && Player->ClockRunning()) {
        const int64_t At = DeviceFrameNow(Player);
        if (At >= 0) Frames.push_back({At, Rig.Engine->Loader()->Clock()->GetTime()});
      }
    }
  }
  media::ShutdownChannelKiller();
  ASSERT_GT(Frames.size(), 1000u);

  const std::vector<int16_t> Played = media_test::AsInt16(media_test::ReadBytes(Raw));
  const std::string Ref = test_support::CommandOutput("ffmpeg -v quiet -i '" + Wav + "' -f s16le -ac 2 -ar 44100 -");
  std::vector<int16_t> File(Ref.size() / 2);
  std::memcpy(File.data(), Ref.data(), File.size() * 2);
  constexpr int64_t kWindow = 1024, kSearch = 2 * kPass;
  int32_t Checked = 0, Off = 0;
  std::string Report;  // show time: error / correlation of the frames off
  int64_t Worst = 0;
  for (size_t F = 0; F < Frames.size(); F += 3) {
    const int64_t At = Frames[F].DeviceFrame;
    const int64_t Expected = std::llround(std::fmod(Frames[F].ShowTime, 40000.0) * 44.1);
    if (At + kWindow >= int64_t(Played.size()) / 2) continue;
    if (Expected - kSearch < 0 || Expected + kSearch + kWindow >= int64_t(File.size()) / 2) continue;
    double Best = -2;
    int64_t BestAt = 0;
    for (int64_t Lag = Expected - kSearch; Lag <= Expected + kSearch; ++Lag) {
      double Sab = 0, Saa = 0, Sbb = 0;
      for (int64_t I = 0; I < kWindow; I += 8) {
        const double A = Played[size_t(2 * (At + I))], B = File[size_t(2 * (Lag + I))];
        Sab += A * B;
        Saa += A * A;
        Sbb += B * B;
      }
      const double R = Sab / std::sqrt(Saa * Sbb + 1e-9);
      if (R > Best) {
        Best = R;
        BestAt = Lag;
      }
    }
    ++Checked;
    const int64_t Error = std::abs(BestAt - Expected);
    Worst = std::max(Worst, Best > 0.5 ? Error : int64_t(1) << 40);
    if (Best <= 0.5 || Error > kSlack) {
      ++Off;
      Report += " " + std::to_string(int64_t(Frames[F].ShowTime)) + ":" + std::to_string(Error) + "/" +
                std::to_string(Best).substr(0, 4);
    }
  }
  RecordProperty("worst_samples", std::to_string(Worst));
  RecordProperty("frames_off", std::to_string(Off) + " of " + std::to_string(Checked) + ":" + Report);
#if defined(__SANITIZE_THREAD__)
  // The thread checker slows the output's threads below real time: the run
  // checks the threads, not the timing.
  GTEST_SKIP() << "timing not compared under the thread checker (" << Off << " of " << Checked << " off)";
#endif
  EXPECT_GT(Checked, 300);
  // On a loaded machine a channel may start late (the player's step or the
  // mixing thread delayed) and keeps that lag until the next stop: one frame
  // in a hundred may be off.
  EXPECT_LE(Off * 100, Checked) << "of " << Checked << " frames; worst " << Worst << " samples;" << Report;
}

}  // namespace
}  // namespace engine
