/*
 * Paints a path by turning it into outline edges and compositing the coverage runs that come back.
 * DrawPath transforms each point, flattens curves into lines and passes them through Move and
 * Line, which feed the outline directly for a fill or collect a polyline for a stroke. The
 * rasterizer then works on the outline, whose span callback is PaintSpan, where clip, colour and
 * blending are applied. Bitmap_ marks the helper as painting, so BeginPaint comes first and
 * EndPaint last. The cull box and the stroke buffer are shared by the steps of one DrawPath call
 * and set up anew by the next.
 */
#include "graphics/raster/raster_helper.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"

namespace raster {

namespace {

constexpr float kCoordinateLimit = 67108864.0f;
constexpr int32_t kFlattenDepth = 32;

// NaN fails V == V and becomes 0, and infinities clamp to the limit, so the outline gets finite
// coordinates only.
core::TFloatPoint Limit(core::TFloatPoint P) {
  auto one = [](float V) { return V == V ? std::clamp(V, -kCoordinateLimit, kCoordinateLimit) : 0.0f; };
  return core::FloatPoint(one(P.X), one(P.Y));
}

// The flattening goes on while the chord is 2 pixels or more in x or y.
bool LongChord(core::TFloatPoint A, core::TFloatPoint B) {
  return std::fabs(B.X - A.X) >= 2.0f || std::fabs(B.Y - A.Y) >= 2.0f;
}

}  // namespace

// The Bernstein form multiplied out: 0, 10, 20 at T = 0.5 gives 0 + 10 + 0 = 10.
double QuadraticPoint(double A, double B, double C, double T) {
  return (A - 2 * B + C) * T * T - 2 * (A - B) * T + A;
}

// Weights each control value by its Bernstein term: 0, 0, 8, 8 at T = 0.5 gives 3 * 0.125 * 8 +
// 0.125 * 8 = 4.
double CubicPoint(double A, double B, double C, double D, double T) {
  const double u = 1 - T;
  return u * u * u * A + 3 * T * u * u * B + 3 * T * T * u * C + T * T * T * D;
}

float CubicPointSingle(float A, float B, float C, float D, float T) {
  return float(CubicPoint(A, B, C, D, T));
}

TRasterHelper::TRasterHelper() : Rasterizer_(core::New<TRasterizer>()), Outline_(core::New<TOutline>()) {
  Outline_->SpanCallback = TSpanCallback::Of<&TRasterHelper::PaintSpan>(this);
  // The size must not be zero: AddStrokePoint grows the buffer by doubling it.
  StrokePoints_.resize(64);
}

void TRasterHelper::Dispose() {
  // Disposing while painting is the caller's error; the bitmap a painting
  // made is released rather than raising out of the release.
  if (OwnsBitmap_) core::FreeAndNilObj(Bitmap_);
  // A borrowed bitmap is only forgotten here, since the helper holds no reference to it.
  Bitmap_ = nullptr;
  Outline_.Reset();
  Rasterizer_.Reset();
  core::TRefObject::Dispose();
}

void TRasterHelper::BeginPaint(TDirectBitmap* Bitmap) {
  XYL_ASSERT(!Bitmap_, "Previous TRasterHelper.BeginPaint not Closed");
  XYL_ASSERT(Bitmap, "ABitmap Parameter Not Assigned");
  TPixelFormat* f = Bitmap->PixelFormat();
  XYL_ASSERT(f == pfA8R8G8B8 || f == pfA8B8G8R8 || f == pfA8r8g8b8, "Ivalid ABitmap PixelFormat");
  Bitmap_ = Bitmap;
  OwnsBitmap_ = false;
}

// The fill keeps the colour channels of Colour as it stands at this call, so Colour is set
// beforehand if its channels matter in transparent pixels.
void TRasterHelper::BeginPaint(int32_t Width, int32_t Height) {
  BeginPaint(Width, Height, ColorWithAlpha(Colour, 0));
}

void TRasterHelper::BeginPaint(int32_t Width, int32_t Height, TColor32 Color) {
  XYL_ASSERT(!Bitmap_, "Previous TRasterHelper.BeginPaint not Closed");
  XYL_ASSERT(Width >= 1 && Height >= 1, "TRasterHelper.BeginPaint: W or H = 0");
  core::TRef<TDirectBitmap> bitmap = TDirectBitmap::TryCreate(Width, Height, pfA8R8G8B8);
  XYL_ASSERT(bitmap, "");
  FillBitmapRect(bitmap.Get(), {0, 0, Width, Height}, Color);
  // Taken over only after the fill: until then the local reference owns the bitmap and the helper
  // still counts as idle. From here OwnsBitmap_ records that the raw pointer carries a reference,
  // for EndPaint to hand on or Dispose to release.
  Bitmap_ = bitmap.Detach();
  OwnsBitmap_ = true;
}

core::TRef<TDirectBitmap> TRasterHelper::EndPaint() {
  XYL_ASSERT(Bitmap_, "No Previous Call of TRasterHelper.BeginPaint");
  // Both fields are cleared first, so the helper is idle again whichever way the bitmap is
  // answered. An owned bitmap's reference passes to the caller; a borrowed one gets a new
  // reference.
  TDirectBitmap* bitmap = std::exchange(Bitmap_, nullptr);
  const bool owned = std::exchange(OwnsBitmap_, false);
  return owned ? core::TRef<TDirectBitmap>::Adopt(bitmap) : core::TRef<TDirectBitmap>(bitmap);
}

core::TFloatPoint TRasterHelper::MatrixPoint(core::TFloatPoint P) {
  return TransformByMatrix(Matrix, P.X, P.Y);
}

// Replaces a mapping the caller put in TransformPoint. MatrixPoint reads Matrix for each point, so
// a later change of that field also takes effect.
void TRasterHelper::SetMatrix(const TMatrix& M) {
  Matrix = M;
  HasMatrix = true;
  TransformPoint = TTransformPointFunc::Of<&TRasterHelper::MatrixPoint>(this);
}

// Also drops a caller's own mapping; Matrix keeps its values but is no longer applied.
void TRasterHelper::ResetMatrix() {
  HasMatrix = false;
  TransformPoint = {};
}

// The limit comes after the mapping, so whatever a caller's function answers is bounded too.
core::TFloatPoint TRasterHelper::Transform(core::TFloatPoint P) {
  return Limit(TransformPoint ? TransformPoint(P) : P);
}

// In stroke mode a move ends the polyline collected so far, which must be flushed before its
// buffer is reused.
void TRasterHelper::Move(core::TFloatPoint P) {
  if (StrokeMode != 0) {
    FlushStroke();
    AddStrokePoint(P);
  } else {
    Outline_->MoveTo(P);
  }
}

void TRasterHelper::Line(core::TFloatPoint P) {
  if (StrokeMode != 0) {
    AddStrokePoint(P);
  } else {
    Outline_->LineTo(P);
  }
}

void TRasterHelper::AddStrokePoint(core::TFloatPoint P) {
  if (StrokePoints_.size() <= size_t(StrokeCount_)) StrokePoints_.resize(StrokePoints_.size() * 2);
  StrokePoints_[size_t(StrokeCount_++)] = P;
}

// Walks the polyline at half the line width to one side. Backwards reverses the direction, so the
// same offset rule yields the other side. For (0,0) to (10,0) at width 4 the offset is (0,-2),
// giving (0,-2), (10,-2); the walk back gives (10,2), (0,2), which completes a rectangle.
void TRasterHelper::StrokeWalk(bool Backwards) {
  const int32_t n = StrokeCount_;
  auto at = [&](int32_t I) { return StrokePoints_[size_t(Backwards ? n - 1 - I : I)]; };
  for (int32_t i = 0; i + 1 < n; ++i) {
    const core::TFloatPoint p0 = at(i), p1 = at(i + 1);
    const core::TFlatVector offset =
        core::SetFlatVectorLength(core::FlatVector(p1.Y - p0.Y, p0.X - p1.X), LineWidth / 2);
    const core::TFloatPoint a = core::AddFloatPointVector(p0, offset),
                            b = core::AddFloatPointVector(p1, offset);
    // For open polylines the walk back continues the contour, and the joining line forms the end
    // cap. For closed ones it starts a second contour, one for each side of the stroke.
    const bool move = i == 0 && (!Backwards || StrokeMode == 1);
    if (move) {
      Outline_->MoveTo(a);
    } else {
      // Joins the previous segment's offset end to this one's start with a straight line, so
      // corners are bevelled.
      Outline_->LineTo(a);
    }
    Outline_->LineTo(b);
  }
}

// A single point or a negligible width adds no edges. The count is cleared in either case, so the
// next polyline starts empty.
void TRasterHelper::FlushStroke() {
  if (StrokeCount_ > 1 && LineWidth > 0.0001f) {
    StrokeWalk(false);
    StrokeWalk(true);
  }
  StrokeCount_ = 0;
}

namespace {
// The blossom of a curve of N + 1 control points at the N parameters T: the
// control points of the piece between parameters a and b are the blossoms at
// (a, a), (a, b), (b, b) (quadratic) or (a, a, a) .. (b, b, b) (cubic).
template <int N>
core::TFloatPoint Blossom(const core::TFloatPoint* C, const double (&T)[N]) {
  double x[N + 1], y[N + 1];
  for (int i = 0; i <= N; ++i) x[i] = C[i].X, y[i] = C[i].Y;
  for (int level = 0; level < N; ++level)
    for (int i = 0; i < N - level; ++i) {
      // Rising i reads x[i + 1] before it is overwritten. With x = 0, 10, 20 and T = (0, 0.5), the
      // levels give 0, 10 and then 5, the middle control value of the curve's first half.
      x[i] = (1 - T[level]) * x[i] + T[level] * x[i + 1];
      y[i] = (1 - T[level]) * y[i] + T[level] * y[i + 1];
    }
  return core::FloatPoint(float(x[0]), float(y[0]));
}
}  // namespace

// True only when all points lie beyond the same side. Points beyond different sides answer false,
// because the curve between them may still cross the box.
bool TRasterHelper::OutsideCull(const core::TFloatPoint* Hull, int32_t Count) const {
  bool left = true, right = true, above = true, below = true;
  for (int32_t i = 0; i < Count; ++i) {
    left = left && Hull[i].X < CullLeft_;
    right = right && Hull[i].X > CullRight_;
    above = above && Hull[i].Y < CullTop_;
    below = below && Hull[i].Y > CullBottom_;
  }
  return left || right || above || below;
}

// A piece's control points are convex combinations of the curve's, so they
// stay within any box that holds the curve's.
bool TRasterHelper::InsideCull(const core::TFloatPoint* Points, int32_t Count) const {
  // False does not mean outside; it only makes the flattening test each piece's hull.
  for (int32_t i = 0; i < Count; ++i)
    if (!(Points[i].X >= CullLeft_ && Points[i].X <= CullRight_ && Points[i].Y >= CullTop_ &&
          Points[i].Y <= CullBottom_))
      return false;
  return true;
}

// Halves the parameter range until the chord is short, then adds the piece's end point. P0 must
// already be in the outline or stroke buffer, and the first half goes before the second to keep
// the points in order. Evenly spaced control points from x = 0 to 20 inside the cull box halve to
// 10, 5, 2.5 and 1.25, giving 16 lines.
void TRasterHelper::FlattenQuadratic(const core::TFloatPoint* C, float T0, core::TFloatPoint P0, float T1,
                                     core::TFloatPoint P1, int32_t Depth, bool Inside) {
  if (Depth < 2) return;
  auto outside = [&] {
    const core::TFloatPoint hull[3] = {P0, Blossom<2>(C, {T0, T1}), P1};
    return OutsideCull(hull, 3);
  };
  // The hull test costs a blossom, so it runs last and only for long pieces of curves not known to
  // be inside.
  if (T1 > T0 && LongChord(P0, P1) && (Inside || !outside())) {
    const float t = (T0 + T1) / 2;
    // Evaluated from the whole curve's control points, not from the halved piece, so rounding does
    // not build up with depth.
    const core::TFloatPoint m = core::FloatPoint(float(QuadraticPoint(C[0].X, C[1].X, C[2].X, t)),
                                                 float(QuadraticPoint(C[0].Y, C[1].Y, C[2].Y, t)));
    FlattenQuadratic(C, T0, P0, t, m, Depth - 1, Inside);
    FlattenQuadratic(C, t, m, T1, P1, Depth - 1, Inside);
    return;
  }
  Line(P1);
}

// Works as FlattenQuadratic does, with two inner control points in the hull of each piece.
void TRasterHelper::FlattenCubic(const core::TFloatPoint* C, float T0, core::TFloatPoint P0, float T1,
                                 core::TFloatPoint P1, int32_t Depth, bool Inside) {
  if (Depth < 2) return;
  auto outside = [&] {
    const core::TFloatPoint hull[4] = {P0, Blossom<3>(C, {T0, T0, T1}), Blossom<3>(C, {T0, T1, T1}), P1};
    return OutsideCull(hull, 4);
  };
  if (T1 > T0 && LongChord(P0, P1) && (Inside || !outside())) {
    const float t = (T0 + T1) / 2;
    const core::TFloatPoint m = core::FloatPoint(float(CubicPoint(C[0].X, C[1].X, C[2].X, C[3].X, t)),
                                                 float(CubicPoint(C[0].Y, C[1].Y, C[2].Y, C[3].Y, t)));
    FlattenCubic(C, T0, P0, t, m, Depth - 1, Inside);
    FlattenCubic(C, t, m, T1, P1, Depth - 1, Inside);
    return;
  }
  Line(P1);
}

bool TRasterHelper::DrawPath(const TPath& Path, int32_t EvenOdd) {
  XYL_ASSERT(Bitmap_, "No Previous Call of TRasterHelper.BeginPaint");
  Outline_->Reset();
  if (StrokeMode != 0) {
    if (LineWidth < 0.0001f) return true;
    StrokeCount_ = 0;
    // Strokes ignore the caller's EvenOdd.
    Outline_->EvenOdd = 0;
  } else {
    Outline_->EvenOdd = EvenOdd;
  }
  // One pixel more than the clip, and the whole width for strokes, whose
  // outline lies within half the width of the flattened points.
  const double margin = 1.0 + (StrokeMode != 0 ? double(LineWidth) : 0.0);
  // Computed in double, so extreme integer clip values cannot overflow when the margin is applied.
  CullLeft_ = ClipLeft - margin;
  CullTop_ = ClipTop - margin;
  CullRight_ = double(std::min(ClipRight, Bitmap_->Width())) + margin;
  CullBottom_ = double(std::min(ClipBottom, Bitmap_->Height())) + margin;
  // Takes the smaller of the two counts, so a Count above the vector's size reads nothing past its
  // end.
  const int32_t count = std::min<int32_t>(Path.Count, int32_t(Path.Points.size()));
  auto point = [&](int32_t I) {
    const TPathPoint& p = Path.Points[size_t(I)];
    return Transform(core::FloatPoint(p.X, p.Y));
  };
  bool needMove = true;
  // Holds the transformed point. Curves are therefore flattened in bitmap coordinates, and
  // LineWidth is in bitmap pixels, not scaled by the transform.
  core::TFloatPoint current;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t kind = Path.Points[size_t(i)].Kind;
    if (kind == pkBreak) {
      needMove = true;
      continue;
    }
    // After a break, as at the start, only a move may follow. Returning here skips the rasterizer,
    // so earlier valid parts of the path are not painted either.
    if (needMove && kind != pkMoveTo) {
      StrokeCount_ = 0;
      return false;
    }
    needMove = false;
    switch (kind) {
      case pkMoveTo:
        current = point(i);
        Move(current);
        break;
      case pkLineTo:
        current = point(i);
        Line(current);
        break;
      case pkQuadratic: {
        if (i + 1 >= count) return StrokeCount_ = 0, false;
        const core::TFloatPoint c[3] = {current, point(i), point(i + 1)};
        FlattenQuadratic(c, 0, c[0], 1, c[2], kFlattenDepth, InsideCull(c, 3));
        current = c[2];
        // Skips the end point just used; the loop's own step covers the first one. The Kind of the
        // skipped point is not looked at.
        i += 1;
        break;
      }
      case pkCubic: {
        if (i + 2 >= count) return StrokeCount_ = 0, false;
        const core::TFloatPoint c[4] = {current, point(i), point(i + 1), point(i + 2)};
        FlattenCubic(c, 0, c[0], 1, c[3], kFlattenDepth, InsideCull(c, 4));
        current = c[3];
        i += 2;
        break;
      }
      default:
        XYL_ASSERT(false, "Unknown Path Command");
    }
  }
  // No move follows the last polyline, so it is flushed here, before rasterizing.
  if (StrokeMode != 0) FlushStroke();
  // Only the right and bottom clip limits go to the rasterizer; PaintSpan applies the left and top
  // ones.
  const int32_t width = std::min(ClipRight, Bitmap_->Width()),
                height = std::min(ClipBottom, Bitmap_->Height());
  if (width > 0 && height > 0) Rasterizer_->Rasterize(Outline_.Get(), width, height);
  return true;
}

