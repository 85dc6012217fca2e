// Shared pieces of the tests of the project's own files: a folder of the
// test's own, running tools, texts as hexadecimal UTF-8.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/types.h"
#include "core/utf8.h"
#include "tests/support/test_paths.h"

namespace project::testing_support {

// A folder of the test's own, removed with what is in it.
class TTempFolder {
 public:
  TTempFolder() {
    Path = ::testing::TempDir() + "xyl_files_XXXXXX";
    if (!::mkdtemp(Path.data())) Path.clear();
  }
  ~TTempFolder() { std::system(("rm -rf '" + Path + "'").c_str()); }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  std::string Path;
};

inline core::UString U16(const std::string& S) { return core::UTF8ToUTF16(S); }

inline bool PathExists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

// Runs a shell command with Input on its standard input (when not empty);
// answers its standard output, Ok false when it did not exit with 0.
inline std::string RunTool(const std::string& Command, bool& Ok, const std::string& Input = {}) {
  std::string command = Command;
  std::string inputFile;
  if (!Input.empty()) {
    inputFile = ::testing::TempDir() + "xyl_tool_input_XXXXXX";
    const int fd = ::mkstemp(inputFile.data());
    Ok = fd >= 0 && ::write(fd, Input.data(), Input.size()) == ssize_t(Input.size());
    if (fd >= 0) ::close(fd);
    command += " < '" + inputFile + "'";
  }
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  Ok = pipe != nullptr;
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    Ok = ::pclose(pipe) == 0;
  }
  if (!inputFile.empty()) ::unlink(inputFile.c_str());
  return out;
}

inline std::string PythonScript(const std::string& Name) {
  return "/usr/bin/python3 '" + ::test_support::SourceDir() + "/project/tests/data/" + Name + "'";
}

inline std::string ToHex(const std::string& Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

inline std::string FromHex(const std::string& Hex) {
  std::string out;
  for (size_t i = 0; i + 1 < Hex.size(); i += 2) out += char(std::stoi(Hex.substr(i, 2), nullptr, 16));
  return out;
}

// A text as its UTF-16LE code units in hexadecimal; "-" when empty.
inline std::string Utf16Hex(const core::UString& S) {
  std::string bytes;
  for (char16_t c : S) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  return S.empty() ? "-" : ToHex(bytes);
}

inline core::UString FromUtf16Hex(const std::string& Hex) {
  if (Hex == "-") return {};
  const std::string bytes = FromHex(Hex);
  core::UString out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
  return out;
}

}  // namespace project::testing_support
