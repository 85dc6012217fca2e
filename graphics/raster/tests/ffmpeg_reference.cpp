/*
 * Produces pseudo-random input bytes and has the ffmpeg command line convert raw pictures, so that
 * a test can compare its own pixels with the result. Each conversion goes through a temporary
 * folder: the input is written there, a shell command reads it and writes the output, and the
 * folder is removed before the bytes are returned.
 */
#include "ffmpeg_reference.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace raster::testing {

std::vector<uint8_t> RandomBytes(size_t Count, uint32_t Seed) {
  std::vector<uint8_t> out(Count);
  // Adding 1 keeps seed 0 from starting at state 0, which the shifts and xors below could never
  // leave.
  uint32_t x = Seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x >> 11);
  }
  return out;
}

std::vector<uint8_t> FfmpegRaw(const std::vector<uint8_t>& Input, int Width, int Height,
                               const std::string& InFormat, const std::string& OutFormat,
                               const std::string& Filter) {
  namespace fs = std::filesystem;
  static int serial = 0;
  // Process id and call counter keep the folders of parallel runs and of successive calls apart.
  const fs::path dir = fs::temp_directory_path() /
                       ("xyl_raster_ffmpeg_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
  fs::create_directories(dir);
  const fs::path in = dir / "in.raw", out = dir / "out.raw";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(Input.data()), std::streamsize(Input.size()));
  }
  std::string command = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt " + InFormat + " -s " +
                        std::to_string(Width) + "x" + std::to_string(Height) + " -i '" + in.string() + "'";
  if (!Filter.empty()) command += " -vf '" + Filter + "'";
  command +=
      " -sws_flags +accurate_rnd+bitexact -f rawvideo -pix_fmt " + OutFormat + " '" + out.string() + "'";
  std::vector<uint8_t> result;
  if (std::system(command.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    result.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // The error_code overload keeps a failed cleanup from throwing away a good result.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}

}  // namespace raster::testing
