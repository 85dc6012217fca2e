// The render monitor: opens a project for export, sets up the show frame
// renderer for a frame size and rate, and on its worker renders the show
// frame after frame into a render pool, following the consumer's seeks.
//
// Two uses: the video encoder of this process reads the frames of an
// in-process pool (GetFrame); and the "-frameserver" process mode, started by
// a consumer in another process that made a shared pool and passed its block
// name in the frame-server parameter string (RunFrameServerMode).
//
// Frame-server parameter string: "|"-separated positional fields; a missing
// or non-numeric integer counts as 0:
//   0 the pool's block name (a braced GUID), 1 and 2 the frame size, 3 and 4
//   the source size (0 x 0: the project's own aspect), 5 and 6 the time base
//   (frames per second = field 6 / field 5), 7 the length limit in s (0: the
//   whole show), 8 the flags (1 motion blur, 2 option B, 4 option A, 8 fill,
//   16 colour correction), 9 the project file.
//
// Units: ms of show time, pixels. Threads: Setup and the completion on the
// GUI thread; the loop on the worker; GetFrame from the consumer's thread;
// Stop from any thread. The loop and the consumer meet only in the pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/app_postman.h"
#include "core/float_geometry.h"
#include "core/monitors.h"
#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"
#include "ini/ini_document.h"
#include "publish/encoder/render_pool.h"
#include "publish/frame_server/server_panel.h"
#include "publish/frame_server/video_transform.h"

namespace publish {

using core::UString;

// The largest frame side the monitor takes, pixels.
constexpr int32_t kMaxFrameSide = 8192;
// Renders of one frame that may fail before the loop gives up.
constexpr int32_t kRenderAttempts = 3;
// Slots of the pool of this process. The loop renders the next frame into
// its own bitmap while the encoder converts the one in the slot, so one slot
// keeps both busy (a second one measured no faster) and each slot is a whole
// frame of memory. A shared pool has kPoolMaxSlots, the layout both
// processes agree on.
constexpr int32_t kThreadPoolSlots = 1;
// How often the loop looks whether the consumer took the last frames, ms.
constexpr uint32_t kTakenPollMs = 10;

// Where the picture goes: rendered at RenderSize, placed in the view by
// ViewRect, copied into DestRect of the frame.
struct TRenderGeometry {
  raster::TSize RenderSize;
  core::TFloatRect ViewRect;  // left, top, right, bottom
  core::TRect DestRect;
};
// Frame F, project P (sides below 1 count as 1), source S (0 x 0: the
// project's own aspect).
TRenderGeometry ComputeRenderGeometry(raster::TSize Frame, raster::TSize Project, raster::TSize Source,
                                      bool Fill);

// The frames of DurationMs at Fps: trunc(DurationMs x Fps / 1000).
int32_t FrameCountOf(int32_t DurationMs, double Fps);
// The show time of frame I (rounded ms, clamped to 0 .. DurationMs - 1) and,
// with MotionBlur, the time half a frame later (else 0).
void FrameTimesOf(int32_t I, double Fps, int32_t DurationMs, bool MotionBlur, double& T, double& T2);

struct TFrameServerParams {
  UString BlockName;
  raster::TSize Frame, Source;
  int32_t TimeScale = 0, TimeRate = 0;  // fields 5 and 6
  int32_t LimitSeconds = 0;
  int32_t Flags = 0;
  UString ProjectFile;
};
enum : int32_t {
  fsMotionBlur = 1,
  fsOptionB = 2,
  fsOptionA = 4,
  fsFill = 8,
  fsColorCorrection = 16,
};
// Reads the fields. False (logged) when field 0 is not a braced GUID: the
// name of a shared block comes from another process and names objects of the
// system's shared memory.
bool ParseFrameServerParams(const UString& Text, TFrameServerParams& Params);

class TRenderMonitor : public core::TActiveMonitor {
 public:
  // Called on the GUI thread once the loop has ended.
  using TCompletion = std::function<void(TRenderMonitor* Sender)>;

  TRenderMonitor();

