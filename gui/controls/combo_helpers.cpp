#include "gui/controls/combo_helpers.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/ticks.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/popup_form.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_image.h"
#include "gui/core/screen.h"
#include "gui/core/input_types.h"
#include "gui/lists/combo_key.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/list_box.h"

namespace controls {
namespace {

constexpr uint32_t kReopenGuardMs = 200;
constexpr uint32_t kTypeAheadResetMs = 1000;

uint32_t ComboNow32() { return uint32_t(core::GetCurrentTicks()); }

bool StartsWithFolded(const core::UString& Text, const core::UString& Prefix) {
  if (Text.size() < Prefix.size()) return false;
  const int32_t n = int32_t(Prefix.size());
  return core::CompareTextRange(Text, Prefix, 1, 1, n, n) == 0;
}

// --- the bindings' callbacks ------------------------------------------------------

void EditReadText(core::UString& Text, gui::TFrameControl* TextControl) {
  auto* text = dynamic_cast<TFrameEditText*>(TextControl);
  Text = text ? text->GetText() : core::UString();
}

bool EditCanDropDown(gui::TFrameControl* Control) {
  auto* edit = dynamic_cast<TFrameEdit*>(Control);
  return edit && edit->HotPart == 1;
}

void ButtonShowDown(gui::TFrameControl* Control, bool Down) {
  if (auto* button = dynamic_cast<TFrameButton*>(Control))
    button->SetDown(Down);
  else if (auto* speed = dynamic_cast<TFrameSpeedButton*>(Control))
    speed->SetDown(Down);
}

TComboHelper* NewComboHelper(gui::TFrameControl* PopupParent, gui::TFrameControl* Control) {
  auto* helper = core::Create<TComboHelper>(PopupParent);
  helper->Attach(Control);
  return helper;
}

}  // namespace

void CaptionReadText(core::UString& Text, gui::TFrameControl* TextControl) {
  auto* caption = dynamic_cast<gui::TFrameCaption*>(TextControl);
  Text = caption ? caption->Caption : core::UString();
}

void CaptionWriteText(gui::TFrameControl*, gui::TFrameControl* TextControl, const core::UString& Text, bool) {
  if (auto* caption = dynamic_cast<gui::TFrameCaption*>(TextControl)) caption->SetCaption(Text);
}

gui::TFrameCaption* CaptionControlOf(gui::TFrameControl* Control) {
  if (auto* speed = dynamic_cast<TFrameSpeedButton*>(Control)) return speed->GetCaptionControl();
  if (auto* check = dynamic_cast<TFrameCheckBox*>(Control)) return check->GetCaptionControl();
  if (auto* radio = dynamic_cast<TFrameRadioButton*>(Control)) return radio->GetCaptionControl();
  if (auto* button = dynamic_cast<TFrameButton*>(Control)) return button->GetCaption();
  return nullptr;
}

int32_t FindItem(core::TStringList* Texts, const core::UString& Text, int32_t Start) {
  if (!Texts) return -1;
  const int32_t count = Texts->GetCount();
  for (int32_t i = std::max(Start, 0); i < count; ++i)
    if (StartsWithFolded(Texts->GetString(i), Text)) return i;
  return -1;
}

// --- TPopupHelper ------------------------------------------------------------------

TPopupHelper::TPopupHelper(gui::TFrameControl* APopupParent) : PopupParent(APopupParent) {}

void TPopupHelper::Attach(gui::TFrameControl* Control) {
  if (!Control || TagOwner_) return;
  TagOwner_ = Control;
  Control->GetTags()->Add(this);  // the tag list holds the one reference
}

void TPopupHelper::Dispose() {
  for (const std::unique_ptr<TComboData>& b : Bindings) {
    if (b->Control) b->Control->GetEvents()->RemoveHandler(this);
    if (b->TextControl) b->TextControl->GetEvents()->RemoveHandler(this);
  }
  Bindings.clear();
  OpenControl = nullptr;
  // The window goes with its services, the popup component with it.
  if (Popup) Popup->OnCloseUp = nullptr;
  Popup = nullptr;
  PopupServices.Reset();
  if (TagOwner_) {
    if (core::TList* tags = TagOwner_->Events ? TagOwner_->Events->Tags() : nullptr) tags->Remove(this);
    TagOwner_ = nullptr;
  }
  os::TEventHandler::Dispose();
}

TComboData* TPopupHelper::GetBinding(int32_t Index) const {
  return Index >= 0 && size_t(Index) < Bindings.size() ? Bindings[size_t(Index)].get() : nullptr;
}

TComboData* TPopupHelper::BindingOf(gui::TFrameControl* Control) const {
  if (!Control) return nullptr;
  for (const std::unique_ptr<TComboData>& b : Bindings)
    if (b->Control == Control) return b.get();
  for (const std::unique_ptr<TComboData>& b : Bindings)
    if (b->TextControl == Control) return b.get();
  return nullptr;
}

TComboData* TPopupHelper::AddBinding(gui::TFrameControl* Control, gui::TFrameControl* TextControl,
                                     TComboReadText ReadText, TComboWriteText WriteText, TComboShowDown ShowDown,
                                     bool FocusText) {
  if (!Control) return nullptr;
  for (const std::unique_ptr<TComboData>& b : Bindings)
    if (b->Control == Control) return nullptr;
  auto binding = std::make_unique<TComboData>();
  binding->Control = Control;
  binding->TextControl = TextControl;
  binding->ReadText = ReadText;
  binding->WriteText = WriteText;
  binding->ShowDown = ShowDown;
  binding->FocusText = FocusText;
  if (TextControl) TextControl->GetEvents()->Add(gui::ceMouseEvent, this);
  Control->GetEvents()->AddCodes(
      {gui::ceClick, gui::ceUnhandledKeyboardEvent, gui::ceDisposing, gui::ceMouseEvent}, this);
  Bindings.push_back(std::move(binding));
  return Bindings.back().get();
}

void TPopupHelper::RemoveBinding(TComboData* Binding) {
  auto it = std::find_if(Bindings.begin(), Bindings.end(),
                         [&](const std::unique_ptr<TComboData>& b) { return b.get() == Binding; });
  if (it == Bindings.end()) return;
  std::unique_ptr<TComboData> gone = std::move(*it);
  Bindings.erase(it);
  // The destroyed control's list lets go of its own subscriptions.
  if (gone->TextControl) gone->TextControl->GetEvents()->RemoveHandler(this);
}

void TPopupHelper::Listen(gui::TFrameControl* Control, int32_t Code, bool On) {
  if (!Control) return;
  if (On)
    Control->GetEvents()->Add(Code, this);
  else
    Control->GetEvents()->Remove(Code, this);
}

void TPopupHelper::ClosePopup() {
  if (Popup && Popup->IsOpen()) Popup->Close();
}

void TPopupHelper::UnhandledKey(gui::TFrameControl* Control, gui::TKeyboardData* Data) {
  if (!Data || Data->Handled || !lists::IsComboDropDownKey(*Data)) return;
  Data->Handled = 1;
  DropDown(BindingOf(Control));
}

void TPopupHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
  auto* control = dynamic_cast<gui::TFrameControl*>(Sender);
  if (!control) return;
  TComboData* open = OpenBinding();
  switch (Tag) {
    case gui::ceDisposing: {
      if (control == TagOwner_) TagOwner_ = nullptr;  // its tag list is releasing this helper
      TComboData* binding = nullptr;
      for (const std::unique_ptr<TComboData>& b : Bindings)
        if (b->Control == control) binding = b.get();
      if (!binding) return;
      if (OpenControl == control) {
        OpenControl = nullptr;
        ClosePopup();
      }
      RemoveBinding(binding);
      return;
    }
    case gui::ceChanged:
      if (open && control == open->TextControl) TextChanged(open);
      return;
    case gui::ceMouseEvent: {
      auto* mouse = static_cast<gui::TMouseEx*>(Param);
      if (mouse && mouse->Kind == 4 && BindingOf(control)) Step(control, mouse->WheelDelta > 0 ? 1 : -1);
      return;
    }
    case gui::ceClick: {
      TComboData* binding = nullptr;
      for (const std::unique_ptr<TComboData>& b : Bindings)
        if (b->Control == control) binding = b.get();
      if (binding && (!binding->CanDropDown || binding->CanDropDown(control))) DropDown(binding);
      return;
    }
    case gui::ceKeyboardEvent:
      if (open && control == open->TextControl) TextKeyEvent(static_cast<gui::TKeyboardData*>(Param));
      return;
    case gui::ceUnhandledKeyboardEvent: {
      auto* key = static_cast<gui::TKeyboardData*>(Param);
      for (const std::unique_ptr<TComboData>& b : Bindings)
        if (b->Control == control && key && key->Kind == gui::kkKeyDown && !key->Handled) {
          UnhandledKey(control, key);
          break;
        }
      return;
    }
    default:
      return;
  }
}

