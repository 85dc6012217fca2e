// A 6000 x 4000 photo drawn by the 3D drawer at 1080p, the first time (cut
// into tiles, filled, uploaded, drawn) and later (drawn from the tiles kept),
// against plain GL uploading the same picture into 512 x 512 textures and
// drawing them in the same run; every frame read back on both sides so the
// GPU's work is inside the timing. Goals: first <= 1.2, steady <= 1.1.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_pictures.h"
#include "bench/plain_gl.h"
#include "bench/ratio_reporter.h"
#include "bench/surfaceless_gl.h"
#include "core/linked_units.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"

namespace {

// Draws one large photo scaled to the frame height, through the 3D drawer and through hand-written
// GL, and reads each frame back. Both sides take their pixels from Pixels, which is built once and
// outside the timing. DrawPhoto gets its first-draw case by replacing the image object in each
// round, and PlainGl gets it by uploading all tiles again; the steady cases skip that step. Both
// run one frame before the loop, so that set-up costs are not measured.
constexpr int kPhotoW = 6000, kPhotoH = 4000, kW = 1920, kH = 1080, kTile = 512;
// 1080 / 4000 = 0.27, so the photo covers 1620 x 1080 and the right 300 columns of the target lie
// outside it.
constexpr float kScale = float(kH) / kPhotoH;

// Opaque photo-like pixels, B, G, R, A in memory.
std::vector<uint32_t> PhotoPixels() {
  std::vector<uint32_t> p(size_t(kPhotoW) * kPhotoH);
  for (int y = 0; y < kPhotoH; ++y)
    for (int x = 0; x < kPhotoW; ++x) {
      uint32_t v = 0xFF000000u;
      for (int c = 0; c < 3; ++c)
        v |= uint32_t(bench::GradientPictureByte(x, y, c, kPhotoW, kPhotoH)) << (8 * c);
      p[size_t(y) * kPhotoW + size_t(x)] = v;
    }
  return p;
}
const std::vector<uint32_t>& Pixels() {
  static const std::vector<uint32_t> pixels = PhotoPixels();
  return pixels;
}

class TPhotoItem : public render3d::TDrawItem {
 public:
  // A plain pointer that keeps nothing alive; the frame lambda in DrawPhoto sets it again before
  // each draw.
  raster::TImage* Photo = nullptr;
  void Draw(render3d::T3DDrawer* Drawer) override {
    render3d::DrawImage(*Drawer, Photo, {0, 0, 0}, {0, 0}, {kScale, 0, 0}, {0, kScale, 0},
                        render3d::TImageDrawParams{});
  }
};

// First: a new image over the picture each time (nothing cached for it);
// steady: the same image again.
void DrawPhoto(benchmark::State& State, bool First) {
  render3d::InitDirect3DUnit();
  render3d::InstallPictureHooks();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  {
    core::TRef<render3d::TRendererDevice> device = engine->CreateOffscreenDevice(kW, kH);
    auto screen = core::New<render3d::T3DScreen>();
    screen->AssignDevice(device.Get());
    auto drawer = core::New<render3d::T3DDrawer>(screen.Get());
    drawer->Offscreen = 1;
    auto source = raster::CreateSysBitmap({kPhotoW, kPhotoH}, raster::pfA8R8G8B8.Get());
    // Copied row by row through ScanLines32, so the code does not depend on how the bitmap lays
    // out its rows.
    for (int y = 0; y < kPhotoH; ++y)
      std::copy_n(&Pixels()[size_t(y) * kPhotoW], kPhotoW, source->ScanLines32(y));
    auto back = core::New<raster::TDirectBitmap>(kW, kH, raster::pfA8R8G8B8.Get());
    auto item = core::New<TPhotoItem>();
    core::TRef<raster::TImage> photo = raster::CreateImageFromBitmap(source.Get(), false, u"");
    // Succeeds only if both the draw and the read-back do; a failed draw skips the copy.
    const auto frame = [&] {
      item->Photo = photo.Get();
      return drawer->DrawItemDirect(item.Get()) && drawer->CopyFrameToBitmap(back.Get());
    };
    // One frame before the timing on both sides: pools, programs, first uploads.
    if (!frame()) State.SkipWithError("no frame");
    for (auto _ : State) {
      if (First) {
        State.PauseTiming();
        // Creating the image object is kept out of the timing, but the tiles it needs are made
        // during the timed frame.
        photo = raster::CreateImageFromBitmap(source.Get(), false, u"");
        State.ResumeTiming();
      }
      if (!frame()) {
        State.SkipWithError("no frame");
        break;
      }
      benchmark::DoNotOptimize(back->Lines32(kH / 2)[kW / 2]);
      if (First) {
        State.PauseTiming();
        // Released with the clock stopped. item->Photo still holds the old address until the next
        // frame() call replaces it, so nothing may draw the item in between.
        photo = nullptr;  // its tiles go back to the pools
        State.ResumeTiming();
      }
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
  }
  // The block above ends first, so the device, screen, drawer and images are released before the
  // engine they came from.
  render3d::Release3DEngine();
}
void BM_PhotoFirst_xyl(benchmark::State& State) { DrawPhoto(State, true); }
void BM_PhotoSteady_xyl(benchmark::State& State) { DrawPhoto(State, false); }

// Needs no vertex buffer: gl_VertexID 0 to 3 gives the corners (0,0), (1,0), (0,1) and (1,1), in
// the order a triangle strip wants.
const char* const kVertex = R"(#version 330 core
uniform vec4 rect;  // target left, top, right, bottom in clip space
out vec2 uv;
void main() {
  vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  uv = p;
  gl_Position = vec4(mix(rect.x, rect.z, p.x), mix(rect.y, rect.w, p.y), 0.0, 1.0);
}
)";
// The photo's bytes are B, G, R, A but are uploaded as GL_RGBA, so the sampled red is really blue;
// the bgra swizzle puts the channels back.
const char* const kFragment = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D picture;
void main() { colour = texture(picture, uv).bgra; }
)";

