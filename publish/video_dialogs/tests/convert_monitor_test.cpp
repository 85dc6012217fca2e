// The converter's log as a shell loop appends to it: one event per new line
// whatever its ending, silent indexing of what was there at the start, the
// ignored malformed lines, and the end of the monitor on a shrinking log.
#include "publish/video_dialogs/convert_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "publish/video_dialogs/convert_utils.h"

namespace publish {
namespace {

using core::test_support::TTempFolder;
using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;

core::UString Text(const std::string& S) { return core::UTF8ToUTF16(S); }

class TRecorder : public os::TEventHandler {
 public:
  void HandleEvent(core::TRefObject*, int32_t Tag, void* Param) override {
    Codes.push_back(Tag);
    if (Tag == TConvertMonitor::evConverted) {
      auto* info = static_cast<TConvertFileInfo*>(static_cast<core::TRefObject*>(Param));
      Pairs.push_back(core::UTF16ToUTF8(info->Source) + ">" + core::UTF16ToUTF8(info->Converted));
    }
  }
  std::vector<int32_t> Codes;
  std::vector<std::string> Pairs;
};

class ConvertMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_ = Temp_ / "converted.log";
    Recorder_ = core::Create<TRecorder>();
  }
  void TearDown() override {
    if (Monitor_) {
      Monitor_->StopAndWait();
      Monitor_->Free();
    }
    Recorder_->Free();
  }
  void StartMonitor() {
    Monitor_ = core::Create<TConvertMonitor>(Text(Log_));
    Monitor_->Events()->AddCodes({0, 1}, Recorder_);
    ASSERT_TRUE(Monitor_->Start());
  }
  // Lets two more passes run and delivers what they posted.
  void Settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    App_->ProcessMessages();
  }
  void Touch(const std::string& Name) { std::ofstream(Temp_ / Name) << "avi"; }

  TTestApplication App_;
  TTempFolder Temp_;
  std::string Log_;
  TRecorder* Recorder_ = nullptr;
  TConvertMonitor* Monitor_ = nullptr;
};

// Appends the lines given as arguments to the log ($1), each argument
// with its own ending written as printf escapes, a short pause between.
constexpr char kAppender[] =
    "log=$1; shift\n"
    "for line in \"$@\"; do printf \"$line\" >> \"$log\"; sleep 0.07; done\n";

TEST_F(ConvertMonitor, LinesAppendedLaterGiveOneEventEach) {
  for (const char* name : {"old.avi", "a.avi", "b.avi", "c.avi", "d.avi"}) Touch(name);
  const std::string dir = Temp_.Path();
  std::ofstream(Log_) << "/v/old.mp4," << dir << "/old.avi\r\n";
  StartMonitor();
  core::UString converted;
  ASSERT_TRUE(ProcessUntil(App_, [&] { return Monitor_->FindConverted(u"/V/OLD.MP4", converted); }));
  const std::string script = Temp_ / "append.sh";
  std::ofstream(script) << kAppender;
  const std::string lines[] = {
      "/v/a.mp4," + dir + "/a.avi,7\\r",  "/v/b.mp4," + dir + "/b.avi\\n", "/v/c.mp4," + dir + "/c.avi\\r\\n",
      "no comma\\n",                       ",/x.avi\\n",                    "/v/e.mp4,\\n",
      "/v/f.mp4,,x\\r\\n",                 "/v/a.mp4," + dir + "/d.avi\\n",
  };
  std::string command = "bash '" + script + "' '" + Log_ + "'";
  for (const std::string& l : lines) command += " '" + l + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(ProcessUntil(App_, [&] { return Recorder_->Pairs.size() >= 4; }));
  Settle();
  EXPECT_EQ(Recorder_->Pairs,
            (std::vector<std::string>{"/v/a.mp4>" + dir + "/a.avi", "/v/b.mp4>" + dir + "/b.avi",
                                      "/v/c.mp4>" + dir + "/c.avi", "/v/a.mp4>" + dir + "/d.avi"}));
  EXPECT_TRUE(Monitor_->FindConverted(u"/v/old.mp4", converted));
  EXPECT_EQ(converted, Text(dir + "/old.avi"));
  EXPECT_TRUE(Monitor_->FindConverted(u"/V/B.MP4", converted));
  EXPECT_EQ(converted, Text(dir + "/b.avi"));
  // A later line replaces the path.
  EXPECT_TRUE(Monitor_->FindConverted(u"/v/a.mp4", converted));
  EXPECT_EQ(converted, Text(dir + "/d.avi"));
  EXPECT_FALSE(Monitor_->FindConverted(u"/v/e.mp4", converted));
  EXPECT_FALSE(Monitor_->FindConverted(u"/v/f.mp4", converted));
  EXPECT_FALSE(Monitor_->FindConverted(u"no comma", converted));
  EXPECT_FALSE(Monitor_->FindConverted(u"", converted));
}

