/*
 * Pins the float geometry helpers with hand-computed values: rectangles, scalars, plane vectors,
 * frames in two and three dimensions, and transforms that turn a picture size into integer bounds.
 * The tests share no state: a test builds its input, calls a helper and compares the result,
 * through ExpectRect where a whole rectangle is wanted. Comparisons are exact where bits or copied
 * values matter and tolerant where rounding enters. Frame tests call an Init function first,
 * because the point conversions work from the frame it fills.
 */
#include "core/float_geometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/ref_object.h"

namespace core {
namespace {

void ExpectRect(const TFloatRect& R, float L, float T, float Ri, float B) {
  EXPECT_FLOAT_EQ(R.Left, L);
  EXPECT_FLOAT_EQ(R.Top, T);
  EXPECT_FLOAT_EQ(R.Right, Ri);
  EXPECT_FLOAT_EQ(R.Bottom, B);
}

TEST(FloatRect, IntersectionOfDisjointRectsIsTheSentinel) {
  TFloatRect r;
  EXPECT_FALSE(IntersectFloatRect(r, FloatRect(0, 0, 10, 10), FloatRect(20, 20, 30, 30)));
  // Compared by bits: a tolerant comparison would also accept 0 for the tiny denormal on the right
  // and bottom. Left lies far above Right, which is why the sentinel counts as empty.
  EXPECT_EQ(std::bit_cast<uint32_t>(r.Left), 0x7F7FC99Eu);
  EXPECT_EQ(std::bit_cast<uint32_t>(r.Top), 0x7F7FC99Eu);
  EXPECT_EQ(std::bit_cast<uint32_t>(r.Right), 1u);
  EXPECT_EQ(std::bit_cast<uint32_t>(r.Bottom), 1u);
  EXPECT_TRUE(IsFloatRectEmpty(r));
}

TEST(FloatRect, IntersectionOfOverlappingRects) {
  TFloatRect r;
  EXPECT_TRUE(IntersectFloatRect(r, FloatRect(0, 0, 10, 10), FloatRect(5, 5, 20, 20)));
  ExpectRect(r, 5, 5, 10, 10);
}

TEST(FloatRect, PointOnLeftTopEdgeIsInsideRightBottomIsNot) {
  const TFloatRect r = FloatRect(0, 0, 10, 10);
  struct {
    float X, Y;
    bool Inside;
  } cases[] = {{0, 0, true},   {0, 5, true},   {5, 0, true},
               {10, 5, false}, {5, 10, false}, {9.99f, 9.99f, true}};
  for (const auto& c : cases)
    EXPECT_EQ(PtInFloatRect(r, FloatPoint(c.X, c.Y)), c.Inside) << c.X << "," << c.Y;
}

TEST(FloatRect, EmptinessAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(IsFloatRectEmpty(FloatRect(1, 0, 1, 5)));
  EXPECT_TRUE(IsFloatRectEmpty(FloatRect(0, 5, 1, 4)));
  // A comparison with NaN is false, so a rectangle with a NaN edge is not reported as empty.
  // Turning the emptiness test round into "not (Left < Right)" would change this answer.
  EXPECT_FALSE(IsFloatRectEmpty(FloatRect(nan, 0, 1, 1)));
  EXPECT_FALSE(SameFloatRect(FloatRect(nan, 0, 1, 1), FloatRect(nan, 0, 1, 1)));
  // FloatBounds takes a width and a height: 1 + 3 = 4 and 2 + 4 = 6 give the right and bottom
  // edges.
  EXPECT_TRUE(SameFloatRect(FloatBounds(1, 2, 3, 4), FloatRect(1, 2, 4, 6)));
}

TEST(FloatRect, ConversionsFromIntegerGeometry) {
  ExpectRect(RectToFloatRect({-1, 2, 3, 4}), -1, 2, 3, 4);
  ExpectRect(SizeToFloatRect({7, 8}), 0, 0, 7, 8);
  // The edge sum would overflow 32 bits.
  const TFloatPoint c = RectCenterPoint({2147483647, 0, 2147483647, 3});
  EXPECT_FLOAT_EQ(c.X, 2147483647.0f);
  EXPECT_FLOAT_EQ(c.Y, 1.5f);
  TFloatRect r = FloatRect(0, 0, 1, 1);
  EXPECT_TRUE(OffsetFloatRect(r, 0.5, -2));
  ExpectRect(r, 0.5f, -2, 1.5f, -1);
}

TEST(FloatScalars, MinMaxClampAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(MinSingle(1, 2), 1);
  EXPECT_EQ(MaxSingle(1, 2), 2);
  // With NaN the comparison fails and the second argument is the answer, so the order of arguments
  // matters. std::fmin and std::fmax would return 2 both ways round.
  EXPECT_EQ(MinSingle(nan, 2), 2);
  EXPECT_TRUE(std::isnan(MinSingle(2, nan)));
  EXPECT_EQ(MaxSingle(nan, 2), 2);
  EXPECT_TRUE(std::isnan(MaxSingle(2, nan)));
  EXPECT_EQ(ClampSingle(-1, 0, 10), 0);
  EXPECT_EQ(ClampSingle(11, 0, 10), 10);
  EXPECT_EQ(ClampSingle(5, 0, 10), 5);
  // The threshold lies between these two magnitudes, and the negative value shows that the sign
  // plays no part.
  EXPECT_FALSE(IsNonZero(2.9e-39));
  EXPECT_TRUE(IsNonZero(-3.0e-39));
}

TEST(FlatVector, LengthNormalisationAndRotation) {
  // A zero vector has no direction to stretch, so it stays zero instead of becoming NaN through a
  // division by its length.
  const TFlatVector zero = SetFlatVectorLength(FlatVector(0, 0), 10);
  EXPECT_EQ(zero.X, 0);
  EXPECT_EQ(zero.Y, 0);
  // The length is 5, so reaching 10 doubles both components.
  const TFlatVector v = SetFlatVectorLength(FlatVector(3, 4), 10);
  EXPECT_FLOAT_EQ(v.X, 6);
  EXPECT_FLOAT_EQ(v.Y, 8);
  // The divisor is the largest magnitude, 4, not the largest value, 2, and the signs survive.
  const TFlatVector m = NormalizeByMaxComponent(FlatVector(-4, 2));
  EXPECT_FLOAT_EQ(m.X, -1);
  EXPECT_FLOAT_EQ(m.Y, 0.5f);
  const TFlatVector r90 = FlatVectorRotate90(FlatVector(1, 0)), r270 = FlatVectorRotate270(FlatVector(1, 0));
  EXPECT_EQ(r90.X, 0);
  EXPECT_EQ(r90.Y, 1);
  EXPECT_EQ(r270.X, 0);
  EXPECT_EQ(r270.Y, -1);
  // Division by zero hands the vector back unchanged.
  EXPECT_EQ(DivFlatVector(FlatVector(3, 4), 0).X, 3);
  EXPECT_FLOAT_EQ(DivFlatVector(FlatVector(3, 4), 2).Y, 2);
  // Equal lengths answer B.
  EXPECT_EQ(ShorterFlatVector(FlatVector(1, 0), FlatVector(0, 1)).Y, 1);
  EXPECT_EQ(ShorterFlatVector(FlatVector(1, 0), FlatVector(0, 2)).X, 1);
}

TEST(FlatBasis, ParallelAxesGiveAZeroFrame) {
  TFlatBasis b;
  EXPECT_FALSE(InitFlatBasis(b, FloatPoint(1, 1), FlatVector(1, 0), FlatVector(2, 0)));
  // The determinant is 1 * 0 - 0 * 2 = 0. A stored inverse of 0 lets later conversions yield the
  // zero point rather than infinities.
  EXPECT_EQ(b.InvDet, 0.0);
  const TFloatPoint p = PointToFlatBasis(b, FloatPoint(5, 7));
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Y, 0);
}

TEST(FlatBasis, RoundTripThroughAFrame) {
  TFlatBasis b;
  ASSERT_TRUE(InitFlatBasis(b, FloatPoint(10, -3), FlatVector(2, 1), FlatVector(-1, 3)));
  const TFloatPoint ab = PointToFlatBasis(b, FloatPoint(4.5f, 8.25f));
  const TFloatPoint back = FlatBasisToPoint(b, ab);
  EXPECT_NEAR(back.X, 4.5f, 1e-5);
  EXPECT_NEAR(back.Y, 8.25f, 1e-5);
}

TEST(Basis3D, PointRoundTripsWithinSinglePrecision) {
  T3DBasis b;
  ASSERT_TRUE(
      Init3DBasis(b, Point3D(1, 2, 3), Point3D(2, 0.5f, 0), Point3D(-1, 3, 0.25f), Point3D(0.5f, 0, 4)));
  const T3DPoint points[] = {Point3D(0, 0, 0), Point3D(10, -20, 5.5f), Point3D(-3.25f, 7, 100)};
  for (const T3DPoint& p : points) {
    const T3DPoint back = Basis3DToPoint(b, PointTo3DBasis(b, p));
    EXPECT_NEAR(back.X, p.X, 1e-4);
    EXPECT_NEAR(back.Y, p.Y, 1e-4);
    EXPECT_NEAR(back.Z, p.Z, 1e-4);
  }
  // The scale divides z before the conversion: 6 / 2 = 3, so both calls must see the point (1, 2,
  // 3).
  const T3DPoint scaled = PointTo3DBasisZScaled(b, Point3D(1, 2, 6), 2);
  const T3DPoint direct = PointTo3DBasis(b, Point3D(1, 2, 3));
  EXPECT_FLOAT_EQ(scaled.X, direct.X);
  EXPECT_FLOAT_EQ(scaled.Z, direct.Z);
}

TEST(Basis3D, SingularFrameKeepsItsDeterminant) {
  T3DBasis b;
  EXPECT_FALSE(Init3DBasis(b, Point3D(0, 0, 0), Point3D(1, 0, 0), Point3D(2, 0, 0), Point3D(0, 0, 1)));
  EXPECT_EQ(b.InvDet, 0.0);
  T3DBasis c = b;
  // The two frames now differ in the inverse determinant alone, and the comparison must ignore it.
  c.InvDet = 5;
  EXPECT_TRUE(Same3DBasis(b, c));
}

TEST(Vector3D, CrossProductNormaliseAndDistance) {
  const T3DPoint x = CrossProduct3D(Point3D(0, 1, 0), Point3D(0, 0, 1));
  EXPECT_EQ(x.X, 1);
  EXPECT_EQ(x.Y, 0);
  EXPECT_EQ(x.Z, 0);
  T3DPoint n;
  Normalize3DVector(n, Point3D(0, 3, 4));
  EXPECT_FLOAT_EQ(n.Y, 0.6f);
  // n still holds 0.8 in Z from the previous call, so the zero proves that the output is written
  // for a zero vector too.
  Normalize3DVector(n, Point3D(0, 0, 0));
  EXPECT_EQ(n.Z, 0);
  EXPECT_FLOAT_EQ(Distance3D(Point3D(1, 1, 1), Point3D(1, 4, 5)), 5);
  const T3DPoint c = Combine3DVectors(Point3D(1, 0, 0), Point3D(0, 1, 0), Point3D(0, 0, 1), 2, 3, 4);
  EXPECT_EQ(c.X, 2);
  EXPECT_EQ(c.Y, 3);
  EXPECT_EQ(c.Z, 4);
}

TEST(AxisTransform, IdentityDefaults) {
  TAxisTransform t;
  // Spoiled first, so that the checks below see what the call sets and not what the declaration
  // left.
  t.Kind = 2;
  t.Scale = 7;
  InitIdentityTransform2D(t);
  EXPECT_EQ(t.Kind, 0);
  EXPECT_EQ(t.AxisX.X, 1);
  EXPECT_EQ(t.AxisY.Y, 1);
  EXPECT_EQ(t.Scale, 1.0f);
  EXPECT_EQ(t.Link, nullptr);
  EXPECT_FALSE(t.Flag);
}

// T is filled in the order offset, X axis, Y axis, kind; members not listed keep their defaults.
struct TBoundsCase {
  const char* Name;
  TAxisTransform T;
  int32_t W, H;
  TRect Expected;
};

TEST(AxisTransform, TransformedBoundsTakeFloorAndCeilingOfEachKind) {
  const float nan = std::nanf("");
  // Kind 0 uses the offset alone: 1.5 to 11.5 widens to 1 and 12. Kind 1 adds the diagonal scales,
  // and a negative one swaps the ends: 100 - 50 = 50 becomes the top. Kind 2 uses both full axes:
  // the shear reaches x = 0.5 + 4 + 0.5 = 5 and y = 0.5 + 2 + 2 = 4.5, rounded up to 5. NaN edges
  // become 0, and values outside the integer range stop at its ends.
  const TBoundsCase cases[] = {
      {"translation", {{1.5f, -2.25f}, {1, 0}, {0, 1}, 0}, 10, 4, {1, -3, 12, 2}},
      {"translation ignores the axes", {{1.5f, -2.25f}, {3, 1}, {1, 3}, 0}, 10, 4, {1, -3, 12, 2}},
      {"scale", {{10, 100}, {2, 0}, {0, 0.5f}, 1}, 100, 50, {10, 100, 210, 125}},
      {"mirrored scale flips the range", {{10, 100}, {2, 0}, {0, -1}, 1}, 100, 50, {10, 50, 210, 100}},
      {"fractional scale", {{0.5f, 0.5f}, {0.25f, 0}, {0, 0.25f}, 1}, 5, 5, {0, 0, 2, 2}},
      {"quarter turn", {{20, 0}, {0, 1}, {-1, 0}, 2}, 10, 5, {15, 0, 20, 10}},
      {"shear", {{0.5f, 0.5f}, {1, 0.5f}, {0.25f, 1}, 2}, 4, 2, {0, 0, 5, 5}},
      {"empty picture", {{3.5f, 4.5f}, {1, 0}, {0, 1}, 0}, 0, 0, {3, 4, 4, 5}},
      {"NaN offset", {{nan, nan}, {1, 0}, {0, 1}, 0}, 8, 8, {0, 0, 0, 0}},
      {"beyond the 32-bit range", {{-3e38f, 3e38f}, {1, 0}, {0, 1}, 0}, 8, 8,
       {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}},
  };
  for (const TBoundsCase& c : cases) EXPECT_EQ(TransformedBounds(c.T, c.W, c.H), c.Expected) << c.Name;
}

TEST(AxisTransform, TranslateAndResetKeepWhatTheyDoNotName) {
  TAxisTransform t{{1, 2}, {0, 2}, {-2, 0}, 2, nullptr, 0.5f, true};
  TranslateTransform(t, 3.5f, -4);
  EXPECT_EQ(t.Offset.X, 4.5f);
  EXPECT_EQ(t.Offset.Y, -2);
  EXPECT_EQ(t.AxisX.Y, 2);
  // Resets the kind together with the axes, while offset, scale and flag survive.
  ResetTransformAxes(t);
  EXPECT_EQ(t.Kind, 0);
  EXPECT_EQ(t.AxisX.X, 1);
  EXPECT_EQ(t.AxisX.Y, 0);
  EXPECT_EQ(t.AxisY.X, 0);
  EXPECT_EQ(t.AxisY.Y, 1);
  EXPECT_EQ(t.Offset.X, 4.5f);
  EXPECT_EQ(t.Scale, 0.5f);
  EXPECT_TRUE(t.Flag);
}

TEST(AxisTransform, ExtendRectToPointWidensToTheGrid) {
  TRect r{};
  // The all-zero rectangle counts as empty and is replaced; a union with it would have kept 0 as
  // left and top.
  ExtendRectToPoint(r, 2.5, 3.5);
  EXPECT_EQ(r, (TRect{2, 3, 3, 4}));
  ExtendRectToPoint(r, -1.25, 10);
  EXPECT_EQ(r, (TRect{-2, 3, 3, 10}));
  ExtendRectToPoint(r, 0, 5);  // inside: unchanged
  EXPECT_EQ(r, (TRect{-2, 3, 3, 10}));
  // NaN leaves the x range alone, while y still grows and stops at the largest integer.
  ExtendRectToPoint(r, std::nan(""), 1e300);
  EXPECT_EQ(r, (TRect{-2, 3, 3, INT32_MAX}));
}

TEST(AxisTransform, ReleaseOwnedObjectDropsTheLink) {
  TAxisTransform t;
  InitIdentityTransform2D(t);
  ReleaseOwnedObject(t);  // no link: nothing
  TRefObject* link = Create<TRefObject>();
  // The second reference stands for the one the transform holds. Releasing drops just that one,
  // and the remaining one is the test's to free.
  AddRef(link);
  t.Link = link;
  ReleaseOwnedObject(t);
  EXPECT_EQ(t.Link, nullptr);
  EXPECT_EQ(link->RefCount(), 1);
  Free(link);
}

}  // namespace
}  // namespace core
