// Native menus: a tree of menu objects (TKrMenu with TKrMenuItem entries)
// that makes its window-system menu handles only while a menu is shown (a
// tracked popup) or attached (a form's bar), routes the menu messages of its
// owner window back to itself, and takes its command ids from one
// process-wide id set.
//
// Command ids: the set starts with 256 bits and id 0 in use (0 is never an
// item's id); a new item takes the lowest free id, the set doubling when
// full; destroying the item frees it. The window system carries ids in 16
// bits, so ids stop at kMaxMenuId: past it AllocMenuCommandId refuses (0, an item
// that cannot be chosen) rather than hand out an id that the window system
// would truncate onto a live item's.
//
// Helpers bind a tree to its owner window: TKrPopupMenuHelper to a hidden
// window of the class "PopupMenuCallbackHelper" for TrackPopupMenuAt,
// TKrMainMenuHelper to a form's window for AttachMenuBar.
//
// Ownership: a menu owns its items, an item owns its submenu; Source is not
// owned; a helper is owned by whoever set it (TrackPopupMenuAt, the bar).
// Threads: the GUI thread only (the window API asserts it for subclassing).
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/hooks.h"
#include "gui/core/input_types.h"
#include "gui/core/wnd_api.h"
#include "platform/fonts/fonts.h"
#include "platform/window/menus.h"

namespace gui {

class TWinFormController;
class TKrMenu;
class TKrMenuItem;

using HMENU = platform::HMENU;

// --- command ids ---------------------------------------------------------------------

constexpr int32_t kMaxMenuId = 0xFFFF;
constexpr int32_t kInitialMenuIds = 256;

// The lowest free id, marked used (the set doubling first when it is full);
// 0 when every id up to kMaxMenuId is in use.
int32_t AllocMenuCommandId();
// Frees an id (0 and ids outside the set are ignored).
void ReleaseMenuCommandId(int32_t Id);
// Marks First .. Last used, growing the set by doubling until Last fits.
// Refused (false, nothing taken) when Last < First, First < 1 or Last is past
// kMaxMenuId.
bool ReserveMenuCommandIds(int32_t First, int32_t Last);
// The highest id in use (0 when only id 0 is).
int32_t HighestMenuId();
bool IsMenuIdUsed(int32_t Id);
// The set's size in bits; for tests.
int32_t MenuIdSetSize();

// --- the tree ------------------------------------------------------------------------

// TKrMenuItem flag bits.
constexpr uint8_t kmfDefault = 1, kmfRadio = 2, kmfChecked = 4, kmfHidden = 8, kmfDisabled = 16;
// ItemChanged kinds.
constexpr int32_t kItemDeleted = 0, kItemChanged = 1, kItemInserted = 2;

using TKrMenuEvent = core::TKeptMethod<void(TKrMenu* Menu)>;
using TKrMenuItemEvent = core::TKeptMethod<void(TKrMenuItem* Item)>;
// Rect in the device context's pixels; DC is bound to the menu's pixels.
using TKrDrawItemEvent =
    core::TKeptMethod<void(TKrMenuItem* Item, platform::HDC DC, const core::TRect& Rect, bool Selected)>;
// Width and Height in pixels, preset to the system's values.
using TKrMeasureItemEvent = core::TKeptMethod<void(TKrMenuItem* Item, int32_t& Width, int32_t& Height)>;

class TKrMenuHelper : public core::TRefObject {
 public:
  TKrMenu* Menu = nullptr;  // the root of the tree served (borrowed)
  // A new empty handle for a menu of the tree.
  virtual HMENU CreateHandle() = 0;
  // The window that receives the menu messages.
  virtual HWND OwnerWindow() = 0;
  // Refills Menu's handle (as it opens).
  virtual void Rebuild(TKrMenu* Menu);
  // A change of an item of a shown menu; Item nil (kind 1): changes held
  // back by BeginUpdate, the whole menu.
  virtual void ApplyItemChange(TKrMenu* /*Menu*/, TKrMenuItem* /*Item*/, int32_t /*Kind*/) {}
  virtual void MenuChanged(TKrMenu* /*Menu*/) {}
};

class TKrMenuItem : public core::TRefObject {
 public:
  // Takes a command id.
  TKrMenuItem();

  uint8_t Flags() const { return Flags_; }
  TKrMenu* Owner() const { return Owner_; }
  TKrMenu* SubMenu() const { return SubMenu_; }
  const core::UString& Caption() const { return Caption_; }
  // The caption, then a tab and the shortcut's text when there is a shortcut.
  core::UString Text() const;
  int32_t CommandId() const { return CommandId_; }
  const TKeyShortcut& ShortCut() const { return ShortCut_; }
  bool IsSeparator() const { return Caption_ == u"-"; }

  void SetCaption(const core::UString& Caption);
  void SetFlags(uint8_t Flags);
  // Takes over the caller's reference to SubMenu (nil removes); the old one is freed.
  void SetSubMenu(TKrMenu* SubMenu);
  void SetShortCut(const TKeyShortcut& ShortCut);
  // The record the item is inserted with (hidden items are not inserted).
  platform::TMenuItemInfo MakeInfo(bool OwnerDraw) const;

