/*
 * Converts ini item texts to typed values and back, with no state kept between calls. The tuple
 * readers share one path: a nil item gives Default, SplitItem cuts the text at commas, a wrong
 * number of parts gives Default as a whole, and a single bad part takes only the matching
 * component of Default. The two font style readers differ just in how they reach the item and
 * which words they pass to StyleBits. FloatToIniText and ParseLooseFloat use to_chars and
 * from_chars, which ignore the locale.
 */
#include "project/model/property_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "core/byte_string_lists.h"
#include "core/log.h"
#include "core/string_utils.h"

namespace project {

namespace {

// Part N of a split value as a float: Default when it is no number or not
// finite in single precision.
float PartFloat(const core::TCommaList& Parts, int32_t N, float Default) {
  // NAN as the fallback lets one isfinite test catch a part that is no number as well as an
  // infinite one. The size is tested while still a double, because narrowing a value beyond float
  // range is undefined: 1e39 gives Default.
  const double v = Parts.GetFloatDef(N, NAN);
  return std::isfinite(v) && std::fabs(v) <= 3.4e38 ? float(v) : Default;
}

core::TCommaList SplitItem(const ini::TIniItem* Item) {
  return core::TCommaList::Split(Item->GetValueBytes(), ',');
}

// The style bits of the comma list Bytes, each part compared exactly with the
// four words.
uint8_t StyleBits(const core::TByteString& Bytes, const std::string_view (&Words)[4]) {
  // The bit order must match the word order of both callers' kWords. A repeated word sets the same
  // bit again, so "Bold,Bold" gives 1.
  static constexpr uint8_t kBits[4] = {fsBold, fsItalic, fsUnderline, fsStrikeOut};
  const core::TCommaList parts = core::TCommaList::Split(Bytes, ',');
  uint8_t style = 0;
  for (int32_t i = 0; i < parts.Count(); ++i) {
    const core::TByteString part = parts.GetByteString(i);
    for (int32_t w = 0; w < 4; ++w)
      if (part.View() == Words[w]) style |= kBits[w];
  }
  return style;
}

}  // namespace

raster::TColor32 IniItemGetColor(const ini::TIniItem* Item, raster::TColor32 Default) {
  if (!Item) return Default;
  return core::ByteStringToColor(Item->GetValueBytes(), Default);
}

raster::TFColor IniItemGetRGB(const ini::TIniItem* Item, raster::TFColor Default) {
  // Default is widened with alpha 255 so that the colour reader can be reused; an alpha given in
  // the text is dropped here.
  return raster::ColorToFColor(IniItemGetColor(Item, raster::FColorToFColorA(Default, 255)));
}

core::UString BoolToIniText(bool Value) { return Value ? u"1" : u"0"; }

bool IsIniTrue(std::u16string_view Text) { return Text == u"1"; }

core::UString FloatToIniText(double Value) {
  // to_chars is locale-independent; fixed notation of a double needs at most
  // 309 digits before the point.
  char buffer[400];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), Value, std::chars_format::fixed, 6);
  std::string_view text(buffer, r.ec == std::errc() ? size_t(r.ptr - buffer) : 0);
  // Infinity and NaN come out without a point and skip the trimming. The point also stops the
  // loop: 100.000000 becomes "100." and then "100", its own zeros kept.
  if (text.find('.') != text.npos) {
    while (text.ends_with('0')) text.remove_suffix(1);
    if (text.ends_with('.')) text.remove_suffix(1);
  }
  return core::AsciiToUString(std::string(text));
}

float ParseLooseFloat(std::u16string_view Text) {
  std::string cut;
  int32_t afterSeparator = -1;  // characters kept after the first separator
  for (char16_t c : Text) {
    // Tested before the character is looked at, so text past the cut cannot spoil the number:
    // "1.234x" gives 1.234.
    if (afterSeparator >= 3) break;
    if (c > 0x7F) return 0;  // no number
    const char a = (c == u',') ? '.' : char(c);
    // A second separator counts as a kept character and stays in the cut, so "1.2.3" fails the
    // full-match test below and gives 0.
    if (afterSeparator >= 0)
      ++afterSeparator;
    else if (a == '.')
      afterSeparator = 0;
    cut += a;
  }
  // The standard conversion allows blanks around the number and a plus sign.
  const char* begin = cut.data();
  const char* end = cut.data() + cut.size();
  while (begin != end && *begin == ' ') ++begin;
  while (end != begin && end[-1] == ' ') --end;
  if (begin != end && *begin == '+') ++begin;
  float value = 0;
  const std::from_chars_result r = std::from_chars(begin, end, value, std::chars_format::general);
  // from_chars stops at the first character it cannot use, hence the test against end. It also
  // accepts "inf" and "nan", which isfinite turns into 0.
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value)) return 0;
  return value;
}

