/*
 * Keeps an ordered row of child controls, stacks the visible ones from top to bottom and tracks
 * one current row (ActiveControl) beside any number of marked rows (Selected). Rows enter Items in
 * their constructor through MoveItem and leave it in Dispose through RemoveItem. Structure and
 * size changes end in Changed, which lays out and notifies at once, or is noted and done when the
 * outermost update closes. Keys and mouse presses set SelectMode and then change ActiveControl;
 * the hooks around that change apply the marks by the mode. Each row caches its measured sizes
 * until its content or the list's ThemeVersion changes.
 */
#include "gui/lists/frame_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "gui/core/input_types.h"
#include "text/font_utils.h"
#include "gui/core/styles_store.h"

namespace lists {

using core::TRect;
using gui::TFrameControl;

namespace {

constexpr uint16_t kKeyEnd = 0x23, kKeyHome = 0x24, kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27,
                   kKeyDown = 0x28, kKeySpace = 0x20;
constexpr uint16_t kCharEnter = 13;

int32_t ClampRowSum(int64_t V) { return V > INT32_MAX ? INT32_MAX : V < INT32_MIN ? INT32_MIN : int32_t(V); }

// Colours equal as paint: both fully transparent count as one.
bool SameColor(uint32_t A, uint32_t B) { return A == B || ((A >> 24) == 0 && (B >> 24) == 0); }

// Keeps a list inside an update for a scope, also when a handler raises.
class TUpdateScope {
 public:
  explicit TUpdateScope(TFrameList* List) : List_(List) { List_->BeginUpdate(); }
  // EndUpdate runs layout and listeners, which may throw. A destructor is noexcept by default, and
  // such a throw would then end the program.
  ~TUpdateScope() noexcept(false) {
    // Compared with the count at construction and not with zero, so a scope opened while another
    // exception is already unwinding still reports its own failure.
    if (std::uncaught_exceptions() > Uncaught_) {
      try {
        List_->EndUpdate();
      } catch (...) {  // the first failure is the one to report
      }
    } else {
      List_->EndUpdate();
    }
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  TFrameList* List_;
  int Uncaught_ = std::uncaught_exceptions();
};

}  // namespace

// --- TFrameList ---------------------------------------------------------------

TFrameList::TFrameList(gui::TDrawFrame* AFrame) : TFrameControl(AFrame) {
  gui::TControlStyles* styles = GetControlStyles();
  Theme = gui::GetListTheme(styles);
  core::AddRef(Theme);
  Items = core::Create<core::TList>();
  if (styles) Color = styles->TextBack;
  SetTabStop(true);
}

void TFrameList::Dispose() {
  // Done while Items still stands, because the selection hooks walk the rows.
  SetActiveControl(nullptr);
  Anchor = nullptr;
  // Rows leaving with the control tree find no item list and skip renumbering.
  if (core::TList* items = std::exchange(Items, nullptr)) {
    for (int32_t i = 0; i < items->Count(); ++i) {
      auto* item = static_cast<TFrameListItem*>(items->GetItem(i));
      item->List = nullptr;
      item->ListIndex = -1;
    }
    items->Free();
  }
  // The rows go from the last: each then leaves the ends of its parent's child
  // and frame arrays, where removal is cheap. The control tree frees children
  // from the first, which costs a long list quadratic time.
  for (int32_t i = ChildCount - 1; i >= 0; --i)
    if (i < ChildCount && dynamic_cast<TFrameListItem*>(Children[size_t(i)])) Children[size_t(i)]->Free();
  TFrameControl::Dispose();
  core::Free(std::exchange(Theme, nullptr));
}

void TFrameList::Clear() {
  TUpdateScope update(this);
  // Without a current row, RemoveItem does not have to pick a successor for each row that goes.
  // The update above folds all the removals into one layout and one Changed.
  SetActiveControl(nullptr);
  while (ChildCount > 0) LastChild()->Free();
}

void TFrameList::BeginUpdate() { ++UpdateCount; }

void TFrameList::EndUpdate() {
  XYL_ASSERT(UpdateCount > 0, "TFrameList.EndUpdate without BeginUpdate");
  if (--UpdateCount > 0) return;
  // A pending change covers a pending resize, since Changed lays out as well. The flags are
  // cleared before the call, so an update opened by a listener starts with none set.
  if (ChangePending) {
    ChangePending = 0;
    ResizePending = 0;
    Changed(nullptr);
  } else if (ResizePending) {
    ResizePending = 0;
    // A mere resize notifies listeners only if the total height came out different.
    const int32_t before = ContentHeight;
    AlignItems();
    if (ContentHeight != before) Changed(nullptr);
  }
}

TFrameListItem* TFrameList::GetItem(int32_t AIndex) const {
  return Items ? static_cast<TFrameListItem*>(Items->GetItem(AIndex)) : nullptr;
}

TFrameListItem* TFrameList::InsertItem(int32_t AIndex, const core::UString& Text) {
  if (AIndex < 0 || AIndex > GetCount()) return nullptr;
  // Creating the row and setting its text would each lay the list out; the update makes that one
  // pass.
  TUpdateScope update(this);
  auto* item = core::Create<TFrameListItem>(this, AIndex);
  item->GetCaption()->SetCaption(Text);
  return item;
}

TFrameListItem* TFrameList::InsertDivider(int32_t AIndex, int32_t AHeight) {
  if (AIndex < 0 || AIndex > GetCount()) return nullptr;
  TUpdateScope update(this);
  return core::Create<TDivItem>(this, AIndex, AHeight);
}

void TFrameList::Renumber(int32_t From, int32_t To) {
  // To is inclusive, and the range is cut to the rows that exist.
  for (int32_t i = std::max(From, 0); i <= To && i < GetCount(); ++i) GetItem(i)->ListIndex = i;
}

// Serves both a child row that is not yet listed and one that changes place; the two cases differ
// in which rows need new numbers.
bool TFrameList::MoveItem(TFrameListItem* Item, int32_t AIndex) {
  XYL_ASSERT(Item && Item->Parent == this, "TFrameList.MoveItem: the row is not a child of the list");
  if (!Items) return false;
  if (Item->List != this) {
    if (!Items->Insert(AIndex, Item)) return false;
    Item->List = this;
    Renumber(AIndex, GetCount() - 1);
  } else {
    const int32_t old = Item->ListIndex;
    XYL_ASSERT(old >= 0 && old < GetCount() && GetItem(old) == Item, "TFrameList.MoveItem: wrong row index");
    // AIndex is the row's final place. Moving A in A B C D to 2 first leaves B C D and then gives
    // B C A D, so just the indexes 0 to 2 are renumbered.
    AIndex = std::clamp(AIndex, 0, GetCount() - 1);
    if (AIndex == old) return true;
    Items->Delete(old);
    Items->Insert(AIndex, Item);
    Renumber(std::min(old, AIndex), std::max(old, AIndex));
  }
  Changed(nullptr);
  return true;
}

void TFrameList::RemoveItem(TFrameListItem* Item) {
  XYL_ASSERT(Item && Item->List == this && Items && GetItem(Item->ListIndex) == Item,
             "TFrameList.RemoveItem: not a row of this list");
  if (Anchor == Item) Anchor = nullptr;
  if (ActiveControl == Item) {
    // The successor is sought while Item still has its index, since both searches start from it. A
    // later row is preferred, then an earlier one, then none.
    TFrameListItem* next = FindNextItem(Item, true);
    if (!next) next = FindPrevItem(Item, true);
    SetActiveControl(next);
  }
  // Read after the selection change, because handlers run by it may have moved rows.
  const int32_t at = Item->ListIndex;
  // Clearing List lets the row's Dispose skip a second removal.
  Item->List = nullptr;
  Items->Delete(at);
  Renumber(at, GetCount() - 1);
  Item->ListIndex = -1;
  Changed(nullptr);
}

gui::TDrawFrame* TFrameList::InsertFrame(int32_t AIndex) {
  if (!Frame) return nullptr;
  TFrameListItem* item = GetItem(AIndex);
  // The new frame goes before the frame of the row now at that index, which keeps frame order in
  // line with row order at insertion. Past the last row it is appended.
  if (item && item->Frame && item->Frame->Parent == Frame) return Frame->AddChildBefore(item->Frame);
  return Frame->InsertChild(Frame->ChildCount);
}

TFrameListItem* TFrameList::FindPrevItem(TFrameListItem* Item, bool FocusableOnly) const {
  // A nil Item starts behind the last row, so the result is the last one that fits. A row taken
  // out has index -1, and the loop does not run.
  for (int32_t i = (Item ? Item->ListIndex : GetCount()) - 1; i >= 0; --i) {
    TFrameListItem* row = GetItem(i);
    if (row->GetEnabled() && (!FocusableOnly || row->GetSelectable())) return row;
  }
  return nullptr;
}

TFrameListItem* TFrameList::FindNextItem(TFrameListItem* Item, bool FocusableOnly) const {
  // A row already taken out (index -1) has no successor of its own.
  if (Item && Item->ListIndex < 0) return nullptr;
  for (int32_t i = Item ? Item->ListIndex + 1 : 0; i < GetCount(); ++i) {
    TFrameListItem* row = GetItem(i);
    // Dividers can be enabled yet are not selectable, so FocusableOnly passes over them.
    if (row->GetEnabled() && (!FocusableOnly || row->GetSelectable())) return row;
  }
  return nullptr;
}

bool TFrameList::GetSelectedItem(TFrameListItem*& Item) const {
  Item = dynamic_cast<TFrameListItem*>(ActiveControl);
  return Item != nullptr;
}

TFrameListItem* TFrameList::GetSelected() const { return dynamic_cast<TFrameListItem*>(ActiveControl); }

int32_t TFrameList::GetItemIndex() const {
  const TFrameListItem* item = GetSelected();
  return item ? item->ListIndex : -1;
}

void TFrameList::MarkAll() {
  TUpdateScope update(this);
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i)->GetSelectable()) GetItem(i)->SetSelected(true);
}

