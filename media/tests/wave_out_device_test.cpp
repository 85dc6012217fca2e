// The output device, streaming buffer and clock on the dummy driver.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "media/win_timer_channel.h"
#include "media/win_wave_out_device.h"
#include "music_test_util.h"

namespace {

using namespace media_test;
using media::TWinWaveOutBuffer;

TEST(AudioOutputVolume, LinearGainToHundredthsOfADecibel) {
  struct Case {
    float Volume;
    int32_t Hundredths;
  };
  for (Case c :
       {Case{1.0f, 0}, Case{0.5f, -600}, Case{0.25f, -1200}, Case{0.0f, -10000}, Case{-1.0f, -10000},
        Case{2.0f, 0}, Case{1e-9f, -10000}, Case{1e30f, 0}, Case{std::numeric_limits<float>::infinity(), 0},
        Case{std::numeric_limits<float>::quiet_NaN(), -10000}})
    EXPECT_EQ(TWinWaveOutBuffer::VolumeToHundredths(c.Volume), c.Hundredths) << c.Volume;
  EXPECT_FLOAT_EQ(TWinWaveOutBuffer::HundredthsToVolume(0), 1.0f);
  EXPECT_FLOAT_EQ(TWinWaveOutBuffer::HundredthsToVolume(-600), 0.5f);
  EXPECT_FLOAT_EQ(TWinWaveOutBuffer::HundredthsToVolume(-10000), 0.0f);
}

// The played time of a cursor within a lap: the end of a two-second lap stays
// below 2000 ms at every rate, so the time never steps back at a wrap.
TEST(AudioOutputClock, CursorTimeWithinALapAtEveryRate) {
  struct Case {
    uint32_t Cursor, BytesPerSecond;
    int64_t Ms;
  };
  for (Case c : {Case{0, 176400, 0}, Case{176400, 176400, 1000}, Case{352799, 176400, 1999},
                 Case{44099, 22050, 1999}, Case{22049, 11025, 1999}, Case{11025, 22050, 500},
                 Case{15999, 8000, 1999}, Case{88199, 44100, 1999}, Case{100, 0, 0}})
    EXPECT_EQ(TWinWaveOutBuffer::CursorMs(c.Cursor, c.BytesPerSecond), c.Ms)
        << c.Cursor << " " << c.BytesPerSecond;
}

class AudioOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDriver("dummy");
    Device_ = core::Create<media::TWinWaveOutDevice>();
    ASSERT_TRUE(Device_->IsReady());
  }
  void TearDown() override { core::Free(Device_); }
  media::TWinWaveOutDevice* Device_ = nullptr;
};

// A notification thread busy in a long fill when its owner stops it is
// reported and waited for: stopping never abandons a thread that is still
// running its owner's code.
TEST(AudioThreads, ANotificationThreadSlowToStopIsReportedAndWaitedFor) {
  TAudioLogCapture log;
  std::atomic<bool> inEvent{false}, eventDone{false};
  media::TDSEventThread thread(nullptr, [&] {
    if (inEvent.exchange(true)) return;
    SleepFor(1500);
    eventDone = true;
  });
  thread.Wake();
  ASSERT_TRUE(WaitUntil([&] { return inEvent.load(); }));
  thread.Stop();
  EXPECT_TRUE(eventDone);
  EXPECT_TRUE(log->Has("!!! TDSEventThread did not stop within 1000 ms; waiting for it"));
}

TEST_F(AudioOutput, TwoSecondBufferArithmetic) {
  media::TWaveOutBuffer* buffer = Device_->CreateBuffer(media::AudioOutputFormat);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetBufferSize(), 352800u);
  EXPECT_EQ(buffer->GetInitialFillSize(), 264600u);
  // A region that starts at the play cursor has a full lap queued before it.
  std::atomic<uint32_t> queued{0}, firstCount{0};
  buffer->OnFirstFill = [&](media::TWaveOutBuffer* Sender, uint8_t*, uint32_t Limit, uint32_t Count) {
    EXPECT_EQ(Limit, 0x0FFFFFFFu);
    firstCount = Count;
    queued = Sender->GetQueuedBytes();
  };
  std::atomic<int> fills{0};
  buffer->OnFill = [&](media::TWaveOutBuffer*, uint8_t*, uint32_t, uint32_t Count) {
    EXPECT_LE(Count, 176400u);  // at most half the buffer per pass
    fills++;
  };
  buffer->Start();
  ASSERT_TRUE(WaitUntil([&] { return fills > 0; }));
  EXPECT_EQ(firstCount, 264600u);
  EXPECT_EQ(queued, 352800u);
  EXPECT_TRUE(WaitUntil([&] { return buffer->GetPlayedMs() > 0; }));
  buffer->Free();
}

