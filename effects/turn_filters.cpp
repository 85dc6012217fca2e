/*
 * Draws a slide tile by tile as textured quads whose corners are moved across the screen and in
 * depth. Each controller overload of Draw turns Position into a progress from 0 to 1, builds a
 * mapping from flat pixel coordinates to a 3D position, and sends the corners of each tile,
 * clipped to Rect, through it. The overturn does this in one call a frame. The two slides need
 * SetPosition and then two calls, because CallCount decides which slide a call places and whether
 * it lays the black background.
 */
#include "effects/turn_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/exceptions.h"
#include "effects/draw_filters.h"
#include "effects/d3d_effects.h"

namespace effects {
namespace {

using core::TRect;

constexpr double kTurnPi = std::numbers::pi;

bool IsEmptyTurn(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// A position outside the transition is held at its ends: with a ReciprocalLength of 1/40, position
// 30 gives 0.75 and position 50 gives 1.
double TurnProgress(const render3d::TDrawFilter& F) {
  return std::clamp(double(F.Position) * F.ReciprocalLength, 0.0, 1.0);
}

// N cells have N + 1 edges, so 4 columns need at least 5 X edges. GridBounds indexes the edge
// arrays at the counts themselves and relies on this test having passed.
bool HasCells(const TEffController* C) {
  return C && C->ColCount > 0 && C->RowCount > 0 && C->XEdges.size() > size_t(C->ColCount) &&
         C->YEdges.size() > size_t(C->RowCount);
}

// The whole grid.
struct TBounds {
  float L, T, R, B;
};
TBounds GridBounds(const TEffController* C) {
  return {C->XEdges[0], C->YEdges[0], C->XEdges[size_t(C->ColCount)], C->YEdges[size_t(C->RowCount)]};
}

// Rectangles that don't meet come out with Right <= Left or Bottom <= Top, which IsEmptyTurn then
// reports as empty.
TRect Clipped(const TRect& A, const TRect& B) {
  return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
          std::min(A.Bottom, B.Bottom)};
}

// The two textured triangles of a quad: texture corners top-left, top-right,
// bottom-left, bottom-right with their positions in the same order.
void AddTexturedQuad(TEffTile* Tile, const TPointInfo (&Tex)[4], const T3DVertex (&Pos)[4]) {
  const TPointInfo ta[3] = {Tex[0], Tex[1], Tex[2]};
  const T3DVertex pa[3] = {Pos[0], Pos[1], Pos[2]};
  // Starting from the opposite corner keeps the winding of the first triangle; both share the
  // diagonal from top-right to bottom-left.
  const TPointInfo tb[3] = {Tex[3], Tex[2], Tex[1]};
  const T3DVertex pb[3] = {Pos[3], Pos[2], Pos[1]};
  Tile->AddTexturedTriangle3D(ta, 2, pa);
  Tile->AddTexturedTriangle3D(tb, 2, pb);
}

// Texture coordinates equal the pixel coordinates of the unturned slide, so callers feed the same
// X and Y into their place mapping.
void ClipCorners(const TRect& Part, float Brightness, TPointInfo (&Tex)[4]) {
  const float x0 = float(Part.Left), y0 = float(Part.Top), x1 = float(Part.Right), y1 = float(Part.Bottom);
  Tex[0] = {x0, y0, Brightness};
  Tex[1] = {x1, y0, Brightness};
  Tex[2] = {x0, y1, Brightness};
  Tex[3] = {x1, y1, Brightness};
}

}  // namespace

float Ease2(float T) {
  if (T < 0.5f) return 2.0f * T * T;
  const float d = 1.0f - T;
  return 1.0f - 2.0f * d * d;
}

// Covers whole cells, not just the part inside Rect. The controller must not be nil; both Draw
// methods test it with HasCells first.
void FillTilesBlack(TEffController* C) {
  const raster::TFColorA black{0, 0, 0, 255};
  const raster::TFColorA colours[3] = {black, black, black};
  for (int32_t row = 0; row < C->RowCount; ++row)
    for (int32_t col = 0; col < C->ColCount; ++col) {
      TEffTile* tile = C->GetTile(col, row);
      const TRect& r = tile->CellRect;
      const float x0 = float(r.Left), y0 = float(r.Top), x1 = float(r.Right), y1 = float(r.Bottom);
      const TPointInfo a[3] = {{x0, y0, 255}, {x1, y0, 255}, {x0, y1, 255}};
      const TPointInfo b[3] = {{x1, y1, 255}, {x0, y1, 255}, {x1, y0, 255}};
      tile->Begin(false, false);
      tile->AddColorTriangle(a, 2, colours);
      tile->AddColorTriangle(b, 2, colours);
      tile->End();
    }
}

int32_t TurnBrightness(double Angle) {
  // The absolute value lights both halves of the turn alike: a cosine of 0.6 or -0.6 gives 193.
  // Results stay within 100 .. 255, so the mask changes none of them.
  return int32_t(std::lround(std::fabs(std::cos(Angle)) * 155.0 + 100.0)) & 0xFF;
}

// ---- overturn -----------------------------------------------------------------------------

TOverturnEffect::TOverturnEffect(int32_t ADirection, float AVolume, bool SpinCenter, bool ANonlinear)
    : Direction(SpinCenter ? ADirection + 4 : ADirection), Nonlinear(ANonlinear),
      Volume(LimitedProjectValue(AVolume, kMostProjectFactor)) {}

void TOverturnEffect::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }

