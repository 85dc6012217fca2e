// Vector text: a read-only block of text lines as glyphs, each with its
// metrics, its pen position and its outline; the vectorizer through which
// vector text gets shaped lines, outlines and font metrics from the platform;
// and the text producer, which lays the lines out and fills the outlines into
// a 32-bit bitmap.
//
// Units. A vector text is in font pixels: the platform's pixels for the font
// at its TFontParams size on the screen device. x points right, y down; each
// outline is relative to its glyph's pen position on the baseline (points
// above the baseline have negative y). The producer multiplies font pixels by
// a scale to get bitmap pixels.
//
// Threads: a vector text is immutable once made and a producer belongs to one
// thread at a time. Vectorizers serialise their use of the shared platform
// state, so several threads may each use their own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/float_geometry.h"
#include "core/list.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"
#include "graphics/raster/raster_helper.h"
#include "graphics/raster/rasterizer_types.h"
#include "text/font_params.h"
#include "text/text_element.h"

namespace text {

struct TVectorFontMetrics {
  int32_t Ascent = 0;           // font pixels above the baseline
  int32_t Descent = 0;          // below it
  float UnderlinePosition = 0;  // top edge of the bar, upwards from the baseline
  float UnderlineSize = 0;
  float StrikeoutPosition = 0;
  float StrikeoutSize = 0;
  bool operator==(const TVectorFontMetrics&) const = default;
};

// One line's extent in font pixels; a fresh record is all zero.
struct TLineBounds {
  int32_t LeftBearing = 0;   // minus the ink overhang left of the origin (<= 0)
  int32_t Extent = 0;        // Advance - LeftBearing - RightBearing
  int32_t RightBearing = 0;  // minus the ink overhang right of the advance (<= 0)
  int32_t Advance = 0;
  int32_t Ascent = 0, Descent = 0;  // the largest of the line's glyphs
  int32_t Height = 0;               // Ascent + Descent
  bool operator==(const TLineBounds&) const = default;
};

// One glyph as placed in its line: the metric fields of its TGlyphInfo, then
// its pen position X from the line origin.
struct TGlyphMetrics {
  int32_t A = 0, B = 0, C = 0;
  int32_t Advance = 0;
  int32_t Ascent = 0, Descent = 0;
  int32_t Height = 0;
  int32_t X = 0;
  bool operator==(const TGlyphMetrics&) const = default;
};

// Accumulates TLineBounds glyph by glyph (the rule shared by every vector
// text): Add each glyph's pen position, widths, ascent and descent, then
// Finish with the text's font metrics (used for a line without glyphs).
class TLineBoundsBuilder {
 public:
  void Add(int32_t X, int32_t A, int32_t B, int32_t C, int32_t Ascent, int32_t Descent);
  TLineBounds Finish(const TVectorFontMetrics& FontMetrics) const;

 private:
  TLineBounds Bounds_;
  int64_t MinInk_ = 2147483647, MaxInk_ = -2147483647, MinPen_ = 2147483647, MaxEnd_ = -2147483647;
};

// The laid-out lines of a vector text at scale S and line spacing G (bitmap
// pixels): per line its rectangle (origin-relative) and position, the block
// size W x H and the four ink margins.
struct TTextLayout {
  std::vector<core::TRect> Rects;
  std::vector<core::TFloatPoint> Positions;
  double Width = 0, Height = 0;
  double Top = 0, Bottom = 0, Left = 0, Right = 0;
};

class TVectorText : public core::TRefObject {
 public:
  int32_t LineCount = 0;
  TVectorFontMetrics FontMetrics;

  // Lines and glyphs count from 0; an index out of range answers an empty
  // result (zero record, no glyphs, empty path).
  virtual TLineBounds GetLineBounds(int32_t Line) = 0;
  virtual int32_t GetGlyphCount(int32_t Line) = 0;
  // Replaces Path's points with the glyph's outline.
  virtual void GetGlyphPath(int32_t Line, int32_t Glyph, raster::TPath& Path) = 0;
  virtual TGlyphMetrics GetGlyphMetrics(int32_t Line, int32_t Glyph) = 0;

