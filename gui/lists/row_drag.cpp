/*
 * Rows' mouse events drive a small state machine: a press arms it, enough movement starts the
 * drag, and Stop ends it from either state. HandleEvent sorts events by sender and passes row
 * mouse events to HandleRowMouse. While dragging, FollowGhost moves the ghost, and the ghost's
 * moved event runs UpdateDropPlace, which picks DropIndex and spreads the rows. Stop then calls
 * Reorder or RestoreLayout, both of which read MovedItems. That record is kept by list index, so
 * it is valid only while the rows keep the indexes they had at the start.
 */
#include "gui/lists/row_drag.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/exceptions.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_panel.h"
#include "gui/core/input_types.h"
#include "gui/lists/item_animation.h"

namespace lists {

// Named apart: the lists' sources share unity batches.
namespace row_drag_impl {

constexpr uint16_t kRowDragEscape = 27;

// The ghost: the pressed row's look while it is carried; the mouse passes
// through it to the rows below.
class TRowGhost : public gui::TFramePanel {
 public:
  explicit TRowGhost(gui::TDrawFrame* Frame) : TFramePanel(Frame) { HitMode = hmTransparent; }
  int32_t HitTest(gui::TMouseEx*) override { return 0; }
  bool ContainsPoint(int32_t, int32_t) override { return false; }
};

void FreeMoveAnimation(TFrameListItem* Row) {
  if (TItemMoveHelper* move = FindItemMoveAnimationHelper(Row)) move->ReleaseHelper();
}

// Doubled in 64 bits so that a large Y cannot overflow before the halving. A row at Y 10 with
// height 25 gives (20 + 25) / 2 = 22.
int32_t CentreOf(TFrameListItem* Row) {
  return int32_t((int64_t(Row->GetPosition().Y) * 2 + Row->Height) / 2);
}

}  // namespace row_drag_impl

using namespace row_drag_impl;

TFrameListItem* FindItemAt(TFrameList* List, core::TPoint DevicePoint, bool SkipMarked) {
  if (!List) return nullptr;
  const core::TPoint p = gui::DeviceToControlPt(List, DevicePoint);
  // The bands are summed from the heights, not read from the rows' positions, so a row that is
  // displaced or animated at the moment does not change the answer.
  int64_t y = 0;
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    TFrameListItem* row = List->GetItem(i);
    if (!row->GetVisible()) continue;
    if (SkipMarked && row->Selected) continue;
    // A band includes its top and excludes its bottom: with heights 20 and 30, y = 20 belongs to
    // the second row. A negative height counts as 0, and an empty band matches nothing.
    const int64_t bottom = y + std::max(row->Height, 0);
    if (p.X >= 0 && p.X < row->Width && p.Y >= y && p.Y < bottom) return row;
    y = bottom;
  }
  return nullptr;
}

TDragDropFrameListHelper* GetDragDropFrameListHelper(TFrameList* List, TFrameListBox* Box) {
  if (!List) return nullptr;
  // An existing helper is returned as it is; Box matters only when a new one is made.
  if (auto* helper = List->FindTag<TDragDropFrameListHelper>()) return helper;
  auto* helper = core::Create<TDragDropFrameListHelper>(List, Box);
  List->GetTags()->Add(helper);  // the tag list holds the one reference
  return helper;
}

TDragDropFrameListHelper::TDragDropFrameListHelper(TFrameList* AList, TFrameListBox* Box)
    : List(AList), ListBox(Box) {
  XYL_ASSERT(AList && Box, " >> TDragDropFrameListHelper.Create: ListBox has not Assigned << ");
  MouseData = core::New<gui::TMouseEx>();
  Box->ContentPanel->GetEvents()->Add(gui::ceMoved, this);
  List->GetEvents()->AddCodes({gui::ceDisposing, gui::ceChanged, gui::ceKeyboardEvent}, this);
  FollowRows();
}

void TDragDropFrameListHelper::Dispose() {
  // Must come first: it ends a running drag, which still needs the list and its rows. If the
  // list's disposing event has already detached the helper, List is nil and this does nothing.
  Detach();
  PressData.Reset();
  MouseData.Reset();
  os::TEventHandler::Dispose();  // leaves every event list still followed
}

