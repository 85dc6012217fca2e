/*
 * Turns a transition's progress into triangles whose vertex alpha says how much of the rendered
 * slide shows at each point. A Draw given a texture looks up its controller and hands over to the
 * Draw that takes one; without a controller nothing is drawn. The shape filters share one path:
 * PrepareForRect fixes the centre and lets CalcExtent measure how far the shape must grow, Draw
 * places a soft band by progress, DrawBand cuts it into rings, and each shape's DrawRing feeds
 * EmitPolygon. PrepareForRect therefore has to run before Draw. Fade and mosaic send flat quads
 * instead, while slide and push move the whole picture at full alpha.
 */
#include "effects/draw_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

#include "effects/d3d_effects.h"
#include "effects/random_generator.h"
#include "scene/runtime_slide.h"

namespace effects {
namespace {

using core::TRect;

std::array<float, kEaseSteps> RingPositions{}, RingAlphas{};
std::once_flag EaseMade;

int32_t Width(const TRect& R) { return R.Right - R.Left; }
int32_t Height(const TRect& R) { return R.Bottom - R.Top; }
// A rectangle with swapped edges counts as empty too, so callers that pass this test can divide by
// its width and height.
bool IsEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

double Progress(const TDrawFilter& F) { return double(F.Position) * F.ReciprocalLength; }

// Distance of P from R along each axis (0 within R's span).
float OutsideX(const core::TFloatPoint& P, const TRect& R) {
  return std::max({float(R.Left) - P.X, 0.0f, P.X - float(R.Right)});
}
float OutsideY(const core::TFloatPoint& P, const TRect& R) {
  return std::max({float(R.Top) - P.Y, 0.0f, P.Y - float(R.Bottom)});
}
// Points exactly on an edge count as inside, because both distances are 0 there.
bool Inside(const core::TFloatPoint& P, const TRect& R) { return OutsideX(P, R) == 0 && OutsideY(P, R) == 0; }

// The two triangles of a rectangle at one alpha, straight to the sink.
void AddFlatQuad(TEffTile* Sink, float L, float T, float R, float B, float Alpha) {
  // The second argument of AddTriangle is the highest index, so 2 stands for three points. Both
  // triangles share the top right to bottom left diagonal.
  const TPointInfo a[3] = {{L, T, Alpha}, {R, T, Alpha}, {L, B, Alpha}};
  const TPointInfo b[3] = {{R, B, Alpha}, {L, B, Alpha}, {R, T, Alpha}};
  Sink->AddTriangle(a, 2);
  Sink->AddTriangle(b, 2);
}

// Both rectangles are tested because EmitPolygon divides by the size of PreparedRect and scales to
// that of Rect.
TEffController* UsableController(TEffController* C, const TDrawFilter& F) {
  return C && !IsEmpty(F.Rect) && !IsEmpty(F.PreparedRect) ? C : nullptr;
}

}  // namespace

// ---- the ease table -----------------------------------------------------------------------

float EaseByte(float X) {
  // Two parabolas form an S curve over 0 to 255, flat at both ends. EaseByte(64) is 64 * 64 / 128
  // = 32, and its mirror EaseByte(191) is 255 - 32 = 223.
  if (X < 127.5f) {
    const float square = X * X;
    return float(double(square) * 0.0078125);
  }
  const float d = 255.0f - X;
  const float square = d * d;
  return float(255.0 - double(square) * 0.0078125);
}

void InitEaseTable() {
  // The tables are written once even when several threads ask first, and are only read afterwards.
  // Code that needs them goes through the two accessors below, which make sure they are filled.
  std::call_once(EaseMade, [] {
    const float step = 18.214285f;  // 255 / 14 in single precision
    for (int32_t i = 0; i < kEaseSteps; ++i) {
      RingPositions[size_t(i)] = float(i) * step;
      RingAlphas[size_t(i)] = EaseByte(RingPositions[size_t(i)]);
    }
    // The single product falls short of 255 at the end: the last ring
    // reaches the band's outer edge exactly.
    RingPositions[kEaseSteps - 1] = RingAlphas[kEaseSteps - 1] = 255.0f;
  });
}

const float* EaseRingPositions() {
  InitEaseTable();
  return RingPositions.data();
}
const float* EaseRingAlphas() {
  InitEaseTable();
  return RingAlphas.data();
}

// ---- cross-fade ---------------------------------------------------------------------------

bool SlidePictureHolds(render3d::TDrawItem* Item) {
  // Anything but a slide, a null item included, answers false, as does a slide with a custom draw
  // handler or pending changes.
  auto* slide = dynamic_cast<scene::TXylSlide*>(Item);
  return slide && !slide->OnCustomDraw && !slide->IsChanged();
}

void TAlphaFilter::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }

