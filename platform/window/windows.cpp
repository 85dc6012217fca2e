#include "platform/window/windows.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct TWindowRecord {
  TWindowParams Params;
};

struct TWindowTable {
  std::mutex Lock;
  std::map<TWindowHandle, TWindowRecord> Windows;
  TWindowHandle Next = 0x1000;
  TWindowBackend Backend;
};

TWindowTable& Table() {
  // Leaked on purpose: windows may be destroyed during static teardown.
  static auto* table = new TWindowTable;
  return *table;
}

using TLock = std::lock_guard<std::mutex>;

// Under the lock: the handles of Window and everything below it, children first.
void CollectTree(TWindowTable& T, TWindowHandle Window, std::vector<TWindowHandle>& Out) {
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
    t.Windows[handle] = TWindowRecord{Params};
  }
  if (!Params.Parent && !Params.Bare && t.Backend.Created) t.Backend.Created(handle, Params);
  return handle;
}

bool DestroyWindowHandle(TWindowHandle Window) {
  TWindowTable& t = Table();
  std::vector<TWindowHandle> tree;
  bool topLevel;
  {
    TLock lock(t.Lock);
    auto it = t.Windows.find(Window);
    if (it == t.Windows.end()) return false;
    topLevel = it->second.Params.Parent == 0 && !it->second.Params.Bare;
    CollectTree(t, Window, tree);
    for (TWindowHandle h : tree) t.Windows.erase(h);
  }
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

std::string GetWindowClassName(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  return it == Table().Windows.end() ? std::string() : it->second.Params.ClassName;
}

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

bool GetWindowRect(TWindowHandle Window, TWindowRect& Rect) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  if (it == Table().Windows.end()) return false;
  Rect = it->second.Params.Rect;
  return true;
}

bool ShowWindowHandle(TWindowHandle Window, bool Visible) {
  TWindowTable& t = Table();
  bool topLevel;
  {
    TLock lock(t.Lock);
    auto it = t.Windows.find(Window);
    if (it == t.Windows.end()) return false;
    it->second.Params.Visible = Visible;
    topLevel = it->second.Params.Parent == 0 && !it->second.Params.Bare;
  }
  if (topLevel && t.Backend.Shown) t.Backend.Shown(Window, Visible);
  return true;
}

bool IsWindowShown(TWindowHandle Window) {
  TLock lock(Table().Lock);
  auto it = Table().Windows.find(Window);
  return it != Table().Windows.end() && it->second.Params.Visible;
}

bool ClientOrigin(TWindowHandle Window, TWindowPoint& Origin) {
  TLock lock(Table().Lock);
  TWindowPoint sum;
  for (TWindowHandle h = Window; h;) {
    auto it = Table().Windows.find(h);
    if (it == Table().Windows.end()) return false;
    sum.X += it->second.Params.Rect.Left;
    sum.Y += it->second.Params.Rect.Top;
    h = it->second.Params.Parent;
  }
  Origin = sum;
  return true;
}

intptr_t SendWindowMessage(TWindowHandle Window, uint32_t Message, uint64_t WParam, int64_t LParam) {
  TWindowProc proc;
  {
    TLock lock(Table().Lock);
    auto it = Table().Windows.find(Window);
    if (it == Table().Windows.end()) return 0;
    proc = it->second.Params.Proc;
  }
  return proc ? proc(Window, Message, WParam, LParam) : 0;
}

TWindowHandle ChildWindowAt(TWindowHandle Window, TWindowPoint& Point) {
  TLock lock(Table().Lock);
  for (bool found = true; found;) {
    found = false;
    for (auto& [handle, record] : Table().Windows) {
      const TWindowRect& r = record.Params.Rect;
      if (record.Params.Parent != Window || !record.Params.Visible) continue;
      if (Point.X < r.Left || Point.X >= r.Right || Point.Y < r.Top || Point.Y >= r.Bottom) continue;
      Point = {Point.X - r.Left, Point.Y - r.Top};
      Window = handle;
      found = true;
      break;
    }
  }
  return Window;
}

void SetWindowBackend(const TWindowBackend& Backend) {
  TLock lock(Table().Lock);
  Table().Backend = Backend;
}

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

TWindowBackend GetWindowBackend() {
  TLock lock(Table().Lock);
  return Table().Backend;
}

uintptr_t NativeWindowOf(TWindowHandle Window, TWindowRect& Viewport) {
  const TWindowHandle top = TopLevelWindow(Window);
  const TWindowBackend backend = GetWindowBackend();
  if (!top || !backend.NativeWindow) return 0;
  TWindowPoint origin, topOrigin;
  TWindowRect r;
  if (!ClientOrigin(Window, origin) || !ClientOrigin(top, topOrigin) || !GetWindowRect(Window, r)) return 0;
  const int32_t x = origin.X - topOrigin.X, y = origin.Y - topOrigin.Y;
  Viewport = {x, y, x + (r.Right - r.Left), y + (r.Bottom - r.Top)};
  return backend.NativeWindow(top);
}

TDumbWindow::~TDumbWindow() {
  if (Handle_) DestroyWindowHandle(Handle_);
}

void TDumbWindow::SetBounds(const TWindowRect& Rect) {
  if (!Handle_) {
    TWindowParams params;
    params.Rect = Rect;
    params.ClassName = "TDumbWindow";
    params.Bare = true;
    Handle_ = CreateWindowHandle(params);
    return;
  }
  SetWindowRect(Handle_, Rect);
}

}  // namespace platform
