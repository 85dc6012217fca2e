#include "platform/window/sdl_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/window/clipboard.h"
#include "platform/window/clipboard_notices.h"
#include "platform/window/display_probe.h"
#include "platform/window/event_loop.h"
#include "platform/kernel/utf8_text.h"
#include "platform/window/input_messages.h"
#include "platform/window/layered_windows.h"
#include "platform/window/menus.h"
#include "platform/window/message_box.h"
#include "platform/window/window_manager_hints.h"
#include "platform/window/window_system.h"
#include "platform/window/x11_blit.h"
#include "platform/window/x11_screen.h"
#include "platform/window/x11_selection.h"

namespace platform {
namespace {

constexpr uint32_t kEglPlatformX11 = 0x31D5;  // EGL_PLATFORM_X11_KHR

struct TSdlState {
  std::mutex Lock;
  std::map<TWindowHandle, SDL_Window*> Windows;
  std::map<uint32_t, TWindowHandle> ById;
  SDL_Window* Anchor = nullptr;  // a hidden window whose X connection GL shares
  uint32_t WakeEvent = 0;
  uint32_t LayeredEvent = 0;  // data1: a window whose layered image is to be shown
  uint32_t PumpEvent = 0;     // another X connection of the window layer has events
  std::thread::id GuiThread;
  // SDL's X connection, which the loop waits on beside its wake (GUI thread).
  Display* XDisplay = nullptr;
  int XFd = -1;
  bool Started = false;
  // The X window of another program the next window of that class is made on.
  std::string ForeignClass;
  uint64_t ForeignPending = 0;
  std::set<TWindowHandle> Foreign;  // windows made on another program's X window
  // Windows the program asked to minimise whose minimise the window manager
  // has not reported yet, each with the restore or maximise asked since (0:
  // none), which is asked again once the manager reports it (GUI thread).
  std::map<TWindowHandle, uint32_t> MinimiseAsked;
};

TSdlState& State() {
  static auto* state = new TSdlState;
  return *state;
}

// The few Xlib and shape calls of layered windows, taken from the system's
// libraries when first needed (SDL loads them too); missing ones leave
// layered images recorded but not shown.
struct TX11Calls {
  decltype(&::XInternAtom) InternAtom = nullptr;
  decltype(&::XGetSelectionOwner) GetSelectionOwner = nullptr;
  decltype(&::XMatchVisualInfo) MatchVisualInfo = nullptr;
  decltype(&::XGetWindowAttributes) GetWindowAttributes = nullptr;
  decltype(&::XCreateImage) CreateImage = nullptr;
  decltype(&::XPutImage) PutImage = nullptr;
  decltype(&::XCreateGC) CreateGC = nullptr;
  decltype(&::XFreeGC) FreeGC = nullptr;
  decltype(&::XFlush) Flush = nullptr;
  decltype(&::XCreatePixmapFromBitmapData) BitmapPixmap = nullptr;
  decltype(&::XFreePixmap) FreePixmap = nullptr;
  decltype(&::XShapeCombineRectangles) ShapeRectangles = nullptr;
  decltype(&::XShapeCombineMask) ShapeMask = nullptr;
  decltype(&::XSetErrorHandler) SetErrorHandler = nullptr;
  decltype(&::XSelectInput) SelectInput = nullptr;
  decltype(&::XkbKeycodeToKeysym) KeycodeToKeysym = nullptr;  // AltGr is found with it where present
  bool Loaded = false;
};

const TX11Calls& X11() {
  static const TX11Calls calls = [] {
    TX11Calls c;
    // Kept loaded for the process's life, as SDL keeps them.
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* ext = ::dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11 || !ext) return c;
    c.SetErrorHandler = reinterpret_cast<decltype(c.SetErrorHandler)>(::dlsym(x11, "XSetErrorHandler"));
    c.KeycodeToKeysym = reinterpret_cast<decltype(c.KeycodeToKeysym)>(::dlsym(x11, "XkbKeycodeToKeysym"));
    auto take = [](void* Library, const char* Name, auto& Call) {
      Call = reinterpret_cast<std::remove_reference_t<decltype(Call)>>(::dlsym(Library, Name));
      return Call != nullptr;
    };
    c.Loaded =
        take(x11, "XInternAtom", c.InternAtom) && take(x11, "XGetSelectionOwner", c.GetSelectionOwner) &&
        take(x11, "XMatchVisualInfo", c.MatchVisualInfo) &&
        take(x11, "XGetWindowAttributes", c.GetWindowAttributes) && take(x11, "XSelectInput", c.SelectInput) &&
        take(x11, "XCreateImage", c.CreateImage) && take(x11, "XPutImage", c.PutImage) &&
        take(x11, "XCreateGC", c.CreateGC) && take(x11, "XFreeGC", c.FreeGC) &&
        take(x11, "XFlush", c.Flush) && take(x11, "XCreatePixmapFromBitmapData", c.BitmapPixmap) &&
        take(x11, "XFreePixmap", c.FreePixmap) && take(ext, "XShapeCombineRectangles", c.ShapeRectangles) &&
        take(ext, "XShapeCombineMask", c.ShapeMask);
    return c;
  }();
  return calls;
}

std::atomic<uint64_t> g_X11Errors{0};
std::atomic<TX11Pump> g_X11Pump{nullptr};
std::atomic<uint64_t> g_LoopWakes{0};

// The loop's own wake, raised by every post from another thread and waited on
// with the X connection. SDL's wake (an X message sent to one of its windows)
// is not enough: another thread's request on that connection (the 3D layer
// opens its display and asks for the monitors on it from render threads)
// reads whatever the server has sent with its reply, the message included,
// into the library's queue, and the loop, asleep on the socket, never hears
// of the post. One for the process, kept for its life.
int WakeFd() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

// Queues E for the loop; from another thread than the loop's it also wakes the
// loop (the loop's own posts are seen before it waits).
bool PushForLoop(SDL_Event& E) {
  if (SDL_PushEvent(&E) != 1) return false;
  if (std::this_thread::get_id() != State().GuiThread) {
    const uint64_t one = 1;
    // Fails only when the count is at its limit: the loop is woken then anyway.
    [[maybe_unused]] const ssize_t written = ::write(WakeFd(), &one, sizeof one);
  }
  return true;
}

// GUI thread: sleeps until the X connection has input or another thread
// posted, at most Ms (negative: without limit).
void WaitForInput(int32_t Ms) {
  TSdlState& s = State();
  if (s.XDisplay) XFlush(s.XDisplay);
  pollfd fds[2] = {{WakeFd(), POLLIN, 0}, {s.XFd, POLLIN, 0}};
  if (::poll(fds, 2, Ms) > 0 && (fds[0].revents & POLLIN)) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = ::read(WakeFd(), &count, sizeof count);
  }
}

// Xlib's own handler ends the process on any protocol error, such as a
// request for a window another client has just destroyed: a window system
// error is logged and the program goes on.
int LogX11Error(Display*, XErrorEvent* Error) {
  g_X11Errors.fetch_add(1);
  std::fprintf(stderr, "X error %u (request %u.%u, resource 0x%lx) ignored\n", unsigned(Error->error_code),
               unsigned(Error->request_code), unsigned(Error->minor_code), Error->resourceid);
  return 0;
}

// A compositing manager holds the selection "_NET_WM_CM_S<screen>".
bool Composited(Display* D, int Screen) {
  const TX11Calls& x = X11();
  if (!x.Loaded) return false;
  const std::string name = "_NET_WM_CM_S" + std::to_string(Screen);
  const Atom selection = x.InternAtom(D, name.c_str(), False);
  return selection != None && x.GetSelectionOwner(D, selection) != None;
}

SDL_Window* SdlWindowOf(TWindowHandle Window) {
  std::lock_guard lock(State().Lock);
  auto it = State().Windows.find(Window);
  return it == State().Windows.end() ? nullptr : it->second;
}

// The id of a 32-bit TrueColor visual when a compositor would blend it by
// its alpha, else 0.
VisualID ArgbVisual() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!State().Anchor || !SDL_GetWindowWMInfo(State().Anchor, &info) || info.subsystem != SDL_SYSWM_X11)
    return 0;
  Display* d = info.info.x11.display;
  const int screen = DefaultScreen(d);
  XVisualInfo visual{};
  if (!Composited(d, screen) || !X11().MatchVisualInfo(d, screen, 32, TrueColor, &visual)) return 0;
  return visual.visualid;
}

bool WmInfo(SDL_Window* Window, SDL_SysWMinfo& Info);
uintptr_t NativeWindow(TWindowHandle TopLevel);

