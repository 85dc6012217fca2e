// TFrameListView: the thumbnail view of the drawn GUI. A list of equally
// sized items (TListViewItem), each hosting one content control (a slide
// thumbnail, a file), laid out as a grid that wraps into rows and scrolls
// vertically (GridMode) or as one strip that scrolls horizontally. Single or
// multiple selection by mouse and keyboard, a rubber band, dragging the
// selection out through the drag-and-drop manager, edge auto-scrolling while
// banding or dragging, animated scrolling and animated re-layout
// (list_view_animation.h).
//
// Structure: the list view holds the clipping View, which holds the
// Container that carries the items and moves to scroll; a thin scroll bar
// (10 pixels x scale) sits at the right (grid) or the bottom (strip) edge.
// The current item is the container's active control; marked items form the
// multiple selection (an item's mark is its selection frame's Active flag).
//
// Units: sizes in the list view's pixels. The item size is (ItemSize x
// max(Zoom, 0.2) x scale) truncated, unless OnItemSize answers it; a side
// below 1 counts as 1 wherever it divides. Points given to IndexAtPoint,
// DropIndexAtPoint, ItemAtPoint and answered by GetItemRect are device
// coordinates. Scroll positions are fractions 0..1.
// Modifier bits: 2 Shift, 4 Alt, 8 Ctrl.
//
// Ownership: items are child controls of the container (so of the list
// view) and end with it; Items only orders them (borrowed). An item freed
// elsewhere leaves Items through its disposal event. The bars, the band and
// the scroll helper are child controls, their pointers borrowed.
// Updates: BeginUpdate/EndUpdate nest; the outermost EndUpdate lays out.
// Failure: ending a band when none runs fails the assertion
// " >> TVirtualListView.DoEndSelection: fAction <> lvaSelection << ";
// indexes out of range answer nil, -1 or false.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/list.h"
#include "core/types.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/frame_controls.h"
#include "gui/lists/list_view_animation.h"
#include "gui/lists/selection_frames.h"

namespace lists {

class TDragDropData;
class TFrameListView;
class TListViewItem;

// A plain control that is never hit (ContainsPoint false): the view and the
// container, through which the mouse reaches the items or the list view.
class TFrameTransparentControl : public gui::TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  bool ContainsPoint(int32_t X, int32_t Y) override;
};

// The mouse data the list view keeps of a press and of the latest event.
struct TMouseDataListView {
  int32_t Kind = 0;
  int32_t Shift = 0;
  int32_t Button = 0;
  core::TPoint ScreenPos;  // device coordinates
  uint8_t ToggleOnRelease = 0;
};

// Factories of the list view. A nil scroll-animation factory makes every
// scroll jump.
using TScrollAnimationFactory = view_animation::TScrollHelper* (*)(TFrameListView* View);
// The item size in pixels for the list view's current zoom and scale;
// answers false to leave the computed one.
struct TItemSizeQuery {
  bool (*Code)(void* Data, TFrameListView* View, core::TPoint& Size) = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
};

class TFrameListView : public gui::TFrameControl {
 public:
  // State values.
  enum : uint8_t { lsIdle = 0, lsPressed = 1, lsBand = 2, lsDragging = 3 };

