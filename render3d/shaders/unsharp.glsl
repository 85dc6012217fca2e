// Unsharp mask: the picture plus amount times its difference from a 3 x 3
// blur, per channel only where that difference reaches the threshold.
uniform sampler2D s0;
#define picture s0

void main() {
  vec2 invsize = c[0].xy;
  float Threshold = c[1].x;
  float amount = c[2].x;
  vec2 uv = t0.xy;
  vec4 C = Sample(picture, uv);
  vec4 N = Sample(picture, uv + vec2(invsize.x, 0.0)) + Sample(picture, uv - vec2(invsize.x, 0.0)) +
           Sample(picture, uv + vec2(0.0, invsize.y)) + Sample(picture, uv - vec2(0.0, invsize.y));
  vec4 K = Sample(picture, uv + invsize) + Sample(picture, uv - invsize) +
           Sample(picture, uv + vec2(invsize.x, -invsize.y)) + Sample(picture, uv + vec2(-invsize.x, invsize.y));
  vec3 blur = (4.0 * C.rgb + 2.0 * N.rgb + K.rgb) / 16.0;
  vec3 d = C.rgb - blur;
  vec3 sharpened = C.rgb + amount * d;
  vec3 chosen = mix(C.rgb, sharpened, vec3(greaterThanEqual(abs(d) - Threshold, vec3(0.0))));
  Output(vec4(chosen, C.a));
}
