/*
 * Runs a playing show in its window: loads it, turns input into actions and decides what happens
 * at the end. ProcessSwitches loads the first show through LoadShow; after that, keys, mouse,
 * engine and links meet in DoAction, which moves the viewer, opens another show with RunShow or
 * closes the form. Closing comes back through CloseQuery, which may load a further show and keep
 * the window. ExitRequested_ and LastSlideReached_ carry the reason for closing to it, and
 * RunStack_ holds the shows to return to. CreateControls must have made the viewer before a show
 * is loaded.
 */
#include "player/main_form.h"

#include <algorithm>
#include <mutex>

#include "core/application.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "core/multi_timer.h"
#include "core/app_postman.h"
#include "core/ticks.h"
#include "engine/show_color_management.h"
#include "gui/core/mouse_cursor.h"
#include "gui/core/screen.h"
#include "gui/core/win_application.h"
#include "os/command_line.h"
#include "os/file_stream.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"
#include "platform/window/message_box.h"
#include "platform/window/sdl_backend.h"
#include "player/codec_folder.h"
#include "player/link_actions.h"
#include "player/player_start.h"
#include "player/run_log.h"
#include "player/screen_saver.h"
#include "player/show_opening.h"
#include "player/started_show.h"
#include "player/show_password.h"
#include "player/show_times.h"
#include "player/slide_printing.h"
#include "project/container/xyl_unpack.h"
#include "project/version_text.h"

