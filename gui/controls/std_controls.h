// The standard push controls of the drawn-control tree, as dialogs use
// them: the push button with its default and cancel roles (Enter and Escape
// of the form), the three-state check box with its click cycle, the radio
// button with its group rule, and the speed (tool) button with its down
// state and drop-down part. Each carries its text in a caption child and
// draws a plain look from the form's style set: a framed face for the push
// and speed buttons, a square box before the text for the check box, a
// round one for the radio button. A left press and release inside the
// control clicks it (event 13); a check box steps its state and a radio
// button checks itself first. Styled descendants give their own looks,
// captions and sizes.
//
// Ownership: controls belong to their parent as every TFrameControl does.
// The form's TButtonHelper is a tag of the root control and borrows the
// buttons it names; every push button also holds one reference to it, so a
// button that outlives its tree (someone still holds it when the form is
// freed) can still clear its roles. A button clears its roles when it goes.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "os/events.h"

namespace controls {

using core::UString;

// Size-mode bits of a push button's width and height (a styled button
// applies them): at least the style's default size, at most it, following
// the caption.
enum : uint8_t { smAtLeastDefault = 1, smAtMostDefault = 2, smFollowCaption = 4 };

// The unit's fixed settings; nothing in the program changes them.
// Width and height mode of a new push button: pinned to the default size.
inline constexpr uint8_t DefaultSizeMode = smAtLeastDefault | smAtMostDefault;
// For buttons that grow with their caption from the default size upwards.
inline constexpr uint8_t AutoSizeMode = smAtLeastDefault | smFollowCaption;
// For buttons of any size.
inline constexpr uint8_t FreeSizeMode = 0;
// Enter clicks the focused push button rather than the default one.
inline constexpr bool EnterPressesFocused = true;
// Mirrored layout of new check boxes and radio buttons.
inline constexpr bool RightToLeftDefault = false;
// New speed buttons are flat.
inline constexpr bool FlatSpeedButtons = true;

// The caption filter of the push controls (the creator table's, which
// ControlCreators starts with): Text without its "&" marks.
UString CaptionTextFilter(const UString& Text);

class TFrameButton;

// The base of the push controls. Each listens to event 1 of its tree's
// TFocusHelper (the creator table's getter, FocusHelperFor) and calls
// FocusLookChanged when it fires, so that its focus look follows the
// helper's ShowFocus. Descendants hear the helper only through that call.
class TStdControl : public gui::TFrameControl {
 public:
  explicit TStdControl(gui::TDrawFrame* Frame);
  uint8_t RightToLeft = RightToLeftDefault;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  // Whether the control draws its focus mark now: focused, and the tree's
  // focus helper shows focus.
  bool ShowsFocus();
  // The focus helper's event 1: the base repaints (the look is picked in
  // Paint); a styled control that keeps its look picked picks it again.
  virtual void FocusLookChanged() { Invalidate(); }
};

// The push-button roles of one form; it answers the keys no focused control
// handled (event 15 of the root control): Enter clicks the focused button
// (EnterPressesFocused) or else the default button, Escape the cancel
// button. It never marks a key handled.
class TButtonHelper : public os::TEventHandler {
 public:
  TFrameButton* FocusedButton = nullptr;  // borrowed; nil: none
  TFrameButton* CancelButton = nullptr;   // borrowed
  TFrameButton* DefaultButton = nullptr;  // borrowed

  void SetFocusedButton(TFrameButton* Button);
  void SetDefaultButton(TFrameButton* Button);
  void SetCancelButton(TFrameButton* Button);
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
};

// The helper attached to Root (made, subscribed and attached on first use);
// nil for a nil Root.
TButtonHelper* ButtonHelperOf(gui::TFrameControl* Root);

class TFrameButton : public TStdControl {
 public:
  // Frame: a fresh frame under the button's parent (the button joins the
  // helper of that tree's root).
  explicit TFrameButton(gui::TDrawFrame* Frame);

