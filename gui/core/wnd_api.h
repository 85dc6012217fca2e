// The window-API object: the one point through which the GUI layer
// registers, creates, shows, subclasses and messages windows. It is reached
// through the process-wide reference WndAPI, so a test (or another window
// system) can put its own object there.
//
// Also here: subclassing a window to a method (HookWindow / UnhookWindow),
// binding a window to a method (BindWindowMethod), and the plain default
// window procedure.
//
// Threads: window calls, subclassing and binding belong to the GUI thread
// (the thread that loaded the program; subclassing asserts it); PostMessage
// and SendNotifyMessage may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "core/method.h"
#include "core/types.h"
#include "platform/window/window_system.h"

namespace gui {

using HWND = platform::TWindowHandle;
using TWndProc = platform::TWndProcPtr;
using TMsg = platform::TLoopMessage;

// What CreateWindow takes. Tag is not read by CreateWindow (the application
// puts its module instance there).
struct TWndCreateParams {
  core::UString ClassName, Caption;
  uint32_t Style = 0, ExStyle = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  HWND Parent = 0;
  void* Tag = nullptr;
};

// The message a window method sees.
struct TWindowMessage {
  HWND Window = 0;
  uint32_t Msg = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
};
// A hook answers what the window procedure returns (handles fit: pointer-sized).
using TWndHookMethod = core::TKeptMethod<intptr_t(TWindowMessage& Message)>;
using TBoundWindowMethod = core::TKeptMethod<intptr_t(TWindowMessage& Message)>;

// Show states of ShowWindow (index -> system show command): 0 hide, 1 show
// maximised, 2 minimise, 3 restore, 4 show, 5 default, 6 maximise, 7 show
// minimised, 8 minimised without activating, 9 current state without
// activating, 10 last normal position without activating, 11 normal.
constexpr int32_t kShowStateCount = 12;
uint32_t ShowCommandOf(uint8_t State);

// GetMessage's window filter for the thread's own messages (those without a window).
constexpr HWND kThreadMessages = HWND(-1);

// The platform's registered window messages start here.
constexpr uint32_t kFirstRegisteredMessage = 0xC000;

class TWndAPI {
 public:
  virtual ~TWndAPI() = default;

  virtual uint16_t RegisterClass(const platform::TWindowClassInfo& Info);
  virtual bool UnregisterClass(const core::UString& Name);
  // 0 on failure.
  virtual HWND CreateWindow(const TWndCreateParams& Params, void* CreateParam);
  virtual bool DestroyWindow(HWND Window);
  // Immediately: shows with the state's command; otherwise only the stored
  // placement takes the command (the restore state changes without showing).
  virtual bool ShowWindow(HWND Window, uint8_t State, bool Immediately);
  virtual intptr_t CallWindowProc(TWndProc Previous, HWND Window, uint32_t Msg, uint64_t WParam,
                                  int64_t LParam);
  virtual intptr_t DefWindowProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam);
  // Waits for the oldest message of the calling thread's queue that passes
  // the filter; the messages passed over stay queued in their order. Window
  // 0: any window's and the thread's own; kThreadMessages: only the thread's
  // own; another window: its own and its descendants'. FilterMin..FilterMax
  // (inclusive; both 0, or Min above Max, for every number). WM_QUIT passes
  // every filter. False for WM_QUIT, a thread without a queue, or a filter
  // window that does not exist.
  virtual bool GetMessage(TMsg& Message, HWND Window, uint32_t FilterMin, uint32_t FilterMax);
  // The same without waiting; false when no message passes. Remove bit 0
  // (PM_REMOVE) takes it, otherwise it stays queued.
  virtual bool PeekMessage(TMsg& Message, HWND Window, uint32_t FilterMin, uint32_t FilterMax,
                           uint8_t Remove);
  virtual bool PostMessage(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam);
  virtual intptr_t SendMessage(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam);
  // On the window's thread it is sent at once; from another thread it is queued.
  virtual bool SendNotifyMessage(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam);
  virtual bool TranslateMessage(const TMsg& Message);
  virtual intptr_t DispatchMessage(const TMsg& Message);
  // The number of characters.
  virtual int32_t GetWindowText(core::UString& Text, HWND Window);
  virtual bool SetWindowText(HWND Window, const core::UString& Text);
  virtual intptr_t GetWindowLongPtr(HWND Window, int8_t Index);
  virtual intptr_t SetWindowLongPtr(HWND Window, int8_t Index, intptr_t Value);
  // A minimised window's normal rectangle, else its rectangle; a child's in
  // its parent's client coordinates.
  virtual platform::TWindowRect GetWindowBounds(HWND Window);
  // A modal box of Type's buttons, answered by the button chosen
  // (platform/window/message_box.h); without a window system the text goes
  // to stderr and the default button answers.
  virtual int32_t MessageBox(HWND Window, const core::UString& Text, const core::UString& Caption,
                             uint32_t Type);
  // The same id for the same name, from kFirstRegisteredMessage on.
  virtual uint32_t RegisterWindowMessage(const core::UString& Name);

  // GUI thread; the window must exist. Method sees the window's messages
  // first; answers the procedure in place before, kept for UnhookWindow.
  static TWndProc HookWindow(HWND Window, TWndHookMethod Method);
  static void UnhookWindow(HWND Window, TWndHookMethod Method, TWndProc Previous);
};

// The window-API object in use (a TWndAPI from the start; never nil).
extern TWndAPI* WndAPI;

// Forwards every message to WndAPI->DefWindowProc.
intptr_t DefaultWindowProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam);

// Records Method for Window and answers the procedure that serves every
// bound window; the caller installs it. UnbindWindowMethod: true when the
// window was bound.
TWndProc BindWindowMethod(HWND Window, TBoundWindowMethod Method);
bool UnbindWindowMethod(HWND Window);

// The windows' subclassing hooks still registered; for tests.
int32_t WindowHookCount();

}  // namespace gui
