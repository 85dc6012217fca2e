// Windows: handles, the parent chain, placement, visibility and the window
// procedure that messages are sent to.
//
// A window is a record here; a windowing backend (SetWindowBackend) gives
// top-level windows a real window of the system. A child window has no system
// window of its own: it is a viewport of its top-level ancestor, placed in its
// parent's client coordinates, and mouse input reaches it in those terms.
//
// Threads: the table is locked, so handles may be made, moved and looked up
// from any thread; SendWindowMessage calls the procedure on the calling thread
// without holding the table lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window/monitors.h"

namespace platform {

using TWindowHandle = uintptr_t;
using TWindowRect = TMonitorRect;

struct TWindowPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TWindowPoint&) const = default;
};

// Message numbers this layer and its users exchange.
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_MOUSEFIRST = 0x0200;  // WM_MOUSEMOVE
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_MOUSELAST = 0x020D;  // WM_XBUTTONDBLCLK

// The position of a mouse message: signed 16-bit X and Y in the low 32 bits.
constexpr int64_t MakePointParam(int32_t X, int32_t Y) {
  return int64_t(uint32_t(uint16_t(int16_t(X))) | uint32_t(uint16_t(int16_t(Y))) << 16);
}
constexpr TWindowPoint PointOfParam(int64_t Param) {
  return {int16_t(uint16_t(Param & 0xFFFF)), int16_t(uint16_t((Param >> 16) & 0xFFFF))};
}

// Answers a message; the default procedure answers 0.
using TWindowProc =
    std::function<intptr_t(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam)>;

struct TWindowParams {
  TWindowHandle Parent = 0;  // 0: a top-level window
  TWindowRect Rect;          // in the parent's client coordinates (desktop for top-level)
  bool Visible = false;
  std::string ClassName;
  TWindowProc Proc;  // empty: the default procedure
  // A handle only: a top-level window the backend never gives a system
  // window (nothing to show, no events, no GL surface).
  bool Bare = false;
  // A top-level window that will show layered (per-pixel-alpha) images: under
  // a compositing window manager the backend gives it a 32-bit ARGB visual.
  bool PerPixelAlpha = false;
  // A top-level popup (a drop-down list, a menu): the window manager never
  // frames, lists or places it (override-redirect on X11), so it shows
  // exactly where it is put; while it grabs the input (GrabPopupInput) a
  // press outside it closes it.
  bool Popup = false;
};

// A new window; 0 when the parent does not exist.
TWindowHandle CreateWindowHandle(const TWindowParams& Params);
// Destroys the window and its children; false for an unknown handle.
bool DestroyWindowHandle(TWindowHandle Window);
bool IsWindowHandle(TWindowHandle Window);
TWindowHandle GetParentWindow(TWindowHandle Window);
// Makes Owner (or 0: none) the owner of the top-level window Window, as a
// window made with Owner as its parent has it: DestroyWindow destroys a
// window's owned windows first. False for an unknown handle or a child.
bool SetWindowOwner(TWindowHandle Window, TWindowHandle Owner);
std::string GetWindowClassName(TWindowHandle Window);
// Moves and sizes without activation or z-order change.
bool SetWindowRect(TWindowHandle Window, const TWindowRect& Rect);
// The rectangle in the parent's client coordinates (the normal position).
bool GetWindowRect(TWindowHandle Window, TWindowRect& Rect);
// Stores the rectangle the system reports (a move or resize the window
// manager made) without asking the backend to move the window again.
bool NoteWindowRect(TWindowHandle Window, const TWindowRect& Rect);
// Stores the show command of a maximise, minimise or restore the window
// manager made, likewise without asking the backend again, and whether a
// minimised window comes back maximised.
bool NoteShowCommand(TWindowHandle Window, uint32_t ShowCmd, bool RestoresMaximized);
// The show commands that leave a window minimised (SW_SHOWMINIMIZED,
// SW_MINIMIZE, SW_SHOWMINNOACTIVE, SW_FORCEMINIMIZE).
inline bool IsMinimizeCommand(uint32_t ShowCmd) {
  return ShowCmd == 2 || ShowCmd == 6 || ShowCmd == 7 || ShowCmd == 11;
}
bool ShowWindowHandle(TWindowHandle Window, bool Visible);
bool IsWindowShown(TWindowHandle Window);
// The desktop position of the window's client origin (below a top-level
// window's menu bar); false for an unknown handle.
bool ClientOrigin(TWindowHandle Window, TWindowPoint& Origin);
// The client area in its own coordinates: (0, 0) to the window's size, less
// the menu bar band of a top-level window; false for an unknown handle.
bool GetClientRect(TWindowHandle Window, TWindowRect& Rect);
// The band at the top of a top-level window's rectangle that its menu bar
// takes, in pixels: the client area starts below it. 0 for a window without
// a bar, a child window or an unknown handle. Every conversion between
// window, client and desktop coordinates asks this one answer.
int32_t MenuBarHeightOf(TWindowHandle Window);
// Reserves (Height > 0) or gives back (0) the bar band; the menus layer
// calls it as a bar is put on or taken off. The window rectangle stays:
// the client area shrinks or grows by the band. False for an unknown,
// child or negative height.
bool SetMenuBarHeight(TWindowHandle Window, int32_t Height);
// Calls the window's procedure; 0 for an unknown handle (a message to a
// window that is gone simply fails).
intptr_t SendWindowMessage(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam);
// The deepest visible child of Window containing Point (Window's client
// coordinates), or Window itself; Point becomes that window's client coordinates.
TWindowHandle ChildWindowAt(TWindowHandle Window, TWindowPoint& Point);

