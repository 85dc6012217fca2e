#include "gui/core/system_registry_keys.h"

#include <cstring>
#include <mutex>
#include <string>

#include "core/case_folding.h"
#include "core/utf8.h"
#include "gui/core/icon_theme.h"
#include "gui/core/registry.h"
#include "platform/fonts/language_fonts.h"

namespace gui {

namespace {

constexpr const char16_t* kClasses[] = {u"SOFTWARE", u"Classes"};
constexpr const char16_t* kCodePages[] = {u"SOFTWARE", u"Classes", u"MIME", u"Database", u"Codepage"};

template <size_t N>
bool StartsWith(const TRegKeyPath& Path, const char16_t* const (&Prefix)[N]) {
  if (Path.size() < N) return false;
  for (size_t i = 0; i < N; ++i)
    if (!core::SameText(Path[i], Prefix[i])) return false;
  return true;
}

struct TCodePageFonts {
  int32_t CodePage;
  core::UString Fixed, Proportional;
};

const std::vector<TCodePageFonts>& CodePageFonts() {
  static std::once_flag once;
  static std::vector<TCodePageFonts>* fonts = nullptr;  // kept to the end: asked until then
  std::call_once(once, [] {
    fonts = new std::vector<TCodePageFonts>;
    for (const TCodePageLanguage& page : CodePageLanguages())
      fonts->push_back({page.CodePage, core::UTF8ToUTF16(platform::MatchLanguageFamily("monospace", page.Lang)),
                        core::UTF8ToUTF16(platform::MatchLanguageFamily("sans-serif", page.Lang))});
  });
  return *fonts;
}

const TCodePageFonts* FindCodePage(const core::UString& Name) {
  for (const TCodePageFonts& page : CodePageFonts())
    if (core::UTF8ToUTF16(std::to_string(page.CodePage)) == Name) return &page;
  return nullptr;
}

// "<media>/<subtype>" with both parts present.
bool IsMimeTypeName(const core::UString& Name) {
  const size_t slash = Name.find(u'/');
  return slash != core::UString::npos && slash > 0 && slash + 1 < Name.size() &&
         Name.find(u'/', slash + 1) == core::UString::npos;
}

core::UString MimeTypeOfExtension(const core::UString& Ext) {
  if (Ext.size() < 2 || Ext[0] != u'.') return {};
  return core::UTF8ToUTF16(MimeTypeOfName(u"x" + Ext));
}

core::UString MimeIconFile(const core::UString& MimeType) {
  for (const std::string& name : MimeIconNames(core::UTF16ToUTF8(MimeType))) {
    core::UString file = FindThemeIcon(name, 48);
    if (!file.empty()) return file;
  }
  return {};
}

void TextData(const core::UString& Text, std::vector<uint8_t>& Data) {
  Data.resize((Text.size() + 1) * 2);
  std::memcpy(Data.data(), Text.c_str(), Data.size());
}

}  // namespace

const std::vector<TCodePageLanguage>& CodePageLanguages() {
  static const std::vector<TCodePageLanguage> table = {
      {874, "th"},   {932, "ja"},   {936, "zh-cn"}, {949, "ko"},   {950, "zh-tw"},
      {1250, "pl"},  {1251, "ru"},  {1252, "en"},   {1253, "el"},  {1254, "tr"},
      {1255, "he"},  {1256, "ar"},  {1257, "lt"},   {1258, "vi"},
  };
  return table;
}

bool SystemKeyExists(const TRegKeyPath& Path) {
  if (StartsWith(Path, kCodePages)) {
    if (Path.size() == std::size(kCodePages)) return true;
    return Path.size() == std::size(kCodePages) + 1 && FindCodePage(Path.back());
  }
  if (!StartsWith(Path, kClasses)) return false;
  const size_t depth = Path.size() - std::size(kClasses);
  if (depth == 0) return true;
  const core::UString& name = Path[std::size(kClasses)];
  if (depth == 1 && core::SameText(name, u"MIME")) return true;
  if (depth == 2 && core::SameText(name, u"MIME") && core::SameText(Path.back(), u"Database")) return true;
  if (depth == 1) return !MimeTypeOfExtension(name).empty() || IsMimeTypeName(name);
  return depth == 2 && IsMimeTypeName(name) && core::SameText(Path.back(), u"DefaultIcon") &&
         !MimeIconFile(name).empty();
}

std::vector<core::UString> SystemKeyChildren(const TRegKeyPath& Path) {
  std::vector<core::UString> names;
  if (StartsWith(Path, kCodePages) && Path.size() == std::size(kCodePages))
    for (const TCodePageFonts& page : CodePageFonts()) names.push_back(core::UTF8ToUTF16(std::to_string(page.CodePage)));
  return names;
}

bool SystemKeyValue(const TRegKeyPath& Path, const core::UString& Name, uint32_t& Type, std::vector<uint8_t>& Data) {
  Type = REG_SZ;
  if (StartsWith(Path, kCodePages)) {
    if (Path.size() != std::size(kCodePages) + 1) return false;
    const TCodePageFonts* page = FindCodePage(Path.back());
    if (!page) return false;
    const core::UString* font = core::SameText(Name, u"FixedWidthFont")     ? &page->Fixed
                                : core::SameText(Name, u"ProportionalFont") ? &page->Proportional
                                                                            : nullptr;
    if (!font || font->empty()) return false;
    TextData(*font, Data);
    return true;
  }
  if (!Name.empty() || !StartsWith(Path, kClasses)) return false;
  const size_t depth = Path.size() - std::size(kClasses);
  const core::UString text = depth == 1 ? MimeTypeOfExtension(Path.back())
                             : depth == 2 && IsMimeTypeName(Path[std::size(kClasses)]) &&
                                     core::SameText(Path.back(), u"DefaultIcon")
                                 ? MimeIconFile(Path[std::size(kClasses)])
                                 : core::UString();
  if (text.empty()) return false;
  TextData(text, Data);
  return true;
}

}  // namespace gui
