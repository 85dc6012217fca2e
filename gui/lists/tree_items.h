// A tree drawn on a frame list: the GUI has no tree control of its own, so a
// TFrameList (usually inside a list box) shows one row per TTreeItem node.
// A node keeps its children, shows its row only while its parent's row is
// shown and every ancestor is expanded, and puts a TFrameTreeIcon (the
// expand/collapse arrow, indented by the node's level) before the text of
// the row's caption. A left press on the arrow or a double click on the rest
// of the row toggles the node; a right press makes the row current (the
// marks collapse to it) and the release asks for the context menu. The
// owner decides the row order: ArrangeRows numbers a subtree's rows depth
// first.
//
// Ownership: a node owns its children (freed with it, last first) and one
// reference on each tag; it borrows its row, which belongs to its list as
// every row does. A row freed first unbinds itself from its node (its
// disposing event). The arrow control is a child of the row's caption, freed
// with the row or when the node leaves the row. The arrow pictures are the
// shared tree expander icons of the raster layer (kept per scale and look,
// released at the program's end); the arrow holds a reference on the one it
// shows.
// Freeing from inside a handler: a callback (OnContextMenu, OnExpandChanged)
// may free the node or its row; the node keeps its own memory until its
// handler has returned, and rows and arrows are frame handlers whose memory
// outlives the handler scope (draw_frames.h).
// Units: pixels of the list; the arrow's sizes follow the control styles'
// horizontal factor (truncated where the indentation is concerned).
// Failure: AddChild of nil fails an assertion; GetItem out of range is nil.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/core/frame_controls.h"
#include "gui/core/frame_image.h"
#include "gui/lists/frame_list.h"
#include "os/events.h"

namespace lists {

class TTreeItem;

// The expand states of a node (TTreeItem::Expanded, TFrameTreeIcon::State).
enum : int32_t { tsLeaf = 0, tsExpanded = 1, tsCollapsed = 2 };

// Code(Data, Node).
struct TTreeItemNotify {
  void (*Code)(void* Data, TTreeItem* Node) = nullptr;
  void* Data = nullptr;
};
// Code(Data, Node, Mouse).
struct TTreeItemMouseNotify {
  void (*Code)(void* Data, TTreeItem* Node, gui::TMouseEx* Mouse) = nullptr;
  void* Data = nullptr;
};

// The arrow of one node: a control as wide as the node's indentation plus
// 16 scaled pixels, showing the expander picture of its state in an image
// child named "Arrow". It answers hit tests with 2 (1 is the rest of the
// row), so the node can tell a press on the arrow from one on the row.
class TFrameTreeIcon : public gui::TFrameControl {
 public:
  int32_t Level = 0;
  int32_t State = tsLeaf;
  core::TRef<raster::TImage> Icon;    // the picture shown (nil for a leaf)
  gui::TFrameImage* Arrow = nullptr;  // borrowed child, transparent to the mouse
  uint8_t Hot = 0;

  TFrameTreeIcon(gui::TDrawFrame* Frame, const core::UString& AName, int32_t AState, int32_t ALevel);

  // The mouse over the arrow: the hot look.
  void SetHot(bool Value);
  void SetState(int32_t AState);
  // The image's left edge: Level x trunc(8 x scale) + trunc(4 x scale).
  static int32_t ArrowX(int32_t ALevel, double Scale);

  int32_t HitTest(gui::TMouseEx* Mouse) override;
  void Resized() override;
  void MouseLeave() override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

 private:
  double ScaleFactor();
  // Takes the picture of State and Hot and places it.
  void RebuildIcon();
  void PlaceArrow();
};

class TTreeItem : public os::TEventHandler {
 public:
  TTreeItem* Parent = nullptr;       // borrowed; nil for a root
  std::vector<TTreeItem*> Children;  // owned (one reference each)
  core::UString Text;                // given at creation
  TFrameListItem* Row = nullptr;     // borrowed
  core::UString IconName;            // a GUID text: the name of the arrow control
  int32_t Expanded = tsLeaf;
  std::vector<core::TRef<core::TRefObject>> Tags;
  int32_t RowHeight = -1;  // the caption's height last seen
  core::UString Caption;   // the text shown in the row
  TTreeItemNotify OnExpandChanged;
  TTreeItemMouseNotify OnContextMenu;

  // Appends itself to AParent's children (nil: a root).
  TTreeItem(TTreeItem* AParent, const core::UString& AText);

  // Adds Node (not nil) when it is not a child yet; the first child makes a
  // leaf collapsed. The node takes a reference; Node's parent becomes this.
  void AddChild(TTreeItem* Node);
  int32_t GetCount() const { return int32_t(Children.size()); }
  TTreeItem* GetItem(int32_t AIndex) const;
  int32_t GetLevel() const;
  template <class T>
  T* FindTag() const {
    for (const core::TRef<core::TRefObject>& tag : Tags)
      if (auto* t = dynamic_cast<T*>(tag.Get())) return t;
    return nullptr;
  }
  // Holds one reference on Tag.
  void AddTag(core::TRefObject* Tag);
  // Detaches and frees that child; nothing out of range.
  void DeleteChild(int32_t AIndex);
  // Swaps this node with the child at AIndex of its parent.
  void SetIndexInParent(int32_t AIndex);
  // Gives this node's row (when it has one) and then its subtree's rows, in
  // depth-first order, the list indexes from First on; the number of rows
  // placed.
  int32_t ArrangeRows(int32_t First);
  // Unbinds the old row, binds ARow (nil: none).
  void SetRow(TFrameListItem* ARow);
  void SetExpanded(int32_t State);
  // Shows or hides the row and the subtree's rows by the rule above.
  void UpdateVisibility();

  // The row's caption (nil without a row).
  virtual gui::TFrameCaption* GetControl();
  virtual void UpdateTreeIcon();
  virtual void SetCaption(const core::UString& AText);

  // The mouse of the row or of its arrow.
  void HandleRowMouse(gui::TFrameControl* Sender, gui::TMouseEx* Mouse);
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  TFrameTreeIcon* FindIcon();
  void ApplyVisibility(TFrameList* List);
  void Unbind();
  void Toggle();
  bool FollowingCaption_ = false;
};

}  // namespace lists
