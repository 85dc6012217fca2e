// Files and reference-tool answers for the JPEG tests: a synthetic PPM
// picture made in the test, JPEGs made from it by cjpeg, and the output of
// shell tools (djpeg, ImageMagick, exiftool).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"

namespace codecs::testing {

// A folder removed with the object.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  std::string operator/(const std::string& Name) const { return Path_ + "/" + Name; }

 private:
  std::string Path_;
};

// Standard output of a shell command and whether it exited with status 0.
struct TCommandResult {
  bool Ok = false;
  std::vector<uint8_t> Output;
};
TCommandResult RunCommand(const std::string& Command);

std::vector<uint8_t> ReadFileBytes(const std::string& Path);
void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes);
core::TRef<core::TMemoryStream> StreamOf(const std::vector<uint8_t>& Bytes);

// A binary PPM of Width x Height with smooth gradients, hard edges and noise
// (a fixed seed), so that every DCT and upsampling path has work to do.
std::vector<uint8_t> MakePpm(int Width, int Height);

using TBytes = std::vector<uint8_t>;
// One marker segment: 0xFF, Code, the big-endian length (counting itself), Payload.
TBytes Segment(uint8_t Code, const TBytes& Payload);
TBytes Join(std::initializer_list<TBytes> Parts);

}  // namespace codecs::testing
