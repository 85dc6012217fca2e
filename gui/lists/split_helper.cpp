/*
 * Keeps two panes laid out around a splitter control by listening to events rather than polling. A
 * drag or a call moves the splitter, its move event comes back through HandleEvent, and Layout
 * then fits the panes to the new position. A resize of the parent takes its own path, which limits
 * the splitter first and raises Resizing so that the remembered SplitterPos survives the forced
 * move. The lookup functions at the end hand out one helper per splitter and orientation.
 */
#include "gui/lists/split_helper.h"

#include <algorithm>
#include <limits>

#include "core/exceptions.h"
#include "core/log.h"
#include "gui/core/draw_frames.h"
#include "gui/core/input_types.h"

namespace lists {
namespace {

// The framework's resize pointers: left-right and up-down.
constexpr int32_t kCursorSizeWE = 1, kCursorSizeNS = 2;

}  // namespace

TSplitHelper_::TSplitHelper_(gui::TFrameControl* ASplitter, gui::TFrameControl* First, gui::TFrameControl* Second)
    : Splitter(ASplitter), FirstPane(First), SecondPane(Second) {
  XYL_ASSERT(Splitter && Splitter->Parent, "a splitter needs a control with a parent");
  for (gui::TFrameControl* pane : {First, Second})
    if (pane) pane->GetEvents()->Add(gui::ceDisposing, this);
  Splitter->GetEvents()->AddCodes({gui::ceMoved, gui::ceMouseEvent, gui::ceResized}, this);
  Splitter->Parent->GetEvents()->Add(gui::ceResized, this);
  SplitterPos = Splitter->GetPosition();
}

// The splitter stays where it is even if it now breaks a minimum; the new limits act at the next
// drag step or parent resize.
void TSplitHelper_::SetMinSizes(int32_t First, int32_t Second) {
  MinFirst = std::max(First, 0);
  MinSecond = std::max(Second, 0);
  Layout();
}

// Pos is taken as given, without Limited.
void TSplitHelper_::SetSplitterPos(core::TPoint Pos) {
  SplitterPos = Pos;
  MoveSplitter(Pos);
}

void TSplitHelper_::MoveSplitter(core::TPoint Pos) {
  if (Pos == Splitter->GetPosition())
    Layout();  // no move event will come
  else
    Splitter->SetPositionPt(Pos);
}

void TSplitHelper_::Layout() {
  if (!Splitter || !Splitter->Parent) return;
  const core::TPoint p = Splitter->GetPosition();
  // Outside a parent resize any new position counts as chosen, by drag or by code. During one it
  // may be forced by lack of room, so the old choice is kept.
  if (!Resizing) SplitterPos = p;
  const int32_t width = Splitter->Parent->GetWidth(), height = Splitter->Parent->GetHeight();
  if (Vertical) {
    const int32_t end = gui::AddClamped(p.Y, Splitter->GetHeight());
    if (FirstPane) FirstPane->SetBoundsRect({0, 0, width, p.Y});
    // The max keeps the pane from getting a negative size: a splitter ending at 310 in a parent
    // 300 high gives a pane from 310 to 310.
    if (SecondPane) SecondPane->SetBoundsRect({0, end, width, std::max(end, height)});
  } else {
    const int32_t end = gui::AddClamped(p.X, Splitter->GetWidth());
    if (FirstPane) FirstPane->SetBoundsRect({0, 0, p.X, height});
    if (SecondPane) SecondPane->SetBoundsRect({end, 0, std::max(end, width), height});
  }
}

// With room 300, splitter size 8 and minimums 20 and 50, the range is 20 to 242. With room 60 the
// upper end would be 2, so it is raised to 20 and only 20 remains.
core::TPoint TSplitHelper_::Limited(core::TPoint Pos) {
  const bool v = Vertical != 0;
  const int64_t room = v ? Splitter->Parent->GetHeight() : Splitter->Parent->GetWidth();
  const int64_t size = v ? Splitter->GetHeight() : Splitter->GetWidth();
  // The first pane's minimum wins when the two do not fit.
  const int32_t high = int32_t(std::clamp<int64_t>(room - MinSecond - size, MinFirst, std::numeric_limits<int32_t>::max()));
  int32_t& c = v ? Pos.Y : Pos.X;
  c = std::clamp(c, MinFirst, high);
  return Pos;
}

void TSplitHelper_::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceDisposing) {
    // Two separate tests, since one control may have been given as both panes.
    if (Sender == FirstPane) FirstPane = nullptr;
    if (Sender == SecondPane) SecondPane = nullptr;
    return;
  }
  if (Sender == Splitter) {
    if (Tag == gui::ceMouseEvent)
      MouseEvent(static_cast<gui::TMouseEx*>(Param));
    else if (Tag == gui::ceMoved || Tag == gui::ceResized)
      Layout();
  } else if (Splitter && Sender == Splitter->Parent && Tag == gui::ceResized) {
    ParentResized();
  }
}