void TFrameList::UnmarkAll() {
  TUpdateScope update(this);
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i)->GetSelectable()) GetItem(i)->SetSelected(false);
}

void TFrameList::SetColor(uint32_t AColor) {
  const bool differs = !SameColor(Color, AColor);
  // Stored even if no repaint follows, so the field reads back as it was set.
  Color = AColor;
  if (differs) Invalidate();
}

// Rows of height 20 and 30 with a hidden one between them get the tops 0 and 20, and ContentHeight
// becomes 50. Hidden rows keep their old bounds.
void TFrameList::AlignItems() {
  ++Layouts;
  // Summed in 64 bits: a few rows of absurd height must not wrap the
  // positions of the rows below them.
  int64_t y = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TFrameListItem* row = GetItem(i);
    if (!row->GetVisible()) continue;
    const int32_t top = ClampRowSum(y);
    row->SetPosition(0, top);
    const int32_t height = row->GetHeightAt(Width);
    row->SetSize(Width, height);
    // Adds the height the row really has after SetSize, which need not be the one asked for.
    y += std::max(row->Height, 0);
  }
  ContentHeight = ClampRowSum(y);
}

// Answers for a width the list need not have and moves no row. It adds up preferred heights, where
// AlignItems adds the heights the rows took.
int32_t TFrameList::GetHeightAt(int32_t W) {
  int64_t sum = 0;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i)->GetVisible()) sum += std::max(GetItem(i)->GetHeightAt(W), 0);
  return ClampRowSum(sum);
}

