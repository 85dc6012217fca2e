// The show window: the drawn control that fills the player's form and hosts
// the show engine. It opens a show at a start position, pauses and positions
// it, draws it through the form's 3D screen on every tick of its play
// animator, turns the show's window request into the form's placement (full
// screen, a window with or without border, on the chosen monitor), hands
// mouse, wheel and keys to the main form and places the navigation bar.
//
// Without a 3D screen (a form drawn without acceleration) the engine draws
// nothing and the control shows only its parent's background.
//
// Threads: the GUI thread; the engine reports through its notices there.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/types.h"
#include "engine/play_animator.h"
#include "engine/xyl_engine.h"
#include "gui/core/form_services.h"
#include "ini/ini_document.h"
#include "player/input_mapping.h"
#include "scene/file_accessor.h"

namespace player {

// The run log's line once the engine's first frame of a show (or after a
// device loss) was presented.
inline constexpr char16_t kFirstFramePresented[] = u"Show viewer: first frame presented";
// With $XYL_LOG_PRESENTS set (to anything but empty or "0") the run log gets
// this line, then the time in us of std::chrono::steady_clock, after every
// present that reached the window (logged at the animator's next tick: a
// present in between two ticks is missed): what a benchmark of the pacing
// reads. Off, it costs nothing per frame.
inline constexpr char16_t kFramePresentedAt[] = u"Show viewer: presented at ";

class TXylShowViewer : public gui::TFormComponent {
 public:
  // Made by CreateComponent on the host form's root control, filling it.
  TXylShowViewer(gui::TFrameControl* ParentControl, bool FillParent);

  // Opens the show of Ini (the engine gets its own copy) through Accessor at
  // Position ms; the engine is made for the first show and kept.
  void Open(scene::TFileAccessor* Accessor, ini::TIniFile* Ini, int32_t PositionMs);
  void SetInteractivePlayback(bool On);
  void SetPaused(bool Paused);
  bool Paused() const { return Paused_; }
  // Negative times are ignored.
  void SetPosition(int32_t Ms);
  void SetPositionAndPause(int32_t Ms, bool Paused);
  int32_t Position() const { return Position_; }
  // The engine's requests: the picture for printing (13), close the open
  // dialog (15), help (16).
  void RequestPrint();
  void CloseDialog();
  void ShowHelp();
  // The engine's hit test and action for a mouse event (false without an
  // engine); true when a clickable object is under the pointer.
  bool EngineMouse(int32_t State, int32_t X, int32_t Y, int32_t Button, int32_t Kind,
                   const TShowAction& Action);
  // Whether the engine stopped at a slide's end to wait for the user to
  // continue (a "pause" end action); false without an engine.
  bool WaitingAtBarrier() const;
  // Ends that wait: the show goes on from where it stopped, its pause state
  // kept (a positioning request at the stopped time, which passes the
  // barrier). Nothing without a wait.
  void EndBarrierWait();
  // Whether the engine has the frame of its position ready.
  bool IsPositionReady();
  bool IsOverlayDialogOpen();
  // Places the form for a show window request (width, height, mode).
  void PlaceWindow(int32_t Width, int32_t Height, int32_t Mode);
  // The navigation bar for the control's size and the form's state.
  void UpdateNavBar();

  // Pauses and releases the engine (its workers end first): the player's
  // last step before the message loop ends, whose drain waits for them.
  void ReleaseEngine();
  engine::TXylEngine* Engine() const { return Engine_; }
  int32_t RepaintCount() const { return RepaintCount_; }
  bool Cover = false;  // the switch "cover"
  // The form lies on another program's window ("-window-id"): its place and
  // size are that window's, the show's window request is not applied.
  bool FixedPlacement = false;
  // "-root": the show plays full screen whatever its window request.
  bool FullScreenOnly = false;
  int32_t CursorState = 0;  // 0 arrow, 4 hand, -1 none

  // The main form's bindings.
  std::function<void(int32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind)> OnMouse;
  std::function<void(int32_t Shift, int32_t X, int32_t Y, int32_t Delta)> OnWheel;
  std::function<void(gui::TKeyboardData* Key)> OnKey;
  std::function<void(int32_t PositionMs, bool Finished)> OnPositionReport;
  std::function<void(const TShowAction& Action)> OnEngineAction;
  std::function<void(raster::TImage* Picture)> OnPrint;

  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void Update() override;
  void Resized() override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void KeyboardEvent(gui::TKeyboardData* Data) override;

 protected:
  void Dispose() override;

 private:
  void CreateEngine(ini::TIniFile* Ini);
  void EngineEvent(engine::TXylEventData* Data);
  void Refresh(bool Invalidate);
  void UpdateFrame();
  void LogPresent();
  render3d::T3DScreen* FormScreen();

  core::TRef<engine::TPlayAnimator> Animator_;
  engine::TXylEngine* Engine_ = nullptr;  // owned
  bool FrameRequested_ = false;
  bool Paused_ = true;
  int32_t Position_ = 0;
  bool Interactive_ = false;
  int32_t RepaintCount_ = 0;
  bool NeedsRefresh_ = false;
  bool LogPresents_ = false;
  double LoggedPresent_ = 0;  // the screen's last present time logged
};

}  // namespace player
