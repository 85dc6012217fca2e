// Slide comments of projects of revisions 1 to 9, background picture sizes,
// and the text measuring that the conversion rules use.
//
// Texts are measured with the process's text vectorizer (the platform's
// shaping text elements when none is installed): a font's height is its
// ascent plus descent at the size, the line height that of "Wg". Windows
// family names resolve through the font layer ("Arial", "MS Sans Serif" and
// "Microsoft Sans Serif" to the metric-compatible Liberation Sans).
//
// Every quotient guards a zero divisor: a zero line height, show size or
// font size gives the sizes and keys stated below, never a non-finite
// number. Numbers are written as the INI model's float text whatever the
// process locale.
// Threads: the thread that owns the document; measuring takes the font
// layer's own locks.
#pragma once

#include <cstdint>

#include "core/string_list.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "ini/ini_document.h"
#include "text/font_params.h"

namespace project {

// Text measuring input. Lines are borrowed.
struct TInParams {
  text::TFontParams Font;  // name, size (points), style bits; colours zero
  core::TStringList* Lines = nullptr;
  int32_t LineSpacing = 0;  // added between lines, at the measuring scale
  uint8_t Alignment = 1;    // 0 left, 1 centre, 2 right
};

// A comment style.
struct TTextCommentParams {
  TInParams In;
  float ShadowSize = 0;      // of the shadow record
  int32_t SpreadIndex = 0;   // of the shadow record
  raster::TFColor ShadowColor{};
  double ShadowOpacity = 100;
  bool ShadowEnabled = true;
  double ShadowAngle = 45;
  double ShadowDistance = 0;
  raster::TFColor TextColor{};
  bool Blur = false;
};

// Comment positions.
enum TPositionCode : int32_t {
  pcLeftTop = 0, pcTop = 1, pcRightTop = 2, pcRight = 3, pcRightBottom = 4,
  pcBottom = 5, pcLeftBottom = 6, pcLeft = 7, pcCenter = 8
};

struct TTextSize {
  int32_t Width = 0, Height = 0;  // pixels
  int32_t LineHeight = 0;         // pixels: the height of "Wg"
};

// Position and centre of a nine-position placement in percent of the frame
// (x, y each), the object kept Offset percent from the edges; code 8 and any
// other give (0, 0) and (0, 0).
struct TPlacement {
  float PositionX = 0, PositionY = 0, CenterX = 0, CenterY = 0;
};
TPlacement PlaceByPosition(int32_t Code, float Offset);

// Appends the lines of an INI text value to Lines: one leading and then one
// trailing double quote dropped (values of two or more characters), an
// empty value read as one blank, "^&" ending a line and any other "^" pair
// kept as it stands.
void SplitTextLines(const core::UString& Value, core::TStringList* Lines);

// The size of Params' lines measured at twice the font size and halved:
// the widest line's width, the sum of the line heights with the spacing
// between lines, and the "Wg" height. (0, 0) for no lines. All zero when no
// text element can be made.
TTextSize MeasureCommentText(const TInParams& Params);
// MeasureCommentText of the lines of a text value (SplitTextLines).
TTextSize MeasureTextValue(float FontSize, const core::UString& Value, const core::UString& FontName,
                           uint8_t FontStyle, uint8_t Alignment);

// The first "Text" block with "IsComment" 1 below List, depth-first, not
// entering keyframe blocks; nil when none (also for a nil List).
ini::TIniObject* FindCommentObject(ini::TIniList* List);

struct TCommentStyleResult {
  int32_t PositionCode = pcTop;
  float Offset = 0;          // percent of the frame width x 2 (show mode)
  core::UString DefaultText; // show mode
};

// Reads the comment style of Section (slide mode: its own keys; show mode:
// the "opt_" keys of "main") into Params. Show mode also answers the offset
// and the default text and writes the show-wide "Comment_" keys into the
// document's "main". ShowWidth and ShowHeight are the frame's pixels; a zero
// one gives an offset and a line height of 0.
void ReadCommentStyle(ini::TIniFile* Document, ini::TIniList* Section, TTextCommentParams& Params,
                      TCommentStyleResult& Result, int32_t ShowWidth, int32_t ShowHeight, bool SlideMode);

// Creates or updates the section's comment object from Params: its text
// (unless TextGiven), measured size in percent of the frame, style keys
// (when WriteStyle, or always for a new object) and first keyframe.
void AddTextComment(ini::TIniList* Section, int32_t PositionCode, float Offset, float LineHeightPercent,
                    float Aspect, const TTextCommentParams& Params, bool WriteStyle, bool TextGiven,
                    const core::UString& Name);

// The pixel size of a picture file as its header holds it, in full (a PNG or
// BMP side may pass 16 bits); (0, 0) when it cannot be read or a side passes
// 31 bits.
void GetPictureFileSize(const core::UString& FileName, int32_t& Width, int32_t& Height);

// Writes "bsize" ("opt_bsize" in show mode) of Section: the size of the
// picture "bname" in percent of the frame, at least 5; 10 when the picture
// cannot be found or read. A picture missing where it is named is looked for
// beside the project file.
void ConvertBackgroundPicture(ini::TIniList* Section, const core::UString& ProjectFileName, int32_t ShowWidth,
                              int32_t ShowHeight, bool SlideMode);

}  // namespace project