TEST_F(AudioOutput, FormatsTheOutputCannotPlayGiveNoBuffer) {
  media::TWaveFormatEx bad = media::AudioOutputFormat;
  bad.BitsPerSample = 24;
  EXPECT_EQ(Device_->CreateBuffer(bad), nullptr);
  bad = media::AudioOutputFormat;
  bad.AvgBytesPerSec = 1;  // disagrees with the layout
  EXPECT_EQ(Device_->CreateBuffer(bad), nullptr);
}

TEST_F(AudioOutput, ALostBufferIsRestoredAFewTimesThenReported) {
  TAudioLogCapture log;
  struct Case {
    int32_t Losses;
    bool Plays;
  };
  for (Case c : {Case{3, true}, Case{TWinWaveOutBuffer::kMaxRestores + 5, false}}) {
    auto* buffer = static_cast<TWinWaveOutBuffer*>(Device_->CreateBuffer(media::AudioOutputFormat));
    buffer->DirectSoundBuffer()->SimulateLoss(c.Losses);
    std::atomic<int> failures{0};
    buffer->OnFailure = [&](media::TWaveOutBuffer*) { failures++; };
    std::atomic<bool> filled{false};
    buffer->OnFirstFill = [&](media::TWaveOutBuffer*, uint8_t*, uint32_t, uint32_t) { filled = true; };
    buffer->Start();
    ASSERT_TRUE(WaitUntil([&] { return buffer->DirectSoundBuffer()->IsPlaying() || failures > 0; }));
    EXPECT_EQ(buffer->DirectSoundBuffer()->IsPlaying(), c.Plays) << c.Losses;
    EXPECT_EQ(failures, c.Plays ? 0 : 1) << c.Losses;
    buffer->Free();
  }
  EXPECT_TRUE(log->Has("<- !!! FDirectSoundBuffer.Play"));
}

TEST_F(AudioOutput, ClockWhoseBufferStaysLostReadsItsStartTime) {
  TAudioLogCapture log;
  auto* timer = static_cast<media::TwinTimerChannel*>(Device_->CreateTimerChannel());
  timer->DirectSoundBuffer()->SimulateLoss(TWinWaveOutBuffer::kMaxRestores + 5);
  timer->SetTime(1234);
  timer->Play();
  EXPECT_FALSE(timer->IsPlaying());
  EXPECT_EQ(timer->GetTime(), 1234);
  EXPECT_TRUE(log->Has("<- !!! FDirectSoundBuffer.Play [TimerChannel, 177]"));
  timer->Free();
}

TEST_F(AudioOutput, ClockReadsItsStartUntilTheCursorMoves) {
  auto* timer = static_cast<media::TwinTimerChannel*>(Device_->CreateTimerChannel());
  EXPECT_EQ(timer->GetTime(), 0);
  timer->Play();
  EXPECT_GE(timer->GetTime(), 0);
  EXPECT_TRUE(WaitUntil([&] { return timer->GetTime() > 100; }));
  timer->Free();
}

TEST_F(AudioOutput, ReadersDoNotStarveTheMixingThread) {
  // Four threads read cursors and lock buffer memory as fast as they can
  // while the device mixes. A starved mixing thread would wait for seconds;
  // here its longest wait stays within a few scheduler slices (the bound is
  // generous for a loaded machine, where a preempted holder costs a slice).
  auto* buffer = static_cast<TWinWaveOutBuffer*>(Device_->CreateBuffer(media::AudioOutputFormat));
  buffer->Start();
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      uint32_t play, write;
      uint8_t *p1, *p2;
      uint32_t n1, n2;
      while (!stop) {
        buffer->DirectSoundBuffer()->GetCurrentPosition(play, write);
        buffer->DirectSoundBuffer()->Lock(0, 4, p1, n1, p2, n2);
        buffer->DirectSoundBuffer()->Unlock();
      }
    });
  const uint64_t before = Device_->DirectSound()->LockStats().Passes;
  WaitUntil([&] { return Device_->DirectSound()->LockStats().Passes >= before + 20; });
  stop = true;
  for (std::thread& t : readers) t.join();
  const auto stats = Device_->DirectSound()->LockStats();
  EXPECT_GE(stats.Passes, before + 20);
  EXPECT_LT(stats.MaxWaitNs, 250'000'000u);
  std::printf("mixing thread: %llu passes, longest wait %.3f ms, mean %.4f ms\n",
              static_cast<unsigned long long>(stats.Passes), stats.MaxWaitNs / 1e6,
              stats.TotalWaitNs / 1e6 / double(std::max<uint64_t>(stats.Passes, 1)));
  buffer->Free();
}

}  // namespace
