// The show engine: plays one show into one drawing screen.
//
// The host makes the engine, opens a show (a project document) in it, calls
// Draw or Update from its render timer on the GUI thread and receives the
// engine's notices there (engine_types.h). Per opened show the engine owns a
// slide loader (slides built ahead of the clock on a worker), a music player
// (its played position is the show clock) and the overlay; for its whole
// life the root draw item, the draw controller, the clock smoother and the
// kill thread that disposes of retired loaders and players.
//
// Notices: 1 the first frame after an open or a device re-creation was
// drawn; 2 position (stamp, time ms, duration ms, finished); 12 an action for
// the host (kind, parameter; the text as a TStrValue); 14 a snapshot (the
// image); 17 a show was opened (width, height, screen mode). The engine
// starts no program: run-app and the other host actions only reach the host
// as notice 12. Requests on the engine's own list: 13 snapshot, 15 close the
// overlay's topmost dialog, 16 open its help dialog.
//
// Times are ms in doubles; notices carry whole ms as 32-bit integers, made
// by ShowTimeToMs (a repeating show far past 2^31 ms reports the same place
// in the show).
//
// Threads: MainLoop runs on the host's thread under the engine's lock (Draw,
// Update, DrawForced); Open, SetPosition and SetPause are the host's thread's
// too, and take the same lock, so another thread may also position or pause
// the show. The engine thread itself does nothing but wait for its
// termination.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>

#include "core/application.h"
#include "core/hook_registry.h"
#include "core/ref_object.h"
#include "core/threads.h"
#include "core/types.h"
#include "effects/show_source.h"
#include "engine/draw_controller.h"
#include "engine/engine_types.h"
#include "engine/frame_interpolator.h"
#include "engine/present_latency.h"
#include "engine/slide_loader.h"
#include "engine/xyl_music_player.h"
#include "ini/ini_document.h"
#include "project/model/action_commands.h"
#include "scene/file_accessor.h"
#include "scene/root_item.h"

namespace engine {

// Notices and requests.
enum : int32_t {
  enStarted = 1,
  enPosition = 2,
  enAction = 12,
  enSnapshot = 14,
  enOpened = 17,
  erSnapshot = 13,
  erCloseDialog = 15,
  erHelpDialog = 16,
};
// The seek action the engine makes of the overlay's time requests.
inline constexpr int32_t akSeek = 19;
// What the overlay's navigation panel answers while the pointer is over it.
inline constexpr int32_t akOverNavPanel = 20;

// The whole ms of show time T for a 32-bit field: truncated; NaN gives 0; a
// time out of the int32 range is reduced by whole show lengths (ShowLength
// above 0) to the same place in the show, else clamped.
int32_t ShowTimeToMs(double T, double ShowLength);

// The last pointer event the host stored: kind (0 move, 1 down, 2 up, 3
// double click), position in viewport pixels, the button, the state bits.
struct TPointerRecord {
  int32_t Kind = 0;
  int32_t X = -1;
  int32_t Y = -1;
  int32_t Button = 0;
  int32_t State = 0;
};

// The overlay drawn above the slides (logo, navigation, dialogs). Until it is
// built CreateThirdSlide answers none, and every step without one is skipped.
class TThirdSlide : public render3d::TDrawItem {
 public:
  virtual void SetTime(double Time) = 0;
  // An open dialog that pauses the show.
  virtual bool HasPausingDialog() = 0;
  virtual bool HasDialog() = 0;
  virtual void CloseTopDialog() = 0;
  virtual void ClosePausingDialogs() = 0;
  virtual void OpenDialog(const core::UString& Name) = 0;
  // Handles the pointer first: the action, whether it took the event, the
  // object's action text and class name (for the cursor); the result is its
  // state (2: the navigation panel is under the pointer).
  virtual int32_t HandlePointer(const TPointerRecord& Pointer, project::TXylActionInfo& Action, bool& Handled,
                                core::UString& ObjectAction, core::UString& ObjectClass) = 0;
  // Whether its picture stays as it is until an input comes (no dialog, no
  // fade, nothing that follows the show time on screen). False here: an
  // overlay that cannot tell is drawn with every frame.
  virtual bool IsStill() { return false; }
  bool Snapshot = false;
};

struct TThirdSlideParams {
  ini::TIniFile* Document = nullptr;
  scene::TFileAccessor* Accessor = nullptr;
  int32_t DurationMs = 0;
  float Volume = 0;
  raster::TSize ViewSize;
  std::function<void(float Volume)> SetVolume;
  std::function<void(double TimeMs)> TimeRequest;
  std::function<bool()> IsPlaying;
  bool NavigationOff = false;
  bool OverlayOff = false;
  scene::TRootItem* Root = nullptr;
  // The show's slide producer, whose source and slide host the overlay's
  // dialogs are made over (nil: no dialogs).
  scene::TSlideProducer* Shows = nullptr;
};
// Makes the overlay of an opened show (the caller owns it); nil: none.
using TCreateThirdSlideFunc = TThirdSlide* (*)(const TThirdSlideParams& Params);
extern std::atomic<TCreateThirdSlideFunc> CreateThirdSlide;
extern ::core::THookEntry CreateThirdSlideEntry;  // marked by whoever fills the slot

// The primary screen's size for notice 17 (nil: the viewport's size).
using TPrimaryScreenSizeFunc = raster::TSize (*)();
extern std::atomic<TPrimaryScreenSizeFunc> PrimaryScreenSize;
extern ::core::THookEntry PrimaryScreenSizeEntry;  // marked by whoever fills the slot

// The process-wide placement switch handed to every slide loader.
extern std::atomic<bool> SlideLoaderPlacement;

class TOpenParams : public core::TRefObject {
 public:
  bool Pause = false;
  int32_t Stamp = 0;
  scene::TFileAccessor* Accessor = nullptr;  // owned; an open request's
  ini::TIniFile* Document = nullptr;         // one reference; nil for a positioning
  double Time = 0;

