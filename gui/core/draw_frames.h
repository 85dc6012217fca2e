// The frame tree under every drawn form: TDrawFrame nodes (position, clip,
// visibility, repaint state), TFrameHandler (whatever is bound to a frame and
// draws it), TFrameDevice (the tree's link to its form: invalidation, update
// requests, the mouse record) and the passes that run over the tree.
//
// Coordinates are whole pixels. A frame's Left, Top are relative to its
// parent frame; the exposure and paint passes work in client coordinates of
// the form, the root frame's origin being the Origin they are given.
// Rectangles are (left, top, right, bottom), right and bottom exclusive; an
// empty intersection is stored as (0,0,0,0). Sums of positions and offsets
// are clamped to the int32 range (AddClamped): a frame placed near the end of
// that range stays far off instead of wrapping round into view.
//
// Drawing is deferred: changing a frame only marks it (Dirty up to the root,
// Invalid or Moved on the frame) and tells the device once that an exposure
// pass is wanted (InvalidateRect with an empty rectangle). UpdateExposure then
// turns the marks into device rectangles (InvalidateRect with each damaged
// area); PaintFrames draws the handlers whose paint rectangle meets the
// canvas clip.
//
// Ownership: a frame holds one reference, "the tree's". A child frame's
// reference is held by its parent until a handler or owner takes it over:
// the handler bound to a frame frees it when the handler is disposed, a
// parent frees the children that are left when it is freed (unbinding their
// handlers first). Freeing a frame takes it out of its parent. Handlers,
// devices and parents are borrowed by the frame.
//
// Handlers are freed late: TFrameHandler's FreeInstance queues the memory,
// and the outermost EndHandlerScope (every form entry point runs inside a
// handler scope) returns it. A handler that frees itself or a sibling while
// handling an event stays addressable until that event returns.
//
// Failure: broken invariants raise EAssertionFailed (core/exceptions.h),
// which the message loop reports; nothing here aborts.
// Threads: the GUI thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "os/events.h"
#include "text/font_params.h"
#include "text/text_element.h"

namespace render3d {
class TDrawSurfaceEx;
}

namespace gui {

class TDrawFrame;
class TFrameDevice;
class TFrameHandler;

// --- Rectangles ---------------------------------------------------------------

inline bool IsEmptyRect(const core::TRect& R) { return R.Left >= R.Right || R.Top >= R.Bottom; }
// A + B clamped to the int32 range.
inline int32_t AddClamped(int32_t A, int32_t B) {
  const int64_t sum = int64_t(A) + B;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}
// A - B clamped to the int32 range.
inline int32_t SubClamped(int32_t A, int32_t B) {
  const int64_t diff = int64_t(A) - B;
  return diff > INT32_MAX ? INT32_MAX : diff < INT32_MIN ? INT32_MIN : int32_t(diff);
}
core::TRect MakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
// The common part; (0,0,0,0) when they do not meet.
core::TRect IntersectRect(const core::TRect& A, const core::TRect& B);
// R moved by (DX, DY), each side clamped to the int32 range.
core::TRect OffsetRect(const core::TRect& R, int32_t DX, int32_t DY);
// Unites Other into R; an empty side takes the other one.
void RectUnion(core::TRect& R, const core::TRect& Other);

// A clip area in client coordinates shared by the frames under the same
// clipping. Made with a count of 1; the last Release frees it.
class TClipRef {
 public:
  explicit TClipRef(const core::TRect& R) : Rect(R) {}
  TClipRef(const TClipRef&) = delete;
  TClipRef& operator=(const TClipRef&) = delete;

  void AddRef() { ++RefCount; }
  // A release with no reference left is an internal error.
  void Release();

  int32_t RefCount = 1;
  core::TRect Rect;

 private:
  ~TClipRef() = default;
};

// --- Input records of the tree ------------------------------------------------

// The device's mouse record, handed to HitTest and MouseEvent. Pos is in the
// coordinates of the frame receiving the event, ScreenPos in device
// coordinates.
class TMouseEx : public core::TRefObject {
 public:
  int32_t Kind = 0;  // 0 move, 1 down, 2 up, 3 double click, 4 wheel
  int32_t Shift = 0;
  int32_t Button = 0;  // 0 none, 1 left, 4 right, 5 middle
  int32_t WheelDelta = 0;
  core::TPoint Pos;
  core::TPoint ScreenPos;
  int32_t Hit = 0;
  uint8_t Captured = 0;
  int32_t CaptureButton = 0;
  int32_t CaptureHit = 0;
  int32_t Cursor = 0;

