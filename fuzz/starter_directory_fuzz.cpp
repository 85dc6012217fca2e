// Any bytes read as the container behind a show starter end in a directory
// or in an error text, never in a crash, a hang or a read out of bounds;
// every entry of a directory lies within the file, with a size and position
// that are not negative.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/starter/show_starter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const int fd = ::memfd_create("starter_directory_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < Size) {
    const ssize_t n = ::write(fd, Data + written, Size - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  std::vector<starter::TPackedEntry> entries;
  std::string error;
  const bool read = starter::ReadContainerDirectory(fd, entries, error);
  ::close(fd);
  if (!read) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const starter::TPackedEntry& e : entries)
    if (e.Position < 0 || e.Size < 0 || e.Position > int64_t(written) || e.Size > int64_t(written) - e.Position)
      std::abort();
  return 0;
}
