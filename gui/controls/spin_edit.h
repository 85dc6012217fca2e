// Integer number fields and spin buttons.
//
// TSpinHelper turns an edit box (edit_box.h) into a whole-number field: text
// that would stop being a decimal integer is undone (caret kept), the value
// steps with the edit's up/down pair, Up/Down (Step), Page Up/Page Down
// (PageStep), Ctrl+Page Up/Down (the range ends, only with a range) and the
// wheel, and it is clamped to an optional range. Steps are computed in 64
// bits and saturate at the 32-bit ends. An empty text or "-" stands for
// DefaultValue (0, or with a range the range value nearest to zero).
//
// TDefaultSpinButton is a pair of arrow push buttons that fires Click (13)
// once for a short press and, while an arrow is held, once per tick of a
// timer that starts at 100 ms and speeds up to 40, 16 and 10 ms, 16 ticks at
// each speed. Its timer exists only while an arrow is held.
//
// TDefaultSpinEdit holds an edit box with an up/down pair and leaves the
// meaning of a step to a TSpinStepper it owns; it fires Changed (1, param
// nil) after each step and each normalisation that changed the text.
//
// Ownership: a helper and a stepper are tags of their control (one
// reference) and die with it; a helper forgets its edit at event 0.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/multi_timer.h"
#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "os/events.h"

namespace gui {
class TKeyboardData;
class TMouseEx;
}  // namespace gui

namespace controls {

class TFrameEdit;
class TFrameEditText;

class TSpinHelper : public os::TEventHandler {
 public:
  // Edit must not be nil. With AddToTags the helper joins the edit's tags
  // (which keep it); ButtonKind is given to the edit (2: the up/down pair,
  // whose held buttons repeat through the edit's repeat helper).
  TSpinHelper(TFrameEdit* AEdit, int32_t ButtonKind, bool AddToTags);

  TFrameEdit* Edit = nullptr;  // borrowed; nil once the edit is destroyed
  int32_t Min = 0, Max = 0;
  uint8_t RangeOn = 0;  // asked for and Max >= Min
  core::UString LastText;
  int32_t SavedAnchor = 0, SavedCaret = 0;
  int32_t Step = 1, PageStep = 10;
  int32_t DefaultValue = 0;
  uint8_t SelectAllOnStep = 0;

  void SetSteps(int32_t AStep, int32_t APageStep);
  // RangeOn = On and Max >= Min; DefaultValue then the range value nearest 0.
  void SetRange(int32_t AMin, int32_t AMax, bool On);
  // The text as a decimal integer (optional sign); DefaultValue for no edit,
  // an empty or non-numeric text or one beyond 32 bits; clamped with RangeOn.
  int32_t GetValue();
  // V (64-bit: a step past the 32-bit ends saturates there) clamped to the
  // range and to 32 bits, shown when it differs; nothing while the inner
  // text is disabled. True.
  bool SetValue(int64_t V);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 private:
  void TextChanged();
  void Key(gui::TKeyboardData* Data);
  void SaveSelection();
  uint8_t Restoring_ = 0;  // the edit shows LastText again
};

// Sign and decimal digits filling Text, within 32 bits; false otherwise.
bool ParseInt32Text(const core::UString& Text, int32_t& Value);

// The edit's spin helper, made (joining its tags, ButtonKind given) when it
// has none. Nil for a nil edit.
TSpinHelper* GetSpinHelper(TFrameEdit* Edit, int32_t ButtonKind);

class TFrameSpinButton : public gui::TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  int32_t Which = 0;  // the arrow held: 0 none, 1 the lower, 2 the upper
};

class TDefaultSpinButton : public TFrameSpinButton {
 public:
  static constexpr int32_t kFirstInterval = 100, kLastInterval = 10, kTicksPerSpeed = 16;

  // Two push buttons from the creator table on child frames; no tab stops;
  // sized (the upper button's natural width) x 20.
  explicit TDefaultSpinButton(gui::TDrawFrame* Frame);

  gui::TFrameControl* UpButton = nullptr;         // child
  gui::TFrameControl* DownButton = nullptr;       // child
  core::TMultiTimerEvent* RepeatTimer = nullptr;  // only while an arrow is held
  uint8_t Repeated = 0;                           // the timer has clicked since the press

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Resized() override;
  int32_t GetWidth() override;

 protected:
  void Dispose() override;

 private:
  void OnTimer(core::TTimerEvent* Sender);
  void StartTimer(int32_t Interval);
  void Layout();
  int32_t NaturalWidth_ = 0;  // the upper button's, before layout
};

// What a step means for a spin edit. Direction 1 down, 2 up.
class TSpinStepper : public core::TRefObject {
 public:
  virtual void Step(int32_t Direction, core::UString& Text) = 0;
  // Brings a typed text into canonical form.
  virtual void Normalize(core::UString& Text) = 0;
};

class TFrameSpinEdit : public gui::TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  virtual TSpinStepper* GetStepper() = 0;
  virtual core::UString GetText();
  virtual void SetText(const core::UString& Text);
  virtual TFrameEditText* GetTextControl() = 0;
};

class TDefaultSpinEdit : public TFrameSpinEdit {
 public:
  // Stepper (may be nil: steps and normalisation then do nothing) joins the
  // tags, which own it.
  TDefaultSpinEdit(gui::TDrawFrame* Frame, TSpinStepper* AStepper);

  TFrameEdit* Edit = nullptr;       // child, button kind 2
  TSpinStepper* Stepper = nullptr;  // a tag
  core::UString LastText;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  void UnhandledKeyboardEvent(gui::TKeyboardData* Data) override;
  TSpinStepper* GetStepper() override { return Stepper; }
  void SetText(const core::UString& Text) override;
  TFrameEditText* GetTextControl() override;

  // One step (1 down, 2 up), caret kept; Changed.
  void DoStep(int32_t Direction);
  // Runs the stepper's Normalize when the text changed since the last one.
  void Normalize();
};

gui::TFrameControl* CreateDefaultSpinButton(gui::TDrawFrame* Frame);
gui::TFrameControl* CreateDefaultSpinEdit(gui::TDrawFrame* Frame, TSpinStepper* Stepper);

// The creators the program makes spin controls with; set to the default
// ones above at start.
extern gui::TFrameControl* (*SpinButtonCreator)(gui::TDrawFrame* Frame);
extern gui::TFrameControl* (*SpinEditCreator)(gui::TDrawFrame* Frame, TSpinStepper* Stepper);

}  // namespace controls
