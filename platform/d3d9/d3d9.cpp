// The GL device layer: the display and its contexts, devices and their swap
// chains, the Direct3D object, and the seams tests use.
#include "platform/d3d9/d3d9.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/d3d9_internal.h"
#include "platform/window/monitors.h"
#include "platform/window/windows.h"

namespace platform::d3d9 {

uint32_t IUnknown::AddRef() { return RefCount_.fetch_add(1) + 1; }

uint32_t IUnknown::Release() {
  const uint32_t left = RefCount_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

std::recursive_mutex& DeviceLock() {
  // Leaked on purpose: devices may be released during static teardown.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

namespace internal {

// ---- Test seams (all under DeviceLock) -------------------------------------

THooks& Hooks() {
  static auto* hooks = new THooks;
  return *hooks;
}

// The injected answer for this call of Kind, or D3D_OK when none is pending.
HRESULT TakeInjected(TCallKind Kind) {
  TInjection& slot = Hooks().Injections[size_t(Kind)];
  if (slot.Count <= 0) return D3D_OK;
  --slot.Count;
  return slot.Result;
}

HRESULT ReserveVideoMemory(int64_t Bytes) {
  THooks& hooks = Hooks();
  if (hooks.Budget >= 0 && hooks.InUse + Bytes > hooks.Budget) return D3DERR_OUTOFVIDEOMEMORY;
  hooks.InUse += Bytes;
  return D3D_OK;
}

void ReturnVideoMemory(int64_t Bytes) { Hooks().InUse -= Bytes; }

// ---- The display and its share group ---------------------------------------

namespace {

// Draws a back buffer into a window: one triangle covering the viewport, rows
// flipped, B, G, R, A in memory back into the window's red, green and blue.
const char* const kPresentVertex = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
})";
const char* const kPresentFragment = R"(#version 330 core
uniform sampler2D image;
in vec2 uv;
out vec4 colour;
void main() { colour = vec4(texture(image, uv).bgr, 1.0); })";

}  // namespace

GLuint CompileShader(GLenum Kind, const char* Source) {
  GLuint shader = glCreateShader(Kind);
  glShaderSource(shader, 1, &Source, nullptr);
  glCompileShader(shader);
  return shader;
}

namespace {

// Under DeviceLock with a context of the share group current.
GLuint PresentProgram(TDisplay& D) {
  if (D.PresentProgram) return D.PresentProgram;
  GLuint program = glCreateProgram();
  GLuint vs = CompileShader(GL_VERTEX_SHADER, kPresentVertex),
         fs = CompileShader(GL_FRAGMENT_SHADER, kPresentFragment);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteProgram(program);
    return 0;
  }
  return D.PresentProgram = program;
}

}  // namespace

const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};

namespace {

EGLDisplay OpenEglDisplay(bool& WindowCapable) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  const platform::TWindowBackend backend = platform::GetWindowBackend();
  if (backend.NativeDisplay && backend.EglPlatform) {
    EGLDisplay display = getPlatformDisplay(backend.EglPlatform, backend.NativeDisplay, nullptr);
    if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) {
      WindowCapable = true;
      return display;
    }
  }
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return display;
}

bool HasExtension(const char* Name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    if (ext && std::strcmp(ext, Name) == 0) return true;
  }
  return false;
}

void ReadLimits(TDisplay& D) {
  if (const GLubyte* s = glGetString(GL_VENDOR)) D.Vendor = reinterpret_cast<const char*>(s);
  if (const GLubyte* s = glGetString(GL_RENDERER)) D.Renderer = reinterpret_cast<const char*>(s);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &D.MaxTextureSize);
  if (HasExtension("GL_EXT_texture_filter_anisotropic") || HasExtension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(0x84FF /* GL_MAX_TEXTURE_MAX_ANISOTROPY */, &D.MaxAnisotropy);
  if (HasExtension("GL_KHR_robustness") || HasExtension("GL_ARB_robustness"))
    D.GetResetStatus = reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetGraphicsResetStatus"));
}

