#include "gui/lists/list_box.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/exceptions.h"
#include "gui/core/frame_panel.h"
#include "gui/core/input_types.h"
#include "gui/lists/control_move.h"
#include "gui/lists/drag_drop.h"
#include "render3d/draw_surface.h"

namespace lists {

namespace {

constexpr uint16_t kKeyPageUp = 33, kKeyPageDown = 34, kKeyEscape = 27, kKeyA = 65;
constexpr int32_t kWheelKind = 4;

core::TRect BoundsOf(gui::TFrameControl* Control) {
  const core::TPoint p = Control->GetPosition();
  return {p.X, p.Y, p.X + Control->Width, p.Y + Control->Height};
}

}  // namespace

// --- TFrameListBox -------------------------------------------------------------------

TFrameListBox::TFrameListBox(gui::TDrawFrame* Frame) : TFrameScrollBox(Frame) {
  if (const gui::TControlStyles* styles = GetControlStyles()) ViewPanel->SetColor(styles->TextBack);
}

void TFrameListBox::InitList() {
  List = CreateList(CreateChildFrame());
  List->SetName(u"list");
  List->SetColor(0);
  ListFillsContent = 0;
  List->GetEvents()->AddCodes(
      {gui::ceChanged, gui::ceMouseEvent, gui::ceUnhandledKeyboardEvent, gui::ceActiveControlChanged}, this);
  LayoutList();
}

TFrameList* TFrameListBox::CreateList(gui::TDrawFrame* Frame) { return core::Create<TFrameList>(Frame); }

int32_t TFrameListBox::ContentTop() const { return ContentPanel->GetPosition().Y; }

void TFrameListBox::LayoutList() {
  if (!List) return;
  int32_t w = List->GetWidth();
  int32_t h = List->GetHeightAt(w);
  ContentPanel->SetSize(w, h);
  if (ContentPanel->Width < ViewPanel->Width) {
    ContentPanel->SetSize(ViewPanel->Width, h);
    ContentPanel->SetPosition(0, ContentTop());
  } else if (NoHorzScroll && ContentPanel->Width > ViewPanel->Width) {
    ContentPanel->SetSize(ViewPanel->Width, ContentPanel->Height);
    ContentPanel->SetPosition(0, ContentTop());
    w = ContentPanel->Width;
    h = ContentPanel->Height;
  }
  if (ContentPanel->Height <= ViewPanel->Height) ContentPanel->SetPosition(ContentPanel->GetPosition().X, 0);
  if (ListFillsContent)
    List->SetSize(ContentPanel->Width, ContentPanel->Height);
  else
    List->SetSize(w, h);
  if (ClipToView && ViewPanel->Width < w) {
    w = ViewPanel->Width;
    ContentPanel->SetSize(w, h);
  }
  const int32_t rows = List->GetCount();
  if ((ListBoxFlags & lbUniformRows) && rows > 0)
    SetVertScrollSteps(ContentPanel->Height / rows, ViewPanel->Height);
}

void TFrameListBox::ScrollIntoView(const core::TRect& Rect) {
  const int32_t top = ContentTop();
  const int32_t x = ContentPanel->GetPosition().X;
  if (Rect.Top + top < 0)
    ContentPanel->SetPosition(x, -Rect.Top);
  else if (Rect.Bottom + top >= ViewPanel->Height)
    ContentPanel->SetPosition(x, ViewPanel->Height - Rect.Bottom);
}

void TFrameListBox::ScrollControlIntoView(gui::TFrameControl* Control) {
  if (!Control) return;
  core::TRect r = BoundsOf(Control);
  // Rows sit in the list, which sits in the content panel.
  if (Control->Parent == List) r = gui::OffsetRect(r, List->GetPosition().X, List->GetPosition().Y);
  ScrollIntoView(r);
}

void TFrameListBox::ScrollToSelected() {
  if (List) ScrollControlIntoView(List->GetSelected());
}

int32_t TFrameListBox::GetWidth() { return (List ? List->GetWidth() : 0) + (Width - ViewPanel->Width); }

bool TFrameListBox::ContainsPoint(int32_t X, int32_t Y) {
  return ClickFocus && X >= 0 && X < Width && Y >= 0 && Y < Height;
}

void TFrameListBox::MouseEvent(gui::TMouseEx* Mouse) {
  TFrameScrollBox::MouseEvent(Mouse);
  if (ClickFocus && Mouse->Kind == gui::maDown && !Mouse->Captured && List && List->GetTabStop())
    List->SetFocus();
}

void TFrameListBox::Resized() {
  TFrameScrollBox::Resized();
  LayoutList();
}

void TFrameListBox::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Sender && Sender == List) {
    switch (Tag) {
      case gui::ceChanged:
        LayoutList();
        return;
      case gui::ceUnhandledKeyboardEvent:
        HandleListKey(static_cast<gui::TKeyboardData*>(Param));
        return;
      case gui::ceMouseEvent:
        HandleWheel(static_cast<gui::TMouseEx*>(Param));
        return;
      case gui::ceActiveControlChanged:
        ScrollToSelected();
        return;
      default:
        break;
    }
  }
  TFrameScrollBox::HandleEvent(Sender, Tag, Param);
}

