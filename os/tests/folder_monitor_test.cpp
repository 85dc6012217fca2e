#include "os/folder_monitor.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/ticks.h"
#include "os/files_monitor.h"

namespace os {
namespace {

using core::test_support::RunQuietly;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using core::testing_support::TTestApplication;

// Handles the application's messages, blocking in the loop (no polling),
// until Count reaches Want or TimeoutMs passed; true when it was reached.
bool WaitForCount(TTestApplication& App, const int& Count, int Want, uint64_t TimeoutMs) {
  const uint64_t start = core::GetCurrentTicks();
  while (Count < Want) {
    const uint64_t spent = core::GetCurrentTicks() - start;
    if (spent >= TimeoutMs) return false;
    App->WaitAndProcessMessage(int32_t(TimeoutMs - spent));
  }
  return true;
}

// Handles messages for a quiet time in which no further report must come.
void HandleMonitorFor(TTestApplication& App, uint64_t Ms) {
  const uint64_t start = core::GetCurrentTicks();
  for (uint64_t spent = 0; spent < Ms; spent = core::GetCurrentTicks() - start)
    App->WaitAndProcessMessage(int32_t(Ms - spent));
}

// Generous bounds: the machine may be loaded. A report comes Delay (100 ms)
// after a change; the quiet time is long enough for a stray second report.
constexpr uint64_t kReportBound = 10000;
constexpr uint64_t kQuiet = 400;

class FolderMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor = NewFolderMonitor(app.Get());
    monitor->OnChange = [this](TFolderChangeMonitor*) { ++changes; };
  }
  void TearDown() override {
    monitor->Free();
    // Zombies end on their own once detached; free them before the next test.
    for (int i = 0; i < 1000 && ZombieWatcherCount() > 0; ++i) {
      FreeFinishedZombieWatchers();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ZombieWatcherCount(), 0);
  }
  void ExpectOneReport(const std::string& What) {
    const int before = changes;
    ASSERT_TRUE(WaitForCount(app, changes, before + 1, kReportBound)) << What;
    HandleMonitorFor(app, kQuiet);
    EXPECT_EQ(changes, before + 1) << What;
  }

  TTestApplication app;
  TTempFolder dir;
  TFolderChangeMonitor* monitor = nullptr;
  int changes = 0;
};

TEST_F(FolderMonitor, OneReportPerTouchRemoveAndRename) {
  ASSERT_TRUE(monitor->Start(dir(""), 0));
  EXPECT_TRUE(monitor->Active);
  EXPECT_EQ(monitor->Path, dir(""));
  ASSERT_TRUE(RunQuietly("touch '" + (dir / "a") + "'"));
  ExpectOneReport("touch");
  ASSERT_TRUE(RunQuietly("mv '" + (dir / "a") + "' '" + (dir / "b") + "'"));
  ExpectOneReport("rename");
  ASSERT_TRUE(RunQuietly("rm '" + (dir / "b") + "'"));
  ExpectOneReport("rm");
  monitor->Stop();
  EXPECT_FALSE(monitor->Active);
  EXPECT_TRUE(monitor->Path.empty());
  ASSERT_TRUE(RunQuietly("touch '" + (dir / "c") + "'"));
  HandleMonitorFor(app, kQuiet);
  EXPECT_EQ(changes, 3);
}

TEST_F(FolderMonitor, ChangesCloseTogetherGiveOneReportAndALaterOneASecond) {
  // The two writes are 30 ms apart, but a loaded machine may stall this thread
  // between them for longer than the default 100 ms: a window far beyond any
  // such stall keeps them "close together" (the gap is checked below).
  monitor->Delay = 3000;
  ASSERT_TRUE(monitor->Start(dir(""), 0));
  const uint64_t first = core::GetCurrentTicks();
  WriteAll(dir / "a", "1");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  WriteAll(dir / "b", "2");
  ASSERT_LT(core::GetCurrentTicks() - first, uint64_t(monitor->Delay)) << "the writes were not close together";
  ASSERT_TRUE(WaitForCount(app, changes, 1, kReportBound));
  HandleMonitorFor(app, 200);
  EXPECT_EQ(changes, 1);
  WriteAll(dir / "a", "3");
  ExpectOneReport("a later change");
}

