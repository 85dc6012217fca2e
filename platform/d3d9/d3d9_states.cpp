// The drawing state of the GL device layer: render, stage and sampler states,
// transforms, shaders and their constants, the fixed-function and shader
// programs with their cache, clearing and drawing.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "platform/d3d9/d3d9_internal.h"

namespace platform::d3d9::internal {

// ---- Programs -------------------------------------------------------------------

// Compiles Source; 0 when it does not compile.
GLuint CompileChecked(GLenum Kind, const std::string& Source) {
  GLuint shader = CompileShader(Kind, Source.c_str());
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // A failed compile still leaves a shader object behind, so it is deleted here and callers have
    // nothing but 0 to test for.
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

namespace {

// Programs and fixed-function shaders live in the share group (the process's):
// made once under DeviceLock, kept for the process.
struct TProgramCache {
  // Zero until first asked for, and zero again after a failed compile, which makes
  // FixedVertexShader try once more on its next call.
  GLuint FixedVertex = 0;
  // The key includes the target's channel order, so the same stage states can own two shaders, one
  // per order. A failed compile is kept as 0.
  std::map<TStageKey, GLuint> FixedFragments;
  // ProgramOf hands out pointers into this map. Map nodes do not move when others are added, so a
  // pointer holds until ForgetShader erases its entry.
  std::map<std::pair<GLuint, GLuint>, TProgram> Programs;  // (vertex, fragment) shader -> program
};
TProgramCache& Programs() {
  // Allocated on first use and never destroyed, so the reference stays good even while other
  // statics are torn down at exit.
  static auto* cache = new TProgramCache;
  return *cache;
}

}  // namespace

// Counts the stage keys seen so far, including those whose shader did not compile, since they keep
// their entry.
int32_t FixedProgramsMade() { return int32_t(Programs().FixedFragments.size()); }

// The program of two compiled shaders, linked on first use; nil when linking fails.
const TProgram* ProgramOf(GLuint Vertex, GLuint Fragment) {
  // One lookup both finds and reserves the entry. An entry found with Program 0 is a remembered
  // link failure: it returns nil at once instead of linking again at each draw.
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
  // glUniform1i writes to the program in use, so the new program must be current before its
  // samplers are set. It stays current on return.
  glUseProgram(p.Program);
  for (int i = 0; i < 8; ++i) {
    const char name[3] = {'s', char('0' + i), 0};
    // Sampler s3 reads texture unit 3, and so on, matching the units BindTextures fills. Uniform
    // values stay with the program, so doing this once after linking is enough. A sampler the
    // program lacks has location -1 and is skipped.
    if (GLint at = glGetUniformLocation(p.Program, name); at >= 0) glUniform1i(at, i);
  }
  // A uniform the program does not use gets -1, and SetUniforms skips it. Fixed fragment stages,
  // for example, have xylSwap as a constant, so Swap is -1 for them.
  p.Matrix = glGetUniformLocation(p.Program, "xylMatrix");
  p.Viewport = glGetUniformLocation(p.Program, "xylViewport");
  p.Swap = glGetUniformLocation(p.Program, "xylSwap");
  p.Constants = glGetUniformLocation(p.Program, "c");
  p.VertexConstants = glGetUniformLocation(p.Program, "xylVc");
  return &p;
}

// Forgets the programs made with Shader (it is being deleted).
void ForgetShader(GLuint Shader) {
  // GL may give the name of a deleted shader to a new one. An entry left under the old name would
  // then hand the new shader a program built from the old source.
  auto& programs = Programs().Programs;
  for (auto it = programs.begin(); it != programs.end();) {
    if (it->first.first == Shader || it->first.second == Shader) {
      if (it->second.Program) glDeleteProgram(it->second.Program);
      // erase returns the next entry; the loop must not advance the erased iterator.
      it = programs.erase(it);
    } else {
      ++it;
    }
  }
}

GLuint FixedFragmentShader(const TStageKey& Key) {
  // The entry is made with 0 first and then filled, so a key whose source fails to compile is not
  // compiled again; CurrentProgram turns the 0 into a failed draw.
  auto [it, made] = Programs().FixedFragments.try_emplace(Key, 0);
  if (made) it->second = CompileChecked(GL_FRAGMENT_SHADER, FixedFragmentSource(Key));
  return it->second;
}

GLuint FixedVertexShader() {
  TProgramCache& cache = Programs();
  if (!cache.FixedVertex) cache.FixedVertex = CompileChecked(GL_VERTEX_SHADER, FixedVertexSource());
  return cache.FixedVertex;
}

// ---- The device's state and drawing calls --------------------------------------

HRESULT TDevice::Clear(uint32_t Count, const RECT* Rects, uint32_t Flags, uint32_t Colour, float, uint32_t) {
  // The depth and stencil arguments are unnamed because they are ignored. An injected failure is
  // taken before the other checks, so it is reported even for arguments that would be refused.
  TGuard guard(DeviceLock());
  if (HRESULT r = TakeInjected(TCallKind::Clear); r != D3D_OK) {
    // A loss stays in force: once set, later clears and draws answer D3DERR_DEVICELOST from the
    // check below.
    if (IsLoss(r)) *Lost_ = true;
    return r;
  }
  if (*Lost_) return D3DERR_DEVICELOST;
  if ((Count > 0 && !Rects) || !Target_) return D3DERR_INVALIDCALL;
  // Colour is the one thing cleared here, so a call without the target flag succeeds and touches
  // nothing.
  if (!(Flags & D3DCLEAR_TARGET)) return D3D_OK;
  if (!Core_->BindTarget(Target_->Texture())) return D3DERR_INVALIDCALL;
  // Memory order B, G, R, A sits in GL's R, G, B, A channels.
  const float a = float(Colour >> 24) / 255.0f, r = float((Colour >> 16) & 0xFF) / 255.0f;
  // Colour 0x80FF0000 gives a = 128/255, about 0.502, r = 1 and g = b = 0. On a swapped target the
  // clear colour is then (0, 0, 1, 0.502).
  const float g = float((Colour >> 8) & 0xFF) / 255.0f, b = float(Colour & 0xFF) / 255.0f;
  // The X8 format has no alpha of its own: it is cleared to 1 here, and DrawPrimitive masks alpha
  // writes so that it remains 1.
  const float alpha = Target_->Desc().Format == D3DFMT_X8R8G8B8 ? 1.0f : a;
  if (GlFormatOf(Target_->Desc().Format).Swapped)
    glClearColor(b, g, r, alpha);
  else
    glClearColor(r, g, b, alpha);
  // Everything is cut to the viewport: Count 0 clears the whole of it.
  const int64_t vx = Viewport_.X, vy = Viewport_.Y;
  // The sum is taken in 64 bits because X + Width can exceed 32 bits. On a target 640 wide, X =
  // 600 with Width = 100 gives a right edge of min(640, 700) = 640.
  const int32_t w = int32_t(std::min<int64_t>(Target_->Desc().Width, vx + Viewport_.Width));
  const int32_t h = int32_t(std::min<int64_t>(Target_->Desc().Height, vy + Viewport_.Height));
  // A viewport that starts beyond the target has its left or top pulled back to w or h. The
  // rectangle is then empty and the loop skips it.
  const RECT whole{int32_t(std::min<int64_t>(vx, w)), int32_t(std::min<int64_t>(vy, h)), w, h};
  if (Count == 0) {
    Rects = &whole;
    Count = 1;
  }
  // glClear ignores the GL viewport but obeys the scissor, so the scissor does the cutting.
  glEnable(GL_SCISSOR_TEST);
  for (uint32_t i = 0; i < Count; ++i) {
    // Rows are top-down in GL too, so a rectangle's top is its GL y.
    const int32_t left = std::max(Rects[i].left, whole.left), top = std::max(Rects[i].top, whole.top);
    const int32_t right = std::min(Rects[i].right, w), bottom = std::min(Rects[i].bottom, h);
    // Cutting can leave a rectangle empty or inverted, and glScissor refuses negative sizes.
    if (right <= left || bottom <= top) continue;
    glScissor(left, top, right - left, bottom - top);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  return D3D_OK;
}

HRESULT TDevice::SetFVF(uint32_t FVF) {
  TGuard guard(DeviceLock());
  // Stored unchecked; DrawPrimitive tests the format against the stride and the vertex stage in
  // use.
  Fvf_ = FVF;
  return D3D_OK;
}

HRESULT TDevice::SetStreamSource(uint32_t Stream, IDirect3DVertexBuffer9* Buffer, uint32_t Offset,
                                 uint32_t Stride) {
  TGuard guard(DeviceLock());
  auto* buffer = dynamic_cast<TVertexBuffer*>(Buffer);
  // A null Buffer passes and unbinds the stream. A buffer that is not a TVertexBuffer, or that
  // belongs to another core, is refused. Offset and Stride are checked at the draw, when the
  // vertex count is known.
  if (Stream != 0 || (Buffer && (!buffer || buffer->Core() != Core_.get()))) return D3DERR_INVALIDCALL;
  Hold(Stream_, buffer);
  StreamOffset_ = Offset;
  Stride_ = Stride;
  return D3D_OK;
}

HRESULT TDevice::SetRenderState(D3DRENDERSTATETYPE State, uint32_t Value) {
  TGuard guard(DeviceLock());
  // The fixed vertex stage has no lighting, so switching it off is accepted and switching it on is
  // refused. KnownRenderState also keeps State from indexing outside the supported entries.
  if (!KnownRenderState(State) || (State == D3DRS_LIGHTING && Value != 0)) return D3DERR_INVALIDCALL;
  RenderStates_[State] = Value;
  return D3D_OK;
}

HRESULT TDevice::GetRenderState(D3DRENDERSTATETYPE State, uint32_t* Value) {
  TGuard guard(DeviceLock());
  if (!Value || !KnownRenderState(State)) return D3DERR_INVALIDCALL;
  *Value = RenderStates_[State];
  return D3D_OK;
}

HRESULT TDevice::SetTextureStageState(uint32_t Stage, D3DTEXTURESTAGESTATETYPE Type, uint32_t Value) {
  TGuard guard(DeviceLock());
  if (Stage >= 8 || Type < D3DTSS_COLOROP || Type > D3DTSS_ALPHAARG2) return D3DERR_INVALIDCALL;
  const bool op = Type == D3DTSS_COLOROP || Type == D3DTSS_ALPHAOP;
  // Operations run from D3DTOP_DISABLE to D3DTOP_ADD and arguments up to D3DTA_SPECULAR. These fit
  // the 4-bit fields of PackStage, so two different states cannot pack to the same word; argument
  // modifier bits are refused.
  if (op ? (Value < D3DTOP_DISABLE || Value > D3DTOP_ADD) : (Value > D3DTA_SPECULAR))
    return D3DERR_INVALIDCALL;
  StageStates_[Stage][Type] = Value;
  return D3D_OK;
}

HRESULT TDevice::GetTextureStageState(uint32_t Stage, D3DTEXTURESTAGESTATETYPE Type, uint32_t* Value) {
  TGuard guard(DeviceLock());
  if (!Value || Stage >= 8 || Type < D3DTSS_COLOROP || Type > D3DTSS_ALPHAARG2) return D3DERR_INVALIDCALL;
  *Value = StageStates_[Stage][Type];
  return D3D_OK;
}

HRESULT TDevice::SetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t Value) {
  TGuard guard(DeviceLock());
  if (Sampler >= 8 || Type < D3DSAMP_ADDRESSU || Type > D3DSAMP_MAXANISOTROPY) return D3DERR_INVALIDCALL;
  // The value itself is not checked. ApplySampler maps address modes it does not know to repeat
  // and limits the anisotropy when the state is used.
  SamplerStates_[Sampler][Type] = Value;
  return D3D_OK;
}

HRESULT TDevice::GetSamplerState(uint32_t Sampler, D3DSAMPLERSTATETYPE Type, uint32_t* Value) {
  TGuard guard(DeviceLock());
  if (!Value || Sampler >= 8 || Type < D3DSAMP_ADDRESSU || Type > D3DSAMP_MAXANISOTROPY)
    return D3DERR_INVALIDCALL;
  *Value = SamplerStates_[Sampler][Type];
  return D3D_OK;
}

HRESULT TDevice::SetTexture(uint32_t Stage, IDirect3DBaseTexture9* Texture) {
  TGuard guard(DeviceLock());
  if (Stage >= 8) return D3DERR_INVALIDCALL;
  if (Texture) {
    auto* t2 = dynamic_cast<TTexture*>(Texture);
    auto* t3 = dynamic_cast<TVolume*>(Texture);
    // Textures of another core, or outside the default pool, cannot be drawn with. Null skips this
    // test and empties the stage.
    const bool ours = (t2 && t2->Core() == Core_.get() && t2->Pool() == D3DPOOL_DEFAULT) ||
                      (t3 && t3->Core() == Core_.get() && t3->Desc().Pool == D3DPOOL_DEFAULT);
    if (!ours) return D3DERR_INVALIDCALL;
  }
  Hold(Textures_[Stage], Texture);
  return D3D_OK;
}

HRESULT TDevice::SetViewport(const D3DVIEWPORT9* Viewport) {
  TGuard guard(DeviceLock());
  if (!Viewport) return D3DERR_INVALIDCALL;
  Viewport_ = *Viewport;
  return D3D_OK;
}

HRESULT TDevice::GetViewport(D3DVIEWPORT9* Viewport) {
  TGuard guard(DeviceLock());
  if (!Viewport) return D3DERR_INVALIDCALL;
  *Viewport = Viewport_;
  return D3D_OK;
}

HRESULT TDevice::SetTransform(D3DTRANSFORMSTATETYPE Kind, const D3DMATRIX* Matrix) {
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
  // The product is not formed here: SetUniforms multiplies once at the next draw that needs it,
  // however many of the three matrices changed before.
  MatrixDirty_ = true;
  return D3D_OK;
}

HRESULT TDevice::DrawPrimitive(D3DPRIMITIVETYPE Type, uint32_t StartVertex, uint32_t PrimitiveCount) {
  TGuard guard(DeviceLock());
  if (HRESULT r = TakeInjected(TCallKind::Draw); r != D3D_OK) {
    if (IsLoss(r)) *Lost_ = true;
    return r;
  }
  if (*Lost_) return D3DERR_DEVICELOST;
  GLenum mode;
  uint64_t vertices;
  // VerticesOf comes first because it fills mode and vertices. A position in the format is
  // demanded of the fixed vertex stage alone; with a vertex shader set, the format may lack one.
  if (!VerticesOf(Type, PrimitiveCount, mode, vertices) || !Stream_ || !Target_ || Stride_ == 0 ||
      (!VertexShader_ && !(Fvf_ & D3DFVF_XYZ)) || MinimumStride(Fvf_) > Stride_)
    return D3DERR_INVALIDCALL;
  // Needed as a case of its own: a strip of 0 primitives would count as 0 + 2 vertices. It follows
  // the checks above, so a bad state is still reported.
  if (PrimitiveCount == 0) return D3D_OK;
  // The last vertex must end inside the buffer. Start 10, two listed triangles (6 vertices),
  // stride 24 and offset 0 need (10 + 6) * 24 = 384 bytes.
  if (StreamOffset_ + (uint64_t(StartVertex) + vertices) * Stride_ > Stream_->Length())
    return D3DERR_INVALIDCALL;
  if (Viewport_.Width == 0 || Viewport_.Height == 0) return D3D_OK;
  // Compiling and linking need a current context, so binding comes before CurrentProgram, which
  // may do both.
  TContext* context = Core_->Bind();
  if (!context || !Core_->BindTarget(Target_->Texture())) return D3DERR_INVALIDCALL;
  const TProgram* program = CurrentProgram();
  if (!program) return D3DERR_INVALIDCALL;
  // ProgramOf leaves a program current just when it has linked it; one from the cache must be
  // selected here, before SetUniforms writes to it.
  glUseProgram(program->Program);
  SetUniforms(*program);
  // Vertex array objects are not shared between contexts, unlike programs, so each context makes
  // its own on its first draw.
  if (!context->DrawVao) glGenVertexArrays(1, &context->DrawVao);
  glBindVertexArray(context->DrawVao);
  // The attribute pointers record whichever buffer is bound when they are set, so the stream goes
  // before SetAttributes.
  Stream_->BindForDraw();
  SetAttributes();
  BindTextures();
  ApplyRasterStates();
  const bool opaque = Target_->Desc().Format == D3DFMT_X8R8G8B8;
  if (opaque) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);  // the target keeps alpha 1
  // StreamOffset_ is already part of the attribute pointers, so the first index is StartVertex
  // alone.
  glDrawArrays(mode, GLint(StartVertex), GLsizei(vertices));
  // The mask also applies to glClear, so leaving alpha masked would stop a later Clear from
  // writing it.
  if (opaque) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  return glGetError() == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3D_OK;
}

HRESULT TDevice::CreatePixelShader(const void* Source, uint32_t Bytes, IDirect3DPixelShader9** Shader) {
  return CreateShaderOf(Source, Bytes, GL_FRAGMENT_SHADER, Shader);
}

HRESULT TDevice::CreateVertexShader(const void* Source, uint32_t Bytes, IDirect3DVertexShader9** Shader) {
  return CreateShaderOf(Source, Bytes, GL_VERTEX_SHADER, Shader);
}

HRESULT TDevice::SetPixelShader(IDirect3DPixelShader9* Shader) {
  TGuard guard(DeviceLock());
  auto* shader = dynamic_cast<TPixelShader*>(Shader);
  // Null is accepted and returns the pixel stage to the fixed function; CurrentProgram then builds
  // it from the stage states.
  if (Shader && (!shader || shader->Core() != Core_.get())) return D3DERR_INVALIDCALL;
  Hold(PixelShader_, shader);
  return D3D_OK;
}

HRESULT TDevice::SetVertexShader(IDirect3DVertexShader9* Shader) {
  TGuard guard(DeviceLock());
  auto* shader = dynamic_cast<TVertexShader*>(Shader);
  if (Shader && (!shader || shader->Core() != Core_.get())) return D3DERR_INVALIDCALL;
  Hold(VertexShader_, shader);
  return D3D_OK;
}

HRESULT TDevice::GetPixelShader(IDirect3DPixelShader9** Shader) {
  TGuard guard(DeviceLock());
  if (!Shader) return D3DERR_INVALIDCALL;
  // The assignment is also the test: with no shader set the caller gets null. Otherwise the caller
  // gains a reference and must release it.
  if ((*Shader = PixelShader_)) PixelShader_->AddRef();
  return D3D_OK;
}

HRESULT TDevice::GetVertexShader(IDirect3DVertexShader9** Shader) {
  TGuard guard(DeviceLock());
  if (!Shader) return D3DERR_INVALIDCALL;
  if ((*Shader = VertexShader_)) VertexShader_->AddRef();
  return D3D_OK;
}

HRESULT TDevice::SetPixelShaderConstantF(uint32_t Start, const float* Data, uint32_t Count) {
  // These registers reach wrapped pixel shaders as c, 32 vectors of four floats; the vertex
  // registers below are a separate array of 256.
  return SetConstants(PixelConstants_, Start, Data, Count);
}

HRESULT TDevice::SetVertexShaderConstantF(uint32_t Start, const float* Data, uint32_t Count) {
  return SetConstants(VertexConstants_, Start, Data, Count);
}

bool TDevice::KnownRenderState(uint32_t State) {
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

bool TDevice::VerticesOf(D3DPRIMITIVETYPE Type, uint32_t Count, GLenum& Mode, uint64_t& Vertices) {
  // Counting in 64 bits keeps 3 * n from wrapping. Five triangles take 15 vertices as a list but 7
  // as a strip or fan. Mode and Vertices stay unset when the type is unknown.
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
uint32_t TDevice::MinimumStride(uint32_t Fvf) {
  // These sizes must agree with those SetAttributes steps by. Position, diffuse and one texture
  // set make 12 + 4 + 8 = 24 bytes.
  uint32_t bytes = (Fvf & D3DFVF_XYZ) ? 12 : 0;
  if (Fvf & D3DFVF_NORMAL) bytes += 12;
  if (Fvf & D3DFVF_DIFFUSE) bytes += 4;
  if (Fvf & D3DFVF_SPECULAR) bytes += 4;
  return bytes + 8 * std::min<uint32_t>((Fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
}

void TDevice::ResetStates() {
  // Zero is the wanted start for the states not named below: blending, separate alpha blending and
  // lighting are off.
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
    // Stage 0 multiplies texture by current, which at stage 0 is the diffuse colour. With no
    // texture bound that is white times diffuse, so plain coloured vertices draw as they are.
    t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    auto& s = SamplerStates_[i];
    // Zero also means no mip filter and, read as float bits, a LOD bias of 0.
    s.fill(0);
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
}

// The viewport follows a new render target, as the interface's does.
void TDevice::ViewportToTarget() {
  // Starting afresh drops the old origin, so the viewport covers the whole of the new target.
  Viewport_ = D3DVIEWPORT9{};
  if (Target_) {
    Viewport_.Width = Target_->Desc().Width;
    Viewport_.Height = Target_->Desc().Height;
  }
}

TStageKey TDevice::StageKey() const {
  TStageKey key;
  key.Swapped = Target_ && GlFormatOf(Target_->Desc().Format).Swapped;
  for (uint32_t i = 0; i < 8; ++i) {
    const auto& t = StageStates_[i];
    // The words of later stages stay zero, which StageOn reads as off. States that differ just
    // beyond the end of the chain therefore share one key and one program.
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;  // later stages play no part
    uint32_t texture = kStageNoTexture;
    if (dynamic_cast<TTexture*>(Textures_[i])) texture = kStage2D;
    if (dynamic_cast<TVolume*>(Textures_[i])) texture = kStage3D;
    // The default stage 0 with a 2D texture packs to 0x1122124: from the low digit up, modulate 4,
    // texture 2, current 1, select-first 2, texture 2, current 1, and 1 for 2D.
    key.Stages[i] = PackStage(t[D3DTSS_COLOROP], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2], t[D3DTSS_ALPHAOP],
                              t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2], texture);
  }
  return key;
}

const TProgram* TDevice::CurrentProgram() {
  const GLuint vertex = VertexShader_ ? VertexShader_->Shader() : FixedVertexShader();
  // With a pixel shader set the key is not built, so the stage states have no effect. Either
  // shader can pair with a fixed partner because the varyings are declared alike.
  const GLuint fragment = PixelShader_ ? PixelShader_->Shader() : FixedFragmentShader(StageKey());
  if (!vertex || !fragment) return nullptr;
  return ProgramOf(vertex, fragment);
}

void TDevice::SetUniforms(const TProgram& P) {
  if (P.Matrix >= 0) {
    // The product is cached, but it is uploaded at each draw: uniforms belong to a program, and
    // another one may have been in use when the matrix changed.
    if (MatrixDirty_) {
      Combined_ = Multiply(Multiply(World_, View_), Projection_);
      MatrixDirty_ = false;
    }
    // Row-major rows become GL's columns: GL's matrix times a column vector
    // is the row vector times the interface's matrix.
    glUniformMatrix4fv(P.Matrix, 1, GL_FALSE, &Combined_.m[0][0]);
  }
  // The vertex code divides by these to shift by half a pixel: at width 640 a pixel spans 2/640 of
  // clip space, and the shift is 1/640. DrawPrimitive has already left on a zero size.
  if (P.Viewport >= 0) glUniform2f(P.Viewport, float(Viewport_.Width), float(Viewport_.Height));
  if (P.Swap >= 0) glUniform1i(P.Swap, GlFormatOf(Target_->Desc().Format).Swapped ? 1 : 0);
  // The counts are in vectors, so the arrays must hold 128 floats here and 1024 for the vertex
  // registers.
  if (P.Constants >= 0) glUniform4fv(P.Constants, 32, PixelConstants_.data());
  if (P.VertexConstants >= 0) glUniform4fv(P.VertexConstants, 256, VertexConstants_.data());
}

D3DMATRIX TDevice::Multiply(const D3DMATRIX& A, const D3DMATRIX& B) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      // Row of A times column of B: for row vectors A acts first, which is why the caller
      // multiplies world, view, projection in that order.
      for (int k = 0; k < 4; ++k) sum += A.m[i][k] * B.m[k][j];
      r.m[i][j] = sum;
    }
  return r;
}

// The stream's attributes by the vertex format; absent ones read the
// interface's defaults (white diffuse, no specular, texture (0, 0)).
void TDevice::SetAttributes() {
  // The offset moves on past each present attribute, so the calls below must keep the order of the
  // fields in memory. With position, diffuse and one texture set they land at 0, 12 and 16.
  uintptr_t offset = StreamOffset_;
  auto attribute = [&](GLuint Location, bool Present, GLint Size, GLenum Type, bool Normalised,
                       uint32_t Bytes) {
    if (!Present) {
      // The vertex array keeps its switches between draws, so an attribute enabled by an earlier
      // format must be turned off.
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
  // The format's count field can hold more than eight, but the shaders declare eight sets, at
  // locations 4 to 11.
  const uint32_t sets = std::min<uint32_t>((Fvf_ & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (uint32_t i = 0; i < 8; ++i) attribute(4 + i, i < sets, 2, GL_FLOAT, false, 8);
  glVertexAttrib4f(1, 0, 0, 0, 0);
  glVertexAttrib4f(2, 1, 1, 1, 1);
  glVertexAttrib4f(3, 0, 0, 0, 0);
  for (GLuint i = 0; i < 8; ++i) glVertexAttrib4f(4 + i, 0, 0, 0, 1);
}

GLint TDevice::WrapOf(uint32_t Address) {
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
void TDevice::ApplySampler(GLenum Target, uint32_t Stage, TSamplerCache& Cache) {
  // GL keeps these parameters in the texture object, so Cache goes with the texture, not the
  // stage. Code that sets one of them elsewhere must update Cache too, or a needed change is
  // skipped here.
  const auto& s = SamplerStates_[Stage];
  const GLenum wraps[3] = {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
  const uint32_t addresses[3] = {s[D3DSAMP_ADDRESSU], s[D3DSAMP_ADDRESSV], s[D3DSAMP_ADDRESSW]};
  for (int i = 0; i < (Target == GL_TEXTURE_3D ? 3 : 2); ++i)
    if (GLint w = WrapOf(addresses[i]); Cache.Wrap[i] != w)
      glTexParameteri(Target, wraps[i], Cache.Wrap[i] = w);
  // Anisotropic ranks above linear in the filter values, so it counts as linear here; the
  // anisotropy itself is set at the end.
  const bool linearMin = s[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
  // This stands when the mip filter is none. Otherwise the two filters combine: linear with point
  // mips becomes GL_LINEAR_MIPMAP_NEAREST.
  GLint min = linearMin ? GL_LINEAR : GL_NEAREST;
  if (s[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
    min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (s[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
    min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  const GLint mag = s[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
  if (Cache.Min != min) glTexParameteri(Target, GL_TEXTURE_MIN_FILTER, Cache.Min = min);
  if (Cache.Mag != mag) glTexParameteri(Target, GL_TEXTURE_MAG_FILTER, Cache.Mag = mag);
  float bias;
  // The state word carries the bits of a float, not a number to convert: 0x3F800000 means a bias
  // of 1.0.
  std::memcpy(&bias, &s[D3DSAMP_MIPMAPLODBIAS], 4);
  // A NaN never equals the cached value, so without this it would be set again at each draw.
  if (!std::isfinite(bias)) bias = 0;
  if (Cache.LodBias != bias) glTexParameterf(Target, GL_TEXTURE_LOD_BIAS, Cache.LodBias = bias);
  if (Core_->Display()->MaxAnisotropy > 1) {
    // A request of 32 on a display that allows 16 gives 16, and 0 gives 1. Other minification
    // filters put the texture back to 1.
    const float wanted =
        s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC
            ? std::clamp(float(s[D3DSAMP_MAXANISOTROPY]), 1.0f, Core_->Display()->MaxAnisotropy)
            : 1.0f;
    if (Cache.Anisotropy != wanted)
      glTexParameterf(Target, 0x84FE /* GL_TEXTURE_MAX_ANISOTROPY */, Cache.Anisotropy = wanted);
  }
}

void TDevice::BindTextures() {
  for (uint32_t i = 0; i < 8; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    auto* t2 = dynamic_cast<TTexture*>(Textures_[i]);
    auto* t3 = dynamic_cast<TVolume*>(Textures_[i]);
    // Both targets of a unit are bound, with 0 where there is nothing, so that no texture from an
    // earlier draw stays readable.
    glBindTexture(GL_TEXTURE_2D, t2 ? t2->Texture() : 0);
    glBindTexture(GL_TEXTURE_3D, t3 ? t3->Texture() : 0);
    // glTexParameter works on the texture bound to the active unit, so this must follow the bind.
    if (t2) ApplySampler(GL_TEXTURE_2D, i, t2->Sampler());
    if (t3) ApplySampler(GL_TEXTURE_3D, i, t3->Sampler());
  }
  glActiveTexture(GL_TEXTURE0);
}

GLenum TDevice::BlendOf(uint32_t Blend) {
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
    // D3DBLEND_ONE comes here, together with values that have no case above.
    default:
      return GL_ONE;
  }
}

GLenum TDevice::BlendOpOf(uint32_t Op) {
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

void TDevice::ApplyRasterStates() {
  const auto& rs = RenderStates_;
  glViewport(GLint(Viewport_.X), GLint(Viewport_.Y), GLsizei(Viewport_.Width), GLsizei(Viewport_.Height));
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);  // there is no depth buffer
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    // Unless separate alpha blending is on, alpha follows the colour factors and operation, and
    // the stored alpha states are ignored.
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
    // With GL's front face matching the device's clockwise, culling clockwise drops front faces
    // and the default, D3DCULL_CCW, drops back faces.
    glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
  }
  const uint32_t fill = rs[D3DRS_FILLMODE];
  glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT       ? GL_POINT
                                   : fill == D3DFILL_WIREFRAME ? GL_LINE
                                                               : GL_FILL);
}

}  // namespace platform::d3d9::internal
