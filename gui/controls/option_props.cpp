#include "gui/controls/option_props.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/byte_string.h"
#include "core/utf8.h"
#include "graphics/raster/color_types.h"
#include "gui/controls/combo_helpers.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/media_controls.h"
#include "gui/controls/memo.h"
#include "gui/controls/multiline_text.h"
#include "gui/controls/std_controls.h"
#include "gui/core/frame_caption.h"
#include "gui/lists/colour/colour_button.h"
#include "gui/lists/list_box.h"
#include "gui/lists/param_table.h"
#include "ini/ini_bytes.h"
#include "ini/ini_text.h"
#include "ini/localisation.h"

namespace controls {

namespace {

using lists::TOptionsProp;

// The first "From" of Text replaced by To.
UString ReplaceFirst(UString Text, char16_t From, char16_t To) {
  if (const size_t at = Text.find(From); at != UString::npos) Text[at] = To;
  return Text;
}

// A parameter number: "." as the point; 0 when malformed or no finite number.
double ParamFloat(const core::TByteString& Value) {
  const double v = Value.ToFloat();
  return std::isfinite(v) ? v : 0;
}

// Decimals enough for any default a parameter text gives.
constexpr int32_t kAllDecimals = 20;

core::TCommaList SplitItems(const UString& Text) { return core::TCommaList::SplitStr(Text, '|'); }

// The decimal index of the last non-empty item equal to Shown; empty when none.
UString IndexOfItem(const core::TCommaList& Items, const UString& Shown) {
  UString index;
  for (int32_t i = 0; i < Items.Count(); ++i) {
    const UString item = Items.GetStr(i);
    if (!item.empty() && item == Shown) index = core::UTF8ToUTF16(std::to_string(i));
  }
  return index;
}

// The item at the decimal index Text; false (nothing to show) when Text is
// no 32-bit integer, true with an empty item past the list.
bool ItemAtIndex(const core::TCommaList& Items, const UString& Text, UString& Item) {
  constexpr int32_t kNoNumber = INT32_MIN;
  const int32_t index = core::TByteString::FromString(core::UTF16ToUTF8(Text)).ToIntDef(kNoNumber);
  if (index == kNoNumber) return false;
  Item = index >= 0 && index < Items.Count() ? Items.GetStr(index) : UString();
  return true;
}

template <class T>
bool ParseNumericParams(T* Prop, const UString& Text) {
  return lists::ParseParams(Prop->Params, Text, [Prop](int32_t Id, const core::TByteString& Value) {
    return Prop->SetParamValue(Id, Value);
  });
}

// Value texts of number props read only finite numbers ("inf" and "1e400"
// are no numbers to them).
bool ReadNumber(const UString& Text, double& Value) {
  double v = 0;
  if (!ini::TryStrToFloatAnySep(Text, v) || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

}  // namespace

UString FormatFloatTrim(double Value, int32_t Decimals) { return ini::FormatFloatSep(Value, Decimals, u'.'); }

// --- Proxy ------------------------------------------------------------------------

void TOptionsPropProxy::DoValue(UString& Text, const UString& Value, bool Write) {
  if (!ValueFunction || !ValueControl) {
    TOptionsProp::DoValue(Text, Value, Write);
    return;
  }
  ValueFunction(Text, ValueControl, Value, Write);
}

void CheckBoxValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet) {
  auto* box = dynamic_cast<TFrameCheckBox*>(Control);
  if (!box) return Text.clear();
  auto read = [box] {
    return box->State == TFrameCheckBox::csChecked  ? u"1"
           : box->State == TFrameCheckBox::csGrayed ? u"2"
                                                    : u"0";
  };
  Text = read();
  if (!DoSet || NewText == Text) return;
  box->SetState(NewText == u"2"   ? TFrameCheckBox::csGrayed
                : NewText == u"1" ? TFrameCheckBox::csChecked
                                  : TFrameCheckBox::csUnchecked);
  Text = read();
}

void RadioValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet) {
  auto* radio = dynamic_cast<TFrameRadioButton*>(Control);
  if (!radio) return Text.clear();
  Text = radio->Checked ? u"1" : u"0";
  if (!DoSet || NewText == Text) return;
  radio->SetChecked(NewText == u"1");
  Text = radio->Checked ? u"1" : u"0";
}

void SpeedButtonValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet) {
  auto* button = dynamic_cast<TFrameSpeedButton*>(Control);
  if (!button) return Text.clear();
  Text = button->Down ? u"1" : u"0";
  if (!DoSet || NewText == Text) return;
  button->SetDown(NewText == u"1");
  Text = button->Down ? u"1" : u"0";
}

void ButtonValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet) {
  auto* button = dynamic_cast<TFrameButton*>(Control);
  if (!button) return Text.clear();
  if (DoSet) button->SetCaptionText(NewText);
  Text = button->GetCaption()->Caption;
}

void EditValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet) {
  auto* edit = dynamic_cast<TFrameEdit*>(Control);
  if (!edit) return TextLineValue(Text, Control, NewText, DoSet);
  if (DoSet && NewText != edit->GetText()) edit->SetText(NewText);
  Text = edit->GetText();
}

void TextLineValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet) {
  auto* line = dynamic_cast<TFrameEditText*>(Control);
  if (!line) return Text.clear();
  if (DoSet && NewText != line->GetText()) line->SetText(NewText);
  Text = line->GetText();
}

void MultilineValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet) {
  auto* multiline = dynamic_cast<TFrameMultiline*>(Control);
  if (!multiline) return Text.clear();
  if (DoSet && NewText != multiline->GetText()) {
    // One edit over the whole text rather than SetText, so that the new
    // text goes through the control's one replace path.
    multiline->SetSelection(1, multiline->GetTextLength());
    UString removed;
    multiline->ReplaceSelection(removed, NewText);
    multiline->SetSelection(multiline->GetTextLength() + 1, 0);
  }
  Text = multiline->GetText();
}

void MemoValue(UString& Text, gui::TFrameControl* Control, const UString& NewText, bool DoSet) {
  auto* memo = dynamic_cast<TFrameMemo*>(Control);
  if (!memo) return Text.clear();
  auto read = [memo] { return ini::DecodeIniBytes(ini::EscapeIniText(memo->GetText())); };
  Text = read();
  if (!DoSet || NewText == Text) return;
  const core::TByteString bytes(core::UTF16ToUTF8Bytes(NewText));
  UString plain = ini::UnescapeIniText(bytes);
  if (plain.empty() && !NewText.empty()) plain = NewText;  // malformed: kept as written
  memo->SelectAll();
  memo->ReplaceSelection(plain);
  memo->SetSelection(memo->Caret, memo->Caret);
  Text = read();
}

// --- Track bar ----------------------------------------------------------------------

TOptionsPropTrackBar::TOptionsPropTrackBar(gui::TDrawFrame* Frame) : TOptionsProp(Frame) {
  lists::ParamTableAssign(Params, lists::TrackBarParamTable());
}

double TOptionsPropTrackBar::GetPosition() { return Slider ? double(Slider->Position) : 0.0; }

void TOptionsPropTrackBar::SetPosition(double Position) {
  if (Slider) Slider->SetPosition(Position);  // clamped to 0..1 there
}

void TOptionsPropTrackBar::DoValue(UString& Text, const UString& Value, bool Write) {
  const double position = GetPosition();
  Text.clear();
  if (HasValueFlag || position > 0) {
    Text = FormatFloatTrim(MinValue + position * (MaxValue - MinValue), Decimals);
    HasValueFlag = 1;
  }
  if (!Write || Value == Text) return;
  double v = 0;
  HasValueFlag = !Value.empty() && MaxValue > MinValue && ReadNumber(Value, v);
  SetPosition(HasValueFlag ? (v - MinValue) / (MaxValue - MinValue) : 0);
}

void TOptionsPropTrackBar::SetCaption(const UString& Text) { ParseNumericParams(this, Text); }

bool TOptionsPropTrackBar::SetParamValue(int32_t Id, const core::TByteString& Value) {
  switch (Id) {
    case lists::npMin:
      MinValue = ParamFloat(Value);
      return true;
    case lists::npMax:
      MaxValue = ParamFloat(Value);
      return true;
    case lists::npDecimals:
      Decimals = Value.ToInt();
      return true;
    default:
      return false;
  }
}

// --- Float edit -----------------------------------------------------------------------

TOptionsPropFloatEdit::TOptionsPropFloatEdit(gui::TDrawFrame* Frame) : TOptionsProp(Frame) {
  lists::ParamTableAssign(Params, lists::FloatEditParamTable());
}

double TOptionsPropFloatEdit::ClampText(const UString& Text) const {
  double v = DefaultValue;
  if (!ReadNumber(Text, v)) v = DefaultValue;
  return MinValue < MaxValue ? std::clamp(v, MinValue, MaxValue) : v;
}

void TOptionsPropFloatEdit::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Edit && Sender == Edit) {
    if (Tag == gui::ceChanged && !Edit->GetText().empty()) HasValueFlag = 1;
    // Leaving the field (or entering it) normalises, clamps and reformats.
    if (Tag == gui::ceFocusChanged) SetValue(GetValue());
  }
  TOptionsProp::HandleEvent(Sender, Tag, Param);
}

