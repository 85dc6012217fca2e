// The GL device layer's own parts, shared by its sources and by nothing else:
//   d3d9.cpp            the display and its contexts, devices and swap chains,
//                       the Direct3D object and the test seams
//   d3d9_resources.cpp  formats, surfaces, textures, volumes and vertex
//                       buffers, and the device calls that make and copy them
//   d3d9_states.cpp     the drawing state, the fixed-function and shader
//                       programs and their cache, and drawing
// Everything here runs under DeviceLock unless it says otherwise.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_shaders.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::d3d9::internal {

using TGuard = std::lock_guard<std::recursive_mutex>;

// ---- Test seams (all under DeviceLock) -------------------------------------

struct TInjection {
  HRESULT Result = D3D_OK;
  int32_t Count = 0;
};

struct TAdapterOverride {
  uint32_t VendorId = 0;
  uint32_t PixelShaderVersion = 0;
};

struct THooks {
  std::array<TInjection, size_t(TCallKind::Count)> Injections{};
  int64_t Budget = -1;
  int64_t InUse = 0;
  std::map<uint32_t, TAdapterOverride> Overrides;
};

THooks& Hooks();

// The injected answer for this call of Kind, or D3D_OK when none is pending.
HRESULT TakeInjected(TCallKind Kind);

inline bool IsLoss(HRESULT Result) { return Result == D3DERR_DEVICELOST || Result == D3DERR_DEVICENOTRESET; }

HRESULT ReserveVideoMemory(int64_t Bytes);

void ReturnVideoMemory(int64_t Bytes);

// ---- The display and its share group ---------------------------------------

struct TDisplay {
  EGLDisplay Display = EGL_NO_DISPLAY;
  EGLConfig Config = nullptr;
  EGLContext Root = EGL_NO_CONTEXT;  // the share group's first member; lives with the process
  bool Core33 = false;
  bool WindowCapable = false;
  std::string Vendor, Renderer;
  GLint MaxTextureSize = 0;
  GLfloat MaxAnisotropy = 1.0f;
  GLenum (*GetResetStatus)() = nullptr;
  GLuint PresentProgram = 0;  // shared by the share group
};

GLuint CompileShader(GLenum Kind, const char* Source);

// The attributes of every context of the share group (3.3 core).
extern const EGLint kContextAttributes[7];

// Under DeviceLock. Opened on first use; null when EGL gives no display.
TDisplay* GetDisplay();

uint32_t BytesPerPixel(D3DFORMAT Format);

bool IsBackBufferFormat(D3DFORMAT Format);

// ---- Contexts: one per device and thread ----------------------------------

struct TContext {
  EGLContext Context = EGL_NO_CONTEXT;
  uint64_t Serial = 0;
  GLuint PresentVao = 0;  // vertex arrays are not shared between contexts
  GLuint DrawVao = 0;
  std::map<GLuint, GLuint> Fbos;  // texture -> the FBO of this context that draws into it
};

// What a device and its resources share: the display, its contexts and the
// textures made in them. Kept alive by the device and every resource of it.
class TDeviceCore {
 public:
  explicit TDeviceCore(TDisplay* Display) : Display_(Display) {}
  ~TDeviceCore();
  TDeviceCore(const TDeviceCore&) = delete;
  TDeviceCore& operator=(const TDeviceCore&) = delete;

  TDisplay* Display() const { return Display_; }

  // Makes this thread's context of the device current (with Surface as its
  // draw surface, none by default). Null when no context can be made.
  TContext* Bind(EGLSurface Surface = EGL_NO_SURFACE);

  // This thread's FBO drawing into Texture (made on first need), bound for drawing and reading.
  bool BindTarget(GLuint Texture) { return BindTargetAs(GL_FRAMEBUFFER, Texture); }

  // The same for one binding point (GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER or both).
  bool BindTargetAs(GLenum Point, GLuint Texture);

  // Deletes Texture and the FBOs of every context that drew into it. The FBOs
  // of other threads' contexts are deleted only with their context.
  void DeleteTexture(GLuint Texture);

  // True when the robustness extension reports that GL lost the context.
  bool ResetReported();

 private:
  TDisplay* Display_;
  std::map<std::thread::id, TContext> Contexts_;
};

using TCoreRef = std::shared_ptr<TDeviceCore>;

