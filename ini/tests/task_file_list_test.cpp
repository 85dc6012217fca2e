/*
 * Changes a real temporary folder between calls to Update on a TTaskFileList and checks what each
 * call reports. The recording owner keeps native paths in callback order, so the test can compare
 * added and removed folders with the disk after each step.
 */
#include "ini/task_file_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/tests/test_support.h"
#include "os/file_api.h"

namespace ini {
namespace {

namespace fs = std::filesystem;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

class TOwner final : public TTaskFileListOwner {
 public:
  explicit TOwner(UString Parent) : Parent_(std::move(Parent)) {}
  UString TaskParentFolder() override { return Parent_; }
  core::TPostBox* TaskPostBox() override { return nullptr; }
  void TaskAdded(TTask* Task) override { Added.push_back(os::ToNativePath(Task->Folder())); }
  void TaskRemoved(TTask* Task) override { Removed.push_back(os::ToNativePath(Task->Folder())); }
  std::vector<std::string> Added, Removed;

 private:
  UString Parent_;
};

TEST(TaskFileList, ReportsTaskFoldersThatComeAndGo) {
  TTempFolder dir;
  fs::create_directory(dir.Native("job1"));
  // Neither a dot folder nor a plain file may count as a task, so job1 alone is expected below.
  fs::create_directory(dir.Native(".hidden"));
  WriteAll(dir.Native("file.txt"), "x");
  TOwner owner(dir(""));
  auto list = core::New<TTaskFileList>(&owner);
  EXPECT_TRUE(list->Update());
  ASSERT_EQ(owner.Added, std::vector<std::string>{dir.Native("job1/")});
  ASSERT_EQ(list->Count(), 1);
  EXPECT_NE(TTaskFileList::TaskOf(list->GetItem(0)), nullptr);
  fs::create_directory(dir.Native("job2"));
  // fs::remove deletes a folder only while it is empty, as job1 is. The next Update has to report
  // both changes at once.
  fs::remove(dir.Native("job1"));
  EXPECT_TRUE(list->Update());
  EXPECT_EQ(owner.Removed, std::vector<std::string>{dir.Native("job1/")});
  EXPECT_EQ(owner.Added.back(), dir.Native("job2/"));
  // Nothing changed since the last call, so the answer has to be false.
  EXPECT_FALSE(list->Update());
}

}  // namespace
}  // namespace ini
