/*
 * Keeps one table of windows and routes their creation, messages, geometry, focus, capture and
 * popup grab through it. Windows come from two makers: CreateWindowHandle, whose messages go to a
 * callback in the parameters, and CreateWindowEx, whose windows belong to a registered class and
 * have a replaceable procedure. One non-recursive mutex guards the table, so functions copy what
 * they need under it and release it before calling a window procedure or a backend hook, since
 * either may call back in here. The backend hears of top-level windows that are not bare; children
 * live in the table alone. Destruction sends its messages while the records still exist, then
 * removes the whole tree at once.
 */
#include "platform/window/windows.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/kernel/system_info.h"
#include "platform/window/input_messages.h"
#include "platform/window/layered_windows.h"
#include "platform/window/window_system.h"

namespace platform {
namespace {

// Made by CreateWindowHandle, a record has no WndProc, ClassName, Text or Owner at first, and its
// messages go to Params.Proc. Made by CreateWindowEx, it has WndProc, which SendWindowMessage
// prefers.
struct TWindowRecord {
  // Params.Rect is in desktop coordinates for a top-level window and relative to the parent's
  // client area for a child; ClientOrigin and ChildWindowAt rest on that. Params.Bare marks a
  // top-level window the backend has not been told about.
  TWindowParams Params;
  // Windows made by CreateWindowEx: their procedure (GWLP_WNDPROC) answers
  // their messages.
  TWndProcPtr WndProc = nullptr;
  // Also carries the enabled state as WS_DISABLED. Showing and hiding change Params.Visible, not
  // this field.
  uint32_t Style = 0;
  // Set for top-level windows only. An owner is not a parent: it adds nothing to coordinates and
  // ends no parent walk, but DestroyWindow takes owned windows down with it.
  TWindowHandle Owner = 0;
  std::u16string ClassName, Text;
  intptr_t UserData = 0;
  // The key into the table's Queues and Focus maps, so it decides where posted messages land and
  // which thread may focus the window.
  uint32_t Thread = 0;
  // The last show command recorded: 0 is hidden, 3 maximised. ShowWindow compares it with the next
  // command to decide what a restore means.
  uint32_t ShowCmd = 1;
  // The menu bar band at the top of a top-level window's rectangle.
  int32_t BarHeight = 0;
  bool RestoresMaximized = false;  // minimised from the maximised state
  // A top-level window made hidden: a bare handle until it is first shown,
  // when the backend gives it its system window.
  bool SystemWindowOnShow = false;
};

struct TWindowClassRecord {
  TWindowClassInfo Info;
  uint16_t Atom = 0;
};

// Everything here is read and written under Lock. The maps refer to windows by handle, never by
// pointer, so an entry that outlives its window is found missing at lookup instead of dangling.
struct TWindowTable {
  std::mutex Lock;
  std::map<TWindowHandle, TWindowRecord> Windows;
  // Counts up and is never wound back, so a handle is not given out twice. Windows is ordered by
  // handle, which makes map order creation order; WindowFromPoint relies on this.
  TWindowHandle Next = 0x1000;
  TWindowBackend Backend;
  std::map<std::u16string, TWindowClassRecord> Classes;
  // Goes up with each registration and is not returned by UnregisterWindowClass. STATIC takes
  // 0xC000, so the first class a program registers gets 0xC001.
  uint16_t NextAtom = 0xC000;
  // Borrowed pointers: a thread must remove its entry before its loop is destroyed.
  std::map<uint32_t, TEventLoop*> Queues;  // by thread
  TWindowHandle Capture = 0;
  std::map<uint32_t, TWindowHandle> Focus;  // by thread
  // Both are 0 when no popup holds the input. They are set and cleared together, and the owner is
  // handed to the backend on release.
  TWindowHandle PopupGrab = 0, PopupGrabOwner = 0;  // the popup holding the input, and who gets it back
};

// Declared ahead because NewTable stores its address in the STATIC class.
intptr_t StaticWindowProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam);

// The bar band of a window record (the table locked): only a top-level
// window has one.
int32_t BarHeightLocked(const TWindowRecord& Record) { return Record.Params.Parent ? 0 : Record.BarHeight; }

// The table with the system's own classes in it.
TWindowTable* NewTable() {
  // Fills the new table directly. RegisterWindowClass would call Table(), whose static initialiser
  // is still running at this point.
  auto* table = new TWindowTable;
  TWindowClassRecord& staticClass = table->Classes[kStaticClassName];
  staticClass.Info = {kStaticClassName, 0, &StaticWindowProc};
  staticClass.Atom = table->NextAtom++;
  return table;
}

TWindowTable& Table() {
  // Leaked on purpose: windows may be destroyed during static teardown.
  static TWindowTable* table = NewTable();
  return *table;
}

// The static text control: it keeps its text (the default procedure) and
// draws nothing of its own here; a window that wraps it draws what it shows.
intptr_t StaticWindowProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  return DefWindowProc(Window, Message, WParam, LParam);
}

using TLock = std::lock_guard<std::mutex>;

// Under the lock: the handles of Window and everything below it, children first.
void CollectTree(TWindowTable& T, TWindowHandle Window, std::vector<TWindowHandle>& Out) {
  // Scans all windows once per member of the tree, as records hold no child lists. For A with
  // child B and grandchild C the result is C, B, A. The map must not change during the walk, so
  // the caller erases afterwards.
  for (auto& [handle, record] : T.Windows)
    if (record.Params.Parent == Window) CollectTree(T, handle, Out);
  Out.push_back(Window);
}

}  // namespace

