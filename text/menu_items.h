// Owner-drawn native menu items: measuring and painting, on the font routines
// of this layer. The menu services of the GUI core call these from their
// measure and draw callbacks, with the theme's menu font and colours.
//
// Threads: the GUI thread (the device context is the caller's).
#pragma once

#include <cstdint>
#include <span>

#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "platform/fonts/fonts.h"
#include "text/font_params.h"

namespace text {

// The theme fields the items read.
struct TMenuTheme {
  TFontParams MenuFont;
  raster::TFColor DisabledText{};
  raster::TFColor HighlightText{};
  raster::TFColor HighlightBackground{};
  raster::TFColor MenuBackground{};
};

// The caption as shown: every "&" removed.
core::UString MenuCaptionText(const core::UString& Caption);

struct TMenuItemSize {
  int32_t Width = 0, Height = 0;  // pixels
};
// The caption's width (MeasureTextRun in the menu font on a screen device
// context) and the system's menu item height.
TMenuItemSize MeasureMenuItem(const TMenuTheme& Theme, const core::UString& Caption);

// Whether item Index is the last visible one of its menu (hidden items after
// it do not count). False for an index outside Visible or a hidden item.
bool IsLastVisibleMenuItem(std::span<const bool> Visible, int32_t Index);

struct TMenuItemState {
  bool Selected = false;
  bool Disabled = false;
  bool LastVisible = false;  // IsLastVisibleMenuItem
  int32_t MenuRight = 0;     // the far right of the menu, in DC's pixels
};
// Paints item Rect of DC's target: its background (the highlight background
// when selected, else the menu background; the last visible item fills on to
// the menu's right edge with the menu background) and the caption centred in
// Rect, clipped to it.
void PaintMenuItem(platform::HDC DC, const core::TRect& Rect, const TMenuTheme& Theme,
                   const core::UString& Caption, const TMenuItemState& State);

}  // namespace text
