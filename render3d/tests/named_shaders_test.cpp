// The named shader set, run on a bare GL context on generated pictures and
// 32 x 32 x 32 lookup volumes, read back and compared with each shader's
// function evaluated here in double precision.
#include "render3d/named_shaders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "render3d/tests/gl_shader_rig.h"
#include "render3d/tests/render3d_test_support.h"

namespace render3d {
namespace {

using testing_support::TGlShaderRig;

// ---- pictures in red, green, blue, alpha (0..1) -----------------------------

struct TRGBA {
  // Channels are doubles without a clamp, so a reference can carry values outside 0..1 until the
  // comparison clamps them. Run reuses the type for read-back bytes in 0..255.
  double R = 0, G = 0, B = 0, A = 0;
};
TRGBA operator+(TRGBA a, TRGBA b) { return {a.R + b.R, a.G + b.G, a.B + b.B, a.A + b.A}; }
TRGBA operator*(double k, TRGBA a) { return {k * a.R, k * a.G, k * a.B, k * a.A}; }

// W x H (x D) texels, x fastest, each channel a byte value / 255.
struct TPicture {
  // D stays 1 for flat pictures. BindInputs takes D > 1 as the sign of a lookup volume and H == 1
  // as the sign of a curve.
  int32_t W = 0, H = 0, D = 1;
  std::vector<TRGBA> Px;
  // Coordinates outside the picture are clamped to the nearest edge texel, which gives the
  // samplers below clamp-to-edge behaviour. They rely on this for index -1 and for index W.
  const TRGBA& At(int32_t X, int32_t Y, int32_t Z = 0) const {
    X = std::clamp(X, 0, W - 1);
    Y = std::clamp(Y, 0, H - 1);
    Z = std::clamp(Z, 0, D - 1);
    // With 32 texels a side, (1, 2, 3) is entry (3 * 32 + 2) * 32 + 1 = 3137. The generators
    // append in this same order, so their loops must keep x innermost.
    return Px[(size_t(Z) * H + Y) * W + X];
  }
  // Bytes go out as blue, green, red, alpha, the order in which Run also reads pixels back. Since
  // the channels are byte values / 255, rounding restores the exact byte.
  std::vector<uint8_t> Bgra() const {
    std::vector<uint8_t> out;
    for (const TRGBA& p : Px)
      for (double c : {p.B, p.G, p.R, p.A}) out.push_back(uint8_t(std::lround(c * 255)));
    return out;
  }
  // One channel (red) as a plane.
  std::vector<uint8_t> Plane() const {
    std::vector<uint8_t> out;
    for (const TRGBA& p : Px) out.push_back(uint8_t(std::lround(p.R * 255)));
    return out;
  }
};

// A hash rather than a random generator: the same texel, channel and seed give the same byte in
// each run, so a failing pixel can be reproduced. The arithmetic is unsigned, so overflow wraps by
// definition.
uint8_t Noise(int32_t X, int32_t Y, int32_t C, int32_t Seed) {
  uint32_t h = uint32_t(X) * 73856093u ^ uint32_t(Y) * 19349663u ^ uint32_t(C) * 83492791u ^
               uint32_t(Seed) * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return uint8_t(h);
}

// Plain pictures: noise colours; alpha noise, or 255 when Opaque.
TPicture NoisePicture(int32_t W, int32_t H, int32_t Seed, bool Opaque) {
  TPicture p{W, H, 1, {}};
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      p.Px.push_back({Noise(x, y, 0, Seed) / 255.0, Noise(x, y, 1, Seed) / 255.0,
                      Noise(x, y, 2, Seed) / 255.0, Opaque ? 1.0 : Noise(x, y, 3, Seed) / 255.0});
  return p;
}

// Premultiplied pictures, every seventh texel fully transparent (colour 0).
TPicture PremultipliedPicture(int32_t W, int32_t H, int32_t Seed) {
  TPicture p{W, H, 1, {}};
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Picks texel indices 3, 10, 17 and so on, which is 146 texels in a 32 x 32 picture. The
      // noise may add further zeros of its own.
      const int32_t a = (y * W + x) % 7 == 3 ? 0 : Noise(x, y, 3, Seed);
      // The product is rounded to a byte again, as a stored premultiplied picture would be: colour
      // 200 at alpha 100 gives 78.4, stored as 78. A channel therefore never exceeds its alpha,
      // and dividing by alpha gives back only about 199.
      auto channel = [&](int32_t c) { return std::lround(Noise(x, y, c, Seed) * a / 255.0) / 255.0; };
      p.Px.push_back({channel(0), channel(1), channel(2), a / 255.0});
    }
  return p;
}

// A 32 x 32 x 32 lookup volume of a mapping of (x, y, z) in 0..1.
TPicture LookupVolumePicture(const std::function<TRGBA(double, double, double)>& F) {
  constexpr int32_t n = 32;
  TPicture v{n, n, n, {}};
  for (int32_t z = 0; z < n; ++z)
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        // Node i stands for the input i / 31, so the first and last nodes sit exactly on 0 and 1.
        // VolumeRead scales its coordinates to match.
        TRGBA c = F(x / 31.0, y / 31.0, z / 31.0);
        // Clamping comes first because some mappings leave 0..1. The references sample these
        // rounded values too, so the rounding to bytes causes no difference between shader and
        // reference.
        auto q = [](double c) { return std::lround(std::clamp(c, 0.0, 1.0) * 255) / 255.0; };
        v.Px.push_back({q(c.R), q(c.G), q(c.B), 1.0});
      }
  return v;
}

// A 256-entry curve texture (256 x 1).
TPicture CurveTexture(const std::function<TRGBA(double)>& F) {
  TPicture v{256, 1, 1, {}};
  for (int32_t i = 0; i < 256; ++i) {
    TRGBA c = F(i / 255.0);
    auto q = [](double c) { return std::lround(std::clamp(c, 0.0, 1.0) * 255) / 255.0; };
    v.Px.push_back({q(c.R), q(c.G), q(c.B), 1.0});
  }
  return v;
}

