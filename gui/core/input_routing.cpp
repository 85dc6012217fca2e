// Routing of input over a drawn tree: mouse and wheel events to the frame
// under the pointer (or the one holding the capture), keys down the chain of
// active controls and back up, and the root's focus moves.
#include <utility>

#include "core/exceptions.h"
#include "gui/core/draw_frames.h"
#include "gui/core/frame_controls.h"

namespace gui {

using core::TPoint;

namespace {

// The shift bit of a capturing button; 0 for buttons that do not capture.
int32_t CaptureBit(int32_t Button) {
  switch (Button) {
    case 1:
      return 0x10;
    case 4:
      return 0x20;
    case 5:
      return 0x40;
    default:
      return 0;
  }
}

// The Button field an event of Kind carries.
int32_t ButtonOfKind(int32_t Kind, int32_t ButtonOrDelta) { return Kind >= 1 && Kind <= 3 ? ButtonOrDelta : 0; }

// Client position P in Frame's coordinates: the positions of Frame and of
// its ancestors below Root are taken off.
TPoint ClientToFrame(TDrawFrame* Frame, TDrawFrame* Root, TPoint P) {
  for (TDrawFrame* f = Frame; f && f != Root; f = f->Parent) {
    P.X = SubClamped(P.X, f->Left);
    P.Y = SubClamped(P.Y, f->Top);
  }
  return P;
}

void HandlerMouseEvent(TDrawFrame* Frame, TMouseEx* Mouse) {
  if (Frame && Frame->Handler) Frame->Handler->MouseEvent(Mouse);
}

void HandlerMouseLeave(TDrawFrame* Frame) {
  if (Frame && Frame->Handler) Frame->Handler->MouseLeave();
}

}  // namespace

// --- Mouse --------------------------------------------------------------------

int32_t TFrameDevice::FindFrameAt(TDrawFrame* Frame, TMouseEx* Mouse, TDrawFrame*& Found) {
  Found = nullptr;
  if (!Frame || !Mouse || !Frame->GetVisible()) return 0;
  const TPoint saved = Mouse->Pos;
  Mouse->Pos = {SubClamped(saved.X, Frame->Left), SubClamped(saved.Y, Frame->Top)};
  const TPoint p = Mouse->Pos;
  const core::TRect& clip = Frame->ClipRect;
  if (Frame->GetClipped() && (p.X < clip.Left || p.X >= clip.Right || p.Y < clip.Top || p.Y >= clip.Bottom)) {
    Mouse->Pos = saved;
    return 0;
  }
  // Topmost (last painted) first.
  for (int32_t i = Frame->ChildCount - 1; i >= 0; --i)
    if (const int32_t hit = FindFrameAt(Frame->Children[size_t(i)], Mouse, Found)) return hit;
  if (const int32_t hit = Frame->Handler ? Frame->Handler->HitTest(Mouse) : 0) {
    Found = Frame;
    return hit;
  }
  Mouse->Pos = saved;
  return 0;
}

int32_t TFrameDevice::DispatchMouse(TDrawFrame* Root, TPoint Pos, TPoint ScreenPos, int32_t Shift, int32_t Kind,
                                    int32_t ButtonOrDelta, bool HitTesting) {
  // Handlers may free the device, the tree (a close button's release) or the
  // frame about to be hovered (in the leave of the one before): the device
  // and the root frame stay addressable until the dispatch ends, and frames
  // freed meanwhile are disposed then (which clears Hovered).
  const core::TRef<TFrameDevice> self(this);
  const core::TRef<TDrawFrame> root(Root);
  const core::TRef<TMouseEx> mouse = Mouse;
  if (!mouse) return 0;
  ++DispatchDepth_;
  struct TDepth {
    TFrameDevice* Device;
    ~TDepth() { --Device->DispatchDepth_; }
  } depth{this};

  LastMousePos = Pos;
  mouse->Pos = Pos;
  mouse->ScreenPos = ScreenPos;
  mouse->Kind = Kind;
  mouse->Shift = Shift;
  mouse->Button = ButtonOfKind(Kind, ButtonOrDelta);
  mouse->WheelDelta = Kind == 4 ? ButtonOrDelta : 0;

  bool captureEnded = false;
  if (mouse->Captured) {
    TDrawFrame* target = Hovered;
    mouse->Pos = ClientToFrame(target, Root, Pos);
    mouse->Hit = target && target->Handler ? target->Handler->HitTest(mouse.Get()) : 0;
    int32_t kindAfter = Kind;
    if (!(Shift & CaptureBit(mouse->CaptureButton))) {
      // The capture ends with this event: delivered as the release of the
      // captured button (it may have happened outside the window).
      captureEnded = true;
      if (Kind == 2 && ButtonOrDelta == mouse->CaptureButton) {
        kindAfter = 0;
      } else {
        mouse->Kind = 2;
        mouse->Button = mouse->CaptureButton;
      }
    }
    mouse->Cursor = DefaultCursor;
    HandlerMouseEvent(target, mouse.Get());
    if (captureEnded) {
      mouse->Captured = 0;
      mouse->CaptureHit = 0;
      mouse->Kind = kindAfter;
      mouse->Button = ButtonOfKind(kindAfter, ButtonOrDelta);
    }
    mouse->Pos = Pos;
  }

  if (!mouse->Captured) {
    mouse->CaptureButton = 0;
    HoverEnabled = HitTesting;
    TDrawFrame* found = nullptr;
    const int32_t hit = HitTesting ? FindFrameAt(Root, mouse.Get(), found) : 0;
    mouse->Hit = hit;
    if (!(captureEnded && found == Hovered)) {
      const core::TRef<TDrawFrame> hold(found);
      if (found != Hovered) {
        HandlerMouseLeave(Hovered);
        Hovered = found;
      }
      mouse->Cursor = 0;
      HandlerMouseEvent(Hovered, mouse.Get());
    }
    if (!captureEnded && mouse->Kind == 1 && CaptureBit(mouse->Button)) {
      mouse->Captured = 1;
      mouse->CaptureButton = mouse->Button;
      mouse->CaptureHit = hit;
    }
    mouse->Pos = Pos;
  }

  const int32_t cursor = mouse->Cursor;
  XYL_ASSERT(mouse->Pos == LastMousePos, "krDrawFrames: the dispatch left the mouse position changed");
  if (DispatchDepth_ == 1 && std::exchange(RecheckPending_, false)) {
    // Once: a recheck asked for by the recheck itself is dropped, so a
    // handler that asks on every move cannot keep the dispatch going.
    DispatchMouse(Root, LastMousePos, mouse->ScreenPos, mouse->Shift, 0, 0, HoverEnabled);
    RecheckPending_ = false;
  }
  return cursor;
}

int32_t TFrameDevice::DispatchWheel(TDrawFrame* Root, int32_t ShiftKeys, int32_t Notches) {
  if (!Mouse) return 0;
  const int32_t shift = Mouse->GetButtons() | (ShiftKeys & 0x0F);
  return DispatchMouse(Root, LastMousePos, Mouse->ScreenPos, shift, 4, Notches, true);
}

int32_t TFrameDevice::DispatchMouseLeave(TDrawFrame* Root, TPoint Pos, TPoint ScreenPos) {
  if (!Mouse) return 0;
  return DispatchMouse(Root, Pos, ScreenPos, Mouse->Shift, 0, 0, false);
}

void TFrameDevice::RecheckMouse(TDrawFrame* Root) {
  if (!Mouse || !Root) return;
  if (DispatchDepth_ > 0) {
    RecheckPending_ = true;
    return;
  }
  DispatchMouse(Root, LastMousePos, Mouse->ScreenPos, Mouse->Shift, 0, 0, HoverEnabled);
}

bool TFrameDevice::SetModifierKey(int32_t Bit, bool Down) {
  if (!Mouse) return false;
  const int32_t bit = Bit & 0x0F;
  const int32_t shift = Down ? Mouse->Shift | bit : Mouse->Shift & ~bit;
  if (shift == Mouse->Shift) return false;
  Mouse->Shift = shift;
  return true;
}

// --- Keyboard -----------------------------------------------------------------

void TFrameControl::DispatchKeyboard(TKeyboardData* Data) {
  if (!Data) return;
  if (TFrameControl* active = ActiveControl) {
    active->DispatchKeyboard(Data);
  } else {
    KeyboardEvent(Data);
  }
  // A handler that freed this control (an Escape closing the form) ends the
  // walk: the memory stays until the form event returns, the control is gone.
  if (Flags() & flagDisposed) return;
  if (!Data->Handled) UnhandledKeyboardEvent(Data);
}

void TFrameControl::NavigateKey(TKeyboardData* Data) {
  if (!Data) return;
  const int32_t low = Data->Shift & 0xFF;
  bool arrows, backwards;
  if (Data->Kind == 2 && Data->Key == 9 && (low & ~0x02) == 0) {
    arrows = false;
    backwards = low == 0x02;
  } else if (Data->Kind == 1 && Data->Key >= 37 && Data->Key <= 40) {
    arrows = true;
    backwards = Data->Key == 37 || Data->Key == 38;
  } else {
    return;
  }
  SelectNext(arrows, backwards);
  Data->Handled = 1;
}

namespace {

// One pre-order walk that notes the candidates around Current.
struct TFocusWalk {
  TFrameControl* Current;
  uint8_t ModeBit;
  bool Passed = false;  // Current has been visited
  TFrameControl *First = nullptr, *Last = nullptr, *LastBefore = nullptr, *FirstAfter = nullptr;

