#include "render3d/tiled_texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/exceptions.h"
#include "core/load_callback.h"
#include "core/section_guard.h"
#include "core/ticks.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/tile_bitmap.h"
#include "render3d/draw_screen.h"
#include "render3d/vertex_buffer.h"

namespace render3d {

namespace {
using TPoolsGuard = std::lock_guard<std::recursive_mutex>;
}  // namespace

// ---- ExtendTileEdges -------------------------------------------------------------------

void ExtendTileEdges(raster::TBitmap* Bitmap, const core::TRect& V) {
  XYL_ASSERT(Bitmap->PixelFormat()->BytesPerPixel() == 4, "ExtendTileEdges: bitmap not 32-bit");
  auto* b = dynamic_cast<raster::TSysBitmap*>(Bitmap);
  XYL_ASSERT(b != nullptr, "ExtendTileEdges: not a row bitmap");
  const int32_t w = b->Width(), h = b->Height();
  XYL_ASSERT(
      V.Left >= 0 && V.Top >= 0 && V.Right <= w && V.Bottom <= h && V.Left < V.Right && V.Top < V.Bottom,
      "ExtendTileEdges: valid rectangle outside the bitmap");
  const float step = 1.0f / float(h);
  float progress = 0;
  auto goOn = [&] {
    const bool answer = b->Progress(progress);
    progress += step;
    return answer;
  };
  if (V.Left >= 1)
    for (int32_t y = V.Top; y < V.Bottom; ++y) {
      if (!goOn()) return;
      uint32_t* row = b->ScanLines32(y);
      std::fill(row, row + V.Left, row[V.Left]);
    }
  if (V.Right < w)
    for (int32_t y = V.Top; y < V.Bottom; ++y) {
      if (!goOn()) return;
      uint32_t* row = b->ScanLines32(y);
      std::fill(row + V.Right, row + w, row[V.Right - 1]);
    }
  const size_t rowBytes = size_t(w) * 4;
  for (int32_t y = 0; y < V.Top; ++y) {
    if (!goOn()) return;
    std::memcpy(b->ScanLines32(y), b->ScanLines32(V.Top), rowBytes);
  }
  for (int32_t y = V.Bottom; y < h; ++y) {
    if (!goOn()) return;
    std::memcpy(b->ScanLines32(y), b->ScanLines32(V.Bottom - 1), rowBytes);
  }
}

// ---- TTextureManager6 ------------------------------------------------------------------

TTextureManager6::TTextureManager6(T3DScreen* OnScreen)
    : Screen(OnScreen), PoolLock_(std::make_shared<std::recursive_mutex>()) {
  XYL_ASSERT(Screen != nullptr, "TTextureManager6: Screen=nil");
  MultiTextures_ = core::New<core::TList>();
  static constexpr int32_t kShapes[][2] = {{512, 512}, {512, 256}, {256, 512}, {256, 256}, {256, 128},
                                           {128, 256}, {256, 64},  {64, 256},  {64, 64}};
  for (const auto& s : kShapes) AddTileManager(s[0], s[1]);
}

void TTextureManager6::AddTileManager(int32_t Width, int32_t Height) {
  XYL_ASSERT(TileManagerCount_ < kMaxTileManagers, "TTextureManager6: too many tile managers");
  TileManagers_[TileManagerCount_++] = core::Create<TTileManager>(this, Width, Height);
}

TTextureTile* TTextureManager6::AllocTile(int32_t W, int32_t H) {
  // Two negative sides would multiply into a positive area.
  if (W <= 0 || H <= 0) return nullptr;
  TPoolsGuard guard(*PoolLock_);
  for (;;) {
    int64_t best = 0, bestWaste = 0;
    int32_t chosen = -1;
    for (int32_t i = 0; i < TileManagerCount_; ++i) {
      TTileManager* m = TileManagers_[i];
      if (!m) continue;
      const int64_t used = int64_t(std::min(W, m->TileWidth)) * std::min(H, m->TileHeight);
      const int64_t waste = int64_t(m->TileWidth) * m->TileHeight - used;
      if (used > best || (used == best && chosen >= 0 && waste < bestWaste)) {
        best = used;
        bestWaste = waste;
        chosen = i;
      }
    }
    if (best <= 0 || chosen < 0) return nullptr;
    if (TTextureTile* tile = TileManagers_[chosen]->GetTile(W, H)) return tile;
    // A pool that gives nothing is dropped and the choice made again.
    core::FreeAndNilObj(TileManagers_[chosen]);
  }
}

void TTextureManager6::Dispose() {
  TPoolsGuard guard(*PoolLock_);
  for (int32_t i = 0; i < MultiTextures_->Count(); ++i)
    if (auto* m = static_cast<TMultiTexture6*>(MultiTextures_->GetItem(i))) m->Manager = nullptr;
  MultiTextures_ = nullptr;
  for (auto*& m : TileManagers_) core::FreeAndNilObj(m);
  TileManagerCount_ = 0;
  TRefObject::Dispose();
}

// ---- TTileManager ------------------------------------------------------------------------

TTileManager::TTileManager(TTextureManager6* OfManager, int32_t Width, int32_t Height)
    : Manager(OfManager), PoolLock(OfManager ? OfManager->PoolLock() : nullptr), TileWidth(Width),
      TileHeight(Height) {
  XYL_ASSERT(Manager != nullptr, "TTileManager: Manager=nil");
  FreeTiles_ = core::New<core::TList>();
  AllTiles_ = core::New<core::TList>();
}

TTextureTile* TTileManager::GetTile(int32_t W, int32_t H) {
  TTextureTile* tile;
  if (FreeTiles_->Count() > 0) {
    tile = static_cast<TTextureTile*>(FreeTiles_->Extract(FreeTiles_->Count() - 1));
  } else {
    tile = core::Create<TTextureTile>(this, raster::TSize{TileWidth, TileHeight});
    AllTiles_->Add(tile);
  }
  tile->UsedWidth = std::min(W, TileWidth);
  tile->UsedHeight = std::min(H, TileHeight);
  return tile;
}

void TTileManager::Dispose() {
  TPoolsGuard guard(*PoolLock);
  for (int32_t i = 0; i < AllTiles_->Count(); ++i)
    if (auto* t = static_cast<TTextureTile*>(AllTiles_->GetItem(i))) t->TileManager = nullptr;
  FreeTiles_->FreeItems();
  FreeTiles_ = nullptr;
  AllTiles_ = nullptr;
  TRefObject::Dispose();
}

void ReturnTile(TTextureTile* Tile) {
  // The tile's own reference: a tile freed here would take the lock with it.
  const TTilePoolLock lock = Tile->PoolLock;
  TPoolsGuard guard(*lock);
  Tile->Owner = nullptr;
  if (TTileManager* m = Tile->TileManager) {
    m->FreeTiles()->Add(Tile);
    Tile->Dirty = true;
    Tile->Uploaded = false;
  } else {
    Tile->Free();
  }
}

// ---- TTextureTile ------------------------------------------------------------------------

namespace {
T3DScreen* ScreenOf(TTileManager* Manager) {
  XYL_ASSERT(Manager != nullptr, "TTextureTile: Manager=nil");
  return Manager->Manager->Screen;
}
}  // namespace

TTextureTile::TTextureTile(TTileManager* Manager, raster::TSize Size)
    : TCustomTexture(ScreenOf(Manager)), TileManager(Manager), PoolLock(Manager->PoolLock) {
  SetSize(Size.Width, Size.Height);
}

void TTextureTile::FillTexture(raster::TBitmap* Bitmap) {
  if (!core::LoadCallBack(this)) return;
  if (Owner && Owner->SourceView()) {
    auto* dest = dynamic_cast<raster::TSysBitmap*>(Bitmap);
    raster::TBitmap* view = Owner->SourceView();
    if (dest) dest->CopyRect({0, 0, UsedWidth, UsedHeight}, view, Position, 0);
    if (!core::LoadCallBack(this)) return;
    int32_t dx = 0, dy = 0, w = UsedWidth, h = UsedHeight, sx = Position.X, sy = Position.Y;
    if (dest && raster::ClipBlitRect(dx, dy, w, h, sx, sy, Bitmap->Size(), view->Size()))
      ExtendTileEdges(Bitmap, {dx, dy, dx + w, dy + h});
  }
  Dirty = false;
  Uploaded = false;
}

namespace {
// The first pixel of the W x H rectangle at (X, Y) of Bitmap and the distance
// of its rows, when they lie evenly spaced and upward in memory; nil else.
const uint8_t* EvenRows(raster::TSysBitmap& Bitmap, int32_t X, int32_t Y, int32_t W, int32_t H,
                        int32_t& Pitch) {
  const int32_t d = Bitmap.BytesPerPixel();
  if (X < 0 || Y < 0 || W < 1 || H < 1 || int64_t(X) + W > Bitmap.Width() || int64_t(Y) + H > Bitmap.Height())
    return nullptr;
  const uint8_t* first = Bitmap.ScanLines8(Y) + size_t(X) * size_t(d);
  const ptrdiff_t pitch = H > 1 ? Bitmap.ScanLines8(Y + 1) - Bitmap.ScanLines8(Y) : ptrdiff_t(W) * d;
  if (pitch < ptrdiff_t(W) * d || pitch > INT32_MAX || pitch % d != 0) return nullptr;
  for (int32_t i = 2; i < H; ++i)
    if (Bitmap.ScanLines8(Y + i) != Bitmap.ScanLines8(Y) + ptrdiff_t(i) * pitch) return nullptr;
  Pitch = int32_t(pitch);
  return first;
}
}  // namespace

bool TTextureTile::UploadContentDirect() {
  // The pixels FillTexture would copy, needing neither conversion nor edges.
  if (!Owner || Kind != tkImage || UsedWidth != TexWidth || UsedHeight != TexHeight) return false;
  auto* view = dynamic_cast<raster::TSysBitmap*>(Owner->SourceView());
  if (!view || view->PixelFormat() != raster::pfA8R8G8B8.Get()) return false;
  int32_t pitch = 0;
  const uint8_t* rows = EvenRows(*view, Position.X, Position.Y, UsedWidth, UsedHeight, pitch);
  // Asked to stop, the lock's way answers it as it always has.
  if (!rows || !core::LoadCallBack(this)) return false;
  if (!DeviceTexture->UploadLevel(0, rows, pitch)) return false;
  if (!core::LoadCallBack(this)) return true;
  Dirty = false;
  Uploaded = false;
  return true;
}

void TTextureTile::PrepareTexture() {
  if (!GetTexture()) return;
  if (Dirty) {
    ContentValid = false;
    GetTexture();
  }
  if (!Uploaded) {
    TCustomTexture::PrepareTexture();
    core::SleepMs(1);
    Uploaded = true;
    core::LoadCallBack(this);
  }
}

namespace {
uint32_t TileColour(const TTextureTile& Tile) {
  const TMultiTexture6* o = Tile.Owner;
  uint32_t red = 255, green = 255, blue = 255;
  if (o->TintOn) red = o->TintRed, green = o->TintGreen, blue = o->TintBlue;
  // A premultiplied picture is blended with its colour taken as it is (source
  // factor one), so the vertex colour carries the opacity as well: otherwise a
  // faded picture would keep its full brightness.
  if (o->Premultiplied) {
    const uint32_t a = Tile.Opacity;
    red = (red * a + 127) / 255, green = (green * a + 127) / 255, blue = (blue * a + 127) / 255;
  }
  return uint32_t(Tile.Opacity) << 24 | red << 16 | green << 8 | blue;
}
}  // namespace

void TTextureTile::DrawAntialiased(const core::T3DBasis& Basis, const core::TFloatPoint& P,
                                   const core::T3DPoint& Camera, const core::TFloatRect& Rect,
                                   uint32_t EdgeFlags) {
  if (Opacity == 0 || !Owner || !Screen) return;
  const uint32_t colour = TileColour(*this);
  TEdgeMesh mesh;
  Screen->BuildEdgeMesh(mesh, Basis, P, Camera, Rect, EdgeFlags);
  // The outer ring must not sample beyond the tile's picture area.
  for (core::TFloatPoint& c : mesh.Coords) {
    c.X = std::clamp(c.X, 1.0f, float(std::max(UsedWidth - 1, 1)));
    c.Y = std::clamp(c.Y, 1.0f, float(std::max(UsedHeight - 1, 1)));
  }
  PointSampling = Owner->NearestSampling;
  TCustomTexture* self = this;
  Screen->DrawMesh(&self, 1, mesh, colour, colour, colour, colour, EdgeFlags);
  Uploaded = true;
}

void TTextureTile::Draw(const core::T3DBasis& Basis, const core::TFloatPoint& P, const core::TFloatRect& R) {
  if (Opacity == 0 || !Owner || !Screen) return;
  TVertexBuffer* vb = Screen->VertexBuffer();
  if (!vb) return;
  TCustomTexture* self = this;
  vb->SetTextures(std::span<TCustomTexture* const>(&self, 1), 1);
  auto at = [&](float X, float Y) {
    return core::Combine3DVectors(Basis.Origin, Basis.U, Basis.V, 1, X - P.X, Y - P.Y);
  };
  const core::T3DPoint a = at(R.Left, R.Bottom), b = at(R.Left, R.Top), c = at(R.Right, R.Bottom),
                       d = at(R.Right, R.Top);
  const core::TFloatPoint ta[1] = {{R.Left, R.Bottom}}, tb[1] = {{R.Left, R.Top}},
                          tc[1] = {{R.Right, R.Bottom}}, td[1] = {{R.Right, R.Top}};
  const uint32_t colour = TileColour(*this);
  PointSampling = Owner->NearestSampling;
  struct TBlend {
    TVertexBuffer* V;
    ~TBlend() { V->ForcedBlend = false; }
  } blend{vb};
  vb->ForcedBlend = Owner->TintOn;
  vb->AddTriangle(a, b, c, ta, tb, tc, colour, colour, colour, 1);
  vb->AddTriangle(c, b, d, tc, tb, td, colour, colour, colour, 1);
  vb->Flush();
  Uploaded = true;
}

bool TileDrawPart(const TTextureTile& Tile, const core::TFloatRect& Crop, bool Antialiased, bool Nearest,
                  core::TFloatRect& Part, uint32_t& EdgeFlags) {
  const float px = float(Tile.Position.X), py = float(Tile.Position.Y);
  const core::TFloatRect local{Crop.Left - px, Crop.Top - py, Crop.Right - px, Crop.Bottom - py};
  const float w = float(Tile.UsedWidth), h = float(Tile.UsedHeight);
  Part = {std::max(local.Left, 1.0f), std::max(local.Top, 1.0f), std::min(local.Right, w - 1),
          std::min(local.Bottom, h - 1)};
  if (!(Part.Left < Part.Right && Part.Top < Part.Bottom)) return false;
  EdgeFlags = 0;
  if (Antialiased && !Nearest) {
    if (local.Left >= 1) EdgeFlags |= efLeft;
    if (local.Top >= 1) EdgeFlags |= efTop;
    if (local.Right <= w - 1) EdgeFlags |= efRight;
    if (local.Bottom <= h - 1) EdgeFlags |= efBottom;
  }
  return true;
}

namespace {

// A quad is drawn while it might cover the centre of a viewport pixel. The
// centres lie half a pixel inside the viewport's edges (the drawing's pixel i
// spans i .. i + 1); a quad beyond the outermost centres by more than this
// many pixels covers none of them, whatever the rasteriser's snapping.
constexpr double kCullSafetyPixels = 0.25;
// An antialiased quad's outer ring lies one screen pixel outside it.
constexpr double kEdgeRingPixels = 1;

// The product of the screen's world, view and projection transforms (row
// vectors, as the renderer applies them) and the clip-space size of a
// viewport pixel; Active false when nothing can be culled with certainty.
struct TViewCull {
  double M[4][4] = {};
  double PixelX = 0, PixelY = 0;
  bool Active = false;
};

TViewCull ViewCullOf(T3DScreen* Screen) {
  TViewCull cull;
  if (!Screen || !Screen->IsDeviceReady()) return cull;
  // The viewport the renderer was given: the view's, cut to the target.
  TViewState view;
  Screen->GetViewState(view);
  const TRect target = Screen->GetRenderTargetRect();
  const int32_t tw = target.Right - target.Left, th = target.Bottom - target.Top;
  const TRect& v = view.Viewport;
  const double cw = double(tw > 0 ? std::min(v.Right, tw) : v.Right) - std::max(v.Left, 0);
  const double ch = double(th > 0 ? std::min(v.Bottom, th) : v.Bottom) - std::max(v.Top, 0);
  if (!(cw > 0) || !(ch > 0)) return cull;
  const TMatrix4* chain[3] = {&Screen->WorldMatrix(), &Screen->ViewMatrix(), &Screen->ProjectionMatrix()};
  double m[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = (*chain[0])[r][c];
  for (int k = 1; k < 3; ++k) {
    double next[4][4];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (int i = 0; i < 4; ++i) sum += m[r][i] * double((*chain[k])[i][c]);
        next[r][c] = sum;
      }
    std::memcpy(m, next, sizeof m);
  }
  std::memcpy(cull.M, m, sizeof m);
  // Clip x runs -w .. w across the viewport's width.
  cull.PixelX = 2 / cw;
  cull.PixelY = 2 / ch;
  cull.Active = true;
  return cull;
}

bool OutsideView(const TViewCull& Cull, const core::T3DPoint (&Corners)[4], double MarginPixels) {
  if (!Cull.Active) return false;
  // The outermost pixel centres in clip units of w, widened by the margin.
  // The renderer's half-pixel offset is in the transforms: in clip space the
  // first column's centre lies on the left edge and the last one's a pixel
  // inside the right edge; the top row's on the top edge, the bottom row's a
  // pixel inside the bottom edge.
  const double mx = MarginPixels * Cull.PixelX, my = MarginPixels * Cull.PixelY;
  const double left = -1 - mx, right = 1 - Cull.PixelX + mx;
  const double top = 1 + my, bottom = -1 + Cull.PixelY - my;
  // Per edge, how many corners lie beyond it: all four beyond one edge leave
  // every point of the quad (a convex mix of them) beyond it as well.
  int beyond[4] = {0, 0, 0, 0};
  for (const core::T3DPoint& p : Corners) {
    double clip[4];
    for (int c = 0; c < 4; ++c)
      clip[c] = p.X * Cull.M[0][c] + p.Y * Cull.M[1][c] + p.Z * Cull.M[2][c] + Cull.M[3][c];
    const double w = clip[3];
    // At or behind the camera's plane the picture may wrap round: drawn.
    if (!(w > 0) || !std::isfinite(clip[0]) || !std::isfinite(clip[1])) return false;
    beyond[0] += clip[0] < left * w;
    beyond[1] += clip[0] > right * w;
    beyond[2] += clip[1] > top * w;
    beyond[3] += clip[1] < bottom * w;
  }
  return beyond[0] == 4 || beyond[1] == 4 || beyond[2] == 4 || beyond[3] == 4;
}

// The corners of the quad a tile draws for Part (tile pixels) at At.
void PartCorners(const core::T3DBasis& Basis, const core::TFloatPoint& At, const core::TFloatRect& Part,
                 core::T3DPoint (&Corners)[4]) {
  auto on = [&](float X, float Y) {
    return core::Combine3DVectors(Basis.Origin, Basis.U, Basis.V, 1, X - At.X, Y - At.Y);
  };
  Corners[0] = on(Part.Left, Part.Top);
  Corners[1] = on(Part.Right, Part.Top);
  Corners[2] = on(Part.Right, Part.Bottom);
  Corners[3] = on(Part.Left, Part.Bottom);
}

std::atomic<bool> g_TileCulling{true};

}  // namespace

void SetTileCulling(bool On) { g_TileCulling = On; }

bool IsQuadCoveringView(T3DScreen* Screen, const core::T3DPoint (&Corners)[4]) {
  const TViewCull cull = ViewCullOf(Screen);
  if (!cull.Active) return false;
  // The corners in normalised device units, y up.
  double x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    const core::T3DPoint& p = Corners[i];
    double clip[4];
    for (int c = 0; c < 4; ++c)
      clip[c] = p.X * cull.M[0][c] + p.Y * cull.M[1][c] + p.Z * cull.M[2][c] + cull.M[3][c];
    if (!(clip[3] > 0) || !std::isfinite(clip[0]) || !std::isfinite(clip[1])) return false;
    x[i] = clip[0] / clip[3];
    y[i] = clip[1] / clip[3];
  }
  // The outermost pixel centres (see OutsideView) widened by a pixel.
  const double left = -1 - cull.PixelX, right = 1, top = 1 + cull.PixelY, bottom = -1;
  const double px[4] = {left, right, right, left}, py[4] = {top, top, bottom, bottom};
  // Convex, and turning one way: every pair of successive edges turns as the
  // first does; then a point left of (or right of) every edge is inside.
  auto turn = [&](int A, int B, double X, double Y) {
    return (x[B] - x[A]) * (Y - y[A]) - (y[B] - y[A]) * (X - x[A]);
  };
  const double sense = turn(0, 1, x[2], y[2]);
  if (!(std::abs(sense) > 0)) return false;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4, k = (i + 2) % 4;
    if (!(turn(i, j, x[k], y[k]) * sense > 0)) return false;
    for (int q = 0; q < 4; ++q)
      if (!(turn(i, j, px[q], py[q]) * sense > 0)) return false;
  }
  return true;
}