int32_t TFrameList::GetWidth() {
  int32_t widest = 0;
  for (int32_t i = 0; i < GetCount(); ++i) widest = std::max(widest, GetItem(i)->GetWidth());
  return widest;
}

void TFrameList::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (Canvas && (Color >> 24) != 0) Canvas->FillRect({0, 0, Width, Height}, Color);
}

void TFrameList::Resized() {
  // Inside an update the layout waits for EndUpdate, which tells a mere resize from a change of
  // the rows.
  if (UpdateCount > 0)
    ResizePending = 1;
  else
    AlignItems();
  TFrameControl::Resized();
}

void TFrameList::FocusChanged() {
  Invalidate();
  TFrameControl::FocusChanged();
}

void TFrameList::Changed(core::TRefObject* Param) {
  if (UpdateCount > 0) {
    // Param is not kept: the call made when the update closes passes nil.
    ChangePending = 1;
    return;
  }
  // Laid out before listeners are told, so they read the new positions and ContentHeight.
  AlignItems();
  TFrameControl::Changed(Param);
}

// The list is a tab stop only while it has no current row; otherwise the current row carries the
// stop, as the two selection hooks and SetTabStop arrange.
bool TFrameList::GetTabStop() { return ItemTabStop && !GetSelected(); }

void TFrameList::SetTabStop(bool Stop) {
  if (bool(ItemTabStop) == Stop) return;
  ItemTabStop = Stop;
  if (TFrameListItem* current = GetSelected()) current->SetTabStop(Stop);
}

// Opens an update that ActiveControlChanged closes, so the two must run as a pair. Here
// GetSelected still answers the old row.
void TFrameList::ActiveControlChanging() {
  TFrameControl::ActiveControlChanging();
  BeginUpdate();
  if (TFrameListItem* old = GetSelected()) old->SetTabStop(false);
}