  // Opens ProjectFile and sets up the renderer and the pool (see the
  // header); with Shared and a SharedName opens that pool and starts the
  // loop, with Shared alone makes a new shared pool (its name then in
  // SharedName) for a producer elsewhere, else makes a pool of this process
  // and starts the loop. False, with nothing started, when the project is
  // missing or cannot be opened, the frame size is not 1 .. kMaxFrameSide a
  // side, Fps is not a positive number, or the pool cannot be had. Unless
  // Trial, the project's resource folders (the library folders of its
  // styles and transitions, its own resources folder) become the process's.
  bool Setup(const UString& ProjectFile, raster::TSize FrameSize, raster::TSize SourceSize,
             int32_t LimitSeconds, double Fps, bool MotionBlur, bool OptionA, bool OptionB,
             bool ColorCorrection, bool Fill, bool Trial);
  // The consumer: frame Index into Dest (see TRenderPool::GetFrame). False at
  // once when Setup did not succeed.
  bool GetFrame(int32_t Index, raster::TSysBitmap* Dest);
  // The consumer: frame Index handed to Read in the pool's slot, without a
  // copy (see TRenderPool::ReadFrame). False at once when Setup did not
  // succeed.
  bool ReadFrame(int32_t Index, const TRenderPool::TFrameReader& Read);
  // Stops the pool the loop writes into, then the worker. Any thread.
  void Terminate() override;
  void Stop() { Terminate(); }

  bool Shared = false;
  UString SharedName;
  TCompletion Completion;
  // Where OpenProjectFile looks for button skins (default: the program
  // folder's "All/Buttons/").
  UString ButtonsFolder;

  int32_t Duration() const { return Duration_; }
  double FramesPerSecond() const { return FramesPerSecond_; }
  const TRenderGeometry& Geometry() const { return Geometry_; }
  TXylVideoTransform* Renderer() const { return Renderer_.Get(); }
  TRenderPool* ProducerPool() const { return ProducerPool_.Get(); }
  TRenderPool* ConsumerPool() const { return ConsumerPool_.Get(); }
  ini::TIniFile* Project() const { return Project_.Get(); }
  // Why Setup's opener gave no project (ProjectNotOpenedText); else empty.
  const UString& ProjectError() const { return ProjectError_; }
  // The loop gave up on a frame that would not render.
  bool Failed() const { return Failed_.load(); }
  // Frames the loop put into the pool.
  int32_t FramesPut() const { return FramesPut_.load(); }

  // Frees the pools, the frame bitmap, the renderer and the project, in this
  // order. The worker must have ended (Stop, then WaitFor).
  void ReleaseResources();

 protected:
  void Dispose() override;

 private:
  void Execute();
  void HandlePost(int32_t Id, core::TRefObject* Data);
  // After the last frame of a shared pool: until the consumer took them all.
  void WaitUntilTaken(TRenderPool* Pool);

  core::TAppPostBox* PostBox_ = nullptr;  // owned
  core::TRef<TRenderPool> ProducerPool_, ConsumerPool_;
  core::TRef<raster::TSysBitmap> FrameBitmap_;
  core::TRef<TXylVideoTransform> Renderer_;
  core::TRef<ini::TIniFile> Project_;
  core::TRef<scene::TFileAccessor> Accessor_;
  UString ProjectError_;
  int32_t Duration_ = 0;
  double FramesPerSecond_ = 0;
  bool MotionBlur_ = false;
  TRenderGeometry Geometry_;
  std::atomic<bool> Failed_{false};
  std::atomic<int32_t> FramesPut_{0};
};

// The "-frameserver" process mode: a shared-pool monitor over the fields of
// Text, held by the process's hidden server form (server_panel.h), whose
// completion ends that form with result 1 and so the application (the
// process's message loop then returns). Nil when the string or the set-up
// was refused; then the application is terminated at once. The caller runs
// the message loop and then releases the form, which stops the monitor,
// waits for its worker and frees it (ServerOf<TRenderMonitor> reaches it
// until then).
core::TRef<gui::TFormServices> RunFrameServerMode(const UString& Text);

}  // namespace publish
