#include "ini/temp_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "core/exceptions.h"
#include "core/tests/test_support.h"
#include "os/file_api.h"
#include "os/tests/unprivileged.h"

namespace ini {
namespace {

namespace fs = std::filesystem;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using os::test_support::ExpectAsNobody;
using os::test_support::GiveToNobody;

std::string TempManagerNative(const UString& S) { return os::ToNativePath(S); }
UString WithoutSlash(UString S) {
  if (!S.empty() && S.back() == u'/') S.pop_back();
  return S;
}

std::set<std::string> NamesIn(const std::string& Folder) {
  std::set<std::string> names;
  for (auto& e : fs::directory_iterator(Folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(TempManager, FoldersHaveBracketedGuidNamesAndHeldLocks) {
  TTempFolder dir;
  auto m = core::New<TTempManager>(dir("base"));
  const UString root = m->GetTempRoot();
  EXPECT_EQ(TempManagerNative(root), dir.Native("base/KORVANE_TEMP_ROOT1/"));
  struct stat st;
  ASSERT_EQ(::stat(dir.Native("base/KORVANE_TEMP_ROOT1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const UString a = m->CreateUniqueTempFolder(true), b = m->CreateUniqueTempFolder(false);
  EXPECT_NE(a, b + u"/");
  EXPECT_EQ(a.back(), u'/');
  const std::string nameA = fs::path(TempManagerNative(a)).parent_path().filename().string();
  ASSERT_EQ(nameA.size(), 38u);
  EXPECT_EQ(nameA.front(), '[');
  EXPECT_EQ(nameA.back(), ']');
  EXPECT_TRUE(fs::is_directory(TempManagerNative(b)));
  EXPECT_TRUE(fs::exists(TempManagerNative(b) + ".lock"));
  // Held: deleting the lock is refused while the folder is in use.
  EXPECT_FALSE(os::FileAPI()->DeleteFile(b + u".lock"));
  WriteAll(TempManagerNative(a) + "file.txt", "x");
  EXPECT_TRUE(m->ReleaseTempFolder(a));
  EXPECT_FALSE(fs::exists(TempManagerNative(a)));
  EXPECT_FALSE(fs::exists(TempManagerNative(WithoutSlash(a)) + ".lock"));
  EXPECT_FALSE(m->ReleaseTempFolder(a));
  EXPECT_EQ(m->FolderCount(), 1);
  m.Reset();  // the end of the run removes the rest
  EXPECT_EQ(NamesIn(dir.Native("base/KORVANE_TEMP_ROOT1")), std::set<std::string>());
}

TEST(TempManager, RootThatIsALinkOrSomeoneElsesIsRefused) {
  TTempFolder dir;
  fs::create_directory(dir.Native("elsewhere"));
  fs::create_directory(dir.Native("base"));
  fs::create_directory_symlink(dir.Native("elsewhere"), dir.Native("base/KORVANE_TEMP_ROOT1"));
  auto m = core::New<TTempManager>(dir("base"));
  try {
    m->GetTempRoot();
    ADD_FAILURE() << "a linked root was accepted";
  } catch (const core::EAssertionFailed& e) {
    EXPECT_EQ(e.Text().rfind("VendorTemp Create Error: ", 0), 0u);
  }
}

// Someone else's root is refused too, even one private to its owner. Only root can plant one
// for "nobody"; any other user has no one else to plant it for.
TEST(TempManager, RootOfSomeoneElsesIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of someone else's";
  TTempFolder dir;
  fs::create_directory(dir.Native("base"));
  ASSERT_TRUE(GiveToNobody(dir.Path()));
  fs::create_directory(dir.Native("base/KORVANE_TEMP_ROOT1"));  // root's
  fs::permissions(dir.Native("base/KORVANE_TEMP_ROOT1"), fs::perms::owner_all, fs::perm_options::replace);
  ExpectAsNobody([&] {
    auto m = core::New<TTempManager>(dir("base"));
    try {
      m->GetTempRoot();
      ADD_FAILURE() << "someone else's root was accepted";
    } catch (const core::EAssertionFailed& e) {
      EXPECT_EQ(e.Text().rfind("VendorTemp Create Error: ", 0), 0u);
    }
  });
  EXPECT_EQ(NamesIn(dir.Native("base/KORVANE_TEMP_ROOT1")), std::set<std::string>());
}

// A second instance: made in a child process that keeps its folders until killed.
pid_t StartInstance(const std::string& Base, int Folders, std::vector<std::string>& Made) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    auto m = core::New<TTempManager>(UString(Base.begin(), Base.end()));
    for (int i = 0; i < Folders; ++i) {
      std::string p = TempManagerNative(m->CreateUniqueTempFolder(false)) + "\n";
      if (::write(fds[1], p.data(), p.size()) < 0) ::_exit(2);
    }
    ::close(fds[1]);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(fds[0]);
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    Made.push_back(text.substr(at, nl - at));
  return pid;
}

void Kill(pid_t Pid) {
  ::kill(Pid, SIGKILL);
  ::waitpid(Pid, nullptr, 0);
}

TEST(TempManager, CleanUpRemovesOnlyDeadInstancesFoldersAndFollowsNoLink) {
  TTempFolder dir;
  const std::string base = dir.Native("base");
  std::vector<std::string> dead, alive;
  pid_t a = StartInstance(base, 2, dead);
  pid_t b = StartInstance(base, 2, alive);
  ASSERT_EQ(dead.size(), 2u);
  ASSERT_EQ(alive.size(), 2u);
  WriteAll(dead[0] + "/data.bin", "abc");
  Kill(a);
  // A planted link in place of a stale folder must be removed as a link only.
  fs::create_directory(dir.Native("precious"));
  WriteAll(dir.Native("precious/keep.txt"), "keep");
  const std::string root = base + "/KORVANE_TEMP_ROOT1/";
  const std::string planted = root + "[00000000-0000-4000-8000-000000000000]";
  fs::create_directory_symlink(dir.Native("precious"), planted);
  WriteAll(planted + ".lock", "");
  // And a stale folder holding a link to outside data.
  fs::create_symlink(dir.Native("precious"), dead[1] + "/link");

  auto next = core::New<TTempManager>(UString(base.begin(), base.end()));
  next->GetTempRoot();
  for (auto& d : dead) {
    EXPECT_FALSE(fs::exists(d)) << d;
    EXPECT_FALSE(fs::exists(d + ".lock")) << d;
  }
  for (auto& d : alive) {
    EXPECT_TRUE(fs::is_directory(d)) << d;
    EXPECT_TRUE(fs::exists(d + ".lock")) << d;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted)));
  EXPECT_TRUE(fs::exists(dir.Native("precious/keep.txt")));
  Kill(b);
}

TEST(TempManager, FolderThatCannotBeDeletedIsMarkedForTheNextRun) {
  TTempFolder dir;
  auto m = core::New<TTempManager>(dir("base"));
  const UString f = m->CreateUniqueTempFolder(false);
  // A file another of our handles holds locked cannot be deleted.
  os::THandle h = os::FileAPI()->CreateFile(f + u"/busy", os::GENERIC_READ | os::GENERIC_WRITE, 0, nullptr,
                                            os::CREATE_ALWAYS, os::FILE_ATTRIBUTE_NORMAL, 0);
  ASSERT_NE(h, os::INVALID_HANDLE_VALUE);
  EXPECT_FALSE(m->ReleaseTempFolder(f));
  EXPECT_TRUE(fs::exists(TempManagerNative(f) + ".lock"));
  os::FileAPI()->CloseHandle(h);
  EXPECT_TRUE(m->ReleaseTempFolder(f));
  auto later = core::New<TTempManager>(dir("base"));
  later->GetTempRoot();
  EXPECT_FALSE(fs::exists(TempManagerNative(f)));
}

// As "nobody", so that the folders' owner and modes are checked for a user
// whom the permission bits really bind. The child's environment goes with it.
TEST(TempManager, PerUserBaseUnderRuntimeOrTemporaryFolder) {
  TTempFolder dir;
  ASSERT_TRUE(GiveToNobody(dir.Path()));
  ExpectAsNobody([&] {
    fs::create_directory(dir.Native("run"));
    fs::permissions(dir.Native("run"), fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", dir.Native("run").c_str(), 1);
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    EXPECT_EQ(TempManagerNative(PerUserTempBase()), dir.Native("run"));
    // A runtime folder others may enter is not used; the temporary folder gets a private one.
    fs::permissions(dir.Native("run"), fs::perms::all, fs::perm_options::replace);
    const std::string fallback = dir.Native("xylomar-" + std::to_string(::geteuid()));
    EXPECT_EQ(TempManagerNative(PerUserTempBase()), fallback);
    struct stat st {};
    EXPECT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  });
}

}  // namespace
}  // namespace ini
