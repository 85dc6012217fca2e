#include "platform/kernel/process.h"

#include <limits.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace platform {

namespace {

// Waits for one child that nobody else waits for.
void* ReapChild(void* Pid) {
  const pid_t pid = pid_t(reinterpret_cast<intptr_t>(Pid));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return nullptr;
}

void ReapInBackground(pid_t Pid) {
  pthread_attr_t attr;
  pthread_t thread;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  ::pthread_attr_setstacksize(&attr, 64 * 1024);
  if (::pthread_create(&thread, &attr, &ReapChild, reinterpret_cast<void*>(intptr_t(Pid))) != 0) {
    // No thread: the child stays a zombie until the process ends, which is
    // better than blocking the caller for a child it did not want to wait for.
  }
  ::pthread_attr_destroy(&attr);
}

int WaitExitCode(pid_t Pid) {
  int status = 0;
  while (::waitpid(Pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string RealPath(const std::string& Path) {
  char buffer[PATH_MAX];
  if (Path.empty() || !::realpath(Path.c_str(), buffer)) return {};
  return buffer;
}

bool IsExecutableFile(const std::string& Path) {
  struct stat st;
  if (Path.empty() || ::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(Path.c_str(), X_OK) == 0;
}

std::string FindProgram(const std::string& Name) {
  if (Name.empty() || Name.find('\0') != std::string::npos) return {};
  if (Name.find('/') != std::string::npos) return IsExecutableFile(Name) ? RealPath(Name) : std::string();
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    // An empty or relative element ("", ".", "bin") would mean a folder under
    // the current one; a program from a show must not be picked up from
    // wherever the editor happens to stand.
    if (end > start && folders[start] == '/') {
      const std::string candidate = folders.substr(start, end - start) + "/" + Name;
      if (IsExecutableFile(candidate)) return RealPath(candidate);
    }
    start = end + 1;
  }
  return {};
}

TSpawnResult SpawnProcess(const std::vector<std::string>& Argv, const std::string& Folder, bool Wait,
                          const std::string& Program) {
  TSpawnResult result;
  if (Argv.empty() || Argv[0].empty()) return result;
  for (const std::string& arg : Argv)
    if (arg.find('\0') != std::string::npos) return result;
  std::string program = Program.empty() ? Argv[0] : Program;
  if (Program.find('\0') != std::string::npos) return result;
  if (program.find('/') == std::string::npos) {
    program = FindProgram(program);
  } else if (program[0] != '/' && !Folder.empty()) {
    // A relative program path means the caller's folder, not the child's.
    program = RealPath(program);
  }
  if (program.empty() || !IsExecutableFile(program)) return result;

  std::vector<char*> argv;
  argv.reserve(Argv.size() + 1);
  for (const std::string& arg : Argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  // Handles stay the parent's: the child inherits nothing but the standard three.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!Folder.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, Folder.c_str());
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  // The child starts with default signal handling and an empty signal mask,
  // whatever the editor's threads have blocked or caught.
  sigset_t all, none;
  ::sigfillset(&all);
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return result;

  // posix_spawn has reported a failed chdir or exec already (it waits for
  // the exec), so a started child is running the program.
  result.Started = true;
  if (Wait)
    result.ExitCode = WaitExitCode(pid);
  else
    ReapInBackground(pid);
  return result;
}

}  // namespace platform
