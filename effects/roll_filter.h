// The page roll ("curling"): the slide as a sheet of paper wound onto a
// cylinder whose roll line moves across it. The part beyond the roll line
// winds around the cylinder (optionally lifted toward the viewer), the part
// gone over the top shows the back of the sheet (the picture, or a plain
// colour), and the paper darkens where it turns away.
//
// TRoller3 cuts the flat sheet into strips across the roll direction (50
// pixels wide on the flat parts, FineStep wide about the roll line) and maps
// flat points to their rolled positions; the filter splits the strips into
// the tile cells and draws them in 3D.
//
// Units: pixels; angles in radians. Threads: the drawing thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "effects/polygon_separator.h"
#include "effects/tri_controller.h"
#include "graphics/raster/color_types.h"
#include "render3d/transitions.h"

namespace effects {

class TRoller3 : public core::TRefObject {
 public:
  // Type 1 .. 4 roll along +x, -x, -y, +y; 5 .. 8 along the diagonals
  // (+x +y), (+x -y), (-x +y), (-x -y). Any other type is an assertion failure.
  TRoller3(float Left, float Top, float Right, float Bottom, int32_t Type, bool AUseVolume, float AVolume);
  // The roll line's position; the strips are handed to StripSink again.
  void SetPosition(float ARollPos);
  // Where the roll line starts (the sheet wound out of sight) and ends (the
  // far edge).
  void GetRange(float& Start, float& End) const;
  // The rolled position of a flat point.
  T3DVertex MapPoint(const TPointInfo& P) const;
  // The angle at which the line of sight touches the cylinder (with volume).
  double SplitAngle() const;

  float DirX = 0, DirY = 0;
  float RollPos = 0;
  float StartX = 0, StartY = 0, Width = 0, Height = 0, EndX = 0, EndY = 0;
  float Radius = 2;
  bool UseVolume = false;
  float Volume = 0;
  float MaxAngle = 3.14159265f;
  float BrightMax = 255, BrightMin = 50;
  float FineStep = 3;
  // A strip triangle (3 points, x, y, brightness) and whether it is of the back.
  std::function<void(const TPointInfo* Points, bool Back)> StripSink;

 private:
  bool Diagonal() const { return DirX != 0 && DirY != 0; }
  float Brightness(double C) const;
  void StraightStrips();
  void DiagonalStrips();
  void EmitStrip(const TPointInfo& A0, const TPointInfo& A1, const TPointInfo& B0, const TPointInfo& B1,
                 bool Back);
};

class TRollEffect2 : public render3d::TDrawFilter {
 public:
  // Shape 14 rolls straight, 15 diagonally; RollDirection 1 .. 8 (5 .. 8
  // roll the outgoing slide up: Reversed).
  TRollEffect2(int32_t AShape, int32_t ARollDirection);
  void Draw(render3d::TCustomTexture* Texture) override;
  // Nothing for a nil controller or an empty clip rectangle.
  void Draw(TEffController* Controller);

  int32_t Shape, RollDirection;
  TRoller3* Roller = nullptr;                                // owned, made on the first Draw
  T2DSeparator *BackFaces = nullptr, *FrontFaces = nullptr;  // owned
  bool Pipe = false;
  int32_t RollRadius = 2;  // pixels, 2 .. width + height (the factory limits it)
  bool UseColor = false;
  raster::TFColor Color{};
  bool UseVolume = false;  // only with a Volume above 0 (limited to kMostProjectFactor)
  float Volume = 0;
  float RollStart = 0, RollEnd = 0;
  std::vector<int32_t> ColumnMap, RowMap;

 protected:
  void Dispose() override;

 private:
  bool Prepare(TEffController* C);
  void DrawFaces(TEffController* C, T2DSeparator* Faces, bool Back);
};

// The roll radius from the project's fraction of the width: Width x
// Fraction limited to 2 .. Width + Height before it is truncated (NaN: 2).
int32_t RollRadiusFor(int32_t Width, int32_t Height, float Fraction);

}  // namespace effects
