/*
 * Builds and lays out a scrolling page of options: a list holds lines, a line holds props, and a
 * prop wraps a value control with an optional caption. The lines stand on a content panel whose
 * negative Y position is the scroll offset; the scroll bar is computed from it and moves it in
 * turn. Layout aligns each line's props to the column stops, stacks the lines, sizes the panel and
 * then shows, hides or updates the bar. Values travel as text through DoValue, and radio buttons
 * are tied together by the group number that is current when their line is made.
 */
#include "gui/lists/options_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/std_controls.h"
#include "gui/core/draw_frames.h"
#include "gui/core/wheel_targets.h"
#include "gui/lists/link_captions.h"

namespace lists {

namespace {

// New controls stop taking the wheel while a prop's controls are made, so
// that no control of a page swallows the turns that scroll the list.
using TNoWheelScope = gui::TNoWheelTargets;

// The colour of a group caption's rule.
constexpr uint32_t kGroupRuleColor = 0xFFD5DFE5;  // 213, 223, 229, opaque
// Pixels used as they are, while kWheelStep goes through ScaleY.
constexpr int32_t kSpacerHeight = 8;
constexpr int32_t kWheelStep = 32;

}  // namespace

// The character after an ampersand is kept whatever it is, so "&File" gives "File" and "A && B"
// gives "A & B"; a lone ampersand at the end is dropped.
UString StripAccelerators(const UString& Text) {
  if (Text.find(u'&') == UString::npos) return Text;
  UString result;
  result.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'&') {
      if (++i >= Text.size()) break;
    }
    result += Text[i];
  }
  return result;
}

// --- Line format ----------------------------------------------------------------

int32_t TOptionsLineFormat::Add(int32_t X) {
  XYL_ASSERT(Stops.size() < size_t(INT32_MAX), "options_list.cpp: too many column stops");
  Stops.push_back(X);
  return Count() - 1;
}

int32_t TOptionsLineFormat::AddStops(const std::vector<int32_t>& AStops, int32_t N) {
  // N is cut to what AStops holds: 5 with three stops adds three, a negative N adds none. The
  // result is the last index taken from AStops, -1 for none.
  const int32_t take = std::clamp<int32_t>(N, 0, int32_t(std::min<size_t>(AStops.size(), INT32_MAX)));
  for (int32_t i = 0; i < take; ++i) Add(AStops[size_t(i)]);
  return take - 1;
}

// A nil Other resets the format to no stops and Monotone off.
void TOptionsLineFormat::Assign(const TOptionsLineFormat* Other) {
  if (Other == this) return;
  Stops = Other ? Other->Stops : std::vector<int32_t>{};
  Monotone = Other ? Other->Monotone : 0;
}

// --- Prop -----------------------------------------------------------------------

TOptionsProp::TOptionsProp(gui::TDrawFrame* Frame) : TFrameControl(Frame) {
  // The style set is looked up once: a page makes hundreds of props.
  const gui::TControlStyles* styles = GetControlStyles();
  GapLeft = GapRight = styles ? styles->ScaleX(3) : 3;
  GapTop = GapBottom = styles ? styles->ScaleY(4) : 4;
}

// The base keeps no value: a read gives empty text and a write is dropped. GetValue and SetValue
// both come through here.
void TOptionsProp::DoValue(UString& Text, const UString&, bool Write) {
  if (!Write) Text.clear();
}

UString TOptionsProp::GetCaption() { return CaptionControl ? CaptionControl->Caption : UString(); }

void TOptionsProp::SetCaption(const UString& Text) {
  if (CaptionControl) CaptionControl->SetCaption(StripAccelerators(Text));
}

// Turns the name into an id through the Params table and leaves the work to SetParamById, which in
// the base accepts no id.
bool TOptionsProp::SetParam(const UString& AName, const UString& Value) {
  return SetParamById(ParamTableGetId(Params, AName), Value);
}

bool TOptionsProp::SetParamById(int32_t, const UString&) { return false; }
bool TOptionsProp::SetParamValue(int32_t, const core::TByteString&) { return false; }

// Labels and group captions pass one control in both roles and a spacer has no value control, so
// none of them counts as a value prop in ForEachProp.
bool TOptionsProp::HasValue() { return ValueControl && ValueControl != CaptionControl; }

TOptionsProp* TOptionsProp::SetControls(gui::TFrameControl* AValueControl, gui::TFrameCaption* ACaptionControl) {
  // The prop stops listening to the old control before letting go of it; otherwise that control
  // would go on sending its changes here.
  if (ValueControl && ValueControl != AValueControl && ValueControl->Events)
    ValueControl->Events->Remove(gui::ceChanged, this);
  ValueControl = AValueControl;
  CaptionControl = ACaptionControl;
  // The prop takes its new control's size (its height is the line's to
  // follow); the line gives the width when it aligns its props.
  if (ValueControl) {
    ValueControl->GetEvents()->Add(gui::ceChanged, this);
    SetSize(ValueControl->Width, ValueControl->Height);
  }
  return this;
}

