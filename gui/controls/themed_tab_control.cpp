/*
 * Lays out, paints and switches the tabs of a themed tab control. Pure functions over a vector of
 * slots work out places, cuts, shapes and scroll offsets; Relayout fills the slots from the pages,
 * runs one layout and has ApplyRow write the answer to the tab buttons. A tab resized on its own
 * asks for a layout, so LayoutPending is raised while the control itself sizes tabs. Scrolling
 * only changes ScrollOffset, and nothing moves until Relayout runs. Tabs make their images but the
 * control draws them, the selected one last.
 */
#include "gui/controls/themed_tab_control.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "graphics/raster/image.h"
#include "render3d/draw_surface.h"

namespace controls {
namespace {

// An inverted rectangle counts as empty, so the layouts never work with a negative width.
int32_t RectWidth(const core::TRect& R) { return std::max(R.Right - R.Left, 0); }

// A tab touches the strip's edge when one of its vertical edges lies on one
// of the strip's (the theme's rule; left edges or right edges equal).
bool TouchesStripEdge(int32_t Left, int32_t Right, const core::TRect& Strip) {
  return Left == Strip.Left || Right == Strip.Right;
}

// The rectangle of Image with its top-left at Offset.
core::TRect ImageBounds(raster::TImage* Image, core::TPoint Offset) {
  const raster::TSize size = Image->Params().Size;
  return {Offset.X, Offset.Y, Offset.X + size.Width, Offset.Y + size.Height};
}

// Nearest integer, halves to the even neighbour (the default rounding mode).
int32_t RoundEven(float V) { return int32_t(std::nearbyint(V)); }

}  // namespace

// Three tabs of 100 in a strip of 250, or 210 beside the arrows, with no margins and offset 0: the
// total of 300 does not fit, so 210 pixels are seen. Tabs 0 and 1 are whole; tab 2 starts at 200,
// ends at 300 and gets tcRight.
TStripState LayOutScrollingRow(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, int32_t TabAlign,
                               int32_t& ScrollOffset) {
  TStripState state;
  state.ScrollMode = true;
  core::TRect strip = Geometry.Strip;
  int32_t avail = RectWidth(strip);
  int32_t total = 0;
  for (const TTabSlot& tab : Tabs)
    if (tab.TabVisible) total += tab.Width;
  int32_t align = TabAlign;
  if (avail < total) {
    // Centring only makes sense for a row that fits; a scrolled row starts
    // at the left, and the arrows take their room.
    align = taStart;
    strip = Geometry.StripArrows;
    avail = RectWidth(strip);
    state.ArrowsShown = true;
  } else if (align != taCentre) {
    // A row that fits has nothing to scroll, so an offset left from a narrower strip is dropped.
    ScrollOffset = 0;
  }
  int32_t x0 = strip.Left;
  if (align == taCentre) {
    // A row of 300 in a strip of 400 starts 50 pixels in.
    x0 = strip.Left + (avail - total) / 2;
    ScrollOffset = 0;
  }
  int32_t limit = ScrollOffset + avail;
  // With a total of 300, a view of 210 and an offset of 150, the limit is 360, 60 past the row's
  // end; the offset becomes 90 and the limit 300.
  if (ScrollOffset > 0 && total < limit) {
    // The row was scrolled further than its end needs (a tab got narrower,
    // the control wider): pull its end back to the strip's end.
    ScrollOffset = std::max(ScrollOffset - (limit - total), 0);
    limit = ScrollOffset + avail;
  }
  int32_t x = 0;
  for (TTabSlot& tab : Tabs) {
    // A tab without a place takes no room, and its slot keeps the values it came with; ApplyRow
    // does not read them.
    if (!tab.TabVisible) continue;
    const int32_t w = tab.Width;
    // Tabs are placed MarginLeft to the right of their row position, so one that ends just before
    // the offset can still reach into the strip. With an offset of 100 and a margin of 4, a tab
    // ending at 97 shows one pixel and counts as in view, cut at the left.
    tab.OutOfView = !(x < limit && ScrollOffset <= x + w + Geometry.MarginLeft);
    tab.ClipFlags = 0;
    if (!tab.OutOfView) {
      if (x < ScrollOffset) tab.ClipFlags |= tcLeft;
      if (x + w > limit) tab.ClipFlags |= tcRight;
    }
    tab.X = x - ScrollOffset + x0 + Geometry.MarginLeft;
    tab.LaidWidth = w;
    if (tab.OutOfView || tab.ClipFlags != 0) state.Cut = true;
    x += w;
  }
  // The edge tests read X and LaidWidth, so shapes can only be given once the whole row is placed.
  AssignTabShapes(Tabs, Geometry, state.ArrowsShown);
  return state;
}

TStripState LayOutFittedRow(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, int32_t TabAlign,
                            int32_t& ScrollOffset) {
  TStripState state;
  if (Tabs.empty()) return state;
  int32_t n = 0, sum = 0;
  for (const TTabSlot& tab : Tabs)
    if (tab.TabVisible) {
      ++n;
      sum += tab.NaturalWidth;
    }
  const core::TRect strip{Geometry.Strip.Left + Geometry.MarginLeft, Geometry.Strip.Top,
                          Geometry.Strip.Right - Geometry.MarginRight, Geometry.Strip.Bottom};
  // Natural widths decide whether the row is squeezed. If it is not, the scrolling layout places
  // the tabs by Width, so ScrollMode stays true even though the control's mode is fitted.
  if (n == 0 || RectWidth(strip) >= sum) return LayOutScrollingRow(Tabs, Geometry, TabAlign, ScrollOffset);
  // The fitted row ignores ScrollOffset and leaves it untouched; the scrolling layout corrects it
  // when it next runs.
  state.ScrollMode = false;
  const float d = float(RectWidth(strip)) / float(n);
  int32_t k = 0;
  TTabSlot* previous = nullptr;
  for (TTabSlot& tab : Tabs) {
    tab.ClipFlags = 0;
    if (!tab.TabVisible) continue;
    tab.OutOfView = false;
    // Three tabs in 100 pixels get a share of 33.33. Each width rounds to 33 and the starts to 0,
    // 33 and 67. The second tab ends at 66, so the third is pulled back to 66 and widened to 34,
    // which closes the one pixel gap and keeps its right edge at 100.
    int32_t width = RoundEven(float(k + 1) * d - float(k) * d);
    int32_t x = RoundEven(float(strip.Left) + float(k) * d);
    if (previous) {
      // Neighbours touch: the tab starts where the previous one ends and
      // keeps its right edge where the even share put it.
      const int32_t joined = previous->X + previous->LaidWidth;
      width += x - joined;
      x = joined;
    }
    tab.X = x;
    tab.LaidWidth = width;
    previous = &tab;
    ++k;
  }
  // At least one tab is visible here, since n was checked above, so previous is set. Measuring the
  // last width from the strip's right edge keeps rounding from leaving a gap or an overrun there.
  previous->LaidWidth = strip.Right - previous->X;
  AssignTabShapes(Tabs, Geometry, false);
  return state;
}

// Works from the first and last visible tabs, so a hidden page at either end does not take an end
// shape.
void AssignTabShapes(std::vector<TTabSlot>& Tabs, const TStripGeometry& Geometry, bool ArrowsShown) {
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < int32_t(Tabs.size()); ++i)
    if (Tabs[size_t(i)].TabVisible) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return;
  if (first == last) {
    Tabs[size_t(first)].Shape = Geometry.SingleShape;
    return;
  }
  const core::TRect& strip = ArrowsShown ? Geometry.StripArrows : Geometry.Strip;
  // Hidden tabs in between get the middle shape too, which has no effect because ApplyRow passes
  // over them.
  for (int32_t i = first + 1; i < last; ++i) Tabs[size_t(i)].Shape = tshMiddle;
  TTabSlot& head = Tabs[size_t(first)];
  // X is passed for both edges so that the head's right edge plays no part. A head pushed in by a
  // margin of 4 no longer starts on the strip's edge and gets tshFirst.
  head.Shape = TouchesStripEdge(head.X, head.X, strip) ? tshFirstAtEdge : tshFirst;
  TTabSlot& tail = Tabs[size_t(last)];
  tail.Shape = TouchesStripEdge(tail.X, tail.X + tail.LaidWidth, strip) ? tshLastAtEdge : tshLast;
}