// ---- Formats -------------------------------------------------------------------

// How a format lives in GL: the internal format, the upload and read-back
// format and type (memory order as it stands), and the swizzle that makes
// sampling read R, G, B, A. 32-bit formats keep their memory order B, G, R, A
// in GL's R, G, B, A; the others are stored in GL's own order.
// Every internal format is unsigned normalised, and level 0 of any
// device-pool texture can be a render target (not only IsTargetFormat's): the
// fixed stages leave clamping their result to GL's write and blend, so a
// float or signed format would need that clamp back in the stage program.
struct TGlFormat {
  GLint Internal = GL_RGBA8;
  GLenum Format = GL_RGBA, Type = GL_UNSIGNED_BYTE;
  GLint Swizzle[4] = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
  bool Swapped = true;  // GL's R holds blue: fragment outputs are swapped into it
};

bool KnownFormat(D3DFORMAT Format);

TGlFormat GlFormatOf(D3DFORMAT Format);

// Sets the alpha of the rectangle (GL coordinates) of level 0 of Texture, an
// X8R8G8B8 one, to 1, after something that wrote alpha into it; leaves the
// colour mask all on and the scissor test off, as every other path expects.
// A draw into such a target masks alpha instead (DrawPrimitive).
void KeepOpaque(TDeviceCore& Core, GLuint Texture, GLint X, GLint Y, GLsizei Width, GLsizei Height);

bool IsTargetFormat(D3DFORMAT Format);

// Unpack settings for rows of Width pixels lying Pitch bytes apart.
void SetUnpackRows(uint32_t BytesPerPixel, int32_t Pitch);

// ---- Surfaces ----------------------------------------------------------------

// A surface: host memory (system-memory pool) or a GL texture level. A level
// of a texture counts its references on the texture (its container).
class TSurface final : public IDirect3DSurface9 {
 public:
  TSurface(TCoreRef Core, D3DSURFACE_DESC Desc) : Core_(std::move(Core)), Desc_(Desc) {}

  // Under DeviceLock: reserves the memory and makes the pixels. Answers the result.
  HRESULT Make(bool Sampled = false);

  // A level of Container's GL texture (not owned) or host memory of its own.
  void MakeLevelOf(IUnknown* Container, GLuint Texture, uint32_t Level);

  uint32_t AddRef() override { return Container_ ? Container_->AddRef() : IUnknown::AddRef(); }
  uint32_t Release() override { return Container_ ? Container_->Release() : IUnknown::Release(); }
  // The container drops its own levels.
  void ReleaseLevel() { IUnknown::Release(); }

  HRESULT GetDesc(D3DSURFACE_DESC* Desc) override;

  // Host memory only, so no device lock: any thread may fill it.
  HRESULT LockRect(D3DLOCKED_RECT* Locked, const RECT* Rect, uint32_t) override;

  HRESULT UnlockRect() override { return IsLocked_.exchange(false) ? D3D_OK : D3DERR_INVALIDCALL; }

  const D3DSURFACE_DESC& Desc() const { return Desc_; }
  GLuint Texture() const { return Texture_; }
  uint32_t Level() const { return Level_; }
  uint8_t* Memory() { return Memory_.data(); }
  int32_t Pitch() const { return int32_t(Desc_.Width * BytesPerPixel(Desc_.Format)); }
  TDeviceCore* Core() const { return Core_.get(); }
  // Render targets and level 0 of device-pool textures can be drawn into or read.
  bool Drawable() const { return Texture_ != 0 && Level_ == 0; }

 protected:
  ~TSurface() override;

 private:
  TCoreRef Core_;
  D3DSURFACE_DESC Desc_;
  int64_t Bytes_ = 0;
  GLuint Texture_ = 0;
  bool OwnsTexture_ = false;
  IUnknown* Container_ = nullptr;
  uint32_t Level_ = 0;
  std::vector<uint8_t> Memory_;
  std::atomic<bool> IsLocked_{false};
};

// Under DeviceLock. A new render-target surface, or the failure. Sampled
// targets (textures) read R, G, B, A; swap-chain back buffers stay raw.
HRESULT MakeRenderTarget(const TCoreRef& Core, uint32_t Width, uint32_t Height, D3DFORMAT Format,
                         TSurface** Surface, bool Sampled = false);

