#include "engine/xyl_engine.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/exceptions.h"
#include "core/load_callback.h"
#include "core/log.h"
#include "core/ticks.h"
#include "core/type_name.h"
#include "core/utf8.h"

namespace engine {

std::atomic<TCreateThirdSlideFunc> CreateThirdSlide{nullptr};
XYL_DEFINE_SHARED_HOOK(CreateThirdSlideEntry, "engine::CreateThirdSlide");
std::atomic<TPrimaryScreenSizeFunc> PrimaryScreenSize{nullptr};
XYL_DEFINE_SHARED_HOOK(PrimaryScreenSizeEntry, "engine::PrimaryScreenSize");
std::atomic<bool> SlideLoaderPlacement{false};

namespace {

constexpr char16_t kMainLoop[] = u"TXylEngine.MainLoop: ";

void Log(const core::UString& Line) { core::GetLog()->Add(Line); }
void LogBool(const core::UString& Prefix, bool Value) { core::GetLog()->AddBool(Prefix, Value); }

struct TLockGuard {
  explicit TLockGuard(core::TSafeCriticalSection* Lock) : Lock(Lock) { Lock->Enter(); }
  ~TLockGuard() { Lock->Leave(); }
  core::TSafeCriticalSection* Lock;
};

}  // namespace

int32_t ShowTimeToMs(double T, double ShowLength) {
  if (std::isnan(T)) return 0;
  constexpr double kLow = -2147483648.0, kHigh = 2147483647.0;
  if (T >= kLow && T < kHigh + 1) return int32_t(T);
  if (ShowLength > 0 && std::isfinite(T)) {
    const double Reduced = T - std::floor(T / ShowLength) * ShowLength;
    if (Reduced >= 0 && Reduced < kHigh + 1) return int32_t(Reduced);
  }
  return T < 0 ? INT32_MIN : INT32_MAX;
}

// ---- TOpenParams ----

void TOpenParams::Dispose() {
  core::FreeAndNilObj(Accessor);
  core::FreeAndNilObj(Document);
  core::TRefObject::Dispose();
}

// ---- TXylEngine: life ----

TXylEngine::TXylEngine(core::TApplication* App, render3d::T3DScreen* DrawTarget, bool StartPaused,
                       bool OverlayFlag)
    : TCustomXylEngine(App, u"TXylEngine"), Paused_(StartPaused), OverlayFlag_(OverlayFlag) {
  Slides_ = core::New<TSlidesCache>(nullptr);
  Lock_ = core::Create<core::TSafeCriticalSection>();
  Interpolator_ = core::New<TFrameInterpolator>();
  Controller_ = core::New<TXylDrawController>(DrawTarget);
  Root_ = core::New<scene::TRootItem>();
  Killer_ = core::Create<TKillThread>();
  TerminateEvent_ = core::New<core::TEvent>();
  RunApp_ = {kNoIndex, kNoTime, {}};
  Barrier_ = {false, kNoIndex, kNoTime, 0};
}

void TXylEngine::Terminate() {
  TCustomXylEngine::Terminate();
  if (TerminateEvent_) TerminateEvent_->SetEvent();
}

// The body has no work of its own (MainLoop runs on the host's thread): it
// waits for its termination instead of waking every millisecond. Timers of
// this platform need no raised resolution.
void TXylEngine::Step() {
  ThreadSteps_.fetch_add(1);
  if (!Terminated()) TerminateEvent_->WaitFor(core::kInfinite);
}

void TXylEngine::Stop() {
  TCustomXylEngine::Stop();
  TLockGuard Guard(Lock_);
  ReleaseShow(true);
  Source_ = nullptr;
  if (Player_) {
    Player_->SetPlaying(false);
    Killer_->Add(Player_);
    Player_ = nullptr;
  }
}

void TXylEngine::Dispose() {
  Stop();
  Slides_->Clear();
  core::FreeAndNilObj(Pending_);
  if (Killer_) {
    Killer_->Terminate();
    Killer_->WaitFor();
    core::FreeAndNilObj(Killer_);
  }
  TCustomXylEngine::Dispose();
  Root_.Reset();
  Controller_.Reset();
  Interpolator_.Reset();
  core::FreeAndNilObj(Lock_);
  Slides_.Reset();
  TerminateEvent_.Reset();
}

// ---- opening and positioning ----

void TXylEngine::Open(scene::TFileAccessor* Accessor, ini::TIniFile* Document, bool OwnsAccessor,
                      bool DocumentReferenced, double Time) {
  Woken_.store(true);  // the picture may change before the time foreseen
  XYL_ASSERT(Document, "krXylEngine2: open without a document (395)");
  TLockGuard Guard(Lock_);
  if (!DocumentReferenced) Document->_AddRef();
  // The source owns the document reference taken or handed over here.
  auto* Source = core::Create<effects::TXylSource>(Accessor, Document, true, RepeatableRandom);
  Source->OwnsAccessor = OwnsAccessor;
  if (!(Time >= 0)) Time = 0;
  Time = std::min(Time, Source->ShowLength);
  OpenShow(Source, Time, false);
}

void TXylEngine::OpenShow(effects::TXylSource* Source, double Time, bool Reopen) {
  uint32_t Begin;
  core::GetLog()->GetTime(Begin);
  if (UnsharpOverride == 2) UnsharpOverride = 0;
  EndSent_ = false;
  core::GetLog()->AddFloat(Reopen ? u"Reopen from pos " : u"Open from pos ", Time);
  if (Paused_) SetActive(false);
  ReleaseShow(Paused_);
  core::GetLog()->AddTime(u"Open time: ", Begin);
  Source_ = Source;
  if (!Source) return;
  const core::TRect View = Controller_->GetViewport();
  const int32_t ViewW = View.Right - View.Left, ViewH = View.Bottom - View.Top;
  if (!Reopen) {
    ini::TIniFile* Doc = Source->Project;
    int32_t Args[3] = {0, 0, 0};
    if (Doc->ReadInteger(u"main", u"opt_scr_full", 1) == 1) {
      raster::TSize Screen{ViewW, ViewH};
      if (auto Size = PrimaryScreenSize.load()) Screen = Size();
      Args[0] = Screen.Width;
      Args[1] = Screen.Height;
      Args[2] = 0;
    } else {
      Args[0] = Doc->ReadInteger(u"main", u"opt_scr_width", ViewW);
      Args[1] = Doc->ReadInteger(u"main", u"opt_scr_height", ViewH);
      Args[2] = Doc->ReadInteger(u"main", u"opt_scr_full", 1) == 0 &&
                        !Doc->ReadBool(u"main", u"opt_withoutborder", true)
                    ? 1
                    : 2;
    }
    PostEvent(enOpened, Args, 2);
    Controller_->InitDevice();
  }
  Loader_ = core::Create<TXylSlideLoader>(
      Source, true, Controller_.Get(), ProducerCallback,
      [this](scene::TDrawContainer* Container) { SlideCreated(Container); },
      [this](TSlidesCache* Slides) { SlidesLoaded(Slides); }, Time, TSlidesCache::kCapacity);
  Source->Free();  // the loader's reference keeps the source from here
  // Opened while playing, the player of the show before plays on until the
  // next stop replaces it; without one the show needs its own now, or it
  // would wait for music that never comes.
  if (Paused_ || !Player_) NewPlayer();
  Loader_->Placement.store(SlideLoaderPlacement.load());
  if (auto Make = CreateThirdSlide.load()) {
    TThirdSlideParams Params;
    Params.Document = Source->Project;
    Params.Accessor = Source->Accessor;
    Params.DurationMs = int32_t(std::llround(std::clamp(Source->ShowLength, 0.0, 2147483647.0)));
    Params.Volume = Player_ ? Player_->GetVolume() : 0.0f;
    Params.ViewSize = {ViewW, ViewH};
    Params.SetVolume = [this](float V) {
      Volume_ = V;
      if (Player_) Player_->SetVolume(V);
    };
    Params.TimeRequest = [this](double T) {
      if (T == LastRequestedTime_) return;
      LastRequestedTime_ = T;
      project::TXylActionInfo Seek;
      Seek.Kind = akSeek;
      Seek.Param = ShowTimeToMs(std::nearbyint(T), 0);
      PerformAction(Seek);
    };
    Params.IsPlaying = [this] { return !Paused_; };
    Params.OverlayOff = OverlayFlag_;
    Params.Root = Root_.Get();
    Params.Shows = Loader_->Producer();
    Overlay_ = Make(Params);
  }
  if (Paused_) {
    ClockBase_ = Time;
    FrozenLead_ = 0;
    SetLoaderClock(Time);
    LastReported_ = kNotReported;
    ComputeRunApp(Time);
    ComputeBarrier(Time);
    EndReached_ = false;
  }
}

void TXylEngine::NewPlayer() {
  Source_->_AddRef();
  Player_ = core::Create<TXylMusicPlayer>(Source_, true);
  Player_->Start();
  Player_->SetPlaying(false);
}

void TXylEngine::ReleaseShow(bool ReleasePlayer) {
  if (!Loader_) return;
  Slides_->Clear();
  Loader_->Terminate();
  if (ReleasePlayer && Player_) {
    Player_->SetPlaying(false);
    Killer_->Add(Player_);
    Player_ = nullptr;
  }
  Killer_->Add(Loader_);
  Loader_ = nullptr;
  core::FreeAndNilObj(Overlay_);
}

void TXylEngine::SetPosition(double Time) {
  Woken_.store(true);  // the picture may change before the time foreseen
  if (!(Time >= 0)) return;
  bool FrameWanted;
  {
    // A second thread positioning the show would meet the queue half
    // changed otherwise; the lock is the main loop's.
    TLockGuard Guard(Lock_);
    auto* Request = core::Create<TOpenParams>();
    Request->Stamp = NextRequest();
    Request->Time = Time;
    Queue(Request);
    FrameWanted = Paused_;
  }
  // The host's callback runs outside the lock (it may wait for its own thread).
  if (FrameWanted && OnFrameRequest) OnFrameRequest(this);
}

void TXylEngine::Queue(TOpenParams* Request) {
  Request->Pause = Pending_ ? Pending_->Pause : Paused_;
  if (Request->Document) {
    Log(u"TXylEngine: OpenShow Async");
    core::FreeAndNilObj(Pending_);
    Pending_ = Request;
  } else {
    Log(u"TXylEngine: SetPosition Async");
    if (Pending_) {
      Pending_->Stamp = Request->Stamp;
      Pending_->Time = Request->Time;
      Request->Free();
    } else {
      Pending_ = Request;
    }
  }
  LogBool(u"TXylEngine: Current Pause Status: ", Paused_);
  LogBool(u"TXylEngine: Async Pause Status: ", Pending_->Pause);
  ProcessAsyncOpen();
}

void TXylEngine::ProcessAsyncOpen() {
  TOpenParams* Request = Pending_;
  Pending_ = nullptr;
  if (!Request) return;
  Log(u"TXylEngine: Begin ProcessAsyncOpen");
  if (Request->Document) {
    Log(u"TXylEngine: Process AsyncEvent Open");
    scene::TFileAccessor* Accessor = Request->Accessor;
    ini::TIniFile* Document = Request->Document;
    Request->Accessor = nullptr;
    Request->Document = nullptr;
    Open(Accessor, Document, true, true, Request->Time);
  } else {
    Log(u"TXylEngine: Process AsyncEvent SetPosition");
    SetActive(false);
    ClockBase_ = Request->Time;
    FrozenLead_ = 0;  // a new place shows its own time
    SetLoaderClock(Request->Time);
    LastReported_ = kNotReported;
    ComputeRunApp(Request->Time);
    ComputeBarrier(Request->Time);
    EndReached_ = false;
  }
  AppliedStamp_ = Request->Stamp;
  LogBool(u"TXylEngine: Process AsyncEvent Curren Pause Status: ", Paused_);
  Paused_ = Request->Pause;
  LogBool(u"TXylEngine: Process AsyncEvent New Pause Status: ", Paused_);
  Request->Free();
}

void TXylEngine::SetPause(bool Paused) {
  Woken_.store(true);  // the picture may change before the time foreseen
  TLockGuard Guard(Lock_);
  if (Pending_) {
    Pending_->Pause = Paused;
    LogBool(u"TXylEngine: SetPauseEvent Async: ", Paused);
    return;
  }
  LogBool(u"TXylEngine: Before Pause Status: ", Paused_);
  Paused_ = Paused;
  LogBool(u"TXylEngine: SetPauseEvent Direct: ", Paused);
}

// ---- the clock ----

double TXylEngine::LoaderClock() const { return Loader_ ? Loader_->Clock()->GetTime() : ClockBase_; }

void TXylEngine::SetLoaderClock(double T) {
  if (Loader_) Loader_->Clock()->SetTime(T);
}

double TXylEngine::CurrentTime() {
  if (!Active_ || !Player_) return ClockBase_;
  return Interpolator_->Filter(Player_->GetTime() - ClockBase_);
}

void TXylEngine::NotePresent() {
  if (render3d::T3DScreen* Screen = Controller_->Target()) Latency_.Presented(Screen->PresentedAt());
}

double TXylEngine::DrawLead() const {
  const double T = LoaderClock();
  double Lead = Active_ ? Latency_.Estimate() : FrozenLead_;
  if (Barrier_.Set) Lead = std::min(Lead, Barrier_.Time - T);
  if (Source_ && Source_->EndMode != effects::emRepeat) Lead = std::min(Lead, Source_->ShowLength - T);
  return std::max(Lead, 0.0);
}

void TXylEngine::SetActive(bool On) {
  if (On == Active_) return;
  if (!On) {
    Interpolator_->Hold(true);
    Active_ = false;
    if (Player_) Player_->SetPlaying(false);
    ClockBase_ = LoaderClock();
    // The last frame played was drawn ahead of the clock: the frozen picture
    // stays that frame rather than stepping back to the clock.
    FrozenLead_ = std::clamp(HeldTime_ - ClockBase_, 0.0, Latency_.Estimate());
    core::SetLoadCallbackMode(0);
    // A player left from the show before (opened while playing) goes now.
    if (Player_ && Player_->Source() != Source_) {
      Killer_->Add(Player_);
      Player_ = nullptr;
    }
    if (!Player_ && Source_ && Loader_) NewPlayer();
    return;
  }
  Preload();
  if (Player_) {
    if (Player_->GetBarrier() != Barrier_.Time) Player_->SetBarrier(Barrier_.Time);
    Player_->SetPlaying(true);
  }
  Active_ = true;
  FrozenLead_ = 0;
  // The smoother is held: the show resumes exactly where it was frozen.
  ClockBase_ = (Player_ ? Player_->GetTime() : ClockBase_) - ClockBase_;
  if (!Player_) ClockBase_ = 0;
  core::SetLoadCallbackMode(2);
  Interpolator_->Hold(false);
}

void TXylEngine::Preload() {
  render3d::T3DDrawer* Drawer = Controller_->Drawer();
  for (int32_t I = 0; I < Slides_->Count(); ++I) {
    scene::TDrawContainer* C = Slides_->Item(I);
    if (!C || !C->Slide || !Drawer) continue;
    C->Slide->LoadResources(Drawer);
    core::GetLog()->AddFloat(u"PreloadEx Time: ", ClockBase_ - C->SlideTiming.Start);
    C->Slide->PrepareFrame(Drawer, ClockBase_ - C->SlideTiming.Start);
  }
}

// ---- barriers, run-app marks, the end ----

void TXylEngine::ComputeBarrier(double X) {
  const int32_t Count = Source_ ? Source_->SlideCount : 0;
  if (!SlideActionsEnabled || Count <= 0) {
    Barrier_ = {false, kNoIndex, kNoTime, 0};
    return;
  }
  const bool Repeats = Source_->EndMode == effects::emRepeat;
  const int32_t LimitIndex = Repeats ? kNoIndex : Count - 1;
  const double LimitTime = Repeats ? kNoTime : Source_->ShowLength;
  int32_t Index = X == Barrier_.Time ? Barrier_.Index : Source_->FindSlideAt(X);
  Index = std::max(Index, 0);
  int32_t Seen = 0;
  // Skips are at most the slide holding X; the walk is bounded either way.
  for (int32_t Steps = 0; Index <= LimitIndex && Seen < Count && Steps <= Count + 1; ++Index, ++Steps) {
    scene::TSlideTiming T;
    Source_->GetSlideTimes(Index, T);
    if (X >= T.NextStart) continue;
    double Loop = 0;
    if (Source_->GetEndAction(Index % Count, Loop)) {
      Barrier_ = {true, Index, T.NextStart, Loop};
      return;
    }
    ++Seen;
    if (Index == INT32_MAX - 1) break;
  }
  Barrier_ = {false, LimitIndex, LimitTime, 0};
}

void TXylEngine::ComputeRunApp(double X) {
  const int32_t Count = Source_ ? Source_->SlideCount : 0;
  if (SlideActionsEnabled && Count > 0) {
    const int64_t Start = X == RunApp_.Time ? int64_t(RunApp_.Index) + 1 : Source_->FindSlideAt(X);
    for (int32_t K = 0; K < Count; ++K) {
      const int64_t I = Start + K;
      if (I < 0 || I > kNoIndex) continue;
      core::UString Command;
      if (!Source_->GetRunApp(int32_t(I % Count), Command) || Command.empty()) continue;
      scene::TSlideTiming T;
      Source_->GetSlideTimes(int32_t(I), T);
      if (T.Start + 1 > X) {
        RunApp_ = {int32_t(I), T.Start + 1, Command};
        return;
      }
    }
  }
  RunApp_ = {kNoIndex, kNoTime, {}};
}

bool TXylEngine::CheckEnd() {
  if (!Source_ || !Loader_ || Source_->EndMode == effects::emRepeat) return false;
  // At the duration, not only past it: the music clock stops there (it is
  // the player's stop time), so a show that closes would never finish.
  if (!(LoaderClock() >= Source_->ShowLength)) return false;
  SetLoaderClock(Source_->ShowLength);
  if (!EndSent_) {
    EndSent_ = true;
    PostPosition(Source_->ShowLength, true);
  }
  return true;
}

void TXylEngine::PostPosition(double T, bool Finished) {
  const double L = Source_ ? Source_->ShowLength : 0;
  int32_t Args[4] = {AppliedStamp_, ShowTimeToMs(T, L), ShowTimeToMs(L, 0), Finished ? 1 : 0};
  PostEvent(enPosition, Args, 3);
}

// ---- readiness ----

bool TXylEngine::IsReady(bool Strict) {
  if (!Loader_) return false;
  const double T = LoaderClock();
  render3d::T3DDrawer* Drawer = Controller_->Drawer();
  for (int32_t I = 0; I < Slides_->Count(); ++I) {
    scene::TDrawContainer* C = Slides_->Item(I);
    if (!C || !C->Slide) continue;
    const int32_t R = C->Slide->GetReadiness(Drawer, T - C->SlideTiming.Start);
    if (Strict ? R < 2 : R <= 0) return false;
  }
  return true;
}

bool TXylEngine::SlidesReady() {
  if (Active_) return true;
  if (!Loader_ || Slides_->Count() < Loader_->CacheSize()) return false;
  const double T = LoaderClock();
  scene::TDrawContainer* First = Slides_->Item(0);
  scene::TDrawContainer* Last = Slides_->Item(Slides_->Count() - 1);
  if (T < scene::SlideTimingEffectEnd(First->SlideTiming)) return false;
  if (T <= scene::SlideTimingEnd(Last->SlideTiming)) return IsReady(true);
  return false;
}

bool TXylEngine::SlidesAvailable() { return Loader_ && (Active_ || Slides_->HasSlideAt(LoaderClock())); }

bool TXylEngine::IsMusicReady() {
  if (!Player_) return false;
  if (!Active_ && (Player_->GetTime() != LoaderClock() || Player_->GetBarrier() != Barrier_.Time))
    Player_->Seek(LoaderClock(), Barrier_.Time);
  const bool Ready = Player_->IsReady();
  if (Active_ && !Ready) Log(u"TXylEngine.IsMusicReady: False");
  return Ready;
}

// ---- the main loop ----

void TXylEngine::Draw() {
  TLockGuard Guard(Lock_);
  MainLoop(true);
}

void TXylEngine::Update() {
  TLockGuard Guard(Lock_);
  MainLoop(false);
}

void TXylEngine::DrawForced(bool RequestRedraw) {
  Woken_.store(true);  // the picture may change before the time foreseen
  if (RequestRedraw) Controller_->ForceRedraw();
  Draw();
}

bool TXylEngine::FrameDue() {
  TLockGuard Guard(Lock_);
  if (!(StillUntil_ > -HUGE_VAL)) return true;
  MainLoop(false, true);
  return ChangePending_ || !Selected_;
}

double TXylEngine::StillFor() {
  TLockGuard Guard(Lock_);
  if (!(StillUntil_ > -HUGE_VAL) || Woken_.load()) return 0;
  if (!Active_) return HUGE_VAL;
  const double Now = LoaderClock() + (SteadyMs() - ClockReadAt_);
  return std::max(StillUntil_ - Now, 0.0);
}

void TXylEngine::MainLoop(bool DoDraw, bool Probe) {
  if (Player_ && Player_->GetVolume() != Volume_) Player_->SetVolume(Volume_);
  if (Events()->IsClosed()) return;
  Events()->DeliverPending();
  if (Pending_) ProcessAsyncOpen();
  uint32_t State = Controller_->GetState();
  if (!FirstFrameDrawn_) ++FramesBeforeFirst_;

  bool Run = !Paused_ && !EndReached_ && !(Overlay_ && Overlay_->HasPausingDialog()) && SlidesReady() &&
             IsMusicReady();
  if (!Source_ || (Source_->PauseWhenInactive && !(State & dsDeviceUsable))) Run = false;
  // Inactive too: at the end a show would otherwise start and stop again on
  // every other pass.
  if (CheckEnd()) Run = false;
  if (!Run) {
    if (Active_) {
      Log(core::UString(kMainLoop) + u"SetActive(False) - Stop by not NewActive");
      State |= dsRedraw;
    }
    SetActive(false);
  }
  if ((State & dsDeviceLost) && (State & dsDrawerUsable)) {
    StartedSent_ = false;
    Run = false;
    if (Active_) Log(core::UString(kMainLoop) + u"SetActive(False) - Stop by Reinited");
    SetActive(false);
    core::GetLog()->AddInt(u"DrawDevice Reinited (Slides:", Slides_->Count(), u")");
  }
  if (Run && !Active_) {
    Log(core::UString(kMainLoop) + u"SetActive(True) - Start by NewActive");
    SetActive(true);
  }
  if (Terminated()) return;

  // A host that presents after the draw has done so by now.
  NotePresent();
  ClockReadAt_ = SteadyMs();
  // After a still picture the host slept: the clock jumped rather than
  // stepped, and a smoother fed the jump would run ahead for many frames.
  if (Active_ && StillUntil_ > -HUGE_VAL) {
    Interpolator_->Hold(true);
    Interpolator_->Hold(false);
  }
  double T = CurrentTime();
  if (Overlay_) Overlay_->SetTime(T);
  if (Active_ && Barrier_.Set && T >= Barrier_.Time) {
    Log(core::UString(kMainLoop) + u"SetActive(False) - Stop by Barrier");
    SetActive(false);
    FrozenLead_ = 0;  // the clock is put where the show stops or loops to
    if (Barrier_.LoopLength <= 0) {
      EndReached_ = true;
      SetLoaderClock(Barrier_.Time);
      ComputeBarrier(Barrier_.Time);
    } else {
      // Whole loop lengths back below the barrier (a count, not a walk: a
      // tiny length would take forever).
      if (T >= Barrier_.Time) T -= (std::floor((T - Barrier_.Time) / Barrier_.LoopLength) + 1) * Barrier_.LoopLength;
      SetLoaderClock(T);
    }
    ClockBase_ = LoaderClock();
    if (Player_) Player_->Seek(ClockBase_, Barrier_.Time);
  } else if (Loader_) {
    SetLoaderClock(T);
  }
  CheckEnd();
  if (Active_ && LoaderClock() >= RunApp_.Time) {
    project::TXylActionInfo Action;
    Action.Kind = project::akRunApp;
    Action.Text = RunApp_.Command;
    ComputeRunApp(RunApp_.Time);
    if (!Action.Text.empty()) PerformAction(Action);
  }
  const bool Forced = (State & (dsRedraw | dsDeviceLost)) != 0;
  // Only a pass that selected slides can say the picture stays.
  StillUntil_ = -HUGE_VAL;
  if (Slides_->Count() > 0) {
    if (SlidesAvailable()) {
      // Drawn for the time it will be seen at, not the time drawing began.
      const double Lead = DrawLead();
      Root_->TimeOffset = Lead;
      if (DoDraw) DrawFrame(Forced);
      if (Probe) ProbeFrame();
      if (DoDraw || Probe) NoteStill(Lead);
      Root_->TimeOffset = 0;
      HeldTime_ = LoaderClock() + Lead;
    } else {
      Root_->TimeOffset = HeldTime_ - LoaderClock();
      if (DoDraw) DrawFrame(Forced);
      if (Probe) ProbeFrame();
      Root_->TimeOffset = 0;
    }
  }
  const double Clock = LoaderClock();
  if (Loader_ && std::abs(Clock - LastReported_) > 20) {
    LastReported_ = std::trunc(Clock);
    PostPosition(LastReported_, false);
  }
  // This pass looked at everything (its own hit test included).
  Woken_.store(false);
}

// ---- drawing ----

void TXylEngine::PlaceRoot(bool ShowSized) {
  const core::TRect V = Controller_->GetViewport();
  const int32_t W = std::max(V.Right - V.Left, 0), H = std::max(V.Bottom - V.Top, 0);
  core::TRect Show{0, 0, W, H};
  if (Loader_ && Loader_->Producer()) Show = Loader_->Producer()->GetSlideRect({W, H});
  render3d::TViewState& View = Root_->View;
  View = {};
  if (ShowSized) {
    const int32_t SW = Show.Right - Show.Left, SH = Show.Bottom - Show.Top;
    View.Viewport = {V.Left + (W - SW) / 2, V.Top + (H - SH) / 2, V.Left + (W - SW) / 2 + SW,
                     V.Top + (H - SH) / 2 + SH};
    View.ViewRect = {0, 0, float(SW), float(SH)};
  } else {
    View.Viewport = V;
    View.ViewRect = {float(Show.Left), float(Show.Top), float(Show.Right), float(Show.Bottom)};
  }
  View.SizeX = View.ViewRect.Right - View.ViewRect.Left;
  View.SizeY = View.ViewRect.Bottom - View.ViewRect.Top;
}

void TXylEngine::ApplyLook() {
  const uint8_t* Colour = HiderColorOverride || !Source_ ? HiderColor : Source_->HiderColor;
  std::copy(Colour, Colour + 3, Root_->BorderColor);
  Root_->SharpenAmount = UnsharpOverride != 0 || !Source_ ? UnsharpAmount : Source_->UnsharpAmount;
}

bool TXylEngine::SelectRoot() {
  PlaceRoot(false);
  scene::TDrawContainer* Items[TSlidesCache::kCapacity];
  const int32_t Count = Slides_->Count();
  for (int32_t I = 0; I < Count; ++I) Items[I] = Slides_->Item(I);
  Selected_ = Root_->SelectSlides(Items, Count, Overlay_);
  return Selected_;
}

void TXylEngine::ProbeFrame() {
  // The selection's own change (another slide, a transition's step) shows
  // only in this pass: the next one compares with this one, not the drawn.
  if (SelectRoot() && Root_->IsChanged()) ChangePending_ = true;
}

void TXylEngine::NoteStill(double Lead) {
  if (!Selected_ || ChangePending_ || Pending_) return;
  if (Overlay_ && !Overlay_->IsStill()) return;
  // The root's answer is on the clock it selected on: Lead ahead of ours.
  double Until = Active_ ? Root_->StillUntil() - Lead : HUGE_VAL;
  if (!(Until > LoaderClock())) return;
  // A picture still loading arrives by itself.
  if (!IsReady(true)) return;
  const bool AtEnd = Source_ && Source_->EndMode != effects::emRepeat && LoaderClock() >= Source_->ShowLength;
  if (!Active_) {
    // The clock stands; a show waiting for its slides or its music starts
    // by itself, though.
    if (Paused_ || EndReached_ || AtEnd) StillUntil_ = HUGE_VAL;
    return;
  }
  if (Barrier_.Set) Until = std::min(Until, Barrier_.Time);
  Until = std::min(Until, RunApp_.Time);
  if (Source_ && Source_->EndMode != effects::emRepeat) Until = std::min(Until, Source_->ShowLength);
  if (Until > LoaderClock()) StillUntil_ = Until;
}

void TXylEngine::DrawFrame(bool Forced) {
  if (!SelectRoot()) return;
  if (!Root_->IsChanged() && !Forced && !ChangePending_) return;
  ChangePending_ = false;
  HitTest(Pointer_);
  ApplyLook();
  if (Controller_->DrawRoot(Root_.Get())) {
    FirstFrameDrawn_ = true;
    Latency_.FrameDrawn(ClockReadAt_);
    // A drawer on screen presents as it ends the frame.
    NotePresent();
  }
  // Rendered, whether or not the device could show it.
  if (!StartedSent_) {
    StartedSent_ = true;
    PostEvent(enStarted, nullptr, -1);
  }
}

core::TRef<raster::TImage> TXylEngine::Snapshot() {
  const bool Saved = Overlay_ && Overlay_->Snapshot;
  if (Overlay_) Overlay_->Snapshot = true;
  core::TRef<raster::TImage> Image;
  PlaceRoot(true);
  scene::TDrawContainer* Items[TSlidesCache::kCapacity];
  const int32_t Count = Slides_->Count();
  for (int32_t I = 0; I < Count; ++I) Items[I] = Slides_->Item(I);
  if (render3d::T3DDrawer* Drawer = Controller_->Drawer();
      Drawer && Root_->SelectSlides(Items, Count, Overlay_)) {
    ApplyLook();
    if (Drawer->DrawItemInView(Root_.Get(), Root_->View)) Image = Drawer->CaptureFrame();
  }
  if (Overlay_) Overlay_->Snapshot = Saved;
  return Image;
}

// ---- the pointer and actions ----

bool TXylEngine::HitTest(const TPointerRecord& Pointer) {
  Woken_.store(true);  // the picture may change before the time foreseen
  HandCursor = false;
  CursorName.clear();
  project::TXylActionInfo Action;
  bool Handled = false;
  if (Overlay_) {
    core::UString Text, Class;
    const int32_t OverlayState = Overlay_->HandlePointer(Pointer, Action, Handled, Text, Class);
    if (Handled && !Text.empty()) {
      HandCursor = true;
      CursorName = Class;
    } else if (OverlayState == 2) {
      CursorName = u"NavPanel";
    }
  }
  const core::TRect V = Controller_->GetViewport();
  const double VW = double(V.Right) - V.Left, VH = double(V.Bottom) - V.Top;
  double Clock = LoaderClock();
  if (Clock == 0) Clock = 0.1;
  for (int32_t I = Slides_->Count() - 1; I >= 0 && !Handled; --I) {
    scene::TDrawContainer* C = Slides_->Item(I);
    if (!C || !C->Slide) continue;
    if (!(C->SlideTiming.Start < Clock && Clock <= scene::SlideTimingEnd(C->SlideTiming))) continue;
    const core::TFloatPoint Size = C->Slide->NaturalSize;
    if (!(Size.X > 0 && Size.Y > 0 && VW > 0 && VH > 0)) continue;
    // The slide keeps its aspect ratio inside the viewport, centred.
    const double Scale = std::min(VW / Size.X, VH / Size.Y);
    const double FW = Size.X * Scale, FH = Size.Y * Scale;
    const double X = std::nearbyint((Pointer.X - (VW - FW) / 2) / FW * Size.X);
    const double Y = std::nearbyint((Pointer.Y - (VH - FH) / 2) / FH * Size.Y);
    if (!(std::abs(X) < 1e9 && std::abs(Y) < 1e9)) continue;
    core::UString Text;
    scene::TXylObject* Object = C->Slide->HandleMouse(uint32_t(Pointer.State), int32_t(X), int32_t(Y),
                                                      Pointer.Button, Pointer.Kind, Text, true);
    if (!Text.empty()) Action = project::ParseActionInfo(Text);
    if (Action.Kind != project::akNone) Handled = true;
    if (Object && !Text.empty()) {
      HandCursor = true;
      CursorName = core::UTF8ToUTF16(core::UnqualifiedTypeName(typeid(*Object)));
    }
  }
  return PerformAction(Action);
}

bool TXylEngine::PerformAction(const project::TXylActionInfo& Action) {
  if (Action.Kind == project::akNone) return false;
  switch (Action.Kind) {
    case project::akPrevSlide:
    case project::akNextSlide:
    case project::akGotoSlide:
    case project::akRunPresentation:
      if (Overlay_) Overlay_->ClosePausingDialogs();
      break;
    default:
      break;
  }
  if (Action.Kind == project::akHelp) {
    if (Overlay_) Overlay_->OpenDialog(u"help");
    return true;
  }
  if (Action.Kind == project::akOpenDialog) {
    if (Overlay_) Overlay_->OpenDialog(Action.Text);
    return true;
  }
  if (Action.Kind == project::akCloseDialog && Overlay_ && Overlay_->HasDialog()) {
    Overlay_->CloseTopDialog();
    return true;
  }
  int32_t Args[2] = {Action.Kind, Action.Param};
  core::TRefObject* Text = Action.Text.empty() ? nullptr : core::Create<TStrValue>(Action.Text);
  PostEvent(enAction, Args, 1, Text, Text != nullptr);
  return true;
}

// ---- what the loader hands over ----

void TXylEngine::SlidesLoaded(TSlidesCache* Slides) {
  if (!Slides) return;
  if (TakeSlides(Slides) && OnFrameRequest) OnFrameRequest(this);
}

// Takes the loader's set over (under the lock: a positioning may come from
// another thread); true when a paused view wants a frame of it.
bool TXylEngine::TakeSlides(TSlidesCache* Slides) {
  Woken_.store(true);  // the picture may change before the time foreseen
  TLockGuard Guard(Lock_);
  // A set may already be on its way from a loader retired by a new open:
  // it is not this show's, and the box releases it.
  if (Slides->Owner != Loader_) {
    Log(u"TXylEngine: slides of a retired loader dropped");
    return false;
  }
  const double Clock = LoaderClock();
  if (Paused_ && !Slides->HasSlideAt(Clock)) return false;  // a paused view keeps its frame
  Log(u"-----------------");
  Slides_->Clear();
  Slides_->CopyFrom(Slides, true);
  std::u16string Numbers = u"Slides ";
  for (int32_t I = 0; I < Slides_->Count(); ++I) {
    Numbers += core::UTF8ToUTF16(std::to_string(Slides_->Item(I)->Index));
    Numbers += u' ';
  }
  Log(Numbers);
  return Paused_ && Slides_->HasSlideAt(Clock);
}

void TXylEngine::SlideCreated(scene::TDrawContainer* Container) {
  render3d::T3DDrawer* Drawer = Controller_->Drawer();
  if (!Drawer || !Container || !Container->Slide) return;
  Container->Slide->LoadResources(Drawer);
  const scene::TSlideTiming& T = Container->SlideTiming;
  const double Span = std::max(scene::SlideTimingEnd(T) - T.Start, 0.0);
  Container->Slide->PrepareFrame(Drawer, std::clamp(Container->ClockTime() - T.Start, 0.0, Span));
}

// ---- requests ----

void TXylEngine::HandleEvent(core::TRefObject*, uint32_t Id, core::TRefObject*) {
  switch (Id) {
    case erSnapshot: {
      core::TRef<raster::TImage> Image = Snapshot();
      if (Image) {
        if (raster::TBitmap* Bitmap = Image->GetBitmap())
          core::GetLog()->AddPoint(u"********************* Image ", {Bitmap->Width(), Bitmap->Height()});
        Image.Get()->_AddRef();  // the notice takes it over
        PostEvent(enSnapshot, nullptr, -1, Image.Get(), true);
      } else {
        Log(u"********************* Image not Assigned");
      }
      return;
    }
    case erCloseDialog:
      if (Overlay_) Overlay_->CloseTopDialog();
      return;
    case erHelpDialog:
      if (Overlay_) Overlay_->OpenDialog(u"help");
      return;
    default:
      XYL_ASSERT(false, "krXylEngine2: an unknown engine request (886)");
  }
}

}  // namespace engine
