// The Direct3D 9Ex interfaces the rendering layer calls, on OpenGL 3.3 core
// through EGL.
//
// Only what the layer above uses is declared: the Direct3D object (adapters,
// capabilities, identifiers, display modes, format probes), the device
// (creation, reset, state check, swap chains, back buffers, clear, present,
// read-back) and surfaces. Result codes, formats and flag values are those the
// callers compare with.
//
// How it maps onto GL
//   - One EGL display per process: the window backend's display when one is
//     installed (platform/window) before the first device, else Mesa's
//     surfaceless platform. A device is a set of GL contexts in one share group:
//     one per device and thread, made when a thread first uses the device, so
//     several threads may work on one device (serialised by DeviceLock).
//   - Back buffers and render targets are textures drawn through FBOs; FBOs
//     are not shared between contexts, so each context keeps its own.
//   - Pixels stay B, G, R, A in memory and sit in GL's R, G, B, A channels as
//     they are: uploads and read-backs need no conversion, shaders swizzle.
//   - Rows are top-down: GL row y is the picture's row y from the top. Drawing
//     is flipped once by the vertex stage and once more when a window swap
//     chain presents, so the pixel grid and row order match the interfaces'.
//   - GL has no device loss: InjectResult makes the next calls of a kind answer
//     a given result, a reset reported by the robustness extension is a loss,
//     and SetVideoMemoryBudget makes allocations fail with OUTOFVIDEOMEMORY.
//
// Threads: every call takes DeviceLock (re-entrant) for its whole duration,
// except Present's final swap of a window surface. Reference counts are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform::d3d9 {

using HRESULT = int32_t;
// The window a device or swap chain draws into: a handle of platform/window (0: none).
using HWND = uintptr_t;
// A monitor handle: 1 + the monitor's index (0: none).
using HMONITOR = uintptr_t;

constexpr HRESULT hr(uint32_t Code) { return HRESULT(Code); }
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT S_PRESENT_MODE_CHANGED = hr(0x0876017Cu);
constexpr HRESULT S_PRESENT_OCCLUDED = hr(0x08760868u);
constexpr HRESULT E_NOTIMPL = hr(0x80004001u);
constexpr HRESULT E_FAIL = hr(0x80004005u);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = hr(0x8876017Cu);
constexpr HRESULT D3DERR_NOTAVAILABLE = hr(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = hr(0x8876086Cu);
constexpr HRESULT D3DERR_DEVICELOST = hr(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = hr(0x88760869u);

constexpr uint32_t D3D_SDK_VERSION = 32;
constexpr uint32_t D3D_SDK_DEBUG_BIT = 0x80000000u;

enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_A16B16G16R16 = 36,
  D3DFMT_L8 = 50,
};

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1 };
enum D3DRESOURCETYPE : uint32_t { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 };
enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_COPY = 3 };
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_SYSTEMMEM = 2 };
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };

constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 1;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x02;
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x04;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;

constexpr uint32_t D3DDEVCAPS_HWRASTERIZATION = 0x80000;
constexpr uint32_t D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000;
constexpr uint32_t D3DPRASTERCAPS_ANISOTROPY = 0x20000;
constexpr uint32_t D3DCLEAR_TARGET = 1;
constexpr uint32_t D3DUSAGE_RENDERTARGET = 1;

// The pixel-shader version token: 0xFFFF0000 | major << 8 | minor.
constexpr uint32_t D3DPS_VERSION(uint32_t Major, uint32_t Minor) { return 0xFFFF0000u | Major << 8 | Minor; }

struct RECT {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct D3DCAPS9 {
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  uint32_t AdapterOrdinal = 0;
  uint32_t DevCaps = 0;
  uint32_t RasterCaps = 0;
  uint32_t MaxTextureWidth = 0, MaxTextureHeight = 0;
  uint32_t MaxAnisotropy = 0;
  uint32_t VertexShaderVersion = 0, PixelShaderVersion = 0;
};

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512] = {};
  char Description[512] = {};
  uint32_t VendorId = 0, DeviceId = 0, SubSysId = 0, Revision = 0;
};

struct D3DDISPLAYMODE {
  uint32_t Width = 0, Height = 0, RefreshRate = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DPRESENT_PARAMETERS {
  uint32_t BackBufferWidth = 0, BackBufferHeight = 0;
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  uint32_t BackBufferCount = 0;
  uint32_t MultiSampleType = 0, MultiSampleQuality = 0;
  D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_COPY;
  HWND hDeviceWindow = 0;
  int32_t Windowed = 0;
  int32_t EnableAutoDepthStencil = 0;
  uint32_t AutoDepthStencilFormat = 0;
  uint32_t Flags = 0;
  uint32_t FullScreen_RefreshRateInHz = 0;
  uint32_t PresentationInterval = 0;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  uint32_t Width = 0, Height = 0;
};

struct D3DLOCKED_RECT {
  int32_t Pitch = 0;  // bytes from one row to the next
  void* pBits = nullptr;
};

// The reference-counted root: created with one reference; Release of the last frees.
class IUnknown {
 public:
  uint32_t AddRef();
  uint32_t Release();

 protected:
  IUnknown() = default;
  virtual ~IUnknown() = default;

