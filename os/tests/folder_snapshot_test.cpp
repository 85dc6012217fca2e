/*
 * Checks folder snapshots, folder enumeration, link targets and file times on real files that
 * shell commands create and change. The snapshot test alternates between changing the folder and
 * calling Update, and reads the differences from a subclass that records the notifications. The
 * other tests call the listing functions directly and compare names, sizes, counts and times.
 */
#include "os/folder_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "core/tests/test_support.h"
#include "os/folder_listing.h"

namespace os {
namespace {

using core::test_support::RunQuietly;
using core::test_support::TTempFolder;

// Update reports through the two protected hooks, which store names only. The sets make the order
// of the reports irrelevant, but would also hide a name reported twice.
class TRecordingSnapshot : public TFolderSnapshot {
 public:
  std::set<UString> Added, Removed;
  // Has to be called before each further Update, as the sets otherwise still hold the names of
  // earlier rounds.
  void Forget() {
    Added.clear();
    Removed.clear();
  }

 protected:
  void ItemAdded(TFileInfo* Item) override { Added.insert(Item->Params.Name); }
  void ItemRemoved(TFileInfo* Item) override { Removed.insert(Item->Params.Name); }
};

std::set<UString> Names(TFolderSnapshot* S) {
  std::set<UString> names;
  for (int32_t i = 0; i < S->Count(); ++i) names.insert(S->GetItem(i)->Params.Name);
  return names;
}

// Changes made by touch, rm and truncate between updates are reported
// exactly: additions and removals, and a size change only as a new object.
TEST(FolderSnapshot, ReportsWhatTheShellChanged) {
  TTempFolder dir;
  const std::string q = "'" + dir.Path() + "'";
  ASSERT_TRUE(RunQuietly("cd " + q + " && touch a.txt b.txt && mkdir sub && printf 12345 > c.bin"));
  core::TRef<TRecordingSnapshot> snapshot = core::New<TRecordingSnapshot>();
  const UString folder = FromNativePath(dir.Path());
  // The first Update starts from an empty snapshot, so everything in the folder counts as added.
  EXPECT_TRUE(snapshot->Update(folder));
  EXPECT_EQ(snapshot->Added, (std::set<UString>{u"a.txt", u"b.txt", u"sub", u"c.bin"}));
  EXPECT_TRUE(snapshot->Removed.empty());

  snapshot->Forget();
  EXPECT_FALSE(snapshot->Update(folder));  // nothing changed
  EXPECT_TRUE(snapshot->Added.empty());
  EXPECT_TRUE(snapshot->Removed.empty());

  snapshot->Forget();
  ASSERT_TRUE(RunQuietly("cd " + q + " && touch d.txt && rm a.txt && truncate -s 2 c.bin"));
  EXPECT_TRUE(snapshot->Update(folder));
  // c.bin shrank from 5 bytes to 2 in the same step but is in neither set; its new size is visible
  // only through GetItem, checked below.
  EXPECT_EQ(snapshot->Added, std::set<UString>{u"d.txt"});
  EXPECT_EQ(snapshot->Removed, std::set<UString>{u"a.txt"});
  EXPECT_EQ(Names(snapshot.Get()), (std::set<UString>{u"b.txt", u"sub", u"c.bin", u"d.txt"}));
  for (int32_t i = 0; i < snapshot->Count(); ++i)
    if (snapshot->GetItem(i)->Params.Name == u"c.bin") {
      EXPECT_EQ(snapshot->GetItem(i)->Params.Size, 2);
    }

  snapshot->Forget();
  ASSERT_TRUE(RunQuietly("cd " + q + " && truncate -s 9 b.txt"));
  // b.txt grew from 0 to 9 bytes, yet the result is false: a size change alone does not count as a
  // change of the list.
  EXPECT_FALSE(snapshot->Update(folder));  // replaced without a notification

  snapshot->Forget();
  // The star stands outside the quotes so that the shell expands it. The folder itself stays and
  // is then listed as empty.
  ASSERT_TRUE(RunQuietly("rm -r " + q + "/*"));
  EXPECT_TRUE(snapshot->Update(folder));
  EXPECT_EQ(snapshot->Removed, (std::set<UString>{u"b.txt", u"sub", u"c.bin", u"d.txt"}));
  EXPECT_EQ(snapshot->Count(), 0);
  // A missing folder lists as empty.
  EXPECT_FALSE(snapshot->Update(folder + u"/gone"));
}

TEST(EnumFolder, MissingFolderMaskAndParams) {
  TTempFolder dir;
  ASSERT_TRUE(RunQuietly("cd '" + dir.Path() + "' && printf abc > x.txt && mkdir d"));
  const UString folder = FromNativePath(dir.Path());
  EXPECT_THROW(EnumFolder(nullptr, folder + u"/none", u"*.*", nullptr), EFolderNotFound);
  // A mask without a match gives 0, whereas a missing folder throws.
  EXPECT_EQ(EnumFolder(nullptr, folder, u"*.jpg", nullptr), 0);
  // With no callback every entry counts: x.txt and d, but not the . and .. entries.
  EXPECT_EQ(EnumFolder(nullptr, folder, u"*.*", nullptr), 2);
  core::TRef<core::TList> list = core::New<core::TList>();
  EXPECT_EQ(GetFileListMask(folder, u"*.txt", list.Get()), 1);
  auto* info = static_cast<TFileInfo*>(static_cast<core::TRefObject*>(list->GetItem(0)));
  EXPECT_EQ(info->Params.Name, u"x.txt");
  EXPECT_EQ(info->Params.ExtPos, 2);
  EXPECT_EQ(info->GetExtension(), u".txt");
  EXPECT_EQ(info->Params.Size, 3);
  EXPECT_TRUE(info->IsFile);
  // info points to one of these items, so it must not be used after this line.
  list->FreeItems();
  TFileParams params;
  ASSERT_TRUE(GetFileInfo(folder + u"/d", params));
  EXPECT_TRUE(params.IsDirectory);
  EXPECT_EQ(params.Size, 0);
  EXPECT_FALSE(GetFileInfo(folder + u"/none", params));
  // The callback's count and Stop.
  struct TContext {
    int Calls = 0;
  } context;
  // The lambda captures nothing and gets its state through the context pointer. On the first call
  // Calls goes from 0 to 1, which sets Stop, and returning false keeps the entry out of the count.
  // Hence 0 counted and one call, although the folder has two entries.
  const int32_t counted =
      EnumFolder(&context, folder, u"*.*", [](void* C, int32_t, const TFileParams&, bool& Stop) {
        Stop = ++static_cast<TContext*>(C)->Calls == 1;
        return false;
      });
  EXPECT_EQ(counted, 0);
  EXPECT_EQ(context.Calls, 1);
}

TEST(ReparseTarget, SymbolicLinks) {
  TTempFolder dir;
  ASSERT_TRUE(RunQuietly("cd '" + dir.Path() + "' && mkdir real && ln -s real link && touch real/f"));
  const UString folder = FromNativePath(dir.Path());
  UString target;
  // Starts as true so that the check below proves the call cleared it.
  bool mountPoint = true;
  EXPECT_TRUE(IsReparsePoint(folder + u"/link"));
  ASSERT_TRUE(ReadReparseTarget(folder + u"/link", target, mountPoint));
  // The target comes back as stored in the link, relative and not resolved to a full path.
  EXPECT_EQ(target, u"real");
  EXPECT_FALSE(mountPoint);
  EXPECT_FALSE(ReadReparseTarget(folder + u"/real", target, mountPoint));
}

TEST(FileTimes, SetAndReadBack) {
  TTempFolder dir;
  ASSERT_TRUE(RunQuietly("touch '" + dir.Native("t") + "'"));
  core::TSystemTime when;
  when.Year = 2021;
  when.Month = 6;
  when.Day = 15;
  when.Hour = 13;
  when.Minute = 45;
  when.Second = 30;
  ASSERT_TRUE(SetFileTimes(FromNativePath(dir.Native("t")), when, when, when));
  TFileParams params;
  ASSERT_TRUE(GetFileInfo(FromNativePath(dir.Native("t")), params));
  // A result of 0 means equal, so the time must survive being written to the file and read back.
  EXPECT_EQ(core::CompareSystemTime(params.LastWriteTime, when), 0);
  // date(1) as the outside reference for the local time of the file.
  ASSERT_TRUE(RunQuietly("test \"$(date -r '" + dir.Native("t") + "' +%Y%m%d%H%M%S)\" = 20210615134530"));
  EXPECT_FALSE(SetFileTimes(FromNativePath(dir.Native("none")), when, when, when));
}

}  // namespace
}  // namespace os
