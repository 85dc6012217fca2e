/*
 * Builds the font drop-down from the names up to the search. Opening a combo runs FillItems, which
 * reads the font names and puts the favourites on top; each name then passes through OnCreateItem
 * to become a row or the hidden divider. DropDown attaches the search helper to the open list, and
 * ClosedUp detaches it and records an accepted choice in the shared favourites, which the next
 * fill reads. Row indexes, ShownFavourites and FirstIndex all rest on the order favourites, empty
 * entry, full list.
 */
#include "gui/lists/font_combo.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/ref_object.h"
#include "core/ticks.h"
#include "graphics/raster/color_types.h"
#include "gui/core/control_styles.h"
#include "gui/core/input_types.h"
#include "render3d/dev_drawer.h"
#include "render3d/draw_surface.h"
#include "text/text_element.h"
#include "text/win_font_thread.h"

namespace lists {

void TFontFavourites::Choose(const core::UString& Name) {
  if (Name.empty()) return;
  const int32_t at = IndexOf(Name);
  if (at == 0) return;
  // The old place goes first, so the name stays in the list once: choosing C in A, B, C gives C,
  // A, B.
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
  // start may equal the text's size after a trailing comma: the piece is then empty and the next
  // start ends the loop. "A,,B," gives A and B.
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
  // At a ScaleFactorX of 1.25 the product 312.5 becomes 312; without styles the factor is 1.
  return int32_t(double(kRowWidth) * (styles ? styles->ScaleFactorX : 1.0));
}

int32_t TFontListItem::MeasureHeight(int32_t) { return ItemHeight; }

void TFontListItem::Dispose() {
  NameElement_.Reset();
  SampleElement_.Reset();
  TFrameListItem::Dispose();
}

namespace {

// Text elements keep the colour they were made with: a row whose colour
// changed (selected, disabled) makes its element again.
bool NeedsElement(const core::TRef<text::TTextElement>& Element, const text::TFontParams& Font) {
  if (!Element) return true;
  const raster::TFColor& c = Element->Font().Color;
  // Only R, G and B are compared, as Paint draws with a colour built with 255 whatever the font's
  // alpha.
  return c.R != Font.Color.R || c.G != Font.Color.G || c.B != Font.Color.B;
}

int32_t ElementHeight(text::TTextElement* Element) {
  text::TFontMetrics m;
  Element->GetFontMetrics(m);
  return m.Height;
}

}  // namespace

void TFontListItem::Paint(render3d::TDrawSurfaceEx* Canvas) {
  TFrameListItem::Paint(Canvas);
  if (!Canvas || !List || !Frame || Width <= 0 || Height <= 0 ||
      !Canvas->IsRectVisible({0, 0, Width, Height}))
    return;
  const gui::TControlStyles* styles = GetControlStyles();
  const int32_t space = int32_t(double(kSampleSpace) * (styles ? styles->ScaleFactorX : 1.0));
  const core::TRect m = GetMargins();
  text::TFontParams font;
  GetFont(font);
  if (NeedsElement(NameElement_, font))
    NameElement_ = Frame->CreateTextElement(FontName, 1, int32_t(FontName.size()), font, text::tdNone);
  // The fit measures the face, so it is done once per row and kept; it uses ItemHeight, not the
  // current Height.
  if (!SampleFontReady) {
    SampleFont = font;
    SampleFont.Name = FontName;
    FitFontSize(SampleFont, std::max(ItemHeight, 1));
    SampleFontReady = true;
  }
  // Copied on each paint, since the kept SampleFont would otherwise hold the first paint's colour
  // and NeedsElement would miss a change of selection.
  SampleFont.Color = font.Color;
  const core::UString sample(text::kFontSampleText);
  if (NeedsElement(SampleElement_, SampleFont))
    SampleElement_ = Frame->CreateTextElement(sample, 1, int32_t(sample.size()), SampleFont, text::tdNone);
  const uint32_t color = raster::FColorToFColorA(font.Color, 255);
  const int32_t right = Width - m.Right;
  if (NameElement_) {
    // ClipRect is in canvas coordinates, hence the added Origin, while DrawText takes the row's
    // own. Intersecting keeps a long name inside the clip already in force. With Width 250, no
    // right margin and space 88, the name is cut at 162.
    const core::TRect saved = Canvas->ClipRect;
    const core::TRect clip{Canvas->Origin.X, Canvas->Origin.Y, Canvas->Origin.X + right - space,
                           Canvas->Origin.Y + Height};
    Canvas->ClipRect = render3d::IntersectDrawRects(saved, clip);
    Canvas->DrawText(NameElement_.Get(), {m.Left, (Height - ElementHeight(NameElement_.Get())) / 2}, color);
    // Restored before the sample is drawn, which lies to the right of the name's clip and would be
    // cut away.
    Canvas->ClipRect = saved;
  }
  if (SampleElement_) {
    // A sample 60 pixels wide ends at the right margin; one of 120 starts at right - 88, so it
    // does not begin over the name and runs past the margin instead.
    const int32_t x = right - std::min(space, SampleElement_->GetTextWidth());
    Canvas->DrawText(SampleElement_.Get(), {x, (Height - ElementHeight(SampleElement_.Get())) / 2}, color);
  }
  if (SeparatorBelow) Canvas->FillRect({m.Left - 1, Height - 1, right + 1, Height}, color);
}

int32_t InsertFavourites(core::TStringList* Names, core::TStringList* Favourites) {
  if (!Names || !Favourites) return 0;
  const int32_t n = std::min(Favourites->GetCount(), TFontFavourites::kShownFavourites);
  int32_t top = 0;
  for (int32_t i = 0; i < n; ++i) {
    const core::UString name = Favourites->GetString(i);
    // The empty test matters beyond the first insertion: from then on Names holds the empty
    // separator entry, which an empty favourite could match.
    if (name.empty() || Names->IndexOf(name) < 0) continue;
    if (top == 0) Names->Insert(0, core::UString());
    // Favourites C, X, A into Names A, B, C give C, A, "", A, B, C and the answer 3: X is skipped,
    // and the full list keeps its own entries.
    Names->Insert(top++, name);
  }
  return top > 0 ? top + 1 : 0;
}

TFrameListItem* CreateFontListItem(TFrameList* List, int32_t Index, const core::UString& Name,
                                   int32_t ItemHeight) {
  if (!List) return nullptr;
  if (!Name.empty()) return core::Create<TFontListItem>(List, Index, Name, ItemHeight);
  // Relies on rows being made in list order: when the empty name arrives, the last row is the last
  // favourite. It draws the line itself, so the divider can stay hidden and merely hold its index.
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
    // The cast drops the divider row, and the length test drops names too short to match. An empty
    // prefix matches the first visible font row.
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
  // The unsigned difference stays right when the 32-bit tick wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms. A gap of exactly 500 ms still continues the prefix.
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
  // With rows Ab, Ac, B and Ab selected, the A key after a pause searches from row 1 and finds Ac.
  // After another pause it starts at row 2, finds nothing, and the second call wraps to Ab.
  if (FindItemByPrefix(Prefix, List, start, index) || FindItemByPrefix(Prefix, List, 0, index)) {
    SelectingBySearch = true;
    // The destructor clears the flag however the block is left, also when a selection handler
    // throws.
    struct TClear {
      bool& Flag;
      ~TClear() { Flag = false; }
    } clear{SelectingBySearch};
    List->SetActiveControl(List->GetItem(index));
  }
  // A press without a match is handled too, and its letter stays in Prefix until the next pause.
  Data->Handled = true;
  return true;
}

void TFontSearchHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  const bool ours = Sender && (Sender == List || Sender == Edit);
  if (ours && Tag == gui::ceDisposing) {
    // Forgetting the pointer keeps a later Detach from touching a control that has ended.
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

// --- TFontComboHelper --------------------------------------------------------------

TFontComboHelper::TFontComboHelper(gui::TFrameControl* RootControl)
    : controls::TComboHelper(RootControl), Favourites(FontFavourites()) {
  const gui::TControlStyles* styles = RootControl ? RootControl->GetControlStyles() : nullptr;
  ItemHeight = int32_t(double(kItemHeight) * (styles ? styles->ScaleFactorY : 1.0));
  // ItemHeight is read through this at each call, so a changed height applies to rows made
  // afterwards.
  OnCreateItem = [this](TFrameList* List, int32_t Index, const core::UString& Name) {
    return CreateFontListItem(List, Index, Name, ItemHeight);
  };
  OnDropDown = [this](gui::TFrameControl*) { FillItems(); };
}

bool TFontComboHelper::FillItems() {
  Items->Clear();
  ShownFavourites = 0;
  FirstIndex = 0;
  if (!FontProvider) {
    // Loaded at each attempt while there is no provider, so a factory installed later is picked up
    // by the next fill.
    const text::TCreateFontThreadFunc create = text::CreateFontThread.load();
    if (!create) return false;
    FontProvider = core::TRef<text::TFontThread>::Adopt(create());
    if (!FontProvider) return false;
  }
  FontProvider->GetFontNames(Items.Get(), OnlyUsable, WithFixedPitch);
  // Must follow GetFontNames, because only favourites found among the installed names are
  // inserted.
  ShownFavourites = InsertFavourites(Items.Get(), Favourites);
  // Stepping and matching a typed text go through the full list, not the
  // favourites' copies above it.
  FirstIndex = ShownFavourites;
  return true;
}

void TFontComboHelper::DropDown(controls::TComboData* Binding) {
  controls::TComboHelper::DropDown(Binding);
  // The base call may leave the list closed or open for another control; the search is attached
  // only when this binding's control is the open one.
  if (!OpenControl || !Binding || OpenControl != Binding->Control) return;
  TFrameList* list = GetList();
  if (!list) return;
  if (!Search) Search = core::New<TFontSearchHelper>();
  Search->Attach(list, Binding->FocusText ? Binding->TextControl : nullptr);
}

void TFontComboHelper::ClosedUp(bool Cancelled, const core::UString& AText) {
  controls::TComboHelper::ClosedUp(Cancelled, AText);
  // Choose ignores an empty text, so closing without a name leaves the favourites alone.
  if (!Cancelled && Favourites) Favourites->Choose(AText);
  if (Search) Search->Detach();
}

void TFontComboHelper::UnhandledKey(gui::TFrameControl* Control, gui::TKeyboardData* Data) {
  const bool navigation = Data && Data->Kind == gui::kkKeyDown && !gui::ShiftKeysOf(uint32_t(Data->Shift)) &&
                          (Data->Key == 33 || Data->Key == 34 || Data->Key == 35 || Data->Key == 36 ||
                           Data->Key == 38 || Data->Key == 40);
  // The list is only read on the first drop-down: a closed combo stepped
  // before that reads it now.
  if (navigation && !OpenControl && Items->GetCount() == 0) FillItems();
  // The base steps through Items, so the fill above has to come first.
  controls::TComboHelper::UnhandledKey(Control, Data);
}

void TFontComboHelper::Dispose() {
  if (Search) Search->Detach();
  Search.Reset();
  // Stopped before the reference is dropped, as someone else may still hold the thread object.
  if (FontProvider) FontProvider->Stop();
  FontProvider.Reset();
  Favourites = nullptr;
  // Both callbacks capture this without a reference, so they are cleared before the base is
  // disposed.
  OnCreateItem = nullptr;
  OnDropDown = nullptr;
  controls::TComboHelper::Dispose();
}

TFontComboHelper* AttachFontCombo(gui::TFrameControl* Control, bool WithArrow) {
  if (!Control) return nullptr;
  // Returning here also avoids a second arrow. A combo helper of another kind fails the cast, so
  // the answer is nil and that helper stays in place.
  if (controls::TComboHelper* existing = controls::GetComboHelperOf(Control))
    return dynamic_cast<TFontComboHelper*>(existing);
  if (WithArrow) controls::AddDropDownArrow(Control);
  auto* helper = core::Create<TFontComboHelper>(Control->GetRootControl());
  helper->Attach(Control);
  helper->AddBinding(Control, controls::CaptionControlOf(Control), &controls::CaptionReadText,
                     &controls::CaptionWriteText, nullptr, false);
  return helper;
}

}  // namespace lists