void TFrameListBox::HandleListKey(gui::TKeyboardData* Data) {
  if (!Data || Data->Handled || Data->Kind != gui::kkKeyDown) return;
  const uint32_t keys = uint32_t(Data->Shift) & gui::kShiftKeysMask;
  if (Data->Key == kKeyPageDown && !(keys & gui::ssCtrl)) {
    PageDown();
    Data->Handled = 1;
  } else if (Data->Key == kKeyPageUp && !(keys & gui::ssCtrl)) {
    PageUp();
    Data->Handled = 1;
  } else if (Data->Key == kKeyA && keys == gui::ssCtrl) {
    if (List->MultiSelect) List->MarkAll();
    Data->Handled = 1;
  }
}

// The last row, walking down from From through selectable enabled rows,
// whose bottom edge lies in [Top, Top + ViewH] and beyond all earlier bottoms.
static TFrameListItem* LastBottomInBand(TFrameList* List, TFrameListItem* From, int32_t Top, int32_t ViewH) {
  TFrameListItem* best = nullptr;
  int32_t bestBottom = INT32_MIN;
  for (TFrameListItem* row = From; row; row = List->FindNextItem(row, true)) {
    const int32_t bottom = row->GetPosition().Y + row->Height;
    if (bottom > Top + ViewH) break;
    if (bottom >= Top && bottom > bestBottom) {
      best = row;
      bestBottom = bottom;
    }
  }
  return best;
}

static TFrameListItem* FirstTopInBand(TFrameList* List, TFrameListItem* From, int32_t Top, int32_t ViewH) {
  TFrameListItem* best = nullptr;
  int32_t bestTop = INT32_MAX;
  for (TFrameListItem* row = From; row; row = List->FindPrevItem(row, true)) {
    const int32_t top = row->GetPosition().Y;
    if (top < Top) break;
    if (top <= Top + ViewH && top < bestTop) {
      best = row;
      bestTop = top;
    }
  }
  return best;
}

void TFrameListBox::PageDown() {
  TFrameListItem* current = List->GetSelected();
  TFrameListItem* target = nullptr;
  if (current) {
    ScrollToSelected();
    const int32_t viewH = ViewPanel->Height;
    target = LastBottomInBand(List, current, -ContentTop(), viewH);
    if (!target || target == current) {
      target = LastBottomInBand(List, current, current->GetPosition().Y, viewH);
      if (!target) target = current;
    }
  } else {
    target = List->FindNextItem(nullptr, true);
  }
  if (target) List->SetActiveControl(target);
}

void TFrameListBox::PageUp() {
  TFrameListItem* current = List->GetSelected();
  TFrameListItem* target = nullptr;
  if (current) {
    ScrollToSelected();
    const int32_t viewH = ViewPanel->Height;
    target = FirstTopInBand(List, current, -ContentTop(), viewH);
    if (!target || target == current) {
      target = FirstTopInBand(List, current, current->GetPosition().Y + current->Height - viewH, viewH);
      if (!target) target = current;
    }
  } else {
    target = List->FindNextItem(nullptr, true);
  }
  if (target) List->SetActiveControl(target);
}

void TFrameListBox::HandleWheel(gui::TMouseEx* Mouse) {
  if (!Mouse || Mouse->Kind != kWheelKind) return;
  if (ContentPanel->Height <= ViewPanel->Height) return;
  int32_t step = VertSteps.Line;
  if (!(ListBoxFlags & lbFixedWheelStep)) {
    // One text row: the height of a one-line row of this list.
    TFrameListItem* first = List->FindNextItem(nullptr, false);
    step = first ? first->Height : Scale(20);
  }
  const core::TPoint p = ContentPanel->GetPosition();
  ContentPanel->SetPosition(p.X, gui::AddClamped(p.Y, int32_t(int64_t(step) * Mouse->WheelDelta)));
}

