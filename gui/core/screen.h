// The desktop's screens: the monitors (bounds, work areas, the monitor a
// rectangle lies on most), the primary screen's size and refresh rate, the
// pixels per inch, the pointer position and a copy of the screen's pixels.
//
// Without a window system one virtual monitor stands in (monitors.h) and
// the pixels per inch are 96.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"

namespace raster {
class TBitmap;
}

namespace gui {

class TMonitor {
 public:
  TMonitor(int32_t Index, const core::TRect& Bounds, const core::TRect& WorkArea)
      : Index_(Index), Bounds_(Bounds), WorkArea_(WorkArea) {}
  int32_t Index() const { return Index_; }
  const core::TRect& GetBounds() const { return Bounds_; }
  const core::TRect& GetWorkArea() const { return WorkArea_; }

 private:
  int32_t Index_;
  core::TRect Bounds_, WorkArea_;
};

class TScreen : public core::TRefObject {
 public:
  TScreen();

  // Reads the monitors again (after a display change).
  void Refresh();
  int32_t GetMonitorCount() const { return int32_t(Monitors_.size()); }
  // Nil for an index outside the list.
  const TMonitor* GetMonitor(int32_t Index) const;
  // The primary monitor's size.
  core::TPoint GetSize() const;
  // The pointer's desktop position ((0, 0) without a window system).
  core::TPoint GetCursorPos() const;
  // The primary monitor's refresh rate in Hz (0 when unknown).
  int32_t GetRefreshRate() const;
  // The primary monitor's work area; false without monitors.
  bool GetWorkArea(core::TRect& Rect) const;
  // The monitor sharing the largest area with Rect (the first on a tie);
  // -1 / nil for an empty rectangle or one that meets no monitor.
  int32_t IndexOfRect(const core::TRect& Rect) const;
  const TMonitor* MonitorOfRect(const core::TRect& Rect) const;
  // Read on first use, kept until the next Refresh.
  core::TPoint GetPixelsPerInch();

 private:
  std::vector<TMonitor> Monitors_;
  core::TPoint PixelsPerInch_;
};

// The process-wide screen, made on first use.
TScreen* GetScreen();

// The screen's pixels in Rect as a new "R8G8B8" bitmap (parts outside the
// screen black); nil for an empty rectangle, one of more than 2^26 pixels
// or without a window system.
core::TRef<raster::TBitmap> CaptureScreenRect(const core::TRect& Rect);

}  // namespace gui
