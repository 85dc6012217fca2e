// Screen-saver mode, keeping the display awake, and the instance lock.
//
// A player file named "*.scr" is a screen saver: a saver daemon starts it
// with "/s" ("/S"), or the way savers of X desktops are started: "-root",
// "-window-id <id>" or with $XSCREENSAVER_WINDOW set. It then enters
// screen-saver mode, refuses to run twice and ends on any input. An ordinary
// show keeps the display awake while it plays.
//
// The display is held awake through the window system's inhibit, which
// belongs to the process: it ends with the process, also when the process is
// killed, and the user's own saver setting is never touched.
//
// The instance lock stands for a named mutex: an advisory lock (flock) on a
// file named after the program's path, in the user's private runtime folder
// ($XDG_RUNTIME_DIR) or, without one, in the per-user temporary folder. Only
// a saver run takes it (the instance test); its owner removes the file when
// it is released (at exit), and when SIGTERM (a saver daemon's end of its
// saver), SIGHUP or SIGINT ends the process while it holds the lock (each
// of them only while the program leaves it at its default action). The
// kernel frees the lock when its owner ends, so a lock whose owner died
// (SIGKILL: its file left behind) counts as free.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"

namespace player {

using core::UString;

// The platform-neutral interface; this base does nothing and answers false.
class TScreenSaverUtils : public core::TRefObject {
 public:
  virtual bool EnterScreenSaverMode();
  virtual void KeepDisplayOn();
  // True when it acted (the display had been kept on).
  virtual bool AllowDisplaySleep();
  virtual bool IsAnotherInstanceRunning();
};

// The desktop implementation.
class TDesktopScreenSaverUtils : public TScreenSaverUtils {
 public:
  // ProgramPath empty: the running program's file. The instance lock of the
  // path is taken by the first IsAnotherInstanceRunning that finds it free.
  explicit TDesktopScreenSaverUtils(const UString& ProgramPath = {});

  bool EnterScreenSaverMode() override;
  void KeepDisplayOn() override;
  bool AllowDisplaySleep() override;
  bool IsAnotherInstanceRunning() override;

  bool InScreenSaverMode() const { return ScreenSaverMode_; }
  bool DisplayKeptOn() const { return DisplayKeptOn_; }
  // True when this object holds the instance lock.
  bool OwnsInstanceLock() const { return LockFd_ >= 0; }
  const std::string& LockFileName() const { return LockFile_; }

 protected:
  void Dispose() override;

 private:
  // Takes the lock when it is free; true when held afterwards.
  bool TakeInstanceLock();

  bool ScreenSaverMode_ = false;
  bool DisplayKeptOn_ = false;
  std::string LockFile_;
  int LockFd_ = -1;
};

// The installed object; the first call installs a TDesktopScreenSaverUtils
// for the running program. Borrowed.
TScreenSaverUtils* GetScreenSaverUtils();
// Installs Utils (taking the caller's reference; nil: none) and releases the
// previous one.
void SetScreenSaverUtils(TScreenSaverUtils* Utils);

// The instance name of a program file: "Instance_ID", the decimal hashes
// (28-bit, over the low byte of each UTF-16 unit) of the full path, of its
// folder (no trailing separator) and of its file name, then the file name;
// as 8-bit text, which on this system is UTF-8.
std::string InstanceMutexName(const UString& ProgramPath);
// The lock file of that name: in $XDG_RUNTIME_DIR when it is the user's
// private folder, else in the per-user temporary folder. A name that is not
// usable as a file name ("/" inside, ".", "..") has those bytes replaced by
// "_"; a name longer than 200 bytes is cut there (at a character's start).
// Empty when no private folder can be had.
std::string InstanceLockFile(const UString& ProgramPath);

// True when the parameters (the program's own first) start a saver run:
// "/s" or "/S", "-root", "-window-id" followed by an id, or any parameters
// with a non-empty XSCREENSAVER_WINDOW in the environment. "/c", "/p" and
// anything else: false.
bool IsScreenSaverStart(const std::vector<UString>& Params);

}  // namespace player