TFrameListBox* CreateFrameListBox(gui::TFrameControl* Parent, const core::UString& Name) {
  if (!Parent) return nullptr;
  auto* box = core::Create<TFrameListBox>(Parent->CreateChildFrame());
  box->InitList();
  box->SetName(Name);
  return box;
}

// --- TListBoxFrame -------------------------------------------------------------------

TListBoxFrame::TListBoxFrame(gui::TDrawFrame* Frame) : TFrameControl(Frame) {
  Theme = gui::GetListTheme(GetControlStyles());
  core::AddRef(Theme);
  const int32_t px = ScaleX(2), py = ScaleY(2);
  Padding = {px, py, px, py};
}

void TListBoxFrame::Dispose() {
  core::Free(std::exchange(Theme, nullptr));
  TFrameControl::Dispose();
}

uint32_t TListBoxFrame::GetColor() {
  if (OwnColorSet) return OwnColor;
  const gui::TColorStyles* styles = Theme ? Theme->Styles : GetControlStyles();
  return styles ? styles->DkShadow3D : 0;
}

uint32_t TListBoxFrame::ShadowColor() {
  const gui::TColorStyles* styles = Theme ? Theme->Styles : GetControlStyles();
  return styles ? styles->Light3D : 0;
}

void TListBoxFrame::SetColor(uint32_t Color) {
  const uint32_t before = GetColor();
  OwnColor = Color;
  OwnColorSet = 1;
  if (GetColor() != before) Invalidate();
}

void TListBoxFrame::SetBackground(uint32_t Color) {
  const bool changed = ((Background >> 24) != 0) != ((Color >> 24) != 0);
  Background = Color;
  if (changed) Invalidate();
}

void TListBoxFrame::LayoutChild() {
  gui::TFrameControl* child = FirstChild();
  if (!child) return;
  child->SetPosition(Padding.Left, Padding.Top);
  child->SetSize(Width - Padding.Left - Padding.Right, Height - Padding.Top - Padding.Bottom);
}

void TListBoxFrame::ChildInserted(gui::TFrameControl* Child) {
  TFrameControl::ChildInserted(Child);
  LayoutChild();
}

void TListBoxFrame::Resized() {
  TFrameControl::Resized();
  LayoutChild();
}

void TListBoxFrame::StyleChanged() { Invalidate(); }

void TListBoxFrame::GetPaintRect(core::TRect& R) {
  TFrameControl::GetPaintRect(R);
  if (!OwnColorSet) {
    R.Right = std::max(R.Right, Width + 1);
    R.Bottom = std::max(R.Bottom, Height + 1);
  }
}

void TListBoxFrame::Paint(render3d::TDrawSurfaceEx* Canvas) {
  const int32_t w = Width, h = Height;
  if (Background >> 24) Canvas->FillRect({0, 0, w, h}, Background);
  const uint32_t c = GetColor();
  Canvas->FillRect({0, 0, w, 1}, c);
  Canvas->FillRect({0, 1, 1, h - 1}, c);
  Canvas->FillRect({w - 1, 1, w, h - 1}, c);
  Canvas->FillRect({0, h - 1, w, h}, c);
  if (!OwnColorSet) {
    const uint32_t s = ShadowColor();
    Canvas->FillRect({w, 1, w + 1, h + 1}, s);
    Canvas->FillRect({1, h, w, h + 1}, s);
  }
}

TListBoxFrame* CreateListBoxFrame(gui::TFrameControl* Parent, const core::UString& Name) {
  if (!Parent) return nullptr;
  auto* frame = core::Create<TListBoxFrame>(Parent->CreateChildFrame());
  frame->SetName(Name);
  return frame;
}

// --- TMouseListBoxHelper ---------------------------------------------------------------

TMouseListBoxHelper::TMouseListBoxHelper(TFrameListBox* Box) : ListBox(Box) {
  Box->ViewPanel->HitMode = gui::TFramePanel::hmNormal;
  Box->List->GetEvents()->Add(gui::ceKeyboardEvent, this);
  Box->GetEvents()->AddCodes({gui::ceDisposing, gui::ceChanged, gui::ceFocusChanged}, this);
  Box->ContentPanel->GetEvents()->Add(gui::ceMoved, this);
  Box->ViewPanel->GetEvents()->AddCodes({gui::ceMouseEvent, gui::ceMouseLeave}, this);
}

