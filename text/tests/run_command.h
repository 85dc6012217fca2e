// The text tests' way to ask a reference tool: runs a shell command in the
// tools' locale (tests/support/tool_locale.h) and answers what it printed
// (empty when it could not start).
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/tool_locale.h"

namespace text::test_support {

inline std::string RunCommand(const std::string& Command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(::test_support::InToolLocale(Command).c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

}  // namespace text::test_support
