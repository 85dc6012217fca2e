// A video frame from its Y, U and V planes, converted by the studio-range
// BT.601 matrix and graded through two lookup volumes over RGB.
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler3D s3;
uniform sampler3D s4;
#define Y s0
#define U s1
#define V s2
#define lookup1 s3
#define lookup2 s4

void main() {
  float t = c[0].x;
  vec3 vuy = vec3(Plane(V, t0.xy), Plane(U, t0.xy), Plane(Y, t0.xy));
  Output(vec4(GradeVUY(lookup1, lookup2, vuy, t), v0.a));
}
