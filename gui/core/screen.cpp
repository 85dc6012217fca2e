#include "gui/core/screen.h"

#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "platform/window/cursors.h"
#include "platform/window/monitors.h"
#include "platform/window/windows.h"
#include "platform/window/x11_screen.h"

namespace gui {
namespace {

core::TRect RectOf(const platform::TMonitorRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }
platform::TMonitorRect MonitorRectOf(const core::TRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

}  // namespace

TScreen::TScreen() { Refresh(); }

void TScreen::Refresh() {
  Monitors_.clear();
  PixelsPerInch_ = {};  // the displays changed: their density is read again
  const std::vector<platform::TMonitorInfo> monitors = platform::GetMonitors();
  const std::vector<platform::TX11Monitor> x11 = platform::X11Monitors(platform::GetWindowBackend().NativeDisplay);
  for (const platform::TMonitorInfo& m : monitors) {
    core::TRect work = RectOf(m.Bounds);
    for (const platform::TX11Monitor& x : x11)
      if (x.Bounds == m.Bounds) work = RectOf(x.WorkArea);
    Monitors_.emplace_back(int32_t(Monitors_.size()), RectOf(m.Bounds), work);
  }
}

const TMonitor* TScreen::GetMonitor(int32_t Index) const {
  return Index >= 0 && Index < GetMonitorCount() ? &Monitors_[size_t(Index)] : nullptr;
}

core::TPoint TScreen::GetSize() const {
  if (Monitors_.empty()) return {};
  const core::TRect& r = Monitors_[0].GetBounds();
  return {r.Right - r.Left, r.Bottom - r.Top};
}

core::TPoint TScreen::GetCursorPos() const {
  core::TPoint p;
  platform::GetCursorPos(p.X, p.Y);
  return p;
}

int32_t TScreen::GetRefreshRate() const {
  platform::TMonitorInfo info;
  return platform::GetMonitorInfo(0, info) ? info.RefreshRate : 0;
}

bool TScreen::GetWorkArea(core::TRect& Rect) const {
  if (Monitors_.empty()) return false;
  Rect = Monitors_[0].GetWorkArea();
  return true;
}

int32_t TScreen::IndexOfRect(const core::TRect& Rect) const {
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) return -1;
  int32_t best = -1;
  int64_t bestArea = 0;
  for (const TMonitor& m : Monitors_) {
    const int64_t area = platform::OverlapArea(MonitorRectOf(Rect), MonitorRectOf(m.GetBounds()));
    if (area > bestArea) best = m.Index(), bestArea = area;
  }
  return best;
}

const TMonitor* TScreen::MonitorOfRect(const core::TRect& Rect) const { return GetMonitor(IndexOfRect(Rect)); }

core::TPoint TScreen::GetPixelsPerInch() {
  if (PixelsPerInch_.X == 0) {
    int32_t x = 96, y = 96;
    if (!platform::X11PixelsPerInch(platform::GetWindowBackend().NativeDisplay, x, y)) x = y = 96;
    PixelsPerInch_ = {x, y};
  }
  return PixelsPerInch_;
}

TScreen* GetScreen() {
  // Kept through static teardown, freed after it.
  static TScreen* screen = [] {
    TScreen* made = core::Create<TScreen>();
    core::ReleaseAtProcessEnd([made] { made->Free(); });
    return made;
  }();
  return screen;
}

core::TRef<raster::TBitmap> CaptureScreenRect(const core::TRect& Rect) {
  std::vector<uint32_t> pixels;
  if (!platform::X11CaptureScreen(platform::GetWindowBackend().NativeDisplay, MonitorRectOf(Rect), pixels))
    return nullptr;
  raster::TPixelFormat* rgb = raster::GetPixelFormat(std::string_view("R8G8B8"));
  const int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  core::TRef<raster::TDirectBitmap> bitmap = rgb ? raster::TDirectBitmap::TryCreate(w, h, rgb) : nullptr;
  if (!bitmap) return nullptr;
  for (int32_t y = 0; y < h; ++y) {
    raster::TFColor* row = bitmap->Lines24(y);
    const uint32_t* src = &pixels[size_t(y) * size_t(w)];
    for (int32_t x = 0; x < w; ++x) row[x] = {uint8_t(src[x]), uint8_t(src[x] >> 8), uint8_t(src[x] >> 16)};
  }
  return core::TRef<raster::TBitmap>(bitmap.Get());
}

}  // namespace gui
