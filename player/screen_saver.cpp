#include "player/screen_saver.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/hashing.h"
#include "core/utf8.h"
#include "ini/temp_manager.h"
#include "os/command_line.h"
#include "os/path_strings.h"
#include "player/started_show.h"
#include "platform/kernel/file_io.h"
#include "platform/kernel/private_folder.h"
#include "platform/window/display_sleep.h"

namespace player {
namespace {

TScreenSaverUtils*& Installed() {
  static TScreenSaverUtils* installed = nullptr;
  return installed;
}

// Frees the installed object at process end (the lock goes with it).
struct TFinalizer {
  ~TFinalizer() { core::FreeAndNilObj(Installed()); }
} g_Finalizer;

// The longest lock file name: a name holds at most 255 bytes, and the
// staging name adds ".new" and a process id. The hashes at the front still
// tell the player files apart when a long name is cut.
constexpr size_t kMaxLockName = 200;

std::string SafeFileName(std::string Name) {
  if (Name.size() > kMaxLockName) {
    size_t cut = kMaxLockName;
    while (cut > 0 && (uint8_t(Name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    Name.resize(cut);
  }
  for (char& c : Name)
    if (c == '/' || c == '\0') c = '_';
  if (Name == "." || Name == ".." || Name.empty()) Name = "_" + Name;
  return Name;
}

// A saver daemon ends its saver with SIGTERM, and a terminal's end sends
// SIGHUP or SIGINT: none of them runs the exit's release, so the lock file's
// name is removed from the signal handler before the signal's default action
// ends the process. Only signals that would end the process unhandled are
// taken; one the program ignores or handles itself stays its own.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
char g_LockName[4096];
std::atomic<bool> g_LockNameArmed{false};
bool g_EndingTaken[std::size(kEndingSignals)] = {};

void RemoveLockAndEnd(int Signal) {
  // Only async-signal-safe calls here.
  if (g_LockNameArmed.exchange(false)) ::unlink(g_LockName);
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);  // delivered when the handler returns
}

void ArmLockRemovalOnSignals(const std::string& LockFile) {
  if (LockFile.size() >= sizeof(g_LockName)) return;
  g_LockNameArmed = false;  // the process holds one saver's lock; the last taken counts
  std::memcpy(g_LockName, LockFile.c_str(), LockFile.size() + 1);
  g_LockNameArmed = true;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    struct sigaction now {};
    if (::sigaction(kEndingSignals[i], nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
        (now.sa_flags & SA_SIGINFO) != 0)
      continue;
    struct sigaction action {};
    action.sa_handler = &RemoveLockAndEnd;
    sigemptyset(&action.sa_mask);
    g_EndingTaken[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

// Before the exit's own removal: a signal from then on ends the process
// without touching the name, which a later start may already have made anew.
void DisarmLockRemovalOnSignals(const std::string& LockFile) {
  if (LockFile != g_LockName) return;
  g_LockNameArmed = false;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (std::exchange(g_EndingTaken[i], false)) ::signal(kEndingSignals[i], SIG_DFL);
}

}  // namespace

bool TScreenSaverUtils::EnterScreenSaverMode() { return false; }
void TScreenSaverUtils::KeepDisplayOn() {}
bool TScreenSaverUtils::AllowDisplaySleep() { return false; }
bool TScreenSaverUtils::IsAnotherInstanceRunning() { return false; }

std::string InstanceMutexName(const UString& ProgramPath) {
  const UString folder = os::ExtractParentPath(ProgramPath, false);
  const UString name = os::ExtractLastPathElement(ProgramPath);
  std::string text = "Instance_ID";
  text += std::to_string(core::HashWide(ProgramPath));
  text += std::to_string(core::HashWide(folder));
  text += std::to_string(core::HashWide(name));
  text += core::UTF16ToUTF8(name);
  return text;
}

std::string InstanceLockFile(const UString& ProgramPath) {
  std::string folder = platform::PrivateRuntimeFolder();
  if (folder.empty()) folder = core::UTF16ToUTF8(ini::PerUserTempBase());
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  return folder + SafeFileName(InstanceMutexName(ProgramPath));
}

bool IsScreenSaverStart(const std::vector<UString>& Params) {
  const char* window = std::getenv("XSCREENSAVER_WINDOW");
  if (window && *window) return true;
  for (size_t i = 1; i < Params.size(); ++i) {
    const UString& p = Params[i];
    if (p == u"/s" || p == u"/S" || p == u"-root") return true;
    if (p == u"-window-id" && i + 1 < Params.size() && !Params[i + 1].empty()) return true;
  }
  return false;
}

TDesktopScreenSaverUtils::TDesktopScreenSaverUtils(const UString& ProgramPath)
    : LockFile_(InstanceLockFile(ProgramPath.empty() ? ShowProgramFile() : ProgramPath)) {}

bool TDesktopScreenSaverUtils::TakeInstanceLock() {
  if (LockFd_ >= 0) return true;
  if (LockFile_.empty()) return false;
  // A few rounds: between our look and our making the file another process
  // may make or take it.
  for (int round = 0; round < 8; ++round) {
    LockFd_ = platform::TakeFreeLockFile(LockFile_);
    if (LockFd_ < 0 && errno != ENOENT) return false;  // held by a live owner (or unusable)
    if (LockFd_ < 0) {
      const std::string staging = LockFile_ + ".new" + std::to_string(uint64_t(::getpid()));
      platform::UnlinkName(staging);  // left by a killed process of the same id
      LockFd_ = platform::CreateHeldLockFile(staging, LockFile_);
      if (LockFd_ < 0 && errno != EEXIST) return false;
    }
    if (LockFd_ >= 0) {
      ArmLockRemovalOnSignals(LockFile_);
      return true;
    }
  }
  return false;
}

bool TDesktopScreenSaverUtils::EnterScreenSaverMode() {
  if (ScreenSaverMode_) return true;
  // The saver daemon runs us as its saver: nothing of the desktop's setting
  // is changed, and holding the display awake ends.
  if (DisplayKeptOn_) platform::SetDisplayKeptAwake(false);
  DisplayKeptOn_ = false;
  ScreenSaverMode_ = true;
  return true;
}

void TDesktopScreenSaverUtils::KeepDisplayOn() {
  if (ScreenSaverMode_ || DisplayKeptOn_) return;
  platform::SetDisplayKeptAwake(true);
  DisplayKeptOn_ = true;
}

bool TDesktopScreenSaverUtils::AllowDisplaySleep() {
  if (!DisplayKeptOn_ || ScreenSaverMode_) return false;
  platform::SetDisplayKeptAwake(false);
  DisplayKeptOn_ = false;
  return true;
}

bool TDesktopScreenSaverUtils::IsAnotherInstanceRunning() {
  if (ScreenSaverMode_) return true;
  // The owner's own test succeeds; a lock whose owner ended is taken now.
  return !TakeInstanceLock();
}

void TDesktopScreenSaverUtils::Dispose() {
  // The name goes while the lock is still held: a later start then makes it
  // anew, and one that opened the old file finds the name no longer its.
  if (LockFd_ >= 0) DisarmLockRemovalOnSignals(LockFile_);
  if (LockFd_ >= 0) platform::UnlinkName(LockFile_);
  if (LockFd_ >= 0) platform::CloseFile(LockFd_);
  LockFd_ = -1;
  TScreenSaverUtils::Dispose();
}

TScreenSaverUtils* GetScreenSaverUtils() {
  TScreenSaverUtils*& installed = Installed();
  if (!installed) installed = core::Create<TDesktopScreenSaverUtils>();
  return installed;
}

void SetScreenSaverUtils(TScreenSaverUtils* Utils) {
  TScreenSaverUtils*& installed = Installed();
  if (Utils == installed) return;
  core::Free(std::exchange(installed, Utils));
}

}  // namespace player
