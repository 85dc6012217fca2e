/*
 * Builds a list whose rows are headers, check rows or rows with a delete button, inside a frame
 * that listens for all of them. The constructor of TGroupCheckListkBox subscribes its TGroupFrame
 * to the list, the list box and the content panel, and check rows add their check box, so resizes,
 * key presses and changes meet in TGroupFrame::HandleEvent, which sets the scroll bar, acts on
 * keys and calls the owner's callbacks. Delete buttons report to their own row instead, and both
 * the button and the Delete key end in Remove. Dragging is left to a helper that asks CanDropAt
 * for permission and has FillGhost build the dragged picture.
 */
#include "gui/lists/group_check_list.h"

#include <algorithm>
#include <utility>

#include "core/exceptions.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/sys_image.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/std_controls.h"
#include "gui/core/input_types.h"
#include "gui/lists/link_captions.h"
#include "gui/lists/row_drag.h"

namespace lists {

void RegisterDeleteButtonResources();

namespace {

constexpr uint16_t kCheckListSpace = 0x20, kCheckListDelete = 0x2E;
constexpr uint32_t kHeaderRuleColor = 0xFFD5DFE5;  // 213, 223, 229, opaque
// Out of 255, so about 78 % opaque. Unsigned because FillGhost shifts it left by 24 bits, which
// would not fit a signed 32-bit value.
constexpr uint32_t kGhostAlpha = 200;

struct TDeletePictures {
  // An entry is null when its picture could not be loaded.
  core::TRef<raster::TImage> Pictures[3];
  bool Loaded = false;
};

// Loaded once; never destroyed, so no picture is released during the
// program's static teardown after the units it needs have ended.
TDeletePictures& DeletePictures() {
  static TDeletePictures* pictures = new TDeletePictures;
  return *pictures;
}

// The drag helper takes a function pointer and a data pointer; Data is the control that the
// constructor stored beside this function.
bool CanDropThunk(void* Data, TFrameListItem* Row, int32_t Index) {
  return static_cast<TGroupCheckListkBox*>(Data)->CanDropAt(Row, Index);
}

}  // namespace

// Fills the array in the order normal, hot, pressed. Callers share the loaded pictures and must
// expect null entries.
void GetDeleteButtonPictures(core::TRef<raster::TImage> (&Pictures)[3]) {
  TDeletePictures& kept = DeletePictures();
  // The flag is set before the work, so a picture that fails stays null for the rest of the run
  // and is not tried again on a later call.
  if (!std::exchange(kept.Loaded, true)) {
    RegisterDeleteButtonResources();
    const char16_t* names[3] = {u"RES:DELETE_NORMAL.bmp", u"RES:DELETE_HOT.bmp", u"RES:DELETE_PRESSED.bmp"};
    for (int i = 0; i < 3; ++i) {
      try {
        kept.Pictures[i] = raster::LoadImageFile(names[i]);
      } catch (const core::TCommonException&) {
        kept.Pictures[i].Reset();
      }
    }
  }
  for (int i = 0; i < 3; ++i) Pictures[i] = kept.Pictures[i];
}

// --- TGroupFrame -----------------------------------------------------------------------

TGroupFrame::TGroupFrame(gui::TDrawFrame* AFrame) : TListBoxFrame(AFrame) {}

// Box and its ListBox are assigned one after the other while the control is being built; events
// that arrive before both are set are dropped.
void TGroupFrame::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TFrameListBox* box = Box ? Box->ListBox : nullptr;
  TFrameList* list = box ? box->List : nullptr;
  if (!box) return;
  if (Tag == gui::ceResized && (Sender == box || Sender == box->ContentPanel || Sender == list)) {
    UpdateScrollBar();
    return;
  }
  if (Sender == list && Tag == gui::ceUnhandledKeyboardEvent) {
    HandleKey(static_cast<gui::TKeyboardData*>(Param));
    return;
  }
  if (Sender == list && Tag == gui::ceActiveControlChanged) {
    CurrentChanged();
    return;
  }
  if (Tag == gui::ceChanged) {
    // The scroll bar follows the list even while Quiet_ is set; only the owner's callback is
    // withheld.
    if (Sender == list) UpdateScrollBar();
    if (Box->Quiet_) return;
    if (Box->OnChanged.Code) Box->OnChanged.Code(Box->OnChanged.Data, Box, Tag, Sender);
  }
}

