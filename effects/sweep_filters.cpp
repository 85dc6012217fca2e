/*
 * Draws two sweeping wipes as fans of triangles whose corner alphas form a soft-edged mask. On its
 * first draw a filter makes a generator from the prepared rectangle; each draw then turns the
 * progress into an angle and has the generator sweep to it between the tile's Begin and End. The
 * generator works out an angle and an alpha for 1001 directions, and the fan code joins them into
 * triangles that return through a callback to the filter's Emit. Emit inverts the alphas, maps the
 * points to the target rectangle and adds them to the tile. As the generator is kept, later
 * changes to the centre, pivot offset or edge width have no effect.
 */
#include "effects/sweep_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "effects/d3d_effects.h"

namespace effects {
namespace {

using core::TRect;
using render3d::TDrawFilter;

constexpr double kSweepPi = std::numbers::pi;
constexpr int32_t kDirections = 1000;            // fan steps over a full turn
constexpr float kDirectionStep = 0.0062831854f;  // 2 pi / 1000 in single
// Outside a soft band the alpha does not change with direction, so one triangle can span ten
// steps, or 3.6 degrees.
constexpr int32_t kCoarseStep = 10;

// Inverted rectangles count as empty too. The filters test this before drawing because the
// prepared width and height are used as divisors.
bool IsEmptySweep(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

double SweepProgress(const render3d::TDrawFilter& F) {
  // Position 500 with a reciprocal of 0.001 gives 0.5. Positions outside the run are held at its
  // ends, so the sweep never overshoots.
  return std::clamp(double(F.Position) * F.ReciprocalLength, 0.0, 1.0);
}

TSweepRect SweepRectOf(const TRect& R) {
  // Left 10, Right 110, Top 20, Bottom 70 becomes {20, 50, 10, 100}: top, height, left, width.
  return {float(R.Top), float(R.Bottom - R.Top), float(R.Left), float(R.Right - R.Left)};
}

core::TFloatPoint PointAt(const core::TFloatPoint& P, double R, double Angle) {
  // The cosine is subtracted because y grows downwards: angle 0 points up and pi / 2 points right.
  return {float(P.X + R * std::sin(Angle)), float(P.Y - R * std::cos(Angle))};
}

// The soft band's angle for SmoothWidth pixels at distance D.
float SoftAngleFor(float SmoothWidth, double D) {
  // Written as a negation so that a NaN distance also gives no band.
  if (!(D > 0)) return 0;
  // The angle under which the band's width is seen from D away: 100 pixels at 500 give 2
  // atan(0.1), about 0.2 radians.
  return float(2 * std::atan((double(SmoothWidth) / 2) / D));
}

// Maps a triangle from the prepared rectangle to the drawer's one (the
// identity when they are equal) after inverting its alphas.
void InvertAndMap(const TDrawFilter& F, const TPointInfo* In, TPointInfo* Out) {
  const TRect &from = F.PreparedRect, &to = F.Rect;
  // With a prepared range of 0 to 100 and a target of 50 to 250, x = 25 lands on 100.
  const double sx = double(to.Right - to.Left) / (from.Right - from.Left);
  const double sy = double(to.Bottom - to.Top) / (from.Bottom - from.Top);
  for (int k = 0; k < 3; ++k)
    Out[k] = {float((In[k].X - from.Left) * sx + to.Left), float((In[k].Y - from.Top) * sy + to.Top),
              255.0f - In[k].A};
}

}  // namespace

// ---- the ease table -----------------------------------------------------------------------

const float* E256() {
  // Made once on first use (thread-safe static initialisation).
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int32_t i = 0; i < 128; ++i) {
      // Entry 64 is 4096 >> 7 = 32 and its mirror, entry 191, is 223. Because of this symmetry,
      // inverting an eased alpha keeps the shape of the curve.
      t[size_t(i)] = float((i * i) >> 7);
      t[size_t(255 - i)] = 255.0f - t[size_t(i)];
    }
    return t;
  }();
  return table.data();
}

float EaseAlpha(double Alpha) {
  const double a = std::clamp(Alpha, 0.0, 255.0);  // NaN stays NaN: caught below
  // NaN has no usable rounding, so it is sent to entry 0 and the index stays within the table.
  const long n = std::isnan(a) ? 0 : std::lround(a);
  return E256()[size_t(n)];
}

