// A video frame from its Y, U and V planes, converted to RGB by the fixed
// studio-range BT.601 matrix: what the plain conversion volume holds (no
// colour profile, no grade), computed instead of looked up twice.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
#define Y s0
#define U s1
#define V s2

void main() {
  float l = (Plane(Y, t0.xy) - 16.0 / 255.0) * 1.1643835616438356;
  float u = Plane(U, t0.xy) - 128.0 / 255.0;
  float v = Plane(V, t0.xy) - 128.0 / 255.0;
  Output(vec4(l + 1.596 * v, l - 0.813 * v - 0.391 * u, l + 2.018 * u, v0.a));
}
