#include "tests/support/test_paths.h"

#include <cstdio>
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

// The build root the program itself lies in: the nearest folder above it holding the
// configure step's xyl_source_dir file. Empty when there is none (a program copied out of
// its tree). The walk ends at the root.
std::filesystem::path OwnBuildDir() {
  std::error_code error;
  std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  for (; !error && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
    if (std::filesystem::exists(dir / "xyl_source_dir", error)) return dir;
  return {};
}

// XYL_BUILD_DIR names the build root only when it is one (it holds the marker) and, for a
// program inside a tree, that program's own: a variable left over from another tree would
// otherwise run that tree's programs (stale ones, or another branch's) under this one's
// tests. A folder the variable cannot be taken for gives no build root, with the reason
// on stderr, so the caller fails instead.
std::string FindBuildDir() {
  const std::filesystem::path own = OwnBuildDir();
  const char* env = std::getenv("XYL_BUILD_DIR");
  if (!env || !*env) {
    if (own.empty())
      std::fprintf(stderr, "test_paths: no build folder: XYL_BUILD_DIR is not set and no folder above this "
                           "program holds xyl_source_dir\n");
    return own.string();
  }
  std::error_code error;
  std::filesystem::path given = std::filesystem::absolute(env, error).lexically_normal();
  if (!given.has_filename()) given = given.parent_path();  // "dir/" names dir
  const char* problem = nullptr;
  if (error || !std::filesystem::exists(given / "xyl_source_dir", error))
    problem = "holds no xyl_source_dir, so it is no build folder";
  else if (!own.empty() && !std::filesystem::equivalent(given, own, error))
    problem = "is another build folder than the one this program lies in";
  if (problem) {
    std::fprintf(stderr, "test_paths: XYL_BUILD_DIR=%s %s (%s)\n", env, problem,
                 own.empty() ? "this program lies in none" : own.c_str());
    return {};
  }
  return given.string();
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
