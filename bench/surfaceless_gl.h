// A GL 3.3 core context of the benchmark's own on Mesa's surfaceless EGL
// platform, current on the calling thread for the object's lifetime: the
// plain-GL side of the rendering benchmarks.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace bench {

class TSurfacelessGl {
 public:
  TSurfacelessGl() {
    auto getDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    Display_ = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    eglInitialize(Display_, nullptr, nullptr);
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    Context_ = eglCreateContext(Display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    eglMakeCurrent(Display_, EGL_NO_SURFACE, EGL_NO_SURFACE, Context_);
  }
  ~TSurfacelessGl() {
    eglMakeCurrent(Display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(Display_, Context_);
  }
  TSurfacelessGl(const TSurfacelessGl&) = delete;
  TSurfacelessGl& operator=(const TSurfacelessGl&) = delete;

 private:
  EGLDisplay Display_;
  EGLContext Context_;
};

}  // namespace bench
