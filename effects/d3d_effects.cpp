/*
 * Draws slide effects through a 3D device: a slide is rendered into an off-screen target, and the
 * tiles of a grid then turn effect geometry into vertex batches that sample it. The effecter owns
 * the buffers, the controller and its own target pool, and its tiles borrow the buffers between
 * Begin and End. Live effecters are kept in a locked list so that a controller can be found from a
 * target texture. The box antialiaser is separate and draws edge meshes for a box side. Both are
 * reached through factories that InstallD3DEffectHooks registers.
 */
#include "effects/d3d_effects.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <vector>

#include "core/exceptions.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/dev_drawer.h"
#include "render3d/draw_screen.h"

namespace effects {
namespace {

using render3d::T3DScreen;
using render3d::TCustomTexture;
using render3d::TRenderTargetTexture;

// Side of the scratch target that copies pass through, and also of the antialiaser's white bitmap
// and its plane coordinates.
constexpr int32_t kScratchSide = 256;
// Size of the three rectangle arrays in CopyTargetRect, which flushes as soon as this many blocks
// wait.
constexpr int32_t kMaxQueuedBlocks = 20;
constexpr uint32_t kTransparentBlack = 0x00000000u;
constexpr uint32_t kTransparentGrey = 0x00808080u;
// Pixels around the content that sampling may reach.
constexpr int32_t kSampledBorder = 4;

// The effecters alive: a filter finds its controller by the texture the
// drawer hands it. Under a lock, as a drawer may be freed on another thread
// than the one it drew on.
std::mutex& LiveLock() {
  static std::mutex* lock = new std::mutex;  // outlives static teardown, as the list does
  return *lock;
}
std::vector<TCustomD3DEffecter*>& LiveEffecters() {
  static std::vector<TCustomD3DEffecter*>* live = new std::vector<TCustomD3DEffecter*>;  // outlives static teardown
  return *live;
}

uint32_t AlphaOf(float A) {
  if (!(A > 0)) return 0;  // also NaN
  // The clamp comes before the cast because converting a float outside the integer's range is
  // undefined. Fractions are cut: 127.9 gives 127.
  return A >= 255 ? 255u : uint32_t(A);
}

uint32_t ColourOf(const raster::TFColorA& C) {
  return uint32_t(C.A) << 24 | uint32_t(C.R) << 16 | uint32_t(C.G) << 8 | C.B;
}

uint32_t GreyOf(float Brightness) {
  // Brightness goes into all three colour channels with full alpha: 128 gives 0xFF808080.
  const uint32_t b = AlphaOf(Brightness);
  return 0xFF000000u | b << 16 | b << 8 | b;
}

// The render target stays pushed only for the callback, whatever it raises.
struct TTargetGuard {
  T3DScreen* Screen;
  // Runs on a normal exit and when the callback throws, so later drawing does not land in the
  // texture.
  ~TTargetGuard() { Screen->SetRenderTarget(nullptr, 0, 0); }
};

render3d::T3DSurface* SurfaceOf(TRenderTargetTexture* T) {
  render3d::T3DTexture* t = T ? T->GetTexture() : nullptr;
  return t ? t->GetSurfaceLevel(0) : nullptr;
}

core::TRect Intersection(const core::TRect& A, const core::TRect& B) {
  const core::TRect r = render3d::IntersectDrawRects(A, B);
  // Every empty result becomes the all-zero rectangle, whatever coordinates the intersection had.
  return render3d::IsEmptyRect(r) ? core::TRect{} : r;
}

}  // namespace

// ---- controller and tiles ---------------------------------------------------------------

void TD3DTriController::GetClipRect(core::TRect& R) { R = Effecter ? Effecter->ClipRect : core::TRect{}; }

TEffTile* TD3DTriController::CreateTile(const core::TRect& CellRect, TTileCell Cell) {
  return core::Create<TD3DTriTile>(this, CellRect, Cell);
}

TD3DTriTile::TD3DTriTile(TD3DTriController* C, const core::TRect& CellRect, TTileCell Cell)
    : TEffTile(C, CellRect, Cell), Effecter(C->Effecter) {}

// Opens a batch; triangles may follow until End. The two buffers belong to the effecter and are
// shared by its tiles, so one tile has to end its batch before another starts on the same buffer.
void TD3DTriTile::Begin(bool Textured, bool ForceBlend) {
  XYL_ASSERT(Buffer == nullptr, "Dev3DEffects2: a tile batch is already open");
  TCustomTexture* target = Effecter->Targets[0];
  Buffer = Textured ? Effecter->TexturedBuffer : Effecter->PlainBuffer;
  // Without a target there is nothing to sample, so even a textured batch runs with 0 stages, and
  // the triangle calls then pass empty coordinate spans.
  Stages_ = Textured && target ? 1 : 0;
  Buffer->SetTextures(std::span<TCustomTexture* const>(&target, 1), Stages_);
  Buffer->Blended = true;
  Buffer->ForcedBlend = ForceBlend;
}

void TD3DTriTile::AddTriangle(const TPointInfo* Points, int32_t) {
  // A triangle outside Begin and End is dropped in silence, whereas Begin and End themselves
  // assert.
  if (!Buffer) return;
  core::T3DPoint p[3];
  core::TFloatPoint t[3];
  uint32_t c[3];
  const core::TRect& r = Effecter->Rect;
  for (int k = 0; k < 3; ++k) {
    float x = Points[k].X, y = Points[k].Y;
    // Vertices exactly on the left or top edge move 2 pixels outward: with Left = 0, x = 0 becomes
    // -2. Position and texture coordinate are taken from the same shifted values, so the picture
    // widens without being stretched or displaced.
    if (x == float(r.Left)) x -= 2;
    if (y == float(r.Top)) y -= 2;
    p[k] = {x, y, 0};
    t[k] = {x, y};
    // The point's A becomes the vertex alpha over white, so it sets how far the triangle is
    // blended in.
    c[k] = AlphaOf(Points[k].A) << 24 | 0x00FFFFFFu;
  }
  const size_t n = size_t(Stages_);
  Buffer->AddTriangle(p[0], p[1], p[2], {&t[0], n}, {&t[1], n}, {&t[2], n}, c[0], c[1], c[2], Stages_);
}

void TD3DTriTile::AddColorTriangle(const TPointInfo* Points, int32_t, const raster::TFColorA* Colors) {
  if (!Buffer) return;
  // Colours come from the vertices alone, so no texture coordinates are given and the stage count
  // is 0 whatever Begin chose.
  Buffer->AddTriangle({Points[0].X, Points[0].Y, 0}, {Points[1].X, Points[1].Y, 0}, {Points[2].X, Points[2].Y, 0},
                      {}, {}, {}, ColourOf(Colors[0]), ColourOf(Colors[1]), ColourOf(Colors[2]), 0);
}

void TD3DTriTile::AddTexturedTriangle(const TPointInfo* Tex, int32_t, const TPointInfo* Pos) {
  if (!Buffer) return;
  const core::TFloatPoint t[3] = {{Tex[0].X, Tex[0].Y}, {Tex[1].X, Tex[1].Y}, {Tex[2].X, Tex[2].Y}};
  const size_t n = size_t(Stages_);
  // Here A of the texture points is a brightness, not an alpha: the triangle stays opaque and
  // darkens as A falls, unlike in AddTriangle.
  Buffer->AddTriangle({Pos[0].X, Pos[0].Y, 0}, {Pos[1].X, Pos[1].Y, 0}, {Pos[2].X, Pos[2].Y, 0}, {&t[0], n},
                      {&t[1], n}, {&t[2], n}, GreyOf(Tex[0].A), GreyOf(Tex[1].A), GreyOf(Tex[2].A), Stages_);
}

void TD3DTriTile::AddColorTriangle3D(const T3DVertex* P, int32_t, const raster::TFColorA* Colors) {
  if (!Buffer) return;
  Buffer->AddTriangle({P[0].X, P[0].Y, P[0].Z}, {P[1].X, P[1].Y, P[1].Z}, {P[2].X, P[2].Y, P[2].Z}, {}, {}, {},
                      ColourOf(Colors[0]), ColourOf(Colors[1]), ColourOf(Colors[2]), 0);
}

void TD3DTriTile::AddTexturedTriangle3D(const TPointInfo* Tex, int32_t, const T3DVertex* P) {
  if (!Buffer) return;
  const core::TFloatPoint t[3] = {{Tex[0].X, Tex[0].Y}, {Tex[1].X, Tex[1].Y}, {Tex[2].X, Tex[2].Y}};
  const size_t n = size_t(Stages_);
  Buffer->AddTriangle({P[0].X, P[0].Y, P[0].Z}, {P[1].X, P[1].Y, P[1].Z}, {P[2].X, P[2].Y, P[2].Z}, {&t[0], n},
                      {&t[1], n}, {&t[2], n}, GreyOf(Tex[0].A), GreyOf(Tex[1].A), GreyOf(Tex[2].A), Stages_);
}

void TD3DTriTile::End() {
  XYL_ASSERT(Buffer != nullptr, "Dev3DEffects2: no tile batch open");
  render3d::TVertexBuffer* b = Buffer;
  // Cleared before the flush, so that the tile can open a new batch even if Flush throws.
  Buffer = nullptr;
  b->Flush();
}

// ---- the effecter -----------------------------------------------------------------------

TCustomD3DEffecter::TCustomD3DEffecter(T3DScreen* S, render3d::TRenderTargetManager* Pool)
    : Screen(S), SharedPool(Pool) {
  XYL_ASSERT(S != nullptr, "Dev3DEffects2: no screen");
  // This pool serves the single-target case; the shared one passed in is used only when two
  // targets are asked for. Its size starts as the whole screen and follows SetRect afterwards.
  OwnPool = core::Create<render3d::TRenderTargetManager>(false, false);
  const core::TRect b = S->Bounds();
  OwnPool->SetSize(b.Right - b.Left, b.Bottom - b.Top);
  TexturedBuffer = core::Create<render3d::TVertexBuffer>(S);
  PlainBuffer = core::Create<render3d::TVertexBuffer>(S);
  Controller = core::Create<TD3DTriController>(this);
  // Registration comes last, so a lookup from another thread cannot find an effecter whose
  // controller does not exist yet.
  std::lock_guard<std::mutex> guard(LiveLock());
  LiveEffecters().push_back(this);
}

void TCustomD3DEffecter::Dispose() {
  {
    // Leaves the list before anything is freed, so that no new lookup returns the controller
    // deleted below.
    std::lock_guard<std::mutex> guard(LiveLock());
    std::erase(LiveEffecters(), this);
  }
  // Has to precede the freeing of OwnPool, since a target may have to go back to it.
  ReleaseTargets();
  core::FreeAndNilObj(TexturedBuffer);
  core::FreeAndNilObj(PlainBuffer);
  core::FreeAndNilObj(Scratch);
  core::FreeAndNilObj(Controller);
  core::FreeAndNilObj(OwnPool);
  render3d::TCustomD3DEffecter::Dispose();
}

void TCustomD3DEffecter::SetRect(const core::TRect& R) {
  // Only the pool is resized; targets already held stay in place until ReleaseTargets gives them
  // back.
  OwnPool->SetSize(R.Right - R.Left, R.Bottom - R.Top);
  Rect = R;
  const float xs[2] = {float(R.Left), float(R.Right)}, ys[2] = {float(R.Top), float(R.Bottom)};
  // One column and one row: the grid is a single cell that covers the rectangle.
  Controller->SetGrid(xs, 1, ys, 1);
}

// Fills empty slots only, so repeated calls are harmless. Two targets come from the shared pool,
// and without one nothing is acquired; a single target comes from the effecter's own pool.
void TCustomD3DEffecter::AcquireTargets(bool Two) {
  if (Two) {
    if (!SharedPool) return;
    for (int i = 0; i < 2; ++i)
      if (!Targets[i]) {
        Targets[i] = SharedPool->Acquire(Screen);
        TargetPools_[i] = SharedPool;
      }
    return;
  }
  if (!Targets[0]) {
    Targets[0] = OwnPool->Acquire(Screen);
    TargetPools_[0] = OwnPool;
  }
}

void TCustomD3DEffecter::ReleaseTargets() {
  for (int i = 0; i < 2; ++i) {
    // Each target returns to the pool recorded when it was taken. A call for one target followed
    // by a call for two leaves slot 0 with the own pool and slot 1 with the shared one.
    if (Targets[i]) TargetPools_[i]->Release(Targets[i]);
    Targets[i] = nullptr;
    TargetPools_[i] = nullptr;
  }
}

TRenderTargetTexture* TCustomD3DEffecter::GetTarget(int32_t I) {
  XYL_ASSERT(I == 0 || I == 1, "Dev3DEffects2: target index");
  return Targets[I];
}

core::TRect TCustomD3DEffecter::ContentRect(TRenderTargetTexture* T) const {
  if (!T) return {};
  // In screen coordinates, placed at the corner of Rect and cut by ClipRect. With Left = 100, a
  // requested width of 800 and a clip ending at 500, it spans 100 to 500.
  const core::TRect whole{Rect.Left, Rect.Top, Rect.Left + T->RequestedWidth, Rect.Top + T->RequestedHeight};
  return Intersection(whole, ClipRect);
}

bool TCustomD3DEffecter::RenderToTarget(const TRenderCallback& Callback) {
  // Unlike RenderSlideToTarget this acquires nothing, so AcquireTargets has to run first. False
  // means no usable target, no callback, or a callback that returned false.
  TRenderTargetTexture* t = Targets[UseSecond ? 1 : 0];
  render3d::T3DTexture* device = t && render3d::IsScreenReady(Screen) ? t->GetTexture() : nullptr;
  if (!device) return false;
  Screen->SetRenderTarget(device, Rect.Left, Rect.Top);
  TTargetGuard guard{Screen};
  Screen->Clear(kTransparentBlack, false);
  return Callback ? Callback() : false;
}

TEffController* TCustomD3DEffecter::RenderSlideToTarget(const TRenderCallback& Callback, bool ExtendEdges) {
  if (!Targets[0]) AcquireTargets(false);
  TRenderTargetTexture* t = Targets[0];
  render3d::T3DTexture* device = t && render3d::IsScreenReady(Screen) ? t->GetTexture() : nullptr;
  if (!device) return nullptr;
  const core::TRect r = ContentRect(t);
  {
    // The inner block ends before ExtendBorder, so the texture is no longer the render target when
    // its pixels are copied.
    Screen->SetRenderTarget(device, Rect.Left, Rect.Top);
    TTargetGuard guard{Screen};
    // Only what the tiles can sample is cleared: the content and the border
    // the widened edges and the extension reach (a target is a power of two
    // in each side, often twice the pixels of the content).
    const core::TRect inTarget{r.Left - Rect.Left - kSampledBorder, r.Top - Rect.Top - kSampledBorder,
                               r.Right - Rect.Left + kSampledBorder, r.Bottom - Rect.Top + kSampledBorder};
    // Target coordinates, cut to the requested size. Content from 100 to 300 clears 96 to 304,
    // while content starting at 0 clears from 0.
    const core::TRect cleared = Intersection(inTarget, {0, 0, t->RequestedWidth, t->RequestedHeight});
    if (!render3d::IsEmptyRect(cleared)) Screen->ClearRect(kTransparentGrey, cleared);
    // The callback's result is ignored: the controller is returned once the target has been set
    // up, whatever was drawn.
    if (Callback) Callback();
  }
  if (ExtendEdges && !render3d::IsEmptyRect(r))
    ExtendBorder(t, {r.Left - Rect.Left, r.Top - Rect.Top, r.Right - Rect.Left, r.Bottom - Rect.Top});
  return Controller;
}

TCustomTexture* TCustomD3DEffecter::RenderItemTexture(const TRenderCallback& Callback, uint8_t Mode,
                                                      const render3d::TViewState&) {
  // Bit 0 of Mode asks for extended edges; the other bits have no effect here.
  return RenderSlideToTarget(Callback, (Mode & 1) != 0) ? Targets[0] : nullptr;
}

// Repeats the last column and last row of the content one pixel outward, so that filtering at the
// right and bottom edge meets the slide's own colours and not the cleared grey. Content that
// already reaches the edge of the target needs no copy on that side.
void TCustomD3DEffecter::ExtendBorder(TRenderTargetTexture* T, const core::TRect& Content) {
  if (!T) return;
  const core::TRect r = Intersection(Content, {0, 0, T->RequestedWidth, T->RequestedHeight});
  if (render3d::IsEmptyRect(r)) return;
  int32_t w = r.Right - r.Left;
  if (r.Right < T->RequestedWidth) {
    // The column goes first and widens w, so that the row copy also fills the corner. For content
    // 100 by 50 in a larger target, column 99 goes to column 100, then 101 pixels of row 49 go to
    // row 50.
    CopyTargetRect(T, r.Right - 1, r.Top, 1, r.Bottom - r.Top, r.Right, r.Top);
    ++w;
  }
  if (r.Bottom < T->RequestedHeight) CopyTargetRect(T, r.Left, r.Bottom - 1, w, 1, r.Left, r.Bottom);
}

bool TCustomD3DEffecter::CopyTargetRect(TRenderTargetTexture* T, int32_t SrcX, int32_t SrcY, int32_t W, int32_t H,
                                        int32_t DstX, int32_t DstY) {
  if (!T || W <= 0 || H <= 0 || !render3d::IsScreenReady(Screen)) return false;
  // The scratch target is kept between calls and replaced only when its premultiplied setting
  // differs from that of the target being copied.
  if (Scratch && Scratch->Premultiplied != T->Premultiplied) core::FreeAndNilObj(Scratch);
  if (!Scratch) Scratch = core::Create<TRenderTargetTexture>(Screen, kScratchSide, kScratchSide, T->Premultiplied, false);
  render3d::T3DSurface* target = SurfaceOf(T);
  render3d::T3DSurface* scratch = SurfaceOf(Scratch);
  if (!target || !scratch) return false;
  render3d::T3DRenderer* renderer = Screen->Renderer();
  core::TRect src[kMaxQueuedBlocks], mid[kMaxQueuedBlocks], dst[kMaxQueuedBlocks];
  int32_t queued = 0, freeX = 0, freeY = 0;
  bool ok = true;
  // Pixels go out to the scratch and back, so the target is never both source and destination of
  // one StretchRect. The call stands left of "&& ok" so that it runs even after an earlier
  // failure, which the result still reports.
  auto flush = [&] {
    if (queued > 0) {
      ok = renderer->StretchRect(target, scratch, src, mid, queued) && ok;
      ok = renderer->StretchRect(scratch, target, mid, dst, queued) && ok;
    }
    queued = freeX = freeY = 0;
  };
  for (int32_t by = 0; by < H; by += kScratchSide)
    for (int32_t bx = 0; bx < W; bx += kScratchSide) {
      // Blocks are at most 256 on a side, with the remainder in the last one: a column 1 by 700
      // becomes heights 256, 256 and 188.
      const int32_t w = std::min(kScratchSide, W - bx), h = std::min(kScratchSide, H - by);
      if (freeX + w > kScratchSide || freeY + h > kScratchSide) flush();
      src[queued] = {SrcX + bx, SrcY + by, SrcX + bx + w, SrcY + by + h};
      mid[queued] = {freeX, freeY, freeX + w, freeY + h};
      dst[queued] = {DstX + bx, DstY + by, DstX + bx + w, DstY + by + h};
      ++queued;
      // The free corner moves right past a tall block and down past a wide or square one, so
      // waiting blocks never overlap. The column of 700 takes scratch columns 0, 1 and 2 and goes
      // out in one batch.
      if (w < h)
        freeX += w;
      else
        freeY += h;
      if (queued == kMaxQueuedBlocks) flush();
    }
  flush();
  return ok;
}

TEffController* ControllerForTexture(TCustomTexture* Texture) {
  // Empty target slots are null too, so a null texture would match the first effecter with a free
  // slot.
  if (!Texture) return nullptr;
  // The lock covers the search only. The controller dies with its effecter, so the caller must not
  // keep it beyond that.
  std::lock_guard<std::mutex> guard(LiveLock());
  for (TCustomD3DEffecter* e : LiveEffecters())
    if (e->Targets[0] == Texture || e->Targets[1] == Texture) return e->Controller;
  return nullptr;
}

// ---- the box antialiaser ----------------------------------------------------------------

TBoxAntiTexture::TBoxAntiTexture(T3DScreen* S, raster::TSysBitmap* B) : TCustomTexture(S), Bitmap(B) {}

void TBoxAntiTexture::FillTexture(raster::TBitmap* Dest) {
  // A destination of another bitmap class is left unfilled.
  auto* d = dynamic_cast<raster::TSysBitmap*>(Dest);
  if (d && Bitmap) d->CopyRect({0, 0, Bitmap->Width(), Bitmap->Height()}, Bitmap, {0, 0}, 0);
}

TBoxAntialiaser::TBoxAntialiaser(T3DScreen* S) : Screen(S) {
  XYL_ASSERT(S != nullptr, "Dev3DBoxExt2: no screen");
  Bitmap = raster::CreateSysBitmap({kScratchSide, kScratchSide}, raster::pfA8R8G8B8);
  // Opaque white all over, so the texture adds no pattern of its own to the corner colours given
  // to Draw.
  if (Bitmap) Bitmap->FillRect({0, 0, kScratchSide, kScratchSide}, 0xFFFFFFFFu);
  Texture = core::Create<TBoxAntiTexture>(S, Bitmap.Get());
  Texture->SetSize(kScratchSide, kScratchSide);
  Texture->GetTexture();
}

void TBoxAntialiaser::Dispose() {
  // The texture fills itself from the bitmap and therefore goes first.
  core::FreeAndNilObj(Texture);
  Bitmap = nullptr;
  render3d::TBoxAntialiaser::Dispose();
}

void TBoxAntialiaser::Draw(const core::T3DPoint& Corner, const core::T3DPoint& Camera, const core::T3DPoint& EdgeX,
                           const core::T3DPoint& EdgeY, uint32_t TopLeft, uint32_t TopRight, uint32_t BottomLeft,
                           uint32_t BottomRight, uint32_t EdgeMask) {
  if (!render3d::IsScreenReady(Screen)) return;
  const float scale = 1.0f / float(kScratchSide);
  core::T3DBasis basis;
  basis.Origin = Corner;
  // Each edge is divided by 256, so plane coordinates 0 to 256 run along the whole side, one unit
  // per texel. An edge of length 512 gives a U of length 2.
  basis.U = core::Scale3DPoint(EdgeX, scale);
  basis.V = core::Scale3DPoint(EdgeY, scale);
  basis.W = core::CrossProduct3D(basis.U, basis.V);
  const core::T3DPoint &u = basis.U, &v = basis.V, &w = basis.W;
  // The determinant of U, V and W, with the products taken in double. As W is the cross product of
  // the other two, it is zero when the edges are parallel or one has no length.
  const double det = double(u.X) * (double(v.Y) * w.Z - double(v.Z) * w.Y) -
                     double(v.X) * (double(u.Y) * w.Z - double(u.Z) * w.Y) +
                     double(w.X) * (double(u.Y) * v.Z - double(u.Z) * v.Y);
  // A flat or overflowing basis gets 0 here, which keeps an infinity or NaN out of the mesh.
  basis.InvDet = det != 0 && std::isfinite(det) ? 1.0 / det : 0.0;
  render3d::TEdgeMesh mesh;
  // Only the four low bits count, and the same value goes to building and drawing so that both
  // agree on the edges.
  const uint32_t flags = EdgeMask & 15u;
  Screen->BuildEdgeMesh(mesh, basis, {0, 0}, Camera, {0, 0, float(kScratchSide), float(kScratchSide)}, flags);
  TCustomTexture* texture = Texture;
  Screen->DrawMesh(&texture, 1, mesh, TopLeft, TopRight, BottomLeft, BottomRight, flags);
}

// ---- hooks ------------------------------------------------------------------------------

namespace {
render3d::TCustomD3DEffecter* MakeEffecter(T3DScreen* S, render3d::TRenderTargetManager* Pool) {
  return core::Create<TCustomD3DEffecter>(S, Pool);
}
render3d::TBoxAntialiaser* MakeAntialiaser(T3DScreen* S) { return core::Create<TBoxAntialiaser>(S); }
}  // namespace

void InstallD3DEffectHooks() {
  // Each factory is stored before its entry is marked installed, so the mark never comes ahead of
  // the pointer.
  render3d::CreateD3DEffecterHook.store(&MakeEffecter);
  render3d::CreateD3DEffecterHookEntry.MarkInstalled();
  render3d::CreateBoxAntialiaserHook.store(&MakeAntialiaser);
  render3d::CreateBoxAntialiaserHookEntry.MarkInstalled();
}

}  // namespace effects
