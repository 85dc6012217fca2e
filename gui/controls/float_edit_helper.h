// The float edit helper: turns an edit box into a floating-point number
// field. Besides typing, the value changes with Up, Down, Page Up and Page
// Down, the mouse wheel (while a slider is shown), a horizontal drag over a
// "hook" area (typically the field's label: one unit per pixel, the pointer
// showing the left-right arrow, cursor 1), a middle click or double click on
// the hook (reset to the default) and a right click on it (a menu of the
// minimum, default and maximum). TRepeatClickHelper repeats a held control's
// action (the slider's arrow buttons); CreateArrowBitmap draws their arrows.
//
// Range flags: bit 1 puts the range in force for the slider and the drag
// limits, bit 2 clamps typed values; with Min >= Max both are off.
//
// The slider (a thumb-only media slider 0.85 of the thumb's height) appears
// under the edit, as wide as it, while the edit has the focus and a slider
// host is known; its arrow buttons step by StepSize at the press, after
// 250 ms, then every 25 ms. Owners tell live changes from the final one by
// IsDragging, FinalChange and GetShiftKeys while the edit's event 1 runs.
//
// Texts: the edit shows FormatFloatSep with Decimals and the program's
// decimal separator; it reads a comma or a point; an unreadable or
// non-finite text is DefaultValue.
//
// Ownership: each helper is a tag of its control (one reference), found by
// class, and leaves the tag list when disposed; it forgets the control when
// that is destroyed (event 0). The hook is a child of its target and dies
// with it. Times are the low 32 bits of core::GetCurrentTicks (SetTickSource32
// replaces the clock in tests). Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/core/frame_controls.h"
#include "gui/core/frame_image.h"
#include "os/events.h"

namespace gui {
class TMenuDesc;
class TMouseEx;
}  // namespace gui

namespace controls {

class TFrameEdit;
class TFrameMediaTracker;
class TFloatEditHelper;

// An invisible control over part of another control's area that catches
// the mouse there. Insets are pixels of the target.
class TMouseHook : public gui::TFrameControl {
 public:
  explicit TMouseHook(gui::TDrawFrame* Frame);
  gui::TFrameControl* Target = nullptr;  // borrowed: the parent
  int32_t InsetLeft = 0, InsetTop = 0, InsetRight = 0, InsetBottom = 0;

  void GetPaintRect(core::TRect& R) override;
  // In the target's coordinates (the point plus the hook's position):
  // left <= x < width - right and top <= y < height - bottom.
  bool ContainsPoint(int32_t X, int32_t Y) override;
};

// Repeats a held control: fires at the press, after FirstDelay ms, then
// every Interval ms (a late tick fires the steps it missed at once, as one
// call with their count); paused while the pointer is off the control. The
// control shows enabled only while held.
class TRepeatClickHelper : public os::TEventHandler {
 public:
  // Subscribes to Control's events 11, 2 and 0 and joins its tags.
  TRepeatClickHelper(gui::TFrameControl* AControl, uint32_t AFirstDelay, uint32_t AInterval);

  gui::TFrameControl* Control = nullptr;  // borrowed; nil once destroyed
  uint32_t FirstDelay = 0, Interval = 0;
  uint32_t StartTick = 0;
  uint32_t Due = 0;  // ms after StartTick
  uint8_t Pressed = 0;
  // Fired with the number of steps due; nil: the control's click (13).
  std::function<void(TRepeatClickHelper* Helper, int32_t Count)> OnRepeat;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  void Fire(int32_t Count);
  void Mouse(gui::TMouseEx* Mouse);
  void Tick();
};

class TFloatEditHelper : public os::TEventHandler {
 public:
  enum : uint8_t { rfRange = 1, rfClampTyped = 2 };

  // Edit must not be nil (an assertion). SliderHost may be nil: no slider.
  // Subscribes to the edit's events 5, 0, 8, 11, 15 and the inner text's 11
  // and 1, joins the edit's tags and rewrites the text as SetValue(GetValue()).
  TFloatEditHelper(TFrameEdit* AEdit, gui::TFrameControl* ASliderHost);

