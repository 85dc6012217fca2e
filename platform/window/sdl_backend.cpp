#include "platform/window/sdl_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window/event_loop.h"

namespace platform {
namespace {

constexpr uint32_t kEglPlatformX11 = 0x31D5;  // EGL_PLATFORM_X11_KHR

struct TSdlState {
  std::mutex Lock;
  std::map<TWindowHandle, SDL_Window*> Windows;
  std::map<uint32_t, TWindowHandle> ById;
  SDL_Window* Anchor = nullptr;  // a hidden window whose X connection GL shares
  uint32_t WakeEvent = 0;
  bool Started = false;
};

TSdlState& State() {
  static auto* state = new TSdlState;
  return *state;
}

SDL_Window* SdlWindowOf(TWindowHandle Window) {
  std::lock_guard lock(State().Lock);
  auto it = State().Windows.find(Window);
  return it == State().Windows.end() ? nullptr : it->second;
}

void Created(TWindowHandle Window, const TWindowParams& Params) {
  const TWindowRect& r = Params.Rect;
  SDL_Window* window = SDL_CreateWindow(Params.ClassName.c_str(), r.Left, r.Top,
                                        std::max(1, r.Right - r.Left), std::max(1, r.Bottom - r.Top),
                                        SDL_WINDOW_BORDERLESS | (Params.Visible ? 0 : SDL_WINDOW_HIDDEN));
  if (!window) return;
  std::lock_guard lock(State().Lock);
  State().Windows[Window] = window;
  State().ById[SDL_GetWindowID(window)] = Window;
}

void Destroyed(TWindowHandle Window) {
  SDL_Window* window;
  {
    std::lock_guard lock(State().Lock);
    auto it = State().Windows.find(Window);
    if (it == State().Windows.end()) return;
    window = it->second;
    State().ById.erase(SDL_GetWindowID(window));
    State().Windows.erase(it);
  }
  SDL_DestroyWindow(window);
}

void Moved(TWindowHandle Window, const TWindowRect& Rect) {
  if (SDL_Window* window = SdlWindowOf(Window)) {
    SDL_SetWindowPosition(window, Rect.Left, Rect.Top);
    SDL_SetWindowSize(window, std::max(1, Rect.Right - Rect.Left), std::max(1, Rect.Bottom - Rect.Top));
  }
}

void Shown(TWindowHandle Window, bool Visible) {
  if (SDL_Window* window = SdlWindowOf(Window)) Visible ? SDL_ShowWindow(window) : SDL_HideWindow(window);
}

bool WmInfo(SDL_Window* Window, SDL_SysWMinfo& Info) {
  SDL_VERSION(&Info.version);
  return Window && SDL_GetWindowWMInfo(Window, &Info) && Info.subsystem == SDL_SYSWM_X11;
}

uintptr_t NativeWindow(TWindowHandle TopLevel) {
  SDL_SysWMinfo info;
  return WmInfo(SdlWindowOf(TopLevel), info) ? uintptr_t(info.info.x11.window) : 0;
}

std::vector<TMonitorInfo> SdlMonitors() {
  std::vector<TMonitorInfo> monitors;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    SDL_DisplayMode mode;
    const int rate = SDL_GetCurrentDisplayMode(i, &mode) == 0 ? mode.refresh_rate : 0;
    monitors.push_back({{r.x, r.y, r.x + r.w, r.y + r.h}, rate});
  }
  return monitors;
}

// The window message of a mouse event, 0 for buttons without one.
uint32_t MouseMessage(const SDL_Event& E) {
  if (E.type == SDL_MOUSEMOTION) return WM_MOUSEFIRST;
  const bool down = E.type == SDL_MOUSEBUTTONDOWN;
  switch (E.button.button) {
    case SDL_BUTTON_LEFT:
      return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT:
      return down ? 0x0204 : 0x0205;
    case SDL_BUTTON_MIDDLE:
      return down ? 0x0207 : 0x0208;
    default:
      return 0;
  }
}

TWindowHandle HandleOfId(uint32_t Id) {
  std::lock_guard lock(State().Lock);
  auto it = State().ById.find(Id);
  return it == State().ById.end() ? 0 : it->second;
}

// Sends a window event to the window it concerns; mouse input goes to the
// deepest visible child under the pointer, in its client coordinates.
void DispatchSdlEvent(const SDL_Event& E) {
  if (E.type == SDL_MOUSEMOTION || E.type == SDL_MOUSEBUTTONDOWN || E.type == SDL_MOUSEBUTTONUP) {
    const uint32_t message = MouseMessage(E);
    const TWindowHandle top = HandleOfId(E.type == SDL_MOUSEMOTION ? E.motion.windowID : E.button.windowID);
    if (!message || !top) return;
    TWindowPoint p = E.type == SDL_MOUSEMOTION ? TWindowPoint{E.motion.x, E.motion.y}
                                               : TWindowPoint{E.button.x, E.button.y};
    const TWindowHandle target = ChildWindowAt(top, p);
    const uint64_t keys = (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) ? 1 : 0;
    SendWindowMessage(target, message, keys, MakePointParam(p.X, p.Y));
  } else if (E.type == SDL_WINDOWEVENT && E.window.event == SDL_WINDOWEVENT_EXPOSED) {
    if (const TWindowHandle top = HandleOfId(E.window.windowID)) SendWindowMessage(top, WM_PAINT, 0, 0);
  }
}

class TSdlEventLoop final : public TEventLoop {
 public:
  bool PostMessage(const TLoopMessage& Message) override {
    if (Closed_.load()) return false;
    SDL_Event e{};
    e.type = State().WakeEvent;
    e.user.code = int32_t(Message.Message);
    e.user.data1 = reinterpret_cast<void*>(uintptr_t(Message.WParam));
    e.user.data2 = reinterpret_cast<void*>(intptr_t(Message.LParam));
    return SDL_PushEvent(&e) == 1;
  }

