// The test server itself: a program connecting to it while another one
// leaves must get its connection, whatever else is connected.
#include <gtest/gtest.h>
// After gtest: Xlib's macros (None) clash with its names.
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/window/tests/xvfb.h"

namespace platform {
namespace {

// A connection to the server's local socket on which the program has not
// yet sent its set-up (a program just starting, such as the window manager).
class TPendingConnection {
 public:
  explicit TPendingConnection(const std::string& Display) : Fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // The abstract name first, as Xlib tries it.
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + Display.substr(1);
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    Connected_ = Fd_ >= 0 && ::connect(Fd_, reinterpret_cast<sockaddr*>(&a), length) == 0;
  }
  ~TPendingConnection() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TPendingConnection(const TPendingConnection&) = delete;
  TPendingConnection& operator=(const TPendingConnection&) = delete;
  bool Connected() const { return Connected_; }
  // The server closed the connection within Ms.
  bool ClosedWithin(int Ms) {
    pollfd p{Fd_, POLLIN, 0};
    if (::poll(&p, 1, Ms) <= 0) return false;
    char c;
    return ::recv(Fd_, &c, 1, MSG_PEEK) <= 0;
  }
  // Sends the set-up (no authorization): whether the server accepts it.
  bool SetUp() {
    const uint16_t one = 1;
    uint8_t little;
    std::memcpy(&little, &one, 1);
    uint8_t request[12] = {};
    request[0] = little ? 'l' : 'B';
    const uint16_t major = 11;
    std::memcpy(request + 2, &major, 2);
    if (::send(Fd_, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request)) return false;
    pollfd p{Fd_, POLLIN, 0};
    uint8_t status = 0;
    return ::poll(&p, 1, 10000) == 1 && ::recv(Fd_, &status, 1, 0) == 1 && status == 1;
  }

 private:
  int Fd_;
  bool Connected_ = false;
};

// Whenever the last client that had finished its set-up leaves, a server that
// resets drops the connections still being set up: with one short-lived tool
// querying the server while the window manager starts, the manager could not
// open the display at all.
TEST(XvfbServer, KeepsAConnectionBeingSetUpWhenTheLastClientLeaves) {
  testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  // Accepted before the short client below (connections are taken in turn).
  TPendingConnection starting(server.Display());
  ASSERT_TRUE(starting.Connected());
  Display* brief = XOpenDisplay(server.Display().c_str());
  ASSERT_NE(brief, nullptr);
  XCloseDisplay(brief);
  EXPECT_FALSE(starting.ClosedWithin(1000)) << "the server dropped a connection being set up as its last client left";
  EXPECT_TRUE(starting.SetUp());
}

}  // namespace
}  // namespace platform
