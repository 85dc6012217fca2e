// The transitions that turn whole slides in depth instead of masking them:
// the overturn ("flip") turns the slide about its vertical or horizontal
// centre line, the two slides ("swap") move past each other, one going back
// while the other comes forward. Both draw the slide picture tile by tile
// onto a quad with depth (AddTexturedTriangle3D), over an opaque black
// background they lay first, so whatever the turning slides uncover is black.
//
// The drawer composes them itself (render3d/transitions.cpp): the overturn
// is drawn once a frame with the outgoing slide before the middle and the
// incoming one from it on; the two slides are drawn twice a frame, the slide
// going back first.
//
// Units: pixels; angles in radians; progress = Position x ReciprocalLength.
// Threads: the drawing thread.
#pragma once

#include <cstdint>

#include "effects/tri_controller.h"
#include "render3d/transitions.h"

namespace effects {

// 2t^2 below 0.5, else 1 - 2(1 - t)^2: starts and ends slowly.
float Ease2(float T);

// The opaque black every tile of Controller is filled with before a turn.
void FillTilesBlack(TEffController* Controller);

// The brightness of a slide turned by Angle: the nearest integer to
// |cos Angle| x 155 + 100 (100 edge-on, 255 flat).
int32_t TurnBrightness(double Angle);

class TOverturnEffect : public render3d::TOverturnEffect {
 public:
  // Direction 1 .. 4 turns about the slide's edge-side depth (nothing comes
  // nearer than depth 0), 5 .. 8 (SpinCenter) about its centre: 1 and 2 about
  // the vertical centre line one way and the other, 3 and 4 about the
  // horizontal one. Volume scales the depth (not a number: 0; limited to
  // +-kMostProjectFactor). Nonlinear eases the turn.
  TOverturnEffect(int32_t ADirection, float AVolume, bool SpinCenter, bool ANonlinear);
  void Draw(render3d::TCustomTexture* Texture) override;
  // Nothing for a nil controller, an empty rectangle or a grid without cells.
  void Draw(TEffController* Controller);

  int32_t Direction;
  bool Nonlinear;
  float Volume;
};

class TTwoSlidesEffect : public render3d::TTwoSlidesEffect {
 public:
  // Direction 1 .. 4 (the slide going back swings out right, left, down,
  // up); Depth is how far back in slide heights, Distance how far sideways
  // in slide sizes (both limited to +-kMostProjectFactor), AngleDegrees the
  // tilt at the farthest point (taken modulo 360); a value that is not a
  // number counts as 0.
  TTwoSlidesEffect(int32_t ADirection, float ADepth, float ADistance, float AngleDegrees);
  // Also starts the frame: the next Draw is its first.
  void SetPosition(float X) override;
  void Draw(render3d::TCustomTexture* Texture) override;
  // The first call of a frame lays the background and draws the slide going
  // back; the second the slide coming forward. Nothing for a nil controller,
  // an empty rectangle or a grid without cells.
  void Draw(TEffController* Controller);

  int32_t Direction;
  float Depth, Distance;
  float Angle;  // radians
  int32_t CallCount = 0;

 private:
  // One slide at depth fraction T with the signed size (W, H).
  void Place(TEffController* Controller, float T, float W, float H);
};

}  // namespace effects
