// The interface language of a first start, guessed from the user's locale,
// and the locale record behind it.
//
// The locale id is a Windows locale id (LCID), found from the first set of
// LC_ALL, LC_MESSAGES and LANG ("de_DE.UTF-8", "pt_BR", "zh_SG@x"): its
// language and territory, else its language alone (that language's default
// sublanguage); "C", "POSIX", an empty or unknown name keep 1033 (English,
// United States). Double-byte text and its lead bytes follow the ANSI code
// page stand-in (core::AnsiCodePage: 932, 936, 949 and 950 are double-byte).
//
// The process-wide record is made once, on first use; any thread after that.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "core/types.h"

namespace project {

struct TSystemLocale {
  uint32_t LocaleId = 1033;
  uint32_t PrimaryLanguage = 9;  // the low 10 bits of the id
  uint32_t SubLanguage = 1;      // bits 10 to 15
  bool RightToLeftSystem = true;
  bool DoubleByteSystem = false;
  std::bitset<256> LeadBytes;
};

// The Windows locale id of a POSIX locale name; 0 for none.
uint32_t LocaleIdOfName(const std::string& Name);
// The record for a locale name and an ANSI code page.
TSystemLocale MakeSystemLocale(const std::string& LocaleName, uint32_t AnsiCodePage);
// The first set of LC_ALL, LC_MESSAGES and LANG ("" when none is).
std::string UserLocaleName();

// The process's record (from UserLocaleName and core::AnsiCodePage, once).
const TSystemLocale& GetSystemLocale();

// The language file name ("German", "Chinese Simplified") for a record;
// "English" for languages without one.
core::UString LanguageNameOf(const TSystemLocale& Locale);
// LanguageNameOf (GetSystemLocale()).
core::UString GetSystemLanguageName();
// Language, or "English" when it is empty.
core::UString LanguageOrDefault(const core::UString& Language);

}  // namespace project