  TButtonHelper* ButtonHelper = nullptr;  // a tag of the root control; one reference, released in Dispose
  uint8_t WidthMode = DefaultSizeMode;    // size-mode bits (smAtLeastDefault ...)
  uint8_t HeightMode = DefaultSizeMode;
  uint8_t Down = 0;

  // The caption child, made on first use (centred, "&" removed).
  gui::TFrameCaption* GetCaption();
  void SetCaptionText(const UString& Text) { GetCaption()->SetCaption(Text); }
  void SetDown(bool Down);
  // True: Enter clicks this button; false drops the role only when it holds it.
  void SetDefault(bool Default);
  // The same for Escape.
  void SetCancel(bool Cancel);
  // Whether Enter would click this button now.
  bool IsEnterTarget() const;

  virtual void CaptionChanged() { Changed(nullptr); }
  // The default or focus role changed.
  virtual void DefaultChanged() { Invalidate(); }
  virtual void DownChanged() { Invalidate(); }
  // Store the mode and report the change (Changed); a styled button sizes itself by them.
  virtual void SetWidthMode(uint8_t Mode);
  virtual void SetHeightMode(uint8_t Mode);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void FocusChanged() override;
  void EnabledChanged() override;
  void Resized() override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void KeyboardEvent(gui::TKeyboardData* Data) override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void GetFont(text::TFontParams& Font) override;

 protected:
  void Dispose() override;

 private:
  gui::TFrameCaption* Caption_ = nullptr;  // a child
  uint8_t Pressed_ = 0;                    // a left press inside is held
};

// The three-state check box: State 0 unchecked, 1 grayed, 2 checked.
class TFrameCheckBox : public TStdControl {
 public:
  enum : uint8_t { csUnchecked = 0, csGrayed = 1, csChecked = 2 };

  explicit TFrameCheckBox(gui::TDrawFrame* Frame);

  uint8_t State = csUnchecked;
  uint8_t AutoToggle = 1;   // a click steps the state
  uint8_t AllowGrayed = 0;  // the click cycle includes grayed
  uint8_t GrayedFirst = 0;  // grayed comes before checked in the cycle
  uint8_t AutoSize = 1;

  // The caption child, made on first use (right of the box, or left of it
  // with RightToLeft). Styled descendants may give their own.
  virtual gui::TFrameCaption* GetCaptionControl();
  void SetCaptionText(const UString& Text) { GetCaptionControl()->SetCaption(Text); }
  // Places the caption beside the box; runs before every Resized.
  virtual void Relayout();
  virtual void StateChanged() { Changed(nullptr); }

  // A state above 2 is taken as 2. StateChanged when it changed.
  void SetState(uint8_t State);
  void SetChecked(bool Checked) { SetState(Checked ? csChecked : csUnchecked); }
  bool GetChecked() const { return State == csChecked; }
  // Stores the flag and applies the current size again (ConstrainSize).
  void SetAutoSize(bool AutoSize);
  // The state after a click from From (the click cycle of AllowGrayed and
  // GrayedFirst).
  static uint8_t NextState(uint8_t From, bool AllowGrayed, bool GrayedFirst);
  // The click action: steps the state when AutoToggle is on, then Click in
  // every case.
  void Toggle();

  void EnabledChanged() override;
  void Resized() override;
  void FocusChanged() override;
  // Space (key down, enabled) is handled and toggles; then event 14.
  void KeyboardEvent(gui::TKeyboardData* Data) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void GetFont(text::TFontParams& Font) override;

 private:
  // The square box's side, pixels (scaled).
  int32_t BoxSide();
  gui::TFrameCaption* Caption_ = nullptr;  // a child
  uint8_t Pressed_ = 0;
};

class TFrameRadioButton : public TStdControl {
 public:
  explicit TFrameRadioButton(gui::TDrawFrame* Frame);

