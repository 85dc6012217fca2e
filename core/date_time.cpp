#include "core/date_time.h"

#include <ctime>
#include <string>

#include "core/log.h"

namespace core {

namespace {

TSystemTime SystemTimeOf(const tm& Broken, uint16_t Milliseconds) {
  TSystemTime result;
  result.Year = uint16_t(Broken.tm_year + 1900);
  result.Month = uint16_t(Broken.tm_mon + 1);
  result.DayOfWeek = uint16_t(Broken.tm_wday);
  result.Day = uint16_t(Broken.tm_mday);
  result.Hour = uint16_t(Broken.tm_hour);
  result.Minute = uint16_t(Broken.tm_min);
  result.Second = uint16_t(Broken.tm_sec);
  result.Milliseconds = Milliseconds;
  return result;
}

}  // namespace

TSystemTime UnixTimeToLocalSystemTime(int64_t UnixSeconds, uint16_t Milliseconds) {
  const time_t seconds = time_t(UnixSeconds);
  tm local{};
  if (!localtime_r(&seconds, &local)) return TSystemTime();
  return SystemTimeOf(local, Milliseconds);
}

TSystemTime UnixTimeToUtcSystemTime(int64_t UnixSeconds, uint16_t Milliseconds) {
  const time_t seconds = time_t(UnixSeconds);
  tm utc{};
  if (!gmtime_r(&seconds, &utc)) return TSystemTime();
  return SystemTimeOf(utc, Milliseconds);
}

const uint8_t MonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                  {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

TDateNames DefaultDateNames() {
  return TDateNames{
      {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"},
      {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
       u"October", u"November", u"December"},
      {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"},
      {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"}};
}

static TDateNames& NameTables() {
  static TDateNames names = DefaultDateNames();
  return names;
}
const TDateNames& DateNames() { return NameTables(); }
void SetDateNames(const TDateNames& Names) { NameTables() = Names; }

namespace {

enum class TRunKind { None, Day, Month, Year };

TRunKind KindOf(char16_t C) {
  switch (C) {
    case u'D':
    case u'd':
      return TRunKind::Day;
    case u'M':
    case u'm':
      return TRunKind::Month;
    case u'Y':
    case u'y':
      return TRunKind::Year;
    default:
      return TRunKind::None;
  }
}

// Russian month names are written in the genitive after a day number: "5 марта".
UString GenitiveMonthName(UString Name) {
  if (Name.empty()) return Name;
  char16_t& last = Name.back();
  if (last == u'й' || last == u'ь')
    last = u'я';
  else if (last == u'т')
    Name += u'а';
  if (Name[0] >= u'А' && Name[0] <= u'Я') Name[0] = char16_t(Name[0] + 0x20);
  return Name;
}

// The last Count digits of Digits, padded on the left with "0".
void AppendLastDigits(UString& Out, const UString& Digits, size_t Count) {
  if (Digits.size() >= Count)
    Out.append(Digits, Digits.size() - Count, Count);
  else
    Out.append(Count - Digits.size(), u'0').append(Digits);
}

// The decimal texts of one call, each made on first need.
struct TDateDigits {
  const TSystemTime& Date;
  UString Texts[3];
  const UString& Get(TRunKind Kind) {
    const int i = int(Kind) - 1;
    if (Texts[i].empty())
      Texts[i] = IntToUString(Kind == TRunKind::Day     ? Date.Day
                              : Kind == TRunKind::Month ? Date.Month
                                                        : Date.Year);
    return Texts[i];
  }
};

void AppendRun(UString& Out, TRunKind Kind, size_t Length, bool AtStart, TDateDigits& Digits) {
  const TDateNames& names = DateNames();
  const TSystemTime& date = Digits.Date;
  if (Kind == TRunKind::Day && (Length == 3 || Length == 4) && date.DayOfWeek <= 6) {
    Out += Length == 3 ? names.ShortDayNames[date.DayOfWeek] : names.LongDayNames[date.DayOfWeek];
    return;
  }
  if (Kind == TRunKind::Month && (Length == 3 || Length == 4) && date.Month >= 1 && date.Month <= 12) {
    if (Length == 3)
      Out += names.ShortMonthNames[date.Month - 1];
    else
      Out += AtStart ? names.LongMonthNames[date.Month - 1]
                     : GenitiveMonthName(names.LongMonthNames[date.Month - 1]);
    return;
  }
  const UString& text = Digits.Get(Kind);
  if (Kind != TRunKind::Year && Length == 1 && text.size() >= 2) Length = 2;
  AppendLastDigits(Out, text, Length);
}

void AppendTwoDigits(UString& Out, uint32_t Value) { AppendLastDigits(Out, IntToUString(Value), 2); }

}  // namespace

UString FormatDate(const TSystemTime& Date, const UString& Pattern) {
  const UString& pattern = Pattern.empty() ? UString(DefaultDatePattern) : Pattern;
  TDateDigits digits{Date, {}};
  UString out;
  out.reserve(pattern.size() + 8);
  size_t i = 0;
  while (i < pattern.size()) {
    const char16_t c = pattern[i];
    if (c == u'\'') {  // dropped; it does not protect what follows
      ++i;
      continue;
    }
    const TRunKind kind = (c < u'\'' || c > 127) ? TRunKind::None : KindOf(c);
    if (kind == TRunKind::None) {
      out += c;
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < pattern.size() && KindOf(pattern[end]) == kind) ++end;
    AppendRun(out, kind, end - i, i == 0, digits);
    i = end;
  }
  return out;
}

UString FormatTime(const TSystemTime& Time, uint32_t Flags) {
  UString out;
  const uint16_t parts[3] = {Time.Hour, Time.Minute, Time.Second};
  for (int i = 0; i < 3; ++i) {
    if (!(Flags & (1u << i))) continue;
    if (!out.empty()) out += u':';
    AppendTwoDigits(out, parts[i]);
  }
  if (Flags & ftMilliseconds) {
    if (!out.empty()) out += u'.';
    AppendLastDigits(out, IntToUString(Time.Milliseconds), 3);
  }
  return out;
}

UString FormatSystemTimeText(const TSystemTime& Time, const UString& Pattern, uint32_t Flags) {
  return FormatDate(Time, Pattern) + u' ' + FormatTime(Time, Flags);
}

bool IsLeapYear(int32_t Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int32_t DayNumber(int32_t Year, int32_t Month, int32_t Day) {
  const int64_t y = int64_t(Year) - 1;
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + Day;
  const uint8_t* lengths = MonthDays[IsLeapYear(Year)];
  // Months outside the calendar count as its nearest month rather than reading
  // past the table.
  const int32_t before = Month < 1 ? 0 : Month > 12 ? 11 : Month - 1;
  for (int32_t m = 0; m < before; ++m) days += lengths[m];
  return int32_t(days);
}

int32_t SystemTimeToDays(const TSystemTime& Time) { return DayNumber(Time.Year, Time.Month, Time.Day); }
int32_t DayOfWeek(const TSystemTime& Time) { return (SystemTimeToDays(Time) % 7 + 7) % 7; }

uint32_t TimeToMilliseconds(uint32_t Hour, uint32_t Minute, uint32_t Second, uint32_t Milliseconds) {
  return (Hour * 3600 + Minute * 60 + Second) * 1000 + Milliseconds;
}

double SystemTimeToDateTime(const TSystemTime& Time) {
  static const int32_t kEpoch = DayNumber(1899, 12, 30);
  const uint32_t ms = TimeToMilliseconds(Time.Hour, Time.Minute, Time.Second, Time.Milliseconds);
  return ms / 86400000.0 + (SystemTimeToDays(Time) - kEpoch);
}

static int32_t CompareFields(const uint16_t* A, const uint16_t* B, size_t Count) {
  for (size_t i = 0; i < Count; ++i)
    if (A[i] != B[i]) return A[i] < B[i] ? -1 : 1;
  return 0;
}

int32_t CompareDate(const TSystemTime& A, const TSystemTime& B) {
  const uint16_t a[3] = {A.Year, A.Month, A.Day}, b[3] = {B.Year, B.Month, B.Day};
  return CompareFields(a, b, 3);
}

int32_t CompareSystemTime(const TSystemTime& A, const TSystemTime& B) {
  const uint16_t a[7] = {A.Year, A.Month, A.Day, A.Hour, A.Minute, A.Second, A.Milliseconds};
  const uint16_t b[7] = {B.Year, B.Month, B.Day, B.Hour, B.Minute, B.Second, B.Milliseconds};
  return CompareFields(a, b, 7);
}

}  // namespace core
