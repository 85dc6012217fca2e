/*
 * Maintains a tree of frames and runs two walks over it. Changes to a frame set marks that climb
 * to the root, and the first mark to get there asks the device for a pass. The exposure walk then
 * works out device origin, clip and visible area, and invalidates what was drawn before and what
 * shows now. The paint walk calls the handlers whose rectangle is visible on the canvas. Beside
 * the tree, the device runs rounds of handler updates, and freed handlers wait in a queue until
 * the outermost handler scope ends, so code still running in one keeps valid memory.
 */
#include "gui/core/draw_frames.h"

#include <algorithm>
#include <utility>

#include "core/exceptions.h"
#include "render3d/draw_surface.h"

namespace gui {

using core::TPoint;
using core::TRect;

namespace {

constexpr int32_t kFirstListCapacity = 64;
constexpr int32_t kFirstChildCapacity = 4;

// Makes room for one more entry of a list that grows by doubling from First.
template <class T>
void ReserveSlot(std::vector<T>& List, int32_t Count, int32_t First) {
  // The vector's size is the capacity and Count the part in use; slots beyond Count are nil. From
  // First = 4 the size goes 0, 4, 8, 16.
  if (Count < int32_t(List.size())) return;
  XYL_ASSERT(Count == int32_t(List.size()), "list count beyond its capacity");
  List.resize(List.empty() ? size_t(First) : List.size() * 2, nullptr);
}

// The deferred-free list and the handler-scope nesting. Never destroyed:
// handlers may be freed by other static destructors; the finaliser below
// returns what is queued at program end.
struct TDeferredFree {
  std::vector<TFrameHandler*> List;
  int32_t Count = 0;
  int32_t ScopeDepth = 0;
  bool Finalised = false;  // program end: nothing queues any more
};
TDeferredFree& Deferred() {
  static TDeferredFree* state = new TDeferredFree;
  return *state;
}
struct TDeferredFreeFinaliser {
  ~TDeferredFreeFinaliser() { FinaliseDeferredFree(); }
} g_DeferredFreeFinaliser;

}  // namespace

// --- Rectangles ---------------------------------------------------------------

TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return {Left, Top, Right, Bottom};
}

// A result without area becomes TRect{}, so empty results compare equal. {0,0,10,10} with
// {20,0,30,10} gives {20,0,10,10} at first, which is turned into TRect{}.
TRect IntersectRect(const TRect& A, const TRect& B) {
  const TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                std::min(A.Bottom, B.Bottom)};
  return IsEmptyRect(r) ? TRect{} : r;
}

TRect OffsetRect(const TRect& R, int32_t DX, int32_t DY) {
  return {AddClamped(R.Left, DX), AddClamped(R.Top, DY), AddClamped(R.Right, DX), AddClamped(R.Bottom, DY)};
}

// Empty rectangles are passed over, since their edges would otherwise stretch the result: a zero
// rectangle would pull {10,10,20,20} out to {0,0,20,20}.
void RectUnion(TRect& R, const TRect& Other) {
  if (IsEmptyRect(Other)) return;
  if (IsEmptyRect(R)) {
    R = Other;
    return;
  }
  R = {std::min(R.Left, Other.Left), std::min(R.Top, Other.Top), std::max(R.Right, Other.Right),
       std::max(R.Bottom, Other.Bottom)};
}

// Whoever makes a clip holds a reference too and must release it; the frames sharing the clip as
// their Region each hold their own.
void TClipRef::Release() {
  XYL_ASSERT(RefCount > 0, "TClipRef released below 0");
  if (--RefCount == 0) delete this;
}

void TMouseEx::Assign(const TMouseEx* Source) {
  if (!Source) return;
  Kind = Source->Kind;
  Shift = Source->Shift;
  Button = Source->Button;
  WheelDelta = Source->WheelDelta;
  Pos = Source->Pos;
  ScreenPos = Source->ScreenPos;
  Hit = Source->Hit;
  Captured = Source->Captured;
  CaptureButton = Source->CaptureButton;
  CaptureHit = Source->CaptureHit;
}

// --- Handlers -----------------------------------------------------------------