bool TAlphaFilter::MixWeight(float& Weight) const {
  // The mask's vertex alpha is a byte: the truncation it takes is kept.
  const double a = std::clamp(255.0 * Progress(*this), 0.0, 255.0);
  // At half progress 127.5 becomes 127, giving a weight of 127 / 255, about 0.498 rather than 0.5.
  Weight = float(std::floor(float(a))) / 255.0f;
  return true;
}

void TAlphaFilter::Draw(TEffController* C) {
  if (!UsableController(C, *this)) return;
  TMultiTile* sink = C->GetMultiTile();
  if (!sink) return;
  const float a = float(std::clamp(255.0 * Progress(*this), 0.0, 255.0));
  sink->Begin(true, false);
  AddFlatQuad(sink, float(Rect.Left), float(Rect.Top), float(Rect.Right), float(Rect.Bottom), a);
  sink->End();
}

// ---- bands --------------------------------------------------------------------------------

void TCommonFilter::PrepareForRect(const TRect& R, float Duration, float SW) {
  TDrawFilter::PrepareForRect(R, Duration, SW);
  // Center must be set before CalcExtent, whose overrides measure their distances from it.
  Center = {float(R.Left + double(Width(R)) * CenterX), float(R.Top + double(Height(R)) * CenterY)};
  CalcExtent();
}

void TCommonFilter::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }

void TCommonFilter::Draw(TEffController* C) {
  if (!UsableController(C, *this)) return;
  // Extent includes SmoothWidth, so at full progress the band's inner edge has passed the farthest
  // point and the whole picture is opaque. With Extent 500 and SmoothWidth 100, the band ends at
  // 400 to 500. Reversed runs the same way back to 0.
  float x = float(double(Extent) * Progress(*this));
  if (Reversed) x = Extent - x;
  Sink_ = C->GetMultiTile();
  if (!Sink_) return;
  // Sink_ is only borrowed for this call. The guard clears it on every way out, and EmitPolygon
  // draws nothing while it is null.
  struct TSinkGuard {
    TMultiTile*& Sink;
    ~TSinkGuard() { Sink = nullptr; }
  } guard{Sink_};
  Sink_->Begin(true, false);
  DrawBand(x - SmoothWidth, x);
  Sink_->End();
}

void TCommonFilter::DrawBand(float A, float B) {
  // A is the band's inner edge, where the picture is opaque, and B the outer one, where it is
  // gone. Nothing has emerged while B is at or below 0.
  if (!(B > 0)) return;
  const float* t = EaseRingPositions();
  const float* e = EaseRingAlphas();
  // The opaque core inside the band. Index -1 gives it the vertex phase of an odd ring, so it
  // joins ring 0 without cracks.
  if (A > 0) DrawRing(0, A, 255, 255, -1);
  float r0, c0;
  if (A < 0) {
    r0 = 0;
    // The band is still partly behind the centre, so it starts at 0 with the ease value reached
    // there. For A = -50 and B = 50 that is EaseByte(127.5) = 127, so the centre has alpha 128. B
    // is above 0 here, so the divisor is positive.
    c0 = EaseByte(-A * 255.0f / (B - A));
  } else {
    r0 = A;
    c0 = 0;
  }
  const float step = (B - A) / 255.0f;
  int32_t n = 0;
  for (int32_t i = 1; i < kEaseSteps; ++i) {
    const float r = t[i] * step + A;
    // Steps of 2 pixels or less are merged into the next ring; in a 10 pixel band they are about
    // 0.71 pixel, so every third one draws. The last step is exempt so that the band reaches B.
    // Rings wholly behind the centre or starting beyond Extent are skipped.
    if ((i == kEaseSteps - 1 || r - r0 > 2) && r > 0 && r0 < Extent) {
      // Ease values rise outward while alpha falls, hence the subtraction from 255. Only rings
      // really drawn advance the index, which keeps neighbours alternating.
      DrawRing(r0, r, 255 - c0, 255 - e[i], n++);
      r0 = r;
      c0 = e[i];
    }
  }
}

