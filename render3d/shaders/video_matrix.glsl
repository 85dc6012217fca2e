// A video frame from its Y, U and V planes, converted to RGB by the fixed
// studio-range BT.601 matrix: without lookup volumes (no colour
// profile, no grade).
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
#define Y s0
#define U s1
#define V s2

void main() {
  Output(vec4(StudioRGB(Plane(Y, t0.xy), Plane(U, t0.xy), Plane(V, t0.xy)), v0.a));
}