// Reads rows [Top, Top + Rows) of the bound render target into Dest, Pitch bytes apart.
void ReadRows(TSurface& Target, int32_t Top, int32_t Rows, void* Dest, int32_t Pitch);

// ---- Swap chains (d3d9.cpp) --------------------------------------------------

class TSwapChain;
// Under DeviceLock. A new swap chain for Params, or the failure.
HRESULT MakeSwapChain(const TCoreRef& Core, const D3DPRESENT_PARAMETERS& Params,
                      const std::shared_ptr<bool>& Lost, TSwapChain** Chain);

// ---- Textures ------------------------------------------------------------------

uint32_t FullChainLength(uint32_t Width, uint32_t Height);

// Sampler parameters last given to a GL texture (texture state, shared by
// every context of the group), so a draw sets only what changed.
struct TSamplerCache {
  GLint Wrap[3] = {-1, -1, -1};
  GLint Min = -1, Mag = -1;
  GLfloat LodBias = 0, Anisotropy = -1;
};

// Texture and volume: a GL texture (device pool) or host memory (system pool).
class TTexture final : public IDirect3DTexture9 {
 public:
  TTexture(TCoreRef Core, uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Usage, D3DFORMAT Format,
           D3DPOOL Pool)
      : Core_(std::move(Core)), Width_(Width), Height_(Height), Usage_(Usage), Format_(Format), Pool_(Pool) {
    Levels_.resize(Levels, nullptr);
  }

  // Under DeviceLock.
  HRESULT Make();

  uint32_t GetLevelCount() override { return uint32_t(Levels_.size()); }
  void PreLoad() override {}

  HRESULT GetLevelDesc(uint32_t Level, D3DSURFACE_DESC* Desc) override;
  HRESULT GetSurfaceLevel(uint32_t Level, IDirect3DSurface9** Surface) override;
  HRESULT LockRect(uint32_t Level, D3DLOCKED_RECT* Locked, const RECT* Rect, uint32_t Flags) override;
  HRESULT UnlockRect(uint32_t Level) override;

  TSurface* Level(uint32_t I) const { return Levels_[I]; }
  uint32_t Width() const { return Width_; }
  uint32_t Height() const { return Height_; }
  D3DFORMAT Format() const { return Format_; }
  D3DPOOL Pool() const { return Pool_; }
  uint32_t Usage() const { return Usage_; }
  GLuint Texture() const { return Texture_; }
  TDeviceCore* Core() const { return Core_.get(); }
  TSamplerCache& Sampler() { return Sampler_; }

 protected:
  ~TTexture() override;

 private:
  TCoreRef Core_;
  uint32_t Width_, Height_, Usage_;
  D3DFORMAT Format_;
  D3DPOOL Pool_;
  std::vector<TSurface*> Levels_;
  GLuint Texture_ = 0;
  int64_t Bytes_ = 0;
  TSamplerCache Sampler_;
};

class TVolume final : public IDirect3DVolumeTexture9 {
 public:
  TVolume(TCoreRef Core, uint32_t Width, uint32_t Height, uint32_t Depth, D3DPOOL Pool)
      : Core_(std::move(Core)), Desc_{D3DFMT_A8R8G8B8, Pool, Width, Height, Depth} {}

  HRESULT Make();

  uint32_t GetLevelCount() override { return 1; }
  void PreLoad() override {}
  HRESULT GetLevelDesc(uint32_t Level, D3DVOLUME_DESC* Desc) override;
  // Host memory only: no device lock.
  HRESULT LockBox(uint32_t Level, D3DLOCKED_BOX* Locked, const D3DBOX* Box, uint32_t) override;
  HRESULT UnlockBox(uint32_t Level) override;

  const D3DVOLUME_DESC& Desc() const { return Desc_; }
  GLuint Texture() const { return Texture_; }
  const uint8_t* Memory() const { return Memory_.data(); }
  TDeviceCore* Core() const { return Core_.get(); }
  TSamplerCache& Sampler() { return Sampler_; }

 protected:
  ~TVolume() override;

 private:
  TCoreRef Core_;
  D3DVOLUME_DESC Desc_;
  std::vector<uint8_t> Memory_;
  GLuint Texture_ = 0;
  int64_t Bytes_ = 0;
  std::atomic<bool> IsLocked_{false};
  TSamplerCache Sampler_;
};

