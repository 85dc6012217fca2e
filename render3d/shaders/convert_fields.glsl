// Two fields woven into one frame.
void main() { Output(Interleave(Sample(s0, t0.xy), Sample(s1, t1.xy), t0.xy)); }