// With the items "Low,High" a stored "1" reads as "High", while "7" or "abc" comes back unchanged.
// Without items the stored text is the value.
UString TOptionsProp::GetValue() {
  UString text;
  DoValue(text, {}, false);
  if (Values.Count() == 0) return text;
  const core::TByteString bytes = core::TByteString::FromString(core::UTF16ToUTF8(text));
  // Only a whole decimal number picks an item; anything else reads as it is.
  constexpr int32_t kNotANumber = INT32_MIN;
  const int32_t index = bytes.ToIntDef(kNotANumber);
  if (index == kNotANumber || index < 0 || index >= Values.Count()) return text;
  return Values.GetStr(index);
}

// The reverse of GetValue: with the items "Low,High", "High" is written as "1". The first matching
// item wins when there are duplicates, and text that matches no item is written as it is.
void TOptionsProp::SetValue(const UString& Text) {
  UString ignored;
  for (int32_t i = 0; i < Values.Count(); ++i)
    if (core::SameText(Values.GetStr(i), Text)) {
      DoValue(ignored, core::UTF8ToUTF16(std::to_string(i)), true);
      return;
    }
  DoValue(ignored, Text, true);
}

int32_t TOptionsProp::GetIntValue() {
  return core::TByteString::FromString(core::UTF16ToUTF8(GetValue())).ToInt();
}

// The number passes through the items as text: with the items "10,20", 20 is written as "1", and
// GetIntValue turns that back into 20.
void TOptionsProp::SetIntValue(int32_t N) { SetValue(core::UTF8ToUTF16(std::to_string(N))); }

// The key is kept as the prop's own name, whereas SetControlName names the value control inside
// it.
TOptionsProp* TOptionsProp::SetKey(const UString& Descriptor) {
  SetName(Descriptor);
  return this;
}

gui::TFrameControl* TOptionsProp::SetControlName(const UString& AName) {
  if (ValueControl) ValueControl->SetName(AName);
  return ValueControl;
}

TOptionsProp* TOptionsProp::SetItems(const UString& Text) {
  Values = core::TCommaList::SplitStr(Text, ',');
  return this;
}

// A group can span several lines, so the whole list is searched. HandleEvent calls this only for a
// checked radio button, so unchecking the others here starts no further round. A prop that is not
// yet in a line of a list changes nothing.
void TOptionsProp::UncheckRadioGroup(TOptionsProp* Prop) {
  if (!Prop || !Prop->Line || !Prop->Line->List) return;
  for (TOptionsLine* line : Prop->Line->List->Lines)
    for (TOptionsProp* other : line->Props) {
      if (other == Prop || other->RadioGroup != Prop->RadioGroup) continue;
      if (auto* radio = dynamic_cast<controls::TFrameRadioButton*>(other->ValueControl)) radio->SetChecked(false);
    }
}

