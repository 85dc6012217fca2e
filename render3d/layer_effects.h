// The arithmetic of the 3D drawer's layer effects: how many blur passes a
// radius costs and with which weights, and which part of a half-size layer a
// pass reads. The operations themselves (BlurLayer, BlurPass, GaussMix, the
// sharpen, motion-blur and group-opacity layers, DrawMasked) are methods of
// T3DDrawer (drawer3d.h) and live in layer_effects.cpp.
//
// Blur works on a half-size copy of the drawn part of the item, with a fixed
// separable 7-tap kernel whose step doubles each pass pair, so a radius r
// costs about 2 * log2(r / 14) + 2 passes; a radius under one half-size pixel
// costs no pass, only a mix of the full-size and half-size pictures.
//
// Units: radii in half-size pixels, rectangles in texels. Pure functions: any thread.
#pragma once

#include <array>
#include <cstdint>

#include "core/float_geometry.h"
#include "core/types.h"

namespace render3d {

// Radii from this (in half-size pixels) up to 1 are a mix, not a pass.
constexpr double MinBlurMix = 0.00001;

struct TBlurPlan {
  bool Mix = false;          // no pass: GaussMix with MixAlpha
  double MixAlpha = 0;       // (x - 0.00001) / 0.99999
  int32_t FullPasses = 0;    // pass pairs at intensity 1 before the final pair
  double FinalIntensity = 0; // of the final pair, at step 2^FullPasses
};

// The passes of a blur of HalfRadius half-size pixels. The radius is first
// limited to MaxSide (the half-size layer's larger side): a blur wider than
// the layer looks the same, and a huge or infinite blur value in a project
// then costs a bounded number of passes (at most log2(MaxSide / 7) + 1 pairs).
// NaN and radii below 0.00001 give one pair at intensity 0 (a half-size copy).
TBlurPlan PlanBlur(double HalfRadius, int32_t MaxSide);

// The kernel's four weights (outer tap to centre) for Intensity: the
// normalised 7-tap Gaussian blended with the identity, so 0 is a copy.
std::array<float, 4> BlurWeights(double Intensity);

// The drawn part of a layer halved and centred in a texture of Width x Height:
// its top-left texel (truncated) and half size.
struct THalfPlacement {
  double HalfWidth = 0, HalfHeight = 0;
  core::TFloatPoint Corner;
};
THalfPlacement PlaceHalf(const core::TRect& Drawn, int32_t Width, int32_t Height);

// What a pass of Step reads: the centred content grown by the filter's reach
// (7 x Step), clipped to the Width x Height texture.
core::TFloatRect BlurSourceRect(const THalfPlacement& Place, double Step, int32_t Width, int32_t Height);

// Drawn bounds holding no pixel (still inverted, or empty).
bool IsEmptyDrawn(const core::TRect& Drawn);

}  // namespace render3d
