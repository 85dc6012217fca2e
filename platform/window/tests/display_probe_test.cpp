// The display probe against servers that answer, servers that are gone and
// sockets that accept and stay silent; and the display profile's reading,
// which opens the display on its own, with a silent one.
#include "platform/window/display_probe.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/window/display_profile.h"
#include "platform/window/tests/xvfb.h"

namespace platform {
namespace {

using TClock = std::chrono::steady_clock;

// A socket that listens and never answers; closed with the holder.
class TSilentSocket {
 public:
  // On 127.0.0.1, port 6000 + N of the first free N: an X display "127.0.0.1:N".
  TSilentSocket() : Fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    for (int n = 50; n < 400 && Name_.empty(); ++n) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(6000 + n));
      if (::bind(Fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(Fd_, 8) == 0)
        Name_ = "127.0.0.1:" + std::to_string(n);
    }
  }
  // At Path (a Wayland socket).
  explicit TSilentSocket(const std::string& Path) : Fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", Path.c_str());
    ::unlink(Path.c_str());
    if (::bind(Fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(Fd_, 8) == 0) Name_ = Path;
  }
  ~TSilentSocket() { ::close(Fd_); }
  TSilentSocket(const TSilentSocket&) = delete;
  TSilentSocket& operator=(const TSilentSocket&) = delete;
  const std::string& Name() const { return Name_; }

 private:
  int Fd_;
  std::string Name_;
};

long MsSince(TClock::time_point Start) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Start).count());
}

TEST(DisplayProbe, AnswersOnlyForALiveServerAndWithinItsBound) {
  testing_support::TXvfb live, stopped;
  ASSERT_FALSE(live.Display().empty());
  ASSERT_FALSE(stopped.Display().empty());
  ASSERT_EQ(::kill(stopped.Pid(), SIGSTOP), 0);
  TSilentSocket silent;
  ASSERT_FALSE(silent.Name().empty());
  const struct {
    std::string Name;
    bool Answers;
  } cases[] = {
      {live.Display(), true},
      {live.Display() + ".0", true},
      {"unix" + live.Display(), true},
      {stopped.Display(), false},
      {silent.Name(), false},
      {":6999", false},  // no server there
      {"garbage", true},  // not a display name: the window system says so itself
      {":", true},
      {":x", true},
  };
  for (const auto& c : cases) {
    const auto start = TClock::now();
    EXPECT_EQ(XServerAnswers(c.Name, 1500), c.Answers) << c.Name;
    EXPECT_LT(MsSince(start), 5000) << c.Name;
  }
  ::kill(stopped.Pid(), SIGCONT);
}

TEST(DisplayProbe, ASilentWaylandSocketDoesNotAnswer) {
  char folder[] = "/tmp/xyl-probe-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  {
    TSilentSocket silent(std::string(folder) + "/wayland-3");
    ASSERT_FALSE(silent.Name().empty());
    const auto start = TClock::now();
    EXPECT_FALSE(WaylandServerAnswers("wayland-3", folder, 1500));
    EXPECT_FALSE(WaylandServerAnswers(silent.Name(), "", 1500));
    EXPECT_FALSE(WaylandServerAnswers("wayland-4", folder, 1500));  // none there
    EXPECT_FALSE(WaylandServerAnswers("wayland-3", "", 1500));      // no runtime folder
    EXPECT_LT(MsSince(start), 8000);
  }
  ::unlink((std::string(folder) + "/wayland-3").c_str());
  ::rmdir(folder);
}

// The profile's reader opens the display itself: with one that does not
// answer it finds no profile, and returns.
TEST(DisplayProbe, TheDisplayProfileOfASilentDisplayIsNone) {
  TSilentSocket silent;
  ASSERT_FALSE(silent.Name().empty());
  const char* saved = std::getenv("DISPLAY");
  const std::string before = saved ? saved : "";
  ::setenv("DISPLAY", silent.Name().c_str(), 1);
  // On a thread of its own: without the bound it would never return.
  auto done = std::make_shared<std::promise<std::string>>();
  std::future<std::string> file = done->get_future();
  std::thread([done] { done->set_value(DisplayProfileFile()); }).detach();
  const bool returned = file.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (before.empty())
    ::unsetenv("DISPLAY");
  else
    ::setenv("DISPLAY", before.c_str(), 1);
  ASSERT_TRUE(returned) << "the profile's reading waits on the silent display";
  EXPECT_EQ(file.get(), "");
}

}  // namespace
}  // namespace platform