// ---- sampling as the GL samplers do it ---------------------------------------

TRGBA Nearest(const TPicture& P, double U, double V) {
  // A pixel centre such as U = 3.5 / 32 gives 3.5 and so texel 3. U = 1 gives 32, which At brings
  // back to the last texel.
  return P.At(int32_t(std::floor(U * P.W)), int32_t(std::floor(V * P.H)));
}

TRGBA Bilinear(const TPicture& P, double U, double V) {
  // Texel centres lie at half-integers, hence the - 0.5: with W = 256, U = 0.5 gives x = 127.5, an
  // even mix of texels 127 and 128. At U = 0, x0 is -1 and At turns both neighbours into texel 0.
  const double x = U * P.W - 0.5, y = V * P.H - 0.5;
  const int32_t x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  return (1 - fy) * ((1 - fx) * P.At(x0, y0) + fx * P.At(x0 + 1, y0)) +
         fy * ((1 - fx) * P.At(x0, y0 + 1) + fx * P.At(x0 + 1, y0 + 1));
}

TRGBA TrilinearSample(const TPicture& P, double U, double V, double W) {
  const double x = U * P.W - 0.5, y = V * P.H - 0.5, z = W * P.D - 0.5;
  const int32_t x0 = int32_t(std::floor(x)), y0 = int32_t(std::floor(y)), z0 = int32_t(std::floor(z));
  const double fx = x - x0, fy = y - y0, fz = z - z0;
  // Bilinear within one z slice. The two slices around z are then mixed by fz, and At repeats the
  // outermost slice when z0 is -1 or z0 + 1 is D.
  auto plane = [&](int32_t Z) {
    return (1 - fy) * ((1 - fx) * P.At(x0, y0, Z) + fx * P.At(x0 + 1, y0, Z)) +
           fy * ((1 - fx) * P.At(x0, y0 + 1, Z) + fx * P.At(x0 + 1, y0 + 1, Z));
  };
  return (1 - fz) * plane(z0) + fz * plane(z0 + 1);
}

// ---- the shaders' functions --------------------------------------------------

// What one case hands its reference: the inputs by sampler register, the
// constants and the vertex colour.
struct TInputs {
  // Borrowed pointers into the static Fixtures object, indexed by sampler register.
  std::vector<const TPicture*> S;
  // Must be padded to the registers a reference reads, because Reg does no bounds check.
  // MatchTheirFunctions resizes it to 8 registers, the same length Run hands to the rig.
  std::vector<float> C;  // 4 per register
  TRGBA Diffuse;
  // Register 2, component 1 is C[9].
  double Reg(int32_t Register, int32_t Component) const { return C[size_t(Register) * 4 + Component]; }
};

TRGBA Unpremultiply(const TRGBA& C) {
  // Zero alpha yields zero colour in place of 0 / 0, the behaviour that TransparentTexelsGiveZero
  // demands of the shaders.
  if (C.A <= 0) return {0, 0, 0, C.A};
  return {C.R / C.A, C.G / C.A, C.B / C.A, C.A};
}

TRGBA VolumeRead(const TPicture& L, double R, double G, double B) {
  // The factors are 31/32 and 0.5/32. They map 0 to the centre of the first texel and 1 to the
  // centre of the last, so R lands at position 31 * R: 0.5 gives 15.5, halfway between nodes 15
  // and 16. Without them the ends of the range would fall into the clamped half texels.
  return TrilinearSample(L, R * 0.96875 + 0.015625, G * 0.96875 + 0.015625, B * 0.96875 + 0.015625);
}

// Through the volumes of sampler registers First and First + 1.
TRGBA Grade(const TInputs& In, int32_t First, double R, double G, double B) {
  // The blend weight is the first constant: 0 gives the volume at First alone, 1 the volume at
  // First + 1 alone.
  const double t = In.Reg(0, 0);
  return t * VolumeRead(*In.S[First + 1], R, G, B) + (1 - t) * VolumeRead(*In.S[First], R, G, B);
}

// Each channel is looked up by itself in its own column of the curve, so unlike Grade there is no
// mixing between channels. The returned alpha is 0 and the caller has to set it.
TRGBA CurveGrade(const TInputs& In, double R, double G, double B) {
  auto curve = [&](const TPicture& L) {
    // Approximately 255/256 and 0.5/256, the 256-entry counterpart of the scaling in VolumeRead:
    // input c lands at entry 255 * c. The same value can serve as V because the texture has a
    // single row, which At returns for any row index.
    auto q = [](double c) { return c * 0.996094 + 0.00195312; };
    return TRGBA{Bilinear(L, q(R), q(R)).R, Bilinear(L, q(G), q(G)).G, Bilinear(L, q(B), q(B)).B, 0};
  };
  const double t = In.Reg(0, 0);
  return t * curve(*In.S[2]) + (1 - t) * curve(*In.S[1]);
}

double FieldLuma(const TInputs& In, double U, double V) {
  const TPicture& y = *In.S[0];
  // Register 1 holds the line count and its reciprocal; register 2 holds the row offset of the
  // field and the shift of the line position.
  const double line = V * In.Reg(1, 0) + In.Reg(2, 1);
  // k numbers a pair of lines. For even-field row 5, line is 5.5 and k is 2, so the taps a and b
  // fall on rows 4 and 6 and w is 0.5: the missing row becomes their average. For row 4, w is 0
  // and the row is returned unchanged. With a row offset of 1 both taps fall on odd rows.
  const double k = std::floor(line / 2);
  const double a = (2 * k + 0.5 + In.Reg(2, 0)) * In.Reg(1, 1);
  const double b = (2 * k + 2.5 + In.Reg(2, 0)) * In.Reg(1, 1);
  const double w = (line - (2 * k + 0.5)) / 2;
  // For the last row of the even field, b lies below the picture and At repeats row 31.
  return w * Nearest(y, U, b).R + (1 - w) * Nearest(y, U, a).R;
}

