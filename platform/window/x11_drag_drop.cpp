#include "platform/window/x11_drag_drop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/window/sdl_backend.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr long kXdndVersion = 5;

struct TAtoms {
  Atom Aware, Proxy, Enter, Position, StatusMessage, Leave, Drop, Finished, Selection, TypeList, ActionList,
      Copy, Move, Link, Incr, Property;
};

// A type's answer within one drag: the bytes, or a failure.
struct TFetched {
  bool Ok = false;
  std::vector<uint8_t> Bytes;
};

struct TTarget {
  TX11DropSink* Sink = nullptr;
  ::Window XWindow = 0, Proxy = 0;
  // The drag over the window.
  bool InDrag = false, Positioned = false, SourceFailed = false;
  uint32_t Answered = 0;  // the action of the last status sent, 0: refused
  ::Window Source = 0;
  std::vector<Atom> Types;
  Time LastTime = CurrentTime;
  TDragPosition Last;
  std::map<Atom, TFetched> Fetched;
  Clock::duration Spent{};
};

struct TState {
  // Our own connection: the toolkit's connection would take the protocol's
  // messages for its window (they name it) and answer them itself.
  Display* D = nullptr;
  TAtoms A{};
  // The properties data is read into, in turn: after a request that was not
  // answered in time (or read to its end) the next one is used, so that the
  // late answer of a slow source, naming the old one, is never taken for a
  // later request's.
  Atom DataProperties[4]{};
  size_t DataTurn = 0;
  std::map<TWindowHandle, TTarget> Targets;
  // The watcher thread only waits for the connection to become readable and
  // wakes the GUI thread's loop; every Xlib call is the GUI thread's.
  std::thread Watcher;
  int StopFd = -1;
  std::mutex Lock;
  std::condition_variable Drained;
  bool Pending = false;             // a wake is on its way to the GUI thread
  std::atomic<bool> Broken{false};  // the server closed the connection
};

// Never destroyed: nothing of it runs in static teardown.
TState& DragDrop() {
  static auto* state = new TState;
  return *state;
}

Display* Connection() { return DragDrop().Broken.load() ? nullptr : DragDrop().D; }

