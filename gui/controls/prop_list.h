// The property list: TFramePropList, a scroll box of rows (TFramePropItem),
// each a label on the left (a plain caption, a radio button or a check box)
// and an optional value control on the right (an edit box, a text panel, or
// any control the owner gives). The list lays its rows out in two columns
// whose split follows its width, keeps the rows in order with their indexes,
// groups radio rows by number, turns a row's caption into a link that writes
// a preset text into the row's editor, and reports every value change of any
// row through one list-level handler.
//
// Layout of a row, u = the view's width less the left and right margins:
// the label column is round(max(u, 0) x CaptionFraction) wide, the editor
// takes u - ColumnGap - that (all of u when the label is hidden), both are
// centred vertically in the taller of the two; without an editor the label
// takes u. The list stacks the rows from the top margin, RowGap apart, and
// sizes its content to them plus the margins, on every resize.
//
// Change reports: OnItemChange (list, row) runs when the editor fires event 1,
// and with NotifyLabel when the check or radio label does. A row's reports
// are locked while its handler runs, so the handler's own changes to the row
// are not reported again. The handler may free the row or the whole list:
// the report keeps their memory (a handler scope) until it is over.
//
// Ownership: rows are controls of the list's content panel (create them on
// the list's CreateChildFrame) and so belong to it; Items borrows them. The
// editor is borrowed (normally a child of the row, made on the row's
// CreateChildFrame). A row belongs to at most one list; a row freed on its own
// leaves its list first; Clear and the list's end detach and free every row.
// Labels are made through the control-creator table (radio button and check
// box entries; a missing entry fails its assertion).
// Failure: broken invariants (nil rows, a row not at its recorded index)
// raise EAssertionFailed. Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/types.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/lists/scroll_box.h"

namespace controls {

class TFramePropList;

class TFramePropItem : public gui::TFrameControl {
 public:
  // Label kinds.
  enum : int32_t { lkCaption = 0, lkRadio = 1, lkCheck = 2 };

  using TSetText = std::function<bool(TFramePropItem* Item, const core::UString& Text)>;
  using TGetText = std::function<core::UString(TFramePropItem* Item, const core::UString& Default)>;

  // Kind 1 a radio button label (unchecked), 2 a check box, anything else a
  // plain caption; the caption shortens its text to fit.
  TFramePropItem(gui::TDrawFrame* Frame, int32_t Kind);

  TFramePropList* List = nullptr;         // borrowed; nil while detached
  int32_t ListIndex = -1;                 // position in List (Index is the place among the parent's children)
  gui::TFrameCaption* Caption = nullptr;  // the label's text (the label itself for a plain caption)
  gui::TFrameControl* Label = nullptr;    // child: the radio button, check box or caption
  gui::TFrameControl* Editor = nullptr;   // borrowed value control; nil: none
  core::UString LinkText;
  int32_t RadioGroup = 0;
  int32_t ChangeLock = 0;
  TSetText OnSetText;
  TGetText OnGetText;
  uint8_t NotifyLabel = 0;

  // Follows event 1 of Control instead of the previous editor's (nil: none).
  void SetEditor(gui::TFrameControl* Control);
  // Radio label: checks or unchecks it (checking unchecks the other radio
  // rows of RadioGroup in the list); check box: the same; caption: nothing.
  virtual void SetChecked(bool Checked);
  virtual bool GetChecked();
  // OnSetText's answer when set; else a panel's text or an edit's text
  // (true); false for any other editor.
  virtual bool SetValueText(const core::UString& Text);
  // OnGetText when set; else a panel's or an edit's text; else Default.
  virtual core::UString GetValueText(const core::UString& Default);
  // Makes the caption a link (on first use) whose click writes Text into the
  // editor; stores Text.
  virtual void SetLink(const core::UString& Text);
  // Lays the row out for the list's usable width (its own width while detached).
  virtual void Layout();
  // Lays the row out for a usable width of Usable pixels.
  void LayoutTo(int32_t Usable);
  // Leaves the list, when in one.
  void Detach();

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  int32_t Kind_ = lkCaption;
  bool LinkFollowed_ = false;
  // Calls the list's OnItemChange unless locked or unset.
  void ReportChange();
  void UncheckGroup();
};

class TFramePropList : public lists::TFrameScrollBox {
 public:
  using TItemChange = std::function<void(TFramePropList* List, TFramePropItem* Item)>;

  explicit TFramePropList(gui::TDrawFrame* Frame);

  std::vector<TFramePropItem*> Items;  // borrowed: the content panel owns the rows
  TItemChange OnItemChange;
  core::TRect Margins{0, 0, 0, 0};  // left, top, right, bottom
  float CaptionFraction = 0.6f;
  int32_t ColumnGap = 8, RowGap = 8;  // scaled at creation

  int32_t Count() const { return int32_t(Items.size()); }
  // Nil out of range.
  TFramePropItem* GetItem(int32_t Index) const;
  // Places Item last (moving it there when it is one of this list's).
  void Add(TFramePropItem* Item);
  // A row of another list (or none) is inserted at Index (0..Count) and
  // leaves its former list; a row of this list moves to Index (0..Count-1).
  // False out of range, with nothing changed.
  bool MoveItem(int32_t Index, TFramePropItem* Item);
  // Takes the row at Index out (renumbering the rows behind it) and answers
  // it; nil out of range.
  TFramePropItem* Remove(int32_t Index);
  // Detaches and frees every row.
  void Clear();
  // The usable width of a row: the view's width less the side margins.
  int32_t UsableWidth() const;
  // Lays every row out and sizes the content panel.
  void LayoutItems();

  void Resized() override;

 protected:
  void Dispose() override;

 private:
  void Renumber(int32_t From, int32_t To);
  bool LayingOut_ = false;
};

// A property list on a new child frame of Parent, named Name; nil for nil.
TFramePropList* CreateFramePropList(gui::TFrameControl* Parent, const core::UString& Name);
// A row of Kind made on List's content and added last; nil for a nil list.
TFramePropItem* AddPropItem(TFramePropList* List, int32_t Kind, const core::UString& Caption);

}  // namespace controls