double ChromaAlpha(const TInputs& In, double U, double V) {
  // The two differences are added with their signs before the absolute value, so offsets in
  // opposite directions cancel out.
  const double e = std::fabs((U - In.Reg(4, 0)) + (V - In.Reg(4, 1))) * 0.5;
  if (e - In.Reg(3, 0) >= 0) return In.Diffuse.A;
  // Below the threshold alpha rises with the square of the distance. With threshold 0.1 and factor
  // 10, e = 0.05 gives f = 0.5 and a quarter of the vertex alpha. The factor is the reciprocal of
  // the threshold, so f reaches 1 just where the branch above takes over and there is no step.
  const double f = e * In.Reg(3, 1);
  return f * f * In.Diffuse.A;
}

// The studio-range BT.601 matrix, chroma centred on 128; not clamped.
TRGBA StudioRGB(double Y, double U, double V) {
  // 1.16438... is 255 / 219, so luma 16 maps to 0 and luma 235 to 1. With both chroma values at
  // 128 the result is grey.
  const double l = (Y - 16 / 255.0) * 1.1643835616438356, u = U - 128 / 255.0, v = V - 128 / 255.0;
  return {l + 1.596 * v, l - 0.813 * v - 0.391 * u, l + 2.018 * u, 1};
}

// The matrix's RGB, clamped, graded through the volumes over RGB.
TRGBA Video(const TInputs& In, double U, double V, bool Deinterlace, bool ChromaKey) {
  // Only luma is rebuilt from one field. The two chroma planes are read at the pixel itself in
  // both modes.
  const double y = Deinterlace ? FieldLuma(In, U, V) : Nearest(*In.S[0], U, V).R;
  const double u = Nearest(*In.S[1], U, V).R, v = Nearest(*In.S[2], U, V).R;
  const TRGBA c = StudioRGB(y, u, v);
  const auto unit = [](double X) { return std::clamp(X, 0.0, 1.0); };
  TRGBA out = Grade(In, 3, unit(c.R), unit(c.G), unit(c.B));
  // Keying works on the chroma as sampled, not on the graded colour. Either way this replaces the
  // alpha of 1 that comes out of the volumes.
  out.A = ChromaKey ? ChromaAlpha(In, u, v) : In.Diffuse.A;
  return out;
}

// The same conversion as in Video but with no volumes and no clamp. Values outside 0..1 are cut by
// the comparison in MatchTheirFunctions.
TRGBA RefVideoMatrix(const TInputs& In, double U, double V) {
  TRGBA out = StudioRGB(Nearest(*In.S[0], U, V).R, Nearest(*In.S[1], U, V).R, Nearest(*In.S[2], U, V).R);
  out.A = In.Diffuse.A;
  return out;
}

using TReference = std::function<TRGBA(const TInputs&, double U, double V)>;

TRGBA RefUnsharp(const TInputs& In, double U, double V) {
  const TPicture& p = *In.S[0];
  const double ix = In.Reg(0, 0), iy = In.Reg(0, 1);
  const TRGBA c = Nearest(p, U, V);
  const TRGBA n =
      Nearest(p, U + ix, V) + Nearest(p, U - ix, V) + Nearest(p, U, V + iy) + Nearest(p, U, V - iy);
  const TRGBA k = Nearest(p, U + ix, V + iy) + Nearest(p, U - ix, V - iy) + Nearest(p, U + ix, V - iy) +
                  Nearest(p, U - ix, V + iy);
  // Weights 4 for the centre, 2 for the four direct neighbours and 1 for the four diagonals add up
  // to 16, so a flat area stays unchanged and d is 0 there.
  const TRGBA blur = (1.0 / 16) * (4.0 * c + 2.0 * n + k);
  auto channel = [&](double C, double Blur) {
    const double d = C - Blur;
    // The threshold is tested per channel, so one channel of a pixel may be sharpened while
    // another is left alone. With threshold 0.02 and amount 1.5, C = 0.5 over a blur of 0.4
    // becomes 0.5 + 1.5 * 0.1 = 0.65.
    return std::fabs(d) - In.Reg(1, 0) >= 0 ? C + In.Reg(2, 0) * d : C;
  };
  // Alpha is taken from the centre texel and is never sharpened.
  return {channel(c.R, blur.R), channel(c.G, blur.G), channel(c.B, blur.B), c.A};
}

TRGBA RefBlur(const TInputs& In, double U, double V, bool Horizontal) {
  // Offset taps are clamped to the picture, so edge texels are counted repeatedly: at column 0 the
  // taps -3 to 0 all read texel 0. BlurPassEqualsImageMagickConvolution relies on the same edge
  // rule.
  auto tap = [&](int32_t k) {
    const double step = k * In.Reg(1, 0);
    return Nearest(*In.S[0], std::clamp(U + (Horizontal ? step : 0), 0.0, 1.0),
                   std::clamp(V + (Horizontal ? 0 : step), 0.0, 1.0));
  };
  // Register 0 lists the weights from the outermost tap to the centre. The first three count
  // twice, so 0.036, 0.11, 0.216 and 0.276 add up to 1 and brightness is kept. Alpha is blurred
  // like the colours.
  return In.Reg(0, 0) * (tap(-3) + tap(3)) + In.Reg(0, 1) * (tap(-2) + tap(2)) +
         In.Reg(0, 2) * (tap(-1) + tap(1)) + In.Reg(0, 3) * tap(0);
}

TRGBA RefGaussMix(const TInputs& In, double U, double V) {
  const double a = In.Reg(0, 0);
  return a * Nearest(*In.S[1], U, V) + (1 - a) * Nearest(*In.S[0], U, V);
}

TRGBA RefPremul4(const TInputs& In, double U, double V) {
  const TRGBA c = Nearest(*In.S[0], U, V);
  const double a = c.A * In.Diffuse.A;
  // The tint applies to straight colour, and the result is premultiplied again with the combined
  // alpha. A stored red of 0.4 at alpha 0.5 is 0.8 straight; with tint 0.8 and vertex alpha 0.9 it
  // becomes 0.8 * 0.8 * 0.45 = 0.288.
  const TRGBA u = Unpremultiply(c);
  return {u.R * In.Diffuse.R * a, u.G * In.Diffuse.G * a, u.B * In.Diffuse.B * a, a};
}

