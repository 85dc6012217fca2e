/*
 * Keeps a number inside an edit's text: a step or validation parses the text, changes the value
 * and writes it back formatted, and the getters fall back on StoredValue when the text does not
 * parse. HandleEvent is the entry: clicks, the wheel and the arrow keys lead to Step, while Enter,
 * a focus loss and live typing lead to Validate. Validate writes through SetEditText, which
 * suspends the change subscription so that the helper does not answer itself. Setting text or
 * focus can run handlers that dispose of the edit, so Edit is tested again after such calls.
 */
#include "gui/controls/spin_edit_helper.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/exceptions.h"
#include "core/list.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/option_props.h"
#include "gui/controls/spin_edit.h"
#include "gui/core/draw_frames.h"
#include "ini/localisation.h"

namespace controls {

namespace {

constexpr uint16_t kSehKeyEnter = 13, kSehKeyUp = 0x26, kSehKeyDown = 0x28;
constexpr int32_t kSehKeyDownKind = 1, kSehCharKind = 2, kSehMouseWheel = 4;
constexpr int32_t kSehRepeatDelayMs = 300, kSehRepeatIntervalMs = 50;
// Digits FormatFloatTrim is asked for when the field shows no decimals: all
// a double has, so the cut that follows sees the value's own fraction.
constexpr int32_t kSehAllDecimals = 16;
// More digits than a double can mean; also bounds the padding a caller's
// Decimals could ask for.
constexpr int32_t kSehMostDecimals = 20;

core::UString HelperIntText(int64_t V) {
  const std::string digits = std::to_string(V);
  return core::UString(digits.begin(), digits.end());
}

// Truncation toward zero that stays defined for any double.
int64_t HelperTrunc64(double V) {
  // NaN passes through std::clamp unchanged, and casting it to an integer is undefined, so it is
  // caught first.
  if (std::isnan(V)) return 0;
  constexpr double kLimit = 9.0e15;  // well inside int64, beyond every 32-bit sum
  return int64_t(std::trunc(std::clamp(V, -kLimit, kLimit)));
}

// Saturates instead of wrapping: 2147483648 becomes 2147483647.
int32_t HelperClamp32(int64_t V) {
  return int32_t(
      std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

TSpinEditHelper::TSpinEditHelper(TFrameEdit* AEdit) : Edit(AEdit) {
  XYL_ASSERT(Edit, "A spin edit helper needs an edit");
  double v = 0;
  // A finite number in the initial text becomes the fallback value; otherwise StoredValue stays 0.
  if (ini::TryStrToFloatAnySep(Edit->GetText(), v) && std::isfinite(v)) StoredValue = v;
  DecimalSeparator = ini::FormatConstants().DecimalSeparator;
  GetRepeatHelper(Edit, kSehRepeatDelayMs, kSehRepeatIntervalMs);
  if (TFrameEditText* text = Edit->TextControl())
    text->GetEvents()->AddCodes({gui::ceChanged, gui::ceMouseEvent}, this);
  Edit->GetEvents()->AddCodes(
      {gui::ceClick, gui::ceUnhandledKeyboardEvent, gui::ceMouseEvent, gui::ceFocusChanged, gui::ceDisposing},
      this);
}

// Leaves the text as it is; a new range takes effect at the next step or validation.
TSpinEditHelper* TSpinEditHelper::SetRange(double AMin, double AMax) {
  MinValue = AMin;
  MaxValue = AMax;
  return this;
}

void TSpinEditHelper::SetValueKind(uint8_t Kind) {
  ValueKind = Kind;
  if (!Edit) return;
  // ValueKind is already the new one here, so the old text is judged by the new kind: a text that
  // ParseInt32Text refuses is emptied, not truncated.
  if (!IsValidText(Edit->GetText())) {
    Edit->SetText(core::UString());
  } else if (Kind == 0) {
    Edit->SetText(HelperIntText(GetIntValue()));
    // The former count is lost: a later switch to kind 1 formats with whatever Decimals holds
    // then.
    Decimals = 0;
  } else {
    Edit->SetText(ini::FormatFloatSep(GetFloatValue(), Decimals, DecimalSeparator));
  }
}

int32_t TSpinEditHelper::GetIntValue() {
  int32_t v = 0;
  if (Edit && ParseInt32Text(Edit->GetText(), v)) return v;
  // A StoredValue of 1e12 comes back as 2147483647.
  return HelperClamp32(HelperTrunc64(StoredValue));
}

double TSpinEditHelper::GetFloatValue() {
  if (!Edit) return StoredValue;
  core::UString text = Edit->GetText();
  if (DecimalSeparator != u'.') {
    // Only the first separator is replaced, in a copy: with "," set, "1,5" is parsed as "1.5" and
    // the edit keeps its comma.
    const size_t at = text.find(DecimalSeparator);
    if (at != core::UString::npos) text[at] = u'.';
  }
  double v = 0;
  if (ini::TryStrToFloatAnySep(text, v) && std::isfinite(v)) return v;
  return StoredValue;
}

// Normalises a copy, so ",5" is tested as "0.5" while the edit's text stays untouched. An empty
// field counts as valid, which lets Step work on it.
bool TSpinEditHelper::IsValidText(const core::UString& Text) const {
  core::UString s = Text;
  std::replace(s.begin(), s.end(), u',', u'.');
  if (s.empty()) s = u"0";
  if (s[0] == u'.') s.insert(s.begin(), u'0');
  XYL_ASSERT(ValueKind <= 1, "Unknown spin edit value kind");
  if (ValueKind == 0) {
    int32_t v = 0;
    return ParseInt32Text(s, v);
  }
  double v = 0;
  return ini::TryStrToFloatAnySep(s, v) && std::isfinite(v);
}

void TSpinEditHelper::Step(int32_t Button) {
  TFrameEditText* text = Edit ? Edit->TextControl() : nullptr;
  if (!text || text->ReadOnly || Button == 0) return;
  if (!IsValidText(Edit->GetText())) return;
  // Stays 1 for a Button other than 1 and 2, which therefore raises the value by one.
  double delta = 1;
  if (Button == 1 || Button == 2) {
    // An integer field uses the whole part of StepSize: 2.7 steps by 2, and 0.5 gives 0, which the
    // next line turns into 1 so that the button still moves the value.
    delta = ValueKind == 0 ? std::trunc(StepSize) : StepSize;
    if (delta == 0 || std::isnan(delta)) delta = 1;
    if (Button == 1) delta = -delta;
  }
  if (ValueKind == 0) {
    // In 64 bits, so that a step beyond the 32-bit ends is clamped, not wrapped.
    int64_t v = int64_t(GetIntValue()) + HelperTrunc64(delta);
    if (double(v) < MinValue)
      v = HelperTrunc64(MinValue);
    else if (double(v) > MaxValue)
      v = HelperTrunc64(MaxValue);
    // The range may reach beyond 32 bits, so the sum is clamped once more after the range test.
    Edit->SetText(HelperIntText(HelperClamp32(v)));
    return;
  }
  double v = GetFloatValue() + delta;
  if (v < MinValue)
    v = MinValue;
  else if (v > MaxValue)
    v = MaxValue;
  Edit->SetText(ini::FormatFloatSep(v, Decimals, DecimalSeparator));
  // Brings the text just written to the display form. Validate tests Edit first, as SetText may
  // have run a handler that disposed of it.
  Validate(RangeClamps(), false);
}

// With Decimals 2 and MaxDecimals 3, "5" is padded to "5.00" and "1.23456" is cut, not rounded, to
// "1.234".
core::UString TSpinEditHelper::FormatDisplayText(const core::UString& Digits) const {
  core::UString s = Digits;
  size_t p = s.find_first_of(u",.");  // 0-based; npos: none
  if (Decimals < 1) {
    if (p == core::UString::npos) return s;
    return p == 0 ? core::UString(u"0") : s.substr(0, p);
  }
  if (p == core::UString::npos) {
    s.push_back(DecimalSeparator);
    p = s.size() - 1;
  } else if (p == 0) {
    s.insert(s.begin(), u'0');
    p = 1;
  }
  const size_t fewest = size_t(std::min(Decimals, kSehMostDecimals));
  // The larger of the two settings wins, so a MaxDecimals below Decimals cannot cut the padding: 4
  // and 3 give 4 digits.
  const size_t most = size_t(std::clamp(std::max(Decimals, MaxDecimals), 0, kSehMostDecimals));
  while (s.size() - p - 1 < fewest) s.push_back(u'0');
  if (s.size() - p - 1 > most) s.resize(p + 1 + most);
  const char16_t other = DecimalSeparator == u',' ? u'.' : u',';
  const size_t at = s.find(other);
  if (at != core::UString::npos) s[at] = DecimalSeparator;
  return s;
}

// Edit must not be nil on entry.
void TSpinEditHelper::SetEditText(const core::UString& Text) {
  TFrameEditText* text = Edit->TextControl();
  // The change is the helper's own: live validation must not answer it.
  const bool subscribed = text && text->Events && text->Events->Remove(gui::ceChanged, this);
  Edit->SetText(Text);
  // Only a subscription that was really removed is put back, so it is never doubled. The text
  // control is fetched anew because SetText may have cleared Edit.
  if (subscribed && Edit && Edit->TextControl()) Edit->TextControl()->GetEvents()->Add(gui::ceChanged, this);
  if (Edit && Edit->Focused && Edit->TextControl()) Edit->TextControl()->SelectAll();
}

// Force decides what happens to a text that is not a number: true replaces it with StoredValue in
// display form, false leaves it for the user to finish.
void TSpinEditHelper::Validate(bool Clamp, bool Force) {
  if (!Edit) return;
  double v = GetFloatValue();
  if (Clamp) {
    if (v < MinValue) v = MinValue;
    if (v > MaxValue) v = MaxValue;
  }
  if (!Force && !IsValidText(Edit->GetText())) return;
  const int32_t decimals =
      Decimals == 0 ? kSehAllDecimals : std::clamp(std::max(Decimals, MaxDecimals), 0, kSehMostDecimals);
  const core::UString shown = FormatDisplayText(FormatFloatTrim(v, decimals));
  // An equal text is not written, which spares the change notices and leaves the selection alone.
  if (shown != Edit->GetText()) SetEditText(shown);
}

void TSpinEditHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
  if (!Edit) return;
  core::TRef<TSpinEditHelper> keep(this);  // the edit may go while we act
  TFrameEditText* text = Edit->TextControl();
  if (text && Sender == text && Tag == gui::ceChanged) {
    const core::UString& now = Edit->GetText();
    if (now != LastText) {
      if (LiveValidate && Edit->Focused) Validate(RangeClamps(), true);
      // Read again after Validate, which may have rewritten the text.
      if (Edit) LastText = Edit->GetText();
    }
  } else if ((Sender == Edit || (text && Sender == text)) && Tag == gui::ceMouseEvent && Param) {
    auto* mouse = static_cast<gui::TMouseEx*>(Param);
    // Only the sign of WheelDelta counts, so a large delta still makes one step.
    if (mouse->Kind == kSehMouseWheel && mouse->WheelDelta != 0 && text && text->Focused)
      Step(mouse->WheelDelta > 0 ? 2 : 1);
  } else if (Sender == Edit) {
    if (Tag == gui::ceDisposing) {
      Edit = nullptr;
    } else if (Tag == gui::ceFocusChanged) {
      if (!Edit->Focused) Validate(RangeClamps(), true);
    } else if (Tag == gui::ceClick) {
      // PressedPart 0 makes Step do nothing, but the click still focuses and selects the text.
      Step(Edit->PressedPart);
      if (Edit && text) {
        if (!text->Focused) text->SetFocus();
        // SetFocus can run handlers too, hence the second test of Edit.
        if (Edit) text->SelectAll();
      }
    } else if (Tag == gui::ceUnhandledKeyboardEvent && Param) {
      auto* key = static_cast<gui::TKeyboardData*>(Param);
      if (key->Kind != kSehKeyDownKind && key->Kind != kSehCharKind) return;
      if (key->Key == kSehKeyEnter) {
        // Enter is not marked as handled, unlike the arrow keys below, so other listeners can
        // still act on it.
        Validate(RangeClamps(), true);
      } else if (key->Key == kSehKeyUp || key->Key == kSehKeyDown) {
        Step(key->Key == kSehKeyUp ? 2 : 1);
        key->Handled = 1;
      }
    }
  }
}

TSpinEditHelper* GetSpinEditHelper(TFrameEdit* Edit) {
  XYL_ASSERT(Edit, "GetSpinEditHelper needs an edit");
  if (TSpinEditHelper* helper = Edit->FindTag<TSpinEditHelper>()) return helper;
  core::TRef<TSpinEditHelper> made = core::New<TSpinEditHelper>(Edit);
  Edit->SetButtonKind(2);
  Edit->GetTags()->Add(made.Get());
  // The caller gets a borrowed pointer and must not release it.
  return made.Detach();  // the tag list's reference
}

}  // namespace controls