// ---- Vertex buffers --------------------------------------------------------------

// Host memory, uploaded into the GL buffer by the first draw after an unlock.
class TVertexBuffer final : public IDirect3DVertexBuffer9 {
 public:
  TVertexBuffer(TCoreRef Core, uint32_t Length) : Core_(std::move(Core)), Memory_(Length, 0) {}

  HRESULT Make();

  HRESULT Lock(uint32_t Offset, uint32_t Size, void** Data, uint32_t) override;
  HRESULT Unlock() override;

  // Under DeviceLock with a context bound: binds the GL buffer, uploaded when changed.
  void BindForDraw();
  uint32_t Length() const { return uint32_t(Memory_.size()); }
  TDeviceCore* Core() const { return Core_.get(); }

 protected:
  ~TVertexBuffer() override;

 private:
  TCoreRef Core_;
  std::vector<uint8_t> Memory_;
  GLuint Buffer_ = 0;
  int64_t Bytes_ = 0;
  bool Locked_ = false, Dirty_ = false;
};

// ---- Programs -------------------------------------------------------------------

// Compiles Source; 0 when it does not compile.
GLuint CompileChecked(GLenum Kind, const std::string& Source);

// A linked program of the share group with the locations the device sets.
struct TProgram {
  GLuint Program = 0;
  GLint Matrix = -1, Viewport = -1, Swap = -1, Constants = -1, VertexConstants = -1;
};

// Fixed-function programs made so far.
int32_t FixedProgramsMade();

// The program of two compiled shaders, linked on first use; nil when linking fails.
const TProgram* ProgramOf(GLuint Vertex, GLuint Fragment);

// Forgets the programs made with Shader (it is being deleted).
void ForgetShader(GLuint Shader);

GLuint FixedFragmentShader(const TStageKey& Key);

GLuint FixedVertexShader();

class TPixelShader final : public IDirect3DPixelShader9 {
 public:
  TPixelShader(TCoreRef Core, GLuint Shader) : Core_(std::move(Core)), Shader_(Shader) {}
  GLuint Shader() const { return Shader_; }
  TDeviceCore* Core() const { return Core_.get(); }

 protected:
  ~TPixelShader() override {
    TGuard guard(DeviceLock());
    if (Core_->Bind()) {
      ForgetShader(Shader_);
      glDeleteShader(Shader_);
    }
  }

 private:
  TCoreRef Core_;
  GLuint Shader_;
};

class TVertexShader final : public IDirect3DVertexShader9 {
 public:
  TVertexShader(TCoreRef Core, GLuint Shader) : Core_(std::move(Core)), Shader_(Shader) {}
  GLuint Shader() const { return Shader_; }
  TDeviceCore* Core() const { return Core_.get(); }

 protected:
  ~TVertexShader() override {
    TGuard guard(DeviceLock());
    if (Core_->Bind()) {
      ForgetShader(Shader_);
      glDeleteShader(Shader_);
    }
  }

 private:
  TCoreRef Core_;
  GLuint Shader_;
};

// ---- Device ----------------------------------------------------------------------

class TDevice final : public IDirect3DDevice9Ex {
 public:
  explicit TDevice(TCoreRef Core) : Core_(std::move(Core)) { ResetStates(); }

  HRESULT Make(const D3DPRESENT_PARAMETERS& Params);

  HRESULT CheckDeviceState(HWND) override;

