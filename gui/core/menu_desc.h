// Menu descriptions and the menu services of a form.
//
// A menu is first written down as a TMenuDesc: a list of entries (caption,
// name, id, flags, shortcut, submenu) that knows no window system. A caller
// subscribes a handler to its event 13, hands it to the menu services of its
// form (TMenuServices::Popup), and hears the choice as event 13 of the
// description (Sender: the description, Param: the description whose entry
// was chosen); GetSelectedName and GetSelectedId answer inside that handler
// only. Event 0 tells that the description goes away.
//
// The services keep the form's menu bar as TMainMenuItem entries and show
// popups asynchronously: Popup posts a request on the application's posted
// events and returns; the menu opens when the loop delivers it (after the
// input handler that asked has returned), and the description is released
// only after its menu has closed and its handlers ran. A request arriving
// while a menu is open waits for it and shows next.
//
// Ownership (references, TRefObject):
//   - A description owns its submenus (SubMenu of its entries) and NativeMenu.
//   - A main item holds one reference to its description, a popup request
//     one until its menu was shown.
//   - Calls with an Owned flag take over the caller's reference; without it
//     they add their own.
// Indexes count from 0. A "clamped" index: negative does nothing, at or past
// Count acts on the last entry, nothing happens on an empty description.
// Failure: bad indexes answer false or nil; an EndUpdate without BeginUpdate
// and a main item whose Index does not match its owner fail assertions.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_string.h"
#include "core/hook_registry.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/input_types.h"
#include "os/events.h"

namespace gui {

class TMenuDesc;
class TMenuServices;
class TColorStyles;
class TKrForm;

// Event codes of a description.
constexpr int32_t kMenuDescDestroyed = 0;
constexpr int32_t kMenuItemChosen = 13;
// TMenuItemDesc.State bits.
constexpr uint8_t kMenuStateRadio = 1, kMenuStateChecked = 2;

struct TMenuItemDesc {
  core::UString Caption;  // exactly "-": a separator
  core::TByteString Name;  // UTF-8; the key callers recognise a choice by
  int32_t Id = 0;
  uint8_t Disabled = 0;
  TKeyShortcut ShortCut{0, 0, 0};  // Key 0: none
  uint8_t State = 0;            // kMenuStateRadio | kMenuStateChecked
  TMenuDesc* SubMenu = nullptr;  // owned by the description holding the entry
};

class TMenuDesc : public os::TEvents {
 public:
  explicit TMenuDesc(const core::UString& Name);

  const core::UString Name;  // ":shell" for a shell context menu
  int32_t SelectedIndex = -1;
  int32_t DefaultIndex = -1;
  // A native menu attached to the description (shell context menus); owned.
  core::TRefObject* NativeMenu = nullptr;

  int32_t Count() const { return int32_t(Items_.size()); }
  // Index must be in 0 .. Count-1.
  const TMenuItemDesc& Item(int32_t Index) const { return Items_[size_t(Index)]; }
  // The entry's submenu, or nil (a bad index included).
  TMenuDesc* SubMenuAt(int32_t Index) const;

