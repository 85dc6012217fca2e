#include "gui/controls/prop_list.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/exceptions.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/std_controls.h"
#include "gui/core/frame_panel.h"
#include "gui/lists/link_captions.h"

namespace controls {

// --- TFramePropItem ---------------------------------------------------------------

TFramePropItem::TFramePropItem(gui::TDrawFrame* Frame, int32_t Kind) : TFrameControl(Frame), Kind_(Kind) {
  if (Kind == lkRadio) {
    auto* radio = dynamic_cast<TFrameRadioButton*>(CreateRadioButton(this, u"Label"));
    XYL_ASSERT(radio, "The radio button creator made no radio button");
    radio->SetAutoSize(false);  // the row gives it the label column's width
    Label = radio;
    Caption = radio->GetCaptionControl();
  } else if (Kind == lkCheck) {
    auto* check = dynamic_cast<TFrameCheckBox*>(CreateCheckBox(this, u"Label"));
    XYL_ASSERT(check, "The check box creator made no check box");
    check->SetAutoSize(false);
    Label = check;
    Caption = check->GetCaptionControl();
  } else {
    Kind_ = lkCaption;
    Caption = core::Create<gui::TFrameCaption>(CreateChildFrame());
    Caption->SetName(u"Label");
    Label = Caption;
  }
  Caption->SetAllowEllipsis(true);
  Label->GetEvents()->Add(gui::ceChanged, this);
}

void TFramePropItem::Dispose() {
  Detach();
  Editor = nullptr;
  TFrameControl::Dispose();
  Label = nullptr;
  Caption = nullptr;
}

void TFramePropItem::Detach() {
  if (!List) return;
  TFramePropList* list = List;
  TFramePropItem* removed = list->Remove(ListIndex);
  XYL_ASSERT(removed == this, "A property row was not at its recorded index");
  List = nullptr;
}

void TFramePropItem::SetEditor(gui::TFrameControl* Control) {
  if (Control == Editor) return;
  if (Editor && Editor->Events) Editor->Events->RemoveHandler(this);
  Editor = Control;
  if (Editor) Editor->GetEvents()->AddCodes({gui::ceChanged, gui::ceDisposing}, this);
}

void TFramePropItem::SetChecked(bool Checked) {
  if (auto* radio = dynamic_cast<TFrameRadioButton*>(Label)) {
    radio->SetChecked(Checked);
    if (Checked) UncheckGroup();  // also when it was checked already
  } else if (auto* check = dynamic_cast<TFrameCheckBox*>(Label)) {
    check->SetChecked(Checked);
  }
}

bool TFramePropItem::GetChecked() {
  if (auto* radio = dynamic_cast<TFrameRadioButton*>(Label)) return radio->Checked;
  if (auto* check = dynamic_cast<TFrameCheckBox*>(Label)) return check->GetChecked();
  return false;
}

bool TFramePropItem::SetValueText(const core::UString& Text) {
  if (OnSetText) return OnSetText(this, Text);
  if (auto* panel = dynamic_cast<gui::TFramePanel*>(Editor)) {
    panel->SetStyleName(Text);
    return true;
  }
  if (auto* edit = dynamic_cast<TFrameEdit*>(Editor)) {
    edit->SetText(Text);
    return true;
  }
  return false;
}

core::UString TFramePropItem::GetValueText(const core::UString& Default) {
  if (OnGetText) return OnGetText(this, Default);
  if (auto* panel = dynamic_cast<gui::TFramePanel*>(Editor)) return panel->Text;
  if (auto* edit = dynamic_cast<TFrameEdit*>(Editor)) return edit->GetText();
  return Default;
}

void TFramePropItem::SetLink(const core::UString& Text) {
  if (!LinkFollowed_ && Caption) {
    lists::GetHyperlinkHelper(Caption);
    Caption->GetEvents()->Add(gui::ceClick, this);
    LinkFollowed_ = true;
  }
  LinkText = Text;
}

void TFramePropItem::Layout() { LayoutTo(List ? List->UsableWidth() : Width); }

void TFramePropItem::LayoutTo(int32_t Usable) {
  const int32_t u = std::max(Usable, 0);
  const float fraction = List ? List->CaptionFraction : 0.6f;
  const int32_t gap = List ? List->ColumnGap : ScaleX(8);
  const int32_t c = int32_t(std::lround(double(u) * double(fraction)));
  const bool labelShown = Label && Label->GetVisible();
  int32_t g = 0, editorWidth = u;
  if (labelShown) {
    // The label's own height at the column's width (a check or radio box
    // keeps the height its style gives it).
    Label->SetSize(c, Caption ? Caption->GetHeight() : Label->Height);
    g = Label->Height;
    editorWidth = u - gap - c;
  }
  int32_t h = g;
  if (Editor) {
    Editor->SetSize(std::max(editorWidth, 0), Editor->Height);
    h = std::max(Editor->Height, g);
    if (labelShown) Label->SetPosition(0, (h - Label->Height) / 2);
    Editor->SetPosition(u - Editor->Width, (h - Editor->Height) / 2);
  } else if (labelShown) {
    Label->SetSize(u, g);
    Label->SetPosition(0, 0);
  }
  SetSize(u, h);
}

void TFramePropItem::UncheckGroup() {
  if (!List) return;
  // By index: a reported label change may change the list meanwhile.
  for (int32_t i = 0; List && i < List->Count(); ++i) {
    TFramePropItem* row = List->Items[size_t(i)];
    if (row != this && row->Kind_ == lkRadio && row->RadioGroup == RadioGroup)
      if (auto* radio = dynamic_cast<TFrameRadioButton*>(row->Label)) radio->SetChecked(false);
  }
}

void TFramePropItem::ReportChange() {
  if (ChangeLock != 0 || !List || !List->OnItemChange) return;
  // A handler may free this row or the whole list (and with them the
  // control whose event is being reported): their memory waits until the
  // report is over, also when the handler runs a form loop of its own.
  gui::THandlerScope keep;
  const TFramePropList::TItemChange handler = List->OnItemChange;  // the list may go meanwhile
  struct TLock {
    int32_t& Lock;
    ~TLock() { --Lock; }
  } lock{++ChangeLock};
  handler(List, this);
}

void TFramePropItem::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Sender && Sender == Label && Tag == gui::ceChanged) {
    if (Kind_ == lkRadio && GetChecked()) UncheckGroup();
    if (NotifyLabel) ReportChange();
    return;
  }
  if (Sender && Sender == Editor) {
    if (Tag == gui::ceChanged) {
      ReportChange();
      return;
    }
    if (Tag == gui::ceDisposing) {
      Editor = nullptr;
      return;
    }
  }
  if (Sender && Sender == Caption && Tag == gui::ceClick && LinkFollowed_) {
    SetValueText(LinkText);
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

// --- TFramePropList ---------------------------------------------------------------

TFramePropList::TFramePropList(gui::TDrawFrame* Frame) : TFrameScrollBox(Frame) {
  ColumnGap = ScaleX(8);
  RowGap = ScaleY(8);
}

void TFramePropList::Dispose() {
  Clear();
  TFrameScrollBox::Dispose();
}

TFramePropItem* TFramePropList::GetItem(int32_t Index) const {
  return Index >= 0 && Index < Count() ? Items[size_t(Index)] : nullptr;
}

void TFramePropList::Add(TFramePropItem* Item) {
  XYL_ASSERT(Item, "Nil property row added");
  const bool moved = MoveItem(Item->List == this ? Count() - 1 : Count(), Item);
  XYL_ASSERT(moved, "A property row could not be placed last");
}

void TFramePropList::Renumber(int32_t From, int32_t To) {
  for (int32_t i = std::max(From, 0); i <= To && i < Count(); ++i) Items[size_t(i)]->ListIndex = i;
}

bool TFramePropList::MoveItem(int32_t Index, TFramePropItem* Item) {
  XYL_ASSERT(Item, "Nil property row moved");
  if (Item->List != this) {
    if (Index < 0 || Index > Count()) return false;
    Item->Detach();
    Items.insert(Items.begin() + Index, Item);
    Item->List = this;
    Renumber(Index, Count() - 1);
    return true;
  }
  const int32_t from = Item->ListIndex;
  XYL_ASSERT(from >= 0 && from < Count() && Items[size_t(from)] == Item,
             "A property row was not at its recorded index");
  if (Index < 0 || Index >= Count()) return false;
  if (Index < from)
    std::rotate(Items.begin() + Index, Items.begin() + from, Items.begin() + from + 1);
  else if (Index > from)
    std::rotate(Items.begin() + from, Items.begin() + from + 1, Items.begin() + Index + 1);
  Renumber(std::min(from, Index), std::max(from, Index));
  return true;
}

TFramePropItem* TFramePropList::Remove(int32_t Index) {
  TFramePropItem* row = GetItem(Index);
  if (!row) return nullptr;
  Items.erase(Items.begin() + Index);
  row->List = nullptr;
  row->ListIndex = -1;
  Renumber(Index, Count() - 1);
  return row;
}

void TFramePropList::Clear() {
  while (!Items.empty()) {
    TFramePropItem* row = Remove(Count() - 1);
    row->Free();  // the content panel's reference
  }
}

int32_t TFramePropList::UsableWidth() const {
  return (ViewPanel ? ViewPanel->Width : Width) - Margins.Left - Margins.Right;
}

void TFramePropList::LayoutItems() {
  if (LayingOut_ || !ContentPanel) return;
  LayingOut_ = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{LayingOut_};
  // Sizing the content may bring or drop the vertical bar, which changes the
  // view's width: one more round for that.
  for (int32_t round = 0; round < 2; ++round) {
    const int32_t usable = UsableWidth();
    int64_t y = Margins.Top;
    int32_t widest = 0;
    for (size_t i = 0; i < Items.size(); ++i) {
      TFramePropItem* row = Items[i];
      if (i > 0) y += RowGap;
      row->LayoutTo(usable);
      row->SetPosition(Margins.Left, int32_t(std::min<int64_t>(y, INT32_MAX)));
      y += row->Height;
      widest = std::max(widest, row->Width);
    }
    const int64_t w = int64_t(widest) + Margins.Left + Margins.Right;
    const int64_t h = y + Margins.Bottom;
    ContentPanel->SetSize(int32_t(std::clamp<int64_t>(w, 0, INT32_MAX)),
                          int32_t(std::clamp<int64_t>(h, 0, INT32_MAX)));
    if (UsableWidth() == usable) break;
  }
}

void TFramePropList::Resized() {
  // The rows follow the view's width, so the content never needs to be
  // wider than the view: narrowed first, a shrinking list does not make a
  // horizontal bar only to drop it again once the rows are laid out.
  if (ContentPanel) {
    const int32_t view = Width - (VertScrollBar ? VertScrollBar->Width : 0);
    if (ContentPanel->Width > view) ContentPanel->SetSize(std::max(view, 0), ContentPanel->Height);
  }
  TFrameScrollBox::Resized();
  LayoutItems();
}

TFramePropList* CreateFramePropList(gui::TFrameControl* Parent, const core::UString& Name) {
  if (!Parent) return nullptr;
  auto* list = core::Create<TFramePropList>(Parent->CreateChildFrame());
  list->SetName(Name);
  return list;
}

TFramePropItem* AddPropItem(TFramePropList* List, int32_t Kind, const core::UString& Caption) {
  if (!List) return nullptr;
  auto* row = core::Create<TFramePropItem>(List->CreateChildFrame(), Kind);
  if (row->Caption) row->Caption->SetCaption(Caption);
  List->Add(row);
  return row;
}

}  // namespace controls