void Watch(int ConnectionFd, int StopFd) {
  TState& s = DragDrop();
  for (;;) {
    pollfd fds[2] = {{ConnectionFd, POLLIN, 0}, {StopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      s.Broken.store(true);
      return;
    }
    std::unique_lock lock(s.Lock);
    if (!s.Pending) {
      s.Pending = true;
      WakeX11Pump();
    }
    // Until the GUI thread has read what is there (or the watch ends).
    s.Drained.wait(lock, [&] { return !s.Pending; });
    lock.unlock();
    pollfd stop{StopFd, POLLIN, 0};
    if (::poll(&stop, 1, 0) > 0) return;
  }
}

void HandleEvent(Display* D, const XEvent& E);

void ClearPending() {
  TState& s = DragDrop();
  {
    std::lock_guard lock(s.Lock);
    s.Pending = false;
  }
  s.Drained.notify_all();
}

// Events Xlib has already read (during a round trip of ours) no longer make
// the connection readable: the loop is woken for them.
void WakeIfQueued(Display* D) {
  TState& s = DragDrop();
  if (!XQLength(D)) return;
  std::lock_guard lock(s.Lock);
  if (!s.Pending) s.Pending = WakeX11Pump();
}

bool g_InPump = false;

// The loop's call on the GUI thread: every event of our connection. A loop
// run by a handler (a modal box) leaves the events to the outer call.
void Pump() {
  if (g_InPump) return;
  g_InPump = true;
  ClearPending();
  while (Display* d = Connection()) {
    if (!XPending(d)) break;
    XEvent e;
    XNextEvent(d, &e);
    HandleEvent(d, e);
  }
  g_InPump = false;
  ClearPending();
}

// Opens our connection to the backend's display, with its watcher.
Display* Open() {
  TState& s = DragDrop();
  if (s.D) return Connection();
  auto* backend = static_cast<Display*>(GetWindowBackend().NativeDisplay);
  if (!backend) return nullptr;
  Display* d = XOpenDisplay(DisplayString(backend));
  if (!d) return nullptr;
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  if (stop < 0) {
    XCloseDisplay(d);
    return nullptr;
  }
  auto atom = [d](const char* Name) { return XInternAtom(d, Name, False); };
  s.A = {atom("XdndAware"),      atom("XdndProxy"),      atom("XdndEnter"),      atom("XdndPosition"),
         atom("XdndStatus"),     atom("XdndLeave"),      atom("XdndDrop"),       atom("XdndFinished"),
         atom("XdndSelection"),  atom("XdndTypeList"),   atom("XdndActionList"), atom("XdndActionCopy"),
         atom("XdndActionMove"), atom("XdndActionLink"), atom("INCR"),           atom("XYL_DROP_DATA")};
  for (size_t i = 0; i < std::size(s.DataProperties); ++i)
    s.DataProperties[i] = i ? atom(("XYL_DROP_DATA_" + std::to_string(i)).c_str()) : s.A.Property;
  s.D = d;
  s.StopFd = stop;
  s.Broken.store(false);
  s.Pending = false;
  SetX11Pump(&Pump);
  s.Watcher = std::thread(&Watch, ConnectionNumber(d), stop);
  return d;
}

// Ends the watcher and closes our connection (no target is left).
void Close() {
  TState& s = DragDrop();
  if (!s.D) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(s.StopFd, &one, sizeof one);
  {
    std::lock_guard lock(s.Lock);
    s.Pending = false;
  }
  s.Drained.notify_all();
  if (s.Watcher.joinable()) s.Watcher.join();
  ::close(s.StopFd);
  s.StopFd = -1;
  SetX11Pump(nullptr);
  XCloseDisplay(s.D);
  s.D = nullptr;
}

uint32_t ActionBit(Atom Action) {
  const TAtoms& a = DragDrop().A;
  if (Action == a.Copy) return kDragCopy;
  if (Action == a.Move) return kDragMove;
  if (Action == a.Link) return kDragLink;
  return 0;
}

Atom ActionAtom(uint32_t Bit) {
  const TAtoms& a = DragDrop().A;
  if (Bit & kDragCopy) return a.Copy;
  if (Bit & kDragMove) return a.Move;
  if (Bit & kDragLink) return a.Link;
  return None;
}

// Up to Max atoms of a property of another program's window (empty when it
// has none or it is not a list of atoms).
std::vector<Atom> AtomList(Display* D, ::Window W, Atom Property, size_t Max) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> atoms;
  if (XGetWindowProperty(D, W, Property, 0, long(Max), False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success)
    return atoms;
  if (data && type == XA_ATOM && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i < count && i < Max; ++i) atoms.push_back(Atom(values[i]));
  }
  if (data) XFree(data);
  return atoms;
}

TTarget* TargetOfWindow(::Window W, TWindowHandle& Handle) {
  if (!W) return nullptr;
  for (auto& [handle, t] : DragDrop().Targets)
    if (t.Proxy == W || t.XWindow == W) {
      Handle = handle;
      return &t;
    }
  return nullptr;
}

TTarget* DropTargetOf(TWindowHandle TopLevel) {
  auto it = DragDrop().Targets.find(TopLevel);
  return it == DragDrop().Targets.end() ? nullptr : &it->second;
}

void EndDrag(TTarget& T) {
  T.InDrag = false;
  T.Positioned = false;
  T.Answered = 0;
  T.Source = 0;
  T.Types.clear();
  T.Fetched.clear();
  T.Spent = {};
}

void SendToSource(Display* D, const TTarget& T, Atom Type, long L1, long L2, long L3, long L4) {
  XEvent m{};
  m.xclient.type = ClientMessage;
  m.xclient.display = D;
  m.xclient.window = T.Source;
  m.xclient.message_type = Type;
  m.xclient.format = 32;
  // The target the source found (the proxy only carries the messages).
  m.xclient.data.l[0] = long(T.XWindow);
  m.xclient.data.l[1] = L1;
  m.xclient.data.l[2] = L2;
  m.xclient.data.l[3] = L3;
  m.xclient.data.l[4] = L4;
  XSendEvent(D, T.Source, False, NoEventMask, &m);
  XFlush(D);
}

uint32_t KeysOfMask(unsigned int Mask) {
  uint32_t keys = 0;
  if (Mask & ShiftMask) keys |= kDragShift;
  if (Mask & Mod1Mask) keys |= kDragAlt;
  if (Mask & ControlMask) keys |= kDragControl;
  if (Mask & Button1Mask) keys |= kDragLeftButton;
  if (Mask & Button3Mask) keys |= kDragRightButton;
  if (Mask & Button2Mask) keys |= kDragMiddleButton;
  return keys;
}

