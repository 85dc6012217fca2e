// TFrameBorder: a drawn control that paints a frame of chosen sides around
// its own area (sunken, raised or in one colour), usually sized to its parent
// and optionally following the parent's resizes. It never takes the mouse:
// input passes through to what lies below.
//
// Ownership: a control of its parent's tree like any other (the parent's
// child list holds it). Units: pixels. Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "gui/core/frame_controls.h"

namespace lists {

class TFrameBorder : public gui::TFrameControl {
 public:
  // Colour modes.
  static constexpr int32_t cmNone = 0, cmSunken = 1, cmRaised = 2, cmOwnColor = 3;
  // Side bits.
  static constexpr int32_t bsLeft = 1, bsTop = 2, bsRight = 4, bsBottom = 8;

  uint8_t FollowParent = 0;
  int32_t ColorMode = cmNone;
  int32_t Sides = 0;      // 0 paints nothing
  int32_t Thickness = 1;  // pixels, never negative
  uint32_t OwnColor = 0;  // A << 24 | R << 16 | G << 8 | B

  // On Frame (a fresh frame under the parent control): takes the parent's
  // size once and listens to its resizes. OwnColor starts as the control
  // styles' default text colour.
  explicit TFrameBorder(gui::TDrawFrame* Frame);

  // A change to true takes the parent's size at once.
  void SetFollowParent(bool Follow);
  // Each stores a changed value and repaints; a thickness below 0 counts as 0.
  void SetSides(int32_t Sides);
  void SetColorMode(int32_t Mode);
  void SetThickness(int32_t Pixels);
  void SetOwnColor(uint32_t Color);

  // The colours of the left and top sides (First) and of the right and
  // bottom sides (Second) in the current mode; false in mode none.
  bool SideColors(uint32_t& First, uint32_t& Second);

  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  // The parent's resizes (8).
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 private:
  void TakeParentSize();
};

// A new border on a fresh child frame of Parent (nil for a nil parent).
TFrameBorder* CreateFrameBorder(gui::TFrameControl* Parent);

}  // namespace lists
