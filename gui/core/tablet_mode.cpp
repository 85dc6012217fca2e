/*
 * Tells whether the program runs in tablet mode and passes setting changes on to a chain of
 * monitors. IsTabletMode asks the installed query; the desktop's one goes through IsTabletModeOf,
 * which picks the slate mode or the outside library's answer by the version. A change enters at
 * HandleSettingChange, is matched by name against that same version, and then walks the chain.
 * Chain, walks, query and version are plain globals without a lock.
 */
#include "gui/core/tablet_mode.h"

#include <mutex>

#include "core/hook_registry.h"
#include "core/utf8.h"
#include "gui/core/lib_utils.h"

namespace gui {

namespace {

TTabletMonitor* gHead = nullptr;
// The walks of NotifyTabletMonitors under way, innermost first: each holds the
// monitor it tells next, moved on when that one is freed meanwhile.
struct TMonitorWalk;
TMonitorWalk* gWalks = nullptr;
struct TMonitorWalk {
  TTabletMonitor* Next;
  // Set before the constructor's body runs, so it still sees the enclosing walk and not this one.
  TMonitorWalk* const Outer = gWalks;
  explicit TMonitorWalk(TTabletMonitor* First) : Next(First) { gWalks = this; }
  ~TMonitorWalk() { gWalks = Outer; }  // also when a call throws
  TMonitorWalk(const TMonitorWalk&) = delete;
  TMonitorWalk& operator=(const TMonitorWalk&) = delete;
};
TTabletModeQuery gQuery = nullptr;
XYL_DECLARE_HOOK(g_TabletModeQueryHook, "gui::SetTabletModeQuery");
uint32_t gMajor = 0, gMinor = 0;  // 0: the system's own

struct TInteraction {
  core::UString Path = u"%APPPATH%/../Common/%TARGETOS%/quorvel.dll";
  core::TRef<TLib> Lib;
  using TEntry = int32_t (*)(uintptr_t Window, int32_t* Mode);
  TEntry Entry = nullptr;
};
TInteraction& Interaction() {
  static TInteraction* state = new TInteraction;  // the library stays loaded to the end
  return *state;
}

bool DesktopTabletMode() {
  // No application window to ask about here: the main window's handle is 0.
  return IsTabletModeOf(0);
}

}  // namespace

void InstallDesktopTabletModeQuery() { SetTabletModeQuery(DesktopTabletMode); }

void TTabletMonitor::Dispose() {
  // Nested walks may all hold this monitor as their next, so each is moved on, and while Next is
  // still intact. With the chain C, B, A, when C's call frees B, the walk goes on at A.
  for (TMonitorWalk* walk = gWalks; walk; walk = walk->Outer)
    if (walk->Next == this) walk->Next = Next;
  for (TTabletMonitor** link = &gHead; *link; link = &(*link)->Next)
    if (*link == this) {
      *link = Next;
      break;
    }
  Next = nullptr;
  core::TRefObject::Dispose();
}

core::TRef<TTabletMonitor> NewTabletMonitor(TTabletChangeMethod OnChange) {
  core::TRef<TTabletMonitor> monitor = core::New<TTabletMonitor>();
  monitor->OnChange = OnChange;
  monitor->Next = gHead;
  // The chain holds a bare pointer and no reference: the monitor lives only as long as its holders
  // keep it.
  gHead = monitor.Get();
  return monitor;
}

void NotifyTabletMonitors() {
  // A monitor's call may free it or any other monitor, or tell them again.
  TMonitorWalk walk(gHead);
  while (TTabletMonitor* m = walk.Next) {
    // Step on before the call: m may be gone when OnChange returns.
    walk.Next = m->Next;
    if (m->OnChange) m->OnChange(m);
  }
}

bool IsTabletMode() { return gQuery ? gQuery() : false; }
void SetTabletModeQuery(TTabletModeQuery Query) {
  gQuery = Query;
  if (Query) g_TabletModeQueryHook.MarkInstalled();
}

void QueryWorkstationVersion(uint32_t& Major, uint32_t& Minor) {
  // Major alone decides: 6, 3 answers 6.3, but 0, 3 answers 10.0.
  Major = gMajor ? gMajor : 10;
  Minor = gMajor ? gMinor : 0;
}

void SetWorkstationVersion(uint32_t Major, uint32_t Minor) {
  gMajor = Major;
  gMinor = Minor;
}

bool IsSlateMode() { return false; }

void SetInteractionLibraryPath(const core::UString& Path) {
  TInteraction& s = Interaction();
  s.Path = Path;
  s.Lib = nullptr;
  // The old entry's address must not outlive its library.
  s.Entry = nullptr;
}

int32_t GetUserInteractionMode(uintptr_t Window) {
  TInteraction& s = Interaction();
  if (!IsLoaded(s.Lib.Get()) && LoadLib(s.Lib, s.Path, true))
    s.Entry = reinterpret_cast<TInteraction::TEntry>(GetProc(s.Lib.Get(), core::UTF8ToUTF16(kInteractionModeEntry)));
  if (!s.Entry) return 0;
  int32_t mode = 0;
  return s.Entry(Window, &mode) < 0 ? 0 : mode;
}

bool IsTabletModeOf(uintptr_t Window) {
  uint32_t major = 0, minor = 0;
  QueryWorkstationVersion(major, minor);
  // 6.3 gets as far as IsSlateMode, 6.2 stops at the minor number.
  if (major <= 9) return major > 5 && minor > 2 && IsSlateMode();
  return GetUserInteractionMode(Window) == 1;
}

bool IsTabletSettingChange(const core::UString& Text) {
  uint32_t major = 0, minor = 0;
  QueryWorkstationVersion(major, minor);
  return major < 10 ? Text == u"ConvertibleSlateMode" : Text == u"UserInteractionMode";
}

void HandleSettingChange(const core::UString& Text) {
  if (IsTabletSettingChange(Text)) NotifyTabletMonitors();
}

}  // namespace gui