void TOptionsProp::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceChanged && Sender && Sender == ValueControl) {
    if (auto* radio = dynamic_cast<controls::TFrameRadioButton*>(ValueControl); radio && radio->Checked)
      UncheckRadioGroup(this);
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

void TOptionsProp::Resized() {
  if (ValueControl && ExtraControl) {
    const int32_t w = ValueControl->GetWidth();
    ValueControl->SetSize(w, Height);
    ValueControl->SetPosition(0, 0);
    // The value control keeps its own width and the extra control gets the rest: in a prop 300
    // wide with a value control of 80 and gaps of 3 and 3, the extra control starts at 86 and is
    // 214 wide.
    const int32_t x = w + GapLeft + GapRight;
    ExtraControl->SetPosition(x, (Height - ExtraControl->Height) / 2 + 1);
    ExtraControl->SetSize(std::max(Width - x, 0), ExtraControl->Height);
  } else if (ValueControl) {
    ValueControl->SetPosition(0, 0);
    ValueControl->SetSize(Width, Height);
  }
  TFrameControl::Resized();
}

bool TOptionsProp::ContainsPoint(int32_t, int32_t) { return false; }
// The size is asked of the value control rather than taken from the prop's frame, which lets
// AlignPropsFrom notice a height that changes with the width.
int32_t TOptionsProp::GetWidth() { return ValueControl ? ValueControl->GetWidth() : Width; }
int32_t TOptionsProp::GetHeight() { return ValueControl ? ValueControl->GetHeight() : Height; }

// --- Line -----------------------------------------------------------------------

TOptionsLine::TOptionsLine(gui::TDrawFrame* Frame) : TFramePanel(Frame) { HitMode = hmTransparent; }

// Column may equal the number of props, which appends; a column outside that range, a nil creator
// or a creator that makes nothing gives nil and leaves the line as it was.
TOptionsProp* TOptionsLine::InsertProp(int32_t Column, TOptionsPropCreator Creator, const UString& Text,
                                       const UString& Value) {
  if (Column < 0 || Column > PropCount() || !Creator) return nullptr;
  TOptionsProp* prop = nullptr;
  {
    TNoWheelScope noWheel;
    prop = Creator(CreateChildFrame());
  }
  if (!prop) return nullptr;
  // Line is still nil while the caption and value are set, so a radio button that gets checked
  // here does not yet uncheck the others of its group.
  if (!Text.empty()) prop->SetCaption(Text);
  if (!Value.empty()) prop->SetValue(Value);
  XYL_ASSERT(Props.size() < size_t(INT32_MAX), "options_list.cpp: too many props in a line");
  Props.insert(Props.begin() + Column, prop);
  prop->Line = this;
  // Copied from the line, so that all props of the lines made under one group number exclude each
  // other as radio buttons.
  prop->RadioGroup = Group;
  AlignPropsFrom(Column);
  return prop;
}

TOptionsProp* TOptionsLine::AddProp(TOptionsPropCreator Creator, const UString& Text, const UString& Value) {
  return InsertProp(PropCount(), Creator, Text, Value);
}

gui::TFrameControl* TOptionsLine::GetPropControl(int32_t I) {
  return I >= 0 && I < PropCount() ? Props[size_t(I)]->ValueControl : nullptr;
}

// Gives the left edge of a column, before the left margin is added. With the stops 12 and 200 in
// an area 300 wide, columns 0, 1 and 2 start at 12, 200 and 300: a column past the last stop lies
// at the right edge. Without a format column 0 starts at 0.
int32_t TOptionsLine::GetColumnX(int32_t Column) {
  if (!List) return 0;
  const int32_t w = List->GetLineArea().X;
  const TOptionsLineFormat* format = List->FindLineFormat(Format);
  if (!format || Column < 0 || Column >= format->Count()) return Column <= 0 ? 0 : w;
  int32_t x = std::min(format->Stops[size_t(Column)], w);
  // A column is pulled back to the smallest stop that follows it, so the columns do not run
  // backwards: the stops 200 and 120 give 120 for both, and the first column has no width.
  if (format->Monotone)
    for (size_t i = size_t(Column) + 1; i < format->Stops.size(); ++i) x = std::min(x, format->Stops[i]);
  return x;
}

void TOptionsLine::AlignProps() { AlignPropsFrom(0); }

void TOptionsLine::AlignPropsFrom(int32_t Measure) {
  const int32_t n = PropCount();
  // A prop's height is its value control's, which a caption measures from
  // its font (a font look-up). Props before Measure keep the height of their
  // last alignment while their width stays: an add at the end of a line
  // moves no column but its own, and a page adds hundreds of props.
  std::vector<int32_t> xs(size_t(n) + 1);
  std::vector<int32_t> heights(static_cast<size_t>(n));
  // One edge more than there are props: each prop ends where the next column starts. A single prop
  // with the stop 12, an area of 300 and gaps of 3 and 3 gets a width of 282.
  for (int32_t i = 0; i <= n; ++i) xs[size_t(i)] = GetColumnX(i);
  int32_t h = 0, right = 0;
  for (int32_t i = 0; i < n; ++i) {
    TOptionsProp* p = Props[size_t(i)];
    const int32_t w = std::max(xs[size_t(i) + 1] - xs[size_t(i)] - p->GapLeft - p->GapRight, 0);
    if (i < Measure && p->Width == w) {
      heights[size_t(i)] = p->Height;
    } else {
      // A height may follow the width: asked again when the size changed.
      const int32_t before = p->GetHeight();
      const bool resized = p->Width != w || p->Height != before;
      p->SetSize(w, before);
      heights[size_t(i)] = resized ? p->GetHeight() : before;
    }
    h = std::max(h, p->GapTop + p->GapBottom + heights[size_t(i)]);
  }
  const int32_t left = List ? List->MarginLeft : 0;
  for (int32_t i = 0; i < n; ++i) {
    TOptionsProp* p = Props[size_t(i)];
    const int32_t ph = heights[size_t(i)];
    const int32_t x = left + xs[size_t(i)] + p->GapLeft;
    p->SetPosition(x, (h - (p->GapTop + p->GapBottom + ph)) / 2 + p->GapTop);
    p->SetSize(p->Width, ph);
    right = std::max(right, x + p->Width);
  }
  // In a list the line spans the full width beside the bar, margins included; without one it is
  // only as wide as its props reach.
  if (List)
    SetSize(List->Width - List->BarWidth(), h);
  else
    SetSize(right, h);
}

// Carries out one line's share of ShowLinesAnimated. Until its delay has passed the line only asks
// for the next update; then it takes its target visibility in one step, and the realign closes or
// opens the gap in the page.
void TOptionsLine::DoUpdate() {
  TFramePanel::DoUpdate();
  if (!Animating) return;
  if (core::GetCurrentTicks() - AnimationStart < AnimationDelay) {
    RequestUpdate();
    return;
  }
  Animating = 0;
  SetVisible(TargetVisible);
  if (List) List->Realign(0);
}

bool TOptionsLine::ContainsPoint(int32_t, int32_t) { return false; }

void TOptionsLine::ChildRemoved(gui::TFrameControl* Child) {
  // Drops the pointer before it can dangle. A child that is not a prop casts to nil and erases
  // nothing, as InsertProp lets no nil in.
  std::erase(Props, static_cast<TOptionsProp*>(dynamic_cast<TOptionsProp*>(Child)));
  TFramePanel::ChildRemoved(Child);
}

// --- List -----------------------------------------------------------------------

TFrameOptionsList::TFrameOptionsList(gui::TFrameControl* ParentControl, bool AFillParent)
    : TFormComponent(ParentControl, AFillParent) {}

void TFrameOptionsList::CreateControls() {
  TFormComponent::CreateControls();
  LineColor = 0;
  FocusOnClick = 1;
  // The panel takes the mouse itself, so presses and wheel turns over empty
  // parts of the page reach the list.
  ContentPanel = gui::NewPanel(TFrameControl::CreateChildFrame(), u"ContentPanel");
  ContentPanel->SetColor(0);
  ContentPanel->HitMode = gui::TFramePanel::hmNormal;
  ContentPanel->GetEvents()->AddCodes({gui::ceMouseEvent, gui::ceActiveControlChanged}, this);
  GetEvents()->Add(gui::ceMouseEvent, this);
  TOptionsLineFormat* format0 = GetLineFormat(0);
  // The first column of the default format starts at this indent. Being Monotone, it moves left if
  // a smaller stop is added later.
  format0->Add(ScaleX(12));
  format0->Monotone = 1;
}

// The flag goes up before the inherited Dispose, so that events and layout requests arriving
// during the teardown return at once. The pointers and lists are cleared after it.
void TFrameOptionsList::Dispose() {
  Disposing_ = true;
  ++Updating_;
  TFormComponent::Dispose();
  Lines.clear();
  ContentPanel = nullptr;
  ScrollBar = nullptr;
  Formats.clear();
}

// Children made through the list land on the content panel and scroll with the page. Code that
// needs a frame outside the panel calls the inherited method by name.
gui::TDrawFrame* TFrameOptionsList::CreateChildFrame() {
  return ContentPanel ? ContentPanel->CreateChildFrame() : TFrameControl::CreateChildFrame();
}

int32_t TFrameOptionsList::NewGroup() { return ++GroupCounter; }

TOptionsLine* TFrameOptionsList::AddGroup(const UString& Caption, int32_t Format) {
  // The number must change before the line is made, because InsertLineAt stamps the current one on
  // it; the lines added afterwards then share the group with this caption.
  NewGroup();
  TOptionsLine* line = AddLine(Format);
  if (line) line->AddProp(CreateGroupCaptionProp, Caption);
  return line;
}

TOptionsLine* TFrameOptionsList::AddLine(int32_t Format) { return InsertLineAt(LineCount(), Format); }

TOptionsLine* TFrameOptionsList::InsertLine(int32_t I, int32_t Format) { return InsertLineAt(I, Format); }

TOptionsLine* TFrameOptionsList::InsertLineAt(int32_t I, int32_t Format) {
  if (!ContentPanel || Disposing_) return nullptr;
  // An index out of range appends.
  if (I < 0 || I > LineCount()) I = LineCount();
  // A line without props has no height, so an empty last line is given a spacer before the next
  // line is made. Adding a line and leaving it empty thus yields a blank gap.
  if (!Lines.empty() && Lines.back()->PropCount() == 0) Lines.back()->AddProp(CreateSpacerProp);
  // The new frame goes in front of that of the line it displaces, which keeps the order of the
  // frames equal to that of Lines.
  gui::TDrawFrame* frame = I < LineCount() ? ContentPanel->Frame->AddChildBefore(Lines[size_t(I)]->Frame)
                                           : ContentPanel->CreateChildFrame();
  TOptionsLine* line = nullptr;
  {
    TNoWheelScope noWheel;
    line = core::Create<TOptionsLine>(frame);
  }
  line->SetColor(LineColor);
  line->Format = Format;
  line->Group = GroupCounter;
  XYL_ASSERT(Lines.size() < size_t(INT32_MAX), "options_list.cpp: too many lines");
  Lines.insert(Lines.begin() + I, line);
  for (int32_t k = I; k < LineCount(); ++k) Lines[size_t(k)]->LineIndex = k;
  line->List = this;
  Layout(I, true);
  return line;
}

// Last is included, and both ends are cut to the lines that exist. The remaining lines are
// renumbered but no layout is run here, so Realign has to follow before they close up.
void TFrameOptionsList::DeleteLines(int32_t First, int32_t Last) {
  First = std::max(First, 0);
  if (First >= LineCount() || Last < First) return;
  // Widened before adding 1, so that INT32_MAX can be passed to mean everything up to the end.
  const int32_t end = int32_t(std::min<int64_t>(int64_t(Last) + 1, LineCount()));
  GroupCounter = 0;
  for (int32_t k = First; k < end; ++k) {
    TOptionsLine* line = Lines[size_t(k)];
    if (ContentPanel && ContentPanel->ActiveControl == line) ContentPanel->SetActiveControl(nullptr);
    GroupCounter = line->Group;
    // A line that outlives this call through another reference must not reach back into the list,
    // for instance to realign it at the end of an animation.
    line->List = nullptr;
    line->Free();  // the panel's reference
  }
  Lines.erase(Lines.begin() + First, Lines.begin() + end);
  for (int32_t k = First; k < LineCount(); ++k) {
    Lines[size_t(k)]->LineIndex = k;
    // Ends as the group of the last remaining line, so appended lines join it. When the tail was
    // deleted, the loop does not run and the group of the last deleted line stays current.
    GroupCounter = Lines[size_t(k)]->Group;
  }
}

TOptionsLine* TFrameOptionsList::LastLine() {
  if (Lines.empty()) return AddLine(0);
  return Lines.back();
}

TOptionsLineFormat* TFrameOptionsList::FindLineFormat(int32_t I) const {
  return I >= 0 && size_t(I) < Formats.size() ? Formats[size_t(I)].Get() : nullptr;
}

// Makes the format on first use, unlike FindLineFormat. Asking for index 5 first leaves the unused
// slots below it empty, and an index outside the limit gives nil.
TOptionsLineFormat* TFrameOptionsList::GetLineFormat(int32_t I) {
  if (I < 0 || I >= kMaxLineFormats) return nullptr;
  if (size_t(I) >= Formats.size()) Formats.resize(size_t(I) + 1);
  core::TRef<TOptionsLineFormat>& slot = Formats[size_t(I)];
  if (!slot) slot = core::New<TOptionsLineFormat>();
  return slot.Get();
}

bool TFrameOptionsList::BarVisible() const { return ScrollBar && ScrollBar->GetVisible(); }
int32_t TFrameOptionsList::BarWidth() const { return BarVisible() ? ScrollBar->Width : 0; }

// The bar's width counts only while the bar is visible, so the columns move when it appears or
// goes.
core::TPoint TFrameOptionsList::GetLineArea() {
  const int32_t contentHeight = ContentPanel ? ContentPanel->Height : 0;
  return {Width - MarginLeft - MarginRight - BarWidth(), contentHeight - MarginTop - MarginBottom};
}

int32_t TFrameOptionsList::Realign(int32_t From) { return Layout(From, false); }

int32_t TFrameOptionsList::Layout(int32_t From, bool DeferBar) {
  if (!ContentPanel || Disposing_) return 0;
  int32_t y = MarginTop;
  // Past the end: no line to lay out, the total as it stands (an empty
  // list has no line to count from).
  From = std::min(From, LineCount());
  // Lines before From are trusted to be in place: the stacking goes on from the bottom of the line
  // above, or from its top when that line is hidden.
  if (From > 0) {
    TOptionsLine* before = Lines[size_t(From - 1)];
    y = before->GetPosition().Y + (before->GetVisible() ? before->Height : 0);
  } else {
    From = 0;
  }
  for (int32_t k = From; k < LineCount(); ++k) {
    TOptionsLine* line = Lines[size_t(k)];
    line->AlignProps();
    // The panel stands at MarginLeft, so this puts the line at the list's own left edge and its
    // background covers the margins too. AlignPropsFrom adds MarginLeft back for the props.
    line->SetPosition(-MarginLeft, y);
    if (line->GetVisible()) y += line->Height;
  }
  const int32_t total = y + MarginBottom;
  // At least as tall as the list, so that the panel also receives the mouse below the last line.
  ContentPanel->SetSize(Width - BarWidth() - MarginLeft - MarginRight, std::max(Height, total));
  if (!BarVisible()) ContentPanel->SetPosition(MarginLeft, 0);
  const bool needed = Height < total && !NoScroll;
  if (needed != BarVisible()) {
    ShowScrollBar(needed);
  } else if (needed && DeferBar) {
    // A page adds hundreds of lines in a row: the bar follows once.
    if (!BarStale_) BarStale_ = RequestUpdate();
    // The request was not accepted, so no DoUpdate can be counted on to bring the bar up to date.
    if (!BarStale_) UpdateScrollBar();
  } else if (needed) {
    UpdateScrollBar();
  }
  return total;
}

controls::TFrameScrollBar* TFrameOptionsList::CreateScrollBar(gui::TDrawFrame* Frame) {
  auto create = ScrollBarCreator ? ScrollBarCreator : controls::ControlCreators().ScrollBar;
  XYL_ASSERT(create, "No scroll bar creator");
  gui::TFrameControl* made = create(Frame, 2, u"ScrollBar");
  auto* bar = dynamic_cast<controls::TFrameScrollBar*>(made);
  if (!bar) {
    // The control of the wrong kind is freed before the assertion fails, so it is not left behind.
    core::Free(made);
    XYL_ASSERT(false, "The scroll bar creator made no scroll bar");
  }
  return bar;
}

void TFrameOptionsList::ShowScrollBar(bool Show) {
  if (Show) {
    if (!ScrollBar) {
      {
        TNoWheelScope noWheel;
        // The bar needs a frame of the list itself; the list's own CreateChildFrame would put it
        // on the panel, where it would scroll away with the page.
        ScrollBar = CreateScrollBar(TFrameControl::CreateChildFrame());
      }
      ScrollBar->GetEvents()->Add(gui::ceChanged, this);
    }
    UpdateScrollBar();
    ScrollBar->SetVisible(true);
  } else if (ScrollBar) {
    ScrollBar->SetVisible(false);
    ContentPanel->SetPosition(MarginLeft, 0);
  }
  // Showing or hiding the bar changes the width left for the columns, so all lines are laid out
  // again, and the bar is then set from the resulting height.
  Realign(0);
  UpdateScrollBar();
}

int32_t TFrameOptionsList::ScrollOffset() const { return ContentPanel ? -ContentPanel->GetPosition().Y : 0; }

int32_t TFrameOptionsList::ScrollRange() const {
  if (!ContentPanel || !BarVisible()) return 0;
  return std::max(ContentPanel->Height - Height, 0);
}

void TFrameOptionsList::UpdateScrollBar() {
  BarStale_ = false;
  if (!ScrollBar || !ContentPanel) return;
  // While the depth is above zero HandleEvent ignores the bar's changes; otherwise setting the bar
  // from the panel could move the panel back to a rounded position. The guard object lowers it
  // again on the early return as well.
  ++Updating_;
  struct TDone {
    int32_t& Depth;
    ~TDone() { --Depth; }
  } done{Updating_};
  ScrollBar->SetSize(ScrollBar->Width, Height);
  ScrollBar->SetPosition(Width - ScrollBar->Width, 0);
  const int32_t p = ContentPanel->Height, l = Height;
  if (!ScrollBar->GetVisible() || p <= 0 || l >= p) return;
  const int32_t overflow = p - l;
  int32_t offset = ScrollOffset();
  // After the page has shrunk or the list has grown, the old offset can lie past the end; the
  // panel is pulled back so that its bottom meets the list's.
  if (offset > overflow) {
    offset = overflow;
    ContentPanel->SetPosition(ContentPanel->GetPosition().X, -overflow);
  }
  // For a panel of 1000 in a list of 400 scrolled by 150, the overflow is 600: the position is
  // 0.25, the page 0.4 and the large change about 0.67.
  ScrollBar->SetValues(float(double(offset) / overflow), float(double(l) / p), false);
  ScrollBar->SetSmallChange(float(double(ScaleY(kWheelStep)) / overflow));
  ScrollBar->SetLargeChange(float(double(l) / overflow));
}

// Offset must not be negative: UpdateScrollBar corrects only an offset past the end of the page.
void TFrameOptionsList::ScrollTo(int32_t Offset) {
  ContentPanel->SetPosition(MarginLeft, -Offset);
  UpdateScrollBar();
}

void TFrameOptionsList::HandleMouse(gui::TMouseEx* Mouse) {
  if (!Mouse) return;
  if (Mouse->Kind == 4 && BarVisible()) {
    const int64_t range = ScrollRange();
    // Computed in 64 bits and clamped afterwards, so a large delta cannot overflow. A positive
    // delta moves towards the top: from offset 100, a delta of 1 with a step of 32 gives 68.
    const int64_t wanted = int64_t(ScrollOffset()) - int64_t(Mouse->WheelDelta) * ScaleY(kWheelStep);
    ScrollTo(int32_t(range > 0 ? std::clamp<int64_t>(wanted, 0, range) : 0));
    RecheckMouse();
  } else if (Mouse->Kind == 1 && Mouse->Button == 1 && (Mouse->GetButtons() & ~0x10) == 0) {
    if (FocusOnClick && ContentPanel) {
      // With no active line, FocusChanged finds nothing to scroll into view, so a press on an
      // empty part leaves the page where it is.
      ContentPanel->SetActiveControl(nullptr);
      ContentPanel->SetFocus();
    }
  }
}

void TFrameOptionsList::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Disposing_) return;
  if (Sender && Sender == ScrollBar && Tag == gui::ceChanged) {
    if (!Updating_ && BarVisible()) {
      const int32_t range = ScrollRange();
      // The inverse of UpdateScrollBar: with a range of 600, a bar position of 0.25 puts the panel
      // at -150.
      ContentPanel->SetPosition(MarginLeft, range > 0 ? -int32_t(std::nearbyint(range * ScrollBar->Position)) : 0);
    }
    return;
  }
  if (Tag == gui::ceMouseEvent && Sender && (Sender == ContentPanel || Sender == this)) {
    HandleMouse(static_cast<gui::TMouseEx*>(Param));
    return;
  }
  if (Tag == gui::ceActiveControlChanged && Sender && Sender == ContentPanel) {
    ScrollLineIntoView(GetActiveLine());
    return;
  }
  TFormComponent::HandleEvent(Sender, Tag, Param);
}

