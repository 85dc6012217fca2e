// Chroma key and the luma of one field together.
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
  vec2 deltas = c[3].xy;
  vec2 chromakey = c[4].xy;
  float u = Plane(U, t0.xy);
  float v = Plane(V, t0.xy);
  vec3 vuy = vec3(v, u, FieldLuma(Y, t0.xy, srcsizey, offsy));
  Output(vec4(GradeVUY(lookup1, lookup2, vuy, t), ChromaKeyAlpha(u, v, deltas, chromakey, v0.a)));
}
