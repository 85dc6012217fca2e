// TSpinEditHelper: gives an edit box (edit_box.h) the behaviour of a numeric
// spin field — the edit's up/down pair (repeating after 300 ms every 50 ms),
// Up and Down, the wheel while focused, an integer (0) or floating-point (1)
// value kind, a range, a step, fewest/most decimals and a decimal separator
// of its own. Enter and a focus loss validate: the value (the stored value
// for a text that is not a number) clamped and formatted.
//
// Integer steps are computed in 64 bits and clamped to the range and to 32
// bits, so stepping at 2147483647 stays there.
//
// Ownership: a tag of its edit (one reference), released with it; it forgets
// the edit at event 0. Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "os/events.h"

namespace controls {

class TFrameEdit;

class TSpinEditHelper : public os::TEventHandler {
 public:
  // Edit must not be nil (an assertion). Does not join the tags itself.
  explicit TSpinEditHelper(TFrameEdit* AEdit);

  core::UString LastText;
  TFrameEdit* Edit = nullptr;  // borrowed; nil once destroyed
  uint8_t ValueKind = 0;       // 0 integer, 1 floating point
  double StepSize = 1.0;
  double MinValue = -2147483647.0, MaxValue = 2147483647.0;
  int32_t Decimals = 2;              // fewest digits after the separator
  double StoredValue = 0;            // stands for a text that is not a number
  char16_t DecimalSeparator = u'.';  // the program's at creation
  int32_t MaxDecimals = 3;           // most digits after the separator
  uint8_t LiveValidate = 0;

  TSpinEditHelper* SetRange(double AMin, double AMax);
  // Rewrites a valid text for the kind (0: integer, Decimals 0; 1: float
  // with Decimals and DecimalSeparator); empties an invalid one.
  void SetValueKind(uint8_t Kind);
  // The text as a 32-bit integer; StoredValue truncated when it is not one.
  int32_t GetIntValue();
  // The text (DecimalSeparator read as ".") as a float; StoredValue when not.
  double GetFloatValue();
  // "," counts as "."; "" as "0"; a leading separator gets a "0".
  bool IsValidText(const core::UString& Text) const;
  // Button 1 (lower, Down) or 2 (upper, Up); 0 and a read-only text: nothing.
  void Step(int32_t Button);
  void Validate(bool Clamp, bool Force);
  // The display rule for a digit text ("." or "," as the point); at most 20
  // digits follow the separator whatever Decimals and MaxDecimals say.
  core::UString FormatDisplayText(const core::UString& Digits) const;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 private:
  void SetEditText(const core::UString& Text);
  bool RangeClamps() const { return MinValue < MaxValue; }
};

// The edit's helper; made (button kind 2, joining the tags) when it has
// none. Edit must not be nil (an assertion).
TSpinEditHelper* GetSpinEditHelper(TFrameEdit* Edit);

}  // namespace controls