// Sees only keys the list left unhandled. Space is consumed whatever the current row is, though it
// toggles check rows only, as SetChecked ignores the other kinds. Delete is consumed only on a
// removable row and otherwise stays unhandled.
void TGroupFrame::HandleKey(gui::TKeyboardData* Data) {
  if (!Data || Data->Handled || Data->Kind != gui::kkKeyDown || !Box) return;
  auto* item = dynamic_cast<TCheckListItem*>(Box->GetList() ? Box->GetList()->GetSelected() : nullptr);
  if (Data->Key == kCheckListSpace) {
    if (item) item->SetChecked(!item->IsChecked());
    Data->Handled = 1;
  } else if (Data->Key == kCheckListDelete && TCheckListItem::GetKind(item) == ckRemovable) {
    // The key record is the dispatcher's: it outlives the row freed here.
    Data->Handled = 1;
    item->Remove();
  }
}

void TGroupFrame::UpdateScrollBar() {
  TFrameListBox* box = Box ? Box->ListBox : nullptr;
  if (!box || !box->ContentPanel) return;
  // The bar shows only when the content is strictly taller: content of 300 in a box of 200 gets
  // one, content of 200 does not.
  box->SetScrollBars(box->ContentPanel->Height > box->Height ? TFrameScrollBox::sbVertical : 0);
}

// Headers never need to be current to be seen: when nothing but headers lies above the current
// row, the view scrolls to the very top. With header, header, check, check, reaching row 2 scrolls
// up, while row 3 finds the check row at 2 and leaves the view alone. A row of another class, such
// as a divider, also ends the search. The callback runs even when no row is current.
void TGroupFrame::CurrentChanged() {
  TFrameList* list = Box->GetList();
  const int32_t current = list ? list->GetItemIndex() : -1;
  if (current >= 0) {
    bool onlyHeaders = true;
    for (int32_t i = current - 1; i >= 0 && onlyHeaders; --i) {
      auto* row = dynamic_cast<TCheckListItem*>(list->GetItem(i));
      onlyHeaders = row && row->Kind == ckHeader;
    }
    if (onlyHeaders) Box->ListBox->ScrollIntoView({0, 0, 1, 1});
  }
  if (Box->OnSelectionChanged.Code) Box->OnSelectionChanged.Code(Box->OnSelectionChanged.Data, Box);
}

// --- TCheckListItem --------------------------------------------------------------------