// ---- the fan ------------------------------------------------------------------------------

namespace {

// A fan over directions 0 .. kDirections, fine steps where a band lies.
struct TFineSpan {
  // Both ends are angles in radians, not direction numbers.
  double Lo, Hi;
};

void EmitFan(const core::TFloatPoint& Pivot, double Reach, const TFineSpan* Spans, int32_t SpanCount,
             const float* Alpha, const float* Theta, const TTriangleSink& Sink) {
  int32_t g = 0;
  while (g < kDirections) {
    int32_t k = kCoarseStep;
    // Looks a whole coarse step ahead, so that fine steps begin before a wide triangle could reach
    // into the band and blur it.
    const double ahead = double(Theta[g]) + double(kCoarseStep * kDirectionStep);
    for (int32_t s = 0; s < SpanCount; ++s)
      if (ahead >= Spans[s].Lo && double(Theta[g]) <= Spans[s].Hi) k = 1;
    // Shortens the last step so that g + k never passes index 1000, the last entry of both arrays.
    k = std::min(k, kDirections - g);
    const core::TFloatPoint a = PointAt(Pivot, Reach, Theta[g + k]), b = PointAt(Pivot, Reach, Theta[g]);
    // The pivot belongs to no single direction, so it takes the mean of its two rim alphas: 0 and
    // 40 give 20.
    const TPointInfo tri[3] = {
        {Pivot.X, Pivot.Y, (Alpha[g] + Alpha[g + k]) / 2}, {a.X, a.Y, Alpha[g + k]}, {b.X, b.Y, Alpha[g]}};
    Sink(tri);
    g += k;
  }
}

}  // namespace

void EmitSweepFan(const core::TFloatPoint& Pivot, double Reach, double Edge, double Soft, const float* Alpha,
                  const float* Theta, const TTriangleSink& Sink) {
  // A broom has a single soft band, which starts at the sweeping edge and lies ahead of it.
  const TFineSpan span{Edge, Edge + Soft};
  EmitFan(Pivot, Reach, &span, 1, Alpha, Theta, Sink);
}

// ---- brooms -------------------------------------------------------------------------------

TBroom::TBroom(const TSweepRect& R, float APivotOffset, float SmoothWidth, core::TFloatPoint APivot, double D)
    : Bounds(R), Pivot(APivot), SoftAngle(SoftAngleFor(SmoothWidth, D)), PivotOffset(APivotOffset) {}

void TBroom::Sweep(float A) {
  Angle = A;
  // Without a sink only the angle is recorded.
  if (!Sink) return;
  std::array<float, kDirections + 1> theta{}, alpha{};
  const double s = SoftAngle;
  for (int32_t i = 0; i <= kDirections; ++i) {
    double t = float(i) * kDirectionStep;
    // For a sweep that passes 12 o'clock, directions just beyond it would otherwise have angles
    // near 0 and count as already swept.
    if (WrapBelowPi && t < kSweepPi) t += 2 * kSweepPi;
    theta[size_t(i)] = float(t);
    // With a soft angle of 0 the first two tests take in every direction, so the division by s is
    // not reached.
    if (t < A)
      alpha[size_t(i)] = 0;
    else if (t >= A + s)
      alpha[size_t(i)] = 255;
    else
      alpha[size_t(i)] = EaseAlpha((t - A) * 255 / s);
  }
  // Past the farthest corner: a corner pivot is the offset away along both
  // axes, so w + h + o would fall short of it for large offsets.
  const double reach = double(Bounds.Width) + Bounds.Height + 2.0 * std::fabs(double(PivotOffset));
  EmitSweepFan(Pivot, reach, A, s, alpha.data(), theta.data(), Sink);
}

namespace {

double CornerDistance(const TSweepRect& R, float O) {
  // The distance from a corner pivot to the rectangle's middle: 400 by 300 with offset 0 gives
  // 250.
  return std::hypot(R.Height / 2.0 + O, R.Width / 2.0 + O);
}

}  // namespace

