// Where the test programs find the source tree: fixtures in tests/data and the
// scripts that generate or check them.
#pragma once

#include <string>

namespace test_support {

// The source root without a trailing slash. ctest hands it to every case in
// XYL_SOURCE_DIR; a program started by hand finds it by walking up from its own
// location to the source root (build folder inside the tree) or to the build root's
// xyl_source_dir file (build folder elsewhere). Empty when none works.
// Thread-safe (computed once).
const std::string& SourceDir();

// SourceDir() + "/tests/data".
std::string TestDataDir();

}  // namespace test_support