void TSplitHelper_::MouseEvent(gui::TMouseEx* Mouse) {
  if (!Mouse) return;
  Mouse->Cursor = Vertical ? kCursorSizeNS : kCursorSizeWE;
  switch (Mouse->Kind) {
    // The second press of a quick pair comes as a double click: a press all the same.
    case gui::maDown:
    case gui::maDoubleClick:
      // Pressing another button during a drag ends it, because the left one must be the only
      // button held.
      Dragging = Mouse->Button == gui::mbLeft && uint32_t(Mouse->GetButtons()) == gui::ssLeft;
      if (Dragging) {
        GrabOffset = Mouse->Pos;
        SplitterPos = Splitter->GetPosition();
      }
      break;
    case gui::maUp:
      Dragging = 0;
      SplitterPos = Splitter->GetPosition();
      break;
    case gui::maMove: {
      if (!Dragging) break;
      // Mouse->Pos is relative to the splitter, which moves along with the drag. At 100, grabbed
      // at 3, a pointer at 10 gives 107, where the pointer reads 3 again.
      const core::TPoint at = Splitter->GetPosition();
      // The pointer in the parent's coordinates, less where it holds the splitter.
      core::TPoint p = at;
      if (Vertical)
        p.Y = gui::AddClamped(at.Y, gui::SubClamped(Mouse->Pos.Y, GrabOffset.Y));
      else
        p.X = gui::AddClamped(at.X, gui::SubClamped(Mouse->Pos.X, GrabOffset.X));
      MoveSplitter(Limited(p));
      break;
    }
    default:
      break;
  }
}

// Example with splitter size 10, second minimum 50 and the splitter put at 300 in a width of 400:
// shrinking to 200 forces it to 140, growing to 300 brings it to 240, and at 400 it is back at
// 300.
void TSplitHelper_::ParentResized() {
  ++Resizing;
  // Lowers the count on every way out, including the early returns; a count rather than a flag
  // lets nested resizes end in turn.
  struct TLower {
    int32_t& Count;
    ~TLower() { --Count; }
  } lower{Resizing};
  const core::TPoint current = Splitter->GetPosition();
  const core::TPoint allowed = Limited(current);
  if (!(allowed == current)) {
    MoveSplitter(allowed);
    return;
  }
  // The splitter stays, but the parent's size has changed, so the panes still need a new layout.
  if (current == SplitterPos) {
    Layout();
    return;
  }
  // Room again for where the user put it (or nearer to it): back there.
  const core::TPoint back = Limited(SplitterPos);
  if (back == current) {
    Layout();
    return;
  }
  MoveSplitter(back);
  core::GetLog()->AddInts(u"", {back.X, back.Y});
}

namespace {

TSplitHelper_* SplitHelperOf(int32_t Vertical, gui::TFrameControl* Splitter, gui::TFrameControl* First,
                             gui::TFrameControl* Second) {
  XYL_ASSERT(Splitter, "a splitter needs a control with a parent");
  // Reads Events directly, so looking for a helper works on a splitter that has none yet.
  if (core::TList* tags = Splitter->Events ? Splitter->Events->Tags() : nullptr)
    for (int32_t i = 0; i < tags->Count(); ++i)
      if (auto* helper = dynamic_cast<TSplitHelper_*>(static_cast<core::TRefObject*>(tags->GetItem(i))))
        if (helper->Vertical == Vertical) return helper;
  core::TRef<TSplitHelper_> helper = core::New<TSplitHelper_>(Splitter, First, Second);
  // Set in time, as the constructor only subscribes and does not lay out the panes.
  helper->Vertical = Vertical;
  Splitter->GetTags()->Add(helper.Get());
  return helper.Detach();  // the tag list's reference
}

}  // namespace

TSplitHelper_* GetHorzSplitHelper(gui::TFrameControl* Splitter, gui::TFrameControl* First,
                                  gui::TFrameControl* Second) {
  return SplitHelperOf(0, Splitter, First, Second);
}

TSplitHelper_* GetVertSplitHelper(gui::TFrameControl* Splitter, gui::TFrameControl* First,
                                  gui::TFrameControl* Second) {
  return SplitHelperOf(1, Splitter, First, Second);
}

}  // namespace lists