bool IsQuadOutsideView(T3DScreen* Screen, const core::T3DPoint (&Corners)[4], bool Antialiased) {
  return OutsideView(ViewCullOf(Screen), Corners, kCullSafetyPixels + (Antialiased ? kEdgeRingPixels : 0));
}

void DrawTiledTexture(TMultiTexture6* Item, const core::T3DBasis& Basis, const core::TFloatPoint& P,
                      const core::T3DPoint& Camera, const core::TFloatRect& Crop) {
  if (Item->Alpha <= 0) return;
  Item->Prepare();
  const uint8_t alpha = uint8_t(std::min(Item->Alpha, 255));
  const TViewCull cull =
      g_TileCulling && Item->Tiles()->Count() > 0 ? ViewCullOf(Item->Tile(0)->Screen) : TViewCull{};
  for (int32_t i = 0; i < Item->Tiles()->Count(); ++i) {
    TTextureTile* tile = Item->Tile(i);
    tile->Opacity = alpha;
    core::TFloatRect part;
    uint32_t flags = 0;
    if (!TileDrawPart(*tile, Crop, Item->AntialiasedEdges, Item->NearestSampling, part, flags)) continue;
    const core::TFloatPoint at{P.X - float(tile->Position.X), P.Y - float(tile->Position.Y)};
    core::T3DPoint corners[4];
    PartCorners(Basis, at, part, corners);
    if (OutsideView(cull, corners, kCullSafetyPixels + (flags ? kEdgeRingPixels : 0))) continue;
    if (flags)
      tile->DrawAntialiased(Basis, at, Camera, part, flags);
    else
      tile->Draw(Basis, at, part);
  }
}

