#include "project/model/property_values.h"

#include <cmath>
#include <string_view>

#include "core/byte_string_lists.h"

namespace project {

namespace {

// Part N of a split value as a float: 0 when it is no number or not finite
// in single precision.
float PartFloat(const core::TCommaList& Parts, int32_t N) {
  const double v = Parts.GetFloatDef(N, 0);
  return std::isfinite(v) && std::fabs(v) <= 3.4e38 ? float(v) : 0.0f;
}

}  // namespace

raster::TColor32 IniItemGetColor(const ini::TIniItem* Item, raster::TColor32 Default) {
  if (!Item) return Default;
  return core::ByteStringToColor(Item->GetValueBytes(), Default);
}

raster::TFColor IniItemGetRGB(const ini::TIniItem* Item, raster::TFColor Default) {
  return raster::ColorToFColor(IniItemGetColor(Item, raster::FColorToFColorA(Default, 255)));
}

core::T3DPoint IniItemGetFloat3(const ini::TIniItem* Item) {
  if (!Item) return {0, 0, 0};
  const core::TCommaList parts = core::TCommaList::Split(Item->GetValueBytes(), ',');
  if (parts.Count() != 3) return {0, 0, 0};
  return {PartFloat(parts, 0), PartFloat(parts, 1), PartFloat(parts, 2)};
}

TFloat4 IniItemGetFloat4(const ini::TIniItem* Item, const TFloat4& Default) {
  if (!Item) return Default;
  const core::TCommaList parts = core::TCommaList::Split(Item->GetValueBytes(), ',');
  if (parts.Count() != 4) return Default;
  TFloat4 r;
  for (int32_t i = 0; i < 4; ++i) r.V[i] = PartFloat(parts, i);
  return r;
}

uint8_t ReadFontStyle(const ini::TIniItem* Item) {
  if (!Item) return 0;
  const core::TCommaList parts = core::TCommaList::Split(Item->GetValueBytes(), ',');
  static constexpr struct {
    std::string_view Word;
    uint8_t Bit;
  } kWords[] = {{"Bold", fsBold}, {"Italic", fsItalic}, {"Underline", fsUnderline}, {"StrikeOut", fsStrikeOut}};
  uint8_t style = 0;
  for (int32_t i = 0; i < parts.Count(); ++i) {
    const core::TByteString part = parts.GetByteString(i);
    const std::string_view word = part.View();
    for (const auto& w : kWords)
      if (word == w.Word) style |= w.Bit;
  }
  return style;
}

}  // namespace project
