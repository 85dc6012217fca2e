// One 1080p frame of two full-screen textured layers with a cross-fade (the
// second drawn at half opacity), read back, through the drawing screen
// against the same frame from plain GL calls on textures of the same size,
// in the same run. Goal: ratio <= 1.1; both frame rates are printed (fps).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <chrono>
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
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// The device texture of a 1920 x 1080 picture.
constexpr int kTexSide = 2048;

std::vector<uint32_t> Picture(uint32_t Seed) { return bench::PatternPicture(kWidth, kHeight, Seed); }

// Frames per second of wall time (the GL work runs on llvmpipe's threads, not the caller's CPU time).
class TFrameClock {
 public:
  TFrameClock() : Start_(std::chrono::steady_clock::now()) {}
  void Report(benchmark::State& State) const {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start_).count();
    State.counters["fps"] = s > 0 ? double(State.iterations()) / s : 0;
  }

 private:
  std::chrono::steady_clock::time_point Start_;
};

void BM_CrossFade_xyl(benchmark::State& State) {
  render3d::InitDirect3DUnit();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  const std::vector<uint32_t> a = Picture(3), b = Picture(5);
  {
    core::TRef<render3d::TRendererDevice> device = engine->CreateOffscreenDevice(kWidth, kHeight);
    auto screen = core::New<render3d::T3DScreen>();
    screen->AssignDevice(device.Get());
    auto ta = core::New<bench::TPictureTexture>(screen.Get(), &a, kWidth, kHeight);
    auto tb = core::New<bench::TPictureTexture>(screen.Get(), &b, kWidth, kHeight);
    tb->Opacity = 128;
    auto bitmap = core::New<raster::TDirectBitmap>(kWidth, kHeight, raster::pfA8R8G8B8.Get());
    // The content sits in the bottom rows of the texture.
    const core::TFloatRect source{0, float(kTexSide - kHeight), float(kWidth), float(kTexSide)};
    const core::TFloatPoint at{0, float(kTexSide - kHeight)};
    // One frame outside the timing: the textures are made and uploaded once, as the plain GL side does.
    auto frame = [&] {
      screen->BeginScene();
      screen->Clear(0xFF000000u, false);
      screen->DrawTexture(ta.Get(), {0, 0, 0}, at, {1, 0, 0}, {0, 1, 0}, source);
      screen->DrawTexture(tb.Get(), {0, 0, 0}, at, {1, 0, 0}, {0, 1, 0}, source);
      screen->EndScene(false);
      render3d::T3DSurface* back = nullptr;
      return screen->Renderer() && screen->Renderer()->GetBackBuffer(back) &&
             back->CopyToBitmap(bitmap.Get());
    };
    if (!frame()) State.SkipWithError("no frame");
    const TFrameClock clock;
    for (auto _ : State) {
      if (!frame()) {
        State.SkipWithError("no frame");
        break;
      }
      benchmark::DoNotOptimize(bitmap->Lines32(kHeight / 2)[kWidth / 2]);
    }
    clock.Report(State);
    State.counters["fills"] = double(ta->Fills + tb->Fills);
  }
  render3d::Release3DEngine();
}

const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 Position;
layout(location = 1) in vec2 TexCoord;
out vec2 Uv;
void main() { Uv = TexCoord; gl_Position = vec4(Position, 0.0, 1.0); }
)";
const char* kFragmentSource = R"(#version 330 core
in vec2 Uv;
uniform sampler2D Picture;
uniform float Opacity;
out vec4 Colour;
void main() { vec4 c = texture(Picture, Uv); Colour = vec4(c.rgb, c.a * Opacity); }
)";

// The reference: a surfaceless GL 3.3 context of our own, two textures of the
// device texture's size, one program, blending, and glReadPixels of the frame.
void BM_CrossFade_gl(benchmark::State& State) {
  bench::TSurfacelessGl gl;

  const std::vector<uint32_t> a = Picture(3), b = Picture(5);
  GLuint textures[2];
  glGenTextures(2, textures);
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexSide, kTexSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, kTexSide - kHeight, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                    (i == 0 ? a : b).data());
    bench::SetSampling(GL_TEXTURE_2D, GL_LINEAR);
  }
  GLuint target = 0, fbo = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glViewport(0, 0, kWidth, kHeight);

  const GLuint vs = bench::CompileShader(GL_VERTEX_SHADER, kVertexSource),
               fs = bench::CompileShader(GL_FRAGMENT_SHADER, kFragmentSource);
  const GLuint program = bench::LinkProgram(vs, fs);
  glUseProgram(program);
  const GLint opacity = glGetUniformLocation(program, "Opacity");
  glUniform1i(glGetUniformLocation(program, "Picture"), 0);
  const float v0 = float(kTexSide - kHeight) / kTexSide, u1 = float(kWidth) / kTexSide;
  const float quad[] = {-1, -1, 0, v0, 1, -1, u1, v0, -1, 1, 0, 1, 1, 1, u1, 1};
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0, 0, 0, 1);
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  auto frame = [&] {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 2; ++i) {
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      glUniform1f(opacity, i == 0 ? 1.0f : 128 / 255.0f);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  };
  frame();  // outside the timing, like the drawing screen's first frame
  const TFrameClock clock;
  for (auto _ : State) {
    frame();
    benchmark::DoNotOptimize(pixels[size_t(kWidth) * kHeight * 2]);
  }
  clock.Report(State);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteTextures(2, textures);
}

BENCHMARK(BM_CrossFade_xyl)->Name("CrossFade1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossFade_gl)->Name("CrossFade1080p/gl")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"gl"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  return 0;
}
