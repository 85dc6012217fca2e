#include "platform/audio/sound_output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace platform {

namespace {

constexpr uint32_t kMaxBufferBytes = 64u << 20;
constexpr uint64_t kOne = uint64_t(1) << 32;  // one frame in 32.32 fixed point

uint64_t NowNs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

void AudioCallback(void* Device, Uint8* Stream, int Length) {
  auto* device = static_cast<TSoundDevice*>(Device);
  const uint32_t frameBytes = device->Layout().FrameBytes();
  device->Mix(reinterpret_cast<int16_t*>(Stream), uint32_t(Length) / frameBytes);
}

// One sample of a buffer frame as signed 16 bits.
inline int32_t SampleAt(const uint8_t* Frame, uint16_t Bits, int Channel) {
  if (Bits == 8) return (int32_t(Frame[Channel]) - 128) << 8;
  int16_t s;
  std::memcpy(&s, Frame + Channel * 2, 2);
  return s;
}

// The process's open output: SDL's disk and dummy drivers (and outputs with
// only a default device) open one output device per process, so every Open
// shares it. Left allocated at exit, so a device freed during static teardown
// still finds its lock.
struct TSharedOutput {
  std::mutex Lock;
  std::condition_variable Closed;
  std::weak_ptr<TSoundDevice> Device;
  bool Open = false;  // from SDL's open until the device's destructor closed it
};
TSharedOutput& SharedOutput() {
  static TSharedOutput* shared = new TSharedOutput;
  return *shared;
}

bool SameLayout(const TPcmLayout& A, const TPcmLayout& B) {
  return A.Rate == B.Rate && A.Channels == B.Channels && A.Bits == B.Bits;
}

}  // namespace

bool TPcmLayout::Valid() const {
  return (Bits == 8 || Bits == 16) && (Channels == 1 || Channels == 2) && Rate >= 1000 && Rate <= 384000;
}

TSoundDevice::TSoundDevice(const TPcmLayout& Primary) : Layout_(Primary) {}

std::shared_ptr<TSoundDevice> TSoundDevice::OpenSilent(const TPcmLayout& Primary) {
  if (!Primary.Valid() || Primary.Bits != 16) return nullptr;
  return std::shared_ptr<TSoundDevice>(new TSoundDevice(Primary));
}

std::shared_ptr<TSoundDevice> TSoundDevice::Open(const TPcmLayout& Primary) {
  TSharedOutput& shared = SharedOutput();
  // Declared before the lock: when this is the last holder, the device is
  // freed after the lock is released (its destructor takes it).
  std::shared_ptr<TSoundDevice> open;
  std::unique_lock<std::mutex> guard(shared.Lock);
  for (;;) {
    open = shared.Device.lock();
    if (open) return SameLayout(open->Layout_, Primary) ? open : nullptr;  // one output, one layout
    if (!shared.Open) break;
    // The last holder let go and its destructor is closing the output.
    shared.Closed.wait(guard);
  }
  std::shared_ptr<TSoundDevice> device = OpenSilent(Primary);
  if (!device) return nullptr;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  SDL_AudioSpec want{}, have{};
  want.freq = int(Primary.Rate);
  want.format = AUDIO_S16SYS;
  want.channels = uint8_t(Primary.Channels);
  want.samples = 1024;
  want.callback = AudioCallback;
  want.userdata = device.get();
  // No allowed changes: SDL converts to what the hardware takes, so the mix
  // is always made in the primary layout.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  device->DeviceId_ = id;
  device->CallbackFrames_ = std::max<uint32_t>(have.samples, 1);
  // The device streams silence until a buffer plays, as a primary buffer does.
  SDL_PauseAudioDevice(id, 0);
  shared.Device = device;
  shared.Open = true;
  return device;
}

