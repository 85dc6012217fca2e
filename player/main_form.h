// The player's main form: the content of the one host form. It loads the
// show the command line names, carries out the actions of keys, mouse and
// show objects (slides, links, other shows and the return from them), and
// decides at closing whether another show runs instead.
//
// Exit codes: 0, or 1 after "exit at once" (action 16: Enter in start-up
// mode). Messages of loading and running shows go through the message hook
// (SetPlayerMessageHook), a box by default.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "engine/show_locator.h"
#include "gui/core/form_services.h"
#include "player/input_mapping.h"
#include "player/mouse_monitor.h"
#include "player/show_viewer.h"

namespace player {

using core::UString;

// Action types beyond the input mapping's.
enum : int32_t { atRunShow = 12, atRunShowAndReturn = 14, atExitAtOnce = 16, atGoToTime = 19 };

// The message table of loading and running shows.
inline constexpr char16_t kErrorCantLoadShow[] = u"Can`t Load Show";
inline constexpr char16_t kErrorCantLoadProject[] = u"Can`t Load .xyl File";
inline constexpr char16_t kErrorNotShowFile[] = u"Not XylShow Executable File or File Corrupted:\r";
inline constexpr char16_t kErrorShowNotFound[] = u"XylShow File not Found:\r";
inline constexpr char16_t kErrorVersionMismatch[] = u"XylShow ExeFile Version Mismatch:\r";
inline constexpr char16_t kDefaultCaption[] = u"Xylplay v5.6";

// Where ShowError's texts go (Caption: the program's name and " Error").
// Nil restores the message box.
using TPlayerMessageHook = std::function<void(const UString& Text, const UString& Caption)>;
void SetPlayerMessageHook(TPlayerMessageHook Hook);
void ShowError(const UString& Text);

// The process's exit code (0, or 1 after action 16).
int32_t PlayerExitCode();

class TMainForm : public gui::TFormComponent {
 public:
  TMainForm(gui::TFrameControl* ParentControl, bool FillParent);

  void CreateControls() override;
  // Reads the show switches and loads the first show.
  bool ProcessSwitches();
  bool LoadShow(const UString& Path, bool FromExecutable, int32_t Start, bool StartIsTime);
  bool DoAction(const TShowAction& Action);
  bool CloseQuery();

  int32_t SlideStartTime(int32_t Slide);
  int32_t NextSlideTime(int32_t Position, bool Paused);
  int32_t PrevSlideTime(int32_t Position);
  int32_t CurrentSlideIndex();

  TXylShowViewer* Viewer() const { return Viewer_; }
  engine::TXylShowLocator* CurrentShow() const { return Show_.Get(); }
  const UString& CurrentShowFile() const { return CurrentShowFile_; }
  size_t RunStackSize() const { return RunStack_.size(); }

  void KeyInput(gui::TKeyboardData* Key);
  void MouseInput(int32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind);
  void Wheel(int32_t Shift, int32_t Delta);
  void ShowEnded(int32_t Position, bool Finished);
  void EngineAction(const TShowAction& Action);
  // The engine's picture of the screen (action 6, the bar's print button):
  // printed with the show paused meanwhile. Nil: nothing.
  void PrintSlide(raster::TImage* Picture);
  void Update() override;

  // The mouse monitor's reports: the cursor came in or went out of the
  // window (out: the engine hears the mouse leave), it hid after its rest
  // or showed again (over the navigation bar it stays), the window's
  // activation changed ("opt_pausewheninactive": paused while inactive).
  void CursorMoved();
  void CursorIdle(bool Hidden);
  void Activated(bool Active);
  TMouseMonitor* MouseMonitor() const { return Monitor_; }

 protected:
  void Dispose() override;

 private:
  bool RunShow(int32_t Type, const UString& CommandLine);
  void CloseHost();
  effects::TXylSource* Source();
  gui::TKrForm* HostForm();
  // The cursor of the show window and of the form now: 0 arrow, 4 hand, -1 none.
  void SetCursorState(int32_t State);
  // "opt_hidecursor" of the show: 1 hidden for good, 2 hidden after
  // "opt_hc2_hideinterval" s at rest (3 without the key), any other never
  // hidden.
  void ApplyCursorHiding(ini::TIniFile* Ini);

  TXylShowViewer* Viewer_ = nullptr;  // borrowed: a child control
  core::TRef<engine::TXylShowLocator> Show_;
  core::TRef<TInputMappingClass> Mapping_;
  bool WheelEnabled_ = true;
  UString LaunchShowFile_, CurrentShowFile_, CurrentShowFolder_, CurrentShowVersion_;
  bool LastSlideReached_ = false, ExitRequested_ = false, ActionRunning_ = false;
  std::vector<UString> RunStack_;
  bool StartupMode_ = false, Closing_ = false, ResumeAfterGoTo_ = false;
  uint64_t CreationTick_ = 0;
  TMouseMonitor* Monitor_ = nullptr;  // owned
  bool PausedBeforeDeactivation_ = false, Deactivated_ = false;
};

}  // namespace player