void TFrameHandler::SetFrame(TDrawFrame* NewFrame) {
  // The frame must have no handler yet, not even this one: binding a handler again to the frame it
  // already has fails here.
  XYL_ASSERT(!NewFrame || !NewFrame->Handler, "frame handler bound twice");
  XYL_ASSERT(!Frame || Frame->Handler == this, "frame handler unbound from a frame not its own");
  TFrameDevice* oldDevice = Frame ? Frame->Device : nullptr;
  if (TDrawFrame* old = Frame) {
    // The order matters: the drawn area is read from the exposure flags and PaintRect, which
    // ResetExposure clears, and the handler must still be bound to hear that it is no longer
    // exposed.
    old->ForgetDrawnArea();
    old->ResetExposure();
    old->Handler = nullptr;
  }
  Frame = NewFrame;
  TFrameDevice* newDevice = nullptr;
  if (NewFrame) {
    NewFrame->Handler = this;
    newDevice = NewFrame->Device;
    NewFrame->Invalidate();
  }
  // The registration follows the device: a handler left on a device it no
  // longer draws on would be called after it is gone.
  if (UpdateIndex != 0 && oldDevice != newDevice) {
    if (oldDevice) oldDevice->RemoveUpdate(this);
    UpdateIndex = 0;
    if (newDevice) newDevice->AddUpdate(this);
  }
}

void TFrameHandler::Invalidate() { InvalidateFrame(Frame); }

// True only when this call registered the handler; false without a frame or device, or when it is
// already waiting for an update.
bool TFrameHandler::RequestUpdate() { return Frame && Frame->Device && Frame->Device->AddUpdate(this); }

bool RequestHandlerUpdate(TFrameHandler* Handler) { return Handler && Handler->RequestUpdate(); }

void TFrameHandler::Dispose() {
  // The frame goes with its handler. It is kept in a local because SetFrame clears the field. If
  // the frame was disposed first, it has already set Frame to nil and nothing is released twice.
  if (TDrawFrame* frame = Frame) {
    SetFrame(nullptr);
    frame->ReleaseFromTree();
  }
  os::TEventHandler::Dispose();
}

// Queues the memory instead of returning it, even when no scope is open; the next outermost
// EndHandlerScope or an explicit flush returns it. FreeQueued keeps a second call from queueing
// the handler twice.
void TFrameHandler::FreeInstance() {
  if (FreeQueued) return;
  // Retaken meanwhile, not made on the heap, or freed by a static
  // destructor after the program-end flush: nothing to keep.
  if (RefCount() != 0 || InstanceSize() == 0 || Deferred().Finalised) {
    core::TRefObject::FreeInstance();
    return;
  }
  TDeferredFree& d = Deferred();
  ReserveSlot(d.List, d.Count, kFirstListCapacity);
  d.List[size_t(d.Count++)] = this;
  FreeQueued = 1;
}

void BeginHandlerScope() { ++Deferred().ScopeDepth; }

void EndHandlerScope() {
  TDeferredFree& d = Deferred();
  XYL_ASSERT(d.ScopeDepth > 0, "handler scope ended below 0");
  // Only the outermost scope flushes: going from depth 2 to 1 leaves the queue alone, since an
  // outer caller may still be inside a queued handler.
  if (--d.ScopeDepth == 0) FlushDeferredFree();
}

int32_t HandlerScopeDepth() { return Deferred().ScopeDepth; }

int32_t DeferredFreeCount() { return Deferred().Count; }

void FinaliseDeferredFree() {
  // Flushed before the flag is set, so handlers freed by the destructors run here still go through
  // the queue; later ones are returned at once.
  FlushDeferredFree();
  Deferred().Finalised = true;
}

void FlushDeferredFree() {
  TDeferredFree& d = Deferred();
  // A destructor may free further handlers: they queue again and are
  // returned by the next round.
  while (d.Count > 0) {
    std::vector<TFrameHandler*> taken;
    // The list is taken away first, so handlers queued by a destructor go to a new list and never
    // disturb the one being walked.
    taken.swap(d.List);
    const int32_t count = std::exchange(d.Count, 0);
    for (int32_t i = 0; i < count; ++i) taken[size_t(i)]->ReturnMemory();
    // The emptied buffer is handed back for reuse, unless a new list was started meanwhile; its
    // slots are set to nil to keep the rule for unused slots.
    if (d.List.empty()) {
      std::fill(taken.begin(), taken.end(), nullptr);
      d.List.swap(taken);
    }
  }
}

