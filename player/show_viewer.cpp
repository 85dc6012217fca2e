/*
 * Runs the engine inside a form control and joins it to the form's paint, update and input cycle.
 * Open creates the engine on first use, places the window and hands over the show; animator ticks
 * then invalidate the control, and Paint lets the engine draw. Input leaves through the On...
 * callbacks, and mouse events come back through EngineMouse. While paused, frames are refreshed on
 * request, with NeedsRefresh_ carrying the retry from one Update to the next. The engine's
 * callbacks capture this object, so they are detached before the engine is freed.
 */
#include "player/show_viewer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/application.h"
#include "core/log.h"
#include "gui/core/draw_forms.h"
#include "gui/core/screen.h"
#include "player/show_placement.h"
#include "render3d/dev3d_drawer.h"
#include "render3d/draw_screen.h"

namespace player {

namespace {

// The first paints come before the form is placed: they draw nothing.
constexpr int32_t kBlankPaints = 2;

bool PresentsLogged() {
  const char* value = std::getenv("XYL_LOG_PRESENTS");
  return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace

TXylShowViewer::TXylShowViewer(gui::TFrameControl* ParentControl, bool FillParent)
    : gui::TFormComponent(ParentControl, FillParent), LogPresents_(PresentsLogged()) {
  Animator_ = core::New<engine::TPlayAnimator>(FormServices, nullptr);
  Animator_->OnTick = [this](double, bool) {
    if (LogPresents_) LogPresent();
    // A picture that stays as it is is neither drawn nor presented again.
    if (Engine_ && RepaintCount_ >= kBlankPaints && !Engine_->FrameDue()) return;
    // Marks the coming paint as a tick's, so Paint asks for a draw of the changes and not a forced
    // one.
    FrameRequested_ = true;
    Invalidate();
    if (FormServices) FormServices->ProcessPending();
  };
  Animator_->StillFor = [this] { return Engine_ && RepaintCount_ >= kBlankPaints ? Engine_->StillFor() : 0.0; };
}

// The animator is paused first so that ticks stop asking for frames. Engine_ is cleared before
// Free, so code that runs during the release finds no engine here. A second call does nothing more
// than pause the animator again.
void TXylShowViewer::ReleaseEngine() {
  if (Animator_) Animator_->SetPaused(true);
  if (!Engine_) return;
  Engine_->OnEvent = nullptr;
  Engine_->OnPosition = nullptr;
  Engine_->OnFrameRequest = nullptr;
  engine::TXylEngine* engine = Engine_;
  Engine_ = nullptr;
  engine->Free();
}

// The tick callbacks go first because they capture this object. The animator is reset after
// ReleaseEngine, which still pauses it, and the base class is disposed last.
void TXylShowViewer::Dispose() {
  if (Animator_) {
    Animator_->OnTick = nullptr;
    Animator_->StillFor = nullptr;
  }
  ReleaseEngine();
  Animator_.Reset();
  gui::TFormComponent::Dispose();
}

void TXylShowViewer::LogPresent() {
  // The form presents after its paint: the tick that follows sees the time.
  render3d::T3DScreen* screen = FormScreen();
  if (!screen || screen->PresentedAt() == LoggedPresent_) return;
  LoggedPresent_ = screen->PresentedAt();
  // The factor 1000 turns milliseconds into the microseconds of the log: 12.345 is written as
  // 12345.
  core::GetLog()->AddInt(kFramePresentedAt, int64_t(std::llround(LoggedPresent_ * 1000)));
}

// Follows the chain from form services to form, surface and drawer, and gives null as soon as one
// link is absent or of another type. CreateEngine passes the result on once, when the engine is
// made.
render3d::T3DScreen* TXylShowViewer::FormScreen() {
  auto* services = dynamic_cast<gui::TDrawFormServices*>(FormServices);
  auto* form = services ? dynamic_cast<gui::TDrawForm*>(services->Form) : nullptr;
  if (!form || !form->Surface()) return nullptr;
  auto* drawer = dynamic_cast<render3d::TDev3DDrawer*>(form->Surface()->Drawer());
  return drawer ? drawer->Screen() : nullptr;
}

// The engine is made on the first call and reused after that, while the window request is read and
// applied for each document. Settings made before the engine existed, such as Interactive_, are
// carried over here.
void TXylShowViewer::CreateEngine(ini::TIniFile* Ini) {
  if (!Engine_) {
    // The player draws the show's overlay: its logo, dialogs and navigation
    // bar (only the editor's preview plays without it).
    Engine_ = core::Create<engine::TXylEngine>(core::Application.load(), FormScreen(), true, false);
    Engine_->SlideActionsEnabled = Interactive_;
    // FrameRequested_ is not set here, so unless a tick has set it, the paint that follows is a
    // forced, full draw.
    Engine_->OnFrameRequest = [this](engine::TXylEngine*) {
      Invalidate();
      RequestUpdate();
    };
    Engine_->OnPosition = [this](engine::TCustomXylEngine*, int32_t TimeMs, int32_t, bool Finished) {
      Position_ = TimeMs;
      if (OnPositionReport) OnPositionReport(TimeMs, Finished);
    };
    Engine_->OnEvent = [this](engine::TCustomXylEngine*, engine::TXylEventData* Data) { EngineEvent(Data); };
    // Notice 1 comes after the paint whose present showed the frame.
    Engine_->OnStarted = [](engine::TCustomXylEngine*) { core::GetLog()->Add(kFirstFramePresented); };
    Engine_->DrawController()->SetViewport({0, 0, Width, Height});
    // The screen keeps its own interval between presents on top of the
    // animator's grid: without it a software-drawn show presents at the
    // display's rate and takes the cores the sound needs on a loaded machine
    // (the sound then falls a frame or more behind the picture).
    Engine_->Start();
  }
  UpdateNavBar();
  if (!Ini) return;
  gui::TScreen* screen = gui::GetScreen();
  TShowWindowRequest request = ReadShowWindowRequest(Ini, screen->GetSize());
  if (FullScreenOnly) request = {screen->GetSize().X, screen->GetSize().Y, wmFullScreen};
  PlaceWindow(request.Width, request.Height, request.Mode);
}

// A null accessor or document leaves the current show as it is. The pause state is not touched:
// Paused_ starts as true and changes through SetPaused.
void TXylShowViewer::Open(scene::TFileAccessor* Accessor, ini::TIniFile* Ini, int32_t PositionMs) {
  if (!Accessor || !Ini) return;
  CreateEngine(Ini);
  // The engine keeps the show while it plays: its own reference to the
  // accessor and its own copy of the document.
  auto copy = core::New<ini::TIniFile>();
  copy->Assign(Ini);
  Accessor->_AddRef();
  Engine_->Open(Accessor, copy.Get(), true, false, PositionMs);
  Position_ = PositionMs;
}

// The choice is remembered without an engine and applied when CreateEngine makes one.
void TXylShowViewer::SetInteractivePlayback(bool On) {
  if (Interactive_ == On) return;
  Interactive_ = On;
  if (Engine_) Engine_->SlideActionsEnabled = On;
}

// Without an engine the call is dropped and Paused_ keeps its value, so pausing or resuming has to
// come after Open. Engine and animator change together; UpdateFrame then acts just for the new
// paused state, as a playing show is drawn by ticks.
void TXylShowViewer::SetPaused(bool Paused) {
  if (Paused == Paused_ || !Engine_) return;
  Paused_ = Paused;
  Engine_->SetPause(Paused);
  Animator_->SetPaused(Paused);
  Invalidate();
  UpdateFrame();
}

void TXylShowViewer::SetPosition(int32_t Ms) {
  if (Ms < 0 || !Engine_) return;
  Engine_->SetPosition(Ms);
  Position_ = Ms;
  Refresh(false);
}

void TXylShowViewer::SetPositionAndPause(int32_t Ms, bool Paused) {
  // Positioned first, so that the frame SetPaused updates on pausing belongs to the new time. A
  // negative Ms skips the move but still applies the pause state.
  SetPosition(Ms);
  SetPaused(Paused);
}

void TXylShowViewer::RequestPrint() {
  // The picture is not returned here: it arrives as an enSnapshot event, which EngineEvent passes
  // to OnPrint.
  if (Engine_) Engine_->Events()->Post(engine::erSnapshot, nullptr);
}
void TXylShowViewer::CloseDialog() {
  if (Engine_) Engine_->Events()->Post(engine::erCloseDialog, nullptr);
}
void TXylShowViewer::ShowHelp() {
  if (Engine_) Engine_->Events()->Post(engine::erHelpDialog, nullptr);
}

bool TXylShowViewer::EngineMouse(int32_t State, int32_t X, int32_t Y, int32_t Button, int32_t Kind,
                                 const TShowAction& Action) {
  if (!Engine_) return false;
  engine::TPointerRecord pointer;
  pointer.Kind = Kind;
  pointer.X = X;
  pointer.Y = Y;
  pointer.Button = Button;
  pointer.State = State;
  Engine_->SetPointer(pointer);
  const bool taken = Engine_->HitTest(pointer);
  // An object of the show that takes the click wins over the action mapped to the mouse; the
  // action runs when the hit test took nothing.
  if (!taken && Action.Type != atNone) {
    project::TXylActionInfo info;
    info.Kind = Action.Type;
    info.Param = Action.Param;
    info.Text = Action.Text;
    Engine_->PerformAction(info);
  }
  // The button state is cleared afterwards so that the engine does not go on seeing a pressed
  // button. For Kind 0 the hit test is repeated with the cleared pointer before HandCursor is
  // read.
  pointer.Button = pointer.State = 0;
  Engine_->SetPointer(pointer);
  if (Kind == 0) Engine_->HitTest(pointer);
  UpdateFrame();
  return Engine_->HandCursor;
}

bool TXylShowViewer::WaitingAtBarrier() const { return Engine_ && Engine_->EndReached(); }

void TXylShowViewer::EndBarrierWait() {
  if (!WaitingAtBarrier()) return;
  // The exact stopped time, not the rounded position report: a time a
  // fraction before the barrier would meet the same barrier again.
  Engine_->SetPosition(Engine_->CurrentTime());
  Refresh(false);
}

bool TXylShowViewer::IsPositionReady() { return Engine_ && Engine_->IsReady(true); }

bool TXylShowViewer::IsOverlayDialogOpen() { return Engine_ && Engine_->Overlay() && Engine_->Overlay()->HasDialog(); }

// Missing arguments count as 0, and a value that is not a string leaves the action's text empty.
// For a snapshot, OnPrint receives null when the value is not an image.
void TXylShowViewer::EngineEvent(engine::TXylEventData* Data) {
  if (!Data) return;
  switch (Data->Id) {
    case engine::enAction: {
      TShowAction action;
      action.Type = Data->Args.size() > 0 ? Data->Args[0] : 0;
      action.Param = Data->Args.size() > 1 ? Data->Args[1] : 0;
      if (auto* text = dynamic_cast<engine::TStrValue*>(Data->Value)) action.Text = text->Text;
      if (OnEngineAction) OnEngineAction(action);
      return;
    }
    case engine::enSnapshot:
      if (OnPrint) OnPrint(dynamic_cast<raster::TImage*>(Data->Value));
      return;
    default:
      return;
  }
}

void TXylShowViewer::PlaceWindow(int32_t W, int32_t H, int32_t Mode) {
  if (!FormServices || FixedPlacement) {
    UpdateNavBar();
    return;
  }
  core::TPoint extra{0, 0};
  if (Mode == wmBordered) {
    const core::TRect outer = FormServices->GetBoundsRect();
    // The border is what the form's outer bounds have beyond the control: 656 x 519 around 640 x
    // 480 gives 16 x 39. Negative differences count as 0.
    extra = {std::max(outer.Right - outer.Left - Width, 0), std::max(outer.Bottom - outer.Top - Height, 0)};
  }
  const core::TRect rect = ComputeShowWindowRect(ShowTargetArea(), {W, H, Mode}, extra);
  if (Mode != wmBordered) {
    const core::TRect now = FormServices->GetBoundsRect();
    // Strict comparisons: rectangles that merely share an edge, such as 0 .. 1920 and 1920 ..
    // 3840, do not overlap.
    const bool overlaps = now.Left < rect.Right && rect.Left < now.Right && now.Top < rect.Bottom && rect.Top < now.Bottom;
    if (!overlaps) {
      const int32_t w = now.Right - now.Left, h = now.Bottom - now.Top;
      // Centres the form on the target at its present size, so it already lies there when the
      // full-screen state is set. A 640 x 480 form and a target of 1920, 0, 3840, 1080 give left
      // 2560 and top 300.
      FormServices->SetBoundsRect({(rect.Left + rect.Right - w) / 2, (rect.Top + rect.Bottom - h) / 2,
                                   (rect.Left + rect.Right - w) / 2 + w, (rect.Top + rect.Bottom - h) / 2 + h});
    }
    // Borderless windows take this state too; the SetBoundsRect below gives them their own size.
    // UpdateNavBar reads the state as "borderless", so it has to run after this.
    FormServices->SetState(gui::fsFullScreen, true);
  }
  FormServices->SetBoundsRect(rect);
  UpdateNavBar();
}

void TXylShowViewer::UpdateNavBar() {
  if (!Engine_) return;
  Engine_->DrawController()->SetViewport({0, 0, Width, Height});
  auto* overlay = dynamic_cast<engine::TShowOverlay*>(Engine_->Overlay());
  const bool borderless = FormServices && FormServices->GetState(gui::fsFullScreen);
  ApplyNavBarPlacement(overlay, {Width, Height}, Cover, borderless);
}

// Works while paused. If the frame is not ready, NeedsRefresh_ and RequestUpdate lead to Update,
// which calls back with true until the engine is ready and one Invalidate shows the frame.
void TXylShowViewer::Refresh(bool Invalidating) {
  if (!Paused_) return;
  NeedsRefresh_ = false;
  if (Engine_ && !Engine_->IsReady(true)) {
    NeedsRefresh_ = true;
    RequestUpdate();
  } else if (Invalidating) {
    Invalidate();
  }
}

void TXylShowViewer::UpdateFrame() {
  if (!Engine_ || !Paused_) return;
  Engine_->Update();
  Invalidate();
}

void TXylShowViewer::Update() {
  gui::TFormComponent::Update();
  if (NeedsRefresh_) Refresh(true);
  // Together with the RequestUpdate in Paint this forms a chain, paint to update to paint, that
  // ends once the blank paints are used up.
  if (RepaintCount_ < kBlankPaints) Invalidate();
}

void TXylShowViewer::Paint(render3d::TDrawSurfaceEx* Canvas) {
  // Paints one and two are just counted; the third is the first that can reach the engine.
  if (RepaintCount_ < kBlankPaints) {
    ++RepaintCount_;
    RequestUpdate();
    return;
  }
  ++RepaintCount_;
  (void)Canvas;
  if (!Engine_) return;
  // A paint of the form's own (an expose) redraws the whole picture; a
  // tick's paint draws what changed.
  Engine_->DrawForced(!FrameRequested_);
  FrameRequested_ = false;
}

void TXylShowViewer::Resized() {
  UpdateNavBar();
  gui::TFormComponent::Resized();
}

void TXylShowViewer::MouseEvent(gui::TMouseEx* Mouse) {
  if (Mouse->Kind == 4) {
    if (OnWheel) OnWheel(Mouse->GetShiftKeys(), Mouse->Pos.X, Mouse->Pos.Y, Mouse->WheelDelta);
  } else if (OnMouse) {
    OnMouse(Mouse->Shift, Mouse->Pos.X, Mouse->Pos.Y, Mouse->Button, Mouse->Kind);
  }
  gui::TFormComponent::MouseEvent(Mouse);
  // Set last, so a CursorState changed by the handlers above applies to this same event.
  Mouse->Cursor = CursorState;
}

void TXylShowViewer::KeyboardEvent(gui::TKeyboardData* Data) {
  // The main form sees the key first; marking it Handled keeps it from the base class.
  if (OnKey) OnKey(Data);
  if (Data->Handled) return;
  gui::TFormComponent::KeyboardEvent(Data);
}

}  // namespace player
