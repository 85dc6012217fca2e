/*
 * Converts text parameters to key strings and back, and draws the text that a key names.
 * CreateTextImage passes a key to LoadVectorText, which parses the parameters and reads or builds
 * the vector text, then checks the pixel size and wraps the result in a store. No pixels are drawn
 * at that point: LoadLevel renders them when level 0 is requested. Building and parsing find
 * fields by position alone, so BuildTextKey, ParseTextKey and TextKeyToVectorTextKey must keep the
 * same field order.
 */
#include "text/text_bitmap_store.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/log.h"
#include "core/utf8.h"
#include "ini/ini_text.h"
#include "text/glyph_cache.h"
#include "text/text_utils.h"

namespace text {

namespace {

// The nine fields of a text key (after its prefix); the last is the rest of
// the key. Count is how many the key has.
struct TKeyFields {
  core::UString Field[9];
  int32_t Count = 0;
};

// The appended colon ends the last field like the others, so it needs no case of its own. The
// prefix is skipped by length and not compared. "Text: Arial:2" gives the fields "Arial" and "2"
// with Count 2; a key shorter than the prefix gives Count 0.
TKeyFields SplitTextKey(const core::UString& Key) {
  TKeyFields f;
  const core::UString key = Key + u":";
  size_t start = std::min(key.size(), std::char_traits<char16_t>::length(kTextKeyPrefix));
  for (int32_t i = 0; i < 8; ++i) {
    const size_t end = key.find(u':', start);
    if (end == core::UString::npos) return f;
    f.Field[i] = key.substr(start, end - start);
    f.Count = i + 1;
    start = end + 1;
  }
  // The quoted lines may hold colons themselves, so the rest is taken whole, less the colon
  // appended above. A key ending right after its eighth field leaves Count at 8; one more colon
  // makes an empty ninth field and Count 9.
  if (start < key.size()) {
    f.Field[8] = key.substr(start, key.size() - start - 1);
    f.Count = 9;
  }
  return f;
}

// A whole field as a finite number, in the locale-independent form.
bool ParseNumber(const core::UString& Text, double& Value) {
  std::string s;
  for (char16_t c : Text) {
    if (c > 127) return false;
    s += char(c);
  }
  if (s.empty()) return false;
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  double v = 0;
  // from_chars accepts no leading plus sign, hence the step over it. Fixed format stops at an
  // exponent, so "1e3" fails the end test, while "inf" and "nan" parse but fail isfinite. Value is
  // written on success only.
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

bool ParseInteger(const core::UString& Text, int32_t& Value) {
  std::string s;
  for (char16_t c : Text) {
    if (c > 127) return false;
    s += char(c);
  }
  const char* first = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
  int32_t v = 0;
  // Parsing stops at a decimal point, so "1.5" is refused here although ParseNumber takes it. A
  // number beyond 32 bits is reported through ec.
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return false;
  Value = v;
  return true;
}

}  // namespace

const TTextParams& DefaultTextParams() {
  static const TTextParams params = [] {
    TTextParams p;
    p.FontName = u"Arial";
    p.Align = 1;
    p.Color = 0xFFFFFFFFu;
    return p;
  }();
  return params;
}

core::UString FormatKeyNumber(double Value, int32_t Decimals) {
  if (!std::isfinite(Value)) Value = 0;
  // Holds the longest finite double, 309 digits before the point, plus sign, point and the six
  // decimals used in keys. If Decimals asks for more than fits, ec is set and the result is "0".
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
  size_t n = ec == std::errc() ? size_t(end - buffer) : 0;
  // Zeros are stripped only when there is a point: with Decimals 0, 10 is written as "10" and must
  // not shrink to "1". With two decimals, 120 goes from "120.00" to "120." and then "120".
  if (std::find(buffer, buffer + n, '.') != buffer + n) {
    while (n > 0 && buffer[n - 1] == '0') --n;
    if (n > 0 && buffer[n - 1] == '.') --n;
  }
  core::UString out(buffer, buffer + n);
  // A tiny negative such as -0.0000001 rounds to "-0.000000" and strips to "-0"; folding it into
  // "0" keeps zero from having two spellings in keys.
  return out.empty() || out == u"-0" ? core::UString(u"0") : out;
}

core::UString BuildTextKey(const TTextParams& P, core::TStringList* Lines) {
  return kTextKeyPrefix + P.FontName + u":" + FormatKeyNumber(P.Scale, 6) + u":" +
         FormatKeyNumber(P.Offset.X, 6) + u":" + FormatKeyNumber(P.Offset.Y, 6) + u":" +
         FontStyleToStr(P.Style) + u":" + FormatKeyNumber(P.Align, 0) + u":" +
         FormatKeyNumber(P.RelativeSize, 6) + u":" + FormatKeyNumber(P.LineSpacing, 2) + u":" +
         LinesToQuotedText(Lines);
}

void ParseTextKey(const core::UString& Key, core::TStringList* Lines, TTextParams& Params) {
  const TKeyFields f = SplitTextKey(Key);
  const TTextParams& d = DefaultTextParams();
  double v = 0;
  int32_t n = 0;
  if (f.Count > 0) Params.FontName = f.Field[0];
  // A key is outside input: numbers outside what a text can be drawn at fall back.
  if (f.Count > 1) Params.Scale = ParseNumber(f.Field[1], v) && v > 0 && v <= kMaxTextKeyScale ? v : d.Scale;
  // An offset out of range is clamped, where a scale out of range is replaced: an offset of
  // 2000000 becomes 1000000, but a scale of 100 falls back to 1.
  if (f.Count > 2)
    Params.Offset.X =
        ParseNumber(f.Field[2], v) ? float(std::clamp(v, -kMaxTextKeyOffset, kMaxTextKeyOffset)) : d.Offset.X;
  if (f.Count > 3)
    Params.Offset.Y =
        ParseNumber(f.Field[3], v) ? float(std::clamp(v, -kMaxTextKeyOffset, kMaxTextKeyOffset)) : d.Offset.Y;
  if (f.Count > 4) Params.Style = StrToFontStyle(f.Field[4]);
  if (f.Count > 5) Params.Align = ParseInteger(f.Field[5], n) && n >= 0 && n <= 2 ? uint8_t(n) : d.Align;
  if (f.Count > 6) Params.RelativeSize = ParseNumber(f.Field[6], v) ? v : 1.0;
  if (f.Count > 7)
    Params.LineSpacing = ParseInteger(f.Field[7], n)
                             ? std::clamp(n, kMinTextKeyLineSpacing, kMaxTextKeyLineSpacing)
                             : d.LineSpacing;
  if (f.Count > 8) QuotedTextToLines(f.Field[8], Lines);
}

// Scale, offsets, alignment, relative size and line spacing are dropped, so text keys that differ
// only in those share one vector text.
core::UString TextKeyToVectorTextKey(const core::UString& TextKey) {
  const TKeyFields f = SplitTextKey(TextKey);
  return kVectorTextKeyPrefix + f.Field[0] + u":" + f.Field[4] + u":" + f.Field[8];
}

void FontParamsFromTextParams(TFontParams& Font, const TTextParams& Params) {
  Font.Name = Params.FontName;
  Font.Style = Params.Style;
}

raster::TSize LoadVectorText(const core::UString& TextKey, TFileAccessor* Accessor,
                             core::TRef<TVectorText>& Text, TTextParams& Params) {
  Text.Reset();
  const core::UString vectorKey = TextKeyToVectorTextKey(TextKey);
  // Defaults go in first because ParseTextKey does not touch parameters whose fields are absent.
  Params = DefaultTextParams();
  auto lines = core::New<core::TStringList>();
  ParseTextKey(DecodeTextCase(TextKey), lines.Get(), Params);
  // The accessor is asked with the escaped, still case-encoded key, while building from the fonts
  // takes the decoded one.
  const core::UString entry = core::UTF8ToUTF16(ini::EscapeIniText(vectorKey).View());
  core::TRef<core::TStream> stream = Accessor ? Accessor->OpenStream(entry) : nullptr;
  if (!stream) stream = BuildCachedVectorTextStream(DecodeTextCase(vectorKey));
  if (!stream) return {};
  try {
    auto reader = core::New<TFileAccessorCacheReader>(Accessor);
    // If this throws, Text is still nil from the Reset above, which CreateTextImage checks.
    // Exceptions other than EStreamError pass on to the caller.
    Text = ReadCachedVectorText(stream.Get(), reader->Callback());
  } catch (const core::EStreamError&) {
    core::GetLog()->Add(u"Unreadable vector text " + entry);
    return {};
  }
  float w = 0, h = 0;
  Text->GetSize(Params.Scale, float(Params.LineSpacing), w, h);
  return {int32_t(std::ceil(w)), int32_t(std::ceil(h))};
}

// --- TTextBitmapStore --------------------------------------------------------------

TTextBitmapStore::TTextBitmapStore(const core::UString& TextKey, raster::TSize Size,
                                   raster::TPixelFormat* Format, TVectorText* Text, const TTextParams& Params)
    : raster::TSysBitmapStore(TextKey, Size, Format, {}), VectorText_(Text), Params_(Params) {}

void TTextBitmapStore::Dispose() {
  // The size and rectangle methods use VectorText_ without a nil check, so they must not be called
  // after this.
  VectorText_.Reset();
  raster::TSysBitmapStore::Dispose();
}

void TTextBitmapStore::GetTextSize(float& Width, float& Height) {
  VectorText_->GetSize(Params_.Scale, float(Params_.LineSpacing), Width, Height);
}

core::TFloatRect TTextBitmapStore::GetTextRect(double Scale) {
  return VectorText_->GetTextRect(Scale == 0 ? Params_.Scale : Scale, float(Params_.LineSpacing));
}

double TTextBitmapStore::GetLineHeight() { return VectorText_->GetLineHeight(Params_.Scale); }

raster::TMipLevelData TTextBitmapStore::LoadLevel(int32_t Index) {
  raster::TMipLevelData level;
  level.Level = Index;
  if (Index != 0) return level;
  auto producer = core::New<TTextProducer>();
  producer->LineRects.Clear();
  producer->SetVectorText(VectorText_.Get(), false);
  producer->Align = Params_.Align;
  producer->LineSpacing = float(Params_.LineSpacing);
  // Text and background are both white and differ only in alpha, so no other colour mixes in at
  // the glyph edges. Params_.Color has no effect here.
  core::TRef<raster::TImage> image =
      producer->RenderBitmapEx(0xFFFFFFFFu, 0x00FFFFFFu, Params_.Scale, Params_.Style & fsUnderline,
                               Params_.Style & fsStrikeOut, Params_.Offset, u"txtbitmapstore");
  AddTag(core::Create<TRectListWrapper>(producer->LineRects));
  producer->SetVectorText(nullptr, false);
  raster::TBitmap* bitmap = image ? image->GetBitmap() : nullptr;
  if (bitmap) {
    core::AddRef(bitmap);  // the level's own reference, kept when the image goes
  } else {
    // Nothing could be drawn: a transparent picture of the promised size.
    const raster::TSize size = Params().Size;
    // A side of 0 is raised to 1. Detach hands over the reference, so this branch, like the AddRef
    // above, leaves the level with one reference to own.
    bitmap = raster::TDirectBitmap::TryCreate(std::max(size.Width, 1), std::max(size.Height, 1),
                                              raster::pfA8R8G8B8)
                 .Detach();
    // When even the blank picture cannot be allocated, a single pixel stands in, so level 0 still
    // carries a bitmap.
    if (!bitmap) bitmap = core::Create<raster::TDirectBitmap>(1, 1, raster::pfA8R8G8B8.Get());
  }
  level.Bitmap = bitmap;
  level.Owned = true;
  return level;
}

core::TRef<raster::TImage> CreateTextImage(const core::UString& TextKey, TFileAccessor* Accessor) {
  core::TRef<TVectorText> text;
  TTextParams params;
  const raster::TSize size = LoadVectorText(TextKey, Accessor, text, params);
  // The (0, 0) of a failed load is refused here too. The area is multiplied in 64 bits so that the
  // product cannot overflow before it is compared.
  if (!text || size.Width < 1 || size.Height < 1 || size.Width > kMaxTextBitmapSide ||
      size.Height > kMaxTextBitmapSide || int64_t(size.Width) * size.Height > kMaxTextBitmapPixels)
    return nullptr;
  auto store = core::New<TTextBitmapStore>(TextKey, size, raster::pfA8R8G8B8.Get(), text.Get(), params);
  return core::New<raster::TImage>(store.Get());
}

}  // namespace text
