// Full-range RGB to studio range, alpha included.
void main() { Output(StudioRange(Sample(s0, t0.xy))); }
