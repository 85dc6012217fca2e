/*
 * Fills up to four strips along the edges of a control that takes its parent's size. The setters
 * store a changed value and request a repaint, and Paint then asks SideColors for one colour for
 * left and top and one for right and bottom. Parent resizes arrive through HandleEvent, which acts
 * on them while FollowParent is set.
 */
#include "gui/lists/frame_border.h"

#include <algorithm>

#include "render3d/draw_surface.h"

namespace lists {

TFrameBorder::TFrameBorder(gui::TDrawFrame* Frame) : TFrameControl(Frame) {
  if (const gui::TControlStyles* styles = GetControlStyles()) OwnColor = styles->DefaultColor;
  TakeParentSize();
  // Registered whatever FollowParent says, so the flag can change later without touching the
  // parent's event list.
  if (Parent) Parent->GetEvents()->Add(gui::ceResized, this);
}

void TFrameBorder::TakeParentSize() {
  if (Parent) SetSize(Parent->GetWidth(), Parent->GetHeight());
}

void TFrameBorder::SetFollowParent(bool Follow) {
  if (uint8_t(Follow) == FollowParent) return;
  FollowParent = Follow;
  if (Follow) TakeParentSize();
}

void TFrameBorder::SetSides(int32_t Value) {
  if (Value == Sides) return;
  Sides = Value;
  Invalidate();
}

void TFrameBorder::SetColorMode(int32_t Mode) {
  if (Mode == ColorMode) return;
  ColorMode = Mode;
  Invalidate();
}

void TFrameBorder::SetThickness(int32_t Pixels) {
  // Clamped before the comparison: with a thickness of 0, a call with -5 changes nothing and asks
  // for no repaint.
  Pixels = std::max(Pixels, 0);
  if (Pixels == Thickness) return;
  Thickness = Pixels;
  Invalidate();
}

void TFrameBorder::SetOwnColor(uint32_t Color) {
  if (Color == OwnColor) return;
  OwnColor = Color;
  Invalidate();
}

bool TFrameBorder::SideColors(uint32_t& First, uint32_t& Second) {
  const gui::TControlStyles* styles = GetControlStyles();
  // Without control styles both colours are 0, whose alpha is 0 too.
  const uint32_t light = styles ? styles->Light3D : 0, shadow = styles ? styles->Shadow3D : 0;
  switch (ColorMode) {
    case cmSunken:
      First = shadow, Second = light;
      return true;
    case cmRaised:
      First = light, Second = shadow;
      return true;
    case cmOwnColor:
      First = Second = OwnColor;
      return true;
    default:
      return false;
  }
}

void TFrameBorder::Paint(render3d::TDrawSurfaceEx* Canvas) {
  uint32_t first = 0, second = 0;
  if (Sides == 0 || Thickness <= 0 || !SideColors(first, second)) return;
  const int32_t t = Thickness, w = Width, h = Height;
  // The strips may cross at the corners: later sides paint over earlier ones.
  if (Sides & bsLeft) Canvas->FillRect({0, 0, t, h}, first);
  if (Sides & bsTop) Canvas->FillRect({0, 0, w, t}, first);
  if (Sides & bsRight) Canvas->FillRect({w - t, 0, w, h}, second);
  // The right and bottom strips are measured from the far edge: with h = 40 and t = 3 this one
  // spans 37 to 40.
  if (Sides & bsBottom) Canvas->FillRect({0, h - t, w, h}, second);
}

bool TFrameBorder::ContainsPoint(int32_t, int32_t) { return false; }

void TFrameBorder::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TFrameControl::HandleEvent(Sender, Tag, Param);
  if (Tag == gui::ceResized && Sender == Parent && FollowParent) TakeParentSize();
}

TFrameBorder* CreateFrameBorder(gui::TFrameControl* Parent) {
  gui::TDrawFrame* frame = Parent ? Parent->CreateChildFrame() : nullptr;
  return frame ? core::Create<TFrameBorder>(frame) : nullptr;
}

}  // namespace lists
