#include "gui/lists/list_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/exceptions.h"
#include "gui/controls/control_creators.h"
#include "gui/core/input_types.h"
#include "gui/lists/drag_drop.h"
#include "render3d/draw_surface.h"

namespace lists {

using core::TPoint;
using core::TRect;
using gui::TFrameControl;

namespace list_view_parts {

constexpr int32_t kShift = 2, kCtrl = 8;
constexpr uint16_t kKeyShift = 16, kKeyEscape = 27, kKeySpace = 32, kKeyPageUp = 33, kKeyPageDown = 34,
                   kKeyEnd = 35, kKeyHome = 36, kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;
constexpr int32_t kDragThreshold = 5;  // pixels the mouse moves before a press becomes a band or a drag
constexpr int32_t kEdgeMargin = 4;     // the drop sides' dead band at each item edge

int32_t Clamp32(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

bool RectContains(const TRect& R, TPoint P) {
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}
bool RectsMeet(const TRect& A, const TRect& B) {
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}
bool RectInside(const TRect& Inner, const TRect& Outer) {
  return Inner.Left >= Outer.Left && Inner.Right <= Outer.Right && Inner.Top >= Outer.Top &&
         Inner.Bottom <= Outer.Bottom;
}

double ScaleOf(TFrameControl* Control) {
  const gui::TControlStyles* styles = Control->GetControlStyles();
  return styles ? styles->ScaleFactorX : 1.0;
}

bool QueryItemIsCurrent(void* Data, TVirtualSelection*) {
  auto* item = static_cast<TListViewItem*>(Data);
  return item->ListView && item->ListView->Container && item->ListView->Container->ActiveControl == item;
}

bool QueryItemCanPaint(void* Data, TVirtualSelection*) {
  auto* item = static_cast<TListViewItem*>(Data);
  TFrameListView* view = item->ListView;
  if (!view || !view->View || !view->Container) return true;
  // The view in the container's coordinates, enlarged by the padding.
  const TPoint c = view->Container->GetPosition();
  const TRect visible{-c.X - view->Padding.Left, -c.Y - view->Padding.Top,
                      -c.X + view->View->Width + view->Padding.Right,
                      -c.Y + view->View->Height + view->Padding.Bottom};
  return RectsMeet(item->GetBoundsRect(), visible);
}

}  // namespace list_view_parts

bool TFrameTransparentControl::ContainsPoint(int32_t, int32_t) { return false; }

view_animation::TScrollHelper* NewListViewScrollHelper(TFrameListView* View) {
  if (!View) return nullptr;
  gui::TDrawFrame* frame = View->CreateChildFrame();
  return frame ? core::Create<view_animation::TScrollHelper>(frame, 0) : nullptr;
}

// --- TFrameListView: life ------------------------------------------------------------

TFrameListView::TFrameListView(gui::TDrawFrame* AFrame) : TFrameControl(AFrame) {
  AcceptsWheel = 1;
  SetTabStop(true);
  Items = core::Create<core::TList>();
  ScrollAnimationFactory = &NewListViewScrollHelper;
  BandFactory = &NewDrawSelection;
  SelectionFrameFactory = &CreateSelectionFrame;
  View = core::Create<TFrameTransparentControl>(CreateChildFrame());
  View->SetName(u"view");
  Container = core::Create<TFrameTransparentControl>(View->CreateChildFrame());
  Container->SetName(u"container");
  Container->GetEvents()->Add(gui::ceActiveControlChanging, this);
  Container->GetEvents()->Add(gui::ceActiveControlChanged, this);
  // The focus runs down to the current item.
  SetActiveControl(View);
  View->SetActiveControl(Container);
  MakeBar(!GridMode);
}

void TFrameListView::Dispose() {
  Disposing_ = true;
  if (ScrollAnimation) core::Free(std::exchange(ScrollAnimation, nullptr));
  // Items go from the last: each then leaves the ends of the arrays, where
  // removal is cheap.
  if (Items)
    while (Items->Count() > 0) {
      auto* item = static_cast<TListViewItem*>(Items->Last());
      Items->Delete(Items->Count() - 1);
      core::Free(item);
    }
  HorzScrollBar = VertScrollBar = nullptr;
  Band = nullptr;
  TFrameControl::Dispose();
  if (Items) core::Free(std::exchange(Items, nullptr));
}

// --- Items ---------------------------------------------------------------------------

int32_t TFrameListView::GetCount() const { return Items ? Items->Count() : 0; }

TListViewItem* TFrameListView::GetItem(int32_t Index) const {
  return Items ? static_cast<TListViewItem*>(Items->GetItem(Index)) : nullptr;
}

int32_t TFrameListView::IndexOf(const TListViewItem* Item) const { return Items && Item ? Items->IndexOf(Item) : -1; }

gui::TDrawFrame* TFrameListView::AddItem(int32_t Index) {
  if (!Container || !Items) return nullptr;
  gui::TDrawFrame* frame = Container->CreateChildFrame();
  if (!frame) return nullptr;
  auto* item = core::Create<TListViewItem>(frame, this);
  item->SetSizePt(GetItemPixelSize());
  if (item->SelectionFrame) item->SelectionFrame->SetMarked(Focused);
  item->GetEvents()->Add(gui::ceMouseEvent, this);
  item->GetEvents()->Add(gui::ceDisposing, this);
  Items->Insert(std::clamp(Index, 0, Items->Count()), item);
  gui::TDrawFrame* content = item->CreateChildFrame();
  Layout();
  return content;
}

void TFrameListView::ItemDisposing(TListViewItem* Item) {
  if (!Items) return;
  const int32_t at = Items->IndexOf(Item);
  if (at < 0) return;
  Items->Delete(at);
  Item->ListView = nullptr;
  if (!Disposing_) Layout();
}

void TFrameListView::BeginUpdate() { ++UpdateCount; }

void TFrameListView::EndUpdate(int32_t AnimationDuration) {
  XYL_ASSERT(UpdateCount > 0, " >> TFrameListView.EndUpdate without BeginUpdate << ");
  if (--UpdateCount > 0) return;
  RelayoutDuration = std::max(AnimationDuration, 0);
  try {
    Layout();
  } catch (...) {
    RelayoutDuration = 0;
    throw;
  }
  RelayoutDuration = 0;
}

void TFrameListView::Clear() {
  BeginUpdate();
  // Out of the list first: an item someone else still holds must not keep
  // the loop going.
  while (GetCount() > 0) {
    TListViewItem* item = GetItem(GetCount() - 1);
    Items->Delete(GetCount() - 1);
    core::Free(item);
  }
  EndUpdate();
}

void TFrameListView::SelectAll() {
  BeginUpdate();
  for (int32_t i = 0; i < GetCount(); ++i) SetSelected(i, true);
  EndUpdate();
}

int32_t TFrameListView::GetFocusedIndex() const {
  return Container ? IndexOf(dynamic_cast<TListViewItem*>(Container->ActiveControl)) : -1;
}

bool TFrameListView::IsSelected(int32_t Index) const {
  const TListViewItem* item = GetItem(Index);
  return item && item->GetMarked();
}

void TFrameListView::SetSelected(int32_t Index, bool Value) {
  if (TListViewItem* item = GetItem(Index)) item->SetMarked(Value);
}

TRect TFrameListView::GetItemRect(int32_t Index) {
  TListViewItem* item = GetItem(Index);
  if (!item) return {};
  const TPoint p = item->ClientToDevice(0, 0);
  return {p.X, p.Y, gui::AddClamped(p.X, item->Width), gui::AddClamped(p.Y, item->Height)};
}

// --- Settings ------------------------------------------------------------------------

void TFrameListView::SetGridMode(bool Value) {
  if (bool(GridMode) == Value) return;
  GridMode = Value;
  PlaceChildren();
}

void TFrameListView::SetZoom(double Value) {
  if (!std::isfinite(Value) || Value == Zoom) return;
  Zoom = Value;
  Layout();
}

void TFrameListView::SetItemSize(int32_t AWidth, int32_t AHeight) {
  if (ItemSize == TPoint{AWidth, AHeight}) return;
  ItemSize = {AWidth, AHeight};
  Layout();
}

void TFrameListView::SetPadding(const TRect& Value) {
  if (Padding == Value) return;
  Padding = Value;
  PlaceChildren();
}

void TFrameListView::SetColor(uint32_t Value) {
  if (Color == Value) return;
  Color = Value;
  Invalidate();
}

void TFrameListView::SetMultiSelect(bool Value) {
  if (bool(MultiSelect) == Value) return;
  MultiSelect = Value;
  if (Value) return;
  const int32_t current = GetFocusedIndex();
  for (int32_t i = 0; i < GetCount(); ++i)
    if (i != current) SetSelected(i, false);
}

// --- Geometry ------------------------------------------------------------------------

TPoint TFrameListView::GetItemPixelSize() {
  TPoint size;
  if (OnItemSize && OnItemSize.Code(OnItemSize.Data, this, size)) return {std::max(size.X, 0), std::max(size.Y, 0)};
  const double zoom = std::max(Zoom, 0.2) * list_view_parts::ScaleOf(this);
  auto side = [zoom](int32_t V) {
    const double s = std::trunc(double(V) * zoom);
    return std::isfinite(s) ? int32_t(std::clamp(s, 0.0, double(INT32_MAX))) : 0;
  };
  return {side(ItemSize.X), side(ItemSize.Y)};
}

int32_t TFrameListView::GetGap() { return int32_t(std::trunc(4 * list_view_parts::ScaleOf(this))); }

int32_t TFrameListView::GetBarThickness() { return int32_t(std::trunc(10 * list_view_parts::ScaleOf(this))); }

int32_t TFrameListView::GetColumnCount() {
  const int32_t w = GetItemPixelSize().X;
  const int32_t v = View ? View->Width : 0;
  return std::max<int32_t>(1, int32_t(int64_t(v) / (int64_t(w) + 1)));
}

namespace list_view_parts {

// Rows of a grid: one item a row with one column, else ceil(count / columns).
int64_t GridRows(int64_t Count, int64_t Columns) {
  return Columns <= 1 ? Count : (Count + Columns - 1) / Columns;
}

}  // namespace list_view_parts

TPoint TFrameListView::GetContentSize() {
  const TPoint item = GetItemPixelSize();
  const int64_t g = GetGap(), n = GetCount();
  const TPoint v = View ? TPoint{View->Width, View->Height} : TPoint{};
  if (GridMode) {
    const int64_t rows = list_view_parts::GridRows(n, GetColumnCount());
    return {v.X, list_view_parts::Clamp32(std::max<int64_t>(0, item.Y * rows + (rows - 1) * g))};
  }
  return {list_view_parts::Clamp32(std::max<int64_t>(0, (n - 1) * g + int64_t(item.X) * n)), v.Y};
}

TPoint TFrameListView::GetItemPosition(int32_t Index) {
  const TPoint item = GetItemPixelSize();
  const int32_t vw = View ? View->Width : 0, vh = View ? View->Height : 0;
  if (!GridMode) return {list_view_parts::Clamp32(int64_t(Index) * item.X), std::max(0, (vh - item.Y) / 2)};
  const int32_t columns = GetColumnCount();
  const double gap = columns == 1 ? std::max(0.0, double(vw) - item.X)
                                  : (double(vw) - double(item.X) * columns) / columns;
  const int64_t row = Index / columns, j = Index % columns;
  const double x = std::trunc(double(j) * item.X + double(j) * gap + std::trunc(gap / 2));
  return {int32_t(std::clamp(x, double(INT32_MIN), double(INT32_MAX))),
          list_view_parts::Clamp32(row * (int64_t(item.Y) + GetGap()))};
}

void TFrameListView::UpdateScrollBars() {
  if (!View || !Container || View->Width <= 0 || View->Height <= 0) return;
  controls::TFrameScrollBar* bar = ScrollingBar();
  if (!bar) return;
  const TPoint item = GetItemPixelSize();
  const int64_t content = GridMode ? Container->Height : Container->Width;
  const int64_t view = GridMode ? View->Height : View->Width;
  const int64_t extent = GridMode ? item.Y : item.X;
  const int64_t d = content - view;
  float page = content > 0 ? float(double(view) / double(content)) : 1.0f;
  if (!(page > 0) || page > 1) page = 1;
  bar->SetSmallChange(d > 0 ? float(double(GetGap() + extent) / double(d)) : 1.0f);
  bar->SetLargeChange(page);
  bar->SetEnabled(page < 1);
  bar->SetValues(bar->Position, page, false);
  BarChanged(bar);
}

void TFrameListView::BarChanged(controls::TFrameScrollBar* Bar) {
  if (!Bar || !View || !Container) return;
  const bool horizontal = Bar == HorzScrollBar;
  const float position = (Bar->EnabledState == gui::esDisabled || Bar->PageSize >= 1) ? 0.0f : Bar->Position;
  const int64_t range = horizontal ? int64_t(Container->Width) - View->Width : int64_t(Container->Height) - View->Height;
  const int32_t offset = list_view_parts::Clamp32(-std::llround(std::nearbyint(double(range) * position)));
  if (horizontal) {
    ScrollX = position;
    Container->SetPosition(offset, 0);
  } else {
    ScrollY = position;
    Container->SetPosition(0, offset);
  }
}

controls::TFrameScrollBar* TFrameListView::ScrollingBar() const { return GridMode ? VertScrollBar : HorzScrollBar; }

controls::TFrameScrollBar* TFrameListView::MakeBar(bool Horizontal) {
  controls::TFrameScrollBar*& bar = Horizontal ? HorzScrollBar : VertScrollBar;
  if (bar) return bar;
  gui::TDrawFrame* frame = CreateChildFrame();
  if (!frame) return nullptr;
  const int32_t kind = Horizontal ? 3 : 2;
  const core::UString name = Horizontal ? u"HorzScrollBar" : u"VertScrollBar";
  if (controls::TScrollBarCreator create = controls::ControlCreators().ScrollBar) {
    TFrameControl* made = create(frame, kind, name);
    bar = dynamic_cast<controls::TFrameScrollBar*>(made);
    if (!bar) {
      core::Free(made);
      XYL_ASSERT(false, "The scroll bar creator made no scroll bar");
    }
  } else {
    // No styled bars registered (a headless tree): a plain bar keeps the values.
    bar = core::Create<controls::TFrameScrollBar>(frame, uint8_t(kind));
    bar->SetName(name);
  }
  bar->GetEvents()->Add(gui::ceChanged, this);
  bar->GetEvents()->Add(gui::ceDisposing, this);
  bar->GetEvents()->Add(gui::ceMouseEvent, this);
  return bar;
}

TRect TFrameListView::ViewDeviceRect() {
  if (!View) return {};
  const TPoint p = View->ClientToDevice(0, 0);
  return {p.X, p.Y, gui::AddClamped(p.X, View->Width), gui::AddClamped(p.Y, View->Height)};
}

TPoint TFrameListView::ContainerPoint(TPoint DevicePoint) {
  return Container ? gui::DeviceToControlPt(Container, DevicePoint) : TPoint{};
}

void TFrameListView::PlaceChildren() {
  if (!View || !Container) return;
  // The bar of the other mode goes.
  controls::TFrameScrollBar*& unused = GridMode ? HorzScrollBar : VertScrollBar;
  if (unused) core::Free(std::exchange(unused, nullptr));
  controls::TFrameScrollBar* bar = MakeBar(!GridMode);
  const int32_t b = GetBarThickness();
  if (bar) {
    if (GridMode)
      bar->SetBoundsRect({std::max(0, Width - b), 0, Width, Height});
    else
      bar->SetBoundsRect({0, std::max(0, Height - b), Width, Height});
  }
  const int32_t barW = GridMode ? b : 0, barH = GridMode ? 0 : b;
  View->SetPosition(Padding.Left, Padding.Top);
  View->SetSize(std::max(0, list_view_parts::Clamp32(int64_t(Width) - barW - Padding.Left - Padding.Right)),
                std::max(0, list_view_parts::Clamp32(int64_t(Height) - barH - Padding.Top - Padding.Bottom)));
  if (View->Frame) View->Frame->SetClip({0, 0, View->Width, View->Height}, true);
  Layout();
  if (Frame) Frame->SetClip({0, 0, Width, Height}, true);
}

void TFrameListView::Layout() {
  if (UpdateCount > 0 || Disposing_ || !Container || !View) return;
  // Whether the current item showed before: then it is kept in view.
  const int32_t current = GetFocusedIndex();
  bool currentShown = false;
  if (TListViewItem* item = GetItem(current)) {
    const TPoint c = Container->GetPosition();
    currentShown = list_view_parts::RectsMeet(item->GetBoundsRect(), {-c.X, -c.Y, -c.X + View->Width, -c.Y + View->Height});
  }
  Container->SetSizePt(GetContentSize());
  UpdateScrollBars();
  const TPoint size = GetItemPixelSize();
  for (int32_t i = 0; i < GetCount(); ++i) {
    TListViewItem* item = GetItem(i);
    item->SetSizePt(size);
    const TPoint at = GetItemPosition(i);
    if (RelayoutDuration > 0) {
      if (view_animation::TMoveHelper* helper = view_animation::GetMoveHelper(item))
        helper->MoveTo(at, RelayoutDuration);
      continue;
    }
    if (view_animation::TMoveHelper* helper = view_animation::FindMoveHelper(item)) helper->Release();
    item->SetPositionPt(at);
    item->SetVisible(true);
  }
  if (currentShown) ScrollToItem(current, 0);
}

int32_t TFrameListView::GetWidth() {
  const TPoint item = GetItemPixelSize();
  const int64_t pad = int64_t(Padding.Left) + Padding.Right;
  if (GridMode) return list_view_parts::Clamp32(int64_t(item.X) + GetBarThickness() + pad);
  return list_view_parts::Clamp32(int64_t(item.X) * GetCount() + pad);
}

int32_t TFrameListView::GetHeightAt(int32_t AWidth) {
  const TPoint item = GetItemPixelSize();
  const int64_t b = GetBarThickness(), pad = int64_t(Padding.Top) + Padding.Bottom;
  if (!GridMode) return list_view_parts::Clamp32(item.Y + b + pad);
  // A zoom that makes the item narrower than a pixel must not divide by 0.
  const int64_t columns = std::max<int64_t>(1, (int64_t(AWidth) - b) / std::max<int64_t>(item.X, 1));
  const int64_t rows = list_view_parts::GridRows(GetCount(), columns);
  return list_view_parts::Clamp32(rows * item.Y + std::max<int64_t>(0, rows - 1) * GetGap() + b + pad);
}

int32_t TFrameListView::IndexAtPoint(TPoint DevicePoint) {
  const TPoint p = ContainerPoint(DevicePoint);
  const int32_t n = GetCount();
  int64_t first = 0, last = n;  // the candidates: first..last - 1
  if (GridMode) {
    if (p.Y < 0) return -1;
    const int64_t rowHeight = std::max<int64_t>(1, int64_t(GetItemPixelSize().Y) + GetGap());
    const int64_t columns = GetColumnCount();
    first = (p.Y / rowHeight) * columns;
    last = std::min<int64_t>(n, first + columns);
  }
  int64_t result = first;
  for (int64_t i = first; i < last; ++i)
    if (GetItemPosition(int32_t(i)).X < p.X) result = i;
  return int32_t(std::min<int64_t>(result, n));
}

int32_t TFrameListView::DropIndexAtPoint(TPoint DevicePoint, int32_t& Side) {
  Side = 0;
  if (TListViewItem* item = ItemAtPoint(DevicePoint, false)) {
    const int32_t x = gui::DeviceToControlPt(item, DevicePoint).X, w = item->Width;
    if (x >= list_view_parts::kEdgeMargin && x < w / 2)
      Side = 1;
    else if (x >= w / 2 && x < w - list_view_parts::kEdgeMargin)
      Side = 2;
    return IndexOf(item);
  }
  const int32_t index = IndexAtPoint(DevicePoint);
  return index == GetCount() - 1 ? GetCount() : index;
}

TListViewItem* TFrameListView::ItemAtPoint(TPoint DevicePoint, bool Strict) {
  const TPoint p = ContainerPoint(DevicePoint);
  for (int32_t i = 0; i < GetCount(); ++i) {
    TListViewItem* item = GetItem(i);
    const TRect r = item->GetBoundsRect();
    if (!list_view_parts::RectContains(r, p)) continue;
    if (!Strict || item->GetMarked()) return item;
    if (!item->Content) return nullptr;
    TPoint local;
    TFrameControl* hit = nullptr;
    const TPoint c = item->Content->GetPosition();
    return gui::ControlAtPoint(item->Content, p.X - r.Left - c.X, p.Y - r.Top - c.Y, local, hit) ? item : nullptr;
  }
  return nullptr;
}

// --- Selection -----------------------------------------------------------------------

void TFrameListView::SelectIndex(int32_t Index, int32_t Duration) {
  LastSelected = Index;
  TListViewItem* item = GetItem(Index);
  if (Container) Container->SetActiveControl(item);
  if (item) ScrollToItem(Index, Duration);
}

void TFrameListView::SaveMarks() {
  SavedMarks.assign(size_t(GetCount()), 0);
  for (int32_t i = 0; i < GetCount(); ++i) SavedMarks[size_t(i)] = IsSelected(i);
}

void TFrameListView::ApplyMarks(const std::vector<uint8_t>& Marks) {
  for (int32_t i = 0; i < GetCount(); ++i) SetSelected(i, size_t(i) < Marks.size() && Marks[size_t(i)]);
}

void TFrameListView::SelectByIndex(int32_t Index, int32_t AModifiers) {
  const int32_t n = GetCount();
  const bool valid = Index >= 0 && Index < n;
  if (!MultiSelect) {
    for (int32_t i = 0; i < n; ++i) SetSelected(i, i == Index && (AModifiers != list_view_parts::kCtrl || !IsSelected(i)));
    return;
  }
  std::vector<uint8_t> saved = SavedMarks;
  saved.resize(size_t(n), 0);
  std::vector<uint8_t> marks(size_t(n), 0);
  if (valid) marks[size_t(Index)] = 1;
  const int32_t anchor = ShiftAnchor >= 0 && ShiftAnchor < n ? ShiftAnchor : Index;
  auto range = [&](uint8_t Value) {
    for (int32_t i = std::min(anchor, Index); i <= std::max(anchor, Index); ++i) marks[size_t(i)] = Value;
  };
  if (AModifiers == (list_view_parts::kShift | list_view_parts::kCtrl)) {
    marks = saved;
    if (valid) range(IsSelected(GetFocusedIndex()));
  } else if (AModifiers == list_view_parts::kShift) {
    if (!valid) {
      marks = saved;
    } else {
      std::fill(marks.begin(), marks.end(), 0);
      range(1);
    }
  } else if (AModifiers == list_view_parts::kCtrl) {
    for (int32_t i = 0; i < n; ++i) marks[size_t(i)] ^= saved[size_t(i)];
  }
  ApplyMarks(marks);
}

void TFrameListView::ScrollToItem(int32_t Index, int32_t Duration) {
  TListViewItem* item = GetItem(Index);
  if (!item || !View || !Container || View->Width <= 0 || View->Height <= 0) return;
  TRect r = item->GetBoundsRect();
  r = gui::IntersectRect(r, {0, 0, Container->Width, Container->Height});
  const TPoint c = Container->GetPosition();
  const TRect visible{-c.X, -c.Y, -c.X + View->Width, -c.Y + View->Height};
  if (list_view_parts::RectInside(r, visible)) return;
  auto offset = [](int32_t Low, int32_t High, int32_t VisibleLow, int32_t VisibleHigh, int32_t Extent) {
    if (Low < VisibleLow) return Low;
    if (High > VisibleHigh) return High - Extent;
    return VisibleLow;
  };
  const int64_t rangeX = int64_t(Container->Width) - View->Width;
  const int64_t rangeY = int64_t(Container->Height) - View->Height;
  const int32_t ox = offset(r.Left, r.Right, visible.Left, visible.Right, View->Width);
  const int32_t oy = offset(r.Top, r.Bottom, visible.Top, visible.Bottom, View->Height);
  const float x = rangeX > 0 ? float(std::clamp(double(ox) / double(rangeX), 0.0, 1.0)) : 0.0f;
  const float y = rangeY > 0 ? float(std::clamp(double(oy) / double(rangeY), 0.0, 1.0)) : 0.0f;
  // The animation's length grows with the horizontal offset (so grids,
  // which never scroll across, jump), at most 1.5 x the duration.
  const int32_t base = Duration < 0 ? ScrollDuration : Duration;
  const double share = std::min(1.5, std::abs(double(c.X)) / 3000.0);
  ScrollBarsTo(x, y, int32_t(std::nearbyint(double(std::max(base, 0)) * share)));
}

void TFrameListView::ScrollBarsTo(float X, float Y, int32_t Duration) {
  StopAutoScroll();
  if (ScrollAnimationFactory && GetEnabled() && Duration > 0) {
    ScrollAnimation = ScrollAnimationFactory(this);
    if (ScrollAnimation) {
      ScrollAnimation->Setup(HorzScrollBar, VertScrollBar, X, Y, Duration);
      return;
    }
  }
  if (HorzScrollBar) HorzScrollBar->SetValues(X, HorzScrollBar->PageSize, true);
  if (VertScrollBar) VertScrollBar->SetValues(Y, VertScrollBar->PageSize, true);
}

void TFrameListView::StopAutoScroll() {
  if (ScrollAnimation) core::Free(std::exchange(ScrollAnimation, nullptr));
}

void TFrameListView::CheckAutoScroll(TPoint DevicePoint) {
  if (!(AutoScrollStates & (1 << State))) return;
  const TRect view = ViewDeviceRect();
  const int32_t margin = Scale(30);
  const TRect inner{view.Left + margin, view.Top + margin, view.Right - margin, view.Bottom - margin};
  if (list_view_parts::RectContains(inner, DevicePoint)) {
    StopAutoScroll();
    return;
  }
  // A drag that left the view keeps the auto-scroll it has.
  if (State == lsDragging && !list_view_parts::RectContains(view, DevicePoint)) return;
  controls::TFrameScrollBar* bar = ScrollingBar();
  if (!bar || bar->EnabledState == gui::esDisabled || !(bar->PageSize > 0) || bar->PageSize >= 1) return;
  const int32_t p = GridMode ? DevicePoint.Y : DevicePoint.X;
  const int32_t low = GridMode ? view.Top : view.Left, high = GridMode ? view.Bottom : view.Right;
  const int32_t lowInner = GridMode ? inner.Top : inner.Left, highInner = GridMode ? inner.Bottom : inner.Right;
  float target;
  int64_t d;
  if (p < lowInner) {
    target = 0;
    d = int64_t(p) - low;
  } else if (p >= highInner) {
    target = 1;
    d = int64_t(high) - p;
  } else {
    StopAutoScroll();
    return;
  }
  const double unscaled = double(d) / list_view_parts::ScaleOf(this);
  const int32_t time = unscaled < 10 ? AutoScrollPageTime : unscaled < 20 ? 3 * AutoScrollPageTime
                                                                           : 9 * AutoScrollPageTime;
  const double duration = std::abs(double(target) - bar->Position) * time / bar->PageSize;
  const int32_t ms = int32_t(std::clamp(std::nearbyint(duration), 0.0, double(INT32_MAX)));
  StopAutoScroll();
  if (ScrollAnimationFactory && ms > 0) {
    ScrollAnimation = ScrollAnimationFactory(this);
    if (ScrollAnimation) {
      ScrollAnimation->Setup(GridMode ? nullptr : bar, GridMode ? bar : nullptr, target, target, ms);
      return;
    }
  }
  bar->SetValues(target, bar->PageSize, true);
}

// --- Band ----------------------------------------------------------------------------

void TFrameListView::UpdateBand(TPoint DevicePoint) {
  if (!Container) return;
  if (!Band) {
    TSelectionFactory make = BandFactory ? BandFactory : &NewDrawSelection;
    Band = make(Container, ContainerPoint(PressMouse.ScreenPos), {0, 0});
    if (!Band) return;
    Band->SetMarked(true);
    Band->SetActive(true);
    Band->SetName(u"MouseSelection");
    Band->Anchor = ContainerPoint(PressMouse.ScreenPos);
    Band->GetEvents()->Add(gui::ceDisposing, this);
  }
  const TPoint p = ContainerPoint(DevicePoint);
  const TPoint c = Container->GetPosition();
  // Clamped to the container and to what the view shows of it.
  const TRect limit = gui::IntersectRect({0, 0, Container->Width, Container->Height},
                                         {-c.X, -c.Y, -c.X + View->Width, -c.Y + View->Height});
  auto clampX = [&](int32_t X) { return std::clamp(X, limit.Left, std::max(limit.Left, limit.Right)); };
  auto clampY = [&](int32_t Y) { return std::clamp(Y, limit.Top, std::max(limit.Top, limit.Bottom)); };
  const TPoint a{clampX(Band->Anchor.X), clampY(Band->Anchor.Y)}, m{clampX(p.X), clampY(p.Y)};
  Band->SetBoundsRect({std::min(a.X, m.X), std::min(a.Y, m.Y), std::max(a.X, m.X), std::max(a.Y, m.Y)});
  BandResized();
}

void TFrameListView::BandResized() {
  if (!Band) return;
  const TRect band = Band->GetBoundsRect();
  for (int32_t i = 0; i < GetCount(); ++i) {
    const bool hit = list_view_parts::RectsMeet(band, GetItem(i)->GetBoundsRect());
    const bool saved = size_t(i) < SavedMarks.size() && SavedMarks[size_t(i)];
    const int32_t mods = PressMouse.Shift & 0x0F;
    SetSelected(i, mods == list_view_parts::kShift ? (saved || hit) : mods == list_view_parts::kCtrl ? (saved != hit) : hit);
  }
}

void TFrameListView::EndBand(bool Cancelled) {
  XYL_ASSERT(State == lsBand, " >> TVirtualListView.DoEndSelection: fAction <> lvaSelection << ");
  StopAutoScroll();
  if (Cancelled) ApplyMarks(SavedMarks);
  if (Band) {
    if (Band->Events) Band->Events->Remove(gui::ceDisposing, this);
    core::Free(std::exchange(Band, nullptr));
  }
  State = lsIdle;
}

// --- Mouse ---------------------------------------------------------------------------

namespace list_view_parts {

TMouseDataListView MouseRecord(const gui::TMouseEx* Mouse) {
  TMouseDataListView r;
  r.Kind = Mouse->Kind;
  r.Shift = Mouse->Shift;
  r.Button = Mouse->Button;
  r.ScreenPos = Mouse->ScreenPos;
  return r;
}

}  // namespace list_view_parts

void TFrameListView::Press(gui::TMouseEx* Mouse) {
  SaveMarks();
  PressMouse = list_view_parts::MouseRecord(Mouse);
  const TPoint p = Mouse->ScreenPos;
  TListViewItem* item = ItemAtPoint(p, true);
  const int32_t index = IndexOf(item);
  PressMouse.ToggleOnRelease = item && (Modifiers == list_view_parts::kCtrl || item->GetMarked());
  State = lsPressed;
  if (!PressMouse.ToggleOnRelease) {
    SelectByIndex(index, Modifiers);
    if (index >= 0) SelectIndex(index, 50);
  }
  if (!(Modifiers & list_view_parts::kShift)) ShiftAnchor = GetFocusedIndex();
  SetFocus();
}

void TFrameListView::Move(gui::TMouseEx* Mouse) {
  const TPoint p = Mouse->ScreenPos;
  if (State == lsPressed) {
    if (std::abs(int64_t(p.X) - PressMouse.ScreenPos.X) < list_view_parts::kDragThreshold &&
        std::abs(int64_t(p.Y) - PressMouse.ScreenPos.Y) < list_view_parts::kDragThreshold)
      return;
    TListViewItem* item = ItemAtPoint(PressMouse.ScreenPos, true);
    if (!item) {
      State = lsBand;
    } else {
      State = lsDragging;
      if (std::exchange(PressMouse.ToggleOnRelease, 0)) item->SetMarked(true);
      StartDrag(Mouse);
      return;
    }
  }
  if (State == lsBand || State == lsDragging) CheckAutoScroll(p);
  if (State == lsBand) UpdateBand(p);
}

void TFrameListView::Release(gui::TMouseEx*) {
  switch (State) {
    case lsPressed:
      if (PressMouse.ToggleOnRelease) {
        const int32_t index = IndexOf(ItemAtPoint(PressMouse.ScreenPos, true));
        SelectByIndex(index, PressMouse.Shift & 0x0F);
        if (index >= 0) SelectIndex(index, 50);
      } else if (ScrollOnRelease) {
        ScrollToItem(GetFocusedIndex());
      }
      break;
    case lsBand:
      EndBand(false);
      break;
    case lsDragging:
      StopAutoScroll();
      break;
    default:
      break;
  }
  State = lsIdle;
}

void TFrameListView::ListMouseEvent(gui::TMouseEx* Mouse) {
  if (!Mouse) return;
  core::TRef<TFrameListView> hold(this);  // a handler may free the view
  LastMouse = list_view_parts::MouseRecord(Mouse);
  Modifiers = Mouse->GetShiftKeys();
  switch (Mouse->Kind) {
    case gui::maDown:
      if (Mouse->Button == gui::mbLeft && !Mouse->Captured) {
        Press(Mouse);
      } else if (Mouse->Button != gui::mbLeft) {
        if (Mouse->Button == gui::mbRight) {
          TListViewItem* item = ItemAtPoint(Mouse->ScreenPos, true);
          if (item && !item->GetMarked() && Modifiers == 0) {
            SaveMarks();
            SelectByIndex(IndexOf(item), 0);
            SelectIndex(IndexOf(item), 50);
          }
        }
        if (State == lsBand) EndBand(false);
        State = lsIdle;
      }
      break;
    case gui::maMove:
      Move(Mouse);
      break;
    case gui::maUp:
      if (Mouse->Button == gui::mbLeft || Mouse->CaptureButton == gui::mbLeft) Release(Mouse);
      break;
    case gui::maDoubleClick:
      if (State == lsPressed) State = lsIdle;
      break;
    case 4:
      if (Modifiers == 0)
        if (controls::TFrameScrollBar* bar = ScrollingBar(); bar && bar->EnabledState != gui::esDisabled) {
          const float step = Mouse->WheelDelta < 1 ? bar->SmallChange : -bar->SmallChange;
          bar->SetValues(std::clamp(bar->Position + step, 0.0f, 1.0f), bar->PageSize, true);
        }
      break;
    default:
      break;
  }
}

void TFrameListView::MouseEvent(gui::TMouseEx* Mouse) {
  TFrameControl::MouseEvent(Mouse);
  ListMouseEvent(Mouse);
}

void TFrameListView::MouseLeave() {
  TFrameControl::MouseLeave();
  switch (State) {
    case lsPressed:
      State = lsIdle;
      break;
    case lsBand:
      EndBand(true);
      break;
    case lsDragging:
      GetDragDropManager()->EndDragDrop(this, true);
      State = lsIdle;
      break;
    default:
      break;
  }
  StopAutoScroll();
}

// --- Drag ----------------------------------------------------------------------------

bool TFrameListView::FillDragData(TDragDropData*) { return false; }
void TFrameListView::DragStarted(TDragDropData*, gui::TMouseEx*) {}

void TFrameListView::StartDrag(gui::TMouseEx* Mouse) {
  TDragDropData* data = GetDragDropManager()->StartDragDrop(
      this, this, Mouse,
      [this](TFrameControl* Target, TDragDropData* Data, gui::TMouseEx* M, int32_t Accept) {
        DragOverItem(Target, Data, M, Accept);
      },
      [this](TFrameControl* Target, TDragDropData* Data, gui::TMouseEx* M, bool Cancelled) {
        DragEnded(Target, Data, M, Cancelled);
        if (State == lsDragging) {
          StopAutoScroll();
          State = lsIdle;
        }
      });
  if (!data) return;
  FillDragData(data);
  DragStarted(data, Mouse);
}

int32_t TFrameListView::DragOverItem(TFrameControl*, TDragDropData*, gui::TMouseEx*, int32_t Accept) { return Accept; }
bool TFrameListView::DragEnded(TFrameControl*, TDragDropData*, gui::TMouseEx*, bool Cancelled) { return Cancelled; }

// --- Keyboard ------------------------------------------------------------------------

int32_t TFrameListView::KeyTarget(uint16_t Key, bool& Navigation) {
  Navigation = true;
  const int32_t focused = GetFocusedIndex();
  TListViewItem* item = GetItem(focused);
  const TPoint itemSize = GetItemPixelSize();
  // The focused item's centre in device coordinates.
  TPoint centre;
  if (item) {
    const TRect r = GetItemRect(focused);
    centre = {r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2};
  }
  switch (Key) {
    case list_view_parts::kKeyHome:
      return 0;
    case list_view_parts::kKeyEnd:
      return GetCount() - 1;
    case list_view_parts::kKeyLeft:
      return focused - 1;
    case list_view_parts::kKeyRight:
      return focused + 1;
    case list_view_parts::kKeyUp:
    case list_view_parts::kKeyDown: {
      if (!item || !Container) return focused;
      const int32_t step = itemSize.Y + GetGap();
      const TPoint p{centre.X, Key == list_view_parts::kKeyUp ? gui::SubClamped(centre.Y, step) : gui::AddClamped(centre.Y, step)};
      const TPoint local = ContainerPoint(p);
      if (local.Y < 0 || local.Y >= Container->Height) return focused;
      return IndexAtPoint(p);
    }
    case list_view_parts::kKeyPageUp:
    case list_view_parts::kKeyPageDown: {
      if (!item || !View) return focused;
      const int32_t step = GridMode ? std::max(itemSize.Y, View->Height) : std::max(itemSize.X, View->Width);
      const int32_t sign = Key == list_view_parts::kKeyPageUp ? -1 : 1;
      TPoint p = centre;
      if (GridMode)
        p.Y = list_view_parts::Clamp32(int64_t(p.Y) + int64_t(sign) * step);
      else
        p.X = list_view_parts::Clamp32(int64_t(p.X) + int64_t(sign) * step);
      return IndexAtPoint(p);
    }
    default:
      Navigation = false;
      return focused;
  }
}

bool TFrameListView::ListKeyDown(uint16_t Key, int32_t AShift) {
  const int32_t mods = AShift & 0x0F;
  if (GetCount() == 0 && Key != list_view_parts::kKeyEscape) return false;
  if (!GridMode && Key == list_view_parts::kKeyUp) Key = list_view_parts::kKeyPageUp;
  if (!GridMode && Key == list_view_parts::kKeyDown) Key = list_view_parts::kKeyPageDown;
  if (Key == list_view_parts::kKeyShift) {
    if (ShiftAnchor < 0) ShiftAnchor = GetFocusedIndex();
    return false;
  }
  if (Key == list_view_parts::kKeyEscape) {
    if (State != lsBand) return false;
    EndBand(true);
    return true;
  }
  bool navigation = false;
  int32_t target;
  if (Key == list_view_parts::kKeySpace) {
    if (mods != list_view_parts::kCtrl) return false;
    target = GetFocusedIndex();
    navigation = true;
  } else {
    target = KeyTarget(Key, navigation);
  }
  if (!navigation) return false;
  if (State != lsIdle) return true;
  Modifiers = mods;
  if (!(mods & list_view_parts::kShift))
    ShiftAnchor = -1;
  else if (ShiftAnchor < 0)
    ShiftAnchor = GetFocusedIndex();
  SaveMarks();
  target = std::clamp(target, 0, GetCount() - 1);
  if (mods != list_view_parts::kCtrl || Key == list_view_parts::kKeySpace) SelectByIndex(target, mods);
  SelectIndex(target, 0);
  return true;
}

void TFrameListView::UnhandledKeyboardEvent(gui::TKeyboardData* Data) {
  if (Data && Data->Kind == 1 && !Data->Handled) {
    core::TRef<TFrameListView> hold(this);
    if (ListKeyDown(Data->Key, Data->Shift)) Data->Handled = 1;
  }
  TFrameControl::UnhandledKeyboardEvent(Data);
}

// --- Events --------------------------------------------------------------------------

void TFrameListView::ContainerActiveChanging() {
  if (auto* item = dynamic_cast<TListViewItem*>(Container->ActiveControl))
    if (item->SelectionFrame) item->SelectionFrame->Invalidate();
}

void TFrameListView::ContainerActiveChanged() {
  if (auto* item = dynamic_cast<TListViewItem*>(Container->ActiveControl))
    if (item->SelectionFrame) item->SelectionFrame->Invalidate();
}

void TFrameListView::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Sender && Sender == Container) {
    if (Tag == gui::ceActiveControlChanging) ContainerActiveChanging();
    if (Tag == gui::ceActiveControlChanged) ContainerActiveChanged();
    return;
  }
  if (Sender && (Sender == HorzScrollBar || Sender == VertScrollBar)) {
    auto* bar = static_cast<controls::TFrameScrollBar*>(Sender);
    if (Tag == gui::ceChanged) BarChanged(bar);
    if (Tag == gui::ceMouseEvent && static_cast<gui::TMouseEx*>(Param)->Kind == 4)
      ListMouseEvent(static_cast<gui::TMouseEx*>(Param));
    if (Tag == gui::ceDisposing) (Sender == HorzScrollBar ? HorzScrollBar : VertScrollBar) = nullptr;
    return;
  }
  if (Sender && Sender == Band && Tag == gui::ceDisposing) {
    Band = nullptr;
    return;
  }
  if (Tag == gui::ceMouseEvent && Param) {
    ListMouseEvent(static_cast<gui::TMouseEx*>(Param));
    return;
  }
  if (Tag == gui::ceDisposing)
    if (auto* item = dynamic_cast<TListViewItem*>(Sender)) {
      ItemDisposing(item);
      return;
    }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

void TFrameListView::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (Canvas && (Color >> 24) != 0) Canvas->FillRect({0, 0, Width, Height}, Color);
}

