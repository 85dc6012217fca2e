// Two fields woven, each smoothed vertically, as studio-range YUV.
void main() { Output(ToYUV(Interleave(Smooth(s0, t0.xy), Smooth(s1, t1.xy), t0.xy))); }