  // Tells the owner (kind 1).
  virtual void Changed();
  // Calls OnClick.
  virtual void Click();
  TKrMenuItemEvent OnClick;

 protected:
  // Frees the id, leaves the owner (kind 0), frees the submenu.
  void Dispose() override;

 private:
  friend class TKrMenu;
  uint8_t Flags_ = 0;
  TKrMenu* Owner_ = nullptr;
  TKrMenu* SubMenu_ = nullptr;  // owned
  core::UString Caption_;
  int32_t CommandId_ = 0;
  TKeyShortcut ShortCut_{0, 0, 0};
};

class TKrMenu : public core::TRefObject {
 public:
  TKrMenu();

  HMENU Handle = 0;                  // while shown or attached
  TKrMenuHelper* Helper = nullptr;   // borrowed; shared by the tree while shown
  core::TRefObject* Source = nullptr;  // the owner's, not owned
  TKrMenuEvent OnPopup;
  uint8_t OwnerDraw = 0;
  TKrDrawItemEvent OnDrawItem;
  TKrMeasureItemEvent OnMeasureItem;
  int32_t UpdateCount = 0;
  bool Dirty = false;

  int32_t Count() const { return Items_->Count(); }
  // An index outside 0 .. Count-1 fails an assertion.
  TKrMenuItem* GetItem(int32_t Index) const;
  int32_t IndexOf(const TKrMenuItem* Item) const { return Items_->IndexOf(Item); }
  TKrMenuItem* AddItem();
  // Index clamped to 0 .. Count.
  TKrMenuItem* InsertItem(int32_t Index);
  // Frees the item; false for a bad index.
  bool DeleteItem(int32_t Index);
  bool RemoveItem(TKrMenuItem* Item);
  void BeginUpdate() { ++UpdateCount; }
  void EndUpdate();

  // Sets Helper on every menu of the tree, replacing others when Replace,
  // else only where none is set; nil clears it everywhere.
  void SetTreeHelper(TKrMenuHelper* NewHelper, bool Replace);
  // Forgets the handles of the whole tree (without destroying them).
  void ForgetHandles();

  virtual void Rebuild();
  // Depth first; true when found (an explorer menu may answer true with no item).
  virtual bool FindItemById(int32_t Id, TKrMenuItem*& Item);
  virtual void HandleMessage(THookMessage& Message, bool& Handled);
  virtual void DoPopup();
  virtual void ItemChanged(TKrMenuItem* Item, int32_t Kind);
  virtual uint8_t GetFlag() { return Flag_; }
  virtual void SetFlag(uint8_t Flag);

 protected:
  // Frees the items, last first, then the list.
  void Dispose() override;
  // Tells the helper that the menu changed (Dirty while updating).
  void Changed();

 private:
  friend class TKrMenuItem;
  void Unlink(TKrMenuItem* Item);
  core::TList* Items_ = nullptr;  // owned TKrMenuItem references
  uint8_t Flag_ = 0;
};

// The hidden window's helper of TrackPopupMenuAt.
class TKrPopupMenuHelper : public TKrMenuHelper {
 public:
  // Makes the hidden window (registering its class on first use) and routes
  // its messages to the root menu.
  TKrPopupMenuHelper();
  HWND Window = 0;
  TWndProc PreviousProc = nullptr;
  bool SelectFirst = false;
  HMENU CreateHandle() override { return platform::CreatePopupMenu(); }
  HWND OwnerWindow() override { return Window; }
  // Refills the menu; with SelectFirst, a Down key press is queued so that
  // the first item is highlighted.
  void Rebuild(TKrMenu* Menu) override;

 protected:
  void Dispose() override;

 private:
  int32_t WindowMethod(TWindowMessage& Message);
};

// The bar's helper of a form.
class TKrMainMenuHelper : public TKrMenuHelper {
 public:
  TKrMainMenuHelper(TWinFormController* Form, HWND FormWindow);
  HWND FormWindow = 0;
  TWinFormController* Form = nullptr;  // borrowed
  HMENU CreateHandle() override;
  HWND OwnerWindow() override { return FormWindow; }
  void ApplyItemChange(TKrMenu* Menu, TKrMenuItem* Item, int32_t Kind) override;
  void MenuChanged(TKrMenu* Menu) override;

 protected:
  // Removes its message hook.
  void Dispose() override;

 private:
  void HookMethod(core::TRefObject* Sender, THookMessage& Message, bool& Handled);
  THookMethod Hook() { return THookMethod::Of<&TKrMainMenuHelper::HookMethod>(this); }
};

// Shows the tree as a popup at the desktop point (X, Y) and answers the
// chosen item (held for the caller) after its Click ran; nil for a nil menu
// or no choice. The item is clicked after the native menu is gone.
core::TRef<TKrMenuItem> TrackPopupMenuAt(TKrMenu* Menu, int32_t X, int32_t Y, bool SelectFirst);
// Makes Menu Form's bar; nothing when the form has no window.
void AttachMenuBar(TWinFormController* Form, TKrMenu* Menu);
// Takes the bar off its form (nothing when Menu is no attached bar).
void DetachMenuBar(TKrMenu* Menu);

}  // namespace gui
