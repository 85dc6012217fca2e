// Whether the user's session is locked. The session manager, made on the
// first call, watches the login manager's lock state; each change is posted
// to the application's window as WM_WTSSESSION_CHANGE (wParam 7 locked, 8
// unlocked), whose hook sets the state (also platform::SetWorkstationLocked).
// It stops watching when the application's loop ends. Without a login
// manager the session counts as unlocked.
//
// Threads: IsSessionLocked from any thread (the first call needs a running
// TWinApplication); the state changes on the GUI thread.
#pragma once

#include <cstdint>

namespace gui {

constexpr uint32_t WM_WTSSESSION_CHANGE = 0x02B1;
constexpr uint64_t WTS_SESSION_LOCK = 7, WTS_SESSION_UNLOCK = 8;

bool IsSessionLocked();

// Ends the session manager (the next IsSessionLocked makes a new one); for tests.
void FreeSessionManager();

}  // namespace gui