TWindowHandle CreateWindowHandle(const TWindowParams& Params) {
  TWindowTable& t = Table();
  TWindowHandle handle;
  {
    TLock lock(t.Lock);
    if (Params.Parent && !t.Windows.count(Params.Parent)) return 0;
    handle = t.Next++;
    TWindowRecord& record = t.Windows[handle];
    record.Params = Params;
    // The making thread owns it as it owns any window: a form asks whose the
    // window under the pointer is (a 3D panel's child window over the form)
    // before it hands a click to its controls.
    record.Thread = CurrentThreadId();
  }
  // Called after the lock is released, so the backend can ask about the new handle, which is
  // already in the table. A child or a bare window is not reported.
  if (!Params.Parent && !Params.Bare && t.Backend.Created) t.Backend.Created(handle, Params);
  return handle;
}

// Removes records without sending WM_DESTROY or WM_NCDESTROY; DestroyWindow sends those first and
// then ends here. Children go with the window, owned windows do not.
bool DestroyWindowHandle(TWindowHandle Window) {
  TWindowTable& t = Table();
  std::vector<TWindowHandle> tree;
  bool topLevel;
  {
    TLock lock(t.Lock);
    auto it = t.Windows.find(Window);
    if (it == t.Windows.end()) return false;
    // Read before the erase, because the record is gone by the time the backend is told. A bare
    // window was never announced, so its end is not announced either.
    topLevel = it->second.Params.Parent == 0 && !it->second.Params.Bare;
    CollectTree(t, Window, tree);
    for (TWindowHandle h : tree) t.Windows.erase(h);
    // Drops the focus of any thread that pointed into the tree, without WM_KILLFOCUS: the window
    // that would receive it no longer exists. erase returns the next entry, which keeps the loop
    // valid while it removes.
    for (auto f = t.Focus.begin(); f != t.Focus.end();)
      f = std::find(tree.begin(), tree.end(), f->second) != tree.end() ? t.Focus.erase(f) : std::next(f);
    // Taken again during the destroy messages: a gone window holds no capture.
    if (std::find(tree.begin(), tree.end(), t.Capture) != tree.end()) t.Capture = 0;
  }
  // Before the system window goes: the window system gives a destroyed
  // window's grab back itself, but the keyboard would be left to nobody.
  ReleasePopupInput(Window);
  // Only the root is reported, since its children were never known to the backend.
  if (topLevel && t.Backend.Destroyed) t.Backend.Destroyed(Window);
  return true;
}

bool IsWindowHandle(TWindowHandle Window) {
  TLock lock(Table().Lock);
  return Table().Windows.count(Window) != 0;
}

TWindowHandle GetParentWindow(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  return it == Table().Windows.end() ? 0 : it->second.Params.Parent;
}

// Only a top-level window can have an owner, and the owner must exist and differ from the window.
// Owner 0 clears it. Longer ownership chains are not examined.
bool SetWindowOwner(TWindowHandle Window, TWindowHandle Owner) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end() || it->second.Params.Parent || Owner == Window) return false;
  if (Owner && !Table().Windows.count(Owner)) return false;
  it->second.Owner = Owner;
  return true;
}

std::string GetWindowClassName(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  return it == Table().Windows.end() ? std::string() : it->second.Params.ClassName;
}

// Stores the rectangle and then asks the backend to move the system window. For a child or a bare
// window only the record changes; a bare window is later created with the stored rectangle.
bool SetWindowRect(TWindowHandle Window, const TWindowRect& Rect) {
  TWindowTable& t = Table();
  bool topLevel;
  {
    TLock lock(t.Lock);
    auto it = t.Windows.find(Window);
    if (it == t.Windows.end()) return false;
    it->second.Params.Rect = Rect;
    topLevel = it->second.Params.Parent == 0 && !it->second.Params.Bare;
  }
  if (topLevel && t.Backend.Moved) t.Backend.Moved(Window, Rect);
  return true;
}

// The record-only counterpart of SetWindowRect, for a move that has already happened on the
// system's side. Calling Moved here would send the same move back to the system.
bool NoteWindowRect(TWindowHandle Window, const TWindowRect& Rect) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return false;
  it->second.Params.Rect = Rect;
  return true;
}

// Records a state the system already took on, so neither ShowState nor Shown is called.
// Params.Visible is left alone too.
bool NoteShowCommand(TWindowHandle Window, uint32_t ShowCmd, bool RestoresMaximized) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return false;
  it->second.ShowCmd = ShowCmd;
  it->second.RestoresMaximized = RestoresMaximized;
  return true;
}

bool GetWindowRect(TWindowHandle Window, TWindowRect& Rect) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return false;
  Rect = it->second.Params.Rect;
  return true;
}

// Changes visibility without touching ShowCmd; ShowWindow adds the command and the maximised or
// minimised state on top. True means the window exists, not that its visibility changed.
bool ShowWindowHandle(TWindowHandle Window, bool Visible) {
  TWindowTable& t = Table();
  bool topLevel, create = false;
  TWindowParams params;
  void (*created)(TWindowHandle, const TWindowParams&);
  {
    TLock lock(t.Lock);
    auto it = t.Windows.find(Window);
    if (it == t.Windows.end()) return false;
    TWindowRecord& record = it->second;
    record.Params.Visible = Visible;
    created = t.Backend.Created;
    // Needs a backend. Without one the flag and Bare stay set, so a later show, made once a
    // backend is installed, still creates the system window.
    if (Visible && record.SystemWindowOnShow && created) {
      // Shown for the first time: from now on a window of the system, made
      // at its current place and size.
      record.SystemWindowOnShow = false;
      record.Params.Bare = false;
      // Copied after Visible and Bare are updated, so the backend receives a visible window that
      // is no longer bare. The Shown hook is therefore not needed for this first show.
      params = record.Params;
      create = true;
    }
    topLevel = record.Params.Parent == 0 && !record.Params.Bare;
  }
  if (create) {
    created(Window, params);  // made visible
    return true;
  }
  // A popup that vanishes must give up the input, or it would stay directed at a window nobody
  // sees. Done before the backend hides the window; for any other window it does nothing.
  if (!Visible) ReleasePopupInput(Window);
  if (topLevel && t.Backend.Shown) t.Backend.Shown(Window, Visible);
  return true;
}

