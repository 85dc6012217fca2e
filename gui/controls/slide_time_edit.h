// TSlideTimeEdit: the small in-place time field of a slide item (its
// duration, its transition's duration). It shows Value (ms) as a time text
// (time_text.h), lets the user type a new one, step it by 500 ms with Up,
// Down or the wheel, and takes the typed time when it loses the focus: Enter
// commits, Escape reverts. Edits can be linked: while one is typed into, all
// it links show the same text and take the same time with it.
//
// The control is the text's width plus 6 by its height plus 4 and follows
// the text while typing (at most MaxWidth when set). It is no tab stop; a
// click into its text focuses it.
//
// Links are borrowed. An owner normally clears them (ClearLinks) before
// rebuilding or freeing linked edits; an edit freed while linked still
// leaves every list it stands in and gives back the counts it raised, so
// nothing keeps a dangling pointer.
//
// Events: 1 (Changed, Param nil) when the edit took a new value from its
// text; 11 for mouse events of its text that the wheel step left alone.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "gui/controls/edit_text.h"
#include "gui/core/frame_controls.h"

namespace controls {

class TSlideTimeEdit;

// An undo object that admits only changes leaving a time text and hands
// everything else to the history it wraps (owned).
class TUndoProxy : public TEditTextUndo {
 public:
  // Takes Edit's history (a standard one is made when it had none) and
  // installs itself in its place. Edit is asserted not nil.
  static TUndoProxy* Attach(TFrameEditText* Edit);

  core::TRef<TEditTextUndo> Inner;

  bool BeforeChange(const UString& NewText) override;
  void SelectionChanged(int32_t Caret, int32_t Anchor) override;
  bool Undo(bool Redo) override;
  bool CanUndo(bool Redo) override;

 protected:
  void Dispose() override;
};

struct TEditColors {
  uint32_t Border = 0, Fill = 0;  // ARGB
};

class TSlideTimeEdit : public gui::TFrameControl {
 public:
  static constexpr int32_t kStepMs = 500;

  explicit TSlideTimeEdit(gui::TDrawFrame* Frame);

  int32_t Value = 0;
  uint8_t HideZero = 0;
  uint8_t Modified = 0;
  int32_t LinkCount = 0;  // in how many link lists this edit stands
  int32_t MaxWidth = 0;   // 0: no limit
  TEditColors NormalColors, FocusedColors, LinkedColors;

  TFrameEditText* TextControl() const { return Text_; }
  const std::vector<TSlideTimeEdit*>& Links() const { return Links_; }
  const UString& GetText() const;

  // Shows or hides the control (HideZero) and shows Ms; fires nothing.
  void SetValue(int32_t Ms);
  void SetHideZero(bool Flag);
  void SetMaxWidth(int32_t W);
  // Links Edit (not nil) to this one; answers its index in Links.
  int32_t AddLink(TSlideTimeEdit* Edit);
  void ClearLinks();
  // Lays the text and the control out by the text's width.
  void Relayout();
  // The text's time plus Delta (at least 0) as the new text; the value
  // itself changes when the focus leaves.
  void Step(int32_t Delta);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void FocusChanged() override;
  void UnhandledKeyboardEvent(gui::TKeyboardData* Data) override;

 protected:
  void Dispose() override;

 private:
  void SetTextIfDiffers(const UString& Text);
  // The time of the trimmed text becomes the value (event 1 when it changed).
  void TakeText();
  void Revert();
  bool WheelStep(gui::TMouseEx* Mouse);
  void EndEdit();
  void DropLinkTo(TSlideTimeEdit* Edit);
  void LowerLinkCount();

  TFrameEditText* Text_ = nullptr;       // a child
  std::vector<TSlideTimeEdit*> Links_;   // borrowed
  std::vector<TSlideTimeEdit*> LinkedBy_;  // whose Links hold this edit, once per entry
};

// A new time edit on Frame (normally Parent->CreateChildFrame()); nil for a
// nil Frame.
TSlideTimeEdit* CreateSlideTimeEdit(gui::TDrawFrame* Frame);

}  // namespace controls
