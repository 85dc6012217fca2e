#include "gui/core/wnd_api.h"

#include <map>
#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/threads.h"
#include "platform/kernel/system_info.h"
#include "platform/window/input_messages.h"
#include "platform/window/message_box.h"

namespace gui {
namespace {

TWndAPI g_DefaultApi;

// One subclassed window.
class TWndHook final : public core::TRefObject {
 public:
  TWndHook(HWND Window, TWndHookMethod Method) : Window(Window), Method(Method) {}
  TWndHook* Next = nullptr;
  const HWND Window;
  TWndHookMethod Method;
  TWndProc Previous = nullptr;
};

// One window bound to a method.
class THookStore final : public core::TRefObject {
 public:
  THookStore(HWND Window, TBoundWindowMethod Method) : Window(Window), Method(Method) {}
  const HWND Window;
  const TBoundWindowMethod Method;
  THookStore* Next = nullptr;
};

// Both lists belong to the GUI thread.
TWndHook* g_Hooks = nullptr;
THookStore* g_HookStores = nullptr;

// The hooks of this thread whose method or forwarding runs now, innermost last.
thread_local std::vector<TWndHook*> g_Running;
// Set by CallWindowProc when a hook forwards to the shared procedure: the
// message goes on to the next hook of the window below that one.
thread_local TWndHook* g_ForwardFrom = nullptr;

TWndHook* FindHook(HWND Window, TWndHook* From = nullptr) {
  for (TWndHook* h = From ? From->Next : g_Hooks; h; h = h->Next)
    if (h->Window == Window) return h;
  return nullptr;
}

struct TRunning {
  explicit TRunning(TWndHook* Hook) { g_Running.push_back(Hook); }
  ~TRunning() { g_Running.pop_back(); }
};

void UnlinkHook(TWndHook* Hook) {
  for (TWndHook** link = &g_Hooks; *link; link = &(*link)->Next)
    if (*link == Hook) {
      *link = Hook->Next;
      Hook->Free();
      return;
    }
}

intptr_t SubclassProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam);

// Ends a hook whose method is gone, unless the window was subclassed after
// it (by another procedure, or by a later hook): then it stays and forwards
// until a later message finds it on top.
void TryUnhook(TWndHook* Hook) {
  const bool exists = platform::IsWindow(Hook->Window);
  if (exists && (platform::GetWindowLongPtr(Hook->Window, platform::GWLP_WNDPROC) !=
                     reinterpret_cast<intptr_t>(&SubclassProc) ||
                 FindHook(Hook->Window) != Hook))
    return;
  if (exists)
    platform::SetWindowLongPtr(Hook->Window, platform::GWLP_WNDPROC,
                               reinterpret_cast<intptr_t>(Hook->Previous));
  UnlinkHook(Hook);
}

intptr_t SubclassProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  TWndHook* from = g_ForwardFrom && g_ForwardFrom->Window == Window ? g_ForwardFrom : nullptr;
  g_ForwardFrom = nullptr;
  TWndHook* hook = FindHook(Window, from);
  if (!hook) return 0;
  core::TRef<TWndHook> held(hook);
  TRunning running(hook);
  intptr_t result = 0;
  if (hook->Method) {
    TWindowMessage message{Window, Msg, WParam, LParam};
    result = intptr_t(hook->Method(message));
    if (Msg != platform::WM_DESTROY) return result;
    hook->Method = nullptr;
  } else {
    result = hook->Previous ? WndAPI->CallWindowProc(hook->Previous, Window, Msg, WParam, LParam) : 0;
  }
  TryUnhook(hook);
  return result;
}

intptr_t BoundProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  for (THookStore* s = g_HookStores; s; s = s->Next)
    if (s->Window == Window) {
      TWindowMessage message{Window, Msg, WParam, LParam};
      return s->Method(message);
    }
  return 0;
}

constexpr uint8_t kPmRemove = 1;

bool Unfiltered(HWND Window, uint32_t Min, uint32_t Max) { return !Window && ((!Min && !Max) || Min > Max); }

bool ValidFilterWindow(HWND Window) { return !Window || Window == kThreadMessages || platform::IsWindow(Window); }

bool PassesFilter(const TMsg& M, HWND Window, uint32_t Min, uint32_t Max) {
  if (M.Message == platform::WM_QUIT) return true;
  if (Min <= Max && (Min || Max) && (M.Message < Min || M.Message > Max)) return false;
  if (!Window) return true;
  if (Window == kThreadMessages) return M.Window == 0;
  for (HWND w = M.Window; w; w = platform::GetParentWindow(w))
    if (w == Window) return true;
  return false;
}

