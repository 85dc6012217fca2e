// The plain-GL reference sides of the rendering benchmarks: shader stages,
// programs and texture sampling, in the context current on the calling thread
// (bench/surfaceless_gl.h makes one). Failures are not reported here: a stage
// that does not compile shows as a program that does not link.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

namespace bench {

// One shader stage of Kind compiled from Source.
inline GLuint CompileShader(GLenum Kind, const char* Source) {
  const GLuint s = glCreateShader(Kind);
  glShaderSource(s, 1, &Source, nullptr);
  glCompileShader(s);
  return s;
}

// A program linked from two compiled stages, which stay attached and owned by
// the caller.
inline GLuint LinkProgram(GLuint Vertex, GLuint Fragment) {
  const GLuint p = glCreateProgram();
  glAttachShader(p, Vertex);
  glAttachShader(p, Fragment);
  glLinkProgram(p);
  return p;
}

// Filter for both minifying and magnifying the texture bound to Target, and
// its edges clamped on every axis (the third is ignored by 2D textures).
inline void SetSampling(GLenum Target, GLenum Filter) {
  glTexParameteri(Target, GL_TEXTURE_MIN_FILTER, GLint(Filter));
  glTexParameteri(Target, GL_TEXTURE_MAG_FILTER, GLint(Filter));
  glTexParameteri(Target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(Target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(Target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

}  // namespace bench
