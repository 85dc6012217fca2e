/*
 * Runs pixel shaders on an OpenGL 3.3 core context without a window and hands the resulting pixels
 * back as plain vectors. The constructor sets up EGL, the shared vertex stage and a full-target
 * quad; if EGL setup fails, Context_ stays unset, Compile returns 0 and the draws return zeros.
 * Compile makes a program, the texture makers build inputs, Bind puts those on units, and Draw or
 * DrawFloat then renders through DrawInto. Colour data is kept in blue, green, red, alpha order
 * throughout. Programs and textures belong to the rig and live until its destructor.
 */
#include "render3d/tests/gl_shader_rig.h"

// Must come before the GL header, which declares its functions only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cstdlib>
#include <string>

#include "platform/d3d9/d3d9_shaders.h"

namespace render3d::testing_support {

namespace {

// Stands in front of every pixel shader. The outputs link to the fragment stage by name, so v0 to
// t7 must keep their names and types. All eight t outputs carry the same coordinate, v1 is zero,
// and locations 0 and 1 match the attribute setup in the constructor.
const char* const kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 Position;
layout(location = 1) in vec2 Coord;
uniform vec4 DiffuseColor;
out vec4 v0, v1;
out vec4 t0, t1, t2, t3, t4, t5, t6, t7;
void main() {
  gl_Position = vec4(Position, 0.0, 1.0);
  v0 = DiffuseColor;
  v1 = vec4(0.0);
  t0 = t1 = t2 = t3 = t4 = t5 = t6 = t7 = vec4(Coord, 0.0, 1.0);
}
)";

// Samples read red, green, blue, alpha from textures that keep blue, green, red, alpha.
void SwizzleToRgba(GLenum Target) {
  // Uploads label the bytes as RGBA, so the stored red holds blue. For bytes 10, 20, 30, 255 the
  // sampled red is taken from the stored blue and reads 30.
  const GLint swizzle[4] = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
  glTexParameteriv(Target, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

// A negative Length means the source ends at its null character. On failure the compiler's text is
// appended to Log, the shader is deleted and 0 comes back; otherwise the caller owns the shader.
GLuint CompileStage(GLenum Kind, const char* Source, GLint Length, std::string& Log) {
  GLuint shader = glCreateShader(Kind);
  glShaderSource(shader, 1, &Source, &Length);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[4096] = {};
    glGetShaderInfoLog(shader, sizeof text, nullptr, text);
    Log += text;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

TGlShaderRig::TGlShaderRig() {
  // Mesa writes compiled shaders to its disk cache on a thread of its own; a
  // process that compiled many is still writing when it exits, and that
  // thread ending under the exit's leak check crashes the checker's tracer.
  // Set before the display opens (no effect on one already open).
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  // An extension function is fetched by name at run time; null means there is no such entry point,
  // and the rig stays without a context.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  // EGL binds OpenGL ES by default, so desktop OpenGL has to be chosen before the context is
  // created.
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
    return;
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) return;
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                      3,
                                      EGL_CONTEXT_MINOR_VERSION,
                                      3,
                                      EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                      EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return;
  // Current without any surface, so there is no default framebuffer to draw on; DrawInto supplies
  // a framebuffer object.
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    eglDestroyContext(display, context);
    return;
  }
  // Stored only once the context is current, so a set Context_ tells the other methods that GL
  // calls can be made.
  Display_ = display;
  Context_ = context;
  std::string log;
  // The log is dropped here; a failed vertex stage shows as VertexShader_ being 0, which Compile
  // tests.
  VertexShader_ = CompileStage(GL_VERTEX_SHADER, kVertexSource, -1, log);
  // Two triangles over the whole target; texture row 0 lands on target row 0.
  const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
  glGenVertexArrays(1, &VertexArray_);
  glBindVertexArray(VertexArray_);
  glGenBuffers(1, &Buffer_);
  glBindBuffer(GL_ARRAY_BUFFER, Buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  // Each vertex is four floats, x, y, u, v: 16 bytes from one to the next, with the coordinate 8
  // bytes in.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  // Rows are tightly packed. With GL's default alignment of 4, a Plane 5 texels wide would be read
  // as 8 bytes per row and come out skewed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

TGlShaderRig::~TGlShaderRig() {
  // Without a context nothing was made, so there is nothing to delete. Otherwise the GL objects go
  // first, while the context is still current, since the delete calls act on the current context.
  if (!Context_) return;
  for (GLuint program : Programs_) glDeleteProgram(program);
  if (!Textures_.empty()) glDeleteTextures(GLsizei(Textures_.size()), Textures_.data());
  if (Target_) glDeleteTextures(1, &Target_);
  if (Framebuffer_) glDeleteFramebuffers(1, &Framebuffer_);
  glDeleteShader(VertexShader_);
  glDeleteBuffers(1, &Buffer_);
  glDeleteVertexArrays(1, &VertexArray_);
  eglMakeCurrent(Display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(Display_, Context_);
  eglReleaseThread();
}

// Code is a 32-bit length followed by that many bytes of shader source. Every failure appends its
// reason to Log and returns 0; a program returned is owned by the rig.
uint32_t TGlShaderRig::Compile(const core::TByteString& Code, std::string& Log, bool Unclamped) {
  if (!Context_ || !VertexShader_ || Code.Length() < 4) {
    Log += "no context or no code";
    return 0;
  }
  const uint32_t length = core::ReadUInt32(Code.Data(), 0);
  // The subtraction cannot wrap, as codes shorter than 4 bytes were turned away above. With 10
  // bytes in all, a length of 6 passes and 7 is refused; bytes after the stated length are
  // ignored.
  if (length > uint32_t(Code.Length() - 4)) {
    Log += "container length beyond its bytes";
    return 0;
  }
  // The device layer's own wrapper (declarations in front, a main() that runs
  // the shader's and writes oC0 clamped to 0..1), so the two cannot drift.
  std::string source = platform::d3d9::WrapPixelShader(
      std::string_view(reinterpret_cast<const char*>(Code.Data() + 4), length));
  // Lets a shader's values outside 0..1 reach the target, which DrawFloat can keep. The text must
  // match the wrapper's exactly; if that line changes there, this reports an error instead of
  // quietly testing clamped output.
  if (Unclamped) {
    const std::string_view clamp = "c = clamp(c, 0.0, 1.0);";
    const size_t at = source.find(clamp);
    if (at == std::string::npos) {
      Log += "the device layer's wrapper has no output clamp to take out";
      return 0;
    }
    source.erase(at, clamp.size());
  }
  GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, source.c_str(), GLint(source.size()), Log);
  if (!fragment) return 0;
  GLuint program = glCreateProgram();
  glAttachShader(program, VertexShader_);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // Only marks the shader for deletion while it is attached, so it goes with the program.
  // VertexShader_ is kept because later programs link it too.
  glDeleteShader(fragment);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char text[4096] = {};
    glGetProgramInfoLog(program, sizeof text, nullptr, text);
    Log += text;
    glDeleteProgram(program);
    return 0;
  }
  // glUniform1i writes to the program in use, so this must precede the uniform settings below.
  glUseProgram(program);
  // The rig's targets and textures keep B, G, R, A, as the device's do.
  if (const GLint swap = glGetUniformLocation(program, "xylSwap"); swap >= 0) glUniform1i(swap, 1);
  for (int unit = 0; unit < 8; ++unit) {
    // Built by appending: GCC 12 warns wrongly (-Wrestrict) about "s" + to_string at -O3.
    std::string name = "s";
    name += char('0' + unit);
    const GLint location = glGetUniformLocation(program, name.c_str());
    // Sampler s0 reads unit 0, s3 unit 3, and so on, which is why Bind's Unit is the sampler's
    // number. A sampler the shader does not use has location -1 and is skipped.
    if (location >= 0) glUniform1i(location, unit);
  }
  Programs_.push_back(program);
  return program;
}

// Bgra must hold W * H * 4 bytes, rows from row 0 up.
uint32_t TGlShaderRig::Texture2D(int32_t W, int32_t H, const std::vector<uint8_t>& Bgra, bool Linear) {
  GLuint texture = 0;
  // Working on unit 15 leaves the inputs already bound to units 0 to 7 untouched.
  glActiveTexture(GL_TEXTURE15);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, Bgra.data());
  SwizzleToRgba(GL_TEXTURE_2D);
  const GLint filter = Linear ? GL_LINEAR : GL_NEAREST;
  // Has to be set: GL's default minifying filter expects mipmaps, and with level 0 alone the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Textures_ and TextureTargets_ are parallel: Bind finds a texture's target at the same index,
  // so both must be appended together.
  Textures_.push_back(texture);
  TextureTargets_.push_back(GL_TEXTURE_2D);
  return texture;
}

uint32_t TGlShaderRig::Plane(int32_t W, int32_t H, const std::vector<uint8_t>& Values) {
  GLuint texture = 0;
  glActiveTexture(GL_TEXTURE15);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, W, H, 0, GL_RED, GL_UNSIGNED_BYTE, Values.data());
  // The single stored byte is repeated in red, green and blue with alpha 1: 128 samples as about
  // 0.502, 0.502, 0.502, 1.
  const GLint luminance[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, luminance);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  Textures_.push_back(texture);
  TextureTargets_.push_back(GL_TEXTURE_2D);
  return texture;
}

// A cube of N texels a side, N * N * N * 4 bytes with x running fastest and z slowest; N = 2 needs
// 32 bytes. Linear filtering blends between neighbours along all three axes.
uint32_t TGlShaderRig::Volume(int32_t N, const std::vector<uint8_t>& Bgra) {
  GLuint texture = 0;
  glActiveTexture(GL_TEXTURE15);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_3D, texture);
  glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, N, N, N, 0, GL_RGBA, GL_UNSIGNED_BYTE, Bgra.data());
  SwizzleToRgba(GL_TEXTURE_3D);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  Textures_.push_back(texture);
  TextureTargets_.push_back(GL_TEXTURE_3D);
  return texture;
}

