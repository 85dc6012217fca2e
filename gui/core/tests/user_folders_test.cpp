// Folder roots and the user folder lists.
#include "gui/core/user_folders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "gui/core/hooks.h"
#include "gui/core/icon_theme.h"
#include "gui/core/shell_notification.h"
#include "gui/core/win_icon_utils.h"
#include "os/drives.h"
#include "os/task_manager.h"

namespace gui {
namespace {

using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;

core::UString UserFoldersU(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string N(const core::UString& S) { return core::UTF16ToUTF8(S); }

// A private home: Docs, Pics, Tunes and Desk as the user's folders (no
// videos, no downloads), a floppy mounted, and the root.
class UserFolders : public ::testing::Test {
 protected:
  // The variables must point into the temp folder before the code under test reads them. Saved is
  // a member, so it took the old values when the fixture was built, ahead of this call.
  void SetUp() override {
    setenv("HOME", Temp.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", Temp.Native("config").c_str(), 1);
    setenv("XDG_DATA_HOME", Temp.Native("data").c_str(), 1);
    for (const char* d : {"config", "Docs", "Pics", "Tunes", "Desk", "floppy"})
      std::filesystem::create_directories(Temp.Native(d));
    // Two entries are there to be left out: the videos folder is named but never created, and the
    // download folder is the home itself. Neither turns up in the roots or lists expected below.
    WriteAll(Temp.Native("config/user-dirs.dirs"),
             "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_PICTURES_DIR=\"$HOME/Pics\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
             "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_VIDEOS_DIR=\"$HOME/NoVideos\"\nXDG_DOWNLOAD_DIR=\"$HOME\"\n");
    // One mount a line: device, mount point, file system, options. The home is expected among the
    // drives too, though no line here mounts it.
    WriteAll(Temp.Native("mounts"), "/dev/sda1 / ext4 rw 0 0\n/dev/fd0 " + Temp.Native("floppy") + " vfat rw 0 0\n");
    os::DriveAPI()->MountTable = UserFoldersU(Temp.Native("mounts"));
    ResetDesktopIconData();
  }
  void TearDown() override {
    os::DriveAPI()->MountTable.clear();
    Saved.Restore();
    ResetDesktopIconData();
  }
  // Asks the xdg-user-dir tool in a process of its own, with HOME and XDG_CONFIG_HOME given on its
  // command line, so the expected paths come from another reader of user-dirs.dirs than the code
  // under test.
  std::string UserDir(const std::string& Kind) {
    return core::test_support::CommandText("env HOME='" + Temp.Path() + "' XDG_CONFIG_HOME='" + Temp.Native("config") + "' xdg-user-dir " +
                  Kind);
  }

  TTempFolder Temp;
  const core::test_support::TSavedEnvironment Saved{"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
};

struct TSeen {
  std::string Kind;
  std::string Path;
};

TEST_F(UserFolders, RootsOfEveryKindEndWithASlash) {
  TTestApplication app;
  std::vector<TSeen> seen;
  auto onItem = [&](TUserFolder* Root) { seen.push_back({Root->Kind, N(Root->Path)}); };
  TRootItemMethod method(onItem);
  core::TAppPostMonitor* walk = NewShellFolderRootEnum(method);
  // The order is part of the check. The links run desktop, documents, music, pictures, while the
  // librarys run documents, pictures, music, so sorting both the same way would fail.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"drives", "/"},
      {"drives", Temp.Path() + "/"},
      {"drives", Temp.Native("floppy") + "/"},
      {"links", UserDir("DESKTOP") + "/"},
      {"links", UserDir("DOCUMENTS") + "/"},
      {"links", UserDir("MUSIC") + "/"},
      {"links", UserDir("PICTURES") + "/"},
      {"librarys", UserDir("DOCUMENTS") + "/"},
      {"librarys", UserDir("PICTURES") + "/"},
      {"librarys", UserDir("MUSIC") + "/"},
  };
  // The wait ends at ten roots or more, so a surplus root delivered with the last ones shows up as
  // a failed comparison, not as a wait that runs out.
  ASSERT_TRUE(ProcessUntil(app, [&] { return seen.size() >= expected.size(); }));
  core::TerminateAndFree(walk);
  std::vector<std::pair<std::string, std::string>> got;
  for (const TSeen& s : seen) got.emplace_back(s.Kind, s.Path);
  EXPECT_EQ(got, expected);
  // The tool and the walk could agree on a wrong folder, such as the home when user-dirs.dirs is
  // not read; this pins one answer to the folder SetUp made.
  EXPECT_EQ(UserDir("DOCUMENTS"), Temp.Native("Docs"));
}

TEST_F(UserFolders, NothingArrivesAfterTerminate) {
  TTestApplication app;
  int calls = 0;
  auto onItem = [&](TUserFolder*) { ++calls; };
  TRootItemMethod method(onItem);
  core::TAppPostMonitor* walk = NewShellFolderRootEnum(method);
  // Terminated before a single message is processed. Messages are then pumped for about 200 ms
  // (100 rounds of 2 ms), which gives a root posted by mistake time to arrive.
  walk->Terminate();
  for (int i = 0; i < 100; ++i) {
    app->ProcessMessages();
    core::SleepMs(2);
  }
  EXPECT_EQ(calls, 0);
  core::TerminateAndFree(walk);
  // Network computers: none.
  core::TAppPostMonitor* net = NewNetComputersEnum(method);
  for (int i = 0; i < 50; ++i) {
    app->ProcessMessages();
    core::SleepMs(2);
  }
  EXPECT_EQ(calls, 0);
  core::TerminateAndFree(net);
}

class TChangeCounter : public os::TEventHandler {
 public:
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override {
    EXPECT_EQ(Tag, 1);
    ++Count;
  }
  int Count = 0;
};

std::vector<std::string> PathsOf(TUserFolderList* List) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < List->GetCount(); ++i) paths.push_back(N(List->GetItem(i)->Path));
  return paths;
}

TEST_F(UserFolders, OneListPerKindFilledByATask) {
  TTestApplication app;
  TUserFolderList* libraries = GetUserFolderList(kLibrarysKind);
  ASSERT_NE(libraries, nullptr);
  EXPECT_EQ(GetUserFolderList(kLibrarysKind), libraries);
  EXPECT_EQ(GetUserFolderList("desktop"), nullptr);
  core::TRef<TChangeCounter> changes = core::New<TChangeCounter>();
  // No message has been processed since the list was asked for, so its first fill is still to come
  // and reaches this handler as change 1.
  libraries->Events->Add(1, changes.Get());
  ASSERT_TRUE(ProcessUntil(app, [&] { return changes->Count == 1; }));
  // Sorted by path, the shell's paths unchanged (no "/" added).
  EXPECT_EQ(PathsOf(libraries), (std::vector<std::string>{Temp.Native("Docs"), Temp.Native("Pics"), Temp.Native("Tunes")}));
  auto* docs = dynamic_cast<TWin32UserFolder*>(libraries->GetItem(0));
  ASSERT_NE(docs, nullptr);
  EXPECT_EQ(docs->Name, u"Docs");
  EXPECT_EQ(ThemeIconNameOf(docs->IconLocation), "folder-documents");
  core::TRef<raster::TImage> icon = docs->GetIcon(20);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->GetBitmap()->Width(), 20);
  TUserFolderList* drives = GetUserFolderList(kDrivesKind);
  EXPECT_EQ(GetUserFolderList(kDrivesKind), drives);
  core::TRef<TChangeCounter> driveChanges = core::New<TChangeCounter>();
  drives->Events->Add(1, driveChanges.Get());
  ASSERT_TRUE(ProcessUntil(app, [&] { return driveChanges->Count == 1; }));
  EXPECT_EQ(PathsOf(drives), (std::vector<std::string>{"/", Temp.Path(), Temp.Native("floppy")}));
  EXPECT_EQ(dynamic_cast<TWin32UserFolder*>(drives->GetItem(0))->IconLocation, SystemIconLocation(-36));
  // A drive change refreshes the drives list.
  std::filesystem::create_directories(Temp.Native("cd"));
  // The new table must be in place before the notification, since the refresh reads it. It swaps
  // the floppy for a CD, so there are three drives before and after: only the change count and the
  // paths tell that a refresh happened.
  WriteAll(Temp.Native("mounts"), "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " + Temp.Native("cd") + " iso9660 ro 0 0\n");
  GetDriveChangeNotifier()->Events->Notify(1, nullptr);
  ASSERT_TRUE(ProcessUntil(app, [&] { return driveChanges->Count == 2; }));
  EXPECT_EQ(PathsOf(drives), (std::vector<std::string>{"/", Temp.Path(), Temp.Native("cd")}));
  TUserFolderList* links = GetUserFolderList(kLinksKind);
  ASSERT_TRUE(ProcessUntil(app, [&] { return links->GetCount() == 4; }));
  // The handlers come off while the lists still exist; after FreeUserFolderLists the pointers
  // libraries, drives and links must not be used.
  libraries->Events->Remove(1, changes.Get());
  drives->Events->Remove(1, driveChanges.Get());
  FreeUserFolderLists();
  FreeDriveChangeNotifier();
  os::FreeDriveManager();
  os::FreeTaskManager();
}

// The end of a program: the notifier freed first, the drives list's task
// result still on its way. The result is merged; no notifier is made again.
TEST_F(UserFolders, ALateTaskResultMakesNoDriveChangeNotifierAgain) {
  TTestApplication app;
  TUserFolderList* drives = GetUserFolderList(kDrivesKind);
  FreeDriveChangeNotifier();
  ASSERT_TRUE(ProcessUntil(app, [&] { return drives->GetCount() == 3; }));
  // Message ids are handed out in rising order. A notifier made during the merge would have taken
  // its id before this one and hold the smaller number, so the comparison below would fail.
  const uint32_t later = HookManager()->AllocMessage();
  EXPECT_GT(GetDriveChangeNotifier()->MessageId, later);  // made only by this call
  FreeUserFolderLists();
  FreeDriveChangeNotifier();
  os::FreeDriveManager();
  os::FreeTaskManager();
}

TEST_F(UserFolders, MergesRenameInPlaceFreeTheGoneAndSortWithoutCase) {
  TTestApplication app;
  auto* list = static_cast<TWin32UserFolderList*>(GetUserFolderList(kLinksKind));
  // The list's own task must be merged first; arriving later, its four folders would be merged
  // over the hand-made results below.
  ASSERT_TRUE(ProcessUntil(app, [&] { return list->GetCount() == 4; }));
  std::atomic<int> freed{0};
  // Builds a task that is never run and only carries folders. Each folder holds one TCounted, so
  // freed goes up by one for each folder destroyed, which makes ownership countable.
  auto result = [&](std::initializer_list<std::pair<const char16_t*, const char16_t*>> Items) {
    core::TRef<TExtractFolderShellTask> task = core::New<TExtractFolderShellTask>(kLinksKind);
    for (const auto& [path, name] : Items) {
      TWin32UserFolder* f = core::Create<TWin32UserFolder>();
      f->Path = path;
      f->Name = name;
      f->AttachedObjects = core::Create<core::TList>();
      f->AttachedObjects->Add(core::Create<core::testing_support::TCounted>(&freed));
      task->Items->Add(f);
    }
    return task;
  };
  core::TRef<TExtractFolderShellTask> first = result({{u"/b", u"B"}, {u"/A", u"a"}, {u"/c", u"C"}});
  list->Merge(first.Get());
  EXPECT_EQ(first->Items->Count(), 0);
  EXPECT_EQ(PathsOf(list), (std::vector<std::string>{"/A", "/b", "/c"}));
  EXPECT_EQ(freed, 0);  // the four folders of the home went (they had no attachments)
  TUserFolder* b = list->GetItem(1);
  // Against the list /A, /b, /c: "/C" meets "/c" without regard to case, "/b" meets itself, "/d"
  // is new, and "/A" has no partner and goes.
  core::TRef<TExtractFolderShellTask> second = result({{u"/C", u"C again"}, {u"/b", u"Bee"}, {u"/d", u"D"}});
  list->Merge(second.Get());
  EXPECT_EQ(PathsOf(list), (std::vector<std::string>{"/b", "/c", "/d"}));
  EXPECT_EQ(list->GetItem(0), b);  // renamed in place
  EXPECT_EQ(b->Name, u"Bee");
  EXPECT_EQ(list->GetItem(1)->Name, u"C again");
  EXPECT_EQ(list->GetItem(1)->Path, u"/c");  // the entry kept, its path too
  // "/A" is gone, and the task's duplicates of "/b" and "/c" were freed: 3 attachments.
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(list->GetItem(3), nullptr);
  EXPECT_EQ(list->GetItem(-1), nullptr);
  FreeUserFolderLists();
  // The three folders still listed (/b, /c, /d) go with the list: 3 + 3 = 6.
  EXPECT_EQ(freed, 6);
  FreeDriveChangeNotifier();
  os::FreeDriveManager();
  os::FreeTaskManager();
}

}  // namespace
}  // namespace gui
