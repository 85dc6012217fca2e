/*
 * Checks listing, deleting, renaming and creating files and folders, path case, environment
 * variables and the current folder against a real file system. FolderTree builds a fresh tree for
 * each of its tests, with links leading out of it, so that a deletion that follows a link shows up
 * as lost data. Results are compared with find, std::filesystem or the files' contents. Cases that
 * depend on permission bits first hand the folder to "nobody" and then run as that user, since
 * root is not held back by those bits.
 */
#include "os/folder_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/tests/test_support.h"
#include "os/file_stream.h"
#include "os/file_utils.h"
#include "os/path_strings.h"
#include "os/tests/unprivileged.h"

namespace os {
namespace {

using core::test_support::ReadAll;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using test_support::ExpectAsNobody;
using test_support::GiveToNobody;

namespace fs = std::filesystem;

// "name kind" per entry, kind d (folder), f (file) or l (link), sorted.
std::set<std::string> ListWithFileAPI(const UString& Folder) {
  // A search that cannot start gives an empty set, so a missing folder looks the same as an empty
  // one here.
  std::set<std::string> names;
  TFindData data;
  const THandle search = FileAPI()->FindFirstFile(Folder + u"/*.*", data);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFile has already filled data with the first entry, so the body runs before
  // FindNextFile is asked for more.
  do {
    if (data.FileName == u"." || data.FileName == u"..") continue;
    // The link bit is tested first: an entry that carries the directory bit as well must still
    // count as l, the letter find prints for a symbolic link.
    const char kind = (data.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? 'l'
                      : (data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? 'd'
                                                                           : 'f';
    names.insert(ToUtf8(data.FileName) + " " + kind);
  } while (FileAPI()->FindNextFile(search, data));
  EXPECT_TRUE(FileAPI()->FindClose(search));
  return names;
}

// Gives the same "name kind" set as find sees it, %f being the name and %y the type letter. The
// depth limits leave out the folder itself and everything below its direct entries. Out must lie
// outside Folder, or find would list its own output file. Both paths reach the shell unquoted, so
// they must not contain blanks.
std::set<std::string> ListWithFind(const std::string& Folder, const std::string& Out) {
  EXPECT_TRUE(RunQuietly("find " + Folder + " -mindepth 1 -maxdepth 1 -printf '%f %y\\n' -fprintf " + Out +
                         " '%f %y\\n'"));
  std::set<std::string> names;
  std::string all = ReadAll(Out), line;
  for (char c : all) {
    if (c != '\n') {
      line += c;
    } else {
      names.insert(line);
      line.clear();
    }
  }
  return names;
}

class FolderTree : public ::testing::Test {
 protected:
  // The write bits of tree/ro are taken away last, after r.txt is in it. Link targets are resolved
  // from the folder that holds the link, so ../outside/keep means the one beside tree. The sizes
  // are fixed by dd: a.bin has 3 * 1024 = 3072 bytes, which FileStatusCodes relies on.
  void SetUp() override {
    // tree/ holds files, a read-only file, a read-only subfolder with a file,
    // and links to data outside the tree.
    ASSERT_TRUE(
        RunQuietly("cd " + Dir.Path() +
                   " && mkdir -p tree/sub/deep outside/keep tree/ro"
                   " && dd if=/dev/zero of=tree/a.bin bs=1k count=3"
                   " && dd if=/dev/zero of=tree/sub/deep/b.bin bs=1 count=7"
                   " && echo precious > outside/keep/data.txt && echo solo > outside/file.txt"
                   " && echo r > tree/ro/r.txt && chmod a-w tree/ro/r.txt tree/ro"
                   " && echo x > tree/Mixed.Case && touch tree/.hidden"
                   " && ln -s ../outside/keep tree/link_dir && ln -s ../outside/file.txt tree/link_file"
                   " && ln -s nowhere tree/dangling"));
  }
  TTempFolder Dir;
};

TEST_F(FolderTree, ListingMatchesFind) {
  EXPECT_EQ(ListWithFileAPI(Dir("tree")), ListWithFind(Dir.Native("tree"), Dir.Native("find.txt")));
  EXPECT_EQ(ListWithFileAPI(Dir("tree/sub")), ListWithFind(Dir.Native("tree/sub"), Dir.Native("find.txt")));
}

TEST_F(FolderTree, MasksMatchWithoutCase) {
  TFindData data;
  const THandle search = FileAPI()->FindFirstFile(Dir("tree/*.case"), data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.FileName, u"Mixed.Case");
  EXPECT_FALSE(FileAPI()->FindNextFile(search, data));
  FileAPI()->FindClose(search);
  EXPECT_EQ(FileAPI()->FindFirstFile(Dir("tree/*.nothing"), data), INVALID_HANDLE_VALUE);
  // The leading dot alone makes the file hidden; nothing else was set on it.
  EXPECT_NE(FileAPI()->GetFileAttributes(Dir("tree/.hidden")) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// As "nobody", so that the read-only folder in the tree really stops a
// deletion that does not make it writable first.
TEST_F(FolderTree, DeletingTheTreeLeavesLinkedDataIntact) {
  ASSERT_TRUE(GiveToNobody(Dir.Path()));
  ExpectAsNobody([&] {
    EXPECT_TRUE(DeleteFolderTree(Dir("tree/")));
    EXPECT_FALSE(fs::exists(Dir.Native("tree")));
    EXPECT_EQ(ReadAll(Dir.Native("outside/keep/data.txt")), "precious\n");
    EXPECT_EQ(ReadAll(Dir.Native("outside/file.txt")), "solo\n");
  });
  EXPECT_FALSE(fs::exists(Dir.Native("tree")));
}

TEST_F(FolderTree, ALinkGivenAsTheTreeIsDeletedAsALink) {
  EXPECT_TRUE(DeleteFolderTree(Dir("tree/link_dir")));
  EXPECT_FALSE(fs::is_symlink(Dir.Native("tree/link_dir")));
  EXPECT_EQ(ReadAll(Dir.Native("outside/keep/data.txt")), "precious\n");
  // RemoveDir takes a link to a folder at most: one that leads to a file is refused.
  EXPECT_FALSE(RemoveDir(Dir("tree/link_file")));
}

TEST_F(FolderTree, ALockedFileStopsTheDeletion) {
  // The open stream is what locks the file, so it has to live until the refused deletion has been
  // checked.
  auto locked = OpenFileStreamReadWrite(Dir("tree/sub/deep/b.bin"), false);
  EXPECT_FALSE(DeleteFolderTree(Dir("tree")));
  EXPECT_TRUE(fs::exists(Dir.Native("tree/sub/deep/b.bin")));
  // Letting go of the stream ends the lock, and the same call then succeeds on whatever the first
  // attempt left.
  locked.Reset();
  EXPECT_TRUE(DeleteFolderTree(Dir("tree")));
}

TEST_F(FolderTree, FileStatusCodes) {
  TFindData data;
  struct TCase {
    std::string Name;
    TFileStatus Expected;
  } cases[] = {{"tree", fsFolder},
               {"tree/", fsFolder},
               {"tree/a.bin", fsFile},
               {"tree/a.bin/", fsOther},
               {"tree/none", fsNotFound},
               {"tree/none/x", fsPathNotFound},
               {"tree/a.bin/x", fsPathNotFound},
               {"tree/link_dir", fsFolder},
               {"tree/link_file", fsFile}};
  for (const TCase& c : cases) EXPECT_EQ(FileStatus(Dir(c.Name), data), c.Expected) << c.Name;
  // Asked again because the loop left data filled from its last case, not from a.bin.
  EXPECT_EQ(FileStatus(Dir("tree/a.bin"), data), fsFile);
  EXPECT_EQ(data.FileName, u"a.bin");
  EXPECT_EQ(data.FileSize, 3072);
  EXPECT_EQ(FileStatus(u"/", data), fsOther);
  EXPECT_EQ(FileStatus(u"C:\\", data), fsOther);
  EXPECT_EQ(FileStatus(u"", data), fsOther);
}

TEST_F(FolderTree, ExistenceTests) {
  EXPECT_TRUE(DirectoryExists(Dir("tree/sub")));
  EXPECT_FALSE(DirectoryExists(Dir("tree/a.bin")));
  EXPECT_TRUE(FileExists(Dir("tree/a.bin")));
  EXPECT_FALSE(FileExists(Dir("tree/sub")));
  EXPECT_FALSE(FileExists(Dir("tree/none")));
  EXPECT_TRUE(DirectoryExists(Dir("tree\\sub")));  // either separator
  uint16_t attributes = 0;
  EXPECT_TRUE(FileGetAttrQuiet(Dir("tree/ro"), attributes));
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // This bit comes from the chmod a-w in SetUp.
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(FileGetAttrQuiet(Dir("tree/none"), attributes));
}

TEST_F(FolderTree, TruePathCase) {
  EXPECT_EQ(GetTruePathCase(u"", Dir("tree/sub/deep/b.bin")), Dir("tree/sub/deep/b.bin"));
  EXPECT_EQ(GetTruePathCase(u"", Dir("tree/MIXED.case")), Dir("tree/Mixed.Case"));
  // Here sub is already spelled as on disk, so DEEP can be looked up inside it and comes back as
  // deep.
  EXPECT_EQ(GetTruePathCase(Dir("tree/"), u"sub/DEEP"), u"sub/deep");
  // What cannot be found from the end on stays, in upper case.
  EXPECT_EQ(GetTruePathCase(Dir("tree/"), u"SUB/Deep"), u"SUB/DEEP");
  // Even sub, which exists in just this spelling, comes back as SUB, because the search already
  // fails at the last element.
  EXPECT_EQ(GetTruePathCase(Dir("tree/"), u"sub/none/x"), u"SUB/NONE/X");
}

// The read-only cases run as "nobody", where the permission bits really apply.
TEST(FolderOperations, ForceDirectoriesAndRemoveDir) {
  TTempFolder dir;
  ASSERT_TRUE(GiveToNobody(dir.Path()));
  ExpectAsNobody([&] {
    EXPECT_TRUE(ForceDirectories(dir("x/y/z")));
    EXPECT_TRUE(fs::is_directory(dir.Native("x/y/z")));
    // Folders that exist already count as success, and a trailing separator is accepted.
    EXPECT_TRUE(ForceDirectories(dir("x/y/z/")));
    EXPECT_TRUE(ForceDirectories(dir("x\\y\\w")));
    EXPECT_FALSE(ForceDirectories(u""));
    WriteAll(dir.Native("file"), "f");
    // A plain file in the middle of the path cannot hold a folder, so this has to fail.
    EXPECT_FALSE(ForceDirectories(dir("file/sub")));
    EXPECT_FALSE(RemoveDir(dir("x/y")));  // not empty
    // Mode 0555 takes the write bit from z itself. Its parent x/y stays writable, and that is what
    // removing an empty folder needs on Linux.
    fs::permissions(dir.Native("x/y/z"), fs::perms(0555));
    EXPECT_TRUE(RemoveDir(dir("x/y/z")));
    EXPECT_FALSE(fs::exists(dir.Native("x/y/z")));
    EXPECT_FALSE(RemoveDir(u""));
  });
}

TEST(FolderOperations, DeleteFileForced) {
  TTempFolder dir;
  ASSERT_TRUE(GiveToNobody(dir.Path()));
  ExpectAsNobody([&] {
    WriteAll(dir.Native("ro.txt"), "r");
    fs::permissions(dir.Native("ro.txt"), fs::perms(0444));
    DeleteFileForced(dir("ro.txt"));
    EXPECT_FALSE(fs::exists(dir.Native("ro.txt")));
    DeleteFileForced(dir("missing.txt"));  // nothing to do, no error
    WriteAll(dir.Native("held.txt"), "h");
    auto held = OpenFileStreamReadWrite(dir("held.txt"), false);
    // The failure is reported by an exception, so reaching the line after the call is itself an
    // error.
    try {
      DeleteFileForced(dir("held.txt"));
      ADD_FAILURE() << "a held file was deleted";
    } catch (const EFileAccessError& e) {
      // The message is the error number, a blank and the native path; on Linux, where EBUSY is 16,
      // it starts with "16 /".
      EXPECT_EQ(e.Message(), std::to_string(EBUSY) + " " + dir.Native("held.txt"));
    }
    EXPECT_TRUE(fs::exists(dir.Native("held.txt")));
  });
}

TEST(FolderOperations, RenameFileKeepsAnExistingTarget) {
  TTempFolder dir;
  WriteAll(dir.Native("a"), "a");
  WriteAll(dir.Native("b"), "b");
  EXPECT_FALSE(RenameFile(dir("a"), dir("b")));
  EXPECT_EQ(ReadAll(dir.Native("b")), "b");
  // The refused rename must have left a in place, or there would be nothing to move to c.
  EXPECT_TRUE(RenameFile(dir("a"), dir("c")));
  EXPECT_EQ(ReadAll(dir.Native("c")), "a");
  // Only the replace flag lets a move overwrite: b held "b" until now and takes over the "a" that
  // went from a to c.
  EXPECT_TRUE(FileAPI()->MoveFileEx(dir("c"), dir("b"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadAll(dir.Native("b")), "a");
}

TEST(FolderOperations, EnvironmentVariables) {
  ::setenv("XYL_TEST_VALUE", "/tmp/xyl", 1);
  // The bare name and the name between percent signs are both accepted, and case does not matter.
  // An unknown variable or a missing closing sign gives an empty string.
  EXPECT_EQ(ExpandEnvVar(u"XYL_TEST_VALUE"), u"/tmp/xyl");
  EXPECT_EQ(ExpandEnvVar(u"%XYL_TEST_VALUE%"), u"/tmp/xyl");
  EXPECT_EQ(ExpandEnvVar(u"%xyl_test_value%"), u"/tmp/xyl");
  EXPECT_EQ(ExpandEnvVar(u"%NO_SUCH_VAR_XYL%"), u"");
  EXPECT_EQ(ExpandEnvVar(u"%XYL_TEST_VALUE"), u"");
  EXPECT_EQ(ExpandEnvVar(u"%"), u"");
  EXPECT_EQ(ExpandEnvVar(u""), u"");
  // Unlike ExpandEnvVar, this keeps what it cannot resolve: the first pair becomes /tmp/xyl, the
  // unknown pair stays with its signs, and so does the single % at the end.
  EXPECT_EQ(ExpandEnvStrings(u"a%XYL_TEST_VALUE%b%NOPE_XYL%c%"), u"a/tmp/xylb%NOPE_XYL%c%");
  EXPECT_EQ(ExpandEnvStrings(u"100% sure"), u"100% sure");
  ::unsetenv("XYL_TEST_VALUE");
}

TEST(FolderOperations, ProgramFileAndCurrentFolder) {
  // The test program must be built under this name, or both checks fail.
  EXPECT_EQ(ExtractLastPathElement(ExeName()), u"xyl_os_tests");
  EXPECT_EQ(ExePath() + u"xyl_os_tests", ExeName());
  // The current folder belongs to the whole process, so it is kept here and set back at the end
  // for the tests that follow.
  const UString here = GetCurrentDir(false);
  EXPECT_EQ(GetCurrentDir(true), here + u"/");
  TTempFolder dir;
  ASSERT_TRUE(SetCurrentDir(dir(".")));
  // The system reports the current folder with links resolved, so the temporary path has to be
  // made canonical before the two can be equal.
  EXPECT_EQ(GetCurrentDir(false), FromNativePath(fs::canonical(dir.Path()).string()));
  ASSERT_TRUE(SetCurrentDir(here));
}

}  // namespace
}  // namespace os