  // Copies Kind through CaptureHit (not Cursor); nil changes nothing.
  void Assign(const TMouseEx* Source);
  // The modifier bits (mask 0x0F) and the button bits (mask 0x70) of Shift.
  int32_t GetShiftKeys() const { return Shift & 0x0F; }
  int32_t GetButtons() const { return Shift & 0x70; }
};

// A key event handed down the chain of active controls.
class TKeyboardData : public core::TRefObject {
 public:
  uint16_t Key = 0;  // virtual key, or the character for kind 2
  int32_t Shift = 0;
  int32_t Kind = 0;  // 0 up, 1 down, 2 character
  uint8_t Handled = 0;
};

// --- Handlers -----------------------------------------------------------------

class TFrameHandler : public os::TEventHandler {
 public:
  TDrawFrame* Frame = nullptr;  // borrowed; the frame's Handler is this
  uint8_t FreeQueued = 0;       // the memory waits on the deferred-free list
  int32_t UpdateIndex = 0;      // position + 1 in the device's update list; 0: none

  // Binds the handler to NewFrame (nil: unbinds it). The old frame forgets
  // where it was drawn; NewFrame is invalidated. An update registration
  // follows the frame's device. NewFrame bound to another handler, or a
  // current frame that is not bound to this handler, is an internal error.
  void SetFrame(TDrawFrame* NewFrame);
  void Invalidate();
  // Registers for one Update call on the device's next update step; false
  // without a frame or device. A second request before then adds nothing.
  bool RequestUpdate();

  virtual void StyleChanged() {}
  virtual void Moving() {}
  virtual void Moved() {}
  virtual void ExposedChanged(bool /*Exposed*/) {}
  // Enlarges R to the area the handler draws, in frame coordinates.
  virtual void GetPaintRect(core::TRect& /*R*/) {}
  // Draws on Canvas, whose origin is the frame's top-left.
  virtual void Paint(render3d::TDrawSurfaceEx* /*Canvas*/) {}
  // Non-zero when the handler takes the event at Mouse->Pos.
  virtual int32_t HitTest(TMouseEx* /*Mouse*/) { return 0; }
  virtual void MouseEvent(TMouseEx* /*Mouse*/) {}
  virtual void MouseLeave() {}
  virtual void Update() {}

 protected:
  // Unbinds and frees the frame.
  void Dispose() override;
  // Queues the memory on the deferred-free list instead of returning it.
  void FreeInstance() override;

 private:
  friend void FlushDeferredFree();
  void ReturnMemory() { core::TRefObject::FreeInstance(); }
};

// Nil-safe RequestUpdate.
bool RequestHandlerUpdate(TFrameHandler* Handler);

// Handler scopes: every form entry point runs between these. The outermost
// end returns the memory of the handlers freed meanwhile. An end without a
// begin is an internal error.
void BeginHandlerScope();
void EndHandlerScope();
int32_t HandlerScopeDepth();
// Returns the memory of every queued handler now.
void FlushDeferredFree();
// The program-end step (run by a static destructor): flushes the list, and
// from then on a freed handler returns its memory at once, since no scope
// ends any more to return it (handlers released by later static destructors
// would otherwise stay queued and be reported as leaks).
void FinaliseDeferredFree();
// Handlers whose memory waits; for tests.
int32_t DeferredFreeCount();

class THandlerScope {
 public:
  THandlerScope() { BeginHandlerScope(); }
  ~THandlerScope() { EndHandlerScope(); }
  THandlerScope(const THandlerScope&) = delete;
  THandlerScope& operator=(const THandlerScope&) = delete;
};

// --- Frames -------------------------------------------------------------------

class TDrawFrame : public core::TRefObject {
 public:
  enum : uint8_t {
    ffDirty = 0x01,     // the frame or a descendant changed since the last exposure pass
    ffInvalid = 0x02,   // repaint the whole frame and recompute its paint rectangle
    ffMoved = 0x04,     // the position changed since the last exposure pass
    ffVisible = 0x08,   // shown; new frames have it
    ffClipped = 0x10,   // drawing and hit testing limited to ClipRect
    ffExposed = 0x20,   // part of the paint rectangle is visible on the device
    ffObscured = 0x40,  // the paint rectangle is not wholly visible
  };

  TFrameDevice* Device = nullptr;     // borrowed
  TDrawFrame* Parent = nullptr;       // borrowed; nil for the root
  int32_t Index = 0;                  // in the parent's Children
  std::vector<TDrawFrame*> Children;  // paint order, first = bottom; references held
  int32_t ChildCount = 0;
  TFrameHandler* Handler = nullptr;  // borrowed
  uint8_t Flags = ffVisible;
  int32_t Left = 0, Top = 0;
  core::TRect ClipRect;        // frame coordinates, used while Clipped
  core::TPoint DeviceOrigin;   // client coordinates, stored by the exposure pass
  TClipRef* Region = nullptr;  // one reference held; nil while not laid out
  core::TRect PaintRect;       // frame coordinates, stored by the exposure pass

