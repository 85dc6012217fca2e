// TFrameList: a drawn vertical list of rows (TFrameListItem and subclasses)
// stacked top to bottom at the list's width. One row at most is current (the
// list's active control); any number of rows may be marked (Selected) for a
// multiple selection. The list handles the keys and, through its rows, the
// mouse for both. TDivItem is a row that never becomes current or marked: a
// blank spacer or a drawn separator line.
//
// Ownership: rows are child controls of the list, freed by the control tree
// with it; Items only orders them (references borrowed). The list holds one
// reference on its theme, released in Dispose.
// Updates: BeginUpdate/EndUpdate nest; changes inside an update are laid out
// and reported (one Changed event) when the outermost update ends. Marking
// or unmarking a row (SetSelected) moves no row: it repaints, it neither
// lays out nor reports Changed.
// Units: pixels of the list. Heights and positions are summed in 64 bits and
// clamped to the int32 range, so an absurd row height cannot wrap the layout.
// Failure: broken invariants (EndUpdate without BeginUpdate, a row of another
// list, a select mode outside 0..3) raise EAssertionFailed, which the form's
// loop reports; bad indexes answer nil or false.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/core/list_theme.h"

namespace lists {

class TFrameListItem;

// How the next change of the current item treats the marks.
enum : int32_t {
  smPlain = 0,   // only the new current row is marked; it becomes the anchor
  smRange = 1,   // the rows from the anchor to the current row are marked
  smMove = 2,    // marks and anchor stay
  smExtend = 3,  // the rows from the anchor to the current row take the anchor's mark
};

class TFrameList : public gui::TFrameControl {
 public:
  gui::TListTheme* Theme = nullptr;  // one reference
  uint8_t ItemTabStop = 1;
  uint32_t Color = 0;  // A << 24 | R << 16 | G << 8 | B; painted when A != 0
  core::TList* Items = nullptr;  // owned list; rows borrowed (they are children)
  int32_t UpdateCount = 0;
  uint8_t ChangePending = 0;
  uint8_t ResizePending = 0;
  int32_t ContentHeight = 0;  // sum of the visible rows' heights at the last layout
  int32_t ThemeVersion = 0;   // rows' measurement caches are valid at this version
  uint8_t HoverSelecting = 0;  // a mouse move over rows is changing the current row
  TFrameListItem* Anchor = nullptr;  // borrowed
  int32_t SelectMode = smPlain;
  uint8_t ActiveLook = 0;
  uint8_t PlainItems = 0;
  uint8_t HotTrack = 0;
  uint8_t WrapAround = 0;
  uint8_t MultiSelect = 0;
  uint8_t MarksFollowSelection = 1;

  explicit TFrameList(gui::TDrawFrame* Frame);

  void Clear();
  void BeginUpdate();
  void EndUpdate();
  int32_t GetCount() const { return Items ? Items->Count() : 0; }
  TFrameListItem* GetItem(int32_t Index) const;
  // Inside an update; nil (nothing made) for an index outside 0..count.
  TFrameListItem* InsertItem(int32_t Index, const core::UString& Text);
  TFrameListItem* AddItem(const core::UString& Text) { return InsertItem(GetCount(), Text); }
  TFrameListItem* InsertDivider(int32_t Index, int32_t Height);
  // Inserts a row not yet in the list, or moves one of the list, to Index.
  bool MoveItem(TFrameListItem* Item, int32_t Index);
  void RemoveItem(TFrameListItem* Item);
  // The frame for a new row, before the frame of the row at Index (at the
  // end when there is none).
  gui::TDrawFrame* InsertFrame(int32_t Index);
  // The nearest enabled (and, with FocusableOnly, selectable) row before
  // (after) Item, from the last (first) row when Item is nil; nil when none.
  TFrameListItem* FindPrevItem(TFrameListItem* Item, bool FocusableOnly) const;
  TFrameListItem* FindNextItem(TFrameListItem* Item, bool FocusableOnly) const;
  bool GetSelectedItem(TFrameListItem*& Item) const;
  TFrameListItem* GetSelected() const;
  int32_t GetItemIndex() const;
  virtual void MarkAll();
  virtual void UnmarkAll();
  void SetColor(uint32_t AColor);
  void AlignItems();
  // Layouts made by AlignItems (tests).
  int32_t Layouts = 0;
  // Sum of the preferred heights at W of the visible rows, clamped.
  int32_t GetHeightAt(int32_t W);

  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void Resized() override;
  void FocusChanged() override;
  void ActiveControlChanging() override;
  void ActiveControlChanged() override;
  void Changed(core::TRefObject* Param) override;
  bool GetTabStop() override;
  void SetTabStop(bool Stop) override;
  void KeyboardEvent(gui::TKeyboardData* Data) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override { return GetHeightAt(Width); }

