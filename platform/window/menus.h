// Menus of the window system: menu handles with their items, popup menus
// tracked in a modal loop, and the menu bar strip of a top-level window.
//
// Linux desktops have no menus of the window system, so this layer draws
// them: a tracked popup is a top-level layered window per open level
// (painted here with the fonts layer), and a window's bar is an image strip
// of SM_CYMENU pixels kept with the window, shown in a band at the top of
// the window rectangle that the client area starts below (windows.h's
// MenuBarHeightOf). The owner window hears what the
// system's menus tell it: WM_INITMENUPOPUP before a menu opens (wParam: the
// menu, lParam: its position in the parent), WM_MEASUREITEM and WM_DRAWITEM
// for owner-drawn items (lParam: a TMeasureItemStruct / TDrawItemStruct),
// and WM_COMMAND (wParam: the item id, lParam 0) for a choice when the call
// did not ask for the id back.
//
// A tracked menu's windows are popups (windows.h: unmanaged, placed
// exactly) and the first level holds the pointer and the keyboard while the
// menus are open (GrabPopupInput), so a press outside the program reaches
// them too. The tracking loop takes the messages of the calling thread's
// queue: the mouse on a menu window highlights, opens and chooses; a button
// pressed elsewhere closes the menus; every key press goes to the menu (Up, Down,
// Home, End, Right and Left to open and close a level, Enter and Space to
// choose, Escape to close a level); WM_QUIT closes them and is queued again;
// everything else is dispatched as the loop would.
//
// Handles are counted from 1 and never reused. A failed call answers false
// (or 0), never raises. Threads: the GUI thread (one menu tracked at a time:
// a nested TrackPopupMenuEx answers 0 at once).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/layered_windows.h"
#include "platform/window/windows.h"