// LineWidth keeps the new width after the call, while StrokeMode returns to 0, the fill mode.
bool TRasterHelper::StrokePath(const TPath& Path, float Width, bool Closed) {
  LineWidth = Width;
  StrokeMode = Closed ? 1 : 2;
  const bool result = DrawPath(Path, 0);
  StrokeMode = 0;
  return result;
}

namespace {
// A premultiplied colour over a premultiplied pixel: d = s + (255 - a) d div
// 255. Dividing by 255 (not shifting by 8) keeps an opaque pixel opaque: an
// antialiased edge over an opaque picture must not leave alpha 254 behind.
// Colour stays at or below alpha when it was in both.
void BlendPremultipliedOver(TColor32& Pixel, TColor32 Color) {
  // Color must be premultiplied: each channel is then at most a, and the scaled pixel at most 255
  // - a, so no sum carries into the next byte. With a = 128, a channel of 100 over 200 in an
  // opaque pixel gives 99 + 100 = 199, and alpha gives 127 + 128 = 255.
  const uint32_t a = Color >> 24;
  if (a == 0) return;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((255 - a) * ((Pixel >> shift) & 255) / 255 + ((Color >> shift) & 255)) << shift;
  Pixel = out;
}
}  // namespace

// Coverage is indexed by the bitmap's x, not from First, and 256 stands for full coverage.
void TRasterHelper::PaintSpan(int32_t Row, int32_t First, int32_t Last, const int16_t* Coverage) {
  if (Row < ClipTop) return;
  // Colours are straight B, G, R, A; any other format gets them in its own
  // channel order and alpha rule through its converter.
  TPixelFormat* format = Bitmap_->PixelFormat();
  const TPixelConverter* convert = format == pfA8R8G8B8 ? nullptr : GetPixelConverter(format, pfA8R8G8B8);
  const bool premultiplied = format->Premultiplied();
  uint32_t* pixels = Bitmap_->Lines32(Row);
  for (int32_t x = std::max(First, ClipLeft); x <= Last; ++x) {
    const int32_t c = Coverage[x];
    if (c == 0) continue;
    TColor32 colour = Colour;
    if (ColourRamp) {
      // A cross product, so the ramp runs at right angles to Direction. With Origin (0,0),
      // Direction (0,1) and Scale 10.24, x = 50 gives index 512 in any row.
      const double along = ((x - ColourRamp->Origin.X) * ColourRamp->Direction.Y -
                            (Row - ColourRamp->Origin.Y) * ColourRamp->Direction.X) *
                           ColourRamp->Scale;
      const double index = std::nearbyint(along);
      // NaN selects entry 0. The clamp is done in double because casting an out-of-range value to
      // size_t is undefined.
      colour = ColourRamp->Colours[index == index ? size_t(std::clamp(index, 0.0, 1024.0)) : 0];
    }
    // Scales straight alpha only: 255 at coverage 128 becomes 127. This must precede the
    // conversion, which for a premultiplied format needs the final alpha.
    if (c != 256) colour = ColorWithAlpha(colour, int32_t(((colour >> 24) * uint32_t(c)) >> 8));
    if (convert) convert->ConvertColors32(&colour, reinterpret_cast<const uint8_t*>(&colour), 0, 0, 1);
    if (premultiplied)
      BlendPremultipliedOver(pixels[x], colour);
    else
      BlendColorOver(pixels[x], colour);
  }
}

}  // namespace raster
