#include "media/channel_killer.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "core/sys_lock.h"
#include "core/ticks.h"
#include "media/wave_out_device.h"

namespace media {

TChannelKiller::TChannelKiller() : core::TThread(u"ChannelKiller") {
  Events_ = core::Create<TMusicEventList>();
  Events_->OnMessage = [this](TThreadEventList*, int32_t Message, core::TRefObject* Param, bool& Handled) {
    OnKillerMessage(Message, Param, Handled);
  };
  WakeEvent_ = core::Create<core::TEvent>();
}

void TChannelKiller::Add(TKillable* Instance) {
  Events_->PostMessage(kMessageAdd, core::Create<TAddChannelData>(Instance));
  WakeEvent_->SetEvent();
}

void TChannelKiller::OnKillerMessage(int32_t Message, core::TRefObject* Param, bool& Handled) {
  if (Message == kMessageTerminate) {
    Terminated_ = true;
    Events_->Stop = true;
    Handled = true;
  } else if (Message == kMessageAdd) {
    if (auto* data = dynamic_cast<TAddChannelData*>(Param)) Watch_.push_back(data->Instance);
    Handled = true;
  }
}

void TChannelKiller::Execute() {
  Terminated_ = false;
  Started_ = true;
  for (;;) {
    Events_->Stop = false;
    TMessageItem* item;
    while (Events_->Pop(item)) {
      Events_->Dispatch(item->Message, item->Param);
      TThreadEventList::Complete(item);
      if (Events_->Stop) break;
    }
    if (Terminated_) break;
    if (Watch_.empty()) {
      WakeEvent_->WaitFor(100);
      WakeEvent_->ResetEvent();
      continue;
    }
    WatchPass();
    core::SleepMs(10);
  }
  if (!Watch_.empty()) {
    // Such instances can no longer be freed; reported rather than raised, so
    // the thread still ends and its owner is not left waiting.
    Abandoned_ = Watch_.size();
    AudioLog()->Add(u"!!! ChannelKiller ended with watched instances [ChannelKiller, 161]");
  }
  Watch_.clear();
}

void TChannelKiller::WatchPass() {
  for (size_t i = Watch_.size(); i-- > 0;) {
    TKillable* instance = Watch_[i];
    if (!instance->IsEnded()) continue;
    Watch_.erase(Watch_.begin() + ptrdiff_t(i));
    instance->HandBack();
  }
}

void TChannelKiller::Dispose() {
  if (Events_) {
    Events_->PostMessage(kMessageTerminate, nullptr);
    WakeEvent_->SetEvent();
    // The thread ends on its own once it has handed back what it is working
    // on; it is never killed, since it may be inside a channel's code.
    if (!WaitFor(1000)) {
      AudioLog()->Add(u"!!! ChannelKiller did not end within 1000 ms; waiting for it [ChannelKiller]");
      WaitFor(core::kInfinite);
    }
  }
  core::TThread::Dispose();
  core::FreeAndNilObj(Events_);
  core::FreeAndNilObj(WakeEvent_);
}

namespace {

std::mutex& KillerLock() {
  static std::mutex* lock = new std::mutex;  // outlives every static user
  return *lock;
}
TChannelKiller* TheKiller = nullptr;
bool KillerClosing = false;             // under KillerLock: no new killer is made
std::atomic<bool> KillerClosed{false};  // and the last one has ended

// Ends the killer when the process ends normally. Registered when the first
// killer is made, so it runs before the static objects of the libraries are
// destroyed, among them the end's wait for worker threads (the killer is one).
// Closed only once the thread has ended: until then it may still hand back.
void EndKillerAtExit() {
  {
    std::lock_guard<std::mutex> guard(KillerLock());
    KillerClosing = true;
  }
  ShutdownChannelKiller();
  KillerClosed = true;
}

// A child made by fork has none of its parent's threads: a killer live at
// the fork is not the child's, and the child's end must not wait for it. The
// child makes no killer then (its channels free their instances themselves,
// as the parent's killer may have been watching some of them). The lock is
// held across the fork so that the child never inherits it taken.
void KillerBeforeFork() { KillerLock().lock(); }
void KillerAfterForkInParent() { KillerLock().unlock(); }
TChannelKiller* ParentsKiller = nullptr;  // kept, never freed: its thread is not the child's
void KillerAfterForkInChild() {
  if (TheKiller) {
    ParentsKiller = TheKiller;
    TheKiller = nullptr;
    KillerClosing = true;
    KillerClosed = true;
  }
  KillerLock().unlock();
}

}  // namespace

TChannelKiller* GetChannelKiller() {
  std::lock_guard<std::mutex> guard(KillerLock());
  if (!TheKiller) {
    if (KillerClosing) return nullptr;
    // Past the end's wait for workers a new thread would never run, and its
    // instances would never be handed back.
    if (core::ClosingDown()) {
      KillerClosing = true;
      KillerClosed = true;
      return nullptr;
    }
    static const bool registered =
        std::atexit(EndKillerAtExit) == 0 &&
        pthread_atfork(KillerBeforeFork, KillerAfterForkInParent, KillerAfterForkInChild) == 0;
    (void)registered;
    TheKiller = core::Create<TChannelKiller>();
    // Returns once the thread body runs, so an Add never meets a thread that
    // has not made its watch list yet.
    if (TheKiller->Start())
      while (!TheKiller->HasStarted() && TheKiller->IsRunning()) core::SleepMs(0);
  }
  return TheKiller;
}

bool ChannelKillerClosed() { return KillerClosed; }

void ShutdownChannelKiller() {
  TChannelKiller* killer;
  {
    std::lock_guard<std::mutex> guard(KillerLock());
    killer = TheKiller;
    TheKiller = nullptr;
  }
  core::Free(killer);
}

}  // namespace media
