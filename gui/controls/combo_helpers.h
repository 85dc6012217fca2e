// Combo boxes: an edit box, a push button or a speed button with a
// TComboHelper attached, which keeps the item texts, opens them as a
// drop-down TPopupMenu beside the control on a click (or on the drop-down
// key, combo_key.h), shows the chosen item's text in the control, steps
// through the items with the arrow keys and the wheel, and puts the old text
// back when the list closes without a choice. One helper may serve several
// controls; each attachment is a binding (TComboData) saying how to read and
// write that control's text. TPopupHelper is the part any popup attached to
// controls shares (bindings and event plumbing).
//
// Also here: the drop-down arrow button combos draw at their right edge
// (AddDropDownArrow) and TIconAnchorHelper, which keeps such an icon at the
// right edge, centred vertically, as the control is resized.
//
// Ownership: a helper is a tag of the control it was made for (the tag list
// holds its one reference) and goes with that control; it leaves the tag
// list when disposed. It owns its bindings, its item list (and the items'
// objects with ItemsOwnObjects) and its popup window's services. A binding
// whose control is destroyed is removed.
// Time: the low 32 bits of core::GetCurrentTicks, compared as differences,
// so the 200 ms reopen guard and the 1 s type-ahead hold across the wrap.
// Failure: nothing is reported; a missing binding, callback, item or monitor
// makes the step in question do nothing.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_controls.h"
#include "os/events.h"

namespace gui {
class TFrameCaption;
class TFrameImage;
}  // namespace gui
namespace lists {
class TFrameList;
class TFrameListItem;
}  // namespace lists

namespace controls {

class TFrameEdit;
class TPopupForm;
class TPopupMenu;

// The text the control shows (Text receives it).
using TComboReadText = void (*)(core::UString& Text, gui::TFrameControl* TextControl);
// Shows Text in the control; Apply: a real choice (true) or a preview (false).
using TComboWriteText = void (*)(gui::TFrameControl* Control, gui::TFrameControl* TextControl,
                                 const core::UString& Text, bool Apply);
// Shows the control pressed while its list is open.
using TComboShowDown = void (*)(gui::TFrameControl* Control, bool Down);
// Whether a click on the control opens its list (missing: yes).
using TComboCanDropDown = bool (*)(gui::TFrameControl* Control);

// One binding of a helper to a control.
struct TComboData {
  gui::TFrameControl* Control = nullptr;      // borrowed: the control that opens the list
  gui::TFrameControl* TextControl = nullptr;  // borrowed: the control showing the text
  TComboReadText ReadText = nullptr;
  TComboWriteText WriteText = nullptr;
  TComboCanDropDown CanDropDown = nullptr;
  bool FocusText = false;  // focus the text control and the control when the list opens
  TComboShowDown ShowDown = nullptr;
  core::UString SavedText;  // what the control showed when its list opened
};

// The first index from Start whose text is at least as long as Text and
// begins with it under Unicode case folding; -1 when none, for a nil list
// or when Start is past the last item (a negative Start counts as 0).
int32_t FindItem(core::TStringList* Texts, const core::UString& Text, int32_t Start);

class TPopupHelper : public os::TEventHandler {
 public:
  // PopupParent: borrowed; kept for the popups' owners.
  explicit TPopupHelper(gui::TFrameControl* PopupParent);

  gui::TFrameControl* OpenControl = nullptr;  // borrowed: the control whose list is open
  std::vector<std::unique_ptr<TComboData>> Bindings;
  TPopupForm* Popup = nullptr;  // borrowed: the component in PopupServices' window
  core::TRef<gui::TFormServices> PopupServices;  // made on first use; owns the popup window
  gui::TFrameControl* PopupParent = nullptr;
  bool OpenAbove = false, OpenAlignRight = false;

  // Nil for an index out of range.
  TComboData* GetBinding(int32_t Index) const;
  // The binding whose control (or text control) is Control; nil when none.
  TComboData* BindingOf(gui::TFrameControl* Control) const;
  // Nil when Control already has a binding (or is nil); else a new binding
  // (no CanDropDown) the helper hears events 11 of TextControl and 13, 15, 0
  // and 11 of Control from.
  virtual TComboData* AddBinding(gui::TFrameControl* Control, gui::TFrameControl* TextControl,
                                 TComboReadText ReadText, TComboWriteText WriteText, TComboShowDown ShowDown,
                                 bool FocusText);
  // Closes an open popup (its window's EndModal with 1).
  void ClosePopup();

  virtual void TextChanged(TComboData* /*Binding*/) {}
  virtual void TextKeyEvent(gui::TKeyboardData* /*Data*/) {}
  virtual void Step(gui::TFrameControl* /*Control*/, int32_t /*Delta*/) {}
  // The drop-down key opens the control's list.
  virtual void UnhandledKey(gui::TFrameControl* Control, gui::TKeyboardData* Data);
  virtual void TypeAhead(gui::TKeyboardData* /*Data*/) {}
  virtual void DropDown(TComboData* Binding) = 0;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

  // The control this helper is a tag of (Attach); nil once it is destroyed.
  gui::TFrameControl* TagOwner() const { return TagOwner_; }
  // Makes the helper one of Control's tags (the list takes the reference).
  void Attach(gui::TFrameControl* Control);