namespace platform {

using HMENU = uintptr_t;

constexpr uint32_t WM_DRAWITEM = 0x002B;
constexpr uint32_t WM_MEASUREITEM = 0x002C;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_INITMENUPOPUP = 0x0117;

// MENUITEMINFO masks, types and states.
constexpr uint32_t MIIM_STATE = 0x01, MIIM_ID = 0x02, MIIM_SUBMENU = 0x04, MIIM_CHECKMARKS = 0x08,
                   MIIM_TYPE = 0x10, MIIM_DATA = 0x20, MIIM_STRING = 0x40, MIIM_BITMAP = 0x80,
                   MIIM_FTYPE = 0x100;
constexpr uint32_t MFT_STRING = 0, MFT_OWNERDRAW = 0x100, MFT_RADIOCHECK = 0x200, MFT_SEPARATOR = 0x800;
constexpr uint32_t MFS_GRAYED = 0x03, MFS_DISABLED = 0x03, MFS_CHECKED = 0x08, MFS_HILITE = 0x80,
                   MFS_DEFAULT = 0x1000;
constexpr uint32_t MF_BYCOMMAND = 0, MF_BYPOSITION = 0x400;
// TrackPopupMenuEx flags.
constexpr uint32_t TPM_RIGHTBUTTON = 0x0002, TPM_RETURNCMD = 0x0100;
// The keys the tracking loop reads.
constexpr uint32_t kMenuKeyReturn = 0x0D, kMenuKeyEscape = 0x1B, kMenuKeySpace = 0x20, kMenuKeyEnd = 0x23,
                   kMenuKeyHome = 0x24, kMenuKeyLeft = 0x25, kMenuKeyUp = 0x26, kMenuKeyRight = 0x27,
                   kMenuKeyDown = 0x28;
// Owner-draw records.
constexpr uint32_t ODT_MENU = 1;
constexpr uint32_t ODA_DRAWENTIRE = 1;
constexpr uint32_t ODS_SELECTED = 0x01, ODS_GRAYED = 0x02, ODS_DISABLED = 0x04, ODS_CHECKED = 0x08,
                   ODS_DEFAULT = 0x20, ODS_HOTLIGHT = 0x40;

// The item record of InsertMenuItemW / SetMenuItemInfoW: only the fields
// Mask names are read or written.
struct TMenuItemInfo {
  uint32_t Size = 80;
  uint32_t Mask = 0;
  uint32_t Type = 0;   // MFT_*
  uint32_t State = 0;  // MFS_*
  uint32_t Id = 0;     // 16-bit command id
  HMENU SubMenu = 0;
  uintptr_t CheckedBitmap = 0, UncheckedBitmap = 0;
  uintptr_t ItemData = 0;
  std::u16string TypeData;  // the text; a tab starts the shortcut column
  uintptr_t ItemBitmap = 0;
};

struct TMeasureItemStruct {
  uint32_t CtlType = ODT_MENU, CtlID = 0, ItemID = 0;
  uint32_t ItemWidth = 0, ItemHeight = 0;  // pixels, set by the owner
  uintptr_t ItemData = 0;
};

struct TDrawItemStruct {
  uint32_t CtlType = ODT_MENU, CtlID = 0, ItemID = 0, ItemAction = ODA_DRAWENTIRE, ItemState = 0;
  HMENU Menu = 0;      // hwndItem: the menu of the item
  void* DC = nullptr;  // a device context of the fonts layer (platform::HDC) bound to the pixels
  TWindowRect Item;    // in the device context's pixels
  uintptr_t ItemData = 0;
};

HMENU CreatePopupMenu();
HMENU CreateMenu();
// Destroys the menu and, as the system does, every submenu of its items.
bool DestroyMenu(HMENU Menu);
bool IsMenu(HMENU Menu);
// Inserts before the item (a position, or the item with that id); a
// position at or past the end appends. False for an unknown menu or id.
bool InsertMenuItemW(HMENU Menu, uint32_t Item, bool ByPosition, const TMenuItemInfo& Info);
bool SetMenuItemInfoW(HMENU Menu, uint32_t Item, bool ByPosition, const TMenuItemInfo& Info);
bool GetMenuItemInfoW(HMENU Menu, uint32_t Item, bool ByPosition, TMenuItemInfo& Info);
// Removes the item (Flags: MF_BYPOSITION or MF_BYCOMMAND); DeleteMenu also
// destroys its submenu, RemoveMenu leaves it alive.
bool DeleteMenu(HMENU Menu, uint32_t Item, uint32_t Flags);
bool RemoveMenu(HMENU Menu, uint32_t Item, uint32_t Flags);
// -1 for an unknown menu.
int32_t GetMenuItemCount(HMENU Menu);
uint32_t GetMenuItemID(HMENU Menu, int32_t Position);

// Shows the popup Menu at the desktop point (X, Y) for Owner and tracks it
// until a choice or a cancel. With TPM_RETURNCMD the chosen id is answered
// (0: none); otherwise WM_COMMAND goes to Owner and the answer is 1 for a
// choice. 0 at once for an unknown menu or owner, or while a menu is tracked.
uint32_t TrackPopupMenuEx(HMENU Menu, uint32_t Flags, int32_t X, int32_t Y, TWindowHandle Owner);
// Closes the tracked menus (as a cancel) when the loop next looks.
void EndMenu();
bool IsMenuTracking();
// The open levels' windows, outermost first; for tests and tools.
std::vector<TWindowHandle> TrackedMenuWindows();
// The desktop rectangle of item Position of an open popup level or of
// Window's bar; false when it is not shown.
bool GetMenuItemRect(TWindowHandle Window, HMENU Menu, int32_t Position, TWindowRect& Rect);

// Puts Menu (a CreateMenu handle, or 0 for none) on the top-level window as
// its bar and draws it. The window rectangle stays as it is: a bar takes its
// band off the top of the client area, and 0 gives the band back; when the
// client size changes so, the window hears WM_SIZE and is invalidated
// whole. False for an unknown window; a child window keeps no bar band.
bool SetMenu(TWindowHandle Window, HMENU Menu);
HMENU GetMenu(TWindowHandle Window);
// Lays the bar out again (WM_MEASUREITEM for owner-drawn items) and paints
// it (WM_DRAWITEM); the strip's image is what GetMenuBarImage answers and
// what the backend shows above the client area.
bool DrawMenuBar(TWindowHandle Window);
// The strip's pixels (premultiplied B, G, R, A, opaque; Position: the
// strip's desktop place); false without a bar.
bool GetMenuBarImage(TWindowHandle Window, TLayeredImage& Image);
// Shows the bar's image again in the band of the window's native window
// (after an exposure); false without a bar or a window to show it in.
bool ShowMenuBarBand(TWindowHandle Window);
// The window that takes the pointer input of Window's bar in the strip's own
// pixels (what falls on the band goes there too); 0 without a shown bar.
TWindowHandle MenuBarStrip(TWindowHandle Window);
// Opens the bar item at Position as the user's click on it does: its
// submenu is tracked below it and a choice goes to the window as WM_COMMAND
// (an item without submenu posts its own id). False without a bar, for a
// bad position or a disabled item.
bool TrackMenuBarItem(TWindowHandle Window, int32_t Position);
// The bar item under a point of the strip (its own pixels), or -1.
int32_t MenuBarItemAt(TWindowHandle Window, int32_t X, int32_t Y);

// The colours this desktop paints menus with (0x00BBGGRR).
constexpr uint32_t kMenuColor = 0xF0F0F0, kMenuTextColor = 0x000000, kMenuHighlightColor = 0xFF9933,
                   kMenuHighlightTextColor = 0xFFFFFF, kMenuGrayTextColor = 0x6D6D6D;

// The menu handles alive; for tests (leaks).
int32_t MenuHandleCount();

}  // namespace platform
