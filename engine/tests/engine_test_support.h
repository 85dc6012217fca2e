// Helpers of the engine's tests: running a tool and reading its output.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace engine::test_support {

// The standard output of a shell command (empty when it cannot run).
inline std::string CommandOutput(const std::string& Command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(Command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

}  // namespace engine::test_support
