// Scroll bars and the styled thumb.
//
// TFrameScrollBar keeps a position and a page size as fractions of 0..1,
// so that its owner (scroll boxes, lists, timelines) maps them onto its own
// extent; a change the owner should hear of is event 1 of the bar. The bar
// never takes the mouse wheel: the wheel reaches the owner beneath it.
//
// TStyledScrollBar, the kind the control-creator table makes, adds two
// arrow buttons, two page areas and a draggable TStyledThumb, drawn from the
// style item "scroll". Parts, as the hit test answers them: 1 the first
// arrow (up or left), 2 the second arrow (down or right), 3 the page area
// before the thumb, 4 the page area after it. Holding a part steps at once,
// then repeats on the form's animation tick: the first repeat more than
// 450 ms after the press, later ones on the first tick more than 50 ms after
// the step before. A held page area stops when the thumb reaches the mouse.
//
// TStyledThumb is a small control drawn from the states of a style ("def",
// "hot", "press", "down", "disabled"; hit-tested by "hittest") that can be
// dragged (DragCallback adjusts the proposed place) or clicked (ClickMode);
// while disabled it takes no press (so it neither drags nor clicks).
//
// Sizes: T = TScrollStyle::Thickness, nearest(ScrollBarThickness() x scale)
// pixels; a vertical bar is T wide, a horizontal bar T high.
// Ownership: controls belong to their parent as every control does; the
// bar borrows its style (the item's theme list holds it); the thumb holds
// one reference to its overlay and its views.
// Threads: the GUI thread only; no timer of its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/controls/styled_controls.h"
#include "gui/core/frame_controls.h"
#include "gui/core/stage_generator.h"

namespace controls {

// The unscaled thickness of styled scroll bars (16); a unit-level setting,
// read when a scale's style is made.
int32_t& ScrollBarThickness();

class TFrameScrollBar : public gui::TFrameControl {
 public:
  // Kind: 0 or 2 vertical, 1 or 3 horizontal.
  TFrameScrollBar(gui::TDrawFrame* Frame, uint8_t Kind);

  float Position = 0;         // 0..1
  float PageSize = 0;         // 0..1: the visible share of the owner's extent
  float SmallChange = 0.01f;  // step of the arrow buttons
  float LargeChange = 0.1f;   // step of the page areas
  uint8_t Kind = 0;

  bool IsVertical() const { return Kind == 0 || Kind == 2; }

  // Runs after SetValues stored new values; nothing here.
  virtual void ValuesChanged() {}
  // Each value limited to 0..1 (NaN counts as 0). Equal to the stored pair:
  // nothing. Else both are stored, ValuesChanged runs, and with Notify,
  // Changed (event 1).
  virtual void SetValues(float APosition, float APageSize, bool Notify);
  void SetScrollPos(float APosition) { SetValues(APosition, PageSize, true); }
  // Store; Changed when the value differs. A value that is not finite is
  // ignored (a step the bar cannot take); a step field set so by hand moves
  // nothing.
  void SetSmallChange(float Value);
  void SetLargeChange(float Value);
};

// The per-scale metrics and arrow images of the "scroll" item.
class TScrollStyle : public TCustomStyle {
 public:
  static const TObjectClass& ClassInfo();

  int32_t Thickness = 16;

  void Init() override;
  // Direction 0 left, 1 up, 2 right, 3 down; Full picks GradientColor(1.0),
  // else GradientColor(0.5). A d x d image with d = nearest(T x 0.5), one
  // more when d and T differ in parity, of the store's icon "Arrow" turned
  // by Direction x 90 - 180 degrees (fitted into the square, its aspect
  // kept). Made once per direction and strength;
  // nil (drawn as nothing) when the store has no such icon. Borrowed.
  raster::TImage* GetArrowImage(int32_t Direction, bool Full);
  // The arrow's side d at this Thickness.
  int32_t ArrowSize() const;

 protected:
  void Dispose() override;

