// The display monitors of the desktop and their refresh rates.
//
// With a window system (the SDL backend installs a source) the list is the
// system's; without one, a list of virtual monitors stands in: by default one
// monitor of 1920 x 1080 pixels at 60 Hz, replaceable by tests. Thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// A monitor's rectangle in desktop pixels (right and bottom exclusive).
struct TMonitorRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TMonitorRect&) const = default;
};

struct TMonitorInfo {
  TMonitorRect Bounds;
  int32_t RefreshRate = 0;  // Hz; 0 when the display does not report it
};

// The monitors, the primary first.
std::vector<TMonitorInfo> GetMonitors();
int32_t GetMonitorCount();
// False (Info untouched) for an index outside the list.
bool GetMonitorInfo(int32_t Index, TMonitorInfo& Info);
// Replaces the virtual monitors; an empty list restores the default one.
void SetVirtualMonitors(const std::vector<TMonitorInfo>& Monitors);

// Where a window system reads its monitors; null returns to the virtual list.
using TMonitorSource = std::vector<TMonitorInfo> (*)();
void SetMonitorSource(TMonitorSource Source);

// Called when the desktop's displays change (a display added, removed,
// moved or switched; the window system reports it on the GUI thread);
// null stops the notices. NotifyDisplayChange is the window system's call.
using TDisplayChangeNotice = void (*)();
void SetDisplayChangeNotice(TDisplayChangeNotice Notice);
void NotifyDisplayChange();

// The area two rectangles share, in 64 bits (0 when they do not meet), so
// that huge rectangles do not overflow; INT64_MAX when it would not fit.
int64_t OverlapArea(const TMonitorRect& A, const TMonitorRect& B);

// True between the system's lock and unlock of the user's session. No desktop
// lock notification reaches this layer, so it stays false unless a test sets it.
bool IsWorkstationLocked();
void SetWorkstationLocked(bool Locked);

}  // namespace platform