  TMenuDesc* AddItem(const core::UString& Caption, const core::UString& Name, bool Enabled);
  TMenuDesc* AddItemId(const core::UString& Caption, int32_t Id, bool Enabled);
  // False for an index outside 0 .. Count.
  bool InsertItem(int32_t Index, const core::UString& Caption, const core::UString& Name);
  TMenuDesc* AddSeparator();
  bool InsertSeparator(int32_t Index);
  // Subscribes Handler (borrowed) with Tag to event 13; Recursive: every
  // submenu too, at any depth.
  void SetHandler(os::TEventHandler* Handler, int32_t Tag, bool Recursive);
  // The entry (clamped) takes SubMenu (the caller's reference) and frees the
  // one it replaces; on an empty description SubMenu is freed.
  void SetSubMenu(int32_t Index, TMenuDesc* SubMenu);
  // At IndexOfName (case-sensitive); a missing name frees SubMenu.
  void SetSubMenuByName(const core::UString& Name, TMenuDesc* SubMenu);
  void SetItemId(int32_t Id, int32_t Index);
  void SetItemState(uint8_t State, int32_t Index);
  void SetItemDisabled(bool Disabled, int32_t Index);
  // Negative gives -1, past the end Count-1.
  void SetDefaultItem(int32_t Index);
  void SetShortCut(uint16_t Key, uint32_t Modifiers, int32_t Index);
  // A text TextToShortCut refuses clears the entry's shortcut.
  void SetShortCutText(const core::UString& Text, int32_t Index);
  void ClearShortCut(int32_t Index);
  // Tidy: no leading, trailing or doubled separator is left around the
  // removed place. False for an index outside 0 .. Count-1.
  bool Delete(int32_t Index, bool Tidy);
  // Frees every submenu and empties the list.
  void Clear();
  // A deep copy of Source's entries (Name, SelectedIndex, DefaultIndex stay).
  void Assign(const TMenuDesc* Source);
  int32_t IndexOfName(const core::TByteString& Name, bool IgnoreCase) const;
  bool FindItem(const core::TByteString& Name, int32_t& Index, bool IgnoreCase) const;
  // Of the chosen entry, inside an event-13 handler; empty / -1 elsewhere.
  core::TByteString GetSelectedName() const;
  int32_t GetSelectedId() const;
  // Notifies event 13 with SelectedIndex = Index (restored afterwards); the
  // description is held meanwhile.
  void SelectItem(int32_t Index);
  static bool IsSeparator(const TMenuItemDesc& Item) { return Item.Caption == u"-"; }

 protected:
  // Frees NativeMenu, notifies event 0, clears.
  void Dispose() override;

 private:
  // The clamped index, or -1 when nothing is to be done.
  int32_t Clamp(int32_t Index) const;
  std::vector<TMenuItemDesc> Items_;
};

// One entry of a form's menu bar.
class TMainMenuItem : public core::TRefObject {
 public:
  TMenuServices* Services = nullptr;  // the owner (borrowed)
  int32_t Index = -1;                 // position in the owner's MainItems
  core::UString Caption;              // with its "&" accelerator marks
  TMenuDesc* Menu = nullptr;          // one reference
  uint8_t Disabled = 0;
  uint8_t Hidden = 0;
  // Called on a click on the bar item, and before its submenu opens (so the
  // owner can refresh the description).
  core::TKeptMethod<void(TMainMenuItem* Item)> OnClick;

  void SetCaption(const core::UString& NewCaption);
  void SetDisabled(bool Value);
  void SetHidden(bool Value);
  void SetMenu(TMenuDesc* NewMenu, bool Owned);

  virtual void UpdateItem() = 0;
  virtual void MenuChanged() = 0;

 protected:
  // Asserts the owner holds it at Index, removes itself, releases Menu.
  void Dispose() override;
};

// A popup request travelling through the posted events.
class TPopupData : public core::TRefObject {
 public:
  TMenuServices* Services = nullptr;  // cleared when the services die
  int32_t X = 0, Y = 0;               // desktop pixels
  TMenuDesc* Menu = nullptr;          // one reference for the delivery

 protected:
  // Leaves the services (PendingPopup cleared when it is this one); Menu's
  // reference has travelled on with the second post.
  void Dispose() override;
};

class TMenuServices : public os::TEventHandler {
 public:
  TMenuServices();

  std::vector<TMainMenuItem*> MainItems;  // owned references
  uint32_t PopupEventId = 0;  // the posted-event id of the popup handler; 0 before the first popup
  TPopupData* PendingPopup = nullptr;  // not counted
  int32_t UpdateCount = 0;
  uint8_t ChangedFlag = 0;
  uint8_t MenuBarHidden = 0;
  uint8_t HostFlag = 0;  // stored for the host; read by nothing here
  // Called when attaching or removing the bar changed the form's client height.
  core::TKeptMethod<void(TMenuServices* Services)> OnHeightChanged;

