/*
 * Two stateless helpers for the viewer: one picks the surround colour from a colour scheme, the
 * other compares a repaint region with the viewport and widens it on partial overlap.
 */
#include "engine/show_viewer_paint.h"

#include <algorithm>

namespace engine {
namespace {

// Inverted rectangles count as empty too, which is what intersecting two separate rectangles
// yields.
bool IsEmpty(const core::TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

}  // namespace

raster::TColor32 GetDefaultBackground(const gui::TColorStyles* Styles) {
  if (!Styles) return 0xFF000000u;
  if (gui::IsDarkScheme(Styles)) return Styles->TextBack;
  return raster::MixColor32(0xFF000000u, Styles->DefaultBack, 235);
}

bool ClipRepaintRect(core::TRect& Region, const core::TRect& Viewport) {
  if (IsEmpty(Viewport)) return false;
  const core::TRect Meet{std::max(Region.Left, Viewport.Left), std::max(Region.Top, Viewport.Top),
                         std::min(Region.Right, Viewport.Right), std::min(Region.Bottom, Viewport.Bottom)};
  // With viewport (10,10,100,100), region (0,0,50,50) meets it in (10,10,50,50) and grows to
  // (0,0,100,100); region (0,0,200,200) contains it and stays.
  if (IsEmpty(Meet) || Meet == Viewport) return false;
  if (IsEmpty(Region)) {
    Region = Viewport;
  } else {
    Region = {std::min(Region.Left, Viewport.Left), std::min(Region.Top, Viewport.Top),
              std::max(Region.Right, Viewport.Right), std::max(Region.Bottom, Viewport.Bottom)};
  }
  return true;
}

}  // namespace engine
