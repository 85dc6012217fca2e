// What the show viewer paints around and over its Direct3D picture: the
// default surround colour of its scheme, and the widening of a form's repaint
// region so that it never covers part of the picture (all of it or none).
//
// Units: device pixels of the form.
#pragma once

#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "gui/core/control_styles.h"

namespace engine {

// Dark scheme: the "txt" background; otherwise the "default" background
// darkened to 235/256 (mixed with opaque black at weight 235).
raster::TColor32 GetDefaultBackground(const gui::TColorStyles* Styles);

// The form's extra draw callback: Region is about to be repainted. When it
// meets Viewport only in part it becomes their union (the viewport itself
// for an empty region) and the answer is true; a region that misses the
// viewport or covers all of it is left alone (false). An empty viewport
// changes nothing.
bool ClipRepaintRect(core::TRect& Region, const core::TRect& Viewport);

}  // namespace engine
