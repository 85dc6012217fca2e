// Device drawers: the device-specific end of a drawn form's painting. A
// drawer keeps its area (origin in the window's client pixels, size), the
// window it belongs to and the rectangle invalidated since the last EndPaint,
// and knows how to fill, draw bitmaps and show the result.
//
// Paint cycle, as the form's draw surface drives it: Setup whenever the
// client area changes; per paint BeginPaint, InvalidateRect (the area to
// repaint, clipped to the size), the drawing calls, EndPaint (the rectangle
// to show), then Present with that rectangle.
//
// Also here: the form-drawer hook that gives a drawn form its surface and
// drawer. Each hook installed remembers the one before it and calls it.
//
// Threads: a drawer and its form belong to the form's GUI thread; nothing
// here locks. The hook is set at start-up, before forms exist.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "render3d/dev3d_core.h"

namespace raster {
class TImage;
}

namespace render3d {

// The placement of a bitmap that surfaces hand to drawers: Offset is the
// position, AxisX / AxisY the displacement of one bitmap pixel, Kind 0
// identity, 1 axis-aligned scale, 2 general; Link a cache slot the holder
// owns (a drawer putting an object there releases the one it replaces);
// Scale the opacity (1 opaque) and Flag nearest-pixel sampling.
using TDrawTransform = core::TAxisTransform;

class TDevDrawer;

// A drawn form as this layer sees it (the GUI core's forms implement it).
class TDrawnForm {
 public:
  virtual ~TDrawnForm() = default;
  // The native window of the form's controller; 0 before it exists.
  virtual TWindowHandle FormWindow() const = 0;
  // A client point of that window in desktop pixels.
  virtual TPoint FormClientToScreen(TPoint Client) const = 0;
  // The form's draw surface becomes one over Drawer (the form adds its own
  // reference; the old surface is freed). False when the form cannot paint
  // on a device drawer; the default.
  virtual bool TakeDrawer(TDevDrawer* /*Drawer*/) { return false; }
};

// Rectangle helpers of the drawers: an empty rectangle is one with
// Right <= Left or Bottom <= Top.
TRect IntersectDrawRects(const TRect& A, const TRect& B);
// The union; an empty side gives the other one.
TRect UniteDrawRects(const TRect& A, const TRect& B);
// Inside means every pixel of Inner lies in Outer (an empty Inner is inside).
bool DrawRectInside(const TRect& Inner, const TRect& Outer);

class TRefreshParams : public core::TRefObject {
 public:
  TRefreshParams(TWindowHandle Window, const TRect& Rect) : WindowHandle(Window), Rect(Rect) {}
  TWindowHandle WindowHandle = 0;
  TRect Rect;
};

class TDevDrawer : public core::TRefObject {
 public:
  TPoint Origin;  // the area's top-left in the window's client pixels
  int32_t Width = 0, Height = 0;
  TWindowHandle WindowHandle = 0;
  TRect DirtyRect;  // empty after creation

  virtual bool IsAccelerated() { return false; }
  // Takes the window and the area (client pixels).
  virtual void Setup(TWindowHandle Handle, const TRect& Bounds);
  // Unites R into the dirty rectangle (an empty R changes nothing).
  virtual void InvalidateRect(const TRect& R);
  virtual void BeginPaint() {}
  // Colour: ARGB, alpha in the top byte; alpha 0 draws nothing.
  virtual void FillRect(const TRect& R, uint32_t Color) = 0;
  // Draws Image placed by Transform, limited to Clip (drawer pixels).
  virtual void DrawBitmap(raster::TImage* Image, const TRect& Clip, TDrawTransform& Transform) = 0;
  // Answers the dirty rectangle and empties it.
  virtual void EndPaint(TRect& R);
  // Shows what was drawn; false when nothing was shown (the surface repaints
  // at its next refresh).
  virtual bool Present(TRefreshParams* Params);

  // (origin, origin + size).
  TRect GetBoundsRect() const;
};

// A drawing device over a form's window (the form is borrowed).
class TDrawDevice2 : public TDrawDevice {
 public:
  explicit TDrawDevice2(TDrawnForm* Form);
  TDrawnForm* Form = nullptr;
};

// Gives Form its draw surface and drawer, with its wish for acceleration;
// answers whether it did. Called at the form's creation and when the wish
// changes against the current drawer's IsAccelerated.
using TFormDrawerHook = bool (*)(TDrawnForm* Form, bool Accelerated);
// The current hook (nil until one is installed).
TFormDrawerHook FormDrawerHook();
// Makes Hook the current one and answers the one it replaces, which the new
// hook calls in turn.
TFormDrawerHook InstallFormDrawerHook(TFormDrawerHook Hook);

}  // namespace render3d
