// Photo-like pictures the benchmarks draw: colour gradients with a little
// noise, so that no loop gets a flat picture it could skip through.
#pragma once

#include <cstdint>

namespace bench {

// The noise of byte C of pixel (X, Y): 0 .. 31.
inline uint32_t PictureNoise(int X, int Y, int C) {
  return (uint32_t(X) * 2654435761u ^ uint32_t(Y) * 40503u ^ uint32_t(C) * 97u) >> 27;
}

// Byte C (0 blue, 1 green, 2 red, 3 alpha) of pixel (X, Y) of a Width x
// Height picture: gradients across, down and along the diagonal, and an
// alpha that varies across the frame in 1 .. 254 (no pixel clear or opaque).
inline uint8_t GradientPictureByte(int X, int Y, int C, int Width, int Height) {
  switch (C) {
    case 0:
      return uint8_t(X * 255 / Width + PictureNoise(X, Y, C));
    case 1:
      return uint8_t(Y * 255 / Height + PictureNoise(X, Y, C));
    case 2:
      return uint8_t((X + Y) * 255 / (Width + Height));
    default:
      return uint8_t(1 + (X / 7 + Y / 5) % 254);
  }
}

}  // namespace bench