  TFrameEdit* Edit = nullptr;  // borrowed; nil once destroyed
  // The pop-up slider under the edit while the edit has the focus: a child of
  // SliderHost (borrowed; nil: no slider), with two arrow buttons at its ends.
  TFrameMediaTracker* Slider = nullptr;
  gui::TFrameControl* SliderHost = nullptr;
  gui::TFrameImage* ArrowButtons[2] = {nullptr, nullptr};  // children of the slider
  uint8_t RangeFlags = 0;
  double MinValue = 0, MaxValue = 100;
  int32_t SliderShift = 0;  // of the last mouse event on the slider
  int32_t ChangeShift = 0;
  gui::TFrameControl* Hook = nullptr;  // borrowed child of its target
  uint8_t Dragging = 0;
  core::TPoint DragStartPoint{0, 0};
  double DragStartValue = 0;
  uint8_t FinalChange = 0;
  double DefaultValue = 0;
  double StepSize = 1.0;
  double PageStep = 10.0;
  int32_t Decimals = 3;
  std::function<void(TFloatEditHelper* Helper, gui::TMenuDesc* Menu)> OnFillMenu;
  std::function<void(TFloatEditHelper* Helper, gui::TMenuDesc* Menu)> OnMenuPick;
  std::function<void(TFloatEditHelper* Helper)> OnReset;

  // Bounds and flags (flags 0 unless Min < Max); this helper.
  TFloatEditHelper* SetRange(double Min, double Max, uint8_t Flags);
  void SetHook(gui::TFrameControl* AHook);
  // The edit's number (blanks trimmed), clamped with rfClampTyped.
  double GetValue();
  core::UString GetValueText(char16_t Separator);
  void SetValue(double X);
  void SetValueClamped(double X);
  bool IsDragging() const { return Dragging; }
  int32_t GetShiftKeys() const { return ChangeShift & 0x0F; }
  // The right-click menu's values: round(Min), round(Default), round(Max),
  // each only when larger than the one before.
  std::vector<int32_t> MenuValues() const;
  // Builds the right-click menu into Menu (OnFillMenu, or MenuValues).
  void FillMenu(gui::TMenuDesc* Menu);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  void ShowSlider();
  void FreeSlider();
  void LayoutSlider();
  // The slider follows the value (range in force only); the edit's own
  // change from it is not taken back.
  void SliderFollowValue();
  void SliderChanged();
  void ArrowStep(int32_t Side, int32_t Count);
  void HookMouse(gui::TMouseEx* Mouse);
  void FieldMouse(gui::TMouseEx* Mouse, bool FromSlider);
  void Reset();
  void PopupMenu(gui::TMouseEx* Mouse);
  bool RangeOn() const { return (RangeFlags & rfRange) && MinValue < MaxValue; }
};

// The edit's helper; when it has none and Create is set, a new one whose
// slider host is Host, or (Host nil) the nearest ancestor of the edit whose
// frame clips its children, else the topmost ancestor. Nil otherwise.
TFloatEditHelper* GetFloatEditHelper(TFrameEdit* Edit, bool Create, gui::TFrameControl* Host);
// The edit's helper (made without a slider host when missing and Create is
// set); a new TMouseHook child of Target with the insets HInset left and
// right, VInset top and bottom, given to it. An edit that already has a helper
// keeps it (and its slider host). Nil for a nil target, or no helper.
TFloatEditHelper* AttachFloatEditHook(TFrameEdit* Edit, gui::TFrameControl* Target, int32_t HInset,
                                      int32_t VInset, bool Create);
// A Width x Height A8R8G8B8 picture, transparent but for a filled triangle
// in Color pointing left or right: for i = 0 .. min(Width, Height) - 7,
// column i + 3 (left) or Width - i - 4 (right), rows Height/2 - i ..
// Height/2 + i. Nil for sides below 1.
core::TRef<raster::TImage> CreateArrowBitmap(int32_t Width, int32_t Height, bool PointingRight,
                                             uint32_t Color);

}  // namespace controls
