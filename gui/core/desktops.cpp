#include "gui/core/desktops.h"

#include <utility>

#include "platform/window/monitors.h"

namespace gui {
namespace {

TDesktopChangeHook* g_First = nullptr;
bool g_Subscribed = false;

// At process end the window system's notice is taken back, so that a change
// reported during teardown (the display layer ends later) reaches no hook
// list of a unit that has ended.
struct TDesktopsUnitEnd {
  ~TDesktopsUnitEnd() { ReleaseDesktopChangeNotice(); }
} g_UnitEnd;

}  // namespace

void ReleaseDesktopChangeNotice() {
  if (std::exchange(g_Subscribed, false)) platform::SetDisplayChangeNotice(nullptr);
}

TDesktopChangeHook::TDesktopChangeHook() {
  if (!g_Subscribed) {
    platform::SetDisplayChangeNotice(&NotifyDesktopHooks);
    g_Subscribed = true;
  }
  Next_ = g_First;
  g_First = this;
}

void TDesktopChangeHook::Dispose() {
  for (TDesktopChangeHook** link = &g_First; *link; link = &(*link)->Next_)
    if (*link == this) {
      *link = Next_;
      break;
    }
  core::TRefObject::Dispose();
}

void NotifyDesktopHooks() {
  // A hook freed during its own call stays linked (held) until the call
  // returns, and one it frees leaves the list at once, so the next link read
  // after the call is always a living hook.
  for (TDesktopChangeHook* h = g_First; h;) {
    TDesktopChangeHook* next;
    {
      core::TRef<TDesktopChangeHook> keep(h);
      if (h->OnChange) h->OnChange(h);
      next = h->Next_;
    }
    h = next;
  }
}

}  // namespace gui
