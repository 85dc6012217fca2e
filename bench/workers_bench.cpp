// Posting results from workers to the GUI thread: the application post box
// against a plain std::mutex + std::condition_variable queue, in one run.
//
// Throughput: 8 workers post 20000 items each; the main thread (the GUI
// thread) handles every item and checks its order. Latency: one worker posts
// one item at a time; the time from the post to the handler's start.
// The ratios printed at the end are post box / plain queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/custom_win_application.h"
#include "core/linked_units.h"

namespace {

// The post box and the plain queue each get a throughput and a latency benchmark, with the main
// thread as the sole consumer and std::thread workers as producers. The benchmarks leave their
// figures in g_Results, which main prints as ratios after the run. Throughput figures are stored
// as item counts and become rates once TRateReporter has divided them by the measured seconds. For
// latency, the consumer raises a counter that a PacedPoster thread follows, so one item is in
// flight at a time.
constexpr int kWorkers = 8;
constexpr int kEach = 20000;

using TClock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(TClock::now().time_since_epoch()).count();
}

// A figure stays 0 when its benchmark did not run, and main then leaves out that ratio line.
struct TResults {
  double BoxRate = 0, PlainRate = 0, BoxLatencyNs = 0, PlainLatencyNs = 0;
} g_Results;

// A worker that posts one item each time Go is raised, until Stop.
template <class F>
std::thread PacedPoster(std::atomic<int>& Go, std::atomic<bool>& Stop, F Post) {
  // Go and Stop are captured by reference, so the caller must join this thread before they go out
  // of scope; Post is copied.
  return std::thread([&Go, &Stop, Post] {
    int posted = 0;
    while (!Stop.load()) {
      // Go is a running total, not a flag: when it goes from 0 to 1, item 0 is posted and posted
      // becomes 1, which makes the thread yield again until Go is 2.
      if (Go.load() == posted) {
        std::this_thread::yield();
        continue;
      }
      Post(posted++);
    }
  });
}

// --- the post box ------------------------------------------------------------

class TItem : public core::TRefObject {
 public:
  TItem(int Seq, int64_t PostedNs) : Seq(Seq), PostedNs(PostedNs) {}
  const int Seq;
  const int64_t PostedNs;
};

// Handle runs inside the main thread's message processing, so these plain fields need no lock.
struct TReceiver {
  std::vector<int> Next = std::vector<int>(kWorkers, 0);
  int Received = 0;
  int64_t LatencySumNs = 0;
  bool InOrder = true;
  void Handle(int32_t Id, core::TRefObject* Data) {
    auto* item = static_cast<TItem*>(Data);
    // Order is checked per worker, as items of different workers may interleave freely. Next
    // advances even on a mismatch: sequence 0, 2, 1 fails at the 2 and again at the 1.
    if (item->Seq != Next[size_t(Id)]++) InOrder = false;
    LatencySumNs += NowNs() - item->PostedNs;
    ++Received;
  }
};

// One application for the program: there is only ever one per process.
core::TCustomWinApplication* App() {
  static core::TCustomWinApplication* app = core::Create<core::TCustomWinApplication>();
  return app;
}

void BM_PostBoxThroughput(benchmark::State& state) {
  core::TCustomWinApplication* app = App();
  for (auto _ : state) {
    // Each iteration needs a new receiver, because the workers number their items from 0 again.
    TReceiver receiver;
    core::TAppPostBox* box =
        core::NewPostBox(core::Postman(), core::TAppPostBox::THandler::Of<&TReceiver::Handle>(&receiver));
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([box, w] {
        for (int i = 0; i < kEach; ++i) box->Post(w, core::Create<TItem>(i, 0));
      });
    while (receiver.Received < kWorkers * kEach) app->WaitAndProcessMessage(-1);
    // The last item can be handled before its Post call has returned, so the workers are joined
    // before the box is closed and freed.
    for (std::thread& worker : workers) worker.join();
    if (!receiver.InOrder) state.SkipWithError("out of order");
    box->Close();
    box->Free();
  }
  state.SetItemsProcessed(state.iterations() * kWorkers * kEach);
  // Still a count here: 3 iterations give 480000, which the reporter turns into 960000 per second
  // if they took 0.5 s.
  g_Results.BoxRate = double(state.iterations()) * kWorkers * kEach;
}

void BM_PostBoxLatency(benchmark::State& state) {
  core::TCustomWinApplication* app = App();
  TReceiver receiver;
  core::TAppPostBox* box =
      core::NewPostBox(core::Postman(), core::TAppPostBox::THandler::Of<&TReceiver::Handle>(&receiver));
  std::atomic<int> go{0};
  std::atomic<bool> stop{false};
  std::thread worker =
      PacedPoster(go, stop, [box](int seq) { box->Post(0, core::Create<TItem>(seq, NowNs())); });
  int asked = 0;
  for (auto _ : state) {
    const int64_t before = receiver.LatencySumNs;
    go.store(++asked);
    while (receiver.Received < asked) app->WaitAndProcessMessage(-1);
    // With one item in flight, the growth of the sum is that item's latency; the time the worker
    // takes to notice go is not counted.
    state.SetIterationTime(double(receiver.LatencySumNs - before) * 1e-9);
  }
  // The worker spins until it sees stop, so joining without it would hang.
  stop = true;
  worker.join();
  g_Results.BoxLatencyNs = double(receiver.LatencySumNs) / std::max(1, receiver.Received);
  box->Close();
  box->Free();
}

