// The drag form: a small borderless top-level window that shows a picture
// centred at a screen point (the drag image of the drag-and-drop manager,
// the pipette's icon, the cross of drags that cannot drop). Its windows are
// pooled: a drag form takes one on first need and gives it back when it is
// disposed, so repeated drags reuse one window instead of making forms.
// The pool's windows are freed by ReleaseDragWindows, which the program's
// end runs before the window system goes (and tests call themselves).
//
// A pool window is a form of kind 6 (a popup with a thin border), made
// with the drawn forms' accelerated option held cleared, shown modeless
// without an owner (so it never takes the focus) and painted only through
// its per-pixel-alpha image at full opacity.
//
// Ownership: a drag form owns a picture not yet handed to a window; once
// handed, the window keeps it (until it gets another or is freed).
// Coordinates: screen (desktop) pixels.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/form_services.h"

namespace raster {
class TImage;
}

namespace lists {

class TDragForm : public core::TRefObject {
 public:
  // Takes over the caller's reference of Picture (nil: none).
  explicit TDragForm(raster::TImage* Picture);

  core::TPoint Center;  // where the picture's centre goes
  core::TPoint Size;    // the picture's width and height; (0, 0) without one

  // Frees a pending picture, takes over the caller's reference of the new
  // one and applies it: with a window it becomes the window's layered image
  // and a visible window is placed again around Center; without a picture
  // the window is hidden.
  void SetPicture(raster::TImage* Picture);
  // Sets Center; with Show the window (taken from the pool when needed) is
  // placed and shown when it is hidden and Size is not empty; without Show
  // the window is hidden.
  void MoveTo(core::TPoint Point, bool Show);
  // MoveTo keeping the current visibility.
  void MoveToXY(int32_t X, int32_t Y);
  void Show();
  void Hide();
  bool IsVisible() const;
  // The pool window in use (borrowed); nil before the first need.
  gui::TFormServices* Window() const;

 protected:
  // The window goes back to the pool (hidden first); a pending picture is freed.
  void Dispose() override;

 private:
  class TDragWindow* Window_ = nullptr;  // borrowed from the pool while held
  raster::TImage* Picture_ = nullptr;    // one reference; not yet handed over
  void NeedWindow();
  void ApplyPicture();
  void Place();
};

// Releases DragForm and clears it; true when there was one.
bool FreeDragWindow(TDragForm*& DragForm);

// A new picture (one reference for the caller) of the embedded 32 x 32
// thick cross; nil when it does not decode.
raster::TImage* GetDragCrossPicture();

// Windows waiting in the pool, and pool windows made since the start.
int32_t PooledDragWindowCount();
int32_t DragWindowsMade();
// Frees the pooled windows (held ones go when their drag forms do).
void ReleaseDragWindows();

}  // namespace lists
