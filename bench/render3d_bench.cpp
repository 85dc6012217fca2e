// Reading a 1080p back buffer into a bitmap (the offscreen device's
// CopyToBitmap) against one plain glReadPixels of the same size into a
// buffer, and uploading and drawing a 1080p A8R8G8B8 picture each frame
// through lock, unlock and commit against plain glTexSubImage2D and a draw,
// on the same GL implementation in the same run. Goal: ratios <= 1.1.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/surfaceless_gl.h"
#include "core/linked_units.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/dx_engine.h"
#include "render3d/dx_renderer.h"
#include "render3d/engine_access.h"

namespace {

// Shared by both sides of each pair, so every iteration moves the same 1920 * 1080 * 4 = 8,294,400
// bytes.
constexpr int kWidth = 1920, kHeight = 1080;

void BM_ReadBack_xyl(benchmark::State& State) {
  render3d::InitDirect3DUnit();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  core::TRef<render3d::TRendererDevice> device = engine->CreateOffscreenDevice(kWidth, kHeight);
  core::TRef<render3d::T3DRenderer> renderer(
      engine->CreateRenderer(device.Get(), render3d::TRendererParams{}));
  // Gives the back buffer known contents before it is read. The colour equals the reference's
  // clear colour: 0x33, 0x66 and 0x99 over 255 are 0.2, 0.4 and 0.6.
  renderer->Clear(nullptr, 0, 0xFF336699u, 1.0f, render3d::cfTarget);
  render3d::T3DSurface* back = nullptr;
  renderer->GetBackBuffer(back);
  auto bitmap = core::New<raster::TDirectBitmap>(kWidth, kHeight, raster::pfA8R8G8B8.Get());
  for (auto _ : State) {
    back->CopyToBitmap(bitmap.Get());
    benchmark::DoNotOptimize(bitmap->Lines32(kHeight - 1)[0]);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 4);
  // Released by hand, from the dependent object to its creator. Left to the end of the scope, the
  // references would be dropped only after Release3DEngine had run.
  renderer.Reset();
  device.Reset();
  render3d::Release3DEngine();
}

// The reference: a surfaceless GL 3.3 context of our own, one texture in an
// FBO, one glReadPixels into a contiguous buffer.
void BM_ReadBack_glReadPixels(benchmark::State& State) {
  // Comes first because every GL call below needs a current context.
  bench::TSurfacelessGl gl;
  GLuint texture = 0, fbo = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Null data only allocates the storage; the clear below fills it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // A context without a surface has no default framebuffer to draw to or read from, so the texture
  // is attached to one of our own.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  for (auto _ : State) {
    // Reading into client memory returns only once the pixels have arrived, so no glFinish is
    // needed. A row is 7680 bytes, a multiple of the default pack alignment of 4, so the rows are
    // contiguous.
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels[0]);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 4);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
}

// A picture of kWidth x kHeight B, G, R, A pixels.
std::vector<uint8_t> Picture() {
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  // i * 7 alone repeats every 256 bytes; the shifted term adds one more every 4096, so byte 0 is 0
  // and byte 4096 is 1. The fourth byte of a pixel varies too, which gives the blending mixed
  // alpha values.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + (i >> 12));
  return pixels;
}

