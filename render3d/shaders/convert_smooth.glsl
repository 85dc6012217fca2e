// One field smoothed vertically.
void main() { Output(Smooth(s0, t0.xy)); }
