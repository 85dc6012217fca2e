#include "ini/localisation.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/utf8.h"

namespace ini {

namespace {

constexpr char16_t kNoString[] = u"-errornostring-";
constexpr char16_t kNoTranslation[] = u"-notranslation-";

bool IsDigit(char16_t C) { return C >= '0' && C <= '9'; }

UString Ascii(const std::string& S) { return UString(S.begin(), S.end()); }

}  // namespace

TTranslationHook TranslationHook;
XYL_DEFINE_SHARED_HOOK(TranslationHookEntry, "ini::TranslationHook");

TLanguageState& LanguageState() {
  static TLanguageState state;
  return state;
}

char16_t DecimalSeparatorOfLocale(const char* Name) {
  locale_t numeric = newlocale(LC_NUMERIC_MASK, Name ? Name : "", locale_t(0));
  if (!numeric) return u'.';
  const std::u16string radix = core::UTF8ToUTF16(nl_langinfo_l(RADIXCHAR, numeric));
  freelocale(numeric);
  return radix.size() == 1 ? radix[0] : u'.';
}

char16_t UserDecimalSeparator() { return DecimalSeparatorOfLocale(""); }

void SetDecimalSeparatorFromLocale() { FormatConstants().DecimalSeparator = UserDecimalSeparator(); }

TFormatConstants& FormatConstants() {
  static TFormatConstants constants;
  return constants;
}

void LngStringTranslationHook(UString& Text, const UString& Section, const UString& Key,
                              const UString& Default) {
  Text = GetLngString(Section, Key, Default);
}

void InstallLngStringTranslationHook() {
  TranslationHook = TTranslationHook(&LngStringTranslationHook);
  TranslationHookEntry.MarkInstalled();
}

UString GetLngString(const UString& Section, const UString& Key, const UString& Default) {
  const TLanguageState& s = LanguageState();
  if (Section.empty() && Key.empty()) return s.CurrentLanguageName.empty() ? Default : s.CurrentLanguageName;
  if (!s.CurrentLanguageIni || !s.FallbackLanguageIni) return Default;
  UString text = s.CurrentLanguageIni->ReadString(Section, Key, kNoString);
  if (text != kNoString) return text;
  return s.FallbackLanguageIni->ReadString(Section, Key, Default);
}

UString GetLngStringNoAmp(const UString& Section, const UString& Key, const UString& Default) {
  UString text = GetLngString(Section, Key, Default);
  if (size_t amp = text.find(u'&'); amp != UString::npos) text.erase(amp, 1);
  return text;
}

UString FormatLngString(const UString& Text, const std::vector<UString>& Values) {
  UString result = Text;
  for (size_t i = 0; i < Values.size(); ++i) {
    // GCC 12 at -O2 sees an overlapping memcpy in the inlined literal + string
    // concatenation, which cannot overlap (a known false positive of that release).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    const UString mark = u"%" + Ascii(std::to_string(i + 1));
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // The placeholder ends where its number ends: "%1" is not the start of "%10".
    for (size_t at = result.find(mark); at != UString::npos; at = result.find(mark, at + 1)) {
      size_t end = at + mark.size();
      if (end < result.size() && IsDigit(result[end])) continue;
      result.replace(at, mark.size(), Values[i]);
      break;
    }
  }
  return result;
}

TIniSection* FindLngSection(const UString& Name) {
  const TLanguageState& s = LanguageState();
  TIniSection* section = s.CurrentLanguageIni ? s.CurrentLanguageIni->FindSection(Name) : nullptr;
  if (!section && s.FallbackLanguageIni) section = s.FallbackLanguageIni->FindSection(Name);
  return section;
}

UString GetTranslation(const UString& Section, const UString& Key, const UString& Default) {
  if (!TranslationHook) return Default;
  UString text;
  TranslationHook(text, Section, Key, Default);
  return text;
}

UString Translate(const UString& Section, const UString& Key) {
  UString text = GetTranslation(Section, Key, kNoTranslation);
  if (text == kNoTranslation) return u"?" + Key + u"@" + Section;
  return text;
}

UString ResolveTranslationRef(const UString& Text) {
  std::vector<UString> parts;
  size_t from = 0;
  for (size_t colon; (colon = Text.find(u':', from)) != UString::npos; from = colon + 1)
    parts.push_back(Text.substr(from, colon - from));
  parts.push_back(Text.substr(from));
  if (parts.size() == 2) return Translate(parts[0], parts[1]);
  if (parts.size() == 3) return GetTranslation(parts[0], parts[1], parts[2]);
  return Text;
}

namespace {

// The number of binary digits after the point of Value (finite): 0 for an
// integer, at most 1074. Printed with that many decimals a double is exact.
int32_t FractionBits(double Value) {
  if (Value == 0) return 0;
  int exponent = 0;
  const double mantissa = std::frexp(std::fabs(Value), &exponent);  // [0.5, 1)
  uint64_t bits = uint64_t(std::ldexp(mantissa, 53));
  int32_t e = exponent - 53;
  while (e < 0 && (bits & 1) == 0) {
    bits >>= 1;
    ++e;
  }
  return e < 0 ? -e : 0;
}

// Value in fixed point with Decimals (0..20) digits, rounded half away from
// zero on its exact binary value. The digits come from to_chars in its
// locale-free "." form, printed exactly and rounded here: to_chars itself
// rounds halves to even.
std::string FixedHalfAwayFromZero(double Value, int32_t Decimals) {
  const int32_t exact = FractionBits(Value);
  // 309 integer digits, the point, 1074 fraction digits and the sign fit.
  char buffer[1400];
  const int32_t printed = std::max(exact, Decimals);
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, printed);
  std::string text(buffer, done.ec == std::errc() ? done.ptr : buffer);
  if (printed == Decimals) return text;
  const size_t point = text.find('.');
  const bool up = text[point + 1 + size_t(Decimals)] >= '5';
  text.resize(Decimals > 0 ? point + 1 + size_t(Decimals) : point);
  if (!up) return text;
  size_t i = text.size();
  while (i > 0) {
    char& c = text[--i];
    if (c == '.') continue;
    if (c == '-') {
      ++i;
      break;
    }
    if (c != '9') {
      ++c;
      return text;
    }
    c = '0';
  }
  text.insert(i, 1, '1');  // every digit carried: 9.96 to one decimal is 10.0
  return text;
}

}  // namespace

