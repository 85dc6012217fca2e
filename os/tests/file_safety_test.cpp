// What no link, odd spelling, NUL, race or missing privilege may do to the
// user's data through the file layer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "os/file_stream.h"
#include "os/file_utils.h"
#include "os/folder_operations.h"
#include "os/tests/unprivileged.h"
#include "platform/kernel/file_io.h"

namespace os {
namespace {

using core::test_support::MemoryOf;
using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using test_support::GiveToNobody;
using test_support::RunUnprivileged;

namespace fs = std::filesystem;

// Every entry under Folder (not followed into links) with its content or link text.
std::map<std::string, std::string> Snapshot(const std::string& Folder) {
  std::map<std::string, std::string> all;
  for (auto it = fs::recursive_directory_iterator(Folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), Folder).string();
    if (it->is_symlink())
      all[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      all[rel] = "dir";
    else
      all[rel] = ReadAll(it->path().string());
  }
  return all;
}

class LinkedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Dir.Native("outside/keep/inner"));
    for (int i = 0; i < 5; ++i)
      WriteAll(Dir.Native("outside/keep/f" + std::to_string(i)), "precious " + std::to_string(i));
    WriteAll(Dir.Native("outside/keep/inner/deep.txt"), "deep");
    WriteAll(Dir.Native("outside/file.txt"), "solo");
    Before = Snapshot(Dir.Native("outside"));
    fs::create_directories(Dir.Native("tree/sub"));
    WriteAll(Dir.Native("tree/sub/x.txt"), "x");
    fs::create_directory_symlink(Dir.Native("outside/keep"), Dir.Native("tree/link"));
    fs::create_directory_symlink("../../outside/keep", Dir.Native("tree/sub/rel"));
    fs::create_symlink(Dir.Native("outside/file.txt"), Dir.Native("tree/file_link"));
  }
  void ExpectOutsideIntact() { EXPECT_EQ(Snapshot(Dir.Native("outside")), Before); }

  TTempFolder Dir;
  std::map<std::string, std::string> Before;
};

TEST_F(LinkedTree, EverySpellingOfALinkDeletesAtMostTheLink) {
  struct TCase {
    std::string Spelling;
    bool Deleted;  // the call succeeds and the link is gone
  } cases[] = {{"tree/link", true},     {"tree/link/", true},     {"tree/link//", true},
               {"tree\\link\\", true},  {"tree/link/.", false},   {"tree/link/./", false},
               {"tree/link/..", false}, {"tree/link/.//", false}, {"tree/sub/rel/", true}};
  for (const TCase& c : cases) {
    const std::string link = c.Spelling.find("rel") != std::string::npos ? "tree/sub/rel" : "tree/link";
    EXPECT_EQ(DeleteFolderTree(Dir(c.Spelling)), c.Deleted) << c.Spelling;
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(Dir.Native(link))), !c.Deleted) << c.Spelling;
    ExpectOutsideIntact();
    if (c.Deleted)
      fs::create_directory_symlink(link == "tree/link" ? Dir.Native("outside/keep") : "../../outside/keep",
                                   Dir.Native(link));
  }
  EXPECT_FALSE(DeleteFolderTree(Dir("tree/sub/x.txt")));  // a file is no tree
  EXPECT_TRUE(fs::exists(Dir.Native("tree/sub/x.txt")));
  EXPECT_TRUE(DeleteFolderTree(Dir("tree//")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Dir.Native("tree"))));
  ExpectOutsideIntact();
}

