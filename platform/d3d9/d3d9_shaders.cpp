#include "platform/d3d9/d3d9_shaders.h"

#include "platform/d3d9/d3d9.h"

namespace platform::d3d9 {

namespace {

// The viewport mapping every vertex stage ends with: GL's clip space from the
// device's (y up, z from 0), shifted by half a pixel so that device pixel
// centres at whole coordinates land on GL's pixel centres; GL rows are
// top-down, so the flip of y keeps row 0 at the top.
const char* const kVertexEnd = R"(
uniform vec2 xylViewport;
vec4 xylToGl(vec4 p) {
  return vec4(p.x + p.w / xylViewport.x, -p.y + p.w / xylViewport.y, 2.0 * p.z - p.w, p.w);
}
)";

const char* const kVertexInputs = R"(#version 330 core
layout(location = 0) in vec3 xylPosition;
layout(location = 1) in vec3 xylNormal;
layout(location = 2) in vec4 xylDiffuse;
layout(location = 3) in vec4 xylSpecular;
layout(location = 4) in vec2 xylTex0;
layout(location = 5) in vec2 xylTex1;
layout(location = 6) in vec2 xylTex2;
layout(location = 7) in vec2 xylTex3;
layout(location = 8) in vec2 xylTex4;
layout(location = 9) in vec2 xylTex5;
layout(location = 10) in vec2 xylTex6;
layout(location = 11) in vec2 xylTex7;
out vec4 v0, v1, t0, t1, t2, t3, t4, t5, t6, t7;
)";

const char* const kFixedVertex = R"(
uniform mat4 xylMatrix;
void main() {
  v0 = xylDiffuse;
  v1 = xylSpecular;
  t0 = vec4(xylTex0, 0.0, 1.0); t1 = vec4(xylTex1, 0.0, 1.0); t2 = vec4(xylTex2, 0.0, 1.0);
  t3 = vec4(xylTex3, 0.0, 1.0); t4 = vec4(xylTex4, 0.0, 1.0); t5 = vec4(xylTex5, 0.0, 1.0);
  t6 = vec4(xylTex6, 0.0, 1.0); t7 = vec4(xylTex7, 0.0, 1.0);
  gl_Position = xylToGl(xylMatrix * vec4(xylPosition, 1.0));
}
)";

const char* const kFragmentInputs = R"(#version 330 core
in vec4 v0, v1, t0, t1, t2, t3, t4, t5, t6, t7;
out vec4 xylColour;
)";

// Writes the colour R, G, B, A. The fixed stages hand it on unclamped: the
// fixed-point target clamps it (before blending too), NaN and infinities as a
// clamp would. Callers' shaders keep their clamp (a float target of a test
// rig reads their output as it is).
const char* const kFragmentWrite = R"(
void xylWrite(vec4 c) { xylColour = xylSwap != 0 ? c.bgra : c; }
)";

// The stage program's head: the swap is known when the program is made.
std::string FixedFragmentHead(bool Swapped) {
  return std::string(kFragmentInputs) + "const int xylSwap = " + (Swapped ? "1" : "0") + ";\n" +
         kFragmentWrite;
}

// Whether the stage takes part (the first one that does not ends the chain).
bool StageOn(const TStageKey& Key, int Stage) {
  const uint32_t cop = Key.Stages[size_t(Stage)] & 0xF;
  return cop != D3DTOP_DISABLE && cop != 0;
}

std::string Arg(uint32_t A, int Stage, const char* Swizzle) {
  std::string s;
  switch (A & 0xF) {
    case D3DTA_DIFFUSE:
      s = "v0";
      break;
    case D3DTA_CURRENT:
      s = Stage == 0 ? "v0" : "cur";
      break;
    case D3DTA_TEXTURE:
      s = "tex" + std::to_string(Stage);
      break;
    case D3DTA_SPECULAR:
      s = "v1";
      break;
    default:  // no texture factor: white
      s = "vec4(1.0)";
      break;
  }
  return s + Swizzle;
}

std::string Op(uint32_t Op, const std::string& A1, const std::string& A2, const std::string& Current) {
  switch (Op) {
    case D3DTOP_SELECTARG1:
      return A1;
    case D3DTOP_SELECTARG2:
      return A2;
    case D3DTOP_MODULATE:
      return A1 + " * " + A2;
    case D3DTOP_MODULATE2X:
      return "2.0 * " + A1 + " * " + A2;
    case D3DTOP_MODULATE4X:
      return "4.0 * " + A1 + " * " + A2;
    case D3DTOP_ADD:
      return A1 + " + " + A2;
    default:  // disabled: the value passes unchanged
      return Current;
  }
}

}  // namespace

uint32_t PackStage(uint32_t ColorOp, uint32_t ColorArg1, uint32_t ColorArg2, uint32_t AlphaOp,
                   uint32_t AlphaArg1, uint32_t AlphaArg2, uint32_t Texture) {
  return (ColorOp & 0xF) | (ColorArg1 & 0xF) << 4 | (ColorArg2 & 0xF) << 8 | (AlphaOp & 0xF) << 12 |
         (AlphaArg1 & 0xF) << 16 | (AlphaArg2 & 0xF) << 20 | (Texture & 3) << 24;
}

const char* FixedVertexSource() {
  static const std::string source = std::string(kVertexInputs) + kVertexEnd + kFixedVertex;
  return source.c_str();
}