// --- TComboHelper ------------------------------------------------------------------

TComboHelper::TComboHelper(gui::TFrameControl* APopupParent)
    : TPopupHelper(APopupParent), Items(core::New<core::TStringList>()) {
  Items->SetIgnoreCase(true);
}

void TComboHelper::Dispose() {
  if (Items) Items->ClearAll(ItemsOwnObjects);
  Items.Reset();
  OnCreateItem = nullptr;
  OnChange = nullptr;
  OnDropDown = nullptr;
  TPopupHelper::Dispose();
}

TPopupMenu* TComboHelper::Menu() const { return static_cast<TPopupMenu*>(Popup); }

void TComboHelper::AddItems(const core::UString* Texts, int32_t Size, int32_t Count) {
  if (!Texts || Size <= 0) return;
  const int32_t n = Count < 0 ? Size : std::min(Count, Size);
  for (int32_t i = 0; i < n; ++i) Items->Add(Texts[i]);
}

int32_t TComboHelper::GetItemIndexOf(gui::TFrameControl* Control) {
  TComboData* binding = BindingOf(Control);
  if (!binding || !binding->ReadText) return -1;
  core::UString text;
  binding->ReadText(text, binding->TextControl);
  return Items->IndexOf(text);
}

core::UString TComboHelper::GetItemText(int32_t Index) { return Items->GetString(Index); }