// The window manager's hints as X properties (read when the window is
// mapped; the state and size hints also while it is).
void ApplyHints(TWindowHandle Window, const TWindowManagerHints& H) {
  SDL_Window* window = SdlWindowOf(Window);
  SDL_SysWMinfo info;
  if (!WmInfo(window, info)) return;
  Display* d = info.info.x11.display;
  const ::Window w = info.info.x11.window;
  // The Motif hints: flags (functions and decorations), functions, decorations, input mode, status.
  const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
  long mwm[5] = {3, long(H.Functions | kWmFuncMove), long(H.Decorations), 0, 0};
  XChangeProperty(d, w, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(mwm), 5);
  const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom kind = XInternAtom(d, H.Utility ? "_NET_WM_WINDOW_TYPE_UTILITY" : "_NET_WM_WINDOW_TYPE_NORMAL", False);
  XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&kind), 1);
  // Focus: the input hint, and WM_TAKE_FOCUS only for windows that take it
  // (a window manager offers the focus to a window that lists it anyway).
  XWMHints* wm = XGetWMHints(d, w);
  if (!wm) wm = XAllocWMHints();
  if (wm) {
    wm->flags |= InputHint;
    wm->input = H.TakesFocus ? True : False;
    XSetWMHints(d, w, wm);
    XFree(wm);
  }
  const Atom takeFocus = XInternAtom(d, "WM_TAKE_FOCUS", False);
  Atom* protocols = nullptr;
  int count = 0;
  std::vector<Atom> kept;
  if (XGetWMProtocols(d, w, &protocols, &count)) {
    for (int i = 0; i < count; ++i)
      if (protocols[i] != takeFocus) kept.push_back(protocols[i]);
    XFree(protocols);
  }
  if (H.TakesFocus) kept.push_back(takeFocus);
  XSetWMProtocols(d, w, kept.data(), int(kept.size()));
  const Atom userTime = XInternAtom(d, "_NET_WM_USER_TIME", False);
  if (!H.TakesFocus) {
    // Time 0: not to be focused when mapped.
    long zero = 0;
    XChangeProperty(d, w, userTime, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&zero), 1);
  }
  if (const uintptr_t owner = H.TransientFor ? NativeWindow(H.TransientFor) : 0)
    XSetTransientForHint(d, w, ::Window(owner));
  else
    XDeleteProperty(d, w, XA_WM_TRANSIENT_FOR);
  const Atom variant = XInternAtom(d, "_GTK_THEME_VARIANT", False);
  if (H.DarkTitle) {
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, variant, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>("dark"), 4);
  } else {
    XDeleteProperty(d, w, variant);
  }
  SDL_SetWindowResizable(window, H.UserResizable ? SDL_TRUE : SDL_FALSE);
  // SDL takes no zero side: 1 stands for none.
  if (H.UserResizable) SDL_SetWindowMinimumSize(window, std::max(H.MinWidth, 1), std::max(H.MinHeight, 1));
  SDL_SetWindowAlwaysOnTop(window, H.Topmost ? SDL_TRUE : SDL_FALSE);
  XFlush(d);
}

bool FrameExtents(TWindowHandle Window, TWindowRect& Extents) {
  SDL_SysWMinfo info;
  if (!WmInfo(SdlWindowOf(Window), info)) return false;
  Display* d = info.info.x11.display;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  const bool ok = XGetWindowProperty(d, info.info.x11.window, extents, 0, 4, False, XA_CARDINAL, &actual, &format,
                                     &count, &after, &data) == Success &&
                  actual == XA_CARDINAL && format == 32 && count == 4 && data;
  if (ok) {
    const long* v = reinterpret_cast<const long*>(data);  // left, right, top, bottom
    Extents = {int32_t(v[0]), int32_t(v[2]), int32_t(v[1]), int32_t(v[3])};
  }
  if (data) XFree(data);
  return ok;
}

bool FlashWindow(TWindowHandle Window) {
  SDL_Window* window = SdlWindowOf(Window);
  return window && SDL_FlashWindow(window, SDL_FLASH_BRIEFLY) == 0;
}

// WM_NAME as the ICCCM has it: Latin-1 (STRING) when every character is
// Latin-1, else compound text; a character neither holds shows as "?".
void WriteLegacyName(Display* D, ::Window W, const std::u16string& Title, const std::string& Utf8) {
  const bool latin1 = std::all_of(Title.begin(), Title.end(), [](char16_t c) { return c <= 0xFF; });
  if (!latin1) {
    XTextProperty property{};
    char* list[] = {const_cast<char*>(Utf8.c_str())};
    if (Xutf8TextListToTextProperty(D, list, 1, XCompoundTextStyle, &property) >= 0 && property.value) {
      XSetTextProperty(D, W, &property, XA_WM_NAME);
      XFree(property.value);
      return;
    }
  }
  std::string bytes;
  for (const char16_t c : Title) bytes += c <= 0xFF ? char(c) : '?';
  XChangeProperty(D, W, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
}

bool SetTitle(TWindowHandle Window, const std::u16string& Title) {
  SDL_Window* window = SdlWindowOf(Window);
  if (!window) return false;
  // Not SDL_SetWindowTitle: it writes no name at all (and leaks) when a
  // character is missing from the C library locale's character set (the C
  // locale has Latin-1 only), which left the class name showing.
  SDL_SysWMinfo info;
  if (!WmInfo(window, info)) return false;
  const std::string utf8 = Utf16ToUtf8(Title);
  Display* d = info.info.x11.display;
  const ::Window w = info.info.x11.window;
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  WriteLegacyName(d, w, Title, utf8);
  XFlush(d);
  return true;
}

bool ActivateWindow(TWindowHandle Window) {
  SDL_Window* window = SdlWindowOf(Window);
  if (!window) return false;
  SDL_RaiseWindow(window);
  return true;
}

bool TextInputPlace(TWindowHandle Window, const TWindowRect& Rect) {
  if (!SdlWindowOf(Window)) return false;
  SDL_Rect r{Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top};
  SDL_SetTextInputRect(&r);
  return true;
}

bool IsForeign(TWindowHandle Window) {
  std::lock_guard lock(State().Lock);
  return State().Foreign.count(Window) != 0;
}

// True when the X server knows the window Id (asked on the anchor's
// connection; an unknown one raises an error the handler logs).
bool XWindowExists(uint64_t Id) {
  SDL_SysWMinfo info;
  if (!X11().Loaded || !WmInfo(State().Anchor, info)) return true;  // no way to ask: SDL decides
  XWindowAttributes attributes;
  return X11().GetWindowAttributes(info.info.x11.display, ::Window(Id), &attributes) != 0;
}

// Its owner may destroy another program's window while we draw into it;
// SDL selects nothing on such a window, so without this the program would
// go on drawing nowhere. The end arrives as a DestroyNotify system event.
void WatchForeignWindowEnd(uint64_t Id) {
  SDL_SysWMinfo info;
  if (!X11().Loaded || !WmInfo(State().Anchor, info)) return;
  Display* d = info.info.x11.display;
  XWindowAttributes attributes;
  if (!X11().GetWindowAttributes(d, ::Window(Id), &attributes)) return;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  X11().SelectInput(d, ::Window(Id), attributes.your_event_mask | StructureNotifyMask);
  X11().Flush(d);
}

// The top-level window drawn into another program's window X, or 0.
TWindowHandle ForeignWindowOf(uint64_t X) {
  std::vector<TWindowHandle> foreign;
  {
    std::lock_guard lock(State().Lock);
    foreign.assign(State().Foreign.begin(), State().Foreign.end());
  }
  for (TWindowHandle w : foreign)
    if (NativeWindow(w) == uintptr_t(X)) return w;
  return 0;
}

// The X window another program made, taken as Window's system window: SDL
// draws into it and takes its input, its geometry stays its owner's.
SDL_Window* AdoptPending(TWindowHandle Window, const TWindowParams& Params) {
  uint64_t id = 0;
  {
    std::lock_guard lock(State().Lock);
    if (!State().ForeignPending || Params.ClassName != State().ForeignClass) return nullptr;
    id = std::exchange(State().ForeignPending, 0);
  }
  // SDL takes any number as a window: one that does not exist would leave
  // the program drawing nowhere, with no window to end it from. Then it
  // makes a window of its own, as when SDL refuses.
  if (!XWindowExists(id)) {
    std::fprintf(stderr, "SDL: the window 0x%llx of another program does not exist\n",
                 static_cast<unsigned long long>(id));
    return nullptr;
  }
  // Read when SDL takes the window: without it the window gets no GL surface.
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(uintptr_t(id)));
  if (!window) {
    std::fprintf(stderr, "SDL: the window 0x%llx of another program cannot be used: %s\n",
                 static_cast<unsigned long long>(id), SDL_GetError());
    return nullptr;
  }
  WatchForeignWindowEnd(id);
  std::lock_guard lock(State().Lock);
  State().Foreign.insert(Window);
  return window;
}

void Created(TWindowHandle Window, const TWindowParams& Params) {
  if (SDL_Window* foreign = AdoptPending(Window, Params)) {
    {
      std::lock_guard lock(State().Lock);
      State().Windows[Window] = foreign;
      State().ById[SDL_GetWindowID(foreign)] = Window;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(foreign, &x, &y);
    SDL_GetWindowSize(foreign, &w, &h);
    NoteWindowRect(Window, {x, y, x + w, y + h});
    return;
  }
  const TWindowRect& r = Params.Rect;
  const VisualID argb = Params.PerPixelAlpha ? ArgbVisual() : 0;
  // SDL reads the hint when it makes the window; it is cleared at once after.
  if (argb) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(argb).c_str());
  // A popup menu window is override-redirect on X11: no frame, no task bar
  // entry, placed where it is put.
  const uint32_t popup = Params.Popup ? SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR : 0;
  SDL_Window* window = SDL_CreateWindow(Params.ClassName.c_str(), r.Left, r.Top,
                                        std::max(1, r.Right - r.Left), std::max(1, r.Bottom - r.Top),
                                        SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN | popup);
  if (argb) SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, "");
  if (!window) return;
  {
    std::lock_guard lock(State().Lock);
    State().Windows[Window] = window;
    State().ById[SDL_GetWindowID(window)] = Window;
  }
  // The window manager reads its hints when the window is mapped.
  if (TWindowManagerHints hints; GetWindowManagerHints(Window, hints)) {
    ApplyHints(Window, hints);
    SetTitle(Window, GetWindowText(Window));
  }
  if (Params.Visible) SDL_ShowWindow(window);
}