UString FormatFloatSep(double Value, int32_t Decimals, char16_t Separator) {
  // No text of a NaN or an infinity: nothing reads them back as numbers.
  if (!std::isfinite(Value)) Value = 0;
  Decimals = std::clamp(Decimals, 0, 20);
  std::string text = FixedHalfAwayFromZero(Value, Decimals);
  if (Decimals > 0 && text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  // A value that rounds to zero is written without a sign.
  if (text.find_first_not_of("-0.") == std::string::npos) {
    text.clear();  // (not text = "0": GCC 12 at -O3 warns of a bogus overlap there)
    text.push_back('0');
  }
  UString result = Ascii(text);
  if (Separator == 0) Separator = FormatConstants().DecimalSeparator;
  if (Separator != '.')
    if (size_t dot = result.find(u'.'); dot != UString::npos) result[dot] = Separator;
  return result;
}

bool TryStrToFloatAnySep(const UString& Text, double& Value) {
  if (size_t comma = Text.find(u','); comma != UString::npos) {
    UString copy = Text;
    copy[comma] = u'.';
    return TryStrToFloatAnySep(copy, Value);
  }
  // Optional sign, digits with at most one point, optional exponent; nothing else.
  std::string ascii;
  size_t i = 0, n = Text.size();
  if (i < n && (Text[i] == '+' || Text[i] == '-')) ascii += char(Text[i++]);
  size_t digits = 0;
  for (; i < n && IsDigit(Text[i]); ++i, ++digits) ascii += char(Text[i]);
  if (i < n && Text[i] == '.')
    for (ascii += char(Text[i++]); i < n && IsDigit(Text[i]); ++i, ++digits) ascii += char(Text[i]);
  if (digits == 0) return false;
  if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
    ascii += char(Text[i++]);
    if (i < n && (Text[i] == '+' || Text[i] == '-')) ascii += char(Text[i++]);
    size_t expDigits = 0;
    for (; i < n && IsDigit(Text[i]); ++i, ++expDigits) ascii += char(Text[i]);
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  const char* first = ascii.data() + (ascii[0] == '+' ? 1 : 0);
  double v = 0;
  auto [end, ec] = std::from_chars(first, ascii.data() + ascii.size(), v);
  if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
  Value = v;
  return true;
}

UString FormatDateText(const core::TSystemTime& Date, bool Long) {
  const TFormatConstants& c = FormatConstants();
  return core::FormatDate(Date, Long ? c.LongDatePattern : c.ShortDatePattern);
}

UString FormatByteSize(int64_t Bytes) {
  const TFormatConstants& c = FormatConstants();
  float number;
  const UString* unit;
  if (Bytes <= 1023) {
    number = float(Bytes);
    unit = &c.ByteUnit;
  } else if (Bytes <= 1048575) {
    number = float(Bytes) / 1024.0f;
    unit = &c.KilobyteUnit;
  } else if (Bytes <= 1073741823) {
    number = float(Bytes) / 1048576.0f;
    unit = &c.MegabyteUnit;
  } else {
    number = float(Bytes) / 1073741824.0f;
    unit = &c.GigabyteUnit;
  }
  int32_t decimals = number < 10 ? 2 : number < 100 ? 1 : 0;
  return FormatFloatSep(number, decimals, 0) + u" " + ResolveTranslationRef(*unit);
}

}  // namespace ini