TRGBA RefPremul3(const TInputs& In, double U, double V) {
  const TRGBA m = Nearest(*In.S[0], U, V), c = Nearest(*In.S[1], U, V);
  // g measures how grey the mask texel is: 1 when its three channels are equal, 0 for pure red,
  // where |1 - 0| makes a factor vanish.
  const double g = (1 - std::fabs(m.R - m.G)) * (1 - std::fabs(m.G - m.B)) * (1 - std::fabs(m.B - m.R));
  // A grey mask gives a colour factor of 1 and acts through alpha alone, by its largest channel. A
  // pure red mask keeps g at 0 and multiplies the colour by the mask itself.
  const TRGBA k{g + (1 - g) * m.R, g + (1 - g) * m.G, g + (1 - g) * m.B, std::max({m.R, m.G, m.B})};
  const TRGBA out{c.R * k.R, c.G * k.G, c.B * k.B, c.A * k.A};
  // The division uses the picture's own alpha, not the masked one, so the mask's coverage stays in
  // the alpha channel. The returned colour is straight, and of the vertex colour only alpha takes
  // part.
  const TRGBA u = Unpremultiply({out.R, out.G, out.B, c.A});
  return {u.R, u.G, u.B, out.A * In.Diffuse.A};
}

TRGBA RefColorGrading(const TInputs& In, double U, double V, bool Premultiplied, bool Linear) {
  TRGBA c = Nearest(*In.S[0], U, V);
  const double a = c.A * In.Diffuse.A;
  // The tables are looked up with straight colour, so a premultiplied input is divided out first
  // and the graded result is multiplied by a again below.
  if (Premultiplied) c = Unpremultiply(c);
  const double r = c.R * In.Diffuse.R, g = c.G * In.Diffuse.G, b = c.B * In.Diffuse.B;
  TRGBA out = Linear ? CurveGrade(In, r, g, b) : Grade(In, 1, r, g, b);
  if (Premultiplied) out = a * out;
  // Has to come last: the tables return an alpha of their own (1 from the volumes, 0 from the
  // curves), and the multiplication above scales it too.
  out.A = a;
  return out;
}

TRGBA RefMotionBlur(const TInputs& In, double U, double V) {
  // The sum is scaled as a whole: with 0.5 and 0.8, two white texels give 0.8 * 1.5 = 1.2, which
  // the comparison clamps to 1.
  return In.Reg(0, 1) * (In.Reg(0, 0) * Nearest(*In.S[1], U, V) + Nearest(*In.S[0], U, V));
}

TRGBA RefVideomask(const TInputs& In, double U, double V) {
  const double m = (Nearest(*In.S[0], U, V).R - 0.0625) * 1.16438;
  const double invert = In.Reg(0, 0);
  // Constant 0 keeps m and constant 1 gives 1 - m. For luma 16, m is about 0.0003, so the output
  // byte is 0 plain and 255 inverted, as EdgeCases expects.
  const double level = (1 - 2 * invert) * m + invert;
  return {level, level, level, level * In.Diffuse.A};
}

TReference ReferenceOf(TNamedShader Shader) {
  using namespace std::placeholders;
  // A new shader needs a case here. A value that matches none falls through to an empty function,
  // and calling that throws std::bad_function_call.
  switch (Shader) {
    case TNamedShader::Unsharp:
      return RefUnsharp;
    case TNamedShader::GaussBlurH7:
      return [](const TInputs& In, double U, double V) { return RefBlur(In, U, V, true); };
    case TNamedShader::GaussBlurV7:
      return [](const TInputs& In, double U, double V) { return RefBlur(In, U, V, false); };
    case TNamedShader::GaussMix:
      return RefGaussMix;
    case TNamedShader::Premul4:
      return RefPremul4;
    case TNamedShader::Premul3:
      return RefPremul3;
    case TNamedShader::ColorGrading:
      // bind fixes the trailing flags, so references with extra parameters fit the three-argument
      // TReference. For RefColorGrading the flags are Premultiplied, then Linear; for Video they
      // are Deinterlace, then ChromaKey.
      return std::bind(RefColorGrading, _1, _2, _3, false, false);
    case TNamedShader::ColorGradePrem:
      return std::bind(RefColorGrading, _1, _2, _3, true, false);
    case TNamedShader::ColorGradeLinear:
      return std::bind(RefColorGrading, _1, _2, _3, false, true);
    case TNamedShader::ColorGradeLinearPrem:
      return std::bind(RefColorGrading, _1, _2, _3, true, true);
    case TNamedShader::MotionBlur:
      return RefMotionBlur;
    case TNamedShader::Videomask:
      return RefVideomask;
    case TNamedShader::ColorGradeVideo:
      return std::bind(Video, _1, _2, _3, false, false);
    case TNamedShader::ColorGradeDeinter:
      return std::bind(Video, _1, _2, _3, true, false);
    case TNamedShader::ColorGradeChromakey:
      return std::bind(Video, _1, _2, _3, false, true);
    case TNamedShader::ColorGradeChromaDeinter:
      return std::bind(Video, _1, _2, _3, true, true);
    case TNamedShader::VideoMatrix:
      return RefVideoMatrix;
  }
  return {};
}

// ---- the generated inputs ----------------------------------------------------

constexpr int32_t kSize = 32;

