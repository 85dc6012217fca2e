// As color_grade_video with the luma of one field (line interpolation).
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
  vec2 srcsizey = c[1].xy;
  vec2 offsy = c[2].xy;
  vec3 vuy = vec3(Plane(V, t0.xy), Plane(U, t0.xy), FieldLuma(Y, t0.xy, srcsizey, offsy));
  Output(vec4(GradeVUY(lookup1, lookup2, vuy, t), v0.a));
}
