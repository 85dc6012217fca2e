// Moving a control that belongs to an owner control (the content panel of a
// list that scrolls while something is dragged near its edge, the items of a
// table view) smoothly to a point. The helpers have a namespace of their
// own: other animation helpers of the lists share these class names.
//
// TAnimationHelper runs on the update ticks of a root control: while
// running it follows the root's update event (2), asks the root for the next
// update on each and calls Step; no timer of its own. TMoveHelper moves its
// Moved control from From to To over Duration ms, linearly, each axis
// rounded to nearest (ties to even), and remembers Home.
//
// Ownership: a helper is one of its owner's tags (the tag list holds it), so
// an owner has at most one move helper, and the helper ends with the owner's
// tags. Root, Owner and Moved are borrowed and forgotten when they end (the
// moved control's end stops the animation).
// Times: 32-bit millisecond ticks (core::GetCurrentTicks), durations in ms.
// Failure: the getters answer nil for a nil owner.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "os/events.h"

namespace lists::control_move {

class TAnimationHelper : public os::TEventHandler {
 public:
  uint8_t Running = 0;
  gui::TFrameControl* Root = nullptr;   // borrowed: its update event drives the animation
  gui::TFrameControl* Owner = nullptr;  // borrowed: the control whose tag this is
  uint32_t StartTick = 0;

  explicit TAnimationHelper(gui::TFrameControl* Root);

  // Leaves the old owner (its events and tags: that drops the tags'
  // reference, so a caller that goes on using the helper holds its own),
  // then follows the new one's end and joins its tags (nil: none).
  void SetOwner(gui::TFrameControl* Control);
  // When not running: follows the root's update event, asks for an update,
  // Running, StartTick = now, one Step.
  void Start();
  // When running: stops following the update event, not Running, one last Step.
  void Stop();
  // One frame of the animation; nothing here.
  virtual void Step() {}
  // ms since StartTick on the 32-bit clock (wrap-safe).
  uint32_t Elapsed() const;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  // A tick while running: Step, then the next update request.
  virtual void Tick();
  // Sender's end (event 0) reached one of the borrowed controls.
  virtual void ControlDisposing(core::TRefObject* Sender);
  void Dispose() override;
};

class TMoveHelper : public TAnimationHelper {
 public:
  core::TPoint Home, From, To;
  gui::TFrameControl* Moved = nullptr;  // borrowed
  int32_t Duration = 0;                 // ms

  using TAnimationHelper::TAnimationHelper;

  // Stops; when Control differs from Moved, or with Force: follows its end
  // instead of the old one's, Moved = Control, Home = its position.
  void SetMovedControl(gui::TFrameControl* Control, bool Force);
  // Ignored while running; From = Moved's position ((0, 0) without one),
  // To = (X, Y), Start.
  void MoveTo(int32_t X, int32_t Y, int32_t Duration);
  // Back to Home: nothing when To is Home; else Stop, and nothing more
  // without Moved or when it stands at Home; Duration -1 takes the time
  // elapsed since StartTick, at most the current Duration.
  void MoveHome(int32_t Duration);
  // Moved at From + (To - From) x t, t = elapsed / Duration capped at 1
  // (1 for a Duration of 0 or less).
  void Step() override;
  // The progress now, 0..1.
  double Progress() const;

 protected:
  // Step; Stop once Duration has passed, else the next update request.
  void Tick() override;
  void ControlDisposing(core::TRefObject* Sender) override;
};

// The owner's TMoveHelper of this namespace, or a new one on the owner's
// root control joined to the owner; nil for nil. Borrowed (the tags hold it).
TMoveHelper* GetControlMoveHelper(gui::TFrameControl* Owner);
// The helper or nil.
TMoveHelper* FindControlMoveHelper(gui::TFrameControl* Owner);
// The owner's helper (made as GetControlMoveHelper does), moving MovedControl
// (taken when new or when it moves another control), then MoveTo(Point,
// Duration): a helper still running keeps its move. Nil for a nil owner.
TMoveHelper* AnimateControlMove(gui::TFrameControl* Owner, gui::TFrameControl* MovedControl,
                                core::TPoint Point, int32_t Duration);

}  // namespace lists::control_move