void TCommonFilter::EmitPolygon(const TPointInfo* Points, int32_t High) {
  if (!Sink_ || High < 2) return;
  // Shapes are computed in PreparedRect and scaled here about the centre into the current Rect. If
  // Rect is half as wide as PreparedRect, a point 100 right of Center lands 50 right of the new
  // centre.
  const double sx = double(Width(Rect)) / Width(PreparedRect), sy = double(Height(Rect)) / Height(PreparedRect);
  const double cx = Rect.Left + Width(Rect) * double(CenterX), cy = Rect.Top + Height(Rect) * double(CenterY);
  // Exactly three points are read whatever High is, so larger polygons have to be split by the
  // caller.
  TPointInfo p[3];
  for (int32_t k = 0; k < 3; ++k)
    p[k] = {float((Points[k].X - Center.X) * sx + cx), float((Points[k].Y - Center.Y) * sy + cy), Points[k].A};
  Sink_->AddTriangle(p, 2);
}

// The alphas go round the rectangle: A1 top left, A2 top right, A3 bottom right, A4 bottom left.
void TCommonFilter::AddQuad(float X0, float Y0, float X1, float Y1, float A1, float A2, float A3, float A4) {
  const TPointInfo a[3] = {{X0, Y0, A1}, {X1, Y0, A2}, {X0, Y1, A4}};
  const TPointInfo b[3] = {{X1, Y0, A2}, {X0, Y1, A4}, {X1, Y1, A3}};
  EmitPolygon(a, 2);
  EmitPolygon(b, 2);
}

void TCommonFilter::AddQuadPoints(const TPointInfo& P1, const TPointInfo& P2, const TPointInfo& P3,
                                  const TPointInfo& P4) {
  // The points must follow each other round the outline, since the split runs along P2 to P4.
  // Crossed order would make the triangles overlap and leave a gap.
  const TPointInfo a[3] = {P1, P2, P4}, b[3] = {P2, P3, P4};
  EmitPolygon(a, 2);
  EmitPolygon(b, 2);
}

TPointInfo TCommonFilter::PolarPoint(double R, double Angle, float Alpha) const {
  return {float(Center.X + R * std::cos(Angle)), float(Center.Y + R * std::sin(Angle)), Alpha};
}

// Circle.

void TCircleFilter::CalcExtent() {
  const TRect& r = PreparedRect;
  MaxDistance = 0;
  for (const float x : {float(r.Left), float(r.Right)})
    for (const float y : {float(r.Top), float(r.Bottom)})
      MaxDistance = std::max(MaxDistance, std::hypot(x - Center.X, y - Center.Y));
  // Ring radii count from the rectangle's nearest point, so a centre outside it wastes no time on
  // empty space. An 800 x 600 rectangle seen from its middle gives Offset 0 and MaxDistance 500,
  // hence Extent 500 + SmoothWidth.
  Offset = std::hypot(OutsideX(Center, r), OutsideY(Center, r));
  Extent = MaxDistance - Offset + SmoothWidth;
  if (Offset > 0) Segments = 256;
}

