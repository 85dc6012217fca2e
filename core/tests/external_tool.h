// Runs a reference tool (python3, iconv, md5sum) for tests that compare with
// something we did not write.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace core::testing_tools {

// Feeds Input to `Command` through a temporary file and answers its standard
// output; false when the command cannot run or exits non-zero.
inline bool RunTool(const std::string& Command, const std::string& Input, std::string& Output) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/xyl_tool_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return false;
  close(fd);
  std::ofstream(path, std::ios::binary) << Input;
  FILE* pipe = popen((Command + " < '" + path + "' 2>/dev/null").c_str(), "r");
  Output.clear();
  if (pipe) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) Output.append(buffer, n);
  }
  const int status = pipe ? pclose(pipe) : -1;
  std::remove(path.c_str());
  return status == 0;
}

inline bool ToolAvailable(const std::string& Name) {
  std::string ignored;
  return RunTool("command -v " + Name + " >/dev/null", "", ignored);
}

}  // namespace core::testing_tools
