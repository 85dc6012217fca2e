// The GUI thread's wake-up seam: a message queue that one thread (the loop
// thread) waits on and any thread posts to.
//
// Work posted to the GUI thread, timer ticks and (with a windowing backend)
// window events all arrive as TLoopMessage values in the order they were
// posted. The application's message loop is the only reader.
//
// Backends
//   - headless (NewHeadlessEventLoop): a locked queue with a condition variable;
//     serves tests and the window-less worker processes.
//   - a windowing backend (for example one that posts with SDL_PushEvent and
//     waits on the X connection and a wake of its own) installs its creator with
//     SetEventLoopFactory; code above the seam only calls NewEventLoop.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace platform {

struct TLoopMessage {
  uint32_t Message = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
  // The window it goes to (0: the thread itself), and the pointer's desktop
  // position when it was queued.
  uintptr_t Window = 0;
  int32_t PtX = 0, PtY = 0;
};

// The quit request; a loop that reads it ends.
constexpr uint32_t LM_QUIT = 0x0012;
// First message number free for the program's own use.
constexpr uint32_t LM_USER = 0x0400;

class TEventLoop {
 public:
  using TMatch = std::function<bool(const TLoopMessage& Message)>;

  virtual ~TEventLoop() = default;

  // Any thread. Queues Message behind those posted before it and wakes the loop
  // thread. False when the loop is closed or the backend cannot queue it; the
  // message is then not delivered. Never blocks for long and never raises.
  virtual bool PostMessage(const TLoopMessage& Message) = 0;
  // Loop thread. Waits up to TimeoutMs (negative: without limit) for the next
  // message and takes it; false when the time ran out first.
  bool WaitMessage(TLoopMessage& Message, int32_t TimeoutMs);
  // Loop thread. Takes the next message without waiting; false when none is queued.
  bool PeekMessage(TLoopMessage& Message);
  // Loop thread. The oldest message Match accepts, waiting up to TimeoutMs
  // (negative: without limit) for one; the messages passed over stay queued
  // in their order, ahead of every later one. False when the time ran out.
  bool WaitMatching(TLoopMessage& Message, const TMatch& Match, int32_t TimeoutMs);
  // Loop thread. The same without waiting; with Remove false the message
  // stays queued (the next take gets it again).
  bool PeekMatching(TLoopMessage& Message, const TMatch& Match, bool Remove);
  // Loop thread. Queues Message ahead of everything queued: the next take
  // gets it (the characters of a key press, made while the press is handled,
  // come before the input queued behind it).
  void PutFirst(const TLoopMessage& Message) { Held_.push_front(Message); }
  // Any thread. Refuses every later post; what is queued stays readable.
  virtual void Close() = 0;

 protected:
  // Loop thread: the backend's next message, as WaitMessage and PeekMessage.
  virtual bool WaitNext(TLoopMessage& Message, int32_t TimeoutMs) = 0;
  virtual bool PeekNext(TLoopMessage& Message) = 0;

 private:
  bool TakeHeld(TLoopMessage& Message, const TMatch& Match, bool Remove);

  // Taken from the backend but passed over by a matching take; older than
  // anything the backend still holds. Loop thread.
  std::deque<TLoopMessage> Held_;
};

// The queue without a window system behind it.
std::unique_ptr<TEventLoop> NewHeadlessEventLoop();

// What NewEventLoop creates. A windowing backend installs its creator at start;
// null restores the headless loop.
using TEventLoopFactory = std::unique_ptr<TEventLoop> (*)();
void SetEventLoopFactory(TEventLoopFactory Factory);
std::unique_ptr<TEventLoop> NewEventLoop();

}  // namespace platform
