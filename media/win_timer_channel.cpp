#include "media/win_timer_channel.h"

#include <chrono>
#include <cstring>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "media/win_wave_out_device.h"
#include "platform/audio/sound_output.h"

namespace media {

namespace {

void TraceTimer(const char16_t* Line) { AudioLog()->Add(Line); }

int32_t Ticks() { return int32_t(core::TimeGetTime()); }

}  // namespace

TwinTimerChannel::TwinTimerChannel(TWaveOutDevice* Device) {
  auto* device = dynamic_cast<TWinWaveOutDevice*>(Device);
  if (!device) throw core::TCommonException("WaveOutDevice is not TwinWaveOutDevice");
  Origin_ = Ticks();
  if (device->DirectSound()) {
    TraceTimer(u"-> FDirectSound.CreateSoundBuffer [TimerChannel, 129]");
    Buffer_ = device->DirectSound()->CreateBuffer(platform::TPcmLayout{44100, 2, 16}, kBufferSize);
    TraceTimer(u"<- FDirectSound.CreateSoundBuffer [TimerChannel, 131]");
  }
  if (!Buffer_) {
    TraceTimer(u"!!! SoundBuffer = nil [TimerChannel, 133]");
    throw core::TCommonException("SoundBuffer = nil");
  }
  // The platform buffer starts silent, so the lock and zero fill of a
  // hardware buffer are not needed here.
}

void TwinTimerChannel::Dispose() {
  if (Buffer_) {
    TraceTimer(u"-> FDirectSoundBuffer.Stop [TimerChannel, 153]");
    Buffer_->Stop();
    TraceTimer(u"<- FDirectSoundBuffer.Stop [TimerChannel, 155]");
  }
  StopThread();
  if (Buffer_) {
    TraceTimer(u"-> FDirectSoundBuffer := nil [TimerChannel, 161]");
    Buffer_.reset();
    TraceTimer(u"<- FDirectSoundBuffer := nil [TimerChannel, 163]");
  }
  TTimerChannel::Dispose();
}

void TwinTimerChannel::Play() {
  if (!Buffer_ || Playing_) return;
  if (!PlayLooping(*Buffer_, u"TimerChannel", 177)) {
    // An output that stays lost cannot be a clock: the clock stays stopped
    // and reads its start time, as a clock without a buffer does.
    std::lock_guard<std::recursive_mutex> guard(Section_);
    Buffer_.reset();
    return;
  }
  Playing_ = true;
  PollCount_ = 0;
  SyncPending_ = false;
  SetTime(StartTime_);
  Poll();
  SyncPending_ = true;
  Frozen_ = false;
  StartThread();
}

void TwinTimerChannel::Poll() {
  if (!Buffer_) return;
  std::lock_guard<std::recursive_mutex> guard(Section_);
  uint32_t cursor = 0, write = 0;
  if (SyncPending_) {
    TraceTimer(u"-> FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 230]");
    Buffer_->GetCurrentPosition(cursor, write);
    TraceTimer(u"<- FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 232]");
    if (cursor == 0) return;
    LastCursor_ = int32_t(cursor);
    LastTick_ = Ticks();
    Origin_ = Ticks() - StartTime_;
    SyncPending_ = false;
    BufferOffset_ = GetBufferTime() - StartTime_;
  }
  const int32_t a = GetBufferTime() - BufferOffset_;
  const int32_t c = GetTime();
  if (a - c >= 1) Origin_ -= 1;
  if (c - a >= 1) Origin_ += 1;
  if (++PollCount_ >= 10) {
    PollCount_ = 0;
    TraceTimer(u"-> FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 262]");
    Buffer_->GetCurrentPosition(cursor, write);
    TraceTimer(u"<- FDirectSoundBuffer.GetCurrentPosition [TimerChannel, 264]");
    LastTick_ = Ticks();
    if (LastCursor_ != -1 && LastCursor_ > int32_t(cursor)) WrapMs_ += 2000;
    LastCursor_ = int32_t(cursor);
  }
}

int32_t TwinTimerChannel::GetBufferTime() {
  if (!Buffer_) return 0;
  if (!Playing_) return StartTime_;
  std::lock_guard<std::recursive_mutex> guard(Section_);
  int32_t ms = WrapMs_;
  if (LastCursor_ != -1) ms += LastCursor_ * 10 / 1764 + (Ticks() - LastTick_);
  return ms;
}

int32_t TwinTimerChannel::GetTime() {
  // Until the cursor has moved the clock holds its start time (0 at first, the
  // stop time after a resume), so a resume never reads as a jump back.
  if (SyncPending_ || Frozen_) return StartTime_;
  // The drift correction moves the origin by 1 ms at a time and a stop saves
  // the cursor's time, which may lag what was read before: neither may make
  // the clock step back.
  const int32_t raw = Ticks() - Origin_;
  int32_t floor = Floor_.load();
  while (raw > floor && !Floor_.compare_exchange_weak(floor, raw)) {
  }
  return raw > floor ? raw : floor;
}

void TwinTimerChannel::SetTime(int32_t Ms) {
  {
    std::lock_guard<std::recursive_mutex> guard(Section_);
    WrapMs_ = Ms;
  }
  StartTime_ = Ms;
  Origin_ = Ticks() - Ms;
  Floor_ = Ms;
}

void TwinTimerChannel::Stop() {
  if (!Buffer_) return;
  const int32_t reached = GetTime();
  const int32_t buffer = GetBufferTime();
  StartTime_ = buffer > reached ? buffer : reached;
  Frozen_ = true;
  // A reader that passed the frozen test just before may have moved the floor
  // past the saved time: the stopped clock keeps the larger one.
  const int32_t floor = Floor_.load();
  if (floor > StartTime_) StartTime_ = floor;
  Playing_ = false;
  StopThread();
  std::lock_guard<std::recursive_mutex> guard(Section_);
  TraceTimer(u"-> FDirectSoundBuffer.Stop [TimerChannel, 326]");
  Buffer_->Stop();
  TraceTimer(u"<- FDirectSoundBuffer.Stop [TimerChannel, 328]");
  TraceTimer(u"-> FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 330]");
  Buffer_->SetCurrentPosition(0);
  TraceTimer(u"<- FDirectSoundBuffer.SetCurrentPosition [TimerChannel, 332]");
  LastCursor_ = -1;
}

void TwinTimerChannel::StartThread() {
  std::lock_guard<std::mutex> guard(ThreadLock_);
  StopSet_ = false;
  Ended_ = false;
  Thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(ThreadLock_);
    while (!StopChanged_.wait_for(lock, std::chrono::milliseconds(10), [this] { return StopSet_; })) {
      lock.unlock();
      Poll();
      lock.lock();
    }
    Ended_ = true;
    StopChanged_.notify_all();
  });
}

void TwinTimerChannel::StopThread() {
  if (!Thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> guard(ThreadLock_);
    StopSet_ = true;
    StopChanged_.notify_all();
    // A poll never blocks for long; one that does is reported and waited for,
    // never killed, since it works on this object.
    if (!StopChanged_.wait_for(guard, std::chrono::milliseconds(1000), [this] { return Ended_; }))
      TraceTimer(u"!!! poll thread did not stop within 1000 ms; waiting for it [winTimerChannel, 350]");
  }
  Thread_.join();
}

}  // namespace media
