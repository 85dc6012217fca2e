// The standard push controls of the drawn-control tree, as dialogs use
// them: the push button with its default and cancel roles (Enter and Escape
// of the form), and the radio button with its group rule. Both carry their
// text in a caption child and draw a plain look from the form's style set:
// a framed face for the button, a round box before the text for the radio
// button. A left press and release inside the control clicks it (event 13);
// a radio button checks itself first.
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

// Enter clicks the focused push button rather than the default one.
inline constexpr bool EnterPressesFocused = true;
// Mirrored layout of new radio buttons.
inline constexpr bool RightToLeftDefault = false;

class TFrameButton;

// The base of the push controls.
class TStdControl : public gui::TFrameControl {
 public:
  explicit TStdControl(gui::TDrawFrame* Frame);
  uint8_t RightToLeft = RightToLeftDefault;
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

class TFrameRadioButton : public TStdControl {
 public:
  explicit TFrameRadioButton(gui::TDrawFrame* Frame);

  uint8_t Checked = 0;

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

}  // namespace controls
