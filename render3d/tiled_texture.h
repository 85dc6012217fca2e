// Pictures of any size drawn through pooled textures of nine fixed shapes.
//
//   TTextureManager6  one per drawing-screen user: the tile pools and the
//                     multi-textures made for them.
//   TTileManager      the pool of one tile shape (512 x 512 down to 64 x 64).
//   TTextureTile      one device texture holding a rectangle of a picture plus
//                     a one-pixel border copied from its neighbours (or the
//                     picture's own edge), so filtered sampling across a seam
//                     reads the right texels.
//   TMultiTexture6    one picture (a crop of a bitmap, or an atlas view that
//                     gives every cell a border) cut into tiles.
//   TImageTex         a multi-texture kept in an image's texture store, one per
//                     texture manager.
//
// Tiles returned to their pool keep their device texture for the next picture.
// Tiles are filled only when dirty; every fill and upload asks the process-wide
// load callback whether to go on, so a stop leaves the tile dirty for the next
// Prepare or draw.
//
// Threads: a multi-texture is cut, filled and drawn on the thread that draws
// on its screen (BuildTiles, Prepare and Preload take its own lock). It may go
// on any thread (an image's texture store goes with the image's last
// reference, wherever that is dropped), and a manager's multi-textures may be
// dropped from stores on other threads: a manager's pools, its list and the
// manager fields of its multi-textures and tiles are therefore guarded by
// the manager's pool lock, held for each tile taken or given back and for
// the manager's whole teardown. Every multi-texture and tile of the manager
// shares that lock, so it outlives the manager for them; managers of other
// screens (the preview and the export) never wait for each other.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/float_geometry.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "core/threads.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image_tags.h"
#include "render3d/device_texture.h"

namespace render3d {

class TTileManager;
class TTextureTile;
class TMultiTexture6;

// The lock of one texture manager's pools, shared by everything that points at
// the manager. Recursive: a manager's teardown frees its pools under it.
using TTilePoolLock = std::shared_ptr<std::recursive_mutex>;

// Makes the pixels of Bitmap outside Valid repeat the picture's edge (clamp to
// edge): columns left and right of Valid within its rows, then whole rows above
// and below. Bitmap asserted 4 bytes per pixel; Valid asserted non-empty and
// inside the bitmap. The bitmap's progress is asked before each row handled; a
// false answer ends the work there.
void ExtendTileEdges(raster::TBitmap* Bitmap, const core::TRect& Valid);

class TTextureManager6 : public core::TRefObject {
 public:
  static constexpr int32_t kMaxTileManagers = 16;
  // Screen asserted non-nil (borrowed; must outlive the manager). Makes the
  // pools of the nine shapes.
  explicit TTextureManager6(T3DScreen* Screen);

  // A tile for an area of W x H pixels, borders included: the shape holding
  // most of the area, among those the one wasting least, the earlier on a tie.
  // Nil for an empty or negative side, or when no pool is left.
  TTextureTile* AllocTile(int32_t W, int32_t H);

  int32_t TileManagerCount() const { return TileManagerCount_; }
  TTileManager* TileManager(int32_t I) const { return TileManagers_[I]; }
  core::TList* MultiTextures() { return MultiTextures_.Get(); }
  // Guards this manager's pools and list (see the threads note above).
  const TTilePoolLock& PoolLock() const { return PoolLock_; }

  T3DScreen* Screen;  // borrowed

 protected:
  void Dispose() override;

 private:
  friend class TMultiTexture6;
  void AddTileManager(int32_t Width, int32_t Height);

  TTileManager* TileManagers_[kMaxTileManagers] = {};  // owned; nil for an empty slot
  int32_t TileManagerCount_ = 0;
  core::TRef<core::TList> MultiTextures_;  // the live multi-textures, not owned
  TTilePoolLock PoolLock_;
};

class TTileManager : public core::TRefObject {
 public:
  // Manager asserted non-nil (borrowed).
  TTileManager(TTextureManager6* Manager, int32_t TileWidth, int32_t TileHeight);

  // The last free tile, or a new one; its used size becomes (min(W, tile
  // width), min(H, tile height)).
  TTextureTile* GetTile(int32_t W, int32_t H);