// Four tabs of 100, a strip of 210 and offset 0: tab 2 ends at 300, 90 past the view, so the
// answer is 102 with the peek. The last tab gets 190 without one. From offset 102, tab 1 starts at
// 100, left of the view, and the answer is 88.
int32_t ScrollOffsetToShow(const std::vector<TTabSlot>& Tabs, int32_t Index, int32_t StripWidth,
                           int32_t ScrollOffset) {
  if (Index < 0 || Index >= int32_t(Tabs.size())) return ScrollOffset;
  // The neighbour's part left in view, so that the user sees there is more.
  constexpr int32_t kPeek = 12;
  const int32_t right = StripWidth + ScrollOffset;
  int32_t x = 0;
  // Hidden pages take no room, so this sum must skip them just as the scrolling layout does, or
  // the answer would point at the wrong place.
  for (int32_t i = 0; i < Index; ++i)
    if (Tabs[size_t(i)].TabVisible) x += Tabs[size_t(i)].Width;
  const int32_t w = Tabs[size_t(Index)].Width;
  if (x < ScrollOffset) return Index == 0 ? x : std::max(x - kPeek, 0);
  if (x + w <= right || right < 1) return ScrollOffset;
  return ScrollOffset + x + w - right + (Index == int32_t(Tabs.size()) - 1 ? 0 : kPeek);
}