// The first matching config without alpha bits where there is one: window
// surfaces then fit the window system's default visual. Back buffers are
// textures, so the config's own alpha plays no part.
EGLConfig ChooseConfig(EGLDisplay Display, const EGLint* Attributes) {
  EGLint count = 0;
  if (!eglChooseConfig(Display, Attributes, nullptr, 0, &count) || count < 1) return nullptr;
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  eglChooseConfig(Display, Attributes, configs.data(), count, &count);
  for (EGLConfig config : configs) {
    EGLint alpha = -1;
    if (eglGetConfigAttrib(Display, config, EGL_ALPHA_SIZE, &alpha) && alpha == 0) return config;
  }
  return configs[0];
}

}  // namespace

// Under DeviceLock. Opened on first use; null when EGL gives no display.
TDisplay* GetDisplay() {
  static TDisplay* display = nullptr;
  static bool tried = false;
  if (tried) return display;
  tried = true;
  auto* d = new TDisplay;  // lives with the process: contexts may be released during teardown
  d->Display = OpenEglDisplay(d->WindowCapable);
  if (d->Display == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_API)) {
    delete d;
    return nullptr;
  }
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                     d->WindowCapable ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_NONE};
  d->Config = ChooseConfig(d->Display, configAttributes);
  d->Root = eglCreateContext(d->Display, d->Config, EGL_NO_CONTEXT, kContextAttributes);
  d->Core33 = d->Root != EGL_NO_CONTEXT;
  if (d->Core33 && eglMakeCurrent(d->Display, EGL_NO_SURFACE, EGL_NO_SURFACE, d->Root)) {
    ReadLimits(*d);
    eglMakeCurrent(d->Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  } else {
    d->Core33 = false;
  }
  display = d;
  return display;
}

uint32_t BytesPerPixel(D3DFORMAT Format) {
  switch (Format) {
    case D3DFMT_L8:
      return 1;
    case D3DFMT_R5G6B5:
      return 2;
    case D3DFMT_A16B16G16R16:
      return 8;
    default:
      return 4;
  }
}

bool IsBackBufferFormat(D3DFORMAT Format) { return Format == D3DFMT_A8R8G8B8 || Format == D3DFMT_X8R8G8B8; }

// ---- Contexts: one per device and thread ----------------------------------

namespace {

std::atomic<uint64_t> NextContextSerial{1};
// The serial of the context this thread made current last (0: none known).
thread_local uint64_t CurrentSerial = 0;
// EGL's client API is chosen per thread (GL ES by default).
thread_local bool GlApiBound = false;
// The draw surface this thread's current context was made current with.
thread_local EGLSurface CurrentSurface = EGL_NO_SURFACE;

// Lets go of the thread's current context when the thread ends, so that a
// context its device already destroyed is freed and not kept by a dead thread.
struct TThreadRelease {
  bool Used = false;
  ~TThreadRelease() {
    if (Used) eglReleaseThread();
  }
};
thread_local TThreadRelease ThreadRelease;

}  // namespace

