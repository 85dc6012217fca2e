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
// a present into a window surface with its swap included: an EGL window
// surface is current in one context at a time, and the swap chains of one
// top-level window share its surface. Reference counts are atomic.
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

// Largest volume texture in bytes (1 GiB, as much as a 16384 x 16384 A8R8G8B8
// texture): a volume of sides within 2048 may otherwise ask for 32 GiB.
constexpr uint64_t kMaxVolumeBytes = uint64_t(1) << 30;

enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A8 = 28,
  D3DFMT_A16B16G16R16 = 36,
  D3DFMT_L8 = 50,
};

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1 };
enum D3DRESOURCETYPE : uint32_t {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_VERTEXBUFFER = 6
};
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

constexpr uint32_t D3DLOCK_READONLY = 0x10;
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;
constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
constexpr uint32_t D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

// Flexible vertex format bits: position, then normal, diffuse, specular and
// texture-coordinate pairs in this order inside a vertex.
constexpr uint32_t D3DFVF_XYZ = 0x002;
constexpr uint32_t D3DFVF_NORMAL = 0x010;
constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
constexpr uint32_t D3DFVF_SPECULAR = 0x080;
constexpr uint32_t D3DFVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t D3DFVF_TEXCOUNT_MASK = 0xF00;
constexpr uint32_t D3DFVF_TEX(uint32_t Count) { return Count << D3DFVF_TEXCOUNT_SHIFT; }

enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6
};

enum D3DTRANSFORMSTATETYPE : uint32_t { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };

enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_LIGHTING = 137,
  D3DRS_BLENDOP = 171,
  D3DRS_SEPARATEALPHABLENDENABLE = 206,
  D3DRS_SRCBLENDALPHA = 207,
  D3DRS_DESTBLENDALPHA = 208,
  D3DRS_BLENDOPALPHA = 209,
};
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
};
enum D3DBLENDOP : uint32_t {
  D3DBLENDOP_ADD = 1,
  D3DBLENDOP_SUBTRACT = 2,
  D3DBLENDOP_REVSUBTRACT = 3,
  D3DBLENDOP_MIN = 4,
  D3DBLENDOP_MAX = 5
};
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DFILLMODE : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
};
enum D3DTEXTUREOP : uint32_t {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_MODULATE4X = 6,
  D3DTOP_ADD = 7,
};
constexpr uint32_t D3DTA_DIFFUSE = 0, D3DTA_CURRENT = 1, D3DTA_TEXTURE = 2, D3DTA_TFACTOR = 3,
                   D3DTA_SPECULAR = 4;

enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_ADDRESSW = 3,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
  D3DSAMP_MIPMAPLODBIAS = 8,
  D3DSAMP_MAXANISOTROPY = 10,
};
enum D3DTEXTUREADDRESS : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3 };
enum D3DTEXTUREFILTERTYPE : uint32_t {
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3
};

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

struct D3DVOLUME_DESC {
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  uint32_t Width = 0, Height = 0, Depth = 0;
};

// A box of a volume: right, bottom and back exclusive.
struct D3DBOX {
  uint32_t Left = 0, Top = 0, Right = 0, Bottom = 0, Front = 0, Back = 0;
};

struct D3DLOCKED_BOX {
  int32_t RowPitch = 0, SlicePitch = 0;  // bytes from one row / slice to the next
  void* pBits = nullptr;
};

struct D3DVIEWPORT9 {
  uint32_t X = 0, Y = 0, Width = 0, Height = 0;
  float MinZ = 0, MaxZ = 1;
};

// Row-major; vectors are rows multiplied from the left (v * M).
struct D3DMATRIX {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// The reference-counted root: created with one reference; Release of the last frees.
class IUnknown {
 public:
  // Virtual: a level surface counts on its texture, as the interface's do.
  virtual uint32_t AddRef();
  virtual uint32_t Release();

 protected:
  IUnknown() = default;
  virtual ~IUnknown() = default;

 private:
  std::atomic_uint32_t RefCount_{1};
};

class IDirect3DSurface9 : public IUnknown {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* Desc) = 0;
  // System-memory surfaces only: rows top-down, B, G, R, A for 32-bit formats
  // (R, G, B, A of 16 bits each for A16B16G16R16). One lock at a time; a rect
  // outside the surface or empty answers INVALIDCALL.
  virtual HRESULT LockRect(D3DLOCKED_RECT* Locked, const RECT* Rect, uint32_t Flags) = 0;
  virtual HRESULT UnlockRect() = 0;
};