// One set of inputs shared by the tests, with a different seed for each noise picture so that a
// mix-up of samplers shows in the result. Cases hold pointers to these members, and IsPlane
// recognises the planes by address.
struct TFixtures {
  TPicture Opaque = NoisePicture(kSize, kSize, 1, true);
  TPicture Translucent = NoisePicture(kSize, kSize, 2, false);
  TPicture Premultiplied = PremultipliedPicture(kSize, kSize, 3);
  TPicture Second = NoisePicture(kSize, kSize, 4, false);
  // A mask with grey and coloured texels.
  TPicture Mask = [] {
    TPicture m = NoisePicture(kSize, kSize, 5, true);
    // Even indices become grey and odd ones keep their colours, so both ends of the greyness
    // factor in RefPremul3 are exercised.
    for (size_t i = 0; i < m.Px.size(); i += 2) m.Px[i].G = m.Px[i].B = m.Px[i].R;
    return m;
  }();
  TPicture Volume1 = LookupVolumePicture([](double x, double y, double z) {
    return TRGBA{0.1 + 0.8 * x, y * y, 1 - z * (0.5 + 0.5 * x), 1};
  });
  TPicture Volume2 = LookupVolumePicture([](double x, double y, double z) {
    return TRGBA{z, std::sqrt(x), 0.25 + 0.5 * y * z, 1};
  });
  // (V, U, Y) to RGB: a video-range conversion.
  TPicture VideoVolume1 = LookupVolumePicture([](double v, double u, double y) {
    // In Video the volume coordinates are the clamped red, green and blue from StudioRGB, whatever
    // the parameters are called here. The test needs only that shader and reference read the same
    // table.
    const double l = (y - 0.0625) * 1.16438;
    return TRGBA{l + 1.596 * (v - 0.5), l - 0.392 * (u - 0.5) - 0.813 * (v - 0.5), l + 2.017 * (u - 0.5), 1};
  });
  TPicture VideoVolume2 = LookupVolumePicture([](double v, double u, double y) {
    return TRGBA{1 - y, u, v, 1};
  });
  TPicture Curve1 = CurveTexture([](double i) { return TRGBA{std::sqrt(i), i * i, 1 - i, 1}; });
  TPicture Curve2 = CurveTexture([](double i) { return TRGBA{0.25 + 0.5 * i, 1 - i * i, i, 1}; });
  TPicture Y = NoisePicture(kSize, kSize, 6, true);
  TPicture U = NoisePicture(kSize, kSize, 7, true);
  TPicture V = NoisePicture(kSize, kSize, 8, true);
  // Key (U, V) = (77, 153) / 255 and the threshold 0.1.
  static constexpr double KeyU = 77 / 255.0, KeyV = 153 / 255.0;
  // Runs after the member initialisers, so it overwrites single noise texels of the finished
  // planes. EdgeCases reads the same pixel indices: 0 for luma, 2 to 4 for chroma.
  TFixtures() {
    // Luma 16 (video black) and 235 (video white) in the first row.
    Y.Px[0].R = 16 / 255.0;
    Y.Px[1].R = 235 / 255.0;
    // At the key; (U - kU) + (V - kV) = 0.2 (twice the threshold); 0.3.
    const int32_t at[3][2] = {{77, 153}, {77 + 30, 153 + 21}, {77 + 40, 153 + 36}};
    // The second texel is 51 / 255 = 0.2 away in sum, so e in ChromaAlpha equals the threshold of
    // 0.1. Rounding may choose either branch there, but the ramp has reached 1 by then and both
    // give the vertex alpha.
    for (int i = 0; i < 3; ++i) {
      U.Px[2 + i].R = at[i][0] / 255.0;
      V.Px[2 + i].R = at[i][1] / 255.0;
    }
  }
};

const TFixtures& Fixtures() {
  // Built on first use and never moved, which keeps the pointers stored in the cases valid for the
  // whole run.
  static const TFixtures fixtures;
  return fixtures;
}

// The vertex colour of every case.
constexpr TRGBA kTint{0.8, 0.6, 1.0, 0.9};

struct TCase {
  std::string Label;
  TNamedShader Shader;
  std::vector<const TPicture*> Samplers;
  // Four floats per register, and it may be shorter than the shader needs: both Run and
  // MatchTheirFunctions pad with zeros.
  std::vector<float> Constants;
  TRGBA Diffuse = kTint;
  // Allows for rounding to bytes. Cases that read volumes or curves use 2, since a filtered lookup
  // adds its own error.
  double Tolerance = 1;  // in 1/255
};

