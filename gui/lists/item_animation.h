// Animations of one drawn control (a row, a slide item making room during a
// drag): TItemAnimationHelper runs a linear progress 0..1 over Duration
// milliseconds on the form's update ticks (it asks its frame's device for an
// update and computes the progress from the millisecond clock on each; no
// timer of its own). TItemMoveHelper moves its control from From to To with
// it and remembers Home, where the control belongs.
//
// Ownership: a helper is an invisible child control of its control (made on
// the control's CreateChildFrame), so it ends with the control at the latest,
// and it is also one of the control's tags (holding a reference of its own),
// so a control has at most one move helper, found by class. A helper started
// with free-when-done releases both after its last step. Target is borrowed;
// when the control goes, the helper leaves its tags and ends as its child.
// Times: 32-bit millisecond ticks (core::GetCurrentTicks), durations in ms.
// Failure: a nil control given to GetItemMoveAnimationHelper or
// FindItemMoveAnimationHelper fails an assertion.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/core/frame_controls.h"

namespace lists {

// The low 32 bits of the millisecond clock, which the animations count in.
uint32_t AnimationTicks();
// A + (B - A) x T rounded to nearest (ties to even), taken in double so
// that far-apart int32 ends do not overflow; clamped to the int32 range.
int32_t InterpolateCoord(int32_t A, int32_t B, double T);

class TItemAnimationHelper : public gui::TFrameControl {
 public:
  gui::TFrameControl* Target = nullptr;  // borrowed: the animated control
  uint32_t StartTick = 0;
  int32_t Duration = 0;  // ms; 0: the animation ends at its first step
  uint8_t FreeWhenDone = 0;

  // Frame: a new child frame of Target's; the helper is invisible and
  // follows Target's end. JoinTags then puts it among Target's tags.
  TItemAnimationHelper(gui::TDrawFrame* Frame, gui::TFrameControl* Target);
  // Adds the helper to Target's tags with a reference of theirs; once.
  void JoinTags();

  virtual void Init() {}
  virtual void Finish() {}
  // T: the progress, 0..1.
  virtual void Step(double /*T*/) {}
  virtual void FinishNow() { Finish(); }
  // Replays the timing backwards over the time elapsed since StartTick (at
  // least 1 ms). Duration is for overrides that take one; the base ignores it.
  virtual void Revert(bool FreeWhenDone, int32_t Duration = -1);

  // Duration below 0 counts as 0, which steps at once (and, with
  // FreeWhenDone, releases the helper before returning); else the first
  // step comes with the next update tick.
  void Start(int32_t Duration, bool FreeWhenDone);
  // Leaves Target's tags and drops the parent's reference: the helper ends.
  void ReleaseHelper();
  // ms since StartTick on the 32-bit clock (wrap-safe).
  uint32_t Elapsed() const;

  // One tick: Step(t), then another request while t < 1, else the release
  // when FreeWhenDone.
  void DoUpdate() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  void LeaveTags();
  bool InTags_ = false;
};

class TItemMoveHelper : public TItemAnimationHelper {
 public:
  core::TPoint Home;  // where the control belongs
  core::TPoint From;  // the start of the current move
  core::TPoint To;    // its end

  using TItemAnimationHelper::TItemAnimationHelper;

  // Nothing when already heading for Point; else From = the control's
  // position, To = Point, Start.
  void MoveTo(int32_t Duration, bool FreeWhenDone, core::TPoint Point);
  // Home = To = the control's position.
  void Init() override;
  // The control back at Home.
  void Finish() override;
  // A visible control at From + (To - From) x T, each axis rounded to
  // nearest (ties to even); a hidden one stays.
  void Step(double T) override;
  // Back to Home: nothing when To is Home; Duration -1 takes the time
  // elapsed since StartTick, at most the current Duration.
  void Revert(bool FreeWhenDone, int32_t Duration = -1) override;
};

// Control's move helper, or a new one (Init run). Nil Control: assertion
// " >> GetItemMoveAnimationHelper << ". Borrowed.
TItemMoveHelper* GetItemMoveAnimationHelper(gui::TFrameControl* Control);
// The helper or nil. Nil Control: assertion " >> FindItemMoveAnimationHelper << ".
TItemMoveHelper* FindItemMoveAnimationHelper(gui::TFrameControl* Control);

}  // namespace lists
