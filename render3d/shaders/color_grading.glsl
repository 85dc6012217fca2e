// Colour grading through two 32 x 32 x 32 lookup volumes mixed by t.
uniform sampler2D s0;
uniform sampler3D s1;
uniform sampler3D s2;
#define picture s0
#define lookup1 s1
#define lookup2 s2

void main() {
  float t = c[0].x;
  vec4 C = Sample(picture, t0.xy);
  vec3 p = VolumeCoord(C.rgb * v0.rgb);
  Output(vec4(t * Sample3D(lookup2, p).rgb + (1.0 - t) * Sample3D(lookup1, p).rgb, C.a * v0.a));
}
