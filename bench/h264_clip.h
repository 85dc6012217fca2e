// A 1080p H.264 test clip made once with ffmpeg in the temporary folder (noise over
// testsrc2, 25 fps, a key frame each second) and removed at exit, shared by the
// video benchmarks; and the decoder threads both sides of them ask for.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/sys_lock.h"

namespace bench_support {

struct TH264Clip {
  std::string Path;
  std::vector<uint8_t> Bytes;  // empty when ffmpeg could not make it
  // Name: a file-name stem of the benchmark's own; Frames: the clip's length.
  TH264Clip(const std::string& Name, int Frames) {
    Path = (std::filesystem::temp_directory_path() / (Name + "_" + std::to_string(getpid()) + ".mp4")).string();
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=size=1920x1080:rate=25,noise=alls=8:allf=t' "
        "-frames:v " +
        std::to_string(Frames) + " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p '" + Path + "'";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream in(Path, std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ~TH264Clip() { std::filesystem::remove(Path); }
};

// The decoder threads the video source asks for (the processor count, 8 taken
// as 6), given to the reference too.
inline int DecoderThreads() {
  int n = int(core::GetProcessorCount());
  if (n == 8) n = 6;
  return std::min(n, 8);
}

}  // namespace bench_support
