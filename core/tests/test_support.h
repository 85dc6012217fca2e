// Test helpers: a fresh folder per test (removed with everything in it
// afterwards), file and memory-stream shortcuts, and a quiet runner for the
// reference tools the tests compare against.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/stream.h"
#include "core/types.h"

namespace core::test_support {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_test_XXXXXX").string();
    Path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TTempFolder() {
    std::error_code ignored;
    // Give back write permission first so read-only leftovers go too.
    std::system(("chmod -R u+w '" + Path_ + "' 2>/dev/null").c_str());
    std::filesystem::remove_all(Path_, ignored);
  }
  const std::string& Path() const { return Path_; }
  std::string Native(const std::string& Name) const { return Path_ + "/" + Name; }
  std::string operator/(const std::string& Name) const { return Native(Name); }
  // The path as program text (temporary paths are ASCII).
  core::UString operator()(const std::string& Name) const {
    const std::string path = Native(Name);
    return core::UString(path.begin(), path.end());
  }

 private:
  std::string Path_;
};

inline std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// Runs a shell command quietly (its output and errors are dropped, so it
// must write files by name rather than through a redirection of its own
// output); true when it exits with 0.
inline bool RunQuietly(const std::string& Command) {
  return std::system((Command + " >/dev/null 2>&1").c_str()) == 0;
}

inline TRef<TMemoryStream> MemoryOf(const std::string& Bytes) {
  auto m = New<TMemoryStream>();
  m->WriteAnsiString(Bytes);
  m->SetPosition(0);
  return m;
}

inline std::string TextOf(TMemoryStream* M) {
  return std::string(reinterpret_cast<const char*>(M->Memory()), size_t(M->Size()));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// A memory stream holding Bytes, at position 0.
inline TRef<TMemoryStream> StreamOf(const std::vector<uint8_t>& Bytes) {
  auto stream = New<TMemoryStream>();
  if (!Bytes.empty()) stream->WriteData(Bytes.data(), int32_t(Bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// What a shell command writes to its standard output; Ok false when it
// exits with another status than 0 (or cannot be started).
struct TCommandResult {
  bool Ok = false;
  std::vector<uint8_t> Output;
};

inline TCommandResult RunCommand(const std::string& Command) {
  TCommandResult result;
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return result;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    result.Output.insert(result.Output.end(), chunk, chunk + n);
  result.Ok = pclose(pipe) == 0;
  return result;
}

// Environment variables as they were when made; Restore puts each back (or
// unsets it when it was unset).
class TSavedEnvironment {
 public:
  explicit TSavedEnvironment(std::initializer_list<const char*> Names) {
    for (const char* name : Names) {
      const char* value = std::getenv(name);
      Saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void Restore() const {
    for (const auto& [name, value] : Saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> Saved_;
};

// What a shell command writes to its standard output, without the line
// ends at its close (empty when it cannot be started).
inline std::string CommandText(const std::string& Command) {
  const TCommandResult result = RunCommand(Command);
  std::string out(result.Output.begin(), result.Output.end());
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace core::test_support