void TOverturnEffect::Draw(TEffController* C) {
  XYL_ASSERT(Direction >= 1 && Direction <= 8, "krDrawFilter2: overturn direction");
  if (!HasCells(C) || IsEmptyTurn(Rect)) return;
  const double p = TurnProgress(*this);
  // Easing maps 0 .. 1 onto itself, so the turn covers half a circle with or without it.
  const double a = kTurnPi * (Nonlinear ? double(Ease2(float(p))) : p);
  const TBounds bounds = GridBounds(C);
  FillTilesBlack(C);

  // Odd directions turn by -a, even ones by +a; 1, 2, 5, 6 about the
  // vertical centre line.
  const double x = (Direction % 2 == 1) ? -a : a;
  const bool vertical = Direction == 1 || Direction == 2 || Direction == 5 || Direction == 6;
  const bool spinCentre = Direction >= 5;
  // Past a quarter turn the far side faces the viewer: the sign flips so
  // the picture is never shown mirrored.
  const double e = std::fabs(x) >= kTurnPi / 2 ? -1.0 : 1.0;
  const double lo = vertical ? bounds.L : bounds.T, hi = vertical ? bounds.R : bounds.B;
  const double c = (lo + hi) / 2, h = (hi - lo) / 2;
  // Half the projected length. For an axis from 0 to 800, c and h are 400; at a = pi/4 m is about
  // 283 and the slide spans 117 .. 683. At 3pi/4 the cosine is negative but so is e, so m is 283
  // again and lo stays on its own side.
  const double m = e * std::cos(x) * h;
  const double d = e * double(Volume) * std::sin(x) * h;
  // Along the turned axis from lo to hi: position c - m .. c + m, depth
  // from zLo to zHi.
  const double zLo = spinCentre ? d : std::fabs(d) + d;
  const double zHi = spinCentre ? -d : std::fabs(d) - d;
  const float brightness = float(TurnBrightness(a));
  const double span = hi - lo;

  auto place = [&](float X, float Y) {
    const double along = vertical ? X : Y;
    // Measured over the whole grid, not over the tile, so neighbouring tiles compute the same
    // position for a shared edge and no gap opens between them.
    const double f = span > 0 ? (along - lo) / span : 0.0;
    const double pos = (c - m) + f * 2 * m;
    const float z = float(zLo + f * (zHi - zLo));
    return vertical ? T3DVertex{float(pos), Y, z, 0} : T3DVertex{X, float(pos), z, 0};
  };
  for (int32_t row = 0; row < C->RowCount; ++row)
    for (int32_t col = 0; col < C->ColCount; ++col) {
      TEffTile* tile = C->GetTile(col, row);
      const TRect part = Clipped(tile->CellRect, Rect);
      if (IsEmptyTurn(part)) continue;
      TPointInfo tex[4];
      ClipCorners(part, brightness, tex);
      T3DVertex pos[4];
      for (int k = 0; k < 4; ++k) pos[k] = place(tex[k].X, tex[k].Y);
      tile->Begin(true, true);
      AddTexturedQuad(tile, tex, pos);
      tile->End();
    }
}

// ---- two slides ---------------------------------------------------------------------------

TTwoSlidesEffect::TTwoSlidesEffect(int32_t ADirection, float ADepth, float ADistance, float AngleDegrees)
    : Direction(ADirection),
      Depth(LimitedProjectValue(ADepth, kMostProjectFactor)),
      Distance(LimitedProjectValue(ADistance, kMostProjectFactor)),
      // Any tilt repeats within a turn; a huge angle would lose its precision.
      Angle(float(std::fmod(double(LimitedProjectValue(AngleDegrees, 1e6f)), 360.0) / 180.0 * kTurnPi)) {
  RenderMode = render3d::rmExtendEdges;
}

void TTwoSlidesEffect::SetPosition(float X) {
  render3d::TTwoSlidesEffect::SetPosition(X);
  // The two slides of a frame are told apart by the parity of the calls
  // since the frame began; a frame drawn once must not shift the next.
  CallCount = 0;
}