  TTextureManager6* Manager;  // borrowed
  TTilePoolLock PoolLock;     // the manager's
  int32_t TileWidth, TileHeight;
  core::TList* FreeTiles() { return FreeTiles_.Get(); }
  core::TList* AllTiles() { return AllTiles_.Get(); }

 protected:
  // Tiles still in use forget this pool and are freed when given back.
  void Dispose() override;

 private:
  core::TRef<core::TList> FreeTiles_;  // owned tiles, ready for reuse
  core::TRef<core::TList> AllTiles_;   // every tile made here, not owned
};

// Gives Tile back to its pool (dirty, not uploaded, keeping its device
// texture), or frees it when its pool is gone.
void ReturnTile(TTextureTile* Tile);

class TTextureTile : public TCustomTexture {
 public:
  // Manager asserted non-nil; the device texture is Size (a tile shape).
  TTextureTile(TTileManager* Manager, raster::TSize Size);

  void FillTexture(raster::TBitmap* Bitmap) override;
  // A tile wholly inside its owner's picture, in the device's format with
  // evenly spaced rows, goes to the device from the picture's rows.
  bool UploadContentDirect() override;
  void PrepareTexture() override;

  // Draw the part Rect (tile pixels) of the tile on the plane Basis, tile
  // pixel (x, y) at Origin + (x - P.x) * U + (y - P.y) * V; in the owner's
  // tint colour when its tint is on, else white, with the tile's opacity.
  // Nothing at opacity 0, without an owner or without a screen. The
  // antialiased draw fades the edges in EdgeFlags (efLeft, efTop, efRight,
  // efBottom) and never samples outside the tile's picture area.
  void DrawAntialiased(const core::T3DBasis& Basis, const core::TFloatPoint& P, const core::T3DPoint& Camera,
                       const core::TFloatRect& Rect, uint32_t EdgeFlags);
  virtual void Draw(const core::T3DBasis& Basis, const core::TFloatPoint& P, const core::TFloatRect& Rect);

  TTileManager* TileManager;              // nil once the pool was destroyed
  TTilePoolLock PoolLock;                 // guards TileManager (the manager's lock)
  TMultiTexture6* Owner = nullptr;        // the multi-texture using the tile
  core::TPoint Position{0, 0};            // source-view pixel at tile pixel (0, 0)
  int32_t UsedWidth = 0, UsedHeight = 0;  // picture data incl. the border
  bool Dirty = true;                      // the device texture lacks the tile's content
  bool Uploaded = false;                  // uploaded since the last fill
};

class TMultiTexture6 : public raster::TImageTexEntry {
 public:
  // Manager asserted non-nil (borrowed); joins its list.
  explicit TMultiTexture6(TTextureManager6* Manager);

  // The part Rect of Bitmap (asserted present, Rect non-empty and inside it)
  // becomes the picture; an atlas shows the whole bitmap as Columns x Rows
  // cells, each with a border of its own. With Owns the view takes over one
  // reference of Bitmap that the caller holds. Tiles are cut at the next
  // Prepare or Preload.
  void SetSource(raster::TBitmap* Bitmap, bool Owns, const core::TRect& Rect, int32_t Columns, int32_t Rows,
                 bool IsPremultiplied, bool Atlas);
  // Cuts the tiles when there are none, then refills the dirty ones.
  void Prepare();
  // Cuts, fills and uploads every tile ahead of the first draw.
  void Preload();
  // Gives every tile back to its pool.
  void ReleaseTiles();

  void DetachFromStore() override {}

  TTextureManager6* Manager;  // nil once the manager was destroyed
  TTilePoolLock PoolLock;     // guards Manager and Index (the manager's lock)
  int32_t Index = -1;         // in the manager's list
  core::TList* Tiles() { return Tiles_.Get(); }
  TTextureTile* Tile(int32_t I) const { return static_cast<TTextureTile*>(Tiles_->GetItem(I)); }
  raster::TBitmap* SourceView() const { return SourceView_.Get(); }
  bool Premultiplied = false;
  bool OwnsSource = false;
  core::TRect SourceRect{0, 0, 0, 0};
  int32_t Alpha = 255;
  bool NearestSampling = false;
  bool Mipmapped = false;
  float LodBias = 0;
  bool AntialiasedEdges = false;
  bool TintOn = false;
  uint8_t TintBlue = 0, TintGreen = 0, TintRed = 0;
  int32_t UserValue = 0;
  // The normal of the plane the picture was last laid in (DrawMultiTextureInPlane).
  core::T3DPoint Normal{0, 0, 1};