std::mutex g_RegisteredLock;
std::map<core::UString, uint32_t>& Registered() {
  static auto* names = new std::map<core::UString, uint32_t>;
  return *names;
}

}  // namespace

TWndAPI* WndAPI = &g_DefaultApi;

uint32_t ShowCommandOf(uint8_t State) {
  static constexpr uint32_t kCommands[kShowStateCount] = {0, 3, 6, 9, 5, 10, 3, 2, 7, 8, 4, 1};
  return State < kShowStateCount ? kCommands[State] : 1;
}

uint16_t TWndAPI::RegisterClass(const platform::TWindowClassInfo& Info) {
  return platform::RegisterWindowClass(Info);
}

bool TWndAPI::UnregisterClass(const core::UString& Name) { return platform::UnregisterWindowClass(Name); }

HWND TWndAPI::CreateWindow(const TWndCreateParams& Params, void* CreateParam) {
  platform::TCreateWindowArgs args;
  args.ExStyle = Params.ExStyle;
  args.ClassName = Params.ClassName;
  args.Caption = Params.Caption;
  args.Style = Params.Style;
  args.X = Params.X;
  args.Y = Params.Y;
  args.Width = Params.Width;
  args.Height = Params.Height;
  args.Parent = Params.Parent;
  args.CreateParam = CreateParam;
  return platform::CreateWindowEx(args);
}

bool TWndAPI::DestroyWindow(HWND Window) { return platform::DestroyWindow(Window); }

bool TWndAPI::ShowWindow(HWND Window, uint8_t State, bool Immediately) {
  const uint32_t command = ShowCommandOf(State);
  if (Immediately) return platform::ShowWindow(Window, command);
  platform::TWindowPlacement placement;
  if (!platform::GetWindowPlacement(Window, placement)) return false;
  placement.ShowCmd = command;
  return platform::SetWindowPlacement(Window, placement);
}

intptr_t TWndAPI::CallWindowProc(TWndProc Previous, HWND Window, uint32_t Msg, uint64_t WParam,
                                 int64_t LParam) {
  if (Previous == &SubclassProc)
    for (auto it = g_Running.rbegin(); it != g_Running.rend(); ++it)
      if ((*it)->Window == Window) {
        g_ForwardFrom = *it;
        break;
      }
  return platform::CallWindowProc(Previous, Window, Msg, WParam, LParam);
}

intptr_t TWndAPI::DefWindowProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  return platform::DefWindowProc(Window, Msg, WParam, LParam);
}

bool TWndAPI::GetMessage(TMsg& Message, HWND Window, uint32_t FilterMin, uint32_t FilterMax) {
  platform::TEventLoop* queue = platform::ThreadQueue();
  if (!queue || !ValidFilterWindow(Window)) return false;
  if (Unfiltered(Window, FilterMin, FilterMax)) {
    while (!queue->WaitMessage(Message, -1)) {
    }
  } else {
    const auto match = [=](const TMsg& M) { return PassesFilter(M, Window, FilterMin, FilterMax); };
    while (!queue->WaitMatching(Message, match, -1)) {
    }
  }
  return Message.Message != platform::WM_QUIT;
}

bool TWndAPI::PeekMessage(TMsg& Message, HWND Window, uint32_t FilterMin, uint32_t FilterMax,
                          uint8_t Remove) {
  platform::TEventLoop* queue = platform::ThreadQueue();
  if (!queue || !ValidFilterWindow(Window)) return false;
  const bool take = (Remove & kPmRemove) != 0;
  if (take && Unfiltered(Window, FilterMin, FilterMax)) return queue->PeekMessage(Message);
  const auto match = [=](const TMsg& M) { return PassesFilter(M, Window, FilterMin, FilterMax); };
  return queue->PeekMatching(Message, match, take);
}

bool TWndAPI::PostMessage(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  return platform::PostMessage(Window, Msg, WParam, LParam);
}

intptr_t TWndAPI::SendMessage(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  return platform::SendMessage(Window, Msg, WParam, LParam);
}

bool TWndAPI::SendNotifyMessage(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  if (!platform::IsWindow(Window)) return false;
  if (platform::GetWindowThreadId(Window) != platform::CurrentThreadId())
    return platform::PostMessage(Window, Msg, WParam, LParam);
  platform::SendMessage(Window, Msg, WParam, LParam);
  return true;
}

