// Alpha channels the drawing APIs did not deliver: derived from two renderings
// of one picture (over black and over white), premultiplied colour turned back
// into straight colour, and the test whether a 32-bit bitmap has any alpha.
//
// Every routine works in place on 4-byte B, G, R, A pixels. Formats are
// asserted; where two bitmaps take part, the pixels both of them have are
// processed (a smaller second bitmap is never read beyond its edges).
#pragma once

#include <cstdint>

#include "graphics/raster/bitmap.h"

namespace raster {

// The alpha division table below has entry 0 = 256 and entry i = 65280 div i,
// so c * table[a] div 256 is about c * 255 / a.

// OverBlack: "A8R8G8B8", drawn over transparent black; OverWhite: "R8G8B8",
// drawn over white. Writes alpha and straight colour into OverBlack; a fully
// transparent pixel becomes Transparent (all four bytes).
void DeriveAlpha(TBitmap* OverBlack, TBitmap* OverWhite, TColor32 Transparent);
// The same for "A8R8G8B8" or "A8r8g8b8", writing alpha only (the colour over
// black is already premultiplied); a fully transparent pixel becomes 0.
void DeriveAlphaPremultiplied(TBitmap* OverBlack, TBitmap* OverWhite);
// "A8R8G8B8" holding premultiplied colour: alpha 0 becomes Transparent, alpha
// 255 stays, else c := (c * table[a]) div 256 (low 8 bits kept for a colour
// above its alpha).
void UnpremultiplyAlpha(TBitmap* Bitmap, TColor32 Transparent);
// "A8R8G8B8" or "A8r8g8b8": True at the first pixel with a non-zero alpha.
// IsEmpty is True until a pixel with any non-zero byte is met (it describes
// only the pixels visited).
bool HasAlphaChannel(TBitmap* Bitmap, bool& IsEmpty);

}  // namespace raster