TBroomUp::TBroomUp(const TSweepRect& R, float O, float W)
    : TBroom(R, O, W, {R.Left + R.Width / 2, R.Top - O}, R.Height / 2.0 + O) {
  // The slope from the pivot down to the top corners: width 400 and offset 100 give atan(0.5),
  // about 0.46. The sweep runs from the top right corner to the top left one. Starting a soft
  // angle early keeps the whole band off the rectangle at first; the other brooms do the same.
  const double c = std::atan(2.0 * O / R.Width);
  StartAngle = float(c + kSweepPi / 2 - SoftAngle);
  EndAngle = float(3 * kSweepPi / 2 - c);
}

TBroomRight::TBroomRight(const TSweepRect& R, float O, float W)
    : TBroom(R, O, W, {R.Left + R.Width + O, R.Top + R.Height / 2}, R.Width / 2.0 + O) {
  // Seen from the right the near edge is vertical, so the height sets the slope; the sweep runs
  // from the bottom right corner to the top right one.
  const double c = std::atan(2.0 * O / R.Height);
  StartAngle = float(c + kSweepPi - SoftAngle);
  EndAngle = float(2 * kSweepPi - c);
}

TBroomDown::TBroomDown(const TSweepRect& R, float O, float W)
    : TBroom(R, O, W, {R.Left + R.Width / 2, R.Top + R.Height + O}, R.Height / 2.0 + O) {
  const double c = std::atan(2.0 * O / R.Width);
  StartAngle = float(c + 3 * kSweepPi / 2 - SoftAngle);
  EndAngle = float(5 * kSweepPi / 2 - c);
  // The range runs from about 3 pi / 2 to 5 pi / 2 and so crosses 12 o'clock.
  WrapBelowPi = true;
}

TBroomLeft::TBroomLeft(const TSweepRect& R, float O, float W)
    : TBroom(R, O, W, {R.Left - O, R.Top + R.Height / 2}, R.Width / 2.0 + O) {
  const double c = std::atan(2.0 * O / R.Height);
  // This can be negative and still needs no wrap: from a pivot on or beyond the left edge,
  // directions short of 12 o'clock point away from the rectangle.
  StartAngle = float(c - SoftAngle);
  EndAngle = float(kSweepPi - c);
}

TBroomUpRight::TBroomUpRight(const TSweepRect& R, float O, float W)
    : TBroom(R, O, W, {R.Left + R.Width + O, R.Top - O}, CornerDistance(R, O)) {
  // From a corner pivot the outermost corners seen are the two next to the nearest one, here
  // bottom right and top left. With offset 0 both angles are 0 and the sweep is a quarter turn.
  const double e = std::atan(O / (R.Height + O)), g = std::atan(O / (R.Width + O));
  StartAngle = float(e + kSweepPi - SoftAngle);
  EndAngle = float(3 * kSweepPi / 2 - g);
}

TBroomDownRight::TBroomDownRight(const TSweepRect& R, float O, float W)
    : TBroom(R, O, W, {R.Left + R.Width + O, R.Top + R.Height + O}, CornerDistance(R, O)) {
  const double e = std::atan(O / (R.Height + O)), g = std::atan(O / (R.Width + O));
  StartAngle = float(g + 3 * kSweepPi / 2 - SoftAngle);
  EndAngle = float(2 * kSweepPi - e);
}

TBroomDownLeft::TBroomDownLeft(const TSweepRect& R, float O, float W)
    : TBroom(R, O, W, {R.Left - O, R.Top + R.Height + O}, CornerDistance(R, O)) {
  const double e = std::atan(O / (R.Height + O)), g = std::atan(O / (R.Width + O));
  // Runs from the top left corner to the bottom right one.
  StartAngle = float(e - SoftAngle);
  EndAngle = float(kSweepPi / 2 - g);
}

TBroomUpLeft::TBroomUpLeft(const TSweepRect& R, float O, float W)
    : TBroom(R, O, W, {R.Left - O, R.Top - O}, CornerDistance(R, O)) {
  const double e = std::atan(O / (R.Height + O)), g = std::atan(O / (R.Width + O));
  // Runs from the top right corner to the bottom left one.
  StartAngle = float(g + kSweepPi / 2 - SoftAngle);
  EndAngle = float(kSweepPi - e);
}

