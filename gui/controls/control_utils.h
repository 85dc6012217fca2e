// Small routines the frame controls and the program's settings share: the
// clipped fills and outlines the slide time edit paints with, and the
// expansion of the "%localappdata%" macro of the data-folder settings.
//
// Rectangles are (left, top, right, bottom), right and bottom exclusive;
// colours ARGB, and a colour whose alpha byte is 0 draws nothing.
// Threads: the drawing routines the GUI thread (their surface's);
// ExpandLocalAppData any thread.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "render3d/draw_surface.h"

namespace controls {

using core::UString;

// Fills (X, Y) - (X + Width, Y + Height) met with Clip through Drawer's
// FillRect; nothing for an empty meeting, a nil Drawer or alpha 0.
void FillClippedRect(render3d::TDrawSurface* Drawer, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                     const core::TRect& Clip, uint32_t Color);
// A one-pixel outline of R in four clipped strips: top and bottom the full
// width (so the corners are filled once), left and right between them.
void DrawClippedOutline(render3d::TDrawSurface* Drawer, const core::TRect& R, const core::TRect& Clip,
                        uint32_t Color);

// Path with its first "%localappdata%" (letters in any case) replaced by
// the user's local data folder ($XDG_DATA_HOME, else ~/.local/share) without
// a trailing separator; a path without the macro comes back as it is.
UString ExpandLocalAppData(const UString& Path);

}  // namespace controls
