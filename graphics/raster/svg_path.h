// SVG path data ("M 0,0 L 10,0 ...") read into a rasterizer path, and path
// texts painted stretched into a rectangle or a new image in one colour.
//
// Positions in texts are 1-based. The parser never raises: it answers 0 when
// the whole text was read, else the position where it stopped; the points read
// before that stay appended to the path. Coordinates are stored as singles.
//
// Relative commands (lower-case letters): with ChainedRelative false every
// point of one repetition of a command is relative to the current point at the
// start of that repetition (the SVG rule); with ChainedRelative true each point
// is relative to the point added just before it, within one curve too (the
// reflected control of "S"/"T" counts as added). Every repetition ("l 1,1 2,2")
// is a command of its own.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"
#include "graphics/raster/rasterizer_types.h"

namespace raster {

// Appends the points of Text to Path; 0 when all was read, else the 1-based
// position: just after a command letter not allowed there, at an unexpected
// character, or at the character where a number failed.
int32_t ParseSvgPath(const core::UString& Text, TPath& Path, bool ChainedRelative);

// Skips separators (codes 0 .. 32), reads the longest run of "+-.0123456789Ee"
// as a decimal number (the C locale), then skips separators and one comma.
// Pos is 1-based; on failure it points at the offending character and False is
// answered.
bool ParseSvgNumber(const core::UString& Text, int32_t& Pos, float& Value);
bool ParseSvgPair(const core::UString& Text, int32_t& Pos, float& X, float& Y);

// Fills the path of Text (non-zero rule) stretched to Rect (right and bottom
// exclusive) of a 32-bit Bitmap, its aspect ratio not kept. False for a nil or
// not 32-bit bitmap, an empty rectangle or one not inside the bitmap, a text
// that does not parse, or a path without width or height.
bool DrawPathTextFit(TDirectBitmap* Bitmap, const core::UString& Text, const core::TRect& Rect,
                     TColor32 Colour, bool ChainedRelative);

// A new image of a zero-filled Width x Height "A8R8G8B8" bitmap painted by
// DrawPathTextFit over its whole area; the image comes back even when nothing
// could be painted. Nil only when the size is refused.
core::TRef<TImage> CreatePathIcon(const core::UString& Text, int32_t Width, int32_t Height, TColor32 Colour,
                                  bool ChainedRelative);

}  // namespace raster
