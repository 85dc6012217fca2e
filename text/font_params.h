// The font description the whole system passes around, and the routines that
// turn one into a platform font and measure text with it.
//
// Sizes are points; metrics and widths are pixels at the screen's resolution.
// Character positions are 1-based and count UTF-16 code units. Every platform
// font made for a measurement is selected, used, deselected and deleted
// within the call. All routines are safe to call from any thread; a device
// context passed in belongs to the caller's thread.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "platform/fonts/fonts.h"

namespace text {

enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TColorFill {
  raster::TFColor Color{};
  raster::TFColor BkColor{};
  bool Transparent = false;
};

struct TFontParams {
  core::UString Name;
  float Size = 0;     // points
  uint8_t Style = 0;  // fsBold | fsItalic | fsUnderline | fsStrikeOut
  raster::TFColor Color{};
  raster::TFColor BkColor{};
  bool Transparent = false;

  TColorFill Fill() const { return {Color, BkColor, Transparent}; }
};

struct TFontMetrics {
  int32_t Ascent = 0, Descent = 0, Height = 0;
  int32_t Reserved[3] = {0, 0, 0};
  bool operator==(const TFontMetrics&) const = default;
};

struct TTextExtent {
  int32_t Width = 0;          // advance plus overhangs
  int32_t Height = 0;         // font height
  int32_t LeftOverhang = 0;   // <= 0
  int32_t Inner = 0;          // Width - LeftOverhang - RightOverhang
  int32_t RightOverhang = 0;  // <= 0
  int32_t Ascent = 0, Descent = 0;
};

TColorFill MakeColorFill(raster::TFColor Color, raster::TFColor BkColor, bool Transparent);
// Equal flags and first colours, and equal second colours when the flag is clear.
bool SameColorFill(const TColorFill& A, const TColorFill& B);
TFontParams MakeFontParams(const core::UString& Name, float Size, uint8_t Style, raster::TFColor Color,
                           raster::TFColor BkColor, bool Transparent);
// Same name (exactly), size and style.
bool SameFontFace(const TFontParams& A, const TFontParams& B);
// SameFontFace and SameColorFill: the same text drawn the same way.
bool SameFontParams(const TFontParams& A, const TFontParams& B);
// The style bits as a number and back: the low four bits either way.
constexpr int32_t FontStyleToInt(uint8_t Style) { return Style & 0x0F; }
constexpr uint8_t IntToFontStyle(int32_t Value) { return uint8_t(Value & 0x0F); }
// "Bold,Italic,Underline,StrikeOut", the words of the bits set, in that order.
core::UString FontStyleWords(uint8_t Style);

void GetScreenDpi(int32_t& X, int32_t& Y);
// Always true. A name of 32 characters or more becomes "Arial".
bool FontParamsToLogFont(platform::TLogFont& LogFont, int32_t DpiY, const core::UString& Name, float Size,
                         uint8_t Style);
platform::HFONT CreateFontHandle(const core::UString& Name, int32_t DpiY, float Size, uint8_t Style);
// At the screen's resolution; the caller deletes the handle.
platform::HFONT CreateFontFromParams(const TFontParams& Font);
// Name, size and style of LogFont (colours left as they are).
void LogFontToFontParams(const platform::TLogFont& LogFont, int32_t DpiY, TFontParams& Font);

platform::TABC GetCharABC(platform::HDC DC, char16_t C);
void GetDCFontMetrics(TFontMetrics& Metrics, platform::HDC DC);
void GetFontParamsMetrics(TFontMetrics& Metrics, const TFontParams& Font);
// The advance of Text[Start .. Start + Count - 1] widened by the negative
// overhangs of its first and last characters; 0 for Start < 1 or Count < 1.
int32_t MeasureTextRun(platform::HDC DC, const core::UString& Text, int32_t Start, int32_t Count,
                       int32_t& LeftOverhang, int32_t& RightOverhang);
void GetTextExtent(TTextExtent& Extent, platform::HDC DC, const core::UString& Text, int32_t Start,
                   int32_t Count);
void GetTextExtentOfFont(TTextExtent& Extent, const TFontParams& Font, const core::UString& Text,
                         int32_t Start, int32_t Count);
core::TPoint CeilPoint(float X, float Y);
// Sets DC's text colour to Font's Color, and its background mode: transparent
// when Font is, else opaque with BkColor.
void ApplyTextColors(platform::HDC DC, const TFontParams& Font);
// The GDI colour value 0x00BBGGRR of a TFColor packed in the low three bytes of
// Colour (blue lowest); the high byte plays no part.
uint32_t RGBToColorRef(int32_t Colour);

// Selects a font made from Font into DC for the life of the guard.
class TSelectedFont {
 public:
  TSelectedFont(platform::HDC DC, const TFontParams& Font)
      : DC_(DC), Font_(CreateFontFromParams(Font)), Old_(platform::SelectFont(DC, Font_)) {}
  ~TSelectedFont() {
    platform::SelectFont(DC_, Old_);
    platform::DeleteFont(Font_);
  }
  TSelectedFont(const TSelectedFont&) = delete;
  TSelectedFont& operator=(const TSelectedFont&) = delete;
  platform::HFONT Font() const { return Font_; }

 private:
  platform::HDC DC_;
  platform::HFONT Font_;
  platform::HFONT Old_;
};

// A screen device context for the life of the guard.
class TScreenDC {
 public:
  TScreenDC() : DC_(platform::GetScreenDC()) {}
  ~TScreenDC() { platform::ReleaseDC(DC_); }
  TScreenDC(const TScreenDC&) = delete;
  TScreenDC& operator=(const TScreenDC&) = delete;
  operator platform::HDC() const { return DC_; }  // NOLINT(google-explicit-constructor)

 private:
  platform::HDC DC_;
};

}  // namespace text