// ---- TMultiTexture6 ----------------------------------------------------------------------

TMultiTexture6::TMultiTexture6(TTextureManager6* OfManager)
    : Manager(OfManager), PoolLock(OfManager ? OfManager->PoolLock() : nullptr) {
  XYL_ASSERT(Manager != nullptr, "TMultiTexture6: Manager=nil");
  Lock_ = core::New<core::TCriticalSection>();
  {
    TPoolsGuard guard(*PoolLock);
    Index = Manager->MultiTextures()->Add(this);
  }
  Tiles_ = core::New<core::TList>();
}

void TMultiTexture6::Dispose() {
  ReleaseTiles();
  Tiles_ = nullptr;
  SourceView_ = nullptr;
  {
    TPoolsGuard guard(*PoolLock);
    if (Manager) {
      core::TList* list = Manager->MultiTextures();
      XYL_ASSERT(list->GetItem(Index) == this, "TMultiTexture6: corrupt manager index");
      const int32_t last = list->Count() - 1;
      auto* moved = static_cast<TMultiTexture6*>(list->GetItem(last));
      list->ReplaceItem(Index, moved);
      moved->Index = Index;
      list->Delete(last);
      Manager = nullptr;
    }
  }
  Lock_ = nullptr;
  TImageTexEntry::Dispose();
}

