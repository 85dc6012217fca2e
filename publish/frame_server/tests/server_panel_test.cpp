// The hidden form of a server process: its panel holds the server; the
// server's completion ends the form with result 1 and the application;
// releasing the form stops the server, waits for its worker, releases its
// resources and frees it. Then the "-frameserver" mode in this process with
// a consumer of the test's own: a consumer that goes away ends the mode,
// and a form released while the loop waits for room stops it.
#include "publish/frame_server/server_panel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/tests/worker_test_support.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "os/folder_operations.h"
#include "publish/encoder/render_pool.h"
#include "publish/frame_server/render_monitor.h"
#include "publish/frame_server/tests/frame_server_test_support.h"

namespace publish {
namespace {

using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;
using test_support::ShowText;
using test_support::TTempFolder;

// A server whose worker runs until it is asked to stop; what happened to it
// is counted in Log, which outlives it.
struct TServerLog {
  std::atomic<int32_t> WorkerEnded{0}, Released{0}, Freed{0};
  std::atomic<bool> ReleasedAfterWorker{false};
};

class TIdleServer : public core::TActiveMonitor {
 public:
  explicit TIdleServer(TServerLog* Log) : Log_(Log) {}
  bool Start() { return StartThread(TWorkMethod::Of<&TIdleServer::Execute>(this), false); }
  void ReleaseResources() {
    Log_->ReleasedAfterWorker = Log_->WorkerEnded.load() == 1;
    Log_->Released.fetch_add(1);
  }

 protected:
  void Dispose() override {
    Terminate();
    WaitFor();
    Log_->Freed.fetch_add(1);
    core::TActiveMonitor::Dispose();
  }

 private:
  void Execute() {
    while (!StopRequested()) core::SleepMs(1);
    Log_->WorkerEnded.fetch_add(1);
  }
  TServerLog* Log_;
};

core::TRef<gui::TFormServices> IdleServerForm(TServerLog& Log, bool Start) {
  auto server = core::New<TIdleServer>(&Log);
  if (Start) {
    EXPECT_TRUE(server->Start());
  }
  return CreateServerForm(server.Get(), [s = server.Get()] { s->ReleaseResources(); });
}

TEST(ServerPanel, IsTheContentOfAHiddenFormAndHoldsTheServer) {
  TTestApplication app;
  TServerLog log;
  core::TRef<gui::TFormServices> form = IdleServerForm(log, false);
  TServerPanel* panel = ServerPanelOf(form.Get());
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->Parent, form->RootControl);
  EXPECT_EQ(panel->Form(), form.Get());
  EXPECT_NE(ServerOf<TIdleServer>(form.Get()), nullptr);
  EXPECT_EQ(ServerOf<TRenderMonitor>(form.Get()), nullptr);  // not that kind
  EXPECT_FALSE(form->GetVisible());
  EXPECT_EQ(ServerPanelOf(nullptr), nullptr);
  EXPECT_EQ(log.Freed.load(), 0);
}

// Whether the worker ran or never started, the panel's end stops it first,
// then releases the resources, then frees the server.
TEST(ServerPanel, ReleasingTheFormStopsTheServerWaitsReleasesAndFreesIt) {
  for (const bool started : {true, false}) {
    TTestApplication app;
    TServerLog log;
    core::TRef<gui::TFormServices> form = IdleServerForm(log, started);
    form.Reset();
    EXPECT_EQ(log.WorkerEnded.load(), started ? 1 : 0) << started;
    EXPECT_EQ(log.Released.load(), 1) << started;
    EXPECT_EQ(log.ReleasedAfterWorker.load(), started) << started;
    EXPECT_EQ(log.Freed.load(), 1) << started;
  }
}

// The completion: result 1, and the process's main form ending ends the
// application, so its message loop returns. The server stays until the form
// is released.
TEST(ServerPanel, EndingTheFormGivesResultOneAndEndsTheApplication) {
  TTestApplication app;
  TServerLog log;
  core::TRef<gui::TFormServices> form = IdleServerForm(log, true);
  ASSERT_EQ(form->CloseMode, 1);  // the first form of the process
  EXPECT_EQ(ServerFormResult(form.Get()), 0);
  EXPECT_FALSE(app->GetTerminated());
  EndServerForm(form.Get());
  EXPECT_EQ(ServerFormResult(form.Get()), 1);
  EXPECT_TRUE(ServerPanelOf(form.Get())->Ended());
  EXPECT_TRUE(ProcessUntil(app, [&] { return app->GetTerminated(); }));
  EXPECT_EQ(log.Freed.load(), 0);
  form.Reset();
  EXPECT_EQ(log.Freed.load(), 1);
  EXPECT_EQ(ServerFormResult(nullptr), 0);
  EndServerForm(nullptr);  // nothing to end
}

// The "-frameserver" mode against a shared pool of the test's own.
class FrameServerMode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Folder.Path.empty());
    // The mode opens projects with the button folder beside the program, as
    // the build makes it beside the programs (not beside the test programs).
    std::error_code e;
    std::filesystem::create_directories(core::UTF16ToUTF8(os::ExePath()) + "All/Buttons", e);
    // Why a set-up was refused goes to stderr (with XYL_DEBUG_OUTPUT set).
    core::SetLog(core::Create<core::TDebugLog>());
    test_support::StartRendering();
  }
  void TearDown() override {
    test_support::StopRendering();
    core::SetLog(nullptr);
  }
  // 25 fps, 64 x 48, the whole show.
  static std::string Params(const core::UString& Block, const std::string& Show) {
    return core::UTF16ToUTF8(Block) + "|64|48|0|0|1|25|0|0|" + Show;
  }
  TTempFolder Folder;
  TTestApplication App;
};

