// Runs test code as the unprivileged user "nobody" in a forked child, so
// that permission checks are real even when the tests run as root (as CI
// does). Header-only, for the test programs of several libraries.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace os::test_support {

// "nobody"'s user and group ids; false when the system has no such user.
inline bool NobodyIds(uid_t& Uid, gid_t& Gid) {
  const passwd* pw = ::getpwnam("nobody");
  if (!pw) return false;
  Uid = pw->pw_uid;
  Gid = pw->pw_gid;
  return true;
}

// Gives Path (and everything in it) to "nobody", when running as root.
inline bool GiveToNobody(const std::string& Path) {
  uid_t uid;
  gid_t gid;
  if (::geteuid() != 0) return true;
  if (!NobodyIds(uid, gid)) return false;
  return std::system(
             ("chown -hR " + std::to_string(uid) + ":" + std::to_string(gid) + " '" + Path + "'").c_str()) ==
         0;
}

// Runs Body in a child process as "nobody" (as root; as any other user the
// child keeps that user, who is unprivileged already). Answers Body's
// result, 100 + errno when the privileges could not be dropped, -1 when the
// child died.
inline int RunUnprivileged(const std::function<int()>& Body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::geteuid() == 0) {
      uid_t uid;
      gid_t gid;
      if (!NobodyIds(uid, gid) || ::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
          ::setresuid(uid, uid, uid) != 0)
        ::_exit(100 + errno);
    }
    int code = 99;
    try {
      code = Body();
    } catch (...) {
      code = 98;
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs Body, written with EXPECT_* checks, as "nobody" (see
// RunUnprivileged) and fails the current test when any check in the child
// failed or the child could not run it. The child's messages are flushed
// before it exits, so they show in the test's output.
inline void ExpectAsNobody(const std::function<void()>& Body) {
  EXPECT_EQ(RunUnprivileged([&] {
              Body();
              const int failed = ::testing::Test::HasFailure() ? 1 : 0;
              std::fflush(nullptr);
              return failed;
            }),
            0)
      << "checks run as \"nobody\" failed (1), threw (98) or could not drop privileges (100+)";
}

}  // namespace os::test_support
