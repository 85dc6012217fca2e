// The device side of the transition drawing: tiles that turn the filters'
// triangles into vertex-buffer batches textured with the rendered slide, the
// transition effecter that owns the render targets a slide is rendered into,
// its vertex buffers and controller, and the box antialiaser the 3D drawer
// draws boxes with smooth edges through.
//
// The effecter's grid has one cell: its rectangle (the drawer's viewport).
// Slides are rendered into the targets at their viewport pixels, so a
// triangle's position is also its texel position in the target.
//
// Units: device pixels of the drawer's viewport. Colours ARGB.
// Threads: the thread of the screen's device.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "effects/tri_controller.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/drawer3d.h"
#include "render3d/render_target_pool.h"
#include "render3d/vertex_buffer.h"

namespace effects {

class TCustomD3DEffecter;

class TD3DTriController : public TEffController {
 public:
  explicit TD3DTriController(TCustomD3DEffecter* Effecter) : Effecter(Effecter) {}
  // The effecter's clip rectangle.
  void GetClipRect(core::TRect& Rect) override;
  TCustomD3DEffecter* Effecter;  // borrowed (the effecter owns the controller)

 protected:
  TEffTile* CreateTile(const core::TRect& CellRect, TTileCell Cell) override;
};

class TD3DTriTile : public TEffTile {
 public:
  TD3DTriTile(TD3DTriController* Controller, const core::TRect& CellRect, TTileCell Cell);

  // Textured: the effecter's textured buffer over its first target; else its
  // plain buffer. A batch already open is an assertion failure.
  void Begin(bool Textured, bool ForceBlend) override;
  // A vertex on the effect rectangle's left or top edge moves 2 pixels
  // outward there (position and texel alike), so no seam shows at the edge.
  void AddTriangle(const TPointInfo* Points, int32_t High) override;
  void AddColorTriangle(const TPointInfo* Points, int32_t High, const raster::TFColorA* Colors) override;
  void AddTexturedTriangle(const TPointInfo* TexPoints, int32_t High, const TPointInfo* Positions) override;
  void AddColorTriangle3D(const T3DVertex* Points, int32_t High, const raster::TFColorA* Colors) override;
  void AddTexturedTriangle3D(const TPointInfo* TexPoints, int32_t High, const T3DVertex* Points) override;
  // Draws the batch; no batch open is an assertion failure.
  void End() override;

  TCustomD3DEffecter* Effecter;            // borrowed
  render3d::TVertexBuffer* Buffer = nullptr;  // the open batch's (borrowed), nil outside Begin .. End

 private:
  int32_t Stages_ = 0;
};

class TCustomD3DEffecter : public render3d::TCustomD3DEffecter {
 public:
  // Screen asserted non-nil; SharedPool (borrowed, may be nil) serves the two
  // targets of effects that need both slides.
  TCustomD3DEffecter(render3d::T3DScreen* Screen, render3d::TRenderTargetManager* SharedPool);

  // ---- the drawer's interface ----
  core::TRect GetViewportRect() override { return Rect; }
  void SetViewportRect(const core::TRect& R) override { SetRect(R); }
  void SetViewRect(const core::TRect& R) override { SetClipRect(R); }
  void BeginTargets(bool Two) override { AcquireTargets(Two); }
  bool RenderInto(const TRenderCallback& Callback) override { return RenderToTarget(Callback); }
  void SwitchTarget() override { ToggleTarget(); }
  void ReleaseTargets() override;
  // The slide rendered into the first target; Mode bit 0 extends its border
  // (filters that move the picture). Nil when no target could be had.
  render3d::TCustomTexture* RenderItemTexture(const TRenderCallback& Callback, uint8_t Mode,
                                              const render3d::TViewState& View) override;

