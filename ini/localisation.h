// Localised texts: lookups in the language files (INI documents named after
// the language, "English.ini" as the fallback), numbered placeholders, the
// translation hook library code asks through, and a few formatting routines
// that produce localised texts.
//
// The language state is written by the program's start-up (and on a change
// of language) in the main thread, and only read here; nothing locks. No
// lookup fails: every path ends in a text.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/date_time.h"
#include "core/hook_registry.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace ini {

using core::UString;

// Localised constant texts; the start-up fills them from the language file
// and the rest of the program reads them by index.
struct TXylLngConsts {
  static constexpr int32_t Count = 109;
  std::array<UString, Count> Texts;
};

// The language state. The start-up owns the documents (they are held here by
// counted references so that a change of language cannot free one in use).
struct TLanguageState {
  core::TRef<TIniFile> CurrentLanguageIni;
  core::TRef<TIniFile> FallbackLanguageIni;  // "English.ini", loaded once
  UString CurrentLanguageName;               // "English" when its file is missing
  TXylLngConsts LngConsts;
};
TLanguageState& LanguageState();

// The translation hook: Text := the translation of Section/Key, or Default.
using TTranslationHook =
    core::TMethod<void(UString& Text, const UString& Section, const UString& Key, const UString& Default)>;
// Null until the start-up installs one; a hook made from a lambda must
// outlive its installation.
extern TTranslationHook TranslationHook;
extern ::core::THookEntry TranslationHookEntry;  // marked by whoever fills the slot
// A hook that answers with GetLngString, for the start-up to install.
void LngStringTranslationHook(UString& Text, const UString& Section, const UString& Key,
                              const UString& Default);
// Installs LngStringTranslationHook as TranslationHook, so the libraries'
// texts reach the language files the program loads (their defaults while it
// has loaded none). Called from a program's start list; main thread.
void InstallLngStringTranslationHook();

// Formatting constants (replaced only by the program itself).
struct TFormatConstants {
  UString ShortDatePattern = u"DD.MM.YYYY";
  UString LongDatePattern = u"D MMMM YYYY";
  UString KilobyteUnit = u"Common:Size_KB:KB";
  UString MegabyteUnit = u"Common:Size_MB:MB";
  UString GigabyteUnit = u"Common:Size_GB:GB";
  UString ByteUnit = u"Common:Size_Byte:byte";
  char16_t DecimalSeparator = u'.';
};
TFormatConstants& FormatConstants();
// The decimal separator of the user's numeric locale (LC_ALL, LC_NUMERIC,
// LANG as the C library reads them, through a locale object of its own: the
// process locale is never changed); "." when that locale cannot be loaded or
// its separator is not one UTF-16 unit.
char16_t UserDecimalSeparator();
// The same for a named locale ("" is the user's, as above).
char16_t DecimalSeparatorOfLocale(const char* Name);
// FormatConstants().DecimalSeparator = UserDecimalSeparator(): what number
// fields show. Stored numbers keep "." whatever it is. Called once from a
// program's start list, before any window; main thread.
void SetDecimalSeparatorFromLocale();

// Section/Key of the current language file, else of "English.ini", else
// Default. Empty section and key give the language name (Default when that
// is empty). Names compare under case folding.
UString GetLngString(const UString& Section, const UString& Key, const UString& Default);
// GetLngString with the first "&" removed.
UString GetLngStringNoAmp(const UString& Section, const UString& Key, const UString& Default);
// Fills "%1", "%2", ... one after the other: the first "%i" not followed by
// a further digit is replaced by value i ("%1" never matches "%10").
UString FormatLngString(const UString& Text, const std::vector<UString>& Values);
// The section of the current language file, else of the fallback; null.
TIniSection* FindLngSection(const UString& Name);
// Asks TranslationHook; Default without one.
UString GetTranslation(const UString& Section, const UString& Key, const UString& Default);
// GetTranslation with the marker "-notranslation-"; without a translation
// "?" Key "@" Section.
UString Translate(const UString& Section, const UString& Key);
// "Section:Key" is Translate, "Section:Key:Default" GetTranslation; any other
// text comes back unchanged.
UString ResolveTranslationRef(const UString& Text);
// Fixed point with Decimals digits (0..20; below 0 as 0), rounded half away
// from zero on the exact binary value (12.25 to one decimal is "12.3"),
// trailing zeros (and a bare point) removed, "0" for a value that rounds to
// zero and for NaN and the infinities. The digits never follow the C locale;
// Separator stands for the point, 0 meaning the default decimal separator.
UString FormatFloatSep(double Value, int32_t Decimals, char16_t Separator);
// A decimal float (sign, digits, point, exponent) that fills the whole text;
// a comma serves as the point.
bool TryStrToFloatAnySep(const UString& Text, double& Value);
UString FormatDateText(const core::TSystemTime& Date, bool Long);
// Bytes, kilobytes, megabytes or gigabytes with 2, 1 or 0 decimals and the
// localised unit: 1536 gives "1.5 KB".
UString FormatByteSize(int64_t Bytes);

}  // namespace ini
