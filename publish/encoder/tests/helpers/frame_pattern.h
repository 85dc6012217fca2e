// The frames that the pool tests send: every byte a function of the frame
// index and its place, so that a frame read back tells which one it was.
#pragma once

#include <cstdint>

#include "graphics/raster/sys_bitmap.h"

namespace test_helpers {

inline uint8_t FrameByte(int32_t Index, int32_t X, int32_t Y, int32_t Channel) {
  return uint8_t(Index * 7 + X * 3 + Y * 5 + Channel * 11);
}

inline void FillFrame(raster::TSysBitmap* Frame, int32_t Index) {
  for (int32_t y = 0; y < Frame->Height(); ++y) {
    uint8_t* row = Frame->ScanLines8(y);
    for (int32_t x = 0; x < Frame->Width(); ++x)
      for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = FrameByte(Index, x, y, c);
  }
}

// True when Frame holds frame Index as FillFrame made it.
inline bool HoldsFrame(raster::TSysBitmap* Frame, int32_t Index) {
  for (int32_t y = 0; y < Frame->Height(); ++y) {
    const uint8_t* row = Frame->ScanLines8(y);
    for (int32_t x = 0; x < Frame->Width(); ++x)
      for (int32_t c = 0; c < 3; ++c)
        if (row[3 * x + c] != FrameByte(Index, x, y, c)) return false;
  }
  return true;
}

}  // namespace test_helpers
