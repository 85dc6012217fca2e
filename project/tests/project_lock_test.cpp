// The project lock file between processes, and the resources that follow a
// project saved under a new name.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/utf8.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"

// POSIX leaves it to the program to declare environ. The flock started through posix_spawnp below
// gets this process's environment through it.
extern char** environ;

namespace project {
namespace {

using testing_support::TInstalledProgram;

UString ProjectLockU16(const std::string& S) { return core::UTF8ToUTF16(S); }

// lstat looks at the name itself, not at what a link names, so a link to a missing file still
// counts as existing. That is what lets the tests see links left under a name.
bool Exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

// A folder of the test's own, removed with what is in it.
class TFolder {
 public:
  // mkdtemp writes the six replaced letters into Path's own buffer. If it fails, Path becomes
  // empty and the rm in the destructor is given an empty name.
  TFolder() {
    Path = testing::TempDir() + "xyl_project_XXXXXX";
    if (!::mkdtemp(Path.data())) Path.clear();
  }
  // The quotes keep a temp path with blanks in one piece. rm -rf removes links themselves and does
  // not go into the folders they name.
  ~TFolder() { std::system(("rm -rf '" + Path + "'").c_str()); }
  std::string Path;
};

// Whether another process holds an exclusive lock on Path.
bool HeldElsewhere(const std::string& Path) {
  // Without O_CREAT a probe never makes the file it asks about, so a missing file simply reads as
  // not held. Read access is enough for flock.
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A flock belongs to the open file, not to the process. This fresh open therefore also meets a
  // lock taken by a project in this same process, which OpenHoldsAndCloseRemoves relies on. When
  // the probe does get the lock, it keeps it only until the close below. The errno test comes
  // before that close, which could change errno.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Each test gets its own instance and so an empty folder of its own. Members go in reverse order:
// the folder is removed while Installed is still there.
class ProjectLockTest : public ::testing::Test {
 protected:
  TInstalledProgram Installed;
  TFolder Folder;
  std::string ProjectFile() const { return Folder.Path + "/p.xyl"; }
  // The lock name is the project name with its extension replaced, so p.xyl is guarded by p.lock
  // in the same folder.
  std::string LockFile() const { return Folder.Path + "/p.lock"; }
};

TEST_F(ProjectLockTest, OpenHoldsAndCloseRemoves) {
  auto project = core::New<TXylProject>();
  ASSERT_TRUE(project->OpenLockFile(ProjectLockU16(ProjectFile())));
  EXPECT_EQ(project->GetLockFileName(), ProjectLockU16(LockFile()));
  EXPECT_TRUE(Exists(LockFile()));
  // Another editor of the same project finds it locked.
  auto other = core::New<TXylProject>();
  // Both projects live in one process, yet the second must be refused. A lock counted per process,
  // as plain fcntl locks are, would not refuse it.
  EXPECT_FALSE(other->OpenLockFile(ProjectLockU16(ProjectFile())));
  // Closing after a failed open must not remove the file, because it belongs to the holder.
  other->CloseLockFile();
  EXPECT_TRUE(Exists(LockFile()));
  // A second open closes and removes the first lock file, then makes a new
  // one (the system may give it the same inode number).
  ASSERT_TRUE(project->OpenLockFile(ProjectLockU16(ProjectFile())));
  // The probe opens by name, so this shows that the file now under the name is the locked one, and
  // not just some file already unlinked.
  EXPECT_TRUE(HeldElsewhere(LockFile()));
  project->CloseLockFile();
  EXPECT_FALSE(Exists(LockFile()));
  // The name is cleared on close, so a closed project no longer points at a file that another
  // editor may create.
  EXPECT_EQ(project->GetLockFileName(), u"");
  // No staging name is left in the folder.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + Folder.Path + "')\"").c_str()), 0);
}

TEST_F(ProjectLockTest, AFreeLockFileLeftBehindIsTaken) {
  // The temporary stream creates the file and closes it at the end of the statement, leaving an
  // empty file that nobody has locked.
  std::ofstream(LockFile()) << "";
  auto project = core::New<TXylProject>();
  ASSERT_TRUE(project->OpenLockFile(ProjectLockU16(ProjectFile())));
  project.Reset();  // disposing closes it
  EXPECT_FALSE(Exists(LockFile()));
}

// Links are put where the lock file should go. Opening one of them carelessly could lock, truncate
// or create a file somewhere else.
TEST_F(ProjectLockTest, ALinkUnderTheLockNameIsNeverFollowed) {
  const std::string target = Folder.Path + "/target";
  const std::string folder = Folder.Path + "/folder";
  std::ofstream(target) << "keep";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // A link to a file, to a folder, and one that names nothing.
  for (const std::string& to : {target, folder, Folder.Path + "/missing"}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(::symlink(to.c_str(), LockFile().c_str()), 0);
    auto project = core::New<TXylProject>();
    // Neither followed nor removed: the lock is not taken.
    EXPECT_FALSE(project->OpenLockFile(ProjectLockU16(ProjectFile())));
    // A refused open must also leave the object without a lock, or the close that follows could
    // remove the link.
    EXPECT_FALSE(project->HoldsLockFile());
    project->CloseLockFile();
    // readlink adds no terminating zero, so the buffer is zeroed first and one byte is held back.
    // The call fails on anything but a link, so a positive result also shows that the link was not
    // replaced by a plain file.
    char named[4096] = {};
    ASSERT_GT(::readlink(LockFile().c_str(), named, sizeof named - 1), 0);
    EXPECT_EQ(std::string(named), to);
    // The name has to be free again, or symlink would fail with EEXIST for the next target.
    ASSERT_EQ(::unlink(LockFile().c_str()), 0);
  }
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  // Creating a file through the third link would have made its missing target.
  EXPECT_FALSE(Exists(Folder.Path + "/missing"));
}

TEST_F(ProjectLockTest, ALockHeldByAnotherProgramIsLeftAlone) {
  pid_t pid = 0;
  // A string of the test's own, since argv needs writable characters and data() gives them. The
  // flock tool creates the file if needed and keeps it locked while sleep runs.
  std::string lock = LockFile();
  char* argv[] = {const_cast<char*>("flock"), const_cast<char*>("-n"), lock.data(),
                  const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
  // A group of its own: the lock is held by flock's child as well.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // With group 0 the child's pid becomes the number of its group, so the kill of -pid below
  // reaches flock and sleep together. Ending flock alone would leave sleep with the inherited
  // descriptor, and with it the lock.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  ASSERT_EQ(::posix_spawnp(&pid, "flock", nullptr, &attributes, argv, environ), 0);
  posix_spawnattr_destroy(&attributes);
  // One deadline serves both waiting loops. It is shorter than the 30 seconds of sleep, so the
  // lock does not run out by itself while the first loop still waits.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!HeldElsewhere(lock) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above also ends at the deadline, so the result is asked for once more before anything
  // is built on it.
  ASSERT_TRUE(HeldElsewhere(lock));
  auto project = core::New<TXylProject>();
  EXPECT_FALSE(project->OpenLockFile(ProjectLockU16(ProjectFile())));
  EXPECT_FALSE(project->HoldsLockFile());
  project->CloseLockFile();
  EXPECT_TRUE(Exists(lock));
  // Both the file and the foreign lock have to survive the refused open and the close.
  EXPECT_TRUE(HeldElsewhere(lock));
  ::kill(-pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // waitpid only reaps flock. Its child sleep may live a moment longer and still hold the lock,
  // hence the second wait.
  while (HeldElsewhere(lock) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Once the other program is gone the lock file is free to take.
  EXPECT_TRUE(project->OpenLockFile(ProjectLockU16(ProjectFile())));
}

// Counters shared by the processes of the race test.
struct TShared {
  // Processes inside the lock at this moment. It may be 0 or 1; anything higher means the lock
  // failed.
  std::atomic<int32_t> Holders{0};
  // Times a holder noticed a second one. The tests want 0 at the end.
  std::atomic<int32_t> Overlaps{0};
  // Successful opens over all processes. A floor on it keeps a test from passing merely because
  // nobody ever got the lock.
  std::atomic<int32_t> Taken{0};
};

// Parent and child run the same loop against one lock file and count in shared memory whether they
// ever met inside it.
TEST_F(ProjectLockTest, TwoProcessesNeverHoldTheLockAtOnce) {
  // The mapping has to be shared and made before the fork. In ordinary memory each process would
  // change its own copy and never see the other's count.
  void* memory = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* shared = new (memory) TShared;
  const UString path = ProjectLockU16(ProjectFile());
  const auto run = [&] {
    auto project = core::New<TXylProject>();
    for (int32_t i = 0; i < 10000; ++i) {
      // A refused try is spent, not repeated, so the loop ends after 10000 rounds whoever wins.
      if (!project->OpenLockFile(path)) continue;
      shared->Taken.fetch_add(1);
      // fetch_add returns the value before the addition: 0 for a lone holder, 1 if the other
      // process is already inside, which counts as an overlap.
      if (shared->Holders.fetch_add(1) != 0) shared->Overlaps.fetch_add(1);
      // Held a while, so that a second holder would meet this one.
      ::usleep(50);
      // The second look catches a process that came in during the pause.
      if (shared->Holders.load() != 1) shared->Overlaps.fetch_add(1);
      // The count goes down before the lock is let go. In the other order the next holder could
      // enter while the count still stood at 1 and report an overlap that never was.
      shared->Holders.fetch_sub(1);
      project->CloseLockFile();
    }
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, so it never returns into gtest and never runs the fixture's
    // destructor, which would delete the folder under the parent.
    run();
    ::_exit(0);
  }
  run();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(shared->Overlaps.load(), 0);
  // The two processes make 20000 tries, 10000 each. More than 10000 successes therefore means that
  // both of them held the lock at some time.
  EXPECT_GT(shared->Taken.load(), 10000);
  EXPECT_FALSE(Exists(LockFile()));
  ::munmap(memory, sizeof(TShared));
}

// A resource manager with one entry that records its moves.
UString g_MovedFrom, g_MovedTo;
// The project builds its manager through the factory and the tests never hold it, so what it was
// told is kept in the two globals.
class TOneEntryResources : public TXYLResourceManager {
 public:
  using TXYLResourceManager::TXYLResourceManager;
  int32_t GetEntryCount() override { return 1; }
  // Only the names are noted and the base class is not called, so files found in the new folder
  // were not put there by this manager.
  void MoveFolder(const UString& Old, const UString& New) override {
    g_MovedFrom = Old;
    g_MovedTo = New;
  }
};

// The old resources hold a real picture and two links leading out of them. Saving under a new name
// must bring along the picture alone.
TEST_F(ProjectLockTest, SaveAsCopiesTheResourcesWithoutFollowingLinksOutOfThem) {
  // The factory stays set after the test, so the former one is kept here and put back in the last
  // line.
  const auto previous = SetResourceManagerFactory(
      [](TXYLResourceManager::TFolderSource Source) -> core::TRef<TXYLResourceManager> {
        return core::New<TOneEntryResources>(std::move(Source));
      });
  const std::string old = Folder.Path + "/Trip.resources";
  const std::string outside = Folder.Path + "/outside";
  ASSERT_EQ(std::system(("mkdir -p '" + old + "/Transitions/fade' '" + outside + "/secret'").c_str()), 0);
  std::ofstream(old + "/Transitions/fade/a.png") << "png";
  std::ofstream(outside + "/secret/key.txt") << "secret";
  std::ofstream(outside + "/file.txt") << "file";
  ASSERT_EQ(::symlink(outside.c_str(), (old + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/file.txt").c_str(), (old + "/linkedfile").c_str()), 0);

  auto project = core::New<TXylProject>();
  project->SetFileName(ProjectLockU16(Folder.Path + "/Trip.xyl"));
  // Set back to nullptr at the end, before the local project goes away.
  SetActiveProject(project.Get());
  // A stored effect whose picture lies in the new resources' transitions.
  effects::TEffectProp* effect = project->GetEffectManager()->AddCustomEffect();
  ASSERT_NE(effect, nullptr);
  const std::string moved = Folder.Path + "/Moved.resources";
  // This path lies in the Transitions folder of the new resources, so saving should shorten it:
  // Moved.resources/Transitions/fade/a.png becomes %effects%/fade/a.png. The second value lies
  // elsewhere and must stay as written.
  effect->GetNode()->WriteValueString(u"picture", ProjectLockU16(moved + "/Transitions/fade/a.png"));
  effect->GetNode()->WriteValueString(u"other", ProjectLockU16(Folder.Path + "/elsewhere/a.png"));

  project->ChangeFileName(ProjectLockU16(Folder.Path + "/Moved.xyl"));
  EXPECT_EQ(project->GetFileName(), ProjectLockU16(Folder.Path + "/Moved.xyl"));
  EXPECT_TRUE(Exists(moved + "/Transitions/fade/a.png"));
  // Neither linked folder nor linked file came along, nor what they name.
  EXPECT_FALSE(Exists(moved + "/linked"));
  EXPECT_FALSE(Exists(moved + "/linkedfile"));
  // Had the linked folder's contents been poured into the new one, secret would turn up here.
  EXPECT_FALSE(Exists(moved + "/secret"));
  // The manager hears of the move with the full paths of both folders, old first.
  EXPECT_EQ(g_MovedFrom, ProjectLockU16(old));
  EXPECT_EQ(g_MovedTo, ProjectLockU16(moved));
  EXPECT_EQ(effect->GetNode()->ReadValueString(u"picture", u""), u"%effects%/fade/a.png");
  EXPECT_EQ(effect->GetNode()->ReadValueString(u"other", u""), ProjectLockU16(Folder.Path + "/elsewhere/a.png"));
  SetActiveProject(nullptr);
  SetResourceManagerFactory(previous);
}

// Two saves from the same old resources: one whose target lies inside the source, and one whose
// target already has files.
TEST_F(ProjectLockTest, SaveAsIntoTheOldResourcesCopiesNothingAndMovesNothing) {
  const auto previous = SetResourceManagerFactory(
      [](TXYLResourceManager::TFolderSource Source) -> core::TRef<TXYLResourceManager> {
        return core::New<TOneEntryResources>(std::move(Source));
      });
  const std::string old = Folder.Path + "/Trip.resources";
  ASSERT_EQ(std::system(("mkdir -p '" + old + "/sub'").c_str()), 0);
  std::ofstream(old + "/a.png") << "png";
  auto project = core::New<TXylProject>();
  project->SetFileName(ProjectLockU16(Folder.Path + "/Trip.xyl"));
  SetActiveProject(project.Get());
  // The globals live as long as the process and may hold another test's paths, which would spoil
  // the check for an empty g_MovedTo.
  g_MovedFrom.clear();
  g_MovedTo.clear();
  // The new resources folder would lie inside the old one: the copier
  // refuses, and the cached files stay where they are.
  project->ChangeFileName(ProjectLockU16(old + "/sub/New.xyl"));
  // The project takes the new name even though its resources were not copied.
  EXPECT_EQ(project->GetFileName(), ProjectLockU16(old + "/sub/New.xyl"));
  EXPECT_FALSE(Exists(old + "/sub/New.resources/a.png"));
  EXPECT_EQ(g_MovedTo, u"");
  EXPECT_TRUE(Exists(old + "/a.png"));
  // A target that exists already is copied into, its own files kept.
  const std::string other = Folder.Path + "/Other.resources";
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  std::ofstream(other + "/own.txt") << "own";
  std::ofstream(other + "/a.png") << "older";
  // Names the project Trip.xyl again, so that the next change starts from Trip.resources and not
  // from the nested name.
  project->SetFileName(ProjectLockU16(Folder.Path + "/Trip.xyl"));
  project->ChangeFileName(ProjectLockU16(Folder.Path + "/Other.xyl"));
  EXPECT_EQ(g_MovedTo, ProjectLockU16(other));
  EXPECT_TRUE(Exists(other + "/own.txt"));
  // a.png was in both folders, as "older" in the target and "png" in the source. The copy wins,
  // while own.txt, which only the target had, stays.
  std::ifstream in(other + "/a.png");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "png");
  SetActiveProject(nullptr);
  SetResourceManagerFactory(previous);
}

// Whether the shell's flock finds Path free (a reference outside this code).
bool FreeForTheShell(const std::string& Path) {
  // Exit code 0 needs both the lock and the run of true. A conflict gives 7, and a missing flock
  // tool is nonzero too, so both read as not free. The tool creates a missing file, so ask only
  // about names that exist.
  return std::system(("flock -n -E 7 '" + Path + "' true").c_str()) == 0;
}

// Makes this process (and what it starts) meet a file system without hard
// links, as on FAT and exFAT: every link call fails with EPERM.
bool WithoutHardLinks() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_link
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 2, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  // Without privileges the kernel takes a filter only after PR_SET_NO_NEW_PRIVS, so that call
  // comes first. Neither step can be undone and both pass to children, which is why this is called
  // only in forked processes.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

TEST_F(ProjectLockTest, AFileSystemWithoutHardLinksStillGivesTheLock) {
  void* memory = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* shared = new (memory) TShared;
  const UString path = ProjectLockU16(ProjectFile());
  const std::string lock = LockFile();
  // Two editors race on it; each holder checks the other program's view.
  const auto run = [&] {
    // The codes 2 and 3 tell a failed setup from a failed lock. The parent prints the raw wait
    // status, in which an exit code of 2 shows as 512.
    if (!WithoutHardLinks()) ::_exit(2);
    // A trial link shows that the filter works. Otherwise the race would run with hard links and
    // prove nothing about their absence.
    if (::link(ProjectFile().c_str(), (ProjectFile() + "2").c_str()) == 0 || errno != EPERM) ::_exit(3);
    auto project = core::New<TXylProject>();
    for (int32_t i = 0; i < 10000; ++i) {
      if (!project->OpenLockFile(path)) continue;
      shared->Taken.fetch_add(1);
      if (shared->Holders.fetch_add(1) != 0) shared->Overlaps.fetch_add(1);
      // Asked in rounds 0, 500, 1000 and so on, if the lock was won there, because each question
      // starts a shell. A free answer while this process holds the lock counts as an overlap.
      if (i % 500 == 0 && FreeForTheShell(lock)) shared->Overlaps.fetch_add(1);
      ::usleep(50);
      if (shared->Holders.load() != 1) shared->Overlaps.fetch_add(1);
      shared->Holders.fetch_sub(1);
      project->CloseLockFile();
    }
    ::_exit(0);
  };
  std::ofstream(ProjectFile()) << "project";
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    // run ends in _exit, so a child never goes on to fork the next one.
    if (child == 0) run();
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(shared->Overlaps.load(), 0);
  // Each child has 10000 tries, so a higher sum needs successes from both.
  EXPECT_GT(shared->Taken.load(), 10000);
  EXPECT_FALSE(Exists(lock));
  ::munmap(memory, sizeof(TShared));
}

TEST_F(ProjectLockTest, OddProjectNamesGiveTheirLockBeside) {
  // Project is the name handed to the open call, Lock the file expected from it, both below the
  // test's folder. Only a dot in the last part starts an extension: dots.v2/p gives
  // dots.v2/p.lock.
  struct Case {
    std::string Project, Lock;
  } const cases[] = {
      {"with blanks/my show.xyl", "with blanks/my show.lock"},
      {"\xC3\xBCtf-8 \xE2\x9C\x93/Reise \xE2\x9C\x88.xyl",
       "\xC3\xBCtf-8 \xE2\x9C\x93/Reise \xE2\x9C\x88.lock"},
      {"a/../b/p.xyl", "b/p.lock"},
      {"dir//p.xyl", "dir/p.lock"},
      {"noext/p", "noext/p.lock"},
      {"dots.v2/p", "dots.v2/p.lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Project);
    const std::string file = Folder.Path + "/" + c.Project;
    const std::string lock = Folder.Path + "/" + c.Lock;
    // Folder a is made in each round because a/../b can only be walked if a exists. dirname gives
    // the folder of the case itself.
    ASSERT_EQ(std::system(("mkdir -p '" + Folder.Path + "/a' \"$(dirname '" + file + "')\"").c_str()), 0);
    auto project = core::New<TXylProject>();
    ASSERT_TRUE(project->OpenLockFile(ProjectLockU16(file)));
    EXPECT_TRUE(Exists(lock));
    EXPECT_FALSE(FreeForTheShell(lock));
    project->CloseLockFile();
    EXPECT_FALSE(Exists(lock));
    // Nothing but the folders is left anywhere in the tree.
    EXPECT_EQ(std::system(("test -z \"$(find '" + Folder.Path + "' -not -type d)\"").c_str()), 0);
  }
}

TEST_F(ProjectLockTest, AProjectWithoutNameTakesNoLock) {
  char cwd[4096];
  ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
  // A lock name made from an empty project name would be relative, so the test moves into its own
  // empty folder, where a stray .lock would be seen.
  ASSERT_EQ(::chdir(Folder.Path.c_str()), 0);
  auto project = core::New<TXylProject>();
  EXPECT_FALSE(project->OpenLockFile(u""));
  EXPECT_FALSE(project->HoldsLockFile());
  EXPECT_FALSE(Exists(".lock"));
  project->CloseLockFile();
  // Leaves the folder before the fixture deletes it, so later tests do not run in a directory that
  // is gone.
  ASSERT_EQ(::chdir(cwd), 0);
}

// Replacing the extension of show.lock would give the project file itself, and closing would then
// delete it. The suffix is added instead, giving show.lock.lock.
TEST_F(ProjectLockTest, AProjectFileNamedLikeItsLockIsNeverDeleted) {
  const std::string file = Folder.Path + "/show.lock";
  std::ofstream(file) << "project";
  auto project = core::New<TXylProject>();
  ASSERT_TRUE(project->OpenLockFile(ProjectLockU16(file)));
  EXPECT_EQ(project->GetLockFileName(), ProjectLockU16(file + ".lock"));
  EXPECT_FALSE(FreeForTheShell(file + ".lock"));
  // The project file must stay unlocked; only the file beside it carries the lock.
  EXPECT_TRUE(FreeForTheShell(file));
  project->CloseLockFile();
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "project");
  EXPECT_FALSE(Exists(file + ".lock"));
}

// SIGKILL lets no destructor run, so the lock file cannot be removed, but the kernel drops the
// lock with the process.
TEST_F(ProjectLockTest, AHolderKilledLeavesAFreeLock) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto project = core::New<TXylProject>();
    const char c = project->OpenLockFile(ProjectLockU16(ProjectFile())) ? 'y' : 'n';
    // The answer is sent after the open, then the child sleeps in pause with the lock held until
    // it is killed.
    if (::write(pipefd[1], &c, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has made its try, so the parent cannot get to the lock first.
  ASSERT_EQ(::read(pipefd[0], &c, 1), 1);
  ::close(pipefd[0]);
  ::close(pipefd[1]);
  EXPECT_EQ(c, 'y');
  auto project = core::New<TXylProject>();
  EXPECT_FALSE(project->OpenLockFile(ProjectLockU16(ProjectFile())));
  EXPECT_FALSE(FreeForTheShell(LockFile()));
  ::kill(child, SIGKILL);
  int status = 0;
  // Once the child is reaped its descriptors are closed, so the checks below cannot meet a lock
  // that is still on its way out.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The killed editor's file stays behind, free.
  EXPECT_TRUE(Exists(LockFile()));
  EXPECT_TRUE(FreeForTheShell(LockFile()));
  // The same object that was refused above may try again, and takes over the file left behind.
  EXPECT_TRUE(project->OpenLockFile(ProjectLockU16(ProjectFile())));
  EXPECT_FALSE(FreeForTheShell(LockFile()));
  project->CloseLockFile();
  EXPECT_FALSE(Exists(LockFile()));
}

TEST_F(ProjectLockTest, AReadOnlyFolderGivesNoLock) {
  // As an unprivileged user: the tests run as root, whom no mode stops, so
  // the child becomes nobody.
  ASSERT_EQ(::chmod(Folder.Path.c_str(), 0755), 0);
  const std::string folder = Folder.Path + "/ro";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  std::ofstream(folder + "/left.lock") << "";
  // The umask may have cut the mode at creation, so it is set outright: the file can be written by
  // anyone, and only the folder stands in the way.
  ASSERT_EQ(::chmod((folder + "/left.lock").c_str(), 0666), 0);
  // Mode 0555 forbids making and removing names in the folder. It is set back to 0755 at the end
  // so that the clean-up also works without root.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process no longer has the right to change it.
    // Done in the child because there is no way back.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    auto project = core::New<TXylProject>();
    // One bit per failed check, so a single exit code can report several: 12 would mean that both
    // locks were given.
    int code = 0;
    if (project->OpenLockFile(ProjectLockU16(folder + "/p.xyl"))) code |= 4;
    // left.lock could be opened and locked, but not removed afterwards, and the open must be
    // refused all the same.
    if (project->OpenLockFile(ProjectLockU16(folder + "/left.xyl"))) code |= 8;
    project->CloseLockFile();
    // The project is still usable.
    project->GetSlides()->AddNew(false)->SetDuration(1000);
    if (project->GetTotalDuration() != 1000) code |= 16;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Exists(folder + "/left.lock"));
  EXPECT_FALSE(Exists(folder + "/p.lock"));
  ::chmod(folder.c_str(), 0755);
}

// The race between two lockers again, now with a third process that keeps putting a link under the
// name they compete for.
TEST_F(ProjectLockTest, LinksPlantedUnderTheLockNameNeverGiveTwoHolders) {
  void* memory = ::mmap(nullptr, sizeof(TShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto* shared = new (memory) TShared;
  const UString path = ProjectLockU16(ProjectFile());
  const std::string lock = LockFile();
  const std::string target = Folder.Path + "/target";
  std::ofstream(target) << "keep";
  const auto run = [&] {
    auto project = core::New<TXylProject>();
    for (int32_t i = 0; i < 10000; ++i) {
      if (!project->OpenLockFile(path)) continue;
      shared->Taken.fetch_add(1);
      if (shared->Holders.fetch_add(1) != 0) shared->Overlaps.fetch_add(1);
      ::usleep(50);
      if (shared->Holders.load() != 1) shared->Overlaps.fetch_add(1);
      shared->Holders.fetch_sub(1);
      project->CloseLockFile();
    }
  };
  // A third process plants a link whenever the name is free, and takes its
  // own link away again a moment later.
  const pid_t planter = ::fork();
  ASSERT_GE(planter, 0);
  if (planter == 0) {
    for (;;) {
      // symlink fails while the name is taken, so the unlink is reached only after this process
      // has planted a link of its own.
      if (::symlink(target.c_str(), lock.c_str()) == 0) {
        ::usleep(20);
        ::unlink(lock.c_str());
      }
      ::usleep(10);
    }
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    run();
    ::_exit(0);
  }
  run();
  int status = 0;
  // The planter is killed only after both lockers are done, so links keep appearing through the
  // whole race.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::kill(planter, SIGKILL);
  ASSERT_EQ(::waitpid(planter, &status, 0), planter);
  EXPECT_EQ(shared->Overlaps.load(), 0);
  // Planted links cost the lockers many tries, so the floor is far lower than in the other races.
  // It only shows that the lock could be won at all.
  EXPECT_GT(shared->Taken.load(), 100);
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  ::munmap(memory, sizeof(TShared));
}

}  // namespace
}  // namespace project