void TComboHelper::ClosedUp(bool /*Cancelled*/, const core::UString& /*Text*/) {
  LastCloseTime = ComboNow32();
  HasClosed_ = true;
}

lists::TFrameList* TComboHelper::GetList() {
  if (!Popup) BuildMenu(true);
  return Menu() ? Menu()->GetList() : nullptr;
}

void TComboHelper::BuildMenu(bool Rebuild) {
  bool made = false;
  if (!Popup) {
    TPopupMenu* menu = CreatePopupMenu(PopupServices);
    menu->OnCloseUp = [this](TPopupForm*) { MenuClosedUp(); };
    menu->MaxHeight = menu->MaxHeight / 3 * 2;
    Popup = menu;
    made = true;
  }
  if (!Rebuild && !made) return;
  TPopupMenu* menu = Menu();
  lists::TFrameList* list = menu->GetList();
  if (!list) return;
  list->Clear();
  list->BeginUpdate();
  for (int32_t i = 0; i < Items->GetCount(); ++i) {
    const core::UString text = Items->GetString(i);
    if (OnCreateItem) {
      menu->ListenToItem(OnCreateItem(list, i, text));
    } else if (text == u"-") {
      menu->AddDivider();
    } else {
      menu->AddItem(text);
    }
  }
  list->EndUpdate();
}

void TComboHelper::SelectListItem(int32_t Index) {
  lists::TFrameList* list = Menu() ? Menu()->GetList() : nullptr;
  if (!list) return;
  if (lists::TFrameListItem* item = list->GetItem(Index)) item->SetFocus();
}

void TComboHelper::ShowText(TComboData* Binding, const core::UString& AText, bool OnChangeApply, bool WriteApply) {
  if (!Binding) return;
  if (OnChange)
    OnChange(this, Binding->TextControl, AText, OnChangeApply);
  else if (Binding->WriteText)
    Binding->WriteText(Binding->Control, Binding->TextControl, AText, WriteApply);
}

