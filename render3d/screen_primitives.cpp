// The drawing screen's primitives: every one opens one batch of the screen's
// vertex buffer and flushes it, also when an assertion interrupts it.
#include <bit>

#include "core/exceptions.h"
#include "render3d/device_texture.h"
#include "render3d/draw_screen.h"
#include "render3d/vertex_buffer.h"

namespace render3d {

namespace {

using core::T3DPoint;
using core::TFloatPoint;

// Flushes the batch and drops the forced blend when the primitive ends, however it ends.
class TBatchScope {
 public:
  explicit TBatchScope(TVertexBuffer* Buffer) : Buffer_(Buffer) {}
  ~TBatchScope() {
    // The flush comes before the reset, so that the batch is still drawn with the blend it was
    // opened with.
    Buffer_->Flush();
    Buffer_->ForcedBlend = false;
  }
  // A copy would flush the same buffer a second time when it ends.
  TBatchScope(const TBatchScope&) = delete;
  TBatchScope& operator=(const TBatchScope&) = delete;

 private:
  TVertexBuffer* Buffer_;
};

// O + X * a + Y * b.
T3DPoint PlanePoint(const T3DPoint& O, const T3DPoint& X, const T3DPoint& Y, float A, float B) {
  return {O.X + X.X * A + Y.X * B, O.Y + X.Y * A + Y.Y * B, O.Z + X.Z * A + Y.Z * B};
}

core::TFlatVector Between(const TFloatPoint& From, const TFloatPoint& To) {
  return {To.X - From.X, To.Y - From.Y};
}

// The outward screen normal of an edge, one pixel long in its larger component.
core::TFlatVector EdgeNormal(const core::TFlatVector& E, bool FacingAway, double InverseScale) {
  // The two cases are opposite quarter turns of E: for E = (3, 0) they are (0, -3) when facing
  // away and (0, 3) otherwise. A plane seen from behind reverses the sense in which its projected
  // edges run, so it needs the other turn for the normal to stay outward.
  const core::TFlatVector n =
      core::NormalizeByMaxComponent(FacingAway ? core::FlatVector(E.Y, -E.X) : core::FlatVector(-E.Y, E.X));
  return {float(n.X * InverseScale), float(n.Y * InverseScale)};
}

T3DPoint OuterPoint(const T3DPoint& K, const core::TFlatVector& N, float Q) {
  // With Q = PerspectiveFactor / Camera.Z, a point at Z = 0 moves by the full N. At a fifth of the
  // camera's Z and a factor of 1, f is 0.8 and the step shrinks accordingly. Z itself is kept, so
  // the ring is offset in X and Y alone.
  const float f = 1 - K.Z * Q;
  return {K.X + N.X * f, K.Y + N.Y * f, K.Z};
}

// P + (A - P) + (B - P).
T3DPoint OuterCorner(const T3DPoint& P, const T3DPoint& A, const T3DPoint& B) {
  return {P.X + (A.X - P.X) + (B.X - P.X), P.Y + (A.Y - P.Y) + (B.Y - P.Y), P.Z + (A.Z - P.Z) + (B.Z - P.Z)};
}

constexpr uint32_t WithAlpha(uint32_t Colour, uint32_t Alpha) { return (Colour & 0x00FFFFFFu) | Alpha << 24; }

}  // namespace

// The corners go in zigzag order, not round the outline: P2 and P3 are the ends of the shared
// diagonal and P4 lies opposite P1. Both triangles wind the same way.
void T3DScreen::DrawColoredQuad(const T3DPoint& P1, const T3DPoint& P2, const T3DPoint& P3,
                                const T3DPoint& P4, uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4) {
  TVertexBuffer* vb = VertexBuffer_;
  vb->SetTextures({}, 0);
  TBatchScope scope(vb);
  vb->AddTriangle(P1, P2, P3, {}, {}, {}, C1, C2, C3, 0);
  vb->AddTriangle(P2, P4, P3, {}, {}, {}, C2, C4, C3, 0);
}

// P is the point of the first texture that lands on O, and X and Y are the steps in space for one
// unit of its coordinates. The first rectangle alone places the quad; the others only say what
// their textures show on it. With Rects[0] from (0, 0) to (10, 20) and P = (5, 10), the left
// bottom corner is O - 5X + 10Y. C1 to C4 belong to left bottom, left top, right bottom and right
// top.
void T3DScreen::DrawTextures(TCustomTexture* const* Textures, int32_t Count, const T3DPoint& O,
                             const TFloatPoint& P, const T3DPoint& X, const T3DPoint& Y,
                             const core::TFloatRect* Rects, uint32_t C1, uint32_t C2, uint32_t C3,
                             uint32_t C4) {
  XYL_ASSERT(Count >= 1 && Count < 8 && Textures && Rects, "T3DScreen.DrawTextures: stages");
  TVertexBuffer* vb = VertexBuffer_;
  vb->SetTextures({Textures, size_t(Count)}, Count);
  vb->ForcedBlend = true;
  TBatchScope scope(vb);
  const core::TFloatRect& r = Rects[0];
  const T3DPoint a = PlanePoint(O, X, Y, r.Left - P.X, r.Bottom - P.Y);
  const T3DPoint b = PlanePoint(O, X, Y, r.Left - P.X, r.Top - P.Y);
  const T3DPoint c = PlanePoint(O, X, Y, r.Right - P.X, r.Bottom - P.Y);
  const T3DPoint d = PlanePoint(O, X, Y, r.Right - P.X, r.Top - P.Y);
  TFloatPoint ta[8], tb[8], tc[8], td[8];
  for (int32_t i = 0; i < Count; ++i) {
    const core::TFloatRect& ri = Rects[i];
    ta[i] = {ri.Left, ri.Bottom};
    tb[i] = {ri.Left, ri.Top};
    tc[i] = {ri.Right, ri.Bottom};
    td[i] = {ri.Right, ri.Top};
  }
  const size_t n = size_t(Count);
  vb->AddTriangle(a, b, c, {ta, n}, {tb, n}, {tc, n}, C1, C2, C3, Count);
  vb->AddTriangle(c, b, d, {tc, n}, {tb, n}, {td, n}, C3, C2, C4, Count);
}

void T3DScreen::DrawTexture(TCustomTexture* Texture, const T3DPoint& O, const TFloatPoint& P,
                            const T3DPoint& X, const T3DPoint& Y, const core::TFloatRect& Rect) {
  XYL_ASSERT(Texture != nullptr, "T3DScreen.DrawTexture: Texture=nil");
  if (Texture->Opacity == 0) return;
  // White leaves the texture's colours alone and the opacity goes into the alpha byte: 128 gives
  // 0x80FFFFFF.
  const uint32_t c = WithAlpha(0xFFFFFFu, Texture->Opacity);
  DrawTextures(&Texture, 1, O, P, X, Y, &Rect, c, c, c, c);
}

// Fills a 4 by 4 grid of points numbered row by row. Points 5, 6, 9 and 10 are the corners of the
// picture, the other twelve a ring about one pixel outside it, which DrawMesh fades out to smooth
// the edges. A side without its flag gets a zero normal, so its ring points fall onto the
// picture's corners and enclose no area.
void T3DScreen::BuildEdgeMesh(TEdgeMesh& Mesh, const core::T3DBasis& Basis, const TFloatPoint& P,
                              const T3DPoint& Camera, const core::TFloatRect& R, uint32_t Flags) {
  T3DPoint* p = Mesh.Points;
  p[5] = PlanePoint(Basis.Origin, Basis.U, Basis.V, R.Left - P.X, R.Top - P.Y);
  p[6] = PlanePoint(Basis.Origin, Basis.U, Basis.V, R.Right - P.X, R.Top - P.Y);
  p[9] = PlanePoint(Basis.Origin, Basis.U, Basis.V, R.Left - P.X, R.Bottom - P.Y);
  p[10] = PlanePoint(Basis.Origin, Basis.U, Basis.V, R.Right - P.X, R.Bottom - P.Y);
  // The projections serve only to find the edge directions on screen; the mesh keeps its points in
  // space.
  const TFloatPoint s5 = ProjectPoint3D(p[5], Camera, PerspectiveFactor);
  const TFloatPoint s6 = ProjectPoint3D(p[6], Camera, PerspectiveFactor);
  const TFloatPoint s9 = ProjectPoint3D(p[9], Camera, PerspectiveFactor);
  const TFloatPoint s10 = ProjectPoint3D(p[10], Camera, PerspectiveFactor);
  // The four edges run round the quad in one sense, each starting where the one before ends.
  // EdgeNormal relies on it: reversing one would turn its normal inward.
  const core::TFlatVector eL = Between(s9, s5), eT = Between(s5, s6), eR = Between(s6, s10),
                          eB = Between(s10, s9);
  // A degenerate quad, or one seen edge-on, gets no ring: only its corners are placed.
  if (AreNearlyParallel(eL, eT) || AreNearlyParallel(eR, eT) || AreNearlyParallel(eL, eB) ||
      AreNearlyParallel(eR, eB))
    Flags = 0;
  const bool away = IsPlaneFacingAway(Basis, Camera);
  const core::TFlatVector zero{0, 0};
  const core::TFlatVector nL = (Flags & efLeft) ? EdgeNormal(eL, away, InverseScaleX_) : zero;
  const core::TFlatVector nT = (Flags & efTop) ? EdgeNormal(eT, away, InverseScaleY_) : zero;
  const core::TFlatVector nR = (Flags & efRight) ? EdgeNormal(eR, away, InverseScaleX_) : zero;
  const core::TFlatVector nB = (Flags & efBottom) ? EdgeNormal(eB, away, InverseScaleY_) : zero;
  // Keeps the ring one pixel wide at each corner's depth; a camera on the
  // drawing plane has no depth scale.
  const float q = Camera.Z != 0 ? float(1.0f / Camera.Z * PerspectiveFactor) : 0.0f;
  p[1] = OuterPoint(p[5], nT, q);
  p[2] = OuterPoint(p[6], nT, q);
  p[4] = OuterPoint(p[5], nL, q);
  p[7] = OuterPoint(p[6], nR, q);
  p[8] = OuterPoint(p[9], nL, q);
  p[11] = OuterPoint(p[10], nR, q);
  p[13] = OuterPoint(p[9], nB, q);
  p[14] = OuterPoint(p[10], nB, q);
  // Each ring corner adds the offsets of both neighbouring sides. If the top side has no flag,
  // p[1] equals p[5] and p[0] falls onto p[4].
  p[0] = OuterCorner(p[5], p[1], p[4]);
  p[3] = OuterCorner(p[6], p[2], p[7]);
  p[12] = OuterCorner(p[9], p[13], p[8]);
  p[15] = OuterCorner(p[10], p[14], p[11]);
  TFloatPoint* t = Mesh.Coords;
  // Ring points take the texture coordinates of their nearest picture corner, so the border texels
  // are stretched outward and nothing beyond R is addressed.
  t[0] = t[1] = t[4] = t[5] = {R.Left, R.Top};
  t[2] = t[3] = t[7] = t[6] = {R.Right, R.Top};
  t[8] = t[12] = t[13] = t[9] = {R.Left, R.Bottom};
  t[11] = t[14] = t[15] = t[10] = {R.Right, R.Bottom};
}

// Draws the grid made by BuildEdgeMesh with C5, C6, C9 and C10 at the picture corners of those
// numbers. If BuildEdgeMesh dropped the ring of a degenerate quad, the same Flags can still be
// passed: the ring pieces then have no area.
void T3DScreen::DrawMesh(TCustomTexture* const* Textures, int32_t Count, const TEdgeMesh& Mesh, uint32_t C5,
                         uint32_t C6, uint32_t C9, uint32_t C10, uint32_t Flags) {
  XYL_ASSERT(Count == 0 || Count == 1 || Count == 3, "T3DScreen.DrawMesh: 0, 1 or 3 textures");
  TFloatPoint half[16];
  // The second and third textures are addressed at half the first one's coordinates: (100, 60)
  // there is (50, 30) in them.
  for (int i = 0; i < 16; ++i) half[i] = {Mesh.Coords[i].X * 0.5f, Mesh.Coords[i].Y * 0.5f};
  uint32_t colour[16];
  for (int i = 0; i < 16; ++i) {
    const int row = i / 4, col = i % 4;
    // Each ring point takes the colour of its nearest picture corner with alpha 0, so opacity
    // falls to nothing across the ring. Point 7, in row 1 and column 3, gets C6.
    const uint32_t c = row < 2 ? (col < 2 ? C5 : C6) : (col < 2 ? C9 : C10);
    colour[i] = (i == 5 || i == 6 || i == 9 || i == 10) ? c : WithAlpha(c, 0);
  }
  TVertexBuffer* vb = VertexBuffer_;
  vb->SetTextures({Textures, Textures ? size_t(Count) : 0}, Count);
  vb->ForcedBlend = true;
  TBatchScope scope(vb);

  auto triangle = [&](int a, int b, int c, uint32_t ca, uint32_t cb, uint32_t cc) {
    TFloatPoint ta[3] = {Mesh.Coords[a], half[a], half[a]};
    TFloatPoint tb[3] = {Mesh.Coords[b], half[b], half[b]};
    TFloatPoint tc[3] = {Mesh.Coords[c], half[c], half[c]};
    const size_t n = size_t(Count);
    vb->AddTriangle(Mesh.Points[a], Mesh.Points[b], Mesh.Points[c], {ta, n}, {tb, n}, {tc, n}, ca, cb, cc,
                    Count);
  };
  // Takes its corners in order round the outline and splits along the diagonal from b to d.
  auto quad = [&](int a, int b, int c, int d) {
    triangle(a, b, d, colour[a], colour[b], colour[d]);
    triangle(d, b, c, colour[d], colour[b], colour[c]);
  };
  const bool l = Flags & efLeft, t = Flags & efTop, r = Flags & efRight, b = Flags & efBottom;
  // Only the four side bits count. With one side there is a single strip beside the picture; with
  // more, a ring corner is drawn just where both of its sides are set, so left and right together
  // give two strips and no corners.
  switch (std::popcount(Flags & 15u)) {
    case 0:
      quad(9, 5, 6, 10);
      break;
    case 1:
      if (l) quad(8, 4, 5, 9), quad(9, 5, 6, 10);
      if (t) quad(1, 2, 6, 5), quad(5, 6, 10, 9);
      if (r) quad(7, 11, 10, 6), quad(6, 10, 9, 5);
      if (b) quad(14, 13, 9, 10), quad(10, 9, 5, 6);
      break;
    default:
      if (l && t) quad(4, 0, 1, 5);
      if (t) quad(5, 1, 2, 6);
      if (r && t) quad(6, 2, 3, 7);
      if (l) quad(8, 4, 5, 9);
      triangle(9, 5, 10, C9, C5, C10);
      triangle(10, 5, 6, C10, C5, C6);
      if (r) quad(10, 6, 7, 11);
      if (l && b) quad(12, 8, 9, 13);
      if (b) quad(13, 9, 10, 14);
      if (r && b) quad(14, 10, 11, 15);
      break;
  }
}

}  // namespace render3d