TCheckListItem::TCheckListItem(TFrameList* AList, int32_t AIndex, TGroupCheckListkBox* ABox, uint8_t AKind)
    : TFrameListItem(AList, AIndex), Box(ABox), Kind(AKind) {
  // The caption comes first because the indent, the check box and the delete button are all
  // created as its children.
  gui::TFrameCaption* caption = GetCaption();
  if (Kind == ckHeader) {
    // The link colour on the row's own background (the second colour is what
    // the text is smoothed against).
    text::TFontParams font = caption->Font;
    font.Color = raster::ColorToFColor(StylesLinkColor(caption->GetControlStyles()));
    caption->SetFontOwn(font, gui::fgColors);
    return;
  }
  gui::TFramePanel* indent = gui::NewPanel(caption->CreateChildFrame(), u"indent");
  indent->HitMode = gui::TFramePanel::hmTransparent;
  indent->SetSize(ScaleX(Box ? Box->Indent : 12), 1);
  gui::TFrameControl* made = controls::CreateCheckBox(caption, u"check");
  auto* check = dynamic_cast<controls::TFrameCheckBox*>(made);
  if (Kind == ckCheck) {
    // Null if the control made is of another class; IsChecked then answers false and SetChecked
    // does nothing.
    CheckBox = check;
    made->SetTabStop(false);
    // This subscription is what turns a click on the check box into the owner's OnChanged, with
    // the check box as the sender.
    if (Box && Box->GroupFrame) made->GetEvents()->Add(gui::ceChanged, Box->GroupFrame);
    return;
  }
  // A removable item: the check box only gives the button its size.
  const int32_t w = std::max(made->Width, 1), h = std::max(made->Height, 1);
  made->Free();
  core::TRef<raster::TImage> pictures[3];
  GetDeleteButtonPictures(pictures);
  for (int i = 0; i < 3; ++i) {
    core::TRef<raster::TDirectBitmap> bitmap = raster::CreateDirectBitmap(w, h, true);
    if (!bitmap) continue;
    // Without a source picture the image is still made at the full size, so the three states keep
    // equal dimensions.
    if (raster::TBitmap* source = pictures[i] ? pictures[i]->GetBitmap() : nullptr) {
      const int32_t sw = source->Width(), sh = source->Size().Height;
      // Centres the picture: 9 wide in 13 starts at 2. A larger picture gives a negative start, 17
      // in 13 starting at -2, so its middle lands on the middle of the button.
      const int32_t x = (w - sw) / 2, y = (h - sh) / 2;
      bitmap->CopyRect(core::TRect{x, y, x + sw, y + sh}, source, core::TPoint{0, 0});
    }
    ButtonImages[i] = raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
  }
  Button = gui::AddImage(caption, ButtonImages[0].Get(), false);
  Button->SetName(u"remove");
  Button->HitAlphaThreshold = 128;  // the button's shape, not its square
  // The row itself listens to its button; HandleEvent passes these two codes on.
  Button->GetEvents()->AddCodes({gui::ceMouseEvent, gui::ceMouseLeave}, this);
}

// A removable row counts as checked by being in the list; a header never does.
bool TCheckListItem::IsChecked() const {
  if (Kind == ckRemovable) return true;
  return Kind == ckCheck && CheckBox && CheckBox->GetChecked();
}

void TCheckListItem::SetChecked(bool Value) {
  if (Kind == ckCheck && CheckBox) CheckBox->SetChecked(Value);
}

// Without a handler the row is removed. False means the handler refused and the row stays; after
// true the caller must not use the row.
bool TCheckListItem::Remove() {
  bool allow = true;
  if (Box && Box->OnRemoveQuery.Code) Box->OnRemoveQuery.Code(Box->OnRemoveQuery.Data, Box, this, allow);
  if (!allow) return false;
  // The memory outlives a handler that freed its own row (deferred freeing
  // of frame handlers); the callers touch nothing of the row afterwards.
  Free();
  return true;
}

// May be called again: the panel and the caption subscription are made once, and later calls only
// lay out anew. The cached sizes are dropped because MarginLeft changes the margins, and the
// caption is aligned before the line, which is placed from the caption's position.
void TCheckListItem::ShowHeaderLine() {
  MarginLeft = 8;
  InvalidateSizeCache();
  if (!HeaderLine) {
    HeaderLine = gui::NewPanel(CreateChildFrame(), u"headerline");
    HeaderLine->HitMode = gui::TFramePanel::hmTransparent;
    HeaderLine->SetColor(kHeaderRuleColor);
    if (gui::TFrameCaption* caption = FindCaption(false))
      caption->GetEvents()->AddCodes({gui::ceChanged, gui::ceResized}, this);
  }
  AlignCaption();
  PlaceHeaderLine();
  Changed(nullptr);
}

void TCheckListItem::PlaceHeaderLine() {
  gui::TFrameCaption* caption = FindCaption(false);
  if (!HeaderLine || !caption) return;
  const core::TPoint at = caption->GetPosition();
  // At scale 1, a caption at 20 with TextX 0 and 100 pixels of text gives left 125; a row 300 wide
  // gives right 276. In a row 140 wide right would be 116, so the maximum below turns the line
  // into zero width instead of a negative one.
  const int32_t left = at.X + caption->TextX + caption->DrawnTextWidth() + ScaleX(5);
  const int32_t right = Width - ScaleX(24);
  HeaderLine->SetBoundsRect(
      {left, at.Y + caption->Height / 2, std::max(left, right), at.Y + caption->Height / 2 + 1});
}