// The list (and with it the rows) ends: a running drag ends cancelled while
// the rows are still there, then nothing is followed any more.
void TDragDropFrameListHelper::Detach() {
  if (!List) return;
  if (State != stIdle) Stop(false);
  FreeGhost();
  if (ListBox && ListBox->ContentPanel && ListBox->ContentPanel->Events)
    ListBox->ContentPanel->Events->RemoveHandler(this);
  for (int32_t i = 0; i < List->GetCount(); ++i)
    if (TFrameListItem* row = List->GetItem(i); row->Events) row->Events->RemoveHandler(this);
  if (List->Events) {
    List->Events->RemoveHandler(this);
    if (core::TList* tags = List->Events->Tags()) tags->Remove(this);
  }
  List = nullptr;
  ListBox = nullptr;
}

// One subscription to each row's mouse: the old one is dropped first, so a
// row seen again is not followed twice.
void TDragDropFrameListHelper::FollowRows() {
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    gui::TEventsWithTags* events = List->GetItem(i)->GetEvents();
    events->Remove(gui::ceMouseEvent, this);
    events->Add(gui::ceMouseEvent, this);
  }
}

// The senders are told apart in order: the list, the ghost, the content panel, then the rows.
// After Detach, List is nil and late events are dropped.
void TDragDropFrameListHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (!List) return;
  if (Sender == List) {
    if (Tag == gui::ceDisposing) {
      Detach();  // the list's tags release this helper right after
    } else if (Tag == gui::ceChanged) {
      // Rows that come or go under a running drag break its per-index
      // record: that drag ends, cancelled, before the rows are followed.
      if (State == stDragging && size_t(List->GetCount()) != MovedItems.size()) Stop(false);
      FollowRows();
    } else if (Tag == gui::ceKeyboardEvent) {
      auto* key = static_cast<gui::TKeyboardData*>(Param);
      // The key is marked handled only when it ended a press or a drag; with the helper idle,
      // Escape is left for others.
      if (key && key->Kind == gui::kkKeyDown && key->Key == kRowDragEscape && State != stIdle) {
        Stop(false);
        key->Handled = 1;
      }
    }
    return;
  }
  // A ghost that is being disposed is forgotten here, so FreeGhost will not free it a second time.
  if (Ghost && Sender == Ghost) {
    if (Tag == gui::ceDisposing)
      Ghost = nullptr;
    else if (Tag == gui::ceMoved && State == stDragging)
      UpdateDropPlace();
    return;
  }
  if (ListBox && Sender == ListBox->ContentPanel) {
    // Scrolling moves the rows under a ghost that stays where it is, so the drop place is worked
    // out again without any mouse move.
    if (Tag == gui::ceMoved && State == stDragging) UpdateDropPlace();
    return;
  }
  // A row that left the list may still have this subscription; the check of its List keeps its
  // events out.
  if (Tag == gui::ceMouseEvent)
    if (auto* row = dynamic_cast<TFrameListItem*>(Sender); row && row->List == List)
      HandleRowMouse(row, static_cast<gui::TMouseEx*>(Param));
}

// The sending row is not used: the pressed row is looked up from the pointer's position.
void TDragDropFrameListHelper::HandleRowMouse(TFrameListItem* /*Row*/, gui::TMouseEx* Mouse) {
  if (!Mouse || !List) return;
  const bool press = Mouse->Kind == gui::maDown || Mouse->Kind == gui::maDoubleClick;
  switch (State) {
    case stIdle:
      if (Mouse->Kind != gui::maDown || Mouse->Button != gui::mbLeft ||
          uint32_t(Mouse->GetButtons()) != gui::ssLeft)
        return;
      DragItem = FindItemAt(List, Mouse->ScreenPos, false);
      if (!DragItem) return;
      State = stPressed;
      if (!PressData) PressData = core::New<gui::TMouseEx>();
      PressData->Assign(Mouse);
      return;
    case stPressed:
      // A release or another press before the threshold is no drag: Stop then leaves the rows
      // alone and reports nothing.
      if (press || Mouse->Kind == gui::maUp) {
        Stop(false);
      } else if (Mouse->Kind == gui::maMove &&
                 (std::abs(Mouse->ScreenPos.X - PressData->ScreenPos.X) > kThresholdX ||
                  std::abs(Mouse->ScreenPos.Y - PressData->ScreenPos.Y) > kThresholdY)) {
        // The comparison is strict: 3 pixels on both axes are not enough, 4 on either are. The
        // start can be refused and leave the state idle, hence the check before the ghost is
        // moved.
        DoDraggingStart();
        if (State == stDragging) FollowGhost(Mouse);
      }
      return;
    case stDragging:
      if (Mouse->Kind == gui::maMove) {
        ScrollListBox_Start(Mouse->ScreenPos, ListBox);
        FollowGhost(Mouse);
      } else if (Mouse->Kind == gui::maUp) {
        Stop(true);
      } else if (press) {
        Stop(false);
      }
      return;
    default:
      return;
  }
}