bool IsWindowShown(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  return it != Table().Windows.end() && it->second.Params.Visible;
}

// Adds up the offsets from Window to its top-level window, then that window's menu bar band. A
// child at (10, 30) in a window at (100, 200) with a bar of 20 gives (110, 250). Origin is written
// only on success.
bool ClientOrigin(TWindowHandle Window, TWindowPoint& Origin) {
  TLock lock(Table().Lock);
  TWindowPoint sum;
  for (TWindowHandle h = Window; h;) {
    auto it = Table().Windows.find(h);
    if (it == Table().Windows.end()) return false;
    sum.X += it->second.Params.Rect.Left;
    sum.Y += it->second.Params.Rect.Top;
    h = it->second.Params.Parent;
    if (!h) sum.Y += BarHeightLocked(it->second);
  }
  Origin = sum;
  return true;
}

bool GetClientRect(TWindowHandle Window, TWindowRect& Rect) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return false;
  const TWindowRect& r = it->second.Params.Rect;
  // Always starts at (0, 0). A top-level Rect of {100, 200, 500, 500} with a bar of 20 gives {0,
  // 0, 400, 280}; a bar taller than the window gives height 0, not a negative one.
  Rect = {0, 0, std::max(0, r.Right - r.Left), std::max(0, r.Bottom - r.Top - BarHeightLocked(it->second))};
  return true;
}

int32_t MenuBarHeightOf(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  return it == Table().Windows.end() ? 0 : BarHeightLocked(it->second);
}

// Stores the height only: no message is sent and the outer rectangle stays, so the client area
// shrinks or grows by the difference. Children move on the desktop because ClientOrigin adds the
// new height.
bool SetMenuBarHeight(TWindowHandle Window, int32_t Height) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end() || it->second.Params.Parent || Height < 0) return false;
  it->second.BarHeight = Height;
  return true;
}

// Runs on the calling thread, whichever thread made the window. An unknown window and a window
// without any procedure both answer 0, which callers cannot tell from a procedure's own 0.
intptr_t SendWindowMessage(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  TWindowProc proc;
  TWndProcPtr wndProc;
  {
    TLock lock(Table().Lock);
    auto it = Table().Windows.find(Window);
    if (it == Table().Windows.end()) return 0;
    // Both are copied so the call happens without the lock. The procedure may send messages,
    // replace itself or destroy its window, and any of these takes the lock again.
    proc = it->second.Params.Proc;
    wndProc = it->second.WndProc;
  }
  if (wndProc) return wndProc(Window, Message, WParam, LParam);
  return proc ? proc(Window, Message, WParam, LParam) : 0;
}

// Point arrives in Window's client coordinates and leaves in those of the window returned. Without
// a visible child under it, Window and Point come back unchanged.
TWindowHandle ChildWindowAt(TWindowHandle Window, TWindowPoint& Point) {
  TLock lock(Table().Lock);
  for (bool found = true; found;) {
    found = false;
    for (auto& [handle, record] : Table().Windows) {
      const TWindowRect& r = record.Params.Rect;
      if (record.Params.Parent != Window || !record.Params.Visible) continue;
      if (Point.X < r.Left || Point.X >= r.Right || Point.Y < r.Top || Point.Y >= r.Bottom) continue;
      // Rebased to the child, and the scan starts over among that child's own children. Point (50,
      // 40) in a child at {10, 20, 110, 70} becomes (40, 20). Right and bottom edges lie outside,
      // so adjoining siblings never both match.
      Point = {Point.X - r.Left, Point.Y - r.Top};
      Window = handle;
      found = true;
      break;
    }
  }
  return Window;
}

// Replaces the hooks and nothing more: windows already in the table are not announced to the new
// backend.
void SetWindowBackend(const TWindowBackend& Backend) {
  TLock lock(Table().Lock);
  Table().Backend = Backend;
}

// Refuses children and bare windows, which have no system window to enlarge. Without the hook it
// answers false, and the record is not changed here in any case.
bool SetWindowFullScreen(TWindowHandle Window, bool FullScreen) {
  TWindowTable& t = Table();
  bool (*fullScreen)(TWindowHandle, bool);
  {
    TLock lock(t.Lock);
    auto it = t.Windows.find(Window);
    if (it == t.Windows.end() || it->second.Params.Parent || it->second.Params.Bare) return false;
    fullScreen = t.Backend.FullScreen;
  }
  return fullScreen && fullScreen(Window, FullScreen);
}

// --- popups ---------------------------------------------------------------------

bool SetPopupWindow(TWindowHandle Window, bool Popup) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end() || it->second.Params.Parent || !it->second.SystemWindowOnShow) return false;
  it->second.Params.Popup = Popup;
  return true;
}

bool IsPopupWindow(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  return it != Table().Windows.end() && it->second.Params.Popup;
}

// Takes the input for a visible popup. Only one popup holds it at a time, so a different holder is
// released first and stays released even if the backend then refuses this one. Grabbing again for
// the same window asks the backend again and updates the owner.
bool GrabPopupInput(TWindowHandle Window, TWindowHandle Owner) {
  TWindowTable& t = Table();
  bool (*grab)(TWindowHandle, TWindowHandle, bool);
  TWindowHandle previous;
  {
    TLock lock(t.Lock);
    auto it = t.Windows.find(Window);
    if (it == t.Windows.end() || !it->second.Params.Popup || !it->second.Params.Visible) return false;
    grab = t.Backend.PopupGrab;
    previous = t.PopupGrab;
  }
  if (previous && previous != Window) ReleasePopupInput(previous);
  // Recorded only after the backend agrees, so a refusal leaves no holder in the table. Without a
  // hook the grab is kept in the table alone.
  if (grab && !grab(Window, Owner, true)) return false;
  TLock lock(t.Lock);
  t.PopupGrab = Window;
  t.PopupGrabOwner = Owner;
  return true;
}