void Destroyed(TWindowHandle Window) {
  X11ForgetBlitTarget(Window);
  SDL_Window* window;
  {
    std::lock_guard lock(State().Lock);
    auto it = State().Windows.find(Window);
    if (it == State().Windows.end()) return;
    // SDL lets go of another program's window without destroying it.
    State().Foreign.erase(Window);
    State().MinimiseAsked.erase(Window);
    window = it->second;
    State().ById.erase(SDL_GetWindowID(window));
    State().Windows.erase(it);
  }
  SDL_DestroyWindow(window);
}

void Moved(TWindowHandle Window, const TWindowRect& Rect) {
  if (IsForeign(Window)) return;  // its owner places it
  if (SDL_Window* window = SdlWindowOf(Window)) {
    SDL_SetWindowPosition(window, Rect.Left, Rect.Top);
    SDL_SetWindowSize(window, std::max(1, Rect.Right - Rect.Left), std::max(1, Rect.Bottom - Rect.Top));
  }
}

void Shown(TWindowHandle Window, bool Visible) {
  if (IsForeign(Window)) return;  // its owner maps it
  if (SDL_Window* window = SdlWindowOf(Window)) Visible ? SDL_ShowWindow(window) : SDL_HideWindow(window);
}

// SDL asks the window manager (_NET_WM_STATE, or WM_CHANGE_STATE to
// minimise) and skips what the window already is.
// Asks the window manager to start or end the maximised state of a shown
// top-level window (the client message of _NET_WM_STATE). SDL asks only of a
// window it sees mapped, and of one the manager is minimising or bringing
// back it writes the property instead, which the manager does not read.
void AskMaximizedState(TWindowHandle Window, bool Maximised) {
  Display* d = State().XDisplay;
  const auto xid = ::Window(NativeWindow(Window));
  if (!d || !xid) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = Maximised ? 1 : 0;  // add or remove
  e.xclient.data.l[1] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  e.xclient.data.l[2] = long(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  e.xclient.data.l[3] = 1;  // a normal program's request
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
}

void WindowManagerState(TWindowHandle Top, bool& Minimised, bool& Maximised);

// Brings a minimised window back: mapped again, as a program asks the
// manager to end the minimised state (the manager may refuse an activation
// alone to a window that has had no input), and raised.
void BringBack(TWindowHandle Window, SDL_Window* Sdl) {
  Display* d = State().XDisplay;
  if (const auto xid = ::Window(NativeWindow(Window)); d && xid) XMapRaised(d, xid);
  SDL_RaiseWindow(Sdl);
}

void ShowState(TWindowHandle Window, uint32_t ShowCmd) {
  if (IsForeign(Window)) return;  // its owner decides
  SDL_Window* window = SdlWindowOf(Window);
  if (!window) return;
  // SDL's flags are not always told of a minimise: the window manager's record decides.
  const uint32_t flags = SDL_GetWindowFlags(window);
  bool minimised = (flags & SDL_WINDOW_MINIMIZED) != 0, maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  WindowManagerState(Window, minimised, maximised);
  // A minimise asked a moment ago may not have reached the window manager
  // yet: a restore or maximise now would find the window as it is and be
  // undone by it, so it is asked again when the manager reports it.
  if (auto asked = State().MinimiseAsked.find(Window); asked != State().MinimiseAsked.end()) {
    if (minimised)
      State().MinimiseAsked.erase(asked);  // done already: what follows acts on it
    else if (ShowCmd == 1 || ShowCmd == 3 || ShowCmd == 9)
      asked->second = ShowCmd;
  }
  switch (ShowCmd) {
    case 3:  // maximise; a minimised window (restoring to maximised) is brought back first
      if (minimised) BringBack(Window, window);
      SDL_MaximizeWindow(window);  // SDL's flags follow
      AskMaximizedState(Window, true);
      break;
    case 2:  // minimise, with or without activation
    case 6:
    case 7:
    case 11:
      if (!minimised) State().MinimiseAsked[Window] = 0;
      SDL_MinimizeWindow(window);
      break;
    case 1:  // restore
    case 9:
      SDL_RestoreWindow(window);
      // SDL restores only what its flags know of, and a window minimised
      // from maximised would come back maximised: asked of the manager.
      if (minimised) BringBack(Window, window);
      if (maximised) AskMaximizedState(Window, false);
      break;
    default:  // shown in the state it has
      break;
  }
}

// SDL's own dialog, over the owner's top-level window when it has one.
int32_t ShowMessageBox(TWindowHandle Owner, const std::u16string& Text, const std::u16string& Caption,
                       uint32_t Type) {
  const std::vector<int32_t> answers = MessageBoxButtons(Type);
  const int32_t byReturn = MessageBoxDefault(Type), byEscape = MessageBoxEscape(Type);
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (const int32_t answer : answers)
    buttons.push_back({uint32_t((answer == byReturn ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0) |
                                (answer == byEscape ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0)),
                       answer, MessageBoxLabel(answer)});
  const uint32_t icon = Type & 0xF0;
  const uint32_t kind = icon == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                        : icon == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                 : SDL_MESSAGEBOX_INFORMATION;
  const std::string text = Utf16ToUtf8(Text), caption = Utf16ToUtf8(Caption);
  const TWindowHandle top = Owner ? TopLevelWindow(Owner) : 0;
  SDL_MessageBoxData data{};
  data.flags = kind | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = top && SdlWindowOf(top) ? SdlWindowOf(top) : State().Anchor;
  data.title = caption.c_str();
  data.message = text.c_str();
  data.numbuttons = int(buttons.size());
  data.buttons = buttons.data();
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) return 0;
  return chosen > 0 ? chosen : byEscape;  // closed without a button
}

bool WmInfo(SDL_Window* Window, SDL_SysWMinfo& Info) {
  SDL_VERSION(&Info.version);
  return Window && SDL_GetWindowWMInfo(Window, &Info) && Info.subsystem == SDL_SYSWM_X11;
}

uintptr_t NativeWindow(TWindowHandle TopLevel) {
  SDL_SysWMinfo info;
  return WmInfo(SdlWindowOf(TopLevel), info) ? uintptr_t(info.info.x11.window) : 0;
}

// The pointer as the X server has it (SDL keeps the place of its last event).
// The pointer and keyboard grab of an open popup. X11 needs a viewable
// window to grab for (SDL_ShowWindow waits for the map); another program's
// grab (a menu of its own, a drag) may hold for a moment, so it is asked a
// few times. Presses outside the popup then arrive at the popup's window,
// where the event filter below sees them first.
bool PopupGrab(TWindowHandle Window, TWindowHandle /*Owner*/, bool Grab) {
  Display* d = State().XDisplay;
  if (!d) return false;
  if (!Grab) {
    XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    XFlush(d);
    return true;
  }
  const auto xid = ::Window(NativeWindow(Window));
  if (!xid) return false;
  // No crossing events, to the grab nor to the popup's window: SDL answers
  // an entry with a grab update of its own, which gives the pointer back.
  // The pointer's moves over the popup are enough for it. The keyboard
  // focus stays with the owner (taking it would make the window manager
  // treat the owner as left); the keyboard grab brings the keys, which the
  // owner's form hands to its newest modeless child, the popup.
  if (XWindowAttributes a{}; XGetWindowAttributes(d, xid, &a))
    XSelectInput(d, xid, a.your_event_mask & ~(EnterWindowMask | LeaveWindowMask));
  constexpr unsigned kMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  bool pointer = false, keyboard = false;
  for (int attempt = 0; attempt < 20 && !(pointer && keyboard); ++attempt) {
    if (attempt) SDL_Delay(10);
    if (!pointer)
      pointer = XGrabPointer(d, xid, False, kMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    if (!keyboard) keyboard = XGrabKeyboard(d, xid, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  }
  if (!pointer || !keyboard) {
    if (pointer) XUngrabPointer(d, CurrentTime);
    if (keyboard) XUngrabKeyboard(d, CurrentTime);
  }
  XFlush(d);
  return pointer && keyboard;
}

bool QueryPointer(int32_t& X, int32_t& Y) {
  if (std::this_thread::get_id() != State().GuiThread) return false;
  SDL_SysWMinfo info;
  if (!WmInfo(State().Anchor, info)) return false;
  Display* d = info.info.x11.display;
  ::Window root = 0, child = 0;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rootX, &rootY, &winX, &winY, &mask)) return false;
  X = rootX;
  Y = rootY;
  return true;
}

// Pixels of a drawn window onto its X window (x11_blit.h).
bool BlitRows(TWindowHandle TopLevel, int32_t X, int32_t Y, int32_t W, int32_t H, const TPixelRows& Source,
              int32_t SX, int32_t SY) {
  // The X connection is the GUI thread's.
  if (std::this_thread::get_id() != State().GuiThread) return false;
  SDL_SysWMinfo info;
  if (!WmInfo(SdlWindowOf(TopLevel), info)) return false;
  return X11BlitRows(TopLevel, info.info.x11.display, uint64_t(info.info.x11.window), X, Y, W, H, Source, SX, SY);
}