void TDragDropFrameListHelper::FollowGhost(gui::TMouseEx* Mouse) {
  // Stored before the ghost moves, because UpdateDropPlace, run from the ghost's moved event,
  // reads MouseData.
  MouseData->Assign(Mouse);
  if (!Ghost) {
    UpdateDropPlace();
    return;
  }
  const core::TPoint before = Ghost->GetPosition();
  // The ghost keeps its X and follows the pointer's vertical distance from the press: origin 100,
  // press at 340 and pointer at 365 give 125.
  const int64_t y = int64_t(GhostOrigin.Y) + Mouse->ScreenPos.Y - PressData->ScreenPos.Y;
  const core::TPoint to{GhostOrigin.X, int32_t(std::clamp<int64_t>(y, std::numeric_limits<int32_t>::min(),
                                                                     std::numeric_limits<int32_t>::max()))};
  Ghost->SetPositionPt(to);  // its moved event places the drop
  if (!Ghost) return;        // a handler of the move freed it
  if (!Ghost->GetVisible()) Ghost->SetVisible(true);
  if (before == to) UpdateDropPlace();  // no move, no event: the list may have scrolled
}

void TDragDropFrameListHelper::DoDraggingStart() {
  if (State != stPressed || !DragItem) return;
  // A refusal comes while the state is still stPressed, so Stop neither touches the layout nor
  // calls OnDragFinished.
  if (OnCanDrag.Code && !OnCanDrag.Code(OnCanDrag.Data, DragItem, DragItem->ListIndex)) {
    Stop(false);
    return;
  }
  XYL_ASSERT(!Ghost, " >> TDragDropFrameListHelper.DoDragggingStart: Dragging Control is not Free << ");
  // The ghost is made before the row is hidden and while the state is still stPressed, so moves of
  // the ghost during its setup do not run UpdateDropPlace.
  CreateGhost();
  DragItem->SetVisible(false);
  // The pressed row moves with the marked ones even when it is not marked
  // itself (a list whose marks do not follow the current row).
  List->BeginUpdate();
  // One slot for each list index; HandleEvent compares this size with the list's count to notice
  // rows added or removed during the drag.
  MovedItems.assign(size_t(List->GetCount()), nullptr);
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    TFrameListItem* row = List->GetItem(i);
    if (!row->Selected && row != DragItem) continue;
    MovedItems[size_t(i)] = row;
    row->SetVisible(false);
  }
  List->EndUpdate();
  // Set last, when the ghost and MovedItems are complete, since from here on events lead to
  // UpdateDropPlace.
  State = stDragging;
}

