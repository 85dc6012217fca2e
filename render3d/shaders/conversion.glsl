// Helpers of the conversion pass that turns a rendered frame into what the
// video encoder takes. c[0].xy: the texture's size in texels; c[1].xy: one
// texel (1 / size); c[2].xy: the texture coordinates of the picture's last
// column and row, (size of the picture - 1) / size of the texture. s0 is the
// first texture, s1 the second (two-field output). The pass samples texel
// centres: the pixel of row n reads v = (n + 0.5) / height.
uniform sampler2D s0;
uniform sampler2D s1;

// The average of a texel and the one below it, the last row averaged with
// itself. Bounds name the corner of the last texel, so the centre of that
// texel lies half a texel beyond them.
vec4 Smooth(sampler2D S, vec2 UV) {
  vec2 last = c[2].xy + 0.5 * c[1].xy;
  vec2 below = vec2(min(UV.x, last.x), min(UV.y + c[1].y, last.y));
  return (Sample(S, UV) + Sample(S, below)) * 0.5;
}

// The picture's row of the pixel, counted from 0 at the top.
float RowOf(vec2 UV) { return floor(UV.y * c[0].y); }

// Two fields woven into one frame: even rows from the second texture's
// sample, odd rows from the first's.
vec4 Interleave(vec4 First, vec4 Second, vec2 UV) {
  return mod(RowOf(UV), 2.0) < 0.5 ? Second : First;
}

// Full range to studio range (16 to 235 of 255), every channel.
vec4 StudioRange(vec4 C) { return C * 0.8588 + 0.0625; }

// BT.601 luma and colour differences in studio range: red carries Y, green
// Cb, blue Cr; alpha passes.
vec4 ToYUV(vec4 C) {
  float y = dot(C.rgb, vec3(0.299, 0.587, 0.114));
  return vec4(y * 0.8588 + 0.0625, (C.b - y) * 0.4955 + 0.5, (C.r - y) * 0.6266 + 0.5, C.a);
}
