// One field smoothed vertically, as studio-range YUV (alpha the smoothed alpha).
void main() { Output(ToYUV(Smooth(s0, t0.xy))); }