void TFrameList::ApplySelectMode(int32_t Mode) {
  TFrameListItem* current = GetSelected();
  const auto rangeOf = [&](int32_t& Lo, int32_t& Hi) {
    // Stays -1 to -1 without an anchor or a current row. No index matches that, so range mode then
    // unmarks every row.
    Lo = Hi = -1;
    if (!Anchor || !current) return;
    Lo = std::min(Anchor->ListIndex, current->ListIndex);
    Hi = std::max(Anchor->ListIndex, current->ListIndex);
  };
  int32_t lo = -1, hi = -1;
  switch (Mode) {
    case smPlain:
      if (MarksFollowSelection)
        for (int32_t i = 0; i < GetCount(); ++i) GetItem(i)->SetSelected(GetItem(i) == current);
      // The anchor moves in plain mode even when marks do not follow the selection. The other
      // modes leave it alone, so repeated range steps extend from the same row.
      Anchor = current;
      break;
    case smRange:
      if (!MarksFollowSelection) break;
      rangeOf(lo, hi);
      // With the anchor at 5 and the current row at 2, rows 2 to 5 are marked and all others
      // unmarked.
      for (int32_t i = 0; i < GetCount(); ++i) GetItem(i)->SetSelected(i >= lo && i <= hi);
      break;
    case smMove:
      break;
    case smExtend: {
      if (!MarksFollowSelection || !Anchor || !current) break;
      rangeOf(lo, hi);
      // A row's change handler may free rows, the anchor among them: the mark
      // is read once, and the range ends with the rows that are left.
      const bool mark = Anchor->Selected;
      // Rows outside the range keep their marks, unlike in range mode.
      for (int32_t i = lo; i <= hi && i < GetCount(); ++i) GetItem(i)->SetSelected(mark);
      break;
    }
    default:
      XYL_ASSERT(false, "TFrameList: select mode " + std::to_string(Mode) + " outside 0..3");
  }
}

void TFrameList::ActiveControlChanged() {
  // Closes the update that ActiveControlChanging opened, also on failure.
  try {
    if (TFrameListItem* current = GetSelected()) current->SetTabStop(ItemTabStop);
    // In a list without multiple selection every change counts as plain, whatever mode the input
    // set.
    ApplySelectMode(MultiSelect ? SelectMode : smPlain);
  } catch (...) {
    // Lowers the count without EndUpdate, so no layout or listener runs while the exception is on
    // its way. The pending flags stay set for the next update that closes.
    if (UpdateCount > 0) --UpdateCount;
    throw;
  }
  // Closed before the base call, so the layout is current when the base goes on.
  if (UpdateCount > 0) EndUpdate();
  TFrameControl::ActiveControlChanged();
}

// With no current row, Up finds the last row and Down the first, because both searches take nil as
// the far end. When nothing is found the selection stays as it is.
void TFrameList::SelectByKey(uint16_t Key) {
  TFrameListItem* current = GetSelected();
  TFrameListItem* target = nullptr;
  switch (Key) {
    case kKeyHome:
      target = FindNextItem(nullptr, true);
      break;
    case kKeyEnd:
      target = FindPrevItem(nullptr, true);
      break;
    case kKeyUp:
      target = FindPrevItem(current, true);
      if (!target && WrapAround) target = FindPrevItem(nullptr, true);
      break;
    case kKeyDown:
      target = FindNextItem(current, true);
      if (!target && WrapAround) target = FindNextItem(nullptr, true);
      break;
    default:
      return;
  }
  if (target) SetActiveControl(target);
}

void TFrameList::KeyboardEvent(gui::TKeyboardData* Data) {
  if (!Data) return;
  // Folds whatever the base class, a click handler or a selection step changes into one layout.
  TUpdateScope update(this);
  TFrameControl::KeyboardEvent(Data);
  if (Data->Kind == gui::kkChar) {
    if (Data->Key == kCharEnter) {
      if (TFrameListItem* current = GetSelected()) current->Click();
      Data->Handled = 1;
    }
    return;
  }
  if (Data->Kind != gui::kkKeyDown) return;
  const int32_t keys = Data->Shift & int32_t(gui::kShiftKeysMask);
  SelectMode = smPlain;
  if (MultiSelect) {
    if (keys & gui::ssShift)
      SelectMode = (keys & gui::ssCtrl) ? smExtend : smRange;
    else if (keys & gui::ssCtrl)
      SelectMode = smMove;
  }
  struct TRest {
    int32_t& Mode;
    // Resets the mode on every way out, exceptions included. Being declared after the update scope
    // it is destroyed first, so listeners called as the update closes already see plain mode.
    ~TRest() { Mode = smPlain; }
  } rest{SelectMode};
  switch (Data->Key) {
    case kKeyHome:
    case kKeyEnd:
    case kKeyUp:
    case kKeyDown:
      SelectByKey(Data->Key);
      Data->Handled = 1;
      break;
    case kKeyLeft:
    // Taken without effect, so they count as handled.
    case kKeyRight:
      Data->Handled = 1;
      break;
    case kKeySpace:
      // Needs Ctrl alone: the whole shift state is compared, not the masked one.
      if (Data->Shift == int32_t(gui::ssCtrl)) {
        if (TFrameListItem* current = GetSelected()) {
          if (current->GetSelectable()) current->SetSelected(!current->Selected);
          // A later Shift step takes its range from here.
          Anchor = current;
        }
      }
      break;
    default:
      break;
  }
}