 protected:
  void Dispose() override;
};

class TXylEngine : public TCustomXylEngine {
 public:
  struct TBarrier {
    bool Set = false;
    int32_t Index = 0;
    double Time = 0;
    double LoopLength = 0;
  };
  struct TRunAppMark {
    int32_t Index = 0;
    double Time = 0;
    core::UString Command;
  };
  static constexpr int32_t kNoIndex = 2147483646;
  static constexpr double kNoTime = 3.3999999521443642e38;
  static constexpr int32_t kNotReported = -2147483647;

  // App: the event source (not owned). DrawTarget may be nil (nothing is
  // drawn); a reference is taken.
  TXylEngine(core::TApplication* App, render3d::T3DScreen* DrawTarget, bool StartPaused, bool OverlayFlag);

  // Opens Document (asserted) through Accessor. Unless DocumentReferenced,
  // the engine takes a reference of its own. Time is cut to the show's length.
  void Open(scene::TFileAccessor* Accessor, ini::TIniFile* Document, bool OwnsAccessor, bool DocumentReferenced,
            double Time);
  // Negative: ignored. Applied at once (stamped).
  void SetPosition(double Time);
  void SetPause(bool Paused);
  bool Paused() const { return Paused_; }
  void Draw();
  void Update();
  void DrawForced(bool RequestRedraw);
  // Whether a paint now would show anything new. While the last pass found
  // the picture still (StillFor above 0), runs a pass without drawing (as
  // Update) and answers whether the picture changed since it was drawn (the
  // show moved on, an input changed a look); otherwise true without a pass.
  // The host then paints (Draw) or presents nothing.
  bool FrameDue();
  // Wall-clock ms from now before which the picture of the last pass
  // changes by itself at no point: no keyframe, video frame, animated
  // picture, transition, overlay change, barrier, run-app mark or end
  // comes before then (+infinity while the clock stands: paused, at a
  // barrier or at the end). 0: a frame may be due at the next tick. Inputs
  // are not foreseen: the host wakes on them and asks again; an input, a
  // positioning, a pause or slides delivered since the last pass make it 0.
  double StillFor();
  // The same as a time of the show clock (ms): -infinity when no such time.
  double StillUntil() const { return StillUntil_; }
  // Every cached slide ready at the show time (2 strict, above 0 lenient).
  bool IsReady(bool Strict);
  // The thread waits for its termination; Stop also releases the open show.
  void Stop() override;
  void Terminate() override;

  // The pointer event of the host (the host clears Button and State once
  // delivered); each drawn frame hit-tests it again.
  void SetPointer(const TPointerRecord& Pointer) { Pointer_ = Pointer; }
  // Hit-tests the pointer record and performs the action. GUI thread.
  bool HitTest(const TPointerRecord& Pointer);
  bool PerformAction(const project::TXylActionInfo& Action);
  // The loader's delivery (GUI thread); a set of a retired loader is dropped.
  void SlidesLoaded(TSlidesCache* Slides);
  void SlideCreated(scene::TDrawContainer* Container);

  // The current show time.
  double CurrentTime();
  // How far ahead of the clock the next frame is drawn (ms): the measured
  // present latency while the show runs, so a frame shows at the time it was
  // drawn for; while the show stands, the lead its last played frame had
  // (the paused picture is that frame, not the clock's, a lead earlier), 0
  // once it is positioned or opened; never past a barrier the show stops at
  // nor past the end of a show that does not repeat.
  double DrawLead() const;
  const TPresentLatency& PresentLatency() const { return Latency_; }
  float Volume() const { return Volume_; }
  void SetVolume(float Volume) { Volume_ = Volume; }

