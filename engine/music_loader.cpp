#include "engine/music_loader.h"

#include <algorithm>
#include <mutex>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/ticks.h"

namespace engine {

namespace {

constexpr char16_t kLogMark[] = u"+++++++++++++++++++ ";

scene::TFileAccessor* RequiredAccessor(scene::TFileAccessor* Accessor) {
  XYL_ASSERT(Accessor, "krXylMusicLoader2: no file accessor");
  return Accessor;
}

void LogSpent(const core::UString& What, const core::UString& Name, const char16_t* Label, uint32_t Start) {
  core::GetLog()->AddTime(kLogMark + What + Name + Label, Start);
}

}  // namespace

// --- TXylChannel --------------------------------------------------------------------

void TXylChannel::Play() {
  if (!Loaded || Playing) return;
  Playing = true;
  if (Operator) Operator->Queue(this);
}

void TXylChannel::Stop() {
  if (!Playing) return;
  Playing = false;
  // A channel still waiting for PlayAll never sounded: nothing to fade.
  if (Operator && Operator->Unqueue(this)) return;
  uint32_t Start;
  core::GetLog()->GetTime(Start);
  if (Sound) Sound->Stop(10);
  LogSpent(u"Channel ", Name, u" Stop Time ", Start);
  Halted = true;
}

void TXylChannel::Dispose() {
  // The operator holds no reference: a queued channel must not stay listed.
  if (Operator) Operator->Unqueue(this);
  if (Sound) {
    uint32_t Start;
    core::GetLog()->GetTime(Start);
    if (Playing && !Halted) Sound->Stop(10);
    Sound.Reset();
    LogSpent(u"Destroy Channel ", Name, u" Time ", Start);
  }
  core::TRefObject::Dispose();
}

// --- TChannelOperator ---------------------------------------------------------------

void TChannelOperator::Queue(TXylChannel* Channel) {
  std::lock_guard<std::mutex> Guard(Lock_);
  Add(Channel);
}

bool TChannelOperator::Unqueue(TXylChannel* Channel) {
  std::lock_guard<std::mutex> Guard(Lock_);
  return Remove(Channel) >= 0;
}

int32_t TChannelOperator::QueuedCount() {
  std::lock_guard<std::mutex> Guard(Lock_);
  return Count();
}

void TChannelOperator::PlayAll() {
  std::lock_guard<std::mutex> Guard(Lock_);
  for (int32_t I = 0; I < Count(); ++I) {
    auto* Channel = static_cast<TXylChannel*>(GetItem(I));
    if (!Channel || !Channel->Sound) continue;
    uint32_t Start;
    core::GetLog()->GetTime(Start);
    Channel->Sound->Play(10);
    Channel->Halted = false;
    LogSpent(u"Play Channel ", Channel->Name, u" Time ", Start);
  }
  Clear();
}

// --- TMusicLoader -------------------------------------------------------------------

TMusicLoader::TMusicLoader(scene::TFileAccessor* Accessor, media::TMusicPlayer* Device,
                           media::TThreadEventList* PlayerEvents)
    : TXylThread(u"TMusicLoader"),
      Accessor_(RequiredAccessor(Accessor)),
      Device_(Device),
      PlayerEvents_(PlayerEvents) {
  if (Device) {
    // The accessor, not the loader, is captured: the device may ask for a
    // stream after the loader is gone.
    core::TRef<scene::TFileAccessor> Files(Accessor);
    Device->SetOnOpenStream([Files](const core::UString& Name) -> core::TRef<core::TStream> {
      const std::u16string_view Prefix(kLoadFromDiskPrefix);
      if (Name.size() >= Prefix.size() && std::u16string_view(Name).substr(0, Prefix.size()) == Prefix)
        return Files->OpenFileDirect(Name.substr(Prefix.size()));
      return Files->OpenStream(Name);
    });
    // The channel drops its own reference to the stream; nothing else holds one.
    Device->SetOnCloseStream([](core::TStream*) {});
  }
  Lock_ = core::Create<core::TSafeCriticalSection>();
}

core::TRef<core::TStream> TMusicLoader::OpenSoundStream(const core::UString& Name) {
  if (Device_) {
    if (auto Open = Device_->GetOnOpenStream()) return Open(Name);
  }
  const std::u16string_view Prefix(kLoadFromDiskPrefix);
  if (Name.size() >= Prefix.size() && std::u16string_view(Name).substr(0, Prefix.size()) == Prefix)
    return Accessor_->OpenFileDirect(Name.substr(Prefix.size()));
  return Accessor_->OpenStream(Name);
}

void TMusicLoader::RequestOpen(TXylChannel* Channel) {
  Events()->Post(evOpenChannel, core::Create<TChannelContainer>(Channel));
}

void TMusicLoader::RequestRelease(TXylChannel* Channel) {
  Events()->Post(evReleaseChannel, core::Create<TChannelContainer>(Channel));
}

void TMusicLoader::OpenChannel(TXylChannel* Channel) {
  if (Channel->OwnerId >= 0 && Device_) {
    const int32_t Position = int32_t(std::clamp<int64_t>(Channel->FilePosition, 0, INT32_MAX));
    Channel->Sound = core::TRef<media::TChannel>::Adopt(Device_->AddChannel(Channel->Name, Position));
    if (!Channel->Sound) core::GetLog()->Add(core::UString(kLogMark) + u"Channel Create ERROR");
  }
  // Let go while it opened: the sound and its decoder go here, not with the
  // answer on the player's thread.
  if (Channel->Sound && Channel->OwnerId < 0) Channel->Sound.Reset();
  // A channel never outlasts its file.
  if (Channel->Sound)
    Channel->End = std::min(Channel->End, double(Channel->Sound->GetDurationMs()) -
                                              double(Channel->FilePosition) + Channel->Start);
  if (PlayerEvents_) PlayerEvents_->Post(evChannelOpened, core::Create<TChannelContainer>(Channel));
}

void TMusicLoader::HandleEvent(core::TRefObject*, uint32_t Id, core::TRefObject* Data) {
  auto* Container = dynamic_cast<TChannelContainer*>(Data);
  if (!Container || !Container->Channel) return;
  if (Id == evOpenChannel) {
    OpenChannel(Container->Channel.Get());
  } else if (Id == evReleaseChannel) {
    // The sound and its decoder go here, whoever holds the channel last (an
    // answer of an open still on its way to the player holds it too).
    Container->Channel->Sound.Reset();
  }
}

void TMusicLoader::Step() {
  Events()->DeliverPending();
}

// Requests are all it serves: nothing to do until the next.
uint32_t TMusicLoader::RestAfterStep() { return core::kInfinite;
}

void TMusicLoader::Dispose() {
  TXylThread::Dispose();
  core::FreeAndNilObj(Lock_);
}

// --- Decoder libraries ----------------------------------------------------------------

namespace {

std::mutex DecoderLock;
bool DecodersRead = false;
std::atomic<bool> LibrariesIgnored{false};

}  // namespace

void PrepareDecoders(scene::TFileAccessor*, const ini::TIniFile* Document) {
  std::lock_guard<std::mutex> Guard(DecoderLock);
  if (!Document) return;
  const bool Named = !Document->ReadString(u"Main", u"opt_wmapath", u"").empty() ||
                     !Document->ReadString(u"main", u"opt_oggpath", u"").empty();
  if (!Named || DecodersRead) return;
  DecodersRead = true;
  LibrariesIgnored = true;
  core::GetLog()->Add(
      core::UString(kLogMark) +
      u"Decoder libraries named by the show are not loaded; WMA and OGG decode through FFmpeg");
}

core::UString PreparedWmaPath() { return {}; }
core::UString PreparedOggPath() { return {}; }
bool DecoderLibrariesIgnored() { return LibrariesIgnored.load(); }

}  // namespace engine
