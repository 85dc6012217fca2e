// The transition filters of the first family and the factory that makes a
// filter from a transition's description.
//
// A filter knows its length, is told the time, and draws one frame into the
// effect controller that holds the rendered slide: most draw a soft-edged
// mask (triangles whose vertices carry alpha 0 .. 255) through which the
// drawer composes the incoming slide over the outgoing one; the slide and
// push filters move the picture itself. The band filters grow a band from a
// centre in one of five shapes; its inner part is opaque and it falls to 0
// over SmoothWidth pixels along an ease curve drawn as up to 15 rings.
//
// Progress = Position x ReciprocalLength (0 .. 1, in double). The filters
// derive from the 3D drawer's filter classes; their Draw(texture) finds the
// controller through the effecter that rendered the texture.
//
// Units: pixels for rectangles, centres and widths; the filter's length and
// position in the transition's own unit (ms).
// Threads: the drawing thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/float_geometry.h"
#include "core/hook_registry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "effects/tri_controller.h"
#include "ini/ini_document.h"
#include "render3d/transitions.h"
#include "scene/slide_timing.h"

namespace effects {

using render3d::TDrawFilter;

// ---- values from a project ---------------------------------------------------------------

// The largest size, depth or volume factor a filter takes from a project (in
// slide sizes or as a multiple of the natural depth): far beyond any look,
// small enough that the points it places stay finite.
constexpr float kMostProjectFactor = 100.0f;
// V limited to [-Limit, Limit]; a value that is not a number counts as 0.
inline float LimitedProjectValue(float V, float Limit) {
  if (!(V == V)) return 0.0f;
  return V < -Limit ? -Limit : (V > Limit ? Limit : V);
}

// ---- the ease table -----------------------------------------------------------------------
constexpr int32_t kEaseSteps = 15;
// x^2 / 128 below 127.5, else 255 - (255 - x)^2 / 128 (squares in single
// precision, the scale in double).
float EaseByte(float X);
// Ring positions T and alphas E, made once (InitEaseTable; the unit's start
// makes them).
const float* EaseRingPositions();
const float* EaseRingAlphas();
void InitEaseTable();

// ---- the filters --------------------------------------------------------------------------

// Whether a slide's own picture is still the one it drew last: nothing in
// it moved, played, animated or changed since (the slide's own change
// marks). False for anything but a slide.
bool SlidePictureHolds(render3d::TDrawItem* Item);

// Cross-fade: the whole target at alpha 255 x progress.
class TAlphaFilter : public TDrawFilter {
 public:
  void Draw(render3d::TCustomTexture* Texture) override;
  void Draw(TEffController* Controller);
  // The alpha Draw gives, in 256 steps, as a share.
  bool MixWeight(float& Weight) const override;
  bool PictureHolds(render3d::TDrawItem* Item) const override { return SlidePictureHolds(Item); }
};

// A band grown from a centre (fractions of the rectangle).
class TCommonFilter : public TDrawFilter {
 public:
  TCommonFilter(float ACenterX, float ACenterY) : CenterX(ACenterX), CenterY(ACenterY) {}
  void PrepareForRect(const core::TRect& ARect, float Duration, float ASmoothWidth) override;
  void Draw(render3d::TCustomTexture* Texture) override;
  // The band at Extent x progress (shrinking from Extent when Reversed);
  // nothing for a nil controller or an empty rectangle.
  void Draw(TEffController* Controller);
  // Opaque inside radius A, falling to 0 at B; nothing when B <= 0.
  void DrawBand(float A, float B);

  float CenterX, CenterY;
  core::TFloatPoint Center;  // pixels
  float Extent = 0;

 protected:
  // Extent (and the shape's own measures) from PreparedRect and Center.
  virtual void CalcExtent() = 0;
  // The ring between distances Inner and Outer with those alphas; Index
  // counts the eased rings (-1: the opaque core).
  virtual void DrawRing(float Inner, float Outer, float AlphaInner, float AlphaOuter, int32_t Index) = 0;

