/*
 * Plays PCM by writing into a looping ring buffer of the platform's sound output and derives the
 * played time from its cursor. The device opens the output and creates two-second buffers; Start
 * gives a buffer its event thread, which runs FirstFill once and Refill from then on. Both work
 * under Section_ and hand memory to the owner's fill events, with RegionStart_ telling where the
 * current piece lies. WritePos_ marks where the next refill begins, and the play cursor bounds how
 * far it may advance. Dispose closes the buffer under Section_, then joins the thread, then frees
 * the platform buffer.
 */
#include "media/win_wave_out_device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "media/win_timer_channel.h"
#include "platform/audio/sound_output.h"

namespace media {

namespace {

// Goes to the fill events as their third argument; the real size of the piece is the fourth.
constexpr uint32_t kFillLimit = 0x0FFFFFFF;

std::atomic<core::TLog*>& AudioLogSlot() {
  static std::atomic<core::TLog*> log{nullptr};
  return log;
}

void TraceWaveOut(const core::UString& Line) { AudioLog()->Add(Line); }

core::UString Where(const char16_t* Unit, int Line) {
  std::string number = std::to_string(Line);
  return u" [" + core::UString(Unit) + u", " + core::UString(number.begin(), number.end()) + u"]";
}

platform::TPcmLayout LayoutOf(const TWaveFormatEx& Format) {
  platform::TPcmLayout layout;
  layout.Rate = Format.SamplesPerSec;
  layout.Channels = Format.Channels;
  layout.Bits = Format.BitsPerSample;
  return layout;
}

}  // namespace

core::TLog* AudioLog() {
  // The dropping log lives as long as the process: traces may come from
  // threads that end during static teardown.
  static core::TLog* const dropping = [] {
    core::TLog* made = core::Create<core::TDumpLog>();
    core::ReleaseAtProcessEnd([made] { made->Free(); });
    return made;
  }();
  // The acquire pairs with the exchange in SetAudioLog, so a thread that sees the new pointer also
  // sees the log it points to fully made.
  core::TLog* log = AudioLogSlot().load(std::memory_order_acquire);
  return log ? log : dropping;
}

// The new reference is taken before the old one is dropped, so setting the current log again
// cannot free it in between.
void SetAudioLog(core::TLog* Log) {
  core::AddRef(Log);
  core::Free(AudioLogSlot().exchange(Log, std::memory_order_acq_rel));
}

TWaveOutDevice* CreateWinWaveOutDevice() { return core::Create<TWinWaveOutDevice>(); }
TWaveOutDeviceFactory WaveOutDeviceFactory = CreateWinWaveOutDevice;
XYL_DEFINE_SHARED_HOOK(WaveOutDeviceFactoryEntry, "media::WaveOutDeviceFactory");

// Only the lost answer is retried; another error ends the loop at once. With 100 restores of 10 ms
// the pauses add up to about one second, during which FirstFill, the caller here, keeps Section_
// locked.
bool PlayLooping(platform::TSoundBuffer& Buffer, const char16_t* Unit, int Line) {
  TraceWaveOut(u"-> FDirectSoundBuffer.Play" + Where(Unit, Line));
  int32_t result = Buffer.Play(true);
  // A lost buffer is restored and tried again, but not for ever: an output
  // that stays lost is reported instead of holding its thread.
  for (int restores = 0; result == platform::kSoundBufferLost && restores < TWinWaveOutBuffer::kMaxRestores;
       ++restores) {
    TraceWaveOut(u"-> FDirectSoundBuffer.Restore" + Where(Unit, Line));
    Buffer.Restore();
    TraceWaveOut(u"<- FDirectSoundBuffer.Restore" + Where(Unit, Line));
    core::SleepMs(10);
    result = Buffer.Play(true);
  }
  if (result != platform::kSoundOk) {
    TraceWaveOut(u"<- !!! FDirectSoundBuffer.Play" + Where(Unit, Line));
    return false;
  }
  TraceWaveOut(u"<- FDirectSoundBuffer.Play" + Where(Unit, Line));
  return true;
}

// --- TDSEventThread ---------------------------------------------------------

TDSEventThread::TDSEventThread(std::function<void()> OnStart, std::function<void()> OnEvent)
    : OnStart_(std::move(OnStart)), OnEvent_(std::move(OnEvent)), Thread_([this] { Run(); }) {}

TDSEventThread::~TDSEventThread() { Stop(); }

// The flag outlives the notification, so a wake that arrives while OnEvent_ runs makes the next
// wait return at once. Several wakes before that wait count as one.
void TDSEventThread::Wake() {
  std::lock_guard<std::mutex> guard(Lock_);
  WakeSet_ = true;
  Changed_.notify_all();
}

// The thread starts inside the constructor and uses the mutex, flags and callbacks immediately, so
// Thread_ must stay the last member declared.
void TDSEventThread::Run() {
  if (OnStart_) OnStart_();
  std::unique_lock<std::mutex> guard(Lock_);
  while (!StopSet_) {
    Changed_.wait_for(guard, std::chrono::milliseconds(100), [this] { return StopSet_ || WakeSet_; });
    if (StopSet_) break;
    WakeSet_ = false;  // both events reset themselves when a wait takes them
    // Lock_ is not recursive: an event that calls Wake, as BeginFadeOut does, would deadlock if it
    // were still held. Stop could not set its flag during a long fill either.
    guard.unlock();
    if (OnEvent_) OnEvent_();
    guard.lock();
  }
  // Stop waits on this flag because a join has no time-out of its own.
  Ended_ = true;
  Changed_.notify_all();
}

// A repeated call finds nothing to join and returns, so the destructor may follow an explicit
// Stop. It must not run on the event thread, which cannot join itself.
void TDSEventThread::Stop() {
  if (!Thread_.joinable()) return;
  {
    // The guard ends before the join, since Run has to take Lock_ again after an event to see
    // StopSet_.
    std::unique_lock<std::mutex> guard(Lock_);
    StopSet_ = true;
    Changed_.notify_all();
    if (!Changed_.wait_for(guard, std::chrono::milliseconds(1000), [this] { return Ended_; }))
      TraceWaveOut(u"!!! TDSEventThread did not stop within 1000 ms; waiting for it [winDSEventThread, 74]");
  }
  Thread_.join();
}

// --- TWinWaveOutDevice ------------------------------------------------------

TWinWaveOutDevice::TWinWaveOutDevice() {
  TraceWaveOut(u"-> DirectSoundCreate8 [MusicClasses, 158]");
  DirectSound_ = platform::TSoundDevice::Open(LayoutOf(AudioOutputFormat));
  TraceWaveOut(u"<- DirectSoundCreate8 [MusicClasses, 160]");
  if (!DirectSound_) {
    TraceWaveOut(u"!!! FDirectSound = nil [MusicClasses, 173]");
    return;
  }
  TraceWaveOut(u"DirectSound8 <> nil [MusicClasses, 163]");
  Ready_ = true;
}

// Buffers hold a reference to their device, so the output is let go only after they have been
// disposed.
void TWinWaveOutDevice::Dispose() {
  if (DirectSound_) {
    TraceWaveOut(u"-> FDirectSound := nil [MusicClasses, 216]");
    DirectSound_.reset();
    TraceWaveOut(u"<- FDirectSound := nil [MusicClasses, 218]");
  }
  TWaveOutDevice::Dispose();
}

// Null means either a device that is not ready or a format the buffer refused. At 44100 Hz, 16-bit
// stereo, the size is 2 * 176400 = 352800 bytes.
TWaveOutBuffer* TWinWaveOutDevice::CreateBuffer(const TWaveFormatEx& Format) {
  if (!Ready_) return nullptr;
  auto* buffer = core::Create<TWinWaveOutBuffer>(this, 2 * Format.AvgBytesPerSec, Format);
  if (buffer->IsValid()) return buffer;
  buffer->Free();
  return nullptr;
}

TTimerChannel* TWinWaveOutDevice::CreateTimerChannel() { return core::Create<TwinTimerChannel>(this); }

// --- TWinWaveOutBuffer ------------------------------------------------------

TWinWaveOutBuffer::TWinWaveOutBuffer(TWaveOutDevice* Device, uint32_t Size, const TWaveFormatEx& Format)
    : BufferSize_(Size), Format_(Format) {
  // A null Device also casts to null and raises the same exception.
  Device_ = dynamic_cast<TWinWaveOutDevice*>(Device);
  if (!Device_) throw core::TCommonException("WaveOutDevice is not TWinWaveOutDevice");
  core::AddRef(Device_);
  // WholeSamples reads Format_, which the initializer list has already set.
  MaxChunk_ = WholeSamples(Size / 2);
  // The bytes per second must agree with the layout, or the two-second and
  // cursor arithmetic would describe another buffer than the one that plays.
  const platform::TPcmLayout layout = LayoutOf(Format);
  const bool consistent = Format.FormatTag == WAVE_FORMAT_PCM && layout.Valid() &&
                          Format.BlockAlign == layout.FrameBytes() &&
                          Format.AvgBytesPerSec == Format.SamplesPerSec * Format.BlockAlign;
  if (consistent && Device_->DirectSound()) Buffer_ = Device_->DirectSound()->CreateBuffer(layout, Size);
  if (Buffer_) Closing_ = false;
}

void TWinWaveOutBuffer::Dispose() {
  if (Buffer_) {
    {
      // Taking the section waits for a running pass to finish; a pass that gets it later sees
      // Closing_ and returns.
      std::lock_guard<std::recursive_mutex> guard(Section_);
      Buffer_->Stop();
      Closing_ = true;
    }
    // The join is outside Section_, because a pass blocked on the section must get it before the
    // thread can end. Buffer_ goes after the join, as passes use it.
    Thread_.reset();
    Buffer_.reset();
  }
  core::FreeAndNilObj(Device_);
  TWaveOutBuffer::Dispose();
}

// Rounds down to a multiple of one channel's sample: at 16 bits, 7 bytes become 6. The lower bound
// of 1 avoids dividing by zero below 8 bits.
uint32_t TWinWaveOutBuffer::WholeSamples(uint32_t Bytes) const {
  const uint32_t sample = std::max<uint32_t>(Format_.BitsPerSample / 8, 1);
  return Bytes / sample * sample;
}

// Each halving of the gain costs 600 hundredths: 0.5 gives -600 and 0.25 gives -1200.
int32_t TWinWaveOutBuffer::VolumeToHundredths(float Volume) {
  // Written as a negation so that NaN, which fails every comparison, also becomes silence.
  if (!(Volume > 0)) return platform::kVolumeMin;
  // Full volume and above (infinity included) is 0 dB: the logarithm of an
  // infinite volume has no integer value to clamp.
  if (Volume >= 1) return platform::kVolumeMax;
  const double hundredths = std::lround(std::log(1.0 / Volume) * -600.0 / std::log(2.0));
  return int32_t(std::clamp<double>(hundredths, platform::kVolumeMin, platform::kVolumeMax));
}

float TWinWaveOutBuffer::HundredthsToVolume(int32_t Hundredths) {
  if (Hundredths >= 0) return 1.0f;
  // The power below only approaches zero, so the floor is mapped to silence here.
  if (Hundredths <= platform::kVolumeMin) return 0.0f;
  return float(1.0 / std::pow(2.0, Hundredths * -1.0 / 600.0));
}

// Volume_ starts at -1, meaning not set, and then the platform is asked. A set gain is returned as
// stored, so 1.5 reads back as 1.5 although it plays at 0 dB.
float TWinWaveOutBuffer::GetVolume() {
  if (Volume_ >= 0 || !Buffer_) return std::max(Volume_, 0.0f);
  int32_t hundredths = 0;
  Buffer_->GetVolume(hundredths);
  return HundredthsToVolume(hundredths);
}

void TWinWaveOutBuffer::SetVolume(float Volume) {
  Volume_ = Volume;
  if (Buffer_) Buffer_->SetVolume(VolumeToHundredths(Volume));
}

// Returns before play has begun; a failure to play is reported later through OnFailure on the
// event thread.
void TWinWaveOutBuffer::Start() {
  if (!Buffer_ || Thread_) return;
  Thread_ = std::make_unique<TDSEventThread>([this] { FirstFill(); }, [this] { Refill(); });
}

void TWinWaveOutBuffer::BeginFadeOut() {
  // Set before the wake so that the woken pass finds it. Without a thread the request waits for
  // the first Refill.
  FadeRequested_ = true;
  if (Thread_) Thread_->Wake();
}

uint32_t TWinWaveOutBuffer::GetInitialFillSize() { return WholeSamples(BufferSize_ / 4 * 3); }

// Distance from the play cursor forward to the current region. In a ring of 352800 with play at
// 300000 and the region at 10000 it is 62800; equal positions give the whole ring.
uint32_t TWinWaveOutBuffer::GetQueuedBytes() {
  uint32_t play = 0, write = 0;
  if (Buffer_) Buffer_->GetCurrentPosition(play, write);
  return RegionStart_ > play ? RegionStart_ - play : RegionStart_ + BufferSize_ - play;
}

void TWinWaveOutBuffer::FirstFill() {
  std::lock_guard<std::recursive_mutex> guard(Section_);
  if (Closing_) return;
  const uint32_t n = GetInitialFillSize();
  WritePos_ = n;
  uint8_t *part1, *part2;
  uint32_t bytes1, bytes2;
  // A region from offset 0 that is shorter than the ring cannot wrap, so the second part needs no
  // handling.
  if (Buffer_->Lock(0, n, part1, bytes1, part2, bytes2) == platform::kSoundOk) {
    RegionStart_ = 0;
    if (OnFirstFill) OnFirstFill(this, part1, kFillLimit, bytes1);
    Buffer_->Unlock();
  }
  if (!PlayLooping(*Buffer_, u"winWaveOutDevice", 0) && OnFailure) OnFailure(this);
}

void TWinWaveOutBuffer::Refill() {
  std::lock_guard<std::recursive_mutex> guard(Section_);
  if (Closing_) return;
  // The exchange takes a request exactly once. Fading comes first, so the fill appends after audio
  // that has already been faded.
  if (FadeRequested_.exchange(false)) FadePass();
  FillPass();
}

void TWinWaveOutBuffer::FadePass() {
  uint32_t play = 0, write = 0;
  Buffer_->GetCurrentPosition(play, write);
  // 25 ms past the position the output may still be reading.
  const uint32_t lead = (Format_.SamplesPerSec / 40) * (Format_.BitsPerSample / 8) * Format_.Channels;
  // At 44100 Hz, 16-bit stereo, lead is 1102 * 2 * 2 = 4408 bytes; write at 350000 then wraps to
  // 1608 in a ring of 352800.
  const uint32_t start = (write + lead) % BufferSize_;
  if (start == WritePos_) {
    // Nothing queued past the safe position: the owner still learns that the
    // fade has begun, so the next fill fades out.
    RegionStart_ = start;
    if (OnFadeFill) OnFadeFill(this, nullptr, kFillLimit, 0);
    return;
  }
  const uint32_t length = WritePos_ > start ? WritePos_ - start : BufferSize_ - (start - WritePos_);
  // In steps of 25 ms from the front: each step is stored before the output
  // reaches it, however long the whole region takes to process.
  for (uint32_t done = 0; done < length;) {
    const uint32_t offset = (start + done) % BufferSize_;
    // Below 40 Hz lead is 0, and a step of 0 would never end the loop. A length of 10000 with lead
    // 4408 goes in steps of 4408, 4408 and 1184.
    const uint32_t step = std::min(std::max(lead, 1u), length - done);
    uint8_t *part1, *part2;
    uint32_t bytes1, bytes2;
    if (Buffer_->Lock(offset, step, part1, bytes1, part2, bytes2) != platform::kSoundOk) return;
    RegionStart_ = offset;
    if (OnFadeFill) OnFadeFill(this, part1, kFillLimit, bytes1);
    if (part2) {
      // The second part begins at the start of the ring, and the handler may ask for the region or
      // the queued bytes, so this is set before the event.
      RegionStart_ = 0;
      if (OnFadeFill) OnFadeFill(this, part2, kFillLimit, bytes2);
    }
    Buffer_->Unlock();
    done += step;
  }
}

void TWinWaveOutBuffer::FillPass() {
  uint32_t play = 0, write = 0;
  Buffer_->GetCurrentPosition(play, write);
  // Equal positions count as a full ring: nothing is written and no clock sample is taken.
  if (WritePos_ == play) return;
  // With WritePos_ 264600 and play 20000, 352800 - 244600 = 108200 bytes are free. With WritePos_
  // 20000 and play 200000 it is 180000, which the next line cuts to 176400.
  uint32_t free = WritePos_ > play ? BufferSize_ - (WritePos_ - play) : play - WritePos_;
  free = WholeSamples(std::min(free, MaxChunk_));
  uint8_t *part1, *part2;
  uint32_t bytes1, bytes2;
  if (free > 0 && Buffer_->Lock(WritePos_, free, part1, bytes1, part2, bytes2) == platform::kSoundOk) {
    RegionStart_ = WritePos_;
    if (OnFill) OnFill(this, part1, kFillLimit, bytes1);
    if (part2) {
      RegionStart_ = 0;
      if (OnFill) OnFill(this, part2, kFillLimit, bytes2);
    }
    Buffer_->Unlock();
    // A piece ending exactly at the ring's end yields 0, not BufferSize_.
    WritePos_ = (part2 ? bytes2 : WritePos_ + bytes1) % BufferSize_;
  }
  UpdateClock();
}

// A cursor lower than the last sample means one more lap of 2000 ms. At most one lap is counted
// per sample, so samples must come less than a lap apart.
void TWinWaveOutBuffer::UpdateClock() {
  uint32_t play = 0, write = 0;
  Buffer_->GetCurrentPosition(play, write);
  // A lock of its own lets GetPlayedMs read the three clock values together without waiting for a
  // fill under Section_.
  std::lock_guard<std::mutex> guard(ClockLock_);
  LastTick_ = int64_t(core::GetCurrentTicks());
  if (LastCursor_ != -1 && int32_t(play) < LastCursor_) WrapMs_ += 2000;
  LastCursor_ = int32_t(play);
}

uint64_t TWinWaveOutBuffer::GetPlayedBytes() {
  return Buffer_ ? Buffer_->PlayedFrames() * Buffer_->Layout().FrameBytes() : 0;
}

int64_t TWinWaveOutBuffer::CursorMs(uint32_t Cursor, uint32_t BytesPerSecond) {
  // Exact, not in steps of BytesPerSecond div 100: at rates such as 22050
  // bytes a second that step is short, so the end of a lap would read past
  // its 2000 ms and the time would step back at every wrap.
  return BytesPerSecond == 0 ? 0 : int64_t(Cursor) * 1000 / BytesPerSecond;
}

// Adds finished laps, the cursor's place in the lap and the ticks since that sample, so time moves
// on between passes: 4000 + 500 + 30 gives 4530. Before the first sample it is 0.
int32_t TWinWaveOutBuffer::GetPlayedMs() {
  std::lock_guard<std::mutex> guard(ClockLock_);
  int64_t ms = WrapMs_;
  if (LastCursor_ != -1 && Format_.AvgBytesPerSec >= 100)
    ms += CursorMs(uint32_t(LastCursor_), Format_.AvgBytesPerSec) +
          (int64_t(core::GetCurrentTicks()) - LastTick_);
  return int32_t(ms);
}

}  // namespace media
