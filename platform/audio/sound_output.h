// The sound output: one device stream of the process, mixed in software from
// secondary buffers. Each secondary buffer is a ring of PCM bytes with a play
// cursor that advances by what the device has consumed, a write cursor just
// past the data the device is mixing now, looping play and a volume in
// hundredths of a decibel. The callers fill a buffer through Lock/Unlock ahead
// of its play cursor, as they would a hardware buffer.
//
// Backed by SDL2 audio: SDL_AUDIODRIVER=disk writes what was played to
// SDL_DISKAUDIOFILE (tests compare it with a mix of their own), =dummy plays
// nothing. The device format is the primary layout given at Open; buffers of
// another rate or channel count are converted while mixing (linear steps).
//
// Threads: every function may be called from any thread. One mutex per device
// guards the cursors and buffer memory; the mixing thread holds it for one mix
// pass only, callers for a few field reads or one copy, and a waiting mixing
// pass goes first. Lock hands out a copy of the region (one lock at a time per
// buffer), written without the mutex; Unlock copies it into the buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// 16 or 8 bits per sample, 1 or 2 channels, 1000 .. 384000 Hz.
struct TPcmLayout {
  uint32_t Rate = 44100;
  uint16_t Channels = 2;
  uint16_t Bits = 16;
  uint32_t FrameBytes() const { return uint32_t(Channels) * Bits / 8; }
  bool Valid() const;
};

// Results in the style of the system's sound interface.
constexpr int32_t kSoundOk = 0;
constexpr int32_t kSoundBufferLost = int32_t(0x88780096u);
constexpr int32_t kSoundInvalidCall = int32_t(0x88780032u);
constexpr int32_t kSoundInvalidParam = int32_t(0x80070057u);

constexpr int32_t kVolumeMin = -10000;  // hundredths of a dB: silence
constexpr int32_t kVolumeMax = 0;

class TSoundBuffer;

class TSoundDevice : public std::enable_shared_from_this<TSoundDevice> {
 public:
  // Opens the output at Primary; nil when the layout is invalid or SDL has no
  // audio device (the caller's device then stays not ready). The process has
  // one output: while it is open, Open answers it again (nil when it plays
  // in another layout), and it closes with its last holder.
  static std::shared_ptr<TSoundDevice> Open(const TPcmLayout& Primary);
  ~TSoundDevice();
  TSoundDevice(const TSoundDevice&) = delete;
  TSoundDevice& operator=(const TSoundDevice&) = delete;

  // A stopped, silent buffer of Bytes bytes (whole frames, at least 4 frames,
  // at most 64 MiB); nil when the layout or size is invalid.
  std::unique_ptr<TSoundBuffer> CreateBuffer(const TPcmLayout& Layout, uint32_t Bytes);

  const TPcmLayout& Layout() const { return Layout_; }
  // Device frames consumed so far.
  uint64_t ConsumedFrames() const { return Consumed_.load(std::memory_order_acquire); }
  // How long the mixing thread waited for the device mutex, at most and in
  // total, and how many passes it made: the measure that callers do not
  // starve it.
  struct TLockStats {
    uint64_t Passes = 0;
    uint64_t MaxWaitNs = 0;
    uint64_t TotalWaitNs = 0;
  };
  TLockStats LockStats() const;

  // Mixes Frames device frames into Out (interleaved signed 16 bits). Called
  // by the SDL thread; public for the benchmark, which mixes without a device.
  void Mix(int16_t* Out, uint32_t Frames);
  // A device without output, for the benchmark: nothing calls Mix by itself.
  static std::shared_ptr<TSoundDevice> OpenSilent(const TPcmLayout& Primary);

 private:
  friend class TSoundBuffer;
  explicit TSoundDevice(const TPcmLayout& Primary);
  void Remove(TSoundBuffer* Buffer);
  // The lock as every caller but the mixing pass takes it.
  std::unique_lock<std::mutex> CallerLock() const;
  void MixBuffer(TSoundBuffer& B, uint32_t Frames);
  void MixRuns(TSoundBuffer& B, uint32_t Frames);

