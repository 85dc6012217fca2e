// Grading a 1080p frame through the named shader "color_grading" with two
// 32 x 32 x 32 lookup volumes, read back, against the same grading written as
// plain GLSL and drawn with plain GL calls on textures of the same sizes in the
// same run. Ours goes the program's way: the 3D drawer's shader pushed, the
// volumes bound to stages 1 and 2 by the renderer, the picture drawn by the
// drawing screen, the back buffer copied into a bitmap. Goal: ratio <= 1.1.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/picture_texture.h"
#include "bench/plain_gl.h"
#include "bench/ratio_reporter.h"
#include "bench/surfaceless_gl.h"
#include "core/linked_units.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/device_texture.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/named_shaders.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kLookup = 32;
// The device texture of a 1920 x 1080 picture.
constexpr int kTexSide = 2048;
constexpr float kT = 0.35f;

// Hashed opaque A8R8G8B8 pixels (B, G, R, A bytes in memory).
std::vector<uint32_t> Frame() {
  std::vector<uint32_t> p(size_t(kWidth) * kHeight);
  for (size_t i = 0; i < p.size(); ++i) p[i] = 0xFF000000u | (uint32_t(i) * 2654435761u >> 8);
  return p;
}

// Lookup texels, x fastest, then y, then z.
std::vector<uint32_t> Lookup(uint32_t Seed) {
  std::vector<uint32_t> v(size_t(kLookup) * kLookup * kLookup);
  for (size_t i = 0; i < v.size(); ++i) v[i] = 0xFF000000u | ((uint32_t(i) + Seed) * 0x9E3779B1u >> 8);
  return v;
}

core::TRef<render3d::TVolumeTexture> DeviceLookup(render3d::T3DRenderer* Renderer,
                                                  const std::vector<uint32_t>& Texels) {
  auto volume =
      core::TRef<render3d::TVolumeTexture>::Adopt(Renderer->CreateVolumeTexture(kLookup, kLookup, kLookup));
  if (!volume) return nullptr;
  raster::TBitmap* box = volume->LockBox(0, 0, 0, 0, kLookup, kLookup, kLookup);
  if (!box) return nullptr;
  auto* rows = static_cast<raster::TSysBitmap*>(box);
  for (int r = 0; r < kLookup * kLookup; ++r)
    std::memcpy(rows->ScanLines32(r), &Texels[size_t(r) * kLookup], kLookup * 4);
  return volume->UnlockBox(0, box) ? volume : nullptr;
}

