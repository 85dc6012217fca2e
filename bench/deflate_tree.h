// The file trees the archive benchmarks pack: words from a small vocabulary
// with random runs, so that deflate has work of the usual kind (about 3:1).
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// A new folder of its own in the temporary directory ("/tmp" when none can be made).
inline std::string MakeTempBenchFolder(const std::string& Prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (Prefix + "_XXXXXX")).string();
  return std::string(::mkdtemp(pattern.data()) ? pattern.c_str() : "/tmp");
}

// Count files "file<n>.dat" of Bytes / Count bytes each, spread over Folders
// folders Root/<FolderPrefix><n % Folders>; Seed picks the stream of bytes.
inline void WriteDeflatableTree(const std::string& Root, const std::string& FolderPrefix, int32_t Count,
                                int32_t Folders, int64_t Bytes, uint32_t Seed) {
  static const char* words[] = {"slide ", "show ", "picture ", "music ", "fade ", "zoom ", "frame ", "text "};
  uint32_t x = Seed;
  const int64_t perFile = Bytes / Count;
  for (int32_t f = 0; f < Count; ++f) {
    const std::string folder = Root + "/" + FolderPrefix + std::to_string(f % Folders);
    std::filesystem::create_directories(folder);
    std::string data;
    data.reserve(size_t(perFile) + 16);
    while (int64_t(data.size()) < perFile) {
      x = x * 1664525 + 1013904223;
      if ((x >> 28) < 5)
        data += words[(x >> 20) & 7];
      else
        data += char(x >> 13);
    }
    data.resize(size_t(perFile));
    std::ofstream(folder + "/file" + std::to_string(f) + ".dat", std::ios::binary) << data;
  }
}

}  // namespace bench