void TFrameOptionsList::Resized() {
  if (ScrollBar) UpdateScrollBar();
  Realign(0);
  // The clip rectangle is given as a fixed size, so it has to be set again for the new one.
  if (Clipped && Frame) Frame->SetClip({0, 0, Width, Height}, true);
  TFormComponent::Resized();
}

void TFrameOptionsList::DoUpdate() {
  TFormComponent::DoUpdate();
  // Catches up on the bar that Layout left stale while lines were being added; UpdateScrollBar
  // clears the flag.
  if (BarStale_ && !Disposing_) UpdateScrollBar();
}

void TFrameOptionsList::FocusChanged() {
  if (Focused) ScrollLineIntoView(GetActiveLine());
  TFormComponent::FocusChanged();
}

// True when the walk reached the end, false when a callback stopped it or there is none. Lines
// added during the walk are not visited, but props added to a line not yet reached are.
bool TFrameOptionsList::ForEachProp(const std::function<void(TOptionsProp*, bool&)>& Callback,
                                    bool ValuePropsOnly) {
  if (!Callback) return false;
  // A copy: a callback may change the page.
  const std::vector<TOptionsLine*> lines = Lines;
  for (TOptionsLine* line : lines) {
    const std::vector<TOptionsProp*> props = line->Props;
    for (TOptionsProp* prop : props) {
      if (ValuePropsOnly && !prop->HasValue()) continue;
      bool stop = false;
      Callback(prop, stop);
      if (stop) return false;
    }
  }
  return true;
}

