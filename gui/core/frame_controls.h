// TFrameControl: the base of every drawn control. Controls form their own
// tree of parents and children laid over the frame tree (a control's parent
// is the control bound to the nearest ancestor frame that has one), with
// names, tags, multicast events, size and position, visibility, the
// three-state enabled flag, the style set and font inherited down the tree,
// and scaling to the device's pixels per inch.
//
// Ownership: a control is created on a fresh frame (InsertChild or the
// parent's CreateChildFrame) and takes over that frame's reference. Its one
// reference from creation is its parent's: the parent's Dispose releases its
// children; a root control belongs to whoever made it. Releasing a control's
// last reference runs Dispose (children first, then it leaves its parent and
// frees its frame); the memory is returned by the deferred freeing of frame
// handlers (draw_frames.h).
//
// Events fired through the control's events object (Sender = the control):
// 0 disposing, 1 Changed (Param: the object passed), 2 DoUpdate, 3 became
// active, 4 stopped being active, 5 focus changed, 6 enabled changed,
// 7 resizing, 8 resized, 9 moving, 10 moved, 11 mouse event (TMouseEx),
// 12 mouse leave, 13 click, 14 keyboard event (TKeyboardData), 15 unhandled
// keyboard event (TKeyboardData), 16 child inserted (the child), 17 child
// removed (the child), 18 active control changed, 19 active control
// changing, 20 visibility changed.
//
// Failure: broken invariants raise EAssertionFailed; nil receivers of the
// unit-level functions answer nil, false or (0,0).
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_frames.h"
#include "os/events.h"

namespace gui {

class TFrameControl;

// The event codes of a control.
enum : int32_t {
  ceDisposing = 0,
  ceChanged = 1,
  ceUpdate = 2,
  ceActivated = 3,
  ceDeactivated = 4,
  ceFocusChanged = 5,
  ceEnabledChanged = 6,
  ceResizing = 7,
  ceResized = 8,
  ceMoving = 9,
  ceMoved = 10,
  ceMouseEvent = 11,
  ceMouseLeave = 12,
  ceClick = 13,
  ceKeyboardEvent = 14,
  ceUnhandledKeyboardEvent = 15,
  ceChildInserted = 16,
  ceChildRemoved = 17,
  ceActiveControlChanged = 18,
  ceActiveControlChanging = 19,
  ceVisibleChanged = 20,
};

// Enabled states.
constexpr uint8_t esInherit = 0, esEnabled = 1, esDisabled = 2;

// The events object of one control (owner = the control, 16 buckets), which
// also keeps the objects attached to the control (tags), each with one
// reference, released with the events object.
class TEventsWithTags : public os::TEvents {
 public:
  explicit TEventsWithTags(TFrameControl* Owner);
  // The tag list (made on first use); its items are core::TRefObject*.
  core::TList* GetTags();
  core::TList* Tags() const { return Tags_; }
  // Empties the list first, then releases every tag, then the list.
  void ReleaseTags();

 protected:
  void Dispose() override;

 private:
  core::TList* Tags_ = nullptr;
};

// The event list of a tree's focus notices, attached as a tag to its root
// control (FocusHelperOf). Push controls listen to its event 1 and pick
// their look again when it fires.
class TFocusHelper : public os::TEvents {
 public:
  explicit TFocusHelper(TFrameControl* Root);
  // Whether a focused push control shows its focus look.
  virtual bool ShowFocus() const { return true; }
};

class TFrameControl : public TFrameHandler {
 public:
  std::string Name;                 // UTF-8
  TFrameControl* Parent = nullptr;  // borrowed; nil for a root control
  int32_t Index = -1;               // in the parent's Children; -1 while in no list
  uint8_t FreedByParent = 0;
  std::vector<TFrameControl*> Children;  // frame order; references held
  int32_t ChildCount = 0;
  TFrameControl* ActiveControl = nullptr;  // borrowed: one of Children
  uint8_t Focused = 0;
  uint8_t TabStop = 0;
  uint8_t AcceptsWheel = 0;
  uint8_t EnabledState = esInherit;
  int32_t Width = 0, Height = 0;
  TEventsWithTags* Events = nullptr;  // owned; made on first use
  int32_t Baseline = -1;