core::TRect TCheckListItem::GetMargins() {
  core::TRect m = TFrameListItem::GetMargins();
  // MarginLeft and MarginRight are kept unscaled and are scaled here on each call.
  m.Left += ScaleX(MarginLeft);
  m.Right += ScaleX(MarginRight);
  return m;
}

void TCheckListItem::Resized() {
  TFrameListItem::Resized();
  // The right end of the line is measured from Width, so it must move with each resize.
  PlaceHeaderLine();
}

// State indexes ButtonImages, so it must be below 3. The state is kept even when its image is
// missing; the button then goes on showing the previous one.
void TCheckListItem::SetButtonState(uint8_t State) {
  if (ButtonState == State) return;
  ButtonState = State;
  if (Button && ButtonImages[State])
    Button->SetBitmap(ButtonImages[State].Get(), false, gui::TFrameImage::smKeep);
}

// A click needs both the press and the release on the button. Dragging off while holding shows the
// normal picture and disarms it; coming back with the mouse captured arms it again.
void TCheckListItem::HandleButtonMouse(gui::TMouseEx* Mouse) {
  if (!Mouse || !Button) return;
  const core::TPoint p = Mouse->Pos;
  const bool inside = Mouse->Hit != 0 && Button->ContainsPoint(p.X, p.Y);
  const bool leftHeld = (Mouse->Shift & gui::ssLeft) != 0;
  if (Mouse->Kind == gui::maUp && Mouse->Button == gui::mbLeft) {
    // Read before SetButtonState below overwrites the pressed state.
    const bool fire = ButtonState == bsPressed && inside;
    SetButtonState(inside ? bsHot : bsNormal);
    if (fire) Remove();  // the last step: the row may be gone after it
    return;
  }
  // When the left button is held but the press began elsewhere, no branch applies and the state
  // stays as it was, so releasing over the button does not remove the row.
  if (!inside)
    SetButtonState(bsNormal);
  else if ((Mouse->Kind == gui::maDown && Mouse->Button == gui::mbLeft) || (leftHeld && Mouse->Captured))
    SetButtonState(bsPressed);
  else if (!leftHeld)
    SetButtonState(bsHot);
}

void TCheckListItem::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Button && Sender == Button) {
    if (Tag == gui::ceMouseEvent)
      HandleButtonMouse(static_cast<gui::TMouseEx*>(Param));
    else if (Tag == gui::ceMouseLeave)
      SetButtonState(bsNormal);
    // Leaves at once, since HandleButtonMouse may have freed the row.
    return;
  }
  TFrameListItem::HandleEvent(Sender, Tag, Param);
  // The line starts where the text ends, so a new text or size of the caption moves it.
  // FindCaption(false) avoids creating a caption just to compare.
  if (HeaderLine && Sender == FindCaption(false) && (Tag == gui::ceChanged || Tag == gui::ceResized))
    PlaceHeaderLine();
}

// --- TGroupCheckListkBox ---------------------------------------------------------------