bool TFrameList::ContainsPoint(int32_t, int32_t) { return false; }

// --- TFrameListItem -------------------------------------------------------------

namespace {
// The frame of a new row: asserted before the control is built on it.
gui::TDrawFrame* RowFrame(TFrameList* List, int32_t Index) {
  XYL_ASSERT(List, "TFrameListItem created without a list");
  return List->InsertFrame(Index);
}
}  // namespace

TFrameListItem::TFrameListItem(TFrameList* AList, int32_t AIndex) : TFrameControl(RowFrame(AList, AIndex)) {
  // A negative index makes the row a child of the list without listing it; SetIndex can add it
  // later.
  if (AIndex >= 0) AList->MoveItem(this, std::min(AIndex, AList->GetCount()));
  SetSelectable(true);
}

void TFrameListItem::Dispose() {
  // Leaves the list first, while the row still has its index and place for RemoveItem to find a
  // successor.
  if (List) List->RemoveItem(this);
  TFrameControl::Dispose();
}

// A negative index unlists the row but keeps it as a child, and a later call with 0 or more lists
// it again through Parent.
void TFrameListItem::SetIndex(int32_t AIndex) {
  if (AIndex < 0) {
    if (List) List->RemoveItem(this);
    return;
  }
  if (List) {
    // The last place is Count - 1 for a listed row, but Count for one coming back, which makes the
    // list longer.
    List->MoveItem(this, std::min(AIndex, List->GetCount() - 1));
  } else if (auto* parent = dynamic_cast<TFrameList*>(Parent)) {
    parent->MoveItem(this, std::min(AIndex, parent->GetCount()));
  }
}

gui::TFrameCaption* TFrameListItem::FindCaption(bool Create) {
  for (int32_t i = 0; i < ChildCount; ++i)
    if (auto* caption = dynamic_cast<gui::TFrameCaption*>(Children[size_t(i)])) return caption;
  if (!Create || !Parent) return nullptr;
  gui::TFrameCaption* caption = gui::NewCaption(CreateChildFrame(), u"");
  // A caption changes how both width and height are measured, so sizes taken without it no longer
  // hold.
  InvalidateSizeCache();
  AlignCaption();
  Invalidate();
  return caption;
}

void TFrameListItem::AlignCaption() {
  gui::TFrameCaption* caption = FindCaption(false);
  if (!caption) return;
  const TRect m = GetMargins();
  // The lower bounds keep the rectangle from turning inside out: width 10 with margins of 8 on
  // both sides gives a right edge of 8, so an empty caption and not a negative one.
  caption->SetBoundsRect({m.Left, m.Top, std::max(m.Left, Width - m.Right), std::max(m.Top, Height - m.Bottom)});
}

TRect TFrameListItem::GetMargins() {
  if (!List || !List->Theme) return {};
  const int32_t* m = List->Theme->ItemMargins;
  const gui::TControlStyles* styles = GetControlStyles();
  // This one factor scales all four margins: a margin of 4 at a factor of 1.5 becomes 6.
  const double f = styles ? styles->ScaleFactorX : 1.0;
  const auto scale = [f](int32_t V) { return ClampRowSum(int64_t(std::nearbyint(double(V) * f))); };
  return {scale(m[0]), scale(m[1]), scale(m[2]), scale(m[3])};
}

TRect TFrameListItem::GetContentRect() {
  TRect r{};
  for (int32_t i = 0; i < ChildCount; ++i)
    if (!dynamic_cast<gui::TFrameCaption*>(Children[size_t(i)])) gui::RectUnion(r, Children[size_t(i)]->GetBoundsRect());
  return r;
}