// Ends, as a leave, the drags a new one from Source over Handle's window
// replaces: the one over that window (its source never left) and those of
// the same source over our other windows. False when a sink's handler took
// Handle's registration back.
bool EndReplacedDrags(TWindowHandle Handle, ::Window Source) {
  std::vector<TWindowHandle> ended;
  for (auto& [handle, t] : DragDrop().Targets) {
    if (!t.InDrag || (handle != Handle && t.Source != Source)) continue;
    const bool seen = t.Positioned;
    EndDrag(t);
    if (seen && t.Sink) ended.push_back(handle);
  }
  // Each handler may take registrations back: the targets are looked up again.
  for (TWindowHandle handle : ended)
    if (TTarget* t = DropTargetOf(handle); t && t->Sink) t->Sink->DragLeave();
  return DropTargetOf(Handle) != nullptr;
}

void OnEnter(Display* D, TWindowHandle Handle, const XClientMessageEvent& M) {
  if (!EndReplacedDrags(Handle, ::Window(M.data.l[0]))) return;
  TTarget& T = *DropTargetOf(Handle);
  T.InDrag = true;
  T.SourceFailed = false;
  T.Source = ::Window(M.data.l[0]);
  if (M.data.l[1] & 1) {
    T.Types = AtomList(D, T.Source, DragDrop().A.TypeList, kMaxDragTypes);
  } else {
    for (int i = 2; i <= 4; ++i)
      if (M.data.l[i]) T.Types.push_back(Atom(M.data.l[i]));
  }
  // The source's window going away mid-drag ends the drag.
  XSelectInput(D, T.Source, StructureNotifyMask);
}

void OnPosition(Display* D, TWindowHandle Handle, TTarget& T, const XClientMessageEvent& M) {
  if (!T.InDrag || ::Window(M.data.l[0]) != T.Source) return;
  TDragPosition p;
  p.ScreenX = int16_t(uint16_t(uint32_t(M.data.l[2]) >> 16));
  p.ScreenY = int16_t(uint16_t(uint32_t(M.data.l[2]) & 0xFFFF));
  T.LastTime = Time(M.data.l[3]);
  p.Offered = ActionBit(Atom(M.data.l[4]));
  for (Atom a : AtomList(D, T.Source, DragDrop().A.ActionList, 32)) p.Offered |= ActionBit(a);
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (XQueryPointer(D, DefaultRootWindow(D), &root, &child, &rx, &ry, &wx, &wy, &mask))
    p.Keys = KeysOfMask(mask);
  int cx = 0, cy = 0;
  if (XTranslateCoordinates(D, DefaultRootWindow(D), T.XWindow, p.ScreenX, p.ScreenY, &cx, &cy, &child))
    p.ClientX = cx, p.ClientY = cy;
  T.Last = p;
  const bool first = !T.Positioned;
  T.Positioned = true;
  const uint32_t effect = T.Sink ? T.Sink->DragOver(p, first) : 0;
  // The sink may have revoked the target, or the drag may have ended meanwhile.
  TTarget* still = DropTargetOf(Handle);
  if (!still || !still->InDrag || still->SourceFailed) return;
  still->Answered = effect;
  // Bit 1: send every position, the rectangle being empty.
  SendToSource(D, *still, DragDrop().A.StatusMessage, (effect ? 1 : 0) | 2, 0, 0,
               long(effect ? ActionAtom(effect) : None));
}

void OnLeave(TTarget& T, const XClientMessageEvent& M) {
  if (!T.InDrag || ::Window(M.data.l[0]) != T.Source) return;
  EndDrag(T);
  if (T.Sink) T.Sink->DragLeave();
}

void OnDrop(Display* D, TWindowHandle Handle, TTarget& T, const XClientMessageEvent& M) {
  if (!T.InDrag || ::Window(M.data.l[0]) != T.Source) return;
  T.LastTime = Time(M.data.l[2]);
  if (!T.Answered) {
    // A drop the window never accepted (no position before it, or the last
    // one refused) is refused without the form's drop handler; a drag that
    // was over the window ends as a leave.
    const bool seen = T.Positioned;
    SendToSource(D, T, DragDrop().A.Finished, 0, long(None), 0, 0);
    EndDrag(T);
    if (seen && T.Sink) T.Sink->DragLeave();
    return;
  }
  const TDragPosition last = T.Last;
  const uint32_t effect = T.Sink ? T.Sink->Drop(last) : 0;
  TTarget* still = DropTargetOf(Handle);
  if (!still || !still->InDrag) return;
  // A source that has gone or went silent is told nothing more.
  if (!still->SourceFailed)
    SendToSource(D, *still, DragDrop().A.Finished, effect ? 1 : 0, long(effect ? ActionAtom(effect) : None), 0,
                 0);
  EndDrag(*still);
}

