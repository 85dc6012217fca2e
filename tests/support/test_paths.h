// Where the test programs and the benchmarks find the source tree (fixtures in
// tests/data, the scripts that generate or check them) and the files the build made.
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

// The build folder the program (a test or a benchmark) belongs to, without a trailing
// slash. ctest hands it to every case in XYL_BUILD_DIR; a program started by hand (or by
// ./bench.sh) finds it by walking up from its own location to the folder holding the
// configure step's xyl_source_dir file. XYL_BUILD_DIR may be relative (to the working
// folder) and end in slashes; it is refused when it holds no xyl_source_dir or, for a
// program inside a build folder, names another one (a variable left from another tree
// would run that tree's programs). Empty when no build folder is found or the variable is
// refused, with the reason on stderr. Thread-safe (computed once).
const std::string& BuildDir();

// BuildDir() + "/" + PathInBuildDir: a file the build makes (a program, the programs'
// data folder), named by its path below the build root, which is what the build hands
// programs in compile definitions (xyl_built_path in cmake/XylTargets.cmake): an
// absolute path there would make every clone in another folder miss the compiler cache.
// PathInBuildDir has no leading slash. Empty when BuildDir() is.
std::string BuiltFile(const std::string& PathInBuildDir);

// The generated fixture Name of the build tree, with a trailing '/': the folder the build
// step made (xyl_test_fixture in cmake/XylTargets.cmake), shared by every test program and
// run of the tree, so read it only: a test that changes files works on a copy of its own.
// Empty when the folder was not made.
std::string FixtureDir(const std::string& Name);

}  // namespace test_support