core::T3DPoint IniItemGetFloat3(const ini::TIniItem* Item, const core::T3DPoint& Default) {
  if (!Item) return Default;
  const core::TCommaList parts = SplitItem(Item);
  if (parts.Count() != 3) return Default;
  return {PartFloat(parts, 0, Default.X), PartFloat(parts, 1, Default.Y), PartFloat(parts, 2, Default.Z)};
}

TFloat4 IniItemGetFloat4(const ini::TIniItem* Item, const TFloat4& Default) {
  if (!Item) return Default;
  const core::TCommaList parts = SplitItem(Item);
  if (parts.Count() != 4) return Default;
  TFloat4 r;
  for (int32_t i = 0; i < 4; ++i) r.V[i] = PartFloat(parts, i, Default.V[i]);
  return r;
}

TIntPair IniItemGetIntPair(const ini::TIniItem* Item, const TIntPair& Default) {
  if (!Item) return Default;
  const core::TCommaList parts = SplitItem(Item);
  if (parts.Count() != 2) return Default;
  return {parts.GetIntDef(0, Default.X), parts.GetIntDef(1, Default.Y)};
}

TFloatPair ReadFloatPair(const ini::TIniList* List, const core::UString& Name, const TFloatPair& Default) {
  const ini::TIniItem* item = ini::FindValue(List, Name);
  if (!item) return Default;
  const core::TCommaList parts = SplitItem(item);
  if (parts.Count() != 2) return Default;
  return {PartFloat(parts, 0, Default.X), PartFloat(parts, 1, Default.Y)};
}

raster::TFColor ColorToRGB(uint32_t Color) {
  // The braces fill blue, green, red: 0x112233 gives blue 0x11, green 0x22, red 0x33.
  return {uint8_t(Color >> 16), uint8_t(Color >> 8), uint8_t(Color)};
}

uint8_t FontStyleFromText(const ini::TIniItem* Item) {
  static constexpr std::string_view kWords[4] = {"Bold", "Italic", "Underline", "StrikeOut"};
  return Item ? StyleBits(Item->GetValueBytes(), kWords) : 0;
}

uint8_t FontStyleFromSetText(const ini::TIniList* List, const core::UString& Name) {
  static constexpr std::string_view kWords[4] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
  const ini::TIniItem* item = ini::FindValue(List, Name);
  return item ? StyleBits(item->GetValueBytes(), kWords) : 0;
}

bool ParseTextWithSize(std::u16string_view Name, int32_t& Width, int32_t& Height, core::UString& Text) {
  Width = Height = 0;
  Text.clear();
  const std::u16string_view prefix = kTextWithSizePicturePrefix;
  if (!Name.starts_with(prefix)) return false;
  size_t pos = prefix.size();
  // One size field from pos: blanks skipped, then up to the next ":" (or the
  // end); 0 when it is no decimal integer in range.
  auto sizeField = [&]() {
    while (pos < Name.size() && Name[pos] == u' ') ++pos;
    // Without a further colon find gives npos, which min turns into the end of Name. pos is capped
    // the same way, as substr throws for a start past the end. "TextWithSize:200" reads 200, then
    // an empty height field as 0.
    const size_t colon = std::min(Name.find(u':', pos), Name.size());
    const int32_t value = core::StrToIntDef(Name.substr(pos, colon - pos), 0);
    pos = std::min(colon + 1, Name.size());
    return value;
  };
  Width = sizeField();
  Height = sizeField();
  while (pos < Name.size() && Name[pos] == u' ') ++pos;
  Text = core::UString(Name.substr(pos));
  return Width >= 1 && Width <= kMaxTextWithSizeSide && Height >= 1 && Height <= kMaxTextWithSizeSide;
}

}  // namespace project
