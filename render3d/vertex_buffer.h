// The vertex buffer every primitive of a drawing screen goes through, the
// edge mesh of antialiased quads, and shaders that follow their device.
//
// A batch is the triangles added between SetTextures and Flush; all of them
// use the same textures (up to seven stages) and become one draw call. A
// single-stage batch that overflows the limit is drawn and reopened
// transparently; a multi-stage batch must fit (assertion).
//
// Frame loops allocate nothing: the vertex records and the stage list keep
// their storage between batches and grow only when the capacity grows.
//
// Threads: only the thread that owns the screen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/byte_string.h"
#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "render3d/dev3d_core.h"

namespace render3d {

class T3DScreen;
class TCustomTexture;

// One vertex as the layer stores it; the renderer's vertex list converts it.
using TVertexRecord = TVertexData;

// Edge flags of an edge mesh: a set bit asks for a soft (antialiased) edge.
constexpr uint32_t efLeft = 1, efTop = 2, efRight = 4, efBottom = 8;

// The 4 x 4 grid of an antialiased quad, row by row; points 5 (left, top),
// 6 (right, top), 9 (left, bottom) and 10 (right, bottom) are the quad, the
// outer ring lies one screen pixel outside its flagged edges.
struct TEdgeMesh {
  core::T3DPoint Points[16];
  core::TFloatPoint Coords[16];  // texel positions
};

// Degenerate (a squared length <= 0.01, not a number or infinite) or within
// ~5.7 degrees of parallel.
bool AreNearlyParallel(const core::TFlatVector& A, const core::TFlatVector& B);

// Draw-mode bits handed to the renderer's DrawTextured.
constexpr uint32_t DrawModeNoTexture = dfModulateColor | dfModulateAlpha;                // 6
constexpr uint32_t DrawModeBlended = dfUseTextures | dfModulateColor | dfModulateAlpha;  // 7
constexpr uint32_t DrawModeSingleBlended = dfUseTextures | dfModulateAlpha;              // 5
constexpr uint32_t DrawModePlain = dfUseTextures;                                        // 1

class TVertexBuffer : public core::TRefObject {
 public:
  // Registers with Screen (asserted non-nil).
  explicit TVertexBuffer(T3DScreen* Screen);

  // Flushes; then the vertex list holds at least Triangles triangles of Stages
  // coordinate sets and the batch limit is Triangles. Without a ready renderer
  // the list stays nil and added triangles are dropped.
  void EnsureCapacity(int32_t Triangles, int32_t Stages);
  // Opens a batch with the first Count of Textures (Count <= Textures.size()).
  void SetTextures(std::span<TCustomTexture* const> Textures, int32_t Count);
  // T1..T3 hold one texel position per stage (exactly Stages entries each);
  // with no stage each vertex's stage-0 coordinates are its own (x, y).
  void AddTriangle(const core::T3DPoint& P1, const core::T3DPoint& P2, const core::T3DPoint& P3,
                   std::span<const core::TFloatPoint> T1, std::span<const core::TFloatPoint> T2,
                   std::span<const core::TFloatPoint> T3, uint32_t C1, uint32_t C2, uint32_t C3,
                   int32_t Stages);
  // Draws the batch (one call) when ready and not empty; always empties it.
  void Flush();
  // Drops the vertex list (device loss); the capacity stays.
  void ReleaseDevice();

  T3DScreen* Screen;  // borrowed; nil after the screen is gone
  bool Blended = true;
  bool ForcedBlend = false;

  int32_t Capacity() const { return Capacity_; }
  int32_t Limit() const { return Limit_; }
  int32_t Count() const { return Count_; }
  int32_t StageCount() const { return StageCount_; }
  T3DVertexList* VertexList() const { return VertexList_; }

 protected:
  void Dispose() override;

 private:
  bool Ready() const;
  void StoreTriangle(const TVertexRecord* V, int32_t Stages);

  T3DVertexList* VertexList_ = nullptr;  // owned
  int32_t ListStages_ = 0;               // coordinate sets the list was made with
  int32_t Capacity_ = 0, Limit_ = 0, Count_ = 0, StageCount_ = 0;
  std::vector<TCustomTexture*> Textures_;  // the batch's stages (borrowed)
  std::vector<TCustomTexture*> Reopen_;    // scratch for reopening a full batch
  std::vector<T3DTexture*> DeviceTextures_;
  std::vector<TVertexRecord> Triangles_;  // three records per triangle
};

// A compiled shader of a screen; its device shader is made again after loss
// (by the screen's BeginScene once the device is ready again).
class TShader : public core::TRefObject {
 public:
  // Kind: 0 pixel shader, anything else vertex shader. Code is copied.
  TShader(T3DScreen* Screen, const core::TByteString& Code, uint8_t Kind);
  // Drops the device shader (also its device-gone event).
  void Release();
  // Makes the device shader when the screen is ready and it is missing or invalid.
  void Remake();

  T3DScreen* Screen;  // borrowed; nil after the screen is gone
  core::TByteString Code;
  uint8_t Kind;
  T3DShader* DeviceShader = nullptr;  // owned

 protected:
  void Dispose() override;
};

}  // namespace render3d
