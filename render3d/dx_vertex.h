// Vertex lists (device vertex buffers in the flexible vertex format) and
// shaders of a device store.
//
// Layout of a vertex: position (3 floats), normal (3 floats), diffuse (ARGB),
// specular (ARGB), then the texture-coordinate pairs, each only when asked.
//
// Shader code: a 32-bit little-endian byte count, then the GLSL source of
// that many bytes (the names it may use are in platform/d3d9/d3d9.h).
//
// Threads: creation, SetShader, SetShaderConstants and Dispose run under
// Direct3DLock; Fill is called by the list's owner.
#pragma once

#include <cstdint>
#include <span>

#include "render3d/dev3d_core.h"

namespace platform::d3d9 {
class IDirect3DVertexBuffer9;
class IDirect3DPixelShader9;
class IDirect3DVertexShader9;
}  // namespace platform::d3d9

namespace render3d {

class TDevStore;

// Largest vertex count of one list (so a list never costs more than 320 MB).
constexpr int32_t kMaxVertexCount = 1 << 22;
// Largest shader source.
constexpr uint32_t kMaxShaderBytes = 1 << 20;

// The source inside shader code (see the top of this file): a view into Code,
// empty when Code is refused (under 4 bytes, a count of 0, above
// kMaxShaderBytes or beyond the bytes that follow it). Bytes after the source
// are ignored. Reads nothing outside Code; any thread.
std::span<const uint8_t> ShaderSourceOf(std::span<const uint8_t> Code);

struct TVertexLayout {
  uint32_t Format = 0;  // the flexible vertex format code
  int32_t Stride = 12;  // bytes per vertex
  int32_t NormalOffset = 0, DiffuseOffset = 0, SpecularOffset = 0, TexOffset = 0;
  int32_t TexCount = 0;  // 0 to 8 (a count outside gives none)
  bool HasNormal = false, HasDiffuse = false, HasSpecular = false;
};
// The layout of Components (vcDiffuse, vcNormal, vcSpecular) and TexCoordCount pairs.
TVertexLayout ComputeVertexLayout(uint32_t Components, int32_t TexCoordCount);

class T3DVertexList9 : public T3DVertexList {
 public:
  bool SetPrimitive(int32_t StartVertex, int32_t PrimitiveCount, TPrimitiveKind Kind) override;
  bool Fill(int32_t StartVertex, std::span<const TVertexData> Vertices, int32_t First,
            int32_t Count) override;

  platform::d3d9::IDirect3DVertexBuffer9* Buffer = nullptr;  // one reference
  TPrimitiveKind Kind = pkPointList;
  int32_t StartVertex = 0, PrimitiveCount = 0;
  TVertexLayout Layout;
  int32_t VertexCount = 0;
  TDevStore* Store = nullptr;

  // Drops the device buffer (the store went).
  void ReleaseDeviceObjects();

 protected:
  void Dispose() override;
};

class T3DShader9 : public T3DShader {
 public:
  platform::d3d9::IDirect3DPixelShader9* PixelShader = nullptr;    // one reference, or
  platform::d3d9::IDirect3DVertexShader9* VertexShader = nullptr;  // one reference
  TDevStore* Store = nullptr;

  void ReleaseDeviceObjects();

 protected:
  void Dispose() override;
};

}  // namespace render3d