TEST_F(LinkedTree, ALinkSwappedInWhileTheDeleteRunsIsNeverFollowed) {
  // Many folders, so the delete takes long enough for the swaps to land.
  for (int d = 0; d < 150; ++d) {
    const std::string folder = Dir.Native("tree/d" + std::to_string(d));
    fs::create_directories(folder + "/inner");
    for (int f = 0; f < 10; ++f) WriteAll(folder + "/inner/f" + std::to_string(f), "x");
  }
  fs::create_directory(Dir.Native("moved"));
  std::atomic<bool> done{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    // Moves each folder away and puts a link to the outside data in its place.
    for (int round = 0; !done; ++round)
      for (int d = 0; d < 150 && !done; ++d) {
        const std::string name = "d" + std::to_string(d);
        const std::string to = Dir.Native("moved/" + name + "_" + std::to_string(round));
        if (::rename(Dir.Native("tree/" + name).c_str(), to.c_str()) == 0 &&
            ::symlink(Dir.Native("outside/keep").c_str(), Dir.Native("tree/" + name).c_str()) == 0)
          ++swaps;
        // One level down as well, inside folders that are still real (only
        // this thread makes links, so the check holds until the rename).
        const std::string other = Dir.Native("tree/d" + std::to_string((d * 7 + 3) % 150));
        struct stat st;
        if (::lstat(other.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            ::rename((other + "/inner").c_str(), (to + "_inner").c_str()) == 0 &&
            ::symlink(Dir.Native("outside/keep").c_str(), (other + "/inner").c_str()) == 0)
          ++swaps;
      }
  });
  bool deleted = false;
  for (int attempt = 0; attempt < 50 && !deleted; ++attempt) deleted = DeleteFolderTree(Dir("tree"));
  done = true;
  swapper.join();
  ExpectOutsideIntact();
  for (int attempt = 0; attempt < 5 && !deleted; ++attempt) deleted = DeleteFolderTree(Dir("tree"));
  EXPECT_TRUE(deleted);
  EXPECT_GT(swaps.load(), 0);
  ExpectOutsideIntact();
}

