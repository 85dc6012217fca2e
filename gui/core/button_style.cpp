/*
 * Turns the margins and default width of a style item's section into button sizes and content
 * rectangles in scaled pixels. GetButtonStyle finds the style in the item's theme list or makes
 * one and has Load bind it and read its settings. Lengths stay unscaled in the style and are
 * multiplied by the control's factors at each call, so one style serves controls of different
 * scale. DefaultSize also fills the text height, which Load clears for a new measurement.
 */
#include "gui/core/button_style.h"

#include <limits>
#include <utility>

#include "core/byte_string_lists.h"
#include "core/list.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_controls.h"
#include "gui/core/styles_store.h"
#include "ini/ini_document.h"
#include "render3d/draw_geometry.h"

namespace gui {

namespace {

// A margin as a single; a value past its range is malformed (the default), so
// no infinite margin reaches the layout.
float MarginOf(double Value) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  // NaN fails both comparisons and so gives the default as well.
  return Value >= -kLargest && Value <= kLargest ? float(Value) : TButtonStyle::kDefaultMargin;
}

// The control's factors (1 without a style set).
double FactorX(TFrameControl* Control) {
  const TControlStyles* styles = Control ? Control->GetControlStyles() : nullptr;
  return styles ? styles->ScaleFactorX : 1.0;
}
double FactorY(TFrameControl* Control) {
  const TControlStyles* styles = Control ? Control->GetControlStyles() : nullptr;
  return styles ? styles->ScaleFactorY : 1.0;
}
int32_t Nearest(double V) { return render3d::RoundToInt32(V); }

}  // namespace

void TButtonStyle::Load(TStyleItem* Item) {
  // The new item's list takes its reference before the old one lets go, so
  // the style never depends on the caller holding one of its own.
  TStyleItem* previous = std::exchange(StyleItem, Item);
  // Reset before the return for a nil Item, so an unbound style answers with the defaults.
  DefaultWidth = kDefaultWidth;
  TextHeight = 0;
  for (float& margin : ContentMargins) margin = kDefaultMargin;
  if (Item) {
    core::TList* themes = Item->GetThemeList();
    // Added, searched and read back through the same base pointer, so that the addresses compare
    // equal.
    if (themes->IndexOf(static_cast<core::TRefObject*>(this)) < 0) {  // loaded again: listed once
      core::AddRef(this);
      themes->Add(static_cast<core::TRefObject*>(this));
    }
  }
  // A style stands only in the list of the item it was loaded from.
  if (previous && previous != Item && previous->Themes) {
    const int32_t at = previous->Themes->IndexOf(static_cast<core::TRefObject*>(this));
    if (at >= 0) {
      previous->Themes->Delete(at);
      // Releases the reference taken for the old list. With a nil Item it may be the last one, so
      // no member is touched after it.
      core::Free(this);
    }
  }
  if (!Item) return;
  DefaultWidth = ini::GetInteger(ini::FindValue(Item->Section, u"def_w"), kDefaultWidth);
  core::TCommaList margins;
  if (const ini::TIniItem* value = ini::FindValue(Item->Section, u"content_marg"))
    value->SplitValue(margins, ',');
  // "8,2" gives left 8, top 2, right 5, bottom 5.
  for (int32_t i = 0; i < 4; ++i) ContentMargins[i] = MarginOf(margins.GetFloatDef(i, kDefaultMargin));
}

core::TPoint TButtonStyle::DefaultSize(TFrameControl* Control) {
  const double fx = FactorX(Control), fy = FactorY(Control);
  if (TextHeight == 0 && Control && Control->Frame) {
    if (TStyleState* state = GetButtonState(Control, u"def")) {
      text::TFontParams font = state->Font;
      font.Size = float(double(font.Size) * fy);
      // Measured at the scaled font size and stored divided by the factor: 24 pixels at 1.5 are
      // kept as 16, which gives 32 at 2. A height of 0 is not kept, so the next call measures
      // again.
      const int32_t height = Control->Frame->GetFontMetrics(font).Height;
      if (height > 0) TextHeight = double(height) / fy;
    }
  }
  return {Nearest(double(DefaultWidth) * fx),
          Nearest(double(ContentMargins[1] + ContentMargins[3]) * fy) + Nearest(TextHeight * fy)};
}

int32_t TButtonStyle::WidthForContent(TFrameControl* Control, int32_t W) const {
  // The sum is rounded once: margins 5 and 5 at 1.5 add 15, not 8 + 8.
  return Nearest(double(ContentMargins[0] + ContentMargins[2]) * FactorX(Control)) + W;
}

int32_t TButtonStyle::HeightForContent(TFrameControl* Control, int32_t H) const {
  return Nearest(double(ContentMargins[1] + ContentMargins[3]) * FactorY(Control)) + H;
}

core::TRect TButtonStyle::ContentRect(TFrameControl* Control, int32_t Width, int32_t Height) const {
  const double fx = FactorX(Control), fy = FactorY(Control);
  const int32_t left = Nearest(double(ContentMargins[0]) * fx), top = Nearest(double(ContentMargins[1]) * fy);
  // The right edge comes from the rounded sum, which makes this the inverse of WidthForContent: at
  // 1.5 a width of 100 gives left 8, right 93, thus 85 for the content, and 85 + 15 is 100 again.
  return {left, top, Width - Nearest(double(ContentMargins[0] + ContentMargins[2]) * fx) + left,
          Height - Nearest(double(ContentMargins[1] + ContentMargins[3]) * fy) + top};
}

TStyleState* TButtonStyle::GetButtonState(TFrameControl* Control, const core::UString& Name) const {
  return StyleItem ? StyleItem->GetState(Name, float(FactorX(Control))) : nullptr;
}

core::TRef<TStageView> TButtonStyle::GetButtonHitView(TFrameControl* Control, int32_t Width, int32_t Height) const {
  TStyleState* state = GetButtonState(Control, u"hittest");
  return state ? state->GetView(Width, Height) : nullptr;
}

TButtonStyle* GetButtonStyle(TFrameControl* Control) {
  TStyleItem* item = Control ? GetStyleItem(Control->GetControlStyles(), u"btn") : nullptr;
  if (!item) return nullptr;
  core::TList* themes = item->GetThemeList();
  // Entries of other types are passed over.
  for (int32_t i = 0; i < themes->Count(); ++i)
    if (auto* style = dynamic_cast<TButtonStyle*>(static_cast<core::TRefObject*>(themes->GetItem(i))))
      return style;
  core::TRef<TButtonStyle> style = core::New<TButtonStyle>();
  style->Load(item);  // the list's reference keeps it
  return style.Get();
}

}  // namespace gui
