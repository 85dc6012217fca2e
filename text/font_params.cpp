/*
 * Converts font descriptions to platform fonts and back, and measures text with them. A
 * description becomes a TLogFont at a given resolution, then a handle, which TSelectedFont holds
 * in a device context while metrics or widths are read. The routines taking a DC measure with
 * whatever font is selected there; those taking a TFontParams set up a screen context and font
 * first, then call the former. The state kept between calls is the screen resolution, read once.
 */
#include "text/font_params.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

namespace text {

TColorFill MakeColorFill(raster::TFColor Color, raster::TFColor BkColor, bool Transparent) {
  return {Color, BkColor, Transparent};
}

// Compares R, G and B only, so nothing else a colour holds affects SameColorFill or
// SameFontParams.
static bool SameColor(const raster::TFColor& A, const raster::TFColor& B) {
  return A.R == B.R && A.G == B.G && A.B == B.B;
}

bool SameColorFill(const TColorFill& A, const TColorFill& B) {
  return A.Transparent == B.Transparent && SameColor(A.Color, B.Color) &&
         (A.Transparent || SameColor(A.BkColor, B.BkColor));
}

TFontParams MakeFontParams(const core::UString& Name, float Size, uint8_t Style, raster::TFColor Color,
                           raster::TFColor BkColor, bool Transparent) {
  return {Name, Size, Style, Color, BkColor, Transparent};
}

bool SameFontFace(const TFontParams& A, const TFontParams& B) {
  return A.Name == B.Name && A.Size == B.Size && A.Style == B.Style;
}

bool SameFontParams(const TFontParams& A, const TFontParams& B) {
  return SameFontFace(A, B) && SameColorFill(A.Fill(), B.Fill());
}

// The word at index n belongs to bit 1 << n, so the table must stay in the order of the fs
// constants. Style 5 gives "Bold,Underline"; 0 gives an empty string.
core::UString FontStyleWords(uint8_t Style) {
  static const char16_t* const kWords[] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
  core::UString out;
  for (int bit = 0; bit < 4; ++bit)
    if (Style & (1 << bit)) {
      if (!out.empty()) out += u',';
      out += kWords[bit];
    }
  return out;
}

void GetScreenDpi(int32_t& X, int32_t& Y) {
  // The screen's resolution is asked once: every font made from parameters
  // asks for it, and a screen context is made for the question.
  static const std::pair<int32_t, int32_t> dpi = [] {
    TScreenDC dc;
    return std::make_pair(platform::GetLogPixelsX(dc), platform::GetLogPixelsY(dc));
  }();
  // A resolution change while the program runs is not seen here.
  X = dpi.first;
  Y = dpi.second;
}

bool FontParamsToLogFont(platform::TLogFont& LogFont, int32_t DpiY, const core::UString& Name, float Size,
                         uint8_t Style) {
  LogFont = {};
  // The product in single precision, the factor in double, as stored sizes expect.
  float product = float(DpiY) * Size;
  // A size read from a file can be anything: NaN asks for the default height,
  // and the rest stays in the 32-bit range (the font layer clamps it further).
  const double height = std::nearbyint(double(product) * (1.0 / 72));
  // Negative by GDI convention: the em height is meant, not the cell height. 12 points at 96 DPI
  // give 1152 / 72 = 16, stored as -16. Clamping to -INT32_MAX, not INT32_MIN, keeps the negation
  // in range.
  LogFont.lfHeight =
      std::isnan(height) ? 0 : -int32_t(std::clamp(height, -double(INT32_MAX), double(INT32_MAX)));
  LogFont.lfWeight = (Style & fsBold) ? 700 : 0;
  LogFont.lfItalic = (Style & fsItalic) ? 1 : 0;
  LogFont.lfUnderline = (Style & fsUnderline) ? 1 : 0;
  LogFont.lfStrikeOut = (Style & fsStrikeOut) ? 1 : 0;
  LogFont.lfCharSet = platform::kDefaultCharset;
  LogFont.lfQuality = platform::kProofQuality;
  const std::u16string_view name =
      Name.size() >= 32 ? std::u16string_view(u"Arial") : std::u16string_view(Name);
  // At most 31 units are copied, so the last element keeps the zero from the reset above and ends
  // the name.
  for (size_t i = 0; i < name.size() && i < 31; ++i) LogFont.lfFaceName[i] = name[i];
  return true;
}

platform::HFONT CreateFontHandle(const core::UString& Name, int32_t DpiY, float Size, uint8_t Style) {
  platform::TLogFont lf;
  FontParamsToLogFont(lf, DpiY, Name, Size, Style);
  return platform::CreateFontIndirectW(lf);
}

platform::HFONT CreateFontFromParams(const TFontParams& Font) {
  int32_t x = 0, y = 0;
  GetScreenDpi(x, y);
  return CreateFontHandle(Font.Name, y, Font.Size, Font.Style);
}

void LogFontToFontParams(const platform::TLogFont& LogFont, int32_t DpiY, TFontParams& Font) {
  size_t n = 0;
  while (n < 31 && LogFont.lfFaceName[n]) ++n;
  Font.Name.assign(LogFont.lfFaceName, n);
  // Undoes the height formula, but whole-pixel rounding is not recovered: 10 points at 96 DPI are
  // stored as -13 and come back as 9.75. A positive lfHeight yields a negative size.
  Font.Size = DpiY > 0 ? float(-LogFont.lfHeight / (DpiY / 72.0)) : 0;
  Font.Style = uint8_t((LogFont.lfWeight > 699 ? fsBold : 0) | (LogFont.lfItalic ? fsItalic : 0) |
                       (LogFont.lfUnderline ? fsUnderline : 0) | (LogFont.lfStrikeOut ? fsStrikeOut : 0));
}

platform::TABC GetCharABC(platform::HDC DC, char16_t C) {
  platform::TABC abc;
  // On failure the widths are zeroed, which MeasureTextRun takes as no overhang.
  if (!platform::GetCharABCWidthsW(DC, C, C, &abc)) abc = {};
  return abc;
}

void GetDCFontMetrics(TFontMetrics& Metrics, platform::HDC DC) {
  Metrics = {};
  platform::TTextMetric tm;
  if (!platform::GetTextMetricsW(DC, tm)) return;
  Metrics.Ascent = tm.tmAscent;
  Metrics.Descent = tm.tmDescent;
  Metrics.Height = tm.tmHeight;
}

void GetFontParamsMetrics(TFontMetrics& Metrics, const TFontParams& Font) {
  TScreenDC dc;
  // Declared after dc, so it is destroyed first: the font is deselected and deleted while the
  // context still exists.
  TSelectedFont selected(dc, Font);
  GetDCFontMetrics(Metrics, dc);
}

int32_t MeasureTextRun(platform::HDC DC, const core::UString& Text, int32_t Start, int32_t Count,
                       int32_t& LeftOverhang, int32_t& RightOverhang) {
  LeftOverhang = RightOverhang = 0;
  const int32_t length = int32_t(Text.size());
  if (Start < 1 || Start > length) return 0;
  // Subtracting from length, rather than adding Start and Count, avoids overflow when a caller
  // passes a huge Count to mean the rest of the text.
  if (Count > length - Start + 1) Count = length - Start + 1;
  if (Count < 1) return 0;
  const char16_t* chars = Text.data() + (Start - 1);
  LeftOverhang = GetCharABC(DC, chars[0]).abcA;
  RightOverhang = GetCharABC(DC, chars[Count - 1]).abcC;
  int32_t cx = 0, cy = 0;
  platform::GetTextExtentPoint32W(DC, chars, Count, cx, cy);
  // Only negative bearings, where ink leaves the advance box, widen the result. An extent of 100
  // with bearings -2 and -3 returns 105; positive bearings are reported as 0.
  if (LeftOverhang < 0)
    cx -= LeftOverhang;
  else
    LeftOverhang = 0;
  if (RightOverhang < 0)
    cx -= RightOverhang;
  else
    RightOverhang = 0;
  return cx;
}

void GetTextExtent(TTextExtent& Extent, platform::HDC DC, const core::UString& Text, int32_t Start,
                   int32_t Count) {
  Extent = {};
  Extent.Width = MeasureTextRun(DC, Text, Start, Count, Extent.LeftOverhang, Extent.RightOverhang);
  Extent.Inner = Extent.Width - Extent.LeftOverhang - Extent.RightOverhang;
  platform::TTextMetric tm;
  // If this fails, the vertical fields stay 0 while the widths above are kept.
  if (platform::GetTextMetricsW(DC, tm)) {
    Extent.Height = tm.tmHeight;
    Extent.Ascent = tm.tmAscent;
    Extent.Descent = tm.tmDescent;
  }
}

void GetTextExtentOfFont(TTextExtent& Extent, const TFontParams& Font, const core::UString& Text,
                         int32_t Start, int32_t Count) {
  TScreenDC dc;
  TSelectedFont selected(dc, Font);
  GetTextExtent(Extent, dc, Text, Start, Count);
}

// Rounds towards positive infinity: 2.1 gives 3 and -2.1 gives -2. Both results must fit in 32
// bits for the casts to be defined.
core::TPoint CeilPoint(float X, float Y) { return {int32_t(std::ceil(X)), int32_t(std::ceil(Y))}; }

void ApplyTextColors(platform::HDC DC, const TFontParams& Font) {
  platform::SetTextColor(DC, raster::FColorToColorRef(Font.Color));
  // A transparent font leaves the context's background colour as it was.
  if (Font.Transparent) {
    platform::SetBkMode(DC, platform::kTransparentBk);
  } else {
    platform::SetBkMode(DC, platform::kOpaqueBk);
    platform::SetBkColor(DC, raster::FColorToColorRef(Font.BkColor));
  }
}

uint32_t RGBToColorRef(int32_t Colour) { return raster::ColorToColorRef(uint32_t(Colour)); }

}  // namespace text