 private:
  std::atomic_uint32_t RefCount_{1};
};

class IDirect3DSurface9 : public IUnknown {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* Desc) = 0;
  // System-memory surfaces only: rows top-down, B, G, R, A for 32-bit formats.
  virtual HRESULT LockRect(D3DLOCKED_RECT* Locked, const RECT* Rect, uint32_t Flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

class IDirect3DSwapChain9 : public IUnknown {
 public:
  // Shows the back buffer in the chain's window (nothing to show without one).
  virtual HRESULT Present(const RECT* SourceRect, const RECT* DestRect, HWND DestWindow,
                          const void* DirtyRegion, uint32_t Flags) = 0;
  // Adds a reference to the back buffer for the caller.
  virtual HRESULT GetBackBuffer(uint32_t Index, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** Surface) = 0;
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* Params) = 0;
};

class IDirect3DDevice9Ex : public IUnknown {
 public:
  // D3D_OK, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET (after an injected loss) or S_PRESENT_OCCLUDED.
  virtual HRESULT CheckDeviceState(HWND Window) = 0;
  // A failure (bad size, no video memory, an injected result) leaves the device
  // lost (DEVICENOTRESET) until a reset succeeds.
  virtual HRESULT ResetEx(D3DPRESENT_PARAMETERS* Params, const D3DDISPLAYMODE* FullscreenMode) = 0;
  virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* Params,
                                            IDirect3DSwapChain9** SwapChain) = 0;
  virtual HRESULT GetSwapChain(uint32_t Index, IDirect3DSwapChain9** SwapChain) = 0;
  virtual HRESULT GetBackBuffer(uint32_t SwapChain, uint32_t Index, D3DBACKBUFFER_TYPE Type,
                                IDirect3DSurface9** Surface) = 0;
  virtual HRESULT SetRenderTarget(uint32_t Index, IDirect3DSurface9* Surface) = 0;
  virtual HRESULT GetRenderTarget(uint32_t Index, IDirect3DSurface9** Surface) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  // Clears the rectangles (all of the render target when Count is 0) of the
  // current render target to Colour (A, R, G, B in the high to low bytes).
  virtual HRESULT Clear(uint32_t Count, const RECT* Rects, uint32_t Flags, uint32_t Colour, float Z,
                        uint32_t Stencil) = 0;
  // Presents the implicit swap chain.
  virtual HRESULT Present(const RECT* SourceRect, const RECT* DestRect, HWND DestWindow,
                          const void* DirtyRegion) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DSurface9** Surface, void* SharedHandle) = 0;
  // Copies a render target into a system-memory surface of the same size and format.
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* RenderTarget, IDirect3DSurface9* Dest) = 0;
  // Our own addition: reads the render target's rows [Top, Top + Rows) straight
  // into Dest (Pitch bytes apart, each Width * 4 bytes of B, G, R, A), with no
  // staging surface between; the read-back path of bitmaps.
  virtual HRESULT ReadRenderTarget(IDirect3DSurface9* RenderTarget, int32_t Top, int32_t Rows, void* Dest,
                                   int32_t Pitch) = 0;
};

class IDirect3D9Ex : public IUnknown {
 public:
  virtual uint32_t GetAdapterCount() = 0;
  virtual HRESULT GetAdapterIdentifier(uint32_t Adapter, uint32_t Flags,
                                       D3DADAPTER_IDENTIFIER9* Identifier) = 0;
  virtual HRESULT GetDeviceCaps(uint32_t Adapter, D3DDEVTYPE Type, D3DCAPS9* Caps) = 0;
  virtual HRESULT GetAdapterDisplayMode(uint32_t Adapter, D3DDISPLAYMODE* Mode) = 0;
  virtual HMONITOR GetAdapterMonitor(uint32_t Adapter) = 0;
  virtual HRESULT CheckDeviceFormat(uint32_t Adapter, D3DDEVTYPE Type, D3DFORMAT AdapterFormat,
                                    uint32_t Usage, D3DRESOURCETYPE ResourceType, D3DFORMAT CheckFormat) = 0;
  virtual HRESULT CreateDeviceEx(uint32_t Adapter, D3DDEVTYPE Type, HWND FocusWindow, uint32_t BehaviorFlags,
                                 D3DPRESENT_PARAMETERS* Params, D3DDISPLAYMODE* FullscreenMode,
                                 IDirect3DDevice9Ex** Device) = 0;
};

// Creates the Direct3D object over the process's EGL display: D3D_OK with
// *Object set (one reference for the caller); D3DERR_NOTAVAILABLE when no EGL
// display can be opened. SdkVersion must be 32 (the debug bit is allowed).
HRESULT Direct3DCreate9Ex(uint32_t SdkVersion, IDirect3D9Ex** Object);

// The re-entrant lock under which every call runs.
std::recursive_mutex& DeviceLock();

// ---- Seams for the window system and tests --------------------------------

// The calls whose results a test can replace.
enum class TCallKind : uint8_t {
  CreateDevice,
  Reset,
  CheckDeviceState,
  Present,
  Clear,
  CreateResource,  // swap chains, surfaces
  GetCaps,
  Count
};
// The next Count calls of Kind answer Result without doing their work (a
// creation makes nothing). DEVICELOST and DEVICENOTRESET also put every device
// into that state until it is reset. Count 0 cancels. Any thread.
void InjectResult(TCallKind Kind, HRESULT Result, int32_t Count);
// Drops every injection and override and lifts the budget.
void ResetTestHooks();
// Bytes that back buffers and surfaces together may take; a creation beyond it
// answers D3DERR_OUTOFVIDEOMEMORY. Negative: no limit (the default).
void SetVideoMemoryBudget(int64_t Bytes);
int64_t VideoMemoryInUse();
// Replaces what an adapter reports of its maker and shader model (vendor id,
// pixel-shader version token); Vendor < 0 removes the override.
void SetAdapterOverride(uint32_t Adapter, int64_t VendorId, uint32_t PixelShaderVersion);

// The GL vendor and renderer strings of the display (empty without one).
std::string GlVendor();
std::string GlRenderer();

}  // namespace platform::d3d9
