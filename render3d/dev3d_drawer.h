// The accelerated device drawer of drawn forms: paints through a drawing
// screen of its own bound to the form's window, pictures through tiled
// textures kept for the drawer's screen.
//
// Coordinates are the drawer's pixels (0, 0 at the area's top-left); a clip
// narrows the screen's viewport and never moves the drawing. An opaque fill of
// the whole area clears instead of drawing; an empty rectangle fills nothing. While the screen's renderer is not
// ready nothing is drawn and Present answers false.
//
// Renderers whose back buffer does not keep the last frame (NeedsFullRepaint)
// get every area drawn reported once more at the next EndPaint, and the whole
// area at the second and third EndPaint after a Setup.
//
// Also here: the form-drawer hook that gives a form this drawer when it asks
// for acceleration and 3D drawing is available, tried before the hook it
// replaces (the GDI one), which it calls in turn.
//
// Threads: the form's GUI thread only; nothing here locks (the tiles take their
// multi-texture's lock).
#pragma once

#include <cstdint>

#include "render3d/dev_drawer.h"

namespace render3d {

class T3DScreen;
class TTextureManager6;

class TDev3DDrawer : public TDevDrawer {
 public:
  // Device asserted non-nil; the drawer owns it and binds its screen to it.
  explicit TDev3DDrawer(TDrawDevice2* Device);

  bool IsAccelerated() override { return true; }
  // The area and window; the device follows with the area's desktop position
  // (through the form, when it has one) as its origin.
  void Setup(TWindowHandle Handle, const TRect& Bounds) override;
  void InvalidateRect(const TRect& R) override;
  void BeginPaint() override;
  void FillRect(const TRect& R, uint32_t Color) override;
  // Opacity (Transform.Scale) to the picture's alpha, Flag to nearest
  // sampling. Nothing is drawn when Clip lies outside the area.
  void DrawBitmap(raster::TImage* Image, const TRect& Clip, TDrawTransform& Transform) override;
  void EndPaint(TRect& R) override;
  // Presents Params' rectangle, paced to the display's frame interval; false
  // without params, renderer, or when presenting failed.
  bool Present(TRefreshParams* Params) override;

  // The drawer's texture manager, made for its screen on first use.
  TTextureManager6* GetTextureManager();
  // The viewport becomes R cut to the area (nothing when R equals the clip or
  // both are empty; an empty cut leaves the clip empty and the view as it was).
  void SetClip(const TRect& R);
  // The clip becomes the whole area.
  void ResetClip();

  TDrawDevice2* Device() const { return Device_; }
  T3DScreen* Screen() const { return Screen_; }
  const TRect& ClipRect() const { return ClipRect_; }
  const TRect& PresentRect() const { return PresentRect_; }
  int32_t PresentCountdown() const { return PresentCountdown_; }
  bool RepaintPresented() const { return RepaintPresented_; }

 protected:
  // Frees the texture manager, the screen and the device, in that order.
  void Dispose() override;

 private:
  TDrawDevice2* Device_ = nullptr;              // owned
  T3DScreen* Screen_ = nullptr;                 // owned
  TTextureManager6* TextureManager_ = nullptr;  // owned, made on first use
  TRect ClipRect_;                              // the screen's viewport; empty before the first paint
  bool RepaintPresented_ = false;
  TRect PresentRect_;             // reported again at the next EndPaint
  int32_t PresentCountdown_ = 0;  // EndPaints that keep PresentRect_
};

// The hook: for a form asking for acceleration, when the 3D hardware check
// passes and the engine exists, the form is offered a new TDev3DDrawer on a new
// TDrawDevice2 of it; then the hook it replaced (when there is one) is called
// with the same arguments and its answer taken. When that answer is false and
// no acceleration was asked for, it runs once more as if it had been. A form
// that cannot have the 3D drawer (no hardware, no engine, the drawer not
// made) is left to the hook it replaced, and this is logged.
bool Direct3DFormDrawerHook(TDrawnForm* Form, bool Accelerated);
// Start-up, after the GDI hook is installed: the current hook is remembered
// and Direct3DFormDrawerHook becomes the current one. Nothing when it already is.
// Install and Remove may run on any thread (they take one lock between them).
void InstallDirect3DFormDrawerHook();
// Puts the remembered hook back when Direct3DFormDrawerHook is the current one.
void RemoveDirect3DFormDrawerHook();

}  // namespace render3d
