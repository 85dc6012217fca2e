// One step of motion-blur accumulation: (new frame * weight + accumulator) * scale.
uniform sampler2D s0;
uniform sampler2D s1;
#define accumulator s0
#define frame s1

void main() {
  vec2 t = c[0].xy;
  Output((Sample(frame, t0.xy) * t.x + Sample(accumulator, t0.xy)) * t.y);
}