TEST_F(ConvertMonitor, ShrinkingLogStopsTheMonitorAndIndexStays) {
  Touch("a.avi");
  std::ofstream(Log_) << "/v/a.mp4," << Temp_.Path() << "/a.avi\n";
  StartMonitor();
  core::UString converted;
  ASSERT_TRUE(ProcessUntil(App_, [&] { return Monitor_->FindConverted(u"/v/a.mp4", converted); }));
  std::ofstream(Log_, std::ios::trunc) << "x\n";
  ASSERT_TRUE(ProcessUntil(App_, [&] { return Monitor_->Finished(); }));
  EXPECT_TRUE(Monitor_->Failed());
  EXPECT_TRUE(Monitor_->FindConverted(u"/v/a.mp4", converted));
  EXPECT_TRUE(Recorder_->Pairs.empty());
}

TEST_F(ConvertMonitor, HiddenOrMissingCopyCountsAsAbsent) {
  Touch(".partial.avi");
  std::ofstream(Log_) << "/v/h.mp4," << Temp_.Path() << "/.partial.avi\n/v/m.mp4," << Temp_.Path() << "/gone.avi\n";
  StartMonitor();
  core::UString converted;
  ASSERT_TRUE(ProcessUntil(App_, [&] {
    Monitor_->FindConverted(u"/v/h.mp4", converted);
    return !converted.empty();
  }));
  EXPECT_FALSE(Monitor_->FindConverted(u"/v/h.mp4", converted));
  EXPECT_TRUE(IsHiddenFile(converted));
  EXPECT_FALSE(Monitor_->FindConverted(u"/v/m.mp4", converted));
  EXPECT_EQ(converted, Text(Temp_.Path() + "/gone.avi"));
}

TEST_F(ConvertMonitor, MissingLogWaitsAndDestroySendsEventZero) {
  StartMonitor();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(Monitor_->Finished());
  Touch("a.avi");
  std::ofstream(Log_) << "/v/a.mp4," << Temp_.Path() << "/a.avi\n";
  // Lines of a log made after the start are new: each gives its event.
  ASSERT_TRUE(ProcessUntil(App_, [&] { return !Recorder_->Pairs.empty(); }));
  Monitor_->StopAndWait();
  EXPECT_TRUE(Monitor_->Finished());
  EXPECT_FALSE(Monitor_->Failed());
  Monitor_->Free();
  Monitor_ = nullptr;
  EXPECT_EQ(Recorder_->Codes.back(), TConvertMonitor::evDestroyed);
}

// A log that is there but cannot be read makes the worker retry the open;
// a lookup meanwhile must not wait for those retries.
TEST_F(ConvertMonitor, LookupDoesNotWaitForALogThatWillNotOpen) {
  std::filesystem::create_directory(Log_);
  StartMonitor();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto begin = std::chrono::steady_clock::now();
  core::UString converted;
  EXPECT_FALSE(Monitor_->FindConverted(u"/no/such.avi", converted));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
}

TEST(ConvertMonitorUnit, ProcessMonitorFollowsTheConverterLog) {
  TTestApplication app;
  TTempFolder temp;
  SetConverterBaseFolder(temp("base/"));
  TConvertMonitor* monitor = GetConvertMonitor();
  EXPECT_EQ(GetConvertMonitor(), monitor);
  StopConvertMonitor();
  StopConvertMonitor();
  SetConverterBaseFolder(core::UString());
}

