// The show viewer: a 3D panel hosting a show engine, as the editor's live
// previews use it. The owner makes it on a control (CreateShowViewer), sets
// its bounds, opens a project document in it (OpenShow / LoadShow) and starts
// it (StartAt); the viewer pauses and resumes the engine, keeps the engine's
// viewport on the control's place on the form (also when an ancestor moves)
// and repaints on every tick of its play animator.
//
// The engine is made on the first open, on the form's 3D screen (none on a
// GDI-drawn form: nothing is drawn then), paused and with the interactive
// overlay off (only the logo shows). The viewer owns the engine and the
// animator.
//
// Times are ms. Threads: the GUI thread only; the engine's own thread and
// lock are the engine's.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "engine/frame_3d_panel.h"
#include "engine/play_animator.h"
#include "engine/xyl_engine.h"
#include "graphics/raster/color_types.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"

namespace engine {

class TFrameShowViewer : public TFrame3DPanel {
 public:
  // Not filling the parent: the owner sets the bounds. Paused, the scheme's
  // surround colour, an animator on the form's services, moves tracked; on a
  // form of the drawn services the repaint hook (ClipRepaintRect) is in place.
  TFrameShowViewer(gui::TFrameControl* ParentControl, bool FillParent = false);

  TXylEngine* Engine() const { return Engine_; }
  TPlayAnimator* Animator() const { return Animator_.Get(); }
  bool Paused() const { return Paused_; }
  bool InTick() const { return InTick_; }
  raster::TColor32 BackgroundColor() const { return BackgroundColor_; }
  // The show duration of the engine's last position notice.
  int32_t Duration = 0;
  bool NeedsReadyCheck = false;
  // Copied into the engine when it is made: the show's random effect choices
  // repeat.
  bool RepeatableRandom = false;

  std::function<void(TFrameShowViewer* Sender)> OnEngineCreated;
  std::function<void(TFrameShowViewer* Sender, int32_t TimeMs, int32_t DurationMs, bool Finished)> OnTimeChanged;
  // Handed to the engine unchanged: its slide loader's producers ask it for
  // pictures by number (the theme editor's samples).
  scene::TSlideProducer::TEffectResourceCallback OnPicture;
  std::function<void(TFrameShowViewer* Sender, ini::TIniFile* Ini)> OnBeforeOpen;

  // Opens Ini through Accessor from StartTime (cut to the show's length by
  // the engine). The program-wide accessor is replaced by a fresh one over a
  // real file source; any other is cloned. Unless ShareIni the document is
  // copied first. FireBeforeOpen: BeforeOpenShow runs with the document used.
  void OpenShow(scene::TFileAccessor* Accessor, ini::TIniFile* Ini, bool ShareIni, bool FireBeforeOpen,
                int32_t StartTime);
  // OpenShow with a copy of Ini and BeforeOpenShow.
  void LoadShow(scene::TFileAccessor* Accessor, ini::TIniFile* Ini, int32_t StartTime);
  // With an engine: positions it (a negative time is ignored), sets the
  // paused state and checks readiness. Without one nothing happens.
  void StartAt(int32_t Time, bool Paused);
  void Restart(int32_t Time) { StartAt(Time, Paused_); }
  // Nothing without an engine or when unchanged; else the engine and the
  // animator follow, a pause runs one update step, a resume KeepAlive.
  virtual void SetPaused(bool Paused);
  // Replaces the surround colour of the show (the engine's too).
  void SetBackgroundColor(raster::TColor32 Color);
  // Replaces the show's unsharp amount until the next open.
  void SetSharpenAmount(float Value);
  float SharpenAmount() const { return SharpenAmount_; }
  virtual void BeforeOpenShow(ini::TIniFile* Ini);

  // The form's 3D screen: a drawn form's 3D drawer's; nil otherwise.
  render3d::T3DScreen* GetScreen3D() const;
  // The form's repaint callback: a region meeting the engine's viewport only
  // in part grows to all of it (true); see ClipRepaintRect(Region, Viewport).
  bool ClipRepaintRect(core::TRect& Region) const;
  // Unless paused, asks whether the slides of the current time are ready;
  // not ready: checked again on the next update (NeedsReadyCheck); ready and
  // Invalidate: the control is repainted.
  void CheckReady(bool Invalidate);
  // A hidden, running viewer keeps its engine advancing: one update step
  // each update cycle.
  void KeepAlive();

  void VisibleChanged() override;
  void Resized() override;
  void DoUpdate() override;
  // The panel's Render, then the engine draws (a whole frame unless the
  // paint comes from a tick).
  void Render(render3d::T3DScreen* Screen, const core::TRect& Rect, const core::TRect& Clip) override;
  // The engine's viewport becomes the control's rectangle on the form.
  void UpdateViewport() override;

 protected:
  // Drops the repaint hook, pauses the animator, frees the engine and the
  // animator.
  void Dispose() override;

 private:
  void EnsureEngine();
  void AnimatorTick(double Time, bool Paused);
  void EngineFrameRequest();
  void PaintNow();
  gui::TDrawFrameForm* DrawForm() const;

  TXylEngine* Engine_ = nullptr;  // owned
  core::TRef<TPlayAnimator> Animator_;
  bool InTick_ = false;
  bool Paused_ = true;
  raster::TColor32 BackgroundColor_ = 0xFF000000u;
  float SharpenAmount_ = 0;
  int32_t RepaintHook_ = 0;  // the form's extra-draw id; 0: none
};

// A viewer on Parent, built and made Parent's active control.
TFrameShowViewer* CreateShowViewer(gui::TFrameControl* Parent);

}  // namespace engine