bool ReleasePopupInput(TWindowHandle Window) {
  TWindowTable& t = Table();
  TWindowHandle owner;
  bool (*grab)(TWindowHandle, TWindowHandle, bool);
  {
    TLock lock(t.Lock);
    if (!Window || t.PopupGrab != Window) return false;
    // Cleared before the backend is called, so a nested or second release finds nothing and the
    // backend is told once per grab. This lets hiding and destroying both call here freely.
    t.PopupGrab = 0;
    owner = std::exchange(t.PopupGrabOwner, 0);
    grab = t.Backend.PopupGrab;
  }
  if (grab) grab(Window, owner, false);
  return true;
}

TWindowHandle PopupInputGrab() {
  TLock lock(Table().Lock);
  return Table().PopupGrab;
}

// X and Y are in the popup's own rectangle space, the desktop. With {100, 100, 200, 300}, a press
// at (199, 150) is inside and answers false; (200, 150) is outside, sends WM_CLOSE and answers
// true. True does not mean the popup closed: its procedure decides that.
bool NotePopupGrabPress(int32_t X, int32_t Y) {
  TWindowHandle popup;
  TWindowRect r;
  {
    TLock lock(Table().Lock);
    popup = Table().PopupGrab;
    auto it = Table().Windows.find(popup);
    if (!popup || it == Table().Windows.end()) return false;
    r = it->second.Params.Rect;
  }
  if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return false;
  SendWindowMessage(popup, WM_CLOSE, 0, 0);
  return true;
}

// Climbs parents, not owners, so an owned dialog is its own top-level window. 0 means the handle,
// or a parent on the way up, is not in the table.
TWindowHandle TopLevelWindow(TWindowHandle Window) {
  TLock lock(Table().Lock);
  for (TWindowHandle h = Window; h;) {
    auto it = Table().Windows.find(h);
    if (it == Table().Windows.end()) return 0;
    if (!it->second.Params.Parent) return h;
    h = it->second.Params.Parent;
  }
  return 0;
}

// Answers a copy, so its hooks can be called without holding the lock.
TWindowBackend GetWindowBackend() {
  TLock lock(Table().Lock);
  return Table().Backend;
}

uintptr_t NativeWindowOf(TWindowHandle Window, TWindowRect& Viewport) {
  const TWindowHandle top = TopLevelWindow(Window);
  const TWindowBackend backend = GetWindowBackend();
  if (!top || !backend.NativeWindow) return 0;
  // The native window covers the whole window rectangle, bar band and all.
  TWindowPoint origin;
  TWindowRect native, client;
  if (!ClientOrigin(Window, origin) || !GetWindowRect(top, native) || !GetClientRect(Window, client)) return 0;
  // The client area's place inside the native window. For a child at (10, 30), sized 80 by 40, in
  // a window with a bar of 20, the viewport is {10, 50, 90, 90}. For the top-level window itself
  // it starts at (0, 20), below the bar.
  const int32_t x = origin.X - native.Left, y = origin.Y - native.Top;
  Viewport = {x, y, x + client.Right, y + client.Bottom};
  return backend.NativeWindow(top);
}

TDumbWindow::~TDumbWindow() { DestroyHandle(); }

// Handle_ is the live window; Bound_ is the window whose user data still points at this object.
// ClassProc clears them at different messages, so both are dealt with here, and the call may be
// repeated.
void TDumbWindow::DestroyHandle() {
  if (const TWindowHandle window = Handle_) DestroyWindow(window);
  Handle_ = 0;
  // A window that outlived its destruction messages no longer finds the object.
  if (Bound_ && IsWindow(Bound_)) SetWindowLongPtr(Bound_, GWLP_USERDATA, 0);
  Bound_ = 0;
}

intptr_t TDumbWindow::ClassProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  auto* self = reinterpret_cast<TDumbWindow*>(GetWindowLongPtr(Window, GWLP_USERDATA));
  if (!self && Message == WM_NCCREATE) {
    // The first message of the window: the object that makes it comes in the
    // creation record, and is bound to the window from here on.
    const auto* args = reinterpret_cast<const TCreateWindowArgs*>(intptr_t(LParam));
    self = args ? static_cast<TDumbWindow*>(args->CreateParam) : nullptr;
    if (!self) return 0;
    SetWindowLongPtr(Window, GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
    self->Handle_ = self->Bound_ = Window;
  }
  if (!self) return DefWindowProc(Window, Message, WParam, LParam);
  // Result starts at 0, which is the answer when WndProc leaves it alone. The object must survive
  // WndProc for WM_DESTROY and WM_NCDESTROY, as its fields are written afterwards.
  TDumbMessage message{Message, WParam, LParam, 0};
  self->WndProc(message);
  // Cleared at once so HandleNeeded can tell the window is going. Bound_ stays until WM_NCDESTROY,
  // because WndProc needs it to pass the remaining messages to DefWindowProc.
  if (Message == WM_DESTROY) self->Handle_ = 0;
  if (Message == WM_NCDESTROY) {
    SetWindowLongPtr(Window, GWLP_USERDATA, 0);
    self->Bound_ = 0;
  }
  return message.Result;
}

void TDumbWindow::WndProc(TDumbMessage& Message) {
  if (Bound_) Message.Result = DefWindowProc(Bound_, Message.Msg, Message.WParam, Message.LParam);
}

