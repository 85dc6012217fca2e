// Drawn forms on windows of the window system: the GDI drawer renders into a
// 24-bit DIB back buffer (TWinDevDrawer), and the window's surface
// (TWinDrawSurface) shows what a repaint changed by invalidating that part of
// the window and painting it at once; the paint message copies it from the
// back buffer (through the server's shared memory where it has it).
//
// The window hook gives every drawn form with a window controller such a
// surface, over the drawer the form already has (the Direct3D one, when the
// hook above it made one) or a new DIB drawer. InstallDrawFormHooks puts it
// under the Direct3D hook, which thus runs first.
//
// Ownership: a surface holds one drawer reference and its refresh record.
// Threads: the GUI thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/draw_forms.h"
#include "gui/core/wnd_api.h"
#include "platform/window/window_paint.h"
#include "render3d/dev_drawer.h"
#include "render3d/sys_dev_drawer.h"

namespace raster {
class TDibBitmap;
}

namespace gui {

// A refresh of a window: its rectangle (drawer pixels moved by the drawer's
// origin) and, while the window's paint message is handled, its context.
class TWinRefreshParams : public render3d::TRefreshParams {
 public:
  TWinRefreshParams() : render3d::TRefreshParams(0, {}) {}
  platform::THWindowDC DC = nullptr;  // borrowed from the paint message
};

// The GDI drawer of a window: its back buffer is a 24-bit DIB.
class TWinDevDrawer : public render3d::TSysDevDrawer {
 public:
  // The DIB drawn into; nil while the size is empty.
  raster::TDibBitmap* BackBuffer() const;
  // Copies Params' rectangle from the back buffer onto the window: only for
  // the drawer's own window, into Params' paint context when it carries one,
  // else into a context taken for the call. False when nothing was copied.
  bool Present(render3d::TRefreshParams* Params) override;

 protected:
  core::TRef<raster::TSysBitmap> CreateDIB(int32_t Width, int32_t Height) override;
};

// How far a window refresh reaches beyond the changed rectangle, on every
// side (pixels; 32 at start). Process-wide; set at start-up.
int32_t WinRefreshMargin();
void SetWinRefreshMargin(int32_t Pixels);

class TWinDrawSurface : public TDevDrawSurface {
 public:
  // Form: borrowed, outlives the surface (it owns it); its controller's
  // paint hook is this surface's while the surface lives.
  TWinDrawSurface(render3d::TDevDrawer* Drawer, TDrawForm* Form);

  // Widens R by the margin, clamps it to the drawer's area, marks it invalid
  // on the window without erasing and paints it at once.
  void Refresh(const core::TRect& R) override;
  // Counts its nesting: the paint message its refresh sends repaints nothing.
  void Repaint(const core::TRect& R) override;
  // The window's paint message: the drawer presents the invalid part of its
  // area; a drawer that cannot (not a DIB drawer) gets one repaint of it
  // unless a repaint of this surface is running (its refresh sent the message).
  void HandlePaintMessage(TWindowMessage& Message);
  // How many repaints the paint message ran (the drawer could not present).
  int32_t PaintRepaints() const { return PaintRepaints_; }

 protected:
  void Dispose() override;

 private:
  TDrawForm* Form_;
  core::TRef<TWinRefreshParams> RefreshParams_ = core::New<TWinRefreshParams>();
  int32_t RepaintDepth_ = 0;  // repaints of this surface running
  int32_t PaintRepaints_ = 0;
};

// The window hook of the form-drawer chain (render3d/dev_drawer.h).
bool WinFormDrawerHook(render3d::TDrawnForm* Form, bool Accelerated);
// The GUI core's start: the window hook first, the Direct3D hook above it.
// Nothing when both are in place already.
void InstallDrawFormHooks();

}  // namespace gui
