/*
 * Unpacks shader source from its length-prefixed form, computes where each part of a vertex lies,
 * and copies vertices into a device buffer by those offsets. Vertex lists and shaders hold device
 * references and a pointer to the store that lists them. Disposal takes the object out of that
 * store and drops the references under Direct3DLock.
 */
#include "render3d/dx_vertex.h"

#include <cstring>

#include "platform/d3d9/d3d9.h"
#include "render3d/dx_devstore.h"
#include "render3d/dx_engine.h"

namespace render3d {

using namespace platform::d3d9;

std::span<const uint8_t> ShaderSourceOf(std::span<const uint8_t> Code) {
  // The byte count must fit inside what was given: nothing is read past the end.
  if (Code.size() < 4) return {};
  // Widening each byte to unsigned before its shift keeps a top byte of 0x80 or more out of a sign
  // bit. Bytes 05 01 00 00 give 5 + 256 = 261.
  const uint32_t length =
      uint32_t(Code[0]) | uint32_t(Code[1]) << 8 | uint32_t(Code[2]) << 16 | uint32_t(Code[3]) << 24;
  // The size is at least 4 here, so the subtraction cannot wrap, whereas length + 4 could in 32
  // bits. Ten bytes of Code admit a count of 1 to 6.
  if (length == 0 || length > Code.size() - 4 || length > kMaxShaderBytes) return {};
  return Code.subspan(4, length);
}

// Each offset is the stride reached so far, so the order of the blocks is the order in memory,
// which the format code fixes. Normal, diffuse and two pairs give offsets 12, 24 and 28 and a
// stride of 28 + 16 = 44.
TVertexLayout ComputeVertexLayout(uint32_t Components, int32_t TexCoordCount) {
  TVertexLayout l;
  l.Format = D3DFVF_XYZ;
  l.Stride = 12;
  if (Components & vcNormal) {
    l.HasNormal = true;
    l.NormalOffset = l.Stride;
    l.Stride += 12;
    l.Format |= D3DFVF_NORMAL;
  }
  if (Components & vcDiffuse) {
    l.HasDiffuse = true;
    l.DiffuseOffset = l.Stride;
    l.Stride += 4;
    l.Format |= D3DFVF_DIFFUSE;
  }
  if (Components & vcSpecular) {
    l.HasSpecular = true;
    l.SpecularOffset = l.Stride;
    l.Stride += 4;
    l.Format |= D3DFVF_SPECULAR;
  }
  l.TexOffset = l.Stride;
  // A count of 9 becomes 0, not 8. Stride and format both use the corrected count and so agree.
  l.TexCount = TexCoordCount >= 1 && TexCoordCount <= 8 ? TexCoordCount : 0;
  l.Stride += 8 * l.TexCount;
  l.Format |= D3DFVF_TEX(uint32_t(l.TexCount));
  return l;
}

bool T3DVertexList9::SetPrimitive(int32_t Start, int32_t Count, TPrimitiveKind OfKind) {
  StartVertex = Start;
  PrimitiveCount = Count;
  Kind = OfKind;
  return true;
}

bool T3DVertexList9::Fill(int32_t Start, std::span<const TVertexData> Vertices, int32_t First,
                          int32_t Count) {
  if (!Buffer) return false;
  // Both ranges are checked in 64 bits: nothing is read or written past an end.
  if (Start < 0 || First < 0 || Count < 0 || int64_t(Start) + Count > VertexCount ||
      int64_t(First) + Count > int64_t(Vertices.size())) {
    LastResult = drInvalid;
    return false;
  }
  // In Direct3D 9 a lock with offset 0 and size 0 means the whole buffer, so an empty fill ends
  // before Lock.
  if (Count == 0) return true;
  void* memory = nullptr;
  LastResult = CheckDxResult(
      Buffer->Lock(uint32_t(Start * Layout.Stride), uint32_t(Count * Layout.Stride), &memory, 0), LostMarker);
  if (LastResult != drOk || !memory) return false;
  auto* out = static_cast<uint8_t*>(memory);
  for (int32_t i = 0; i < Count; ++i, out += Layout.Stride) {
    const TVertexData& v = Vertices[size_t(First + i)];
    const float position[3] = {float(v.Position.X), float(v.Position.Y), float(v.Position.Z)};
    std::memcpy(out, position, 12);
    if (Layout.HasNormal) {
      const float normal[3] = {float(v.Normal.X), float(v.Normal.Y), float(v.Normal.Z)};
      std::memcpy(out + Layout.NormalOffset, normal, 12);
    }
    if (Layout.HasDiffuse) std::memcpy(out + Layout.DiffuseOffset, &v.Diffuse, 4);
    if (Layout.HasSpecular) std::memcpy(out + Layout.SpecularOffset, &v.Specular, 4);
    if (Layout.TexCount) std::memcpy(out + Layout.TexOffset, v.TexCoords, size_t(8 * Layout.TexCount));
  }
  // A failed unlock makes the whole fill fail, although the vertices were copied.
  LastResult = CheckDxResult(Buffer->Unlock(), LostMarker);
  return LastResult == drOk;
}

// Clearing the pointers makes a second call harmless, and a later Fill returns false.
void T3DVertexList9::ReleaseDeviceObjects() {
  if (Buffer) Buffer->Release();
  Buffer = nullptr;
  Store = nullptr;
}

void T3DVertexList9::Dispose() {
  {
    TDirect3DGuard guard(Direct3DLock());
    // Removal comes before the release, which clears Store. The inner block ends the lock before
    // the base Dispose runs.
    if (Store) Store->VertexLists->Remove(this);
    ReleaseDeviceObjects();
  }
  T3DVertexList::Dispose();
}

void T3DShader9::ReleaseDeviceObjects() {
  if (PixelShader) PixelShader->Release();
  if (VertexShader) VertexShader->Release();
  PixelShader = nullptr;
  VertexShader = nullptr;
  Store = nullptr;
  Valid = false;
}

void T3DShader9::Dispose() {
  {
    TDirect3DGuard guard(Direct3DLock());
    if (Store) Store->Shaders->Remove(this);
    ReleaseDeviceObjects();
  }
  T3DShader::Dispose();
}

}  // namespace render3d
