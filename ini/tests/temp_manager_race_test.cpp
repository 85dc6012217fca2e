// Temporary folders against hostile names, racing instances and the end of
// the process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <sstream>

#include "core/tests/test_support.h"
#include "ini/temp_manager.h"
#include "os/file_api.h"
#include "platform/kernel/file_io.h"

namespace ini {
namespace {

namespace fs = std::filesystem;
using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

// Widens byte by byte, so the result is right for ASCII paths only: a two-byte UTF-8 character
// would become two code units.
UString TempManagerRaceU(const std::string& S) { return UString(S.begin(), S.end()); }
std::string Native(const UString& S) { return os::ToNativePath(S); }

TEST(TempManagerNames, CleanUpTakesOnlyTheLockNamesItMakes) {
  TTempFolder dir;
  const std::string base = dir.Native("base"), root = base + "/KORVANE_TEMP_ROOT1/";
  // This first instance is needed for its side effect: it makes the base and root folders that the
  // files below are written into.
  core::New<TTempManager>(TempManagerRaceU(base))->GetTempRoot();
  // These lie outside the root, within reach of a loose match: "...lock" less the five characters
  // of ".lock" is "..", which from the root means base.
  WriteAll(base + "/beside.txt", "beside the root");
  fs::create_directory(base + "/sibling");
  WriteAll(base + "/sibling/data.txt", "sibling data");
  // Names that would give ".", "..", or folders the manager never makes.
  for (const char* name : {"...lock", "..lock", ".lock", "x.lock", "[not-a-guid].lock",
                           "[00000000-0000-0000-0000-00000000000g].lock"})
    WriteAll(root + name, "");
  // Pairs with x.lock above. Cleaning by the suffix alone would delete this folder and its file.
  fs::create_directory(root + "x");
  WriteAll(root + "x/kept.txt", "kept");
  // A stale folder of an earlier run, as the manager names them, goes.
  const std::string stale = "[0123abcd-4567-89ef-ABCD-0123456789ab]";
  fs::create_directory(root + stale);
  WriteAll(root + stale + "/old.txt", "old");
  // No process holds this lock file, which marks the folder beside it as left over.
  WriteAll(root + stale + ".lock", "");

  core::New<TTempManager>(TempManagerRaceU(base))->GetTempRoot();
  EXPECT_EQ(ReadAll(base + "/beside.txt"), "beside the root");
  EXPECT_EQ(ReadAll(base + "/sibling/data.txt"), "sibling data");
  EXPECT_EQ(ReadAll(root + "x/kept.txt"), "kept");
  EXPECT_TRUE(fs::exists(root + "...lock"));
  EXPECT_FALSE(fs::exists(root + stale));
  EXPECT_FALSE(fs::exists(root + stale + ".lock"));
  // The flag selects the form that is accepted: false wants the bare bracketed name, true wants it
  // with the .lock suffix. The hex digits may mix upper and lower case, as they do here.
  EXPECT_TRUE(IsWorkingFolderName(TempManagerRaceU(stale), false));
  EXPECT_TRUE(IsWorkingFolderName(TempManagerRaceU(stale + ".lock"), true));
  EXPECT_FALSE(IsWorkingFolderName(TempManagerRaceU(stale + ".lock"), false));
  EXPECT_FALSE(IsWorkingFolderName(u"...lock", true));
}

TEST(TempManagerNames, LockNamesThatAreFoldersOrLinksAndFoldersThatAreLinksKeepTheUsersData) {
  TTempFolder dir;
  const std::string base = dir.Native("base"), root = base + "/KORVANE_TEMP_ROOT1/";
  core::New<TTempManager>(TempManagerRaceU(base))->GetTempRoot();
  fs::create_directories(dir.Native("home/docs"));
  WriteAll(dir.Native("home/docs/letter.txt"), "letter");
  WriteAll(dir.Native("home/notes.txt"), "notes");
  // All three names have the valid form, so the name check alone cannot protect what they point
  // to; the kind of file behind each name has to decide.
  const std::string a = "[00000000-0000-0000-0000-00000000000a]",
                    b = "[00000000-0000-0000-0000-00000000000b]",
                    c = "[00000000-0000-0000-0000-00000000000c]";
  // A lock name that is a folder, with its folder beside it.
  fs::create_directory(root + a + ".lock");
  fs::create_directory(root + a);
  WriteAll(root + a + "/in.txt", "in");
  // A lock name that is a link to a user's file.
  fs::create_symlink(dir.Native("home/notes.txt"), root + b + ".lock");
  fs::create_directory(root + b);
  // A free lock whose folder is a link to the user's home.
  WriteAll(root + c + ".lock", "");
  // Deleting recursively through this link would empty home, which is why the letter and the notes
  // are read back afterwards.
  fs::create_directory_symlink(dir.Native("home"), root + c);

  core::New<TTempManager>(TempManagerRaceU(base))->GetTempRoot();
  EXPECT_EQ(ReadAll(dir.Native("home/docs/letter.txt")), "letter");
  EXPECT_EQ(ReadAll(dir.Native("home/notes.txt")), "notes");
  EXPECT_TRUE(fs::is_directory(root + a + ".lock"));
  EXPECT_EQ(ReadAll(root + a + "/in.txt"), "in");
  // symlink_status looks at the link itself; plain status would follow it and report on notes.txt.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root + b + ".lock")));
  EXPECT_TRUE(fs::is_directory(root + b));
  // The stale one went as the link, not through it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + c)));
  EXPECT_FALSE(fs::exists(root + c + ".lock"));
}

// Runs Body in a child process; answers what it wrote to the pipe.
std::string InChild(const std::function<std::string()>& Body, pid_t& Pid, int& Read) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  // The child works on a copy of the parent's memory, so Body can read what it captured by
  // reference, but its changes never reach the parent. The verdict has to travel through the pipe.
  Pid = ::fork();
  if (Pid == 0) {
    ::close(fds[0]);
    std::string verdict;
    try {
      verdict = Body();
    } catch (const std::exception& e) {
      verdict = std::string("raised ") + e.what();
    } catch (...) {
      verdict = "raised";
    }
    // _exit skips the exit handlers and static destructors copied from the parent, and keeps the
    // child from returning into the test runner. Body's own locals are already destroyed here.
    if (::write(fds[1], verdict.data(), verdict.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The caller now owns this end, and Collect closes it. Since the parent's write end is closed
  // before any later fork, no sibling can hold it open and delay end of file.
  Read = fds[0];
  return {};
}

// Reads to end of file before waiting, so a child blocked on a full pipe can still finish. A bad
// end is added to the text and so fails the caller's comparison: on Linux, exit code 2 gives "
// [died 512]".
std::string Collect(pid_t Pid, int Read) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(Read, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(Read);
  int status = 0;
  ::waitpid(Pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " [died " + std::to_string(status) + "]";
  return text;
}

TEST(TempManagerRace, ACleanerNeverTakesALiveInstancesFolder) {
  TTempFolder dir;
  const std::string base = dir.Native("base"), root = base + "/KORVANE_TEMP_ROOT1/";
  core::New<TTempManager>(TempManagerRaceU(base))->GetTempRoot();
  using TClock = std::chrono::steady_clock;
  // Taken before the forks, so all the children share one end time and keep racing until then.
  const auto deadline = TClock::now() + std::chrono::seconds(10);
  std::vector<std::pair<pid_t, int>> children;
  // Four instances making, checking and releasing folders, eight at a time.
  for (int c = 0; c < 4; ++c) {
    pid_t pid;
    int fd;
    InChild(
        [&] {
          // Made after the fork, so each child has an instance of its own rather than a copy of a
          // shared one.
          auto m = core::New<TTempManager>(TempManagerRaceU(base));
          std::deque<UString> live;
          int made = 0, lost = 0, failed = 0;
          while (TClock::now() < deadline) {
            const UString f = m->CreateUniqueTempFolder(false);
            ++made;
            WriteAll(Native(f) + "/mark", "mine");
            live.push_back(f);
            // The eighth folder brings the size to 8 and the oldest is released, so seven stay
            // live between rounds and each folder is exposed to the cleaner for a while.
            if (live.size() < 8) continue;
            const UString old = live.front();
            live.pop_front();
            // Checked just before the release, while the folder is still this instance's: both the
            // mark and the lock file must have survived the cleaner.
            if (ReadAll(Native(old) + "/mark") != "mine" || !fs::exists(Native(old) + ".lock")) ++lost;
            if (!m->ReleaseTempFolder(old)) ++failed;
          }
          for (const UString& f : live)
            if (ReadAll(Native(f) + "/mark") != "mine") ++lost;
          // The folders still in live are not released one by one. They are left to the end of m,
          // which comes when this body returns and before the child's _exit.
          std::ostringstream out;
          // Prints made as 0 or 1, not as a count, so that the expected text does not depend on
          // the machine's speed.
          out << "made " << (made > 0) << " lost " << lost << " failed " << failed;
          return out.str();
        },
        pid, fd);
    children.emplace_back(pid, fd);
  }
  // A cleaner: new instances starting one after another, each cleaning up.
  pid_t cleaner;
  int cleanerFd;
  InChild(
      [&] {
        int passes = 0;
        while (TClock::now() < deadline) {
          core::New<TTempManager>(TempManagerRaceU(base))->GetTempRoot();
          ++passes;
        }
        // More than ten passes are asked for, so that the test cannot pass without the cleaner
        // having really run against the live folders.
        return std::string("cleaned ") + (passes > 10 ? "often" : "rarely");
      },
      cleaner, cleanerFd);
  // Each call blocks until its child has ended, so the root is looked at only after all the
  // instances and the cleaner are gone.
  for (auto& [pid, fd] : children) EXPECT_EQ(Collect(pid, fd), "made 1 lost 0 failed 0");
  EXPECT_EQ(Collect(cleaner, cleanerFd), "cleaned often");
  // The instances have ended: their folders went with them.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), {}), 0);
}

// Uses a separate program because the point is what happens at a normal process exit, which the
// forked children above skip with _exit.
TEST(TempManagerExit, AProgramThatOnlyMakesAFolderExitsCleanlyAndLeavesNothing) {
  TTempFolder dir;
  const std::string run = dir.Native("run");
  fs::create_directory(run);
  // Mode 0700, as the XDG base directory specification asks of a runtime folder.
  fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
  const std::string out = dir.Native("out.txt");
  // The helper program is built next to this test program.
  const std::string helper = fs::path(platform::ExecutableFile()).parent_path() / "xyl_temp_folder_only";
  ASSERT_TRUE(fs::is_regular_file(helper)) << helper;
  // Error output goes into the same file, so a failure shows it, and a message printed ahead of
  // the path breaks the prefix check below.
  const std::string command = "XDG_RUNTIME_DIR='" + run + "' '" + helper + "' > '" + out + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadAll(out);
  const std::string made = ReadAll(out);
  // With a start position of 0, rfind can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(made.rfind(run + "/KORVANE_TEMP_ROOT1/[", 0), 0u) << made;
  EXPECT_TRUE(fs::is_directory(run + "/KORVANE_TEMP_ROOT1"));
  // The root itself stays; the folder made in it and its lock file must both be gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(run + "/KORVANE_TEMP_ROOT1"), {}), 0);
}

}  // namespace
}  // namespace ini
