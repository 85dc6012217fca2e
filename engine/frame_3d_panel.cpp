/*
 * Draws 3D content inside a control of a form. Paint finds the 3D screen behind the canvas, works
 * out the panel's rectangle and its visible part, and calls Render between saving and restoring
 * the screen's view. Render takes its view from PanelViewState, then hands the screen to OnRender.
 * Apart from painting, SetTrackMoves subscribes the panel to its parent chain, and HandleEvent
 * turns the moved events into UpdateViewport.
 */
#include "engine/frame_3d_panel.h"

#include <algorithm>

#include "gui/core/draw_forms.h"
#include "gui/core/draw_frames.h"
#include "render3d/dev3d_drawer.h"

namespace engine {

TFrame3DPanel::TFrame3DPanel(gui::TFrameControl* ParentControl, bool FillParent)
    : TFormComponent(ParentControl, FillParent) {}

void TFrame3DPanel::Dispose() {
  // Runs before the base is disposed, while the parent chain can still be walked, so that no
  // control on it keeps this panel in its event list.
  SetTrackMoves(false);
  OnRender = nullptr;
  TFormComponent::Dispose();
}

void TFrame3DPanel::SetTrackMoves(bool Track) {
  // Without this test, switching on twice would add the panel to each list twice.
  if (Track == TrackMoves_) return;
  TrackMoves_ = Track;
  for (gui::TFrameControl* C = this; C; C = C->Parent) {
    if (Track)
      C->GetEvents()->Add(gui::ceMoved, this);
    else if (C->Events)
      C->Events->Remove(gui::ceMoved, this);
  }
}

core::TRect TFrame3DPanel::DeviceRect() const {
  gui::TFrameControl* Root = const_cast<TFrame3DPanel*>(this)->GetRootControl();
  const core::TPoint Device = ClientToDevice(0, 0);
  const core::TPoint P = Root ? gui::DeviceToControlPt(Root, Device) : Device;
  return {P.X, P.Y, gui::AddClamped(P.X, Width), gui::AddClamped(P.Y, Height)};
}

void TFrame3DPanel::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceMoved && TrackMoves_) {
    // A sender outside the current parent chain is ignored, and the break limits UpdateViewport to
    // one run per event.
    for (gui::TFrameControl* C = this; C; C = C->Parent)
      if (Sender == C) {
        UpdateViewport();
        break;
      }
  }
  TFormComponent::HandleEvent(Sender, Tag, Param);
}

void TFrame3DPanel::Paint(render3d::TDrawSurfaceEx* Canvas) {
  auto* Surface = dynamic_cast<gui::TDevDrawSurface*>(Canvas);
  auto* Drawer = Surface ? dynamic_cast<render3d::TDev3DDrawer*>(Surface->Drawer()) : nullptr;
  render3d::T3DScreen* Screen = Drawer ? Drawer->Screen() : nullptr;
  if (!Screen) return;
  const core::TRect Rect = DeviceRect();
  const core::TRect Clip = gui::IntersectRect(Rect, Canvas->ClipRect);
  if (gui::IsEmptyRect(Clip)) return;
  render3d::TViewState Saved;
  Screen->GetViewState(Saved);
  try {
    Render(Screen, Rect, Clip);
  } catch (...) {
    Screen->SetViewState(Saved);
    throw;
  }
  Screen->SetViewState(Saved);
}

void TFrame3DPanel::MouseEvent(gui::TMouseEx* Mouse) {
  TFormComponent::MouseEvent(Mouse);
  if (Mouse && !Mouse->Captured && Mouse->Kind == 1 && Mouse->Button == 1) Click();
}

render3d::TViewState PanelViewState(const core::TRect& Rect, const core::TRect& Clip) {
  render3d::TViewState V;
  const int32_t W = std::max(Rect.Right - Rect.Left, 0), H = std::max(Rect.Bottom - Rect.Top, 0);
  V.Viewport = gui::IntersectRect(Rect, Clip);
  V.ViewRect = {0, 0, float(W), float(H)};
  V.SizeX = float(W);
  V.SizeY = float(H);
  // A point p lands at viewport pixel w/2 + p + Offset - Viewport.Left - VW/2
  // (VW the viewport's width): the origin lands at Rect's top-left also when
  // the viewport is only the visible part of Rect.
  const double VW = double(V.Viewport.Right) - V.Viewport.Left, VH = double(V.Viewport.Bottom) - V.Viewport.Top;
  // Example for X: Rect spans 100 to 300 (W 200) and the clip leaves 150 to 300 (VW 150). Offset
  // is 100 + (150 - 200) / 2 = 75, and the origin lands at viewport pixel 100 + 75 - 150 - 75 =
  // -50, which is device pixel 100, Rect's left edge.
  V.Offset = {float(Rect.Left + (VW - W) * 0.5), float(Rect.Top + (VH - H) * 0.5)};
  return V;
}

void TFrame3DPanel::Render(render3d::T3DScreen* Screen, const core::TRect& Rect, const core::TRect& Clip) {
  if (!Screen) return;
  Screen->SetViewState(PanelViewState(Rect, Clip));
  if (OnRender) OnRender(Screen, Rect);
}

}  // namespace engine
