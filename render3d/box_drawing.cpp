/*
 * Turns box, parallelogram and border requests into draws on the drawer's screen. A border is
 * split into four boxes and a parallelogram becomes a unit box on its own axes, so both end in
 * DrawBox. That places the corners, extends the drawn bounds, works out the corner colours and
 * then takes one of three ways: the edge antialiaser, a clear of the viewport or a plain coloured
 * quad. The antialiaser stays in the drawer once made.
 */
#include "render3d/box_drawing.h"

#include <atomic>
#include <cmath>

#include "core/log.h"
#include "graphics/raster/color_types.h"
#include "render3d/draw_screen.h"
#include "render3d/dx_renderer.h"
#include "render3d/tiled_texture.h"

namespace render3d {

uint32_t ApplyOpacity(uint32_t Colour, double Opacity) {
  if (!(Opacity < 100)) return Colour;  // also NaN
  if (Opacity <= 0) return Colour & 0x00FFFFFFu;
  // Truncated, not rounded: alpha 255 at opacity 50 gives 127.5, stored as 127. Opacity lies
  // strictly between 0 and 100 here, so the result fits its byte.
  const uint32_t alpha = uint32_t(double(Colour >> 24) * Opacity * 0.01);
  return (Colour & 0x00FFFFFFu) | alpha << 24;
}

uint8_t OpacityAlpha(double Opacity) {
  if (std::isnan(Opacity)) return 255;
  const double a = std::round(Opacity * 2.55);
  // The clamp must precede the conversion, which is undefined for a double outside the byte's
  // range: opacity 120 rounds to 306 and ends as 255.
  return uint8_t(std::clamp(a, 0.0, 255.0));
}

// Opacity goes into both colours before they are averaged, so the average already carries it. The
// lists run clockwise from the top left: kind 0 has Colour1 top left, Colour2 bottom right and the
// average at the other two corners; kind 6 runs from Colour1 on the left to Colour2 on the right.
TBoxCorners BoxCornerColours(const TBoxParams& Params) {
  const uint32_t c1 = ApplyOpacity(Params.Colour1, Params.Opacity);
  const uint32_t c2 = ApplyOpacity(Params.Colour2, Params.Opacity);
  const uint32_t avg = raster::AverageColor32(c1, c2);
  switch (Params.Gradient) {
    case 0:
      return {c1, avg, c2, avg};
    case 1:
      return {avg, c1, avg, c2};
    case 2:
      return {c2, avg, c1, avg};
    case 3:
      return {avg, c2, avg, c1};
    case 4:
      return {c2, c2, c1, c1};
    case 5:
      return {c1, c1, c2, c2};
    case 6:
      return {c1, c2, c2, c1};
    case 7:
      return {c2, c1, c1, c2};
    case 8:
      return {c1, c1, c1, c1};
    default: {
      // The kind comes from a project file: drawn solid, told once.
      static std::atomic<bool> told{false};
      if (!told.exchange(true))
        core::GetLog()->Add(u"DrawBox: unknown gradient kind " + core::IntToUString(Params.Gradient) +
                            u", drawn solid");
      return {c1, c1, c1, c1};
    }
  }
}

namespace {

// Cut to the viewport by the clear.
constexpr TRect kWholeTarget{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};

// Whether the box tl, tr, br, bl in the colours C comes out exactly as a clear
// of the viewport: one opaque colour over every pixel (the slide's background
// under a photo, drawn every frame), blended as an opaque source (the colour
// itself, alpha 1), through no shader of the drawer's. A clear costs the
// rasteriser next to nothing where the blended quad costs a pass.
bool IsViewFill(T3DDrawer& Drawer, const core::T3DPoint& TL, const core::T3DPoint& TR, const core::T3DPoint& BR,
                const core::T3DPoint& BL, const TBoxCorners& C) {
  if (C.TopLeft >> 24 != 255 || C.TopRight != C.TopLeft || C.BottomRight != C.TopLeft ||
      C.BottomLeft != C.TopLeft)
    return false;
  if (Drawer.ShaderStack && Drawer.ShaderStack->Count() > 0) return false;
  const auto* renderer = dynamic_cast<const T3DRenderer9*>(Drawer.Screen->Renderer());
  // Under bmMaximum the result can depend on what the target already holds, which a clear would
  // overwrite.
  if (!renderer || renderer->BlendMode == bmMaximum) return false;
  const core::T3DPoint corners[4] = {TL, TR, BR, BL};
  return IsQuadCoveringView(Drawer.Screen, corners);
}

}  // namespace

void DrawBox(T3DDrawer& Drawer, const core::T3DPoint& O, const core::TFloatPoint& Offset,
             const core::T3DPoint& AX, const core::T3DPoint& AY, const TBoxParams& Params) {
  // The negated comparison makes NaN return here too, although ApplyOpacity treats NaN as opaque.
  if (!(Params.Opacity > 0) || !Drawer.Screen) return;
  const core::T3DPoint tl =
      core::Vector3DBetween(core::Combine3DVectors(AX, AY, {}, Offset.X, Offset.Y, 0), O);
  const core::T3DPoint ex = core::Scale3DPoint(AX, Params.Width), ey = core::Scale3DPoint(AY, Params.Height);
  const core::T3DPoint tr = core::Add3DPoints(tl, ex), bl = core::Add3DPoints(tl, ey);
  const core::T3DPoint br = core::Add3DPoints(tr, ey);
  // Done before the ways part, so the bounds grow whichever one draws the box.
  Drawer.ExtendDrawnBounds(tl, {0, 0}, ex, ey, {0, 0, 1, 1});
  const TBoxCorners c = BoxCornerColours(Params);
  const uint32_t edges = uint32_t(Params.EdgeLeft ? 1 : 0) | uint32_t(Params.EdgeTop ? 2 : 0) |
                         uint32_t(Params.EdgeRight ? 4 : 0) | uint32_t(Params.EdgeBottom ? 8 : 0);
  // The hook may be empty or its maker may answer nil; the box then falls through to the plain
  // ways below.
  if (edges && !Drawer.BoxAntialiaser)
    if (TCreateBoxAntialiaserFunc make = CreateBoxAntialiaserHook.load())
      Drawer.BoxAntialiaser = make(Drawer.Screen);
  if (edges && Drawer.BoxAntialiaser) {
    Drawer.BoxAntialiaser->Draw(tl, Drawer.Camera, ex, ey, c.TopLeft, c.TopRight, c.BottomLeft, c.BottomRight,
                                edges);
    return;
  }
  if (IsViewFill(Drawer, tl, tr, br, bl, c)) {
    Drawer.Screen->ClearRect(c.TopLeft, kWholeTarget);
    return;
  }
  // The quad takes bottom left before bottom right, while IsViewFill goes round the outline;
  // mixing up the two orders would twist the box.
  Drawer.Screen->DrawColoredQuad(tl, tr, bl, br, c.TopLeft, c.TopRight, c.BottomLeft, c.BottomRight);
}

void DrawParallelogram(T3DDrawer& Drawer, const core::TFloatPoint& P, const core::TFloatPoint& Q,
                       const core::TFloatPoint& R, uint32_t Colour) {
  TBoxParams params;
  // The colour's own alpha is its opacity: applied once, not again through
  // the box's opacity.
  params.Colour1 = Colour;
  // Width and Height keep their default of 1, so the edge vectors themselves serve as the axes.
  DrawBox(Drawer, {P.X, P.Y, 0}, {0, 0}, {Q.X - P.X, Q.Y - P.Y, 0}, {R.X - P.X, R.Y - P.Y, 0}, params);
}

// DrawBox subtracts offsets, so a bar moves right or down as its offset falls. With Offset 0, Size
// 100 x 50 and T 10 x 5, the right bar gets Offset.X -90 and covers 90 to 100, and the bottom bar
// gets Offset.Y -45.
bool BorderBars(const core::TFloatPoint& Offset, const core::TFloatPoint& T, const core::TFloatPoint& Size,
                uint32_t Colour, float Opacity, bool Antialias, TBorderBar (&Bars)[4]) {
  if (!(T.X > 0) || !(T.Y > 0)) return false;
  const uint8_t aa = Antialias ? 1 : 0;
  TBoxParams base;
  base.Colour1 = Colour;
  base.Opacity = Opacity;
  TBorderBar& left = Bars[0];
  left = {Offset, base};
  left.Params.EdgeLeft = left.Params.EdgeTop = left.Params.EdgeBottom = aa;
  left.Params.Width = T.X;
  left.Params.Height = Size.Y;
  TBorderBar& right = Bars[1];
  right = left;
  right.Params.EdgeLeft = 0;
  right.Params.EdgeRight = aa;
  right.Offset.X = Offset.X - Size.X + T.X;
  TBorderBar& top = Bars[2];
  top = {{Offset.X - T.X, Offset.Y}, base};
  top.Params.EdgeTop = aa;
  // The side bars own the corners, so the top and bottom bars fill just the gap between them: 80
  // wide in that example.
  top.Params.Width = Size.X - 2 * T.X;
  top.Params.Height = T.Y;
  TBorderBar& bottom = Bars[3];
  bottom = top;
  bottom.Params.EdgeTop = 0;
  bottom.Params.EdgeBottom = aa;
  bottom.Offset.Y = Offset.Y - Size.Y + T.Y;
  return true;
}

void DrawBorder(T3DDrawer& Drawer, const core::T3DBasis& Basis, const core::TFloatPoint& Offset,
                const core::TFloatPoint& Thickness, const core::TFloatPoint& Size, uint32_t Colour,
                float Opacity, bool Antialias) {
  TBorderBar bars[4];
  if (!BorderBars(Offset, Thickness, Size, Colour, Opacity, Antialias, bars)) return;
  for (const TBorderBar& bar : bars) DrawBox(Drawer, Basis.Origin, bar.Offset, Basis.U, Basis.V, bar.Params);
}

}  // namespace render3d
