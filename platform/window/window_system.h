// The window system as the GUI layer calls it: window classes and window
// procedures, window longs, text, enabling, capture, the destroy order and
// the message queues of threads.
//
// Windows made here are records of windows.h's table. A top-level window
// made without WS_VISIBLE is a bare handle until it is first shown: only
// then does the windowing backend give it its system window (a window never
// shown, such as the application's hidden one, never touches the backend).
//
// Messages: SendMessage calls the procedure on the calling thread;
// PostMessage queues the message on the queue of the window's thread
// (TLoopMessage with its window), PostThreadMessage on a thread's queue. A
// thread has a queue once its message loop registered one (SetThreadQueue).
//
// Handles are never reused while the process runs, so IsWindow never takes a
// freed handle for a live window.
//
// Threads: window calls belong to the window's thread, except PostMessage,
// PostThreadMessage and IsWindow, which any thread may call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/event_loop.h"
#include "platform/window/windows.h"

namespace platform {

// A window procedure: (window, message, wParam, lParam) -> result.
using TWndProcPtr = intptr_t (*)(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam);

constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_SETTEXT = 0x000C;
constexpr uint32_t WM_GETTEXT = 0x000D;
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_CANCELMODE = 0x001F;
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_NCDESTROY = 0x0082;
constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_CLIPBOARDUPDATE = 0x031D;

constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;

constexpr int32_t GWLP_WNDPROC = -4;
constexpr int32_t GWLP_HWNDPARENT = -8;
constexpr int32_t GWL_STYLE = -16;
constexpr int32_t GWL_EXSTYLE = -20;
constexpr int32_t GWLP_USERDATA = -21;

struct TWindowClassInfo {
  std::u16string Name;  // not empty
  uint32_t Style = 0;
  TWndProcPtr WndProc = nullptr;  // required
};

// The system's static text class: a window that keeps its text.
inline constexpr char16_t kStaticClassName[] = u"STATIC";

// The class's atom (above 0); 0 when the name is empty, taken, or no procedure is given.
uint16_t RegisterWindowClass(const TWindowClassInfo& Info);
// False for an unknown class or one that still has windows.
bool UnregisterWindowClass(const std::u16string& Name);
// The registered record of the class Name (the system's classes included); false when none.
bool GetWindowClassInfo(const std::u16string& Name, TWindowClassInfo& Info);

struct TCreateWindowArgs {
  uint32_t ExStyle = 0;
  std::u16string ClassName, Caption;
  uint32_t Style = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  TWindowHandle Parent = 0;  // the parent with WS_CHILD, else the owner
  void* CreateParam = nullptr;
};

// Sends WM_NCCREATE (0 refuses) and WM_CREATE (-1 refuses; lParam points at
// the args); 0 for an unknown class, an unknown parent or a refusal.
TWindowHandle CreateWindowEx(const TCreateWindowArgs& Args);
// WM_DESTROY to the window, then to its children (parent first), then
// WM_NCDESTROY children first; the capture is released. False for an unknown window.
bool DestroyWindow(TWindowHandle Window);
bool IsWindow(TWindowHandle Window);

// GWLP_WNDPROC, GWLP_HWNDPARENT (the parent, or the owner of a top-level
// window), GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA; 0 for an unknown window or index.
intptr_t GetWindowLongPtr(TWindowHandle Window, int32_t Index);
// The previous value; 0 for an unknown window or index (the window's parent
// cannot be changed this way). A style change (GWL_STYLE, GWL_EXSTYLE) is
// first sent as WM_STYLECHANGING (wParam: the index as an unsigned number,
// lParam: a TStyleChange the window may rewrite New of).
intptr_t SetWindowLongPtr(TWindowHandle Window, int32_t Index, intptr_t Value);
constexpr uint32_t WM_STYLECHANGING = 0x007C;
struct TStyleChange {
  uint32_t Old = 0, New = 0;
};

// The window procedure's answer; 0 for an unknown window.
intptr_t SendMessage(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam);
intptr_t CallWindowProc(TWndProcPtr Proc, TWindowHandle Window, uint32_t Message, uint64_t WParam,
                        int64_t LParam);
// The default answers: WM_NCCREATE 1; WM_CLOSE destroys the window;
// WM_SETTEXT stores the text (lParam: zero-terminated UTF-16) and answers 1;
// WM_GETTEXTLENGTH; WM_GETTEXT copies up to wParam - 1 characters and a zero
// into lParam's buffer and answers the count; WM_MOUSEWHEEL of a child goes
// to its parent; everything else 0.
intptr_t DefWindowProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam);

