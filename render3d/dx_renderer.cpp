#include "render3d/dx_renderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/dx_engine.h"

namespace render3d {

using namespace platform::d3d9;

// ---- TDevStore ----------------------------------------------------------------

TDevStore::TDevStore(T3DEngine9* OfEngine, TDrawDevice* OfDevice) : Engine(OfEngine), Owner(OfDevice) {
  Renderers = core::Create<core::TList>();
}

void TDevStore::Discard() {
  IDirect3DDevice9Ex* device;
  {
    TDirect3DGuard guard(Direct3DLock());
    // Killing a renderer takes it out of the list.
    while (Renderers->Count() > 0) static_cast<T3DRenderer9*>(Renderers->Last())->Kill();
    device = Device;
    Device = nullptr;
    if (!device) return;
    if (!ExclusiveDevice || !Engine) {
      device->Release();
      return;
    }
  }
  // Posting takes the application's guard, which is never held with the Direct3D lock.
  Engine->PostRelease(device, Owner ? Owner->WindowHandle : 0, Owner ? Owner->Bounds : TRect{});
}

void TDevStore::Dispose() {
  Discard();
  core::FreeAndNilObj(Renderers);
  TRefObject::Dispose();
}

// ---- T3DSurface9 --------------------------------------------------------------

T3DSurface9::T3DSurface9(IDirect3DSurface9* Surface, IDirect3DDevice9Ex* Device)
    : Surface_(Surface), Device_(Device) {
  D3DSURFACE_DESC desc;
  if (Surface_ && Surface_->GetDesc(&desc) == D3D_OK) {
    Width_ = desc.Width;
    Height_ = desc.Height;
  }
}

void T3DSurface9::ReleaseDeviceObjects() {
  TDirect3DGuard guard(Direct3DLock());
  if (Surface_) Surface_->Release();
  Surface_ = nullptr;
  Device_ = nullptr;
  LostMarker = 2;
}

void T3DSurface9::Dispose() {
  ReleaseDeviceObjects();
  TRefObject::Dispose();
}

namespace {

// The address of row Y of a memory bitmap, or nil for a bitmap without row access.
uint8_t* RowOf(raster::TBitmap& Bitmap, int32_t Y) {
  if (auto* direct = dynamic_cast<raster::TDirectBitmap*>(&Bitmap)) return direct->Lines8(Y);
  if (auto* sys = dynamic_cast<raster::TSysBitmap*>(&Bitmap)) return sys->ScanLines8(Y);
  return nullptr;
}

// Rows read per call when a bitmap's rows are not one block: small enough to
// stay in the cache between the read and the copy out.
constexpr int32_t kStagingBytes = 1 << 20;

}  // namespace

bool T3DSurface9::CopyToBitmap(raster::TBitmap* Target) {
  TDirect3DGuard guard(Direct3DLock());
  if (!Surface_ || !Device_ || !Target || Target->PixelFormat() == nullptr ||
      Target->PixelFormat()->BitsPerPixel() != 32 || Target->Width() < int32_t(Width_) ||
      Target->Height() < int32_t(Height_) || !RowOf(*Target, 0)) {
    LastResult = drInvalid;
    return false;
  }
  const int32_t rowBytes = int32_t(Width_) * 4;
  // Runs of rows that lie one after another in memory go straight into the bitmap.
  std::vector<uint8_t> staging;
  for (int32_t y = 0; y < int32_t(Height_);) {
    uint8_t* first = RowOf(*Target, y);
    const int32_t pitch = y + 1 < int32_t(Height_) ? int32_t(RowOf(*Target, y + 1) - first) : rowBytes;
    int32_t run = 1;
    if (pitch >= rowBytes && pitch % 4 == 0)
      while (y + run < int32_t(Height_) && RowOf(*Target, y + run) == first + ptrdiff_t(run) * pitch) ++run;
    HRESULT r;
    if (run > 1) {
      r = Device_->ReadRenderTarget(Surface_, y, run, first, pitch);
    } else {
      run = std::clamp(kStagingBytes / rowBytes, 1, int32_t(Height_) - y);
      staging.resize(size_t(run) * size_t(rowBytes));
      r = Device_->ReadRenderTarget(Surface_, y, run, staging.data(), rowBytes);
      for (int32_t i = 0; r == D3D_OK && i < run; ++i)
        std::memcpy(RowOf(*Target, y + i), staging.data() + size_t(i) * size_t(rowBytes), size_t(rowBytes));
    }
    if ((LastResult = CheckDxResult(r, LostMarker)) != drOk) return false;
    y += run;
  }
  return true;
}

uint64_t T3DSurface9::GetSize() { return uint64_t(Width_) | uint64_t(Height_) << 32; }

raster::TPixelFormat* T3DSurface9::GetPixelFormat() { return raster::pfA8R8G8B8; }

raster::TBitmap* T3DSurface9::LockRect(const TRect&, bool) {
  LastResult = drInvalid;
  return nullptr;
}

bool T3DSurface9::UnlockRect(raster::TBitmap*&) {
  LastResult = drInvalid;
  return false;
}

// ---- T3DRenderer9 -------------------------------------------------------------

T3DRenderer9::T3DRenderer9(TDrawDevice* OnDevice) : T3DRenderer(OnDevice) {}

void T3DRenderer9::DropDeviceObjects() {
  core::FreeAndNilObj(BackBuffer);
  RenderTarget = nullptr;
  if (SwapChain) SwapChain->Release();
  SwapChain = nullptr;
  if (Store) Store->Renderers->Remove(this);
  Store = nullptr;
  State = dsLost;
}

void T3DRenderer9::Kill() {
  {
    TDirect3DGuard guard(Direct3DLock());
    DropDeviceObjects();
  }
  if (OnKilled) OnKilled();
}

void T3DRenderer9::Dispose() {
  {
    TDirect3DGuard guard(Direct3DLock());
    if (PendingRequest) PendingRequest->Renderer = nullptr;
    PendingRequest = nullptr;
    DropDeviceObjects();
  }
  T3DRenderer::Dispose();
}

IDirect3DDevice9Ex* T3DRenderer9::DeviceOrLost() {
  if (Device && Store && Store->Device) return Store->Device;
  State = dsLost;
  LastResult = drFailed;
  return nullptr;
}

void T3DRenderer9::SetBounds() {
  // The device is made again for the new bounds on the next creation; the
  // drawing screen does that when a renderer reports a full repaint.
}

bool T3DRenderer9::BindRenderTarget(IDirect3DDevice9Ex* Device) {
  // Renderers of one device each draw into their own swap chain: the device's
  // target is the renderer's before anything is drawn.
  auto* target = dynamic_cast<T3DSurface9*>(RenderTarget);
  if (!target || !target->Surface()) return true;
  LastResult = CheckDxResult(Device->SetRenderTarget(0, target->Surface()), State);
  return LastResult == drOk;
}

bool T3DRenderer9::BeginScene() {
  TDirect3DGuard guard(Direct3DLock());
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device || !BindRenderTarget(device)) return false;
  if (InScene_) return true;
  LastResult = CheckDxResult(device->BeginScene(), State);
  InScene_ = LastResult == drOk;
  return InScene_;
}