void TMultiTexture6::ReleaseTiles() {
  for (int32_t i = 0; i < Tiles_->Count(); ++i) ReturnTile(Tile(i));
  Tiles_->Clear();
}

void TMultiTexture6::SetSource(raster::TBitmap* Bitmap, bool Owns, const core::TRect& Rect, int32_t Columns,
                               int32_t Rows, bool IsPremultiplied, bool Atlas) {
  XYL_ASSERT(Bitmap != nullptr, "TMultiTexture6.SetSource: Bitmap=nil");
  XYL_ASSERT(Rect.Left < Rect.Right && Rect.Top < Rect.Bottom, "TMultiTexture6.SetSource: empty rectangle");
  XYL_ASSERT(
      Rect.Left >= 0 && Rect.Top >= 0 && Rect.Right <= Bitmap->Width() && Rect.Bottom <= Bitmap->Height(),
      "TMultiTexture6.SetSource: rectangle outside the bitmap");
  SourceView_ = nullptr;
  ReleaseTiles();
  OwnsSource = Owns;
  SourceRect = Rect;
  Premultiplied = IsPremultiplied;
  if (Atlas) {
    SourceView_ = core::New<raster::TTileBitmap>(Bitmap, Columns, Rows, Owns);
    return;
  }
  auto* sys = dynamic_cast<raster::TSysBitmap*>(Bitmap);
  if (!sys) {
    auto* direct = dynamic_cast<raster::TDirectBitmap*>(Bitmap);
    XYL_ASSERT(direct != nullptr, "TMultiTexture6.SetSource: bitmap kind not supported");
    // The wrapper becomes the crop's own, and takes the caller's reference along.
    sys = core::Create<raster::TSysDirectWrapper>(direct, Owns);
    Owns = true;
  }
  SourceView_ = core::New<raster::TCropBitmap>(Rect, sys, Owns);
}