// Shows a layered image on the X window. On a 32-bit visual (made under a
// compositor) the premultiplied pixels go as they are and the compositor
// blends them. Otherwise the window is shaped by the alpha: pixels of alpha
// 128 and more show, with their colour taken back from the premultiplied one,
// and the rest of the window is cut away. A click-through window (style
// WS_EX_TRANSPARENT) takes no input anywhere.
void PresentLayered(TWindowHandle Window, const TLayeredImage& Image) {
  if (std::this_thread::get_id() != State().GuiThread) {
    // SDL's X connection is the GUI thread's: it shows the image when its
    // loop takes the event (the latest image then).
    SDL_Event e{};
    e.type = State().LayeredEvent;
    e.user.data1 = reinterpret_cast<void*>(uintptr_t(Window));
    PushForLoop(e);
    return;
  }
  const TX11Calls& x = X11();
  SDL_Window* window = SdlWindowOf(Window);
  SDL_SysWMinfo info;
  // An X window is at most 32767 pixels wide and high.
  if (!x.Loaded || !WmInfo(window, info) || Image.Width < 1 || Image.Height < 1 || Image.Width > 32767 ||
      Image.Height > 32767)
    return;
  Display* d = info.info.x11.display;
  const ::Window w = info.info.x11.window;
  XWindowAttributes attributes;
  if (!x.GetWindowAttributes(d, w, &attributes) || attributes.depth < 24) return;
  // Only a real change is asked for: a repeated request after an exposure
  // could have a window manager answer with another exposure.
  int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
  SDL_GetWindowPosition(window, &x0, &y0);
  SDL_GetWindowSize(window, &w0, &h0);
  if (x0 != Image.Position.X || y0 != Image.Position.Y)
    SDL_SetWindowPosition(window, Image.Position.X, Image.Position.Y);
  if (w0 != Image.Width || h0 != Image.Height) SDL_SetWindowSize(window, Image.Width, Image.Height);
  const bool argb = attributes.depth == 32;
  const size_t count = size_t(Image.Width) * size_t(Image.Height);
  std::vector<uint32_t> pixels(count);
  // The shape as a one-bit mask (bit i of a row's byte i / 8 for column i,
  // rows padded to bytes): its size is bounded by the image's, whatever the
  // alpha looks like, where a list of rectangles could outgrow a request.
  const size_t maskRow = (size_t(Image.Width) + 7) / 8;
  std::vector<char> mask(argb ? 0 : maskRow * size_t(Image.Height), 0);
  for (int32_t y = 0; y < Image.Height; ++y) {
    const uint32_t* in = Image.Pixels.data() + size_t(y) * size_t(Image.Width);
    uint32_t* out = pixels.data() + size_t(y) * size_t(Image.Width);
    for (int32_t i = 0; i < Image.Width; ++i) {
      const uint32_t p = in[i], a = p >> 24;
      if (argb) {
        out[i] = p;
        continue;
      }
      if (a == 255 || a == 0) {
        out[i] = p & 0x00FFFFFFu;
      } else {
        auto unmultiplied = [a](uint32_t C) { return std::min<uint32_t>(255, (C * 255 + a / 2) / a); };
        out[i] = unmultiplied(p & 0xFF) | unmultiplied((p >> 8) & 0xFF) << 8 |
                 unmultiplied((p >> 16) & 0xFF) << 16;
      }
      if (a >= 128) mask[size_t(y) * maskRow + size_t(i) / 8] |= char(1 << (i % 8));
    }
  }
  XImage* image = x.CreateImage(d, attributes.visual, uint32_t(attributes.depth), ZPixmap, 0,
                                reinterpret_cast<char*>(pixels.data()), uint32_t(Image.Width),
                                uint32_t(Image.Height), 32, Image.Width * 4);
  if (!image) return;
  GC gc = x.CreateGC(d, w, 0, nullptr);
  x.PutImage(d, w, gc, image, 0, 0, 0, 0, uint32_t(Image.Width), uint32_t(Image.Height));
  x.FreeGC(d, gc);
  image->data = nullptr;  // the pixels are the vector's
  XDestroyImage(image);
  if (argb) {
    x.ShapeMask(d, w, ShapeBounding, 0, 0, None, ShapeSet);
  } else if (const Pixmap shape =
                 x.BitmapPixmap(d, w, mask.data(), uint32_t(Image.Width), uint32_t(Image.Height), 1, 0, 1)) {
    x.ShapeMask(d, w, ShapeBounding, 0, 0, shape, ShapeSet);
    x.FreePixmap(d, shape);
  }
  // Click-through: no part of the window takes input, the pointer reaches what lies below.
  if (GetWindowExStyle(Window) & WS_EX_TRANSPARENT)
    x.ShapeRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  else
    x.ShapeMask(d, w, ShapeInput, 0, 0, None, ShapeSet);
  x.Flush(d);
}

// The event number of XFixes' selection notices on SDL's connection (-1: none).
std::atomic<int> g_SelectionNotify{-1};

// Asks the X server (through XFixes) to report every new owner of the
// clipboard to SDL's connection; the loop reads the notices from SDL's
// window-system events.
void WatchClipboard() {
  using TSelect = void (*)(Display*, ::Window, Atom, unsigned long);
  using TQuery = int (*)(Display*, int*, int*);
  static void* const xfixes = ::dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL);  // kept for the process
  if (!xfixes) return;
  auto select = reinterpret_cast<TSelect>(::dlsym(xfixes, "XFixesSelectSelectionInput"));
  auto query = reinterpret_cast<TQuery>(::dlsym(xfixes, "XFixesQueryExtension"));
  SDL_SysWMinfo info;
  if (!select || !query || !X11().Loaded || !WmInfo(State().Anchor, info)) return;
  Display* d = info.info.x11.display;
  int eventBase = 0, errorBase = 0;
  if (!query(d, &eventBase, &errorBase)) return;
  g_SelectionNotify.store(eventBase);  // XFixesSelectionNotify is the extension's first event
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  constexpr unsigned long kSetSelectionOwnerNotifyMask = 1;
  select(d, info.info.x11.window, X11().InternAtom(d, "CLIPBOARD", False), kSetSelectionOwnerNotifyMask);
  X11().Flush(d);
}

// The windows that own the clipboard when we wrote to it: SDL's for text,
// the selection thread's for pictures.
std::atomic<uint64_t> g_SdlClipboardOwner{0};

bool IsOwnClipboardOwner(uint64_t Owner) {
  return Owner != 0 && (Owner == g_SdlClipboardOwner.load() || Owner == X11SelectionWindow());
}

bool StartSelection();

// The clipboard's text through the selection thread, which serves large texts in
// pieces; through SDL when that thread cannot start.
bool SdlSetClipboardText(const std::string& Text) {
  if (StartSelection()) return X11SetClipboardText(Text);
  if (SDL_SetClipboardText(Text.c_str()) != 0) return false;
  SDL_SysWMinfo info;
  if (X11().Loaded && WmInfo(State().Anchor, info)) {
    Display* d = info.info.x11.display;
    g_SdlClipboardOwner.store(X11().GetSelectionOwner(d, X11().InternAtom(d, "CLIPBOARD", False)));
  }
  return true;
}

// The text of another program is read by the selection thread, which takes
// large texts in pieces (SDL takes only what fits one property); SDL's own
// text, which only SDL's loop can serve, comes from SDL.
bool SdlGetClipboardText(std::string& Text) {
  Text.clear();
  SDL_SysWMinfo info;
  if (X11().Loaded && WmInfo(State().Anchor, info)) {
    Display* d = info.info.x11.display;
    const uint64_t owner = X11().GetSelectionOwner(d, X11().InternAtom(d, "CLIPBOARD", False));
    if (owner != None && owner != g_SdlClipboardOwner.load())
      return StartSelection() && X11GetClipboardText(kMaxClipboardTextBytes, Text);
  }
  char* text = SDL_GetClipboardText();
  if (!text) return false;
  Text = text;
  SDL_free(text);
  return !Text.empty();
}

// Typed data through the selection thread, started on first use.
bool StartSelection() {
  SDL_SysWMinfo info;
  if (!WmInfo(State().Anchor, info)) return false;
  const char* name = XDisplayString(info.info.x11.display);
  return name && StartX11Selection(name);
}
bool SelectionSetData(const std::vector<TClipboardItem>& Items) {
  return StartSelection() && X11SetClipboardData(Items);
}
bool SelectionGetData(const std::string& Type, size_t MaxBytes, std::vector<uint8_t>& Data) {
  return StartSelection() && X11GetClipboardData(Type, MaxBytes, Data);
}
std::vector<std::string> SelectionTypes() {
  return StartSelection() ? X11ClipboardTypes() : std::vector<std::string>{};
}

// The X server's own monitors (also those set up by hand, which SDL does
// not see), each with the refresh rate of the SDL display it starts on;
// SDL's displays when the server has no RandR monitors.
std::vector<TMonitorInfo> SdlMonitors() {
  std::vector<TMonitorInfo> displays;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    SDL_DisplayMode mode;
    const int rate = SDL_GetCurrentDisplayMode(i, &mode) == 0 ? mode.refresh_rate : 0;
    displays.push_back({{r.x, r.y, r.x + r.w, r.y + r.h}, rate});
  }
  const std::vector<TX11Monitor> x11 = X11Monitors(GetWindowBackend().NativeDisplay);
  if (x11.empty()) return displays;
  std::vector<TMonitorInfo> monitors;
  for (const TX11Monitor& x : x11) monitors.push_back({x.Bounds, 0});
  for (TMonitorInfo& m : monitors)
    for (const TMonitorInfo& d : displays)
      if (m.Bounds.Left >= d.Bounds.Left && m.Bounds.Left < d.Bounds.Right && m.Bounds.Top >= d.Bounds.Top &&
          m.Bounds.Top < d.Bounds.Bottom) {
        m.RefreshRate = d.RefreshRate;
        break;
      }
  return monitors;
}

TWindowHandle HandleOfId(uint32_t Id) {
  std::lock_guard lock(State().Lock);
  auto it = State().ById.find(Id);
  return it == State().ById.end() ? 0 : it->second;
}

