// One exported 1080p frame: a cross-fade of two textured layers (the second
// at half opacity) rendered through the draw proxy into its render target,
// converted to studio-range YUV by the wrapper's shader and read back into
// the encoder's bitmap, against plain GL calls drawing the same two layers
// into a target texture of the same size, running the same conversion as
// plain GLSL and reading the frame with glReadPixels, in the same run.
// Goal: ratio <= 1.1 (real time: llvmpipe shades on threads of its own).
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
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/device_texture.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/video_wrapper.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// The device texture of a 1920 x 1080 picture, and of the proxy's render target.
constexpr int kTexSide = 2048;

std::vector<uint32_t> Picture(uint32_t Seed) { return bench::PatternPicture(kWidth, kHeight, Seed); }

// The two slides of the cross-fade as the root of the show would draw them.
class TCrossFadeRoot : public render3d::TRootItem {
 public:
  bool SelectSlides(core::TRefObject*, uint8_t, double, int32_t) override { return A && B; }
  void Draw(render3d::T3DDrawer* Drawer) override {
    // The content sits in the bottom rows of the texture.
    const core::TFloatRect source{0, float(kTexSide - kHeight), float(kWidth), float(kTexSide)};
    const core::TFloatPoint at{0, float(kTexSide - kHeight)};
    Drawer->ClearRect(0xFF000000u, {0, 0, kWidth, kHeight});
    Drawer->Screen->DrawTexture(A, {0, 0, 0}, at, {1, 0, 0}, {0, 1, 0}, source);
    Drawer->Screen->DrawTexture(B, {0, 0, 0}, at, {1, 0, 0}, {0, 1, 0}, source);
  }
  render3d::TCustomTexture* A = nullptr;  // borrowed
  render3d::TCustomTexture* B = nullptr;  // borrowed
};

render3d::TRootItem* MakeRoot(uint8_t) { return core::Create<TCrossFadeRoot>(); }

void BM_ExportFrame_xyl(benchmark::State& State) {
  render3d::InitDirect3DUnit();
  render3d::CreateRootItemHook = &MakeRoot;
  const std::vector<uint32_t> a = Picture(3), b = Picture(5);
  {
    auto proxy = core::TRef<render3d::TDrawProxy>::Adopt(render3d::CreateDrawProxyHook.load()(0, 0));
    render3d::TViewState view;
    view.Viewport = {0, 0, kWidth, kHeight};
    view.ViewRect = {0, 0, float(kWidth), float(kHeight)};
    view.SizeX = float(kWidth);
    view.SizeY = float(kHeight);
    auto* root = static_cast<TCrossFadeRoot*>(proxy->Root);
    render3d::TDeviceWrapper* wrapper = proxy->Wrapper;
    if (!proxy->Setup({0, 0, kWidth, kHeight}, view) ||
        !wrapper->SetParams(kWidth, kHeight, false, false, false, true, false)) {
      State.SkipWithError("no proxy");
      return;
    }
    render3d::SetWrapperOffscreen(wrapper, 1);
    auto bitmap = raster::CreateSysBitmap({kWidth, kHeight}, raster::pfA8R8G8B8.Get());
    wrapper->Target = bitmap.Get();
    auto ta = core::New<bench::TPictureTexture>(wrapper->Drawer->Screen, &a, kWidth, kHeight);
    auto tb = core::New<bench::TPictureTexture>(wrapper->Drawer->Screen, &b, kWidth, kHeight);
    tb->Opacity = 128;
    root->A = ta.Get();
    root->B = tb.Get();
    // One frame outside the timing: textures uploaded, programs made, as on the plain side.
    if (!proxy->Render(nullptr, 0, 0, 0)) State.SkipWithError("no frame");
    for (auto _ : State) {
      if (!proxy->Render(nullptr, 0, 40, 0)) {
        State.SkipWithError("no frame");
        break;
      }
      benchmark::DoNotOptimize(bitmap->ScanLines32(kHeight / 2)[kWidth / 2]);
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
    root->A = root->B = nullptr;
  }
  render3d::CreateRootItemHook = nullptr;
  render3d::Release3DEngine();
}

const char* const kLayerVertex = R"(#version 330 core
layout(location = 0) in vec2 Position;
layout(location = 1) in vec2 TexCoord;
out vec2 Uv;
void main() { Uv = TexCoord; gl_Position = vec4(Position, 0.0, 1.0); }
)";
const char* const kLayerFragment = R"(#version 330 core
in vec2 Uv;
uniform sampler2D Picture;
uniform float Opacity;
out vec4 Colour;
void main() { vec4 c = texture(Picture, Uv); Colour = vec4(c.rgb, c.a * Opacity); }
)";
// The wrapper's YUV conversion written plainly.
const char* const kConvertFragment = R"(#version 330 core
in vec2 Uv;
uniform sampler2D Frame;
out vec4 Colour;
void main() {
  vec4 c = texture(Frame, Uv);
  float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  Colour = vec4(y * 0.8588 + 0.0625, (c.b - y) * 0.4955 + 0.5, (c.r - y) * 0.6266 + 0.5, c.a);
}
)";

