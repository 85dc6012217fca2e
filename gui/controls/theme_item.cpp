/*
 * Builds a list row captioned with its source's title, run through a replaceable hook that by
 * default returns the title unchanged; the hook is read in the constructor, so installing another
 * leaves existing captions alone.
 */
#include "gui/controls/theme_item.h"

#include "effects/template_ini_utils.h"
#include "gui/core/frame_caption.h"

namespace controls {

namespace {

UString DefaultStyleName(const UString& /*Key*/, const UString& Default) { return Default; }
TStyleNameHook gStyleNameHook = &DefaultStyleName;

}  // namespace

TStyleNameHook SetStyleNameHook(TStyleNameHook Hook) {
  const TStyleNameHook old = gStyleNameHook;
  gStyleNameHook = Hook ? Hook : &DefaultStyleName;
  return old;
}

UString TranslateStyleName(const UString& Key, const UString& Default) { return gStyleNameHook(Key, Default); }

TFrameThemeItem::TFrameThemeItem(lists::TFrameList* AList, int32_t AIndex, TThemeItemSource* Item)
    : TFrameListItem(AList, AIndex), ThemeItem(Item) {
  if (!Item) return;
  SetName(Item->GetIdentifier());
  gui::TFrameCaption* caption = FindCaption(true);
  if (!caption) return;
  text::TFontParams font = caption->Font;
  font.Size += 1.0f;
  caption->SetFontOwn(font, gui::fgSize);
  const UString title = Item->GetTitle();
  // The file-name-safe form is only the lookup key; the raw title is the fallback, so an
  // untranslated row keeps its characters.
  caption->SetCaption(TranslateStyleName(effects::EscapeFileName(title), title));
}

void TFrameThemeItem::Dispose() {
  ThemeItem.Reset();
  TFrameListItem::Dispose();
}

}  // namespace controls