// The first visible tab in view settles the answer, and by then hidden holds its nearest neighbour
// out of view. With tabs 0 and 1 out of view, the answer is 1 when tab 2 is whole and 2 when tab 2
// is cut at the left.
int32_t ScrollTargetTowardStart(const std::vector<TTabSlot>& Tabs) {
  int32_t hidden = -1;
  for (int32_t i = 0; i < int32_t(Tabs.size()); ++i) {
    const TTabSlot& tab = Tabs[size_t(i)];
    if (!tab.TabVisible) continue;
    if (tab.OutOfView) {
      hidden = i;
      continue;
    }
    return (tab.ClipFlags & tcLeft) ? i : hidden;
  }
  return hidden;
}

// Runs from the end, so that hidden is overwritten until it names the out-of-view tab closest to
// the view rather than the last of the row.
int32_t ScrollTargetTowardEnd(const std::vector<TTabSlot>& Tabs) {
  int32_t hidden = -1;
  for (int32_t i = int32_t(Tabs.size()) - 1; i >= 0; --i) {
    const TTabSlot& tab = Tabs[size_t(i)];
    if (!tab.TabVisible) continue;
    if (tab.OutOfView) {
      hidden = i;
      continue;
    }
    return (tab.ClipFlags & tcRight) ? i : hidden;
  }
  return hidden;
}

int32_t NextTabPage(const std::vector<bool>& TabVisible, int32_t From, bool Forward) {
  const int32_t count = int32_t(TabVisible.size());
  if (count == 0) return -1;
  // Without a valid starting page the direction does not matter: the search takes the first page
  // that has a tab.
  if (From < 0 || From >= count) {
    for (int32_t i = 0; i < count; ++i)
      if (TabVisible[size_t(i)]) return i;
    return -1;
  }
  const int32_t step = Forward ? 1 : -1;
  int32_t i = From;
  do {
    // Adding count keeps the remainder from going negative: stepping back from 0 among 3 pages
    // gives 2. The loop stops after one full round at From itself, which is the answer when it has
    // the only visible tab.
    i = (i + step + count) % count;
  } while (i != From && !TabVisible[size_t(i)]);
  return TabVisible[size_t(i)] ? i : -1;
}

// With the mask applied, 8 goes forward and 10 backward; any further modifier inside the mask
// rejects the key, while bits outside it are ignored. Forward is written only on a match.
bool IsPageSwitchKey(const gui::TKeyboardData& Data, bool& Forward) {
  constexpr uint16_t kTab = 9;
  constexpr int32_t kShift = 2, kCtrl = 8, kModifiers = 0x0F;
  if (Data.Key != kTab) return false;
  const int32_t modifiers = Data.Shift & kModifiers;
  if (modifiers != kCtrl && modifiers != (kCtrl | kShift)) return false;
  Forward = modifiers == kCtrl;
  return true;
}

// A control of 300 x 200 with a page area of 290 x 160 and content reaching 250 x 180 has 40 spare
// pixels across and lacks 20 down, so with both flags it becomes 260 x 220.
core::TPoint SizeFittingContent(core::TPoint Size, const core::TRect& PageRect, const core::TRect& Content,
                                int32_t Flags) {
  // The smallest control that still shows its strip and a usable page frame.
  constexpr int32_t kMinSide = 50;
  if (Flags == 0) return Size;
  const int32_t dx = (Flags & tsAutoWidth) ? RectWidth(PageRect) - Content.Right : 0;
  const int32_t dy =
      (Flags & tsAutoHeight) ? std::max(PageRect.Bottom - PageRect.Top, 0) - Content.Bottom : 0;
  // The minimum is applied only when something changes, so a control already smaller than it is
  // not enlarged while its content fits exactly.
  if (dx == 0 && dy == 0) return Size;
  return {std::max(Size.X - dx, kMinSide), std::max(Size.Y - dy, kMinSide)};
}

// --- TThemedTabButton -----------------------------------------------------------------

TThemedTabButton::TThemedTabButton(gui::TDrawFrame* Frame, TThemedPage* APage)
    : TPushControl(Frame), Theme(APage->Owner->Theme), Page(APage) {
  Caption = gui::NewCaption(CreateChildFrame(), core::UString());
  UpdateCaption();
  if (Caption->Frame) Caption->Frame->SetClipped(true);
  if (this->Frame) this->Frame->SetClipped(true);
}

// This is the width the tab would like, not the one it has. It must depend on the text alone,
// because the layouts compare it with the strip to decide whether the row fits.
int32_t TThemedTabButton::GetWidth() {
  const int32_t text = Caption ? Caption->GetWidth() : 0;
  return Theme ? Theme->TabWidthFromText(text) : text;
}

void TThemedTabButton::SetShape(int32_t AShape) {
  if (Shape == AShape) return;
  // The image is drawn for one shape, so a changed shape must discard it; an unchanged one returns
  // early and keeps it.
  DropImage(true);
  Shape = AShape;
}

void TThemedTabButton::UpdateCaption() {
  if (!Caption || !Theme) return;
  const core::TRect r = Theme->GetTabContentRect({Width, Height});
  // The offset depends on selection, which is why SetSelected has to call this again after
  // changing the flag.
  const core::TPoint shift = Theme->GetCaptionOffset(Page && Page->Selected ? uint32_t(tsfSelected) : 0u);
  Caption->SetPosition(r.Left + shift.X, r.Top + shift.Y);
  if (Caption->Frame) Caption->Frame->SetClipRect({0, 0, Width, Height});
  // Only the width follows the theme's rectangle; the caption keeps its own height. A tab too
  // narrow for any content leaves the caption's width as it was.
  if (r.Right - r.Left > 0) Caption->SetSize(r.Right - r.Left, Caption->GetHeight());
}

