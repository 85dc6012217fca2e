// A plain main for a fuzz target: feeds each file named on the command line (each file of
// a folder so named, in name order) to LLVMFuzzerTestOneInput once, or the empty input
// when none is given. The test builds link it in place of libFuzzer, so that the seed
// inputs run under the sanitizers of that build; the fuzzing itself needs libFuzzer
// (./test.sh fuzz).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);

namespace {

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

int main(int argc, char** argv) {
  const std::vector<std::filesystem::path> inputs = InputsOf(argc - 1, argv + 1);
  if (inputs.empty()) {
    LLVMFuzzerTestOneInput(nullptr, 0);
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
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("ran %zu seed inputs\n", inputs.size());
  return 0;
}
