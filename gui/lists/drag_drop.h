// In-process drag and drop over the drawn controls: one program-wide
// manager (GetDragDropManager) runs at most one drag at a time. A source
// starts a drag and fills the answered TDragDropData (named data blocks and
// an optional drag image); drop targets are TDragDropHelper objects attached
// to controls. While the mouse moves the manager finds the first registered
// helper under the mouse that accepts the data, tells targets when the drag
// enters (phase 0), moves over (1) and leaves (2) them, shows the drag image
// in a floating drag form (drag_window.h), and at the end lets the target
// under the mouse take the drop (cancelled or not). Dragging to or from other
// programs is not part of it (os/drag_drop.h takes drops from outside).
//
// Mouse data are the tree's gui::TMouseEx records: ScreenPos (device
// pixels) is what the manager compares and converts.
//
// Drag-data string lists (the block of the file-list format
// kDragDropFileListFormat): entries of a 16-bit little-endian count n >= 1
// followed by n UTF-16LE code units, ended by a 0 count.
//
// Ownership: the manager keeps the running drag's data (one reference) and
// frees it when the drag ends; a caller that keeps the answered data past
// the end adds a reference of its own. Helpers and roots are borrowed: a
// helper leaves the manager when it is disposed, a root when it is disposed.
// Failure: starting a drag while one runs, a helper without manager or
// control, and DoMouse without the mouse copy are internal assertion
// failures (core::EAssertionFailed). Ending when no drag runs does nothing.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/types.h"
#include "gui/core/draw_frames.h"
#include "gui/core/frame_controls.h"
#include "os/events.h"

namespace raster {
class TImage;
}

namespace lists {

class TDragForm;
class TDragDropManager;

// The format name of a file list (a drag-data string list of paths).
inline constexpr char16_t kDragDropFileListFormat[] = u"DragDrop_FileList";

// The mouse copies the manager keeps.
class TMouseDataEx : public gui::TMouseEx {};

// Drag-over and end notices of the drag's starter. Target: the control of
// the helper under the mouse, or nil. Accept: the target's answer (0 without
// a target).
using TDragOverEvent = std::function<void(gui::TFrameControl* Target, class TDragDropData* Data,
                                          gui::TMouseEx* Mouse, int32_t Accept)>;
using TEndDragEvent = std::function<void(gui::TFrameControl* Target, class TDragDropData* Data,
                                         gui::TMouseEx* Mouse, bool Cancelled)>;

struct TDragDropFormat {
  core::TMemoryStream* Data = nullptr;  // owned by the data object
  core::UString Name;
  uint8_t Kind = 0;
};

class TDragDropData : public core::TRefObject {
 public:
  TDragDropData();

  std::vector<TDragDropFormat> Formats;
  gui::TFrameControl* Source = nullptr;  // borrowed
  raster::TImage* Image = nullptr;       // one reference; nil: no drag image
  // Called with the data whenever the image changes.
  std::function<void(TDragDropData* Data)> OnChange;
  // The device position of the image's top-left corner when the drag began.
  core::TPoint ImageOffset;

  int32_t FormatCount() const { return int32_t(Formats.size()); }
  // Appends a format with a new, empty stream and answers it (borrowed: the
  // data owns it) to write the block into.
  core::TMemoryStream* AddFormat(const core::UString& Name, uint8_t Kind);
  // The first format of that kind with exactly that name; -1 when none.
  int32_t IndexOfFormat(const core::UString& Name, uint8_t Kind) const;
  // The block of a format (borrowed); nil for an index out of range.
  core::TMemoryStream* FormatData(int32_t Index) const;
  // Takes over the caller's reference of NewImage (nil clears) and stores
  // Offset; when the image differs the old one is released and OnChange runs.
  void SetImage(raster::TImage* NewImage, core::TPoint Offset);
  // Frees every block and empties the format list.
  void Clear();

 protected:
  void Dispose() override;
};

// The class the manager creates for a drag.
class TDragDropDataEx : public TDragDropData {};

// A drop target: attached to Control (it joins the control's tags, which
// keep a reference of their own, and goes with the control) and registered
// with Manager. The creator's reference from core::Create is the creator's.
class TDragDropHelper : public os::TEventHandler {
 public:
  TDragDropHelper(TDragDropManager* Manager, gui::TFrameControl* Control);

  gui::TFrameControl* Control = nullptr;  // borrowed
  TDragDropManager* Manager = nullptr;    // borrowed

