// Whether the display server a program would start its windows on answers
// at all. A server that is stopped, wedged or a socket nobody serves accepts
// the connection and then never replies, and the window system's own opening
// waits for that reply without end: a program asked only to show a window
// beside its work (the encoder's progress) would hang before it began. The
// probe sends the protocol's first request itself and waits a bounded time.
//
// Threads: any; blocks the caller at most TimeoutMs (plus a host name's
// lookup for an X display on another host).
#pragma once

#include <string>

namespace platform {

// A probe's connection, closed with the holder. It is held until the real
// opening is made: a server whose last client leaves resets itself, and
// the probe's leaving would otherwise make it reset (and drop or refuse
// connections) just as the program's own opening begins.
struct TDisplayHold {
  int Fd = -1;
  TDisplayHold() = default;
  ~TDisplayHold();
  TDisplayHold(const TDisplayHold&) = delete;
  TDisplayHold& operator=(const TDisplayHold&) = delete;
};

// The X server of DisplayName (the DISPLAY forms ":0", ":0.1", "unix:0",
// "host:0", "host/unix:0") replies to a connection set-up within TimeoutMs.
// False when it cannot be reached or stays silent; true when the name is
// not one of those forms (the window system then judges it itself, at once).
// Held, when given and the server answered, receives the open connection.
bool XServerAnswers(const std::string& DisplayName, int TimeoutMs, int* Held = nullptr);

// The Wayland compositor of SocketName (WAYLAND_DISPLAY: a name under
// RuntimeDir, or an absolute path) answers a round trip within TimeoutMs.
bool WaylandServerAnswers(const std::string& SocketName, const std::string& RuntimeDir, int TimeoutMs,
                          int* Held = nullptr);

// The environment's display (DISPLAY first, as the window system tries it
// first, else WAYLAND_DISPLAY) answers; false without either.
bool DisplayAnswers(int TimeoutMs, int* Held = nullptr);

}  // namespace platform