bool TWndAPI::TranslateMessage(const TMsg& Message) { return platform::TranslateMessage(Message); }

intptr_t TWndAPI::DispatchMessage(const TMsg& Message) { return platform::DispatchMessage(Message); }

int32_t TWndAPI::GetWindowText(core::UString& Text, HWND Window) {
  Text = platform::GetWindowText(Window);
  return int32_t(Text.size());
}

bool TWndAPI::SetWindowText(HWND Window, const core::UString& Text) {
  return platform::SetWindowText(Window, Text);
}

intptr_t TWndAPI::GetWindowLongPtr(HWND Window, int8_t Index) {
  return platform::GetWindowLongPtr(Window, Index);
}

intptr_t TWndAPI::SetWindowLongPtr(HWND Window, int8_t Index, intptr_t Value) {
  return platform::SetWindowLongPtr(Window, Index, Value);
}

platform::TWindowRect TWndAPI::GetWindowBounds(HWND Window) {
  platform::TWindowRect r;
  platform::TWindowPlacement placement;
  // Minimised (SW_MINIMIZE, SW_SHOWMINIMIZED, SW_SHOWMINNOACTIVE): the normal rectangle.
  if (platform::GetWindowPlacement(Window, placement) &&
      (placement.ShowCmd == 6 || placement.ShowCmd == 2 || placement.ShowCmd == 7))
    return placement.NormalRect;
  // Rectangles are kept in the parent's client coordinates already.
  platform::GetWindowRect(Window, r);
  return r;
}

int32_t TWndAPI::MessageBox(HWND Window, const core::UString& Text, const core::UString& Caption,
                            uint32_t Type) {
  return platform::MessageBox(Window, Text, Caption, Type);
}

uint32_t TWndAPI::RegisterWindowMessage(const core::UString& Name) {
  if (Name.empty()) return 0;
  std::lock_guard lock(g_RegisteredLock);
  auto& names = Registered();
  auto it = names.find(Name);
  if (it != names.end()) return it->second;
  if (names.size() >= 0x3FFF) return 0;
  const uint32_t id = kFirstRegisteredMessage + uint32_t(names.size());
  names.emplace(Name, id);
  return id;
}

TWndProc TWndAPI::HookWindow(HWND Window, TWndHookMethod Method) {
  XYL_ASSERT(core::IsMainThread(), "TWndAPI.HookWindow: not the main thread");
  XYL_ASSERT(platform::IsWindow(Window), "TWndAPI.HookWindow: no such window");
  auto* hook = core::Create<TWndHook>(Window, Method);
  hook->Next = g_Hooks;
  g_Hooks = hook;
  hook->Previous = reinterpret_cast<TWndProc>(
      platform::SetWindowLongPtr(Window, platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&SubclassProc)));
  return hook->Previous;
}

void TWndAPI::UnhookWindow(HWND Window, TWndHookMethod Method, TWndProc Previous) {
  XYL_ASSERT(core::IsMainThread(), "TWndAPI.UnhookWindow: not the main thread");
  XYL_ASSERT(Previous, "TWndAPI.UnhookWindow: no previous procedure");
  // The hook of this method: a window hooked by two objects has two.
  TWndHook* hook = FindHook(Window);
  while (hook && !(hook->Method.Code() == Method.Code() && hook->Method.Data() == Method.Data()))
    hook = FindHook(Window, hook);
  if (!hook) return;
  XYL_ASSERT(hook->Previous == Previous, "TWndAPI.UnhookWindow: previous procedure does not match");
  hook->Method = nullptr;
  TryUnhook(hook);
}

intptr_t DefaultWindowProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  return WndAPI->DefWindowProc(Window, Msg, WParam, LParam);
}

int32_t WindowHookCount() {
  int32_t n = 0;
  for (TWndHook* h = g_Hooks; h; h = h->Next) ++n;
  return n;
}

TWndProc BindWindowMethod(HWND Window, TBoundWindowMethod Method) {
  auto* store = core::Create<THookStore>(Window, Method);
  store->Next = g_HookStores;
  g_HookStores = store;
  return &BoundProc;
}

bool UnbindWindowMethod(HWND Window) {
  for (THookStore** link = &g_HookStores; *link; link = &(*link)->Next)
    if ((*link)->Window == Window) {
      THookStore* store = *link;
      *link = store->Next;
      store->Free();
      return true;
    }
  return false;
}

}  // namespace gui