void TFrameListView::Resized() {
  PlaceChildren();
  TFrameControl::Resized();
}

void TFrameListView::FocusChanged() {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (TVirtualSelection* frame = GetItem(i)->SelectionFrame) frame->SetMarked(Focused);
  TFrameControl::FocusChanged();
}

// --- TListViewItem -------------------------------------------------------------------

TListViewItem::TListViewItem(gui::TDrawFrame* AFrame, TFrameListView* AListView)
    : TFrameControl(AFrame), ListView(AListView) {
  AcceptsWheel = 1;
  TSelectionFactory make = ListView && ListView->SelectionFrameFactory ? ListView->SelectionFrameFactory
                                                                       : &CreateSelectionFrame;
  SelectionFrame = make(this, {0, 0}, {Width, Height});
  if (SelectionFrame) {
    SelectionFrame->OnQueryOwner = {&list_view_parts::QueryItemIsCurrent, this};
    SelectionFrame->OnCanPaint = {&list_view_parts::QueryItemCanPaint, this};
    SelectionFrame->GetEvents()->Add(gui::ceDisposing, this);
  }
}

void TListViewItem::Dispose() {
  SetContent(nullptr);
  if (SelectionFrame && SelectionFrame->Events) SelectionFrame->Events->Remove(gui::ceDisposing, this);
  SelectionFrame = nullptr;
  TFrameControl::Dispose();
}

