// TFrameListBox: the scrolling list box of the drawn GUI, a scroll box whose
// content panel holds one TFrameList. It sizes the content to the list,
// scrolls the current row into view and handles Page Up, Page Down, Ctrl+A
// and the wheel. TListBoxFrame is a bordered frame drawn around a list box.
// TMouseListBoxHelper adds the two gestures the list lacks: rubber-band
// marking of rows by dragging over empty space, and starting a drag of the
// pressed row through the in-process drag-and-drop manager.
//
// Edge auto-scrolling (ScrollListBox_Start/Stop) moves the content panel
// through the list box's move helper (control_move.h): 2700, 900 or 300
// pixels per second by how near the pointer is to the view's edge.
//
// Ownership: the list is a child control of the content panel and ends with
// the box. The mouse helper is one of the list box's tags (at most one) and
// ends with it; it borrows the box and the panels. The band frame is a child
// of the content panel, freed when the band ends.
// Coordinates: ScrollIntoView takes content coordinates; the auto-scroll
// takes a device point.
// Failure: ScrollListBox_Start without a list box is an assertion failure.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "gui/core/list_theme.h"
#include "gui/lists/drag_drop.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/scroll_box.h"
#include "gui/lists/selection_frames.h"
#include "os/events.h"

namespace lists {

class TFrameListBox : public TFrameScrollBox {
 public:
  // Bits of ListBoxFlags.
  enum : uint32_t { lbUniformRows = 1, lbFixedWheelStep = 2 };

  TFrameList* List = nullptr;  // borrowed child of the content panel, named "list"
  uint32_t ListBoxFlags = 0;
  uint8_t ClickFocus = 0;
  uint8_t ListFillsContent = 0;
  uint8_t NoHorzScroll = 0;
  uint8_t ClipToView = 0;

  explicit TFrameListBox(gui::TDrawFrame* Frame);

  // Sizes the content panel and the list (see the source for the steps).
  void LayoutList();
  // Rect in content coordinates: the content moves so that it is in view
  // vertically (top first), nothing when it already is.
  void ScrollIntoView(const core::TRect& Rect);
  void ScrollControlIntoView(gui::TFrameControl* Control);
  void ScrollToSelected();

  int32_t GetWidth() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void Resized() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  // The inner list, made on Frame; subclasses make their own kind.
  virtual TFrameList* CreateList(gui::TDrawFrame* Frame);
  // Creates the list; runs once the box is complete (CreateFrameListBox).
  void InitList();
  friend TFrameListBox* CreateFrameListBox(gui::TFrameControl* Parent, const core::UString& Name);

 private:
  void PageDown();
  void PageUp();
  void HandleListKey(gui::TKeyboardData* Data);
  void HandleWheel(gui::TMouseEx* Mouse);
  int32_t ContentTop() const;
};

class TListBoxFrame : public gui::TFrameControl {
 public:
  gui::TListTheme* Theme = nullptr;  // one reference, from the control styles when not given
  uint32_t Background = 0;           // ARGB; filled when its alpha is non-zero
  uint32_t OwnColor = 0;
  uint8_t OwnColorSet = 0;
  core::TRect Padding;  // left, top, right, bottom; 2 pixels scaled each

  explicit TListBoxFrame(gui::TDrawFrame* Frame);

  void SetColor(uint32_t Color);
  uint32_t GetColor();
  void SetBackground(uint32_t Color);

  void ChildInserted(gui::TFrameControl* Child) override;
  void Resized() override;
  void StyleChanged() override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;

 protected:
  void Dispose() override;

 private:
  void LayoutChild();
  uint32_t ShadowColor();
};


// A method callback of the helper: Code(Data, ListBox, Flag).
struct TListBoxNotify {
  void (*Code)(void* Data, TFrameListBox* Box, bool* Flag) = nullptr;
  void* Data = nullptr;
};
// Fills a starting row drag's data: Code(Data, DragData, Mouse).
struct TListBoxDragData {
  void (*Code)(void* Data, TDragDropData* DragData, gui::TMouseEx* Mouse) = nullptr;
  void* Data = nullptr;
};

class TMouseListBoxHelper : public os::TEventHandler {
 public:
  enum : uint8_t { stIdle = 0, stPressed = 1, stBand = 2, stDragging = 3 };