// Makes the window on first use and does nothing afterwards. After the window was destroyed, the
// next call makes a new one under a new handle.
void TDumbWindow::HandleNeeded() {
  if (Handle_) return;
  // A class of the layer's own; its windows are never shown, so they never
  // become system windows. A name taken by another procedure is a fault of
  // the program, not of the user's data.
  static const bool registered = [] {
    TWindowClassInfo info;
    return RegisterWindowClass({u"TDumbWindow", 0, &ClassProc}) != 0 ||
           (GetWindowClassInfo(u"TDumbWindow", info) && info.WndProc == &ClassProc);
  }();
  if (!registered) throw std::logic_error("winDumbWindow: the class TDumbWindow cannot be registered");
  TCreateWindowArgs args;
  args.ClassName = u"TDumbWindow";
  args.Style = WS_POPUP;
  args.ExStyle = WS_EX_TOOLWINDOW;
  args.CreateParam = this;
  // The result is not needed: ClassProc sets Handle_ during WM_NCCREATE. If creation is refused
  // later, WM_DESTROY clears it again, so the check below covers both failures.
  CreateWindowEx(args);
  if (!Handle_) throw std::logic_error("winDumbWindow: no hidden window");
}

void TDumbWindow::SetBounds(const TWindowRect& Rect) {
  HandleNeeded();
  SetWindowRect(Handle_, Rect);
}

// --- the window system of the GUI layer ---------------------------------------

uint16_t RegisterWindowClass(const TWindowClassInfo& Info) {
  if (Info.Name.empty() || !Info.WndProc) return 0;
  TWindowTable& t = Table();
  TLock lock(t.Lock);
  // 0 is the failure answer, so the counter stops at 0xFFFF instead of wrapping round to it; the
  // last atom handed out is 0xFFFE.
  if (t.Classes.count(Info.Name) || t.NextAtom == 0xFFFF) return 0;
  TWindowClassRecord& record = t.Classes[Info.Name];
  record.Info = Info;
  record.Atom = t.NextAtom++;
  return record.Atom;
}

bool UnregisterWindowClass(const std::u16string& Name) {
  TWindowTable& t = Table();
  TLock lock(t.Lock);
  if (!t.Classes.count(Name)) return false;
  // Windows whose procedure was replaced still count, as they are matched by class name.
  // CreateWindowHandle windows do not, having no WndProc.
  for (auto& [handle, record] : t.Windows)
    if (record.WndProc && record.ClassName == Name) return false;
  t.Classes.erase(Name);
  return true;
}

// The record goes into the table before the first message, since SendWindowMessage looks the
// window up there. The procedure may therefore use the handle during WM_NCCREATE, before the
// caller has it.
TWindowHandle CreateWindowEx(const TCreateWindowArgs& Args) {
  TWindowTable& t = Table();
  TWindowClassRecord cls;
  {
    TLock lock(t.Lock);
    auto it = t.Classes.find(Args.ClassName);
    if (it == t.Classes.end()) return 0;
    if (Args.Parent && !t.Windows.count(Args.Parent)) return 0;
    cls = it->second;
  }
  // WS_CHILD without a parent makes a top-level window. A parent without WS_CHILD becomes the
  // owner.
  const bool child = (Args.Style & WS_CHILD) && Args.Parent;
  TWindowParams params;
  params.Parent = child ? Args.Parent : 0;
  // A negative size counts as 0: X 10 with Width -5 gives Left 10 and Right 10.
  params.Rect = {Args.X, Args.Y, Args.X + std::max(0, Args.Width), Args.Y + std::max(0, Args.Height)};
  params.Visible = (Args.Style & WS_VISIBLE) != 0;
  params.ClassName = std::string(Args.ClassName.begin(), Args.ClassName.end());
  // The visual that blends by alpha is chosen when the system window is made.
  params.PerPixelAlpha = (Args.ExStyle & WS_EX_LAYERED) != 0;
  // A hidden top-level window touches the window system only once it is
  // shown (the application's window never is).
  params.Bare = !child && !params.Visible;
  TWindowHandle handle;
  {
    TLock lock(t.Lock);
    handle = t.Next++;
    TWindowRecord& record = t.Windows[handle];
    record.Params = params;
    record.WndProc = cls.Info.WndProc;
    record.Style = Args.Style;
    record.Owner = child ? 0 : Args.Parent;
    record.ClassName = Args.ClassName;
    record.Text = Args.Caption;
    record.Thread = CurrentThreadId();
    record.SystemWindowOnShow = params.Bare;
  }
  if (!params.Parent && !params.Bare && t.Backend.Created) t.Backend.Created(handle, params);
  // Set before the creation messages, so the procedure can already read the extended style when it
  // handles them.
  SetWindowExStyle(handle, Args.ExStyle);
  // lParam points at the caller's arguments, which a procedure must not keep beyond the message. A
  // refused WM_NCCREATE means WM_CREATE is not sent.
  if (SendWindowMessage(handle, WM_NCCREATE, 0, int64_t(intptr_t(&Args))) == 0 ||
      SendWindowMessage(handle, WM_CREATE, 0, int64_t(intptr_t(&Args))) == -1) {
    // A refusal still goes through full destruction, so the procedure sees WM_DESTROY and
    // WM_NCDESTROY and can release what it had set up.
    DestroyWindow(handle);
    return 0;
  }
  return handle;
}

namespace {

// Under the lock: the children of Window.
std::vector<TWindowHandle> ChildrenOf(TWindowTable& T, TWindowHandle Window) {
  std::vector<TWindowHandle> children;
  for (auto& [handle, record] : T.Windows)
    if (record.Params.Parent == Window) children.push_back(handle);
  return children;
}

// The children are listed after the parent's WM_DESTROY, so those its procedure already destroyed
// are not sent another. The list is a copy because the procedures may change the table.
void SendDestroy(TWindowHandle Window) {
  SendWindowMessage(Window, WM_DESTROY, 0, 0);
  std::vector<TWindowHandle> children;
  {
    TLock lock(Table().Lock);
    children = ChildrenOf(Table(), Window);
  }
  for (TWindowHandle child : children) SendDestroy(child);
}

void SendNcDestroy(TWindowHandle Window) {
  std::vector<TWindowHandle> children;
  {
    TLock lock(Table().Lock);
    children = ChildrenOf(Table(), Window);
  }
  for (TWindowHandle child : children) SendNcDestroy(child);
  SendWindowMessage(Window, WM_NCDESTROY, 0, 0);
}

}  // namespace

