// Two fields woven into one frame, as studio-range YUV.
void main() { Output(ToYUV(Interleave(Sample(s0, t0.xy), Sample(s1, t1.xy), t0.xy))); }