TGroupCheckListkBox::TGroupCheckListkBox(gui::TDrawFrame* AFrame, bool AFillParent)
    : gui::TFrameControl(AFrame) {
  if (AFillParent && Parent) {
    // Set only together with the subscription below; Dispose relies on it to know whether there is
    // one to remove.
    FillParent_ = 1;
    Parent->GetEvents()->Add(gui::ceResized, this);
  }
  GroupFrame = core::Create<TGroupFrame>(CreateChildFrame());
  GroupFrame->Box = this;
  GroupFrame->SetBackground(0xFFFFFFFF);
  ListBox = CreateFrameListBox(GroupFrame, u"list");
  // Automatic bars are off because TGroupFrame::UpdateScrollBar decides about the vertical one.
  ListBox->SetAutoScrollBars(false);
  ListBox->SetScrollBars(0);
  // Rows span the view (the header rule reaches to near its right edge).
  ListBox->ListFillsContent = 1;
  ListBox->NoHorzScroll = 1;
  if (ListBox->ViewPanel) ListBox->ViewPanel->SetColor(0);
  if (ListBox->ContentPanel) {
    ListBox->ContentPanel->SetColor(0);
    ListBox->ContentPanel->GetEvents()->Add(gui::ceResized, GroupFrame);
  }
  ListBox->GetEvents()->Add(gui::ceResized, GroupFrame);
  ListBox->List->GetEvents()->AddCodes(
      {gui::ceChanged, gui::ceActiveControlChanged, gui::ceUnhandledKeyboardEvent, gui::ceResized},
      GroupFrame);
  TDragDropFrameListHelper* drag = GetDragDropFrameListHelper(ListBox->List, ListBox);
  drag->OnCanDropAt = {&CanDropThunk, this};
  drag->OnCreateGhost = {[](void* Data, TFrameListItem* Row, gui::TFrameControl* Ghost) {
                           static_cast<TGroupCheckListkBox*>(Data)->FillGhost(Row, Ghost);
                         },
                         this};
  // Comes last so that the first resize finds GroupFrame and the subscriptions in place.
  FitParent();
}

void TGroupCheckListkBox::Dispose() {
  // The parent may live on, and must not send its resizes to a disposed control.
  if (FillParent_ && Parent && Parent->Events) Parent->Events->Remove(gui::ceResized, this);
  gui::TFrameControl::Dispose();
}

void TGroupCheckListkBox::FitParent() {
  if (FillParent_ && Parent) SetBoundsRect({0, 0, Parent->Width, Parent->Height});
}

// Second half of following the parent: FitParent copies the parent's size to this control, and
// this passes it to GroupFrame.
void TGroupCheckListkBox::Resized() {
  if (GroupFrame) GroupFrame->SetSize(Width, Height);
  gui::TFrameControl::Resized();
}

void TGroupCheckListkBox::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Sender == Parent && Tag == gui::ceResized) {
    FitParent();
    return;
  }
  gui::TFrameControl::HandleEvent(Sender, Tag, Param);
}

// An index equal to the count appends; an index outside 0..count or an unknown kind makes nothing
// and answers nil. The kind test needs ckRemovable to stay the largest kind value.
TCheckListItem* TGroupCheckListkBox::InsertItem(int32_t AIndex, uint8_t AKind, const core::UString& Text) {
  TFrameList* list = GetList();
  if (!list || AIndex < 0 || AIndex > list->GetCount() || AKind > ckRemovable) return nullptr;
  // Creating the row and setting its text inside one update gives a single layout and a single
  // Changed event.
  list->BeginUpdate();
  auto* item = core::Create<TCheckListItem>(list, AIndex, this, AKind);
  item->GetCaption()->SetCaption(Text);
  list->EndUpdate();
  return item;
}

TCheckListItem* TGroupCheckListkBox::AddHeader(const core::UString& Text) {
  return InsertItem(GetCount(), ckHeader, Text);
}

TCheckListItem* TGroupCheckListkBox::AddCheckItem(const core::UString& Text, bool Checked) {
  TCheckListItem* item = InsertItem(GetCount(), ckCheck, Text);
  if (item) {
    // The initial state is not a change by the user, so OnChanged is held back. The former value
    // is put back rather than 0, which keeps an outer quiet section quiet.
    const uint8_t quiet = std::exchange(Quiet_, 1);
    item->SetChecked(Checked);
    Quiet_ = quiet;
  }
  return item;
}

TCheckListItem* TGroupCheckListkBox::AddRemovableItem(const core::UString& Text) {
  return InsertItem(GetCount(), ckRemovable, Text);
}

void TGroupCheckListkBox::Clear() {
  // Goes straight to the list and not through Remove, so OnRemoveQuery is not asked.
  if (TFrameList* list = GetList()) list->Clear();
}

int32_t TGroupCheckListkBox::GetCount() const { return GetList() ? GetList()->GetCount() : 0; }

// Answers nil for a bad index and also for a row of another class, such as a divider.
TCheckListItem* TGroupCheckListkBox::GetItem(int32_t AIndex) const {
  return GetList() ? dynamic_cast<TCheckListItem*>(GetList()->GetItem(AIndex)) : nullptr;
}

