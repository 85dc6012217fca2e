/*
 * Turns glyphs of platform fonts into raster paths and supplies the metrics and shaped elements
 * that go with them. GetGlyphOutline turns a glyph's font id back into a font and selects it;
 * ExtractGlyphOutline then fetches the outline bytes, has AppendOutlineBuffer decode them into
 * path points and lets FitOutlineToBlackBox adjust those to the glyph's ABC widths. The font
 * queries go through TSharedFont, whose mutex is not recursive, so code holding one must not call
 * CanVectorize, GetFontMetrics or GetGlyphOutline.
 */
#include "text/win_vectorizer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/exceptions.h"
#include "text/text_utils.h"
#include "text/win_text_element.h"

namespace text {

namespace {

// The screen device context shared by every vectorizer, and the lock held for
// each select-query-restore sequence on it. Made on first use and never
// freed, so a vectorizer used during process end still finds them.
struct TSharedDC {
  std::mutex Lock;
  platform::HDC DC = platform::GetScreenDC();
};

TSharedDC& Shared() {
  static TSharedDC* shared = new TSharedDC;
  return *shared;
}

// A font of Font's name, size and style selected into the shared context
// while the guard lives (the shared lock held).
class TSharedFont {
 public:
  explicit TSharedFont(const TFontParams& Font) : Guard_(Shared().Lock), Selected_(Shared().DC, Font) {}
  platform::HDC DC() const { return Shared().DC; }