void TCircleFilter::DrawRing(float A, float B, float In, float Out, int32_t Index) {
  // Offset turns distances along the band back into true radii from Center.
  const double ri = double(A) + Offset, ro = double(B) + Offset;
  const double s = 2 * std::numbers::pi / Segments;
  // Inner and outer vertices are staggered by one segment, and the stagger flips from ring to
  // ring. An even ring's outer vertices start at s, exactly where the next, odd ring's inner ones
  // start, so the shared edge has no cracks.
  const bool even = Index >= 0 && Index % 2 == 0;
  const double startInner = even ? 0 : s, startOuter = even ? s : 0;
  double inner = startInner, outer = startOuter;
  for (int32_t k = 1; k <= Segments; ++k) {
    const TPointInfo p0 = PolarPoint(ri, inner, In), p1 = PolarPoint(ro, outer, Out);
    // Odd steps advance the inner vertex and even steps the outer one, each by two segments, which
    // lays a zigzag strip round the ring. With 256 segments each side gets 128 vertices.
    if (k % 2 == 1) {
      inner = k == Segments ? startInner : inner + 2 * s;
      // At radius 0 the two inner points coincide, so this triangle would have no area.
      if (ri > 0) {
        const TPointInfo tri[3] = {p0, p1, PolarPoint(ri, inner, In)};
        EmitPolygon(tri, 2);
      }
    } else {
      outer = k == Segments ? startOuter : outer + 2 * s;
      const TPointInfo tri[3] = {p0, p1, PolarPoint(ro, outer, Out)};
      EmitPolygon(tri, 2);
    }
  }
}

// Lines.

void THLines::CalcExtent() {
  // The farther side decides, so an off-centre start still covers the whole width.
  Extent = std::max(std::fabs(Center.X - float(PreparedRect.Left)), std::fabs(Center.X - float(PreparedRect.Right))) +
           SmoothWidth;
}

void THLines::DrawRing(float A, float B, float In, float Out, int32_t) {
  const float top = float(PreparedRect.Top), bottom = float(PreparedRect.Bottom);
  // Two mirrored strips move away from the centre line. Alpha varies only across them, so the In
  // and Out order is swapped between left and right.
  AddQuad(Center.X - B, top, Center.X - A, bottom, Out, In, In, Out);
  AddQuad(Center.X + A, top, Center.X + B, bottom, In, Out, Out, In);
}

void TVLines::CalcExtent() {
  Extent = std::max(std::fabs(Center.Y - float(PreparedRect.Top)), std::fabs(Center.Y - float(PreparedRect.Bottom))) +
           SmoothWidth;
}

void TVLines::DrawRing(float A, float B, float In, float Out, int32_t) {
  const float left = float(PreparedRect.Left), right = float(PreparedRect.Right);
  // The same pair of strips turned by 90 degrees: Out sits on the top edge of the upper strip and
  // on the bottom edge of the lower one.
  AddQuad(left, Center.Y - B, right, Center.Y - A, Out, Out, In, In);
  AddQuad(left, Center.Y + A, right, Center.Y + B, In, In, Out, Out);
}

// Diagonals.

TDiagLines* TDiagLines::CreateKind(int32_t Family, int32_t Variant) {
  // Family 8 tells variants 1 and 3 from the others by running backwards; any other family does it
  // by the mode, that is, by the side the band starts from.
  if (Family == 8) {
    TDiagLines* d = core::Create<TDiagLines>(uint8_t(1), Variant > 2);
    d->Reversed = Variant == 1 || Variant == 3 ? 1 : 0;
    return d;
  }
  const uint8_t mode = Variant == 1 || Variant == 3 ? 0 : 2;
  return core::Create<TDiagLines>(mode, Variant > 2);
}

void TDiagLines::CalcExtent() {
  const int32_t w = Width(PreparedRect), h = Height(PreparedRect);
  // The offsets say where the 45 degree start line crosses the top and bottom edges, counted from
  // the left. For 800 x 600, mode 0 starts at 0 and -600, just touching the top left corner, and
  // after 1400 pixels the line touches the bottom right one. Mode 1 starts in the middle at 700
  // and 100, with half the way to go.
  TopOffset = Mode == 0 ? 0.0f : Mode == 1 ? float((int64_t(w) + h) / 2) : float(int64_t(w) + h);
  BottomOffset = TopOffset - float(h);
  Extent = Mode == 1 ? TopOffset + SmoothWidth : float(int64_t(w) + h) + SmoothWidth;
  // Swapping the two crossings leans the line the other way; the distance to cover stays the same.
  if (Flip) std::swap(TopOffset, BottomOffset);
}