  TDrawFrame(TFrameDevice* Device, TDrawFrame* Parent, int32_t Index);

  // The deepest nesting a tree may have (the root is level 1): the passes
  // walk the tree recursively, and this bounds their stack.
  static constexpr int32_t kMaxDepth = 4096;

  // A new child at Index (0..ChildCount), owned by this frame until a handler
  // takes it over; nil for an index outside that range. Every way of adding
  // a child answers nil when this frame is at level kMaxDepth.
  TDrawFrame* InsertChild(int32_t Index);
  // Right after Sibling when it is a child of this frame, else at the end.
  TDrawFrame* AddChildAfter(TDrawFrame* Sibling);
  // Right before Sibling when it is a child of this frame, else at the start.
  TDrawFrame* AddChildBefore(TDrawFrame* Sibling);
  // Removes the child at Index and hands its reference to the caller; nil
  // when out of range.
  TDrawFrame* ExtractChild(int32_t Index);
  // Drops the tree's reference (a handler letting its frame go): the frame
  // leaves its parent at once, also while a walk still holds it, so that the
  // parent never frees it a second time with its children.
  void ReleaseFromTree();

  void SetPosition(int32_t X, int32_t Y);
  bool GetVisible() const { return Flags & ffVisible; }
  void SetVisible(bool Visible);
  bool GetClipped() const { return Flags & ffClipped; }
  void SetClipped(bool Clipped) { SetClip(ClipRect, Clipped); }
  void SetClipRect(const core::TRect& R) { SetClip(R, GetClipped()); }
  void SetClip(const core::TRect& R, bool On);
  void Invalidate();
  void InvalidateUp();

  core::TPoint GetDeviceOrigin() const;
  core::TPoint ClientToDevice(core::TPoint P) const;
  core::TRef<text::TTextElement> CreateTextElement(const core::UString& Text, int32_t Start, int32_t Count,
                                                   const text::TFontParams& Font, int32_t Direction);
  text::TFontMetrics GetFontMetrics(const text::TFontParams& Font);
  void RecheckMouse();

  // The exposure pass over this frame's tree (see the header comment).
  void UpdateExposure(core::TPoint Origin, const core::TRect& Clip);
  // Draws this frame's handler and subtree; Canvas's origin is the frame's.
  void PaintTree(render3d::TDrawSurfaceEx* Canvas);
  // Both passes keep each frame they are in addressable until its step ends:
  // a handler called there may free its own frame, a parent or a sibling
  // (the frame is then disposed when the step ends).

  // The area where the handler was drawn is invalidated on the device.
  void ForgetDrawnArea();
  // Forgets the layout of the whole subtree (hidden or clipped away).
  void ClearExposureTree();

 protected:
  void Dispose() override;

 private:
  friend class TFrameHandler;
  friend void PaintFrames(render3d::TDrawSurfaceEx*, TDrawFrame*, core::TPoint, const core::TRect&);
  struct TExposeState;
  class TWalkHold;
  TDrawFrame* AddChildAt(int32_t Index);
  // The frame has a clip reference or would get one in the next pass (its
  // parent has one, or it is the root): a change of its position or clip
  // must reach that pass. A frame clipped away entirely has no reference of
  // its own but must still come back when moved into view.
  bool LaidOutOrUnder() const;
  void FreeChildren();
  void SetRegion(TClipRef* Ref);
  void ComputeExposure();
  void ResetExposure();
  void SetExposedFlags(uint8_t NewFlags);
  void ExposeTree(TExposeState& State);
  void PaintChild(render3d::TDrawSurfaceEx* Canvas);
};

// Nil-safe forms of the frame operations that take one.
inline void SetFramePosition(TDrawFrame* Frame, int32_t X, int32_t Y) {
  if (Frame) Frame->SetPosition(X, Y);
}
inline bool GetFrameVisible(const TDrawFrame* Frame) { return Frame && Frame->GetVisible(); }
inline void SetFrameVisible(TDrawFrame* Frame, bool Visible) {
  if (Frame) Frame->SetVisible(Visible);
}
inline void InvalidateFrame(TDrawFrame* Frame) {
  if (Frame) Frame->Invalidate();
}

// The exposure pass over Root's tree (nil: nothing).
void UpdateExposure(TDrawFrame* Root, core::TPoint Origin, const core::TRect& Clip);
// The paint pass: Canvas gets Origin and Clip for the walk, and both back after.
void PaintFrames(render3d::TDrawSurfaceEx* Canvas, TDrawFrame* Root, core::TPoint Origin,
                 const core::TRect& Clip);

// --- The device ---------------------------------------------------------------

class TFrameDevice : public core::TRefObject {
 public:
  core::TRef<TMouseEx> Mouse;
  core::TPoint LastMousePos;
  uint8_t HoverEnabled = 0;
  TDrawFrame* Hovered = nullptr;  // borrowed; cleared when that frame is freed
  float PixelsPerInchX = 96, PixelsPerInchY = 96;
  uint8_t UpdatesPending = 0;
  int32_t UpdateCount = 0;
  std::vector<TFrameHandler*> UpdateList, SpareList;  // borrowed; nil slots are removed entries
  int32_t DefaultCursor = 0;