// Textures. Device-pool textures live in GL; system-memory textures are host
// memory only and make no GL call, so any thread may create, lock and fill
// them. Each level of a 2D texture is a surface (GetSurfaceLevel).
class IDirect3DBaseTexture9 : public IUnknown {
 public:
  virtual uint32_t GetLevelCount() = 0;
  // Nothing to do for GL; kept for the callers' sequence.
  virtual void PreLoad() = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(uint32_t Level, D3DSURFACE_DESC* Desc) = 0;
  // Adds a reference for the caller; the surface keeps the texture alive.
  virtual HRESULT GetSurfaceLevel(uint32_t Level, IDirect3DSurface9** Surface) = 0;
  // System-memory textures only (the level's surface lock).
  virtual HRESULT LockRect(uint32_t Level, D3DLOCKED_RECT* Locked, const RECT* Rect, uint32_t Flags) = 0;
  virtual HRESULT UnlockRect(uint32_t Level) = 0;
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9 {
 public:
  virtual HRESULT GetLevelDesc(uint32_t Level, D3DVOLUME_DESC* Desc) = 0;
  // System-memory volumes only; A8R8G8B8 pixels, B, G, R, A in memory.
  virtual HRESULT LockBox(uint32_t Level, D3DLOCKED_BOX* Locked, const D3DBOX* Box, uint32_t Flags) = 0;
  virtual HRESULT UnlockBox(uint32_t Level) = 0;
};

// A vertex buffer of the device pool: host memory while locked, uploaded to
// GL on unlock. One lock at a time; Offset + Size beyond the buffer is refused
// (Size 0 locks the rest from Offset).
class IDirect3DVertexBuffer9 : public IUnknown {
 public:
  virtual HRESULT Lock(uint32_t Offset, uint32_t Size, void** Data, uint32_t Flags) = 0;
  virtual HRESULT Unlock() = 0;
};

// Shaders are GLSL (see CreatePixelShader).
class IDirect3DPixelShader9 : public IUnknown {};
class IDirect3DVertexShader9 : public IUnknown {};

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

