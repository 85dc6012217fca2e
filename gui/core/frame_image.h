// TFrameImage: a control that shows a picture through an affine placement
// with an opacity, a half-transparent look while disabled, and hit testing
// by the picture's alpha.
//
// Placement: a control point P shows the picture point B with
//   P = Origin + AxisX * (B.X - Offset.X) + AxisY * (B.Y - Offset.Y),
// all in pixels; with identity axes and no shift the picture's top-left is
// the control's.
//
// Ownership: an owned picture (SetBitmap with Owned) is held by the caller's
// reference, passed to the control; any other is borrowed and must outlive
// its use here. The half-alpha copy is the control's.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "graphics/raster/image.h"
#include "gui/core/frame_controls.h"
#include "render3d/dev_drawer.h"

namespace gui {

class TFrameImage : public TFrameControl {
 public:
  // SetBitmap's size modes: 0 resets the placement and sizes the control to
  // the picture, 1 only resets the placement, 2 keeps both.
  enum : int32_t { smFitControl = 0, smResetTransform = 1, smKeep = 2 };

  raster::TImage* Bitmap = nullptr;  // owned when OwnsBitmap
  core::TRef<raster::TImage> GreyedBitmap;
  uint8_t OwnsBitmap = 0;
  core::TFlatBasis Basis;  // Origin, the axes, the inverse determinant
  core::TFloatPoint Offset;
  uint8_t Shifted = 0;
  uint8_t Invertible = 1;
  // The placement handed to the surface; Scale is the opacity (0 or below:
  // nothing drawn).
  render3d::TDrawTransform DrawTransform;
  uint32_t BackgroundColor = 0;  // ARGB
  // 0 or below: hit in the client rectangle; 256 and above: never hit;
  // between: where alpha x opacity reaches it.
  int32_t HitAlphaThreshold = 256;
  uint8_t DisabledLook = 0;  // 1: the normal picture also while disabled

  explicit TFrameImage(TDrawFrame* Frame);

  void SetBitmap(raster::TImage* B, bool Owned, int32_t SizeMode);
  void SetTransform(core::TFloatPoint AOffset, core::TFloatPoint Origin, core::TFlatVector AxisX,
                    core::TFlatVector AxisY);
  // Axes (Zoom, 0) and (0, Zoom); the control's point (size x ControlFactor)
  // shows the picture's (size x BitmapFactor).
  void SetZoom(float Zoom, float ControlFactor, float BitmapFactor);
  // Sized and zoomed by the style set's horizontal factor (not when that is
  // within 0.0001 of 1, unless Force).
  void ScaleToStyles(bool Force);
  void SetOpacity(float Opacity);
  float Opacity() const { return DrawTransform.Scale; }
  virtual void SetBackgroundColor(uint32_t ARGB);
  // The picture point under the control point (X, Y); (0, 0) when the
  // placement cannot be inverted.
  core::TFloatPoint LocalToBitmap(float X, float Y);
  // The picture's bounds in the control, whole pixels covering it.
  core::TRect GetBitmapBounds();
  // The picture drawn while disabled: every alpha halved (made once).
  raster::TImage* GetGreyedBitmap();

  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void EnabledChanged() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

 protected:
  void Dispose() override;

 private:
  bool HasAxes() const { return DrawTransform.Kind != 0; }
  void ReleaseBitmap();
  void UpdateDrawTransform();
};

// An image on Frame, without a name.
TFrameImage* NewImage(TDrawFrame* Frame);
// An image on a new child frame of Control showing Bitmap, sized to it; nil
// without Control or its frame.
TFrameImage* AddImage(TFrameControl* Control, raster::TImage* Bitmap, bool Owned);

}  // namespace gui