core::TRef<raster::TImage> TThemedTabButton::CreateImage() {
  if (Width <= 0 || Height <= 0 || !Theme) return {};
  TThemedTabControl* owner = Page->Owner;
  // Selection wins over hovering, so the selected tab looks the same under the pointer.
  const uint32_t state = Page->Selected ? uint32_t(tsfSelected) : (Hot ? uint32_t(tsfHot) : 0u);
  // The frame's clip to the image of a cut tab is set by the layout
  // (UpdateTabClip): images are also made while painting, when a frame
  // change would be lost.
  return Theme->CreateTabImage(Theme->GetStateName(state, owner->TabPosition), Shape, ClipFlags,
                               {Width, Height}, ImageOffset);
}

void TThemedTabButton::SetPressed(bool APressed) {
  // Selecting on the press feels immediate; nothing is kept pressed, so
  // the release never clicks.
  if (APressed && !Page->OutOfView && !Page->Selected) Page->Owner->SelectPage(Page);
}

void TThemedTabButton::Paint(render3d::TDrawSurfaceEx* /*Canvas*/) {}

// Whatever size is asked for, the owner's rules replace it before the base sees it. In fitted mode
// the width comes from AssignedWidth, which must therefore be set before SetSize.
void TThemedTabButton::ConstrainSize(int32_t& W, int32_t& H) {
  TThemedTabControl* owner = Page ? Page->Owner : nullptr;
  if (!owner) return TPushControl::ConstrainSize(W, H);
  H = owner->TabHeight();
  if (owner->LayoutMode == tlFitted)
    W = AssignedWidth;
  else
    W = owner->FixedTabWidth > 0 ? owner->FixedTabWidth : GetWidth();
  TPushControl::ConstrainSize(W, H);
}

void TThemedTabButton::Resized() {
  TPushControl::Resized();
  UpdateCaption();
  // Within a layout the size change came from ApplyRow, and calling Relayout from here would start
  // a nested layout for each tab. A resize from elsewhere has to place the whole row again.
  if (Page && !Page->Owner->LayoutPending) {
    DropImage(true);
    Page->Owner->Relayout();
  }
}

bool TThemedTabButton::ContainsPoint(int32_t X, int32_t Y) {
  // A tab out of view still has a position and size, so without this test it could be hit beyond
  // the visible strip.
  return !(Page && Page->OutOfView) && TPushControl::ContainsPoint(X, Y);
}

// --- TThemedPage ----------------------------------------------------------------------

TThemedPage::TThemedPage(gui::TDrawFrame* PageFrame, gui::TDrawFrame* TabFrame, TThemedTabControl* AOwner)
    : TFramePage(PageFrame), Owner(AOwner) {
  // The tab reads Owner and Selected while it is constructed; both are set by now because member
  // initialisation comes before this body.
  TabButton = core::Create<TThemedTabButton>(TabFrame, this);
  // The caption's text decides the natural width, so HandleEvent must hear of its changes to lay
  // out the row.
  TabButton->Caption->GetEvents()->Add(gui::ceChanged, this);
}

// Changes the flag, the caption's place and the enabled state, but not visibility: SelectPage
// calls SyncVisibility for that after it has reported the change.
void TThemedPage::SetSelected(bool ASelected) {
  if (Selected == ASelected) return;
  Selected = ASelected;
  TabButton->UpdateCaption();
  SetEnabled(Selected);
}

void TThemedPage::SyncVisibility() {
  SetVisible(Selected);
  TabButton->DropImage(true);
}

gui::TFrameControl* TThemedPage::GetTab() { return TabButton; }
gui::TFrameCaption* TThemedPage::GetCaption() { return TabButton->Caption; }

void TThemedPage::SetTabVisible(bool Visible) {
  if (TabVisible == Visible) return;
  TabVisible = Visible;
  Owner->Relayout();
  Owner->Invalidate();
}

void TThemedPage::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Sender == this || OutOfView) return TFramePage::HandleEvent(Sender, Tag, Param);
  if (Tag == gui::ceChanged && Sender == TabButton->Caption) {
    Owner->Relayout();
  } else if (Tag == gui::ceResized || Tag == gui::ceMoved) {
    // The bounds are kept on the page so that FitToContent can join those of all pages without
    // measuring their children again.
    ContentBounds = gui::ComputeChildrenBounds(this);
    Owner->FitToContent();
  }
  TFramePage::HandleEvent(Sender, Tag, Param);
}

void TThemedPage::ConstrainSize(int32_t& W, int32_t& H) {
  const core::TRect r = Owner->PageArea();
  W = r.Right - r.Left;
  H = r.Bottom - r.Top;
  TFramePage::ConstrainSize(W, H);
}