std::vector<TCase> Cases() {
  const TFixtures& f = Fixtures();
  const float inv = 1.0f / kSize;
  // Register 0 has the tap weights, register 1 the distance between taps, one texel.
  const std::vector<float> blurWeights = {0.036f, 0.11f, 0.216f, 0.276f, inv, 0, 0, 0};
  // By register: blend weight; line count and its reciprocal; field offsets; key threshold and its
  // reciprocal; key chroma. Changing the threshold means changing the 10 beside it, or the alpha
  // ramp gets a step.
  const std::vector<float> video = {0.35f,
                                    0,
                                    0,
                                    0,
                                    float(kSize),
                                    inv,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0,
                                    0.1f,
                                    10,
                                    0,
                                    0,
                                    float(TFixtures::KeyU),
                                    float(TFixtures::KeyV),
                                    0,
                                    0};
  std::vector<float> videoOdd = video;
  // Entries 8 and 9 are the first two components of register 2, which FieldLuma uses as row offset
  // and line shift.
  videoOdd[8] = 1;  // the other field
  videoOdd[9] = 1;
  const std::vector<const TPicture*> yuv = {&f.Y, &f.U, &f.V, &f.VideoVolume1, &f.VideoVolume2};
  using S = TNamedShader;
  // The labels are also lookup keys for EdgeCases, so renaming one means renaming it there. The
  // unsharp threshold of 2 cannot be reached, because two values in 0..1 differ by at most 1.
  return {
      {"unsharp", S::Unsharp, {&f.Translucent}, {inv, inv, 0, 0, 0.02f, 0, 0, 0, 1.5f, 0, 0, 0}},
      {"unsharp amount 0", S::Unsharp, {&f.Translucent}, {inv, inv, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"unsharp threshold above all",
       S::Unsharp,
       {&f.Translucent},
       {inv, inv, 0, 0, 2, 0, 0, 0, 1.5f, 0, 0, 0}},
      {"gauss_blur_h7", S::GaussBlurH7, {&f.Translucent}, blurWeights},
      {"gauss_blur_v7", S::GaussBlurV7, {&f.Translucent}, blurWeights},
      {"gauss_blur_h7 (0, 0, 0, 1)", S::GaussBlurH7, {&f.Translucent}, {0, 0, 0, 1, inv, 0, 0, 0}},
      {"gauss_blur_v7 (0, 0, 0, 1)", S::GaussBlurV7, {&f.Translucent}, {0, 0, 0, 1, inv, 0, 0, 0}},
      {"gauss_mix", S::GaussMix, {&f.Translucent, &f.Second}, {0.3f, 0, 0, 0}},
      {"premul4", S::Premul4, {&f.Premultiplied}, {}},
      {"premul3", S::Premul3, {&f.Mask, &f.Premultiplied}, {}},
      {"color_grading",
       S::ColorGrading,
       {&f.Translucent, &f.Volume1, &f.Volume2},
       {0.35f, 0, 0, 0},
       kTint,
       2},
      {"color_grading t = 0",
       S::ColorGrading,
       {&f.Translucent, &f.Volume1, &f.Volume2},
       {0, 0, 0, 0},
       kTint,
       2},
      {"color_grading identical volumes",
       S::ColorGrading,
       {&f.Translucent, &f.Volume1, &f.Volume1},
       {0.7f, 0, 0, 0},
       kTint,
       2},
      {"color_grade_prem",
       S::ColorGradePrem,
       {&f.Premultiplied, &f.Volume1, &f.Volume2},
       {0.6f, 0, 0, 0},
       kTint,
       2},
      {"color_grade_linear",
       S::ColorGradeLinear,
       {&f.Translucent, &f.Curve1, &f.Curve2},
       {0.35f, 0, 0, 0},
       kTint,
       2},
      {"color_grade_linear_prem",
       S::ColorGradeLinearPrem,
       {&f.Premultiplied, &f.Curve1, &f.Curve2},
       {0.6f, 0, 0, 0},
       kTint,
       2},
      {"motion_blur", S::MotionBlur, {&f.Translucent, &f.Second}, {0.5f, 0.8f, 0, 0}},
      {"videomask", S::Videomask, {&f.Y}, {0, 0, 0, 0}},
      {"videomask inverted", S::Videomask, {&f.Y}, {1, 0, 0, 0}},
      {"color_grade_video", S::ColorGradeVideo, yuv, video, kTint, 2},
      {"color_grade_deinter", S::ColorGradeDeinter, yuv, video, kTint, 2},
      {"color_grade_deinter odd field", S::ColorGradeDeinter, yuv, videoOdd, kTint, 2},
      {"color_grade_chromakey", S::ColorGradeChromakey, yuv, video, kTint, 2},
      {"color_grade_chroma_deinter", S::ColorGradeChromaDeinter, yuv, videoOdd, kTint, 2},
      {"video_matrix", S::VideoMatrix, {&f.Y, &f.U, &f.V}, {}},
  };
}

// Compares addresses, not contents, so a copy of a plane would be uploaded as a colour texture.
bool IsPlane(const TPicture* P) {
  const TFixtures& f = Fixtures();
  return P == &f.Y || P == &f.U || P == &f.V;
}
// Tells the curve textures apart from the square pictures. The references read curves with
// Bilinear and pictures with Nearest.
bool IsCurve(const TPicture* P) { return P->H == 1; }

class NamedShaders : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to draw without
  // a context.
  void SetUp() override { ASSERT_TRUE(Rig.Ready()) << "no GL 3.3 context through EGL"; }

  uint32_t Program(TNamedShader Shader, bool Unclamped = false) {
    std::string log;
    const uint32_t program = Rig.Compile(NamedShaderCode(Shader), log, Unclamped);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
    // compile the caller carries on with program 0.
    EXPECT_NE(program, 0u) << NamedShaderName(Shader) << ": " << log;
    return program;
  }
  void BindInputs(const std::vector<const TPicture*>& Samplers) {
    for (size_t i = 0; i < Samplers.size(); ++i) {
      const TPicture* p = Samplers[i];
      // The depth test comes first and passes only one edge length, so a volume has to be a cube.
      const uint32_t texture = p->D > 1     ? Rig.Volume(p->W, p->Bgra())
                               : IsPlane(p) ? Rig.Plane(p->W, p->H, p->Plane())
                                            : Rig.Texture2D(p->W, p->H, p->Bgra(), IsCurve(p));
      Rig.Bind(int32_t(i), texture);
    }
  }
  // The read-back pixels as red, green, blue, alpha (0..255).
  std::vector<TRGBA> Run(const TCase& Case) {
    const uint32_t program = Program(Case.Shader);
    BindInputs(Case.Samplers);
    const float diffuse[4] = {float(Case.Diffuse.R), float(Case.Diffuse.G), float(Case.Diffuse.B),
                              float(Case.Diffuse.A)};
    std::vector<float> constants = Case.Constants;
    // Eight full registers, so that constants a case leaves out are 0 for the shader just as they
    // are for the reference.
    constants.resize(4 * 8, 0.0f);
    // The target has the size of the pictures, so each pixel centre falls on a texel centre and
    // pixel i corresponds to texel i.
    const std::vector<uint8_t> bgra = Rig.Draw(program, kSize, kSize, diffuse, constants);
    std::vector<TRGBA> out;
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
      out.push_back({double(bgra[i + 2]), double(bgra[i + 1]), double(bgra[i]), double(bgra[i + 3])});
    return out;
  }
  TGlShaderRig Rig;
};

// Every shader of the set is carried in its container and compiles.
TEST_F(NamedShaders, EachIsCarriedAndCompiles) {
  for (int32_t i = 0; i < NamedShaderCount; ++i) {
    const TNamedShader shader = NamedShaderAt(i);
    const core::TByteString code = NamedShaderCode(shader);
    // Fatal, because the next check reads four bytes from the start of the code.
    ASSERT_GE(code.Length(), 4) << NamedShaderName(shader);
    // The container starts with a 32-bit count of the bytes after it: a code of 1004 bytes must
    // begin with 1000.
    EXPECT_EQ(core::ReadUInt32(code.Data(), 0), uint32_t(code.Length() - 4)) << NamedShaderName(shader);
    EXPECT_NE(Program(shader), 0u);
  }
}

