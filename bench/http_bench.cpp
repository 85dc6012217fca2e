// 200 MiB from a loopback server to a file: through the HTTP request thread
// (worker, 1024-byte reads, results posted to the GUI thread) against
// libcurl's bare easy transfer of the same URL written with fwrite, in the
// same run; the ratio is printed after the table.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/custom_win_application.h"
#include "core/linked_units.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/http_client.h"
#include "platform/net/tests/http_test_server.h"

namespace {

// Downloads 200 MiB (209,715,200 bytes) from an in-process server to a file, once through the
// request thread and once through a libcurl easy handle. In the first case the worker does the
// transfer while the benchmark's thread pumps messages until TWaiter receives the result; in the
// second everything happens inside curl_easy_perform. Server and App are created on first use and
// shared by later calls, so they come up after main has started the linked units.
constexpr int64_t Size = int64_t(200) << 20;

net_test::TTestServer& Server() {
  static net_test::TTestServer server;
  return server;
}

std::string Url() { return Server().Url("/size/" + std::to_string(Size)); }

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_http_bench_XXXXXX").string();
    return std::string(::mkdtemp(pattern.data()) ? pattern.c_str() : "/tmp");
  }();
  return folder;
}

core::TCustomWinApplication* App() {
  static core::TCustomWinApplication* app = core::Create<core::TCustomWinApplication>();
  return app;
}

struct TWaiter {
  // Doubles as the waiting flag: a negative value means that no result has arrived yet.
  int32_t Status = -1;
  void OnResult(os::THTTPClientThread*, int32_t S, const core::TByteString&, core::TStream* Stream) {
    Status = S;
    // The file stream given to RequestDownload comes back here and is freed, which ends its use
    // before the next round creates the file again.
    core::FreeAndNilObj(Stream);
  }
};

void Download_xyl(benchmark::State& State) {
  if (!Server().Running()) return State.SkipWithError("no server");
  core::TCustomWinApplication* app = App();
  auto* thread = core::Create<os::THTTPClientThread>();
  TWaiter waiter;
  // The event keeps the waiter's address, so the waiter has to stay alive for as long as the
  // thread can report.
  thread->OnResult = os::THTTPClientThread::TResultEvent::Of<&TWaiter::OnResult>(&waiter);
  const os::UString target = os::FromNativePath(Folder() + "/xyl.bin");
  for (auto _ : State) {
    // Must be reset before the request, or the wait loop would see the last round's status and end
    // at once.
    waiter.Status = -1;
    auto* file = core::Create<os::TFileStream>(target, os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ,
                                               os::CREATE_ALWAYS);
    if (!thread->RequestDownload(Url(), file, 0)) return State.SkipWithError("refused");
    while (waiter.Status < 0) app->WaitAndProcessMessage(-1);
    if (waiter.Status != os::HttpStatusSucceeded) State.SkipWithError("download failed");
  }
  core::TerminateAndFree(thread);
  State.SetBytesProcessed(State.iterations() * Size);
}
BENCHMARK(Download_xyl)->Name("Download/xyl")->Unit(benchmark::kMillisecond);

size_t WriteToFile(char* Data, size_t Size, size_t Count, void* File) {
  // fwrite returns whole items, so the product is the byte count libcurl expects; a smaller number
  // makes it stop with a write error.
  return std::fwrite(Data, Size, Count, static_cast<FILE*>(File)) * Size;
}

void Download_curl(benchmark::State& State) {
  if (!Server().Running()) return State.SkipWithError("no server");
  const std::string url = Url(), target = Folder() + "/curl.bin";
  for (auto _ : State) {
    FILE* file = std::fopen(target.c_str(), "wb");
    // A new handle each round means that no connection is reused, so connecting is part of the
    // time.
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
    const CURLcode rc = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // Closing flushes stdio's buffer inside the timed round. It comes after the handle's cleanup,
    // so libcurl no longer holds the file pointer.
    std::fclose(file);
    if (rc != CURLE_OK) State.SkipWithError("curl failed");
  }
  State.SetBytesProcessed(State.iterations() * Size);
}
BENCHMARK(Download_curl)->Name("Download/curl")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  // The application object the downloads post to lives until exit, as in a
  // program: no leak report for it.
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"curl"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
  benchmark::Shutdown();
  return 0;
}
