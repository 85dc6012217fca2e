// Two fields woven, each smoothed vertically.
void main() { Output(Interleave(Smooth(s0, t0.xy), Smooth(s1, t1.xy), t0.xy)); }
