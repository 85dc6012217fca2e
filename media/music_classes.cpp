/*
 * Plays sound files by giving each channel a list of decoding instances, of which the last one is
 * current. Creating a channel probes the file for its format and opens a first idle instance;
 * playing or positioning uses that one or adds another, so an old instance can fade out while its
 * successor fades in. Finished instances return through InstanceEnded, and a channel's Dispose
 * waits until its list is empty and no hand-back is in progress. The player pushes its volume
 * factor down to its channels and frees them before the device their buffers came from.
 */
#include "media/music_classes.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "media/channel_killer.h"
#include "media/media_headers.h"
#include "media/music_channel.h"
#include "media/stream_wrapper.h"
#include "os/path_strings.h"

namespace media {

TGetCompositeInfo GetCompositeInfo = nullptr;
XYL_DEFINE_SHARED_HOOK(GetCompositeInfoEntry, "media::GetCompositeInfo");
TIsCompositeDescription IsCompositeDescription = nullptr;
XYL_DEFINE_SHARED_HOOK(IsCompositeDescriptionEntry, "media::IsCompositeDescription");
TCreateCompositeConverter CreateCompositeConverter = nullptr;
XYL_DEFINE_SHARED_HOOK(CreateCompositeConverterEntry, "media::CreateCompositeConverter");

// Makes a clock once as a trial and frees it at once; GetClockTime makes the lasting one on
// demand.
TMusicPlayer* CreateMusicPlayer() {
  auto* player = core::Create<TMusicPlayerClass>();
  try {
    // Without an output the clock cannot be made, and no player is wanted.
    core::Free(player->Device()->CreateTimerChannel());
  } catch (const std::exception&) {
    player->Free();
    return nullptr;
  }
  return player;
}
TMusicPlayerFactory MusicPlayerFactory = CreateMusicPlayer;
XYL_DEFINE_SHARED_HOOK(MusicPlayerFactoryEntry, "media::MusicPlayerFactory");

core::UString StripQuery(const core::UString& FileName) {
  const size_t query = FileName.rfind(u'?');
  // The last question mark goes too, and earlier ones stay: "a?b?c" becomes "a?b".
  return query == core::UString::npos ? FileName : FileName.substr(0, query);
}

// --- TCustomChannel -----------------------------------------------------------

TCustomChannel::TCustomChannel(TMusicPlayerClass* Player, const core::UString& FileName)
    : Player_(Player), FileName_(FileName) {
  ZeroWaveInfo(Info_);
  if (Player_) {
    // The events are copied, so a later change at the player does not reach this channel, and
    // closing streams still works after ClearPlayer.
    OnOpen_ = Player_->GetOnOpenStream();
    OnClose_ = Player_->GetOnCloseStream();
  }
  // A description that the hook recognises fills Info_ itself, so no stream is opened for it here.
  if (GetCompositeInfo && GetCompositeInfo(FileName, Info_)) return;
  core::TRef<core::TStream> stream = OpenStream(StripQuery(FileName));
  if (stream) TMediaInfoExtractor::GetInfo(stream.Get(), os::ExtractFileExt(FileName), Info_);
  CloseStream(stream);
}

TMusicPlayer* TCustomChannel::GetPlayer() { return Player_; }

core::TRef<core::TStream> TCustomChannel::OpenStream(const core::UString& FileName) {
  try {
    return OnOpen_ ? OnOpen_(FileName) : StreamWrapper::Open(FileName);
  } catch (const std::exception&) {
    return nullptr;  // a missing file is no stream
  }
}

void TCustomChannel::CloseStream(core::TRef<core::TStream>& Stream) {
  // The event runs before the reference is dropped, so the stream still exists inside it. A null
  // stream raises no event.
  if (Stream && OnClose_) OnClose_(Stream.Get());
  Stream = nullptr;
}

// --- TChannelMusic ------------------------------------------------------------

TChannelMusic::TChannelMusic(TMusicPlayerClass* Player, const core::UString& FileName)
    : TCustomChannel(Player, FileName) {
  AudioLog()->Add(u"TChannelMusic.Create " + FileName);
  if (Info_.Kind != kindUnknown) {
    std::lock_guard<std::recursive_mutex> guard(Lock_);
    // This has to run in this constructor's body, not in the base's: the instance casts its owner
    // to TChannelMusic, which works only once the object has that dynamic type. NewInstance takes
    // Lock_ again, which the recursive mutex permits.
    NewInstance();
    Playable_ = Instances_.size() == 1;
  }
}

TMusicChannel* TChannelMusic::NewInstance() {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  // Without a player there is no device, so Open fails and the result is null; a channel whose
  // player was cleared gets no further instances.
  TMusicChannel* instance = core::Create<TMusicChannel>(this, Player_ ? Player_->Device() : nullptr, Info_);
  if (!instance->Created() || !instance->Open(FileName_)) {
    instance->Free();
    return nullptr;
  }
  // Set after Open, because the instance ignores a volume while it has no buffer. The factors
  // multiply: 0.5 for the channel and 0.8 for the player give 0.4.
  instance->SetVolume(Volume_ * PlayerVolume_);
  Instances_.push_back(instance);
  return instance;
}

// The volumes are under the channel's lock like the rest of its state: the
// player hands its factor down from whatever thread sets the player's volume.
float TChannelMusic::GetVolume() {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  return Volume_;
}

float TChannelMusic::GetPlayerVolume() {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  return TCustomChannel::GetPlayerVolume();
}

void TChannelMusic::SetPlayerVolume(float Volume) {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  TCustomChannel::SetPlayerVolume(Volume);
}

void TChannelMusic::SetVolume(float Volume) {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  Volume_ = Volume;
  // Older instances keep the level they had while they fade out. With no instance the value is
  // just stored, and NewInstance applies it later.
  if (TMusicChannel* current = Current()) current->SetVolume(Volume * PlayerVolume_);
}

int32_t TChannelMusic::GetPosition() {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  if (TMusicChannel* current = Current()) SavedPosition_ = current->GetPositionMs();
  return SavedPosition_;
}

// An idle instance is simply filled again from the new position. Otherwise a new instance is made,
// and it starts at once only if the channel was playing; after a stop it waits, prefilled, for
// Play.
void TChannelMusic::SetPosition(int32_t Ms) {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  TMusicChannel* current = Current();
  if (current && current->State() == TMusicChannel::stateIdle) {
    current->Prefill(Ms);
    return;
  }
  const bool playing = current && current->State() == TMusicChannel::statePlaying;
  if (playing) current->Stop(10);
  TMusicChannel* next = NewInstance();
  if (!next) return;
  next->Prefill(Ms);
  if (playing) next->Play(10);  // a 10 ms cross-fade
}

bool TChannelMusic::Play(int32_t FadeMs) {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  TMusicChannel* current = Current();
  if (current && current->State() == TMusicChannel::statePlaying) return false;
  if (!current || current->State() == TMusicChannel::stateStopping) {
    current = NewInstance();
    if (!current) return false;
    // SavedPosition_ was set by Stop, or later by GetPosition or InstanceEnded, so playback
    // resumes from there. An idle instance skips this and keeps the position it was prefilled
    // with.
    current->Prefill(SavedPosition_);
  }
  current->Play(FadeMs);
  return true;
}

bool TChannelMusic::Stop(int32_t FadeMs) {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  TMusicChannel* current = Current();
  if (!current || current->State() != TMusicChannel::statePlaying) return false;
  SavedPosition_ = current->GetPositionMs();
  current->Stop(FadeMs);
  return true;
}

bool TChannelMusic::IsPlaying() {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  TMusicChannel* current = Current();
  return current && current->State() == TMusicChannel::statePlaying;
}

std::vector<TMusicChannel*> TChannelMusic::Instances() {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  return Instances_;
}

void TChannelMusic::InstanceEnded(TMusicChannel* Instance) {
  {
    std::lock_guard<std::recursive_mutex> guard(Lock_);
    auto found = std::find(Instances_.begin(), Instances_.end(), Instance);
    XYL_ASSERT(found != Instances_.end(), "TChannelMusic.InstanceEnded: the instance is not in the list");
    Instances_.erase(found);
    SavedPosition_ = Instance->GetPositionMs();
    // Raised under the same lock as the erase, so Dispose cannot see an empty list and a zero
    // count while this instance is still in use.
    HandingBack_++;
  }
  // Outside the lock: the end event may call back into the channel. A
  // stopped instance keeps decoding silence-bound data until it is freed, so
  // running out of data after a stop is no end of the file.
  if (Instance->Exhausted() && !Instance->WasStopped() && OnEnd) OnEnd(this);
  // Freed before the count drops, because the instance closes its stream through this channel
  // while it is disposed.
  Instance->Free();
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  HandingBack_--;
}

void TChannelMusic::Dispose() {
  {
    std::lock_guard<std::recursive_mutex> guard(Lock_);
    // Walking backwards keeps the indexes still to be visited valid after an erase. Idle instances
    // were not started and are freed directly; playing ones get a 10 ms fade, and those already
    // stopping are left to finish.
    for (size_t i = Instances_.size(); i-- > 0;) {
      TMusicChannel* instance = Instances_[i];
      if (instance->State() == TMusicChannel::stateIdle) {
        Instances_.erase(Instances_.begin() + ptrdiff_t(i));
        instance->Free();
      } else if (instance->State() == TMusicChannel::statePlaying) {
        instance->Stop(10);
      }
    }
  }
  // The killer frees the others once they have been heard to the end. A slow
  // machine may take longer than the fades say: that is reported, and the
  // wait goes on, since the instances still use this channel.
  for (int steps = 1;; ++steps) {
    std::vector<TMusicChannel*> unwatched;
    {
      std::lock_guard<std::recursive_mutex> guard(Lock_);
      if (Instances_.empty() && HandingBack_ == 0) break;
      // Past the process's end no killer hands anything back any more (the
      // last one has ended): the instances are freed here.
      if (ChannelKillerClosed() && HandingBack_ == 0) unwatched.swap(Instances_);
    }
    if (!unwatched.empty()) {
      for (TMusicChannel* instance : unwatched) instance->Free();
      break;
    }
    // With 300 steps the first report comes after about 3 s and repeats at that interval. The
    // lower bound of 1 keeps the modulo from dividing by zero.
    if (steps % std::max(StallSteps.load(), 1) == 0)
      AudioLog()->Add(u"!!! TChannelMusic waits for its instances: " + FileName_);
    // Slept without the lock, so that InstanceEnded can take it and empty the list.
    core::SleepMs(10);
  }
  // Called with the channel's lock released, since the player's lock must be taken first. After
  // ClearPlayer the call is skipped: the channel is not in the player's list, and RemoveChannel
  // asserts that it is.
  if (Player_) Player_->RemoveChannel(this);
  TCustomChannel::Dispose();
}

// --- TMusicPlayerClass --------------------------------------------------------

TMusicPlayerClass::TMusicPlayerClass() { Device_ = WaveOutDeviceFactory ? WaveOutDeviceFactory() : nullptr; }

bool TMusicPlayerClass::IsReady() { return Device_ && Device_->IsReady(); }

float TMusicPlayerClass::GetVolume() {
  std::lock_guard<std::mutex> guard(Lock_);
  return Volume_;
}

void TMusicPlayerClass::SetVolume(float Volume) {
  std::lock_guard<std::mutex> guard(Lock_);
  Volume_ = Volume;
  // Each channel stores the factor and sets its volume again, taking its own lock inside the
  // player's.
  for (TChannelMusic* channel : Channels_) channel->SetPlayerVolume(Volume);
}

double TMusicPlayerClass::GetClockTime() {
  std::lock_guard<std::mutex> guard(ClockLock_);
  if (!Timer_ && IsReady()) {
    try {
      Timer_ = Device_->CreateTimerChannel();
    } catch (const std::exception&) {
      // The next call tries again; until a clock can be made the time reads 0.
      Timer_ = nullptr;
    }
  }
  if (!Timer_) return 0.0;
  if (!Timer_->IsPlaying()) Timer_->Play();
  return Timer_->GetTime();
}

TChannel* TMusicPlayerClass::AddChannel(const core::UString& FileName, int32_t StartPositionMs) {
  if (!IsReady()) return nullptr;
  auto* channel = core::Create<TChannelMusic>(this, FileName);
  if (!channel->Playable()) {
    // The channel was not added to Channels_, so it must not try to remove itself when freed.
    channel->ClearPlayer();
    channel->Free();
    return nullptr;
  }
  // Held from reading Volume_ to adding the channel, so a concurrent SetVolume is either seen here
  // or reaches the channel through the list.
  std::lock_guard<std::mutex> guard(Lock_);
  if (Volume_ != 1.0f) channel->SetPlayerVolume(Volume_);
  // With -1 the first instance stays unfilled, and its Play then prefills from 0.
  if (StartPositionMs != -1) channel->SetPosition(StartPositionMs);
  Channels_.push_back(channel);
  return channel;
}

void TMusicPlayerClass::RemoveChannel(TChannel* Channel) {
  std::lock_guard<std::mutex> guard(Lock_);
  auto found = std::find(Channels_.begin(), Channels_.end(), Channel);
  XYL_ASSERT(found != Channels_.end(), "TMusicPlayerClass.RemoveChannel: the channel is not in the list");
  Channels_.erase(found);
}

void TMusicPlayerClass::Dispose() {
  std::vector<TChannelMusic*> channels;
  {
    std::lock_guard<std::mutex> guard(Lock_);
    channels.swap(Channels_);
  }
  // Freed outside the lock: each waits for the killer, which needs no lock of ours.
  for (TChannelMusic* channel : channels) {
    // The list was already emptied by the swap, so the channel must not look itself up there.
    channel->ClearPlayer();
    channel->Free();
  }
  core::FreeAndNilObj(Timer_);
  core::FreeAndNilObj(Device_);
  TMusicPlayer::Dispose();
}

}  // namespace media
