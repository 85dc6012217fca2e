// The GLSL sources of the device layer's programs: the fixed-function stages
// generated from their state, and the wrappers around shaders of the callers.
// Text only (no GL); the device compiles, links and caches them.
//
// Conventions shared by every program (see d3d9.h for the callers' names):
//   attribute locations 0 position, 1 normal, 2 diffuse, 3 specular,
//   4 .. 11 texture-coordinate sets; varyings v0, v1 (diffuse, specular),
//   t0 .. t7; colours R, G, B, A from 0 to 1; uniforms xylMatrix (the
//   combined world, view and projection matrix of the fixed vertex stage),
//   xylViewport (width, height in pixels), xylSwap (1: the target keeps
//   B, G, R, A in GL's R, G, B, A; a uniform of wrapped pixel shaders, a
//   constant of the fixed stages), c (constant registers), s0 .. s7.
// The fixed stages' colour goes to the target unclamped: every target format
// is fixed point, and GL clamps what it writes (and blends) there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::d3d9 {

// The state of the fixed-function pixel stages a program depends on.
struct TStageKey {
  // Per stage: colour op, arg1, arg2, alpha op, arg1, arg2 (4 bits each) and
  // the texture bound (0 none, 1 2D, 2 3D) in bits 24-25.
  std::array<uint32_t, 8> Stages{};
  // The target keeps B, G, R, A in GL's R, G, B, A: a constant of the
  // program, so that no pixel pays for choosing it.
  bool Swapped = false;
  bool operator<(const TStageKey& Other) const {
    return Stages != Other.Stages ? Stages < Other.Stages : Swapped < Other.Swapped;
  }
  bool operator==(const TStageKey& Other) const = default;
};

enum : uint32_t { kStageNoTexture = 0, kStage2D = 1, kStage3D = 2 };

// Packs one stage's state into its key word.
uint32_t PackStage(uint32_t ColorOp, uint32_t ColorArg1, uint32_t ColorArg2, uint32_t AlphaOp,
                   uint32_t AlphaArg1, uint32_t AlphaArg2, uint32_t Texture);

// The fixed vertex stage (one for every vertex format: absent attributes read
// the generic values the device sets).
const char* FixedVertexSource();
// The fragment program of a stage state.
std::string FixedFragmentSource(const TStageKey& Key);
// A caller's pixel or vertex shader inside the layer's wrapper.
std::string WrapPixelShader(std::string_view Source);
std::string WrapVertexShader(std::string_view Source);

}  // namespace platform::d3d9