void TTwoSlidesEffect::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }

void TTwoSlidesEffect::Draw(TEffController* C) {
  XYL_ASSERT(Direction >= 1 && Direction <= 4, "krDrawFilter2: two-slides direction");
  // Counted before the early return, so a call that draws nothing still keeps the parity right for
  // the next one.
  ++CallCount;
  if (!HasCells(C) || IsEmptyTurn(Rect)) return;
  const bool odd = CallCount % 2 == 1;
  // Only on the first call: a second fill would cover the slide already drawn.
  if (odd) FillTilesBlack(C);
  const TBounds b = GridBounds(C);
  const float w = b.R - b.L, h = b.B - b.T;
  const double p = TurnProgress(*this);
  const float s = Ease2(float(p));
  // The first call gets the larger T. At p = 0.25, s is 0.125: the first call places T = 0.875
  // with negated size, the second T = 0.125. At p = 0.75, s is 0.875: the first call places T =
  // 0.875 with the plain size, the second T = 0.125 with the negated one.
  if ((p >= 0.5) != odd)
    Place(C, 1.0f - s, -w, -h);
  else
    Place(C, s, w, h);
}

// The signs of W and H choose the side: a negated size makes the same Direction move the other
// way, so the two slides part in opposite directions.
void TTwoSlidesEffect::Place(TEffController* C, float T, float W, float H) {
  float dx = 0, dy = 0;
  switch (Direction) {
    case 1:
      dx = W;
      break;
    case 2:
      dx = -W;
      break;
    case 3:
      dy = H;
      break;
    default:
      dy = -H;
      break;
  }
  // g is 0 at T = 0 and T = 1 and peaks at 0.5, so the slide swings out and returns, while the
  // angle behind k grows steadily with T.
  const double g = std::sin(double(T) * kTurnPi), k = std::sin(double(T) * double(Angle));
  // H may be negative here; its absolute value keeps the depth independent of the side the slide
  // moves to.
  const double depth = double(T) * std::fabs(double(H)) * double(Depth);
  auto place = [&](float X, float Y) {
    // The tilt hinges on the edge the slide moves towards. With dx = 800 and k = 0.5, X = 800
    // gains no depth and X = 0 gains 400.
    double z = depth;
    if (dx > 0)
      z += (double(dx) - X) * k;
    else if (dx < 0)
      z += double(X) * k;
    else if (dy > 0)
      z += (double(dy) - Y) * k;
    else if (dy < 0)
      z += double(Y) * k;
    return T3DVertex{float(X + double(dx) * Distance * g), float(Y + double(dy) * Distance * g), float(z), 0};
  };
  const bool reflect = Direction == 1 || Direction == 2;
  const float top = float(Rect.Top), bottom = float(Rect.Bottom);
  const float floorY = top + 0.33f * (bottom - top);
  for (int32_t row = 0; row < C->RowCount; ++row)
    for (int32_t col = 0; col < C->ColCount; ++col) {
      TEffTile* tile = C->GetTile(col, row);
      const TRect part = Clipped(tile->CellRect, Rect);
      if (IsEmptyTurn(part)) continue;
      TPointInfo tex[4];
      ClipCorners(part, 255, tex);
      T3DVertex pos[4];
      for (int i = 0; i < 4; ++i) pos[i] = place(tex[i].X, tex[i].Y);
      tile->Begin(true, true);
      AddTexturedQuad(tile, tex, pos);
      if (reflect) {
        // The lower part of the slide mirrored below its bottom edge,
        // fading from about 0 at the floor line to 128 at the edge.
        TPointInfo rtex[4];
        T3DVertex rpos[4];
        for (int i = 0; i < 4; ++i) {
          // Corners above the floor line are pulled down onto it, so a tile wholly above it adds a
          // reflection of no height.
          const float y = std::max(tex[i].Y, floorY);
          // With Rect from 0 to 600 the floor line is 198: the formula gives -0.64 there, clamped
          // to 0, and 128 at y = 600. A bottom of 0 would divide by zero.
          const float shade = bottom != 0 ? 192.0f * y / bottom - 64.0f : 0.0f;
          rtex[i] = {tex[i].X, y, std::clamp(shade, 0.0f, 255.0f)};
          rpos[i] = place(tex[i].X, y);
          // Mirrored after placing, so the reflection follows the slide's shift and depth. With
          // bottom at 600, y = 500 lands at 700 and 600 stays put, which joins the two pictures.
          rpos[i].Y = 2 * bottom - rpos[i].Y;
        }
        AddTexturedQuad(tile, rtex, rpos);
      }
      tile->End();
    }
}

}  // namespace effects