void TOptionsPropFloatEdit::DoValue(UString& Text, const UString& Value, bool Write) {
  if (!Edit) return TOptionsProp::DoValue(Text, Value, Write);
  const UString& shown = Edit->GetText();
  const char16_t separator = ini::FormatConstants().DecimalSeparator;
  if (Decimals < 0) {
    // The text as typed, but never one that is no finite number ("nan",
    // "1e400"): that reads as the default, so no such text is stored.
    Text = ReplaceFirst(shown, separator, u'.');
    double v = 0;
    if (!Text.empty() && !ReadNumber(Text, v)) Text = FormatFloatTrim(DefaultValue, kAllDecimals);
  } else {
    if (!shown.empty()) HasValueFlag = 1;
    Text = HasValueFlag ? FormatFloatTrim(ClampText(shown), Decimals) : UString();
  }
  if (!Write) return;
  if (Decimals < 0) {
    Edit->SetText(ReplaceFirst(Value, u'.', separator));
    return;
  }
  HasValueFlag = !Value.empty();
  Edit->SetText(HasValueFlag ? ini::FormatFloatSep(ClampText(Value), Decimals, 0) : UString());
}

void TOptionsPropFloatEdit::SetCaption(const UString& Text) {
  MinValue = MaxValue = DefaultValue = 0;
  Decimals = -1;
  ParseNumericParams(this, Text);
}

bool TOptionsPropFloatEdit::SetParamValue(int32_t Id, const core::TByteString& Value) {
  switch (Id) {
    case lists::npMin:
      MinValue = ParamFloat(Value);
      return true;
    case lists::npMax:
      MaxValue = ParamFloat(Value);
      return true;
    case lists::npDecimals:
      Decimals = Value.ToInt();
      return true;
    case lists::npDefault:
      DefaultValue = ParamFloat(Value);
      return true;
    default:
      return false;
  }
}

// --- Combo ---------------------------------------------------------------------------

UString TComboProp::GetCaption() { return Button ? Button->GetCaption()->Caption : UString(); }

void TComboProp::Show(const UString& Item) {
  // The caption as it stands: an item's "&" is no accelerator here, it is
  // what the list shows and what the helper writes back on a choice.
  if (Button) Button->GetCaption()->SetCaption(Item);
}

void TComboProp::SetCaption(const UString& Text) {
  Items = SplitItems(Text);
  if (Helper) {
    Helper->Items->Clear();
    for (int32_t i = 0; i < Items.Count(); ++i) Helper->Items->Add(Items.GetStr(i));
  }
  if (Items.Count() > 0) Show(Items.GetStr(0));
}

void TComboProp::DoValue(UString& Text, const UString& Value, bool Write) {
  Text = IndexOfItem(Items, GetCaption());
  if (!Write) return;
  UString item;
  if (!ItemAtIndex(Items, Value, item)) return;
  Show(item);
  Text = IndexOfItem(Items, GetCaption());
}

// --- Colour ----------------------------------------------------------------------------

void TOptionsProp_Color::SetCaption(const UString& Text) {
  const core::TCommaList parts = core::TCommaList::SplitStr(Text, ',');
  if (parts.Count() == 0) return;
  const UString format = parts.GetStr(0);
  if (format == u"Color_INT") Format = 0;
  if (format == u"Color_HEX") Format = 1;
  if (format == u"Color_RGB") Format = 2;
  if (parts.Count() > 1 && parts.GetStr(1) == u"usealpha" && Helper) Helper->AllowAlpha = 1;
}

void TOptionsProp_Color::DoValue(UString& Text, const UString& Value, bool Write) {
  auto read = [this] {
    if (!Helper) return UString();
    if (Helper->Mixed) return LastValue;
    uint32_t color = Helper->GetColor();
    if (!Helper->AllowAlpha) color |= 0xFF000000u;
    return core::UTF8ToUTF16(std::string(raster::ColorToStr(color, Format, Helper->AllowAlpha).View()));
  };
  Text = read();
  if (!Write || !Helper) return;
  if (Value.empty()) {
    Helper->SetMixed(true);
  } else {
    const core::TByteString bytes = core::TByteString::FromString(core::UTF16ToUTF8(Value));
    Helper->SetColor(core::ByteStringToColor(bytes, Helper->DefaultColor));
  }
  LastValue = Value;
  Text = read();
}

// --- List box --------------------------------------------------------------------------

void TOptionsProp_ListBox::SetCaption(const UString& Text) { Items = SplitItems(Text); }

void TOptionsProp_ListBox::DoValue(UString& Text, const UString&, bool) {
  // No caption shows an item, so no index is the value.
  Text = IndexOfItem(Items, GetCaption());
}

// --- Creators ----------------------------------------------------------------------------

namespace {

template <class TProp>
TProp* NewProp(gui::TDrawFrame* Frame) {
  return core::Create<TProp>(Frame);
}

TOptionsPropProxy* ProxyOver(TOptionsPropProxy* Prop, gui::TFrameControl* Control,
                             gui::TFrameCaption* Caption, TOptionValueFunction Function) {
  Prop->ValueFunction = Function;
  Prop->SetControls(Control, Caption);
  return Prop;
}

}  // namespace