  uint8_t Checked = 0;
  uint8_t AutoSize = 1;

  // The caption child, made on first use (right of the box, or left of it
  // with RightToLeft). Styled descendants may give their own.
  virtual gui::TFrameCaption* GetCaptionControl();
  void SetCaptionText(const UString& Text) { GetCaptionControl()->SetCaption(Text); }
  // Nothing when unchanged. Checking unchecks every other radio button among
  // the parent's children (other controls are skipped); unchecking the
  // parent's active control clears the parent's active control. Then
  // CheckedChanged. Without a parent only the value is stored.
  void SetChecked(bool Checked);
  virtual void CheckedChanged() { Changed(nullptr); }
  // Places the caption beside the box; runs before every Resized.
  virtual void Relayout();
  // Stores the flag and applies the current size again (ConstrainSize).
  void SetAutoSize(bool AutoSize);

  void ActiveChanged(bool Active) override;
  uint8_t GetNavigationMask() override { return Checked ? 3 : 2; }
  void EnabledChanged() override;
  void Resized() override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void GetFont(text::TFontParams& Font) override;

 private:
  // The round box's side, pixels (scaled).
  int32_t BoxSide();
  gui::TFrameCaption* Caption_ = nullptr;  // a child
  uint8_t Pressed_ = 0;
};

// The speed (tool) button: held down by the program or by its own clicks
// (Toggle), with an optional drop-down part along its right edge. Handlers
// of its event 13 read ClickPart to tell the parts apart.
class TFrameSpeedButton : public TStdControl {
 public:
  enum : int32_t { cpNone = 0, cpMain = 1, cpDropDown = 2 };

  explicit TFrameSpeedButton(gui::TDrawFrame* Frame);

  uint8_t Down = 0;
  uint8_t Flat = 0;       // no face in the normal and disabled looks
  uint8_t DropDown = 0;   // a drop-down part at the right edge
  uint8_t Toggle = 0;     // a click of the main part flips Down
  uint8_t AutoWidth = 0;
  uint8_t AutoHeight = 0;
  uint8_t FixedSize = 0;  // no minimum size
  // cpMain while the main part's click event runs, cpDropDown while the
  // drop-down part's does, else cpNone (also after a handler raised).
  int32_t ClickPart = cpNone;

  // The base stores the flag; styled buttons re-apply their size or look.
  virtual void SetFixedSize(bool FixedSize);
  virtual void SetFlat(bool Flat);
  virtual void AutoWidthChanged() {}
  virtual void AutoHeightChanged() {}
  virtual void DownChanged() { Changed(nullptr); }
  virtual void DropDownChanged() {}
  // Event 13 with ClickPart cpDropDown.
  virtual void DropDownClick();
  // The caption child, made on first use (centred, "&" removed). Styled
  // descendants may give their own.
  virtual gui::TFrameCaption* GetCaptionControl();
  // A completed click of the main part: with Toggle on and no drop-down
  // part, flips Down; then Click.
  virtual void MouseClick();

  void SetCaptionText(const UString& Text) { GetCaptionControl()->SetCaption(Text); }
  // Each: store; its ...Changed when the value changed.
  void SetDown(bool Down);
  void SetAutoWidth(bool AutoWidth);
  void SetAutoHeight(bool AutoHeight);
  void SetDropDown(bool DropDown);
  // The width of the drop-down part, pixels (scaled); 0 without one.
  int32_t DropDownWidth();

  // Event 13 with ClickPart cpMain.
  void Click() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void EnabledChanged() override;
  void Resized() override;
  // A left press on the drop-down part runs DropDownClick at once; a press
  // and release inside the main part, MouseClick.
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void GetFont(text::TFontParams& Font) override;

 private:
  // Lays the caption over the main part.
  void LayoutCaption();
  gui::TFrameCaption* Caption_ = nullptr;  // a child
  uint8_t Pressed_ = 0;
};

}  // namespace controls