namespace player {

namespace {

// Mouse events of the first second after start are ignored (the click that
// started the player).
constexpr uint64_t kMouseQuietMs = 999;
constexpr uint16_t kKeyEnter = 13, kKeyEscape = 27, kKeyF1 = 112;
constexpr int32_t kAltOnly = 4, kCtrlOnly = 8;
// Keys that end a wait at a barrier when the show forbids control.
constexpr uint16_t kContinueKeys[] = {19, 32, 34, 39, 167, 176, 179};

// The hook and its lock, created at first use and not destroyed, so late calls at process exit
// still find them.
struct TMessageState {
  std::mutex Lock;
  TPlayerMessageHook Hook;
};
TMessageState& Messages() {
  static TMessageState* state = new TMessageState;
  return *state;
}

// Stays 0 unless atExitAtOnce sets it to 1.
int32_t g_ExitCode = 0;

UString Quoted(const UString& S) { return u"\"" + S + u"\""; }

// The remembered project mapping of a preview (opt_exefn and its project).
UString& RememberedExecutable() {
  static UString* name = new UString;
  return *name;
}

// The program's parameters, its own file first.
std::vector<UString> ProgramParams() {
  std::vector<UString> params;
  if (core::TStringList* list = os::Params())
    for (int32_t i = 0; i < list->GetCount(); ++i) params.push_back(list->GetString(i));
  return params;
}

}  // namespace

XYL_DECLARE_HOOK(g_PlayerMessageHook, "player::SetPlayerMessageHook");
void SetPlayerMessageHook(TPlayerMessageHook Hook) {
  if (Hook) g_PlayerMessageHook.MarkInstalled();
  std::lock_guard<std::mutex> guard(Messages().Lock);
  Messages().Hook = std::move(Hook);
}

// Shows an error to the user, or gives it to the hook when one is set; the log gets it either way.
// The caption is the program's file name without extension: Show.exe gives "Show Error".
void ShowError(const UString& Text) {
  const UString caption = os::ChangeFileExt(os::ExtractLastPathElement(ShowProgramFile()), u"") + u" Error";
  TPlayerMessageHook hook;
  {
    std::lock_guard<std::mutex> guard(Messages().Lock);
    // The copy lets the hook run with the lock released, so it may call SetPlayerMessageHook
    // without a deadlock.
    hook = Messages().Hook;
  }
  core::GetLog()->Add(u"ShowError: " + Text);
  if (hook) {
    hook(Text, caption);
    return;
  }
  platform::MessageBox(0, Text, caption, platform::MB_OK | platform::MB_ICONERROR);
}

int32_t PlayerExitCode() { return g_ExitCode; }

TMainForm::TMainForm(gui::TFrameControl* ParentControl, bool FillParent)
    : gui::TFormComponent(ParentControl, FillParent) {}

// Binds the viewer's and the mouse monitor's events to this form. The handlers hold a bare this,
// so they must not run once the form is gone; CloseQuery and Dispose take them away. Without a
// host form there is no monitor, and cursor hiding and pausing when inactive do not work.
void TMainForm::CreateControls() {
  if (FormServices) {
    FormServices->OnCloseQuery = [this](gui::TFormServices*) { return CloseQuery(); };
    FormServices->SetMinSize(ScaleX(320), ScaleY(180));
  }
  Viewer_ = gui::CreateComponent<TXylShowViewer>(this, true, true, true);
  Viewer_->SetInteractivePlayback(true);
  Viewer_->OnKey = [this](gui::TKeyboardData* K) { KeyInput(K); };
  Viewer_->OnMouse = [this](int32_t S, int32_t X, int32_t Y, int32_t B, int32_t K) { MouseInput(S, X, Y, B, K); };
  Viewer_->OnWheel = [this](int32_t S, int32_t, int32_t, int32_t D) { Wheel(S, D); };
  Viewer_->OnPositionReport = [this](int32_t P, bool F) { ShowEnded(P, F); };
  Viewer_->OnEngineAction = [this](const TShowAction& A) { EngineAction(A); };
  Viewer_->OnPrint = [this](raster::TImage* Picture) { PrintSlide(Picture); };
  if (gui::TKrForm* form = HostForm()) {
    Monitor_ = core::Create<TMouseMonitor>(form, false);
    Monitor_->IgnoreMouse = HasParam(u"-nomouse");
    Monitor_->SetEnterHandler([this] { CursorMoved(); });
    Monitor_->OnHiddenChanged = [this](bool Hidden) { CursorIdle(Hidden); };
    Monitor_->OnActivationChanged = [this](bool Active) { Activated(Active); };
    Monitor_->SetLeaveHandler([this] { CursorMoved(); });
  }
  // Starts the quiet time that MouseInput measures.
  CreationTick_ = core::GetCurrentTicks();
}

// Nil when the component is hosted by something other than a TDrawFormServices, so callers test
// the answer.
gui::TKrForm* TMainForm::HostForm() {
  auto* services = dynamic_cast<gui::TDrawFormServices*>(FormServices);
  return services ? services->Form : nullptr;
}

// Sets the cursor in the viewer, the form and the process together; -1 hides it and 0 is the
// normal one. MouseInput reads the viewer's value to learn whether the cursor is hidden.
void TMainForm::SetCursorState(int32_t State) {
  if (!Viewer_) return;
  Viewer_->CursorState = State;
  // The form's own cursor counts where no control names one; the window's
  // changes now, not at the next mouse message.
  if (FormServices) FormServices->SetCursor(State);
  if (gui::TKrForm* form = HostForm()) form->SetCursor(State);
  // The process's cursor as well: the player has this one window, and the
  // form's change reaches the pointer only when it finds the window under it.
  gui::SetCursorById(State);
}

// Mode 1 hides the cursor for good, mode 2 hides it after a rest, any other value leaves it
// visible.
void TMainForm::ApplyCursorHiding(ini::TIniFile* Ini) {
  if (!Monitor_ || !Ini) return;
  const int32_t mode = Ini->ReadInteger(u"Main", u"opt_hidecursor", 2);
  // A show without the rest time gets the editor's default for new projects:
  // with 0, mode 2 would hide the cursor for good, over the bar too.
  constexpr int64_t kDefaultRestSeconds = 3;
  // The upper bound, one day, keeps the milliseconds within 32 bits: 86400 * 1000 = 86,400,000. A
  // negative time counts as 0.
  const int64_t rest = std::clamp<int64_t>(
      Ini->ReadInteger(u"Main", u"opt_hc2_hideinterval", kDefaultRestSeconds), 0, 86400);
  Monitor_->SetInterval(mode == 2 ? int32_t(rest * 1000) : 0);
  const bool hidden = mode == 1 || mode == 2;
  // Hidden from the start; the change binding does not run for an
  // unchanged state, so the cursor is set here too.
  Monitor_->SetHidden(hidden);
  SetCursorState(hidden ? -1 : 0);
}

// Serves both enter and leave, but acts just when the cursor is outside: the engine then gets a
// move to a point far off the picture, so that what lay under the cursor no longer counts as
// pointed at.
void TMainForm::CursorMoved() {
  if (!Monitor_ || Monitor_->Inside() || !Viewer_) return;
  Viewer_->EngineMouse(0, INT32_MAX, INT32_MAX, 0, 0, {});
}

void TMainForm::CursorIdle(bool Hidden) {
  engine::TXylEngine* engine = Viewer_ ? Viewer_->Engine() : nullptr;
  if (Hidden && engine && engine->CursorName == u"NavPanel") {
    // Over the navigation bar the cursor stays.
    Monitor_->SetHidden(false);
    return;
  }
  SetCursorState(Hidden ? -1 : 0);
}

// Pauses the show while the window is inactive and afterwards restores the state it had, so a show
// the user paused stays paused.
void TMainForm::Activated(bool Active) {
  if (!Show_ || !Show_->Ini() || !Viewer_ || !Show_->Ini()->ReadBool(u"Main", u"opt_pausewheninactive", true)) return;
  if (!Active) {
    // A second deactivation in a row must not save again: it would record our own pause as the
    // user's, and the show would not go on.
    if (Deactivated_) return;
    Deactivated_ = true;
    PausedBeforeDeactivation_ = Viewer_->Paused();
    Viewer_->SetPaused(true);
  } else if (Deactivated_) {
    Deactivated_ = false;
    Viewer_->SetPaused(PausedBeforeDeactivation_);
  }
}

// Callbacks go first, since they point into this form. The locator is taken off the stack before
// the show is released, and only when it is ours.
void TMainForm::Dispose() {
  if (FormServices) FormServices->OnCloseQuery = nullptr;
  core::FreeAndNilObj(Monitor_);
  Mapping_.Reset();
  if (Show_ && engine::CurrentLocator() == Show_.Get()) engine::PopLocator();
  Show_.Reset();
  gui::TFormComponent::Dispose();
}

effects::TXylSource* TMainForm::Source() { return Show_ ? Show_->GetShowSource() : nullptr; }

// The player:: prefix is needed here and below: the member's name hides the free function, and
// without it the method would call on itself.
int32_t TMainForm::SlideStartTime(int32_t Slide) { return player::SlideStartTime(Source(), Slide); }
int32_t TMainForm::NextSlideTime(int32_t Position, bool Paused) {
  return player::NextSlideTime(Source(), Position, Paused);
}
int32_t TMainForm::PrevSlideTime(int32_t Position) { return player::PrevSlideTime(Source(), Position); }
// The slide at the viewer's position, counted from 0; also 0 when there is no source or no slide
// is found.
int32_t TMainForm::CurrentSlideIndex() {
  effects::TXylSource* source = Source();
  return source && Viewer_ ? std::max(source->FindSlideAt(Viewer_->Position()), 0) : 0;
}

// Loads the show named on the command line. The switch "filename" names a project and wins over
// "exename"; with neither, the player's own program file is taken as the show.
bool TMainForm::ProcessSwitches() {
  StartupMode_ = HasParam(u"-startup");
  Viewer_->Cover = os::FindCommand(u"cover") != nullptr;
  UString path;
  const bool byFileName = GetSwitchValue(os::Commands(), u"filename", 0, path);
  if (!byFileName && !GetSwitchValue(os::Commands(), u"exename", 0, path)) path = ShowProgramFile();
  // The inner copy is needed because path is also the output.
  os::CombinePath(path, os::ExtractParentPath(ShowProgramFile(), true), UString(path), u'/');
  // Remembered for projects alone: RunShow compares with it to load the same file as a project
  // again.
  LaunchShowFile_ = byFileName ? path : UString();
  bool isTime = false;
  const int32_t start = GetStartSlide(os::Commands(), isTime);
  if (!LoadShow(path, !byFileName, start, isTime)) return false;
  // Shows run from this one must come from the same program version: the
  // container's own version text, or this player's for a project file (the
  // editor's preview; its "XylVersion" carries a build text besides).
  CurrentShowVersion_ = project::kProgramVersionText;
  UString containerVersion;
  if (!byFileName && project::GetXylShowVersion(ResolveShowDataFile(path), containerVersion))
    CurrentShowVersion_ = containerVersion;
  Viewer_->SetPaused(false);
  return true;
}

// Opens a show and puts it in place of the present one. Until the access check has passed, Show_
// and the mapping still hold the old show, so an earlier failure leaves it loaded. A playing
// viewer is paused first and set going again on success alone; after a failure the caller decides.
bool TMainForm::LoadShow(const UString& Path, bool FromExecutable, int32_t Start, bool StartIsTime) {
  const bool wasPlaying = Viewer_ && !Viewer_->Paused();
  if (wasPlaying) Viewer_->SetPaused(true);
  core::TRef<engine::TXylShowLocator> show;
  UString message;
  if (FromExecutable) {
    show = OpenShowFromExecutable(ResolveShowDataFile(Path), message);
    // A second try under the same name with the extension .xyshow. If both fail, the message of
    // the first try is the one shown.
    const UString other = os::ChangeFileExt(Path, u".xyshow");
    if (!show) {
      UString second;
      show = OpenShowFromExecutable(ResolveShowDataFile(other), second);
      if (!show) {
        ShowError((message.empty() ? UString(kErrorCantLoadShow) : message) + u"\r" + Quoted(Path) + u" or " +
                  Quoted(other));
        return false;
      }
    }
  } else {
    // A project needs the libraries before it is opened, so there is no show to pass yet. When a
    // folder was chosen here, the call further down returns at once.
    ChooseCodecFolder(nullptr, os::ExtractParentPath(os::ExeName(), true));
    show = OpenShowFromProject(Path);
    if (!show) {
      ShowError(UString(kErrorCantLoadProject) + u"\r" + Quoted(Path));
      return false;
    }
  }
  ChooseCodecFolder(show.Get(), os::ExtractParentPath(os::ExeName(), true));
  auto* services = dynamic_cast<gui::TDrawFormServices*>(FormServices);
  // Comes before Show_ changes, so a refused show does not replace the one playing.
  if (!CheckShowAccess(services ? services->Form : nullptr, show->Ini())) return false;
  ini::TIniFile* ini = show->Ini();
  Show_ = show;
  MakeShowCurrent(Show_);
  // The source first: it writes a saver's options, which the mapping reads.
  effects::TXylSource* source = Show_->GetShowSource();
  Mapping_ = core::New<TInputMappingClass>(ini);
  WheelEnabled_ = !ini->ReadBool(u"Main", u"opt_lockwheel", false);
  if (FormServices) FormServices->SetCaption(ini->ReadString(u"Main", u"opt_scr_caption", kDefaultCaption));
  ApplyCursorHiding(ini);
  TScreenSaverUtils* saver = GetScreenSaverUtils();
  // Both must hold: the show is a saver and the player was started as one. A saver show opened in
  // the ordinary way plays as any other and keeps the display on.
  if (source && source->IsScreenSaver && IsScreenSaverStart(ProgramParams())) {
    if (saver->IsAnotherInstanceRunning() || !saver->EnterScreenSaverMode()) return false;
  } else {
    saver->KeepDisplayOn();
  }
  int32_t position = 0;
  // A time is taken as the position itself, a slide is looked up: Start 5000 as a time opens at
  // 5000, Start 2 as a slide opens where SlideStartTime(2) says. Slide 0 stays at position 0.
  if (Start > 0 || StartIsTime) position = StartIsTime ? Start : SlideStartTime(Start);
  Viewer_->Open(Show_->Accessor(), ini, position);
  CurrentShowFile_ = Path;
  const UString exeName = ini->ReadString(u"Main", u"opt_exefn", UString());
  // A project may name the executable it stands for. The show then goes by that name, and RunShow
  // accepts the name without reading a version from it.
  if (!exeName.empty() && !FromExecutable) {
    CurrentShowFile_ = exeName;
    RememberedExecutable() = exeName;
    SetRememberedProject(exeName, Path);
  }
  CurrentShowFolder_ = os::ExtractParentPath(CurrentShowFile_, true);
  if (wasPlaying) Viewer_->SetPaused(false);
  return true;
}

// Carries out one action and answers whether it was done. Types without a case give false, atHelp
// among them: KeyInput opens the help itself.
bool TMainForm::DoAction(const TShowAction& Action) {
  if (!Viewer_) return false;
  const bool paused = Viewer_->Paused();
  switch (Action.Type) {
    case atExit:
      // Set before closing, as CloseQuery reads it: without it neither the exit program nor the
      // return to a calling show takes place.
      ExitRequested_ = true;
      CloseHost();
      return true;
    case atPrevSlide:
      Viewer_->SetPosition(PrevSlideTime(Viewer_->Position()));
      return true;
    case atNextSlide:
    case atPause:
      // At a slide that waits for the user, either one only lets it go on.
      if (Viewer_->WaitingAtBarrier())
        Viewer_->EndBarrierWait();
      else if (Action.Type == atNextSlide)
        Viewer_->SetPosition(NextSlideTime(Viewer_->Position(), paused));
      else
        Viewer_->SetPaused(!paused);
      return true;
    case atPrint:
      Viewer_->RequestPrint();
      return true;
    case atGoToSlide: {
      // The show rests while the new position is prepared; Update sets it going again once the
      // viewer is ready, and only if it was playing.
      ResumeAfterGoTo_ = !paused;
      Viewer_->SetPaused(true);
      // Param -1 means the slide named by Text; otherwise slides count from 1, so Param 3 is index
      // 2.
      const int32_t slide = Action.Param == -1 ? FindSlideByName(Source(), Action.Text) : Action.Param - 1;
      Viewer_->SetPosition(SlideStartTime(slide));
      if (ResumeAfterGoTo_) RequestUpdate();
      return true;
    }
    case atWebSite:
    case atMail:
    case atRunProgram:
    case atRunProgramAndExit: {
      // ExitRequested_ is not set here, so this close by itself starts no exit program and no
      // return to a calling show.
      if (Action.Type == atRunProgramAndExit) CloseHost();
      auto* services = dynamic_cast<gui::TDrawFormServices*>(FormServices);
      const intptr_t window =
          services && services->Form && services->Form->Controller() ? services->Form->Controller()->GetHandle() : 0;
      return RunLinkAction(Action.Type, Action.Text, os::ExtractParentPath(ShowProgramFile(), true), window);
    }
    case atRunShow:
    case atRunShowAndReturn:
      return RunShow(Action.Type, Action.Text);
    case atStop:
      Viewer_->SetPositionAndPause(0, true);
      return true;
    case atExitAtOnce:
      ExitRequested_ = true;
      // PlayerExitCode hands this on, which tells this exit from an ordinary one.
      g_ExitCode = 1;
      CloseHost();
      return true;
    case atGoToTime:
      Viewer_->SetPosition(Action.Param);
      return true;
    default:
      return false;
  }
}

// Opens the show a command line names, with its start slide or time. The file must be a show of
// the current version, unless it is the project the player was launched with or the remembered
// executable. With atRunShowAndReturn the present show is put on RunStack_, to come back to when
// the new one exits.
bool TMainForm::RunShow(int32_t Type, const UString& CommandLine) {
  auto tokens = core::New<core::TStringList>();
  auto commands = core::New<os::TCommandsStorage>();
  os::ParseCommandLine(CommandLine, tokens.Get(), commands.Get());
  UString target;
  GetSwitchValue(commands.Get(), u"", 0, target);
  bool isTime = false;
  const int32_t start = GetStartSlide(commands.Get(), isTime);
  if (!os::FileExists(ResolveShowDataFile(target)) && Show_) {
    const UString exeName = Show_->Ini() ? Show_->Ini()->ReadString(u"Main", u"opt_exefn", UString()) : UString();
    if (!exeName.empty()) {
      // The target may have been written for another place. With opt_exefn /a/main and target
      // /a/sub/b, the relative part sub/b is tried in the current show's folder, then plain b.
      const UString relative = os::ExtractRelativePath(os::ExtractParentPath(exeName, true), target);
      const UString beside = os::JoinPath(CurrentShowFolder_, relative);
      const UString last = os::JoinPath(CurrentShowFolder_, os::ExtractLastPathElement(target));
      if (os::FileExists(ResolveShowDataFile(beside)))
        target = beside;
      else if (os::FileExists(ResolveShowDataFile(last)))
        target = last;
    }
  }
  UString version;
  const bool isLaunchShow = !LaunchShowFile_.empty() && os::SameFileName(target, LaunchShowFile_);
  const bool remembered = !RememberedExecutable().empty() && os::SameFileName(target, RememberedExecutable());
  // The order matters: version is filled by this call and compared below. The two exempt files
  // skip the call, and version stays empty for them.
  if (!isLaunchShow && !remembered && !project::GetXylShowVersion(ResolveShowDataFile(target), version)) {
    ShowError(UString(os::FileExists(ResolveShowDataFile(target)) ? kErrorNotShowFile : kErrorShowNotFound) + target);
    return false;
  }
  if (!isLaunchShow && !remembered && version != CurrentShowVersion_) {
    ShowError(UString(kErrorVersionMismatch) + target);
    return false;
  }
  core::GetLog()->Add(u"Open show: " + target);
  UString item;
  const bool wasPaused = Viewer_->Paused();
  // Built before LoadShow, which replaces both the file name and the position. At index 2 the text
  // ends in -slide 3, and RunShow parses it like any other command line.
  if (Type == atRunShowAndReturn)
    item = Quoted(CurrentShowFile_) + u" -slide " + core::IntToUString(CurrentSlideIndex() + 1);
  if (LoadShow(target, !isLaunchShow, start, isTime)) {
    // Pushed after the load has succeeded, so a failed one leaves no entry behind.
    if (Type == atRunShowAndReturn) RunStack_.push_back(item);
    Viewer_->SetPaused(false);
    return true;
  }
  // A show that was to return simply goes on, paused or playing as before. Without a return the
  // failure ends the player.
  if (Type == atRunShowAndReturn) {
    Viewer_->SetPaused(wasPaused);
  } else {
    ExitRequested_ = true;
    CloseHost();
  }
  return false;
}

void TMainForm::CloseHost() {
  auto* services = dynamic_cast<gui::TDrawFormServices*>(FormServices);
  if (services && services->Form) services->Form->Close();
}

// Answers whether the window may close. A requested exit can first start the show's exit program
// or show, or else go back to the last show on RunStack_; if another show was loaded, the answer
// is false and the window stays. When it closes, the engine is released and the application told
// to end.
bool TMainForm::CloseQuery() {
  // The actions below can close the form themselves, as a failed RunShow does; such a nested call
  // is turned away here.
  if (Closing_) return false;
  Closing_ = true;
  bool answer = true;
  if (Show_ && Show_->Ini()) {
    ini::TIniFile* ini = Show_->Ini();
    int32_t mode = ini->ReadInteger(u"Main", u"opt_runapponexit", 0);
    // By default the exit program needs the show to have reached its end; leaving halfway skips
    // it.
    if (ini->ReadBool(u"Main", u"opt_runapponexitiflastslide", true) && !LastSlideReached_) mode = 0;
    LastSlideReached_ = false;
    // A close from outside, such as the window's close button, runs nothing.
    if (!ExitRequested_) mode = 0;
    const bool exitRequested = ExitRequested_;
    // Both flags are used up here, so a show loaded below starts without them.
    ExitRequested_ = false;
    const UString runFile = ini->ReadString(u"Main", u"opt_runapponexitfn", UString());
    if (mode > 0 && !runFile.empty()) {
      if (mode == 2) {
        // Mode 2 opens a show in this window; the other positive modes run a program, and the
        // window closes all the same.
        if (DoAction({atRunShow, 0, runFile})) answer = false;
      } else {
        DoAction({atRunProgram, 0, runFile});
      }
    } else if (exitRequested && !RunStack_.empty()) {
      const UString back = RunStack_.back();
      RunStack_.pop_back();
      // atRunShow, not the returning kind: that one would push the present show, and the two would
      // call each other without end.
      if (DoAction({atRunShow, 0, back})) answer = false;
    }
    if (answer && Viewer_) {
      // Unbound before the engine is released, so no late report or action reaches a form that is
      // closing.
      Viewer_->OnPositionReport = nullptr;
      Viewer_->OnEngineAction = nullptr;
      Viewer_->OnPrint = nullptr;
    }
  }
  Closing_ = false;
  if (answer) {
    if (Viewer_) {
      Viewer_->SetPaused(true);
      Viewer_->ReleaseEngine();
    }
    if (core::TApplication* app = core::Application.load()) app->Terminate();
  }
  return answer;
}

// The end of a show that closes itself counts as an exit the user asked for, at the last slide, so
// CloseQuery may run the exit program. During CloseQuery reports are ignored.
void TMainForm::ShowEnded(int32_t, bool Finished) {
  if (Closing_ || !Finished) return;
  effects::TXylSource* source = Source();
  if (source && source->EndMode == effects::emClose) {
    LastSlideReached_ = ExitRequested_ = true;
    CloseHost();
  }
}

// Serves key presses in a fixed order: the start-up exit, an open dialog, the show's key table,
// full screen, and last the keys that end a wait. A key that is served is marked Handled.
void TMainForm::KeyInput(gui::TKeyboardData* Key) {
  if (Key->Kind != ikKeyPress) return;
  if (StartupMode_ && Key->Key == kKeyEnter) {
    DoAction({atExitAtOnce, 0, {}});
    Key->Handled = 1;
    return;
  }
  // An open dialog takes the keys from the show: Escape closes the dialog and not the player, and
  // F1 alone goes on to the key table.
  if (Viewer_->IsOverlayDialogOpen()) {
    if (Key->Key == kKeyEscape) Viewer_->CloseDialog();
    if (Key->Key != kKeyF1) {
      Key->Handled = 1;
      return;
    }
  }
  // 0x0F keeps the four modifier bits (Cmd, Shift, Alt, Ctrl) and drops any higher bits of the
  // shift state.
  TKeyMap* entry = Mapping_ ? GetKeyAction(Mapping_.Get(), uint32_t(Key->Shift & 0x0F), Key->Key, ikKeyPress) : nullptr;
  if (entry) {
    if (entry->Action.Type == atHelp)
      Viewer_->ShowHelp();
    else
      DoAction(entry->Action);
    Key->Handled = 1;
    return;
  }
  // The comparison is exact: Alt alone is 4 and matches, Alt with Shift is 6 and does not.
  if (Key->Key == kKeyEnter && (Key->Shift & 0x0F) == kAltOnly && FormServices) {
    FormServices->SetState(gui::fsFullScreen, !FormServices->GetState(gui::fsFullScreen));
    Key->Handled = 1;
    return;
  }
  // With control permitted the key table already maps these keys to pause or next slide, and
  // DoAction ends the wait.
  if (Mapping_ && !Mapping_->ControlPermitted && Viewer_->WaitingAtBarrier())
    for (uint16_t k : kContinueKeys)
      if (Key->Key == k) {
        Viewer_->EndBarrierWait();
        Key->Handled = 1;
      }
}

// Sends a mouse event through the show's options and then to the engine, which also says whether
// the hand cursor is due.
void TMainForm::MouseInput(int32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) {
  if (HasParam(u"-nomouse")) return;
  if (core::GetCurrentTicks() - CreationTick_ <= kMouseQuietMs) return;
  TShowAction action;
  if (Mapping_) GetMouseAction(Mapping_.Get(), action, uint32_t(Shift), X, Y, Button, Kind);
  // With the cursor hidden the user cannot aim at an object, so a mapped action runs at once and
  // the engine is not asked.
  if (Viewer_->CursorState == -1 && action.Type != atHelp && action.Type != atNone) {
    DoAction(action);
    return;
  }
  const bool hand = Viewer_->EngineMouse(Shift, X, Y, Button, Kind, action);
  // A hidden cursor stays hidden; otherwise it is 4 over something that answers to the mouse and 0
  // elsewhere.
  if (Viewer_->CursorState != -1) Viewer_->CursorState = hand ? 4 : 0;
  // Full screen by double click needs the option, a spot without a hand and a cursor that is not
  // hidden for good (mode 1).
  if (Kind == mkDoubleClick && !hand && Show_ && Show_->Ini() && FormServices &&
      Show_->Ini()->ReadBool(u"Main", u"opt_fcp", false) && Show_->Ini()->ReadInteger(u"Main", u"opt_hidecursor", 2) != 1)
    FormServices->SetState(gui::fsFullScreen, !FormServices->GetState(gui::fsFullScreen));
}

// With Ctrl alone the wheel goes slide by slide, otherwise it shifts the position by 700 for each
// unit of Delta, against its sign: from 5000, Delta 1 gives 4300 and Delta -1 gives 5700.
void TMainForm::Wheel(int32_t Shift, int32_t Delta) {
  if (!WheelEnabled_) return;
  if (Shift == kCtrlOnly) {
    const int32_t at = Viewer_->Position();
    Viewer_->SetPosition(Delta < 0 ? NextSlideTime(at, Viewer_->Paused()) : PrevSlideTime(at));
    return;
  }
  // Computed in 64 bits, so a large Delta cannot overflow. A target out of range is dropped, not
  // clamped: from 500, Delta 1 would give -200 and nothing moves.
  const int64_t target = int64_t(Viewer_->Position()) - int64_t(Delta) * 700;
  if (target >= 0 && target <= INT32_MAX) Viewer_->SetPosition(int32_t(target));
}

// An action can load a show or close the form, and the engine may report another meanwhile; that
// one is dropped, so actions do not nest.
void TMainForm::EngineAction(const TShowAction& Action) {
  if (ActionRunning_) return;
  ActionRunning_ = true;
  DoAction(Action);
  ActionRunning_ = false;
}

// Holds the show while the picture is printed, then restores the earlier state, so a paused show
// does not start.
void TMainForm::PrintSlide(raster::TImage* Picture) {
  if (!Picture || !Viewer_) return;
  const bool paused = Viewer_->Paused();
  Viewer_->SetPaused(true);
  PrintPicture(Picture);
  Viewer_->SetPaused(paused);
}

// Ends the pause of a go-to-slide action. While the position is not ready it asks for another
// update, and so checks again without blocking the thread.
void TMainForm::Update() {
  gui::TFormComponent::Update();
  if (!ResumeAfterGoTo_ || !Viewer_) return;
  if (Viewer_->IsPositionReady()) {
    ResumeAfterGoTo_ = false;
    Viewer_->SetPaused(false);
  } else {
    RequestUpdate();
  }
}

}  // namespace player
