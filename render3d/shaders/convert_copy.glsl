// The frame unchanged.
void main() { Output(Sample(s0, t0.xy)); }