void BM_Upload_xyl(benchmark::State& State) {
  render3d::InitDirect3DUnit();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  core::TRef<render3d::TRendererDevice> device = engine->CreateOffscreenDevice(kWidth, kHeight);
  render3d::TRendererParams params;
  params.Format = 21;  // A8R8G8B8
  auto renderer = core::TRef<render3d::T3DRenderer>::Adopt(engine->CreateRenderer(device.Get(), params));
  auto texture =
      core::TRef<render3d::T3DTexture>::Adopt(renderer->CreateTexture(render3d::tkImage, kWidth, kHeight, 0));
  auto quad =
      core::TRef<render3d::T3DVertexList>::Adopt(renderer->CreateVertexList(4, render3d::vcDiffuse, 1));
  if (!texture || !quad) {
    State.SkipWithError("no texture");
    return;
  }
  // Maps pixel coordinates to clip space, with the translation in the last row: x from 0 to 1920
  // becomes -1 to 1, and y from 0 to 1080 becomes 1 to -1, so y runs downwards.
  render3d::TMatrix4 p = {{2.0f / kWidth, 0, 0, 0}, {0, -2.0f / kHeight, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
  renderer->SetTransforms(render3d::tkProjection, p);
  renderer->SetRenderStates(true);
  render3d::TVertexData v[4];
  for (int i = 0; i < 4; ++i) {
    // Bit 0 of the index picks right over left and bit 1 bottom over top, which is the order a
    // strip needs. The half-pixel shift follows the Direct3D 9 rule that pixel centres lie on
    // whole coordinates, so texels land on pixels one to one; vertex 3 is at (1919.5, 1079.5).
    v[i].Position = {(i & 1 ? kWidth : 0) - 0.5f, (i & 2 ? kHeight : 0) - 0.5f, 0};
    v[i].TexCoords[0][0] = i & 1 ? 1.0f : 0.0f;
    v[i].TexCoords[0][1] = i & 2 ? 1.0f : 0.0f;
    v[i].Diffuse = 0xFFFFFFFFu;
  }
  quad->Fill(0, v, 0, 4);
  quad->SetPrimitive(0, 2, render3d::pkTriangleStrip);
  const std::vector<uint8_t> picture = Picture();
  render3d::T3DSurface* level = texture->GetSurfaceLevel(0);
  render3d::T3DTexture* textures[1] = {texture.Get()};
  renderer->BeginScene();
  for (auto _ : State) {
    raster::TBitmap* bitmap = level->LockRect({0, 0, kWidth, kHeight}, false);
    // An unchecked cast: it relies on the locked bitmap being a TSysBitmap, which is what gives
    // access to its rows.
    auto* rows = static_cast<raster::TSysBitmap*>(bitmap);
    // Copied row by row because the locked bitmap may have a stride other than kWidth * 4.
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(rows->ScanLines8(y), picture.data() + size_t(y) * kWidth * 4, kWidth * 4);
    // Must come before the draw, which is meant to show the picture just written.
    level->UnlockRect(bitmap);
    renderer->DrawTextured(textures, 1, quad.Get(), render3d::dfUseTextures);
    // Without waiting, the loop would time little more than queuing the commands. The reference
    // waits in the same way.
    glFinish();  // the device's context is this thread's current one
  }
  renderer->EndScene();
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 4);
  quad.Reset();
  texture.Reset();
  renderer.Reset();
  device.Reset();
  render3d::Release3DEngine();
}

// One oversized triangle covers the target without a vertex buffer: vertices 0, 1 and 2 fall at
// (-1, -1), (3, -1) and (-1, 3), and clipping removes the excess. The v coordinate is flipped, so
// the first row of the picture is at the top, where p.y is 1.
const char* const kUploadVertex = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  uv = vec2((p.x + 1.0) * 0.5, (1.0 - p.y) * 0.5);
  gl_Position = vec4(p, 0.0, 1.0);
})";
// The sampler is never assigned, so it keeps its initial value 0, the texture unit that is active
// throughout.
const char* const kUploadFragment = R"(#version 330 core
uniform sampler2D image;
in vec2 uv;
out vec4 colour;
void main() { colour = texture(image, uv); })";

// The reference: our own context, one texture filled by glTexSubImage2D from
// a frame in memory and drawn over an FBO of the same size with the same blending.
void BM_Upload_glTexSubImage2D(benchmark::State& State) {
  // This entry point belongs to an EGL extension, so it is fetched by name at run time.
  auto getDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  eglInitialize(display, nullptr, nullptr);
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
  // textures[0] receives the uploads and textures[1] is the drawing target.
  GLuint textures[2] = {}, fbo = 0, vao = 0;
  glGenTextures(2, textures);
  for (GLuint t : textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    // The default minifying filter expects mipmaps. With only level 0 present the texture would be
    // incomplete and would not sample as the picture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
  GLuint program = glCreateProgram();
  for (auto [kind, source] :
       {std::pair{GL_VERTEX_SHADER, kUploadVertex}, std::pair{GL_FRAGMENT_SHADER, kUploadFragment}}) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    // While attached, a shader is only marked for deletion; it goes away with the program.
    glDeleteShader(shader);
  }
  glLinkProgram(program);
  glUseProgram(program);
  glGenVertexArrays(1, &vao);
  // A core profile refuses to draw without a bound vertex array, even though the shader reads no
  // attributes.
  glBindVertexArray(vao);
  // A context first made current without a surface starts with an empty viewport, so nothing would
  // be drawn without this call.
  glViewport(0, 0, kWidth, kHeight);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The setup loop left textures[1] bound. Uploading to and sampling that one would read the
  // texture being drawn to.
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  const std::vector<uint8_t> picture = Picture();
  // The frame is written into memory of its own first, as a decoder writes
  // it into the lock on our side.
  std::vector<uint8_t> frame(picture.size());
  for (auto _ : State) {
    std::memcpy(frame.data(), picture.data(), picture.size());
    // Overwrites the existing storage, so no texture is allocated inside the timed loop.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glFinish();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 4);
  // The GL objects are deleted while their context is still current; the context is then unbound
  // before it is destroyed.
  glDeleteProgram(program);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(2, textures);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context);
}

BENCHMARK(BM_Upload_xyl)->Name("Upload1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Upload_glTexSubImage2D)->Name("Upload1080p/glTexSubImage2D")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBack_xyl)->Name("ReadBack1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBack_glReadPixels)->Name("ReadBack1080p/glReadPixels")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"glReadPixels", "glTexSubImage2D"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Both pairs share the text before the slash, so no explicit pairing is needed here.
  reporter.PrintRatios();
  return 0;
}