bool T3DRenderer9::EndScene() {
  TDirect3DGuard guard(Direct3DLock());
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  if (!InScene_) return true;
  InScene_ = false;
  LastResult = CheckDxResult(device->EndScene(), State);
  return LastResult == drOk;
}

bool T3DRenderer9::PrepareScene() {
  TDirect3DGuard guard(Direct3DLock());
  return DeviceOrLost() && SetRenderTarget(BackBuffer);
}

bool T3DRenderer9::Present(const TRect* SourceRect, const TRect* DestRect) {
  TDirect3DGuard guard(Direct3DLock());
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  RECT source, dest;
  if (SourceRect) source = {SourceRect->Left, SourceRect->Top, SourceRect->Right, SourceRect->Bottom};
  if (DestRect) dest = {DestRect->Left, DestRect->Top, DestRect->Right, DestRect->Bottom};
  const HRESULT r =
      SwapChain
          ? SwapChain->Present(SourceRect ? &source : nullptr, DestRect ? &dest : nullptr, 0, nullptr, 0)
          : device->Present(SourceRect ? &source : nullptr, DestRect ? &dest : nullptr, 0, nullptr);
  LastResult = CheckDxResult(r, State);
  return LastResult == drOk;
}

bool T3DRenderer9::Clear(const TRect* Rects, int32_t Count, uint32_t Colour, float Z, uint32_t Flags) {
  TDirect3DGuard guard(Direct3DLock());
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  if (Count < 0 || (Count > 0 && !Rects)) {
    LastResult = drInvalid;
    return false;
  }
  if (!BindRenderTarget(device)) return false;
  std::vector<RECT> rects(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i)
    rects[size_t(i)] = {Rects[i].Left, Rects[i].Top, Rects[i].Right, Rects[i].Bottom};
  // There is no depth buffer: only the colour target is cleared.
  const uint32_t flags = (Flags & cfTarget) ? D3DCLEAR_TARGET : 0;
  LastResult = CheckDxResult(device->Clear(uint32_t(Count), rects.data(), flags, Colour, Z, 0), State);
  return LastResult == drOk;
}