TDeviceCore::~TDeviceCore() {
  for (auto& [thread, context] : Contexts_) {
    if (context.Serial == CurrentSerial) {
      eglMakeCurrent(Display_->Display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      CurrentSerial = 0;
      CurrentSurface = EGL_NO_SURFACE;
    }
    // A context still current on another thread goes when that thread lets it go.
    eglDestroyContext(Display_->Display, context.Context);
  }
}

// Makes this thread's context of the device current (with Surface as its
// draw surface, none by default). Null when no context can be made.
TContext* TDeviceCore::Bind(EGLSurface Surface) {
  if (!GlApiBound) GlApiBound = eglBindAPI(EGL_OPENGL_API);
  TContext& context = Contexts_[std::this_thread::get_id()];
  if (context.Context == EGL_NO_CONTEXT) {
    context.Context =
        eglCreateContext(Display_->Display, Display_->Config, Display_->Root, kContextAttributes);
    if (context.Context == EGL_NO_CONTEXT) {
      Contexts_.erase(std::this_thread::get_id());
      return nullptr;
    }
    context.Serial = NextContextSerial.fetch_add(1);
  }
  if (context.Serial != CurrentSerial || Surface != CurrentSurface) {
    if (!eglMakeCurrent(Display_->Display, Surface, Surface, context.Context)) return nullptr;
    CurrentSerial = context.Serial;
    CurrentSurface = Surface;
    ThreadRelease.Used = true;
  }
  return &context;
}

// The same for one binding point (GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER or both).
bool TDeviceCore::BindTargetAs(GLenum Point, GLuint Texture) {
  TContext* context = Bind();
  if (!context) return false;
  GLuint& fbo = context->Fbos[Texture];
  if (fbo == 0) {
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(Point, fbo);
    glFramebufferTexture2D(Point, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Texture, 0);
  } else {
    glBindFramebuffer(Point, fbo);
  }
  return glCheckFramebufferStatus(Point) == GL_FRAMEBUFFER_COMPLETE;
}

// Deletes Texture and the FBOs of every context that drew into it. The FBOs
// of other threads' contexts are deleted only with their context.
void TDeviceCore::DeleteTexture(GLuint Texture) {
  if (!Bind()) return;
  for (auto& [thread, context] : Contexts_) {
    auto it = context.Fbos.find(Texture);
    if (it == context.Fbos.end()) continue;
    if (thread == std::this_thread::get_id()) glDeleteFramebuffers(1, &it->second);
    context.Fbos.erase(it);
  }
  glDeleteTextures(1, &Texture);
}

// True when the robustness extension reports that GL lost the context.
bool TDeviceCore::ResetReported() {
  if (!Display_->GetResetStatus || !Bind()) return false;
  return Display_->GetResetStatus() != GL_NO_ERROR;
}

// ---- Swap chains ---------------------------------------------------------------

namespace {

// One EGL window surface per native window, shared by every swap chain that
// shows in it (the render windows of one top-level window). Under DeviceLock.
struct TSharedSurface {
  EGLSurface Surface = EGL_NO_SURFACE;
  int32_t Users = 0;
};
std::map<uintptr_t, TSharedSurface>& SharedSurfaces() {
  static auto* surfaces = new std::map<uintptr_t, TSharedSurface>;
  return *surfaces;
}

EGLSurface AcquireWindowSurface(TDisplay& Display, uintptr_t Native) {
  TSharedSurface& shared = SharedSurfaces()[Native];
  if (shared.Surface == EGL_NO_SURFACE)
    shared.Surface =
        eglCreateWindowSurface(Display.Display, Display.Config, EGLNativeWindowType(Native), nullptr);
  if (shared.Surface == EGL_NO_SURFACE) {
    SharedSurfaces().erase(Native);
    return EGL_NO_SURFACE;
  }
  ++shared.Users;
  return shared.Surface;
}

void ReleaseWindowSurface(TDisplay& Display, uintptr_t Native) {
  auto it = SharedSurfaces().find(Native);
  if (it == SharedSurfaces().end() || --it->second.Users > 0) return;
  eglDestroySurface(Display.Display, it->second.Surface);
  SharedSurfaces().erase(it);
}

// Back-buffer sides of the parameters: a zero side (window-sized in the
// interface) becomes 1, since the layer always sizes its windows itself.
void NormaliseParams(D3DPRESENT_PARAMETERS& P) {
  P.BackBufferWidth = std::max<uint32_t>(P.BackBufferWidth, 1);
  P.BackBufferHeight = std::max<uint32_t>(P.BackBufferHeight, 1);
  if (P.BackBufferFormat == D3DFMT_UNKNOWN) P.BackBufferFormat = D3DFMT_X8R8G8B8;
}

}  // namespace

class TSwapChain final : public IDirect3DSwapChain9 {
 public:
  TSwapChain(TCoreRef Core, const D3DPRESENT_PARAMETERS& Params) : Core_(std::move(Core)), Params_(Params) {}

  HRESULT Make() {
    NormaliseParams(Params_);
    HRESULT r = MakeRenderTarget(Core_, Params_.BackBufferWidth, Params_.BackBufferHeight,
                                 Params_.BackBufferFormat, &BackBuffer_);
    if (r != D3D_OK) return r;
    // A full-screen chain (exclusive mode) shows its window full screen until it goes.
    if (!Params_.Windowed && Params_.hDeviceWindow) {
      const platform::TWindowHandle top = platform::TopLevelWindow(Params_.hDeviceWindow);
      if (platform::SetWindowFullScreen(top, true)) FullScreen_ = top;
    }
    TDisplay* display = Core_->Display();
    platform::TWindowRect viewport;
    if (Params_.hDeviceWindow && display->WindowCapable &&
        (Native_ = platform::NativeWindowOf(Params_.hDeviceWindow, viewport)) != 0) {
      Window_ = AcquireWindowSurface(*display, Native_);
      if (Window_ == EGL_NO_SURFACE) Native_ = 0;
    }
    return D3D_OK;
  }

  HRESULT Present(const RECT*, const RECT*, HWND, const void*, uint32_t) override {
    TGuard guard(DeviceLock());
    if (*Lost_) return D3DERR_DEVICELOST;
    if (HRESULT r = TakeInjected(TCallKind::Present); r != D3D_OK) {
      if (IsLoss(r)) *Lost_ = true;
      return r;
    }
    if (Core_->ResetReported()) {
      *Lost_ = true;
      return D3DERR_DEVICELOST;
    }
    if (Window_ == EGL_NO_SURFACE) {
      if (Core_->Bind()) glFlush();
      return D3D_OK;
    }
    return PresentToWindow();
  }

  HRESULT GetBackBuffer(uint32_t Index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** Surface) override {
    if (!Surface || Index != 0 || !BackBuffer_) return D3DERR_INVALIDCALL;
    BackBuffer_->AddRef();
    *Surface = BackBuffer_;
    return D3D_OK;
  }

  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* Params) override {
    if (!Params) return D3DERR_INVALIDCALL;
    *Params = Params_;
    return D3D_OK;
  }

  TSurface* BackBuffer() const { return BackBuffer_; }
  // The device's lost flag, shared by its swap chains.
  void SetLostFlag(std::shared_ptr<bool> Lost) { Lost_ = std::move(Lost); }

 protected:
  ~TSwapChain() override {
    TGuard guard(DeviceLock());
    if (BackBuffer_) BackBuffer_->Release();
    if (Window_ != EGL_NO_SURFACE) {
      Core_->Bind();
      ReleaseWindowSurface(*Core_->Display(), Native_);
    }
    if (FullScreen_) platform::SetWindowFullScreen(FullScreen_, false);
  }

 private:
  // Copies the back buffer into the window's viewport in its top-level
  // window, rows flipped (the back buffer is top-down, the window's
  // framebuffer bottom-up), and swaps.
  HRESULT PresentToWindow() {
    TDisplay* display = Core_->Display();
    platform::TWindowRect viewport;
    if (platform::NativeWindowOf(Params_.hDeviceWindow, viewport) != Native_) return D3D_OK;  // window gone
    TContext* context = Core_->Bind(Window_);
    if (!context) return D3DERR_DEVICELOST;
    const GLuint program = PresentProgram(*display);
    if (!program) return D3DERR_INVALIDCALL;
    if (!context->PresentVao) glGenVertexArrays(1, &context->PresentVao);
    EGLint height = 0;
    eglQuerySurface(display->Display, Window_, EGL_HEIGHT, &height);
    eglSwapInterval(display->Display, Params_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The window keeps what lies outside the viewport (the copy swap effect).
    const GLint bw = GLint(BackBuffer_->Desc().Width), bh = GLint(BackBuffer_->Desc().Height);
    glViewport(viewport.Left, height - viewport.Top - bh, bw, bh);
    glUseProgram(program);
    glBindVertexArray(context->PresentVao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, BackBuffer_->Texture());
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    const bool swapped = eglSwapBuffers(display->Display, Window_);
    glFinish();
    Core_->Bind();
    return swapped ? D3D_OK : D3DERR_DEVICELOST;
  }

  TCoreRef Core_;
  D3DPRESENT_PARAMETERS Params_;
  TSurface* BackBuffer_ = nullptr;
  EGLSurface Window_ = EGL_NO_SURFACE;
  uintptr_t Native_ = 0;
  platform::TWindowHandle FullScreen_ = 0;  // the window made full screen, 0: none
  std::shared_ptr<bool> Lost_ = std::make_shared<bool>(false);
};

// Under DeviceLock. A new swap chain for Params, or the failure.
HRESULT MakeSwapChain(const TCoreRef& Core, const D3DPRESENT_PARAMETERS& Params,
                      const std::shared_ptr<bool>& Lost, TSwapChain** Chain) {
  *Chain = nullptr;
  if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
  auto* chain = new TSwapChain(Core, Params);
  chain->SetLostFlag(Lost);
  if (HRESULT r = chain->Make(); r != D3D_OK) {
    chain->Release();
    return r;
  }
  *Chain = chain;
  return D3D_OK;
}

// ---- The device and its swap chains --------------------------------------------

HRESULT TDevice::Make(const D3DPRESENT_PARAMETERS& Params) {
  if (HRESULT r = MakeSwapChain(Core_, Params, Lost_, &Implicit_); r != D3D_OK) return r;
  SetTarget(Implicit_->BackBuffer());
  return D3D_OK;
}

HRESULT TDevice::CheckDeviceState(HWND) {
  TGuard guard(DeviceLock());
  if (HRESULT r = TakeInjected(TCallKind::CheckDeviceState); r != D3D_OK) {
    if (IsLoss(r)) *Lost_ = true;
    return r;
  }
  if (!*Lost_ && Core_->ResetReported()) *Lost_ = true;
  return *Lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT TDevice::ResetEx(D3DPRESENT_PARAMETERS* Params, const D3DDISPLAYMODE*) {
  TGuard guard(DeviceLock());
  if (!Params) return D3DERR_INVALIDCALL;
  // A failed reset leaves the device lost until a reset succeeds: its old
  // back buffer may be gone, so it must not pass for a working device.
  if (HRESULT r = TakeInjected(TCallKind::Reset); r != D3D_OK) {
    *Lost_ = true;
    return r;
  }
  SetTarget(nullptr);
  // The old back buffer goes first, so that a budget that holds one holds the new one too.
  if (Implicit_) Implicit_->Release();
  Implicit_ = nullptr;
  if (HRESULT r = MakeSwapChain(Core_, *Params, Lost_, &Implicit_); r != D3D_OK) {
    *Lost_ = true;
    return r;
  }
  SetTarget(Implicit_->BackBuffer());
  *Lost_ = false;
  return D3D_OK;
}

HRESULT TDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* Params, IDirect3DSwapChain9** SwapChain) {
  TGuard guard(DeviceLock());
  if (!Params || !SwapChain) return D3DERR_INVALIDCALL;
  if (*Lost_) return D3DERR_DEVICELOST;
  TSwapChain* chain = nullptr;
  HRESULT r = MakeSwapChain(Core_, *Params, Lost_, &chain);
  *SwapChain = chain;
  return r;
}

HRESULT TDevice::GetSwapChain(uint32_t Index, IDirect3DSwapChain9** SwapChain) {
  TGuard guard(DeviceLock());
  if (!SwapChain || Index != 0 || !Implicit_) return D3DERR_INVALIDCALL;
  Implicit_->AddRef();
  *SwapChain = Implicit_;
  return D3D_OK;
}

HRESULT TDevice::GetBackBuffer(uint32_t SwapChain, uint32_t Index, D3DBACKBUFFER_TYPE Type,
                               IDirect3DSurface9** Surface) {
  TGuard guard(DeviceLock());
  if (SwapChain != 0 || !Implicit_) return D3DERR_INVALIDCALL;
  return Implicit_->GetBackBuffer(Index, Type, Surface);
}

HRESULT TDevice::SetRenderTarget(uint32_t Index, IDirect3DSurface9* Surface) {
  TGuard guard(DeviceLock());
  auto* target = dynamic_cast<TSurface*>(Surface);
  if (Index != 0 || !target || !target->Drawable() || target->Core() != Core_.get())
    return D3DERR_INVALIDCALL;
  SetTarget(target);
  return D3D_OK;
}

HRESULT TDevice::GetRenderTarget(uint32_t Index, IDirect3DSurface9** Surface) {
  TGuard guard(DeviceLock());
  if (Index != 0 || !Surface || !Target_) return D3DERR_INVALIDCALL;
  Target_->AddRef();
  *Surface = Target_;
  return D3D_OK;
}

HRESULT TDevice::BeginScene() {
  TGuard guard(DeviceLock());
  if (InScene_) return D3DERR_INVALIDCALL;
  InScene_ = true;
  return D3D_OK;
}

HRESULT TDevice::EndScene() {
  TGuard guard(DeviceLock());
  if (!InScene_) return D3DERR_INVALIDCALL;
  InScene_ = false;
  return D3D_OK;
}

HRESULT TDevice::Present(const RECT* SourceRect, const RECT* DestRect, HWND DestWindow,
                         const void* DirtyRegion) {
  TGuard guard(DeviceLock());
  if (!Implicit_) return D3DERR_INVALIDCALL;
  return Implicit_->Present(SourceRect, DestRect, DestWindow, DirtyRegion, 0);
}

TDevice::~TDevice() {
  TGuard guard(DeviceLock());
  SetTarget(nullptr);
  for (auto*& texture : Textures_) Hold(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
  Hold(Stream_, static_cast<TVertexBuffer*>(nullptr));
  Hold(PixelShader_, static_cast<TPixelShader*>(nullptr));
  Hold(VertexShader_, static_cast<TVertexShader*>(nullptr));
  if (Implicit_) Implicit_->Release();
}

// A new target brings the viewport to its size; setting the same one again keeps it.
void TDevice::SetTarget(TSurface* Surface) {
  if (Surface == Target_) return;
  if (Surface) Surface->AddRef();
  if (Target_) Target_->Release();
  Target_ = Surface;
  ViewportToTarget();
}

}  // namespace internal

using namespace internal;

namespace {

uint32_t VendorIdOf(const std::string& Vendor) {
  std::string v = Vendor;
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (v.find("intel") != std::string::npos) return 0x8086;
  if (v.find("nvidia") != std::string::npos) return 0x10DE;
  if (v.find("amd") != std::string::npos || v.find("ati ") != std::string::npos) return 0x1002;
  return 0;
}

// ---- The Direct3D object ------------------------------------------------------

class TDirect3D final : public IDirect3D9Ex {
 public:
  explicit TDirect3D(TDisplay* Display) : Display_(Display) {}

  uint32_t GetAdapterCount() override { return uint32_t(std::max(1, platform::GetMonitorCount())); }

  HRESULT GetAdapterIdentifier(uint32_t Adapter, uint32_t, D3DADAPTER_IDENTIFIER9* Identifier) override {
    TGuard guard(DeviceLock());
    if (!Identifier || Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    *Identifier = D3DADAPTER_IDENTIFIER9{};
    std::snprintf(Identifier->Driver, sizeof Identifier->Driver, "%s", Display_->Vendor.c_str());
    std::snprintf(Identifier->Description, sizeof Identifier->Description, "%s", Display_->Renderer.c_str());
    Identifier->VendorId = VendorIdOf(Display_->Vendor);
    if (auto it = Hooks().Overrides.find(Adapter); it != Hooks().Overrides.end())
      Identifier->VendorId = it->second.VendorId;
    return D3D_OK;
  }

  HRESULT GetDeviceCaps(uint32_t Adapter, D3DDEVTYPE Type, D3DCAPS9* Caps) override {
    TGuard guard(DeviceLock());
    if (!Caps || Adapter >= GetAdapterCount() || Type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (HRESULT r = TakeInjected(TCallKind::GetCaps); r != D3D_OK) return r;
    *Caps = D3DCAPS9{};
    Caps->AdapterOrdinal = Adapter;
    if (Display_->Core33) {
      // A 3.3 core context runs every shader of the layer, in software or not.
      Caps->DevCaps = D3DDEVCAPS_HWRASTERIZATION;
      Caps->VertexShaderVersion = 0xFFFE0300u;
      Caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
      Caps->MaxTextureWidth = Caps->MaxTextureHeight = uint32_t(Display_->MaxTextureSize);
      Caps->MaxAnisotropy = uint32_t(Display_->MaxAnisotropy);
      Caps->RasterCaps =
          D3DPRASTERCAPS_MIPMAPLODBIAS | (Caps->MaxAnisotropy > 1 ? D3DPRASTERCAPS_ANISOTROPY : 0);
    }
    if (auto it = Hooks().Overrides.find(Adapter); it != Hooks().Overrides.end())
      Caps->PixelShaderVersion = it->second.PixelShaderVersion;
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(uint32_t Adapter, D3DDISPLAYMODE* Mode) override {
    platform::TMonitorInfo info;
    if (!Mode || !platform::GetMonitorInfo(int32_t(Adapter), info)) return D3DERR_INVALIDCALL;
    Mode->Width = uint32_t(std::max(0, info.Bounds.Right - info.Bounds.Left));
    Mode->Height = uint32_t(std::max(0, info.Bounds.Bottom - info.Bounds.Top));
    Mode->RefreshRate = uint32_t(std::max(0, info.RefreshRate));
    Mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
  }

  HMONITOR GetAdapterMonitor(uint32_t Adapter) override {
    return Adapter < uint32_t(platform::GetMonitorCount()) ? HMONITOR(Adapter) + 1 : 0;
  }

  HRESULT CheckDeviceFormat(uint32_t Adapter, D3DDEVTYPE, D3DFORMAT, uint32_t, D3DRESOURCETYPE,
                            D3DFORMAT CheckFormat) override {
    if (Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (!Display_->Core33) return D3DERR_NOTAVAILABLE;
    switch (CheckFormat) {
      case D3DFMT_A8R8G8B8:
      case D3DFMT_X8R8G8B8:
      case D3DFMT_R5G6B5:
      case D3DFMT_L8:
      case D3DFMT_A16B16G16R16:
        return D3D_OK;
      default:
        return D3DERR_NOTAVAILABLE;
    }
  }

  HRESULT CreateDeviceEx(uint32_t Adapter, D3DDEVTYPE Type, HWND FocusWindow, uint32_t,
                         D3DPRESENT_PARAMETERS* Params, D3DDISPLAYMODE*,
                         IDirect3DDevice9Ex** Device) override {
    TGuard guard(DeviceLock());
    if (!Device || !Params || Adapter >= GetAdapterCount() || Type != D3DDEVTYPE_HAL)
      return D3DERR_INVALIDCALL;
    *Device = nullptr;
    if (HRESULT r = TakeInjected(TCallKind::CreateDevice); r != D3D_OK) return r;
    if (!Display_->Core33) return D3DERR_NOTAVAILABLE;
    auto* device = new TDevice(std::make_shared<TDeviceCore>(Display_));
    // Without a device window the implicit swap chain shows in the focus window.
    D3DPRESENT_PARAMETERS params = *Params;
    if (!params.hDeviceWindow) params.hDeviceWindow = FocusWindow;
    if (HRESULT r = device->Make(params); r != D3D_OK) {
      device->Release();
      return r;
    }
    *Device = device;
    return D3D_OK;
  }

 private:
  TDisplay* Display_;
};

}  // namespace

HRESULT Direct3DCreate9Ex(uint32_t SdkVersion, IDirect3D9Ex** Object) {
  if (!Object) return D3DERR_INVALIDCALL;
  *Object = nullptr;
  if ((SdkVersion & ~D3D_SDK_DEBUG_BIT) != D3D_SDK_VERSION) return D3DERR_INVALIDCALL;
  TGuard guard(DeviceLock());
  TDisplay* display = GetDisplay();
  if (!display) return D3DERR_NOTAVAILABLE;
  *Object = new TDirect3D(display);
  return D3D_OK;
}

void InjectResult(TCallKind Kind, HRESULT Result, int32_t Count) {
  if (Kind >= TCallKind::Count) return;
  TGuard guard(DeviceLock());
  Hooks().Injections[size_t(Kind)] = TInjection{Result, std::max(0, Count)};
}

void ResetTestHooks() {
  TGuard guard(DeviceLock());
  THooks& hooks = Hooks();
  hooks.Injections = {};
  hooks.Budget = -1;
  hooks.Overrides.clear();
}

void SetVideoMemoryBudget(int64_t Bytes) {
  TGuard guard(DeviceLock());
  Hooks().Budget = Bytes < 0 ? -1 : Bytes;
}

int64_t VideoMemoryInUse() {
  TGuard guard(DeviceLock());
  return Hooks().InUse;
}

void SetAdapterOverride(uint32_t Adapter, int64_t VendorId, uint32_t PixelShaderVersion) {
  TGuard guard(DeviceLock());
  if (VendorId < 0)
    Hooks().Overrides.erase(Adapter);
  else
    Hooks().Overrides[Adapter] = TAdapterOverride{uint32_t(VendorId), PixelShaderVersion};
}

int32_t FixedFunctionProgramCount() {
  TGuard guard(DeviceLock());
  return FixedProgramsMade();
}

std::string GlVendor() {
  TGuard guard(DeviceLock());
  TDisplay* display = GetDisplay();
  return display ? display->Vendor : std::string();
}

std::string GlRenderer() {
  TGuard guard(DeviceLock());
  TDisplay* display = GetDisplay();
  return display ? display->Renderer : std::string();
}

}  // namespace platform::d3d9
