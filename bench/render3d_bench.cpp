// Reading a 1080p back buffer into a bitmap (the offscreen device's
// CopyToBitmap) against one plain glReadPixels of the same size into a
// buffer, on the same GL implementation in the same run. Goal: ratio <= 1.1.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/surfaceless_gl.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

void BM_ReadBack_xyl(benchmark::State& State) {
  render3d::InitDirect3DUnit();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  core::TRef<render3d::TRendererDevice> device = engine->CreateOffscreenDevice(kWidth, kHeight);
  core::TRef<render3d::T3DRenderer> renderer(
      engine->CreateRenderer(device.Get(), render3d::TRendererParams{}));
  renderer->Clear(nullptr, 0, 0xFF336699u, 1.0f, render3d::cfTarget);
  render3d::T3DSurface* back = nullptr;
  renderer->GetBackBuffer(back);
  auto bitmap = core::New<raster::TDirectBitmap>(kWidth, kHeight, raster::pfA8R8G8B8.Get());
  for (auto _ : State) {
    back->CopyToBitmap(bitmap.Get());
    benchmark::DoNotOptimize(bitmap->Lines32(kHeight - 1)[0]);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 4);
  renderer.Reset();
  device.Reset();
  render3d::Release3DEngine();
}

// The reference: a surfaceless GL 3.3 context of our own, one texture in an
// FBO, one glReadPixels into a contiguous buffer.
void BM_ReadBack_glReadPixels(benchmark::State& State) {
  bench::TSurfacelessGl gl;
  GLuint texture = 0, fbo = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  for (auto _ : State) {
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels[0]);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * kWidth * kHeight * 4);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
}

BENCHMARK(BM_ReadBack_xyl)->Name("ReadBack1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBack_glReadPixels)->Name("ReadBack1080p/glReadPixels")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"glReadPixels"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  return 0;
}