// --- Frames -------------------------------------------------------------------

TDrawFrame::TDrawFrame(TFrameDevice* ADevice, TDrawFrame* AParent, int32_t AIndex)
    : Device(ADevice), Parent(AParent), Index(AIndex) {}

TDrawFrame* TDrawFrame::AddChildAt(int32_t At) {
  // The root is at level 1. A frame at level kMaxDepth gets no children and the answer is nil,
  // which also bounds the recursion of the walks.
  int32_t level = 1;
  for (const TDrawFrame* f = Parent; f; f = f->Parent) ++level;
  if (level >= kMaxDepth) return nullptr;
  // Room is made before the child exists, so a failed allocation leaves no child without a parent.
  ReserveSlot(Children, ChildCount, kFirstChildCapacity);
  auto* child = core::Create<TDrawFrame>(Device, this, At);
  // Shifts from the end so that no entry is overwritten. With 3 children and At = 1, entry 2 moves
  // to 3 and 1 to 2, each with its Index corrected, and slot 1 is free.
  for (int32_t i = ChildCount; i > At; --i) {
    Children[size_t(i)] = Children[size_t(i - 1)];
    Children[size_t(i)]->Index = i;
  }
  Children[size_t(At)] = child;
  ++ChildCount;
  return child;
}

TDrawFrame* TDrawFrame::InsertChild(int32_t At) {
  if (At < 0 || At > ChildCount) return nullptr;
  return AddChildAt(At);
}

// A nil sibling, or one with another parent, appends the child; AddChildBefore puts it first in
// that case.
TDrawFrame* TDrawFrame::AddChildAfter(TDrawFrame* Sibling) {
  if (Sibling && Sibling->Parent == this) return AddChildAt(Sibling->Index + 1);
  return AddChildAt(ChildCount);
}

TDrawFrame* TDrawFrame::AddChildBefore(TDrawFrame* Sibling) {
  if (Sibling && Sibling->Parent == this) return AddChildAt(Sibling->Index);
  return AddChildAt(0);
}

// Only takes the child out of the list. Its Parent stays set and its reference is not released:
// both are left to the caller.
TDrawFrame* TDrawFrame::ExtractChild(int32_t At) {
  if (At < 0 || At >= ChildCount) return nullptr;
  TDrawFrame* child = Children[size_t(At)];
  for (int32_t i = At; i < ChildCount - 1; ++i) {
    Children[size_t(i)] = Children[size_t(i + 1)];
    Children[size_t(i)]->Index = i;
  }
  Children[size_t(--ChildCount)] = nullptr;
  return child;
}

void TDrawFrame::ReleaseFromTree() {
  if (TDrawFrame* parent = Parent) {
    TDrawFrame* extracted = parent->ExtractChild(Index);
    XYL_ASSERT(extracted == this, "TDrawFrame.fIndex mismatch");
    // Cleared before Free, so Dispose does not try to extract the frame a second time.
    Parent = nullptr;
  }
  Free();
}

void TDrawFrame::SetPosition(int32_t X, int32_t Y) {
  if (X == Left && Y == Top) return;
  if (Handler) Handler->Moving();
  Left = X;
  Top = Y;
  // Records only that the position was touched; the exposure walk compares device origins, so a
  // frame moved away and back before the pass is not redrawn.
  Flags |= ffMoved;
  if (LaidOutOrUnder()) InvalidateUp();
  if (Handler) Handler->Moved();
}

void TDrawFrame::SetVisible(bool Visible) {
  if (GetVisible() == Visible) return;
  if (Visible)
    Flags |= ffVisible;
  else
    Flags &= uint8_t(~ffVisible);
  if (!Parent || Parent->Region) InvalidateUp();
}

// When neither the frame nor its parent has a Region, no mark is needed: once the parent is laid
// out again, the walk visits all its children anyway.
bool TDrawFrame::LaidOutOrUnder() const { return Region || !Parent || Parent->Region; }