TMouseListBoxHelper* GetMouseListBoxHelper(TFrameListBox* Box) {
  if (!Box || !Box->List) return nullptr;
  if (auto* helper = Box->FindTag<TMouseListBoxHelper>()) return helper;
  auto* helper = core::Create<TMouseListBoxHelper>(Box);
  Box->GetTags()->Add(helper);  // the tag list holds the one reference
  return helper;
}

void TMouseListBoxHelper::Dispose() {
  if (ListBox) {
    Cancel();
    ListBox->List->GetEvents()->RemoveHandler(this);
    ListBox->GetEvents()->RemoveHandler(this);
    ListBox->ContentPanel->GetEvents()->RemoveHandler(this);
    ListBox->ViewPanel->GetEvents()->RemoveHandler(this);
    if (core::TList* tags = ListBox->Events ? ListBox->Events->Tags() : nullptr) tags->Remove(this);
    ListBox = nullptr;
  }
  PressMouse.Reset();
  DragData_.Reset();
  os::TEventHandler::Dispose();
}

void TMouseListBoxHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (!ListBox) return;
  if (Sender == ListBox) {
    if (Tag == gui::ceDisposing) {
      // The box ends: its tags release this helper right after.
      Cancel();
      ListBox->List->GetEvents()->RemoveHandler(this);
      ListBox->ContentPanel->GetEvents()->RemoveHandler(this);
      ListBox->ViewPanel->GetEvents()->RemoveHandler(this);
      ListBox->GetEvents()->RemoveHandler(this);
      ListBox = nullptr;
    } else if (Tag == gui::ceFocusChanged && !ListBox->Focused) {
      Cancel();
    }
    return;
  }
  if (Sender == ListBox->List && Tag == gui::ceKeyboardEvent) {
    auto* key = static_cast<gui::TKeyboardData*>(Param);
    if (key && key->Kind == gui::kkKeyDown && key->Key == kKeyEscape) {
      Cancel();
      key->Handled = 1;
    }
    return;
  }
  if (Sender == ListBox->ContentPanel && Tag == gui::ceMoved) {
    if (State == stBand && Following_) {
      // The box scrolled under the band: place it again at the last point.
      // No new auto-scroll from here: this move may be the scroll's own step.
      Following_ = false;
      UpdateBand(LastMouse, false);
      Following_ = true;
    }
    return;
  }
  if (Sender == ListBox->ViewPanel) {
    if (Tag == gui::ceMouseEvent)
      HandleMouse(ListBox->ViewPanel, static_cast<gui::TMouseEx*>(Param));
    else if (Tag == gui::ceMouseLeave)
      Cancel();
    return;
  }
  if (Band && Sender == Band && (Tag == gui::ceMoved || Tag == gui::ceResized) && !Placing_) ApplyBandMarks();
}

void TMouseListBoxHelper::Cancel() {
  // The box going (or losing the focus) while a drag ends: the owner's end
  // notice goes now, while the box is still there.
  if (EndingDrag_) FinishDrag();
  if (State == stBand)
    EndBand(true);
  else if (State == stDragging)
    EndDrag(true);
  State = stIdle;
}

void TMouseListBoxHelper::CopyMarks() {
  TFrameList* list = ListBox->List;
  const size_t count = size_t(list->GetCount());
  if (Marks.capacity() < 4) Marks.reserve(4);
  Marks.resize(count);  // the vector grows by doubling
  for (size_t i = 0; i < count; ++i) Marks[i] = list->GetItem(int32_t(i))->Selected;
}

