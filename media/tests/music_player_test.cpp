// The music player end to end through SDL's disk driver: what the output
// wrote is compared sample by sample with a mix computed here from the
// decoded sources, and the channel rules are checked on the dummy driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "audio_test_util.h"
#include "media/decoder_factory.h"
#include "media/music_channel.h"
#include "media/music_classes.h"
#include "media/win_timer_channel.h"
#include "music_test_util.h"

namespace {

using namespace media_test;
using media::TChannel;
using media::TMusicPlayer;

const char* const kStereo = "-r 44100 -c 2 -b 16";

// The samples an instance adds to the mix: its source scaled frame by frame
// by the fade gain, stepped in single precision, products rounded half to even.
std::vector<int32_t> Faded(const std::vector<int16_t>& Source, int Channels, int32_t FadeInFrames,
                           int64_t FadeOutStart, int32_t FadeOutFrames) {
  std::vector<int32_t> out(Source.size());
  float gain = 0.0f, step = 1.0f / float(FadeInFrames);
  bool fadingIn = true, fadingOut = false;
  const int64_t frames = int64_t(Source.size()) / Channels;
  for (int64_t f = 0; f < frames; ++f) {
    if (f == FadeOutStart) {
      fadingIn = false;
      fadingOut = true;
      step = 1.0f / float(FadeOutFrames);
    }
    for (int c = 0; c < Channels; ++c) {
      const int16_t s = Source[size_t(f * Channels + c)];
      out[size_t(f * Channels + c)] = fadingIn || fadingOut ? int32_t(std::lrint(float(s) * gain)) : s;
    }
    if (fadingIn) {
      gain += step;
      if (gain >= 1.0f) {
        gain = 1.0f;
        fadingIn = false;
      }
    } else if (fadingOut) {
      gain = std::max(gain - step, 0.0f);
    }
  }
  return out;
}

TEST(MusicPlayer, TwoOverlappingChannelsWithFadesPlayAsTheirMix) {
  TScratch scratch;
  const std::string a = scratch.Path("a.wav"), b = scratch.Path("b.wav"), raw = scratch.Path("out.raw");
  ASSERT_TRUE(MakeTone(a, kStereo, 2.5, "sine 440 sine 550 vol 0.3"));
  ASSERT_TRUE(MakeTone(b, kStereo, 2.0, "sine 660 sine 770 vol 0.3"));
  UseDriver("disk", raw);
  int64_t startA = -1, startB = -1, fadeOutA = -1;
  std::atomic<int> endsA{0}, endsB{0};
  {
    TMusicPlayer* player = media::MusicPlayerFactory();
    ASSERT_NE(player, nullptr);
    TChannel* chA = player->AddChannel(U(a), -1);
    TChannel* chB = player->AddChannel(U(b), -1);
    ASSERT_TRUE(chA && chB);
    chA->OnEnd = [&](TChannel*) { endsA++; };
    chB->OnEnd = [&](TChannel*) { endsB++; };
    media::TMusicChannel* instanceA = CurrentInstance(chA);
    media::TMusicChannel* instanceB = CurrentInstance(chB);
    // Kept alive past the killer's hand-back, so the test may read them late.
    instanceA->_AddRef();
    instanceB->_AddRef();
    platform::TSoundDevice* device =
        static_cast<media::TWinWaveOutDevice*>(static_cast<media::TMusicPlayerClass*>(player)->Device())
            ->DirectSound()
            .get();
    const int64_t consumedBeforeA = int64_t(device->ConsumedFrames());
    ASSERT_TRUE(chA->Play(200));
    ASSERT_TRUE(WaitUntil([&] { return OutputOf(instanceA)->StartedAtFrame() >= 0; }));
    const int64_t consumedAfterA = int64_t(device->ConsumedFrames());
    SleepFor(600);
    // What A has played around each step, in A's frames (its buffer runs at
    // the device rate): B starts and A's fade begins between two readings.
    const int64_t playedBeforeB = int64_t(OutputOf(instanceA)->PlayedFrames());
    ASSERT_TRUE(chB->Play(300));
    ASSERT_TRUE(WaitUntil([&] { return OutputOf(instanceB)->StartedAtFrame() >= 0; }));
    const int64_t playedAfterB = int64_t(OutputOf(instanceA)->PlayedFrames());
    SleepFor(500);
    const int64_t playedBeforeStop = int64_t(OutputOf(instanceA)->PlayedFrames());
    ASSERT_TRUE(chA->Stop(400));
    ASSERT_TRUE(WaitUntil([&] { return instanceA->FadeOutStartFrame() >= 0; }));
    const int64_t playedAfterStop = int64_t(OutputOf(instanceA)->PlayedFrames());
    startA = OutputOf(instanceA)->StartedAtFrame();
    startB = OutputOf(instanceB)->StartedAtFrame();
    fadeOutA = instanceA->FadeOutStartFrame();
    EXPECT_GE(startA, consumedBeforeA);
    EXPECT_LE(startA, consumedAfterA);
    EXPECT_GE(startB - startA, playedBeforeB);
    EXPECT_LE(startB - startA, playedAfterB);
    // The fade begins 25 ms past the write cursor, which is one device pass
    // (1024 frames) and the frame of the linear step ahead of the play cursor.
    const int64_t fadeLead = 1026 + 44100 / 40;
    EXPECT_GE(fadeOutA, playedBeforeStop + fadeLead);
    EXPECT_LE(fadeOutA, playedAfterStop + fadeLead);
    ASSERT_TRUE(WaitUntil([&] { return endsB == 1 && CurrentInstance(chA) == nullptr; }));
    SleepFor(200);
    instanceA->Free();
    instanceB->Free();
    chA->Free();
    chB->Free();
    player->Free();
  }
  EXPECT_EQ(endsA, 0);  // stopped, not ended
  EXPECT_EQ(endsB, 1);

  const TDecoded da = DecodeFile(a), db = DecodeFile(b);
  ASSERT_TRUE(da.Opened && db.Opened);
  const std::vector<int32_t> va =
      Faded(AsInt16(da.Bytes), 2, 44100 * 200 / 1000, fadeOutA, 44100 * 400 / 1000);
  const std::vector<int32_t> vb = Faded(AsInt16(db.Bytes), 2, 44100 * 300 / 1000, -1, 1);
  const std::vector<int16_t> played = AsInt16(ReadBytes(raw));
  const int64_t endB = startB + int64_t(vb.size() / 2);
  ASSERT_LT(startA, startB);
  ASSERT_GT(fadeOutA, 0);

  // The disk driver writes silence of its own while the device is still
  // paused after opening, so the file lags the mix by those frames: found
  // from A's first audible sample, then every other sample must agree.
  std::vector<int32_t> mix(played.size() + vb.size() + va.size(), 0);
  for (size_t i = 0; i < va.size(); ++i) mix[size_t(startA) * 2 + i] += va[i];
  for (size_t i = 0; i < vb.size(); ++i) mix[size_t(startB) * 2 + i] += vb[i];
  auto firstSound = std::find_if(played.begin(), played.end(), [](int16_t s) { return s != 0; });
  auto firstMixed = std::find_if(mix.begin(), mix.end(), [](int32_t s) { return s != 0; });
  ASSERT_NE(firstSound, played.end());
  const int64_t lag = (firstSound - played.begin()) - (firstMixed - mix.begin());
  ASSERT_EQ(lag % 2, 0);
  ASSERT_GE(lag, 0);
  ASSERT_LE(lag / 2, 16384);  // a few device passes at most
  // Whole passes of 1024 frames: every buffer starts at a pass boundary, so
  // the mix and the file may differ only by the driver's own passes.
  ASSERT_EQ(lag / 2 % 1024, 0) << lag / 2;
  ASSERT_GE(int64_t(played.size()) - lag, 2 * endB);
  int maxDiff = 0;
  size_t worst = 0;
  for (size_t i = 0; i < played.size(); ++i) {
    const int expected = int64_t(i) < lag ? 0 : std::clamp(mix[size_t(int64_t(i) - lag)], -32768, 32767);
    const int diff = std::abs(expected - played[i]);
    if (diff > maxDiff) maxDiff = diff, worst = i;
  }
  EXPECT_LE(maxDiff, 1) << "at frame " << worst / 2 << " of " << played.size() / 2 << ", lag " << lag / 2;

  // Where the sound ends: A silent from the end of its 400 ms fade on (within
  // the float steps of the gain), nothing after B's last frame.
  auto lastSound = std::find_if(played.rbegin(), played.rend(), [](int16_t s) { return s != 0; });
  EXPECT_LE(int64_t(played.rend() - lastSound - lag) / 2, endB);
  EXPECT_GE(int64_t(played.rend() - lastSound - lag) / 2, endB - 10);
  for (int64_t i = fadeOutA + 44100 * 400 / 1000 + 16; i < int64_t(va.size() / 2); ++i) {
    ASSERT_EQ(va[size_t(2 * i)], 0) << i;
  }
}

// The player on the dummy driver: nothing is heard, the rules still hold.
class MusicPlayerRules : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDriver("dummy");
    File_ = Scratch_.Path("tone.wav");
    ASSERT_TRUE(MakeTone(File_, kStereo, 3, "sine 440 vol 0.3"));
    Player_ = media::MusicPlayerFactory();
    ASSERT_NE(Player_, nullptr);
  }
  void TearDown() override { core::Free(Player_); }

  TScratch Scratch_;
  std::string File_;
  TMusicPlayer* Player_ = nullptr;
};