void TDrawFrame::SetClip(const TRect& R, bool On) {
  if (On) {
    // Two empty rectangles count as the same clip, since either hides everything, whatever its
    // edges.
    const bool same = R == ClipRect || (IsEmptyRect(R) && IsEmptyRect(ClipRect));
    if (same && GetClipped()) return;
    if (!same) ClipRect = R;
    Flags |= ffClipped;
  } else {
    ClipRect = R;
    if (!GetClipped()) return;
    Flags &= uint8_t(~ffClipped);
  }
  if (LaidOutOrUnder()) InvalidateUp();
}

void TDrawFrame::Invalidate() {
  // ffInvalid means that the handler must be asked for its paint rectangle again; ffDirty only
  // that a pass must visit the frame.
  if (Flags & ffInvalid) return;
  Flags |= ffInvalid;
  InvalidateUp();
}

void TDrawFrame::InvalidateUp() {
  for (TDrawFrame* f = this; f; f = f->Parent) {
    // A dirty frame has dirty ancestors and a pass already asked for, so the climb can stop. With
    // two children under one parent, marking the first reaches the root; marking the second ends
    // at the parent.
    if (f->Flags & ffDirty) return;
    f->Flags |= ffDirty;
  }
  // The first mark since the last pass: the device schedules one.
  if (TFrameDevice* device = Device) device->InvalidateRect(TRect{});
}

TPoint TDrawFrame::GetDeviceOrigin() const {
  if (!Device) return {};
  // Adds up the current positions from the root down, whereas the DeviceOrigin field holds the
  // place of the last pass. With the root at device (100,50) and a child at (10,20), the child
  // answers (110,70).
  TPoint p = Parent ? Parent->GetDeviceOrigin() : Device->GetRootOrigin(const_cast<TDrawFrame*>(this));
  return {AddClamped(p.X, Left), AddClamped(p.Y, Top)};
}

TPoint TDrawFrame::ClientToDevice(TPoint P) const {
  const TPoint o = GetDeviceOrigin();
  return {AddClamped(P.X, o.X), AddClamped(P.Y, o.Y)};
}

core::TRef<text::TTextElement> TDrawFrame::CreateTextElement(const core::UString& Text, int32_t Start,
                                                             int32_t Count, const text::TFontParams& Font,
                                                             int32_t Direction) {
  return Device ? Device->CreateTextElement(Text, Start, Count, Font, Direction) : nullptr;
}

text::TFontMetrics TDrawFrame::GetFontMetrics(const text::TFontParams& Font) {
  return Device ? Device->GetFontMetrics(Font) : text::TFontMetrics{};
}

void TDrawFrame::RecheckMouse() {
  TDrawFrame* root = this;
  while (root->Parent) root = root->Parent;
  if (root->Device) root->Device->RecheckMouse(root);
}

void TDrawFrame::SetRegion(TClipRef* Ref) {
  if (Ref == Region) return;
  if (Ref) Ref->AddRef();
  if (TClipRef* old = std::exchange(Region, Ref)) old->Release();
}

void TDrawFrame::SetExposedFlags(uint8_t NewFlags) {
  const bool was = Flags & ffExposed;
  Flags = uint8_t((Flags & ~(ffExposed | ffObscured)) | NewFlags);
  const bool now = Flags & ffExposed;
  // The handler hears only of a change between exposed and not exposed; going from fully to partly
  // visible is silent. The flags are already updated when it is called.
  if (was != now && Handler) Handler->ExposedChanged(now);
}

// Invalidates the area the frame covered at the last pass. It reads the stored PaintRect,
// DeviceOrigin, Region and flags, so it must run before any of them is replaced.
void TDrawFrame::ForgetDrawnArea() {
  if (!Device || !Region || !(Flags & ffExposed)) return;
  TRect drawn = OffsetRect(PaintRect, DeviceOrigin.X, DeviceOrigin.Y);
  if (Flags & ffObscured) drawn = IntersectRect(drawn, Region->Rect);
  // An empty rectangle would read as a request for a pass.
  if (!IsEmptyRect(drawn)) Device->InvalidateRect(drawn);
}

