// Helpers of the frame-server tests: small shows of solid-colour slides, as
// text and as project files in a folder of the test's own (with the button
// folder the project opener asks for), and the off-screen rendering set-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/d3d_effects.h"
#include "effects/draw_filters.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "scene/root_item.h"

namespace publish::test_support {

struct TSlideSpec {
  int32_t EndMs;    // the slide's sync position (it ends there)
  uint32_t Colour;  // COLORREF: red in the low byte
};

// A show of solid-colour slides, cut from one to the next (no transition),
// ProjectW x ProjectH; Main lines added to [Main].
inline std::string ShowText(const std::vector<TSlideSpec>& Slides, int32_t ProjectW = 1024,
                            int32_t ProjectH = 768, const std::string& Main = "") {
  std::string s = "[Main]\r\nMinorVersion=33\r\nopt_scr_width=" + std::to_string(ProjectW) +
                  "\r\nopt_scr_height=" + std::to_string(ProjectH) + "\r\n" + Main +
                  "[Times]\r\nopt_slidescount=" + std::to_string(Slides.size()) + "\r\n";
  for (size_t i = 0; i < Slides.size(); ++i)
    s += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(Slides[i].EndMs) + "\r\n";
  for (size_t i = 0; i < Slides.size(); ++i)
    s += "[Slide" + std::to_string(i + 1) + "]\r\nbstyle=1\r\nbcolor=" + std::to_string(Slides[i].Colour) +
         "\r\n";
  return s;
}

// A folder of its own, removed at the end.
class TTempFolder {
 public:
  TTempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "xyl-frames-XXXXXX").string();
    if (::mkdtemp(templ.data())) Path = templ;
  }
  ~TTempFolder() {
    std::error_code e;
    if (!Path.empty()) std::filesystem::remove_all(Path, e);
  }
  std::string Write(const std::string& Name, const std::string& Text) const {
    const std::string file = Path + "/" + Name;
    std::ofstream(file, std::ios::binary) << Text;
    return file;
  }
  std::string Path;
};

// The GL device off screen and the hooks a show's slides are drawn with.
inline void StartRendering() {
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  render3d::InitDirect3DUnit();
  render3d::InstallPictureHooks();
  scene::InstallRootItemHook();
  effects::InstallD3DEffectHooks();
  effects::InstallDrawFilterHook();
}
inline void StopRendering() {
  render3d::Release3DEngine();
  render3d::FinalizeDirect3DUnit();
  platform::d3d9::ResetTestHooks();
  render3d::CreateRootItemHook = nullptr;
}
// Rendering for the life of a test fixture: an encoder trial sets the
// renderer up as a real export does.
struct TRenderingScope {
  TRenderingScope() { StartRendering(); }
  ~TRenderingScope() { StopRendering(); }
  TRenderingScope(const TRenderingScope&) = delete;
  TRenderingScope& operator=(const TRenderingScope&) = delete;
};

// The wrapper's YCbCr of an 8-bit colour: bytes Cr, Cb, Y as they lie in memory.
inline void YCbCrOf(int32_t R, int32_t G, int32_t B, double Out[3]) {
  const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  Out[2] = (y * 0.8588 + 0.0625) * 255;
  Out[1] = ((b - y) * 0.4955 + 0.5) * 255;
  Out[0] = ((r - y) * 0.6266 + 0.5) * 255;
}

}  // namespace publish::test_support