// The buttons held, as MK_ flags, kept from the button events (the GUI thread's).
uint32_t g_Buttons = 0;
TDoubleClickTracker g_DoubleClicks;

// The modifiers as of the last key event taken: SDL's own state has already
// seen every event in its queue.
uint16_t g_Modifiers = 0;

uint32_t ModifierFlags() {
  const uint16_t mod = g_Modifiers;
  return (mod & KMOD_SHIFT ? MK_SHIFT : 0) | (mod & KMOD_CTRL ? MK_CONTROL : 0);
}

struct TButton {
  uint32_t Down = 0;     // the WM_?BUTTONDOWN message; up is Down + 1
  uint32_t Flag = 0;     // MK_ flag
  uint16_t XButton = 0;  // 1 or 2 for the extra buttons (wParam's high word)
};

TButton ButtonOf(uint8_t Button) {
  switch (Button) {
    case SDL_BUTTON_LEFT:
      return {WM_LBUTTONDOWN, MK_LBUTTON, 0};
    case SDL_BUTTON_RIGHT:
      return {WM_RBUTTONDOWN, MK_RBUTTON, 0};
    case SDL_BUTTON_MIDDLE:
      return {WM_MBUTTONDOWN, MK_MBUTTON, 0};
    case SDL_BUTTON_X1:
      return {WM_XBUTTONDOWN, MK_XBUTTON1, 1};
    case SDL_BUTTON_X2:
      return {WM_XBUTTONDOWN, MK_XBUTTON2, 2};
    default:
      return {};
  }
}

// The desktop position of a point of a top-level window's native window,
// whose pixels start at the window rectangle (the menu bar band included).
TWindowPoint DesktopPoint(TWindowHandle Top, TWindowPoint Native) {
  TWindowRect r;
  GetWindowRect(Top, r);
  return {r.Left + Native.X, r.Top + Native.Y};
}

// The client coordinates of that point: below the bar band.
TWindowPoint ClientPoint(TWindowHandle Top, TWindowPoint Native) {
  return {Native.X, Native.Y - MenuBarHeightOf(Top)};
}

// A mouse move or button event as the message of the window under the
// pointer (the deepest visible child), in its client coordinates.
bool MouseInput(const SDL_Event& E, TLoopMessage& Message) {
  const bool motion = E.type == SDL_MOUSEMOTION;
  const TWindowHandle top = HandleOfId(motion ? E.motion.windowID : E.button.windowID);
  // A disabled window (the owner of a modal one) takes no input, nor a
  // hidden one (a popup closed by the press outside it that SDL reports on it).
  if (!top || !IsWindowEnabled(top) || !IsWindowShown(top)) return false;
  TWindowPoint p = motion ? TWindowPoint{E.motion.x, E.motion.y} : TWindowPoint{E.button.x, E.button.y};
  const TWindowPoint desktop = DesktopPoint(top, p);
  p = ClientPoint(top, p);
  TWindowHandle target = 0;
  // The band above the client area is the bar's: its strip takes the input
  // in its own pixels.
  if (const TWindowHandle strip = p.Y < 0 ? MenuBarStrip(top) : 0) {
    target = strip;
    p.Y += MenuBarHeightOf(top);
  } else {
    target = ChildWindowAt(top, p);
  }
  // A window of this one holding the capture takes the input wherever the
  // pointer is, in its own client coordinates (a child that pressed keeps
  // the release that happens outside it).
  if (const TWindowHandle capture = GetCapture();
      capture && capture != target && TopLevelWindow(capture) == top)
    if (TWindowPoint origin; ClientOrigin(capture, origin)) {
      target = capture;
      p = {desktop.X - origin.X, desktop.Y - origin.Y};
    }
  uint32_t message = WM_MOUSEMOVE;
  uint32_t high = 0;
  if (!motion) {
    const TButton button = ButtonOf(E.button.button);
    if (!button.Down) return false;
    high = button.XButton;
    const uint32_t buttonKey = button.Flag == MK_LBUTTON   ? VK_LBUTTON
                               : button.Flag == MK_RBUTTON ? VK_RBUTTON
                               : button.Flag == MK_MBUTTON ? VK_MBUTTON
                                                           : 0;
    if (buttonKey) SetKeyState(buttonKey, E.type == SDL_MOUSEBUTTONDOWN);
    if (E.type == SDL_MOUSEBUTTONDOWN) {
      g_Buttons |= button.Flag;
      message = g_DoubleClicks.Press(target, button.Down, button.Flag, desktop, E.button.timestamp,
                                     (GetWindowClassStyle(target) & CS_DBLCLKS) != 0);
    } else {
      g_Buttons &= ~button.Flag;
      message = button.Down + 1;
    }
  }
  Message = {message,
             uint64_t(high) << 16 | g_Buttons | ModifierFlags(),
             MakePointParam(p.X, p.Y),
             target,
             desktop.X,
             desktop.Y};
  return true;
}

// The wheel goes to the window with the keyboard (the loop may hand it to
// the window under the pointer), WHEEL_DELTA per notch, the desktop position in lParam.
bool WheelInput(const SDL_Event& E, TLoopMessage& Message) {
  const TWindowHandle over = HandleOfId(E.wheel.windowID);
  SDL_Window* focus = SDL_GetKeyboardFocus();
  TWindowHandle target = focus ? KeyboardTarget(HandleOfId(SDL_GetWindowID(focus))) : 0;
  if (!target) target = over;
  if (!target || !over || !IsWindowEnabled(TopLevelWindow(target))) return false;
  const int32_t sign = E.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
  const bool vertical = E.wheel.y != 0;
  const int32_t notches = sign * (vertical ? E.wheel.y : E.wheel.x);
  if (notches == 0) return false;
  const TWindowPoint desktop = DesktopPoint(over, {E.wheel.mouseX, E.wheel.mouseY});
  Message = {vertical ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL,
             WheelParam(notches * WHEEL_DELTA, g_Buttons | ModifierFlags()),
             MakePointParam(desktop.X, desktop.Y),
             target,
             desktop.X,
             desktop.Y};
  return true;
}

// The virtual key of a key symbol; 0 for keys without one.
uint32_t VirtualKeyOf(SDL_Keycode Key) {
  if (Key >= SDLK_a && Key <= SDLK_z) return uint32_t('A' + (Key - SDLK_a));
  if (Key >= SDLK_0 && Key <= SDLK_9) return uint32_t(Key);
  if (Key >= SDLK_F1 && Key <= SDLK_F12) return 0x70 + uint32_t(Key - SDLK_F1);
  if (Key >= SDLK_KP_1 && Key <= SDLK_KP_9) return 0x61 + uint32_t(Key - SDLK_KP_1);
  static const std::pair<SDL_Keycode, uint32_t> kKeys[] = {
      {SDLK_BACKSPACE, 0x08},   {SDLK_TAB, 0x09},       {SDLK_RETURN, 0x0D},       {SDLK_KP_ENTER, 0x0D},
      {SDLK_LSHIFT, 0x10},      {SDLK_RSHIFT, 0x10},    {SDLK_LCTRL, 0x11},        {SDLK_RCTRL, 0x11},
      {SDLK_LALT, 0x12},        {SDLK_RALT, 0x12},      {SDLK_PAUSE, 0x13},        {SDLK_CAPSLOCK, 0x14},
      {SDLK_ESCAPE, 0x1B},      {SDLK_SPACE, 0x20},     {SDLK_PAGEUP, 0x21},       {SDLK_PAGEDOWN, 0x22},
      {SDLK_END, 0x23},         {SDLK_HOME, 0x24},      {SDLK_LEFT, 0x25},         {SDLK_UP, 0x26},
      {SDLK_RIGHT, 0x27},       {SDLK_DOWN, 0x28},      {SDLK_PRINTSCREEN, 0x2C},  {SDLK_INSERT, 0x2D},
      {SDLK_DELETE, 0x2E},      {SDLK_KP_0, 0x60},      {SDLK_KP_MULTIPLY, 0x6A},  {SDLK_KP_PLUS, 0x6B},
      {SDLK_KP_MINUS, 0x6D},    {SDLK_KP_PERIOD, 0x6E}, {SDLK_KP_DIVIDE, 0x6F},    {SDLK_NUMLOCKCLEAR, 0x90},
      {SDLK_SCROLLLOCK, 0x91},  {SDLK_SEMICOLON, 0xBA}, {SDLK_EQUALS, 0xBB},       {SDLK_COMMA, 0xBC},
      {SDLK_MINUS, 0xBD},       {SDLK_PERIOD, 0xBE},    {SDLK_SLASH, 0xBF},        {SDLK_BACKQUOTE, 0xC0},
      {SDLK_LEFTBRACKET, 0xDB}, {SDLK_BACKSLASH, 0xDC}, {SDLK_RIGHTBRACKET, 0xDD}, {SDLK_QUOTE, 0xDE},
      {SDLK_LGUI, 0x5B},        {SDLK_RGUI, 0x5C},      {SDLK_APPLICATION, 0x5D},
      // Browser and media keys.
      {SDLK_AC_BACK, 0xA6},     {SDLK_AC_FORWARD, 0xA7}, {SDLK_AUDIONEXT, 0xB0},   {SDLK_AUDIOPREV, 0xB1},
      {SDLK_AUDIOSTOP, 0xB2},   {SDLK_AUDIOPLAY, 0xB3},
  };
  for (const auto& [key, vk] : kKeys)
    if (key == Key) return vk;
  return 0;
}

