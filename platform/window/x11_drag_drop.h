// Drops from other programs onto our top-level windows over the X drag and
// drop protocol (XDND, version 5), on an X connection of our own (opened
// while a window is registered), whose events the backend's loop hands to
// the GUI thread.
//
// A registered window gets a proxy of its own on that connection (an
// unmapped input-only window named by the "XdndProxy" property of both,
// "XdndAware" 5): the protocol's messages go there, so the toolkit under the
// window never sees or answers them (they name its window). Enter, position, leave and drop reach the
// window's sink on the GUI thread as the backend's loop takes them; every position is answered with a status
// (accepted or not, the action), every drop with "finished". A drop the window never accepted (no
// position before it, or the last status refused) is refused without the sink's Drop; a new drag entering
// ends the one it replaces (its source never left) as a leave.
//
// Data is read on request while a drag is over the window (from the first
// position until the drop or leave ends): the selection is converted into a
// property of the proxy and read whole or in INCR pieces, with a byte cap,
// each step within kDragDataStepMs, the whole within kDragDataTotalMs, and
// never from a source that has gone. A type is asked once per drag; the
// answer (or its failure) is kept for the rest of it; an answer that comes after its request was given
// up is never taken for a later one's. A source whose window
// is destroyed mid-drag ends the drag as a leave.
//
// Threads: the GUI thread; a watcher thread only waits for the connection
// to become readable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/windows.h"

namespace platform {

// Actions as bits: copy, move, link.
constexpr uint32_t kDragCopy = 1, kDragMove = 2, kDragLink = 4;
// Key and button bits of a drag position (the input-state bits of the GUI).
constexpr uint32_t kDragShift = 1u << 1, kDragAlt = 1u << 2, kDragControl = 1u << 3,
                   kDragLeftButton = 1u << 4, kDragRightButton = 1u << 5, kDragMiddleButton = 1u << 6;
constexpr int32_t kDragDataStepMs = 2000;
constexpr int32_t kDragDataTotalMs = 8000;
// The most types of an offer that are looked at (the rest are ignored).
constexpr size_t kMaxDragTypes = 256;

struct TDragPosition {
  int32_t ScreenX = 0, ScreenY = 0;  // the pointer on the screen
  int32_t ClientX = 0, ClientY = 0;  // the same in the top-level window's X window
  uint32_t Offered = 0;              // the source's proposed action and its action list, as bits
  uint32_t Keys = 0;                 // kDrag* key and button bits from the pointer state
};

class TX11DropSink {
 public:
  // A position over the window (First: the first one of this drag); the
  // accepted action as one bit, 0 refuses.
  virtual uint32_t DragOver(const TDragPosition& Position, bool First) = 0;
  // The drag left, was cancelled or its source went away.
  virtual void DragLeave() = 0;
  // The drop at the last position; the action taken as one bit, 0 refuses.
  virtual uint32_t Drop(const TDragPosition& Position) = 0;

 protected:
  ~TX11DropSink() = default;
};

// Makes TopLevel a drop target whose events go to Sink (replacing a sink
// registered before). False without an X connection or for a window that has
// no X window.
bool RegisterX11DropTarget(TWindowHandle TopLevel, TX11DropSink* Sink);
// Takes the registration back (its proxy is destroyed); a drag over it ends
// without a call. Nothing for a window not registered.
void RevokeX11DropTarget(TWindowHandle TopLevel);
// The proxy window of a registered window (0: none); for tests.
uint64_t X11DropProxyOf(TWindowHandle TopLevel);

// While a drag is over TopLevel: whether the source offers Type ("text/uri-list").
bool X11DragOffers(TWindowHandle TopLevel, const std::string& Type);
// Data := the source's data of Type, at most MaxBytes; false when not
// offered, refused, larger, not 8-bit data, too slow, or the source has gone.
bool X11DragData(TWindowHandle TopLevel, const std::string& Type, size_t MaxBytes,
                 std::vector<uint8_t>& Data);
// True when a request of this drag failed because its source went silent or away.
bool X11DragSourceFailed(TWindowHandle TopLevel);

}  // namespace platform
