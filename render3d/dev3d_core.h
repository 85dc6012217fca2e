// The device-neutral interface of the rendering layer.
//
// A drawing device (a window or an offscreen area), the one 3D engine of the
// process (adapters, capabilities, renderer creation), the renderer (one
// drawing context on a device) and the device resources a renderer creates.
// Everything above this layer talks to these abstract classes only; the GL
// implementation installs itself through Check3DHardware and Create3DEngine.
//
// Threads: any thread may call the engine and renderers; the implementation
// serialises device work under one process-wide re-entrant lock
// (Direct3DLock) and changes a device's lists only under it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "core/float_geometry.h"
#include "core/hook_registry.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace raster {
class TBitmap;
class TPixelFormat;
}  // namespace raster

namespace render3d {

using core::TPoint;
using core::TRect;

// A window of platform/window (0: none).
using TWindowHandle = uintptr_t;

struct TDisplayModeInfo {
  TRect Bounds;             // the adapter's monitor in desktop pixels
  int32_t RefreshRate = 0;  // Hz
  int32_t Format = 0;       // display-mode format code
};

struct TRendererParams {
  TRect Bounds;  // exclusive: the full-screen rectangle
  int32_t RefreshRate = 0;
  int32_t Format = 0;  // the back-buffer format
  int32_t Adapter = 0;
};

struct TVertexData {
  core::T3DPoint Position;
  float TexCoords[8][2] = {};
  uint32_t Diffuse = 0, Specular = 0;
  core::T3DPoint Normal;
};

enum TDxResult : uint8_t { drOk = 0, drInvalid = 1, drOutOfVideoMemory = 2, drFailed = 3 };
enum TDeviceState : uint8_t { dsReady = 0, dsPending = 1, dsLost = 2 };
enum TTextureKind : uint8_t {
  tkImage = 0,
  tkTargetRGB = 1,
  tkTargetRGBA = 2,
  tkLuminance = 3,
  tkRGB565 = 4,
  tkTargetDeep = 5
};
enum TTexAddress : uint8_t { taWrap = 0, taClamp = 1, taMirror = 2 };
enum TTexFilter : uint8_t { tfPoint = 0, tfLinear = 1 };
enum TPrimitiveKind : uint8_t {
  pkPointList = 0,
  pkLineList = 1,
  pkLineStrip = 2,
  pkTriangleList = 3,
  pkTriangleStrip = 4,
  pkTriangleFan = 5
};
// bmOpaque: no blending, the draw replaces what it covers (for draws that are
// opaque everywhere, where blending would give the same pixels at more cost).
enum TBlendMode : uint8_t { bmNormal = 0, bmMaximum = 1, bmSeparateAlpha = 2, bmOpaque = 3 };
enum TTransformKind : uint8_t { tkWorld = 0, tkView = 1, tkProjection = 2 };
// Bit sets.
constexpr uint32_t vcDiffuse = 1, vcNormal = 2, vcSpecular = 4;
constexpr uint32_t dfUseTextures = 1, dfModulateColor = 2, dfModulateAlpha = 4, dfLighting = 8;
constexpr uint32_t cfTarget = 1, cfZBuffer = 2;

using TMatrix4 = float[4][4];
using TNotifyEvent = std::function<void(core::TRefObject* Sender)>;
using TSimpleEvent = std::function<void()>;

class T3DRenderer;
class TBaseTexture;
class T3DSurface;
class T3DTexture;
class TVolumeTexture;
class T3DVertexList;
class T3DShader;

// The re-entrant lock of all device work (the present call excepted).
std::recursive_mutex& Direct3DLock();
using TDirect3DGuard = std::lock_guard<std::recursive_mutex>;

// Empty when right is not above left or bottom not above top.
inline bool IsEmptyRect(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// A surface renderers draw into.
class TDrawDevice : public core::TRefObject {
 public:
  explicit TDrawDevice(TWindowHandle WindowHandle);

  // Nothing happens when Origin and Exclusive are unchanged and Rect equals
  // Bounds or both are empty; otherwise stores them and calls SetBounds of
  // every renderer in list order.
  virtual void SetBounds(const TRect& Rect, const TPoint& Origin, bool Exclusive);
  // Every device kind of the program answers true.
  virtual bool IsActive() { return true; }
  // Origin with the size of Bounds, in desktop pixels.
  TRect GetScreenRect() const;
  // Width in the low, height in the high 32 bits.
  uint64_t GetSize() const;

  // The renderers made on this device (borrowed; each adds and removes itself).
  core::TList* Renderers = nullptr;
  bool Exclusive = false;
  TRect Bounds;
  TPoint Origin;
  TWindowHandle WindowHandle = 0;
  TNotifyEvent OnPaint;
  // Objects that die with the device (owned); whoever frees one earlier takes it out first.
  core::TList* Attachments = nullptr;

  // The first attachment that is a T, or nil.
  template <class T>
  T* FindAttachment() const {
    int32_t index = 0;
    return Attachments->FindByClass<T>(index) ? static_cast<T*>(Attachments->GetItem(index)) : nullptr;
  }

 protected:
  void Dispose() override;
};

// A device whose size is set by its owner.
class TRendererDevice : public TDrawDevice {
 public:
  using TDrawDevice::TDrawDevice;
  virtual void SetSize(int32_t Width, int32_t Height) = 0;
};

// The one engine of the process.
class T3DEngine : public core::TRefObject {
 public:
  virtual core::TRef<TRendererDevice> CreateOffscreenDevice(int32_t Width, int32_t Height) = 0;
  virtual int32_t GetAdapterForRect(const TRect& Rect) = 0;
  // 0 for a name the engine does not know.
  virtual uint32_t GetAdapterValue(const core::UString& Name, int32_t Adapter) = 0;
  virtual core::UString GetAdapterString(const core::UString& Name, int32_t Adapter) = 0;
  virtual bool GetDisplayMode(TDisplayModeInfo& Mode, int32_t Adapter) = 0;
  // A renderer at once (dsPending while its device is made on the GUI
  // thread), or nil when creation failed there and then. The caller owns it.
  virtual T3DRenderer* CreateRenderer(TDrawDevice* Device, const TRendererParams& Params) = 0;
  // Whether making or using devices can succeed now.
  virtual bool CheckDeviceState() { return true; }
  // 0: no usable pixel shaders, 1: limited, 2: full.
  virtual uint8_t GetHardwareLevel(int32_t Adapter) = 0;
};

// One drawing context on a device.
class T3DRenderer : public core::TRefObject {
 public:
  // Adds itself to Device's renderers (under the Direct3D lock).
  explicit T3DRenderer(TDrawDevice* Device);

  TDrawDevice* Device = nullptr;  // borrowed; cleared when the device dies first
  std::atomic<TDeviceState> State{dsLost};
  TDxResult LastResult = drOk;
  // Marks the renderer as waiting for its device (State dsPending), which
  // the GUI thread makes.
  void MarkPending();
  // Returns at once unless MarkPending was called, else once the GUI thread
  // has made the device or given up (PendingSettled). No time bound: the GUI
  // thread must be running its loop, and a GUI thread that itself waits for
  // the caller would deadlock.
  void WaitWhilePending();
  // Called by whoever finished or dropped the device's creation, after
  // setting State: wakes WaitWhilePending.
  void PendingSettled();
  bool SupportsL8 = false;
  TSimpleEvent OnKilled;

  virtual bool NeedsFullRepaint() { return true; }
  virtual void SetBounds() = 0;
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool Present(const TRect* SourceRect, const TRect* DestRect) = 0;
  // Colour is ARGB (alpha in the top byte).
  virtual bool Clear(const TRect* Rects, int32_t Count, uint32_t Colour, float Z, uint32_t Flags) = 0;
  virtual bool PrepareScene() = 0;
  virtual bool SetRenderTarget(T3DSurface* Surface) = 0;
  virtual T3DSurface* GetRenderTarget() = 0;
  virtual bool GetBackBuffer(T3DSurface*& Surface) = 0;
  virtual bool SetViewport(const TRect& Rect, float MinZ, float MaxZ) = 0;
  virtual bool DrawTextured(T3DTexture* const* Textures, int32_t Count, T3DVertexList* VertexList,
                            uint32_t Flags) = 0;
  // A 2D or volume texture, or nil (unbinds the stage).
  virtual bool SetTextures(int32_t Stage, TBaseTexture* Texture) = 0;
  virtual T3DTexture* CreateTexture(TTextureKind Kind, int32_t Width, int32_t Height, int32_t Mipmaps) = 0;
  virtual TVolumeTexture* CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) = 0;
  virtual T3DVertexList* CreateVertexList(int32_t VertexCount, uint32_t Components,
                                          int32_t TexCoordCount) = 0;
  virtual bool StretchRect(T3DSurface* Source, T3DSurface* Dest, const TRect* SourceRects,
                           const TRect* DestRects, int32_t Count) = 0;
  virtual bool SetBlendMode(TBlendMode Mode) = 0;
  virtual bool SetTransforms(TTransformKind Kind, const TMatrix4& Matrix) = 0;
  virtual bool SetRenderStates(bool NoCulling) = 0;
  virtual core::TFloatPoint GetPixelOffset() = 0;
  // Code: a 32-bit little-endian byte count, then that many bytes of shader
  // source. A count beyond Code's bytes is refused (nil, drInvalid).
  virtual T3DShader* CreateShader(std::span<const uint8_t> Code, bool ForVertex) = 0;
  virtual bool SetShader(T3DShader* Shader) = 0;
  // Count registers of four floats from StartRegister, filled from Values in
  // order; components Values does not hold are 0 (extra values are ignored).
  virtual bool SetShaderConstants(int32_t StartRegister, std::span<const float> Values, int32_t Count,
                                  bool ForVertex) = 0;

 protected:
  // Removes itself from Device's renderers when Device is set.
  void Dispose() override;

 private:
  std::mutex PendingLock_;
  std::condition_variable PendingDone_;
  bool Pending_ = false;  // under PendingLock_
};

class TBaseTexture : public core::TRefObject {
 public:
  TDxResult LastResult = drOk;
  uint8_t LostMarker = 0;
  TSimpleEvent OnRelease;
  virtual int32_t GetLevelCount() = 0;
};

class T3DTexture : public TBaseTexture {
 public:
  TTextureKind Kind = tkImage;
  bool Premultiplied = false;
  virtual T3DSurface* GetSurfaceLevel(int32_t Level) = 0;
  virtual void Commit() = 0;
  // Uploads the whole of Level at once from host memory: its rows, in the
  // order a locked level holds them, lie Pitch bytes apart from Rows on, in
  // the level's pixel format. No staging copy is made; pending staged pixels
  // are dropped. True when the device was asked: LastResult holds its answer
  // (a failed upload loses the pixels, as a failed Commit does). False, with
  // nothing done, where the texture cannot take it: not a device-pool image
  // texture, a level being filled through a lock, no device. The memory is
  // read before the return.
  virtual bool UploadLevel(int32_t Level, const uint8_t* Rows, int32_t Pitch) {
    (void)Level, (void)Rows, (void)Pitch;
    return false;
  }
  virtual void SetAddressMode(TTexAddress U, TTexAddress V) = 0;
  virtual void GetAddressMode(TTexAddress& U, TTexAddress& V) = 0;
  virtual void SetFilter(TTexFilter Filter) = 0;
  virtual void GetFilter(TTexFilter& Filter) = 0;
  virtual void SetMipmapped(bool Value) = 0;
  virtual void SetLodBias(float Bias) = 0;
};

class TVolumeTexture : public TBaseTexture {
 public:
  virtual raster::TBitmap* LockBox(int32_t Level, int32_t X1, int32_t Y1, int32_t Z1, int32_t X2, int32_t Y2,
                                   int32_t Z2) = 0;
  virtual bool UnlockBox(int32_t Level, raster::TBitmap* Bitmap) = 0;
};

class T3DSurface : public core::TRefObject {
 public:
  TDxResult LastResult = drOk;
  uint8_t LostMarker = 0;
  // Copies the surface's pixels into the top-left of Target (at least the
  // surface's size), converted to Target's format. False on a failure
  // (LastResult says which; a lost device sets LostMarker), and Target may
  // then hold part of the pixels: use it only after true.
  virtual bool CopyToBitmap(raster::TBitmap* Target) = 0;
  // Count 4-byte pixels of memory order B, G, R, A into one row of Target.
  using TRowStep = void (*)(uint8_t* Dest, const uint8_t* Source, int32_t Count);
  // The top-left Width x Height pixels of a 32-bit render target through
  // Step into Target's rows (Target at least that size, its rows as wide as
  // Step writes). False (LastResult says why) for other surfaces or sizes
  // outside the surface or Target; Target may then hold part of the rows.
  virtual bool CopyRowsToBitmap(raster::TBitmap* Target, int32_t Width, int32_t Height, TRowStep Step) {
    (void)Target, (void)Width, (void)Height, (void)Step;
    LastResult = drInvalid;
    return false;
  }
  // Width in the low, height in the high 32 bits.
  virtual uint64_t GetSize() = 0;
  virtual raster::TPixelFormat* GetPixelFormat() = 0;
  virtual raster::TBitmap* LockRect(const TRect& Rect, bool ReadOnly) = 0;
  virtual bool UnlockRect(raster::TBitmap*& Bitmap) = 0;
};

class T3DVertexList : public core::TRefObject {
 public:
  TDxResult LastResult = drOk;
  uint8_t LostMarker = 0;
  TSimpleEvent OnRelease;
  virtual bool SetPrimitive(int32_t StartVertex, int32_t PrimitiveCount, TPrimitiveKind Kind) = 0;
  // Writes Vertices[First .. First + Count) at vertex StartVertex of the list;
  // false (nothing written) when either range lies outside its array.
  virtual bool Fill(int32_t StartVertex, std::span<const TVertexData> Vertices, int32_t First,
                    int32_t Count) = 0;
};

class T3DShader : public core::TRefObject {
 public:
  bool Valid = false;
  TSimpleEvent OnRelease;
};

// Installed by the implementation at start; the default answers false.
using TCheck3DHardwareFunc = bool (*)();
extern std::atomic<TCheck3DHardwareFunc> Check3DHardware;
extern ::core::THookEntry Check3DHardwareEntry;  // marked by whoever fills the slot
bool Check3DHardwareNow();
// The engine factory; none by default (Get3DEngine then answers nil).
using TCreate3DEngineFunc = T3DEngine* (*)();
extern std::atomic<TCreate3DEngineFunc> Create3DEngine;
extern ::core::THookEntry Create3DEngineEntry;  // marked by whoever fills the slot

}  // namespace render3d
