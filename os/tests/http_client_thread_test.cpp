/*
 * Drives the threaded HTTP client against a local test server and checks the status, text and
 * stream handed to its result handler. A test starts a request, then processes the application's
 * messages until the handler has recorded enough statuses. A reported result does not yet mean a
 * free worker, so a test that goes on with the same object also waits until it is no longer busy.
 * The suite shares one server, while the client object and the recorded outcome are new for each
 * test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "os/http_client.h"
#include "os/http_get.h"
#include "platform/net/tests/http_test_server.h"

namespace os {
namespace {

using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;
using net_test::TTestServer;

// What the GUI thread was handed.
struct TOutcome {
  // One entry for each reported result, in order of arrival. WaitFor counts these, so assigning a
  // new TOutcome starts the count again at 0.
  std::vector<int32_t> Statuses;
  std::string Result;
  // Written when the result brings a memory stream. Without one the bytes of an earlier result
  // stay, so HadStream tells the two cases apart.
  std::string StreamBytes;
  bool HadStream = false;
  int Progress = 0;
  // -1 means no progress report came; a body without a declared length reports 0.
  int64_t LastTotal = -1;
};

class HttpClientThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Server = new TTestServer(); }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(Server->Running());
    // Keeps a proxy named in the environment from taking the requests to the local server.
    setenv("no_proxy", "127.0.0.1", 1);
    thread = core::Create<THTTPClientThread>();
    // Both handlers capture this fixture, so the client must be gone before the fixture's members
    // are. TearDown sees to that.
    thread->OnResult = onResult;
    thread->OnProgress = onProgress;
  }
  // Also runs with a null pointer, after a test that has released the client itself.
  void TearDown() override { core::TerminateAndFree(thread); }

  // Waits for the Nth result.
  bool WaitFor(size_t Count) {
    // Counts from the last reset of outcome and takes results that are already there, so a second
    // request without a reset needs WaitFor(2).
    return ProcessUntil(app, [&] { return outcome.Statuses.size() >= Count; });
  }
  // Needed before the next request on the same object: a result can be reported while the worker
  // is still winding down, and a busy object refuses requests.
  bool WaitIdle() {
    return ProcessUntil(app, [&] { return !thread->Busy(); });
  }

  static TTestServer* Server;
  TTestApplication app;
  TOutcome outcome;
  std::function<void(int64_t)> progressAction;
  THTTPClientThread* thread = nullptr;
  std::function<void(THTTPClientThread*, int32_t, const core::TByteString&, core::TStream*)> onResult =
      [this](THTTPClientThread*, int32_t Status, const core::TByteString& Result, core::TStream* Stream) {
        outcome.Statuses.push_back(Status);
        outcome.Result = std::string(Result.View());
        outcome.HadStream = Stream != nullptr;
        // The cast gives null for a null stream too, so a text result passes through here without
        // a check of its own.
        if (auto* m = dynamic_cast<core::TMemoryStream*>(Stream))
          outcome.StreamBytes.assign(reinterpret_cast<const char*>(m->Memory()), size_t(m->Size()));
        core::FreeAndNilObj(Stream);  // the handler owns it
      };
  std::function<void(THTTPClientThread*, int64_t, int64_t)> onProgress = [this](THTTPClientThread*, int64_t Position,
                                                                                  int64_t Total) {
    ++outcome.Progress;
    outcome.LastTotal = Total;
    // Runs inside the progress report, which lets a test cancel in the middle of a transfer.
    if (progressAction) progressAction(Position);
  };
};
TTestServer* HttpClientThread::Server = nullptr;

TEST_F(HttpClientThread, DownloadsAndTextsArriveWhole) {
  for (int size : {1024, 50 << 20}) {
    // Without the reset the status of the first round would satisfy WaitFor(1) in the second,
    // before its 52428800 bytes had arrived.
    outcome = TOutcome();
    ASSERT_TRUE(thread->RequestDownload(Server->Url("/size/" + std::to_string(size)), core::Create<core::TMemoryStream>(), 20000));
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(outcome.Statuses[0], HttpStatusSucceeded);
    EXPECT_EQ(outcome.Result, "OK");
    // Fatal on purpose: the pattern check below reads size bytes from the buffer and would run
    // past the end of a shorter one.
    ASSERT_EQ(outcome.StreamBytes.size(), size_t(size));
    EXPECT_TRUE(net_test::MatchesPattern(reinterpret_cast<const uint8_t*>(outcome.StreamBytes.data()), size_t(size)));
    ASSERT_TRUE(WaitIdle());
  }
  outcome = TOutcome();
  ASSERT_TRUE(thread->RequestText(Server->Url("/size/1024")));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusSucceeded);
  EXPECT_EQ(outcome.Result.size(), 1024u);
  EXPECT_FALSE(outcome.HadStream);
}

TEST_F(HttpClientThread, TextWithoutLengthIsReadAndItsDownloadReportsTotalZero) {
  ASSERT_TRUE(thread->RequestText(Server->Url("/nolen/3000")));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusSucceeded);
  EXPECT_EQ(outcome.Result.size(), 3000u);
  ASSERT_TRUE(WaitIdle());
  outcome = TOutcome();
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/nolen/3000"), core::Create<core::TMemoryStream>(), 0));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusSucceeded);
  EXPECT_GT(outcome.Progress, 0);
  // 0 stands for an unknown total. The -1 set by the reset would mean that no report had come.
  EXPECT_EQ(outcome.LastTotal, 0);
}

TEST_F(HttpClientThread, ErrorPageFailsAndTheStreamKeepsWhatItHeld) {
  auto* stream = core::Create<core::TMemoryStream>();
  // Bytes written beforehand show that a failed download neither empties the caller's stream nor
  // adds the error page to it.
  stream->WriteAnsiString("kept");
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/status/404"), stream, 0));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusFailed);
  EXPECT_EQ(outcome.StreamBytes, "kept");
  ASSERT_TRUE(WaitIdle());
  outcome = TOutcome();
  ASSERT_TRUE(thread->RequestText(Server->Url("/status/404")));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusFailed);
}

TEST_F(HttpClientThread, ShortBodyAndHugeDeclaredLengthFail) {
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/short"), core::Create<core::TMemoryStream>(), 0));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusFailed);
  // The part of the body that came before the break must not reach the handler.
  EXPECT_TRUE(outcome.StreamBytes.empty());
  ASSERT_TRUE(WaitIdle());
  // 10 GB declared: refused before a byte is read (no progress at all).
  outcome = TOutcome();
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/huge"), core::Create<core::TMemoryStream>(), 0));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusFailed);
  EXPECT_TRUE(outcome.StreamBytes.empty());
  EXPECT_EQ(outcome.Progress, 0);
}

TEST_F(HttpClientThread, StallTimesOutFreesTheWorkerAndTheNextRequestSucceeds) {
  // The last argument is the time-out. The server stalls for longer, so the client has to report
  // before the transfer ends.
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/stall"), core::Create<core::TMemoryStream>(), 300));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusTimedOut);
  EXPECT_FALSE(outcome.HadStream);
  // The late result is dropped (with its stream), then the object serves again.
  ASSERT_TRUE(WaitIdle());
  // Looked at once the worker is idle, when a late second result would have raised the count to 2.
  EXPECT_EQ(outcome.Statuses.size(), 1u);
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/size/100"), core::Create<core::TMemoryStream>(), 5000));
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(outcome.Statuses[1], HttpStatusSucceeded);
  EXPECT_EQ(outcome.StreamBytes.size(), 100u);
}

TEST_F(HttpClientThread, CancelEndsWithStatusTwo) {
  // Cancels from within the first progress report. If 50000 bytes from this path take about 0.25
  // s, 200000 take about a second, so the transfer is still running then.
  progressAction = [this](int64_t) { thread->Cancel(); };
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/slow/200000"), core::Create<core::TMemoryStream>(), 0));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusCancelled);
  EXPECT_TRUE(outcome.StreamBytes.empty());
  progressAction = nullptr;
}

TEST_F(HttpClientThread, CancelOfAStalledTransferEndsIt) {
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/stall"), core::Create<core::TMemoryStream>(), 0));
  // A first report proves that the body has begun, so the cancel meets a transfer that is waiting
  // for more data. With a time-out of 0 nothing else on the client's side would end it.
  ASSERT_TRUE(ProcessUntil(app, [&] { return outcome.Progress > 0; }));
  thread->Cancel();
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusCancelled);
}

// A cancel given after the text request's own check but before its transfer
// starts: the transfer must not start (a stall would then end only by the
// time-out, status 3, or not at all).
TEST_F(HttpClientThread, CancelJustBeforeATextTransferStartsIsKept) {
  // Static, so that the hook's lambda can reach the client without a capture.
  static THTTPClientThread* target;
  target = thread;
  SetTextRequestStartHook([] { target->Cancel(); });
  ASSERT_TRUE(thread->RequestText(Server->Url("/stall")));
  // The result is kept and checked after the hook is cleared. A failed assertion here would leave
  // the test with the hook still set, and later text requests would cancel through a stale
  // pointer.
  const bool ended = WaitFor(1);
  SetTextRequestStartHook(nullptr);
  ASSERT_TRUE(ended);
  EXPECT_EQ(outcome.Statuses[0], HttpStatusCancelled);
  EXPECT_TRUE(outcome.Result.empty());
  // The cancel belonged to that request: the next one runs.
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(thread->RequestText(Server->Url("/size/10")));
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(outcome.Statuses[1], HttpStatusSucceeded);
  EXPECT_EQ(outcome.Result.size(), 10u);
}

// A download (no time-out) from a server that never sends its headers: a
// cancel ends it there, and the object serves the next request.
TEST_F(HttpClientThread, CancelWhileTheServerSendsNoHeadersEndsTheDownload) {
  auto* stream = core::Create<core::TMemoryStream>();
  stream->WriteAnsiString("kept");
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/hostile/silent"), stream, 0));
  // A fixed wait, since without headers there is no progress report to wait for.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request waits for headers by now
  thread->Cancel();
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusCancelled);
  EXPECT_EQ(outcome.StreamBytes, "kept");
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/size/100"), core::Create<core::TMemoryStream>(), 5000));
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(outcome.Statuses[1], HttpStatusSucceeded);
  EXPECT_EQ(outcome.StreamBytes.size(), 100u);
}

// Releasing the object while such a download waits for headers stops the
// request instead of waiting for the server (silent for a minute).
TEST_F(HttpClientThread, ReleaseWhileTheServerSendsNoHeadersDoesNotWaitForIt) {
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/hostile/silent"), core::Create<core::TMemoryStream>(), 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  // The exchange leaves null in the member, so TearDown does not release the same object again.
  core::TerminateAndFree(std::exchange(thread, nullptr));
  // Ten seconds is generous for a slow machine, yet far below the server's minute of silence.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HttpClientThread, SecondRequestWhileBusyIsRefusedAndTheFirstGoesOn) {
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/slow/50000"), core::Create<core::TMemoryStream>(), 0));
  // An accepted request hands its stream on to the result handler, which frees it; a refused one
  // takes nothing over.
  auto* second = core::Create<core::TMemoryStream>();
  EXPECT_FALSE(thread->RequestDownload(Server->Url("/size/10"), second, 0));
  second->Free();  // still the caller's
  EXPECT_FALSE(thread->RequestText(Server->Url("/size/10")));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusSucceeded);
  // 50000 bytes, not 10: neither refused request has touched the running one.
  EXPECT_EQ(outcome.StreamBytes.size(), 50000u);
}

TEST_F(HttpClientThread, TimeoutZeroNeverFires) {
  // About 0.25 s of transfer; with no time-out it ends on its own.
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/slow/50000"), core::Create<core::TMemoryStream>(), 0));
  ASSERT_TRUE(WaitFor(1));
  EXPECT_EQ(outcome.Statuses[0], HttpStatusSucceeded);
}

TEST_F(HttpClientThread, ReleasingABusyObjectStopsItsRequest) {
  ASSERT_TRUE(thread->RequestDownload(Server->Url("/stall"), core::Create<core::TMemoryStream>(), 0));
  ASSERT_TRUE(ProcessUntil(app, [&] { return outcome.Progress > 0; }));
  // The new object is in place before the old one is released, so TearDown has one to free. The
  // old one still has its handler, and a result reported during the release would show up in
  // outcome.
  core::TerminateAndFree(std::exchange(thread, core::Create<THTTPClientThread>()));
  EXPECT_TRUE(outcome.Statuses.empty());
}

// A cancel or a release landing anywhere around a request's end: each
// request ends once, as a success or a cancel, and a release reports nothing.
TEST_F(HttpClientThread, CancelAndReleaseRacingTheEndAreSafe) {
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(thread->RequestDownload(Server->Url("/size/2000"), core::Create<core::TMemoryStream>(), 0));
    // The delay grows from 0 to 39 * 250 = 9750 microseconds, moving the cancel from the very
    // start of the request towards and past its end.
    std::this_thread::sleep_for(std::chrono::microseconds(i * 250));
    thread->Cancel();
    // Statuses add up over the rounds: round 0 waits for one, round 39 for forty.
    ASSERT_TRUE(WaitFor(size_t(i) + 1)) << i;
    ASSERT_TRUE(WaitIdle());
    const int32_t status = outcome.Statuses.back();
    EXPECT_TRUE(status == HttpStatusSucceeded || status == HttpStatusCancelled) << i << " " << status;
    if (status == HttpStatusSucceeded) {
      EXPECT_EQ(outcome.StreamBytes.size(), 2000u) << i;
    }
  }
  const size_t ended = outcome.Statuses.size();
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(thread->RequestText(Server->Url("/size/2000")));
    std::this_thread::sleep_for(std::chrono::microseconds(i * 250));
    core::TerminateAndFree(std::exchange(thread, core::Create<THTTPClientThread>()));
    // The replacement comes without handlers. Left so, a result from the next round's release
    // would go unseen and the count below would prove nothing.
    thread->OnResult = onResult;
    thread->OnProgress = onProgress;
  }
  // Delivers what a released object may still have queued, so that a stray result is counted
  // before the comparison.
  app->ProcessMessages();
  EXPECT_EQ(outcome.Statuses.size(), ended);
}

}  // namespace
}  // namespace os
