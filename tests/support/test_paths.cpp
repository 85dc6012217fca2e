#include "tests/support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace test_support {
namespace {

std::string FindSourceDir() {
  if (const char* env = std::getenv("XYL_SOURCE_DIR"); env && *env) return env;
  // Walking up from the program: this header marks the source root (a build folder
  // inside the tree), the file the configure step writes marks the build root (a
  // build folder anywhere else).
  std::error_code error;
  std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  for (; !error && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / "tests/support/test_paths.h", error)) return dir.string();
    std::ifstream marker(dir / "xyl_source_dir");
    std::string source;
    if (marker && std::getline(marker, source) && !source.empty()) return source;
  }
  return {};
}

std::string FindBuildDir() {
  if (const char* env = std::getenv("XYL_BUILD_DIR"); env && *env) return env;
  std::error_code error;
  std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  for (; !error && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
    if (std::filesystem::exists(dir / "xyl_source_dir", error)) return dir.string();
  return {};
}

}  // namespace

const std::string& SourceDir() {
  static const std::string dir = FindSourceDir();
  return dir;
}

std::string TestDataDir() { return SourceDir() + "/tests/data"; }

const std::string& BuildDir() {
  static const std::string dir = FindBuildDir();
  return dir;
}

std::string BuiltFile(const std::string& PathInBuildDir) {
  if (BuildDir().empty()) return {};
  return BuildDir() + "/" + PathInBuildDir;
}

std::string FixtureDir(const std::string& Name) {
  const std::string dir = BuildDir() + "/fixtures/" + Name;
  std::error_code error;
  if (BuildDir().empty() || !std::filesystem::is_directory(dir, error)) return {};
  return dir + "/";
}

}  // namespace test_support