  // Fills Layout for scale S and line spacing G (each unit adds half a
  // percent of the line height before every line but the first).
  void Layout(double S, float G, TTextLayout& Layout);
  // Size of the bitmap the producer renders (border included), each side at
  // least 1 pixel.
  void GetSize(double Scale, float LineSpacing, float& Width, float& Height);
  // The rectangle the laid-out lines occupy inside that bitmap.
  core::TFloatRect GetTextRect(double Scale, float LineSpacing);
  // (Ascent + Descent) * Scale.
  double GetLineHeight(double Scale) const;
};

class TVectorizer : public core::TRefObject {
 public:
  // A text element that has shaped Text in Font (substitution included) and
  // lists its glyphs; nil when nothing can be made.
  virtual core::TRef<TTextElementEx> CreateTextElement(const TFontParams& Font,
                                                       const core::UString& Text) = 0;
  // The outline of one glyph (empty for a glyph without one).
  virtual bool GetGlyphOutline(const TGlyphInfo& Glyph, raster::TPath& Path) = 0;
  virtual TVectorFontMetrics GetFontMetrics(const TFontParams& Font) = 0;
  // Whether outlines can be had for the font.
  virtual bool CanVectorize(const TFontParams& Font) = 0;
};

// The process-wide vectorizer factory: nil until the platform part installs
// one (InstallWinVectorizer). Installing is for start-up (and tests).
using TCreateVectorizerFunc = core::TRef<TVectorizer> (*)();
void SetCreateVectorizer(TCreateVectorizerFunc Func);
// A new vectorizer owned by the caller, or nil when no factory is installed.
core::TRef<TVectorizer> CreateVectorizer();

// Built directly from a font and text lines; owns its vectorizer and its
// elements (one per line).
class TSimpleVectorText : public TVectorText {
 public:
  TSimpleVectorText();

  core::TRef<TVectorizer> Vectorizer;
  core::TList* Elements;  // of TTextElementEx, owned

  TLineBounds GetLineBounds(int32_t Line) override;
  int32_t GetGlyphCount(int32_t Line) override;
  void GetGlyphPath(int32_t Line, int32_t Glyph, raster::TPath& Path) override;
  TGlyphMetrics GetGlyphMetrics(int32_t Line, int32_t Glyph) override;

 protected:
  void Dispose() override;

 private:
  TTextElementEx* Element(int32_t Line) const;
};

// Nil when no vectorizer factory is installed.
core::TRef<TSimpleVectorText> CreateVectorText(const TFontParams& Font, core::TStringList* Lines);

// Line rectangles for hit testing, without an object per rectangle.
struct TRectList {
  std::vector<core::TRect> Items;  // capacity: 0, 4, then doubling
  int32_t Count = 0;

  void Clear();
  // The index, or -1 (nothing added) for an empty rectangle.
  int32_t Add(const core::TRect& Rect);
  // Left <= X < Right and Top <= Y < Bottom for some rectangle.
  bool Contains(int32_t X, int32_t Y) const;
};
void OffsetRect(core::TRect& Rect, int32_t Dx, int32_t Dy);

// A copy of a TRectList that travels with an image as an attached tag.
class TRectListWrapper : public core::TRefObject {
 public:
  explicit TRectListWrapper(const TRectList& List) : List(List) {}
  TRectList List;
};

// The largest bitmap side and area the producer renders; larger requests
// (huge scales, thousands of lines) answer nil.
constexpr int32_t kMaxTextBitmapSide = 16384;
constexpr int64_t kMaxTextBitmapPixels = int64_t(8192) * 8192;

class TTextProducer : public core::TRefObject {
 public:
  using TProgressEvent = core::TKeptMethod<void(TTextProducer* Sender, bool& Stop)>;

  TVectorText* VectorText = nullptr;  // owned when OwnsVectorText
  bool OwnsVectorText = false;
  core::TRef<raster::TRasterHelper> RasterHelper;  // made on the first render, kept
  core::TFloatPoint DrawOffset;
  float DrawScale = 0;
  TRectList LineRects;
  float LineSpacing = 0;
  uint8_t Align = 0;  // 0 left, 1 centre, 2 right
  TProgressEvent OnProgress;

  // Releases the current text when owned; owns the new one when Own is set
  // and it is not nil.
  void SetVectorText(TVectorText* Text, bool Own);
  core::TRef<raster::TImage> RenderBitmap(raster::TColor32 Color, raster::TColor32 BkColor, double Scale);
  // A new image (the caller's) of the text in Color over BkColor, named Name;
  // LineRects then holds the line rectangles. A render stopped through
  // OnProgress answers the part drawn. Nil without a text, for a scale that is
  // not a finite positive number, or for a bitmap beyond the limits above.
  core::TRef<raster::TImage> RenderBitmapEx(raster::TColor32 Color, raster::TColor32 BkColor, double Scale,
                                            bool Underline, bool StrikeOut, core::TFloatPoint Offset,
                                            const core::UString& Name);

 protected:
  void Dispose() override;

 private:
  core::TFloatPoint Transform(core::TFloatPoint P);
  void FillBar(const TLineBounds& Bounds, float Position, float Size);
  bool Progress();
  raster::TPath Path_;  // reused for every glyph
};

// "Arial", 72 points, no style, black on white, transparent.
const TFontParams& DefaultFontParams();
inline constexpr char16_t kDefaultText[] = u"Text";

}  // namespace text
