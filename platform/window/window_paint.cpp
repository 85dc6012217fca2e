#include "platform/window/window_paint.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/window/layered_windows.h"

namespace platform {
namespace {

struct TInvalidArea {
  TWindowRect Rect;
  bool Erase = false;
};

struct TPaintTable {
  std::mutex Lock;
  // Only windows with something invalid have an entry; BeginPaint and
  // UpdateWindow of a window that is gone remove it.
  std::map<TWindowHandle, TInvalidArea> Invalid;
};

TPaintTable& Paints() {
  // Leaked on purpose: windows may be painted and destroyed during static teardown.
  static auto* table = new TPaintTable;
  return *table;
}

bool IsEmpty(const TWindowRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

TWindowRect Unite(const TWindowRect& A, const TWindowRect& B) {
  if (IsEmpty(A)) return B;
  if (IsEmpty(B)) return A;
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
          std::max(A.Bottom, B.Bottom)};
}

TWindowRect ClientRectOf(TWindowHandle Window) {
  TWindowRect r;
  return GetClientRect(Window, r) ? r : TWindowRect{};
}

}  // namespace

bool InvalidateWindowRect(TWindowHandle Window, const TWindowRect* Rect, bool Erase) {
  if (!IsWindowHandle(Window)) return false;
  // An invalidation with nothing in it changes nothing; the whole client
  // area is kept as its rectangle so a later resize does not widen it.
  const TWindowRect r = Rect ? *Rect : ClientRectOf(Window);
  if (IsEmpty(r)) return false;
  std::lock_guard lock(Paints().Lock);
  TInvalidArea& area = Paints().Invalid[Window];
  area.Rect = Unite(area.Rect, r);
  area.Erase = area.Erase || Erase;
  return true;
}

bool GetWindowUpdateRect(TWindowHandle Window, TWindowRect& Rect) {
  std::lock_guard lock(Paints().Lock);
  auto it = Paints().Invalid.find(Window);
  Rect = it == Paints().Invalid.end() ? TWindowRect{} : it->second.Rect;
  return !IsEmpty(Rect);
}

bool UpdateWindow(TWindowHandle Window) {
  TWindowRect r;
  if (!GetWindowUpdateRect(Window, r)) return false;
  if (!IsWindowHandle(Window)) {
    std::lock_guard lock(Paints().Lock);
    Paints().Invalid.erase(Window);
    return false;
  }
  SendWindowMessage(Window, WM_PAINT, 0, 0);
  return true;
}

THWindowDC BeginPaint(TWindowHandle Window, TPaintStruct& Paint) {
  Paint = TPaintStruct{};
  {
    std::lock_guard lock(Paints().Lock);
    auto it = Paints().Invalid.find(Window);
    if (it != Paints().Invalid.end()) {
      Paint.Paint = it->second.Rect;
      Paint.Erase = it->second.Erase;
      Paints().Invalid.erase(it);
    }
  }
  if (!IsWindowHandle(Window)) return nullptr;
  Paint.Dc.Window = Window;
  return &Paint.Dc;
}

void EndPaint(TWindowHandle /*Window*/, const TPaintStruct& /*Paint*/) {
  // Nothing is held between the two: the context lives in the paint record.
}

THWindowDC GetWindowDC(TWindowHandle Window) {
  if (!IsWindowHandle(Window)) return nullptr;
  return new TWindowDC{Window};
}

bool ReleaseWindowDC(TWindowHandle Window, THWindowDC Dc) {
  if (!Dc || Dc->Window != Window) return false;
  delete Dc;
  return true;
}

bool BlitRowsToWindow(THWindowDC Dest, int32_t X, int32_t Y, int32_t W, int32_t H, const TPixelRows& Source,
                      int32_t SX, int32_t SY) {
  if (!Dest || !Source.Rows || (Source.BytesPerPixel != 3 && Source.BytesPerPixel != 4)) return false;
  const TWindowHandle window = Dest->Window;
  if (!IsWindowHandle(window)) return false;
  // A layered window shows the image it was given instead of painting:
  // nothing is copied over that.
  if (GetWindowExStyle(TopLevelWindow(window)) & WS_EX_LAYERED) return true;
  // Clipped in 64 bits: positions near the ends of the 32-bit range must
  // not wrap into the picture.
  int64_t x = X, y = Y, sx = SX, sy = SY, w = W, h = H;
  if (sx < 0) x -= sx, w += sx, sx = 0;
  if (sy < 0) y -= sy, h += sy, sy = 0;
  w = std::min<int64_t>(w, int64_t(Source.Width) - sx);
  h = std::min<int64_t>(h, int64_t(Source.Height) - sy);
  const TWindowRect client = ClientRectOf(window);
  if (x < 0) sx -= x, w += x, x = 0;
  if (y < 0) sy -= y, h += y, y = 0;
  w = std::min<int64_t>(w, int64_t(client.Right) - x);
  h = std::min<int64_t>(h, int64_t(client.Bottom) - y);
  if (w <= 0 || h <= 0) return false;
  TWindowRect viewport;
  const TWindowBackend backend = GetWindowBackend();
  if (!NativeWindowOf(window, viewport) || !backend.BlitRows) return true;  // nothing shows this window
  return backend.BlitRows(TopLevelWindow(window), int32_t(x + viewport.Left), int32_t(y + viewport.Top),
                          int32_t(w), int32_t(h), Source, int32_t(sx), int32_t(sy));
}

}  // namespace platform