TEST_F(FolderMonitor, AttributesOnlyWhenAskedAndSubtreesWhenAsked) {
  ASSERT_TRUE(RunQuietly("mkdir -p '" + (dir / "sub/deeper") + "' && touch '" + (dir / "f") + "'"));
  ASSERT_TRUE(monitor->Start(dir(""), 0));
  ASSERT_TRUE(RunQuietly("chmod 600 '" + (dir / "f") + "' && touch '" + (dir / "sub/deeper/x") + "'"));
  HandleMonitorFor(app, kQuiet);
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(monitor->Start(dir(""), fmAttributes | fmSubtree));
  ASSERT_TRUE(RunQuietly("chmod 644 '" + (dir / "f") + "'"));
  ExpectOneReport("chmod");
  ASSERT_TRUE(RunQuietly("rm '" + (dir / "sub/deeper/x") + "'"));
  ExpectOneReport("a change deep in the tree");
  // A folder made after the start is watched too.
  ASSERT_TRUE(RunQuietly("mkdir '" + (dir / "sub/new") + "'"));
  ExpectOneReport("mkdir");
  ASSERT_TRUE(RunQuietly("touch '" + (dir / "sub/new/y") + "'"));
  ExpectOneReport("a file in the new folder");
}

// A watched folder deleted and made again (a project restored or extracted
// again) is followed again, with and without its subtree, also when its
// parent went with it; its going and its coming back are changes too.
TEST_F(FolderMonitor, AFolderDeletedAndMadeAgainIsWatchedAgain) {
  for (uint32_t flags : {0u, uint32_t(fmSubtree)}) {
    SCOPED_TRACE(flags);
    const std::string parent = dir / "parent", watched = parent + "/watched";
    ASSERT_TRUE(RunQuietly("mkdir -p '" + watched + "/sub'"));
    ASSERT_TRUE(monitor->Start(dir("parent/watched"), flags));
    ASSERT_TRUE(RunQuietly("rm -rf '" + watched + "'"));
    const int before = changes;
    ASSERT_TRUE(WaitForCount(app, changes, before + 1, kReportBound)) << "deleted";
    HandleMonitorFor(app, kQuiet);
    ASSERT_TRUE(RunQuietly("mkdir -p '" + watched + "/sub'"));
    ASSERT_TRUE(WaitForCount(app, changes, changes + 1, kReportBound)) << "made again";
    HandleMonitorFor(app, kQuiet);
    EXPECT_TRUE(monitor->Active);
    WriteAll(watched + "/a", "1");
    ExpectOneReport("a file in the folder made again");
    if (flags & fmSubtree) {
      WriteAll(watched + "/sub/b", "2");
      ExpectOneReport("a file in a subfolder of the folder made again");
    }
    // The parent too goes and comes back: the folder is looked for by time.
    ASSERT_TRUE(RunQuietly("rm -rf '" + parent + "'"));
    HandleMonitorFor(app, kQuiet);
    ASSERT_TRUE(RunQuietly("mkdir -p '" + watched + "'"));
    ASSERT_TRUE(WaitForCount(app, changes, changes + 1, kReportBound)) << "made again with its parent";
    HandleMonitorFor(app, kQuiet);
    WriteAll(watched + "/c", "3");
    ExpectOneReport("a file after the parent came back");
    monitor->Stop();
    ASSERT_TRUE(RunQuietly("rm -rf '" + parent + "'"));
  }
}

