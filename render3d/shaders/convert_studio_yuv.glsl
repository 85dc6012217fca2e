// Studio-range YUV with an opaque alpha. YUV is studio range already: its
// luma and colour differences are not compressed a second time.
void main() { Output(ToYUV(vec4(Sample(s0, t0.xy).rgb, 1.0))); }