TEST(ConvertLogText, NextLogLineSkipsEveryEnding) {
  const std::string text = "\r\nab\rc\n\r\nd";
  int32_t start = 1, length = 0;
  std::vector<std::string> lines;
  while (NextLogLine(text, start, length)) {
    lines.push_back(text.substr(size_t(start - 1), size_t(length)));
    start += length;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ab", "c", "d"}));
  start = 1;
  EXPECT_FALSE(NextLogLine("", start, length));
}

TEST(ConvertLogText, ReadFileTailResults) {
  TTempFolder temp;
  std::string text;
  EXPECT_EQ(ReadFileTail(temp("none.log"), 100, text), 1);
  std::ofstream(temp / "a.log") << "abc";
  EXPECT_EQ(ReadFileTail(temp("a.log"), 100, text), 0);
  EXPECT_EQ(text, "abc");
  std::ofstream(temp / "a.log", std::ios::app) << "de";
  EXPECT_EQ(ReadFileTail(temp("a.log"), 100, text), 0);
  EXPECT_EQ(text, "abcde");
  EXPECT_EQ(ReadFileTail(temp("a.log"), 100, text), 0);
  std::ofstream(temp / "a.log", std::ios::trunc) << "a";
  EXPECT_EQ(ReadFileTail(temp("a.log"), 100, text), 3);
}

// A log beyond the cap (here a sparse file, cheap on disk) is refused
// without reading it, and what was read before stays as it was.
TEST(ConvertLogText, ReadFileTailRefusesALogBeyondTheCap) {
  TTempFolder temp;
  std::string text;
  std::ofstream(temp / "big.log") << "a,b\n";
  EXPECT_EQ(ReadFileTail(temp("big.log"), 100, text), 0);
  std::filesystem::resize_file(temp / "big.log", uint64_t(kMaxConvertLogBytes) + 1);
  EXPECT_EQ(ReadFileTail(temp("big.log"), 100, text), 4);
  EXPECT_EQ(text.size(), 4u);  // sizes only: a failure must not print the file
  std::string fresh;
  EXPECT_EQ(ReadFileTail(temp("big.log"), 100, fresh), 4);
  EXPECT_EQ(fresh.size(), 0u);
  EXPECT_LE(fresh.capacity(), size_t(1) << 20);
}

TEST(ConvertedNameAt, PositionsAndSeparators) {
  const std::string text = "/v/a.mp4,/c/a.avi\r\n/v/b.mp4,/c/b.avi,7\n/v/\xC3\xA4.mp4,/c/\xC3\xA4.avi\n/v/z,\xFF\xFE\n/v/e.mp4,/c/end";
  struct TCase {
    int32_t Position;
    bool Found;
    const char16_t* Name;
  };
  const int32_t size = int32_t(text.size());
  const auto at = [&text](const char* Part) { return int32_t(text.find(Part)) + 1; };
  const TCase cases[] = {
      {at("/c/a.avi"), true, u"/c/a.avi"},  // ends at the CR
      {at("/c/b.avi"), true, u"/c/b.avi"},  // ends at the ","
      {at("/c/\xC3"), true, u"/c/\u00e4.avi"},
      {at("/c/end"), true, u"/c/end"},  // no separator after it: the rest of the text
      {size, true, u"d"},
      {at(",/c/a"), false, nullptr},  // at a separator: an empty name
      {at("\r"), false, nullptr},
      {at("\xFF"), false, nullptr},  // bytes that are no UTF-8
      {0, false, nullptr},
      {-1, false, nullptr},
      {INT32_MIN, false, nullptr},
      {size + 1, false, nullptr},
      {size + 4096, false, nullptr},
      {INT32_MAX, false, nullptr},
  };
  for (const TCase& c : cases) {
    core::UString name = u"before";
    EXPECT_EQ(ConvertedNameAt(text, c.Position, name), c.Found) << c.Position;
    EXPECT_EQ(name, c.Found ? core::UString(c.Name) : core::UString(u"before")) << c.Position;
  }
  core::UString name = u"before";
  EXPECT_FALSE(ConvertedNameAt(std::string(), 1, name));
}

TEST_F(ConvertMonitor, FindConvertedFileAnswersAsThePartsOfTheLogSay) {
  Touch("\xC3\xA4rger.avi");
  Touch(".hidden.avi");
  Touch("last.avi");
  const std::string dir = Temp_.Path();
  // The last entry has no line end: its name runs to the end of the log.
  std::ofstream(Log_) << "/v/\xC3\xA4rger.MP4," << dir << "/\xC3\xA4rger.avi\n/v/h.mp4," << dir
                      << "/.hidden.avi\n/v/last.mp4," << dir << "/last.avi";
  StartMonitor();
  core::UString converted;
  ASSERT_TRUE(ProcessUntil(App_, [&] { return FindConvertedFile(Monitor_, u"/v/last.mp4", converted); }));
  EXPECT_EQ(converted, Text(dir + "/last.avi"));
  // Keys compare without case, beyond ASCII too.
  EXPECT_TRUE(FindConvertedFile(Monitor_, u"/V/\u00c4RGER.mp4", converted));
  EXPECT_EQ(converted, Text(dir + "/\xC3\xA4rger.avi"));
  // A hidden copy is there but not found.
  EXPECT_FALSE(FindConvertedFile(Monitor_, u"/v/h.mp4", converted));
  EXPECT_EQ(converted, Text(dir + "/.hidden.avi"));
  // Not in the log: false, the name left as it was.
  converted = u"kept";
  EXPECT_FALSE(FindConvertedFile(Monitor_, u"/v/none.mp4", converted));
  EXPECT_EQ(converted, u"kept");
  // A lone surrogate names no source of the log.
  EXPECT_FALSE(FindConvertedFile(Monitor_, core::UString(1, char16_t(0xD800)), converted));
  EXPECT_EQ(converted, u"kept");
  EXPECT_FALSE(FindConvertedFile(nullptr, u"/v/last.mp4", converted));
  EXPECT_EQ(converted, u"kept");
}

// The end of the message loop stops and releases the process's monitor.
TEST(ConvertMonitorUnit, LoopEndReleasesTheProcessMonitor) {
  TTempFolder temp;
  SetConverterBaseFolder(temp("base/"));
  {
    TTestApplication app;
    TConvertMonitor* monitor = GetConvertMonitor();
    monitor->_AddRef();
    app->Terminate();
    app->Run();
    EXPECT_TRUE(monitor->Finished());
    EXPECT_EQ(monitor->RefCount(), 1);
    monitor->Free();
  }
  // A later application gets a monitor of its own, released the same way.
  {
    TTestApplication app;
    TConvertMonitor* monitor = GetConvertMonitor();
    monitor->_AddRef();
    StopConvertMonitor();
    EXPECT_EQ(monitor->RefCount(), 1);
    monitor->Free();
    app->Terminate();
    app->Run();
  }
  SetConverterBaseFolder(core::UString());
}

// Without a loop end (a process that just exits), the exit handler stops the
// worker before static teardown. A fresh process of this program checks that
// from an exit handler registered before the monitor was made, so running
// after the monitor's.
TConvertMonitor* ChildMonitor = nullptr;
constexpr char kExitChildBase[] = "XYL_CONVERT_EXIT_CHILD";

TEST(ConvertMonitorUnit, DISABLED_ExitChild) {
  const char* base = std::getenv(kExitChildBase);
  if (!base) GTEST_SKIP();
  // The monitors' unit first, so that its own exit wait (for the threads of
  // the application left running here) comes after the check.
  core::Create<core::TMonitor>()->Free();
  std::atexit([] { _exit(ChildMonitor && ChildMonitor->Finished() && ChildMonitor->RefCount() == 1 ? 0 : 3); });
  new TTestApplication();  // left to the exit, as a program's would be
  SetConverterBaseFolder(Text(base));
  ChildMonitor = GetConvertMonitor();
  ChildMonitor->_AddRef();
  std::exit(4);
}

TEST(ConvertMonitorUnit, ProcessExitStopsTheMonitorFirst) {
  TTempFolder temp;
  const std::string base = temp.Path() + "/base/";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv(kExitChildBase, base.c_str(), 1);
    execl("/proc/self/exe", "convert_exit_child", "--gtest_also_run_disabled_tests",
          "--gtest_filter=ConvertMonitorUnit.DISABLED_ExitChild", static_cast<char*>(nullptr));
    _exit(5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace publish