void TDrawFrame::ComputeExposure() {
  uint8_t flags = 0;
  if (Region && !IsEmptyRect(PaintRect)) {
    // A paint rectangle 50 wide at X 90 spans 90 to 140. Within a region reaching to 200 it is
    // exposed; reaching to 100 it is exposed and obscured, with 90 to 100 invalidated; reaching to
    // 80 it is only obscured.
    const TRect onDevice = OffsetRect(PaintRect, DeviceOrigin.X, DeviceOrigin.Y);
    const TRect visible = IntersectRect(onDevice, Region->Rect);
    if (!IsEmptyRect(visible)) {
      if (Device) Device->InvalidateRect(visible);
      flags = visible == onDevice ? uint8_t(ffExposed) : uint8_t(ffExposed | ffObscured);
    } else {
      flags = ffObscured;
    }
  }
  SetExposedFlags(flags);
}

// Invalidates nothing itself: a caller that wants the old area repainted calls ForgetDrawnArea
// first.
void TDrawFrame::ResetExposure() {
  PaintRect = {};
  SetExposedFlags(0);
}

void TDrawFrame::ClearExposureTree() {
  if (Region) {
    ForgetDrawnArea();
    SetRegion(nullptr);
  } else if (!(Flags & ffDirty)) {
    return;
  }
  Flags &= uint8_t(~ffDirty);
  SetExposedFlags(0);
  for (int32_t i = 0; i < ChildCount; ++i) Children[size_t(i)]->ClearExposureTree();
}

// Keeps a frame addressable while a pass is in it: a handler called there
// may release it; the release then takes effect when the step ends.
class TDrawFrame::TWalkHold {
 public:
  // HoldMemory may refuse; a plain reference then keeps the frame instead. Held_ remembers which
  // of the two the destructor has to undo.
  explicit TWalkHold(TDrawFrame* Frame) : Frame_(Frame), Held_(Frame->HoldMemory()) {
    if (!Held_) Frame_->_AddRef();
  }
  ~TWalkHold() {
    if (Held_)
      Frame_->EndMemoryHold();
    else
      Frame_->_Release();
  }
  TWalkHold(const TWalkHold&) = delete;
  TWalkHold& operator=(const TWalkHold&) = delete;

 private:
  TDrawFrame* Frame_;
  bool Held_;
};

// The running state of one exposure walk.
struct TDrawFrame::TExposeState {
  TClipRef* Clip;  // borrowed from a frame or from the walk's own references
  TPoint Origin;
  // True while the parent's device origin differs from the last pass, so the frame must compare
  // its own even if its position was not touched.
  bool Moved;
};