gui::TFrameControl* TFrameOptionsList::FindControl(const UString& AName) { return gui::FindControlByName(this, AName); }

void TFrameOptionsList::SetClipped(bool Value) {
  Clipped = Value;
  if (Frame) Frame->SetClip({0, 0, Width, Height}, Value);
}

// Changes only the visibility; the other lines close up or make room at the next Realign.
void TFrameOptionsList::SetLinesVisible(int32_t First, int32_t Last, bool Visible) {
  First = std::max(First, 0);
  Last = std::min(Last, LineCount() - 1);
  for (int32_t k = First; k <= Last; ++k) Lines[size_t(k)]->SetVisible(Visible);
}

void TFrameOptionsList::ShowLinesAnimated(int32_t First, int32_t Last, bool Visible, uint32_t Duration) {
  if (Duration == 0) {
    SetLinesVisible(First, Last, Visible);
    return;
  }
  First = std::max(First, 0);
  Last = std::min(Last, LineCount() - 1);
  const int64_t n = int64_t(Last) - First + 1;
  if (n <= 0) return;
  const uint64_t now = core::GetCurrentTicks();
  for (int64_t k = 1; k <= n; ++k) {
    // Showing takes the lines bottom up, hiding top down.
    TOptionsLine* line = Lines[size_t(Visible ? Last - (k - 1) : First + (k - 1))];
    line->AnimationStart = now;
    // The delays are spread evenly and the last equals Duration: four lines over 200 ms switch
    // after 50, 100, 150 and 200 ms. A line still animating from an earlier call simply takes the
    // new start, delay and target.
    line->AnimationDelay = uint32_t(k * Duration / n);
    line->TargetVisible = Visible;
    line->Animating = 1;
    line->RequestUpdate();
  }
}