void TDiagLines::DrawRing(float A, float B, float In, float Out, int32_t) {
  const float left = float(PreparedRect.Left), top = float(PreparedRect.Top), bottom = float(PreparedRect.Bottom);
  const float t = left + TopOffset, b = left + BottomOffset;
  // Mode 0 moves right only, mode 2 left only, and mode 1 both ways from the start line.
  if (Mode != 2) AddQuadPoints({t + A, top, In}, {t + B, top, Out}, {b + B, bottom, Out}, {b + A, bottom, In});
  if (Mode != 0) AddQuadPoints({t - B, top, Out}, {t - A, top, In}, {b - A, bottom, In}, {b - B, bottom, Out});
}

// Rhomb.

void TRhombFilter::CalcExtent() {
  const TRect& r = PreparedRect;
  // Distance here is the horizontal plus the vertical part, which is constant along a rhomb's
  // sides. For an 800 x 600 rectangle with its centre in the middle, the corners are at 400 + 300
  // = 700.
  Offset = OutsideX(Center, r) + OutsideY(Center, r);
  float far = 0;
  for (const float x : {float(r.Left), float(r.Right)})
    for (const float y : {float(r.Top), float(r.Bottom)})
      far = std::max(far, std::fabs(x - Center.X) + std::fabs(y - Center.Y));
  Extent = far - Offset + SmoothWidth;
}

void TRhombFilter::DrawRing(float A, float B, float In, float Out, int32_t) {
  const float ra = A + Offset, rb = B + Offset, x = Center.X, y = Center.Y;
  // Each ring is the area between two rhombs, drawn as four quads, one per side, that meet at the
  // tips.
  const TPointInfo lo{x - rb, y, Out}, to{x, y - rb, Out}, ro{x + rb, y, Out}, bo{x, y + rb, Out};
  const TPointInfo li{x - ra, y, In}, ti{x, y - ra, In}, ri{x + ra, y, In}, bi{x, y + ra, In};
  AddQuadPoints(lo, to, ti, li);
  AddQuadPoints(to, ro, ri, ti);
  AddQuadPoints(bi, ri, ro, bo);
  AddQuadPoints(li, bi, bo, lo);
}

// Square.

void TSquareFilter::CalcExtent() {
  const TRect& r = PreparedRect;
  const int32_t w = Width(r), h = Height(r);
  // During this method Aspect is width over height and converts vertical distances into horizontal
  // ones. For 800 x 600 the vertical 300 becomes 400, so all four sides are reached together.
  Aspect = h != 0 ? double(w) / h : 1.0;
  Offset = float(std::max(double(OutsideX(Center, r)), OutsideY(Center, r) * Aspect));
  if (Inside(Center, r))
    Extent = float(std::max({double(Center.X) - r.Left, r.Right - double(Center.X), (Center.Y - double(r.Top)) * Aspect,
                             (r.Bottom - double(Center.Y)) * Aspect})) +
             SmoothWidth;
  else
    Extent = float(w) + SmoothWidth;
  // Inverted only after the measuring above: DrawRing needs height over width, so that a half
  // width of 400 gives a half height of 300.
  Aspect = Aspect != 0 ? 1.0 / Aspect : 1.0;
}

