/*
 * Checks that the session's lock state follows a login manager on D-Bus, and that it reads as
 * unlocked when the bus is absent or mute. Each test points DBUS_SYSTEM_BUS_ADDRESS at a bus of
 * its own before the first IsSessionLocked call. Changes then arrive through the application's
 * message loop, which a test has to pump to see them. The fixture's teardown frees the session
 * manager and clears the variable and the workstation flag, all shared by the whole process.
 */
#include "gui/core/session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "gui/core/win_application.h"
#include "platform/window/monitors.h"
#include "tests/support/test_paths.h"

namespace gui {
namespace {

// Returns an empty string at end of file as well as for a blank line; callers take both as
// failure.
std::string Line(FILE* F) {
  char buffer[512] = {};
  if (!std::fgets(buffer, sizeof buffer, F)) return {};
  std::string s = buffer;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A private bus with the stand-in login manager on it.
class TFakeLogin {
 public:
  // Any step that fails leaves Ready_ false, which the test asserts on before using the bus.
  TFakeLogin() {
    FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    if (!daemon) return;
    Address_ = Line(daemon);
    DaemonPid_ = std::atoi(Line(daemon).c_str());
    pclose(daemon);
    if (Address_.empty()) return;
    const std::string script = test_support::SourceDir() + "/gui/core/tests/fake_login1.py";
    int out[2];
    if (pipe(out) != 0) return;
    ManagerPid_ = fork();
    if (ManagerPid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      // The system interpreter: its D-Bus bindings are the Debian packages.
      execl("/usr/bin/python3", "python3", script.c_str(), Address_.c_str(), nullptr);
      // If execl fails, the child ends here without running the exit handlers it shares with the
      // test process. Its end of the pipe closes, so the parent reads an empty line and Ready_
      // stays false.
      _exit(127);
    }
    // While the parent held this write end, a script that died early would never give end of file
    // and the read below would hang.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    Ready_ = Line(f) == "ready";
    std::fclose(f);
  }
  ~TFakeLogin() {
    // The tests for > 0 matter: kill with -1 signals every process it may reach, and with 0 the
    // caller's own group, which is what atoi yields for a missing pid line.
    if (ManagerPid_ > 0) {
      kill(ManagerPid_, SIGTERM);
      waitpid(ManagerPid_, nullptr, 0);
    }
    if (DaemonPid_ > 0) kill(DaemonPid_, SIGTERM);
  }
  bool Ready() const { return Ready_; }
  const std::string& Address() const { return Address_; }
  // With --print-reply dbus-send waits for the answer, so true means the manager has handled the
  // call, not that the session has noticed it.
  bool SetLocked(bool Locked) {
    const std::string command = "dbus-send --bus=" + Address_ +
                                " --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1/session/c1 "
                                "org.xylomar.Test.SetLocked boolean:" +
                                (Locked ? "true" : "false") + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

 private:
  std::string Address_;
  pid_t DaemonPid_ = -1, ManagerPid_ = -1;
  bool Ready_ = false;
};

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    App_ = core::Create<TWinApplication>();
    App_->Initialize();
  }
  void TearDown() override {
    FreeSessionManager();
    App_->Terminate();
    App_->Run();
    App_->Free();
    core::FreeMultiTimer();
    core::FreePostman();
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    platform::SetWorkstationLocked(false);
  }
  // Runs the loop until the session's state is Locked (5 s at most).
  bool WaitFor(bool Locked) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (IsSessionLocked() != Locked && std::chrono::steady_clock::now() < end) App_->WaitAndProcessMessage(20);
    // Asked afresh, so a change handled in the last pass before the deadline still counts.
    return IsSessionLocked() == Locked;
  }
  TWinApplication* App_ = nullptr;
};

TEST_F(Sessions, TheLockStateFollowsTheLoginManager) {
  TFakeLogin login;
  ASSERT_TRUE(login.Ready()) << "the stand-in login manager did not start";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", login.Address().c_str(), 1);
  EXPECT_FALSE(IsSessionLocked());
  ASSERT_TRUE(login.SetLocked(true));
  EXPECT_TRUE(WaitFor(true));
  EXPECT_TRUE(platform::IsWorkstationLocked());
  ASSERT_TRUE(login.SetLocked(false));
  EXPECT_TRUE(WaitFor(false));
  EXPECT_FALSE(platform::IsWorkstationLocked());
  ASSERT_TRUE(login.SetLocked(true));
  EXPECT_TRUE(WaitFor(true));
  // A new manager reads the state at once.
  FreeSessionManager();
  // No messages are processed between the free and this call, so the locked state must come from a
  // direct question, not from a change signal.
  EXPECT_TRUE(IsSessionLocked());
}

TEST_F(Sessions, WithoutABusTheSessionIsUnlocked) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_FALSE(IsSessionLocked());
  // The second call checks that the answer stays the same after a failed connection.
  EXPECT_FALSE(IsSessionLocked());
}

// A bus that takes the connection and never says a word: the first question gives up in a
// few seconds and the session counts as unlocked.
TEST_F(Sessions, ABusThatNeverAnswersIsGivenUpSoon) {
  // A writable array, because mkdtemp replaces the X's in place.
  char dir[] = "/tmp/xyl-mute-bus-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/bus";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // connections wait in the backlog, unanswered
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(IsSessionLocked());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(10));
  close(listener);
  // Closing the socket leaves its file behind, and rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace gui