  // Points mapped from PreparedRect to the target rectangle about the centre, to the sink.
  void EmitPolygon(const TPointInfo* Points, int32_t High);
  // Corners a1 .. a4 clockwise from the top-left.
  void AddQuad(float X0, float Y0, float X1, float Y1, float A1, float A2, float A3, float A4);
  void AddQuadPoints(const TPointInfo& P1, const TPointInfo& P2, const TPointInfo& P3, const TPointInfo& P4);
  TPointInfo PolarPoint(double R, double Angle, float Alpha) const;

 private:
  TMultiTile* Sink_ = nullptr;  // only during Draw
};

class TCircleFilter : public TCommonFilter {
 public:
  TCircleFilter(float CX, float CY, bool AReverse) : TCommonFilter(CX, CY) { Reversed = AReverse ? 1 : 0; }
  float Offset = 0, MaxDistance = 0;
  int32_t Segments = 128;

 protected:
  void CalcExtent() override;
  void DrawRing(float A, float B, float In, float Out, int32_t Index) override;
};

// Two vertical bars moving apart from the centre line.
class THLines : public TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;

 protected:
  void CalcExtent() override;
  void DrawRing(float A, float B, float In, float Out, int32_t Index) override;
};

// Two horizontal bars moving apart from the centre line.
class TVLines : public TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;

 protected:
  void CalcExtent() override;
  void DrawRing(float A, float B, float In, float Out, int32_t Index) override;
};

// Bands along a 45-degree diagonal: Mode 0 grows to its right, 2 to its
// left, 1 both ways from the middle; Flip mirrors the diagonal.
class TDiagLines : public TCommonFilter {
 public:
  TDiagLines(uint8_t AMode, bool AFlip) : TCommonFilter(0, 0), Mode(AMode), Flip(AFlip) {}
  // The variants of the gates (Family 8) and page (Family 10) transitions.
  static TDiagLines* CreateKind(int32_t Family, int32_t Variant);
  uint8_t Mode;
  bool Flip;
  float TopOffset = 0, BottomOffset = 0;

 protected:
  void CalcExtent() override;
  void DrawRing(float A, float B, float In, float Out, int32_t Index) override;
};

class TRhombFilter : public TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  float Offset = 0;

 protected:
  void CalcExtent() override;
  void DrawRing(float A, float B, float In, float Out, int32_t Index) override;
};

class TSquareFilter : public TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  double Aspect = 1;
  float Offset = 0;

 protected:
  void CalcExtent() override;
  void DrawRing(float A, float B, float In, float Out, int32_t Index) override;
};

// Cells that fade in one by one after random delays.
constexpr int32_t kMaxMosaicCells = 256;  // per side
class TRandomFilter : public TDrawFilter {
 public:
  // Cols and Rows are limited to 1 .. kMaxMosaicCells.
  TRandomFilter(int32_t ACols, int32_t ARows, int32_t ASeed);
  // Delays from a generator of the filter's own, seeded with Seed (the
  // same sequence as the process-wide stream from that seed).
  void PrepareForRect(const core::TRect& ARect, float Duration, float ASmoothWidth) override;
  void Draw(render3d::TCustomTexture* Texture) override;
  void Draw(TEffController* Controller);
  int32_t Delay(int32_t Col, int32_t Row) const { return Delays[size_t(Col) * size_t(Rows) + size_t(Row)]; }

  int32_t Cols, Rows;
  std::vector<int32_t> Delays;  // [Col][Row]
  int32_t Seed;
  float Spread = 0;
};