void TThemedPage::Resized() {
  TFramePage::Resized();
  SyncVisibility();
}

void TThemedPage::ChildInserted(gui::TFrameControl* Child) {
  TFramePage::ChildInserted(Child);
  // Without this subscription the child's later moves and resizes would not reach HandleEvent, and
  // automatic sizing would miss them.
  if (Child) Child->GetEvents()->AddCodes({gui::ceResized, gui::ceMoved}, this);
}

// --- TCommonThemedPage ----------------------------------------------------------------

TCommonThemedPage::TCommonThemedPage(gui::TDrawFrame* Frame, TThemedTabControl* AOwner)
    : TFramePage(Frame), Owner(AOwner) {}

void TCommonThemedPage::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Sender != this && (Tag == gui::ceResized || Tag == gui::ceMoved)) {
    ContentBounds = gui::ComputeChildrenBounds(this);
    Owner->FitToContent();
  }
  TFramePage::HandleEvent(Sender, Tag, Param);
}

void TCommonThemedPage::ConstrainSize(int32_t& W, int32_t& H) {
  const core::TRect r = Owner->PageArea();
  W = r.Right - r.Left;
  H = r.Bottom - r.Top;
  TFramePage::ConstrainSize(W, H);
  // A page area without width or height gives an empty clip, so none of the common content shows.
  if (Frame) Frame->SetClip(W > 0 && H > 0 ? core::TRect{0, 0, W, H} : core::TRect{}, true);
}

void TCommonThemedPage::ChildInserted(gui::TFrameControl* Child) {
  TFramePage::ChildInserted(Child);
  if (Child) Child->GetEvents()->AddCodes({gui::ceResized, gui::ceMoved}, this);
}

// --- TThemedTabControl ----------------------------------------------------------------

TThemedTabControl::TThemedTabControl(gui::TDrawFrame* Frame) : TFrameTabControl(Frame) {
  Theme = GetTabControlTheme(GetControlStyles());
  if (Theme) TabAlign = Theme->GetDefaultAlignment(this);
  // The common page's frame goes in first and the arrows' follow. AddPage uses both as anchors to
  // keep pages under tabs and tabs under arrows, so they must exist before any page is added.
  CommonPage = core::Create<TCommonThemedPage>(Frame->InsertChild(0), this);
  for (uint8_t direction = 0; direction < 2; ++direction) {
    Arrows[direction] = core::Create<TThemedTabArrow>(CreateChildFrame(), Theme, this, direction);
    Arrows[direction]->SetShown(false);
  }
  Relayout();
}

void TThemedTabControl::Dispose() {
  // With Pages emptied first, a ChildRemoved that arrives during the base's disposal finds no page
  // and returns instead of freeing a tab and laying out a row.
  Pages.clear();
  ActivePage = nullptr;
  Background.Reset();
  TFrameTabControl::Dispose();
}

core::TRect TThemedTabControl::GetStripRect(bool WithArrows) {
  if (!Theme) return {};
  core::TRect r = Theme->GetTabStripRect(Frame, {Width, Height}, WithArrows, TabPosition);
  // A control narrower than the arrows' room could give a right edge left of the left one; the
  // strip then has zero width.
  r.Right = std::max(r.Right, r.Left);
  return r;
}

core::TRect TThemedTabControl::PageArea() {
  return Theme ? Theme->GetPageRect({Width, Height}, TabPosition) : core::TRect{};
}

int32_t TThemedTabControl::TabHeight() { return Theme ? Theme->GetTabHeight(Frame) : 0; }

// A nil page is not found and gives -1, which SelectPage, NextPage and ChildRemoved rely on.
int32_t TThemedTabControl::IndexOf(TThemedPage* Page) const {
  for (size_t i = 0; i < Pages.size(); ++i)
    if (Pages[i] == Page) return int32_t(i);
  return -1;
}

// Slot i belongs to Pages[i], and ApplyRow depends on that order. The view and cut values are
// those of the last layout, which the arrow scrolling reads to find its target.
std::vector<TTabSlot> TThemedTabControl::Slots() {
  std::vector<TTabSlot> slots(Pages.size());
  for (size_t i = 0; i < Pages.size(); ++i) {
    TThemedPage* page = Pages[i];
    TTabSlot& slot = slots[i];
    slot.TabVisible = page->TabVisible;
    slot.NaturalWidth = page->TabButton->GetWidth();
    slot.Width = FixedTabWidth > 0 ? FixedTabWidth : slot.NaturalWidth;
    slot.OutOfView = page->OutOfView;
    slot.ClipFlags = uint8_t(page->TabButton->ClipFlags);
    slot.X = page->TabButton->GetPosition().X;
    slot.LaidWidth = page->TabButton->Width;
  }
  return slots;
}

