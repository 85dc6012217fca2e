// Helpers of the container tests: bytes, files, containers laid out by hand
// (so the reader meets what no writer of ours makes), the Python scripts that
// read and write containers from the format alone, and the peak memory of a
// piece of work run in a child process.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/deflate_stream.h"
#include "core/stream.h"
#include "core/tests/test_support.h"
#include "tests/support/test_paths.h"

namespace project::container_testing {

using core::test_support::ReadAll;
using core::test_support::RunCommand;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

inline core::UString Text(const std::string& S) { return core::UString(S.begin(), S.end()); }

// Pseudo-random bytes (incompressible) or text lines (compressible).
inline std::string Noise(size_t Size, uint32_t Seed) {
  std::string s(Size, '\0');
  for (char& c : s) {
    Seed = Seed * 1664525u + 1013904223u;
    c = char(Seed >> 24);
  }
  return s;
}
inline std::string Lines(size_t Size) {
  std::string s;
  for (uint32_t i = 0; s.size() < Size; ++i) s += "Key" + std::to_string(i % 977) + "=Value " + std::to_string(i) + "\r\n";
  s.resize(Size);
  return s;
}

// Raw deflate of Bytes at zlib's default level, through the core writer.
inline std::string Deflated(const std::string& Bytes) {
  auto out = core::New<core::TMemoryStream>();
  {
    auto deflater = core::New<core::TDeflateStream>(out.Get(), int8_t(-1));
    if (!Bytes.empty()) deflater->WriteData(Bytes.data(), int32_t(Bytes.size()));
    deflater->Finish();
  }
  return std::string(reinterpret_cast<const char*>(out->Memory()), size_t(out->Size()));
}

inline std::string Le64(int64_t V) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[size_t(i)] = char(uint64_t(V) >> (8 * i));
  return s;
}

// A container laid out by hand: Body, then the deflated Structure text at
// S = Body's size (or StatedS when given), then the trailer (12 or 20 bytes).
inline std::string HandMade(const std::string& Body, const std::string& Packed, int Trailer = 20,
                            int64_t StatedS = -1) {
  std::string out = Body + Packed + Le64(StatedS >= 0 ? StatedS : int64_t(Body.size())) + ".dne";
  if (Trailer == 20) out += Le64(int64_t(out.size()));
  return out;
}

// A structure text with its BOM, of the sections given as lines.
inline std::string StructureText(const std::vector<std::string>& Lines) {
  std::string s = "\xEF\xBB\xBF";
  for (const std::string& line : Lines) s += line + "\r\n";
  return s;
}

// The python interpreter the system carries (the user's may lack modules).
inline std::string Python() { return "/usr/bin/python3"; }
inline std::string ScriptPath(const std::string& Name) {
  return test_support::SourceDir() + "/project/container/tests/data/" + Name;
}

// What Work grew the peak resident memory of a child process by, in bytes;
// Work runs in the child (forked), which exits after it. -1 when the child
// failed.
inline int64_t PeakGrowth(const std::function<void()>& Work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    auto residentNow = [] {
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return int64_t(std::stoll(line.substr(6))) * 1024;
      return int64_t(0);
    };
    const int64_t before = residentNow();
    Work();
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const int64_t growth = int64_t(usage.ru_maxrss) * 1024 - before;
    (void)!::write(pipeFds[1], &growth, sizeof growth);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  int64_t growth = -1;
  if (::read(pipeFds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

}  // namespace project::container_testing