// Order matters: owned windows, then capture, then the messages, and the records last. During
// WM_DESTROY and WM_NCDESTROY the window can still be asked for its text, parent and user data.
bool DestroyWindow(TWindowHandle Window) {
  if (!IsWindowHandle(Window)) return false;
  // Owned windows go first, as the system destroys them with their owner.
  std::vector<TWindowHandle> owned;
  TWindowHandle captured;
  {
    TLock lock(Table().Lock);
    // Collected first and destroyed after the lock is released, since each destruction sends
    // messages and erases from this map. One that disappears in the meantime just answers false.
    for (auto& [handle, record] : Table().Windows)
      if (record.Owner == Window) owned.push_back(handle);
    captured = Table().Capture;
  }
  for (TWindowHandle h : owned) DestroyWindow(h);
  // A window of the destroyed tree loses the capture.
  for (TWindowHandle h = captured; h; h = GetParentWindow(h))
    if (h == Window) {
      // Reached when the capturing window is Window or lies below it. It gets WM_CAPTURECHANGED
      // while it still exists to handle it.
      ReleaseCapture();
      break;
    }
  SendDestroy(Window);
  if (!IsWindowHandle(Window)) return true;  // a procedure destroyed it meanwhile
  SendNcDestroy(Window);
  return DestroyWindowHandle(Window);
}

bool IsWindow(TWindowHandle Window) { return IsWindowHandle(Window); }

intptr_t GetWindowLongPtr(TWindowHandle Window, int32_t Index) {
  // The extended style is not part of the record here, so it is asked for separately, before the
  // lock is taken.
  if (Index == GWL_EXSTYLE) return IsWindowHandle(Window) ? intptr_t(GetWindowExStyle(Window)) : 0;
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return 0;
  const TWindowRecord& r = it->second;
  switch (Index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<intptr_t>(r.WndProc);
    case GWLP_HWNDPARENT:
      // A child answers its parent and a top-level window its owner, or 0 when it has none.
      return intptr_t(r.Params.Parent ? r.Params.Parent : r.Owner);
    case GWL_STYLE:
      return intptr_t(r.Style | (r.Params.Visible ? WS_VISIBLE : 0));
    case GWLP_USERDATA:
      return r.UserData;
    default:
      return 0;
  }
}

intptr_t SetWindowLongPtr(TWindowHandle Window, int32_t Index, intptr_t Value) {
  if (Index == GWL_STYLE || Index == GWL_EXSTYLE) {
    if (!IsWindowHandle(Window)) return 0;
    TStyleChange change{uint32_t(GetWindowLongPtr(Window, Index)), uint32_t(Value)};
    // Sent without the lock and before anything is stored, so the procedure still sees the old
    // style. The index goes out as an unsigned 32-bit number: GWL_STYLE, -16, arrives as
    // 4294967280.
    SendWindowMessage(Window, WM_STYLECHANGING, uint64_t(uint32_t(Index)), int64_t(intptr_t(&change)));
    // Takes back New, which the procedure may have rewritten; the value the caller passed is no
    // longer used.
    Value = intptr_t(change.New);
  }
  if (Index == GWL_EXSTYLE) {
    const uint32_t old = GetWindowExStyle(Window);
    return SetWindowExStyle(Window, uint32_t(Value)) ? intptr_t(old) : 0;
  }
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return 0;
  TWindowRecord& r = it->second;
  intptr_t old = 0;
  switch (Index) {
    case GWLP_WNDPROC:
      // Only a window of the window system has a procedure to replace.
      if (!r.WndProc || !Value) return 0;
      old = reinterpret_cast<intptr_t>(r.WndProc);
      r.WndProc = reinterpret_cast<TWndProcPtr>(Value);
      return old;
    case GWL_STYLE:
      old = intptr_t(r.Style);
      // Visibility is kept in Params.Visible, so the bit is dropped: setting a style here neither
      // shows nor hides the window. ShowWindow does that.
      r.Style = uint32_t(Value) & ~WS_VISIBLE;
      return old;
    case GWLP_USERDATA:
      old = r.UserData;
      r.UserData = Value;
      return old;
    default:
      return 0;
  }
}

intptr_t SendMessage(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  return SendWindowMessage(Window, Message, WParam, LParam);
}

intptr_t CallWindowProc(TWndProcPtr Proc, TWindowHandle Window, uint32_t Message, uint64_t WParam,
                        int64_t LParam) {
  return Proc ? Proc(Window, Message, WParam, LParam) : 0;
}

intptr_t DefWindowProc(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  switch (Message) {
    case WM_NCCREATE:
      return 1;
    case WM_CLOSE:
      DestroyWindow(Window);
      return 0;
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(intptr_t(LParam));
      TLock lock(Table().Lock);
      auto it = Table().Windows.find(Window);
      if (it == Table().Windows.end()) return 0;
      // Copies the text, so the sender's buffer is needed only during the message. A null lParam
      // stores an empty text.
      it->second.Text = text ? std::u16string(text) : std::u16string();
      return 1;
    }
    case WM_GETTEXTLENGTH: {
      TLock lock(Table().Lock);
      auto it = Table().Windows.find(Window);
      return it == Table().Windows.end() ? 0 : intptr_t(it->second.Text.size());
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char16_t*>(intptr_t(LParam));
      if (!buffer || WParam == 0) return 0;
      TLock lock(Table().Lock);
      auto it = Table().Windows.find(Window);
      if (it == Table().Windows.end()) return 0;
      // wParam counts the buffer with its terminator. With wParam 4 and the text "Window", 3
      // characters and a zero are written and 3 is the answer.
      const size_t n = std::min<size_t>(it->second.Text.size(), size_t(WParam - 1));
      std::copy_n(it->second.Text.data(), n, buffer);
      buffer[n] = 0;
      return intptr_t(n);
    }
    case WM_MOUSEWHEEL: {
      const TWindowHandle parent = GetParentWindow(Window);
      // Climbs one parent at a time while the procedures on the way pass the wheel on; a top-level
      // window ends it with 0.
      return parent ? SendWindowMessage(parent, Message, WParam, LParam) : 0;
    }
    default:
      return 0;
  }
}