TSoundDevice::~TSoundDevice() {
  if (DeviceId_ != 0) {
    // Closed before another Open may open the output again.
    TSharedOutput& shared = SharedOutput();
    std::lock_guard<std::mutex> guard(shared.Lock);
    // Waits for a running callback to return.
    SDL_CloseAudioDevice(DeviceId_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    shared.Open = false;
    shared.Closed.notify_all();
  }
}

std::unique_ptr<TSoundBuffer> TSoundDevice::CreateBuffer(const TPcmLayout& Layout, uint32_t Bytes) {
  if (!Layout.Valid()) return nullptr;
  const uint32_t frame = Layout.FrameBytes();
  if (Bytes % frame != 0 || Bytes < 4 * frame || Bytes > kMaxBufferBytes) return nullptr;
  std::unique_ptr<TSoundBuffer> buffer(new TSoundBuffer(shared_from_this(), Layout, Bytes));
  auto guard = CallerLock();
  Buffers_.push_back(buffer.get());
  return buffer;
}

std::unique_lock<std::mutex> TSoundDevice::CallerLock() const {
  // A mixing pass that waits goes first: a plain mutex lets callers that
  // take it in a tight loop keep it from the mixing thread for many passes.
  while (MixerWaiting_.load(std::memory_order_acquire)) std::this_thread::yield();
  return std::unique_lock<std::mutex>(Lock_);
}

void TSoundDevice::Remove(TSoundBuffer* Buffer) {
  auto guard = CallerLock();
  Buffers_.erase(std::remove(Buffers_.begin(), Buffers_.end(), Buffer), Buffers_.end());
}

TSoundDevice::TLockStats TSoundDevice::LockStats() const {
  auto guard = CallerLock();
  return Stats_;
}

void TSoundDevice::Mix(int16_t* Out, uint32_t Frames) {
  const uint32_t samples = Frames * Layout_.Channels;
  const uint64_t before = NowNs();
  MixerWaiting_.store(true, std::memory_order_release);
  std::unique_lock<std::mutex> guard(Lock_);
  MixerWaiting_.store(false, std::memory_order_release);
  const uint64_t waited = NowNs() - before;
  Stats_.Passes++;
  Stats_.TotalWaitNs += waited;
  Stats_.MaxWaitNs = std::max(Stats_.MaxWaitNs, waited);
  // Sized once for the largest pass; a pass allocates nothing afterwards.
  if (Accumulator_.size() < samples) Accumulator_.resize(samples);
  std::fill_n(Accumulator_.begin(), samples, 0);
  for (TSoundBuffer* buffer : Buffers_)
    if (buffer->Playing_) MixBuffer(*buffer, Frames);
  Consumed_.fetch_add(Frames, std::memory_order_release);
  guard.unlock();
  for (uint32_t i = 0; i < samples; ++i) Out[i] = int16_t(std::clamp(Accumulator_[i], -32768, 32767));
}

void TSoundDevice::MixBuffer(TSoundBuffer& B, uint32_t Frames) {
  const uint32_t frameBytes = B.Layout_.FrameBytes();
  const uint64_t bufferFrames = B.Memory_.size() / frameBytes;
  const uint8_t* memory = B.Memory_.data();
  const uint16_t bits = B.Layout_.Bits;
  const bool stereoSource = B.Layout_.Channels == 2;
  const bool stereoOut = Layout_.Channels == 2;
  const bool unity = B.Volume_ == 0;
  const bool sameRate = B.Step_ == kOne;
  int32_t* acc = Accumulator_.data();
  if (sameRate && bits == 16 && stereoSource == stereoOut) {
    MixRuns(B, Frames);
    return;
  }
  for (uint32_t i = 0; i < Frames; ++i) {
    uint64_t index;
    if (!B.FrameToPlay(bufferFrames, index)) return;
    const uint8_t* frame = memory + index * frameBytes;
    int32_t left = SampleAt(frame, bits, 0);
    int32_t right = stereoSource ? SampleAt(frame, bits, 1) : left;
    if (!sameRate) {
      // Linear step towards the next frame (the first one after the wrap).
      const uint64_t nextIndex = index + 1 < bufferFrames ? index + 1 : 0;
      const uint8_t* next = memory + nextIndex * frameBytes;
      const int64_t frac = int64_t(B.Position_ & (kOne - 1));
      const int32_t nextLeft = SampleAt(next, bits, 0);
      const int32_t nextRight = stereoSource ? SampleAt(next, bits, 1) : nextLeft;
      left += int32_t(((nextLeft - left) * frac) >> 32);
      right += int32_t(((nextRight - right) * frac) >> 32);
    }
    if (!unity) {
      left = int32_t(std::lrint(float(left) * B.Gain_));
      right = int32_t(std::lrint(float(right) * B.Gain_));
    }
    if (stereoOut) {
      acc[2 * i] += left;
      acc[2 * i + 1] += right;
    } else {
      acc[i] += (left + right) / 2;
    }
    B.Position_ += B.Step_;
    B.Advanced_ += B.Step_;
  }
}

// The common case (16 bits, the device's rate and channel count) in runs up to
// the buffer's end, so the inner loops are plain vectorisable adds.
void TSoundDevice::MixRuns(TSoundBuffer& B, uint32_t Frames) {
  const uint32_t channels = Layout_.Channels;
  const uint64_t bufferFrames = B.Memory_.size() / (2 * channels);
  const int16_t* memory = reinterpret_cast<const int16_t*>(B.Memory_.data());
  const bool unity = B.Volume_ == 0;
  const float gain = B.Gain_;
  int32_t* acc = Accumulator_.data();
  uint32_t done = 0;
  while (done < Frames) {
    uint64_t index;
    if (!B.FrameToPlay(bufferFrames, index)) return;
    const uint32_t run = uint32_t(std::min<uint64_t>(Frames - done, bufferFrames - index));
    const int16_t* in = memory + index * channels;
    int32_t* out = acc + size_t(done) * channels;
    const uint32_t samples = run * channels;
    if (unity) {
      for (uint32_t k = 0; k < samples; ++k) out[k] += in[k];
    } else {
      for (uint32_t k = 0; k < samples; ++k) out[k] += int32_t(std::lrint(float(in[k]) * gain));
    }
    B.Position_ += uint64_t(run) << 32;
    B.Advanced_ += uint64_t(run) << 32;
    done += run;
  }
}

TSoundBuffer::TSoundBuffer(std::shared_ptr<TSoundDevice> Device, const TPcmLayout& Layout, uint32_t Bytes)
    : Device_(std::move(Device)),
      Layout_(Layout),
      Memory_(Bytes, Layout.Bits == 8 ? 0x80 : 0),
      Staging_(Bytes) {
  Step_ = (uint64_t(Layout_.Rate) << 32) / Device_->Layout_.Rate;
}

TSoundBuffer::~TSoundBuffer() { Device_->Remove(this); }

bool TSoundBuffer::FrameToPlay(uint64_t BufferFrames, uint64_t& Index) {
  Index = Position_ >> 32;
  if (Index < BufferFrames) return true;
  if (!Looping_) {
    // The end of a buffer played once: it stops there.
    Playing_ = false;
    Position_ = 0;
    return false;
  }
  Position_ -= BufferFrames << 32;
  Index -= BufferFrames;
  return true;
}

uint32_t TSoundBuffer::WriteLeadBytes() const {
  // The frames one device pass may read, plus one for the linear step.
  const uint64_t frames = ((uint64_t(Device_->CallbackFrames_) * Step_) >> 32) + 2;
  return uint32_t(std::min<uint64_t>(frames * Layout_.FrameBytes(), Memory_.size() / 2));
}

int32_t TSoundBuffer::Play(bool Looping) {
  auto guard = Device_->CallerLock();
  if (Lost_ || LossesLeft_ > 0) {
    if (!Lost_) LossesLeft_--;
    Lost_ = true;
    return kSoundBufferLost;
  }
  Looping_ = Looping;
  if (!Playing_) StartedAt_ = int64_t(Device_->Consumed_.load(std::memory_order_relaxed));
  Playing_ = true;
  return kSoundOk;
}

int32_t TSoundBuffer::Stop() {
  auto guard = Device_->CallerLock();
  Playing_ = false;
  return kSoundOk;
}

int32_t TSoundBuffer::Restore() {
  auto guard = Device_->CallerLock();
  Lost_ = false;
  return kSoundOk;
}

void TSoundBuffer::SimulateLoss(int32_t Count) {
  auto guard = Device_->CallerLock();
  LossesLeft_ = std::max(Count, 0);
}

int32_t TSoundBuffer::GetCurrentPosition(uint32_t& Play, uint32_t& Write) const {
  const uint32_t frameBytes = Layout_.FrameBytes();
  auto guard = Device_->CallerLock();
  const uint64_t frames = Memory_.size() / frameBytes;
  Play = uint32_t(((Position_ >> 32) % frames) * frameBytes);
  Write = Playing_ ? uint32_t((Play + WriteLeadBytes()) % Memory_.size()) : Play;
  return kSoundOk;
}

int32_t TSoundBuffer::SetCurrentPosition(uint32_t Play) {
  if (Play >= Memory_.size()) return kSoundInvalidParam;
  auto guard = Device_->CallerLock();
  Position_ = uint64_t(Play / Layout_.FrameBytes()) << 32;
  return kSoundOk;
}

int32_t TSoundBuffer::Lock(uint32_t Offset, uint32_t Bytes, uint8_t*& Part1, uint32_t& Bytes1,
                           uint8_t*& Part2, uint32_t& Bytes2) {
  Part1 = Part2 = nullptr;
  Bytes1 = Bytes2 = 0;
  const uint32_t size = Size();
  if (Offset >= size || Bytes > size || Bytes == 0) return kSoundInvalidParam;
  // The caller works on a copy: a fill that runs long (a slow decoder, a fade
  // over a second of audio) would otherwise write bytes the device is mixing
  // at that moment. Unlock puts the copy back under the device lock.
  auto guard = Device_->CallerLock();
  LockedOffset_ = Offset;
  LockedBytes_ = Bytes;
  const uint32_t first = std::min(Bytes, size - Offset);
  std::memcpy(Staging_.data(), Memory_.data() + Offset, first);
  std::memcpy(Staging_.data() + first, Memory_.data(), Bytes - first);
  Part1 = Staging_.data();
  Bytes1 = first;
  if (first < Bytes) {
    Part2 = Staging_.data() + first;
    Bytes2 = Bytes - first;
  }
  return kSoundOk;
}

int32_t TSoundBuffer::Unlock() {
  auto guard = Device_->CallerLock();
  if (LockedBytes_ == 0) return kSoundInvalidCall;
  // Bytes the device has played meanwhile are written too late to be heard,
  // as with any output buffer.
  const uint32_t first = std::min(LockedBytes_, Size() - LockedOffset_);
  std::memcpy(Memory_.data() + LockedOffset_, Staging_.data(), first);
  std::memcpy(Memory_.data(), Staging_.data() + first, LockedBytes_ - first);
  LockedBytes_ = 0;
  return kSoundOk;
}

int32_t TSoundBuffer::SetVolume(int32_t Volume) {
  Volume = std::clamp(Volume, kVolumeMin, kVolumeMax);
  auto guard = Device_->CallerLock();
  Volume_ = Volume;
  Gain_ = Volume <= kVolumeMin ? 0.0f : float(std::pow(10.0, Volume / 2000.0));
  return kSoundOk;
}

int32_t TSoundBuffer::GetVolume(int32_t& Volume) const {
  auto guard = Device_->CallerLock();
  Volume = Volume_;
  return kSoundOk;
}

bool TSoundBuffer::IsPlaying() const {
  auto guard = Device_->CallerLock();
  return Playing_;
}

uint64_t TSoundBuffer::PlayedFrames() const {
  auto guard = Device_->CallerLock();
  return Advanced_ >> 32;
}

int64_t TSoundBuffer::StartedAtFrame() const {
  auto guard = Device_->CallerLock();
  return StartedAt_;
}

}  // namespace platform
