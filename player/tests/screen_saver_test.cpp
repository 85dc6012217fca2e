#include "player/screen_saver.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "platform/window/tests/xvfb.h"
#include "tests/support/test_paths.h"

extern char** environ;

namespace player {
namespace {

// The 28-bit name hash written out again from its definition.
uint32_t NameHash(const std::u16string& S) {
  uint32_t h = 0;
  for (char16_t c : S) {
    h = h * 16 + uint8_t(c);
    if (h >= 0x10000000u) h = (h ^ ((h >> 28) << 4)) & 0x0FFFFFFFu;
  }
  return h;
}

TEST(InstanceName, IsBuiltFromThePathItsFolderAndItsName) {
  const std::u16string path = u"/opt/shows/Holiday 2026.scr";
  const std::string expected = "Instance_ID" + std::to_string(NameHash(path)) +
                               std::to_string(NameHash(u"/opt/shows")) +
                               std::to_string(NameHash(u"Holiday 2026.scr")) + "Holiday 2026.scr";
  EXPECT_EQ(InstanceMutexName(path), expected);
  EXPECT_NE(InstanceMutexName(u"/opt/shows/a.scr"), InstanceMutexName(u"/opt/other/a.scr"));
  EXPECT_NE(InstanceMutexName(u"/opt/shows/a.scr"), InstanceMutexName(u"/opt/shows/b.scr"));
  // A long path folds into 28 bits.
  EXPECT_LT(NameHash(std::u16string(5000, u'x')), 0x10000000u);
}

TEST(InstanceName, LockFileLiesInThePrivateRuntimeFolder) {
  char pattern[] = "/tmp/xyl_run_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string old = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", pattern, 1);
  EXPECT_EQ(InstanceLockFile(u"/a/b.scr"), std::string(pattern) + "/" + InstanceMutexName(u"/a/b.scr"));
  // A name that could not be a file name is made one.
  const std::string odd = InstanceLockFile(u"/a/..");
  EXPECT_EQ(odd.find("/../"), std::string::npos);
  if (saved)
    setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  rmdir(pattern);
}

TEST(ScreenSaverStart, Switches) {
  unsetenv("XSCREENSAVER_WINDOW");
  const struct {
    std::vector<std::u16string> Params;
    bool Expected;
  } cases[] = {
      {{u"p.scr", u"/s"}, true},
      {{u"p.scr", u"/S"}, true},
      {{u"p.scr", u"-root"}, true},
      {{u"p.scr", u"-window-id", u"0x2a00007"}, true},
      {{u"p.scr", u"-window-id"}, false},
      {{u"p.scr", u"-window-id", u""}, false},
      {{u"p.scr", u"/c"}, false},
      {{u"p.scr", u"/p", u"1234"}, false},
      {{u"p.scr", u"/s:"}, false},
      {{u"p.scr", u"s"}, false},
      {{u"p.scr"}, false},
      {{u"/s"}, false},  // the program's own name is no switch
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsScreenSaverStart(c.Params), c.Expected) << c.Params.size();
  setenv("XSCREENSAVER_WINDOW", "0x2a00007", 1);
  EXPECT_TRUE(IsScreenSaverStart({u"p.scr"}));
  setenv("XSCREENSAVER_WINDOW", "", 1);
  EXPECT_FALSE(IsScreenSaverStart({u"p.scr"}));
  unsetenv("XSCREENSAVER_WINDOW");
}

TEST(ScreenSaverUtils, TheBaseDoesNothingAndTheInstalledOneIsReplaced) {
  auto base = core::New<TScreenSaverUtils>();
  EXPECT_FALSE(base->EnterScreenSaverMode());
  EXPECT_FALSE(base->AllowDisplaySleep());
  EXPECT_FALSE(base->IsAnotherInstanceRunning());
  auto* mine = core::Create<TScreenSaverUtils>();
  SetScreenSaverUtils(mine);
  EXPECT_EQ(GetScreenSaverUtils(), mine);
  SetScreenSaverUtils(nullptr);
}

// The lock in one process: a second holder of the same path (another open
// file) is refused, another path is not, a freed lock is taken again.
TEST(ScreenSaverUtils, InstanceLockInOneProcess) {
  char pattern[] = "/tmp/xyl_run_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const char* saved = getenv("XDG_RUNTIME_DIR");
  const std::string old = saved ? saved : "";
  const bool had = saved != nullptr;
  setenv("XDG_RUNTIME_DIR", pattern, 1);
  auto first = core::New<TDesktopScreenSaverUtils>(u"/shows/one.scr");
  // Nothing is taken, nor any file made, before the instance test.
  EXPECT_FALSE(first->OwnsInstanceLock());
  EXPECT_NE(access(first->LockFileName().c_str(), F_OK), 0);
  EXPECT_FALSE(first->IsAnotherInstanceRunning());
  EXPECT_TRUE(first->OwnsInstanceLock());
  const std::string lockFile = first->LockFileName();
  EXPECT_EQ(access(lockFile.c_str(), F_OK), 0);
  auto second = core::New<TDesktopScreenSaverUtils>(u"/shows/one.scr");
  EXPECT_TRUE(second->IsAnotherInstanceRunning());
  EXPECT_FALSE(second->OwnsInstanceLock());
  auto other = core::New<TDesktopScreenSaverUtils>(u"/shows/two.scr");
  EXPECT_FALSE(other->IsAnotherInstanceRunning());
  // A player file whose name nearly fills what a name may hold (the lock's
  // name adds to it) still gets its lock, one per file.
  for (const std::u16string& name :
       {std::u16string(251, u'x') + u".scr", std::u16string(80, u'\u5C4F') + u".scr"}) {
    auto longFirst = core::New<TDesktopScreenSaverUtils>(u"/shows/" + name);
    EXPECT_FALSE(longFirst->IsAnotherInstanceRunning()) << name.size();
    auto longSecond = core::New<TDesktopScreenSaverUtils>(u"/shows/" + name);
    EXPECT_TRUE(longSecond->IsAnotherInstanceRunning()) << name.size();
    auto longOther = core::New<TDesktopScreenSaverUtils>(u"/shows/" + name.substr(1));
    EXPECT_FALSE(longOther->IsAnotherInstanceRunning()) << name.size();
  }
  first.Reset();
  EXPECT_NE(access(lockFile.c_str(), F_OK), 0) << "the owner's release leaves its file";
  EXPECT_FALSE(second->IsAnotherInstanceRunning());  // the freed lock is taken now
  EXPECT_TRUE(second->OwnsInstanceLock());
  // Screen-saver mode answers true, and keeps the display question to the daemon.
  EXPECT_TRUE(second->EnterScreenSaverMode());
  EXPECT_TRUE(second->EnterScreenSaverMode());
  EXPECT_TRUE(second->IsAnotherInstanceRunning());
  second->KeepDisplayOn();
  EXPECT_FALSE(second->DisplayKeptOn());
  EXPECT_FALSE(second->AllowDisplaySleep());
  // Without a window system keeping the display on is remembered and given back.
  other->KeepDisplayOn();
  EXPECT_TRUE(other->DisplayKeptOn());
  EXPECT_TRUE(other->AllowDisplaySleep());
  EXPECT_FALSE(other->AllowDisplaySleep());
  other.Reset();
  second.Reset();
  std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
  if (had)
    setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

// --- Processes -----------------------------------------------------------------

// One run of the probe program under a given file name.
class TProbe {
 public:
  TProbe(const std::string& Program, const std::vector<std::string>& Args,
         const std::vector<std::string>& Env) {
    std::vector<std::string> argv = {Program};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::vector<char*> a;
    for (std::string& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    // The process's environment with the given entries in place of their own.
    std::vector<std::string> env = Env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& given : Env) replaced |= given.compare(0, key.size(), key) == 0;
      if (!replaced) env.push_back(entry);
    }
    std::vector<char*> e;
    for (std::string& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (posix_spawn(&Pid_, Program.c_str(), &actions, nullptr, a.data(), e.data()) != 0) Pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Out_ = fds[0];
  }
  ~TProbe() {
    Kill();
    if (Out_ >= 0) close(Out_);
  }
  // Waits for "running" or the end: "running 0/1", or "exit N".
  std::string Outcome(int Ms = 60000) {
    std::string line;
    pollfd p{Out_, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
    while (std::chrono::steady_clock::now() < end) {
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(Out_, &c, 1) != 1) break;  // the probe ended
      if (c == '\n') return line;
      line += c;
    }
    int status = 0;
    if (Pid_ > 0 && waitpid(Pid_, &status, 0) == Pid_) {
      Pid_ = -1;
      return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "signal";
    }
    return "timeout";
  }
  void Kill() {
    if (Pid_ <= 0) return;
    kill(Pid_, SIGKILL);
    waitpid(Pid_, nullptr, 0);
    Pid_ = -1;
  }

 private:
  pid_t Pid_ = -1;
  int Out_ = -1;
};

class ScreenSaverProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xyl_saver_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder_ = pattern;
    mkdir((Folder_ + "/run").c_str(), 0700);
    mkdir((Folder_ + "/a").c_str(), 0700);
    mkdir((Folder_ + "/b").c_str(), 0700);
    const std::string probe = test_support::BuiltFile(XYL_PLAYER_PROBE);
    ASSERT_EQ(access(probe.c_str(), X_OK), 0) << probe;
    // The player's file is the show's: the same program under other names.
    for (const char* name : {"/a/show.scr", "/b/show.scr", "/a/other.scr"}) {
      const std::string target = Folder_ + name;
      if (link(probe.c_str(), target.c_str()) != 0) {
        ASSERT_EQ(std::system(("cp '" + probe + "' '" + target + "'").c_str()), 0);
      }
    }
  }
  void TearDown() override { std::system(("rm -rf '" + Folder_ + "'").c_str()); }
  std::vector<std::string> Env(const std::string& Display = {}) const {
    return {"XDG_RUNTIME_DIR=" + Folder_ + "/run", "DISPLAY=" + Display, "SDL_VIDEODRIVER=x11",
            "XSCREENSAVER_WINDOW="};
  }
  std::string Folder_;
};

