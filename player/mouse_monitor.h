// TMouseMonitor watches the mouse over one form: whether the cursor is inside
// its client area, whether it has rested long enough to be hidden, and
// whether the form is active. The player hides the cursor during a show with
// it, tells the engine when the mouse left, and pauses while inactive.
//
// A 20 ms poll (an entry of the process-wide multi-timer) runs only while
// the cursor is inside the client area: outside, nothing wakes the process.
// Once the cursor is hidden it slows to HiddenPollInterval: the user is not
// moving it, and a move comes as the form's mouse message, which checks at
// once; the slow poll only notices the window going away under a resting
// cursor (minimised without a message).
//
// Threads: the GUI thread (form events and the multi-timer both run there).
#pragma once

#include <cstdint>
#include <functional>

#include "core/multi_timer.h"
#include "core/types.h"
#include "os/events.h"

namespace gui {
class TKrForm;
}

namespace player {

class TMouseMonitor : public os::TEventHandler {
 public:
  static constexpr int32_t PollInterval = 20;  // ms
  static constexpr int32_t HiddenPollInterval = 1000;  // ms
  // A move of at most this many pixels in x and in y is a tremor.
  static constexpr int32_t Tremor = 4;

  // The cursor's desktop position; false when it cannot be told. Tests
  // install their own (nil restores the window system's).
  using TCursorSource = bool (*)(int32_t& X, int32_t& Y);
  static void SetCursorSource(TCursorSource Source);

  // Subscribes to Form's events 0, 1, 2, 6 and 21. With ReleaseWithForm the
  // form's going away frees the monitor (the creator's reference).
  TMouseMonitor(gui::TKrForm* Form, bool ReleaseWithForm);

  // Bindings. Hidden-changed gets the new hidden state, activation-changed
  // whether the form is active now.
  void SetEnterHandler(std::function<void()> Handler);
  // After setting it, a cursor inside the client area counts as inside and
  // Check runs.
  void SetLeaveHandler(std::function<void()> Handler);
  std::function<void(bool Hidden)> OnHiddenChanged;
  std::function<void()> OnBeforeCheck;
  std::function<void(bool Active)> OnActivationChanged;

  // Rest time before hiding, ms; below 0 counts as 0 (never hide on rest).
  // A change re-stamps the rest time.
  void SetInterval(int32_t Ms);
  int32_t Interval() const { return Interval_; }
  // Takes the cursor's position and now as the last activity; calls the
  // hidden-changed binding when Flag differs from the hidden state.
  void SetHidden(bool Flag);
  bool Hidden() const { return Hidden_; }
  // Mouse messages of the form are ignored (the player's "-nomouse").
  bool IgnoreMouse = false;

  bool Inside() const { return Inside_; }
  bool Polling() const { return Timer_ != nullptr; }
  // The running poll's period (ms); 0 while it does not run.
  int32_t PollPeriod() const { return Timer_ ? TimerPeriod_ : 0; }
  gui::TKrForm* Form() const { return Form_; }

  // False without a form, while it has no window and while it is hidden or
  // minimised; otherwise whether the cursor lies in the client rectangle
  // (left and top inclusive).
  bool IsCursorInClient();
  void Check();
  // A move beyond the tremor shows the cursor again; nothing with interval 0.
  void MovementCheck();

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  void OnTimer(core::TTimerEvent* Sender);
  void Detach();
  // Runs the poll at the period the state asks for, or stops it outside.
  void ArmPoll();
  bool CursorPos(int32_t& X, int32_t& Y) const;

  gui::TKrForm* Form_ = nullptr;  // borrowed
  bool ReleaseWithForm_ = false;
  bool Inside_ = false;
  core::TMultiTimerEvent* Timer_ = nullptr;
  int32_t TimerPeriod_ = 0;
  std::function<void()> OnEnter_, OnLeave_;
  int32_t Interval_ = 0;
  bool Hidden_ = false;
  int32_t LastX_ = 0, LastY_ = 0;
  uint32_t LastActivity_ = 0;
};

}  // namespace player
