// The application of the GUI thread over the platform event loop.
//
// TCustomWinApplication owns the loop that the GUI thread ends in, in every
// process mode: posted events wake it with one loop message per event (the
// message carries the event's sequence number), the quit request ends it, and
// every other message (window events of a windowing backend) goes to
// DispatchMessage. The windowed application of the GUI layer derives from it
// and adds its window; without one it serves the tests and the window-less
// worker processes.
//
// Threads: WakeUp, Terminate, AddPendingObject and RemovePendingObject may be
// called from any thread; everything else belongs to the GUI (main) thread.
//
// Life cycle: created -> Initialize -> Run (until the quit request) -> the
// loop-end event (id 0) -> Finalize (drains posted work while pending objects
// remain, at most FinalizeTimeoutMs) -> disposed. After Finalize WakeUp
// refuses, so posts are refused and their data released; disposing an
// application that was not finalised fails an assertion.
//
// Owners of workers that are pending objects (TAppPostMonitor) stop them when
// the loop-end event 0 reaches them: the drain only waits for work that is
// ending, and a worker nobody stops holds the exit up for the whole time limit,
// after which the assertion names the classes still pending.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/application.h"
#include "core/hook_registry.h"
#include "core/list.h"
#include "core/threads.h"
#include "platform/window/event_loop.h"

namespace core {

// The loop message that carries a posted event's sequence number in WParam.
constexpr uint32_t kWakeMessage = platform::LM_USER + 0x0101;

class TCustomWinApplication : public TApplication {
 public:
  // A second one fails an assertion. The loop comes from platform::NewEventLoop.
  TCustomWinApplication();

  // Any thread: one wake message for Seq. False once finalised or when the
  // loop refuses the message.
  bool WakeUp(int32_t Seq) override;
  // GUI thread; see the life cycle above. Pending objects left after the time
  // limit fail an assertion (after the flag is set, so the object may still
  // be disposed).
  virtual void Finalize();
  bool Finalised() const { return Finalised_.load(std::memory_order_acquire); }

  bool GetTerminated() override { return LoopTerminated_.load(std::memory_order_acquire); }
  bool LoopEnded() const override { return LoopEnded_.load(); }
  UString GetTitle() override { return Title_; }
  void SetTitle(const UString& Title) override { Title_ = Title; }
  void Initialize() override { CreateHandle(); }
  // The loop, the loop-end event and Finalize. When the drain gives up with
  // pending objects, its assertion is reported and the process ends at once
  // (no static teardown: the workers that did not stop still run) with
  // ExitCode, or 1 while that is 0, so a stalled exit never looks like success.
  void Run() override;
  void ProcessMessages() override;
  bool WaitForMessage(int32_t TimeoutMs) override;
  // Waits up to TimeoutMs (negative: without limit) for one message and
  // handles it; false when none came. For loops that wait for one condition.
  bool WaitAndProcessMessage(int32_t TimeoutMs);
  // Any thread: once, and posts one quit request to the loop.
  void Terminate() override;
  void AddPendingObject(TRefObject* Object) override;
  void RemovePendingObject(TRefObject* Object) override;
  int32_t PendingObjectCount();
  // The class names of the pending objects, ", "-separated.
  std::string PendingObjectNames();
  void DestroyHandle() override {}
  // The window of the application; none without a windowing layer.
  virtual void CreateHandle() {}

  // The drain's time limit (30000 ms).
  uint32_t FinalizeTimeoutMs = 30000;

 protected:
  // A loop message that is neither a wake-up nor the quit request: translated
  // (typed characters) and sent to its window, if it has one.
  virtual void DispatchMessage(const platform::TLoopMessage& Message);
  // The message that wakes the loop for the posted event Seq; any thread. The
  // windowed application sends it to its window; this one is handled here.
  virtual platform::TLoopMessage WakeMessage(int32_t Seq) {
    platform::TLoopMessage message;
    message.Message = kWakeMessage;
    message.WParam = uint64_t(uint32_t(Seq));
    return message;
  }
  // Runs the posted event Seq (a wake message's); false when it is not queued.
  bool ProcessWake(int32_t Seq) { return ProcessItem(Seq); }
  platform::TEventLoop* Loop() const { return Loop_.get(); }
  void Dispose() override;

 private:
  void HandleMessage(const platform::TLoopMessage& Message);
  // Handles Message and reports an exception instead of passing it on.
  void HandleReported(const platform::TLoopMessage& Message);
  void EndLoop();
  void DrainReported();

  std::unique_ptr<platform::TEventLoop> Loop_;
  TCriticalSection* Lock_ = nullptr;  // guards the pending list
  TEvent* WakeEvent_ = nullptr;       // waited on in 100 ms steps by the drain
  TList* PendingList_ = nullptr;
  std::atomic<bool> Finalising_{false};
  std::atomic<bool> Finalised_{false};
  std::atomic<bool> LoopTerminated_{false};
  std::atomic<bool> QuitPosted_{false};
  std::atomic<bool> LoopEnded_{false};
  bool DrainFailed_ = false;  // Finalize gave up with pending objects
  UString Title_;
};

// The process's application as the loop application, or nil.
TCustomWinApplication* CurrentWinApplication();

// Installs the multiplexed timers' platform timer (a thread timer on the
// application) as core's TimerFactory. Called from a program's start list
// before other threads run; idempotent.
void InstallApplicationTimerFactory();

// The creation hook: the program body calls CreateApplication to make the
// process's application. A windowing layer installs its factory here when its
// application unit is linked in; without one, CreateApplication makes and
// initialises a TCustomWinApplication when no application exists. Answers the
// process's application. GUI (main) thread.
using TApplicationFactory = void (*)();
extern std::atomic<TApplicationFactory> ApplicationFactory;
extern ::core::THookEntry ApplicationFactoryEntry;  // marked by whoever fills the slot
TApplication* CreateApplication();

}  // namespace core