void TGlShaderRig::Bind(int32_t Unit, uint32_t Texture) {
  // One target per unit: what an earlier case left on the other target goes.
  glActiveTexture(GLenum(GL_TEXTURE0 + Unit));
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindTexture(GL_TEXTURE_3D, 0);
  for (size_t i = 0; i < Textures_.size(); ++i) {
    // Texture 0, or a name the rig did not make, matches nothing, so the call simply empties the
    // unit.
    if (Textures_[i] != Texture) continue;
    glActiveTexture(GLenum(GL_TEXTURE0 + Unit));
    // A GL texture belongs to the target it was first bound to, and binding it to another is an
    // error, hence the recorded target.
    glBindTexture(TextureTargets_[i], Texture);
  }
  glActiveTexture(GL_TEXTURE0);
}

void TGlShaderRig::DrawInto(uint32_t Program, int32_t W, int32_t H, bool Float, const float Diffuse[4],
                            const std::vector<float>& Constants, void* Out) {
  // Out is left untouched here, so the callers return their zero-filled vectors. Otherwise Out
  // must have room for W * H * 4 floats or bytes, according to Float.
  if (!Context_) return;
  // The target is reused while size and format stay the same. On a change the same texture and
  // framebuffer names are kept and only the storage is defined anew.
  if (!Target_ || W != TargetW_ || H != TargetH_ || Float != TargetFloat_) {
    // Made on a unit no sampler register uses, so the inputs stay bound.
    glActiveTexture(GL_TEXTURE15);
    if (!Target_) {
      glGenTextures(1, &Target_);
      glGenFramebuffers(1, &Framebuffer_);
    }
    glBindTexture(GL_TEXTURE_2D, Target_);
    glTexImage2D(GL_TEXTURE_2D, 0, Float ? GL_RGBA32F : GL_RGBA8, W, H, 0, GL_RGBA,
                 Float ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Target_, 0);
    glActiveTexture(GL_TEXTURE0);
    TargetW_ = W;
    TargetH_ = H;
    TargetFloat_ = Float;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, Framebuffer_);
  glViewport(0, 0, W, H);
  glUseProgram(Program);
  glUniform4fv(glGetUniformLocation(Program, "DiffuseColor"), 1, Diffuse);
  const GLint registers = glGetUniformLocation(Program, "c");
  // Four floats fill one register: 10 values set two registers and the last two are ignored.
  // Uniforms stay with the program, so registers not given here keep what an earlier draw set.
  if (registers >= 0 && !Constants.empty())
    glUniform4fv(registers, GLsizei(Constants.size() / 4), Constants.data());
  glBindVertexArray(VertexArray_);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // Copied in the target's stored channel order, starting at target row 0, which shows texture row
  // 0.
  glReadPixels(0, 0, W, H, GL_RGBA, Float ? GL_FLOAT : GL_UNSIGNED_BYTE, Out);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<uint8_t> TGlShaderRig::Draw(uint32_t Program, int32_t W, int32_t H, const float Diffuse[4],
                                        const std::vector<float>& Constants) {
  // Widened before multiplying, so large sizes do not overflow 32 bits; 64 x 48 gives 12288 bytes.
  std::vector<uint8_t> out(size_t(W) * size_t(H) * 4);
  DrawInto(Program, W, H, false, Diffuse, Constants, out.data());
  return out;
}

std::vector<float> TGlShaderRig::DrawFloat(uint32_t Program, int32_t W, int32_t H, const float Diffuse[4],
                                           const std::vector<float>& Constants) {
  std::vector<float> out(size_t(W) * size_t(H) * 4);
  // The float target keeps values below 0 and above 1, which the 8-bit target of Draw would clamp.
  DrawInto(Program, W, H, true, Diffuse, Constants, out.data());
  return out;
}

}  // namespace render3d::testing_support
