// Curve grading of a premultiplied picture: graded unpremultiplied, then
// premultiplied by the final alpha.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
#define picture s0
#define curve1 s1
#define curve2 s2

void main() {
  float t = c[0].x;
  vec4 C = Sample(picture, t0.xy);
  float a = C.a * v0.a;
  vec3 q = CurveCoord(Unpremultiply(C) * v0.rgb);
  Output(vec4((t * Curve(curve2, q) + (1.0 - t) * Curve(curve1, q)) * a, a));
}