void TMouseListBoxHelper::HandleMouse(gui::TFrameControl* Control, gui::TMouseEx* Mouse) {
  if (!ListBox || !Mouse) return;
  const TKeepAlive keep(this);  // a drag's targets may free the box
  LastMouse = Mouse->ScreenPos;
  switch (Mouse->Kind) {
    case gui::maMove: {
      if (State == stPressed) {
        if (!Pressed || !PressMouse) {
          State = stIdle;
          return;
        }
        CopyMarks();
        const int32_t dx = std::abs(Mouse->ScreenPos.X - PressMouse->ScreenPos.X);
        const int32_t dy = std::abs(Mouse->ScreenPos.Y - PressMouse->ScreenPos.Y);
        if (!dynamic_cast<TFrameListItem*>(Pressed)) {
          if (dx >= 3 || dy >= 3) {
            StartBand();
            UpdateBand(Mouse->ScreenPos, true);
          }
        } else if (dx > 3 || dy > 3) {
          State = stDragging;
          StartDrag(Mouse);
        }
      } else if (State == stBand) {
        UpdateBand(Mouse->ScreenPos, true);
      } else if (State == stDragging) {
        if (OwnsRunningDrag())
          GetDragDropManager()->DragOver(nullptr, Mouse);
        else
          EndDrag(true);  // ended elsewhere: the owner hears it was cancelled
      }
      return;
    }
    case gui::maDown:
    case gui::maDoubleClick:
      if (State == stIdle) {
        if (Mouse->Kind != gui::maDown) return;
        if (Mouse->Button != gui::mbLeft || uint32_t(Mouse->GetButtons()) != gui::ssLeft) return;
        Pressed = Control;
        if (!PressMouse) PressMouse = core::New<gui::TMouseEx>();
        PressMouse->Assign(Mouse);
        PressedPosition = Control ? Control->ClientToDevice(0, 0) : core::TPoint{};
        State = stPressed;
      } else {
        Cancel();
      }
      return;
    case gui::maUp:
      if (State == stBand)
        EndBand(false);
      else if (State == stDragging)
        EndDrag(false);
      State = stIdle;
      return;
    default:
      return;
  }
}

void TMouseListBoxHelper::StartBand() {
  gui::TFramePanel* content = ListBox->ContentPanel;
  BandAnchor = gui::DeviceToControlPt(content, PressMouse->ScreenPos);
  Band = NewDrawSelection(content, {0, 0}, {0, 0});
  Band->GetEvents()->AddCodes({gui::ceMoved, gui::ceResized}, this);
  Band->SetActive(true);
  Band->SetMarked(ListBox->Focused);
  RowRects_.clear();
  State = stBand;
}

void TMouseListBoxHelper::UpdateBand(core::TPoint Device, bool Scroll) {
  if (!Band) return;
  gui::TFramePanel* view = ListBox->ViewPanel;
  core::TPoint p = gui::DeviceToControlPt(view, Device);
  p.X = std::clamp(p.X, 0, std::max(0, view->Width));
  p.Y = std::clamp(p.Y, 0, std::max(0, view->Height));
  const core::TPoint origin = ListBox->ContentPanel->GetPosition();
  p = {p.X - origin.X, p.Y - origin.Y};
  // Moved and resized each apply the marks; placing applies them once.
  Placing_ = true;
  Band->SetPosition(std::min(BandAnchor.X, p.X), std::min(BandAnchor.Y, p.Y));
  Band->SetSize(std::abs(p.X - BandAnchor.X), std::abs(p.Y - BandAnchor.Y));
  Placing_ = false;
  ApplyBandMarks();
  // The marks' change notices may have ended the band or freed the box.
  if (Scroll && ListBox && Band) ScrollListBox_Start(Device, ListBox);
}

namespace {

// Writes to Out the indexes of the rows whose mark must flip for Band and
// answers how many. A row's new mark is bit (hit << 1 | marked at band
// start) of Rule; Before holds the start marks of the first Known rows;
// Scratch has room for Count marks. A sweep over thousands of rows then
// costs little more than intersecting their rectangles.
size_t FindBandChanges(const core::TRect* Rows, const uint8_t* Shown, const uint8_t* Before, size_t Known,
                       size_t Count, core::TRect Band, uint32_t Rule, uint8_t* Scratch, int32_t* Out) {
  const int32_t left = Band.Left, top = Band.Top, right = Band.Right, bottom = Band.Bottom;
  const uint8_t r0 = uint8_t(Rule & 1u), r1 = uint8_t(Rule >> 1 & 1u), r2 = uint8_t(Rule >> 2 & 1u),
                r3 = uint8_t(Rule >> 3 & 1u);
  // First the new marks, in a loop the compiler can vectorise ...
  for (size_t i = 0; i < Count; ++i) {
    const core::TRect& r = Rows[i];
    const uint8_t hit = uint8_t((r.Left < r.Right) & (r.Top < r.Bottom) & (r.Left < right) & (left < r.Right) &
                                (r.Top < bottom) & (top < r.Bottom));
    const uint8_t was = i < Known ? uint8_t(Before[i] != 0) : uint8_t(0);
    Scratch[i] = uint8_t((hit & was & r3) | (hit & (was ^ 1) & r2) | ((hit ^ 1) & was & r1) |
                         ((hit ^ 1) & (was ^ 1) & r0));
  }
  // ... then the few rows whose mark differs from what they show.
  // Both hold 0 or 1 a row: eight rows are compared at once.
  size_t changed = 0, i = 0;
  for (; i + 8 <= Count; i += 8) {
    uint64_t now = 0, shown = 0;
    std::memcpy(&now, Scratch + i, 8);
    std::memcpy(&shown, Shown + i, 8);
    if (now == shown) continue;
    for (size_t k = i; k < i + 8; ++k)
      if (Scratch[k] != Shown[k]) Out[changed++] = int32_t(k);
  }
  for (; i < Count; ++i)
    if (Scratch[i] != Shown[i]) Out[changed++] = int32_t(i);
  return changed;
}

}  // namespace

