/*
 * Each fitting function first rejects a size or box without area, because the ratio test and the
 * scaling divide by its sides. BoxIsWider then picks the governing side, and Scaled derives the
 * other one in double arithmetic. Results return to 32 bits through ClampToInt32.
 */
#include "render3d/draw_geometry.h"

#include <cmath>

namespace render3d {

namespace {

constexpr double kMinInt32 = -2147483648.0;
constexpr double kMaxInt32 = 2147483647.0;

int32_t ClampToInt32(double Whole) {
  // NaN must go first: it fails both range comparisons and would reach the undefined cast.
  if (std::isnan(Whole)) return 0;
  if (Whole <= kMinInt32) return INT32_MIN;
  if (Whole >= kMaxInt32) return INT32_MAX;
  return int32_t(Whole);
}

bool HasArea(const core::TPoint& P) { return P.X > 0 && P.Y > 0; }

// True when the box is relatively wider than the size (or equally shaped).
bool BoxIsWider(const core::TPoint& Size, const core::TPoint& Box) {
  return double(Box.X) / double(Box.Y) >= double(Size.X) / double(Size.Y);
}

// The other side of Size's aspect for a governing side: Other * Side / Governing.
int32_t Scaled(int32_t Other, int32_t Side, int32_t Governing) {
  // The double product cannot overflow as an int32 one could; 1080 * 1000 / 1920 = 562.5 gives
  // 562, and a very thin shape can round to 0.
  return RoundToInt32(double(Other) * double(Side) / double(Governing));
}

}  // namespace

int32_t RoundToInt32(double Value) { return ClampToInt32(std::nearbyint(Value)); }
int32_t TruncToInt32(double Value) { return ClampToInt32(std::trunc(Value)); }
int32_t CeilToInt32(double Value) { return ClampToInt32(std::ceil(Value)); }

core::TPoint FitSizeKeepAspect(const core::TPoint& Size, const core::TPoint& Box) {
  if (!HasArea(Size) || !HasArea(Box)) return {};
  if (BoxIsWider(Size, Box)) return {Scaled(Size.X, Box.Y, Size.Y), Box.Y};
  return {Box.X, Scaled(Size.Y, Box.X, Size.X)};
}

core::TPoint FitSizeNoEnlarge(const core::TPoint& Size, const core::TPoint& Box) {
  if (!HasArea(Size) || !HasArea(Box)) return {};
  if (BoxIsWider(Size, Box)) {
    // Limiting this side caps the scale at 1, so the width cannot exceed Size.X either.
    const int32_t h = Box.Y < Size.Y ? Box.Y : Size.Y;
    return {Scaled(Size.X, h, Size.Y), h};
  }
  const int32_t w = Box.X < Size.X ? Box.X : Size.X;
  return {w, Scaled(Size.Y, w, Size.X)};
}

core::TPoint FillSizeKeepAspect(const core::TPoint& Size, const core::TPoint& Box) {
  if (!HasArea(Size) || !HasArea(Box)) return {};
  // The opposite side governs here than when fitting: 400 x 300 over 1000 x 600 gives 1000 x 750.
  if (BoxIsWider(Size, Box)) return {Box.X, Scaled(Size.Y, Box.X, Size.X)};
  return {Scaled(Size.X, Box.Y, Size.Y), Box.Y};
}

}  // namespace render3d
