/*
 * Renders a project to a numbered series of frames and hands them to a consumer through a pool of
 * slots. Setup checks its input, opens the project, works out the geometry, makes the renderer and
 * picks the pool; Execute then renders on a thread of its own, and its closing post leads to
 * Completion. With Shared unset, one pool in this process serves both sides. With Shared set and
 * no name, the object makes the shared pool and only consumes; with a name, it opens that pool and
 * only produces. RunFrameServerMode runs the producing side as a process of its own, from one line
 * of parameters.
 */
#include "publish/frame_server/render_monitor.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/application.h"
#include "core/byte_string_lists.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "platform/kernel/file_io.h"
#include "project/open_project.h"
#include "project/path_fixups.h"
#include "project/path_macros.h"
#include "project/version_text.h"
#include "render3d/draw_geometry.h"

namespace publish {

namespace {

// Keeps both sides at 1 or more, so they can be divided by.
core::TPoint PointOf(raster::TSize S) { return {std::max(S.Width, 1), std::max(S.Height, 1)}; }

int32_t Round(double X) { return render3d::RoundToInt32(X); }

// The path comes from another process: only a regular file, or a link to one,
// is read. A device would be read without end, a FIFO would wait for a writer.
bool IsProjectFile(const UString& Path) {
  platform::TFileFacts facts;
  return !Path.empty() && platform::GetFileFacts(core::UTF16ToUTF8(Path), facts) && !facts.IsDirectory &&
         !facts.IsSpecial && (!facts.IsLink || os::FileExists(Path));
}

}  // namespace

// RenderSize and ViewRect go to the renderer, DestRect goes to the pool with each frame. Source 0
// x 0 means that no source size was given; if just one side is 0, the source branch is taken and
// that side counts as 1.
TRenderGeometry ComputeRenderGeometry(raster::TSize Frame, raster::TSize Project, raster::TSize Source,
                                      bool Fill) {
  // A project without a size of its own (0 in "opt_scr_width" or
  // "opt_scr_height") counts as 1 on that side instead of dividing by zero.
  const core::TPoint f = PointOf(Frame), p = PointOf(Project);
  TRenderGeometry g;
  if (Source.Width == 0 && Source.Height == 0) {
    if (Fill) {
      const core::TPoint s = render3d::FillSizeKeepAspect(p, f);
      g.DestRect = {0, 0, f.X, f.Y};
      // If an 800 x 600 project fills a 1920 x 1080 frame as 1920 x 1440, top is (1080 - 1440) / 2
      // = -180: the view reaches from -180 to 1260 and the frame shows its middle.
      const float left = float((double(f.X) - s.X) / 2), top = float((double(f.Y) - s.Y) / 2);
      g.ViewRect = {left, top, left + float(s.X), top + float(s.Y)};
      g.RenderSize = {s.X, s.Y};
    } else {
      const core::TPoint s = render3d::FitSizeKeepAspect(p, f);
      // If the same project fits the frame as 1440 x 1080, the picture goes to x 240 .. 1680 and
      // the rest of the frame is left as bars.
      g.DestRect = {Round((double(f.X) - s.X) / 2), Round((double(f.Y) - s.Y) / 2),
                    Round(s.X / 2.0 + f.X / 2.0), Round(s.Y / 2.0 + f.Y / 2.0)};
      g.ViewRect = {0, 0, float(s.X), float(s.Y)};
      g.RenderSize = {s.X, s.Y};
    }
    return g;
  }
  const core::TPoint src = PointOf(Source);
  const core::TPoint s = render3d::FitSizeKeepAspect(p, src);
  // The frame stands for the source picture at another scale, so the project takes the same share
  // of it as of the source. With a 1920 x 1080 source in which the project fits as 1440 x 1080, sx
  // is 0.75; a 960 x 540 frame then gets a view 720 wide, from x 120 to 840.
  const double sx = double(s.X) / src.X, sy = double(s.Y) / src.Y;
  const double w = f.X * sx, h = f.Y * sy;
  const float left = float((f.X - w) / 2), top = float((f.Y - h) / 2);
  g.ViewRect = {left, top, left + float(w), top + float(h)};
  g.DestRect = {0, 0, f.X, f.Y};
  g.RenderSize = {f.X, f.Y};
  return g;
}

// A part of a frame at the end is dropped: 10000 ms at 29.97 gives 299.7, so 299 frames. The
// negated test also turns NaN into 0, and the upper limit is applied before the cast, which is
// undefined for a double outside the int32_t range.
int32_t FrameCountOf(int32_t DurationMs, double Fps) {
  const double n = std::trunc(double(DurationMs) * Fps * 0.001);
  if (!(n > 0)) return 0;
  return n >= 2147483647.0 ? 2147483647 : int32_t(n);
}

void FrameTimesOf(int32_t I, double Fps, int32_t DurationMs, bool MotionBlur, double& T, double& T2) {
  // The last valid time is one ms before the end. It never falls below 0, so the clamp bounds stay
  // in order for an empty show.
  const double last = std::max(0, DurationMs - 1);
  T = std::clamp(double(Round(I / Fps * 1000)), 0.0, last);
  T2 = MotionBlur ? std::clamp(double(Round((I + 0.5) / Fps * 1000)), 0.0, last) : 0;
}

// Splits the text at each bar into ten fields, numbers 0 to 9. A number that is absent or
// unreadable becomes 0 and is left for Setup to judge; only the block name is checked here. An
// empty name must not get through, because Setup would take it as the order to create a pool.
bool ParseFrameServerParams(const UString& Text, TFrameServerParams& P) {
  const core::TCommaList f = core::TCommaList::SplitStr(Text, '|');
  P.BlockName = f.GetStr(0);
  P.Frame = {f.GetIntDef(1, 0), f.GetIntDef(2, 0)};
  P.Source = {f.GetIntDef(3, 0), f.GetIntDef(4, 0)};
  P.TimeScale = f.GetIntDef(5, 0);
  P.TimeRate = f.GetIntDef(6, 0);
  P.LimitSeconds = f.GetIntDef(7, 0);
  P.Flags = f.GetIntDef(8, 0);
  P.ProjectFile = f.GetStr(9);
  core::TGuid guid;
  if (!core::TryStringToGUID(P.BlockName, guid)) {
    core::GetLog()->Add(u"Frame server: the block name is not a GUID: " + P.BlockName);
    return false;
  }
  return true;
}

// ---- TRenderMonitor --------------------------------------------------------------------

TRenderMonitor::TRenderMonitor() : ButtonsFolder(os::ExePath() + u"All/Buttons/") {
  // Made in the constructor, since Execute posts to it without a null check.
  PostBox_ =
      core::NewPostBox(core::Postman(), core::TAppPostBox::THandler::Of<&TRenderMonitor::HandlePost>(this));
}

// The order matters: Execute uses the pool, the renderer and the bitmap without references of its
// own, so the thread must have ended before they go. The post box is closed after that because
// posting to it is the last thing the thread does.
void TRenderMonitor::Dispose() {
  Terminate();
  WaitFor();
  ReleaseResources();
  if (PostBox_) {
    PostBox_->Close();
    core::FreeAndNilObj(PostBox_);
  }
  TActiveMonitor::Dispose();
}

void TRenderMonitor::ReleaseResources() {
  ProducerPool_ = nullptr;
  ConsumerPool_ = nullptr;
  FrameBitmap_ = nullptr;
  // The renderer was given plain pointers to the project and the accessor, so it is released
  // before them.
  Renderer_ = nullptr;
  Project_ = nullptr;
  Accessor_ = nullptr;
}

// On false, whatever was already made stays in the members until ReleaseResources. True does not
// always mean that a thread runs: the side that only consumes returns without one.
bool TRenderMonitor::Setup(const UString& ProjectFile, raster::TSize FrameSize, raster::TSize SourceSize,
                           int32_t LimitSeconds, double Fps, bool MotionBlur, bool OptionA, bool OptionB,
                           bool ColorCorrection, bool Fill, bool Trial) {
  MotionBlur_ = MotionBlur;
  core::TLog* log = core::GetLog();
  if (FrameSize.Width < 1 || FrameSize.Height < 1 || FrameSize.Width > kMaxFrameSide ||
      FrameSize.Height > kMaxFrameSide) {
    log->Add(u"Frame server: no usable frame size");
    return false;
  }
  // A time base with a 0 field gives no rate (or an infinite one).
  if (!(Fps > 0) || !std::isfinite(Fps)) {
    log->Add(u"Frame server: no usable frame rate");
    return false;
  }
  if (!IsProjectFile(ProjectFile)) {
    log->Add(u"Frame server: project not found: " + ProjectFile);
    return false;
  }
  project::TOpenProjectFlags flags;
  // An exception is turned into an empty Project_, so that both kinds of failure leave through the
  // check below.
  try {
    Project_ = project::OpenProjectFile(ProjectFile, ButtonsFolder, project::kProgramVersionText, false,
                                        flags, false);
  } catch (const std::exception& e) {
    log->Add(u"Frame server: project not opened: " + core::UTF8ToUTF16(e.what()));
    Project_ = nullptr;
  }
  if (!Project_) {
    ProjectError_ = project::ProjectNotOpenedText(flags.Refused, ProjectFile);
    if (!ProjectError_.empty()) log->Add(u"Frame server: " + ProjectError_);
    return false;
  }
  project::FixMovedFilePaths(Project_.Get(), ProjectFile);
  // A trial only asks whether the project opens and renders: the library
  // folders its styles and transitions come from are the process's to set
  // when it exports for real.
  if (!Trial) project::InstallPathMacrosForDocument(Project_.Get(), ProjectFile);

  const raster::TSize projectSize{Project_->ReadInteger(u"Main", u"opt_scr_width", 0),
                                  Project_->ReadInteger(u"Main", u"opt_scr_height", 0)};
  const int32_t n = Project_->ReadInteger(u"Times", u"opt_slidescount", 0);
  // The length of the show is the entry numbered with the slide count: with 12 slides it is read
  // from opt_synchpos12. A missing or negative value gives 0, and so no frames.
  UString syncKey = u"opt_synchpos";
  syncKey += core::IntToUString(n);
  Duration_ = std::max(0, Project_->ReadInteger(u"Times", syncKey, 0));
  // The product is taken in 64 bits: a limit of 3000000 seconds is 3000000000 ms, too much for
  // int32_t. After the minimum it fits again.
  if (LimitSeconds > 0) Duration_ = int32_t(std::min<int64_t>(int64_t(LimitSeconds) * 1000, Duration_));

  FramesPerSecond_ = Fps;
  Geometry_ = ComputeRenderGeometry(FrameSize, projectSize, SourceSize, Fill);
  // One bitmap of the full frame size serves all frames; Execute renders each one into it and the
  // pool is given it with DestRect.
  FrameBitmap_ = raster::CreateSysBitmap(FrameSize, raster::pfR8G8B8.Get());
  if (!FrameBitmap_) return false;

  Accessor_ = scene::CreateRealFileAccessor();
  Accessor_->ProjectFolder = os::ExtractParentPath(ProjectFile, true);
  // The last argument is false only for the side that renders into a pool made elsewhere.
  Renderer_ = core::New<TXylVideoTransform>(MotionBlur, OptionA, OptionB, ColorCorrection,
                                            !Shared || SharedName.empty());
  if (!Renderer_->Setup(Accessor_.Get(), Project_.Get(), Fill, Geometry_.RenderSize, Geometry_.ViewRect)) {
    log->Add(u"Frame server: the renderer could not be set up");
    return false;
  }

  // The consuming side: the new pool's name is kept in SharedName so that it can be passed to the
  // process that renders. ProducerPool_ stays empty.
  if (Shared && SharedName.empty()) {
    auto pool = core::New<TSharedRenderPool>(UString(), FrameSize, kPoolMaxSlots);
    if (!pool->Monitor()) return false;
    SharedName = pool->Monitor()->Name();
    ConsumerPool_ = pool;
    return true;
  }
  if (Shared) {
    auto pool = core::New<TSharedRenderPool>(SharedName, FrameSize, kPoolMaxSlots);
    if (!pool->Monitor()) {
      log->Add(u"Frame server: the shared pool was not found: " + SharedName);
      return false;
    }
    ProducerPool_ = pool;
  } else {
    ProducerPool_ = core::New<TThreadRenderPool>(FrameSize, kThreadPoolSlots);
    ConsumerPool_ = ProducerPool_;
  }
  if (ProducerPool_->SlotCount() < 1) return false;
  // The thread starts last because Execute reads the members set above without a lock.
  return StartThread(TWorkMethod::Of<&TRenderMonitor::Execute>(this), false);
}

bool TRenderMonitor::GetFrame(int32_t Index, raster::TSysBitmap* Dest) {
  // Empty before Setup and on the side that only produces; the answer is then false.
  TRenderPool* pool = ConsumerPool_.Get();
  return pool && pool->GetFrame(Index, Dest);
}

bool TRenderMonitor::ReadFrame(int32_t Index, const TRenderPool::TFrameReader& Read) {
  TRenderPool* pool = ConsumerPool_.Get();
  return pool && pool->ReadFrame(Index, Read);
}

void TRenderMonitor::Terminate() {
  // Takes the pool this object works with: the producer's in a frame server, otherwise the
  // consumer's. Both are empty if Setup failed early. Execute tests for a stopped pool as well as
  // for the stop request, so either ends its loop.
  if (TRenderPool* pool = (Shared && ProducerPool_) ? ProducerPool_.Get() : ConsumerPool_.Get()) pool->Stop();
  TActiveMonitor::Terminate();
}

void TRenderMonitor::Execute() {
  core::TLog* log = core::GetLog();
  TRenderPool* pool = ProducerPool_.Get();
  const int32_t frames = FrameCountOf(Duration_, FramesPerSecond_);
  pool->BeginFrames(frames);
  int32_t i = 0, failures = 0;
  while (!StopRequested() && !pool->IsStopped() && i < frames) {
    double t = 0, t2 = 0;
    FrameTimesOf(i, FramesPerSecond_, Duration_, MotionBlur_, t, t2);
    // A failed frame is tried again, because i does not move on. The count goes back to 0 after a
    // success, so only failures in a row add up to the limit.
    if (!Renderer_->Render(t, t2, FrameBitmap_.Get())) {
      log->AddInt(u"Render Fail at Idx ", i);
      // A frame that keeps failing would hold the consumer for ever: give up.
      if (++failures >= kRenderAttempts) {
        log->AddInt(u"Frame server: gave up at frame ", i);
        Failed_ = true;
        pool->Stop();
        break;
      }
      continue;
    }
    failures = 0;
    int32_t next = i;
    // False means that the pool wants another frame, and next then holds its index: with i at 10
    // and next at 40, the frame just rendered is dropped and the loop goes on at 40. A next of
    // frames or more ends the loop.
    if (!pool->SyncFrameIndex(next)) {
      log->AddInts(u" Jump ", {i, frames});
      i = next;
      continue;
    }
    // Leaving here keeps i below frames, so the wait for the consumer further down is skipped.
    if (!pool->PutFrame(FrameBitmap_.Get(), Geometry_.DestRect)) break;
    FramesPut_.fetch_add(1);
    ++i;
  }
  pool->EndFrames();
  if (Shared && i >= frames) WaitUntilTaken(pool);
  // Reached on every way out of the loop, so Completion also runs after a stop or a failure;
  // Failed_ is set only when rendering was given up.
  PostBox_->Post(0, nullptr);
}

void TRenderMonitor::WaitUntilTaken(TRenderPool* Pool) {
  // The process's end stops the pool, and a stopped pool answers the
  // consumer's reads false: the last frames would be lost to a consumer that
  // reads slower than this loop renders. Only the tail of a show waits here,
  // until the consumer has taken them, stops the pool, or ends.
  for (;;) {
    if (StopRequested() || Pool->IsStopped()) return;
    bool held = false;
    // A slot index of 0 or more marks a slot that still holds a frame; one such slot is enough to
    // go on waiting.
    for (int32_t s = 0; s < Pool->SlotCount() && !held; ++s) held = Pool->SlotIndex(s) >= 0;
    if (!held) return;
    core::SleepMs(kTakenPollMs);
  }
}

void TRenderMonitor::HandlePost(int32_t, core::TRefObject*) {
  if (Completion) Completion(this);
}

// Returns the form that keeps the server running, or null after asking the application to end.
core::TRef<gui::TFormServices> RunFrameServerMode(const UString& Text) {
  TFrameServerParams p;
  core::TRef<TRenderMonitor> monitor;
  bool ok = ParseFrameServerParams(Text, p);
  if (ok) {
    monitor = core::New<TRenderMonitor>();
    monitor->Shared = true;
    monitor->SharedName = p.BlockName;
    // Field 5 or 6 of 0 gives no rate: Setup refuses it.
    const double fps = p.TimeScale != 0 ? double(p.TimeRate) / p.TimeScale : 0;
    ok = monitor->Setup(p.ProjectFile, p.Frame, p.Source, p.LimitSeconds, fps, (p.Flags & fsMotionBlur) != 0,
                        (p.Flags & fsOptionA) != 0, (p.Flags & fsOptionB) != 0,
                        (p.Flags & fsColorCorrection) != 0, (p.Flags & fsFill) != 0, false);
  }
  if (!ok) {
    // Nothing will ever complete: end the process's loop now.
    core::GetLog()->Add(u"Frame server: not started");
    if (monitor) monitor->Stop();
    if (core::TApplication* app = core::Application.load()) app->Terminate();
    return nullptr;
  }
  // Both callbacks hold plain pointers. A counted reference to the form inside the monitor, which
  // the form's panel frees, would keep the two alive for each other.
  core::TRef<gui::TFormServices> form =
      CreateServerForm(monitor.Get(), [m = monitor.Get()] { m->ReleaseResources(); });
  // The form outlives the monitor's posts: its panel frees the monitor.
  monitor->Completion = [f = form.Get()](TRenderMonitor*) { EndServerForm(f); };
  return form;
}

}  // namespace publish