  TPcmLayout Layout_;
  uint32_t DeviceId_ = 0;
  uint32_t CallbackFrames_ = 1024;
  mutable std::mutex Lock_;
  std::atomic<bool> MixerWaiting_{false};
  std::vector<TSoundBuffer*> Buffers_;  // under Lock_
  std::vector<int32_t> Accumulator_;    // mixing thread only
  std::atomic<uint64_t> Consumed_{0};
  TLockStats Stats_;  // under Lock_
};

class TSoundBuffer {
 public:
  ~TSoundBuffer();
  TSoundBuffer(const TSoundBuffer&) = delete;
  TSoundBuffer& operator=(const TSoundBuffer&) = delete;

  // Starts playing from the play cursor; looping wraps at the end, otherwise
  // the buffer stops there. kSoundBufferLost while a simulated loss lasts
  // (Restore ends it).
  int32_t Play(bool Looping);
  int32_t Stop();
  int32_t Restore();
  // Byte offsets. Write is the first byte past what the device may be mixing
  // now: bytes from Write up to Play are safe to fill.
  int32_t GetCurrentPosition(uint32_t& Play, uint32_t& Write) const;
  int32_t SetCurrentPosition(uint32_t Play);
  // Up to two parts (the second after the wrap) covering Bytes from Offset,
  // holding the buffer's bytes there; valid until Unlock, which stores them.
  // Bytes above the size or an offset outside the buffer are invalid.
  int32_t Lock(uint32_t Offset, uint32_t Bytes, uint8_t*& Part1, uint32_t& Bytes1, uint8_t*& Part2,
               uint32_t& Bytes2);
  int32_t Unlock();
  // Hundredths of a dB, clamped to kVolumeMin .. kVolumeMax.
  int32_t SetVolume(int32_t Volume);
  int32_t GetVolume(int32_t& Volume) const;
  bool IsPlaying() const;
  // Frames the device has taken from this buffer since it was made (laps
  // included): what has really been heard, whatever the wall clock says.
  uint64_t PlayedFrames() const;

  uint32_t Size() const { return uint32_t(Memory_.size()); }
  const TPcmLayout& Layout() const { return Layout_; }

  // For tests: the device frame at which the last Play began (-1 before).
  int64_t StartedAtFrame() const;
  // For tests: the next Count calls of Play answer kSoundBufferLost unless
  // Restore came in between (a restore ends one loss).
  void SimulateLoss(int32_t Count);

 private:
  friend class TSoundDevice;
  TSoundBuffer(std::shared_ptr<TSoundDevice> Device, const TPcmLayout& Layout, uint32_t Bytes);
  uint32_t WriteLeadBytes() const;
  // Under the device's lock: the frame at the play position, wrapped for a
  // looping buffer; false when a buffer played once has reached its end.
  bool FrameToPlay(uint64_t BufferFrames, uint64_t& Index);

  std::shared_ptr<TSoundDevice> Device_;
  TPcmLayout Layout_;
  std::vector<uint8_t> Memory_;   // read by the mixing pass; under the device's lock
  std::vector<uint8_t> Staging_;  // what Lock hands out (one lock at a time)
  uint32_t LockedOffset_ = 0, LockedBytes_ = 0;
  // Under the device's lock:
  bool Playing_ = false;
  bool Looping_ = false;
  uint64_t Position_ = 0;  // play position in buffer frames, 32.32 fixed point
  uint64_t Step_ = 0;      // buffer frames per device frame, 32.32
  uint64_t Advanced_ = 0;  // frames played in all, 32.32
  int32_t Volume_ = 0;
  float Gain_ = 1.0f;
  int64_t StartedAt_ = -1;
  int32_t LossesLeft_ = 0;
  bool Lost_ = false;
};

}  // namespace platform