// The virtual key of a key's position on a US keyboard, for letter, digit
// and punctuation keys whose layout gives a symbol outside ASCII (Cyrillic,
// umlauts): shortcuts such as Ctrl+C then act on every layout. 0 for others.
uint32_t PositionVirtualKeyOf(SDL_Scancode Code) {
  if (Code >= SDL_SCANCODE_A && Code <= SDL_SCANCODE_Z) return uint32_t('A' + (Code - SDL_SCANCODE_A));
  if (Code >= SDL_SCANCODE_1 && Code <= SDL_SCANCODE_9) return uint32_t('1' + (Code - SDL_SCANCODE_1));
  if (Code == SDL_SCANCODE_0) return '0';
  static const std::pair<SDL_Scancode, uint32_t> kPunctuation[] = {
      {SDL_SCANCODE_SEMICOLON, 0xBA},    {SDL_SCANCODE_EQUALS, 0xBB},       {SDL_SCANCODE_COMMA, 0xBC},
      {SDL_SCANCODE_MINUS, 0xBD},        {SDL_SCANCODE_PERIOD, 0xBE},       {SDL_SCANCODE_SLASH, 0xBF},
      {SDL_SCANCODE_GRAVE, 0xC0},        {SDL_SCANCODE_LEFTBRACKET, 0xDB},  {SDL_SCANCODE_BACKSLASH, 0xDC},
      {SDL_SCANCODE_RIGHTBRACKET, 0xDD}, {SDL_SCANCODE_APOSTROPHE, 0xDE},   {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
  };
  for (const auto& [code, vk] : kPunctuation)
    if (code == Code) return vk;
  return 0;
}

// The navigation key of a keypad key while Num Lock is off (the keypad then
// moves like the arrows); Key for other keys and with Num Lock on.
uint32_t KeypadVirtualKeyOf(SDL_Keycode Sym, uint16_t Mod, uint32_t Key) {
  if (Mod & KMOD_NUM) return Key;
  // Keypad 1..9 in order: End, Down, Next, Left, Clear, Right, Home, Up, Prior.
  static const uint32_t kDigits[9] = {0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21};
  if (Sym >= SDLK_KP_1 && Sym <= SDLK_KP_9) return kDigits[Sym - SDLK_KP_1];
  if (Sym == SDLK_KP_0) return 0x2D;       // Insert
  if (Sym == SDLK_KP_PERIOD) return 0x2E;  // Delete
  return Key;
}

// The control character a key types with Ctrl held (and no Alt), as
// terminals and text controls read it; 0 for keys that type none.
char16_t ControlCharacterOf(uint32_t Key, bool Shift) {
  if (Key >= 'A' && Key <= 'Z') return char16_t(Key - 'A' + 1);
  switch (Key) {
    case 0xDB:  // [
      return 27;
    case 0xDC:  // backslash
      return 28;
    case 0xDD:  // ]
      return 29;
    case '6':
      return Shift ? 30 : 0;  // Ctrl+^
    case 0xBD:
      return Shift ? 31 : 0;  // Ctrl+_
    case 0x08:
      return 127;
    case 0x09:  // Ctrl+Tab: the controls that page with it read it as a tab
      return 9;
    case 0x0D:
      return 10;
    case 0x20:
      return ' ';
    default:
      return 0;
  }
}

// The character a key types of its own, SDL sending no text below 32:
// Backspace 8, Tab 9, Enter 13 and Escape 27; with Ctrl, the control
// characters. 0 for the others, and for Alt combinations.
char16_t KeyCharacterOf(uint32_t Key, uint16_t Mod) {
  if (Mod & KMOD_ALT) return 0;
  if (Mod & KMOD_CTRL) return ControlCharacterOf(Key, (Mod & KMOD_SHIFT) != 0);
  switch (Key) {
    case 0x08:
    case 0x09:
    case 0x0D:
    case 0x1B:
      return char16_t(Key);
    default:
      return 0;
  }
}

// The keyboard's scan code of a key position (bits 0-7) and 0x100 for the extended keys; 0 when unknown.
uint32_t ScanCodeOf(SDL_Scancode Code) {
  // Letters in the order of SDL_SCANCODE_A .. SDL_SCANCODE_Z.
  static const uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (Code >= SDL_SCANCODE_A && Code <= SDL_SCANCODE_Z) return kLetters[Code - SDL_SCANCODE_A];
  if (Code >= SDL_SCANCODE_1 && Code <= SDL_SCANCODE_0) return 0x02 + uint32_t(Code - SDL_SCANCODE_1);
  if (Code >= SDL_SCANCODE_F1 && Code <= SDL_SCANCODE_F10) return 0x3B + uint32_t(Code - SDL_SCANCODE_F1);
  static const std::pair<SDL_Scancode, uint32_t> kCodes[] = {
      {SDL_SCANCODE_RETURN, 0x1C},    {SDL_SCANCODE_ESCAPE, 0x01},      {SDL_SCANCODE_BACKSPACE, 0x0E},
      {SDL_SCANCODE_TAB, 0x0F},       {SDL_SCANCODE_SPACE, 0x39},       {SDL_SCANCODE_MINUS, 0x0C},
      {SDL_SCANCODE_EQUALS, 0x0D},    {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
      {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_SEMICOLON, 0x27},   {SDL_SCANCODE_APOSTROPHE, 0x28},
      {SDL_SCANCODE_GRAVE, 0x29},     {SDL_SCANCODE_COMMA, 0x33},       {SDL_SCANCODE_PERIOD, 0x34},
      {SDL_SCANCODE_SLASH, 0x35},     {SDL_SCANCODE_CAPSLOCK, 0x3A},    {SDL_SCANCODE_F11, 0x57},
      {SDL_SCANCODE_F12, 0x58},       {SDL_SCANCODE_LCTRL, 0x1D},       {SDL_SCANCODE_LSHIFT, 0x2A},
      {SDL_SCANCODE_LALT, 0x38},      {SDL_SCANCODE_RSHIFT, 0x36},      {SDL_SCANCODE_RCTRL, 0x11D},
      {SDL_SCANCODE_RALT, 0x138},     {SDL_SCANCODE_KP_ENTER, 0x11C},   {SDL_SCANCODE_PRINTSCREEN, 0x137},
      {SDL_SCANCODE_INSERT, 0x152},   {SDL_SCANCODE_HOME, 0x147},       {SDL_SCANCODE_PAGEUP, 0x149},
      {SDL_SCANCODE_DELETE, 0x153},   {SDL_SCANCODE_END, 0x14F},        {SDL_SCANCODE_PAGEDOWN, 0x151},
      {SDL_SCANCODE_RIGHT, 0x14D},    {SDL_SCANCODE_LEFT, 0x14B},       {SDL_SCANCODE_DOWN, 0x150},
      {SDL_SCANCODE_UP, 0x148},       {SDL_SCANCODE_KP_7, 0x47},        {SDL_SCANCODE_KP_8, 0x48},
      {SDL_SCANCODE_KP_9, 0x49},      {SDL_SCANCODE_KP_MINUS, 0x4A},    {SDL_SCANCODE_KP_4, 0x4B},
      {SDL_SCANCODE_KP_5, 0x4C},      {SDL_SCANCODE_KP_6, 0x4D},        {SDL_SCANCODE_KP_PLUS, 0x4E},
      {SDL_SCANCODE_KP_1, 0x4F},      {SDL_SCANCODE_KP_2, 0x50},        {SDL_SCANCODE_KP_3, 0x51},
      {SDL_SCANCODE_KP_0, 0x52},      {SDL_SCANCODE_KP_PERIOD, 0x53},
  };
  for (const auto& [code, scan] : kCodes)
    if (code == Code) return scan;
  return 0;
}

// The key of one side (left or right Shift, Ctrl, Alt) for the key state; else Key.
uint32_t SidedKeyOf(SDL_Keycode Sym, uint32_t Key) {
  switch (Sym) {
    case SDLK_LSHIFT:
      return VK_LSHIFT;
    case SDLK_RSHIFT:
      return VK_RSHIFT;
    case SDLK_LCTRL:
      return VK_LCONTROL;
    case SDLK_RCTRL:
      return VK_RCONTROL;
    case SDLK_LALT:
      return VK_LMENU;
    case SDLK_RALT:
      return VK_RMENU;
    default:
      return Key;
  }
}

// A character typed as Alt and keypad digits: the digits typed no text of
// their own, and releasing Alt sends the closing character (scan code of
// the Alt key, the releasing bit set), as the desktop's users know it.
struct TAltEntry {
  bool Active = false;  // Alt went down alone and only keypad digits followed
  int32_t Digits = 0;
  uint32_t Code = 0;  // saturates above 255
};
TAltEntry g_AltEntry;

// Follows the Alt-keypad entry; true when the key event is one of its digits.
bool FollowAltEntry(const SDL_Event& E, uint32_t Key, TWindowHandle Target) {
  const SDL_Keycode sym = E.key.keysym.sym;
  const bool down = E.type == SDL_KEYDOWN;
  const uint16_t others = E.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_GUI);
  if (Key == VK_MENU) {
    if (down && !E.key.repeat) {
      g_AltEntry = {others == 0, 0, 0};
    } else if (!down) {
      if (g_AltEntry.Active && g_AltEntry.Digits > 0)
        PostMessageFirst(Target, WM_CHAR, g_AltEntry.Code & 0xFF, KeyParam(1, 0x38, false, false, true, true));
      g_AltEntry = {};
    }
    return false;
  }
  // Num Lock leaves the entry going: tools that type keypad keys press it around each one.
  if (Key == 0x90) return false;
  const bool digit = sym == SDLK_KP_0 || (sym >= SDLK_KP_1 && sym <= SDLK_KP_9);
  if (!g_AltEntry.Active || !digit || others) {
    if (down) g_AltEntry = {};
    return false;
  }
  if (down) {
    const uint32_t value = sym == SDLK_KP_0 ? 0 : uint32_t(sym - SDLK_KP_1) + 1;
    ++g_AltEntry.Digits;
    g_AltEntry.Code = std::min<uint32_t>(g_AltEntry.Code * 10 + value, 256);
  }
  return true;
}

// The X key event behind the key event SDL makes of it next (its system
// event comes first): SDL reports AltGr as right Alt, and only the keysym
// the layout gives that key tells the two apart.
struct TXKey {
  uint32_t KeyCode = 0;
  uint32_t State = 0;
};
TXKey g_LastXKey;
// AltGr (the layout's level-3 shift on the right Alt key) is held.
bool g_AltGrDown = false;

void NoteXKey(const XEvent& Event) {
  if (Event.type == KeyPress || Event.type == KeyRelease) g_LastXKey = {Event.xkey.keycode, Event.xkey.state};
}

// True when the right Alt key just pressed shifts to the layout's third
// level (AltGr) rather than being a second Alt.
bool RightAltIsAltGr() {
  if (!X11().KeycodeToKeysym || !g_LastXKey.KeyCode || !State().XDisplay) return false;
  const unsigned group = (g_LastXKey.State >> 13) & 3;
  const KeySym sym = X11().KeycodeToKeysym(State().XDisplay, KeyCode(g_LastXKey.KeyCode), int(group), 0);
  return sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch;
}

// Follows AltGr on its own key. Held, it is reported as Ctrl+Alt, as the
// decoders expect of it: the key messages stay WM_KEYDOWN and WM_KEYUP and
// their text stays characters. True for the keys pressed or let go under
// it, AltGr's own included.
bool FollowAltGr(const SDL_Event& E) {
  if (E.key.keysym.sym != SDLK_RALT) return g_AltGrDown;
  const bool down = E.type == SDL_KEYDOWN;
  if (down && !E.key.repeat) g_AltGrDown = RightAltIsAltGr();
  const bool held = g_AltGrDown;
  if (held) SetKeyState(VK_LCONTROL, down);
  if (!down) g_AltGrDown = false;
  return held;
}

// A key event as the key message of the window with the keyboard; the
// text it typed (SDL's text event right behind it, or the control character
// SDL sends no text for) is kept for TranslateMessage.
bool KeyInput(const SDL_Event& E, TLoopMessage& Message) {
  g_Modifiers = E.key.keysym.mod;
  const TWindowHandle target = KeyboardTarget(HandleOfId(E.key.windowID));
  uint32_t vk = VirtualKeyOf(E.key.keysym.sym);
  if (!vk) vk = PositionVirtualKeyOf(E.key.keysym.scancode);
  vk = KeypadVirtualKeyOf(E.key.keysym.sym, E.key.keysym.mod, vk);
  if (!target || !vk || !IsWindowEnabled(HandleOfId(E.key.windowID))) return false;
  const bool down = E.type == SDL_KEYDOWN;
  const bool altGr = FollowAltGr(E);
  SetKeyState(SidedKeyOf(E.key.keysym.sym, vk), down);
  const bool altDigit = FollowAltEntry(E, vk, target);
  const uint16_t mod = E.key.keysym.mod;
  const bool alt = (mod & KMOD_ALT) != 0 || vk == 0x12;
  const bool system = (alt && !(mod & KMOD_CTRL) && !altGr) || vk == 0x79;  // Alt combinations and F10
  const uint32_t scan = ScanCodeOf(E.key.keysym.scancode);
  const uint32_t message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  TWindowPoint origin;
  ClientOrigin(target, origin);
  Message = {message,
             vk,
             KeyParam(1, scan & 0xFF, (scan & 0x100) != 0, alt && (system || altGr), !down || E.key.repeat != 0,
                      !down),
             target,
             origin.X,
             origin.Y};
  if (!down) return true;
  std::u16string typed;
  SDL_Event next;
  if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
      next.type == SDL_TEXTINPUT && next.text.windowID == E.key.windowID) {
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    typed = Utf8ToUtf16(next.text.text);
  }
  // With Ctrl a key types its control character or nothing: the server's
  // text for it is the layout's symbol (a Cyrillic letter for Ctrl+C).
  if ((mod & KMOD_CTRL) && !altGr) typed.clear();
  if (typed.empty())
    if (const char16_t c = KeyCharacterOf(vk, mod)) typed = c;
  if (!altDigit && !typed.empty()) SetTypedText(Message, typed);
  return true;
}