TEST(NamesWithNul, AreRefusedByEveryCallThatTakesAName) {
  TTempFolder dir;
  WriteAll(dir.Native("keep.txt"), "keep");
  fs::create_directory(dir.Native("sub"));
  const UString keep = dir("keep.txt");
  const UString nul = keep + UString(1, u'\0') + u".bak";
  const UString subNul = dir("sub") + UString(1, u'\0') + u"x";
  try {
    DeleteFileForced(nul);
    ADD_FAILURE() << "no error";
  } catch (const EFileAccessError& e) {
    EXPECT_EQ(e.ErrorCode(), EINVAL);
  }
  TFileAPI* api = FileAPI();
  TFindData data;
  EXPECT_FALSE(api->DeleteFile(nul));
  EXPECT_EQ(GetLastError(), uint32_t(EINVAL));
  EXPECT_EQ(api->GetFileAttributes(nul), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(FileExists(nul));
  EXPECT_EQ(api->FindFirstFile(nul, data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(api->CreateFile(nul, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(api->CreateFile(nul, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(api->SetFileAttributes(nul, FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(api->MoveFileEx(nul, dir("moved.txt"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(api->MoveFileEx(dir("sub"), keep + UString(1, u'\0'), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(RenameFile(nul, dir("renamed.txt")));
  EXPECT_FALSE(api->RemoveDirectory(subNul));
  EXPECT_FALSE(api->CreateDirectory(subNul, nullptr));
  EXPECT_FALSE(DeleteFolderTree(subNul));
  EXPECT_FALSE(ForceDirectories(subNul + u"/y"));
  EXPECT_FALSE(DirectoryExists(subNul));
  EXPECT_THROW(SaveStreamToFile(MemoryOf("new").Get(), nul), EFileOpenError);
  EXPECT_THROW(LoadStreamFromFile(nul, core::New<core::TMemoryStream>().Get()), EFileOpenError);
  EXPECT_FALSE(core::ReadFile(nul));
  // Nothing was touched under the name before the NUL.
  EXPECT_EQ(ReadAll(dir.Native("keep.txt")), "keep");
  EXPECT_EQ(int(fs::status(dir.Native("keep.txt")).permissions() & fs::perms::owner_write),
            int(fs::perms::owner_write));
  EXPECT_TRUE(fs::is_directory(dir.Native("sub")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 2);
}

TEST(ForceDirectories, APathTheSystemCannotHoldFailsAtOnceAndMakesNothing) {
  TTempFolder dir;
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "a/";
  EXPECT_FALSE(ForceDirectories(dir(deep)));
  EXPECT_EQ(GetLastError(), uint32_t(ENAMETOOLONG));
  EXPECT_FALSE(fs::exists(dir.Native("a")));
  // A deep path the system can hold is made in full.
  std::string fits;
  for (int i = 0; i < 1500; ++i) fits += "b/";
  EXPECT_TRUE(ForceDirectories(dir(fits)));
  EXPECT_TRUE(fs::is_directory(dir.Native(fits)));
  EXPECT_TRUE(ForceDirectories(dir(fits + "c//d")));
  EXPECT_TRUE(fs::is_directory(dir.Native(fits + "c/d")));
  EXPECT_TRUE(DeleteFolderTree(dir("b")));
}

// --- Saving -------------------------------------------------------------------

size_t EntriesIn(const std::string& Folder) {
  return size_t(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()));
}

TEST(ExchangePaths, TwoNamesSwapTheirFilesAndAMissingNameChangesNothing) {
  TTempFolder dir;
  WriteAll(dir.Native("a"), "first");
  WriteAll(dir.Native("b"), "second");
  const int held = ::open(dir.Native("a").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(platform::ExchangePaths(dir.Native("a"), dir.Native("b")));
  EXPECT_EQ(ReadAll(dir.Native("a")), "second");
  EXPECT_EQ(ReadAll(dir.Native("b")), "first");
  EXPECT_TRUE(platform::IsFileOf(held, dir.Native("b")));  // the file moved, not its bytes
  ::close(held);
  // Unlike a rename, a missing name is no target to take.
  errno = 0;
  EXPECT_FALSE(platform::ExchangePaths(dir.Native("a"), dir.Native("none")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(ReadAll(dir.Native("a")), "second");
  EXPECT_FALSE(fs::exists(dir.Native("none")));
}

TEST(SaveStreamToFile, ThroughALinkTheLinkStaysAndItsTargetGetsTheContent) {
  TTempFolder dir;
  fs::create_directories(dir.Native("real"));
  fs::create_directories(dir.Native("docs"));
  WriteAll(dir.Native("real/doc.ini"), "old");
  fs::create_symlink("../real/doc.ini", dir.Native("docs/doc.ini"));
  fs::create_symlink(dir.Native("docs/doc.ini"), dir.Native("chain.ini"));  // a link to a link
  EXPECT_TRUE(SaveStreamToFile(MemoryOf("first").Get(), dir("docs/doc.ini")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.Native("docs/doc.ini"))));
  EXPECT_EQ(ReadAll(dir.Native("real/doc.ini")), "first");
  EXPECT_TRUE(SaveStreamToFile(MemoryOf("second").Get(), dir("chain.ini")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.Native("chain.ini"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.Native("docs/doc.ini"))));
  EXPECT_EQ(ReadAll(dir.Native("real/doc.ini")), "second");
  EXPECT_EQ(EntriesIn(dir.Native("real")), 1u);
  EXPECT_EQ(EntriesIn(dir.Native("docs")), 1u);
}

// A save gives back the cached pages of the file it replaces, and never
// waits on a pipe in the target's place (opening one to read would block
// until a writer came).
TEST(SaveStreamToFile, TheReplacedFilesPagesAreGivenBackAndAPipeNeverWaits) {
  TTempFolder dir;
  const std::string old = dir.Native("old.bin");
  WriteAll(old, std::string(size_t(4) << 20, 'x'));
  const int fd = ::open(old.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fsync(fd), 0);
  const size_t size = size_t(4) << 20;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  const size_t pages = size / size_t(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(pages);
  const auto residentPages = [&] {
    EXPECT_EQ(::mincore(map, size, resident.data()), 0);
    size_t n = 0;
    for (unsigned char r : resident) n += r & 1;
    return n;
  };
  ASSERT_EQ(ReadAll(old).size(), size);  // in the cache now
  ASSERT_GT(residentPages(), pages / 2);
  {
    TFileSave save(dir("old.bin"));
    EXPECT_EQ(residentPages(), 0u);
  }
  ::munmap(map, size);
  ::close(fd);
  EXPECT_EQ(ReadAll(old).size(), size);  // abandoned: the old file as it was

  const std::string pipe = dir.Native("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    _exit(SaveStreamToFile(MemoryOf("saved").Get(), dir("pipe")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the save waited on the pipe";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(pipe), "saved");
}

// Giving back a replaced file's pages opens nothing but a regular file: a
// device opened and closed may act (a tape rewinds), a pipe's writer sees a
// reader come and go.
TEST(SaveStreamToFile, TheReplacedFilesPagesAreDroppedWithoutOpeningDevicesOrPipes) {
  TTempFolder dir;
  const std::string pipe = dir.Native("pipe"), device = dir.Native("null");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0) << "as root";
  fs::create_symlink("null", dir.Native("link"));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, pipe.c_str(), IN_OPEN), 0);
  ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);
  for (const char* name : {"pipe", "null", "link"}) {
    { TFileSave save(dir(name)); }
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << name << " was opened";
  }
  ::close(watch);
}

TEST(SaveStreamToFile, LinksThatLoopFailAndStayLinks) {
  TTempFolder dir;
  fs::create_symlink("b.ini", dir.Native("a.ini"));
  fs::create_symlink("a.ini", dir.Native("b.ini"));
  fs::create_symlink("self.ini", dir.Native("self.ini"));
  for (const char* name : {"a.ini", "self.ini"}) {
    try {
      SaveStreamToFile(MemoryOf("x").Get(), dir(name));
      ADD_FAILURE() << name << " saved";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.ErrorCode(), ELOOP) << name;
    }
  }
  for (const char* name : {"a.ini", "b.ini", "self.ini"})
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.Native(name)))) << name;
  EXPECT_EQ(EntriesIn(dir.Path()), 3u);
}

TEST(SaveStreamToFile, ACleanUpOfAnotherSaveNeverTakesTheNewTemporary) {
  // Other saves of the same file clean up stale temporaries all the while;
  // one that finds a temporary just made, before its save has locked it,
  // must not make that save fail.
  TTempFolder dir;
  WriteAll(dir.Native("doc.ini"), "old");
  std::atomic<bool> done{false};
  std::vector<std::thread> cleaners;
  for (int c = 0; c < 3; ++c)
    cleaners.emplace_back([&] {
      while (!done) platform::RemoveStaleTemporaries(dir.Native("doc.ini"));
    });
  int failed = 0;
  for (int i = 0; i < 1500; ++i) try {
      SaveStreamToFile(MemoryOf("v" + std::to_string(i)).Get(), dir("doc.ini"));
    } catch (const EFileError&) {
      ++failed;
    }
  done = true;
  for (std::thread& t : cleaners) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(ReadAll(dir.Native("doc.ini")), "v1499");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
}

TEST(SaveStreamToFile, EveryNameTheSystemTakesCanBeSaved) {
  TTempFolder dir;
  for (size_t length : {size_t(246), size_t(247), size_t(255)}) {
    const std::string name(length, 'n');
    WriteAll(dir.Native(name), "old");
    EXPECT_TRUE(SaveStreamToFile(MemoryOf("new " + std::to_string(length)).Get(), dir(name))) << length;
    EXPECT_EQ(ReadAll(dir.Native(name)), "new " + std::to_string(length));
    fs::remove(dir.Native(name));
  }
  EXPECT_EQ(EntriesIn(dir.Path()), 0u);
  // A name too long for the system fails with the system's reason.
  try {
    SaveStreamToFile(MemoryOf("x").Get(), dir(std::string(256, 'n')));
    ADD_FAILURE() << "no error";
  } catch (const EFileError& e) {
    EXPECT_EQ(e.ErrorCode(), ENAMETOOLONG);
  }
  EXPECT_EQ(EntriesIn(dir.Path()), 0u);
}

TEST(SaveStreamToFile, HardLinkedFileTheSavedNameGetsTheNewContent) {
  TTempFolder dir;
  WriteAll(dir.Native("a.ini"), "old");
  fs::create_hard_link(dir.Native("a.ini"), dir.Native("b.ini"));
  EXPECT_TRUE(SaveStreamToFile(MemoryOf("new").Get(), dir("a.ini")));
  EXPECT_EQ(ReadAll(dir.Native("a.ini")), "new");
  EXPECT_EQ(ReadAll(dir.Native("b.ini")), "old");  // as the header says
  EXPECT_EQ(fs::hard_link_count(dir.Native("a.ini")), 1u);
}

// A source of Size bytes 's' that, once Half bytes are read, tells the pipe
// and then stops for good (the child is killed there).
class TStallingSource : public core::TStream {
 public:
  TStallingSource(int64_t Size, int Pipe) : Size_(Size), Pipe_(Pipe) {}
  int64_t GetPosition() override { return Position_; }
  void SetPosition(int64_t P) override { Position_ = P; }
  int64_t GetSize() override { return Size_; }
  void SetSize(int64_t) override {}
  int32_t Read(core::TByteSpan B, int32_t O, int32_t C) override {
    if (!ClampTransfer(B.size(), O, C)) return 0;
    if (Position_ >= Size_ / 2) {
      if (::write(Pipe_, "h", 1) != 1) ::_exit(3);
      for (;;) ::pause();
    }
    const int32_t n = int32_t(std::min<int64_t>({C, 4096, Size_ - Position_}));
    std::fill_n(B.data() + O, n, uint8_t('s'));
    Position_ += n;
    return n;
  }
  int32_t Write(core::TConstByteSpan, int32_t, int32_t) override { return 0; }

 private:
  int64_t Size_, Position_ = 0;
  int Pipe_;
};

TEST(SaveStreamToFile, ASaveKilledMidwayLeavesNothingAfterTheNextSave) {
  TTempFolder dir;
  const std::string old(100000, 'o');
  const std::string name(250, 'k');  // the longest names too
  for (const std::string& file : {std::string("doc.ini"), name}) {
    WriteAll(dir.Native(file), old);
    for (int killed = 0; killed < 2; ++killed) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(fds[0]);
        try {
          SaveStreamToFile(core::New<TStallingSource>(1 << 20, fds[1]).Get(), dir(file));
        } catch (...) {
        }
        ::_exit(4);
      }
      ::close(fds[1]);
      char c = 0;
      ASSERT_EQ(::read(fds[0], &c, 1), 1);
      ::close(fds[0]);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    // The file and the second save's temporary: that save removed the first's.
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
    EXPECT_EQ(ReadAll(dir.Native(file)), old);
    // A save in progress elsewhere keeps its temporary: a held one stays.
    std::string heldName;
    const int held = platform::CreateTemporaryBeside(dir.Native(file), heldName);
    ASSERT_GE(held, 0);
    EXPECT_TRUE(SaveStreamToFile(MemoryOf("new content").Get(), dir(file)));
    EXPECT_EQ(ReadAll(dir.Native(file)), "new content");
    EXPECT_TRUE(fs::exists(heldName));
    ::close(held);
    fs::remove(heldName);
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);
    fs::remove(dir.Native(file));
  }
}

// --- Without privileges ----------------------------------------------------------

TEST(Unprivileged, ReadOnlyFoldersAndFilesAreDeletedAsTheirOwner) {
  TTempFolder dir;
  fs::create_directories(dir.Native("tree/ro/inner"));
  WriteAll(dir.Native("tree/ro/r.txt"), "r");
  WriteAll(dir.Native("tree/ro/inner/i.txt"), "i");
  ASSERT_TRUE(GiveToNobody(dir.Path()));
  fs::permissions(dir.Native("tree/ro/r.txt"), fs::perms(0444));
  fs::permissions(dir.Native("tree/ro/inner"), fs::perms(0555));
  fs::permissions(dir.Native("tree/ro"), fs::perms(0555));
  EXPECT_EQ(RunUnprivileged([&] {
              // As the owner without privileges, the entries of a read-only
              // folder can only go once the folder is writable again.
              if (::unlink(dir.Native("tree/ro/r.txt").c_str()) == 0) return 10;
              return DeleteFolderTree(dir("tree")) ? 0 : 20 + errno;
            }),
            0);
  EXPECT_FALSE(fs::exists(dir.Native("tree")));
}

TEST(Unprivileged, RefusedOperationsReportTheSystemsReason) {
  TTempFolder dir;
  fs::create_directories(dir.Native("locked"));
  WriteAll(dir.Native("locked/doc.ini"), "old");
  ASSERT_TRUE(GiveToNobody(dir.Path()));
  // As root: a folder of root's that "nobody" may only read. As any other
  // user (already unprivileged): the user's own folder, made read-only.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(dir.Native("locked").c_str(), 0, 0), 0);
  }
  fs::permissions(dir.Native("locked"), fs::perms(root ? 0755 : 0555));
  const int code = RunUnprivileged([&] {
    if (::geteuid() == 0) return 1;
    try {
      DeleteFileForced(dir("locked/doc.ini"));
      return 2;
    } catch (const EFileAccessError& e) {
      if (e.ErrorCode() != EACCES ||
          e.Message() != std::to_string(EACCES) + " " + dir.Native("locked/doc.ini"))
        return 3;
    }
    try {
      SaveStreamToFile(MemoryOf("new").Get(), dir("locked/doc.ini"));
      return 4;
    } catch (const EFileOpenError& e) {
      if (e.ErrorCode() != EACCES) return 5;
    }
    if (ForceDirectories(dir("locked/sub/deeper"))) return 6;
    // Only a folder of someone else's stays (the owner may make it writable).
    if (root && DeleteFolderTree(dir("locked"))) return 7;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadAll(dir.Native("locked/doc.ini")), "old");
  EXPECT_EQ(EntriesIn(dir.Native("locked")), 1u);
}

}  // namespace
}  // namespace os