// Any thread. Queues on the window's thread; false for an unknown window or
// a thread without a queue.
bool PostMessage(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam);
// The window's thread. Queues ahead of everything its queue holds, so the
// next message taken is this one (from another thread: PostMessage).
bool PostMessageFirst(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam);
// Any thread. False when the thread has no queue.
bool PostThreadMessage(uint32_t ThreadId, uint32_t Message, uint64_t WParam, int64_t LParam);
// Queues WM_QUIT (wParam = ExitCode) on the calling thread's queue.
bool PostQuitMessage(int32_t ExitCode);
// Registers (or with nil removes) the calling thread's queue; the loop
// outlives the registration.
void SetThreadQueue(TEventLoop* Loop);
// The deepest visible window of this process under a desktop point: the
// top-level windows are taken newest first (the one made last lies on top),
// then their children. 0 when none of ours is there (windows of other
// programs are not seen).
TWindowHandle WindowFromPoint(TWindowPoint Point);

// The calling thread's queue; nil when it has none.
TEventLoop* ThreadQueue();
// The thread a window was made on; 0 for an unknown window.
uint32_t GetWindowThreadId(TWindowHandle Window);
// Sends the message to its window (the thread's own messages, Window 0, go nowhere).
intptr_t DispatchMessage(const TLoopMessage& Message);

bool SetWindowText(TWindowHandle Window, const std::u16string& Text);
std::u16string GetWindowText(TWindowHandle Window);
// The previous state: true when the window was disabled before.
bool EnableWindow(TWindowHandle Window, bool Enable);
bool IsWindowEnabled(TWindowHandle Window);
// Placement: the show command (SW_ numbers) and the normal (restored)
// rectangle. Setting it never shows or hides the window: a hidden window
// keeps being hidden and shows in that state when it is shown.
struct TWindowPlacement {
  uint32_t ShowCmd = 1;
  TWindowRect NormalRect;
  // Minimised from the maximised state: a restore maximises it again.
  bool RestoresMaximized = false;
};
bool GetWindowPlacement(TWindowHandle Window, TWindowPlacement& Placement);
bool SetWindowPlacement(TWindowHandle Window, const TWindowPlacement& Placement);
// Shows (any command but 0) or hides (0) the window and records the command
// in its placement; the previous visibility (false for an unknown window).
// Minimising a maximised window marks it to restore maximised; a restore (9)
// of a window so marked maximises it.
bool ShowWindow(TWindowHandle Window, uint32_t ShowCmd);

// The keyboard focus of the calling thread: the window that key messages go
// to while its top-level window has the system's keyboard (else the
// top-level window itself takes them). SetFocus answers the previous focus
// (0: none): WM_KILLFOCUS (wParam: the new one) to it, then WM_SETFOCUS
// (wParam: the previous one) to the new one; nothing changes for the window
// that has it, and a window that does not exist or belongs to another thread
// is refused (0). Window 0 takes the focus away. A destroyed focus window
// leaves the thread without focus.
TWindowHandle SetFocus(TWindowHandle Window);
TWindowHandle GetFocus();
// The focus of the thread that made Window's top-level window when it lies
// inside that window, else the top-level window itself (0 for an unknown
// window): where the keyboard input of that top-level window goes. Any thread.
TWindowHandle KeyboardTarget(TWindowHandle TopLevel);

// The capture of the process (one window); SetCapture answers the previous one.
TWindowHandle SetCapture(TWindowHandle Window);
bool ReleaseCapture();
TWindowHandle GetCapture();

}  // namespace platform
