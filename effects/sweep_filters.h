// The sweeping wipes of the hour-hand transition: a clock hand turning about
// a centre, and a broom (a wiper) pivoting outside one edge or corner of the
// slide. Both draw a soft-edged mask of the incoming slide through the
// controller's multi-tile: a fan of triangles about the pivot whose alpha is
// opaque on the swept side and falls to 0 across a soft band at the sweeping
// edge, eased along the E256 curve.
//
// The generators (TArrow, TBroom) emit triangles in the alphas of the part
// not yet swept; the filters invert them (255 - alpha) and map them to the
// drawer's rectangle.
//
// Angles in radians from 12 o'clock clockwise: the point at angle A and
// distance R from P is (P.x + R sin A, P.y - R cos A). Pixels otherwise.
// Threads: a filter and its generator belong to the drawing thread; the
// E256 table is made once and only read after.
#pragma once

#include <cstdint>
#include <functional>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "effects/tri_controller.h"
#include "render3d/transitions.h"

namespace effects {

// E256[i] = (i x i) shr 7 for i < 128, E256[255 - i] = 255 - E256[i]:
// the ease curve of the soft edges (E256[127] = 126, E256[128] = 129).
const float* E256();
// E256 at the nearest integer to Alpha, limited to 0 .. 255.
float EaseAlpha(double Alpha);

// Receives the generators' triangles (3 points).
using TTriangleSink = std::function<void(const TPointInfo* Points)>;

// A generator's rectangle: top, height, left, width.
struct TSweepRect {
  float Top = 0, Height = 0, Left = 0, Width = 0;
};

// The triangles of a fan about Pivot reaching Reach pixels out, one per
// pair of neighbouring directions of 1001 (2 pi / 1000 apart); Alpha(i) and
// Theta(i) give direction i's alpha and angle. Steps are 10 directions wide
// except across [Edge, Edge + Soft], where they are 1 wide.
void EmitSweepFan(const core::TFloatPoint& Pivot, double Reach, double Edge, double Soft, const float* Alpha,
                  const float* Theta, const TTriangleSink& Sink);

// A wiper about a pivot outside one edge or corner: Sweep(A) covers the
// directions at or past A + SoftAngle (alpha 255), none below A (alpha 0),
// eased between.
class TBroom : public core::TRefObject {
 public:
  void GetAngles(float& Start, float& End) const {
    Start = StartAngle;
    End = EndAngle;
  }
  void Sweep(float Angle);

  TSweepRect Bounds;
  core::TFloatPoint Pivot;
  float SoftAngle = 0;
  float StartAngle = 0, EndAngle = 0;
  float PivotOffset = 0;
  float Angle = 0;
  // Directions below pi count from 2 pi on (a broom whose sweep passes 12
  // o'clock); each broom's own.
  bool WrapBelowPi = false;
  TTriangleSink Sink;

 protected:
  // The pivot at Pivot, D the distance that sets the soft angle.
  TBroom(const TSweepRect& R, float APivotOffset, float SmoothWidth, core::TFloatPoint APivot, double D);
};

class TBroomUp : public TBroom {
 public:
  TBroomUp(const TSweepRect& R, float PivotOffset, float SmoothWidth);
};
class TBroomRight : public TBroom {
 public:
  TBroomRight(const TSweepRect& R, float PivotOffset, float SmoothWidth);
};
class TBroomDown : public TBroom {
 public:
  TBroomDown(const TSweepRect& R, float PivotOffset, float SmoothWidth);
};
class TBroomLeft : public TBroom {
 public:
  TBroomLeft(const TSweepRect& R, float PivotOffset, float SmoothWidth);
};
class TBroomUpRight : public TBroom {
 public:
  TBroomUpRight(const TSweepRect& R, float PivotOffset, float SmoothWidth);
};
class TBroomDownRight : public TBroom {
 public:
  TBroomDownRight(const TSweepRect& R, float PivotOffset, float SmoothWidth);
};
class TBroomDownLeft : public TBroom {
 public:
  TBroomDownLeft(const TSweepRect& R, float PivotOffset, float SmoothWidth);
};
class TBroomUpLeft : public TBroom {
 public:
  TBroomUpLeft(const TSweepRect& R, float PivotOffset, float SmoothWidth);
};

// Variant 1 .. 8: up, right, down, left, up-right, down-right, down-left,
// up-left (the pivot's side). Nil for any other.
TBroom* CreateBroom(int32_t Variant, const TSweepRect& R, float PivotOffset, float SmoothWidth);

// A clock hand about a centre sweeping clockwise from 12 o'clock:
// Sweep(X) covers the sector [0, X] with a soft band of HandWidth pixels
// (measured at half the rectangle's larger side) about the hand and about
// the 12 o'clock ray; nothing below 1e-6, the whole rectangle from 2 pi on.
class TArrow : public core::TRefObject {
 public:
  TArrow(const TSweepRect& R, float ACenterX, float ACenterY, float AHandWidth, TTriangleSink ASink);
  void Sweep(double X);

  TSweepRect Bounds;
  float CenterX, CenterY;  // whole pixels
  float HandWidth;         // 0.001 for 0
  float SoftAngle;         // the band's angle, from HandWidth
  double Angle = 0;
  TTriangleSink Sink;
};

class TClockEffect : public render3d::TDrawFilter {
 public:
  TClockEffect(float ACenterX, float ACenterY, bool ACounterClockwise)
      : CenterX(ACenterX), CenterY(ACenterY), CounterClockwise(ACounterClockwise) {}
  void Draw(render3d::TCustomTexture* Texture) override;
  // Nothing for a nil controller or an empty rectangle.
  void Draw(TEffController* Controller);

  TArrow* Arrow = nullptr;  // made on the first Draw, owned
  float CenterX, CenterY;   // fractions of the width and height
  bool CounterClockwise;

 protected:
  void Dispose() override;

 private:
  void Emit(const TPointInfo* Points);
  TMultiTile* Sink_ = nullptr;  // only during Draw
};

class TBroomEffect : public render3d::TDrawFilter {
 public:
  // Variant 1 .. 8, or 9 .. 16 for the same run backwards (Reversed).
  TBroomEffect(int32_t AVariant, float APivotOffset);
  void Draw(render3d::TCustomTexture* Texture) override;
  // Nothing for a nil controller, an empty rectangle or a variant outside 1 .. 8.
  void Draw(TEffController* Controller);

  TBroom* Broom = nullptr;  // made on the first Draw, owned
  float PivotOffset;
  int32_t Variant;
  float StartAngle = 0, Span = 0;

 protected:
  void Dispose() override;

 private:
  void Emit(const TPointInfo* Points);
  TMultiTile* Sink_ = nullptr;  // only during Draw
};

}  // namespace effects
