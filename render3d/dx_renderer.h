// The renderer over a Direct3D 9Ex device, the device store it shares with
// the other renderers of its drawing device, and the surface object of its
// back buffer: what the engine makes when it creates a renderer.
//
// This holds the scene calls the engine and the drawing device need (clear,
// scenes, present, back buffer, read-back); the drawing, texture and shader
// calls answer false (drInvalid) until their layer is built on this one.
//
// Threads: every call takes Direct3DLock; Present's swap of a window surface
// is the only device work outside it.
#pragma once

#include <cstdint>

#include "render3d/dev3d_core.h"

namespace platform::d3d9 {
class IDirect3DDevice9Ex;
class IDirect3DSwapChain9;
class IDirect3DSurface9;
}  // namespace platform::d3d9

namespace render3d {

class T3DEngine9;
class TInitData;

// The Direct3D device of one drawing device, shared by its renderers;
// attached to the drawing device (it dies with it).
class TDevStore : public core::TRefObject {
 public:
  TDevStore(T3DEngine9* Engine, TDrawDevice* Device);

  T3DEngine9* Engine;                                    // borrowed: the engine outlives every store
  TDrawDevice* Owner;                                    // borrowed
  platform::d3d9::IDirect3DDevice9Ex* Device = nullptr;  // one reference
  core::TList* Renderers = nullptr;                      // borrowed renderers
  bool SupportsAnisotropy = false;
  // The device was made for exclusive mode: it is released on the GUI thread.
  bool ExclusiveDevice = false;

  // Every renderer loses its device (OnKilled), then the device is released.
  void Discard();

 protected:
  void Dispose() override;
};

// A surface of the device: a back buffer or render target.
class T3DSurface9 : public T3DSurface {
 public:
  // Takes Surface's reference; Device is borrowed from the store (not referenced).
  T3DSurface9(platform::d3d9::IDirect3DSurface9* Surface, platform::d3d9::IDirect3DDevice9Ex* Device);

  // Target: a memory bitmap of 32 bits per pixel of at least the surface's size;
  // the surface's rows land top-down in its first rows.
  bool CopyToBitmap(raster::TBitmap* Target) override;
  uint64_t GetSize() override;
  raster::TPixelFormat* GetPixelFormat() override;
  raster::TBitmap* LockRect(const TRect& Rect, bool ReadOnly) override;
  bool UnlockRect(raster::TBitmap*& Bitmap) override;

  platform::d3d9::IDirect3DSurface9* Surface() const { return Surface_; }
  // Drops the device objects (device loss); later calls answer false.
  void ReleaseDeviceObjects();

 protected:
  void Dispose() override;

 private:
  platform::d3d9::IDirect3DSurface9* Surface_;
  platform::d3d9::IDirect3DDevice9Ex* Device_;
  uint32_t Width_ = 0, Height_ = 0;
};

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
  bool SetTextures(int32_t Stage, T3DTexture* Texture) override;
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
  T3DShader* CreateShader(const void* Code, bool ForVertex) override;
  bool SetShader(T3DShader* Shader) override;
  bool SetShaderConstants(int32_t StartRegister, const float* Values, int32_t Count, bool ForVertex) override;

  // The device objects are gone (loss, release, failed creation): drops them
  // and raises OnKilled.
  void Kill();

  bool UseSwapChain = false;
  platform::d3d9::IDirect3DSwapChain9* SwapChain = nullptr;  // one reference
  TDevStore* Store = nullptr;                                // borrowed
  bool Exclusive = false, ExclusiveActive = false, ExclusiveWanted = false;
  TBlendMode BlendMode = bmNormal;
  T3DSurface9* BackBuffer = nullptr;    // owned
  T3DSurface* RenderTarget = nullptr;   // borrowed (the back buffer or a texture's surface)
  TInitData* PendingRequest = nullptr;  // borrowed; the request clears it when served
  uint32_t MaxAnisotropy = 0;
  bool SupportsLodBias = false;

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