TBroom* CreateBroom(int32_t Variant, const TSweepRect& R, float O, float W) {
  switch (Variant) {
    case 1:
      return core::Create<TBroomUp>(R, O, W);
    case 2:
      return core::Create<TBroomRight>(R, O, W);
    case 3:
      return core::Create<TBroomDown>(R, O, W);
    case 4:
      return core::Create<TBroomLeft>(R, O, W);
    case 5:
      return core::Create<TBroomUpRight>(R, O, W);
    case 6:
      return core::Create<TBroomDownRight>(R, O, W);
    case 7:
      return core::Create<TBroomDownLeft>(R, O, W);
    case 8:
      return core::Create<TBroomUpLeft>(R, O, W);
    default:
      return nullptr;
  }
}

// ---- the clock hand -----------------------------------------------------------------------

TArrow::TArrow(const TSweepRect& R, float ACenterX, float ACenterY, float AHandWidth, TTriangleSink ASink)
    : Bounds(R),
      CenterX(ACenterX),
      CenterY(ACenterY),
      HandWidth(AHandWidth > 0 ? AHandWidth : 0.001f),
      SoftAngle(SoftAngleFor(HandWidth, std::max(R.Width, R.Height) / 2.0)),
      Sink(std::move(ASink)) {}

void TArrow::Sweep(double X) {
  Angle = X;
  // The negated test also stops a NaN angle.
  if (!Sink || !(X >= 1e-6)) return;
  const float l = Bounds.Left, t = Bounds.Top, r = Bounds.Left + Bounds.Width, b = Bounds.Top + Bounds.Height;
  // Needed as a case of its own: the bands about the hand and the 12 o'clock ray would otherwise
  // leave a half-transparent seam at the top.
  if (X >= 2 * kSweepPi - 1e-6) {
    // Swept whole: not a pixel left of the outgoing slide.
    const TPointInfo p[3] = {{l, t, 0}, {r, t, 0}, {l, b, 0}};
    const TPointInfo q[3] = {{r, b, 0}, {l, b, 0}, {r, t, 0}};
    Sink(p);
    Sink(q);
    return;
  }
  // Alpha of the part not yet swept per direction: 0 inside the sector,
  // 255 outside, eased across the two bands centred on the 12 o'clock ray
  // and on the hand. The fan about the centre passes 6 o'clock like any
  // other direction, so the hand never jumps there.
  const double s = SoftAngle, half = s / 2;
  std::array<float, kDirections + 1> theta{}, alpha{};
  for (int32_t i = 0; i <= kDirections; ++i) {
    // The last direction is set to the full turn itself rather than to a thousand rounded steps.
    const double a = i == kDirections ? 2 * kSweepPi : double(float(i) * kDirectionStep);
    theta[size_t(i)] = float(a);
    // How far each edge has let the incoming slide in (0 .. 1).
    double fromTwelve = 1, fromHand = 1;
    // With s = 0.2 the ray itself gets 0.5 and a direction 0.05 past it gets 0.75. The constructor
    // replaces a hand width of 0, so s is above 0 for a rectangle that is not empty.
    if (a < half)
      fromTwelve = (a + half) / s;
    else if (a > 2 * kSweepPi - half)
      fromTwelve = (a - 2 * kSweepPi + half) / s;
    // Likewise the hand itself is at 0.5, and a direction 0.05 beyond it at 0.25.
    if (a >= X + half)
      fromHand = 0;
    else if (a > X - half)
      fromHand = (X + half - a) / s;
    // The smaller value wins, so a sector narrower than the band fades in instead of opening at
    // full strength.
    const double in = std::clamp(std::min(fromTwelve, fromHand), 0.0, 1.0);
    alpha[size_t(i)] = 255.0f - EaseAlpha(in * 255);
  }
  // The band about 12 o'clock lies at both ends of the 0 to 2 pi range, hence three spans for two
  // bands.
  const TFineSpan spans[3] = {{-half, half}, {X - half, X + half}, {2 * kSweepPi - half, 2 * kSweepPi}};
  EmitFan({CenterX, CenterY}, double(Bounds.Width) + Bounds.Height, spans, 3, alpha.data(), theta.data(),
          Sink);
}

