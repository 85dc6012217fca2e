// The monitor wait and lock, the drop-target start-up, bitmap views, integer
// arrays and the multi-timer's entries.
#include "render3d/support_routines.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/monitors.h"
#include "core/multi_timer.h"
#include "core/ticks.h"
#include "graphics/raster/raster_units.h"
#include "os/drag_drop.h"

namespace render3d {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - Start).count();
}

// A worker that runs until released; disposing the monitor lowers the count.
class TIdleMonitor : public core::TActiveMonitor {
 public:
  bool Start() { return StartThread(TWorkMethod::Of<&TIdleMonitor::Run>(this), false); }
  std::atomic<bool> Release{false};

 private:
  void Run() {
    while (!Release.load()) core::SleepMs(1);
  }
};

TEST(MonitorWait, NoneActiveAnswersAtOnce) {
  ASSERT_EQ(core::ActiveThreadCount(), 0);
  const auto start = Clock::now();
  EXPECT_EQ(WaitForActiveMonitors(10000), 0);
  EXPECT_LT(MsSince(start), 5);
}

TEST(MonitorWait, DisposedAfter25MsEndsTheWait) {
  TIdleMonitor* monitor = core::Create<TIdleMonitor>();
  ASSERT_TRUE(monitor->Start());
  // Timed from before the disposer starts: a busy machine may run its whole
  // sleep before this thread gets to look at the clock.
  const auto start = Clock::now();
  std::thread disposer([monitor] {
    core::SleepMs(25);
    monitor->Release = true;
    monitor->WaitFor();
    monitor->Free();
  });
  EXPECT_EQ(WaitForActiveMonitors(10000), 0);
  const int64_t took = MsSince(start);
  disposer.join();
  EXPECT_GE(took, 25);
  // About 30 ms on an idle machine; under a loaded one (286 ms seen with
  // three test programs beside other builds) still far below the 10 s limit:
  // the disposal, not the time-out, ended the wait.
  EXPECT_LT(took, 2000);
}

TEST(MonitorWait, NeverDisposedTimesOut) {
  TIdleMonitor* monitor = core::Create<TIdleMonitor>();
  ASSERT_TRUE(monitor->Start());
  auto start = Clock::now();
  EXPECT_EQ(WaitForActiveMonitors(100), 1);
  const int64_t took = MsSince(start);
  // The wait counts whole milliseconds of the tick counter: its first tick
  // may be almost over when it starts, so it can end up to 1 ms early.
  EXPECT_GE(took, 99);
  EXPECT_LT(took, 1000);  // 100 to 120 ms on an idle machine; a loaded one takes longer
  start = Clock::now();
  EXPECT_EQ(WaitForActiveMonitors(0), 1);  // one sleep, even with no time at all
  EXPECT_GE(MsSince(start), 9);
  monitor->Release = true;
  monitor->WaitFor();
  monitor->Free();
  EXPECT_EQ(WaitForActiveMonitors(1000), 0);
}

// The counter wraps during the wait: the unsigned difference still ends it.
std::atomic<uint32_t> g_ClockBase{0};
uint32_t NearWrap() {
  static const auto start = Clock::now();
  return g_ClockBase.load() + uint32_t(MsSince(start));
}

TEST(MonitorWait, WrapOfTheClockStillTimesOut) {
  g_ClockBase = 0xFFFFFFFFu - 30 - uint32_t(NearWrap());
  core::SetTickSource32(&NearWrap);
  TIdleMonitor* monitor = core::Create<TIdleMonitor>();
  ASSERT_TRUE(monitor->Start());
  const auto start = Clock::now();
  EXPECT_EQ(WaitForActiveMonitors(80), 1);
  const int64_t took = MsSince(start);
  core::SetTickSource32(nullptr);
  EXPECT_GE(took, 79);  // whole milliseconds, as above
  EXPECT_LT(took, 300);
  monitor->Release = true;
  monitor->WaitFor();
  monitor->Free();
}

TEST(MonitorLock, EnterAndLeave) {
  ASSERT_TRUE(core::GlobalMonitorLock());
  LeaveMonitorsLock();
  std::atomic<bool> taken{false};
  std::thread other([&] {
    taken = core::GlobalMonitorLock();
    if (taken) LeaveMonitorsLock();
  });
  other.join();
  EXPECT_TRUE(taken.load());
}

TEST(SameIntArrays, Table) {
  struct TCase {
    std::vector<int32_t> A, B;
    bool Same;
  };
  const TCase cases[] = {
      {{}, {}, true},   {{1, 2}, {1, 2}, true}, {{1, 2}, {1, 2, 3}, false}, {{1, 2, 3}, {1, 2, 4}, false},
      {{}, {0}, false}, {{-5}, {-5}, true}};
  for (const TCase& c : cases) {
    EXPECT_EQ(SameIntArrays(c.A, c.B), c.Same);
    EXPECT_EQ(SameIntArrays(c.B, c.A), c.Same);
  }
}

