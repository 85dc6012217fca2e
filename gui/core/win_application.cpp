/*
 * Puts the generic message-loop application behind a window of its own. Wakes posted to the loop
 * travel as an allocated message to that window, WindowProc passes what arrives through the hook
 * manager, and HandleWake runs the posted event. g_Current names the one application; the
 * constructor sets it and Dispose clears it. Clipboard notifiers form a linked list of their own,
 * and the window is set to listen to the clipboard while that list has members, whichever of the
 * two comes first.
 */
#include "gui/core/win_application.h"

#include <atomic>
#include <vector>

#include "core/exceptions.h"
#include "platform/kernel/system_info.h"
#include "platform/window/clipboard_notices.h"

namespace gui {
namespace {

std::atomic<TWinApplication*> g_Current{nullptr};
TClipbrdNotifier* g_Notifiers = nullptr;  // newest first; GUI thread

constexpr char16_t kClassName[] = u"TWinApplication";
constexpr uint32_t kWindowStyle = 0x06CF0000;  // overlapped window, clipping siblings and children

}  // namespace

TWinApplication* CurrentWinApp() { return g_Current.load(); }

void InstallWinApplicationFactory() {
  core::ApplicationFactory.store(&CreateWinApplication);
  core::ApplicationFactoryEntry.MarkInstalled();
}

void CreateWinApplication() {
  if (g_Current.load()) return;
  if (core::TApplication* generic = core::Application.load()) {
    // Disposing needs a finalised loop application; one that never ran drains at once.
    auto* loop = dynamic_cast<core::TCustomWinApplication*>(generic);
    if (loop && !loop->Finalised()) loop->Finalize();
    generic->Free();
  }
  core::Create<TWinApplication>()->Initialize();
}

uint32_t TWinApplication::WakeMessageId() {
  static const uint32_t id = HookManager()->AllocMessage();
  return id;
}

TWinApplication::TWinApplication() {
  XYL_ASSERT(!g_Current.load(), "TWinApplication: an application exists already");
  g_Current.store(this);
  HookManager()->AddHooks(this, {WakeMessageId()}, WakeHook());
}

void TWinApplication::HandleWake(core::TRefObject*, THookMessage& Message, bool& Handled) {
  Handled = true;
  XYL_ASSERT(ProcessWake(int32_t(uint32_t(Message.WParam))), "TWinApplication: posted event not queued");
}

platform::TLoopMessage TWinApplication::WakeMessage(int32_t Seq) {
  platform::TLoopMessage message = TCustomWinApplication::WakeMessage(Seq);
  // Handle_ is read once, so the test and the use agree even if Finalize clears it in between.
  // Without a window the base class's message goes out unchanged.
  if (const HWND window = Handle_.load()) {
    message.Message = WakeMessageId();
    message.Window = window;
  }
  return message;
}

intptr_t TWinApplication::WindowProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  TWinApplication* app = g_Current.load();
  if (Msg == platform::WM_CLIPBOARDUPDATE && app && Window == app->Handle_.load())
    TClipbrdNotifier::NotifyAll();
  THookMessage message{Msg, WParam, LParam, 0};
  bool handled = false;
  if (app) {
    try {
      HookManager()->Dispatch(app, app, message, handled);
    } catch (...) {
      // A window that has the mouse captured is told to let go before the error is shown, so its
      // drag does not go on under the message.
      if (const HWND captured = platform::GetCapture())
        WndAPI->SendMessage(captured, platform::WM_CANCELMODE, 0, 0);
      core::ShowCurrentExceptionMessage();
    }
  }
  const intptr_t result =
      handled ? intptr_t(message.Result) : WndAPI->DefWindowProc(Window, Msg, WParam, LParam);
  if (app) HookManager()->DispatchAfter(app, app, message);
  return result;
}

void TWinApplication::CreateHandle() {
  if (Handle_.load()) return;
  platform::SetThreadQueue(Loop());
  if (!WndAPI->RegisterClass({kClassName, 0x23, &TWinApplication::WindowProc})) core::RaiseLastOSError();
  TWndCreateParams params;
  params.ClassName = kClassName;
  params.Style = kWindowStyle;
  params.ExStyle = platform::WS_EX_TOOLWINDOW;
  const HWND window = WndAPI->CreateWindow(params, nullptr);
  if (!window) {
    WndAPI->UnregisterClass(kClassName);
    core::RaiseLastOSError();
  }
  Handle_.store(window);
  WndAPI->SetWindowText(window, GetTitle());
  // Notifiers made before the window could not turn listening on, so it is done here.
  if (g_Notifiers) SetClipboardListening(true);
}