void TDragDropFrameListHelper::CreateGhost() {
  gui::TFrameControl* parent = GhostInListBox ? ListBox->ViewPanel : List->GetRootControl();
  const core::TPoint device = DragItem->ClientToDevice(0, 0);
  GhostOrigin = gui::DeviceToControlPt(parent, device);
  auto* ghost = core::Create<TRowGhost>(parent->CreateChildFrame());
  // Stays hidden until FollowGhost has given it its first place.
  ghost->SetVisible(false);
  ghost->SetBoundsRect({GhostOrigin.X, GhostOrigin.Y, GhostOrigin.X + DragItem->Width,
                        GhostOrigin.Y + DragItem->Height});
  Ghost = ghost;
  ghost->GetEvents()->AddCodes({gui::ceDisposing, gui::ceMoved}, this);
  // A callback replaces the whole default look, the colour as well as the caption.
  if (OnCreateGhost.Code) {
    OnCreateGhost.Code(OnCreateGhost.Data, DragItem, ghost);
    return;
  }
  // Half-transparent so that the drop place shows through.
  ghost->SetColor(0x80C0C0C0);
  gui::TFrameCaption* own = DragItem->FindCaption(false);
  gui::TFrameCaption* caption = gui::NewCaption(ghost->CreateChildFrame(), u"caption");
  caption->SetCaption(own ? own->Caption : core::UString());
  caption->SetBoundsRect(own ? own->GetBoundsRect() : core::TRect{0, 0, DragItem->Width, DragItem->Height});
}

void TDragDropFrameListHelper::FreeGhost() {
  // The pointer is cleared and the subscription removed before the free, so the ghost's own
  // disposing event does not come back into this helper.
  gui::TFrameControl* ghost = std::exchange(Ghost, nullptr);
  if (!ghost) return;
  if (ghost->Events) ghost->Events->RemoveHandler(this);
  core::Free(ghost);
}

// Index may equal the row count, which stands for the place after the last row; the callback must
// cope with that value.
bool TDragDropFrameListHelper::CanDropAt(int32_t Index) {
  return !OnCanDropAt.Code || OnCanDropAt.Code(OnCanDropAt.Data, DragItem, Index);
}

void TDragDropFrameListHelper::UpdateDropPlace() {
  if (State != stDragging || !List || !DragItem) return;
  // Two points decide: the ghost's centre chooses the nearest row, and the pointer's Y then
  // decides whether the place is before or after it. Without a ghost the pointer serves for both.
  const core::TPoint probeDevice =
      Ghost ? Ghost->ClientToDevice(Ghost->Width / 2, Ghost->Height / 2) : MouseData->ScreenPos;
  const int64_t probe = gui::DeviceToControlPt(List, probeDevice).Y;
  const int64_t mouseY = gui::DeviceToControlPt(List, MouseData->ScreenPos).Y;
  const int32_t count = List->GetCount();
  const auto moved = [&](int32_t I) {
    return size_t(I) < MovedItems.size() && MovedItems[size_t(I)] == List->GetItem(I);
  };

  int32_t index = -1, last = -1;
  int64_t best = 0;
  for (int32_t i = 0; i < count; ++i) {
    TFrameListItem* row = List->GetItem(i);
    if (moved(i) || !row->GetVisible() || !CanDropAt(i)) continue;
    const int64_t distance = std::abs(probe - CentreOf(row));
    // Strictly smaller, so of two equally near rows the upper one wins.
    if (index < 0 || distance < best) index = i, best = distance;
    last = i;
  }
  // The end of the list competes only when the nearest row is also the last candidate. For a row
  // at Y 40 with height 20 the centre is 50 and the bottom 60; a probe at 57 is 7 from the centre
  // but 3 from the bottom, so the end wins.
  if (index >= 0 && index == last && CanDropAt(count)) {
    TFrameListItem* row = List->GetItem(index);
    const int64_t bottom = int64_t(row->GetPosition().Y) + row->Height;
    if (std::abs(probe - bottom) < best) index = count;
  }
  // Below the nearest row's centre the rows go after it, where that place
  // is allowed (a refused end is never reached this way either).
  if (index >= 0 && index < count && CentreOf(List->GetItem(index)) < mouseY && CanDropAt(index + 1)) ++index;
  // No row qualifies: the dragged row's own index is taken.
  if (index < 0) index = DragItem->ListIndex;
  DropIndex = index;

  // Room for the dragged row before the row at DropIndex.
  int64_t y = 0;
  const auto clampY = [](int64_t V) {
    return int32_t(std::clamp<int64_t>(V, 0, std::numeric_limits<int32_t>::max()));
  };
  for (int32_t i = 0; i < count; ++i) {
    TFrameListItem* row = List->GetItem(i);
    // The gap is one dragged row high however many rows move. With four rows of height 20, the
    // first one dragged and DropIndex 2, the others stand at 0, 40 and 60, leaving 20 to 40 free.
    // At DropIndex equal to the count no gap is needed.
    if (i == DropIndex) y += std::max(DragItem->Height, 0);
    FreeMoveAnimation(row);
    const core::TPoint at{0, clampY(y)};
    if (row->GetPosition() != at) row->SetPositionPt(at);
    if (!moved(i) && row->GetVisible()) y += std::max(row->Height, 0);
  }
}