void TFrameListItem::SetSelected(bool Value) {
  if (bool(Selected) == Value) return;
  Selected = Value;
  // A mark moves no row: no layout and no Changed of the list, only a
  // repaint of this row and of its neighbours, whose backgrounds join with
  // it. A caption whose font grows with the mark reports its new size
  // itself (HandleEvent), and that lays out as any height change does.
  NotifyChildrenFontChanged();
  Invalidate();
  if (List) {
    if (TFrameListItem* above = List->GetItem(ListIndex - 1)) above->Invalidate();
    if (TFrameListItem* below = List->GetItem(ListIndex + 1)) below->Invalidate();
  }
}

uint32_t TFrameListItem::GetDrawState(int32_t AIndex) const {
  TFrameListItem* row = List ? List->GetItem(AIndex) : nullptr;
  // An index without a row has no state, so the first and last rows see 0 on their outer side.
  if (!row) return 0;
  return (row == List->ActiveControl ? gui::kListRowCurrent : 0u) | (row->Selected ? gui::kListRowSelected : 0u);
}

// Raising the list's ThemeVersion outdates the sizes of all rows at once, without visiting them.
bool TFrameListItem::CacheValid() const { return List && CacheVersion_ == List->ThemeVersion; }

void TFrameListItem::InvalidateSizeCache() {
  // One behind the list's version, so CacheValid fails until the next measurement.
  CacheVersion_ = List ? List->ThemeVersion - 1 : -1;
  CachedWidth_ = -1;
  CachedCount_ = 0;
}

int32_t TFrameListItem::GetHeightAt(int32_t W) {
  if (!List) return MeasureHeight(W);  // nothing to validate a cache against
  if (!CacheValid()) {
    // Heights and width share one version number, so whichever getter finds it outdated must drop
    // both. Otherwise the other would take its old value for current.
    CachedWidth_ = -1;
    CachedCount_ = 0;
    CacheVersion_ = List->ThemeVersion;
  }
  for (int32_t i = 0; i < CachedCount_; ++i)
    if (CachedSizes_[i][0] == W) return CachedSizes_[i][1];
  ++Measurements;
  const int32_t h = MeasureHeight(W);
  // The newer entry first; a third width replaces the older one.
  CachedSizes_[1][0] = CachedSizes_[0][0];
  CachedSizes_[1][1] = CachedSizes_[0][1];
  CachedSizes_[0][0] = W;
  CachedSizes_[0][1] = h;
  // Two widths are kept: after asking for 200 and 180 both are answered from the cache, and asking
  // for 150 then drops 200.
  CachedCount_ = std::min(CachedCount_ + 1, 2);
  return h;
}

int32_t TFrameListItem::GetWidth() {
  if (!List) return MeasureWidth();
  if (!CacheValid()) {
    CachedCount_ = 0;
    CacheVersion_ = List->ThemeVersion;
    CachedWidth_ = -1;
  }
  if (CachedWidth_ < 0) {
    ++Measurements;
    // -1 stands for not measured, so a negative result is raised to 0 or it would be measured
    // again on each call.
    CachedWidth_ = std::max(MeasureWidth(), 0);
  }
  return CachedWidth_;
}

int32_t TFrameListItem::MeasureWidth() {
  if (!List) return TFrameControl::GetWidth();
  gui::TFrameCaption* caption = FindCaption(false);
  if (!caption || !caption->GetVisible()) return Width;
  const TRect m = GetMargins();
  // A caption 60 wide with margins of 4 on either side gives 68.
  return gui::AddClamped(gui::AddClamped(caption->GetWidth(), m.Left), m.Right);
}

int32_t TFrameListItem::MeasureHeight(int32_t /*W*/) {
  if (!List) return TFrameControl::GetHeight();
  // The caption is one line: its height does not depend on the room.
  gui::TFrameCaption* caption = FindCaption(false);
  if (!caption || !caption->GetVisible()) return Height;
  const TRect m = GetMargins();
  return gui::AddClamped(gui::AddClamped(caption->GetHeight(), m.Top), m.Bottom);
}

void TFrameListItem::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  auto* child = dynamic_cast<TFrameControl*>(Sender);
  if (Tag == gui::ceChanged && child && child->Parent == this) {
    // Must come before Changed, which reaches the list's AlignItems; that would otherwise read the
    // old height from the cache.
    InvalidateSizeCache();
    Changed(nullptr);
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

void TFrameListItem::Resized() {
  // Without a caption the preferred height is the height the owner gave.
  if (gui::TFrameCaption* caption = FindCaption(false); !caption || !caption->GetVisible()) InvalidateSizeCache();
  // The caption's rectangle is derived from Width and Height, so it has to follow each resize.
  AlignCaption();
  TFrameControl::Resized();
}

void TFrameListItem::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!List || List->PlainItems || !List->Theme || !Canvas) return;
  const bool active = List->Focused || List->ActiveLook;
  // The states of both neighbours are passed too, so a change of mark has to repaint them as well;
  // see SetSelected.
  List->Theme->DrawItemBackground(active, GetEnabled(), GetDrawState(ListIndex), GetDrawState(ListIndex - 1),
                                  GetDrawState(ListIndex + 1), Canvas, {0, 0, Width, Height});
}

