/*
 * Sizes and draws one menu item at a time, keeping no state between calls. Measuring and painting
 * strip the caption and take its width through the same helpers. Painting fills the backgrounds
 * first and then draws the text over them.
 */
#include "text/menu_items.h"

#include <algorithm>

namespace text {
namespace {

platform::TClipRect ClipOf(const core::TRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

// The caption's width on DC with the font selected.
int32_t CaptionWidth(platform::HDC DC, const core::UString& Text) {
  int32_t left = 0, right = 0;
  return MeasureTextRun(DC, Text, 1, int32_t(Text.size()), left, right);
}

}  // namespace

core::UString MenuCaptionText(const core::UString& Caption) {
  core::UString text = Caption;
  std::erase(text, u'&');
  return text;
}

TMenuItemSize MeasureMenuItem(const TMenuTheme& Theme, const core::UString& Caption) {
  TScreenDC dc;
  TSelectedFont selected(dc, Theme.MenuFont);
  return {CaptionWidth(dc, MenuCaptionText(Caption)), platform::GetSystemMetrics(platform::kSmCyMenu)};
}

bool IsLastVisibleMenuItem(std::span<const bool> Visible, int32_t Index) {
  // The index is checked before the element is read. For {true, false, true, false}, index 2 gives
  // true and index 0 false.
  if (Index < 0 || size_t(Index) >= Visible.size() || !Visible[size_t(Index)]) return false;
  return std::none_of(Visible.begin() + Index + 1, Visible.end(), [](bool V) { return V; });
}

void PaintMenuItem(platform::HDC DC, const core::TRect& Rect, const TMenuTheme& Theme,
                   const core::UString& Caption, const TMenuItemState& State) {
  TFontParams font = Theme.MenuFont;
  font.Transparent = true;
  // Disabled is tested first, so a disabled item gets DisabledText even while selected.
  if (State.Disabled) {
    font.Color = Theme.DisabledText;
  } else if (State.Selected) {
    font.Color = Theme.HighlightText;
    font.BkColor = Theme.HighlightBackground;
  }
  const uint32_t menuBackground = raster::FColorToColorRef(Theme.MenuBackground);
  platform::FillRect(DC, ClipOf(Rect), State.Selected ? raster::FColorToColorRef(font.BkColor) : menuBackground);
  if (State.LastVisible && State.MenuRight > Rect.Right)
    platform::FillRect(DC, {Rect.Right, Rect.Top, State.MenuRight, Rect.Bottom}, menuBackground);
  const core::UString text = MenuCaptionText(Caption);
  // An empty caption ends here, with the backgrounds already filled.
  if (text.empty()) return;
  // The height and width below are read from DC, so the font must be selected before them.
  TSelectedFont selected(DC, font);
  TFontMetrics metrics;
  GetDCFontMetrics(metrics, DC);
  // With Left 10, Right 110 and a text width of 40, x is 40. A caption 140 wide gives -10, and the
  // clip cuts it at both ends.
  const int32_t x = Rect.Left + (Rect.Right - Rect.Left - CaptionWidth(DC, text)) / 2;
  const int32_t y = Rect.Top + (Rect.Bottom - Rect.Top - metrics.Height) / 2;
  ApplyTextColors(DC, font);
  const platform::TClipRect clip = ClipOf(Rect);
  platform::ExtTextOutW(DC, x, y, platform::kEtoClipped, &clip, text.data(), int32_t(text.size()));
}

}  // namespace text
