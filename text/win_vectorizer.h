// The platform vectorizer: glyph outlines, vector-font metrics and shaped
// text elements from the font layer (platform/fonts).
//
// Outlines come unhinted as cubic curves in font pixels (y down, origin at the
// pen on the baseline), converted from the layer's 16.16 fixed-point values,
// then fitted horizontally into the glyph's black box (A .. A + B), which the
// layout uses. Every query selects a font into one shared screen device
// context under one process-wide lock, so vectorizers on several threads never
// interleave on it; text elements take device contexts of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "graphics/raster/rasterizer_types.h"
#include "platform/fonts/fonts.h"
#include "text/font_params.h"
#include "text/vector_text.h"

namespace text {

class TWinVectorizer : public TVectorizer {
 public:
  core::TRef<TTextElementEx> CreateTextElement(const TFontParams& Font, const core::UString& Text) override;
  // Always true; the path is empty for a glyph without an outline.
  bool GetGlyphOutline(const TGlyphInfo& Glyph, raster::TPath& Path) override;
  TVectorFontMetrics GetFontMetrics(const TFontParams& Font) override;
  // TrueType, or device and vector fonts.
  bool CanVectorize(const TFontParams& Font) override;
};

// Installs TWinVectorizer as the process-wide vectorizer factory.
void InstallWinVectorizer();

// A glyph font id ("Arial:Bold,Italic") as a name and style bits: the style
// words may have leading tabs and spaces and are compared case-sensitively;
// an id without ":" has no style.
void ParseFontId(const core::UString& FontId, core::UString& Name, uint8_t& Style);
// The font id of Name and Style.
core::UString MakeFontId(const core::UString& Name, uint8_t Style);

// Appends the polygons of a platform outline buffer (polygon headers of type
// 24 with line, quadratic and cubic records, 16.16 points) to Path. Records
// that run past the buffer end the walk; a polygon header of another type is
// an internal error (assertion "GetGlyphOutline: don't exist HeaderType").
void AppendOutlineBuffer(const uint8_t* Buffer, size_t Size, raster::TPath& Path);
// Moves and compresses Path horizontally so that its points lie within the
// black box A .. A + B (see the header comment).
void FitOutlineToBlackBox(raster::TPath& Path, int32_t A, int32_t B);
// The outline of glyph GlyphIndex of the font selected into DC (unhinted,
// cubic, y down), fitted to its black box; empty when it has none.
void ExtractGlyphOutline(platform::HDC DC, uint16_t GlyphIndex, raster::TPath& Path);

}  // namespace text