void TFrameListItem::GetFont(text::TFontParams& Font) {
  if (!List) {
    TFrameControl::GetFont(Font);
    return;
  }
  if (const gui::TControlStyles* styles = GetControlStyles())
    Font = styles->DefaultFont;
  else
    text::GetBuiltInDefaultFont(Font);
  // The row's font depends on focus, enabled state and mark, which is why changes of these notify
  // the children. A plain list leaves focus out, and FocusChanged returns early for it.
  if (List->Theme) List->Theme->GetItemFont(List->Focused && !List->PlainItems, GetEnabled(), GetDrawState(ListIndex), Font);
}

void TFrameListItem::FocusChanged() {
  TFrameControl::FocusChanged();
  if (List && List->PlainItems) return;
  NotifyChildrenFontChanged();
  Invalidate();
}

void TFrameListItem::EnabledChanged() {
  TFrameControl::EnabledChanged();
  NotifyChildrenFontChanged();
  Invalidate();
}

void TFrameListItem::VisibleChanged() {
  // AlignItems skips hidden rows, so showing or hiding one moves all rows below it.
  if (List) List->Changed(nullptr);
  TFrameControl::VisibleChanged();
}

void TFrameListItem::Changed(core::TRefObject* Param) {
  TFrameControl::Changed(Param);
  if (List) List->Changed(nullptr);
}

void TFrameListItem::ChildInserted(TFrameControl* Child) {
  // This registration is what brings a child's change to HandleEvent.
  if (Child) Child->GetEvents()->Add(gui::ceChanged, this);
  InvalidateSizeCache();
  TFrameControl::ChildInserted(Child);
}

void TFrameListItem::ChildRemoved(TFrameControl* Child) {
  InvalidateSizeCache();
  TFrameControl::ChildRemoved(Child);
}

void TFrameListItem::KeyboardEvent(gui::TKeyboardData* Data) {
  TFrameControl::KeyboardEvent(Data);
  // The keyboard focus may be on a row, so its keys are passed on for the list to move the
  // selection.
  if (List) List->KeyboardEvent(Data);
}

void TFrameListItem::SelectByMouse(gui::TMouseEx* Mouse) {
  // Held locally because handlers run by the selection change may take this row out, which clears
  // List; the restore below still needs the list.
  TFrameList* list = List;
  const int32_t saved = list->SelectMode;
  bool toggle = false;
  switch (Mouse->GetShiftKeys()) {
    case 0:
      list->SelectMode = smPlain;
      break;
    case int32_t(gui::ssShift):
      list->SelectMode = smRange;
      break;
    case int32_t(gui::ssCtrl):
      list->SelectMode = smMove;
      toggle = true;
      break;
    // Other key combinations leave the list's present mode in force.
    default:
      break;
  }
  struct TRestore {
    TFrameList* List;
    int32_t Mode;
    ~TRestore() {
      List->HoverSelecting = 0;
      List->SelectMode = Mode;
    }
  } restore{list, saved};
  list->HoverSelecting = list->HotTrack && Mouse->Kind == gui::maMove;
  TFrameListItem* hit = nullptr;
  // Pos is relative to this row. During a capture the pointer may be over another row, which is
  // then sought by its screen position; over none, hit stays nil and the selection is cleared.
  if (Mouse->Pos.X >= 0 && Mouse->Pos.Y >= 0 && Mouse->Pos.X < Width && Mouse->Pos.Y < Height) {
    hit = this;
  } else {
    for (int32_t i = 0; i < list->GetCount() && !hit; ++i) {
      TFrameListItem* row = list->GetItem(i);
      const core::TPoint p = gui::DeviceToControlPt(row, Mouse->ScreenPos);
      if (p.X >= 0 && p.Y >= 0 && p.X < row->Width && p.Y < row->Height) hit = row;
    }
  }
  int32_t marks = 0;
  for (int32_t i = 0; i < list->GetCount(); ++i) marks += list->GetItem(i)->Selected ? 1 : 0;
  // A click on the row that is already current would be no change of selection. Clearing it first
  // makes the next call a real one, so the hooks apply the mode again and a plain click reduces
  // several marks to one.
  if (hit && hit == list->ActiveControl && marks > 1) list->SetActiveControl(nullptr);
  list->SetActiveControl(hit);
  list->HoverSelecting = 0;
  // Toggled after the selection change, whose mode leaves marks alone. The row's list is compared
  // again because a handler may have removed the row meanwhile.
  if (toggle && list->MultiSelect && hit && hit->List == list) hit->SetSelected(!hit->Selected);
}

