// A bare OpenGL 3.3 context of its own (EGL surfaceless) for running the named
// shaders apart from the device layer: their container code is compiled behind
// a fixed vertex stage that gives the inputs the shaders expect (the vertex
// colour, texture-coordinate sets equal to the quad's 0..1 coordinates),
// wrapped by the device layer's own WrapPixelShader (declarations in front,
// the output clamped to 0..1 and written after the shader's main), drawn over
// a whole target and read back.
//
// Pixels stay B, G, R, A in memory, as the device layer keeps them. Rows are
// top-down: texture row 0 is drawn into target row 0, which reads back first.
// One rig per thread; a test that cannot get a context checks Ready().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_string.h"

namespace render3d::testing_support {

class TGlShaderRig {
 public:
  TGlShaderRig();
  ~TGlShaderRig();
  TGlShaderRig(const TGlShaderRig&) = delete;
  TGlShaderRig& operator=(const TGlShaderRig&) = delete;

  bool Ready() const { return Context_ != nullptr; }
  // A program from container code (length, then GLSL source); 0 with the
  // compiler's or linker's messages in Log on failure.
  // With Unclamped the wrapper's clamp of the output is taken out, so that a
  // float target shows what the shader itself wrote (NaN included: GLSL
  // leaves clamp of NaN undefined, llvmpipe gives 0); 0 with a message when the
  // wrapper no longer holds that clamp.
  uint32_t Compile(const core::TByteString& Code, std::string& Log, bool Unclamped = false);
  // Textures owned by the rig. Bgra: W * H (* D) pixels of B, G, R, A bytes.
  uint32_t Texture2D(int32_t W, int32_t H, const std::vector<uint8_t>& Bgra, bool Linear);
  uint32_t Plane(int32_t W, int32_t H, const std::vector<uint8_t>& Values);
  uint32_t Volume(int32_t N, const std::vector<uint8_t>& Bgra);
  // Binds a texture of the kinds above to sampler register Unit (0 ... 7).
  void Bind(int32_t Unit, uint32_t Texture);
  // Draws the program over a W x H target with the vertex colour Diffuse (red,
  // green, blue, alpha in 0..1) and Constants (4 singles per register from c0).
  // The result (clamped to 0..1 by the wrapper): B, G, R, A bytes of an 8-bit target, or with FloatTarget the
  // four singles per pixel of a float target (in the same channel order).
  std::vector<uint8_t> Draw(uint32_t Program, int32_t W, int32_t H, const float Diffuse[4],
                            const std::vector<float>& Constants);
  std::vector<float> DrawFloat(uint32_t Program, int32_t W, int32_t H, const float Diffuse[4],
                               const std::vector<float>& Constants);
  // The same into Out (W * H pixels of 4 bytes, or of 4 singles with Float);
  // the target is kept between draws of one size.
  void DrawInto(uint32_t Program, int32_t W, int32_t H, bool Float, const float Diffuse[4],
                const std::vector<float>& Constants, void* Out);

 private:
  void* Display_ = nullptr;
  void* Context_ = nullptr;
  uint32_t VertexShader_ = 0;
  uint32_t VertexArray_ = 0;
  uint32_t Buffer_ = 0;
  uint32_t Target_ = 0, Framebuffer_ = 0;
  int32_t TargetW_ = 0, TargetH_ = 0;
  bool TargetFloat_ = false;
  std::vector<uint32_t> Programs_;
  std::vector<uint32_t> Textures_;
  std::vector<uint32_t> TextureTargets_;
};

}  // namespace render3d::testing_support