  uint8_t MultiSelect = 0;
  uint8_t GridMode = 1;
  TFrameTransparentControl* Container = nullptr;  // borrowed child of View, named "container"
  uint32_t Color = 0;                             // A << 24 | R << 16 | G << 8 | B; 0: transparent
  TFrameTransparentControl* View = nullptr;       // borrowed child: clips the container
  core::TList* Items = nullptr;                   // owned list; items borrowed
  int32_t UpdateCount = 0;
  core::TRect Padding;  // left, top, right, bottom
  int32_t LastSelected = -1;
  int32_t RelayoutDuration = 0;                         // ms; only during an animated EndUpdate
  controls::TFrameScrollBar* HorzScrollBar = nullptr;   // strip mode; borrowed child
  controls::TFrameScrollBar* VertScrollBar = nullptr;   // grid mode
  view_animation::TScrollHelper* ScrollAnimation = nullptr;  // the running one or nil; borrowed child
  double Zoom = 1.0;
  core::TPoint ItemSize{120, 80};
  float ScrollX = 0, ScrollY = 0;  // the current scroll fractions
  int32_t AutoScrollPageTime = 300;  // ms per page
  int32_t ScrollDuration = 200;      // ms
  uint8_t State = lsIdle;
  TMouseDataListView PressMouse;
  TMouseDataListView LastMouse;
  int32_t Modifiers = 0;
  std::vector<uint8_t> SavedMarks;  // the marks at the start of a gesture
  TVirtualSelection* Band = nullptr;  // borrowed child of the container; nil when none
  uint8_t ScrollOnRelease = 1;
  int32_t ShiftAnchor = -1;
  TScrollAnimationFactory ScrollAnimationFactory = nullptr;  // NewListViewScrollHelper at creation
  TSelectionFactory BandFactory = nullptr;                   // NewDrawSelection at creation
  TSelectionFactory SelectionFrameFactory = nullptr;         // CreateSelectionFrame at creation
  int32_t AutoScrollStates = 12;  // bit 1 << State: the states that auto-scroll
  TItemSizeQuery OnItemSize;

  explicit TFrameListView(gui::TDrawFrame* Frame);

  // --- Items --------------------------------------------------------------------------
  // A new item at Index (clamped to 0..count) sized to the item size, its
  // frame marked while the list view is focused; answers a new child frame
  // of the item on which the caller creates the content control. Lays out.
  gui::TDrawFrame* AddItem(int32_t Index);
  void BeginUpdate();
  // The outermost one lays out, items gliding over AnimationDuration ms (0: at once).
  void EndUpdate(int32_t AnimationDuration = 0);
  // Frees every item inside an update.
  virtual void Clear();
  // Marks every item inside an update.
  void SelectAll();
  int32_t GetCount() const;
  TListViewItem* GetItem(int32_t Index) const;
  int32_t IndexOf(const TListViewItem* Item) const;
  // The container's active item; -1 when none.
  int32_t GetFocusedIndex() const;
  bool IsSelected(int32_t Index) const;
  void SetSelected(int32_t Index, bool Value);
  // Device coordinates; empty when there is no such item.
  core::TRect GetItemRect(int32_t Index);

  // --- Selection ---------------------------------------------------------------------
  // LastSelected := Index; the item becomes current (none for a bad index)
  // and is scrolled into view over Duration ms (-1: ScrollDuration).
  void SelectIndex(int32_t Index, int32_t Duration = -1);
  // Marks as a click with Modifiers does (see the file's tests): multiple
  // selection works from SavedMarks and ShiftAnchor.
  void SelectByIndex(int32_t Index, int32_t Modifiers);
  // When the item is not wholly in view, scrolls to it (Duration -1: ScrollDuration).
  void ScrollToItem(int32_t Index, int32_t Duration = -1);
  // Ends the band: restores SavedMarks when cancelled, frees it, idle.
  void EndBand(bool Cancelled);

  // --- Settings ----------------------------------------------------------------------
  void SetGridMode(bool Value);
  void SetZoom(double Value);
  void SetItemSize(int32_t Width, int32_t Height);
  void SetPadding(const core::TRect& Value);
  void SetColor(uint32_t Value);
  // Off keeps only the current item's mark.
  void SetMultiSelect(bool Value);