// R is in the panel's coordinates, and the page moves no further than needed. In a list 400 high
// with the panel at -100, a rectangle from 480 to 520 would end at 420, so the panel goes to -120.
// A rectangle without height is ignored.
void TFrameOptionsList::ScrollIntoView(const core::TRect& R) {
  if (!ContentPanel || R.Top >= R.Bottom) return;
  const int32_t y = ContentPanel->GetPosition().Y;
  if (y + R.Top < 0)
    ContentPanel->SetPosition(ContentPanel->GetPosition().X, -R.Top);
  else if (y + R.Bottom > Height)
    ContentPanel->SetPosition(ContentPanel->GetPosition().X, Height - R.Bottom);
  UpdateScrollBar();
}

void TFrameOptionsList::ScrollControlIntoView(gui::TFrameControl* Control) {
  if (!Control || !ContentPanel) return;
  core::TRect r{0, 0, Control->Width, Control->Height};
  // Adds up the positions on the way to the panel: a control at Y 10 in a prop at 4 in a line at
  // 200 has its top at 214.
  for (gui::TFrameControl* c = Control; c != ContentPanel; c = c->Parent) {
    if (!c) return;  // not in the panel
    const core::TPoint at = c->GetPosition();
    r.Left += at.X;
    r.Right += at.X;
    r.Top += at.Y;
    r.Bottom += at.Y;
  }
  ScrollIntoView(r);
}

