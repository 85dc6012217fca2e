// Boxes on the 3D drawer's target: solid or gradient parallelograms with
// optional antialiased edges, parallelograms of one colour, and borders made
// of four bars. Also the opacity rules shared by every draw of pictures.
//
// Geometry: a box starts at O - (offset.x * AX + offset.y * AY) and spans
// width * AX by height * AY (AX, AY: the 3D displacement of one source pixel).
// Colours are 32-bit ARGB. Opacity is in percent (100 = opaque).
// Threads: the thread that draws on the drawer's screen.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "render3d/drawer3d.h"

namespace render3d {

// Below 100, alpha := trunc(alpha * opacity * 0.01); at 100 or more, or NaN,
// the colour is unchanged; at 0 or less alpha is 0.
uint32_t ApplyOpacity(uint32_t Colour, double Opacity);
// round(opacity * 2.55) clamped to 0 .. 255 (100 gives 255, 50 gives 127);
// NaN counts as opaque.
uint8_t OpacityAlpha(double Opacity);

struct TBoxParams {
  uint8_t EdgeLeft = 0, EdgeTop = 0, EdgeRight = 0, EdgeBottom = 0;  // 1: antialias the edge
  uint8_t Gradient = 8;  // 0 .. 8; other kinds draw solid (logged once)
  uint32_t Colour1 = 0xFF000000u, Colour2 = 0xFF000000u;
  float Width = 1, Height = 1;  // in source pixels of the axes
  float Opacity = 100;
};

// The corner colours top-left, top-right, bottom-right, bottom-left of a box,
// opacity applied.
struct TBoxCorners {
  uint32_t TopLeft, TopRight, BottomRight, BottomLeft;
};
TBoxCorners BoxCornerColours(const TBoxParams& Params);

// Nothing at opacity 0 or less. Edges antialiased through the drawer's box
// antialiaser (made on first use; without one the box is drawn plain). A box
// without soft edges in one opaque colour that covers the whole viewport (a
// slide's background) becomes a clear of the viewport: the same pixels, for
// next to none of the rasteriser's time.
void DrawBox(T3DDrawer& Drawer, const core::T3DPoint& Origin, const core::TFloatPoint& Offset,
             const core::T3DPoint& AxisX, const core::T3DPoint& AxisY, const TBoxParams& Params);
// The parallelogram P, Q, Q + R - P, R in exactly Colour, its alpha included
// (z = 0).
void DrawParallelogram(T3DDrawer& Drawer, const core::TFloatPoint& P, const core::TFloatPoint& Q,
                       const core::TFloatPoint& R, uint32_t Colour);

// The four bars of a border: left, right, top, bottom, meeting without
// overlap; only the outer outline antialiased.
struct TBorderBar {
  core::TFloatPoint Offset;
  TBoxParams Params;
};
// False (no bars) when a thickness is 0 or less or not a number.
bool BorderBars(const core::TFloatPoint& Offset, const core::TFloatPoint& Thickness,
                const core::TFloatPoint& Size, uint32_t Colour, float Opacity, bool Antialias,
                TBorderBar (&Bars)[4]);
void DrawBorder(T3DDrawer& Drawer, const core::T3DBasis& Basis, const core::TFloatPoint& Offset,
                const core::TFloatPoint& Thickness, const core::TFloatPoint& Size, uint32_t Colour,
                float Opacity, bool Antialias);

}  // namespace render3d
