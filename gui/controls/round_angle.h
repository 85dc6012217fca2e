// TFrameRoundAngle: a small dial (a ring, a centre dot and a needle from the
// centre pointing at the angle). Pressing and dragging anywhere on it turns
// the needle toward the pointer and reports the angle through
// OnAngleChange. CreateRoundAngleProp makes the value-less option prop that
// puts a dial in an options line.
//
// Angles are radians measured clockwise on the screen from the positive x
// axis (0 right, pi/2 down). The pointer's angle lies in (0, 2 pi]: on the
// centre's row and above it the dial counts from 2 pi downwards, so the
// point right of the centre on its row is 2 pi, not 0.
//
// The ring image is made once for the program (at the first dial's scale
// and colour) and shared by every later dial; each dial owns its needle.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/float_geometry.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/core/frame_controls.h"
#include "gui/controls/option_props.h"

namespace controls {

class TFrameRoundAngle : public gui::TFrameControl {
 public:
  explicit TFrameRoundAngle(gui::TDrawFrame* Frame);

  raster::TImage* DialImage = nullptr;  // shared, not owned
  core::TRef<raster::TImage> NeedleImage;
  double Angle = 0;
  uint8_t Dragging = 0;
  core::TAxisTransform NeedleTransform{};
  // Called after every change made with the mouse (not by SetAngle).
  std::function<void(double Angle)> OnAngleChange;

  // Stores Radians and repaints; reports nothing.
  void SetAngle(double Radians);
  // The pointer's angle at (X, Y) of the control for a dial centre (CX, CY).
  static double PointAngle(int32_t X, int32_t Y, int32_t CX, int32_t CY);
  // Places the needle for the current angle (Paint does it too).
  void UpdateNeedleTransform();

  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;

 protected:
  void Dispose() override;
};

// A new dial on Frame; nil for a nil Frame.
TFrameRoundAngle* CreateFrameRoundAngle(gui::TDrawFrame* Frame);

// An option prop that holds no value and only places a new dial (its value
// control) in an options line: the options proxy prop without a value
// function, so the stores skip it. Nil for a nil Frame.
lists::TOptionsProp* CreateRoundAngleProp(gui::TDrawFrame* Frame);

}  // namespace controls
