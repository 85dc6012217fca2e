/*
 * Draws a sheet winding onto a cylinder in two passes, front parts first and back parts over them.
 * The first successful Prepare fixes the visible tile cells, the roller's settings and the travel
 * range, and later draws reuse them. Draw turns the position into a roll line for SetPosition,
 * which cuts the flat sheet into strips and sends their triangles through StripSink into
 * FrontFaces or BackFaces. DrawFaces then reads these buffers cell by cell and gets the rolled
 * place of every point from MapPoint, so RollPos must not change between cutting and drawing.
 */
#include "effects/roll_filter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/exceptions.h"
#include "effects/draw_filters.h"
#include "effects/d3d_effects.h"

namespace effects {
namespace {

constexpr double kPi = std::numbers::pi;
// Makes the diagonal directions unit vectors: 100 pixels along the roll are 70.7 in x.
constexpr float kDiagonal = 0.70710677f;
constexpr double kFlatStep = 50;

float Sign(float V) { return V > 0 ? 1.0f : V < 0 ? -1.0f : 0.0f; }

bool IsEmptyRoll(const core::TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

}  // namespace

// ---- the roller ---------------------------------------------------------------------------

TRoller3::TRoller3(float Left, float Top, float Right, float Bottom, int32_t Type, bool AUseVolume,
                   float AVolume)
    : UseVolume(AUseVolume), Volume(AVolume) {
  static constexpr float dirs[8][2] = {{1, 0},
                                       {-1, 0},
                                       {0, -1},
                                       {0, 1},
                                       {kDiagonal, kDiagonal},
                                       {kDiagonal, -kDiagonal},
                                       {-kDiagonal, kDiagonal},
                                       {-kDiagonal, -kDiagonal}};
  // Must come before the lookup, since Type - 1 indexes a table of eight rows.
  XYL_ASSERT(Type >= 1 && Type <= 8, "RollTriangles3: roll type");
  DirX = dirs[Type - 1][0];
  DirY = dirs[Type - 1][1];
  // The start corner is the one the direction points away from.
  StartX = DirX > 0 ? Left : Right;
  EndX = DirX > 0 ? Right : Left;
  // On a roll along x DirY is 0, so StartY is Bottom and EndY is Top; StraightStrips orders the
  // two itself.
  StartY = DirY > 0 ? Top : Bottom;
  EndY = DirY > 0 ? Bottom : Top;
  Width = Right - Left;
  Height = Bottom - Top;
}

void TRoller3::GetRange(float& Start, float& End) const {
  // Without volume the wound sheet reaches at most Radius past the roll line, so a start one
  // Radius before the edge keeps it outside. With volume the lead is a quarter of the
  // circumference: for Radius 20 it is 31.4 instead of 20.
  const double b = UseVolume ? kPi / 2 : 1.0;
  if (Diagonal()) {
    // A diagonal RollPos is the x where the roll line crosses the 45 degree line through the end
    // corner. On a sheet of 800 x 600 at 0, 0 rolling +x +y, the start corner lies at 100 on that
    // line, hence the (Height - Width) / 2 term.
    Start = float(StartX - Sign(DirX) * (Radius * b / 1.41421356 + (Height - Width) / 2.0));
    End = EndX;
  } else if (DirY == 0) {
    Start = float(StartX - Sign(DirX) * Radius * b);
    End = EndX;
  } else {
    Start = float(StartY - Sign(DirY) * Radius * b);
    End = EndY;
  }
}

float TRoller3::Brightness(double C) const {
  // C is the wound angle. The clamp keeps the sheet before the roll line (negative C) at full
  // brightness. With limits 50 and 255, pi / 3 gives 152.5 and pi / 2 the darkest value, 50.
  const double c = std::clamp(C, 0.0, double(MaxAngle));
  return std::clamp(float(BrightMin + (BrightMax - BrightMin) * std::fabs(std::cos(c))), 0.0f, 255.0f);
}

// Solves a quadratic for the tangent of half the angle at which a sight line from above the middle
// of the path touches the cylinder. Volume must not be 0, as it is a divisor; the strip methods
// call this only with UseVolume.
double TRoller3::SplitAngle() const {
  const double r = Radius;
  double s, e, w, pos;
  if (Diagonal()) {
    w = Sign(DirX);
    s = StartX;
    e = StartX + w * (Width + Height) / 2.0;
    pos = RollPos - w * (Width - Height) / 2.0;
  } else if (DirY == 0) {
    w = Sign(DirX), s = StartX, e = EndX, pos = RollPos;
  } else {
    w = Sign(DirY), s = StartY, e = EndY, pos = RollPos;
  }
  const double m = (s - pos) * w;
  double a = pos, k = r;
  // The roll line is still before the start edge, so the cylinder's place is taken from the angle
  // m / r, and the eye distance q grows as k drops below r.
  if (m > 0) {
    a = s - std::sin(m / r) * w * r;
    k = std::cos(m / r) * r;
  }
  const double q = std::fabs(double(Height)) / Volume + r - k;
  const double c = (a - (s + e) / 2) * w;
  const double d = c * c - 2 * q * (r - q / 2);
  // Negative when the eye would be inside the circle, where no tangent exists.
  if (d < 0) return kPi / 2;
  // Gives 2 * atan(T) shifted into 0 .. 2 * pi: T = 1 yields pi / 2, T = -1 yields 3 * pi / 2.
  auto angle = [&](double T) { return std::fabs(T) < 2.94e-39 ? kPi / 2 : kPi - 2 * std::atan(1 / T); };
  const double root = std::sqrt(d);
  return std::min(angle((root - c) / (2 * r - q)), angle((-root - c) / (2 * r - q)));
}

void TRoller3::SetPosition(float ARollPos) {
  RollPos = ARollPos;
  // At three quarters of a turn the cosine is 0, so MapPoint's tail term vanishes and the
  // remaining sheet stays at the side of the tube. The 2 * pi that Prepare sets for Pipe is cut to
  // this.
  MaxAngle = std::min(MaxAngle, 4.712389f);
  if (!StripSink) return;
  if (Diagonal())
    DiagonalStrips();
  else
    StraightStrips();
}

void TRoller3::EmitStrip(const TPointInfo& A0, const TPointInfo& A1, const TPointInfo& B0,
                         const TPointInfo& B1, bool Back) {
  // A0 .. A1 the strip's near edge, B0 .. B1 its far edge (same sides).
  const TPointInfo t1[3] = {A0, B0, B1}, t2[3] = {A0, B1, A1};
  // Both triangles turn the same way round. Their points live only during this call, so a sink
  // must copy what it keeps.
  StripSink(t1, Back);
  StripSink(t2, Back);
}

void TRoller3::StraightStrips() {
  const bool alongX = DirY == 0;
  const double w = alongX ? Sign(DirX) : Sign(DirY);
  const double s = alongX ? StartX : StartY, e = alongX ? EndX : EndY;
  const double g = UseVolume ? SplitAngle() : kPi / 2;
  // In flat coordinates, the sheet from here on shows its back. Without volume that is a quarter
  // turn past the roll line.
  const double split = RollPos + w * Radius * g;
  const double woundEnd = RollPos + w * Radius * MaxAngle;
  // The other axis from side to side.
  const float lo = alongX ? std::min(StartY, EndY) : std::min(StartX, EndX);
  const float hi = alongX ? std::max(StartY, EndY) : std::max(StartX, EndX);
  auto point = [&](double Along, float Across) {
    const float b = Brightness((Along - RollPos) * w / Radius);
    return alongX ? TPointInfo{float(Along), Across, b} : TPointInfo{Across, float(Along), b};
  };
  double d = s;
  // The guard ends the walk even when FineStep is 0 and d stops moving.
  for (int32_t guard = 0; (d - e) * w < 0 && guard < 100000; ++guard) {
    // Wide steps only while a whole one ends before the roll line, or once the winding is over.
    // With the line at 120 and a start at 0, the edges are 0, 50, 100, then fine steps.
    const bool flat = (d + kFlatStep * w - RollPos) * w < 0 || (d - woundEnd) * w > 0;
    double next = d + w * (flat ? kFlatStep : FineStep);
    // Ending a strip exactly at the split keeps front and back out of the same strip, so its near
    // edge alone decides the Back flag.
    if ((d - split) * w < 0 && (next - split) * w > 0)
      next = split;
    else if ((next - e) * w > 0)
      next = e;
    EmitStrip(point(d, lo), point(d, hi), point(next, lo), point(next, hi), (d - split) * w >= 0);
    d = next;
  }
}

void TRoller3::DiagonalStrips() {
  const double sx = Sign(DirX), sy = Sign(DirY);
  // Shifts the roll line into a coordinate where the start corner is at StartX. A sheet of 800 x
  // 600 then runs over 700, half of width plus height.
  const double pos = RollPos - sx * (Width - Height) / 2.0;
  const double g = UseVolume ? SplitAngle() : kPi / 2;
  const double split = pos + DirX * Radius * g;
  const double woundEnd = pos + DirX * Radius * MaxAngle;
  const double end = StartX + sx * (Width + Height) / 2.0;
  const double corner1 = StartX + sx * std::min(Width, Height) / 2.0;
  const double corner2 = StartX + sx * std::max(Width, Height) / 2.0;
  // The ends of the edge line at roll coordinate S.
  auto ends = [&](double S, TPointInfo& P, TPointInfo& Q) {
    // Dividing by DirX turns an x distance into a distance along the diagonal, the same measure
    // MapPoint winds by.
    const float b = Brightness((S - pos) / DirX / Radius);
    const double u = std::fabs(S - StartX);
    // P follows the StartY side and then the EndX side; Q follows the StartX side and then the
    // EndY side. For 800 x 600 at 0, 0 and S = 350, P is (700, 0) and Q is (100, 600).
    if ((S - (StartX + sx * Width / 2.0)) * sx < 0)
      P = {float(StartX + 2 * sx * u), StartY, b};
    else
      P = {EndX, float(StartY + 2 * sy * std::fabs(S - (StartX + sx * Width / 2.0))), b};
    if ((S - (StartX + sx * Height / 2.0)) * sx < 0)
      Q = {StartX, float(StartY + 2 * sy * u), b};
    else
      Q = {float(StartX + 2 * sx * std::fabs(S - (StartX + sx * Height / 2.0))), EndY, b};
  };
  double d = StartX;
  for (int32_t guard = 0; (d - end) * sx < 0 && guard < 100000; ++guard) {
    const bool flat = (d + kFlatStep * sx - pos) * sx < 0 || (d - woundEnd) * sx > 0;
    double next = d + sx * (flat ? kFlatStep : FineStep);
    // Edges also where the lines pass the two side corners and at the split.
    for (double stop : {split, corner1, corner2})
      if ((d - stop) * sx < 0 && (next - stop) * sx > 0) next = stop;
    if ((next - end) * sx > 0) next = end;
    TPointInfo a0, a1, b0, b1;
    ends(d, a0, a1);
    ends(next, b0, b1);
    EmitStrip(a0, a1, b0, b1, (d - split) * sx >= 0);
    d = next;
  }
}

T3DVertex TRoller3::MapPoint(const TPointInfo& P) const {
  const double r = Radius;
  auto wind = [&](double Delta, double& Along, double& Z) {
    // Along: the rolled offset from the roll line; false when flat.
    const double theta = std::min(Delta / r, double(MaxAngle));
    // Points not yet reached by the roll line are returned unchanged by the callers, with z 0.
    if (theta <= 0) return false;
    // The first term is the arc, the second the straight tail beyond MaxAngle. With r = 20,
    // MaxAngle pi and Delta = 100, the tail of 37.2 lies back behind the roll line.
    Along = r * std::sin(theta) - std::cos(kPi - theta) * (Delta - theta * r);
    Z = UseVolume ? -double(Volume) * r * (1 - std::cos(theta)) : 0.0;
    return true;
  };
  // With volume, a roll line before the start edge turns the whole tube on
  // its axis so the wound sheet rolls on.
  auto turn = [&](double StartDelta, double& Along, double& Z) {
    if (!UseVolume || !(StartDelta > 0) || !(Volume > 0)) return;
    // The rotation adds StartDelta / r to the wound angle. At the start given by GetRange this is
    // a quarter turn.
    const double phi = -StartDelta / r;
    const double q = Z / Volume + r;  // about the axis, unscaled
    const double p2 = Along * std::cos(phi) - q * std::sin(phi);
    const double q2 = Along * std::sin(phi) + q * std::cos(phi);
    Along = p2;
    Z = (q2 - r) * Volume;
  };
  if (Diagonal()) {
    const double sx = Sign(DirX), sy = Sign(DirY);
    const double ax = std::fabs(P.X - EndX), ay = std::fabs(P.Y - EndY);
    // Splits the point into s along the roll and across along the edge line. With the end corner
    // at (800, 600), the point (700, 560) gives s = 730 and across = 30; the return below rebuilds
    // the same point if s is not moved.
    const double s = EndX - sx * (ax + ay) / 2, across = (ax - ay) / 2;
    double along = 0, z = 0;
    if (!wind((s - RollPos) / DirX, along, z)) return {P.X, P.Y, 0, 0};
    const double start = EndX - sx * (Width + Height) / 2.0;
    turn((start - RollPos) / DirX, along, z);
    const double o = RollPos + DirX * along;
    return {float(o - sx * across), float(EndY - sy * std::fabs(EndX - o) + sy * across), float(z), 0};
  }
  const bool alongX = DirY == 0;
  const double w = alongX ? Sign(DirX) : Sign(DirY);
  const double u = alongX ? P.X : P.Y;
  double along = 0, z = 0;
  if (!wind((u - RollPos) * w, along, z)) return {P.X, P.Y, 0, 0};
  turn(((alongX ? StartX : StartY) - RollPos) * w, along, z);
  const float moved = float(RollPos + w * along);
  return alongX ? T3DVertex{moved, P.Y, float(z), 0} : T3DVertex{P.X, moved, float(z), 0};
}

// ---- the filter ---------------------------------------------------------------------------

int32_t RollRadiusFor(int32_t Width, int32_t Height, float Fraction) {
  const double r = double(Width) * double(Fraction);
  // Summed as double so that large sizes cannot overflow, and at least 2 so that the clamp's
  // limits stay in order.
  const double most = std::max(2.0, double(Width) + Height);
  return int32_t(std::trunc(std::isnan(r) ? 2.0 : std::clamp(r, 2.0, most)));
}

TRollEffect2::TRollEffect2(int32_t AShape, int32_t ARollDirection)
    : Shape(AShape), RollDirection(ARollDirection) {
  RenderMode = render3d::rmExtendEdges;
  if (RollDirection > 4) Reversed = 1;
}

void TRollEffect2::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }

// Runs until it has made Roller once. Later changes to RollRadius, Volume, UseVolume or Pipe
// therefore have no effect, while Color and UseColor are read on each draw. A false result leaves
// Roller nil, so the next Draw tries again.
bool TRollEffect2::Prepare(TEffController* C) {
  core::TRect r;
  C->GetClipRect(r);
  if (IsEmptyRoll(r) || C->ColCount < 1 || C->RowCount < 1) return false;
  std::vector<float> xs, ys;
  ColumnMap.clear();
  RowMap.clear();
  for (int32_t col = 0; col < C->ColCount; ++col) {
    const core::TRect& cell = C->GetTile(col, 0)->CellRect;
    const int32_t a = std::max(cell.Left, r.Left), b = std::min(cell.Right, r.Right);
    if (a >= b) continue;
    // The first visible cell also adds its left edge, giving one edge more than cells. With cells
    // 256 wide and a clip of 300 .. 600, xs is 300, 512, 600 and ColumnMap is 1, 2.
    if (xs.empty()) xs.push_back(float(a));
    xs.push_back(float(b));
    ColumnMap.push_back(col);
  }
  for (int32_t row = 0; row < C->RowCount; ++row) {
    const core::TRect& cell = C->GetTile(0, row)->CellRect;
    const int32_t a = std::max(cell.Top, r.Top), b = std::min(cell.Bottom, r.Bottom);
    if (a >= b) continue;
    if (ys.empty()) ys.push_back(float(a));
    ys.push_back(float(b));
    RowMap.push_back(row);
  }
  if (ColumnMap.empty() || RowMap.empty()) return false;
  const int32_t hx = int32_t(ColumnMap.size()), hy = int32_t(RowMap.size());
  FrontFaces = core::Create<T2DSeparator>(xs.data(), hx, ys.data(), hy);
  BackFaces = core::Create<T2DSeparator>(xs.data(), hx, ys.data(), hy);
  int32_t type = 0;
  // Directions 5 .. 8 take the roll opposite to 1 .. 4 and later swap its range, so the line moves
  // the same way: 5 uses the -x roll backwards and moves along +x, like 1.
  switch (RollDirection) {
    case 1:
    case 7:
      type = Shape == 15 ? 5 : 1;
      break;
    case 2:
    case 8:
      type = Shape == 15 ? 7 : 4;
      break;
    case 3:
    case 5:
      type = Shape == 15 ? 8 : 2;
      break;
    case 4:
    case 6:
      type = Shape == 15 ? 6 : 3;
      break;
    default:
      XYL_ASSERT(false, "krDrawFilter2: roll direction");
      return false;
  }
  const float lift = LimitedProjectValue(Volume, kMostProjectFactor);
  const bool volume = UseVolume && lift > 0;  // the lift divides by it
  Roller = core::Create<TRoller3>(float(r.Left), float(r.Top), float(r.Right), float(r.Bottom), type, volume,
                                  lift);
  Roller->MaxAngle = float(Pipe ? 2 * kPi : kPi);
  Roller->Radius = float(std::max(RollRadius, 2));
  Roller->BrightMax = 255;
  Roller->BrightMin = 50;
  // Radius 20 gives 3, 45 gives 4, 99 gives 9, and 100 or more gives 8.
  Roller->FineStep = RollRadius > 99 ? 8.0f : RollRadius / 10 > 2 ? float(RollRadius / 10) : 3.0f;
  Roller->StripSink = [this](const TPointInfo* P, bool Back) {
    if (Back) {
      // Folding mirrors the back along the roll, so two points are swapped to reverse the
      // triangle's turning sense.
      const TPointInfo q[3] = {P[0], P[2], P[1]};
      BackFaces->AddPolygon(q, 0, 2);
    } else {
      FrontFaces->AddPolygon(P, 0, 2);
    }
  };
  // Needs Radius to be set already, because the start depends on it.
  Roller->GetRange(RollStart, RollEnd);
  if (Reversed) std::swap(RollStart, RollEnd);
  return true;
}

void TRollEffect2::Draw(TEffController* C) {
  if (!C) return;
  if (!Roller && !Prepare(C)) return;
  // Both buffers must be emptied before SetPosition, which refills them through StripSink.
  FrontFaces->Clear();
  BackFaces->Clear();
  const double p = std::clamp(double(Position) * ReciprocalLength, 0.0, 1.0);
  Roller->SetPosition(float(RollStart + (double(RollEnd) - RollStart) * p));
  DrawFaces(C, FrontFaces, false);
  DrawFaces(C, BackFaces, true);
}

void TRollEffect2::DrawFaces(TEffController* C, T2DSeparator* Faces, bool Back) {
  const int32_t cols = int32_t(ColumnMap.size()), rows = int32_t(RowMap.size());
  for (int32_t i = 0; i < cols; ++i) {
    const int32_t col = Roller->DirX >= 0 ? i : cols - 1 - i;
    for (int32_t j = 0; j < rows; ++j) {
      const int32_t row = Roller->DirY >= 0 ? j : rows - 1 - j;
      const TSepCell& cell = Faces->GetCell(col, row);
      // Cells are numbered over the visible grid only; the maps lead back to the controller's own
      // columns and rows.
      TEffTile* tile = C->GetTile(ColumnMap[size_t(col)], RowMap[size_t(row)]);
      const bool textured = !(Back && UseColor);
      tile->Begin(textured, textured);
      int32_t from = 0;
      for (int32_t k = 0; k < cell.EndCount; ++k) {
        const int32_t to = cell.Ends[size_t(k)];
        // Each entry of Ends is one past a polygon's last point, and each polygon is drawn as a
        // fan from its first. Ends of 4 and 7 give triangles 0 1 2 and 0 2 3, then 4 5 6.
        for (int32_t n = from + 1; n + 1 < to; ++n) {
          const TPointInfo tri[3] = {cell.Points[size_t(from)], cell.Points[size_t(n)],
                                     cell.Points[size_t(n) + 1]};
          const T3DVertex pos[3] = {Roller->MapPoint(tri[0]), Roller->MapPoint(tri[1]),
                                    Roller->MapPoint(tri[2])};
          if (textured) {
            tile->AddTexturedTriangle3D(tri, 2, pos);
            continue;
          }
          raster::TFColorA colours[3];
          for (int v = 0; v < 3; ++v) {
            const int32_t b = int32_t(std::lround(std::clamp(tri[v].A, 0.0f, 255.0f)));
            // The shift stands in for a division by 255, so full brightness loses one step: 200
            // becomes 199, and 39 at brightness 50.
            colours[v] = {uint8_t((Color.B * b) >> 8), uint8_t((Color.G * b) >> 8),
                          uint8_t((Color.R * b) >> 8), 255};
          }
          tile->AddColorTriangle3D(pos, 2, colours);
        }
        from = to;
      }
      tile->End();
    }
  }
}

void TRollEffect2::Dispose() {
  core::FreeAndNilObj(Roller);
  core::FreeAndNilObj(FrontFaces);
  core::FreeAndNilObj(BackFaces);
  render3d::TDrawFilter::Dispose();
}

}  // namespace effects