  // --- Geometry ----------------------------------------------------------------------
  // The item size in pixels (see Units).
  core::TPoint GetItemPixelSize();
  // The gap between rows (grid) or items (strip): trunc(4 x scale).
  int32_t GetGap();
  // trunc(10 x scale): the bars' thickness.
  int32_t GetBarThickness();
  // The columns of a grid as wide as the view.
  int32_t GetColumnCount();
  // The container's size for the current items and view.
  core::TPoint GetContentSize();
  // Where item Index goes in the container.
  core::TPoint GetItemPosition(int32_t Index);
  // The insertion index at a device point (count: after the last; -1 above
  // a grid).
  int32_t IndexAtPoint(core::TPoint DevicePoint);
  // The item under the point with Side 1 (left half), 2 (right half) or 0
  // (within 4 pixels of an edge); else the index at the point with Side 0.
  int32_t DropIndexAtPoint(core::TPoint DevicePoint, int32_t& Side);
  // The item under a device point or nil; Strict: an unmarked item counts
  // only where its content has a control.
  TListViewItem* ItemAtPoint(core::TPoint DevicePoint, bool Strict);
  // Places the items (see the algorithms in list_view.cpp).
  void Layout();
  void UpdateScrollBars();
  // The preferred height at Width.
  int32_t GetHeightAt(int32_t AWidth);

  // --- Drag hooks (descendants fill them) ------------------------------------------------
  virtual bool FillDragData(TDragDropData* Data);
  virtual void DragStarted(TDragDropData* Data, gui::TMouseEx* Mouse);
  virtual void StartDrag(gui::TMouseEx* Mouse);
  virtual int32_t DragOverItem(gui::TFrameControl* Target, TDragDropData* Data, gui::TMouseEx* Mouse,
                               int32_t Accept);
  virtual bool DragEnded(gui::TFrameControl* Target, TDragDropData* Data, gui::TMouseEx* Mouse,
                         bool Cancelled);

  // The mouse of the list view, its items, their contents and the bars'
  // wheel; positions are taken from ScreenPos.
  void ListMouseEvent(gui::TMouseEx* Mouse);
  // Unhandled key downs; true when the key was taken.
  bool ListKeyDown(uint16_t Key, int32_t Shift);

  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;
  void UnhandledKeyboardEvent(gui::TKeyboardData* Data) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void Resized() override;
  void FocusChanged() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override { return GetHeightAt(Width); }

 protected:
  void Dispose() override;

 private:
  friend class TListViewItem;
  bool Disposing_ = false;
  void ItemDisposing(TListViewItem* Item);
  void ContainerActiveChanging();
  void ContainerActiveChanged();
  void PlaceChildren();
  controls::TFrameScrollBar* MakeBar(bool Horizontal);
  controls::TFrameScrollBar* ScrollingBar() const;
  void BarChanged(controls::TFrameScrollBar* Bar);
  void ScrollBarsTo(float X, float Y, int32_t Duration);
  void StopAutoScroll();
  void CheckAutoScroll(core::TPoint DevicePoint);
  void SaveMarks();
  void ApplyMarks(const std::vector<uint8_t>& Marks);
  void UpdateBand(core::TPoint DevicePoint);
  void BandResized();
  void Press(gui::TMouseEx* Mouse);
  void Release(gui::TMouseEx* Mouse);
  void Move(gui::TMouseEx* Mouse);
  int32_t KeyTarget(uint16_t Key, bool& Navigation);
  core::TRect ViewDeviceRect();
  core::TPoint ContainerPoint(core::TPoint DevicePoint);
};

class TListViewItem : public gui::TFrameControl {
 public:
  gui::TFrameControl* Content = nullptr;      // borrowed child; nil when none
  TFrameListView* ListView = nullptr;         // borrowed
  TVirtualSelection* SelectionFrame = nullptr;  // borrowed child; its Active is the mark

  TListViewItem(gui::TDrawFrame* Frame, TFrameListView* ListView);

  // Stops following the old content; follows the new one (its resize, its
  // end, its mouse for the list view) and centres it.
  void SetContent(gui::TFrameControl* Control);
  // Moves the item within the list view's Items inside an update.
  void SetIndex(int32_t Index);
  bool GetMarked() const;
  void SetMarked(bool Value);
  // Centres the content: x = (width - content width) / 2 when not negative, y likewise.
  void CenterContent();

  void Resized() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;
};

// The default scroll-animation factory: a TScrollHelper on a new child frame
// of the list view.
view_animation::TScrollHelper* NewListViewScrollHelper(TFrameListView* View);

}  // namespace lists