TEST_F(MusicPlayerRules, PlayAndStopAnswerWhetherTheyChangedAnything) {
  TChannel* channel = Player_->AddChannel(U(File_), -1);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->GetDurationMs(), 3000);
  EXPECT_FALSE(channel->Stop(10));  // not playing
  EXPECT_TRUE(channel->Play(0));    // fades in over one frame
  EXPECT_FALSE(channel->Play(0));
  EXPECT_EQ(static_cast<media::TChannelMusic*>(channel)->Instances().size(), 1u);
  EXPECT_TRUE(channel->IsPlaying());
  // Until the output has taken some of the sound: a loaded machine may start it late.
  EXPECT_TRUE(WaitUntil([&] { return channel->GetPosition() > 0; }));
  // A fade longer than any stall of a loaded machine, so the stopping
  // instance is still there when the channel plays again.
  EXPECT_TRUE(channel->Stop(2000));
  const int32_t stoppedAt = channel->GetPosition();
  EXPECT_GT(stoppedAt, 0);
  EXPECT_FALSE(channel->IsPlaying());
  // Playing again at once makes a second instance while the first fades out.
  EXPECT_TRUE(channel->Play(100));
  auto instances = static_cast<media::TChannelMusic*>(channel)->Instances();
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_EQ(instances[0]->State(), media::TMusicChannel::stateStopping);
  EXPECT_EQ(instances[1]->State(), media::TMusicChannel::statePlaying);
  // The new instance starts where the old one was stopped.
  EXPECT_GE(channel->GetPosition(), stoppedAt);
  channel->Free();
}

