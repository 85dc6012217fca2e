// Shader code from untrusted bytes: the container's byte count may claim
// anything; the source found must lie inside the input and within the cap,
// and wrapping it for the GL compiler stays in bounds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/d3d9/d3d9_shaders.h"
#include "render3d/dx_vertex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::span<const uint8_t> code(Data, Size);
  const std::span<const uint8_t> source = render3d::ShaderSourceOf(code);
  if (source.empty()) return 0;
  if (source.data() != Data + 4 || source.size() > Size - 4 || source.size() > render3d::kMaxShaderBytes)
    std::abort();
  const uint32_t claimed =
      uint32_t(Data[0]) | uint32_t(Data[1]) << 8 | uint32_t(Data[2]) << 16 | uint32_t(Data[3]) << 24;
  if (source.size() != claimed) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(source.data()), source.size());
  const std::string pixel = platform::d3d9::WrapPixelShader(text);
  const std::string vertex = platform::d3d9::WrapVertexShader(text);
  if (pixel.find(text) == std::string::npos || vertex.find(text) == std::string::npos) std::abort();
  return 0;
}
