// Text keys and the text bitmap store. A text key names a text image by
// everything needed to draw it:
//   "Text: " font ":" scale ":" offset x ":" offset y ":" style words ":"
//   align ":" relative size ":" line spacing ":" quoted lines
// Numbers are written in fixed notation with "." (locale-independent), up to
// 6 decimals (line spacing 2), trailing zeros and a bare "." removed. Keys
// travel case-encoded (EncodeTextCase) and are decoded before parsing.
//
// A TTextBitmapStore renders its text with the text producer when level 0 is
// first asked for: white text whose alpha is the coverage, with the line
// rectangles attached to the store as a TRectListWrapper tag.
//
// Threads: LoadVectorText and rendering may run on any thread (the vectorizer
// and the font cache serialise what they share); a store is rendered by one
// thread at a time (the store's level lock).
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/sys_image.h"
#include "text/file_accessor.h"
#include "text/font_params.h"
#include "text/vector_text.h"

namespace text {

struct TTextParams {
  core::UString FontName;
  uint8_t Style = 0;  // fsBold | fsItalic | fsUnderline | fsStrikeOut
  uint8_t Align = 0;  // 0 left, 1 centre, 2 right
  int32_t LineSpacing = 0;
  raster::TColor32 Color = 0;  // not part of the key
  double Scale = 1;            // font pixels to image pixels
  double RelativeSize = 1;     // recorded by the scene; only part of the key
  core::TFloatPoint Offset;    // added to every line position
};

// "Arial", style 0, centred, spacing 0, white, scale 1, relative size 1, offset 0.
const TTextParams& DefaultTextParams();

inline constexpr char16_t kTextKeyPrefix[] = u"Text: ";
// Bounds that a parsed key's numbers are brought into (a key is outside
// input): a scale outside (0, kMaxTextKeyScale] or not finite is the default,
// offsets are limited to +-kMaxTextKeyOffset, line spacing to the range below.
constexpr double kMaxTextKeyScale = 64;
constexpr double kMaxTextKeyOffset = 1e6;
constexpr int32_t kMinTextKeyLineSpacing = -200;
constexpr int32_t kMaxTextKeyLineSpacing = 10000;

core::UString BuildTextKey(const TTextParams& Params, core::TStringList* Lines);
// Key must be decoded. Appends the lines; fields the key lacks leave Params
// as they are; an invalid number takes DefaultTextParams' value (1.0 for the
// relative size).
void ParseTextKey(const core::UString& Key, core::TStringList* Lines, TTextParams& Params);
// "VectTxt2: " + fields 0, 4 and 8 of the text key, verbatim (case encoding
// carries over).
core::UString TextKeyToVectorTextKey(const core::UString& TextKey);
// Name and style from Params; the other fields of Font stay.
void FontParamsFromTextParams(TFontParams& Font, const TTextParams& Params);
// The number text of the key fields: fixed, Decimals digits, trailing zeros
// and "." removed ("1.5", "2", "-0.25").
core::UString FormatKeyNumber(double Value, int32_t Decimals);

// Turns an (encoded) text key into its cached vector text, read from the
// accessor's "VectTxt2: " entry when it has one, else built from the installed
// fonts; missing glyph caches are loaded through the accessor. Answers the
// pixel size (Ceil of GetSize) and fills Text and Params; (0, 0) and nil Text
// when nothing could be built or the entry is unreadable (logged).
raster::TSize LoadVectorText(const core::UString& TextKey, TFileAccessor* Accessor,
                             core::TRef<TVectorText>& Text, TTextParams& Params);

class TTextBitmapStore : public raster::TSysBitmapStore {
 public:
  // Takes a reference of its own of Text.
  TTextBitmapStore(const core::UString& TextKey, raster::TSize Size, raster::TPixelFormat* Format,
                   TVectorText* Text, const TTextParams& Params);

  TVectorText* VectorText() const { return VectorText_.Get(); }
  const TTextParams& TextParams() const { return Params_; }

  // GetSize of the text at the parameters' scale and line spacing.
  void GetTextSize(float& Width, float& Height);
  // GetTextRect at Scale (0: the parameters' scale).
  core::TFloatRect GetTextRect(double Scale);
  double GetLineHeight();

 protected:
  void Dispose() override;
  // Level 0: the text rendered now (and a line-rectangle tag added); others none.
  raster::TMipLevelData LoadLevel(int32_t Index) override;

 private:
  core::TRef<TVectorText> VectorText_;
  TTextParams Params_;
};

// A text bitmap store for a text key (through LoadVectorText), wrapped in an
// image; nil when the key gives no text. For the scene's image loader.
core::TRef<raster::TImage> CreateTextImage(const core::UString& TextKey, TFileAccessor* Accessor);

}  // namespace text
