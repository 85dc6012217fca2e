// What a top-level window asks of the desktop's window manager: whether it
// is framed, whether the user may resize it, its type, its buttons, staying
// on top, taking the keyboard focus, a dark title bar, and the owner it is
// transient for. The hints are kept per window and applied by the windowing
// backend when the window gets its system window and whenever they change;
// without a backend they are only kept (what tests of headless runs read).
//
// Also here: what the window manager reports back to windows given hints (the frame it drew, a move
// or resize made by the user) and the few requests the desktop offers for a
// window (flashing for attention, the input method's place).
//
// Threads: the GUI thread (the backend's calls belong to it); the table is locked.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/windows.h"

namespace platform {

// Motif function and decoration bits as the window manager reads them.
constexpr uint32_t kWmFuncResize = 0x02, kWmFuncMove = 0x04, kWmFuncMinimize = 0x08, kWmFuncMaximize = 0x10,
                   kWmFuncClose = 0x20;
constexpr uint32_t kWmDecorBorder = 0x02, kWmDecorResize = 0x04, kWmDecorTitle = 0x08, kWmDecorMenu = 0x10,
                   kWmDecorMinimize = 0x20, kWmDecorMaximize = 0x40;

struct TWindowManagerHints {
  uint32_t Functions = kWmFuncResize | kWmFuncMove | kWmFuncMinimize | kWmFuncMaximize | kWmFuncClose;
  uint32_t Decorations = kWmDecorBorder | kWmDecorResize | kWmDecorTitle | kWmDecorMenu | kWmDecorMinimize |
                         kWmDecorMaximize;
  bool UserResizable = true;  // false: the size hints pin the current size
  bool Utility = false;       // a tool window (_NET_WM_WINDOW_TYPE_UTILITY)
  bool Topmost = false;       // kept above other windows (_NET_WM_STATE_ABOVE)
  bool TakesFocus = true;     // false: shown and clicked without taking the keyboard (the X input hint)
  bool DarkTitle = false;     // the "dark" theme variant for the frame (_GTK_THEME_VARIANT)
  TWindowHandle TransientFor = 0;  // the owner's top-level window; 0: none
  int32_t MinWidth = 0, MinHeight = 0;  // the smallest size the user may give it; 0: none
  bool operator==(const TWindowManagerHints&) const = default;
};

// Stores the hints of a top-level window and applies them; false for an
// unknown window. Setting the hints it has changes nothing.
bool SetWindowManagerHints(TWindowHandle Window, const TWindowManagerHints& Hints);
// False (Hints untouched) for an unknown window or one never given hints.
bool GetWindowManagerHints(TWindowHandle Window, TWindowManagerHints& Hints);

// The frame the window manager drew round the window (left, top, right,
// bottom thickness in pixels); false when it published none.
bool GetWindowFrameExtents(TWindowHandle Window, TWindowRect& Extents);
// The title the window manager shows for the window (its caption); false
// when it has no system window yet (the backend takes the window's text
// when it makes one).
bool SetSystemWindowTitle(TWindowHandle Window, const std::u16string& Title);
// Asks the window manager to activate the window (raise it and give it the
// keyboard); false when nothing can.
bool ActivateSystemWindow(TWindowHandle Window);
// Asks for the user's attention (the task bar entry or frame flashes); false
// when nothing can show it.
bool FlashWindowForAttention(TWindowHandle Window);
// Where the input method shows its composition (client coordinates of the
// window; an empty rectangle: no preference).
bool SetTextInputPlace(TWindowHandle Window, const TWindowRect& Rect);

// The backend's report of a move or resize the window manager made (Rect:
// the client area in desktop coordinates): the stored rectangle follows
// without asking the system again, then the window gets the message of the
// report (window_manager_hints.cpp: WM_SIZING for a size change, with lParam
// pointing at a TWindowRect the window may change, then WM_WINDOWPOSCHANGED).
void ReportSystemWindowRect(TWindowHandle Window, const TWindowRect& Rect);

// The backend's report of a maximise, minimise or restore the window manager
// made (Kind: SIZE_MAXIMIZED, SIZE_MINIMIZED or SIZE_RESTORED; MaximizedBehind:
// a minimised window the system keeps maximised underneath): the stored
// show command follows without asking the system again, then the window gets
// WM_SIZE (wParam the kind, lParam the client width and height in its low and
// high words) and WM_WINDOWPOSCHANGED, where forms read their window state.
void ReportSystemWindowState(TWindowHandle Window, uint32_t Kind, bool MaximizedBehind = false);

constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
constexpr uint32_t WM_SIZING = 0x0214;

// The backend's side (sdl_backend.cpp installs it).
struct TWindowManagerBackend {
  void (*Apply)(TWindowHandle Window, const TWindowManagerHints& Hints) = nullptr;
  bool (*FrameExtents)(TWindowHandle Window, TWindowRect& Extents) = nullptr;
  bool (*Flash)(TWindowHandle Window) = nullptr;
  bool (*Activate)(TWindowHandle Window) = nullptr;
  bool (*Title)(TWindowHandle Window, const std::u16string& Title) = nullptr;
  bool (*TextInputPlace)(TWindowHandle Window, const TWindowRect& Rect) = nullptr;
};
void SetWindowManagerBackend(const TWindowManagerBackend& Backend);

}  // namespace platform
