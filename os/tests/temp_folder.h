// A fresh folder per test, removed with everything in it afterwards, and
// small helpers to run reference tools against it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/types.h"
#include "os/file_api.h"

namespace os::test_support {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_os_XXXXXX").string();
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
  core::UString operator()(const std::string& Name) const { return FromNativePath(Native(Name)); }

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

// Runs a shell command quietly; true when it exits with 0.
inline bool RunQuietly(const std::string& Command) {
  return std::system((Command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace os::test_support