int32_t TGroupCheckListkBox::GetItemGroup(int32_t AIndex) const {
  const TCheckListItem* item = GetItem(AIndex);
  return item ? item->Group : -1;
}

int32_t TGroupCheckListkBox::GetItemIndex() const { return GetList() ? GetList()->GetItemIndex() : -1; }

// Without a header in the first row any position is allowed. Otherwise a row stays in its group,
// judged by the row just above the drop position. With header (group 1), a (1), header (2), b (2),
// row a may go to 1 or 2 but not to 3, where the second header is above. A header must therefore
// carry the same Group as its rows, or nothing could be dropped right below it.
bool TGroupCheckListkBox::CanDropAt(TFrameListItem* Dragged, int32_t AIndex) const {
  TFrameList* list = GetList();
  if (!list || list->GetCount() == 0) return true;
  const TCheckListItem* first = GetItem(0);
  if (!first || first->Kind != ckHeader) return true;
  // Position 0 would put the row above the first header.
  if (AIndex < 1) return false;
  const TCheckListItem* before = GetItem(AIndex - 1);
  if (!list->GetItem(AIndex - 1)) return false;
  const auto* dragged = dynamic_cast<const TCheckListItem*>(Dragged);
  return !dragged || (before && before->Group == dragged->Group);
}

// Builds a look-alike from new controls and leaves the row untouched. A row that is no
// TCheckListItem gets its text only.
void TGroupCheckListkBox::FillGhost(TFrameListItem* Row, gui::TFrameControl* Ghost) {
  auto* item = dynamic_cast<TCheckListItem*>(Row);
  if (!Row || !Ghost) return;
  TListBoxFrame* frame = CreateListBoxFrame(Ghost, u"ghostframe");
  frame->SetBoundsRect({0, 0, Ghost->Width, Ghost->Height});
  frame->Padding = {};
  frame->SetColor(GetList() ? GetList()->Color : 0);
  gui::TFramePanel* panel = gui::NewPanel(frame->CreateChildFrame(), u"ghostpanel");
  // The "def" state of "default" (the styles' DefaultBack), white without styles.
  uint32_t background = 0xFFFFFFFF;
  if (gui::TControlStyles* styles = GetControlStyles(); styles && styles->DefaultState)
    background = styles->DefaultBack;
  // Replaces the alpha byte and keeps the colour: 0xFFF0F0F0 becomes 0xC8F0F0F0.
  panel->SetColor((background & 0x00FFFFFF) | kGhostAlpha << 24);
  gui::TFrameCaption* own = Row->FindCaption(false);
  gui::TFrameCaption* caption = gui::NewCaption(panel->CreateChildFrame(), u"ghostcaption");
  if (own) {
    caption->SetBoundsRect(own->GetBoundsRect());
    caption->SetFont(own->Font, 0);
  }
  if (TCheckListItem::GetKind(item) == ckCheck) {
    gui::TFrameControl* made = controls::CreateCheckBox(caption, u"ghostcheck");
    // Nothing is subscribed to this check box here, unlike the one in the row, so copying the
    // state does not reach OnChanged.
    if (auto* check = dynamic_cast<controls::TFrameCheckBox*>(made)) check->SetChecked(item->IsChecked());
    made->SetEnabled(false);
  } else if (TCheckListItem::GetKind(item) == ckRemovable && item->ButtonImages[0]) {
    gui::TFrameImage* image = gui::AddImage(caption, item->ButtonImages[0].Get(), false);
    image->SetEnabled(false);
  }
  caption->SetCaption(own ? own->Caption : core::UString());
}

// The new control is a child of Parent; with FillParent it also takes Parent's size now and at
// each later resize.
TGroupCheckListkBox* CreateGroupCheckListBox(gui::TFrameControl* Parent, bool FillParent) {
  if (!Parent) return nullptr;
  return core::Create<TGroupCheckListkBox>(Parent->CreateChildFrame(), FillParent);
}

}  // namespace lists