  virtual bool CanAccept(TDragDropData* Data, gui::TMouseEx* Mouse) = 0;
  // Phase: 0 enter, 1 over, 2 leave; answers the accept value.
  virtual int32_t DragNotify(TDragDropData* Data, gui::TMouseEx* Mouse, int32_t Phase) = 0;
  virtual void Drop(TDragDropData* Data, gui::TMouseEx* Mouse, bool Cancelled) = 0;

  // The control's disposal: the helper leaves the manager and forgets the
  // control (a subclass that handles events calls this first).
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  // Leaves the manager, then the inherited disposal.
  void Dispose() override;
};

class TDragDropManager : public os::TEventHandler {
 public:
  TDragDropManager();

  std::vector<TDragDropHelper*> Helpers;  // registration order; borrowed
  TDragDropHelper* Target = nullptr;      // the helper under the mouse
  TDragDropDataEx* Data = nullptr;        // one reference; nil: no drag runs
  TEndDragEvent OnEndDrag;
  TDragOverEvent OnDragOver;
  TMouseDataEx* StartMouse = nullptr;      // owned: the mouse when the drag began
  TMouseDataEx* Mouse = nullptr;           // owned: the latest mouse
  std::vector<gui::TFrameControl*> Roots;  // borrowed; followed for disposal
  uint8_t Moved = 0;
  TDragForm* DragForm = nullptr;           // one reference; nil without a drag image
  gui::TFrameControl* Followed = nullptr;  // borrowed: the control whose mouse the drag follows

  bool Dragging() const { return Data != nullptr; }

  // Starts a drag from Source, following FollowedControl's disposal, mouse
  // and unhandled keys when given; answers the new data (borrowed: the
  // manager's until the drag ends) for the caller to fill.
  TDragDropData* StartDragDrop(gui::TFrameControl* Source, gui::TFrameControl* FollowedControl,
                               gui::TMouseEx* MouseData, TDragOverEvent OnDragOver, TEndDragEvent OnEnd);
  // The mouse moved during the drag (sources that follow the mouse themselves call it).
  void DragOver(gui::TFrameControl* Control, gui::TMouseEx* MouseData);
  // Ends the running drag: the target gets Drop, then OnEndDrag; nothing without a drag.
  // The drag has left the manager before either is told (Dragging() is false,
  // Target nil), so they may free its controls, end it again or start the
  // next drag; Drop and OnEndDrag get a copy of the latest mouse.
  void EndDragDrop(gui::TFrameControl* Control, bool Cancelled);
  // A mouse event of the followed control.
  void DoMouse(gui::TFrameControl* Control, gui::TMouseEx* MouseData);

  // Only for helpers of this manager; each once.
  void RegisterHelper(TDragDropHelper* Helper);
  void UnregisterHelper(TDragDropHelper* Helper);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  void Follow(gui::TFrameControl* Control);
  void StopFollowing();
  void ImageChanged(TDragDropData* Changed);
  TDragDropHelper* HelperAt(gui::TMouseEx* MouseData);
  bool IsHelper(TDragDropHelper* Helper) const;
};

// The program-wide manager, made on first use and freed at exit.
TDragDropManager* GetDragDropManager();
// Frees the program-wide manager (and its drag form); the next use makes a
// new one. The exit handler calls it; tests may too.
void ReleaseDragDropManager();

// The manager's StartDragDrop with Source also as the followed control.
TDragDropData* StartDragDrop(gui::TFrameControl* Source, gui::TMouseEx* MouseData, TDragOverEvent OnDragOver,
                             TEndDragEvent OnEnd);
TDragDropData* StartDragDropFrom(gui::TFrameControl* Source, gui::TFrameControl* FollowedControl,
                                 gui::TMouseEx* MouseData, TDragOverEvent OnDragOver, TEndDragEvent OnEnd);
// Ends the running drag as cancelled, no longer following Control.
void FinishDragDrop(gui::TFrameControl* Control);

// Writes every non-empty string of List, then the 0 count; answers the
// number written. A string of 65536 code units or more does not fit its
// count: the list is refused whole (-1, nothing written).
int32_t WriteDragDropStrings(core::TStream* Stream, core::IStringList* List);
// Adds the strings of a list to List; answers their number. -1 when fewer
// than 2 bytes remain at the start, or when a string's units are not all
// there (the strings before stay added; a count larger than the bytes left
// is refused before anything is allocated for it). A stream that ends where
// a count is expected raises core::EStreamReadError.
int32_t ReadDragDropStrings(core::TStream* Stream, core::IStringList* List);

}  // namespace lists