  HRESULT ResetEx(D3DPRESENT_PARAMETERS* Params, const D3DDISPLAYMODE*) override;

  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* Params, IDirect3DSwapChain9** SwapChain) override;

  HRESULT GetSwapChain(uint32_t Index, IDirect3DSwapChain9** SwapChain) override;

  HRESULT GetBackBuffer(uint32_t SwapChain, uint32_t Index, D3DBACKBUFFER_TYPE Type,
                        IDirect3DSurface9** Surface) override;

  HRESULT SetRenderTarget(uint32_t Index, IDirect3DSurface9* Surface) override;

  HRESULT GetRenderTarget(uint32_t Index, IDirect3DSurface9** Surface) override;

  HRESULT BeginScene() override;

  HRESULT EndScene() override;

  HRESULT Clear(uint32_t Count, const RECT* Rects, uint32_t Flags, uint32_t Colour, float, uint32_t) override;

  HRESULT Present(const RECT* SourceRect, const RECT* DestRect, HWND DestWindow,
                  const void* DirtyRegion) override;

  HRESULT CreateOffscreenPlainSurface(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DSurface9** Surface, void*) override;

  HRESULT GetRenderTargetData(IDirect3DSurface9* RenderTarget, IDirect3DSurface9* Dest) override;

  HRESULT ReadRenderTarget(IDirect3DSurface9* RenderTarget, int32_t Top, int32_t Rows, void* Dest,
                           int32_t Pitch) override;

  // ---- Resources ----
  HRESULT CreateTexture(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Usage, D3DFORMAT Format,
                        D3DPOOL Pool, IDirect3DTexture9** Texture, void*) override;

  HRESULT CreateVolumeTexture(uint32_t Width, uint32_t Height, uint32_t Depth, uint32_t Levels,
                              uint32_t Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DVolumeTexture9** Volume, void*) override;

  HRESULT UpdateTexture(IDirect3DBaseTexture9* Source, IDirect3DBaseTexture9* Dest) override;

  HRESULT UpdateTextureFromMemory(IDirect3DTexture9* Dest, uint32_t Level, const void* Rows,
                                  int32_t Pitch) override;

  HRESULT StretchRect(IDirect3DSurface9* Source, const RECT* SourceRect, IDirect3DSurface9* Dest,
                      const RECT* DestRect, uint32_t Filter) override;

  HRESULT CreateVertexBuffer(uint32_t Length, uint32_t, uint32_t, D3DPOOL, IDirect3DVertexBuffer9** Buffer,
                             void*) override;

  HRESULT SetFVF(uint32_t FVF) override;

  HRESULT SetStreamSource(uint32_t Stream, IDirect3DVertexBuffer9* Buffer, uint32_t Offset,
                          uint32_t Stride) override;

  HRESULT SetRenderState(D3DRENDERSTATETYPE State, uint32_t Value) override;

  HRESULT GetRenderState(D3DRENDERSTATETYPE State, uint32_t* Value) override;

  HRESULT SetTextureStageState(uint32_t Stage, D3DTEXTURESTAGESTATETYPE Type, uint32_t Value) override;

  HRESULT GetTextureStageState(uint32_t Stage, D3DTEXTURESTAGESTATETYPE Type, uint32_t* Value) override;

  HRESULT SetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t Value) override;

  HRESULT GetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t* Value) override;

  HRESULT SetTexture(uint32_t Stage, IDirect3DBaseTexture9* Texture) override;

  HRESULT SetViewport(const D3DVIEWPORT9* Viewport) override;

  HRESULT GetViewport(D3DVIEWPORT9* Viewport) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE Kind, const D3DMATRIX* Matrix) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE Type, uint32_t StartVertex, uint32_t PrimitiveCount) override;

  HRESULT CreatePixelShader(const void* Source, uint32_t Bytes, IDirect3DPixelShader9** Shader) override;

  HRESULT CreateVertexShader(const void* Source, uint32_t Bytes, IDirect3DVertexShader9** Shader) override;

  HRESULT SetPixelShader(IDirect3DPixelShader9* Shader) override;

  HRESULT SetVertexShader(IDirect3DVertexShader9* Shader) override;

  HRESULT GetPixelShader(IDirect3DPixelShader9** Shader) override;

  HRESULT GetVertexShader(IDirect3DVertexShader9** Shader) override;

  HRESULT SetPixelShaderConstantF(uint32_t Start, const float* Data, uint32_t Count) override;

  HRESULT SetVertexShaderConstantF(uint32_t Start, const float* Data, uint32_t Count) override;

 protected:
  ~TDevice() override;

 private:
  // A new target brings the viewport to its size; setting the same one again keeps it.
  void SetTarget(TSurface* Surface);

  // ---- Drawing helpers (under DeviceLock) ----

  // Replaces a held reference.
  template <class T, class U>
  static void Hold(T*& Slot, U* Object) {
    if (Object) Object->AddRef();
    if (Slot) Slot->Release();
    Slot = Object;
  }

  static RECT WholeOf(const TSurface& S) { return {0, 0, int32_t(S.Desc().Width), int32_t(S.Desc().Height)}; }
  static bool Inside(const RECT& R, const TSurface& S);

  static bool KnownRenderState(uint32_t State);

  static bool VerticesOf(D3DPRIMITIVETYPE Type, uint32_t Count, GLenum& Mode, uint64_t& Vertices);

  // Bytes of one vertex of the format.
  static uint32_t MinimumStride(uint32_t Fvf);

  void ResetStates();

  // The viewport follows a new render target, as the interface's does.
  void ViewportToTarget();

  TStageKey StageKey() const;

  const TProgram* CurrentProgram();

  void SetUniforms(const TProgram& P);

  static D3DMATRIX Multiply(const D3DMATRIX& A, const D3DMATRIX& B);

  // The stream's attributes by the vertex format; absent ones read the
  // interface's defaults (white diffuse, no specular, texture (0, 0)).
  void SetAttributes();

  static GLint WrapOf(uint32_t Address);

  // The stage's sampler states onto the bound texture of Target, set only where they changed.
  void ApplySampler(GLenum Target, uint32_t Stage, TSamplerCache& Cache);

  void BindTextures();

  static GLenum BlendOf(uint32_t Blend);

  static GLenum BlendOpOf(uint32_t Op);

  void ApplyRasterStates();

  HRESULT Upload(TTexture& Source, TTexture& Dest);

  HRESULT Upload(TVolume& Source, TVolume& Dest);

  template <class TInterface>
  HRESULT CreateShaderOf(const void* Source, uint32_t Bytes, GLenum Kind, TInterface** Shader) {
    TGuard guard(DeviceLock());
    if (!Shader) return D3DERR_INVALIDCALL;
    *Shader = nullptr;
    if (!Source || Bytes == 0 || Bytes > (1u << 20)) return D3DERR_INVALIDCALL;
    if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
    if (!Core_->Bind()) return D3DERR_INVALIDCALL;
    const std::string_view text(static_cast<const char*>(Source), Bytes);
    // A NUL inside the source would end it early for GL: refused instead.
    if (text.find('\0') != std::string_view::npos) return D3DERR_INVALIDCALL;
    const GLuint shader =
        CompileChecked(Kind, Kind == GL_FRAGMENT_SHADER ? WrapPixelShader(text) : WrapVertexShader(text));
    if (!shader) return D3DERR_INVALIDCALL;
    if constexpr (std::is_same_v<TInterface, IDirect3DPixelShader9>)
      *Shader = new TPixelShader(Core_, shader);
    else
      *Shader = new TVertexShader(Core_, shader);
    return D3D_OK;
  }

  template <size_t N>
  HRESULT SetConstants(std::array<float, N>& Registers, uint32_t Start, const float* Data, uint32_t Count) {
    TGuard guard(DeviceLock());
    if ((Count > 0 && !Data) || uint64_t(Start) + Count > N / 4) return D3DERR_INVALIDCALL;
    std::copy_n(Data, size_t(Count) * 4, Registers.begin() + ptrdiff_t(Start) * 4);
    return D3D_OK;
  }

  TCoreRef Core_;
  TSwapChain* Implicit_ = nullptr;
  TSurface* Target_ = nullptr;
  // Shared with the swap chains, which may outlive the device.
  std::shared_ptr<bool> Lost_ = std::make_shared<bool>(false);
  bool InScene_ = false;
  // The drawing state.
  std::array<uint32_t, 256> RenderStates_{};
  std::array<std::array<uint32_t, 8>, 8> StageStates_{};
  std::array<std::array<uint32_t, 16>, 8> SamplerStates_{};
  IDirect3DBaseTexture9* Textures_[8] = {};
  TVertexBuffer* Stream_ = nullptr;
  uint32_t StreamOffset_ = 0, Stride_ = 0, Fvf_ = 0;
  D3DVIEWPORT9 Viewport_;
  D3DMATRIX World_, View_, Projection_, Combined_;
  bool MatrixDirty_ = true;
  TPixelShader* PixelShader_ = nullptr;
  TVertexShader* VertexShader_ = nullptr;
  std::array<float, 32 * 4> PixelConstants_{};
  std::array<float, 256 * 4> VertexConstants_{};
};

}  // namespace platform::d3d9::internal