  TFrameDevice(float PixelsPerInchX, float PixelsPerInchY);

  // The root frame of a tree on this device (visible, no parent); the caller
  // owns it.
  core::TRef<TDrawFrame> CreateRootFrame();

  // The update list. AddUpdate answers false when Handler was registered.
  bool AddUpdate(TFrameHandler* Handler);
  // True when Handler was registered.
  bool RemoveUpdate(TFrameHandler* Handler);
  // Calls Update of every registered handler once; requests made meanwhile
  // wait for the next call.
  void ProcessUpdates();

  virtual void UpdatesPendingChanged(bool Pending) = 0;

  // Input routing (input_routing.cpp). Pos is in client coordinates of the
  // form, ScreenPos in device coordinates.
  //
  // A mouse event for Root's tree: Kind 0 move, 1 press, 2 release, 3 double
  // click, 4 wheel (ButtonOrDelta: the button, or the notches for kind 4).
  // A press of the left, right or middle button captures: until the shift
  // state stops showing that button every event goes to the frame that took
  // the press, and an event that no longer shows it is delivered as its
  // release. Otherwise the event goes to the topmost frame whose handler's
  // HitTest answers non-zero (none when HitTesting is off), and the frame
  // hovered before gets MouseLeave first. Returns the cursor the receiving
  // handler asked for (DefaultCursor during a capture, else 0 unless set).
  // A handler may free any frame, the tree or the device: the device and
  // Root stay addressable until the dispatch returns, and the events after
  // reach no freed handler.
  int32_t DispatchMouse(TDrawFrame* Root, core::TPoint Pos, core::TPoint ScreenPos, int32_t Shift, int32_t Kind,
                        int32_t ButtonOrDelta, bool HitTesting);
  // A wheel event at LastMousePos: the button bits stay, the modifier bits
  // become ShiftKeys' (mask 0x0F).
  int32_t DispatchWheel(TDrawFrame* Root, int32_t ShiftKeys, int32_t Notches);
  // The pointer left the form: a move with hit testing off.
  int32_t DispatchMouseLeave(TDrawFrame* Root, core::TPoint Pos, core::TPoint ScreenPos);
  // Repeats a move at LastMousePos with the last screen position, shift state
  // and hover switch, after the layout changed under a still pointer.
  virtual void RecheckMouse(TDrawFrame* Root);
  // Sets or clears one modifier bit (0x01 to 0x08) of Mouse->Shift; true
  // when that changed it.
  bool SetModifierKey(int32_t Bit, bool Down);
  // Hit testing from Frame down, topmost child first: the first non-zero
  // HitTest answer, with Found its frame and Mouse->Pos in that frame's
  // coordinates; 0 (Found nil, Pos as it was) when no handler takes it.
  // Invisible frames and points outside a clipped frame's ClipRect are
  // skipped with their subtrees.
  int32_t FindFrameAt(TDrawFrame* Frame, TMouseEx* Mouse, TDrawFrame*& Found);
  // Device coordinates of Root's client origin.
  virtual core::TPoint GetRootOrigin(TDrawFrame* Root) = 0;
  // A damaged area in client coordinates, or (empty) the wish for an exposure pass.
  virtual void InvalidateRect(const core::TRect& R) = 0;
  virtual core::TRef<text::TTextElement> CreateTextElement(const core::UString& Text, int32_t Start,
                                                           int32_t Count, const text::TFontParams& Font,
                                                           int32_t Direction) = 0;
  virtual text::TFontMetrics GetFontMetrics(const text::TFontParams& Font) = 0;

 protected:
  void Dispose() override;

 private:
  // Mouse dispatches running; a recheck asked for meanwhile waits for the
  // outermost one to end (handlers never see input nested in an event).
  int32_t DispatchDepth_ = 0;
  bool RecheckPending_ = false;
  // The round ProcessUpdates is running: its handlers not yet called still
  // count as registered there.
  std::vector<TFrameHandler*>* InFlight_ = nullptr;
  int32_t InFlightCount_ = 0;
};

}  // namespace gui