TEST_F(MusicPlayerRules, SeekingAPlayingChannelCrossFadesIntoANewInstance) {
  TChannel* channel = Player_->AddChannel(U(File_), -1);
  ASSERT_TRUE(channel->Play(0));
  SleepFor(100);
  const auto before = static_cast<media::TChannelMusic*>(channel)->Instances();
  ASSERT_EQ(before.size(), 1u);
  channel->SetPosition(2000);
  auto instances = static_cast<media::TChannelMusic*>(channel)->Instances();
  // The old instance fades out over 10 ms: on a loaded machine it may be gone
  // already, but the playing one is always a new instance.
  ASSERT_GE(instances.size(), 1u);
  ASSERT_LE(instances.size(), 2u);
  EXPECT_NE(instances.back(), before[0]);
  if (instances.size() == 2) {
    EXPECT_EQ(instances[0]->State(), media::TMusicChannel::stateStopping);
  }
  EXPECT_TRUE(channel->IsPlaying());
  EXPECT_GE(channel->GetPosition(), 2000);
  EXPECT_LT(channel->GetPosition(), 2800);
  // The old instance goes once its 10 ms fade has played.
  EXPECT_TRUE(
      WaitUntil([&] { return static_cast<media::TChannelMusic*>(channel)->Instances().size() == 1; }));
  channel->Free();
}

TEST_F(MusicPlayerRules, PositionsBeforeTheStartOrFarPastTheEndStayInRange) {
  struct Case {
    int32_t Start;
    int32_t Least, Most;  // the position once the file has played to its end
  };
  for (Case c : {Case{-1000, 0, 5000}, Case{INT32_MIN, 0, 5000}, Case{5000, 5000, 10000},
                 Case{INT32_MAX, INT32_MAX, INT32_MAX}}) {
    TChannel* channel = Player_->AddChannel(U(File_), c.Start);
    ASSERT_NE(channel, nullptr);
    EXPECT_GE(channel->GetPosition(), c.Least) << c.Start;
    std::atomic<int> ends{0};
    channel->OnEnd = [&](TChannel*) { ends++; };
    ASSERT_TRUE(channel->Play(0));
    SleepFor(50);
    const int32_t playing = channel->GetPosition();
    EXPECT_GE(playing, c.Least) << c.Start;
    EXPECT_LE(playing, c.Most) << c.Start;
    if (c.Start < 0) {
      EXPECT_TRUE(WaitUntil([&] { return ends == 1; })) << c.Start;
      EXPECT_GE(channel->GetPosition(), 2900) << c.Start;  // the whole 3 s file played
      EXPECT_LE(channel->GetPosition(), c.Most) << c.Start;
    }
    channel->Free();
  }
}

