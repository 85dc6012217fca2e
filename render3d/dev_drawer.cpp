/*
 * Holds the state device drawers share: the area and window taken by Setup, and a dirty rectangle
 * that InvalidateRect grows and EndPaint hands out. Filling and bitmaps are left to derived
 * drawers, and Present here answers false. The form-drawer hook sits in one atomic slot, so
 * whoever replaces it gets back exactly the hook it displaced.
 */
#include "render3d/dev_drawer.h"

#include <algorithm>
#include <atomic>

#include "core/hook_registry.h"

namespace render3d {

TRect IntersectDrawRects(const TRect& A, const TRect& B) {
  const TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                std::min(A.Bottom, B.Bottom)};
  return IsEmptyRect(r) ? TRect{} : r;
}

TRect UniteDrawRects(const TRect& A, const TRect& B) {
  // Empty sides are sorted out before the min and max: {0, 0, 0, 0} united with {10, 10, 20, 20}
  // would otherwise grow to {0, 0, 20, 20}.
  if (IsEmptyRect(A)) return IsEmptyRect(B) ? TRect{} : B;
  if (IsEmptyRect(B)) return A;
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
          std::max(A.Bottom, B.Bottom)};
}

bool DrawRectInside(const TRect& Inner, const TRect& Outer) {
  if (IsEmptyRect(Inner)) return true;
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

void TDevDrawer::Setup(TWindowHandle Handle, const TRect& Bounds) {
  WindowHandle = Handle;
  Origin = {Bounds.Left, Bounds.Top};
  // Widths in 64 bits: a reversed or huge rectangle gives an empty area, not an overflow.
  Width = int32_t(std::clamp<int64_t>(int64_t(Bounds.Right) - Bounds.Left, 0, INT32_MAX));
  Height = int32_t(std::clamp<int64_t>(int64_t(Bounds.Bottom) - Bounds.Top, 0, INT32_MAX));
}

void TDevDrawer::InvalidateRect(const TRect& R) { DirtyRect = UniteDrawRects(DirtyRect, R); }

void TDevDrawer::EndPaint(TRect& R) {
  // R is overwritten, not united with what the caller passed in.
  R = DirtyRect;
  DirtyRect = {};
}

bool TDevDrawer::Present(TRefreshParams*) { return false; }

TRect TDevDrawer::GetBoundsRect() const {
  return {Origin.X, Origin.Y, int32_t(int64_t(Origin.X) + Width), int32_t(int64_t(Origin.Y) + Height)};
}

TDrawDevice2::TDrawDevice2(TDrawnForm* Form) : TDrawDevice(Form ? Form->FormWindow() : 0), Form(Form) {}

namespace {
std::atomic<TFormDrawerHook> g_FormDrawerHook{nullptr};
}

TFormDrawerHook FormDrawerHook() { return g_FormDrawerHook.load(); }

XYL_DECLARE_HOOK(g_InstallFormDrawerHook, "render3d::InstallFormDrawerHook");
TFormDrawerHook InstallFormDrawerHook(TFormDrawerHook Hook) {
  // A null Hook still replaces the current one, which empties the slot; it just doesn't count as
  // an installation.
  if (Hook) g_InstallFormDrawerHook.MarkInstalled();
  return g_FormDrawerHook.exchange(Hook);
}

}  // namespace render3d