// The incoming picture slides in from the left (1), right (2), top (3) or
// bottom (4) over the outgoing one.
class TSlideFilter : public TDrawFilter {
 public:
  explicit TSlideFilter(uint8_t ADirection) : Direction(ADirection) { RenderMode = render3d::rmExtendEdges; }
  void Draw(render3d::TCustomTexture* Texture) override;
  void Draw(TEffController* Controller);
  // The outgoing picture stays; the incoming one where Draw puts it.
  bool PictureOffsets(int32_t Width, int32_t Height, core::TFloatPoint& Under,
                      core::TFloatPoint& Over) const override;
  bool PictureHolds(render3d::TDrawItem* Item) const override { return SlidePictureHolds(Item); }
  // Position := Length - Position; 1 <-> 2, 3 <-> 4.
  void InvertDirection();
  uint8_t Direction;
};

// As the slide, and the drawer draws the outgoing picture through the same
// filter inverted, so it is pushed out the other side in step.
class TPushFilter : public render3d::TPushFilter {
 public:
  explicit TPushFilter(uint8_t ADirection) {
    Direction = ADirection;
    RenderMode = render3d::rmExtendEdges;
  }
  void Draw(render3d::TCustomTexture* Texture) override;
  void Draw(TEffController* Controller);
  // Both pictures where the drawer's two draws through the filter put them.
  bool PictureOffsets(int32_t Width, int32_t Height, core::TFloatPoint& Under,
                      core::TFloatPoint& Over) const override;
  bool PictureHolds(render3d::TDrawItem* Item) const override { return SlidePictureHolds(Item); }
  void InvertDirection() { Reverse(); }
};

// Where a picture of W x H pixels lies, moved for Direction (1 .. 4; others
// stay put) at Progress: the offset DrawShiftedPicture moves it by.
core::TFloatPoint PictureShift(uint8_t Direction, double Progress, double W, double H);
// The tiles of Controller, each drawn with the part of its cell inside the
// clip rectangle, moved by (Dx, Dy) for Direction at Progress.
void DrawShiftedPicture(TEffController* Controller, uint8_t Direction, double Progress);

// ---- the factory --------------------------------------------------------------------------

// The size of the slide rectangle a filter is made for (pixels).
struct TFilterSize {
  int32_t Width = 0, Height = 0;
};
// Makes the filter of one transition kind (nil: no variant selected).
using TTransitionFilterMaker = TDrawFilter* (*)(const TFilterSize& Size, const scene::TXylEffect& Effect,
                                                double Duration, render3d::TDrawItem* Context);
// Kinds 1 .. 12 each have a slot; an empty slot makes nothing (kinds whose
// filters are not built yet), a kind outside 1 .. 12 a cross-fade. Later
// units fill their kinds' slots at start-up.
void SetTransitionFilterMaker(int32_t Kind, TTransitionFilterMaker Maker);
TTransitionFilterMaker GetTransitionFilterMaker(int32_t Kind);
// The filter of Effect (the caller owns it), not yet prepared.
TDrawFilter* CreateTransitionFilter(const TFilterSize& Size, const scene::TXylEffect* Effect, double Duration,
                                    render3d::TDrawItem* Context);
// Nil for a nil effect; else the factory's filter prepared for Rect, with
// the soft edge width x SmoothFraction wide (a fraction that is not a
// finite number >= 0 counts as 0).
TDrawFilter* CreateFilterForRect(const core::TRect& Rect, const scene::TXylEffect* Effect, double Duration,
                                 double SmoothFraction, render3d::TDrawItem* Context);

// The maker of custom transitions (kind 12) from the chosen variant's
// section; nil until the video-transition unit installs it (the factory then
// makes a cross-fade).
using TCustomFilterCreatorFunc = TDrawFilter* (*)(render3d::TDrawItem* Context, ini::TIniSection* Variant);
extern std::atomic<TCustomFilterCreatorFunc> CustomFilterCreator;
extern ::core::THookEntry CustomFilterCreatorEntry;  // marked by whoever fills the slot

// Puts the factory into the 3D drawer's filter hook.
void InstallDrawFilterHook();

}  // namespace effects
