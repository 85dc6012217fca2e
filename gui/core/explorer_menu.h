// The shell's context menu of a set of files inside a native menu
// (TKrExplorerMenu over render3d::TShellMenu: "open" and "show in folder"),
// the ":shell" menu descriptions made of it, and item-identifier lists
// (PIDLs) with their allocator.
//
// Command ids lent to the shell: when the menu first opens it takes the ids
// from one above the highest in use up to kMaxMenuId (the window system's
// ids are 16-bit), and keeps the range it used until it is destroyed; when
// no two ids are left above the highest in use, the shell adds nothing
// rather than take ids that would wrap onto live items.
//
// Identifier lists: a run of items, each a little-endian 16-bit size (the
// size field included) and its bytes, ended by a 16-bit 0; an item here
// holds one name in UTF-16. Lists are memory of this unit's allocator.
//
// Failure: shell calls that fail leave the menu empty; nothing raises.
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/types.h"
#include "gui/core/native_menus.h"
#include "render3d/shell_routines.h"

namespace gui {

class TMenuDesc;

class TKrExplorerMenu : public TKrMenu {
 public:
  // Folder: a folder path; Names: file names in it joined by ";" (a name
  // holding ";" cannot be given so: use the list form).
  TKrExplorerMenu(HWND OwnerWindow, const core::UString& Folder, const core::UString& Names);
  // Names: the file names in Folder, each whole.
  TKrExplorerMenu(HWND OwnerWindow, const core::UString& Folder, const std::vector<core::UString>& Names);

  core::TRef<render3d::TShellMenu> ShellMenu;  // nil when the shell offered none
  int32_t FirstCommandId = 0, LastCommandId = 0;  // lent to the shell; 0: none yet

  // Fills an empty native menu with the shell's commands.
  void Rebuild() override;
  // An id of the lent range runs its shell command (found, Item nil).
  bool FindItemById(int32_t Id, TKrMenuItem*& Item) override;
  // Only this menu's WM_INITMENUPOPUP, and WM_COMMAND.
  void HandleMessage(THookMessage& Message, bool& Handled) override;

 protected:
  // Gives the lent ids back.
  void Dispose() override;
};

// A ":shell" description whose NativeMenu is an explorer menu of the first
// Count of Names in Folder, holding one separator entry; nil when the shell
// offers no menu. The hook CreateShellMenuHook is set to it.
TMenuDesc* CreateShellMenuDesc(const core::UString& Folder, std::span<const core::UString> Names,
                               int32_t Count);

// --- identifier lists ------------------------------------------------------------------

using TItemIdList = uint8_t;

// Allocator memory of Size bytes (zeroed); nil for Size < 2 or above 1 MiB.
TItemIdList* AllocPidl(int32_t Size);
// Frees a list this allocator made (List cleared, true); false otherwise.
bool FreePidl(TItemIdList*& List);
// Bytes including the terminator; 0 for nil or a list without a terminator
// within 1 MiB.
int32_t PidlSize(const TItemIdList* List);
// First without its terminator, then Second; nil when either is unreadable.
TItemIdList* ConcatPidls(const TItemIdList* First, const TItemIdList* Second);
// A list of one item per name, in order.
TItemIdList* PidlOfNames(const std::vector<core::UString>& Names);
// The names of a list's items; false for an unreadable list.
bool NamesOfPidl(const TItemIdList* List, std::vector<core::UString>& Names);

// The list of Path inside Folder (nil: the desktop, the root of the file
// system): parsed whole, or split at the first separator ("/" or "\"; a
// leading "\\server" or a drive with its separators is one part), the first
// part matched in the folder and the rest parsed inside it. Attributes: the
// last item's. False when a part is not found.
bool ParseShellPath(render3d::TShellFolder* Folder, const core::UString& Path, TItemIdList*& List,
                    uint32_t& Attributes);

}  // namespace gui