void TSquareFilter::DrawRing(float A, float B, float In, float Out, int32_t) {
  const float ra = A + Offset, rb = B + Offset;
  const float ha = float(ra * Aspect), hb = float(rb * Aspect), x = Center.X, y = Center.Y;
  const TPointInfo otl{x - rb, y - hb, Out}, otr{x + rb, y - hb, Out}, obr{x + rb, y + hb, Out},
      obl{x - rb, y + hb, Out};
  const TPointInfo itl{x - ra, y - ha, In}, itr{x + ra, y - ha, In}, ibr{x + ra, y + ha, In},
      ibl{x - ra, y + ha, In};
  // Four quads frame the inner rectangle and meet along its diagonals, so neighbouring sides share
  // their corner points and alphas.
  AddQuadPoints(otl, otr, itr, itl);
  AddQuadPoints(ibl, ibr, obr, obl);
  AddQuadPoints(otl, itl, ibl, obl);
  AddQuadPoints(itr, otr, obr, ibr);
}

// ---- mosaic -------------------------------------------------------------------------------

TRandomFilter::TRandomFilter(int32_t ACols, int32_t ARows, int32_t ASeed)
    : Cols(std::clamp(ACols, 1, kMaxMosaicCells)), Rows(std::clamp(ARows, 1, kMaxMosaicCells)), Seed(ASeed) {}

// The seed is set anew each time, so preparing again with the same seed, grid and Spread repeats
// the same pattern.
void TRandomFilter::PrepareForRect(const TRect& R, float Duration, float SW) {
  TDrawFilter::PrepareForRect(R, Duration, SW);
  Delays.assign(size_t(Cols) * size_t(Rows), 0);
  TKhnutLewisRandom generator;
  generator.SetSeed(uint32_t(Seed));
  const int32_t maxDelay = int32_t(std::clamp(Spread, 0.0f, 1000.0f) * 100.0f);
  for (int32_t i = 0; i < Rows; ++i)
    for (int32_t j = 0; j < Cols; ++j)
      Delays[size_t(j) * size_t(Rows) + size_t(i)] = int32_t(generator.RandomSingle() * float(maxDelay));
}

void TRandomFilter::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }

void TRandomFilter::Draw(TEffController* C) {
  // A grid that has not been prepared, or whose size no longer fits its delays, draws nothing.
  if (!UsableController(C, *this) || Delays.size() != size_t(Cols) * size_t(Rows)) return;
  TMultiTile* sink = C->GetMultiTile();
  if (!sink) return;
  const double spread = std::clamp(double(Spread), 0.0, 1000.0) * 100.0;
  // Time runs from -256 to the full spread, which leaves every cell room to fade in. With Spread 2
  // the spread is 200, and at half progress t is 456 * 0.5 - 256 = -28. A cell with delay 100 then
  // has f = 128 and alpha 127.
  const int32_t t = int32_t(std::trunc((spread + 256.0) * std::clamp(Progress(*this), 0.0, 1.0) - 256.0));
  const float cw = float(double(Width(Rect)) / Cols), ch = float(double(Height(Rect)) / Rows);
  const float left = float(Rect.Left), top = float(Rect.Top);
  sink->Begin(true, false);
  for (int32_t i = 0; i < Rows; ++i)
    for (int32_t j = 0; j < Cols; ++j) {
      const int32_t f = Delay(j, i) - t;
      // Alpha would be 0 from here on, so the cell is left out of the batch.
      if (f >= 255) continue;
      const float alpha = f < 0 ? 255.0f : float(255 - f);
      // The right edge is computed just as the next cell computes its left one, so fractional cell
      // sizes open no seams.
      AddFlatQuad(sink, left + float(j) * cw, top + float(i) * ch, left + float(j + 1) * cw, top + float(i + 1) * ch,
                  alpha);
    }
  sink->End();
}

// ---- slide and push -----------------------------------------------------------------------

core::TFloatPoint PictureShift(uint8_t Direction, double Progress, double W, double H) {
  // The offset ends at 0 for directions 1 to 4: 1 enters from the left, 2 from the right, 3 from
  // the top and 4 from the bottom. With W = 800 at a quarter of the way, direction 1 gives -600
  // and direction 2 gives 600.
  double dx = 0, dy = 0;
  if (Direction == 1 || Direction == 2)
    dx = W * Progress;
  else
    dy = H * Progress;
  switch (Direction) {
    case 1: dx -= W; break;
    case 2: dx = W - dx; break;
    case 3: dy -= H; break;
    case 4: dy = H - dy; break;
    default: break;
  }
  return {float(dx), float(dy)};
}