  // On Frame, which must exist and have no handler yet. The parent control
  // is found through the ancestor frames; the control lands in its child
  // list in frame order and the parent's ChildInserted runs.
  explicit TFrameControl(TDrawFrame* Frame);

  // A new frame appended under this control's frame (nil without one): the
  // frame to create a child control on.
  virtual TDrawFrame* CreateChildFrame();

  TFrameControl* FirstChild() const { return ChildCount > 0 ? Children[0] : nullptr; }
  TFrameControl* LastChild() const { return ChildCount > 0 ? Children[size_t(ChildCount - 1)] : nullptr; }
  TFrameControl* NextSibling() const;
  TFrameControl* GetRootControl();
  // Child at Index (0..ChildCount), later ones shifted up; false (nothing
  // changed) out of range or for nil. Child's Parent is left as it is.
  bool InsertChildAt(int32_t At, TFrameControl* Child);
  // Removes the child at Index and hands its reference to the caller; nil
  // out of range. The active child is deactivated first.
  TFrameControl* ExtractChildAt(int32_t At);

  core::UString GetName() const;
  void SetName(const core::UString& Name);

  TEventsWithTags* GetEvents();
  // Fires Code through the events object; nothing when none was ever made.
  void DoEvent(int32_t Code, void* Param);
  core::TList* GetTags();
  // The first tag that is a T; nil when none.
  template <class T>
  T* FindTag() const {
    if (!Events || !Events->Tags()) return nullptr;
    core::TList* tags = Events->Tags();
    for (int32_t i = 0; i < tags->Count(); ++i)
      if (auto* tag = dynamic_cast<T*>(static_cast<core::TRefObject*>(tags->GetItem(i)))) return tag;
    return nullptr;
  }

  bool GetVisible() const { return GetFrameVisible(Frame); }
  void SetVisible(bool Visible);
  bool GetEnabled() const;
  void SetEnabled(bool Enabled) { SetEnabledState(Enabled ? esInherit : esDisabled); }
  void SetEnabledState(uint8_t State);

  core::TPoint GetPosition() const;
  void SetPosition(int32_t X, int32_t Y) { SetFramePosition(Frame, X, Y); }
  void SetPositionPt(core::TPoint P) { SetPosition(P.X, P.Y); }
  void SetSize(int32_t W, int32_t H);
  void SetSizePt(core::TPoint P) { SetSize(P.X, P.Y); }
  void SetWidth(int32_t W) { SetSize(W, GetHeight()); }
  core::TRect GetBoundsRect();
  void SetBoundsRect(const core::TRect& R);

  // Device coordinates of a control point.
  core::TPoint ClientToDevice(int32_t X, int32_t Y) const;

  // V scaled by the style set's factors, nearest integer, ties to even.
  int32_t Scale(int32_t V) { return ScaleX(V); }
  int32_t ScaleX(int32_t V);
  int32_t ScaleY(int32_t V);

  void NotifyFontChanged();
  void NotifyChildrenFontChanged();
  void RecheckMouse();

  // The active child and focus: the active chain runs from the root through
  // ActiveControl links; a control is Focused when its parent is and it is
  // the parent's active control.
  void SetActiveControl(TFrameControl* Child);
  void SetActive(bool Active);
  void SetFocused(bool Focused);
  void SetFocus();

  // TFrameHandler
  void Moving() override;
  void Moved() override;
  void GetPaintRect(core::TRect& R) override;
  int32_t HitTest(TMouseEx* Mouse) override;
  void MouseEvent(TMouseEx* Mouse) override;
  void MouseLeave() override;
  void Update() override;

