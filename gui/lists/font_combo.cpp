#include "gui/lists/font_combo.h"

#include <algorithm>
#include <cmath>

#include "core/ref_object.h"
#include "text/font_utils.h"

namespace lists {

void TFontFavourites::Choose(const core::UString& Name) {
  if (Name.empty()) return;
  const int32_t at = IndexOf(Name);
  if (at == 0) return;
  if (at > 0) Delete(at);
  Insert(0, Name);
}

TFontFavourites* FontFavourites() {
  static core::TRef<TFontFavourites> favourites = core::New<TFontFavourites>();
  return favourites.Get();
}

core::UString FavouritesToText(core::TStringList* List) {
  core::UString text;
  if (!List) return text;
  const int32_t n = std::min(List->GetCount(), TFontFavourites::kShownFavourites);
  for (int32_t i = 0; i < n; ++i) {
    if (i) text += u',';
    text += List->GetString(i);
  }
  return text;
}

void FavouritesFromText(core::TStringList* List, const core::UString& Text) {
  if (!List) return;
  List->Clear();
  size_t start = 0;
  while (start <= Text.size() && List->GetCount() < TFontFavourites::kShownFavourites) {
    size_t end = Text.find(u',', start);
    if (end == core::UString::npos) end = Text.size();
    if (end > start) List->Add(Text.substr(start, end - start));
    start = end + 1;
  }
}

int32_t FontServiceTextHeight(const text::TFontParams& Font) {
  text::TFontUtils* fonts = text::InstallFontUtils();
  if (!fonts) return 0;
  text::TFontMetrics metrics;
  fonts->GetFontMetrics(metrics, Font);
  return metrics.Height;
}

void FitFontSize(text::TFontParams& Font, int32_t Height, const TFontTextHeight& TextHeight) {
  if (!std::isfinite(Font.Size) || Font.Size <= 0) return;
  const int32_t h = std::max(Height, 1);
  const int32_t m = TextHeight(Font);
  const double factor = m > 0 ? double(h) / double(m) : 1.0;
  Font.Size = float(double(Font.Size) * factor);
  const int32_t fitted = TextHeight(Font);
  if (fitted > h) Font.Size = float(double(Font.Size) + double(h - fitted) / double(h));
}

}  // namespace lists