// Text no key typed (an input method's) as characters of the window with
// the keyboard: the first is Message, the others are taken right after it,
// so they all come before the keys typed later (a post would queue them
// behind whatever was pumped with them).
bool TextInput(const SDL_Event& E, TLoopMessage& Message) {
  const TWindowHandle target = KeyboardTarget(HandleOfId(E.text.windowID));
  const std::u16string text = Utf8ToUtf16(E.text.text);
  if (!target || text.empty()) return false;
  for (size_t i = text.size() - 1; i > 0; --i) PostMessageFirst(target, WM_CHAR, uint64_t(text[i]), 1);
  Message = {WM_CHAR, uint64_t(text[0]), 1, target};
  return true;
}

// The window manager's own record of a window's state (_NET_WM_STATE), where
// it has one: SDL's flags lose the maximised state on the way through the
// minimised one, so a window restored to maximised would read as normal.
// Minimised and Maximised stay as they are when the property cannot be read.
void WindowManagerState(TWindowHandle Top, bool& Minimised, bool& Maximised) {
  Display* d = State().XDisplay;
  const auto xid = ::Window(NativeWindow(Top));
  if (!d || !xid) return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, xid, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) != Success ||
      type != XA_ATOM || format != 32 || !data) {
    if (data) XFree(data);
    return;
  }
  const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False),
             vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False),
             horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  bool isHidden = false, isVert = false, isHorz = false;
  const auto* atoms = reinterpret_cast<const unsigned long*>(data);
  for (unsigned long i = 0; i < count; ++i) {
    isHidden = isHidden || atoms[i] == hidden;
    isVert = isVert || atoms[i] == vert;
    isHorz = isHorz || atoms[i] == horz;
  }
  XFree(data);
  Minimised = isHidden;
  Maximised = isVert && isHorz;
}