// Shows a top-level window full screen (exclusive mode) or windowed again.
// False for an unknown, child or bare window, or when the backend cannot
// (none installed: the request has nothing to change).
bool SetWindowFullScreen(TWindowHandle Window, bool FullScreen);

// Popups (TWindowParams::Popup). SetPopupWindow marks a top-level window
// that has no system window yet (made hidden, never shown); false for an
// unknown, child or already shown window.
bool SetPopupWindow(TWindowHandle Window, bool Popup);
bool IsPopupWindow(TWindowHandle Window);
// While a shown popup is open it holds the pointer and the keyboard: every
// press and key reaches it, and a button pressed outside its rectangle
// sends it WM_CLOSE (the press itself reaches no window). One popup grabs
// at a time: a new grab gives the old one's back first. Owner is the
// window the popup opened for (0: none). Without a
// windowing backend the grab is only recorded (PopupInputGrab), so headless
// runs can follow it. False for a window that is no shown popup, or when
// the window system refused. ReleasePopupInput is nothing unless Window
// holds the grab; destroying or hiding the popup releases it too.
bool GrabPopupInput(TWindowHandle Window, TWindowHandle Owner);
bool ReleasePopupInput(TWindowHandle Window);
// The popup holding the grab; 0 when none.
TWindowHandle PopupInputGrab();
// The window backend's report of a button pressed at the desktop point
// (X, Y) while a popup grabs: outside the popup's rectangle the popup gets
// WM_CLOSE and the answer is true (the press is spent).
bool NotePopupGrabPress(int32_t X, int32_t Y);

// The top-level ancestor of Window (Window itself for a top-level one; 0 for an unknown handle).
TWindowHandle TopLevelWindow(TWindowHandle Window);

// Rows of pixels to copy onto a window: Rows[y] points at row y's first
// pixel, BytesPerPixel 3 (blue, green, red) or 4 (blue, green, red, unused).
// Borrowed for the call.
struct TPixelRows {
  const uint8_t* const* Rows = nullptr;
  int32_t Width = 0, Height = 0;
  int32_t BytesPerPixel = 3;
};

