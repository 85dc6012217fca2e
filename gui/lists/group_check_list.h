// TGroupCheckListkBox: a list box of grouped option items on the drawn GUI's
// lists: group headers (a caption in the link colour, optionally with a rule
// after it), check items (an indent, a check box and a caption) and
// removable items (an indent, a caption and a small delete button). Items
// are reordered by dragging within their group (the frame list's row drag,
// row_drag.h), Space toggles the current check item, Delete removes the
// current removable item, and the owner hears of changes through three
// method callbacks. TGroupFrame is the bordered list-box frame that carries
// the list box and receives the list's events for the box; TCheckListItem is
// one row.
//
// Ownership: the group frame, the list box, the rows and their inner
// controls are child controls of the box and end with it. A row holds one
// reference on each of its three button pictures. Removing an item frees its
// row: rows are frame handlers, so when that happens inside the row's own
// mouse or key handler the memory waits for the end of the handler scope
// (draw_frames.h) and the handler's remaining steps stay clean.
// Units: Indent and the item margins are unscaled pixels, scaled by the
// control styles' horizontal factor where they are applied.
// Failure: an insertion index outside 0..count adds nothing and answers nil;
// GetItem answers nil for other rows and out of range; a missing check-box
// creator fails the table's assertion ("No check box creator").
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/core/frame_image.h"
#include "gui/core/frame_panel.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/list_box.h"

namespace controls {
class TFrameCheckBox;
}

namespace lists {

class TGroupCheckListkBox;
class TCheckListItem;

// Code(Data, Box).
struct TCheckListNotify {
  void (*Code)(void* Data, TGroupCheckListkBox* Box) = nullptr;
  void* Data = nullptr;
};
// Code(Data, Box, EventCode, Source): a change of the list or of a check box.
struct TCheckListChangeNotify {
  void (*Code)(void* Data, TGroupCheckListkBox* Box, int32_t EventCode, core::TRefObject* Source) = nullptr;
  void* Data = nullptr;
};
// Code(Data, Box, Item, Allow): Allow starts true; false keeps the item.
struct TCheckListRemoveQuery {
  void (*Code)(void* Data, TGroupCheckListkBox* Box, TCheckListItem* Item, bool& Allow) = nullptr;
  void* Data = nullptr;
};

// The item kinds (TCheckListItem::Kind; GetKind of nil answers ckNone).
enum : uint8_t { ckHeader = 0, ckCheck = 1, ckRemovable = 2, ckNone = 3 };

class TGroupFrame : public TListBoxFrame {
 public:
  TGroupCheckListkBox* Box = nullptr;  // borrowed: the box owns this frame

  explicit TGroupFrame(gui::TDrawFrame* Frame);

  // The list box's and the list's events, and the check boxes' changes.
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 private:
  void HandleKey(gui::TKeyboardData* Data);
  void UpdateScrollBar();
  void CurrentChanged();
};

class TCheckListItem : public TFrameListItem {
 public:
  // ButtonState.
  enum : uint8_t { bsNormal = 0, bsHot = 1, bsPressed = 2 };

  TGroupCheckListkBox* Box = nullptr;  // borrowed
  uint8_t Kind = ckHeader;
  controls::TFrameCheckBox* CheckBox = nullptr;  // borrowed child (check items)
  core::TRef<raster::TImage> ButtonImages[3];    // normal, hot, pressed (removable items)
  uint8_t ButtonState = bsNormal;
  gui::TFrameImage* Button = nullptr;       // borrowed child (removable items)
  gui::TFramePanel* HeaderLine = nullptr;   // borrowed child, made by ShowHeaderLine
  int32_t Group = 0;                        // set by the owner
  int32_t MarginLeft = 0, MarginRight = 0;  // unscaled, added to the theme's

  TCheckListItem(TFrameList* AList, int32_t AIndex, TGroupCheckListkBox* ABox, uint8_t AKind);

  // True for removable items, the box's state for check items, else false.
  bool IsChecked() const;
  // Sets a check item's box (firing its change); nothing for other kinds.
  void SetChecked(bool Value);
  static uint8_t GetKind(const TCheckListItem* Item) { return Item ? Item->Kind : uint8_t(ckNone); }
  // Asks the box's remove query; frees the row when allowed. True when freed.
  bool Remove();
  // A left margin of 8 and a rule after the caption (headers).
  void ShowHeaderLine();

  core::TRect GetMargins() override;
  void Resized() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 private:
  void SetButtonState(uint8_t State);
  void HandleButtonMouse(gui::TMouseEx* Mouse);
  void PlaceHeaderLine();
};

class TGroupCheckListkBox : public gui::TFrameControl {
 public:
  TGroupFrame* GroupFrame = nullptr;  // borrowed child
  TFrameListBox* ListBox = nullptr;   // borrowed child of the group frame
  int32_t Indent = 12;
  TCheckListNotify OnSelectionChanged;
  TCheckListChangeNotify OnChanged;
  TCheckListRemoveQuery OnRemoveQuery;

  // On Frame; with AFillParent the box keeps its parent's client size.
  TGroupCheckListkBox(gui::TDrawFrame* Frame, bool AFillParent);

  TCheckListItem* AddHeader(const core::UString& Text);
  // Sets the state without firing the changed callback.
  TCheckListItem* AddCheckItem(const core::UString& Text, bool Checked);
  TCheckListItem* AddRemovableItem(const core::UString& Text);
  // AIndex in 0..count, else nil and nothing added.
  TCheckListItem* InsertItem(int32_t AIndex, uint8_t AKind, const core::UString& Text);
  void Clear();
  int32_t GetCount() const;
  TCheckListItem* GetItem(int32_t AIndex) const;
  // The item's group, -1 for other rows and out of range.
  int32_t GetItemGroup(int32_t AIndex) const;
  int32_t GetItemIndex() const;
  TFrameList* GetList() const { return ListBox ? ListBox->List : nullptr; }

  // The drag rule: may Dragged (nil or any row) be dropped before list
  // index AIndex?
  bool CanDropAt(TFrameListItem* Dragged, int32_t AIndex) const;

  void Resized() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  friend class TGroupFrame;
  friend class TCheckListItem;
  void FillGhost(TFrameListItem* Row, gui::TFrameControl* Ghost);
  void FitParent();
  uint8_t FillParent_ = 0;
  uint8_t Quiet_ = 0;  // AddCheckItem is setting the state
};

// A box on a new child frame of Parent; nil for a nil parent.
TGroupCheckListkBox* CreateGroupCheckListBox(gui::TFrameControl* Parent, bool FillParent);
// The three delete-button pictures (normal, hot, pressed), 16 x 16, made once
// from the program's own data; nil entries when the data cannot be read.
void GetDeleteButtonPictures(core::TRef<raster::TImage> (&Pictures)[3]);

}  // namespace lists