// The watched path is what is followed, whatever happens to the folder
// there: made again many times in a row, replaced by a file for a while, or
// moved away (what then changes in the moved folder is not reported) and
// moved back.
TEST_F(FolderMonitor, TheWatchedPathIsFollowedThroughChurnFilesAndMoves) {
  const std::string watched = dir / "w";
  ASSERT_TRUE(RunQuietly("mkdir -p '" + watched + "/sub'"));
  ASSERT_TRUE(monitor->Start(dir("w"), fmSubtree));
  ASSERT_TRUE(
      RunQuietly("for i in $(seq 100); do rm -rf '" + watched + "'; mkdir -p '" + watched + "/sub'; done"));
  HandleMonitorFor(app, 2 * kQuiet);
  EXPECT_TRUE(monitor->Active);
  WriteAll(watched + "/sub/a", "1");
  ExpectOneReport("a file in a subfolder after the folder was made again 100 times");
  ASSERT_TRUE(RunQuietly("rm -rf '" + watched + "' && echo x > '" + watched + "'"));
  HandleMonitorFor(app, 2 * kQuiet);
  ASSERT_TRUE(RunQuietly("rm -f '" + watched + "' && mkdir -p '" + watched + "/sub'"));
  HandleMonitorFor(app, 2 * kQuiet);
  WriteAll(watched + "/b", "1");
  ExpectOneReport("a file after the folder was a file for a while");
  ASSERT_TRUE(RunQuietly("mv '" + watched + "' '" + watched + "2'"));
  HandleMonitorFor(app, 2 * kQuiet);
  const int before = changes;
  WriteAll(watched + "2/c", "1");
  WriteAll(watched + "2/sub/c", "1");
  HandleMonitorFor(app, 2 * kQuiet);
  EXPECT_EQ(changes, before) << "a change in the folder moved away";
  ASSERT_TRUE(RunQuietly("mv '" + watched + "2' '" + watched + "'"));
  HandleMonitorFor(app, 2 * kQuiet);
  WriteAll(watched + "/d", "1");
  ExpectOneReport("a file after the folder was moved back");
}

// A subfolder moved out of the watched tree is no longer followed (changes
// there are another tree's); one renamed within it is followed under its
// new name.
TEST_F(FolderMonitor, ASubfolderMovedOutOfTheTreeIsNoLongerFollowed) {
  const std::string watched = dir / "w", outside = dir / "outside";
  ASSERT_TRUE(
      RunQuietly("mkdir -p '" + watched + "/sub/deeper' '" + watched + "/a/deeper' '" + outside + "'"));
  ASSERT_TRUE(monitor->Start(dir("w"), fmSubtree));
  ASSERT_TRUE(RunQuietly("mv '" + watched + "/sub' '" + outside + "/sub'"));
  ExpectOneReport("a subfolder moved out");
  WriteAll(outside + "/sub/x", "1");
  WriteAll(outside + "/sub/deeper/x", "1");
  HandleMonitorFor(app, 2 * kQuiet);
  EXPECT_EQ(changes, 1) << "changes in the subfolder moved out of the tree";
  ASSERT_TRUE(RunQuietly("mv '" + watched + "/a' '" + watched + "/b'"));
  ExpectOneReport("a subfolder renamed within the tree");
  WriteAll(watched + "/b/deeper/x", "1");
  ExpectOneReport("a file in the renamed subfolder");
}

TEST_F(FolderMonitor, StartFailsOnAMissingFolder) {
  EXPECT_FALSE(monitor->Start(dir("missing"), 0));
  EXPECT_FALSE(monitor->Active);
  EXPECT_FALSE(monitor->Start(u"", 0));
}

TEST_F(FolderMonitor, ThePlaceholderNeverStarts) {
  SetFolderMonitorCreator(&NewFolderMonitorStub);
  TFolderChangeMonitor* stub = NewFolderMonitor(app.Get());
  SetFolderMonitorCreator(nullptr);
  EXPECT_NE(dynamic_cast<TFolderMonitorStub*>(stub), nullptr);
  EXPECT_FALSE(stub->Start(dir(""), 0));
  stub->Free();
}

TEST_F(FolderMonitor, StopInsideTheReportLeavesAZombieThatIsFreedLater) {
  monitor->OnChange = [this](TFolderChangeMonitor* M) {
    ++changes;
    M->Stop();
    EXPECT_EQ(ZombieWatcherCount(), 1);
  };
  ASSERT_TRUE(monitor->Start(dir(""), 0));
  ASSERT_TRUE(RunQuietly("touch '" + (dir / "a") + "'"));
  ASSERT_TRUE(WaitForCount(app, changes, 1, kReportBound));
  EXPECT_FALSE(monitor->Active);
  // TearDown frees it once its thread has ended and checks none is left.
}

TEST_F(FolderMonitor, AReportFromAStoppedWatcherIsDropped) {
  auto* folderMonitor = dynamic_cast<TFolderMonitor*>(monitor);
  ASSERT_NE(folderMonitor, nullptr);
  ASSERT_TRUE(monitor->Start(dir(""), 0));
  core::TRef<TFolderWatcher> watcher(folderMonitor->Watcher());
  monitor->Stop();
  ASSERT_TRUE(watcher->Terminated());
  watcher->Handled.store(false);
  app->Send(app.Get(), folderMonitor->HandlerId(), watcher.Get());
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(watcher->Handled.load());
}