  void Visit(TFrameControl* Control, bool Usable) {
    // A hidden or disabled control is skipped with its whole subtree, but the
    // walk still goes through it to know where Current stands.
    Usable = Usable && Control->GetVisible() && Control->GetEnabled();
    const bool isCurrent = Control == Current;
    if (Usable && Control->GetTabStop() && (Control->GetNavigationMask() & ModeBit)) {
      // Current itself only counts for the wrap round (the whole walk).
      if (!First) First = Control;
      Last = Control;
      if (!isCurrent && !Passed) LastBefore = Control;
      if (!isCurrent && Passed && !FirstAfter) FirstAfter = Control;
    }
    if (isCurrent) Passed = true;
    for (int32_t i = 0; i < Control->ChildCount; ++i) Visit(Control->Children[size_t(i)], Usable);
  }
};

}  // namespace

bool TFrameControl::SelectNext(bool ArrowMode, bool Backwards) {
  TFrameControl* current = this;
  while (current->ActiveControl) current = current->ActiveControl;
  TFocusWalk walk{current, uint8_t(ArrowMode ? 2 : 1)};
  walk.Visit(this, true);
  TFrameControl* candidate = Backwards ? walk.LastBefore : walk.FirstAfter;
  if (!candidate) candidate = Backwards ? walk.Last : walk.First;
  if (!candidate) return false;
  candidate->SetActiveControl(nullptr);
  candidate->SetFocus();
  return true;
}

}  // namespace gui
