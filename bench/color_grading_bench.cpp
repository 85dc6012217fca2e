// Grading a 1080p frame through the named shader "color_grading" with two
// 32 x 32 x 32 lookup volumes, read back, against the same grading written as
// plain GLSL and drawn with plain GL calls on the same textures in the same
// run. Ours is the shader as the program carries it (the container from the
// resources, wrapped the way the device layer wraps pixel shaders). Goal:
// ratio <= 1.1.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "render3d/named_shaders.h"
#include "render3d/tests/gl_shader_rig.h"

namespace {

using render3d::testing_support::TGlShaderRig;

constexpr int kWidth = 1920, kHeight = 1080, kLookup = 32;

// The frame and the two volumes, bound to sampler registers 0, 1 and 2.
struct TScene {
  std::unique_ptr<TGlShaderRig> Rig = std::make_unique<TGlShaderRig>();
  std::vector<uint8_t> Out = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);
  TScene() {
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 2654435761u >> 24);
    std::vector<uint8_t> a(size_t(kLookup) * kLookup * kLookup * 4), b(a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = uint8_t(i * 7);
      b[i] = uint8_t(255 - i * 3);
    }
    Rig->Bind(0, Rig->Texture2D(kWidth, kHeight, frame, false));
    Rig->Bind(1, Rig->Volume(kLookup, a));
    Rig->Bind(2, Rig->Volume(kLookup, b));
  }
};

TScene& Scene() {
  static TScene scene;
  return scene;
}

const float kWhite[4] = {1, 1, 1, 1};

void BM_ColorGrading_xyl(benchmark::State& State) {
  TScene& scene = Scene();
  std::string log;
  const uint32_t program =
      scene.Rig->Compile(render3d::NamedShaderCode(render3d::TNamedShader::ColorGrading), log);
  if (!program) {
    State.SkipWithError(("color_grading: " + log).c_str());
    return;
  }
  const std::vector<float> constants = {0.35f, 0, 0, 0};
  // One frame before the timing on both sides: the driver finishes the program on its first draw.
  scene.Rig->DrawInto(program, kWidth, kHeight, false, kWhite, constants, scene.Out.data());
  for (auto _ : State) {
    scene.Rig->DrawInto(program, kWidth, kHeight, false, kWhite, constants, scene.Out.data());
    benchmark::DoNotOptimize(scene.Out[0]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()));
}

// The reference: the same function as plain GLSL with its own vertex stage,
// target and quad, on the textures the scene bound.
const char* const kPlainVertex = R"(#version 330 core
out vec2 uv;
void main() {
  vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  uv = p;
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
  colour = vec4(t * texture(lookup2, p).rgb + (1.0 - t) * texture(lookup1, p).rgb, c.a).bgra;
}
)";

GLuint Stage(GLenum Kind, const char* Source) {
  GLuint s = glCreateShader(Kind);
  glShaderSource(s, 1, &Source, nullptr);
  glCompileShader(s);
  return s;
}

void BM_ColorGrading_gl(benchmark::State& State) {
  TScene& scene = Scene();
  GLuint program = glCreateProgram();
  GLuint vs = Stage(GL_VERTEX_SHADER, kPlainVertex), fs = Stage(GL_FRAGMENT_SHADER, kPlainFragment);
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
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
  glUniform1f(glGetUniformLocation(program, "t"), 0.35f);
  GLuint target = 0, fbo = 0, vao = 0;
  glActiveTexture(GL_TEXTURE15);
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glActiveTexture(GL_TEXTURE0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glViewport(0, 0, kWidth, kHeight);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, scene.Out.data());
  for (auto _ : State) {
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, scene.Out.data());
    benchmark::DoNotOptimize(scene.Out[0]);
  }
  State.SetItemsProcessed(int64_t(State.iterations()));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteShader(vs);
  glDeleteShader(fs);
  glDeleteProgram(program);
}

BENCHMARK(BM_ColorGrading_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColorGrading_gl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Scene().Rig->Ready()) {
    std::printf("no GL 3.3 context through EGL\n");
    return 1;
  }
  bench::TRatioReporter reporter({"gl"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Real time: llvmpipe shades on threads of its own, outside this one's CPU time.
  reporter.PrintRatio("BM_ColorGrading_xyl/real_time", "BM_ColorGrading_gl/real_time", "color_grading 1080p");
  benchmark::Shutdown();
  return 0;
}