TEST_F(ScreenSaverProcesses, OneSaverPerPlayerFileAndAKilledOwnerFreesIt) {
  for (const std::vector<std::string>& start :
       {std::vector<std::string>{"/s"}, std::vector<std::string>{"-window-id", "0x400001"}}) {
    TProbe first(Folder_ + "/a/show.scr", start, Env());
    ASSERT_EQ(first.Outcome(), "running 0") << start[0];
    // The second copy of the same file ends at once, also when started the other way.
    TProbe second(Folder_ + "/a/show.scr", {"/S"}, Env());
    EXPECT_EQ(second.Outcome(), "exit 3") << start[0];
    TProbe root(Folder_ + "/a/show.scr", {"-root"}, Env());
    EXPECT_EQ(root.Outcome(), "exit 3") << start[0];
    // Another path or another name runs.
    TProbe elsewhere(Folder_ + "/b/show.scr", start, Env());
    EXPECT_EQ(elsewhere.Outcome(), "running 0") << start[0];
    TProbe renamed(Folder_ + "/a/other.scr", start, Env());
    EXPECT_EQ(renamed.Outcome(), "running 0") << start[0];
    // Without the saver switch there is no instance test.
    TProbe shown(Folder_ + "/a/show.scr", {"/c"}, Env());
    EXPECT_EQ(shown.Outcome(), "running 0") << start[0];
    // The owner killed outright: the kernel frees the lock.
    first.Kill();
    TProbe after(Folder_ + "/a/show.scr", start, Env());
    EXPECT_EQ(after.Outcome(), "running 0") << start[0];
  }
}

