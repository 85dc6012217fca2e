// The named shader set of the 3D drawer: seventeen pixel shaders known by name,
// with their samplers and constant registers.
//
// The program carries each shader's code as the resource "SHADER_<name>", in
// the shader container: a 32-bit little-endian length n, then n bytes of GLSL
// source (the common prelude, then the shader). The code is packed when the tree
// is built (render3d/shaders/); at run time it is only handed to the shader
// objects. Samplers are s0 ... s4 in the order of the table below; constants
// are the registers c[0] ... c[4] (four singles each; a constant of two values
// holds them in its first two components, a scalar in its first).
//
//   name                        samplers                          constants
//   unsharp                     s0 picture                        c0 invsize, c1 Threshold, c2 amount
//   gauss_blur_h7, _v7          s0 picture                        c0 data1 (weights), c1 data2 (step)
//   gauss_mix                   s0 Big (set 0), s1 Small (set 1)  c0 alpha
//   premul4                     s0 picture                        -
//   premul3                     s0 mask (set 0), s1 content (1)   -
//   color_grading, _prem        s0 picture, s1 s2 volumes         c0 t
//   color_grade_linear, _prem   s0 picture, s1 s2 curves          c0 t
//   motion_blur                 s0 accumulator, s1 new frame      c0 t (weight, scale)
//   videomask                   s0 Y                              c0 invert
//   color_grade_video           s0 Y, s1 U, s2 V, s3 s4 volumes   c0 t
//   color_grade_deinter         as video                          c0 t, c1 srcsizey, c2 offsy
//   color_grade_chromakey       as video                          c0 t, c3 deltas, c4 chromakey
//   color_grade_chroma_deinter  as video                          c0 t, c1, c2, c3, c4
//   video_matrix                s0 Y, s1 U, s2 V                  -
//
// Everything here is constant data: any thread.
//
// The resources are registered by RegisterShaderResources (InitDirect3DUnit
// calls it); the code readers below register them when nothing has yet.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/byte_string.h"
#include "core/exceptions.h"

namespace render3d {

// The shaders in the order the drawer makes them.
enum class TNamedShader : uint8_t {
  Unsharp,
  ColorGrading,
  ColorGradePrem,
  GaussBlurH7,
  GaussBlurV7,
  GaussMix,
  ColorGradeVideo,
  ColorGradeDeinter,
  ColorGradeChromakey,
  ColorGradeChromaDeinter,
  Videomask,
  ColorGradeLinear,
  ColorGradeLinearPrem,
  MotionBlur,
  Premul4,
  Premul3,
  VideoMatrix,  // the plain conversion without lookup volumes
};
constexpr int32_t NamedShaderCount = 17;

// Constant registers of the set.
namespace shader_register {
constexpr uint32_t invsize = 0, Threshold = 1, amount = 2;              // unsharp
constexpr uint32_t data1 = 0, data2 = 1;                                // gauss_blur_h7, gauss_blur_v7
constexpr uint32_t alpha = 0;                                           // gauss_mix
constexpr uint32_t t = 0;                                               // grading, motion_blur
constexpr uint32_t invert = 0;                                          // videomask
constexpr uint32_t srcsizey = 1, offsy = 2, deltas = 3, chromakey = 4;  // video
}  // namespace shader_register

// "unsharp", "color_grading", ...: the name of a shader of the set.
std::string_view NamedShaderName(TNamedShader Shader);
// The shader of the i-th place in the making order (0 ... 16).
constexpr TNamedShader NamedShaderAt(int32_t Index) { return TNamedShader(Index); }
// How many samplers the shader reads (s0 ... s(n - 1)).
int32_t NamedShaderSamplerCount(TNamedShader Shader);

// The shader's code as the program carries it (the container, length included);
// empty when the resource is missing. A copy each call.
core::TByteString NamedShaderCode(TNamedShader Shader);
// The code of any shader the program carries as "SHADER_<Name>" (the same
// container); empty when there is none. A copy each call.
core::TByteString ShaderResourceCode(std::string_view Name);

// A shader the program should carry and does not: drawing on without it would
// leave items unshaded and every exported frame failed, with nothing said.
class EShaderMissing : public core::TCommonException {
 public:
  using TCommonException::TCommonException;
};
// ShaderResourceCode, raising EShaderMissing (whose message names the shader)
// when the program carries no code for Name.
core::TByteString RequiredShaderCode(std::string_view Name);

// Registers the code of the named set and of the video conversion shaders as
// the program's "SHADER_<name>" resources. InitDirect3DUnit calls it; calling
// it again registers the same data again. Any thread.
void RegisterShaderResources();

}  // namespace render3d
