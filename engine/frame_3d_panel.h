// A drawn control that shows live Direct3D content: it draws its rectangle
// of a drawn form through the form's 3D screen, with the screen's view set to
// its own rectangle, and hands the screen to a render step. The show viewer
// (show_viewer.h) is one.
//
// Coordinates: Render's rectangles are device pixels of the form (its root
// control's coordinates). Only forms painted through the 3D drawer show
// anything; on a GDI-drawn form Paint draws nothing.
// Threads: the GUI thread only.
#pragma once

#include <functional>

#include "core/types.h"
#include "gui/core/form_services.h"
#include "render3d/draw_screen.h"

namespace engine {

class TFrame3DPanel : public gui::TFormComponent {
 public:
  using TRenderEvent = std::function<void(render3d::T3DScreen* Screen, const core::TRect& Rect)>;

  TFrame3DPanel(gui::TFrameControl* ParentControl, bool FillParent);

  // Called at the end of Render with the screen and the panel's rectangle.
  TRenderEvent OnRender;

  // While on, the panel hears the moved event of itself and of every
  // ancestor (those it has when switched on) and runs UpdateViewport.
  bool TrackMoves() const { return TrackMoves_; }
  void SetTrackMoves(bool Track);

  // The panel's rectangle in device pixels ((0,0) is the root's top-left).
  core::TRect DeviceRect() const;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  // On a 3D drawer's surface: the rectangle cut to the surface's clip (nothing
  // when they do not meet); the screen's view state saved, Render, and the
  // view state restored, also when Render raises.
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  // Clicks on the press of the left button (not on its release), outside a
  // capture.
  void MouseEvent(gui::TMouseEx* Mouse) override;

  // Sets the screen's view to Rect (cut to Clip) and calls OnRender.
  virtual void Render(render3d::T3DScreen* Screen, const core::TRect& Rect, const core::TRect& Clip);
  // Keeps what the panel shows in step with its place; nothing here.
  virtual void UpdateViewport() {}

 protected:
  void Dispose() override;

 private:
  bool TrackMoves_ = false;
};

// The view Render sets: drawing units 1:1 with pixels, (0, 0) at Rect's
// top-left. The viewport is Rect cut to Clip, so that a panel partly outside
// the target still draws its visible part in place (the screen refuses a
// viewport reaching outside its target); an empty cut leaves the viewport
// empty.
render3d::TViewState PanelViewState(const core::TRect& Rect, const core::TRect& Clip);

}  // namespace engine