std::string FixedFragmentSource(const TStageKey& Key) {
  std::string s = FixedFragmentHead(Key.Swapped);
  for (int i = 0; i < 8; ++i) {
    const uint32_t texture = Key.Stages[size_t(i)] >> 24 & 3;
    if (texture == kStage2D) s += "uniform sampler2D s" + std::to_string(i) + ";\n";
    if (texture == kStage3D) s += "uniform sampler3D s" + std::to_string(i) + ";\n";
  }
  s += "void main() {\n  vec4 cur = v0;\n";
  for (int i = 0; i < 8; ++i) {
    const uint32_t k = Key.Stages[size_t(i)];
    const uint32_t cop = k & 0xF, aop = k >> 12 & 0xF, texture = k >> 24 & 3;
    if (!StageOn(Key, i)) break;
    const std::string n = std::to_string(i);
    if (texture == kStage2D)
      s += "  vec4 tex" + n + " = texture(s" + n + ", t" + n + ".xy);\n";
    else if (texture == kStage3D)
      s += "  vec4 tex" + n + " = texture(s" + n + ", t" + n + ".xyz);\n";
    else  // a stage without a texture reads it as opaque white
      s += "  vec4 tex" + n + " = vec4(1.0);\n";
    const std::string current = i == 0 ? "v0" : "cur";
    uint32_t alpha1 = k >> 16 & 0xF, alpha2 = k >> 20 & 0xF;
    if (texture == kStageNoTexture) {
      // An alpha that selects an absent texture is the diffuse alpha instead:
      // untextured vertex-coloured draws keep their vertex alpha on stages
      // left selecting a texture (the device's defaults among them).
      if (aop == D3DTOP_SELECTARG1 && alpha1 == D3DTA_TEXTURE) alpha1 = D3DTA_DIFFUSE;
      if (aop == D3DTOP_SELECTARG2 && alpha2 == D3DTA_TEXTURE) alpha2 = D3DTA_DIFFUSE;
    }
    s += "  vec3 c" + n + " = " + Op(cop, Arg(k >> 4, i, ".rgb"), Arg(k >> 8, i, ".rgb"), current + ".rgb") +
         ";\n";
    s +=
        "  float a" + n + " = " + Op(aop, Arg(alpha1, i, ".a"), Arg(alpha2, i, ".a"), current + ".a") + ";\n";
    // Each stage hands the next a clamped result; the last one's is clamped by the target.
    const bool last = i == 7 || !StageOn(Key, i + 1);
    const std::string result = "vec4(c" + n + ", a" + n + ")";
    s += "  cur = " + (last ? result : "clamp(" + result + ", 0.0, 1.0)") + ";\n";
  }
  s += "  xylWrite(cur);\n}\n";
  return s;
}

std::string WrapPixelShader(std::string_view Source) {
  std::string s = std::string(kFragmentInputs) + "uniform int xylSwap;\n" + kFragmentWrite;
  // The output is clamped (its local c hides the constants, which only the caller's code reads).
  s += "uniform vec4 c[32];\nvec4 oC0 = vec4(0.0);\nvoid xylUserMain();\n"
       "void main() {\n"
       "  xylUserMain();\n"
       "  vec4 c = oC0;\n"
       "  c = clamp(c, 0.0, 1.0);\n"
       "  xylWrite(c);\n"
       "}\n#define main xylUserMain\n#line 1\n";
  s.append(Source);
  s += "\n";
  return s;
}

std::string WrapVertexShader(std::string_view Source) {
  std::string s = std::string(kVertexInputs) + kVertexEnd;
  s +=
      "uniform vec4 xylVc[256];\n#define c xylVc\n"
      "vec4 iPosition, iDiffuse, iSpecular, iTex0, iTex1, iTex2, iTex3, iTex4, iTex5, iTex6, iTex7;\n"
      "vec3 iNormal;\n"
      "vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oD0 = vec4(1.0), oD1 = vec4(0.0);\n"
      "vec4 oT0 = vec4(0.0, 0.0, 0.0, 1.0), oT1 = vec4(0.0, 0.0, 0.0, 1.0), oT2 = vec4(0.0, 0.0, 0.0, 1.0),"
      " oT3 = vec4(0.0, 0.0, 0.0, 1.0), oT4 = vec4(0.0, 0.0, 0.0, 1.0), oT5 = vec4(0.0, 0.0, 0.0, 1.0),"
      " oT6 = vec4(0.0, 0.0, 0.0, 1.0), oT7 = vec4(0.0, 0.0, 0.0, 1.0);\n"
      "void xylUserMain();\n"
      "void main() {\n"
      "  iPosition = vec4(xylPosition, 1.0); iNormal = xylNormal; iDiffuse = xylDiffuse; iSpecular = "
      "xylSpecular;\n"
      "  iTex0 = vec4(xylTex0, 0.0, 1.0); iTex1 = vec4(xylTex1, 0.0, 1.0); iTex2 = vec4(xylTex2, 0.0, 1.0);\n"
      "  iTex3 = vec4(xylTex3, 0.0, 1.0); iTex4 = vec4(xylTex4, 0.0, 1.0); iTex5 = vec4(xylTex5, 0.0, 1.0);\n"
      "  iTex6 = vec4(xylTex6, 0.0, 1.0); iTex7 = vec4(xylTex7, 0.0, 1.0);\n"
      "  xylUserMain();\n"
      "  v0 = oD0; v1 = oD1; t0 = oT0; t1 = oT1; t2 = oT2; t3 = oT3; t4 = oT4; t5 = oT5; t6 = oT6; t7 = "
      "oT7;\n"
      "  gl_Position = xylToGl(oPos);\n"
      "}\n#define main xylUserMain\n#line 1\n";
  s.append(Source);
  s += "\n";
  return s;
}

}  // namespace platform::d3d9