// What a windowing backend does for top-level windows, and how GL reaches
// them: the EGL platform and native display, and the native window of a
// top-level window (0: none).
struct TWindowBackend {
  void (*Created)(TWindowHandle Window, const TWindowParams& Params) = nullptr;
  void (*Destroyed)(TWindowHandle Window) = nullptr;
  void (*Moved)(TWindowHandle Window, const TWindowRect& Rect) = nullptr;
  void (*Shown)(TWindowHandle Window, bool Visible) = nullptr;
  // A shown top-level window's show command (window_system.h's SW_ numbers):
  // maximise, minimise or restore it; the others leave its state as it is.
  void (*ShowState)(TWindowHandle Window, uint32_t ShowCmd) = nullptr;
  // Full screen on the window's monitor at the current display mode, or windowed again.
  bool (*FullScreen)(TWindowHandle Window, bool FullScreen) = nullptr;
  uintptr_t (*NativeWindow)(TWindowHandle TopLevel) = nullptr;
  // A modal message box (message_box.h) over Owner's window: the answer, or 0
  // when none could be shown.
  int32_t (*MessageBox)(TWindowHandle Owner, const std::u16string& Text, const std::u16string& Caption,
                        uint32_t Type) = nullptr;
  // Copies the W x H block of Source at (SX, SY) to (X, Y) of the window's
  // client area (both already clipped); false when it could not be shown.
  bool (*BlitRows)(TWindowHandle TopLevel, int32_t X, int32_t Y, int32_t W, int32_t H, const TPixelRows& Source,
                   int32_t SX, int32_t SY) = nullptr;
  // The pointer's desktop position as the window system has it now; false
  // when it cannot be asked (another thread than the backend's).
  bool (*CursorPos)(int32_t& X, int32_t& Y) = nullptr;
  // Grab (true) or give back (false) the pointer and the keyboard for the
  // shown popup Window (TWindowParams::Popup; Owner: the window it opened
  // for, 0 for none); false when the window system refused.
  bool (*PopupGrab)(TWindowHandle Window, TWindowHandle Owner, bool Grab) = nullptr;
  uint32_t EglPlatform = 0;
  void* NativeDisplay = nullptr;
};
void SetWindowBackend(const TWindowBackend& Backend);
TWindowBackend GetWindowBackend();

// Where Window's pixels show: the native window of its top-level ancestor
// and Window's client area in that native window's pixels (below the menu
// bar band, which the native window covers too). 0 without a backend window.
uintptr_t NativeWindowOf(TWindowHandle Window, TWindowRect& Viewport);

// The message record a hidden window's WndProc answers: Result is what the
// window procedure returns (0 unless WndProc sets it).
struct TDumbMessage {
  uint32_t Msg = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
  intptr_t Result = 0;
};

// A hidden window of the class "TDumbWindow" (a pop-up tool window, never
// shown) for interfaces that need a window handle, made by HandleNeeded or
// the first SetBounds. It is a bare handle (TWindowParams::Bare), so any
// thread may make one without touching the window system; its messages are
// answered on the thread that sends them, by the virtual WndProc.
//
// Failure: a class name taken by another procedure, or a window that cannot
// be made, throws std::logic_error (a fault of the program).
class TDumbWindow {
 public:
  TDumbWindow() = default;
  // Destroys the window (WndProc sees WM_DESTROY and WM_NCDESTROY while the
  // derived part is already gone: a derived class that answers them destroys
  // the window in its own destructor with DestroyHandle).
  virtual ~TDumbWindow();
  TDumbWindow(const TDumbWindow&) = delete;
  TDumbWindow& operator=(const TDumbWindow&) = delete;

  // Makes the window when there is none (position and size 0).
  void HandleNeeded();
  // Makes sure the window exists and moves and sizes it without showing it.
  void SetBounds(const TWindowRect& Rect);
  // Destroys the window now (nothing when there is none).
  void DestroyHandle();
  // 0 until made, and again once the window was destroyed.
  TWindowHandle Handle() const { return Handle_; }

 protected:
  // Every message of the window; the default answers as DefWindowProc.
  virtual void WndProc(TDumbMessage& Message);

 private:
  static intptr_t ClassProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam);
  TWindowHandle Handle_ = 0;
  // The window whose messages come here (kept until WM_NCDESTROY, after Handle_ is cleared).
  TWindowHandle Bound_ = 0;
};

}  // namespace platform