  // ---- Resources ----
  // Usage 0 or D3DUSAGE_RENDERTARGET (device pool, one level, 32-bit or
  // A16B16G16R16 formats). Levels 0 makes the full chain. Sides 1 to the
  // maximum texture size; formats A8R8G8B8, X8R8G8B8, L8, R5G6B5,
  // A16B16G16R16. Device-pool textures count against the video-memory budget.
  virtual HRESULT CreateTexture(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Usage,
                                D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** Texture,
                                void* SharedHandle) = 0;
  // One level only; A8R8G8B8; sides 1 to 2048. A volume of more than
  // kMaxVolumeBytes answers OUTOFVIDEOMEMORY in either pool, before any memory
  // is taken.
  virtual HRESULT CreateVolumeTexture(uint32_t Width, uint32_t Height, uint32_t Depth, uint32_t Levels,
                                      uint32_t Usage, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DVolumeTexture9** Volume, void* SharedHandle) = 0;
  // Copies every level of a system-memory texture (or volume) into a
  // device-pool one of the same size, format and level count.
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* Source, IDirect3DBaseTexture9* Dest) = 0;
  // Our own addition: copies host memory straight into one whole level of a
  // device-pool texture (not a render target), with no system-memory texture
  // between: the level's rows, bottom row of the GL level first as a locked
  // level reads them, lie Pitch bytes apart from Rows on (Pitch a positive
  // multiple of the bytes per pixel, at least one row's bytes). The memory is
  // read before the call returns. Counts as an UpdateTexture for injected results.
  virtual HRESULT UpdateTextureFromMemory(IDirect3DTexture9* Dest, uint32_t Level, const void* Rows,
                                          int32_t Pitch) = 0;
  // Copies SourceRect of a render target or device-pool level into DestRect
  // of a render target (whole surfaces for nil rects); filter NONE or POINT
  // copies nearest, LINEAR filters. Rects outside a surface are refused.
  virtual HRESULT StretchRect(IDirect3DSurface9* Source, const RECT* SourceRect, IDirect3DSurface9* Dest,
                              const RECT* DestRect, uint32_t Filter) = 0;
  virtual HRESULT CreateVertexBuffer(uint32_t Length, uint32_t Usage, uint32_t FVF, D3DPOOL Pool,
                                     IDirect3DVertexBuffer9** Buffer, void* SharedHandle) = 0;
  virtual HRESULT SetFVF(uint32_t FVF) = 0;
  virtual HRESULT SetStreamSource(uint32_t Stream, IDirect3DVertexBuffer9* Buffer, uint32_t Offset,
                                  uint32_t Stride) = 0;
  // Lighting cannot be turned on (TRUE answers INVALIDCALL); unknown states are refused.
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE State, uint32_t Value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE State, uint32_t* Value) = 0;
  // Stages 0 to 7; operations DISABLE, SELECTARG1, SELECTARG2, MODULATE,
  // MODULATE2X, MODULATE4X, ADD; arguments DIFFUSE, CURRENT, TEXTURE,
  // SPECULAR. A stage without a texture reads TEXTURE as opaque white, except
  // an alpha operation that selects TEXTURE, which selects DIFFUSE instead.
  virtual HRESULT SetTextureStageState(uint32_t Stage, D3DTEXTURESTAGESTATETYPE Type, uint32_t Value) = 0;
  virtual HRESULT GetTextureStageState(uint32_t Stage, D3DTEXTURESTAGESTATETYPE Type, uint32_t* Value) = 0;
  virtual HRESULT SetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t Value) = 0;
  virtual HRESULT GetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t* Value) = 0;
  // A device-pool texture or volume of this device, or nil (unbinds).
  virtual HRESULT SetTexture(uint32_t Stage, IDirect3DBaseTexture9* Texture) = 0;
  virtual HRESULT SetViewport(const D3DVIEWPORT9* Viewport) = 0;
  virtual HRESULT GetViewport(D3DVIEWPORT9* Viewport) = 0;
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE Kind, const D3DMATRIX* Matrix) = 0;
  // Draws from stream 0 into render target 0. INVALIDCALL when the vertices
  // needed lie beyond the stream's buffer or no buffer is set.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE Type, uint32_t StartVertex, uint32_t PrimitiveCount) = 0;
  // GLSL sources (not token streams), Bytes long, without a #version line.
  // The layer puts in front of a pixel shader:
  //   uniform vec4 c[32];        the constant registers
  //   in vec4 v0, v1;            diffuse and specular colour (R, G, B, A)
  //   in vec4 t0 ... t7;         texture coordinates (u, v, 0, 1)
  //   vec4 oC0;                  the colour written (R, G, B, A, 0 to 1)
  // and the source declares the samplers it uses by the names s0 to s7
  // (sampler2D or sampler3D), bound to stages 0 to 7. Samples read R, G, B, A
  // whatever the texture format. The source's main() runs first, the layer
  // writes oC0 to the target.
  // In front of a vertex shader: uniform vec4 c[256]; in vec4 iPosition
  // (x, y, z, 1), iDiffuse, iSpecular; in vec3 iNormal; in vec4 iTex0 ... iTex7;
  // and the outputs vec4 oPos (clip space, as the projection gives), oD0, oD1,
  // oT0 ... oT7. A source that does not compile answers INVALIDCALL.
  virtual HRESULT CreatePixelShader(const void* Source, uint32_t Bytes, IDirect3DPixelShader9** Shader) = 0;
  virtual HRESULT CreateVertexShader(const void* Source, uint32_t Bytes, IDirect3DVertexShader9** Shader) = 0;
  // Nil returns that stage to the fixed-function stages.
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* Shader) = 0;
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* Shader) = 0;
  virtual HRESULT GetPixelShader(IDirect3DPixelShader9** Shader) = 0;
  virtual HRESULT GetVertexShader(IDirect3DVertexShader9** Shader) = 0;
  // Count registers of four floats each from Start (pixel: 0 to 31, vertex: 0 to 255).
  virtual HRESULT SetPixelShaderConstantF(uint32_t Start, const float* Data, uint32_t Count) = 0;
  virtual HRESULT SetVertexShaderConstantF(uint32_t Start, const float* Data, uint32_t Count) = 0;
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
  // Windowed 0 (exclusive mode): the implicit swap chain shows the top-level
  // window of its device window full screen (platform::SetWindowFullScreen)
  // until the chain goes, by a windowed reset or with the device.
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
  CreateResource,  // swap chains, surfaces, textures, vertex buffers, shaders
  GetCaps,
  Draw,           // DrawPrimitive
  UpdateTexture,  // UpdateTexture, StretchRect, GetRenderTargetData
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

// Fixed-function programs made so far (one per distinct stage state; for tests).
int32_t FixedFunctionProgramCount();

// The GL vendor and renderer strings of the display (empty without one).
std::string GlVendor();
std::string GlRenderer();

}  // namespace platform::d3d9
