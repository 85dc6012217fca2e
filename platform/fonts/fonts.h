// The GDI font calls the text layer makes, answered from FreeType (metrics,
// glyph images), HarfBuzz (glyph placement and shaping) and fontconfig (which
// file a face name means, and what it covers).
//
// A font handle is made from a LOGFONT: the face name is trimmed, mapped
// through the alias table (the usual Windows family names to metric-compatible
// Debian families) and matched with fontconfig, which always answers some
// face, as the Windows font mapper does; FontFaceInstalled tells whether the
// answer really is the requested family. A negative lfHeight is the em size in
// pixels, a positive one the cell height (ascent + descent).
//
// Metrics follow the GDI rules for outline fonts: ascent and descent are the
// OS/2 table's Windows ascent and descent scaled to the em size, advances are
// whole pixels (HarfBuzz at a scale of one unit per pixel), and the A, B, C
// widths of a glyph are its left bearing, ink width and the rest of its
// advance. The resolution is 96 dots per inch.
//
// Handles are pointers to objects of this layer; nil is "no handle", and every
// call answers its failure result for one. A device context of this layer only
// selects a font (and, for drawing, a 32-bit pixel target); it belongs to one
// thread at a time. Font handles may be used from several threads once made.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

class TFontObject;
class TFontDC;
using HFONT = TFontObject*;
using HDC = TFontDC*;

constexpr uint8_t kDefaultCharset = 1;
constexpr uint8_t kProofQuality = 2;
constexpr int32_t kLogPixels = 96;
// The largest em size in pixels a font is made at: any larger height gives
// the font of this em size.
constexpr int32_t kMaxEmPixels = 16384;
// The widest extent in pixels a text measures: a longer run of a large font
// measures this much, so that sums with overhangs and pen positions stay in
// 32 bits (no picture or line is anywhere near it).
constexpr int32_t kMaxTextExtent = 1 << 28;

struct TLogFont {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char16_t lfFaceName[32] = {};
};

constexpr uint8_t kTmpfFixedPitchClear = 1;  // bit 0 of tmPitchAndFamily: set for proportional fonts

struct TTextMetric {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
  char16_t tmDefaultChar = 0;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
};

struct TABC {
  int32_t abcA = 0;
  uint32_t abcB = 0;
  int32_t abcC = 0;
};

// One covered range. Unlike the GDI structure, the first code point is 32-bit,
// so ranges beyond the Basic Multilingual Plane (emoji) are reported too.
struct TWCRange {
  uint32_t wcLow = 0;
  uint16_t cGlyphs = 0;
};

constexpr uint32_t kGcpReorder = 0x0002;
constexpr uint32_t kGcpGlyphShape = 0x0010;
constexpr uint32_t kGcpDiacritic = 0x0100;
constexpr uint32_t kGcpLigate = 0x0020;
constexpr uint32_t kGcpClassIn = 0x00080000;
constexpr uint8_t kGcpClassLatin = 1;
constexpr uint8_t kGcpClassRtl = 2;
constexpr uint32_t kGgiMarkNonexistingGlyphs = 1;
constexpr uint16_t kMissingGlyphMark = 0xFFFF;
constexpr uint32_t kGdiError = 0xFFFFFFFF;

// GCP_RESULTSW. Every array may be nil; the caller sizes them: lpOrder,
// lpCaretPos for the character count; lpDx, lpClass, lpGlyphs for nGlyphs
// entries. lpOrder[i] is the output position of character i's (first) glyph;
// the output is in visual order when kGcpReorder is given; lpClass holds the
// class of each output position (kGcpClassRtl for right-to-left text).
// When nothing but lpOrder (and lpCaretPos) is asked for, the text is not
// shaped: lpOrder then holds each character's visual position.
// lpLevels (in, may be nil) holds the embedding level of each character, as
// the caller's bidirectional resolution gives it: with kGcpReorder, runs of one
// level are shaped in their level's direction (odd: right to left) and put in
// visual order by it. Without levels the line is one left-to-right run: this
// layer resolves no levels of its own.
struct TGcpResults {
  uint32_t lStructSize = 64;
  const uint8_t* lpLevels = nullptr;
  char16_t* lpOutString = nullptr;
  uint32_t* lpOrder = nullptr;
  int32_t* lpDx = nullptr;
  int32_t* lpCaretPos = nullptr;
  uint8_t* lpClass = nullptr;
  uint16_t* lpGlyphs = nullptr;
  uint32_t nGlyphs = 0;  // in: room in lpDx, lpClass, lpGlyphs; out: glyphs made
  int32_t nMaxFit = 0;
};

