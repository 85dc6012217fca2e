// The output device and streaming buffer on the platform's sound output, and
// the notification thread of a streaming buffer.
//
// A streaming buffer holds two seconds of its format. Its notification thread
// makes the first fill (three quarters of the buffer) and starts looping play,
// then wakes every 100 ms (or when woken) and refills what has played, at most
// half the buffer per pass, through the owner's events. All events run on that
// thread, inside the buffer's section, so a pass never meets a buffer being
// freed. The played time is kept from cursor samples of each pass and read
// from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "media/wave_out_device.h"

namespace platform {
class TSoundDevice;
class TSoundBuffer;
}  // namespace platform

namespace media {

// The thread behind a streaming buffer: OnStart once, then OnEvent after
// every wake or 100 ms time-out, until stopped.
class TDSEventThread {
 public:
  TDSEventThread(std::function<void()> OnStart, std::function<void()> OnEvent);
  // Stops the thread (see Stop).
  ~TDSEventThread();
  TDSEventThread(const TDSEventThread&) = delete;
  TDSEventThread& operator=(const TDSEventThread&) = delete;

  void Wake();
  // Asks the thread to end and joins it. A thread still busy after 1000 ms
  // (a decoder stuck in a fill) is reported to the audio log and then waited
  // for: it is never killed, since it works on its owner's memory.
  void Stop();

 private:
  void Run();

  std::function<void()> OnStart_, OnEvent_;
  std::mutex Lock_;
  std::condition_variable Changed_;
  bool StopSet_ = false, WakeSet_ = false, Ended_ = false;
  std::thread Thread_;
};

class TWinWaveOutDevice : public TWaveOutDevice {
 public:
  // Opens the platform output in AudioOutputFormat; without one the device
  // stays not ready.
  TWinWaveOutDevice();
  bool IsReady() override { return Ready_; }
  TWaveOutBuffer* CreateBuffer(const TWaveFormatEx& Format) override;
  TTimerChannel* CreateTimerChannel() override;
  // The platform output; nil when not ready.
  const std::shared_ptr<platform::TSoundDevice>& DirectSound() const { return DirectSound_; }

 protected:
  void Dispose() override;

 private:
  std::shared_ptr<platform::TSoundDevice> DirectSound_;
  bool Ready_ = false;
};

class TWinWaveOutBuffer : public TWaveOutBuffer {
 public:
  // Makes a buffer of Size bytes of Format on Device (which must be a
  // TWinWaveOutDevice: otherwise raises "WaveOutDevice is not
  // TWinWaveOutDevice"). Check IsValid: a layout the output cannot play
  // leaves a buffer without state that must not be started.
  TWinWaveOutBuffer(TWaveOutDevice* Device, uint32_t Size, const TWaveFormatEx& Format);
  bool IsValid() const { return Buffer_ != nullptr; }

  float GetVolume() override;
  void SetVolume(float Volume) override;
  void Start() override;
  void BeginFadeOut() override;
  uint32_t GetInitialFillSize() override;
  uint32_t GetQueuedBytes() override;
  int32_t GetPlayedMs() override;
  uint64_t GetPlayedBytes() override;
  uint32_t GetRegionStart() override { return RegionStart_; }
  uint32_t GetBufferSize() override { return BufferSize_; }

  // The platform buffer, for tests (cursor positions, the frame play began).
  platform::TSoundBuffer* DirectSoundBuffer() const { return Buffer_.get(); }

  // DirectSound volume (hundredths of a dB) for a linear gain, and back.
  static int32_t VolumeToHundredths(float Volume);
  static float HundredthsToVolume(int32_t Hundredths);
  // The time, in ms, of the play cursor at Cursor bytes into a lap of a
  // buffer of BytesPerSecond: whole ms, never past the lap's 2000 ms.
  static int64_t CursorMs(uint32_t Cursor, uint32_t BytesPerSecond);
  // How often a lost buffer is restored before play is given up.
  static constexpr int kMaxRestores = 100;

 protected:
  void Dispose() override;

 private:
  void FirstFill();
  void Refill();
  void FadePass();
  void FillPass();
  void UpdateClock();
  uint32_t WholeSamples(uint32_t Bytes) const;

  float Volume_ = -1.0f;
  TWinWaveOutDevice* Device_ = nullptr;  // referenced
  std::unique_ptr<platform::TSoundBuffer> Buffer_;
  uint32_t BufferSize_ = 0;
  TWaveFormatEx Format_{};
  std::recursive_mutex Section_;
  std::atomic<bool> Closing_{true};
  std::unique_ptr<TDSEventThread> Thread_;
  std::atomic<bool> FadeRequested_{false};
  uint32_t WritePos_ = 0;
  uint32_t MaxChunk_ = 0;
  std::mutex ClockLock_;
  int32_t WrapMs_ = 0;
  int32_t LastCursor_ = -1;
  int64_t LastTick_ = 0;
  uint32_t RegionStart_ = 0;
};

// Plays Buffer looping, restoring it while it answers lost, at most
// kMaxRestores times 10 ms; true when it plays. Traces under Unit's name.
bool PlayLooping(platform::TSoundBuffer& Buffer, const char16_t* Unit, int Line);

}  // namespace media
