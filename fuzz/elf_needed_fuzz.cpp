// Any bytes read as an ELF file by the show builder's library lister end in
// a list of names or an error text, never in a crash, a hang or a read out
// of bounds; a listed name is a plain file name (not empty, no "/", no NUL).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "publish/builder/runtime_closure.h"

namespace {

const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/xyl_elf_needed_fuzz_" + std::to_string(::getpid());
  }();
  static const bool removedAtExit = std::atexit([] { ::unlink(InputPath().c_str()); }) == 0;
  (void)removedAtExit;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::ofstream(InputPath(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  std::vector<std::string> needed, folders;
  std::string error;
  if (!publish::ReadElfNeeded(InputPath(), needed, error, &folders)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const std::string& name : needed)
    if (name.empty() || name.find_first_of(std::string("/\0", 2)) != std::string::npos) std::abort();
  return 0;
}