class FilesMonitor : public ::testing::Test {
 protected:
  TTestApplication app;
  TTempFolder dir;
};

TEST_F(FilesMonitor, ReportsChangedFilesOnly) {
  ASSERT_TRUE(RunQuietly("mkdir '" + (dir / "Other") + "'"));
  WriteAll(dir / "a.txt", "a");
  WriteAll(dir / "b.txt", "b");
  WriteAll(dir / "Other/c.txt", "c");
  TFilesMonitor files(app.Get());
  std::vector<UString> changed;
  int reports = 0;
  files.OnChanged = [&](TFilesMonitor*, int32_t, const UString& Name) {
    changed.push_back(Name);
    ++reports;
  };
  EXPECT_FALSE(files.Add(dir("missing.txt")));
  EXPECT_FALSE(files.Add(dir("Other")));
  ASSERT_TRUE(files.Add(dir("a.txt")));
  ASSERT_TRUE(files.Add(dir("b.txt")));
  EXPECT_EQ(files.WatcherCount(), 1);
  ASSERT_TRUE(files.Add(dir("Other/c.txt")));
  EXPECT_EQ(files.WatcherCount(), 2);
  EXPECT_EQ(files.Count(), 3);

  WriteAll(dir / "b.txt", "bigger");
  WriteAll(dir / "unwatched.txt", "x");
  ASSERT_TRUE(WaitForCount(app, reports, 1, kReportBound));
  HandleMonitorFor(app, kQuiet);
  EXPECT_EQ(changed, std::vector<UString>{dir("b.txt")});

  WriteAll(dir / "Other/c.txt", "cc");
  ASSERT_TRUE(WaitForCount(app, reports, 2, kReportBound));
  EXPECT_EQ(changed.back(), dir("Other/c.txt"));

  // Two files share their folder's monitor: it stays until both are gone.
  EXPECT_TRUE(files.Delete(0));
  EXPECT_EQ(files.WatcherCount(), 2);
  EXPECT_TRUE(files.Delete(0));
  EXPECT_EQ(files.WatcherCount(), 1);
  EXPECT_FALSE(files.Delete(5));
  files.Clear();
  EXPECT_EQ(files.WatcherCount(), 0);
  EXPECT_EQ(files.Count(), 0);
}

// Folder names differ by case only: two folders on disk, each watched.
TEST_F(FilesMonitor, FoldersThatDifferOnlyInCaseAreBothWatched) {
  ASSERT_TRUE(RunQuietly("mkdir '" + (dir / "Music") + "' '" + (dir / "music") + "'"));
  WriteAll(dir / "Music/a.txt", "a");
  WriteAll(dir / "music/b.txt", "b");
  TFilesMonitor files(app.Get());
  std::vector<UString> changed;
  int reports = 0;
  files.OnChanged = [&](TFilesMonitor*, int32_t, const UString& Name) {
    changed.push_back(Name);
    ++reports;
  };
  ASSERT_TRUE(files.Add(dir("Music/a.txt")));
  ASSERT_TRUE(files.Add(dir("music/b.txt")));
  EXPECT_EQ(files.WatcherCount(), 2);
  WriteAll(dir / "music/b.txt", "bigger");
  ASSERT_TRUE(WaitForCount(app, reports, 1, kReportBound));
  EXPECT_EQ(changed, std::vector<UString>{dir("music/b.txt")});
  WriteAll(dir / "Music/a.txt", "bigger");
  ASSERT_TRUE(WaitForCount(app, reports, 2, kReportBound));
  EXPECT_EQ(changed.back(), dir("Music/a.txt"));
}

TEST_F(FilesMonitor, AVanishedFileIsNotReported) {
  WriteAll(dir / "a.txt", "a");
  TFilesMonitor files(app.Get());
  int reports = 0;
  files.OnChanged = [&](TFilesMonitor*, int32_t, const UString&) { ++reports; };
  ASSERT_TRUE(files.Add(dir("a.txt")));
  ASSERT_EQ(::unlink((dir / "a.txt").c_str()), 0);
  HandleMonitorFor(app, kQuiet + 200);
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace os