void BM_ColorGrading_xyl(benchmark::State& State) {
  render3d::InitDirect3DUnit();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  const std::vector<uint32_t> pixels = Frame(), a = Lookup(1), b = Lookup(2);
  {
    core::TRef<render3d::TRendererDevice> device = engine->CreateOffscreenDevice(kWidth, kHeight);
    auto screen = core::New<render3d::T3DScreen>();
    screen->AssignDevice(device.Get());
    auto drawer = core::New<render3d::T3DDrawer>(screen.Get());
    drawer->Offscreen = 1;
    auto picture = core::New<bench::TPictureTexture>(screen.Get(), &pixels, kWidth, kHeight);
    auto bitmap = core::New<raster::TDirectBitmap>(kWidth, kHeight, raster::pfA8R8G8B8.Get());
    core::TRef<render3d::TVolumeTexture> lookup1, lookup2;
    // The content sits in the bottom rows of the texture.
    const core::TFloatRect source{0, float(kTexSide - kHeight), float(kWidth), float(kTexSide)};
    const core::TFloatPoint at{0, float(kTexSide - kHeight)};
    const float t[4] = {kT, 0, 0, 0};
    auto frame = [&] {
      screen->BeginScene();
      render3d::T3DRenderer* renderer = screen->Renderer();
      if (!renderer || !screen->IsDeviceReady()) return false;
      if (!lookup1) {
        drawer->InitShaders();
        lookup1 = DeviceLookup(renderer, a);
        lookup2 = DeviceLookup(renderer, b);
        if (!lookup1 || !lookup2) return false;
      }
      drawer->PushShader(drawer->Shader(render3d::TNamedShader::ColorGrading));
      renderer->SetShaderConstants(render3d::shader_register::t, t, 1, false);
      renderer->SetTextures(1, lookup1.Get());
      renderer->SetTextures(2, lookup2.Get());
      screen->DrawTexture(picture.Get(), {0, 0, 0}, at, {1, 0, 0}, {0, 1, 0}, source);
      drawer->PopShader();
      screen->EndScene(false);
      render3d::T3DSurface* back = nullptr;
      return renderer->GetBackBuffer(back) && back && back->CopyToBitmap(bitmap.Get());
    };
    // One frame before the timing on both sides: uploads, and the driver finishes a program on its first
    // draw.
    if (!frame()) State.SkipWithError("no frame");
    for (auto _ : State) {
      if (!frame()) {
        State.SkipWithError("no frame");
        break;
      }
      benchmark::DoNotOptimize(bitmap->Lines32(kHeight / 2)[kWidth / 2]);
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
    State.counters["fills"] = double(picture->Fills);
  }
  render3d::Release3DEngine();
}

// The reference: the same function as plain GLSL with its own vertex stage,
// target and quad, on textures of the device's sizes.
const char* const kPlainVertex = R"(#version 330 core
out vec2 uv;
uniform vec2 scale;
void main() {
  vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  uv = vec2(p.x * scale.x, 1.0 - p.y * scale.y);
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
const char* const kPlainFragment = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D picture;
uniform sampler3D lookup1, lookup2;
uniform float t;
void main() {
  vec4 c = texture(picture, uv);
  vec3 p = c.rgb * 0.96875 + 0.015625;
  colour = vec4(t * texture(lookup2, p).rgb + (1.0 - t) * texture(lookup1, p).rgb, c.a);
}
)";

void BM_ColorGrading_gl(benchmark::State& State) {
  bench::TSurfacelessGl gl;
  const std::vector<uint32_t> pixels = Frame(), a = Lookup(1), b = Lookup(2);
  GLuint textures[3], target = 0, fbo = 0, vao = 0;
  glGenTextures(3, textures);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures[0]);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexSide, kTexSide, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, kTexSide - kHeight, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE,
                  pixels.data());
  bench::SetSampling(GL_TEXTURE_2D, GL_LINEAR);
  for (int i = 1; i < 3; ++i) {
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    glBindTexture(GL_TEXTURE_3D, textures[i]);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, kLookup, kLookup, kLookup, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 (i == 1 ? a : b).data());
    bench::SetSampling(GL_TEXTURE_3D, GL_LINEAR);
  }
  glActiveTexture(GL_TEXTURE3);
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  GLuint vs = bench::CompileShader(GL_VERTEX_SHADER, kPlainVertex),
         fs = bench::CompileShader(GL_FRAGMENT_SHADER, kPlainFragment);
  GLuint program = bench::LinkProgram(vs, fs);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    State.SkipWithError("plain GLSL did not link");
    return;
  }
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "picture"), 0);
  glUniform1i(glGetUniformLocation(program, "lookup1"), 1);
  glUniform1i(glGetUniformLocation(program, "lookup2"), 2);
  glUniform1f(glGetUniformLocation(program, "t"), kT);
  glUniform2f(glGetUniformLocation(program, "scale"), float(kWidth) / kTexSide, float(kHeight) / kTexSide);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glViewport(0, 0, kWidth, kHeight);
  std::vector<uint8_t> out(size_t(kWidth) * kHeight * 4);
  auto frame = [&] {
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  };
  frame();
  for (auto _ : State) {
    frame();
    benchmark::DoNotOptimize(out[0]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteTextures(3, textures);
  glDeleteShader(vs);
  glDeleteShader(fs);
  glDeleteProgram(program);
}

BENCHMARK(BM_ColorGrading_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorGrading_gl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"gl"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Real time: llvmpipe shades on threads of its own, outside this one's CPU time.
  reporter.PrintRatio("BM_ColorGrading_xyl/real_time", "BM_ColorGrading_gl/real_time", "color_grading 1080p");
  benchmark::Shutdown();
  return 0;
}
