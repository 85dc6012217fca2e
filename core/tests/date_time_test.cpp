/*
 * Checks calendar arithmetic, date and time formatting, comparison and Unix time conversion
 * against fixed values, and against Python's calendar for two centuries. The cases work on a
 * TSystemTime filled by a small helper or field by field, then compare one result with the
 * expected text or number. Two pieces of process-wide state are touched, the table of date names
 * and the TZ variable, and the tests that change them put them back before they end.
 */
#include "core/date_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>

namespace core {
namespace {

TSystemTime Date(uint16_t Year, uint16_t Month, uint16_t Day) {
  TSystemTime t;
  t.Year = Year;
  t.Month = Month;
  t.Day = Day;
  // Must follow the three date fields, because the weekday is worked out from them: 2024-01-01
  // gives 1, a Monday.
  t.DayOfWeek = uint16_t(DayOfWeek(t));
  return t;
}

// A run of equal letters, in either case, is one field. One or two letters give digits, three or
// four give a name for day and month, and five fall back to zero-padded digits. Quotes disappear,
// even an unclosed one, but the letters inside are still replaced, and an empty pattern means
// DD.MM.YYYY.
TEST(FormatDate, PatternsOfTheFifthOfMarch2024) {
  const TSystemTime date = Date(2024, 3, 5);
  struct {
    const char16_t* Pattern;
    const char16_t* Text;
  } cases[] = {
      {u"", u"05.03.2024"},       {u"D.M.YY", u"5.3.24"}, {u"DD MMMM YYYY", u"05 March 2024"},
      {u"DDDD", u"Tuesday"},      {u"MMM", u"Mar"},       {u"ddd, d mmm", u"Tue, 5 Mar"},
      {u"YYYYY", u"02024"},       {u"Y", u"4"},           {u"DDDDD", u"00005"},
      {u"'DD'", u"05"},           {u"x 'D", u"x 5"},      {u"dD-Mm", u"05-03"},
      {u"\u00e9D#", u"\u00e95#"}, {u"MMMM", u"March"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDate(date, c.Pattern), c.Text);
}

// A single D or M is a minimum width, so 25 stays whole. A single Y differs: it cuts 2024 down to
// 4.
TEST(FormatDate, SingleLetterTakesTwoDigitsFromTen) {
  EXPECT_EQ(FormatDate(Date(2024, 11, 25), u"D.M"), u"25.11");
}

TEST(FormatDate, OutOfRangeNamesFallToDigits) {
  TSystemTime t = Date(2024, 13, 5);
  // Replaces the weekday the helper computed. With neither 9 nor month 13 having a name, the
  // number is printed as wide as the run of letters: DDD gives 005 and MMMM gives 0013.
  t.DayOfWeek = 9;
  EXPECT_EQ(FormatDate(t, u"DDD MMMM"), u"005 0013");
}

// A month name that follows other text takes the genitive and a small first letter: Март gains а,
// while Май and Январь swap their last letter for я. At the start of the pattern the name stays as
// stored.
TEST(FormatDate, RussianGenitiveAfterTheStart) {
  TDateNames names = DefaultDateNames();
  names.LongMonthNames = {u"Январь", u"Февраль", u"Март",     u"Апрель",  u"Май",    u"Июнь",
                          u"Июль",   u"Август",  u"Сентябрь", u"Октябрь", u"Ноябрь", u"Декабрь"};
  SetDateNames(names);
  EXPECT_EQ(FormatDate(Date(2024, 3, 5), u"D MMMM YYYY"), u"5 марта 2024");
  EXPECT_EQ(FormatDate(Date(2024, 3, 5), u"MMMM"), u"Март");
  EXPECT_EQ(FormatDate(Date(2024, 5, 1), u"D MMMM"), u"1 мая");
  EXPECT_EQ(FormatDate(Date(2024, 1, 1), u"D MMMM"), u"1 января");
  // The names are shared by all callers of FormatDate, so leaving the Russian ones in place would
  // change the results of later tests.
  SetDateNames(DefaultDateNames());
  EXPECT_EQ(FormatDate(Date(2024, 3, 5), u"D MMMM"), u"5 March");
}

TEST(FormatTime, SelectedParts) {
  TSystemTime t;
  t.Hour = 9;
  t.Minute = 5;
  t.Second = 3;
  t.Milliseconds = 7;
  // The second argument is a bit set: 1 hours, 2 minutes, 4 seconds, 8 milliseconds. Separators
  // appear just between chosen parts, so 8 alone gives 007 without a leading dot.
  EXPECT_EQ(FormatTime(t, 1 + 2 + 4 + 8), u"09:05:03.007");
  EXPECT_EQ(FormatTime(t, 2 + 4), u"05:03");
  EXPECT_EQ(FormatTime(t, 8), u"007");
  EXPECT_EQ(FormatTime(t, 0), u"");
  t.Year = 2024;
  t.Month = 3;
  t.Day = 5;
  EXPECT_EQ(FormatSystemTimeText(t, u"", 1 + 2), u"05.03.2024 09:05");
}

TEST(DayNumber, KnownDays) {
  // This is the day that SystemTimeToDateTime counts as zero: 738886 for 2024-01-01 less 693594
  // gives the 45292 expected further down.
  EXPECT_EQ(DayNumber(1899, 12, 30), 693594);
  // The difference is 2 because 2000 has a 29 February between the two dates.
  EXPECT_EQ(DayNumber(2000, 3, 1) - DayNumber(2000, 2, 28), 2);
  EXPECT_EQ(DayNumber(1, 1, 1), 1);
  EXPECT_EQ(DayOfWeek(Date(2024, 1, 1)), 1);
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  // Months outside the calendar never read past the month table.
  EXPECT_EQ(DayNumber(2023, 0, 1), DayNumber(2023, 1, 1));
  EXPECT_EQ(DayNumber(2023, 99, 1), DayNumber(2023, 12, 1));
}

// Every first, fifteenth and last day of each month from 1900 to 2100 against
// Python's proleptic Gregorian ordinal.
TEST(DayNumber, EqualsPythonOrdinals1900To2100) {
  const char* script =
      "python3 -c \"import datetime,calendar\n"
      "for y in range(1900,2101):\n"
      " for m in range(1,13):\n"
      "  for d in (1,15,calendar.monthrange(y,m)[1]):\n"
      "   print(y,m,d,datetime.date(y,m,d).toordinal(),(datetime.date(y,m,d).isoweekday())%7)\"";
  // The deleter closes the pipe on the early returns of the ASSERT macros too.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(script, "r"), pclose);
  ASSERT_TRUE(pipe);
  int y, m, d, ordinal, weekday, count = 0;
  while (fscanf(pipe.get(), "%d %d %d %d %d", &y, &m, &d, &ordinal, &weekday) == 5) {
    // Stops at the first mismatch, which would otherwise be repeated for thousands of dates.
    ASSERT_EQ(DayNumber(y, m, d), ordinal) << y << "-" << m << "-" << d;
    ASSERT_EQ(DayOfWeek(Date(uint16_t(y), uint16_t(m), uint16_t(d))), weekday);
    ++count;
  }
  // Also catches a missing python3: the shell still starts, so the pipe is valid, but no line
  // arrives and the count stays 0.
  EXPECT_EQ(count, 201 * 12 * 3);
}

TEST(SystemTime, MillisecondsDateTimeAndComparison) {
  EXPECT_EQ(TimeToMilliseconds(1, 2, 3, 4), 3723004u);
  TSystemTime t = Date(1899, 12, 31);
  t.Hour = 12;
  EXPECT_DOUBLE_EQ(SystemTimeToDateTime(t), 1.5);
  EXPECT_DOUBLE_EQ(SystemTimeToDateTime(Date(2024, 1, 1)), 45292.0);
  TSystemTime a = Date(2024, 3, 5), b = a;
  // The weekday takes no part in the comparison, since it follows from the date.
  b.DayOfWeek = 6;
  EXPECT_EQ(CompareSystemTime(a, b), 0);
  b.Milliseconds = 1;
  EXPECT_EQ(CompareSystemTime(a, b), -1);
  EXPECT_EQ(CompareDate(a, b), 0);
  // The month outweighs the day: 1 April is later than 5 March although 1 is less than 5.
  EXPECT_EQ(CompareDate(Date(2024, 4, 1), a), 1);
  EXPECT_EQ(CompareDate(Date(2023, 12, 31), a), -1);
}

}  // namespace
}  // namespace core

namespace core {
namespace {

// Seconds since 1970 in UTC whatever the zone (values from `date -u -d @N`).
TEST(UnixTimeToUtc, GivesTheUtcFieldsInAnyZone) {
  const char* previous = std::getenv("TZ");
  // Copied because setenv may invalidate the text that getenv returned; afterwards the old pointer
  // serves just to tell set from unset.
  const std::string saved = previous ? previous : "";
  setenv("TZ", "Australia/Lord_Howe", 1);
  // Makes the C library read the changed TZ; without it the local conversion below could still use
  // the old zone.
  tzset();
  struct TCase {
    int64_t Seconds;
    uint16_t Year, Month, Day, Hour, Minute, Second, DayOfWeek;
  };
  // The second case lies one second before 1970, so the division into days must round down and not
  // towards zero.
  for (const TCase& c :
       {TCase{1700000000, 2023, 11, 14, 22, 13, 20, 2}, TCase{-1, 1969, 12, 31, 23, 59, 59, 3}}) {
    const TSystemTime t = UnixTimeToUtcSystemTime(c.Seconds, 250);
    EXPECT_EQ(t.Year, c.Year);
    EXPECT_EQ(t.Month, c.Month);
    EXPECT_EQ(t.Day, c.Day);
    EXPECT_EQ(t.Hour, c.Hour);
    EXPECT_EQ(t.Minute, c.Minute);
    EXPECT_EQ(t.Second, c.Second);
    EXPECT_EQ(t.DayOfWeek, c.DayOfWeek);
    EXPECT_EQ(t.Milliseconds, 250);
  }
  // Local time there is 11 hours ahead in November.
  EXPECT_EQ(UnixTimeToLocalSystemTime(1700000000, 0).Hour, 9);
  // An unset TZ and an empty one mean different zones to the C library, so the variable is removed
  // again if it was not there before.
  if (previous)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace core
