// Property values of object blocks read from their text: colours, float
// tuples and font styles. A missing item or a text that does not parse gives
// the default; nothing raises.
//
// Colour texts are "#RRGGBB" or decimal components "R,G,B[,A]" (see
// core::ByteStringToColor); the COLORREF conversions are raster's
// (FColorToColorRef, ColorRefToFColorA).
// Threads: any; the items are only read.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "graphics/raster/color_types.h"
#include "ini/ini_document.h"

namespace project {

// The colour of Item as A << 24 | R << 16 | G << 8 | B (alpha 255 unless the
// text gives one); Default when Item is nil or its text does not parse.
raster::TColor32 IniItemGetColor(const ini::TIniItem* Item, raster::TColor32 Default);
// The same cut to red, green and blue.
raster::TFColor IniItemGetRGB(const ini::TIniItem* Item, raster::TFColor Default);

// Three comma-separated floats; (0, 0, 0) unless the text has exactly three
// parts. A part that is no number is 0.
core::T3DPoint IniItemGetFloat3(const ini::TIniItem* Item);

struct TFloat4 {
  float V[4] = {0, 0, 0, 0};
};
// Four comma-separated floats; Default unless the text has exactly four parts.
TFloat4 IniItemGetFloat4(const ini::TIniItem* Item, const TFloat4& Default);

// Font style bits.
enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
// The style bits of a comma list of "Bold", "Italic", "Underline" and
// "StrikeOut" (words compared exactly; others ignored); 0 for a nil item or
// an empty text.
uint8_t ReadFontStyle(const ini::TIniItem* Item);

}  // namespace project
