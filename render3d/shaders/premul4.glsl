// A premultiplied picture tinted by the vertex colour, premultiplied again.
uniform sampler2D s0;
#define picture s0

void main() {
  vec4 C = Sample(picture, t0.xy);
  float a = C.a * v0.a;
  Output(vec4(Unpremultiply(C) * v0.rgb * a, a));
}
