#include "graphics/codecs/cache_dates.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "core/exceptions.h"
#include "core/tests/test_support.h"

namespace codecs {
namespace {

using core::TSystemTime;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

TEST(CacheDates, TimeTextWritesZeroForTheDayOfWeek) {
  TSystemTime t{2024, 5, 5, 17, 14, 3, 9, 512};
  EXPECT_EQ(SystemTimeToText(t), u"2024,5,0,17,14,3,9,512");
  TSystemTime back;
  ASSERT_TRUE(TryTextToSystemTime(u"2024,5,0,17,14,3,9,512", back));
  EXPECT_EQ(back.Year, 2024);
  EXPECT_EQ(back.DayOfWeek, 0);
  EXPECT_EQ(back.Day, 17);
  EXPECT_EQ(back.Milliseconds, 512);
  EXPECT_EQ(SystemTimeToText(TextToSystemTime(u"1,2,3,4,5,6,7,8")), u"1,2,0,4,5,6,7,8");
}

TEST(CacheDates, MalformedTimeTexts) {
  for (const char16_t* text :
       {u"", u"1,2,3,4,5,6,7", u"1,2,3,4,5,6,7,8,9", u"1,2,3,4,5,6,7,", u",1,2,3,4,5,6,7", u"1,2,3,4,5,6,7,x",
        u"1,2,3,4,5,6,7,65536", u"1,2,3,4,5,6,7, 8", u"-1,2,3,4,5,6,7,8", u"1,,3,4,5,6,7,8"}) {
    TSystemTime t{9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(TryTextToSystemTime(text, t))
        << std::string(text, text + std::char_traits<char16_t>::length(text));
    EXPECT_EQ(t.Year, 9);
  }
  try {
    TextToSystemTime(core::UString(300, u'x'));
    FAIL() << "no assertion";
  } catch (const core::EAssertionFailed& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("SrcString does not contain date for StringToSystemTime function:\r" +
                           std::string(255, 'x')),
              std::string::npos);
    EXPECT_EQ(message.find(std::string(256, 'x')), std::string::npos);
  }
}

TEST(CacheDates, DateNumbersMatchPython) {
  // date(y, m, d).toordinal() - date(1899, 12, 30).toordinal()
  struct {
    int32_t Y, M, D, Number;
  } cases[] = {{1899, 12, 30, 0},  {1900, 1, 1, 2},         {2024, 2, 29, 45351}, {2024, 5, 17, 45429},
               {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {2025, 2, 28, 45716}, {2023, 2, 29, 0},
               {2024, 13, 1, 0},   {2024, 0, 1, 0},         {2024, 4, 31, 0},     {2024, 1, 0, 0},
               {0, 1, 1, 0},       {10000, 1, 1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(EncodeDateNumber(c.Y, c.M, c.D), c.Number) << c.Y << "-" << c.M << "-" << c.D;
}

TEST(CacheDates, NowAndTodayAreUtc) {
  const time_t before = time(nullptr);
  const TSystemTime now = CurrentUtcTime();
  const time_t after = time(nullptr);
  const int64_t seconds = int64_t(EncodeDateNumber(now.Year, now.Month, now.Day) - 25569) * 86400 +
                          now.Hour * 3600 + now.Minute * 60 + now.Second;
  EXPECT_GE(seconds, int64_t(before));
  EXPECT_LE(seconds, int64_t(after));
  const int32_t today = TodayDateNumber();
  EXPECT_GE(today, int32_t(before / 86400 + 25569));
  EXPECT_LE(today, int32_t(after / 86400 + 25569));
  EXPECT_TRUE(IsTodayOnOrAfter(2000, 1, 1));
  EXPECT_FALSE(IsTodayOnOrAfter(9999, 12, 31));
}

TEST(CacheDates, MonthOld) {
  struct {
    TSystemTime Time;
    int32_t Y, M, D;  // today
    bool Old;
  } cases[] = {
      {{2024, 5, 0, 17}, 2024, 6, 16, false},
      {{2024, 5, 0, 17}, 2024, 6, 17, true},
      {{2024, 12, 0, 15}, 2025, 1, 14, false},
      {{2024, 12, 0, 15}, 2025, 1, 15, true},
      // A day the next month lacks counts as that month's last day, not as
      // old at once.
      {{2025, 1, 0, 31}, 2025, 2, 1, false},
      {{2025, 1, 0, 31}, 2025, 2, 27, false},
      {{2025, 1, 0, 31}, 2025, 2, 28, true},
      {{2024, 1, 0, 31}, 2024, 2, 28, false},
      {{2024, 1, 0, 31}, 2024, 2, 29, true},
      {{2024, 3, 0, 31}, 2024, 4, 30, true},
      {{2024, 3, 0, 31}, 2024, 4, 29, false},
      {{0, 0, 0, 0}, 2024, 4, 29, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsMonthOldOn(c.Time, EncodeDateNumber(c.Y, c.M, c.D)), c.Old)
        << c.Time.Year << "-" << c.Time.Month << "-" << c.Time.Day << " on " << c.Y << "-" << c.M << "-"
        << c.D;
  EXPECT_TRUE(IsMonthOld({2000, 1, 0, 31}));
  EXPECT_FALSE(IsMonthOld(CurrentUtcTime()));
}

TEST(CacheDates, Escaping) {
  struct {
    const char16_t* Plain;
    const char16_t* Escaped;
  } cases[] = {
      {u"/pics/my [holiday]/a b.png", u"/pics/my%20%5Bholiday%5D/a%20b.png"},
      {u"100%;x=y", u"100%25%3Bx%3Dy"},
      {u"\u00e9t\u00e9 \u65e5.png", u"\u00e9t\u00e9%20\u65e5.png"},
      {u"plain|framesatlas_Date?", u"plain|framesatlas_Date?"},
      // Line breaks and other control characters would split an index line.
      {u"a\nb\r\tc\x1f.png", u"a%0Ab%0D%09c%1F.png"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeCacheKey(c.Plain), c.Escaped);
    EXPECT_EQ(UnescapeCacheKey(c.Escaped), c.Plain);
  }
  EXPECT_EQ(UnescapeCacheKey(u"%4a%4A%zz%4%"), u"JJ%zz%4%");
  EXPECT_EQ(UnescapeCacheKey(u"%2"), u"%2");
}

TEST(CacheDates, FileWriteTimeInUtc) {
  TTempFolder folder;
  const std::string path = folder / "a.png";
  WriteAll(path, "x");
  // 2023-11-14 22:13:20.123 UTC, computed apart from our date code.
  struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  TSystemTime t;
  ASSERT_TRUE(GetFileWriteTime(folder("a.png"), t));
  EXPECT_EQ(SystemTimeToText(t), u"2023,11,0,14,22,13,20,123");
  EXPECT_TRUE(FileTimeMatches(folder("a.png"), u"2023,11,0,14,22,13,20,123"));
  EXPECT_FALSE(FileTimeMatches(folder("a.png"), u"2023,11,0,14,22,13,20,124"));
  EXPECT_FALSE(GetFileWriteTime(folder("missing.png"), t));
  EXPECT_FALSE(GetFileWriteTime(folder(""), t));
  EXPECT_FALSE(FileTimeMatches(folder("missing.png"), u"2023,11,0,14,22,13,20,123"));
}

TEST(CacheDates, FileWriteTimeThroughALinkAndOfANameWithWildcards) {
  TTempFolder folder;
  const std::string real = folder / "real.png", link = folder / "link.png";
  WriteAll(real, "x");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  struct timespec target[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, real.c_str(), target, 0), 0);
  struct timespec own[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), own, AT_SYMLINK_NOFOLLOW), 0);
  // The link's own time says nothing of the picture behind it.
  TSystemTime t;
  ASSERT_TRUE(GetFileWriteTime(folder("link.png"), t));
  EXPECT_EQ(SystemTimeToText(t), u"2023,11,0,14,22,13,20,0");
  ASSERT_EQ(::symlink("nowhere.png", (folder / "dangling.png").c_str()), 0);
  EXPECT_FALSE(GetFileWriteTime(folder("dangling.png"), t));
  // "?" is part of a name here: "x?.png" beside "xy.png" is that one file.
  WriteAll(folder / "x?.png", "x");
  WriteAll(folder / "xy.png", "x");
  ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "x?.png").c_str(), own, 0), 0);
  ASSERT_TRUE(GetFileWriteTime(folder("x?.png"), t));
  EXPECT_EQ(SystemTimeToText(t), u"2020,9,0,13,12,26,40,0");
  // A mask that is no name matches one file, or none counts.
  EXPECT_TRUE(GetFileWriteTime(folder("re?l.png"), t));
  EXPECT_FALSE(GetFileWriteTime(folder("x*.png"), t));
}

TEST(CacheDates, WaitWhileFileExists) {
  TTempFolder folder;
  EXPECT_TRUE(WaitWhileFileExists(folder("gone"), 0));
  WriteAll(folder / "here", "x");
  EXPECT_FALSE(WaitWhileFileExists(folder("here"), 0));
}

}  // namespace
}  // namespace codecs