bool PostMessage(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  TEventLoop* queue;
  {
    TLock lock(Table().Lock);
    auto it = Table().Windows.find(Window);
    if (it == Table().Windows.end()) return false;
    auto q = Table().Queues.find(it->second.Thread);
    if (q == Table().Queues.end()) return false;
    queue = q->second;
    // Posting under the lock: SetThreadQueue(nullptr) cannot free the loop meanwhile.
    return queue->PostMessage({Message, WParam, LParam, Window});
  }
}

// A message from another thread is queued in the ordinary way, behind what is already there. Two
// calls from the window's own thread come out in reverse order, as each goes to the front.
bool PostMessageFirst(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return false;
  auto q = Table().Queues.find(it->second.Thread);
  if (q == Table().Queues.end()) return false;
  if (it->second.Thread != CurrentThreadId()) return q->second->PostMessage({Message, WParam, LParam, Window});
  q->second->PutFirst({Message, WParam, LParam, Window});
  return true;
}

bool PostThreadMessage(uint32_t ThreadId, uint32_t Message, uint64_t WParam, int64_t LParam) {
  TLock lock(Table().Lock);
  auto q = Table().Queues.find(ThreadId);
  return q != Table().Queues.end() && q->second->PostMessage({Message, WParam, LParam});
}

bool PostQuitMessage(int32_t ExitCode) {
  // The code is sign-extended on its way into wParam, so -1 is still -1 when the receiver casts it
  // back to a signed number.
  return PostThreadMessage(CurrentThreadId(), WM_QUIT, uint64_t(int64_t(ExitCode)), 0);
}

// The entry is keyed by the calling thread, so only the thread that registered a loop can remove
// it. Registering another loop replaces the first; messages already queued there are not moved.
void SetThreadQueue(TEventLoop* Loop) {
  TLock lock(Table().Lock);
  if (Loop)
    Table().Queues[CurrentThreadId()] = Loop;
  else
    Table().Queues.erase(CurrentThreadId());
}

TWindowHandle WindowFromPoint(TWindowPoint Point) {
  TWindowHandle top = 0;
  {
    TLock lock(Table().Lock);
    for (auto it = Table().Windows.rbegin(); it != Table().Windows.rend(); ++it) {
      const TWindowParams& p = it->second.Params;
      if (p.Parent || !p.Visible) continue;
      if (Point.X < p.Rect.Left || Point.X >= p.Rect.Right || Point.Y < p.Rect.Top ||
          Point.Y >= p.Rect.Bottom)
        continue;
      top = it->first;
      // Turned into client coordinates for the child search. In a window at (100, 200) with a bar
      // of 20, (150, 230) becomes (50, 10). A point in the bar gets a negative Y, for instance -15
      // for 205, so a child starting at 0 is not hit and the window itself is the answer.
      Point = {Point.X - p.Rect.Left, Point.Y - p.Rect.Top - BarHeightLocked(it->second)};
      break;
    }
  }
  return top ? ChildWindowAt(top, Point) : 0;
}

TEventLoop* ThreadQueue() {
  TLock lock(Table().Lock);
  auto q = Table().Queues.find(CurrentThreadId());
  return q == Table().Queues.end() ? nullptr : q->second;
}

bool GetWindowPlacement(TWindowHandle Window, TWindowPlacement& Placement) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return false;
  Placement = {it->second.ShowCmd, it->second.Params.Rect, it->second.RestoresMaximized};
  return true;
}

bool SetWindowPlacement(TWindowHandle Window, const TWindowPlacement& Placement) {
  {
    TLock lock(Table().Lock);
    auto it = Table().Windows.find(Window);
    if (it == Table().Windows.end()) return false;
    it->second.ShowCmd = Placement.ShowCmd;
    it->second.RestoresMaximized = Placement.RestoresMaximized;
  }
  // Outside the block above because SetWindowRect takes the lock itself. It also moves the system
  // window when there is one.
  return SetWindowRect(Window, Placement.NormalRect);
}

bool ShowWindow(TWindowHandle Window, uint32_t ShowCmd) {
  bool was, topLevel;
  void (*showState)(TWindowHandle, uint32_t);
  {
    TLock lock(Table().Lock);
    auto it = Table().Windows.find(Window);
    if (it == Table().Windows.end()) return false;
    was = it->second.Params.Visible;
    TWindowRecord& record = it->second;
    const bool minimised = IsMinimizeCommand(record.ShowCmd);
    // Maximise (3), minimise, then restore (9): minimising finds ShowCmd 3 and sets the mark, and
    // the restore becomes 3 here. Minimising twice keeps the mark. Hiding leaves it too, while any
    // other command clears it.
    if (ShowCmd == 9 && minimised && record.RestoresMaximized) ShowCmd = 3;
    if (IsMinimizeCommand(ShowCmd))
      record.RestoresMaximized = minimised ? record.RestoresMaximized : record.ShowCmd == 3;
    else if (ShowCmd != 0)
      record.RestoresMaximized = false;
    record.ShowCmd = ShowCmd;
    showState = Table().Backend.ShowState;
  }
  // Runs before showState because this step may create the system window that is to take the
  // state.
  ShowWindowHandle(Window, ShowCmd != 0);
  {
    // Asked after the show: only a window the system has can take a state.
    TLock lock(Table().Lock);
    auto it = Table().Windows.find(Window);
    topLevel = it != Table().Windows.end() && it->second.Params.Parent == 0 && !it->second.Params.Bare;
  }
  if (ShowCmd != 0 && topLevel && showState) showState(Window, ShowCmd);
  return was;
}