 private:
  std::array<core::TRef<raster::TImage>, 8> Arrows_;
  std::array<bool, 8> ArrowsMade_{};
};

class TStyledThumb : public gui::TFrameControl {
 public:
  // Adjusts the proposed position (in the parent) in place.
  using TDragCallback = std::function<void(int32_t& X, int32_t& Y)>;
  static constexpr uint8_t kHot = 1, kPressed = 2;

  // Style: borrowed, may be nil (then the thumb draws nothing).
  TStyledThumb(gui::TDrawFrame* Frame, TCustomStyle* Style);

  TCustomStyle* Style = nullptr;
  gui::TStyleState* LookState = nullptr;  // borrowed from the store
  core::TRef<gui::TStageView> View;       // of LookState at the current size
  core::TRef<gui::TStageView> HitView;    // "hittest" at the current size
  bool ViewDirty = true;
  uint8_t Flags = 0;                   // kHot, kPressed
  core::TPoint DragOffset;             // mouse (device) minus the thumb's position at the press
  core::TRef<raster::TImage> Overlay;  // drawn over the view
  int32_t Cursor = 0;                  // announced while enabled
  TDragCallback DragCallback;
  uint8_t ClickMode = 0;  // 0 never, 1 released over the thumb, 2 pressed

  // Takes a reference to Image (nil: none) and releases the old one.
  void SetOverlay(raster::TImage* Image);
  // Picks the look from the flags and the enabled state; repaints on change.
  void UpdateState();
  // The state name UpdateState picks now.
  const char16_t* LookName() const;

  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void Resized() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

 protected:
  void Dispose() override;

 private:
  void SetFlags(uint8_t NewFlags);
};

class TStyledScrollBar : public TFrameScrollBar {
 public:
  TStyledScrollBar(gui::TDrawFrame* Frame, uint8_t Kind);

  TScrollStyle* Style = nullptr;  // borrowed
  core::TRef<gui::TStageView> FirstButtonView, SecondButtonView;
  TStyledThumb* Thumb = nullptr;  // child control, owned as children are
  int32_t Updating = 0;
  bool ArrowHot = false;
  bool PaintedHot = false, PaintedEnabled = false;
  int32_t PressedPart = 0;
  int32_t PaintedPressedPart = 0;
  core::TPoint MousePos;
  uint32_t NextRepeat = 0;  // low 32 bits of the millisecond clock
  int32_t RepeatCount = 0;  // open requests for animation ticks
  int32_t TickDepth = 0;

  int32_t Thickness() const { return Style ? Style->Thickness : ScrollBarThickness(); }
  // The rectangle of a part (1..4) in bar coordinates; empty for others.
  core::TRect GetPartRect(int32_t Part);
  // The part at (X, Y): 0 outside, or where the thumb is hit.
  int32_t PartAt(int32_t X, int32_t Y);
  // Sizes and places the thumb from the values.
  void LayoutThumb();
  // The thumb's DragCallback: limits the proposed place to the track and
  // sets the position from it.
  void ThumbDrag(int32_t& X, int32_t& Y);

  void ValuesChanged() override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  int32_t HitTest(gui::TMouseEx* Mouse) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void DoUpdate() override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;

 protected:
  void Dispose() override;

 private:
  bool ThumbHitAt(core::TPoint P);
  void AddTickRequest();
  void DropTickRequest();
  void Step();
  void PaintArrow(render3d::TDrawSurfaceEx* Canvas, int32_t Part, core::TRef<gui::TStageView>& View);
};

// The creator-table entry: a styled scroll bar of Kind on Frame, named Name.
gui::TFrameControl* CreateScrollBar(gui::TDrawFrame* Frame, int32_t Kind, const core::UString& Name);
// Through the table: kind 3; kind 0 under RightToLeftDefault, else kind 2.
// A table without a scroll-bar creator fails the assertion "No scroll bar creator".
gui::TFrameControl* CreateHorzScrollBar(gui::TDrawFrame* Frame, const core::UString& Name);
gui::TFrameControl* CreateVertScrollBar(gui::TDrawFrame* Frame, const core::UString& Name);

// Fills the scroll-bar entry of the control-creator table. Called from the
// library's start list; idempotent.
void StartScrollBarUnit();

}  // namespace controls