// ---- the filters --------------------------------------------------------------------------

void TClockEffect::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }

void TClockEffect::Draw(TEffController* C) {
  if (!C || IsEmptySweep(Rect) || IsEmptySweep(PreparedRect)) return;
  if (!Arrow) {
    const TSweepRect r = SweepRectOf(PreparedRect);
    // The centre is cut to whole pixels: half of a width of 401 from left 0 is 200.
    Arrow = core::Create<TArrow>(r, std::trunc(r.Width * CenterX + r.Left),
                                 std::trunc(r.Height * CenterY + r.Top), SmoothWidth,
                                 [this](const TPointInfo* P) { Emit(P); });
  }
  Sink_ = C->GetMultiTile();
  if (!Sink_) return;
  // Clears Sink_ on every way out, including an exception, so the pointer is not kept beyond this
  // draw.
  struct TSinkGuard {
    TMultiTile*& Sink;
    ~TSinkGuard() { Sink = nullptr; }
  } guard{Sink_};
  Sink_->Begin(true, false);
  // Progress 0.25 puts the hand at pi / 2, which is 3 o'clock.
  Arrow->Sweep(SweepProgress(*this) * (2 * kSweepPi));
  Sink_->End();
}

void TClockEffect::Emit(const TPointInfo* Points) {
  TPointInfo p[3] = {Points[0], Points[1], Points[2]};
  if (CounterClockwise) {
    // Reflects about the middle of the prepared rectangle: between 100 and 500, x = 150 becomes
    // 450. The arrow itself always turns clockwise, and its centre is reflected as well.
    const float mirror = float(PreparedRect.Left + PreparedRect.Right);
    for (TPointInfo& q : p) q.X = mirror - q.X;
  }
  TPointInfo out[3];
  InvertAndMap(*this, p, out);
  Sink_->AddTriangle(out, 2);
}

void TClockEffect::Dispose() {
  // The arrow's callback holds this filter's pointer, so the arrow must not outlive it.
  core::FreeAndNilObj(Arrow);
  render3d::TDrawFilter::Dispose();
}

TBroomEffect::TBroomEffect(int32_t AVariant, float APivotOffset)
    : PivotOffset(APivotOffset), Variant(AVariant) {
  // Variant 11 becomes 3 run backwards. Variant 17 becomes 9, for which CreateBroom gives nil, and
  // Draw then draws nothing.
  if (Variant > 8) {
    Reversed = 1;
    Variant -= 8;
  }
}

void TBroomEffect::Draw(render3d::TCustomTexture* Texture) { Draw(ControllerForTexture(Texture)); }

void TBroomEffect::Draw(TEffController* C) {
  if (!C || IsEmptySweep(Rect) || IsEmptySweep(PreparedRect)) return;
  if (!Broom) {
    Broom = CreateBroom(Variant, SweepRectOf(PreparedRect), PivotOffset, SmoothWidth);
    if (!Broom) return;
    Broom->Sink = [this](const TPointInfo* P) { Emit(P); };
    float end = 0;
    Broom->GetAngles(StartAngle, end);
    // Kept with the start angle so that later draws only interpolate between them.
    Span = end - StartAngle;
  }
  Sink_ = C->GetMultiTile();
  if (!Sink_) return;
  struct TSinkGuard {
    TMultiTile*& Sink;
    ~TSinkGuard() { Sink = nullptr; }
  } guard{Sink_};
  // Reversed, progress 0.25 puts the broom where a forward run has it at 0.75.
  const float t = float(Reversed ? 1 - SweepProgress(*this) : SweepProgress(*this));
  Sink_->Begin(true, false);
  Broom->Sweep(StartAngle + Span * t);
  Sink_->End();
}

void TBroomEffect::Emit(const TPointInfo* Points) {
  TPointInfo out[3];
  InvertAndMap(*this, Points, out);
  Sink_->AddTriangle(out, 2);
}

void TBroomEffect::Dispose() {
  core::FreeAndNilObj(Broom);
  render3d::TDrawFilter::Dispose();
}

}  // namespace effects