 private:
  // Declared before Selected_ on purpose: members are built in this order and destroyed in
  // reverse, so the font is selected after the lock is taken and deselected before it is released.
  std::lock_guard<std::mutex> Guard_;
  TSelectedFont Selected_;
};

template <class T>
T ReadAt(const uint8_t* P) {
  // Copied bytewise because P need not be aligned for T.
  T v;
  std::memcpy(&v, P, sizeof v);
  return v;
}

// X comes first and Y four bytes later; a raw value of 98304 becomes 98304 / 65536 = 1.5.
core::TFloatPoint FixedPoint(const uint8_t* P) {
  return {float(ReadAt<int32_t>(P) / 65536.0), float(ReadAt<int32_t>(P + 4) / 65536.0)};
}

void Append(raster::TPath& Path, core::TFloatPoint P, int32_t Kind) {
  raster::AddPathPoint(Path, P.X, P.Y, Kind);
}

}  // namespace

// "Arial:Bold, Italic" yields the name "Arial" and style 1 | 2 = 3. Unknown words set no bit,
// words after the fourth are not read, and a second colon ends the list.
void ParseFontId(const core::UString& FontId, core::UString& Name, uint8_t& Style) {
  const size_t colon = FontId.find(u':');
  Name = FontId.substr(0, colon);
  Style = 0;
  if (colon == core::UString::npos) return;
  size_t end = FontId.find(u':', colon + 1);
  if (end == core::UString::npos) end = FontId.size();
  const std::u16string_view styles(FontId.data() + colon + 1, end - colon - 1);
  static const char16_t* const kWords[] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
  size_t start = 0;
  for (int field = 0; field < 4 && start <= styles.size(); ++field) {
    size_t stop = styles.find(u',', start);
    if (stop == std::u16string_view::npos) stop = styles.size();
    std::u16string_view word = styles.substr(start, stop - start);
    while (!word.empty() && (word.front() == u' ' || word.front() == u'\t')) word.remove_prefix(1);
    for (int bit = 0; bit < 4; ++bit)
      if (word == kWords[bit]) Style |= uint8_t(1 << bit);
    start = stop + 1;
  }
}

core::UString MakeFontId(const core::UString& Name, uint8_t Style) {
  return Name + u":" + FontStyleToStr(Style);
}

void AppendOutlineBuffer(const uint8_t* Buffer, size_t Size, raster::TPath& Path) {
  size_t at = 0;
  // The subtraction cannot wrap, since at grows by cb, which was checked against Size - at.
  while (Size - at >= 16) {
    const uint8_t* polygon = Buffer + at;
    const uint32_t cb = ReadAt<uint32_t>(polygon);
    XYL_ASSERT(ReadAt<uint32_t>(polygon + 4) == platform::kTtPolygonType,
               "GetGlyphOutline: don't exist HeaderType");
    // The lower bound also keeps the walk moving: a cb of 0 would leave at unchanged forever.
    if (cb < 16 || cb > Size - at) return;  // a polygon past the buffer ends the walk
    Append(Path, FixedPoint(polygon + 8), raster::pkMoveTo);
    size_t r = 16;
    // The smallest record with a point takes 12 bytes: type and count in 4, one point in 8.
    while (cb - r >= 12) {
      const uint16_t type = ReadAt<uint16_t>(polygon + r);
      const uint32_t c = ReadAt<uint16_t>(polygon + r + 2);
      const size_t bytes = 4 + 8 * size_t(c);
      if (bytes > cb - r) return;
      const uint8_t* pts = polygon + r + 4;
      auto point = [&](uint32_t i) { return FixedPoint(pts + 8 * size_t(i)); };
      if (type == platform::kTtPrimLine) {
        for (uint32_t i = 0; i < c; ++i) Append(Path, point(i), raster::pkLineTo);
      } else if (type == platform::kTtPrimQSpline && c >= 2) {
        // All points but the last are control points, and the curve between two of them ends at
        // their midpoint. With c = 3, the first curve has control P0 and ends halfway between P0
        // and P1; the second has control P1 and ends at P2.
        for (uint32_t i = 0; i + 1 < c; ++i) {
          Append(Path, point(i), raster::pkQuadratic);
          const core::TFloatPoint a = point(i), b = point(i + 1);
          Append(Path, i + 2 == c ? b : core::TFloatPoint{(a.X + b.X) / 2, (a.Y + b.Y) / 2},
                 raster::pkQuadratic);
        }
      } else if (type == platform::kTtPrimCSpline) {
        // Points come in threes, and an incomplete last group is dropped: c = 7 gives two curves.
        for (uint32_t i = 0; i + 3 <= c; i += 3)
          for (uint32_t k = 0; k < 3; ++k) Append(Path, point(i + k), raster::pkCubic);
      }
      // Reached for records of other types too, which are skipped by their size.
      r += bytes;
    }
    at += cb;
  }
}

// Bounds cover control points as well as end points. For A = 2, B = 10 and points from -1 to 13,
// the shift of 3 gives 2 to 16, then the factor 10 / 14 brings the right edge to 12.
void FitOutlineToBlackBox(raster::TPath& Path, int32_t A, int32_t B) {
  if (Path.Count == 0) return;
  auto bounds = [&](float& MinX, float& MaxX) {
    MinX = std::numeric_limits<float>::max();
    MaxX = std::numeric_limits<float>::lowest();
    for (int32_t i = 0; i < Path.Count; ++i) {
      MinX = std::min(MinX, Path.Points[size_t(i)].X);
      MaxX = std::max(MaxX, Path.Points[size_t(i)].X);
    }
  };
  float minX, maxX;
  bounds(minX, maxX);
  const float a = float(A), b = float(B);
  // Shifts only to the right; a path already starting at or beyond A keeps its place. A path of no
  // width is left alone here and below, where it would divide by zero.
  if (a - minX > 0 && minX < maxX) {
    const float shift = a - minX;
    for (int32_t i = 0; i < Path.Count; ++i) Path.Points[size_t(i)].X += shift;
    minX += shift;
    maxX += shift;
  }
  if (maxX - a - b > 0 && minX < maxX) {
    const double factor = (double(a) + b - minX) / (double(maxX) - minX);
    for (int32_t i = 0; i < Path.Count; ++i) {
      float& x = Path.Points[size_t(i)].X;
      x = float((x - minX) * factor + minX);
    }
  }
}

void ExtractGlyphOutline(platform::HDC DC, uint16_t GlyphIndex, raster::TPath& Path) {
  // Cleared first so that every early return leaves an empty path.
  Path.Count = 0;
  platform::TMat2 mirror;
  // -1.0 in 16.16, which flips the font's upward y axis to point down.
  mirror.eM22 = -65536;
  constexpr uint32_t format = platform::kGgoBezier | platform::kGgoGlyphIndex | platform::kGgoUnhinted;
  // Without a buffer the call only reports the size needed; 0 means the glyph has no outline data.
  const uint32_t size = platform::GetGlyphOutlineW(DC, GlyphIndex, format, nullptr, 0, nullptr, mirror);
  if (size == 0 || size == platform::kGdiError) return;
  std::vector<uint8_t> buffer(size);
  const uint32_t written =
      platform::GetGlyphOutlineW(DC, GlyphIndex, format, nullptr, size, buffer.data(), mirror);
  if (written == 0 || written == platform::kGdiError) return;
  AppendOutlineBuffer(buffer.data(), std::min<size_t>(written, buffer.size()), Path);
  platform::TABC abc;
  // If the widths cannot be read, the outline stays unfitted.
  if (platform::GetCharABCWidthsI(DC, GlyphIndex, 1, &GlyphIndex, &abc))
    FitOutlineToBlackBox(Path, abc.abcA, int32_t(std::min<uint32_t>(abc.abcB, INT32_MAX)));
}

core::TRef<TTextElementEx> TWinVectorizer::CreateTextElement(const TFontParams& Font,
                                                             const core::UString& Text) {
  auto element = core::New<TWinTextElement>(Font, tdNone);
  element->OnGetDC = [] { return platform::GetScreenDC(); };
  element->OnReleaseDC = [](platform::HDC DC) { platform::ReleaseDC(DC); };
  TCheckRunEvent saved = element->OnCheckRun;
  // A run no font covers stays accepted; a covered run only in a font with outlines.
  element->OnCheckRun = [this](const core::UString&, int32_t, int32_t, const TFontParams& RunFont,
                               bool Covered, bool& Accepted) {
    if (Covered) Accepted = CanVectorize(RunFont);
  };
  element->InsertText(1, Text, 1, int32_t(Text.size()));
  // The handler captures this, so it is removed before the element is handed out and can outlive
  // the vectorizer.
  element->OnCheckRun = saved;
  return element;
}

bool TWinVectorizer::GetGlyphOutline(const TGlyphInfo& Glyph, raster::TPath& Path) {
  TFontParams font;
  ParseFontId(Glyph.ID.FontId, font.Name, font.Style);
  font.Size = Glyph.ID.Size;
  TSharedFont selected(font);
  ExtractGlyphOutline(selected.DC(), Glyph.ID.GlyphIndex, Path);
  return true;
}

TVectorFontMetrics TWinVectorizer::GetFontMetrics(const TFontParams& Font) {
  TVectorFontMetrics m;
  platform::TOutlineTextMetric otm;
  bool ok;
  {
    // The block ends the selection and frees the lock before the fallback below runs.
    TSharedFont selected(Font);
    ok = platform::GetOutlineTextMetricsW(selected.DC(), otm);
  }
  if (ok) {
    m.Ascent = otm.otmTextMetrics.tmAscent;
    m.Descent = otm.otmTextMetrics.tmDescent;
    m.UnderlinePosition = float(otm.otmsUnderscorePosition);
    m.UnderlineSize = float(otm.otmsUnderscoreSize);
    m.StrikeoutPosition = float(otm.otmsStrikeoutPosition);
    m.StrikeoutSize = float(otm.otmsStrikeoutSize);
    return m;
  }
  // Fallback for fonts without outline metrics, estimated from ascent and descent. Ascent 12 and
  // descent 4 give an underline at -2 of size 1 and a strikeout at 4 of size 1; positive positions
  // lie above the baseline.
  TFontMetrics fm;
  GetFontParamsMetrics(fm, Font);
  m.Ascent = fm.Ascent;
  m.Descent = fm.Descent;
  m.UnderlinePosition = float(-fm.Descent * 0.5);
  m.UnderlineSize = float(fm.Descent * 0.25);
  m.StrikeoutPosition = float((double(fm.Ascent) - fm.Descent) * 0.5);
  m.StrikeoutSize = m.UnderlineSize;
  return m;
}

bool TWinVectorizer::CanVectorize(const TFontParams& Font) {
  TSharedFont selected(Font);
  platform::TTextMetric tm;
  if (!platform::GetTextMetricsW(selected.DC(), tm)) return false;
  // Bit 4 marks TrueType, 8 a device font and 2 a vector font; a device font passes only with both
  // of its bits, so 10 is accepted and 8 is not.
  return (tm.tmPitchAndFamily & 4) || ((tm.tmPitchAndFamily & 8) && (tm.tmPitchAndFamily & 2));
}

namespace {
core::TRef<TVectorizer> NewWinVectorizer() { return core::New<TWinVectorizer>(); }
}  // namespace

void InstallWinVectorizer() { SetCreateVectorizer(&NewWinVectorizer); }

}  // namespace text