void TFrameOptionsList::ScrollLineIntoView(TOptionsLine* Line) {
  if (!Line || !Line->List || !BarVisible()) return;
  core::TRect r;
  if (Line->FocusRect) {
    // The callback answers in the line's coordinates, so the rectangle is shifted by the line's
    // position to suit ScrollIntoView.
    Line->FocusRect(Line, r);
    const core::TPoint at = Line->GetPosition();
    r = {r.Left + at.X, r.Top + at.Y, r.Right + at.X, r.Bottom + at.Y};
  } else {
    r = Line->GetBoundsRect();
  }
  ScrollIntoView(r);
}

TOptionsLine* TFrameOptionsList::GetActiveLine() {
  return ContentPanel ? dynamic_cast<TOptionsLine*>(ContentPanel->ActiveControl) : nullptr;
}

TFrameOptionsList* CreateOptionsList(gui::TFrameControl* Owner) {
  if (!Owner) return nullptr;
  return gui::CreateComponent<TFrameOptionsList>(Owner, false, true, true);
}

// --- Ready-made props -----------------------------------------------------------

TOptionsProp* CreateGroupCaptionProp(gui::TDrawFrame* Frame) {
  auto* prop = core::Create<TOptionsProp>(Frame);
  gui::TFrameCaption* caption = gui::NewCaption(prop->CreateChildFrame(), u"");
  caption->SetFontColor(raster::ColorToFColor(StylesLinkColor(caption->GetControlStyles())));
  prop->GapTop = prop->GapBottom = prop->ScaleY(13);
  gui::TFramePanel* rule = gui::NewPanel(prop->CreateChildFrame(), u"");
  rule->HitMode = gui::TFramePanel::hmTransparent;
  rule->SetColor(kGroupRuleColor);
  // Only the height matters here: Resized stretches the rule over the width left beside the
  // caption.
  rule->SetSize(0, 1);
  prop->ExtraControl = rule;
  prop->SetControls(caption, caption);
  return prop;
}

TOptionsProp* CreateSpacerProp(gui::TDrawFrame* Frame) {
  auto* prop = core::Create<TOptionsProp>(Frame);
  prop->GapLeft = prop->GapTop = prop->GapRight = prop->GapBottom = 0;
  // Without a value control GetHeight answers the prop's own height, so this size is what keeps
  // the line open.
  prop->SetSize(0, kSpacerHeight);
  return prop;
}

TOptionsProp* CreateLabelProp(gui::TDrawFrame* Frame) {
  auto* prop = core::Create<TOptionsProp>(Frame);
  // Its switched-off link helper is made when first asked for.
  gui::TFrameCaption* caption = core::Create<TLinkLabelCaption>(prop->CreateChildFrame());
  prop->SetControls(caption, caption);
  return prop;
}

}  // namespace lists
