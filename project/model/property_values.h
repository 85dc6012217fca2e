// Property values of object blocks read from and written to their text:
// Booleans ("1" and "0"), floats, integer and float tuples, colours, font
// styles and the "TextWithSize:" picture name. A missing item or a text that
// does not parse gives the default; nothing raises. Number texts are read and
// written the same whatever the process locale.
//
// Colour texts are "#RRGGBB" or decimal components "R,G,B[,A]" (see
// core::ByteStringToColor); the COLORREF conversions are raster's
// (FColorToColorRef, ColorRefToFColorA).
// Threads: any; the items are only read.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/float_geometry.h"
#include "graphics/raster/color_types.h"
#include "ini/ini_document.h"

namespace project {

// The colour of Item as A << 24 | R << 16 | G << 8 | B (alpha 255 unless the
// text gives one); Default when Item is nil or its text does not parse.
raster::TColor32 IniItemGetColor(const ini::TIniItem* Item, raster::TColor32 Default);
// The same cut to red, green and blue.
raster::TFColor IniItemGetRGB(const ini::TIniItem* Item, raster::TFColor Default);

// "1" or "0".
core::UString BoolToIniText(bool Value);
// True only for the text "1" exactly (not "true", " 1" or "").
bool IsIniTrue(std::u16string_view Text);
// Value in fixed notation with 6 decimals, trailing zeros removed and the
// point too when no decimals remain: 2.5 gives "2.5", 3.0 "3", -0.0000001
// "-0". A point, never a comma.
core::UString FloatToIniText(double Value);
// A number whose decimal separator may be "," or ".", cut to at most three
// characters after the first separator ("12,345" 12.345, "1.23456" 1.234);
// 0 when the rest does not convert.
float ParseLooseFloat(std::u16string_view Text);

// Three comma-separated floats; Default unless the text has exactly three
// parts. A part that is no number (or beyond single precision) is Default's
// component.
core::T3DPoint IniItemGetFloat3(const ini::TIniItem* Item, const core::T3DPoint& Default = {0, 0, 0});

struct TFloat4 {
  float V[4] = {0, 0, 0, 0};
};
// Four comma-separated floats; Default unless the text has exactly four
// parts; a part that is no number is Default's component.
TFloat4 IniItemGetFloat4(const ini::TIniItem* Item, const TFloat4& Default);

struct TIntPair {
  int32_t X = 0, Y = 0;
  bool operator==(const TIntPair&) const = default;
};
// Two comma-separated integers; Default unless the text has exactly two
// parts; a part that is no integer is Default's component.
TIntPair IniItemGetIntPair(const ini::TIniItem* Item, const TIntPair& Default);

struct TFloatPair {
  float X = 0, Y = 0;
};
// Two comma-separated floats of the key Name of List (nil allowed), as above.
TFloatPair ReadFloatPair(const ini::TIniList* List, const core::UString& Name, const TFloatPair& Default);

// The RGB triple of a colour number (red in the lowest byte): B from bits
// 16..23, G from 8..15, R from 0..7.
raster::TFColor ColorToRGB(uint32_t Color);

// Font style bits.
enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
// The style bits of a comma list of "Bold", "Italic", "Underline" and
// "StrikeOut" (parts compared exactly, untrimmed; others ignored): "Bold,Italic"
// gives 3, "Bold, Italic" 1; 0 for a nil item or an empty text.
uint8_t FontStyleFromText(const ini::TIniItem* Item);
inline uint8_t ReadFontStyle(const ini::TIniItem* Item) { return FontStyleFromText(Item); }
// The same for the older stored words "fsBold", "fsItalic", "fsUnderline" and
// "fsStrikeOut" of the key Name of List (nil allowed).
uint8_t FontStyleFromSetText(const ini::TIniList* List, const core::UString& Name);

// The prefix of a picture name drawn as a text of a given size.
inline constexpr char16_t kTextWithSizePicturePrefix[] = u"TextWithSize:";
// The largest side of a "TextWithSize:" picture.
constexpr int32_t kMaxTextWithSizeSide = 16384;
// "TextWithSize:" W ":" H ":" text, the text running to the end (colons
// included). Blanks opening a field are skipped; a size that is no decimal
// integer reads 0. False (the outputs still filled) when Name lacks the prefix
// or a size lies outside 1 .. kMaxTextWithSizeSide.
bool ParseTextWithSize(std::u16string_view Name, int32_t& Width, int32_t& Height, core::UString& Text);

}  // namespace project
