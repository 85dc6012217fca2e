// Text properties as INI values and keys: font style words, text lines as one
// quoted value, a reversible encoding that makes letter case survive
// case-insensitive key look-ups; and TTextShadow, the soft shadow drawn behind
// a caption.
//
// The routines are pure functions of their arguments and may be called from
// any thread. Texts are UTF-16; line lists are TStringList, whose strings are
// the lines.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"
#include "text/font_params.h"

namespace text {

// "Bold,Italic,Underline,StrikeOut": the words of the bits set (1, 2, 4, 8),
// in that order, joined by "," without spaces; "" for no bits.
core::UString FontStyleToStr(uint8_t Style);
// Each ","-separated part compared exactly (case-sensitive, untrimmed) with
// the four words; other parts are ignored.
uint8_t StrToFontStyle(const core::UString& Text);

// A double quote, the lines joined with CR LF, a double quote ("" for none).
core::UString LinesToQuotedText(core::TStringList* Lines);
// Appends the lines of Text to Lines (not cleared): one leading and one
// trailing quote are removed when the text is longer than one character; the
// rest is cut at CR, LF, CR LF or LF CR (a final break gives a final empty
// line; an empty text adds nothing).
void QuotedTextToLines(const core::UString& Text, core::TStringList* Lines);

// Every line of Lines encoded (see EncodeLineCase): a new list the caller owns.
core::TStringList* EncodeTextCase(core::TStringList* Lines);
// One line: runs of characters that lower-casing changes are written inside
// "<" ... ">", and "<", ">" are doubled with their run closed ("AbC<d" gives
// "<A>b<C><<d").
core::UString EncodeLineCase(const core::UString& Line);
// The inverse of EncodeLineCase; also passes through text never encoded.
core::UString DecodeTextCase(const core::UString& Text);

// A caption with a blurred, coloured copy of its rendered text. Owned by its
// user on the GUI thread, which sets font, colour and strength, then the
// text, and calls Clear before discarding it. Without the process-wide
// FontUtils the shadow has no image and empty metrics.
struct TTextShadow {
  core::UString Text;
  TFontParams Font;
  raster::TFColor ShadowColor{};
  bool Strong = false;
  TFontMetrics Metrics;
  int32_t TextWidth = 0;             // pixels
  core::TRef<raster::TImage> Image;  // nil while there is no text or no FontUtils
  int32_t OffsetX = 0, OffsetY = 0;  // of Image from the text's drawing point

  void SetText(const core::UString& NewText);
  void SetFont(const TFontParams& NewFont);
  void SetShadowColor(raster::TFColor Color);
  void SetStrong(bool Flag);
  // Empties the text (releasing Image) and the metrics.
  void Clear();
  // Where Image goes for a caption centred in Rect.
  core::TPoint GetDrawPos(const core::TRect& Rect) const;

 private:
  void Rebuild();
};

// One blur pass over 32-bit pixels (each byte halved with truncation): rows
// left to right, pixel x := (x + x+1) / 2; then, bottom-up, row y+1 := (row
// y+1 + row y) / 2. Rows are Stride bytes apart.
void BlurShadowPass(uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Stride);

}  // namespace text
