// The audio engine's contact with the sound output: a device that makes
// streaming buffers and playback clocks, a streaming buffer that asks its
// owner for PCM through events, and the clock. The implementation on the
// platform's sound output is in win_wave_out_device.h and win_timer_channel.h.
#pragma once

#include <cstdint>
#include <functional>

#include "core/hook_registry.h"
#include "core/log.h"
#include "core/ref_object.h"
#include "media/wave_info.h"

namespace media {

class TWaveOutBuffer;
class TTimerChannel;

// The audio engine's own log: traces of every output call ("-> ", "<- ",
// "!!! " for a failure). Dropped unless a log is installed with SetAudioLog.
// Any thread.
core::TLog* AudioLog();
// Installs Log (taking a reference; null restores the dropping log). Call
// while no audio object exists.
void SetAudioLog(core::TLog* Log);

class TWaveOutDevice : public core::TRefObject {
 public:
  virtual bool IsReady() = 0;
  // A two-second streaming buffer of Format, or nil when it cannot be made
  // (device not ready, a layout the output cannot play). Owned by the caller.
  virtual TWaveOutBuffer* CreateBuffer(const TWaveFormatEx& Format) = 0;
  // A stopped clock; raises core::TCommonException when the device has no output.
  virtual TTimerChannel* CreateTimerChannel() = 0;
};

// Event of a streaming buffer: (sender, bytes to fill or to process, limit
// (always 0x0FFFFFFF), byte count). Runs on the buffer's notification thread.
using TWaveOutEvent =
    std::function<void(TWaveOutBuffer* Sender, uint8_t* Data, uint32_t Limit, uint32_t Count)>;

class TWaveOutBuffer : public core::TRefObject {
 public:
  // Bound by the owner right after creation, before Start.
  TWaveOutEvent OnFirstFill, OnFadeFill, OnFill;
  // Called on the notification thread when play could not be started (the
  // output stayed lost through every restore): the buffer will never play.
  std::function<void(TWaveOutBuffer* Sender)> OnFailure;

  // Linear gain 0..1.
  virtual float GetVolume() = 0;
  virtual void SetVolume(float Volume) = 0;
  // Starts the notification thread: the first fill, then looping play.
  virtual void Start() = 0;
  // Makes the notification thread pass the queued audio through OnFadeFill once.
  virtual void BeginFadeOut() = 0;
  // Bytes of the first fill: three quarters of the buffer, whole samples.
  virtual uint32_t GetInitialFillSize() = 0;
  // Inside an event: bytes that play before the region being processed.
  virtual uint32_t GetQueuedBytes() = 0;
  // Milliseconds played since Start. Any thread.
  virtual int32_t GetPlayedMs() = 0;
  // Bytes the output has really taken from the buffer so far. Any thread.
  virtual uint64_t GetPlayedBytes() = 0;
  // Inside an event: the buffer offset where the region being processed begins.
  virtual uint32_t GetRegionStart() = 0;
  virtual uint32_t GetBufferSize() = 0;
};

class TTimerChannel : public core::TRefObject {
 public:
  virtual int32_t GetTime() = 0;  // ms
  virtual void SetTime(int32_t Ms) = 0;
  virtual bool IsPlaying() = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
};

// Makes the process's output device (owned by the caller); never nil, check IsReady.
using TWaveOutDeviceFactory = TWaveOutDevice* (*)();
extern TWaveOutDeviceFactory WaveOutDeviceFactory;
extern ::core::THookEntry WaveOutDeviceFactoryEntry;  // marked by whoever fills the slot

}  // namespace media
