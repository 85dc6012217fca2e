/*
 * Keeps a stop request as a nonzero eventfd counter that nothing here reads back, so once raised
 * it stays readable for later waits. Wait polls it beside the caller's descriptor until one of
 * them, the deadline or an error decides.
 */
#include "platform/shell/fd_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel/wait.h"

namespace platform {

TStopSignal::TStopSignal() : Fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TStopSignal::~TStopSignal() {
  if (Fd_ >= 0) ::close(Fd_);
}

void TStopSignal::Raise() {
  const uint64_t one = 1;
  if (Fd_ >= 0) (void)!::write(Fd_, &one, sizeof one);
}

bool TStopSignal::Raised() const { return Wait(-1, 0, 0) == TFdWake::Stopped; }

TFdWake TStopSignal::Wait(int Fd, short Events, uint32_t TimeoutMs) const {
  if (Fd_ < 0) return TFdWake::Failed;
  const TDeadline deadline(TimeoutMs);
  for (;;) {
    pollfd fds[2] = {{Fd_, POLLIN, 0}, {Fd, Events, 0}};
    int timeout = -1;
    if (!deadline.Infinite()) {
      const auto now = TDeadline::TClock::now();
      // A poll looks at most a day ahead and the loop covers the rest. Rounding up makes a
      // remaining 0.4 ms a timeout of 1, since 0 would report TimedOut too early.
      const auto end = deadline.NoLaterThan(now + std::chrono::hours(24));
      timeout = end <= now ? 0 : int(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
    }
    const int n = ::poll(fds, Fd >= 0 ? 2 : 1, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return TFdWake::Failed;
    }
    if (fds[0].revents & POLLIN) return TFdWake::Stopped;
    if (n > 0 && Fd >= 0 && fds[1].revents) return TFdWake::Ready;
    if (n == 0 && deadline.Passed()) return TFdWake::TimedOut;
    if (n == 0 && timeout == 0) return TFdWake::TimedOut;
  }
}

}  // namespace platform
