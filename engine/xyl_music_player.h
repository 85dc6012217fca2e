// The music player: plays the sound of one show and keeps the show clock.
//
//   TXylMusicPlayer  a thread that owns the audio device (whose played
//                    position is the time base of the show), the music source
//                    and the music loader; five seconds ahead of the clock it
//                    schedules the music runs and the slides' sound comments,
//                    starts and stops their channels at their show times and
//                    reports whether everything due is loaded
//   TPlayItem        the base of what it plays
//   TPlayComment     one slide's sound comment
//   TPlaySequence    one run through the soundtrack's play list
//   TTimeData        the payload of a positioning event
//
// Units: ms. The clock: while it runs, show time = device time - clock base;
// stopped, the clock base is the frozen show time; it never passes the stop
// time. The device time is the device's played position (the millisecond
// counter without a usable device) and never steps back, even when the
// device's reading does.
//
// Threads: the engine calls GetTime, SetPlaying, Seek, the volume calls and
// reads IsReady and GetBarrier from its own thread; the clock is guarded by
// the player's lock, the rest crosses threads only as events on the player's
// event list. Play items and channels belong to the player thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "effects/show_source.h"
#include "engine/music_loader.h"
#include "engine/music_source.h"
#include "engine/xyl_threads.h"
#include "media/music_player.h"
#include "scene/file_accessor.h"

namespace engine {

class TXylMusicPlayer;

// Events on the player's list (2 is the loader's answer, evChannelOpened).
enum : uint32_t { evClockStart = 10, evClockStop = 11, evSetTime = 12 };

// What Seek leaves as it was.
inline constexpr double kKeepTime = -2147483647.0;

class TTimeData : public core::TRefObject {
 public:
  TTimeData(double Time, double Barrier) : Time(Time), Barrier(Barrier) {}
  double Time;     // negative: keep
  double Barrier;  // negative: keep
};

class TPlayItem : public core::TRefObject {
 public:
  // Player must be given (asserted); the id comes from its counter.
  explicit TPlayItem(TXylMusicPlayer* Player);

  // Force: a free-running sequence stops only when forced.
  virtual void Stop(bool Force) = 0;
  virtual void ChannelLoaded(TXylChannel* Channel) = 0;
  // T: the working show time; Running: whether the clock runs.
  virtual void Update(double T, bool Running) = 0;
  // Has nothing to play and holds no channel: its updates change nothing.
  virtual bool Silent() const { return false; }

  TXylMusicPlayer* const Player;
  const int32_t Id;
  bool Ready = false;
  bool Stopped = false;
};

class TPlayComment : public TPlayItem {
 public:
  TPlayComment(TXylMusicPlayer* Player, bool Pausable) : TPlayItem(Player), Pausable(Pausable) {}

  // Opens the comment's channel: Description from FilePosition (ms into the
  // sound) between the show times Start and End. Once per comment.
  void Load(const core::UString& Description, int64_t FilePosition, double Start, double End);
  void Stop(bool Force) override;
  void ChannelLoaded(TXylChannel* Channel) override;
  void Update(double T, bool Running) override;

  core::TRef<TXylChannel> Channel;
  const bool Pausable;

 protected:
  void Dispose() override;
};

class TPlaySequence : public TPlayItem {
 public:
  // List is shared with the music source (a reference is taken).
  TPlaySequence(TXylMusicPlayer* Player, TPlayList* List, bool SyncMode);

  void Stop(bool Force) override;
  void ChannelLoaded(TXylChannel* Channel) override;
  void Update(double T, bool Running) override;
  // An empty play list (a show without music).
  bool Silent() const override;

  core::TRef<core::TList> Channels;  // of TXylChannel, one reference each
  core::TRef<TPlayList> List;
  int32_t NextItem = 0;
  bool Started = false;
  const bool FreeRunning;
  double StartClock = 0;  // device time at a free-running start
  double StartTime = 0;   // show time the run begins at
  double Offset = 0;      // place in the list at StartTime

 protected:
  void Dispose() override;

 private:
  void Fill(double P);
  void Preload(const TPlayListItem& Item, double O);
  void ReleaseChannel(TXylChannel* Channel);
};

class TXylMusicPlayer : public TXylThread {
 public:
  static constexpr double kHorizonMs = 5000;
  // The thread's rest between steps (ms): while an item plays or may, and
  // while the clock runs with nothing to play (a message ends either at once;
  // with the clock stopped and nothing to play it rests until one comes).
  static constexpr uint32_t kBusyRestMs = 5;
  static constexpr uint32_t kIdleRestMs = 250;
  static constexpr double kNoStop = 2147483647.0;