// Lays out one frame and, where needed, its children. State comes in with the parent's origin and
// clip and is put back on every exit, so each sibling starts from the same values.
void TDrawFrame::ExposeTree(TExposeState& State) {
  if (!GetVisible()) {
    ClearExposureTree();
    return;
  }
  // Declared first: the hold ends after everything else here.
  const TWalkHold hold(this);
  const TExposeState saved = State;
  TClipRef* made = nullptr;  // a reference this step made; the frames keep their own
  struct TRestore {
    TExposeState& State;
    const TExposeState& Saved;
    TClipRef*& Made;
    ~TRestore() {
      // State is restored before the release, so State.Clip never points at a clip that may be
      // gone.
      State = Saved;
      if (Made) Made->Release();
    }
  } restore{State, saved, made};

  State.Origin = {AddClamped(State.Origin.X, Left), AddClamped(State.Origin.Y, Top)};
  if (GetClipped()) {
    const TRect clip = IntersectRect(State.Clip->Rect, OffsetRect(ClipRect, State.Origin.X, State.Origin.Y));
    if (IsEmptyRect(clip)) {
      ClearExposureTree();
      return;
    }
    // A clip that cuts nothing off keeps the parent's object, so such frames share one TClipRef.
    if (clip != State.Clip->Rect) {
      if (Region && Region->Rect == clip) {
        // Held for the walk: a handler below may clear this frame's layout.
        made = Region;
        made->AddRef();
        State.Clip = made;
      } else {
        made = new TClipRef(clip);
        State.Clip = made;
      }
    }
  }
  // Compares the places themselves: if the parent moved right by 10 and the child left by 10
  // within it, the child did not move on the device and is not redrawn for it.
  const bool moved = (State.Moved || (Flags & ffMoved)) &&
                     (DeviceOrigin.X != State.Origin.X || DeviceOrigin.Y != State.Origin.Y);
  State.Moved = moved;
  // A clip in another object but with an equal rectangle is no change; a frame without a Region
  // counts as changed, which brings in subtrees that were hidden.
  const bool changed = moved || (Region != State.Clip && (!Region || Region->Rect != State.Clip->Rect));

  if (Flags & ffInvalid) {
    // The old area is given up before the origin and region are replaced, as it is computed from
    // them; ComputeExposure then invalidates the new one.
    ForgetDrawnArea();
    DeviceOrigin = State.Origin;
    SetRegion(State.Clip);
    if (Handler) {
      PaintRect = {};
      Handler->GetPaintRect(PaintRect);
      ComputeExposure();
    }
  } else if (changed) {
    // The paint rectangle is relative to the frame, so after a move or a new clip it still holds
    // and the handler is not asked again.
    ForgetDrawnArea();
    DeviceOrigin = State.Origin;
    SetRegion(State.Clip);
    ComputeExposure();
  }

  const bool dirty = Flags & ffDirty;
  // A handler called above may change the tree: the count is read each time.
  for (int32_t i = 0; i < ChildCount; ++i) {
    TDrawFrame* child = Children[size_t(i)];
    // A changed frame takes all its children along, since their origin or clip depends on it;
    // otherwise only the branches marked dirty are visited.
    if (changed || (dirty && (child->Flags & ffDirty))) child->ExposeTree(State);
  }
  // Drops ffInvalid, ffMoved and ffDirty now that the pass has dealt with them.
  Flags &= uint8_t(ffVisible | ffClipped | ffExposed | ffObscured);
}

void TDrawFrame::UpdateExposure(TPoint Origin, const TRect& Clip) {
  TClipRef* start = nullptr;
  if (!IsEmptyRect(Clip)) {
    // An unchanged clip reuses the root's object. The extra reference keeps it alive for the walk
    // even if a handler clears the root's layout.
    if (Region && Region->Rect == Clip) {
      start = Region;
      start->AddRef();
    } else {
      start = new TClipRef(Clip);
    }
  }
  if (!start) {
    ClearExposureTree();
    return;
  }
  // Moved starts as true because Origin may have changed without the root's own position being
  // touched; the comparison in ExposeTree then decides.
  TExposeState state{start, Origin, true};
  try {
    ExposeTree(state);
  } catch (...) {
    start->Release();
    throw;
  }
  start->Release();
}

void UpdateExposure(TDrawFrame* Root, TPoint Origin, const TRect& Clip) {
  if (Root) Root->UpdateExposure(Origin, Clip);
}

namespace {
// Puts a canvas's origin and clip back when a walk step ends.
struct TCanvasState {
  render3d::TDrawSurfaceEx* Canvas;
  TPoint Origin;
  TRect Clip;
  explicit TCanvasState(render3d::TDrawSurfaceEx* C) : Canvas(C), Origin(C->Origin), Clip(C->ClipRect) {}
  ~TCanvasState() {
    Canvas->Origin = Origin;
    Canvas->ClipRect = Clip;
  }
};
}  // namespace

void TDrawFrame::PaintChild(render3d::TDrawSurfaceEx* Canvas) {
  if (!GetVisible() || (!Handler && ChildCount == 0)) return;
  const TCanvasState saved(Canvas);
  // The origin is built from the canvas and the current position, not from DeviceOrigin, so the
  // tree can be painted on any canvas at any origin.
  const TPoint origin{AddClamped(Canvas->Origin.X, Left), AddClamped(Canvas->Origin.Y, Top)};
  if (GetClipped()) {
    const TRect clip = IntersectRect(Canvas->ClipRect, OffsetRect(ClipRect, origin.X, origin.Y));
    if (IsEmptyRect(clip)) return;
    Canvas->ClipRect = clip;
  }
  Canvas->Origin = origin;
  PaintTree(Canvas);
}

