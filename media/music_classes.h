// The music player and its channels on the output device of
// wave_out_device.h. A channel plays its file through instances
// (music_channel.h); the last one is the current instance, earlier ones are
// still fading out. Ended instances come back from the channel killer.
//
// Threads: the engine's music thread calls the player and channel
// operations; each channel's lock guards its instances, the player's lock its
// channel list; the player lock is taken before a channel lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/hook_registry.h"
#include "media/music_player.h"
#include "media/wav_converter.h"
#include "media/wave_info.h"
#include "media/wave_out_device.h"

namespace media {

class TMusicChannel;
class TMusicPlayerClass;

// Composite sound descriptions, installed by the composite-audio unit; nil
// until then (and then every name is an ordinary file).
using TGetCompositeInfo = bool (*)(const core::UString& FileName, TWaveInfo& Info);
using TIsCompositeDescription = bool (*)(const core::UString& FileName);
using TCreateCompositeConverter = std::unique_ptr<TWavConverter> (*)(TMusicPlayer* Player,
                                                                     const core::UString& FileName);
extern TGetCompositeInfo GetCompositeInfo;
extern ::core::THookEntry GetCompositeInfoEntry;  // marked by whoever fills the slot
extern TIsCompositeDescription IsCompositeDescription;
extern ::core::THookEntry IsCompositeDescriptionEntry;  // marked by whoever fills the slot
extern TCreateCompositeConverter CreateCompositeConverter;
extern ::core::THookEntry CreateCompositeConverterEntry;  // marked by whoever fills the slot

class TCustomChannel : public TChannel {
 public:
  TCustomChannel(TMusicPlayerClass* Player, const core::UString& FileName);
  TMusicPlayer* GetPlayer() override;
  core::UString GetFileName() override { return FileName_; }
  int32_t GetDurationMs() override { return Info_.DurationMs; }
  bool Playable() const { return Playable_; }
  const TWaveInfo& Info() const { return Info_; }
  // Through the player's open and close events, else from disk.
  core::TRef<core::TStream> OpenStream(const core::UString& FileName);
  void CloseStream(core::TRef<core::TStream>& Stream);
  // Cleared by the player before it frees the channel.
  void ClearPlayer() { Player_ = nullptr; }

 protected:
  bool Playable_ = false;
  TWaveInfo Info_{};
  std::recursive_mutex Lock_;
  TMusicPlayerClass* Player_ = nullptr;  // not owned
  core::UString FileName_;
  TOpenStreamEvent OnOpen_;
  TCloseStreamEvent OnClose_;
};

class TChannelMusic : public TCustomChannel {
 public:
  TChannelMusic(TMusicPlayerClass* Player, const core::UString& FileName);

  float GetVolume() override;
  void SetVolume(float Volume) override;
  float GetPlayerVolume() override;
  void SetPlayerVolume(float Volume) override;
  int32_t GetPosition() override;
  void SetPosition(int32_t Ms) override;
  bool Play(int32_t FadeMs) override;
  bool Stop(int32_t FadeMs) override;
  bool IsPlaying() override;

  // Called by the channel killer: removes Instance, fires OnEnd when it ran
  // out of data, frees it.
  void InstanceEnded(TMusicChannel* Instance);
  // For tests: the live instances, oldest first (under the channel's lock).
  std::vector<TMusicChannel*> Instances();

  // How many 10 ms steps freeing a channel waits for its instances before it
  // reports a stall (and goes on waiting: they are still playing on other
  // threads); 300 (3 s). Tests lower it.
  static inline std::atomic<int> StallSteps{300};

 protected:
  void Dispose() override;

 private:
  TMusicChannel* Current() { return Instances_.empty() ? nullptr : Instances_.back(); }
  TMusicChannel* NewInstance();

  std::vector<TMusicChannel*> Instances_;  // owned
  int32_t SavedPosition_ = 0;
  float Volume_ = 1.0f;
  int32_t HandingBack_ = 0;  // instances the killer is finishing; under Lock_
};

class TMusicPlayerClass : public TMusicPlayer {
 public:
  // Makes the device through WaveOutDeviceFactory.
  TMusicPlayerClass();

  bool IsReady() override;
  void SetVolume(float Volume) override;
  float GetVolume() override;
  void SetOnCloseStream(TCloseStreamEvent Event) override { OnClose_ = std::move(Event); }
  void SetOnOpenStream(TOpenStreamEvent Event) override { OnOpen_ = std::move(Event); }
  TOpenStreamEvent GetOnOpenStream() override { return OnOpen_; }
  TCloseStreamEvent GetOnCloseStream() override { return OnClose_; }
  double GetClockTime() override;
  TChannel* AddChannel(const core::UString& FileName, int32_t StartPositionMs) override;

  TWaveOutDevice* Device() const { return Device_; }
  // The clock, for tests (nil until GetClockTime made it).
  TTimerChannel* Timer() const { return Timer_; }
  // Called by a channel being freed.
  void RemoveChannel(TChannel* Channel);

 protected:
  void Dispose() override;

 private:
  std::vector<TChannelMusic*> Channels_;  // under Lock_
  std::mutex Lock_;
  float Volume_ = 1.0f;               // under Lock_
  TWaveOutDevice* Device_ = nullptr;  // owned
  std::mutex ClockLock_;              // the clock is made and started once
  TTimerChannel* Timer_ = nullptr;    // owned; under ClockLock_
  TOpenStreamEvent OnOpen_;
  TCloseStreamEvent OnClose_;
};

// The player of MusicPlayerFactory: nil when the clock cannot be made.
TMusicPlayer* CreateMusicPlayer();

}  // namespace media