TEST_F(MusicPlayerRules, TwoPlayersPlayAtOnce) {
  TMusicPlayer* second = media::MusicPlayerFactory();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->IsReady());
  TChannel* a = Player_->AddChannel(U(File_), -1);
  TChannel* b = second->AddChannel(U(File_), -1);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Play(0));
  ASSERT_TRUE(b->Play(0));
  EXPECT_TRUE(WaitUntil([&] { return a->GetPosition() > 100 && b->GetPosition() > 100; }));
  b->Free();
  second->Free();
  // The first player's output goes on after the second is gone.
  const int32_t before = a->GetPosition();
  EXPECT_TRUE(WaitUntil([&] { return a->GetPosition() > before + 100; }));
  a->Free();
}

// The engine may drive a channel and its player from more than one thread:
// every operation takes the lock of what it changes (checked under TSan).
TEST_F(MusicPlayerRules, OperationsFromSeveralThreads) {
  TChannel* channel = Player_->AddChannel(U(File_), -1);
  ASSERT_NE(channel, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        switch ((i + t) % 5) {
          case 0:
            channel->Play(i % 3 * 10);
            break;
          case 1:
            channel->Stop(i % 4 * 10);
            break;
          case 2:
            channel->SetPosition(i * 37 % 2500);
            break;
          case 3:
            channel->SetVolume(float(i % 3) / 2);
            Player_->SetVolume(float(i % 2));
            break;
          case 4:
            channel->GetPosition();
            Player_->GetClockTime();
            break;
        }
        if (i % 7 == 0) SleepFor(5);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(Player_->GetClockTime() >= 0);
  channel->Free();
}

TEST_F(MusicPlayerRules, InstanceVolumeIsChannelTimesPlayer) {
  TChannel* channel = Player_->AddChannel(U(File_), -1);
  Player_->SetVolume(0.5f);
  channel->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(CurrentInstance(channel)->Buffer()->GetVolume(), 0.25f);
  Player_->SetVolume(1.0f);
  EXPECT_FLOAT_EQ(CurrentInstance(channel)->Buffer()->GetVolume(), 0.5f);
  int32_t hundredths = 0;
  OutputOf(CurrentInstance(channel))->GetVolume(hundredths);
  EXPECT_EQ(hundredths, -600);
  channel->Free();
}

TEST_F(MusicPlayerRules, OutputFormatFollowsTheConverter) {
  struct Case {
    const char* Format;
    uint32_t Rate;
    uint16_t Channels, Bits;
  };
  for (Case c : {Case{"-r 22050 -c 1 -b 16", 22050, 1, 16}, Case{"-r 44100 -c 2 -b 24", 44100, 2, 16},
                 Case{"-r 48000 -c 2 -b 24", 44100, 2, 16}, Case{"-r 11025 -c 1 -b 8", 11025, 1, 8}}) {
    const std::string path = Scratch_.Path("f.wav");
    ASSERT_TRUE(MakeTone(path, c.Format, 1, "sine 300"));
    TChannel* channel = Player_->AddChannel(U(path), -1);
    ASSERT_NE(channel, nullptr) << c.Format;
    const media::TWaveFormatEx& format = CurrentInstance(channel)->Format();
    EXPECT_EQ(format.SamplesPerSec, c.Rate) << c.Format;
    EXPECT_EQ(format.Channels, c.Channels) << c.Format;
    EXPECT_EQ(format.BitsPerSample, c.Bits) << c.Format;
    EXPECT_EQ(CurrentInstance(channel)->Buffer()->GetBufferSize(), 2 * format.AvgBytesPerSec);
    EXPECT_TRUE(channel->Play(0));
    channel->Free();
  }
}

TEST_F(MusicPlayerRules, UnplayableFilesGiveNoChannel) {
  EXPECT_EQ(Player_->AddChannel(U(Scratch_.Path("missing.wav")), -1), nullptr);
  const std::string junk = Scratch_.Path("junk.wav");
  WriteBytes(junk, std::vector<uint8_t>(1000, 0x5A));
  EXPECT_EQ(Player_->AddChannel(U(junk), -1), nullptr);
}

TEST_F(MusicPlayerRules, FileThatEndsFiresOnEndOnce) {
  const std::string shortFile = Scratch_.Path("short.wav");
  ASSERT_TRUE(MakeTone(shortFile, kStereo, 0.3, "sine 500"));
  TChannel* channel = Player_->AddChannel(U(shortFile), -1);
  std::atomic<int> ends{0};
  channel->OnEnd = [&](TChannel*) { ends++; };
  ASSERT_TRUE(channel->Play(0));
  EXPECT_TRUE(WaitUntil([&] { return ends == 1; }));
  SleepFor(100);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(channel->IsPlaying());
  channel->Free();
}

TEST_F(MusicPlayerRules, AStalledChannelIsReportedNotAsserted) {
  // Freeing a playing channel waits for the killer to hear its fade out; with
  // the stall bound lowered below that time the wait is reported and goes on.
  TAudioLogCapture log;
  const int saved = media::TChannelMusic::StallSteps;
  media::TChannelMusic::StallSteps = 1;
  TChannel* channel = Player_->AddChannel(U(File_), -1);
  ASSERT_TRUE(channel->Play(0));
  SleepFor(100);
  channel->Free();
  media::TChannelMusic::StallSteps = saved;
  EXPECT_TRUE(log->Has("!!! TChannelMusic waits for its instances"));
}

// A source slow to decode (FFmpeg or a composite source on a loaded
// machine): each refill on the notification thread takes 400 ms, the first
// fill on the channel's thread none.
class TSlowConverter : public media::TWavConverter {
 public:
  static inline std::atomic<bool> Filling{false};
  bool GetData(uint32_t Size) override {
    if (std::this_thread::get_id() == Creator_) return TWavConverter::GetData(Size);
    Filling = true;
    SleepFor(400);
    const bool more = TWavConverter::GetData(Size);
    Filling = false;
    return more;
  }

 private:
  std::thread::id Creator_ = std::this_thread::get_id();
};

std::unique_ptr<media::TWavConverter> SlowFactory(core::TStream*, const core::UString&,
                                                  const media::TWaveInfo&) {
  return std::make_unique<TSlowConverter>();
}

TEST_F(MusicPlayerRules, StopDoesNotWaitForASlowRefill) {
  const media::TDecoderFactory saved = std::exchange(media::DecoderFactory, SlowFactory);
  TChannel* channel = Player_->AddChannel(U(File_), -1);
  media::DecoderFactory = saved;
  ASSERT_NE(channel, nullptr);
  ASSERT_TRUE(channel->Play(0));
  ASSERT_TRUE(WaitUntil([] { return TSlowConverter::Filling.load(); }));
  SleepFor(50);  // well inside the refill
  ASSERT_TRUE(TSlowConverter::Filling);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_TRUE(channel->Stop(10));
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  EXPECT_LT(ms, 50.0);
  EXPECT_EQ(CurrentInstance(channel)->State(), media::TMusicChannel::stateStopping);
  channel->Free();
}

TEST_F(MusicPlayerRules, ClockAdvancesAtTheOutputRateAndNeverGoesBack) {
  const double first = Player_->GetClockTime();
  auto* timer =
      dynamic_cast<media::TwinTimerChannel*>(static_cast<media::TMusicPlayerClass*>(Player_)->Timer());
  ASSERT_NE(timer, nullptr);
  EXPECT_GE(first, 0.0);
  double last = first;
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 150; ++i) {
    const double now = Player_->GetClockTime();
    ASSERT_GE(now, last) << i;
    last = now;
    SleepFor(10);
  }
  const double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  // The dummy driver consumes in real time; the clock follows it. Bounds are
  // generous for a loaded machine.
  EXPECT_GT(last - first, wallMs * 0.5);
  EXPECT_LT(last - first, wallMs * 1.5 + 100);

  // A stop freezes it; a restart continues from there, never from 0.
  timer->Stop();
  const int32_t stopped = timer->GetTime();
  SleepFor(200);
  // However long the stop lasts, and whatever the poll thread was doing when
  // it came, the stopped clock reads the time it stopped at.
  EXPECT_EQ(timer->GetTime(), stopped);
  const auto playAt = std::chrono::steady_clock::now();
  timer->Play();
  const int32_t resumed = timer->GetTime();
  const double sincePlayMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - playAt).count();
  EXPECT_GE(resumed, stopped);
  // Only the time since the restart may have passed, not the 200 ms stopped.
  EXPECT_LT(resumed, stopped + sincePlayMs * 1.5 + 100);
  // A seek sets the time, and it goes on from there.
  timer->SetTime(10000);
  EXPECT_GE(timer->GetTime(), 10000);
  SleepFor(100);
  EXPECT_GE(timer->GetTime(), 10050);
}

}  // namespace