void TDrawFrame::PaintTree(render3d::TDrawSurfaceEx* Canvas) {
  const TWalkHold hold(this);
  if (TFrameHandler* handler = Handler) {
    TRect r = PaintRect;
    // The stored rectangle is out of date until the next exposure pass, so the handler is asked
    // into a local copy; PaintRect must still describe what was drawn last.
    if (Flags & ffInvalid) {
      r = {};
      handler->GetPaintRect(r);
    }
    if (Canvas->IsRectVisible(r)) handler->Paint(Canvas);
  }
  // Children come after their parent's handler and in list order, so they draw over it and later
  // siblings draw over earlier ones.
  for (int32_t i = 0; i < ChildCount; ++i) Children[size_t(i)]->PaintChild(Canvas);
}

void PaintFrames(render3d::TDrawSurfaceEx* Canvas, TDrawFrame* Root, TPoint Origin, const TRect& Clip) {
  if (!Canvas || !Root) return;
  const TCanvasState saved(Canvas);
  // PaintChild adds the root's own position.
  Canvas->Origin = Origin;
  Canvas->ClipRect = Clip;
  Root->PaintChild(Canvas);
}

void TDrawFrame::FreeChildren() {
  std::vector<TDrawFrame*> children;
  // The list is emptied first, so handlers called below find no children here and the loop is not
  // disturbed by changes to the tree.
  children.swap(Children);
  const int32_t count = std::exchange(ChildCount, 0);
  for (int32_t i = 0; i < count; ++i) {
    TDrawFrame* child = children[size_t(i)];
    // Unbinds the handler without freeing it. This needs the child's Device still set, to
    // invalidate the drawn area and take back the update registration.
    if (TFrameHandler* handler = child->Handler) handler->SetFrame(nullptr);
    child->FreeChildren();
    if (child->Device && child->Device->Hovered == child) child->Device->Hovered = nullptr;
    child->Device = nullptr;
    // With Parent still set, the child's Dispose would call ExtractChild on the emptied list, get
    // nil and fail its assertion.
    child->Parent = nullptr;
    child->Free();
  }
}

void TDrawFrame::Dispose() {
  if (Device && Device->Hovered == this) Device->Hovered = nullptr;
  if (TDrawFrame* parent = Parent) {
    TDrawFrame* extracted = parent->ExtractChild(Index);
    XYL_ASSERT(extracted == this, "TDrawFrame.fIndex mismatch");
    Parent = nullptr;
  }
  if (TFrameHandler* handler = Handler) {
    // The handler is unbound by hand here, so it gets no ExposedChanged call. The registration and
    // the drawn area come first, as both need Device and the flags cleared below.
    if (Device && handler->UpdateIndex != 0) Device->RemoveUpdate(handler);
    ForgetDrawnArea();
    handler->Frame = nullptr;
    Handler = nullptr;
    PaintRect = {};
  }
  Device = nullptr;
  Flags = 0;
  SetRegion(nullptr);
  FreeChildren();
  core::TRefObject::Dispose();
}

// --- The device ---------------------------------------------------------------

TFrameDevice::TFrameDevice(float X, float Y)
    : Mouse(core::New<TMouseEx>()), PixelsPerInchX(X), PixelsPerInchY(Y) {}

// The device keeps no reference to the root; the one returned is the caller's to hold.
core::TRef<TDrawFrame> TFrameDevice::CreateRootFrame() { return core::New<TDrawFrame>(this, nullptr, 0); }

namespace {
// Whether Handler's UpdateIndex points at itself in List.
bool RegisteredIn(const std::vector<TFrameHandler*>* List, int32_t Count, const TFrameHandler* Handler) {
  // UpdateIndex is the slot plus one, and 0 means not registered. The entry itself is compared
  // too, because the same index can be valid in both the waiting list and the running round.
  const int32_t at = Handler->UpdateIndex - 1;
  return List && at >= 0 && at < Count && (*List)[size_t(at)] == Handler;
}
}  // namespace

