#include "gui/lists/font_combo.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/ref_object.h"
#include "core/ticks.h"
#include "gui/core/control_styles.h"
#include "gui/core/input_types.h"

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

// --- TFontSearchHelper -----------------------------------------------------------

void TFontSearchHelper::Attach(TFrameList* AList, gui::TFrameControl* AEdit) {
  Detach();
  List = AList;
  Edit = AEdit;
  if (List) List->GetEvents()->AddCodes({gui::ceDisposing, gui::ceKeyboardEvent}, this);
  if (Edit) Edit->GetEvents()->AddCodes({gui::ceDisposing, gui::ceKeyboardEvent}, this);
}

void TFontSearchHelper::Detach() {
  if (List && List->Events) List->Events->RemoveHandler(this);
  if (Edit && Edit->Events) Edit->Events->RemoveHandler(this);
  List = nullptr;
  Edit = nullptr;
}

bool TFontSearchHelper::KeyPressed(gui::TKeyboardData* Data) {
  if (!List || !Data || Data->Kind != gui::kkKeyDown || Data->Key == 13) return false;
  int32_t start = List->GetItemIndex();
  const uint32_t now = uint32_t(core::GetCurrentTicks());
  if (int32_t(now - LastKeyTick) > int32_t(kTypingPauseMs)) {
    Prefix.clear();
    ++start;
  }
  LastKeyTick = now;
  // Bounded: no name is longer than a few hundred characters, so a held key
  // can grow the prefix no further than what could still match.
  if (Data->Key > 31 && Prefix.size() < 1024)
    Prefix += core::FoldCase(std::u16string(1, char16_t(Data->Key)));
  int32_t index = -1;
  if (FindItemByPrefix(Prefix, List, start, index) || FindItemByPrefix(Prefix, List, 0, index)) {
    SelectingBySearch = true;
    struct TClear {
      bool& Flag;
      ~TClear() { Flag = false; }
    } clear{SelectingBySearch};
    List->SetActiveControl(List->GetItem(index));
  }
  Data->Handled = true;
  return true;
}

void TFontSearchHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  const bool ours = Sender && (Sender == List || Sender == Edit);
  if (ours && Tag == gui::ceDisposing) {
    if (Sender == List) List = nullptr;
    if (Sender == Edit) Edit = nullptr;
    return;
  }
  if (ours && Tag == gui::ceKeyboardEvent) {
    KeyPressed(static_cast<gui::TKeyboardData*>(Param));
    return;
  }
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
}

void TFontSearchHelper::Dispose() {
  Detach();
  os::TEventHandler::Dispose();
}

}  // namespace lists
