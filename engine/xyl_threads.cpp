#include "engine/xyl_threads.h"

#include "core/exceptions.h"
#include "platform/kernel/event.h"

namespace engine {

// ---- TXylThread ----

// The list wakes its thread's rest on every message it queues, so the thread
// needs no poll to notice one.
class TXylThread::TWakingEventList : public media::TThreadEventList {
 public:
  void Rest(uint32_t TimeoutMs) {
    Arrived_.Wait(TimeoutMs);
    // A message queued after this still sets it again; one queued before is
    // delivered by the step that follows every rest.
    Arrived_.Reset();
  }
  void Wake() { Arrived_.Set(); }

 protected:
  void Notify(bool) override { Arrived_.Set(); }

 private:
  platform::TManualEvent Arrived_;
};

TXylThread::TXylThread(core::UString Name) : core::TThread(std::move(Name)) {
  Events_ = core::Create<TWakingEventList>();
  Events_->OnMessage = [this](media::TThreadEventList* Sender, int32_t Message, core::TRefObject* Param,
                              bool& Handled) {
    HandleEvent(Sender, uint32_t(Message), Param);
    Handled = true;
  };
}

void TXylThread::Terminate() {
  if (Events_) Events_->Close();
  core::TThread::Terminate();
  if (Events_) static_cast<TWakingEventList*>(Events_)->Wake();
}


void TXylThread::HandleEvent(core::TRefObject*, uint32_t, core::TRefObject*) {}

bool TXylThread::Start() {
  const bool started = core::TThread::Start();
  Started_.store(started, std::memory_order_release);
  return started;
}

void TXylThread::Stop() {
  Terminate();
  WaitFor(core::kInfinite);
}

void TXylThread::Execute() {
  BodyRunning_.store(true, std::memory_order_release);
  BeforeExecute();
  while (!Terminated()) {
    Step();
    const uint32_t rest = RestAfterStep();
    // Terminate sets the list's wake after Terminated: a rest begun after the
    // check still ends at once.
    if (rest > 0 && !Terminated()) static_cast<TWakingEventList*>(Events_)->Rest(rest);
  }
  AfterExecute();
  BodyRunning_.store(false, std::memory_order_release);
}

void TXylThread::AfterExecute() { Started_.store(false, std::memory_order_release); }

void TXylThread::Dispose() {
  core::TThread::Dispose();
  // A body that did not stop in time was left running on this object, which
  // stays allocated for it: so does the list its steps may still deliver.
  if (!BodyRunning_.load(std::memory_order_acquire)) core::FreeAndNilObj(Events_);
}

// ---- TKillThread ----

TKillThread::TKillThread() : Objects_(core::Create<core::TList>()) {
  StartThread(TWorkMethod::Of<&TKillThread::Work>(this), false);
}

void TKillThread::Add(core::TRefObject* Object) {
  if (!Object) return;
  bool now = false;
  {
    core::TMonitorLock lock(*this);
    if (StopRequested())
      now = true;
    else
      Objects_->Insert(0, Object);
  }
  // Taking the lock above woke the worker's wait; a refused object goes on
  // this thread, outside the lock.
  if (now) Kill(Object);
}

int32_t TKillThread::PendingCount() {
  core::TMonitorLock lock(*this);
  return Objects_->Count();
}

void TKillThread::Kill(core::TRefObject* Object) {
  if (auto* monitor = dynamic_cast<core::TActiveMonitor*>(Object)) monitor->WaitFor();
  Object->Free();
}

void TKillThread::Work() {
  for (;;) {
    core::TRefObject* object = nullptr;
    {
      core::TMonitorLock lock(*this);
      while (!StopRequested() && Objects_->Count() == 0) YieldLock();
      if (Objects_->Count() == 0) return;  // terminated and drained
      // The oldest: Add puts the newest in front.
      object = static_cast<core::TRefObject*>(Objects_->Extract(Objects_->Count() - 1));
    }
    Kill(object);
  }
}

void TKillThread::Dispose() {
  if (Objects_) {
    XYL_ASSERT(Objects_->Count() == 0, "TKillThread.Dispose: objects are still queued");
    core::FreeAndNilObj(Objects_);
  }
  core::TActiveMonitor::Dispose();
}

}  // namespace engine
