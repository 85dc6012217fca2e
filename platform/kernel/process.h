// Child processes: started from an argument vector, never through a shell.
//
// Argv[0] names the program. A name without "/" is looked up in PATH; a name
// with one is taken as it is (relative to the caller's current folder). The
// child gets the parent's environment and no descriptor beyond 0, 1 and 2.
// Any thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The outcome of SpawnProcess.
struct TSpawnResult {
  bool Started = false;  // the program was found and its process exists
  int ExitCode = -1;     // with Wait: the exit status; -1 when it died of a signal
};

// Starts Argv as a child process in Folder (empty: the caller's current
// folder). With Wait the call returns once the child has ended; without it
// the child is reaped by a small detached thread, so no zombie is left. An
// empty Argv, a program that cannot be found or executed, or a Folder that
// cannot be entered give Started false. Program, when given, is the file
// executed in place of the one Argv[0] names; Argv[0] is then only the name
// the child sees (programs that answer to several names look at it).
TSpawnResult SpawnProcess(const std::vector<std::string>& Argv, const std::string& Folder, bool Wait,
                          const std::string& Program = {});

// True when Path is a regular file (links followed) that the caller may execute.
bool IsExecutableFile(const std::string& Path);

// Path with every link and "." / ".." resolved; empty when it does not exist.
std::string RealPath(const std::string& Path);

// The real path (links resolved) of the executable program Name: a name with
// "/" is checked as it is; a bare name is looked for in the absolute folders
// of PATH (empty and relative elements are skipped: they name the current
// folder). Empty when there is none.
std::string FindProgram(const std::string& Name);

}  // namespace platform
