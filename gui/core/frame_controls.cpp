/*
 * Implements the base behaviour of the drawn control tree. A control is built on a frame, takes as
 * parent the control on the nearest frame above that has one, and joins that parent's ordered
 * child list. State changes run through virtual hooks whose base versions mostly just send an
 * event to listeners, so overrides must call them to keep the events coming. Fonts, styles and
 * inherited enabled state are looked up towards the root, while focus is switched on or off from a
 * control down its chain of active children. Teardown runs from the children up and must keep
 * list, index and parent link in step.
 */
#include "gui/core/frame_controls.h"

#include <cstdlib>
#include <utility>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "gui/core/styles_store.h"
#include "text/font_utils.h"

namespace gui {

using core::TPoint;
using core::TRect;

namespace {

// First size of the child array; it doubles from there, so 4, 8, 16.
constexpr int32_t kFrameFirstChildCapacity = 4;
constexpr int32_t kEventBuckets = 16;

// Plain data without a destructor: the sets end in an exit handler
// registered when the first one is made, after the styles stores' own, so
// they end first and before the leak report is written. One set per scheme
// and pixel density (the forms of one scale share it).
constexpr int32_t kSharedDensities = 8;
struct TSharedSet {
  TControlStyles* Set = nullptr;  // one reference
  float PixelsPerInchX = 0, PixelsPerInchY = 0;
};
// Row 0 holds the sets of scheme 0, row 1 those of every other scheme number.
struct TSharedStyles {
  TSharedSet Sets[2][kSharedDensities] = {};
  bool ExitHandlerSet = false;
};
TSharedStyles g_SharedStyles;
// Read once by each control as it is created; a later change leaves existing controls as they are.
int32_t g_WheelTargetDepth = 1;
uint8_t g_StyleSchemeIndex = 0;

}  // namespace

int32_t& WheelTargetDepth() { return g_WheelTargetDepth; }
uint8_t& StyleSchemeIndex() { return g_StyleSchemeIndex; }

// Finds the set by comparing both densities exactly, with 96 standing in when there is no device.
// With 96 by 96 already in slot 0, a first request for 120 by 120 fills slot 1 and the next one
// returns it. The caller gets the table's own pointer, without a reference added here.
TControlStyles* SharedControlStyles(uint8_t Scheme, TFrameDevice* Device) {
  TSharedSet* sets = g_SharedStyles.Sets[Scheme ? 1 : 0];
  const float x = Device ? Device->PixelsPerInchX : 96, y = Device ? Device->PixelsPerInchY : 96;
  TSharedSet* free = nullptr;
  for (int32_t i = 0; i < kSharedDensities; ++i) {
    TSharedSet& entry = sets[i];
    if (!entry.Set) {
      // Only noted, because a matching set may still follow further along the row.
      if (!free) free = &entry;
    } else if (entry.PixelsPerInchX == x && entry.PixelsPerInchY == y) {
      return entry.Set;
    }
  }
  // More densities than kept: the first density's set serves the others.
  if (!free) return sets[0].Set;
  // The store has to be asked for before the handler below is registered: exit handlers run in
  // reverse order, and the sets must go before the stores.
  TStylesStore* store = GetStylesStore(Scheme);
  if (!std::exchange(g_SharedStyles.ExitHandlerSet, true)) std::atexit(&ReleaseSharedControlStyles);
  free->Set = core::Create<TControlStyles>(store, Device);
  free->PixelsPerInchX = x;
  free->PixelsPerInchY = y;
  return free->Set;
}

void ReleaseSharedControlStyles() {
  for (TSharedSet* sets : g_SharedStyles.Sets)
    for (int32_t i = 0; i < kSharedDensities; ++i) core::FreeAndNilObj(sets[i].Set);
}

// --- Events and tags ----------------------------------------------------------

TEventsWithTags::TEventsWithTags(TFrameControl* Owner) : os::TEvents(Owner, kEventBuckets) {}

core::TList* TEventsWithTags::GetTags() {
  if (!Tags_) Tags_ = core::Create<core::TList>();
  return Tags_;
}

// Detaches the list and copies its items before freeing any, so a tag whose teardown reaches this
// object never meets a half-released list. A second call returns at once, which lets both the
// control and Dispose call it.
void TEventsWithTags::ReleaseTags() {
  core::TList* list = std::exchange(Tags_, nullptr);
  if (!list) return;
  std::vector<core::TRefObject*> tags;
  for (int32_t i = 0; i < list->Count(); ++i)
    tags.push_back(static_cast<core::TRefObject*>(list->GetItem(i)));
  list->Clear();
  for (core::TRefObject* tag : tags) core::Free(tag);
  list->Free();
}

void TEventsWithTags::Dispose() {
  ReleaseTags();
  os::TEvents::Dispose();
}

TFocusHelper::TFocusHelper(TFrameControl* Root) : os::TEvents(Root, kEventBuckets) {}

// --- Creation and the child list ----------------------------------------------

TFrameControl::TFrameControl(TDrawFrame* AFrame) {
  XYL_ASSERT(AFrame, "control created on no frame");
  XYL_ASSERT(!AFrame->Handler, "control created on a frame that has a handler");
  AcceptsWheel = WheelTargetDepth() > 0;
  TFrameControl* parent = nullptr;
  // Frames without a control are skipped, so the parent control need not sit on the directly
  // enclosing frame.
  for (TDrawFrame* f = AFrame->Parent; f && !parent; f = f->Parent)
    parent = dynamic_cast<TFrameControl*>(f->Handler);
  // Only a frame without a parent may carry a root control; any other needs a control somewhere
  // above it.
  XYL_ASSERT(parent || !AFrame->Parent, "No root control");
  if (parent) {
    // The child list follows frame order where the frames are siblings.
    int32_t at = parent->ChildCount;
    if (TDrawFrame* frames = AFrame->Parent; frames == parent->Frame) {
      // Looks for the first later sibling frame whose control shares this parent and takes its
      // place. With controls on frames 0 and 2 and the new one on frame 1, the control of frame 2
      // has Index 1, so the new one gets 1 and the other moves to 2. If none follows, it is
      // appended.
      for (int32_t i = AFrame->Index + 1; i < frames->ChildCount; ++i) {
        auto* sibling = dynamic_cast<TFrameControl*>(frames->Children[size_t(i)]->Handler);
        if (sibling && sibling->Parent == parent) {
          at = sibling->Index;
          break;
        }
      }
    }
    XYL_ASSERT(parent->InsertChildAt(at, this), "Can`t insert ctrl");
    Parent = parent;
  }
  SetFrame(AFrame);
  // Runs last, when parent, index and frame are set. The derived part of this control is not
  // constructed yet, so a ChildInserted override may rely only on its base state.
  if (parent) parent->ChildInserted(this);
}

TDrawFrame* TFrameControl::CreateChildFrame() {
  return Frame ? Frame->InsertChild(Frame->ChildCount) : nullptr;
}

TFrameControl* TFrameControl::NextSibling() const {
  if (!Parent) return nullptr;
  XYL_ASSERT(Index >= 0 && Index < Parent->ChildCount && Parent->Children[size_t(Index)] == this,
             "Ctrl`s Index mismatch");
  return Index + 1 < Parent->ChildCount ? Parent->Children[size_t(Index + 1)] : nullptr;
}

TFrameControl* TFrameControl::GetRootControl() {
  TFrameControl* c = this;
  while (c->Parent) c = c->Parent;
  return c;
}

TFrameControl* RootControlOf(TFrameControl* Control) { return Control ? Control->GetRootControl() : nullptr; }

// Sets the child's Index but not its Parent; that is left to the caller. At equal to ChildCount
// appends.
bool TFrameControl::InsertChildAt(int32_t At, TFrameControl* Child) {
  if (!Child || At < 0 || At > ChildCount) return false;
  // The vector's size is the capacity and ChildCount the used part; slots beyond it hold null.
  if (ChildCount == int32_t(Children.size()))
    Children.resize(Children.empty() ? size_t(kFrameFirstChildCapacity) : Children.size() * 2, nullptr);
  // Moves from the end backwards, so no pointer is overwritten before it has been copied.
  for (int32_t i = ChildCount; i > At; --i) {
    Children[size_t(i)] = Children[size_t(i - 1)];
    Children[size_t(i)]->Index = i;
  }
  Children[size_t(At)] = Child;
  Child->Index = At;
  ++ChildCount;
  return true;
}

// Unlinks the child without freeing it and without calling ChildRemoved, which LeaveParent does
// afterwards.
TFrameControl* TFrameControl::ExtractChildAt(int32_t At) {
  if (At < 0 || At >= ChildCount) return nullptr;
  TFrameControl* child = Children[size_t(At)];
  // Done while the child is still linked, so it loses activity and focus as a regular member of
  // the tree.
  if (child == ActiveControl) SetActiveControl(nullptr);
  child->Parent = nullptr;
  child->Index = -1;
  for (int32_t i = At; i < ChildCount - 1; ++i) {
    Children[size_t(i)] = Children[size_t(i + 1)];
    Children[size_t(i)]->Index = i;
  }
  Children[size_t(--ChildCount)] = nullptr;
  return child;
}

// --- Destruction --------------------------------------------------------------

void TFrameControl::FreeChildren() {
  SetActiveControl(nullptr);
  std::vector<TFrameControl*> children;
  // The list is emptied before the first child goes, so a ChildRemoved handler sees a parent
  // without children and cannot disturb the loop.
  children.swap(Children);
  const int32_t count = std::exchange(ChildCount, 0);
  for (int32_t i = 0; i < count; ++i) {
    TFrameControl* child = children[size_t(i)];
    child->Index = -1;
    ChildRemoved(child);
    // Tells the child's Dispose to skip LeaveParent, as it is no longer in the list and its Index
    // is already -1.
    child->FreedByParent = 1;
    // The memory outlives the release (deferred freeing of handlers).
    child->Free();
    // Cleared only after Free, so handlers run by the child's disposal can still reach the parent.
    child->Parent = nullptr;
  }
}

void TFrameControl::LeaveParent() {
  TFrameControl* parent = Parent;
  if (!parent) return;
  if (parent->ActiveControl == this) parent->SetActiveControl(nullptr);
  // Extraction clears Parent, which is why the parent was saved in a local for the notice below.
  TFrameControl* extracted = parent->ExtractChildAt(Index);
  XYL_ASSERT(extracted == this, "Ctrl`s Index mismatch");
  parent->ChildRemoved(this);
}

// The order matters: listeners hear of the disposal while everything is intact, then children,
// parent link and frame go. Events is kept until the end because those steps still send notices.
void TFrameControl::Dispose() {
  DoEvent(ceDisposing, nullptr);
  FreeChildren();
  if (!FreedByParent) LeaveParent();
  if (TDrawFrame* frame = Frame) {
    SetFrame(nullptr);
    frame->ReleaseFromTree();
  }
  // Events is null before the tags are freed, so a notice sent during their teardown finds no
  // listeners.
  if (TEventsWithTags* events = std::exchange(Events, nullptr)) {
    events->ReleaseTags();
    events->Free();
  }
  TFrameHandler::Dispose();
}

// --- Names, events, tags ------------------------------------------------------

core::UString TFrameControl::GetName() const { return core::UTF8ToUTF16(Name); }
void TFrameControl::SetName(const core::UString& AName) { Name = core::UTF16ToUTF8(AName); }

// Created on first use; DoEvent never creates it, so a control nobody listens to costs one null
// test per event.
TEventsWithTags* TFrameControl::GetEvents() {
  if (!Events) Events = core::Create<TEventsWithTags>(this);
  return Events;
}

void TFrameControl::DoEvent(int32_t Code, void* Param) {
  if (Events) Events->Notify(Code, Param);
}

core::TList* TFrameControl::GetTags() { return GetEvents()->GetTags(); }

// --- Visibility, enabled state, geometry --------------------------------------

void TFrameControl::SetVisible(bool Visible) {
  if (!Frame) return;
  const bool was = GetVisible();
  Frame->SetVisible(Visible);
  if (GetVisible() != was) VisibleChanged();
}

// An own state wins over the parent's: an esEnabled child of a disabled parent is enabled.
// Inheriting controls ask upwards, and a root that inherits counts as enabled.
bool TFrameControl::GetEnabled() const {
  if (EnabledState == esEnabled) return true;
  if (EnabledState == esDisabled) return false;
  return !Parent || Parent->GetEnabled();
}

void TFrameControl::SetEnabledState(uint8_t State) {
  if (State == EnabledState) return;
  // The effective state is compared, so going from esInherit to esEnabled under an enabled parent
  // fires nothing.
  const bool was = GetEnabled();
  EnabledState = State;
  if (GetEnabled() != was) EnabledChanged();
}

TPoint TFrameControl::GetPosition() const { return Frame ? TPoint{Frame->Left, Frame->Top} : TPoint{}; }

void TFrameControl::SetSize(int32_t W, int32_t H) {
  // Constrained before the comparison, so asking a control of width 0 for width -5 at the same
  // height causes no resize events.
  ConstrainSize(W, H);
  if (W == Width && H == Height) return;
  // Resizing still sees the old size, Resized the new one.
  Resizing();
  Width = W;
  Height = H;
  Resized();
}

TRect TFrameControl::GetBoundsRect() {
  const TPoint p = GetPosition();
  return {p.X, p.Y, AddClamped(p.X, GetWidth()), AddClamped(p.Y, GetHeight())};
}

// The size passes through ConstrainSize, so the result may differ from R: Left 30 and Right 10 ask
// for -20, which the base version turns into 0.
void TFrameControl::SetBoundsRect(const TRect& R) {
  SetPosition(R.Left, R.Top);
  SetSize(SubClamped(R.Right, R.Left), SubClamped(R.Bottom, R.Top));
}

TPoint TFrameControl::ClientToDevice(int32_t X, int32_t Y) const {
  return Frame ? Frame->ClientToDevice({X, Y}) : TPoint{};
}

// A pure shift by the control's origin: with the origin at (100, 40), device point (130, 50)
// becomes (30, 10).
TPoint DeviceToControl(TFrameControl* Control, int32_t X, int32_t Y) {
  const TPoint origin = Control ? Control->ClientToDevice(0, 0) : TPoint{};
  return {SubClamped(X, origin.X), SubClamped(Y, origin.Y)};
}

TPoint DeviceToControlPt(TFrameControl* Control, TPoint P) { return DeviceToControl(Control, P.X, P.Y); }

// --- Styles, scale, fonts -----------------------------------------------------

TControlStyles* TFrameControl::GetControlStyles() {
  if (Parent) return Parent->GetControlStyles();
  return SharedControlStyles(StyleSchemeIndex(), Frame ? Frame->Device : nullptr);
}

int32_t TFrameControl::ScaleX(int32_t V) {
  const TControlStyles* styles = GetControlStyles();
  return styles ? styles->ScaleX(V) : V;
}

int32_t TFrameControl::ScaleY(int32_t V) {
  const TControlStyles* styles = GetControlStyles();
  return styles ? styles->ScaleY(V) : V;
}

void TFrameControl::GetFont(text::TFontParams& Font) {
  if (Parent) {
    Parent->GetFont(Font);
  } else if (const TControlStyles* styles = GetControlStyles()) {
    Font = styles->DefaultFont;
  } else {
    text::GetBuiltInDefaultFont(Font);
  }
}

// ParentFontChanged may clear passOn, which keeps the notice from this control's whole subtree.
void TFrameControl::NotifyFontChanged() {
  bool passOn = true;
  ParentFontChanged(passOn);
  if (passOn) NotifyChildrenFontChanged();
}

void TFrameControl::NotifyChildrenFontChanged() {
  for (int32_t i = 0; i < ChildCount; ++i) Children[size_t(i)]->NotifyFontChanged();
}

void TFrameControl::RecheckMouse() {
  if (Frame) Frame->RecheckMouse();
}

// --- Active control and focus -------------------------------------------------

void TFrameControl::SetActiveControl(TFrameControl* Child) {
  // Null is accepted and means no active child; a control that is not a direct child is ignored.
  if (Child == ActiveControl || (Child && Child->Parent != this)) return;
  ActiveControlChanging();
  try {
    // ActiveControl is null while the old child is deactivated, so its handlers do not find it
    // still named as active.
    if (TFrameControl* old = std::exchange(ActiveControl, nullptr)) old->SetActive(false);
    ActiveControl = Child;
    if (Child) Child->SetActive(true);
  } catch (...) {
    // Keeps ActiveControlChanging and ActiveControlChanged paired even when a handler throws.
    ActiveControlChanged();
    throw;
  }
  ActiveControlChanged();
}

void TFrameControl::SetActive(bool Active) {
  ActiveChanged(Active);
  if (Active) {
    // A newly active child takes the focus only if its parent already holds it.
    if (Parent && Parent->Focused && !Focused) SetFocused(true);
  } else if (Focused) {
    SetFocused(false);
  }
}

void TFrameControl::SetFocused(bool AFocused) {
  if (bool(Focused) == AFocused) return;
  Focused = AFocused;
  FocusChanged();
  // ActiveControl is read after FocusChanged, since a handler may have switched it; the state test
  // skips a child that SetActive has already brought in line.
  if (TFrameControl* active = ActiveControl; active && bool(active->Focused) != AFocused)
    active->SetFocused(AFocused);
}

void TFrameControl::SetFocus() {
  if (Focused) return;
  if (!Parent) {
    SetFocused(true);
    return;
  }
  // Each level makes itself active in its parent, then the climb goes on. For an edit in a panel
  // in an unfocused root, the root is focused last and SetFocused hands the focus down to panel
  // and edit. If the parent is focused already, SetActiveControl passes the focus on and the climb
  // ends there.
  if (Parent->ActiveControl != this) Parent->SetActiveControl(this);
  Parent->SetFocus();
}

// --- Virtual operations -------------------------------------------------------

void TFrameControl::Moving() { DoEvent(ceMoving, nullptr); }
void TFrameControl::Moved() { DoEvent(ceMoved, nullptr); }
void TFrameControl::GetPaintRect(TRect& R) { RectUnion(R, {0, 0, Width, Height}); }

int32_t TFrameControl::HitTest(TMouseEx* Mouse) {
  if (!Mouse || (Mouse->Kind == 4 && !AcceptsWheel)) return 0;
  return ContainsPoint(Mouse->Pos.X, Mouse->Pos.Y) ? 1 : 0;
}

void TFrameControl::MouseEvent(TMouseEx* Mouse) { DoEvent(ceMouseEvent, Mouse); }
void TFrameControl::MouseLeave() { DoEvent(ceMouseLeave, nullptr); }
void TFrameControl::Update() { DoUpdate(); }

// Only inheriting children are told; one with its own state keeps the same answer whatever the
// parent does.
void TFrameControl::EnabledChanged() {
  DoEvent(ceEnabledChanged, nullptr);
  for (int32_t i = 0; i < ChildCount; ++i)
    if (TFrameControl* child = Children[size_t(i)]; child->EnabledState == esInherit) child->EnabledChanged();
}

void TFrameControl::VisibleChanged() { DoEvent(ceVisibleChanged, nullptr); }

void TFrameControl::ConstrainSize(int32_t& W, int32_t& H) {
  if (W < 0) W = 0;
  if (H < 0) H = 0;
}

void TFrameControl::Resizing() { DoEvent(ceResizing, nullptr); }

void TFrameControl::Resized() {
  // The old and the new area are repainted.
  InvalidateFrame(Frame);
  DoEvent(ceResized, nullptr);
}

void TFrameControl::FocusChanged() { DoEvent(ceFocusChanged, nullptr); }
void TFrameControl::ActiveChanged(bool Active) { DoEvent(Active ? ceActivated : ceDeactivated, nullptr); }
void TFrameControl::ActiveControlChanging() { DoEvent(ceActiveControlChanging, nullptr); }
void TFrameControl::ActiveControlChanged() { DoEvent(ceActiveControlChanged, nullptr); }
void TFrameControl::ChildInserted(TFrameControl* Child) { DoEvent(ceChildInserted, Child); }
void TFrameControl::ChildRemoved(TFrameControl* Child) { DoEvent(ceChildRemoved, Child); }
void TFrameControl::DoUpdate() { DoEvent(ceUpdate, nullptr); }
void TFrameControl::Changed(core::TRefObject* Param) { DoEvent(ceChanged, Param); }
void TFrameControl::Click() { DoEvent(ceClick, nullptr); }
void TFrameControl::KeyboardEvent(TKeyboardData* Data) { DoEvent(ceKeyboardEvent, Data); }
void TFrameControl::UnhandledKeyboardEvent(TKeyboardData* Data) {
  DoEvent(ceUnhandledKeyboardEvent, Data);
  // Listeners come first; only the root navigates, and only if none of them marked the key as
  // handled.
  if (!Parent && Data && !Data->Handled) NavigateKey(Data);
}

// The right and bottom edges are outside: width 10 covers x from 0 to 9, and an empty control
// contains no point.
bool TFrameControl::ContainsPoint(int32_t X, int32_t Y) {
  return X >= 0 && X < Width && Y >= 0 && Y < Height;
}

// --- Searches -----------------------------------------------------------------

namespace {

// Depth first, the control before its children, so the first match in list order wins when names
// repeat.
TFrameControl* FindByName(TFrameControl* Control, const std::string& Name) {
  if (Control->Name == Name) return Control;
  for (int32_t i = 0; i < Control->ChildCount; ++i)
    if (TFrameControl* found = FindByName(Control->Children[size_t(i)], Name)) return found;
  return nullptr;
}

// Child's origin in Control's coordinates: the positions of the frames from
// the child's up to (not including) Control's, so that intermediate frames
// count too.
TPoint OffsetInParent(const TFrameControl* Control, const TFrameControl* Child) {
  TPoint offset;
  for (const TDrawFrame* f = Child->Frame; f && f != Control->Frame; f = f->Parent) {
    offset.X = AddClamped(offset.X, f->Left);
    offset.Y = AddClamped(offset.Y, f->Top);
  }
  return offset;
}

}  // namespace

TFrameControl* FindControlByName(TFrameControl* Start, const core::UString& Name) {
  return Start ? FindByName(Start, core::UTF16ToUTF8(Name)) : nullptr;
}

// Children are tried before the control itself and without regard to its area, so a child reaching
// beyond its parent can still be hit. Among overlapping children the lowest index wins. LocalPoint
// is written only on a hit, in the hit control's own coordinates.
bool ControlAtPoint(TFrameControl* Control, int32_t X, int32_t Y, TPoint& LocalPoint, TFrameControl*& Hit) {
  Hit = nullptr;
  if (!Control) return false;
  for (int32_t i = 0; i < Control->ChildCount; ++i) {
    TFrameControl* child = Control->Children[size_t(i)];
    const TPoint offset = OffsetInParent(Control, child);
    if (ControlAtPoint(child, SubClamped(X, offset.X), SubClamped(Y, offset.Y), LocalPoint, Hit)) return true;
  }
  if (!Control->ContainsPoint(X, Y)) return false;
  LocalPoint = {X, Y};
  Hit = Control;
  return true;
}

TControlStyles* ControlStylesOfFrame(TDrawFrame* Frame) {
  for (TDrawFrame* f = Frame; f; f = f->Parent)
    if (auto* control = dynamic_cast<TFrameControl*>(f->Handler)) return control->GetControlStyles();
  return nullptr;
}

TRect ComputeChildrenBounds(TFrameControl* Control) {
  TRect bounds;
  if (!Control) return bounds;
  for (int32_t i = 0; i < Control->ChildCount; ++i)
    RectUnion(bounds, Control->Children[size_t(i)]->GetBoundsRect());
  return bounds;
}

// Keeps one helper per tree, stored as a tag of the root and made on first request. The root's tag
// list owns it, so it is released with the root's tags and callers must not free it.
TFocusHelper* FocusHelperOf(TFrameControl* Control) {
  TFrameControl* root = RootControlOf(Control);
  if (!root) return nullptr;
  if (TFocusHelper* helper = root->FindTag<TFocusHelper>()) return helper;
  auto* helper = core::Create<TFocusHelper>(root);
  root->GetTags()->Add(helper);  // the tag list's reference
  return helper;
}

}  // namespace gui
