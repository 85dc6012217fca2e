// The channel killer: one background thread that keeps ended music instances
// alive until their last queued bytes have played, then hands each back to
// its channel to be removed and freed. Instances are never freed on the
// output's notification thread that discovers their end.
//
// Add is for any thread. The killer holds no lock while it calls HandBack, so
// a channel that waits for its instances (holding no lock) lets it finish.
#pragma once

#include <cstdint>
#include <vector>

#include "core/threads.h"
#include "media/thread_event_list.h"

namespace media {

// What the killer watches (a music instance).
class TKillable {
 public:
  // True once the end delay has passed since the end was measured.
  virtual bool IsEnded() = 0;
  // Gives the instance back to its owner, which frees it. Killer thread.
  virtual void HandBack() = 0;

 protected:
  virtual ~TKillable() = default;
};

class TAddChannelData : public core::TRefObject {
 public:
  explicit TAddChannelData(TKillable* Instance) : Instance(Instance) {}
  TKillable* const Instance;  // not owned
};

class TChannelKiller : public core::TThread {
 public:
  static constexpr int32_t kMessageTerminate = 1025;
  static constexpr int32_t kMessageAdd = 1026;

  // A stopped killer; Start runs it (GetChannelKiller does both).
  TChannelKiller();
  bool HasStarted() const { return Started_; }
  // Watches Instance until it has ended.
  void Add(TKillable* Instance);
  // Instances the thread still watched when it was told to end (a fault of
  // the caller: they are never freed). Valid once the thread has ended.
  size_t AbandonedCount() const { return Abandoned_; }

  // Messages are posted here; for tests that hold the thread back.
  TMusicEventList* Events() const { return Events_; }

 protected:
  void Execute() override;
  void Dispose() override;

 private:
  void OnKillerMessage(int32_t Message, core::TRefObject* Param, bool& Handled);
  void WatchPass();

  std::atomic<bool> Started_{false};
  TMusicEventList* Events_ = nullptr;
  bool Terminated_ = false;        // killer thread
  std::vector<TKillable*> Watch_;  // killer thread
  core::TEvent* WakeEvent_ = nullptr;
  size_t Abandoned_ = 0;
};

// The process's killer, created on first use; nil once the process ends
// (ChannelKillerClosed). The first one registers its end at exit, which runs
// before the static objects of the libraries are destroyed. A child made by
// fork while a killer was live gets nil (that thread is not the child's).
TChannelKiller* GetChannelKiller();
// Ends the process's killer (the next GetChannelKiller makes a new one). Call
// when no instance is watched any more, e.g. after the last player is freed.
void ShutdownChannelKiller();
// True once the process's end has ended the killer for good (or workers can
// no longer start): an ended instance is then handed to no killer, and a
// channel freed later frees its instances itself instead of waiting for them.
bool ChannelKillerClosed();

}  // namespace media