  // Source must be given (asserted). With OwnsSource the player takes over
  // one reference of the caller's and releases it when disposed; otherwise
  // it takes its own. The device comes from media::MusicPlayerFactory and is
  // kept only when it reports itself ready.
  TXylMusicPlayer(effects::TXylSource* Source, bool OwnsSource);

  // The loader's thread, then the player's.
  bool Start() override;
  // Stops both threads and lets the device go.
  void Stop() override;

  // The engine's side (any thread).
  void SetPlaying(bool On);
  bool Playing() const { return Playing_.load(); }
  // A non-negative Time stops playing and restarts the clock there; a
  // non-negative Barrier becomes the barrier at once and the stop time on
  // the player thread.
  void Seek(double Time, double Barrier);
  void SetTime(double Time) { Seek(Time, kKeepTime); }
  void SetBarrier(double Barrier) { Seek(kKeepTime, Barrier); }
  double GetBarrier() const { return Barrier_.load(); }
  // The show time, never past the stop time.
  double GetTime();
  float GetVolume();
  void SetVolume(float Volume);
  // False from a Seek until the player thread has handled it and then
  // found everything due at the new time loaded.
  bool IsReady() const { return SeeksHandled_.load() == SeeksPosted_.load() && Ready_.load(); }
  bool ClockRunning();
  // The device's played position in ms (the millisecond counter without a
  // device), never less than an earlier answer.
  double DeviceTime();

  // The player thread's side.
  // Ids of play items: the counter after incrementing, 0 after INT32_MAX.
  int32_t NextItemId();
  void ClockStart();
  void ClockStop();
  // Stops the clock at Time; with StopItems stops every play item (a
  // free-running sequence plays on); schedules the next five seconds.
  void RestartClock(double Time, bool StopItems);
  // Creates the play items that begin in [From, To].
  void Schedule(double From, double To, bool First);
  // The slide holding T, searched from Index (may answer -1).
  int32_t FindSlide(double T, int32_t Index);

  effects::TXylSource* Source() const { return Source_; }
  TXylMusicSource* MusicSource() const { return MusicSource_.Get(); }
  media::TMusicPlayer* Device() const { return Device_.Get(); }
  TMusicLoader* Loader() const { return Loader_; }
  TChannelOperator* ChannelOperator() const { return Operator_.Get(); }
  core::TList* Items() const { return Items_.Get(); }
  double StopTime() const { return StopTime_; }
  bool SyncMode() const { return SyncMode_; }
  // Play items living now (the player thread's; for tests, after Stop).
  int32_t ItemCount() const { return Items_->Count(); }

  TPlaySequence* CurrentSequence = nullptr;  // borrowed from Items
  TPlayComment* CurrentComment = nullptr;    // borrowed from Items
  int32_t SlideIndex = 0;

 protected:
  void HandleEvent(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data) override;
  void Step() override;
  uint32_t RestAfterStep() override;
  void Dispose() override;
  std::atomic<int32_t> ItemCounter_{0};

 private:
  void AddItem(TPlayItem* Item);
  double RawDeviceTime();

  effects::TXylSource* Source_ = nullptr;
  bool OwnsSource_ = false;
  core::TRef<scene::TFileAccessor> Accessor_;
  core::TRef<TXylMusicSource> MusicSource_;
  core::TRef<media::TMusicPlayer> Device_;
  TMusicLoader* Loader_ = nullptr;  // owned
  core::TRef<TChannelOperator> Operator_;
  core::TRef<core::TList> Items_;   // of TPlayItem, one reference each
  std::atomic<bool> Playing_{false};
  std::mutex Lock_;              // the clock and the device time's floor
  bool ClockRunning_ = false;    // under Lock_
  double ClockBase_ = 0;         // under Lock_
  double DeviceFloor_ = 0;       // under Lock_: the last device time answered
  double Horizon_ = 0;
  std::atomic<bool> Ready_{false};
  // A step that began before a Seek posted its event would otherwise report
  // ready for the old time: readiness counts only once every seek is handled.
  std::atomic<uint32_t> SeeksPosted_{0};
  std::atomic<uint32_t> SeeksHandled_{0};
  std::atomic<double> StopTime_{kNoStop};
  bool SyncMode_ = false;
  std::atomic<double> Barrier_{0};
  bool Stopped_ = false;
};

}  // namespace engine
