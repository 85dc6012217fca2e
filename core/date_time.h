// Calendar records, day numbers and the letter patterns with which dates and
// times are written in file lists, logs, task files and captions.
//
// Nothing here raises or reads out of range: a month outside 1 .. 12 counts as
// the nearest month in the calendar routines and is written as digits by
// FormatDate.
#pragma once

#include <array>
#include <cstdint>

#include "core/types.h"

namespace core {

// A date and time of day, field for field as the system clock hands it out.
// DayOfWeek is 0 (Sunday) .. 6 (Saturday).
struct TSystemTime {
  uint16_t Year = 0, Month = 0, DayOfWeek = 0, Day = 0;
  uint16_t Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

// Seconds since 1970 (UTC) as local time; a time the C library cannot
// convert gives an all-zero record.
TSystemTime UnixTimeToLocalSystemTime(int64_t UnixSeconds, uint16_t Milliseconds);
// The same time in UTC.
TSystemTime UnixTimeToUtcSystemTime(int64_t UnixSeconds, uint16_t Milliseconds);

// Days per month: row 0 common years, row 1 leap years.
extern const uint8_t MonthDays[2][12];

// The month and day names of the date patterns, Sunday first. They start as
// the English names; a front end installs its locale's names at start-up,
// before other threads format dates.
struct TDateNames {
  std::array<UString, 12> ShortMonthNames, LongMonthNames;
  std::array<UString, 7> ShortDayNames, LongDayNames;
};
const TDateNames& DateNames();
void SetDateNames(const TDateNames& Names);
// The English names the tables start with.
TDateNames DefaultDateNames();

// The pattern used for an empty one.
inline constexpr char16_t DefaultDatePattern[] = u"DD.MM.YYYY";

// Pattern letters: runs of D/d (day; 3 letters the short and 4 the long day
// name), M/m (month; 3 and 4 letters the names) and Y/y (year, always digits).
// Other runs of N letters give the value's last N digits, zero-padded, and a
// single D or M gives two digits from 10 on. An apostrophe is dropped (it does
// not quote). Characters below the apostrophe and above 127 are copied. A long
// month name after the start of the pattern takes the genitive of Russian dates.
// Day names come from Date.DayOfWeek; a value above 6 is written as digits.
UString FormatDate(const TSystemTime& Date, const UString& Pattern = {});
// Time flags: 1 hours, 2 minutes, 4 seconds (two digits each, joined by ":"),
// 8 milliseconds (three digits after "."). No flag gives the empty string.
enum : uint32_t { ftHours = 1, ftMinutes = 2, ftSeconds = 4, ftMilliseconds = 8 };
UString FormatTime(const TSystemTime& Time, uint32_t Flags);
// FormatDate, a space, FormatTime.
UString FormatSystemTimeText(const TSystemTime& Time, const UString& Pattern, uint32_t Flags);

bool IsLeapYear(int32_t Year);
// Days since the start of the proleptic Gregorian calendar; 1 January of year 1
// is day 1 (the ordinal of the calendar that Python's date.toordinal counts).
int32_t DayNumber(int32_t Year, int32_t Month, int32_t Day);
int32_t SystemTimeToDays(const TSystemTime& Time);
// 0 Sunday .. 6 Saturday, from the date (the record's DayOfWeek is not read).
int32_t DayOfWeek(const TSystemTime& Time);
uint32_t TimeToMilliseconds(uint32_t Hour, uint32_t Minute, uint32_t Second, uint32_t Milliseconds);
// Days since 30 December 1899, the time of day as the fraction.
double SystemTimeToDateTime(const TSystemTime& Time);
// -1, 0 or 1 by year, month and day.
int32_t CompareDate(const TSystemTime& A, const TSystemTime& B);
// -1, 0 or 1 by date, then hour, minute, second and milliseconds; the day of the
// week is not compared.
int32_t CompareSystemTime(const TSystemTime& A, const TSystemTime& B);

}  // namespace core
