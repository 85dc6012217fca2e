/*
 * Recovers alpha from a picture drawn over black and over white, and converts premultiplied colour
 * to straight colour in place. Both derive routines share one pixel walk, which estimates alpha
 * and leaves it to a rule passed in to decide what is written. Division by alpha goes through a
 * table built at compile time.
 */
#include "graphics/raster/bitmap_alpha_utils.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/exceptions.h"
#include "graphics/raster/bilinear_utils.h"

namespace raster {

namespace {

// Built at compile time: the same values the lazily built table had, with no
// first-use race to reason about.
constexpr std::array<int32_t, 256> MakeDivisionTable() {
  std::array<int32_t, 256> t{};
  t[0] = 256;
  for (int32_t i = 1; i < 256; ++i) t[size_t(i)] = 65280 / i;
  return t;
}
constexpr std::array<int32_t, 256> kDivisionTable = MakeDivisionTable();

TBitmapParams ViewOf(TBitmap* Bitmap) {
  TBitmapParams view;
  XYL_ASSERT(Bitmap && GetBitmapParams(view, Bitmap), "");
  return view;
}

bool Is(TBitmap* Bitmap, TPixelFormat* Format) { return Bitmap && Bitmap->PixelFormat() == Format; }

template <class TPixelRule>
void DeriveFromRenderings(TBitmap* OverBlack, TBitmap* OverWhite, TPixelRule Rule) {
  // The walk stops at the smaller width and height, so neither bitmap is read past its edges.
  const TBitmapParams b = ViewOf(OverBlack), w = ViewOf(OverWhite);
  const int32_t width = std::min(b.Width, w.Width), height = std::min(b.Height, w.Height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* pb = b.ScanLines[size_t(y)];
    const uint8_t* pw = w.ScanLines[size_t(y)];
    for (int32_t x = 0; x < width; ++x, pb += 4, pw += 3) {
      int32_t a = 0;
      // Over white a channel gains 255 - alpha compared with black, so alpha = black + 255 -
      // white: 100 and 155 give 200. The largest of the channels wins. Starting from 0 keeps a
      // from going negative, but inconsistent renderings can push it above 255.
      for (int c = 0; c < 3; ++c) a = std::max(a, int32_t(pb[c]) + 255 - pw[c]);
      Rule(pb, a);
    }
  }
}

// A must be 1 to 255 to be meaningful here. For A = 128 the table holds 510, so 64 becomes 64 *
// 510 / 256 = 127.
void Unpremultiply(uint8_t* P, int32_t A) {
  for (int c = 0; c < 3; ++c) P[c] = uint8_t((P[c] * kDivisionTable[size_t(A)]) / 256);
}

}  // namespace

void DeriveAlpha(TBitmap* OverBlack, TBitmap* OverWhite, TColor32 Transparent) {
  XYL_ASSERT(Is(OverBlack, pfA8R8G8B8) && Is(OverWhite, pfR8G8B8), "");
  DeriveFromRenderings(OverBlack, OverWhite, [Transparent](uint8_t* P, int32_t A) {
    if (A >= 255) {
      P[3] = 255;
    } else if (A <= 0) {
      std::memcpy(P, &Transparent, 4);
    } else {
      P[3] = uint8_t(A);
      Unpremultiply(P, A);
    }
  });
}

void DeriveAlphaPremultiplied(TBitmap* OverBlack, TBitmap* OverWhite) {
  XYL_ASSERT((Is(OverBlack, pfA8R8G8B8) || Is(OverBlack, pfA8r8g8b8)) && Is(OverWhite, pfR8G8B8), "");
  DeriveFromRenderings(OverBlack, OverWhite, [](uint8_t* P, int32_t A) {
    if (A <= 0) std::memset(P, 0, 4);
    // The clamp matters because the estimate may exceed 255 and would wrap in the byte.
    P[3] = uint8_t(std::clamp(A, 0, 255));
  });
}

void UnpremultiplyAlpha(TBitmap* Bitmap, TColor32 Transparent) {
  XYL_ASSERT(Is(Bitmap, pfA8R8G8B8), "");
  const TBitmapParams v = ViewOf(Bitmap);
  for (int32_t y = 0; y < v.Height; ++y) {
    uint8_t* p = v.ScanLines[size_t(y)];
    for (int32_t x = 0; x < v.Width; ++x, p += 4) {
      if (p[3] == 0) {
        std::memcpy(p, &Transparent, 4);
      } else if (p[3] != 255) {
        Unpremultiply(p, p[3]);
      }
    }
  }
}

bool HasAlphaChannel(TBitmap* Bitmap, bool& IsEmpty) {
  XYL_ASSERT(Is(Bitmap, pfA8R8G8B8) || Is(Bitmap, pfA8r8g8b8), "");
  IsEmpty = true;
  const TBitmapParams v = ViewOf(Bitmap);
  for (int32_t y = 0; y < v.Height; ++y) {
    const uint8_t* p = v.ScanLines[size_t(y)];
    for (int32_t x = 0; x < v.Width; ++x, p += 4) {
      // Updated before the alpha test, so the pixel that ends the scan counts too. A false answer
      // with IsEmpty false means colour without any alpha.
      if (p[0] | p[1] | p[2] | p[3]) IsEmpty = false;
      if (p[3] != 0) return true;
    }
  }
  return false;
}

}  // namespace raster
