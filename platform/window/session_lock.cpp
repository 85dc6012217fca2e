#include "platform/window/session_lock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace platform {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
// The bus's greeting and each call to the login manager wait this long at most (the library's
// own waits are 90 s and 25 s): a bus that takes the connection and never answers must not
// stall the caller's thread, nor the watcher's end.
constexpr uint64_t kCallTimeoutUsec = 2'000'000;

struct TWatch {
  sd_bus* Bus = nullptr;
  std::string Path;
  TSessionLockChange OnChange = nullptr;
  int Stop = -1;  // eventfd that ends the thread's wait
  std::thread Thread;
  bool Locked = false;
  bool Changed = false;  // a PropertiesChanged came: read the hint again
};

TWatch* g_LockWatch = nullptr;

// Waits for the bus's greeting (authentication and Hello) within kCallTimeoutUsec.
bool WaitReady(sd_bus* Bus) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kCallTimeoutUsec);
  for (;;) {
    int r = sd_bus_is_ready(Bus);
    if (r != 0) return r > 0;
    r = sd_bus_process(Bus, nullptr);
    if (r < 0) return false;
    if (r > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (sd_bus_wait(Bus, uint64_t(left.count())) < 0) return false;
  }
}

bool ReadLocked(TWatch& W, bool& Locked) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int value = 0;
  const int r = sd_bus_get_property_trivial(W.Bus, kLogin, W.Path.c_str(), "org.freedesktop.login1.Session",
                                            "LockedHint", &error, 'b', &value);
  sd_bus_error_free(&error);
  if (r < 0) return false;
  Locked = value != 0;
  return true;
}

// This process's session object: by its process, else the session XDG_SESSION_ID names.
bool FindSession(TWatch& W) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(W.Bus, kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                             "GetSessionByPID", &error, &reply, "u", uint32_t(getpid()));
  if (r < 0) {
    sd_bus_error_free(&error);
    const char* id = std::getenv("XDG_SESSION_ID");
    if (!id || !*id) return false;
    r = sd_bus_call_method(W.Bus, kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSession",
                           &error, &reply, "s", id);
  }
  sd_bus_error_free(&error);
  const char* path = nullptr;
  if (r >= 0 && sd_bus_message_read(reply, "o", &path) >= 0 && path) W.Path = path;
  sd_bus_message_unref(reply);
  return !W.Path.empty();
}

int PropertiesChanged(sd_bus_message*, void* Data, sd_bus_error*) {
  static_cast<TWatch*>(Data)->Changed = true;
  return 0;
}

void Run(TWatch* W) {
  for (;;) {
    int r;
    while ((r = sd_bus_process(W->Bus, nullptr)) > 0) {
    }
    if (r < 0) return;  // the bus went away
    if (W->Changed) {
      W->Changed = false;
      bool locked = W->Locked;
      if (ReadLocked(*W, locked) && locked != W->Locked) {
        W->Locked = locked;
        W->OnChange(locked);
      }
      continue;
    }
    pollfd fds[2] = {{sd_bus_get_fd(W->Bus), short(sd_bus_get_events(W->Bus)), 0}, {W->Stop, POLLIN, 0}};
    uint64_t usec = 0;
    int timeout = -1;
    if (sd_bus_get_timeout(W->Bus, &usec) >= 0 && usec != UINT64_MAX) timeout = 100;
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
  }
}

}  // namespace

bool StartSessionLockWatch(TSessionLockChange OnChange, bool& Locked) {
  Locked = false;
  if (g_LockWatch || !OnChange) return false;
  auto* w = new TWatch;
  w->OnChange = OnChange;
  bool ok = sd_bus_open_system(&w->Bus) >= 0 && sd_bus_set_method_call_timeout(w->Bus, kCallTimeoutUsec) >= 0 &&
            WaitReady(w->Bus) && FindSession(*w) && ReadLocked(*w, w->Locked) &&
            sd_bus_match_signal(w->Bus, nullptr, kLogin, w->Path.c_str(), "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", &PropertiesChanged, w) >= 0;
  if (ok) {
    w->Stop = eventfd(0, EFD_CLOEXEC);
    ok = w->Stop >= 0;
  }
  if (!ok) {
    if (w->Stop >= 0) close(w->Stop);
    // Not flushed: a flush waits for the greeting again, up to the library's 90 s.
    sd_bus_close_unref(w->Bus);
    delete w;
    return false;
  }
  Locked = w->Locked;
  g_LockWatch = w;
  w->Thread = std::thread(&Run, w);
  return true;
}

void StopSessionLockWatch() {
  TWatch* w = g_LockWatch;
  if (!w) return;
  g_LockWatch = nullptr;
  const uint64_t one = 1;
  if (write(w->Stop, &one, sizeof one) != sizeof one) {
  }
  w->Thread.join();
  close(w->Stop);
  sd_bus_flush_close_unref(w->Bus);
  delete w;
}

}  // namespace platform
