// SHA-256 of a byte stream, for checking unpacked files against the digests
// the show builder wrote. Self-contained: the show starter links nothing
// beyond the C and C++ runtimes and zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace starter {

class TSha256 {
 public:
  TSha256();
  void Add(const void* Data, size_t Size);
  // The digest as 64 lower-case hex digits; the object is spent after it.
  std::string HexDigest();

 private:
  void Block(const uint8_t* P);
  uint32_t H_[8];
  uint8_t Buffer_[64];
  size_t Used_ = 0;
  uint64_t Length_ = 0;
};

std::string Sha256Hex(const void* Data, size_t Size);

}  // namespace starter