uint32_t GetWindowThreadId(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  return it == Table().Windows.end() ? 0 : it->second.Thread;
}

intptr_t DispatchMessage(const TLoopMessage& Message) {
  return Message.Window ? SendWindowMessage(Message.Window, Message.Message, Message.WParam, Message.LParam)
                        : 0;
}

bool SetWindowText(TWindowHandle Window, const std::u16string& Text) {
  return IsWindowHandle(Window) &&
         SendWindowMessage(Window, WM_SETTEXT, 0, int64_t(intptr_t(Text.c_str()))) != 0;
}

// Asks through messages, so a procedure that answers WM_GETTEXT itself decides the text. For "OK"
// the length is 2, the buffer holds 3 and the result is cut back to 2. The clamp keeps a
// procedure's odd count within the buffer.
std::u16string GetWindowText(TWindowHandle Window) {
  const intptr_t length = SendWindowMessage(Window, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::u16string text(size_t(length) + 1, u'\0');
  const intptr_t got =
      SendWindowMessage(Window, WM_GETTEXT, uint64_t(text.size()), int64_t(intptr_t(text.data())));
  text.resize(size_t(std::clamp<intptr_t>(got, 0, length)));
  return text;
}

// Only flips the style bit: no message is sent, and focus and capture stay where they are. False
// covers both a window that was enabled and an unknown one.
bool EnableWindow(TWindowHandle Window, bool Enable) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return false;
  const bool wasDisabled = (it->second.Style & WS_DISABLED) != 0;
  it->second.Style = Enable ? it->second.Style & ~WS_DISABLED : it->second.Style | WS_DISABLED;
  return wasDisabled;
}

bool IsWindowEnabled(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  return it != Table().Windows.end() && !(it->second.Style & WS_DISABLED);
}

TWindowHandle SetCapture(TWindowHandle Window) {
  TWindowHandle previous;
  {
    TLock lock(Table().Lock);
    // Window 0 is not in the table, so it is refused here and the present capture stays;
    // ReleaseCapture is the way to drop it.
    if (!Table().Windows.count(Window)) return 0;
    previous = Table().Capture;
    Table().Capture = Window;
  }
  // Sent after the table already names the new holder, so GetCapture inside the handler answers
  // the new one. Capturing again with the same window sends nothing.
  if (previous && previous != Window) SendWindowMessage(previous, WM_CAPTURECHANGED, 0, int64_t(Window));
  return previous;
}

bool ReleaseCapture() {
  TWindowHandle previous;
  {
    TLock lock(Table().Lock);
    previous = Table().Capture;
    Table().Capture = 0;
  }
  if (previous) SendWindowMessage(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

// The map is updated before either message, so GetFocus in a WM_KILLFOCUS handler already answers
// the new window.
TWindowHandle SetFocus(TWindowHandle Window) {
  const uint32_t thread = CurrentThreadId();
  TWindowHandle previous;
  {
    TLock lock(Table().Lock);
    auto it = Table().Windows.find(Window);
    // The thread check keeps a thread's focus entry on its own windows, which SendWindowMessage
    // then calls on that same thread.
    if (Window && (it == Table().Windows.end() || it->second.Thread != thread)) return 0;
    auto f = Table().Focus.find(thread);
    previous = f == Table().Focus.end() ? 0 : f->second;
    if (previous == Window) return previous;
    if (Window)
      Table().Focus[thread] = Window;
    else
      Table().Focus.erase(thread);
  }
  if (previous) SendWindowMessage(previous, WM_KILLFOCUS, uint64_t(Window), 0);
  if (Window) SendWindowMessage(Window, WM_SETFOCUS, uint64_t(previous), 0);
  return previous;
}

TWindowHandle GetFocus() {
  TLock lock(Table().Lock);
  auto f = Table().Focus.find(CurrentThreadId());
  return f == Table().Focus.end() ? 0 : f->second;
}

TWindowHandle KeyboardTarget(TWindowHandle TopLevel) {
  TLock lock(Table().Lock);
  auto top = Table().Windows.find(TopLevel);
  if (top == Table().Windows.end()) return 0;
  auto f = Table().Focus.find(top->second.Thread);
  if (f == Table().Focus.end()) return TopLevel;
  // Climbs from the focused window until it meets TopLevel. If the focus lies in another top-level
  // window of the same thread, the walk ends without a match and TopLevel itself takes the keys.
  for (TWindowHandle h = f->second; h;) {
    if (h == TopLevel) return f->second;
    auto it = Table().Windows.find(h);
    if (it == Table().Windows.end()) break;
    h = it->second.Params.Parent;
  }
  return TopLevel;
}

TWindowHandle GetCapture() {
  TLock lock(Table().Lock);
  return Table().Capture;
}

bool GetWindowClassInfo(const std::u16string& Name, TWindowClassInfo& Info) {
  TLock lock(Table().Lock);
  auto it = Table().Classes.find(Name);
  if (it == Table().Classes.end()) return false;
  Info = it->second.Info;
  return true;
}

// Looks the class up by name at each call. Windows of CreateWindowHandle have no registered class
// and answer 0.
uint32_t GetWindowClassStyle(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end() || !it->second.WndProc) return 0;
  auto cls = Table().Classes.find(it->second.ClassName);
  return cls == Table().Classes.end() ? 0 : cls->second.Info.Style;
}

}  // namespace platform
