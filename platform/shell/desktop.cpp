#include "platform/shell/desktop.h"

#include <cstdlib>
#include <mutex>

#include "platform/kernel/percent_encoding.h"
#include "platform/kernel/process.h"

namespace platform {

namespace {

std::mutex& OpenerLock() {
  static std::mutex* lock = new std::mutex;  // kept for calls during static teardown
  return *lock;
}
std::string& OpenerName() {
  static std::string* name = new std::string;
  return *name;
}

std::string Opener() {
  std::lock_guard<std::mutex> guard(OpenerLock());
  return OpenerName().empty() ? std::string("xdg-open") : OpenerName();
}

// "file://" and the path with every byte outside the unreserved set but '/' escaped.
std::string FileUri(const std::string& Path) { return "file://" + PercentEncode(Path, "/"); }

}  // namespace

void SetDesktopOpener(const std::string& Program) {
  std::lock_guard<std::mutex> guard(OpenerLock());
  OpenerName() = Program;
}

bool OpenWithDesktop(const std::string& Target) {
  if (Target.empty()) return false;
  // The opener takes no "--"; a target starting with "-" becomes a relative
  // path so that it is never read as an option.
  const std::string target = Target[0] == '-' ? "./" + Target : Target;
  return SpawnProcess({Opener(), target}, {}, false).Started;
}

bool ShowInFileManager(const std::string& Path) {
  if (Path.empty() || Path[0] != '/') return false;
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") && !FindProgram("dbus-send").empty()) {
    // Waited for: only a reply tells whether a file manager took the call.
    const TSpawnResult call =
        SpawnProcess({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
                      "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                      "org.freedesktop.FileManager1.ShowItems", "array:string:" + FileUri(Path), "string:"},
                     {}, true);
    if (call.Started && call.ExitCode == 0) return true;
  }
  const size_t slash = Path.find_last_of('/');
  return OpenWithDesktop(slash == 0 ? std::string("/") : Path.substr(0, slash));
}

}  // namespace platform