void TFrameListItem::MouseEvent(gui::TMouseEx* Mouse) {
  if (!Mouse) return;
  if (Mouse->Kind == 4) {
    if (List) List->MouseEvent(Mouse);
    return;
  }
  // Dividers and disabled rows ignore the mouse from here on.
  if (!GetSelectable() || !GetEnabled()) return;
  const bool down = Mouse->Kind == gui::maDown || Mouse->Kind == gui::maDoubleClick;
  const bool press = Mouse->Kind == gui::maDown && Mouse->Button == gui::mbLeft && !Mouse->Captured;
  if (press && List) List->SetFocus();
  if (down) DeferredClick = 0;
  // A press on a marked row without focus leaves the selection alone until the button is released.
  // Read after SetFocus, which can move the focus.
  if (press) DeferredClick = Selected && !Focused;
  if (List) {
    if (press && !DeferredClick) {
      SelectByMouse(Mouse);
    } else if (List->HotTrack && Mouse->Kind == gui::maMove) {
      if (Parent) SelectByMouse(Mouse);
      // With hot tracking a move selects and ends here, so the base class does not see it.
      return;
    } else if (Mouse->Kind == gui::maUp && Mouse->Button == gui::mbLeft && DeferredClick) {
      SelectByMouse(Mouse);
      DeferredClick = 0;
    }
  }
  TFrameControl::MouseEvent(Mouse);
  // Tested again, since handlers run above may have taken the row out of its list.
  if (!List) return;
  if (Mouse->Kind == gui::maUp && Mouse->Captured && Mouse->CaptureButton == gui::mbLeft) Click();
  // A double click is reported by the list, a single one by the row.
  if (Mouse->Kind == gui::maDoubleClick && Mouse->Button == gui::mbLeft &&
      (!Mouse->Captured || Mouse->CaptureButton == gui::mbLeft))
    List->Click();
}

void TFrameListItem::MouseLeave() {
  // With hot tracking the current row follows the pointer, so leaving it clears the selection.
  if (List && List->HotTrack && List->ActiveControl == this) List->SetActiveControl(nullptr);
  TFrameControl::MouseLeave();
}

// --- TDivItem ---------------------------------------------------------------------

TDivItem::TDivItem(TFrameList* AList, int32_t AIndex, int32_t AHeight) : TFrameListItem(AList, AIndex) {
  // The base constructor has already listed the row by now, before this field was set.
  DividerHeight = AHeight;
  // The row's construction set the flag before this class's override was in place.
  Selectable = 0;
  // A layout during the base construction would have measured by the plain row's rules; dropping
  // the cache brings in this class's MeasureHeight.
  InvalidateSizeCache();
}

int32_t TDivItem::MeasureHeight(int32_t /*W*/) {
  // A height of 0 or more is used as given. A negative one asks for a drawn line: margins of 3
  // above and below give 3 + 2 + 3 = 8.
  if (DividerHeight >= 0) return DividerHeight;
  if (!List) return 2;
  const TRect m = GetMargins();
  return gui::AddClamped(gui::AddClamped(m.Top, 2), m.Bottom);
}

void TDivItem::Paint(render3d::TDrawSurfaceEx* Canvas) {
  // A divider with a given height is an empty gap and paints nothing.
  if (DividerHeight >= 0 || !List || !Canvas) return;
  const gui::TControlStyles* styles = GetControlStyles();
  const gui::TStylesStore* store = styles ? styles->Store : nullptr;
  if (!store) return;
  const bool dark = gui::IsDarkScheme(styles);
  const TRect m = GetMargins();
  const int32_t right = Width - m.Right;
  // The two lines, each one pixel high, fill the 2 pixels that MeasureHeight adds between the
  // margins.
  Canvas->FillRect({m.Left, m.Top, right, m.Top + 1}, store->GradientColor(dark ? -0.2f : 0.4f));
  Canvas->FillRect({m.Left, m.Top + 1, right, m.Top + 2}, store->GradientColor(dark ? 0.5f : -0.1f));
}

}  // namespace lists