  TFrameListBox* ListBox = nullptr;  // borrowed
  uint8_t State = stIdle;
  core::TRef<gui::TMouseEx> PressMouse;   // copy of the press
  gui::TFrameControl* Pressed = nullptr;  // borrowed
  core::TPoint PressedPosition;           // the pressed control's device position
  TVirtualSelection* Band = nullptr;      // borrowed child of the content panel
  core::TPoint BandAnchor;                // content coordinates
  std::vector<uint8_t> Marks;             // the rows' marks when the band started
  core::TPoint LastMouse;                 // device position of the latest event
  // A row drag runs through the drag-and-drop manager (drag_drop.h):
  // OnMakeDragData fills its data (without it the drag has no image), then
  // OnDragStarted(box, &result); OnDragFinished(box, &cancelled) after the
  // manager ended it, once a drag and while the box lives (a box freed by a
  // drop target tells it as it goes).
  TListBoxDragData OnMakeDragData;
  TListBoxNotify OnDragStarted, OnDragFinished;

  explicit TMouseListBoxHelper(TFrameListBox* Box);

  // The mouse state machine; the view panel's events come in by themselves,
  // the owner feeds the rows' events with the row as Control.
  void HandleMouse(gui::TFrameControl* Control, gui::TMouseEx* Mouse);
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

  // Applies the band's rectangle to the rows' marks (runs on each move or
  // resize of the band; once for each placement by the mouse).
  void ApplyBandMarks();

 protected:
  void Dispose() override;

 private:
  void CopyMarks();
  void StartBand();
  // Places the band for the device point; Scroll: then the edge auto-scroll.
  void UpdateBand(core::TPoint Device, bool Scroll);
  void EndBand(bool Cancelled);
  void StartDrag(gui::TMouseEx* Mouse);
  void EndDrag(bool Cancelled);
  // The owner's end notice of the drag being ended, once.
  void FinishDrag();
  // Whether the manager's running drag is the one this helper started.
  bool OwnsRunningDrag() const;
  // Ends a band or a drag as cancelled, then idle.
  void Cancel();
  // Holds the helper for the length of a call that may free its box; nothing
  // once the last reference has gone (the helper is being disposed).
  class TKeepAlive {
   public:
    explicit TKeepAlive(TMouseListBoxHelper* H) : H_(H && H->TryAddRef() ? H : nullptr) {}
    ~TKeepAlive() { core::Free(H_); }
    TKeepAlive(const TKeepAlive&) = delete;
    TKeepAlive& operator=(const TKeepAlive&) = delete;

   private:
    TMouseListBoxHelper* H_;
  };
  core::TRef<TDragDropData> DragData_;  // the data of the drag this helper started (a reference)
  bool EndingDrag_ = false;            // EndDrag has told the manager; the owner's notice is due
  bool EndingCancelled_ = false;
  bool Following_ = true;              // the content panel's moves re-run the band
  bool Placing_ = false;               // UpdateBand is moving and sizing the band
  std::vector<int32_t> Changes_;       // rows whose mark the current application flips
  std::vector<core::TRect> RowRects_;  // the rows' bounds in the list during a band
  std::vector<uint8_t> Shown_;         // the rows' marks as this band last left them
  std::vector<uint8_t> Scratch_;       // the rows' new marks while a placement is applied
  int32_t RowRectsHeight_ = -1;        // the list's content height they were read at
};

// The list box's helper, made and attached on first call; nil for nil.
TMouseListBoxHelper* GetMouseListBoxHelper(TFrameListBox* Box);

TFrameListBox* CreateFrameListBox(gui::TFrameControl* Parent, const core::UString& Name);
TListBoxFrame* CreateListBoxFrame(gui::TFrameControl* Parent, const core::UString& Name);

// Edge auto-scrolling of Box while the pointer (device point) is near its
// view's top or bottom edge; stops inside the band 21 pixels from the edges.
void ScrollListBox_Start(core::TPoint DevicePoint, TFrameListBox* Box);
void ScrollListBox_Stop(TFrameListBox* Box);

}  // namespace lists