// The bidirectional class of a code point, from the Unicode Character
// Database (DerivedBidiClass; table generated by scripts/gen_bidi_classes.py;
// the class values are those of the bidirectional algorithm's usual
// numbering, below). Code points not assigned yet take their block's default
// (R, AL, ET, BN or L). The isolate controls U+2066..U+2069 are ON: the level
// resolution has no isolates.
enum TBidiCharClass : uint8_t {
  kBidiON = 0,
  kBidiL = 1,
  kBidiR = 2,
  kBidiAN = 3,
  kBidiEN = 4,
  kBidiAL = 5,
  kBidiNSM = 6,
  kBidiCS = 7,
  kBidiES = 8,
  kBidiET = 9,
  kBidiBN = 10,
  kBidiS = 11,
  kBidiWS = 12,
  kBidiB = 13,
  kBidiRLO = 14,
  kBidiRLE = 15,
  kBidiLRO = 16,
  kBidiLRE = 17,
  kBidiPDF = 18,
};
TBidiCharClass GetBidiCharClass(uint32_t CodePoint);
// The classes of the Basic Multilingual Plane, indexed by code point (65,536
// entries; made on first use, read-only afterwards, so any thread may read
// it): for callers that classify every character of a line.
const TBidiCharClass* BmpBidiCharClasses();

HFONT CreateFontIndirectW(const TLogFont& LogFont);
void DeleteFont(HFONT Font);
// Whether the face the handle uses is the family its name asked for (through
// the alias table), rather than the mapper's stand-in.
bool FontFaceInstalled(HFONT Font);

// A screen device context (GetDC of the desktop) and its release.
HDC GetScreenDC();
void ReleaseDC(HDC DC);
// Selects Font and answers the font selected before (nil at first).
HFONT SelectFont(HDC DC, HFONT Font);
int32_t GetLogPixelsX(HDC DC);
int32_t GetLogPixelsY(HDC DC);

bool GetTextMetricsW(HDC DC, TTextMetric& Metrics);
// otmsUnderscorePosition (negative below the baseline) and otmsUnderscoreSize.
bool GetOutlineUnderscore(HDC DC, int32_t& Position, int32_t& Size);
bool GetCharABCWidthsW(HDC DC, uint32_t First, uint32_t Last, TABC* Widths);
bool GetCharABCWidthsI(HDC DC, uint32_t First, uint32_t Count, const uint16_t* Glyphs, TABC* Widths);
bool GetTextExtentPoint32W(HDC DC, const char16_t* Text, int32_t Count, int32_t& Cx, int32_t& Cy);
// Count glyph indices; a character the font lacks gives kMissingGlyphMark with
// kGgiMarkNonexistingGlyphs, else glyph 0. kGdiError on failure.
uint32_t GetGlyphIndicesW(HDC DC, const char16_t* Text, int32_t Count, uint16_t* Glyphs, uint32_t Flags);
// The covered ranges of the selected font, ascending; 0 on failure, else the
// number of code points covered.
uint32_t GetFontUnicodeRanges(HDC DC, std::vector<TWCRange>& Ranges);
// Shapes Count characters (see TGcpResults). 0 on failure (a nil font, no
// room for the glyphs; the arrays may then hold part of an answer), else a
// nonzero value.
uint32_t GetCharacterPlacementW(HDC DC, const char16_t* Text, int32_t Count, int32_t MaxExtent,
                                TGcpResults& Results, uint32_t Flags);

// Glyph outlines (GetGlyphOutlineW). Format bits: kGgoBezier gives cubic
// records (quadratic outlines converted exactly), kGgoNative quadratic ones
// (one control point and one end point per record) for quadratic fonts;
// kGgoGlyphIndex takes Char as a glyph index; outlines are always unhinted
// (kGgoUnhinted is accepted). The buffer holds, per contour, a polygon header
// (uint32 byte size of the polygon, uint32 type kTtPolygonType, the start
// point) and curve records (uint16 type kTtPrim*, uint16 point count, the
// points); points are two 16.16 fixed-point int32 values in pixels of the em
// size, transformed by Matrix (16.16; (1, 0, 0, -1) mirrors y). Contours close
// implicitly. Answers the bytes needed when Buffer is nil or BufferSize is 0,
// the bytes written otherwise, 0 for a glyph without an outline, kGdiError on
// failure (no font, a bad glyph, a buffer too small, another format).
constexpr uint32_t kGgoNative = 2;
constexpr uint32_t kGgoBezier = 3;
constexpr uint32_t kGgoGlyphIndex = 0x80;
constexpr uint32_t kGgoUnhinted = 0x100;
constexpr uint32_t kTtPolygonType = 24;
constexpr uint16_t kTtPrimLine = 1;
constexpr uint16_t kTtPrimQSpline = 2;
constexpr uint16_t kTtPrimCSpline = 3;

struct TMat2 {
  int32_t eM11 = 65536, eM12 = 0, eM21 = 0, eM22 = 65536;  // 16.16
};

