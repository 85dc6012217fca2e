// Whether the user's session is locked, from the login manager's LockedHint
// of this process's session (org.freedesktop.login1 on the system bus; the
// bus address DBUS_SYSTEM_BUS_ADDRESS names, when set).
//
// Threads: Start and Stop from one thread (the GUI thread); OnChange runs on
// the watcher thread.
#pragma once

namespace platform {

using TSessionLockChange = void (*)(bool Locked);

// Reads the state now (Locked) and watches it: OnChange is called on a
// thread of the watch with each later state. False (Locked false, nothing
// watched) without a bus, a login manager or a session of this process.
bool StartSessionLockWatch(TSessionLockChange OnChange, bool& Locked);
// Ends the watch (waits for its thread); nothing when none runs.
void StopSessionLockWatch();

}  // namespace platform
