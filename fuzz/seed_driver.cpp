// A plain main for the fuzz targets of a seed program: `<program> TARGET [INPUT...]` feeds
// each file named after the target (each file of a folder so named, in name order) to that
// target's LLVMFuzzerTestOneInput once, or the empty input when none is given. The test
// builds link it with several targets in place of libFuzzer (fuzz/CMakeLists.txt), so that
// the seed inputs run under the sanitizers of that build; the fuzzing itself needs libFuzzer
// (./test.sh fuzz). A target name the program does not hold exits with 2 and the list of
// those it holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/linked_units.h"
#include "fuzz/seed_targets.h"

namespace {

// The target this process runs; set once in main, before any input.
const fuzz_seeds::TSeedTarget* gPicked = nullptr;

const fuzz_seeds::TSeedTarget* TargetNamed(const char* Name) {
  for (size_t i = 0; i < fuzz_seeds::kSeedTargetCount; ++i)
    if (std::strcmp(fuzz_seeds::kSeedTargets[i].Name, Name) == 0) return &fuzz_seeds::kSeedTargets[i];
  return nullptr;
}

std::vector<std::filesystem::path> InputsOf(int Count, char** Names) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 0; i < Count; ++i) {
    std::error_code error;
    if (std::filesystem::is_directory(Names[i], error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(Names[i], error))
        if (entry.is_regular_file(error)) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else {
      inputs.emplace_back(Names[i]);
    }
  }
  return inputs;
}

}  // namespace

// The leak checker reads its suppressions when it checks, at exit: those of the target
// this process ran, as in that target's own libFuzzer program.
extern "C" const char* __lsan_default_suppressions() {
  return gPicked && gPicked->LeakSuppressions ? gPicked->LeakSuppressions() : "";
}

int main(int argc, char** argv) {
  // The units the target's own program starts (the same for every target here).
  core::StartLinkedUnits();
  gPicked = argc > 1 ? TargetNamed(argv[1]) : nullptr;
  if (!gPicked) {
    std::fprintf(stderr, "usage: %s TARGET [INPUT...]; the targets:\n", argv[0]);
    for (size_t i = 0; i < fuzz_seeds::kSeedTargetCount; ++i)
      std::fprintf(stderr, "  %s\n", fuzz_seeds::kSeedTargets[i].Name);
    return 2;
  }
  const std::vector<std::filesystem::path> inputs = InputsOf(argc - 2, argv + 2);
  if (inputs.empty()) {
    gPicked->TestOneInput(nullptr, 0);
    std::printf("ran the empty input\n");
    return 0;
  }
  for (const auto& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", input.c_str());
      return 1;
    }
    // An exact-size buffer, so that a read past the end is caught by the sanitizer.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    gPicked->TestOneInput(bytes.data(), bytes.size());
  }
  std::printf("ran %zu seed inputs\n", inputs.size());
  return 0;
}
