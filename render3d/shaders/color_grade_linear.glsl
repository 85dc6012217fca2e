// Colour grading through two 256-entry curve textures mixed by t.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
#define picture s0
#define curve1 s1
#define curve2 s2

void main() {
  float t = c[0].x;
  vec4 C = Sample(picture, TexCoord0);
  vec3 q = CurveCoord(C.rgb * Diffuse.rgb);
  Output(vec4(t * Curve(curve2, q) + (1.0 - t) * Curve(curve1, q), C.a * Diffuse.a));
}
