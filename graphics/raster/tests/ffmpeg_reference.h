// Runs ffmpeg on raw pictures, the reference the pixel tests compare with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace raster::testing {

// Pseudo-random bytes (a fixed sequence for a seed).
std::vector<uint8_t> RandomBytes(size_t Count, uint32_t Seed);

// Converts a Width x Height raw picture from one ffmpeg pixel format to another,
// with an optional filter chain (-vf). Empty when ffmpeg failed.
std::vector<uint8_t> FfmpegRaw(const std::vector<uint8_t>& Input, int Width, int Height,
                               const std::string& InFormat, const std::string& OutFormat,
                               const std::string& Filter = "");

}  // namespace raster::testing
