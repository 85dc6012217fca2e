// Reordering the rows of a frame list by dragging them with the mouse.
// TDragDropFrameListHelper watches the rows' mouse events: a left press on a
// row arms it, a move of more than 3 pixels either way starts the drag. The
// pressed row and every marked row are hidden, a ghost copy of the pressed
// row follows the pointer vertically, the other rows move apart to show the
// drop place, and the list box scrolls while the pointer nears its top or
// bottom edge (the box's edge auto-scroll, list_box.h). The release moves
// all marked rows, in their order, to the drop place; a press, Escape or a
// refused start cancels and restores the layout.
//
// Ownership: the helper is one of its list's tags (at most one, found by
// GetDragDropFrameListHelper) and ends with the list; it borrows the list,
// the box and the rows. The ghost is a child control of the box's view panel
// or of the list's root control, owned by the helper while a drag runs; a
// ghost freed by someone else is forgotten (its disposing event).
// Coordinates: FindItemAt takes a device point; the callbacks get list
// indexes.
// Failure: Create without a list box, or a drag start while a ghost is still
// there, fails an assertion; a drag that cannot start ends cancelled with the
// order unchanged.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/list_box.h"
#include "os/events.h"

namespace lists {

// May the row be dragged / dropped at Index: Code(Data, Row, Index).
// Without Code everything is allowed.
struct TRowDragQuery {
  bool (*Code)(void* Data, TFrameListItem* Row, int32_t Index) = nullptr;
  void* Data = nullptr;
};
// Fills the ghost of the dragged row: Code(Data, Row, Ghost).
struct TRowGhostFill {
  void (*Code)(void* Data, TFrameListItem* Row, gui::TFrameControl* Ghost) = nullptr;
  void* Data = nullptr;
};
// A drag ended: Code(Data, Row, Cancelled).
struct TRowDragFinished {
  void (*Code)(void* Data, TFrameListItem* Row, bool Cancelled) = nullptr;
  void* Data = nullptr;
};

class TDragDropFrameListHelper : public os::TEventHandler {
 public:
  enum : int32_t { stIdle = 0, stPressed = 1, stDragging = 2 };
  // How far (pixels, each axis) the pointer must move from the press.
  static constexpr int32_t kThresholdX = 3, kThresholdY = 3;

  TFrameList* List = nullptr;        // borrowed
  TFrameListBox* ListBox = nullptr;  // borrowed
  int32_t State = stIdle;
  core::TRef<gui::TMouseEx> PressData;  // copy of the press
  core::TRef<gui::TMouseEx> MouseData;  // the latest mouse while dragging
  int32_t DropIndex = -1;               // list index the dragged rows go to
  TFrameListItem* DragItem = nullptr;   // borrowed: the pressed row
  TRowDragQuery OnCanDropAt;
  gui::TFrameControl* Ghost = nullptr;  // owned while dragging
  core::TPoint GhostOrigin;             // the ghost's place in its parent at the start
  TRowGhostFill OnCreateGhost;          // default: a caption with the row's text
  TRowDragQuery OnCanDrag;
  TRowDragFinished OnDragFinished;
  // Per list index: the row when it is marked and moves with the drag, else
  // nil; filled when a drag starts, emptied when it ends.
  std::vector<TFrameListItem*> MovedItems;
  uint8_t GhostInListBox = 0;  // the ghost lives on the box's view panel

  // Follows the content panel's moves, the list's changes and keys, and the
  // rows' mouse events. Box is required (assertion).
  TDragDropFrameListHelper(TFrameList* AList, TFrameListBox* Box);

  // The mouse of one row (the rows' event 11 come here by themselves).
  void HandleRowMouse(TFrameListItem* Row, gui::TMouseEx* Mouse);
  // Ends a pressed or running drag; Dropped reorders, else the layout from
  // before the drag comes back.
  void Stop(bool Dropped);
  // Works out DropIndex for the ghost's place and moves the rows apart.
  void UpdateDropPlace();

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  void DoDraggingStart();
  void FollowGhost(gui::TMouseEx* Mouse);
  void CreateGhost();
  void FreeGhost();
  void Reorder();
  void RestoreLayout();
  void FollowRows();
  void Detach();
  bool CanDropAt(int32_t Index);
  std::vector<TFrameListItem*> Order_;  // scratch of the reorder
};

// The helper attached to List (one of its tags), or a new one attached to it.
TDragDropFrameListHelper* GetDragDropFrameListHelper(TFrameList* List, TFrameListBox* Box);

// The visible row under a device point: rows stacked from y = 0 of the list
// in list order, each taking its height (a marked row none with SkipMarked);
// a row matches when 0 <= x < its width and y falls in its band. Nil when
// none (or for a nil list).
TFrameListItem* FindItemAt(TFrameList* List, core::TPoint DevicePoint, bool SkipMarked);

}  // namespace lists
