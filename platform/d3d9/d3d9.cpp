#include "platform/d3d9/d3d9.h"

#include "platform/d3d9/d3d9_shaders.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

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

namespace {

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

bool IsLoss(HRESULT Result) { return Result == D3DERR_DEVICELOST || Result == D3DERR_DEVICENOTRESET; }

HRESULT ReserveVideoMemory(int64_t Bytes) {
  THooks& hooks = Hooks();
  if (hooks.Budget >= 0 && hooks.InUse + Bytes > hooks.Budget) return D3DERR_OUTOFVIDEOMEMORY;
  hooks.InUse += Bytes;
  return D3D_OK;
}

void ReturnVideoMemory(int64_t Bytes) { Hooks().InUse -= Bytes; }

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

GLuint CompileShader(GLenum Kind, const char* Source) {
  GLuint shader = glCreateShader(Kind);
  glShaderSource(shader, 1, &Source, nullptr);
  glCompileShader(shader);
  return shader;
}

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

const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};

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

uint32_t VendorIdOf(const std::string& Vendor) {
  std::string v = Vendor;
  std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (v.find("intel") != std::string::npos) return 0x8086;
  if (v.find("nvidia") != std::string::npos) return 0x10DE;
  if (v.find("amd") != std::string::npos || v.find("ati ") != std::string::npos) return 0x1002;
  return 0;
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
  ~TDeviceCore() {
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
  TDeviceCore(const TDeviceCore&) = delete;
  TDeviceCore& operator=(const TDeviceCore&) = delete;

  TDisplay* Display() const { return Display_; }

  // Makes this thread's context of the device current (with Surface as its
  // draw surface, none by default). Null when no context can be made.
  TContext* Bind(EGLSurface Surface = EGL_NO_SURFACE) {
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

  // This thread's FBO drawing into Texture (made on first need), bound for drawing and reading.
  bool BindTarget(GLuint Texture) { return BindTargetAs(GL_FRAMEBUFFER, Texture); }

  // The same for one binding point (GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER or both).
  bool BindTargetAs(GLenum Point, GLuint Texture) {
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
  void DeleteTexture(GLuint Texture) {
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
  bool ResetReported() {
    if (!Display_->GetResetStatus || !Bind()) return false;
    return Display_->GetResetStatus() != GL_NO_ERROR;
  }

 private:
  TDisplay* Display_;
  std::map<std::thread::id, TContext> Contexts_;
};

using TCoreRef = std::shared_ptr<TDeviceCore>;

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

// ---- Formats -------------------------------------------------------------------

// How a format lives in GL: the internal format, the upload and read-back
// format and type (memory order as it stands), and the swizzle that makes
// sampling read R, G, B, A. 32-bit formats keep their memory order B, G, R, A
// in GL's R, G, B, A; the others are stored in GL's own order.
struct TGlFormat {
  GLint Internal = GL_RGBA8;
  GLenum Format = GL_RGBA, Type = GL_UNSIGNED_BYTE;
  GLint Swizzle[4] = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
  bool Swapped = true;  // GL's R holds blue: fragment outputs are swapped into it
};

bool KnownFormat(D3DFORMAT Format) {
  switch (Format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_L8:
    case D3DFMT_R5G6B5:
    case D3DFMT_A16B16G16R16:
      return true;
    default:
      return false;
  }
}

TGlFormat GlFormatOf(D3DFORMAT Format) {
  TGlFormat f;
  switch (Format) {
    case D3DFMT_X8R8G8B8:
      // Stored with an alpha channel kept at 1 (see KeepOpaque): reading
      // GL_RGBA back from GL_RGB8 converts every pixel, from GL_RGBA8 it is a copy.
      f.Swizzle[3] = GL_ONE;
      break;
    case D3DFMT_L8:
      f = TGlFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}, false};
      break;
    case D3DFMT_R5G6B5:
      f = TGlFormat{GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, false};
      break;
    case D3DFMT_A16B16G16R16:
      f = TGlFormat{GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
      break;
    default:
      break;
  }
  return f;
}

// Sets the alpha of the rectangle (GL coordinates) of level 0 of Texture, an
// X8R8G8B8 one, to 1, after something that wrote alpha into it; leaves the
// colour mask all on and the scissor test off, as every other path expects.
// A draw into such a target masks alpha instead (DrawPrimitive).
void KeepOpaque(TDeviceCore& Core, GLuint Texture, GLint X, GLint Y, GLsizei Width, GLsizei Height) {
  if (Width <= 0 || Height <= 0 || !Core.BindTarget(Texture)) return;
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glEnable(GL_SCISSOR_TEST);
  glScissor(X, Y, Width, Height);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

bool IsTargetFormat(D3DFORMAT Format) { return IsBackBufferFormat(Format) || Format == D3DFMT_A16B16G16R16; }

// Unpack settings for rows of Width pixels lying Pitch bytes apart.
void SetUnpackRows(uint32_t BytesPerPixel, int32_t Pitch) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(uint32_t(Pitch) / BytesPerPixel));
}

// ---- Surfaces ----------------------------------------------------------------

// A surface: host memory (system-memory pool) or a GL texture level. A level
// of a texture counts its references on the texture (its container).
class TSurface final : public IDirect3DSurface9 {
 public:
  TSurface(TCoreRef Core, D3DSURFACE_DESC Desc) : Core_(std::move(Core)), Desc_(Desc) {}

  // Under DeviceLock: reserves the memory and makes the pixels. Answers the result.
  HRESULT Make(bool Sampled = false) {
    Bytes_ = int64_t(Desc_.Width) * Desc_.Height * BytesPerPixel(Desc_.Format);
    if (Desc_.Pool == D3DPOOL_SYSTEMMEM) {
      Memory_.assign(size_t(Bytes_), 0);
      return D3D_OK;
    }
    if (HRESULT r = ReserveVideoMemory(Bytes_); r != D3D_OK) {
      Bytes_ = 0;
      return r;
    }
    if (!Core_->Bind()) return D3DERR_NOTAVAILABLE;
    const TGlFormat f = GlFormatOf(Desc_.Format);
    glGenTextures(1, &Texture_);
    OwnsTexture_ = true;
    glBindTexture(GL_TEXTURE_2D, Texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (Sampled) glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.Swizzle);
    glTexImage2D(GL_TEXTURE_2D, 0, f.Internal, GLsizei(Desc_.Width), GLsizei(Desc_.Height), 0, f.Format,
                 f.Type, nullptr);
    if (glGetError() != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
    if (Desc_.Format == D3DFMT_X8R8G8B8)
      KeepOpaque(*Core_, Texture_, 0, 0, GLsizei(Desc_.Width), GLsizei(Desc_.Height));
    return D3D_OK;
  }

  // A level of Container's GL texture (not owned) or host memory of its own.
  void MakeLevelOf(IUnknown* Container, GLuint Texture, uint32_t Level) {
    Container_ = Container;
    Texture_ = Texture;
    Level_ = Level;
    if (Desc_.Pool == D3DPOOL_SYSTEMMEM)
      Memory_.assign(size_t(Desc_.Width) * Desc_.Height * BytesPerPixel(Desc_.Format), 0);
  }

  uint32_t AddRef() override { return Container_ ? Container_->AddRef() : IUnknown::AddRef(); }
  uint32_t Release() override { return Container_ ? Container_->Release() : IUnknown::Release(); }
  // The container drops its own levels.
  void ReleaseLevel() { IUnknown::Release(); }

  HRESULT GetDesc(D3DSURFACE_DESC* Desc) override {
    if (!Desc) return D3DERR_INVALIDCALL;
    *Desc = Desc_;
    return D3D_OK;
  }

  // Host memory only, so no device lock: any thread may fill it.
  HRESULT LockRect(D3DLOCKED_RECT* Locked, const RECT* Rect, uint32_t) override {
    if (!Locked || Desc_.Pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    RECT r{0, 0, int32_t(Desc_.Width), int32_t(Desc_.Height)};
    if (Rect) {
      if (Rect->left < 0 || Rect->top < 0 || Rect->right > r.right || Rect->bottom > r.bottom ||
          Rect->left >= Rect->right || Rect->top >= Rect->bottom)
        return D3DERR_INVALIDCALL;
      r = *Rect;
    }
    if (IsLocked_.exchange(true)) return D3DERR_INVALIDCALL;
    const int32_t pitch = Pitch();
    Locked->Pitch = pitch;
    Locked->pBits =
        Memory_.data() + size_t(r.top) * size_t(pitch) + size_t(r.left) * BytesPerPixel(Desc_.Format);
    return D3D_OK;
  }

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
  ~TSurface() override {
    TGuard guard(DeviceLock());
    if (Texture_ && OwnsTexture_) Core_->DeleteTexture(Texture_);
    if (Desc_.Pool == D3DPOOL_DEFAULT) ReturnVideoMemory(Bytes_);
  }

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
                         TSurface** Surface, bool Sampled = false) {
  *Surface = nullptr;
  if (Width == 0 || Height == 0 || Width > uint32_t(Core->Display()->MaxTextureSize) ||
      Height > uint32_t(Core->Display()->MaxTextureSize) || !IsTargetFormat(Format))
    return D3DERR_INVALIDCALL;
  auto* surface = new TSurface(Core, D3DSURFACE_DESC{Format, D3DPOOL_DEFAULT, Width, Height});
  if (HRESULT r = surface->Make(Sampled); r != D3D_OK) {
    surface->Release();
    return r;
  }
  *Surface = surface;
  return D3D_OK;
}

// Reads rows [Top, Top + Rows) of the bound render target into Dest, Pitch bytes apart.
void ReadRows(TSurface& Target, int32_t Top, int32_t Rows, void* Dest, int32_t Pitch) {
  const TGlFormat f = GlFormatOf(Target.Desc().Format);
  const uint32_t bpp = BytesPerPixel(Target.Desc().Format);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(uint32_t(Pitch) / bpp));
  glReadPixels(0, Top, GLsizei(Target.Desc().Width), Rows, f.Format, f.Type, Dest);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// ---- Swap chains ---------------------------------------------------------------

// Back-buffer sides of the parameters: a zero side (window-sized in the
// interface) becomes 1, since the layer always sizes its windows itself.
void NormaliseParams(D3DPRESENT_PARAMETERS& P) {
  P.BackBufferWidth = std::max<uint32_t>(P.BackBufferWidth, 1);
  P.BackBufferHeight = std::max<uint32_t>(P.BackBufferHeight, 1);
  if (P.BackBufferFormat == D3DFMT_UNKNOWN) P.BackBufferFormat = D3DFMT_X8R8G8B8;
}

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

// ---- Textures ------------------------------------------------------------------

bool IsFullChainLevel(uint32_t Width, uint32_t Height, uint32_t Level) {
  return Level == 0 || (Width >> Level) > 0 || (Height >> Level) > 0;
}

uint32_t FullChainLength(uint32_t Width, uint32_t Height) {
  uint32_t levels = 1;
  while (IsFullChainLevel(Width, Height, levels)) ++levels;
  return levels;
}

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
  HRESULT Make() {
    for (uint32_t i = 0; i < Levels_.size(); ++i) {
      D3DSURFACE_DESC desc{Format_, Pool_, std::max(Width_ >> i, 1u), std::max(Height_ >> i, 1u)};
      Levels_[i] = new TSurface(Core_, desc);
    }
    if (Pool_ == D3DPOOL_SYSTEMMEM) {
      for (TSurface* level : Levels_) level->MakeLevelOf(this, 0, 0);
      return D3D_OK;
    }
    for (TSurface* level : Levels_)
      Bytes_ += int64_t(level->Desc().Width) * level->Desc().Height * BytesPerPixel(Format_);
    if (HRESULT r = ReserveVideoMemory(Bytes_); r != D3D_OK) {
      Bytes_ = 0;
      return r;
    }
    if (!Core_->Bind()) return D3DERR_NOTAVAILABLE;
    const TGlFormat f = GlFormatOf(Format_);
    glGenTextures(1, &Texture_);
    glBindTexture(GL_TEXTURE_2D, Texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(Levels_.size() - 1));
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.Swizzle);
    for (uint32_t i = 0; i < Levels_.size(); ++i) {
      glTexImage2D(GL_TEXTURE_2D, GLint(i), f.Internal, GLsizei(Levels_[i]->Desc().Width),
                   GLsizei(Levels_[i]->Desc().Height), 0, f.Format, f.Type, nullptr);
      Levels_[i]->MakeLevelOf(this, Texture_, i);
    }
    // Level 0 can be read back and drawn into; the others are only sampled (alpha swizzled to 1).
    if (glGetError() != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
    if (Format_ == D3DFMT_X8R8G8B8) KeepOpaque(*Core_, Texture_, 0, 0, GLsizei(Width_), GLsizei(Height_));
    // Other threads' contexts of the group see the new object only after a flush.
    glFlush();
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
  }

  uint32_t GetLevelCount() override { return uint32_t(Levels_.size()); }
  void PreLoad() override {}

  HRESULT GetLevelDesc(uint32_t Level, D3DSURFACE_DESC* Desc) override {
    if (Level >= Levels_.size()) return D3DERR_INVALIDCALL;
    return Levels_[Level]->GetDesc(Desc);
  }
  HRESULT GetSurfaceLevel(uint32_t Level, IDirect3DSurface9** Surface) override {
    if (!Surface || Level >= Levels_.size()) return D3DERR_INVALIDCALL;
    AddRef();
    *Surface = Levels_[Level];
    return D3D_OK;
  }
  HRESULT LockRect(uint32_t Level, D3DLOCKED_RECT* Locked, const RECT* Rect, uint32_t Flags) override {
    if (Level >= Levels_.size()) return D3DERR_INVALIDCALL;
    return Levels_[Level]->LockRect(Locked, Rect, Flags);
  }
  HRESULT UnlockRect(uint32_t Level) override {
    if (Level >= Levels_.size()) return D3DERR_INVALIDCALL;
    return Levels_[Level]->UnlockRect();
  }

  TSurface* Level(uint32_t I) const { return Levels_[I]; }
  uint32_t Width() const { return Width_; }
  uint32_t Height() const { return Height_; }
  D3DFORMAT Format() const { return Format_; }
  D3DPOOL Pool() const { return Pool_; }
  GLuint Texture() const { return Texture_; }
  TDeviceCore* Core() const { return Core_.get(); }
  TSamplerCache& Sampler() { return Sampler_; }

 protected:
  ~TTexture() override {
    TGuard guard(DeviceLock());
    for (TSurface* level : Levels_)
      if (level) level->ReleaseLevel();
    if (Texture_) Core_->DeleteTexture(Texture_);
    ReturnVideoMemory(Bytes_);
  }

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

  HRESULT Make() {
    const int64_t bytes = int64_t(Desc_.Width) * Desc_.Height * Desc_.Depth * 4;
    if (Desc_.Pool == D3DPOOL_SYSTEMMEM) {
      Memory_.assign(size_t(bytes), 0);
      return D3D_OK;
    }
    if (HRESULT r = ReserveVideoMemory(bytes); r != D3D_OK) return r;
    Bytes_ = bytes;
    if (!Core_->Bind()) return D3DERR_NOTAVAILABLE;
    const TGlFormat f = GlFormatOf(D3DFMT_A8R8G8B8);
    glGenTextures(1, &Texture_);
    glBindTexture(GL_TEXTURE_3D, Texture_);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, f.Swizzle);
    glTexImage3D(GL_TEXTURE_3D, 0, f.Internal, GLsizei(Desc_.Width), GLsizei(Desc_.Height),
                 GLsizei(Desc_.Depth), 0, f.Format, f.Type, nullptr);
    glFlush();
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
  }

  uint32_t GetLevelCount() override { return 1; }
  void PreLoad() override {}
  HRESULT GetLevelDesc(uint32_t Level, D3DVOLUME_DESC* Desc) override {
    if (Level != 0 || !Desc) return D3DERR_INVALIDCALL;
    *Desc = Desc_;
    return D3D_OK;
  }
  // Host memory only: no device lock.
  HRESULT LockBox(uint32_t Level, D3DLOCKED_BOX* Locked, const D3DBOX* Box, uint32_t) override {
    if (Level != 0 || !Locked || Desc_.Pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    D3DBOX b{0, 0, Desc_.Width, Desc_.Height, 0, Desc_.Depth};
    if (Box) {
      if (Box->Right > Desc_.Width || Box->Bottom > Desc_.Height || Box->Back > Desc_.Depth ||
          Box->Left >= Box->Right || Box->Top >= Box->Bottom || Box->Front >= Box->Back)
        return D3DERR_INVALIDCALL;
      b = *Box;
    }
    if (IsLocked_.exchange(true)) return D3DERR_INVALIDCALL;
    Locked->RowPitch = int32_t(Desc_.Width * 4);
    Locked->SlicePitch = int32_t(Desc_.Width * Desc_.Height * 4);
    Locked->pBits = Memory_.data() + size_t(b.Front) * size_t(Locked->SlicePitch) +
                    size_t(b.Top) * size_t(Locked->RowPitch) + size_t(b.Left) * 4;
    return D3D_OK;
  }
  HRESULT UnlockBox(uint32_t Level) override {
    if (Level != 0) return D3DERR_INVALIDCALL;
    return IsLocked_.exchange(false) ? D3D_OK : D3DERR_INVALIDCALL;
  }

  const D3DVOLUME_DESC& Desc() const { return Desc_; }
  GLuint Texture() const { return Texture_; }
  const uint8_t* Memory() const { return Memory_.data(); }
  TDeviceCore* Core() const { return Core_.get(); }
  TSamplerCache& Sampler() { return Sampler_; }

 protected:
  ~TVolume() override {
    TGuard guard(DeviceLock());
    if (Texture_) Core_->DeleteTexture(Texture_);
    ReturnVideoMemory(Bytes_);
  }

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

  HRESULT Make() {
    if (HRESULT r = ReserveVideoMemory(int64_t(Memory_.size())); r != D3D_OK) return r;
    Bytes_ = int64_t(Memory_.size());
    if (!Core_->Bind()) return D3DERR_NOTAVAILABLE;
    glGenBuffers(1, &Buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, Buffer_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Memory_.size()), nullptr, GL_DYNAMIC_DRAW);
    Dirty_ = true;
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
  }

  HRESULT Lock(uint32_t Offset, uint32_t Size, void** Data, uint32_t) override {
    TGuard guard(DeviceLock());
    if (!Data) return D3DERR_INVALIDCALL;
    *Data = nullptr;
    if (Size == 0) Size = Offset <= Memory_.size() ? uint32_t(Memory_.size()) - Offset : 0;
    if (Locked_ || uint64_t(Offset) + Size > Memory_.size() || Size == 0) return D3DERR_INVALIDCALL;
    Locked_ = true;
    *Data = Memory_.data() + Offset;
    return D3D_OK;
  }
  HRESULT Unlock() override {
    TGuard guard(DeviceLock());
    if (!Locked_) return D3DERR_INVALIDCALL;
    Locked_ = false;
    Dirty_ = true;
    return D3D_OK;
  }

  // Under DeviceLock with a context bound: binds the GL buffer, uploaded when changed.
  void BindForDraw() {
    glBindBuffer(GL_ARRAY_BUFFER, Buffer_);
    if (!Dirty_) return;
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(Memory_.size()), Memory_.data());
    Dirty_ = false;
  }
  uint32_t Length() const { return uint32_t(Memory_.size()); }
  TDeviceCore* Core() const { return Core_.get(); }

 protected:
  ~TVertexBuffer() override {
    TGuard guard(DeviceLock());
    if (Buffer_ && Core_->Bind()) glDeleteBuffers(1, &Buffer_);
    ReturnVideoMemory(Bytes_);
  }

 private:
  TCoreRef Core_;
  std::vector<uint8_t> Memory_;
  GLuint Buffer_ = 0;
  int64_t Bytes_ = 0;
  bool Locked_ = false, Dirty_ = false;
};

// ---- Programs -------------------------------------------------------------------

// Compiles Source; 0 when it does not compile.
GLuint CompileChecked(GLenum Kind, const std::string& Source) {
  GLuint shader = CompileShader(Kind, Source.c_str());
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// A linked program of the share group with the locations the device sets.
struct TProgram {
  GLuint Program = 0;
  GLint Matrix = -1, Viewport = -1, Swap = -1, Constants = -1, VertexConstants = -1;
};

// Programs and fixed-function shaders live in the share group (the process's):
// made once under DeviceLock, kept for the process.
struct TProgramCache {
  GLuint FixedVertex = 0;
  std::map<TStageKey, GLuint> FixedFragments;
  std::map<std::pair<GLuint, GLuint>, TProgram> Programs;  // (vertex, fragment) shader -> program
};
TProgramCache& Programs() {
  static auto* cache = new TProgramCache;
  return *cache;
}

int32_t FixedProgramsMade() { return int32_t(Programs().FixedFragments.size()); }

// The program of two compiled shaders, linked on first use; nil when linking fails.
const TProgram* ProgramOf(GLuint Vertex, GLuint Fragment) {
  auto [it, made] = Programs().Programs.try_emplace({Vertex, Fragment});
  TProgram& p = it->second;
  if (!made) return p.Program ? &p : nullptr;
  p.Program = glCreateProgram();
  glAttachShader(p.Program, Vertex);
  glAttachShader(p.Program, Fragment);
  glLinkProgram(p.Program);
  GLint linked = 0;
  glGetProgramiv(p.Program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteProgram(p.Program);
    p.Program = 0;
    return nullptr;
  }
  glUseProgram(p.Program);
  for (int i = 0; i < 8; ++i) {
    const char name[3] = {'s', char('0' + i), 0};
    if (GLint at = glGetUniformLocation(p.Program, name); at >= 0) glUniform1i(at, i);
  }
  p.Matrix = glGetUniformLocation(p.Program, "xylMatrix");
  p.Viewport = glGetUniformLocation(p.Program, "xylViewport");
  p.Swap = glGetUniformLocation(p.Program, "xylSwap");
  p.Constants = glGetUniformLocation(p.Program, "c");
  p.VertexConstants = glGetUniformLocation(p.Program, "xylVc");
  return &p;
}

// Forgets the programs made with Shader (it is being deleted).
void ForgetShader(GLuint Shader) {
  auto& programs = Programs().Programs;
  for (auto it = programs.begin(); it != programs.end();) {
    if (it->first.first == Shader || it->first.second == Shader) {
      if (it->second.Program) glDeleteProgram(it->second.Program);
      it = programs.erase(it);
    } else {
      ++it;
    }
  }
}

GLuint FixedFragmentShader(const TStageKey& Key) {
  auto [it, made] = Programs().FixedFragments.try_emplace(Key, 0);
  if (made) it->second = CompileChecked(GL_FRAGMENT_SHADER, FixedFragmentSource(Key));
  return it->second;
}

GLuint FixedVertexShader() {
  TProgramCache& cache = Programs();
  if (!cache.FixedVertex) cache.FixedVertex = CompileChecked(GL_VERTEX_SHADER, FixedVertexSource());
  return cache.FixedVertex;
}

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

  HRESULT Make(const D3DPRESENT_PARAMETERS& Params) {
    if (HRESULT r = MakeSwapChain(Core_, Params, Lost_, &Implicit_); r != D3D_OK) return r;
    SetTarget(Implicit_->BackBuffer());
    return D3D_OK;
  }

  HRESULT CheckDeviceState(HWND) override {
    TGuard guard(DeviceLock());
    if (HRESULT r = TakeInjected(TCallKind::CheckDeviceState); r != D3D_OK) {
      if (IsLoss(r)) *Lost_ = true;
      return r;
    }
    if (!*Lost_ && Core_->ResetReported()) *Lost_ = true;
    return *Lost_ ? D3DERR_DEVICENOTRESET : D3D_OK;
  }

  HRESULT ResetEx(D3DPRESENT_PARAMETERS* Params, const D3DDISPLAYMODE*) override {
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

  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* Params, IDirect3DSwapChain9** SwapChain) override {
    TGuard guard(DeviceLock());
    if (!Params || !SwapChain) return D3DERR_INVALIDCALL;
    if (*Lost_) return D3DERR_DEVICELOST;
    TSwapChain* chain = nullptr;
    HRESULT r = MakeSwapChain(Core_, *Params, Lost_, &chain);
    *SwapChain = chain;
    return r;
  }

  HRESULT GetSwapChain(uint32_t Index, IDirect3DSwapChain9** SwapChain) override {
    TGuard guard(DeviceLock());
    if (!SwapChain || Index != 0 || !Implicit_) return D3DERR_INVALIDCALL;
    Implicit_->AddRef();
    *SwapChain = Implicit_;
    return D3D_OK;
  }

  HRESULT GetBackBuffer(uint32_t SwapChain, uint32_t Index, D3DBACKBUFFER_TYPE Type,
                        IDirect3DSurface9** Surface) override {
    TGuard guard(DeviceLock());
    if (SwapChain != 0 || !Implicit_) return D3DERR_INVALIDCALL;
    return Implicit_->GetBackBuffer(Index, Type, Surface);
  }

  HRESULT SetRenderTarget(uint32_t Index, IDirect3DSurface9* Surface) override {
    TGuard guard(DeviceLock());
    auto* target = dynamic_cast<TSurface*>(Surface);
    if (Index != 0 || !target || !target->Drawable() || target->Core() != Core_.get())
      return D3DERR_INVALIDCALL;
    SetTarget(target);
    return D3D_OK;
  }

  HRESULT GetRenderTarget(uint32_t Index, IDirect3DSurface9** Surface) override {
    TGuard guard(DeviceLock());
    if (Index != 0 || !Surface || !Target_) return D3DERR_INVALIDCALL;
    Target_->AddRef();
    *Surface = Target_;
    return D3D_OK;
  }

  HRESULT BeginScene() override {
    TGuard guard(DeviceLock());
    if (InScene_) return D3DERR_INVALIDCALL;
    InScene_ = true;
    return D3D_OK;
  }

  HRESULT EndScene() override {
    TGuard guard(DeviceLock());
    if (!InScene_) return D3DERR_INVALIDCALL;
    InScene_ = false;
    return D3D_OK;
  }

  HRESULT Clear(uint32_t Count, const RECT* Rects, uint32_t Flags, uint32_t Colour, float,
                uint32_t) override {
    TGuard guard(DeviceLock());
    if (HRESULT r = TakeInjected(TCallKind::Clear); r != D3D_OK) {
      if (IsLoss(r)) *Lost_ = true;
      return r;
    }
    if (*Lost_) return D3DERR_DEVICELOST;
    if ((Count > 0 && !Rects) || !Target_) return D3DERR_INVALIDCALL;
    if (!(Flags & D3DCLEAR_TARGET)) return D3D_OK;
    if (!Core_->BindTarget(Target_->Texture())) return D3DERR_INVALIDCALL;
    // Memory order B, G, R, A sits in GL's R, G, B, A channels.
    const float a = float(Colour >> 24) / 255.0f, r = float((Colour >> 16) & 0xFF) / 255.0f;
    const float g = float((Colour >> 8) & 0xFF) / 255.0f, b = float(Colour & 0xFF) / 255.0f;
    const float alpha = Target_->Desc().Format == D3DFMT_X8R8G8B8 ? 1.0f : a;
    if (GlFormatOf(Target_->Desc().Format).Swapped)
      glClearColor(b, g, r, alpha);
    else
      glClearColor(r, g, b, alpha);
    // Everything is cut to the viewport: Count 0 clears the whole of it.
    const int64_t vx = Viewport_.X, vy = Viewport_.Y;
    const int32_t w = int32_t(std::min<int64_t>(Target_->Desc().Width, vx + Viewport_.Width));
    const int32_t h = int32_t(std::min<int64_t>(Target_->Desc().Height, vy + Viewport_.Height));
    const RECT whole{int32_t(std::min<int64_t>(vx, w)), int32_t(std::min<int64_t>(vy, h)), w, h};
    if (Count == 0) {
      Rects = &whole;
      Count = 1;
    }
    glEnable(GL_SCISSOR_TEST);
    for (uint32_t i = 0; i < Count; ++i) {
      // Rows are top-down in GL too, so a rectangle's top is its GL y.
      const int32_t left = std::max(Rects[i].left, whole.left), top = std::max(Rects[i].top, whole.top);
      const int32_t right = std::min(Rects[i].right, w), bottom = std::min(Rects[i].bottom, h);
      if (right <= left || bottom <= top) continue;
      glScissor(left, top, right - left, bottom - top);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
  }

  HRESULT Present(const RECT* SourceRect, const RECT* DestRect, HWND DestWindow,
                  const void* DirtyRegion) override {
    TGuard guard(DeviceLock());
    if (!Implicit_) return D3DERR_INVALIDCALL;
    return Implicit_->Present(SourceRect, DestRect, DestWindow, DirtyRegion, 0);
  }

  HRESULT CreateOffscreenPlainSurface(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DPOOL Pool,
                                      IDirect3DSurface9** Surface, void*) override {
    TGuard guard(DeviceLock());
    if (!Surface) return D3DERR_INVALIDCALL;
    *Surface = nullptr;
    if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
    if (Pool != D3DPOOL_SYSTEMMEM) {
      TSurface* target = nullptr;
      HRESULT r = MakeRenderTarget(Core_, Width, Height, Format, &target);
      *Surface = target;
      return r;
    }
    // The same side limit as textures: a bad size is refused before any memory is taken.
    if (Width == 0 || Height == 0 || Width > 16384 || Height > 16384) return D3DERR_INVALIDCALL;
    auto* surface = new TSurface(Core_, D3DSURFACE_DESC{Format, D3DPOOL_SYSTEMMEM, Width, Height});
    surface->Make();
    *Surface = surface;
    return D3D_OK;
  }

  HRESULT GetRenderTargetData(IDirect3DSurface9* RenderTarget, IDirect3DSurface9* Dest) override {
    TGuard guard(DeviceLock());
    auto* source = dynamic_cast<TSurface*>(RenderTarget);
    auto* dest = dynamic_cast<TSurface*>(Dest);
    if (!source || !dest || !source->Drawable() || dest->Desc().Pool != D3DPOOL_SYSTEMMEM ||
        source->Desc().Width != dest->Desc().Width || source->Desc().Height != dest->Desc().Height ||
        BytesPerPixel(dest->Desc().Format) != BytesPerPixel(source->Desc().Format))
      return D3DERR_INVALIDCALL;
    if (HRESULT r = TakeInjected(TCallKind::UpdateTexture); r != D3D_OK) return r;
    if (*Lost_) return D3DERR_DEVICELOST;
    if (!Core_->BindTarget(source->Texture())) return D3DERR_INVALIDCALL;
    ReadRows(*source, 0, int32_t(source->Desc().Height), dest->Memory(), dest->Pitch());
    return D3D_OK;
  }

  HRESULT ReadRenderTarget(IDirect3DSurface9* RenderTarget, int32_t Top, int32_t Rows, void* Dest,
                           int32_t Pitch) override {
    TGuard guard(DeviceLock());
    auto* source = dynamic_cast<TSurface*>(RenderTarget);
    if (!source || !source->Drawable() || BytesPerPixel(source->Desc().Format) != 4 || !Dest || Top < 0 ||
        Rows < 0 || int64_t(Top) + Rows > int64_t(source->Desc().Height) ||
        Pitch < int32_t(source->Desc().Width * 4) || Pitch % 4 != 0)
      return D3DERR_INVALIDCALL;
    if (*Lost_) return D3DERR_DEVICELOST;
    if (Rows == 0) return D3D_OK;
    if (!Core_->BindTarget(source->Texture())) return D3DERR_INVALIDCALL;
    ReadRows(*source, Top, Rows, Dest, Pitch);
    return D3D_OK;
  }

  // ---- Resources ----
  HRESULT CreateTexture(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Usage, D3DFORMAT Format,
                        D3DPOOL Pool, IDirect3DTexture9** Texture, void*) override {
    TGuard guard(DeviceLock());
    if (!Texture) return D3DERR_INVALIDCALL;
    *Texture = nullptr;
    const uint32_t max = uint32_t(Core_->Display()->MaxTextureSize);
    const bool target = Usage == D3DUSAGE_RENDERTARGET;
    if (Width == 0 || Height == 0 || Width > max || Height > max || !KnownFormat(Format) ||
        (Usage != 0 && !target) || (Pool != D3DPOOL_DEFAULT && Pool != D3DPOOL_SYSTEMMEM) ||
        (target && (Pool != D3DPOOL_DEFAULT || !IsTargetFormat(Format) || Levels > 1)))
      return D3DERR_INVALIDCALL;
    const uint32_t chain = FullChainLength(Width, Height);
    if (Levels == 0) Levels = target ? 1 : chain;
    if (Levels > chain) return D3DERR_INVALIDCALL;
    if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
    if (*Lost_ && Pool == D3DPOOL_DEFAULT) return D3DERR_DEVICELOST;
    auto* texture = new TTexture(Core_, Width, Height, Levels, Usage, Format, Pool);
    if (HRESULT r = texture->Make(); r != D3D_OK) {
      texture->Release();
      return r;
    }
    *Texture = texture;
    return D3D_OK;
  }

  HRESULT CreateVolumeTexture(uint32_t Width, uint32_t Height, uint32_t Depth, uint32_t Levels,
                              uint32_t Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DVolumeTexture9** Volume, void*) override {
    TGuard guard(DeviceLock());
    if (!Volume) return D3DERR_INVALIDCALL;
    *Volume = nullptr;
    constexpr uint32_t kMaxSide = 2048;
    if (Width == 0 || Height == 0 || Depth == 0 || Width > kMaxSide || Height > kMaxSide ||
        Depth > kMaxSide || Levels > 1 || Usage != 0 || Format != D3DFMT_A8R8G8B8 ||
        (Pool != D3DPOOL_DEFAULT && Pool != D3DPOOL_SYSTEMMEM))
      return D3DERR_INVALIDCALL;
    if (uint64_t(Width) * Height * Depth * 4 > kMaxVolumeBytes) return D3DERR_OUTOFVIDEOMEMORY;
    if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
    if (*Lost_ && Pool == D3DPOOL_DEFAULT) return D3DERR_DEVICELOST;
    auto* volume = new TVolume(Core_, Width, Height, Depth, Pool);
    if (HRESULT r = volume->Make(); r != D3D_OK) {
      volume->Release();
      return r;
    }
    *Volume = volume;
    return D3D_OK;
  }

  HRESULT UpdateTexture(IDirect3DBaseTexture9* Source, IDirect3DBaseTexture9* Dest) override {
    TGuard guard(DeviceLock());
    if (HRESULT r = TakeInjected(TCallKind::UpdateTexture); r != D3D_OK) {
      if (IsLoss(r)) *Lost_ = true;
      return r;
    }
    if (*Lost_) return D3DERR_DEVICELOST;
    auto* s2 = dynamic_cast<TTexture*>(Source);
    auto* d2 = dynamic_cast<TTexture*>(Dest);
    if (s2 && d2) return Upload(*s2, *d2);
    auto* s3 = dynamic_cast<TVolume*>(Source);
    auto* d3 = dynamic_cast<TVolume*>(Dest);
    if (s3 && d3) return Upload(*s3, *d3);
    return D3DERR_INVALIDCALL;
  }

  HRESULT StretchRect(IDirect3DSurface9* Source, const RECT* SourceRect, IDirect3DSurface9* Dest,
                      const RECT* DestRect, uint32_t Filter) override {
    TGuard guard(DeviceLock());
    auto* source = dynamic_cast<TSurface*>(Source);
    auto* dest = dynamic_cast<TSurface*>(Dest);
    if (!source || !dest || !source->Drawable() || !dest->Drawable() || source->Core() != Core_.get() ||
        dest->Core() != Core_.get() || Filter > D3DTEXF_LINEAR)
      return D3DERR_INVALIDCALL;
    const RECT s = SourceRect ? *SourceRect : WholeOf(*source), d = DestRect ? *DestRect : WholeOf(*dest);
    if (!Inside(s, *source) || !Inside(d, *dest)) return D3DERR_INVALIDCALL;
    if (HRESULT r = TakeInjected(TCallKind::UpdateTexture); r != D3D_OK) {
      if (IsLoss(r)) *Lost_ = true;
      return r;
    }
    if (*Lost_) return D3DERR_DEVICELOST;
    if (!Core_->BindTargetAs(GL_READ_FRAMEBUFFER, source->Texture()) ||
        !Core_->BindTargetAs(GL_DRAW_FRAMEBUFFER, dest->Texture()))
      return D3DERR_INVALIDCALL;
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      Filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    if (dest->Desc().Format == D3DFMT_X8R8G8B8 && source->Desc().Format != D3DFMT_X8R8G8B8) {
      const int32_t left = std::min(d.left, d.right), top = std::min(d.top, d.bottom);
      KeepOpaque(*Core_, dest->Texture(), left, top, std::max(d.left, d.right) - left,
                 std::max(d.top, d.bottom) - top);
    }
    return D3D_OK;
  }

  HRESULT CreateVertexBuffer(uint32_t Length, uint32_t, uint32_t, D3DPOOL, IDirect3DVertexBuffer9** Buffer,
                             void*) override {
    TGuard guard(DeviceLock());
    if (!Buffer) return D3DERR_INVALIDCALL;
    *Buffer = nullptr;
    constexpr uint32_t kMaxBytes = 1u << 29;
    if (Length == 0 || Length > kMaxBytes) return D3DERR_INVALIDCALL;
    if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
    if (*Lost_) return D3DERR_DEVICELOST;
    auto* buffer = new TVertexBuffer(Core_, Length);
    if (HRESULT r = buffer->Make(); r != D3D_OK) {
      buffer->Release();
      return r;
    }
    *Buffer = buffer;
    return D3D_OK;
  }

  HRESULT SetFVF(uint32_t FVF) override {
    TGuard guard(DeviceLock());
    Fvf_ = FVF;
    return D3D_OK;
  }

  HRESULT SetStreamSource(uint32_t Stream, IDirect3DVertexBuffer9* Buffer, uint32_t Offset,
                          uint32_t Stride) override {
    TGuard guard(DeviceLock());
    auto* buffer = dynamic_cast<TVertexBuffer*>(Buffer);
    if (Stream != 0 || (Buffer && (!buffer || buffer->Core() != Core_.get()))) return D3DERR_INVALIDCALL;
    Hold(Stream_, buffer);
    StreamOffset_ = Offset;
    Stride_ = Stride;
    return D3D_OK;
  }

  HRESULT SetRenderState(D3DRENDERSTATETYPE State, uint32_t Value) override {
    TGuard guard(DeviceLock());
    if (!KnownRenderState(State) || (State == D3DRS_LIGHTING && Value != 0)) return D3DERR_INVALIDCALL;
    RenderStates_[State] = Value;
    return D3D_OK;
  }

  HRESULT GetRenderState(D3DRENDERSTATETYPE State, uint32_t* Value) override {
    TGuard guard(DeviceLock());
    if (!Value || !KnownRenderState(State)) return D3DERR_INVALIDCALL;
    *Value = RenderStates_[State];
    return D3D_OK;
  }

  HRESULT SetTextureStageState(uint32_t Stage, D3DTEXTURESTAGESTATETYPE Type, uint32_t Value) override {
    TGuard guard(DeviceLock());
    if (Stage >= 8 || Type < D3DTSS_COLOROP || Type > D3DTSS_ALPHAARG2) return D3DERR_INVALIDCALL;
    const bool op = Type == D3DTSS_COLOROP || Type == D3DTSS_ALPHAOP;
    if (op ? (Value < D3DTOP_DISABLE || Value > D3DTOP_ADD) : (Value > D3DTA_SPECULAR))
      return D3DERR_INVALIDCALL;
    StageStates_[Stage][Type] = Value;
    return D3D_OK;
  }

  HRESULT GetTextureStageState(uint32_t Stage, D3DTEXTURESTAGESTATETYPE Type, uint32_t* Value) override {
    TGuard guard(DeviceLock());
    if (!Value || Stage >= 8 || Type < D3DTSS_COLOROP || Type > D3DTSS_ALPHAARG2) return D3DERR_INVALIDCALL;
    *Value = StageStates_[Stage][Type];
    return D3D_OK;
  }

  HRESULT SetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t Value) override {
    TGuard guard(DeviceLock());
    if (Sampler >= 8 || Type < D3DSAMP_ADDRESSU || Type > D3DSAMP_MAXANISOTROPY) return D3DERR_INVALIDCALL;
    SamplerStates_[Sampler][Type] = Value;
    return D3D_OK;
  }

  HRESULT GetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t* Value) override {
    TGuard guard(DeviceLock());
    if (!Value || Sampler >= 8 || Type < D3DSAMP_ADDRESSU || Type > D3DSAMP_MAXANISOTROPY)
      return D3DERR_INVALIDCALL;
    *Value = SamplerStates_[Sampler][Type];
    return D3D_OK;
  }

  HRESULT SetTexture(uint32_t Stage, IDirect3DBaseTexture9* Texture) override {
    TGuard guard(DeviceLock());
    if (Stage >= 8) return D3DERR_INVALIDCALL;
    if (Texture) {
      auto* t2 = dynamic_cast<TTexture*>(Texture);
      auto* t3 = dynamic_cast<TVolume*>(Texture);
      const bool ours = (t2 && t2->Core() == Core_.get() && t2->Pool() == D3DPOOL_DEFAULT) ||
                        (t3 && t3->Core() == Core_.get() && t3->Desc().Pool == D3DPOOL_DEFAULT);
      if (!ours) return D3DERR_INVALIDCALL;
    }
    Hold(Textures_[Stage], Texture);
    return D3D_OK;
  }

  HRESULT SetViewport(const D3DVIEWPORT9* Viewport) override {
    TGuard guard(DeviceLock());
    if (!Viewport) return D3DERR_INVALIDCALL;
    Viewport_ = *Viewport;
    return D3D_OK;
  }

  HRESULT GetViewport(D3DVIEWPORT9* Viewport) override {
    TGuard guard(DeviceLock());
    if (!Viewport) return D3DERR_INVALIDCALL;
    *Viewport = Viewport_;
    return D3D_OK;
  }

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE Kind, const D3DMATRIX* Matrix) override {
    TGuard guard(DeviceLock());
    if (!Matrix) return D3DERR_INVALIDCALL;
    switch (Kind) {
      case D3DTS_WORLD:
        World_ = *Matrix;
        break;
      case D3DTS_VIEW:
        View_ = *Matrix;
        break;
      case D3DTS_PROJECTION:
        Projection_ = *Matrix;
        break;
      default:
        return D3DERR_INVALIDCALL;
    }
    MatrixDirty_ = true;
    return D3D_OK;
  }

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE Type, uint32_t StartVertex, uint32_t PrimitiveCount) override {
    TGuard guard(DeviceLock());
    if (HRESULT r = TakeInjected(TCallKind::Draw); r != D3D_OK) {
      if (IsLoss(r)) *Lost_ = true;
      return r;
    }
    if (*Lost_) return D3DERR_DEVICELOST;
    GLenum mode;
    uint64_t vertices;
    if (!VerticesOf(Type, PrimitiveCount, mode, vertices) || !Stream_ || !Target_ || Stride_ == 0 ||
        (!VertexShader_ && !(Fvf_ & D3DFVF_XYZ)) || MinimumStride(Fvf_) > Stride_)
      return D3DERR_INVALIDCALL;
    if (PrimitiveCount == 0) return D3D_OK;
    if (StreamOffset_ + (uint64_t(StartVertex) + vertices) * Stride_ > Stream_->Length())
      return D3DERR_INVALIDCALL;
    if (Viewport_.Width == 0 || Viewport_.Height == 0) return D3D_OK;
    TContext* context = Core_->Bind();
    if (!context || !Core_->BindTarget(Target_->Texture())) return D3DERR_INVALIDCALL;
    const TProgram* program = CurrentProgram();
    if (!program) return D3DERR_INVALIDCALL;
    glUseProgram(program->Program);
    SetUniforms(*program);
    if (!context->DrawVao) glGenVertexArrays(1, &context->DrawVao);
    glBindVertexArray(context->DrawVao);
    Stream_->BindForDraw();
    SetAttributes();
    BindTextures();
    ApplyRasterStates();
    const bool opaque = Target_->Desc().Format == D3DFMT_X8R8G8B8;
    if (opaque) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);  // the target keeps alpha 1
    glDrawArrays(mode, GLint(StartVertex), GLsizei(vertices));
    if (opaque) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    return glGetError() == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3D_OK;
  }

  HRESULT CreatePixelShader(const void* Source, uint32_t Bytes, IDirect3DPixelShader9** Shader) override {
    return CreateShaderOf(Source, Bytes, GL_FRAGMENT_SHADER, Shader);
  }

  HRESULT CreateVertexShader(const void* Source, uint32_t Bytes, IDirect3DVertexShader9** Shader) override {
    return CreateShaderOf(Source, Bytes, GL_VERTEX_SHADER, Shader);
  }

  HRESULT SetPixelShader(IDirect3DPixelShader9* Shader) override {
    TGuard guard(DeviceLock());
    auto* shader = dynamic_cast<TPixelShader*>(Shader);
    if (Shader && (!shader || shader->Core() != Core_.get())) return D3DERR_INVALIDCALL;
    Hold(PixelShader_, shader);
    return D3D_OK;
  }

  HRESULT SetVertexShader(IDirect3DVertexShader9* Shader) override {
    TGuard guard(DeviceLock());
    auto* shader = dynamic_cast<TVertexShader*>(Shader);
    if (Shader && (!shader || shader->Core() != Core_.get())) return D3DERR_INVALIDCALL;
    Hold(VertexShader_, shader);
    return D3D_OK;
  }

  HRESULT GetPixelShader(IDirect3DPixelShader9** Shader) override {
    TGuard guard(DeviceLock());
    if (!Shader) return D3DERR_INVALIDCALL;
    if ((*Shader = PixelShader_)) PixelShader_->AddRef();
    return D3D_OK;
  }

  HRESULT GetVertexShader(IDirect3DVertexShader9** Shader) override {
    TGuard guard(DeviceLock());
    if (!Shader) return D3DERR_INVALIDCALL;
    if ((*Shader = VertexShader_)) VertexShader_->AddRef();
    return D3D_OK;
  }

  HRESULT SetPixelShaderConstantF(uint32_t Start, const float* Data, uint32_t Count) override {
    return SetConstants(PixelConstants_, Start, Data, Count);
  }

  HRESULT SetVertexShaderConstantF(uint32_t Start, const float* Data, uint32_t Count) override {
    return SetConstants(VertexConstants_, Start, Data, Count);
  }

 protected:
  ~TDevice() override {
    TGuard guard(DeviceLock());
    SetTarget(nullptr);
    for (auto*& texture : Textures_) Hold(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
    Hold(Stream_, static_cast<TVertexBuffer*>(nullptr));
    Hold(PixelShader_, static_cast<TPixelShader*>(nullptr));
    Hold(VertexShader_, static_cast<TVertexShader*>(nullptr));
    if (Implicit_) Implicit_->Release();
  }

 private:
  // A new target brings the viewport to its size; setting the same one again keeps it.
  void SetTarget(TSurface* Surface) {
    if (Surface == Target_) return;
    if (Surface) Surface->AddRef();
    if (Target_) Target_->Release();
    Target_ = Surface;
    ViewportToTarget();
  }

  // ---- Drawing helpers (under DeviceLock) ----

  // Replaces a held reference.
  template <class T, class U>
  static void Hold(T*& Slot, U* Object) {
    if (Object) Object->AddRef();
    if (Slot) Slot->Release();
    Slot = Object;
  }

  static RECT WholeOf(const TSurface& S) { return {0, 0, int32_t(S.Desc().Width), int32_t(S.Desc().Height)}; }
  static bool Inside(const RECT& R, const TSurface& S) {
    return R.left >= 0 && R.top >= 0 && R.left < R.right && R.top < R.bottom &&
           R.right <= int32_t(S.Desc().Width) && R.bottom <= int32_t(S.Desc().Height);
  }

  static bool KnownRenderState(uint32_t State) {
    switch (State) {
      case D3DRS_ZENABLE:
      case D3DRS_FILLMODE:
      case D3DRS_SHADEMODE:
      case D3DRS_SRCBLEND:
      case D3DRS_DESTBLEND:
      case D3DRS_CULLMODE:
      case D3DRS_ALPHABLENDENABLE:
      case D3DRS_LIGHTING:
      case D3DRS_BLENDOP:
      case D3DRS_SEPARATEALPHABLENDENABLE:
      case D3DRS_SRCBLENDALPHA:
      case D3DRS_DESTBLENDALPHA:
      case D3DRS_BLENDOPALPHA:
        return true;
      default:
        return false;
    }
  }

  static bool VerticesOf(D3DPRIMITIVETYPE Type, uint32_t Count, GLenum& Mode, uint64_t& Vertices) {
    const uint64_t n = Count;
    switch (Type) {
      case D3DPT_POINTLIST:
        Mode = GL_POINTS, Vertices = n;
        return true;
      case D3DPT_LINELIST:
        Mode = GL_LINES, Vertices = 2 * n;
        return true;
      case D3DPT_LINESTRIP:
        Mode = GL_LINE_STRIP, Vertices = n + 1;
        return true;
      case D3DPT_TRIANGLELIST:
        Mode = GL_TRIANGLES, Vertices = 3 * n;
        return true;
      case D3DPT_TRIANGLESTRIP:
        Mode = GL_TRIANGLE_STRIP, Vertices = n + 2;
        return true;
      case D3DPT_TRIANGLEFAN:
        Mode = GL_TRIANGLE_FAN, Vertices = n + 2;
        return true;
    }
    return false;
  }

  // Bytes of one vertex of the format.
  static uint32_t MinimumStride(uint32_t Fvf) {
    uint32_t bytes = (Fvf & D3DFVF_XYZ) ? 12 : 0;
    if (Fvf & D3DFVF_NORMAL) bytes += 12;
    if (Fvf & D3DFVF_DIFFUSE) bytes += 4;
    if (Fvf & D3DFVF_SPECULAR) bytes += 4;
    return bytes + 8 * std::min<uint32_t>((Fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  }

  void ResetStates() {
    RenderStates_.fill(0);
    RenderStates_[D3DRS_FILLMODE] = D3DFILL_SOLID;
    RenderStates_[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    RenderStates_[D3DRS_SRCBLEND] = RenderStates_[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    RenderStates_[D3DRS_DESTBLEND] = RenderStates_[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    RenderStates_[D3DRS_CULLMODE] = D3DCULL_CCW;
    RenderStates_[D3DRS_BLENDOP] = RenderStates_[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    for (uint32_t i = 0; i < 8; ++i) {
      auto& t = StageStates_[i];
      t.fill(0);
      t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
      t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
      t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
      auto& s = SamplerStates_[i];
      s.fill(0);
      s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
      s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
      s[D3DSAMP_MAXANISOTROPY] = 1;
    }
  }

  // The viewport follows a new render target, as the interface's does.
  void ViewportToTarget() {
    Viewport_ = D3DVIEWPORT9{};
    if (Target_) {
      Viewport_.Width = Target_->Desc().Width;
      Viewport_.Height = Target_->Desc().Height;
    }
  }

  TStageKey StageKey() const {
    TStageKey key;
    for (uint32_t i = 0; i < 8; ++i) {
      const auto& t = StageStates_[i];
      if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;  // later stages play no part
      uint32_t texture = kStageNoTexture;
      if (dynamic_cast<TTexture*>(Textures_[i])) texture = kStage2D;
      if (dynamic_cast<TVolume*>(Textures_[i])) texture = kStage3D;
      key.Stages[i] = PackStage(t[D3DTSS_COLOROP], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2],
                                t[D3DTSS_ALPHAOP], t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2], texture);
    }
    return key;
  }

  const TProgram* CurrentProgram() {
    const GLuint vertex = VertexShader_ ? VertexShader_->Shader() : FixedVertexShader();
    const GLuint fragment = PixelShader_ ? PixelShader_->Shader() : FixedFragmentShader(StageKey());
    if (!vertex || !fragment) return nullptr;
    return ProgramOf(vertex, fragment);
  }

  void SetUniforms(const TProgram& P) {
    if (P.Matrix >= 0) {
      if (MatrixDirty_) {
        Combined_ = Multiply(Multiply(World_, View_), Projection_);
        MatrixDirty_ = false;
      }
      // Row-major rows become GL's columns: GL's matrix times a column vector
      // is the row vector times the interface's matrix.
      glUniformMatrix4fv(P.Matrix, 1, GL_FALSE, &Combined_.m[0][0]);
    }
    if (P.Viewport >= 0) glUniform2f(P.Viewport, float(Viewport_.Width), float(Viewport_.Height));
    if (P.Swap >= 0) glUniform1i(P.Swap, GlFormatOf(Target_->Desc().Format).Swapped ? 1 : 0);
    if (P.Constants >= 0) glUniform4fv(P.Constants, 32, PixelConstants_.data());
    if (P.VertexConstants >= 0) glUniform4fv(P.VertexConstants, 256, VertexConstants_.data());
  }

  static D3DMATRIX Multiply(const D3DMATRIX& A, const D3DMATRIX& B) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += A.m[i][k] * B.m[k][j];
        r.m[i][j] = sum;
      }
    return r;
  }

  // The stream's attributes by the vertex format; absent ones read the
  // interface's defaults (white diffuse, no specular, texture (0, 0)).
  void SetAttributes() {
    uintptr_t offset = StreamOffset_;
    auto attribute = [&](GLuint Location, bool Present, GLint Size, GLenum Type, bool Normalised,
                         uint32_t Bytes) {
      if (!Present) {
        glDisableVertexAttribArray(Location);
        return;
      }
      glEnableVertexAttribArray(Location);
      glVertexAttribPointer(Location, Size, Type, Normalised ? GL_TRUE : GL_FALSE, GLsizei(Stride_),
                            reinterpret_cast<const void*>(offset));
      offset += Bytes;
    };
    attribute(0, Fvf_ & D3DFVF_XYZ, 3, GL_FLOAT, false, 12);
    attribute(1, Fvf_ & D3DFVF_NORMAL, 3, GL_FLOAT, false, 12);
    // Packed A, R, G, B: B, G, R, A in memory, read as R, G, B, A.
    attribute(2, Fvf_ & D3DFVF_DIFFUSE, GL_BGRA, GL_UNSIGNED_BYTE, true, 4);
    attribute(3, Fvf_ & D3DFVF_SPECULAR, GL_BGRA, GL_UNSIGNED_BYTE, true, 4);
    const uint32_t sets = std::min<uint32_t>((Fvf_ & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (uint32_t i = 0; i < 8; ++i) attribute(4 + i, i < sets, 2, GL_FLOAT, false, 8);
    glVertexAttrib4f(1, 0, 0, 0, 0);
    glVertexAttrib4f(2, 1, 1, 1, 1);
    glVertexAttrib4f(3, 0, 0, 0, 0);
    for (GLuint i = 0; i < 8; ++i) glVertexAttrib4f(4 + i, 0, 0, 0, 1);
  }

  static GLint WrapOf(uint32_t Address) {
    switch (Address) {
      case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
      case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
      default:
        return GL_REPEAT;
    }
  }

  // The stage's sampler states onto the bound texture of Target, set only where they changed.
  void ApplySampler(GLenum Target, uint32_t Stage, TSamplerCache& Cache) {
    const auto& s = SamplerStates_[Stage];
    const GLenum wraps[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    const uint32_t addresses[3] = {s[D3DSAMP_ADDRESSU], s[D3DSAMP_ADDRESSV], s[D3DSAMP_ADDRESSW]};
    for (int i = 0; i < (Target == GL_TEXTURE_3D ? 3 : 2); ++i)
      if (GLint w = WrapOf(addresses[i]); Cache.Wrap[i] != w)
        glTexParameteri(Target, wraps[i], Cache.Wrap[i] = w);
    const bool linearMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    GLint min = linearMin ? GL_LINEAR : GL_NEAREST;
    if (s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
      min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
      min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    const GLint mag = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
    if (Cache.Min != min) glTexParameteri(Target, GL_TEXTURE_MIN_FILTER, Cache.Min = min);
    if (Cache.Mag != mag) glTexParameteri(Target, GL_TEXTURE_MAG_FILTER, Cache.Mag = mag);
    float bias;
    std::memcpy(&bias, &s[D3DSAMP_MIPMAPLODBIAS], 4);
    if (!std::isfinite(bias)) bias = 0;
    if (Cache.LodBias != bias) glTexParameterf(Target, GL_TEXTURE_LOD_BIAS, Cache.LodBias = bias);
    if (Core_->Display()->MaxAnisotropy > 1) {
      const float wanted =
          s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC
              ? std::clamp(float(s[D3DSAMP_MAXANISOTROPY]), 1.0f, Core_->Display()->MaxAnisotropy)
              : 1.0f;
      if (Cache.Anisotropy != wanted)
        glTexParameterf(Target, 0x84FE /* GL_TEXTURE_MAX_ANISOTROPY */, Cache.Anisotropy = wanted);
    }
  }

  void BindTextures() {
    for (uint32_t i = 0; i < 8; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      auto* t2 = dynamic_cast<TTexture*>(Textures_[i]);
      auto* t3 = dynamic_cast<TVolume*>(Textures_[i]);
      glBindTexture(GL_TEXTURE_2D, t2 ? t2->Texture() : 0);
      glBindTexture(GL_TEXTURE_3D, t3 ? t3->Texture() : 0);
      if (t2) ApplySampler(GL_TEXTURE_2D, i, t2->Sampler());
      if (t3) ApplySampler(GL_TEXTURE_3D, i, t3->Sampler());
    }
    glActiveTexture(GL_TEXTURE0);
  }

  static GLenum BlendOf(uint32_t Blend) {
    switch (Blend) {
      case D3DBLEND_ZERO:
        return GL_ZERO;
      case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
      case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
      case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
      case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
      case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
      case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
      case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
      case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
      default:
        return GL_ONE;
    }
  }

  static GLenum BlendOpOf(uint32_t Op) {
    switch (Op) {
      case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
      case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
      case D3DBLENDOP_MIN:
        return GL_MIN;
      case D3DBLENDOP_MAX:
        return GL_MAX;
      default:
        return GL_FUNC_ADD;
    }
  }

  void ApplyRasterStates() {
    const auto& rs = RenderStates_;
    glViewport(GLint(Viewport_.X), GLint(Viewport_.Y), GLsizei(Viewport_.Width), GLsizei(Viewport_.Height));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);  // there is no depth buffer
    if (rs[D3DRS_ALPHABLENDENABLE]) {
      glEnable(GL_BLEND);
      const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
      const uint32_t srcA = separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND];
      const uint32_t dstA = separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND];
      const uint32_t opA = separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP];
      glBlendFuncSeparate(BlendOf(rs[D3DRS_SRCBLEND]), BlendOf(rs[D3DRS_DESTBLEND]), BlendOf(srcA),
                          BlendOf(dstA));
      glBlendEquationSeparate(BlendOpOf(rs[D3DRS_BLENDOP]), BlendOpOf(opA));
    } else {
      glDisable(GL_BLEND);
    }
    // Rows run top-down in GL as on the device, so the device's clockwise is GL's counter-clockwise.
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
    }
    const uint32_t fill = rs[D3DRS_FILLMODE];
    glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT       ? GL_POINT
                                     : fill == D3DFILL_WIREFRAME ? GL_LINE
                                                                 : GL_FILL);
  }

  HRESULT Upload(TTexture& Source, TTexture& Dest) {
    if (Source.Pool() != D3DPOOL_SYSTEMMEM || Dest.Pool() != D3DPOOL_DEFAULT || Dest.Core() != Core_.get() ||
        Source.Width() != Dest.Width() || Source.Height() != Dest.Height() ||
        Source.Format() != Dest.Format())
      return D3DERR_INVALIDCALL;
    if (!Core_->Bind()) return D3DERR_INVALIDCALL;
    const TGlFormat f = GlFormatOf(Dest.Format());
    glBindTexture(GL_TEXTURE_2D, Dest.Texture());
    const uint32_t levels = std::min(Source.GetLevelCount(), Dest.GetLevelCount());
    for (uint32_t i = 0; i < levels; ++i) {
      TSurface* level = Source.Level(i);
      SetUnpackRows(BytesPerPixel(Dest.Format()), level->Pitch());
      glTexSubImage2D(GL_TEXTURE_2D, GLint(i), 0, 0, GLsizei(level->Desc().Width),
                      GLsizei(level->Desc().Height), f.Format, f.Type, level->Memory());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (glGetError() == GL_OUT_OF_MEMORY) return D3DERR_OUTOFVIDEOMEMORY;
    if (Dest.Format() == D3DFMT_X8R8G8B8 && levels > 0)
      KeepOpaque(*Core_, Dest.Texture(), 0, 0, GLsizei(Dest.Width()), GLsizei(Dest.Height()));
    return D3D_OK;
  }

  HRESULT Upload(TVolume& Source, TVolume& Dest) {
    const D3DVOLUME_DESC &s = Source.Desc(), &d = Dest.Desc();
    if (s.Pool != D3DPOOL_SYSTEMMEM || d.Pool != D3DPOOL_DEFAULT || Dest.Core() != Core_.get() ||
        s.Width != d.Width || s.Height != d.Height || s.Depth != d.Depth)
      return D3DERR_INVALIDCALL;
    if (!Core_->Bind()) return D3DERR_INVALIDCALL;
    const TGlFormat f = GlFormatOf(D3DFMT_A8R8G8B8);
    glBindTexture(GL_TEXTURE_3D, Dest.Texture());
    SetUnpackRows(4, int32_t(s.Width * 4));
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, GLsizei(s.Width), GLsizei(s.Height), GLsizei(s.Depth),
                    f.Format, f.Type, Source.Memory());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return D3D_OK;
  }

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