void TMultiTexture6::SplitIntoTiles(int32_t X, int32_t Y, int32_t W, int32_t H) {
  while (H > 0 && Manager) {
    TTextureTile* tile = Manager->AllocTile(W + 2, H + 2);
    XYL_ASSERT(tile != nullptr, "TMultiTexture6: no tile obtainable");
    tile->SetMipmapped(Mipmapped);
    tile->SetPremultiplied(Premultiplied);
    tile->Owner = this;
    tile->Position = {X - 1, Y - 1};
    const int32_t uw = tile->UsedWidth, uh = tile->UsedHeight;
    Tiles_->Add(tile);
    if (uw - 2 < W) SplitIntoTiles(X + uw - 2, Y, W - (uw - 2), uh - 2);
    Y += uh - 2;
    H -= uh - 2;
  }
}

void TMultiTexture6::BuildTiles() {
  core::TSectionGuard guard(Lock_.Get());
  if (Tiles_->Count() > 0 || !SourceView_) return;
  SplitIntoTiles(0, 0, SourceView_->Width(), SourceView_->Height());
  for (int32_t i = 0; i < Tiles_->Count(); ++i) {
    // A tile that brings a device texture along keeps it (refilled at the next
    // Prepare); a new device texture is filled at once.
    // A tile filled here is clean and uploaded at once (one staging texture
    // serves them all); only a tile still dirty waits for its refill.
    TTextureTile* t = Tile(i);
    t->ContentValid = true;
    T3DTexture* d = t->GetTexture();
    if (t->Dirty)
      t->ContentValid = false;
    else if (d)
      d->Commit();
  }
}

