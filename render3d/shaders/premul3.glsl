// A mask over premultiplied content: the mask's brightness becomes coverage and
// a coloured mask tints; the result is not premultiplied.
uniform sampler2D s0;
uniform sampler2D s1;
#define mask s0
#define content s1

void main() {
  vec4 M = Sample(mask, t0.xy);
  vec4 C = Sample(content, t1.xy);
  float g = (1.0 - abs(M.r - M.g)) * (1.0 - abs(M.g - M.b)) * (1.0 - abs(M.b - M.r));
  vec4 k = vec4(vec3(g) + (1.0 - g) * M.rgb, max(M.r, max(M.g, M.b)));
  vec4 masked = C * k;
  Output(vec4(Unpremultiply(vec4(masked.rgb, C.a)), masked.a * v0.a));
}
