// Helpers of every pixel shader of the named set. The device layer puts the
// declarations in front (no #version line here): the constant registers
// c[0] ... c[31], the vertex colour v0 (red, green, blue, alpha), the texture
// coordinates t0 ... t7 (u, v, 0, 1) and the output oC0 (red, green, blue,
// alpha), which it writes to the target after main(). Samples read red, green,
// blue, alpha whatever the texture's format.

vec4 Sample(sampler2D S, vec2 UV) { return texture(S, UV); }
vec4 Sample3D(sampler3D S, vec3 P) { return texture(S, P); }
// The first component of a one-channel plane (a luma or chroma texture).
float Plane(sampler2D S, vec2 UV) { return texture(S, UV).r; }
void Output(vec4 Rgba) { oC0 = Rgba; }
// Colour divided by alpha; a transparent texel has colour 0, not NaN.
vec3 Unpremultiply(vec4 C) { return C.a > 0.0 ? C.rgb / C.a : vec3(0.0); }

// Texel centres of a 32 x 32 x 32 lookup volume and of a 256-entry curve.
vec3 VolumeCoord(vec3 P) { return P * 0.96875 + 0.015625; }
vec3 CurveCoord(vec3 P) { return P * 0.996094 + 0.00195312; }
// Each channel through its own channel of a curve texture, read on its diagonal.
vec3 Curve(sampler2D S, vec3 Q) {
  return vec3(Sample(S, Q.rr).r, Sample(S, Q.gg).g, Sample(S, Q.bb).b);
}

// --- video frames: three planes through the studio-range BT.601 matrix ---

// RGB of studio-range BT.601 luma and chroma as sampled (0 .. 1, chroma
// centred on 128 / 255); not clamped.
vec3 StudioRGB(float Y, float U, float V) {
  float l = (Y - 16.0 / 255.0) * 1.1643835616438356;
  float u = U - 128.0 / 255.0;
  float v = V - 128.0 / 255.0;
  return vec3(l + 1.596 * v, l - 0.813 * v - 0.391 * u, l + 2.018 * u);
}
// Graded RGB of a (V, U, Y) triple: the matrix's RGB, clamped, through two
// volumes over RGB mixed by T. The matrix is computed, not looked up: a
// volume over (V, U, Y) would interpolate across the clamp at the edges of
// the colour range, several levels off where a cell straddles it.
vec3 GradeVUY(sampler3D L1, sampler3D L2, vec3 VUY, float T) {
  vec3 p = VolumeCoord(clamp(StudioRGB(VUY.z, VUY.y, VUY.x), 0.0, 1.0));
  return T * Sample3D(L2, p).rgb + (1.0 - T) * Sample3D(L1, p).rgb;
}
// Luma of one field only, interpolated between two of its lines ("bob").
// SrcSizeY: the Y texture's height and its reciprocal; OffsY: the field offset
// and the line offset.
float FieldLuma(sampler2D Luma, vec2 UV, vec2 SrcSizeY, vec2 OffsY) {
  float y = UV.y * SrcSizeY.x + OffsY.y;
  float k = floor(y / 2.0);
  float a = (2.0 * k + 0.5 + OffsY.x) * SrcSizeY.y;
  float b = (2.0 * k + 2.5 + OffsY.x) * SrcSizeY.y;
  float w = (y - (2.0 * k + 0.5)) / 2.0;
  return w * Plane(Luma, vec2(UV.x, b)) + (1.0 - w) * Plane(Luma, vec2(UV.x, a));
}
// Alpha of a chroma-keyed pixel: Alpha beyond the threshold, a quadratic fall-off
// to 0 at the key. Deltas: threshold and its reciprocal; Key: key U and V.
float ChromaKeyAlpha(float U, float V, vec2 Deltas, vec2 Key, float Alpha) {
  float e = abs((U - Key.x) + (V - Key.y)) * 0.5;
  float f = e * Deltas.y;
  return e - Deltas.x >= 0.0 ? Alpha : f * f * Alpha;
}