// --- reading the selection ------------------------------------------------------

struct TWaitFor {
  ::Window Proxy, Source;
  Atom Property, Type;
};

Bool IsOurs(Display*, XEvent* E, XPointer Arg) {
  const auto* w = reinterpret_cast<const TWaitFor*>(Arg);
  if (E->type == SelectionNotify)
    return E->xselection.requestor == w->Proxy && E->xselection.target == w->Type &&
           (E->xselection.property == w->Property || E->xselection.property == None);
  if (E->type == PropertyNotify)
    return E->xproperty.window == w->Proxy && E->xproperty.atom == w->Property &&
           E->xproperty.state == PropertyNewValue;
  if (E->type == DestroyNotify) return E->xdestroywindow.window == w->Source;
  return False;
}

// The next event of the request, or nothing by Deadline.
std::optional<XEvent> WaitForEvent(Display* D, TWaitFor& W, Clock::time_point Deadline) {
  for (;;) {
    XEvent e;
    if (XCheckIfEvent(D, &e, &IsOurs, reinterpret_cast<XPointer>(&W))) return e;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fd{ConnectionNumber(D), POLLIN, 0};
    ::poll(&fd, 1, int(std::min<long long>(left, 50)));
  }
}

// Reads the whole property (deleting it); false when it is larger than
// Max, not 8-bit, or gone. Incremental: the property is the INCR marker.
bool ReadProperty(Display* D, ::Window W, Atom Property, size_t Max, std::vector<uint8_t>& Out,
                  bool& Incremental) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const long words = long(std::min<size_t>(Max / 4 + 1, size_t(1) << 28));
  if (XGetWindowProperty(D, W, Property, 0, words, True, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success)
    return false;
  Incremental = type == DragDrop().A.Incr;
  bool ok = true;
  if (!Incremental) {
    if (type == None || format != 8 || after > 0 || Out.size() + count > Max) {
      ok = false;
    } else if (data) {
      Out.insert(Out.end(), data, data + count);
    }
  }
  if (data) XFree(data);
  if (!ok || after > 0) XDeleteProperty(D, W, Property);
  return ok;
}

bool Fetch(Display* D, TTarget& T, Atom Type, size_t Max, std::vector<uint8_t>& Out) {
  Out.clear();
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + std::chrono::milliseconds(kDragDataTotalMs) - T.Spent;
  auto step = [&] { return std::min(end, Clock::now() + std::chrono::milliseconds(kDragDataStepMs)); };
  TState& s = DragDrop();
  const Atom property = s.DataProperties[s.DataTurn];
  auto spend = [&](bool Ok) {
    T.Spent += Clock::now() - start;
    if (!Ok) {
      Out.clear();
      // What the source may still write there belongs to this request alone.
      XDeleteProperty(D, T.Proxy, property);
      s.DataTurn = (s.DataTurn + 1) % std::size(s.DataProperties);
    }
    return Ok;
  };
  XDeleteProperty(D, T.Proxy, property);
  XConvertSelection(D, DragDrop().A.Selection, Type, property, T.Proxy, T.LastTime);
  XFlush(D);
  TWaitFor w{T.Proxy, T.Source, property, Type};
  // The owner writes the property (a change notice of its own) before it
  // answers: what counts is the answer.
  const Clock::time_point answerBy = step();
  std::optional<XEvent> e;
  do {
    e = WaitForEvent(D, w, answerBy);
  } while (e && e->type == PropertyNotify);
  if (!e || e->type == DestroyNotify) {
    T.SourceFailed = true;
    return spend(false);
  }
  if (e->type != SelectionNotify || e->xselection.property == None) {
    // A source that no longer owns the selection has gone (or given up).
    if (XGetSelectionOwner(D, DragDrop().A.Selection) != T.Source) T.SourceFailed = true;
    return spend(false);
  }
  bool incremental = false;
  if (!ReadProperty(D, T.Proxy, property, Max, Out, incremental)) return spend(false);
  if (!incremental) return spend(true);
  // In pieces: each new value is read and deleted; an empty one ends it.
  for (;;) {
    e = WaitForEvent(D, w, step());
    if (!e || e->type == DestroyNotify) {
      T.SourceFailed = true;
      return spend(false);
    }
    if (e->type != PropertyNotify) continue;
    const size_t before = Out.size();
    if (!ReadProperty(D, T.Proxy, property, Max, Out, incremental) || incremental) return spend(false);
    if (Out.size() == before) return spend(true);
  }
}

}  // namespace