// A plain TEST without the fixture, so the order of names is checked even where no GL context can
// be made.
TEST(NamedShaderTable, NamesInMakingOrder) {
  const char* const names[] = {"unsharp",
                               "color_grading",
                               "color_grade_prem",
                               "gauss_blur_h7",
                               "gauss_blur_v7",
                               "gauss_mix",
                               "color_grade_video",
                               "color_grade_deinter",
                               "color_grade_chromakey",
                               "color_grade_chroma_deinter",
                               "videomask",
                               "color_grade_linear",
                               "color_grade_linear_prem",
                               "motion_blur",
                               "premul4",
                               "premul3",
                               "video_matrix"};
  // The loop runs to NamedShaderCount, so the list above has to grow together with the set.
  for (int32_t i = 0; i < NamedShaderCount; ++i) EXPECT_EQ(NamedShaderName(NamedShaderAt(i)), names[i]);
}

// Each shader against its function evaluated in double precision.
TEST_F(NamedShaders, MatchTheirFunctions) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Label);
    const std::vector<TRGBA> got = Run(c);
    const TReference reference = ReferenceOf(c.Shader);
    TInputs in{c.Samplers, c.Constants, c.Diffuse};
    in.C.resize(4 * 8, 0.0f);
    int failures = 0;
    // Stops soon after five mismatches so that a broken shader does not flood the log. The channel
    // loop has no such limit, so up to eight can be reported per case.
    for (int32_t y = 0; y < kSize && failures < 5; ++y)
      for (int32_t x = 0; x < kSize && failures < 5; ++x) {
        const TRGBA want = reference(in, (x + 0.5) / kSize, (y + 0.5) / kSize);
        const TRGBA& have = got[size_t(y) * kSize + x];
        const double w[4] = {want.R, want.G, want.B, want.A}, h[4] = {have.R, have.G, have.B, have.A};
        for (int ch = 0; ch < 4; ++ch) {
          // The byte target cannot hold values outside 0..1, so the reference is clamped as well.
          // It is not rounded; the tolerance covers that.
          const double expected = std::clamp(w[ch], 0.0, 1.0) * 255;
          if (std::fabs(h[ch] - expected) > c.Tolerance + 1e-6) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel "
                          << "RGBA"[ch] << ": " << h[ch] << ", expected " << expected;
            ++failures;
          }
        }
      }
  }
}

// Edge cases stated exactly: unchanged pictures, t = 0, identical volumes,
// video black and the chroma key.
TEST_F(NamedShaders, EdgeCases) {
  const TFixtures& f = Fixtures();
  // Returns a copy, so a test can alter samplers or constants without affecting other cases. An
  // unknown label yields a default case with no samplers.
  auto find = [](const std::string& Label) {
    for (const TCase& c : Cases())
      if (c.Label == Label) return c;
    return TCase{};
  };
  auto source = [](const TPicture& P, int32_t I) {
    const TRGBA& p = P.Px[size_t(I)];
    return TRGBA{p.R * 255, p.G * 255, p.B * 255, p.A * 255};
  };
  for (const char* label : {"unsharp amount 0", "unsharp threshold above all", "gauss_blur_h7 (0, 0, 0, 1)",
                            "gauss_blur_v7 (0, 0, 0, 1)"}) {
    SCOPED_TRACE(label);
    const std::vector<TRGBA> got = Run(find(label));
    for (int32_t i = 0; i < kSize * kSize; ++i) {
      const TRGBA want = source(f.Translucent, i);
      // The expected values are whole bytes, so a tolerance of 0.5 demands the identical byte.
      ASSERT_NEAR(got[size_t(i)].R, want.R, 0.5) << i;
      ASSERT_NEAR(got[size_t(i)].G, want.G, 0.5) << i;
      ASSERT_NEAR(got[size_t(i)].B, want.B, 0.5) << i;
      ASSERT_NEAR(got[size_t(i)].A, want.A, 0.5) << i;
    }
  }
  // t = 0 is the first volume alone; identical volumes do not depend on t.
  TCase first = find("color_grading t = 0");
  // With the first volume in both slots the second one cannot contribute, so equality with the
  // normal case shows that at t = 0 nothing of Volume2 gets through.
  first.Samplers = {&f.Translucent, &f.Volume1, &f.Volume1};
  const std::vector<TRGBA> t0 = Run(find("color_grading t = 0")), alone = Run(first);
  TCase same = find("color_grading identical volumes");
  const std::vector<TRGBA> t7 = Run(same);
  // The same picture at 0.2 instead of 0.7; blending a volume with itself must give the same
  // colours.
  same.Constants[0] = 0.2f;
  const std::vector<TRGBA> t2 = Run(same);
  for (size_t i = 0; i < t0.size(); ++i) {
    EXPECT_NEAR(t0[i].R, alone[i].R, 1) << i;
    EXPECT_NEAR(t0[i].G, alone[i].G, 1) << i;
    EXPECT_NEAR(t0[i].B, alone[i].B, 1) << i;
    EXPECT_NEAR(t7[i].R, t2[i].R, 1) << i;
    EXPECT_NEAR(t7[i].G, t2[i].G, 1) << i;
    EXPECT_NEAR(t7[i].B, t2[i].B, 1) << i;
  }
  // Video black: black with alpha 0, or white with the vertex alpha when inverted.
  const std::vector<TRGBA> mask = Run(find("videomask")), inverted = Run(find("videomask inverted"));
  // Pixel 0 is the luma texel that the fixture sets to 16.
  EXPECT_EQ(mask[0].R, 0);
  EXPECT_EQ(mask[0].A, 0);
  EXPECT_EQ(inverted[0].R, 255);
  EXPECT_NEAR(inverted[0].A, 0.9 * 255, 1);
  // The key gives alpha 0; twice the threshold and more, the vertex alpha.
  const std::vector<TRGBA> keyed = Run(find("color_grade_chromakey"));
  // Pixels 2, 3 and 4 are the chroma texels set by the fixture: at the key, at a summed difference
  // of 0.2, and at about 0.3.
  EXPECT_EQ(keyed[2].A, 0);
  EXPECT_NEAR(keyed[3].A, 0.9 * 255, 1);
  EXPECT_NEAR(keyed[4].A, 0.9 * 255, 1);
}

