// The device wrapper of the video export: renders the show into a render
// target of the output size, then one full-screen pass of a conversion shader
// weaves two fields, smooths vertically, compresses to studio range or turns
// RGB into studio-range YUV (BT.601), and the frame is read back into the
// encoder's bitmap (the wrapper's Target, which must be set before Draw).
// A plain YUV or copied frame into a 24-bit bitmap draws no pass: its target
// is read back and turned on the CPU, with the shader's matrix to within one
// step (BgraRowToYcbcr601).
//
// Flags of SetParams: Flag1 two fields (the output is interlaced: two Draw
// calls per frame), Flag2 vertical smoothing, Flag3 field order swapped.
// Mode per Draw: 1 renders the first field into target A and waits; 2 renders
// the second into B and converts; anything else renders into A and converts.
// Unswapped, even rows (from 0) come from A and odd rows from B; swapped the
// other way round.
//
// YUV output puts Y in red, Cb in green and Cr in blue, luma 0.0625 ... 0.9213.
//
// Threads: the frame server's render thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "render3d/draw_proxy.h"
#include "render3d/render_target_pool.h"
#include "render3d/vertex_buffer.h"

namespace render3d {

// The ten conversion shaders (resources "SHADER_" + the name).
enum class TConversionShader : uint8_t {
  FieldsSmooth,     // weave of the two smoothed fields
  FieldsSmoothYUV,  // YUV of that
  Fields,           // weave of the two fields
  FieldsYUV,        // YUV of that
  Smooth,           // one field smoothed
  SmoothYUV,        // YUV of that, alpha the smoothed alpha
  Studio,           // studio range, alpha included
  StudioYUV,        // YUV, alpha 1
  YUV,              // YUV
  Copy,             // unchanged
};
constexpr int32_t ConversionShaderCount = 10;

// Which shader serves an output. Studio range only matters for plain RGB.
TConversionShader ConversionShaderFor(bool TwoFields, bool Smoothing, bool StudioRange, bool YUV);
// "convert_fields_smooth", ...
std::string_view ConversionShaderName(TConversionShader Shader);

// The pass's constant registers and what they hold (x and y of each).
namespace conversion_register {
constexpr uint32_t TxSz = 0;    // texture width and height in texels
constexpr uint32_t offs = 1;    // 1 / texture width, 1 / texture height
constexpr uint32_t Bounds = 2;  // (picture width - 1) * offs.x, (picture height - 1) * offs.y
}  // namespace conversion_register
struct TConversionConstants {
  float TxSz[2], Offs[2], Bounds[2];
};
// The constants of a picture of Width x Height in a texture of TexWidth x
// TexHeight (all positive).
TConversionConstants ConversionConstantsFor(int32_t TexWidth, int32_t TexHeight, int32_t Width,
                                            int32_t Height);

class T3DWrapper : public TDeviceWrapper {
 public:
  // Makes its screen and a drawer for it.
  T3DWrapper();

  // Stores size and flags; false when the device cannot run the shaders or
  // target A cannot be made (the wrapper then stays not ready and Draw
  // answers false until a later SetParams succeeds). Remakes the targets (B
  // only for two fields) and the conversion shader. Raises EShaderMissing,
  // naming the shader, when the program carries no code for the conversion
  // (before the targets are remade; the wrapper is then not ready).
  bool SetParams(int32_t Width_, int32_t Height_, bool TwoFields, bool Smoothing, bool Swapped, bool YUV,
                 bool StudioRange) override;
  // The screen on the device, then the drawer's shader set.
  void AssignDevice(TDrawDevice* Device) override;
  // The engine's hardware level for the screen's adapter is 2.
  bool IsCapable() override;
  // Not off screen: the item drawn in the view on the current target, true.
  // Off screen: a Target is asserted; false when not ready or a step of the
  // pass fails (shader, constants, drawing, read-back).
  bool Draw(TDrawItem* Item) override;

  TRenderTargetTexture* TargetA = nullptr;  // owned
  TRenderTargetTexture* TargetB = nullptr;  // owned; two fields only
  TShader* DeviceShader = nullptr;          // owned: the chosen conversion shader
  TConversionShader Conversion = TConversionShader::Copy;
  T3DScreen* Screen;  // owned

 protected:
  void Dispose() override;

 private:
  bool ConversionPass(raster::TBitmap* Bitmap, TRenderTargetTexture* T1, TRenderTargetTexture* T2, int32_t W,
                      int32_t H);
  TRenderTargetTexture* MakeTarget();
  // The plain conversions (one field, no smoothing: YUV in either range, or
  // the copy) into a 24-bit frame need no pass: the picture is read straight
  // from its target and the colour matrix applied to the rows as they come.
  bool ReadWithoutPass(const raster::TBitmap* Bitmap) const;
  bool ReadPicture(raster::TBitmap* Bitmap, TRenderTargetTexture* Picture, int32_t W, int32_t H);
};

// The draw-proxy factory of the rendering layer: a proxy around a new
// T3DWrapper (the arguments are not used). The caller owns it.
TDrawProxy* CreateProxy3D(intptr_t Argument1, intptr_t Argument2);

}  // namespace render3d