bool RegisterX11DropTarget(TWindowHandle TopLevel, TX11DropSink* Sink) {
  Display* d = Open();
  const ::Window w = ::Window(X11WindowOf(TopLevel));
  if (!d || !w || !Sink) return false;
  if (TTarget* t = DropTargetOf(TopLevel)) {
    t->Sink = Sink;
    return true;
  }
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.event_mask = PropertyChangeMask;
  const ::Window proxy = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                       CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
  if (!proxy) return false;
  const TAtoms& a = DragDrop().A;
  const long version = kXdndVersion;
  const unsigned long proxyId = proxy;
  XChangeProperty(d, proxy, a.Aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  XChangeProperty(d, proxy, a.Proxy, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&proxyId), 1);
  XChangeProperty(d, w, a.Proxy, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&proxyId), 1);
  XChangeProperty(d, w, a.Aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  XFlush(d);
  TTarget& t = DragDrop().Targets[TopLevel];
  t.Sink = Sink;
  t.XWindow = w;
  t.Proxy = proxy;
  return true;
}

void RevokeX11DropTarget(TWindowHandle TopLevel) {
  auto it = DragDrop().Targets.find(TopLevel);
  if (it == DragDrop().Targets.end()) return;
  if (Display* d = Connection()) {
    XDeleteProperty(d, it->second.XWindow, DragDrop().A.Proxy);
    XDeleteProperty(d, it->second.XWindow, DragDrop().A.Aware);
    XDestroyWindow(d, it->second.Proxy);
    XFlush(d);
  }
  DragDrop().Targets.erase(it);
  if (DragDrop().Targets.empty()) Close();
}

uint64_t X11DropProxyOf(TWindowHandle TopLevel) {
  const TTarget* t = DropTargetOf(TopLevel);
  return t ? t->Proxy : 0;
}

bool X11DragOffers(TWindowHandle TopLevel, const std::string& Type) {
  Display* d = Connection();
  const TTarget* t = DropTargetOf(TopLevel);
  if (!d || !t || !t->InDrag) return false;
  const Atom type = XInternAtom(d, Type.c_str(), True);
  return type != None && std::find(t->Types.begin(), t->Types.end(), type) != t->Types.end();
}

bool X11DragData(TWindowHandle TopLevel, const std::string& Type, size_t MaxBytes,
                 std::vector<uint8_t>& Data) {
  Data.clear();
  Display* d = Connection();
  TTarget* t = DropTargetOf(TopLevel);
  if (!d || !t || !t->InDrag || !X11DragOffers(TopLevel, Type)) return false;
  const Atom type = XInternAtom(d, Type.c_str(), False);
  auto it = t->Fetched.find(type);
  if (it == t->Fetched.end()) {
    TFetched f;
    // A source that failed once is asked nothing more in this drag.
    f.Ok = !t->SourceFailed && Fetch(d, *t, type, MaxBytes, f.Bytes);
    it = t->Fetched.emplace(type, std::move(f)).first;
  }
  WakeIfQueued(d);
  if (!it->second.Ok || it->second.Bytes.size() > MaxBytes) return false;
  Data = it->second.Bytes;
  return true;
}

bool X11DragSourceFailed(TWindowHandle TopLevel) {
  const TTarget* t = DropTargetOf(TopLevel);
  return t && t->SourceFailed;
}

namespace {

void HandleEvent(Display* d, const XEvent& E) {
  if (DragDrop().Targets.empty()) return;
  const TAtoms& a = DragDrop().A;
  if (E.type == DestroyNotify) {
    for (auto& [handle, t] : DragDrop().Targets)
      if (t.InDrag && t.Source == E.xdestroywindow.window) {
        t.SourceFailed = true;
        EndDrag(t);
        if (t.Sink) t.Sink->DragLeave();
        return;
      }
    return;
  }
  if (E.type != ClientMessage || E.xclient.format != 32) return;
  TWindowHandle handle{};
  TTarget* t = TargetOfWindow(E.xclient.window, handle);
  if (!t) return;
  const Atom type = E.xclient.message_type;
  if (type == a.Enter)
    OnEnter(d, handle, E.xclient);
  else if (type == a.Position)
    OnPosition(d, handle, *t, E.xclient);
  else if (type == a.Leave)
    OnLeave(*t, E.xclient);
  else if (type == a.Drop)
    OnDrop(d, handle, *t, E.xclient);
}

}  // namespace

}  // namespace platform
