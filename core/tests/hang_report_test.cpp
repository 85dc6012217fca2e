// A test entry near its time limit prints every thread's stack (the test
// programs' main, tests/support/hang_report.h): this program runs one of its
// own cases, made to hang, under a short limit and reads what it printed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/hang_report.h"

namespace {

// The hung case's frame the report must show, by name.
__attribute__((noinline)) void HangReportProbeWaits(const std::filesystem::path& Release) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(Release) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Runs only when the case below starts it: it then waits until released.
TEST(HangReportProbe, WaitsUntilReleased) {
  const char* release = std::getenv("XYL_HANG_PROBE_RELEASE");
  if (!release) return;
  HangReportProbeWaits(release);
}

// Runs only when the case below starts it: prints how many threads this
// process has once its main has run.
TEST(HangReportProbe, CountsThreads) {
  if (!std::getenv("XYL_HANG_PROBE_COUNT")) return;
  size_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++threads;
  std::printf("threads=%zu\n", threads);
}

// Tests fork and expect a child with one thread, or check which thread a
// signal reaches: the report must add no thread.
TEST(HangReport, StartsNoThread) {
  auto threadsWith = [](const std::string& Limit) {
    const std::string command = Limit + " XYL_HANG_PROBE_COUNT=1 /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_filter=HangReportProbe.CountsThreads 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char line[512];
    while (pipe && fgets(line, sizeof line, pipe)) output += line;
    if (pipe) pclose(pipe);
    const size_t at = output.find("threads=");
    return at == std::string::npos ? std::string("none: " + output) : output.substr(at, output.find('\n', at) - at);
  };
  EXPECT_EQ(threadsWith("XYL_ENTRY_TIMEOUT=100"), threadsWith("env -u XYL_ENTRY_TIMEOUT"));
}

TEST(HangReport, DelayLeavesTimeBeforeTheLimit) {
  const struct {
    int Limit, Delay;
  } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {11, 1}, {12, 2}, {150, 135}, {300, 270}, {450, 405}};
  for (const auto& c : cases) EXPECT_EQ(testing_support::HangReportDelaySeconds(c.Limit), c.Delay) << c.Limit;
}

TEST(HangReport, TheLimitIsAWholeNumberOfSecondsOrNone) {
  const struct {
    const char* Text;
    int Limit;
  } cases[] = {{nullptr, 0},        {"", 0},          {"abc", 0},         {"-1", 0},    {"+5", 0},
               {" 5", 0},           {"5 ", 0},        {"12abc", 0},       {"1.5", 0},   {"0", 0},
               {"99999999999", 0},  {"4294967297", 0}, {"99999999999999999999", 0},   {"604801", 0},
               {"1", 1},            {"150", 150},     {"604800", 604800}, {"007", 7}};
  for (const auto& c : cases)
    EXPECT_EQ(testing_support::HangReportLimitSeconds(c.Text), c.Limit) << (c.Text ? c.Text : "(nil)");
}

TEST(HangReport, PrintsTheStacksOfAHungCase) {
  ASSERT_EQ(std::system("command -v gdb >/dev/null"), 0) << "gdb is missing (scripts/install-deps.sh)";
  const std::filesystem::path release =
      std::filesystem::temp_directory_path() / ("xyl_hang_probe_" + std::to_string(getpid()));
  std::filesystem::remove(release);
  const std::string command = "XYL_ENTRY_TIMEOUT=11 XYL_HANG_PROBE_RELEASE='" + release.string() +
                              "' timeout 90 /proc/" + std::to_string(getpid()) +
                              "/exe --gtest_filter=HangReportProbe.WaitsUntilReleased 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    output += line;
    if (output.find("==== end of the stacks") != std::string::npos) {
      FILE* marker = std::fopen(release.c_str(), "w");
      if (marker) std::fclose(marker);
    }
  }
  const int status = pclose(pipe);
  std::filesystem::remove(release);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("still running, near the time limit"), std::string::npos) << output;
  EXPECT_NE(output.find("==== after 1 s"), std::string::npos) << output;
  EXPECT_NE(output.find("HangReportProbeWaits"), std::string::npos) << output;
  EXPECT_NE(output.find("==== end of the stacks"), std::string::npos) << output;
}

}  // namespace
