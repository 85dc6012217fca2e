// Video luma as a mask: video range to full range, optionally inverted; the
// mask is also the alpha.
uniform sampler2D s0;
#define Y s0

void main() {
  float invert = c[0].x;
  float m = (Plane(Y, t0.xy) - 0.0625) * 1.16438;
  float level = (1.0 - 2.0 * invert) * m + invert;
  Output(vec4(vec3(level), level * v0.a));
}
