// The thumbnail list view's animations: items gliding to their new places
// after a re-layout, and the view scrolling smoothly to a target. They run on
// the drawn form's update ticks (no timer of their own): each tick computes
// the progress from the millisecond clock (core::GetCurrentTicks, which tests
// replace with core::SetTickSource32), linearly, capped at 1.
//
// TAnimationHelper counts running animations and, while any runs, asks for
// the next update, so DoUpdate runs on every tick. TMoveHelper moves one
// control to a target point; TScrollHelper moves one or two scroll bars to
// target positions. Other lists have animation helpers of these names, hence
// the namespace of their own.
//
// Ownership: helpers are invisible child controls (never hit) on a frame of
// their own. A move helper lives on a child frame of its control and is one
// of that control's tags (at most one per control; the tags hold a reference
// of their own), so it ends with the control. A scroll helper is a child of
// whoever made it (the list view frees it when the next scroll starts); its
// bars are borrowed and dropped when they end.
// Times: 32-bit millisecond ticks, durations in ms (0 or less: at once).
// Failure: a move helper made for a control that is not its ancestor fails
// the assertion " >> TMoveHelper.Create: AControl Should be Owner of
// TMoveHelper << "; the getters answer nil for a nil control.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/frame_controls.h"

namespace lists::view_animation {

class TAnimationHelper : public gui::TFrameControl {
 public:
  int32_t AnimationCount = 0;
  intptr_t Value = 0;  // the creator's

  // Invisible; named with a fresh GUID text so that helpers never clash by name.
  TAnimationHelper(gui::TDrawFrame* Frame, intptr_t Value);

  // Count up (down while positive) and Changed; the first running
  // animation asks for an update.
  void StartAnimation();
  void StopAnimation();
  bool Running() const { return AnimationCount > 0; }

  // The inherited update (DoUpdate), then the next request while running.
  void Update() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
};

class TMoveHelper : public TAnimationHelper {
 public:
  core::TPoint StartPoint;
  core::TPoint TargetPoint;
  uint32_t StartTick = 0;
  int32_t Duration = 0;                   // ms
  gui::TFrameControl* Control = nullptr;  // borrowed: the moved control, an ancestor

  // Joins Control's tags and takes its position as the target.
  TMoveHelper(gui::TDrawFrame* Frame, intptr_t Value, gui::TFrameControl* Control);

  // Stops the running move. At the target already (or Duration <= 0): the
  // control is placed there and shown at once. Else it glides there from
  // where it stands over Duration ms.
  void MoveTo(core::TPoint Target, int32_t Duration);
  // Leaves the control's tags and drops the parent's reference: the helper ends.
  void Release();

  // One step while the control is enabled: past the duration the control
  // stands on the target, visible, and the move stops; else each coordinate
  // is start + round((target - start) x elapsed / duration).
  void DoUpdate() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  // Leaves the control's tags and stops.
  void Dispose() override;

 private:
  bool InTags_ = false;
  void LeaveTags();
};

// Control's move helper, made on first use on a new child frame of Control;
// nil for nil. Borrowed.
TMoveHelper* GetMoveHelper(gui::TFrameControl* Control);
// The helper or nil.
TMoveHelper* FindMoveHelper(gui::TFrameControl* Control);

class TScrollHelper : public TAnimationHelper {
 public:
  int32_t Duration = 0;                               // ms
  controls::TFrameScrollBar* HorzBar = nullptr;       // borrowed; nil: none or freed
  controls::TFrameScrollBar* VertBar = nullptr;
  float StartX = 0, StartY = 0;    // the bars' positions at Setup
  float TargetX = 0, TargetY = 0;  // 0..1
  uint32_t StartTick = 0;

  using TAnimationHelper::TAnimationHelper;

  // Follows the new bars (either may be nil) instead of the old ones; start
  // positions := the bars' current ones, targets := (X, Y). With a duration
  // the animation starts; with 0 or less one step lands on the targets.
  void Setup(controls::TFrameScrollBar* Horz, controls::TFrameScrollBar* Vert, float X, float Y,
             int32_t Duration);

  // f := elapsed / duration, at most 1 (1 for a duration of 0); every bar
  // whose page is below 1 goes to start + (target - start) x f, notifying;
  // the animation stops once the duration has passed.
  void DoUpdate() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  // Still running: one last step at the current time; then stops.
  void Dispose() override;

 private:
  void Follow(controls::TFrameScrollBar* Bar);
  void Unfollow(controls::TFrameScrollBar*& Bar);
};

}  // namespace lists::view_animation
