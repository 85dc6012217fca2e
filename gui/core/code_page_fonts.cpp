#include "gui/core/code_page_fonts.h"

#include "text/font_params.h"
#include "text/font_replacer.h"

namespace gui {

namespace {

constexpr const char16_t* kDatabaseKey = u"SOFTWARE\\Classes\\MIME\\Database\\Codepage";

text::TFontParams FallbackFont(const core::UString& Name) {
  // Black text on white: the text layer's defaults.
  return text::MakeFontParams(Name, 12, 0, raster::TFColor{0, 0, 0}, raster::TFColor{255, 255, 255}, true);
}

}  // namespace

bool ReadCodePageFont(TRegistry* Registry, bool Fixed, core::UString& FontName) {
  FontName.clear();
  core::UString name;
  if (!Registry || !Registry->ReadString(Fixed ? u"FixedWidthFont" : u"ProportionalFont", name) || name.empty())
    return false;
  FontName = std::move(name);
  return true;
}

int32_t LoadCodePageFontFallbacks() {
  core::TRef<TRegistry> database = CreateRegistry();
  if (!RegOpen(database.Get(), HKEY_LOCAL_MACHINE, kDatabaseKey, 0)) return 0;
  text::TFontReplacer* replacer = text::FontReplacer();
  if (!replacer) return 0;
  core::TRef<TRegistry> page;
  int32_t found = 0;
  core::UString codePage, font;
  for (uint32_t index = 0; RegEnumKeyName(database.Get(), index, codePage); ++index) {
    if (!page) page = CreateRegistry();
    if (!RegOpen(page.Get(), database->Key, codePage, 0)) continue;
    if (ReadCodePageFont(page.Get(), true, font) && replacer->RegisterFont(FallbackFont(font))) ++found;
    if (ReadCodePageFont(page.Get(), false, font) && replacer->GetFontItem(FallbackFont(font), true)) ++found;
  }
  return found;
}

}  // namespace gui