bool TFrameDevice::AddUpdate(TFrameHandler* Handler) {
  if (!Handler) return false;
  // A handler still to be called in the running round is not added again. Once its turn has come
  // it is no longer registered, so its own Update can ask for the next round.
  if (RegisteredIn(&UpdateList, UpdateCount, Handler) || RegisteredIn(InFlight_, InFlightCount_, Handler))
    return false;
  ReserveSlot(UpdateList, UpdateCount, kFirstListCapacity);
  UpdateList[size_t(UpdateCount)] = Handler;
  Handler->UpdateIndex = ++UpdateCount;
  if (!UpdatesPending) {
    UpdatesPending = 1;
    UpdatesPendingChanged(true);
  }
  return true;
}

// The slot is set to nil rather than closed up, so the other handlers' indexes stay right. The
// count does not drop: if that was the last handler, the next round calls nothing and ends the
// pending state.
bool TFrameDevice::RemoveUpdate(TFrameHandler* Handler) {
  if (!Handler) return false;
  for (auto [list, count] : {std::pair{&UpdateList, UpdateCount}, std::pair{InFlight_, InFlightCount_}}) {
    if (!RegisteredIn(list, count, Handler)) continue;
    (*list)[size_t(Handler->UpdateIndex - 1)] = nullptr;
    Handler->UpdateIndex = 0;
    return true;
  }
  return false;
}

void TFrameDevice::ProcessUpdates() {
  // InFlight_ is set while a round runs, so an Update that gets back here does not start a second
  // one.
  if (!UpdatesPending || InFlight_) return;
  // An Update may release the form that owns the device.
  const core::TRef<TFrameDevice> keep(this);
  std::vector<TFrameHandler*> taken;
  taken.swap(UpdateList);
  const int32_t count = std::exchange(UpdateCount, 0);
  // Two buffers take turns, one collecting new requests while the other is worked through, so
  // repeated rounds can run without allocating.
  UpdateList.swap(SpareList);
  InFlight_ = &taken;
  InFlightCount_ = count;
  int32_t next = 0;
  struct TGiveBack {
    TFrameDevice* Device;
    std::vector<TFrameHandler*>& Taken;
    const int32_t& Next;
    const int32_t Count;
    ~TGiveBack() {
      Device->InFlight_ = nullptr;
      Device->InFlightCount_ = 0;
      // An Update raised: the handlers not called yet wait for the next round.
      for (int32_t i = Next; i < Count; ++i)
        if (TFrameHandler* handler = std::exchange(Taken[size_t(i)], nullptr)) {
          handler->UpdateIndex = 0;
          Device->AddUpdate(handler);
        }
      std::fill(Taken.begin(), Taken.end(), nullptr);
      if (Device->SpareList.empty()) Device->SpareList.swap(Taken);
    }
  } giveBack{this, taken, next, count};
  for (; next < count;) {
    TFrameHandler* handler = taken[size_t(next)];
    // Counted on before the call: an Update that raises is not repeated, only those after it. It
    // also makes next equal to the handler's one-based UpdateIndex.
    ++next;
    // Entries removed meanwhile (also by an earlier Update of this round) are nil.
    if (!handler) continue;
    XYL_ASSERT(handler->UpdateIndex == next, "update list entry with a wrong index");
    taken[size_t(next - 1)] = nullptr;
    handler->UpdateIndex = 0;
    handler->Update();
  }
  // Still pending if an Update asked for another round. After an exception this is skipped, and
  // the handlers put back wait with UpdatesPending still set.
  if (UpdateCount == 0 && UpdatesPending) {
    UpdatesPending = 0;
    UpdatesPendingChanged(false);
  }
}

void TFrameDevice::Dispose() {
  Hovered = nullptr;
  // Handlers may outlive the device; with their index at 0 they count as unregistered and can join
  // another device.
  for (int32_t i = 0; i < UpdateCount; ++i)
    if (TFrameHandler* handler = UpdateList[size_t(i)]) handler->UpdateIndex = 0;
  UpdateCount = 0;
  for (int32_t i = 0; i < InFlightCount_; ++i)
    if (TFrameHandler* handler = (*InFlight_)[size_t(i)]) handler->UpdateIndex = 0;
  InFlightCount_ = 0;
  Mouse.Reset();
  core::TRefObject::Dispose();
}

}  // namespace gui