void TComboHelper::DropDown(TComboData* Binding) {
  if (!Binding) return;
  if (HasClosed_ && ComboNow32() - LastCloseTime < kReopenGuardMs) return;
  if (OpenControl) {
    ClosePopup();
    return;
  }
  gui::TFrameControl* control = Binding->Control;
  OpenControl = control;
  // The handler may fill the items, or destroy the control.
  const core::TRef<TComboHelper> keep(this);
  if (OnDropDown) OnDropDown(control);
  if (OpenControl != control) return;
  BuildMenu(RebuildOnDropDown);
  TPopupMenu* menu = Menu();
  lists::TFrameList* list = menu->GetList();
  list->GetEvents()->RemoveHandler(this);
  menu->FitToWidth(control->Width);
  if (Binding->ReadText) {
    core::UString text;
    Binding->ReadText(text, Binding->TextControl);
    SelectListItem(FindItem(Items.Get(), text, 0));
    Binding->ReadText(Binding->SavedText, Binding->TextControl);
  } else {
    Binding->SavedText.clear();
  }
  Listen(Binding->TextControl, gui::ceKeyboardEvent, true);
  Listen(Binding->TextControl, gui::ceChanged, true);
  if (Binding->FocusText && Binding->TextControl) Binding->TextControl->SetFocus();
  if (Binding->ShowDown) Binding->ShowDown(control, true);
  // A choice of an earlier opening is no choice of this one: without it an
  // Escape here would apply the item chosen last time.
  menu->ClearChoice();

  bool above = OpenAbove, right = OpenAlignRight;
  const core::TPoint origin = control->ClientToDevice(0, 0);
  const core::TRect window = gui::GetFormBoundsRect(PopupServices.Get());
  const int32_t w = window.Right - window.Left, h = window.Bottom - window.Top;
  const int32_t bottom = origin.Y + control->Height;
  const core::TRect candidate{origin.X, bottom, origin.X + w, bottom + h};
  if (const gui::TMonitor* monitor = gui::GetScreen()->MonitorOfRect(candidate)) {
    const core::TRect& m = monitor->GetBounds();
    if (!right && candidate.Right > m.Right) right = true;
    if (!above && candidate.Bottom > m.Bottom && int64_t(h) <= int64_t(origin.Y) - m.Top) above = true;
  }
  if (!menu->PopupAt(control, above, right)) {
    // Refused (the control has no form): nothing is open.
    if (OpenControl == control) {
      OpenControl = nullptr;
      if (Binding->ShowDown) Binding->ShowDown(control, false);
      Listen(Binding->TextControl, gui::ceKeyboardEvent, false);
      Listen(Binding->TextControl, gui::ceChanged, false);
    }
    return;
  }
  if (Binding->FocusText) control->SetFocus();
  if (OpenControl != control || !menu->IsOpen()) return;  // closed at once
  list->GetEvents()->AddCodes({gui::ceChanged, gui::ceActiveControlChanged}, this);
  list->SetFocus();
  if (list->GetCount() > 0) {
    const int32_t line = list->GetItem(0)->Height;
    int32_t page = menu->ListBox->Height - line;
    if (page < line) page = 2 * line;
    menu->ListBox->SetVertScrollSteps(line, page);
  }
}

void TComboHelper::MenuClosedUp() {
  TPopupMenu* menu = Menu();
  if (!menu) return;
  const core::TRef<TComboHelper> keep(this);
  if (lists::TFrameList* list = menu->GetList()) list->GetEvents()->Remove(gui::ceChanged, this);
  TComboData* binding = OpenBinding();
  OpenControl = nullptr;
  if (binding) {
    if (binding->ShowDown) binding->ShowDown(binding->Control, false);
    Listen(binding->TextControl, gui::ceKeyboardEvent, false);
    Listen(binding->TextControl, gui::ceChanged, false);
  }
  if (!menu->Cancelled) {
    if (const int32_t index = menu->ChosenIndex(); index >= 0) {
      Text = GetItemText(index);
      ShowText(binding, Text, true, true);
    }
    ClosedUp(false, Text);
  } else {
    Text = binding ? binding->SavedText : core::UString();
    ShowText(binding, Text, true, true);
    ClosedUp(true, Text);
  }
}

void TComboHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TPopupHelper::HandleEvent(Sender, Tag, Param);
  TPopupMenu* menu = Menu();
  lists::TFrameList* list = menu ? menu->GetList() : nullptr;
  if (!list || Sender != list || (Tag != gui::ceChanged && Tag != gui::ceActiveControlChanged)) return;
  TComboData* open = OpenBinding();
  if (!open) return;
  const bool listening = open->TextControl && open->TextControl->GetEvents()->Remove(gui::ceChanged, this);
  lists::TFrameListItem* selected = list->GetSelected();
  const bool hovered = NoHoverPreview && list->HoverSelecting && Tag == gui::ceActiveControlChanged;
  if (selected && (Tag == gui::ceActiveControlChanged || TypingSearch) && PreviewSelection && !hovered)
    ShowText(open, GetItemText(selected->ListIndex), false, TypingSearch);
  if (listening) Listen(open->TextControl, gui::ceChanged, true);
}

void TComboHelper::TextChanged(TComboData* Binding) {
  if (!Binding || !Binding->ReadText) return;
  core::UString text;
  Binding->ReadText(text, Binding->TextControl);
  lists::TFrameList* list = Menu() ? Menu()->GetList() : nullptr;
  if (!list) return;
  lists::TFrameListItem* selected = list->GetSelected();
  if (selected && StartsWithFolded(GetItemText(selected->ListIndex), text)) return;
  SelectListItem(FindItem(Items.Get(), text, FirstIndex));
}

void TComboHelper::TextKeyEvent(gui::TKeyboardData* Data) {
  if (!Data) return;
  if (Data->Kind == gui::kkKeyDown && (Data->Key == 27 || lists::IsComboDropDownKey(*Data))) {
    ClosePopup();
    Data->Handled = 1;
  }
  if (Data->Key == 27) Data->Handled = 1;
}

void TComboHelper::UnhandledKey(gui::TFrameControl* Control, gui::TKeyboardData* Data) {
  TPopupHelper::UnhandledKey(Control, Data);
  if (!Data || Data->Handled || Data->Kind != gui::kkKeyDown || (uint32_t(Data->Shift) & gui::kShiftKeysMask)) return;
  const int32_t count = Items->GetCount();
  int32_t delta = 0;
  switch (Data->Key) {
    case 33: delta = -4; break;
    case 34: delta = 4; break;
    case 35: delta = count; break;
    case 36: delta = -count; break;
    case 38: delta = -1; break;
    case 40: delta = 1; break;
    default: return;
  }
  Data->Handled = 1;
  if (delta != 0) Step(Control, delta);
}

void TComboHelper::Step(gui::TFrameControl* Control, int32_t Delta) {
  TComboData* binding = BindingOf(Control);
  if (!binding || !binding->Control->Focused) return;
  core::UString text;
  if (binding->ReadText) binding->ReadText(text, binding->TextControl);
  const int32_t found = FindItem(Items.Get(), text, FirstIndex);
  int64_t i = int64_t(found) + Delta;
  if (i < FirstIndex)
    i = FirstIndex;
  else
    i = std::min<int64_t>(i, int64_t(Items->GetCount()) - 1);
  const bool listening = binding->TextControl && binding->TextControl->GetEvents()->Remove(gui::ceChanged, this);
  ShowText(binding, GetItemText(int32_t(i)), false, true);
  if (listening) Listen(binding->TextControl, gui::ceChanged, true);
}

void TComboHelper::TypeAhead(gui::TKeyboardData* Data) {
  if (!Data) return;
  const uint32_t now = ComboNow32();
  if (now - LastKeyTime > kTypeAheadResetMs) SearchText.clear();
  LastKeyTime = now;
  SearchText.push_back(char16_t(Data->Key));
  lists::TFrameList* list = Menu() ? Menu()->GetList() : nullptr;
  if (!list) return;
  if (lists::TFrameListItem* selected = list->GetSelected();
      selected && StartsWithFolded(GetItemText(selected->ListIndex), SearchText))
    return;
  TypingSearch = true;
  SelectListItem(FindItem(Items.Get(), SearchText, FirstIndex));
  TypingSearch = false;
}

// --- the getters ---------------------------------------------------------------------

void EditComboWriteText(gui::TFrameControl*, gui::TFrameControl* TextControl, const core::UString& Text,
                        bool Apply) {
  auto* text = dynamic_cast<TFrameEditText*>(TextControl);
  if (!Apply || !text) return;
  const core::UString old = text->GetText();
  const int32_t caret = text->Caret;
  text->SetText(Text);
  if (StartsWithFolded(Text, old)) text->SetSelection(caret, int32_t(Text.size()));
}

