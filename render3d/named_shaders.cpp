/*
 * Ties each shader of the set to its name and sampler count through one table, and reads shader
 * code from the program's resources by name. Every code reader ends in ShaderResourceCode, which
 * registers the resources first if the shared atomic flag is still unset; name and sampler lookups
 * need no registration.
 */
#include "render3d/named_shaders.h"

#include <atomic>
#include <string>

#include "core/utf8.h"
#include "os/file_stream.h"

namespace render3d {

namespace {

struct TShaderEntry {
  std::string_view Name;
  int32_t Samplers;
};

// Entry indexes this table by enum value, so the rows must keep the order of TNamedShader:
// GaussMix is 5 and finds the sixth row. A row left out at the end would still compile, as an
// empty name with 0 samplers.
constexpr std::array<TShaderEntry, NamedShaderCount> kShaders = {{
    {"unsharp", 1},
    {"color_grading", 3},
    {"color_grade_prem", 3},
    {"gauss_blur_h7", 1},
    {"gauss_blur_v7", 1},
    {"gauss_mix", 2},
    {"color_grade_video", 5},
    {"color_grade_deinter", 5},
    {"color_grade_chromakey", 5},
    {"color_grade_chroma_deinter", 5},
    {"videomask", 1},
    {"color_grade_linear", 3},
    {"color_grade_linear_prem", 3},
    {"motion_blur", 2},
    {"premul4", 1},
    {"premul3", 2},
    {"video_matrix", 3},
}};

const TShaderEntry& Entry(TNamedShader Shader) {
  const size_t index = size_t(Shader);
  // A value outside the set, such as 17, falls back to the first row, unsharp.
  return kShaders[index < kShaders.size() ? index : 0];
}

}  // namespace

std::string_view NamedShaderName(TNamedShader Shader) { return Entry(Shader).Name; }

int32_t NamedShaderSamplerCount(TNamedShader Shader) { return Entry(Shader).Samplers; }

core::TByteString NamedShaderCode(TNamedShader Shader) { return ShaderResourceCode(Entry(Shader).Name); }

// Generated with the packed shaders (render3d/CMakeLists.txt).
void RegisterNamedShaderResources();
void RegisterConversionShaderResources();

namespace {

std::atomic<bool> g_ShadersRegistered{false};

// A reader before InitDirect3DUnit registers the set itself; after any
// registration it leaves the resources as they are.
void EnsureShaderResources() {
  // Two threads may both find the flag unset and both register, which only repeats the same data.
  if (!g_ShadersRegistered.load(std::memory_order_acquire)) RegisterShaderResources();
}

}  // namespace

void RegisterShaderResources() {
  RegisterNamedShaderResources();
  RegisterConversionShaderResources();
  // Set last, so a reader that sees true also sees both registrations finished.
  g_ShadersRegistered.store(true, std::memory_order_release);
}

core::TByteString RequiredShaderCode(std::string_view Name) {
  core::TByteString code = ShaderResourceCode(Name);
  if (code.IsEmpty())
    throw EShaderMissing("shader \"" + std::string(Name) + "\" has no code: the program carries no resource SHADER_" +
                         std::string(Name));
  return code;
}

core::TByteString ShaderResourceCode(std::string_view Name) {
  EnsureShaderResources();
  const std::string name = "SHADER_" + std::string(Name);
  core::TRef<os::TResourceStream> stream = os::CreateResourceStream(core::UTF8ToUTF16(name), os::RT_RCDATA);
  if (!stream) return {};
  core::TByteString code;
  code.SetFromBuffer(stream->Memory(), stream->Size() - 1, 0, stream->Size());
  return code;
}

}  // namespace render3d