lists::TOptionsProp* CreateTrackBarProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropTrackBar>(Frame);
  prop->Slider = CreateMediaTracker(prop, 1.0, 1.0);
  prop->SetControls(prop->Slider, nullptr);
  return prop;
}

lists::TOptionsProp* CreateFloatEditProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropFloatEdit>(Frame);
  prop->Edit = CreateFrameEdit(prop->CreateChildFrame());
  prop->SetControls(prop->Edit, nullptr);  // listens to its changes (1)
  prop->Edit->GetEvents()->Add(gui::ceFocusChanged, prop);
  return prop;
}

lists::TOptionsProp* CreateCheckBoxProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropProxy>(Frame);
  auto* box = static_cast<TFrameCheckBox*>(CreateCheckBox(prop, u""));
  box->SetAutoSize(false);
  gui::TFrameCaption* caption = box->GetCaptionControl();
  caption->SetAlignment(gui::TFrameCaption::caNatural);
  return ProxyOver(prop, box, caption, CheckBoxValue);
}

lists::TOptionsProp* CreateRadioProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropProxy>(Frame);
  auto* radio = static_cast<TFrameRadioButton*>(CreateRadioButton(prop, u""));
  radio->SetAutoSize(false);
  radio->SetChecked(false);
  gui::TFrameCaption* caption = radio->GetCaptionControl();
  caption->SetAlignment(gui::TFrameCaption::caNatural);
  // SetControls listens to its changes: the base then unchecks the group.
  return ProxyOver(prop, radio, caption, RadioValue);
}

lists::TOptionsProp* CreateSpeedButtonProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropProxy>(Frame);
  auto* button = static_cast<TFrameSpeedButton*>(CreateSpeedButton(prop, u""));
  button->Toggle = 1;
  return ProxyOver(prop, button, button->GetCaptionControl(), SpeedButtonValue);
}

lists::TOptionsProp* CreateButtonProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropProxy>(Frame);
  auto* button = static_cast<TFrameButton*>(CreatePushButton(prop, u""));
  button->SetWidthMode(FreeSizeMode);
  return ProxyOver(prop, button, button->GetCaption(), ButtonValue);
}

lists::TOptionsProp* CreateEditProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropProxy>(Frame);
  return ProxyOver(prop, CreateFrameEdit(prop->CreateChildFrame()), nullptr, EditValue);
}

lists::TOptionsProp* CreateTextLineProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropProxy>(Frame);
  return ProxyOver(prop, CreateFrameEditText(prop->CreateChildFrame(), u""), nullptr, TextLineValue);
}

lists::TOptionsProp* CreateMultilineProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropProxy>(Frame);
  auto* multiline = core::Create<TFrameMultiline>(prop->CreateChildFrame());
  multiline->SetWordWrap(true);
  return ProxyOver(prop, multiline, nullptr, MultilineValue);
}

lists::TOptionsProp* CreateMemoProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsPropProxy>(Frame);
  TFrameMemo* memo = CreateMemo(prop->CreateChildFrame(), u"");
  memo->SetWordWrap(true);
  memo->SetAlignment(TFrameMultiline::taLeft);
  memo->AcceptsWheel = 1;  // a page of options scrolls elsewhere, the memo here
  return ProxyOver(prop, memo, nullptr, MemoValue);
}

lists::TOptionsProp* CreateComboProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TComboProp>(Frame);
  prop->Button = static_cast<TFrameButton*>(CreatePushButton(prop, u""));
  prop->Button->SetWidthMode(FreeSizeMode);
  gui::TFrameCaption* caption = prop->Button->GetCaption();
  caption->SetAlignment(gui::TFrameCaption::caNatural);
  // The list opens in a popup window owned by the button's root control.
  prop->Helper = GetButtonComboHelper(nullptr, prop->Button, true);
  prop->SetControls(prop->Button, caption);
  return prop;
}

lists::TOptionsProp* CreateColorProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsProp_Color>(Frame);
  auto* button = static_cast<TFrameButton*>(CreatePushButton(prop, u""));
  button->SetWidthMode(FreeSizeMode);
  prop->Helper = lists::GetColorDlgHelper(button);
  prop->SetControls(button, nullptr);
  return prop;
}

lists::TOptionsProp* CreateListBoxProp(gui::TDrawFrame* Frame) {
  auto* prop = NewProp<TOptionsProp_ListBox>(Frame);
  prop->ListBox = lists::CreateFrameListBox(prop, u"");
  // Rows take the view's width; nothing wider than the view scrolls sideways.
  prop->ListBox->ListFillsContent = 1;
  prop->ListBox->NoHorzScroll = 1;
  prop->SetControls(prop->ListBox, nullptr);
  return prop;
}

}  // namespace controls