bool T3DRenderer9::SetRenderTarget(T3DSurface* Surface) {
  TDirect3DGuard guard(Direct3DLock());
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  auto* surface = dynamic_cast<T3DSurface9*>(Surface);
  if (!surface || !surface->Surface()) {
    LastResult = drInvalid;
    return false;
  }
  LastResult = CheckDxResult(device->SetRenderTarget(0, surface->Surface()), State);
  if (LastResult == drOk) RenderTarget = Surface;
  return LastResult == drOk;
}

bool T3DRenderer9::GetBackBuffer(T3DSurface*& Surface) {
  TDirect3DGuard guard(Direct3DLock());
  Surface = nullptr;
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  if (!BackBuffer) {
    IDirect3DSurface9* back = nullptr;
    const HRESULT r = SwapChain ? SwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)
                                : device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    LastResult = CheckDxResult(r, State);
    if (LastResult != drOk) return false;
    BackBuffer = core::Create<T3DSurface9>(back, device);
  }
  State = dsReady;
  Surface = BackBuffer;
  return true;
}

// The drawing, texture and shader calls of the layer built on this renderer.
bool T3DRenderer9::SetViewport(const TRect&, float, float) { return (LastResult = drInvalid, false); }
bool T3DRenderer9::DrawTextured(T3DTexture* const*, int32_t, T3DVertexList*, uint32_t) {
  return (LastResult = drInvalid, false);
}
bool T3DRenderer9::SetTextures(int32_t, T3DTexture*) { return (LastResult = drInvalid, false); }
T3DTexture* T3DRenderer9::CreateTexture(TTextureKind, int32_t, int32_t, int32_t) {
  return (LastResult = drInvalid, nullptr);
}
TVolumeTexture* T3DRenderer9::CreateVolumeTexture(int32_t, int32_t, int32_t) {
  return (LastResult = drInvalid, nullptr);
}
T3DVertexList* T3DRenderer9::CreateVertexList(int32_t, uint32_t, int32_t) {
  return (LastResult = drInvalid, nullptr);
}
bool T3DRenderer9::StretchRect(T3DSurface*, T3DSurface*, const TRect*, const TRect*, int32_t) {
  return (LastResult = drInvalid, false);
}
bool T3DRenderer9::SetBlendMode(TBlendMode Mode) {
  BlendMode = Mode;
  return true;
}
bool T3DRenderer9::SetTransforms(TTransformKind, const TMatrix4&) { return (LastResult = drInvalid, false); }
bool T3DRenderer9::SetRenderStates(bool) { return (LastResult = drInvalid, false); }
T3DShader* T3DRenderer9::CreateShader(const void*, bool) { return (LastResult = drInvalid, nullptr); }
bool T3DRenderer9::SetShader(T3DShader*) { return (LastResult = drInvalid, false); }
bool T3DRenderer9::SetShaderConstants(int32_t, const float*, int32_t, bool) {
  return (LastResult = drInvalid, false);
}

}  // namespace render3d