void TMultiTexture6::Prepare() {
  BuildTiles();
  core::TSectionGuard guard(Lock_.Get());
  for (int32_t i = 0; i < Tiles_->Count(); ++i) {
    TTextureTile* t = Tile(i);
    t->SetMipmapped(Mipmapped);
    t->MipLodBias = LodBias;
    t->SetPremultiplied(Premultiplied);
    if (t->Dirty) {
      t->ContentValid = false;
      // Uploaded at once, while its pixels are still in the cache: the
      // staging texture goes back to its pool for the next tile, so a large
      // picture is staged through one tile's memory, not its whole size.
      if (T3DTexture* d = t->GetTexture()) d->Commit();
    }
  }
}

void TMultiTexture6::Preload() {
  BuildTiles();
  core::TSectionGuard guard(Lock_.Get());
  for (int32_t i = 0; i < Tiles_->Count(); ++i) {
    TTextureTile* t = Tile(i);
    t->SetMipmapped(Mipmapped);
    t->SetPremultiplied(Premultiplied);
    t->PrepareTexture();
  }
}

bool ManagerGone(const TMultiTexture6& Texture) {
  TPoolsGuard guard(*Texture.PoolLock);
  return Texture.Manager == nullptr;
}

// ---- TImageTex and the image's store ---------------------------------------------------

