/*
 * Plays a show's music list and slide comments, and keeps the show clock on the audio device's
 * played time. Play and seek requests are posted as events; a step delivers them, reads the clock,
 * schedules what begins within the look-ahead horizon, updates the items, starts their sounds and
 * frees those that have stopped. An item asks the loader to open its sound channels, and the
 * answers come back as events matched by owner id. The clock fields are guarded by Lock_, since
 * callers may read the time while steps run; the item list has no lock and belongs to the steps
 * until Stop has ended the thread.
 */
#include "engine/xyl_music_player.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/ticks.h"
#include "media/music_classes.h"
#include "media/win_timer_channel.h"
#include "platform/audio/sound_output.h"

namespace engine {

namespace {

constexpr char16_t kMark[] = u"+++++++++++++++++++ ";

void PlayerLog(const core::UString& Line) { core::GetLog()->Add(Line); }
void LogFloat(const core::UString& Prefix, double Value) { core::GetLog()->AddFloat(Prefix, Value); }

// Logs Label with the ms since Start when that is more than 1.
void LogSlow(const char16_t* Label, uint32_t Start) {
  uint32_t Now;
  core::GetLog()->GetTime(Now);
  // The unsigned difference survives a wrap of the counter: Start 0xFFFFFFFF and Now 2 give 3.
  if (int32_t(Now - Start) > 1) core::GetLog()->AddTime(Label, Start);
}

// Runs inside the constructor's initializer list, so a nil source is caught before the body
// dereferences it.
effects::TXylSource* RequiredSource(effects::TXylSource* Source) {
  XYL_ASSERT(Source, "krXylMusicPlayer2: no source (561)");
  return Source;
}

TXylMusicPlayer* RequiredPlayer(TXylMusicPlayer* Player) {
  XYL_ASSERT(Player, "krXylMusicPlayer2: a play item without a player (222)");
  return Player;
}

// Rounds half away from zero (1234.5 gives 1235). NaN and infinities give 0, and the clamp keeps
// llround's argument within int64, where the result would otherwise be unspecified.
int64_t NearestMs(double X) {
  if (!std::isfinite(X)) return 0;
  return int64_t(std::llround(std::clamp(X, -9.0e15, 9.0e15)));
}

bool ShowRepeats(effects::TXylSource* Source) { return Source->EndMode == effects::emRepeat; }

}  // namespace

// --- TPlayItem --------------------------------------------------------------------------

TPlayItem::TPlayItem(TXylMusicPlayer* Player) : Player(RequiredPlayer(Player)), Id(Player->NextItemId()) {}

// --- TPlayComment -----------------------------------------------------------------------

void TPlayComment::Load(const core::UString& Description, int64_t FilePosition, double Start, double End) {
  // Fills the channel completely before handing it to the loader. OwnerId is what leads the answer
  // back here: HandleEvent compares it with Id and calls ChannelLoaded, which sets the Ready that
  // Update waits for.
  XYL_ASSERT(!Channel, "krXylMusicPlayer2: a second channel for a comment (275)");
  Channel = core::New<TXylChannel>(Player->ChannelOperator());
  Channel->OwnerId = Id;
  Channel->Name = Description;
  Channel->FilePosition = FilePosition;
  Channel->Start = Start;
  Channel->End = End;
  Player->Loader()->RequestOpen(Channel.Get());
}

void TPlayComment::ChannelLoaded(TXylChannel* AChannel) {
  XYL_ASSERT(AChannel == Channel.Get(), "krXylMusicPlayer2: a foreign channel (287)");
  AChannel->Loaded = true;
  Ready = true;
}

// The end is tested first, so a comment whose file arrives too late is dropped without a sound.
// With End 5000 it stops from T 4990 on. A pause stops the channel only if Pausable; otherwise it
// plays on while the clock stands.
void TPlayComment::Update(double T, bool Running) {
  if (Stopped || !Ready) return;
  XYL_ASSERT(Channel, "krXylMusicPlayer2: a ready comment without a channel (298)");
  // A comment ends 10 ms early: its fade-out then finishes on time.
  if (T >= Channel->End - 10) {
    Stop(true);
  } else if (Channel->Playing && !Running) {
    if (Pausable) Channel->Stop();
  } else if (!Channel->Playing && Running && T >= Channel->Start) {
    Channel->Play();
    Player->CurrentComment = this;
  }
}

// The argument is ignored: unlike a free-running sequence, a comment also ends on the unforced
// stop of a seek. A channel not playing may still be opening, and owner -1 makes HandleEvent drop
// its late answer.
void TPlayComment::Stop(bool) {
  Stopped = true;
  if (!Channel) return;
  if (Channel->Playing)
    Channel->Stop();
  else
    Channel->OwnerId = -1;
  // Requested while this item's own reference still holds the channel; Reset gives that up
  // afterwards.
  Player->Loader()->RequestRelease(Channel.Get());
  Channel.Reset();
}

// CurrentComment is a plain pointer, so it has to be cleared before this object goes.
void TPlayComment::Dispose() {
  if (Player->CurrentComment == this) {
    Player->CurrentComment = nullptr;
    PlayerLog(u"Clear CurComment !!!!!!!!!!!");
  } else {
    PlayerLog(u"Dispose noncurrent channel !!!!!!!!!!!");
  }
  if (Channel) Stop(true);
  TPlayItem::Dispose();
}

// --- TPlaySequence ----------------------------------------------------------------------

TPlaySequence::TPlaySequence(TXylMusicPlayer* Player, TPlayList* AList, bool SyncMode)
    : TPlayItem(Player), Channels(core::New<core::TList>()), List(AList), FreeRunning(!SyncMode) {
  // Without items there is nothing to wait for. Otherwise readiness comes from ChannelLoaded, once
  // the opened channels have been answered.
  Ready = !List || List->Count() == 0;
}

// Turns the clock into a position in the play list and lets Fill do the work. A synced run follows
// the show time: StartTime 12000, Offset 2000 and T 12500 give 2500. A free run counts device time
// from its own start, so neither pauses nor seeks move it.
void TPlaySequence::Update(double T, bool Running) {
  if (Stopped) return;
  if (Started) {
    // A pause stops the channels of a synced run and clears Started; once the clock runs again,
    // the branch below starts it anew from the position of T.
    if (!Running && !FreeRunning) {
      for (int32_t I = 0; I < Channels->Count(); ++I) static_cast<TXylChannel*>(Channels->GetItem(I))->Stop();
      Started = false;
    }
    if (Started) Fill(FreeRunning ? Player->DeviceTime() - StartClock + Offset : T - StartTime + Offset);
    return;
  }
  if (T >= StartTime) {
    if (Running) {
      if (FreeRunning) StartClock = Player->DeviceTime();
      Started = true;
      LogFloat(u"Sequence started at abs Time ", T);
    }
    Fill(FreeRunning ? Offset : T - StartTime + Offset);
    // Fill may have stopped this run because its list is over, and a free run does not begin while
    // the clock stands. Neither may displace the current sequence.
    if (Stopped || (!Running && FreeRunning)) return;
    if (Player->CurrentSequence != this) {
      TPlaySequence* Previous = Player->CurrentSequence;
      Player->CurrentSequence = this;
      // Forced, so that even a free-running predecessor ends; two runs would otherwise sound
      // together.
      if (Previous) Previous->Stop(true);
    }
  } else {
    Fill(Offset);  // preloading
  }
}

// A run with a non-empty list is not silent even before its start, which keeps the player on its
// short rest.
bool TPlaySequence::Silent() const { return (!List || List->Count() == 0) && Channels->Count() == 0; }

// P is the position in the list in ms. First the items that begin within the horizon are opened,
// then, if the run has started, due channels are played and finished ones released. NextItem
// remembers where the opening stopped, so a later call does not open the same item twice.
void TPlaySequence::Fill(double P) {
  if (!List || !std::isfinite(P)) return;
  uint32_t Begin;
  core::GetLog()->GetTime(Begin);
  const int32_t Count = List->Count();
  // A repeating list of no length would never reach an item 5 s ahead.
  const bool Endless = List->Repeat && Count > 0 && List->End > 0;
  int32_t Last = Count;
  if (!Endless) {
    if (List->End < P) {
      Stop(true);
      return;
    }
  } else {
    // Only the horizon test ends the loop now, so GetItem has to give ever later starts for
    // indexes beyond Count.
    Last = INT32_MAX;
  }
  int32_t I = NextItem;
  for (; I < Last; ++I) {
    TPlayListItem Item;
    List->GetItem(I, Item);
    if (Item.Start >= P + TXylMusicPlayer::kHorizonMs) break;
    // Already over at P, as after a seek into the list: passed by without opening a channel.
    if (Item.Start + Item.Duration <= P) continue;
    PlayerLog(u"Preload " + Item.Name);
    LogFloat(u"Preload to time start ", Item.Start);
    // An item under way is entered in the middle. With P 7000, Start 5000 and Duration 4000 the
    // offset is 2000: the channel runs from 7000 to 9000 and reads its file 2000 ms further in.
    Preload(Item, std::max(P - Item.Start, 0.0));
  }
  NextItem = I;
  if (Started) {
    // Backwards, because finished channels are deleted from the list during the walk.
    for (int32_t C = Channels->Count() - 1; C >= 0; --C) {
      auto* Channel = static_cast<TXylChannel*>(Channels->GetItem(C));
      // The loader may still shorten a channel it opens to its file: its
      // times are the player's once the answer came.
      if (!Channel->Loaded) continue;
      if (P < Channel->End) {
        if (Channel->Loaded && !Channel->Playing && P >= Channel->Start) {
          uint32_t Spent;
          core::GetLog()->GetTime(Spent);
          Channel->Play();
          PlayerLog(u"Start Channel: " + Channel->Name);
          core::GetLog()->AddTime(u"   IntTime: " + core::UString(u""), Spent);
        }
      } else {
        uint32_t Spent;
        core::GetLog()->GetTime(Spent);
        Channels->Delete(C);
        if (Channel->Playing) {
          Channel->Stop();
          PlayerLog(u"Stop Channel: " + Channel->Name);
        } else {
          Channel->OwnerId = -1;
        }
        ReleaseChannel(Channel);
        core::GetLog()->AddTime(u"Release Channel Time ", Spent);
      }
    }
  }
  LogSlow(u"|||||||||||||||||||||||||| Watch Synch Time ", Begin);
}

void TPlaySequence::Preload(const TPlayListItem& Item, double O) {
  if (O > Item.Duration) return;
  auto* Channel = core::Create<TXylChannel>(Player->ChannelOperator());
  Channel->OwnerId = Id;
  Channel->Name = Item.Name;
  Channel->FilePosition = NearestMs(Item.FileStart + O);
  Channel->Start = Item.Start + O;
  Channel->End = Item.Start + Item.Duration;
  Channels->Add(Channel);  // takes the creation reference
  Ready = false;
  // Sent last, with the channel filled in and listed: the answer is matched by OwnerId, and
  // ChannelLoaded asserts that the channel is in Channels.
  Player->Loader()->RequestOpen(Channel);
}

// Hands a channel taken out of Channels (with its reference) to the loader.
void TPlaySequence::ReleaseChannel(TXylChannel* Channel) {
  // The loader is asked before the list's former reference is given up; the channel must not be
  // used by the caller after this.
  Player->Loader()->RequestRelease(Channel);
  Channel->Free();
}

// One answer is not enough: the run is ready only when no channel in the list is still waiting,
// and a later Preload makes it unready again.
void TPlaySequence::ChannelLoaded(TXylChannel* Channel) {
  XYL_ASSERT(Channels->IndexOf(Channel) >= 0, "krXylMusicPlayer2: a foreign channel (376)");
  Channel->Loaded = true;
  bool All = true;
  for (int32_t I = 0; I < Channels->Count() && All; ++I)
    All = static_cast<TXylChannel*>(Channels->GetItem(I))->Loaded;
  Ready = All;
}

// A seek stops items without Force, which a free run ignores so that it plays on. The end of the
// list, a successor and the shutdown pass true. Repeated calls do nothing.
void TPlaySequence::Stop(bool Force) {
  if (Stopped || (FreeRunning && !Force)) return;
  Stopped = true;
  LogFloat(u"Finally sequence stop ", Player->DeviceTime() - StartClock);
  while (Channels->Count() > 0) {
    auto* Channel = static_cast<TXylChannel*>(Channels->Extract(Channels->Count() - 1));
    if (Channel->Playing) {
      Channel->Stop();
      PlayerLog(u"Stop Channel: " + Channel->Name);
    } else {
      Channel->OwnerId = -1;
    }
    ReleaseChannel(Channel);
  }
}

void TPlaySequence::Dispose() {
  Stop(true);
  if (Player->CurrentSequence == this) {
    Player->CurrentSequence = nullptr;
    PlayerLog(u"Clear CurSequence");
  }
  PlayerLog(u"TPlaySequence.Disposed");
  Channels.Reset();
  List.Reset();
  TPlayItem::Dispose();
}

// --- TXylMusicPlayer --------------------------------------------------------------------

TXylMusicPlayer::TXylMusicPlayer(effects::TXylSource* Source, bool OwnsSource)
    : TXylThread(u"TXylMusicPlayer"), Source_(RequiredSource(Source)), OwnsSource_(OwnsSource) {
  // Taken only when the caller keeps its own reference. Either way the player holds exactly one,
  // which Dispose releases.
  if (!OwnsSource_) core::AddRef(Source_);
  Accessor_ = Source_->GetAccessor() ? Source_->GetAccessor()->Clone() : scene::CreateRealFileAccessor();
  MusicSource_ = core::New<TXylMusicSource>(Source_);
  SyncMode_ = MusicSource_->SyncMode;
  PrepareDecoders(Accessor_.Get(), Source_->Project);
  if (media::MusicPlayerFactory) {
    Device_ = core::TRef<media::TMusicPlayer>::Adopt(media::MusicPlayerFactory());
    // A device that is not ready is dropped, and the player goes on without one: RawDeviceTime
    // then counts system ticks and the volume reads 0.
    if (Device_ && !Device_->IsReady()) Device_.Reset();
  }
  Loader_ = core::Create<TMusicLoader>(Accessor_.Get(), Device_.Get(), Events());
  Operator_ = core::New<TChannelOperator>();
  Items_ = core::New<core::TList>();
  // In sync mode the scheduler makes the run of every cycle; a free-running
  // run is made once, here, and plays on through seeks.
  if (MusicSource_->PlayList() && !SyncMode_) {
    auto* Sequence = core::Create<TPlaySequence>(this, MusicSource_->PlayList(), SyncMode_);
    AddItem(Sequence);
    CurrentSequence = Sequence;
  }
  // Has to come last: this schedules the opening of the show at once, and a comment made there
  // already needs the item list, the channel operator and the loader. The clock is left standing
  // at 0.
  RestartClock(0, false);
}

// Lock-free; a failed exchange reloads Old and tries again. After INT32_MAX the ids go on at 0
// instead of turning negative, because a negative owner means that nobody wants the channel.
int32_t TXylMusicPlayer::NextItemId() {
  int32_t Old = ItemCounter_.load();
  int32_t New;
  do {
    New = Old == INT32_MAX ? 0 : Old + 1;
  } while (!ItemCounter_.compare_exchange_weak(Old, New));
  return New;
}

void TXylMusicPlayer::AddItem(TPlayItem* Item) { Items_->Add(Item); }

bool TXylMusicPlayer::Start() {
  Loader_->Start();
  return TXylThread::Start();
}

void TXylMusicPlayer::Stop() {
  // Dispose calls Stop again, so a second call must do nothing.
  if (Stopped_) return;
  Stopped_ = true;
  Loader_->Stop();
  TXylThread::Stop();
  // The threads are over: the items go here. Their channels' sounds must go
  // before the device, which frees what is still alive with it.
  for (int32_t I = 0; I < Items_->Count(); ++I) static_cast<TPlayItem*>(Items_->GetItem(I))->Stop(true);
  while (Items_->Count() > 0) static_cast<TPlayItem*>(Items_->Extract(Items_->Count() - 1))->Free();
  Operator_->Clear();
  core::SleepMs(15);
  Device_.Reset();
  core::SleepMs(15);
}

void TXylMusicPlayer::Dispose() {
  Stop();
  TXylThread::Dispose();
  Items_.Reset();
  core::FreeAndNilObj(Loader_);
  MusicSource_.Reset();
  Accessor_.Reset();
  Operator_.Reset();
  core::Free(Source_);
  Source_ = nullptr;
  core::TRefObject::Dispose();
}

// Records the wanted state and posts only a change of it. The clock itself starts or stops later,
// when a step delivers the event.
void TXylMusicPlayer::SetPlaying(bool On) {
  if (Playing_.exchange(On) == On) return;
  Events()->Post(On ? evClockStart : evClockStop, nullptr);
}

// A negative Time keeps the position and a negative Barrier keeps the stop time, so either can be
// set alone. A positioning leaves the clock standing; Playing_ is cleared to match, as
// SetPlaying(true) would otherwise see no change and post nothing.
void TXylMusicPlayer::Seek(double Time, double Barrier) {
  if (Time >= 0) Playing_.store(false);
  // Differs from SeeksHandled_ while a seek is still queued. Ready_ alone cannot tell this: a step
  // already under way may set it again before the event is delivered.
  SeeksPosted_.fetch_add(1);
  Ready_.store(false);
  if (Barrier >= 0) Barrier_.store(Barrier);
  Events()->Post(evSetTime, core::Create<TTimeData>(Time, Barrier));
}

// In ms. Played frames are converted by the buffer's rate: 96000 frames at 48000 per second are
// 2000 ms. If the device's timer is of another class or has no buffer, the device clock is used.
double TXylMusicPlayer::RawDeviceTime() {
  if (!Device_) return double(core::GetCurrentTicks());
  const double Clock = Device_->GetClockTime();  // makes and starts the device's clock
  // The clock buffer's played frames are what has really been heard; the
  // device's own clock only follows them by a millisecond per poll.
  if (auto* Player = dynamic_cast<media::TMusicPlayerClass*>(Device_.Get()))
    if (auto* Timer = dynamic_cast<media::TwinTimerChannel*>(Player->Timer()))
      if (platform::TSoundBuffer* Buffer = Timer->DirectSoundBuffer())
        return double(Buffer->PlayedFrames()) * 1000.0 / double(Buffer->Layout().Rate);
  return Clock;
}

double TXylMusicPlayer::DeviceTime() {
  const double Raw = RawDeviceTime();
  std::lock_guard<std::mutex> Guard(Lock_);
  // A reading may step back by one device pass: the clock holds instead.
  if (std::isfinite(Raw) && Raw > DeviceFloor_) DeviceFloor_ = Raw;
  return DeviceFloor_;
}

double TXylMusicPlayer::GetTime() {
  // Read before the lock is taken: DeviceTime locks the same mutex, which is not recursive.
  // ClockStart and ClockStop keep this order too.
  const double Device = DeviceTime();
  std::lock_guard<std::mutex> Guard(Lock_);
  // ClockBase_ has two meanings. While the clock stands it is the show time itself; while it runs
  // it is the device time at which the show time was 0. Started at device time 10000 from show
  // time 4000 it becomes 6000, so device time 10500 reads as 4500.
  const double T = ClockRunning_ ? Device - ClockBase_ : ClockBase_;
  return std::min(T, StopTime_.load());
}

bool TXylMusicPlayer::ClockRunning() {
  std::lock_guard<std::mutex> Guard(Lock_);
  return ClockRunning_;
}

float TXylMusicPlayer::GetVolume() { return Device_ ? Device_->GetVolume() : 0.0f; }

void TXylMusicPlayer::SetVolume(float Volume) {
  if (Device_) Device_->SetVolume(Volume);
}

void TXylMusicPlayer::ClockStart() {
  const double Device = DeviceTime();
  std::lock_guard<std::mutex> Guard(Lock_);
  if (ClockRunning_) return;
  ClockBase_ = Device - ClockBase_;
  ClockRunning_ = true;
}

void TXylMusicPlayer::ClockStop() {
  const double Device = DeviceTime();
  std::lock_guard<std::mutex> Guard(Lock_);
  if (!ClockRunning_) return;
  // The frozen time never lies past the stop time.
  ClockBase_ = std::min(Device - ClockBase_, StopTime_.load());
  ClockRunning_ = false;
}

// Leaves the clock standing at Time and replaces the schedule. The stopped items stay listed until
// the end of a step, and a free-running sequence survives the unforced stop.
void TXylMusicPlayer::RestartClock(double Time, bool StopItems) {
  {
    std::lock_guard<std::mutex> Guard(Lock_);
    ClockRunning_ = false;
    ClockBase_ = Time;
  }
  if (StopItems)
    for (int32_t I = 0; I < Items_->Count(); ++I) static_cast<TPlayItem*>(Items_->GetItem(I))->Stop(false);
  // Must equal the end of the window scheduled below: Step continues from here, and a difference
  // would leave a gap or schedule things twice.
  Horizon_ = Time + kHorizonMs;
  Schedule(Time, Time + kHorizonMs, true);
}

void TXylMusicPlayer::HandleEvent(core::TRefObject*, uint32_t Id, core::TRefObject* Data) {
  switch (Id) {
    case evChannelOpened: {
      auto* Container = dynamic_cast<TChannelContainer*>(Data);
      if (!Container || !Container->Channel) return;
      TXylChannel* Channel = Container->Channel.Get();
      PlayerLog(u"Receive Channel: " + Channel->Name);
      // The item is looked up by id and not by pointer, as it may have been freed while the file
      // was opening. An answer without a live owner is dropped.
      const int32_t Owner = Channel->OwnerId.load();
      if (Owner < 0) return;
      for (int32_t I = 0; I < Items_->Count(); ++I) {
        auto* Item = static_cast<TPlayItem*>(Items_->GetItem(I));
        if (Item->Id == Owner && !Item->Stopped) {
          Item->ChannelLoaded(Channel);
          break;
        }
      }
      return;
    }
    case evClockStart:
      ClockStart();
      return;
    case evClockStop:
      ClockStop();
      return;
    case evSetTime: {
      // Not ready until a step after this one has looked at the new items.
      Ready_.store(false);
      SeeksHandled_.fetch_add(1);
      auto* TimeData = dynamic_cast<TTimeData*>(Data);
      if (!TimeData) return;
      LogFloat(u"Set Time ", TimeData->Time);
      if (TimeData->Barrier >= 0) StopTime_.store(TimeData->Barrier);
      if (TimeData->Time >= 0) RestartClock(TimeData->Time, true);
      return;
    }
    default:
      XYL_ASSERT(false, "krXylMusicPlayer2: Unknown EventID (934)");
  }
}

void TXylMusicPlayer::Step() {
  uint32_t Begin;
  core::GetLog()->GetTime(Begin);
  Events()->DeliverPending();
  if (Terminated()) return;
  const double T = GetTime();
  // The scheduler works a millisecond before the stop time.
  const double D = std::min(T, StopTime_.load() - 1);
  // Only a running clock moves the window on, and the new one begins where the last ended.
  if (ClockRunning() && D + kHorizonMs > Horizon_) {
    Schedule(Horizon_, D + kHorizonMs, false);
    Horizon_ = D + kHorizonMs;
  }
  LogSlow(u"+++++++++++++++++++ Main Synch Time ", Begin);
  uint32_t Synch;
  core::GetLog()->GetTime(Synch);
  const bool Running = ClockRunning();
  for (int32_t I = 0; I < Items_->Count(); ++I) {
    auto* Item = static_cast<TPlayItem*>(Items_->GetItem(I));
    if (!Item->Stopped) Item->Update(D, Running);
  }
  LogSlow(u"+++++++++++++++++++ Total Synch Time ", Synch);
  Operator_->PlayAll();
  uint32_t Pack;
  core::GetLog()->GetTime(Pack);
  bool AllReady = true;
  // Backwards, as entries are deleted on the way. Freeing a stopped item may dispose of it, which
  // clears the player's current pointers.
  for (int32_t I = Items_->Count() - 1; I >= 0; --I) {
    auto* Item = static_cast<TPlayItem*>(Items_->GetItem(I));
    if (Item->Stopped) {
      Items_->Delete(I);
      Item->Free();
    } else {
      AllReady = AllReady && Item->Ready;
    }
  }
  // A running clock counts as ready whatever is still loading; a standing one waits for the items
  // that remain. With none left it is ready.
  Ready_.store(Running || AllReady);
  LogSlow(u"+++++++++++++++++++ Total Free and Pack Time ", Pack);
}

uint32_t TXylMusicPlayer::RestAfterStep() {
  // Playing items follow the clock closely.
  for (int32_t I = 0; I < Items_->Count(); ++I)
    if (!static_cast<TPlayItem*>(Items_->GetItem(I))->Silent()) return kBusyRestMs;
  // Nothing plays and the clock stands: only a message changes anything.
  if (!ClockRunning()) return core::kInfinite;
  // Nothing plays yet: the schedule still looks ahead in time for what
  // begins within the horizon, less this rest.
  return kIdleRestMs;
}

// Finds the slide whose time holds T, counted on through the repetitions: with 10 slides, 23 is
// slide 3 of the third pass. N is the index to search from, and -1 means before the first slide.
// Without slides, a length or a finite T the hint comes back unsearched.
int32_t TXylMusicPlayer::FindSlide(double T, int32_t N) {
  const int32_t Count = Source_->SlideCount;
  const double L = Source_->ShowLength;
  if (Count <= 0 || !(L > 0) || !std::isfinite(T)) return std::max(N, -1);
  if (T < 0) return -1;
  // Far away: jump by whole passes first, so the walk stays short.
  scene::TSlideTiming Timing;
  Source_->GetSlideTimes(std::max(N, 0), Timing);
  const double Passes = std::floor((T - Timing.Start) / L);
  if (std::abs(Passes) >= 2) {
    // Lands one pass short of the estimate. With 10 slides, a length of 60000, N 3 starting at
    // 15000 and T 200000, Passes is 3 and the jump goes to 23; the walk below does the rest. The
    // upper clamp leaves room to count on without overflow.
    const double Jumped = double(std::max(N, 0)) + (Passes - 1) * Count;
    N = int32_t(std::clamp(Jumped, 0.0, double(INT32_MAX - 2 * Count)));
  }
  Source_->GetSlideTimes(N, Timing);
  if (T < Timing.Start) {
    while (N >= 0) {
      Source_->GetSlideTimes(N, Timing);
      if (!(T < Timing.Start)) break;
      --N;
    }
  } else if (T >= Timing.NextStart) {
    while (N < INT32_MAX - 1) {
      Source_->GetSlideTimes(N, Timing);
      if (T < Timing.NextStart) break;
      ++N;
    }
  }
  return N;
}

// Makes the items that begin between From and To. First marks a positioning, which also takes up
// what is already under way at From; later windows add only what begins after the previous one.
void TXylMusicPlayer::Schedule(double From, double To, bool First) {
  if (!MusicSource_->Enabled || !std::isfinite(From) || !std::isfinite(To)) return;
  const double L = MusicSource_->ShowDuration();
  const bool Repeats = ShowRepeats(Source_);
  // Sync mode: the play list restarts with every repetition of the show.
  if (SyncMode_ && MusicSource_->PlayList() && L > 0) {
    // With L 60000, a positioning at 130000 takes cycle 2, already under way. A later window from
    // 175000 to 180020 starts at cycle 3, since cycle 2 has its run.
    double G = std::floor(From / L) + (First ? 0 : 1);
    double D = std::floor(To / L);
    if (!Repeats) {
      // Leaves only cycle 0 for a show that does not repeat, and none for later windows, where G
      // is at least 1.
      G = std::max(G, 0.0);
      D = std::min(D, 0.0);
    }
    // Counted, not stepped: far out a double no longer tells G from G + 1,
    // and the span of [From, To] holds only so many cycles.
    double Cycles = D - G + 1;
    Cycles = std::min(Cycles, std::ceil((To - From) / L) + 1);
    // Where G + 1 rounds back to G, further rounds would only make the same cycle again.
    if (!(G + 1 > G)) Cycles = std::min(Cycles, 1.0);
    for (int64_t K = 0; double(K) < Cycles; ++K) {
      const double Cycle = G + double(K);
      auto* Sequence = core::Create<TPlaySequence>(this, MusicSource_->PlayList(), true);
      Sequence->StartTime = Cycle * L;
      if (From > Sequence->StartTime) {
        // Enters the cycle in the middle: cycle 2 of 60000 ms positioned at 130000 starts there
        // with Offset 10000.
        Sequence->StartTime = From;
        // Within the cycle, even where rounding says otherwise.
        Sequence->Offset = std::clamp(From - Cycle * L, 0.0, L);
      }
      AddItem(Sequence);
    }
  }
  const int32_t Count = MusicSource_->SlideCount();
  if (Count <= 0) return;
  const int32_t N = FindSlide(From, SlideIndex);
  // Kept as the hint for the next search, which therefore usually walks a few slides at most.
  SlideIndex = N;
  // A positioning looks back over a whole show's slides for a comment still
  // under way.
  const int32_t FirstIndex = First ? std::max(N - Count, 0) : std::max(N + 1, 0);
  int32_t LastIndex = FindSlide(To, std::max(N, 0));
  // A show that ends has no second pass to comment.
  if (!Repeats) LastIndex = std::min(LastIndex, Count - 1);
  for (int32_t K = FirstIndex; K <= LastIndex && K >= 0; ++K) {
    TSlideMusicInfo* Info = MusicSource_->SlideInfo(K % Count);
    if (!Info || Info->Comment.empty()) continue;
    // The slide's time within one pass plus the passes before it: K 23 of 10 slides with L 60000
    // and Start 15000 gives 135000.
    const double Begin = Info->Times.Start + double(K / Count) * L;
    PlayerLog(u"New Comment begin " + Info->Comment);
    const double E = From > Begin ? From - Begin : 0.0;
    const double Start = std::max(Begin, From);
    // Skips a comment that was over before From, and also one without a length.
    if (!(E < Info->CommentDuration)) continue;
    // The end stays that of the whole comment: Begin 10000, duration 8000 and From 13000 give E
    // 3000, Start 13000 and End 18000.
    const double End = Start + Info->CommentDuration - E;
    core::GetLog()->AddFloats(u"~~~~~~~~~~~~~~~~~~~~~~~New Comment params ",
                              {Start, Info->CommentFileStart + E, End});
    auto* Comment = core::Create<TPlayComment>(this, true);
    AddItem(Comment);
    Comment->Load(Info->Comment, NearestMs(Info->CommentFileStart + E), Start, End);
  }
}

}  // namespace engine
