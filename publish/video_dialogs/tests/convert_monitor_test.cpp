// The converter's log as a shell loop appends to it: one event per new line
// whatever its ending, silent indexing of what was there at the start, the
// ignored malformed lines, and the end of the monitor on a shrinking log.
#include "publish/video_dialogs/convert_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace publish