void TDragDropFrameListHelper::Stop(bool Dropped) {
  const int32_t was = State;
  // Idle before anything else happens, so events raised by the steps below neither run
  // UpdateDropPlace nor stop the drag a second time.
  State = stIdle;
  if (ListBox) ScrollListBox_Stop(ListBox);
  TFrameListItem* dragged = DragItem;
  if (was == stDragging && List) {
    if (Dropped)
      Reorder();
    else
      RestoreLayout();
  }
  // Cleared only now, because Reorder and RestoreLayout need DragItem and MovedItems. The callback
  // runs last, on a helper that is already idle, and gets the row from the saved pointer.
  DragItem = nullptr;
  FreeGhost();
  MovedItems.clear();
  if (was == stDragging && OnDragFinished.Code) OnDragFinished.Code(OnDragFinished.Data, dragged, !Dropped);
}

// Only the rows this drag hid are shown again: rows hidden by their owner
// (a collapsed branch) stay hidden.
void TDragDropFrameListHelper::RestoreLayout() {
  List->BeginUpdate();
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    TFrameListItem* row = List->GetItem(i);
    FreeMoveAnimation(row);
    if (size_t(i) < MovedItems.size() && MovedItems[size_t(i)] == row) row->SetVisible(true);
  }
  List->EndUpdate();
  // UpdateDropPlace has changed the rows' positions, so they are aligned again once the update is
  // closed.
  List->AlignItems();
}

void TDragDropFrameListHelper::Reorder() {
  gui::TFrameControl* content = ListBox ? ListBox->ContentPanel : nullptr;
  // The content's position is saved here and set again at the end, so the reorder does not leave
  // the list scrolled elsewhere.
  const core::TPoint contentAt = content ? content->GetPosition() : core::TPoint{};
  List->BeginUpdate();
  const int32_t count = List->GetCount();
  int32_t target = std::clamp(DropIndex, 0, count);
  int32_t below = 0;
  // DropIndex counts the moving rows too, so those above the target are subtracted. With rows A B
  // C D E, A and C moving and DropIndex 4, the target becomes 2 among B D E, and the result is B D
  // A C E.
  for (int32_t i = 0; i < target && size_t(i) < MovedItems.size(); ++i) below += MovedItems[size_t(i)] != nullptr;
  target -= below;

  Order_.clear();
  for (int32_t i = 0; i < count; ++i)
    if (size_t(i) >= MovedItems.size() || !MovedItems[size_t(i)]) Order_.push_back(List->GetItem(i));
  target = std::clamp(target, 0, int32_t(Order_.size()));
  // Walking backwards while inserting at the same spot keeps the moved rows in their order.
  for (size_t i = MovedItems.size(); i-- > 0;) {
    TFrameListItem* row = MovedItems[i];
    if (!row || row->List != List) continue;
    Order_.insert(Order_.begin() + target, row);
    row->SetVisible(true);
  }
  for (size_t i = 0; i < Order_.size(); ++i) {
    TFrameListItem* row = Order_[i];
    row->SetIndex(int32_t(i));
    row->Invalidate();
    FreeMoveAnimation(row);
  }
  if (DragItem && DragItem->List == List) {
    // The marks are put back below, so the new current row leaves them alone.
    const int32_t mode = List->SelectMode;
    List->SelectMode = smMove;
    if (List->ActiveControl != DragItem) List->SetActiveControl(DragItem);
    List->SelectMode = mode;
  }
  // This marks the dragged row as well, even if it was not marked when the drag began.
  for (TFrameListItem* row : MovedItems)
    if (row && row->List == List) row->SetSelected(true);
  Order_.clear();
  List->EndUpdate();
  if (content) content->SetPositionPt(contentAt);
}

}  // namespace lists
