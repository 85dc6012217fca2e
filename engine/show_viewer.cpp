/*
 * The viewer hosts one show engine in a form's 3D panel and turns engine and animator callbacks
 * into repaints. OpenShow makes the engine on demand and StartAt positions and resumes it; from
 * then on a tick invalidates and paints, which reaches Render and the engine's Draw. While the
 * control is hidden no paint comes, so the update cycle steps the engine through KeepAlive
 * instead. Engine_ is null before the first open and after Dispose, so methods that can run at
 * those times test it first. InTick_ tells Render whether a paint came from a tick or from an
 * expose.
 */
#include "engine/show_viewer.h"

#include "core/application.h"
#include "engine/draw_controller.h"
#include "engine/show_viewer_paint.h"
#include "gui/core/draw_forms.h"
#include "render3d/dev3d_drawer.h"

namespace engine {

TFrameShowViewer::TFrameShowViewer(gui::TFrameControl* ParentControl, bool FillParent)
    : TFrame3DPanel(ParentControl, FillParent) {
  // The hook captures this, so its id is kept for Dispose to remove it. A control without the
  // drawn form services gets no hook and RepaintHook_ stays 0.
  if (gui::TDrawFrameForm* Form = DrawForm())
    RepaintHook_ = Form->AddExtraDraw([this](core::TRect& Region) { return ClipRepaintRect(Region); });
  Paused_ = true;
  BackgroundColor_ = GetDefaultBackground(GetControlStyles());
  Animator_ = core::New<TPlayAnimator>(FormServices, nullptr);
  Animator_->OnTick = [this](double Time, bool Paused) { AnimatorTick(Time, Paused); };
  SetTrackMoves(true);
}

// The hook goes first because the form would otherwise call into a dying viewer. The base class
// goes last, since DrawForm still reads FormServices here.
void TFrameShowViewer::Dispose() {
  if (RepaintHook_) {
    if (gui::TDrawFrameForm* Form = DrawForm()) Form->RemoveExtraDraw(RepaintHook_);
    RepaintHook_ = 0;
  }
  if (Animator_) {
    Animator_->SetPaused(true);
    // A loop still running holds its own reference: it must not reach this
    // viewer any more.
    Animator_->OnTick = nullptr;
  }
  // The callbacks that capture this are cleared before Free, so nothing the engine raises while it
  // goes down can enter the viewer.
  if (Engine_) {
    Engine_->OnFrameRequest = nullptr;
    Engine_->OnPosition = nullptr;
    Engine_->Free();
    Engine_ = nullptr;
  }
  Animator_ = nullptr;
  OnEngineCreated = nullptr;
  OnTimeChanged = nullptr;
  OnBeforeOpen = nullptr;
  TFrame3DPanel::Dispose();
}

gui::TDrawFrameForm* TFrameShowViewer::DrawForm() const {
  auto* Services = dynamic_cast<gui::TDrawFormServices*>(FormServices);
  return Services ? Services->Form : nullptr;
}

// Each link of the chain may be absent: the form, its surface, or a drawer of the 3D kind. The
// result is then null, and EnsureEngine passes that on to the engine.
render3d::T3DScreen* TFrameShowViewer::GetScreen3D() const {
  gui::TDrawFrameForm* Form = DrawForm();
  gui::TDevDrawSurface* Surface = Form ? Form->Surface() : nullptr;
  auto* Drawer = Surface ? dynamic_cast<render3d::TDev3DDrawer*>(Surface->Drawer()) : nullptr;
  return Drawer ? Drawer->Screen() : nullptr;
}

void TFrameShowViewer::EnsureEngine() {
  if (Engine_) return;
  // Paused, and the interactive overlay off: a preview shows only the logo.
  render3d::T3DScreen* Screen = GetScreen3D();
  Engine_ = core::Create<TXylEngine>(core::Application.load(), Screen, true, true);
  Engine_->OnFrameRequest = [this](TXylEngine*) { EngineFrameRequest(); };
  Engine_->OnStarted = [](TCustomXylEngine*) {};
  Engine_->OnPosition = [this](TCustomXylEngine*, int32_t TimeMs, int32_t DurationMs, bool Finished) {
    Duration = DurationMs;
    if (OnTimeChanged) OnTimeChanged(this, TimeMs, DurationMs, Finished);
  };
  // OnPicture and RepeatableRandom are read only here, so the owner has to set them before the
  // first open; later changes do not reach this engine.
  Engine_->ProducerCallback = OnPicture;
  Engine_->HiderColorOverride = true;
  Engine_->RepeatableRandom = RepeatableRandom;
  Engine_->Start();
  // The colour may have been chosen before there was an engine. Setting it again copies the stored
  // value into the engine.
  SetBackgroundColor(BackgroundColor_);
  UpdateViewport();
  if (OnEngineCreated) OnEngineCreated(this);
}

void TFrameShowViewer::OpenShow(scene::TFileAccessor* Accessor, ini::TIniFile* Ini, bool ShareIni,
                                bool FireBeforeOpen, int32_t StartTime) {
  // Tested before EnsureEngine, so a null document does not create an engine.
  if (!Ini) return;
  EnsureEngine();
  // The program-wide accessor is shared by every thread and keeps its
  // callbacks: the show gets one of its own.
  core::TRef<scene::TFileAccessor> Use = !Accessor || Accessor == scene::DefaultFileAccessor()
                                             ? scene::CreateRealFileAccessor()
                                             : Accessor->Clone();
  core::TRef<ini::TIniFile> Doc(Ini);
  // Without ShareIni, whatever BeforeOpenShow changes stays in the copy; with it, the changes land
  // in the caller's document.
  if (!ShareIni) {
    Doc = core::New<ini::TIniFile>();
    Doc->Assign(Ini);
  }
  if (FireBeforeOpen) BeforeOpenShow(Doc.Get());
  // The show's source takes over the accessor and a reference of the document.
  Engine_->Open(Use.Detach(), Doc.Get(), true, false, double(StartTime));
}

void TFrameShowViewer::LoadShow(scene::TFileAccessor* Accessor, ini::TIniFile* Ini, int32_t StartTime) {
  OpenShow(Accessor, Ini, false, true, StartTime);
}

void TFrameShowViewer::BeforeOpenShow(ini::TIniFile* Ini) {
  if (OnBeforeOpen) OnBeforeOpen(this, Ini);
}

void TFrameShowViewer::StartAt(int32_t Time, bool Paused) {
  if (!Engine_) {
    SetPaused(Paused);
    return;
  }
  // The position is set before the pause state, so a resume starts from the new time.
  // StartAt(5000, false) on a paused viewer moves to 5000, resumes and then checks the slides;
  // StartAt(-1, true) only pauses.
  if (Time >= 0) Engine_->SetPosition(double(Time));
  SetPaused(Paused);
  CheckReady(false);
}

void TFrameShowViewer::SetPaused(bool Paused) {
  if (Paused == Paused_ || !Engine_) return;
  // Stored before the rest runs because KeepAlive reads Paused_: with the old value it would
  // return at once and a hidden viewer would not start advancing on a resume.
  Paused_ = Paused;
  Engine_->SetPause(Paused);
  Animator_->SetPaused(Paused);
  if (Paused)
    Engine_->Update();
  else
    KeepAlive();
  Invalidate();
}

void TFrameShowViewer::SetBackgroundColor(raster::TColor32 Color) {
  BackgroundColor_ = Color;
  if (!Engine_) return;
  // Bits 16 to 23 come first and the alpha byte is dropped: 0xFF102030 gives 0x10, 0x20, 0x30.
  Engine_->HiderColor[0] = uint8_t(Color >> 16);
  Engine_->HiderColor[1] = uint8_t(Color >> 8);
  Engine_->HiderColor[2] = uint8_t(Color);
}

void TFrameShowViewer::SetSharpenAmount(float Value) {
  SharpenAmount_ = Value;
  if (!Engine_) return;
  Engine_->UnsharpAmount = Value;
  Engine_->UnsharpOverride = 2;  // until the next open
  Invalidate();
}

void TFrameShowViewer::PaintNow() {
  if (FormServices) FormServices->ProcessPending();
}

void TFrameShowViewer::AnimatorTick(double, bool) {
  // Holds only because PaintNow paints within this call; a paint that came later would count as an
  // expose.
  InTick_ = true;
  try {
    Invalidate();
    PaintNow();
  } catch (...) {
    // Left set after an exception, the flag would make later exposes skip ForceRedraw.
    InTick_ = false;
    throw;
  }
  InTick_ = false;
}

void TFrameShowViewer::EngineFrameRequest() {
  if (!Engine_) return;
  // Outside a tick InTick_ is false here, so a paint asked for by the engine redraws the whole
  // frame.
  if (GetVisible()) {
    Invalidate();
    PaintNow();
  } else {
    Engine_->Update();
  }
}

void TFrameShowViewer::CheckReady(bool DoInvalidate) {
  // Cleared first and set again only while slides are missing. The requested update leads to
  // DoUpdate, which calls back with DoInvalidate true, so the check repeats each update until the
  // slides are ready and then repaints once.
  NeedsReadyCheck = false;
  if (Paused_ || !Engine_) return;
  if (!Engine_->IsReady(false)) {
    NeedsReadyCheck = true;
    RequestUpdate();
    return;
  }
  if (DoInvalidate) Invalidate();
}

void TFrameShowViewer::KeepAlive() {
  if (GetVisible() || Paused_) return;
  // Called from DoUpdate, this request brings the next update, so the chain sustains itself. It
  // ends when the viewer is shown or paused, as the test above then returns.
  RequestUpdate();
  if (Engine_) Engine_->Update();
}

void TFrameShowViewer::VisibleChanged() {
  TFrame3DPanel::VisibleChanged();
  KeepAlive();
}

void TFrameShowViewer::Resized() {
  UpdateViewport();
  TFrame3DPanel::Resized();
}

void TFrameShowViewer::DoUpdate() {
  TFrame3DPanel::DoUpdate();
  KeepAlive();
  if (NeedsReadyCheck) CheckReady(true);
}

void TFrameShowViewer::Render(render3d::T3DScreen* Screen, const core::TRect& Rect, const core::TRect& Clip) {
  TFrame3DPanel::Render(Screen, Rect, Clip);
  if (!Engine_) return;
  // An expose (not a tick) has lost what the screen showed there.
  if (!InTick_) Engine_->DrawController()->ForceRedraw();
  Engine_->Draw();
}

void TFrameShowViewer::UpdateViewport() {
  if (!Engine_ || !Engine_->DrawController()) return;
  Engine_->DrawController()->SetViewport(DeviceRect());
}

bool TFrameShowViewer::ClipRepaintRect(core::TRect& Region) const {
  // The form may repaint before a show is opened; there is no picture to protect then, and the
  // region stays as it is.
  if (!Engine_ || !Engine_->DrawController()) return false;
  return engine::ClipRepaintRect(Region, Engine_->DrawController()->GetViewport());
}

TFrameShowViewer* CreateShowViewer(gui::TFrameControl* Parent) {
  return gui::CreateComponent<TFrameShowViewer>(Parent, false, true, true);
}

}  // namespace engine
