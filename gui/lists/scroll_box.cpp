/*
 * Keeps a content panel, its view and up to two bars in agreement. The scroll offset is stored
 * nowhere but in the content panel's negative position. UpdateScrollBars is the centre: size
 * changes, content moves and setting changes lead to it, and it chooses the bars, sizes the view,
 * clamps the offset and writes the bars' values. In the other direction, a bar's change goes
 * through ScrollByBar to the content's position, whose moved event runs the layout again. The
 * Updating_ counter stops the layout from reacting to its own changes.
 */
#include "gui/lists/scroll_box.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "core/exceptions.h"
#include "gui/core/draw_frames.h"

namespace lists {

// --- Top panel ----------------------------------------------------------------

TTopPanel::TTopPanel(gui::TDrawFrame* Frame, TFrameScrollBox* ABox) : TFramePanel(Frame), Box(ABox) {
  HitMode = hmTransparent;
  SetClipChildren(true);
}

void TTopPanel::ConstrainSize(int32_t& W, int32_t& H) {
  // The requested width is replaced by the view's; only the height is the owner's to choose.
  if (Box && Box->ViewPanel) W = Box->ViewPanel->Width;
  TFramePanel::ConstrainSize(W, H);
}

void TTopPanel::Resized() {
  TFramePanel::Resized();
  // When the layout itself sizes this panel, Updating_ is raised and the call returns at once.
  if (Box) Box->UpdateScrollBars();
}

// --- Scroll box -----------------------------------------------------------------

namespace {

gui::TFramePanel* NewInnerPanel(gui::TDrawFrame* Frame, const char16_t* Name) {
  gui::TFramePanel* panel = gui::NewPanel(Frame, Name);
  panel->HitMode = gui::TFramePanel::hmTransparent;
  return panel;
}

}  // namespace

TFrameScrollBox::TFrameScrollBox(gui::TDrawFrame* Frame) : TFrameControl(Frame) {
  BarCreator = controls::ControlCreators().ScrollBar;
  // The box's own frame: CreateChildFrame leads into the content panel.
  ViewPanel = NewInnerPanel(TFrameControl::CreateChildFrame(), u"ViewPanel");
  ViewPanel->SetClipChildren(true);
  ContentPanel = NewInnerPanel(ViewPanel->CreateChildFrame(), u"ContentPanel");
  // These two events are what make the box follow its content; see HandleEvent.
  ContentPanel->GetEvents()->AddCodes({gui::ceResized, gui::ceMoved}, this);
}

void TFrameScrollBox::Dispose() {
  Disposing_ = true;
  // Raised and not lowered again, so UpdateScrollBars does nothing while the children go and the
  // pointers to them are still set.
  ++Updating_;
  TFrameControl::Dispose();  // the panels and bars go with the children
  HorzScrollBar = VertScrollBar = nullptr;
  ViewPanel = ContentPanel = nullptr;
  TopPanel = nullptr;
}

gui::TDrawFrame* TFrameScrollBox::CreateChildFrame() {
  // ContentPanel is nil during construction and after Dispose. The box's own parts call the
  // TFrameControl version explicitly; through this override they would land in the scrolled
  // content.
  return ContentPanel ? ContentPanel->CreateChildFrame() : TFrameControl::CreateChildFrame();
}

bool TFrameScrollBox::ContainsPoint(int32_t, int32_t) { return false; }

void TFrameScrollBox::Resized() {
  UpdateScrollBars();
  if (Frame) Frame->SetClip({0, 0, Width, Height}, true);
  TFrameControl::Resized();
}

void TFrameScrollBox::SetAutoScrollBars(bool Value) {
  if (bool(AutoScrollBars) == Value) return;
  AutoScrollBars = Value;
  // Switching to manual keeps the bars chosen last, because ScrollBars is then no longer
  // recomputed.
  UpdateScrollBars();
}

void TFrameScrollBox::SetScrollBars(int32_t Bits) {
  if (AutoScrollBars || Bits == ScrollBars) return;
  ScrollBars = Bits;
  UpdateScrollBars();
  Changed(nullptr);
}

void TFrameScrollBox::SetHorzScrollSteps(int32_t Line, int32_t Page) {
  const TSteps steps{Line, Page};
  if (steps == HorzSteps) return;
  HorzSteps = steps;
  // Without a bar the steps are just stored; UpdateAxis applies them once there is one.
  if (ContentPanel && ViewPanel) ApplySteps(HorzScrollBar, HorzSteps, ContentPanel->Width - ViewPanel->Width);
}

void TFrameScrollBox::SetVertScrollSteps(int32_t Line, int32_t Page) {
  const TSteps steps{Line, Page};
  if (steps == VertSteps) return;
  VertSteps = steps;
  if (ContentPanel && ViewPanel)
    ApplySteps(VertScrollBar, VertSteps, ContentPanel->Height - ViewPanel->Height);
}

TTopPanel* TFrameScrollBox::GetTopPanel() {
  // While the box is being disposed no panel is made, so the result can be nil.
  if (!TopPanel && !Disposing_) {
    TopPanel = core::Create<TTopPanel>(TFrameControl::CreateChildFrame(), this);
    TopPanel->SetName(u"TopPanel");
    UpdateScrollBars();
  }
  return TopPanel;
}

controls::TFrameScrollBar* TFrameScrollBox::MakeBar(bool Horizontal) {
  // A reference to the member, so the assignment below fills HorzScrollBar or VertScrollBar
  // itself.
  controls::TFrameScrollBar*& bar = Horizontal ? HorzScrollBar : VertScrollBar;
  if (bar) return bar;
  controls::TScrollBarCreator create = BarCreator ? BarCreator : controls::ControlCreators().ScrollBar;
  XYL_ASSERT(create, "No scroll bar creator");
  gui::TFrameControl* made = create(TFrameControl::CreateChildFrame(), Horizontal ? 3 : 2,
                                    Horizontal ? u"HorzScrollBar" : u"VertScrollBar");
  bar = dynamic_cast<controls::TFrameScrollBar*>(made);
  if (!bar) {
    // A control of the wrong type is freed before the assertion, so it does not stay behind as a
    // child.
    core::Free(made);
    XYL_ASSERT(false, "The scroll bar creator made no scroll bar");
  }
  bar->GetEvents()->Add(gui::ceChanged, this);
  // The bar's thickness wins across; along, it starts as long as the box.
  if (Horizontal)
    bar->SetSize(Width, bar->Height);
  else
    bar->SetSize(bar->Width, Height);
  return bar;
}

// Bar is the member itself and is nil before the free, so events sent by the dying bar no longer
// match a bar in HandleEvent.
void TFrameScrollBox::DropBar(controls::TFrameScrollBar*& Bar) {
  // The parent's reference: the bar leaves the box as it is disposed.
  if (controls::TFrameScrollBar* bar = std::exchange(Bar, nullptr)) bar->Free();
}

void TFrameScrollBox::PickBars() {
  const int32_t contentWidth = ContentPanel->Width, contentHeight = ContentPanel->Height;
  // The room left for the content, with the top panel's height taken off. Example: a 100 x 100
  // box, bars 16 thick, content 90 x 120. The height does not fit, so a vertical bar leaves a =
  // 84; now 90 does not fit either, and the horizontal bar follows.
  int64_t a = Width, b = int64_t(Height) - (TopPanel ? TopPanel->Height : 0);
  ScrollBars = 0;
  // A horizontal bar takes height, which may bring the vertical bar, which
  // takes width, which may bring the horizontal bar: at most two rounds.
  for (;;) {
    if (contentWidth > a && !(ScrollBars & sbHorizontal)) {
      ScrollBars |= sbHorizontal;
      // The bar is made here already, because its thickness is needed for the sum.
      b -= MakeBar(true)->Height;
    }
    if (contentHeight <= b || (ScrollBars & sbVertical)) break;
    ScrollBars |= sbVertical;
    a -= MakeBar(false)->Width;
  }
}

void TFrameScrollBox::UpdateScrollBars() {
  if (Updating_ || !ViewPanel || !ContentPanel) return;
  // Lowers the counter however the function is left, a failed assertion that throws included.
  struct TGuard {
    int32_t& Depth;
    ~TGuard() { --Depth; }
  } guard{++Updating_};
  if (AutoScrollBars) PickBars();
  if (ScrollBars & sbHorizontal)
    MakeBar(true);
  else
    DropBar(HorzScrollBar);
  if (ScrollBars & sbVertical)
    MakeBar(false);
  else
    DropBar(VertScrollBar);

  controls::TFrameScrollBar* h = HorzScrollBar;
  controls::TFrameScrollBar* v = VertScrollBar;
  const int32_t barHeight = h ? h->Height : 0, barWidth = v ? v->Width : 0;
  // Each bar is shortened by the other's thickness, so they do not overlap in the corner as long
  // as the minimum length does not apply.
  if (v) v->SetSize(v->Width, std::max(kMinBarLength, Height - barHeight));
  if (h) h->SetSize(std::max(kMinBarLength, Width - barWidth), h->Height);
  if (v) v->SetPosition(Width - v->Width, 0);
  if (h) h->SetPosition(0, Height - h->Height);

  const int32_t top = TopPanel ? TopPanel->Height : 0;
  const int32_t a = std::max(Width - barWidth, 0);
  const int32_t b = std::max(Height - barHeight - top, 0);
  ViewPanel->SetSize(a, b);
  if (TopPanel) {
    ViewPanel->SetPosition(0, top);
    TopPanel->SetPosition(0, 0);
    // Must follow the view's resize, because ConstrainSize takes the panel's width from the view.
    TopPanel->SetSize(a, TopPanel->Height);
  }
  // Last, since the clamping needs the final extents of the view.
  UpdateAxis(false, b);
  UpdateAxis(true, a);
}

void TFrameScrollBox::UpdateAxis(bool Horizontal, int32_t View) {
  controls::TFrameScrollBar* bar = Horizontal ? HorzScrollBar : VertScrollBar;
  const int32_t content = Horizontal ? ContentPanel->Width : ContentPanel->Height;
  const core::TPoint at = ContentPanel->GetPosition();
  int64_t range = int64_t(content) - View;
  const bool enabled = range >= 1 && content >= 1;
  range = std::max<int64_t>(range, 0);
  // Content 500, view 200 and position -350 give range 300 and offset 300, so the content moves
  // back to -300. This happens without a bar too.
  const int64_t offset = std::clamp<int64_t>(-int64_t(Horizontal ? at.X : at.Y), 0, range);
  const core::TPoint want =
      Horizontal ? core::TPoint{int32_t(-offset), at.Y} : core::TPoint{at.X, int32_t(-offset)};
  if (want != at) ContentPanel->SetPositionPt(want);
  if (!bar) return;
  bar->SetEnabled(enabled);
  // A range of 0 would divide by zero, so a disabled bar keeps its old values. For the numbers
  // above the bar gets position 1.0 and page 0.4.
  if (enabled) bar->SetValues(float(double(offset) / double(range)), float(double(View) / content), false);
  ApplySteps(bar, Horizontal ? HorzSteps : VertSteps, int32_t(std::min<int64_t>(range, INT32_MAX)));
}

void TFrameScrollBox::ApplySteps(controls::TFrameScrollBar* Bar, const TSteps& Steps, int32_t Range) {
  // Guards the divisions below. With a range of 400 the default line step of 8 becomes 0.02 and
  // the page step of 64 becomes 0.16.
  if (!Bar || Range <= 0) return;
  // The bar steps in fractions of the range it scrolls.
  Bar->SetSmallChange(float(double(Steps.Line) / Range));
  Bar->SetLargeChange(float(double(Steps.Page) / Range));
}

void TFrameScrollBox::ScrollByBar(controls::TFrameScrollBar* Bar) {
  const bool horizontal = Bar == HorzScrollBar;
  const int64_t content = horizontal ? ContentPanel->Width : ContentPanel->Height;
  const int64_t view = horizontal ? ViewPanel->Width : ViewPanel->Height;
  // The bar's fraction becomes whole pixels: content 500, view 200 and position 0.25 give 75, so
  // the content goes to -75. Content smaller than the view gives a negative value, which is
  // clamped to 0.
  const double wanted = std::nearbyint(double(content - view) * double(Bar->Position));
  const int32_t offset = int32_t(std::clamp(wanted, 0.0, double(INT32_MAX)));
  const core::TPoint at = ContentPanel->GetPosition();
  const core::TPoint want = horizontal ? core::TPoint{-offset, at.Y} : core::TPoint{at.X, -offset};
  if (want != at) ContentPanel->SetPositionPt(want);
}

void TFrameScrollBox::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Disposing_) return;
  if (Tag == gui::ceChanged && Sender && (Sender == HorzScrollBar || Sender == VertScrollBar)) {
    // The values the layout itself sets are no scroll request.
    if (!Updating_) ScrollByBar(static_cast<controls::TFrameScrollBar*>(Sender));
    return;
  }
  // Moves made by the layout arrive here as well: the nested UpdateScrollBars returns at once, but
  // Changed is still reported.
  if (Sender && Sender == ContentPanel && (Tag == gui::ceResized || Tag == gui::ceMoved)) {
    UpdateScrollBars();
    Changed(nullptr);
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

TFrameScrollBox* CreateFrameScrollBox(gui::TFrameControl* Parent, const core::UString& Name) {
  if (!Parent) return nullptr;
  auto* box = core::Create<TFrameScrollBox>(Parent->CreateChildFrame());
  box->SetName(Name);
  return box;
}

}  // namespace lists