// What the window manager did to a window: moved or resized it, gave or
// took the focus, asked it to close.
void WindowManagerEvent(const SDL_Event& E) {
  const TWindowHandle top = HandleOfId(E.window.windowID);
  SDL_Window* window = top ? SdlWindowOf(top) : nullptr;
  // Only windows framed by the window manager's hints (forms) hear of it:
  // the others keep the rectangle their program gave them.
  TWindowManagerHints hints;
  if (!window || !GetWindowManagerHints(top, hints)) return;
  switch (E.window.event) {
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      int x = 0, y = 0, w = 0, h = 0;
      SDL_GetWindowPosition(window, &x, &y);
      SDL_GetWindowSize(window, &w, &h);
      ReportSystemWindowRect(top, {x, y, x + w, y + h});
      break;
    }
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_RESTORED: {
      // The state the window is in now: a restore from the minimised state
      // may bring a maximised window back.
      const uint32_t flags = SDL_GetWindowFlags(window);
      bool minimised = (flags & SDL_WINDOW_MINIMIZED) != 0, maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
      WindowManagerState(top, minimised, maximised);
      ReportSystemWindowState(top, minimised ? SIZE_MINIMIZED : maximised ? SIZE_MAXIMIZED : SIZE_RESTORED,
                              minimised && maximised);
      if (auto asked = State().MinimiseAsked.find(top); minimised && asked != State().MinimiseAsked.end()) {
        const uint32_t since = asked->second;
        State().MinimiseAsked.erase(asked);
        if (since) ShowState(top, since);
      }
      break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      SendWindowMessage(top, WM_ACTIVATE, E.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? 1 : 0, 0);
      break;
    case SDL_WINDOWEVENT_CLOSE:
      // A disabled window (the owner of a modal one) is not closed by the
      // user, though the window manager still offers its close button.
      if (IsWindowEnabled(top)) SendWindowMessage(top, WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

// Input as the queued message of its window (true); window events are
// dispatched here.
bool TakeWindowEvent(const SDL_Event& E, TLoopMessage& Message) {
  switch (E.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return MouseInput(E, Message);
    case SDL_MOUSEWHEEL:
      return WheelInput(E, Message);
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return KeyInput(E, Message);
    case SDL_TEXTINPUT:
      return TextInput(E, Message);
    case SDL_DISPLAYEVENT:
      NotifyDisplayChange();
      return false;
    case SDL_WINDOWEVENT:
      if (E.window.event != SDL_WINDOWEVENT_EXPOSED) {
        WindowManagerEvent(E);
        return false;
      }
      if (const TWindowHandle top = HandleOfId(E.window.windowID)) {
        // The server keeps no layered picture: an uncovered one is put back.
        TLayeredImage image;
        if (GetLayeredImage(top, image)) PresentLayered(top, image);
        ShowMenuBarBand(top);
        SendWindowMessage(top, WM_PAINT, 0, 0);
      }
      return false;
    default:
      return false;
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
    // Handles are counted from 0x1000 and stay far below 2^32.
    e.user.windowID = uint32_t(Message.Window);
    return PushForLoop(e);
  }

  bool WaitNext(TLoopMessage& Message, int32_t TimeoutMs) override {
    const uint32_t start = SDL_GetTicks();
    for (;;) {
      if (PeekNext(Message)) return true;
      int32_t left = -1;
      if (TimeoutMs >= 0) {
        left = TimeoutMs - int32_t(SDL_GetTicks() - start);
        if (left <= 0) return false;
      }
      // Without a limit the wait ends only for input or a post: an idle
      // program is not woken at all. What arrived is taken above.
      WaitForInput(left);
      g_LoopWakes.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // One pump, then everything queued. Not SDL_PollEvent: it ends its round
  // at a marker it queues behind what it pumped, and a post queued behind the
  // marker (by a handler of this thread, which raises no wake) would wait for
  // the next input.
  bool PeekNext(TLoopMessage& Message) override {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
      if (Take(e, Message)) return true;
    return false;
  }

  void Close() override { Closed_.store(true); }

 private:
  // True for a posted message (Message set); window events are dispatched here.
  static bool Take(const SDL_Event& E, TLoopMessage& Message) {
    if (E.type == State().WakeEvent) {
      Message = {uint32_t(E.user.code), uint64_t(reinterpret_cast<uintptr_t>(E.user.data1)),
                 int64_t(reinterpret_cast<intptr_t>(E.user.data2)), uintptr_t(E.user.windowID)};
      return true;
    }
    if (E.type == State().LayeredEvent) {
      const auto window = TWindowHandle(reinterpret_cast<uintptr_t>(E.user.data1));
      TLayeredImage image;
      if (GetLayeredImage(window, image)) PresentLayered(window, image);
      return false;
    }
    if (E.type == State().PumpEvent) {
      if (const TX11Pump pump = g_X11Pump.load()) pump();
      return false;
    }
    if (E.type == SDL_SYSWMEVENT) {
      const SDL_SysWMmsg* msg = E.syswm.msg;
      if (msg && msg->subsystem == SDL_SYSWM_X11) NoteXKey(msg->msg.x11.event);
      // A press outside a grabbing popup closes it; SDL then reports the
      // press on the popup's window, which is hidden by then (MouseInput drops it).
      if (msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == ButtonPress)
        NotePopupGrabPress(msg->msg.x11.event.xbutton.x_root, msg->msg.x11.event.xbutton.y_root);
      if (msg && msg->subsystem == SDL_SYSWM_X11 && g_SelectionNotify.load() >= 0 &&
          msg->msg.x11.event.type == g_SelectionNotify.load()) {
        // Our own writes were counted when made.
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(msg->msg.x11.event);
        if (!IsOwnClipboardOwner(notice.owner)) CountForeignClipboardChange();
        ClipboardChanged();
      }
      // Another program's window we draw into is gone: closed as if by the user.
      if (msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == DestroyNotify)
        if (const TWindowHandle top = ForeignWindowOf(msg->msg.x11.event.xdestroywindow.window))
          SendWindowMessage(top, WM_CLOSE, 0, 0);
      return false;
    }
    if (E.type == SDL_QUIT) {
      Message = TLoopMessage{};
      Message.Message = LM_QUIT;
      return true;
    }
    return TakeWindowEvent(E, Message);
  }

  std::atomic<bool> Closed_{false};
};

std::unique_ptr<TEventLoop> NewSdlEventLoop() { return std::make_unique<TSdlEventLoop>(); }

}  // namespace

void AdoptForeignWindow(const std::string& ClassName, uint64_t XWindow) {
  std::lock_guard lock(State().Lock);
  State().ForeignClass = ClassName;
  State().ForeignPending = XWindow;
}

bool IsForeignWindow(TWindowHandle TopLevel) { return IsForeign(TopLevel); }

int32_t DisplayBitsPerPixel() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  SDL_DisplayMode mode;
  return SDL_GetCurrentDisplayMode(0, &mode) == 0 ? int32_t(SDL_BITSPERPIXEL(mode.format)) : 0;
}

namespace {

// A display that is named but whose server does not answer (stopped,
// wedged, a socket nobody serves) would hold SDL's opening of it for ever:
// the program goes on as without a display instead. Other SDL drivers (a
// test's offscreen one) are not asked about.
bool DisplayServerAnswers(TDisplayHold& Hold) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && *driver && std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0) return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if (!(x && *x) && !(w && *w)) return true;  // SDL finds no display at once
  // Generous: a live server under load answers its set-up within milliseconds.
  constexpr int kProbeMs = 5000;
  if (DisplayAnswers(kProbeMs, &Hold.Fd)) return true;
  std::fprintf(stderr, "the display (%s) does not answer; going on without it\n", x && *x ? x : w);
  return false;
}

}  // namespace

bool StartSdlBackend() {
  TSdlState& s = State();
  if (s.Started) return true;
  // SIGINT and SIGTERM keep their default action: SDL would otherwise turn
  // them into a quit event that only a running GUI loop sees, so a busy
  // program could no longer be interrupted or terminated.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The desktop's screen saver stays the user's: only a program that asks
  // (a playing show, platform/window/display_sleep.h) holds it off. SDL
  // would otherwise hold it from the start, and its hold once taken there
  // could not be given back.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  {
    // The probe's connection is held until SDL has its own.
    TDisplayHold hold;
    if (!DisplayServerAnswers(hold)) return false;
    // Set before SDL opens its connections: SDL keeps the handler it finds
    // and puts it back when it quits, before it closes them, and the errors
    // still unread there (a wake-up sent to a window that was just
    // destroyed) are read as they close. Xlib's own handler would end the
    // process then; with this one it also stays in force after SDL quits.
    if (X11().SetErrorHandler) X11().SetErrorHandler(&LogX11Error);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  }
  // SDL's start put a handler of its own in place; it, too, sets one only
  // around a few calls and puts back the one it found, so this one stays in
  // force.
  if (X11().SetErrorHandler) X11().SetErrorHandler(&LogX11Error);
  s.WakeEvent = SDL_RegisterEvents(3);
  s.LayeredEvent = s.WakeEvent + 1;
  s.PumpEvent = s.WakeEvent + 2;
  s.GuiThread = std::this_thread::get_id();
  s.Anchor = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
  SDL_SysWMinfo info;
  if (s.WakeEvent == uint32_t(-1) || !WmInfo(s.Anchor, info)) {
    if (s.Anchor) SDL_DestroyWindow(s.Anchor);
    s.Anchor = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  s.XDisplay = info.info.x11.display;
  // The X key events behind SDL's tell AltGr from right Alt.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  s.XFd = ConnectionNumber(s.XDisplay);
  TWindowBackend backend;
  backend.Created = &Created;
  backend.Destroyed = &Destroyed;
  backend.Moved = &Moved;
  backend.Shown = &Shown;
  backend.ShowState = &ShowState;
  backend.FullScreen = &SetFullScreen;
  backend.NativeWindow = &NativeWindow;
  backend.MessageBox = &ShowMessageBox;
  backend.BlitRows = &BlitRows;
  backend.CursorPos = &QueryPointer;
  backend.PopupGrab = &PopupGrab;
  backend.EglPlatform = kEglPlatformX11;
  backend.NativeDisplay = info.info.x11.display;
  SetWindowBackend(backend);
  SetMonitorSource(&SdlMonitors);
  SetEventLoopFactory(&NewSdlEventLoop);
  SetLayeredPresenter(&PresentLayered);
  TWindowManagerBackend manager;
  manager.Apply = &ApplyHints;
  manager.FrameExtents = &FrameExtents;
  manager.Flash = &FlashWindow;
  manager.Activate = &ActivateWindow;
  manager.Title = &SetTitle;
  manager.TextInputPlace = &TextInputPlace;
  SetWindowManagerBackend(manager);
  s.Started = true;
  TClipboardBackend clipboard;
  clipboard.SetText = &SdlSetClipboardText;
  clipboard.GetText = &SdlGetClipboardText;
  clipboard.SetData = &SelectionSetData;
  clipboard.GetData = &SelectionGetData;
  clipboard.Types = &SelectionTypes;
  SetClipboardBackend(clipboard);
  SetClipboardWatcher(&WatchClipboard);
  return true;
}

void StopSdlBackend() {
  TSdlState& s = State();
  if (!s.Started) return;
  SetClipboardWatcher(nullptr);
  SetClipboardBackend({});
  StopX11Selection();
  g_SdlClipboardOwner.store(0);
  SetWindowManagerBackend({});
  g_SelectionNotify.store(-1);
  SetLayeredPresenter(nullptr);
  SetEventLoopFactory(nullptr);
  SetMonitorSource(nullptr);
  SetWindowBackend({});
  X11ForgetAllBlitTargets();
  SDL_DestroyWindow(s.Anchor);
  s.Anchor = nullptr;
  s.XDisplay = nullptr;
  s.XFd = -1;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  s.Started = false;
}

uint64_t X11WindowOf(TWindowHandle TopLevel) { return NativeWindow(TopLevel); }

void SetX11Pump(TX11Pump Pump) { g_X11Pump.store(Pump); }

bool WakeX11Pump() {
  TSdlState& s = State();
  if (!s.Started || !s.PumpEvent) return false;
  SDL_Event e{};
  e.type = s.PumpEvent;
  return PushForLoop(e);
}

uint64_t X11ErrorCount() { return g_X11Errors.load(); }

bool WindowBlitUsesSharedMemory(TWindowHandle TopLevel) { return X11BlitUsesSharedMemory(TopLevel); }

uint64_t SdlLoopWakeCount() { return g_LoopWakes.load(std::memory_order_relaxed); }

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