TImageTex::TImageTex(TTextureManager6* OfManager, raster::TImageTexStore* InStore)
    : TMultiTexture6(OfManager), Store(InStore) {
  if (Store) StoreIndex = Store->Add(this);
}

void TImageTex::Dispose() {
  if (Store) {
    XYL_ASSERT(Store->GetItem(StoreIndex) == this, "TImageTex: corrupt store index");
    const int32_t last = Store->Count() - 1;
    auto* moved = static_cast<TImageTex*>(Store->GetItem(last));
    Store->ReplaceItem(StoreIndex, moved);
    moved->StoreIndex = StoreIndex;
    Store->Delete(last);
    Store = nullptr;
  }
  TMultiTexture6::Dispose();
}

TImageTex* FindImageTex(raster::TImageTexStore* Store, TTextureManager6* Manager) {
  int32_t i = 0;
  while (i < Store->Count()) {
    auto* entry = static_cast<TImageTex*>(Store->GetItem(i));
    if (!entry->Manager) {
      // Its manager is gone: the entry leaves the store (its last entry moves
      // here) and the walk looks at this index again.
      entry->Free();
      continue;
    }
    if (entry->Manager == Manager) return entry;
    ++i;
  }
  return nullptr;
}

TImageTex* GetImageTexture(raster::TImageTexStore* Store, TTextureManager6* Manager, raster::TImage* Image) {
  if (TImageTex* found = FindImageTex(Store, Manager)) return found;
  raster::TSysBitmap* bitmap = Image->GetSysBitmap(true, true, true);
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return nullptr;
  TImageTex* tex = core::Create<TImageTex>(Manager, Store);
  tex->SetSource(bitmap, false, {0, 0, bitmap->Width(), bitmap->Height()}, 1, 1,
                 bitmap->PixelFormat()->Premultiplied(), false);
  return tex;
}

}  // namespace render3d