  virtual void EnabledChanged();
  virtual void VisibleChanged();
  // Makes (W, H) acceptable; here negative sides become 0.
  virtual void ConstrainSize(int32_t& W, int32_t& H);
  virtual void Resizing();
  virtual void Resized();
  virtual void FocusChanged();
  virtual void ActiveChanged(bool Active);
  virtual void ActiveControlChanging();
  virtual void ActiveControlChanged();
  virtual void ChildInserted(TFrameControl* Child);
  virtual void ChildRemoved(TFrameControl* Child);
  virtual void DoUpdate();
  virtual void Changed(core::TRefObject* Param);
  virtual void Click();
  virtual bool GetTabStop() { return TabStop; }
  virtual void SetTabStop(bool Stop) { TabStop = Stop; }
  // Bit 0: reached by Tab, bit 1: by the arrow keys.
  virtual uint8_t GetNavigationMask() { return 3; }
  virtual void KeyboardEvent(TKeyboardData* Data);
  // Fires event 15; a root control then turns a key still unhandled into
  // navigation (NavigateKey).
  virtual void UnhandledKeyboardEvent(TKeyboardData* Data);

  // Keyboard routing (input_routing.cpp), run on the root control: down the
  // chain of active controls to the innermost one, whose KeyboardEvent runs;
  // while the key stays unhandled, UnhandledKeyboardEvent runs on the way
  // back up, the innermost control first. A control freed by a handler
  // meanwhile ends the walk there (its memory kept by the handler scope).
  void DispatchKeyboard(TKeyboardData* Data);
  // The root's handling of unhandled keys: Tab and Shift+Tab (characters,
  // no other modifier or button held) and the arrow keys (key down) move the
  // focus and count as handled; every other key is left alone.
  virtual void NavigateKey(TKeyboardData* Data);
  // Moves the focus to the next (previous) control of this control's tree
  // in pre-order that takes it in that mode (TabStop, visible and enabled
  // up to here, navigation mask bit 0 for Tab, bit 1 for the arrows),
  // wrapping round; true when a control was found.
  bool SelectNext(bool ArrowMode, bool Backwards);
  virtual void GetFont(text::TFontParams& Font);
  virtual void ParentFontChanged(bool& /*PassOn*/) {}
  // The parent's; a root control answers the shared set of StyleSchemeIndex.
  virtual TControlStyles* GetControlStyles();
  virtual bool ContainsPoint(int32_t X, int32_t Y);
  virtual int32_t GetWidth() { return Width; }
  virtual int32_t GetHeight() { return Height; }

 protected:
  void Dispose() override;

 private:
  void FreeChildren();
  void LeaveParent();
};

// Nil-safe helpers over any control.
TFrameControl* RootControlOf(TFrameControl* Control);
// X, Y (device coordinates) in Control's coordinates.
core::TPoint DeviceToControl(TFrameControl* Control, int32_t X, int32_t Y);
core::TPoint DeviceToControlPt(TFrameControl* Control, core::TPoint P);

// Depth first from Start itself; names compare exactly (code points).
TFrameControl* FindControlByName(TFrameControl* Start, const core::UString& Name);
// The innermost control at (X, Y) of Control's coordinates: children first
// (each in child order, recursively), then Control's own ContainsPoint.
// Visibility is not considered. False when nothing contains the point.
bool ControlAtPoint(TFrameControl* Control, int32_t X, int32_t Y, core::TPoint& LocalPoint,
                    TFrameControl*& Hit);
// The styles of the control bound to Frame or its nearest ancestor with one.
TControlStyles* ControlStylesOfFrame(TDrawFrame* Frame);
// The union of the children's bounds; empty without children.
core::TRect ComputeChildrenBounds(TFrameControl* Control);
// The focus helper of Control's tree, attached to the root on first use.
TFocusHelper* FocusHelperOf(TFrameControl* Control);

// Above 0, new controls take wheel events (AcceptsWheel). Builders of
// composite controls lower it while they make their inner controls.
int32_t& WheelTargetDepth();
// The colour scheme of new root controls: 0 or 1.
uint8_t& StyleSchemeIndex();
// The process-wide style set of a scheme (0 or 1) and Device's pixel
// density, made on first use from Device (borrowed; nil: 96 pixels per
// inch): forms of one scale share it, forms of another get their own (up to
// 8 densities a scheme; more share the first one's). The tree's references
// are borrowed.
TControlStyles* SharedControlStyles(uint8_t Scheme, TFrameDevice* Device);
// Releases both shared style sets (tests; the program's end calls it by
// itself from an exit handler registered with the first set, before the
// styles stores end).
void ReleaseSharedControlStyles();

}  // namespace gui