void PlainGl(benchmark::State& State, bool Upload) {
  // Declared first, because the GL calls below need its context, and so destroyed last.
  bench::TSurfacelessGl gl;
  const std::vector<uint32_t>& pixels = Pixels();
  // Rounds up: 6511 / 512 gives 12 columns and 4511 / 512 gives 8 rows, 96 textures in all.
  const int columns = (kPhotoW + kTile - 1) / kTile, rows = (kPhotoH + kTile - 1) / kTile;
  std::vector<GLuint> tiles(size_t(columns) * rows);
  glGenTextures(GLsizei(tiles.size()), tiles.data());
  for (GLuint t : tiles) {
    glBindTexture(GL_TEXTURE_2D, t);
    // Storage is allocated once here; the upload lambda only replaces contents, so repeated
    // uploads do not allocate textures again.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTile, kTile, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    bench::SetSampling(GL_TEXTURE_2D, GL_LINEAR);
  }
  GLuint target = 0, fbo = 0, vao = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  GLuint vs = bench::CompileShader(GL_VERTEX_SHADER, kVertex), fs = bench::CompileShader(GL_FRAGMENT_SHADER, kFragment);
  GLuint program = bench::LinkProgram(vs, fs);
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "picture"), 0);
  const GLint rect = glGetUniformLocation(program, "rect");
  glGenVertexArrays(1, &vao);
  // A core profile refuses to draw without a bound vertex array, even when the shader reads no
  // attributes.
  glBindVertexArray(vao);
  glViewport(0, 0, kW, kH);
  glActiveTexture(GL_TEXTURE0);
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  const auto upload = [&] {
    // Tells GL that source rows are 6000 pixels apart. Without it, a tile's rows would be read as
    // if they followed each other directly in memory.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kPhotoW);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        // Edge tiles are smaller: the last column is 6000 - 11 * 512 = 368 wide and the last row
        // is 4000 - 7 * 512 = 416 high.
        const int w = std::min(kTile, kPhotoW - c * kTile), h = std::min(kTile, kPhotoH - r * kTile);
        glBindTexture(GL_TEXTURE_2D, tiles[size_t(r) * columns + size_t(c)]);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                        &pixels[size_t(r) * kTile * kPhotoW + size_t(c) * kTile]);
      }
    // Back to the default, so the setting does not leak into other uploads in this context.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  };
  const auto draw = [&] {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        // A full tile is 512 * 0.27 = 138.24 target pixels wide, so tile edges fall between
        // pixels.
        const float x0 = c * kTile * kScale, y0 = r * kTile * kScale;
        const float x1 = x0 + kTile * kScale, y1 = y0 + kTile * kScale;
        // Maps target pixels to clip space: 0 becomes -1, 1920 becomes 1, and the second column's
        // left edge at 138.24 becomes -0.856. Y is not flipped, so the photo's first row lands at
        // the bottom of the framebuffer, which is the row glReadPixels returns first.
        glUniform4f(rect, x0 / kW * 2 - 1, y0 / kH * 2 - 1, x1 / kW * 2 - 1, y1 / kH * 2 - 1);
        glBindTexture(GL_TEXTURE_2D, tiles[size_t(r) * columns + size_t(c)]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      }
    // Reading into client memory waits for the drawing to finish, which puts the rendering inside
    // the measured time.
    glReadPixels(0, 0, kW, kH, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  };
  // For the steady case this is the only upload; the timed rounds then draw from the same
  // textures.
  upload();
  draw();
  for (auto _ : State) {
    if (Upload) upload();
    draw();
    benchmark::DoNotOptimize(out[0]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()));
  // The objects are deleted while the context still exists, as gl goes away at the return.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteTextures(GLsizei(tiles.size()), tiles.data());
  glDeleteShader(vs);
  glDeleteShader(fs);
  glDeleteProgram(program);
}
void BM_PhotoFirst_gl(benchmark::State& State) { PlainGl(State, true); }
void BM_PhotoSteady_gl(benchmark::State& State) { PlainGl(State, false); }

// UseRealTime appends /real_time to the benchmark's name, so the names given to PrintRatio in main
// must carry that ending.
BENCHMARK(BM_PhotoFirst_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhotoFirst_gl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhotoSteady_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhotoSteady_gl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"gl"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Real time: llvmpipe shades on threads of its own, outside this one's CPU time.
  reporter.PrintRatio("BM_PhotoFirst_xyl/real_time", "BM_PhotoFirst_gl/real_time",
                      "photo 6000x4000 first draw");
  reporter.PrintRatio("BM_PhotoSteady_xyl/real_time", "BM_PhotoSteady_gl/real_time",
                      "photo 6000x4000 steady");
  benchmark::Shutdown();
  return 0;
}
