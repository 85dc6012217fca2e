// The renderer over a Direct3D 9Ex device: scenes, present, clear, render
// targets, viewport, transforms, textured drawing with up to eight stages,
// blend modes, and the creation of textures, vertex lists and shaders on the
// device store it shares with the other renderers of its drawing device.
//
// Every device call answers false (nil) with State := dsLost when the
// renderer has no store or device; its result kind goes into LastResult; the
// device-loss check runs before the call leaves the lock (a lost device
// discards the store, raising OnKilled, which may free the renderer: the
// call keeps it alive until it returns).
//
// Threads: every call but Present's present, SetBlendMode, GetRenderTarget,
// NeedsFullRepaint and GetPixelOffset takes Direct3DLock. One thread at a
// time per renderer.
#pragma once

#include <cstdint>

#include "render3d/dev3d_core.h"
#include "render3d/dx_devstore.h"
#include "render3d/dx_texture.h"
#include "render3d/dx_vertex.h"

namespace platform::d3d9 {
class IDirect3DDevice9Ex;
class IDirect3DSwapChain9;
class IDirect3DSurface9;
class IDirect3DVertexBuffer9;
}  // namespace platform::d3d9

namespace render3d {

class T3DEngine9;
class TInitData;

class T3DRenderer9 : public T3DRenderer {
 public:
  explicit T3DRenderer9(TDrawDevice* Device);

  void SetBounds() override;
  bool BeginScene() override;
  bool EndScene() override;
  bool Present(const TRect* SourceRect, const TRect* DestRect) override;
  bool Clear(const TRect* Rects, int32_t Count, uint32_t Colour, float Z, uint32_t Flags) override;
  bool PrepareScene() override;
  bool SetRenderTarget(T3DSurface* Surface) override;
  T3DSurface* GetRenderTarget() override { return RenderTarget; }
  // The back buffer (the swap chain's when the renderer has one); the
  // renderer keeps its own reference. Sets State to dsReady on success.
  bool GetBackBuffer(T3DSurface*& Surface) override;
  bool SetViewport(const TRect& Rect, float MinZ, float MaxZ) override;
  bool DrawTextured(T3DTexture* const* Textures, int32_t Count, T3DVertexList* VertexList,
                    uint32_t Flags) override;
  bool SetTextures(int32_t Stage, TBaseTexture* Texture) override;
  T3DTexture* CreateTexture(TTextureKind Kind, int32_t Width, int32_t Height, int32_t Mipmaps) override;
  TVolumeTexture* CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) override;
  T3DVertexList* CreateVertexList(int32_t VertexCount, uint32_t Components, int32_t TexCoordCount) override;
  bool StretchRect(T3DSurface* Source, T3DSurface* Dest, const TRect* SourceRects, const TRect* DestRects,
                   int32_t Count) override;
  bool SetBlendMode(TBlendMode Mode) override;
  bool SetTransforms(TTransformKind Kind, const TMatrix4& Matrix) override;
  bool SetRenderStates(bool NoCulling) override;
  // Device pixels are centred on half coordinates; the vertex stage adds the shift.
  core::TFloatPoint GetPixelOffset() override { return {0.5, 0.5}; }
  T3DShader* CreateShader(std::span<const uint8_t> Code, bool ForVertex) override;
  bool SetShader(T3DShader* Shader) override;
  bool SetShaderConstants(int32_t StartRegister, std::span<const float> Values, int32_t Count,
                          bool ForVertex) override;

  // The device objects are gone (loss, release, failed creation): drops them
  // (Store := nil) and raises OnKilled.
  void Kill();

  bool UseSwapChain = false;
  platform::d3d9::IDirect3DSwapChain9* SwapChain = nullptr;  // one reference
  TDevStore* Store = nullptr;                                // borrowed
  bool Exclusive = false, ExclusiveActive = false, ExclusiveWanted = false;
  TBlendMode BlendMode = bmNormal;
  T3DSurfaceRT* BackBuffer = nullptr;   // owned
  T3DSurface* RenderTarget = nullptr;   // borrowed (the back buffer or a texture's surface)
  TInitData* PendingRequest = nullptr;  // borrowed; the request clears it when served
  uint32_t MaxAnisotropy = 0;
  bool SupportsLodBias = false;
  // Four transparent vertices drawn by PrepareScene (made on first need).
  platform::d3d9::IDirect3DVertexBuffer9* QuadBuffer = nullptr;  // one reference

 protected:
  void Dispose() override;

 private:
  // The device of the store, or nil (then State := dsLost, LastResult := drFailed).
  platform::d3d9::IDirect3DDevice9Ex* DeviceOrLost();
  void DropDeviceObjects();
  bool BindRenderTarget(platform::d3d9::IDirect3DDevice9Ex* Device);
  bool InScene_ = false;
};

}  // namespace render3d