  // X, Y: desktop pixels. Nothing for a nil or empty description (nothing
  // released either); Owned takes over the caller's reference.
  void Popup(int32_t X, int32_t Y, TMenuDesc* Menu, bool Owned);
  void BeginUpdate();
  void EndUpdate();
  void Changed();
  TMainMenuItem* AddMainItem(const core::UString& Caption, TMenuDesc* Menu, bool Owned);
  // Nil for an index outside 0 .. Count (an owned description is freed).
  TMainMenuItem* InsertMainItem(int32_t Index, const core::UString& Caption, TMenuDesc* Menu, bool Owned);
  void DeleteMainItem(int32_t Index);
  void SetMenuBarHidden(bool Hidden);
  int32_t MainItemCount() const { return int32_t(MainItems.size()); }

  virtual TMainMenuItem* CreateMainMenuItem(TMainMenuItem* Previous, const core::UString& Caption,
                                            TMenuDesc* Menu) = 0;
  // Shows the description (the request's reference is held meanwhile).
  virtual void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) = 0;
  virtual void SetHostFlag(uint8_t Flag) { HostFlag = Flag; }
  virtual void UpdateMenuBar() {}
  virtual bool IsPopupPending() { return PendingPopup != nullptr; }
  // True while a popup of these services is shown.
  bool IsShowing() const { return Showing_; }

  // Removes Item from MainItems and renumbers; for TMainMenuItem.Dispose.
  void RemoveMainItem(TMainMenuItem* Item);

 protected:
  // Frees the main items, leaves the posted events, detaches requests.
  void Dispose() override;

 private:
  void HandlePopupEvent(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data);
  void ShowQueued(TPopupData* Data);
  bool Showing_ = false;
  bool Disposed_ = false;
  uint64_t AppSerial_ = 0;  // the application PopupEventId belongs to
  std::vector<core::TRef<TPopupData>> Queued_;  // requests that came while a menu was open
  // Every request alive that still names these services (not counted): the
  // services detach them all when they go, not only the last one posted.
  std::vector<TPopupData*> Requests_;
  friend class TPopupData;
};

// The factory hooks the window-system unit fills at start-up. Form and
// Styles are borrowed; the answers carry the caller's reference. Shell
// menus: the first Count of Names (2147483647: all of them), file names
// inside the folder Folder.
using TCreateMenuServicesProc = TMenuServices* (*)(TKrForm* Form, TColorStyles* Styles);
using TCreateShellMenuProc = TMenuDesc* (*)(const core::UString& Folder, std::span<const core::UString> Names,
                                            int32_t Count);
extern TCreateMenuServicesProc CreateMenuServicesHook;  // nil until installed
extern TCreateShellMenuProc CreateShellMenuHook;        // never nil; answers nil until installed
// Marked by whoever fills the slots above.
extern ::core::THookEntry CreateMenuServicesHookEntry;
extern ::core::THookEntry CreateShellMenuHookEntry;
constexpr int32_t kAllShellNames = 2147483647;

// The shell's context menu of one file or folder through CreateShellMenuHook
// (its parent folder, with the separator, and its last element as the one
// name); nil, the hook not called, when the path has no last element. The
// answer carries the caller's reference.
TMenuDesc* GetShellMenuForPath(const core::UString& Path);

// The radio and checked bits of an entry's state, as the menu builder reads them.
constexpr bool TestFlagBit0(const TMenuItemDesc& Item) { return (Item.State & kMenuStateRadio) != 0; }
constexpr bool TestFlagBit1(const TMenuItemDesc& Item) { return (Item.State & kMenuStateChecked) != 0; }

// The services of a form through the hook; nil without one.
TMenuServices* CreateMenuServices(TKrForm* Form, TColorStyles* Styles);

}  // namespace gui
