// TSplitHelper_: turns a drawn control into a movable splitter between two
// panes of its parent. The panes are laid out on either side of the
// splitter; the user drags the splitter with the left button within the
// panes' minimum sizes; a parent resize keeps the splitter inside and, once
// the parent is large enough again, moves it back to where the user put it.
//
// Vertical 0: the splitter moves left and right between a left (first) and
// a right (second) pane; 1: up and down between a top and a bottom pane.
//
// Ownership: the helper lives as a tag of its splitter (found again by
// GetHorzSplitHelper / GetVertSplitHelper) and ends with the splitter's
// tags. The splitter and the panes are borrowed; a pane that goes is
// forgotten. Coordinates are pixels of the splitter's parent; sums are taken
// in 64 bits and clamped, so no size overflows.
// Failure: a nil splitter, or one without a parent, fails an assertion.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "os/events.h"

namespace lists {

class TSplitHelper_ : public os::TEventHandler {
 public:
  int32_t Vertical = 0;
  gui::TFrameControl* Splitter = nullptr;  // borrowed; its parent is the split area
  core::TPoint SplitterPos;                // the remembered position
  uint8_t Dragging = 0;
  core::TPoint GrabOffset;  // where the splitter was grabbed, in its own coordinates
  int32_t MinFirst = 0, MinSecond = 0;  // never negative
  gui::TFrameControl* FirstPane = nullptr;   // borrowed; nil when none or gone
  gui::TFrameControl* SecondPane = nullptr;  // borrowed; nil when none or gone
  int32_t Resizing = 0;  // nesting of parent resizes in progress

  // Follows the panes' ends (0), the splitter's moves (10), mouse (11) and
  // resizes (8) and the parent's resizes (8); SplitterPos = the splitter's
  // position. The panes may be nil.
  TSplitHelper_(gui::TFrameControl* Splitter, gui::TFrameControl* First, gui::TFrameControl* Second);

  // Negative values count as 0; lays the panes out.
  void SetMinSizes(int32_t First, int32_t Second);
  // Remembers Pos and moves the splitter there.
  void SetSplitterPos(core::TPoint Pos);
  // The panes on either side of the splitter, in the parent's size; unless
  // a parent resize is running, the splitter's position is remembered.
  void Layout();
  // Pos with its moving coordinate limited to the allowed range:
  // MinFirst .. max(MinFirst, room - MinSecond - splitter size).
  core::TPoint Limited(core::TPoint Pos);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 private:
  void MouseEvent(gui::TMouseEx* Mouse);
  void ParentResized();
  void MoveSplitter(core::TPoint Pos);
};

// The splitter's helper of that orientation found among its tags, or a new
// one added to them (borrowed: the tag list holds it). The panes are taken
// only by a new helper.
TSplitHelper_* GetHorzSplitHelper(gui::TFrameControl* Splitter, gui::TFrameControl* First,
                                  gui::TFrameControl* Second);
TSplitHelper_* GetVertSplitHelper(gui::TFrameControl* Splitter, gui::TFrameControl* First,
                                  gui::TFrameControl* Second);

}  // namespace lists
