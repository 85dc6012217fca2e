/*
 * Finds out whether a display server really responds, not merely whether its socket exists.
 * DisplayAnswers picks X or Wayland from the environment, the matching function builds an address
 * and a small request, and the helpers connect, send and wait for one byte back. The socket waits
 * of one call share a single deadline. On success the connected socket can be handed to the caller
 * through Held; otherwise it is closed.
 */
#include "platform/window/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

using TClock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit. Past the deadline the answer
// is 0 and poll only looks.
int RemainingMs(TClock::time_point End) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(End - TClock::now()).count();
  return left > 0 ? int(left) : 0;
}

// Waits for Events on Fd until End; false on a timeout or error.
bool WaitForFd(int Fd, short Events, TClock::time_point End) {
  // A signal may interrupt poll; the remaining time is then worked out afresh, so interruptions
  // cannot stretch the deadline.
  for (;;) {
    pollfd p{Fd, Events, 0};
    const int n = ::poll(&p, 1, RemainingMs(End));
    // An error or hang-up without the wanted event counts as failure.
    if (n > 0) return (p.revents & Events) != 0;
    if (n == 0 || errno != EINTR) return false;
  }
}

// Connects the non-blocking Fd to Address before End.
bool ConnectBefore(int Fd, const sockaddr* Address, socklen_t Length, TClock::time_point End) {
  if (::connect(Fd, Address, Length) == 0) return true;
  if (errno != EINPROGRESS && errno != EAGAIN) return false;
  if (!WaitForFd(Fd, POLLOUT, End)) return false;
  // Becoming writable only means that the connection attempt has ended; SO_ERROR tells whether it
  // succeeded.
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Sends Request on the connected Fd and waits for the first byte back.
bool Answers(int Fd, const void* Request, size_t Size, TClock::time_point End) {
  const char* at = static_cast<const char*>(Request);
  // A send may take only part of the request: after 5 of 12 bytes, at moves on by 5 and the loop
  // sends the other 7.
  while (Size > 0) {
    if (!WaitForFd(Fd, POLLOUT, End)) return false;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE that
    // could end the process.
    const ssize_t n = ::send(Fd, at, Size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    Size -= size_t(n);
  }
  if (!WaitForFd(Fd, POLLIN, End)) return false;
  char reply;
  // A result of 0 means the peer closed without a word, which is no answer. The byte is taken off
  // the stream, so a held socket no longer has the start of the reply.
  return ::recv(Fd, &reply, 1, 0) == 1;
}

// A non-blocking socket, closed by the holder.
class TSocket {
 public:
  explicit TSocket(int Family) : Fd_(::socket(Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~TSocket() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int Fd() const { return Fd_; }
  // Hands the socket to Held when asked for (the caller closes it).
  bool Keep(int* Held) {
    if (Held) {
      *Held = Fd_;
      // Stops the destructor from closing a socket that now belongs to the caller.
      Fd_ = -1;
    }
    return true;
  }

 private:
  int Fd_;
};

bool UnixAnswers(const std::string& Path, bool Abstract, const void* Request, size_t Size, TClock::time_point End,
                 int* Held) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t skip = Abstract ? 1 : 0;
  // The extra byte is the leading zero of an abstract name or the closing zero of a path. A name
  // that does not fit is refused, not cut.
  if (Path.size() + skip >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + skip, Path.data(), Path.size());
  // An abstract name is delimited by this length alone, so a counted closing zero would become
  // part of it. For "/tmp/.X11-unix/X0", 17 characters, both forms count 18 bytes after the family
  // field.
  const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + skip + Path.size() + (Abstract ? 0 : 1));
  TSocket s(AF_UNIX);
  return s.Fd() >= 0 && ConnectBefore(s.Fd(), reinterpret_cast<const sockaddr*>(&address), length, End) &&
         Answers(s.Fd(), Request, Size, End) && s.Keep(Held);
}

// The X connection set-up in this machine's byte order, no authorisation:
// any reply (refused, accepted, asking for more) is an answer.
struct TXSetup {
  uint8_t Order;
  uint8_t Pad0 = 0;
  // Two single bytes and five 16-bit fields leave no gaps, so the struct goes out as it lies in
  // memory, 12 bytes.
  uint16_t Major = 11, Minor = 0, NameLength = 0, DataLength = 0, Pad1 = 0;
};

bool IsLittleEndian() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

// A name this parser cannot judge gives true, leaving the decision to the window system; false
// means that a server was looked for and did not answer. "localhost:10.0" gives number 10, the
// screen after the dot is ignored, and the port is 6010.
bool XServerAnswers(const std::string& DisplayName, int TimeoutMs, int* Held) {
  const size_t colon = DisplayName.rfind(':');
  if (colon == std::string::npos || colon + 1 >= DisplayName.size()) return true;
  // "host::0" is DECnet, not served here: the window system judges it.
  if (colon > 0 && DisplayName[colon - 1] == ':') return true;
  int number = 0;
  size_t i = colon + 1;
  for (; i < DisplayName.size() && DisplayName[i] >= '0' && DisplayName[i] <= '9'; ++i) {
    number = number * 10 + (DisplayName[i] - '0');
    // Keeps 6000 + number within the port range, so 59535 is the highest. Checking inside the loop
    // also stops a long row of digits from overflowing.
    if (number > 65535 - 6000) return true;
  }
  if (i == colon + 1 || (i < DisplayName.size() && DisplayName[i] != '.')) return true;
  std::string host = DisplayName.substr(0, colon);
  if (host.size() >= 5 && host.compare(host.size() - 5, 5, "/unix") == 0) host.clear();
  const auto end = TClock::now() + std::chrono::milliseconds(TimeoutMs);
  TXSetup setup;
  setup.Order = IsLittleEndian() ? 'l' : 'B';
  if (host.empty() || host == "unix") {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // Tries the abstract socket first, then the file, with what is left of the same deadline.
    return UnixAnswers(path, true, &setup, sizeof setup, end, Held) ||
           UnixAnswers(path, false, &setup, sizeof setup, end, Held);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(6000 + number).c_str(), &hints, &found) != 0) return false;
  bool answers = false;
  // Stops at the first address that answers or when time is up; a socket that failed is closed
  // before the next address is tried.
  for (addrinfo* a = found; a && !answers && RemainingMs(end) > 0; a = a->ai_next) {
    TSocket s(a->ai_family);
    answers = s.Fd() >= 0 && ConnectBefore(s.Fd(), a->ai_addr, a->ai_addrlen, end) &&
              Answers(s.Fd(), &setup, sizeof setup, end) && s.Keep(Held);
  }
  ::freeaddrinfo(found);
  return answers;
}

bool WaylandServerAnswers(const std::string& SocketName, const std::string& RuntimeDir, int TimeoutMs,
                          int* Held) {
  if (SocketName.empty()) return false;
  std::string path = SocketName;
  if (path[0] != '/') {
    // A relative name has no meaning without the folder, so this is false rather than undecided.
    if (RuntimeDir.empty()) return false;
    path = RuntimeDir + "/" + SocketName;
  }
  // wl_display.sync (object 1, request 0, 12 bytes) with the new callback
  // object 2: the compositor answers with its "done" event.
  const uint32_t sync[3] = {1, 12u << 16, 2};
  return UnixAnswers(path, false, sync, sizeof sync, TClock::now() + std::chrono::milliseconds(TimeoutMs), Held);
}

bool DisplayAnswers(int TimeoutMs, int* Held) {
  // A non-empty DISPLAY settles the matter: if that server is silent, Wayland is not tried.
  if (const char* x = std::getenv("DISPLAY"); x && *x) return XServerAnswers(x, TimeoutMs, Held);
  if (const char* w = std::getenv("WAYLAND_DISPLAY"); w && *w) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return WaylandServerAnswers(w, dir ? dir : "", TimeoutMs, Held);
  }
  return false;
}

TDisplayHold::~TDisplayHold() {
  if (Fd >= 0) ::close(Fd);
}

}  // namespace platform