  bool WaitMessage(TLoopMessage& Message, int32_t TimeoutMs) override {
    const uint32_t start = SDL_GetTicks();
    for (;;) {
      if (PeekMessage(Message)) return true;
      int32_t left = -1;
      if (TimeoutMs >= 0) {
        left = TimeoutMs - int32_t(SDL_GetTicks() - start);
        if (left <= 0) return false;
      }
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, left < 0 ? 1000 : left)) continue;
      if (Take(e, Message)) return true;
    }
  }

  bool PeekMessage(TLoopMessage& Message) override {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      if (Take(e, Message)) return true;
    return false;
  }

  void Close() override { Closed_.store(true); }

 private:
  // True for a posted message (Message set); window events are dispatched here.
  static bool Take(const SDL_Event& E, TLoopMessage& Message) {
    if (E.type == State().WakeEvent) {
      Message = {uint32_t(E.user.code), uint64_t(reinterpret_cast<uintptr_t>(E.user.data1)),
                 int64_t(reinterpret_cast<intptr_t>(E.user.data2))};
      return true;
    }
    if (E.type == SDL_QUIT) {
      Message = {LM_QUIT, 0, 0};
      return true;
    }
    DispatchSdlEvent(E);
    return false;
  }

  std::atomic<bool> Closed_{false};
};

std::unique_ptr<TEventLoop> NewSdlEventLoop() { return std::make_unique<TSdlEventLoop>(); }

}  // namespace

bool StartSdlBackend() {
  TSdlState& s = State();
  if (s.Started) return true;
  // SIGINT and SIGTERM keep their default action: SDL would otherwise turn
  // them into a quit event that only a running GUI loop sees, so a busy
  // program could no longer be interrupted or terminated.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  s.WakeEvent = SDL_RegisterEvents(1);
  s.Anchor = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  SDL_SysWMinfo info;
  if (s.WakeEvent == uint32_t(-1) || !WmInfo(s.Anchor, info)) {
    if (s.Anchor) SDL_DestroyWindow(s.Anchor);
    s.Anchor = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  TWindowBackend backend;
  backend.Created = &Created;
  backend.Destroyed = &Destroyed;
  backend.Moved = &Moved;
  backend.Shown = &Shown;
  backend.FullScreen = &SetFullScreen;
  backend.NativeWindow = &NativeWindow;
  backend.EglPlatform = kEglPlatformX11;
  backend.NativeDisplay = info.info.x11.display;
  SetWindowBackend(backend);
  SetMonitorSource(&SdlMonitors);
  SetEventLoopFactory(&NewSdlEventLoop);
  s.Started = true;
  return true;
}

void StopSdlBackend() {
  TSdlState& s = State();
  if (!s.Started) return;
  SetEventLoopFactory(nullptr);
  SetMonitorSource(nullptr);
  SetWindowBackend({});
  SDL_DestroyWindow(s.Anchor);
  s.Anchor = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  s.Started = false;
}

uint64_t X11WindowOf(TWindowHandle TopLevel) { return NativeWindow(TopLevel); }

bool SetFullScreen(TWindowHandle TopLevel, bool FullScreen) {
  SDL_Window* window = SdlWindowOf(TopLevel);
  // Exclusive devices keep the adapter's current mode: the desktop's, so no mode switch.
  return window && SDL_SetWindowFullscreen(window, FullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

bool IsFullScreen(TWindowHandle TopLevel) {
  SDL_Window* window = SdlWindowOf(TopLevel);
  return window &&
         (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

}  // namespace platform