void TThemedTabControl::UpdateTabClip(TThemedPage* Page) {
  TThemedTabButton* tab = Page->TabButton;
  if (!tab->Frame) return;
  if (!Page->TabVisible || Page->OutOfView) {
    tab->Frame->SetClip({}, true);
  } else if (tab->ClipFlags != 0) {
    // The image must exist before the clip is set, since its size and offset give the rectangle.
    tab->EnsureImage(false);
    tab->Frame->SetClip(tab->Image ? ImageBounds(tab->Image.Get(), tab->ImageOffset) : core::TRect{}, true);
  } else {
    tab->Frame->SetClip({0, 0, tab->Width, tab->Height}, true);
  }
}

void TThemedTabControl::ApplyRow(std::vector<TTabSlot>& Row, const TStripState& State) {
  const core::TRect strip = GetStripRect(false);
  // The tabs rest against the strip's bottom edge in a top strip and its top edge in a bottom one.
  // In a top strip from 0 to 30, tabs 24 high start at 6.
  const int32_t y = TabPosition == tpBottom ? strip.Top : strip.Bottom - TabHeight();
  ScrollMode = State.ScrollMode;
  for (size_t i = 0; i < Pages.size(); ++i) {
    TThemedPage* page = Pages[i];
    TThemedTabButton* tab = page->TabButton;
    const TTabSlot& slot = Row[i];
    if (!page->TabVisible) {
      UpdateTabClip(page);
      continue;
    }
    page->OutOfView = slot.OutOfView;
    // The cut is part of the image, so a tab that becomes cut or whole needs a new one.
    if (tab->ClipFlags != slot.ClipFlags) {
      tab->ClipFlags = slot.ClipFlags;
      tab->DropImage(true);
    }
    // Must come before SetSize, whose size check takes the fitted width from here.
    tab->AssignedWidth = slot.LaidWidth;
    tab->SetPosition(slot.X, y);
    const int32_t oldWidth = tab->Width;
    tab->SetSize(slot.LaidWidth, TabHeight());
    // The width is compared after SetSize because the size rules may change what was asked. The
    // tab's own Resized drops no image while a layout is pending, so it is done here.
    if (tab->Width != oldWidth) tab->DropImage(true);
    UpdateTabClip(page);
    tab->SetShape(slot.Shape);
  }
  for (int32_t index = 0; index < 2; ++index) {
    TThemedTabArrow* arrow = Arrows[index];
    if (State.ArrowsShown && State.Cut && Theme)
      arrow->SetBoundsRect(Theme->GetArrowRect(Frame, {Width, Height}, index, TabPosition));
    arrow->SetShown(State.ArrowsShown);
  }
}

void TThemedTabControl::Relayout() {
  if (!Theme) return;
  LayoutPending = true;
  TStripGeometry geometry;
  geometry.Strip = GetStripRect(false);
  geometry.StripArrows = GetStripRect(true);
  std::tie(geometry.MarginLeft, geometry.MarginRight) = Theme->GetStripMargins();
  geometry.SingleShape = uint8_t(Theme->GetSingleTabShape(TabAlign));
  std::vector<TTabSlot> row = Slots();
  // ScrollOffset goes in by reference: the scrolling layout may zero it or pull it back, and the
  // next layout or scroll starts from the corrected value.
  const TStripState state = LayoutMode == tlFitted
                                ? LayOutFittedRow(row, geometry, TabAlign, ScrollOffset)
                                : LayOutScrollingRow(row, geometry, TabAlign, ScrollOffset);
  if (!row.empty()) ApplyRow(row, state);
  LayoutPending = false;
}

void TThemedTabControl::DropTabImages() {
  for (TThemedPage* page : Pages) page->TabButton->DropImage(true);
}

void TThemedTabControl::ApplyGeometry() {
  Relayout();
  // The background is made for one size and tab position; clearing it lets the next Paint build
  // the new one.
  Background.Reset();
  DropTabImages();
  const core::TRect area = PageArea();
  CommonPage->SetPosition(area.Left, area.Top);
  CommonPage->SetSize(area.Right - area.Left, area.Bottom - area.Top);
  // Only the active page follows the new area now. The others are placed when SelectPage picks
  // them.
  if (ActivePage) {
    ActivePage->SetPosition(area.Left, area.Top);
    ActivePage->SetSize(area.Right - area.Left, area.Bottom - area.Top);
  }
  Invalidate();
}

void TThemedTabControl::Resized() {
  ApplyGeometry();
  TFrameTabControl::Resized();
  if (Frame) Frame->SetClip({0, 0, Width, Height}, true);
}

void TThemedTabControl::SetTabPosition(int32_t Position) {
  if (TabPosition == Position || (Position != tpTop && Position != tpBottom)) return;
  TabPosition = Position;
  // The strip moves to the other edge now, not at the next resize.
  ApplyGeometry();
}

TFramePage* TThemedTabControl::GetPage(int32_t Index) {
  return Index >= 0 && Index < int32_t(Pages.size()) ? Pages[size_t(Index)] : nullptr;
}

TFramePage* TThemedTabControl::GetActivePage() { return ActivePage; }
TFramePage* TThemedTabControl::GetCommonPage() { return CommonPage; }

