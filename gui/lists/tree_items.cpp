/*
 * Shows a tree of nodes on the rows of a frame list. Events of the row, its caption and the arrow
 * arrive in HandleEvent; a toggle goes on to SetExpanded, which recomputes the rows below the node
 * and updates the arrow. The arrow is not kept as a pointer but looked up in the caption by its
 * unique name, which works only while a row is bound. FollowingCaption_ and RowHeight together
 * keep the node's own resizing of the caption from calling UpdateTreeIcon again.
 */
#include "gui/lists/tree_items.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/exceptions.h"
#include "core/string_utils.h"
#include "graphics/raster/vector_icon.h"
#include "gui/core/frame_caption.h"
#include "gui/core/input_types.h"

namespace lists {

// --- TFrameTreeIcon ---------------------------------------------------------------

TFrameTreeIcon::TFrameTreeIcon(gui::TDrawFrame* AFrame, const core::UString& AName, int32_t AState,
                               int32_t ALevel)
    : gui::TFrameControl(AFrame), Level(ALevel), State(AState) {
  SetName(AName);
  Arrow = gui::NewImage(CreateChildFrame());
  Arrow->SetName(u"Arrow");
  Arrow->HitAlphaThreshold = 256;  // the press belongs to the arrow control, which answers 2
  RebuildIcon();
}

double TFrameTreeIcon::ScaleFactor() {
  gui::TControlStyles* styles = GetControlStyles();
  return styles ? styles->ScaleFactorX : 1.0;
}

// Truncates the step and the margin separately, so each level adds the same whole number of
// pixels. Level 3 at scale 1.3 gives 3 x 10 + 5 = 35. The 64-bit product and the cap keep a huge
// level from overflowing, also when GetWidth adds to the result.
int32_t TFrameTreeIcon::ArrowX(int32_t ALevel, double Scale) {
  const int64_t x =
      int64_t(std::max(ALevel, 0)) * int64_t(std::trunc(8 * Scale)) + int64_t(std::trunc(4 * Scale));
  return int32_t(std::min<int64_t>(x, INT32_MAX / 2));
}

void TFrameTreeIcon::SetHot(bool Value) {
  // MouseEvent asks for the hot look on each mouse event, so an unchanged value must not fetch the
  // picture again.
  if (Hot == uint8_t(Value)) return;
  Hot = Value;
  RebuildIcon();
}

void TFrameTreeIcon::SetState(int32_t AState) {
  if (State == AState) return;
  State = AState;
  RebuildIcon();
}

void TFrameTreeIcon::RebuildIcon() {
  if (State == tsExpanded || State == tsCollapsed)
    Icon = raster::GetTreeExpanderIcon(float(ScaleFactor()), State == tsExpanded, Hot);
  else
    Icon.Reset();
  if (Arrow) Arrow->SetBitmap(Icon.Get(), false, gui::TFrameImage::smFitControl);
  PlaceArrow();
  Invalidate();
}

void TFrameTreeIcon::PlaceArrow() {
  if (!Arrow) return;
  const int32_t h = Icon ? Icon->Params().Size.Height : 0;
  Arrow->SetPosition(ArrowX(Level, ScaleFactor()), std::max(0, (Height - h) / 2));
}

int32_t TFrameTreeIcon::HitTest(gui::TMouseEx* Mouse) { return gui::TFrameControl::HitTest(Mouse) ? 2 : 0; }

void TFrameTreeIcon::Resized() {
  PlaceArrow();
  gui::TFrameControl::Resized();
}

void TFrameTreeIcon::MouseEvent(gui::TMouseEx* Mouse) {
  SetHot(true);
  gui::TFrameControl::MouseEvent(Mouse);
}

void TFrameTreeIcon::MouseLeave() {
  SetHot(false);
  gui::TFrameControl::MouseLeave();
}

// Takes the margin off ArrowX again to get the bare indentation, then adds the arrow's cell: level
// 3 at scale 1.3 gives 35 - 5 + 21 = 51. State plays no part, so a leaf is as wide as its
// siblings.
int32_t TFrameTreeIcon::GetWidth() {
  const double s = ScaleFactor();
  return ArrowX(Level, s) - int32_t(std::trunc(4 * s)) + int32_t(std::lround(16 * s));
}

int32_t TFrameTreeIcon::GetHeight() { return Icon ? Icon->Params().Size.Height : 0; }

// --- TTreeItem: the tree --------------------------------------------------------------

TTreeItem::TTreeItem(TTreeItem* AParent, const core::UString& AText)
    : Text(AText), IconName(core::GUIDToString(core::CreateGUID())), Caption(AText) {
  if (AParent) AParent->AddChild(this);
}

void TTreeItem::AddChild(TTreeItem* Node) {
  XYL_ASSERT(Node, "AddChild of nil");
  // A node already here keeps its place and gets no second entry. Past this test the old parent,
  // if there is one, is another node.
  if (std::find(Children.begin(), Children.end(), Node) != Children.end()) return;
  if (TTreeItem* old = std::exchange(Node->Parent, this)) {
    // The reference moves with the node.
    old->Children.erase(std::find(old->Children.begin(), old->Children.end(), Node));
    if (old->Children.empty() && old->Expanded != tsLeaf) {
      old->Expanded = tsLeaf;
      old->UpdateTreeIcon();
    }
  }
  Children.push_back(Node);
  if (Expanded == tsLeaf) {
    Expanded = tsCollapsed;
    UpdateTreeIcon();
  }
  // Comes after the change of Expanded, which decides whether the new child's row shows: under a
  // former leaf it starts hidden.
  Node->UpdateVisibility();
}

TTreeItem* TTreeItem::GetItem(int32_t AIndex) const {
  return AIndex >= 0 && AIndex < GetCount() ? Children[size_t(AIndex)] : nullptr;
}

int32_t TTreeItem::GetLevel() const {
  int32_t level = 0;
  for (const TTreeItem* p = Parent; p; p = p->Parent) ++level;
  return level;
}

void TTreeItem::AddTag(core::TRefObject* Tag) {
  if (Tag) Tags.emplace_back(Tag);
}

void TTreeItem::DeleteChild(int32_t AIndex) {
  TTreeItem* child = GetItem(AIndex);
  if (!child) return;
  // The child is out of the list and has no Parent before it is freed, so its Dispose does not
  // look for itself here.
  Children.erase(Children.begin() + AIndex);
  child->Parent = nullptr;
  child->Free();
}

void TTreeItem::SetIndexInParent(int32_t AIndex) {
  if (!Parent || AIndex < 0 || AIndex >= Parent->GetCount()) return;
  auto& siblings = Parent->Children;
  // A swap, not a shift: moving A to 2 in A B C D gives C B A D. The rows keep their list indexes
  // until ArrangeRows runs.
  std::iter_swap(std::find(siblings.begin(), siblings.end(), this), siblings.begin() + AIndex);
}

// A node without a row takes no index, but its children still do. With First = 5, a node with two
// children and one grandchild, all with rows, fills 5 to 8 and returns 4.
int32_t TTreeItem::ArrangeRows(int32_t First) {
  TFrameList* list = Row ? Row->List : nullptr;
  if (list) list->BeginUpdate();
  int32_t placed = 0;
  if (Row) {
    Row->SetIndex(First);
    placed = 1;
  }
  for (TTreeItem* child : Children) placed += child->ArrangeRows(First + placed);
  if (list) list->EndUpdate();
  return placed;
}

void TTreeItem::Dispose() {
  if (TTreeItem* parent = std::exchange(Parent, nullptr)) {
    auto& siblings = parent->Children;
    if (auto it = std::find(siblings.begin(), siblings.end(), this); it != siblings.end()) siblings.erase(it);
  }
  Unbind();
  while (!Children.empty()) {
    TTreeItem* child = Children.back();
    Children.pop_back();
    child->Parent = nullptr;
    child->Free();
  }
  Children.shrink_to_fit();
  Tags.clear();
  os::TEventHandler::Dispose();
}

// --- TTreeItem: the row ---------------------------------------------------------------

gui::TFrameCaption* TTreeItem::GetControl() { return Row ? Row->GetCaption() : nullptr; }

TFrameTreeIcon* TTreeItem::FindIcon() {
  gui::TFrameCaption* caption = Row ? Row->FindCaption(false) : nullptr;
  if (!caption) return nullptr;
  return dynamic_cast<TFrameTreeIcon*>(gui::FindControlByName(caption, IconName));
}

void TTreeItem::Unbind() {
  TFrameListItem* row = std::exchange(Row, nullptr);
  if (!row) return;
  // Row is set again for FindIcon.
  Row = row;
  // The arrow must be found before Row goes nil, and Row goes nil before the handlers and the
  // arrow are removed, so an event raised by that meets an unbound node.
  TFrameTreeIcon* icon = FindIcon();
  gui::TFrameCaption* caption = row->FindCaption(false);
  Row = nullptr;
  if (row->Events) row->Events->RemoveHandler(this);
  if (caption && caption->Events) caption->Events->RemoveHandler(this);
  FollowingCaption_ = false;
  if (icon) icon->Free();
  RowHeight = -1;
}

void TTreeItem::SetRow(TFrameListItem* ARow) {
  if (ARow == Row) return;
  Unbind();
  if (!ARow) return;
  Row = ARow;
  gui::TFrameCaption* caption = ARow->GetCaption();
  if (!Caption.empty())
    caption->SetCaption(Caption);
  else
    Caption = caption->Caption;
  UpdateVisibility();
  UpdateTreeIcon();
  // UpdateTreeIcon only restores a subscription it found, and Unbind cleared the flag, so the
  // first one for a new row is made here.
  if (!FollowingCaption_) {
    caption->GetEvents()->Add(gui::ceResized, this);
    FollowingCaption_ = true;
  }
  ARow->GetEvents()->AddCodes({gui::ceDisposing, gui::ceMouseEvent, gui::ceMouseLeave}, this);
}

void TTreeItem::SetCaption(const core::UString& AText) {
  Caption = AText;
  if (gui::TFrameCaption* caption = GetControl()) caption->SetCaption(AText);
}

void TTreeItem::UpdateTreeIcon() {
  gui::TFrameCaption* caption = GetControl();
  if (!caption) return;
  // Sizing the arrow resizes the caption: that is not a change of its height.
  const bool following = std::exchange(FollowingCaption_, false);
  if (following && caption->Events) caption->Events->Remove(gui::ceResized, this);
  TFrameTreeIcon* icon = FindIcon();
  if (!icon && caption->Frame) {
    // Child 0 puts the arrow before the text. A leaf gets the control too, without a picture, as a
    // spacer.
    icon = core::Create<TFrameTreeIcon>(caption->Frame->InsertChild(0), IconName, Expanded, GetLevel());
    icon->GetEvents()->AddCodes({gui::ceMouseEvent, gui::ceMouseLeave}, this);
  }
  if (icon) {
    icon->Level = GetLevel();
    icon->SetState(Expanded);
    icon->SetSize(icon->GetWidth(), icon->GetHeight());
  }
  RowHeight = caption->Height;
  if (following) {
    caption->GetEvents()->Add(gui::ceResized, this);
    FollowingCaption_ = true;
  }
}

// --- TTreeItem: visibility and expansion ---------------------------------------------

void TTreeItem::UpdateVisibility() { ApplyVisibility(Row ? Row->List : nullptr); }

void TTreeItem::ApplyVisibility(TFrameList* List) {
  if (Row) {
    // Starts from the parent's row, which a walk of the subtree settles before the children, then
    // needs each ancestor expanded, also those without a row.
    bool visible = !Parent || !Parent->Row || Parent->Row->GetVisible();
    for (const TTreeItem* p = Parent; p && visible; p = p->Parent) visible = p->Expanded == tsExpanded;
    Row->SetVisible(visible);
    Row->SetSelectable(visible);
  }
  if (!Children.empty()) {
    // A node without a row passes on its caller's list, so the rows below it still fall into one
    // update.
    TFrameList* list = Row ? Row->List : List;
    if (list) list->BeginUpdate();
    for (TTreeItem* child : Children) child->ApplyVisibility(list);
    if (list) list->EndUpdate();
  }
  if (Row) Row->Invalidate();
}

void TTreeItem::SetExpanded(int32_t State) {
  if (State == Expanded) return;
  Expanded = State;
  TFrameList* list = Row ? Row->List : nullptr;
  if (list) list->BeginUpdate();
  // The node's own row does not depend on its own state, so the walk starts at the children.
  for (TTreeItem* child : Children) child->ApplyVisibility(list);
  UpdateTreeIcon();
  if (list) list->EndUpdate();
  // Called last, since the callback may free this node and nothing here touches it afterwards.
  if (OnExpandChanged.Code) OnExpandChanged.Code(OnExpandChanged.Data, this);
}

void TTreeItem::Toggle() {
  if (Expanded == tsExpanded)
    SetExpanded(tsCollapsed);
  else if (Expanded == tsCollapsed)
    SetExpanded(tsExpanded);
}

// --- TTreeItem: events ---------------------------------------------------------------------

void TTreeItem::HandleRowMouse(gui::TFrameControl* Sender, gui::TMouseEx* Mouse) {
  if (!Mouse || !Row) return;
  // A callback may free this node (or its row): the memory stays until the
  // handler has returned.
  core::TRef<TTreeItem> keep(this);
  // The node listens to the row and to the arrow. Asking for the arrow as sender makes a press
  // that both report toggle once and not twice.
  const bool onArrow = Mouse->Hit == 2 && Sender != Row;
  if (Mouse->Button == gui::mbLeft) {
    if ((Mouse->Kind == gui::maDown && onArrow) || (Mouse->Kind == gui::maDoubleClick && Mouse->Hit == 1))
      Toggle();
  } else if (Mouse->Button == gui::mbRight) {
    if (Mouse->Kind == gui::maDown) {
      if (TFrameList* list = Row->List) {
        const uint8_t saved = std::exchange(list->MarksFollowSelection, 1);
        list->SetActiveControl(Row);
        list->MarksFollowSelection = saved;
      }
    } else if (Mouse->Kind == gui::maUp && OnContextMenu.Code) {
      OnContextMenu.Code(OnContextMenu.Data, this, Mouse);
    }
  }
}

void TTreeItem::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  switch (Tag) {
    case gui::ceDisposing:
      if (Sender == Row) {
        Row = nullptr;
        FollowingCaption_ = false;
        RowHeight = -1;
      }
      break;
    case gui::ceResized:
      // A resize that leaves the height alone, such as a change of width, needs no new arrow.
      if (gui::TFrameCaption* caption = GetControl();
          caption && Sender == caption && caption->Height != RowHeight)
        UpdateTreeIcon();
      break;
    case gui::ceMouseEvent:
      HandleRowMouse(static_cast<gui::TFrameControl*>(Sender), static_cast<gui::TMouseEx*>(Param));
      break;
    case gui::ceMouseLeave:
      if (Sender == Row)
        if (TFrameTreeIcon* icon = FindIcon()) icon->SetHot(false);
      break;
    default:
      break;
  }
}

}  // namespace lists