struct TGlyphOutlineMetrics {
  uint32_t gmBlackBoxX = 0, gmBlackBoxY = 0;
  int32_t gmptGlyphOriginX = 0, gmptGlyphOriginY = 0;
  int16_t gmCellIncX = 0, gmCellIncY = 0;
};

uint32_t GetGlyphOutlineW(HDC DC, uint32_t Char, uint32_t Format, TGlyphOutlineMetrics* Metrics,
                          uint32_t BufferSize, void* Buffer, const TMat2& Matrix);

// The fixed part of the outline text metrics (no name strings): the text
// metrics, the em square, and the OS/2 table's strike-out and the post
// table's underline bars scaled to the em size (positions upwards from the
// baseline, sizes at least 1).
struct TOutlineTextMetric {
  TTextMetric otmTextMetrics;
  uint32_t otmEMSquare = 0;
  int32_t otmAscent = 0, otmDescent = 0;
  uint32_t otmsStrikeoutSize = 0;
  int32_t otmsStrikeoutPosition = 0;
  int32_t otmsUnderscoreSize = 0;
  int32_t otmsUnderscorePosition = 0;
};
// False without a font, or for a font that is not scalable.
bool GetOutlineTextMetricsW(HDC DC, TOutlineTextMetric& Metrics);

// The system's message font (SystemParametersInfo's non-client metrics): the
// desktop's default sans-serif face at 9 points.
bool GetMessageFont(TLogFont& Font);
// DirectWrite is not available here: the GDI road is the one taken.
bool IsDirectWriteUsable();

// Drawing: a device context bound to 32-bit pixels (blue, green, red, alpha;
// top-down rows of Stride bytes) that ExtTextOutW blends text into.
void SetDrawTarget(HDC DC, uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Stride);
void SetTextColor(HDC DC, uint32_t ColorRef);  // 0x00BBGGRR
// Draws Count characters with the pen at (X, Y) (the top of the cell), clipped
// to the target, over what is there (the background mode plays no part).
// False without a font or target.
bool ExtTextOutW(HDC DC, int32_t X, int32_t Y, const char16_t* Text, int32_t Count);

// The background mode and colour of the text output below: an opaque mode
// (the default, with white) fills the text's cell first.
constexpr int32_t kTransparentBk = 1;
constexpr int32_t kOpaqueBk = 2;
void SetBkMode(HDC DC, int32_t Mode);
void SetBkColor(HDC DC, uint32_t ColorRef);  // 0x00BBGGRR

// A rectangle of target pixels: Right and Bottom are outside it.
struct TClipRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
constexpr uint32_t kEtoClipped = 4;
// As ExtTextOutW above, with the background mode, and clipped also to Clip
// when Options holds kEtoClipped.
bool ExtTextOutW(HDC DC, int32_t X, int32_t Y, uint32_t Options, const TClipRect* Clip, const char16_t* Text,
                 int32_t Count);
// Fills Rect (clipped to the target) with the colour, opaque.
bool FillRect(HDC DC, const TClipRect& Rect, uint32_t ColorRef);

// The system metrics the text layer reads: the height of a menu item (the
// desktop's usual 20 pixels at 96 dots per inch); 0 for any other index.
constexpr int32_t kSmCyMenu = 15;
constexpr int32_t kMenuItemHeight = 20;
int32_t GetSystemMetrics(int32_t Index);

// --- font families ---------------------------------------------------------------------

// The font type flags of the enumeration, and the pitch bits of
// lfPitchAndFamily.
constexpr uint32_t kRasterFontType = 0x0001;
constexpr uint32_t kDeviceFontType = 0x0002;
constexpr uint32_t kTrueTypeFontType = 0x0004;
constexpr uint8_t kDefaultPitch = 0;
constexpr uint8_t kFixedPitch = 1;
constexpr uint8_t kVariablePitch = 2;

// Called once per family; answering 0 ends the enumeration.
using TFontFamilyProc = int32_t (*)(const TLogFont& LogFont, const TTextMetric& Metric, uint32_t FontType,
                                    void* Data);

// Reports each installed font family once (EnumFontFamilies without a family
// name), in fontconfig's list order, with the family's first name (as the
// first name of `fc-list : family`, cut to 31 code units) in lfFaceName.
// Outline fonts are kTrueTypeFontType, bitmap fonts kRasterFontType; the pitch
// is kFixedPitch for monospaced and character-cell fonts, else kVariablePitch
// (also in the metric's tmPitchAndFamily bit, whose other fields are 0). When
// a family has several faces, the first one listed describes it. DC may be
// nil (the family list does not depend on it). Answers the last value of Proc,
// or 1 when there was no family; 0 without Proc.
int32_t EnumFontFamiliesW(HDC DC, TFontFamilyProc Proc, void* Data);

}  // namespace platform