// The consumer takes a frame and goes away (stops the pool): the loop ends,
// its completion ends the form with result 1 and the application; releasing
// the form then frees the monitor and everything it held.
TEST_F(FrameServerMode, AConsumerThatGoesAwayEndsTheFormWithResultOne) {
  const std::string show = Folder.Write("show.xyl", ShowText({{20000, 0x0000FF}}));
  auto consumer = core::New<TSharedRenderPool>(core::UString(), raster::TSize{64, 48}, kPoolMaxSlots);
  ASSERT_NE(consumer->Monitor(), nullptr);
  core::TRef<gui::TFormServices> form =
      RunFrameServerMode(core::UTF8ToUTF16(Params(consumer->Monitor()->Name(), show)));
  ASSERT_NE(form, nullptr);
  core::TRef<TRenderMonitor> monitor(ServerOf<TRenderMonitor>(form.Get()));
  ASSERT_NE(monitor, nullptr);
  // The renderer of another process's pool draws through this (the GUI)
  // thread: the consumer reads on one of its own.
  std::atomic<bool> got{false};
  std::thread reader([&] {
    auto dest = raster::CreateSysBitmap({64, 48}, raster::pfR8G8B8.Get());
    got = consumer->GetFrame(0, dest.Get());
    consumer->Stop();
  });
  const bool ended = ProcessUntil(App, [&] { return App->GetTerminated(); });
  if (!ended) consumer->Stop();
  reader.join();
  EXPECT_TRUE(ended) << "the form did not end";
  EXPECT_TRUE(got);
  EXPECT_EQ(ServerFormResult(form.Get()), 1);
  EXPECT_FALSE(monitor->Failed());
  form.Reset();
  EXPECT_EQ(monitor->RefCount(), 1);  // the panel let go of its reference
  EXPECT_EQ(monitor->State(), core::TActiveMonitor::stDone);
  EXPECT_EQ(monitor->ProducerPool(), nullptr);
  EXPECT_EQ(monitor->Renderer(), nullptr);
  EXPECT_EQ(monitor->Project(), nullptr);
}

// A consumer that never reads: the loop fills the slots and waits for room.
// Releasing the form (the process ends) stops it there and frees all.
TEST_F(FrameServerMode, ReleasingTheFormStopsALoopThatWaitsForRoom) {
  const std::string show = Folder.Write("show.xyl", ShowText({{20000, 0x0000FF}}));
  auto consumer = core::New<TSharedRenderPool>(core::UString(), raster::TSize{64, 48}, kPoolMaxSlots);
  ASSERT_NE(consumer->Monitor(), nullptr);
  core::TRef<gui::TFormServices> form =
      RunFrameServerMode(core::UTF8ToUTF16(Params(consumer->Monitor()->Name(), show)));
  ASSERT_NE(form, nullptr);
  core::TRef<TRenderMonitor> monitor(ServerOf<TRenderMonitor>(form.Get()));
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(ProcessUntil(App, [&] { return monitor->FramesPut() == kPoolMaxSlots; }));
  EXPECT_EQ(monitor->State(), core::TActiveMonitor::stRunning);
  form.Reset();
  EXPECT_EQ(monitor->RefCount(), 1);
  EXPECT_EQ(monitor->State(), core::TActiveMonitor::stDone);
  EXPECT_EQ(monitor->ProducerPool(), nullptr);
  EXPECT_EQ(monitor->FramesPut(), kPoolMaxSlots);
}

// A refused string or set-up makes no form and ends the application at once.
TEST_F(FrameServerMode, ARefusedSetupMakesNoFormAndEndsTheApplication) {
  const std::string show = Folder.Write("show.xyl", ShowText({{20000, 0x0000FF}}));
  EXPECT_EQ(RunFrameServerMode(core::UTF8ToUTF16(Params(u"not-a-guid", show))), nullptr);
  EXPECT_TRUE(ProcessUntil(App, [&] { return App->GetTerminated(); }));
}

}  // namespace
}  // namespace publish
