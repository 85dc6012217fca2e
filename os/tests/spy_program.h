// A spy program for the tests of child processes: a small script that
// writes the arguments it got, NUL-separated, to a file named at its making.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"

namespace os::test_support {

// Writes an executable script at Path that records its arguments in Out
// (whole, through a rename, so a reader never sees half of it).
inline void MakeSpyProgram(const std::string& Path, const std::string& Out) {
  core::test_support::WriteAll(Path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\000' \"$a\"; done > '" +
                                         Out + ".part'\nmv '" + Out + ".part' '" + Out + "'\n");
  ::chmod(Path.c_str(), 0755);
}

inline bool Exists(const std::string& Path) {
  struct stat st;
  return ::stat(Path.c_str(), &st) == 0;
}

// Waits (in 10 ms sleeps, up to 20 s on a loaded machine) for Path to appear.
inline bool WaitForFile(const std::string& Path) {
  for (int i = 0; i < 2000; ++i) {
    if (Exists(Path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The NUL-separated arguments a spy recorded.
inline std::vector<std::string> RecordedArguments(const std::string& Out) {
  const std::string text = core::test_support::ReadAll(Out);
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\0') {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return args;
}

}  // namespace os::test_support