// Transparent texels of premultiplied pictures give 0 on every channel, not
// the NaN of a division by their alpha (read from a float target, which keeps it).
TEST_F(NamedShaders, TransparentTexelsGiveZero) {
  const TFixtures& f = Fixtures();
  const float diffuse[4] = {0.8f, 0.6f, 1.0f, 0.9f};
  // Eight registers of 0.5, so the grading shaders blend both of their tables equally and each
  // lookup takes part in the result.
  const std::vector<float> constants(32, 0.5f);
  struct TPremultipliedCase {
    TNamedShader Shader;
    std::vector<const TPicture*> Samplers;
  };
  const TPremultipliedCase cases[] = {
      {TNamedShader::Premul4, {&f.Premultiplied}},
      {TNamedShader::Premul3, {&f.Mask, &f.Premultiplied}},
      {TNamedShader::ColorGradePrem, {&f.Premultiplied, &f.Volume1, &f.Volume2}},
      {TNamedShader::ColorGradeLinearPrem, {&f.Premultiplied, &f.Curve1, &f.Curve2}},
  };
  for (const TPremultipliedCase& c : cases) {
    SCOPED_TRACE(std::string(NamedShaderName(c.Shader)));
    // Unclamped: the device's clamp of the output would hide a NaN on llvmpipe.
    const uint32_t program = Program(c.Shader, true);
    BindInputs(c.Samplers);
    const std::vector<float> out = Rig.DrawFloat(program, kSize, kSize, diffuse, constants);
    int transparent = 0;
    for (int32_t i = 0; i < kSize * kSize; ++i) {
      // Also catches texels whose noise alpha happens to be 0, beyond the regular pattern.
      if (f.Premultiplied.Px[size_t(i)].A != 0) continue;
      ++transparent;
      // A NaN compares unequal to everything, so the exact comparison with 0 fails on it.
      for (int ch = 0; ch < 4; ++ch)
        ASSERT_EQ(out[size_t(i) * 4 + ch], 0.0f) << "texel " << i << " channel " << ch;
    }
    // Guards against a loop that checked nothing. The pattern in PremultipliedPicture alone
    // supplies 146 such texels.
    EXPECT_GT(transparent, 100);
  }
}

// One horizontal and one vertical blur pass equal ImageMagick's convolution with
// the same kernel and edge pixels repeated beyond the picture.
TEST_F(NamedShaders, BlurPassEqualsImageMagickConvolution) {
  const TFixtures& f = Fixtures();
  const std::string dir = ::testing::TempDir();
  const std::string input = dir + "/xyl_blur_in.ppm";
  {
    // The inner scope closes the file, and so flushes it, before the external program reads it.
    // Binary mode keeps bytes that equal a newline unchanged.
    std::ofstream out(input, std::ios::binary);
    out << "P6\n" << kSize << " " << kSize << "\n255\n";
    for (const TRGBA& p : f.Opaque.Px)
      for (double c : {p.R, p.G, p.B}) out.put(char(std::lround(c * 255)));
  }
  const std::vector<float> weights = {0.036f, 0.11f, 0.216f, 0.276f, 1.0f / kSize, 0, 0, 0};
  const float white[4] = {1, 1, 1, 1};
  for (bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
    const std::string output = dir + "/xyl_blur_out.ppm";
    // The seven weights written out in full, matching the four that the shader mirrors. The kernel
    // is symmetric, so it makes no difference whether the tool flips it.
    const std::string kernel =
        std::string(horizontal ? "7x1" : "1x7") + ": 0.036,0.11,0.216,0.276,0.216,0.11,0.036";
    // Both directions write to the same path. Removing the old file makes a failed command show up
    // at the open below instead of passing with an earlier result.
    std::remove(output.c_str());
    // The edge setting repeats border pixels as the clamped taps do, and depth 8 gives one byte
    // per sample, which the size check relies on.
    const std::string command = "convert '" + input + "' -virtual-pixel edge -define convolve:scale=1 " +
                                "-morphology Convolve '" + kernel + "' -depth 8 'ppm:" + output + "' 2>&1";
    testing_support::CommandOutput(command);
    std::ifstream in(output, std::ios::binary);
    ASSERT_TRUE(in.good()) << command;
    std::string magic;
    int32_t w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Formatted reading leaves the single whitespace after the maximum value in the stream.
    // Without this step it would count as the first red byte and shift the whole picture.
    in.get();
    ASSERT_EQ(magic, "P6");
    ASSERT_EQ(w, kSize);
    ASSERT_EQ(h, kSize);
    // Stream buffer iterators do not skip whitespace, so pixel bytes that look like blanks
    // survive. The extra parentheses keep the line from being parsed as a function declaration.
    std::vector<uint8_t> reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(reference.size(), size_t(kSize) * kSize * 3);

    const uint32_t program = Program(horizontal ? TNamedShader::GaussBlurH7 : TNamedShader::GaussBlurV7);
    BindInputs({&f.Opaque});
    const std::vector<uint8_t> bgra = Rig.Draw(program, kSize, kSize, white, weights);
    for (int32_t i = 0; i < kSize * kSize; ++i) {
      // The read-back has four bytes per pixel with red at offset 2, the PPM three with red at
      // offset 0. Both sides round to bytes, hence the tolerance of 1.
      ASSERT_NEAR(bgra[size_t(i) * 4 + 2], reference[size_t(i) * 3], 1) << i;
      ASSERT_NEAR(bgra[size_t(i) * 4 + 1], reference[size_t(i) * 3 + 1], 1) << i;
      ASSERT_NEAR(bgra[size_t(i) * 4], reference[size_t(i) * 3 + 2], 1) << i;
    }
  }
}

}  // namespace
}  // namespace render3d