void TWinApplication::SetTitle(const core::UString& Title) {
  TCustomWinApplication::SetTitle(Title);
  if (const HWND window = Handle_.load()) WndAPI->SetWindowText(window, Title);
}

void TWinApplication::DispatchMessage(const platform::TLoopMessage& Message) {
  platform::TLoopMessage message = Message;
  // Inside ProcessMessages Nested_ is above 0 and the message keeps the window it came with, as it
  // does when the pointer is over no window or over another thread's.
  if (message.Message == platform::WM_MOUSEWHEEL && Nested_ == 0) {
    // The wheel scrolls the window under the pointer when it is one of this thread's.
    const platform::TWindowPoint p = platform::PointOfParam(message.LParam);
    const HWND under = platform::WindowFromPoint(p);
    if (under && under != message.Window && platform::GetWindowThreadId(under) == platform::CurrentThreadId())
      message.Window = under;
  }
  WndAPI->TranslateMessage(message);
  WndAPI->DispatchMessage(message);
}

void TWinApplication::ProcessMessages() {
  ++Nested_;
  try {
    TCustomWinApplication::ProcessMessages();
  } catch (...) {
    // Restored on an exception too; a count left above 0 would end the wheel redirection for good.
    --Nested_;
    throw;
  }
  --Nested_;
}

bool TWinApplication::SetClipboardListening(bool On) {
  const HWND window = Handle_.load();
  // Answers whether the wanted state holds: false without a window, true when nothing has to
  // change. Listening_ follows only a successful call, so a failed one can be tried again.
  if (!window) return false;
  if (On == Listening_) return true;
  const bool done = On ? platform::AddClipboardListener(window) : platform::RemoveClipboardListener(window);
  if (done) Listening_ = On;
  return done;
}

void TWinApplication::Finalize() {
  if (const HWND window = Handle_.load()) {
    // Needs the handle, so it comes before Handle_ is cleared.
    if (g_Notifiers || Listening_) SetClipboardListening(false);
    // Posts from now on wake the loop without the window.
    Handle_.store(0);
    WndAPI->DestroyWindow(window);
    WndAPI->UnregisterClass(kClassName);
  }
  TCustomWinApplication::Finalize();
}

void TWinApplication::Dispose() {
  if (g_Current.load() == this) g_Current.store(nullptr);
  HookManager()->RemoveHooks(this, {WakeMessageId()}, WakeHook());
  // Leaves alone a queue that is not this loop's; its own must not stay bound to the thread once
  // the loop is gone.
  if (platform::ThreadQueue() == Loop()) platform::SetThreadQueue(nullptr);
  TCustomWinApplication::Dispose();
}

// --- clipboard notifiers -------------------------------------------------------

TClipbrdNotifier::TClipbrdNotifier() {
  const bool first = g_Notifiers == nullptr;
  Next_ = g_Notifiers;
  g_Notifiers = this;
  if (first)
    if (TWinApplication* app = g_Current.load()) app->SetClipboardListening(true);
}

void TClipbrdNotifier::Notify() {
  if (OnNotify) OnNotify(this);
}

int32_t TClipbrdNotifier::Count() {
  int32_t n = 0;
  for (TClipbrdNotifier* p = g_Notifiers; p; p = p->Next_) ++n;
  return n;
}

void TClipbrdNotifier::NotifyAll() {
  // Oldest first: the list is newest first. Each one is held for its call.
  std::vector<core::TRef<TClipbrdNotifier>> order;
  // A snapshot, so a callback may add or remove notifiers without upsetting the walk; one added
  // meanwhile waits for the next change. Notifiers made as A, B, C stand in the list as C, B, A
  // and are told A first.
  for (TClipbrdNotifier* p = g_Notifiers; p; p = p->Next_) order.emplace_back(p);
  for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->Notify();
}

void TClipbrdNotifier::Dispose() {
  bool found = false;
  // link points at the pointer to be changed, the head or a predecessor's Next_, so the first
  // entry needs no case of its own.
  for (TClipbrdNotifier** link = &g_Notifiers; *link; link = &(*link)->Next_)
    if (*link == this) {
      *link = Next_;
      found = true;
      break;
    }
  XYL_ASSERT(found, "TClipbrdNotifier: not in the list");
  if (!g_Notifiers)
    if (TWinApplication* app = g_Current.load()) app->SetClipboardListening(false);
  core::TRefObject::Dispose();
}

}  // namespace gui
