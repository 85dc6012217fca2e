// Full-range RGB to studio-range YUV.
void main() { Output(ToYUV(Sample(s0, t0.xy))); }