void TMouseListBoxHelper::ApplyBandMarks() {
  if (!Band || !ListBox) return;
  const core::TPoint at = Band->ClientToDevice(0, 0);
  const core::TRect band{at.X, at.Y, at.X + std::max(1, Band->Width), at.Y + std::max(1, Band->Height)};
  const uint32_t keys = PressMouse ? uint32_t(PressMouse->GetShiftKeys()) : 0;
  TFrameList* list = ListBox->List;
  const int32_t count = list->GetCount();
  if (count == 0) return;
  // The rows stack in the list: one device offset serves them all, and
  // their rectangles in the list are read again only after the layout
  // changed (another count or content height). The marks are compared
  // with a copy kept with them, so a placement reads no row object.
  if (int32_t(RowRects_.size()) != count || RowRectsHeight_ != list->ContentHeight) {
    RowRects_.resize(size_t(count));
    Shown_.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
      TFrameListItem* row = list->GetItem(i);
      RowRects_[size_t(i)] = BoundsOf(row);
      Shown_[size_t(i)] = row->Selected;
    }
    RowRectsHeight_ = list->ContentHeight;
  }
  const core::TPoint listAt = list->ClientToDevice(0, 0);
  const core::TRect inList = gui::OffsetRect(band, -listAt.X, -listAt.Y);
  // The new mark of a row, as bit (hit << 1 | marked at band start) of a
  // mask chosen once for the keys held.
  uint32_t rule = 0b1100;                                  // the band alone
  if (keys == gui::ssShift) rule = 0b1110;                 // band or before
  else if (keys == gui::ssCtrl) rule = 0b0110;             // band flips before
  else if (keys == (gui::ssShift | gui::ssCtrl)) rule = 0b1000;  // band and before
  // Changes_ keeps its size (at least the row count): only the first
  // `changed` entries are this application's.
  if (Changes_.size() < size_t(count)) Changes_.resize(size_t(count));
  if (Scratch_.size() < size_t(count)) Scratch_.resize(size_t(count));
  const size_t changed =
      FindBandChanges(RowRects_.data(), Shown_.data(), Marks.data(), std::min(Marks.size(), size_t(count)),
                      size_t(count), inList, rule, Scratch_.data(), Changes_.data());
  if (changed == 0) return;
  // One update for the whole application (marks lay nothing out).
  list->BeginUpdate();
  for (size_t k = 0; k < changed; ++k) {
    const int32_t i = Changes_[k];
    Shown_[size_t(i)] = !Shown_[size_t(i)];
    list->GetItem(i)->SetSelected(Shown_[size_t(i)]);
  }
  list->EndUpdate();
}

void TMouseListBoxHelper::EndBand(bool Cancelled) {
  const TKeepAlive keep(this);
  ScrollListBox_Stop(ListBox);
  if (!Cancelled && Band) {
    // The placements trust the marks they left: other code may have marked
    // or unmarked rows since. The last placement reads every row afresh, so
    // the band leaves its rule's marks whatever happened under it.
    RowRectsHeight_ = -1;
    ApplyBandMarks();
    if (!ListBox) return;
  }
  if (Cancelled) {
    TFrameList* list = ListBox->List;
    const size_t n = std::min(size_t(list->GetCount()), Marks.size());
    for (size_t i = 0; i < n; ++i) list->GetItem(int32_t(i))->SetSelected(Marks[i]);
  }
  if (TVirtualSelection* band = std::exchange(Band, nullptr)) {
    band->GetEvents()->RemoveHandler(this);
    core::Free(band);
  }
  State = stIdle;
}