// --- the plain queue ---------------------------------------------------------

struct TPlainItem {
  int Worker, Seq;
  int64_t PostedNs;
};

class TPlainQueue {
 public:
  void Push(TPlainItem* Item) {
    {
      std::lock_guard<std::mutex> guard(Lock_);
      Items_.push_back(Item);
    }
    // Notifying after the lock is released spares the woken consumer from blocking on it at once.
    Ready_.notify_one();
  }
  // Blocks while the queue is empty; the caller takes ownership of the item and deletes it.
  TPlainItem* Pop() {
    std::unique_lock<std::mutex> guard(Lock_);
    // The predicate covers spurious wake-ups and items pushed before the wait began.
    Ready_.wait(guard, [this] { return !Items_.empty(); });
    TPlainItem* item = Items_.front();
    Items_.pop_front();
    return item;
  }

 private:
  std::mutex Lock_;
  std::condition_variable Ready_;
  std::deque<TPlainItem*> Items_;
};

void BM_PlainQueueThroughput(benchmark::State& state) {
  for (auto _ : state) {
    TPlainQueue queue;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&queue, w] {
        for (int i = 0; i < kEach; ++i) queue.Push(new TPlainItem{w, i, 0});
      });
    std::vector<int> next(kWorkers, 0);
    bool inOrder = true;
    // Pops exactly as many items as are pushed, since one more Pop would wait forever.
    for (int received = 0; received < kWorkers * kEach; ++received) {
      TPlainItem* item = queue.Pop();
      if (item->Seq != next[size_t(item->Worker)]++) inOrder = false;
      delete item;
    }
    for (std::thread& worker : workers) worker.join();
    if (!inOrder) state.SkipWithError("out of order");
  }
  state.SetItemsProcessed(state.iterations() * kWorkers * kEach);
  g_Results.PlainRate = double(state.iterations()) * kWorkers * kEach;
}

void BM_PlainQueueLatency(benchmark::State& state) {
  TPlainQueue queue;
  std::atomic<int> go{0};
  std::atomic<bool> stop{false};
  std::thread worker = PacedPoster(go, stop, [&queue](int seq) {
    queue.Push(new TPlainItem{0, seq, NowNs()});
  });
  int asked = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    go.store(++asked);
    TPlainItem* item = queue.Pop();
    // Taken before the delete, so freeing the item is not measured.
    const int64_t latency = NowNs() - item->PostedNs;
    delete item;
    sum += latency;
    state.SetIterationTime(double(latency) * 1e-9);
  }
  stop = true;
  worker.join();
  g_Results.PlainLatencyNs = double(sum) / std::max(1, asked);
}

// The rates are items per wall second of each benchmark's own run.
class TRateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& run : Runs) {
      const double seconds = run.real_accumulated_time;
      // UseRealTime adds the "/real_time" suffix to the name; a changed registration must be
      // matched here, or the rate remains a plain count.
      if (run.benchmark_name() == "BM_PostBoxThroughput/real_time" && seconds > 0)
        g_Results.BoxRate /= seconds;
      if (run.benchmark_name() == "BM_PlainQueueThroughput/real_time" && seconds > 0)
        g_Results.PlainRate /= seconds;
    }
    ConsoleReporter::ReportRuns(Runs);
  }
};

}  // namespace

BENCHMARK(BM_PostBoxThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainQueueThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();
// Manual time makes the table show the values given to SetIterationTime instead of the whole loop
// pass.
BENCHMARK(BM_PostBoxLatency)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_PlainQueueLatency)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  TRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_Results.PlainRate > 0 && g_Results.BoxRate > 0)
    std::printf("throughput, 8 workers: post box %.0f/s, plain queue %.0f/s, ratio %.3f\n", g_Results.BoxRate,
                g_Results.PlainRate, g_Results.BoxRate / g_Results.PlainRate);
  if (g_Results.PlainLatencyNs > 0 && g_Results.BoxLatencyNs > 0)
    std::printf("post-to-handler latency: post box %.1f us, plain queue %.1f us, ratio %.3f\n",
                g_Results.BoxLatencyNs / 1000, g_Results.PlainLatencyNs / 1000,
                g_Results.BoxLatencyNs / g_Results.PlainLatencyNs);
  // Creates the application now if neither post box benchmark was selected.
  core::TCustomWinApplication* app = App();
  app->Terminate();
  app->Run();
  app->Free();
  return 0;
}