 protected:
  void Dispose() override;

 private:
  void Renumber(int32_t From, int32_t To);
  void ApplySelectMode(int32_t Mode);
  void SelectByKey(uint16_t Key);
};

class TFrameListItem : public gui::TFrameControl {
 public:
  TFrameList* List = nullptr;  // borrowed; nil outside a list
  int32_t ListIndex = -1;      // position in List, -1 outside (Index is the child slot)
  uint8_t Selected = 0;
  uint8_t Selectable = 0;
  uint8_t DeferredClick = 0;

  // Asserts a list; a negative index leaves the row outside it.
  TFrameListItem(TFrameList* AList, int32_t AIndex);

  void SetIndex(int32_t AIndex);
  gui::TFrameCaption* FindCaption(bool Create);
  gui::TFrameCaption* GetCaption() { return FindCaption(true); }
  void AlignCaption();
  // Left, top, right, bottom in pixels.
  virtual core::TRect GetMargins();
  virtual core::TRect GetContentRect();
  virtual void SetSelectable(bool Value) { Selectable = Value; }
  virtual void SetSelected(bool Value);
  virtual bool GetSelectable() { return Selectable; }
  // Bit 0 the row at Index is current, bit 1 it is marked; 0 for no row.
  uint32_t GetDrawState(int32_t AIndex) const;
  // The preferred height at W, from the cache while it is valid.
  int32_t GetHeightAt(int32_t W);
  // Drops the cached measurements.
  void InvalidateSizeCache();

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Resized() override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void GetFont(text::TFontParams& Font) override;
  void FocusChanged() override;
  void EnabledChanged() override;
  void VisibleChanged() override;
  void Changed(core::TRefObject* Param) override;
  void ChildInserted(gui::TFrameControl* Child) override;
  void ChildRemoved(gui::TFrameControl* Child) override;
  void KeyboardEvent(gui::TKeyboardData* Data) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override { return GetHeightAt(Width); }

  // Measurements made by the cache misses (tests).
  int32_t Measurements = 0;

 protected:
  void Dispose() override;
  // What the cache keeps: the row's preferred width and height at W
  // (outside a list, asked every time).
  virtual int32_t MeasureWidth();
  virtual int32_t MeasureHeight(int32_t W);

 private:
  bool CacheValid() const;
  void SelectByMouse(gui::TMouseEx* Mouse);

  int32_t CacheVersion_ = -1;
  int32_t CachedWidth_ = -1;  // -1: not measured
  int32_t CachedSizes_[2][2] = {{0, 0}, {0, 0}};  // (width, height), newest first
  int32_t CachedCount_ = 0;
};

class TDivItem : public TFrameListItem {
 public:
  int32_t DividerHeight = 0;  // >= 0 a blank spacer that high; < 0 a separator line

  TDivItem(TFrameList* AList, int32_t AIndex, int32_t AHeight);

  // A divider never becomes selectable or marked.
  void SetSelectable(bool) override {}
  void SetSelected(bool) override {}
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;

 protected:
  int32_t MeasureHeight(int32_t W) override;
};

}  // namespace lists
