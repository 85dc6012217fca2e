#include "gui/core/button_style.h"

#include "core/byte_string_lists.h"
#include "core/list.h"
#include "gui/core/styles_store.h"
#include "ini/ini_document.h"

namespace gui {

void TButtonStyle::Load(TStyleItem* Item) {
  StyleItem = Item;
  DefaultWidth = kDefaultWidth;
  for (float& margin : ContentMargins) margin = kDefaultMargin;
  if (!Item) return;
  core::TList* themes = Item->GetThemeList();
  if (themes->IndexOf(static_cast<core::TRefObject*>(this)) < 0) {  // loaded again: listed once
    core::AddRef(this);
    themes->Add(static_cast<core::TRefObject*>(this));
  }
  DefaultWidth = ini::GetInteger(ini::FindValue(Item->Section, u"def_w"), kDefaultWidth);
  core::TCommaList margins;
  if (const ini::TIniItem* value = ini::FindValue(Item->Section, u"content_marg"))
    value->SplitValue(margins, ',');
  for (int32_t i = 0; i < 4; ++i) ContentMargins[i] = float(margins.GetFloatDef(i, kDefaultMargin));
}

}  // namespace gui