void DrawShiftedPicture(TEffController* C, uint8_t Direction, double Progress) {
  if (!C) return;
  TRect r;
  C->GetClipRect(r);
  if (IsEmpty(r)) return;
  const core::TFloatPoint shift = PictureShift(Direction, Progress, Width(r), Height(r));
  const float mx = shift.X, my = shift.Y;
  for (int32_t row = 0; row < C->RowCount; ++row)
    for (int32_t col = 0; col < C->ColCount; ++col) {
      TEffTile* tile = C->GetTile(col, row);
      const TRect& cell = tile->CellRect;
      // Only the part of the cell within the clip rectangle is drawn; a tile without any gets no
      // batch.
      const TRect part{std::max(cell.Left, r.Left), std::max(cell.Top, r.Top), std::min(cell.Right, r.Right),
                       std::min(cell.Bottom, r.Bottom)};
      if (IsEmpty(part)) continue;
      const float x0 = float(part.Left), y0 = float(part.Top), x1 = float(part.Right), y1 = float(part.Bottom);
      const TPointInfo ta[3] = {{x0, y0, 255}, {x1, y0, 255}, {x0, y1, 255}};
      const TPointInfo tb[3] = {{x1, y1, 255}, {x0, y1, 255}, {x1, y0, 255}};
      TPointInfo pa[3], pb[3];
      for (int k = 0; k < 3; ++k) {
        // Only the positions move. The texture points stay where the slide was rendered, so the
        // picture shifts unchanged and fully opaque.
        pa[k] = {ta[k].X + mx, ta[k].Y + my, 255};
        pb[k] = {tb[k].X + mx, tb[k].Y + my, 255};
      }
      tile->Begin(true, false);
      tile->AddTexturedTriangle(ta, 2, pa);
      tile->AddTexturedTriangle(tb, 2, pb);
      tile->End();
    }
}

void TSlideFilter::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }
void TSlideFilter::Draw(TEffController* C) { DrawShiftedPicture(C, Direction, Progress(*this)); }

bool TSlideFilter::PictureOffsets(int32_t W, int32_t H, core::TFloatPoint& Under, core::TFloatPoint& Over) const {
  // Refused input leaves both outputs untouched, so they may be read only after a true answer.
  if (W <= 0 || H <= 0 || Direction < 1 || Direction > 4) return false;
  Under = {0, 0};
  Over = PictureShift(Direction, Progress(*this), W, H);
  return true;
}

void TSlideFilter::InvertDirection() {
  Position = Length - Position;
  // The expression swaps 1 with 2 and 3 with 4. Mirroring the position as well keeps the moving
  // edge in place: a quarter of the way from the left becomes three quarters from the right, and
  // both edges lie at a quarter of the width.
  if (Direction >= 1 && Direction <= 4) Direction = uint8_t(((Direction - 1) ^ 1) + 1);
}

void TPushFilter::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }
void TPushFilter::Draw(TEffController* C) { DrawShiftedPicture(C, Direction, Progress(*this)); }

bool TPushFilter::PictureOffsets(int32_t W, int32_t H, core::TFloatPoint& Under, core::TFloatPoint& Over) const {
  if (W <= 0 || H <= 0 || Direction < 1 || Direction > 4) return false;
  Over = PictureShift(Direction, Progress(*this), W, H);
  if (Reversed) {
    // Drawn as a slide then: the picture under it stays.
    Under = {0, 0};
    return true;
  }
  // The first picture is pushed out by the same filter run backwards, as
  // Reverse leaves it.
  const float back = Length - Position;
  const uint8_t opposite = uint8_t(((Direction - 1) ^ 1) + 1);
  // The two pictures stay edge to edge. With W = 800 and direction 1 at a quarter, Over is -600
  // and covers up to 200, while Under runs direction 2 at three quarters and starts at 200.
  Under = PictureShift(opposite, double(back) * ReciprocalLength, W, H);
  return true;
}

}  // namespace effects