void Texture(GLuint Name, GLenum Filter) {
  glBindTexture(GL_TEXTURE_2D, Name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexSide, kTexSide, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  bench::SetSampling(GL_TEXTURE_2D, Filter);
}

// The reference: two layers blended into a render-target texture of the same
// side, then the conversion drawn into a frame of the output size and read.
void BM_ExportFrame_gl(benchmark::State& State) {
  bench::TSurfacelessGl gl;
  const std::vector<uint32_t> a = Picture(3), b = Picture(5);
  GLuint textures[3], frame = 0, fbos[2];
  glGenTextures(3, textures);
  for (int i = 0; i < 2; ++i) {
    Texture(textures[i], GL_LINEAR);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, kTexSide - kHeight, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE,
                    (i == 0 ? a : b).data());
  }
  Texture(textures[2], GL_NEAREST);  // the layers' target, read one to one
  glGenTextures(1, &frame);
  glBindTexture(GL_TEXTURE_2D, frame);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(2, fbos);
  glBindFramebuffer(GL_FRAMEBUFFER, fbos[0]);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[2], 0);
  glBindFramebuffer(GL_FRAMEBUFFER, fbos[1]);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame, 0);

  const GLuint vs = bench::CompileShader(GL_VERTEX_SHADER, kLayerVertex),
               layerFs = bench::CompileShader(GL_FRAGMENT_SHADER, kLayerFragment),
               convertFs = bench::CompileShader(GL_FRAGMENT_SHADER, kConvertFragment);
  const GLuint layers = bench::LinkProgram(vs, layerFs), convert = bench::LinkProgram(vs, convertFs);
  glUseProgram(layers);
  const GLint opacity = glGetUniformLocation(layers, "Opacity");
  glUniform1i(glGetUniformLocation(layers, "Picture"), 0);
  glUseProgram(convert);
  glUniform1i(glGetUniformLocation(convert, "Frame"), 0);
  const float v0 = float(kTexSide - kHeight) / kTexSide, u1 = float(kWidth) / kTexSide,
              v1 = float(kHeight) / kTexSide;
  // The layers' quad samples the pictures' rows; the conversion's the target's first rows.
  const float quads[] = {-1, -1, 0, v0, 1, -1, u1, v0, -1, 1, 0, 1,  1, 1, u1, 1,
                         -1, -1, 0, 0,  1, -1, u1, 0,  -1, 1, 0, v1, 1, 1, u1, v1};
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quads, quads, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glClearColor(0, 0, 0, 1);
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  auto render = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, fbos[0]);
    glViewport(0, 0, kWidth, kHeight);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(layers);
    for (int i = 0; i < 2; ++i) {
      glBindTexture(GL_TEXTURE_2D, textures[i]);
      glUniform1f(opacity, i == 0 ? 1.0f : 128 / 255.0f);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, fbos[1]);
    glUseProgram(convert);
    glBindTexture(GL_TEXTURE_2D, textures[2]);
    glDrawArrays(GL_TRIANGLE_STRIP, 4, 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  };
  render();  // outside the timing, like the proxy's first frame
  for (auto _ : State) {
    render();
    benchmark::DoNotOptimize(pixels[size_t(kWidth) * kHeight * 2]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(layers);
  glDeleteProgram(convert);
  glDeleteShader(vs);
  glDeleteShader(layerFs);
  glDeleteShader(convertFs);
  glDeleteFramebuffers(2, fbos);
  glDeleteTextures(1, &frame);
  glDeleteTextures(3, textures);
}

BENCHMARK(BM_ExportFrame_xyl)->Name("ExportFrame1080p/xyl")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportFrame_gl)->Name("ExportFrame1080p/gl")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"gl"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("ExportFrame1080p/xyl/real_time", "ExportFrame1080p/gl/real_time", "export frame 1080p");
  return 0;
}
