// The option props of the options pages: one editor control each, bound to an
// options-store key through the prop's name (gui/lists/options_list.h), and
// the rules by which each turns its control's state into a value text and
// back. A creator makes the prop on the line's fresh frame together with its
// value control; the text handed to TOptionsLine::AddProp then reaches the
// prop's SetCaption, which for these classes carries parameters ("max:360;
// dec:1;def:45") or item lists ("A|B|C") rather than a caption.
//
// Number texts: values read from props always use "." as the decimal point
// (they are what the stores write); number fields show the program's decimal
// separator (ini::FormatConstants().DecimalSeparator, set at start-up from
// the user's locale) and accept a comma or a point. A text that is no finite
// number (NaN, infinities, "1e400", a run of 10^5 digits) reads as the
// field's default; no prop ever writes NaN.
//
// Ownership: a prop and its controls are children of their line and die
// with it; the pointers kept here are borrowed. Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/byte_string_lists.h"
#include "core/types.h"
#include "gui/lists/options_list.h"

namespace lists {
class TColorDlgHelper;
class TFrameListBox;
}  // namespace lists

namespace controls {

using core::UString;

class TComboHelper;
class TFrameButton;
class TFrameEdit;
class TFrameMediaTracker;

// The fixed-point text of Value with Decimals digits after a "." (none for
// Decimals <= 0), rounded half away from zero on the exact value, without
// trailing zeros or a bare point: 45.0 with one decimal is "45", 12.50 with
// two "12.5", 12.25 with one "12.3". NaN and infinities give "0".
UString FormatFloatTrim(double Value, int32_t Decimals);

// The value function of a proxy prop: Text becomes the control's current
// value; with DoSet, NewText is applied first as each function says.
using TOptionValueFunction = void (*)(UString& Text, gui::TFrameControl* Control, const UString& NewText,
                                      bool DoSet);

// A prop whose value is one plain function of its value control.
class TOptionsPropProxy : public lists::TOptionsProp {
 public:
  using TOptionsProp::TOptionsProp;
  TOptionValueFunction ValueFunction = nullptr;  // nil: the prop holds no value

  void DoValue(UString& Text, const UString& Value, bool Write) override;
  bool HasValue() override { return ValueFunction != nullptr; }
};

// The value functions of the proxies (exposed for their tests).
// Check box: "1" checked, "2" greyed, "0" otherwise; a new text that differs
// sets greyed for "2", checked for "1", unchecked for anything else.
void CheckBoxValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet);
// Radio button and speed button: "1" checked (down), else "0".
void RadioValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet);
void SpeedButtonValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet);
// Push button: the caption text, replaced on every set.
void ButtonValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet);
// Edit box and bare text line: the text, replaced when it differs.
void EditValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet);
void TextLineValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet);
// Multi-line text: the text. A new text that differs replaces the whole
// text as one edit (select all, replace) and leaves an empty selection
// behind its last character.
void MultilineValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet);
// Memo: its text (paragraphs joined by CR LF) as one INI value
// (ini::EscapeIniText: a backslash doubled, each break as "\n"). A new text that
// differs from that form replaces the whole text, unescaped
// (ini::UnescapeIniText; a value with a malformed escape, such as a path
// written by hand, is taken as it stands rather than lost), as one undo
// step; the selection is then empty behind it.
void MemoValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet);

// A slider whose position 0..1 stands for Min..Max. It reads empty until it
// was given a value or moved above 0.
class TOptionsPropTrackBar : public lists::TOptionsProp {
 public:
  explicit TOptionsPropTrackBar(gui::TDrawFrame* Frame);
  double MinValue = 0, MaxValue = 100;
  int32_t Decimals = 0;
  uint8_t HasValueFlag = 0;

  TFrameMediaTracker* Slider = nullptr;  // borrowed: the value control

  // The slider's position, 0..1.
  double GetPosition();
  void SetPosition(double Position);