void TThemedTabControl::SetActivePage(TFramePage* Page) {
  if (auto* page = dynamic_cast<TThemedPage*>(Page); page && page->Owner == this) SelectPage(page);
}

void TThemedTabControl::SetLayoutMode(int32_t Mode) {
  if (LayoutMode == Mode) return;
  LayoutMode = Mode;
  Relayout();
}

// Zero or less means no fixed width, since both users of the value test for one above zero; tabs
// then go back to their natural widths.
void TThemedTabControl::SetFixedTabWidth(int32_t AWidth) {
  if (FixedTabWidth == AWidth) return;
  FixedTabWidth = AWidth;
  Relayout();
}

void TThemedTabControl::SetAutoSize(int32_t Flags) {
  if (AutoSizeFlags == Flags) return;
  AutoSizeFlags = Flags;
  FitToContent();
}

TFramePage* TThemedTabControl::AddPage() {
  gui::TDrawFrame* tabFrame = Frame->AddChildBefore(Arrows[0]->Frame);
  gui::TDrawFrame* pageFrame = Frame->AddChildAfter(CommonPage->Frame);
  auto* page = core::Create<TThemedPage>(pageFrame, tabFrame, this);
  const core::TRect area = PageArea();
  page->SetPosition(area.Left, area.Top);
  page->SetSize(area.Right - area.Left, area.Bottom - area.Top);
  // The page starts unselected, so this hides it. Even the first page stays hidden until someone
  // selects it.
  page->SyncVisibility();
  page->SetEnabled(false);
  Pages.push_back(page);
  // Sizing the tab would otherwise start a layout from its Resized; the flag leaves that to the
  // single Relayout below.
  LayoutPending = true;
  page->TabButton->SetPosition(0, 0);
  page->TabButton->SetSize(30, TabHeight());
  LayoutPending = false;
  Invalidate();
  Relayout();
  return page;
}

void TThemedTabControl::ScrollIntoView(TThemedPage* Page) {
  const int32_t index = IndexOf(Page);
  if (index < 0 || (Page->TabButton->ClipFlags == 0 && !Page->OutOfView)) return;
  std::vector<TTabSlot> row = Slots();
  // Slots offers natural or fixed widths; the scroll distance has to be worked out with the widths
  // the tabs really have in the strip now.
  for (size_t i = 0; i < row.size(); ++i) row[i].Width = Pages[i]->TabButton->Width;
  // The visible width shrinks when the arrows show, so the strip is measured in its present state.
  const core::TRect strip = GetStripRect(Arrows[0]->Shown);
  ScrollOffset = ScrollOffsetToShow(row, index, strip.Right - strip.Left, ScrollOffset);
}

void TThemedTabControl::SelectPage(TThemedPage* Page) {
  if (!Page || Page == ActivePage || IndexOf(Page) < 0) return;
  TThemedPage* old = ActivePage;
  // Read before the old page is disabled, so that the new page can take over as active control at
  // the end if the old one was.
  const bool oldWasActiveChild = old && ActiveControl == old;
  if (old) old->SetSelected(false);
  // Noted before anything moves, as Relayout rewrites both values. The new offset takes effect
  // only in the later Relayout, when the page is already marked selected.
  const bool scroll = Page->TabButton->ClipFlags != 0 || Page->OutOfView;
  if (scroll) ScrollIntoView(Page);
  Page->SetSelected(true);
  ActivePage = Page;
  if (scroll) Relayout();
  // Listeners already find the new ActivePage here, while the old page is not hidden until the
  // SyncVisibility after it.
  Changed(nullptr);
  if (old) old->SyncVisibility();
  Page->SyncVisibility();
  Invalidate();
  const core::TRect area = PageArea();
  // A page that was not active missed earlier changes of the page area, so it is brought up to
  // date on selection.
  Page->SetPosition(area.Left, area.Top);
  Page->SetSize(area.Right - area.Left, area.Bottom - area.Top);
  if (oldWasActiveChild || ActivatePageOnSelect) SetActiveControl(Page);
}

void TThemedTabControl::ScrollTowardStart() {
  // The target comes from the last layout's cuts, so each arrow step needs the Relayout below
  // before the next step can find a new target.
  const int32_t target = ScrollTargetTowardStart(Slots());
  if (target < 0) return;
  ScrollIntoView(Pages[size_t(target)]);
  Relayout();
  Invalidate();
}

void TThemedTabControl::ScrollTowardEnd() {
  const int32_t target = ScrollTargetTowardEnd(Slots());
  if (target < 0) return;
  ScrollIntoView(Pages[size_t(target)]);
  Relayout();
  Invalidate();
}

void TThemedTabControl::FitToContent() {
  if (AutoSizeFlags == 0 || !Theme) return;
  core::TRect content;
  for (TThemedPage* page : Pages)
    if (!gui::IsEmptyRect(page->ContentBounds)) gui::RectUnion(content, page->ContentBounds);
  if (!gui::IsEmptyRect(CommonPage->ContentBounds)) gui::RectUnion(content, CommonPage->ContentBounds);
  content.Left = content.Top = 0;
  const core::TPoint size = SizeFittingContent({Width, Height}, PageArea(), content, AutoSizeFlags);
  // SetSize leads back through Resized to the pages, and a child that moves in response calls this
  // again; the comparison ends that round once the size is stable.
  if (size.X != Width || size.Y != Height) SetSize(size.X, size.Y);
}