bool TListViewItem::GetMarked() const { return SelectionFrame && SelectionFrame->Active; }

void TListViewItem::SetMarked(bool Value) {
  if (SelectionFrame) SelectionFrame->SetActive(Value);
}

void TListViewItem::SetContent(TFrameControl* Control) {
  if (Control == Content) return;
  if (Content && Content->Events) {
    Content->Events->Remove(gui::ceResized, this);
    Content->Events->Remove(gui::ceDisposing, this);
    if (ListView) Content->Events->Remove(gui::ceMouseEvent, ListView);
  }
  Content = Control;
  if (!Content) return;
  Content->GetEvents()->Add(gui::ceResized, this);
  Content->GetEvents()->Add(gui::ceDisposing, this);
  if (ListView) Content->GetEvents()->Add(gui::ceMouseEvent, ListView);
  CenterContent();
}

void TListViewItem::CenterContent() {
  if (!Content) return;
  Content->SetPosition(std::max(0, (Width - Content->Width) / 2), std::max(0, (Height - Content->Height) / 2));
}

void TListViewItem::SetIndex(int32_t AIndex) {
  if (!ListView || !ListView->Items) return;
  const int32_t at = ListView->Items->IndexOf(this);
  if (at < 0) return;
  ListView->BeginUpdate();
  ListView->Items->Delete(at);
  ListView->Items->Insert(std::clamp(AIndex, 0, ListView->Items->Count()), this);
  ListView->EndUpdate();
}

void TListViewItem::Resized() {
  if (SelectionFrame) SelectionFrame->SetSize(Width, Height);
  CenterContent();
  TFrameControl::Resized();
}

void TListViewItem::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Sender && Sender == Content) {
    if (Tag == gui::ceResized) CenterContent();
    if (Tag == gui::ceDisposing) Content = nullptr;
    return;
  }
  if (Sender && Sender == SelectionFrame && Tag == gui::ceDisposing) {
    SelectionFrame = nullptr;
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

}  // namespace lists