TComboHelper* GetComboHelperOf(gui::TFrameControl* Control) {
  return Control ? Control->FindTag<TComboHelper>() : nullptr;
}

TComboHelper* GetEditComboHelper(gui::TFrameControl* PopupParent, TFrameEdit* Edit, bool WithButton) {
  if (!Edit) return nullptr;
  if (TComboHelper* helper = GetComboHelperOf(Edit)) return helper;
  TComboHelper* helper = NewComboHelper(PopupParent ? PopupParent : Edit->GetRootControl(), Edit);
  if (WithButton) Edit->SetButtonKind(1);
  if (TComboData* b = helper->AddBinding(Edit, Edit->TextControl(), &EditReadText, &EditComboWriteText, nullptr, true))
    b->CanDropDown = &EditCanDropDown;
  return helper;
}

TComboHelper* GetButtonComboHelper(gui::TFrameControl* PopupParent, gui::TFrameControl* Button, bool WithArrow) {
  if (!Button) return nullptr;
  if (TComboHelper* helper = GetComboHelperOf(Button)) return helper;
  if (WithArrow) AddDropDownArrow(Button);
  TComboHelper* helper = NewComboHelper(PopupParent ? PopupParent : Button->GetRootControl(), Button);
  auto* button = dynamic_cast<TFrameButton*>(Button);
  helper->AddBinding(Button, button ? button->GetCaption() : CaptionControlOf(Button), &CaptionReadText,
                     &CaptionWriteText, &ButtonShowDown, false);
  return helper;
}

TComboHelper* GetToolComboHelper(gui::TFrameControl* PopupParent, gui::TFrameControl* Control, bool WithArrow) {
  if (!Control) return nullptr;
  if (TComboHelper* helper = GetComboHelperOf(Control)) return helper;
  if (WithArrow) AddDropDownArrow(Control);
  TComboHelper* helper = NewComboHelper(PopupParent, Control);
  helper->AddBinding(Control, CaptionControlOf(Control), &CaptionReadText, &CaptionWriteText, &ButtonShowDown,
                     false);
  return helper;
}

// --- the arrow ---------------------------------------------------------------------

TIconAnchorHelper::TIconAnchorHelper(gui::TFrameControl* AControl, gui::TFrameImage* AImage)
    : Control(AControl), Image(AImage) {
  if (!Control) return;
  Control->GetEvents()->Add(gui::ceResized, this);
  Control->DoEvent(gui::ceResized, nullptr);
}

void TIconAnchorHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
  if (Tag != gui::ceResized || Sender != Control || !Image) return;
  const gui::TControlStyles* styles = Control->GetControlStyles();
  const double s = styles ? styles->ScaleFactorX : 1.0;
  Image->SetPosition(Control->Width - Image->Width - int32_t(std::trunc(8 * s)),
                     (Control->Height - Image->Height) / 2);
}

gui::TFrameImage* AddDropDownArrow(gui::TFrameControl* Control) {
  if (!Control) return nullptr;
  const gui::TControlStyles* styles = Control->GetControlStyles();
  const double s = styles ? styles->ScaleFactorX : 1.0;
  const int32_t w = std::max(int32_t(std::trunc(7 * s)), 1), h = std::max(int32_t(std::trunc(4 * s)), 1);
  core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(w, h, raster::pfA8R8G8B8.Get());
  if (!bitmap) return nullptr;
  uint32_t colour = styles ? styles->TextColor : 0xFF000000u;
  if (!(colour >> 24)) colour |= 0xFF000000u;
  for (int32_t r = 0; r < h; ++r) {
    auto* row = reinterpret_cast<uint32_t*>(bitmap->Lines8(r));
    for (int32_t x = r; x <= w - 1 - r; ++x) row[x] = colour;
  }
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmap(bitmap.Detach(), true, u"DropDownArrow");
  if (!image) return nullptr;
  auto* control = core::Create<gui::TFrameImage>(Control->CreateChildFrame());
  control->SetBitmap(image.Detach(), true, gui::TFrameImage::smFitControl);
  Control->GetTags()->Add(core::Create<TIconAnchorHelper>(Control, control));
  return control;
}

}  // namespace controls
