// TFrameScrollBox: the scrolling container of the drawn GUI. A clipping view
// panel shows a part of a larger content panel; a horizontal and a vertical
// TFrameScrollBar appear when the content is larger than the view (or as
// the owner fixes them), with line and page steps in pixels; an optional
// TTopPanel stays fixed above the scrolled area (column headers).
//
// Controls created on the box (on its CreateChildFrame) land in the content
// panel. The owner sizes the content panel; the box follows the content
// panel's size and position, its own size and the top panel's size, and
// lays the bars and the view out again on each (UpdateScrollBars). A change
// of the content's size or position, the scroll included, is the box's
// Changed (event 1).
//
// Layout: the vertical bar sits at the right edge, the horizontal one at the
// bottom; a bar is at least 48 pixels long even on a smaller box. The
// offset of the content never exceeds content extent - view extent.
//
// Ownership: the panels, the bars and the top panel are child controls of
// the box (the content panel a child of the view panel) and end with it; the
// pointers to them are borrowed. Bars are made through the control-creator
// table's scroll-bar entry (kinds 2 vertical, 3 horizontal); a table without
// one fails the assertion "No scroll bar creator" when a bar is needed.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/frame_controls.h"
#include "gui/core/frame_panel.h"

namespace lists {

class TFrameScrollBox;

// The panel fixed above a scroll box's view: as wide as the view, clipping,
// transparent and not hit (its children are); each resize lays the box out.
class TTopPanel : public gui::TFramePanel {
 public:
  TTopPanel(gui::TDrawFrame* Frame, TFrameScrollBox* Box);

  TFrameScrollBox* Box = nullptr;  // borrowed: the box owns this panel

  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
};

class TFrameScrollBox : public gui::TFrameControl {
 public:
  // Bits of ScrollBars.
  enum : int32_t { sbHorizontal = 1, sbVertical = 2 };
  static constexpr int32_t kMinBarLength = 48;

  // Step pairs in pixels.
  struct TSteps {
    int32_t Line = 8, Page = 64;
    bool operator==(const TSteps&) const = default;
  };

  int32_t ScrollBars = 0;
  controls::TFrameScrollBar* HorzScrollBar = nullptr;  // borrowed child; nil while not shown
  controls::TFrameScrollBar* VertScrollBar = nullptr;
  uint8_t AutoScrollBars = 1;
  gui::TFramePanel* ViewPanel = nullptr;     // borrowed child
  gui::TFramePanel* ContentPanel = nullptr;  // borrowed child of ViewPanel
  TTopPanel* TopPanel = nullptr;             // borrowed child; nil until GetTopPanel
  TSteps HorzSteps, VertSteps;
  controls::TScrollBarCreator BarCreator = nullptr;  // the table's at creation

  explicit TFrameScrollBox(gui::TDrawFrame* Frame);

  // Lays bars, view and top panel out for the current sizes (see the file
  // comment); recomputes ScrollBars while AutoScrollBars is on.
  virtual void UpdateScrollBars();

  void SetAutoScrollBars(bool Value);
  // Ignored while automatic or when equal; else stores, lays out, Changed.
  void SetScrollBars(int32_t Bits);
  void SetHorzScrollSteps(int32_t Line, int32_t Page);
  void SetVertScrollSteps(int32_t Line, int32_t Page);
  // Made on first call (appended to the box's frame, so above the view).
  TTopPanel* GetTopPanel();

  // A new frame in the content panel.
  gui::TDrawFrame* CreateChildFrame() override;
  // The box itself is never hit: the mouse reaches the content's controls,
  // the bars, or passes to the box's parent.
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void Resized() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  int32_t Updating_ = 0;  // UpdateScrollBars running: the moves it makes are its own
  bool Disposing_ = false;

  controls::TFrameScrollBar* MakeBar(bool Horizontal);
  void DropBar(controls::TFrameScrollBar*& Bar);
  void PickBars();
  // Clamps the content's offset on one axis to 0..content - view and sets
  // the bar's values; View is the view's extent on that axis.
  void UpdateAxis(bool Horizontal, int32_t View);
  void ApplySteps(controls::TFrameScrollBar* Bar, const TSteps& Steps, int32_t Range);
  void ScrollByBar(controls::TFrameScrollBar* Bar);
};

// A scroll box on a new child frame of Parent, named Name; nil for a nil parent.
TFrameScrollBox* CreateFrameScrollBox(gui::TFrameControl* Parent, const core::UString& Name);

}  // namespace lists
