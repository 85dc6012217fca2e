// The fuzz targets of a test build's seed program (fuzz/seed_driver.cpp), which holds several
// targets in one program instead of one program each: those whose own programs start the
// same units (fuzz/CMakeLists.txt). Each target's LLVMFuzzerTestOneInput is compiled under a
// name of its own, XylFuzzTestOneInput_<target>, and its leak suppressions, if it has any,
// as XylFuzzLeakSuppressions_<target> (fuzz/CMakeLists.txt sets both by compile
// definitions); the configure step writes each program's table of them
// (<program>_targets.cpp in the build tree). The libFuzzer build keeps each target a
// program of its own with the usual names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_seeds {

struct TSeedTarget {
  const char* Name;  // the target's name, that of its fuzz/<name>.cpp
  int (*TestOneInput)(const uint8_t* Data, size_t Size);
  // Suppressions for the leak checker, or null when the target defines none.
  const char* (*LeakSuppressions)();
};

// The targets of the program, in the order the build lists them; static storage.
extern const TSeedTarget kSeedTargets[];
extern const size_t kSeedTargetCount;

}  // namespace fuzz_seeds