// The X server's saver state, asked through the saver extension.
class TSaverQuery {
 public:
  explicit TSaverQuery(const std::string& Display) : X_(XOpenDisplay(Display.c_str())) {}
  ~TSaverQuery() {
    if (X_) XCloseDisplay(X_);
  }
  bool Ok() const { return X_ != nullptr; }
  // True when the saver is on now.
  bool SaverOn() {
    XScreenSaverInfo info{};
    XScreenSaverQueryInfo(X_, DefaultRootWindow(X_), &info);
    return info.state == ScreenSaverOn;
  }
  // Waits up to Ms for the saver to come on.
  bool ComesOn(int Ms) {
    for (int waited = 0; waited < Ms; waited += 100) {
      if (SaverOn()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return SaverOn();
  }
  void Wake() {
    XResetScreenSaver(X_);
    XFlush(X_);
  }

 private:
  Display* X_;
};

TEST_F(ScreenSaverProcesses, AShowKeepsTheXSaverOffUntilItIsKilled) {
  // Without -noreset the server forgets the saver setting when xset disconnects.
  platform::testing_support::TXvfb server({"-noreset"});
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  ASSERT_EQ(std::system(("DISPLAY=" + server.Display() + " xset s 2 0").c_str()), 0);
  TSaverQuery x(server.Display());
  ASSERT_TRUE(x.Ok());
  // The server's own saver comes on after 2 s of rest.
  ASSERT_TRUE(x.ComesOn(6000));
  x.Wake();
  {
    TProbe show(Folder_ + "/a/show.scr", {}, Env(server.Display()));
    ASSERT_EQ(show.Outcome(), "running 1");
    x.Wake();
    EXPECT_FALSE(x.ComesOn(4000));
    show.Kill();
    // What the show held ended with it.
    x.Wake();
    EXPECT_TRUE(x.ComesOn(6000));
  }
  {
    // A program with the window system up that does not ask holds nothing:
    // here a saver run, which leaves the screen to the saver daemon.
    TProbe saver(Folder_ + "/a/show.scr", {"-root"}, Env(server.Display()));
    ASSERT_EQ(saver.Outcome(), "running 0");
    x.Wake();
    EXPECT_TRUE(x.ComesOn(6000));
  }
}

}  // namespace
}  // namespace player
