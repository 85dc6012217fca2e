// The playback clock: a silent looping buffer of AudioOutputFormat whose play
// cursor, sampled every 100 ms by a poll thread, is the time base. Between
// samples the clock runs on the millisecond counter and is pulled towards the
// buffer's time by at most 1 ms per 10 ms poll, so it advances at the
// output's rate without jumps.
//
// GetTime never answers less than it answered before, except after SetTime
// (a seek), which starts the count again from its argument. A stopped clock
// reads, and resumes from, the time it stopped at. Any thread may read it;
// Play, Stop and SetTime are for one thread at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "media/wave_out_device.h"

namespace platform {
class TSoundBuffer;
}

namespace media {

class TwinTimerChannel : public TTimerChannel {
 public:
  // Device must be a TWinWaveOutDevice (else raises "WaveOutDevice is not
  // TwinWaveOutDevice"); without an output raises "SoundBuffer = nil".
  explicit TwinTimerChannel(TWaveOutDevice* Device);

  int32_t GetTime() override;
  void SetTime(int32_t Ms) override;
  bool IsPlaying() override { return Playing_; }
  void Play() override;
  void Stop() override;

  // The time of the buffer's cursor (what the output has consumed), in ms.
  int32_t GetBufferTime();
  // For tests: the silent buffer behind the clock (nil once play failed).
  platform::TSoundBuffer* DirectSoundBuffer() const { return Buffer_.get(); }

  static constexpr uint32_t kBufferSize = 2 * 176400;

 protected:
  void Dispose() override;

 private:
  void Poll();
  void StartThread();
  void StopThread();

  std::unique_ptr<platform::TSoundBuffer> Buffer_;
  std::recursive_mutex Section_;
  int32_t LastTick_ = 0;      // under Section_
  int32_t LastCursor_ = -1;   // under Section_
  int32_t WrapMs_ = 0;        // under Section_
  int32_t PollCount_ = 0;     // poll thread
  int32_t BufferOffset_ = 0;  // under Section_
  std::atomic<bool> Playing_{false};
  std::atomic<int32_t> StartTime_{0};
  std::atomic<int32_t> Origin_{0};
  std::atomic<bool> SyncPending_{true};
  // The least GetTime may answer: the last answer, or the time SetTime set.
  std::atomic<int32_t> Floor_{0};
  // Set by Stop, cleared by a successful Play: a stopped clock reads the time
  // it stopped at instead of running on the millisecond counter.
  std::atomic<bool> Frozen_{false};

  std::mutex ThreadLock_;
  std::condition_variable StopChanged_;
  bool StopSet_ = false, Ended_ = false;
  std::thread Thread_;
};

}  // namespace media