  // The own pool takes the rectangle's size; the grid becomes that one cell.
  virtual void SetRect(const core::TRect& R);
  void SetClipRect(const core::TRect& R) { ClipRect = R; }
  // Two: both targets from the shared pool, else the first from the own pool
  // (each only when not held).
  void AcquireTargets(bool Two);
  // 0 or 1; anything else is an assertion failure.
  render3d::TRenderTargetTexture* GetTarget(int32_t I);
  void ToggleTarget() { UseSecond = !UseSecond; }
  // The callback into the current target, cleared to transparent black.
  bool RenderToTarget(const TRenderCallback& Callback);
  // The callback into the first target, cleared to transparent mid-grey;
  // with ExtendEdges the right and bottom edge of what it drew repeated one
  // pixel outward. Answers the controller (nil without a usable target).
  TEffController* RenderSlideToTarget(const TRenderCallback& Callback, bool ExtendEdges);
  // The rectangle that rendering fills in the target: (Rect.left, Rect.top)
  // and the target's size, within ClipRect; empty when they do not meet.
  core::TRect ContentRect(render3d::TRenderTargetTexture* Target) const;

  // Repeats R's right column and bottom row (R in target pixels) one pixel
  // outward where the target has room.
  void ExtendBorder(render3d::TRenderTargetTexture* Target, const core::TRect& R);
  // W x H pixels at (SrcX, SrcY) to (DstX, DstY) within Target, in blocks of
  // at most 256 x 256 through the scratch target (up to 20 blocks a batch).
  // False when a copy failed (nothing is copied without a device).
  bool CopyTargetRect(render3d::TRenderTargetTexture* Target, int32_t SrcX, int32_t SrcY, int32_t W, int32_t H,
                      int32_t DstX, int32_t DstY);

  render3d::T3DScreen* Screen;                                 // borrowed
  render3d::TRenderTargetManager* SharedPool;                  // borrowed
  render3d::TRenderTargetManager* OwnPool = nullptr;           // owned
  core::TRect Rect, ClipRect;
  render3d::TVertexBuffer* TexturedBuffer = nullptr;           // owned
  render3d::TVertexBuffer* PlainBuffer = nullptr;              // owned
  TD3DTriController* Controller = nullptr;                     // owned
  render3d::TRenderTargetTexture* Targets[2] = {nullptr, nullptr};
  render3d::TRenderTargetTexture* Scratch = nullptr;           // owned, made on first copy
  bool UseSecond = false;

 protected:
  void Dispose() override;

 private:
  render3d::TRenderTargetManager* TargetPools_[2] = {nullptr, nullptr};  // where each target came from
};

// The controller of the effecter whose first or second target is Texture
// (nil when no live effecter holds it): how a filter handed the rendered
// slide finds where to draw. Any thread.
TEffController* ControllerForTexture(render3d::TCustomTexture* Texture);

// A white texture the box antialiaser's quads sample.
class TBoxAntiTexture : public render3d::TCustomTexture {
 public:
  TBoxAntiTexture(render3d::T3DScreen* Screen, raster::TSysBitmap* Bitmap);
  // Uploads the whole bitmap.
  void FillTexture(raster::TBitmap* Bitmap) override;
  raster::TSysBitmap* Bitmap;  // borrowed from the antialiaser
};

class TBoxAntialiaser : public render3d::TBoxAntialiaser {
 public:
  explicit TBoxAntialiaser(render3d::T3DScreen* Screen);
  // The parallelogram Corner, Corner + EdgeX, Corner + EdgeY, Corner + EdgeX
  // + EdgeY in the four corner colours, the edges of EdgeMask smoothed.
  void Draw(const core::T3DPoint& Corner, const core::T3DPoint& Camera, const core::T3DPoint& EdgeX,
            const core::T3DPoint& EdgeY, uint32_t TopLeft, uint32_t TopRight, uint32_t BottomLeft,
            uint32_t BottomRight, uint32_t EdgeMask) override;

  render3d::T3DScreen* Screen;  // borrowed
  core::TRef<raster::TSysBitmap> Bitmap;
  TBoxAntiTexture* Texture = nullptr;  // owned

 protected:
  void Dispose() override;
};

// Puts the effecter and the antialiaser into the 3D drawer's hooks.
void InstallD3DEffectHooks();

}  // namespace effects