TThemedPage* TThemedTabControl::NextPage(bool Forward, TThemedPage* Page) {
  if (Pages.empty()) return nullptr;
  std::vector<bool> visible;
  for (TThemedPage* page : Pages) visible.push_back(page->TabVisible);
  // Without an active page the index is -1, so either direction gives the first page with a
  // visible tab.
  const int32_t next = NextTabPage(visible, IndexOf(Page ? Page : ActivePage), Forward);
  return next < 0 ? nullptr : Pages[size_t(next)];
}

bool TThemedTabControl::IsPageSwitchKey(gui::TKeyboardData* Data, bool& Forward) {
  // The qualifier selects the free function; the bare name would find this method.
  return Data && controls::IsPageSwitchKey(*Data, Forward);
}

void TThemedTabControl::UnhandledKeyboardEvent(gui::TKeyboardData* Data) {
  TFrameTabControl::UnhandledKeyboardEvent(Data);
  bool forward = true;
  // The base has its turn first, and a key it marks as handled is left alone.
  if (!Data || Data->Handled || Data->Kind != 2 || !IsPageSwitchKey(Data, forward)) return;
  if (TThemedPage* page = NextPage(forward, nullptr)) {
    // When the active page has the only visible tab, NextPage returns it and SelectPage does
    // nothing, but the key still counts as handled.
    SelectPage(page);
    Data->Handled = 1;
  }
}

void TThemedTabControl::ChildRemoved(gui::TFrameControl* Child) {
  TFrameTabControl::ChildRemoved(Child);
  auto* page = dynamic_cast<TThemedPage*>(Child);
  const int32_t index = IndexOf(page);
  if (index < 0) return;
  // The page leaves the list before its tab is freed, so the layout that follows cannot reach the
  // freed tab.
  Pages.erase(Pages.begin() + index);
  // No other page is selected in its place; the control stays without an active page until
  // SelectPage runs.
  if (ActivePage == page) ActivePage = nullptr;
  core::Free(page->TabButton);
  Relayout();
  Invalidate();
}

void TThemedTabControl::GetPaintRect(core::TRect& R) {
  TFrameTabControl::GetPaintRect(R);
  gui::RectUnion(R, GetStripRect(Arrows[1] && Arrows[1]->Shown));
}

void TThemedTabControl::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Canvas || !Theme) return;
  const bool arrows = Arrows[0]->Shown;
  const core::TRect strip = GetStripRect(arrows);
  // Made on the first paint after ApplyGeometry cleared it, and skipped while the control has no
  // area.
  if (!Background && Width >= 1 && Height >= 1)
    Background = Theme->CreateBackground(Theme->GetStateName(0, TabPosition), strip.Bottom - strip.Top,
                                         {Width, Height}, BackgroundOffset);
  if (Background)
    Canvas->DrawBitmap(Background.Get(), {0, 0, Width, Height}, BackgroundOffset.X, BackgroundOffset.Y);
  TThemedTabButton* selected = nullptr;
  for (TThemedPage* page : Pages) {
    if (!page->TabVisible || page->OutOfView) continue;
    TThemedTabButton* tab = page->TabButton;
    tab->EnsureImage(false);
    if (page->Selected) {
      selected = tab;
      // Held back until the others are drawn, because later drawing covers earlier.
      continue;
    }
    if (!tab->Image) continue;
    const core::TPoint at = tab->GetPosition();
    // Clipping to the strip, which excludes the arrows' room while they show, keeps a cut tab from
    // being drawn beneath them.
    Canvas->DrawBitmap(tab->Image.Get(), strip, at.X + tab->ImageOffset.X, at.Y + tab->ImageOffset.Y);
  }
  if (selected && selected->Image) {
    // Over its neighbours, and reaching past the strip's top and bottom to
    // join the page frame, but not past its ends.
    const core::TPoint at = selected->GetPosition();
    core::TRect clip = gui::OffsetRect(ImageBounds(selected->Image.Get(), selected->ImageOffset), at.X, at.Y);
    clip.Left = std::max(clip.Left, strip.Left);
    clip.Right = std::min(clip.Right, strip.Right);
    Canvas->DrawBitmap(selected->Image.Get(), clip, at.X + selected->ImageOffset.X,
                       at.Y + selected->ImageOffset.Y);
  }
}

namespace {
TFrameTabControl* NewThemedTabControl(gui::TDrawFrame* Frame) {
  return core::Create<TThemedTabControl>(Frame);
}
}  // namespace

void StartThemedTabControlUnit() {
  StartSimpleTabControlThemeUnit();
  // The creator is replaced through the returned reference, so only tab controls made from then on
  // are of this class.
  TabControlCreator() = &NewThemedTabControl;
}

}  // namespace controls