  void DoValue(UString& Text, const UString& Value, bool Write) override;
  // Parameters on top of the present ones: "min:0;max:100;dec:7".
  void SetCaption(const UString& Text) override;
  bool SetParamValue(int32_t Id, const core::TByteString& Value) override;
  bool HasValue() override { return true; }
};

// An edit box holding a number: clamped to Min..Max when Min < Max, written
// with Decimals (below 0: the text is kept as typed, unless it is no finite
// number), the default for an unreadable text. Leaving the edit normalises
// its text.
class TOptionsPropFloatEdit : public lists::TOptionsProp {
 public:
  explicit TOptionsPropFloatEdit(gui::TDrawFrame* Frame);
  TFrameEdit* Edit = nullptr;  // borrowed: the value control
  uint8_t HasValueFlag = 0;
  double MinValue = 0, MaxValue = 0, DefaultValue = 0;
  int32_t Decimals = -1;

  // Text as a number: the default when unreadable, then limited to the range.
  double ClampText(const UString& Text) const;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void DoValue(UString& Text, const UString& Value, bool Write) override;
  // Resets Min, Max and Default to 0 and Decimals to -1, then parses
  // "max:100;dec:1;def:59".
  void SetCaption(const UString& Text) override;
  bool SetParamValue(int32_t Id, const core::TByteString& Value) override;
  bool HasValue() override { return true; }
};

// A push button showing one of a list of items, with a drop-down arrow; a
// click opens the items as a list under it (its combo helper), and the item
// chosen there is what the button shows. The value is the index of the item
// shown (the last equal one), empty when none.
class TComboProp : public lists::TOptionsProp {
 public:
  using TOptionsProp::TOptionsProp;
  TFrameButton* Button = nullptr;  // borrowed: the value control
  core::TCommaList Items;          // split at "|"
  TComboHelper* Helper = nullptr;  // borrowed: a tag of the button, gone with it

  // The text the button shows; empty without a button.
  UString GetCaption() override;
  // Text split at "|" becomes the item list, also the helper's (its old
  // items cleared); the first item is shown.
  void SetCaption(const UString& Text) override;
  void DoValue(UString& Text, const UString& Value, bool Write) override;
  bool HasValue() override { return true; }

 private:
  void Show(const UString& Item);
};

// A colour button; its value is a colour text in Format (0 decimal, 1 "#RRGGBB",
// 2 "r,g,b"), with ",alpha" appended when "usealpha" is on and alpha < 255.
class TOptionsProp_Color : public lists::TOptionsProp {
 public:
  using TOptionsProp::TOptionsProp;
  lists::TColorDlgHelper* Helper = nullptr;  // borrowed child of the button
  UString LastValue;
  uint8_t Format = 1;

  // "Color_INT", "Color_HEX" or "Color_RGB" (exactly), then optionally "usealpha".
  void SetCaption(const UString& Text) override;
  void DoValue(UString& Text, const UString& Value, bool Write) override;
  bool HasValue() override { return true; }
};

// A list box of items; with no caption control its value stays empty.
class TOptionsProp_ListBox : public lists::TOptionsProp {
 public:
  using TOptionsProp::TOptionsProp;
  lists::TFrameListBox* ListBox = nullptr;  // borrowed: the value control
  core::TCommaList Items;                   // split at "|"

  void SetCaption(const UString& Text) override;
  void DoValue(UString& Text, const UString& Value, bool Write) override;
  bool HasValue() override { return true; }
};

// The creators (TOptionsLine::AddProp's first argument). The value-less dial
// prop is CreateRoundAngleProp (round_angle.h).
lists::TOptionsProp* CreateTrackBarProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateFloatEditProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateCheckBoxProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateRadioProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateSpeedButtonProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateButtonProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateEditProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateTextLineProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateMultilineProp(gui::TDrawFrame* Frame);
// A memo with word wrap, every paragraph left-aligned, taking wheel events.
lists::TOptionsProp* CreateMemoProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateComboProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateColorProp(gui::TDrawFrame* Frame);
lists::TOptionsProp* CreateListBoxProp(gui::TDrawFrame* Frame);

}  // namespace controls