// The row drag runs through the in-process drag-and-drop manager; the
// helper itself feeds it the mouse (no followed control).
void TMouseListBoxHelper::StartDrag(gui::TMouseEx* Mouse) {
  TDragDropManager* manager = GetDragDropManager();
  // The manager runs one drag at a time: one still running ends cancelled.
  if (manager->Dragging()) manager->EndDragDrop(nullptr, true);
  TDragDropData* data = manager->StartDragDrop(nullptr, nullptr, Mouse, nullptr, nullptr);
  DragData_ = core::TRef<TDragDropData>(data);
  if (OnMakeDragData.Code)
    OnMakeDragData.Code(OnMakeDragData.Data, data, Mouse);
  else
    data->SetImage(nullptr, {});
  bool result = true;
  if (OnDragStarted.Code) OnDragStarted.Code(OnDragStarted.Data, ListBox, &result);
}

void TMouseListBoxHelper::EndDrag(bool Cancelled) {
  // A drop target or the owner may free the box (and with it this helper)
  // while the drag ends: the helper stays until this call is over, the drag
  // is no longer this helper's once the manager is told, and the owner hears
  // of the end once, while the box still lives (see FinishDrag).
  const TKeepAlive keep(this);
  State = stIdle;
  EndingDrag_ = true;
  // A drag other code ended is over as cancelled, and the one running now
  // (if any) is another source's.
  const bool own = OwnsRunningDrag();
  EndingCancelled_ = Cancelled || !own;
  DragData_.Reset();
  if (own) GetDragDropManager()->EndDragDrop(nullptr, Cancelled);
  FinishDrag();
}

bool TMouseListBoxHelper::OwnsRunningDrag() const {
  // The data is held, so no later drag's data can have its address.
  return DragData_ && GetDragDropManager()->Data == DragData_.Get();
}

void TMouseListBoxHelper::FinishDrag() {
  if (!std::exchange(EndingDrag_, false) || !ListBox || !OnDragFinished.Code) return;
  bool cancelled = EndingCancelled_;
  OnDragFinished.Code(OnDragFinished.Data, ListBox, &cancelled);
}

// --- Edge auto-scrolling -----------------------------------------------------------------

void ScrollListBox_Start(core::TPoint DevicePoint, TFrameListBox* Box) {
  XYL_ASSERT(Box, " >> ScrollListBox_Start: FrameListBox has not Assigned << ");
  gui::TFramePanel* view = Box->ViewPanel;
  gui::TFramePanel* content = Box->ContentPanel;
  if (content->Height <= view->Height) {
    ScrollListBox_Stop(Box);
    return;
  }
  const core::TPoint p = gui::DeviceToControlPt(Box, DevicePoint);
  const core::TPoint v = view->GetPosition();
  const int32_t x1 = v.X, y1 = v.Y, x2 = v.X + view->Width, y2 = v.Y + view->Height;
  if (p.X >= x1 && p.X < x2 && p.Y >= y1 + 21 && p.Y < y2 - 21) {
    ScrollListBox_Stop(Box);
    return;
  }
  core::TPoint target;
  int32_t speed;
  if (p.Y > y1 + 21) {
    target = {0, view->Height - content->Height};
    speed = y2 < p.Y ? 270 : p.Y > y2 - 11 ? 90 : 30;
  } else {
    target = {0, 0};
    speed = p.Y < y1 ? 270 : p.Y < y1 + 11 ? 90 : 30;
  }
  control_move::TMoveHelper* helper = control_move::GetControlMoveHelper(Box);
  const core::TPoint from = content->GetPosition();
  helper->Stop();
  helper->SetMovedControl(content, false);
  const double distance = std::hypot(double(target.X - from.X), double(target.Y - from.Y));
  helper->MoveTo(target.X, target.Y, int32_t(std::nearbyint(distance / speed * 100)));
}

void ScrollListBox_Stop(TFrameListBox* Box) {
  if (auto* helper = control_move::FindControlMoveHelper(Box)) helper->Stop();
}

}  // namespace lists
