// Popup forms: a form component living in a window of its own (the popup
// window, CreateForm kind 5: unframed, unlisted, holding the pointer and the
// keyboard while shown) that opens next to a control of another form and
// closes on Escape, when its owner form moves or is resized, when a button
// is pressed outside it, or when its content closes it. TPopupMenu is a
// popup of text items and dividers in a scrolling list box: a click on an
// item chooses it and closes the menu (the combo boxes' drop-down lists).
//
// Ownership: CreatePopupForm hands its caller the one reference to the
// popup window's services; releasing it destroys the window and the popup
// component in it (the services own the form, the form its control tree).
// The popup borrows its owner's services while open and lets go of them when
// it closes (also when the owner's root control is destroyed first).
// Coordinates: desktop pixels for placement, the popup's client pixels
// otherwise. Failure: PopupAt and ShowAt answer false instead of opening a
// popup that is open already or has no owner; nothing else fails.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_controls.h"

namespace lists {
class TFrameList;
class TFrameListBox;
class TFrameListItem;
}  // namespace lists

namespace controls {

// Appearance modes of CreatePopupForm.
enum : int32_t { pmDefault = 0, pmLight = 1, pmDark = 2 };

// The popups' default appearance (mode pmDefault): false, the light style
// set, whatever appearance the program's other forms take.
bool& DefaultPopupDark();

// Where a popup of Size opens beside the control whose desktop rectangle is
// Control: its top-left corner below the control's bottom-left corner (the
// right corner with AlignRight, the popup's right edge meeting it; above the
// control with Above, the popup's bottom meeting the control's top); then,
// on the monitor that shares most of the popup's rectangle (its full
// rectangle, not the work area), AlignRight keeps the popup's right edge
// inside the monitor's right edge, else its left edge inside the monitor's
// left edge; Above keeps its top inside the monitor's top, else its bottom
// inside the monitor's bottom. On no monitor the point stays.
core::TPoint PlacePopup(const core::TRect& Control, core::TPoint Size, bool Above, bool AlignRight);

class TPopupForm : public gui::TFormComponent {
 public:
  TPopupForm(gui::TFrameControl* ParentControl, bool FillParent);

  // The services of the form the popup is open for (borrowed); nil while closed.
  gui::TFormServices* Owner = nullptr;
  // Called with the popup each time it closes.
  std::function<void(TPopupForm* Sender)> OnCloseUp;

  bool IsOpen() const { return Owner != nullptr; }
  // Opens the popup beside Control (PlacePopup with the control's desktop
  // rectangle and the popup window's size); false when Control has no form
  // services or ShowAt refuses.
  bool PopupAt(gui::TFrameControl* Control, bool Above, bool AlignRight);
  // Moves the popup window's top-left corner to TopLeft and shows it owned
  // by OwnerServices' form, following that form's root control (a move or a
  // resize closes the popup). False for nil services, an open popup or a
  // visible window.
  bool ShowAt(gui::TFormServices* OwnerServices, core::TPoint TopLeft);
  // Closes the window (EndModal with 1); the close query runs CloseUp.
  void Close();
  // Runs each time the popup window closes, Owner already nil: OnCloseUp.
  virtual void CloseUp();

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Resized() override;
  void UnhandledKeyboardEvent(gui::TKeyboardData* Data) override;
  // The window's background and its one-pixel border.
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;

  // Installs the close query on the popup's own services (CreatePopupForm).
  void AttachToWindow();

 protected:
  void Dispose() override;

 private:
  gui::TFrameControl* OwnerRoot_ = nullptr;  // borrowed while open
  void FollowOwner(gui::TFrameControl* Root);
  void Closed();
};

// Sets the appearance and the system drawer for the forms made in its
// lifetime and puts both process-wide flags back when it ends.
class TPopupCreationScope {
 public:
  explicit TPopupCreationScope(int32_t Mode);
  ~TPopupCreationScope();
  TPopupCreationScope(const TPopupCreationScope&) = delete;
  TPopupCreationScope& operator=(const TPopupCreationScope&) = delete;

 private:
  uint8_t Scheme_;
  bool Accelerated_;
};

// A new popup window (default bounds) holding a T (a TPopupForm made with
// Args after the parent and the fill flag) that fills it, built by
// CreateControls and focused; Mode is a pm value. Services receives the
// caller's reference to the window's services. The popup never ends the
// program when it closes.
template <class T, class... A>
T* CreatePopupForm(int32_t Mode, core::TRef<gui::TFormServices>& Services, A&&... Args) {
  T* popup = nullptr;
  {
    const TPopupCreationScope scope(Mode);
    Services = gui::CreateForm(5, true);
    Services->CloseMode = 0;
    popup = gui::CreateComponent<T>(Services->RootControl, true, true, true, std::forward<A>(Args)...);
  }
  popup->AttachToWindow();
  popup->SetFocus();
  return popup;
}

class TPopupMenu : public TPopupForm {
 public:
  TPopupMenu(gui::TFrameControl* ParentControl, bool FillParent);

  lists::TFrameListBox* ListBox = nullptr;  // borrowed child
  lists::TFrameListItem* Chosen = nullptr;  // borrowed; the item the last click chose
  // The greatest height of the list box; the primary work area's height less 2.
  int32_t MaxHeight = 0;
  bool Cancelled = false;  // the last close-up had no chosen item

  lists::TFrameList* GetList() const;
  lists::TFrameListItem* AddItem(const core::UString& Text);
  lists::TFrameListItem* AddDivider();
  // Subscribes the menu to the click of an item made elsewhere.
  void ListenToItem(lists::TFrameListItem* Item);
  // The selected item's index among all rows; -1 for none or a divider.
  int32_t ChosenIndex() const;
  // Sizes list box and popup for an outer window width of Width (wider when
  // the items need it, and by the vertical bar when they are taller than
  // MaxHeight).
  void FitToWidth(int32_t Width);
  // Forgets the chosen item and the cancelled flag (before each opening).
  void ClearChoice();

  void CreateControls() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void CloseUp() override;

 protected:
  void Dispose() override;

 private:
  void SetChosen(lists::TFrameListItem* Item);
};

// A new popup menu (mode pmDefault); see CreatePopupForm.
TPopupMenu* CreatePopupMenu(core::TRef<gui::TFormServices>& Services);

}  // namespace controls
