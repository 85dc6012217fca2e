// The play animator: continuous redrawing of a drawn control on the GUI
// thread. A run posted to the application loops frame after frame: it reads
// the time source, calls OnTick with the animation clock, lets the
// application handle its pending messages and sleeps until the next tick is
// due (see below), until paused, the owner form is gone or the application
// terminates.
//
// FramePeriod (ms) comes from the primary display's refresh rate: 15 at
// 60 Hz or below (or an unknown rate), else max(1000 div rate - 1, 1).
// A pass that overruns max(3 x FramePeriod, 50) ms re-anchors the clock
// instead of jumping. Ticks are due on a grid of DisplayPeriod from the
// first tick of a run of frames (or the first after a still wait or a
// stall): an early pass sleeps until the next due time, so a present that
// does not wait for the display (a virtual display, software rendering)
// still comes at the display's rate rather than at FramePeriod's, and
// without drift. A pass that ends past its next due time goes on at once,
// so the frames after a late one catch up with the grid; one two periods or
// more behind moves the grid to now instead (the frames it missed are not
// made up by a burst). While the owner says its picture is still (StillFor)
// the loop sleeps until that ends or a message comes, whichever is first.
//
// While the owner form has a modal form or a menu over it a posted run does
// not loop; the animator stays unpaused and posts its run again once the
// owner is free (checked every OwnerCheckMs by a thread timer), so a preview
// resumes by itself when the dialog closes.
//
// A posted run holds a reference to the animator until it has run, so an
// owner may release a paused animator whose run is still queued.
//
// Threads: the GUI thread. Times in ms.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/thread_timer.h"
#include "gui/core/form_services.h"
#include "os/events.h"

namespace engine {

// How the animator sleeps the rest of a frame (tests record the requests).
using TAnimatorSleepFunc = void (*)(uint32_t Ms);
// Nil restores the real sleep. Process-wide, for tests.
void SetAnimatorSleep(TAnimatorSleepFunc Sleep);

class TPlayAnimator : public os::TEventHandler {
 public:
  using TTimeSource = std::function<double()>;  // ms
  static constexpr int32_t OwnerCheckMs = 100;

  // Owner may be nil. A nil TimeSource is the 64-bit ms tick.
  TPlayAnimator(gui::TFormServices* Owner, TTimeSource TimeSource);

  void SetPaused(bool Paused);
  bool Paused() const { return Paused_; }
  bool Posted() const { return Posted_; }
  bool WaitingForOwner() const { return bool(OwnerTimer_); }

  gui::TFormServices* Owner = nullptr;  // borrowed; nil once it announced its end
  bool OwnerGone = false;
  TTimeSource TimeSource;
  uint32_t EventId = 0;
  double CurrentTime = 0;
  bool Resync = false;
  uint32_t FramePeriod = 15;
  // Ms between two due ticks: one refresh of the primary display.
  double DisplayPeriod = 1000.0 / 60;
  std::function<void(double Time, bool Paused)> OnTick;
  // Ms from now during which the owner's picture stays as it is (0: a frame
  // may be due at the next tick). Above 0 the loop waits that long, at most
  // MaxStillWaitMs, instead of ticking at the frame rate; messages that come
  // meanwhile are handled and the wait goes on unless the answer became 0
  // (an input that may change the picture) or StillLookMs passed since the
  // last tick. Nil: never still.
  std::function<double()> StillFor;
  static constexpr int32_t MaxStillWaitMs = 1000;
  static constexpr int32_t StillLookMs = 100;
  std::function<void(TPlayAnimator* Sender)> OnPausedChanged;
  // Whether the owner is busy (a modal form or a menu over it); tests replace it.
  std::function<bool()> OwnerBusy;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  // Asserted: paused and nothing posted.
  void Dispose() override;

 private:
  void Post();
  void Run(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data);
  void Loop();
  void WaitForOwner();
  void OwnerCheck(core::TCustomTimer* Sender);

  bool Paused_ = true;
  bool Posted_ = false;
  core::TRef<core::TThreadTimer> OwnerTimer_;
};

// The frame period for the primary display (see above).
uint32_t AnimatorFramePeriod();
// Rates (Hz) below this one are taken as unknown.
inline constexpr int32_t kSlowestDisplayRate = 20;
// One refresh of the primary display in ms: 1000 / rate, a rate below
// kSlowestDisplayRate (0 or less: unknown) counting as 60 Hz.
double AnimatorDisplayPeriod();

}  // namespace engine
