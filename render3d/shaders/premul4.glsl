// A premultiplied picture tinted by the vertex colour, premultiplied again.
uniform sampler2D s0;
#define picture s0

void main() {
  vec4 C = Sample(picture, TexCoord0);
  float a = C.a * Diffuse.a;
  Output(vec4(Unpremultiply(C) * Diffuse.rgb * a, a));
}