 protected:
  void Dispose() override;

 private:
  void BuildTiles();
  void SplitIntoTiles(int32_t X, int32_t Y, int32_t W, int32_t H);

  core::TRef<core::TList> Tiles_;  // in the order cut
  core::TRef<raster::TBitmap> SourceView_;
  core::TRef<core::TCriticalSection> Lock_;
};

class TImageTex : public TMultiTexture6 {
 public:
  // Joins Store (borrowed, may be nil) at its end.
  TImageTex(TTextureManager6* Manager, raster::TImageTexStore* Store);
  void DetachFromStore() override { Store = nullptr; }

  raster::TImageTexStore* Store;
  int32_t StoreIndex = -1;

 protected:
  void Dispose() override;
};

// What one tile draws of a picture's crop (source-view pixels): the crop in
// tile pixels cut to the tile's inner area (its used part less the one-pixel
// border), and the edge flags of the picture's own edges inside that area
// (none without antialiasing or with nearest sampling; never the seams).
// False when the tile shows nothing of the crop.
bool TileDrawPart(const TTextureTile& Tile, const core::TFloatRect& Crop, bool Antialiased, bool Nearest,
                  core::TFloatRect& Part, uint32_t& EdgeFlags);
// Whether the quad with corners Corners (drawing-space points, in order round
// the quad) covers no pixel of the viewport Screen draws into now, under the
// transforms its renderer has: every corner beyond one and the same edge's
// outermost pixel centres by more than a quarter pixel (one pixel more when
// Antialiased: the quad's outer ring lies a pixel outside it). A quad that
// abuts the frame from outside (a copy of a picture laid next to one filling
// the frame) lies half a pixel beyond those centres; one reaching a pixel into
// the frame is drawn. False whenever that is not certain: no view state set,
// a corner at or behind the camera's plane, an empty viewport.
bool IsQuadOutsideView(T3DScreen* Screen, const core::T3DPoint (&Corners)[4], bool Antialiased);
// Whether the quad with corners Corners (drawing-space points, in order round
// the quad) covers every pixel of the viewport Screen draws into now, under
// the transforms its renderer has: the quad is convex and the outermost pixel
// centres, widened by a pixel on every side, lie strictly inside it, so a
// fill of the quad and a clear of the viewport touch the same pixels. False
// whenever that is not certain: no view state set, a corner at or behind the
// camera's plane, a degenerate or non-convex quad, an empty viewport.
bool IsQuadCoveringView(T3DScreen* Screen, const core::T3DPoint (&Corners)[4]);
// Whether DrawTiledTexture leaves out tiles outside the view (on unless a
// test turns it off to compare the pictures with and without). Process-wide.
void SetTileCulling(bool On);
// Draws a multi-texture's crop: nothing at alpha 0; otherwise the tiles are
// prepared and each draws its part with the item's alpha as its opacity. A
// tile whose part lands wholly outside the viewport (IsQuadOutsideView) is
// not handed to the renderer: a picture repeated round the frame costs the
// draw calls of what shows.
void DrawTiledTexture(TMultiTexture6* Item, const core::T3DBasis& Basis, const core::TFloatPoint& P,
                      const core::T3DPoint& Camera, const core::TFloatRect& Crop);

// True when Texture's manager has gone (read under its pool lock, so a
// manager going on another thread is seen only once its teardown is over).
bool ManagerGone(const TMultiTexture6& Texture);

// The entry of Store for Manager; entries whose manager is gone are dropped on
// the way. Nil when none.
TImageTex* FindImageTex(raster::TImageTexStore* Store, TTextureManager6* Manager);
// Found, or made for Image's bitmap for texturing (24-bit, or premultiplied
// 32-bit when the image has alpha). Nil when the image has no bitmap.
TImageTex* GetImageTexture(raster::TImageTexStore* Store, TTextureManager6* Manager, raster::TImage* Image);

}  // namespace render3d
