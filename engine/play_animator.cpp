#include "engine/play_animator.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/application.h"
#include "core/exceptions.h"
#include "core/ticks.h"
#include "platform/window/monitors.h"
#include "render3d/draw_screen.h"

namespace engine {
namespace {

void RealSleep(uint32_t Ms) { core::SleepMs(Ms); }
std::atomic<TAnimatorSleepFunc> g_Sleep{&RealSleep};

}  // namespace

void SetAnimatorSleep(TAnimatorSleepFunc Sleep) { g_Sleep.store(Sleep ? Sleep : &RealSleep); }

uint32_t AnimatorFramePeriod() {
  platform::TMonitorInfo Info;
  const int32_t Rate = platform::GetMonitorInfo(0, Info) ? Info.RefreshRate : 0;
  return render3d::FrameIntervalForRate(Rate);
}

double AnimatorDisplayPeriod() {
  platform::TMonitorInfo Info;
  const int32_t Rate = platform::GetMonitorInfo(0, Info) ? Info.RefreshRate : 0;
  // No display refreshes slower than kSlowestDisplayRate: a lower rate is a
  // placeholder (a virtual display's 1 Hz), and taking it would sleep up to
  // a second between ticks, with input unread all that time.
  return 1000.0 / (Rate >= kSlowestDisplayRate ? Rate : 60);
}

TPlayAnimator::TPlayAnimator(gui::TFormServices* AOwner, TTimeSource ATimeSource)
    : Owner(AOwner), TimeSource(std::move(ATimeSource)) {
  if (Owner && Owner->Events) Owner->Events->Add(0, this);
  if (!TimeSource) TimeSource = [] { return double(core::TimeGetTime64()); };
  OwnerBusy = [this] { return gui::HasModalOrMenu(Owner); };
  if (core::TApplication* App = core::Application.load())
    EventId = App->Add(core::TEventHandler::Of<&TPlayAnimator::Run>(this));
  FramePeriod = AnimatorFramePeriod();
  DisplayPeriod = AnimatorDisplayPeriod();
}

void TPlayAnimator::Dispose() {
  XYL_ASSERT(!Posted_ && Paused_, "TPlayAnimator: disposed while running");
  if (OwnerTimer_) {
    // A tick already queued holds the timer, not this animator.
    OwnerTimer_->SetEnabled(false);
    OwnerTimer_->SetOnTimer(nullptr);
  }
  OwnerTimer_.Reset();
  if (core::TApplication* App = core::Application.load(); App && EventId)
    App->RemoveItem(EventId, core::TEventHandler::Of<&TPlayAnimator::Run>(this));
  Owner = nullptr;
  os::TEventHandler::Dispose();
}

void TPlayAnimator::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == 0 && Owner && Sender == Owner) {
    Owner = nullptr;
    OwnerGone = true;
  }
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
}

void TPlayAnimator::SetPaused(bool Paused) {
  if (Paused == Paused_) return;
  Paused_ = Paused;
  if (!Paused_ && !Posted_) Post();
  if (OnPausedChanged) OnPausedChanged(this);
}

void TPlayAnimator::Post() {
  core::TApplication* App = core::Application.load();
  if (!App || !EventId) return;
  // The queued run holds a reference: an owner that lets go of a paused
  // animator before the run comes does not free it under the run.
  _AddRef();
  Posted_ = true;
  if (!App->Post(EventId, nullptr)) {
    Posted_ = false;
    _Release();
  }
}

void TPlayAnimator::Run(core::TRefObject*, uint32_t Id, core::TRefObject*) {
  XYL_ASSERT(Id == EventId && Posted_, "TPlayAnimator: a run that is not its own");
  // Takes over the reference the post took.
  core::TRef<TPlayAnimator> Hold = core::TRef<TPlayAnimator>::Adopt(this);
  if (!Paused_ && Owner && OwnerBusy && OwnerBusy())
    WaitForOwner();
  else
    Loop();
  Posted_ = false;
}

void TPlayAnimator::Loop() {
  Resync = true;
  if (Paused_) return;
  core::TApplication* App = core::Application.load();
  double Offset = 0;
  // The next tick's due time; NaN: the next tick starts the grid.
  double Due = std::nan("");
  for (;;) {
    const double T = TimeSource();
    if (std::isnan(Due)) Due = T;
    if (Resync) {
      Offset = CurrentTime - T;
      Resync = false;
    } else {
      CurrentTime = T + Offset;
    }
    if (OnTick) OnTick(CurrentTime, Paused_);
    if (App) App->ProcessMessages();
    if (OwnerGone || Paused_) break;
    // No busy wake while the picture is still: the loop waits until it
    // changes (rounded up, so the tick finds the change), MaxStillWaitMs
    // passed (the owner's clock and reports move on) or a message came that
    // may change it; one that leaves it as it is (a timer's) waits on, up
    // to StillLookMs after the last tick.
    bool Waited = false;
    for (double Still; StillFor && App && (Still = StillFor()) > 0;) {
      const bool Came = App->WaitForMessage(int32_t(std::min(std::ceil(Still), double(MaxStillWaitMs))));
      App->ProcessMessages();
      Waited = true;
      if (!Came || OwnerGone || Paused_ || App->Terminated()) break;
      // What a message did may not show in the answer: a tick now and then
      // looks at the picture again.
      if (TimeSource() - T >= StillLookMs) break;
    }
    if (Waited) {
      if (OwnerGone || Paused_ || App->Terminated()) break;
      Due = std::nan("");
      continue;
    }
    const double Now = TimeSource();
    Due += DisplayPeriod;
    // Sleeping until the next due time: a present that does not block (a
    // virtual display, software rendering) would otherwise spin a core, or
    // present faster than the display shows.
    if (Now - T >= std::max(3.0 * FramePeriod, 50.0)) {
      Resync = true;
      Due = std::nan("");
    } else if (Now < Due) {
      g_Sleep.load()(uint32_t(std::lround(Due - Now)));
    } else if (Now - Due >= 2 * DisplayPeriod) {
      Due = std::nan("");
    }
    if (!App || App->Terminated()) break;
  }
}

void TPlayAnimator::WaitForOwner() {
  core::TApplication* App = core::Application.load();
  if (!App || OwnerTimer_) return;
  OwnerTimer_ = core::TRef<core::TThreadTimer>::Adopt(core::Create<core::TThreadTimer>(App, 0, core::kNoEventId));
  OwnerTimer_->SetInterval(OwnerCheckMs);
  OwnerTimer_->SetOnTimer(core::TCustomTimer::TTimerEvent::Of<&TPlayAnimator::OwnerCheck>(this));
  OwnerTimer_->SetEnabled(true);
}

void TPlayAnimator::OwnerCheck(core::TCustomTimer*) {
  if (Owner && !OwnerGone && OwnerBusy && OwnerBusy()) return;
  OwnerTimer_->SetEnabled(false);
  OwnerTimer_.Reset();
  if (!Paused_ && !Posted_ && !OwnerGone) Post();
}

}  // namespace engine
