#include "gui/lists/font_combo.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/ref_object.h"
#include "gui/core/control_styles.h"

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
  text::TFontMetrics metrics;
  text::GetFontParamsMetrics(metrics, Font);
  return metrics.Height;
}

void FitFontSize(text::TFontParams& Font, int32_t Height) {
  FitFontSize(Font, Height, FontServiceTextHeight);
}

void FitFontSize(text::TFontParams& Font, int32_t Height, const text::TMeasureFontHeight& Measure) {
  if (!std::isfinite(Font.Size) || Font.Size <= 0) return;
  Font.Size = float(text::SizeForHeight(Font, std::max(Height, 1), Measure));
}

TFontListItem::TFontListItem(TFrameList* AList, int32_t AIndex, const core::UString& AFontName,
                             int32_t AItemHeight)
    : TFrameListItem(AList, AIndex), FontName(AFontName), ItemHeight(std::max(AItemHeight, 0)) {
  SetSelectable(true);
  InvalidateSizeCache();
  Changed(nullptr);
}

void TFontListItem::SetSeparatorBelow(bool Below) {
  if (Below == SeparatorBelow) return;
  SeparatorBelow = Below;
  Invalidate();
}

int32_t TFontListItem::MeasureWidth() {
  // This list's scaled pixels are cut, not rounded.
  const gui::TControlStyles* styles = GetControlStyles();
  return int32_t(double(kRowWidth) * (styles ? styles->ScaleFactorX : 1.0));
}

int32_t TFontListItem::MeasureHeight(int32_t) { return ItemHeight; }

int32_t InsertFavourites(core::TStringList* Names, core::TStringList* Favourites) {
  if (!Names || !Favourites) return 0;
  const int32_t n = std::min(Favourites->GetCount(), TFontFavourites::kShownFavourites);
  int32_t top = 0;
  for (int32_t i = 0; i < n; ++i) {
    const core::UString name = Favourites->GetString(i);
    if (name.empty() || Names->IndexOf(name) < 0) continue;
    if (top == 0) Names->Insert(0, core::UString());
    Names->Insert(top++, name);
  }
  return top > 0 ? top + 1 : 0;
}

TFrameListItem* CreateFontListItem(TFrameList* List, int32_t Index, const core::UString& Name,
                                   int32_t ItemHeight) {
  if (!List) return nullptr;
  if (!Name.empty()) return core::Create<TFontListItem>(List, Index, Name, ItemHeight);
  if (List->GetCount() > 0)
    if (auto* last = dynamic_cast<TFontListItem*>(List->GetItem(List->GetCount() - 1)))
      last->SetSeparatorBelow(true);
  TFrameListItem* divider = List->InsertDivider(Index, 1);
  if (divider) divider->SetVisible(false);
  return divider;
}

bool FindItemByPrefix(const core::UString& Prefix, TFrameList* List, int32_t Start, int32_t& Index) {
  if (!List) return false;
  const core::UString prefix = core::FoldCase(Prefix);
  for (int32_t i = std::max(Start, 0); i < List->GetCount(); ++i) {
    auto* item = dynamic_cast<TFontListItem*>(List->GetItem(i));
    if (!item || !item->GetVisible() || item->FontName.size() < prefix.size()) continue;
    if (core::FoldCase(std::u16string_view(item->FontName).substr(0, prefix.size())) != prefix) continue;
    Index = i;
    return true;
  }
  return false;
}

}  // namespace lists