 protected:
  void Dispose() override;
  // The open binding; nil while no list is open.
  TComboData* OpenBinding() const { return OpenControl ? BindingOf(OpenControl) : nullptr; }
  // Listens to (or stops listening to) event Code of Control.
  void Listen(gui::TFrameControl* Control, int32_t Code, bool On);

 private:
  gui::TFrameControl* TagOwner_ = nullptr;
  void RemoveBinding(TComboData* Binding);
};

class TComboHelper : public TPopupHelper {
 public:
  explicit TComboHelper(gui::TFrameControl* PopupParent);

  core::TRef<core::TStringList> Items;  // case-insensitive; "-" stands for a divider
  bool ItemsOwnObjects = false;
  uint32_t LastCloseTime = 0, LastKeyTime = 0;  // low 32 bits of the clock
  core::UString Text;  // what the last close-up applied
  int32_t FirstIndex = 0;
  core::UString SearchText;
  bool TypingSearch = false;
  // Makes the menu's rows instead of plain items and dividers (subscribed to
  // like text items).
  std::function<lists::TFrameListItem*(lists::TFrameList* List, int32_t Index, const core::UString& Text)>
      OnCreateItem;
  // Shows a text instead of the binding's WriteText.
  std::function<void(TComboHelper* Helper, gui::TFrameControl* TextControl, const core::UString& Text, bool Apply)>
      OnChange;
  // A list is about to open (owners fill Items here).
  std::function<void(gui::TFrameControl* Control)> OnDropDown;
  bool RebuildOnDropDown = true;
  bool PreviewSelection = false;
  bool NoHoverPreview = false;

  // Appends the first Count texts (all for a negative Count).
  void AddItems(const core::UString* Texts, int32_t Size, int32_t Count);
  // The index of the text Control's binding reads (case-insensitive, whole
  // text); -1 without a binding or ReadText, or for no item.
  int32_t GetItemIndexOf(gui::TFrameControl* Control);
  // The menu's item list, the menu made and built first when needed.
  lists::TFrameList* GetList();
  TPopupMenu* Menu() const;
  core::UString GetItemText(int32_t Index);
  virtual void ClosedUp(bool Cancelled, const core::UString& Text);

  void TextChanged(TComboData* Binding) override;
  void TextKeyEvent(gui::TKeyboardData* Data) override;
  void Step(gui::TFrameControl* Control, int32_t Delta) override;
  void UnhandledKey(gui::TFrameControl* Control, gui::TKeyboardData* Data) override;
  void TypeAhead(gui::TKeyboardData* Data) override;
  void DropDown(TComboData* Binding) override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;

 private:
  void BuildMenu(bool Rebuild);
  void MenuClosedUp();
  // Shows Text through OnChange or the binding's WriteText.
  void ShowText(TComboData* Binding, const core::UString& Text, bool OnChangeApply, bool WriteApply);
  void SelectListItem(int32_t Index);
  bool HasClosed_ = false;  // LastCloseTime means something
};

// The helpers of the three combo kinds: the one already among Control's
// tags, else a new one made a tag of it with its binding (see the source).
// PopupParent nil: the control's root control (the tool combo keeps nil).
TComboHelper* GetEditComboHelper(gui::TFrameControl* PopupParent, TFrameEdit* Edit, bool WithButton);
TComboHelper* GetButtonComboHelper(gui::TFrameControl* PopupParent, gui::TFrameControl* Button, bool WithArrow);
TComboHelper* GetToolComboHelper(gui::TFrameControl* PopupParent, gui::TFrameControl* Control, bool WithArrow);
TComboHelper* GetComboHelperOf(gui::TFrameControl* Control);

// The standard caption binding: the text of a TFrameCaption text control
// ("" for any other), and SetCaption on it (nothing for any other).
void CaptionReadText(core::UString& Text, gui::TFrameControl* TextControl);
void CaptionWriteText(gui::TFrameControl* Control, gui::TFrameControl* TextControl, const core::UString& Text,
                      bool Apply);
// The caption child of a speed button, check box, radio button or button;
// nil for any other control.
gui::TFrameCaption* CaptionControlOf(gui::TFrameControl* Control);

// The edit combo's WriteText: with Apply the whole text is replaced, and a
// new text that completes the old one keeps the completed part selected.
void EditComboWriteText(gui::TFrameControl* Control, gui::TFrameControl* TextControl, const core::UString& Text,
                        bool Apply);

// Keeps Image at Control's right edge (8 scaled pixels in), centred
// vertically, on every resize of Control.
class TIconAnchorHelper : public os::TEventHandler {
 public:
  TIconAnchorHelper(gui::TFrameControl* Control, gui::TFrameImage* Image);
  gui::TFrameControl* Control = nullptr;  // borrowed
  gui::TFrameImage* Image = nullptr;      // borrowed: a child of Control
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
};

// A downward triangle trunc(7 s) x trunc(4 s) pixels in the styles' text
// colour (s: the styles' horizontal scale) on a new image child of Control,
// kept in place by a TIconAnchorHelper tag. Nil for nil.
gui::TFrameImage* AddDropDownArrow(gui::TFrameControl* Control);

}  // namespace controls
