#include "render3d/video_wrapper.h"

#include <array>

#include "core/exceptions.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/pixel_rows.h"
#include "render3d/device_texture.h"
#include "render3d/named_shaders.h"

namespace render3d {

namespace {

constexpr std::array<std::string_view, ConversionShaderCount> kConversionNames = {
    "convert_fields_smooth", "convert_fields_smooth_yuv",
    "convert_fields",        "convert_fields_yuv",
    "convert_smooth",        "convert_smooth_yuv",
    "convert_studio",        "convert_studio_yuv",
    "convert_yuv",           "convert_copy"};

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

}  // namespace

TConversionShader ConversionShaderFor(bool TwoFields, bool Smoothing, bool StudioRange, bool YUV) {
  using S = TConversionShader;
  if (TwoFields && Smoothing) return YUV ? S::FieldsSmoothYUV : S::FieldsSmooth;
  if (TwoFields) return YUV ? S::FieldsYUV : S::Fields;
  if (Smoothing) return YUV ? S::SmoothYUV : S::Smooth;
  if (StudioRange) return YUV ? S::StudioYUV : S::Studio;
  return YUV ? S::YUV : S::Copy;
}

std::string_view ConversionShaderName(TConversionShader Shader) {
  const size_t index = size_t(Shader);
  return kConversionNames[index < kConversionNames.size() ? index : kConversionNames.size() - 1];
}

TConversionConstants ConversionConstantsFor(int32_t TexWidth, int32_t TexHeight, int32_t Width,
                                            int32_t Height) {
  TConversionConstants k{};
  k.TxSz[0] = float(TexWidth);
  k.TxSz[1] = float(TexHeight);
  k.Offs[0] = TexWidth > 0 ? 1.0f / float(TexWidth) : 0.0f;
  k.Offs[1] = TexHeight > 0 ? 1.0f / float(TexHeight) : 0.0f;
  k.Bounds[0] = float(Width - 1) * k.Offs[0];
  k.Bounds[1] = float(Height - 1) * k.Offs[1];
  return k;
}

// ---- T3DWrapper -----------------------------------------------------------------------

T3DWrapper::T3DWrapper() : Screen(core::Create<T3DScreen>()) { Drawer = core::Create<T3DDrawer>(Screen); }

void T3DWrapper::Dispose() {
  core::FreeAndNilObj(DeviceShader);
  core::FreeAndNilObj(TargetA);
  core::FreeAndNilObj(TargetB);
  core::FreeAndNilObj(Screen);
  TDeviceWrapper::Dispose();
}

void T3DWrapper::AssignDevice(TDrawDevice* Device) {
  Screen->AssignDevice(Device);
  Drawer->InitShaders();
}

bool T3DWrapper::IsCapable() { return Drawer->IsShaderCapable() == 2; }

TRenderTargetTexture* T3DWrapper::MakeTarget() {
  auto* target = core::Create<TRenderTargetTexture>(Screen, Width, Height, false, false);
  // The pass reads texel centres one to one; marked premultiplied so that
  // what the shader writes lands unblended on the cleared back buffer, also
  // where its alpha is below 1 (studio range compresses alpha too).
  target->PointSampling = true;
  target->SetPremultiplied(true);
  return target;
}

bool T3DWrapper::SetParams(int32_t Width_, int32_t Height_, bool TwoFields, bool Smoothing, bool Swapped,
                           bool YUV, bool StudioRange) {
  TDeviceWrapper::SetParams(Width_, Height_, TwoFields, Smoothing, Swapped, YUV, StudioRange);
  // Not ready until this set-up succeeds: a failed one must not leave the
  // targets of the last output drawing the new one.
  Ready = 0;
  if (!IsCapable()) return false;
  // The conversion's code first: a program without it raises here, before
  // anything of the new output is made, so the wrapper stays not ready.
  const TConversionShader conversion = ConversionShaderFor(TwoFields, Smoothing, StudioRange, YUV);
  const core::TByteString code = RequiredShaderCode(ConversionShaderName(conversion));
  core::FreeAndNilObj(TargetA);
  TargetA = MakeTarget();
  Ready = TargetA->GetTexture() != nullptr;
  if (!Ready) return false;
  core::FreeAndNilObj(TargetB);
  if (TwoFields) TargetB = MakeTarget();
  Conversion = conversion;
  core::FreeAndNilObj(DeviceShader);
  DeviceShader = core::Create<TShader>(Screen, code, uint8_t(0));
  return true;
}

bool T3DWrapper::Draw(TDrawItem* Item) {
  if (Drawer->Offscreen == 0) {
    Drawer->DrawItemInView(Item, View);
    return true;
  }
  XYL_ASSERT(Target != nullptr, "winProxyConfig: no target bitmap");
  if (!Ready) return false;
  TRenderTargetTexture* target = Mode == 2 ? TargetB : TargetA;
  T3DTexture* texture = target ? target->GetTexture() : nullptr;
  if (!texture) return false;
  Screen->SetRenderTarget(texture, 0, 0);
  bool drawn = false;
  try {
    drawn = Drawer->DrawItemInView(Item, View);
  } catch (...) {
    Screen->SetRenderTarget(nullptr, 0, 0);
    throw;
  }
  Screen->SetRenderTarget(nullptr, 0, 0);
  // A field that could not be drawn is no frame either.
  if (Mode == 1 || !drawn) return drawn;
  const TRect bounds = Screen->Bounds();
  const int32_t w = bounds.Right - bounds.Left, h = bounds.Bottom - bounds.Top;
  if (ReadWithoutPass(Target)) return ReadPicture(Target, TargetA, w, h);
  if (!Flag1 || Flag3) return ConversionPass(Target, TargetA, TargetB, w, h);
  return ConversionPass(Target, TargetB, TargetA, w, h);
}

bool T3DWrapper::ConversionPass(raster::TBitmap* Bitmap, TRenderTargetTexture* T1, TRenderTargetTexture* T2,
                                int32_t W, int32_t H) {
  if (!DeviceShader || !T1 || !T1->GetTexture() || (T2 && !T2->GetTexture())) return false;
  DeviceShader->Remake();
  if (!DeviceShader->DeviceShader || !DeviceShader->DeviceShader->Valid) return false;
  const TConversionConstants k = ConversionConstantsFor(T1->TexWidth, T1->TexHeight, W, H);
  Screen->BeginScene();
  T3DRenderer* renderer = Screen->Renderer();
  bool ok = renderer && renderer->SetShader(DeviceShader->DeviceShader) &&
            renderer->SetShaderConstants(conversion_register::TxSz, k.TxSz, 1, false) &&
            renderer->SetShaderConstants(conversion_register::offs, k.Offs, 1, false) &&
            renderer->SetShaderConstants(conversion_register::Bounds, k.Bounds, 1, false);
  if (ok) {
    // The picture's pixels one to one onto the back buffer. The targets have
    // no alpha (it reads 1), so only studio range, which compresses alpha,
    // lets the last frame show through: the buffer is cleared for it alone.
    Drawer->SetTargetView({0, 0});
    if (Conversion == TConversionShader::Studio) Screen->Clear(0, false);
    // Elsewhere alpha passes as 1: the pass is opaque and needs no blending.
    if (Conversion != TConversionShader::Studio) renderer->SetBlendMode(bmOpaque);
    const core::TFloatRect r{0, 0, float(W), float(H)};
    if (T2) {
      TCustomTexture* textures[2] = {T1, T2};
      const core::TFloatRect rects[2] = {r, r};
      Screen->DrawTextures(textures, 2, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, rects, kOpaqueWhite,
                           kOpaqueWhite, kOpaqueWhite, kOpaqueWhite);
    } else {
      Screen->DrawTexture(T1, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, r);
    }
  }
  if (renderer) renderer->SetBlendMode(bmNormal);
  ok = Screen->EndScene(false) && ok;
  renderer = Screen->Renderer();
  if (!renderer || !renderer->SetShader(nullptr) || !ok) return false;
  return Bitmap ? Drawer->CopyFrameToBitmap(Bitmap) : true;
}

bool T3DWrapper::ReadWithoutPass(const raster::TBitmap* Bitmap) const {
  const bool plain = Conversion == TConversionShader::YUV || Conversion == TConversionShader::StudioYUV ||
                     Conversion == TConversionShader::Copy;
  return plain && Bitmap && Bitmap->PixelFormat() == raster::pfR8G8B8.Get();
}

bool T3DWrapper::ReadPicture(raster::TBitmap* Bitmap, TRenderTargetTexture* Picture, int32_t W, int32_t H) {
  T3DTexture* texture = Picture ? Picture->GetTexture() : nullptr;
  T3DSurface* surface = texture ? texture->GetSurfaceLevel(0) : nullptr;
  if (!surface) return false;
  // The targets are opaque (their alpha reads 1), so the YUV of studio range
  // is the plain YUV, and the copy only drops the alpha byte.
  const T3DSurface::TRowStep step =
      Conversion == TConversionShader::Copy ? &raster::DropFourthBytesRow : &raster::BgraRowToYcbcr601;
  return surface->CopyRowsToBitmap(Bitmap, W, H, step);
}

TDrawProxy* CreateProxy3D(intptr_t, intptr_t) { return core::Create<TDrawProxy>(core::Create<T3DWrapper>()); }

}  // namespace render3d
