// Blend of two blur levels: alpha of the small one over the big one.
uniform sampler2D s0;
uniform sampler2D s1;
#define Big s0
#define Small s1

void main() {
  float alpha = c[0].x;
  Output(alpha * Sample(Small, t1.xy) + (1.0 - alpha) * Sample(Big, t0.xy));
}
