// One pass of a seven-tap symmetric blur along x: weights data1 (outer to
// centre), taps data2 apart in texture coordinates, clamped to the picture.
uniform sampler2D s0;
#define picture s0

vec4 Tap(vec2 uv, float k, float data2) { return Sample(picture, clamp(uv + vec2(k * data2, 0.0), 0.0, 1.0)); }

void main() {
  vec4 data1 = c[0];
  float data2 = c[1].x;
  vec2 uv = t0.xy;
  Output(data1.x * (Tap(uv, -3.0, data2) + Tap(uv, 3.0, data2)) +
         data1.y * (Tap(uv, -2.0, data2) + Tap(uv, 2.0, data2)) +
         data1.z * (Tap(uv, -1.0, data2) + Tap(uv, 1.0, data2)) + data1.w * Tap(uv, 0.0, data2));
}
