// The fuzz targets of the test build's seed program (fuzz/seed_driver.cpp), which holds
// every target in one program instead of one program each (one link instead of fifty).
// Each target's LLVMFuzzerTestOneInput is compiled under a name of its own,
// XylFuzzTestOneInput_<target>, and its leak suppressions, if it has any, as
// XylFuzzLeakSuppressions_<target> (fuzz/CMakeLists.txt sets both by compile definitions);
// the configure step writes the table of them (fuzz_seed_targets.cpp in the build tree).
// The libFuzzer build keeps each target a program of its own with the usual names.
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

// Every target of the program, in the order the build lists them; static storage.
extern const TSeedTarget kSeedTargets[];
extern const size_t kSeedTargetCount;

}  // namespace fuzz_seeds