TEST(BitmapParams, ShareTheBitmapsRows) {
  raster::EnsureRasterUnits();
  core::TRef<raster::TSysDirectWrapper> bitmap = raster::CreateWrappedBitmap(100, 50, raster::pfA8R8G8B8);
  raster::TBitmapParams params;
  BitmapParamsFromBitmap(params, bitmap.Get());
  EXPECT_EQ(params.Width, 100);
  EXPECT_EQ(params.Height, 50);
  EXPECT_EQ(params.BitsPerPixel, 32);
  ASSERT_EQ(params.ScanLines.size(), 50u);
  EXPECT_EQ(params.ScanLines[0], bitmap->ScanLines8(0));
  params.ScanLines[3][4 * 7] = 0x5A;
  EXPECT_EQ(bitmap->ScanLines8(3)[4 * 7], 0x5A);
  core::TRef<raster::TSysDirectWrapper> rgb = raster::CreateWrappedBitmap(4, 2, raster::pfR8G8B8);
  BitmapParamsFromBitmap(params, rgb.Get());
  EXPECT_EQ(params.BitsPerPixel, 24);
  EXPECT_EQ(params.ScanLines.size(), 2u);
}

class TFormOf : public os::TFormServices {
 public:
  explicit TFormOf(uintptr_t Window) : Window_(Window) {}
  uintptr_t DrawnFormWindow() const override { return Window_; }

 private:
  uintptr_t Window_;
};

TEST(DragDropStart, DrawnFormsGetTargetsAfterStart) {
  core::TRef<TFormOf> drawn = core::New<TFormOf>(42), other = core::New<TFormOf>(0);
  os::TDropTargetFactory saved = os::DropTargetFactory();
  os::SetDropTargetFactory(nullptr);
  EXPECT_FALSE(os::CreateDragDropTarget(drawn.Get()));  // the default answers nil
  StartWinOsDragDrop();
  core::TRef<os::TDragDropTarget> target = os::CreateDragDropTarget(drawn.Get());
  ASSERT_TRUE(target);
  auto* win = dynamic_cast<os::TWinDragDropTarget*>(target.Get());
  ASSERT_TRUE(win);
  EXPECT_EQ(win->Window(), 42u);
  EXPECT_FALSE(win->Registered());  // no such window in the window layer
  EXPECT_FALSE(win->ShowDragImage);
  EXPECT_FALSE(os::CreateDragDropTarget(other.Get()));
  EXPECT_FALSE(os::CreateDragDropTarget(nullptr));
  // Outside a drag nothing is offered.
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  EXPECT_FALSE(win->HasFormat(os::dkFiles));
  EXPECT_FALSE(win->GetData(list.Get()));
  EXPECT_EQ(win->Detach(), 42u);
  EXPECT_EQ(win->Window(), 0u);
  EndWinOsDragDrop();
  EXPECT_EQ(os::DropTargetFactory(), &os::CreateWinDropTarget);  // the end leaves it
  os::SetDropTargetFactory(saved);
}

// The process ends with drop targets alive in statics and with a static's
// end asking the factory and taking the monitors' lock: the exit is clean.
TEST(DragDropStart, ExitWithTargetsAliveEndsCleanly) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct TLateUser {
      ~TLateUser() {
        core::TRef<TFormOf> form = core::New<TFormOf>(7);
        core::TRef<os::TDragDropTarget> late = os::CreateDragDropTarget(form.Get());
        if (core::GlobalMonitorLock()) LeaveMonitorsLock();
        EndWinOsDragDrop();
      }
    };
    static TLateUser lateUser;
    StartWinOsDragDrop();
    static core::TRef<TFormOf> form = core::New<TFormOf>(9);
    static core::TRef<os::TDragDropTarget> target = os::CreateDragDropTarget(form.Get());
    std::exit(target ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The multi-timer's entries: interval, the caller's value, the callback, and
// start and due ticks in 32 bits (the due tick wrapping).
class TManualTimer : public core::TCustomTimer {};

TEST(MultiTimerEvent, FieldsAndTicks) {
  static std::atomic<uint32_t> now{0xFFFFFFF0u};
  core::SetTickSource32(+[]() -> uint32_t { return now.load(); });
  const core::TTimerFactory savedFactory = core::TimerFactory;
  core::TimerFactory = +[]() -> core::TCustomTimer* { return core::Create<TManualTimer>(); };
  {
    core::TRef<core::TMultiTimer> timer = core::New<core::TMultiTimer>();
    core::TMultiTimerEvent* event = timer->Add({}, 40, 0x1234u);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->Interval, 40);
    EXPECT_EQ(event->Param, 0x1234u);  // stored unchanged
    EXPECT_EQ(event->FireCount, 0);
    EXPECT_EQ(event->Skipped, 0);
    EXPECT_EQ(event->StartTicks, 0xFFFFFFF0u);  // the low 32 bits of the clock
    EXPECT_EQ(event->Due, 0x18u);               // start + interval, wrapped
    timer->Unpin(event);
  }
  core::TimerFactory = savedFactory;
  core::SetTickSource32(nullptr);
}

}  // namespace
}  // namespace render3d