  // The host's settings (set after creation).
  bool HiderColorOverride = false;
  uint8_t HiderColor[3] = {0, 0, 0};
  uint8_t UnsharpOverride = 0;  // 0 the source's, 1 the engine's, 2 until the next open
  float UnsharpAmount = 0;
  bool RepeatableRandom = false;
  bool SlideActionsEnabled = true;
  scene::TSlideProducer::TEffectResourceCallback ProducerCallback;
  std::function<void(TXylEngine* Sender)> OnFrameRequest;
  // Results of the last hit test.
  bool HandCursor = false;
  core::UString CursorName;

  // State, for the host and the tests.
  bool Active() const { return Active_; }
  bool EndReached() const { return EndReached_; }
  const TBarrier& Barrier() const { return Barrier_; }
  const TRunAppMark& RunAppMark() const { return RunApp_; }
  effects::TXylSource* Source() const { return Source_; }
  TXylSlideLoader* Loader() const { return Loader_; }
  TXylMusicPlayer* MusicPlayer() const { return Player_; }
  TXylDrawController* DrawController() const { return Controller_.Get(); }
  scene::TRootItem* Root() const { return Root_.Get(); }
  TKillThread* KillThread() const { return Killer_; }
  TSlidesCache* Slides() const { return Slides_.Get(); }
  // The open show's overlay (nil before an open or without one); the engine's.
  TThirdSlide* Overlay() const { return Overlay_; }
  int32_t AppliedStamp() const { return AppliedStamp_; }
  bool FirstFrameDrawn() const { return FirstFrameDrawn_; }
  // Passes of the engine thread's body (it waits: one until terminated).
  int32_t ThreadSteps() const { return ThreadSteps_.load(); }

 protected:
  void HandleEvent(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data) override;
  void Step() override;
  void Dispose() override;

 private:
  void OpenShow(effects::TXylSource* Source, double Time, bool Reopen);
  void ReleaseShow(bool ReleasePlayer);
  void Queue(TOpenParams* Request);
  bool TakeSlides(TSlidesCache* Slides);
  void ProcessAsyncOpen();
  void MainLoop(bool DoDraw, bool Probe = false);
  void SetActive(bool On);
  void Preload();
  void ComputeBarrier(double X);
  void ComputeRunApp(double X);
  bool CheckEnd();
  bool SlidesReady();
  bool SlidesAvailable();
  bool IsMusicReady();
  void DrawFrame(bool Forced);
  // Selects the slides as DrawFrame does and notes a change to draw.
  void ProbeFrame();
  // Selects the root's slides for this pass (false: nothing to show).
  bool SelectRoot();
  // StillUntil_ from the last selection, drawn ahead by Lead ms.
  void NoteStill(double Lead);
  // The first present after the last drawn frame's clock read is its sample.
  void NotePresent();
  void ApplyLook();
  void PlaceRoot(bool ShowSized);
  core::TRef<raster::TImage> Snapshot();
  void NewPlayer();
  double LoaderClock() const;
  void SetLoaderClock(double T);
  void PostPosition(double T, bool Finished);

  effects::TXylSource* Source_ = nullptr;  // the loader's reference keeps it
  bool Paused_;
  core::TRef<TFrameInterpolator> Interpolator_;
  TOpenParams* Pending_ = nullptr;  // owned
  int32_t AppliedStamp_ = 0;
  core::TRef<TXylDrawController> Controller_;
  core::TRef<scene::TRootItem> Root_;
  bool Active_ = false;
  double ClockBase_ = 0;
  TXylMusicPlayer* Player_ = nullptr;  // owned
  TThirdSlide* Overlay_ = nullptr;     // owned
  const bool OverlayFlag_;
  TXylSlideLoader* Loader_ = nullptr;  // owned
  TKillThread* Killer_ = nullptr;      // owned
  core::TRef<TSlidesCache> Slides_;
  bool StartedSent_ = false;
  double LastReported_ = kNotReported;
  TPointerRecord Pointer_;
  TBarrier Barrier_;
  TRunAppMark RunApp_;
  bool EndReached_ = false;
  bool EndSent_ = false;
  float Volume_ = 1.0f;
  core::TSafeCriticalSection* Lock_ = nullptr;  // owned
  double HeldTime_ = 0;
  double FrozenLead_ = 0;  // ms: DrawLead while inactive (see there)
  double LastRequestedTime_ = -1;
  bool FirstFrameDrawn_ = false;
  int32_t FramesBeforeFirst_ = 0;
  TPresentLatency Latency_;
  double ClockReadAt_ = 0;  // SteadyMs() when this pass read the show clock
  // The last selection found something to show; a probe saw it change since
  // it was drawn; the loader clock's time before which it stays as it is
  // (-infinity: no such time).
  bool Selected_ = false;
  bool ChangePending_ = false;
  double StillUntil_ = -HUGE_VAL;
  // Set by what may change the picture between passes (an input, a
  // position, a pause, slides delivered); cleared by each pass. Any thread.
  std::atomic<bool> Woken_{false};
  core::TRef<core::TEvent> TerminateEvent_;
  std::atomic<int32_t> ThreadSteps_{0};
};

}  // namespace engine
